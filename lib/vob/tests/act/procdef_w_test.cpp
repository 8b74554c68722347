// Dropping a version's process definition: its reference goes, and with the last one the
// definition; outside a process VOB nothing is touched.
#include <gtest/gtest.h>

#include "dbwirelib/db_procdef_procs.h"
#include "ver/version_tree.h"
#include "vobstorlib/procdef.h"

namespace {

// Fixture on the default VOB of VersionTree, where dropping a version's definition must leave it
// stored; ProcessVobProcdef below changes only vob_type to 1 to get the removing behaviour.
class ProcdefDisassoc : public vobtest::VersionTree {
protected:
    // A definition carried by version, with extra references of activities; its uuid.
    tbs_uuid_t definition(tbs_dbid_t version, int activities) {
        // A fresh uuid per call, so the cases of one test each make their own definition;
        // set_procdef binds it to version, and each add_procdef_ref adds one more reference, so
        // activities of 2 leave the version's plus two.
        tbs_uuid_t id{};
        tbs_uuid_gen(&id);
        vob_procdef_rec_t record{};
        record.id = id;
        write([&](db_db_h_t dbh) { return db_process_set_procdef(dbh, &id, version, &record); });
        for (int i = 0; i < activities; ++i) {
            write([&](db_db_h_t dbh) { return db_process_add_procdef_ref(dbh, &id); });
        }
        return id;
    }
    bool stored(const tbs_uuid_t &id) {
        db_db_h_t token = nullptr;
        // Read-only transaction on the main area; the status is taken before the transaction ends,
        // and anything other than DB_OK, not found or an error alike, counts as not stored.
        EXPECT_EQ(map_db_start_trans(vobh_, DB_AREA_MAIN, DB_INTENT_READ, &token), TBS_ST_OK);
        const db_status_t status = db_process_get_procdef(token, &id, nullptr, nullptr);
        EXPECT_EQ(map_db_end_trans(vobh_, &token), TBS_ST_OK);
        return status == DB_OK;
    }
};

class ProcessVobProcdef : public ProcdefDisassoc {
protected:
    vobtest::VobOptions vob_options() const override {
        vobtest::VobOptions options = VersionTree::vob_options();
        options.vob_type = 1;
        return options;
    }
};

TEST_F(ProcessVobProcdef, TheLastReferenceTakesTheDefinitionAlong) {
    struct Case {
        const char *name;
        tbs_dbid_t version;
        int activities;
        bool kept;
    };
    // v1_ carries the only reference and loses its definition; v0_ has two activity references
    // besides its own, so the definition outlives the drop.
    const Case cases[] = {{"only the version refers to it", v1_, 0, false}, {"activities do too", v0_, 2, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const tbs_uuid_t id = definition(c.version, c.activities);
        EXPECT_EQ(procdef_disassoc_with_ver(vobh_, c.version), TBS_ST_OK);
        EXPECT_EQ(stored(id), c.kept);
    }
    // dev0_ was never given a definition, so the call reports TBS_ST_NOT_FOUND instead of
    // succeeding quietly.
    EXPECT_EQ(procdef_disassoc_with_ver(vobh_, dev0_), TBS_ST_NOT_FOUND) << "a version without a definition";
}

TEST_F(ProcdefDisassoc, AnOrdinaryVobKeepsItsDefinitions) {
    const tbs_uuid_t id = definition(v1_, 0);
    // The call still returns OK on the ordinary VOB, yet the definition with no other reference
    // stays stored.
    EXPECT_EQ(procdef_disassoc_with_ver(vobh_, v1_), TBS_ST_OK);
    EXPECT_TRUE(stored(id));
}

}  // namespace
