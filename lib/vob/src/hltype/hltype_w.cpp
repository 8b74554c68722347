// Writes of hyperlink types: the definition step, creation, redefinition, deletion with or
// without the hyperlinks of the type, each logged in a replicated VOB and replayed from its
// entry; the predefined hyperlink types.
#include <string>
#include <vector>

#include "../utl/utl_vocab.h"
#include "../define_default.h"
#include "../replay_row.h"
#include "dbwirelib/db_label_procs.h"
#include "../type/type_frame.h"
#include "vobstorlib/acc_check.h"
#include "vobstorlib/acc_ops.h"
#include "vobstorlib/hlink.h"
#include "vobstorlib/hlink_w.h"
#include "vobstorlib/hltype.h"
#include "vobstorlib/map_mode.h"
#include "vobstorlib/map_obj.h"
#include "vobstorlib/ob_cursor.h"
#include "vobstorlib/ob_w.h"
#include "vobstorlib/obj.h"
#include "vobstorlib/obj_w.h"
#include "vobstorlib/oplog.h"
#include "vobstorlib/type.h"
#include "vobstorlib/utl.h"

namespace {

// Shares the catalog name with the read side but has its own path, so traces show which file
// reported them.
constexpr vob_read::Module kModule{"vob/hltype", "lib/vob/hltype_w"};

// Describes hyperlink-type creation to TypeCreate: the metatype, the three oplog ops a replayed
// entry may carry, the vocabulary term for global creation, and how to read hltype_oid from the
// mkhltype body.
constexpr type_write::CreateKind kCreate{
    VOB_MTYPE_HLINK_TYPE,
    {VOB_OPLOG_OP_MKHLTYPE_V2, VOB_OPLOG_OP_MKHLTYPE_V3, VOB_OPLOG_OP_MKHLTYPE},
    utl_vocab::k_op_create_global_hltype,
    type_write::creation_record<&type_write::Bodies::mkhltype, &vob_oplog_mkhltype_t::hltype_oid>};

// Operation code passed both to the modify access check and to the modify event record in
// hltype_redefine.
constexpr vob_op_t kOpModifyType = 35;
// Globalness value that hltype_redefine accepts but never applies: it skips type_mod_globalness
// and the feature-level check.
constexpr int kGlobalnessAsIs = 3;
// Feature level a VOB must have before hltype_redefine may set a globalness other than 0 or as-is.
constexpr int kFeatureLevelGlobal = 1;
// Number of arrows fetched per cursor step when deleting the hyperlinks of a type.
constexpr int kHlinkBatch = 32;

// Fails unless hltype is a hyperlink-type object in this VOB.
tbs_status_t check_hltype(vob_vob_h_t vobh, const char *routine, int line, tbs_dbid_t hltype) {
    return vob_read::check_object(vobh, kModule, routine, line, hltype, {VOB_MTYPE_HLINK_TYPE});
}

// Builds an event comment from this module's catalog message, passing on whether the write is a
// replay.
std::string comment(bool replaying, int message, const char *name = nullptr) {
    return type_write::comment(replaying, _hltype_vob_msg_table_adr(), message, name);
}

using type_write::is_replicated;

// The definition step: the occurrence rules of both ends (the record's flags 0 and texts
// empty), the master kind (0: left to the caller) and the whole attribute-type list, in a
// write level of its own nested in the caller's.
tbs_status_t hltype_set_info(vob_vob_h_t vobh, tbs_dbid_t hltype, vob_occurs_t from_occurs, vob_occurs_t to_occurs,
                             int master_kind, const tbs_dbid_t *attr_types, int count) {
    constexpr const char *routine = "hltype_set_info";
    vob_read::trace_called(kModule, routine);
    vob_read::Level level(vobh, kModule, routine);
    if (const tbs_status_t status = level.start_write(); status != TBS_ST_OK) return status;
    // Flags are always written as 0 and both texts as empty, whatever the type held before.
    if (const db_status_t db_status = db_hlink_type_set_info(level.dbh(), hltype, 0, "", from_occurs, "", to_occurs);
        db_status != DB_OK) {
        return level.fail_db(db_status, __LINE__);
    }
    tbs_status_t status = TBS_ST_OK;
    // Only the shared and unshared kinds are applied; 0 or any other value leaves the stored
    // master kind unchanged.
    if (master_kind == TYPE_MASTER_SHARED || master_kind == TYPE_MASTER_UNSHARED) {
        status = type_set_master_kind(vobh, hltype, master_kind);
    }
    // The attribute-type list is replaced only if the master-kind step succeeded; with count 0 it
    // is set to an empty list.
    if (status == TBS_ST_OK) status = type_set_attr_types(vobh, hltype, attr_types, count);
    if (status != TBS_ST_OK) return level.fail(status, __LINE__);
    return level.end();
}

}  // namespace

