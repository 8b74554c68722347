// Element reads.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "../read_batch.h"
#include "../read_frame.h"
#include "../ver/ver_internal.h"
#include "dbwirelib/db_admin_procs.h"
#include "dbwirelib/db_checkout_procs.h"
#include "dbwirelib/db_event_procs.h"
#include "dbwirelib/db_label_procs.h"
#include "dbwirelib/db_task_procs.h"
#include "dbwirelib/db_type_procs.h"
#include "dbwirelib/db_version_procs.h"
#include "kssvclib/fileutl.h"
#include "kssvclib/strutl.h"
#include "tbssvclib/tbs_ids.h"
#include "vobstorlib/acc_vtree.h"
#include "vobstorlib/branch.h"
#include "vobstorlib/elem.h"
#include "vobstorlib/elem_info.h"
#include "vobstorlib/lbtype.h"
#include "vobstorlib/map_cred.h"
#include "vobstorlib/map_obj.h"
#include "vobstorlib/obj_rel.h"
#include "vobstorlib/query.h"
#include "vobstorlib/type.h"

namespace {

// The module identity handed to every vob_read call in this file; its tag also decides whether
// elem_eval_query validates its element.
constexpr vob_read::Module kModule{"vob/elem", "lib/vob/elem"};
// The mtypes a checked read accepts: file and directory elements. Tree elements are left out, so
// checked reads refuse them.
constexpr std::initializer_list<vob_mtype_t> kElemKinds = {VOB_MTYPE_FILE_ELEM, VOB_MTYPE_DIR_ELEM};
// Size of the buffers for branch names and path names; parse_pattern rejects a normalised path of
// this length or longer.
constexpr size_t kPathSize = 1024;
constexpr size_t kNameSize = 256;
// Checkouts fetched per server call when scanning an element's checkouts.
constexpr int kCheckoutBatch = 4;
constexpr int kNamedBranchBatch = 20;
// Elements sent per batched label lookup, and the number handled per level in the one-by-one
// fallback.
constexpr int kLabelChunk = 100;
constexpr int kModmasterBatch = 50;
// The most pools db_elem_get_info may report; a larger count is treated as an internal error.
constexpr int kPoolSlots = 4;
// Feature level from which the server serves long events directly; below it the legacy form is
// read and converted.
constexpr int kLongEventsLevel = 7;
constexpr int kTaskLinksLevel = 7;
// Well-known object index passed to map_get_wk_obj for the text-file type check.
constexpr int kWkTextFileType = 8;
constexpr int kWkLostFound = 17;

using Names = std::vector<std::string>;

// Both back and forward slashes count as separators.
bool is_separator(char c) { return c == '\\' || c == '/'; }

// The branch names of a path name, main branch first.
tbs_status_t names_of(const char *pname, Names *names) {
    // Cleared first, so on success names holds exactly this path's names; on failure it keeps
    // those read before the failing step.
    names->clear();
    size_t position = 0;
    char name[kPathSize];
    // position is advanced by each call; the loop ends at the first failure or when the next name
    // comes back empty.
    for (;;) {
        if (const tbs_status_t status = branch_pname_next_brname(pname, &position, sizeof name, name);
            status != TBS_ST_OK) {
            return status;
        }
        if (name[0] == '\0') return TBS_ST_OK;
        names->emplace_back(name);
    }
}

// The name of an object for a message; "?" when it cannot be read.
std::string name_or_unknown(vob_vob_h_t vobh, tbs_dbid_t dbid) {
    // The name is used only in messages, so a failed read gives "?" instead of an error.
    char name[kNameSize];
    return map_obj_get_name(vobh, dbid, sizeof name, name) == TBS_ST_OK ? name : "?";
}

std::string pname_or_unknown(vob_vob_h_t vobh, tbs_dbid_t branch) {
    char pname[BRANCH_PNAME_SIZE];
    return branch_get_pname(vobh, branch, sizeof pname, pname) == TBS_ST_OK ? pname : "?";
}

// A server cursor a read leaves open is closed; a failure to close it is an internal error.
void close_db_cursor(db_db_h_t dbh, db_rcursor_h_t *cursor) {
    // A zero cursor counts as already closed and is left alone; only a failed close of an open
    // cursor is reported.
    if (*cursor != 0 && db_cursor_close(dbh, cursor) != DB_OK) {
        vob_read::internal_error(kModule, __LINE__);
    }
}

// Answers 0 with TBS_ST_OK when the server finds no main branch; any other server error fails the
// level.
tbs_status_t read_main_branch(vob_read::Level &frame, tbs_dbid_t element, tbs_dbid_t *branch) {
    db_dbid_t answer = 0;
    const db_status_t db_status = db_elem_get_main_branch(frame.dbh(), element, &answer);
    // An element without a main branch (being deleted) answers 0.
    if (db_status != DB_OK && db_status != DB_NOT_FOUND) return frame.fail_db(db_status, __LINE__);
    *branch = answer;
    return TBS_ST_OK;
}

// A path name split at its wildcard: the names before it and the names after it.
struct Pattern {
    // Set only when parse_pattern finds a valid "..." in the path.
    bool wildcard = false;
    Names prefix;
    Names suffix;  // without a wildcard: every name
};

// Malformed: message 29 with the path name as given, 1001.
tbs_status_t malformed(const char *pname) {
    // Returns a plain failure without touching any level; callers inside a level pass it to
    // frame.fail.
    imsg_print(IMSG_ERROR, _elem_vob_msg_table_adr(), ELEM_MSG_MALFORMED_BRANCH, pname);
    return TBS_ST_FAILED;
}

// Example: "main/dev/.../fix" becomes "\main/dev/.../fix", the wildcard sits at index 10 with
// separators on both sides, the prefix gets main and dev and the suffix gets fix. Without a
// wildcard, "main/dev" puts both names in suffix.
tbs_status_t parse_pattern(const char *pname, Pattern *pattern) {
    std::string path = pname;
    // A leading separator is added when missing, which also makes an empty pname "\". Because
    // path[0] is then a separator, "..." can never start at index 0, so path[wildcard - 1] stays
    // in range.
    if (path.empty() || !is_separator(path[0])) path.insert(path.begin(), '\\');
    // The length is checked after the insertion, so a pname of kPathSize - 1 characters without a
    // leading separator is rejected.
    if (path.size() >= kPathSize) return malformed(pname);
    const size_t wildcard = path.find("...");
    if (wildcard == std::string::npos) return names_of(path.c_str(), &pattern->suffix);
    // Rejected: a second "...", no separator just before it, "..." at the very end, or no
    // separator just after it.
    if (path.find("...", wildcard + 3) != std::string::npos || !is_separator(path[wildcard - 1]) ||
        wildcard + 3 >= path.size() || !is_separator(path[wildcard + 3])) {
        return malformed(pname);
    }
    pattern->wildcard = true;
    // The prefix may yield no names at all, as in "\...\fix", which then matches on the suffix
    // alone.
    const std::string prefix = path.substr(0, wildcard);
    if (const tbs_status_t status = names_of(prefix.c_str(), &pattern->prefix); status != TBS_ST_OK) return status;
    if (const tbs_status_t status = names_of(path.c_str() + wildcard + 3, &pattern->suffix); status != TBS_ST_OK) {
        return status;
    }
    // A wildcard with nothing after it is malformed, because find_matching needs the last suffix
    // name to pick the branch type.
    return pattern->suffix.empty() ? malformed(pname) : TBS_ST_OK;
}

// The prefix's names are the candidate's first ones and the suffix's its last ones, the two
// never sharing a name.
bool matches(const Pattern &pattern, const Names &candidate) {
    // The size test keeps prefix and suffix from overlapping. With main/.../fix, candidate
    // main/fix matches (2 ≥ 2, so the wildcard stands for no names) and main/dev/fix matches, but
    // fix alone does not.
    if (candidate.size() < pattern.prefix.size() + pattern.suffix.size()) return false;
    return std::equal(pattern.prefix.begin(), pattern.prefix.end(), candidate.begin()) &&
           std::equal(pattern.suffix.rbegin(), pattern.suffix.rend(), candidate.rbegin());
}

// The branch the names lead to from the main branch; 1002 when one is missing.
tbs_status_t walk_names(vob_vob_h_t vobh, vob_read::Level &frame, tbs_dbid_t element, const Names &names,
                        tbs_dbid_t *branch) {
    // An empty name list, which comes from an empty or bare-separator path, is reported as not
    // found.
    if (names.empty()) return frame.not_found();
    tbs_dbid_t at = 0;
    if (const tbs_status_t status = read_main_branch(frame, element, &at); status != TBS_ST_OK) return status;
    // An element with no main branch has nothing to walk.
    if (at == 0) return frame.not_found();
    // Example "\main\dev": main must be the type of the element's main branch, then dev's type is
    // looked up as a sub-branch of that branch.
    for (size_t i = 0; i < names.size(); ++i) {
        tbs_dbid_t type = 0;
        tbs_status_t status = map_obj_resolve_name(vobh, VOB_MTYPE_BRANCH_TYPE, names[i].c_str(), &type);
        // A branch type name that does not exist means no such branch, not a failure.
        if (status == TBS_ST_NOT_FOUND) return frame.not_found();
        if (status != TBS_ST_OK) return frame.fail(status, __LINE__);
        // The first name is compared with the main branch's type rather than looked up as a
        // sub-branch.
        if (i == 0) {
            tbs_dbid_t main_type = 0;
            if (status = map_obj_get_type(vobh, at, &main_type); status != TBS_ST_OK) {
                return frame.fail(status, __LINE__);
            }
            if (main_type != type) return frame.not_found();
            continue;
        }
        db_dbid_t next = 0;
        const db_status_t db_status = db_branch_lookup_sub_branch(frame.dbh(), at, type, &next);
        // A server answer of OK with a zero id is treated the same as not found.
        if (db_status == DB_NOT_FOUND || (db_status == DB_OK && next == 0)) return frame.not_found();
        if (db_status != DB_OK) return frame.fail_db(db_status, __LINE__);
        at = next;
    }
    *branch = at;
    return TBS_ST_OK;
}

// The one branch of the element whose path name the wildcard pattern matches.
tbs_status_t find_matching(vob_vob_h_t vobh, vob_read::Level &frame, tbs_dbid_t element, const char *pname,
                           const Pattern &pattern, tbs_dbid_t *branch) {
    tbs_dbid_t type = 0;
    // Only the last suffix name is resolved; every branch of that type is a candidate and is then
    // compared in full against the pattern.
    tbs_status_t status = map_obj_resolve_name(vobh, VOB_MTYPE_BRANCH_TYPE, pattern.suffix.back().c_str(), &type);
    if (status == TBS_ST_NOT_FOUND) return frame.not_found();
    if (status != TBS_ST_OK) return frame.fail(status, __LINE__);
    db_rcursor_h_t cursor = 0;
    tbs_dbid_t found = 0;
    // Pages through the server cursor until the server sets it back to 0; every early return
    // closes it first.
    do {
        db_dbid_t candidates[kNamedBranchBatch];
        int count = 0;
        const db_status_t db_status =
            db_branch_next_named_branches(frame.dbh(), element, type, &cursor, kNamedBranchBatch, candidates, &count);
        if (db_status != DB_OK) {
            close_db_cursor(frame.dbh(), &cursor);
            return frame.fail_db(db_status, __LINE__);
        }
        for (int i = 0; i < count; ++i) {
            char candidate_pname[BRANCH_PNAME_SIZE];
            Names names;
            status = branch_get_pname(vobh, candidates[i], sizeof candidate_pname, candidate_pname);
            // Each candidate's full path name is read and split so that matches can compare it
            // name by name.
            if (status == TBS_ST_OK) status = names_of(candidate_pname, &names);
            if (status != TBS_ST_OK) {
                close_db_cursor(frame.dbh(), &cursor);
                return frame.fail(status, __LINE__);
            }
            if (!matches(pattern, names)) continue;
            // A second match makes the pattern ambiguous; the whole list is read so that a single
            // match really is the only one.
            if (found != 0) {
                close_db_cursor(frame.dbh(), &cursor);
                imsg_print(IMSG_ERROR, _elem_vob_msg_table_adr(), ELEM_MSG_AMBIGUOUS_BRANCH, pname);
                return frame.fail(TBS_ST_FAILED, __LINE__);
            }
            found = candidates[i];
        }
    } while (cursor != 0);
    // No candidate matched, or the type had no branches at all.
    if (found == 0) return frame.not_found();
    *branch = found;
    return TBS_ST_OK;
}

// Reads in one level whose outputs are cleared first: body(frame) ends or fails the level.
template <class Body>
tbs_status_t elem_read(vob_vob_h_t vobh, const char *routine, tbs_dbid_t element, bool checked, Body body) {
    vob_read::Level frame(vobh, kModule, routine);
    // A checked start also verifies that element is a file or directory element; an unchecked one
    // only opens the level. If the start fails, body never runs.
    const tbs_status_t started =
        checked ? frame.start_checked(__LINE__, element, kElemKinds) : frame.start();
    if (started != TBS_ST_OK) return started;
    return body(frame);
}

// Parses text and evaluates it (query_eval); the parsed query is freed on every path.
tbs_status_t eval_query_text(vob_vob_h_t vobh, tbs_dbid_t element, tbs_dbid_t object, const char *text, int kind,
                             int max, stg_area_t area, tbs_dbid_t **array, int *count) {
    vob_query_t *query = nullptr;
    if (const tbs_status_t status = query_parse(text, &query); status != TBS_ST_OK) return status;
    const tbs_status_t status = query_eval(query, vobh, element, object, kind, max, area, array, count);
    // Reached only after a successful parse; the eval status is returned after the free.
    query_free(&query);
    return status;
}

}  // namespace

