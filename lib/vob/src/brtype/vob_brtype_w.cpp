// Public writes of branch types: the trigger session around each inner write, the eclipse
// check of the global-type hierarchy, and the global variants that reach a global definition
// and its local copies, each in its own VOB.
#include "../utl/utl_vocab.h"
#include "../vob_call.h"
#include "kssvclib/strutl.h"
#include "../type/type_frame.h"
#include "../type/type_hierarchy.h"
#include "vobstorlib/acc_check.h"
#include "vobstorlib/brtype.h"
#include "vobstorlib/map_obj.h"
#include "vobstorlib/obj_w.h"
#include "vobstorlib/type.h"
#include "vobstorlib/utl.h"
#include "vobstorlib/utl_v.h"
#include "vobstorlib/vob_type.h"

namespace {

using type_hierarchy::Acquired;

// Public entry points for branch-type writes. Each runs inside vob_barrier and wraps an inner
// write from brtype_w in a trigger session through type_write::public_session, whose last step
// invalidates the view's caches. Creation and redefinition first run the global-type eclipse
// check, which may gather identical local types to acquire once the write has succeeded.
// Redefining a type that is and stays global, and deleting any type that is not ordinary, go
// through type_hierarchy, which calls the ordinary form back once for each VOB involved.
constexpr vob_read::Module kModule{"vob", "lib/vob/vob_brtype_w"};
// Operation codes given to the cache invalidations after create, delete and modify.
constexpr vob_op_t kOpMktype = 5;
constexpr vob_op_t kOpRmtype = 6;
constexpr vob_op_t kOpModtype = 35;
constexpr int kGlobalnessAsIs = 3;
// Buffer size for the type name read back for the eclipse check.
constexpr std::size_t kNameSize = 256;

// The eclipse check of a branch-type definition in the global-type hierarchy; with acquire,
// the identical local types it finds go to *acquired instead of counting as eclipses.
tbs_status_t check_eclipse(vob_vob_h_t vobh, const char *name, uint32_t flags, tbs_dbid_t type, int acquire,
                           vob_occurs_t occurs, Acquired *acquired) {
    type_data_t data{};
    // A nonzero return from strutl_cpy_buf, where the name does not fit type_data_t's name field,
    // is reported as too long.
    if (strutl_cpy_buf(sizeof data.name, data.name, name) != 0) return vob_read::too_long(kModule, __LINE__);
    data.mtype = VOB_MTYPE_BRANCH_TYPE;
    data.vobh = vobh;
    data.occurs = static_cast<int>(occurs);
    return type_hierarchy::check_eclipse(data, flags, type, acquire, acquired);
}

// The redefine of one type in its own VOB, inside its trigger session.
tbs_status_t vob_brtype_redefine_ordinary(vob_vob_h_t vobh, tbs_dbid_t brtype, vob_occurs_t occurs, int globalness,
                                          const char *view, const vob_event_info_t *event, int mastership) {
    return vob_barrier("vob_brtype_redefine_ordinary", vobh, [&] {
        // public_session is handed the modtype trigger, the inner redefine, and a last step that
        // invalidates brtype's cached object for view and gives back brtype.
        return type_write::public_session(
            vobh, [&](trig_session_t **slot) { return trig_modtype(vobh, brtype, view, event, slot); },
            [&] { return brtype_redefine(vobh, brtype, occurs, globalness, event, nullptr, mastership); },
            [&] {
                obj_inval_obj(vobh, brtype, view, kOpModtype, 1);
                return brtype;
            });
    });
}

// The removal of one type in its own VOB, inside its trigger session. A type guarded by a
// process-layer object is refused before any trigger runs.
tbs_status_t vob_brtype_delete_ordinary(vob_vob_h_t vobh, tbs_dbid_t brtype, int remove_all, const char *view,
                                        const vob_event_info_t *event, int mastership) {
    return vob_barrier("vob_brtype_delete_ordinary", vobh, [&]() -> tbs_status_t {
        if (const tbs_status_t status = brtype_delete_pfl_check(vobh, brtype); status != TBS_ST_OK) return status;
        return type_write::public_session(
            vobh, [&](trig_session_t **slot) { return trig_rmtype(vobh, brtype, 0, view, event, slot); },
            [&] { return brtype_delete(vobh, brtype, remove_all, event, nullptr, mastership); },
            [&]() -> tbs_dbid_t {
                // The type no longer exists, so every cached object for view is invalidated and id
                // 0 is handed back.
                utl_inval_all(view, kOpRmtype, 1);
                return 0;
            });
    });
}

}  // namespace

