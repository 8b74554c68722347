// Writes of label types: creation, redefinition, deletion with or without the labels of the
// type, each logged in a replicated VOB and replayed from its entry; the predefined types.
#include <string>
#include <vector>

#include "../utl/utl_vocab.h"
#include "../type/type_frame.h"
#include "dbwirelib/db_type_procs.h"
#include "vobstorlib/acc_check.h"
#include "vobstorlib/acc_ops.h"
#include "vobstorlib/lbtype.h"
#include "vobstorlib/map_cred.h"
#include "vobstorlib/map_mode.h"
#include "vobstorlib/map_obj.h"
#include "vobstorlib/ob_cursor.h"
#include "vobstorlib/ob_w.h"
#include "vobstorlib/obj.h"
#include "vobstorlib/obj_w.h"
#include "vobstorlib/oplog.h"
#include "vobstorlib/type.h"
#include "vobstorlib/utl.h"
#include "vobstorlib/ver_w.h"
#include "../replay_row.h"

namespace {

// Module identity for tracing, errors and write frames in the label-type writes.
constexpr vob_read::Module kModule{"vob/lbtype", "lib/vob/lbtype_w"};

// Creation kind for label types: the three oplog ops a replayed creation may carry, the vocabulary
// entry used for global creation, and a record reader that takes the new type's oid from the
// mklbtype body.
constexpr type_write::CreateKind kCreate{
    VOB_MTYPE_LABEL_TYPE,
    {VOB_OPLOG_OP_MKLBTYPE_V2, VOB_OPLOG_OP_MKLBTYPE_V3, VOB_OPLOG_OP_MKLBTYPE},
    utl_vocab::k_op_create_global_lbtype,
    type_write::creation_record<&type_write::Bodies::mklbtype, &vob_oplog_mklbtype_t::lbtype_oid>};

}  // namespace

// Live calls pass entry null and must supply a name, an event and a globalness from 0 to 2. With
// an entry, those checks are skipped. log is forwarded to TypeCreate, and reserved is ignored.
extern "C" tbs_status_t lbtype_create_loggable(vob_vob_h_t vobh, const char *name, vob_occurs_t occurs,
                                               int globalness, int reserved, int master_kind,
                                               const vob_event_info_t *event, const vob_oplog_entry_t *entry,
                                               int log, tbs_dbid_t *label_type) {
    constexpr const char *routine = "lbtype_create_loggable";
    vob_read::trace_called(kModule, routine);
    (void)reserved;
    if (label_type != nullptr) *label_type = 0;
    if (vobh == nullptr || label_type == nullptr ||
        (entry == nullptr && (name == nullptr || event == nullptr || globalness < 0 || globalness > 2))) {
        return vob_read::invalid_arg(kModule, routine, __LINE__);
    }
    // start fills in or checks the creation data, and a failure goes through create.fail.
    // create_with_occurs then completes the creation with the mklbtype body and writes
    // *label_type.
    type_write::TypeCreate create(vobh, kModule, routine, kCreate, entry, log);
    type_write::NewType made;
    made.name = name;
    made.globalness = globalness;
    made.master_kind = master_kind;
    made.event = event;
    if (const tbs_status_t status = create.start(&made); status != TBS_ST_OK) return create.fail(status, __LINE__);
    return type_write::create_with_occurs<&type_write::Bodies::mklbtype>(create, &made, occurs, label_type);
}

// Always creates with logging on; the predefined types go through lbtype_create_loggable instead.
extern "C" tbs_status_t lbtype_create(vob_vob_h_t vobh, const char *name, vob_occurs_t occurs, int globalness,
                                      int reserved, int master_kind, const vob_event_info_t *event,
                                      const vob_oplog_entry_t *entry, tbs_dbid_t *label_type) {
    return lbtype_create_loggable(vobh, name, occurs, globalness, reserved, master_kind, event, entry, 1,
                                  label_type);
}

