// Public writes of hyperlink types: the trigger session around each inner write, the eclipse
// check of the global-type hierarchy, and the global variants that reach a global definition
// and its local copies, each in its own VOB.
#include <vector>

#include "../vob_call.h"
#include "kssvclib/strutl.h"
#include "../type/type_frame.h"
#include "../type/type_hierarchy.h"
#include "vobstorlib/acc_check.h"
#include "vobstorlib/hltype.h"
#include "vobstorlib/lib.h"
#include "vobstorlib/map_obj.h"
#include "vobstorlib/obj_w.h"
#include "vobstorlib/type.h"
#include "vobstorlib/utl.h"
#include "vobstorlib/utl_v.h"
#include "vobstorlib/vob_type.h"

namespace {

using type_hierarchy::Acquired;

// Module identity passed to too_long and invalid_arg when this file reports an error.
constexpr vob_read::Module kModule{"vob", "lib/vob/vob_hltype_w"};
// Operation codes given to the cache invalidations and the access check: kOpMktype after a create,
// kOpRmtype after a delete, kOpModtype for the redefine access check and its invalidation.
constexpr vob_op_t kOpMktype = 5;
constexpr vob_op_t kOpRmtype = 6;
constexpr vob_op_t kOpModtype = 35;
// A globalness value that keeps the type's current globalness; redefine treats it as staying
// global, and local copies are always redefined with it.
constexpr int kGlobalnessAsIs = 3;
// Buffer size for the type name that redefine reads back from the type.
constexpr std::size_t kNameSize = 256;

// What a create or redefine asks a hyperlink type to be, for the eclipse check.
struct Asked {
    vob_occurs_t from_occurs;
    vob_occurs_t to_occurs;
    int master_kind;
};

// The eclipse check of a hyperlink-type definition in the global-type hierarchy; with
// acquire, the identical local types it finds go to *acquired instead of counting as eclipses.
tbs_status_t check_eclipse(vob_vob_h_t vobh, const char *name, uint32_t flags, tbs_dbid_t type, int acquire,
                           const Asked &asked, Acquired *acquired) {
    // The name is copied into the fixed-size field of type_data_t; a name that does not fit ends
    // the call with a too-long error before any hierarchy check runs.
    type_data_t data{};
    if (strutl_cpy_buf(sizeof data.name, data.name, name) != 0) return vob_read::too_long(kModule, __LINE__);
    data.mtype = VOB_MTYPE_HLINK_TYPE;
    data.vobh = vobh;
    // Note the crossing: the type data's occurs takes to_occurs and second_occurs takes
    // from_occurs.
    data.occurs = static_cast<int>(asked.to_occurs);
    data.second_occurs = static_cast<int>(asked.from_occurs);
    data.master_kind = asked.master_kind;
    return type_hierarchy::check_eclipse(data, flags, type, acquire, acquired);
}

// One hyperlink-type redefine in one VOB. public_session gets three steps: trig_modtype fills the
// trigger slot, hltype_redefine does the write, then the post step invalidates the view's cached
// copy of the type and yields its dbid. mastership is 1 for a definition and 0 for the local
// copies of a global type.
tbs_status_t redefine_ordinary(vob_vob_h_t vobh, tbs_dbid_t hltype, const Asked &asked, int globalness,
                               const tbs_dbid_t *attr_types, int count, const char *view,
                               const vob_event_info_t *event, int mastership) {
    return vob_barrier("vob_hltype_redefine_ordinary", vobh, [&] {
        return type_write::public_session(
            vobh, [&](trig_session_t **slot) { return trig_modtype(vobh, hltype, view, event, slot); },
            [&] {
                return hltype_redefine(vobh, hltype, asked.from_occurs, asked.to_occurs, globalness,
                                       asked.master_kind, attr_types, count, event, nullptr, mastership);
            },
            [&] {
                obj_inval_obj(vobh, hltype, view, kOpModtype, 1);
                return hltype;
            });
    });
}

// One hyperlink-type delete in one VOB, built like redefine_ordinary. Since the type no longer
// exists afterwards, the post step invalidates everything cached for the view and yields 0 rather
// than a dbid.
tbs_status_t delete_ordinary(vob_vob_h_t vobh, tbs_dbid_t hltype, int remove_all, const char *view,
                             const vob_event_info_t *event, int mastership) {
    return vob_barrier("vob_hltype_delete_ordinary", vobh, [&] {
        return type_write::public_session(
            vobh, [&](trig_session_t **slot) { return trig_rmtype(vobh, hltype, 0, view, event, slot); },
            [&] { return hltype_delete(vobh, hltype, remove_all, event, nullptr, mastership); },
            [&]() -> tbs_dbid_t {
                utl_inval_all(view, kOpRmtype, 1);
                return 0;
            });
    });
}

}  // namespace

