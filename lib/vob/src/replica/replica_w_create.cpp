// Creation of replica objects: a new replica of a replicated family, its creation replayed
// at the other sites, the first replica of a new VOB, the new replica's entries in the epoch
// rows, and the preserve-mode flags that creation and redefinition set.
#include <string>
#include <vector>

#include "../write_frame.h"
#include "dbwirelib/db_replica_procs.h"
#include "replica_internal.h"
#include "vobstorlib/acc_ops.h"
#include "vobstorlib/map_mode.h"
#include "vobstorlib/map_obj.h"
#include "vobstorlib/ob.h"
#include "vobstorlib/ob_w.h"
#include "vobstorlib/obj.h"
#include "vobstorlib/obj_w.h"
#include "vobstorlib/oplog.h"
#include "vobstorlib/replica.h"
#include "vobstorlib/utl.h"
#include "../replay_row.h"

namespace {

using vob_replica::HeapRow;
using vob_replica::kWrite;

// The operation code that acc_check_simple_create checks the caller's access against.
constexpr vob_op_t kOpMkreplica = 45;
// The well-known object that replica_define_default uses as the first replica's type.
constexpr int kWkReplicaType = 20;
// The lowest VOB feature level that accepts the v6 layout and the permissions-only preserve mode.
constexpr int kFeatureLevelPreservePerms = 4;
// Size of the buffer that utl_check_obj_name fills with the accepted name.
constexpr std::size_t kNameSize = 256;
constexpr const char *kFirstReplicaName = "original";

// The "mkreplica" layouts, newest first.
enum : vob_oplog_op_t { kMkreplicaV2 = 1, kMkreplicaV3 = 77, kMkreplicaV4 = 140, kMkreplicaV6 = 169 };
// Each layout is listed with the lowest feature level that accepts it. Replaying op 140 in a VOB
// at level 1 fails, naming "v4 mkreplica", while op 1 is accepted at any level.
constexpr vob_replica::Layout kLayouts[] = {
    {kMkreplicaV6, 4, "v6 mkreplica"},
    {kMkreplicaV4, 2, "v4 mkreplica"},
    {kMkreplicaV3, 1, "v3 mkreplica"},
    {kMkreplicaV2, 0, nullptr},
};

// What a creation stores: from the caller, or from a received entry.
struct NewReplica {
    // Filled in by new_object, which passes the current oid in and writes the resulting oid back.
    tbs_oid_t oid{};
    // Not owned: it points into either the caller's argument or the received body, both of which
    // outlive the creation.
    const char *name = nullptr;
    tbs_dbid_t rptype = 0;
    std::string host;
    // Filled from caller or body, but the stored info is written with incarnation 0.
    int64_t incarnation = 0;
    // 0 leaves the preserve flags unset in replica_create.
    int preserve_mode = 0;
    // Only a replayed creation fills this; a fresh one leaves it empty.
    std::vector<vob_epoch_row_entry_t> epochs;
    tbs_fstat_db_t fstat{};
    const vob_event_info_t *event = nullptr;
};

// The preserve mode of a replica, 1 (identities and permissions) when there is none yet.
tbs_status_t preserve_mode_of(vob_vob_h_t vobh, tbs_dbid_t replica, int *mode) {
    *mode = MAP_PRESERVE_ALL;
    // With no local replica yet (dbid 0), the mode falls back to MAP_PRESERVE_ALL, so identities
    // are preserved.
    if (replica == 0) return TBS_ST_OK;
    return map_replica_get_fk_preserve(vobh, replica, mode);
}

// The values of a received "mkreplica" body. A record without its identity cannot make a
// replica that the family recognises: 1072. Epochs of replicas this VOB does not know are
// dropped.
tbs_status_t from_body(vob_vob_h_t vobh, vob_write::LoggedWrite &write, tbs_dbid_t local, NewReplica *made) {
    // The body's op decides each field's source. Op 1 takes the host from the v2 info without an
    // incarnation. Later ops take the host and incarnation from replica_info. A missing info or
    // host is an invalid argument.
    const vob_oplog_data_t &body = write.body();
    const vob_oplog_mkreplica_t &record = body.body.mkreplica;
    made->oid = record.replica_oid;
    made->name = record.name_p;
    if (const tbs_status_t status = write.dbid_of(record.rptype_oid, &made->rptype); status != TBS_ST_OK) {
        return status;
    }
    if (body.op == kMkreplicaV2) {
        if (record.replica_info_v2 == nullptr || record.replica_info_v2->host_id_str == nullptr) {
            return vob_read::invalid_arg(kWrite, "replica_create", __LINE__);
        }
        made->host = record.replica_info_v2->host_id_str;
    } else {
        if (record.replica_info == nullptr || record.replica_info->host_id_str == nullptr) {
            return vob_read::invalid_arg(kWrite, "replica_create", __LINE__);
        }
        made->host = record.replica_info->host_id_str;
        made->incarnation = record.replica_info->incarnation;
    }
    // Only v6 carries a full mode; older layouts carry a bool that maps to MAP_PRESERVE_ALL or
    // MAP_PRESERVE_NOT.
    if (body.op == kMkreplicaV6) {
        made->preserve_mode = static_cast<int>(record.preserve_mode);
    } else {
        made->preserve_mode = record.preserve ? MAP_PRESERVE_ALL : MAP_PRESERVE_NOT;
    }
    // A null epochs pointer ends the loop whatever epoch_count says.
    for (int i = 0; i < record.epoch_count && record.epochs != nullptr; ++i) {
        tbs_dbid_t column = 0;
        const tbs_status_t status = map_obj_oid_to_dbid(vobh, &record.epochs[i].replica_oid, &column);
        // TBS_ST_NOT_FOUND means the column's replica is unknown here, so that entry is skipped;
        // any other failure stops the read.
        if (status == TBS_ST_NOT_FOUND) continue;
        if (status != TBS_ST_OK) return status;
        made->epochs.push_back({column, record.epochs[i].oplog_id});
    }
    made->event = write.event();
    switch (body.op) {
    case kMkreplicaV3: tbs_fstat_cvt_to_db(&record.obj_fstat, 0, &made->fstat); return TBS_ST_OK;
    case kMkreplicaV4:
    case kMkreplicaV6: made->fstat = record.obj_fstat_db; return TBS_ST_OK;
    // Op 1 carries no object status, so the owner identities are derived from the event and the
    // origin replica.
    default: return vob_write::event_identities(vobh, local, write.origin(), made->event, &made->fstat);
    }
}

// The body of a fresh creation, its code by the VOB's feature level; the epochs are the new
// replica's row but its own entry, by oid. host and epochs must outlive the body.
tbs_status_t creation_body(vob_vob_h_t vobh, tbs_dbid_t replica, const NewReplica &made, bool preserve_identities,
                           vob_replica_info_t *info, vob_replica_info_v2_t *info_v2,
                           std::vector<vob_oplog_replica_id_t> *epochs, vob_oplog_data_t *body) {
    // The feature level picks the layout: below 1 is op 1 (v2), 1 is op 77 (v3), 2 or 3 is op 140
    // (v4), and 4 or more is op 169 (v6). At level 3, for example, the op is kMkreplicaV4 and the
    // mode is sent only as the preserve bool.
    int level = 0;
    if (const tbs_status_t status = map_get_feature_level(vobh, &level); status != TBS_ST_OK) return status;
    HeapRow row;
    if (const tbs_status_t status = replica_get_epoch_row(vobh, replica, STG_AREA_HEAP, &row.entries, &row.count);
        status != TBS_ST_OK) {
        return status;
    }
    for (int i = 0; i < row.count; ++i) {
        // The new replica's own column is left out; receivers add it themselves through
        // replica_add_to_epoch_table.
        if (row.entries[i].replica_dbid == replica) continue;
        vob_oplog_replica_id_t epoch{};
        if (const tbs_status_t status = map_obj_get_oid(vobh, row.entries[i].replica_dbid, &epoch.replica_oid);
            status != TBS_ST_OK) {
            return status;
        }
        epoch.oplog_id = row.entries[i].oplog_id;
        epochs->push_back(epoch);
    }
    vob_oplog_mkreplica_t &record = body->body.mkreplica;
    record.replica_oid = made.oid;
    record.name_p = const_cast<char *>(made.name);
    // With rptype 0 the record's type oid stays zeroed from body's initialisation.
    if (made.rptype != 0) {
        if (const tbs_status_t status = map_obj_get_oid(vobh, made.rptype, &record.rptype_oid); status != TBS_ST_OK) {
            return status;
        }
    }
    record.epoch_count = static_cast<int>(epochs->size());
    // The record points into *epochs, so the vector must not change until the body has been
    // appended.
    record.epochs = epochs->empty() ? nullptr : epochs->data();
    record.preserve = made.preserve_mode == MAP_PRESERVE_ALL;
    if (level < 1) {
        body->op = kMkreplicaV2;
        // The v2 info carries only the host, copied by pointer from info.
        info_v2->host_id_str = info->host_id_str;
        record.replica_info_v2 = info_v2;
        return TBS_ST_OK;
    }
    record.replica_info = info;
    if (level < 2) {
        body->op = kMkreplicaV3;
        return oplog_set_fstat(vobh, &made.fstat, preserve_identities, &record.obj_fstat);
    }
    body->op = level < kFeatureLevelPreservePerms ? kMkreplicaV4 : kMkreplicaV6;
    if (body->op == kMkreplicaV6) record.preserve_mode = static_cast<vob_fk_preserve_t>(made.preserve_mode);
    return oplog_set_fstat_db(vobh, &made.fstat, preserve_identities, &record.obj_fstat_db);
}

// If reading the flag fails, removed stays 0 and this returns false; callers must check *status as
// well as the result.
bool deleted(vob_vob_h_t vobh, tbs_dbid_t replica, tbs_status_t *status) {
    int removed = 0;
    *status = obj_get_flag(vobh, replica, OBJ_FLAG_REPLICA_REMOVED, &removed);
    return removed != 0;
}

}  // namespace

