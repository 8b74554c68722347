/*
 * Tests raising and catching statuses and the cleanup-frame depth. pfm_raise throws a status,
 * which pfm::barrier catches and returns, while barrier_rethrow reports it and raises it on.
 * Frames opened with pfm_cleanup_start, and those opened by barriers, add to a depth that must be
 * back at 0 when each test ends. ErrorCapture routes printed error lines into a vector for the
 * life of a test, so errors from bad releases can be counted. Other cases check that inhibit and
 * suspend counts nest and stop at zero, that the poll and select wrappers leave no inhibit level
 * behind, and that assert, panic and exit end the process.
 */
#include "kssvclib/pfm.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/select.h>

#include <algorithm>
#include <string>
#include <vector>

#include "kssvclib/imsg.h"

namespace {

// Collects the error lines printed while it lives.
class ErrorCapture {
public:
    // Saves every output procedure and its context first, so the destructor can put back exactly
    // what was in effect.
    ErrorCapture() {
        imsg_get_redirect_procs(IMSG_KIND_COUNT, saved_, &saved_ctx_);
        // The callback gets &lines as its context and appends each printed text to it.
        imsg_redirect_output(nullptr, nullptr, [](void *ctx, const char *text) {
            static_cast<std::vector<std::string> *>(ctx)->push_back(text);
        }, &lines);
    }
    ~ErrorCapture() { imsg_set_redirect_procs(IMSG_KIND_COUNT, saved_, saved_ctx_); }
    std::vector<std::string> lines;

private:
    // Procedures and context that were in effect before the capture; the destructor restores them.
    imsg_out_proc_t saved_[IMSG_KIND_COUNT]{};
    void *saved_ctx_ = nullptr;
};

// Tallies filled by descend: destructor runs, statuses seen by rethrowing barriers, and the frame
// depth at the raise (-1 until a raise happens).
struct Counters {
    int destroyed = 0;
    std::vector<tbs_status_t> seen_by_rethrowers;
    int depth_at_raise = -1;
};

// Counts its own destruction, so a test can see that unwinding from a raise ran the destructor of
// every level it skipped.
struct Guard {
    explicit Guard(Counters &c) : counters(c) {}
    ~Guard() { ++counters.destroyed; }
    Counters &counters;
};

// One call level per step down to depth, where it raises. Levels below rethrowers sit in a
// barrier that reports the status and raises it on.
int descend(int level, int depth, int rethrowers, Counters &counters) {
    Guard guard(counters);
    // The raise comes before any further call, so level depth is the deepest level; with depth 0
    // the first level raises.
    if (level == depth) {
        counters.depth_at_raise = pfm_frame_depth();
        pfm_raise(TBS_ST_COMM_FAILURE);
    }
    // Only levels 0..rethrowers-1 wrap their callee, and levels at or past depth have already
    // raised by this point.
    if (level < rethrowers) {
        return pfm::barrier_rethrow([&] { return descend(level + 1, depth, rethrowers, counters); },
                                    [&](tbs_status_t status) { counters.seen_by_rethrowers.push_back(status); });
    }
    return descend(level + 1, depth, rethrowers, counters);
}

struct NestCase {
    int depth;       // call levels between the outer barrier and the raise
    int rethrowers;  // barriers on the way that raise on
};

class PfmNesting : public ::testing::TestWithParam<NestCase> {};

TEST_P(PfmNesting, RaiseUnwindsToTheOuterBarrier) {
    const NestCase nest = GetParam();
    Counters counters;
    ASSERT_EQ(pfm_frame_depth(), 0);
    const tbs_status_t status = pfm::barrier([&] { return descend(0, nest.depth, nest.rethrowers, counters); });
    EXPECT_EQ(status, TBS_ST_COMM_FAILURE);
    // Levels 0..depth each hold one Guard, which gives depth+1 destructions; for {3,2} that is 4.
    EXPECT_EQ(counters.destroyed, nest.depth + 1) << "every level's destructor ran";
    // Rethrowers at or past depth raise before they wrap anything, so only min(rethrowers, depth)
    // barriers lie on the path.
    const int rethrowers_on_path = std::min(nest.rethrowers, nest.depth);
    // The outer barrier adds 1 and each rethrower on the path adds 1: {3,2} raises at depth 3,
    // {1,1} at 2 and {0,0} at 1.
    EXPECT_EQ(counters.depth_at_raise, 1 + rethrowers_on_path);
    // Each rethrower on the path reports the same status once before raising it on.
    EXPECT_EQ(counters.seen_by_rethrowers, std::vector<tbs_status_t>(static_cast<size_t>(rethrowers_on_path),
                                                                     TBS_ST_COMM_FAILURE));
    EXPECT_EQ(pfm_frame_depth(), 0) << "every frame released";
}

INSTANTIATE_TEST_SUITE_P(Depths, PfmNesting,
                         ::testing::Values(NestCase{0, 0}, NestCase{1, 0}, NestCase{1, 1}, NestCase{2, 1},
                                           NestCase{2, 2}, NestCase{3, 0}, NestCase{3, 2}, NestCase{3, 3}),
                         [](const ::testing::TestParamInfo<NestCase> &info) {
                             // Builds names such as Depth3Rethrow2 from the parameters.
                             return "Depth" + std::to_string(info.param.depth) + "Rethrow" +
                                    std::to_string(info.param.rethrowers);
                         });

TEST(PfmBarrier, InnerBarrierCatchesAndTheCallerGoesOn) {
    int after = 0;
    const tbs_status_t outer = pfm::barrier([&] {
        // The inner barrier stops the raise, so the outer lambda goes on and its own return
        // decides the outer status.
        const tbs_status_t inner = pfm::barrier([] { pfm_raise(TBS_ST_NOT_FOUND); });
        EXPECT_EQ(inner, TBS_ST_NOT_FOUND);
        // Once back outside the inner barrier, only the outer barrier's frame is open.
        EXPECT_EQ(pfm_frame_depth(), 1);
        ++after;
        return TBS_ST_OK;
    });
    EXPECT_EQ(outer, TBS_ST_OK);
    EXPECT_EQ(after, 1);
    EXPECT_EQ(pfm::barrier([] { return TBS_ST_EXISTS; }), TBS_ST_EXISTS) << "a returned status passes through";
}

TEST(PfmFrames, ReleaseOutOfOrderIsAnInternalError) {
    ErrorCapture errors;
    pfm_cleanup_frame_t outer{};
    pfm_cleanup_frame_t inner{};
    ASSERT_EQ(pfm_cleanup_start(&outer), TBS_ST_OK);
    ASSERT_EQ(pfm_cleanup_start(&inner), TBS_ST_OK);
    EXPECT_EQ(pfm_frame_depth(), 2);

    // Releasing outer while inner is still open fails, prints one internal error and closes both
    // frames.
    EXPECT_EQ(pfm_cleanup_rls(&outer), TBS_ST_FAILED);
    ASSERT_EQ(errors.lines.size(), 1u);
    EXPECT_NE(errors.lines[0].find("Error: Internal error: cleanup frame of depth 1 released while the innermost "
                                   "open frame has depth 2."),
              std::string::npos)
        << errors.lines[0];
    EXPECT_EQ(pfm_frame_depth(), 0) << "the frames inside went with it";

    // Each further release of a frame that is already closed also fails and prints one more error,
    // 3 in all.
    EXPECT_EQ(pfm_cleanup_rls(&inner), TBS_ST_FAILED) << "already gone";
    EXPECT_EQ(pfm_cleanup_rls(&outer), TBS_ST_FAILED) << "released twice";
    EXPECT_EQ(pfm_frame_depth(), 0);
    EXPECT_EQ(errors.lines.size(), 3u);
}

TEST(PfmFrames, FramesSkippedByARaiseAreDroppedWithoutComplaint) {
    ErrorCapture errors;
    // Opens a frame and raises before releasing it, so the frame is never closed by its own code.
    auto leave_c_frame_open_and_raise = [] {
        pfm_cleanup_frame_t skipped{};
        pfm_cleanup_start(&skipped);
        pfm_raise(TBS_ST_FAILED);
    };
    EXPECT_EQ(pfm::barrier(leave_c_frame_open_and_raise), TBS_ST_FAILED);
    EXPECT_EQ(pfm_frame_depth(), 0) << "the catching barrier drops it";

    EXPECT_EQ(pfm::barrier([&] {
                  pfm::barrier_rethrow(leave_c_frame_open_and_raise, [](tbs_status_t) {
                      // Depth 2 counts the outer and the rethrowing barrier; the skipped frame has
                      // already been dropped.
                      EXPECT_EQ(pfm_frame_depth(), 2) << "the rethrowing barrier sees only itself inside";
                  });
              }),
              TBS_ST_FAILED);
    EXPECT_EQ(pfm_frame_depth(), 0);
    // Dropping frames that a raise skipped prints nothing, unlike a release out of order.
    EXPECT_TRUE(errors.lines.empty()) << errors.lines[0];
}

TEST(PfmFrames, ResetReArmsAFrameThatARaiseLeftOpen) {
    pfm_cleanup_frame_t loop_frame{};
    ASSERT_EQ(pfm_cleanup_start(&loop_frame), TBS_ST_OK);
    for (int round = 0; round < 2; ++round) {
        // Caught without a barrier: the C frame the raise skipped stays counted until the reset.
        try {
            pfm_cleanup_frame_t skipped{};
            pfm_cleanup_start(&skipped);
            pfm_raise(TBS_ST_FAILED);
        } catch (const pfm::Raised &raised) {
            EXPECT_EQ(raised.status, TBS_ST_FAILED);
        }
        // Depth 2 is loop_frame plus the skipped frame, which the plain catch does not drop.
        EXPECT_EQ(pfm_frame_depth(), 2);
        // Resetting drops the frames opened inside loop_frame and keeps loop_frame open at depth
        // 1, so the next round starts from the same state.
        pfm_cleanup_reset(&loop_frame);
        EXPECT_EQ(pfm_frame_depth(), 1);
    }
    EXPECT_EQ(pfm_cleanup_rls(&loop_frame), TBS_ST_OK);
    EXPECT_EQ(pfm_frame_depth(), 0);
}

TEST(PfmInhibit, CountsNestAndNeverGoBelowZero) {
    ErrorCapture errors;
    ASSERT_EQ(pfm_inhibit_level(), 0);
    pfm_inhibit();
    pfm_inhibit();
    // Suspension has its own count, apart from the inhibit level.
    pfm_inhibit_suspend();
    EXPECT_EQ(pfm_inhibit_level(), 2);
    EXPECT_EQ(pfm_inhibit_suspend_count(), 1);
    pfm_enable();
    pfm_enable();
    pfm_enable_suspend();
    EXPECT_EQ(pfm_inhibit_level(), 0);
    EXPECT_EQ(pfm_inhibit_suspend_count(), 0);
    EXPECT_TRUE(errors.lines.empty());

    // Ending when both counts are already 0 leaves them at 0 and prints one error per call, 2 in
    // all.
    pfm_enable();
    pfm_enable_suspend();
    EXPECT_EQ(pfm_inhibit_level(), 0);
    EXPECT_EQ(pfm_inhibit_suspend_count(), 0);
    EXPECT_EQ(errors.lines.size(), 2u);
}

TEST(PfmInhibit, PollWaitsOnAnyDescriptorAndHoldsNoLevelAfterward) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    // A descriptor number beyond what a select set holds.
    const int high = fcntl(fds[0], F_DUPFD_CLOEXEC, 1500);
    if (high < 0) GTEST_SKIP() << "descriptor limit below 1500";
    struct pollfd wait {high, POLLIN, 0};
    // No data yet and a zero timeout, so it returns 0 at once.
    EXPECT_EQ(pfm_poll_inhibited(&wait, 1, 0), 0);
    ASSERT_EQ(write(fds[1], "x", 1), 1);
    // After the write, the one descriptor is ready within the timeout.
    EXPECT_EQ(pfm_poll_inhibited(&wait, 1, 1000), 1);
    EXPECT_NE(wait.revents & POLLIN, 0);
    // Any inhibit level taken around the wait is given back before the wrapper returns.
    EXPECT_EQ(pfm_inhibit_level(), 0);
    close(high);
    close(fds[0]);
    close(fds[1]);
}

