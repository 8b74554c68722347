// Snapshot-view file transfer through the VOB library, pathname joining and string forms.
#include "viewclilib/view_ws_xfer.h"

#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>

#include "fsrvclilib/hvfs.h"
#include "kssvclib/imsg.h"
#include "tbssvclib/tbs_ids.h"
#include "tbssvclib/tbs_msg.h"
#include "viewclilib/view_msg.h"
#include "vobstorlib/vob_ob.h"
#include "vobstorlib/vob_ob_hvfs.h"
#include "vobstorlib/vob_xfer.h"
#include "ws_handle.h"

namespace {

constexpr const char *kXferTag = "view/ws_xfer";
constexpr int kMsgCantConnectVob = 254;  // "Unable to connect to VOB "%s": %s."
constexpr int kMsgFreezeStates = 306;    // the four freeze-state texts, then the unknown one

bool is_sep(char c) { return c == '\\' || c == '/'; }

// The common body of a send (send true) or a receive.
tbs_status_t xfer_file(bool send, int is_vob, const tbs_uuid_t *replica_uuid, const char *local_pname,
                       const char *server_pname, ws_xfer_cache_t **cache) {
    ws_internal::trace_called(kXferTag, send ? "ws_xfer_sendfile" : "ws_xfer_recvfile");
    ws_xfer_cache_t *record = nullptr;
    hvfs_h_t *hvfs = nullptr;
    // With a cache, a record whose is_vob and replica uuid both match lends its connection. A
    // record for another replica has its connection freed and is reused for this request. With no
    // record, a zeroed one is allocated and stored in the caller's slot at once, so drop can
    // delete it if a later step fails.
    if (cache != nullptr) {
        record = *cache;
        if (record != nullptr && record->is_vob == is_vob && tbs_uuid_eq(&record->replica_uuid, replica_uuid)) {
            hvfs = record->hvfs;
        } else if (record != nullptr) {
            if (record->hvfs != nullptr) hvfs_free_handle(record->hvfs);
            record->hvfs = nullptr;
        } else {
            record = new (std::nothrow) ws_xfer_cache_t{};
            if (record == nullptr) return TBS_ST_NO_MEMORY;
            *cache = record;
        }
        // The record gives up the handle here, so from now on only the local hvfs owns it. Any
        // failure frees it once through drop, and a success writes it back below.
        record->hvfs = nullptr;
    }
    // Frees the connection and the cache record and clears the caller's cache.
    auto drop = [&] {
        if (hvfs != nullptr) hvfs_free_handle(hvfs);
        hvfs = nullptr;
        if (cache != nullptr) {
            delete *cache;
            *cache = nullptr;
        }
    };
    // Only VOB objects are handled; is_vob 0 ends with an internal error and TBS_ST_FAILED.
    if (is_vob == 0) {
        ws_internal::internal_error(kXferTag, __FILE__, __LINE__, "NYI: xfering view private objects.\n");
        drop();
        return TBS_ST_FAILED;
    }
    // Prints the copy failure with source first and destination second: local to server on a send,
    // server to local on a receive. It then drops the connection and the record and returns the
    // status it was given.
    auto report = [&](tbs_status_t status) {
        imsg_print(IMSG_ERROR, _tbs_cmsg_tbs_msg_table_adr(), TBS_MSG_CANT_COPY, send ? local_pname : server_pname,
                   send ? server_pname : local_pname, tbs_strerror(status));
        drop();
        return status;
    };
    vob_vob_h_t vobh = nullptr;
    // If registration fails, the connect message naming the uuid text is printed first and the
    // copy message after it, so two errors appear.
    tbs_status_t status = vob_ob_register_replica(replica_uuid, nullptr, nullptr, nullptr, 1, &vobh);
    if (status != TBS_ST_OK) {
        char text[TBS_ID_STR_SIZE];
        imsg_print(IMSG_ERROR, _view_view_msg_table_adr(), kMsgCantConnectVob, tbs_uuid_to_str(replica_uuid, text),
                   tbs_strerror(status));
        return report(status);
    }
    int use_hvfs = 0;
    status = vob_ob_use_hvfs(vobh, &use_hvfs);
    // A NOT_FOUND from this library call becomes TBS_ST_FAILED, so it cannot be mistaken for the
    // no-hvfs answer below.
    if (status != TBS_ST_OK) return report(status == TBS_ST_NOT_FOUND ? TBS_ST_FAILED : status);
    if (use_hvfs == 0) {
        // The caller copies the data by pathname.
        drop();
        return TBS_ST_NOT_FOUND;
    }
    // The local name is copied into a 1024-byte buffer and cut at 1023 characters if longer. A
    // receive is given this copy and its length including the terminator.
    char local[1024];
    std::snprintf(local, sizeof local, "%s", local_pname);
    // With a cache the _unshared variants are called, without one the plain ones. Both get &hvfs,
    // and its value afterwards is what gets cached or freed.
    if (cache != nullptr) {
        status = send ? vob_xfer_sendfile_unshared(vobh, local_pname, server_pname, &hvfs)
                      : vob_xfer_recvfile_unshared(vobh, server_pname, std::strlen(local) + 1, local, &hvfs);
    } else {
        status = send ? vob_xfer_sendfile(vobh, local_pname, server_pname, &hvfs)
                      : vob_xfer_recvfile(vobh, server_pname, std::strlen(local) + 1, local, &hvfs);
    }
    if (status != TBS_ST_OK) return report(status == TBS_ST_NOT_FOUND ? TBS_ST_FAILED : status);
    // On success the record is stamped with the is_vob and uuid key and keeps the connection for
    // the next call. Without a cache, any connection is freed right away.
    if (cache != nullptr) {
        record->is_vob = is_vob;
        record->replica_uuid = *replica_uuid;
        record->hvfs = hvfs;
    } else if (hvfs != nullptr) {
        hvfs_free_handle(hvfs);
    }
    return TBS_ST_OK;
}

// Each thread has its own buffer for flag strings. A returned text stays until the same thread
// calls ws_flags_to_str or view_ws_wso_upd_flags_to_str again, and other threads cannot overwrite
// it.
thread_local char t_flags_text[2048];

}  // namespace