extern "C" {

tbs_status_t vob_brtype_create_with_pop(vob_vob_h_t vobh, const char *name, vob_occurs_t occurs, int globalness,
                                        int acquire, vob_op_t parent_op, const char *view,
                                        const vob_event_info_t *event, tbs_dbid_t *brtype) {
    return vob_barrier("vob_brtype_create_with_pop", vobh, [&]() -> tbs_status_t {
        if (brtype != nullptr) *brtype = 0;
        if (brtype == nullptr) return vob_read::invalid_arg(kModule, "vob_brtype_create_with_pop", __LINE__);
        // Eclipse-check flags are chosen by the requested globalness: TYPE_GLOBAL,
        // TYPE_LOCAL_COPY, or any other value.
        const uint32_t flags = globalness == TYPE_GLOBAL ? 6 : globalness == TYPE_LOCAL_COPY ? 0 : 2;
        Acquired acquired;
        // The acquisition result is held apart so it is reported only when the session itself
        // succeeds.
        tbs_status_t acquisition = TBS_ST_OK;
        const tbs_status_t status = type_write::public_session(
            vobh,
            [&](trig_session_t **slot) {
                return trig_mktype_with_pop(vobh, name, VOB_MTYPE_BRANCH_TYPE, view, event, parent_op, slot);
            },
            [&] {
                // The eclipse check runs inside the session with type 0, since no type exists yet;
                // the type is created only when the check passes.
                tbs_status_t status = check_eclipse(vobh, name, flags, 0, acquire, occurs, &acquired);
                if (status == TBS_ST_OK) {
                    status = brtype_create(vobh, name, occurs, globalness, acquire, event, nullptr, brtype);
                }
                // The new type stands even when a copy could not be acquired.
                if (status == TBS_ST_OK) acquisition = acquired.acquire(vobh, *brtype, event);
                return status;
            },
            [&] {
                // A view that cannot refresh its caches has said so; the creation stands.
                obj_inval_obj(vobh, *brtype, view, kOpMktype, 1);
                return *brtype;
            });
        // A session failure takes precedence; otherwise an acquisition failure is returned even
        // though the type exists.
        return status != TBS_ST_OK ? status : acquisition;
    });
}

tbs_status_t vob_brtype_create(vob_vob_h_t vobh, const char *name, vob_occurs_t occurs, int globalness, int acquire,
                               const char *view, const vob_event_info_t *event, tbs_dbid_t *brtype) {
    return vob_brtype_create_with_pop(vobh, name, occurs, globalness, acquire, 0, view, event, brtype);
}

// Redefines a branch type. The global path is taken only when the type is currently global and
// globalness keeps it so, as TYPE_GLOBAL or kGlobalnessAsIs. For example, a global type asked for
// TYPE_LOCAL_COPY takes the ordinary path with flags 18, and an ordinary type asked for
// TYPE_GLOBAL takes the ordinary path with flags 30.
tbs_status_t vob_brtype_redefine(vob_vob_h_t vobh, tbs_dbid_t brtype, vob_occurs_t occurs, int globalness,
                                 int acquire, const char *view, const vob_event_info_t *event) {
    return vob_barrier("vob_brtype_redefine", vobh, [&]() -> tbs_status_t {
        tbs_status_t status = acc_check_globalness(kOpModtype, vobh, brtype, globalness);
        int current = TYPE_ORDINARY;
        if (status == TBS_ST_OK) status = type_get_globalness(vobh, brtype, &current);
        if (status != TBS_ST_OK) return status;
        const bool global = current == TYPE_GLOBAL && (globalness == TYPE_GLOBAL || globalness == kGlobalnessAsIs);
        const uint32_t flags = globalness == TYPE_GLOBAL || global ? 30 : 18;
        char name[kNameSize] = "";
        // The name is read from the stored object, since the call gives only the id.
        if (status = map_obj_get_name(vobh, brtype, sizeof name, name); status != TBS_ST_OK) return status;
        Acquired acquired;
        if (status = check_eclipse(vobh, name, flags, brtype, acquire, occurs, &acquired); status != TBS_ST_OK) {
            return status;
        }
        if (!global) {
            // This path passes mastership 1. The acquisition runs whatever the redefine returned,
            // but a redefine failure is what the caller sees.
            status = vob_brtype_redefine_ordinary(vobh, brtype, occurs, globalness, view, event, 1);
            const tbs_status_t acquisition = acquired.acquire(vobh, brtype, event);
            return status != TBS_ST_OK ? status : acquisition;
        }
        // redefine_global calls back for each VOB: the definition gets the requested globalness
        // with mastership 1, and each copy gets kGlobalnessAsIs with mastership 0.
        return type_hierarchy::redefine_global(
            vobh, brtype, VOB_MTYPE_BRANCH_TYPE, name, utl_vocab::k_op_modify_global_brtype, acquired, event,
            [&](vob_vob_h_t each, tbs_dbid_t type, bool definition) {
                return vob_brtype_redefine_ordinary(each, type, occurs, definition ? globalness : kGlobalnessAsIs,
                                                    view, event, definition ? 1 : 0);
            });
    });
}

// Deletes a branch type. An ordinary type goes straight to the ordinary removal with mastership 1.
// For any other globalness, type_hierarchy::delete_global calls that removal in each VOB with the
// mastership it supplies.
tbs_status_t vob_brtype_delete(vob_vob_h_t vobh, tbs_dbid_t brtype, int remove_all, const char *view,
                               const vob_event_info_t *event) {
    return vob_barrier("vob_brtype_delete", vobh, [&]() -> tbs_status_t {
        int globalness = TYPE_ORDINARY;
        const tbs_status_t status = vob_type_get_globalness(vobh, brtype, &globalness);
        if (status != TBS_ST_OK) return status;
        if (globalness == TYPE_ORDINARY) return vob_brtype_delete_ordinary(vobh, brtype, remove_all, view, event, 1);
        return type_hierarchy::delete_global(vobh, brtype, VOB_MTYPE_BRANCH_TYPE, remove_all,
                                             [&](vob_vob_h_t each, tbs_dbid_t type, int mastership) {
                                                 return vob_brtype_delete_ordinary(each, type, remove_all, view,
                                                                                   event, mastership);
                                             });
    });
}

}  // extern "C"
