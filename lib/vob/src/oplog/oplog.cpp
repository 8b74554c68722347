// What every logged write asks of the operation log: the event of a replayed entry, whether
// a write may add its own entry during replay, the missing input of replay, and the file
// status in the form entries carry.
#include "oplog_internal.h"

#include <cstring>

#include "../utl/utl_vocab.h"
#include "../read_frame.h"
#include "credmaplib/credmap.h"
#include "kssvclib/credutl.h"
#include "vobstorlib/event.h"
#include "vobstorlib/map_mode.h"
#include "vobstorlib/oplog.h"
#include "vobstorlib/replica.h"
#include "vobstorlib/utl.h"

namespace {

// Module tag and source file passed to the tracing, error and level helpers throughout this file.
constexpr vob_read::Module kModule{"vob/oplog", __FILE__};
// The only operation oplog_ok_to_store_new_entry can allow.
constexpr vob_oplog_op_t kAckRestoreReplica = 57;

// Process-wide replay state: the single-threaded library's replay keeps these between calls.
vob_event_info_t replay_event{};
// Filled once from event_info_get_curr and reused for every entry that carries no event of its
// own; have_current_user_event records that it has been filled.
vob_event_info_t current_user_event{};
bool have_current_user_event = false;
// Set by oplog_save_missing_oid and read back by oplog_get_missing_oid.
tbs_oid_t missing_input{};

// Record layouts that replay refuses below a feature level.
struct LayoutLevel {
    vob_oplog_op_t op;
    // The feature level this layout is tied to.
    int level;
    // The utl_vocab word naming the layout.
    int word;
};
// Searched linearly by oplog_layout_level, so if an op were listed twice only its first row would
// be used.
constexpr LayoutLevel kLayoutLevels[] = {
    {VOB_OPLOG_OP_MKELEM_V1, 1, utl_vocab::k_layout_v3_mkelem},
    {VOB_OPLOG_OP_MKELEM_V4, 2, utl_vocab::k_layout_v4_mkelem},
    {VOB_OPLOG_OP_MKELEM, 8, utl_vocab::k_layout_v5_mkelem},
    {VOB_OPLOG_OP_MKDOMAIN, 2, utl_vocab::k_layout_v4_domain_create},
    {VOB_OPLOG_OP_UNCHECKOUT, 6, utl_vocab::k_layout_uncheckout_srfm},
    {VOB_OPLOG_OP_MKATTYPE_V3, 1, utl_vocab::k_layout_v3_mkattype},
    {VOB_OPLOG_OP_MKATTYPE, 2, utl_vocab::k_layout_v4_mkattype},
    {VOB_OPLOG_OP_MODATTYPE, 1, utl_vocab::k_layout_v3_modattype},
    {VOB_OPLOG_OP_MKBRTYPE_V3, 1, utl_vocab::k_layout_v3_mkbrtype},
    {VOB_OPLOG_OP_MKBRTYPE, 2, utl_vocab::k_layout_v4_mkbrtype},
    {VOB_OPLOG_OP_MODBRTYPE, 1, utl_vocab::k_layout_v3_modbrtype},
    {VOB_OPLOG_OP_MKLBTYPE_V3, 1, utl_vocab::k_layout_v3_mklbtype},
    {VOB_OPLOG_OP_MKLBTYPE, 2, utl_vocab::k_layout_v4_mklbtype},
    {VOB_OPLOG_OP_MODLBTYPE, 1, utl_vocab::k_layout_v3_modlbtype},
    {VOB_OPLOG_OP_MKELTYPE_V3, 1, utl_vocab::k_layout_v3_mkeltype},
    {VOB_OPLOG_OP_MKELTYPE_SIDS, 2, utl_vocab::k_layout_v4_mkeltype_sids},
    {VOB_OPLOG_OP_MKELTYPE, 2, utl_vocab::k_layout_v4_mkeltype},
    {VOB_OPLOG_OP_MODELTYPE_V3, 1, utl_vocab::k_layout_v3_modeltype},
    {VOB_OPLOG_OP_MODELTYPE, 2, utl_vocab::k_layout_v4_modeltype},
    {VOB_OPLOG_OP_MKHLTYPE_V3, 1, utl_vocab::k_layout_v3_mkhltype},
    {VOB_OPLOG_OP_MKHLTYPE, 2, utl_vocab::k_layout_v4_mkhltype},
    {VOB_OPLOG_OP_MODHLTYPE, 1, utl_vocab::k_layout_v3_modhltype},
};

}  // namespace

