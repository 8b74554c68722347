/* Role maps (meta type 44): the policy a role map implements and the role-map ACL that binds
 * the policy's roles to identities; the effective ACLs of the objects a role map governs. */
#ifndef VOBSTORLIB_ROLEMAP_H
#define VOBSTORLIB_ROLEMAP_H

#include "kssvclib/credutl.h"
#include "kssvclib/imsg.h"
#include "tbs_ids.h"
#include "tbs_status.h"
#include "tbssvclib/tbs_acl.h"
#include "vob_types.h"
#include "vobstorlib/acc.h"
#include "vobstorlib/map.h"
#include "vobstorlib/ob_cursor.h"

/* A role map's record: its policy (0 for none) and its ACL (may be null). */
typedef struct rolemap_info {
    tbs_dbid_t policy;
    tbs_rolemap_acl_h_t acl;
} rolemap_info_t;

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

#ifdef __cplusplus
}
#endif

#endif
