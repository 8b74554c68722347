// Writes of replica types: creation ("mkrptype"), redefinition ("modrptype"), deletion
// ("rmrptype"), the removal of all replicas of a type ("rmall_of_rptype") and the predefined
// type "unfiltered". Each is logged on a replicated VOB and replayed from its entry.
#include <string>
#include <vector>

#include "../write_frame.h"
#include "dbwirelib/db_replica_procs.h"
#include "replica_internal.h"
#include "vobstorlib/acc_ops.h"
#include "vobstorlib/map_cred.h"
#include "vobstorlib/map_mode.h"
#include "vobstorlib/map_obj.h"
#include "vobstorlib/ob_w.h"
#include "vobstorlib/obj_w.h"
#include "vobstorlib/oplog.h"
#include "vobstorlib/type.h"
#include "vobstorlib/utl.h"
#include "../replay_row.h"

namespace {

constexpr vob_read::Module kModule{"vob/rptype", "lib/vob/rptype_w"};

// One log code per entry layout; creation has three, and the replay rows at the end register the
// same numbers.
enum : vob_oplog_op_t {
    kMkrptypeV2 = 25,
    kRmrptype = 26,
    kRmallOfRptype = 27,
    kModrptype = 28,
    kMkrptypeV3 = 63,
    kMkrptypeV4 = 146
};
// Each list is passed with the received entry's op to vob_replica::check_layout; creation lists
// the newest layout first.
constexpr vob_replica::Layout kCreateLayouts[] = {
    {kMkrptypeV4, 2, "v4 mkrptype"}, {kMkrptypeV3, 1, "v3 mkrptype"}, {kMkrptypeV2, 0, nullptr}};
constexpr vob_replica::Layout kModifyLayouts[] = {{kModrptype, 0, nullptr}};
constexpr vob_replica::Layout kDeleteLayouts[] = {{kRmrptype, 0, nullptr}};
constexpr vob_replica::Layout kDeleteReplicasLayouts[] = {{kRmallOfRptype, 0, nullptr}};

constexpr vob_op_t kOpRmtype = 6;
constexpr vob_op_t kOpModtype = 35;
// The type's replicas are read from its cursor this many at a time.
constexpr int kReplicaBatch = 32;
// Sizes the checked-name and type-name buffers; rptype_delete adds 64 for the text around the
// name.
constexpr std::size_t kNameSize = 256;
constexpr int kWkVobObject = 1;
constexpr int kWkDefaultRptype = 20;

const imsg_msg_table_t *catalog() { return _rptype_vob_msg_table_adr(); }

// An info record the write owns: the gateway and the filter by dbid.
struct Info {
    tbs_dbid_t gateway = 0;
    std::vector<vob_rptype_filter_entry_db_t> filter;

