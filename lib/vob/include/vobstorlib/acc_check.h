/* Access checks: the building blocks every per-operation check is made of (credentials, the
 * lock test with its process-wide lists, mastership, identity classes, globalness and
 * predefined objects) and the ACL tests of objects, with the "vob/acc" catalog.
 *
 * Every check answers 0 while the handle replays received operations. A refusal prints its
 * reason (unless quiet) and answers the status named with the check. */
#ifndef VOBSTORLIB_ACC_CHECK_H
#define VOBSTORLIB_ACC_CHECK_H

#include "kssvclib/credutl.h"
#include "kssvclib/imsg.h"
#include "tbs_ids.h"
#include "tbs_status.h"
#include "tbssvclib/tbs_acl.h"
#include "tbssvclib/vob_records.h"
#include "vob_types.h"
#include "vobstorlib/map.h"

/* Identity classes of acc_check_identity, tested and listed in this order. */
enum {
    ACC_ID_EVENT_USER = 0x2,
    ACC_ID_OBJ_GROUP = 0x4,
    ACC_ID_ELEM_GROUP = 0x8,
    ACC_ID_OBJ_CREATOR = 0x10,
    ACC_ID_OBJ_OWNER = 0x20,
    ACC_ID_ELEM_OWNER = 0x40,
    ACC_ID_VOB_OWNER = 0x80,
    ACC_ID_PRIVILEGED = 0x100
};
typedef uint32_t acc_identity_mask_t;

/* Indexes of the "vob/acc" catalog. */
enum {
    ACC_MSG_NO_PERMISSION = 0,       /* operation */
    ACC_MSG_MUST_BE_ONE_OF = 1,
    ACC_MSG_ELEM_GROUP = 2,
    ACC_MSG_ELEM_OWNER = 3,
    ACC_MSG_OBJ_OWNER = 4,
    ACC_MSG_OBJ_CREATOR = 5,
    ACC_MSG_VOB_OWNER = 6,
    ACC_MSG_LOCK = 8,                /* kind, operation */
    ACC_MSG_LOCK_NAMED = 9,          /* kind, name, operation */
    ACC_MSG_LOCK_OBSOLETE = 10,      /* kind, operation */
    ACC_MSG_LOCK_OBSOLETE_NAMED = 11, /* kind, name, operation */
    ACC_MSG_LOCK_EXCEPT = 12,        /* user list */
    ACC_MSG_NEW_GROUP = 13,
    ACC_MSG_MODIFY_VOB = 14,
    ACC_MSG_OBJ_GROUP = 15,
    ACC_MSG_ARTIFICIAL_EVENT = 16,
    ACC_MSG_SETID = 17,
    ACC_MSG_UNABLE_IN_REPLICA = 18,  /* operation, replica, VOB */
    ACC_MSG_EVENT_USER = 19,
    ACC_MSG_MASTER = 20,             /* kind, master replica */
    ACC_MSG_MASTER_NAMED = 21,       /* kind, name, master replica */
    ACC_MSG_PRIVILEGED = 22,
    ACC_MSG_NOT_LOCAL_INSTANCE = 23,
    ACC_MSG_LOCAL_INSTANCE = 24,     /* operation, kind */
    ACC_MSG_GLOBAL_DEFINITION = 25,  /* operation, name */
    ACC_MSG_GLOBAL_LOCK_NAMED = 26,  /* kind, name, VOB, operation */
    ACC_MSG_GLOBAL_LOCK_OBSOLETE = 27, /* kind, VOB, operation */
    ACC_MSG_GLOBAL_LOCK_OBSOLETE_NAMED = 28, /* kind, name, VOB, operation */
    ACC_MSG_GLOBAL_LOCK = 29,        /* kind, VOB, operation */
    ACC_MSG_PREDEFINED = 30,         /* operation, kind */
    ACC_MSG_NO_OVERRIDE = 31,
    ACC_MSG_NO_OVERRIDE_IN_VOB = 32, /* VOB */
    ACC_MSG_MUST_BE_ROOT = 33,
    ACC_MSG_REPLICA_DELETED = 34,
    ACC_MSG_GROUP_NOT_IN_LIST = 35,  /* group */
    ACC_MSG_CREATE_GROUP_NOT_IN_LIST = 36, /* group */
    ACC_MSG_RESTORE_LOCK = 37,       /* operation */
    ACC_MSG_LOCKED_TYPE_LABEL = 39,
    ACC_MSG_REMOTE_OWNER = 40,
    ACC_MSG_ACL_REFUSED = 43,        /* ACL kind, rights */
    ACC_MSG_ACL_RECOVERY = 46,
    ACC_MSG_ACL_REFUSED_ROLEMAP = 47 /* ACL kind, role map, rights */
};

/* What acc_check_acl_objs asks: which objects (ACC_ACL_*), the operation, the rights wanted
 * of the first object (also of the VOB object) and of the second; meta types 0 are looked
 * up. */
