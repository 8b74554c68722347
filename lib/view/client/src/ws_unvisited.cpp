// The objects a load session did not visit: fetched from the view server, evaluated (kept,
// renamed or removed) and carried out, entries before their directories.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "kssvclib/fileutl.h"
#include "kssvclib/imsg.h"
#include "kssvclib/stg.h"
#include "tbssvclib/tbs_msg.h"
#include "viewclilib/view_msg.h"
#include "viewclilib/view_ws_disk.h"
#include "viewclilib/view_ws_state.h"
#include "ws_handle.h"

namespace {

using ws_internal::kTag;

// Size of the pathname buffers in this file; a full pathname built at ws_eval_unvisited_wso must
// be strictly shorter than this to be accepted.
constexpr std::size_t kPnameSize = 1024;
// Number of unvisited entries asked of the view server per call.
constexpr unsigned int kBatch = 64;
// Index in the view message table, logged when a record's state is neither out of scope nor
// unknown.
constexpr int kMsgUnhandledState = 279;

// A null dir counts as empty, and an empty or null leaf returns dir unchanged; a backslash goes
// between them only when dir is non-empty and does not already end in a separator, e.g.
// ("a\\b","c") gives "a\\b\\c", ("a/","c") gives "a/c" and ("","c") gives "c".
std::string join(const char *dir, const char *leaf) {
    std::string joined = dir != nullptr ? dir : "";
    if (leaf != nullptr && leaf[0] != '\0') {
        if (!joined.empty() && joined.back() != '\\' && joined.back() != '/') joined += '\\';
        joined += leaf;
    }
    return joined;
}

using ws_internal::notify;

}  // namespace

