/*
 * Tests the timer scheduler against a fake clock that starts at kStart. Timers are set by delay or
 * by absolute time; rt_advance moves the clock and runs what falls due, while rt_run_due runs what
 * is due without moving the clock. RtTest gives each timer a Timer record, whose fire callback
 * logs its name and the clock reading into fired_. On teardown it unschedules every handle before
 * going back to the real clock. Other cases check deferral while inhibited or suspended, or while
 * another thread is inside a library call or critical section, and, with the real clock, that
 * cancelling and new library calls wait for a running callback.
 */
#include "kssvclib/rt.h"

#include <gtest/gtest.h>
#include <sys/time.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "kssvclib/clock.h"
#include "kssvclib/date.h"
#include "kssvclib/hvthread.h"
#include "kssvclib/imsg.h"
#include "kssvclib/pfm.h"

namespace {

// Fake clock start in seconds; at() gives times as offsets from it.
constexpr time_t kStart = 1700000000;

struct Fired {
    std::string name;
    long long at_micros;  // the clock when the callback ran
    bool operator==(const Fired &) const = default;
};
std::ostream &operator<<(std::ostream &out, const Fired &fired) { return out << fired.name << "@" << fired.at_micros; }

// Reads the library's date source, so under the fake clock it gives the faked time in
// microseconds.
long long now_micros() {
    struct timeval now {};
    date_get_timeval(&now);
    return static_cast<long long>(now.tv_sec) * 1000000 + now.tv_usec;
}

// Absolute microseconds at an offset from kStart: at(10, 5) is (kStart + 10) * 1000000 + 5.
long long at(long long seconds, long long micros = 0) { return (kStart + seconds) * 1000000 + micros; }

// Timers of a test: each records its name and the clock reading into the fixture's list.
class RtTest : public ::testing::Test {
protected:
    // Held by timers_ through unique_ptr, so the address given to the scheduler stays fixed as the
    // vector grows.
    struct Timer {
        RtTest *test;
        std::string name;
        // Optional action run after logging; tests use it to cancel or schedule from inside a
        // callback.
        std::function<void()> also;
    };

    void SetUp() override { ks_clock_use_fake(kStart); }
    void TearDown() override {
        // Cancels every handle, fired ones included, so no timer is left pointing into Timer
        // records that end with the fixture.
        for (const rt_handle_t handle : handles_) {
            rt_unsched(handle);
        }
        ks_clock_use_real();
    }

    static void fire(void *argument) {
        auto *timer = static_cast<Timer *>(argument);
        // The reading taken here shows when the timer ran, not when it was scheduled.
        timer->test->fired_.push_back({timer->name, now_micros()});
        if (timer->also) {
            timer->also();
        }
    }

    rt_handle_t in(long long seconds, long long micros, const std::string &name, std::function<void()> also = {}) {
        timers_.push_back(std::make_unique<Timer>(Timer{this, name, std::move(also)}));
        const struct timeval delay = {static_cast<time_t>(seconds), static_cast<suseconds_t>(micros)};
        const rt_handle_t handle = rt_sched_rel(&delay, fire, timers_.back().get());
        // A zero handle means scheduling failed; it is still stored and later passed to
        // rt_unsched, which ignores 0 as shown below.
        EXPECT_NE(handle, 0u) << name;
        handles_.push_back(handle);
        return handle;
    }
    rt_handle_t in(long long seconds, const std::string &name, std::function<void()> also = {}) {
        return in(seconds, 0, name, std::move(also));
    }

