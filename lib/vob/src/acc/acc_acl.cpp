// ACL checks: asking objects' ACLs (permission cache, then the server), the refusal report,
// access to the VOB, and the ACL-only checks of objects, directories, role maps and types.
#include <string>

#include "../db_failure.h"
#include "../ob/ob_next_internal.h"
#include "../read_frame.h"
#include "acc_internal.h"
#include "dbwirelib/db_acl_procs.h"
#include "kssvclib/strutl.h"
#include "tbssvclib/tbs_msg.h"
#include "vobstorlib/acc.h"
#include "vobstorlib/acc_check.h"
#include "vobstorlib/acc_obj.h"
#include "vobstorlib/map_cred.h"
#include "vobstorlib/map_mode.h"
#include "vobstorlib/map_obj.h"
#include "vobstorlib/obj_perm.h"
#include "vobstorlib/policy.h"
#include "vobstorlib/utl.h"

namespace {

constexpr vob_read::Module kAcc{"vob/acc", "lib/vob/acc_acl"};
constexpr vob_op_t kOpReadName = 128;
constexpr vob_op_t kOpReadInfo = 129;
constexpr vob_op_t kOpWriteInfo = 132;
constexpr vob_op_t kOpSearchInfo = 133;
constexpr vob_op_t kOpGetRolemap = 134;
// Rights bits asked of object ACLs. Each public check pairs one with an op code; for example,
// readability sends kOpReadInfo with kReadInfo.
constexpr tbs_acl_permission_set_t kReadInfo = 0x4000;
constexpr tbs_acl_permission_set_t kReadName = 0x2000;
constexpr tbs_acl_permission_set_t kWriteDir = 0x40;
constexpr tbs_acl_permission_set_t kLookupDir = 0x80;
constexpr tbs_acl_permission_set_t kReadRolemap = 0x20000;
constexpr tbs_acl_permission_set_t kMkpolicy = 0x1;
constexpr tbs_acl_permission_set_t kMkrolemap = 0x2;
constexpr tbs_acl_permission_set_t kRemove = 0x10000;
constexpr tbs_acl_permission_set_t kModProps = 0x8000;
// Buffer size for the role-map name and for the fallback rights text.
constexpr size_t kNameSize = 1024;

bool is_element(vob_mtype_t mtype) { return mtype == VOB_MTYPE_DIR_ELEM || mtype == VOB_MTYPE_FILE_ELEM; }
bool is_version(vob_mtype_t mtype) {
    return mtype == VOB_MTYPE_DIR_VERSION || mtype == VOB_MTYPE_DO_VERSION || mtype == VOB_MTYPE_VERSION;
}
bool is_type_mtype(vob_mtype_t mtype) {
    // The meta types acc_check_type_operation_acl accepts, compared as raw numbers.
    return (mtype >= 13 && mtype <= 18) || mtype == 20 || mtype == 27 || mtype == 29 || mtype == 43 || mtype == 44;
}

// The server's answer whether the caller holds rights on object: 489 with whole credentials,
// else 371 with flat ones (also after a server without 489 has been met once). A refusal
// (status 17) is an answer, not a failure.
db_status_t ask_server(vob_vob_h_t vobh, db_db_h_t token, tbs_dbid_t object, vob_op_t op,
                       const credutl_whole_credentials_t *caller, tbs_acl_permission_set_t rights, bool *granted) {
    tbs_boolean_t answer = 0;
    // ob_whole_or_sid runs one of the two lambdas. Both write the same answer through the
    // reference capture, so the code below does not depend on which form was used.
    const db_status_t db_status = ob_whole_or_sid(
        vobh, caller,
        [&](const credutl_whole_credentials_t *whole) {
            return db_obj_check_permission_whole(token, object, op, whole, rights, &answer);
        },
        [&](const credutl_sid_credentials_t *flat) {
            return db_obj_check_permission(token, object, op, flat, rights, &answer);
        });
    *granted = db_status == DB_OK && answer != 0;
    // A refusal is turned into DB_OK, so callers treat only real database errors as failures.
    return db_status == DB_NO_PERMISSION ? DB_OK : db_status;
}

// One right of one object, by the ACL that governs its kind (readability, visibility and the
// directory rights).
tbs_status_t check_obj_subr(vob_vob_h_t vobh, tbs_dbid_t object, vob_mtype_t mtype, int quiet, int *granted,
                            vob_op_t op, tbs_acl_permission_set_t right) {
    *granted = 0;
    // During replay every right is granted without reading anything.
    if (map_is_replaying(vobh)) {
        *granted = 1;
        return TBS_ST_OK;
    }
    // A meta type of 0 means not known by the caller, so it is read from the object.
    if (mtype == 0) {
        if (const tbs_status_t status = map_obj_get_mtype(vobh, object, &mtype); status != TBS_ST_OK) return status;
    }
    tbs_dbid_t governing = object;
    vob_mtype_t governing_mtype = mtype;
    // Elements and versions follow ACLs only when the VOB enforces them for that meta type. A
    // version is judged by its element's ACL. governing_mtype is reset to 0 so that
    // acc_check_acl_objs reads the element's own meta type.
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
        if (is_version(mtype)) {
            if (const tbs_status_t status = map_ver_get_elem(vobh, object, &governing); status != TBS_ST_OK) {
                return status;
            }
            governing_mtype = 0;
        }
    } else if (mtype != VOB_MTYPE_POLICY && mtype != VOB_MTYPE_ROLEMAP) {
        *granted = 1;
        return TBS_ST_OK;
    }
    // Only the first entry is asked (mask ACC_ACL_FIRST), and the result goes straight to the
    // caller's granted.
    const acc_acl_objs_t list{op, governing, governing_mtype, 0, 0, ACC_ACL_FIRST, right, right, granted};
    return acc_check_acl_objs(vobh, quiet, &list);
}

}  // namespace

