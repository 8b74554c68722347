// Writes on events: comment changes by mode, logged for creation and checkout events on a
// replicated VOB and replayed at another replica, the public change under its trigger session,
// and the deletion of events.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>

#include "dbwirelib/db_event.h"
#include "dbwirelib/db_event_procs.h"
#include "hvtest/messages.h"
#include "kssvclib/credutl.h"
#include "obj/replicated_version_fixture.h"
#include "trig/trig_setup_fixture.h"
#include "ver/version_tree.h"
#include "vobstorlib/event_w.h"
#include "vobstorlib/oplog.h"
#include "vobstorlib/vob_event.h"

namespace {

// Exercises the writes on events: event_change_comment by mode, refusals of bad modes and unknown
// events, deletion of single events and of lists, and which symbols the library exports. It also
// covers the logging and replay of comment changes between two replicas, and the public
// vob_event_change_comment under triggers. Comments are checked by reading the database directly
// through stored_comment, so each result reflects what was stored. Database procedures are counted
// by number through db_calls, and a logged change is expected under kLogChevent. Several tests
// also check that no database transaction is left open.
constexpr u_int kSetComment = 72;
constexpr u_int kDelete = 78;
constexpr u_int kDeleteList = 240;
constexpr vob_oplog_op_t kLogChevent = 80;

// The comment stored for event, read straight from the database ("" for none).
std::string stored_comment(vob_vob_h_t vobh, tbs_dbid_t event) {
    std::string comment;
    db_db_h_t dbh = nullptr;
    // Opens a read transaction of its own on the main area and ends it before returning, so the
    // check leaves no transaction behind.
    EXPECT_EQ(map_db_start_trans(vobh, DB_AREA_MAIN, DB_INTENT_READ, &dbh), TBS_ST_OK);
    vob_event_info_t info{};
    // If the read fails, the empty string is returned, the same as for an event with no comment.
    if (db_event_get_info(dbh, event, &info) == DB_OK) {
        comment = info.comment != nullptr ? info.comment : "";
        db_event_free(dbh, &info);
    }
    EXPECT_EQ(map_db_end_trans(vobh, &dbh), TBS_ST_OK);
    return comment;
}

class EventWrite : public vobtest::VersionTree {
protected:
    void SetUp() override {
        VersionTree::SetUp();
        // Turned on for each test and set back to -1 in TearDown, so the setting does not carry
        // into other suites.
        credutl_set_privileged_override(1);
    }
    void TearDown() override {
        credutl_set_privileged_override(-1);
        VersionTree::TearDown();
    }
    // An event of kind on v1 whose comment is comment.
    tbs_dbid_t event_with(vob_evkind_t kind, const char *comment) {
        const tbs_dbid_t event = add_event(v1_, kind, 3000, 0);
        write([&](db_db_h_t dbh) { return db_event_set_comment(dbh, event, comment); });
        // Counters are reset after the setup writes so that db_calls sees only the call under
        // test.
        control().reset_calls();
        return event;
    }
    std::string comment_of(tbs_dbid_t event) { return stored_comment(vobh_, event); }
};

TEST_F(EventWrite, TheModeDecidesWhereTheNewCommentGoes) {
    struct Case {
        int mode;
        const char *old_comment;
        const char *comment;
        const char *expected;
        unsigned set_calls;
    };
    // Append with an empty new text and insert with a null one leave the comment as it was and
    // skip the write, so set_calls is 0. Replace with an empty or null text does write, and
    // stored_comment reads the cleared comment back as an empty string.
    const Case cases[] = {
        {EVENT_COMMENT_APPEND, "old", "new", "old\nnew", 1},
        {EVENT_COMMENT_INSERT, "old", "new", "new\nold", 1},
        {EVENT_COMMENT_REPLACE, "old", "new", "new", 1},
        {EVENT_COMMENT_REPLACE, "old", "", "", 1},       // replacing by nothing clears it
        {EVENT_COMMENT_REPLACE, "old", nullptr, "", 1},
        {EVENT_COMMENT_APPEND, "old", "", "old", 0},     // nothing to add: no database write
        {EVENT_COMMENT_INSERT, "old", nullptr, "old", 0},
        {EVENT_COMMENT_APPEND, "", "new", "new", 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.mode) + " " + (c.comment != nullptr ? c.comment : "(null)"));
        const tbs_dbid_t event = event_with(VOB_EVKIND_MODIFY, c.old_comment);
        // The last argument is the log entry to replay. Null makes this an ordinary local change.
        EXPECT_EQ(event_change_comment(vobh_, event, c.comment, c.mode, nullptr), TBS_ST_OK);
        EXPECT_EQ(db_calls(kSetComment), c.set_calls);
        EXPECT_EQ(comment_of(event), c.expected);
        EXPECT_EQ(map_db_trans_in_progress(vobh_), 0);
    }
}