extern "C" tbs_status_t elem_get_main_branch(vob_vob_h_t vobh, tbs_dbid_t element, tbs_dbid_t *branch) {
    constexpr const char *routine = "elem_get_main_branch";
    // enter is given the output pointer before any level is opened; a non-OK status returns at
    // once.
    if (const tbs_status_t status = vob_read::enter(kModule, routine, __LINE__, branch); status != TBS_ST_OK) {
        return status;
    }
    return elem_read(vobh, routine, element, true, [&](vob_read::Level &frame) -> tbs_status_t {
        // Checked whether or not failure tracing is on.
        if (const tbs_status_t status = vob_read::check_mtype(vobh, kModule, routine, __LINE__, element, kElemKinds);
            status != TBS_ST_OK) {
            return frame.fail(status, __LINE__);
        }
        tbs_dbid_t answer = 0;
        // A 0 answer for an element without a main branch still ends the level successfully.
        if (const tbs_status_t status = read_main_branch(frame, element, &answer); status != TBS_ST_OK) return status;
        return frame.end_with(branch, answer);
    });
}

extern "C" tbs_status_t elem_get_branch(vob_vob_h_t vobh, tbs_dbid_t element, const char *pname,
                                        tbs_dbid_t *branch) {
    constexpr const char *routine = "elem_get_branch";
    vob_read::trace_called(kModule, routine);
    // Both the pattern and the output are checked before *branch is zeroed, so an error here
    // leaves *branch as it was.
    if (const tbs_status_t status = vob_read::check_outputs(kModule, routine, __LINE__, pname, branch);
        status != TBS_ST_OK) {
        return status;
    }
    *branch = 0;
    return elem_read(vobh, routine, element, true, [&](vob_read::Level &frame) -> tbs_status_t {
        Pattern pattern;
        if (const tbs_status_t status = parse_pattern(pname, &pattern); status != TBS_ST_OK) {
            return frame.fail(status, __LINE__);
        }
        tbs_dbid_t answer = 0;
        // A wildcard pattern searches the element's branches; otherwise the names are walked from
        // the main branch.
        const tbs_status_t status = pattern.wildcard ? find_matching(vobh, frame, element, pname, pattern, &answer)
                                                     : walk_names(vobh, frame, element, pattern.suffix, &answer);
        if (status != TBS_ST_OK) return status;
        return frame.end_with(branch, answer);
    });
}

