// Public object writes: field writes, trigger attachment, locks, mastership and renaming.
#include "vobstorlib/vob_obj_w.h"

#include <cstring>

#include "../read_frame.h"
#include "../vob_call.h"
#include "../vob_triggers.h"
#include "../hlink/hlink_internal.h"
#include "../type/type_hierarchy.h"
#include "../write_frame.h"

#include "vobstorlib/obj.h"
#include "vobstorlib/obj_rel.h"
#include "vobstorlib/map_obj.h"
#include "vobstorlib/vob_hlink.h"
#include "vobstorlib/vob_ob_selector.h"
#include "vobstorlib/obj_perm.h"
#include "vobstorlib/obj_w.h"
#include "vobstorlib/pool.h"
#include "vobstorlib/type_w.h"
#include "vobstorlib/utl_v.h"
#include "vobstorlib/vob_ob_vob.h"
#include "vobstorlib/vob_obj.h"
#include "vobstorlib/type.h"
#include "vobstorlib/vob_type.h"

// Runs obj_set_fstat_db inside vob_barrier under this routine's name and returns its status
// unchanged.
extern "C" tbs_status_t vob_obj_set_fstat_db(vob_vob_h_t vobh, tbs_dbid_t dbid, const tbs_fstat_db_t *fstat) {
    return vob_barrier("vob_obj_set_fstat_db", vobh, [&] { return obj_set_fstat_db(vobh, dbid, fstat); });
}

// Forwards straight to obj_find_ckout_clear_flags without a vob_barrier wrapper, so the caller
// gets its status as is.
extern "C" tbs_status_t vob_obj_find_ckout_clear_flags(vob_vob_h_t vobh, tbs_dbid_t branch) {
    return obj_find_ckout_clear_flags(vobh, branch);
}

// --- Trigger attachment ---

// Named: the file shares a unity group with modules that have constants of these names.
namespace vob_obj_trigger {

// Operation codes that trigger_write hands to obj_inval_obj once an add or a drop has been
// written.
constexpr vob_op_t kOpMktrigger = 22;
constexpr vob_op_t kOpRmtrigger = 26;

// A trigger write under its session: the object must exist; after the write the object is
// invalidated in the view's caches and the post-operation triggers run.
template <class Setup, class Write>
tbs_status_t trigger_write(vob_vob_h_t vobh, tbs_dbid_t object, const char *view_tag, vob_op_t op, Setup setup,
                           Write write) {
    // The meta type is read only to learn whether the object exists; its value is not used, and a
    // failed read returns before any trigger is set up.
    vob_mtype_t mtype = VOB_MTYPE_NONE;
    if (const tbs_status_t status = map_obj_get_mtype(vobh, object, &mtype); status != TBS_ST_OK) return status;
    // The session is opened on the same VOB the write targets; setup fills its slot, and fire_pre
    // and fire_post then act on what setup put there.
    vob_triggers::Session triggers(vobh);
    tbs_status_t status = setup(triggers.slot());
    // Order matters: setup, then pre-operation triggers, then the write. The first failure stops
    // the chain, so a rejecting pre-trigger prevents the write.
    if (status == TBS_ST_OK) status = triggers.fire_pre();
    if (status == TBS_ST_OK) status = write();
    // On any failure the function returns before invalidation and post-operation triggers, so the
    // caches and post triggers only see writes that succeeded.
    if (status != TBS_ST_OK) return status;
    // The invalidation status is not checked; once the write has succeeded the call reports
    // success whatever happens here.
    obj_inval_obj(vobh, object, view_tag, op, 1);
    triggers.fire_post(object);
    return TBS_ST_OK;
}

}  // namespace vob_obj_trigger

// Adds a trigger type to the object's trigger list. trig_mktrigger prepares the trigger session
// and obj_add_trigger does the write, with skip_match passed through and a zero in the next
// position.
extern "C" tbs_status_t vob_obj_add_trigger(vob_vob_h_t vobh, tbs_dbid_t object, tbs_dbid_t trtype, int list,
                                            int skip_match, const char *view_tag, const vob_event_info_t *event) {
    return vob_barrier("vob_obj_add_trigger", vobh, [&] {
        return vob_obj_trigger::trigger_write(
            vobh, object, view_tag, vob_obj_trigger::kOpMktrigger,
            [&](trig_session_t **slot) { return trig_mktrigger(vobh, object, list, trtype, view_tag, event, slot); },
            [&] { return obj_add_trigger(vobh, object, trtype, list, skip_match, 0, event); });
    });
}

// Removes a trigger type from the object's list. It follows the same steps as vob_obj_add_trigger
// but uses trig_rmtrigger and obj_drop_trigger, and it has no skip_match.
extern "C" tbs_status_t vob_obj_drop_trigger(vob_vob_h_t vobh, tbs_dbid_t object, tbs_dbid_t trtype, int list,
                                             const char *view_tag, const vob_event_info_t *event) {
    return vob_barrier("vob_obj_drop_trigger", vobh, [&] {
        return vob_obj_trigger::trigger_write(
            vobh, object, view_tag, vob_obj_trigger::kOpRmtrigger,
            [&](trig_session_t **slot) { return trig_rmtrigger(vobh, object, list, trtype, view_tag, event, slot); },
            [&] { return obj_drop_trigger(vobh, object, trtype, list, event); });
    });
}

// --- Locks ---
// Named: the file shares a unity group with modules that have constants of these names.
namespace vob_obj_locks {

// Operation codes passed to obj_inval_obj by the lock, unlock and mkreplica-unlock paths.
constexpr vob_op_t kOpLock = 8;
constexpr vob_op_t kOpUnlock = 9;

// The global definition of a local copy of a global element, branch, attribute, hyperlink or
// label type: *global_vobh null when object is none of these.
tbs_status_t global_definition(vob_vob_h_t vobh, tbs_dbid_t object, vob_vob_h_t *global_vobh,
                               tbs_dbid_t *global_type) {
    *global_vobh = nullptr;
    *global_type = 0;
    // The outputs are cleared before the first read, so on any early return callers see a null VOB
    // handle and act on the object itself.
    vob_mtype_t mtype = 0;
    if (const tbs_status_t status = map_obj_get_mtype(vobh, object, &mtype); status != TBS_ST_OK) return status;
    // The meta types tested here are the same five that global_kind and may_be_global accept. Any
    // other type returns success with the outputs still cleared.
    if (mtype != 13 && mtype != 14 && mtype != 15 && mtype != 16 && mtype != 20) return TBS_ST_OK;
    int globalness = 0;
    if (const tbs_status_t status = vob_type_get_globalness(vobh, object, &globalness); status != TBS_ST_OK) {
        return status;
    }
    // Only a local copy is redirected. A global definition or an ordinary type keeps the null
    // handle, so locking acts on the object where it is.
    if (globalness != TYPE_LOCAL_COPY) return TBS_ST_OK;
    // The status of vob_type_find_gtype becomes the result, and its outputs are the handle and id
    // of the definition in its own VOB.
    return vob_type_find_gtype(vobh, object, global_vobh, global_type);
}

}  // namespace vob_obj_locks

