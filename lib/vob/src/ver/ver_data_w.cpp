// Storing a new version's data through its type manager, and the records of the resulting
// containers in the database and the pool.
#include <cerrno>
#include <cstring>

#include "../read_frame.h"
#include "dbwirelib/db_directory_procs.h"
#include "tbssvclib/tbs_fstat.h"
#include "vobstorlib/obj.h"
#include "vobstorlib/pool.h"
#include "vobstorlib/tsop.h"
#include "vobstorlib/ver.h"
#include "vobstorlib/ver_msg.h"
#include "vobstorlib/vob_ob_lfs.h"

namespace {

// Module identity for this file's tracing and errors; bad_status passes its tag and source to the
// internal-error log.
constexpr vob_read::Module kModule{"vob/ver", "lib/vob/ver_w"};
// Well-known object index compared with the element type's index in ver_store_data_upd_cont_full;
// a match turns identical_ok on.
constexpr int kWkProcessDefType = 53;

// A status is known only when it lies in the range from VER_CONT_UNCHANGED to VER_CONT_REPLACED.
// ver_store_data_write and ver_upd_cont_del_old reject anything outside that range before they
// branch on the value.
bool known_status(int cont_status) { return cont_status >= VER_CONT_UNCHANGED && cont_status <= VER_CONT_REPLACED; }

// "Unrecognized container status returned by version manager" and 1001, as an error or, in
// the store's records, as an internal error.
tbs_status_t bad_status(int cont_status, bool internal, int line) {
    // internal picks the report: the internal-error log also records the module tag, the source
    // and the caller's line; otherwise the message is only printed as an error.
    if (internal) {
        tbs_log_int_error(kModule.tag, _ver_vob_msg_table_adr(), VER_MSG_BAD_CONT_STATUS, kModule.source, line, 0,
                          cont_status);
    } else {
        imsg_print(IMSG_ERROR, _ver_vob_msg_table_adr(), VER_MSG_BAD_CONT_STATUS, cont_status);
    }
    // Both paths return the same failure, so a caller can return bad_status's result directly.
    return TBS_ST_FAILED;
}

// The data predecessor of pred and its container's update information, in one read level
// that ends before any manager runs.
struct DataPred {
    // 0 means no data predecessor was found; the other fields then keep their defaults and are
    // passed on as they are.
    tbs_dbid_t version = 0;
    tbs_oid_t oid = TBS_OID_NULL;
    vob_ver_num_t number = 0;
    tbs_oid_t branch_oid = TBS_OID_NULL;
};

// Runs both predecessor reads inside one read level and writes the results into found and
// container_name (size bytes). Any failed read ends the level through fail with the line, so the
// level is closed on every path.
tbs_status_t find_data_pred(vob_vob_h_t vobh, tbs_dbid_t pred, DataPred *found, size_t size, char *container_name) {
    vob_read::Level frame(vobh, kModule, "ver_store_data_upd_cont_full");
    // The level must be started before any read; if start fails, the status is returned with no
    // level left to end.
    if (const tbs_status_t status = frame.start(); status != TBS_ST_OK) return status;
    tbs_dbid_t container = 0;
    // A new element has no predecessor to look at.
    tbs_status_t status = pred == 0 ? TBS_ST_OK : ver_get_data_pred_ver(vobh, pred, &found->version, &container);
    // Only a found data predecessor has a container to describe. A predecessor read that answers
    // version 0 skips this step and leaves oid, number and branch_oid at their defaults.
    if (status == TBS_ST_OK && found->version != 0) {
        status = ver_get_cont_upd_info(vobh, found->version, container, &found->oid, &found->number,
                                       &found->branch_oid, size, container_name);
    }
    // A failure from either read ends the level through fail. A success ends it normally, before
    // any type manager runs.
    if (status != TBS_ST_OK) return frame.fail(status, __LINE__);
    return frame.end();
}

}  // namespace