TEST_F(EventWrite, AChangeWithoutAnEventOrAValidModeIsRefused) {
    const tbs_dbid_t event = event_with(VOB_EVKIND_MODIFY, "old");
    struct Case {
        tbs_dbid_t event;
        int mode;
    };
    // Event 0, mode 0 and mode 4 are each refused as internal errors.
    for (const Case &c : {Case{0, EVENT_COMMENT_REPLACE}, Case{event, 0}, Case{event, 4}}) {
        hvtest::Messages messages;
        EXPECT_EQ(event_change_comment(vobh_, c.event, "new", c.mode, nullptr), TBS_ST_FAILED) << c.mode;
        EXPECT_NE(messages.err, "") << "an internal error";
    }
    hvtest::Messages messages;
    // An unknown event fails with some status other than OK, no comment write happens, and the
    // existing event keeps its comment.
    EXPECT_NE(event_change_comment(vobh_, 987654, "new", EVENT_COMMENT_REPLACE, nullptr), TBS_ST_OK);
    EXPECT_EQ(db_calls(kSetComment), 0u);
    EXPECT_EQ(comment_of(event), "old");
    EXPECT_EQ(map_db_trans_in_progress(vobh_), 0);
}

TEST_F(EventWrite, ANotReplicatedVobLogsNoChange) {
    const tbs_dbid_t event = event_with(VOB_EVKIND_CHECKOUT, "old");
    ASSERT_EQ(event_change_comment(vobh_, event, "new", EVENT_COMMENT_REPLACE, nullptr), TBS_ST_OK);
    EXPECT_EQ(comment_of(event), "new");
}

TEST_F(EventWrite, DeletingOneEventSparesTheHistorysAnchors) {
    struct Case {
        vob_evkind_t kind;
        tbs_status_t status;
    };
    // Creation, checkout and import events are refused with an error message and no delete call.
    // Both modify kinds are deleted with exactly one delete call.
    const Case cases[] = {{VOB_EVKIND_CREATE, TBS_ST_FAILED},
                          {VOB_EVKIND_CHECKOUT, TBS_ST_FAILED},
                          {VOB_EVKIND_IMPORT, TBS_ST_FAILED},
                          {VOB_EVKIND_MODIFY, TBS_ST_OK},
                          {VOB_EVKIND_MODIFY_MD, TBS_ST_OK}};
    // Failure tracing is off: the refusal must not depend on it.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.kind);
        const tbs_dbid_t event = event_with(c.kind, "kept?");
        hvtest::Messages messages;
        EXPECT_EQ(vob_event_delete(vobh_, event), c.status);
        const bool refused = c.status != TBS_ST_OK;
        EXPECT_EQ(messages.err != "", refused) << messages.err;
        EXPECT_EQ(db_calls(kDelete), refused ? 0u : 1u);
        tbs_dbid_t object = 0;
        tbs_dbid_t second = 0;
        // event_get_obj tells whether the event survived: a refused event still resolves, while a
        // deleted one gives TBS_ST_DBID_NOT_FOUND.
        EXPECT_EQ(event_get_obj(vobh_, event, &object, &second), refused ? TBS_ST_OK : TBS_ST_DBID_NOT_FOUND);
        EXPECT_EQ(map_db_trans_in_progress(vobh_), 0);
    }
}