// Locks the object. When the object is a local copy of a global type, the lock goes on the global
// definition in that definition's VOB instead, and the local copy itself is not locked here.
extern "C" tbs_status_t vob_obj_lock(vob_vob_h_t vobh, tbs_dbid_t object, int obsolete, int replace, char **nusers,
                                     int nusers_count, const char *view_tag, const vob_event_info_t *event) {
    return vob_barrier("vob_obj_lock", vobh, [&]() -> tbs_status_t {
        vob_vob_h_t target = vobh;
        tbs_dbid_t locked = object;
        vob_vob_h_t global_vobh = nullptr;
        tbs_dbid_t global_type = 0;
        // A failed lookup returns before any trigger session is opened, so nothing has been
        // locked.
        if (const tbs_status_t status = vob_obj_locks::global_definition(vobh, object, &global_vobh, &global_type);
            status != TBS_ST_OK) {
            return status;
        }
        // Every later step uses target and locked, including the trigger session, the invalidation
        // and the post triggers, so all of them run against the definition's VOB when the object
        // was redirected.
        if (global_vobh != nullptr) {
            target = global_vobh;
            locked = global_type;
        }
        // The session belongs to the VOB being written, which may differ from vobh.
        vob_triggers::Session session(target);
        tbs_status_t status = trig_lock(target, locked, view_tag, event, session.slot());
        if (status == TBS_ST_OK) status = session.fire_pre();
        // obsolete, replace and the nusers list of nusers_count names are passed through
        // unchanged; the following 1 and nullptr are fixed for this public path.
        if (status == TBS_ST_OK) status = obj_lock(target, locked, obsolete, replace, nusers, nusers_count, event, 1, nullptr);
        // Any failure in the trigger setup, pre triggers or lock returns here, before invalidation
        // and post triggers.
        if (status != TBS_ST_OK) return status;
        (void)obj_inval_obj(target, locked, view_tag, vob_obj_locks::kOpLock, 1);
        session.fire_post(locked);
        return TBS_ST_OK;
    });
}

// Unlocks exactly the object given, with no lookup of a global definition. vob_obj_unlock calls it
// for both the definition and the local copy.
extern "C" tbs_status_t vob_obj_unlock_ordinary(vob_vob_h_t vobh, tbs_dbid_t object, const char *view_tag,
                                                const vob_event_info_t *event) {
    return vob_barrier("vob_obj_unlock_ordinary", vobh, [&]() -> tbs_status_t {
        vob_triggers::Session session(vobh);
        tbs_status_t status = trig_unlock(vobh, object, view_tag, event, session.slot());
        if (status == TBS_ST_OK) status = session.fire_pre();
        if (status == TBS_ST_OK) status = obj_unlock(vobh, object, event, 1, nullptr);
        // As with locking, invalidation and post triggers follow only a successful unlock, and the
        // invalidation status is discarded.
        if (status != TBS_ST_OK) return status;
        (void)obj_inval_obj(vobh, object, view_tag, vob_obj_locks::kOpUnlock, 1);
        session.fire_post(object);
        return TBS_ST_OK;
    });
}

// Unlocks the object. For a local copy of a global type, the global definition is unlocked first,
// and then the local copy's own lock is removed if it has one.
extern "C" tbs_status_t vob_obj_unlock(vob_vob_h_t vobh, tbs_dbid_t object, const char *view_tag,
                                       const vob_event_info_t *event) {
    return vob_barrier("vob_obj_unlock", vobh, [&]() -> tbs_status_t {
        vob_vob_h_t global_vobh = nullptr;
        tbs_dbid_t global_type = 0;
        if (const tbs_status_t status = vob_obj_locks::global_definition(vobh, object, &global_vobh, &global_type);
            status != TBS_ST_OK) {
            return status;
        }
        // The common case is an object that is not a local copy, which gets a single ordinary
        // unlock with its own trigger session.
        if (global_vobh == nullptr) return vob_obj_unlock_ordinary(vobh, object, view_tag, event);
        // The definition is unlocked in its own VOB and under its own trigger session. A failure
        // there stops the call before the local copy is touched.
        if (const tbs_status_t status = vob_obj_unlock_ordinary(global_vobh, global_type, view_tag, event);
            status != TBS_ST_OK) {
            return status;
        }
        vob_lock_info_t lock{};
        // If no lock record can be read for the local copy, there is nothing more to remove, and
        // the call succeeds on the strength of the definition's unlock alone.
        if (obj_get_lock(vobh, object, STG_AREA_HEAP, &lock) != TBS_ST_OK) return TBS_ST_OK;
        // The record was only needed to test for a lock, so the heap storage it was read into is
        // released before the copy is unlocked.
        ob_free_lock_info(vobh, &lock);
        return vob_obj_unlock_ordinary(vobh, object, view_tag, event);
    });
}

// Unlocks with no trigger session at all, so no pre or post triggers run, and then invalidates the
// view's caches for the object with the status discarded.
extern "C" tbs_status_t vob_obj_mkreplica_unlock(vob_vob_h_t vobh, tbs_dbid_t object, const char *view_tag,
                                                 const vob_event_info_t *event) {
    return vob_barrier("vob_obj_mkreplica_unlock", vobh, [&]() -> tbs_status_t {
        if (const tbs_status_t status = obj_unlock(vobh, object, event, 1, nullptr); status != TBS_ST_OK) return status;
        (void)obj_inval_obj(vobh, object, view_tag, vob_obj_locks::kOpUnlock, 1);
        return TBS_ST_OK;
    });
}

