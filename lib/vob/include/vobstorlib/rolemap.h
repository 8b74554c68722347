/* Role maps (meta type 44): the policy a role map implements and the role-map ACL that binds
 * the policy's roles to identities; the effective ACLs of the objects a role map governs. */
#ifndef VOBSTORLIB_ROLEMAP_H
#define VOBSTORLIB_ROLEMAP_H

#include "kssvclib/credutl.h"
#include "kssvclib/imsg.h"
#include "tbs_ids.h"
#include "tbs_status.h"
#include "tbssvclib/tbs_acl.h"
#include "tbssvclib/vob_records.h"
#include "vob_types.h"
#include "vobstorlib/acc.h"
#include "vobstorlib/map.h"
#include "vobstorlib/ob_cursor.h"
#include "vobstorlib/policy.h"

/* A role map's record: its policy (0 for none) and its ACL (may be null). */
typedef struct rolemap_info {
    tbs_dbid_t policy;
    tbs_rolemap_acl_h_t acl;
} rolemap_info_t;

struct vob_oplog_entry;

/* Texts of the "vob/rolemap" catalog. */
enum {
    ROLEMAP_MSG_DEFAULT_COMMENT = 0, /* comment of the default role map's creation */
    ROLEMAP_MSG_BAD_OWNER = 1,       /* owner text */
    ROLEMAP_MSG_DEFAULT_PAIR = 2,
    ROLEMAP_MSG_DESTROYED = 3,       /* role-map name */
    ROLEMAP_MSG_CHANGED = 4,
    ROLEMAP_MSG_REPLICATED = 5,
    ROLEMAP_MSG_STILL_CONTROLS = 6,
    ROLEMAP_MSG_CONTROLS_UNKNOWN = 7,
    ROLEMAP_MSG_OWNER_IN_VOB_ACL = 8, /* "Owner-User" or "Owner-Group" */
    ROLEMAP_MSG_EACL_TOO_LARGE = 9,   /* role-map name */
    ROLEMAP_MSG_PROCESSED = 10,       /* element count, role-map name */
    ROLEMAP_MSG_POOL_ACL_FAILED = 11, /* pool path, status text */
    ROLEMAP_MSG_COUNT = 12
};