// Visits the mask bits in order from ACC_ACL_FIRST up to ACC_ACL_PRIVILEGED and stops at the first
// that grants. For example, with mask FIRST|VOB the object is asked first, and the VOB object only
// if the object refused. A failed read returns at once with *list->granted still 0. If no bit
// grants, the result is OK and refused.
extern "C" tbs_status_t acc_check_acl_objs(vob_vob_h_t vobh, int quiet, const acc_acl_objs_t *list) {
    *list->granted = 0;
    // Privileged local recovery and replay grant everything without reading any ACL.
    if (map_is_privileged_local_in_recovery(vobh) || map_is_replaying(vobh)) {
        *list->granted = 1;
        return TBS_ST_OK;
    }
    // Asks one object; a missing object is skipped.
    const auto ask = [&](tbs_dbid_t object, vob_mtype_t mtype, tbs_acl_permission_set_t rights,
                         int *granted) -> tbs_status_t {
        // An entry with object 0 is skipped and leaves granted at 0.
        if (object == 0) return TBS_ST_OK;
        if (mtype == 0) {
            if (const tbs_status_t status = map_obj_get_mtype(vobh, object, &mtype); status != TBS_ST_OK) {
                return status;
            }
        }
        // quiet is passed through, so when not quiet each refusing entry prints its own report.
        return acc_check_db_acl(granted, vobh, list->op, object, mtype, rights, quiet);
    };
    for (uint32_t bit = ACC_ACL_FIRST; bit <= ACC_ACL_PRIVILEGED; bit <<= 1) {
        if ((list->mask & bit) == 0) continue;
        int granted = 0;
        tbs_status_t status = TBS_ST_OK;
        switch (bit) {
        case ACC_ACL_FIRST:
            status = ask(list->first, list->first_mtype, list->first_rights, &granted);
            break;
        case ACC_ACL_SECOND:
            status = ask(list->second, list->second_mtype, list->second_rights, &granted);
            break;
        case ACC_ACL_VOB: {
            tbs_dbid_t vob_object = 0;
            status = map_get_wk_obj(vobh, MAP_WKOBJ_VOB, &vob_object);
            // The VOB entry is asked with first_rights, not with rights of its own.
            if (status == TBS_ST_OK) status = ask(vob_object, VOB_MTYPE_VOB, list->first_rights, &granted);
            break;
        }
        case ACC_ACL_PRIVILEGED:
            // The privileged entry reads no ACL. It only asks whether the caller holds privileged
            // credentials on the server.
            granted = map_has_priv_creds_on_server(vobh);
            break;
        default:
            // A set bit between the four handled ones is reported as an internal error.
            vob_read::internal_error(acc_internal::kIntError, __LINE__);
            return TBS_ST_FAILED;
        }
        if (status != TBS_ST_OK) return status;
        if (granted) {
            *list->granted = 1;
            return TBS_ST_OK;
        }
    }
    return TBS_ST_OK;
}