extern "C" tbs_status_t hltype_create_loggable(vob_vob_h_t vobh, const char *name, vob_occurs_t from_occurs,
                                               vob_occurs_t to_occurs, int globalness, int reserved,
                                               int master_kind, const tbs_dbid_t *attr_types, int count,
                                               const vob_event_info_t *event, const vob_oplog_entry_t *entry,
                                               int log, tbs_dbid_t *hltype) {
    constexpr const char *routine = "hltype_create_loggable";
    vob_read::trace_called(kModule, routine);
    (void)reserved;
    // Cleared first, so every failure after this point leaves *hltype at 0.
    if (hltype != nullptr) *hltype = 0;
    // With an entry (a replay), only vobh and hltype are checked, because name, globalness and
    // attribute types come from the entry. A local call needs globalness 0..2, so 3 is refused
    // here although hltype_redefine accepts it.
    if (vobh == nullptr || hltype == nullptr ||
        (entry == nullptr && (name == nullptr || event == nullptr || globalness < 0 || globalness > 2 ||
                              count < 0 || (count > 0 && attr_types == nullptr)))) {
        return vob_read::invalid_arg(kModule, routine, __LINE__);
    }
    type_write::TypeCreate create(vobh, kModule, routine, kCreate, entry, log);
    type_write::NewType made;
    made.name = name;
    made.globalness = globalness;
    made.master_kind = master_kind;
    made.event = event;
    if (const tbs_status_t status = create.start(&made); status != TBS_ST_OK) return create.fail(status, __LINE__);
    std::vector<tbs_dbid_t> received;
    // On replay, the arguments are overwritten by the received record's occurrence rules and
    // attribute types.
    if (create.replaying()) {
        const vob_oplog_mkhltype_t &record = create.body().body.mkhltype;
        from_occurs = record.from_occurs;
        to_occurs = record.to_occurs;
        // Maps the record's object ids to local dbids held in received; attr_types points into
        // this vector, so it must stay alive until hltype_set_info has run.
        if (const tbs_status_t status =
                type_write::received_attr_types(vobh, record.attype_count, record.attype_oids, &received);
            status != TBS_ST_OK) {
            return create.fail(status, __LINE__);
        }
        attr_types = received.data();
        count = static_cast<int>(received.size());
    }
    tbs_dbid_t made_dbid = 0;
    if (const tbs_status_t status = create.make(&made, &made_dbid); status != TBS_ST_OK) {
        return create.fail(status, __LINE__);
    }
    // The frame sets the master kind.
    if (const tbs_status_t status = hltype_set_info(vobh, made_dbid, from_occurs, to_occurs, 0, attr_types, count);
        status != TBS_ST_OK) {
        return create.fail(status, __LINE__);
    }
    // The body is filled only on a local call; on replay it stays zero-initialised and is passed
    // to finish as is.
    vob_oplog_data_t body{};
    std::vector<tbs_oid_t> oids;
    if (!create.replaying()) {
        vob_oplog_mkhltype_t &record = body.body.mkhltype;
        record.from_occurs = from_occurs;
        record.to_occurs = to_occurs;
        record.attypes_only = 0;
        // The record points into oids, so the vector must outlive the finish call below.
        if (const tbs_status_t status = type_write::attr_type_oids(vobh, attr_types, count, &oids);
            status != TBS_ST_OK) {
            return create.fail(status, __LINE__);
        }
        record.attype_count = count;
        record.attype_oids = oids.data();
    }
    // A finish failure is returned as is, without create.fail, and *hltype stays 0.
    if (const tbs_status_t status = create.finish(made, made_dbid, &body); status != TBS_ST_OK) return status;
    *hltype = made_dbid;
    return TBS_ST_OK;
}

