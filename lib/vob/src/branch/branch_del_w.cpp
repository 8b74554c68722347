// Deleting a branch with everything grown from it.
#include "branch_internal.h"
#include "dbwirelib/db_version_procs.h"
#include "vobstorlib/branch.h"
#include "vobstorlib/elem_w.h"

using branch_internal::kModule;

// Finds the element that owns the branch, then deletes through elem_delete_ebv with a request
// naming just this branch; a zero branch or null event is refused before any level opens.
extern "C" tbs_status_t branch_delete(vob_vob_h_t vobh, tbs_dbid_t branch, const vob_event_info_t *event, int log) {
    constexpr const char *routine = "branch_delete";
    vob_read::trace_called(kModule, routine);
    if (branch == 0 || event == nullptr) return vob_read::invalid_arg(kModule, routine, __LINE__);
    vob_read::Level level(vobh, kModule, routine);
    if (const tbs_status_t status = level.start(); status != TBS_ST_OK) return status;
    db_dbid_t element = 0;
    if (const db_status_t db_status = db_branch_get_elem(level.dbh(), branch, &element); db_status != DB_OK) {
        return level.fail_db(db_status, __LINE__);
    }
    // The read level ends before the delete request is made, and a failing end answers its own
    // status.
    if (const tbs_status_t status = level.end(); status != TBS_ST_OK) return status;
    elem_delete_ebv_req_t request{};
    request.vobh = vobh;
    request.element = element;
    // The request points at this call's own parameter, so it stays valid only until this function
    // returns; branch_count 1 makes it a one-entry list.
    request.branch = &branch;
    request.branch_count = 1;
    request.event = event;
    request.log = log;
    return elem_delete_ebv(&request);
}
