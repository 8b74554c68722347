// Checkpoint writes on a replicated VOB below feature level 7: creation at a position of the
// activity's timeline with moves, generated names, the layouts by feature level, refusals
// (a non-isolated activity, move positions outside the insertion, a position below level 4),
// update and deletion with and without their log entries; each replayed at the second replica,
// a peer's bad move positions skipped and an entry without origin refused.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "act/legacy_activity_fixture.h"
#include "hvtest/messages.h"
#include "vobstorlib/chkpnt.h"

namespace {

using namespace pfltest;
using vobtest::error_output;

// ChkpntWrite builds on a legacy activity fixture with two replicas. SetUp makes the isolated
// activity ACT at each replica, puts kA, kB and kC in the same order on both timelines, and drains
// sent() so each test sees only its own entries. create writes at the first replica and sent
// returns the entries logged since the previous call. replay hands one entry to chkpnt_create at
// the second replica once replay_from has set that replica's position, and rewritten re-encodes an
// entry after editing its decoded body. Tests compare timeline order through objects_of, names,
// stored records and the operation codes sent.
constexpr tbs_dbid_t kA = 101;
constexpr tbs_dbid_t kB = 102;
constexpr tbs_dbid_t kC = 103;
// Log codes compared through codes(sent()): kOpMkcheckpointV4 is the older layout seen at level 3,
// kOpMkcheckpoint the layout at level 6.
constexpr vob_oplog_op_t kOpMkcheckpointV4 = 157;
constexpr vob_oplog_op_t kOpMkcheckpoint = 174;
constexpr vob_oplog_op_t kOpModcheckpoint = 111;
constexpr vob_oplog_op_t kOpRmcheckpoint = 117;

class ChkpntWrite : public acttest::LegacyActivityTest {
protected:
    // Level 6 is at least 4, so positions are allowed, and below the level 7 these tests target.
    int feature_level() const override { return 6; }

    void SetUp() override {
        LegacyActivityTest::SetUp();
        // activity_ holds ACT's dbid at each replica, indexed by replica.
        activity_ = legacy_activity("ACT", ACT_FLAG_ISOLATED);
        // A, B, C on the timeline at both replicas.
        for (size_t i = 0; i < 2; ++i) {
            // Times 1, 2 and 3 give the order A, B, C at both replicas.
            ASSERT_NO_FATAL_FAILURE(set_timeline(i, activity_[i], {{1, 2, kA}, {2, 2, kB}, {3, 2, kC}}));
        }
        // Discards setup entries, so a test's first sent() holds only its own writes.
        sent();
    }
    tbs_status_t create(const char *name, int position, std::vector<int> moves, tbs_dbid_t *made,
                        tbs_dbid_t activity = 0) {
        // The change-set list names ACT at count 4, which tests read back as modcnt 4.
        const vob_checkpoint_cset_list_t list[] = {{activity_[0], 4}};
        // An activity of 0 selects ACT at the first replica; position and moves pass straight
        // through.
        return vob_chkpnt_create_and_reorder(original_, name, "before release", activity != 0 ? activity : activity_[0],
                                             1, "REL1", 1, list, nullptr, position, static_cast<int>(moves.size()),
                                             moves.data(), &event_, made);
    }
    // Every argument but the entry is empty, so the copy's name, list and place come from the
    // logged entry alone.
    tbs_status_t replay(oplogtest::ReceivedEntry &entry, tbs_dbid_t *copy) {
        return chkpnt_create(second_, nullptr, nullptr, 0, 0, nullptr, 0, nullptr, -1, 0, nullptr, nullptr,
                             entry.entry(), copy);
    }
    // The entry with its body changed by change.
    template <class Change>
    oplogtest::ReceivedEntry rewritten(const oplogtest::ReceivedEntry &entry, Change &&change) {
        // Decodes the body, lets change edit the decoded data, then re-encodes it. assign copies
        // the encoded bytes into the copy before oplog_encode_free releases the stream.
        oplogtest::ReceivedEntry copy = entry;
        Decoded body(entry.body);
        vob_oplog_data_t data = body.data();
        change(data);
        char *bytes = nullptr;
        u_int length = 0;
        XDR *stream = nullptr;
        EXPECT_EQ(oplog_encode_data(&data, &bytes, &length, &stream), TBS_ST_OK);
        copy.body.assign(bytes, length);
        oplog_encode_free(&stream);
        return copy;
    }
    std::string name_of(vob_vob_h_t vobh, tbs_dbid_t object) {
        // A 256-byte buffer bounds the name map_obj_get_name may write.
        char name[256] = "";
        EXPECT_EQ(map_obj_get_name(vobh, object, sizeof name, name), TBS_ST_OK);
        return name;
    }

