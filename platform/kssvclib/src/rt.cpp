#include "kssvclib/rt.h"

#include <pthread.h>
#include <sys/time.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <exception>
#include <map>
#include <mutex>
#include <system_error>
#include <thread>
#include <unordered_map>

#include "clock_internal.h"
#include "hvthread_internal.h"
#include "imsg_internal.h"
#include "kssvclib/clock.h"
#include "kssvclib/hvthread.h"
#include "kssvclib/pfm.h"
#include "pfm_internal.h"
#include "rt_internal.h"

namespace {

constexpr long long kMicrosPerSecond = 1000000;

struct Key {
    long long when;      // microseconds on the process clock
    rt_handle_t handle;  // handles grow, so ties keep scheduling order
    auto operator<=>(const Key &) const = default;
};

struct Timer {
    rt_callback_t callback;
    void *argument;
};

struct Scheduler {
    std::mutex mutex;
    std::condition_variable wake;
    std::map<Key, Timer> timers;
    std::unordered_map<rt_handle_t, long long> due_of;
    rt_handle_t next_handle = 1;
    bool thread_started = false;
    unsigned long long generation = 0;  // bumped by every event that may unblock dispatch
    // The timer whose callback runs now (0: none), on which thread; finished signals its end.
    rt_handle_t running = 0;
    std::thread::id running_thread;
    std::condition_variable finished;
};

// Never destroyed: the scheduler thread may still wait on it at exit.
Scheduler &scheduler() {
    static Scheduler *instance = [] {
        auto *created = new Scheduler;
        // A forked child has no scheduler thread; the mutex must not be mid-use at the fork.
        pthread_atfork([] { scheduler().mutex.lock(); }, [] { scheduler().mutex.unlock(); },
                       [] {
                           scheduler().thread_started = false;
                           scheduler().mutex.unlock();
                       });
        return created;
    }();
    return *instance;
}

// Set by the scheduler thread while it waits for the library calls to end.
std::atomic<bool> g_waiting_for_idle{false};
// True while a thread runs callbacks; read and written only under the library lock.
bool g_dispatching = false;

bool dispatch_blocked() {
    return pfm_inhibit_level() > 0 || pfm_inhibit_suspend_count() > 0 || pfm_other_threads_in_call() > 0;
}

void scheduler_loop();

// Caller holds the scheduler mutex.
void start_thread_locked(Scheduler &s) {
    if (s.thread_started || ks_clock_is_fake() || s.timers.empty()) {
        return;
    }
    try {
        std::thread(scheduler_loop).detach();
        s.thread_started = true;
    } catch (const std::system_error &) {
        // Without the thread, due timers still run at the enables that reach 0.
    }
}

void notify(Scheduler &s) {
    std::lock_guard lock(s.mutex);
    ++s.generation;
    start_thread_locked(s);
    s.wake.notify_all();
}

void run_callback(const Timer &timer) {
    try {
        const tbs_status_t status = pfm::barrier([&] { timer.callback(timer.argument); });
        if (status != TBS_ST_OK) {
            imsg_print(IMSG_ERROR, ks_runtime_msg_table(), KS_RT_MSG_TIMER_RAISED, status, imsg_strerror(status));
        }
    } catch (const std::exception &error) {
        imsg_print(IMSG_ERROR, ks_runtime_msg_table(), KS_RT_MSG_TIMER_THREW, error.what());
    } catch (...) {
        imsg_print(IMSG_ERROR, ks_runtime_msg_table(), KS_RT_MSG_TIMER_THREW, "unknown exception");
    }
}

// Runs due timers one at a time while dispatch stays allowed. With a fake target, timers due
// up to the target run, the fake clock moved to each one's due time first. Returns the number run.
int dispatch(bool wait_for_lock, long long fake_target = -1) {
    if (wait_for_lock) {
        hvthread_enter_critical_section();
    } else if (hvthread_try_enter_critical_section() == 0) {
        return 0;
    }
    if (g_dispatching) {
        hvthread_leave_critical_section();
        return 0;
    }
    g_dispatching = true;
    Scheduler &s = scheduler();
    int ran = 0;
    for (;;) {
        Timer timer{};
        {
            std::lock_guard lock(s.mutex);
            if (s.timers.empty() || dispatch_blocked()) {
                break;
            }
            const auto first = s.timers.begin();
            const long long now = ks_clock_now_micros();
            const long long bound = fake_target >= 0 ? fake_target : now;
            if (first->first.when > bound) {
                break;
            }
            if (fake_target >= 0) {
                ks_clock_forward_fake_to(first->first.when);
            }
            timer = first->second;
            s.running = first->first.handle;
            s.running_thread = std::this_thread::get_id();
            s.due_of.erase(first->first.handle);
            s.timers.erase(first);
        }
        run_callback(timer);
        {
            std::lock_guard lock(s.mutex);
            s.running = 0;
        }
        s.finished.notify_all();
        ++ran;
    }
    g_dispatching = false;
    hvthread_leave_critical_section();
    return ran;
}

void scheduler_loop() {
    Scheduler &s = scheduler();
    std::unique_lock lock(s.mutex);
    for (;;) {
        if (!s.thread_started) {
            return;  // a leftover of the parent after a fork
        }
        if (ks_clock_is_fake() || s.timers.empty()) {
            s.wake.wait(lock);
            continue;
        }
        const long long now = ks_clock_now_micros();
        const long long due = s.timers.begin()->first.when;
        if (due > now) {
            s.wake.wait_for(lock, std::chrono::microseconds(due - now));
            continue;
        }
        // Flag first, then look: whoever ends the last call sees the flag or we see the end.
        g_waiting_for_idle.store(true);
        if (dispatch_blocked()) {
            const unsigned long long seen = s.generation;
            s.wake.wait(lock, [&] { return s.generation != seen; });
            g_waiting_for_idle.store(false);
            continue;
        }
        g_waiting_for_idle.store(false);
        lock.unlock();
        dispatch(true);
        lock.lock();
    }
}

// False when the time does not fit in microseconds.
bool to_micros(const struct timeval &time, long long *micros) {
    if (time.tv_sec > LLONG_MAX / kMicrosPerSecond - 1 || time.tv_sec < LLONG_MIN / kMicrosPerSecond + 1) {
        return false;
    }
    *micros = static_cast<long long>(time.tv_sec) * kMicrosPerSecond + time.tv_usec;
    return true;
}

bool valid(const struct timeval *time, rt_callback_t callback) {
    return time != nullptr && callback != nullptr && time->tv_usec >= 0 && time->tv_usec < kMicrosPerSecond;
}

rt_handle_t schedule_at(long long when, rt_callback_t callback, void *argument) {
    Scheduler &s = scheduler();
    std::lock_guard lock(s.mutex);
    try {
        const rt_handle_t handle = s.next_handle;
        s.timers.emplace(Key{when, handle}, Timer{callback, argument});
        try {
            s.due_of.emplace(handle, when);
        } catch (...) {
            s.timers.erase(Key{when, handle});
            throw;
        }
        ++s.next_handle;
        ++s.generation;
        start_thread_locked(s);
        s.wake.notify_all();
        return handle;
    } catch (const std::bad_alloc &) {
        return 0;
    }
}

}  // namespace

