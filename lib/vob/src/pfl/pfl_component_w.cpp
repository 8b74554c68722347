// Component writes: the logged creation and deletion, and the inner writes on the baseline
// list that the baseline writes call.
#include <algorithm>
#include <vector>

#include "../act/process_write.h"
#include "dbwirelib/db_pfl_procs.h"
#include "pfl_component_internal.h"
#include "pfl_list.h"
#include "vobstorlib/acc_ops.h"
#include "vobstorlib/map_mode.h"
#include "vobstorlib/map_obj.h"
#include "vobstorlib/obj_w.h"
#include "vobstorlib/pfl_baseline.h"
#include "vobstorlib/pfl_component.h"
#include "vobstorlib/type.h"
#include "vobstorlib/utl.h"

namespace {

using vob_process::Frame;

constexpr vob_read::Module kModule{"vob/component", "lib/vob/pfl_component_w"};

constexpr int kFeatureLevel = 7;
constexpr int kWordMkcomponent = 610;
constexpr int kWordRmcomponent = 612;
constexpr vob_op_t kOpRmcomp = 106;
constexpr int kWkComponentType = 61;
constexpr int kNameCacheFlush = 3;
constexpr size_t kNameSize = 256;

constexpr vob_process::Layout kCreateLayouts[] = {{VOB_OPLOG_OP_MKCOMPONENT}};
constexpr vob_process::Layout kDeleteLayouts[] = {{VOB_OPLOG_OP_RMCOMPONENT}};
const vob_process::Write kCreate{kModule, "pfl_component_create", kCreateLayouts, kFeatureLevel, kWordMkcomponent};
const vob_process::Write kDelete{kModule, "pfl_component_delete", kDeleteLayouts, kFeatureLevel, kWordRmcomponent};

const imsg_msg_table_t *catalog() { return _pfl_component_vob_msg_table_adr(); }

// The baseline list read with area 1, released when the object goes.
class HeapList {
public:
    explicit HeapList(vob_vob_h_t vobh) : vobh_(vobh) {}
    HeapList(const HeapList &) = delete;
    HeapList &operator=(const HeapList &) = delete;
    ~HeapList() {
        if (entries_ != nullptr) pfl_component_free_baseline(vobh_, entries_, count_);
    }
    tbs_status_t read(tbs_dbid_t component) {
        return pfl_component_get_baseline(vobh_, component, STG_AREA_HEAP, &entries_, &count_);
    }
    // Releases the list now; its status.
    tbs_status_t release() {
        vob_baseline_t *entries = entries_;
        entries_ = nullptr;
        return entries != nullptr ? pfl_component_free_baseline(vobh_, entries, count_) : TBS_ST_OK;
    }
    const vob_baseline_t *begin() const { return entries_; }
    const vob_baseline_t *end() const { return entries_ + count_; }
    u_int count() const { return count_; }

private:
    vob_vob_h_t vobh_;
    vob_baseline_t *entries_ = nullptr;
    u_int count_ = 0;
};

// The list's checks shared by both list writes, inside their write level.
tbs_status_t check_list_write(vob_vob_h_t vobh, const char *routine, int line, tbs_dbid_t component) {
    if (const tbs_status_t status =
            vob_process::check_traced(vobh, kModule, routine, line, component, {VOB_MTYPE_COMPONENT});
        status != TBS_ST_OK) {
        return status;
    }
    return acc_check_mod_pfl_vob_obj(vobh, component, VOB_MTYPE_COMPONENT);
}

tbs_status_t store(vob_read::Level &level, tbs_dbid_t component, const std::vector<vob_baseline_t> &entries,
                   int line) {
    if (const db_status_t db_status = db_pfl_component_set_baseline(
            level.dbh(), component, static_cast<u_int>(entries.size()), entries.data());
        db_status != DB_OK) {
        return level.fail_db(db_status, line);
    }
    return TBS_ST_OK;
}

struct Create {
    const char *name;
    tbs_oid_t oid{};
    tbs_dbid_t master = 0;
    tbs_fstat_db_t fstat{};
    bool preserve = false;
    char final_name[kNameSize] = "";
    tbs_dbid_t made = 0;