extern "C" tbs_status_t elem_get_ckout_branch(vob_vob_h_t vobh, tbs_dbid_t element, const char *view_host,
                                              const char *view_path, const tbs_uuid_t *view_uuid, int quiet,
                                              tbs_dbid_t *branch) {
    constexpr const char *routine = "elem_get_ckout_branch";
    vob_read::trace_called(kModule, routine);
    if (const tbs_status_t status = vob_read::check_outputs(kModule, routine, __LINE__, view_uuid, branch);
        status != TBS_ST_OK) {
        return status;
    }
    *branch = 0;
    // Null host and path become empty strings so that strcmp and the messages always get valid
    // text.
    const char *host = view_host != nullptr ? view_host : "";
    const char *path = view_path != nullptr ? view_path : "";
    return elem_read(vobh, routine, element, true, [&](vob_read::Level &frame) -> tbs_status_t {
        tbs_dbid_t local = 0;
        if (const tbs_status_t status = map_get_wk_obj(vobh, MAP_WKOBJ_LOCAL_REPLICA, &local); status != TBS_ST_OK) {
            return frame.fail(status, __LINE__);
        }
        db_rcursor_h_t cursor = 0;
        // Closes the server cursor before failing the level, for failures that happen while a
        // batch is being read.
        const auto fail = [&](tbs_status_t status, int line) {
            close_db_cursor(frame.dbh(), &cursor);
            return frame.fail(status, line);
        };
        tbs_dbid_t answer = 0;
        bool replaced = false;
        tbs_uuid_t replaced_uuid{};
        do {
            // All checkouts of the element are scanned (view 0), kCheckoutBatch at a time.
            db_dbid_t checkouts[kCheckoutBatch] = {};
            int count = 0;
            if (const db_status_t db_status =
                    db_next_ckouts(frame.dbh(), element, 0, &cursor, kCheckoutBatch, checkouts, &count);
                db_status != DB_OK) {
                close_db_cursor(frame.dbh(), &cursor);
                return frame.fail_db(db_status, __LINE__);
            }
            for (int i = 0; i < count; ++i) {
                ver_ckout_info_t info{};
                tbs_dbid_t master = 0;
                tbs_status_t status = ver_ckout_get_info(vobh, checkouts[i], &info);
                if (status == TBS_ST_OK) status = ver_ckout_get_master(vobh, &info, &master);
                if (status != TBS_ST_OK) return fail(status, __LINE__);
                // Only checkouts mastered by the local replica and belonging to view_uuid count,
                // and there may be only one of them.
                if (master == local) {
                    if (std::memcmp(&info.view_uuid, view_uuid, sizeof info.view_uuid) != 0) continue;
                    if (answer != 0) {
                        imsg_print(IMSG_ERROR, _elem_vob_msg_table_adr(), ELEM_MSG_TWO_LOCAL_CKOUTS, host, path);
                        return fail(TBS_ST_FAILED, __LINE__);
                    }
                    answer = info.branch;
                } else if (!quiet && !replaced && std::strcmp(info.view_host, host) == 0 &&
                           std::strcmp(info.view_stg_path, path) == 0) {
                    // A checkout mastered elsewhere but with the same host and storage path is
                    // remembered once, for the "view replaced" message; quiet skips this.
                    replaced = true;
                    replaced_uuid = info.view_uuid;
                }
            }
        } while (cursor != 0);
        // Example: one local checkout for the view on branch B gives B; two give the two-checkouts
        // error.
        if (answer != 0) {
            return frame.end_with(branch, answer);
        }
        // quiet reports not found with no message, whether or not a replaced view was seen.
        if (quiet) return frame.not_found();
        if (replaced) {
            char uuid_text[TBS_ID_STR_SIZE];
            imsg_print(IMSG_ERROR, _elem_vob_msg_table_adr(), ELEM_MSG_VIEW_REPLACED, host, path,
                       tbs_uuid_to_str(&replaced_uuid, uuid_text));
        } else {
            imsg_print(IMSG_ERROR, _elem_vob_msg_table_adr(), ELEM_MSG_NO_CKOUT, host, path);
        }
        return frame.fail(TBS_ST_FAILED, __LINE__);
    });
}

