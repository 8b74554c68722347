// Object names: the checks of a new name, its conflicts in the VOB's name spaces, and names
// generated to avoid a conflict; types of one name across the administrative hierarchy and
// the eclipse check; the check of a new type manager's name.
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

#include <vector>

#include "kssvclib/grow_array.h"
#include "kssvclib/strutl.h"
#include "../ob/ob_internal.h"
#include "utl_names.h"
#include "vobstorlib/map_cred.h"
#include "vobstorlib/map_db.h"
#include "vobstorlib/map_mode.h"
#include "vobstorlib/map_obj.h"
#include "vobstorlib/ob_vob.h"
#include "vobstorlib/obj.h"
#include "vobstorlib/obj_rel.h"
#include "vobstorlib/type.h"
#include "vobstorlib/utl.h"

using namespace utl_names;

namespace {

// Longest name accepted; candidates and names past it are refused.
constexpr std::size_t kMaxName = 255;
// Buffer size for one name plus its terminator.
constexpr std::size_t kNameSize = kMaxName + 1;
// Longest separator HVANE_NAME_SEP may give; longer values are refused whole.
constexpr std::size_t kMaxSeparator = 15;
constexpr const char *kDefaultSeparator = "_";

// Message table for every message this file prints.
const imsg_msg_table_t *catalog() { return _utl_vob_msg_table_adr(); }

// The name-conflict separator: read from HVANE_NAME_SEP at the first need.
struct Separator {
    // Set on first use; the separator is then cached even if the environment changes later.
    bool read = false;
    char text[kMaxSeparator + 1] = {};
};
// Shared by the whole process; only forget_name_separator resets it.
Separator separator;

const char *name_separator() {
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

// Meta types utl_check_obj_name accepts. The ranges rely on the enum order of the VOB_MTYPE_
// constants.
bool nameable(vob_mtype_t mtype) {
    return (mtype >= VOB_MTYPE_POOL && mtype <= VOB_MTYPE_REPLICA_TYPE) || mtype == VOB_MTYPE_LABEL_TYPE ||
           mtype == VOB_MTYPE_REPLICA || (mtype >= VOB_MTYPE_ACTIVITY_TYPE && mtype <= VOB_MTYPE_MAX);
}

// From feature level 7 the process objects share name spaces: components to timelines and
// meta type 42 with activities, baselines with checkpoints.
vob_mtype_t name_space(vob_mtype_t mtype, int feature_level) {
    // Below feature level 7, each meta type is its own name space.
    if (feature_level < 7) return mtype;
    if ((mtype >= VOB_MTYPE_COMPONENT && mtype <= VOB_MTYPE_TIMELINE) || mtype == 42) return VOB_MTYPE_ACTIVITY;
    if (mtype == VOB_MTYPE_BASELINE) return VOB_MTYPE_CHECKPOINT;
    return mtype;
}

// Process meta types, whose conflict message shows the found object's selector.
bool is_process_mtype(vob_mtype_t mtype) {
    return mtype == VOB_MTYPE_ACTIVITY || mtype == VOB_MTYPE_CHECKPOINT ||
           (mtype >= VOB_MTYPE_COMPONENT && mtype <= 42);
}

// Refusals of a new name without a naming object: 1001 after the message, else 0.
tbs_status_t check_name_text(const char *name, int options) {
    // The checks run in this order: characters (only with UTL_NAME_CHECK_CHARS), dot names, then
    // integers. The first failure prints and returns.
    if ((options & UTL_NAME_CHECK_CHARS) != 0 && !strutl_is_ok_name(name, "-", "_-.")) {
        imsg_print(IMSG_ERROR, catalog(), k_msg_name_invalid, name);
        return TBS_ST_FAILED;
    }
    // Exactly ".", ".." and "..." are refused; "...." passes this check.
    if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0 || std::strcmp(name, "...") == 0) {
        imsg_print(IMSG_ERROR, catalog(), k_msg_name_invalid, name);
        return TBS_ST_FAILED;
    }
    long number = 0;
    // A name that strutl_strtol parses with a result of 0 is refused with the integer message.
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
    // There is no upper bound on the number. The loop ends at the first free candidate, or when
    // the growing suffix pushes a candidate past kMaxName. For example, with make = name + suffix
    // and first 1: "rel.1" taken, "rel.2" free, result "rel.2".
    for (unsigned long number = first;; ++number) {
        const std::string candidate = make(number == 0 ? std::string() : "." + std::to_string(number));
        if (candidate.size() > kMaxName) {
            OB_INT_ERROR(kTag, kSource, TBS_MSG_TOO_LONG);
            return TBS_ST_NAME_TOO_LONG;
        }
        int conflict = 0;
        // Quiet check: taken candidates print no conflict message.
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

// The next name_separator() call reads HVANE_NAME_SEP again.
void forget_name_separator() { separator = Separator{}; }

}  // namespace utl_names

// *conflict is cleared first. The name is looked up in the meta type's name space for the VOB's
// feature level. Branch and label types also clash across each other's space. When quiet, a
// conflict returns OK with *conflict 1; otherwise it prints and returns TBS_ST_FAILED.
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
        // The selector replaces the bare name only for process meta types, and only when both the
        // selector kind and utl_create_objsel succeed.
        const bool with_selector = is_process_mtype(lookup) && obj_get_selector_kind(vobh, found, &kind) == TBS_ST_OK &&
                                   utl_create_objsel(kind, name, map_get_any_vob_name(vobh), sizeof selector,
                                                     selector) == 0;
        imsg_print(IMSG_ERROR, catalog(), k_msg_name_exists, with_selector ? selector : name);
        return TBS_ST_FAILED;
    }
    // Lookup failures other than not-found are passed back with *conflict still 0.
    if (status != TBS_ST_NOT_FOUND) return status;
    if (lookup != VOB_MTYPE_BRANCH_TYPE && lookup != VOB_MTYPE_LABEL_TYPE) return TBS_ST_OK;
    const bool branch = lookup == VOB_MTYPE_BRANCH_TYPE;
    // For example, a new label type "main" when a branch type "main" exists is a conflict reported
    // with k_msg_lbtype_as_brtype.
    status = map_obj_resolve_name(vobh, branch ? VOB_MTYPE_LABEL_TYPE : VOB_MTYPE_BRANCH_TYPE, name, &found);
    if (status == TBS_ST_NOT_FOUND) return TBS_ST_OK;
    if (status != TBS_ST_OK) return status;
    *conflict = 1;
    if (quiet) return TBS_ST_OK;
    imsg_print(IMSG_ERROR, catalog(), branch ? k_msg_brtype_as_lbtype : k_msg_lbtype_as_brtype, name);
    return TBS_ST_FAILED;
}