// Checks the cache before the server. map_obj_get_permission gives the rights already held on the
// object. If tbs_acl_add_and_check_perms accepts the requested rights against them, no transaction
// is opened. Otherwise the server is asked inside a read Level.
extern "C" tbs_status_t acc_check_db_acl(int *granted, vob_vob_h_t vobh, vob_op_t op, tbs_dbid_t object,
                                         vob_mtype_t mtype, tbs_acl_permission_set_t rights, int quiet) {
    *granted = 0;
    // A server process is always granted.
    if (map_is_server()) {
        *granted = 1;
        return TBS_ST_OK;
    }
    tbs_acl_permission_set_t held = 0;
    if (const tbs_status_t status = map_obj_get_permission(vobh, object, &held); status != TBS_ST_OK) return status;
    if (tbs_acl_add_and_check_perms(rights, held)) {
        *granted = 1;
        return TBS_ST_OK;
    }
    ObCaller caller;
    // The caller's credentials are read before the Level starts. If they cannot be read, the
    // result is TBS_ST_FAILED with nothing opened.
    if (!caller.read()) return TBS_ST_FAILED;
    vob_read::Level level(vobh, kAcc, "acc_check_db_acl");
    if (const tbs_status_t status = level.start(); status != TBS_ST_OK) return status;
    bool server_granted = false;
    if (const db_status_t db_status =
            ask_server(vobh, level.dbh(), object, op, caller.whole(), rights, &server_granted);
        db_status != DB_OK) {
        // On a database error, fail_db on the Level supplies the return status.
        return level.fail_db(db_status, __LINE__);
    }
    // The Level is ended before acting on the answer, so a failing end returns refused.
    if (const tbs_status_t status = level.end(); status != TBS_ST_OK) return status;
    if (server_granted) {
        *granted = 1;
        // After a server grant, the object permission cache is flushed. The flush status becomes
        // the return value even though *granted is already 1.
        return map_objperm_cache_action(vobh, MAP_CACHE_FLUSH);
    }
    // A refusal is reported only when not quiet, and it still returns TBS_ST_OK.
    if (!quiet) acc_report_acl_action(vobh, mtype, op, object, rights, IMSG_ERROR);
    return TBS_ST_OK;
}

