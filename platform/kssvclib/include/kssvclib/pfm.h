/* Non-local exits and interrupt inhibition.
 *
 * A non-local exit is the C++ exception pfm::Raised carrying a status. A call barrier
 * opens a frame (pfm::barrier, or a pfm::Frame object); pfm_raise unwinds to the innermost
 * one, running destructors on the way. Inhibition nests per process; timer callbacks are
 * deferred while the inhibit or the suspend count is above 0. A thread with an open frame is
 * inside a library call: timer callbacks also wait until no other thread is (rt.h). */
#ifndef KSSVCLIB_PFM_H
#define KSSVCLIB_PFM_H

#include "tbs_status.h"

#ifdef __cplusplus
#define PFM_NORETURN [[noreturn]]
#else
#define PFM_NORETURN _Noreturn
#endif

#ifdef __cplusplus
extern "C" {
#endif

void pfm_init(void);

/* Throws pfm::Raised{status}; never returns. */
PFM_NORETURN void pfm_raise(tbs_status_t status);

/* A frame as C callers see it: opened by pfm_cleanup_start, released by pfm_cleanup_rls in
 * the reverse order. The C form only keeps the count of open frames; catching is done by
 * pfm::barrier / pfm::Frame in C++. */
typedef struct pfm_cleanup_frame {
    int depth;
    int active;
} pfm_cleanup_frame_t;

tbs_status_t pfm_cleanup_start(pfm_cleanup_frame_t *frame);
/* 0, or 1001 after an internal error when frames are released out of order. */
tbs_status_t pfm_cleanup_rls(pfm_cleanup_frame_t *frame);
void pfm_cleanup_reset(pfm_cleanup_frame_t *frame);
int pfm_frame_depth(void);

void pfm_inhibit(void);
/* Runs due timers when the inhibit and suspend counts both reach 0. */
void pfm_enable(void);
int pfm_inhibit_level(void);
void pfm_inhibit_suspend(void);
void pfm_enable_suspend(void);
int pfm_inhibit_suspend_count(void);

/* select() with one inhibit level held during the wait. */
struct timeval;
int pfm_select_inhibited(int nfds, void *read_fds, void *write_fds, void *except_fds, struct timeval *timeout);
/* poll() with one inhibit level held during the wait: no limit on descriptor numbers.
 * timeout_ms -1 waits without end. 0 time-out, the number ready, -1 with errno. */
struct pollfd;
int pfm_poll_inhibited(struct pollfd *fds, unsigned long count, int timeout_ms);

PFM_NORETURN void pfm_assert_fail(const char *text, const char *source, int line);
PFM_NORETURN void pfm_panic(const char *source, int line);
PFM_NORETURN void pfm_exit(int status);

#ifdef __cplusplus
}

#include <exception>
#include <type_traits>
#include <utility>

namespace pfm {

/* Interrupts inhibited for the object's lifetime. */
class Inhibited {
public:
    Inhibited() { pfm_inhibit(); }
    ~Inhibited() { pfm_enable(); }
    Inhibited(const Inhibited &) = delete;
    Inhibited &operator=(const Inhibited &) = delete;
};

/* The one exception type of a non-local exit. */
struct Raised : std::exception {
    explicit Raised(tbs_status_t s) : status(s) {}
    const char *what() const noexcept override { return "pfm_raise"; }
    tbs_status_t status;
};

/* A frame object: counts as an open frame for its lifetime. C frames opened inside it and
 * skipped by a raise are dropped when the raise reaches it (it catches, or unwinds through). */
class Frame {
public:
    Frame() : uncaught_(std::uncaught_exceptions()) { pfm_cleanup_start(&frame_); }
    ~Frame() {
        if (std::uncaught_exceptions() > uncaught_) {
            drop_inner();
        }
        pfm_cleanup_rls(&frame_);
    }
    Frame(const Frame &) = delete;
    Frame &operator=(const Frame &) = delete;

    /* Makes this frame the innermost open one again. */
    void drop_inner() { pfm_cleanup_reset(&frame_); }

private:
    pfm_cleanup_frame_t frame_{};
    int uncaught_;
};

/* Runs fn inside a frame. Returns fn's status (or 0 for a void fn), or the status raised
 * inside. */
template <class F>
tbs_status_t barrier(F &&fn) {
    Frame frame;
    try {
        if constexpr (std::is_void_v<decltype(fn())>) {
            std::forward<F>(fn)();
            return TBS_ST_OK;
        } else {
            return static_cast<tbs_status_t>(std::forward<F>(fn)());
        }
    } catch (const Raised &raised) {
        frame.drop_inner();
        return raised.status;
    }
}

/* Runs fn inside a frame; on a raise runs on_raise(status) and raises the status on. */
template <class F, class H>
auto barrier_rethrow(F &&fn, H &&on_raise) -> decltype(fn()) {
    Frame frame;
    try {
        return std::forward<F>(fn)();
    } catch (const Raised &raised) {
        frame.drop_inner();
        std::forward<H>(on_raise)(raised.status);
        throw;
    }
}

}  // namespace pfm
#endif

#endif
