// The caller's rights on an object, and the role map and policy that govern it.
#include "../read_frame.h"
#include "dbwirelib/db_acl_procs.h"
#include "dbwirelib/db_policy_procs.h"
#include "dbwirelib/db_type_procs.h"
#include "../ob/ob_next_internal.h"
#include "vobstorlib/acc_check.h"
#include "vobstorlib/acc_obj.h"
#include "vobstorlib/map_mode.h"
#include "vobstorlib/obj_perm.h"

namespace {

// Normal tracing goes to kObj, while kArgs routes argument and internal errors to the "vob" trace
// under the same source name.
constexpr vob_read::Module kObj{"vob/obj", "lib/vob/obj_perm"};
// Argument and internal errors go to the "vob" trace.
constexpr vob_read::Module kArgs{"vob", kObj.source};
// All three routines below compare map_get_feature_level against this value, but they react
// differently when it is lower: obj_get_permission fails, obj_get_rolemap returns
// TBS_ST_INVALID_ARG, and obj_get_policy succeeds with a zero policy.
constexpr int kAclFeatureLevel = 8;
// This is the well-known object index given to map_get_wk_obj when an object has no rolemap of its
// own and the caller asked for the default.
constexpr int kWkDefaultRolemap = 81;

// Only these five mtypes may carry a rolemap; obj_get_rolemap rejects every other type with
// TBS_ST_INVALID_ARG.
bool has_rolemap(vob_mtype_t mtype) { return mtype == 1 || mtype == 2 || mtype == 5 || mtype == 43 || mtype == 44; }

}  // namespace

extern "C" tbs_status_t obj_get_permission(vob_vob_h_t vobh, tbs_dbid_t object, tbs_acl_permission_set_t *permissions) {
    constexpr const char *routine = "obj_get_permission";
    // *permissions is zeroed before any check, so every failing path after the argument test
    // leaves the caller with an empty set.
    vob_read::trace_called(kObj, routine);
    if (vobh == nullptr || permissions == nullptr) return vob_read::invalid_arg(kArgs, routine, __LINE__);
    *permissions = 0;
    // Once level has started, every return passes through level.fail, level.fail_db or level.end,
    // so the level is always closed.
    vob_read::Level level(vobh, kObj, routine);
    if (const tbs_status_t status = level.start(); status != TBS_ST_OK) return status;
    int feature_level = 0;
    if (const tbs_status_t status = map_get_feature_level(vobh, &feature_level); status != TBS_ST_OK) {
        return level.fail(status, __LINE__);
    }
    if (feature_level < kAclFeatureLevel) {
        return level.fail(vob_read::internal_error(kArgs, __LINE__), __LINE__);
    }
    // Readability is checked first; an object the caller cannot read yields TBS_ST_NO_PERMISSION
    // instead of a permission set.
    int readable = 0;
    if (const tbs_status_t status = acc_check_obj_readability(vobh, object, 0, 1, &readable); status != TBS_ST_OK) {
        return level.fail(status, __LINE__);
    }
    if (!readable) return level.fail(TBS_ST_NO_PERMISSION, __LINE__);
    ObCaller caller;
    if (!caller.read()) return level.fail(TBS_ST_FAILED, __LINE__);
    tbs_acl_permission_set_t answer = 0;
    // ob_whole_or_sid runs one of the two queries depending on the caller's credentials: the first
    // takes whole credentials, the second flat SID credentials. Either one writes answer.
    const db_status_t db_status = ob_whole_or_sid(
        vobh, caller.whole(),
        [&](const credutl_whole_credentials_t *whole) {
            return db_obj_get_permission_whole(level.dbh(), object, whole, &answer);
        },
        [&](const credutl_sid_credentials_t *flat) { return db_obj_get_permission(level.dbh(), object, flat, &answer); });
    // answer is copied out only after a DB_OK, so a failed query leaves *permissions at 0.
    if (db_status != DB_OK) return level.fail_db(db_status, __LINE__);
    *permissions = answer;
    return level.end();
}

