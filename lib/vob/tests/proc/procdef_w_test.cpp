// Dropping a version's process definition: its reference goes, and with the last one the
// definition; outside a process VOB nothing is touched.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dbwirelib/db_object_procs.h"
#include "dbwirelib/db_procdef_procs.h"
#include "dbwirelib/db_trigger_procs.h"
#include "hvtest/messages.h"
#include <unistd.h>
#include "kssvclib/credutl.h"
#include "ver/version_tree.h"
#include "vobstorlib/procdef.h"

namespace {

// Definitions are made and checked directly in the database, so each test reaches the procdef_
// calls with a known reference count.
class ProcdefDisassoc : public vobtest::VersionTree {
protected:
    // A definition carried by version, with extra references of activities; its uuid.
    tbs_uuid_t definition(tbs_dbid_t version, int activities) {
        tbs_uuid_t id{};
        tbs_uuid_gen(&id);
        vob_procdef_rec_t record{};
        record.id = id;
        // Stores the record with version as its holder. The loop adds one more reference per
        // activity, so with 0 activities the version's reference is the only one.
        write([&](db_db_h_t dbh) { return db_process_set_procdef(dbh, &id, version, &record); });
        for (int i = 0; i < activities; ++i) {
            write([&](db_db_h_t dbh) { return db_process_add_procdef_ref(dbh, &id); });
        }
        return id;
    }
    // The read transaction is always ended before the status is judged, so a failed lookup never
    // leaves a transaction open.
    bool stored(const tbs_uuid_t &id) {
        db_db_h_t token = nullptr;
        EXPECT_EQ(map_db_start_trans(vobh_, DB_AREA_MAIN, DB_INTENT_READ, &token), TBS_ST_OK);
        const db_status_t status = db_process_get_procdef(token, &id, nullptr, nullptr);
        EXPECT_EQ(map_db_end_trans(vobh_, &token), TBS_ST_OK);
        return status == DB_OK;
    }
};

// Same fixture on a process VOB (vob_type 1); ProcdefDisassoc itself keeps the default type, which
// AnOrdinaryVobKeepsItsDefinitions uses.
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
    // Case one: v1_ with 0 activities loses its only reference, so the definition is deleted. Case
    // two: v0_ with 2 activities still has two references after the version's goes, so the
    // definition is kept.
    const Case cases[] = {{"only the version refers to it", v1_, 0, false}, {"activities do too", v0_, 2, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const tbs_uuid_t id = definition(c.version, c.activities);
        EXPECT_EQ(procdef_disassoc_with_ver(vobh_, c.version), TBS_ST_OK);
        EXPECT_EQ(stored(id), c.kept);
    }
    // dev0_ was never given a definition, so there is no reference to drop.
    EXPECT_EQ(procdef_disassoc_with_ver(vobh_, dev0_), TBS_ST_NOT_FOUND) << "a version without a definition";
}

TEST_F(ProcdefDisassoc, AnOrdinaryVobKeepsItsDefinitions) {
    const tbs_uuid_t id = definition(v1_, 0);
    // Outside a process VOB the call still returns OK, but the stored definition stays.
    EXPECT_EQ(procdef_disassoc_with_ver(vobh_, v1_), TBS_ST_OK);
    EXPECT_TRUE(stored(id));
}


// Storing a definition: the check of the objects it names, the access check on the version,
// the reads and the references of the stored definition.
class ProcdefStore : public ProcessVobProcdef {
protected:
    void SetUp() override {
        ProcessVobProcdef::SetUp();
        // Privilege is granted for the whole fixture; tests that check access set it back to 0
        // themselves.
        credutl_set_privileged_override(1);
        tbs_uuid_gen(&id_);
        event_.area = STG_AREA_HEAP;
        event_.time.tv_sec = 1'800'000'000;
        // The event fields are plain char pointers, so the literals are cast; nothing may write
        // through them.
        event_.login_name = const_cast<char *>("ann");
        event_.group_name = const_cast<char *>("dev");
        event_.host_name = const_cast<char *>("hvhost1");
    }
    void TearDown() override {
        // Puts the override back to -1 after each test, so a 0 or 1 set here does not reach the
        // next fixture.
        credutl_set_privileged_override(-1);
        ProcessVobProcdef::TearDown();
    }
    tbs_oid_t oid(tbs_dbid_t dbid) {
        tbs_oid_t made{};
        EXPECT_EQ(map_obj_get_oid(vobh_, dbid, &made), TBS_ST_OK);
        return made;
    }
    // A definition of one state per object, each the successor of the one before.
    void chain(const std::vector<tbs_dbid_t> &objects) {
        // State i's successor points into oids_[i + 1], and record_ points into states_. So oids_
        // and states_ must not grow or be cleared while record_ is in use. Example: chain({v0_,
        // dev0_}) gives two states: the first has successor_count 1, pointing at dev0_'s oid, and
        // the last has none.
        oids_.clear();
        for (const tbs_dbid_t object : objects) oids_.push_back(oid(object));
        states_.assign(oids_.size(), vob_procdef_state_t{});
        for (size_t i = 0; i < oids_.size(); ++i) {
            states_[i].state_oid = oids_[i];
            if (i > 0) {
                states_[i - 1].successor_count = 1;
                states_[i - 1].successors = &oids_[i];
            }
        }
        record_.format_version = 2;
        record_.help_text = const_cast<char *>("Default process");
        record_.state_count = static_cast<u_int>(states_.size());
        record_.states = states_.data();
    }
    // A freshly generated uuid turned into an oid that no object in the VOB has.
    static tbs_oid_t fresh_oid() {
        tbs_uuid_t uuid{};
        tbs_uuid_gen(&uuid);
        tbs_oid_t made{};
        tbs_uuid_to_oid(&uuid, &made);
        return made;
    }
    bool stored_for(tbs_dbid_t version) {
        // Silences the error that procdef_fetch_for_ver prints when the version has no definition.
        hvtest::Messages quiet;
        return procdef_fetch_for_ver(vobh_, version, nullptr, nullptr) == TBS_ST_OK;
    }

