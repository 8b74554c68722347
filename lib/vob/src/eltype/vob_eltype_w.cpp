// Public writes of element types: the trigger session around each inner write, the eclipse
// check of the global-type hierarchy, and the global variants that reach a global definition
// and its local copies, each in its own VOB.
#include <vector>

#include "../vob_call.h"
#include "kssvclib/strutl.h"
#include "../type/type_frame.h"
#include "../type/type_hierarchy.h"
#include "vobstorlib/acc_check.h"
#include "vobstorlib/eltype.h"
#include "vobstorlib/lib.h"
#include "vobstorlib/map.h"
#include "vobstorlib/map_cred.h"
#include "vobstorlib/map_obj.h"
#include "vobstorlib/obj_w.h"
#include "vobstorlib/type.h"
#include "vobstorlib/utl.h"
#include "vobstorlib/utl_v.h"
#include "vobstorlib/vob_type.h"

namespace {

using type_hierarchy::Acquired;

// Module identity passed to vob_read::too_long and vob_read::invalid_arg when they build an error
// status.
constexpr vob_read::Module kModule{"vob", "lib/vob/vob_eltype_w"};
// Operation codes for the post-write cache invalidation: kOpMktype after a create, kOpRmtype after
// a delete, and kOpModtype after a redefine, which acc_check_globalness also receives before it.
constexpr vob_op_t kOpMktype = 5;
constexpr vob_op_t kOpRmtype = 6;
constexpr vob_op_t kOpModtype = 35;
// Globalness given to each local copy when it is redefined; a stored global type asked for this
// value stays on the global redefine path.
constexpr int kGlobalnessAsIs = 3;
// Buffer size for the type name read by map_obj_get_name in vob_eltype_redefine.
constexpr std::size_t kNameSize = 256;

// What a create or redefine asks an element type to be, for the eclipse check.
struct Asked {
    // May be null; check_eclipse then copies an empty manager name.
    const char *manager;
    tbs_dbid_t supertype;
    int preserve;
    // Create leaves VOB_MTYPE_FILE_ELEM unless acquiring, when it takes the supertype's; redefine
    // leaves VOB_MTYPE_NONE unless acquiring, when it reads the type's own.
    vob_mtype_t elem_mtype;
    int merge_type;
};

// The eclipse check of an element-type definition in the global-type hierarchy; with acquire,
// the identical local types it finds go to *acquired instead of counting as eclipses.
tbs_status_t check_eclipse(vob_vob_h_t vobh, const char *name, uint32_t flags, tbs_dbid_t type, int acquire,
                           const Asked &asked, Acquired *acquired) {
    // Zero-initialised, so every field not set below reaches the hierarchy check as zero.
    type_data_t data{};
    // A name or manager that does not fit its fixed buffer fails as too long before any hierarchy
    // work is done.
    if (strutl_cpy_buf(sizeof data.name, data.name, name) != 0 ||
        strutl_cpy_buf(sizeof data.mgr_name, data.mgr_name, asked.manager != nullptr ? asked.manager : "") != 0) {
        return vob_read::too_long(kModule, __LINE__);
    }
    // The mtype is always the element-type kind; the other fields come from the request, not from
    // a stored type.
    data.mtype = VOB_MTYPE_ELEM_TYPE;
    data.vobh = vobh;
    data.supertype = asked.supertype;
    data.preserve = asked.preserve;
    data.elem_mtype = asked.elem_mtype;
    data.merge_type = asked.merge_type;
    return type_hierarchy::check_eclipse(data, flags, type, acquire, acquired);
}

using type_hierarchy::same_named;

}  // namespace