extern "C" {

tbs_status_t vob_hltype_create(vob_vob_h_t vobh, const char *name, vob_occurs_t from_occurs, vob_occurs_t to_occurs,
                               int globalness, int acquire, int master_kind, const tbs_dbid_t *attr_types, int count,
                               const char *view, const vob_event_info_t *event, tbs_dbid_t *hltype) {
    return vob_barrier("vob_hltype_create", vobh, [&]() -> tbs_status_t {
        // The output is zeroed first so that every failure path leaves 0 behind; a null output is
        // rejected only after this guarded write.
        if (hltype != nullptr) *hltype = 0;
        if (hltype == nullptr) return vob_read::invalid_arg(kModule, "vob_hltype_create", __LINE__);
        // Eclipse-check flags from the requested globalness: TYPE_GLOBAL gives 6, TYPE_LOCAL_COPY
        // gives 0, and any other value, ordinary for example, gives 2.
        const uint32_t flags = globalness == TYPE_GLOBAL ? 6 : globalness == TYPE_LOCAL_COPY ? 0 : 2;
        Acquired acquired;
        tbs_status_t acquisition = TBS_ST_OK;
        // The session runs the trigger step first, then the body, then the post step, whose value
        // is the created dbid.
        const tbs_status_t status = type_write::public_session(
            vobh,
            [&](trig_session_t **slot) { return trig_mktype(vobh, name, VOB_MTYPE_HLINK_TYPE, view, event, slot); },
            [&] {
                // Type 0 is passed because no type exists yet. Identical local types found under
                // acquire are collected into acquired, to be taken over after the create succeeds.
                tbs_status_t status = check_eclipse(vobh, name, flags, 0, acquire,
                                                    Asked{from_occurs, to_occurs, master_kind}, &acquired);
                if (status == TBS_ST_OK) {
                    status = hltype_create(vobh, name, from_occurs, to_occurs, globalness, acquire, master_kind,
                                           attr_types, count, event, nullptr, hltype);
                }
                // The new type stands even when a copy could not be acquired.
                if (status == TBS_ST_OK) acquisition = acquired.acquire(vobh, *hltype, event);
                return status;
            },
            [&] {
                // A view that cannot refresh its caches has said so; the creation stands.
                obj_inval_obj(vobh, *hltype, view, kOpMktype, 1);
                return *hltype;
            });
        // A create failure wins. The acquisition status is reported only when the create itself
        // succeeded.
        return status != TBS_ST_OK ? status : acquisition;
    });
}

tbs_status_t vob_hltype_redefine(vob_vob_h_t vobh, tbs_dbid_t hltype, vob_occurs_t from_occurs,
                                 vob_occurs_t to_occurs, int globalness, int acquire, int master_kind,
                                 const tbs_dbid_t *attr_types, int count, const char *view,
                                 const vob_event_info_t *event) {
    return vob_barrier("vob_hltype_redefine", vobh, [&]() -> tbs_status_t {
        // A negative count, or a positive count with no array, is refused before any access check
        // or read.
        if (count < 0 || (count > 0 && attr_types == nullptr)) {
            return vob_read::invalid_arg(kModule, "vob_hltype_redefine", __LINE__);
        }
        // The access check on the requested globalness comes first; the current globalness is read
        // only if that check passes.
        tbs_status_t status = acc_check_globalness(kOpModtype, vobh, hltype, globalness);
        int current = TYPE_ORDINARY;
        if (status == TBS_ST_OK) status = type_get_globalness(vobh, hltype, &current);
        if (status != TBS_ST_OK) return status;
        // The global path is taken only when the type is global now and the request keeps it
        // global or as-is. Example: current TYPE_GLOBAL with globalness 3 gives global true and
        // flags 30. Current ordinary with TYPE_GLOBAL gives global false, yet flags is still 30;
        // otherwise flags is 18.
        const bool global = current == TYPE_GLOBAL && (globalness == TYPE_GLOBAL || globalness == kGlobalnessAsIs);
        const uint32_t flags = globalness == TYPE_GLOBAL || global ? 30 : 18;
        char name[kNameSize] = "";
        // The eclipse check needs the type's name, so it is read from the type itself.
        if (status = map_obj_get_name(vobh, hltype, sizeof name, name); status != TBS_ST_OK) return status;
        const Asked asked{from_occurs, to_occurs, master_kind};
        Acquired acquired;
        // Unlike create, the existing type's dbid is passed to the eclipse check.
        if (status = check_eclipse(vobh, name, flags, hltype, acquire, asked, &acquired); status != TBS_ST_OK) {
            return status;
        }
        // Ordinary or local-copy path: one redefine with mastership 1. Acquisition runs whatever
        // the redefine returned, but its status is returned only when the redefine succeeded.
        if (!global) {
            status = redefine_ordinary(vobh, hltype, asked, globalness, attr_types, count, view, event, 1);
            const tbs_status_t acquisition = acquired.acquire(vobh, hltype, event);
            return status != TBS_ST_OK ? status : acquisition;
        }
        // Set by the definition callback. The copies resolve attribute types from this VOB, so
        // redefine_global must visit the definition before any copy.
        vob_vob_h_t admin = nullptr;
        return type_hierarchy::redefine_global(
            vobh, hltype, VOB_MTYPE_HLINK_TYPE, name, 0, acquired, event,
            [&](vob_vob_h_t each, tbs_dbid_t type, bool definition) -> tbs_status_t {
                if (definition) {
                    admin = each;
                    return redefine_ordinary(each, type, asked, globalness, attr_types, count, view, event, 1);
                }
                // The copy takes the same-named attribute types of its own VOB.
                std::vector<tbs_dbid_t> copy_attr_types(static_cast<std::size_t>(count), 0);
                for (int n = 0; n < count; ++n) {
                    // Each attribute type of the definition is matched by name in the copy's VOB,
                    // with VOB_MSG_CLIENT_NO_ATTYPE as the message for a miss. The first lookup
                    // that fails ends this copy's redefine with that status.
                    if (const tbs_status_t found =
                            type_hierarchy::same_named(admin, attr_types[n], VOB_MTYPE_ATTR_TYPE, each,
                                                       VOB_MSG_CLIENT_NO_ATTYPE,
                                                       &copy_attr_types[static_cast<std::size_t>(n)]);
                        found != TBS_ST_OK) {
                        return found;
                    }
                }
                // Copies keep their own globalness (as-is), use the translated attribute types,
                // and run with mastership 0.
                return redefine_ordinary(each, type, asked, kGlobalnessAsIs, copy_attr_types.data(), count, view,
                                         event, 0);
            });
    });
}

tbs_status_t vob_hltype_delete(vob_vob_h_t vobh, tbs_dbid_t hltype, int remove_all, const char *view,
                               const vob_event_info_t *event) {
    return vob_barrier("vob_hltype_delete", vobh, [&]() -> tbs_status_t {
        int globalness = TYPE_ORDINARY;
        // Only an ordinary type is deleted directly; any other globalness goes through the
        // global-type hierarchy.
        const tbs_status_t status = vob_type_get_globalness(vobh, hltype, &globalness);
        if (status != TBS_ST_OK) return status;
        if (globalness == TYPE_ORDINARY) return delete_ordinary(vobh, hltype, remove_all, view, event, 1);
        // delete_global calls back once per affected VOB, and each call supplies the mastership
        // used for that VOB's delete.
        return type_hierarchy::delete_global(vobh, hltype, VOB_MTYPE_HLINK_TYPE, remove_all,
                                             [&](vob_vob_h_t each, tbs_dbid_t type, int mastership) {
                                                 return delete_ordinary(each, type, remove_all, view, event,
                                                                        mastership);
                                             });
    });
}

}  // extern "C"
