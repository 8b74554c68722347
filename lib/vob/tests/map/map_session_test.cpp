// The database session: nesting rules, the local read start, reopening after a broken
// connection, the database checks, the status table, idle closes and the end-of-call routine.
#include <gtest/gtest.h>

#include <string>

#include "dbstandin/db_program.h"
#include "dbwirelib/db_object_procs.h"
#include "dbwirelib/db_transaction_procs.h"
#include "dbwirelib/dbrpc.h"
#include "hvtest/messages.h"
#include "kssvclib/clp.h"
#include "kssvclib/rt.h"
#include "map/map_internal.h"
#include "vob_session_fixture.h"
#include "vobstorlib/map_db.h"

namespace {

using standin::Fault;
using vobtest::VobSessionTest;

constexpr u_int kOpen = 337;
constexpr u_int kClose = 4;
constexpr u_int kSetIntent = 5;
constexpr u_int kStartInfo = 322;
constexpr u_int kCommit = 80;
constexpr u_int kAbort = 81;

class Session : public VobSessionTest {};

bool contains(const std::string &text, const std::string &part) { return text.find(part) != std::string::npos; }

// A second start that names another area while a transaction is open fails. It leaves the level
// count at 1 and writes no token. A write start inside an open read transaction is refused as an
// intent change.
TEST_F(Session, NestedStartsKeepAreaAndIntentRules) {
    db_db_h_t outer = nullptr;
    db_db_h_t inner = nullptr;
    ASSERT_EQ(map_db_start_trans(vobh_, DB_AREA_MAIN, DB_INTENT_READ, &outer), TBS_ST_OK);
    {
        hvtest::Messages messages;
        // The message gives both area numbers, and the refused start leaves inner untouched, still
        // null.
        EXPECT_EQ(map_db_start_trans(vobh_, DB_AREA_DO_LINKS, DB_INTENT_READ, &inner), TBS_ST_FAILED);
        EXPECT_TRUE(contains(messages.err, "Attempt to access two database areas simultaneously (1 and 2).")) << messages.err;
        EXPECT_EQ(map_db_trans_in_progress(vobh_), 1);
        EXPECT_EQ(inner, nullptr);
    }
    {
        hvtest::Messages messages;
        EXPECT_EQ(map_db_start_trans(vobh_, DB_AREA_MAIN, DB_INTENT_WRITE, &inner), TBS_ST_FAILED);
        EXPECT_TRUE(contains(messages.err, "Cannot reset intent during transaction.")) << messages.err;
    }
    // Ending the only level sends the token back as null and brings the count to 0.
    ASSERT_EQ(map_db_end_trans(vobh_, &outer), TBS_ST_OK);
    EXPECT_EQ(outer, nullptr);
    EXPECT_EQ(map_db_trans_in_progress(vobh_), 0);

    // Clearing the call counts makes the commit checks below count only this nested
    // write-then-read pair.
    control().reset_calls();
    ASSERT_EQ(map_db_start_trans(vobh_, DB_AREA_MAIN, DB_INTENT_WRITE, &outer), TBS_ST_OK);
    // The reverse order is allowed: a read level nested in a write level runs with the write
    // intent. The info query shows this by reporting write intent at level 2.
    ASSERT_EQ(map_db_start_trans(vobh_, DB_AREA_MAIN, DB_INTENT_READ, &inner), TBS_ST_OK);
    int area = 0, intent = 0, level = 0;
    ASSERT_EQ(map_get_curr_trans_info(vobh_, &area, &intent, &level), TBS_ST_OK);
    EXPECT_EQ(intent, DB_INTENT_WRITE);
    EXPECT_EQ(level, 2);
    EXPECT_EQ(map_db_in_write_trans(vobh_), 1);
    // Ending the inner level only lowers the count. The commit reaches the server once, when the
    // outer level ends.
    EXPECT_EQ(map_db_end_trans(vobh_, &inner), TBS_ST_OK);
    EXPECT_EQ(db_calls(kCommit), 0u) << "only the outermost end commits";
    EXPECT_EQ(map_db_end_trans(vobh_, &outer), TBS_ST_OK);
    EXPECT_EQ(db_calls(kCommit), 1u);

    db_db_h_t none = nullptr;
    EXPECT_EQ(map_db_end_trans(vobh_, &none), TBS_ST_OK) << "a null token does nothing";
}

TEST_F(Session, AnAbortEndsTheServerTransactionAndOuterLevelsCountDown) {
    db_db_h_t outer = nullptr;
    db_db_h_t inner = nullptr;
    ASSERT_EQ(map_db_start_trans(vobh_, DB_AREA_MAIN, DB_INTENT_WRITE, &outer), TBS_ST_OK);
    ASSERT_EQ(map_db_start_trans(vobh_, DB_AREA_MAIN, DB_INTENT_WRITE, &inner), TBS_ST_OK);
    // Aborting the inner level aborts the server transaction at once. In-progress reports 0
    // although the outer level is still counted.
    EXPECT_EQ(map_db_abort_trans(vobh_, &inner), TBS_ST_OK);
    EXPECT_EQ(map_db_trans_in_progress(vobh_), 0);

    // Starting a level while the others unwind is refused, not fatal.
    db_db_h_t again = nullptr;
    {
        // While one level is still counted but no server transaction exists, a new start fails
        // without harm. Its message gives the leftover count.
        hvtest::Messages messages;
        EXPECT_EQ(map_db_start_trans(vobh_, DB_AREA_MAIN, DB_INTENT_WRITE, &again), TBS_ST_FAILED);
        EXPECT_TRUE(contains(messages.err, "No transaction in progress despite nonzero transaction count: 1."))
            << messages.err;
    }
    // Ending the outer level after the abort only counts down. No commit is sent and the abort
    // count stays at one.
    EXPECT_EQ(map_db_end_trans(vobh_, &outer), TBS_ST_OK);
    EXPECT_EQ(db_calls(kAbort), 1u);
    EXPECT_EQ(db_calls(kCommit), 0u);

    int area = 0, intent = 0, level = -1;
    map_get_curr_trans_info(vobh_, &area, &intent, &level);
    EXPECT_EQ(level, 0);
    // Once the count is back to 0 and the info query reports level 0, a fresh write start and end
    // work normally.
    ASSERT_EQ(map_db_start_trans(vobh_, DB_AREA_MAIN, DB_INTENT_WRITE, &again), TBS_ST_OK) << "usable afterwards";
    EXPECT_EQ(map_db_end_trans(vobh_, &again), TBS_ST_OK);
    hvtest::Messages messages;
    // Handing the session handle itself in as a token, with no level open, is rejected as improper
    // nesting.
    EXPECT_EQ(map_db_end_trans(vobh_, &vobh_->db_session), TBS_ST_FAILED);
    EXPECT_TRUE(contains(messages.err, "Improperly nested transactions."));
}

TEST_F(Session, AReadStartOnAFreshSessionCallsNothingUntilANewCommand) {
    ASSERT_NE(vobh_->db_session, nullptr);
    // Three read start/end pairs with no recorded command never call start-info or set-intent, so
    // the read start stays local. Each end still sends a commit, three in all.
    for (int i = 0; i < 3; ++i) {
        db_db_h_t token = nullptr;
        ASSERT_EQ(map_db_start_trans(vobh_, DB_AREA_MAIN, DB_INTENT_READ, &token), TBS_ST_OK);
        ASSERT_EQ(map_db_end_trans(vobh_, &token), TBS_ST_OK);
    }
    EXPECT_EQ(db_calls(kStartInfo), 0u);
    EXPECT_EQ(db_calls(kSetIntent), 0u);
    EXPECT_EQ(db_calls(kCommit), 3u) << "each end still reaches the server";

    // After a command is recorded, the next read start does reach the server. The journal shows
    // the command text was sent as the transaction text.
    ASSERT_EQ(clp_record_command("hvcmd describe /vobs/test/foo.c"), TBS_ST_OK);
    db_db_h_t token = nullptr;
    ASSERT_EQ(map_db_start_trans(vobh_, DB_AREA_MAIN, DB_INTENT_READ, &token), TBS_ST_OK);
    ASSERT_EQ(map_db_end_trans(vobh_, &token), TBS_ST_OK);
    EXPECT_EQ(db_calls(kStartInfo), 1u);
    EXPECT_EQ(dbstandin::journal("trans_text"), "hvcmd describe /vobs/test/foo.c");
}

TEST_F(Session, ABrokenConnectionIsReopenedOncePerStart) {
    db_db_h_t token = nullptr;
    ASSERT_EQ(map_db_start_trans(vobh_, DB_AREA_MAIN, DB_INTENT_WRITE, &token), TBS_ST_OK);
    ASSERT_EQ(map_db_end_trans(vobh_, &token), TBS_ST_OK);
    // With this fault the start still succeeds after reopening the connection once, counted by the
    // open procedure.
    control().inject(Fault::drop(DB_PROGRAM, kStartInfo, 1));
    ASSERT_EQ(map_db_start_trans(vobh_, DB_AREA_MAIN, DB_INTENT_WRITE, &token), TBS_ST_OK);
    ASSERT_EQ(map_db_end_trans(vobh_, &token), TBS_ST_OK);
    EXPECT_EQ(db_calls(kOpen), 1u) << "one reopen";

    // This fault keeps dropping start-info. The start reopens one more time, fails again and gives
    // up, so the open count rises only to 2 and no token is written.
    control().inject(Fault::drop(DB_PROGRAM, kStartInfo));
    hvtest::Messages messages;
    EXPECT_EQ(map_db_start_trans(vobh_, DB_AREA_MAIN, DB_INTENT_WRITE, &token), TBS_ST_FAILED);
    // The failure names the database in the error stream and adds advice naming the VOB host on
    // the output stream.
    EXPECT_TRUE(contains(messages.err, "Trouble communicating with VOB database: \"" + name() + "\".")) << messages.err;
    EXPECT_TRUE(contains(messages.out, "Check database log on VOB host \"hvhost1\".")) << messages.out;
    EXPECT_EQ(db_calls(kOpen), 2u) << "still only one reopen per start";
    EXPECT_EQ(token, nullptr);
}

TEST_F(Session, AChangedGenerationNumberClosesTheSession) {
    // Closing first forces the next start to open a new session, with the generation number
    // already changed to 7. The start fails, the session handle is cleared and no level stays
    // counted.
    ASSERT_EQ(map_db_close(vobh_), TBS_ST_OK);
    control().set_personality("db.gen_num", "7");
    hvtest::Messages messages;
    db_db_h_t token = nullptr;
    EXPECT_EQ(map_db_start_trans(vobh_, DB_AREA_MAIN, DB_INTENT_READ, &token), TBS_ST_FAILED);
    EXPECT_TRUE(contains(messages.err, "VOB generation number has changed -- aborting transaction: \"" + name() + "\"."))
        << messages.err;
    EXPECT_EQ(vobh_->db_session, nullptr);
    EXPECT_EQ(map_db_trans_in_progress(vobh_), 0);
    EXPECT_EQ(token, nullptr);
}

TEST_F(Session, DatabaseStatusesBecomeLibraryStatuses) {
    // Each injected database status is paired with the library status and message it must become.
    // The unrecognised 99 falls back to plain failure with the number quoted.
    const struct {
        int db_status;
        tbs_status_t status;
        const char *text;
    } cases[] = {
        {99, TBS_ST_FAILED, "Unrecognized error from VOB database (99): \"/vobs/test\"."},
        {DB_TIMED_OUT, TBS_ST_DB_TIMEOUT, "Database timed out -- aborting transaction: \"/vobs/test\"."},
        {DB_WRITE_LOCKED, TBS_ST_DB_WRITE_LOCKED, "Lock on VOB database \"/vobs/test\" prevents all write operations."},
        {8, TBS_ST_DBID_NOT_FOUND, "Database identifier (dbid) not found in database: \"/vobs/test\"."},
    };
    for (const auto &c : cases) {
        // Each fault hits one start-info call. After every failed start no transaction level may
        // remain counted.
        control().inject(Fault::status(DB_PROGRAM, kStartInfo, c.db_status, 1));
        hvtest::Messages messages;
        db_db_h_t token = nullptr;
        EXPECT_EQ(map_db_start_trans(vobh_, DB_AREA_MAIN, DB_INTENT_WRITE, &token), c.status) << c.db_status;
        EXPECT_TRUE(contains(messages.err, c.text)) << messages.err;
        EXPECT_EQ(map_db_trans_in_progress(vobh_), 0);
    }
    // Reporting DB_OK yields plain success with nothing to report.
    EXPECT_EQ(map_db_report_error(vobh_, DB_OK), TBS_ST_OK);
}

TEST_F(Session, SessionsCloseSixtySecondsAfterTheLastTransaction) {
    db_db_h_t token = nullptr;
    ASSERT_EQ(map_db_start_trans(vobh_, DB_AREA_MAIN, DB_INTENT_WRITE, &token), TBS_ST_OK);
    // Time passing while a transaction is open never closes the session, even at twice the limit.
    rt_advance(120);
    EXPECT_EQ(db_calls(kClose), 0u) << "not while a transaction is open";
    ASSERT_EQ(map_db_end_trans(vobh_, &token), TBS_ST_OK);
    // Counting starts at the end of the transaction. At 59 idle seconds the session stays open;
    // the 60th second closes it once and clears the handle's session.
    rt_advance(59);
    EXPECT_EQ(db_calls(kClose), 0u);
    rt_advance(1);
    EXPECT_EQ(db_calls(kClose), 1u);
    EXPECT_EQ(vobh_->db_session, nullptr);
}

TEST_F(Session, TheIdleSweepKeepsExactlyThreeHundredSeconds) {
    // With the idle timeout enabled here, a sweep at 300 idle seconds keeps the session, and the
    // sweep at 301 closes it with one close call.
    ASSERT_EQ(map_db_enable_idle_timeout(vobh_, 0), TBS_ST_OK);
    db_db_h_t token = nullptr;
    ASSERT_EQ(map_db_start_trans(vobh_, DB_AREA_MAIN, DB_INTENT_READ, &token), TBS_ST_OK);
    ASSERT_EQ(map_db_end_trans(vobh_, &token), TBS_ST_OK);
    rt_advance(300);
    ASSERT_EQ(map_db_close_idle(), TBS_ST_OK);
    EXPECT_NE(vobh_->db_session, nullptr);
    rt_advance(1);
    ASSERT_EQ(map_db_close_idle(), TBS_ST_OK);
    EXPECT_EQ(vobh_->db_session, nullptr);
    EXPECT_EQ(db_calls(kClose), 1u);
}

TEST_F(Session, OperationGroupsShareOneReadTransactionForFiftyMilliseconds) {
    ASSERT_EQ(map_db_start_op_group(vobh_), TBS_ST_OK);
    db_db_h_t token = nullptr;
    {
        hvtest::Messages messages;
        // While the operation group is open a write start is refused as an intent change, so the
        // group's transaction is a read one.
        EXPECT_EQ(map_db_start_trans(vobh_, DB_AREA_MAIN, DB_INTENT_WRITE, &token), TBS_ST_FAILED);
        EXPECT_TRUE(contains(messages.err, "Cannot reset intent during transaction."));
    }
    ASSERT_EQ(map_db_start_trans(vobh_, DB_AREA_MAIN, DB_INTENT_READ, &token), TBS_ST_OK);
    // Ending a level inside the group leaves the group's transaction running. After waiting 50 ms
    // the group's timer has committed it, once.
    ASSERT_EQ(map_db_end_trans(vobh_, &token), TBS_ST_OK);
    EXPECT_EQ(map_db_trans_in_progress(vobh_), 1);
    ks_clock_wait(0, 50000);
    EXPECT_EQ(map_db_trans_in_progress(vobh_), 0) << "the group's timer ended it";
    EXPECT_EQ(db_calls(kCommit), 1u);
    EXPECT_EQ(map_db_stop_op_group(vobh_), TBS_ST_OK);
}

TEST_F(Session, APublicCallLeavingATransactionOpenIsForcedToAbort) {
    db_db_h_t token = nullptr;
    ASSERT_EQ(map_db_start_trans(vobh_, DB_AREA_MAIN, DB_INTENT_WRITE, &token), TBS_ST_OK);
    hvtest::Messages messages;
    // The end-of-call check finds the write transaction this call left open. It aborts it with one
    // server abort, logs the VOB tag and returns failure.
    EXPECT_EQ(map_db_end_api_call(vobh_), TBS_ST_FAILED);
    EXPECT_TRUE(contains(messages.err, "Transaction in progress -- forcing abort: \"/vobs/test\".")) << messages.err;
    EXPECT_EQ(db_calls(kAbort), 1u);
    EXPECT_EQ(map_db_trans_in_progress(vobh_), 0);

    // A user transaction may stay open across calls.
    ASSERT_EQ(map_db_start_user_trans(vobh_, DB_AREA_MAIN, DB_INTENT_WRITE), TBS_ST_OK);
    // A user transaction passes the same check while open. Its own end later sends the single
    // commit.
    EXPECT_EQ(map_db_end_api_call(vobh_), TBS_ST_OK);
    EXPECT_EQ(map_db_end_user_trans(vobh_), TBS_ST_OK);
    EXPECT_EQ(db_calls(kCommit), 1u);
}

TEST_F(Session, AnAbortedWriteTransactionForgetsWhatItCached) {
    // Enabling all caches makes the enter calls below record entries that the lookups can then
    // find.
    ASSERT_EQ(map_all_cache_action(vobh_, MAP_CACHE_ENABLE, 0), TBS_ST_OK);
    // This dbid is used only for cache entries made in this test, so a hit can only come from
    // those entries.
    const tbs_dbid_t never = 9999;
    const tbs_oid_t oid = vob_oid_;
    db_db_h_t token = nullptr;
    ASSERT_EQ(map_db_start_trans(vobh_, DB_AREA_MAIN, DB_INTENT_WRITE, &token), TBS_ST_OK);
    ASSERT_EQ(map_mtype_cache_enter(vobh_, never, VOB_MTYPE_FILE_ELEM), TBS_ST_OK);
    ASSERT_EQ(map_objflags_cache_enter(vobh_, never, 0x40), TBS_ST_OK);
    // Aborting the write transaction drops the type and flag entries entered during it, so both
    // lookups return 0.
    ASSERT_EQ(map_db_abort_trans(vobh_, &token), TBS_ST_OK);
    vob_mtype_t mtype = 0;
    vob_object_flags_t flags = 0;
    tbs_oid_t held{};
    EXPECT_EQ(map_internal::hash_cache_lookup(vobh_, vobh_->mtype_cache, never, &mtype, sizeof mtype), 0);
    EXPECT_EQ(map_internal::hash_cache_lookup(vobh_, vobh_->objflags_cache, never, &flags, sizeof flags), 0);

    ASSERT_EQ(map_db_start_trans(vobh_, DB_AREA_MAIN, DB_INTENT_WRITE, &token), TBS_ST_OK);
    ASSERT_EQ(map_mtype_cache_enter(vobh_, never, VOB_MTYPE_FILE_ELEM), TBS_ST_OK);
    // The same type entry survives a write transaction that ends normally. The lookup returns 1
    // with the stored type.
    ASSERT_EQ(map_db_end_trans(vobh_, &token), TBS_ST_OK);
    EXPECT_EQ(map_internal::hash_cache_lookup(vobh_, vobh_->mtype_cache, never, &mtype, sizeof mtype), 1);
    EXPECT_EQ(mtype, VOB_MTYPE_FILE_ELEM);

    // An aborted read transaction keeps the caches.
    ASSERT_EQ(map_oid_cache_enter(vobh_, 1, &oid), TBS_ST_OK);
    // The oid entry, made before this read transaction started, is still found after aborting it.
    ASSERT_EQ(map_db_start_trans(vobh_, DB_AREA_MAIN, DB_INTENT_READ, &token), TBS_ST_OK);
    ASSERT_EQ(map_db_abort_trans(vobh_, &token), TBS_ST_OK);
    EXPECT_EQ(map_internal::oid_cache_lookup(vobh_, 1, &held), 1);
}

}  // namespace
