// Removing every directory entry that names an object.
#include <string>
#include <vector>

#include "../read_frame.h"
#include "dbwirelib/db_directory_procs.h"
#include "dbwirelib/db_type_procs.h"
#include "vobstorlib/nsdir.h"
#include "vobstorlib/obj_w.h"

namespace {

constexpr vob_read::Module kModule{"vob/obj", "lib/vob/obj_w"};
// Page size for parent directory versions; the whole list is gathered before any entry is removed.
constexpr int kParentBatch = 16;
// Entries asked of each nsdir_obj_next_entries call. With six entries naming object, the first
// call returns four, and the next, resuming after the fourth's offset, returns two.
constexpr int kEntryBatch = 4;
// One name buffer serves every listing call, across all directories.
constexpr size_t kNamesSize = 1024;

}  // namespace

// The level starts before object is tested, so a zero object is reported through level.fail.
extern "C" tbs_status_t obj_uncat_from_all(vob_vob_h_t vobh, tbs_dbid_t object, const vob_event_info_t *event) {
    constexpr const char *routine = "obj_uncat_from_all";
    vob_read::trace_called(kModule, routine);
    vob_read::Level level(vobh, kModule, routine);
    if (const tbs_status_t status = level.start_write(); status != TBS_ST_OK) return status;
    if (object == 0) return level.fail(vob_read::invalid_arg(kModule, routine, __LINE__), __LINE__);
    // The directory versions first: removing entries while the server cursor walks them
    // would change what it hands out.
    std::vector<tbs_dbid_t> directories;
    db_rcursor_h_t cursor = 0;
    do {
        db_dbid_t found[kParentBatch];
        int count = 0;
        if (const db_status_t db_status =
                db_obj_next_parent_nsdirs(level.dbh(), object, 0, &cursor, kParentBatch, found, &count);
            db_status != DB_OK) {
            if (cursor != 0) db_cursor_close(level.dbh(), &cursor);
            return level.fail_db(db_status, __LINE__);
        }
        directories.insert(directories.end(), found, found + count);
    } while (cursor != 0);
    std::vector<char> names(kNamesSize);
    for (const tbs_dbid_t directory : directories) {
        std::vector<std::string> named;
        vob_nsdir_offset_t position = 0;
        // The walk stops when the listing sets end. A call that returns no entries also stops it,
        // so the same position is never asked for again.
        for (int end = 0; end == 0;) {
            tbs_dirent_t entries[kEntryBatch];
            int count = 0;
            if (const tbs_status_t status = nsdir_obj_next_entries(vobh, directory, object, position, names.data(),
                                                                   names.size(), entries, kEntryBatch, &count, &end);
                status != TBS_ST_OK) {
                return level.fail(status, __LINE__);
            }
            // Names are copied out at once because the next call refills the entries and the name
            // buffer. All names of a directory are gathered before its first removal, for the same
            // reason as the directories.
            for (int i = 0; i < count; ++i) named.emplace_back(entries[i].name);
            if (count == 0) break;
            // The next call resumes from the offset of the last entry returned.
            position = entries[count - 1].offset;
        }
        for (const std::string &name : named) {
            // No lost+found, no checkout needed, events recorded, no checkout comment,
            // replicated allowed, not logged, no mastership check.
            if (const tbs_status_t status = nsdir_uncatalog_obj(vobh, directory, name.c_str(), 1, 0, 0, 1, 1, event,
                                                                nullptr, 0, 0, nullptr, nullptr);
                status != TBS_ST_OK) {
                return level.fail(status, __LINE__);
            }
        }
    }
    return level.end();
}