    tbs_uuid_t id_{};
    vob_event_info_t event_{};
    vob_procdef_rec_t record_{};
    std::vector<tbs_oid_t> oids_;
    std::vector<vob_procdef_state_t> states_;
};

TEST_F(ProcdefStore, TheStoredDefinitionIsReadBackByVersionAndByIdentifier) {
    chain({v0_, dev0_});
    ASSERT_EQ(procdef_assoc_with_ver(vobh_, v1_, &record_, &id_, &event_, nullptr), TBS_ST_OK);

    tbs_uuid_t read_id{};
    vob_procdef_rec_t *read = nullptr;
    ASSERT_EQ(procdef_fetch_for_ver(vobh_, v1_, &read_id, &read), TBS_ST_OK);
    EXPECT_EQ(tbs_uuid_cmp(&read_id, &id_), 0);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->format_version, 2u);
    EXPECT_STREQ(read->help_text, "Default process");
    ASSERT_EQ(read->state_count, 2u);
    EXPECT_EQ(read->states[0].successor_count, 1u);
    EXPECT_EQ(procdef_free(vobh_, read), TBS_ST_OK);

    tbs_dbid_t holder = 0;
    // Looks up the definition in the other direction, by its identifier, and must find the version
    // it was stored for.
    EXPECT_EQ(vob_procdef_fetch_version(vobh_, &id_, &holder), TBS_ST_OK);
    EXPECT_EQ(holder, v1_);

    // Replacing it drops the old definition, whose last reference was the version's.
    const tbs_uuid_t first = id_;
    tbs_uuid_gen(&id_);
    ASSERT_EQ(procdef_assoc_with_ver(vobh_, v1_, &record_, &id_, &event_, nullptr), TBS_ST_OK);
    EXPECT_FALSE(stored(first));
    EXPECT_TRUE(stored(id_));

