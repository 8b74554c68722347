/* Writes that every object kind shares: creation with a given oid, deletion, history events,
 * and the one-field writes (identifier, meta type, flag word, stored file status).
 *
 * Each runs in a write transaction level of its own, nested in any transaction the caller
 * holds; a failure aborts the whole transaction open on the handle, the caller's levels
 * included, and is returned. None of them logs an operation-log entry or runs triggers: the
 * kind-specific write that calls them does. */
#ifndef VOBSTORLIB_OBJ_W_H
#define VOBSTORLIB_OBJ_W_H

#include "tbs_ids.h"
#include "tbs_status.h"
#include "tbssvclib/tbs_fstat.h"
#include "tbssvclib/vob_records.h"
#include "vob_types.h"
#include "vobstorlib/map.h"

struct elem_info;
struct obj_chmaster_blockers;
struct obj_reqmaster_check;
struct pool_prot_array;
struct vob_eacl_obj_mappable;
struct vob_oplog_entry;
struct ws_handle;
typedef struct ws_handle ws_h_t;

#ifdef __cplusplus
extern "C" {
#endif

/* Creates an object under oid, governed by the default role map: obj_create_with_oid_rolemap
 * with no role map. */
tbs_status_t obj_create_with_oid(vob_vob_h_t vobh, const tbs_oid_t *oid, const char *name, vob_mtype_t mtype,
                                 tbs_dbid_t type, tbs_dbid_t master, const vob_event_info_t *event,
                                 const tbs_fstat_db_t *fstat, tbs_dbid_t *dbid, tbs_dbid_t *event_dbid);
/* Creates an object under oid. name may be null for unnamed kinds; type, master and rolemap
 * are dbids or 0 (a role map counts from feature level 8); fstat may be null. event is the
 * creation event's record: required for every kind but derived objects (9), refused for them
 * (1072 either way). The creation event (kind 1, the kind's creation operation) goes on the
 * new object, and outside replay an event older than a day on the server's clock is followed
 * by an import event of the current user. The oid of another object: 1067 without a message
 * for a derived object, else an internal error and 1001; a process object outside a process
 * VOB: an error and 1001. The new object's oid, meta type and file status are entered in the
 * handle's caches. *dbid is 0 on failure; event_dbid may be null. */
tbs_status_t obj_create_with_oid_rolemap(vob_vob_h_t vobh, const tbs_oid_t *oid, const char *name, vob_mtype_t mtype,
                                         tbs_dbid_t type, tbs_dbid_t master, tbs_dbid_t rolemap,
                                         const vob_event_info_t *event, const tbs_fstat_db_t *fstat, tbs_dbid_t *dbid,
                                         tbs_dbid_t *event_dbid);
/* Creates a named object of mtype under a fresh oid, inside the caller's transaction
 * (obj_create_with_oid without a file status). Its dbid into *dbid (0 on failure) and its
 * oid into *oid (may be null). */
tbs_status_t obj_create(vob_vob_h_t vobh, const char *name, vob_mtype_t mtype, tbs_dbid_t type, tbs_dbid_t master,
                        const vob_event_info_t *event, tbs_dbid_t *dbid, tbs_oid_t *oid);
/* Renames a named object (pool 12, types 13-18, 20, 27, 29, 43, 44, replica 24; from feature
 * level 1 the process kinds 28 and 30-42, below it 1043; another kind: internal error, 1001)
 * in one write level, after acc_check_simple_modify (with a non-zero access word
 * acc_check_simple_modify_no_root) and acc_check_modmaster_blocked for "rename" (66). An empty
 * or null name is generated for activities (type_gen_name), checkpoints, baselines and the
 * other process kinds, else "Name generation is not supported for %s objects." and 1001. The
 * name goes through utl_check_obj_name (number_if_taken: ".1", ".2"... appended when taken;
 * conflict_replica: its naming object; check_chars: characters checked); a final name equal
 * to the old one is an error, 1001; a predefined object (not a replica) is renamed after a
 * warning. A modify event (kind 6, operation 66) carries "Changed name of ..." after event's
 * comment. With log, a replicated VOB appends 71 (below feature level 1: 29 for types, 4 for a
 * replica) with the name as given; pools and trigger types are never logged. The final name
 * into out_buffer when out_size and out_buffer are given (1084 when it does not fit). entry:
 * a received 4, 29 or 71 entry to replay (object and name from its body, not numbered, the
 * origin as conflict replica; 71 needs feature level 1, another code is 1001), else null; a
 * fresh rename with a null handle or object is 1072. unused is not read. */
tbs_status_t obj_set_name_genl(vob_vob_h_t vobh, tbs_dbid_t dbid, const char *name, int number_if_taken,
                               const vob_event_info_t *event, const struct vob_oplog_entry *entry, int log,
                               int check_chars, int unused, tbs_dbid_t conflict_replica, size_t out_size,
                               char *out_buffer);
/* obj_set_name_genl without a conflict replica. */
tbs_status_t obj_set_name(vob_vob_h_t vobh, tbs_dbid_t dbid, const char *name, int number_if_taken,
                          const vob_event_info_t *event, const struct vob_oplog_entry *entry, int log,
                          int check_chars, int unused, size_t out_size, char *out_buffer);
/* obj_set_name with the access word handed to acc_check_simple_modify_no_root when non-zero. */
tbs_status_t obj_set_name_int(vob_vob_h_t vobh, tbs_dbid_t dbid, const char *name, int number_if_taken,
                              const vob_event_info_t *event, const struct vob_oplog_entry *entry, int log,
                              int check_chars, int unused, size_t out_size, char *out_buffer, int access);
/* Locks the object for all users, or for all but the nusers_count users named (obsolete:
 * an obsolete lock for all users), with a lock event (kind 5, operation 8) whose generated
 * comment goes before event's. A locked object: "Object is already locked." and 1001, or with
 * replace the old lock removed first (unlock event, and a 53 entry when it was obsolete).
 * Only obsolete locks of logged kinds are logged (52) on a replicated VOB with log set. A
 * lock of the VOB object for all users also locks database areas 1 and 2 (a lock with
 * excluded users leaves them unlocked); such changes commit in several transactions, so the
 * call is refused inside a transaction (internal error, 1001). entry: a received 52 entry to
 * replay (object from its body, obsolete when its kind is 2, replace and log set), else null.
 * A version needs feature level 5 outside replay (1043); kinds that cannot be locked, an
 * obsolete lock with users, a negative count or names missing are internal errors (1001).
 * The lock and unlock permission checks' refusals are returned. */
tbs_status_t obj_lock(vob_vob_h_t vobh, tbs_dbid_t dbid, int obsolete, int replace, char **nusers, int nusers_count,
                      const vob_event_info_t *event, int log, const struct vob_oplog_entry *entry);
/* Removes the object's lock with an unlock event (kind 8, operation 9); an obsolete lock of a
 * logged kind is logged (53) on a replicated VOB with log set. Not locked: "Object is not
 * locked." and 1001. The VOB object's lock for all users unlocks areas 2 and 1 first. Refused
 * inside a transaction as obj_lock; entry: a received 53 entry to replay, else null. */
tbs_status_t obj_unlock(vob_vob_h_t vobh, tbs_dbid_t dbid, const vob_event_info_t *event, int log,
                        const struct vob_oplog_entry *entry);
/* Mastership. obj_set_master_loggable_int gives object the master replica (to_default: a
 * branch's default mastership, or every branch of a branch type explicitly mastered by
 * replica, which must be the local replica), in one transaction, with an event (kind 7,
 * operation 49, comment 'Changed master replica from "a" to "b".' in a local call) and on a
 * replicated VOB with log set an entry 55, 75 or 217 by feature level. entry: a received
 * entry to replay, else null. The same master: a message and 1001 (a replay is applied).
 * Without force, outstanding checkouts (1038) and locked default-mastered branches of a type
 * (1040) refuse the change after their messages. internal goes to acc_check_chmaster_int.
 * obj_set_master: log 1, internal 0; obj_set_master_int: log 1; obj_set_master_loggable:
 * internal 0. */
tbs_status_t obj_set_master_loggable_int(vob_vob_h_t vobh, tbs_dbid_t object, tbs_dbid_t replica,
                                         const vob_event_info_t *event, int force, int to_default,
                                         const struct vob_oplog_entry *entry, int log, int internal);
tbs_status_t obj_set_master(vob_vob_h_t vobh, tbs_dbid_t object, tbs_dbid_t replica, const vob_event_info_t *event,
                            int force, int to_default, const struct vob_oplog_entry *entry);
tbs_status_t obj_set_master_int(vob_vob_h_t vobh, tbs_dbid_t object, tbs_dbid_t replica,
                                const vob_event_info_t *event, int force, int to_default,
                                const struct vob_oplog_entry *entry, int internal);
tbs_status_t obj_set_master_loggable(vob_vob_h_t vobh, tbs_dbid_t object, tbs_dbid_t replica,
                                     const vob_event_info_t *event, int force, int to_default,
                                     const struct vob_oplog_entry *entry, int log);
/* Traces the blockers of a branch type's mastership change while "vob/obj" traces at level 1. */
tbs_status_t obj_brtype_report_set_master_blockers(const struct obj_chmaster_blockers *found, vob_vob_h_t vobh);
/* Enables (1) or disables (0) requests for mastership at replica (flag 0x400000) with an
 * event (kind 7, operation 47); not logged. Below feature level 2: 1043; an unprivileged
 * caller: 1051, nothing printed; the flag already so: 1067, no event. */
tbs_status_t obj_enable_reqmaster_replica(vob_vob_h_t vobh, tbs_dbid_t replica, int enable,
                                          const vob_event_info_t *event);
/* Hands mastership of object to the replica requesting it, at the current master, in one
 * transaction: a version stands for its branch. The request is checked first: with report,
 * obj_chk_req_master_genl fills it (a failed mastership verdict, or any failed verdict of a
 * check run to its end, refuses with 1001 and no message of its own); without,
 * obj_chk_req_master's refusal is returned (1041, 1047, 1048, 1039, 1038, 1040, ...). No
 * blocker test or force applies. An event (kind 7, operation 49, the requester as related
 * object, 'Reqmaster changed master replica from "a" to "b".') and on a replicated VOB an
 * entry 55, 75 or 217 by feature level, written whatever the caller. *out (when given) is set
 * to 0. A null handle, event, object or requester is an internal error and 1072. */
tbs_status_t obj_req_master_genl(vob_vob_h_t vobh, tbs_dbid_t object, tbs_dbid_t requesting,
                                 const vob_event_info_t *event, struct obj_reqmaster_check *report, int *out);
tbs_status_t obj_req_master(vob_vob_h_t vobh, tbs_dbid_t object, tbs_dbid_t requesting,
                            const vob_event_info_t *event, int *out);
/* Denies (deny 1) or allows (0) requests for mastership of a branch or branch type (flag
 * 0x200000, event kind 7, operation 47; 1041 when not mastered here), or with instances of
 * every branch of a branch type (flag 0x400000, operation 35, no mastership test). A local
 * copy of a global branch type stands for its global type; one in another VOB is written
 * there after this VOB's transaction commits. Not logged. Below feature level 2: 1043;
 * instances on a branch or another kind: an internal error and 1072; an unprivileged caller:
 * 1051, nothing printed; the flag already so: 1067, no event. */
tbs_status_t obj_deny_reqmaster(vob_vob_h_t vobh, tbs_dbid_t object, int deny, int instances,
                                const vob_event_info_t *event);
/* Sets (value 1) or clears the modmaster flag (0x2000000) of object inside the caller's
 * transaction (a failure aborts it). check_kind: a type of master kind 1 is refused with a
 * message and 1001. Outside replay an object not mastered here: a message and 1001. */
tbs_status_t obj_set_mod_master(vob_vob_h_t vobh, tbs_dbid_t object, int check_kind, int value);

/* Deletes an object. A predefined object (flag 0x1) is refused with an error and 1001, save
 * derived objects and their versions; an element with a main branch, a branch with a version
 * or a version with a sub-branch is an internal error and 1001 (delete the contents first).
 * The object's hyperlinks go first, from-end then to-end, each deleted in its own VOB
 * (hlink_delete: no mastership test, internal, logged, with event); a failure prints "vob/obj"
 * text 7 and ends the deletion with its status. A hyperlink whose object cannot be reached
 * is cleaned up through obj_cleanup_broken_ver_hlink on a version, skipped on any other
 * kind. A directory version loses its entries (nsdir_uncatalog_all with event). */
tbs_status_t obj_delete(vob_vob_h_t vobh, tbs_dbid_t dbid, const vob_event_info_t *event);
/* Deletes the hyperlink of a version behind handle whose hyperlink object could not be
 * reached (status: what that lookup answered). The hyperlink's info unreadable: text 7 and
 * its status. Nothing unavailable in it: text 7 as a warning and status. Both ends' VOBs at
 * hand: hlink_delete by handle (flags as obj_delete), text 7 on failure. Otherwise text 6 and
 * 1001. Opens no level of its own; a non-zero answer aborts the transaction open on vobh.
 * vob_oid_text is not read (may be null): the messages read the VOB's oid themselves. */
tbs_status_t obj_cleanup_broken_ver_hlink(vob_vob_h_t vobh, tbs_dbid_t handle, const vob_event_info_t *event,
                                          tbs_dbid_t object, const char *vob_oid_text, tbs_status_t status);

/* Removes every directory entry that names the object, in every directory version. */
tbs_status_t obj_uncat_from_all(vob_vob_h_t vobh, tbs_dbid_t object, const vob_event_info_t *event);

/* Clears the checkout state that must not survive a change of the branch's mastership: from
 * feature level 6 the branch's pending-reserved-checkout flag, and that of the checkout
 * holding the branch when it is also a local-srfm checkout (its local-srfm flag stays); then
 * the holding checkout's master replica becomes none. A branch that no checkout holds: 0
 * after its flag. A flag that cannot be cleared prints "vob/branch" text 27 (the branch's
 * path name) or 28 and returns the failure. A null branch is 1072. */
tbs_status_t obj_find_ckout_clear_flags(vob_vob_h_t vobh, tbs_dbid_t branch);

/* Puts the trigger type on a list of the object (OBJ_TRIGGERS_ATTACHED, or
 * OBJ_TRIGGERS_INHERITED of a directory element: another object is refused with message 35
 * and 1001) and records a modify-meta-data event (operation mktrigger, the trigger type as its
 * further object) with event on the object. acc_check_modify_md (22) must allow it. An
 * all-element trigger type (message 36) and one already on the list (message 37) are refused
 * with 1001. On the attached list, unless skip_match, a trigger type whose restrictions leave
 * out the object's type is refused: with quiet_mismatch it is skipped (0, nothing written),
 * else a warning (message 38) and 1001. A null handle, trigger type or event: 1072. */
tbs_status_t obj_add_trigger(vob_vob_h_t vobh, tbs_dbid_t object, tbs_dbid_t trtype, int list, int skip_match,
                             int quiet_mismatch, const vob_event_info_t *event);
/* Takes the trigger type off a list of the object, with a modify-meta-data event (operation
 * rmtrigger, the type as its further object); acc_check_modify_md (26) must allow it. The
 * inheritance list of another object than a directory element (message 35) and a type not on
 * the list (message 39) are refused with 1001. A null handle, trigger type or event: 1072. */
tbs_status_t obj_drop_trigger(vob_vob_h_t vobh, tbs_dbid_t object, tbs_dbid_t trtype, int list,
                              const vob_event_info_t *event);
/* Deletes every event of the object. A null handle or object: 1072. */
tbs_status_t obj_delete_events(vob_vob_h_t vobh, tbs_dbid_t object);

/* Records an event on object (element: the element it also belongs to, or 0). A copy of
 * event gets kind and related (the further object), and op unless event already carries an
 * operation of 88 or more. Below feature level 7 the legacy record is stored (whole seconds).
 * A null event is an internal error and 1072. The new event's dbid into *event_dbid (may be
 * null). */
tbs_status_t obj_add_event_elem(vob_vob_h_t vobh, tbs_dbid_t object, tbs_dbid_t element, vob_evkind_t kind,
                                vob_op_t op, tbs_dbid_t related, const vob_event_info_t *event,
                                tbs_dbid_t *event_dbid);
/* obj_add_event_elem with the object's element (obj_get_elem: the element of an element,
 * version or branch, else 0). */
tbs_status_t obj_add_event(vob_vob_h_t vobh, tbs_dbid_t object, vob_evkind_t kind, vob_op_t op, tbs_dbid_t related,
                           const vob_event_info_t *event, tbs_dbid_t *event_dbid);
/* obj_add_event with event's comment combined with comment by mode (event_combine_comments,
 * in event's storage area). A null event or one of area 0 is an internal error and 1072. */
tbs_status_t obj_add_event_com(vob_vob_h_t vobh, tbs_dbid_t object, vob_evkind_t kind, vob_op_t op,
                               tbs_dbid_t related, const vob_event_info_t *event, const char *comment, int mode,
                               tbs_dbid_t *event_dbid);

/* Attributes. An object carries at most one attribute of a type; a type whose occurrence rule
 * is 1 (one per element), 2 (one per branch) or 3 goes only on versions, and under rules 1 and
 * 2 only one version of the element or branch carries it. entry is a received entry to replay
 * (code 46 or 47, checked always: another is 1072), else null; replaying takes the object, the
 * type and the value from its body, replace set and the entry's event. With log set a
 * replicated VOB logs code 46 or 47, except for local writes on derived objects, pools and
 * trigger types; a replayed entry is always logged. Nothing is written when a check fails.
 *
 * obj_add_attr applies value: an object of a kind that carries no attributes is an internal
 * error and 1001; below feature level 1 only "FeatureLevel" goes on objects other than
 * elements, versions, symbolic links, hyperlinks and branches ("vob" text 81, 1001); the
 * value's check (attype_check_value); a non-version under rules 1 to 3 "vob/obj" text 21 and
 * 1001; the permission check (acc_check_modify_md, mkattr). An attribute of the type already
 * in its scope: without replace texts 5, 22 or 23 and 1001; with replace (and the rmattr right
 * on object) it is removed in the same transaction. The event (kind 7, mkattr, the type as its
 * further object) carries, outside replay and unless no_comment, "Added attribute ..." before
 * event's comment. */
tbs_status_t obj_add_attr(vob_vob_h_t vobh, tbs_dbid_t object, tbs_dbid_t attr_type, const vob_value_t *value,
                          int replace, int no_comment, const vob_event_info_t *event,
                          const struct vob_oplog_entry *entry, int log);
/* Removes the object's attribute of attr_type (rmattr right; none: text 6 and 1001) with a
 * kind 7 event (rmattr, the type as its further object). */
tbs_status_t obj_drop_attr(vob_vob_h_t vobh, tbs_dbid_t object, tbs_dbid_t attr_type, const vob_event_info_t *event,
                           const struct vob_oplog_entry *entry, int log);
/* The object that already carries an attribute of attr_type where object would conflict with
 * it: object itself, else under occurs 1 the first object of element, under 2 the first of
 * object's branch, that carries one; 0 when none. In a read transaction level. */
tbs_status_t obj_find_conflicting_attr(vob_vob_h_t vobh, tbs_dbid_t attr_type, tbs_dbid_t object, tbs_dbid_t element,
                                       int occurs, tbs_dbid_t *conflicting);

/* Sets (on non-zero) or clears the mask's bits of the object's flag word, the other bits
 * kept; the new word is entered in the flags cache. */
tbs_status_t obj_set_flag(vob_vob_h_t vobh, tbs_dbid_t dbid, vob_object_flags_t mask, int on);
/* Stores the merge type (0 to 7) of an element type in bits 0x200, 0x400 and 0x800 of its
 * flag word (value times 0x200), the other bits kept, and enters the word in the flags
 * cache. Another value is an internal error and 1001, nothing changed. */
tbs_status_t obj_set_mergetype(vob_vob_h_t vobh, tbs_dbid_t eltype, int mergetype);
/* Stores the object's file status (first_time_word, spare3 and spare4 stored as 0) and enters
 * it in the file-status cache. A null fstat is an internal error and 1072. */
tbs_status_t obj_set_fstat_db(vob_vob_h_t vobh, tbs_dbid_t dbid, const tbs_fstat_db_t *fstat);
/* Stores a new meta type; the meta-type cache is flushed. */
tbs_status_t obj_set_mtype(vob_vob_h_t vobh, tbs_dbid_t dbid, vob_mtype_t mtype);
/* Gives the object a new oid; the oid cache is flushed and this VOB's arrows at the object
 * are re-pointed at the new oid (hlink_hlinkh_update_oid). A null oid, or one another object
 * has, is an internal error and 1001. */
tbs_status_t obj_set_oid(vob_vob_h_t vobh, tbs_dbid_t dbid, const tbs_oid_t *oid);

/* Makes rolemap govern object (meta type 1, 2, 5, 43 or 44) from feature level 8 (below it
 * "vob" text 81 and 1043), after acc_check_set_rolemap (1063 when refused), with an event
 * (kind 7, operation 127, the role map as its object; a null event: the default or current
 * one), the object-permission cache flushed and, on a replicated VOB, log entry 213. entry
 * is a received entry to replay (object and role map from its body), else null; it applies
 * only where both replicas preserve identities, or at a replica awaiting recovery from its
 * own entry, but is logged either way. For a file element whose association changed, the
 * element's containers are reprotected after the commit: a failure of that step is
 * returned with the association committed. */
tbs_status_t obj_set_rolemap(vob_vob_h_t vobh, tbs_dbid_t object, tbs_dbid_t rolemap, const vob_event_info_t *event,
                             const struct vob_oplog_entry *entry);

/* Gives the containers of a file element the protection of the element: its source
 * containers (from info, an elem_info_t of the element) and, unless no_cleartext, the
 * cleartext containers of its versions that exist. acl is the element's effective ACL, or
 * null to have it computed. With deferred (a pending list, *deferred null at first) the
 * changes are grouped there and left for obj_containers_finalize or obj_containers_abort;
 * without, they are applied before the call returns. Refused inside a transaction (internal
 * error, 1001). 1052 when a container file is missing; the first failing status, or 1001
 * after failures of different statuses. */
tbs_status_t obj_reprotect_containers(vob_vob_h_t vobh, tbs_dbid_t element, const struct vob_eacl_obj_mappable *acl,
                                      const struct elem_info *info, int no_cleartext,
                                      struct pool_prot_array **deferred);
/* Applies the pending list of obj_reprotect_containers and clears *deferred (null: 0). */
tbs_status_t obj_containers_finalize(struct pool_prot_array **deferred);
/* Drops the pending list unapplied and clears *deferred; always 0. */
tbs_status_t obj_containers_abort(struct pool_prot_array **deferred);

/* Changes the protection of object: owner and group (a second byte of 1: unchanged) and the
 * mode (the stored mode without clear_mask, then with set_mask; -1 for either: no change).
 * The texts (may be null) only feed the event comment ("CHMOD", "CHOWN", "CHGRP" joined by
 * "; "). The set mask is trimmed: write bits only on directory elements and derived objects,
 * set-UID only by the owner, set-GID only by the owner in the group. Set-ID bits only on
 * files, each with its execute bit (refused with 1001, or dropped with a warning when the
 * object had the bit). An owner or group change clears both set-ID bits; a file's owner
 * other than the VOB's owner gets group read added, with a warning. modmaster (label types
 * only) 1 sets, 2 clears its modmaster bit (modmaster must be enabled for the VOB; set is
 * refused while the label type is on a checked-out version). The event (kind 7, operation
 * 30) is required (1072). Logged as 149 (54 below feature level 2) as far as the local
 * replica preserves: everything (mode 1), nothing (2), the rwx and modmaster bits only when
 * they change (3); derived objects, pools and trigger types never. entry is a received 149
 * or 54 to replay, else null: applied by the same preserve rule, always kept in the log.
 * After the commit a file element's containers (the cleartexts too unless no_cleartext) or a
 * shared derived object's container are reprotected; a failure there is returned with the
 * protection committed. An unshared derived object: 1001. Refused inside a transaction. */
tbs_status_t obj_protect(vob_vob_h_t vobh, tbs_dbid_t object, const char *owner_text, const char *group_text,
                         const char *mode_text, const credutl_sid_t *owner, const credutl_sid_t *group, int clear_mask,
                         int set_mask, const vob_event_info_t *event, int modmaster,
                         const struct vob_oplog_entry *entry, int no_cleartext);
/* Records a protect event on a directory or file element (another kind: internal error,
 * 1001; a null event: 1072) and, for a file element, gives its source containers its
 * protection after the commit, stopping at the first failure. The stored protection is not
 * changed: a file element owned by another than the VOB's owner without group read gets a
 * warning. Refused inside a transaction. */
tbs_status_t obj_replica_reprotect_container(vob_vob_h_t vobh, tbs_dbid_t element, const vob_event_info_t *event);

/* Task links (feature level 7 and above; below it "vob" text 81 naming "make task" or
 * "remove task", and 1043, also for a received entry). obj_update_task links task to object
 * (acc_check_modtask for operation 121), obj_remove_task removes the link (operation 122; the
 * check only while the object exists, so a deleted object's link can still go). On a
 * replicated VOB each appends log entry 201 or 202 (object oid, the link's second word, its
 * text) with no event. entry is a received entry to replay (object and link from its body,
 * the link's kind 0), else null; without one a null object or task is 1072. */
tbs_status_t obj_update_task(vob_vob_h_t vobh, tbs_dbid_t object, const vob_task_info_t *task,
                             const struct vob_oplog_entry *entry);
tbs_status_t obj_remove_task(vob_vob_h_t vobh, tbs_dbid_t object, const vob_task_info_t *task,
                             const struct vob_oplog_entry *entry);
/* Removes every task link of object, each through obj_remove_task, in one transaction. */
tbs_status_t obj_remove_all_tasks(vob_vob_h_t vobh, tbs_dbid_t object);
/* In one transaction: with replace_all every link of object removed first, then each of the
 * count texts linked as {0, 1, text}; the first failure undoes the whole call. */
tbs_status_t obj_update_tasks(vob_vob_h_t vobh, tbs_dbid_t object, int replace_all, int count, char *const *texts);

/* Sets the process variable name of a process-layer object (meta types 35 to 42; another is
 * an internal error and 1001) to value, after acc_check_modpvar for operation 73 (with log
 * set the object must be mastered here). A value that parses as an object selector of a kind
 * with a meta type in this VOB is stored as a reference of that meta type (its name, or name
 * and VOB part as a selector without kind), any other value as text. The event (kind 7,
 * operation 73) carries the comment of obj_format_process_var_comment (none on replay).
 * With log set, a replicated VOB appends log entry 114 (object oid, name, the value as
 * given). entry is a received entry to replay (object, name and value from its body), else
 * null; without one a null handle, object, name or value is 1072. A failed store prints its
 * message and gives the database's status. */
tbs_status_t obj_set_process_var(vob_vob_h_t vobh, tbs_dbid_t object, const char *name, const char *value,
                                 const vob_event_info_t *event, const struct vob_oplog_entry *entry, int log);
/* Deletes the process variable name of object, as obj_set_process_var (no kind test): the
 * event comment "Deleted process variable named ..." (none on replay), log entry 166 (object
 * oid, name). */
tbs_status_t obj_delete_process_var(vob_vob_h_t vobh, tbs_dbid_t object, const char *name,
                                    const vob_event_info_t *event, const struct vob_oplog_entry *entry, int log);
/* Sets the variable to new_value (obj_set_process_var, logged) only when its value is expected
 * (compared as text; a reference in its kind:name form), or when it has none and expected is
 * null: else 1087 and nothing written. The test and the set are one transaction. A failing
 * read other than 1002 is returned. Null handle, object, name or new value: 1072. */
tbs_status_t obj_test_and_set_process_var(vob_vob_h_t vobh, tbs_dbid_t object, const char *name,
                                          const char *expected, const char *new_value,
                                          const vob_event_info_t *event);
/* The event comment of setting name to value into comment (size bytes; 1084 when it does not
 * fit). For a deliver ("PFL_DELIVER" in the name) or rebase ("PFL_REBASE") variable whose
 * value holds a state of its kind, value (a work copy the call may shorten) is cut to the
 * state line with the state's operation word and the lines naming the target stream, the
 * baselines and the configuration, the change-set line dropped: "Set process variable named
 * "%s" with the value:\n%s\n". Any other: "Set process variable named "%s".\n". */
tbs_status_t obj_format_process_var_comment(size_t size, char *comment, char *value, const char *name);

/* --- Keeping views in step ---
 * After a write has committed, the view the user works through must show its result: the
 * view's caches are invalidated and, in a snapshot view, the loaded files are brought up to
 * date. None of these runs inside a transaction, and none undoes the write: a failure is
 * printed as a warning and returned. A null or empty view tag, a null dbid or oid, and an
 * empty name where a name is needed make each of them return 0 at once. Statuses: 1003 while
 * the view client is not loaded; an operation kind that the snapshot update does not know is
 * the internal error "Unhandled VOB OP - <kind>." and 1001. */

/* 1 when the snapshot view must not be updated now: a load or update session (load state 3)
 * is in progress and the view is not automatic; with report, texts 68 (name given) or 69 and
 * 70 of "vob/obj" are printed, naming the session's start, user and process. Else 0. */
int obj_check_for_ws_update(ws_h_t *snapshot, const char *name, int report);
/* Updates the element (by oid) in the snapshot view of view_tag after operation op (0 none, 10
 * checkout, 13 checkin, 14 rmelem, 15 rmbranch, 27 uncheckout, 55 rmslink). A dynamic view, or
 * a snapshot view with another update in progress, gives 0 without an update; the failure to
 * open the view by tag and that of the update are returned. obj_load_ws_elem reads the oid of
 * the element's dbid first. */
tbs_status_t obj_load_ws_elem_oid(vob_vob_h_t vobh, const tbs_oid_t *element, const char *view_tag, vob_op_t op);
tbs_status_t obj_load_ws_elem(vob_vob_h_t vobh, tbs_dbid_t element, const char *view_tag, vob_op_t op);
/* The same for name in the directory element (by oid) after operation op (11 mkelem, 17
 * rmname, 32 lnname, 33 mkslink, 55 rmslink); named is the dbid of the object now named or 0. */
tbs_status_t obj_load_ws_name_oid(vob_vob_h_t vobh, const tbs_oid_t *directory_element, tbs_dbid_t named,
                                  const char *name, const char *view_tag, vob_op_t op);
/* After a checkout (op 10) or checkin (op 13) in a snapshot view: loads version at pname, the
 * element's path in the snapshot view (keep set: the file on disk stays), tells the view server
 * the element's new version, and sets *modified (may be null; 0 on entry) when the loaded
 * file differs from what the view loaded. A pname in no snapshot view, or another update in
 * progress, gives 0. A null handle or pname is 1072. The load's status is returned. */
tbs_status_t obj_set_ws_version(vob_vob_h_t vobh, tbs_dbid_t element, tbs_dbid_t version, const char *pname,
                                int keep, const char *view_tag, vob_op_t op, int *modified);
/* Moves a loaded object from source_dir\source_name to target_dir\target_name within one
 * snapshot view. A source in no snapshot view gives 0; a target in another view (or in none)
 * prints texts 64 and 65 and gives 1001; null arguments 1072. The move's status. */
tbs_status_t obj_move_ws_obj(const char *source_dir, const char *source_name, const char *target_dir,
                             const char *target_name);
/* Invalidates object in the caches of the view of view_tag after operation op (text 9 and the
 * failure's status when that fails). In a snapshot view, unless no_snapshot_update, the
 * object's element (a version's element) is then updated there (obj_load_ws_elem_oid; on
 * failure texts 61 and 63 and its status). obj_inval_elem_oid takes the element's oid. */
tbs_status_t obj_inval_obj(vob_vob_h_t vobh, tbs_dbid_t object, const char *view_tag, vob_op_t op,
                           int no_snapshot_update);
tbs_status_t obj_inval_elem_oid(vob_vob_h_t vobh, const tbs_oid_t *element, const char *view_tag, vob_op_t op,
                                int no_snapshot_update);
/* Invalidates name in directory in the view's caches (text 10 and the status on failure); in a
 * snapshot view, unless no_snapshot_update, updates the name there (obj_load_ws_name_oid with
 * the directory's element; on failure texts 62 and 63 and its status). lost_found: the element
 * went to the lost-and-found directory, which is not updated (texts 66 and 67). */
tbs_status_t obj_inval_name(vob_vob_h_t vobh, tbs_dbid_t directory, tbs_dbid_t named, const char *name,
                            int lost_found, const char *view_tag, vob_op_t op, int no_snapshot_update);
/* obj_inval_name with the directory's oid (for the caches) and its element's oid (for the
 * snapshot update, with no object named) given; no lost-and-found. */
tbs_status_t obj_inval_name_oid(vob_vob_h_t vobh, const tbs_oid_t *directory, const tbs_oid_t *directory_element,
                                const char *name, const char *view_tag, vob_op_t op, int no_snapshot_update);
/* Invalidates name in the directory (by oid) of the VOB replica in the view's caches only (text
 * 10 and the status on failure). In a snapshot view, unless no_snapshot_message, text 60 says
 * that the snapshot view was not updated. unused is not read. 0; a null replica is 1072. */
tbs_status_t obj_inval_oid_name_oid(const tbs_uuid_t *replica, const tbs_oid_t *directory, const char *name,
                                    const char *view_tag, int unused, int no_snapshot_message);

#ifdef __cplusplus
}
#endif

#endif
