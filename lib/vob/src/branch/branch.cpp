// Branch reads.
#include <cstring>

#include "dbwirelib/db_version_procs.h"
#include "../read_frame.h"
#include "vobstorlib/branch.h"
#include "vobstorlib/map_cred.h"

namespace {

constexpr vob_read::Module kModule{"vob/branch", "lib/vob/branch"};
constexpr size_t kNameSize = 256;

// The version a branch sprouted from, 0 for a main branch: servers answer that as status 0
// with version 0 or as status 2.
db_status_t read_pred_ver(db_db_h_t dbh, tbs_dbid_t branch, db_dbid_t *pred) {
    *pred = 0;
    const db_status_t db_status = db_branch_get_pred_ver(dbh, branch, pred);
    if (db_status == DB_NOT_FOUND) {
        *pred = 0;
        return DB_OK;
    }
    return db_status;
}

// Appends the path name of branch to what buffer holds.
tbs_status_t append_pname(vob_vob_h_t vobh, db_db_h_t dbh, tbs_dbid_t branch, size_t size, char *buffer) {
    db_dbid_t pred = 0;
    if (const db_status_t db_status = read_pred_ver(dbh, branch, &pred); db_status != DB_OK) {
        return map_db_report_error(vobh, db_status);
    }
    if (pred != 0) {
        tbs_dbid_t parent = 0;
        if (const tbs_status_t status = map_ver_get_branch(vobh, pred, &parent); status != TBS_ST_OK) return status;
        if (const tbs_status_t status = append_pname(vobh, dbh, parent, size, buffer); status != TBS_ST_OK) {
            return status;
        }
    }
    tbs_dbid_t type = 0;
    if (const tbs_status_t status = map_obj_get_type(vobh, branch, &type); status != TBS_ST_OK) return status;
    char name[kNameSize] = "";
    if (const tbs_status_t status = map_obj_get_name(vobh, type, sizeof name, name); status != TBS_ST_OK) {
        return status;
    }
    if (name[0] == '\0') return TBS_ST_OK;
    const size_t length = std::strlen(buffer);
    const size_t name_length = std::strlen(name);
    if (length + name_length + 2 > size) {
        (void)vob_read::too_long(kModule, __LINE__);  // a path name that does not fit is 1001 here
        return TBS_ST_FAILED;
    }
    buffer[length] = '\\';
    std::memcpy(buffer + length + 1, name, name_length + 1);
    return TBS_ST_OK;
}

}  // namespace

extern "C" tbs_status_t branch_get_pred_ver(vob_vob_h_t vobh, tbs_dbid_t branch, tbs_dbid_t *version) {
    constexpr const char *routine = "branch_get_pred_ver";
    vob_read::trace_called(kModule, routine);
    vob_read::Level frame(vobh, kModule, routine);
    *version = 0;
    if (const tbs_status_t status = frame.start_checked(__LINE__, branch, {VOB_MTYPE_BRANCH}); status != TBS_ST_OK) {
        return status;
    }
    db_dbid_t answer = 0;
    if (const db_status_t db_status = read_pred_ver(frame.dbh(), branch, &answer); db_status != DB_OK) {
        return frame.fail_db(db_status, __LINE__);
    }
    *version = answer;
    return frame.end();
}

extern "C" tbs_status_t branch_get_pname(vob_vob_h_t vobh, tbs_dbid_t branch, size_t size, char *buffer) {
    constexpr const char *routine = "branch_get_pname";
    vob_read::trace_called(kModule, routine);
    vob_read::Level frame(vobh, kModule, routine);
    if (size > 0) buffer[0] = '\0';
    if (const tbs_status_t status = frame.start_checked(__LINE__, branch, {VOB_MTYPE_BRANCH}); status != TBS_ST_OK) {
        return status;
    }
    if (size == 0) {
        (void)vob_read::too_long(kModule, __LINE__);  // a path name that does not fit is 1001 here
        return frame.fail(TBS_ST_FAILED, __LINE__);
    }
    if (const tbs_status_t status = append_pname(vobh, frame.dbh(), branch, size, buffer); status != TBS_ST_OK) {
        return frame.fail(status, __LINE__);
    }
    return frame.end();
}