// --- Mastership ---
namespace vob_obj_master {

// Module identity passed to vob_read::invalid_arg when vob_obj_req_master_genl rejects a null
// argument.
constexpr vob_read::Module kModule{"vob/obj", "lib/vob/vob_obj_w"};

// Size of the zero-filled name buffers that the mastership calls pass to read_object_and_replica.
constexpr std::size_t kNameSize = 256;

// The prologue of a public mastership change: the object's meta type read, then the
// replica's name into name (kNameSize bytes); an unreadable name is reported.
tbs_status_t read_object_and_replica(vob_vob_h_t vobh, tbs_dbid_t object, tbs_dbid_t replica, char *name) {
    // Reading the meta type checks that the object exists; the type itself is not used.
    vob_mtype_t mtype = 0;
    if (const tbs_status_t status = map_obj_get_mtype(vobh, object, &mtype); status != TBS_ST_OK) return status;
    // The name is fetched with a size limit of kNameSize, so name must have at least that many
    // bytes. The status is logged and returned unchanged.
    const tbs_status_t status = obj_get_name_sil(vobh, replica, kNameSize, name);
    if (status != TBS_ST_OK) {
        imsg_print(IMSG_ERROR, nullptr, IMSG_LITERAL, "Unable to get name of replica in VOB \"%s\" - %s\n",
                   map_get_any_vob_name(vobh), tbs_strerror(status));
    }
    return status;
}

}  // namespace vob_obj_master

// Changes the object's master replica. The replica's name feeds trig_chmaster, pre triggers run,
// and then obj_set_master_int writes the change with force, to_default and internal passed
// through.
extern "C" tbs_status_t vob_obj_set_master_internal(vob_vob_h_t vobh, tbs_dbid_t object, tbs_dbid_t replica,
                                                    int force, int to_default, const char *view_tag,
                                                    const vob_event_info_t *event, int internal) {
    return vob_barrier("vob_obj_set_master_internal", vobh, [&]() -> tbs_status_t {
        char name[vob_obj_master::kNameSize] = {};
        if (const tbs_status_t status = vob_obj_master::read_object_and_replica(vobh, object, replica, name);
            status != TBS_ST_OK) {
            return status;
        }
        vob_triggers::Session session(vobh);
        tbs_status_t status = trig_chmaster(vobh, object, name, to_default, view_tag, event, session.slot());
        if (status == TBS_ST_OK) status = session.fire_pre();
        // Only a successful write reaches fire_post. Any failure returns the first bad status with
        // post triggers skipped.
        if (status == TBS_ST_OK) status = obj_set_master_int(vobh, object, replica, event, force, to_default, nullptr, internal);
        if (status != TBS_ST_OK) return status;
        session.fire_post(object);
        return TBS_ST_OK;
    });
}

// Passes 0 for internal, so the write goes through the same steps as any other public mastership
// change.
extern "C" tbs_status_t vob_obj_set_master(vob_vob_h_t vobh, tbs_dbid_t object, tbs_dbid_t replica, int force,
                                           int to_default, const char *view_tag, const vob_event_info_t *event) {
    return vob_obj_set_master_internal(vobh, object, replica, force, to_default, view_tag, event, 0);
}

extern "C" tbs_status_t vob_obj_set_master_no_proc(vob_vob_h_t vobh, tbs_dbid_t object, tbs_dbid_t replica,
                                                   int force, int to_default, const char *view_tag,
                                                   const vob_event_info_t *event) {
    return vob_obj_set_master_internal(vobh, object, replica, force, to_default, view_tag, event, 0);
}

extern "C" tbs_status_t vob_obj_set_master_int(vob_vob_h_t vobh, tbs_dbid_t object, tbs_dbid_t replica, int force,
                                               int to_default, const char *view_tag, const vob_event_info_t *event,
                                               int internal) {
    return vob_obj_set_master_internal(vobh, object, replica, force, to_default, view_tag, event, internal);
}

// Checks the object and the requesting replica, then hands the request to obj_req_master_genl,
// which fills report and out. The fourth argument is ignored.
extern "C" tbs_status_t vob_obj_req_master_genl(vob_vob_h_t vobh, tbs_dbid_t object, tbs_dbid_t requesting,
                                                int /*unused*/, const vob_event_info_t *event,
                                                obj_reqmaster_check_t *report, int *out) {
    // Null vobh or event is rejected before vob_barrier, which needs the handle, and the result
    // comes from vob_read::invalid_arg.
    if (vobh == nullptr || event == nullptr) {
        return vob_read::invalid_arg(vob_obj_master::kModule, "vob_obj_req_master_genl", __LINE__);
    }
    return vob_barrier("vob_obj_req_master_genl", vobh, [&]() -> tbs_status_t {
        char name[vob_obj_master::kNameSize] = {};
        if (const tbs_status_t status = vob_obj_master::read_object_and_replica(vobh, object, requesting, name);
            status != TBS_ST_OK) {
            return status;
        }
        // The replica name read above only confirms that the replica can be named; name is not
        // passed on.
        return obj_req_master_genl(vobh, object, requesting, event, report, out);
    });
}

// These three mastership setters each forward to their obj_ counterpart inside vob_barrier,
// without triggers or cache invalidation.
extern "C" tbs_status_t vob_obj_deny_reqmaster(vob_vob_h_t vobh, tbs_dbid_t object, int deny, int instances,
                                               const vob_event_info_t *event) {
    return vob_barrier("vob_obj_deny_reqmaster", vobh,
                       [&] { return obj_deny_reqmaster(vobh, object, deny, instances, event); });
}

extern "C" tbs_status_t vob_obj_enable_reqmaster_replica(vob_vob_h_t vobh, tbs_dbid_t replica, int enable,
                                                         const vob_event_info_t *event) {
    return vob_barrier("vob_obj_enable_reqmaster_replica", vobh,
                       [&] { return obj_enable_reqmaster_replica(vobh, replica, enable, event); });
}

// The fixed 1 sits between object and value in the call to obj_set_mod_master.
extern "C" tbs_status_t vob_obj_set_mod_master(vob_vob_h_t vobh, tbs_dbid_t object, int value) {
    return vob_barrier("vob_obj_set_mod_master", vobh, [&] { return obj_set_mod_master(vobh, object, 1, value); });
}