    std::vector<tbs_dbid_t> activity_;
};

// Feature level 3: no position, the older layout.
class ChkpntWriteLevel3 : public ChkpntWrite {
protected:
    int feature_level() const override { return 3; }
};

TEST_F(ChkpntWrite, ACheckpointTakesItsPlaceWithItsMovesHereAndAtTheReplica) {
    tbs_dbid_t made = 0;
    // Inserting at position 2 with a move of index 0 ends as B, new checkpoint, A, C rather than
    // A, B, new, C.
    ASSERT_EQ(create("", 2, {0}, &made), TBS_ST_OK);
    ASSERT_NE(made, 0u);
    EXPECT_EQ(objects_of(original_, activity_[0]), (std::vector<tbs_dbid_t>{kB, made, kA, kC}));
    const std::string name = name_of(original_, made);
    // An empty name gets a generated one. It begins with ACT.chkpt., and searching for a digit
    // from offset 10, the prefix's length, checks that digits follow.
    EXPECT_EQ(name.rfind("ACT.chkpt.", 0), 0u) << name;
    EXPECT_NE(name.find_first_of("0123456789", 10), std::string::npos) << name;
    vob_checkpoint_info_t info{};
    ASSERT_EQ(vob_chkpnt_get_info(original_, made, area_, &info), TBS_ST_OK);
    EXPECT_EQ(info.activity, activity_[0]);
    EXPECT_STREQ(info.title, "before release");
    EXPECT_EQ(info.config_kind, 1u);
    EXPECT_STREQ(info.config_string, "REL1");
    vob_checkpoint_cset_list_t *list = nullptr;
    u_int count = 0;
    ASSERT_EQ(vob_chkpnt_get_cset_list(original_, made, area_, &list, &count), TBS_ST_OK);
    ASSERT_EQ(count, 1u);
    EXPECT_EQ(list[0].activity, activity_[0]);
    EXPECT_EQ(list[0].modcnt, 4u);

    std::vector<oplogtest::ReceivedEntry> entries = sent();
    // The one entry uses the current creation layout.
    ASSERT_EQ(codes(entries), std::vector<vob_oplog_op_t>{kOpMkcheckpoint});
    // Sets the second replica to take this entry next.
    replay_from(entries[0].oplog_id - 1);
    tbs_dbid_t copy = 0;
    ASSERT_EQ(replay(entries[0], &copy), TBS_ST_OK);
    // The replica reproduces the same order, moves included.
    EXPECT_EQ(objects_of(second_, activity_[1]), (std::vector<tbs_dbid_t>{kB, copy, kA, kC}));
    EXPECT_EQ(name_of(second_, copy), name);
    ASSERT_EQ(chkpnt_get_cset_list(second_, copy, area_, &list, &count), TBS_ST_OK);
    ASSERT_EQ(count, 1u);
    EXPECT_EQ(list[0].activity, activity_[1]) << "the listed activity mapped";
}

TEST_F(ChkpntWrite, MovePositionsOutsideTheInsertionAreRefusedLiveAndAPeersAreSkipped) {
    tbs_dbid_t made = 99;
    // Position 2 with a move of index 1 is within the insertion and succeeds.
    ASSERT_EQ(create("C1", 2, {1}, &made), TBS_ST_OK);
    std::vector<oplogtest::ReceivedEntry> entries = sent();
    ASSERT_EQ(entries.size(), 1u);
    {
        hvtest::Messages messages;
        tbs_dbid_t refused = 99;
        // Position 1 with a move of index 2 falls outside the insertion: the call returns
        // TBS_ST_INVALID_ARG, zeroes the out value and leaves the timeline as it was.
        EXPECT_EQ(create("C2", 1, {2}, &refused), TBS_ST_INVALID_ARG);
        EXPECT_EQ(refused, 0u);
        EXPECT_EQ(objects_of(original_, activity_[0]), (std::vector<tbs_dbid_t>{kA, made, kB, kC}));
        EXPECT_TRUE(sent().empty()) << "nothing created";
    }
    // The peer's entry names indices outside its insertion: they are left out.
    oplogtest::ReceivedEntry bad = rewritten(entries[0], [](vob_oplog_data_t &data) {
        // static, so the array still exists when rewritten encodes the data after the lambda
        // returns. The replayed copy ends in the same place as the live creation with move 1.
        static int moves[] = {7, 1, -3, 1};
        data.body.mkcheckpoint.num_reorder_ents = 4;
        data.body.mkcheckpoint.reorder_ents_p = moves;
    });
    replay_from(entries[0].oplog_id - 1);
    tbs_dbid_t copy = 0;
    ASSERT_EQ(replay(bad, &copy), TBS_ST_OK);
    EXPECT_EQ(objects_of(second_, activity_[1]), (std::vector<tbs_dbid_t>{kA, copy, kB, kC}));
}

TEST_F(ChkpntWrite, ANonIsolatedActivityTakesNoCheckpoint) {
    // Flags 0 makes an activity that is not isolated.
    const tbs_dbid_t plain = legacy_activity("PLAIN", 0, 1)[0];
    hvtest::Messages messages;
    tbs_dbid_t made = 99;
    // The refusal also zeroes the out value and sends no entry.
    EXPECT_EQ(create("C1", -1, {}, &made, plain), TBS_ST_FAILED);
    EXPECT_EQ(made, 0u);
    EXPECT_EQ(messages.err, error_output("Foundation hlinks, integration hlinks, and checkpoints require an isolated "
                                         "activity.\n"));
    EXPECT_TRUE(sent().empty());
    ASSERT_NO_FATAL_FAILURE(in_database(replica(0), [&](db_db_h_t token) {
        db_dbid_t found = 0;
        // No checkpoint named C1 exists at the first replica after the refusal.
        EXPECT_NE(db_obj_resolve_name(token, VOB_MTYPE_CHECKPOINT, "C1", &found), DB_OK) << "nothing half-made";
    }));
}

TEST_F(ChkpntWrite, AReplayedCreationWithoutOriginCreatesNothing) {
    tbs_dbid_t made = 0;
    ASSERT_EQ(create("C1", -1, {}, &made), TBS_ST_OK);
    std::vector<oplogtest::ReceivedEntry> entries = sent();
    ASSERT_EQ(entries.size(), 1u);
    // Clearing both the origin replica and the log id leaves the entry without origin.
    entries[0].replica_oid = TBS_OID_NULL;
    entries[0].oplog_id = VOB_OPLOG_ID_UNNUMBERED;
    hvtest::Messages messages;
    tbs_dbid_t copy = 99;
    // The replay fails with an error, zeroes the copy and leaves the replica's timeline as it was.
    EXPECT_EQ(replay(entries[0], &copy), TBS_ST_FAILED);
    EXPECT_EQ(copy, 0u);
    EXPECT_FALSE(messages.err.empty()) << "an internal error";
    EXPECT_EQ(objects_of(second_, activity_[1]), (std::vector<tbs_dbid_t>{kA, kB, kC}));
}

TEST_F(ChkpntWrite, UpdatesAndDeletionsAreLoggedAsAsked) {
    tbs_dbid_t made = 0;
    ASSERT_EQ(create("C1", -1, {}, &made), TBS_ST_OK);
    // Position -1 with no moves appends the checkpoint at the end of the timeline.
    EXPECT_EQ(objects_of(original_, activity_[0]), (std::vector<tbs_dbid_t>{kA, kB, kC, made}));
    std::vector<oplogtest::ReceivedEntry> entries = sent();
    replay_from(entries[0].oplog_id - 1);
    tbs_dbid_t copy = 0;
    ASSERT_EQ(replay(entries[0], &copy), TBS_ST_OK);

    // Mask 0 rewrites the record unchanged, with its event and entry.
    ASSERT_EQ(chkpnt_update(original_, made, 0, "ignored", 3, "ignored", &event_, nullptr), TBS_ST_OK);
    // CHKPNT_UPDATE_TITLE applies only the title: the replica still shows config kind 1 and REL1,
    // not 2 and ignored.
    ASSERT_EQ(vob_chkpnt_update(original_, made, CHKPNT_UPDATE_TITLE, "after release", 2, "ignored", nullptr, &event_),
              TBS_ST_OK);
    entries = sent();
    ASSERT_EQ(codes(entries), (std::vector<vob_oplog_op_t>{kOpModcheckpoint, kOpModcheckpoint}));
    EXPECT_EQ(entries[0].comment, "Updated definition of checkpoint.");
    for (oplogtest::ReceivedEntry &entry : entries) {
        // The replay call takes a non-const entry pointer, hence the const_cast.
        ASSERT_EQ(vob_oplog_replay_entry(second_, const_cast<vob_oplog_entry_t *>(entry.entry()), nullptr, nullptr),
                  TBS_ST_OK);
    }
    vob_checkpoint_info_t info{};
    ASSERT_EQ(chkpnt_get_info(second_, copy, area_, &info), TBS_ST_OK);
    EXPECT_STREQ(info.title, "after release");
    EXPECT_EQ(info.config_kind, 1u);
    EXPECT_STREQ(info.config_string, "REL1");

    // The public deletion logs; the deletion of an activity's checkpoints does not.
    ASSERT_EQ(vob_chkpnt_delete(original_, made, nullptr, &event_), TBS_ST_OK);
    EXPECT_EQ(objects_of(original_, activity_[0]), (std::vector<tbs_dbid_t>{kA, kB, kC}));
    EXPECT_FALSE(exists(original_, made));
    entries = sent();
    ASSERT_EQ(codes(entries), std::vector<vob_oplog_op_t>{kOpRmcheckpoint});
    ASSERT_EQ(vob_oplog_replay_entry(second_, const_cast<vob_oplog_entry_t *>(entries[0].entry()), nullptr, nullptr),
              TBS_ST_OK);
    EXPECT_FALSE(exists(second_, copy));
    EXPECT_EQ(objects_of(second_, activity_[1]), (std::vector<tbs_dbid_t>{kA, kB, kC}));
    // Replay at the second replica is set back to 0 before the next creation.
    ASSERT_EQ(map_set_replay(second_, 0, nullptr), TBS_ST_OK);

    ASSERT_EQ(create("C2", -1, {}, &made), TBS_ST_OK);
    sent();
    // Its last argument 0 makes the deletion log nothing, so sent() stays empty.
    ASSERT_EQ(chkpnt_delete(original_, made, &event_, nullptr, 0), TBS_ST_OK);
    EXPECT_FALSE(exists(original_, made));
    EXPECT_TRUE(sent().empty());
}

TEST_F(ChkpntWriteLevel3, APositionNeedsLevel4AndTheEntryTakesTheOlderLayout) {
    hvtest::Messages messages;
    tbs_dbid_t made = 99;
    // At level 3 position 0 is refused, naming the operation and level 4.
    EXPECT_EQ(create("C1", 0, {}, &made), TBS_ST_FEATURE_LEVEL_LOW);
    EXPECT_EQ(messages.err, error_output("Operation \"V6 mkcheckpoint\" not valid while VOB feature level is less than "
                                         "4.\n"));
    // Position -1 is accepted at level 3 and logged in the older layout.
    ASSERT_EQ(create("C1", -1, {}, &made), TBS_ST_OK);
    std::vector<oplogtest::ReceivedEntry> entries = sent();
    ASSERT_EQ(codes(entries), std::vector<vob_oplog_op_t>{kOpMkcheckpointV4});
    replay_from(entries[0].oplog_id - 1);
    tbs_dbid_t copy = 0;
    ASSERT_EQ(replay(entries[0], &copy), TBS_ST_OK);
    // The copy lands after A, B and C at the replica.
    EXPECT_EQ(objects_of(second_, activity_[1]), (std::vector<tbs_dbid_t>{kA, kB, kC, copy})) << "at the end";
}

}  // namespace
