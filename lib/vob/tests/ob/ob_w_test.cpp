// Recording a VOB's well-known objects.
#include <gtest/gtest.h>

#include "dbwirelib/db_object_procs.h"
#include "hvtest/messages.h"
#include "map/vob_session_fixture.h"
#include "ob/three_replicas_fixture.h"
#include "vobstorlib/map_db.h"
#include "vobstorlib/map_mode.h"
#include "vobstorlib/map_obj.h"
#include "vobstorlib/ob_w.h"
#include "vobstorlib/obj.h"
#include "vobstorlib/oplog.h"
#include "vobstorlib/replica.h"

namespace {

// Helpers for a single VOB: one creates a policy object, one reads an object's predefined flag,
// and one reads which object holds a well-known index.
class ObSetWkObj : public vobtest::VobSessionTest {
protected:
    tbs_dbid_t make_policy(const char *name) {
        tbs_dbid_t made = 0;
        db_db_h_t token = nullptr;
        // The policy is created in its own write transaction on the main area, and that
        // transaction ends before returning.
        EXPECT_EQ(map_db_start_trans(vobh_, DB_AREA_MAIN, DB_INTENT_WRITE, &token), TBS_ST_OK);
        EXPECT_EQ(db_obj_create(token, nullptr, VOB_MTYPE_POLICY, name, 0, 0, nullptr, &made), DB_OK);
        EXPECT_EQ(map_db_end_trans(vobh_, &token), TBS_ST_OK);
        return made;
    }
    bool predefined(tbs_dbid_t dbid) {
        vob_object_flags_t flags = 0;
        EXPECT_EQ(map_obj_get_flags(vobh_, dbid, &flags), TBS_ST_OK);
        return (flags & OBJ_FLAG_PREDEFINED) != 0;
    }
    tbs_dbid_t holder(int index) {
        tbs_dbid_t dbid = 0;
        EXPECT_EQ(map_get_wk_obj(vobh_, index, &dbid), TBS_ST_OK);
        return dbid;
    }
};

TEST_F(ObSetWkObj, TheNewHolderTakesTheIndexAndThePredefinedFlag) {
    // The current holder of index 80 is set again explicitly so it carries the predefined flag
    // before it is replaced.
    const tbs_dbid_t previous = holder(80);
    ASSERT_EQ(ob_set_wk_obj(vobh_, 80, previous, 1, nullptr), TBS_ST_OK);
    ASSERT_TRUE(predefined(previous));
    const tbs_dbid_t policy = make_policy("p");
    // On replacement, the new holder takes the index and the predefined flag, the old holder loses
    // the flag, and no transaction stays open.
    ASSERT_EQ(ob_set_wk_obj(vobh_, 80, policy, 1, nullptr), TBS_ST_OK);
    EXPECT_EQ(holder(80), policy);
    EXPECT_TRUE(predefined(policy));
    EXPECT_FALSE(predefined(previous));
    EXPECT_FALSE(map_db_trans_in_progress(vobh_));
}

TEST_F(ObSetWkObj, ZeroEmptiesTheSlotInOneWrite) {
    const tbs_dbid_t previous = holder(80);
    ASSERT_EQ(ob_set_wk_obj(vobh_, 80, previous, 1, nullptr), TBS_ST_OK);
    // Counts are reset so that db_calls(7) counts only the calls made by the next ob_set_wk_obj.
    control().reset_calls();
    // A dbid of 0 empties the slot with a single call of procedure 7, and the previous holder
    // loses its predefined flag.
    ASSERT_EQ(ob_set_wk_obj(vobh_, 80, 0, 1, nullptr), TBS_ST_OK);
    EXPECT_EQ(db_calls(7), 1u) << "no intermediate write";
    EXPECT_EQ(holder(80), 0u);
    EXPECT_FALSE(predefined(previous));
    // A new holder of a filled slot: emptied first, then filled.
    ASSERT_EQ(ob_set_wk_obj(vobh_, 80, previous, 1, nullptr), TBS_ST_OK);
    const tbs_dbid_t policy = make_policy("p");
    control().reset_calls();
    // Replacing the holder of a filled slot costs two calls of procedure 7, one to empty the slot
    // and one to fill it.
    ASSERT_EQ(ob_set_wk_obj(vobh_, 80, policy, 1, nullptr), TBS_ST_OK);
    EXPECT_EQ(db_calls(7), 2u);
    EXPECT_EQ(holder(80), policy);
}

TEST_F(ObSetWkObj, SetReplicationTurnsTheVobsReplicatedFlag) {
    const tbs_dbid_t vob_object = holder(MAP_WKOBJ_VOB);
    // The flag is turned on and then off. In each pass, the VOB object's replicated bit and
    // map_is_replicated_ext must both agree with it.
    for (const int flag : {1, 0}) {
        ASSERT_EQ(ob_set_replication(vobh_, flag), TBS_ST_OK);
        vob_object_flags_t flags = 0;
        ASSERT_EQ(map_obj_get_flags(vobh_, vob_object, &flags), TBS_ST_OK);
        EXPECT_EQ((flags & OBJ_FLAG_REPLICATED) != 0, flag != 0);
        int replicated = -1;
        ASSERT_EQ(map_is_replicated_ext(vobh_, &replicated), TBS_ST_OK);
        EXPECT_EQ(replicated, flag);
    }
}

TEST_F(ObSetWkObj, BadArgumentsChangeNothing) {
    const tbs_dbid_t previous = holder(80);
    const tbs_dbid_t policy = make_policy("p");
    struct Case {
        int index;
        tbs_dbid_t dbid;
        tbs_status_t status;
    };
    // Indexes 87 and -1 are both refused with TBS_ST_FAILED, and neither call moves index 80 or
    // flags the policy. Each pass collects the error output of its refused call.
    for (const Case &test :
         {Case{87, policy, TBS_ST_FAILED}, Case{-1, policy, TBS_ST_FAILED}}) {
        hvtest::Messages messages;
        EXPECT_EQ(ob_set_wk_obj(vobh_, test.index, test.dbid, 1, nullptr), test.status) << test.index;
    }
    EXPECT_EQ(holder(80), previous);
    EXPECT_FALSE(predefined(policy));
}

using ObSetWkObjReplicated = vobtest::ThreeReplicas;

TEST_F(ObSetWkObjReplicated, ALoggedChangeIsAppendedAndReplayedElsewhere) {
    // With the fourth argument 0, the change is made but no log entry is appended. With 1, exactly
    // one entry is appended.
    ASSERT_EQ(ob_set_wk_obj(original_, 80, original_policy_, 0, nullptr), TBS_ST_OK);
    EXPECT_TRUE(log().empty()) << "not logged";
    ASSERT_EQ(ob_set_wk_obj(original_, 80, original_policy_, 1, nullptr), TBS_ST_OK);
    std::vector<oplogtest::ReceivedEntry> entries = log();
    ASSERT_EQ(entries.size(), 1u);
    oplogtest::ReceivedEntry &sent = entries[0];
    EXPECT_EQ(sent.op, VOB_OPLOG_OP_SET_WK_OBJ);
    vob_oplog_data_t body{};
    vob_oplog_data_t *decoded = nullptr;
    // The decoded body carries the policy's OID rather than its dbid. Replay at the second replica
    // resolves that OID to second_policy_, as checked at the end.
    ASSERT_EQ(oplog_decode_data(sent.body.data(), static_cast<u_int>(sent.body.size()), &body, &decoded), TBS_ST_OK);
    EXPECT_EQ(body.body.set_wk_obj.wkobj, 80u);
    tbs_oid_t oid{};
    ASSERT_EQ(map_obj_get_oid(original_, original_policy_, &oid), TBS_ST_OK);
    EXPECT_TRUE(tbs_oid_eq(&oid, &body.body.set_wk_obj.obj_oid));
    oplog_decode_free(&decoded);

    ASSERT_NO_FATAL_FAILURE(replay_at_second(sent));
    vob_oplog_entry_t *received = const_cast<vob_oplog_entry_t *>(sent.entry());
    ASSERT_EQ(vob_oplog_replay_entry(second_, received, nullptr, nullptr), TBS_ST_OK);
    // Replaying the same entry a second time still returns TBS_ST_OK.
    EXPECT_EQ(vob_oplog_replay_entry(second_, received, nullptr, nullptr), TBS_ST_OK) << "once only";
    // A body of another code under the entry's code is refused.
    vob_oplog_data_t other{};
    // A body encoded under another operation code is placed in a copy of the entry with the next
    // oplog id. Given only that entry, ob_set_wk_obj refuses it with TBS_ST_INVALID_ARG.
    other.op = VOB_OPLOG_OP_RMDOMAIN;
    char *bytes = nullptr;
    u_int length = 0;
    XDR *stream = nullptr;
    ASSERT_EQ(oplog_encode_data(&other, &bytes, &length, &stream), TBS_ST_OK);
    oplogtest::ReceivedEntry miscoded = sent;
    miscoded.oplog_id = sent.oplog_id + 1;
    miscoded.body.assign(bytes, length);
    oplog_encode_free(&stream);
    {
        hvtest::Messages messages;
        EXPECT_EQ(ob_set_wk_obj(second_, 0, 0, 0, miscoded.entry()), TBS_ST_INVALID_ARG);
    }
    // Replay is ended before the second replica's holder of index 80 is read.
    ASSERT_NO_FATAL_FAILURE(end_replay());
    tbs_dbid_t holder = 0;
    ASSERT_EQ(map_get_wk_obj(second_, 80, &holder), TBS_ST_OK);
    EXPECT_EQ(holder, second_policy_);
}

}  // namespace
