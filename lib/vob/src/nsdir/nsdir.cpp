// Directory reads: name lookup and entry batches of a directory version.
#include "../read_frame.h"
#include "dbwirelib/db_directory_procs.h"
#include "vobstorlib/nsdir.h"

namespace {

constexpr vob_read::Module kModule{"vob/nsdir", "lib/vob/nsdir"};

// One batch of entries; *count is written only when the database answered.
tbs_status_t next_entries(const char *routine, vob_vob_h_t vobh, tbs_dbid_t dir_version, tbs_dbid_t object,
                          vob_nsdir_offset_t position, char *names, size_t names_size, tbs_dirent_t *entries,
                          int max_entries, int *count, int *end) {
    // The call is traced before the frame opens, so it is recorded even when the frame's start
    // refuses the object.
    vob_read::trace_called(kModule, routine);
    vob_read::Level frame(vobh, kModule, routine);
    // The frame opens only for a dbid whose type is a directory version; for any other object the
    // start's status is returned and the database is never called.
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

// Finds the object a name designates in one directory version; *object is zeroed before anything
// else, so every early return leaves 0 there.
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
    // An absent name goes through the frame's not-found path rather than being reported as a
    // database failure, so callers can tell the two outcomes apart.
    if (db_status == DB_NOT_FOUND) return frame.not_found();
    if (db_status != DB_OK) return frame.fail_db(db_status, __LINE__);
    *object = found;
    return frame.end();
}

// Reads entries from position on with object 0; on any failure *count is forced to 0, so a reading
// loop that stops on count == 0 ends after the status check.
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
    // The same batch read narrowed to one object; unlike nsdir_next_entries, it leaves *count
    // untouched on failure.
    return next_entries("nsdir_obj_next_entries", vobh, dir_version, object, position, names, names_size, entries,
                        max_entries, count, end);
}
