/* The VOB library's public object field writes.
 *
 * Each call traces "<name> called" at level 3 under "vob" and runs the inner write of
 * vobstorlib/obj_w.h with the same arguments inside a cleanup frame, then checks the VOB's
 * session: a transaction left open outside a user transaction is aborted and the call
 * returns 1001; otherwise it returns the write's status. */
#ifndef VOBSTORLIB_VOB_OBJ_W_H
#define VOBSTORLIB_VOB_OBJ_W_H

#include "vobstorlib/obj_w.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Attributes under a trigger session (trig_mkattr, trig_rmattr; a veto's status ends the call
 * before the write), written by obj_add_attr (with its comment) or obj_drop_attr, logged;
 * after success the object (a version: its element) is invalidated in the caches of the view
 * of view_tag and the post-operation triggers run. The object must exist. The "FeatureLevel"
 * attribute type, given or named, is refused ("vob" text 84 or 85, 1001): the feature level
 * is raised only through its own call. vob_obj_add_attr takes the type by name when attr_type
 * is 0 (the local one, made from its global definition when missing) and stores it through
 * out_attr_type (may be null). */
tbs_status_t vob_obj_add_attr(vob_vob_h_t vobh, tbs_dbid_t object, tbs_dbid_t attr_type, const char *name,
                              tbs_dbid_t *out_attr_type, const vob_value_t *value, int replace, const char *view_tag,
                              const vob_event_info_t *event);
tbs_status_t vob_obj_drop_attr(vob_vob_h_t vobh, tbs_dbid_t object, tbs_dbid_t attr_type, const char *view_tag,
                               const vob_event_info_t *event);
tbs_status_t vob_obj_set_fstat_db(vob_vob_h_t vobh, tbs_dbid_t dbid, const tbs_fstat_db_t *fstat);

/* obj_find_ckout_clear_flags, called straight: no trace, cleanup frame or session check. */
tbs_status_t vob_obj_find_ckout_clear_flags(vob_vob_h_t vobh, tbs_dbid_t branch);
/* Guards object in vobh by guard in guard_vobh: an IndependentGuard hyperlink from the
 * guardian to it (vob_hlink_create, not internal: the process layer's protection applies).
 * An object of a kind that cannot be a hyperlink end prints "Cannot guard %s objects" and is
 * 1001; null handles or objects are an internal error and 1072. */
tbs_status_t vob_obj_set_guard(vob_vob_h_t vobh, tbs_dbid_t object, vob_vob_h_t guard_vobh, tbs_dbid_t guard,
                               const char *path, const vob_event_info_t *event);
/* Removes the guard's IndependentGuard hyperlink to object (vob_hlink_delete_pfl); 1002 and
 * no message when there is none. Arguments as vob_obj_set_guard. */
tbs_status_t vob_obj_unset_guard(vob_vob_h_t vobh, tbs_dbid_t object, vob_vob_h_t guard_vobh, tbs_dbid_t guard,
                                 const char *path, const vob_event_info_t *event);

/* Trigger attachment under a trigger session (trig_mktrigger, trig_rmtrigger): the object
 * must exist; a veto's status ends the call before the write; obj_add_trigger (never quiet)
 * or obj_drop_trigger; after success the object is invalidated in the caches of the view of
 * view_tag and the post-operation triggers run. */
tbs_status_t vob_obj_add_trigger(vob_vob_h_t vobh, tbs_dbid_t object, tbs_dbid_t trtype, int list, int skip_match,
                                 const char *view_tag, const vob_event_info_t *event);
tbs_status_t vob_obj_drop_trigger(vob_vob_h_t vobh, tbs_dbid_t object, tbs_dbid_t trtype, int list,
                                  const char *view_tag, const vob_event_info_t *event);

/* Locks. vob_obj_lock: obj_lock (logged, no entry) inside the lock trigger session, the object
 * invalidated in the view of view_tag afterwards (its failure not returned); a local copy of a
 * global element, branch, attribute, hyperlink or label type locks the global type in its own
 * VOB instead. vob_obj_unlock_ordinary: the same around obj_unlock on exactly this object.
 * vob_obj_unlock: on such a local copy, unlocks the global type, then the copy when it is
 * locked too; else vob_obj_unlock_ordinary. vob_obj_mkreplica_unlock: obj_unlock and the
 * invalidation, no triggers. */
tbs_status_t vob_obj_lock(vob_vob_h_t vobh, tbs_dbid_t object, int obsolete, int replace, char **nusers,
                          int nusers_count, const char *view_tag, const vob_event_info_t *event);
tbs_status_t vob_obj_unlock(vob_vob_h_t vobh, tbs_dbid_t object, const char *view_tag, const vob_event_info_t *event);
tbs_status_t vob_obj_unlock_ordinary(vob_vob_h_t vobh, tbs_dbid_t object, const char *view_tag,
                                     const vob_event_info_t *event);
