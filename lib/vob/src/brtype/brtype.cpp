// Branch-type reads: the branches of a type and the process-layer guard of a type.
#include "../read_batch.h"
#include "dbwirelib/db_version_procs.h"
#include "../type/type_internal.h"
#include "vobstorlib/brtype.h"
#include "vobstorlib/map_mode.h"
#include "vobstorlib/obj.h"
#include "vobstorlib/obj_rel.h"
#include "vobstorlib/type.h"

namespace {

// Reads branch-type facts for the other branch-type modules. brtype_next_objs pages the branches
// of a type through a caller-held cursor. brtype_branches_exist asks that pager for a single
// branch to learn whether any exist. brtype_get_iguard_hlink_obj follows the type, or its global
// definition, to a hyperlinked object in a process VOB that guards it, and brtype_delete_pfl_check
// turns a found guard into a refusal to delete. The guard lookup opens its own cursor and closes
// it on every return it makes from inside the scan.
constexpr vob_read::Module kModule{"vob/brtype", "lib/vob/brtype"};
// Well-known-object index passed to map_get_wk_obj to fetch the hyperlink type whose links from
// the branch type are scanned for a guard.
constexpr int kWkIndependentGuard = 26;
// Hyperlinks fetched per call of obj_next_hlink_objs; the three per-batch arrays in the guard scan
// are sized by it.
constexpr int kGuardBatch = 16;
// The kind of VOB whose objects guard branch types.
constexpr int kProcessVobType = 2;
// Metatypes a scope may have; this is checked only while tracing is on.
constexpr vob_mtype_t kElementKinds[] = {VOB_MTYPE_FILE_ELEM, VOB_MTYPE_DIR_ELEM};

}  // namespace

// Fills branches with at most max branches of type brtype, paging through *cursor, and sets *count
// to how many were written. With tracing at level 1 and a nonzero scope, scope is first checked to
// be a file or directory element, and a mismatch returns at once with *count 0. Otherwise scope
// goes to the database unchecked. A scope of 0, as the callers in this module pass, always skips
// that check. type_read::next_batch is given the branch-type metatype for brtype and calls back
// once for each batch from the server.
extern "C" tbs_status_t brtype_next_objs(vob_vob_h_t vobh, tbs_dbid_t brtype, tbs_dbid_t scope, ob_cursor_t **cursor,
                                         int max, tbs_dbid_t *branches, int *count) {
    constexpr const char *routine = "brtype_next_objs";
    if (vobh != nullptr && scope != 0 && imsg_should_trace(kModule.tag, 1)) {
        if (const tbs_status_t status = vob_read::check_mtype(vobh, kModule, routine, __LINE__, scope, kElementKinds);
            status != TBS_ST_OK) {
            if (count != nullptr) *count = 0;
            return status;
        }
    }
    return type_read::next_batch(vobh, kModule, routine, __LINE__, brtype, {VOB_MTYPE_BRANCH_TYPE}, cursor, branches,
                                count, [&](db_db_h_t dbh, db_rcursor_h_t *server) {
                                    ObBatch batch;
                                    // The database writes the batch for scope and brtype straight
                                    // into the caller's branches array, and served receives its
                                    // count; line records this source line with the result.
                                    batch.db_status = db_branch_next_named_branches(dbh, scope, brtype, server, max,
                                                                                    branches, &batch.served);
                                    batch.line = __LINE__;
                                    return batch;
                                });
}

// Sets *flag to whether brtype has at least one branch, after vob_read::enter has vetted the call
// and flag. It pages with a batch of one and no scope, so one served branch settles the answer.
extern "C" tbs_status_t brtype_branches_exist(vob_vob_h_t vobh, tbs_dbid_t brtype, int *flag) {
    if (const tbs_status_t status = vob_read::enter(kModule, "brtype_branches_exist", __LINE__, flag);
        status != TBS_ST_OK) {
        return status;
    }
    return type_read::any_item(
        vobh,
        [&](ob_cursor_t **cursor, tbs_dbid_t *branches, int *count) {
            return brtype_next_objs(vobh, brtype, 0, cursor, 1, branches, count);
        },
        flag);
}

