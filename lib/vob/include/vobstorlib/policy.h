/* ACL policies: the information record of a policy. */
#ifndef VOBSTORLIB_POLICY_H
#define VOBSTORLIB_POLICY_H

#include <stdint.h>

#include "kssvclib/imsg.h"
#include "tbs_ids.h"
#include "tbs_status.h"
#include "tbssvclib/tbs_acl.h"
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

/* The rights table of the ACL kind of mtype (1, 2, 5, 43, 44), its length and its
 * Read/Change/0/Full map; 1002 for any other meta type. */
tbs_status_t policy_get_app_perms(vob_mtype_t mtype, int *count, const tbs_acl_perm_name_t **rights,
                                  tbs_acl_generic_map *map);
tbs_status_t vob_policy_get_app_perms(vob_mtype_t mtype, int *count, const tbs_acl_perm_name_t **rights,
                                      tbs_acl_generic_map *map);
/* For elements (2, 5): the rights that map onto read access of their containers (0x4000);
 * 1002 for any other meta type. */
tbs_status_t policy_get_mtype_default_flags(vob_mtype_t mtype, tbs_acl_permission_set_t *mask);

#ifdef __cplusplus
}
#endif

#endif
