/* Whether the caller may read or see one object, by the object's ACL where ACLs govern it. */
#ifndef VOBSTORLIB_ACC_OBJ_H
#define VOBSTORLIB_ACC_OBJ_H

#include "tbs_ids.h"
#include "tbs_status.h"
#include "vob_types.h"
#include "vobstorlib/map.h"

/* Rights asked of an object's ACL. */
enum { ACC_RIGHT_READ_NAME = 0x2000u, ACC_RIGHT_READ_INFO = 0x4000u };

#ifdef __cplusplus
extern "C" {
#endif

/* *granted 1 when the caller holds the read-info right (0x4000) on the object, or when no ACL
 * governs it: elements, versions (through their element) and directory versions only where
 * ACLs are enforced for their meta type; policies and role maps always; every other kind is
 * readable. Always granted while the handle replays, in a server, and to a privileged caller
 * on the VOB host in ACL recovery. mtype 0 is looked up. A right the permission cache lacks
 * is asked of the server; a refusal is 0 with *granted 0, printed unless quiet; a failed read
 * is returned with *granted 0. */
tbs_status_t acc_check_obj_readability(vob_vob_h_t vobh, tbs_dbid_t object, vob_mtype_t mtype, int quiet,
                                       int *granted);
/* As acc_check_obj_readability for the read-name right (0x2000). */
tbs_status_t acc_check_obj_visibility(vob_vob_h_t vobh, tbs_dbid_t object, vob_mtype_t mtype, int quiet,
                                      int *granted);

#ifdef __cplusplus
}
#endif

#endif
