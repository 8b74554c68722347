// Baseline writes: creation with the placement in the parent's list, the dependency list and
// the description, deletion.
#include <cstring>
#include <vector>

#include "../proc/process_write.h"
#include "dbwirelib/db_pfl_procs.h"
#include "pfl_component_internal.h"
#include "pfl_internal.h"
#include "tbssvclib/tbs_ids.h"
#include "vobstorlib/acc_ops.h"
#include "vobstorlib/map_cred.h"
#include "vobstorlib/map_obj.h"
#include "vobstorlib/pfl_baseline.h"
#include "vobstorlib/pfl_timeline.h"
#include "../replay_row.h"

namespace {

using vob_process::Frame;

// This has the same tag as the read file's module but a different source, so log lines from these
// writes name this file.
constexpr vob_read::Module kModule{"vob/baseline", "lib/vob/pfl_baseline_w"};

// The feature level is shared by the four Write descriptors below, and each write carries its own
// word constant; the kOp values label the modify and remove events these writes record.
constexpr int kFeatureLevel = 7;
constexpr int kWordMkbaseline = 611;
constexpr int kWordRmbaseline = 613;
constexpr int kWordModbaselineDepList = 614;
constexpr int kWordModbaselineDesc = 615;
constexpr vob_op_t kOpChbl = 100;
constexpr vob_op_t kOpRmbl = 101;
using pfl_internal::kNameSize;

// Each layout list names one oplog operation, matching the body member that the corresponding step
// struct reads and fills.
constexpr vob_process::Layout kCreateLayouts[] = {{VOB_OPLOG_OP_MKBASELINE}};
constexpr vob_process::Layout kDepListLayouts[] = {{VOB_OPLOG_OP_MODBASELINE_DEP_LIST}};
constexpr vob_process::Layout kDescLayouts[] = {{VOB_OPLOG_OP_MODBASELINE_DESC}};
constexpr vob_process::Layout kDeleteLayouts[] = {{VOB_OPLOG_OP_RMBASELINE}};
// The routine names also serve as the names in invalid-argument reports from the entry points.
const vob_process::Write kCreate{kModule, "pfl_baseline_create", kCreateLayouts, kFeatureLevel, kWordMkbaseline};
const vob_process::Write kSetDepList{kModule, "pfl_baseline_set_dep_list", kDepListLayouts, kFeatureLevel,
                                     kWordModbaselineDepList};
const vob_process::Write kSetDesc{kModule, "pfl_baseline_set_desc", kDescLayouts, kFeatureLevel,
                                  kWordModbaselineDesc};
const vob_process::Write kDelete{kModule, "pfl_baseline_delete", kDeleteLayouts, kFeatureLevel, kWordRmbaseline};

const imsg_msg_table_t *catalog() { return _pfl_baseline_vob_msg_table_adr(); }

using HeapInfo = pfl_internal::HeapRecord<vob_pfl_baseline_info_t, pfl_baseline_get_info, pfl_baseline_free_info>;

// Step object for vob_process::run. The entry point fills the first fields from its arguments, and
// arguments() fills them from a logged mkbaseline body. apply() and fill() then share them, so
// fill() logs what apply() made.
struct Create {
    const char *name;
    const char *description;
    vob_mtype_t parent_kind;
    tbs_dbid_t parent;
    const char *dependencies;
    std::vector<vob_checkpoint_cset_list_t> csets;
    int position;
    std::vector<int> moves;
    pfl_internal::NewObject object{};
    char given_name[kNameSize] = "";  // as given or generated: the name the entry carries
    // These two vectors back the activity_oids and modcnts pointers that fill() stores in the log
    // body, so they are members and stay valid after fill() returns.
    std::vector<tbs_oid_t> activity_oids{};
    std::vector<uint32_t> modcnts{};