namespace {

constexpr vob_op_t kOpRemoveType = 6;
constexpr vob_op_t kOpModifyType = 35;
// Occurs values compared in redefine: per-element is stricter than per-branch. Predefined types
// are created per-branch.
constexpr vob_occurs_t kPerElement = 1;
constexpr vob_occurs_t kPerBranch = 2;
constexpr int kGlobalnessAsIs = 3;
constexpr int kFeatureLevelGlobal = 1;
// Number of versions fetched per batch when all labels of a type are removed.
constexpr int kLabelBatch = 32;
// Well-known object indices: the VOB object receives the destroy event, and the other three record
// the predefined types.
constexpr int kWkVobObject = 1;
constexpr int kWkLatest = 9;
constexpr int kWkCheckedout = 10;
constexpr int kWkBackstop = 75;

// The write's check of its label type: given and, while failure tracing is on, a label type.
tbs_status_t check_label_type(vob_vob_h_t vobh, const char *routine, tbs_dbid_t label_type) {
    // Checks that the dbid is given and, while failure tracing is on, that it names a label type.
    return vob_read::check_object(vobh, kModule, routine, __LINE__, label_type, {VOB_MTYPE_LABEL_TYPE});
}

// Event comment from this catalog; the replaying flag is passed through to type_write::comment.
std::string comment(bool replaying, int message, const char *name = nullptr) {
    return type_write::comment(replaying, _lbtype_vob_msg_table_adr(), message, name);
}

using type_write::is_replicated;

}  // namespace

