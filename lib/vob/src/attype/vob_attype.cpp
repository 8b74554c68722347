// Public reads of attribute types.
#include "../vob_call.h"
#include "vobstorlib/attype.h"
#include "vobstorlib/vob_type.h"

// Each read in this file forwards its arguments unchanged and returns the inner status.
// vob_barrier receives the VOB handle and the routine's name along with the call, and this one
// asks attype_get_vtype for the value type of attr_type.
extern "C" tbs_status_t vob_attype_get_vtype(vob_vob_h_t vobh, tbs_dbid_t attr_type, vob_vtype_t *vtype) {
    return vob_barrier("vob_attype_get_vtype", vobh, [&] { return attype_get_vtype(vobh, attr_type, vtype); });
}

// The same barrier pattern, here with attype_get_info; area is passed through so the value
// information it fills in belongs to the caller's storage area.
extern "C" tbs_status_t vob_attype_get_info(vob_vob_h_t vobh, tbs_dbid_t attr_type, stg_area_t area,
                                            vob_attype_vinfo_t *vinfo) {
    return vob_barrier("vob_attype_get_info", vobh, [&] { return attype_get_info(vobh, attr_type, area, vinfo); });
}

// cursor is passed by address, so repeated calls continue the walk where the last one stopped.
// Each call asks for up to max objects within scope and writes how many it got to count.
extern "C" tbs_status_t vob_attype_next_objs(vob_vob_h_t vobh, tbs_dbid_t attr_type, tbs_dbid_t scope,
                                             ob_cursor_t **cursor, int max, tbs_dbid_t *objects, int *count) {
    return vob_barrier("vob_attype_next_objs", vobh,
                       [&] { return attype_next_objs(vobh, attr_type, scope, cursor, max, objects, count); });
}

// Works like vob_attype_next_objs, but value and flag are also handed to the inner walk to select
// the objects.
extern "C" tbs_status_t vob_attype_val_next_objs(vob_vob_h_t vobh, tbs_dbid_t attr_type, const vob_value_t *value,
                                                 tbs_dbid_t scope, int flag, ob_cursor_t **cursor, int max,
                                                 tbs_dbid_t *objects, int *count) {
    return vob_barrier("vob_attype_val_next_objs", vobh, [&] {
        return attype_val_next_objs(vobh, attr_type, value, scope, flag, cursor, max, objects, count);
    });
}

// Uses vob_thin rather than vob_barrier, because converting the texts, bounds and enumeration list
// into vinfo takes no VOB handle.
extern "C" tbs_status_t vob_attype_strs_to_vinfo(const char *vtype_text, const char *default_text,
                                                 const char *lower_text, int lower_exclusive, const char *upper_text,
                                                 int upper_exclusive, const char *const *enum_texts, int enum_count,
                                                 stg_area_t area, vob_attype_vinfo_t *vinfo) {
    return vob_thin("vob_attype_strs_to_vinfo", [&] {
        return attype_strs_to_vinfo(vtype_text, default_text, lower_text, lower_exclusive, upper_text,
                                    upper_exclusive, enum_texts, enum_count, area, vinfo);
    });
}

// Also goes through vob_thin with no VOB handle, and returns whatever attype_free_vinfo reports
// for vinfo.
extern "C" tbs_status_t vob_attype_free_vinfo(vob_attype_vinfo_t *vinfo) {
    return vob_thin("vob_attype_free_vinfo", [&] { return attype_free_vinfo(vinfo); });
}