extern "C" tbs_status_t obj_get_rolemap(vob_vob_h_t vobh, tbs_dbid_t object, int no_check, int quiet, int use_default,
                                        tbs_dbid_t *rolemap) {
    constexpr const char *routine = "obj_get_rolemap";
    vob_read::trace_called(kObj, routine);
    *rolemap = 0;
    vob_read::Level level(vobh, kObj, routine);
    if (const tbs_status_t status = level.start(); status != TBS_ST_OK) return status;
    int feature_level = 0;
    if (const tbs_status_t status = map_get_feature_level(vobh, &feature_level); status != TBS_ST_OK) {
        return level.fail(status, __LINE__);
    }
    if (feature_level < kAclFeatureLevel) {
        // An older VOB is reported as TBS_ST_INVALID_ARG, but only after the level has ended
        // cleanly; if ending fails, that status is returned instead.
        const tbs_status_t ended = level.end();
        return ended != TBS_ST_OK ? ended : TBS_ST_INVALID_ARG;
    }
    vob_mtype_t mtype = 0;
    if (const tbs_status_t status = map_obj_get_mtype(vobh, object, &mtype); status != TBS_ST_OK) {
        return level.fail(status, __LINE__);
    }
    if (!has_rolemap(mtype)) return level.fail(TBS_ST_INVALID_ARG, __LINE__);
    // When no_check is nonzero, the access check is skipped and the stored rolemap is read
    // directly.
    if (!no_check) {
        int granted = 0;
        if (const tbs_status_t status = acc_check_get_rolemap(vobh, object, mtype, quiet, &granted);
            status != TBS_ST_OK) {
            return level.fail(status, __LINE__);
        }
        // Refusal is not treated as a level failure: the level ends normally, and
        // TBS_ST_NO_PERMISSION is returned unless ending it failed.
        if (!granted) {
            const tbs_status_t ended = level.end();
            return ended != TBS_ST_OK ? ended : TBS_ST_NO_PERMISSION;
        }
    }
    db_dbid_t found = 0;
    if (const db_status_t db_status = db_obj_get_rolemap(level.dbh(), object, &found); db_status != DB_OK) {
        return level.fail_db(db_status, __LINE__);
    }
    // A zero rolemap means the object has none of its own; only with use_default is the well-known
    // default looked up in its place.
    if (found == 0 && use_default) {
        if (const tbs_status_t status = map_get_wk_obj(vobh, kWkDefaultRolemap, &found); status != TBS_ST_OK) {
            return level.fail(status, __LINE__);
        }
    }
    // *rolemap is written only after the level ends successfully, so the caller sees either the
    // full answer or 0.
    if (const tbs_status_t status = level.end(); status != TBS_ST_OK) return status;
    *rolemap = found;
    return TBS_ST_OK;
}

extern "C" tbs_status_t obj_get_policy(vob_vob_h_t vobh, tbs_dbid_t object, tbs_dbid_t *policy) {
    constexpr const char *routine = "obj_get_policy";
    vob_read::trace_called(kObj, routine);
    *policy = 0;
    vob_read::Level level(vobh, kObj, routine);
    if (const tbs_status_t status = level.start(); status != TBS_ST_OK) return status;
    int feature_level = 0;
    if (const tbs_status_t status = map_get_feature_level(vobh, &feature_level); status != TBS_ST_OK) {
        return level.fail(status, __LINE__);
    }
    // On a VOB below the ACL feature level there is no policy: the routine returns OK with *policy
    // left at 0.
    if (feature_level < kAclFeatureLevel) return level.end();
    db_dbid_t rolemap = 0;
    if (const db_status_t db_status = db_obj_get_rolemap(level.dbh(), object, &rolemap); db_status != DB_OK) {
        return level.fail_db(db_status, __LINE__);
    }
    // An object without a rolemap also has no policy, which again means OK with 0.
    if (rolemap == 0) return level.end();
    db_rcursor_h_t cursor = 0;
    db_rolemap_info_t info{};
    // The policy is read from the rolemap's info record. A rolemap dbid that the database no
    // longer knows is reported as missing data, not as a database error.
    if (const db_status_t db_status = db_rolemap_get_info(level.dbh(), rolemap, &cursor, &info, 0);
        db_status != DB_OK) {
        if (db_status == DB_DBID_NOT_FOUND) {
            imsg_print(IMSG_ERROR, _vob_vob_msg_table_adr(), VOB_MSG_MISSING_DATA);
            return level.fail(TBS_ST_FAILED, __LINE__);
        }
        return level.fail_db(db_status, __LINE__);
    }
    // The policy is copied out before db_rolemap_free_data releases info, and the cursor that
    // get_info may have opened is closed afterwards.
    const tbs_dbid_t found = info.policy;
    db_rolemap_free_data(level.dbh(), &info);
    if (cursor != 0) {
        if (const db_status_t db_status = db_cursor_close(level.dbh(), &cursor); db_status != DB_OK) {
            return level.fail_db(db_status, __LINE__);
        }
    }
    if (const tbs_status_t status = level.end(); status != TBS_ST_OK) return status;
    *policy = found;
    return TBS_ST_OK;
}
