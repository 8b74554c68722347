/* Credential-checked cached reads: the caller's permission set on an object and an object's
 * stored file status. When the VOB enforces ACLs for the object's meta type the caller's
 * credentials go to the server (whole form while the server takes it, else the SID form).
 * The permission and file-status caches answer only the identity that first filled them
 * after creation or a flush. */
#ifndef VOBSTORLIB_MAP_CRED_H
#define VOBSTORLIB_MAP_CRED_H

#include <stddef.h>

#include "tbs_ids.h"
#include "tbs_status.h"
#include "tbssvclib/tbs_acl.h"
#include "tbssvclib/tbs_fstat.h"
#include "vobstorlib/acc.h"
#include "vobstorlib/map.h"

/* Permission masks the credentialed reads pass. */
enum { MAP_PERM_NAMES = 0x2000, MAP_PERM_FSTAT = 0x4000 };

#ifdef __cplusplus
extern "C" {
#endif

/* The object's name into the buffer; 1084 when it does not fit, 1002 without a message when
 * the caller may not read it. Meta types 12-18, 20, 24, 27-44 (checked while tracing). */
tbs_status_t map_obj_get_name(vob_vob_h_t vobh, tbs_dbid_t dbid, size_t size, char *buffer);
/* The dbid of the named object of a meta type (12-18, 20, 24, 27-44, always checked: else
 * an internal error and 1001); 1002 without a message when none or not permitted. */
tbs_status_t map_obj_resolve_name(vob_vob_h_t vobh, vob_mtype_t mtype, const char *name, tbs_dbid_t *dbid);
/* The effective ACLs of an object: at most four pairs of the kinds 1, 5, 43 and 44, each ACL
 * a copy the caller releases with rolemap_effective_acl_free_info. Without credentials and
 * permissions the answer comes from (and goes to) the cache, which keeps every pair; a
 * meta-type filter keeps only the pairs of that type in the caller's record. */
tbs_status_t map_get_effective_acl_info(vob_vob_h_t vobh, tbs_dbid_t object, const credutl_whole_credentials_t *caller,
                                        const vob_mtype_t *mtype, const tbs_acl_permission_set_t *permissions,
                                        rolemap_effective_acl_info_t *info);
/* The caller's permission set on the object; 1001 (internal error) on a null dbid or output
 * and when the credentials cannot be read; a server failure is logged and reported. */
tbs_status_t map_obj_get_permission(vob_vob_h_t vobh, tbs_dbid_t dbid, tbs_acl_permission_set_t *permissions);
/* The object's stored file status, credential-checked (mask 0x4000) where ACLs are
 * enforced; 1002 without a message when the object is unknown or the caller lacks the right. */
tbs_status_t map_obj_get_fstat_db(vob_vob_h_t vobh, tbs_dbid_t dbid, tbs_fstat_db_t *fstat);
/* As map_obj_get_fstat_db with the plain read only; answers from the cache but never fills it. */
tbs_status_t map_obj_get_fstat_db_no_perm(vob_vob_h_t vobh, tbs_dbid_t dbid, tbs_fstat_db_t *fstat);

#ifdef __cplusplus
}
#endif

#endif