extern "C" {

// A non-null entry means a received creation is being replayed: the values come from its body and
// the other arguments are not checked. Otherwise the arguments are required, and a nonzero
// first_replica skips the epoch table and the feature-level raise. *replica is set only once the
// write has ended.
tbs_status_t replica_create(vob_vob_h_t vobh, const char *name, tbs_dbid_t rptype, const vob_replica_info_t *info,
                            int preserve_mode, int first_replica, const vob_event_info_t *event,
                            const vob_oplog_entry_t *entry, tbs_dbid_t *replica) {
    constexpr const char *routine = "replica_create";
    vob_read::trace_called(kWrite, routine);
    if (replica != nullptr) *replica = 0;
    if (vobh == nullptr || replica == nullptr ||
        (entry == nullptr && (name == nullptr || info == nullptr || info->host_id_str == nullptr ||
                              event == nullptr || preserve_mode < 0 || preserve_mode > MAP_PRESERVE_PERMS))) {
        return vob_read::invalid_arg(kWrite, routine, __LINE__);
    }
    vob_write::LoggedWrite write(vobh, kWrite, routine, entry);
    if (const tbs_status_t status = write.start(); status != TBS_ST_OK) return status;
    tbs_dbid_t local = 0;
    if (const tbs_status_t status = write.local_replica(&local); status != TBS_ST_OK) {
        return write.fail(status, __LINE__);
    }
    NewReplica made;
    if (write.replaying()) {
        // The layout is checked against the feature level before the entry is admitted and its
        // body read.
        tbs_status_t status = vob_replica::check_layout(vobh, kLayouts, entry->op);
        if (status == TBS_ST_OK) status = write.admit();
        if (status == TBS_ST_OK) status = from_body(vobh, write, local, &made);
        if (status != TBS_ST_OK) return write.fail(status, __LINE__);
    } else {
        made.name = name;
        made.rptype = rptype;
        made.host = info->host_id_str;
        made.incarnation = info->incarnation;
        made.preserve_mode = preserve_mode;
        made.event = event;
    }
    tbs_dbid_t master = 0;
    if (const tbs_status_t status = write.new_object(made.oid, &made.oid, &master); status != TBS_ST_OK) {
        return write.fail(status, __LINE__);
    }
    // The replica type is checked only while failure tracing is on; a zero rptype then fails as an
    // invalid argument.
    if (imsg_should_trace(kWrite.tag, 1)) {
        constexpr vob_mtype_t kReplicaType[] = {VOB_MTYPE_REPLICA_TYPE};
        const tbs_status_t status =
            made.rptype == 0 ? vob_read::invalid_arg(kWrite, routine, __LINE__, TBS_ST_FAILED)
                             : vob_read::check_mtype(vobh, kWrite, routine, __LINE__, made.rptype, kReplicaType);
        if (status != TBS_ST_OK) return write.fail(status, __LINE__);
    }
    char checked_name[kNameSize] = "";
    tbs_status_t status = acc_check_simple_create(kOpMkreplica, vobh, made.rptype);
    if (status == TBS_ST_OK) {
        // Replaying, a name in use here gives way to one made from the origin's name.
        status = utl_check_obj_name(vobh, VOB_MTYPE_REPLICA, made.name, write.replaying() ? write.origin() : 0, 0,
                                    UTL_NAME_CHECK_CHARS, sizeof checked_name, checked_name);
    }
    if (status != TBS_ST_OK) return write.fail(status, __LINE__);
    int local_mode = 0;
    if (status = preserve_mode_of(vobh, local, &local_mode); status != TBS_ST_OK) return write.fail(status, __LINE__);
    // Identity preservation follows the local replica's mode, not the mode given for the new
    // replica.
    const bool preserve_identities = local_mode == MAP_PRESERVE_ALL;
    if (status = write.new_object_owner(preserve_identities, &made.fstat); status != TBS_ST_OK) {
        return write.fail(status, __LINE__);
    }
    tbs_dbid_t made_dbid = 0;
    tbs_dbid_t event_dbid = 0;
    status = obj_create_with_oid(vobh, &made.oid, checked_name, VOB_MTYPE_REPLICA, made.rptype, master, made.event,
                                 &made.fstat, &made_dbid, &event_dbid);
    if (status != TBS_ST_OK) return write.fail(status, __LINE__);
    // The same info struct is written to the database and then referenced by the outgoing body, so
    // made.host must outlive both.
    vob_replica_info_t stored{made.host.data(), 0};
    if (const db_status_t db_status = db_replica_set_info(write.dbh(), made_dbid, &stored); db_status != DB_OK) {
        return write.fail_db(db_status, __LINE__);
    }
    if (made.preserve_mode != 0) {
        if (status = replica_preserve_mode_set_flags(made.preserve_mode, vobh, made_dbid); status != TBS_ST_OK) {
            return write.fail(status, __LINE__);
        }
    }
    // The first replica of a VOB has no other replicas, so it gets no epoch-table entries.
    if (first_replica == 0) {
        status = replica_add_to_epoch_table(vobh, made_dbid, static_cast<int>(made.epochs.size()), made.epochs.data());
        if (status != TBS_ST_OK) return write.fail(status, __LINE__);
    }
    vob_oplog_data_t body{};
    vob_replica_info_v2_t info_v2{};
    std::vector<vob_oplog_replica_id_t> epochs;
    int replicated = 0;
    if (status = map_is_replicated(vobh, &replicated); status != TBS_ST_OK) return write.fail(status, __LINE__);
    // A body is built only for a fresh creation in a replicated VOB; otherwise the zeroed body is
    // what gets appended.
    if (!write.replaying() && replicated != 0) {
        status = creation_body(vobh, made_dbid, made, preserve_identities, &stored, &info_v2, &epochs, &body);
        if (status != TBS_ST_OK) return write.fail(status, __LINE__);
    }
    // A replayed creation appends the received body unchanged, so its layout passes on as
    // received.
    if (status = write.append(write.replaying() ? write.body() : body, event_dbid); status != TBS_ST_OK) {
        return write.fail(status, __LINE__);
    }
    if (first_replica == 0 && !write.replaying()) {
        int level = 0;
        status = map_get_feature_level(vobh, &level);
        // The new replica is raised to the VOB's current feature level; replays skip this step.
        if (status == TBS_ST_OK) status = replica_raise_feature_level(vobh, made_dbid, level, 1, made.event, nullptr);
        if (status != TBS_ST_OK) return write.fail(status, __LINE__);
    }
    if (status = write.end(); status != TBS_ST_OK) return status;
    *replica = made_dbid;
    return TBS_ST_OK;
}

// Gives a new replica its row and a column in the other rows. With no entries, the new row copies
// the local row. With entries, for example local row {L:40, R:15} and given {L:30}: the new row
// gets L=30, its own 0 and R=0, while L's and R's rows each gain new=0, R's through the unlisted
// pass with last argument 1.
tbs_status_t replica_add_to_epoch_table(vob_vob_h_t vobh, tbs_dbid_t new_replica, int count,
                                        const vob_epoch_row_entry_t *entries) {
    constexpr const char *routine = "replica_add_to_epoch_table";
    vob_read::trace_called(kWrite, routine);
    if (count < 0 || (count > 0 && entries == nullptr)) return vob_read::invalid_arg(kWrite, routine, __LINE__);
    vob_read::Level level(vobh, kWrite, routine);
    if (const tbs_status_t status = level.start_write(); status != TBS_ST_OK) return status;
    if (const tbs_status_t status = vob_replica::check_replica(vobh, kWrite, routine, __LINE__, new_replica);
        status != TBS_ST_OK) {
        return level.fail(status, __LINE__);
    }
    tbs_dbid_t local = 0;
    if (const tbs_status_t status = map_get_wk_obj(vobh, MAP_WKOBJ_LOCAL_REPLICA, &local); status != TBS_ST_OK) {
        return level.fail(status, __LINE__);
    }
    HeapRow local_row;
    if (const tbs_status_t status =
            replica_get_epoch_row(vobh, local, STG_AREA_HEAP, &local_row.entries, &local_row.count);
        status != TBS_ST_OK) {
        return level.fail(status, __LINE__);
    }
    const bool given = count > 0;
    const vob_epoch_row_entry_t *source = given ? entries : local_row.entries;
    const int source_count = given ? count : local_row.count;
    const vob_epoch_row_entry_t joined{new_replica, 0};
    for (int i = 0; i < source_count; ++i) {
        tbs_status_t status = replica_set_epoch_row_entry(vobh, new_replica, &source[i], 0);
        // A replica marked deleted gets no column for the new replica, though its entry is still
        // copied into the new row.
        if (status == TBS_ST_OK && !deleted(vobh, source[i].replica_dbid, &status) && status == TBS_ST_OK) {
            status = replica_set_epoch_row_entry(vobh, source[i].replica_dbid, &joined, 0);
        }
        if (status != TBS_ST_OK) return level.fail(status, __LINE__);
    }
    if (const tbs_status_t status = replica_set_epoch_row_entry(vobh, new_replica, &joined, 0); status != TBS_ST_OK) {
        return level.fail(status, __LINE__);
    }
    // Runs only when entries were given, covering the local-row columns the caller didn't list.
    for (int i = 0; given && i < local_row.count; ++i) {
        const tbs_dbid_t column = local_row.entries[i].replica_dbid;
        bool listed = false;
        for (int j = 0; j < count && !listed; ++j) listed = entries[j].replica_dbid == column;
        if (listed) continue;
        const vob_epoch_row_entry_t unseen{column, 0};
        tbs_status_t status = replica_set_epoch_row_entry(vobh, column, &joined, 1);
        if (status == TBS_ST_OK) status = replica_set_epoch_row_entry(vobh, new_replica, &unseen, 0);
        if (status != TBS_ST_OK) return level.fail(status, __LINE__);
    }
    return level.end();
}

// Creates the first replica under the fixed name, with the well-known replica type and the
// file-system host name (empty if none). It then makes that replica the local one and gives it the
// caller's oid, in that order, after creation.
tbs_status_t replica_define_default(vob_vob_h_t vobh, const tbs_oid_t *oid, const vob_event_info_t *event) {
    constexpr const char *routine = "replica_define_default";
    vob_read::trace_called(kWrite, routine);
    if (vobh == nullptr || oid == nullptr || event == nullptr) return vob_read::invalid_arg(kWrite, routine, __LINE__);
    vob_read::Level level(vobh, kWrite, routine);
    if (const tbs_status_t status = level.start_write(); status != TBS_ST_OK) return status;
    tbs_dbid_t rptype = 0;
    const char *host = nullptr;
    const char *global = nullptr;
    tbs_status_t status = map_get_wk_obj(vobh, kWkReplicaType, &rptype);
    if (status == TBS_ST_OK) status = map_get_fsname(vobh, &host, &global);
    if (status != TBS_ST_OK) return level.fail(status, __LINE__);
    std::string host_id = host != nullptr ? host : "";
    const vob_replica_info_t info{host_id.data(), 0};
    tbs_dbid_t made = 0;
    status = replica_create(vobh, kFirstReplicaName, rptype, &info, MAP_PRESERVE_ALL, 1, event, nullptr, &made);
    if (status == TBS_ST_OK) status = ob_set_wk_obj(vobh, MAP_WKOBJ_LOCAL_REPLICA, made, 0, nullptr);
    if (status == TBS_ST_OK) status = obj_set_oid(vobh, made, oid);
    if (status != TBS_ST_OK) return level.fail(status, __LINE__);
    return level.end();
}

tbs_status_t replica_preserve_mode_set_flags(int preserve_mode, vob_vob_h_t vobh, tbs_dbid_t replica) {
    constexpr const char *routine = "replica_preserve_mode_set_flags";
    vob_read::trace_called(kWrite, routine);
    vob_read::Level level(vobh, kWrite, routine);
    if (const tbs_status_t status = level.start_write(); status != TBS_ST_OK) return status;
    // The feature-level check for the permissions-only mode runs before the range check, so it can
    // fail first.
    if (preserve_mode == MAP_PRESERVE_PERMS) {
        if (const tbs_status_t status = vob_write::require_feature_level_named(vobh, kFeatureLevelPreservePerms,
                                                                               "v6 replica set preserve perms");
            status != TBS_ST_OK) {
            return level.fail(status, __LINE__);
        }
    }
    if (preserve_mode < MAP_PRESERVE_ALL || preserve_mode > MAP_PRESERVE_PERMS) {
        return level.fail(TBS_ST_FAILED, __LINE__);
    }
    // PERMS_ONLY is set only for MAP_PRESERVE_PERMS and BOTH only for MAP_PRESERVE_ALL; any other
    // mode in the range clears both.
    tbs_status_t status = obj_set_flag(vobh, replica, OBJ_FLAG_PRESERVE_PERMS_ONLY, preserve_mode == MAP_PRESERVE_PERMS);
    if (status == TBS_ST_OK) status = obj_set_flag(vobh, replica, OBJ_FLAG_PRESERVE_BOTH, preserve_mode == MAP_PRESERVE_ALL);
    // The cache is flushed after the flags change, so later mode reads see the new flags.
    if (status == TBS_ST_OK) status = map_fk_preserve_mode_cache_action(vobh, MAP_CACHE_FLUSH);
    if (status != TBS_ST_OK) return level.fail(status, __LINE__);
    return level.end();
}

}  // extern "C"

// The first layout whose op matches decides the result. A null name accepts the op at any level,
// and an op with no layout is an internal error.
tbs_status_t vob_replica::check_layout(vob_vob_h_t vobh, std::span<const Layout> layouts, vob_oplog_op_t op) {
    for (const Layout &layout : layouts) {
        if (layout.op != op) continue;
        return layout.name == nullptr ? TBS_ST_OK : vob_write::require_feature_level_named(vobh, layout.level, layout.name);
    }
    return vob_read::internal_error(kWrite, __LINE__);
}

// Replay of received entries by the writes above.
VOB_REPLAY_ROW({1, 77, 140, 169}, {.write = [](const vob_replay::Call &call) {
                   // Each of the four layout ops replays through replica_create with only the
                   // entry, so the fresh-creation arguments are left null or 0.
                   tbs_dbid_t made = 0;
                   return replica_create(call.vobh, nullptr, 0, nullptr, 0, 0, nullptr, call.entry, &made);
               }});
