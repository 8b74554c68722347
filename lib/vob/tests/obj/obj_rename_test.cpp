// Renaming: the rename body's name rules, events and log entries, replay of a received
// rename, and the public renames of one object and of a global type with its local copy.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "hvtest/messages.h"
#include "live_write_test.h"
#include "obj/replicated_object_fixture.h"
#include "oplog/received_entry.h"
#include "vobstorlib/lbtype.h"
#include "vobstorlib/map_cred.h"
#include "vobstorlib/map_db.h"
#include "dbwirelib/db_object_procs.h"
#include "vobstorlib/event.h"
#include "vobstorlib/obj.h"
#include "vobstorlib/obj_rel.h"
#include "vobstorlib/obj_w.h"
#include "vobstorlib/oplog.h"
#include "vobstorlib/oplog_w.h"
#include "vobstorlib/vob_obj_w.h"

namespace {

using ::testing::HasSubstr;
using vobtest::error_output;

// Index passed to map_get_wk_obj. The warning below shows that the object it gives is a predefined
// label type named BACKSTOP.
constexpr int kWkBackstop = 75;

class ObjRename : public vobtest::ReplicatedObject {
protected:
    vobtest::VobOptions vob_options() const override {
        vobtest::VobOptions options = ReplicatedObject::vob_options();
        // Asks for a second VOB so that SetUp can open the one holding the global label type.
        options.other_vob = true;
        return options;
    }
    void SetUp() override {
        ReplicatedObject::SetUp();
        // The global label type and its local copy, mastered where they are.
        other_ = open_other_vob();
        ASSERT_NO_FATAL_FAILURE(master_here(original_, local_lbtype_));
        ASSERT_NO_FATAL_FAILURE(master_here(other_, global_lbtype_));
    }
    void master_here(vob_vob_h_t vobh, tbs_dbid_t object) {
        tbs_dbid_t local = 0;
        // Sets the object's master to the well-known local replica of the given VOB, in one write
        // transaction.
        ASSERT_EQ(map_get_wk_obj(vobh, MAP_WKOBJ_LOCAL_REPLICA, &local), TBS_ST_OK);
        ASSERT_EQ(write_in(vobh, [&](db_db_h_t dbh) { return db_obj_set_master(dbh, object, local); }), DB_OK);
    }
    template <class Write>
    db_status_t write_in(vob_vob_h_t vobh, Write write) {
        db_db_h_t dbh = nullptr;
        EXPECT_EQ(map_db_start_trans(vobh, DB_AREA_MAIN, DB_INTENT_WRITE, &dbh), TBS_ST_OK);
        // EXPECT is used rather than ASSERT so that map_db_end_trans is always reached, even when
        // the start or the write failed.
        const db_status_t status = write(dbh);
        EXPECT_EQ(map_db_end_trans(vobh, &dbh), TBS_ST_OK);
        return status;
    }
    // The name as the database holds it.
    std::string name_of(vob_vob_h_t vobh, tbs_dbid_t object) {
        char name[256] = "";
        db_db_h_t dbh = nullptr;
        // Reads straight from the database, so the stored name is checked apart from the rename
        // code under test.
        EXPECT_EQ(map_db_start_trans(vobh, DB_AREA_MAIN, DB_INTENT_READ, &dbh), TBS_ST_OK);
        EXPECT_EQ(db_obj_get_name(dbh, object, sizeof name, name), DB_OK);
        EXPECT_EQ(map_db_end_trans(vobh, &dbh), TBS_ST_OK);
        return name;
    }
    // The original's own entries of code op, oldest first.
    std::vector<oplogtest::ReceivedEntry> entries(vob_oplog_op_t op) {
        std::vector<oplogtest::ReceivedEntry> log;
        // The log of replica(0); the matching entries keep the order they have in it.
        oplogtest::read_log(host_, replica(0), &log);
        std::vector<oplogtest::ReceivedEntry> found;
        for (const auto &entry : log) {
            if (entry.op == op) found.push_back(entry);
        }
        return found;
    }
    tbs_dbid_t made(vob_vob_h_t vobh, const char *name, vob_mtype_t mtype) {
        tbs_dbid_t dbid = 0;
        // event_ receives the creation's event, and rename passes the same field again.
        EXPECT_EQ(obj_create(vobh, name, mtype, 0, 0, &event_, &dbid, nullptr), TBS_ST_OK) << name;
        return dbid;
    }
    tbs_status_t rename(tbs_dbid_t object, const char *name, int numbered, char *out = nullptr,
                        std::size_t size = 0) {
        // No received entry is passed, so this is a local rename. out is optional and receives the
        // stored name.
        return obj_set_name(original_, object, name, numbered, &event_, nullptr, 1, 1, 0, size, out);
    }