    bool given() const { return true; }
    tbs_status_t arguments(Frame &frame) {
        const vob_oplog_mkcomponent_t &body = frame.body().body.mkcomponent;
        oid = body.component_oid;
        name = body.name_p;
        fstat = body.obj_fstat;
        return TBS_ST_OK;
    }
    tbs_status_t objects(Frame &) { return TBS_ST_OK; }
    tbs_status_t access(Frame &frame) {
        return frame.at(__LINE__, acc_check_mk_pfl_vob_obj(frame.vobh(), VOB_MTYPE_COMPONENT));
    }
    tbs_status_t apply(Frame &frame, tbs_dbid_t *event) {
        vob_vob_h_t vobh = frame.vobh();
        char candidate[kNameSize] = "";
        if (const tbs_status_t status =
                type_pfl_gen_name(vobh, VOB_MTYPE_COMPONENT, name, sizeof candidate, candidate);
            status != TBS_ST_OK) {
            return frame.at(__LINE__, status);
        }
        const int generated = name == nullptr || name[0] == '\0';
        if (const tbs_status_t status =
                utl_check_obj_name(vobh, VOB_MTYPE_COMPONENT, candidate, frame.replaying() ? frame.origin() : 0,
                                   generated, UTL_NAME_CHECK_CHARS, sizeof final_name, final_name);
            status != TBS_ST_OK) {
            return frame.at(__LINE__, status);
        }
        if (const tbs_status_t status = frame.new_object(oid, &oid, &master); status != TBS_ST_OK) return status;
        if (const tbs_status_t status = frame.new_object_owner(master, &fstat, &preserve); status != TBS_ST_OK) {
            return status;
        }
        tbs_dbid_t type = 0;
        if (const tbs_status_t status = map_get_wk_obj(vobh, kWkComponentType, &type); status != TBS_ST_OK) {
            imsg_print(IMSG_ERROR, catalog(), PFL_COMPONENT_MSG_NO_TYPE, map_get_any_vob_name(vobh));
            return frame.at(__LINE__, status);
        }
        return frame.at(__LINE__, obj_create_with_oid(vobh, &oid, final_name, VOB_MTYPE_COMPONENT, type, master,
                                                      frame.event(), &fstat, &made, event));
    }
    tbs_status_t fill(Frame &frame, vob_oplog_data_t &body) {
        vob_oplog_mkcomponent_t &record = body.body.mkcomponent;
        record.component_oid = oid;
        record.name_p = final_name;
        return frame.at(__LINE__, oplog_set_fstat_db(frame.vobh(), &fstat, preserve, &record.obj_fstat));
    }
};

struct Delete {
    tbs_dbid_t component;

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
            if (const tbs_status_t status = delete_baselines(frame); status != TBS_ST_OK) return status;
        }
        static const vob_process::RemovalTexts texts{catalog(), PFL_COMPONENT_MSG_DESTROYED,
                                                     PFL_COMPONENT_MSG_NOT_AVAILABLE};
        if (const tbs_status_t status = frame.remove(component, kOpRmcomp, texts, event); status != TBS_ST_OK) {
            return status;
        }
        return frame.at(__LINE__, map_name_cache_action(frame.vobh(), kNameCacheFlush));
    }
    tbs_status_t fill(Frame &frame, vob_oplog_data_t &body) {
        body.body.rmcomponent.component_oid = frame.removed_oid();
        return TBS_ST_OK;
    }

    // Each baseline of the list, in list order, deleted with its own log entry.
    tbs_status_t delete_baselines(Frame &frame) {
        u_int count = 0;
        vob_baseline_t *entries = nullptr;
        if (const db_status_t db_status = db_pfl_component_get_baseline(frame.dbh(), component, &count, &entries);
            db_status != DB_OK) {
            return frame.fail_db(db_status, __LINE__);
        }
        // Copied first: each deletion rewrites the stored list.
        const std::vector<vob_baseline_t> baselines(entries, entries + (entries != nullptr ? count : 0));
        if (const db_status_t db_status = db_pfl_component_free_baseline(frame.dbh(), count, entries);
            db_status != DB_OK) {
            return frame.fail_db(db_status, __LINE__);
        }
        for (const vob_baseline_t &entry : baselines) {
            if (entry.baseline == 0) continue;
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
    if (vobh == nullptr || component == 0 || baseline == 0 || position < -1 || move_count < 0 ||
        (move_count > 0 && moves == nullptr)) {
        return vob_read::invalid_arg(kModule, routine, __LINE__);
    }
    return vob_process::unlogged(vobh, kModule, routine, [&](vob_read::Level &level) -> tbs_status_t {
        if (const tbs_status_t status = check_list_write(vobh, routine, __LINE__, component); status != TBS_ST_OK) {
            return status;
        }
        if (const tbs_status_t status =
                vob_process::check_traced(vobh, kModule, routine, __LINE__, baseline, {VOB_MTYPE_BASELINE});
            status != TBS_ST_OK) {
            return status;
        }
        HeapList present(vobh);
        if (const tbs_status_t status = present.read(component); status != TBS_ST_OK) return status;
        if (std::any_of(present.begin(), present.end(),
                        [&](const vob_baseline_t &entry) { return entry.baseline == baseline; })) {
            imsg_print(IMSG_ERROR, catalog(), PFL_COMPONENT_MSG_DUP_HLINK);
            return TBS_ST_FAILED;
        }
        pfl_list::Insertion insertion;
        if (!pfl_list::plan(present.count(), position, move_count, moves, map_is_replaying(vobh) != 0, &insertion)) {
            return vob_read::invalid_arg(kModule, routine, __LINE__);
        }
        if (insertion.skipped) *not_found = 1;
        std::vector<vob_baseline_t> added;
        added.reserve(present.count() + 1);
        pfl_list::lay_out(present.begin(), present.count(), insertion, vob_baseline_t{time, baseline},
                          [&](const vob_baseline_t &entry) {
                              added.push_back(entry);
                              return true;
                          });
        if (const tbs_status_t status = present.release(); status != TBS_ST_OK) return status;
        return store(level, component, added, __LINE__);
    });
}

}  // namespace pfl_component_internal

