// A type found by name for a write that names it, and the public call that says when the VOB
// lacks it.
#include "../vob_call.h"
#include "vobstorlib/type.h"
#include "vobstorlib/type_msg.h"
#include "vobstorlib/vob_type.h"

namespace {

constexpr vob_read::Module kModule{"vob/type", "lib/vob/type_auto"};

bool is_type_mtype(vob_mtype_t mtype) {
    switch (mtype) {
        case VOB_MTYPE_ELEM_TYPE:
        case VOB_MTYPE_BRANCH_TYPE:
        case VOB_MTYPE_ATTR_TYPE:
        case VOB_MTYPE_HLINK_TYPE:
        case VOB_MTYPE_TRIGGER_TYPE:
        case VOB_MTYPE_REPLICA_TYPE:
        case VOB_MTYPE_LABEL_TYPE:
        case VOB_MTYPE_ACTIVITY_TYPE:
        case VOB_MTYPE_STATE_TYPE:
        case VOB_MTYPE_POLICY:
        case VOB_MTYPE_ROLEMAP: return true;
        default: return false;
    }
}

}  // namespace

extern "C" tbs_status_t type_auto_mktype(vob_vob_h_t vobh, const char *name, vob_mtype_t mtype, int flags,
                                         const char *, int *existed, tbs_dbid_t *type) {
    constexpr const char *routine = "type_auto_mktype";
    vob_read::trace_called(kModule, routine);
    if (vobh == nullptr || name == nullptr || existed == nullptr || type == nullptr || !is_type_mtype(mtype)) {
        return vob_read::invalid_arg(kModule, routine, __LINE__);
    }
    *existed = 0;
    *type = 0;
    tbs_dbid_t found = 0;
    const tbs_status_t status = type_lookup(vobh, mtype, name, 0, &found);
    if (status != TBS_ST_OK) return status;
    if ((flags & TYPE_AUTO_GO_ON_IF_EXISTS) != 0) return TBS_ST_NOT_FOUND;
    *existed = 1;
    *type = found;
    return TBS_ST_OK;
}

extern "C" tbs_status_t vob_type_auto_mktype(vob_vob_h_t vobh, const char *name, vob_mtype_t mtype, int flags,
                                             const char *view_tag, int *existed, tbs_dbid_t *type) {
    return vob_barrier("vob_type_auto_mktype", vobh, [&] {
        const tbs_status_t status = type_auto_mktype(vobh, name, mtype, flags, view_tag, existed, type);
        if (status == TBS_ST_NOT_FOUND && (flags & TYPE_AUTO_QUIET) == 0) {
            imsg_print(IMSG_ERROR, _type_vob_msg_table_adr(), TYPE_MSG_AUTO_NOT_FOUND, utl_mtype_to_str(mtype), name,
                       map_get_any_vob_name(vobh));
        }
        return status;
    });
}
