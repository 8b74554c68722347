/* The view server's state of a snapshot view: its database of loaded objects, load sessions,
 * loads and unloads of single objects, load scopes and the freeze state. A call that the
 * server answers with a failure prints its message, then where the view log is (exceptions
 * at the calls), and returns the server's status. Arrays and texts handed to the caller stay
 * its own until the matching free call (nonzero when freed). */
#ifndef VIEWCLILIB_VIEW_WS_STATE_H
#define VIEWCLILIB_VIEW_WS_STATE_H

#include <stdint.h>
#include <sys/time.h>

#include "tbs_ids.h"
#include "tbs_status.h"
#include "viewclilib/view_obj.h"
#include "viewclilib/view_protocol.h"
#include "viewclilib/view_wire.h"

struct view_handle;

#ifdef __cplusplus
extern "C" {
#endif

/* A server that knows no snapshot views prints that it is of the wrong version. */
tbs_status_t view_ws_create_db(struct view_handle *view);
/* value is sent only to an automatic view, whose generation comes back in *generation (may be
 * null). */
tbs_status_t view_ws_begin_load_session(struct view_handle *view, view_ws_load_sess_flags_t flags, const char *name,
                                        const char *second_name, unsigned int value, bool_t *flag,
                                        unsigned int *generation);
tbs_status_t view_ws_end_load_session(struct view_handle *view, bool_t commit);
/* Loads one object: replica (sent only to an automatic view) and uuid may be null (the null
 * uuid), info may be null. An ordinary server fills the fields of *update up to its status and
 * leaves the rest as they were. Statuses 1014 and 1052 print nothing, nor does 1063 with
 * quiet set. */
tbs_status_t view_ws_load_one_object_ext(struct view_handle *view, const tbs_uuid_t *replica,
                                         const view_fhandle_t *dir, const char *pname, const char *name,
                                         view_ws_load_flags_t flags, int64_t value, const view_ws_wso_info_t *info,
                                         const tbs_uuid_t *uuid, int quiet, view_ws_wso_upd_info_t *update,
                                         view_fhandle_t *fhandle);
tbs_status_t view_ws_load_one_object(struct view_handle *view, const tbs_uuid_t *replica, const view_fhandle_t *dir,
                                     const char *pname, const char *name, view_ws_load_flags_t flags, int64_t value,
                                     const view_ws_wso_info_t *info, const tbs_uuid_t *uuid,
                                     view_ws_wso_upd_info_t *update, view_fhandle_t *fhandle);
/* Loads a symbolic link (text of at most 255 bytes) as view_ws_load_one_object_ext loads an
 * object, never quiet. */
tbs_status_t view_ws_load_one_slink(struct view_handle *view, const tbs_uuid_t *replica, const view_fhandle_t *dir,
                                    const char *pname, const char *name, const view_fhandle_t *target,
                                    const char *text, view_ws_load_flags_t flags, int64_t value,
                                    const view_ws_wso_info_t *info, const tbs_uuid_t *uuid,
                                    view_ws_wso_upd_info_t *update, view_fhandle_t *fhandle);
tbs_status_t view_ws_rename_object(struct view_handle *view, const char *pname, const char *name,
                                   const char *new_pname, const char *new_name);
tbs_status_t view_ws_is_frozen_object(struct view_handle *view, const char *pname, const char *name, int *frozen);
tbs_status_t view_ws_upd_wso_attrs(struct view_handle *view, const char *pname, const char *name,
                                   view_ws_wso_attr_mask_t mask, unsigned int value, int64_t size);
/* info may be null. */
tbs_status_t view_ws_is_modified_wso_ext(struct view_handle *view, const char *pname, const view_ws_wso_info_t *info,
                                         int *modified, int *second, unsigned int *value, unsigned int *flags);
/* The loaded pathnames of an object. */
tbs_status_t view_ws_get_obj_scopes(struct view_handle *view, const tbs_uuid_t *replica, const tbs_oid_t *oid,
                                    unsigned int value, ks_canon_pname_p_t **pnames, unsigned int *count);
int view_ws_free_scopes(struct view_handle *view, ks_canon_pname_p_t *pnames, unsigned int count);
tbs_status_t view_ws_get_scope_aliases(struct view_handle *view, const ks_canon_pname_p_t *pnames, unsigned int count,
                                       ks_canon_pname_p_t **aliases, unsigned int *alias_count);
int view_ws_free_scope_aliases(struct view_handle *view, ks_canon_pname_p_t *aliases, unsigned int count);
/* The next unvisited objects under the pathnames after *cursor, which becomes the reply's
 * cursor; an automatic view's entries also carry their VOB replica. */
tbs_status_t view_ws_get_unvisited_wsos(struct view_handle *view, unsigned int *cursor,
                                        const ks_canon_pname_p_t *pnames, unsigned int count, unsigned int value,
                                        view_ws_unvisited_wso_p_t **entries, unsigned int *entry_count);
int view_ws_free_unvisited_wsos(struct view_handle *view, view_ws_unvisited_wso_p_t *entries, unsigned int count);
tbs_status_t view_ws_invalidate_object(struct view_handle *view, const char *pname,
                                       view_ws_invalidate_events_t events);
tbs_status_t view_ws_unload_one_object(struct view_handle *view, const char *pname);
tbs_status_t view_ws_unload_one_object_ext(struct view_handle *view, view_ws_unload_flags_t flags,
                                           view_build_session_t session, const char *pname);

tbs_status_t view_frz_get_freeze_state(struct view_handle *view, view_frz_state_t *state);
/* Each output may be null. */
tbs_status_t view_frz_get_gen(struct view_handle *view, unsigned int *generation, unsigned int *second,
                              struct timeval *time, int *state);
/* 1063 prints only where the view log is. */
tbs_status_t view_frz_ok_to_set_spec(struct view_handle *view, bool_t *ok);
/* The texts of *info stay the caller's until view_frz_free_reload_info, which answers 0 when
 * it freed them and 1001 when it could not. */
tbs_status_t view_frz_get_reload_info(struct view_handle *view, view_frz_reload_info_t *info);
tbs_status_t view_frz_free_reload_info(struct view_handle *view, view_frz_reload_info_t *info);
tbs_status_t view_frz_get_num_frozen(struct view_handle *view, unsigned int *count);
tbs_status_t view_frz_get_scopes(struct view_handle *view, ks_canon_pname_p_t **pnames, unsigned int *count);
int view_frz_free_scopes(struct view_handle *view, ks_canon_pname_p_t *pnames, unsigned int count);
/* oid, replica and info may be null (the null oid, the null uuid, a zero record). A pathname
 * that does not fit 1024 bytes with its terminating zero is refused with 1072, nothing sent,
 * after the call has taken its counter value. */
tbs_status_t view_frz_set_load_scope(struct view_handle *view, const tbs_oid_t *oid, const char *pname,
                                     const tbs_uuid_t *replica, const view_frz_load_scope_info_t *info);
tbs_status_t view_frz_get_load_scopes(struct view_handle *view, view_frz_load_scope_info_t **scopes,
                                      unsigned int *count);
int view_frz_free_load_scopes(struct view_handle *view, view_frz_load_scope_info_t *scopes, unsigned int count);

#ifdef __cplusplus
}
#endif

#endif
