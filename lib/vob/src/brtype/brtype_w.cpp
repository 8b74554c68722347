// Writes of branch types: creation, redefinition, deletion with or without the branches of
// the type, each logged in a replicated VOB and replayed from its entry; the predefined
// branch type "main".
#include <string>

#include "../utl/utl_vocab.h"
#include "../replay_row.h"
#include "dbwirelib/db_type_procs.h"
#include "../type/type_frame.h"
#include "vobstorlib/acc_check.h"
#include "vobstorlib/acc_ops.h"
#include "vobstorlib/branch.h"
#include "vobstorlib/brtype.h"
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

// Carries out branch-type writes in one VOB and, in a replicated VOB, records each as an oplog
// entry. The VOB_REPLAY_ROW handlers at the end feed those entries back into the same functions.
// Each write runs either fresh, from its arguments, or as a replay, where the values it needs come
// from the entry. The shared type_write and vob_write helpers run the transaction, logging and
// failure paths. Redefinition and deletion both consult brtype_branches_exist, and deletion hands
// brtype_delete_branches to the shared delete path for removing branches. brtype_define_default
// makes the predefined type main.
constexpr vob_read::Module kModule{"vob/brtype", "lib/vob/brtype_w"};

// Creation description for the shared type-creation path: the branch-type metatype, the three
// oplog ops that create one, the vocabulary item for creating a global branch type, and how the
// created type's oid is read from the mkbrtype body.
constexpr type_write::CreateKind kCreate{
    VOB_MTYPE_BRANCH_TYPE,
    {VOB_OPLOG_OP_MKBRTYPE_V2, VOB_OPLOG_OP_MKBRTYPE_V3, VOB_OPLOG_OP_MKBRTYPE},
    utl_vocab::k_op_create_global_brtype,
    type_write::creation_record<&type_write::Bodies::mkbrtype, &vob_oplog_mkbrtype_t::brtype_oid>};

// Operation code shared by the access check and the modify event of brtype_redefine.
constexpr vob_op_t kOpModifyType = 35;
// Occurs values; moving a type from kPerBranch to kPerElement is treated as making its constraint
// stricter, which brtype_redefine refuses while branches exist.
constexpr vob_occurs_t kPerElement = 1;
constexpr vob_occurs_t kPerBranch = 2;
// Globalness value that brtype_redefine reads as leaving the type's globalness unchanged.
constexpr int kGlobalnessAsIs = 3;
// Feature level a VOB must reach before a fresh redefine may set globalness 1 or 2.
constexpr int kFeatureLevelGlobal = 1;
// Branches fetched per batch when brtype_delete_branches empties a type.
constexpr int kBranchBatch = 32;
// Well-known-object index passed to type_write::make_predefined for the type main.
constexpr int kWkMain = 3;

tbs_status_t check_brtype(vob_vob_h_t vobh, const char *routine, int line, tbs_dbid_t brtype) {
    return vob_read::check_object(vobh, kModule, routine, line, brtype, {VOB_MTYPE_BRANCH_TYPE});
}

// Builds an event comment from this module's catalog message, filling in name where one is given
// and passing replaying through to type_write::comment.
std::string comment(bool replaying, int message, const char *name = nullptr) {
    return type_write::comment(replaying, _brtype_vob_msg_table_adr(), message, name);
}

using type_write::is_replicated;

}  // namespace

// Creates a branch type and returns its id in *brtype, logging the creation when log is nonzero. A
// fresh call needs name, event and a globalness of 0 to 2. A replay passes entry and may leave
// those null. *brtype is zeroed first, so any failure leaves 0 behind.
extern "C" tbs_status_t brtype_create_loggable(vob_vob_h_t vobh, const char *name, vob_occurs_t occurs,
                                               int globalness, int acquire, const vob_event_info_t *event,
                                               const vob_oplog_entry_t *entry, int log, tbs_dbid_t *brtype) {
    constexpr const char *routine = "brtype_create_loggable";
    vob_read::trace_called(kModule, routine);
    (void)acquire;
    if (brtype != nullptr) *brtype = 0;
    if (vobh == nullptr || brtype == nullptr ||
        (entry == nullptr && (name == nullptr || event == nullptr || globalness < 0 || globalness > 2))) {
        return vob_read::invalid_arg(kModule, routine, __LINE__);
    }
    type_write::TypeCreate create(vobh, kModule, routine, kCreate, entry, log);
    type_write::NewType made;
    made.name = name;
    made.globalness = globalness;
    made.event = event;
    // start runs the opening steps of the creation from made or from the entry; create_with_occurs
    // then writes the type with its occurs value and fills *brtype.
    if (const tbs_status_t status = create.start(&made); status != TBS_ST_OK) return create.fail(status, __LINE__);
    return type_write::create_with_occurs<&type_write::Bodies::mkbrtype>(create, &made, occurs, brtype);
}