// Validates a new name and resolves a conflict. With a naming object, the name is built from that
// object's name; with generate, a numbered name is built. The result goes to buffer when one is
// given. Without either, a conflict fails with its message.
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
    // A buffer is required with a naming object, since the answer may differ from name.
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
    // The text checks apply only without a naming object.
    if (naming_object == 0) {
        if (const tbs_status_t status = check_name_text(name, options); status != TBS_ST_OK) return status;
    }
    int conflict = 0;
    // The check is quiet when a replacement will be made, so the conflict isn't printed as an
    // error.
    if (const tbs_status_t status =
            utl_check_obj_name_conflict(vobh, mtype, name, generate || naming_object != 0, &conflict);
        status != TBS_ST_OK) {
        return status;
    }
    std::string result = name;
    // Candidates are prefix + suffix + separator + name, starting with no suffix. For example,
    // naming object "alpha", name "rel", separator "_": "alpha_rel", then "alpha.1_rel",
    // "alpha.2_rel".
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
    // Without a conflict the result is name itself. A nonzero return from strutl_cpy_buf means it
    // didn't fit and is reported as too long.
    if (buffer != nullptr && strutl_cpy_buf(size, buffer, result.c_str()) != 0) {
        OB_INT_ERROR(kTag, kSource, TBS_MSG_TOO_LONG);
        return TBS_ST_NAME_TOO_LONG;
    }
    return TBS_ST_OK;
}

