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
#include "viewclilib/view_protocol.h"
#include "viewclilib/view_wire.h"
#include "vob_types.h"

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

/* Sets an object's attributes; its new status (the server's form). */
tbs_status_t view_setattr(struct view_handle *view, const view_fhandle_t *object, const view_set_attr_t *attr,
                          view_vstat_t *vstat);
/* A pathname under a directory: handle, status (identities mapped), name state, the value and
 * uuid that follow (either may be null; the server is told whether the uuid is wanted), and
 * the name as the view knows it in name (name_size bytes). On an automatic view also the
 * second uuid and value (either may be null), untouched otherwise. */
tbs_status_t view_lookup_ext(struct view_handle *view, const view_fhandle_t *directory, const char *pname,
                             view_fhandle_t *fhandle, view_vstat_t *vstat, view_name_state_t *name_state,
                             unsigned int *value, tbs_uuid_t *uuid, size_t name_size, char *name,
                             tbs_uuid_t *second_uuid, unsigned int *second_value);
/* Changes an object's oid kind or meta type; its new status (identities mapped) when vstat is
 * given. */
tbs_status_t view_change_oid(struct view_handle *view, const view_fhandle_t *object, int value, view_vstat_t *vstat);
tbs_status_t view_change_mtype(struct view_handle *view, const view_fhandle_t *object, vob_mtype_t mtype,
                               view_vstat_t *vstat);

/* Changes of a directory. event_time may be null (time 0). Each gives the directory's status
 * (the server's form, mapped for view_link and view_wink) and whether it was modified. */
tbs_status_t view_create(struct view_handle *view, const view_fhandle_t *directory, const char *name,
                         const view_set_attr_t *attr, unsigned int value, view_fhandle_t *fhandle, view_vstat_t *vstat,
                         char *pname, void *unused, view_vstat_t *dir_vstat, const struct timeval *event_time,
                         int *modified);
tbs_status_t view_mkdir(struct view_handle *view, const view_fhandle_t *directory, const char *name,
                        const view_set_attr_t *attr, view_fhandle_t *fhandle, view_vstat_t *vstat,
                        view_vstat_t *dir_vstat, const struct timeval *event_time, int *modified);
tbs_status_t view_symlink(struct view_handle *view, const view_fhandle_t *directory, const char *name,
                          const view_set_attr_t *attr, const char *text, view_fhandle_t *fhandle, view_vstat_t *vstat,
                          view_vstat_t *dir_vstat, const struct timeval *event_time, int *modified);
tbs_status_t view_remove(struct view_handle *view, const view_fhandle_t *directory, const char *name,
                         view_vstat_t *dir_vstat, const struct timeval *event_time, int *modified);
tbs_status_t view_rmdir(struct view_handle *view, const view_fhandle_t *directory, const char *name,
                        view_vstat_t *dir_vstat, const struct timeval *event_time, int *modified);
tbs_status_t view_rename(struct view_handle *view, const view_fhandle_t *from_directory, const char *from_name,
                         const view_fhandle_t *to_directory, const char *to_name, view_vstat_t *dir_vstat,
                         const struct timeval *event_time, int *modified);
tbs_status_t view_link(struct view_handle *view, const view_fhandle_t *object, const view_fhandle_t *directory,
                       const char *name, view_vstat_t *dir_vstat, const struct timeval *event_time, int *modified);
/* Makes a derived object visible under a name. */
tbs_status_t view_wink(struct view_handle *view, const view_fhandle_t *object, const view_fhandle_t *directory,
                       const char *name, view_vstat_t *dir_vstat, const struct timeval *event_time, int *modified);
/* view_wink of the object of an oid (view_find_oid under the directory); the first failure. */
tbs_status_t view_wink_in(struct view_handle *view, const view_fhandle_t *directory, const char *name,
                          const tbs_oid_t *oid);
tbs_status_t view_white_out(struct view_handle *view, const view_fhandle_t *directory, const char *name, int value);
tbs_status_t view_unwhite_out(struct view_handle *view, const view_fhandle_t *directory, const char *name);

tbs_status_t view_do_promoted(struct view_handle *view, const view_fhandle_t *object);
tbs_status_t view_do_purge_cltxt(struct view_handle *view, const view_fhandle_t *object);
tbs_status_t view_vob_save_path(struct view_handle *view, const view_fhandle_t *object);
/* A VOB's name (name_size bytes, at most 64) and storage pathname (size bytes) as the view
 * saved them. */
tbs_status_t view_vob_get_path(struct view_handle *view, const tbs_uuid_t *vob, size_t name_size, char *name,
                               size_t size, char *pname);
tbs_status_t view_vob_rm_path(struct view_handle *view, const tbs_uuid_t *vob);
/* Recovers an object of a VOB under a name; the pathname it was given in pname (size bytes). */
tbs_status_t view_vob_recover_object(struct view_handle *view, const tbs_uuid_t *vob, const tbs_uuid_t *oid,
                                     const char *name, size_t size, char *pname);
/* The root of a VOB replica in the view: handle, status, flag and time; for status 1063 the
 * reply's value in value_1063 (may be null). vob_tag is sent only to an automatic view. */
tbs_status_t view_replica_root_ext(struct view_handle *view, const tbs_uuid_t *vob, const tbs_uuid_t *replica,
                                   const char *name, const char *text, const char *pname, const char *vob_tag,
                                   int kind, view_fhandle_t *root, view_vstat_t *vstat, unsigned int *value_1063,
                                   int *flag, struct timeval *time);

#ifdef __cplusplus
}
#endif

#endif