extern "C" tbs_status_t hltype_create(vob_vob_h_t vobh, const char *name, vob_occurs_t from_occurs,
                                      vob_occurs_t to_occurs, int globalness, int reserved, int master_kind,
                                      const tbs_dbid_t *attr_types, int count, const vob_event_info_t *event,
                                      const vob_oplog_entry_t *entry, tbs_dbid_t *hltype) {
    // Same as hltype_create_loggable with log set to 1.
    return hltype_create_loggable(vobh, name, from_occurs, to_occurs, globalness, reserved, master_kind, attr_types,
                                  count, event, entry, 1, hltype);
}

extern "C" tbs_status_t hltype_redefine(vob_vob_h_t vobh, tbs_dbid_t hltype, vob_occurs_t from_occurs,
                                        vob_occurs_t to_occurs, int globalness, int master_kind,
                                        const tbs_dbid_t *attr_types, int count, const vob_event_info_t *event,
                                        const vob_oplog_entry_t *entry, int mastership) {
    constexpr const char *routine = "hltype_redefine";
    vob_read::trace_called(kModule, routine);
    // A local call may pass globalness 0..3, where 3 (kGlobalnessAsIs) leaves it unchanged; a
    // replay is checked only for vobh.
    if (vobh == nullptr || (entry == nullptr && (globalness < 0 || globalness > kGlobalnessAsIs || count < 0 ||
                                                 (count > 0 && attr_types == nullptr)))) {
        return vob_read::invalid_arg(kModule, routine, __LINE__);
    }
    vob_write::LoggedWrite write(vobh, kModule, routine, entry);
    if (const tbs_status_t status = write.start(); status != TBS_ST_OK) return status;
    std::vector<tbs_dbid_t> received;
    if (write.replaying()) {
        // admit accepts only the two modify-hltype ops; the record reference below is read only
        // once this and the later steps succeed.
        tbs_status_t status =
            type_write::admit(&write, kModule, {VOB_OPLOG_OP_MODHLTYPE_V2, VOB_OPLOG_OP_MODHLTYPE});
        const vob_oplog_modhltype_t &record = write.body().body.modhltype;
        if (status == TBS_ST_OK) status = write.dbid_of(record.hltype_oid, &hltype);
        if (status == TBS_ST_OK) {
            status = type_write::received_attr_types(vobh, record.attype_count, record.attype_oids, &received);
        }
        if (status != TBS_ST_OK) return write.fail(status, __LINE__);
        from_occurs = record.from_occurs;
        to_occurs = record.to_occurs;
        master_kind = static_cast<int>(record.master_kind);
        // A V2 entry always yields globalness 0; a newer entry uses the recorded value.
        globalness = entry->op == VOB_OPLOG_OP_MODHLTYPE_V2 ? 0 : static_cast<int>(record.globalness);
        attr_types = received.data();
        count = static_cast<int>(received.size());
        event = write.event();
    } else if (globalness != 0 && globalness != kGlobalnessAsIs) {
        if (const tbs_status_t status = vob_write::require_feature_level(vobh, kFeatureLevelGlobal,
                                                                         utl_vocab::k_op_modify_global_hltype);
            status != TBS_ST_OK) {
            return write.fail(status, __LINE__);
        }
    }
    // Each later step runs only if every earlier one succeeded: type check, access check,
    // definition, globalness, event.
    tbs_status_t status = check_hltype(vobh, routine, __LINE__, hltype);
    if (status == TBS_ST_OK) status = acc_check_modify_type(kOpModifyType, vobh, hltype, 0, mastership);
    if (status == TBS_ST_OK) {
        status = hltype_set_info(vobh, hltype, from_occurs, to_occurs, master_kind, attr_types, count);
    }
    if (status == TBS_ST_OK && globalness != kGlobalnessAsIs) {
        status = type_mod_globalness(vobh, hltype, globalness, event);
    }
    tbs_dbid_t event_dbid = 0;
    if (status == TBS_ST_OK) {
        // The event comment is catalog message HLTYPE_MSG_CHANGED; its temporary string lives
        // until record_event returns.
        status = vob_write::record_event(vobh, hltype, VOB_EVKIND_MODIFY, kOpModifyType, event,
                                         comment(write.replaying(), HLTYPE_MSG_CHANGED).c_str(), &event_dbid);
    }
    bool replicated = false;
    if (status == TBS_ST_OK) status = is_replicated(vobh, &replicated);
    vob_oplog_data_t body{};
    std::vector<tbs_oid_t> oids;
    // An oplog record is built only for a local call in a replicated VOB; otherwise body stays
    // zero-initialised.
    if (status == TBS_ST_OK && !write.replaying() && replicated) {
        int level = 0;
        status = map_get_feature_level(vobh, &level);
        // The op follows the VOB's feature level: level 0 writes a V2 entry, whose replay yields
        // globalness 0 (see above), and level 1 or higher writes the current op.
        body.op = level >= 1 ? VOB_OPLOG_OP_MODHLTYPE : VOB_OPLOG_OP_MODHLTYPE_V2;
        vob_oplog_modhltype_t &record = body.body.modhltype;
        record.from_occurs = from_occurs;
        record.to_occurs = to_occurs;
        record.master_kind = static_cast<vob_master_kind_t>(master_kind);
        record.globalness = static_cast<vob_globalness_t>(globalness);
        if (status == TBS_ST_OK) status = type_write::attr_type_oids(vobh, attr_types, count, &oids);
        record.attype_count = count;
        // The record points into oids, which must stay alive until the append below.
        record.attype_oids = oids.data();
        if (status == TBS_ST_OK) status = map_obj_get_oid(vobh, hltype, &record.hltype_oid);
    }
    // A replay appends the received entry's body unchanged; a local call appends the body built
    // above.
    if (status == TBS_ST_OK) status = write.append(write.replaying() ? write.body() : body, event_dbid);
    if (status != TBS_ST_OK) return write.fail(status, __LINE__);
    return write.end();
}