    // True only when both parent and kind are set; the replay rows below pass zeros for both.
    bool given() const { return parent != 0 && parent_kind != 0; }
    tbs_status_t arguments(Frame &frame) {
        const vob_oplog_mkbaseline_t &body = frame.body().body.mkbaseline;
        object.oid = body.baseline_oid;
        object.fstat = body.obj_fstat;
        name = body.name_p;
        description = body.description_p;
        dependencies = body.dep_list_p;
        position = body.position;
        // A null moves array is read as empty, whatever move_count says.
        moves.assign(body.moves, body.moves + (body.moves != nullptr ? body.move_count : 0));
        if (const tbs_status_t status = frame.dbid_of(body.parent_oid, &parent); status != TBS_ST_OK) {
            return frame.at(__LINE__, status);
        }
        csets.clear();
        // Each logged activity must have a non-null oid and resolve to a local dbid; the modcnt at
        // the same index goes with it.
        for (int i = 0; i < body.cset_count; ++i) {
            if (tbs_oid_eq(&body.activity_oids[i], &TBS_OID_NULL)) {
                return frame.at(__LINE__, vob_read::invalid_arg(kModule, kCreate.routine, __LINE__));
            }
            tbs_dbid_t activity = 0;
            if (const tbs_status_t status = frame.dbid_of(body.activity_oids[i], &activity); status != TBS_ST_OK) {
                return frame.at(__LINE__, status);
            }
            csets.push_back({activity, body.modcnts[i]});
        }
        // The body carries no parent kind, so it is looked up from the stored parent; a zero
        // parent leaves it zero.
        parent_kind = 0;
        if (parent != 0) {
            if (const tbs_status_t status = map_obj_get_mtype(frame.vobh(), parent, &parent_kind);
                status != TBS_ST_OK) {
                return frame.at(__LINE__, status);
            }
        }
        return TBS_ST_OK;
    }
    tbs_status_t objects(Frame &frame) {
        // A baseline hangs off either a timeline or a component; place() and the deletion both
        // choose the list by this kind.
        if (const tbs_status_t status = frame.check(__LINE__, parent, {VOB_MTYPE_TIMELINE, VOB_MTYPE_COMPONENT});
            status != TBS_ST_OK) {
            return status;
        }
        for (const vob_checkpoint_cset_list_t &cset : csets) {
            if (const tbs_status_t status = frame.check(__LINE__, cset.activity, {VOB_MTYPE_CSET_ACTIVITY});
                status != TBS_ST_OK) {
                return status;
            }
        }
        return TBS_ST_OK;
    }
    // A creation makes no access check: vob_pfl_baseline_check_permission answers that apart.
    tbs_status_t access(Frame &) { return TBS_ST_OK; }
    tbs_status_t apply(Frame &frame, tbs_dbid_t *event) {
        vob_vob_h_t vobh = frame.vobh();
        // The name is either the given one or generated from the parent through
        // pfl_baseline_gen_name; the creation leaves the name it used in given_name and the new
        // dbid in object.made.
        if (const tbs_status_t status = pfl_internal::create_given_or_generated(
                frame, VOB_MTYPE_BASELINE, name,
                [&](char *buffer, size_t size) { return pfl_baseline_gen_name(vobh, parent, size, buffer); }, given_name,
                &object, event);
            status != TBS_ST_OK) {
            return status;
        }
        // The database answers the parent's meta type in this field; the creation sends its own.
        const vob_pfl_baseline_info_t info{parent, VOB_MTYPE_BASELINE, const_cast<char *>(dependencies),
                                           const_cast<char *>(description)};
        if (const db_status_t db_status = db_pfl_baseline_set_info(frame.dbh(), object.made, &info); db_status != DB_OK) {
            return frame.fail_db(db_status, __LINE__);
        }
        // The change-set list is written even when empty, with a count of zero.
        if (const db_status_t db_status = db_pfl_baseline_set_changeset(
                frame.dbh(), object.made, static_cast<u_int>(csets.size()), csets.data());
            db_status != DB_OK) {
            return frame.fail_db(db_status, __LINE__);
        }
        // Placement in the parent's list comes last, after the record and its change sets exist.
        return place(frame);
    }
    tbs_status_t fill(Frame &frame, vob_oplog_data_t &body) {
        vob_oplog_mkbaseline_t &record = body.body.mkbaseline;
        record.baseline_oid = object.oid;
        // given_name, not name, is logged, so a replay recreates a generated name as it was
        // instead of generating a new one.
        record.name_p = given_name;
        record.description_p = const_cast<char *>(description);
        record.dep_list_p = const_cast<char *>(dependencies);
        record.position = position;
        record.move_count = static_cast<int>(moves.size());
        record.moves = moves.data();
        // Each later step runs only while status is still OK, but the counts and array pointers
        // are set either way; frame.at reports the first failure.
        tbs_status_t status = frame.oid_of(parent, &record.parent_oid);
        if (status == TBS_ST_OK) status = pfl_internal::cset_body(frame, csets, &activity_oids, &modcnts);
        record.cset_count = static_cast<int>(csets.size());
        record.activity_oids = activity_oids.data();
        record.modcnts = modcnts.data();
        if (status == TBS_ST_OK) status = oplog_set_fstat_db(frame.vobh(), &object.fstat, object.preserve, &record.obj_fstat);
        return frame.at(__LINE__, status);
    }