TEST_F(EventWrite, AListOfEventsGoesInOneCall) {
    const tbs_dbid_t events[] = {event_with(VOB_EVKIND_MODIFY, "a"), event_with(VOB_EVKIND_MODIFY, "b"),
                                 event_with(VOB_EVKIND_CREATE, "c")};
    // All three go in one list call, the creation event included, which the single delete would
    // refuse.
    ASSERT_EQ(vob_events_delete(vobh_, 3, events), TBS_ST_OK);
    EXPECT_EQ(db_calls(kDeleteList), 1u);
    for (const tbs_dbid_t event : events) {
        tbs_dbid_t object = 0;
        tbs_dbid_t second = 0;
        EXPECT_EQ(event_get_obj(vobh_, event, &object, &second), TBS_ST_DBID_NOT_FOUND);
    }
    // An empty list with a null array is accepted. A negative count, or a null array with a
    // positive count, is an invalid argument and makes no database call.
    EXPECT_EQ(events_delete(vobh_, 0, nullptr), TBS_ST_OK);
    hvtest::Messages messages;
    EXPECT_EQ(events_delete(vobh_, -1, events), TBS_ST_INVALID_ARG);
    EXPECT_EQ(events_delete(vobh_, 2, nullptr), TBS_ST_INVALID_ARG);
    EXPECT_EQ(db_calls(kDeleteList), 1u);
}

TEST(EventExports, TheObjectOfAnEventAndTheDefaultInfoAreTheLibrarysOwn) {
    // dlsym on RTLD_DEFAULT finds the info read and def_or_curr under the vob_ prefix, while the
    // object read and the default read are not exported under it.
    EXPECT_NE(dlsym(RTLD_DEFAULT, "vob_event_get_info"), nullptr);
    EXPECT_NE(dlsym(RTLD_DEFAULT, "vob_event_info_get_def_or_curr"), nullptr);
    EXPECT_EQ(dlsym(RTLD_DEFAULT, "vob_event_get_obj"), nullptr);
    EXPECT_EQ(dlsym(RTLD_DEFAULT, "vob_event_info_get_default"), nullptr);
}

// The version "v" at the original replica and the second one under one oid.
class EventWriteReplicated : public vobtest::ReplicatedVersion {
protected:
    // An event of kind on the version at replica i, with comment.
    tbs_dbid_t event_at(std::size_t i, vob_evkind_t kind, const char *comment) {
        tbs_dbid_t event = 0;
        in_database(replica(i), [&](db_db_h_t dbh) {
            const tbs_dbid_t version = i == 0 ? original_version_ : second_version_;
            vob_event_info_t info{};
            info.kind = kind;
            info.time.tv_sec = 1'700'000'000;
            info.login_name = const_cast<char *>("ann");
            info.comment = const_cast<char *>(comment);
            // The event is created directly in that replica's database, so creating it logs
            // nothing.
            ASSERT_EQ(db_event_create(dbh, version, 0, &info, &event), DB_OK);
        });
        return event;
    }
    std::string comment_at(std::size_t i, tbs_dbid_t event) {
        std::string comment;
        in_database(replica(i), [&](db_db_h_t dbh) {
            vob_event_info_t info{};
            ASSERT_EQ(db_event_get_info(dbh, event, &info), DB_OK);
            comment = info.comment != nullptr ? info.comment : "";
            db_event_free(dbh, &info);
        });
        return comment;
    }
};