extern "C" tbs_status_t hltype_delete_hlinks(vob_vob_h_t vobh, tbs_dbid_t hltype, const vob_event_info_t *event,
                                             const vob_oplog_entry_t *entry, int log_each, int log_all) {
    constexpr const char *routine = "hltype_delete_hlinks";
    vob_read::trace_called(kModule, routine);
    if (vobh == nullptr) return vob_read::invalid_arg(kModule, routine, __LINE__);
    // Fails if a transaction is already open, since the removals are passed
    // type_write::Removals::own_transactions.
    if (const tbs_status_t status = vob_read::refuse_in_transaction(vobh, kModule, routine, __LINE__);
        status != TBS_ST_OK) {
        return status;
    }
    // A non-null entry marks a replay, which decides how each arrow is deleted below.
    const bool replaying = entry != nullptr;
    // Pages through the type's arrows kHlinkBatch at a time and deletes each one with the second
    // lambda; log_all is passed through for the whole removal.
    return type_write::remove_instances(
        vobh, kModule, routine, VOB_MTYPE_HLINK_TYPE, VOB_OPLOG_OP_RMALL_OF_HLTYPE, kHlinkBatch, hltype, event,
        entry, log_all,
        [&](ob_cursor_t **cursor, int max, tbs_dbid_t *arrows, int *count) {
            return hltype_next_hlinks(vobh, hltype, cursor, max, arrows, count);
        },
        [&](tbs_dbid_t arrow, const vob_event_info_t *removal) {
            // A replay deletes by the arrow, in this VOB only.
            if (replaying) return hlink_delete(vobh, 0, arrow, 1, 0, 0, 1, removal, nullptr, log_each);
            // A local call deletes the hyperlink in the VOB that holds it (one out of reach:
            // by the arrow, which takes the half-link here).
            vob_vob_h_t home = nullptr;
            tbs_dbid_t hlink = 0;
            // Resolves the arrow to the handle of the VOB holding the hyperlink and its dbid
            // there.
            if (const tbs_status_t status = hlink_hlinkh_get_hlink(vobh, arrow, &home, &hlink); status != TBS_ST_OK) {
                return status;
            }
            if (home == nullptr || hlink == 0) {
                return hlink_delete(vobh, 0, arrow, 0, 0, 0, 0, removal, nullptr, log_each);
            }
            // Deletes by hyperlink dbid in the home VOB, passing no arrow.
            return hlink_delete(home, hlink, 0, 0, 0, 0, 0, removal, nullptr, log_each);
        },
        type_write::Removals::own_transactions);
}