// Returns false and leaves level and word untouched when op has no row.
bool oplog_layout_level(vob_oplog_op_t op, int *level, int *word) {
    for (const LayoutLevel &layout : kLayoutLevels) {
        if (layout.op == op) {
            *level = layout.level;
            *word = layout.word;
            return true;
        }
    }
    return false;
}

void oplog_get_missing_oid(tbs_oid_t *oid) { *oid = missing_input; }

extern "C" {

tbs_status_t oplog_get_event(vob_vob_h_t vobh, const vob_oplog_entry_t *entry, vob_event_info_t **event) {
    // An entry may carry at most one event; a null argument or a count above one is reported as an
    // internal error.
    if (entry == nullptr || event == nullptr || entry->event_count > 1) return vob_read::internal_error(kModule, __LINE__);
    // The entry's own event is used only when it is present and of a real kind; otherwise the
    // current user's names are stamped with the entry's time.
    if (entry->event_count == 1 && entry->event != nullptr && entry->event->kind != VOB_EVKIND_NONE) {
        // The strings stay the entry's.
        tbs_vob_event_info_from_legacy(entry->event, &replay_event);
        // The area is copied separately after the legacy conversion.
        replay_event.area = entry->event->area;
    } else {
        if (!have_current_user_event) {
            // Names only: the time is the entry's, so the VOB server's clock is not asked.
            if (const tbs_status_t status = event_info_get_curr(nullptr, STG_AREA_HEAP, &current_user_event);
                status != TBS_ST_OK) {
                return status;
            }
            have_current_user_event = true;
        }
        replay_event = current_user_event;
        // Only whole seconds are kept, from op_time; the microseconds are zeroed and op is
        // cleared.
        replay_event.time.tv_sec = static_cast<time_t>(entry->op_time);
        replay_event.time.tv_usec = 0;
        replay_event.op = 0;
    }
    (void)vobh;
    *event = &replay_event;
    return TBS_ST_OK;
}

tbs_status_t oplog_ok_to_store_new_entry(vob_vob_h_t vobh, vob_oplog_op_t op, const vob_oplog_entry_t *entry,
                                         tbs_dbid_t *local_replica) {
    constexpr const char *routine = "oplog_ok_to_store_new_entry";
    vob_read::trace_called(kModule, routine);
    // Only a write of its own made during another entry's replay asks.
    if (!map_is_replaying(vobh) || entry != nullptr || local_replica == nullptr) return vob_read::internal_error(kModule, __LINE__);
    vob_read::Level level(vobh, kModule, routine);
    if (const tbs_status_t status = level.start(); status != TBS_ST_OK) return status;
    // While the VOB is being repaired, any new entry is accepted without checking the op.
    if (map_is_repairing(vobh)) return level.end();
    bool allowed = false;
    // Every op other than kAckRestoreReplica is refused.
    if (op == kAckRestoreReplica) {
        // Zero means the local replica is not yet known: it is looked up and written back through
        // the pointer, so later calls can pass it in and skip the lookup.
        if (*local_replica == 0) {
            if (const tbs_status_t status = map_get_wk_obj(vobh, MAP_WKOBJ_LOCAL_REPLICA, local_replica);
                status != TBS_ST_OK) {
                return level.fail(status, __LINE__);
            }
        }
        int awaiting = 0;
        if (const tbs_status_t status = replica_is_awaiting_recovery(vobh, *local_replica, &awaiting);
            status != TBS_ST_OK) {
            return level.fail(status, __LINE__);
        }
        // The acknowledgement is allowed only while the local replica is not awaiting recovery.
        allowed = awaiting == 0;
    }
    if (!allowed) {
        // The refusal is logged with the op's name before the failed level is returned.
        tbs_log_int_error(kModule.tag, _oplog_vob_msg_table_adr(), OPLOG_MSG_NO_NEW_ENTRY, kModule.source, __LINE__, 0,
                          utl_oplog_op_to_str(static_cast<int>(op)));
        return level.fail(TBS_ST_FAILED, __LINE__);
    }
    return level.end();
}

void oplog_save_missing_oid(const tbs_oid_t *oid) {
    // A null oid leaves the previously saved one in place.
    if (oid != nullptr) missing_input = *oid;
}

tbs_status_t oplog_set_fstat_db(vob_vob_h_t vobh, const tbs_fstat_db_t *fstat, int preserve, tbs_fstat_db_t *out) {
    if (vobh == nullptr || fstat == nullptr || out == nullptr) return vob_read::invalid_arg(kModule, "oplog_set_fstat_db", __LINE__);
    tbs_fstat_db_t neutral = *fstat;
    // With preserve set, the owner and group are mapped into the remote form by way of the VOB's
    // host file-system name; without it, both become the nobody SID. The global name is fetched
    // but not used.
    if (preserve != 0) {
        const char *host = nullptr;
        const char *global = nullptr;
        if (const tbs_status_t status = map_get_fsname(vobh, &host, &global); status != TBS_ST_OK) return status;
        if (const tbs_status_t status = credmap_fstat_db_local_to_remote(host, &neutral); status != TBS_ST_OK) {
            return status;
        }
    } else {
        neutral.owner = CREDUTL_SID_NOBODY;
        neutral.group = CREDUTL_SID_NOBODY;
    }
    *out = neutral;
    return TBS_ST_OK;
}

tbs_status_t oplog_set_fstat(vob_vob_h_t vobh, const tbs_fstat_db_t *fstat, int preserve, tbs_fstat_t *out) {
    if (vobh == nullptr || fstat == nullptr || out == nullptr) return vob_read::invalid_arg(kModule, "oplog_set_fstat", __LINE__);
    tbs_fstat_db_t neutral{};
    if (const tbs_status_t status = oplog_set_fstat_db(vobh, fstat, preserve, &neutral); status != TBS_ST_OK) {
        return status;
    }
    // The converted status comes from the same mapping as oplog_set_fstat_db, followed by
    // tbs_fstat_cvt_from_db.
    tbs_fstat_cvt_from_db(&neutral, 1, out);
    return TBS_ST_OK;
}

tbs_status_t oplog_set_obj_acl(vob_vob_h_t vobh, const vob_policy_acl_entry_t *entry, vob_policy_acl_entry_t *out) {
    if (vobh == nullptr || entry == nullptr || out == nullptr) return vob_read::invalid_arg(kModule, "oplog_set_obj_acl", __LINE__);
    *out = {};
    const char *host = nullptr;
    const char *global = nullptr;
    if (const tbs_status_t status = map_get_fsname(vobh, &host, &global); status != TBS_ST_OK) return status;
    tbs_sid_acl_h_t neutral = nullptr;
    // The mapped ACL handle is what out carries; entry's own ACL handle is not stored in out.
    if (const tbs_status_t status = credmap_sid_acl_local_to_remote(host, entry->acl, &neutral); status != TBS_ST_OK) {
        return status;
    }
    out->mtype = entry->mtype;
    out->acl = neutral;
    return TBS_ST_OK;
}

tbs_status_t oplog_set_rolemap_acl(vob_vob_h_t vobh, tbs_rolemap_acl_h_t acl, tbs_rolemap_acl_h_t *out) {
    if (vobh == nullptr || out == nullptr) return vob_read::invalid_arg(kModule, "oplog_set_rolemap_acl", __LINE__);
    *out = nullptr;
    const char *host = nullptr;
    const char *global = nullptr;
    if (const tbs_status_t status = map_get_fsname(vobh, &host, &global); status != TBS_ST_OK) return status;
    return credmap_rolemap_local_to_remote(host, acl, out);
}

}  // extern "C"
