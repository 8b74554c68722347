// Load rules of a snapshot view: adding and replacing them, the checks of scope pathnames
// before a load changes anything, and whether an item or a directory above it is loaded.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "cm/cfs.h"
#include "kssvclib/fileutl.h"
#include "kssvclib/fileutl_true.h"
#include "kssvclib/hash.h"
#include "kssvclib/imsg.h"
#include "tbssvclib/tbs_ids.h"
#include "tbssvclib/tbs_msg.h"
#include "tbssvclib/tbs_names.h"
#include "viewclilib/view_dirs.h"
#include "viewclilib/view_msg.h"
#include "viewclilib/view_spec.h"
#include "viewclilib/view_ws_disk.h"
#include "viewclilib/view_ws_load.h"
#include "viewclilib/view_ws_observer.h"
#include "viewclilib/view_ws_state.h"
#include "viewclilib/view_ws_xfer.h"
#include "vobstorlib/vob_ob.h"
#include "ws_handle.h"

namespace {

using ws_internal::kTag;

// Buffer size for the pathnames built below.
constexpr std::size_t kPnameSize = 1024;
// Lookup statuses after which unreached explains where the lookup stopped.
constexpr tbs_status_t kNotFound = 1052;
constexpr tbs_status_t kNotVisible = 1014;
constexpr tbs_status_t kUnreadable = 1063;
// Bit of the lookup outcome's detail with which ws_check_scope_pnames accepts an unreadable scope
// without an error.
constexpr uint32_t kDetailUnreadableSkipped = 0x100000;
// Bits of a readdir entry's word tested by marked_entry.
constexpr unsigned int kEntryMarkA = 0x4;
constexpr unsigned int kEntryMarkB = 0x8;
// An mtype that makes unreached print kMsgSlinkTarget.
constexpr int kMtypeSymlink = 7;
// Bucket count for handle->visited when ws_check_scope_pnames creates it.
constexpr std::size_t kVisitedSize = 64;

// Message numbers in the view catalog passed to imsg_print.
enum : int {
    kMsgCantLoad = 276,
    kMsgNotFullPname = 277,
    kMsgNoLoadRule = 282,
    kMsgItemDots = 286,
    kMsgCantGetTextMode = 318,
    kMsgNotEnabledForMode = 319,
    kMsgRuleProblems = 324,
    kMsgNoRootVersion = 351,
    kMsgCantLookupIn = 352,
    kMsgSkippedCovered = 396,
    kMsgCantLookup = 274,
    kMsgCantGetTruePname = 383,
    kMsgSlinkTarget = 409,
    kMsgNotUnderView = 388,
};

bool is_sep(char c) { return c == '\\' || c == '/'; }

// The view catalog holds the messages above; the tbs catalog holds the TBS_MSG_ ones.
const imsg_msg_table_t *view_catalog() { return _view_view_msg_table_adr(); }
const imsg_msg_table_t *tbs_catalog() { return _tbs_cmsg_tbs_msg_table_adr(); }

// Owned copies of pnames (none when empty), freed with ws_free_expand_scopes; 1062.
tbs_status_t owned_list(const std::vector<const char *> &pnames, char ***out, unsigned int *count) {
    *out = nullptr;
    *count = 0;
    // An empty vector gives a null list and count 0 with success, so callers free nothing.
    if (pnames.empty()) return TBS_ST_OK;
    // calloc and strdup pair with the std::free calls in ws_free_expand_scopes.
    auto **list = static_cast<char **>(std::calloc(pnames.size(), sizeof(char *)));
    if (list == nullptr) return TBS_ST_NO_MEMORY;
    for (std::size_t i = 0; i < pnames.size(); ++i) {
        list[i] = strdup(pnames[i]);
        if (list[i] == nullptr) {
            // Only the i copies made so far are freed; out stays null and count 0.
            ws_free_expand_scopes(list, static_cast<unsigned int>(i));
            return TBS_ST_NO_MEMORY;
        }
    }
    *out = list;
    *count = static_cast<unsigned int>(pnames.size());
    return TBS_ST_OK;
}

// The rest of path after the first length bytes, when they are prefix and end at a separator
// or at path's end; null otherwise.
const char *below(const char *path, const char *prefix, std::size_t length) {
    // Example: path "C:\ws\a" with prefix "C:\ws" gives "\a", "C:\wsx" gives null, an exact match
    // gives "", and prefix "C:\" with path "C:\a" gives "a", since the prefix already ends at a
    // separator.
    if (std::strncmp(path, prefix, length) != 0) return nullptr;
    const char next = path[length];
    if (next != '\0' && !is_sep(next) && !(length > 0 && is_sep(prefix[length - 1]))) return nullptr;
    return path + length;
}

// The length of root less a separator at its end.
std::size_t root_length(const char *root) {
    // "C:\ws\" gives 5, so the root is compared without its separator; a lone "\" keeps length 1.
    std::size_t length = std::strlen(root);
    if (length > 1 && is_sep(root[length - 1])) --length;
    return length;
}

bool replica_is_null(const tbs_uuid_t &replica) {
    const tbs_uuid_t null{};
    // Compares bytes with a value-initialized tbs_uuid_t.
    return std::memcmp(&replica, &null, sizeof null) == 0;
}


bool oid_is_null(const tbs_oid_t &oid) {
    const tbs_oid_t null{};
    return std::memcmp(&oid, &null, sizeof null) == 0;
}

// Whether the directory holds an entry named leaf that the server marks with flag 0x4 or 0x8.
bool marked_entry(ws_h_t *handle, const view_fhandle_t &dir, const char *leaf) {
    char entries[2 * (kPnameSize + 64)] = {};
    unsigned int last = 0;
    unsigned int used = 0;
    int end = 0;
    // The read starts at leaf in dir; a failed read answers false.
    if (view_readdir_ext(handle->view_h, &dir, 0, leaf, 0, sizeof entries, &last, &used, &end, entries) != TBS_ST_OK) {
        return false;
    }
    unsigned int at = 0;
    // At most the first two unpacked entries are tested; a zero length from view_stream_unpack
    // stops early.
    for (int n = 0; n < 2 && at < used; ++n) {
        view_stream_entry_t entry{};
        const unsigned int length = view_stream_unpack(VIEW_STREAM_READDIR_EXT, entries + at, used - at, &entry);
        if (length == 0) break;
        if ((entry.word & (kEntryMarkA | kEntryMarkB)) != 0) return true;
        at += length;
    }
    return false;
}

// Reports a scope pathname whose lookup stopped before its object.
void unreached(ws_h_t *handle, tbs_status_t found, const ws_lookup_outcome_t &looked) {
    // Other statuses print nothing here; the caller's own access message still follows.
    if (found != kNotFound && found != kNotVisible && found != kUnreadable) return;
    // With no replica recorded, kMsgNoRootVersion is printed instead of naming a directory.
    if (replica_is_null(looked.replica)) {
        imsg_print(IMSG_ERROR, view_catalog(), kMsgNoRootVersion);
        return;
    }
    // A not-found leaf whose entry carries either mark is described with kNotVisible's text.
    if (found == kNotFound && marked_entry(handle, looked.dir, looked.leaf)) found = kNotVisible;
    char dir[kPnameSize] = "";
    // When dir's pathname cannot be made, the message names only the leaf.
    if (ws_gpath(handle, &looked.dir, 0, dir, sizeof dir) != TBS_ST_OK) {
        imsg_print(IMSG_ERROR, view_catalog(), kMsgCantLookup, looked.leaf, tbs_strerror(found));
    } else if (looked.vstat.mtype == kMtypeSymlink) {
        imsg_print(IMSG_ERROR, view_catalog(), kMsgSlinkTarget, looked.leaf);
    } else {
        imsg_print(IMSG_ERROR, view_catalog(), kMsgCantLookupIn, looked.leaf, dir, tbs_strerror(found));
    }
}

// The VOB's tag, or its replica uuid in text form when the tag cannot be read.
std::string vob_name(vob_vob_h_t vobh, const tbs_uuid_t *replica) {
    char tag[kPnameSize] = "";
    // An empty tag also falls back to the uuid text.
    if (vob_ob_get_tag(vobh, 1, sizeof tag, tag) == TBS_ST_OK && tag[0] != '\0') return tag;
    char text[TBS_ID_STR_SIZE];
    return tbs_uuid_to_str(replica, text);
}

// The checks, then the view's config spec through change (view_add_scopes or view_replace_scopes).
tbs_status_t checked_rules(ws_h_t *handle, const char **rules, int count, int skip_checks) {
    // Each step runs only if the previous one succeeded: the view handle, permission to set the
    // spec, then the checks unless skip_checks. Passing rules as both lists makes
    // ws_check_scope_pnames take its rule path.
    tbs_status_t status = ws_ensure_view_handle(handle);
    if (status == TBS_ST_OK) status = ws_ok_to_set_spec(handle);
    if (status == TBS_ST_OK && skip_checks == 0) {
        status = ws_check_scope_pnames(handle, rules, static_cast<unsigned int>(count), rules,
                                       static_cast<unsigned int>(count));
    }
    return status;
}

}  // namespace

