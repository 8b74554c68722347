/* The observer a snapshot-view load session notifies, the unvisited-object record it is
 * handed, and the default observer that prints the command tools' progress messages. */
#ifndef VIEWCLILIB_VIEW_WS_OBSERVER_H
#define VIEWCLILIB_VIEW_WS_OBSERVER_H

#include <stdint.h>

#include "tbs_ids.h"
#include "tbs_status.h"
#include "tbssvclib/tbs_fstat.h"
#include "viewclilib/view_obj.h"
#include "viewclilib/view_protocol.h"
#include "viewclilib/view_wire.h"
#include "viewclilib/view_ws.h"

/* States of an unvisited object. */
#define WS_UNVISITED_NONE 0u
#define WS_UNVISITED_OUT_OF_SCOPE 1u
#define WS_UNVISITED_UNKNOWN 2u
#define WS_UNVISITED_IGNORED 3u
/* Remove actions of an unvisited object. */
#define WS_REMOVE_WSO_KEEP 0u
#define WS_REMOVE_WSO_RENAME 1u
#define WS_REMOVE_WSO_REMOVE 2u
#define WS_REMOVE_WSO_ALREADY_REMOVED 3u

/* An object the server records as loaded that a session did not visit. */
typedef struct ws_unvisited_wso {
    char *dir_pname;        /* view-relative directory */
    char *leaf;
    tbs_uuid_t replica;     /* of the loaded version */
    tbs_oid_t version;      /* the loaded version */
    uint32_t state;         /* WS_UNVISITED_* */
    uint32_t remove_action; /* WS_REMOVE_WSO_* */
    char *saved_pname;      /* where the file was kept aside, or null */
    int32_t checked_out;
    tbs_fstat_db_t fstat;   /* the file in the view, when it exists */
    tbs_uuid_t extra_uuid;  /* sent by newer servers, else null */
} ws_unvisited_wso_t;

/* What the end of an object's load hands the extended notification. */
typedef struct ws_load_obj_end_info {
    view_ws_wso_upd_info_t *upd;
    const view_fhandle_t *dir_fhandle;
    const char *dir_pname;
    const char *leaf;
    const view_fhandle_t *fhandle; /* or null */
    const view_fhandle_t *target_fhandle;
    const char *target_leaf;
} ws_load_obj_end_info_t;

/* The notifications, in slot order; each may be null (skipped). Every entry gets the observer
 * first and a cancel output last, which the engine sets to 0 before the call: a non-zero
 * status ends the engine's operation with it, a cancel output of 1 cancels the session. */
struct ws_load_observer {
    void *user_data;
    tbs_status_t (*load_scope_begin)(ws_load_observer_t *obs, const char *scope, uint32_t *cancel);
    tbs_status_t (*load_obj_begin)(ws_load_observer_t *obs, const char *pname, uint32_t *cancel);
    tbs_status_t (*load_obj_adding_wso)(ws_load_observer_t *obs, const char *pname,
                                        const view_ws_wso_upd_info_t *upd, uint32_t *cancel);
    tbs_status_t (*load_dir_ents_begin)(ws_load_observer_t *obs, const char *pname, uint32_t *cancel);
    tbs_status_t (*load_dir_ents_end)(ws_load_observer_t *obs, const char *pname, uint32_t *cancel);
    tbs_status_t (*load_obj_end)(ws_load_observer_t *obs, const char *pname, const view_ws_wso_upd_info_t *upd,
                                 uint32_t *cancel);
    tbs_status_t (*load_scope_end)(ws_load_observer_t *obs, const char *scope, int failed, uint32_t *cancel);
    tbs_status_t (*removed_scopes)(ws_load_observer_t *obs, const char *const *pnames, uint32_t count,
                                   uint32_t *cancel);
    tbs_status_t (*begin_unvisited_wsos)(ws_load_observer_t *obs, uint32_t *cancel);
    tbs_status_t (*unvisited_wso)(ws_load_observer_t *obs, const ws_unvisited_wso_t *record, uint32_t *cancel);
    tbs_status_t (*end_unvisited_wsos)(ws_load_observer_t *obs, uint32_t *cancel);
    tbs_status_t (*load_obj_end_ext)(ws_load_observer_t *obs, const char *pname, const ws_load_obj_end_info_t *info,
                                     uint32_t *cancel);
    tbs_status_t (*begin_session)(ws_load_observer_t *obs, view_build_session_t session, uint32_t *cancel);
    tbs_status_t (*end_session)(ws_load_observer_t *obs, const char *log_pname, int web_view, uint32_t *cancel);
    tbs_status_t (*rename_begin)(ws_load_observer_t *obs, const char *src_dir, const char *src_leaf,
                                 const char *dst_dir, const char *dst_leaf, uint32_t *cancel);
    tbs_status_t (*rename_end)(ws_load_observer_t *obs, const char *src_dir, const char *src_leaf,
                               const char *dst_dir, const char *dst_leaf, tbs_status_t status, uint32_t *cancel);
    tbs_status_t (*begin_session_auto)(ws_load_observer_t *obs, view_build_session_t session, uint32_t generation,
                                       uint32_t *cancel);
    tbs_status_t (*load_scope_begin_auto)(ws_load_observer_t *obs, const char *scope, const tbs_oid_t *scope_oid,
                                          const tbs_oid_t *vob_oid, uint32_t *cancel);
    tbs_status_t (*vob_begin)(ws_load_observer_t *obs, const tbs_uuid_t *replica, const tbs_oid_t *vob_oid,
                              uint32_t *cancel);
    tbs_status_t (*vob_end)(ws_load_observer_t *obs, uint32_t *cancel);
};

