// Public reads of events and the forwarders of the event-info calls.
#include "vobstorlib/vob_event.h"

#include "../vob_call.h"

// Not exported: callers outside the library read an event's object through other calls.
#define VOB_EVENT_LOCAL __attribute__((visibility("hidden")))

// Runs event_get_info inside vob_barrier, which is given the routine name and vobh.
extern "C" tbs_status_t vob_event_get_info(vob_vob_h_t vobh, tbs_dbid_t event, stg_area_t area,
                                           vob_event_info_t *info) {
    return vob_barrier("vob_event_get_info", vobh, [&] { return event_get_info(vobh, event, area, info); });
}

// Hidden visibility keeps this symbol out of the shared library's exports while calls inside the
// library still link.
extern "C" VOB_EVENT_LOCAL tbs_status_t vob_event_get_obj(vob_vob_h_t vobh, tbs_dbid_t event, tbs_dbid_t *object,
                                                          tbs_dbid_t *second) {
    return vob_barrier("vob_event_get_obj", vobh, [&] { return event_get_obj(vobh, event, object, second); });
}

// vob_thin gets no handle; event_get_idstr does not use vobh either.
extern "C" tbs_status_t vob_event_get_idstr(vob_vob_h_t vobh, tbs_dbid_t event, size_t size, char *buffer) {
    return vob_thin("vob_event_get_idstr", [&] { return event_get_idstr(vobh, event, size, buffer); });
}

extern "C" tbs_status_t vob_event_info_get_curr(vob_vob_h_t vobh, stg_area_t area, vob_event_info_t *info) {
    return vob_thin("vob_event_info_get_curr", [&] { return event_info_get_curr(vobh, area, info); });
}

// The trailing pointer is accepted and ignored.
extern "C" tbs_status_t vob_event_info_set_default(const char *login_name, const char *group_name,
                                                   const char *full_name, const char *host_name, struct timeval time,
                                                   const void *) {
    return vob_thin("vob_event_info_set_default",
                    [&] { return event_info_set_default(login_name, group_name, full_name, host_name, time); });
}

extern "C" tbs_status_t vob_event_info_clear_default(void) {
    return vob_thin("vob_event_info_clear_default", [] { return event_info_clear_default(); });
}

// Hidden like vob_event_get_obj.
extern "C" VOB_EVENT_LOCAL tbs_status_t vob_event_info_get_default(vob_vob_h_t vobh, stg_area_t area,
                                                                   vob_event_info_t *info) {
    return vob_thin("vob_event_info_get_default", [&] { return event_info_get_default(vobh, area, info); });
}

extern "C" tbs_status_t vob_event_info_get_def_or_curr(vob_vob_h_t vobh, stg_area_t area, vob_event_info_t *info) {
    return vob_thin("vob_event_info_get_def_or_curr", [&] { return event_info_get_def_or_curr(vobh, area, info); });
}

extern "C" tbs_status_t vob_event_info_free(vob_vob_h_t vobh, vob_event_info_t *info) {
    return vob_thin("vob_event_info_free", [&] { return event_info_free(vobh, info); });
}
