// Public calls of the whole-VOB batch reads, each behind the call barrier.
#include "../vob_call.h"
#include "ob_next_internal.h"
#include "vobstorlib/vob_ob_next.h"

// Public C entry points for the whole-VOB batch reads. Each passes its name, the VOB handle and a
// by-reference lambda to vob_barrier, and returns whatever status the barrier gives back. Most
// lambdas forward every argument unchanged to the internal ob_ routine of matching name, so
// cursors, maxima, output arrays and counts follow the callee's rules. vob_ob_next_objs and
// vob_ob_next_acl_objs_prin call the _visible internal variants, while vob_ob_next_objs_all uses
// the unfiltered one. Only the evil-twin search and the legacy what-changed read do work of their
// own around the call.
extern "C" tbs_status_t vob_ob_next_objs(vob_vob_h_t vobh, vob_mtype_t mtype, ob_cursor_t **cursor, int max,
                                         tbs_dbid_t *dbids, int *count) {
    return vob_barrier("vob_ob_next_objs", vobh,
                       [&] { return ob_next_objs_visible(vobh, mtype, cursor, max, dbids, count); });
}

// Takes the same arguments as vob_ob_next_objs, but is served by ob_next_objs instead of its
// _visible variant.
extern "C" tbs_status_t vob_ob_next_objs_all(vob_vob_h_t vobh, vob_mtype_t mtype, ob_cursor_t **cursor, int max,
                                             tbs_dbid_t *dbids, int *count) {
    return vob_barrier("vob_ob_next_objs_all", vobh,
                       [&] { return ob_next_objs(vobh, mtype, cursor, max, dbids, count); });
}

// The result list comes back through *dbids, with area passed on to the callee.
// vob_ob_free_acl_objs_prin hands such a list to ob_free_acl_objs_prin.
extern "C" tbs_status_t vob_ob_next_acl_objs_prin(vob_vob_h_t vobh, vob_mtype_t mtype, const char *principal,
                                                  stg_area_t area, tbs_dbid_t **dbids, int *count) {
    return vob_barrier("vob_ob_next_acl_objs_prin", vobh, [&] {
        return ob_next_acl_objs_prin_visible(vobh, mtype, principal, area, dbids, count);
    });
}

// The third, unnamed argument is accepted and ignored; only the VOB handle and the list reach
// ob_free_acl_objs_prin.
extern "C" tbs_status_t vob_ob_free_acl_objs_prin(vob_vob_h_t vobh, tbs_dbid_t *dbids, void *) {
    return vob_barrier("vob_ob_free_acl_objs_prin", vobh, [&] { return ob_free_acl_objs_prin(vobh, dbids); });
}

// All fourteen arguments pass through in order, and none of the id or flag slots is read here.
extern "C" tbs_status_t vob_ob_next_activities_by_dtsm(vob_vob_h_t vobh, int flag, int64_t stamp, tbs_dbid_t first,
                                                       tbs_dbid_t type, tbs_dbid_t object, tbs_dbid_t second,
                                                       tbs_dbid_t third, tbs_dbid_t fourth, int second_flag,
                                                       ob_cursor_t **cursor, int max, tbs_dbid_t *activities,
                                                       int *count) {
    return vob_barrier("vob_ob_next_activities_by_dtsm", vobh, [&] {
        return ob_next_activities_by_dtsm(vobh, flag, stamp, first, type, object, second, third, fourth, second_flag,
                                          cursor, max, activities, count);
    });
}

// Also a straight pass-through; selector, role_user and flag are not examined at this level.
extern "C" tbs_status_t vob_ob_next_activities(vob_vob_h_t vobh, tbs_dbid_t first, tbs_dbid_t type, tbs_dbid_t object,
                                               tbs_dbid_t second, uint32_t selector, tbs_dbid_t role_user,
                                               tbs_dbid_t third, int flag, ob_cursor_t **cursor, int max,
                                               tbs_dbid_t *activities, int *count) {
    return vob_barrier("vob_ob_next_activities", vobh, [&] {
        return ob_next_activities(vobh, first, type, object, second, selector, role_user, third, flag, cursor, max,
                                  activities, count);
    });
}

extern "C" tbs_status_t vob_ob_next_work(vob_vob_h_t vobh, tbs_dbid_t user, const tbs_uuid_t *view,
                                         tbs_dbid_t activity, ob_cursor_t **cursor, int max, vob_work_item_t *items,
                                         int *count) {
    return vob_barrier("vob_ob_next_work", vobh,
                       [&] { return ob_next_work(vobh, user, view, activity, cursor, max, items, count); });
}

extern "C" tbs_status_t vob_ob_next_ckouts(vob_vob_h_t vobh, const tbs_uuid_t *view, ob_cursor_t **cursor, int max,
                                           ver_ckout_info_t *checkouts, int *count) {
    return vob_barrier("vob_ob_next_ckouts", vobh,
                       [&] { return ob_next_ckouts(vobh, view, cursor, max, checkouts, count); });
}