// Looks for the object in a process VOB that guards branch type brtype through a hyperlink and
// writes its VOB handle and id to *guard_vobh and *guard. A guarded type with no such link to an
// available process-VOB object gets null and 0. An unguarded type returns OK as soon as its guard
// flag reads zero, without writing either output.
extern "C" tbs_status_t brtype_get_iguard_hlink_obj(vob_vob_h_t vobh, tbs_dbid_t brtype, vob_vob_h_t *guard_vobh,
                                                    tbs_dbid_t *guard) {
    constexpr const char *routine = "brtype_get_iguard_hlink_obj";
    vob_read::trace_called(kModule, routine);
    if (vobh == nullptr || brtype == 0 || guard_vobh == nullptr || guard == nullptr) {
        return vob_read::invalid_arg(kModule, routine, __LINE__);
    }
    // A local copy is guarded through its global definition; one whose definition cannot be
    // found answers for itself.
    vob_vob_h_t type_vobh = vobh;
    tbs_dbid_t type = brtype;
    vob_vob_h_t global_vobh = nullptr;
    tbs_dbid_t global_type = 0;
    const tbs_status_t found = type_find_gtype(vobh, brtype, &global_vobh, &global_type);
    // Any error other than not-found stops here; not-found leaves the local type in use.
    if (found != TBS_ST_OK && found != TBS_ST_NOT_FOUND) return found;
    if (found == TBS_ST_OK && global_type != 0) {
        type_vobh = global_vobh;
        type = global_type;
    }
    int guarded = 0;
    // The flag is read from whichever type was chosen above, so a local copy follows its global
    // definition.
    if (const tbs_status_t status = obj_get_guard_flag(type_vobh, type, &guarded); status != TBS_ST_OK) return status;
    if (!guarded) return TBS_ST_OK;
    tbs_dbid_t hltype = 0;
    if (const tbs_status_t status = map_get_wk_obj(type_vobh, kWkIndependentGuard, &hltype); status != TBS_ST_OK) {
        return status;
    }
    ob_cursor_t *cursor = nullptr;
    do {
        vob_vob_h_t vobhs[kGuardBatch] = {};
        tbs_dbid_t objects[kGuardBatch] = {};
        int unavailable[kGuardBatch] = {};
        int count = 0;
        tbs_status_t status = obj_next_hlink_objs(type_vobh, type, hltype, OBJ_HLINK_TO_OBJ, &cursor, kGuardBatch,
                                                  vobhs, objects, unavailable, &count);
        // The batch is scanned only while every step succeeds; the first match returns from inside
        // the loop.
        for (int i = 0; status == TBS_ST_OK && cursor != nullptr && i < count; ++i) {
            // Entries with no VOB handle or marked unavailable are passed over without failing the
            // search.
            if (vobhs[i] == nullptr || unavailable[i] != 0) continue;
            int vob_type = 0;
            status = map_get_vob_type(vobhs[i], &vob_type);
            if (status == TBS_ST_OK && vob_type == kProcessVobType) {
                *guard_vobh = vobhs[i];
                *guard = objects[i];
                // On a match the cursor is closed, and the status of the close becomes the result.
                return ob_cursor_close(type_vobh, &cursor);
            }
        }
        // A failed fetch or VOB-type read closes the cursor and reports that first error, not the
        // status of the close.
        if (status != TBS_ST_OK) {
            ob_cursor_close(type_vobh, &cursor);
            return status;
        }
    } while (cursor != nullptr);
    *guard_vobh = nullptr;
    *guard = 0;
    return TBS_ST_OK;
}

// Refuses to delete a branch type that a process-VOB object guards: it prints the PFL-removal
// message and returns TBS_ST_FAILED. An unguarded type returns OK, and so does a guarded one for
// which no guard was found.
extern "C" tbs_status_t brtype_delete_pfl_check(vob_vob_h_t vobh, tbs_dbid_t brtype) {
    constexpr const char *routine = "brtype_delete_pfl_check";
    vob_read::trace_called(kModule, routine);
    if (vobh == nullptr || brtype == 0) return vob_read::invalid_arg(kModule, routine, __LINE__);
    vob_vob_h_t guard_vobh = nullptr;
    tbs_dbid_t guard = 0;
    if (const tbs_status_t status = brtype_get_iguard_hlink_obj(vobh, brtype, &guard_vobh, &guard);
        status != TBS_ST_OK) {
        return status;
    }
    if (guard == 0) return TBS_ST_OK;
    imsg_print(IMSG_ERROR, _brtype_vob_msg_table_adr(), BRTYPE_MSG_PFL_REMOVAL);
    return TBS_ST_FAILED;
}