    void assign(const vob_rptype_info_t &given) {
        gateway = given.gateway_dbid;
        // A null filter gives an empty vector whatever filter_count says, e.g. {gateway 5, count
        // 3, null} yields no entries.
        filter.assign(given.filter, given.filter + (given.filter != nullptr ? given.filter_count : 0));
    }
    // The returned record points into this vector, so it is valid only while this Info lives and
    // its filter is not changed.
    vob_rptype_info_t record() {
        // An empty filter is stored as count 0 and a null pointer rather than as vector data.
        return {gateway, static_cast<u_int>(filter.size()), filter.empty() ? nullptr : filter.data()};
    }
};

// The same with every object by its oid, as the log carries it.
struct LoggedInfo {
    tbs_oid_t gateway{};
    std::vector<vob_rptype_filter_entry_t> filter;
};

// The oid of dbid for the log; 0 is the null oid.
tbs_status_t oid_of(vob_vob_h_t vobh, tbs_dbid_t dbid, tbs_oid_t *oid) {
    // A gateway or filter object of dbid 0 is logged as the null oid without any lookup.
    if (dbid == 0) {
        *oid = TBS_OID_NULL;
        return TBS_ST_OK;
    }
    return map_obj_get_oid(vobh, dbid, oid);
}

// Each filter entry keeps its kind and has its object turned into an oid; the first failing lookup
// returns with logged only partly filled.
tbs_status_t to_logged(vob_vob_h_t vobh, const Info &info, LoggedInfo *logged) {
    if (const tbs_status_t status = oid_of(vobh, info.gateway, &logged->gateway); status != TBS_ST_OK) return status;
    logged->filter.resize(info.filter.size());
    for (std::size_t i = 0; i < info.filter.size(); ++i) {
        logged->filter[i].kind = info.filter[i].kind;
        if (const tbs_status_t status = oid_of(vobh, info.filter[i].obj_dbid, &logged->filter[i].obj_oid);
            status != TBS_ST_OK) {
            return status;
        }
    }
    return TBS_ST_OK;
}

// A received gateway and filter by dbid; an object this VOB lacks is remembered, 1028.
tbs_status_t from_logged(const vob_write::LoggedWrite &write, const tbs_oid_t &gateway, int count,
                         const vob_rptype_filter_entry_t *filter, Info *info) {
    if (const tbs_status_t status = write.dbid_of(gateway, &info->gateway); status != TBS_ST_OK) return status;
    // A count of 0 or below, or a null filter, gives an empty filter, e.g. count -1 never becomes
    // a huge size.
    info->filter.resize(filter != nullptr && count > 0 ? static_cast<std::size_t>(count) : 0);
    for (std::size_t i = 0; i < info->filter.size(); ++i) {
        info->filter[i].kind = filter[i].kind;
        if (const tbs_status_t status = write.dbid_of(filter[i].obj_oid, &info->filter[i].obj_dbid);
            status != TBS_ST_OK) {
            return status;
        }
    }
    return TBS_ST_OK;
}

// Under failure tracing: the gateway (when given) a replica, the supertype (when given) a
// replica type.
tbs_status_t check_arguments(vob_vob_h_t vobh, const char *routine, int line, tbs_dbid_t gateway,
                             tbs_dbid_t supertype) {
    tbs_status_t status = TBS_ST_OK;
    if (gateway != 0) status = vob_replica::check_replica(vobh, kModule, routine, line, gateway);
    if (status == TBS_ST_OK && supertype != 0) {
        status = vob_replica::check_rptype(vobh, kModule, routine, line, supertype);
    }
    return status;
}

// What a creation stores: from the caller, or from a received entry.
struct NewRptype {
    // Passed to write.new_object, which writes back the oid used.
    tbs_oid_t oid{};
    const char *name = nullptr;
    tbs_dbid_t supertype = 0;
    Info info;
    tbs_fstat_db_t fstat{};
    // False for local creations and for v2 entries, which rptype_create then gives identities from
    // the event.
    bool has_fstat = false;
    const vob_event_info_t *event = nullptr;
};

tbs_status_t from_body(vob_write::LoggedWrite &write, NewRptype *made) {
    const vob_oplog_data_t &body = write.body();
    const vob_oplog_mkrptype_t &record = body.body.mkrptype;
    made->oid = record.rptype_oid;
    made->name = record.name_p;
    // A v3 entry carries fstat in the logged form and is converted; a v4 entry already carries the
    // database form.
    if (body.op == kMkrptypeV3) tbs_fstat_cvt_to_db(&record.obj_fstat, 0, &made->fstat);
    if (body.op == kMkrptypeV4) made->fstat = record.obj_fstat_db;
    made->has_fstat = body.op != kMkrptypeV2;
    made->event = write.event();
    if (const tbs_status_t status = write.dbid_of(record.supertype_oid, &made->supertype); status != TBS_ST_OK) {
        return status;
    }
    return from_logged(write, record.gateway_replica_oid, record.filter_count, record.filter, &made->info);
}

// The body of a fresh creation, its code by the VOB's feature level. logged must outlive it.
tbs_status_t creation_body(vob_vob_h_t vobh, tbs_dbid_t made_dbid, const NewRptype &made, bool preserve,
                           LoggedInfo *logged, vob_oplog_data_t *body) {
    int level = 0;
    if (const tbs_status_t status = map_get_feature_level(vobh, &level); status != TBS_ST_OK) return status;
    vob_oplog_mkrptype_t &record = body->body.mkrptype;
    tbs_status_t status = map_obj_get_oid(vobh, made_dbid, &record.rptype_oid);
    if (status == TBS_ST_OK) status = oid_of(vobh, made.supertype, &record.supertype_oid);
    if (status == TBS_ST_OK) status = to_logged(vobh, made.info, logged);
    // Oid lookups stop at the first failure, before the body's name and filter are set.
    if (status != TBS_ST_OK) return status;
    record.name_p = const_cast<char *>(made.name);
    record.gateway_replica_oid = logged->gateway;
    record.filter_count = static_cast<int>(logged->filter.size());
    record.filter = logged->filter.empty() ? nullptr : logged->filter.data();
    if (level < 1) {
        body->op = kMkrptypeV2;
        return TBS_ST_OK;
    }
    if (level < 2) {
        body->op = kMkrptypeV3;
        return oplog_set_fstat(vobh, &made.fstat, preserve, &record.obj_fstat);
    }
    body->op = kMkrptypeV4;
    return oplog_set_fstat_db(vobh, &made.fstat, preserve, &record.obj_fstat_db);
}

// The type's name for the deletion texts.
tbs_status_t type_name(vob_vob_h_t vobh, tbs_dbid_t rptype, std::string *name) {
    // The buffer starts empty, so name is empty if the lookup writes nothing.
    char buffer[kNameSize] = "";
    if (const tbs_status_t status = map_obj_get_name(vobh, rptype, sizeof buffer, buffer); status != TBS_ST_OK) {
        return status;
    }
    *name = buffer;
    return TBS_ST_OK;
}

// A received removal admitted: the type and the event from the entry.
tbs_status_t admit_removal(vob_vob_h_t vobh, vob_write::LoggedWrite &write, std::span<const vob_replica::Layout> layouts,
                           tbs_dbid_t *rptype, const vob_event_info_t **event) {
    // Both removal entries carry the type oid in the rmtype body; the event is taken from the
    // write even when a check fails.
    tbs_status_t status = vob_replica::check_layout(vobh, layouts, write.entry()->op);
    if (status == TBS_ST_OK) status = write.admit();
    if (status == TBS_ST_OK) status = write.dbid_of(write.body().body.rmtype.type_oid, rptype);
    *event = write.event();
    return status;
}

// Every replica of the type removed (replica_delete, purge 0), read before the first goes.
tbs_status_t delete_replicas_of(vob_vob_h_t vobh, tbs_dbid_t rptype, const vob_event_info_t *event, int log_each) {
    std::vector<tbs_dbid_t> replicas;
    ob_cursor_t *cursor = nullptr;
    // At least one batch is always read; a null cursor after a batch means the type has no more
    // replicas.
    do {
        tbs_dbid_t batch[kReplicaBatch];
        int count = 0;
        if (const tbs_status_t status = type_next_objs(vobh, rptype, &cursor, kReplicaBatch, batch, &count);
            status != TBS_ST_OK) {
            // Only the failing path closes the cursor here; the normal end leaves it null.
            ob_cursor_close(vobh, &cursor);
            return status;
        }
        replicas.insert(replicas.end(), batch, batch + count);
    } while (cursor != nullptr);
    // Deletion stops at the first failing replica, and replicas already deleted are not restored
    // here.
    for (const tbs_dbid_t replica : replicas) {
        if (const tbs_status_t status = replica_delete(vobh, replica, event, nullptr, log_each, 0);
            status != TBS_ST_OK) {
            return status;
        }
    }
    return TBS_ST_OK;
}

}  // namespace