void rt_clock_changed(void) { notify(scheduler()); }

void rt_calls_ended(void) {
    if (g_waiting_for_idle.load()) {
        notify(scheduler());
    }
}

void rt_wait_for_callback(void) {
    Scheduler &s = scheduler();
    std::unique_lock lock(s.mutex);
    s.finished.wait(lock, [&] { return s.running == 0 || s.running_thread == std::this_thread::get_id(); });
}

void rt_counts_reached_zero(void) {
    dispatch(false);
    if (g_waiting_for_idle.load()) {
        notify(scheduler());
    }
}

extern "C" rt_handle_t rt_sched(const struct timeval *when, rt_callback_t callback, void *argument) {
    long long micros = 0;
    if (!valid(when, callback) || !to_micros(*when, &micros)) {
        return 0;
    }
    return schedule_at(micros, callback, argument);
}

extern "C" rt_handle_t rt_sched_rel(const struct timeval *delay, rt_callback_t callback, void *argument) {
    long long micros = 0;
    if (!valid(delay, callback) || delay->tv_sec < 0 || !to_micros(*delay, &micros)) {
        return 0;
    }
    const long long now = ks_clock_now_micros();
    if (micros > LLONG_MAX - now) {
        return 0;
    }
    return schedule_at(now + micros, callback, argument);
}

extern "C" void rt_unsched(rt_handle_t handle) {
    Scheduler &s = scheduler();
    std::unique_lock lock(s.mutex);
    const auto found = s.due_of.find(handle);
    if (found == s.due_of.end()) {
        // A callback that another thread runs now must end first: the caller may free what
        // it works on as soon as this returns.
        if (handle != 0 && s.running == handle && s.running_thread != std::this_thread::get_id()) {
            s.finished.wait(lock, [&] { return s.running != handle; });
        }
        return;
    }
    s.timers.erase(Key{found->second, handle});
    s.due_of.erase(found);
}

extern "C" int rt_advance(time_t seconds) {
    if (!ks_clock_is_fake() || seconds < 0) {
        return -1;
    }
    const long long now = ks_clock_now_micros();
    const long long step = seconds > LLONG_MAX / kMicrosPerSecond ? LLONG_MAX : seconds * kMicrosPerSecond;
    const long long target = step > LLONG_MAX - now ? LLONG_MAX : now + step;
    const int ran = dispatch(false, target);
    ks_clock_forward_fake_to(target);
    return ran;
}

extern "C" int rt_run_due(void) { return dispatch(false); }
