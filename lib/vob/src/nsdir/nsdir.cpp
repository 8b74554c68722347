// Directory reads: name lookup and entry batches of a directory version.
#include "../read_frame.h"
#include "dbwirelib/db_directory_procs.h"
#include "vobstorlib/acc_check.h"
#include "vobstorlib/nsdir.h"
#include "vobstorlib/ver.h"

namespace {

constexpr vob_read::Module kModule{"vob/nsdir", "lib/vob/nsdir"};
constexpr int kWkLostFound = 17;

// One right of the caller on a directory, asked inside a read transaction.
tbs_status_t directory_right(const char *routine, vob_vob_h_t vobh, tbs_dbid_t directory, vob_mtype_t mtype,
                             int *flag,
                             tbs_status_t (*check)(vob_vob_h_t, tbs_dbid_t, vob_mtype_t, int, int *), int quiet) {
    vob_read::trace_called(kModule, routine);
    vob_read::Level frame(vobh, kModule, routine);
    if (const tbs_status_t status = frame.start(); status != TBS_ST_OK) return status;
    if (const tbs_status_t status = check(vobh, directory, mtype, quiet, flag); status != TBS_ST_OK) {
        return frame.fail(status, __LINE__);
    }
    return frame.end();
}

// One batch of entries; *count is written only when the database answered.
tbs_status_t next_entries(const char *routine, vob_vob_h_t vobh, tbs_dbid_t dir_version, tbs_dbid_t object,
                          vob_nsdir_offset_t position, char *names, size_t names_size, tbs_dirent_t *entries,
                          int max_entries, int *count, int *end) {
    vob_read::trace_called(kModule, routine);
    vob_read::Level frame(vobh, kModule, routine);
    if (const tbs_status_t status = frame.start_checked(__LINE__, dir_version, {VOB_MTYPE_DIR_VERSION});
        status != TBS_ST_OK) {
        return status;
    }
    u_int names_length = 0;
    if (const db_status_t db_status = db_nsdir_ver_next_entries(frame.dbh(), dir_version, object, position, names,
                                                                names_size, &names_length, entries, max_entries,
                                                                count, end);
        db_status != DB_OK) {
        return frame.fail_db(db_status, __LINE__);
    }
    return frame.end();
}

}  // namespace

extern "C" tbs_status_t nsdir_lookup_obj(vob_vob_h_t vobh, tbs_dbid_t dir_version, const char *name,
                                         tbs_dbid_t *object) {
    constexpr const char *routine = "nsdir_lookup_obj";
    vob_read::trace_called(kModule, routine);
    *object = 0;
    vob_read::Level frame(vobh, kModule, routine);
    if (const tbs_status_t status = frame.start_checked(__LINE__, dir_version, {VOB_MTYPE_DIR_VERSION});
        status != TBS_ST_OK) {
        return status;
    }
    db_dbid_t found = 0;
    const db_status_t db_status = db_nsdir_ver_lookup_entry(frame.dbh(), dir_version, name, &found);
    if (db_status == DB_NOT_FOUND) return frame.not_found();
    if (db_status != DB_OK) return frame.fail_db(db_status, __LINE__);
    *object = found;
    return frame.end();
}

extern "C" tbs_status_t nsdir_next_entries(vob_vob_h_t vobh, tbs_dbid_t dir_version, vob_nsdir_offset_t position,
                                           char *names, size_t names_size, tbs_dirent_t *entries, int max_entries,
                                           int *count, int *end) {
    const tbs_status_t status = next_entries("nsdir_next_entries", vobh, dir_version, 0, position, names,
                                             names_size, entries, max_entries, count, end);
    if (status != TBS_ST_OK) *count = 0;
    return status;
}

extern "C" tbs_status_t nsdir_obj_next_entries(vob_vob_h_t vobh, tbs_dbid_t dir_version, tbs_dbid_t object,
                                               vob_nsdir_offset_t position, char *names, size_t names_size,
                                               tbs_dirent_t *entries, int max_entries, int *count, int *end) {
    return next_entries("nsdir_obj_next_entries", vobh, dir_version, object, position, names, names_size, entries,
                        max_entries, count, end);
}

extern "C" tbs_status_t nsdir_check_writable(vob_vob_h_t vobh, tbs_dbid_t dir_version, int quiet, int *writable) {
    vob_read::trace_called(kModule, "nsdir_check_writable");
    *writable = 1;
    int checked_out = 0;
    if (const tbs_status_t status = ver_is_checked_out(vobh, dir_version, &checked_out); status != TBS_ST_OK) {
        return status;
    }
    if (!checked_out) {
        tbs_dbid_t element = 0;
        tbs_dbid_t lost_found = 0;
        if (const tbs_status_t status = map_ver_get_elem(vobh, dir_version, &element); status != TBS_ST_OK) {
            return status;
        }
        if (const tbs_status_t status = map_get_wk_obj(vobh, kWkLostFound, &lost_found); status != TBS_ST_OK) {
            return status;
        }
        if (element == lost_found) return TBS_ST_OK;
        *writable = 0;
        if (quiet) return TBS_ST_OK;
        imsg_print(IMSG_ERROR, _nsdir_vob_msg_table_adr(), NSDIR_MSG_NOT_CHECKED_OUT);
        return TBS_ST_FAILED;
    }
    // Changing the names of a checked-out version needs write-dir, not mere read access.
    if (const tbs_status_t status = acc_check_nsdir_writability(vobh, dir_version, VOB_MTYPE_DIR_VERSION, quiet,
                                                                writable);
        status != TBS_ST_OK) {
        return status;
    }
    return *writable || quiet ? TBS_ST_OK : TBS_ST_FAILED;
}

extern "C" tbs_status_t nsdir_is_view_writable(vob_vob_h_t vobh, tbs_dbid_t directory, vob_mtype_t mtype,
                                               int *writable) {
    return directory_right("nsdir_is_view_writable", vobh, directory, mtype, writable, acc_check_nsdir_writability,
                           1);
}

extern "C" tbs_status_t nsdir_is_searchable(vob_vob_h_t vobh, tbs_dbid_t directory, vob_mtype_t mtype,
                                            int *searchable) {
    return directory_right("nsdir_is_searchable", vobh, directory, mtype, searchable, acc_check_nsdir_searchability,
                           0);
}