    hvtest::Messages messages;
    // A null record is rejected; the captured messages keep its error text out of the test output.
    EXPECT_EQ(procdef_free(vobh_, nullptr), TBS_ST_INVALID_ARG);
}

TEST_F(ProcdefStore, AVersionWithoutDefinition) {
    hvtest::Messages messages;
    // Only the fetch prints an error; the disassociation below must report NOT_FOUND with no text
    // at all.
    EXPECT_EQ(procdef_fetch_for_ver(vobh_, dev0_, nullptr, nullptr), TBS_ST_FAILED);
    EXPECT_NE(messages.err.find("There is no process definition associated with the specified version\n"),
              std::string::npos)
        << messages.err;
    hvtest::Messages silent;
    EXPECT_EQ(procdef_disassoc_with_ver(vobh_, dev0_), TBS_ST_NOT_FOUND);
    EXPECT_EQ(silent.err, "");
}

TEST_F(ProcdefStore, TheLastReferenceDeletesTheDefinitionOnce) {
    chain({v0_});
    ASSERT_EQ(procdef_assoc_with_ver(vobh_, v1_, &record_, &id_, &event_, nullptr), TBS_ST_OK);
    // The version and this extra reference make two, so the disassociation below drops only one of
    // them.
    ASSERT_EQ(procdef_add_ref(vobh_, &id_), TBS_ST_OK);
    control().reset_calls();
    ASSERT_EQ(procdef_disassoc_with_ver(vobh_, v1_), TBS_ST_OK);
    EXPECT_TRUE(stored(id_)) << "an activity still refers to it";
    // Call 313 is counted to show it happens only when the last reference goes: 0 times here, once
    // after procdef_rm_ref, and not again once the definition is gone.
    EXPECT_EQ(control().calls(DB_PROGRAM, 313), 0u);
    EXPECT_EQ(procdef_rm_ref(vobh_, &id_, 0), TBS_ST_OK);
    EXPECT_FALSE(stored(id_));
    EXPECT_EQ(control().calls(DB_PROGRAM, 313), 1u);
    EXPECT_EQ(procdef_rm_ref(vobh_, &id_, 0), TBS_ST_NOT_FOUND) << "gone";
    hvtest::Messages messages;
    EXPECT_EQ(procdef_add_ref(vobh_, nullptr), TBS_ST_INVALID_ARG);
}

TEST_F(ProcdefStore, AnUnknownObjectStoresNothing) {
    chain({v0_});
    // The only successor is an oid no object has, so the check of the named objects fails before
    // anything is written. Neither the identifier nor the version finds a definition afterward.
    tbs_oid_t unknown = fresh_oid();
    states_[0].successor_count = 1;
    states_[0].successors = &unknown;
    hvtest::Messages messages;
    EXPECT_EQ(procdef_assoc_with_ver(vobh_, v1_, &record_, &id_, &event_, nullptr), TBS_ST_FAILED);
    char text[TBS_ID_STR_SIZE];
    EXPECT_NE(messages.err.find(std::string("Unable to resolve oid:") + tbs_oid_to_str(&unknown, text) + " in vob "),
              std::string::npos)
        << messages.err;
    EXPECT_FALSE(stored(id_));
    EXPECT_FALSE(stored_for(v1_));
}

// The access check on the version runs in the store: the caller, owner of the VOB, passes
// without privilege.
TEST_F(ProcdefStore, TheOwnerReplacesTheDefinitionWithoutPrivilege) {
    chain({v0_});
    // Without privilege, the access check on v1_ must pass on ownership alone.
    credutl_set_privileged_override(0);
    control().reset_calls();
    EXPECT_EQ(procdef_assoc_with_ver(vobh_, v1_, &record_, &id_, &event_, nullptr), TBS_ST_OK);
    EXPECT_TRUE(stored_for(v1_));
}

