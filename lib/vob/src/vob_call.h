// The two frames of the library's public vob_ob_ calls.
//
// vob_thin: traces "<name> called" at level 3 under "vob" and returns what the inner
// operation returns.
// vob_barrier: the same trace, then the inner operation inside a cleanup frame, then the
// end-of-call check of the VOB's session (a transaction left open outside a user transaction
// is aborted and the call returns 1001). A failure raised inside traces where it was
// handled, aborts the VOB's open transaction and is raised on to the caller's frame (any
// other exception is handled the same way before it travels on). vob_barrier_on: the same,
// on the handle a variable holds when the inner operation ends. vob_barrier_two: the frame of
// a call on two VOBs.
#ifndef VOBSTORLIB_VOB_CALL_H
#define VOBSTORLIB_VOB_CALL_H

#include <utility>

#include "kssvclib/pfm.h"
#include "read_frame.h"
#include "tbs_status.h"
#include "vobstorlib/map.h"

namespace vobcall {

// Where the frames trace and report: a failed release of the frame is the common catalog's
// internal error.
inline constexpr vob_read::Module kModule{"vob", "lib/vob/vob_ob"};

void trace_called(const char *name);
// A raise reached the frame: trace, then abort the VOB's open transaction.
void handle_raise(vob_vob_h_t vobh, int line);
// The end-of-call check: 1001 when a transaction had to be aborted, else inner.
tbs_status_t end_call(vob_vob_h_t vobh, tbs_status_t inner);

}  // namespace vobcall

template <class F>
auto vob_thin(const char *name, F &&inner) -> decltype(inner()) {
    vobcall::trace_called(name);
    return std::forward<F>(inner)();
}

// The barrier on the handle *vobh holds when the inner operation returns or raises, so that
// an inner operation that reads in another VOB can move the end-of-call check there.
template <class F>
tbs_status_t vob_barrier_on_at(const char *name, const vob_vob_h_t *vobh, int line, F &&inner) {
    vobcall::trace_called(name);
    pfm_cleanup_frame_t frame{};
    pfm_cleanup_start(&frame);
    tbs_status_t status;
    try {
        const auto inner_status = static_cast<tbs_status_t>(std::forward<F>(inner)());
        status = vobcall::end_call(*vobh, inner_status);
    } catch (...) {
        // A raise, or any other exception leaving the inner operation: the frame must not be
        // left counted as open, and the session not left in the middle of a transaction.
        pfm_cleanup_reset(&frame);
        vobcall::handle_raise(*vobh, line);
        if (pfm_cleanup_rls(&frame) != TBS_ST_OK) vob_read::internal_error(vobcall::kModule, line);
        throw;
    }
    if (pfm_cleanup_rls(&frame) != TBS_ST_OK) vob_read::internal_error(vobcall::kModule, line);
    return status;
}

template <class F>
tbs_status_t vob_barrier_at(const char *name, vob_vob_h_t vobh, int line, F &&inner) {
    return vob_barrier_on_at(name, &vobh, line, std::forward<F>(inner));
}

// The barrier of a call that works in a source and a destination VOB: after success the
// end-of-call check runs for the source and then the destination, and the first failure of
// it is the result; after a failure it does not run. A raise aborts the open transactions of
// both before it travels on.
template <class F>
tbs_status_t vob_barrier_two_at(const char *name, vob_vob_h_t source, vob_vob_h_t dest, int line, F &&inner) {
    vobcall::trace_called(name);
    pfm_cleanup_frame_t frame{};
    pfm_cleanup_start(&frame);
    tbs_status_t status;
    try {
        status = static_cast<tbs_status_t>(std::forward<F>(inner)());
        if (status == TBS_ST_OK) {
            status = vobcall::end_call(source, TBS_ST_OK);
            if (dest != nullptr && dest != source) {
                const tbs_status_t dest_status = vobcall::end_call(dest, TBS_ST_OK);
                if (status == TBS_ST_OK) status = dest_status;
            }
        }
    } catch (...) {
        pfm_cleanup_reset(&frame);
        vobcall::handle_raise(source, line);
        if (dest != nullptr && dest != source) vobcall::handle_raise(dest, line);
        if (pfm_cleanup_rls(&frame) != TBS_ST_OK) vob_read::internal_error(vobcall::kModule, line);
        throw;
    }
    if (pfm_cleanup_rls(&frame) != TBS_ST_OK) vob_read::internal_error(vobcall::kModule, line);
    return status;
}

// vob_barrier(name, vobh, inner): inner is a callable returning a status.
#define vob_barrier(name, vobh, ...) vob_barrier_at((name), (vobh), __LINE__, __VA_ARGS__)
// vob_barrier_on(name, &vobh, inner): the same, checking the handle vobh holds at the end.
#define vob_barrier_on(name, vobh_slot, ...) vob_barrier_on_at((name), (vobh_slot), __LINE__, __VA_ARGS__)
// vob_barrier_two(name, source, dest, inner): the two-VOB frame.
#define vob_barrier_two(name, source, dest, ...) vob_barrier_two_at((name), (source), (dest), __LINE__, __VA_ARGS__)

#endif