extern "C" {

// Creates an element type inside a trigger session after an eclipse check; the result is the
// creation's failure if there is one, otherwise the outcome of acquiring the identical local types
// that were found.
tbs_status_t vob_eltype_create(vob_vob_h_t vobh, const char *name, const char *manager, tbs_dbid_t supertype,
                               int globalness, int acquire, const tbs_dbid_t *attr_types, int count, int preserve,
                               int merge_type, const char *view, const vob_event_info_t *event, tbs_dbid_t *eltype) {
    return vob_barrier("vob_eltype_create", vobh, [&]() -> tbs_status_t {
        // The output is cleared first, so a caller sees 0 unless eltype_create sets it.
        if (eltype != nullptr) *eltype = 0;
        if (eltype == nullptr) return vob_read::invalid_arg(kModule, "vob_eltype_create", __LINE__);
        // Eclipse flags by case: TYPE_GLOBAL gives 6, TYPE_LOCAL_COPY gives 0, and any other
        // globalness gives 2.
        const uint32_t flags = globalness == TYPE_GLOBAL ? 6 : globalness == TYPE_LOCAL_COPY ? 0 : 2;
        Acquired acquired;
        // Kept apart from status so that an acquisition failure is reported only when the create
        // itself succeeded.
        tbs_status_t acquisition = TBS_ST_OK;
        const tbs_status_t status = type_write::public_session(
            vobh,
            [&](trig_session_t **slot) { return trig_mktype(vobh, name, VOB_MTYPE_ELEM_TYPE, view, event, slot); },
            [&] {
                // The element mtype defaults to file elements; only with acquire is it replaced by
                // the supertype's.
                Asked asked{manager, supertype, preserve, VOB_MTYPE_FILE_ELEM, merge_type};
                tbs_status_t status = TBS_ST_OK;
                if (acquire != 0) {
                    status = eltype_get_elem_mtype(vobh, supertype, &asked.elem_mtype);
                    // A supertype that reports no element mtype falls back to file elements, so
                    // the eclipse check compares that instead of none.
                    if (asked.elem_mtype == VOB_MTYPE_NONE) asked.elem_mtype = VOB_MTYPE_FILE_ELEM;
                }
                // A type of 0 marks a new definition; with acquire, the matches are gathered into
                // acquired for use after the create.
                if (status == TBS_ST_OK) status = check_eclipse(vobh, name, flags, 0, acquire, asked, &acquired);
                if (status == TBS_ST_OK) {
                    // Runs only after a clean eclipse check, so an eclipsing definition creates
                    // nothing.
                    status = eltype_create(vobh, name, manager, supertype, globalness, acquire, attr_types, count,
                                           preserve, merge_type, event, nullptr, eltype);
                }
                // The new type stands even when a copy could not be acquired.
                if (status == TBS_ST_OK) acquisition = acquired.acquire(vobh, *eltype, event);
                return status;
            },
            [&] {
                // A view that cannot refresh its caches has said so; the creation stands.
                obj_inval_obj(vobh, *eltype, view, kOpMktype, 1);
                // Reads the dbid that eltype_create stored through eltype in the write lambda.
                return *eltype;
            });
        // Example: the create succeeds but acquiring fails with status S; the caller gets S, while
        // the new type remains.
        return status != TBS_ST_OK ? status : acquisition;
    });
}

// Redefines one type in one VOB within a trigger session; mastership goes to eltype_redefine, with
// 1 from direct and definition calls and 0 for local copies.
tbs_status_t vob_eltype_redefine_ordinary(vob_vob_h_t vobh, tbs_dbid_t eltype, const char *manager,
                                          tbs_dbid_t supertype, int globalness, const tbs_dbid_t *attr_types,
                                          int count, int preserve, int merge_type, const char *view,
                                          const vob_event_info_t *event, int mastership) {
    return vob_barrier("vob_eltype_redefine_ordinary", vobh, [&] {
        return type_write::public_session(
            vobh, [&](trig_session_t **slot) { return trig_modtype(vobh, eltype, view, event, slot); },
            [&] {
                return eltype_redefine(vobh, eltype, manager, supertype, globalness, attr_types, count, preserve,
                                       merge_type, event, nullptr, mastership);
            },
            [&] {
                // Invalidates only this type, using the redefine operation code.
                obj_inval_obj(vobh, eltype, view, kOpModtype, 1);
                return eltype;
            });
    });
}

// Checks access, globalness and the eclipse hierarchy first, then redefines either the single type
// or a global definition together with its copies.
tbs_status_t vob_eltype_redefine(vob_vob_h_t vobh, tbs_dbid_t eltype, const char *manager, tbs_dbid_t supertype,
                                 int globalness, int acquire, const tbs_dbid_t *attr_types, int count, int preserve,
                                 int merge_type, const char *view, const vob_event_info_t *event) {
    return vob_barrier("vob_eltype_redefine", vobh, [&]() -> tbs_status_t {
        // A negative count, or a positive count with no array, is refused before any lookup.
        if (count < 0 || (count > 0 && attr_types == nullptr)) {
            return vob_read::invalid_arg(kModule, "vob_eltype_redefine", __LINE__);
        }
        // Access is checked for the requested globalness and then the stored globalness is read;
        // either failure ends the call.
        tbs_status_t status = acc_check_globalness(kOpModtype, vobh, eltype, globalness);
        int current = TYPE_ORDINARY;
        if (status == TBS_ST_OK) status = type_get_globalness(vobh, eltype, &current);
        if (status != TBS_ST_OK) return status;
        // Example: a stored global type asked for TYPE_GLOBAL or kGlobalnessAsIs takes the global
        // path; asked for any other globalness, it is redefined as an ordinary type here.
        const bool global = current == TYPE_GLOBAL && (globalness == TYPE_GLOBAL || globalness == kGlobalnessAsIs);
        // Eclipse flags are 30 for a global request or global path, and 18 otherwise.
        const uint32_t flags = globalness == TYPE_GLOBAL || global ? 30 : 18;
        char name[kNameSize] = "";
        // The eclipse check compares the stored name, not a caller value.
        if (status = map_obj_get_name(vobh, eltype, sizeof name, name); status != TBS_ST_OK) return status;
        Asked asked{manager, supertype, preserve, VOB_MTYPE_NONE, merge_type};
        if (acquire != 0) {
            int own_preserve = 0;
            // With acquire, the type's own element mtype replaces VOB_MTYPE_NONE for the
            // comparison.
            if (status = eltype_get_info(vobh, eltype, &asked.elem_mtype, &own_preserve); status != TBS_ST_OK) {
                return status;
            }
        }
        Acquired acquired;
        if (status = check_eclipse(vobh, name, flags, eltype, acquire, asked, &acquired); status != TBS_ST_OK) {
            return status;
        }
        if (!global) {
            // This path goes through the public wrapper and so opens its own trigger session;
            // acquisition runs even when the redefine fails, but its status is reported only on
            // success.
            status = vob_eltype_redefine_ordinary(vobh, eltype, manager, supertype, globalness, attr_types, count,
                                                  preserve, merge_type, view, event, 1);
            const tbs_status_t acquisition = acquired.acquire(vobh, eltype, event);
            return status != TBS_ST_OK ? status : acquisition;
        }
        // The definition callback sets admin and every copy callback reads it to resolve names, so
        // copies rely on the definition having been visited first; otherwise admin is still null.
        vob_vob_h_t admin = nullptr;
        return type_hierarchy::redefine_global(
            vobh, eltype, VOB_MTYPE_ELEM_TYPE, name, 0, acquired, event,
            [&](vob_vob_h_t each, tbs_dbid_t type, bool definition) -> tbs_status_t {
                if (definition) {
                    admin = each;
                    return vob_eltype_redefine_ordinary(each, type, manager, supertype, globalness, attr_types, count,
                                                        preserve, merge_type, view, event, 1);
                }
                // The copy takes the same-named supertype and attribute types of its own VOB.
                tbs_dbid_t copy_supertype = 0;
                // One slot per attribute type, filled in the same order as attr_types.
                std::vector<tbs_dbid_t> copy_attr_types(static_cast<std::size_t>(count), 0);
                // A missing same-named supertype or attribute type in the copy's VOB ends that
                // copy with the lookup's status, and nothing is redefined there.
                tbs_status_t found = same_named(admin, supertype, VOB_MTYPE_ELEM_TYPE, each, VOB_MSG_CLIENT_NO_ELTYPE,
                                                &copy_supertype);
                for (int n = 0; n < count && found == TBS_ST_OK; ++n) {
                    found = same_named(admin, attr_types[n], VOB_MTYPE_ATTR_TYPE, each, VOB_MSG_CLIENT_NO_ATTYPE,
                                       &copy_attr_types[static_cast<std::size_t>(n)]);
                }
                if (found != TBS_ST_OK) return found;
                // Each copy keeps its globalness as it is and is redefined with mastership 0.
                return vob_eltype_redefine_ordinary(each, type, manager, copy_supertype, kGlobalnessAsIs,
                                                    copy_attr_types.data(), count, preserve, merge_type, view, event,
                                                    0);
            });
    });
}

// Deletes one type in one VOB inside a trigger session; on success, the whole view's caches are
// invalidated instead of a single object.
tbs_status_t vob_eltype_delete_ordinary(vob_vob_h_t vobh, tbs_dbid_t eltype, int remove_all, const char *view,
                                        const vob_event_info_t *event, int mastership) {
    return vob_barrier("vob_eltype_delete_ordinary", vobh, [&] {
        return type_write::public_session(
            vobh, [&](trig_session_t **slot) { return trig_rmtype(vobh, eltype, 0, view, event, slot); },
            [&] { return eltype_delete(vobh, eltype, remove_all, event, view, nullptr, mastership); },
            [&]() -> tbs_dbid_t {
                utl_inval_all(view, kOpRmtype, 1);
                // No object id is left to report, so 0 is returned.
                return 0;
            });
    });
}

tbs_status_t vob_eltype_delete(vob_vob_h_t vobh, tbs_dbid_t eltype, int remove_all, const char *view,
                               const vob_event_info_t *event) {
    return vob_barrier("vob_eltype_delete", vobh, [&]() -> tbs_status_t {
        int globalness = TYPE_ORDINARY;
        // Globalness is read through the public reader, and a failed read ends the delete.
        tbs_status_t status = vob_type_get_globalness(vobh, eltype, &globalness);
        if (status != TBS_ST_OK) return status;
        // An ordinary type is deleted directly with mastership 1; any other globalness goes
        // through delete_global, which supplies the VOB handle, type and mastership for each
        // delete.
        if (globalness == TYPE_ORDINARY) return vob_eltype_delete_ordinary(vobh, eltype, remove_all, view, event, 1);
        return type_hierarchy::delete_global(vobh, eltype, VOB_MTYPE_ELEM_TYPE, remove_all,
                                         [&](vob_vob_h_t each, tbs_dbid_t type, int mastership) {
                                             return vob_eltype_delete_ordinary(each, type, remove_all, view, event,
                                                      mastership);
                                         });
    });
}

}  // extern "C"
