/* ACL policies: the information record of a policy. */
#ifndef VOBSTORLIB_POLICY_H
#define VOBSTORLIB_POLICY_H

#include <stdint.h>

#include "kssvclib/imsg.h"
#include "tbs_ids.h"
#include "tbs_status.h"
#include "kssvclib/credutl.h"
#include "tbssvclib/tbs_acl.h"
#include "tbssvclib/vob_records.h"
#include "vob_types.h"
#include "vobstorlib/map.h"
#include "vobstorlib/ob_cursor.h"

#define POLICY_INFO_ENTRIES 4

/* One ACL template of a policy: the kind of protected object (1 VOB, 5 element, 43 policy,
 * 44 role map) and its ACL (may be null). */
typedef struct policy_info_entry {
    vob_mtype_t kind;
    tbs_sid_acl_h_t acl;
} policy_info_entry_t;

/* A policy's templates: count valid entries (0 to 4) of the four. */
typedef struct policy_info {
    uint32_t count;
    policy_info_entry_t entries[POLICY_INFO_ENTRIES];
} policy_info_t;

struct vob_oplog_entry;

/* Texts of the "vob/policy" catalog. */
enum {
    POLICY_MSG_DEFAULT_COMMENT = 0,  /* comment of the default policy's creation */
    POLICY_MSG_HAS_ROLEMAPS = 1,
    POLICY_MSG_DESTROYED = 2,        /* policy name */
    POLICY_MSG_CHANGED = 3,
    POLICY_MSG_ROLEMAP_NAME = 4,     /* role-map dbid */
    POLICY_MSG_REPROTECT_FAILED = 5, /* role-map name, status text */
    POLICY_MSG_REPROTECTED = 6,      /* role-map name */
    POLICY_MSG_MODIFY_FAILED = 7,
    POLICY_MSG_ALL_REPROTECTED = 8,
    POLICY_MSG_UNEXPECTED_MTYPE = 9, /* meta-type name */
    POLICY_MSG_EACL_TOO_LARGE = 10,  /* policy name */
    POLICY_MSG_EACL_TOO_LARGE_IN = 11, /* role-map name, policy name */
    POLICY_MSG_CHECK_FAILED = 12,
    POLICY_MSG_NO_CONTENTS = 13,     /* role-map name, status text */
    POLICY_MSG_NO_VALIDATE = 14,     /* role-map name, status text */
    POLICY_MSG_COUNT = 15
};