// Prints ACC_MSG_NO_PERMISSION for the op, then one refusal line with the ACL kind and the rights
// text. The role map's name is added when the object has one.
extern "C" void acc_report_acl_action(vob_vob_h_t vobh, vob_mtype_t mtype, vob_op_t op, tbs_dbid_t object,
                                      tbs_acl_permission_set_t rights, int kind) {
    char rolemap_name[kNameSize] = "";
    tbs_dbid_t rolemap = 0;
    // named holds only when obj_get_rolemap succeeds, gives a nonzero role map, and that map's
    // name is read.
    const bool named = obj_get_rolemap(vobh, object, 1, 1, 1, &rolemap) == TBS_ST_OK && rolemap != 0 &&
                       map_obj_get_name(vobh, rolemap, sizeof rolemap_name, rolemap_name) == TBS_ST_OK;
    std::string rights_text;
    int count = 0;
    const tbs_acl_perm_name_t *table = nullptr;
    tbs_acl_generic_map map{};
    // The rights text comes from the meta type's permission table. Failing that, the raw bits are
    // shown: for example, rights 0x4000 give "<<can't convert bits 0x00004000 to string>>". If
    // formatting fails too, a generic text is used.
    if (policy_get_app_perms(mtype, &count, &table, &map) == TBS_ST_OK) {
        rights_text = tbs_acl_utl_perm_set_to_str(rights, table, static_cast<uint32_t>(count), &map);
    } else {
        char bits[kNameSize];
        rights_text = strutl_snprintf(bits, sizeof bits, "<<can't convert bits %#.8x to string>>", rights) == 0
                          ? bits
                          : "<<can't convert bits to string>>";
    }
    const std::string acl_kind = utl_policy_acl_type_to_str(mtype);
    const imsg_msg_table_t *catalog = _acc_vob_msg_table_adr();
    imsg_print(kind, catalog, ACC_MSG_NO_PERMISSION, acc_internal::op_text(op).c_str());
    if (named) {
        imsg_print(kind, catalog, ACC_MSG_ACL_REFUSED_ROLEMAP, acl_kind.c_str(), rolemap_name, rights_text.c_str());
    } else {
        imsg_print(kind, catalog, ACC_MSG_ACL_REFUSED, acl_kind.c_str(), rights_text.c_str());
    }
}

// Makes the same server query as acc_check_db_acl, always on the VOB object with kOpReadInfo and
// kReadInfo. It uses the credentials passed in and skips the permission cache and the cache flush.
extern "C" tbs_status_t acc_check_vob_access(vob_vob_h_t vobh, const credutl_whole_credentials_t *caller, int quiet,
                                             int *granted) {
    *granted = 0;
    tbs_dbid_t vob_object = 0;
    if (const tbs_status_t status = map_get_wk_obj(vobh, MAP_WKOBJ_VOB, &vob_object); status != TBS_ST_OK) {
        return status;
    }
    vob_read::Level level(vobh, kAcc, "acc_check_vob_access");
    if (const tbs_status_t status = level.start(); status != TBS_ST_OK) return status;
    bool server_granted = false;
    if (const db_status_t db_status =
            ask_server(vobh, level.dbh(), vob_object, kOpReadInfo, caller, kReadInfo, &server_granted);
        db_status != DB_OK) {
        return level.fail_db(db_status, __LINE__);
    }
    // The report is printed while the Level is still open.
    if (!server_granted && !quiet) {
        acc_report_acl_action(vobh, VOB_MTYPE_VOB, kOpReadInfo, vob_object, kReadInfo, IMSG_ERROR);
    }
    *granted = server_granted ? 1 : 0;
    // *granted already holds the server's answer, even if ending the Level fails.
    return level.end();
}

// No making-VOB case appears here because acc_check_acls_enforced reports not enforced for a VOB
// being made. The final query goes through acc_check_acl_objs with only ACC_ACL_VOB, so the
// permission cache is tried before the server.
extern "C" tbs_status_t acc_check_open_vob(vob_vob_h_t vobh, int quiet, int *allowed) {
    *allowed = 1;
    if (map_is_replaying(vobh) || map_is_server()) return TBS_ST_OK;
    if (map_is_privileged_local_in_recovery(vobh)) {
        if (!map_is_quiet_acl_recovery(vobh)) imsg_print(IMSG_WARNING, _acc_vob_msg_table_adr(), ACC_MSG_ACL_RECOVERY);
        return TBS_ST_OK;
    }
    *allowed = 0;
    int enforced = 0;
    if (const tbs_status_t status = acc_check_acls_enforced(vobh, VOB_MTYPE_VOB, &enforced); status != TBS_ST_OK) {
        return status;
    }
    if (!enforced) {
        *allowed = 1;
        return TBS_ST_OK;
    }
    const acc_acl_objs_t list{kOpReadInfo, 0, 0, 0, 0, ACC_ACL_VOB, kReadInfo, 0, allowed};
    return acc_check_acl_objs(vobh, quiet, &list);
}

