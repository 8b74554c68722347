/* Small view utilities: the extended names of non-shareable derived objects, and whether a
 * view is active. */
#ifndef VIEWCLILIB_VIEW_UTL_H
#define VIEWCLILIB_VIEW_UTL_H

#include <stddef.h>

#include "tbs_status.h"
#include "viewclilib/view_vstat.h"

struct vob_vob_h_t_struct;

#ifdef __cplusplus
extern "C" {
#endif

/* 1 when pname is the extended name of a non-shareable derived object ("name@@do.<id>..."
 * with an identifier at or above 0x80000000), its base name then copied into name (at most
 * size bytes, cut to fit); else 0. */
int view_looks_like_nshareable_do_ext_name(const char *pname, size_t size, char *name);
/* The pathname of a non-shareable derived object, given by its extended or its plain name:
 * the name used (size bytes), the VOB handle of the VOB it lies in and its extended status
 * (option passed to view_lget_xstat). 0; the failure of the VOB or status lookup; 1002 when
 * the object is no non-shareable derived object or not the one the extended name names;
 * 1001 after the common message 45 when the name does not fit size. */
tbs_status_t view_resolve_nshareable_do(const char *pname, int option, size_t size, char *out,
                                        struct vob_vob_h_t_struct **vobh, view_vstat_t *vstat);
/* 1 when the view root of the tag can be formed and exists, else 0. */
int view_is_active(const char *tag);

#ifdef __cplusplus
}
#endif

#endif