extern "C" {

// With no entry the type is built from the arguments; with an entry, name, info and event are
// ignored and everything comes from the received entry. The object is created, its info stored,
// its supertype set, and a log body appended before the write ends.
tbs_status_t rptype_create(vob_vob_h_t vobh, const char *name, tbs_dbid_t supertype, int supertype_required,
                           const vob_rptype_info_t *info, const vob_event_info_t *event, const vob_oplog_entry_t *entry,
                           tbs_dbid_t *rptype) {
    constexpr const char *routine = "rptype_create";
    vob_read::trace_called(kModule, routine);
    // Zeroed first so every failing return leaves 0 in the caller's output.
    if (rptype != nullptr) *rptype = 0;
    if (vobh == nullptr || rptype == nullptr ||
        (entry == nullptr && (name == nullptr || info == nullptr || event == nullptr))) {
        return vob_read::invalid_arg(kModule, routine, __LINE__);
    }
    if (const tbs_status_t status = map_is_privileged(vobh, 0); status != TBS_ST_OK) return status;
    vob_write::LoggedWrite write(vobh, kModule, routine, entry);
    if (const tbs_status_t status = write.start(); status != TBS_ST_OK) return status;
    tbs_dbid_t local = 0;
    if (const tbs_status_t status = write.local_replica(&local); status != TBS_ST_OK) {
        return write.fail(status, __LINE__);
    }
    NewRptype made;
    if (write.replaying()) {
        tbs_status_t status = vob_replica::check_layout(vobh, kCreateLayouts, entry->op);
        if (status == TBS_ST_OK) status = write.admit();
        if (status == TBS_ST_OK) status = from_body(write, &made);
        if (status != TBS_ST_OK) return write.fail(status, __LINE__);
        // A replayed entry whose supertype resolves to 0 is refused by the check below.
        supertype_required = 1;
    } else {
        made.name = name;
        made.supertype = supertype;
        made.info.assign(*info);
        made.event = event;
    }
    tbs_dbid_t master = 0;
    tbs_status_t status = write.new_object(made.oid, &made.oid, &master);
    if (status == TBS_ST_OK) status = check_arguments(vobh, routine, __LINE__, made.info.gateway, made.supertype);
    if (status == TBS_ST_OK && made.supertype == 0 && supertype_required != 0) {
        status = vob_read::invalid_arg(kModule, routine, __LINE__, TBS_ST_FAILED);
    }
    if (status == TBS_ST_OK) status = acc_check_mktype(vobh, VOB_MTYPE_REPLICA_TYPE, 0);
    char checked_name[kNameSize] = "";
    if (status == TBS_ST_OK) {
        // A replayed name is checked with the entry's origin, a local one with 0.
        status = utl_check_obj_name(vobh, VOB_MTYPE_REPLICA_TYPE, made.name, write.replaying() ? write.origin() : 0, 0,
                                    UTL_NAME_CHECK_CHARS, sizeof checked_name, checked_name);
    }
    // Only v2 entries reach this, since v3 and v4 entries carry fstat.
    if (status == TBS_ST_OK && write.replaying() && !made.has_fstat) {
        status = vob_write::event_identities(vobh, local, write.origin(), made.event, &made.fstat);
    }
    bool preserve = true;  // a VOB without a local replica keeps identities
    // preserve stays true unless the VOB has a local replica to ask.
    if (status == TBS_ST_OK && local != 0) status = write.preserves_identities(local, &preserve);
    if (status == TBS_ST_OK) status = write.new_object_owner(preserve, &made.fstat);
    tbs_dbid_t made_dbid = 0;
    tbs_dbid_t event_dbid = 0;
    if (status == TBS_ST_OK) {
        status = obj_create_with_oid(vobh, &made.oid, checked_name, VOB_MTYPE_REPLICA_TYPE, 0, master, made.event,
                                     &made.fstat, &made_dbid, &event_dbid);
    }
    // Every earlier step ends up here on failure, since each later one runs only when status is
    // still OK.
    if (status != TBS_ST_OK) return write.fail(status, __LINE__);
    vob_rptype_info_t stored = made.info.record();
    if (const db_status_t db_status = db_rptype_set_info(write.dbh(), made_dbid, &stored); db_status != DB_OK) {
        return write.fail_db(db_status, __LINE__);
    }
    // A failed supertype skips the steps below and is returned at the failure exit.
    if (made.supertype != 0) status = type_set_supertype(vobh, made_dbid, made.supertype);
    vob_oplog_data_t body{};
    LoggedInfo logged;
    int replicated = 0;
    if (status == TBS_ST_OK) status = map_is_replicated(vobh, &replicated);
    // Only a local creation on a replicated VOB builds a new body; a replay appends the received
    // body, and a non-replicated VOB appends the default-initialized body.
    if (status == TBS_ST_OK && !write.replaying() && replicated != 0) {
        status = creation_body(vobh, made_dbid, made, preserve, &logged, &body);
    }
    if (status == TBS_ST_OK) status = write.append(write.replaying() ? write.body() : body, event_dbid);
    if (status != TBS_ST_OK) return write.fail(status, __LINE__);
    if (status = write.end(); status != TBS_ST_OK) return status;
    *rptype = made_dbid;
    return TBS_ST_OK;
}

// The gateway and filter are replaced whole, not merged; on replay the rptype argument is
// overwritten by the type named in the entry.
tbs_status_t rptype_redefine(vob_vob_h_t vobh, tbs_dbid_t rptype, const vob_rptype_info_t *info,
                             const vob_event_info_t *event, const vob_oplog_entry_t *entry) {
    constexpr const char *routine = "rptype_redefine";
    vob_read::trace_called(kModule, routine);
    if (vobh == nullptr || (entry == nullptr && (info == nullptr || event == nullptr))) {
        return vob_read::invalid_arg(kModule, routine, __LINE__);
    }
    if (const tbs_status_t status = map_is_privileged(vobh, 0); status != TBS_ST_OK) return status;
    vob_write::LoggedWrite write(vobh, kModule, routine, entry);
    if (const tbs_status_t status = write.start(); status != TBS_ST_OK) return status;
    Info changed;
    tbs_status_t status = TBS_ST_OK;
    if (write.replaying()) {
        const vob_oplog_modrptype_t &record = write.body().body.modrptype;
        status = vob_replica::check_layout(vobh, kModifyLayouts, entry->op);
        if (status == TBS_ST_OK) status = write.admit();
        if (status == TBS_ST_OK) status = write.dbid_of(record.rptype_oid, &rptype);
        if (status == TBS_ST_OK) {
            status = from_logged(write, record.gateway_replica_oid, record.filter_count, record.filter, &changed);
        }
        // The event comes from the received entry, replacing the argument.
        event = write.event();
    } else {
        changed.assign(*info);
    }
    if (status == TBS_ST_OK) status = vob_replica::check_rptype(vobh, kModule, routine, __LINE__, rptype);
    if (status == TBS_ST_OK) status = check_arguments(vobh, routine, __LINE__, changed.gateway, 0);
    if (status == TBS_ST_OK) status = acc_check_simple_modify(kOpModtype, vobh, rptype, 0);
    if (status != TBS_ST_OK) return write.fail(status, __LINE__);
    vob_rptype_info_t stored = changed.record();
    if (const db_status_t db_status = db_rptype_set_info(write.dbh(), rptype, &stored); db_status != DB_OK) {
        return write.fail_db(db_status, __LINE__);
    }
    // Only a local change records the catalog text as the event comment; a replayed one passes
    // null.
    const char *comment = write.replaying() ? nullptr : catalog()->texts[RPTYPE_MSG_CHANGED];
    tbs_dbid_t event_dbid = 0;
    status = vob_write::record_event(vobh, rptype, VOB_EVKIND_MODIFY, kOpModtype, event, comment, &event_dbid);
    vob_oplog_data_t body{};
    LoggedInfo logged;
    int replicated = 0;
    if (status == TBS_ST_OK) status = map_is_replicated(vobh, &replicated);
    if (status == TBS_ST_OK && !write.replaying() && replicated != 0) {
        vob_oplog_modrptype_t &record = body.body.modrptype;
        body.op = kModrptype;
        status = map_obj_get_oid(vobh, rptype, &record.rptype_oid);
        // A failed type oid lookup skips the conversion, leaving logged empty; the status then
        // stops the append.
        if (status == TBS_ST_OK) status = to_logged(vobh, changed, &logged);
        record.gateway_replica_oid = logged.gateway;
        record.filter_count = static_cast<int>(logged.filter.size());
        record.filter = logged.filter.empty() ? nullptr : logged.filter.data();
    }
    if (status == TBS_ST_OK) status = write.append(write.replaying() ? write.body() : body, event_dbid);
    if (status != TBS_ST_OK) return write.fail(status, __LINE__);
    return write.end();
}

// log_each is passed to replica_delete for every replica and log_this becomes the third argument
// of write.append.
tbs_status_t rptype_delete_replicas(vob_vob_h_t vobh, tbs_dbid_t rptype, const vob_event_info_t *event,
                                    const vob_oplog_entry_t *entry, int log_each, int log_this) {
    constexpr const char *routine = "rptype_delete_replicas";
    vob_read::trace_called(kModule, routine);
    if (vobh == nullptr || (entry == nullptr && event == nullptr)) {
        return vob_read::invalid_arg(kModule, routine, __LINE__);
    }
    vob_write::LoggedWrite write(vobh, kModule, routine, entry);
    if (const tbs_status_t status = write.start(); status != TBS_ST_OK) return status;
    tbs_status_t status = TBS_ST_OK;
    if (write.replaying()) {
        status = admit_removal(vobh, write, kDeleteReplicasLayouts, &rptype, &event);
        // A replay passes 0 for each replica deletion and 1 for the received entry itself.
        log_each = 0;
        log_this = 1;
    }
    if (status == TBS_ST_OK) status = vob_replica::check_rptype(vobh, kModule, routine, __LINE__, rptype);
    if (status == TBS_ST_OK) status = delete_replicas_of(vobh, rptype, event, log_each);
    vob_oplog_data_t body{};
    // A local removal logs the type oid in the same rmtype field that admit_removal reads on
    // replay.
    if (status == TBS_ST_OK && !write.replaying()) {
        body.op = kRmallOfRptype;
        status = map_obj_get_oid(vobh, rptype, &body.body.rmtype.type_oid);
    }
    if (status == TBS_ST_OK) status = write.append(write.replaying() ? write.body() : body, 0, log_this != 0);
    if (status != TBS_ST_OK) return write.fail(status, __LINE__);
    return write.end();
}

// The checks come first, then the replicas are removed when asked, and the type is refused if
// replicas or subtypes remain. A destroy event is recorded and the object deleted.
tbs_status_t rptype_delete(vob_vob_h_t vobh, tbs_dbid_t rptype, int remove_all, const vob_event_info_t *event,
                           const vob_oplog_entry_t *entry) {
    constexpr const char *routine = "rptype_delete";
    vob_read::trace_called(kModule, routine);
    if (vobh == nullptr || (entry == nullptr && event == nullptr)) {
        return vob_read::invalid_arg(kModule, routine, __LINE__);
    }
    vob_write::LoggedWrite write(vobh, kModule, routine, entry);
    if (const tbs_status_t status = write.start(); status != TBS_ST_OK) return status;
    tbs_status_t status = TBS_ST_OK;
    if (write.replaying()) {
        status = admit_removal(vobh, write, kDeleteLayouts, &rptype, &event);
        // A replay always removes the type's replicas first.
        remove_all = 1;
    }
    std::string name;
    int replicated = 0;
    if (status == TBS_ST_OK) status = vob_replica::check_rptype(vobh, kModule, routine, __LINE__, rptype);
    if (status == TBS_ST_OK) status = type_name(vobh, rptype, &name);
    if (status == TBS_ST_OK) status = acc_check_simple_modify(kOpRmtype, vobh, rptype, 0);
    if (status == TBS_ST_OK) status = map_is_replicated(vobh, &replicated);
    if (status != TBS_ST_OK) return write.fail(status, __LINE__);
    // Refused on a replicated VOB even when replaying, so a received removal can never be
    // applied; kept as the system defines it (raised with the owner of the rule).
    if (replicated != 0) {
        imsg_print(IMSG_ERROR, catalog(), RPTYPE_MSG_REPLICATED);
        return write.fail(TBS_ST_FAILED, __LINE__);
    }
    if (remove_all != 0) {
        // This write is ended before rptype_delete_replicas runs its own, then started again for
        // the checks and the deletion below.
        if (status = write.end(); status != TBS_ST_OK) return status;
        if (status = rptype_delete_replicas(vobh, rptype, event, nullptr, 1, 1); status != TBS_ST_OK) return status;
        if (status = write.start(); status != TBS_ST_OK) return status;
    }
    int flag = 0;
    // Runs after any removal, so with remove_all 0 a type that has one replica prints the replicas
    // text and fails.
    if (status = type_objs_exist(vobh, rptype, &flag); status == TBS_ST_OK && flag != 0) {
        imsg_print(IMSG_ERROR, catalog(), RPTYPE_MSG_HAS_REPLICAS, name.c_str());
        status = TBS_ST_FAILED;
    }
    // Subtypes are checked only when no replicas remain.
    if (status == TBS_ST_OK && (status = type_has_subtype(vobh, rptype, &flag)) == TBS_ST_OK && flag != 0) {
        imsg_print(IMSG_ERROR, catalog(), RPTYPE_MSG_HAS_SUBTYPES, name.c_str());
        status = TBS_ST_FAILED;
    }
    tbs_dbid_t vob_object = 0;
    if (status == TBS_ST_OK) status = map_get_wk_obj(vobh, kWkVobObject, &vob_object);
    if (status == TBS_ST_OK) {
        // Room for a name of up to kNameSize bytes plus the text around it.
        char comment[kNameSize + 64];
        imsg_snprintf(comment, sizeof comment, catalog(), RPTYPE_MSG_DESTROYED, name.c_str());
        tbs_dbid_t event_dbid = 0;
        // The destroy event is recorded against the VOB object rather than the type, which
        // obj_delete removes next.
        status = vob_write::record_event(vobh, vob_object, VOB_EVKIND_DESTROY_SUBOBJ, kOpRmtype, event, comment,
                                         &event_dbid);
    }
    if (status == TBS_ST_OK) status = obj_delete(vobh, rptype, event);
    if (status != TBS_ST_OK) return write.fail(status, __LINE__);
    return write.end();
}

tbs_status_t rptype_define_default(vob_vob_h_t vobh, const vob_event_info_t *event) {
    constexpr const char *routine = "rptype_define_default";
    vob_read::trace_called(kModule, routine);
    if (vobh == nullptr || event == nullptr) return vob_read::invalid_arg(kModule, routine, __LINE__);
    vob_read::Level level(vobh, kModule, routine);
    // The creation below runs inside this write level.
    if (const tbs_status_t status = level.start_write(); status != TBS_ST_OK) return status;
    // Copied so only the copy's comment is replaced and the caller's event is left as given.
    vob_event_info_t predefined = *event;
    predefined.comment = const_cast<char *>(catalog()->texts[RPTYPE_MSG_PREDEFINED]);
    // No gateway and no filter, which is what makes the type unfiltered.
    const vob_rptype_info_t unfiltered{0, 0, nullptr};
    tbs_dbid_t made = 0;
    // Created locally with no supertype and supertype not required.
    tbs_status_t status = rptype_create(vobh, "unfiltered", 0, 0, &unfiltered, &predefined, nullptr, &made);
    // Registered as the well-known default type only after creation succeeds.
    if (status == TBS_ST_OK) status = ob_set_wk_obj(vobh, kWkDefaultRptype, made, 0, nullptr);
    if (status != TBS_ST_OK) return level.fail(status, __LINE__);
    return level.end();
}

}  // extern "C"

// Replay of received entries by the writes above.
VOB_REPLAY_ROW({25, 63, 146}, {.write = [](const vob_replay::Call &call) {
                   // All three creation codes go to rptype_create with null arguments, so
                   // everything comes from the entry and check_layout tells the layouts apart.
                   tbs_dbid_t made = 0;
                   return rptype_create(call.vobh, nullptr, 0, 0, nullptr, nullptr, call.entry, &made);
               }});
VOB_REPLAY_ROW({26}, {.write = [](const vob_replay::Call &call) {
                   // The zero type and remove_all are overwritten from the entry by rptype_delete.
                   return rptype_delete(call.vobh, 0, 0, nullptr, call.entry);
               }});
VOB_REPLAY_ROW({27}, {.write = [](const vob_replay::Call &call) {
                   // The 1 and 1 given here are replaced by 0 and 1 once rptype_delete_replicas
                   // sees it is replaying.
                   return rptype_delete_replicas(call.vobh, 0, nullptr, call.entry, 1, 1);
               }});
VOB_REPLAY_ROW({28}, {.write = [](const vob_replay::Call &call) {
                   // The type, info and event all come from the entry.
                   return rptype_redefine(call.vobh, 0, nullptr, nullptr, call.entry);
               }});