// Clears the outputs, checks the data file's size against the element type, then looks up the
// type's well-known index and the data predecessor, and hands everything to
// ver_store_data_upd_cont_tsop_full. The database reads happen in a level of their own; the
// manager runs outside it.
extern "C" tbs_status_t ver_store_data_upd_cont_full(vob_vob_h_t vobh, const tbs_oid_t *version_oid,
                                                     const tbs_oid_t *element_oid, const tbs_oid_t *branch_oid,
                                                     tbs_dbid_t eltype, tbs_dbid_t pool, vob_ver_num_t number,
                                                     tbs_dbid_t pred, const char *data_path, uint32_t time_low,
                                                     uint32_t time_high, tbs_fstat_full_t *fstat, int identical_ok,
                                                     tbs_dbid_t *data_pred, size_t pred_size, char *pred_container,
                                                     size_t new_size, char *new_container, int *cont_status) {
    vob_read::trace_called(kModule, "ver_store_data_upd_cont_full");
    *cont_status = 0;
    *data_pred = 0;
    // A buffer is cleared only when size > 0, because a zero-size buffer cannot hold even the
    // terminator; every later early return then leaves empty names.
    if (pred_size > 0) pred_container[0] = '\0';
    if (new_size > 0) new_container[0] = '\0';
    // A null or empty data_path means no data file, so the size checks are skipped.
    const bool has_data = data_path != nullptr && data_path[0] != '\0';
    if (has_data) {
        tbs_fstat_db_t data_status{};
        int error_number = 0;
        // The file is stat'ed with TBS_FSTAT_FOLLOW. A failure returns the errno converted to a
        // status, before any database work.
        if (tbs_get_fstat_db(data_path, TBS_FSTAT_FOLLOW, &data_status, &error_number) != 0) {
            return tbs_errno2status(error_number);
        }
        int fits = 0;
        if (const tbs_status_t status = vob_ob_eltype_check_size_lfs(vobh, eltype, &data_status, 0, &fits);
            status != TBS_ST_OK) {
            return status;
        }
        // A file the element type cannot hold stops the store with TBS_ST_TOO_LARGE.
        if (!fits) return TBS_ST_TOO_LARGE;
    }
    int wk_index = 0;
    if (const tbs_status_t status = obj_find_wkobj(vobh, eltype, &wk_index); status != TBS_ST_OK) return status;
    // For that one element type, identical data is accepted whatever the caller asked.
    if (wk_index == kWkProcessDefType) identical_ok = 1;
    DataPred found;
    // With pred 0 (a new element) found keeps its defaults: version 0 and null identifiers.
    if (pred != 0) {
        if (const tbs_status_t status = find_data_pred(vobh, pred, &found, pred_size, pred_container);
            status != TBS_ST_OK) {
            return status;
        }
    }
    // found is passed even when it holds defaults; the tsop layer chooses its operation from pred,
    // number and found.version.
    const tbs_status_t status = ver_store_data_upd_cont_tsop_full(
        vobh, version_oid, element_oid, branch_oid, eltype, pool, number, time_low, time_high, identical_ok, data_path,
        pred, found.version, &found.oid, found.number, &found.branch_oid, pred_container, fstat, new_size,
        new_container, cont_status);
    *data_pred = found.version;
    return status;
}

// Widens the caller's short stat to the full form, runs the full store, then narrows the result
// back so the manager's changes reach fstat.
extern "C" tbs_status_t ver_store_data_upd_cont(vob_vob_h_t vobh, const tbs_oid_t *version_oid,
                                                const tbs_oid_t *element_oid, const tbs_oid_t *branch_oid,
                                                tbs_dbid_t eltype, tbs_dbid_t pool, vob_ver_num_t number,
                                                tbs_dbid_t pred, const char *data_path, uint32_t time_low,
                                                uint32_t time_high, tbs_fstat_db_t *fstat, int identical_ok,
                                                tbs_dbid_t *data_pred, size_t pred_size, char *pred_container,
                                                size_t new_size, char *new_container, int *cont_status) {
    tbs_fstat_full_t full{};
    tbs_fstat_cvt_to_full(fstat, &full);
    const tbs_status_t status =
        ver_store_data_upd_cont_full(vobh, version_oid, element_oid, branch_oid, eltype, pool, number, pred, data_path,
                                     time_low, time_high, &full, identical_ok, data_pred, pred_size, pred_container,
                                     new_size, new_container, cont_status);
    // Converted back even on failure, so fstat always reflects what the full call left in full.
    tbs_fstat_cvt_from_full(&full, fstat);
    return status;
}

