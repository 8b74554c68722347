/* Object selectors of the objects of a VOB: the kind keyword, the name and, for named
 * objects, the VOB part. */
#ifndef VOBSTORLIB_OBJ_SELECTOR_H
#define VOBSTORLIB_OBJ_SELECTOR_H

#include <stddef.h>

#include "tbs_ids.h"
#include "tbs_status.h"
#include "vobstorlib/map.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Every call writes a selector into buffer of size bytes: a null argument (a null dbid
 * included) is 1072; a selector that does not fit is an internal error and 1084 (the buffer
 * content is then undefined, never a shorter selector). */

/* The general selector of the VOB object, a hyperlink or a named object (pools, types,
 * replicas, the process layer's objects): with_kind, the object's selector kind word and ":";
 * then its name (obj_get_any_name); then, except for the VOB object and hyperlinks, "@" and the
 * VOB's mount directory (its tag when it is not mounted). Another kind of object is an
 * internal error and 1001. obj_get_selector is the form with the kind. */
tbs_status_t obj_get_genl_selector_from_dbid(vob_vob_h_t vobh, tbs_dbid_t dbid, int with_kind, size_t size,
                                             char *buffer);
tbs_status_t obj_get_selector(vob_vob_h_t vobh, tbs_dbid_t dbid, size_t size, char *buffer);
/* The selector of name of kind (0: no kind word), with_vob followed by "@" and the VOB's mount
 * directory (or tag); the failure to find either is returned. */
tbs_status_t obj_build_genl_selector(vob_vob_h_t vobh, const char *name, int with_vob, int kind, size_t size,
                                     char *buffer);
/* "oid:<oid>@<mount directory>". */
tbs_status_t obj_get_genl_selector_from_oid(vob_vob_h_t vobh, const tbs_oid_t *oid, size_t size, char *buffer);
/* The universal selector "oid:<oid>@vobuuid:<VOB oid>", which needs no mounted VOB;
 * obj_get_uselector reads both identifiers of the object first. */
tbs_status_t obj_build_uselector(const tbs_oid_t *oid, const tbs_oid_t *vob_oid, size_t size, char *buffer);
tbs_status_t obj_get_uselector(vob_vob_h_t vobh, tbs_dbid_t dbid, size_t size, char *buffer);
/* A selector of an object named by identifiers only, usable in another replica: with a handle
 * on the VOB in this process, the general selector without kind of the object, or its oid
 * selector when the VOB does not know the oid; without a handle, the universal selector. A
 * VOB whose lookup is refused (1063) gives 1072. */
tbs_status_t obj_get_replica_selector(const tbs_oid_t *vob_oid, const tbs_oid_t *oid, size_t size, char *buffer);

#ifdef __cplusplus
}
#endif

#endif