// Bit-to-name pairs for the load preferences, passed to ws_flags_to_str together with
// WS_LOAD_PREF_NAME_COUNT, which also fixes the array length.
extern "C" const strutl_flag_name_t ws_load_pref_names[WS_LOAD_PREF_NAME_COUNT] = {
    {WS_LOAD_PREF_SESS_FORCE_LOAD, "SESS_FORCE_LOAD"},
    {WS_LOAD_PREF_SET_CSPEC_NO_UPDATE, "SET_CSPEC_NO_UPDATE"},
    {WS_LOAD_PREF_SET_CSPEC_UNCHANGED, "SET_CSPEC_UNCHANGED"},
    {WS_LOAD_PREF_AUTO_SCOPE_RULE_GEN, "AUTO_SCOPE_RULE_GEN"},
    {WS_LOAD_PREF_DUMP_INFO, "DUMP_INFO"},
    {WS_LOAD_PREF_WSFILE_EVAL_ONLY, "WSFILE_EVAL_ONLY"},
    {WS_LOAD_PREF_WSFILE_NVER_UPD, "WSFILE_NVER_UPD"},
    {WS_LOAD_PREF_WSFILE_UPD_MOD, "WSFILE_UPD_MOD"},
    {WS_LOAD_PREF_WSFILE_NRENAME_MOD, "WSFILE_NRENAME_MOD"},
    {WS_LOAD_PREF_WSFILE_NFTP_XPORT, "WSFILE_NFTP_XPORT"},
    {WS_LOAD_PREF_WSFILE_MAX_NOUPD_MOD_CHK, "WSFILE_MAX_NOUPD_MOD_CHK"},
    {WS_LOAD_PREF_WSFILE_MAX_UPD_MOD_CHK, "WSFILE_MAX_UPD_MOD_CHK"},
    {WS_LOAD_PREF_WSFILE_ALLOW_NON_LOADED_SCOPES, "WSFILE_ALLOW_NON_LOADED_SCOPES"},
    {WS_LOAD_PREF_WSFILE_NO_EXPAND_SCOPES, "WSFILE_NO_EXPAND_SCOPES"},
    {WS_LOAD_PREF_SLINK_NFOLLOW, "SLINK_NFOLLOW"},
    {WS_LOAD_PREF_NO_UPD_COPY_ALIASES, "NO_UPD_COPY_ALIASES"},
    {WS_LOAD_PREF_WALK_DIRONLY, "WALK_DIRONLY"},
    {WS_LOAD_PREF_WALK_NRECURSE, "WALK_NRECURSE"},
    {WS_LOAD_PREF_WALK_POSTORDER, "WALK_POSTORDER"},
    {WS_LOAD_PREF_APPEND_LOG, "APPEND_LOG"},
    {WS_LOAD_PREF_AUTOCOMMIT_RULE_ONLY_CHANGES, "AUTOCOMMIT_RULE_ONLY_CHANGES"},
    {WS_LOAD_PREF_CLTXT_PNAME_ONLY, "CLTXT_PNAME_ONLY"},
    {WS_LOAD_PREF_CLTXT_ONLY_IF_CHANGED, "CLTXT_ONLY_IF_CHANGED"},
    {WS_LOAD_PREF_CLTXT_WANTED, "CLTXT_WANTED"},
    {WS_LOAD_PREF_AUTOMATIC_RESUME_UPDATE, "AUTOMATIC_RESUME_UPDATE"},
    {WS_LOAD_PREF_AUTOMATIC_FORCE_UPDATE, "AUTOMATIC_FORCE_UPDATE"},
    {WS_LOAD_PREF_AUTOMATIC_UPDATE_AUTO_SCOPE, "AUTOMATIC_UPDATE_AUTO_SCOPE"},
    {WS_LOAD_PREF_AUTOMATIC_SURGICAL_UPDATE, "AUTOMATIC_SURGICAL_UPDATE"},
    {WS_LOAD_PREF_UPDATE_FOR_MKELEM, "UPDATE_FOR_MKELEM"},
};

