// Folders: the "vob/folder" catalog and the reads of a folder's parent, contents and lists.
#include "../catalog.h"
#include "../read_frame.h"
#include "dbwirelib/db_pfl_procs.h"
#include "pfl_internal.h"
#include "vobstorlib/pfl_folder.h"

namespace {

// Serves the folder reads of a PFL VOB and the "vob/folder" message catalog that the write side
// prints from. Single values, such as a folder's parent or whether it holds anything, go through
// read_value. read_value opens a checked read level on a folder object, runs one database
// procedure and hands the value back only on success. Lists go through pfl_internal::next_batch,
// which pages ids through a cursor the caller holds. Each list routine only chooses which database
// procedure fills a batch.
constexpr vob_read::Module kModule{"vob/folder", "lib/vob/pfl_folder"};

using vob_catalog::Text;

constexpr Text kTexts[] = {
    {PFL_FOLDER_MSG_NO_PARENT_SET, "Unable to set the folder's parent folder.\n", 1},
    {PFL_FOLDER_MSG_DESTROYED, "Destroyed folder \"%s\".\n", 2},
    {PFL_FOLDER_MSG_NOT_AVAILABLE, "<object not available>", 3},
    {PFL_FOLDER_MSG_CYCLE, "Cycles not allowed in folder tree (folder \"%s\" is an ancetor of folder \"%s\").\n", 4},
    {PFL_FOLDER_MSG_UPDATED, "Updated %s.\n", 5},
    {PFL_FOLDER_MSG_ROOT_COMMENT, "Predefined Root folder.", 6},
    {PFL_FOLDER_MSG_MOVED, "Moved folder \"%s\" from parent \"%s\" to new parent \"%s\".\n", 7},
    {PFL_FOLDER_MSG_NO_PARENT, "Unable to find intended parent folder with oid: \"%s\".\n", 8},
    {PFL_FOLDER_MSG_TO_ROOT, "Moving \"%s\" to PFL VOB's RootFolder.\n", 9},
    {PFL_FOLDER_MSG_EMPTYING,
     "Removing \"%s\", moving its former contents (PFL Folders and PFL Projects) to PFL VOB's RootFolder.\n", 10},
    {PFL_FOLDER_MSG_ALREADY_IN, "Folder \"%s\" is already in \"%s\".\n", 11},
    {PFL_FOLDER_MSG_NOT_EMPTY, "Cannot delete folder \"%s\": it still holds folders or projects.\n", 12},
};

// Lays kTexts out into the text and number arrays that kCatalog points into, PFL_FOLDER_MSG_COUNT
// entries long, with "" given as the default text.
constexpr auto kSlots = vob_catalog::numbered<PFL_FOLDER_MSG_COUNT>(kTexts, "");
constexpr imsg_msg_table_t kCatalog = {"vob_lib",           "vob/folder", 80, PFL_FOLDER_MSG_COUNT,
                                       kSlots.texts.data(), kSlots.numbers.data()};

using pfl_internal::BatchReader;

// Batch reader for lists that hang off one folder. The routine name goes into its traces and
// errors, and VOB_MTYPE_FOLDER is given as the expected type of the object listed from.
BatchReader reader(const char *routine) { return {kModule, routine, VOB_MTYPE_FOLDER}; }

// One value of the folder from procedure, inside the routine's own read level; a not-found
// answer leaves *out as it was.
template <class T, class Procedure>
tbs_status_t read_value(vob_vob_h_t vobh, tbs_dbid_t folder, const char *routine, int line, T *out,
                        Procedure procedure) {
    vob_read::trace_called(kModule, routine);
    // These are checked before any level opens: a null handle, a null output or folder id 0 fails
    // at once with the caller's line.
    if (vobh == nullptr || folder == 0 || out == nullptr) return vob_read::invalid_arg(kModule, routine, line);
    vob_read::Level level(vobh, kModule, routine);
    // start_checked is given VOB_MTYPE_FOLDER as the only accepted type, and any status other than
    // OK returns before the procedure runs.
    if (const tbs_status_t status = level.start_checked(line, folder, {VOB_MTYPE_FOLDER}); status != TBS_ST_OK) {
        return status;
    }
    // The procedure fills this local, so *out changes only through end_with, on success.
    T value{};
    const db_status_t db_status = procedure(level.dbh(), &value);
    // DB_NOT_FOUND is reported as not found rather than as a database failure.
    if (db_status == DB_NOT_FOUND) return level.not_found();
    if (db_status != DB_OK) return level.fail_db(db_status, line);
    return level.end_with(out, value);
}

}  // namespace