enum {
    ACC_ACL_FIRST = 0x2,
    ACC_ACL_SECOND = 0x4,
    ACC_ACL_VOB = 0x8,
    ACC_ACL_PRIVILEGED = 0x20
};
typedef struct acc_acl_objs {
    vob_op_t op;
    tbs_dbid_t first;
    vob_mtype_t first_mtype;
    tbs_dbid_t second;
    vob_mtype_t second_mtype;
    uint32_t mask;
    tbs_acl_permission_set_t first_rights;
    tbs_acl_permission_set_t second_rights;
    int *granted;
} acc_acl_objs_t;

#ifdef __cplusplus
extern "C" {
#endif

/* The "vob/acc" catalog (library "vob_lib", facility 46, 48 texts). */
const imsg_msg_table_t *_acc_vob_msg_table_adr(void);

/* ---- the lock test ---- */

/* Appends the dbid to the objects the next acc_check_locks tests (to the global definitions
 * already lock-checked), unless it is there (a null dbid for the former: nothing to lock);
 * 1062 when memory runs out. */
tbs_status_t acc_add_lock_obj(tbs_dbid_t dbid);
tbs_status_t acc_add_checked_gtype(tbs_dbid_t dbid);
/* Empties the objects to lock-test; each check does this before it collects. */
void acc_reset_lock_objs(void);
/* Stores the switch that lets acc_clear_type_locked empty the checked global definitions;
 * returns it. */
int acc_set_flush_lock_cache(int flush);
/* Appends the VOB object and, for a non-null object, the objects whose locks govern it (its
 * element's type, branch type, element, branch, own type, the element's source pool when
 * pool_flag is set, and the object itself by meta type). A failed read is returned. */
tbs_status_t acc_collect_lock_objs(vob_vob_h_t vobh, tbs_dbid_t object, int pool_flag);
/* Appends the role map governing the object (given role map when object is 0; the default
 * role map when none) and what acc_collect_lock_objs adds for it; below feature level 8 only
 * the VOB object. */
tbs_status_t acc_collect_controlling_rolemap_locks(vob_vob_h_t vobh, tbs_dbid_t object, vob_mtype_t mtype,
                                                   tbs_dbid_t rolemap, int pool_flag);
/* Tests the collected objects' locks in one database call, following local copies of global
 * types into their administrative VOB (the caller's transaction is then committed and
 * restarted, and marked half committed). With max 0 the first lock that holds answers 1040
 * after its report; with max > 0 no report is printed, *count of the locked objects' oids are
 * stored in oids (at most max) and the answer is 1040 when any was. 1002 when an unprivileged
 * caller's global definition cannot be found; other failures are returned. */
tbs_status_t acc_check_locks(vob_vob_h_t vobh, const credutl_whole_credentials_t *caller, vob_op_t op, int max,
                             tbs_oid_t *oids, int *count);
/* Whether the object's lock holds for the caller and operation: 0 (not locked, excepted,
 * obsolete lock and chmaster, file element or pool in fix-container mode) or 1040 after the
 * lock report unless quiet. global: the object is a global definition reached from a client
 * VOB. A failed read is returned. */
tbs_status_t acc_check_locks_on_obj_genl(vob_vob_h_t vobh, tbs_dbid_t object, int global, vob_op_t op,
                                         const credutl_sid_credentials_t *caller, int quiet);
tbs_status_t acc_check_locks_on_obj(vob_vob_h_t vobh, tbs_dbid_t object, int global, vob_op_t op,
                                    const credutl_sid_credentials_t *caller);
/* Prints why the lock stops the operation; 0, or the failure of reading the name. */
tbs_status_t acc_report_lock_on_obj(vob_vob_h_t vobh, vob_mtype_t mtype, tbs_dbid_t object, int global, vob_op_t op,
                                    const vob_lock_info_t *lock, int recovering);

/* ---- mastership, identity, globalness, predefined objects ---- */

/* 0 when master (0: the object's, by obj_get_master) is the local replica, or for chmaster
 * when it is being deleted; else 1001 after messages 18 and 20 or 21. A null object is an
 * internal error and 1072. */
tbs_status_t acc_check_master(tbs_dbid_t master, vob_op_t op, tbs_dbid_t object, vob_vob_h_t vobh);
/* 0 when one identity class of the mask admits the caller; else 1001 after the class list
 * unless quiet. object, element and event may be 0 (their classes do not admit). A failed
 * read is returned. */
tbs_status_t acc_check_identity(int *remote_owner, vob_vob_h_t vobh, tbs_dbid_t object, tbs_dbid_t element,
                                tbs_dbid_t event, acc_identity_mask_t mask, vob_op_t op,
                                const credutl_whole_credentials_t *caller, int quiet);
/* *is_owner 1 when the caller is the VOB owner and may act here: an owner working from
 * another host on a VOB that does not allow remote privileged users is refused for the
 * remote-owner operations (when *remote_owner is set, or when forced) with message 40 unless
 * quiet, and 1001. */
tbs_status_t acc_is_vob_owner(vob_vob_h_t vobh, vob_op_t op, int *remote_owner,
                              const credutl_whole_credentials_t *caller, int quiet, int force, int *is_owner);
/* *applies 1 unless the object is an activity or checkpoint outside a process VOB, or an
 * activity of a predefined activity type. */
tbs_status_t acc_identity_applies(vob_vob_h_t vobh, vob_mtype_t mtype, tbs_dbid_t object, int *applies);
/* 0 for a type whose globalness suits target (2: only local copies of global types); else
 * 1001 after message 24 or 23. A null type passes. */
tbs_status_t acc_check_globalness(vob_op_t op, vob_vob_h_t vobh, tbs_dbid_t type, int target);
/* 0 unless the object is predefined (other than the well-known 77, 80 and 81); then 1001
 * after message 30. */
tbs_status_t acc_check_predefined(vob_vob_h_t vobh, tbs_dbid_t object, vob_op_t op);
/* Prints "member of Helvane group" with the message kind. */
void acc_print_privileged_class(int kind, vob_vob_h_t vobh);

/* ---- requests for mastership ---- */

/* Whether the replica requesting may be given mastership of the object (operation chmaster):
 * 1047 when it masters the object already, 1041 when the local replica does not; the
 * requesting replica's deleting (0x200) and removed (0x400) flags into *deleting and
 * *removed, either set refused with message 34 and 1001; a version must be the latest on its
 * branch (1048), which then stands for it. The locks of the requesting replica and the object:
 * with max 0 a lock refuses (1040); with max > 0 the locked objects' oids go into oids
 * (*count of them, at most max) and the check goes on. With identity, the caller must be the
 * VOB owner or privileged. */
tbs_status_t acc_check_reqmaster(vob_vob_h_t vobh, tbs_dbid_t object, tbs_dbid_t requesting, int identity,
                                 int *deleting, int *removed, int max, tbs_oid_t *oids, int *count);

/* ---- ACL tests ---- */

/* Asks the objects of the list in mask order; *list->granted 1 at the first that grants.
 * Refusals are printed unless quiet and the walk goes on. An invalid mask bit (0x10) is an
 * internal error and 1001; failed reads are returned. */
tbs_status_t acc_check_acl_objs(vob_vob_h_t vobh, int quiet, const acc_acl_objs_t *list);
/* *granted 1 when the caller holds rights on the object: from the handle's permission cache,
 * else from the server (whole credentials, or flat ones once the server has refused the
 * whole form), whose grant flushes the cache. A refusal is printed unless quiet. */
tbs_status_t acc_check_db_acl(int *granted, vob_vob_h_t vobh, vob_op_t op, tbs_dbid_t object, vob_mtype_t mtype,
                              tbs_acl_permission_set_t rights, int quiet);
/* Prints "No permission to perform operation ..." and the ACL kind with the rights it does not
 * grant, naming the object's role map when it can be read. */
void acc_report_acl_action(vob_vob_h_t vobh, vob_mtype_t mtype, vob_op_t op, tbs_dbid_t object,
                           tbs_acl_permission_set_t rights, int kind);
/* *granted 1 when the caller (whole credentials) holds read-info on the VOB object, asked of
 * the server (procedure 489, else 371). A refusal prints the read_info refusal unless
 * quiet. */
tbs_status_t acc_check_vob_access(vob_vob_h_t vobh, const credutl_whole_credentials_t *caller, int quiet,
                                  int *granted);
/* The caller's write-dir (0x40) and lookup-dir (0x80) rights on a directory element, or on
 * a directory version through its element, where ACLs govern it. */
tbs_status_t acc_check_nsdir_writability(vob_vob_h_t vobh, tbs_dbid_t object, vob_mtype_t mtype, int quiet,
                                         int *granted);
tbs_status_t acc_check_nsdir_searchability(vob_vob_h_t vobh, tbs_dbid_t object, vob_mtype_t mtype, int quiet,
                                           int *granted);
/* *granted 1 when the caller may read the object's role map (right 0x20000). */
tbs_status_t acc_check_get_rolemap(vob_vob_h_t vobh, tbs_dbid_t object, vob_mtype_t mtype, int quiet,
                                   int *granted);
/* The ACL part of making (5, 123, 125), removing (6, 124, 126) or modifying (35, 130, 131) a
 * type: *granted from the VOB object's or the type's ACL, not quiet. Another operation kind
 * answers 1001. */
tbs_status_t acc_check_type_operation_acl(vob_vob_h_t vobh, vob_mtype_t mtype, int *granted, tbs_dbid_t type,
                                          vob_op_t op);

#ifdef __cplusplus
}
#endif

#endif