// --- Guards: an IndependentGuard hyperlink from the guardian to the guarded object ---

namespace vob_obj_guard {

constexpr vob_read::Module kModule{"vob", "lib/vob/vob_obj_w"};
// Well-known hyperlink kind that wk_types and obj_find_wk_hlink resolve for the guard link;
// kOpGuard and kOpUnguard are the invalidation codes.
constexpr int kWkIndependentGuard = 26;
constexpr vob_op_t kOpGuard = 56;
constexpr vob_op_t kOpUnguard = 57;

// Guards object by creating a hyperlink from guard in guard_vobh to object in vobh, and then
// invalidates the object in the caches named by path.
tbs_status_t set_guard(vob_vob_h_t vobh, tbs_dbid_t object, vob_vob_h_t guard_vobh, tbs_dbid_t guard,
                       const char *path, const vob_event_info_t *event) {
    vob_mtype_t mtype = 0;
    if (const tbs_status_t status = map_obj_get_mtype(vobh, object, &mtype); status != TBS_ST_OK) return status;
    // An object that cannot be the end of a hyperlink cannot be guarded, so an error naming its
    // meta type is printed and the call fails before any lookup.
    if (!hlink_internal::may_be_end(mtype)) {
        imsg_print(IMSG_ERROR, _hlink_vob_msg_table_adr(), HLINK_MSG_CANNOT_GUARD,
                   vob_utl_act_mtype_to_str(vobh, object, mtype));
        return TBS_ST_FAILED;
    }
    tbs_dbid_t type = 0;
    tbs_dbid_t guard_type = 0;
    // Resolves the well-known link type on both sides: type for the object's VOB and guard_type
    // for the guardian's VOB.
    if (const tbs_status_t status = hlink_internal::wk_types(vobh, guard_vobh, kWkIndependentGuard, &type, &guard_type);
        status != TBS_ST_OK) {
        return status;
    }
    tbs_dbid_t made = 0;
    // The guardian is the from end and the object is the to end. path is passed for both path
    // arguments, and the new link's id in made is not used afterwards.
    if (const tbs_status_t status = vob_hlink_create(guard_vobh, guard, guard_type, nullptr, nullptr, vobh, object,
                                                     type, nullptr, 0, 0, 0, path, path, event, &made);
        status != TBS_ST_OK) {
        return status;
    }
    (void)obj_inval_obj(vobh, object, path, kOpGuard, 1);
    return TBS_ST_OK;
}

// Removes a guard by finding the well-known hyperlink between guard and object and deleting it in
// whichever VOB the lookup reports.
tbs_status_t unset_guard(vob_vob_h_t vobh, tbs_dbid_t object, vob_vob_h_t guard_vobh, tbs_dbid_t guard,
                         const char *path, const vob_event_info_t *event) {
    vob_vob_h_t hlink_vobh = nullptr;
    tbs_dbid_t hlink = 0;
    // If no matching link is found, this status is returned and nothing is deleted or invalidated.
    if (const tbs_status_t status =
            obj_find_wk_hlink(guard_vobh, guard, vobh, object, kWkIndependentGuard, &hlink_vobh, &hlink);
        status != TBS_ST_OK) {
        return status;
    }
    // The delete uses hlink_vobh from the lookup, not vobh or guard_vobh, because the link can
    // live in either VOB.
    if (const tbs_status_t status = vob_hlink_delete_pfl(hlink_vobh, hlink, path, event); status != TBS_ST_OK) {
        return status;
    }
    (void)obj_inval_obj(vobh, object, path, kOpUnguard, 1);
    return TBS_ST_OK;
}

}  // namespace vob_obj_guard

namespace vob_obj_guard {

// A guard call on both VOBs and objects (any of them null: an internal error, 1072) in the
// call frame of the guarded VOB.
template <class Write>
tbs_status_t guard_call(const char *routine, int line, vob_vob_h_t vobh, tbs_dbid_t object, vob_vob_h_t guard_vobh,
                        tbs_dbid_t guard, Write write) {
    // A zero id counts as a missing object, the same as a null handle, and the call is rejected
    // before vob_barrier_at runs.
    if (vobh == nullptr || object == 0 || guard_vobh == nullptr || guard == 0) {
        return vob_read::invalid_arg(kModule, routine, line);
    }
    // Passes the caller's line so that the barrier reports the public routine's own location.
    return vob_barrier_at(routine, vobh, line, write);
}

}  // namespace vob_obj_guard

// Both guard entry points check their arguments in guard_call and then run the matching helper
// under a barrier on the guarded object's VOB.
extern "C" tbs_status_t vob_obj_set_guard(vob_vob_h_t vobh, tbs_dbid_t object, vob_vob_h_t guard_vobh,
                                          tbs_dbid_t guard, const char *path, const vob_event_info_t *event) {
    return vob_obj_guard::guard_call("vob_obj_set_guard", __LINE__, vobh, object, guard_vobh, guard, [&] {
        return vob_obj_guard::set_guard(vobh, object, guard_vobh, guard, path, event);
    });
}

extern "C" tbs_status_t vob_obj_unset_guard(vob_vob_h_t vobh, tbs_dbid_t object, vob_vob_h_t guard_vobh,
                                            tbs_dbid_t guard, const char *path, const vob_event_info_t *event) {
    return vob_obj_guard::guard_call("vob_obj_unset_guard", __LINE__, vobh, object, guard_vobh, guard, [&] {
        return vob_obj_guard::unset_guard(vobh, object, guard_vobh, guard, path, event);
    });
}

// --- Protection ---

