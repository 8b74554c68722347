// Redefinition of a replica: its identity record and its preserve mode, logged and replayed
// as "modreplica", and the local replica's preserve mode for imports.
#include <string>

#include "../write_frame.h"
#include "dbwirelib/db_replica_procs.h"
#include "replica_internal.h"
#include "vobstorlib/acc_ops.h"
#include "vobstorlib/map_mode.h"
#include "vobstorlib/map_obj.h"
#include "vobstorlib/obj.h"
#include "vobstorlib/oplog.h"
#include "vobstorlib/replica.h"
#include "../replay_row.h"

namespace {

using vob_replica::kWrite;

// Op used both for the event and for the access check on the replica.
constexpr vob_op_t kOpChreplica = 47;
// Below this VOB feature level an incarnation can be written only if it stays unchanged.
constexpr int kFeatureLevelIncarnation = 1;
// A replica of an unreplicated VOB takes mode 1 only from this feature level on.
constexpr int kReplicaLevelPreserve = 8;

// The body op is chosen by the VOB feature level: below 1 V2, below 2 V3, below 4 V4, otherwise
// V6.
enum : vob_oplog_op_t { kModreplicaV2 = 3, kModreplicaV3 = 78, kModreplicaV4 = 138, kModreplicaV6 = 168 };
// Every layout that replay accepts, from newest to oldest.
constexpr vob_replica::Layout kLayouts[] = {
    {kModreplicaV6, 4, "v4 replica import set preserve"},
    {kModreplicaV4, 2, "v4 replica import set preserve"},
    {kModreplicaV3, 1, "v3 replica redefine"},
    {kModreplicaV2, 0, nullptr},
};

// An identity record read from the database, released when it goes.
struct StoredInfo {
    db_db_h_t dbh = nullptr;
    vob_replica_info_t info{};
    // Only a successful load is freed; copying is deleted so the record is freed exactly once.
    bool read = false;
    StoredInfo() = default;
    StoredInfo(const StoredInfo &) = delete;
    StoredInfo &operator=(const StoredInfo &) = delete;
    ~StoredInfo() {
        if (read) db_replica_free_info(dbh, &info);
    }
    // A failed load leaves read false, so the destructor frees nothing.
    db_status_t load(db_db_h_t handle, tbs_dbid_t replica) {
        dbh = handle;
        const db_status_t db_status = db_replica_get_info(dbh, replica, &info);
        read = db_status == DB_OK;
        return db_status;
    }
};

// What a redefinition changes: the identity record (when has_info) and the mode (0: none).
struct Change {
    tbs_dbid_t replica = 0;
    // When false, host and incarnation are unused and the identity record is left as it is.
    bool has_info = false;
    std::string host;
    int64_t incarnation = 0;
    // 0 leaves the preserve flags unchanged; otherwise a MAP_PRESERVE_* mode.
    int preserve_mode = 0;
    const vob_event_info_t *event = nullptr;
};

// The values of a received "modreplica" body; an identity the layout must carry but does not
// is 1072.
tbs_status_t from_body(vob_vob_h_t vobh, vob_write::LoggedWrite &write, Change *change) {
    const vob_oplog_data_t &body = write.body();
    const vob_oplog_modreplica_t &record = body.body.modreplica;
    if (const tbs_status_t status = write.dbid_of(record.replica_oid, &change->replica); status != TBS_ST_OK) {
        return status;
    }
    change->event = write.event();
    // V6 carries the mode itself; V4 changes it only when set_preserve is set (otherwise 0); V3
    // and V2 always set it from preserve, to ALL or NOT.
    switch (body.op) {
    case kModreplicaV6: change->preserve_mode = static_cast<int>(record.preserve_mode); break;
    case kModreplicaV4:
        change->preserve_mode = record.set_preserve ? (record.preserve ? MAP_PRESERVE_ALL : MAP_PRESERVE_NOT) : 0;
        break;
    default: change->preserve_mode = record.preserve ? MAP_PRESERVE_ALL : MAP_PRESERVE_NOT; break;
    }
    if (body.op == kModreplicaV2) {
        if (record.replica_info_v2 == nullptr || record.replica_info_v2->host_id_str == nullptr) {
            return vob_read::invalid_arg(kWrite, "replica_redefine", __LINE__);
        }
        // The oldest layout carries the host alone: the incarnation stays the replica's.
        StoredInfo current;
        if (const db_status_t db_status = current.load(write.dbh(), change->replica); db_status != DB_OK) {
            return vob_db_failure(vobh, nullptr, db_status, kWrite.tag, kWrite.source, __LINE__);
        }
        change->has_info = true;
        change->host = record.replica_info_v2->host_id_str;
        change->incarnation = current.info.incarnation;
        return TBS_ST_OK;
    }
    // V4 and V6 may omit the identity and then change only the mode; V3 must carry one.
    if (record.replica_info == nullptr || record.replica_info->host_id_str == nullptr) {
        if (body.op == kModreplicaV3) return vob_read::invalid_arg(kWrite, "replica_redefine", __LINE__);
        return TBS_ST_OK;
    }
    change->has_info = true;
    change->host = record.replica_info->host_id_str;
    change->incarnation = record.replica_info->incarnation;
    return TBS_ST_OK;
}

}  // namespace

