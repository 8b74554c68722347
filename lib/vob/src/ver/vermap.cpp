// Version-map reads: what a map is, and the version it selects for an element.
#include "../read_frame.h"
#include "ver_internal.h"
#include "vobstorlib/elem.h"
#include "vobstorlib/ob_cursor.h"
#include "vobstorlib/obj_rel.h"
#include "vobstorlib/type.h"
#include "vobstorlib/ver.h"

namespace {

// The same tag as the writes in vermap_w.cpp use; every vob_read call in this file is given this
// module.
constexpr vob_read::Module kModule{"vob/vermap", "lib/vob/vermap"};
// Well-known object indices for map_get_wk_obj; 75 is also the index vermap_w.cpp reads as
// kWkBackstop.
constexpr int kWkBackstopLabel = 75;
constexpr int kWkBaselineLbtypeHltype = 69;
// Buffer size for the single obj_next_hlinks read in vermap_ok_to_remove_lbtype.
constexpr int kBaselineLinks = 10;

// read(&answer) inside a read level of routine on the label type; answer into *out.
template <class T, class Read>
tbs_status_t label_type_read(vob_vob_h_t vobh, const char *routine, tbs_dbid_t label_type, T *out, Read read) {
    // enter is given out before the level opens, so a non-OK status here returns at once with no
    // level to fail.
    if (const tbs_status_t status = vob_read::enter(kModule, routine, __LINE__, out); status != TBS_ST_OK) {
        return status;
    }
    vob_read::Level frame(vobh, kModule, routine);
    // Only a label type is accepted as label_type; any other object fails in start_checked before
    // read runs.
    if (const tbs_status_t status = frame.start_checked(__LINE__, label_type, {VOB_MTYPE_LABEL_TYPE});
        status != TBS_ST_OK) {
        return status;
    }
    // answer starts value-initialised and reaches *out only through end_with, after read
    // succeeded; on failure frame.fail is returned instead.
    T answer{};
    if (const tbs_status_t status = read(&answer); status != TBS_ST_OK) return frame.fail(status, __LINE__);
    return frame.end_with(out, answer);
}

}  // namespace

// The supertype is 0 for an ordinary label type, the backstop for a full map and the base full map
// for an incremental one, as finish in vermap_w.cpp sets them.
extern "C" tbs_status_t vermap_get_info(vob_vob_h_t vobh, tbs_dbid_t label_type, tbs_dbid_t *supertype) {
    return label_type_read(vobh, "vermap_get_info", label_type, supertype,
                           [&](tbs_dbid_t *answer) { return type_get_supertype(vobh, label_type, answer); });
}

// Any nonzero supertype counts as a map, so full and incremental maps both give 1; the flag is
// written even when the read failed, but then only the failure reaches the caller.
extern "C" tbs_status_t vermap_is_vermap(vob_vob_h_t vobh, tbs_dbid_t label_type, int *is_vermap) {
    return label_type_read(vobh, "vermap_is_vermap", label_type, is_vermap, [&](int *answer) {
        tbs_dbid_t supertype = 0;
        const tbs_status_t status = type_get_supertype(vobh, label_type, &supertype);
        *answer = supertype != 0 ? 1 : 0;
        return status;
    });
}

// The answer is 1 only when ver_read::first_item leaves protected_type 0 for the hyperlinks of the
// baseline type read at the label type; a failed well-known lookup returns before that read.
extern "C" tbs_status_t vermap_ok_to_remove_lbtype(vob_vob_h_t vobh, tbs_dbid_t label_type, int *ok) {
    return label_type_read(vobh, "vermap_ok_to_remove_lbtype", label_type, ok, [&](int *answer) {
        tbs_dbid_t hltype = 0;
        if (const tbs_status_t status = map_get_wk_obj(vobh, kWkBaselineLbtypeHltype, &hltype); status != TBS_ST_OK) {
            return status;
        }
        tbs_dbid_t hlinks[kBaselineLinks];
        int protected_type = 0;
        const tbs_status_t status = ver_read::first_item(vobh, &protected_type, [&](ob_cursor_t **cursor, int *count) {
            return obj_next_hlinks(vobh, label_type, hltype, 0, cursor, kBaselineLinks, hlinks, count);
        });
        *answer = protected_type ? 0 : 1;
        return status;
    });
}

extern "C" tbs_status_t vermap_lookup_ver(vob_vob_h_t vobh, tbs_dbid_t map, tbs_dbid_t element, tbs_dbid_t *version) {
    constexpr const char *routine = "vermap_lookup_ver";
    if (const tbs_status_t status = vob_read::enter(kModule, routine, __LINE__, version); status != TBS_ST_OK) {
        return status;
    }
    vob_read::Level frame(vobh, kModule, routine);
    if (const tbs_status_t status = frame.start_checked(__LINE__, map, {VOB_MTYPE_LABEL_TYPE}); status != TBS_ST_OK) {
        return status;
    }
    // The element must be a file or directory element; this check runs inside the level, so it
    // fails through the frame.
    if (const tbs_status_t status = vob_read::check_object(vobh, kModule, routine, __LINE__, element,
                                                           {VOB_MTYPE_FILE_ELEM, VOB_MTYPE_DIR_ELEM});
        status != TBS_ST_OK) {
        return frame.fail(status, __LINE__);
    }
    tbs_dbid_t answer = 0;
    tbs_status_t status = elem_get_label_ver(vobh, element, map, &answer);
    if (status == TBS_ST_NOT_FOUND) {
        // An incremental map falls back on its base, the full map it is a subtype of; a full
        // map's supertype is the predefined BACKSTOP and labels nothing.
        tbs_dbid_t base = 0;
        tbs_dbid_t backstop = 0;
        status = type_get_supertype(vobh, map, &base);
        // The backstop is fetched only when there is a supertype; with base 0 the choice below
        // yields NOT_FOUND anyway.
        if (status == TBS_ST_OK && base != 0) status = map_get_wk_obj(vobh, kWkBackstopLabel, &backstop);
        if (status == TBS_ST_OK) {
            status = base != 0 && base != backstop ? elem_get_label_ver(vobh, element, base, &answer)
                                                   : TBS_ST_NOT_FOUND;
        }
    }
    // A missing label is reported through not_found rather than as a failure.
    if (status == TBS_ST_NOT_FOUND) return frame.not_found();
    if (status != TBS_ST_OK) return frame.fail(status, __LINE__);
    return frame.end_with(version, answer);
}