// Bit-to-name pairs for the workspace-object update flags, used by view_ws_wso_upd_flags_to_str.
extern "C" const strutl_flag_name_t ws_wso_upd_flag_names[WS_WSO_UPD_FLAG_NAME_COUNT] = {
    {WS_WSO_UPD_NEED_CKSUM_CHK, "NEED_CKSUM_CHK"},
    {WS_WSO_UPD_NEED_SLINK_RESOLVE, "NEED_SLINK_RESOLVE"},
    {WS_WSO_UPD_MODIFIED_WSO, "MODIFIED_WSO"},
    {WS_WSO_UPD_NEED_MTIME_ATTR_UPD, "NEED_MTIME_ATTR_UPD"},
    {WS_WSO_UPD_NEED_CKSUM_ATTR_UPD, "NEED_CKSUM_ATTR_UPD"},
    {WS_WSO_UPD_CHECKEDOUT, "CHECKEDOUT"},
    {WS_WSO_UPD_CHECKOUT_IGNORED, "CHECKOUT_IGNORED"},
    {WS_WSO_UPD_BVZ_SELECTED, "BVZ_SELECTED"},
    {WS_WSO_UPD_BVZ_KEEP_MTIME, "BVZ_KEEP_MTIME"},
    {WS_WSO_UPD_INVAL_IF_KEEP_MOD_WSO, "INVAL_IF_KEEP_MOD_WSO"},
    {WS_WSO_UPD_NOCHECKOUT_MOD_WSO, "NOCHECKOUT_MOD_WSO"},
    {WS_WSO_UPD_ISA_VOB_SLINK, "ISA_VOB_SLINK"},
    {WS_WSO_UPD_PREV_NOCHECKOUT_MOD_WSO, "PREV_NOCHECKOUT_MOD_WSO"},
    {WS_WSO_UPD_CLTXT_NOT_FETCHED, "CLTXT_NOT_FETCHED"},
    {WS_WSO_UPD_DIRECTORY_READDIRED, "DIRECTORY_READDIRED"},
    {WS_WSO_UPD_AUTOMATIC_ECLIPSED, "AUTOMATIC_ECLIPSED"},
    {WS_WSO_UPD_SURGICAL_UPDATED, "SURGICAL_UPDATED"},
    {WS_WSO_UPD_LOAD_SCOPE_CHANGED, "LOAD_SCOPE_CHANGED"},
};

