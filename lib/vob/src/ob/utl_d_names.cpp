// Object names: the checks of a new name, its conflicts in the VOB's name spaces, and names
// generated to avoid a conflict.
#include <cstdlib>
#include <cstring>
#include <string>

#include "kssvclib/strutl.h"
#include "ob_internal.h"
#include "utl_names.h"
#include "vobstorlib/map_cred.h"
#include "vobstorlib/map_obj.h"
#include "vobstorlib/obj.h"
#include "vobstorlib/utl.h"

using namespace utl_names;

namespace {

// Names and generated candidates may have at most 255 characters; kNameSize adds room for the
// terminator.
constexpr std::size_t kMaxName = 255;
constexpr std::size_t kNameSize = kMaxName + 1;
constexpr std::size_t kMaxSeparator = 15;
constexpr const char *kDefaultSeparator = "_";

const imsg_msg_table_t *catalog() { return _utl_vob_msg_table_adr(); }

// The name-conflict separator: read from HVANE_NAME_SEP at the first need.
struct Separator {
    bool read = false;
    // Holds up to 15 separator characters plus the terminator.
    char text[kMaxSeparator + 1] = {};
};
Separator separator;

const char *name_separator() {
    // The variable is read only at the first need in the process; later changes to it are not
    // seen.
    if (!separator.read) {
        separator.read = true;
        // The default is stored first, so a refused value leaves "_" in place.
        std::strcpy(separator.text, kDefaultSeparator);
        if (const char *value = std::getenv("HVANE_NAME_SEP"); value != nullptr) {
            // A longer value is refused like an illegal one rather than cut to fit.
            if (std::strlen(value) <= kMaxSeparator && strutl_is_ok_name(value, nullptr, "@_-.,=")) {
                std::strcpy(separator.text, value);
            } else {
                imsg_print(IMSG_WARNING, catalog(), k_msg_bad_separator, value);
            }
        }
    }
    return separator.text;
}

bool nameable(vob_mtype_t mtype) {
    // Only these meta types take names checked here; utl_check_obj_name refuses any other.
    return (mtype >= VOB_MTYPE_POOL && mtype <= VOB_MTYPE_REPLICA_TYPE) || mtype == VOB_MTYPE_LABEL_TYPE ||
           mtype == VOB_MTYPE_REPLICA || (mtype >= VOB_MTYPE_ACTIVITY_TYPE && mtype <= VOB_MTYPE_MAX);
}

// From feature level 7 the process objects share name spaces: components to timelines and
// meta type 42 with activities, baselines with checkpoints.
vob_mtype_t name_space(vob_mtype_t mtype, int feature_level) {
    // Below level 7 each meta type is its own name space. From level 7 a new timeline named like
    // an existing activity conflicts, because both are looked up as activities.
    if (feature_level < 7) return mtype;
    if ((mtype >= VOB_MTYPE_COMPONENT && mtype <= VOB_MTYPE_TIMELINE) || mtype == 42) return VOB_MTYPE_ACTIVITY;
    if (mtype == VOB_MTYPE_BASELINE) return VOB_MTYPE_CHECKPOINT;
    return mtype;
}

// Process meta types, whose conflict message shows the found object's selector.
bool is_process_mtype(vob_mtype_t mtype) {
    // Applied to the looked-up name space, so at level 7 a component's conflict is judged as an
    // activity's.
    return mtype == VOB_MTYPE_ACTIVITY || mtype == VOB_MTYPE_CHECKPOINT ||
           (mtype >= VOB_MTYPE_COMPONENT && mtype <= 42);
}

// Refusals of a new name without a naming object: 1001 after the message, else 0.
tbs_status_t check_name_text(const char *name, int options) {
    // The character check runs only when UTL_NAME_CHECK_CHARS is given; the dot names and integers
    // below are refused regardless.
    if ((options & UTL_NAME_CHECK_CHARS) != 0 && !strutl_is_ok_name(name, "-", "_-.")) {
        imsg_print(IMSG_ERROR, catalog(), k_msg_name_invalid, name);
        return TBS_ST_FAILED;
    }
    if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0 || std::strcmp(name, "...") == 0) {
        imsg_print(IMSG_ERROR, catalog(), k_msg_name_invalid, name);
        return TBS_ST_FAILED;
    }
    long number = 0;
    // A name that strutl_strtol reads as a base-10 integer, such as "42", is refused.
    if (strutl_strtol(name, 10, &number) == 0) {
        imsg_print(IMSG_ERROR, catalog(), k_msg_name_integer, name);
        return TBS_ST_FAILED;
    }
    return TBS_ST_OK;
}