// Exported lookup of the catalog. The table is a namespace-scope constant, so the returned pointer
// stays valid for the whole run; the write side reaches the catalog through this function.
extern "C" const imsg_msg_table_t *_pfl_folder_vob_msg_table_adr(void) { return &kCatalog; }

extern "C" tbs_status_t pfl_folder_get_parent(vob_vob_h_t vobh, tbs_dbid_t folder, tbs_dbid_t *parent) {
    // The whole info record is read but only its parent_folder is handed back. On a failed read
    // the zeroed record yields 0, which read_value then discards.
    return read_value(vobh, folder, "pfl_folder_get_parent", __LINE__, parent, [&](db_db_h_t dbh, tbs_dbid_t *found) {
        vob_pfl_folder_info_t info{};
        const db_status_t db_status = db_pfl_folder_get_info(dbh, folder, &info);
        *found = info.parent_folder;
        return db_status;
    });
}

extern "C" tbs_status_t pfl_folder_has_children(vob_vob_h_t vobh, tbs_dbid_t folder, tbs_boolean_t *has) {
    return read_value(vobh, folder, "pfl_folder_has_children", __LINE__, has, [&](db_db_h_t dbh, tbs_boolean_t *found) {
        const db_status_t db_status = db_pfl_folder_has_child_objs(dbh, folder, found);
        *found = *found != 0 ? 1 : 0;
        return db_status;
    });
}

extern "C" tbs_status_t pfl_folder_get_child_folders(vob_vob_h_t vobh, tbs_dbid_t folder, ob_cursor_t **cursor,
                                                     int recursive, int max, tbs_dbid_t *folders, int *count) {
    return pfl_internal::next_batch(vobh, reader("pfl_folder_get_child_folders"), __LINE__, folder, cursor, folders,
                                    count, [&](db_db_h_t dbh, db_rcursor_h_t *server, int *served) {
                                        // max caps how many ids one call writes into folders, and
                                        // served receives how many were written. A nonzero
                                        // recursive picks the _rec procedure, and zero picks the
                                        // plain one.
                                        return recursive != 0 ? db_pfl_folder_get_child_folders_rec(
                                                                    dbh, folder, server, max, folders, served)
                                                              : db_pfl_folder_get_child_folders(dbh, folder, server,
                                                                                                max, folders, served);
                                    });
}

extern "C" tbs_status_t pfl_folder_get_child_projects(vob_vob_h_t vobh, tbs_dbid_t folder, ob_cursor_t **cursor,
                                                      int recursive, int max, tbs_dbid_t *projects, int *count) {
    return pfl_internal::next_batch(vobh, reader("pfl_folder_get_child_projects"), __LINE__, folder, cursor, projects,
                                    count, [&](db_db_h_t dbh, db_rcursor_h_t *server, int *served) {
                                        // Same choice as for child folders: a nonzero recursive
                                        // reads through db_pfl_folder_get_child_projects_rec, and
                                        // max and served bound and count one batch.
                                        return recursive != 0 ? db_pfl_folder_get_child_projects_rec(
                                                                    dbh, folder, server, max, projects, served)
                                                              : db_pfl_folder_get_child_projects(dbh, folder, server,
                                                                                                 max, projects, served);
                                    });
}

extern "C" tbs_status_t pfl_folder_get_project_templates(vob_vob_h_t vobh, tbs_dbid_t folder, ob_cursor_t **cursor,
                                                         int, int max, tbs_dbid_t *templates, int *count) {
    return pfl_internal::next_batch(vobh, reader("pfl_folder_get_project_templates"), __LINE__, folder, cursor,
                                    templates, count, [&](db_db_h_t dbh, db_rcursor_h_t *server, int *served) {
                                        // Same paging as the child lists: max caps one batch and
                                        // served returns its size, written into templates.
                                        return db_pfl_folder_get_project_templates(dbh, folder, server, max, templates,
                                                                                   served);
                                    });
}

extern "C" tbs_status_t pfl_folder_next_folders_all(vob_vob_h_t vobh, ob_cursor_t **cursor, int max,
                                                    tbs_dbid_t *folders, int *count) {
    // Unlike reader(), this batch is given 0 as its type, plus pfl_internal::NotFound::failure and
    // true. next_batch gets 0 as the folder, since db_pfl_folder_get_all_folders takes no folder.
    const BatchReader batch{kModule, "pfl_folder_next_folders_all", 0, pfl_internal::NotFound::failure, true};
    return pfl_internal::next_batch(vobh, batch, __LINE__, 0, cursor, folders, count,
                                    [&](db_db_h_t dbh, db_rcursor_h_t *server, int *served) {
                                        return db_pfl_folder_get_all_folders(dbh, server, max, folders, served);
                                    });
}