// Receive and send differ only in the direction flag. The receive takes the server name before the
// local one, while xfer_file takes the local name first.
extern "C" tbs_status_t ws_xfer_recvfile(int is_vob, const tbs_uuid_t *replica_uuid, const char *server_pname,
                                         const char *local_pname, ws_xfer_cache_t **cache) {
    return xfer_file(false, is_vob, replica_uuid, local_pname, server_pname, cache);
}

extern "C" tbs_status_t ws_xfer_sendfile(int is_vob, const tbs_uuid_t *replica_uuid, const char *local_pname,
                                         const char *server_pname, ws_xfer_cache_t **cache) {
    return xfer_file(true, is_vob, replica_uuid, local_pname, server_pname, cache);
}

// Releases a record filled by the transfer calls. A null record is accepted, and a record without
// a connection is just deleted.
extern "C" void ws_xfer_free_cache(ws_xfer_cache_t *cache) {
    if (cache == nullptr) return;
    if (cache->hvfs != nullptr) hvfs_free_handle(cache->hvfs);
    delete cache;
}

// Joins two pathname parts with a backslash unless the first already ends in a slash or backslash.
// An empty or null part is left out, with no separator. Examples: "a","b" gives "a\b"; "a/","b"
// gives "a/b"; "","b" gives "b". Returns 0 when the whole result fit, and 1 when snprintf failed
// or truncated, which includes size 0.
extern "C" int ws_concat_pname_sz(char *buffer, size_t size, const char *first, const char *second) {
    const bool has_first = first != nullptr && *first != '\0';
    const bool has_second = second != nullptr && *second != '\0';
    // strlen(first) is at least 1 here because has_first is tested first, so the last character
    // read is in range.
    const char *separator = has_first && has_second && !is_sep(first[std::strlen(first) - 1]) ? "\\" : "";
    const int length = std::snprintf(buffer, size, "%s%s%s", has_first ? first : "", separator,
                                     has_second ? second : "");
    return length < 0 || static_cast<size_t>(length) >= size ? 1 : 0;
}

// The four known texts are formatted once, under call_once, into static buffers and returned for
// states 0 to 3. Any other state is formatted with its number into one shared buffer, and the
// mutex serializes that formatting.
extern "C" const char *view_frz_state_to_str(int state) {
    static char texts[4][80];
    static char unknown[80];
    static std::once_flag formatted;
    static std::mutex unknown_mutex;
    std::call_once(formatted, [] {
        for (int i = 0; i < 4; ++i) imsg_snprintf(texts[i], sizeof texts[i], _view_view_msg_table_adr(), kMsgFreezeStates + i);
    });
    if (state >= 0 && state < 4) return texts[state];
    std::lock_guard lock(unknown_mutex);
    imsg_snprintf(unknown, sizeof unknown, _view_view_msg_table_adr(), kMsgFreezeStates + 4, state);
    return unknown;
}

extern "C" const char *view_ws_wso_upd_action_to_str(int action) {
    static constexpr const char *kTexts[] = {"NONE", "OVERWRITE", "RENAME", "SET_MTIME"};
    // Actions 0 to 3 map to their names; anything else, negative values included, gives "UNKNOWN".
    return action >= 0 && action < 4 ? kTexts[action] : "UNKNOWN";
}

extern "C" const char *view_ws_name_state_to_str(int state) {
    // State 0 is itself named "UNKNOWN", so out-of-range values get the distinct "REALLY_UNKNOWN".
    static constexpr const char *kTexts[] = {"UNKNOWN",      "DISALLOWED_OBJ", "EMPTY",       "PRIVATE",  "NO_WSO",
                                             "SAME_VERSION", "VER_MODIFIED",   "OLD_VERSION", "MODIFIED", "CHECKEDOUT"};
    return state >= 0 && state < 10 ? kTexts[state] : "REALLY_UNKNOWN";
}

extern "C" const char *ws_flags_to_str(uint32_t flags, const strutl_flag_name_t *table, int count) {
    // strutl_flags_to_str writes into the calling thread's 2048-byte buffer.
    return strutl_flags_to_str(flags, table, count, t_flags_text, sizeof t_flags_text);
}

extern "C" const char *view_ws_wso_upd_flags_to_str(uint32_t flags) {
    return ws_flags_to_str(flags, ws_wso_upd_flag_names, WS_WSO_UPD_FLAG_NAME_COUNT);
}