namespace vob_obj_protection {

constexpr vob_read::Module kModule{"vob", "lib/vob/vob_obj_w"};
// Invalidation code used by every protection write made through trigger_write.
constexpr vob_op_t kOpProtect = 30;

// Same meta type set as global_definition and may_be_global; only these types have their
// globalness read before protecting.
bool global_kind(vob_mtype_t mtype) { return mtype == 13 || mtype == 14 || mtype == 15 || mtype == 16 || mtype == 20; }

// Every local copy of the global type first, each in its own VOB and each tried; the global
// definition only when all of them took the change.
template <class Protect>
tbs_status_t protect_global(vob_vob_h_t vobh, tbs_dbid_t type, vob_mtype_t mtype, Protect protect) {
    // The hierarchy read from the given type provides the definition, its admin VOB and each local
    // copy with its VOB. A failed read returns before anything is protected.
    type_hierarchy::Hierarchy hierarchy;
    if (const tbs_status_t status = hierarchy.read(vobh, type); status != TBS_ST_OK) return status;
    bool all = true;
    for (int i = 0; i < hierarchy.count; ++i) {
        // protect is called before && is evaluated, so every copy is still tried after an earlier
        // one fails. Example: with three copies where the second fails, all three are attempted
        // and all ends false.
        all = protect(hierarchy.copy_vob(i), hierarchy.copy(i)) == TBS_ST_OK && all;
    }
    // The global definition is protected only when every local copy succeeded. In that case its
    // status is the result.
    if (all) return protect(hierarchy.admin, hierarchy.definition);
    // After a partial failure the definition is left unchanged. Its name is read only for the
    // error message, and a failure to read the name replaces TBS_ST_FAILED with that status.
    char name[256] = "";
    if (const tbs_status_t status = map_obj_get_name(hierarchy.admin, hierarchy.definition, sizeof name, name);
        status != TBS_ST_OK) {
        return status;
    }
    imsg_print(IMSG_ERROR, nullptr, IMSG_LITERAL, "Unable to protect all local copies of global %s \"%s\" in %s.\n",
               utl_mtype_to_str(mtype), name, map_get_any_vob_name(hierarchy.admin));
    return TBS_ST_FAILED;
}

}  // namespace vob_obj_protection

// Protects one object by running trig_protect, then pre triggers, then obj_protect through
// trigger_write. The owner and group texts and SIDs, the clear and set masks, modmaster and
// no_cleartext all reach obj_protect.
extern "C" tbs_status_t vob_obj_protect_ordinary_flags(vob_vob_h_t vobh, tbs_dbid_t object, const char *owner_text,
                                                       const char *group_text, const char *mode_text,
                                                       const credutl_sid_t *owner, const credutl_sid_t *group,
                                                       int clear_mask, int set_mask, const char *view_tag,
                                                       const vob_event_info_t *event, int modmaster,
                                                       int no_cleartext) {
    return vob_barrier("vob_obj_protect_ordinary_flags", vobh, [&] {
        return vob_obj_trigger::trigger_write(
            vobh, object, view_tag, vob_obj_protection::kOpProtect,
            [&](trig_session_t **slot) {
                return trig_protect(vobh, object, owner_text, group_text, mode_text, view_tag, event, slot);
            },
            [&] {
                return obj_protect(vobh, object, owner_text, group_text, mode_text, owner, group, clear_mask, set_mask,
                                   event, modmaster, nullptr, no_cleartext);
            });
    });
}

// These wrappers fix the last two flags: the ordinary form passes modmaster 0 and no_cleartext 0.
extern "C" tbs_status_t vob_obj_protect_ordinary(vob_vob_h_t vobh, tbs_dbid_t object, const char *owner_text,
                                                 const char *group_text, const char *mode_text,
                                                 const credutl_sid_t *owner, const credutl_sid_t *group,
                                                 int clear_mask, int set_mask, const char *view_tag,
                                                 const vob_event_info_t *event) {
    return vob_obj_protect_ordinary_flags(vobh, object, owner_text, group_text, mode_text, owner, group, clear_mask,
                                          set_mask, view_tag, event, 0, 0);
}

// Validates the SIDs, and then protects either the object alone or, for a global type or local
// copy, its whole hierarchy through protect_global.
extern "C" tbs_status_t vob_obj_protect_sid_flags_int(vob_vob_h_t vobh, tbs_dbid_t object, const char *owner_text,
                                                      const char *group_text, const char *mode_text,
                                                      const credutl_sid_t *owner, const credutl_sid_t *group,
                                                      int clear_mask, int set_mask, const char *view_tag,
                                                      const vob_event_info_t *event, int modmaster,
                                                      int no_cleartext) {
    constexpr const char *routine = "vob_obj_protect_sid_flags_int";
    return vob_barrier(routine, vobh, [&]() -> tbs_status_t {
        // A null SID is allowed and skipped. A non-null one whose byte at index 1 is zero fails
        // with TBS_ST_FAILED before the meta type is even read.
        for (const credutl_sid_t *sid : {owner, group}) {
            if (sid != nullptr && sid->bytes[1] == 0) {
                return vob_read::invalid_arg(vob_obj_protection::kModule, routine, __LINE__, TBS_ST_FAILED);
            }
        }
        // One closure serves both paths, so each copy and the definition get exactly the same
        // owner, group, mode, masks and flags.
        const auto protect = [&](vob_vob_h_t target, tbs_dbid_t protected_object) {
            return vob_obj_protect_ordinary_flags(target, protected_object, owner_text, group_text, mode_text, owner,
                                                  group, clear_mask, set_mask, view_tag, event, modmaster,
                                                  no_cleartext);
        };
        vob_mtype_t mtype = VOB_MTYPE_NONE;
        if (const tbs_status_t status = map_obj_get_mtype(vobh, object, &mtype); status != TBS_ST_OK) return status;
        if (vob_obj_protection::global_kind(mtype)) {
            int globalness = 0;
            if (const tbs_status_t status = vob_type_get_globalness(vobh, object, &globalness); status != TBS_ST_OK) {
                return status;
            }
            // Any nonzero globalness, whether for a definition or a local copy, sends the change
            // through the hierarchy, with copies first and the definition last.
            if (globalness != 0) return vob_obj_protection::protect_global(vobh, object, mtype, protect);
        }
        // Reached for non-type objects and for types whose globalness is zero.
        return protect(vobh, object);
    });
}

// The sid variants below differ only in the modmaster and no_cleartext values they pass to
// vob_obj_protect_sid_flags_int.
extern "C" tbs_status_t vob_obj_protect_sid_flags(vob_vob_h_t vobh, tbs_dbid_t object, const char *owner_text,
                                                  const char *group_text, const char *mode_text,
                                                  const credutl_sid_t *owner, const credutl_sid_t *group,
                                                  int clear_mask, int set_mask, const char *view_tag,
                                                  const vob_event_info_t *event, int modmaster) {
    return vob_obj_protect_sid_flags_int(vobh, object, owner_text, group_text, mode_text, owner, group, clear_mask,
                                         set_mask, view_tag, event, modmaster, 0);
}