extern "C" tbs_status_t lbtype_redefine(vob_vob_h_t vobh, tbs_dbid_t label_type, vob_occurs_t occurs,
                                        int globalness, int master_kind, const vob_event_info_t *event,
                                        const vob_oplog_entry_t *entry, int mastership) {
    constexpr const char *routine = "lbtype_redefine";
    vob_read::trace_called(kModule, routine);
    // Live calls accept globalness 0 to 3, where 3 leaves globalness unchanged. Replayed calls
    // take every parameter from the entry.
    if (vobh == nullptr || (entry == nullptr && (globalness < 0 || globalness > kGlobalnessAsIs))) {
        return vob_read::invalid_arg(kModule, routine, __LINE__);
    }
    vob_write::LoggedWrite write(vobh, kModule, routine, entry);
    if (const tbs_status_t status = write.start(); status != TBS_ST_OK) return status;
    // Replay path: the entry must be one of the two modlbtype ops, and the type is found from its
    // oid. V2 entries carry no globalness, so 0 is used for them.
    if (write.replaying()) {
        tbs_status_t status =
            type_write::admit(&write, kModule, {VOB_OPLOG_OP_MODLBTYPE_V2, VOB_OPLOG_OP_MODLBTYPE});
        const vob_oplog_modlbtype_t &record = write.body().body.modlbtype;
        if (status == TBS_ST_OK) status = write.dbid_of(record.lbtype_oid, &label_type);
        if (status != TBS_ST_OK) return write.fail(status, __LINE__);
        occurs = record.occurs;
        master_kind = static_cast<int>(record.master_kind);
        globalness = entry->op == VOB_OPLOG_OP_MODLBTYPE_V2 ? 0 : static_cast<int>(record.globalness);
        event = write.event();
    } else if (globalness != 0 && globalness != kGlobalnessAsIs) {
        if (const tbs_status_t status = vob_write::require_feature_level(vobh, kFeatureLevelGlobal,
                                                                         utl_vocab::k_op_modify_global_lbtype);
            status != TBS_ST_OK) {
            return write.fail(status, __LINE__);
        }
    }
    tbs_status_t status = check_label_type(vobh, routine, label_type);
    if (status == TBS_ST_OK) status = acc_check_modify_type(kOpModifyType, vobh, label_type, 0, mastership);
    int old_occurs = 0;
    if (status == TBS_ST_OK) status = type_get_occurs(vobh, label_type, &old_occurs);
    if (status != TBS_ST_OK) return write.fail(status, __LINE__);
    // Going from per-branch to per-element is refused while any label of the type exists. Example:
    // old 2 with new 1 and one label gives TBS_ST_FAILED.
    if (old_occurs == kPerBranch && occurs == kPerElement) {
        int labelled = 0;
        if (status = lbtype_labels_exist(vobh, label_type, &labelled); status != TBS_ST_OK) {
            return write.fail(status, __LINE__);
        }
        if (labelled != 0) {
            imsg_print(IMSG_ERROR, _lbtype_vob_msg_table_adr(), LBTYPE_MSG_STRICTER_WITH_LABELS);
            return write.fail(TBS_ST_FAILED, __LINE__);
        }
    }
    bool replicated = false;
    if (status = is_replicated(vobh, &replicated); status != TBS_ST_OK) return write.fail(status, __LINE__);
    if (replicated) {
        int kind = TYPE_MASTER_NONE;
        if (status = type_get_master_kind(vobh, label_type, &kind); status != TBS_ST_OK) {
            return write.fail(status, __LINE__);
        }
        // In a replicated VOB, a type with shared mastership may not change occurs in either
        // direction.
        if (kind == TYPE_MASTER_SHARED && static_cast<int>(occurs) != old_occurs) {
            imsg_print(IMSG_ERROR, _lbtype_vob_msg_table_adr(), LBTYPE_MSG_SHARED_RULE);
            return write.fail(TBS_ST_FAILED, __LINE__);
        }
    }
    // occurs is written directly to the database; a database error is reported through fail_db.
    if (const db_status_t db_status = db_type_set_info(write.dbh(), label_type, occurs, 0, nullptr);
        db_status != DB_OK) {
        return write.fail_db(db_status, __LINE__);
    }
    // Only the shared and unshared kinds change the mastership kind; any other value leaves it as
    // it is.
    if (master_kind == TYPE_MASTER_SHARED || master_kind == TYPE_MASTER_UNSHARED) {
        status = type_set_master_kind(vobh, label_type, master_kind);
    }
    if (status == TBS_ST_OK && globalness != kGlobalnessAsIs) {
        status = type_mod_globalness(vobh, label_type, globalness, event);
    }
    tbs_dbid_t event_dbid = 0;
    if (status == TBS_ST_OK) {
        // The modify event is recorded on the label type itself, and its dbid is tied to the oplog
        // append.
        status = vob_write::record_event(vobh, label_type, VOB_EVKIND_MODIFY, kOpModifyType, event,
                                         comment(write.replaying(), LBTYPE_MSG_CHANGED).c_str(), &event_dbid);
    }
    vob_oplog_data_t body{};
    // An oplog body is built only for live writes in a replicated VOB. Feature level 1 or higher
    // selects the newer op that carries globalness.
    if (status == TBS_ST_OK && !write.replaying() && replicated) {
        int level = 0;
        status = map_get_feature_level(vobh, &level);
        body.op = level >= 1 ? VOB_OPLOG_OP_MODLBTYPE : VOB_OPLOG_OP_MODLBTYPE_V2;
        body.body.modlbtype.occurs = occurs;
        body.body.modlbtype.master_kind = static_cast<vob_master_kind_t>(master_kind);
        body.body.modlbtype.globalness = static_cast<vob_globalness_t>(globalness);
        if (status == TBS_ST_OK) status = map_obj_get_oid(vobh, label_type, &body.body.modlbtype.lbtype_oid);
    }
    // Replay re-appends the received body; a live write appends the body built above, which stays
    // zeroed when the VOB is not replicated.
    if (status == TBS_ST_OK) status = write.append(write.replaying() ? write.body() : body, event_dbid);
    if (status != TBS_ST_OK) return write.fail(status, __LINE__);
    return write.end();
}

