// Generic type writes: the supertype and the mastership kind of a type.
#include <set>

#include "../read_frame.h"
#include "dbwirelib/db_type_procs.h"
#include "type_internal.h"
#include "vobstorlib/map_obj.h"
#include "vobstorlib/obj.h"
#include "vobstorlib/obj_w.h"
#include "vobstorlib/type.h"

namespace {

using type_read::kModule;
using type_read::kTypeKinds;

}  // namespace

extern "C" tbs_status_t type_set_supertype(vob_vob_h_t vobh, tbs_dbid_t type, tbs_dbid_t supertype) {
    constexpr const char *routine = "type_set_supertype";
    vob_read::trace_called(kModule, routine);
    if (vobh == nullptr || type == 0 || supertype == 0) return vob_read::invalid_arg(kModule, routine, __LINE__);
    vob_read::Level frame(vobh, kModule, routine);
    if (const tbs_status_t status = frame.start_write(); status != TBS_ST_OK) return status;
    vob_mtype_t mtype = 0;
    if (const tbs_status_t status = map_obj_get_mtype(vobh, type, &mtype); status != TBS_ST_OK) {
        return frame.fail(status, __LINE__);
    }
    if (const tbs_status_t status = vob_read::check_mtype(vobh, kModule, routine, __LINE__, type, kTypeKinds);
        status != TBS_ST_OK) {
        return frame.fail(status, __LINE__);
    }
    if (imsg_should_trace(kModule.tag, 1)) {
        if (const tbs_status_t status = vob_read::check_mtype(vobh, kModule, routine, __LINE__, supertype,
                                                                    std::initializer_list<vob_mtype_t>{mtype});
            status != TBS_ST_OK) {
            return frame.fail(status, __LINE__);
        }
    }
    // The new supertype's own chain must not come round to the type.
    std::set<tbs_dbid_t> seen;
    for (tbs_dbid_t at = supertype; at != 0;) {
        if (at == type) {
            imsg_print(IMSG_ERROR, _type_vob_msg_table_adr(), TYPE_MSG_CIRCULAR_SUPERTYPES);
            return frame.fail(TBS_ST_FAILED, __LINE__);
        }
        if (!seen.insert(at).second) return frame.fail(vob_read::internal_error(kModule, __LINE__), __LINE__);
        if (const tbs_status_t status = type_get_supertype(vobh, at, &at); status != TBS_ST_OK) {
            return frame.fail(status, __LINE__);
        }
    }
    const db_dbid_t list[] = {supertype};
    if (const db_status_t db_status = db_type_set_supertypes(frame.dbh(), type, list, 1); db_status != DB_OK) {
        return frame.fail_db(db_status, __LINE__);
    }
    return frame.end();
}

extern "C" tbs_status_t type_set_master_kind(vob_vob_h_t vobh, tbs_dbid_t type, int kind) {
    constexpr const char *routine = "type_set_master_kind";
    vob_read::trace_called(kModule, routine);
    if (vobh == nullptr || type == 0 || (kind != TYPE_MASTER_SHARED && kind != TYPE_MASTER_UNSHARED)) {
        return vob_read::invalid_arg(kModule, routine, __LINE__);
    }
    vob_read::Level frame(vobh, kModule, routine);
    if (const tbs_status_t status =
            frame.start_write_checked(__LINE__, type,
                                      {VOB_MTYPE_ATTR_TYPE, VOB_MTYPE_HLINK_TYPE, VOB_MTYPE_LABEL_TYPE,
                                       VOB_MTYPE_ACTIVITY_TYPE, VOB_MTYPE_STATE_TYPE});
        status != TBS_ST_OK) {
        return status;
    }
    int current = TYPE_MASTER_NONE;
    if (const tbs_status_t status = type_get_master_kind(vobh, type, &current); status != TBS_ST_OK) {
        return frame.fail(status, __LINE__);
    }
    if (current == kind) return frame.end();
    if (current == TYPE_MASTER_SHARED) {
        imsg_print(IMSG_ERROR, _type_vob_msg_table_adr(), TYPE_MSG_SHARED_TO_UNSHARED);
        return frame.fail(TBS_ST_FAILED, __LINE__);
    }
    if (const tbs_status_t status = obj_set_flag(vobh, type, OBJ_FLAG_SHARED_MASTERSHIP, kind == TYPE_MASTER_SHARED);
        status != TBS_ST_OK) {
        return frame.fail(status, __LINE__);
    }
    return frame.end();
}