extern "C" tbs_status_t elem_get_ckout(vob_vob_h_t vobh, tbs_dbid_t element, const tbs_uuid_t *view_uuid,
                                       ver_ckout_info_t *info) {
    constexpr const char *routine = "elem_get_ckout";
    vob_read::trace_called(kModule, routine);
    if (const tbs_status_t status = vob_read::check_outputs(kModule, routine, __LINE__, view_uuid, info);
        status != TBS_ST_OK) {
        return status;
    }
    return elem_read(vobh, routine, element, true, [&](vob_read::Level &frame) -> tbs_status_t {
        db_dbid_t view = 0;
        // An unknown view uuid, or a zero view id, means the view holds no checkout here.
        const db_status_t found = db_view_find(frame.dbh(), view_uuid, &view);
        if (found == DB_NOT_FOUND || (found == DB_OK && view == 0)) return frame.not_found();
        if (found != DB_OK) return frame.fail_db(found, __LINE__);
        tbs_dbid_t local = 0;
        if (const tbs_status_t status = map_get_wk_obj(vobh, MAP_WKOBJ_LOCAL_REPLICA, &local); status != TBS_ST_OK) {
            return frame.fail(status, __LINE__);
        }
        db_rcursor_h_t cursor = 0;
        const auto fail = [&](tbs_status_t status, int line) {
            close_db_cursor(frame.dbh(), &cursor);
            return frame.fail(status, line);
        };
        // Set when a checkout of this view mastered by the local replica has been seen.
        bool governed = false;
        do {
            db_dbid_t checkouts[kCheckoutBatch] = {};
            int count = 0;
            if (const db_status_t db_status =
                    db_next_ckouts(frame.dbh(), element, view, &cursor, kCheckoutBatch, checkouts, &count);
                db_status != DB_OK) {
                close_db_cursor(frame.dbh(), &cursor);
                return frame.fail_db(db_status, __LINE__);
            }
            for (int i = 0; i < count; ++i) {
                tbs_dbid_t master = 0;
                // info is overwritten for every checkout read, local or not.
                tbs_status_t status = ver_ckout_get_info(vobh, checkouts[i], info);
                if (status == TBS_ST_OK) status = ver_ckout_get_master(vobh, info, &master);
                if (status != TBS_ST_OK) return fail(status, __LINE__);
                if (master != local) continue;
                // A second locally mastered checkout for the same view and element is an internal
                // error.
                if (governed) return fail(vob_read::internal_error(kModule, __LINE__), __LINE__);
                governed = true;
            }
        } while (cursor != 0);
        return governed ? frame.end() : frame.not_found();
    });
}

extern "C" tbs_status_t elem_get_label_ver(vob_vob_h_t vobh, tbs_dbid_t element, tbs_dbid_t label_type,
                                           tbs_dbid_t *version) {
    constexpr const char *routine = "elem_get_label_ver";
    if (const tbs_status_t status = vob_read::enter(kModule, routine, __LINE__, version); status != TBS_ST_OK) {
        return status;
    }
    return elem_read(vobh, routine, element, true, [&](vob_read::Level &frame) -> tbs_status_t {
        // label_type must be a label-type object, or the level fails.
        if (const tbs_status_t status =
                vob_read::check_object(vobh, kModule, routine, __LINE__, label_type, {VOB_MTYPE_LABEL_TYPE});
            status != TBS_ST_OK) {
            return frame.fail(status, __LINE__);
        }
        db_dbid_t answer = 0;
        tbs_boolean_t more = 0;
        // Asks for one version; more means the label is on more than one version of the element,
        // which fails with a message naming the label type.
        const db_status_t db_status = db_label_lookup(frame.dbh(), label_type, element, 1, &answer, &more);
        if (db_status == DB_NOT_FOUND) return frame.not_found();
        if (db_status != DB_OK) return frame.fail_db(db_status, __LINE__);
        if (more) {
            imsg_print(IMSG_ERROR, _elem_vob_msg_table_adr(), ELEM_MSG_MANY_LABELLED,
                       name_or_unknown(vobh, label_type).c_str());
            return frame.fail(TBS_ST_FAILED, __LINE__);
        }
        return frame.end_with(version, answer);
    });
}

extern "C" tbs_status_t elem_get_label_vers(vob_vob_h_t vobh, int count, const tbs_dbid_t *elements,
                                            tbs_dbid_t label_type, tbs_dbid_t *versions) {
    constexpr const char *routine = "elem_get_label_vers";
    vob_read::trace_called(kModule, routine);
    // A non-positive count returns OK before the outputs are checked, so nothing is written.
    if (count <= 0) return TBS_ST_OK;
    if (const tbs_status_t status = vob_read::check_outputs(kModule, routine, __LINE__, elements, versions);
        status != TBS_ST_OK) {
        return status;
    }
    std::fill(versions, versions + count, 0);
    // Every failure path zeroes the whole versions array, so callers never see partial results.
    const auto failed = [&](tbs_status_t status) {
        std::fill(versions, versions + count, 0);
        return status;
    };
    const auto many_labelled = [&](vob_read::Level &frame) -> tbs_status_t {
        imsg_print(IMSG_ERROR, _elem_vob_msg_table_adr(), ELEM_MSG_MANY_LABELLED,
                   name_or_unknown(vobh, label_type).c_str());
        return failed(frame.fail(TBS_ST_FAILED, __LINE__));
    };
    bool one_by_one = false;
    // Each pass runs in its own level. done advances by what the server actually answered, so with
    // count 250 and a server that answers 60 of the first 100, the next request starts at element
    // 60.
    for (int done = 0; done < count && !one_by_one;) {
        const int asked = std::min(kLabelChunk, count - done);
        vob_read::Level frame(vobh, kModule, routine);
        if (const tbs_status_t status = frame.start(); status != TBS_ST_OK) return failed(status);
        std::vector<tbs_boolean_t> flags(static_cast<size_t>(asked), 0);
        tbs_boolean_t more = 0;
        int answered = 0;
        // Results are written straight into versions at offset done.
        const db_status_t db_status = db_label_lookups(frame.dbh(), label_type, elements + done, asked, 1,
                                                       versions + done, &more, flags.data(), &answered);
        if (db_status == DB_INCOMPATIBLE) {
            // An older server: every element is asked on its own below.
            if (const tbs_status_t status = frame.end(); status != TBS_ST_OK) return failed(status);
            one_by_one = true;
            break;
        }
        if (db_status != DB_OK) return failed(frame.fail_db(db_status, __LINE__));
        // The server must answer at least one and no more than it was asked, or the loop could
        // stall or overrun.
        if (answered <= 0 || answered > asked) {
            return failed(frame.fail(vob_read::internal_error(kModule, __LINE__), __LINE__));
        }
        if (more) return many_labelled(frame);
        if (const tbs_status_t status = frame.end(); status != TBS_ST_OK) return failed(status);
        done += answered;
    }
    if (!one_by_one) return TBS_ST_OK;
    // Results from any chunks that finished before the fallback are cleared and fetched again one
    // by one.
    std::fill(versions, versions + count, 0);
    // One level per kLabelChunk elements; an element with no labelled version keeps 0.
    for (int done = 0; done < count; done += kLabelChunk) {
        vob_read::Level frame(vobh, kModule, routine);
        if (const tbs_status_t status = frame.start(); status != TBS_ST_OK) return failed(status);
        for (int i = done; i < std::min(count, done + kLabelChunk); ++i) {
            db_dbid_t answer = 0;
            tbs_boolean_t more = 0;
            const db_status_t db_status = db_label_lookup(frame.dbh(), label_type, elements[i], 1, &answer, &more);
            if (db_status == DB_NOT_FOUND) continue;
            if (db_status != DB_OK) return failed(frame.fail_db(db_status, __LINE__));
            // A label on more than one version of any element fails the whole call.
            if (more) return many_labelled(frame);
            versions[i] = answer;
        }
        if (const tbs_status_t status = frame.end(); status != TBS_ST_OK) return failed(status);
    }
    return TBS_ST_OK;
}