tbs_status_t vob_obj_mkreplica_unlock(vob_vob_h_t vobh, tbs_dbid_t object, const char *view_tag,
                                      const vob_event_info_t *event);

/* Mastership. vob_obj_set_master_internal: obj_set_master_int inside the chmaster trigger
 * session (the replica's unreadable name: a message and its status); vob_obj_set_master and
 * vob_obj_set_master_no_proc pass internal 0. The others add the barrier only. */
tbs_status_t vob_obj_set_master_internal(vob_vob_h_t vobh, tbs_dbid_t object, tbs_dbid_t replica, int force,
                                         int to_default, const char *view_tag, const vob_event_info_t *event,
                                         int internal);
tbs_status_t vob_obj_set_master(vob_vob_h_t vobh, tbs_dbid_t object, tbs_dbid_t replica, int force, int to_default,
                                const char *view_tag, const vob_event_info_t *event);
tbs_status_t vob_obj_set_master_no_proc(vob_vob_h_t vobh, tbs_dbid_t object, tbs_dbid_t replica, int force,
                                        int to_default, const char *view_tag, const vob_event_info_t *event);
tbs_status_t vob_obj_set_master_int(vob_vob_h_t vobh, tbs_dbid_t object, tbs_dbid_t replica, int force,
                                    int to_default, const char *view_tag, const vob_event_info_t *event,
                                    int internal);
/* vob_obj_req_master_genl: obj_req_master_genl (unused is not read); a null handle or event
 * is an internal error and 1072; the requester's unreadable name: a message and its status.
 * No trigger session. */
tbs_status_t vob_obj_req_master_genl(vob_vob_h_t vobh, tbs_dbid_t object, tbs_dbid_t requesting, int unused,
                                     const vob_event_info_t *event, struct obj_reqmaster_check *report, int *out);
tbs_status_t vob_obj_deny_reqmaster(vob_vob_h_t vobh, tbs_dbid_t object, int deny, int instances,
                                    const vob_event_info_t *event);
tbs_status_t vob_obj_enable_reqmaster_replica(vob_vob_h_t vobh, tbs_dbid_t replica, int enable,
                                              const vob_event_info_t *event);
tbs_status_t vob_obj_set_mod_master(vob_vob_h_t vobh, tbs_dbid_t object, int value);

/* Protection (obj_protect). vob_obj_protect_ordinary_flags runs it under the protect trigger
 * session (trig_protect; a veto's status ends the call before the write) and, after success,
 * invalidates the object in the caches of the view of view_tag and runs the post-operation
 * triggers. vob_obj_protect_sid_flags_int refuses an owner or group identifier whose second
 * byte is 0 (an internal error, 1001); an element, branch, attribute, hyperlink or label type
 * that is global or a local copy is protected in each of its local copies, each tried, and
 * then in its global definition only when all of them succeeded (else "Unable to protect all
 * local copies of global ..." and 1001). The other forms fix modmaster and no_cleartext: _sid
 * (0, 0), _sid_no_cltxt (0, 1), _sid_flags (given, 0), _sid_flags_no_cltxt (given, 1),
 * _ordinary (0, 0, no global handling). vob_obj_protect takes POSIX ids (-1: unchanged). */
tbs_status_t vob_obj_protect_ordinary_flags(vob_vob_h_t vobh, tbs_dbid_t object, const char *owner_text,
                                            const char *group_text, const char *mode_text, const credutl_sid_t *owner,
                                            const credutl_sid_t *group, int clear_mask, int set_mask,
                                            const char *view_tag, const vob_event_info_t *event, int modmaster,
                                            int no_cleartext);
tbs_status_t vob_obj_protect_ordinary(vob_vob_h_t vobh, tbs_dbid_t object, const char *owner_text,
                                      const char *group_text, const char *mode_text, const credutl_sid_t *owner,
                                      const credutl_sid_t *group, int clear_mask, int set_mask, const char *view_tag,
                                      const vob_event_info_t *event);
tbs_status_t vob_obj_protect_sid_flags_int(vob_vob_h_t vobh, tbs_dbid_t object, const char *owner_text,
                                           const char *group_text, const char *mode_text, const credutl_sid_t *owner,
                                           const credutl_sid_t *group, int clear_mask, int set_mask,
                                           const char *view_tag, const vob_event_info_t *event, int modmaster,
                                           int no_cleartext);
tbs_status_t vob_obj_protect_sid_flags(vob_vob_h_t vobh, tbs_dbid_t object, const char *owner_text,
                                       const char *group_text, const char *mode_text, const credutl_sid_t *owner,
                                       const credutl_sid_t *group, int clear_mask, int set_mask, const char *view_tag,
                                       const vob_event_info_t *event, int modmaster);