#ifdef __cplusplus
extern "C" {
#endif

const imsg_msg_table_t *_policy_vob_msg_table_adr(void);

/* The templates of a policy (kinds 1, 5, 43, 44 in the server's order, at most four; other
 * kinds skipped), each ACL a copy. With check the caller must be allowed to read the policy
 * (1063). Not a policy: internal error and 1001. Free with policy_free_info. */
tbs_status_t policy_get_info(vob_vob_h_t vobh, tbs_dbid_t policy, int check, policy_info_t *info);
/* Frees every non-null ACL of the first count entries; the status of the last free. */
tbs_status_t policy_free_info(policy_info_t *info);
/* 1 when both hold the same templates, else 0. */
int policy_cmp_info(const policy_info_t *a, const policy_info_t *b);
/* A copy of the template of kind (2 is served by 5 and reported as 5) into *acl_out; the
 * readability test always runs (1063); 1002 when the policy has none. */
tbs_status_t policy_get_acl(vob_vob_h_t vobh, tbs_dbid_t policy, vob_mtype_t kind, policy_info_entry_t *acl_out);
/* A new ACL with the two default entries of the kind (1, 2, 5, 43, 44; else 1002). */
tbs_status_t policy_default_acl(vob_vob_h_t vobh, vob_mtype_t mtype, tbs_sid_acl_h_t *acl);
/* The next batch of at most max role maps implementing the policy (batch-cursor protocol). */
tbs_status_t policy_next_rolemaps(vob_vob_h_t vobh, tbs_dbid_t policy, ob_cursor_t **cursor, int max,
                                  tbs_dbid_t *dbids, int *count);
/* At an identity-preserving replica, before the VOB object's policy takes new_info: warns when
 * the VOB's new effective ACL names the owner or the owner's group. Fails only with a read. */
tbs_status_t policy_warn_if_modifying_vob_acl(vob_vob_h_t vobh, tbs_dbid_t policy, const policy_info_t *new_info);

/* Writes. event may be null (the default or current event info); entry is a received log
 * entry to replay, else null; owner_flag is passed to acc_check_modify_policy. */

/* Stores the policy's non-null templates (with reset_ids their identities replaced by the
 * caller's); the server regenerates the effective ACLs of its role maps, and the
 * object-permission cache is flushed. An element effective ACL too large for a role map
 * prints text 11 (or 10): an error and 1113 (nothing stored), or a warning for a privileged
 * caller on the VOB's host in ACL recovery mode and during replay. */
tbs_status_t policy_set_acl_info(vob_vob_h_t vobh, tbs_dbid_t policy, const policy_info_t *info, int reset_ids);
/* A copy of *in whose ACLs have their identities replaced by the caller's. With match_sid
 * (may be null) the caller must be that identity: else 1002 and *out empty. Free with
 * policy_free_info. */
tbs_status_t policy_copy_reset_acl_sid(const credutl_sid_t *match_sid, const policy_info_t *in, policy_info_t *out);
/* Resets the identities of the policy's templates to the caller's, who must be match_sid
 * (else nothing changes and the result is 0); a result too large is only a warning. */
tbs_status_t policy_reset_one_npreserve(vob_vob_h_t vobh, tbs_dbid_t policy, const credutl_sid_t *match_sid);
/* Outside any transaction (else internal error, 1001), for each role map implementing the
 * policy: mode 0 reprotects its containers (text 6 for each unless quiet, text 5 for a
 * failure, at the end text 7 and 1001 or text 8 unless quiet); mode 1 tests on the VOB
 * server that new_info's element template can be set (texts 13, 14: that status; text 12
 * and 1001 after a role map whose name could not be read). */
tbs_status_t policy_scan_all_rolemaps(vob_vob_h_t vobh, tbs_dbid_t policy, const policy_info_t *new_info, int quiet,
                                      int mode);
tbs_status_t policy_reprotect_containers(vob_vob_h_t vobh, tbs_dbid_t policy, int quiet);
/* The test of mode 1; 0 at once when new_info has no element template. */
tbs_status_t policy_check_fs_acls_info(vob_vob_h_t vobh, const policy_info_t *new_info, tbs_dbid_t policy);
/* Creates a policy named name with info's templates, governed by protecting_rolemap (0: the
 * default role map); logged as 206 on a replicated VOB when log is set. check_access asks
 * acc_check_mktype; is_default marks the default policy. Feature level below 8: text 81,
 * 1043. reserved is not read. *new_policy is 0 on failure. */
tbs_status_t policy_create_loggable(vob_vob_h_t vobh, const char *name, vob_globalness_t globalness, void *reserved,
                                    const policy_info_t *info, tbs_dbid_t protecting_rolemap,
                                    const vob_event_info_t *event, const struct vob_oplog_entry *entry, int log,
                                    int check_access, int is_default, tbs_dbid_t *new_policy);
tbs_status_t policy_create(vob_vob_h_t vobh, const char *name, vob_globalness_t globalness, void *reserved,
                           const policy_info_t *info, tbs_dbid_t protecting_rolemap, const vob_event_info_t *event,
                           const struct vob_oplog_entry *entry, tbs_dbid_t *new_policy);
/* Gives the policy info's templates and new_protecting_rolemap (0: unchanged); logged as
 * 207. The file-system test runs first; when the element template changed, the containers
 * are reprotected after the commit (a failure there: 1050, the change committed). */
tbs_status_t policy_redefine(vob_vob_h_t vobh, tbs_dbid_t policy, vob_globalness_t globalness,
                             const policy_info_t *info, tbs_dbid_t new_protecting_rolemap,
                             const vob_event_info_t *event, const struct vob_oplog_entry *entry, int owner_flag);
/* Deletes a policy no role map implements (else text 1, 1001); logged as 209. */
tbs_status_t policy_delete(vob_vob_h_t vobh, tbs_dbid_t policy, const vob_event_info_t *event,
                           const struct vob_oplog_entry *entry, int owner_flag);
/* When a VOB rises from below feature level 8 to 8 or more: creates "DefaultPolicy" with the
 * default ACLs of kinds 1, 5, 43 and 44 and records it as well-known 80. Otherwise nothing. */
tbs_status_t policy_define_default(vob_vob_h_t vobh, int old_level, int new_level, const vob_event_info_t *event);

/* The rights table of the ACL kind of mtype (1, 2, 5, 43, 44), its length and its
 * Read/Change/0/Full map; 1002 for any other meta type. */
tbs_status_t policy_get_app_perms(vob_mtype_t mtype, int *count, const tbs_acl_perm_name_t **rights,
                                  tbs_acl_generic_map *map);
/* For elements (2, 5): the rights that map onto read access of their containers (0x4000);
 * 1002 for any other meta type. */
tbs_status_t policy_get_mtype_default_flags(vob_mtype_t mtype, tbs_acl_permission_set_t *mask);

/* Public calls. Each but the free, the rights table and the validation runs behind the call
 * barrier: a transaction the inner call leaves open is aborted and the call gives 1001. The
 * writes run the type triggers of the VOB around the inner write (a veto of a pre-operation
 * trigger ends the call before any write with 1001); view_tag (may be null) names the view
 * whose caches a redefinition refreshes. */
tbs_status_t vob_policy_get_info(vob_vob_h_t vobh, tbs_dbid_t policy, policy_info_t *info);
tbs_status_t vob_policy_free_info(policy_info_t *info);
tbs_status_t vob_policy_warn_if_modifying_vob_acl(vob_vob_h_t vobh, tbs_dbid_t policy, const policy_info_t *new_info);
tbs_status_t vob_policy_next_rolemaps(vob_vob_h_t vobh, tbs_dbid_t policy, ob_cursor_t **cursor, int max,
                                      tbs_dbid_t *dbids, int *count);
tbs_status_t vob_policy_get_app_perms(vob_mtype_t mtype, int *count, const tbs_acl_perm_name_t **rights,
                                      tbs_acl_generic_map *map);
/* Every one of the first count entries must be of kind 1, 5, 43 or 44: else an internal
 * error (invalid argument) and 1072. */
tbs_status_t vob_policy_validate_info(const policy_info_t *info);
/* policy_create after the record's validation; below feature level 8 without triggers. */
tbs_status_t vob_policy_create(vob_vob_h_t vobh, const char *name, vob_globalness_t globalness, void *reserved,
                               const policy_info_t *info, tbs_dbid_t protecting_rolemap,
                               const vob_event_info_t *event, tbs_dbid_t *new_policy);
tbs_status_t vob_policy_redefine(vob_vob_h_t vobh, tbs_dbid_t policy, vob_globalness_t globalness, void *reserved,
                                 const policy_info_t *info, tbs_dbid_t new_protecting_rolemap, const char *view_tag,
                                 const vob_event_info_t *event);
tbs_status_t vob_policy_delete(vob_vob_h_t vobh, tbs_dbid_t policy, const vob_event_info_t *event);
/* At a replica that does not preserve identities (its own preserve mode 2 or 3; the mode
 * given is not trusted), a privileged caller (else 1051) resets the policy's identities to
 * the caller's when the caller is match_sid; elsewhere 0 and nothing changes. */
tbs_status_t vob_policy_reset_one_npreserve(vob_vob_h_t vobh, tbs_dbid_t policy, int preserve_mode,
                                            const credutl_sid_t *match_sid);
tbs_status_t vob_policy_reprotect_containers(vob_vob_h_t vobh, tbs_dbid_t policy);
/* policy_set_acl_info after the access test of a policy change (1063 when refused). */
tbs_status_t vob_policy_set_acl_info(vob_vob_h_t vobh, tbs_dbid_t policy, const policy_info_t *info);

#ifdef __cplusplus
}
#endif

#endif
