/* View-server calls on the objects and names of a dynamic view: status, lookup, fresh
 * handles, link texts and cleartext pathnames. view_find_oid and view_gpath are declared in
 * view_obj.h. Outputs are written only when the status is 0 unless said otherwise. */
#ifndef VIEWCLILIB_VIEW_NAMES_H
#define VIEWCLILIB_VIEW_NAMES_H

#include <stddef.h>
#include <sys/time.h>

#include "tbs_ids.h"
#include "tbs_status.h"
#include "viewclilib/view_obj.h"
#include "viewclilib/view_vstat.h"

struct view_handle;

#ifdef __cplusplus
extern "C" {
#endif

/* An object's handle, status and time; on an automatic view also the uuid and value (either
 * may be null), which are left untouched otherwise. The status is the server's form. */
tbs_status_t view_getattr(struct view_handle *view, const view_fhandle_t *object, view_fhandle_t *fhandle,
                          view_vstat_t *vstat, struct timeval *time, tbs_uuid_t *uuid, unsigned int *value);
/* A name in a directory (pname may be null). value is stored whenever the server answered,
 * whatever its status. The status is the server's form. */
tbs_status_t view_lookup(struct view_handle *view, const view_fhandle_t *directory, const char *name, int flags,
                         const char *pname, view_fhandle_t *fhandle, view_vstat_t *vstat, unsigned int *second_value,
                         int *flag, unsigned int *value, struct timeval *time);
/* A fresh handle and status of an object (identities mapped to this host). */
tbs_status_t view_revalidate(struct view_handle *view, const view_fhandle_t *object, view_fhandle_t *fhandle,
                             view_vstat_t *vstat);
/* A symbolic link's text in buffer (size bytes) and the reply's value. */
tbs_status_t view_readlink(struct view_handle *view, const view_fhandle_t *object, size_t size, unsigned int *value,
                           char *buffer);
/* An object's cleartext pathname in buffer (size bytes), the reply's value and flag. view_cltxt
 * waits HELVANE_VIEW_CLTXT_TIMEOUT seconds (600 by default, at most 1200); view_cltxt_pname
 * the handle's time-out. */
tbs_status_t view_cltxt(struct view_handle *view, const view_fhandle_t *object, size_t size, unsigned int *value,
                        char *buffer, int *flag);
tbs_status_t view_cltxt_pname(struct view_handle *view, const view_fhandle_t *object, size_t size,
                              unsigned int *value, char *buffer, int *flag);

#ifdef __cplusplus
}
#endif

#endif