extern "C" tbs_status_t vob_ob_next_long_events(vob_vob_h_t vobh, ob_cursor_t **cursor, int max,
                                                vob_event_long_info_t *events, int *count) {
    return vob_barrier("vob_ob_next_long_events", vobh,
                       [&] { return ob_next_long_events(vobh, cursor, max, events, count); });
}

extern "C" tbs_status_t vob_ob_next_views(vob_vob_h_t vobh, ob_cursor_t **cursor, int max, tbs_dbid_t *views,
                                          int *count) {
    return vob_barrier("vob_ob_next_views", vobh, [&] { return ob_next_views(vobh, cursor, max, views, count); });
}

// Returns view uuids, where vob_ob_next_views returns dbids.
extern "C" tbs_status_t vob_ob_next_do_views(vob_vob_h_t vobh, ob_cursor_t **cursor, int max, tbs_uuid_t *views,
                                             int *count) {
    return vob_barrier("vob_ob_next_do_views", vobh,
                       [&] { return ob_next_do_views(vobh, cursor, max, views, count); });
}

extern "C" tbs_status_t vob_ob_next_locked_objs(vob_vob_h_t vobh, ob_cursor_t **cursor, int max, tbs_dbid_t *objects,
                                                int *count) {
    return vob_barrier("vob_ob_next_locked_objs", vobh,
                       [&] { return ob_next_locked_objs(vobh, cursor, max, objects, count); });
}

extern "C" tbs_status_t vob_ob_next_do_oid_refs(vob_vob_h_t vobh, int selector, ob_cursor_t **cursor, int max,
                                                tbs_oid_t *objects, int *ref_counts, int *count) {
    return vob_barrier("vob_ob_next_do_oid_refs", vobh, [&] {
        return ob_next_do_oid_refs(vobh, selector, cursor, max, objects, ref_counts, count);
    });
}

extern "C" tbs_status_t vob_ob_next_hlinks_of_any_hltype(vob_vob_h_t vobh, ob_cursor_t **cursor, int max,
                                                         tbs_dbid_t *hlinks, int *count) {
    return vob_barrier("vob_ob_next_hlinks_of_any_hltype", vobh,
                       [&] { return ob_next_hlinks_of_any_hltype(vobh, cursor, max, hlinks, count); });
}

// The callee fills a five-slot local array, and each slot is then copied to its out pointer when
// that pointer is not null, so callers may pass null for ids they do not need. The copy happens
// whatever the status, so on failure the outs receive whatever the callee left, or 0 where it
// wrote nothing.
extern "C" tbs_status_t vob_ob_find_evil_twins(vob_vob_h_t vobh, tbs_dbid_t scope, vob_mtype_t mtype,
                                               ob_cursor_t **cursor, int flag, tbs_dbid_t *first, tbs_dbid_t *second,
                                               tbs_dbid_t *third, tbs_dbid_t *fourth, tbs_dbid_t *fifth) {
    return vob_barrier("vob_ob_find_evil_twins", vobh, [&] {
        tbs_dbid_t twin[5] = {};
        const tbs_status_t status = ob_find_evil_twins(vobh, scope, mtype, cursor, flag, twin);
        tbs_dbid_t *outs[5] = {first, second, third, fourth, fifth};
        for (int i = 0; i < 5; ++i) {
            if (outs[i] != nullptr) *outs[i] = twin[i];
        }
        return status;
    });
}

extern "C" tbs_status_t vob_ob_what_changed(vob_vob_h_t vobh, int flag, vob_event_order_key_t key, int max,
                                            vob_event_long_info_t *events, int *count) {
    return vob_barrier("vob_ob_what_changed", vobh,
                       [&] { return ob_what_changed(vobh, flag, key, max, events, count); });
}

// Runs the current what-changed read into a heap scratch array of max entries, then converts each
// returned event into the legacy layout in events. It calls the public vob_ob_what_changed, so
// that read goes through the barrier a second time, inside this one.
extern "C" tbs_status_t vob_ob_what_changed_legacy(vob_vob_h_t vobh, int flag, vob_event_order_key_t key, int max,
                                                   vob_event_legacy_long_info_t *events, int *count) {
    return vob_barrier("vob_ob_what_changed_legacy", vobh, [&]() -> tbs_status_t {
        // A zero or negative max becomes a zero-entry request, which keeps the size_t
        // multiplication from wrapping.
        const size_t room = static_cast<size_t>(max > 0 ? max : 0);
        auto *scratch = static_cast<vob_event_long_info_t *>(stg_malloc(room * sizeof(vob_event_long_info_t)));
        if (scratch == nullptr) {
            *count = 0;
            // On allocation failure, count is set to 0 and no read is made.
            return TBS_ST_NO_MEMORY;
        }
        int got = 0;
        const tbs_status_t status = vob_ob_what_changed(vobh, flag, key, max, scratch, &got);
        // Conversion runs only on success, and events needs room for as many entries as were read
        // into scratch.
        for (int i = 0; status == TBS_ST_OK && i < got; ++i) ob_event_to_legacy(&scratch[i], &events[i]);
        // scratch is freed on every path after the read.
        stg_free(scratch);
        *count = status == TBS_ST_OK ? got : 0;
        return status;
    });
}