    // The new baseline in its parent's list, at the event's time; a replay that could not move
    // every entry it names reports the divergence and goes on.
    tbs_status_t place(Frame &frame) {
        vob_vob_h_t vobh = frame.vobh();
        // Without an event, the list entry gets time zero.
        const int64_t time = frame.event() != nullptr ? frame.event()->time.tv_sec : 0;
        const int move_count = static_cast<int>(moves.size());
        int not_found = 0;
        const tbs_status_t status =
            parent_kind == VOB_MTYPE_TIMELINE
                ? pfl_timeline_add_obj_int(vobh, parent, PFL_TIMELINE_BASELINE, object.made, position, time, move_count,
                                           moves.data(), &not_found)
                : pfl_component_internal::add_baseline(vobh, parent, object.made, position, time, move_count,
                                                       moves.data(), &not_found);
        if (status != TBS_ST_OK) return frame.at(__LINE__, status);
        // Outside replay, skipped moves end placement quietly, as does a replay with none skipped;
        // only a replay with skipped moves reports divergence.
        if (!frame.replaying() || not_found == 0) return TBS_ST_OK;
        // The stream's name; a component names itself there.
        tbs_dbid_t owner = parent;
        if (parent_kind == VOB_MTYPE_TIMELINE) {
            // For a timeline, the stream it belongs to is named; a zero stream is shown with the
            // not-available text.
            if (const tbs_status_t found = pfl_timeline_get_stream(vobh, parent, &owner); found != TBS_ST_OK) {
                return frame.at(__LINE__, found);
            }
        }
        char owner_name[kNameSize] = "";
        if (owner == 0) {
            imsg_snprintf(owner_name, sizeof owner_name, catalog(), PFL_BASELINE_MSG_NOT_AVAILABLE);
        } else if (const tbs_status_t found = map_obj_get_name(vobh, owner, sizeof owner_name, owner_name);
                   found != TBS_ST_OK) {
            return frame.at(__LINE__, found);
        }
        tbs_dbid_t local = 0;
        tbs_oid_t local_oid{};
        // The local replica's oid is turned into text for the report's first %s.
        tbs_status_t found = map_get_wk_obj(vobh, MAP_WKOBJ_LOCAL_REPLICA, &local);
        if (found == TBS_ST_OK) found = map_obj_get_oid(vobh, local, &local_oid);
        if (found != TBS_ST_OK) return frame.at(__LINE__, found);
        char replica[TBS_ID_STR_SIZE] = "";
        tbs_oid_to_str(&local_oid, replica);
        // The same three values go to the screen and to the error log; the return stays OK, so the
        // creation is kept.
        imsg_print(IMSG_ERROR, catalog(), PFL_BASELINE_MSG_DIVERGENCE, replica, object.name, owner_name);
        tbs_log_int_error(kModule.tag, catalog(), PFL_BASELINE_MSG_DIVERGENCE, kModule.source, __LINE__, 0, replica,
                          object.name, owner_name);
        return TBS_ST_OK;
    }
};

// One step type serves both text writes. field is a pointer to the member of the info record that
// the write replaces: dependencies for the dependency list and description for the description.
struct SetText {
    tbs_dbid_t baseline;
    const char *text;
    char *vob_pfl_baseline_info_t::*field;