// The lock test covers at most 64 objects at once: the version and 63 objects, then the rest.
TEST_F(ProcdefStore, ALockOnAnObjectOfTheLastBatchStoresNothing) {
    // 64 states plus the version make 65 objects. The first batch holds the version and states 0
    // to 62, so states.back(), state 63, falls alone in the second batch.
    std::vector<tbs_dbid_t> states(64);
    write([&](db_db_h_t dbh) {
        db_status_t status = DB_OK;
        // Creation stops at the first status that is not DB_OK, and that status is what write gets
        // back.
        for (size_t i = 0; status == DB_OK && i < states.size(); ++i) {
            const std::string name = "s" + std::to_string(i);
            status = db_obj_create(dbh, nullptr, VOB_MTYPE_STATE, name.c_str(), 0, 0, nullptr, &states[i]);
        }
        return status;
    });
    chain(states);
    vob_lock_info_t lock{0, nullptr, 0};
    write([&](db_db_h_t dbh) { return db_obj_set_lock(dbh, states.back(), &lock, 0); });
    {
        hvtest::Messages messages;
        EXPECT_EQ(procdef_assoc_with_ver(vobh_, v1_, &record_, &id_, &event_, nullptr), TBS_ST_OBJ_LOCKED);
    }
    EXPECT_FALSE(stored(id_));
    // With the lock removed, the same record stores, so the lock alone caused the failure.
    write([&](db_db_h_t dbh) { return db_obj_delete_lock(dbh, states.back()); });
    EXPECT_EQ(procdef_assoc_with_ver(vobh_, v1_, &record_, &id_, &event_, nullptr), TBS_ST_OK);
}

// Replacing a version's definition takes the version's owner, the VOB's, or privilege.
TEST_F(ProcdefStore, AStrangerCannotReplaceTheDefinitionTheOwnerCan) {
    chain({v0_});
    constexpr uid_t kStranger = 4242;
    // Gives the element and v1_ the same owner, then flushes the fstat cache so the access check
    // reads the new owner rather than a cached one.
    const auto own = [&](uid_t uid) {
        tbs_fstat_db_t fstat = element_fstat_;
        fstat.owner = user_sid(uid);
        for (const tbs_dbid_t object : {element_, v1_}) set_fstat(object, fstat);
        ASSERT_EQ(map_fstat_cache_action(vobh_, MAP_CACHE_FLUSH), TBS_ST_OK);
    };
    // Makes the stranger the VOB owner and clears the cached owner so it is read again. With no
    // privilege and the stranger owning both objects, the caller matches none of the three allowed
    // parties.
    control().set_personality("vobsvr.owner", std::to_string(kStranger));
    map_clear_vob_owner(vobh_);
    credutl_set_privileged_override(0);
    own(kStranger);
    {
        hvtest::Messages messages;
        EXPECT_EQ(procdef_assoc_with_ver(vobh_, v1_, &record_, &id_, &event_, nullptr), TBS_ST_FAILED);
    }
    EXPECT_FALSE(stored(id_));
    // Once the caller owns the element and the version, the same unprivileged store succeeds.
    own(getuid());
    EXPECT_EQ(procdef_assoc_with_ver(vobh_, v1_, &record_, &id_, &event_, nullptr), TBS_ST_OK);
    EXPECT_TRUE(stored_for(v1_));
}

TEST_F(ProcdefStore, StateNames) {
    tbs_dbid_t waiting = create(VOB_MTYPE_STATE, "Waiting");
    char name[64] = "";
    // emplace_back returns the new element, whose address stays valid as long as oids_ does not
    // grow again.
    EXPECT_EQ(procdef_get_state_name(vobh_, &oids_.emplace_back(oid(waiting)), sizeof name, name), TBS_ST_OK);
    EXPECT_STREQ(name, "Waiting");
    const tbs_oid_t unknown = fresh_oid();
    hvtest::Messages messages;
    // An oid that no object has fails, and the message quotes the state OID.
    EXPECT_EQ(procdef_get_state_name(vobh_, &unknown, sizeof name, name), TBS_ST_FAILED);
    EXPECT_NE(messages.err.find("Unable to resolve state OID \""), std::string::npos) << messages.err;
}

}  // namespace