extern "C" tbs_status_t acc_check_obj_readability(vob_vob_h_t vobh, tbs_dbid_t object, vob_mtype_t mtype, int quiet,
                                                  int *granted) {
    // The four wrappers below differ only in the op code and right passed to check_obj_subr.
    return check_obj_subr(vobh, object, mtype, quiet, granted, kOpReadInfo, kReadInfo);
}

extern "C" tbs_status_t acc_check_obj_visibility(vob_vob_h_t vobh, tbs_dbid_t object, vob_mtype_t mtype, int quiet,
                                                 int *granted) {
    return check_obj_subr(vobh, object, mtype, quiet, granted, kOpReadName, kReadName);
}

extern "C" tbs_status_t acc_check_nsdir_writability(vob_vob_h_t vobh, tbs_dbid_t object, vob_mtype_t mtype,
                                                   int quiet, int *granted) {
    return check_obj_subr(vobh, object, mtype, quiet, granted, kOpWriteInfo, kWriteDir);
}

extern "C" tbs_status_t acc_check_nsdir_searchability(vob_vob_h_t vobh, tbs_dbid_t object, vob_mtype_t mtype,
                                                     int quiet, int *granted) {
    return check_obj_subr(vobh, object, mtype, quiet, granted, kOpSearchInfo, kLookupDir);
}

// Reads neither enforcement nor a version's element. The object's own ACL is asked for
// kReadRolemap, and replay grants.
extern "C" tbs_status_t acc_check_get_rolemap(vob_vob_h_t vobh, tbs_dbid_t object, vob_mtype_t mtype, int quiet,
                                              int *granted) {
    if (map_is_replaying(vobh)) {
        *granted = 1;
        return TBS_ST_OK;
    }
    const acc_acl_objs_t list{kOpGetRolemap, object, mtype, 0, 0, ACC_ACL_FIRST, kReadRolemap, 0, granted};
    return acc_check_acl_objs(vobh, quiet, &list);
}

// Creation ops (5, 123, 125) take no type object and check the VOB object's ACL for the policy or
// role-map make right. Removal ops (6, 124, 126) and property ops (35, 130, 131) check the type
// object's own ACL. Any other op returns TBS_ST_FAILED, refused.
extern "C" tbs_status_t acc_check_type_operation_acl(vob_vob_h_t vobh, vob_mtype_t mtype, int *granted,
                                                     tbs_dbid_t type, vob_op_t op) {
    *granted = 0;
    const bool making = op == 5 || op == 123 || op == 125;
    if (making ? (type != 0 || !is_type_mtype(mtype)) : type == 0) {
        vob_read::invalid_arg(acc_internal::kIntError, "acc", __LINE__);
    }
    // A meta type given as 0 is read from the type object.
    if (mtype == 0 && type != 0) {
        if (const tbs_status_t status = map_obj_get_mtype(vobh, type, &mtype); status != TBS_ST_OK) return status;
    }
    if (!is_type_mtype(mtype)) vob_read::invalid_arg(acc_internal::kIntError, "acc", __LINE__);
    // The default asks the type object. For creation the mask switches to ACC_ACL_VOB, which reads
    // first_rights, so setting first_rights is enough.
    acc_acl_objs_t list{op, type, mtype, 0, 0, ACC_ACL_FIRST, 0, 0, granted};
    if (making) {
        list.mask = ACC_ACL_VOB;
        if (mtype == VOB_MTYPE_POLICY) {
            list.first_rights = kMkpolicy;
        } else if (mtype == VOB_MTYPE_ROLEMAP) {
            list.first_rights = kMkrolemap;
        } else {
            return vob_read::invalid_arg(acc_internal::kIntError, "acc", __LINE__, TBS_ST_FAILED);
        }
    } else if (op == 6 || op == 124 || op == 126) {
        list.first_rights = kRemove;
    } else if (op == 35 || op == 130 || op == 131) {
        list.first_rights = kModProps;
    } else {
        return TBS_ST_FAILED;
    }
    // quiet is fixed at 0, so a refusal here is always reported.
    return acc_check_acl_objs(vobh, 0, &list);
}