extern "C" tbs_status_t hltype_delete(vob_vob_h_t vobh, tbs_dbid_t hltype, int remove_all,
                                      const vob_event_info_t *event, const vob_oplog_entry_t *entry, int mastership) {
    constexpr const char *routine = "hltype_delete";
    vob_read::trace_called(kModule, routine);
    if (vobh == nullptr) return vob_read::invalid_arg(kModule, routine, __LINE__);
    vob_write::LoggedWrite write(vobh, kModule, routine, entry);
    type_write::Deleting deleting;
    deleting.type = hltype;
    deleting.event = event;
    // start_delete handles the remove_all request, mastership and the replicated-VOB rule (message
    // HLTYPE_MSG_RMALL_REPLICATED), and fills deleting.
    const tbs_status_t status = type_write::start_delete(
        write, vobh, kModule, routine, VOB_MTYPE_HLINK_TYPE, VOB_OPLOG_OP_RMHLTYPE, _hltype_vob_msg_table_adr(),
        HLTYPE_MSG_RMALL_REPLICATED, remove_all, mastership, &deleting,
        [&](tbs_dbid_t type, const vob_event_info_t *removal, int log_each, int log_all) {
            // The entry is always null here, so the hyperlinks are removed as a local deletion
            // even when the type's own deletion is a replay.
            return hltype_delete_hlinks(vobh, type, removal, nullptr, log_each, log_all);
        });
    if (status != TBS_ST_OK) return status;
    // finish_delete checks for remaining hyperlinks through hltype_hlinks_exist and uses the three
    // catalog messages for hyperlinks still present, trigger-type references and the final report.
    return type_write::finish_delete(write, vobh, deleting, VOB_OPLOG_OP_RMHLTYPE, _hltype_vob_msg_table_adr(),
                                     HLTYPE_MSG_HLINKS_EXIST, HLTYPE_MSG_TRTYPE_REFERENCES, HLTYPE_MSG_DESTROYED,
                                     [&](tbs_dbid_t type, int *found) {
                                         return hltype_hlinks_exist(vobh, type, found);
                                     });
}

