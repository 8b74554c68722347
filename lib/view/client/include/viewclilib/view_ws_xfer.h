/* Small services of snapshot views: file data moved between a local file and a VOB container
 * through the VOB library, pathname joining, and the string forms of freeze states, load
 * preferences and the fields of an object's update record. */
#ifndef VIEWCLILIB_VIEW_WS_XFER_H
#define VIEWCLILIB_VIEW_WS_XFER_H

#include <stddef.h>
#include <stdint.h>

#include "kssvclib/strutl.h"
#include "tbs_ids.h"
#include "tbs_status.h"

struct hvfs_h;

/* Load preferences of a snapshot-view handle, in the order of their name table. */
#define WS_LOAD_PREF_SESS_FORCE_LOAD 0x1000u
#define WS_LOAD_PREF_SET_CSPEC_NO_UPDATE 0x2000u
#define WS_LOAD_PREF_SET_CSPEC_UNCHANGED 0x10000u
#define WS_LOAD_PREF_AUTO_SCOPE_RULE_GEN 0x8000u
#define WS_LOAD_PREF_DUMP_INFO 0x4000u
#define WS_LOAD_PREF_WSFILE_EVAL_ONLY 0x400u
#define WS_LOAD_PREF_WSFILE_NVER_UPD 0x8u
#define WS_LOAD_PREF_WSFILE_UPD_MOD 0x20u
#define WS_LOAD_PREF_WSFILE_NRENAME_MOD 0x40u
#define WS_LOAD_PREF_WSFILE_NFTP_XPORT 0x80u
#define WS_LOAD_PREF_WSFILE_MAX_NOUPD_MOD_CHK 0x100u
#define WS_LOAD_PREF_WSFILE_MAX_UPD_MOD_CHK 0x200u
#define WS_LOAD_PREF_WSFILE_ALLOW_NON_LOADED_SCOPES 0x100000u
#define WS_LOAD_PREF_WSFILE_NO_EXPAND_SCOPES 0x1000000u
#define WS_LOAD_PREF_SLINK_NFOLLOW 0x1u
#define WS_LOAD_PREF_NO_UPD_COPY_ALIASES 0x10u
#define WS_LOAD_PREF_WALK_DIRONLY 0x2u
#define WS_LOAD_PREF_WALK_NRECURSE 0x4u
#define WS_LOAD_PREF_WALK_POSTORDER 0x80000u
#define WS_LOAD_PREF_APPEND_LOG 0x20000u
#define WS_LOAD_PREF_AUTOCOMMIT_RULE_ONLY_CHANGES 0x40000u
#define WS_LOAD_PREF_CLTXT_PNAME_ONLY 0x200000u
#define WS_LOAD_PREF_CLTXT_ONLY_IF_CHANGED 0x400000u
#define WS_LOAD_PREF_CLTXT_WANTED 0x800000u
#define WS_LOAD_PREF_AUTOMATIC_RESUME_UPDATE 0x2000000u
#define WS_LOAD_PREF_AUTOMATIC_FORCE_UPDATE 0x4000000u
#define WS_LOAD_PREF_AUTOMATIC_UPDATE_AUTO_SCOPE 0x8000000u
#define WS_LOAD_PREF_AUTOMATIC_SURGICAL_UPDATE 0x10000000u
#define WS_LOAD_PREF_UPDATE_FOR_MKELEM 0x20000000u

/* Update flags of an object's update record, in the order of their name table. */
#define WS_WSO_UPD_NEED_CKSUM_CHK 0x1u
#define WS_WSO_UPD_NEED_SLINK_RESOLVE 0x2u
#define WS_WSO_UPD_MODIFIED_WSO 0x4u
#define WS_WSO_UPD_NEED_MTIME_ATTR_UPD 0x8u
#define WS_WSO_UPD_NEED_CKSUM_ATTR_UPD 0x10u
#define WS_WSO_UPD_CHECKEDOUT 0x20u
#define WS_WSO_UPD_CHECKOUT_IGNORED 0x40u
#define WS_WSO_UPD_BVZ_SELECTED 0x80u
#define WS_WSO_UPD_BVZ_KEEP_MTIME 0x100u
#define WS_WSO_UPD_INVAL_IF_KEEP_MOD_WSO 0x200u
#define WS_WSO_UPD_NOCHECKOUT_MOD_WSO 0x400u
#define WS_WSO_UPD_ISA_VOB_SLINK 0x800u
#define WS_WSO_UPD_PREV_NOCHECKOUT_MOD_WSO 0x1000u
#define WS_WSO_UPD_CLTXT_NOT_FETCHED 0x2000u
#define WS_WSO_UPD_DIRECTORY_READDIRED 0x4000u
#define WS_WSO_UPD_AUTOMATIC_ECLIPSED 0x8000u
#define WS_WSO_UPD_SURGICAL_UPDATED 0x10000u
#define WS_WSO_UPD_LOAD_SCOPE_CHANGED 0x20000u

#define WS_LOAD_PREF_NAME_COUNT 29
#define WS_WSO_UPD_FLAG_NAME_COUNT 18

/* The connection of a run of transfers (one per load scope). */
typedef struct ws_xfer_cache {
    int is_vob;               /* 1: the connection belongs to a VOB replica */
    tbs_uuid_t replica_uuid;
    struct hvfs_h *hvfs;      /* the file-server connection, or null */
} ws_xfer_cache_t;

#ifdef __cplusplus
extern "C" {
#endif

/* The names of the load preferences and of the update flags. */
extern const strutl_flag_name_t ws_load_pref_names[WS_LOAD_PREF_NAME_COUNT];
extern const strutl_flag_name_t ws_wso_upd_flag_names[WS_WSO_UPD_FLAG_NAME_COUNT];

/* Copies the container at server_pname of the replica's VOB into the local file local_pname
 * (is_vob 1), through the file-server connection kept in *cache (cache and *cache may be
 * null; a cache made for another replica is replaced). 0; 1001 for a view-private object
 * (is_vob 0) or a failed transfer (message printed); 1002 without a message when the VOB is
 * not reached through a file server (the caller copies by pathname; *cache is then freed and
 * cleared); 1062 no memory. */
tbs_status_t ws_xfer_recvfile(int is_vob, const tbs_uuid_t *replica_uuid, const char *server_pname,
                              const char *local_pname, ws_xfer_cache_t **cache);
/* Stores the local file into the container, as ws_xfer_recvfile. */
tbs_status_t ws_xfer_sendfile(int is_vob, const tbs_uuid_t *replica_uuid, const char *local_pname,
                              const char *server_pname, ws_xfer_cache_t **cache);
/* Frees the cache and its connection; null does nothing. */
void ws_xfer_free_cache(ws_xfer_cache_t *cache);

/* first, "\" (unless first is empty or ends in a separator) and second into buffer (size
 * bytes); either part may be null or empty. 0, or 1 when the result does not fit. */
int ws_concat_pname_sz(char *buffer, size_t size, const char *first, const char *second);

/* Texts of a freeze state (the view catalog's; an unknown state's text lives until the next
 * unknown state), an update action, a name state (constant texts). */
const char *view_frz_state_to_str(int state);
const char *view_ws_wso_upd_action_to_str(int action);
const char *view_ws_name_state_to_str(int state);
/* The names of the set bits of flags, separated by one blank, in the order of table (count
 * entries), in a buffer of the calling thread that the thread's next call overwrites. */
const char *ws_flags_to_str(uint32_t flags, const strutl_flag_name_t *table, int count);
const char *view_ws_wso_upd_flags_to_str(uint32_t flags);

#ifdef __cplusplus
}
#endif

#endif