extern "C" tbs_status_t elem_get_pool(vob_vob_h_t vobh, tbs_dbid_t element, int pool_kind, tbs_dbid_t *pool) {
    constexpr const char *routine = "elem_get_pool";
    if (const tbs_status_t status = vob_read::enter(kModule, routine, __LINE__, pool); status != TBS_ST_OK) {
        return status;
    }
    // An unchecked read: the element's mtype is not verified.
    return elem_read(vobh, routine, element, false, [&](vob_read::Level &frame) -> tbs_status_t {
        db_dbid_t pools[kPoolSlots] = {};
        int count = 0;
        if (const db_status_t db_status = db_elem_get_info(frame.dbh(), element, kPoolSlots, pools, &count);
            db_status != DB_OK) {
            return frame.fail_db(db_status, __LINE__);
        }
        // More than kPoolSlots reported would mean the server wrote past pools.
        if (count > kPoolSlots) return frame.fail(vob_read::internal_error(kModule, __LINE__), __LINE__);
        // A pool_kind outside 0..count-1 yields 0 rather than an error; for example kind 2 with
        // count 2 gives 0.
        return frame.end_with(pool, pool_kind >= 0 && pool_kind < count ? pools[pool_kind] : 0);
    });
}

extern "C" tbs_status_t elem_get_ver_mtype(vob_vob_h_t vobh, tbs_dbid_t element, vob_mtype_t *mtype) {
    constexpr const char *routine = "elem_get_ver_mtype";
    // No level is opened; the answer comes from the element's own mtype alone.
    if (const tbs_status_t status = vob_read::enter(kModule, routine, __LINE__, mtype); status != TBS_ST_OK) {
        return status;
    }
    vob_mtype_t element_mtype = VOB_MTYPE_NONE;
    if (const tbs_status_t status = map_obj_get_mtype(vobh, element, &element_mtype); status != TBS_ST_OK) {
        return status;
    }
    // Directory elements map to directory versions and file elements to plain versions; tree
    // elements get a message and fail, and any other mtype is an internal error.
    switch (element_mtype) {
    case VOB_MTYPE_DIR_ELEM:
        *mtype = VOB_MTYPE_DIR_VERSION;
        return TBS_ST_OK;
    case VOB_MTYPE_FILE_ELEM:
        *mtype = VOB_MTYPE_VERSION;
        return TBS_ST_OK;
    case VOB_MTYPE_TREE_ELEM:
        imsg_print(IMSG_ERROR, _tbs_cmsg_tbs_msg_table_adr(), TBS_MSG_TREE_ELEM);
        return TBS_ST_FAILED;
    default:
        return vob_read::internal_error(kModule, __LINE__);
    }
}

extern "C" tbs_status_t elem_idstr_time_to_version(vob_vob_h_t vobh, tbs_dbid_t element, const char *idstr,
                                                   const struct timeval *time_limit, tbs_dbid_t *version, int *flag) {
    constexpr const char *routine = "elem_idstr_time_to_version";
    vob_read::trace_called(kModule, routine);
    // idstr must be non-empty, which also makes the strlen - 1 below safe.
    if (idstr == nullptr || idstr[0] == '\0') {
        return vob_read::invalid_arg(kModule, routine, __LINE__, TBS_ST_FAILED);
    }
    if (const tbs_status_t status = vob_read::check_outputs(kModule, routine, __LINE__, version, flag);
        status != TBS_ST_OK) {
        return status;
    }
    *version = 0;
    *flag = 0;
    return elem_read(vobh, routine, element, true, [&](vob_read::Level &frame) -> tbs_status_t {
        char head[kPathSize];
        char leaf[kPathSize];
        // An idstr ending in '}' is split at its query; any other is split at its last name. For
        // example "\main\3" gives head "\main" and leaf "3".
        const bool query = idstr[std::strlen(idstr) - 1] == '}';
        tbs_status_t status = query ? query_strip_query(idstr, sizeof head, head, sizeof leaf, leaf)
                                    : fileutl_strip_leaf(idstr, sizeof head, head, sizeof leaf, leaf);
        if (status != TBS_ST_OK) return frame.fail(status, __LINE__);
        if (leaf[0] == '\0') {
            imsg_print(IMSG_ERROR, _elem_vob_msg_table_adr(), ELEM_MSG_INVALID_VERSION_ID, idstr);
            return frame.fail(TBS_ST_FAILED, __LINE__);
        }
        tbs_dbid_t branch = 0;
        // A non-empty head is resolved through elem_get_branch; its status carries into every
        // later step, so an unknown branch ends as not found.
        if (head[0] != '\0') status = elem_get_branch(vobh, element, head, &branch);
        tbs_dbid_t answer = 0;
        unsigned long number = 0;
        // A number above VER_NUM_CHECKEDOUT, or text that does not parse, is treated as a
        // label-type name.
        const bool numbered = strutl_strtoul(leaf, 10, &number) == 0 && number <= VER_NUM_CHECKEDOUT;
        if (status == TBS_ST_OK && leaf[0] == '{') {
            // The version of the branch (or of the element) that the query selects.
            tbs_dbid_t *matches = nullptr;
            int count = 0;
            // The query selects at most one version, against the branch or, with branch 0, the
            // element; zero matches is reported as not found.
            status = eval_query_text(vobh, element, branch, leaf, QUERY_KIND_SELECT, 1, STG_AREA_HEAP, &matches,
                                     &count);
            if (status == TBS_ST_OK && count == 0) status = TBS_ST_NOT_FOUND;
            if (status == TBS_ST_OK) answer = matches[0];
            stg_free(matches);
        } else if (status == TBS_ST_OK && !numbered) {
            tbs_dbid_t label_type = 0;
            status = type_lookup(vobh, VOB_MTYPE_LABEL_TYPE, leaf, 0, &label_type);
            // With a branch, the label is looked up on that branch within time_limit, which may
            // set flag.
            if (status == TBS_ST_OK && branch != 0) {
                status = branch_get_time_label_ver(vobh, branch, label_type, time_limit, &answer, flag);
            } else if (status == TBS_ST_OK) {
                status = vermap_lookup_ver(vobh, label_type, element, &answer);
                // Without a branch, the version map is tried first and the element's labelled
                // version is used only when the map has no entry.
                if (status == TBS_ST_NOT_FOUND) status = elem_get_label_ver(vobh, element, label_type, &answer);
            }
        } else if (status == TBS_ST_OK && branch == 0) {
            imsg_print(IMSG_ERROR, _elem_vob_msg_table_adr(), ELEM_MSG_AMBIGUOUS_VERSION_ID, idstr);
            return frame.fail(TBS_ST_FAILED, __LINE__);
        } else if (status == TBS_ST_OK) {
            status = branch_get_ver(vobh, branch, static_cast<vob_ver_num_t>(number), &answer);
        }
        if (status == TBS_ST_NOT_FOUND) return frame.not_found();
        if (status != TBS_ST_OK) return frame.fail(status, __LINE__);
        // If ending the level fails, flag is reset and version keeps 0; version is set only after
        // a successful end.
        if (status = frame.end(); status != TBS_ST_OK) {
            *flag = 0;
            return status;
        }
        *version = answer;
        return TBS_ST_OK;
    });
}