// Records a stored version's container after the manager has run. UNCHANGED does nothing. SHARED
// links the version to other's container. REPLACED with other renames other's container to
// new_container. Every other known status, including REPLACED with other 0, creates a new
// container record. Unknown statuses are internal errors.
extern "C" tbs_status_t ver_store_data_write(vob_vob_h_t vobh, tbs_dbid_t version, const char *new_container,
                                             tbs_dbid_t other, int cont_status) {
    constexpr const char *routine = "ver_store_data_write";
    vob_read::trace_called(kModule, routine);
    if (!known_status(cont_status)) return bad_status(cont_status, true, __LINE__);
    // Checked before the write level opens, so an unchanged store costs no transaction.
    if (cont_status == VER_CONT_UNCHANGED) return TBS_ST_OK;
    // A shared container must come from another version; with other 0 there is none to read.
    if (cont_status == VER_CONT_SHARED && other == 0) return vob_read::internal_error(kModule, __LINE__);
    vob_read::Level frame(vobh, kModule, routine);
    if (const tbs_status_t status = frame.start_write(); status != TBS_ST_OK) return status;
    db_dbid_t container = 0;
    db_status_t db_status = DB_OK;
    // For example, REPLACED with other 7 reads version 7's container and sets its pathname;
    // REPLACED with other 0 falls to the create branch instead.
    if (cont_status == VER_CONT_SHARED || (cont_status == VER_CONT_REPLACED && other != 0)) {
        db_status = db_ver_get_container(frame.dbh(), other, &container);
        if (db_status == DB_OK && cont_status == VER_CONT_REPLACED) {
            db_status = db_container_set_pname(frame.dbh(), container, new_container);
        }
    } else {
        db_status = db_container_create(frame.dbh(), new_container, &container);
    }
    // The version is linked only after the container record was found or made; the first database
    // failure skips the rest and fails the level.
    if (db_status == DB_OK) db_status = db_ver_set_container(frame.dbh(), version, container);
    if (db_status != DB_OK) return frame.fail_db(db_status, __LINE__);
    return frame.end();
}

// Updates the pathname of an existing container after a data deletion. Only REPLACED writes
// anything; UNCHANGED and SHARED succeed without opening a level, and any other value is reported
// as an error.
extern "C" tbs_status_t ver_del_data_write(vob_vob_h_t vobh, tbs_dbid_t container, const char *pathname,
                                           int cont_status) {
    constexpr const char *routine = "ver_del_data_write";
    vob_read::trace_called(kModule, routine);
    // Returns before the level opens, so these statuses never start a write transaction.
    if (cont_status == VER_CONT_UNCHANGED || cont_status == VER_CONT_SHARED) return TBS_ST_OK;
    if (cont_status != VER_CONT_REPLACED) return bad_status(cont_status, false, __LINE__);
    vob_read::Level frame(vobh, kModule, routine);
    if (const tbs_status_t status = frame.start_write(); status != TBS_ST_OK) return status;
    if (const db_status_t db_status = db_container_set_pname(frame.dbh(), container, pathname); db_status != DB_OK) {
        return frame.fail_db(db_status, __LINE__);
    }
    return frame.end();
}

// Cleans up the pool after the database change. With an old container, UNCHANGED deletes it and
// REPLACED swaps it for new_container; otherwise nothing happens. Only an unknown status or a
// missing new name fails; pool failures become warnings.
extern "C" tbs_status_t ver_upd_cont_del_old(vob_vob_h_t vobh, tbs_dbid_t pool, const char *old_container,
                                             int cont_status, const char *new_container) {
    vob_read::trace_called(kModule, "ver_upd_cont_del_old");
    if (!known_status(cont_status)) return bad_status(cont_status, false, __LINE__);
    const bool has_old = old_container != nullptr && old_container[0] != '\0';
    tbs_status_t status = TBS_ST_OK;
    if (cont_status == VER_CONT_UNCHANGED && has_old) {
        status = pool_delete_container(vobh, pool, old_container);
    } else if (cont_status == VER_CONT_REPLACED && has_old) {
        // REPLACED without a new name cannot be completed in the pool, so it is an internal error
        // rather than a warning.
        if (new_container == nullptr || new_container[0] == '\0') return vob_read::internal_error(kModule, __LINE__);
        status = pool_replace_container(vobh, pool, old_container, new_container);
    }
    // The change is committed already: a container left behind is only worth a warning.
    if (status != TBS_ST_OK) {
        imsg_print(IMSG_WARNING, nullptr, IMSG_LITERAL, "Unable to clean up old container \"%s\": %s.\n",
                   old_container, tbs_strerror(status));
    }
    // Pool trouble never fails the call; only the early returns above report a failure.
    return TBS_ST_OK;
}