    vob_vob_h_t other_ = nullptr;
};

TEST_F(ObjRename, NameRulesOfTheBody) {
    made(original_, "taken", VOB_MTYPE_LABEL_TYPE);
    tbs_dbid_t state = 0;
    // Made straight through the database. The case below shows that its kind refuses a generated
    // name.
    ASSERT_EQ(write_in(original_,
                       [&](db_db_h_t dbh) { return db_obj_create(dbh, nullptr, 30, "st", 0, 0, nullptr, &state); }),
              DB_OK);
    ASSERT_NO_FATAL_FAILURE(master_here(original_, state));
    struct Case {
        tbs_dbid_t object;
        const char *name;
        int numbered;
        tbs_status_t status;
        const char *stored;  // after the call
        const char *message;
    };
    // The cases run in order on shared state. A taken name, even the object's own, fails without
    // numbering. With numbering, "taken" becomes "taken.1". Since object_ now holds that name,
    // "taken.1" then becomes "taken.1.1".
    const Case cases[] = {
        {object_, "taken", 0, TBS_ST_FAILED, "LT", "Name \"taken\" already exists.\n"},
        {object_, "LT", 0, TBS_ST_FAILED, "LT", "Name \"LT\" already exists.\n"},
        {state, "", 0, TBS_ST_FAILED, "st", "Name generation is not supported for state objects.\n"},
        {object_, "taken", 1, TBS_ST_OK, "taken.1", nullptr},
        {object_, "taken.1", 1, TBS_ST_OK, "taken.1.1", nullptr},
    };
    for (const Case &c : cases) {
        hvtest::Messages messages;
        char out[64] = "";
        EXPECT_EQ(rename(c.object, c.name, c.numbered, out, sizeof out), c.status) << c.name;
        EXPECT_EQ(name_of(original_, c.object), c.stored) << c.name;
        if (c.message != nullptr) EXPECT_THAT(messages.err, HasSubstr(c.message)) << c.name;
        // The output buffer gets the stored name only when the rename succeeds.
        if (c.status == TBS_ST_OK) EXPECT_STREQ(out, c.stored);
        EXPECT_EQ(map_db_trans_in_progress(original_), 0);
    }
    // Each successful rename logged the name as given; the refused ones nothing.
    const auto logged = entries(71);
    ASSERT_EQ(logged.size(), 2u);
    vob_oplog_data_t *body = nullptr;
    vob_oplog_data_t data{};
    ASSERT_EQ(oplog_decode_data(logged[0].body.data(), static_cast<u_int>(logged[0].body.size()), &data, &body),
              TBS_ST_OK);
    EXPECT_STREQ(data.body.rename.name_p, "taken");
    oplog_decode_free(&body);
    // The modify event names both names.
    vob_event_info_t info{};
    tbs_dbid_t event = 0;
    // The event found is the last rename's, carrying both its old and its new name.
    ASSERT_EQ(obj_find_event(original_, object_, VOB_EVKIND_MODIFY, STG_AREA_HEAP, &event, &info), TBS_ST_OK);
    EXPECT_THAT(info.comment != nullptr ? info.comment : "", HasSubstr("from \"taken.1\" to \"taken.1.1\"."));
    event_info_free(original_, &info);
}

TEST_F(ObjRename, PoolsAndTriggerTypesAreNeverLoggedAndPredefinedTypesWarn) {
    const tbs_dbid_t trtype = made(original_, "tt", VOB_MTYPE_TRIGGER_TYPE);
    const tbs_dbid_t pool = made(original_, "pl", VOB_MTYPE_POOL);
    // Neither rename adds an entry of code 71, as checked below.
    EXPECT_EQ(rename(trtype, "tt2", 0), TBS_ST_OK);
    EXPECT_EQ(rename(pool, "sdft2", 0), TBS_ST_OK);
    EXPECT_EQ(name_of(original_, pool), "sdft2");
    EXPECT_TRUE(entries(71).empty());

    tbs_dbid_t backstop = 0;
    ASSERT_EQ(map_get_wk_obj(original_, kWkBackstop, &backstop), TBS_ST_OK);
    hvtest::Messages messages;
    // A predefined label type is still renamed, with a warning naming the old and the new name.
    EXPECT_EQ(rename(backstop, "BS2", 0), TBS_ST_OK);
    EXPECT_THAT(messages.err, HasSubstr("Renaming predefined label type \"BACKSTOP\" to \"BS2\"!"));
    EXPECT_EQ(name_of(original_, backstop), "BS2");
}

TEST_F(ObjRename, AReceivedRenameIsReplayedOnceAndAMisCodedOneIsRefused) {
    oplogtest::Relay relay(host_, replica(0));
    std::vector<oplogtest::ReceivedEntry> none;
    // Drains the entries already relayed, so that the next call receives only the rename.
    relay.next(&none);
    ASSERT_EQ(rename(object_, "renamed", 0), TBS_ST_OK);
    std::vector<oplogtest::ReceivedEntry> received;
    relay.next(&received);
    ASSERT_EQ(received.size(), 1u);
    ASSERT_EQ(received[0].op, 71u);

    // Mis-coded: the code of a type rename over the body of an object rename.
    oplogtest::ReceivedEntry miscoded = received[0];
    // With op 29 over an object rename's body, the call is refused and second_object_ keeps its
    // old name.
    miscoded.op = 29;
    EXPECT_EQ(obj_set_name(second_, 0, nullptr, 0, nullptr, miscoded.entry(), 1, 0, 0, 0, nullptr),
              TBS_ST_INVALID_ARG);
    EXPECT_EQ(name_of(second_, second_object_), "LT");

    // Replay mode for replica(0) is set before the entry is applied.
    ASSERT_EQ(map_set_replay(second_, 1, &replica(0).replica_oid), TBS_ST_OK);
    EXPECT_EQ(oplog_replay_entry(second_, received[0].entry(), nullptr, nullptr), TBS_ST_OK);
    EXPECT_EQ(name_of(second_, second_object_), "renamed");
    // Applying the same entry a second time reports it as already applied, so the rename takes
    // effect only once.
    EXPECT_EQ(obj_set_name(second_, 0, nullptr, 0, nullptr, received[0].entry(), 1, 0, 0, 0, nullptr),
              TBS_ST_OPLOG_APPLIED);
}

// The fixture's local copy is not among the copies its global type reaches: the global type
// alone is renamed.
TEST_F(ObjRename, AGlobalTypeNeedsANameAndIsRenamedInItsVob) {
    {
        hvtest::Messages messages;
        // An empty name asks for a generated one, which global types and their local copies
        // refuse.
        EXPECT_EQ(vob_obj_set_name(original_, local_lbtype_, 0, "", nullptr, &event_, 0, nullptr), TBS_ST_FAILED);
        EXPECT_THAT(messages.err,
                    HasSubstr("Name generation is not supported for global types or their local copies."));
    }
    char out[16] = "";
    // The global type is renamed through the handle of its own VOB, and out receives the new name.
    ASSERT_EQ(vob_obj_set_name(other_, global_lbtype_, 0, "GL2", nullptr, &event_, sizeof out, out), TBS_ST_OK);
    EXPECT_STREQ(out, "GL2");
    EXPECT_EQ(name_of(other_, global_lbtype_), "GL2");
}

}  // namespace
