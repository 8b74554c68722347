// The views of a replicated project VOB: the view entity, the stream and the current
// change-set activity of a view, made live at the original replica and replayed at the second
// (also where the second's view differs), the reads of all associations, the warning about an
// activity that holds checkouts, and the refusals below feature level 7.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "hvtest/messages.h"
#include "pfl/pfl_activity_fixture.h"
#include "tbssvclib/tbs_ids.h"
#include "vobstorlib/map_db.h"
#include "vobstorlib/obj_selector.h"
#include "vobstorlib/vob_pfl_view.h"

namespace {

using namespace pfltest;
using vobtest::error_output;

// Procedure number under DB_PROGRAM whose calls the tests count; each log entry a write produces
// adds one call, so the unset, state change and set of one write count 3.
constexpr u_int kAppend = 230;

// Fixture with one view made at the original replica and, when the VOB is replicated, replayed to
// the second; view_ is its dbid at the original and copy_view_ its dbid at the second, which need
// not be equal.
class PflViews : public PflActivityWrites {
protected:
    // The uuid is generated even without replication, so the level-6 fixture can hand it to writes
    // that must be refused.
    void SetUp() override {
        PflActivityWrites::SetUp();
        tbs_uuid_gen(&view_uuid_);
        // Unreplicated, no view is created, so tests of that fixture run with only the uuid.
        if (!vob_options().replicated) return;
        tbs_boolean_t created = 0;
        // created tells whether the view was made rather than found; a fresh uuid must give 1.
        ASSERT_EQ(pfl_view_create(original_, &view_uuid_, "viewhost", "/views/dev.vws", &event_, nullptr, &view_,
                                  &created),
                  TBS_ST_OK);
        EXPECT_EQ(created, 1);
        // Creating the view must send exactly one entry, and that entry carries no event.
        std::vector<oplogtest::ReceivedEntry> made = sent();
        ASSERT_EQ(made.size(), 1u);
        EXPECT_EQ(made[0].op, VOB_OPLOG_OP_MKVIEW_STREAM_DB);
        EXPECT_FALSE(made[0].has_event);
        // replay_from takes the id of the last entry already seen, so one less than this entry's
        // id makes it the next in sequence: an entry of id 10 needs replay mode after 9.
        replay_from(made[0].oplog_id - 1);
        ASSERT_EQ(replay(made[0]), TBS_ST_OK);
        // The view is looked up at the second replica by uuid, because its dbid there is not known
        // in advance.
        ASSERT_NO_FATAL_FAILURE(in_database(replica(1), [&](db_db_h_t token) {
            ASSERT_EQ(db_view_find(token, &view_uuid_, &copy_view_), DB_OK);
        }));
    }