// Removes every label of the type in batches of kLabelBatch, listing versions with scope 0. Each
// label is dropped from its version with ver_drop_label. log_labels controls per-label logging and
// log_all controls the whole removal.
extern "C" tbs_status_t lbtype_delete_labels(vob_vob_h_t vobh, tbs_dbid_t label_type, const vob_event_info_t *event,
                                             const vob_oplog_entry_t *entry, int log_labels, int log_all) {
    constexpr const char *routine = "lbtype_delete_labels";
    vob_read::trace_called(kModule, routine);
    if (vobh == nullptr) return vob_read::invalid_arg(kModule, routine, __LINE__);
    return type_write::remove_instances(
        vobh, kModule, routine, VOB_MTYPE_LABEL_TYPE, VOB_OPLOG_OP_RMALL_OF_LBTYPE, kLabelBatch, label_type, event,
        entry, log_all,
        [&](ob_cursor_t **cursor, int max, tbs_dbid_t *versions, int *count) {
            return lbtype_next_objs(vobh, label_type, 0, 0, cursor, max, versions, count);
        },
        [&](tbs_dbid_t version, const vob_event_info_t *removal) {
            return ver_drop_label(vobh, version, label_type, removal, nullptr, log_labels);
        });
}

extern "C" tbs_status_t lbtype_delete(vob_vob_h_t vobh, tbs_dbid_t label_type, int remove_all,
                                      const vob_event_info_t *event, const vob_oplog_entry_t *entry, int mastership) {
    constexpr const char *routine = "lbtype_delete";
    vob_read::trace_called(kModule, routine);
    if (vobh == nullptr) return vob_read::invalid_arg(kModule, routine, __LINE__);
    vob_write::LoggedWrite write(vobh, kModule, routine, entry);
    type_write::Deleting deleting;
    deleting.type = label_type;
    deleting.event = event;
    // start_delete handles replay, checks and the remove-all rule for replicated VOBs. Its
    // callback removes labels when asked, and it fills deleting with the resolved type, event,
    // name and replication state.
    tbs_status_t status = type_write::start_delete(
        write, vobh, kModule, routine, VOB_MTYPE_LABEL_TYPE, VOB_OPLOG_OP_RMLBTYPE, _lbtype_vob_msg_table_adr(),
        LBTYPE_MSG_RMALL_REPLICATED, remove_all, mastership, &deleting,
        [&](tbs_dbid_t type, const vob_event_info_t *removal, int log_each, int log_all) {
            return lbtype_delete_labels(vobh, type, removal, nullptr, log_each, log_all);
        });
    if (status != TBS_ST_OK) return status;
    // Replay can resolve a different type and event from the entry, so the values from deleting
    // replace the arguments.
    label_type = deleting.type;
    event = deleting.event;
    const char *name = deleting.name;
    const bool replicated = deleting.replicated;
    int labelled = 0;
    // Labels still present, for example when no removal of all labels was requested, block the
    // delete with an error naming the type.
    if (status = lbtype_labels_exist(vobh, label_type, &labelled); status != TBS_ST_OK) {
        return write.fail(status, __LINE__);
    }
    if (labelled != 0) {
        imsg_print(IMSG_ERROR, _lbtype_vob_msg_table_adr(), LBTYPE_MSG_LABELS_EXIST, name);
        return write.fail(TBS_ST_FAILED, __LINE__);
    }
    int referenced = 0;
    // A label type named in any trigger-type restriction list cannot be deleted.
    if (status = type_refd_by_trtype(vobh, label_type, &referenced); status != TBS_ST_OK) {
        return write.fail(status, __LINE__);
    }
    if (referenced != 0) {
        imsg_print(IMSG_ERROR, _lbtype_vob_msg_table_adr(), LBTYPE_MSG_TRTYPE_REFERENCES, name);
        return write.fail(TBS_ST_FAILED, __LINE__);
    }
    tbs_dbid_t vob_object = 0;
    tbs_dbid_t event_dbid = 0;
    // The destroy event goes on the VOB object because the label type itself is about to be
    // removed.
    status = map_get_wk_obj(vobh, kWkVobObject, &vob_object);
    if (status == TBS_ST_OK) {
        status = vob_write::record_event(vobh, vob_object, VOB_EVKIND_DESTROY_SUBOBJ, kOpRemoveType, event,
                                         comment(write.replaying(), LBTYPE_MSG_DESTROYED, name).c_str(),
                                         &event_dbid);
    }
    vob_oplog_data_t body{};
    body.op = VOB_OPLOG_OP_RMLBTYPE;
    // The oid for the oplog is read before obj_delete removes the object, and only for live writes
    // in a replicated VOB.
    if (status == TBS_ST_OK && replicated && !write.replaying()) {
        status = map_obj_get_oid(vobh, label_type, &body.body.rmtype.type_oid);
    }
    if (status == TBS_ST_OK) status = obj_delete(vobh, label_type, event);
    if (status == TBS_ST_OK) status = write.append(write.replaying() ? write.body() : body, event_dbid);
    // Name lookups are flushed after a successful delete and append.
    if (status == TBS_ST_OK) status = map_name_cache_action(vobh, MAP_CACHE_FLUSH);
    if (status != TBS_ST_OK) return write.fail(status, __LINE__);
    return write.end();
}