TEST(PfmInhibit, SelectHoldsNoLevelAfterward) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    ASSERT_EQ(write(fds[1], "x", 1), 1);
    fd_set read_fds;
    FD_ZERO(&read_fds);
    FD_SET(fds[0], &read_fds);
    struct timeval no_wait {};
    // The pipe already holds a byte, so a zero timeval returns at once with 1 ready descriptor.
    EXPECT_EQ(pfm_select_inhibited(fds[0] + 1, &read_fds, nullptr, nullptr, &no_wait), 1);
    EXPECT_TRUE(FD_ISSET(fds[0], &read_fds));
    EXPECT_EQ(pfm_inhibit_level(), 0);
    close(fds[0]);
    close(fds[1]);
}

TEST(PfmDeathTest, AssertPanicAndExitEndTheProcess) {
    // The expression, file and line passed in appear unchanged in the message that is matched in
    // the dying process's output.
    EXPECT_DEATH(pfm_assert_fail("count > 0", "vob/acc.cpp", 12), "Assertion failed: count > 0, file vob/acc.cpp, line 12");
    EXPECT_DEATH(pfm_panic("cm/cfs.cpp", 7), "panic at cm/cfs.cpp, line 7");
    // The printed line must reach the output before exit code 3 ends the child.
    EXPECT_EXIT(
        {
            imsg_print(IMSG_ERROR, nullptr, IMSG_LITERAL, "last words\n");
            pfm_exit(3);
        },
        ::testing::ExitedWithCode(3), "last words");
}

}  // namespace
