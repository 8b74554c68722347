// Component writes: the logged creation and deletion, and the inner writes on the baseline
// list that the baseline writes call.
#include <algorithm>
#include <vector>

#include "../proc/process_write.h"
#include "dbwirelib/db_pfl_procs.h"
#include "pfl_component_internal.h"
#include "pfl_internal.h"
#include "pfl_list.h"
#include "vobstorlib/acc_ops.h"
#include "vobstorlib/map_mode.h"
#include "vobstorlib/map_obj.h"
#include "vobstorlib/pfl_baseline.h"
#include "vobstorlib/pfl_component.h"
#include "../replay_row.h"

namespace {

using vob_process::Frame;

// Same tag as the read file's module; the source here is the one the not-in-list log line names.
constexpr vob_read::Module kModule{"vob/component", "lib/vob/pfl_component_w"};

// kWkComponentType goes to create_typed_object, whose failure callback below reports an unresolved
// well-known type; kOpRmcomp labels the removal.
constexpr int kFeatureLevel = 7;
constexpr int kWordMkcomponent = 610;
constexpr int kWordRmcomponent = 612;
constexpr vob_op_t kOpRmcomp = 106;
constexpr int kWkComponentType = 61;

constexpr vob_process::Layout kCreateLayouts[] = {{VOB_OPLOG_OP_MKCOMPONENT}};
constexpr vob_process::Layout kDeleteLayouts[] = {{VOB_OPLOG_OP_RMCOMPONENT}};
const vob_process::Write kCreate{kModule, "pfl_component_create", kCreateLayouts, kFeatureLevel, kWordMkcomponent};
const vob_process::Write kDelete{kModule, "pfl_component_delete", kDeleteLayouts, kFeatureLevel, kWordRmcomponent};

const imsg_msg_table_t *catalog() { return _pfl_component_vob_msg_table_adr(); }

using HeapList = pfl_internal::HeapList<vob_baseline_t, pfl_component_get_baseline, pfl_component_free_baseline>;

// Replaces the component's whole stored list with entries. line comes from the caller, so a
// database failure is reported where the store was requested.
tbs_status_t store(vob_read::Level &level, tbs_dbid_t component, const std::vector<vob_baseline_t> &entries,
                   int line) {
    if (const db_status_t db_status = db_pfl_component_set_baseline(
            level.dbh(), component, static_cast<u_int>(entries.size()), entries.data());
        db_status != DB_OK) {
        return level.fail_db(db_status, line);
    }
    return TBS_ST_OK;
}

// The "component" type cannot be had: text 5 with the VOB's name.
void no_component_type(vob_vob_h_t vobh) {
    // Passed to create_typed_object as the report for a type that cannot be found; the VOB's name
    // fills the text's %s.
    imsg_print(IMSG_ERROR, catalog(), PFL_COMPONENT_MSG_NO_TYPE, map_get_any_vob_name(vobh));
}

// Step object for component creation: the name and the new object are its only state, read from
// the arguments or from the logged mkcomponent body.
struct Create {
    const char *name;
    pfl_internal::NewObject object{};

    // Always true, even for the replay row, which passes only the entry and a null name.
    bool given() const { return true; }
    tbs_status_t arguments(Frame &frame) {
        const vob_oplog_mkcomponent_t &body = frame.body().body.mkcomponent;
        object.oid = body.component_oid;
        object.fstat = body.obj_fstat;
        name = body.name_p;
        return TBS_ST_OK;
    }
    // A new component refers to no existing object, so there is nothing to check.
    tbs_status_t objects(Frame &) { return TBS_ST_OK; }
    // Unlike the baseline creation, making a component checks the permission to make one.
    tbs_status_t access(Frame &frame) {
        return frame.at(__LINE__, acc_check_mk_pfl_vob_obj(frame.vobh(), VOB_MTYPE_COMPONENT));
    }
    tbs_status_t apply(Frame &frame, tbs_dbid_t *event) {
        return pfl_internal::create_typed_object(frame, VOB_MTYPE_COMPONENT, name, kWkComponentType, &object, event,
                                                 no_component_type);
    }
    tbs_status_t fill(Frame &frame, vob_oplog_data_t &body) {
        vob_oplog_mkcomponent_t &record = body.body.mkcomponent;
        record.component_oid = object.oid;
        // The logged name is object.name as set by the creation, not the name field.
        record.name_p = object.name;
        return frame.at(__LINE__, oplog_set_fstat_db(frame.vobh(), &object.fstat, object.preserve, &record.obj_fstat));
    }
};

struct Delete {
    tbs_dbid_t component;