namespace {

// One predefined hyperlink type: its name, the catalog message used as its comment, the index it
// is recorded under as a well-known object, and a flag passed to make_predefined.
struct Predefined {
    const char *name;
    int message;
    int wk_index;
    int logged;
};

// Made whenever level 0 is crossed, for any VOB kind.
constexpr Predefined kGeneral[] = {
    {"Merge", HLTYPE_MSG_MERGE_COMMENT, 13, 0},
    {"GlobalDefinition", HLTYPE_MSG_GLOBAL_DEFINITION_COMMENT, 24, 0},
    {"AdminVOB", HLTYPE_MSG_ADMIN_VOB_COMMENT, 35, 0},
    {"RelocationVOB", HLTYPE_MSG_RELOCATION_VOB_COMMENT, 36, 0},
    {"Change", HLTYPE_MSG_CHANGE_COMMENT, 25, 0},
    {"IndependentGuard", HLTYPE_MSG_INDEPENDENT_GUARD_COMMENT, 26, 1},
};
// Made when level 1 is crossed in a VOB of kind 1 or 2.
constexpr Predefined kActivity[] = {
    {"Foundation", HLTYPE_MSG_FOUNDATION_COMMENT, 32, 0},
    {"Integrate", HLTYPE_MSG_INTEGRATE_COMMENT, 23, 0},
    {"StartToStartDep", HLTYPE_MSG_START_TO_START_COMMENT, 28, 0},
    {"StartToEndDep", HLTYPE_MSG_START_TO_END_COMMENT, 29, 0},
    {"EndToStartDep", HLTYPE_MSG_END_TO_START_COMMENT, 30, 0},
    {"EndToEndDep", HLTYPE_MSG_END_TO_END_COMMENT, 31, 0},
};
// Made when level 2 is crossed in a VOB of kind 2 only.
constexpr Predefined kProjectBaseline[] = {
    {"UseBaseline", HLTYPE_MSG_USE_BASELINE_COMMENT, 67, 1},
    {"SubBaseline", HLTYPE_MSG_SUB_BASELINE_COMMENT, 68, 1},
};
// Made when level 2 is crossed, for any VOB kind.
constexpr Predefined kBaseline[] = {
    {"ComponentRootDir", HLTYPE_MSG_COMPONENT_ROOT_DIR_COMMENT, 66, 1},
    {"BaselineLbtype", HLTYPE_MSG_BASELINE_LBTYPE_COMMENT, 69, 1},
    {"IncrementalLbtype", HLTYPE_MSG_INCREMENTAL_LBTYPE_COMMENT, 76, 1},
};

// Makes each of types, shared with occurrences 0 and 0, under its catalog comment, and
// records it as its well-known object.
template <std::size_t N>
tbs_status_t make_all(vob_vob_h_t vobh, const Predefined (&types)[N], const vob_event_info_t *event) {
    // Makes the types in array order and stops at the first failure; types made before it are not
    // removed here.
    for (const Predefined &type : types) {
        if (const tbs_status_t status = type_write::make_predefined(
                vobh, _hltype_vob_msg_table_adr(), type.message, type.wk_index, type.logged, event,
                [&](const vob_event_info_t *described, tbs_dbid_t *made) {
                    // Every predefined type is created with occurrence rules 0 and 0, globalness
                    // 0, the shared master kind and no attribute types, as a local, logged
                    // creation.
                    return hltype_create_loggable(vobh, type.name, 0, 0, 0, 0, TYPE_MASTER_SHARED, nullptr, 0,
                                                  described, nullptr, 1, made);
                });
            status != TBS_ST_OK) {
            return status;
        }
    }
    return TBS_ST_OK;
}

tbs_status_t define_default(vob_vob_h_t vobh, const vob_define::Levels &levels, const vob_event_info_t *event) {
    constexpr const char *routine = "hltype_define_default";
    vob_read::trace_called(kModule, routine);
    if (vobh == nullptr || event == nullptr) return vob_read::invalid_arg(kModule, routine, __LINE__);
    vob_read::Level frame(vobh, kModule, routine);
    if (const tbs_status_t status = frame.start_write(); status != TBS_ST_OK) return status;
    // The VOB kind decides which groups apply. With every level crossed, kind 2 gets all four
    // groups, kind 1 gets every group except the project-baseline one, and any other kind gets
    // only the general and baseline groups.
    int kind = 0;
    if (const tbs_status_t status = map_get_vob_type(vobh, &kind); status != TBS_ST_OK) {
        return frame.fail(status, __LINE__);
    }
    const bool general = levels.crosses(0);
    const bool activity = levels.crosses(1) && (kind == 1 || kind == 2);
    const bool baseline = levels.crosses(2);
    const bool project_baseline = baseline && kind == 2;
    // The activity and project baseline types come only with a VOB being created or raised
    // across their level; any other caller gets none of them, and nothing else either.
    if ((activity || project_baseline) && !levels.may_make()) {
        return frame.fail(vob_read::internal_error(kModule, __LINE__), __LINE__);
    }
    tbs_status_t status = TBS_ST_OK;
    // The groups are made in a fixed order: general, activity, project baseline, then baseline; a
    // failure skips the rest and fails the frame.
    if (general) status = make_all(vobh, kGeneral, event);
    if (status == TBS_ST_OK && activity) status = make_all(vobh, kActivity, event);
    if (status == TBS_ST_OK && project_baseline) status = make_all(vobh, kProjectBaseline, event);
    if (status == TBS_ST_OK && baseline) status = make_all(vobh, kBaseline, event);
    if (status != TBS_ST_OK) return frame.fail(status, __LINE__);
    return frame.end();
}

}  // namespace

