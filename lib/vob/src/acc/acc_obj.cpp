// Object readability and visibility by the object's ACL.
#include "tbssvclib/tbs_acl.h"
#include "vobstorlib/acc.h"
#include "vobstorlib/acc_obj.h"
#include "vobstorlib/map_cred.h"
#include "vobstorlib/map_mode.h"
#include "vobstorlib/map_obj.h"

namespace {

// Answers whether the caller may read an object's information or see its name, judged by an ACL.
// Both public checks pass one right to check_obj, which picks the object whose ACL governs: an
// element itself, a version's element, or a policy or rolemap itself. check_obj then asks ask_acl,
// which reads the handle's permission for that object. Every other kind is granted, as are
// elements and versions whose kind has ACLs not enforced, and any call while the VOB is replaying.
// The quiet argument is ignored.
bool is_element(vob_mtype_t mtype) { return mtype == VOB_MTYPE_DIR_ELEM || mtype == VOB_MTYPE_FILE_ELEM; }

bool is_version(vob_mtype_t mtype) {
    return mtype == VOB_MTYPE_DIR_VERSION || mtype == VOB_MTYPE_DO_VERSION || mtype == VOB_MTYPE_VERSION;
}

// Whether the caller holds rights on object by its ACL: through the handle's permission
// cache, which asks the server when it holds no answer.
tbs_status_t ask_acl(vob_vob_h_t vobh, tbs_dbid_t object, tbs_acl_permission_set_t rights, int *granted) {
    // Replay, the server process and a privileged local caller in recovery are granted without a
    // lookup.
    if (map_is_replaying(vobh) || map_is_server() || map_is_privileged_local_in_recovery(vobh)) {
        *granted = 1;
        return TBS_ST_OK;
    }
    tbs_acl_permission_set_t held = 0;
    if (const tbs_status_t status = map_obj_get_permission(vobh, object, &held); status != TBS_ST_OK) {
        return status;
    }
    *granted = tbs_acl_add_and_check_perms(rights, held) ? 1 : 0;
    return TBS_ST_OK;
}

// The ACL test shared by the object checks: which object's ACL governs, and whether it
// grants rights.
tbs_status_t check_obj(vob_vob_h_t vobh, tbs_dbid_t object, vob_mtype_t mtype, tbs_acl_permission_set_t rights,
                       int *granted) {
    *granted = 0;
    // Replay grants before the meta type is even read.
    if (map_is_replaying(vobh)) {
        *granted = 1;
        return TBS_ST_OK;
    }
    // A meta type of 0 means the caller did not know it, so it is read from the object.
    if (mtype == 0) {
        if (const tbs_status_t status = map_obj_get_mtype(vobh, object, &mtype); status != TBS_ST_OK) return status;
    }
    if (is_element(mtype) || is_version(mtype)) {
        int enforced = 0;
        if (const tbs_status_t status = acc_check_acls_enforced(vobh, static_cast<int>(mtype), &enforced);
            status != TBS_ST_OK) {
            return status;
        }
        if (!enforced) {
            *granted = 1;
            return TBS_ST_OK;
        }
        tbs_dbid_t governing = object;
        // A version carries no ACL of its own here; its element's ACL decides.
        if (is_version(mtype)) {
            if (const tbs_status_t status = map_ver_get_elem(vobh, object, &governing); status != TBS_ST_OK) {
                return status;
            }
        }
        return ask_acl(vobh, governing, rights, granted);
    }
    if (mtype == VOB_MTYPE_POLICY || mtype == VOB_MTYPE_ROLEMAP) return ask_acl(vobh, object, rights, granted);
    *granted = 1;
    return TBS_ST_OK;
}

}  // namespace

extern "C" tbs_status_t acc_check_obj_readability(vob_vob_h_t vobh, tbs_dbid_t object, vob_mtype_t mtype, int quiet,
                                                  int *granted) {
    (void)quiet;
    // Reading information needs the read-info right, while visibility asks only for the read-name
    // right.
    return check_obj(vobh, object, mtype, ACC_RIGHT_READ_INFO, granted);
}

extern "C" tbs_status_t acc_check_obj_visibility(vob_vob_h_t vobh, tbs_dbid_t object, vob_mtype_t mtype, int quiet,
                                                 int *granted) {
    (void)quiet;
    return check_obj(vobh, object, mtype, ACC_RIGHT_READ_NAME, granted);
}