#ifdef __cplusplus
extern "C" {
#endif

const imsg_msg_table_t *_rolemap_vob_msg_table_adr(void);

/* The record of a role map; with check the caller must be allowed to read it (1063). Free
 * with rolemap_free_info. */
tbs_status_t rolemap_get_info(vob_vob_h_t vobh, tbs_dbid_t rolemap, int check, rolemap_info_t *info);
tbs_status_t rolemap_free_info(rolemap_info_t *info);
/* 1 when both name the same policy and hold equal ACLs (both null or equal), else 0. */
int rolemap_cmp_info(const rolemap_info_t *a, const rolemap_info_t *b);
/* The policy the role map implements; unless skip_check the caller must be allowed to read
 * the role map (1063). */
tbs_status_t rolemap_get_policy(vob_vob_h_t vobh, tbs_dbid_t rolemap, int skip_check, tbs_dbid_t *policy);
/* The role map's effective-ACL object; 0 below feature level 8. */
tbs_status_t rolemap_get_eacl(vob_vob_h_t vobh, tbs_dbid_t rolemap, tbs_dbid_t *eacl);
/* The next batch of at most max objects of meta type mtype (0 any) governed through the
 * effective-ACL object eacl (batch-cursor protocol). */
tbs_status_t rolemap_next_objs(vob_vob_h_t vobh, tbs_dbid_t eacl, vob_mtype_t mtype, ob_cursor_t **cursor, int max,
                               tbs_dbid_t *dbids, int *count);
/* *exists 1 when the role map governs any object. */
tbs_status_t rolemap_objs_exist(vob_vob_h_t vobh, tbs_dbid_t rolemap, int *exists);
/* The effective ACLs of the role map (only the kind *kind_filter when given) and the oid of
 * its policy. Without credentials and selector the handle's cache answers. Unless skip_check
 * the caller must be allowed to read the role map and its policy (1063). reserved is unused.
 * Free the record with rolemap_effective_acl_free_info. */
tbs_status_t rolemap_get_effective_acl_info(vob_vob_h_t vobh, tbs_dbid_t rolemap,
                                            const credutl_whole_credentials_t *credentials,
                                            const vob_mtype_t *kind_filter, tbs_acl_permission_set_t selector,
                                            int skip_check, rolemap_effective_acl_info_t *info, void *reserved,
                                            tbs_oid_t *policy_oid);
/* At an identity-preserving replica, before the role map governing the VOB object takes
 * new_info (implementing policy): warns when the VOB's new effective ACL names the owner or
 * the owner's group. Fails only with a read. */
tbs_status_t rolemap_warn_if_modifying_vob_acl(vob_vob_h_t vobh, tbs_dbid_t rolemap, const rolemap_info_t *new_info,
                                               tbs_dbid_t policy);
/* The same warnings when object, the VOB object, is put under rolemap. */
tbs_status_t rolemap_warn_if_protecting_vob_acl(vob_vob_h_t vobh, tbs_dbid_t object, tbs_dbid_t rolemap);

/* Writes. event may be null (the default or current event info); entry is a received log
 * entry to replay, else null; owner_flag is passed to acc_check_modify_rolemap. */

/* Stores the role map's policy and ACL (with reset_ids the ACL's identities replaced by the
 * caller's); the server regenerates its effective ACLs. An element effective ACL too large
 * prints text 9: an error and 1113 (nothing stored), or a warning for a privileged caller on
 * the VOB's host in ACL recovery mode and during replay. Touches no cache. */
tbs_status_t rolemap_set_info(vob_vob_h_t vobh, tbs_dbid_t rolemap, const rolemap_info_t *info, int reset_ids);
/* A copy of *in whose ACL has its identities replaced by the caller's. With match_sid (may be
 * null) the caller must be that identity: else 1002 and *out empty. Free with
 * rolemap_free_info. */
tbs_status_t rolemap_copy_reset_role_sid(const credutl_sid_t *match_sid, const rolemap_info_t *in,
                                         rolemap_info_t *out);
/* Resets the identities of the role map's ACL to the caller's, who must be match_sid (else
 * nothing changes and the result is 0); a result too large is only a warning. */
tbs_status_t rolemap_reset_one_npreserve(vob_vob_h_t vobh, tbs_dbid_t rolemap, const credutl_sid_t *match_sid);
/* Outside any transaction (else internal error, 1001): whether the element effective ACL of
 * info under the element template of policy (policy_info, or read when null) can be set on
 * the VOB's cleartext and source pools. A pool that cannot take it prints text 11 and gives
 * the VOB server's status for it. No element template: 0. */
tbs_status_t rolemap_check_fs_acls_info(vob_vob_h_t vobh, const rolemap_info_t *info, tbs_dbid_t policy,
                                        const policy_info_t *policy_info);
/* Outside any transaction (else internal error, 1001), from feature level 8 under ACL
 * enforcement level 2: gives the containers of every element the role map governs their
 * element effective ACL, printing text 10 every 500 elements and after the last. 1052 when a
 * container was missing (the others are still done); another failure stops the walk. */
tbs_status_t rolemap_reprotect_containers(vob_vob_h_t vobh, tbs_dbid_t rolemap);
/* Creates a role map named name implementing policy (0: none), governed by protecting_rolemap
 * (0: the default role map), with info's ACL; logged as 210 on a replicated VOB when log is
 * set. check_access asks acc_check_mkrolemap (1063); is_default skips the file-system test.
 * Feature level below 8: text 81, 1043. reserved is not read. *new_rolemap is 0 on failure. */
tbs_status_t rolemap_create_loggable(vob_vob_h_t vobh, const char *name, vob_globalness_t globalness, void *reserved,
                                     tbs_dbid_t policy, tbs_dbid_t protecting_rolemap, const rolemap_info_t *info,
                                     const vob_event_info_t *event, const struct vob_oplog_entry *entry, int log,
                                     int check_access, int is_default, tbs_dbid_t *new_rolemap);
tbs_status_t rolemap_create(vob_vob_h_t vobh, const char *name, vob_globalness_t globalness, void *reserved,
                            tbs_dbid_t policy, tbs_dbid_t protecting_rolemap, const rolemap_info_t *info,
                            const vob_event_info_t *event, const struct vob_oplog_entry *entry,
                            tbs_dbid_t *new_rolemap);
/* Gives the role map new_policy and info's ACL, and new_protecting_rolemap (0: unchanged);
 * logged as 211. The default role map keeps the default policy (text 2, 1001). When its
 * element effective ACL changed the containers are reprotected after the commit (a failure
 * there: 1050, the change committed). */
tbs_status_t rolemap_redefine(vob_vob_h_t vobh, tbs_dbid_t rolemap, vob_globalness_t globalness, tbs_dbid_t new_policy,
                              tbs_dbid_t new_protecting_rolemap, const rolemap_info_t *info,
                              const vob_event_info_t *event, const struct vob_oplog_entry *entry, int owner_flag);
/* Deletes a role map that governs nothing, in an unreplicated VOB (texts 5, 6, 7; 1001). */
tbs_status_t rolemap_delete(vob_vob_h_t vobh, tbs_dbid_t rolemap, const vob_event_info_t *event, int owner_flag);
/* When a VOB rises from below feature level 8 to 8 or more: creates "DefaultRolemap" of the
 * default policy (well-known 80), records it as well-known 81 and makes it govern itself,
 * the default policy and the VOB object. Otherwise nothing. */
tbs_status_t rolemap_define_default(vob_vob_h_t vobh, int old_level, int new_level, const vob_event_info_t *event);

/* Public calls, behind the call barrier as those of policy.h. */
tbs_status_t vob_rolemap_get_info(vob_vob_h_t vobh, tbs_dbid_t rolemap, rolemap_info_t *info);
/* The effective ACLs; the caller must be allowed to read the role map's policy. */
tbs_status_t vob_rolemap_get_effective_acl_info(vob_vob_h_t vobh, tbs_dbid_t rolemap,
                                                const credutl_whole_credentials_t *credentials,
                                                const vob_mtype_t *kind_filter, tbs_acl_permission_set_t selector,
                                                rolemap_effective_acl_info_t *info);
tbs_status_t vob_rolemap_free_info(rolemap_info_t *info);
tbs_status_t vob_rolemap_effective_acl_free_info(rolemap_effective_acl_info_t *info);
tbs_status_t vob_rolemap_next_objs(vob_vob_h_t vobh, tbs_dbid_t rolemap, vob_mtype_t mtype, ob_cursor_t **cursor,
                                   int max, tbs_dbid_t *dbids, int *count);
tbs_status_t vob_rolemap_get_policy(vob_vob_h_t vobh, tbs_dbid_t rolemap, tbs_dbid_t *policy);
tbs_status_t vob_rolemap_warn_if_modifying_vob_acl(vob_vob_h_t vobh, tbs_dbid_t rolemap,
                                                   const rolemap_info_t *new_info, tbs_dbid_t policy);
tbs_status_t vob_rolemap_warn_if_protecting_vob_acl(vob_vob_h_t vobh, tbs_dbid_t object, tbs_dbid_t rolemap);
tbs_status_t vob_rolemap_create(vob_vob_h_t vobh, const char *name, vob_globalness_t globalness, void *reserved,
                                tbs_dbid_t policy, tbs_dbid_t protecting_rolemap, const rolemap_info_t *info,
                                const vob_event_info_t *event, tbs_dbid_t *new_rolemap);
tbs_status_t vob_rolemap_redefine(vob_vob_h_t vobh, tbs_dbid_t rolemap, vob_globalness_t globalness, void *reserved,
                                  tbs_dbid_t new_policy, tbs_dbid_t new_protecting_rolemap, const rolemap_info_t *info,
                                  const char *view_tag, const vob_event_info_t *event);
tbs_status_t vob_rolemap_delete(vob_vob_h_t vobh, tbs_dbid_t rolemap, const vob_event_info_t *event);
/* As vob_policy_reset_one_npreserve, for a role map. */
tbs_status_t vob_rolemap_reset_one_npreserve(vob_vob_h_t vobh, tbs_dbid_t rolemap, int preserve_mode,
                                             const credutl_sid_t *match_sid);
tbs_status_t vob_rolemap_reprotect_containers(vob_vob_h_t vobh, tbs_dbid_t rolemap);
/* rolemap_set_info after the access test of a role-map change (1063 when refused). */
tbs_status_t vob_rolemap_set_info(vob_vob_h_t vobh, tbs_dbid_t rolemap, const rolemap_info_t *info);

#ifdef __cplusplus
}
#endif

#endif
