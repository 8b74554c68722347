/* Access checks of the version-tree and metadata writes: each answers 0 to let the write
 * proceed, or the status of the first step that refused with its message printed. A null
 * handle or required object is an internal error and 1072; an operation kind a check does
 * not serve likewise. */
#ifndef VOBSTORLIB_ACC_VTREE_H
#define VOBSTORLIB_ACC_VTREE_H

#include "tbs_ids.h"
#include "tbs_status.h"
#include "vob_types.h"
#include "kssvclib/credutl.h"
#include "vobstorlib/map.h"

#ifdef __cplusplus
extern "C" {
#endif

/* A checkout of the branch; an unreserved checkout with non_mastered_allowed skips the
 * mastership test. Set-ID elements admit only their owner (set-user-ID) and group members
 * (set-group-ID) besides the VOB owner and privileged users. */
tbs_status_t acc_check_checkout(vob_vob_h_t vobh, tbs_dbid_t element, tbs_dbid_t branch, int reserved,
                                int non_mastered_allowed);
/* A checkin of the checked-out version; 1041 when this replica does not master the branch. */
tbs_status_t acc_check_checkin(vob_vob_h_t vobh, tbs_dbid_t element, tbs_dbid_t branch, tbs_dbid_t version);
tbs_status_t acc_check_uncheckout(vob_vob_h_t vobh, tbs_dbid_t version);
/* op 37 (reserve) or 41 (unreserve) of the checkout on the branch. */
tbs_status_t acc_check_modcheckout(vob_op_t op, vob_vob_h_t vobh, tbs_dbid_t branch);
/* A new element of the type in the pool (0 for a directory element), governed by the role map
 * (0: the default), with the group, which must be in the VOB's group list. */
tbs_status_t acc_check_mkelem(vob_vob_h_t vobh, tbs_dbid_t element_type, tbs_dbid_t pool, tbs_dbid_t rolemap,
                              const credutl_sid_t *group);
tbs_status_t acc_check_mkbranch(vob_vob_h_t vobh, tbs_dbid_t element, tbs_dbid_t branch_type,
                                int skip_mastership);
tbs_status_t acc_check_rmelem(vob_vob_h_t vobh, tbs_dbid_t element);
tbs_status_t acc_check_rmbranch(vob_vob_h_t vobh, tbs_dbid_t element, tbs_dbid_t branch);
/* Removing a version; a caller neither VOB owner nor privileged must also be allowed to remove
 * each of its labels. */
tbs_status_t acc_check_rmver(vob_vob_h_t vobh, tbs_dbid_t element, tbs_dbid_t version);
tbs_status_t acc_check_chpool(vob_vob_h_t vobh, tbs_dbid_t element, tbs_dbid_t old_pool, tbs_dbid_t new_pool);
tbs_status_t acc_check_chtype(vob_vob_h_t vobh, tbs_dbid_t object, tbs_dbid_t new_type, int pool_flag);
/* op 32 (lnname) or 17 (rmname) in the directory version; writable: the caller found the
 * directory writable; master: test mastership in a replicated VOB. */
tbs_status_t acc_check_moddir(vob_op_t op, vob_vob_h_t vobh, tbs_dbid_t dir_version, int writable, int master);
tbs_status_t acc_check_mkslink(vob_vob_h_t vobh, const credutl_sid_t *group);
tbs_status_t acc_check_rmslink(vob_vob_h_t vobh, tbs_dbid_t slink);
/* Changing the object's protection to the group; preserve: the change preserves modes. */
tbs_status_t acc_check_protect(vob_vob_h_t vobh, tbs_dbid_t object, const credutl_sid_t *group, int preserve);
/* op 8 (lock) or 9 (unlock) of the object; master: test mastership. */
tbs_status_t acc_check_lock_unlock(vob_op_t op, vob_vob_h_t vobh, tbs_dbid_t object, int master);
/* op 21 (mkhlink) or 25 (rmhlink) at the object, the hyperlink's end in this VOB. hlink: the
 * hyperlink removed; other_vob: its other end is in another VOB; vob_object: the caller acts
 * on the VOB object itself; remote_owner: the identity test's remote-owner flag. */
tbs_status_t acc_check_modify_hlink(vob_op_t op, vob_vob_h_t vobh, tbs_dbid_t object, tbs_dbid_t hlink_type,
                                    tbs_dbid_t hlink, int skip_mastership, int locks_done, int other_vob,
                                    int vob_object, int *remote_owner);
/* op 16, 19 (mklabel), 20 (mkattr), 22 (mktrigger), 23 (rmlabel), 24 (rmattr) or 26
 * (rmtrigger) of an instance of the type on the object. */
tbs_status_t acc_check_modify_md(vob_op_t op, vob_vob_h_t vobh, tbs_dbid_t object, tbs_dbid_t type);
tbs_status_t acc_check_modtask(vob_vob_h_t vobh, tbs_dbid_t object, vob_op_t op);
tbs_status_t acc_check_chevent(vob_vob_h_t vobh, tbs_dbid_t event);

#ifdef __cplusplus
}
#endif

#endif