    bool given() const { return baseline != 0; }
    tbs_status_t arguments(Frame &frame) {
        const vob_oplog_modbaseline_t &body = frame.body().body.modbaseline;
        text = body.text_p;
        return frame.at(__LINE__, frame.dbid_of(body.baseline_oid, &baseline));
    }
    tbs_status_t objects(Frame &frame) { return frame.check(__LINE__, baseline, {VOB_MTYPE_BASELINE}); }
    tbs_status_t access(Frame &frame) { return frame.at(__LINE__, acc_check_modbaseline(frame.vobh(), baseline)); }
    tbs_status_t apply(Frame &frame, tbs_dbid_t *event) {
        vob_vob_h_t vobh = frame.vobh();
        // The whole record is read and written back with one field changed, so the other text and
        // the parent survive; for example, setting the description keeps the stored dependency
        // list.
        HeapInfo current(vobh);
        if (const tbs_status_t status = current.read(baseline); status != TBS_ST_OK) return frame.at(__LINE__, status);
        vob_pfl_baseline_info_t info = current.info();
        info.*field = const_cast<char *>(text);
        if (const db_status_t db_status = db_pfl_baseline_set_info(frame.dbh(), baseline, &info); db_status != DB_OK) {
            return frame.fail_db(db_status, __LINE__);
        }
        char comment[kNameSize] = "";
        // A replay records the event with an empty comment; only a live write adds the updated
        // text.
        if (!frame.replaying()) imsg_snprintf(comment, sizeof comment, catalog(), PFL_BASELINE_MSG_UPDATED);
        return frame.at(__LINE__, vob_write::record_event(vobh, baseline, VOB_EVKIND_MODIFY, kOpChbl, frame.event(),
                                                          comment, event));
    }
    tbs_status_t fill(Frame &frame, vob_oplog_data_t &body) {
        vob_oplog_modbaseline_t &record = body.body.modbaseline;
        record.text_p = const_cast<char *>(text);
        // The baseline's oid is looked up for the log body; the text is logged as given.
        return frame.at(__LINE__, frame.oid_of(baseline, &record.baseline_oid));
    }
};

// Deletion step: takes the baseline off its parent's list, then removes the object itself.
struct Delete {
    tbs_dbid_t baseline;

    bool given() const { return baseline != 0; }
    tbs_status_t arguments(Frame &frame) {
        return frame.at(__LINE__, frame.dbid_of(frame.body().body.rmbaseline.baseline_oid, &baseline));
    }
    tbs_status_t objects(Frame &frame) { return frame.check(__LINE__, baseline, {VOB_MTYPE_BASELINE}); }
    tbs_status_t access(Frame &frame) {
        return frame.at(__LINE__, acc_check_rm_pfl_vob_obj(frame.vobh(), baseline, VOB_MTYPE_BASELINE));
    }
    tbs_status_t apply(Frame &frame, tbs_dbid_t *event) {
        vob_vob_h_t vobh = frame.vobh();
        HeapInfo current(vobh);
        if (const tbs_status_t status = current.read(baseline); status != TBS_ST_OK) return frame.at(__LINE__, status);
        // The parent and its kind are taken from the stored record before anything is removed; a
        // timeline parent uses the timeline deletion, and any other kind uses the component list
        // deletion.
        const tbs_dbid_t parent = current.info().parent;
        const tbs_status_t removed = current.info().parent_type == VOB_MTYPE_TIMELINE
                                         ? pfl_timeline_delete_obj(vobh, parent, baseline)
                                         : pfl_component_baseline_delete_obj(vobh, parent, baseline);
        if (removed != TBS_ST_OK) return frame.at(__LINE__, removed);
        // Built on the first deletion and reused after that.
        static const vob_process::RemovalTexts texts{catalog(), PFL_BASELINE_MSG_DESTROYED,
                                                     PFL_BASELINE_MSG_NOT_AVAILABLE};
        // The object's removal is left to remove_and_flush, which gets kOpRmbl, the destroyed and
        // not-available texts, and the parent.
        return pfl_internal::remove_and_flush(frame, baseline, kOpRmbl, texts, event, parent);
    }
    tbs_status_t fill(Frame &frame, vob_oplog_data_t &body) {
        // The oid comes from frame.removed_oid() rather than from an oid_of lookup on baseline as
        // in the other fill steps.
        body.body.rmbaseline.baseline_oid = frame.removed_oid();
        return TBS_ST_OK;
    }
};

}  // namespace

