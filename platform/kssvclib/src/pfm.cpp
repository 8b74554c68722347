/*
 * Tracks each thread's nesting of cleanup frames, plus two process-wide counts, inhibit and
 * suspend, that gate the timer scheduler. A thread with at least one open frame counts as inside a
 * library call. set_depth keeps g_threads_in_call in step with those threads and calls the rt
 * hooks at each edge: entering waits for a timer callback running on another thread to end, and
 * the last exit wakes the scheduler. When inhibit and suspend both fall to 0, due timers are run.
 * The assert, panic and exit paths flush messages before ending the process.
 */
#include "kssvclib/pfm.h"

#include <poll.h>
#include <sys/select.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>

#include "imsg_internal.h"
#include "pfm_internal.h"
#include "rt_internal.h"

namespace {

std::atomic<int> g_inhibit{0};
std::atomic<int> g_suspend{0};
// The number of threads whose depth is above 0.
std::atomic<int> g_threads_in_call{0};

// The calling thread's open frames. A thread that ends with frames open (C frames skipped
// by a raise) no longer counts as inside a call.
struct ThreadFrames {
    int depth = 0;
    ~ThreadFrames() {
        // Runs when the thread exits.
        if (depth > 0 && g_threads_in_call.fetch_sub(1) == 1) {
            rt_calls_ended();
        }
    }
};
thread_local ThreadFrames t_frames;

void set_depth(int depth) {
    const bool was_in_call = t_frames.depth > 0;
    t_frames.depth = depth;
    // Only a change between 0 and a positive depth alters the count.
    if (!was_in_call && depth > 0) {
        // Counted first: the dispatcher checks the count before each callback it starts.
        g_threads_in_call.fetch_add(1);
        rt_wait_for_callback();
    } else if (was_in_call && depth <= 0 && g_threads_in_call.fetch_sub(1) == 1) {
        rt_calls_ended();
    }
}

// Decrements a count above 0; false (count unchanged) when it is already 0.
bool decrement(std::atomic<int> &count, int *result) {
    int value = count.load();
    // On failure, compare_exchange_weak reloads value, so a racing change is retried against the
    // fresh count.
    do {
        if (value <= 0) {
            return false;
        }
    } while (!count.compare_exchange_weak(value, value - 1));
    *result = value - 1;
    return true;
}

void report(int index, const char *call) { imsg_print(IMSG_ERROR, ks_runtime_msg_table(), index, call); }

}  // namespace

int pfm_other_threads_in_call(void) { return g_threads_in_call.load() - (t_frames.depth > 0 ? 1 : 0); }

extern "C" void pfm_init(void) {}

extern "C" void pfm_raise(tbs_status_t status) { throw pfm::Raised(status); }

extern "C" tbs_status_t pfm_cleanup_start(pfm_cleanup_frame_t *frame) {
    if (frame == nullptr) {
        report(KS_RT_MSG_FRAME_NULL, "pfm_cleanup_start");
        return TBS_ST_FAILED;
    }
    // Depths nest: the first frame gets 1, and one opened inside it gets 2.
    set_depth(t_frames.depth + 1);
    frame->depth = t_frames.depth;
    frame->active = 1;
    return TBS_ST_OK;
}

extern "C" tbs_status_t pfm_cleanup_rls(pfm_cleanup_frame_t *frame) {
    if (frame == nullptr) {
        report(KS_RT_MSG_FRAME_NULL, "pfm_cleanup_rls");
        return TBS_ST_FAILED;
    }
    const int innermost = t_frames.depth;
    // An inactive frame, or one deeper than the thread's current depth, is refused with no change.
    if (frame->active == 0 || frame->depth <= 0 || frame->depth > innermost) {
        imsg_print(IMSG_ERROR, ks_runtime_msg_table(), KS_RT_MSG_FRAME_ORDER, frame->depth, innermost);
        return TBS_ST_FAILED;
    }
    frame->active = 0;
    // Frames opened inside this one and never released go with it, so the count stays true.
    set_depth(frame->depth - 1);
    if (frame->depth != innermost) {
        imsg_print(IMSG_ERROR, ks_runtime_msg_table(), KS_RT_MSG_FRAME_ORDER, frame->depth, innermost);
        return TBS_ST_FAILED;
    }
    return TBS_ST_OK;
}

extern "C" void pfm_cleanup_reset(pfm_cleanup_frame_t *frame) {
    if (frame == nullptr) {
        return;
    }
    // A frame that was never started has depth 0, so it is started instead.
    if (frame->depth <= 0) {
        pfm_cleanup_start(frame);
        return;
    }
    // The frame becomes the innermost open one again, whatever a raise skipped over.
    set_depth(frame->depth);
    frame->active = 1;
}

extern "C" int pfm_frame_depth(void) { return t_frames.depth; }

extern "C" void pfm_inhibit(void) { g_inhibit.fetch_add(1); }

extern "C" void pfm_enable(void) {
    int level = 0;
    if (!decrement(g_inhibit, &level)) {
        report(KS_RT_MSG_NOT_INHIBITED, "pfm_enable");
        return;
    }
    // Only the enable that brings both counts to 0 triggers dispatch of due timers.
    if (level == 0 && g_suspend.load() == 0) {
        rt_counts_reached_zero();
    }
}

extern "C" int pfm_inhibit_level(void) { return g_inhibit.load(); }

extern "C" void pfm_inhibit_suspend(void) { g_suspend.fetch_add(1); }

extern "C" void pfm_enable_suspend(void) {
    int count = 0;
    if (!decrement(g_suspend, &count)) {
        report(KS_RT_MSG_NOT_INHIBITED, "pfm_enable_suspend");
        return;
    }
    if (count == 0 && g_inhibit.load() == 0) {
        rt_counts_reached_zero();
    }
}

extern "C" int pfm_inhibit_suspend_count(void) { return g_suspend.load(); }

extern "C" int pfm_select_inhibited(int nfds, void *read_fds, void *write_fds, void *except_fds,
                                    struct timeval *timeout) {
    pfm_inhibit();
    const int ready = select(nfds, static_cast<fd_set *>(read_fds), static_cast<fd_set *>(write_fds),
                             static_cast<fd_set *>(except_fds), timeout);
    // errno is saved because pfm_enable may run timer callbacks that change it.
    const int saved_errno = errno;
    pfm_enable();
    errno = saved_errno;
    return ready;
}

extern "C" int pfm_poll_inhibited(struct pollfd *fds, unsigned long count, int timeout_ms) {
    pfm_inhibit();
    const int ready = poll(fds, static_cast<nfds_t>(count), timeout_ms);
    const int saved_errno = errno;
    pfm_enable();
    errno = saved_errno;
    return ready;
}

// Never returns; the message is flushed before the abort.
extern "C" void pfm_assert_fail(const char *text, const char *source, int line) {
    imsg_print(IMSG_ERROR, ks_runtime_msg_table(), KS_RT_MSG_ASSERT, text != nullptr ? text : "?",
               source != nullptr ? source : "?", line);
    imsg_flush_all();
    std::abort();
}

extern "C" void pfm_panic(const char *source, int line) {
    imsg_print(IMSG_ERROR, ks_runtime_msg_table(), KS_RT_MSG_PANIC, source != nullptr ? source : "?", line);
    imsg_flush_all();
    std::abort();
}

extern "C" void pfm_exit(int status) {
    imsg_flush_all();
    std::exit(status);
}