extern "C" tbs_status_t hltype_define_default(vob_vob_h_t vobh, int current_level, int target_level,
                                              const vob_event_info_t *event) {
    // Levels are built from the current and target levels only, unlike define_raised, which passes
    // true as the third value.
    return define_default(vobh, {current_level, target_level}, event);
}

tbs_status_t hltype_w::define_raised(vob_vob_h_t vobh, int current, int target, const vob_event_info_t *event) {
    // Same as hltype_define_default, but with true as the third Levels value.
    return define_default(vobh, {current, target, true}, event);
}

// Replay of received entries by the writes above.
VOB_REPLAY_ROW({VOB_OPLOG_OP_MKHLTYPE_V2, VOB_OPLOG_OP_MKHLTYPE_V3, VOB_OPLOG_OP_MKHLTYPE},
               {.write = [](const vob_replay::Call &call) {
                   tbs_dbid_t made = 0;
                   // All arguments are zero or null because the entry supplies them; the new dbid
                   // is discarded.
                   return hltype_create(call.vobh, nullptr, 0, 0, 0, 0, 0, nullptr, 0, nullptr, call.entry, &made);
               }});
VOB_REPLAY_ROW({VOB_OPLOG_OP_RMHLTYPE}, {.write = [](const vob_replay::Call &call) {
                   // The type is found from the entry, so hltype, remove_all and mastership are 0.
                   return hltype_delete(call.vobh, 0, 0, nullptr, call.entry, 0);
               }});
VOB_REPLAY_ROW({VOB_OPLOG_OP_RMALL_OF_HLTYPE}, {.write = [](const vob_replay::Call &call) {
                   // A replayed removal of all hyperlinks of a type always passes log_each 0 and
                   // log_all 1.
                   return hltype_delete_hlinks(call.vobh, 0, nullptr, call.entry, 0, 1);
               }});
VOB_REPLAY_ROW({VOB_OPLOG_OP_MODHLTYPE_V2, VOB_OPLOG_OP_MODHLTYPE}, {.write = [](const vob_replay::Call &call) {
                   // Every definition value comes from the entry, which hltype_redefine reads when
                   // it is non-null.
                   return hltype_redefine(call.vobh, 0, 0, 0, 0, 0, nullptr, 0, nullptr, call.entry, 0);
               }});
