// Extended names of objects, the object-name formatter of the activity messages, and the
// path name of an object's data.
#include "dbwirelib/db_types.h"
#include "kssvclib/stg.h"
#include "../ob/ob_internal.h"
#include "obj_batch.h"
#include "obj_read.h"
#include "vobstorlib/act.h"
#include "vobstorlib/branch.h"
#include "vobstorlib/do.h"
#include "vobstorlib/map_cred.h"
#include "vobstorlib/map_db.h"
#include "vobstorlib/map_obj.h"
#include "vobstorlib/obj.h"
#include "vobstorlib/ver.h"

namespace {

constexpr const char *kTag = "vob/obj";
constexpr const char *kSource = "lib/vob/obj";
// Room for one extended name in obj_get_name_exts, terminator included.
constexpr size_t kNameExtSize = 1024;
// act_obj_name_or_unavail writes up to this many bytes, so its buffer must hold at least
// kActNameSize.
constexpr size_t kActNameSize = 256;

}  // namespace

// The kind decides the name. Version kinds give their id string, derived objects theirs, a branch
// its path name, and any other kind an empty string. A zero size is reported as too long because
// not even the terminator fits.
extern "C" tbs_status_t obj_get_name_ext(vob_vob_h_t vobh, tbs_dbid_t dbid, size_t size, char *buffer) {
    ob_trace_called(kTag, "obj_get_name_ext");
    return obj_in_read_trans(vobh, [&]() -> tbs_status_t {
        vob_mtype_t mtype = 0;
        if (const tbs_status_t status = map_obj_get_mtype(vobh, dbid, &mtype); status != TBS_ST_OK) return status;
        switch (mtype) {
        case VOB_MTYPE_DIR_VERSION:
        case VOB_MTYPE_DO_VERSION:
        case VOB_MTYPE_VERSION: return ver_get_idstr(vobh, dbid, size, buffer);
        case VOB_MTYPE_DERIVED_OBJECT: return do_get_idstr(vobh, dbid, size, buffer);
        case VOB_MTYPE_BRANCH: return branch_get_pname(vobh, dbid, size, buffer);
        default:
            if (size == 0) {
                OB_INT_ERROR("vob", kSource, TBS_MSG_TOO_LONG);
                return TBS_ST_NAME_TOO_LONG;
            }
            buffer[0] = '\0';
            return TBS_ST_OK;
        }
    });
}

extern "C" tbs_status_t obj_get_name_exts(vob_vob_h_t vobh, const tbs_dbid_t *dbids, int count, stg_area_t area,
                                          char **names) {
    ob_trace_called(kTag, "obj_get_name_exts");
    // Cleared first, so entries the batch never reaches read as null.
    for (int i = 0; i < count; ++i) names[i] = nullptr;
    return obj_batch_reads(
        vobh, dbids, count,
        [&](int i) -> tbs_status_t {
            char name[kNameExtSize] = "";
            if (const tbs_status_t status = obj_get_name_ext(vobh, dbids[i], sizeof name, name); status != TBS_ST_OK) {
                return status;
            }
            // Copied into the caller's storage area. A failed copy reports TBS_ST_FAILED.
            names[i] = stg_area_strdup(area, name);
            return names[i] != nullptr ? TBS_ST_OK : TBS_ST_FAILED;
        },
        [&](int i) { names[i] = nullptr; });
}

extern "C" char *act_obj_name_or_unavail(vob_vob_h_t vobh, tbs_dbid_t dbid, char *buffer) {
    // When the name cannot be read, the catalog's not-available text is written instead, so a
    // printable string is returned either way.
    if (map_obj_get_name(vobh, dbid, kActNameSize, buffer) != TBS_ST_OK) {
        imsg_snprintf(buffer, kActNameSize, _act_vob_msg_table_adr(), ACT_MSG_NOT_AVAILABLE);
    }
    return buffer;
}

extern "C" tbs_status_t obj_get_data_pname(vob_vob_h_t vobh, tbs_dbid_t dbid, const tbs_oid_t *oid,
                                           tbs_dbid_t element, int form, size_t size, char *buffer) {
    // Unlike obj_get_name_ext, this starts no read transaction. Version kinds get the version data
    // path, the three derived-object cases go to do_get_data, and other kinds give
    // TBS_ST_NOT_FOUND.
    ob_trace_called(kTag, "obj_get_data_pname");
    vob_mtype_t mtype = 0;
    if (const tbs_status_t status = map_obj_get_mtype(vobh, dbid, &mtype); status != TBS_ST_OK) return status;
    switch (mtype) {
    case VOB_MTYPE_DIR_VERSION:
    case VOB_MTYPE_DO_VERSION:
    case VOB_MTYPE_VERSION: return ver_get_data_pname(vobh, dbid, oid, element, form, size, buffer);
    case VOB_MTYPE_DERIVED_OBJECT:
    case 22:
    case VOB_MTYPE_DERIVED_OBJECT_2: return do_get_data(vobh, dbid, form, size, buffer);
    default: return TBS_ST_NOT_FOUND;
    }
}