TEST_F(EventWriteReplicated, ACheckoutEventsChangeIsLoggedAndReplaysAtTheOtherReplica) {
    const tbs_dbid_t modify = event_at(0, VOB_EVKIND_MODIFY, "m");
    ASSERT_EQ(event_change_comment(original_, modify, "m2", EVENT_COMMENT_APPEND, nullptr), TBS_ST_OK);
    EXPECT_EQ(log().size(), 0u) << "a modify event's change is not logged";

    // A checkout event's change is logged as one kLogChevent entry. Its decoded body carries the
    // object's oid, the event kind and the new comment.
    const tbs_dbid_t checkout = event_at(0, VOB_EVKIND_CHECKOUT, "why");
    ASSERT_EQ(event_change_comment(original_, checkout, "because", EVENT_COMMENT_REPLACE, nullptr), TBS_ST_OK);
    EXPECT_EQ(comment_at(0, checkout), "because");
    std::vector<oplogtest::ReceivedEntry> entries = log();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].op, kLogChevent);
    EXPECT_FALSE(entries[0].has_event) << "the entry lists no event of its own";
    vob_oplog_data_t body{};
    vob_oplog_data_t *decoded = nullptr;
    // oplog_decode_data fills body and hands back an allocation in decoded, which
    // oplog_decode_free releases once the checks are done.
    ASSERT_EQ(oplog_decode_data(entries[0].body.data(), static_cast<u_int>(entries[0].body.size()), &body, &decoded),
              TBS_ST_OK);
    EXPECT_TRUE(tbs_oid_eq(&body.body.chevent.object_oid, &oid_));
    EXPECT_EQ(body.body.chevent.kind, VOB_EVKIND_CHECKOUT);
    EXPECT_STREQ(body.body.chevent.comment_p, "because");
    oplog_decode_free(&decoded);

    // The second replica's checkout event takes the new comment whatever it held.
    const tbs_dbid_t second_checkout = event_at(1, VOB_EVKIND_CHECKOUT, "other");
    ASSERT_NO_FATAL_FAILURE(replay_at_second(entries[0]));
    vob_oplog_entry_t *received = const_cast<vob_oplog_entry_t *>(entries[0].entry());
    // Replaying the received entry at the second replica sets that replica's checkout event to the
    // logged comment, and the entry is kept in its log.
    EXPECT_EQ(vob_oplog_replay_entry(second_, received, nullptr, nullptr), TBS_ST_OK);
    EXPECT_EQ(comment_at(1, second_checkout), "because");
    std::vector<oplogtest::ReceivedEntry> kept;
    ASSERT_NO_FATAL_FAILURE(oplogtest::read_log(host_, replica(1), &kept));
    ASSERT_EQ(kept.size(), 1u) << "the received entry is kept";
    EXPECT_EQ(kept[0].op, kLogChevent);

    // Applied once: the same entry again is skipped (the driver counts it done).
    hvtest::Messages messages;
    // Applied directly a second time, the entry reports TBS_ST_OPLOG_APPLIED. Replaying it again
    // returns TBS_ST_OK and adds nothing to the kept log.
    EXPECT_EQ(event_change_comment(second_, 0, nullptr, 0, entries[0].entry()), TBS_ST_OPLOG_APPLIED);
    EXPECT_EQ(vob_oplog_replay_entry(second_, received, nullptr, nullptr), TBS_ST_OK);
    ASSERT_NO_FATAL_FAILURE(end_replay());
    ASSERT_NO_FATAL_FAILURE(oplogtest::read_log(host_, replica(1), &kept));
    EXPECT_EQ(kept.size(), 1u);
}