extern "C" {

tbs_status_t replica_redefine(vob_vob_h_t vobh, tbs_dbid_t replica, const vob_replica_info_t *info,
                              int preserve_mode, const vob_event_info_t *event, const vob_oplog_entry_t *entry,
                              int log, int check_access) {
    constexpr const char *routine = "replica_redefine";
    vob_read::trace_called(kWrite, routine);
    // A local call must give an event, a mode between 0 and MAP_PRESERVE_PERMS, and a non-null
    // host with any identity; replay takes all of these from the entry.
    if (vobh == nullptr || (entry == nullptr && (event == nullptr || preserve_mode < 0 ||
                                                 preserve_mode > MAP_PRESERVE_PERMS ||
                                                 (info != nullptr && info->host_id_str == nullptr)))) {
        return vob_read::invalid_arg(kWrite, routine, __LINE__);
    }
    vob_write::LoggedWrite write(vobh, kWrite, routine, entry);
    if (const tbs_status_t status = write.start(); status != TBS_ST_OK) return status;
    Change change;
    if (write.replaying()) {
        tbs_status_t status = vob_replica::check_layout(vobh, kLayouts, entry->op);
        if (status == TBS_ST_OK) status = write.admit();
        if (status == TBS_ST_OK) status = from_body(vobh, write, &change);
        if (status != TBS_ST_OK) return write.fail(status, __LINE__);
        // A replayed redefinition is always logged and always access-checked.
        log = 1;
        check_access = 1;
    } else {
        change.replica = replica;
        change.has_info = info != nullptr;
        if (info != nullptr) {
            change.host = info->host_id_str;
            change.incarnation = info->incarnation;
        }
        change.preserve_mode = preserve_mode;
        change.event = event;
    }
    // Neither an identity nor a mode means there is nothing to change.
    if (!change.has_info && change.preserve_mode == 0) {
        return write.fail(vob_read::internal_error(kWrite, __LINE__), __LINE__);
    }
    tbs_status_t status = vob_replica::check_replica(vobh, kWrite, routine, __LINE__, change.replica);
    if (status == TBS_ST_OK) status = replica_ensure_not_removed(vobh, change.replica);
    if (status == TBS_ST_OK && check_access != 0) {
        status = acc_check_simple_modify(kOpChreplica, vobh, change.replica, 0);
    }
    int replicated = 0;
    if (status == TBS_ST_OK) status = map_is_replicated(vobh, &replicated);
    if (status != TBS_ST_OK) return write.fail(status, __LINE__);
    if (!write.replaying() && replicated == 0) {
        imsg_print(IMSG_WARNING, _replica_vob_msg_table_adr(), REPLICA_MSG_NOT_REPLICATED);
    }
    // Whether the replica preserves identities, as the older layouts carry it.
    int preserve_identities = change.preserve_mode == MAP_PRESERVE_ALL;
    if (change.preserve_mode == 0) {
        status = obj_get_flag(vobh, change.replica, OBJ_FLAG_PRESERVE_BOTH, &preserve_identities);
    } else if (replicated != 0 || write.replaying()) {
        status = replica_preserve_mode_set_flags(change.preserve_mode, vobh, change.replica);
    } else if (change.preserve_mode == MAP_PRESERVE_ALL) {
        int replica_level = 0;
        status = replica_get_feature_level(vobh, change.replica, &replica_level);
        if (status == TBS_ST_OK && replica_level >= kReplicaLevelPreserve) {
            status = replica_preserve_mode_set_flags(MAP_PRESERVE_ALL, vobh, change.replica);
        }
    }
    if (status != TBS_ST_OK) return write.fail(status, __LINE__);
    int vob_level = 0;
    if (status = map_get_feature_level(vobh, &vob_level); status != TBS_ST_OK) return write.fail(status, __LINE__);
    // stored points into change.host, so it is valid only while change lives.
    vob_replica_info_t stored{change.host.data(), change.incarnation};
    if (change.has_info) {
        // Below level 1, an identity whose incarnation differs from the stored one is passed
        // through require_feature_level_named first.
        if (vob_level < kFeatureLevelIncarnation) {
            StoredInfo current;
            if (const db_status_t db_status = current.load(write.dbh(), change.replica); db_status != DB_OK) {
                return write.fail_db(db_status, __LINE__);
            }
            if (current.info.incarnation != stored.incarnation) {
                status = vob_write::require_feature_level_named(vobh, kFeatureLevelIncarnation,
                                                                "set replica incarnation");
                if (status != TBS_ST_OK) return write.fail(status, __LINE__);
            }
        }
        // A local write to an unreplicated VOB stores an incarnation of 0 whatever was given.
        if (!write.replaying() && replicated == 0) stored.incarnation = 0;
        if (const db_status_t db_status = db_replica_set_info(write.dbh(), change.replica, &stored);
            db_status != DB_OK) {
            return write.fail_db(db_status, __LINE__);
        }
    }
    const char *comment = write.replaying() ? nullptr : _replica_vob_msg_table_adr()->texts[REPLICA_MSG_CHANGED];
    tbs_dbid_t event_dbid = 0;
    status = vob_write::record_event(vobh, change.replica, VOB_EVKIND_MODIFY, kOpChreplica, change.event, comment,
                                     &event_dbid);
    if (status != TBS_ST_OK) return write.fail(status, __LINE__);
    vob_oplog_data_t body{};
    vob_oplog_modreplica_t &record = body.body.modreplica;
    vob_replica_info_v2_t info_v2{};
    StoredInfo current;
    // A body is built only for a logged local write to a replicated VOB; otherwise the zeroed body
    // is passed on.
    if (!write.replaying() && replicated != 0 && log != 0) {
        if (status = map_obj_get_oid(vobh, change.replica, &record.replica_oid); status != TBS_ST_OK) {
            return write.fail(status, __LINE__);
        }
        const vob_replica_info_t *logged = change.has_info ? &stored : nullptr;
        // current is declared outside this block so the record it loads lives until the append
        // below reads it.
        if (logged == nullptr && vob_level < 2) {
            // The older layouts always carry an identity: the replica's current one.
            if (const db_status_t db_status = current.load(write.dbh(), change.replica); db_status != DB_OK) {
                return write.fail_db(db_status, __LINE__);
            }
            logged = &current.info;
        }
        if (vob_level < 1) {
            body.op = kModreplicaV2;
            info_v2.host_id_str = logged->host_id_str;
            record.replica_info_v2 = &info_v2;
            record.preserve = preserve_identities != 0;
        } else if (vob_level < 2) {
            body.op = kModreplicaV3;
            record.replica_info = const_cast<vob_replica_info_t *>(logged);
            record.preserve = preserve_identities != 0;
        } else if (vob_level < 4) {
            body.op = kModreplicaV4;
            record.replica_info = const_cast<vob_replica_info_t *>(logged);
            record.set_preserve = change.preserve_mode != 0;
            record.preserve = change.preserve_mode == MAP_PRESERVE_ALL;
        } else {
            body.op = kModreplicaV6;
            record.replica_info = const_cast<vob_replica_info_t *>(logged);
            record.preserve_mode = static_cast<vob_fk_preserve_t>(change.preserve_mode);
        }
    }
    // Replay re-appends the received body; log != 0 is passed through to append.
    if (status = write.append(write.replaying() ? write.body() : body, event_dbid, log != 0); status != TBS_ST_OK) {
        return write.fail(status, __LINE__);
    }
    return write.end();
}

// Changes only the local replica's preserve mode, logged and without an access check.
tbs_status_t replica_import_set_preserve(vob_vob_h_t vobh, int preserve_mode, const vob_event_info_t *event) {
    constexpr const char *routine = "replica_import_set_preserve";
    vob_read::trace_called(kWrite, routine);
    vob_read::Level level(vobh, kWrite, routine);
    if (const tbs_status_t status = level.start_write(); status != TBS_ST_OK) return status;
    tbs_dbid_t local = 0;
    tbs_status_t status = map_get_wk_obj(vobh, MAP_WKOBJ_LOCAL_REPLICA, &local);
    if (status == TBS_ST_OK) status = replica_redefine(vobh, local, nullptr, preserve_mode, event, nullptr, 1, 0);
    if (status != TBS_ST_OK) return level.fail(status, __LINE__);
    return level.end();
}

}  // extern "C"

// Replay of received entries by the writes above.
VOB_REPLAY_ROW({3, 78, 138, 168}, {.write = [](const vob_replay::Call &call) {
                   // Replay logs and access-checks every received redefinition; the other
                   // arguments come from the entry.
                   return replica_redefine(call.vobh, 0, nullptr, 0, nullptr, call.entry, 1, 1);
               }});