extern "C" tbs_status_t elem_eval_query(vob_vob_h_t vobh, tbs_dbid_t element, tbs_dbid_t object, const char *text,
                                        int kind, int max, stg_area_t area, tbs_dbid_t **array, int *count) {
    constexpr const char *routine = "elem_eval_query";
    vob_read::trace_called(kModule, routine);
    if (const tbs_status_t status = vob_read::check_outputs(kModule, routine, __LINE__, text, array, count);
        status != TBS_ST_OK) {
        return status;
    }
    *array = nullptr;
    *count = 0;
    // element is validated only when trace level 1 is on for this module; otherwise the query runs
    // without opening a level or checking element.
    if (imsg_should_trace(kModule.tag, 1)) {
        if (element == 0) {
            return vob_read::invalid_arg(kModule, routine, __LINE__, TBS_ST_FAILED);
        }
        if (const tbs_status_t status = vob_read::check_mtype(vobh, kModule, routine, __LINE__, element, kElemKinds);
            status != TBS_ST_OK) {
            return status;
        }
    }
    return eval_query_text(vobh, element, object, text, kind, max, area, array, count);
}

extern "C" tbs_status_t elem_idstr_to_version(vob_vob_h_t vobh, tbs_dbid_t element, const char *idstr,
                                              tbs_dbid_t *version) {
    int flag = 0;
    // No time limit, and the flag from the label lookup is discarded.
    return elem_idstr_time_to_version(vobh, element, idstr, nullptr, version, &flag);
}

extern "C" tbs_status_t elem_next_ckouts(vob_vob_h_t vobh, tbs_dbid_t element, ob_cursor_t **cursor, int max,
                                         ver_ckout_info_t *infos, int *count) {
    // The batch is capped at ELEM_CKOUTS_MAX, and a negative max gives an empty buffer rather than
    // a negative size.
    const int wanted = std::min(max, static_cast<int>(ELEM_CKOUTS_MAX));
    std::vector<db_dbid_t> checkouts(static_cast<size_t>(std::max(wanted, 0)));
    return vob_read::next_batch(
        vobh, kModule, "elem_next_ckouts", __LINE__, element, kElemKinds, cursor, infos, count,
        [&](db_db_h_t dbh, db_rcursor_h_t *server) {
            ObBatch batch;
            batch.db_status = db_next_ckouts(dbh, element, 0, server, wanted, checkouts.data(), &batch.served);
            batch.line = __LINE__;
            // Each checkout id the server served is expanded into infos[i]; the first failure ends
            // the batch with that status.
            for (int i = 0; batch.db_status == DB_OK && i < batch.served; ++i) {
                if (const tbs_status_t status = ver_ckout_get_info(vobh, checkouts[static_cast<size_t>(i)], &infos[i]);
                    status != TBS_ST_OK) {
                    return ObBatch::failure(status, __LINE__);
                }
            }
            return batch;
        });
}

extern "C" tbs_status_t elem_next_long_events(vob_vob_h_t vobh, tbs_dbid_t element, ob_cursor_t **cursor, int max,
                                              vob_event_long_info_t *events, int *count) {
    return vob_read::next_batch(
        vobh, kModule, "elem_next_long_events", __LINE__, element, kElemKinds, cursor, events, count,
        [&](db_db_h_t dbh, db_rcursor_h_t *server) {
            ObBatch batch;
            batch.line = __LINE__;
            // The feature level is read again for each batch.
            int level = 0;
            if (const tbs_status_t status = map_get_feature_level(vobh, &level); status != TBS_ST_OK) {
                return ObBatch::failure(status, __LINE__);
            }
            if (level >= kLongEventsLevel) {
                batch.db_status = db_elem_next_events(dbh, element, server, max, events, &batch.served);
                return batch;
            }
            // Below level 7, legacy records are read into a scratch buffer and converted one by
            // one into events.
            std::vector<vob_event_legacy_long_info_t> legacy(static_cast<size_t>(std::max(max, 0)));
            batch.db_status = db_elem_next_events_legacy(dbh, element, server, max, legacy.data(), &batch.served);
            for (int i = 0; batch.db_status == DB_OK && i < batch.served; ++i) {
                ob_event_from_legacy(&legacy[static_cast<size_t>(i)], &events[i]);
            }
            return batch;
        });
}

extern "C" tbs_status_t elem_next_label_vers(vob_vob_h_t vobh, tbs_dbid_t element, ob_cursor_t **cursor, int max,
                                             tbs_dbid_t *versions, tbs_dbid_t *label_types, int *count) {
    // A null label_types zeroes count and lets check_outputs report the null pointer.
    if (label_types == nullptr) {
        if (count != nullptr) *count = 0;
        return vob_read::check_outputs(kModule, "elem_next_label_vers", __LINE__, label_types);
    }
    return vob_read::next_batch(vobh, kModule, "elem_next_label_vers", __LINE__, element, kElemKinds, cursor,
                                versions, count, [&](db_db_h_t dbh, db_rcursor_h_t *server) {
                                    ObBatch batch;
                                    // versions and label_types are filled as parallel arrays, up
                                    // to max entries.
                                    batch.db_status = db_elem_next_labelled_vers(dbh, element, server, max, versions,
                                                                                 label_types, &batch.served);
                                    batch.line = __LINE__;
                                    return batch;
                                });
}

