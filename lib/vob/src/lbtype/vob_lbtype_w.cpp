// Public writes of label types: the trigger session around each inner write, the eclipse check
// of the global-type hierarchy, and the global variants that reach a global definition and its
// local copies, each in its own VOB.
#include <vector>

#include "../utl/utl_vocab.h"
#include "../vob_call.h"
#include "kssvclib/credutl.h"
#include "kssvclib/grow_array.h"
#include "kssvclib/strutl.h"
#include "../type/type_frame.h"
#include "../type/type_hierarchy.h"
#include "vobstorlib/acc_check.h"
#include "vobstorlib/acc_ops.h"
#include "vobstorlib/lbtype.h"
#include "vobstorlib/map_cred.h"
#include "vobstorlib/lib.h"
#include "vobstorlib/map.h"
#include "vobstorlib/map_obj.h"
#include "vobstorlib/vob_ob_vob.h"
#include "vobstorlib/obj_w.h"
#include "vobstorlib/type.h"
#include "vobstorlib/type_w.h"
#include "vobstorlib/utl.h"
#include "vobstorlib/utl_v.h"
#include "vobstorlib/ver.h"
#include "vobstorlib/vob_type.h"
#include "vobstorlib/vob_ver.h"

namespace {

// Module identity passed to vob_read::too_long and vob_read::invalid_arg, so a failure is reported
// with this module and the reporting line.
constexpr vob_read::Module kModule{"vob", "lib/vob/vob_lbtype_w"};
// Operation codes passed with cache invalidation after a write: creation, removal and modification
// of a type.
constexpr vob_op_t kOpMktype = 5;
constexpr vob_op_t kOpRmtype = 6;
constexpr vob_op_t kOpModtype = 35;
// Globalness value that keeps a type's current globalness. In vob_lbtype_redefine it keeps an
// already global type on the global path, and each local copy of a global type is redefined with
// it.
constexpr int kGlobalnessAsIs = 3;
// Buffer size for the type name that vob_lbtype_redefine reads by dbid, since the eclipse check
// works by name.
constexpr std::size_t kNameSize = 256;
// The vocabulary catalog's refusal of an acquisition whose mastership stays elsewhere.
constexpr int kMsgAcquiredMastership = 1124;  // label type name

using type_hierarchy::Acquired;

// The eclipse check of a label-type definition in the global-type hierarchy; with acquire, the
// identical local types it finds go to *acquired instead of counting as eclipses.
tbs_status_t check_eclipse(vob_vob_h_t vobh, const char *name, uint32_t flags, tbs_dbid_t type, int acquire,
                           vob_occurs_t occurs, int master_kind, Acquired *acquired) {
    // Value-initialised so every field of type_data_t not set below starts zeroed. A name that
    // does not fit data.name is refused as too long before the hierarchy is consulted.
    type_data_t data{};
    if (strutl_cpy_buf(sizeof data.name, data.name, name) != 0) return vob_read::too_long(kModule, __LINE__);
    data.mtype = VOB_MTYPE_LABEL_TYPE;
    data.vobh = vobh;
    data.occurs = occurs;
    data.master_kind = master_kind;
    // type is 0 on creation, when no type exists yet, and the label type's own dbid on
    // redefinition.
    return type_hierarchy::check_eclipse(data, flags, type, acquire, acquired);
}

// An unshared label type acquires its copies only when one of them is mastered in its own VOB.
tbs_status_t check_acquired_mastership(const char *name, int master_kind, const Acquired &acquired) {
    // Only an unshared master kind is checked; when nothing was acquired there is nothing to check
    // either.
    if (master_kind != TYPE_MASTER_UNSHARED || acquired.count == 0) return TBS_ST_OK;
    // The first acquired copy whose master is its own VOB's local replica accepts the whole set.
    // Example: with three copies where only the second is locally mastered, the loop returns
    // TBS_ST_OK on its second pass.
    for (int i = 0; i < acquired.count; ++i) {
        tbs_dbid_t master = 0;
        tbs_dbid_t local = 0;
        // A failed lookup of a copy's master ends the check with that lookup's status, without the
        // mastership message.
        if (const tbs_status_t status = map_get_master(acquired.vobhs[i], acquired.types[i], &master);
            status != TBS_ST_OK) {
            return status;
        }
        if (const tbs_status_t status = map_get_wk_obj(acquired.vobhs[i], MAP_WKOBJ_LOCAL_REPLICA, &local);
            status != TBS_ST_OK) {
            return status;
        }
        if (master == local) return TBS_ST_OK;
    }
    // Reached only when every copy is mastered elsewhere; the type name fills the message's
    // argument.
    imsg_print(IMSG_ERROR, _utl_vob_msg_table_adr(), kMsgAcquiredMastership, name);
    return TBS_ST_NOT_MASTER;
}

}  // namespace

