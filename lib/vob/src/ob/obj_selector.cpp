// Object selectors: kind keyword, name and VOB part of an object.
#include <cstdio>

#include "obj_rel_internal.h"
#include "vobstorlib/obj.h"
#include "vobstorlib/obj_selector.h"
#include "vobstorlib/map_cred.h"

namespace {

using obj_rel::kTag;

// Size of the name buffers. A hyperlink identity that does not fit fails with
// TBS_ST_NAME_TOO_LONG.
constexpr std::size_t kNameMax = 1024;

// Meta types whose name is read from the object itself with map_obj_get_name.
bool is_named(vob_mtype_t mtype) {
    return (mtype >= VOB_MTYPE_POOL && mtype <= VOB_MTYPE_REPLICA_TYPE) || mtype == VOB_MTYPE_LABEL_TYPE ||
           mtype == VOB_MTYPE_REPLICA || (mtype >= VOB_MTYPE_ACTIVITY_TYPE && mtype <= VOB_MTYPE_ROLEMAP);
}

// The identity text of a hyperlink: its type's name, "@", its dbid, "@", the VOB's mount
// directory (or tag).
tbs_status_t hlink_name(vob_vob_h_t vobh, tbs_dbid_t hlink, char (&name)[kNameMax]) {
    tbs_dbid_t type = 0;
    char type_name[256] = "";
    const char *directory = nullptr;
    tbs_status_t status = map_obj_get_type(vobh, hlink, &type);
    if (status == TBS_ST_OK) status = map_obj_get_name(vobh, type, sizeof type_name, type_name);
    if (status == TBS_ST_OK) status = map_get_mount_dir_pname(vobh, 0, 1, &directory);
    if (status != TBS_ST_OK) return status;
    // For example, type "Merge", dbid 42 and directory "/vobs/x" give "Merge@42@/vobs/x". The
    // snprintf result is checked so that a truncated identity becomes an error instead of a wrong
    // name.
    const int written = std::snprintf(name, sizeof name, "%s@%u@%s", type_name, static_cast<unsigned>(hlink), directory);
    return written >= 0 && static_cast<std::size_t>(written) < sizeof name ? TBS_ST_OK : TBS_ST_NAME_TOO_LONG;
}

}  // namespace

// Builds a selector from the object's kind keyword, a name and a VOB part. The VOB object and
// hyperlinks carry their VOB inside the name, so vob stays null for them. Every other object must
// be of a named kind; anything else is logged as unsupported and fails with TBS_ST_FAILED.
extern "C" tbs_status_t obj_get_selector(vob_vob_h_t vobh, tbs_dbid_t dbid, size_t size, char *buffer) {
    ob_trace_called(kTag, "obj_get_selector");
    if (vobh == nullptr || dbid == 0 || size == 0 || buffer == nullptr) {
        return obj_rel::invalid_arg("obj_get_selector", __LINE__);
    }
    vob_mtype_t mtype = 0;
    if (const tbs_status_t status = map_obj_get_mtype(vobh, dbid, &mtype); status != TBS_ST_OK) return status;
    if (mtype != VOB_MTYPE_VOB && mtype != VOB_MTYPE_HLINK && !is_named(mtype)) {
        tbs_log_int_error("vob", _vob_vob_msg_table_adr(), VOB_MSG_OP_NOT_SUPPORTED, obj_rel::kSource, __LINE__, 0,
                          "obj_get_genl_selector_from_dbid", utl_mtype_to_str(mtype));
        return TBS_ST_FAILED;
    }
    int kind = 0;
    if (const tbs_status_t status = obj_get_selector_kind(vobh, dbid, &kind); status != TBS_ST_OK) return status;
    char name[kNameMax] = "";
    const char *vob = nullptr;
    tbs_status_t status = TBS_ST_OK;
    if (mtype == VOB_MTYPE_VOB) {
        // The VOB object is named by its VOB name, cut to fit kNameMax if it is longer.
        std::snprintf(name, sizeof name, "%s", map_get_any_vob_name(vobh));
    } else if (mtype == VOB_MTYPE_HLINK) {
        status = hlink_name(vobh, dbid, name);
    } else {
        status = map_obj_get_name(vobh, dbid, sizeof name, name);
        // For a named object, the VOB part of the selector is the mount directory, or the tag.
        if (status == TBS_ST_OK) status = map_get_mount_dir_pname(vobh, 0, 1, &vob);
    }
    if (status != TBS_ST_OK) return status;
    // A selector cut short would name another object: refuse it.
    if (utl_create_objsel(kind, name, vob, size, buffer) != 0) {
        OB_INT_ERROR(kTag, obj_rel::kSource, TBS_MSG_TOO_LONG);
        return TBS_ST_NAME_TOO_LONG;
    }
    return TBS_ST_OK;
}