namespace {

// Most suffixed candidates tried before giving up.
constexpr int kMaxMgrSuffix = 100;

// The manager of the VOB's element types whose id clashes with manager's, or "" when none
// does or manager itself is in use.
tbs_status_t mgr_conflict(vob_vob_h_t vobh, const std::string &manager, std::string *existing, std::string *id) {
    char own[4];
    if (const tbs_status_t status = utl_mgr_to_mgrid_buf(manager.c_str(), 0, sizeof own, own); status != TBS_ST_OK) {
        return status;
    }
    *id = own;
    std::string found;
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

// A null manager counts as empty and skips the clash check. On a clash the error is always
// printed. Without generate, a follow-on message follows and the call fails. With generate, "m.1"
// to "m.100" are tried. A null buffer is reported as too long.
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
        // The loop stops at the first candidate with no clash; mgr_conflict clears existing for
        // it.
        for (int number = 1; number <= kMaxMgrSuffix && !existing.empty(); ++number) {
            candidate = result + "." + std::to_string(number);
            if (const tbs_status_t status = mgr_conflict(vobh, candidate, &existing, &id); status != TBS_ST_OK) {
                return status;
            }
        }
        // All kMaxMgrSuffix candidates clash.
        if (!existing.empty()) {
            OB_INT_ERROR(kTag, kSource, TBS_MSG_INTERNAL);
            return TBS_ST_FAILED;
        }
        result = candidate;
        // The renamed manager is noted together with the note that it is not installed.
        imsg_print(IMSG_NOTE, catalog(), k_msg_mgr_renamed, result.c_str());
        imsg_print(IMSG_NOTE, catalog(), k_msg_mgr_not_installed);
    }
    if (buffer == nullptr || strutl_cpy_buf(size, buffer, result.c_str()) != 0) {
        OB_INT_ERROR(kTag, kSource, TBS_MSG_TOO_LONG);
        return TBS_ST_NAME_TOO_LONG;
    }
    return TBS_ST_OK;
}

namespace {

// Well-known hyperlink kind passed to obj_find_wk_hlink for GlobalDefinition links.
constexpr int kWkGlobalDefinition = 24;

// Meta types that can be global: element, branch, attribute, hyperlink and label types.
bool globalizable(vob_mtype_t mtype) {
    // Relies on the enum order from VOB_MTYPE_ELEM_TYPE to VOB_MTYPE_HLINK_TYPE.
    return (mtype >= VOB_MTYPE_ELEM_TYPE && mtype <= VOB_MTYPE_HLINK_TYPE) || mtype == VOB_MTYPE_LABEL_TYPE;
}

// A VOB handle and a type in it.
struct Located {
    vob_vob_h_t vobh;
    tbs_dbid_t type;
};

// Frees a heap growable array when it goes, unless released.
template <class T>
struct HeapArray {
    T *items = nullptr;
    ~HeapArray() { grow_array_free(items); }
    // After release, the destructor no longer frees the array.
    T *release() { return std::exchange(items, nullptr); }
};

// The types of name and mtype in vobh and its client VOBs, in a vector.
tbs_status_t local_types(const char *name, vob_mtype_t mtype, vob_vob_h_t vobh, std::vector<Located> *found) {
    // A not-found result yields an empty vector and OK. The heap arrays are copied into found and
    // freed on return.
    int count = 0;
    HeapArray<vob_vob_h_t> vobhs;
    HeapArray<tbs_dbid_t> types;
    const tbs_status_t status = utl_find_local_types(name, mtype, vobh, STG_AREA_HEAP, &count, &vobhs.items, &types.items);
    if (status == TBS_ST_NOT_FOUND) return TBS_ST_OK;
    if (status != TBS_ST_OK) return status;
    for (int index = 0; index < count; ++index) found->push_back({vobhs.items[index], types.items[index]});
    return TBS_ST_OK;
}

// *linked true when a GlobalDefinition hyperlink runs from (from_vobh, from) to (to_vobh, to).
tbs_status_t global_definition_link(vob_vob_h_t from_vobh, tbs_dbid_t from, vob_vob_h_t to_vobh, tbs_dbid_t to,
                                    bool *linked) {
    vob_vob_h_t hlink_vobh = nullptr;
    tbs_dbid_t hlink = 0;
    const tbs_status_t status =
        obj_find_wk_hlink(from_vobh, from, to_vobh, to, kWkGlobalDefinition, &hlink_vobh, &hlink);
    *linked = status == TBS_ST_OK;
    return status == TBS_ST_NOT_FOUND ? TBS_ST_OK : status;
}

// What one eclipse check knows and prints.
class EclipseCheck {
public:
    EclipseCheck(vob_vob_h_t vobh, vob_mtype_t mtype, const char *name, vob_vob_h_t start, uint32_t flags,
                 tbs_dbid_t type, const type_data_t *data)
        : vobh_(vobh), mtype_(mtype), name_(name), start_(start), flags_(flags), type_(type), data_(data) {}

