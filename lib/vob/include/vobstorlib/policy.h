/* ACL policies: the information record of a policy. */
#ifndef VOBSTORLIB_POLICY_H
#define VOBSTORLIB_POLICY_H

#include <stdint.h>

#include "tbs_status.h"
#include "tbssvclib/tbs_acl.h"
#include "vob_types.h"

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

#ifdef __cplusplus
extern "C" {
#endif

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