    // The received entry replayed at the second replica through the replay driver.
    tbs_status_t replay(oplogtest::ReceivedEntry &entry) {
        return vob_oplog_replay_entry(second_, const_cast<vob_oplog_entry_t *>(entry.entry()), nullptr, nullptr);
    }
    // Entries are replayed in the order they were sent, as the second replica's sequence check
    // requires; the first failure ends the test, and SCOPED_TRACE names its op code.
    void replay_all(std::vector<oplogtest::ReceivedEntry> &entries) {
        for (oplogtest::ReceivedEntry &entry : entries) {
            SCOPED_TRACE(entry.op);
            ASSERT_EQ(replay(entry), TBS_ST_OK);
        }
    }
    // Op codes in order, so one comparison checks both which entries were sent and their sequence.
    std::vector<vob_oplog_op_t> ops_of(const std::vector<oplogtest::ReceivedEntry> &entries) {
        std::vector<vob_oplog_op_t> ops;
        for (const oplogtest::ReceivedEntry &entry : entries) ops.push_back(entry.op);
        return ops;
    }
    // The preset 99 shows up as a wrong id if the call does not write its output; 0 means the view
    // has no current activity.
    tbs_dbid_t current(vob_vob_h_t vobh) {
        tbs_dbid_t activity = 99;
        EXPECT_EQ(vob_pfl_view_get_activity(vobh, &view_uuid_, &activity), TBS_ST_OK);
        return activity;
    }
    // The info is fetched into heap storage and freed before returning, so only the state dbid is
    // copied out; tests compare it with the well-known "Active" object of the same handle.
    tbs_dbid_t state(vob_vob_h_t vobh, tbs_dbid_t activity) {
        vob_pfl_activity_info_t info{};
        EXPECT_EQ(pfl_activity_get_info(vobh, activity, STG_AREA_HEAP, &info), TBS_ST_OK);
        const tbs_dbid_t state = info.state;
        EXPECT_EQ(pfl_activity_free_info(vobh, &info), TBS_ST_OK);
        return state;
    }
    // Well-known objects are read per handle because their dbids differ between the two replicas.
    tbs_dbid_t wk(vob_vob_h_t vobh, int index) {
        tbs_dbid_t object = 0;
        EXPECT_EQ(map_get_wk_obj(vobh, index, &object), TBS_ST_OK);
        return object;
    }
    // The selector text is how an activity is named in the event comments the tests compare.
    std::string selector(tbs_dbid_t object) {
        char text[1024] = "";
        EXPECT_EQ(obj_get_selector(original_, object, sizeof text, text), TBS_ST_OK);
        return text;
    }
    // The uuid's text as it appears after "view uuid:" in event comments.
    std::string uuid_text() const {
        char text[TBS_ID_STR_SIZE];
        return tbs_uuid_to_str(&view_uuid_, text);
    }
    // A stream, one object at both replicas: its dbid at each.
    std::vector<tbs_dbid_t> shared_stream() {
        // The same oid at both replicas lets a replayed set-stream entry resolve to streams[1] at
        // the second.
        const tbs_oid_t oid = new_oid();
        std::vector<tbs_dbid_t> streams(2);
        for (size_t i = 0; i < 2; ++i) {
            in_database(replica(i), [&](db_db_h_t token) {
                tbs_oid_t made = oid;
                ASSERT_EQ(db_obj_create(token, &made, VOB_MTYPE_STREAM, "dev", 0, 0, nullptr, &streams[i]), DB_OK);
            });
        }
        return streams;
    }