    // Runs the check: *eclipse set when one is found; quiet ends at the first one.
    tbs_status_t run(int quiet, int *eclipse) {
        // type_ is needed only when a skip flag compares against it, so it is looked up by name in
        // vobh only then.
        if (has(UTL_ECLIPSE_ADMIN | UTL_ECLIPSE_CLIENTS) && has(UTL_ECLIPSE_SKIP_FROM_GLOBAL | UTL_ECLIPSE_SKIP_TO_GLOBAL) &&
            type_ == 0) {
            if (const tbs_status_t status = type_lookup(vobh_, mtype_, name_, 0, &type_); status != TBS_ST_OK) {
                return status;
            }
        }
        const bool brtype_or_lbtype = mtype_ == VOB_MTYPE_BRANCH_TYPE || mtype_ == VOB_MTYPE_LABEL_TYPE;
        const vob_mtype_t other = mtype_ == VOB_MTYPE_BRANCH_TYPE ? VOB_MTYPE_LABEL_TYPE : VOB_MTYPE_BRANCH_TYPE;
        tbs_status_t result = TBS_ST_OK;
        // An eclipse found: true when a quiet check ends here.
        const auto found = [&]() {
            *eclipse = 1;
            result = TBS_ST_FAILED;
            return quiet != 0;
        };
        // Global definitions in the admin VOBs are checked before local ones in start_ and its
        // clients. A branch or label type is also checked against the other kind.
        if (has(UTL_ECLIPSE_ADMIN)) {
            bool eclipsed = false;
            if (const tbs_status_t status = global_eclipse(quiet, &eclipsed); status != TBS_ST_OK) return status;
            // Quiet returns OK with *eclipse 1 at the first eclipse. Otherwise every eclipse is
            // printed and result ends as TBS_ST_FAILED.
            if (eclipsed && found()) return TBS_ST_OK;
            if (brtype_or_lbtype) {
                eclipsed = false;
                if (const tbs_status_t status = global_conflict(other, quiet, &eclipsed); status != TBS_ST_OK) {
                    return status;
                }
                if (eclipsed && found()) return TBS_ST_OK;
            }
        }
        if (has(UTL_ECLIPSE_CLIENTS)) {
            std::vector<Located> eclipsing;
            if (const tbs_status_t status = local_eclipses(&eclipsing); status != TBS_ST_OK) return status;
            if (!eclipsing.empty()) {
                if (found()) return TBS_ST_OK;
                print_eclipsed_by(mtype_, eclipsing);
            }
            // Local types of the other kind all count, with no link or acquisition filtering.
            if (brtype_or_lbtype) {
                eclipsing.clear();
                if (const tbs_status_t status = local_types(name_, other, start_, &eclipsing); status != TBS_ST_OK) {
                    return status;
                }
                if (!eclipsing.empty()) {
                    if (found()) return TBS_ST_OK;
                    print_eclipsed_by(other, eclipsing);
                }
            }
        }
        return result;
    }

