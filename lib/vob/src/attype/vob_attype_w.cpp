// Public writes of attribute types: the trigger session around each inner write, the eclipse
// check of the global-type hierarchy, and the global variants that reach a global definition
// and its local copies, each in its own VOB.
#include "../vob_call.h"
#include "kssvclib/strutl.h"
#include "../type/type_frame.h"
#include "../type/type_hierarchy.h"
#include "vobstorlib/acc_check.h"
#include "vobstorlib/attype.h"
#include "vobstorlib/lib.h"
#include "vobstorlib/map_cred.h"
#include "vobstorlib/map_obj.h"
#include "vobstorlib/obj_w.h"
#include "vobstorlib/type.h"
#include "vobstorlib/utl.h"
#include "vobstorlib/utl_v.h"
#include "vobstorlib/vob_type.h"

namespace {

using type_hierarchy::Acquired;
using type_hierarchy::Hierarchy;

// Module identity given to vob_read when it reports an invalid argument or a name that is too
// long.
constexpr vob_read::Module kModule{"vob", "lib/vob/vob_attype_w"};
// Operation codes handed to obj_inval_obj or utl_inval_all after each successful write: kOpMktype
// after create, kOpRmtype after delete, kOpModtype after redefine.
constexpr vob_op_t kOpMktype = 5;
constexpr vob_op_t kOpRmtype = 6;
constexpr vob_op_t kOpModtype = 35;
// A globalness value of 3 keeps a type's current globalness; vob_attype_redefine compares against
// it, and each local copy is redefined with it.
constexpr int kGlobalnessAsIs = 3;
// Size of the buffer that map_obj_get_name fills with the type's name before the eclipse check.
constexpr std::size_t kNameSize = 256;
// The "vob" catalog's refusal to remove the FeatureLevel attribute type.
constexpr int kMsgNoRmFeatureLevelAttype = 83;

// The eclipse check of an attribute-type definition in the global-type hierarchy.
tbs_status_t check_eclipse(vob_vob_h_t vobh, const char *name, uint32_t flags, tbs_dbid_t type, int acquire,
                           vob_occurs_t occurs, int master_kind, const vob_attype_vinfo_t *vinfo,
                           Acquired *acquired) {
    // Fills a zeroed type_data_t with the VOB, occurrence, master kind and a by-value copy of
    // vinfo, then leaves the decision to type_hierarchy::check_eclipse. A null name or vinfo fails
    // as an invalid argument, and a name that does not fit data.name fails as too long, before any
    // hierarchy work.
    type_data_t data{};
    if (name == nullptr || vinfo == nullptr) return vob_read::invalid_arg(kModule, "check_eclipse", __LINE__);
    if (strutl_cpy_buf(sizeof data.name, data.name, name) != 0) return vob_read::too_long(kModule, __LINE__);
    data.mtype = VOB_MTYPE_ATTR_TYPE;
    data.vobh = vobh;
    data.occurs = occurs;
    data.vinfo = *vinfo;
    data.master_kind = master_kind;
    return type_hierarchy::check_eclipse(data, flags, type, acquire, acquired);
}

}  // namespace