extern "C" {

// The arguments are compared in swapped order, so records sort descending by directory and then by
// leaf; for example the entries of dir_pname "a\\b" sort before the record ("a","b") for that
// directory itself, because "a\\b" compares greater than its prefix "a".
int ws_sort_cmp_unvisited(const ws_unvisited_wso_t *a, const ws_unvisited_wso_t *b) {
    const int dirs = std::strcmp(b->dir_pname, a->dir_pname);
    return dirs != 0 ? dirs : std::strcmp(b->leaf, a->leaf);
}

// On success *out holds a sorted array that the caller must release with ws_free_unvisited_wsos;
// on any server error the status is returned with *out null and *out_count zero.
tbs_status_t ws_get_unvisited_wsos(ws_h_t *session, int partial, const char *const *pnames, unsigned int count,
                                   ws_unvisited_wso_t **out, unsigned int *out_count) {
    ws_internal::trace_called(kTag, "ws_get_unvisited_wsos");
    *out = nullptr;
    *out_count = 0;
    // At trace level 4 the session's visited table is dumped first, so the listing below can be
    // compared with it.
    if (imsg_should_trace(kTag, 4)) ws_visited_ht_dump(session);
    std::vector<ws_unvisited_wso_t> records;
    // The server advances cursor on each call; the loop runs until a call returns zero entries.
    unsigned int cursor = 0;
    for (;;) {
        view_ws_unvisited_wso_p_t *entries = nullptr;
        unsigned int got = 0;
        const tbs_status_t status = view_ws_get_unvisited_wsos(
            session->view_h, &cursor, partial != 0 ? const_cast<ks_canon_pname_p_t *>(pnames) : nullptr,
            partial != 0 ? count : 0, kBatch, &entries, &got);
        if (status != TBS_ST_OK) return status;
        for (unsigned int i = 0; i < got; ++i) {
            // A null directory or name from the server is treated as an empty string.
            const char *dir = entries[i]->pname != nullptr ? entries[i]->pname : "";
            const char *leaf = entries[i]->name != nullptr ? entries[i]->name : "";
            // Only an object inside the view is handled.
            if (ws_wso_pname_ok(dir) == 0 || (leaf[0] != '\0' && ws_wso_leaf_ok(leaf, std::strlen(leaf)) == 0)) {
                ws_internal::warn_outside_view(join(dir, leaf).c_str());
                continue;
            }
            // Value-initialised, so every field not set below starts at zero, including the state
            // and remove_action that ws_eval_unvisited_wso fills in later.
            ws_unvisited_wso_t record{};
            // Both strings are owned by the record and released with stg_free in
            // ws_free_unvisited_wsos.
            record.dir_pname = stg_strdup(dir);
            record.leaf = stg_strdup(leaf);
            record.replica = entries[i]->replica;
            // The server's oid is copied byte for byte into version, using the size of version.
            std::memcpy(&record.version, &entries[i]->oid, sizeof record.version);
            record.extra_uuid = entries[i]->vob_replica;
            // Owner and group stay nobody unless ws_eval_unvisited_wso finds the object on disk
            // and copies its real fstat over them.
            record.fstat.owner = CREDUTL_SID_NOBODY;
            record.fstat.group = CREDUTL_SID_NOBODY;
            records.push_back(record);
        }
        // Each batch is freed, including an empty one, before the end test.
        view_ws_free_unvisited_wsos(session->view_h, entries, got);
        if (got == 0) break;
    }
    // After this sort the records inside a directory come before that directory's own record, so
    // they are handled first.
    std::sort(records.begin(), records.end(),
              [](const ws_unvisited_wso_t &a, const ws_unvisited_wso_t &b) { return ws_sort_cmp_unvisited(&a, &b) < 0; });
    if (imsg_should_trace(kTag, 4)) {
        imsg_print_shared(IMSG_TRACE, kTag, nullptr, IMSG_LITERAL, "Unvisited objects (%d):\n",
                          static_cast<int>(records.size()));
        for (const ws_unvisited_wso_t &record : records) {
            imsg_print_shared(IMSG_TRACE, kTag, nullptr, IMSG_LITERAL, "\"%s\" \"%s\"\n", record.dir_pname, record.leaf);
        }
    }
    // No records: success with *out left null and *out_count zero.
    if (records.empty()) return TBS_ST_OK;
    // Allocation failure gives a null pointer here, not an exception, and is reported as
    // TBS_ST_NO_MEMORY.
    auto *array = new (std::nothrow) ws_unvisited_wso_t[records.size()];
    if (array == nullptr) return TBS_ST_NO_MEMORY;
    // Only the string pointers are copied, so ownership of the duplicated strings passes to the
    // array.
    std::copy(records.begin(), records.end(), array);
    *out = array;
    *out_count = static_cast<unsigned int>(records.size());
    return TBS_ST_OK;
}

// count must be the count returned with records; delete[] pairs with the new[] that made the
// array.
void ws_free_unvisited_wsos(ws_unvisited_wso_t *records, unsigned int count) {
    for (unsigned int i = 0; i < count; ++i) {
        stg_free(records[i].dir_pname);
        stg_free(records[i].leaf);
    }
    delete[] records;
}

// Leaves *action untouched unless the object exists, ws_is_hv_wso_item succeeds and reports a
// directory or leaf that differs from the record's; in that case, if the item under its true name
// is frozen, the action becomes WS_REMOVE_WSO_ALREADY_REMOVED, and otherwise it stays as the
// caller set it.
tbs_status_t ws_eval_unvisited_ci_fs_hackery(ws_h_t *handle, uint32_t *action, ws_unvisited_wso_t *record,
                                             const tbs_fstat_db_t *fstat) {
    // A null fstat means the object is not on disk, so there is nothing to compare.
    if (fstat == nullptr) return TBS_ST_OK;
    int dir_same = 1;
    int leaf_same = 1;
    char true_dir[kPnameSize] = "";
    char true_leaf[256] = "";
    if (ws_is_hv_wso_item(handle, record->dir_pname, record->leaf, &dir_same, &leaf_same, sizeof true_dir, true_dir,
                          sizeof true_leaf, true_leaf) != TBS_ST_OK ||
        (dir_same != 0 && leaf_same != 0)) {
        return TBS_ST_OK;
    }
    // Only the part reported as different is replaced by its true form; the other part keeps the
    // record's value.
    const char *dir = dir_same != 0 ? record->dir_pname : true_dir;
    const char *leaf = leaf_same != 0 ? record->leaf : true_leaf;
    if (imsg_should_trace(kTag, 2)) {
        imsg_print_shared(IMSG_TRACE, kTag, nullptr, IMSG_LITERAL, "eval unvisited: ci_wso \"%s%s%s\" for \"%s%s%s\" (%d/%d).\n",
                          dir, "\\", leaf, record->dir_pname, "\\", record->leaf, dir_same, leaf_same);
    }
    int frozen = 0;
    // A failing frozen check counts the same as "not frozen".
    if (ws_is_item_frozen(dir, leaf, handle, &frozen) == TBS_ST_OK && frozen != 0) {
        *action = WS_REMOVE_WSO_ALREADY_REMOVED;
        if (imsg_should_trace(kTag, 1)) {
            imsg_print_shared(IMSG_TRACE, kTag, nullptr, IMSG_LITERAL, "eval unvisited: ci_wso is frozen, preserving it.\n");
        }
    } else if (imsg_should_trace(kTag, 2)) {
        imsg_print_shared(IMSG_TRACE, kTag, nullptr, IMSG_LITERAL, "eval unvisited: ci_wso treat as hv.\n");
    }
    return TBS_ST_OK;
}

tbs_status_t ws_eval_unvisited_wso(ws_h_t *handle, const char *rel_pname, const char *const *scopes,
                                   unsigned int count, ws_unvisited_wso_t *record) {
    // A record that already has a state is left as it is, so evaluating it twice changes nothing.
    if (record->state != WS_UNVISITED_NONE) return TBS_ST_OK;
    // The leading backslash makes the path comparable with scope names; e.g. a 1023-character
    // rel_pname gives 1024 characters and is rejected as too long.
    const std::string full = std::string("\\") + rel_pname;
    if (full.size() >= kPnameSize) return ws_internal::too_long(kTag, __FILE__, __LINE__);
    // With a non-empty scope list, an object inside a scope whose closest visited object is not OK
    // is kept and marked unknown; the caller then invalidates it in the view instead of unloading
    // it.
    if (count != 0 && fileutl_pname_scoped_by_list(full.c_str(), scopes, count) >= 0 &&
        ws_was_closest_visited_wso_ok(rel_pname, handle) == 0) {
        record->state = WS_UNVISITED_UNKNOWN;
        record->remove_action = WS_REMOVE_WSO_KEEP;
        record->checked_out = 0;
        return TBS_ST_OK;
    }
    // Every other record, including all records when count is zero, is out of scope, and the
    // caller unloads it.
    record->state = WS_UNVISITED_OUT_OF_SCOPE;
    view_ws_wso_info_t info{};
    int missing = 1;
    tbs_status_t status = ws_get_wso_info(handle, rel_pname, &info, &missing);
    if (status != TBS_ST_OK) return status;
    // The disk fstat replaces the nobody defaults only when the object exists.
    if (missing == 0) record->fstat = info.fstat;
    // All-ones means the helper chose no action; any other value set by the helper overrides the
    // rules below.
    uint32_t action = 0xffffffffu;
    if ((status = ws_eval_unvisited_ci_fs_hackery(handle, &action, record, missing == 0 ? &info.fstat : nullptr)) !=
        TBS_ST_OK) {
        return status;
    }
    // Order of precedence: the helper's action, then a missing object is taken as already removed,
    // then the modification rules.
    if (action != 0xffffffffu) {
        record->remove_action = action;
    } else if (missing != 0) {
        record->remove_action = WS_REMOVE_WSO_ALREADY_REMOVED;
    } else {
        int modified = 0;
        uint32_t reasons = 0;
        if ((status = ws_is_modified_wso_ext(handle, rel_pname, &info.fstat, nullptr, &modified, &reasons)) != TBS_ST_OK) {
            return status;
        }
        record->checked_out = (reasons & WS_MOD_CHECKEDOUT) != 0 ? 1 : 0;
        bool above_scope = false;
        // above_scope is true when the object's path equals a scope or is a parent of one; the
        // loop stops at the first match.
        for (unsigned int i = 0; i < count && !above_scope; ++i) {
            above_scope = fileutl_pname_equal_or_parent(full.c_str(), scopes[i]) != 0;
        }
        // Checked-out non-directories are renamed; modified objects are removed when
        // WSFILE_NRENAME_MOD is set and renamed otherwise; an unmodified directory at or above a
        // scope is kept; anything else is removed, e.g. an unmodified file that is not checked out
        // is removed.
        if (record->checked_out != 0 && info.fstat.type != TBS_FTYPE_DIR) {
            record->remove_action = WS_REMOVE_WSO_RENAME;
        } else if (modified != 0) {
            record->remove_action = (handle->load_prefs & WS_LOAD_PREF_WSFILE_NRENAME_MOD) != 0 ? WS_REMOVE_WSO_REMOVE
                                                                                              : WS_REMOVE_WSO_RENAME;
        } else if (info.fstat.type == TBS_FTYPE_DIR && above_scope) {
            record->remove_action = WS_REMOVE_WSO_KEEP;
        } else {
            record->remove_action = WS_REMOVE_WSO_REMOVE;
        }
    }
    if (imsg_should_trace(kTag, 3)) {
        // "<OOS>" is printed as a fixed text; only records in the out-of-scope state reach this
        // point.
        imsg_print_shared(IMSG_TRACE, kTag, nullptr, IMSG_LITERAL, "Eval Unvisited \"%s\" action \"%s\": \"%s\".\n",
                          "<OOS>", ws_remove_wso_action_to_str(record->remove_action), rel_pname);
    }
    return TBS_ST_OK;
}

// Fetches the unvisited records, evaluates each one, carries out its action unless the session is
// eval-only, reports it to the observer and frees the array. An observer error takes precedence in
// the result; otherwise the result is TBS_ST_FAILED if any record failed.
tbs_status_t ws_handle_unvisited_wsos(ws_h_t *session, const char *const *pnames, int partial, int ignore_scopes,
                                      unsigned int count) {
    ws_internal::trace_called(kTag, "ws_handle_unvisited_wsos");
    ws_unvisited_wso_t *records = nullptr;
    unsigned int record_count = 0;
    tbs_status_t status = ws_get_unvisited_wsos(session, partial, pnames, count, &records, &record_count);
    if (status != TBS_ST_OK) return status;
    unsigned int failed = 0;
    const bool eval_only = (session->load_prefs & WS_LOAD_PREF_WSFILE_EVAL_ONLY) != 0;
    // The loop stops at the first observer status other than OK; per-record failures are only
    // counted, and the loop goes on.
    for (unsigned int i = 0; i < record_count && status == TBS_ST_OK; ++i) {
        ws_unvisited_wso_t &record = records[i];
        const std::string rel = join(record.dir_pname, record.leaf);
        char whole[kPnameSize];
        // A failure to build the file handle or to evaluate the record counts that record as
        // failed and skips its action.
        if (ws_init_fhandle(session->root_pname, whole, rel.c_str()) != TBS_ST_OK ||
            ws_eval_unvisited_wso(session, rel.c_str(), ignore_scopes != 0 ? nullptr : pnames,
                                  ignore_scopes != 0 ? 0 : count, &record) != TBS_ST_OK) {
            ++failed;
        } else if (!eval_only) {
            tbs_status_t done = TBS_ST_OK;
            if (record.state == WS_UNVISITED_OUT_OF_SCOPE) {
                done = ws_unload_one_object(session, rel.c_str(), &record);
            } else if (record.state == WS_UNVISITED_UNKNOWN) {
                // An unknown record is invalidated in the view rather than unloaded from disk.
                done = view_ws_invalidate_object(session->view_h, rel.c_str(), 1);
            } else {
                tbs_log_int_error(kTag, _view_view_msg_table_adr(), kMsgUnhandledState, __FILE__, __LINE__, 0);
                done = TBS_ST_FAILED;
            }
            if (done != TBS_ST_OK) ++failed;
        }
        // The observer is told about every record, including ones that failed, and its status
        // decides whether the loop goes on.
        status = notify(session, false, &ws_load_observer_t::unvisited_wso, static_cast<const ws_unvisited_wso_t *>(&record));
    }
    // The records are freed before any status is returned.
    ws_free_unvisited_wsos(records, record_count);
    if (status != TBS_ST_OK) return status;
    return failed != 0 ? TBS_ST_FAILED : TBS_ST_OK;
}

}  // extern "C"