    // Public so check_type_eclipse can move it out. A matching global type is inserted at the
    // front and local ones appended, so the global one comes first.
    std::vector<Located> acquired;

private:
    bool has(uint32_t bits) const { return (flags_ & bits) != 0; }
    bool acquiring() const { return data_ != nullptr; }
    const char *word(int mtype) const { return utl_mtype_to_str(mtype); }

    // Prints "<first...> " with this definition, continued by the global one's line.
    void print_with_global(int first, int second, vob_mtype_t other, vob_vob_h_t global_vobh) {
        const std::string here = map_get_any_vob_name(vobh_);
        const std::string kind = word(mtype_);
        imsg_print(IMSG_ERROR, catalog(), first, kind.c_str(), name_, here.c_str());
        imsg_print(IMSG_FOLLOW_ON, catalog(), second, word(other), name_, map_get_any_vob_name(global_vobh));
    }

    // When both skip flags are set, UTL_ECLIPSE_SKIP_FROM_GLOBAL decides. A link in the chosen
    // direction excuses the global type. In the acquiring form, equal type data also excuses it
    // and adds it to acquired.
    tbs_status_t global_eclipse(int quiet, bool *eclipsed) {
        vob_vob_h_t global_vobh = nullptr;
        tbs_dbid_t global_type = 0;
        tbs_status_t status =
            utl_find_global_type(name_, mtype_, start_, has(UTL_ECLIPSE_INCLUDE_SELF), &global_vobh, &global_type);
        if (status == TBS_ST_NOT_FOUND) return TBS_ST_OK;
        if (status != TBS_ST_OK) return status;
        bool excused = false;
        if (has(UTL_ECLIPSE_SKIP_FROM_GLOBAL)) {
            status = global_definition_link(global_vobh, global_type, vobh_, type_, &excused);
        } else if (has(UTL_ECLIPSE_SKIP_TO_GLOBAL)) {
            status = global_definition_link(vobh_, type_, global_vobh, global_type, &excused);
            if (status == TBS_ST_OK && !excused && acquiring()) {
                int equal = 0;
                // Equality is checked only when no link excuses the global type. data_ stands for
                // the proposed definition, hence type dbid 0.
                status = type_compare_type_data(global_vobh, global_type, vobh_, 0, data_, &equal);
                if (status == TBS_ST_OK && equal) {
                    excused = true;
                    acquired.insert(acquired.begin(), {global_vobh, global_type});
                }
            }
        }
        if (status != TBS_ST_OK) return status;
        *eclipsed = !excused;
        if (*eclipsed && !quiet) {
            // UTL_ECLIPSE_EXISTING chooses "eclipses" over "would eclipse".
            print_with_global(has(UTL_ECLIPSE_EXISTING) ? k_msg_eclipses : k_msg_would_eclipse,
                              k_msg_global_definition, mtype_, global_vobh);
        }
        return TBS_ST_OK;
    }

    // Any global type of the other kind with this name conflicts; no link excuses it.
    tbs_status_t global_conflict(vob_mtype_t other, int quiet, bool *eclipsed) {
        vob_vob_h_t global_vobh = nullptr;
        tbs_dbid_t global_type = 0;
        const tbs_status_t status =
            utl_find_global_type(name_, other, start_, has(UTL_ECLIPSE_INCLUDE_SELF), &global_vobh, &global_type);
        if (status == TBS_ST_NOT_FOUND) return TBS_ST_OK;
        if (status != TBS_ST_OK) return status;
        *eclipsed = true;
        if (!quiet) {
            print_with_global(has(UTL_ECLIPSE_EXISTING) ? k_msg_conflicts : k_msg_would_conflict,
                              k_msg_with_global_definition, other, global_vobh);
        }
        return TBS_ST_OK;
    }