    // A zero component, as the replay row passes, leaves the dbid to come from the entry.
    bool given() const { return component != 0; }
    tbs_status_t arguments(Frame &frame) {
        return frame.at(__LINE__, frame.dbid_of(frame.body().body.rmcomponent.component_oid, &component));
    }
    tbs_status_t objects(Frame &frame) { return frame.check(__LINE__, component, {VOB_MTYPE_COMPONENT}); }
    tbs_status_t access(Frame &frame) {
        return frame.at(__LINE__, acc_check_rm_pfl_vob_obj(frame.vobh(), component, VOB_MTYPE_COMPONENT));
    }
    tbs_status_t apply(Frame &frame, tbs_dbid_t *event) {
        // A replayed deletion finds the baselines gone: their own entries came before it.
        if (!frame.replaying()) {
            // Baselines are deleted before the component itself is removed; a failure there stops
            // the deletion with the component still present.
            if (const tbs_status_t status = delete_baselines(frame); status != TBS_ST_OK) return status;
        }
        // Built once, on the first deletion.
        static const vob_process::RemovalTexts texts{catalog(), PFL_COMPONENT_MSG_DESTROYED,
                                                     PFL_COMPONENT_MSG_NOT_AVAILABLE};
        return pfl_internal::remove_and_flush(frame, component, kOpRmcomp, texts, event);
    }
    tbs_status_t fill(Frame &frame, vob_oplog_data_t &body) {
        body.body.rmcomponent.component_oid = frame.removed_oid();
        return TBS_ST_OK;
    }

    // Each baseline of the list, in list order, deleted with its own log entry.
    tbs_status_t delete_baselines(Frame &frame) {
        u_int count = 0;
        vob_baseline_t *entries = nullptr;
        // The raw database list is read directly rather than through HeapList, so the count and
        // entries are held here until freed below.
        if (const db_status_t db_status = db_pfl_component_get_baseline(frame.dbh(), component, &count, &entries);
            db_status != DB_OK) {
            return frame.fail_db(db_status, __LINE__);
        }
        // Copied first: each deletion rewrites the stored list.
        const std::vector<vob_baseline_t> baselines(entries, entries + (entries != nullptr ? count : 0));
        // Freed before the loop; a failure to free stops the deletion before any baseline is
        // touched.
        if (const db_status_t db_status = db_pfl_component_free_baseline(frame.dbh(), count, entries);
            db_status != DB_OK) {
            return frame.fail_db(db_status, __LINE__);
        }
        for (const vob_baseline_t &entry : baselines) {
            // Zero baselines in the list are passed over.
            if (entry.baseline == 0) continue;
            // A null entry makes each deletion a live write with this frame's event; since the
            // parent is a component, that deletion also takes the baseline off this list.
            if (const tbs_status_t status = pfl_baseline_delete(frame.vobh(), entry.baseline, frame.event(), nullptr);
                status != TBS_ST_OK) {
                return frame.at(__LINE__, status);
            }
        }
        return TBS_ST_OK;
    }
};

}  // namespace

namespace pfl_component_internal {

tbs_status_t add_baseline(vob_vob_h_t vobh, tbs_dbid_t component, tbs_dbid_t baseline, int position, int64_t time,
                          int move_count, const int *moves, int *not_found) {
    constexpr const char *routine = "pfl_component_baseline_add_obj";
    // Positions below -1 are refused; any range above that is left to pfl_list::plan.
    if (vobh == nullptr || component == 0 || baseline == 0 || position < -1 || move_count < 0 ||
        (move_count > 0 && moves == nullptr)) {
        return vob_read::invalid_arg(kModule, routine, __LINE__);
    }
    // Runs without a log entry of its own; the logged baseline creation is the caller.
    return vob_process::unlogged(vobh, kModule, routine, [&](vob_read::Level &level) -> tbs_status_t {
        if (const tbs_status_t status =
                pfl_internal::check_list_write(vobh, kModule, routine, __LINE__, component, VOB_MTYPE_COMPONENT);
            status != TBS_ST_OK) {
            return status;
        }
        // The baseline must already exist as a baseline; the creation calls this after making it.
        if (const tbs_status_t status =
                vob_process::check_traced(vobh, kModule, routine, __LINE__, baseline, {VOB_MTYPE_BASELINE});
            status != TBS_ST_OK) {
            return status;
        }
        HeapList present(vobh);
        if (const tbs_status_t status = present.read(component); status != TBS_ST_OK) return status;
        // A baseline may appear only once in a list; a second insertion prints the duplicate text
        // and fails.
        if (std::any_of(present.begin(), present.end(),
                        [&](const vob_baseline_t &entry) { return entry.baseline == baseline; })) {
            imsg_print(IMSG_ERROR, catalog(), PFL_COMPONENT_MSG_DUP_HLINK);
            return TBS_ST_FAILED;
        }
        pfl_list::Insertion insertion;
        // plan is given the current length, the position, the moves and whether the VOB is
        // replaying; a false return is reported as an invalid argument.
        if (!pfl_list::plan(present.count(), position, move_count, moves, map_is_replaying(vobh) != 0, &insertion)) {
            return vob_read::invalid_arg(kModule, routine, __LINE__);
        }
        // The flag reaches place() in the baseline write, which reports the divergence only during
        // replay.
        if (insertion.skipped) *not_found = 1;
        std::vector<vob_baseline_t> added;
        // Room for every present entry plus the new one.
        added.reserve(present.count() + 1);
        // The callback copies each entry it is handed into added and always returns true.
        pfl_list::lay_out(present.begin(), present.count(), insertion, vob_baseline_t{time, baseline},
                          [&](const vob_baseline_t &entry) {
                              added.push_back(entry);
                              return true;
                          });
        // The read list is released before the new one is stored.
        if (const tbs_status_t status = present.release(); status != TBS_ST_OK) return status;
        return store(level, component, added, __LINE__);
    });
}

}  // namespace pfl_component_internal