    tbs_uuid_t view_uuid_{};
    tbs_dbid_t view_ = 0;
    // Found by uuid at the second replica in SetUp; stays 0 when the VOB is not replicated.
    db_dbid_t copy_view_ = 0;
};

// The same VOB at feature level 6, unreplicated.
class PflViewsLevel6 : public PflViews {
protected:
    // Feature level 6 is below 7, so every view write must be refused; being unreplicated, SetUp
    // creates no view.
    vobtest::VobOptions vob_options() const override { return single_vob(2, 6); }
};

// Setting B where A is current unsets A first (its own event and entry), makes B "Active" and
// leaves A's state alone; the second replica replays the whole sequence to the same end.
TEST_F(PflViews, SettingAnActivityUnsetsTheCurrentOne) {
    tbs_dbid_t a = 0;
    tbs_dbid_t b = 0;
    // replicated_activity returns the activity's dbid at the second replica, 0 when that copy was
    // not made.
    const tbs_dbid_t a_copy = replicated_activity(&a);
    const tbs_dbid_t b_copy = replicated_activity(&b, "B");
    ASSERT_NE(a_copy, 0u);
    ASSERT_NE(b_copy, 0u);
    // The "Active" state object at the original, which a set gives the activity being set.
    const tbs_dbid_t active = wk(original_, kWkActive);

    // With nothing current, the first set sends only the state change and the set, no unset.
    ASSERT_EQ(vob_pfl_view_set_activity(original_, &view_uuid_, a, &event_), TBS_ST_OK);
    std::vector<oplogtest::ReceivedEntry> first = sent();
    EXPECT_EQ(ops_of(first), (std::vector<vob_oplog_op_t>{VOB_OPLOG_OP_MODACTIVITY, VOB_OPLOG_OP_SETACTIVITY}));
    // Reset so the append count below covers only the second set.
    control().reset_calls();
    ASSERT_EQ(vob_pfl_view_set_activity(original_, &view_uuid_, b, &event_), TBS_ST_OK);
    std::vector<oplogtest::ReceivedEntry> second = sent();
    // The unset's entry, then the state change of B, then the set.
    ASSERT_EQ(ops_of(second), (std::vector<vob_oplog_op_t>{VOB_OPLOG_OP_UNSET_ACTIVITY, VOB_OPLOG_OP_MODACTIVITY,
                                                           VOB_OPLOG_OP_SETACTIVITY}));
    EXPECT_EQ(control().calls(DB_PROGRAM, kAppend), 3u);
    // The unset has its own event, whose comment names the activity removed and the view's uuid.
    EXPECT_EQ(second[0].event_op, 112);
    EXPECT_EQ(second[0].comment, "PFL Activity \"" + selector(a) + "\" removed from view uuid:" + uuid_text() + ".");
    EXPECT_EQ(second[2].event_op, 95);
    EXPECT_EQ(second[2].comment, "PFL Activity \"" + selector(b) + "\" set in view uuid:" + uuid_text() + ".");
    EXPECT_EQ(current(original_), b);
    EXPECT_EQ(state(original_, b), active);
    EXPECT_EQ(state(original_, a), active) << "the unset leaves the state alone";

    // Setting the current activity again unsets it too.
    ASSERT_EQ(vob_pfl_view_set_activity(original_, &view_uuid_, b, &event_), TBS_ST_OK);
    std::vector<oplogtest::ReceivedEntry> again = sent();
    EXPECT_EQ(ops_of(again), (std::vector<vob_oplog_op_t>{VOB_OPLOG_OP_UNSET_ACTIVITY, VOB_OPLOG_OP_SETACTIVITY}));

    // All three batches are replayed in the order they were sent, and the second replica must end
    // with the same current activity and states.
    ASSERT_NO_FATAL_FAILURE(replay_all(first));
    ASSERT_NO_FATAL_FAILURE(replay_all(second));
    ASSERT_NO_FATAL_FAILURE(replay_all(again));
    EXPECT_EQ(current(second_), b_copy);
    EXPECT_EQ(state(second_, b_copy), wk(second_, kWkActive));
    EXPECT_EQ(state(second_, a_copy), wk(second_, kWkActive));
}

TEST_F(PflViews, UnsettingWhatIsNotSetChangesNothing) {
    tbs_dbid_t activity = 0;
    // The activity exists but was never set in the view, so there is nothing to unset.
    ASSERT_NE(replicated_activity(&activity), 0u);
    control().reset_calls();
    hvtest::Messages messages;
    EXPECT_EQ(vob_pfl_view_unset_activity(original_, &view_uuid_, &event_), TBS_ST_OK);
    // The stream is unset by uuid with view dbid 0, while no stream was ever set.
    EXPECT_EQ(pfl_view_unset_stream(original_, 0, &view_uuid_, "viewhost", "/views/dev.vws", &event_, nullptr, 1),
              TBS_ST_OK);
    // A view dbid without the uuid is refused before anything is written.
    EXPECT_EQ(pfl_view_unset_stream(original_, view_, nullptr, nullptr, nullptr, &event_, nullptr, 0),
              TBS_ST_INVALID_ARG)
        << "the uuid is required";
    // Neither unset appended an entry, sent one or printed a message.
    EXPECT_EQ(control().calls(DB_PROGRAM, kAppend), 0u);
    EXPECT_TRUE(sent().empty());
    EXPECT_EQ(messages.out, "");
    tbs_dbid_t stream = 99;
    // NOT_FOUND, not OK, because no stream was ever set in the view.
    EXPECT_EQ(pfl_view_get_stream(original_, view_, &stream), TBS_ST_NOT_FOUND);
    EXPECT_EQ(current(original_), 0u);
}

// A replayed unset finds nothing set at the second replica: the entry is still recorded, so
// that the origin's next entry passes the sequence test.
TEST_F(PflViews, AReplayedUnsetOfNothingKeepsTheSequence) {
    tbs_dbid_t a = 0;
    const tbs_dbid_t a_copy = replicated_activity(&a);
    const std::vector<tbs_dbid_t> stream = shared_stream();
    ASSERT_EQ(vob_pfl_view_set_activity(original_, &view_uuid_, a, &event_), TBS_ST_OK);
    ASSERT_EQ(pfl_view_set_stream(original_, view_, stream[0], &view_uuid_, "viewhost", "/views/dev.vws", &event_,
                                  nullptr),
              TBS_ST_OK);
    std::vector<oplogtest::ReceivedEntry> set = sent();
    // Two entries come from setting the activity and one from setting the stream.
    ASSERT_EQ(set.size(), 3u);
    // The stream entry's comment names the view as host:path, from the values passed to the set.
    EXPECT_EQ(set[2].comment, "In view \"viewhost:/views/dev.vws\".");
    ASSERT_NO_FATAL_FAILURE(replay_all(set));
    tbs_dbid_t there = 0;
    ASSERT_EQ(pfl_view_get_stream(second_, copy_view_, &there), TBS_ST_OK);
    EXPECT_EQ(there, stream[1]);
    EXPECT_EQ(current(second_), a_copy);

    ASSERT_EQ(vob_pfl_view_unset_activity(original_, &view_uuid_, &event_), TBS_ST_OK);
    ASSERT_EQ(pfl_view_unset_stream(original_, 0, &view_uuid_, nullptr, nullptr, &event_, nullptr, 1), TBS_ST_OK);
    tbs_dbid_t b = make_activity("B");
    ASSERT_EQ(vob_pfl_view_set_activity(original_, &view_uuid_, b, &event_), TBS_ST_OK);
    std::vector<oplogtest::ReceivedEntry> next = sent();
    // Setting B after the unset sends no second unset, because nothing is current any more.
    ASSERT_EQ(ops_of(next), (std::vector<vob_oplog_op_t>{VOB_OPLOG_OP_UNSET_ACTIVITY, VOB_OPLOG_OP_UNSETSTREAM,
                                                         VOB_OPLOG_OP_MKACTIVITY, VOB_OPLOG_OP_MODACTIVITY,
                                                         VOB_OPLOG_OP_SETACTIVITY}));
    // The stream unset is logged without an event.
    EXPECT_FALSE(next[1].has_event);

    // Meanwhile the second replica's view lost both.
    ASSERT_NO_FATAL_FAILURE(in_database(replica(1), [&](db_db_h_t token) {
        ASSERT_EQ(db_pfl_view_remove_activity(token, copy_view_), DB_OK);
        ASSERT_EQ(db_pfl_view_remove_stream(token, copy_view_), DB_OK);
    }));
    // Each unset finds nothing to remove, yet its id must still be recorded; otherwise the
    // origin's next entry would fail the sequence test.
    for (size_t i = 0; i < 2; ++i) {
        ASSERT_EQ(replay(next[i]), TBS_ST_OK);
        EXPECT_EQ(oplogtest::recorded_id(host_, replica(1), local_, origin_), next[i].oplog_id);
    }
    hvtest::Messages messages;
    // messages.err is printed with a failure to show why the replay refused.
    for (size_t i = 2; i < next.size(); ++i) ASSERT_EQ(replay(next[i]), TBS_ST_OK) << messages.err;
    EXPECT_EQ(oplogtest::recorded_id(host_, replica(1), local_, origin_), next.back().oplog_id);
    EXPECT_NE(current(second_), 0u);
}

// A replayed set where the second replica's view has a current activity the origin's had not:
// the unset runs inside it and logs nothing; the received entry stands for the whole.
TEST_F(PflViews, AReplayedSetUnsetsInsideItWithoutAnEntry) {
    tbs_dbid_t a = 0;
    tbs_dbid_t b = 0;
    const tbs_dbid_t a_copy = replicated_activity(&a);
    const tbs_dbid_t b_copy = replicated_activity(&b, "B");
    ASSERT_NO_FATAL_FAILURE(in_database(replica(1), [&](db_db_h_t token) {
        // A is made current only at the second replica, straight in the database, so the origin's
        // set of B sends no unset.
        ASSERT_EQ(db_pfl_view_set_activity(token, copy_view_, a_copy), DB_OK);
    }));
    // A's state before the replay, to show that the unset done inside the replayed set leaves it
    // alone.
    const tbs_dbid_t a_state = state(second_, a_copy);
    ASSERT_EQ(vob_pfl_view_set_activity(original_, &view_uuid_, b, &event_), TBS_ST_OK);
    std::vector<oplogtest::ReceivedEntry> set = sent();
    ASSERT_EQ(ops_of(set), (std::vector<vob_oplog_op_t>{VOB_OPLOG_OP_MODACTIVITY, VOB_OPLOG_OP_SETACTIVITY}));
    control().reset_calls();
    ASSERT_NO_FATAL_FAILURE(replay_all(set));
    // Two appends for two received entries; the unset done inside the replayed set appends
    // nothing.
    EXPECT_EQ(control().calls(DB_PROGRAM, kAppend), 2u) << "only the received entries";
    // The recorded id is the id of the set's entry, as the sequence test of the next entry
    // requires.
    EXPECT_EQ(oplogtest::recorded_id(host_, replica(1), local_, origin_), set[1].oplog_id);
    EXPECT_EQ(current(second_), b_copy);
    EXPECT_EQ(state(second_, a_copy), a_state);
}

TEST_F(PflViews, UnsettingAnActivityWithCheckoutsWarnsAndGoesOn) {
    const tbs_dbid_t activity = make_activity("A");
    // Adds an entry to the activity's change set, so the unset finds checkouts in the activity.
    ASSERT_EQ(add(activity, kAdd, change_link(activity, vob_oid_)[0], 1), TBS_ST_OK);
    ASSERT_EQ(vob_pfl_view_set_activity(original_, &view_uuid_, activity, &event_), TBS_ST_OK);
    // Drains the entries of the set, so the later sent() holds only the unset's entry.
    sent();
    hvtest::Messages messages;
    EXPECT_EQ(vob_pfl_view_unset_activity(original_, &view_uuid_, &event_), TBS_ST_OK);
    // The warning is searched for in both output streams together.
    EXPECT_NE((messages.err + messages.out).find("Activity being unset \"" + selector(activity) + "\" has checkouts."),
              std::string::npos)
        << messages.err << messages.out;
    // Despite the warning the activity is unset and its entry is sent.
    EXPECT_EQ(current(original_), 0u);
    EXPECT_EQ(ops_of(sent()), std::vector<vob_oplog_op_t>{VOB_OPLOG_OP_UNSET_ACTIVITY});
}

TEST_F(PflViews, AllAssociationsInBatches) {
    const tbs_dbid_t a = make_activity("A");
    const tbs_dbid_t b = make_activity("B");
    tbs_uuid_t other_uuid;
    tbs_uuid_gen(&other_uuid);
    tbs_dbid_t other = 0;
    ASSERT_EQ(pfl_view_create(original_, &other_uuid, "viewhost", "/views/other.vws", &event_, nullptr, &other,
                              nullptr),
              TBS_ST_OK);
    // Preset to 1, so a 0 after the call shows it wrote the flag: the view was found, not made.
    tbs_boolean_t created = 1;
    tbs_dbid_t again = 0;
    ASSERT_EQ(pfl_view_create(original_, &other_uuid, "viewhost", "/views/other.vws", &event_, nullptr, &again,
                              &created),
              TBS_ST_OK);
    EXPECT_EQ(again, other);
    EXPECT_EQ(created, 0) << "found, not made";
    ASSERT_EQ(vob_pfl_view_set_activity(original_, &view_uuid_, a, &event_), TBS_ST_OK);
    ASSERT_EQ(vob_pfl_view_set_activity(original_, &other_uuid, b, &event_), TBS_ST_OK);

    std::vector<vob_pfl_view_assoc_t> all;
    ob_cursor_t *cursor = nullptr;
    // One association per batch; at most five calls, so a cursor that never ends cannot loop
    // forever, and a count of 0 ends the reading.
    for (int calls = 0; calls < 5; ++calls) {
        vob_pfl_view_assoc_t batch[1] = {};
        int count = -1;
        ASSERT_EQ(pfl_view_get_all_activity_assocs(original_, &cursor, 1, batch, &count), TBS_ST_OK);
        if (count == 0) break;
        all.insert(all.end(), batch, batch + count);
    }
    // After the last batch the cursor is released and reset to null, and the handle counts no open
    // cursor.
    EXPECT_EQ(cursor, nullptr);
    EXPECT_EQ(original_->open_cursors, 0);
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0].view_entity, view_);
    EXPECT_EQ(all[0].obj, a);
    EXPECT_EQ(all[1].view_entity, other);
    EXPECT_EQ(all[1].obj, b);
    vob_pfl_view_assoc_t none[4] = {};
    int count = -1;
    // No stream was set in either view, so the first batch is already empty.
    ASSERT_EQ(pfl_view_get_all_stream_assocs(original_, &cursor, 4, none, &count), TBS_ST_OK);
    EXPECT_EQ(count, 0);
    // A null cursor pointer is refused with INVALID_ARG.
    EXPECT_EQ(pfl_view_get_all_stream_assocs(original_, nullptr, 4, none, &count), TBS_ST_INVALID_ARG);
}