extern "C" tbs_status_t elem_get_vers_with_tasks(vob_vob_h_t vobh, tbs_dbid_t element, ob_cursor_t **cursor, int max,
                                                 tbs_dbid_t *versions, int *count) {
    constexpr const char *routine = "elem_get_vers_with_tasks";
    // A null handle zeroes count and has check_outputs report the null pointer, before the feature
    // level is read.
    if (vobh == nullptr) {
        if (count != nullptr) *count = 0;
        return vob_read::check_outputs(kModule, routine, __LINE__, static_cast<const void *>(nullptr));
    }
    int level = 0;
    // The level is read once, before paging starts, and used for every batch.
    if (const tbs_status_t status = map_get_feature_level(vobh, &level); status != TBS_ST_OK) {
        if (count != nullptr) *count = 0;
        return status;
    }
    return vob_read::next_batch(vobh, kModule, routine, __LINE__, element, kElemKinds, cursor, versions, count,
                                [&](db_db_h_t dbh, db_rcursor_h_t *server) {
                                    ObBatch batch;
                                    batch.line = __LINE__;
                                    // Task links exist from feature level 7: below it the
                                    // listing is empty and the cursor ends at once.
                                    if (level < kTaskLinksLevel) return batch;
                                    batch.db_status = db_task_find_vers_by_elem(dbh, element, server, max, versions,
                                                                                &batch.served);
                                    return batch;
                                });
}

extern "C" tbs_status_t elem_is_text_file(vob_vob_h_t vobh, tbs_dbid_t element, int *flag) {
    constexpr const char *routine = "elem_is_text_file";
    if (const tbs_status_t status = vob_read::enter(kModule, routine, __LINE__, flag); status != TBS_ST_OK) {
        return status;
    }
    return elem_read(vobh, routine, element, false, [&](vob_read::Level &frame) -> tbs_status_t {
        tbs_dbid_t type = 0;
        tbs_dbid_t text_file = 0;
        int answer = 0;
        // flag is 1 when the element's type is the text-file type itself or has it as a supertype;
        // the supertype check runs only when the direct comparison fails.
        tbs_status_t status = map_obj_get_type(vobh, element, &type);
        if (status == TBS_ST_OK) status = map_get_wk_obj(vobh, kWkTextFileType, &text_file);
        if (status == TBS_ST_OK && type == text_file) answer = 1;
        if (status == TBS_ST_OK && !answer) status = type_has_supertype(vobh, type, text_file, &answer);
        if (status != TBS_ST_OK) return frame.fail(status, __LINE__);
        return frame.end_with(flag, answer);
    });
}

extern "C" tbs_status_t elem_ok_to_create_branch(vob_vob_h_t vobh, tbs_dbid_t element, tbs_dbid_t version,
                                                 tbs_dbid_t branch_type, int access, int quiet, int skip_mastership,
                                                 tbs_dbid_t *existing) {
    constexpr const char *routine = "elem_ok_to_create_branch";
    if (const tbs_status_t status = vob_read::enter(kModule, routine, __LINE__, existing); status != TBS_ST_OK) {
        return status;
    }
    return elem_read(vobh, routine, element, false, [&](vob_read::Level &frame) -> tbs_status_t {
        // With a version given, the element must not be the lost-and-found object.
        if (version != 0) {
            tbs_dbid_t lost_found = 0;
            if (const tbs_status_t status = map_get_wk_obj(vobh, kWkLostFound, &lost_found); status != TBS_ST_OK) {
                return frame.fail(status, __LINE__);
            }
            if (element == lost_found) {
                imsg_print(IMSG_ERROR, _elem_vob_msg_table_adr(), ELEM_MSG_LOST_FOUND_BRANCH);
                return frame.fail(TBS_ST_FAILED, __LINE__);
            }
        }
        // The branch-creation access check runs only when access is non-zero; skip_mastership goes
        // to it unchanged.
        if (access) {
            if (const tbs_status_t status = acc_check_mkbranch(vobh, element, branch_type, skip_mastership);
                status != TBS_ST_OK) {
                return frame.fail(status, __LINE__);
            }
        }
        int occurs = 0;
        if (const tbs_status_t status = type_get_occurs(vobh, branch_type, &occurs); status != TBS_ST_OK) {
            return frame.fail(status, __LINE__);
        }
        // For a type that occurs once per element, any existing branch of that type blocks
        // creation.
        if (occurs == TYPE_OCCURS_PER_ELEMENT) {
            db_rcursor_h_t cursor = 0;
            db_dbid_t found = 0;
            int count = 0;
            const db_status_t db_status =
                db_branch_next_named_branches(frame.dbh(), element, branch_type, &cursor, 1, &found, &count);
            close_db_cursor(frame.dbh(), &cursor);
            if (db_status != DB_OK) return frame.fail_db(db_status, __LINE__);
            if (count > 0) {
                *existing = found;
                // quiet reports the blocking branch through existing and not found, with no
                // message.
                if (quiet) return frame.not_found();
                imsg_print(IMSG_ERROR, _elem_vob_msg_table_adr(), ELEM_MSG_HAS_BRANCH_OF_TYPE,
                           name_or_unknown(vobh, branch_type).c_str(), pname_or_unknown(vobh, found).c_str());
                return frame.fail(TBS_ST_FAILED, __LINE__);
            }
        }
        // The version's branch must not already have a sub-branch of this type.
        if (version != 0) {
            tbs_dbid_t on_branch = 0;
            db_dbid_t sub_branch = 0;
            // A lookup that fails counts as no sub-branch.
            if (map_ver_get_branch(vobh, version, &on_branch) == TBS_ST_OK &&
                db_branch_lookup_sub_branch(frame.dbh(), on_branch, branch_type, &sub_branch) == DB_OK &&
                sub_branch != 0) {
                *existing = sub_branch;
                if (quiet) return frame.not_found();
                imsg_print(IMSG_ERROR, _elem_vob_msg_table_adr(), ELEM_MSG_HAS_SUB_BRANCH,
                           pname_or_unknown(vobh, on_branch).c_str(), name_or_unknown(vobh, branch_type).c_str());
                return frame.fail(TBS_ST_FAILED, __LINE__);
            }
        }
        return frame.end();
    });
}