// The first free candidate of make(suffix) for the suffixes from number first on ("" for 0,
// then ".1", ".2", ...): 0 with it in
// *result; 1084 after an internal error when a candidate is too long; a lookup failure.
template <class Make>
tbs_status_t first_free(vob_vob_h_t vobh, vob_mtype_t mtype, unsigned long first, Make make, std::string *result) {
    // The loop has no bound: it ends only on a free candidate, a too-long one or a failed lookup.
    // Conflicts are checked quietly, so taken candidates print nothing.
    for (unsigned long number = first;; ++number) {
        // Example: with make returning prefix + suffix + "_main" and prefix "proj", starting from
        // 0 it tries "proj_main", then "proj.1_main", then "proj.2_main".
        const std::string candidate = make(number == 0 ? std::string() : "." + std::to_string(number));
        if (candidate.size() > kMaxName) {
            OB_INT_ERROR(kTag, kSource, TBS_MSG_TOO_LONG);
            return TBS_ST_NAME_TOO_LONG;
        }
        int conflict = 0;
        if (const tbs_status_t status = utl_check_obj_name_conflict(vobh, mtype, candidate.c_str(), 1, &conflict);
            status != TBS_ST_OK) {
            return status;
        }
        if (!conflict) {
            *result = candidate;
            return TBS_ST_OK;
        }
    }
}

}  // namespace

namespace utl_names {

// Clears the cached separator so the next name_separator call reads HVANE_NAME_SEP again.
void forget_name_separator() { separator = Separator{}; }

}  // namespace utl_names

// Sets *conflict to 1 when name is taken in the meta type's name space, and, for branch and label
// types, also in the other type's space. A quiet call then answers TBS_ST_OK, while a loud one
// prints the conflict and fails. Any lookup failure other than not-found is returned as it is.
extern "C" tbs_status_t utl_check_obj_name_conflict(vob_vob_h_t vobh, vob_mtype_t mtype, const char *name, int quiet,
                                                    int *conflict) {
    ob_trace_called(kTag, "utl_check_obj_name_conflict");
    *conflict = 0;
    int feature_level = 0;
    if (const tbs_status_t status = map_get_feature_level(vobh, &feature_level); status != TBS_ST_OK) {
        return status;
    }
    const vob_mtype_t lookup = name_space(mtype, feature_level);
    tbs_dbid_t found = 0;
    tbs_status_t status = map_obj_resolve_name(vobh, lookup, name, &found);
    if (status == TBS_ST_OK) {
        *conflict = 1;
        if (quiet) return TBS_ST_OK;
        char selector[kNameSize];
        int kind = 0;
        // The selector is shown only for process name spaces, and only when both the found
        // object's kind and the selector text are obtained; otherwise the plain name is printed.
        const bool with_selector = is_process_mtype(lookup) && obj_get_selector_kind(vobh, found, &kind) == TBS_ST_OK &&
                                   utl_create_objsel(kind, name, map_get_any_vob_name(vobh), sizeof selector,
                                                     selector) == 0;
        imsg_print(IMSG_ERROR, catalog(), k_msg_name_exists, with_selector ? selector : name);
        return TBS_ST_FAILED;
    }
    if (status != TBS_ST_NOT_FOUND) return status;
    // Branch types and label types also refuse each other's names: a new branch type "rel"
    // conflicts with an existing label type "rel".
    if (lookup != VOB_MTYPE_BRANCH_TYPE && lookup != VOB_MTYPE_LABEL_TYPE) return TBS_ST_OK;
    const bool branch = lookup == VOB_MTYPE_BRANCH_TYPE;
    status = map_obj_resolve_name(vobh, branch ? VOB_MTYPE_LABEL_TYPE : VOB_MTYPE_BRANCH_TYPE, name, &found);
    if (status == TBS_ST_NOT_FOUND) return TBS_ST_OK;
    if (status != TBS_ST_OK) return status;
    *conflict = 1;
    if (quiet) return TBS_ST_OK;
    imsg_print(IMSG_ERROR, catalog(), branch ? k_msg_brtype_as_lbtype : k_msg_lbtype_as_brtype, name);
    return TBS_ST_FAILED;
}

