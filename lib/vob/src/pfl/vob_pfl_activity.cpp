// Public reads of change-set activities.
#include "vobstorlib/vob_pfl_activity.h"

#include "../vob_call.h"

// Like every entry point in this file, the read is handed to vob_barrier as a lambda, together
// with the entry point's own name and the handle; the lambda captures the arguments by reference,
// and the status vob_barrier returns is passed back unchanged.
extern "C" tbs_status_t vob_pfl_activity_get_info(vob_vob_h_t vobh, tbs_dbid_t activity, stg_area_t area,
                                                  vob_pfl_activity_info_t *info) {
    return vob_barrier("vob_pfl_activity_get_info", vobh,
                       [&] { return pfl_activity_get_info(vobh, activity, area, info); });
}

// Takes the same vob_pfl_activity_info_t type that vob_pfl_activity_get_info fills, and forwards
// the pointer as given.
extern "C" tbs_status_t vob_pfl_activity_free_info(vob_vob_h_t vobh, vob_pfl_activity_info_t *info) {
    return vob_barrier("vob_pfl_activity_free_info", vobh, [&] { return pfl_activity_free_info(vobh, info); });
}

extern "C" tbs_status_t vob_pfl_activity_get_parent(vob_vob_h_t vobh, tbs_dbid_t activity, tbs_dbid_t *stream) {
    return vob_barrier("vob_pfl_activity_get_parent", vobh,
                       [&] { return pfl_activity_get_parent(vobh, activity, stream); });
}

extern "C" tbs_status_t vob_pfl_activity_get_mod_count(vob_vob_h_t vobh, tbs_dbid_t activity, uint32_t *count) {
    return vob_barrier("vob_pfl_activity_get_mod_count", vobh,
                       [&] { return pfl_activity_get_mod_count(vobh, activity, count); });
}

// The headline comes back through a char** out-parameter that is passed straight to
// pfl_activity_get_headline.
extern "C" tbs_status_t vob_pfl_activity_get_headline(vob_vob_h_t vobh, tbs_dbid_t activity, stg_area_t area,
                                                      char **headline) {
    return vob_barrier("vob_pfl_activity_get_headline", vobh,
                       [&] { return pfl_activity_get_headline(vobh, activity, area, headline); });
}

// The change set comes back through two out-parameters, an entries pointer and a count, which are
// the same pair of types that vob_pfl_activity_free_changeset takes by value.
extern "C" tbs_status_t vob_pfl_activity_get_changeset(vob_vob_h_t vobh, tbs_dbid_t activity, stg_area_t area,
                                                       vob_timeline_t **entries, u_int *count) {
    return vob_barrier("vob_pfl_activity_get_changeset", vobh,
                       [&] { return pfl_activity_get_changeset(vobh, activity, area, entries, count); });
}

// Nothing checks entries and count here, so a count that does not match the entries array reaches
// pfl_activity_free_changeset as it is.
extern "C" tbs_status_t vob_pfl_activity_free_changeset(vob_vob_h_t vobh, vob_timeline_t *entries, u_int count) {
    return vob_barrier("vob_pfl_activity_free_changeset", vobh,
                       [&] { return pfl_activity_free_changeset(vobh, entries, count); });
}

extern "C" tbs_status_t vob_pfl_activity_has_changeset(vob_vob_h_t vobh, tbs_dbid_t activity, tbs_boolean_t *has) {
    return vob_barrier("vob_pfl_activity_has_changeset", vobh,
                       [&] { return pfl_activity_has_changeset(vobh, activity, has); });
}

extern "C" tbs_status_t vob_pfl_activity_cset_has_cos(vob_vob_h_t vobh, tbs_dbid_t activity, tbs_boolean_t *has) {
    return vob_barrier("vob_pfl_activity_cset_has_cos", vobh,
                       [&] { return pfl_activity_cset_has_cos(vobh, activity, has); });
}

extern "C" tbs_status_t vob_pfl_activity_get_view(vob_vob_h_t vobh, tbs_dbid_t activity, tbs_dbid_t *view) {
    return vob_barrier("vob_pfl_activity_get_view", vobh, [&] { return pfl_activity_get_view(vobh, activity, view); });
}

// The cursor is passed by address, so the callee can set or advance it from one call to the next;
// max, the activities array and count are forwarded without checks.
extern "C" tbs_status_t vob_pfl_activity_next_activities_all(vob_vob_h_t vobh, ob_cursor_t **cursor, int max,
                                                             tbs_dbid_t *activities, int *count) {
    return vob_barrier("vob_pfl_activity_next_activities_all", vobh,
                       [&] { return pfl_activity_next_activities_all(vobh, cursor, max, activities, count); });
}