extern "C" tbs_status_t pfl_component_baseline_add_obj(vob_vob_h_t vobh, tbs_dbid_t component, tbs_dbid_t baseline,
                                                       int position, uint32_t time_low, uint32_t time_high,
                                                       int move_count, const int *moves) {
    const int64_t time = static_cast<int64_t>((static_cast<uint64_t>(time_high) << 32) | time_low);
    int not_found = 0;
    return pfl_component_internal::add_baseline(vobh, component, baseline, position, time, move_count, moves,
                                                &not_found);
}

extern "C" tbs_status_t pfl_component_baseline_delete_obj(vob_vob_h_t vobh, tbs_dbid_t component,
                                                          tbs_dbid_t baseline) {
    constexpr const char *routine = "pfl_component_baseline_delete_obj";
    if (vobh == nullptr || component == 0 || baseline == 0) return vob_read::invalid_arg(kModule, routine, __LINE__);
    return vob_process::unlogged(vobh, kModule, routine, [&](vob_read::Level &level) -> tbs_status_t {
        if (const tbs_status_t status = check_list_write(vobh, routine, __LINE__, component); status != TBS_ST_OK) {
            return status;
        }
        HeapList present(vobh);
        if (const tbs_status_t status = present.read(component); status != TBS_ST_OK) return status;
        std::vector<vob_baseline_t> kept(present.begin(), present.end());
        const auto found = std::find_if(kept.begin(), kept.end(),
                                        [&](const vob_baseline_t &entry) { return entry.baseline == baseline; });
        if (found == kept.end()) {
            tbs_log_int_error("vob", catalog(), PFL_COMPONENT_MSG_NOT_IN_LIST, kModule.source, __LINE__, 0,
                              static_cast<unsigned long>(component), static_cast<unsigned long>(baseline));
            return TBS_ST_FAILED;
        }
        kept.erase(found);
        if (const tbs_status_t status = present.release(); status != TBS_ST_OK) return status;
        return store(level, component, kept, __LINE__);
    });
}

extern "C" tbs_status_t pfl_component_create(vob_vob_h_t vobh, const char *name, const vob_event_info_t *event,
                                             const vob_oplog_entry_t *entry, tbs_dbid_t *component) {
    if (component != nullptr) *component = 0;
    if (entry == nullptr && component == nullptr) return vob_read::invalid_arg(kModule, kCreate.routine, __LINE__);
    Create steps{name};
    const tbs_status_t status = vob_process::run(vobh, kCreate, event, entry, steps);
    if (component != nullptr && status == TBS_ST_OK) *component = steps.made;
    return status;
}

extern "C" tbs_status_t pfl_component_delete(vob_vob_h_t vobh, tbs_dbid_t component, const vob_event_info_t *event,
                                             const vob_oplog_entry_t *entry) {
    Delete steps{component};
    return vob_process::run(vobh, kDelete, event, entry, steps);
}