    // The types of the name below (and in the starting VOB) that eclipse this definition;
    // identical ones are acquired instead in the acquiring form.
    tbs_status_t local_eclipses(std::vector<Located> *eclipsing) {
        std::vector<Located> candidates;
        if (const tbs_status_t status = local_types(name_, mtype_, start_, &candidates); status != TBS_ST_OK) {
            return status;
        }
        // Without filtering, every found type is returned as eclipsing.
        if (!has(UTL_ECLIPSE_SKIP_FROM_GLOBAL) && !acquiring()) {
            *eclipsing = candidates;
            return TBS_ST_OK;
        }
        for (const Located &candidate : candidates) {
            // A candidate counts as self only when both the handle and the type match.
            if (has(UTL_ECLIPSE_SKIP_SELF) && candidate.vobh == vobh_ && candidate.type == type_) continue;
            if (has(UTL_ECLIPSE_SKIP_FROM_GLOBAL)) {
                bool linked = false;
                if (const tbs_status_t status =
                        global_definition_link(candidate.vobh, candidate.type, vobh_, type_, &linked);
                    status != TBS_ST_OK) {
                    return status;
                }
                // A link from the candidate to this type excuses it.
                if (linked) continue;
            }
            if (acquiring()) {
                int equal = 0;
                if (const tbs_status_t status =
                        type_compare_type_data(candidate.vobh, candidate.type, vobh_, 0, data_, &equal);
                    status != TBS_ST_OK) {
                    return status;
                }
                // An identical candidate is acquired rather than counted as eclipsing.
                if (equal) {
                    acquired.push_back(candidate);
                    continue;
                }
            }
            eclipsing->push_back(candidate);
        }
        return TBS_ST_OK;
    }

    // The header (once per check) and one line per eclipsing type of kind.
    void print_eclipsed_by(vob_mtype_t kind, const std::vector<Located> &eclipsing) {
        // The header is printed at most once per check, even when both kinds eclipse.
        if (!header_printed_) {
            header_printed_ = true;
            const std::string here = map_get_any_vob_name(vobh_);
            imsg_print(IMSG_ERROR, catalog(), has(UTL_ECLIPSE_EXISTING) ? k_msg_is_eclipsed : k_msg_would_be_eclipsed,
                       word(mtype_), name_, here.c_str());
        }
        const std::string kind_word = word(kind);
        for (const Located &entry : eclipsing) {
            imsg_print(IMSG_FOLLOW_ON, catalog(), k_msg_eclipsing_definition, kind_word.c_str(), name_,
                       map_get_any_vob_name(entry.vobh));
        }
    }

    vob_vob_h_t vobh_;
    vob_mtype_t mtype_;
    const char *name_;
    vob_vob_h_t start_;
    uint32_t flags_;
    // 0 until given or looked up in run().
    tbs_dbid_t type_;
    // Null selects the plain form; non-null selects the acquiring form.
    const type_data_t *data_;
    bool header_printed_ = false;
};

// Both forms of the eclipse check; the acquisition lists only when acquired is given.
tbs_status_t check_type_eclipse(vob_vob_h_t vobh, vob_mtype_t mtype, const char *name, vob_vob_h_t start_vobh,
                                uint32_t flags, tbs_dbid_t type, int quiet, const type_data_t *data, int *eclipse,
                                std::vector<Located> *acquired) {
    *eclipse = 0;
    // The check must run outside a transaction.
    if (map_db_trans_in_progress(vobh)) {
        tbs_log_int_error(kTag, catalog(), k_msg_eclipse_in_trans, kSource, __LINE__, 0);
        return TBS_ST_FAILED;
    }
    // Replay and meta types that can't be global report no eclipse.
    if (map_is_replaying(vobh) || !globalizable(mtype)) return TBS_ST_OK;
    if (name == nullptr) {
        OB_INT_ERROR(kTag, kSource, TBS_MSG_INVALID_ARG, "utl_check_type_eclipse_internal");
        return TBS_ST_INVALID_ARG;
    }
    // start_vobh defaults to vobh.
    EclipseCheck check(vobh, mtype, name, start_vobh != nullptr ? start_vobh : vobh, flags, type, data);
    const tbs_status_t status = check.run(quiet, eclipse);
    // The acquisition lists are handed over only when the check passed with no eclipse.
    if (acquired != nullptr && status == TBS_ST_OK && !*eclipse) *acquired = std::move(check.acquired);
    return status;
}

}  // namespace

