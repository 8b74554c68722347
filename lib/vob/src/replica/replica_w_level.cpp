// Three state changes of replica objects: the feature level recorded for a replica (logged
// and replayed as "raise_replica_feature_level"), whether a sibling replica is connected,
// and the VOB's import switch. The last two are local to each site.
#include <algorithm>

#include "../write_frame.h"
#include "dbwirelib/db_procdef_procs.h"
#include "dbwirelib/db_replica_procs.h"
#include "replica_internal.h"
#include "vobstorlib/acc_ops.h"
#include "vobstorlib/attype.h"
#include "vobstorlib/event.h"
#include "vobstorlib/map_mode.h"
#include "vobstorlib/map_obj.h"
#include "vobstorlib/ob_vob.h"
#include "vobstorlib/ob_w.h"
#include "vobstorlib/obj.h"
#include "vobstorlib/obj_perm.h"
#include "vobstorlib/obj_w.h"
#include "vobstorlib/oplog.h"
#include "vobstorlib/replica.h"
#include "../replay_row.h"

namespace {

using vob_replica::kWrite;

// The op used for the events of a connectivity change and of the import switch.
constexpr vob_op_t kOpChreplica = 47;
// The op of the raise's access check and of the event recorded on the replica.
constexpr vob_op_t kOpRaiseReplicaLevel = 87;
// The only oplog op a replayed raise accepts and the op of the entry a local raise appends.
constexpr vob_oplog_op_t kRaiseReplicaLevel = 132;
constexpr int kHighestLevel = 9;
// A requested level of INT_MAX stands for the highest level and becomes kHighestLevel before any
// check.
constexpr int kAnyLevel = 0x7fffffff;
// The feature level a schema of version kOldSchema or older supports at most.
constexpr long kOldSchema = 54;
// For example, asking for level 7 on a schema of version 54 is refused with two error messages.
constexpr int kOldSchemaLevel = 6;
// Feature levels kept in the database, and the events and entries of a raise, from here on.
constexpr int kFeatureLevelRecorded = 2;
// The well-known object slot that the FeatureLevel attribute type is registered under when
// replica_raise_feature_level_attrs creates it.
constexpr int kWkFeatureLevel = 70;
// The bit of the release flags saying that levels are kept as attributes rather than in the
// database.
constexpr vob_object_flags_t kReleaseLevelsAsAttributes = 0x1;
// The name of the integer attribute type holding a replica's level.
constexpr const char *kFeatureLevelAttype = "FeatureLevel";

const imsg_msg_table_t *catalog() { return _replica_vob_msg_table_adr(); }

// The server's release: its highest feature level and whether it keeps levels as attributes.
tbs_status_t release_info(vob_vob_h_t vobh, db_db_h_t dbh, int *highest, bool *as_attributes) {
    vob_feature_level_t level = 0;
    vob_object_flags_t flags = 0;
    unsigned long number = 0;
    // The release number is read but not used; a database failure is turned into a tbs status by
    // vob_db_failure.
    if (const db_status_t db_status = db_get_release_info(dbh, &level, &flags, &number); db_status != DB_OK) {
        return vob_db_failure(vobh, nullptr, db_status, kWrite.tag, kWrite.source, __LINE__);
    }
    *highest = static_cast<int>(level);
    *as_attributes = (flags & kReleaseLevelsAsAttributes) != 0;
    return TBS_ST_OK;
}

// The checks of a raise asked for here: a level above the current one, the local replica
// unless remote, and no more than the schema and the server support.
tbs_status_t check_raise(vob_vob_h_t vobh, tbs_dbid_t replica, tbs_dbid_t local, int current, int level, bool remote,
                         int highest) {
    // The new level must be strictly greater, so raising from 5 to 5 fails with the current level
    // in the message.
    if (current >= level) {
        imsg_print(IMSG_ERROR, catalog(), REPLICA_MSG_LEVEL_NOT_GREATER, current);
        return TBS_ST_FAILED;
    }
    // Raising a replica other than the local one requires remote.
    if (!remote && replica != local) {
        imsg_print(IMSG_ERROR, catalog(), REPLICA_MSG_LEVEL_REMOTE);
        return TBS_ST_FAILED;
    }
    long schema = 0;
    long second = 0;
    if (const tbs_status_t status = ob_get_schema_version(vobh, &schema, &second); status != TBS_ST_OK) return status;
    if (level > kOldSchemaLevel && schema <= kOldSchema) {
        imsg_print(IMSG_ERROR, catalog(), REPLICA_MSG_LEVEL_SCHEMA, level, static_cast<int>(schema));
        imsg_print(IMSG_ERROR, catalog(), REPLICA_MSG_LEVEL_TOO_HIGH, kOldSchemaLevel);
        return TBS_ST_FAILED;
    }
    // The server's highest level, but never below 6. For example, highest 4 still allows up to 6,
    // while highest 8 refuses 9.
    const int bound = std::max(highest, kOldSchemaLevel);
    if (level > bound) {
        imsg_print(IMSG_ERROR, catalog(), REPLICA_MSG_LEVEL_TOO_HIGH, bound);
        return TBS_ST_FAILED;
    }
    return TBS_ST_OK;
}

// The current user's event record, released when it goes.
struct CurrentEvent {
    // Filled by make(); made becomes true only on success, so the destructor frees only a record
    // that was filled. Copying is deleted so the record is never freed twice.
    vob_event_info_t info{};
    bool made = false;
    CurrentEvent() = default;
    CurrentEvent(const CurrentEvent &) = delete;
    CurrentEvent &operator=(const CurrentEvent &) = delete;
    ~CurrentEvent() {
        if (made) event_info_free(nullptr, &info);
    }
    tbs_status_t make() {
        const tbs_status_t status = event_info_get_curr(nullptr, STG_AREA_HEAP, &info);
        made = status == TBS_ST_OK;
        return status;
    }
};

}  // namespace