// buffer and size are required only with a naming object; without one the buffer is optional and,
// when given, receives the accepted or generated name.
extern "C" tbs_status_t utl_check_obj_name(vob_vob_h_t vobh, vob_mtype_t mtype, const char *name,
                                           tbs_dbid_t naming_object, int generate, int options, size_t size,
                                           char *buffer) {
    constexpr const char *routine = "utl_check_obj_name";
    ob_trace_called(kTag, routine);
    if (!nameable(mtype)) {
        tbs_log_int_error(kTag, _vob_vob_msg_table_adr(), VOB_MSG_OP_NOT_SUPPORTED, kSource, __LINE__, 0, routine,
                          utl_mtype_to_str(mtype));
        return TBS_ST_FAILED;
    }
    if (name == nullptr || (naming_object != 0 && (buffer == nullptr || size == 0))) {
        OB_INT_ERROR(kTag, kSource, TBS_MSG_INVALID_ARG, routine);
        return TBS_ST_INVALID_ARG;
    }
    if (name[0] == '\0') {
        imsg_print(IMSG_ERROR, catalog(), k_msg_name_missing);
        return TBS_ST_FAILED;
    }
    if (std::strlen(name) > kMaxName) {
        imsg_print(IMSG_ERROR, catalog(), k_msg_name_too_long, static_cast<int>(kMaxName), name);
        return TBS_ST_FAILED;
    }
    // The text rules apply only without a naming object, because with one a conflict is resolved
    // by a generated prefixed name.
    if (naming_object == 0) {
        if (const tbs_status_t status = check_name_text(name, options); status != TBS_ST_OK) return status;
    }
    int conflict = 0;
    // The check is quiet only when a conflict can still be resolved by generating. Otherwise a
    // conflict has already been reported and fails here, so any conflict seen below is one to
    // resolve.
    if (const tbs_status_t status =
            utl_check_obj_name_conflict(vobh, mtype, name, generate || naming_object != 0, &conflict);
        status != TBS_ST_OK) {
        return status;
    }
    std::string result = name;
    // With a naming object, the new name is that object's name, a numbered suffix when needed, the
    // separator and then name, and it is reported as a warning.
    if (conflict && naming_object != 0) {
        char prefix[kNameSize];
        if (const tbs_status_t status = map_obj_get_name(vobh, naming_object, sizeof prefix, prefix);
            status != TBS_ST_OK) {
            return status;
        }
        const std::string joint = std::string(name_separator()) + name;
        if (const tbs_status_t status = first_free(
                vobh, mtype, 0, [&](const std::string &suffix) { return prefix + suffix + joint; }, &result);
            status != TBS_ST_OK) {
            return status;
        }
        imsg_print(IMSG_WARNING, catalog(), k_msg_name_generated, result.c_str(), utl_mtype_to_str(mtype));
    } else if (conflict && generate) {
        if (const tbs_status_t status = first_free(
                vobh, mtype, 1, [&](const std::string &suffix) { return name + suffix; }, &result);
            status != TBS_ST_OK) {
            return status;
        }
    }
    // Copies the result only when a buffer is given; a failed copy is answered with
    // TBS_ST_NAME_TOO_LONG.
    if (buffer != nullptr && strutl_cpy_buf(size, buffer, result.c_str()) != 0) {
        OB_INT_ERROR(kTag, kSource, TBS_MSG_TOO_LONG);
        return TBS_ST_NAME_TOO_LONG;
    }
    return TBS_ST_OK;
}