// The logged form of brtype_create_loggable, with log set to 1.
extern "C" tbs_status_t brtype_create(vob_vob_h_t vobh, const char *name, vob_occurs_t occurs, int globalness,
                                      int acquire, const vob_event_info_t *event, const vob_oplog_entry_t *entry,
                                      tbs_dbid_t *brtype) {
    return brtype_create_loggable(vobh, name, occurs, globalness, acquire, event, entry, 1, brtype);
}

// Changes a branch type's occurs value and, unless globalness is kGlobalnessAsIs, its globalness.
// It then records a modify event and, in a replicated VOB, logs an oplog entry. On replay, brtype,
// occurs, globalness and event come from entry and the arguments are ignored. Fresh calls accept a
// globalness of 0 to 3.
extern "C" tbs_status_t brtype_redefine(vob_vob_h_t vobh, tbs_dbid_t brtype, vob_occurs_t occurs, int globalness,
                                        const vob_event_info_t *event, const vob_oplog_entry_t *entry,
                                        int mastership) {
    constexpr const char *routine = "brtype_redefine";
    vob_read::trace_called(kModule, routine);
    if (vobh == nullptr || (entry == nullptr && (globalness < 0 || globalness > kGlobalnessAsIs))) {
        return vob_read::invalid_arg(kModule, routine, __LINE__);
    }
    vob_write::LoggedWrite write(vobh, kModule, routine, entry);
    if (const tbs_status_t status = write.start(); status != TBS_ST_OK) return status;
    if (write.replaying()) {
        tbs_status_t status =
            type_write::admit(&write, kModule, {VOB_OPLOG_OP_MODBRTYPE_V2, VOB_OPLOG_OP_MODBRTYPE});
        const vob_oplog_modbrtype_t &record = write.body().body.modbrtype;
        if (status == TBS_ST_OK) status = write.dbid_of(record.brtype_oid, &brtype);
        if (status != TBS_ST_OK) return write.fail(status, __LINE__);
        occurs = record.occurs;
        // V2 records hold no globalness, so they replay with globalness 0.
        globalness = entry->op == VOB_OPLOG_OP_MODBRTYPE_V2 ? 0 : static_cast<int>(record.globalness);
        event = write.event();
    } else if (globalness != 0 && globalness != kGlobalnessAsIs) {
        if (const tbs_status_t status = vob_write::require_feature_level(vobh, kFeatureLevelGlobal,
                                                                         utl_vocab::k_op_modify_global_brtype);
            status != TBS_ST_OK) {
            return write.fail(status, __LINE__);
        }
    }
    tbs_status_t status = check_brtype(vobh, routine, __LINE__, brtype);
    if (status == TBS_ST_OK) status = acc_check_modify_type(kOpModifyType, vobh, brtype, 0, mastership);
    int old_occurs = 0;
    if (status == TBS_ST_OK) status = type_get_occurs(vobh, brtype, &old_occurs);
    if (status != TBS_ST_OK) return write.fail(status, __LINE__);
    // Tightening from kPerBranch to kPerElement is refused while any branch of the type exists.
    // For example, old 2 and new 1 with one branch prints the stricter-constraint message and
    // fails. Every other pair of values goes through without this check.
    if (old_occurs == kPerBranch && occurs == kPerElement) {
        int branches = 0;
        if (status = brtype_branches_exist(vobh, brtype, &branches); status != TBS_ST_OK) {
            return write.fail(status, __LINE__);
        }
        if (branches != 0) {
            imsg_print(IMSG_ERROR, _brtype_vob_msg_table_adr(), BRTYPE_MSG_STRICTER_WITH_BRANCHES);
            return write.fail(TBS_ST_FAILED, __LINE__);
        }
    }
    // The new occurs value is written before globalness changes, within the same logged write.
    if (const db_status_t db_status = db_type_set_info(write.dbh(), brtype, occurs, 0, nullptr); db_status != DB_OK) {
        return write.fail_db(db_status, __LINE__);
    }
    // The status of type_mod_globalness replaces status, which is OK at this point.
    if (globalness != kGlobalnessAsIs) status = type_mod_globalness(vobh, brtype, globalness, event);
    tbs_dbid_t event_dbid = 0;
    if (status == TBS_ST_OK) {
        status = vob_write::record_event(vobh, brtype, VOB_EVKIND_MODIFY, kOpModifyType, event,
                                         comment(write.replaying(), BRTYPE_MSG_CHANGED).c_str(), &event_dbid);
    }
    bool replicated = false;
    if (status == TBS_ST_OK) status = is_replicated(vobh, &replicated);
    vob_oplog_data_t body{};
    // Only a fresh write in a replicated VOB builds a new record. The op follows the feature
    // level, so a VOB below level 1 gets the V2 form, which has no globalness.
    if (status == TBS_ST_OK && !write.replaying() && replicated) {
        int level = 0;
        status = map_get_feature_level(vobh, &level);
        body.op = level >= 1 ? VOB_OPLOG_OP_MODBRTYPE : VOB_OPLOG_OP_MODBRTYPE_V2;
        body.body.modbrtype.occurs = occurs;
        body.body.modbrtype.globalness = static_cast<vob_globalness_t>(globalness);
        if (status == TBS_ST_OK) status = map_obj_get_oid(vobh, brtype, &body.body.modbrtype.brtype_oid);
    }
    // A replay appends the received body unchanged. A fresh write appends the record built above,
    // which stays zero-filled in an unreplicated VOB.
    if (status == TBS_ST_OK) status = write.append(write.replaying() ? write.body() : body, event_dbid);
    if (status != TBS_ST_OK) return write.fail(status, __LINE__);
    return write.end();
}

