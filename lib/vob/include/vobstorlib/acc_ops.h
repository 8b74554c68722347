/* Access checks of VOB-wide operations, ordinary objects, types, policies and role maps,
 * mastership changes, the VOB's protection switches, artificial event identities, the
 * process engine override, and the objects of the process model.
 *
 * Each answers 0 or the status of the first refusing step after its message (1001 unless
 * said otherwise); 0 while the handle replays received operations. A null handle or a
 * required object that is null, and an operation kind the check does not serve, are an
 * internal error and 1072. */
#ifndef VOBSTORLIB_ACC_OPS_H
#define VOBSTORLIB_ACC_OPS_H

#include "tbs_ids.h"
#include "tbs_status.h"
#include "tbssvclib/vob_records.h"
#include "vob_types.h"
#include "vobstorlib/map.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- VOB-wide operations and ordinary objects ---- */

/* op 0: the VOB object's lock; 38 (rmvob): VOB owner or privileged; 70: both. */
tbs_status_t acc_check_simple(vob_op_t op, vob_vob_h_t vobh);
/* Making a pool, replica, state, role, domain or view (28, 45, 59, 60, 64, 79; 34 goes through
 * acc_check_do_create): mastership of an unshared type, locks, and for pools, replicas and
 * domains the VOB owner or a privileged user. type may be 0. */
tbs_status_t acc_check_simple_create(vob_op_t op, vob_vob_h_t vobh, tbs_dbid_t type);
/* Making a derived object (34) whose identity (owner and group; may be null) is given: its
 * group must be in the VOB's group list. */
tbs_status_t acc_check_do_create(vob_op_t op, vob_vob_h_t vobh, const tbs_fstat_db_t *identity);
/* Modifying an ordinary object: predefined objects, mastership, locks, then object owner, VOB
 * owner or privileged, and for the remote-owner operations the privilege test. */
tbs_status_t acc_check_simple_modify(vob_op_t op, vob_vob_h_t vobh, tbs_dbid_t object, int skip_identity);
tbs_status_t acc_check_simple_modify_perm_opt_master_opt(vob_op_t op, vob_vob_h_t vobh, tbs_dbid_t object,
                                                         int skip_identity, int skip_master);
/* checked: with skip_identity, the caller has already decided who may act. */
tbs_status_t acc_check_simple_modify_no_root(vob_op_t op, vob_vob_h_t vobh, tbs_dbid_t object, int skip_identity,
                                             int checked);
/* The recipe behind the three forms above. keep_list: add to the objects already collected. */
tbs_status_t acc_check_simple_modify_perm_opt_master_opt_int(vob_op_t op, vob_vob_h_t vobh, tbs_dbid_t object,
                                                             vob_mtype_t mtype, int no_priv_test, int skip_identity,
                                                             int skip_master, int remote_owner, int keep_list,
                                                             int checked);

/* ---- types, policies and role maps ---- */

/* Making a type of meta type mtype (a role map only below feature level 8); from feature
 * level 8 a policy needs mkpolicy on the VOB object's ACL, refused with 1063. rolemap: the
 * controlling role map of a new policy (0: the default). */
tbs_status_t acc_check_mktype(vob_vob_h_t vobh, vob_mtype_t mtype, tbs_dbid_t rolemap);
/* Modifying (35) or removing (6) a type; where ACLs govern it, the type's ACL decides. */
tbs_status_t acc_check_modify_type(vob_op_t op, vob_vob_h_t vobh, tbs_dbid_t type, int skip_identity,
                                   int remote_owner);
/* Modifying (130) or removing (124) a policy: its own ACL decides. */
tbs_status_t acc_check_modify_policy(vob_op_t op, vob_vob_h_t vobh, tbs_dbid_t policy, int remote_owner,
                                     int check_master);
/* Modifying (131, to new_policy) or removing (126) a role map governed by policy: its own ACL
 * decides; a change of policy needs both policies mastered here and unlocked. */
tbs_status_t acc_check_modify_rolemap(vob_op_t op, vob_vob_h_t vobh, tbs_dbid_t ignored, tbs_dbid_t rolemap,
                                      tbs_dbid_t new_policy, tbs_dbid_t policy, int remote_owner, int check_master);
/* Making a role map of policy (0: none) under a controlling role map (0: the default):
 * *granted from the VOB object's mkrolemap right. */
tbs_status_t acc_check_mkrolemap(vob_vob_h_t vobh, tbs_dbid_t policy, tbs_dbid_t rolemap, int quiet, int *granted);
/* Setting the object's role map: *granted from the object's set-rolemap right. */
tbs_status_t acc_check_set_rolemap(vob_vob_h_t vobh, tbs_dbid_t object, vob_mtype_t mtype, tbs_dbid_t rolemap,
                                   int preserve, int *granted);

/* ---- mastership ---- */

/* Changing the object's master to new_master; where ACLs govern it, chmaster refused with
 * 1063. process_vob: in a process VOB the identity is not asked. */
tbs_status_t acc_check_chmaster(vob_vob_h_t vobh, tbs_dbid_t object, tbs_dbid_t new_master);
tbs_status_t acc_check_chmaster_int(vob_vob_h_t vobh, tbs_dbid_t object, tbs_dbid_t new_master, int process_vob);
/* Renaming (66) a checkpoint or baseline whose label type is mastered by another replica,
 * where modification by non-masters is enabled. */