extern "C" {

tbs_status_t ws_check_vob_text_mode(ws_h_t *handle, const tbs_uuid_t *replica, const char *pname,
                                    ws_text_mode_cache_t *cache) {
    ws_internal::trace_called(kTag, "ws_check_vob_text_mode");
    int mode = 0;
    tbs_status_t status = ws_get_text_mode(handle, &mode);
    if (status != TBS_ST_OK) return status;
    // Mode 0 accepts any VOB; the replica is cached as accepted.
    if (mode == 0) {
        cache->replica = *replica;
        cache->ok = 1;
        return TBS_ST_OK;
    }
    // A replica already accepted is not queried again, so many pnames in one VOB cost one query; a
    // rejected one is checked and reported again.
    if (cache->ok != 0 && std::memcmp(&cache->replica, replica, sizeof *replica) == 0) return TBS_ST_OK;
    vob_vob_h_t vobh{};
    status = ws_get_vob(replica, 0, &vobh);
    if (status != TBS_ST_OK) return status;
    constexpr int kModeUnixToPc = 1;
    constexpr int kModePcToUnix = 3;
    // Only modes 1 and 3 are handled; any other nonzero mode is an internal error.
    if (mode != kModeUnixToPc && mode != kModePcToUnix) {
        // Mode 2 and modes unknown here are not handled by a load.
        char text[128];
        std::snprintf(text, sizeof text, "Unhandled view text mode \"%s\"\n.",
                      tbs_text_mode_to_str(static_cast<tbs_text_mode_t>(mode)));
        ws_internal::internal_error(kTag, __FILE__, __LINE__, text);
        return TBS_ST_FAILED;
    }
    int pc_lines = 0;
    // The VOB must answer whether it keeps PC line counts; a failure prints both why and which
    // pname cannot load.
    status = vob_ob_is_pc_line_count(vobh, &pc_lines);
    if (status != TBS_ST_OK) {
        imsg_print(IMSG_ERROR, view_catalog(), kMsgCantGetTextMode, vob_name(vobh, replica).c_str(),
                   tbs_strerror(status));
        imsg_print(IMSG_ERROR, view_catalog(), kMsgCantLoad, pname);
        return status;
    }
    cache->replica = *replica;
    // The cache keeps the result, so a VOB without PC line counts fails for each pname in it.
    cache->ok = pc_lines != 0 ? 1 : 0;
    if (cache->ok != 0) return TBS_ST_OK;
    imsg_print(IMSG_ERROR, view_catalog(), kMsgNotEnabledForMode, pname, vob_name(vobh, replica).c_str(),
               tbs_text_mode_to_str(static_cast<tbs_text_mode_t>(mode)));
    return TBS_ST_FAILED;
}

tbs_status_t ws_check_scope_pnames(ws_h_t *handle, const char *const *rules, unsigned int rule_count,
                                   const char *const *pnames, unsigned int count) {
    ws_internal::trace_called(kTag, "ws_check_scope_pnames");
    // Rule form is chosen by pointer identity, as checked_rules passes the same array twice; equal
    // contents in a different array take the other path.
    const bool rule_form = pnames == rules;
    ws_text_mode_cache_t cache{};
    unsigned int problems = 0;
    unsigned int rule_problems = 0;
    // Every problem counts toward the result; in rule form it also counts toward the summary
    // printed at the end.
    auto problem = [&] {
        ++problems;
        if (rule_form) ++rule_problems;
    };
    for (unsigned int i = 0; i < count; ++i) {
        const char *pname = pnames[i];
        // A pname must start with a separator and have more after it: "\" and "a\b" are rejected.
        if (!is_sep(pname[0]) || pname[1] == '\0') {
            imsg_print(IMSG_ERROR, view_catalog(), kMsgNotFullPname, pname, '\\');
            problem();
            continue;
        }
        ws_lookup_outcome_t looked{};
        // The lookup takes the pname without its leading separator.
        const tbs_status_t found = ws_lookup_pn_internal(handle, pname + 1, 1, 1, &looked);
        if (found == TBS_ST_OK) {
            // Found objects must also be of a type a load accepts.
            if (ws_check_obj_mtype_for_load(looked.vstat.mtype, pname) != TBS_ST_OK) {
                problem();
                continue;
            }
        } else if (found == kNotFound && !oid_is_null(looked.vstat.elem_oid)) {
            // An element the view does not select: loaded as found, whatever its type.
        } else if (found == kUnreadable && (looked.detail & kDetailUnreadableSkipped) != 0) {
            // The walk skips it as visited.
            if (handle->visited == nullptr) handle->visited = hash_str_create(kVisitedSize, sizeof(int), 0);
            // The key is the pname without its leading separator; a set that could not be created
            // records nothing, and no problem is counted either way.
            void *slot = nullptr;
            if (handle->visited != nullptr) hash_str_enter(handle->visited, pname + 1, &slot);
            continue;
        } else {
            // unreached explains where the lookup stopped before the general access message.
            unreached(handle, found, looked);
            imsg_print(IMSG_ERROR, tbs_catalog(), TBS_MSG_CANT_ACCESS, pname, tbs_strerror(found));
            problem();
            continue;
        }
        // Rules need only their VOB's text mode checked; cache spans the whole list so each VOB is
        // queried once in a row of pnames from it.
        if (rule_form) {
            if (ws_check_vob_text_mode(handle, &looked.replica, pname, &cache) != TBS_ST_OK) problem();
            continue;
        }
        // The preference lets pnames outside any load rule through.
        if ((handle->load_prefs & WS_LOAD_PREF_WSFILE_ALLOW_NON_LOADED_SCOPES) != 0) continue;
        // A pname covered by one of the given rules passes.
        if (fileutl_pname_scoped_by_list(pname, rules, rule_count) >= 0) continue;
        int loaded = 0;
        // Otherwise it must lie at or under a loaded item; failures here count only toward
        // problems, not rule_problems.
        if (ws_is_item_or_parent_frozen(pname + 1, nullptr, handle, &loaded) != TBS_ST_OK) {
            ++problems;
        } else if (loaded == 0) {
            imsg_print(IMSG_ERROR, view_catalog(), kMsgNoLoadRule, pname);
            ++problems;
        }
    }
    if (problems == 0) return TBS_ST_OK;
    // Example: three rules of which two fail print kMsgRuleProblems with 2, then TBS_ST_FAILED is
    // returned.
    if (rule_problems != 0) imsg_print(IMSG_ERROR, view_catalog(), kMsgRuleProblems, static_cast<int>(rule_problems));
    return TBS_ST_FAILED;
}

tbs_status_t ws_is_item_frozen(const char *dir, const char *leaf, ws_h_t *handle, int *frozen) {
    ws_internal::trace_called(kTag, "ws_is_item_frozen");
    *frozen = 0;
    // frozen stays 0 on every failure.
    tbs_status_t status = ws_ensure_view_handle(handle);
    if (status != TBS_ST_OK) return status;
    if (leaf != nullptr) {
        if (std::strcmp(leaf, ".") == 0 || std::strcmp(leaf, "..") == 0) {
            ws_internal::internal_error(kTag, __FILE__, __LINE__, "item_name is \".\" or \"..\".");
            return TBS_ST_FAILED;
        }
        // With a leaf, the server is asked about that entry of dir directly.
        return view_ws_is_frozen_object(handle->view_h, dir, leaf, frozen);
    }
    int is_root = 0;
    // Without a leaf, the lookup only tells whether dir is the view root, which is asked about
    // with an empty leaf.
    status = ws_lookup_pn(handle, dir, 1, 1, nullptr, nullptr, nullptr, nullptr, &is_root, nullptr, nullptr, nullptr,
                          0, nullptr);
    if (status != TBS_ST_OK) {
        imsg_print(IMSG_ERROR, view_catalog(), kMsgCantLookup, dir, tbs_strerror(status));
        return status;
    }
    if (is_root != 0) return view_ws_is_frozen_object(handle->view_h, dir, "", frozen);
    char parent[kPnameSize] = "";
    char name[kPnameSize] = "";
    // Otherwise dir is split into its parent and last name; an empty parent part is asked as ".".
    if (fileutl_strip_leaf(dir, sizeof parent, parent, sizeof name, name) != TBS_ST_OK) {
        return ws_internal::too_long(kTag, __FILE__, __LINE__);
    }
    return view_ws_is_frozen_object(handle->view_h, parent[0] != '\0' ? parent : ".", name, frozen);
}

tbs_status_t ws_is_item_or_parent_frozen(const char *dir, const char *leaf, ws_h_t *handle, int *frozen) {
    ws_internal::trace_called(kTag, "ws_is_item_or_parent_frozen");
    *frozen = 0;
    std::string item = dir;
    // A given leaf is joined to dir with a backslash.
    if (leaf != nullptr) item += std::string("\\") + leaf;
    if (item.size() >= kPnameSize) return ws_internal::too_long(kTag, __FILE__, __LINE__);
    // Walks up from the item: "a\b\c" checks "a\b\c", then "a\b", then "a", stopping at the first
    // frozen one or the first error.
    while (!item.empty()) {
        const tbs_status_t status = ws_is_item_frozen(item.c_str(), nullptr, handle, frozen);
        if (status != TBS_ST_OK) return status;
        if (*frozen != 0) return TBS_ST_OK;
        const std::size_t cut = item.find_last_of("\\/");
        // A separator at 0 stops the walk, so "\a" is checked only as itself.
        if (cut == std::string::npos || cut == 0) break;
        item.erase(cut);
    }
    // Reached with frozen still 0 when nothing on the path is frozen.
    return TBS_ST_OK;
}

tbs_status_t ws_expand_scopes(const char *const *rules, unsigned int rule_count, const char *const *pnames,
                              unsigned int count, char ***expanded, unsigned int *expanded_count, int *did_expand) {
    *expanded = nullptr;
    *expanded_count = 0;
    *did_expand = 0;
    // chosen holds pointers into rules and pnames; owned_list copies them.
    std::vector<const char *> chosen;
    for (unsigned int i = 0; i < count; ++i) {
        bool above = false;
        for (unsigned int r = 0; r < rule_count; ++r) {
            // Each rule for which fileutl_pname_equal_or_parent(pname, rule) is nonzero takes the
            // pname's place, so one pname can yield several rules, and a rule matched by two
            // pnames appears twice.
            if (fileutl_pname_equal_or_parent(pnames[i], rules[r]) != 0) {
                chosen.push_back(rules[r]);
                above = true;
            }
        }
        // did_expand reports whether any pname was replaced.
        if (above) {
            *did_expand = 1;
        } else {
            chosen.push_back(pnames[i]);
        }
    }
    // The caller frees the result with ws_free_expand_scopes.
    return owned_list(chosen, expanded, expanded_count);
}

void ws_free_expand_scopes(char **pnames, unsigned int count) {
    if (pnames == nullptr) return;
    // std::free matches the calloc and strdup in owned_list.
    for (unsigned int i = 0; i < count; ++i) std::free(pnames[i]);
    std::free(pnames);
}

tbs_status_t ws_add_scopes(ws_h_t *handle, const char **rules, int count, int skip_checks) {
    ws_internal::trace_called(kTag, "ws_add_scopes");
    tbs_status_t status = checked_rules(handle, rules, count, skip_checks);
    if (status != TBS_ST_OK) return status;
    char **existing = nullptr;
    unsigned int existing_count = 0;
    // Current rules are read after the checks so covered rules can be dropped.
    status = ws_get_scopes(handle, &existing, &existing_count);
    if (status != TBS_ST_OK) return status;
    std::vector<const char *> added;
    for (int i = 0; i < count; ++i) {
        // A new rule covered by an existing one is warned about and left out; rules in the same
        // call are not compared with each other.
        const int covering = fileutl_pname_scoped_by_list(rules[i], existing, existing_count);
        if (covering >= 0) {
            imsg_print(IMSG_WARNING, view_catalog(), kMsgSkippedCovered, rules[i], existing[covering]);
        } else {
            added.push_back(rules[i]);
        }
    }
    // added points into rules, not existing, so existing can be freed first; if every rule was
    // covered, view_add_scopes is called with none.
    ws_free_scopes(handle, existing, existing_count);
    return view_add_scopes(handle->view_h, static_cast<unsigned int>(added.size()), added.data());
}

tbs_status_t ws_replace_scopes(ws_h_t *handle, const char **rules, int count, int skip_checks) {
    ws_internal::trace_called(kTag, "ws_replace_scopes");
    const tbs_status_t status = checked_rules(handle, rules, count, skip_checks);
    if (status != TBS_ST_OK) return status;
    // The whole rule set becomes rules after the same checks as ws_add_scopes.
    return view_replace_scopes(handle->view_h, static_cast<unsigned int>(count), rules);
}

tbs_status_t ws_get_invisible_child_scopes(ws_h_t *handle, const char *const *pnames, unsigned int count,
                                           char ***scopes, unsigned int *scope_count) {
    ws_internal::trace_called(kTag, "ws_get_invisible_child_scopes");
    *scopes = nullptr;
    *scope_count = 0;
    char **rules = nullptr;
    unsigned int rule_count = 0;
    tbs_status_t status = ws_get_scopes(handle, &rules, &rule_count);
    if (status != TBS_ST_OK) return status;
    char **expanded = nullptr;
    unsigned int expanded_count = 0;
    int did_expand = 0;
    status = ws_expand_scopes(rules, rule_count, pnames, count, &expanded, &expanded_count, &did_expand);
    // rules are freed right away since expanded holds its own copies.
    ws_free_scopes(handle, rules, rule_count);
    std::vector<const char *> invisible;
    // Runs only when some pname was expanded into rules; otherwise the result is empty. A rule
    // whose lookup gives kNotFound is invisible; any other failure stops the loop and is returned.
    for (unsigned int i = 0; status == TBS_ST_OK && did_expand != 0 && i < expanded_count; ++i) {
        // The lookup takes the pathname without its leading separator.
        const char *rest = is_sep(expanded[i][0]) ? expanded[i] + 1 : expanded[i];
        const tbs_status_t found = ws_lookup_pn(handle, rest, 1, 1, nullptr, nullptr, nullptr, nullptr, nullptr,
                                                nullptr, nullptr, nullptr, 0, nullptr);
        if (found == kNotFound) {
            invisible.push_back(expanded[i]);
        } else if (found != TBS_ST_OK) {
            status = found;
        }
    }
    // invisible points into expanded, so the copies are made before expanded is freed.
    if (status == TBS_ST_OK) status = owned_list(invisible, scopes, scope_count);
    ws_free_expand_scopes(expanded, expanded_count);
    return status;
}

void ws_free_invisible_child_scopes(char **scopes, unsigned int count) { ws_free_expand_scopes(scopes, count); }

tbs_status_t ws_pname_to_scope(const char *root, const char *pname, size_t size, char *buffer) {
    ws_internal::trace_called(kTag, "ws_pname_to_scope");
    // buffer is left empty on every failure when size is above 0.
    if (size > 0) buffer[0] = '\0';
    char absolute[kPnameSize] = "";
    tbs_status_t status = ws_get_abs_pname(pname, absolute, sizeof absolute);
    if (status != TBS_ST_OK) return status;
    // Example: root "C:\ws\" and absolute "C:\ws\src\a" give length 5 and scope "\src\a".
    const std::size_t length = root_length(root);
    const char *scope = below(absolute, root, length);
    char true_root[kPnameSize] = "";
    char true_pname[kPnameSize] = "";
    if (scope == nullptr) {
        // Another letter case or short names: compare the names the file system keeps.
        for (const auto &[given, kept] : {std::pair<const char *, char *>{root, true_root}, {absolute, true_pname}}) {
            // An overlong true name returns the too-long status; any other failure prints errno's
            // text and returns it as a status.
            const tbs_status_t got = fileutl_get_true_pname(given, kPnameSize, kept);
            if (got == TBS_ST_NAME_TOO_LONG) return ws_internal::too_long(kTag, __FILE__, __LINE__);
            if (got != TBS_ST_OK) {
                const int error = errno;
                imsg_print(IMSG_ERROR, view_catalog(), kMsgCantGetTruePname, given, std::strerror(error));
                return tbs_errno2status(error);
            }
        }
        // The true names are compared the same way; a mismatch means pname is not in the view.
        scope = below(true_pname, true_root, root_length(true_root));
        if (scope == nullptr) {
            imsg_print(IMSG_ERROR, view_catalog(), kMsgNotUnderView, true_pname, true_root);
            return TBS_ST_FAILED;
        }
    }
    // size must exceed the scope's length for its terminator.
    if (std::strlen(scope) >= size) return ws_internal::too_long(kTag, __FILE__, __LINE__);
    std::memcpy(buffer, scope, std::strlen(scope) + 1);
    return TBS_ST_OK;
}

tbs_status_t ws_removed_scopes_check(ws_h_t *handle, const char *spec, unsigned int *new_count) {
    ws_internal::trace_called(kTag, "ws_removed_scopes_check");
    if (new_count != nullptr) *new_count = 0;
    // A failure here or in reading the rules returns before anything is parsed.
    tbs_status_t status = ws_ensure_view_handle(handle);
    char **rules = nullptr;
    unsigned int rule_count = 0;
    if (status == TBS_ST_OK) status = ws_get_scopes(handle, &rules, &rule_count);
    if (status != TBS_ST_OK) return status;
    cfs_t *parsed = nullptr;
    // The new spec is parsed for the view's uuid; a parse failure skips the loop and the observer,
    // and is returned after cleanup.
    status = cfs_parse(spec, &handle->view_uuid, &parsed);
    std::vector<const char *> wanted;
    unsigned int cursor = 0;
    // Scope rules are read until the cursor comes back 0; a read failure is printed and ends the
    // loop with that status.
    while (status == TBS_ST_OK) {
        unsigned int rule = 0;
        cfs_list_t *paths = nullptr;
        status = cfs_next_scope_rule(parsed, &cursor, &rule, &paths);
        if (status != TBS_ST_OK) {
            imsg_print(IMSG_ERROR, tbs_catalog(), TBS_MSG_CALL_FAILED, "cfs_next_scope_rule", tbs_strerror(status));
        } else if (cursor == 0) {
            break;
        } else if (paths != nullptr) {
            for (const cfs_list_node_t *node = paths->head; node != nullptr; node = node->next) {
                // The paths point into parsed, which lives until cfs_free below.
                wanted.push_back(static_cast<const char *>(node->item));
            }
        }
    }
    // new_count gets the number of scope paths in the new spec.
    if (status == TBS_ST_OK && new_count != nullptr) *new_count = static_cast<unsigned int>(wanted.size());
    std::vector<const char *> removed;
    for (unsigned int i = 0; status == TBS_ST_OK && i < rule_count; ++i) {
        // A loaded rule that no path in the new spec covers counts as removed.
        if (fileutl_pname_scoped_by_list(rules[i], wanted.data(), static_cast<unsigned int>(wanted.size())) < 0) {
            removed.push_back(rules[i]);
        }
    }
    if (status == TBS_ST_OK && !removed.empty()) {
        ws_dflt_observer_t dflt{};
        ws_load_observer_t *obs = handle->observer;
        // Without an observer on the handle, a default one is initialized.
        if (obs == nullptr && (status = ws_init_default_observer(&dflt)) == TBS_ST_OK) obs = &dflt.observer;
        uint32_t cancel = 0;
        // An observer without removed_scopes lets the removal go ahead.
        if (status == TBS_ST_OK && obs->removed_scopes != nullptr) {
            status = obs->removed_scopes(obs, removed.data(), static_cast<uint32_t>(removed.size()), &cancel);
        }
        // A cancel marks the handle cancelled and fails the call.
        if (status == TBS_ST_OK && cancel != 0) {
            handle->cancelled = 1;
            status = TBS_ST_FAILED;
        }
    }
    // Cleanup runs on every path once the rules were read.
    cfs_cursor_close(&cursor);
    if (parsed != nullptr) cfs_free(&parsed);
    ws_free_scopes(handle, rules, rule_count);
    return status;
}

}  // extern "C"