// Deletes the branches of type brtype in batches of kBranchBatch, with each branch in its own
// transaction. log_each goes to each branch_delete, and log_all goes to
// type_write::remove_instances along with the rmall op. A replay passes entry, with brtype 0.
extern "C" tbs_status_t brtype_delete_branches(vob_vob_h_t vobh, tbs_dbid_t brtype, const vob_event_info_t *event,
                                               const vob_oplog_entry_t *entry, int log_each, int log_all) {
    constexpr const char *routine = "brtype_delete_branches";
    vob_read::trace_called(kModule, routine);
    if (vobh == nullptr) return vob_read::invalid_arg(kModule, routine, __LINE__);
    return type_write::remove_instances(
        vobh, kModule, routine, VOB_MTYPE_BRANCH_TYPE, VOB_OPLOG_OP_RMALL_OF_BRTYPE, kBranchBatch, brtype, event,
        entry, log_all,
        [&](ob_cursor_t **cursor, int max, tbs_dbid_t *branches, int *count) {
            return brtype_next_objs(vobh, brtype, 0, cursor, max, branches, count);
        },
        [&](tbs_dbid_t branch, const vob_event_info_t *removal) {
            // An earlier branch of the batch may have taken this one with it.
            int exists = 0;
            // A failed lookup returns its error; a branch that is already gone returns OK and is
            // skipped.
            if (const tbs_status_t status = obj_exists(vobh, branch, &exists); status != TBS_ST_OK || exists == 0) {
                return status;
            }
            return branch_delete(vobh, branch, removal, log_each);
        },
        type_write::Removals::own_transactions);
}