// Outputs are cleared first. vobh is searched first when include_self is set, then the admin VOBs
// in the order ob_get_admin_vobs gives them. The first global match wins.
extern "C" tbs_status_t utl_find_global_type(const char *name, vob_mtype_t mtype, vob_vob_h_t vobh, int include_self,
                                            vob_vob_h_t *global_vobh, tbs_dbid_t *type) {
    ob_trace_called(kTag, "utl_find_global_type");
    *global_vobh = nullptr;
    *type = 0;
    if (!globalizable(mtype)) return TBS_ST_NOT_FOUND;
    // The type of name in one VOB when it is global: 0 and *type set; 1002; a failure.
    const auto global_in = [&](vob_vob_h_t candidate) -> tbs_status_t {
        tbs_dbid_t found = 0;
        if (const tbs_status_t status = type_lookup(candidate, mtype, name, 0, &found); status != TBS_ST_OK) {
            return status;
        }
        int globalness = 0;
        if (const tbs_status_t status = type_get_globalness(candidate, found, &globalness); status != TBS_ST_OK) {
            return status;
        }
        // A non-global type with this name doesn't stop the search.
        if (globalness != TYPE_GLOBAL) return TBS_ST_NOT_FOUND;
        *global_vobh = candidate;
        *type = found;
        return TBS_ST_OK;
    };
    if (include_self) {
        // OK or any failure ends the search; only not-found goes on.
        if (const tbs_status_t status = global_in(vobh); status != TBS_ST_NOT_FOUND) return status;
    }
    int count = 0;
    HeapArray<vob_vob_h_t> admins;
    if (const tbs_status_t status = ob_get_admin_vobs(vobh, 1, STG_AREA_HEAP, &count, &admins.items);
        status != TBS_ST_OK) {
        return status;
    }
    for (int index = 0; index < count; ++index) {
        if (const tbs_status_t status = global_in(admins.items[index]); status != TBS_ST_NOT_FOUND) return status;
    }
    return TBS_ST_NOT_FOUND;
}