namespace {

constexpr int kMaxMgrSuffix = 100;

// The manager of the VOB's element types whose id clashes with manager's, or "" when none
// does or manager itself is in use.
tbs_status_t mgr_conflict(vob_vob_h_t vobh, const std::string &manager, std::string *existing, std::string *id) {
    // The manager's own id, formatted into a 4-byte buffer, is also returned through id for the
    // conflict message.
    char own[4];
    if (const tbs_status_t status = utl_mgr_to_mgrid_buf(manager.c_str(), 0, sizeof own, own); status != TBS_ST_OK) {
        return status;
    }
    *id = own;
    std::string found;
    // The predicate matches a manager with the same name or the same id; found receives the name
    // lookup_mgr reports.
    if (const tbs_status_t status = lookup_mgr(vobh,
                                               [&](const char *name) {
                                                   return manager == name ||
                                                          std::strcmp(utl_mgr_to_mgrid(name, 0), own) == 0;
                                               },
                                               &found);
        status != TBS_ST_OK) {
        return status;
    }
    *existing = found == manager ? std::string() : found;
    return TBS_ST_OK;
}

}  // namespace

// A null manager is treated as empty, and an empty one skips the clash check and is copied as it
// is.
extern "C" tbs_status_t utl_check_mgr_name(vob_vob_h_t vobh, const char *manager, int generate, size_t size,
                                           char *buffer) {
    ob_trace_called(kTag, "utl_check_mgr_name");
    std::string result = manager != nullptr ? manager : "";
    std::string existing;
    std::string id;
    if (!result.empty()) {
        if (const tbs_status_t status = mgr_conflict(vobh, result, &existing, &id); status != TBS_ST_OK) {
            return status;
        }
    }
    if (!existing.empty()) {
        imsg_print(IMSG_ERROR, catalog(), k_msg_mgrid_conflict, result.c_str(), id.c_str(), existing.c_str());
        if (!generate) {
            imsg_print(IMSG_FOLLOW_ON, catalog(), k_msg_pick_new_mgr);
            return TBS_ST_FAILED;
        }
        std::string candidate;
        // Candidates are built from the original name, not accumulated: "m.1", "m.2", up to
        // "m.100". Each check overwrites existing and id, and the loop stops at the first
        // candidate with no clash.
        for (int number = 1; number <= kMaxMgrSuffix && !existing.empty(); ++number) {
            candidate = result + "." + std::to_string(number);
            if (const tbs_status_t status = mgr_conflict(vobh, candidate, &existing, &id); status != TBS_ST_OK) {
                return status;
            }
        }
        // If all 100 candidates clash, generation fails as an internal error.
        if (!existing.empty()) {
            OB_INT_ERROR(kTag, kSource, TBS_MSG_INTERNAL);
            return TBS_ST_FAILED;
        }
        result = candidate;
        imsg_print(IMSG_NOTE, catalog(), k_msg_mgr_renamed, result.c_str());
        imsg_print(IMSG_NOTE, catalog(), k_msg_mgr_not_installed);
    }
    // Here a buffer is required; a null one is answered with TBS_ST_NAME_TOO_LONG.
    if (buffer == nullptr || strutl_cpy_buf(size, buffer, result.c_str()) != 0) {
        OB_INT_ERROR(kTag, kSource, TBS_MSG_TOO_LONG);
        return TBS_ST_NAME_TOO_LONG;
    }
    return TBS_ST_OK;
}
