// Public hyperlink reads: each inner read behind the call barrier; the free and the text
// forms traced only.
#include "vobstorlib/vob_hlink.h"

#include "../vob_call.h"

// The lambda captures by reference, so hlink_get_idstr writes into buffer directly, and the status
// passed back is whatever vob_barrier returns for the call named "vob_hlink_get_idstr".
extern "C" tbs_status_t vob_hlink_get_idstr(vob_vob_h_t vobh, tbs_dbid_t hlink, size_t size, char *buffer) {
    return vob_barrier("vob_hlink_get_idstr", vobh, [&] { return hlink_get_idstr(vobh, hlink, size, buffer); });
}

// Passes 0 as the fourth argument to hlink_get_info, while the handle form below passes 1;
// Info::read and Info::read_by_handle in the write file use the same pair of values.
extern "C" tbs_status_t vob_hlink_get_info(vob_vob_h_t vobh, tbs_dbid_t hlink, stg_area_t area, hlink_info_t *info) {
    return vob_barrier("vob_hlink_get_info", vobh, [&] { return hlink_get_info(vobh, hlink, area, 0, info); });
}

// home and hlink are out-parameters that hlink_hlinkh_get_hlink fills through the reference
// capture; nothing is checked here before the barrier.
extern "C" tbs_status_t vob_hlink_hlinkh_get_hlink(vob_vob_h_t vobh, tbs_dbid_t handle, vob_vob_h_t *home,
                                                   tbs_dbid_t *hlink) {
    return vob_barrier("vob_hlink_hlinkh_get_hlink", vobh,
                       [&] { return hlink_hlinkh_get_hlink(vobh, handle, home, hlink); });
}

extern "C" tbs_status_t vob_hlink_hlinkh_get_arrow(vob_vob_h_t vobh, tbs_dbid_t handle, hlink_arrow_t *arrow) {
    return vob_barrier("vob_hlink_hlinkh_get_arrow", vobh, [&] { return hlink_hlinkh_get_arrow(vobh, handle, arrow); });
}

// Uses 1 in the fourth position, the same value Info::read_by_handle passes when the write side
// reads a hyperlink through its handle.
extern "C" tbs_status_t vob_hlink_hlinkh_get_info(vob_vob_h_t vobh, tbs_dbid_t handle, stg_area_t area,
                                                  hlink_info_t *info) {
    return vob_barrier("vob_hlink_hlinkh_get_info", vobh,
                       [&] { return hlink_hlinkh_get_info(vobh, handle, area, 1, info); });
}

// Passes 0 in the extra position between tolerate and end_vobh; the batched form below fills that
// position with 0 too.
extern "C" tbs_status_t vob_hlink_hlinkh_get_one_obj(vob_vob_h_t vobh, tbs_dbid_t handle, int to_end, int tolerate,
                                                     vob_vob_h_t *end_vobh, tbs_dbid_t *dbid, int *unavailable) {
    return vob_barrier("vob_hlink_hlinkh_get_one_obj", vobh, [&] {
        return hlink_hlinkh_get_one_obj(vobh, handle, to_end, tolerate, 0, end_vobh, dbid, unavailable);
    });
}

// handles, vobhs and dbids go on unchanged with count, so their lengths are not checked against
// count here.
extern "C" tbs_status_t vob_hlink_hlinkhs_get_objs(vob_vob_h_t vobh, const tbs_dbid_t *handles, int count,
                                                   int to_end, int tolerate, vob_vob_h_t *vobhs, tbs_dbid_t *dbids,
                                                   int *unavailable) {
    return vob_barrier("vob_hlink_hlinkhs_get_objs", vobh, [&] {
        return hlink_hlinkhs_get_objs(vobh, handles, count, to_end, tolerate, 0, vobhs, dbids, unavailable);
    });
}

// text is an out-parameter filled in the given area; from is handed on as it stands.
extern "C" tbs_status_t vob_hlink_get_text(vob_vob_h_t vobh, tbs_dbid_t hlink, stg_area_t area, int from,
                                           char **text) {
    return vob_barrier("vob_hlink_get_text", vobh, [&] { return hlink_get_text(vobh, hlink, area, from, text); });
}

extern "C" tbs_status_t vob_hlink_view_has_hlink(vob_vob_h_t vobh, const tbs_uuid_t *view, int *has) {
    return vob_barrier("vob_hlink_view_has_hlink", vobh, [&] { return hlink_view_has_hlink(vobh, view, has); });
}

// Takes no VOB handle, so vob_thin gets only the routine name; the write file's Info destructor
// calls hlink_free_hlink_info directly.
extern "C" tbs_status_t vob_hlink_free_hlink_info(hlink_info_t *info) {
    return vob_thin("vob_hlink_free_hlink_info", [&] { return hlink_free_hlink_info(info); });
}

// Like the free, the formatting forms need no VOB handle and go through vob_thin.
extern "C" tbs_status_t vob_hlink_fmt_info(const hlink_info_t *info, const char *from_name, const char *to_name,
                                           stg_area_t area, char **text) {
    return vob_thin("vob_hlink_fmt_info", [&] { return hlink_fmt_info(info, from_name, to_name, area, text); });
}

extern "C" tbs_status_t vob_hlink_fmt_single_ended_info(const hlink_info_t *info, int from_side, const char *name,
                                                        stg_area_t area, char **text) {
    return vob_thin("vob_hlink_fmt_single_ended_info",
                    [&] { return hlink_fmt_single_ended_info(info, from_side, name, area, text); });
}