extern "C" tbs_status_t vob_obj_protect_sid_flags_no_cltxt(vob_vob_h_t vobh, tbs_dbid_t object,
                                                           const char *owner_text, const char *group_text,
                                                           const char *mode_text, const credutl_sid_t *owner,
                                                           const credutl_sid_t *group, int clear_mask, int set_mask,
                                                           const char *view_tag, const vob_event_info_t *event,
                                                           int modmaster) {
    return vob_obj_protect_sid_flags_int(vobh, object, owner_text, group_text, mode_text, owner, group, clear_mask,
                                         set_mask, view_tag, event, modmaster, 1);
}

extern "C" tbs_status_t vob_obj_protect_sid(vob_vob_h_t vobh, tbs_dbid_t object, const char *owner_text,
                                            const char *group_text, const char *mode_text, const credutl_sid_t *owner,
                                            const credutl_sid_t *group, int clear_mask, int set_mask,
                                            const char *view_tag, const vob_event_info_t *event) {
    return vob_obj_protect_sid_flags_int(vobh, object, owner_text, group_text, mode_text, owner, group, clear_mask,
                                         set_mask, view_tag, event, 0, 0);
}

extern "C" tbs_status_t vob_obj_protect_sid_no_cltxt(vob_vob_h_t vobh, tbs_dbid_t object, const char *owner_text,
                                                     const char *group_text, const char *mode_text,
                                                     const credutl_sid_t *owner, const credutl_sid_t *group,
                                                     int clear_mask, int set_mask, const char *view_tag,
                                                     const vob_event_info_t *event) {
    return vob_obj_protect_sid_flags_int(vobh, object, owner_text, group_text, mode_text, owner, group, clear_mask,
                                         set_mask, view_tag, event, 0, 1);
}

extern "C" tbs_status_t vob_obj_protect(vob_vob_h_t vobh, tbs_dbid_t object, const char *owner_text,
                                        const char *group_text, const char *mode_text, uid_t uid, gid_t gid,
                                        int clear_mask, int set_mask, const char *view_tag,
                                        const vob_event_info_t *event) {
    // As with chown(2), an id of -1 leaves that identity as it is.
    credutl_sid_t owner = CREDUTL_SID_DONTCARE;
    credutl_sid_t group = CREDUTL_SID_DONTCARE;
    // Each id is converted to a SID only when it is not -1, and the addresses of both locals are
    // always passed on, so the SID check sees DONTCARE rather than null for an unchanged id.
    if (uid != static_cast<uid_t>(-1)) credutl_uid_to_sid(uid, &owner);
    if (gid != static_cast<gid_t>(-1)) credutl_gid_to_sid(gid, &group);
    return vob_obj_protect_sid_flags_int(vobh, object, owner_text, group_text, mode_text, &owner, &group, clear_mask,
                                         set_mask, view_tag, event, 0, 0);
}

// Forwards to obj_replica_reprotect_container inside vob_barrier, with no triggers or
// invalidation.
extern "C" tbs_status_t vob_obj_replica_reprotect_container(vob_vob_h_t vobh, tbs_dbid_t element,
                                                            const vob_event_info_t *event) {
    return vob_barrier("vob_obj_replica_reprotect_container", vobh,
                       [&] { return obj_replica_reprotect_container(vobh, element, event); });
}

// --- Role maps and process variables ---

extern "C" tbs_status_t vob_obj_set_rolemap(vob_vob_h_t vobh, tbs_dbid_t object, tbs_dbid_t rolemap,
                                            const char *view_tag, const vob_event_info_t *event) {
    // Invalidation code for a role-map change; the write itself runs through trigger_write just
    // like trigger and protection writes.
    constexpr vob_op_t kOpSetrolemap = 127;
    return vob_barrier("vob_obj_set_rolemap", vobh, [&] {
        return vob_obj_trigger::trigger_write(
            vobh, object, view_tag, kOpSetrolemap,
            [&](trig_session_t **slot) { return trig_setrolemap(vobh, object, rolemap, view_tag, event, slot); },
            [&] { return obj_set_rolemap(vobh, object, rolemap, event, nullptr); });
    });
}

// The process-variable writes below forward to their obj_ functions inside vob_barrier, without
// triggers or cache invalidation. log is passed through where the signature has it.
extern "C" tbs_status_t vob_obj_set_process_var(vob_vob_h_t vobh, tbs_dbid_t object, const char *name,
                                                const char *value, const vob_event_info_t *event, int log) {
    return vob_barrier("vob_obj_set_process_var", vobh,
                       [&] { return obj_set_process_var(vobh, object, name, value, event, nullptr, log); });
}

extern "C" tbs_status_t vob_obj_delete_process_var(vob_vob_h_t vobh, tbs_dbid_t object, const char *name,
                                                   const vob_event_info_t *event, int log) {
    return vob_barrier("vob_obj_delete_process_var", vobh,
                       [&] { return obj_delete_process_var(vobh, object, name, event, nullptr, log); });
}

// The compare with expected and the write of new_value both happen inside
// obj_test_and_set_process_var; this wrapper adds only the barrier.
extern "C" tbs_status_t vob_obj_test_and_set_process_var(vob_vob_h_t vobh, tbs_dbid_t object, const char *name,
                                                         const char *expected, const char *new_value,
                                                         const vob_event_info_t *event) {
    return vob_barrier("vob_obj_test_and_set_process_var", vobh, [&] {
        return obj_test_and_set_process_var(vobh, object, name, expected, new_value, event);
    });
}