extern "C" tbs_status_t pfl_component_baseline_add_obj(vob_vob_h_t vobh, tbs_dbid_t component, tbs_dbid_t baseline,
                                                       int position, uint32_t time_low, uint32_t time_high,
                                                       int move_count, const int *moves) {
    // The two halves form one 64-bit time; for example, time_high 1 and time_low 5 give
    // 4294967301.
    const int64_t time = static_cast<int64_t>((static_cast<uint64_t>(time_high) << 32) | time_low);
    // The skipped-move flag is dropped, so external callers get only the status.
    int not_found = 0;
    return pfl_component_internal::add_baseline(vobh, component, baseline, position, time, move_count, moves,
                                                &not_found);
}

extern "C" tbs_status_t pfl_component_baseline_delete_obj(vob_vob_h_t vobh, tbs_dbid_t component,
                                                          tbs_dbid_t baseline) {
    constexpr const char *routine = "pfl_component_baseline_delete_obj";
    if (vobh == nullptr || component == 0 || baseline == 0) return vob_read::invalid_arg(kModule, routine, __LINE__);
    return vob_process::unlogged(vobh, kModule, routine, [&](vob_read::Level &level) -> tbs_status_t {
        if (const tbs_status_t status =
                pfl_internal::check_list_write(vobh, kModule, routine, __LINE__, component, VOB_MTYPE_COMPONENT);
            status != TBS_ST_OK) {
            return status;
        }
        HeapList present(vobh);
        if (const tbs_status_t status = present.read(component); status != TBS_ST_OK) return status;
        // Copied out so the read list can be released before storing.
        std::vector<vob_baseline_t> kept(present.begin(), present.end());
        const auto found = std::find_if(kept.begin(), kept.end(),
                                        [&](const vob_baseline_t &entry) { return entry.baseline == baseline; });
        // A baseline not in the list is logged with both dbids and fails; nothing is stored.
        if (found == kept.end()) {
            tbs_log_int_error("vob", catalog(), PFL_COMPONENT_MSG_NOT_IN_LIST, kModule.source, __LINE__, 0,
                              static_cast<unsigned long>(component), static_cast<unsigned long>(baseline));
            return TBS_ST_FAILED;
        }
        // Only the first match is erased.
        kept.erase(found);
        if (const tbs_status_t status = present.release(); status != TBS_ST_OK) return status;
        return store(level, component, kept, __LINE__);
    });
}

extern "C" tbs_status_t pfl_component_create(vob_vob_h_t vobh, const char *name, const vob_event_info_t *event,
                                             const vob_oplog_entry_t *entry, tbs_dbid_t *component) {
    // Cleared first so a failure leaves zero; either an entry to replay or an output is required.
    if (component != nullptr) *component = 0;
    if (entry == nullptr && component == nullptr) return vob_read::invalid_arg(kModule, kCreate.routine, __LINE__);
    Create steps{name};
    const tbs_status_t status = vob_process::run(vobh, kCreate, event, entry, steps);
    // The new dbid is handed out only on success.
    if (component != nullptr && status == TBS_ST_OK) *component = steps.object.made;
    return status;
}

extern "C" tbs_status_t pfl_component_delete(vob_vob_h_t vobh, tbs_dbid_t component, const vob_event_info_t *event,
                                             const vob_oplog_entry_t *entry) {
    Delete steps{component};
    return vob_process::run(vobh, kDelete, event, entry, steps);
}

// Replay of received entries by the writes above.
VOB_REPLAY_ROW({194}, {.write = [](const vob_replay::Call &call) {
                   tbs_dbid_t made = 0;
                   // Only the entry is passed; the name and everything else come from its body.
                   return pfl_component_create(call.vobh, nullptr, nullptr, call.entry, &made);
               }});
VOB_REPLAY_ROW({197}, {.write = [](const vob_replay::Call &call) {
                   return pfl_component_delete(call.vobh, 0, nullptr, call.entry);
               }});