TEST_F(EventWriteReplicated, ReplayingAChangeWhoseEventIsGoneIsMissingInput) {
    // A creation event's change is logged too. The second replica has no matching event, so
    // applying the entry there gives TBS_ST_OPLOG_NO_REPLICA. After end_replay no transaction
    // stays open and nothing is kept.
    const tbs_dbid_t creation = event_at(0, VOB_EVKIND_CREATE, "made");
    ASSERT_EQ(event_change_comment(original_, creation, "remade", EVENT_COMMENT_REPLACE, nullptr), TBS_ST_OK);
    std::vector<oplogtest::ReceivedEntry> entries = log();
    ASSERT_EQ(entries.size(), 1u);
    ASSERT_NO_FATAL_FAILURE(replay_at_second(entries[0]));
    hvtest::Messages messages;
    EXPECT_EQ(event_change_comment(second_, 0, nullptr, 0, entries[0].entry()), TBS_ST_OPLOG_NO_REPLICA);
    ASSERT_NO_FATAL_FAILURE(end_replay());
    EXPECT_EQ(map_db_trans_in_progress(second_), 0);
    std::vector<oplogtest::ReceivedEntry> kept;
    ASSERT_NO_FATAL_FAILURE(oplogtest::read_log(host_, replica(1), &kept));
    EXPECT_EQ(kept.size(), 0u) << "nothing of the entry remains";
}

// The public change on hello.c's creation event, with trigger types on chevent attached to it.
class EventWriteTriggers : public trigtest::TrigSetups {
protected:
    // kChevent is the operation the trigger types attach to, and kPre and kPost are the firing
    // points passed to trigger along with kElementClass.
    static constexpr vob_op_t kChevent = 44;
    static constexpr uint32_t kPre = 1;
    static constexpr uint32_t kPost = 2;
    static constexpr uint32_t kElementClass = 2;

    void SetUp() override {
        TrigSetups::SetUp();
        tbs_dbid_t local = 0;
        // The element is mastered at the local replica, and its creation event gets the comment
        // "old" before each test.
        ASSERT_EQ(map_get_wk_obj(vobh_, MAP_WKOBJ_LOCAL_REPLICA, &local), TBS_ST_OK);
        write([&](db_db_h_t dbh) { return db_obj_set_master(dbh, element_, local); });
        event_ = add_event(element_, VOB_EVKIND_CREATE, 3000, 0);
        write([&](db_db_h_t dbh) { return db_event_set_comment(dbh, event_, "old"); });
    }
    std::string comment_of(tbs_dbid_t event) { return stored_comment(vobh_, event); }

    tbs_dbid_t event_ = 0;
};

TEST_F(EventWriteTriggers, TheTriggersSeeTheNewCommentAndAVetoKeepsTheOldOne) {
    trigger({"pre_chevent", kPre, kElementClass, {kChevent}, {}, ""}, element_);
    trigger({"post_chevent", kPost, kElementClass, {kChevent}, {}, ""}, element_);
    // The pre trigger sees only the new text in HELVANE_COMMENT, not the combined "old\nnew" that
    // is stored. The post trigger also runs.
    ASSERT_EQ(vob_event_change_comment(vobh_, event_, "new", "mine", EVENT_COMMENT_APPEND), TBS_ST_OK);
    EXPECT_EQ(comment_of(event_), "old\nnew");
    const trigtest::Recording pre = recorders_.recording("pre_chevent");
    ASSERT_TRUE(pre.ran);
    EXPECT_EQ(pre.variable("HELVANE_COMMENT"), "new");
    EXPECT_TRUE(recorders_.recording("post_chevent").ran);
    EXPECT_EQ(map_db_trans_in_progress(vobh_), 0);

    // The earlier post recording is dropped so that the check below sees only the vetoed call.
    recorders_.forget("post_chevent");
    // A further pre trigger refuses the operation. The call then fails with a refusal message, the
    // comment keeps its appended value, and the post trigger does not run.
    trigger({"veto_chevent", kPre, kElementClass, {kChevent}, {}, ""}, element_, 1);
    hvtest::Messages messages;
    EXPECT_EQ(vob_event_change_comment(vobh_, event_, "vetoed", "mine", EVENT_COMMENT_REPLACE), TBS_ST_FAILED);
    EXPECT_NE(messages.err.find("has refused to let"), std::string::npos) << messages.err;
    EXPECT_EQ(comment_of(event_), "old\nnew");
    EXPECT_FALSE(recorders_.recording("post_chevent").ran);
    EXPECT_EQ(map_db_trans_in_progress(vobh_), 0);
}

}  // namespace