// --- Renaming ---
namespace vob_obj_rename {

// Invalidation code for renames; vob_obj_set_name_ordinary_int passes it to utl_inval_all for the
// whole view.
constexpr vob_op_t kOpRename = 66;
constexpr std::size_t kNameSize = 256;
// Minimum feature level that check_levels requires of every VOB touched by a global rename.
constexpr int kGlobalFeatureLevel = 2;
// A globalness equal to kGlobal is treated as the definition itself. Any other nonzero value is
// resolved to its definition through vob_type_find_gtype.
constexpr int kGlobal = 1;

// type_kind chooses which renames get trig_rntype and pre triggers. may_be_global chooses which
// ones have their globalness read at all.
bool type_kind(vob_mtype_t m) { return (m >= 13 && m <= 18) || m == 20 || m == 27 || m == 29 || m == 43 || m == 44; }
bool may_be_global(vob_mtype_t m) { return (m >= 13 && m <= 16) || m == 20; }

// Copies name into the caller's optional output buffer for pool renames, whose setter has no
// buffer of its own.
tbs_status_t copy_out(const char *name, size_t out_size, char *out_buffer) {
    // A null buffer or zero size means the caller wants no copy, and that is a success.
    if (out_buffer == nullptr || out_size == 0) return TBS_ST_OK;
    // The terminator needs a byte, so the length must be below out_size. Example: with out_size 8,
    // a 7-character name fits, but an 8-character name fails as too long.
    if (std::strlen(name) >= out_size) return vob_read::too_long(vobcall::kModule, __LINE__);
    std::strcpy(out_buffer, name);
    return TBS_ST_OK;
}

// The eclipse check of the new name in the global type's administrative VOB; with acquire the
// identical local types go to acquired instead of counting as eclipses.
tbs_status_t check_eclipse(vob_vob_h_t global_vobh, tbs_dbid_t global_type, vob_mtype_t mtype, const char *name,
                           int acquire, type_hierarchy::Acquired *acquired) {
    // Checks the administrative VOB and its client VOBs, and skips the global type itself so it is
    // not counted as eclipsing its own new name.
    constexpr uint32_t kMode = UTL_ECLIPSE_ADMIN | UTL_ECLIPSE_CLIENTS | UTL_ECLIPSE_SKIP_FROM_GLOBAL;
    int eclipse = 0;
    // Without acquire, the plain check runs with no type description. The eclipse count it fills
    // is not used; only the status matters.
    if (acquire == 0) {
        return utl_check_type_eclipse(global_vobh, mtype, name, nullptr, kMode, global_type, 0, &eclipse);
    }
    type_data_t data{};
    if (const tbs_status_t status =
            hlink_internal::describe_type(global_vobh, global_type, mtype, name, STG_AREA_HEAP, &data);
        status != TBS_ST_OK) {
        return status;
    }
    // With acquire, the check receives the type's description so it can recognise identical local
    // types, and it lists them in acquired for rename_global to take over afterwards.
    return utl_check_type_eclipse_acquire(global_vobh, mtype, name, nullptr, kMode, global_type, &data, &eclipse,
                                          &acquired->count, &acquired->vobhs, &acquired->types);
}

// Every VOB of the hierarchy at feature level 2 or more, else 1043 before anything changes.
tbs_status_t check_levels(vob_vob_h_t vobh, const type_hierarchy::Hierarchy &hierarchy) {
    // The admin VOB is checked first, then the caller's VOB, then each copy's VOB. The first VOB
    // below the level ends the loop, and its status is returned.
    tbs_status_t status =
        vob_write::require_feature_level_named(hierarchy.admin, kGlobalFeatureLevel, "rename global type");
    if (status == TBS_ST_OK) {
        status = vob_write::require_feature_level_named(vobh, kGlobalFeatureLevel, "rename global type");
    }
    // The status test is in the loop condition, so no copy's VOB is checked after a failure.
    for (int i = 0; status == TBS_ST_OK && i < hierarchy.count; ++i) {
        status = vob_write::require_feature_level_named(hierarchy.copy_vob(i), kGlobalFeatureLevel, "rename global type");
    }
    return status;
}

// Renames a global type or one of its local copies across the hierarchy. The steps run in this
// order: name check, eclipse check, feature levels, copies, definition, and finally acquisition of
// identical local types.
tbs_status_t rename_global(vob_vob_h_t vobh, tbs_dbid_t dbid, vob_mtype_t mtype, int globalness, int acquire,
                           const char *name, const char *view, const vob_event_info_t *event, size_t out_size,
                           char *out_buffer, int access) {
    // A null or empty name would ask for a generated name, and that is refused here before
    // anything is read or changed.
    if (name == nullptr || name[0] == '\0') {
        imsg_print(IMSG_ERROR, nullptr, IMSG_LITERAL,
                   "Name generation is not supported for global types or their local copies.\n");
        return TBS_ST_FAILED;
    }
    vob_vob_h_t global_vobh = vobh;
    tbs_dbid_t global_type = dbid;
    // When dbid is a local copy, the eclipse check below is run against its global definition, not
    // against the copy.
    if (globalness != kGlobal) {
        if (const tbs_status_t status = vob_type_find_gtype(vobh, dbid, &global_vobh, &global_type);
            status != TBS_ST_OK) {
            return status;
        }
    }
    // acquired is filled only by the acquire form of check_eclipse, and it is read only after the
    // definition has been renamed.
    type_hierarchy::Acquired acquired;
    if (const tbs_status_t status = check_eclipse(global_vobh, global_type, mtype, name, acquire, &acquired);
        status != TBS_ST_OK) {
        return status;
    }
    // The hierarchy is read from the object the caller gave, which may be the definition or a
    // copy.
    type_hierarchy::Hierarchy hierarchy;
    if (const tbs_status_t status = hierarchy.read(vobh, dbid); status != TBS_ST_OK) {
        return status;
    }
    // Feature levels are checked only after the eclipse check, but before any rename, so a VOB
    // below the level leaves every name unchanged.
    if (const tbs_status_t status = check_levels(vobh, hierarchy); status != TBS_ST_OK) return status;
    bool complete = true;
    char copy_name[kNameSize] = "";
    for (int i = 0; i < hierarchy.count; ++i) {
        // A copy that already has the new name is skipped. A retry after a partial failure
        // therefore renames only the copies that are still stale.
        if (vob_obj_get_name(hierarchy.copy_vob(i), hierarchy.copy(i), sizeof copy_name, copy_name) == TBS_ST_OK &&
            std::strcmp(copy_name, name) == 0) {
            continue;
        }
        // Each copy is renamed under its own barrier and triggers, and every copy is tried even
        // after an earlier one fails. out_buffer is overwritten by each successful rename.
        if (vob_obj_set_name_ordinary_int(hierarchy.copy_vob(i), hierarchy.copy(i), name, view, event, 0, out_size,
                                          out_buffer, access) != TBS_ST_OK) {
            complete = false;
        }
    }
    // If any copy failed, the definition keeps its old name and nothing is acquired.
    if (!complete) {
        imsg_print(IMSG_ERROR, nullptr, IMSG_LITERAL, "Unable to rename all local copies of global %s \"%s\" in %s.\n",
                   utl_mtype_to_str(mtype), copy_name, map_get_any_vob_name(hierarchy.admin));
        return TBS_ST_FAILED;
    }
    // The definition is renamed last in its admin VOB, and this status becomes the result of the
    // whole rename.
    const tbs_status_t status = vob_obj_set_name_ordinary_int(hierarchy.admin, hierarchy.definition, name,
                                                              view, event, 0, out_size, out_buffer, access);
    // Acquisition runs only after a successful rename of the definition with at least one
    // identical type found, and its status does not change the result.
    if (status == TBS_ST_OK && acquire != 0 && acquired.count > 0) {
        (void)acquired.acquire(hierarchy.admin, hierarchy.definition, event);
    }
    return status;
}

}  // namespace vob_obj_rename

