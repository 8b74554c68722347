// Public version-map writes: call barriers around the vermap_ writes, without a replay entry.
#include "vobstorlib/vob_ver.h"

#include "../vob_call.h"
#include "vobstorlib/ver_w.h"

// Exports eight version-map writes with C linkage, each running one vermap_ call inside
// vob_barrier. The call is traced under its own name, a raise aborts the VOB's open transaction
// before it travels on, and a transaction left open outside a user transaction turns the result
// into 1001. Where the inner call takes an extra pointer, the wrappers pass nullptr. Delete and
// export both reach vermap_delete and differ only in its third argument: 0 for delete, 1 for
// export. Both drop their unused parameter, while create and import_lbtype forward theirs
// unchanged. Create and promote hand the caller's progress callback and its argument straight
// through, and import_lbtype_copy forwards every argument as given.
extern "C" tbs_status_t vob_vermap_check_delete(vob_vob_h_t vobh, tbs_dbid_t map, int *ok) {
    return vob_barrier("vob_vermap_check_delete", vobh, [&] { return vermap_check_delete(vobh, map, ok); });
}

extern "C" tbs_status_t vob_vermap_create(vob_vob_h_t vobh, const char *name, tbs_dbid_t predecessor,
                                          const tbs_dbid_t *elements, const tbs_dbid_t *versions, int count,
                                          int unused1, int unused2, int full, const char *view,
                                          const vob_event_info_t *event, void *progress_arg,
                                          void (*progress)(void *, const tbs_dbid_t *, int), tbs_dbid_t *out) {
    return vob_barrier("vob_vermap_create", vobh, [&] {
        return vermap_create(vobh, name, predecessor, elements, versions, count, unused1, unused2, full, view, event,
                             progress_arg, progress, nullptr, out);
    });
}

extern "C" tbs_status_t vob_vermap_promote(vob_vob_h_t vobh, tbs_dbid_t map, const char *view,
                                           const vob_event_info_t *event, void *progress_arg,
                                           void (*progress)(void *, const tbs_dbid_t *, int)) {
    return vob_barrier("vob_vermap_promote", vobh,
                       [&] { return vermap_promote(vobh, map, view, event, progress_arg, progress, nullptr); });
}

extern "C" tbs_status_t vob_vermap_import_lbtype(vob_vob_h_t vobh, tbs_dbid_t label_type, int unused,
                                                 const vob_event_info_t *event, tbs_dbid_t *out) {
    return vob_barrier("vob_vermap_import_lbtype", vobh,
                       [&] { return vermap_import_lbtype(vobh, label_type, unused, event, nullptr, out); });
}

extern "C" tbs_status_t vob_vermap_import_lbtype_copy(vob_vob_h_t vobh, const char *name, tbs_dbid_t crde,
                                                      tbs_dbid_t label_type, const char *view,
                                                      const vob_event_info_t *event, tbs_dbid_t *out) {
    return vob_barrier("vob_vermap_import_lbtype_copy", vobh,
                       [&] { return vermap_import_lbtype_copy(vobh, name, crde, label_type, view, event, out); });
}

extern "C" tbs_status_t vob_vermap_delete(vob_vob_h_t vobh, tbs_dbid_t map, int unused, const vob_event_info_t *event) {
    (void)unused;
    return vob_barrier("vob_vermap_delete", vobh, [&] { return vermap_delete(vobh, map, 0, nullptr, event); });
}

extern "C" tbs_status_t vob_vermap_export(vob_vob_h_t vobh, tbs_dbid_t map, int unused, const vob_event_info_t *event) {
    (void)unused;
    return vob_barrier("vob_vermap_export", vobh, [&] { return vermap_delete(vobh, map, 1, nullptr, event); });
}
