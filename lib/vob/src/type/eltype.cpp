// Element types: the meta type of the elements an element type makes, its preserve-time
// flag and its merge type.
#include "../read_frame.h"
#include "dbwirelib/db_type_procs.h"
#include "vobstorlib/map_obj.h"
#include "vobstorlib/obj.h"
#include "vobstorlib/type.h"

namespace {

// Tag and source name used for tracing and error logs throughout this file.
constexpr vob_read::Module kEltype{"vob/eltype", "lib/vob/eltype"};
// Size of the scratch buffer db_type_get_info fills with the manager name, which these reads never
// use.
constexpr int kManagerSize = 256;

}  // namespace

extern "C" tbs_status_t eltype_get_elem_mtype(vob_vob_h_t vobh, tbs_dbid_t eltype, vob_mtype_t *elem_mtype) {
    vob_read::trace_called(kEltype, "eltype_get_elem_mtype");
    *elem_mtype = VOB_MTYPE_NONE;
    // Refuses any object that is not an element type before a read level is opened.
    if (const tbs_status_t status = vob_read::check_object(vobh, kEltype, "eltype_get_elem_mtype", __LINE__, eltype,
                                                           {VOB_MTYPE_ELEM_TYPE});
        status != TBS_ST_OK) {
        return status;
    }
    vob_read::Level level(vobh, kEltype, "eltype_get_elem_mtype");
    if (const tbs_status_t status = level.start(); status != TBS_ST_OK) {
        return status;
    }
    vob_mtype_t value = VOB_MTYPE_NONE;
    char manager[kManagerSize];
    // Only the element meta type slot is wanted; the occurs slot is null and the manager name is
    // read into the buffer and dropped.
    if (const db_status_t db_status = db_type_get_info(level.dbh(), eltype, nullptr, &value, kManagerSize, manager);
        db_status != DB_OK) {
        return level.fail_db(db_status, __LINE__);
    }
    // The result is published only after the level ends successfully.
    if (const tbs_status_t status = level.end(); status != TBS_ST_OK) {
        return status;
    }
    *elem_mtype = value;
    return TBS_ST_OK;
}

extern "C" tbs_status_t eltype_get_info(vob_vob_h_t vobh, tbs_dbid_t eltype, vob_mtype_t *elem_mtype, int *preserve) {
    vob_read::trace_called(kEltype, "eltype_get_info");
    *elem_mtype = VOB_MTYPE_NONE;
    *preserve = 0;
    vob_mtype_t value = VOB_MTYPE_NONE;
    // Reuses eltype_get_elem_mtype, which also checks that eltype is an element type.
    if (const tbs_status_t status = eltype_get_elem_mtype(vobh, eltype, &value); status != TBS_ST_OK) {
        return status;
    }
    vob_object_flags_t flags = 0;
    if (const tbs_status_t status = map_obj_get_flags(vobh, eltype, &flags); status != TBS_ST_OK) {
        return status;
    }
    *elem_mtype = value;
    *preserve = (flags & OBJ_FLAG_PRESERVE_TIME) != 0 ? 1 : 0;
    return TBS_ST_OK;
}

extern "C" tbs_status_t eltype_get_mergetype(vob_vob_h_t vobh, tbs_dbid_t eltype, int *merge_type) {
    vob_read::trace_called(kEltype, "eltype_get_mergetype");
    // The merge type is read by the generic object call, with no element-type check here.
    return obj_get_mergetype(vobh, eltype, merge_type);
}
