/* Mastership of objects, requests for mastership, and the caller's permissions on objects
 * with their role maps and policies. */
#ifndef VOBSTORLIB_OBJ_PERM_H
#define VOBSTORLIB_OBJ_PERM_H

#include <stdint.h>

#include "tbs_ids.h"
#include "tbs_status.h"
#include "tbssvclib/tbs_acl.h"
#include "vob_types.h"
#include "vobstorlib/map.h"

/* Verdicts of a request-for-mastership check. */
enum { OBJ_REQMASTER_NOT_CHECKED = 1, OBJ_REQMASTER_FAILS = 2, OBJ_REQMASTER_PASSES = 3 };
#define OBJ_REQMASTER_LOCKED_MAX 10

/* The result of a request-for-mastership check, filled by the _genl checks. */
typedef struct obj_reqmaster_check {
    int32_t done;
    int32_t mastership;
    int32_t replica_deleting;
    int32_t replica_removed;
    int32_t locks;
    int32_t replica_enabled;
    int32_t type_denied;
    int32_t object_denied;
    int32_t ckouts;
    uint32_t locked_count;
    tbs_oid_t locked_oids[OBJ_REQMASTER_LOCKED_MAX];
} obj_reqmaster_check_t;

/* Reasons a branch (or its type) blocks a mastership change of its branch type. */
enum { OBJ_BLOCKED_CKOUT = 1, OBJ_BLOCKED_LOCKED = 2, OBJ_BLOCKED_DENIED = 4 };

typedef struct obj_chmaster_blocker {
    tbs_dbid_t dbid;
    uint32_t reasons;
} obj_chmaster_blocker_t;

/* The blockers of a mastership change of a branch type; items is made by the library and
 * freed with obj_brtype_free_chmaster_blockers. */
typedef struct obj_chmaster_blockers {
    uint32_t count;
    obj_chmaster_blocker_t *items;
    uint32_t n_ckouts;
    uint32_t n_locked;
    uint32_t n_denied;
} obj_chmaster_blockers_t;

#ifdef __cplusplus
extern "C" {
#endif

/* ---- mastership ---- */

/* The replica that masters the object: its recorded master; a branch's, or with default
 * mastership its type's (0 with raw); a version's checkout replica, else its branch's; the
 * local replica for derived objects, pools, trigger types and other unmastered kinds. */
tbs_status_t obj_get_master(vob_vob_h_t vobh, tbs_dbid_t object, int raw, tbs_dbid_t *replica);
tbs_status_t obj_get_branch_master(vob_vob_h_t vobh, tbs_dbid_t branch, int raw, tbs_dbid_t *replica);
/* *yes 1 when the object's recorded master is the local replica; opens no transaction. Nulls
 * are an internal error and 1072. */
tbs_status_t obj_has_local_mastership(vob_vob_h_t vobh, tbs_dbid_t object, int *yes);

/* ---- requests for mastership ---- */

/* *denied 1 when requests for mastership of the branch, branch type or version are denied:
 * not enabled at the local replica, denied for the instances of a branch's type (the global
 * definition's flag for a local copy), or denied for the object itself. With fill the
 * verdicts replica_enabled, type_denied and object_denied of result are set (every level is
 * read); without it the first denial ends the read. 1043 below feature level 2; another kind
 * of object, or fill without result, is an internal error and 1072. */
tbs_status_t obj_reqmaster_is_denied_genl(vob_vob_h_t vobh, tbs_dbid_t object, int fill, int *denied,
                                          obj_reqmaster_check_t *result);
tbs_status_t obj_reqmaster_is_denied(vob_vob_h_t vobh, tbs_dbid_t object, int *denied);
/* May replica requesting be given mastership of the branch, branch type or version (for a
 * version: the latest on its branch, and then its branch)? Without fill: 0, or the first
 * reason against it: the statuses of acc_check_reqmaster (1041, 1047, 1048, 1040 for a lock,
 * 1001), 1001 for a deleting or deleted requesting replica, 1039 when requests are denied,
 * 1040 when a default-mastership branch of a branch type is locked, 1038 when a checkout
 * blocks. With fill: every test runs and its verdict goes into result (the locked objects
 * into locked_oids, at most 10, each blocker of a branch type also printed); only 1041 (with
 * done 1 and mastership failed), failures of acc_check_reqmaster and real errors end the call.
 * 1043 below feature level 2; another kind of object is an internal error and 1072. */
tbs_status_t obj_chk_req_master_genl(vob_vob_h_t vobh, tbs_dbid_t object, tbs_dbid_t requesting, int fill,
                                     obj_reqmaster_check_t *result);
tbs_status_t obj_chk_req_master(vob_vob_h_t vobh, tbs_dbid_t object, tbs_dbid_t requesting);
/* *yes 1 when the branch has a checkout made by its master (checkout replica 0). */
tbs_status_t obj_branch_has_blocking_ckouts(vob_vob_h_t vobh, tbs_dbid_t branch, int *yes);
/* Appends to blockers each default-mastership branch of the branch type that has a blocking
 * checkout, is locked against chmaster or (with deny_test) denies requests for mastership,
 * with its reasons, and with deny_test the branch type itself when it is locked; the counters
 * follow. The item list is made on first use; free it with obj_brtype_free_chmaster_blockers.
 * A null blockers record is an internal error and 1072; 1062 when memory runs out. */
tbs_status_t obj_brtype_has_chmaster_blockers(vob_vob_h_t vobh, tbs_dbid_t brtype, int deny_test,
                                              obj_chmaster_blockers_t *blockers);
tbs_status_t obj_brtype_free_chmaster_blockers(vob_vob_h_t vobh, obj_chmaster_blockers_t *blockers);

/* ---- permissions ---- */

/* The caller's rights on the object from the server (feature level 8 and above; below it an
 * internal error and 1001); 1063 when the caller may not read the object. */
tbs_status_t obj_get_permission(vob_vob_h_t vobh, tbs_dbid_t object, tbs_acl_permission_set_t *permissions);
/* The role map governing a VOB object, element, policy or role map (other kinds 1072); 0 when
 * it has none, or the default role map with use_default. Unless no_check the caller must hold
 * the get-rolemap right (1063). Below feature level 8: 0 and 1072. */
tbs_status_t obj_get_rolemap(vob_vob_h_t vobh, tbs_dbid_t object, int no_check, int quiet, int use_default,
                             tbs_dbid_t *rolemap);
/* *allowed 1 when the caller may make a type of meta type mtype (13-18, 20, 27, 29, 43: the
 * type check; 44: the VOB object's mkrolemap right). A refusal answers 1001; another meta
 * type 1072. */
tbs_status_t obj_allowed_to_create_obj(vob_vob_h_t vobh, vob_mtype_t mtype, int *allowed);
/* The policy of the object's role map; 0 when it has none or below feature level 8. */
tbs_status_t obj_get_policy(vob_vob_h_t vobh, tbs_dbid_t object, tbs_dbid_t *policy);

#ifdef __cplusplus
}
#endif

#endif