extern "C" {

// Creation runs as one trigger session. The setup fires the make-type triggers, the write does the
// eclipse check, then attype_create, then acquisition, and the last step invalidates the new
// object in the view and returns its dbid.
tbs_status_t vob_attype_create(vob_vob_h_t vobh, const char *name, vob_occurs_t occurs, int globalness, int acquire,
                               int master_kind, const vob_attype_vinfo_t *vinfo, const char *view,
                               const vob_event_info_t *event, tbs_dbid_t *attr_type) {
    return vob_barrier("vob_attype_create", vobh, [&]() -> tbs_status_t {
        // The output is cleared before the null check, so every failure after that point leaves
        // *attr_type at 0.
        if (attr_type != nullptr) *attr_type = 0;
        if (attr_type == nullptr) return vob_read::invalid_arg(kModule, "vob_attype_create", __LINE__);
        // Maps the caller's globalness onto eclipse flags. For example, 1 gives 6, 2 gives 0, and
        // any other value, 0 or 3 included, gives 2.
        const uint32_t flags = globalness == 1 ? 6 : globalness == 2 ? 0 : 2;
        Acquired acquired;
        tbs_status_t acquisition = TBS_ST_OK;
        const tbs_status_t status = type_write::public_session(
            vobh,
            [&](trig_session_t **slot) { return trig_mktype(vobh, name, VOB_MTYPE_ATTR_TYPE, view, event, slot); },
            [&] {
                // attype_create runs only when the eclipse check passes, and acquisition only when
                // the create passes. Acquisition's status is kept outside the session, so it
                // cannot undo the creation.
                tbs_status_t status =
                    check_eclipse(vobh, name, flags, 0, acquire, occurs, master_kind, vinfo, &acquired);
                if (status == TBS_ST_OK) {
                    status = attype_create(vobh, name, occurs, globalness, acquire, master_kind, vinfo, event, nullptr,
                                           1, attr_type);
                }
                // The new type stands even when a copy could not be acquired.
                if (status == TBS_ST_OK) acquisition = acquired.acquire(vobh, *attr_type, event);
                return status;
            },
            [&] {
                // A view that cannot refresh its caches has said so; the creation stands.
                obj_inval_obj(vobh, *attr_type, view, kOpMktype, 1);
                return *attr_type;
            });
        // A failed session outranks everything else; only when it succeeded does a failed
        // acquisition become the result.
        return status != TBS_ST_OK ? status : acquisition;
    });
}

// With apply 0 this only checks: it opens the modify-type triggers, fires the pre-triggers and
// runs attype_redefine_check, without changing the type. Any other apply value redefines it in a
// full session and then invalidates the type in the view.
tbs_status_t vob_attype_redefine_ordinary(vob_vob_h_t vobh, tbs_dbid_t attr_type, vob_occurs_t occurs,
                                          int globalness, int master_kind, const vob_attype_vinfo_t *vinfo,
                                          const char *view, const vob_event_info_t *event, int mastership,
                                          int apply) {
    return vob_barrier("vob_attype_redefine_ordinary", vobh, [&]() -> tbs_status_t {
        const auto setup = [&](trig_session_t **slot) { return trig_modtype(vobh, attr_type, view, event, slot); };
        if (apply == 0) {
            // Only the triggers object holds the session slot for the check-only path; setup must
            // succeed before fire_pre is called.
            trig_frame::TypeTriggers triggers(vobh);
            tbs_status_t status = setup(&triggers.session());
            if (status == TBS_ST_OK) status = triggers.fire_pre();
            if (status != TBS_ST_OK) return status;
            return attype_redefine_check(vobh, attr_type, occurs, globalness, master_kind, vinfo, mastership);
        }
        return type_write::public_session(
            vobh, setup,
            [&] {
                return attype_redefine(vobh, attr_type, occurs, globalness, master_kind, vinfo, event, nullptr,
                                       mastership);
            },
            [&] {
                obj_inval_obj(vobh, attr_type, view, kOpModtype, 1);
                return attr_type;
            });
    });
}

// Checks globalness access and the eclipse first, then redefines. An ordinary type is redefined in
// place. A global type is redefined through its hierarchy: its definition in the admin VOB and
// each local copy in that copy's VOB.
tbs_status_t vob_attype_redefine(vob_vob_h_t vobh, tbs_dbid_t attr_type, vob_occurs_t occurs, int globalness,
                                 int acquire, int master_kind, const vob_attype_vinfo_t *vinfo, const char *view,
                                 const vob_event_info_t *event) {
    return vob_barrier("vob_attype_redefine", vobh, [&]() -> tbs_status_t {
        tbs_status_t status = acc_check_globalness(kOpModtype, vobh, attr_type, globalness);
        int current = TYPE_ORDINARY;
        if (status == TBS_ST_OK) status = type_get_globalness(vobh, attr_type, &current);
        if (status != TBS_ST_OK) return status;
        // The global path is taken only when the type is global now and the caller asks for global
        // or as-is. For example, a global type asked to become ordinary (TYPE_ORDINARY) gets
        // global false and flags 18.
        const bool global = current == TYPE_GLOBAL && (globalness == TYPE_GLOBAL || globalness == kGlobalnessAsIs);
        // The flags are 30 when the caller asks for global or the type stays global, and 18
        // otherwise.
        const uint32_t flags = globalness == TYPE_GLOBAL || global ? 30 : 18;
        char name[kNameSize] = "";
        // The name is read here because it is needed both by check_eclipse and by the error
        // message about copies that were not redefined.
        if (status = map_obj_get_name(vobh, attr_type, sizeof name, name); status != TBS_ST_OK) return status;
        Acquired acquired;
        if (status = check_eclipse(vobh, name, flags, attr_type, acquire, occurs, master_kind, vinfo, &acquired);
            status != TBS_ST_OK) {
            return status;
        }
        // This call is applied with mastership 1. Acquisition runs even after a failed
        // redefinition, but the redefinition's status wins.
        if (!global) {
            status = vob_attype_redefine_ordinary(vobh, attr_type, occurs, globalness, master_kind, vinfo, view,
                                                  event, 1, 1);
            const tbs_status_t acquisition = acquired.acquire(vobh, attr_type, event);
            return status != TBS_ST_OK ? status : acquisition;
        }
        Hierarchy hierarchy;
        // hierarchy.read supplies the admin VOB, the definition's dbid there, and count copies
        // reachable through copy_vob(i) and copy(i).
        if (status = hierarchy.read(vobh, attr_type); status != TBS_ST_OK) return status;
        // With copies the definition is only checked first, and changed after them.
        const int copies = hierarchy.count;
        if (status = vob_attype_redefine_ordinary(hierarchy.admin, hierarchy.definition, occurs, globalness,
                                                  master_kind, vinfo, view, event, 1, copies == 0 ? 1 : 0);
            status != TBS_ST_OK) {
            return status;
        }
        bool all = true;
        bool stopped = false;
        // Copies are redefined with mastership 0 and the as-is globalness. A failed copy does not
        // stop the loop; only TBS_ST_RETRY_2 does.
        for (int i = 0; i < copies && !stopped; ++i) {
            const tbs_status_t copied =
                vob_attype_redefine_ordinary(hierarchy.copy_vob(i), hierarchy.copy(i), occurs, kGlobalnessAsIs,
                                             master_kind, vinfo, view, event, 0, 1);
            // all turns false on the first failure of any copy and stays false.
            all = copied == TBS_ST_OK && all;
            stopped = copied == TBS_ST_RETRY_2;
        }
        // After a stop, the definition stays unchanged. Because a stop also cleared all, the
        // result is then TBS_ST_FAILED.
        if (copies > 0 && !stopped) {
            status = vob_attype_redefine_ordinary(hierarchy.admin, hierarchy.definition, occurs, globalness,
                                                  master_kind, vinfo, view, event, 1, 1);
        }
        if (!all) {
            imsg_print(IMSG_ERROR, _vob_vob_msg_table_adr(), VOB_MSG_GLOBAL_COPIES_NOT_REDEFINED,
                       utl_mtype_to_str(VOB_MTYPE_ATTR_TYPE), name, map_get_any_vob_name(hierarchy.admin));
        }
        // Acquisition is attempted against the definition even when copies failed. Any failed copy
        // makes the result TBS_ST_FAILED, ahead of every other status.
        const tbs_status_t acquisition = acquired.acquire(hierarchy.admin, hierarchy.definition, event);
        if (!all) return TBS_ST_FAILED;
        return status != TBS_ST_OK ? status : acquisition;
    });
}

// Deletes one type in one VOB inside a remove-type trigger session. No triggers run for the
// FeatureLevel type: the error message is printed and TBS_ST_FAILED is returned.
tbs_status_t vob_attype_delete_ordinary(vob_vob_h_t vobh, tbs_dbid_t attr_type, int remove_all, const char *view,
                                        const vob_event_info_t *event, int mastership) {
    return vob_barrier("vob_attype_delete_ordinary", vobh, [&]() -> tbs_status_t {
        // The VOB's feature level lives in its FeatureLevel type; one that cannot be found
        // stops nothing.
        tbs_dbid_t feature_level = 0;
        if (attype_lookup_feature_level_attype(vobh, &feature_level) == TBS_ST_OK && feature_level == attr_type) {
            imsg_print(IMSG_ERROR, _vob_vob_msg_table_adr(), kMsgNoRmFeatureLevelAttype);
            return TBS_ST_FAILED;
        }
        return type_write::public_session(
            vobh, [&](trig_session_t **slot) { return trig_rmtype(vobh, attr_type, 0, view, event, slot); },
            [&] { return attype_delete(vobh, attr_type, remove_all, event, nullptr, mastership); },
            [&]() -> tbs_dbid_t {
                utl_inval_all(view, kOpRmtype, 1);
                return 0;
            });
    });
}

// An ordinary type is deleted here with mastership 1. Any other globalness goes to
// type_hierarchy::delete_global, which is given delete_ordinary to call with a VOB, a type and a
// mastership value.
tbs_status_t vob_attype_delete(vob_vob_h_t vobh, tbs_dbid_t attr_type, int remove_all, const char *view,
                               const vob_event_info_t *event) {
    return vob_barrier("vob_attype_delete", vobh, [&]() -> tbs_status_t {
        int globalness = TYPE_ORDINARY;
        if (const tbs_status_t status = vob_type_get_globalness(vobh, attr_type, &globalness); status != TBS_ST_OK) {
            return status;
        }
        const auto delete_ordinary = [&](vob_vob_h_t each, tbs_dbid_t type, int mastership) {
            return vob_attype_delete_ordinary(each, type, remove_all, view, event, mastership);
        };
        if (globalness == TYPE_ORDINARY) return delete_ordinary(vobh, attr_type, 1);
        return type_hierarchy::delete_global(vobh, attr_type, VOB_MTYPE_ATTR_TYPE, remove_all, delete_ordinary);
    });
}

}  // extern "C"