extern "C" {

tbs_status_t vob_lbtype_create(vob_vob_h_t vobh, const char *name, vob_occurs_t occurs, int globalness, int acquire,
                               int master_kind, const char *view, const vob_event_info_t *event,
                               tbs_dbid_t *label_type) {
    return vob_barrier("vob_lbtype_create", vobh, [&]() -> tbs_status_t {
        // The result is zeroed before the null check, so a caller that passes a slot sees 0 on
        // every failure.
        if (label_type != nullptr) *label_type = 0;
        if (label_type == nullptr) return vob_read::invalid_arg(kModule, "vob_lbtype_create", __LINE__);
        // Only globalness 1 and 2 pick their own eclipse flags (6 and 0). Every other value,
        // kGlobalnessAsIs included, gets 2.
        const uint32_t flags = globalness == 1 ? 6 : globalness == 2 ? 0 : 2;
        Acquired acquired;
        // Status of acquiring the local copies, kept apart from the session's status and reported
        // only when the session succeeds.
        tbs_status_t acquisition = TBS_ST_OK;
        // Passes type_write::public_session three steps: a trigger opener built on trig_mktype,
        // the checks and the creation, and a step that invalidates caches and yields the new dbid.
        const tbs_status_t status = type_write::public_session(
            vobh,
            [&](trig_session_t **slot) { return trig_mktype(vobh, name, VOB_MTYPE_LABEL_TYPE, view, event, slot); },
            [&] {
                // Creation passes 0 as the type because no dbid exists yet. With acquire set,
                // identical local types found by the check go into acquired.
                tbs_status_t status = check_eclipse(vobh, name, flags, 0, acquire, occurs, master_kind, &acquired);
                // The mastership rule applies only when acquiring. check_acquired_mastership
                // returns early unless the master kind is unshared and something was acquired.
                if (status == TBS_ST_OK && acquire != 0) {
                    status = check_acquired_mastership(name, master_kind, acquired);
                }
                if (status == TBS_ST_OK) {
                    status = lbtype_create(vobh, name, occurs, globalness, acquire, master_kind, event, nullptr,
                                           label_type);
                }
                // The new type stands even when a copy could not be acquired.
                if (status == TBS_ST_OK) acquisition = acquired.acquire(vobh, *label_type, event);
                return status;
            },
            [&] {
                // A view that cannot refresh its caches has said so; the creation stands.
                obj_inval_obj(vobh, *label_type, view, kOpMktype, 1);
                return *label_type;
            });
        // The session's failure wins; otherwise the acquisition status is returned. Example:
        // creation succeeds but one copy cannot be acquired, so the caller gets that failure while
        // the new type remains.
        return status != TBS_ST_OK ? status : acquisition;
    });
}

// Redefines one label type in one VOB with no eclipse check. The mastership argument goes straight
// to lbtype_redefine. vob_lbtype_redefine calls this directly for a non-global type and once per
// VOB for a global one.
tbs_status_t vob_lbtype_redefine_ordinary(vob_vob_h_t vobh, tbs_dbid_t label_type, vob_occurs_t occurs,
                                          int globalness, int master_kind, const char *view,
                                          const vob_event_info_t *event, int mastership) {
    return vob_barrier("vob_lbtype_redefine_ordinary", vobh, [&] {
        return type_write::public_session(
            vobh, [&](trig_session_t **slot) { return trig_modtype(vobh, label_type, view, event, slot); },
            [&] {
                return lbtype_redefine(vobh, label_type, occurs, globalness, master_kind, event, nullptr,
                                       mastership);
            },
            [&] {
                // Invalidates with the modify code, then yields the same dbid, because
                // redefinition keeps the type's identity.
                obj_inval_obj(vobh, label_type, view, kOpModtype, 1);
                return label_type;
            });
    });
}

tbs_status_t vob_lbtype_redefine(vob_vob_h_t vobh, tbs_dbid_t label_type, vob_occurs_t occurs, int globalness,
                                 int acquire, int master_kind, const char *view, const vob_event_info_t *event) {
    return vob_barrier("vob_lbtype_redefine", vobh, [&]() -> tbs_status_t {
        // A refused globalness change returns before the current globalness is read.
        tbs_status_t status = acc_check_globalness(kOpModtype, vobh, label_type, globalness);
        int current = TYPE_ORDINARY;
        if (status == TBS_ST_OK) status = type_get_globalness(vobh, label_type, &current);
        if (status != TBS_ST_OK) return status;
        // The global path needs a type that is already global and a request that keeps it global.
        // Example: a global type asked to become ordinary gives false and takes the ordinary path.
        const bool global = current == TYPE_GLOBAL && (globalness == TYPE_GLOBAL || globalness == kGlobalnessAsIs);
        // 30 when the type is asked to be, or stays, global; otherwise 18.
        const uint32_t flags = globalness == TYPE_GLOBAL || global ? 30 : 18;
        char name[kNameSize] = "";
        // The name is read by dbid because the eclipse check matches by name.
        if (status = map_obj_get_name(vobh, label_type, sizeof name, name); status != TBS_ST_OK) return status;
        Acquired acquired;
        // Unlike creation, the eclipse check receives the type's own dbid.
        if (status = check_eclipse(vobh, name, flags, label_type, acquire, occurs, master_kind, &acquired);
            status != TBS_ST_OK) {
            return status;
        }
        // For a non-global result, the type is redefined with mastership 1 and its copies are
        // acquired. The acquisition runs whatever the redefinition returned, and a redefinition
        // failure takes precedence in the result.
        if (!global) {
            status = vob_lbtype_redefine_ordinary(vobh, label_type, occurs, globalness, master_kind, view, event, 1);
            const tbs_status_t acquisition = acquired.acquire(vobh, label_type, event);
            return status != TBS_ST_OK ? status : acquisition;
        }
        // type_hierarchy::redefine_global calls the lambda for each VOB it reaches. The global
        // definition gets the requested globalness and mastership 1; each local copy gets
        // kGlobalnessAsIs and mastership 0.
        return type_hierarchy::redefine_global(
            vobh, label_type, VOB_MTYPE_LABEL_TYPE, name, utl_vocab::k_op_modify_global_lbtype, acquired, event,
            [&](vob_vob_h_t each, tbs_dbid_t type, bool definition) {
                return vob_lbtype_redefine_ordinary(each, type, occurs, definition ? globalness : kGlobalnessAsIs,
                                                    master_kind, view, event, definition ? 1 : 0);
            });
    });
}

// Deletes one label type in one VOB through the same public session. Because the type no longer
// exists, the completion step invalidates the view's caches as a whole with the removal code and
// yields dbid 0.
tbs_status_t vob_lbtype_delete_ordinary(vob_vob_h_t vobh, tbs_dbid_t label_type, int remove_all, const char *view,
                                        const vob_event_info_t *event, int mastership) {
    return vob_barrier("vob_lbtype_delete_ordinary", vobh, [&] {
        return type_write::public_session(
            vobh, [&](trig_session_t **slot) { return trig_rmtype(vobh, label_type, 0, view, event, slot); },
            [&] { return lbtype_delete(vobh, label_type, remove_all, event, nullptr, mastership); },
            [&]() -> tbs_dbid_t {
                utl_inval_all(view, kOpRmtype, 1);
                return 0;
            });
    });
}

tbs_status_t vob_lbtype_delete(vob_vob_h_t vobh, tbs_dbid_t label_type, int remove_all, const char *view,
                               const vob_event_info_t *event) {
    return vob_barrier("vob_lbtype_delete", vobh, [&]() -> tbs_status_t {
        int is_vermap = 0;
        // A label type that serves as a version map is handled here, apart from ordinary and
        // global label types.
        tbs_status_t status = vob_vermap_is_vermap(vobh, label_type, &is_vermap);
        if (status != TBS_ST_OK) return status;
        if (is_vermap != 0) {
            // Removing a version-map label type needs a privileged caller; anyone else gets the
            // baseline message and TBS_ST_FAILED.
            if (credutl_is_privileged(nullptr) == 0) {
                imsg_print(IMSG_ERROR, _utl_vob_msg_table_adr(), utl_vocab::k_msg_vermap_for_baseline);
                return TBS_ST_FAILED;
            }
            int ok = 0;
            if (status = vermap_ok_to_remove_lbtype(vobh, label_type, &ok); status != TBS_ST_OK) return status;
            // vermap_delete removes it only when vermap_ok_to_remove_lbtype reports it removable;
            // otherwise the in-use message is printed and TBS_ST_FAILED returned.
            if (ok != 0) return vermap_delete(vobh, label_type, 0, view, event);
            imsg_print(IMSG_ERROR, _utl_vob_msg_table_adr(), utl_vocab::k_msg_vermap_in_use);
            return TBS_ST_FAILED;
        }
        int globalness = TYPE_ORDINARY;
        if (status = vob_type_get_globalness(vobh, label_type, &globalness); status != TBS_ST_OK) return status;
        // An ordinary type is deleted in its own VOB with mastership 1.
        if (globalness == TYPE_ORDINARY) {
            return vob_lbtype_delete_ordinary(vobh, label_type, remove_all, view, event, 1);
        }
        // For a global type, delete_global calls the lambda for each VOB it reaches, with the
        // mastership it chooses for that VOB. remove_all is passed both to delete_global and to
        // each per-VOB deletion.
        return type_hierarchy::delete_global(
            vobh, label_type, VOB_MTYPE_LABEL_TYPE, remove_all, [&](vob_vob_h_t each, tbs_dbid_t type, int mastership) {
                return vob_lbtype_delete_ordinary(each, type, remove_all, view, event, mastership);
            });
    });
}

}  // extern "C"
