/* Access control: what the handle modules need of it so far. */
#ifndef VOBSTORLIB_ACC_H
#define VOBSTORLIB_ACC_H

#include "tbs_status.h"
#include "tbssvclib/tbs_acl.h"
#include "vobstorlib/map.h"

#define ROLEMAP_EFFECTIVE_ACL_MAX 4

/* An effective ACL: up to four pairs of the meta type an ACL governs and the ACL (null for
 * none). */
typedef struct rolemap_effective_acl_info {
    int count;
    struct {
        int mtype;
        tbs_sid_acl_h_t acl;
    } pairs[ROLEMAP_EFFECTIVE_ACL_MAX];
} rolemap_effective_acl_info_t;

#ifdef __cplusplus
extern "C" {
#endif

/* Whether the caller may open the VOB: allowed while the handle replays, in a server, to a
 * privileged caller on the VOB host in ACL recovery (with a warning unless recovery is
 * quiet), while the handle makes the VOB, below feature level 8, and while the VOB's ACL
 * enforcement level is 1 or less; otherwise when the VOB object's ACL grants the caller
 * read-info (the refusal printed unless quiet). */
tbs_status_t acc_check_open_vob(vob_vob_h_t vobh, int quiet, int *allowed);
/* Whether ACLs govern the meta type in this VOB: 0 while the handle makes the VOB; for meta
 * types 1-3, 5, 6, 8, 43 and 44 from feature level 8, all but 43 and 44 only at enforcement
 * level 2 or more; 0 for other types. A failed feature or enforcement read is returned. */
tbs_status_t acc_check_acls_enforced(vob_vob_h_t vobh, int mtype, int *enforced);
/* Releases the ACL of every pair below the count; the status of the last release (0 when
 * none). The count and the record are left as they are. */
tbs_status_t rolemap_effective_acl_free_info(rolemap_effective_acl_info_t *info);

/* Empties the per-transaction cache of locked types (while its flushing is on); run at the
 * end of every transaction. */
void acc_clear_type_locked(void);

#ifdef __cplusplus
}
#endif

#endif