    std::vector<Fired> fired_;

private:
    std::vector<std::unique_ptr<Timer>> timers_;
    std::vector<rt_handle_t> handles_;
};

TEST_F(RtTest, DueTimersRunInTimeOrderWithTiesInSchedulingOrder) {
    // a1 and a2 share the 10-second due time, so their scheduling order decides which runs first.
    in(30, "c");
    in(10, "a1");
    in(20, "b");
    in(10, "a2");
    in(40, "d");
    // Advancing 35 seconds runs the four timers due by then, and each sees the clock at its own
    // due time, not at the end of the advance.
    EXPECT_EQ(rt_advance(35), 4);
    EXPECT_EQ(fired_, (std::vector<Fired>{{"a1", at(10)}, {"a2", at(10)}, {"b", at(20)}, {"c", at(30)}}));
    EXPECT_EQ(now_micros(), at(35));
    // d is due at 40, so stopping at 39 runs nothing and one more second runs it.
    EXPECT_EQ(rt_advance(4), 0);
    EXPECT_EQ(rt_advance(1), 1);
    EXPECT_EQ(fired_.back(), (Fired{"d", at(40)}));
}

TEST_F(RtTest, UnscheduledTimersNeverRun) {
    const rt_handle_t cancelled = in(5, "cancelled");
    rt_handle_t cancelled_by_callback = 0;
    // The callback reads cancelled_by_callback by reference, so it sees the handle assigned on the
    // next line.
    in(10, "canceller", [&] { rt_unsched(cancelled_by_callback); });
    cancelled_by_callback = in(20, "cancelled by an earlier callback");
    const rt_handle_t fired_already = in(1, "first");
    in(30, "last");
    rt_unsched(cancelled);

    // Of five timers, two never run: one cancelled before the advance, one cancelled by canceller
    // at 10 before its due time of 20.
    EXPECT_EQ(rt_advance(60), 3);
    EXPECT_EQ(fired_, (std::vector<Fired>{{"first", at(1)}, {"canceller", at(10)}, {"last", at(30)}}));

    // Fired, cancelled twice, unknown and none: nothing happens.
    rt_unsched(fired_already);
    rt_unsched(cancelled);
    rt_unsched(987654321);
    rt_unsched(0);
    EXPECT_EQ(rt_advance(60), 0);
}

TEST_F(RtTest, CallbacksScheduleTimersThatRunInTheSameAdvanceWhenDue) {
    in(10, "first", [&] {
        // Delays count from the clock at 10: the first is due at 15, inside the advance to 20, and
        // the second at 110.
        in(5, "inside window");
        in(100, "outside window");
    });
    EXPECT_EQ(rt_advance(20), 2);
    EXPECT_EQ(fired_, (std::vector<Fired>{{"first", at(10)}, {"inside window", at(15)}}));
    // From 20, advancing 90 reaches 110 exactly, which is enough to run it.
    EXPECT_EQ(rt_advance(90), 1);
    EXPECT_EQ(fired_.back(), (Fired{"outside window", at(110)}));
}

TEST_F(RtTest, SubSecondTimersRunAfterTheClockIsAdvanced) {
    in(0, 50000, "operation group");
    EXPECT_EQ(rt_run_due(), 0);
    // 49999 microseconds is one short of the 50000 delay, so nothing is due until the next single
    // microsecond.
    ASSERT_EQ(ks_clock_advance(0, 49999), 0);
    EXPECT_EQ(rt_run_due(), 0);
    ASSERT_EQ(ks_clock_advance(0, 1), 0);
    EXPECT_EQ(rt_run_due(), 1);
    EXPECT_EQ(fired_, (std::vector<Fired>{{"operation group", at(0, 50000)}}));

    const struct timeval past = {kStart - 5, 0};
    // Static so that the lambda, which captures nothing and is passed as a plain function pointer,
    // can reach it.
    static int ran = 0;
    ASSERT_NE(rt_sched(&past, [](void *) { ++ran; }, nullptr), 0u);
    EXPECT_EQ(rt_run_due(), 1) << "a time already past is due at once";
    EXPECT_EQ(ran, 1);
}

TEST_F(RtTest, TimerDueWhileInhibitedRunsAtTheOutermostEnable) {
    in(60, "idle close");
    // Two inhibit levels: the timer falls due during the advance but must wait.
    pfm_inhibit();
    pfm_inhibit();
    EXPECT_EQ(rt_advance(61), 0);
    EXPECT_EQ(rt_run_due(), 0);
    // Only the enable that brings the level back to 0 runs the waiting timer, which logs the clock
    // at that point, 61.
    pfm_enable();
    EXPECT_TRUE(fired_.empty());
    pfm_enable();
    EXPECT_EQ(fired_, (std::vector<Fired>{{"idle close", at(61)}}));
}

struct CountsCase {
    const char *name;
    bool suspend_last;  // the suspension ends after the inhibition
};

// Joins the fixture with a parameter, so each case gets the fake clock and the teardown.
class RtCounts : public RtTest, public ::testing::WithParamInterface<CountsCase> {};

TEST_P(RtCounts, SuspendAndInhibitBothDefer) {
    in(1, "due");
    pfm_inhibit();
    pfm_inhibit_suspend();
    rt_advance(5);
    // In either order the timer runs only when the last of inhibit and suspend has ended.
    if (GetParam().suspend_last) {
        pfm_enable();
        EXPECT_TRUE(fired_.empty()) << "still suspended";
        pfm_enable_suspend();
    } else {
        pfm_enable_suspend();
        EXPECT_TRUE(fired_.empty()) << "still inhibited";
        pfm_enable();
    }
    EXPECT_EQ(fired_.size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Orders, RtCounts,
                         ::testing::Values(CountsCase{"SuspendEndsLast", true}, CountsCase{"InhibitEndsLast", false}),
                         [](const ::testing::TestParamInfo<CountsCase> &info) { return std::string(info.param.name); });

// Another thread holds something that excludes timers until the test lets it go.
struct BlockerCase {
    const char *name;
    // Runs on the other thread: sets holding once it holds the exclusion, then waits for release
    // before letting go.
    void (*hold)(std::promise<void> *holding, std::shared_future<void> release);
};

class RtBlockers : public RtTest, public ::testing::WithParamInterface<BlockerCase> {};

TEST_P(RtBlockers, NoCallbackRunsWhileAnotherThreadIsInside) {
    in(1, "due");
    std::promise<void> holding;
    std::promise<void> release;
    std::thread other(GetParam().hold, &holding, release.get_future().share());
    // Waiting here makes sure the other thread holds its exclusion before any timer falls due.
    holding.get_future().wait();

    // Due but held back: neither the advance nor this thread's own outermost enable runs it.
    EXPECT_EQ(rt_advance(2), 0);
    pfm_inhibit();
    pfm_enable();
    EXPECT_TRUE(fired_.empty());

    release.set_value();
    other.join();
    // Once the other thread lets go, the waiting timer runs; it logs 2 because the clock has not
    // moved since.
    EXPECT_EQ(rt_run_due(), 1);
    EXPECT_EQ(fired_, (std::vector<Fired>{{"due", at(2)}}));
}

INSTANTIATE_TEST_SUITE_P(
    Holders, RtBlockers,
    ::testing::Values(BlockerCase{"LibraryCall",
                                  [](std::promise<void> *holding, std::shared_future<void> release) {
                                      // A frame kept alive to the end of the lambda marks the
                                      // thread as inside a library call.
                                      pfm::Frame frame;
                                      holding->set_value();
                                      release.wait();
                                  }},
                      BlockerCase{"CriticalSection",
                                  [](std::promise<void> *holding, std::shared_future<void> release) {
                                      hvthread_enter_critical_section();
                                      holding->set_value();
                                      release.wait();
                                      hvthread_leave_critical_section();
                                  }}),
    [](const ::testing::TestParamInfo<BlockerCase> &info) { return std::string(info.param.name); });

TEST_F(RtTest, CallbackInsideTheCallersOwnLibraryCallRuns) {
    in(1, "due");
    // The barrier opens a frame for this thread, and a frame of the calling thread does not hold
    // back that thread's own timers.
    pfm::barrier([&] {
        pfm_inhibit();
        rt_advance(1);
        EXPECT_TRUE(fired_.empty());
        pfm_enable();
        EXPECT_EQ(fired_.size(), 1u) << "the caller's own open frame does not defer";
    });
}

TEST_F(RtTest, StatusRaisedInACallbackIsReportedAndGoesNoFurther) {
    imsg_out_proc_t saved[IMSG_KIND_COUNT];
    void *saved_ctx = nullptr;
    // Saves the output procedures so they can be restored right after the advance, before the
    // checks.
    imsg_get_redirect_procs(IMSG_KIND_COUNT, saved, &saved_ctx);
    std::vector<std::string> errors;
    imsg_redirect_output(nullptr, nullptr, [](void *ctx, const char *text) {
        static_cast<std::vector<std::string> *>(ctx)->push_back(text);
    }, &errors);

    in(1, "raises", [] { pfm_raise(TBS_ST_COMM_FAILURE); });
    in(2, "throws", [] { throw std::runtime_error("broken"); });
    in(3, "after");
    // All three count as run: a raised status or a thrown exception ends only its own callback.
    EXPECT_EQ(rt_advance(3), 3);
    imsg_set_redirect_procs(IMSG_KIND_COUNT, saved, saved_ctx);

    EXPECT_EQ(fired_.back().name, "after");
    EXPECT_EQ(pfm_frame_depth(), 0);
    ASSERT_EQ(errors.size(), 2u);
    // The first line carries the raised status as a number; the second carries the exception's
    // message text.
    EXPECT_NE(errors[0].find("Timer callback ended by status 1004"), std::string::npos) << errors[0];
    EXPECT_NE(errors[1].find("broken"), std::string::npos) << errors[1];
}

struct BadTimeCase {
    const char *name;
    struct timeval time;
    bool relative;
    bool null_callback;
};

TEST_F(RtTest, BadArgumentsGiveNoHandle) {
    // Each case is wrong in one thing only: a null callback, tv_usec of 1000000 or -1, or a
    // negative seconds delay.
    const BadTimeCase cases[] = {
        {"null callback", {1, 0}, true, true},
        {"microseconds too large", {1, 1000000}, true, false},
        {"negative microseconds", {1, -1}, false, false},
        {"negative delay", {-1, 0}, true, false},
    };
    for (const BadTimeCase &bad : cases) {
        const rt_callback_t callback = bad.null_callback ? nullptr : fire;
        const rt_handle_t handle = bad.relative ? rt_sched_rel(&bad.time, callback, nullptr)
                                                : rt_sched(&bad.time, callback, nullptr);
        EXPECT_EQ(handle, 0u) << bad.name;
    }
    EXPECT_EQ(rt_sched(nullptr, fire, nullptr), 0u);
    EXPECT_EQ(rt_sched_rel(nullptr, fire, nullptr), 0u);
}

// A callback that, once running on the scheduler thread, holds it until released.
struct HeldCallback {
    std::promise<void> started;
    std::promise<void> release;
    // Set only after release, so reading it tells whether the callback had finished.
    std::atomic<bool> done{false};

    // Schedules it now; returns its handle once it runs (0 when it could not be scheduled).
    rt_handle_t start() {
        // A zero delay is due at once, so with the real clock the scheduler thread takes it up by
        // itself.
        const struct timeval now_delay = {0, 0};
        const rt_handle_t handle = rt_sched_rel(&now_delay, run, this);
        // Waits on started only when a handle came back, since an unscheduled callback would never
        // set it.
        if (handle != 0) started.get_future().wait();
        return handle;
    }
    static void run(void *argument) {
        auto *state = static_cast<HeldCallback *>(argument);
        // started must be set before blocking, or start() would never return.
        state->started.set_value();
        state->release.get_future().wait();
        state->done.store(true);
    }
};

// A caller that cancels a timer and then frees what the callback works on must not return
// from rt_unsched while the scheduler thread is still inside that callback.
TEST(RtRealClock, CancellingARunningCallbackWaitsForItsEnd) {
    HeldCallback shared;
    const rt_handle_t handle = shared.start();
    ASSERT_NE(handle, 0u);

    std::atomic<bool> done_at_return{false};
    std::thread canceller([&] {
        // Blocks while run waits; done is read right after the return to see whether the callback
        // had ended.
        rt_unsched(handle);
        done_at_return.store(shared.done.load());
    });
    // Give the canceller time to reach rt_unsched before the callback may end.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    shared.release.set_value();
    canceller.join();
    EXPECT_TRUE(done_at_return.load()) << "rt_unsched returned while the callback still ran";
    rt_unsched(handle);  // fired: nothing to wait for
}

// A library call begun on another thread while a callback runs waits for its end (the
// callback may close what the call is about to use).
TEST(RtRealClock, ALibraryCallBegunDuringACallbackWaitsForItsEnd) {
    HeldCallback shared;
    ASSERT_NE(shared.start(), 0u);

    std::atomic<bool> done_at_entry{false};
    std::thread caller([&] {
        // Opening the frame must block until run ends, so done is already true when it is read.
        pfm::Frame frame;
        done_at_entry.store(shared.done.load());
    });
    // Give the caller time to reach its frame before the callback may end.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    shared.release.set_value();
    caller.join();
    EXPECT_TRUE(done_at_entry.load()) << "the call began while the callback still ran";
}

TEST_F(RtTest, FakeClockOnlyForAdvancing) {
    EXPECT_EQ(now_micros(), at(0));
    // A negative advance is refused with -1, both by the clock and by the scheduler.
    EXPECT_EQ(ks_clock_advance(-1, 0), -1);
    EXPECT_EQ(rt_advance(-1), -1);
    ks_clock_use_real();
    // Once the real clock is in use, advancing is refused as well.
    EXPECT_EQ(rt_advance(1), -1);
    EXPECT_EQ(ks_clock_advance(1, 0), -1);
    EXPECT_GT(now_micros(), at(0)) << "the real clock is past the fake start";
}

}  // namespace