TEST_F(PflViewsLevel6, EveryWriteNeedsFeatureLevel7) {
    // name labels the trace, write makes the call, and word is the operation named in the refusal;
    // the create and unset-stream calls report "setstream".
    const struct {
        const char *name;
        std::function<tbs_status_t()> write;
        const char *word;
    } cases[] = {
        {"create", [&] { return pfl_view_create(original_, &view_uuid_, "h", "/p", &event_, nullptr, nullptr, nullptr); },
         "setstream"},
        {"set stream", [&] { return pfl_view_set_stream(original_, 0, 5, &view_uuid_, "h", "/p", &event_, nullptr); },
         "setstream"},
        {"unset stream",
         [&] { return pfl_view_unset_stream(original_, 0, &view_uuid_, nullptr, nullptr, &event_, nullptr, 1); },
         "setstream"},
        {"set activity", [&] { return pfl_view_set_activity(original_, &view_uuid_, 5, &event_, nullptr); },
         "setactivity"},
        {"unset activity", [&] { return vob_pfl_view_unset_activity(original_, &view_uuid_, &event_); },
         "unset_activity"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        hvtest::Messages messages;
        // The refusal message is compared in full, and the refused write must leave no transaction
        // open.
        EXPECT_EQ(c.write(), TBS_ST_FEATURE_LEVEL_LOW);
        EXPECT_EQ(messages.err, error_output(std::string("Operation \"") + c.word +
                                             "\" not valid while VOB feature level is less than 7.\n"));
        EXPECT_EQ(map_db_trans_in_progress(original_), 0);
    }
}

}  // namespace