// Renames one object in one VOB. Type kinds first run trig_rntype and pre triggers, pools go
// through pool_set_name, and everything else goes through obj_set_name_int.
extern "C" tbs_status_t vob_obj_set_name_ordinary_int(vob_vob_h_t vobh, tbs_dbid_t dbid, const char *name,
                                                      const char *view, const vob_event_info_t *event, int unused,
                                                      size_t out_size, char *out_buffer, int access) {
    return vob_barrier("vob_obj_set_name_ordinary_int", vobh, [&]() -> tbs_status_t {
        vob_mtype_t mtype = VOB_MTYPE_NONE;
        if (const tbs_status_t status = map_obj_get_mtype(vobh, dbid, &mtype); status != TBS_ST_OK) return status;
        vob_triggers::Session session(vobh);
        // Only the meta types in type_kind get rename triggers. The session is still opened for
        // every object, and fire_post runs for all of them.
        if (vob_obj_rename::type_kind(mtype)) {
            tbs_status_t status = trig_rntype(vobh, dbid, view, name, event, session.slot());
            if (status == TBS_ST_OK) status = session.fire_pre();
            // A trigger failure returns before the name changes.
            if (status != TBS_ST_OK) return status;
        }
        tbs_status_t status = TBS_ST_OK;
        // The pool setter has no output buffer, so the new name is copied out separately. A name
        // too long for the caller's buffer fails the call even though the pool has already been
        // renamed.
        if (mtype == VOB_MTYPE_POOL) {
            status = pool_set_name(vobh, dbid, name, event);
            if (status == TBS_ST_OK) status = vob_obj_rename::copy_out(name, out_size, out_buffer);
        } else {
            // The fixed arguments are passed unchanged, and unused goes through as given.
            status = obj_set_name_int(vobh, dbid, name, 0, event, nullptr, 1, 1, unused, out_size, out_buffer, access);
        }
        if (status != TBS_ST_OK) return status;
        (void)utl_inval_all(view, vob_obj_rename::kOpRename, 1);
        session.fire_post(dbid);
        return TBS_ST_OK;
    });
}

extern "C" tbs_status_t vob_obj_set_name_ordinary(vob_vob_h_t vobh, tbs_dbid_t dbid, const char *name,
                                                  const char *view, const vob_event_info_t *event, int unused,
                                                  size_t out_size, char *out_buffer) {
    return vob_obj_set_name_ordinary_int(vobh, dbid, name, view, event, unused, out_size, out_buffer, 0);
}

// Renames any object. It checks for a name conflict, routes global types and their local copies to
// rename_global, and otherwise checks for an eclipse in the admin VOB before calling
// vob_obj_set_name_ordinary_int.
extern "C" tbs_status_t vob_obj_set_name_int(vob_vob_h_t vobh, tbs_dbid_t dbid, int acquire, const char *name,
                                             const char *view, const vob_event_info_t *event, size_t out_size,
                                             char *out_buffer, int access) {
    return vob_barrier("vob_obj_set_name_int", vobh, [&]() -> tbs_status_t {
        vob_mtype_t mtype = VOB_MTYPE_NONE;
        if (const tbs_status_t status = map_obj_get_mtype(vobh, dbid, &mtype); status != TBS_ST_OK) return status;
        // A null or empty name skips the conflict and eclipse checks. For ordinary objects it
        // reaches the setter as given, while rename_global rejects it.
        const bool named = name != nullptr && name[0] != '\0';
        if (named) {
            // Only the status of the conflict check is acted on; the conflict value it fills is
            // not read.
            int conflict = 0;
            if (const tbs_status_t status = utl_check_obj_name_conflict(vobh, mtype, name, 0, &conflict);
                status != TBS_ST_OK) {
                return status;
            }
        }
        int globalness = 0;
        // globalness stays 0 for meta types outside may_be_global, so those objects never take the
        // global path.
        if (vob_obj_rename::may_be_global(mtype)) {
            if (const tbs_status_t status = vob_type_get_globalness(vobh, dbid, &globalness); status != TBS_ST_OK) {
                return status;
            }
        }
        // Both definitions and local copies go to rename_global, which does its own eclipse check
        // against the global definition.
        if (globalness != 0) {
            return vob_obj_rename::rename_global(vobh, dbid, mtype, globalness, acquire, name, view, event, out_size,
                                                 out_buffer, access);
        }
        // The local eclipse check covers the admin VOB only, unlike the global path, which also
        // covers client VOBs.
        if (named) {
            int eclipse = 0;
            if (const tbs_status_t status =
                    utl_check_type_eclipse(vobh, mtype, name, nullptr, UTL_ECLIPSE_ADMIN, 0, 0, &eclipse);
                status != TBS_ST_OK) {
                return status;
            }
        }
        // This call passes 1 in the position its own wrapper names unused, and it runs under a
        // nested vob_barrier.
        return vob_obj_set_name_ordinary_int(vobh, dbid, name, view, event, 1, out_size, out_buffer, access);
    });
}

// Public form with access fixed at 0; acquire is used only when the object turns out to be global
// or a local copy.
extern "C" tbs_status_t vob_obj_set_name(vob_vob_h_t vobh, tbs_dbid_t dbid, int acquire, const char *name,
                                         const char *view, const vob_event_info_t *event, size_t out_size,
                                         char *out_buffer) {
    return vob_obj_set_name_int(vobh, dbid, acquire, name, view, event, out_size, out_buffer, 0);
}
