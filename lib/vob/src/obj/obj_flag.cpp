// Object flag words and the VOB-wide switches kept in the VOB object's flags.
#include "kssvclib/imsg.h"
#include "../ob/ob_internal.h"
#include "vobstorlib/map_obj.h"
#include "vobstorlib/obj.h"
#include "vobstorlib/obj_msg.h"

// Answers 1 when any bit of mask is set in the object's flags; for example, flags 0x6 with mask
// 0x4 give 1. If the flags cannot be read, flag stays 0.
extern "C" tbs_status_t obj_get_flag(vob_vob_h_t vobh, tbs_dbid_t dbid, vob_object_flags_t mask, int *flag) {
    *flag = 0;
    vob_object_flags_t flags = 0;
    if (const tbs_status_t status = map_obj_get_flags(vobh, dbid, &flags); status != TBS_ST_OK) {
        return status;
    }
    *flag = (flags & mask) != 0 ? 1 : 0;
    return TBS_ST_OK;
}

extern "C" tbs_status_t obj_get_guard_flag(vob_vob_h_t vobh, tbs_dbid_t dbid, int *flag) {
    ob_trace_called("vob/obj", "obj_get_guard_flag");
    return obj_get_flag(vobh, dbid, OBJ_FLAG_GUARDED, flag);
}

extern "C" tbs_status_t obj_get_msdos_flag(vob_vob_h_t vobh, tbs_dbid_t dbid, int *flag) {
    ob_trace_called("vob/obj", "obj_get_msdos_flag");
    return obj_get_flag(vobh, dbid, OBJ_FLAG_PC_LINE_COUNT, flag);
}

extern "C" tbs_status_t obj_get_mod_master(vob_vob_h_t vobh, tbs_dbid_t dbid, int *flag) {
    return obj_get_flag(vobh, dbid, OBJ_FLAG_MOD_MASTER, flag);
}

// Flags with OBJ_FLAG_MERGETYPE3 set print an error and fail, leaving mergetype 0. Otherwise the
// merge type is bits 9 to 11 of the flags; for example, flags 0x400 give (0x400 >> 9) & 7 = 2.
extern "C" tbs_status_t obj_get_mergetype(vob_vob_h_t vobh, tbs_dbid_t dbid, int *mergetype) {
    ob_trace_called("vob/obj", "obj_get_mergetype");
    *mergetype = 0;
    vob_object_flags_t flags = 0;
    if (const tbs_status_t status = map_obj_get_flags(vobh, dbid, &flags); status != TBS_ST_OK) {
        return status;
    }
    if ((flags & OBJ_FLAG_MERGETYPE3) != 0) {
        imsg_print(IMSG_ERROR, _obj_vob_msg_table_adr(), OBJ_MSG_UNKNOWN_MERGETYPE);
        return TBS_ST_FAILED;
    }
    *mergetype = static_cast<int>((flags >> 9) & 7u);
    return TBS_ST_OK;
}

// A replaying handle is always allowed. Otherwise the answer is the inverse of the block flag on
// the VOB's well-known object, and a failed lookup or a zero object answers 0.
extern "C" int ob_remote_privileged_allowed(vob_vob_h_t vobh) {
    if (vobh != nullptr && vobh->magic == VOB_VOBH_MAGIC && vobh->replaying) {
        return 1;
    }
    tbs_dbid_t vob_object = 0;
    int denied = 0;
    if (map_get_wk_obj(vobh, MAP_WKOBJ_VOB, &vob_object) != TBS_ST_OK || vob_object == 0 ||
        obj_get_flag(vobh, vob_object, OBJ_FLAG_BLOCK_REMOTE_PRIVILEGED, &denied) != TBS_ST_OK) {
        return 0;  // unknown: not allowed
    }
    return denied ? 0 : 1;
}