extern "C" tbs_status_t pfl_baseline_create(vob_vob_h_t vobh, const char *name, const char *description,
                                            vob_mtype_t parent_kind, tbs_dbid_t parent, const char *dependencies,
                                            int cset_count, const vob_checkpoint_cset_list_t *csets, int position,
                                            int move_count, const int *moves, const vob_event_info_t *event,
                                            const vob_oplog_entry_t *entry, tbs_dbid_t *baseline) {
    // Cleared first, so any failure leaves a zero dbid.
    if (baseline != nullptr) *baseline = 0;
    // Either an entry to replay or an output for the new dbid is needed; negative counts, and a
    // count given without its array, are rejected.
    if ((entry == nullptr && baseline == nullptr) || cset_count < 0 || (cset_count > 0 && csets == nullptr) ||
        move_count < 0 || (move_count > 0 && moves == nullptr)) {
        return vob_read::invalid_arg(kModule, kCreate.routine, __LINE__);
    }
    // Every given change set must name an activity; zero is refused here, before any step runs.
    for (int i = 0; i < cset_count; ++i) {
        if (csets[i].activity == 0) return vob_read::invalid_arg(kModule, kCreate.routine, __LINE__);
    }
    // The caller's arrays are copied into vectors the step owns; with zero counts and null
    // pointers, the vectors are simply empty.
    Create steps{name, description, parent_kind, parent, dependencies,
                 std::vector<vob_checkpoint_cset_list_t>(csets, csets + cset_count), position,
                 std::vector<int>(moves, moves + move_count)};
    const tbs_status_t status = vob_process::run(vobh, kCreate, event, entry, steps);
    // The new dbid is handed out only on success.
    if (baseline != nullptr && status == TBS_ST_OK) *baseline = steps.object.made;
    return status;
}

extern "C" tbs_status_t pfl_baseline_set_dep_list(vob_vob_h_t vobh, tbs_dbid_t baseline, const char *text,
                                                  const vob_event_info_t *event, const vob_oplog_entry_t *entry) {
    // The member pointer is the only difference between this write and the description write
    // below.
    SetText steps{baseline, text, &vob_pfl_baseline_info_t::dependencies};
    return vob_process::run(vobh, kSetDepList, event, entry, steps);
}

extern "C" tbs_status_t pfl_baseline_set_desc(vob_vob_h_t vobh, tbs_dbid_t baseline, const char *text,
                                              const vob_event_info_t *event, const vob_oplog_entry_t *entry) {
    SetText steps{baseline, text, &vob_pfl_baseline_info_t::description};
    return vob_process::run(vobh, kSetDesc, event, entry, steps);
}

extern "C" tbs_status_t pfl_baseline_delete(vob_vob_h_t vobh, tbs_dbid_t baseline, const vob_event_info_t *event,
                                            const vob_oplog_entry_t *entry) {
    Delete steps{baseline};
    return vob_process::run(vobh, kDelete, event, entry, steps);
}

// Replay of received entries by the writes above.
VOB_REPLAY_ROW({195}, {.write = [](const vob_replay::Call &call) {
                   // Every argument but the entry is zero or null, so all of the creation's data
                   // comes from the logged body; made only receives the new dbid.
                   tbs_dbid_t made = 0;
                   return pfl_baseline_create(call.vobh, nullptr, nullptr, 0, 0, nullptr, 0, nullptr, 0, 0, nullptr,
                                              nullptr, call.entry, &made);
               }});
VOB_REPLAY_ROW({198}, {.write = [](const vob_replay::Call &call) {
                   // A zero baseline leaves given() false; the dbid comes from the entry's body.
                   return pfl_baseline_delete(call.vobh, 0, nullptr, call.entry);
               }});
VOB_REPLAY_ROW({199}, {.write = [](const vob_replay::Call &call) {
                   return pfl_baseline_set_dep_list(call.vobh, 0, nullptr, nullptr, call.entry);
               }});
VOB_REPLAY_ROW({200}, {.write = [](const vob_replay::Call &call) {
                   return pfl_baseline_set_desc(call.vobh, 0, nullptr, nullptr, call.entry);
               }});