// Looks in vobh first, then each client VOB. It returns parallel arrays in area, sized to the walk
// and filled with found.size() entries. When nothing is found, the outputs stay 0 and null.
extern "C" tbs_status_t utl_find_local_types(const char *name, vob_mtype_t mtype, vob_vob_h_t vobh, stg_area_t area,
                                            int *count, vob_vob_h_t **vobhs, tbs_dbid_t **types) {
    ob_trace_called(kTag, "utl_find_local_types");
    *count = 0;
    *vobhs = nullptr;
    *types = nullptr;
    if (!globalizable(mtype)) return TBS_ST_NOT_FOUND;
    int client_count = 0;
    HeapArray<vob_vob_h_t> clients;
    if (const tbs_status_t status = ob_get_client_vobs(vobh, 1, STG_AREA_HEAP, 0, &client_count, &clients.items);
        status != TBS_ST_OK) {
        return status;
    }
    // vobh comes first, so its own type, when present, is listed first.
    std::vector<vob_vob_h_t> walk{vobh};
    walk.insert(walk.end(), clients.items, clients.items + client_count);
    std::vector<Located> found;
    for (vob_vob_h_t candidate : walk) {
        tbs_dbid_t type = 0;
        const tbs_status_t status = type_lookup(candidate, mtype, name, 0, &type);
        if (status == TBS_ST_OK) {
            found.push_back({candidate, type});
        } else if (status != TBS_ST_NOT_FOUND) {
            return status;
        }
    }
    // An empty result allocates nothing.
    if (found.empty()) return TBS_ST_NOT_FOUND;
    auto *found_vobhs = static_cast<vob_vob_h_t *>(grow_array_create(area, sizeof(vob_vob_h_t), walk.size()));
    auto *found_types = static_cast<tbs_dbid_t *>(grow_array_create(area, sizeof(tbs_dbid_t), walk.size()));
    if (found_vobhs == nullptr || found_types == nullptr) {
        grow_array_free(found_vobhs);
        grow_array_free(found_types);
        return TBS_ST_NO_MEMORY;
    }
    for (std::size_t index = 0; index < found.size(); ++index) {
        found_vobhs[index] = found[index].vobh;
        found_types[index] = found[index].type;
    }
    *count = static_cast<int>(found.size());
    *vobhs = found_vobhs;
    *types = found_types;
    return TBS_ST_OK;
}

extern "C" tbs_status_t utl_check_type_eclipse(vob_vob_h_t vobh, vob_mtype_t mtype, const char *name,
                                              vob_vob_h_t start_vobh, uint32_t flags, tbs_dbid_t type, int quiet,
                                              int *eclipse) {
    ob_trace_called(kTag, "utl_check_type_eclipse");
    // Plain form with the caller's quiet; no acquisition lists.
    return check_type_eclipse(vobh, mtype, name, start_vobh, flags, type, quiet, nullptr, eclipse, nullptr);
}

// quiet is forced to 0, so every eclipse is printed. The lists come back on the heap only with no
// eclipse and at least one acquired type; otherwise count is 0 and the arrays are null.
extern "C" tbs_status_t utl_check_type_eclipse_acquire(vob_vob_h_t vobh, vob_mtype_t mtype, const char *name,
                                                      vob_vob_h_t start_vobh, uint32_t flags, tbs_dbid_t type,
                                                      const type_data_t *data, int *eclipse, int *count,
                                                      vob_vob_h_t **vobhs, tbs_dbid_t **types) {
    ob_trace_called(kTag, "utl_check_type_eclipse_acquire");
    *count = 0;
    *vobhs = nullptr;
    *types = nullptr;
    std::vector<Located> acquired;
    const tbs_status_t status =
        check_type_eclipse(vobh, mtype, name, start_vobh, flags, type, 0, data, eclipse, &acquired);
    if (status != TBS_ST_OK || acquired.empty()) return status;
    HeapArray<vob_vob_h_t> acquired_vobhs;
    HeapArray<tbs_dbid_t> acquired_types;
    acquired_vobhs.items = static_cast<vob_vob_h_t *>(grow_array_create(STG_AREA_HEAP, sizeof(vob_vob_h_t), acquired.size()));
    acquired_types.items = static_cast<tbs_dbid_t *>(grow_array_create(STG_AREA_HEAP, sizeof(tbs_dbid_t), acquired.size()));
    // On failure, HeapArray frees whichever array was made, and the outputs stay empty.
    if (acquired_vobhs.items == nullptr || acquired_types.items == nullptr) return TBS_ST_NO_MEMORY;
    for (std::size_t index = 0; index < acquired.size(); ++index) {
        acquired_vobhs.items[index] = acquired[index].vobh;
        acquired_types.items[index] = acquired[index].type;
    }
    *count = static_cast<int>(acquired.size());
    *vobhs = acquired_vobhs.release();
    *types = acquired_types.release();
    return TBS_ST_OK;
}