/* The default observer: its counters, then the observer to install (user data points back at
 * the record). */
typedef struct ws_dflt_observer {
    int32_t dots_pending;
    uint32_t scope_loaded;
    uint64_t scope_bytes;
    uint32_t scope_unreadable;
    uint32_t sess_unreadable_scopes;
    uint32_t sess_loaded;
    uint64_t sess_bytes;
    uint32_t sess_unreadable;
    ws_load_observer_t observer;
} ws_dflt_observer_t;

#ifdef __cplusplus
extern "C" {
#endif

/* Zeroes the counters and fills the observer with the default entries. 0. */
tbs_status_t ws_init_default_observer(ws_dflt_observer_t *record);

tbs_status_t ws_dflt_notify_load_scope_begin(ws_load_observer_t *obs, const char *scope, uint32_t *cancel);
tbs_status_t ws_dflt_notify_load_obj_begin(ws_load_observer_t *obs, const char *pname, uint32_t *cancel);
tbs_status_t ws_dflt_notify_load_obj_adding_wso(ws_load_observer_t *obs, const char *pname,
                                                const view_ws_wso_upd_info_t *upd, uint32_t *cancel);
tbs_status_t ws_dflt_notify_load_dir_ents_begin(ws_load_observer_t *obs, const char *pname, uint32_t *cancel);
tbs_status_t ws_dflt_notify_load_dir_ents_end(ws_load_observer_t *obs, const char *pname, uint32_t *cancel);
tbs_status_t ws_dflt_notify_load_obj_end(ws_load_observer_t *obs, const char *pname,
                                         const view_ws_wso_upd_info_t *upd, uint32_t *cancel);
tbs_status_t ws_dflt_notify_load_scope_end(ws_load_observer_t *obs, const char *scope, int failed, uint32_t *cancel);
/* Asks whether to go on (default no); any answer but yes sets *cancel. */
tbs_status_t ws_dflt_notify_removed_scopes(ws_load_observer_t *obs, const char *const *pnames, uint32_t count,
                                           uint32_t *cancel);
tbs_status_t ws_dflt_notify_begin_unvisited_wsos(ws_load_observer_t *obs, uint32_t *cancel);
tbs_status_t ws_dflt_notify_unvisited_wso(ws_load_observer_t *obs, const ws_unvisited_wso_t *record,
                                          uint32_t *cancel);
tbs_status_t ws_dflt_notify_begin_session(ws_load_observer_t *obs, view_build_session_t session, uint32_t *cancel);
tbs_status_t ws_dflt_notify_end_session(ws_load_observer_t *obs, const char *log_pname, int web_view,
                                        uint32_t *cancel);
tbs_status_t ws_dflt_notify_begin_session_auto(ws_load_observer_t *obs, view_build_session_t session,
                                               uint32_t generation, uint32_t *cancel);
tbs_status_t ws_dflt_notify_load_scope_begin_auto(ws_load_observer_t *obs, const char *scope,
                                                  const tbs_oid_t *scope_oid, const tbs_oid_t *vob_oid,
                                                  uint32_t *cancel);
tbs_status_t ws_dflt_notify_vob_begin(ws_load_observer_t *obs, const tbs_uuid_t *replica, const tbs_oid_t *vob_oid,
                                      uint32_t *cancel);
tbs_status_t ws_dflt_notify_vob_end(ws_load_observer_t *obs, uint32_t *cancel);

#ifdef __cplusplus
}
#endif

#endif