tbs_status_t acc_check_modmaster_blocked(vob_vob_h_t vobh, tbs_dbid_t object, vob_mtype_t mtype, vob_op_t op);

/* ---- the VOB's protection, event identities, process override ---- */

tbs_status_t acc_check_protectvob(vob_vob_h_t vobh);
tbs_status_t acc_check_protectvob_atomic_checkin(vob_vob_h_t vobh);
tbs_status_t acc_check_protectvob_srfm(vob_vob_h_t vobh);
tbs_status_t acc_check_protectvob_evil_twin(vob_vob_h_t vobh);
/* Recording events with another identity and date: VOB owner or privileged. */
tbs_status_t acc_check_setevent(vob_vob_h_t vobh);
/* Overriding the process engine: privileged, or the VOB owner (vobh may be null); else 1002. */
tbs_status_t acc_check_proceng_override(vob_vob_h_t vobh);

/* ---- replicas, pools, version maps, derived objects ---- */

tbs_status_t acc_check_rmreplica(vob_vob_h_t vobh, tbs_dbid_t replica);
tbs_status_t acc_check_modpool_data(vob_vob_h_t vobh, tbs_dbid_t pool);
tbs_status_t acc_check_mkvermap(vob_vob_h_t vobh, tbs_dbid_t label_type);
tbs_status_t acc_check_rmvermap(vob_vob_h_t vobh, tbs_dbid_t label_type);
/* strict: only the VOB owner or a privileged user, else also the object's owner or group. */
tbs_status_t acc_check_rmdo(vob_vob_h_t vobh, tbs_dbid_t derived, tbs_dbid_t governing, int strict);

/* ---- process model ---- */

tbs_status_t acc_check_mkactivity(vob_vob_h_t vobh, tbs_dbid_t activity_type);
tbs_status_t acc_check_rmactivity(vob_vob_h_t vobh, tbs_dbid_t activity);
tbs_status_t acc_check_modactivity(vob_vob_h_t vobh, tbs_dbid_t activity);
/* Without is_activity only the VOB-wide lock test. */
tbs_status_t acc_check_modactivity_int(vob_vob_h_t vobh, tbs_dbid_t activity, int is_activity, int skip_master);
tbs_status_t acc_check_mkuser(vob_vob_h_t vobh, const tbs_dbid_t *objects, int count);
tbs_status_t acc_check_moduser(vob_vob_h_t vobh, tbs_dbid_t user, tbs_dbid_t second, int check_master);
/* Always 0. */
tbs_status_t acc_check_mkcheckpoint(vob_vob_h_t vobh, tbs_dbid_t checkpoint);
tbs_status_t acc_check_rmcheckpoint(vob_vob_h_t vobh, tbs_dbid_t checkpoint);
tbs_status_t acc_check_modcheckpoint(vob_vob_h_t vobh, tbs_dbid_t checkpoint);
/* setwork (68) or unsetwork (78) of the user over the activities. */
tbs_status_t acc_check_setwork(vob_op_t op, vob_vob_h_t vobh, tbs_dbid_t user, const tbs_dbid_t *activities,
                               int count);
tbs_status_t acc_check_modpvar(vob_vob_h_t vobh, tbs_dbid_t object, vob_op_t op, int check_master);
tbs_status_t acc_check_independent_guard(vob_vob_h_t vobh, tbs_dbid_t object, vob_op_t op);
/* The locks of every object (with the element's pool) for op. */
tbs_status_t acc_check_referenced_objs(vob_vob_h_t vobh, vob_op_t op, int count, const tbs_dbid_t *objects);
/* Mastership of the element only. */
tbs_status_t acc_check_elem_set_crde(vob_vob_h_t vobh, tbs_dbid_t element, tbs_dbid_t crde);

/* ---- change-set process objects (components, folders, projects, activities, streams,
 * timelines, baselines: the operation kind from the meta type; another meta type 1001) ---- */

tbs_status_t acc_check_mk_pfl_vob_obj(vob_vob_h_t vobh, vob_mtype_t mtype);
tbs_status_t acc_check_rm_pfl_vob_obj(vob_vob_h_t vobh, tbs_dbid_t object, vob_mtype_t mtype);
tbs_status_t acc_check_mod_pfl_vob_obj(vob_vob_h_t vobh, tbs_dbid_t object, vob_mtype_t mtype);
tbs_status_t acc_check_modbaseline(vob_vob_h_t vobh, tbs_dbid_t baseline);
/* setstream (116) or unsetstream (117): the VOB-wide lock test. */
tbs_status_t acc_check_setstream(vob_op_t op, vob_vob_h_t vobh);
/* setactivity (95) or setactivity_none (112). */
tbs_status_t acc_check_setactivity(vob_op_t op, vob_vob_h_t vobh, tbs_dbid_t activity);
tbs_status_t acc_check_chstream(vob_vob_h_t vobh, tbs_dbid_t stream);
/* Without is_stream only the VOB-wide lock test. */
tbs_status_t acc_check_chstream_int(vob_vob_h_t vobh, tbs_dbid_t stream, int is_stream);
/* Whether the caller may change any one of the objects (null entries skipped): 0 as soon as
 * one passes; earlier refusals are quiet, the last object's is printed. */
tbs_status_t acc_check_sum_permission(vob_vob_h_t vobh, int count, const tbs_dbid_t *objects);

#ifdef __cplusplus
}
#endif

#endif