extern "C" {

tbs_status_t replica_raise_feature_level(vob_vob_h_t vobh, tbs_dbid_t replica, int level, int remote,
                                         const vob_event_info_t *event, const vob_oplog_entry_t *entry) {
    constexpr const char *routine = "replica_raise_feature_level";
    vob_read::trace_called(kWrite, routine);
    if (vobh == nullptr) return vob_read::invalid_arg(kWrite, routine, __LINE__);
    vob_write::LoggedWrite write(vobh, kWrite, routine, entry);
    if (const tbs_status_t status = write.start(); status != TBS_ST_OK) return status;
    int vob_level = 0;
    if (const tbs_status_t status = map_get_feature_level(vobh, &vob_level); status != TBS_ST_OK) {
        return write.fail(status, __LINE__);
    }
    if (write.replaying()) {
        // During replay, any op but 132 is an internal error, and the VOB must be at feature level
        // 2 for the replayed raise to be applied.
        tbs_status_t status = entry->op == kRaiseReplicaLevel ? TBS_ST_OK : vob_read::internal_error(kWrite, __LINE__);
        if (status == TBS_ST_OK) {
            status = vob_write::require_feature_level_named(vobh, kFeatureLevelRecorded, "raise max feature level");
        }
        if (status == TBS_ST_OK) status = write.admit();
        if (status == TBS_ST_OK) status = write.dbid_of(write.body().body.raise_feature_level.replica_oid, &replica);
        if (status != TBS_ST_OK) return write.fail(status, __LINE__);
        // The level, event and replica all come from the received body, overriding the caller's
        // arguments.
        level = write.body().body.raise_feature_level.new_flevel;
        event = write.event();
    }
    // The highest level any release can ask for.
    if (level == kAnyLevel) level = kHighestLevel;
    tbs_dbid_t local = 0;
    tbs_status_t status = write.local_replica(&local);
    // Replica 0 stands for the local replica.
    if (status == TBS_ST_OK && replica == 0) replica = local;
    if (status == TBS_ST_OK) status = vob_replica::check_replica(vobh, kWrite, routine, __LINE__, replica);
    if (status == TBS_ST_OK) status = acc_check_simple_modify(kOpRaiseReplicaLevel, vobh, replica, 0);
    int current = 0;
    if (status == TBS_ST_OK) status = replica_get_feature_level(vobh, replica, &current);
    int highest = 0;
    bool as_attributes = false;
    if (status == TBS_ST_OK) status = release_info(vobh, write.dbh(), &highest, &as_attributes);
    // During replay, check_raise is skipped, so a received level is applied without the
    // greater-than, remote, schema and server checks.
    if (status == TBS_ST_OK && !write.replaying()) {
        status = check_raise(vobh, replica, local, current, level, remote != 0, highest);
    }
    if (status != TBS_ST_OK) return write.fail(status, __LINE__);
    // If the release keeps levels as attributes, they are written as attributes. Otherwise a VOB
    // below level 2 fails, and from level 2 the database procedure stores the level.
    if (as_attributes) {
        status = replica_raise_feature_level_attrs(vobh, replica, level);
        if (status != TBS_ST_OK) return write.fail(status, __LINE__);
    } else if (vob_level < kFeatureLevelRecorded) {
        tbs_log_int_error(kWrite.tag, catalog(), REPLICA_MSG_LEVEL_NO_ATTRS, kWrite.source, __LINE__, 0, vob_level);
        return write.fail(TBS_ST_FAILED, __LINE__);
    } else if (const db_status_t db_status = db_replica_raise_feature_level(write.dbh(), replica, level);
               db_status != DB_OK) {
        return write.fail_db(db_status, __LINE__);
    }
    // Below level 2 the attribute writes have logged themselves.
    if (vob_level < kFeatureLevelRecorded) return write.end();
    tbs_dbid_t event_dbid = 0;
    // Without an event, none is recorded and event_dbid stays 0 for the appended entry.
    if (event != nullptr) {
        char comment[256] = "";
        if (!write.replaying()) {
            // A negative current level means none was recorded yet, so the comment names only the
            // new level.
            if (current < 0) {
                imsg_snprintf(comment, sizeof comment, catalog(), REPLICA_MSG_LEVEL_RAISED_TO, level);
            } else {
                imsg_snprintf(comment, sizeof comment, catalog(),
                              remote != 0 ? REPLICA_MSG_LEVEL_RAISED_REMOTELY : REPLICA_MSG_LEVEL_RAISED_FROM, current,
                              level);
            }
        }
        status = vob_write::record_event(vobh, replica, VOB_EVKIND_MODIFY_MD, kOpRaiseReplicaLevel, event, comment,
                                         &event_dbid);
        if (status != TBS_ST_OK) return write.fail(status, __LINE__);
    }
    vob_oplog_data_t body{};
    // The body is built only locally. The replica's oid is filled only in a replicated VOB;
    // otherwise it stays zeroed.
    if (!write.replaying()) {
        body.op = kRaiseReplicaLevel;
        body.body.raise_feature_level.new_flevel = static_cast<vob_feature_level_t>(level);
        int replicated = 0;
        status = map_is_replicated(vobh, &replicated);
        if (status == TBS_ST_OK && replicated != 0) {
            status = map_obj_get_oid(vobh, replica, &body.body.raise_feature_level.replica_oid);
        }
        if (status != TBS_ST_OK) return write.fail(status, __LINE__);
    }
    // From level 2, an entry is appended in every case. Replay re-appends the received body.
    if (status = write.append(write.replaying() ? write.body() : body, event_dbid); status != TBS_ST_OK) {
        return write.fail(status, __LINE__);
    }
    return write.end();
}

tbs_status_t replica_raise_feature_level_attrs(vob_vob_h_t vobh, tbs_dbid_t replica, int level) {
    constexpr const char *routine = "replica_raise_feature_level_attrs";
    vob_read::trace_called(kWrite, routine);
    vob_read::Level frame(vobh, kWrite, routine);
    if (const tbs_status_t status = frame.start_write(); status != TBS_ST_OK) return status;
    int vob_level = 0;
    if (const tbs_status_t status = map_get_feature_level(vobh, &vob_level); status != TBS_ST_OK) {
        return frame.fail(status, __LINE__);
    }
    // From level 2 the raise logs itself (132); below it each write here logs its own entry.
    const int log_each = vob_level < kFeatureLevelRecorded ? 1 : 0;
    CurrentEvent event;
    if (const tbs_status_t status = event.make(); status != TBS_ST_OK) return frame.fail(status, __LINE__);
    tbs_dbid_t attype = 0;
    // NOT_FOUND leads to creating the type; any other failure is returned after the if.
    tbs_status_t status = attype_lookup_feature_level_attype(vobh, &attype);
    if (status == TBS_ST_NOT_FOUND) {
        tbs_dbid_t vob_object = 0;
        tbs_dbid_t local = 0;
        tbs_dbid_t master = 0;
        status = map_get_wk_obj(vobh, MAP_WKOBJ_VOB, &vob_object);
        if (status == TBS_ST_OK) status = map_get_wk_obj(vobh, MAP_WKOBJ_LOCAL_REPLICA, &local);
        if (status == TBS_ST_OK) status = obj_get_master(vobh, vob_object, 0, &master);
        if (status != TBS_ST_OK) return frame.fail(status, __LINE__);
        // Creating the type needs the VOB object to be mastered by the local replica.
        if (master != local) {
            imsg_print(IMSG_ERROR, catalog(), REPLICA_MSG_LEVEL_VOB_MASTER);
            return frame.fail(TBS_ST_FAILED, __LINE__);
        }
        // The type's creation event says what it is for; the record's own comment is kept.
        vob_event_info_t creation = event.info;
        creation.comment = const_cast<char *>(catalog()->texts[REPLICA_MSG_LEVEL_ATTYPE_COMMENT]);
        vob_attype_vinfo_t vinfo{};
        vinfo.vtype = VOB_VTYPE_INTEGER;
        status = attype_create(vobh, kFeatureLevelAttype, 0, 0, 0, 1, &vinfo, &creation, nullptr, log_each, &attype);
        // The new type is registered under kWkFeatureLevel with the inverse of log_each: 0 below
        // level 2 and 1 from it.
        if (status == TBS_ST_OK) status = ob_set_wk_obj(vobh, kWkFeatureLevel, attype, 1 - log_each, nullptr);
    }
    if (status != TBS_ST_OK) return frame.fail(status, __LINE__);
    vob_value_t value{};
    value.vtype = VOB_VTYPE_INTEGER;
    // The attribute added to the replica holds the new level as an integer.
    value.value.integer = level;
    if (status = obj_add_attr(vobh, replica, attype, &value, 1, 0, &event.info, nullptr, log_each);
        status != TBS_ST_OK) {
        return frame.fail(status, __LINE__);
    }
    return frame.end();
}

tbs_status_t replica_set_connected(vob_vob_h_t vobh, tbs_dbid_t replica, int connected,
                                   const vob_event_info_t *event) {
    constexpr const char *routine = "replica_set_connected";
    vob_read::trace_called(kWrite, routine);
    // A connectivity change always needs the caller's event.
    if (vobh == nullptr || event == nullptr) return vob_read::invalid_arg(kWrite, routine, __LINE__);
    vob_read::Level level(vobh, kWrite, routine);
    if (const tbs_status_t status = level.start_write(); status != TBS_ST_OK) return status;
    int removed = 0;
    tbs_dbid_t local = 0;
    tbs_status_t status = vob_replica::check_replica(vobh, kWrite, routine, __LINE__, replica);
    if (status == TBS_ST_OK) status = obj_get_flag(vobh, replica, OBJ_FLAG_REPLICA_REMOVED, &removed);
    if (status == TBS_ST_OK) status = map_get_wk_obj(vobh, MAP_WKOBJ_LOCAL_REPLICA, &local);
    if (status != TBS_ST_OK) return level.fail(status, __LINE__);
    // Removed replicas are refused, and so is the local replica, whose own connectivity cannot be
    // set.
    if (removed != 0) {
        imsg_print(IMSG_ERROR, catalog(), REPLICA_MSG_DELETED);
        return level.fail(TBS_ST_FAILED, __LINE__);
    }
    if (replica == local) {
        imsg_print(IMSG_ERROR, catalog(), REPLICA_MSG_OWN_CONNECTIVITY);
        return level.fail(TBS_ST_FAILED, __LINE__);
    }
    status = acc_check_simple_modify_perm_opt_master_opt(kOpChreplica, vobh, replica, 0, 1);
    // The flag is stored inverted: it is set when connected is 0 and cleared otherwise.
    if (status == TBS_ST_OK) status = obj_set_flag(vobh, replica, OBJ_FLAG_REPLICA_NOT_IP_CONNECTED, connected == 0);
    if (status == TBS_ST_OK) status = obj_add_event(vobh, replica, VOB_EVKIND_MODIFY, kOpChreplica, 0, event, nullptr);
    if (status != TBS_ST_OK) return level.fail(status, __LINE__);
    return level.end();
}

tbs_status_t replica_set_import_switch(vob_vob_h_t vobh, tbs_dbid_t object, int flag) {
    constexpr const char *routine = "replica_set_import_switch";
    vob_read::trace_called(kWrite, routine);
    vob_read::Level level(vobh, kWrite, routine);
    if (const tbs_status_t status = level.start_write(); status != TBS_ST_OK) return status;
    // The switch lets replay apply what deleted replicas did: only a privileged caller sets it.
    if (const tbs_status_t status = map_is_privileged(vobh, 0); status != TBS_ST_OK) {
        return level.fail(status, __LINE__);
    }
    tbs_dbid_t vob_object = 0;
    if (const tbs_status_t status = map_get_wk_obj(vobh, MAP_WKOBJ_VOB, &vob_object); status != TBS_ST_OK) {
        return level.fail(status, __LINE__);
    }
    // Only the VOB object itself is accepted; 0 or any other id is an internal error.
    if (object == 0 || object != vob_object) return level.fail(vob_read::internal_error(kWrite, __LINE__), __LINE__);
    CurrentEvent event;
    // The flag is set before the event is made. If make fails, the level fails.
    tbs_status_t status = obj_set_flag(vobh, object, OBJ_FLAG_ALLOW_IMPORT_FROM_GHOST, flag != 0);
    if (status == TBS_ST_OK) status = event.make();
    if (status == TBS_ST_OK) status = obj_add_event(vobh, object, VOB_EVKIND_MODIFY, kOpChreplica, 0, &event.info, nullptr);
    if (status != TBS_ST_OK) return level.fail(status, __LINE__);
    return level.end();
}

}  // extern "C"

// Replay of received entries by the writes above.
VOB_REPLAY_ROW({132}, {.write = [](const vob_replay::Call &call) {
                   // Received entries of op 132 pass replica 0, level 0, not remote and no event;
                   // replica_raise_feature_level takes the replica, level and event from the
                   // entry.
                   return replica_raise_feature_level(call.vobh, 0, 0, 0, nullptr, call.entry);
               }});
