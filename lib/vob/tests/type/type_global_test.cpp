// Globalness of types and the global definition of a local copy across the fixture's
// administrative VOB.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "dbwirelib/db_object_procs.h"
#include "hvtest/messages.h"
#include "map/vob_session_fixture.h"
#include "vobstorlib/map_db.h"
#include "vobstorlib/obj.h"
#include "vobstorlib/type.h"
#include "vobstorlib/vob_type.h"

namespace {

using ::testing::HasSubstr;

// Uses the administrative fixture's `admin_` handle and its `global_lbtype_`/`local_lbtype_` pair.
// `create` adds an object with a given flag word in one write transaction.
class TypeGlobal : public vobtest::AdminVobSessionTest {
protected:
    tbs_dbid_t create(vob_mtype_t mtype, const char *name, vob_object_flags_t flags) {
        tbs_dbid_t object = 0;
        db_db_h_t token = nullptr;
        EXPECT_EQ(map_db_start_trans(vobh_, DB_AREA_MAIN, DB_INTENT_WRITE, &token), TBS_ST_OK);
        EXPECT_EQ(db_obj_create(token, nullptr, mtype, name, 0, 0, nullptr, &object), DB_OK);
        EXPECT_EQ(db_obj_set_info(token, object, flags), DB_OK);
        EXPECT_EQ(map_db_end_trans(vobh_, &token), TBS_ST_OK);
        return object;
    }
};

// Globalness is read from the object flags. A type carrying both `OBJ_FLAG_GLOBAL` and
// `OBJ_FLAG_LOCAL` reads as global, so the global flag wins.
TEST_F(TypeGlobal, GlobalnessComesFromTheFlagWord) {
    const struct {
        const char *what;
        vob_vob_h_t vobh;
        tbs_dbid_t type;
        int globalness;
    } cases[] = {
        {"global definition", admin_, global_lbtype_, TYPE_GLOBAL},
        {"local copy", vobh_, local_lbtype_, TYPE_LOCAL_COPY},
        {"ordinary", vobh_, create(VOB_MTYPE_LABEL_TYPE, "PLAIN", 0), TYPE_ORDINARY},
        {"both flags read as global", vobh_, create(VOB_MTYPE_LABEL_TYPE, "BOTH", OBJ_FLAG_GLOBAL | OBJ_FLAG_LOCAL),
         TYPE_GLOBAL},
    };
    for (const auto &c : cases) {
        int globalness = -1;
        EXPECT_EQ(vob_type_get_globalness(c.vobh, c.type, &globalness), TBS_ST_OK) << c.what;
        EXPECT_EQ(globalness, c.globalness) << c.what;
    }
}

// From a local copy, the lookup returns the administrative VOB's handle together with the global
// type's dbid there.
TEST_F(TypeGlobal, ALocalCopyLeadsToItsDefinitionInTheAdministrativeVob) {
    vob_vob_h_t global_vobh = nullptr;
    tbs_dbid_t global_type = 0;
    ASSERT_EQ(vob_type_find_gtype(vobh_, local_lbtype_, &global_vobh, &global_type), TBS_ST_OK);
    EXPECT_EQ(global_vobh, admin_);
    EXPECT_EQ(global_type, global_lbtype_);
}

// A trigger type with the local flag has no global definition to find. A local label type with no
// definition in the administrative VOB is an orphan.
TEST_F(TypeGlobal, OtherTypesHaveNoDefinitionAndAnOrphanedCopyIsNotFound) {
    const tbs_dbid_t trtype = create(VOB_MTYPE_TRIGGER_TYPE, "TRIG", OBJ_FLAG_LOCAL);
    const tbs_dbid_t orphan = create(VOB_MTYPE_LABEL_TYPE, "ORPHAN", OBJ_FLAG_LOCAL);
    // The starting values `vobh_` and 1 show that the trigger-type path overwrites both outputs
    // with null and 0.
    vob_vob_h_t global_vobh = vobh_;
    tbs_dbid_t global_type = 1;
    {
        hvtest::Messages messages;
        // For a kind that has no global definition, the call succeeds with empty outputs and
        // writes no message.
        EXPECT_EQ(type_find_gtype(vobh_, trtype, &global_vobh, &global_type), TBS_ST_OK);
        EXPECT_EQ(global_vobh, nullptr);
        EXPECT_EQ(global_type, 0u);
        EXPECT_EQ(messages.err, "");
    }
    hvtest::Messages messages;
    // The orphaned copy returns `NOT_FOUND`, clears `global_type`, names the type in its error,
    // and leaves no transaction open.
    EXPECT_EQ(type_find_gtype(vobh_, orphan, &global_vobh, &global_type), TBS_ST_NOT_FOUND);
    EXPECT_EQ(global_type, 0u);
    EXPECT_THAT(messages.err, HasSubstr("Trouble finding the global definition for local type \"ORPHAN\".\n"));
    EXPECT_EQ(map_db_trans_in_progress(vobh_), 0);
}

}  // namespace
