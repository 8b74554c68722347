// The pool-operations objects of source and derived pools.
#include "vobstorlib/ck.h"
#include "vobstorlib/ck_do.h"
#include "vobstorlib/ck_elem.h"
#include "vobstorlib/ck_log.h"

namespace {

// Both tables share this release, which has nothing to free and always returns OK.
tbs_status_t release(ck_psop_t *) { return TBS_ST_OK; }
// Both tables share this entry, so source and derived pools give the same value, 2, for every
// object.
int lost_and_found(ck_psop_t *) { return 2; }

// The source cursor operations pass straight to the ck_spool routines: the next call makes the
// cursor when it is null and closes it once the versions run out, and this close also accepts a
// cursor that is already null.
tbs_status_t spool_close(ck_psop_t *, vob_vob_h_t vobh, ck_db_cont_cursor_t **cursor) {
    return ck_spool_close_db_cont_cursor(vobh, cursor);
}
tbs_status_t spool_next(ck_psop_t *, vob_vob_h_t vobh, ck_db_cont_cursor_t **cursor, int batch, ck_db_cont_t *entries,
                        int *count) {
    return ck_spool_next_db_conts(vobh, cursor, batch, entries, count);
}
// Source pools answer 1 here; derived pools answer 0 through dpool_keeps_related.
int spool_keeps_related(ck_psop_t *) { return 1; }
tbs_status_t spool_fix(ck_psop_t *, vob_vob_h_t vobh, const char *view, log_set_t *, log_t *transcript, int no_prompt,
                       uint32_t loss_low, uint32_t loss_high, int ignore_locks, uint32_t check_flags,
                       const tbs_dbid_t *object, ck_cont_state_t *initial_mask, ck_cont_state_t *final_mask,
                       int *lost) {
    // ck_elem_session needs somewhere to write a count of unreferenced containers; that count
    // stays local and is not passed back through the psop interface.
    int unreferenced = 0;
    // A null transcript gives the session a null stream, so nothing is written to a transcript
    // file.
    return ck_elem_session(vobh, view, *object, check_flags, 1, 1, no_prompt, loss_low, loss_high, ignore_locks,
                           transcript != nullptr ? transcript->file : nullptr, initial_mask, final_mask, lost,
                           &unreferenced);
}
tbs_status_t spool_pname(ck_psop_t *, vob_vob_h_t vobh, tbs_dbid_t object, const char *view, size_t size,
                         char *buffer) {
    return ck_elem_get_elem_pname(vobh, object, view, size, buffer);
}

tbs_status_t dpool_close(ck_psop_t *, vob_vob_h_t vobh, ck_db_cont_cursor_t **cursor) {
    return ck_dpool_close_db_cont_cursor(vobh, cursor);
}
tbs_status_t dpool_next(ck_psop_t *, vob_vob_h_t vobh, ck_db_cont_cursor_t **cursor, int batch, ck_db_cont_t *entries,
                        int *count) {
    return ck_dpool_next_db_conts(vobh, cursor, batch, entries, count);
}
int dpool_keeps_related(ck_psop_t *) { return 0; }
// The derived-object session takes no loss range and no ignore_locks, so those parameters go
// unnamed and are dropped.
tbs_status_t dpool_fix(ck_psop_t *, vob_vob_h_t vobh, const char *view, log_set_t *, log_t *transcript, int no_prompt,
                       uint32_t, uint32_t, int, uint32_t check_flags, const tbs_dbid_t *object,
                       ck_cont_state_t *initial_mask, ck_cont_state_t *final_mask, int *lost) {
    int deleted = 0;
    const tbs_status_t status = ck_do_session(vobh, view, *object, check_flags, 1, no_prompt,
                                              transcript != nullptr ? transcript->file : nullptr, initial_mask,
                                              final_mask, &deleted);
    // *lost is written only on success and becomes a 0/1 flag: 3 deleted objects give 1, and none
    // give 0. On failure it keeps whatever the caller put there.
    if (status == TBS_ST_OK) *lost = deleted != 0 ? 1 : 0;
    return status;
}
tbs_status_t dpool_pname(ck_psop_t *, vob_vob_h_t vobh, tbs_dbid_t object, const char *view, size_t size,
                         char *buffer) {
    return ck_do_get_do_pname(vobh, object, view, size, buffer);
}

// The two tables differ only in their pool-specific entries; release and lost_and_found are the
// same in both, and ck_psop_t objects point at these static tables.
constexpr ck_psop_ops_t kSourceOps{release,   spool_close,    spool_next, spool_keeps_related,
                                   spool_fix, lost_and_found, spool_pname};
constexpr ck_psop_ops_t kDerivedOps{release,   dpool_close,    dpool_next, dpool_keeps_related,
                                    dpool_fix, lost_and_found, dpool_pname};

}  // namespace

// The object only points at the static table and owns nothing of its own, which is why release can
// be a no-op; its second field starts at 0.
extern "C" tbs_status_t ck_spool_create_psop_obj(ck_psop_t *psop) {
    *psop = ck_psop_t{&kSourceOps, 0};
    return TBS_ST_OK;
}

extern "C" tbs_status_t ck_dpool_create_psop_obj(ck_psop_t *psop) {
    *psop = ck_psop_t{&kDerivedOps, 0};
    return TBS_ST_OK;
}
