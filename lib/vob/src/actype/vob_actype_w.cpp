// Public writes of activity types: the process-engine session and the trigger session around
// each inner write.
#include "../proc/proceng_guard.h"
#include "../vob_call.h"
#include "../type/type_frame.h"
#include "vobstorlib/actype.h"
#include "vobstorlib/lib.h"
#include "vobstorlib/obj_w.h"
#include "vobstorlib/trig.h"
#include "vobstorlib/utl_v.h"
#include "vobstorlib/vob_type.h"

namespace {

// Module identity used when vob_actype_create reports a bad argument.
constexpr vob_read::Module kModule{"vob", "lib/vob/vob_actype_w"};
// Operation codes for the cache invalidations below: creation, removal and modification of a type.
constexpr vob_op_t kOpMktype = 5;
constexpr vob_op_t kOpRmtype = 6;
constexpr vob_op_t kOpModtype = 35;
constexpr uint32_t kItemMtype = 1;  // item selector kind: an object of a meta type, by name

}  // namespace

extern "C" {

tbs_status_t vob_actype_create(vob_vob_h_t vobh, const char *name, tbs_dbid_t supertype, int master_kind,
                               vob_namegen_rule_t namegen_rule, const char *namegen_format, tbs_dbid_t process_elem,
                               const char *process_ver_selector, const char *view, const vob_event_info_t *event,
                               tbs_dbid_t *type) {
    return vob_barrier("vob_actype_create", vobh, [&]() -> tbs_status_t {
        // The out value is cleared before any check, so every failing return, including the
        // null-name one just below, leaves 0 in a supplied type.
        if (type != nullptr) *type = 0;
        if (name == nullptr || type == nullptr) return vob_read::invalid_arg(kModule, "vob_actype_create", __LINE__);
        // The engine session is opened into engine's slot and is used again by the post-operation
        // after the type is written.
        proceng_guard::Session engine;
        tbs_status_t status = proceng_init_sess(vobh, proceng_guard::kCreate, VOB_MTYPE_ACTIVITY_TYPE, 0, view, event,
                                                engine.slot());
        // Each engine step runs only if the one before succeeded; the selector names the new type
        // as an activity-type object, and any failure here returns before a trigger or a write.
        if (status == TBS_ST_OK) status = proceng_add_item_sel(engine.get(), kItemMtype, VOB_MTYPE_ACTIVITY_TYPE, name);
        if (status == TBS_ST_OK) status = proceng_preop(engine.get());
        if (status != TBS_ST_OK) return status;
        // public_session gets three steps: opening the trigger session through slot with
        // trig_mktype, the write itself, and a final step that refreshes caches and yields the new
        // dbid.
        status = type_write::public_session(
            vobh,
            [&](trig_session_t **slot) {
                return trig_mktype(vobh, name, VOB_MTYPE_ACTIVITY_TYPE, view, event, slot);
            },
            [&] {
                return actype_create(vobh, name, 0, supertype, master_kind, namegen_rule, namegen_format,
                                     process_elem, process_ver_selector, event, nullptr, type);
            },
            [&] {
                // A view that cannot refresh its caches has said so; the creation stands.
                obj_inval_obj(vobh, *type, view, kOpMktype, 1);
                return *type;
            });
        // A failed write returns at once and skips the engine's post-operation.
        if (status != TBS_ST_OK) return status;
        // The type stands whatever the engine's after-step does.
        if (proceng_add_postop_obj(engine.get(), VOB_MTYPE_ACTIVITY_TYPE, *type) != TBS_ST_OK) {
            // When the new object cannot be registered with the engine, only a warning is printed
            // and the post-operation is not run.
            imsg_print(IMSG_WARNING, _vob_vob_msg_table_adr(), VOB_MSG_NO_POSTOP_VAR);
        } else {
            proceng_postop(engine.get());
        }
        return TBS_ST_OK;
    });
}

// Here the trigger session is opened in proceng_guard::run's setup step, and pre triggers, the
// redefinition, cache invalidation and post triggers run in that order inside its body.
tbs_status_t vob_actype_redefine(vob_vob_h_t vobh, tbs_dbid_t type, tbs_dbid_t supertype, int master_kind,
                                 vob_namegen_rule_t namegen_rule, const char *namegen_format, tbs_dbid_t process_elem,
                                 const char *process_ver_selector, const char *view, const vob_event_info_t *event) {
    return vob_barrier("vob_actype_redefine", vobh, [&] {
        // Declared outside run so the setup lambda that opens the session and the body that fires
        // it share one object.
        trig_frame::TypeTriggers triggers(vobh);
        return proceng_guard::run(
            vobh, proceng_guard::kModify, VOB_MTYPE_ACTIVITY_TYPE, type, view, event,
            [&](proceng_sess_t *) { return trig_modtype(vobh, type, view, event, &triggers.session()); },
            [&]() -> tbs_status_t {
                tbs_status_t status = triggers.fire_pre();
                if (status == TBS_ST_OK) {
                    status = actype_redefine(vobh, type, supertype, master_kind, namegen_rule, namegen_format,
                                             process_elem, process_ver_selector, event, nullptr);
                }
                // A failed pre trigger or redefinition returns before caches are invalidated or
                // post triggers fire.
                if (status != TBS_ST_OK) return status;
                obj_inval_obj(vobh, type, view, kOpModtype, 1);
                triggers.fire_post(type);
                return TBS_ST_OK;
            });
    });
}

tbs_status_t vob_actype_delete(vob_vob_h_t vobh, tbs_dbid_t type, int rmall, const char *view,
                               const vob_event_info_t *event) {
    return vob_barrier("vob_actype_delete", vobh, [&] {
        return proceng_guard::run(
            vobh, proceng_guard::kRemove, VOB_MTYPE_ACTIVITY_TYPE, type, view, event,
            [](proceng_sess_t *) -> tbs_status_t { return TBS_ST_OK; },
            [&] {
                return type_write::public_session(
                    vobh, [&](trig_session_t **slot) { return trig_rmtype(vobh, type, 0, view, event, slot); },
                    [&] { return actype_delete(vobh, type, rmall, event, nullptr); },
                    [&]() -> tbs_dbid_t {
                        // All of the view's caches are invalidated, not one object's, and the step
                        // returns 0 in place of the removed dbid.
                        utl_inval_all(view, kOpRmtype, 1);
                        return 0;
                    });
            });
    });
}

// Activities of the type are removed with no engine session, trigger session or cache invalidation
// here, only the barrier.
tbs_status_t vob_actype_delete_activities(vob_vob_h_t vobh, tbs_dbid_t type, const vob_event_info_t *event) {
    return vob_barrier("vob_actype_delete_activities", vobh,
                       [&] { return actype_delete_activities(vobh, type, event); });
}

}  // extern "C"
