/* ACL policies: the information record of a policy. */
#ifndef VOBSTORLIB_POLICY_H
#define VOBSTORLIB_POLICY_H

#include <stdint.h>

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

#endif