extern "C" tbs_status_t elem_chk_pending_branch(vob_vob_h_t vobh, tbs_dbid_t element, tbs_dbid_t version,
                                                tbs_dbid_t branch_type, const tbs_oid_t *branch_oid, int *flag) {
    constexpr const char *routine = "elem_chk_pending_branch";
    (void)element;
    vob_read::trace_called(kModule, routine);
    if (const tbs_status_t status = vob_read::check_outputs(kModule, routine, __LINE__, branch_oid, flag);
        status != TBS_ST_OK) {
        return status;
    }
    *flag = 0;
    // A zero version fails at once, with no level and no message, and flag stays 0.
    if (version == 0) return TBS_ST_FAILED;
    return elem_read(vobh, routine, element, false, [&](vob_read::Level &frame) -> tbs_status_t {
        tbs_dbid_t on_branch = 0;
        if (const tbs_status_t status = map_ver_get_branch(vobh, version, &on_branch); status != TBS_ST_OK) {
            return frame.fail(status, __LINE__);
        }
        db_dbid_t sub_branch = 0;
        db_status_t db_status = db_branch_lookup_sub_branch(frame.dbh(), on_branch, branch_type, &sub_branch);
        // No sub-branch of that type means nothing is pending: flag stays 0 and the call succeeds.
        if (db_status == DB_NOT_FOUND || (db_status == DB_OK && sub_branch == 0)) return frame.end();
        if (db_status != DB_OK) return frame.fail_db(db_status, __LINE__);
        db_dbid_t pred = 0;
        if (db_status = db_branch_get_pred_ver(frame.dbh(), sub_branch, &pred); db_status != DB_OK) {
            return frame.fail_db(db_status, __LINE__);
        }
        tbs_oid_t oid{};
        if (const tbs_status_t status = map_obj_get_oid(vobh, sub_branch, &oid); status != TBS_ST_OK) {
            return frame.fail(status, __LINE__);
        }
        // flag is 1 only when the sub-branch grows from this version and its oid equals
        // branch_oid.
        return frame.end_with(flag, pred == version && tbs_oid_eq(&oid, branch_oid) ? 1 : 0);
    });
}

extern "C" tbs_status_t elem_get_crde(vob_vob_h_t vobh, tbs_dbid_t element, tbs_dbid_t *crde) {
    constexpr const char *routine = "elem_get_crde";
    if (const tbs_status_t status = vob_read::enter(kModule, routine, __LINE__, crde); status != TBS_ST_OK) {
        return status;
    }
    return elem_read(vobh, routine, element, true, [&](vob_read::Level &frame) -> tbs_status_t {
        db_dbid_t first = 0;
        db_dbid_t second = 0;
        if (const db_status_t db_status = db_elem_get_crde(frame.dbh(), element, &first, &second);
            db_status != DB_OK) {
            return frame.fail_db(db_status, __LINE__);
        }
        // Equal non-zero ids give that id; differing ids give 0; two zeros fall back to the VOB
        // component root.
        tbs_dbid_t answer = first == second ? first : 0;
        if (first == second && first == 0) {
            if (const tbs_status_t status = ver_vob_component_root(vobh, &answer); status != TBS_ST_OK) {
                return frame.fail(status, __LINE__);
            }
        }
        return frame.end_with(crde, answer);
    });
}

extern "C" tbs_status_t elem_has_large_versions(vob_vob_h_t vobh, tbs_dbid_t element, int *flag) {
    constexpr const char *routine = "elem_has_large_versions";
    if (const tbs_status_t status = vob_read::enter(kModule, routine, __LINE__, flag); status != TBS_ST_OK) {
        return status;
    }
    return elem_read(vobh, routine, element, true, [&](vob_read::Level &frame) -> tbs_status_t {
        tbs_dbid_t main_branch = 0;
        // Runs in its own level inside this one; a zero main branch is passed with a count of 0.
        if (const tbs_status_t status = elem_get_main_branch(vobh, element, &main_branch); status != TBS_ST_OK) {
            return frame.fail(status, __LINE__);
        }
        elem_info_t *info = nullptr;
        tbs_status_t status =
            elem_get_elem_info_ckouts(vobh, element,
                                      ELEM_INFO_NO_BRANCH_OIDS | ELEM_INFO_NO_BRANCH_LINKS | ELEM_INFO_NO_VER_OIDS |
                                          ELEM_INFO_NO_VER_NUMS,
                                      &main_branch, main_branch != 0 ? 1 : 0, nullptr, 0, 1, 0, &info);
        int large = 0;
        // status is tested first, so info is never read when elem_get_elem_info_ckouts failed; the
        // scan stops at the first version whose size fails the large-file check.
        for (int i = 0; status == TBS_ST_OK && i < info->ver_count && !large; ++i) {
            tbs_fstat_db_t fstat{};
            status = map_obj_get_fstat_db(vobh, info->vers[i]->obj.dbid, &fstat);
            if (status == TBS_ST_OK) large = fileutl_chk_large_file_overflow(fstat.size) ? 1 : 0;
        }
        // Freed before the status is acted on, so it is released on both paths.
        elem_info_free(&info);
        if (status != TBS_ST_OK) return frame.fail(status, __LINE__);
        return frame.end_with(flag, large);
    });
}

extern "C" tbs_status_t elem_check_modmaster(vob_vob_h_t vobh, tbs_dbid_t element, int *flag) {
    constexpr const char *routine = "elem_check_modmaster";
    if (const tbs_status_t status = vob_read::enter(kModule, routine, __LINE__, flag); status != TBS_ST_OK) {
        return status;
    }
    return elem_read(vobh, routine, element, false, [&](vob_read::Level &frame) -> tbs_status_t {
        int applies = 0;
        if (const tbs_status_t status = ver_modmaster_applies(vobh, &applies); status != TBS_ST_OK) {
            return frame.fail(status, __LINE__);
        }
        int blocked = 0;
        ob_cursor_t *cursor = nullptr;
        // Pages through the labelled versions kModmasterBatch at a time only when the modmaster
        // rule applies, stopping at the first label type that blocks.
        while (applies && !blocked) {
            tbs_dbid_t versions[kModmasterBatch];
            tbs_dbid_t label_types[kModmasterBatch];
            int count = 0;
            tbs_status_t status =
                elem_next_label_vers(vobh, element, &cursor, kModmasterBatch, versions, label_types, &count);
            // The loop stops once elem_next_label_vers hands back a null cursor.
            if (status == TBS_ST_OK && cursor == nullptr) break;
            for (int i = 0; status == TBS_ST_OK && i < count && !blocked; ++i) {
                status = lbtype_check_modmaster(vobh, label_types[i], &blocked);
            }
            // A failure closes the cursor before the level fails.
            if (status != TBS_ST_OK) {
                ob_cursor_close(vobh, &cursor);
                return frame.fail(status, __LINE__);
            }
        }
        // A close failure on the normal path also fails the level.
        if (const tbs_status_t status = ob_cursor_close(vobh, &cursor); status != TBS_ST_OK) {
            return frame.fail(status, __LINE__);
        }
        return frame.end_with(flag, blocked);
    });
}