// Deletes branch type brtype in two steps. type_write::start_delete receives the replicated-VOB
// rmall message, remove_all and brtype_delete_branches for removing the branches; that call gets
// no entry of its own. finish_delete receives the messages for remaining branches, trigger-type
// references and destruction, plus brtype_branches_exist to test for branches.
extern "C" tbs_status_t brtype_delete(vob_vob_h_t vobh, tbs_dbid_t brtype, int remove_all,
                                      const vob_event_info_t *event, const vob_oplog_entry_t *entry, int mastership) {
    constexpr const char *routine = "brtype_delete";
    vob_read::trace_called(kModule, routine);
    if (vobh == nullptr) return vob_read::invalid_arg(kModule, routine, __LINE__);
    vob_write::LoggedWrite write(vobh, kModule, routine, entry);
    type_write::Deleting deleting;
    deleting.type = brtype;
    deleting.event = event;
    tbs_status_t status = type_write::start_delete(
        write, vobh, kModule, routine, VOB_MTYPE_BRANCH_TYPE, VOB_OPLOG_OP_RMBRTYPE, _brtype_vob_msg_table_adr(),
        BRTYPE_MSG_RMALL_REPLICATED, remove_all, mastership, &deleting,
        [&](tbs_dbid_t type, const vob_event_info_t *removal, int log_each, int log_all) {
            return brtype_delete_branches(vobh, type, removal, nullptr, log_each, log_all);
        });
    // A failed start returns its status without reaching finish_delete.
    if (status != TBS_ST_OK) return status;
    return type_write::finish_delete(write, vobh, deleting, VOB_OPLOG_OP_RMBRTYPE, _brtype_vob_msg_table_adr(),
                                     BRTYPE_MSG_BRANCHES_EXIST, BRTYPE_MSG_TRTYPE_REFERENCES, BRTYPE_MSG_DESTROYED,
                                     [&](tbs_dbid_t type, int *found) {
                                         return brtype_branches_exist(vobh, type, found);
                                     });
}

// Makes the predefined branch type main. It does so only when current_level is negative and
// target_level is not, creating main as a per-element, ordinary, logged type under kWkMain with
// the main-branch comment. For example, levels -1 and 0 make main, while 0 and 1 only end the
// frame.
extern "C" tbs_status_t brtype_define_default(vob_vob_h_t vobh, int current_level, int target_level,
                                              const vob_event_info_t *event) {
    constexpr const char *routine = "brtype_define_default";
    vob_read::trace_called(kModule, routine);
    if (vobh == nullptr || event == nullptr) return vob_read::invalid_arg(kModule, routine, __LINE__);
    vob_read::Level frame(vobh, kModule, routine);
    if (const tbs_status_t status = frame.start_write(); status != TBS_ST_OK) return status;
    // Any other pair of levels ends the frame and returns without creating anything.
    if (current_level >= 0 || target_level < 0) return frame.end();
    if (const tbs_status_t status = type_write::make_predefined(
            vobh, _brtype_vob_msg_table_adr(), BRTYPE_MSG_MAIN_COMMENT, kWkMain, 0, event,
            [&](const vob_event_info_t *described, tbs_dbid_t *made) {
                return brtype_create_loggable(vobh, "main", kPerElement, 0, 0, described, nullptr, 1, made);
            });
        status != TBS_ST_OK) {
        return frame.fail(status, __LINE__);
    }
    return frame.end();
}

// Replay of received entries by the writes above.
VOB_REPLAY_ROW({VOB_OPLOG_OP_MKBRTYPE_V2, VOB_OPLOG_OP_MKBRTYPE_V3, VOB_OPLOG_OP_MKBRTYPE},
               {.write = [](const vob_replay::Call &call) {
                   tbs_dbid_t made = 0;
                   // The name and the other arguments are left empty because
                   // brtype_create_loggable takes its values from the entry.
                   return brtype_create(call.vobh, nullptr, 0, 0, 0, nullptr, call.entry, &made);
               }});
VOB_REPLAY_ROW({VOB_OPLOG_OP_RMBRTYPE}, {.write = [](const vob_replay::Call &call) {
                   // All arguments except the handle and the entry are zero, leaving the entry to
                   // supply the deletion.
                   return brtype_delete(call.vobh, 0, 0, nullptr, call.entry, 0);
               }});
VOB_REPLAY_ROW({VOB_OPLOG_OP_RMALL_OF_BRTYPE}, {.write = [](const vob_replay::Call &call) {
                   // Replays with log_all set and log_each clear.
                   return brtype_delete_branches(call.vobh, 0, nullptr, call.entry, 0, 1);
               }});
VOB_REPLAY_ROW({VOB_OPLOG_OP_MODBRTYPE_V2, VOB_OPLOG_OP_MODBRTYPE}, {.write = [](const vob_replay::Call &call) {
                   // On replay brtype_redefine reads the type, occurs, globalness and event from
                   // the entry, so the zeros here go unused.
                   return brtype_redefine(call.vobh, 0, 0, 0, nullptr, call.entry, 0);
               }});