tbs_status_t vob_obj_protect_sid_flags_no_cltxt(vob_vob_h_t vobh, tbs_dbid_t object, const char *owner_text,
                                                const char *group_text, const char *mode_text,
                                                const credutl_sid_t *owner, const credutl_sid_t *group,
                                                int clear_mask, int set_mask, const char *view_tag,
                                                const vob_event_info_t *event, int modmaster);
tbs_status_t vob_obj_protect_sid(vob_vob_h_t vobh, tbs_dbid_t object, const char *owner_text, const char *group_text,
                                 const char *mode_text, const credutl_sid_t *owner, const credutl_sid_t *group,
                                 int clear_mask, int set_mask, const char *view_tag, const vob_event_info_t *event);
tbs_status_t vob_obj_protect_sid_no_cltxt(vob_vob_h_t vobh, tbs_dbid_t object, const char *owner_text,
                                          const char *group_text, const char *mode_text, const credutl_sid_t *owner,
                                          const credutl_sid_t *group, int clear_mask, int set_mask,
                                          const char *view_tag, const vob_event_info_t *event);
tbs_status_t vob_obj_protect(vob_vob_h_t vobh, tbs_dbid_t object, const char *owner_text, const char *group_text,
                             const char *mode_text, uid_t uid, gid_t gid, int clear_mask, int set_mask,
                             const char *view_tag, const vob_event_info_t *event);
tbs_status_t vob_obj_replica_reprotect_container(vob_vob_h_t vobh, tbs_dbid_t element, const vob_event_info_t *event);

/* obj_set_rolemap under the setrolemap trigger session (trig_setrolemap; a veto's status ends
 * the call before the write); after success the object is invalidated in the caches of the
 * view of view_tag (operation 127) and the post-operation triggers run. */
tbs_status_t vob_obj_set_rolemap(vob_vob_h_t vobh, tbs_dbid_t object, tbs_dbid_t rolemap, const char *view_tag,
                                 const vob_event_info_t *event);
/* The process-variable writes of obj_w.h without a replay entry; no trigger session. */
tbs_status_t vob_obj_set_process_var(vob_vob_h_t vobh, tbs_dbid_t object, const char *name, const char *value,
                                     const vob_event_info_t *event, int log);
tbs_status_t vob_obj_delete_process_var(vob_vob_h_t vobh, tbs_dbid_t object, const char *name,
                                        const vob_event_info_t *event, int log);
tbs_status_t vob_obj_test_and_set_process_var(vob_vob_h_t vobh, tbs_dbid_t object, const char *name,
                                              const char *expected, const char *new_value,
                                              const vob_event_info_t *event);
/* Renaming. vob_obj_set_name_ordinary_int renames one object: a type (13-18, 20, 27, 29, 43,
 * 44) inside the rename trigger session (a veto ends the call), a pool through pool_set_name
 * (the given name copied out), any other kind through obj_set_name_int (logged, characters
 * checked); after success the view's caches are invalidated (view may be null) and the post
 * triggers run. vob_obj_set_name_ordinary: access word 0. vob_obj_set_name_int also renames a
 * global type (or a local copy of one, through its global type) with all its local copies:
 * a name is required ("Name generation is not supported for global types ...", 1001); the
 * name must not eclipse in the administrative VOB (with acquire, identical local types are
 * made local copies afterwards); every VOB of the hierarchy at feature level 2 (else 1043
 * before anything changes); each copy not already so named is renamed, a failed one leaves
 * the global type alone ("Unable to rename all local copies ...", 1001). A name taken by
 * another object of the kind is refused first (1001). vob_obj_set_name: access word 0. */
tbs_status_t vob_obj_set_name_ordinary_int(vob_vob_h_t vobh, tbs_dbid_t dbid, const char *name, const char *view,
                                           const vob_event_info_t *event, int unused, size_t out_size,
                                           char *out_buffer, int access);
tbs_status_t vob_obj_set_name_ordinary(vob_vob_h_t vobh, tbs_dbid_t dbid, const char *name, const char *view,
                                       const vob_event_info_t *event, int unused, size_t out_size, char *out_buffer);
tbs_status_t vob_obj_set_name_int(vob_vob_h_t vobh, tbs_dbid_t dbid, int acquire, const char *name, const char *view,
                                  const vob_event_info_t *event, size_t out_size, char *out_buffer, int access);
tbs_status_t vob_obj_set_name(vob_vob_h_t vobh, tbs_dbid_t dbid, int acquire, const char *name, const char *view,
                              const vob_event_info_t *event, size_t out_size, char *out_buffer);

#ifdef __cplusplus
}
#endif

#endif
