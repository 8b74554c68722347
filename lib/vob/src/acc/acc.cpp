// The open-VOB access check.
#include "../db_failure.h"
#include "dbwirelib/db_credmap.h"
#include "dbwirelib/dbrpc.h"
#include "kssvclib/credutl.h"
#include "kssvclib/imsg.h"
#include "vobstorlib/acc.h"
#include "vobstorlib/map_db.h"
#include "vobstorlib/map_mode.h"
#include "vobstorlib/map_obj.h"

namespace {

// Operation code sent with the server's permission query, paired with the kVobAccess right.
constexpr vob_op_t kOpReadInfo = 129;
constexpr tbs_acl_permission_set_t kVobAccess = 0x4000;
constexpr int kVobMtype = 1;

// Whether the caller holds the VOB-access right on the VOB object, asked of the server.
tbs_status_t check_vob_access(vob_vob_h_t vobh, int *granted) {
    *granted = 0;
    tbs_dbid_t vob_object = 0;
    // The right is checked on the VOB's well-known VOB object, so a failed lookup ends the check
    // before credentials are read.
    if (const tbs_status_t status = map_get_wk_obj(vobh, MAP_WKOBJ_VOB, &vob_object); status != TBS_ST_OK) {
        return status;
    }
    credutl_whole_credentials_t caller{};
    if (credutl_get_complete_whole_credentials(&caller) != TBS_ST_OK) {
        return TBS_ST_FAILED;
    }
    db_db_h_t token = nullptr;
    tbs_status_t status = map_db_start_trans(vobh, DB_AREA_MAIN, DB_INTENT_READ, &token);
    if (status == TBS_ST_OK) {
        tbs_boolean_t answer = 0;
        const db_status_t db_status =
            db_obj_check_permission_whole(token, vob_object, kOpReadInfo, &caller, kVobAccess, &answer);
        // A refusal (DB_NO_PERMISSION) is an answer, not a failure: the transaction ends normally
        // and *granted comes from answer. Any other status goes to vob_db_failure with the token.
        if (db_status != DB_OK && db_status != DB_NO_PERMISSION) {
            status = vob_db_failure(vobh, &token, db_status, "vob/acc", "lib/vob/acc", __LINE__);
        } else {
            *granted = answer ? 1 : 0;
            status = map_db_end_trans(vobh, &token);
        }
    }
    // Runs after both transaction outcomes, so every return after the credentials were obtained
    // releases them.
    credutl_free_whole_credentials(&caller);
    return status;
}

}  // namespace

// Sets *allowed before each return, and the order matters. Replay and server processes pass, then
// privileged local recovery, then a VOB still being made, then VOBs not enforcing ACLs for
// kVobMtype. Only the rest ask the server, and quiet is ignored.
extern "C" tbs_status_t acc_check_open_vob(vob_vob_h_t vobh, int quiet, int *allowed) {
    (void)quiet;
    *allowed = 1;
    if (map_is_replaying(vobh) || map_is_server()) {
        return TBS_ST_OK;
    }
    if (map_is_privileged_local_in_recovery(vobh)) {
        if (!map_is_quiet_acl_recovery(vobh)) {
            imsg_print(IMSG_WARNING, nullptr, IMSG_LITERAL,
                       "VOB ACL recovery is enabled. You have full access to elements, policies and rolemaps.\n");
        }
        return TBS_ST_OK;
    }
    *allowed = 0;
    if (map_is_making_vob(vobh)) {
        *allowed = 1;
        return TBS_ST_OK;
    }
    int enforced = 0;
    if (const tbs_status_t status = acc_check_acls_enforced(vobh, kVobMtype, &enforced); status != TBS_ST_OK) {
        return status;
    }
    if (!enforced) {
        *allowed = 1;
        return TBS_ST_OK;
    }
    return check_vob_access(vobh, allowed);
}