// Creates the predefined label types needed to move from current_level to target_level. LATEST and
// CHECKEDOUT are made when crossing from below 0 to 0 or above, and BACKSTOP when crossing from
// below 2 to above 1. Example: current 1 with target 3 makes only BACKSTOP; current -1 with target
// 0 makes the other two.
extern "C" tbs_status_t lbtype_define_default(vob_vob_h_t vobh, int current_level, int target_level,
                                              const vob_event_info_t *event) {
    constexpr const char *routine = "lbtype_define_default";
    vob_read::trace_called(kModule, routine);
    if (vobh == nullptr || event == nullptr) return vob_read::invalid_arg(kModule, routine, __LINE__);
    struct Predefined {
        const char *name;
        int message;
        int wk_index;
        int logged;
        bool wanted;
    };
    const Predefined predefined[] = {
        {"LATEST", LBTYPE_MSG_LATEST_COMMENT, kWkLatest, 0, current_level < 0 && target_level >= 0},
        {"CHECKEDOUT", LBTYPE_MSG_CHECKEDOUT_COMMENT, kWkCheckedout, 0, current_level < 0 && target_level >= 0},
        {"BACKSTOP", LBTYPE_MSG_BACKSTOP_COMMENT, kWkBackstop, 1, current_level < 2 && target_level > 1},
    };
    vob_read::Level frame(vobh, kModule, routine);
    if (const tbs_status_t status = frame.start_write(); status != TBS_ST_OK) return status;
    for (const Predefined &type : predefined) {
        if (!type.wanted) continue;
        // make_predefined gets each type's comment message, well-known index and logging flag,
        // where only BACKSTOP uses 1, and creates the type through the callback.
        if (const tbs_status_t status = type_write::make_predefined(
                vobh, _lbtype_vob_msg_table_adr(), type.message, type.wk_index, type.logged, event,
                [&](const vob_event_info_t *described, tbs_dbid_t *made) {
                    // Every predefined type is per-branch, globalness 0 and shared mastership,
                    // created with logging on.
                    return lbtype_create_loggable(vobh, type.name, kPerBranch, 0, 0, TYPE_MASTER_SHARED, described,
                                                  nullptr, 1, made);
                });
            status != TBS_ST_OK) {
            // The first failure stops the loop and ends the frame with that status.
            return frame.fail(status, __LINE__);
        }
    }
    return frame.end();
}

// Replay of received entries by the writes above.
VOB_REPLAY_ROW({21, 85, 145}, {.write = [](const vob_replay::Call &call) {
                   tbs_dbid_t made = 0;
                   return lbtype_create(call.vobh, nullptr, 0, 0, 0, 0, nullptr, call.entry, &made);
               }});
VOB_REPLAY_ROW({22}, {.write = [](const vob_replay::Call &call) {
                   return lbtype_delete(call.vobh, 0, 0, nullptr, call.entry, 0);
               }});
VOB_REPLAY_ROW({23}, {.write = [](const vob_replay::Call &call) {
                   // Replayed label removal turns on both per-label logging and logging of the
                   // whole removal.
                   return lbtype_delete_labels(call.vobh, 0, nullptr, call.entry, 1, 1);
               }});
VOB_REPLAY_ROW({24, 90}, {.write = [](const vob_replay::Call &call) {
                   return lbtype_redefine(call.vobh, 0, 0, 0, 0, nullptr, call.entry, 0);
               }});
