// Projects: the "vob/project" catalog and the reads of a project's record and lists.
#include "../catalog.h"
#include "../read_frame.h"
#include "dbwirelib/db_pfl_procs.h"
#include "pfl_internal.h"
#include "vobstorlib/pfl_project.h"

namespace {

using vob_catalog::Text;

// Each entry pairs a message identifier of this catalog with its text and a number;
// vob_catalog::numbered lays them out in the PFL_PROJECT_MSG_COUNT slots of kSlots, so a new
// message needs both an entry here and room in that count.
constexpr Text kTexts[] = {
    {PFL_PROJECT_MSG_NO_PARENT_SET, "Unable to set the project's parent folder.\n", 1},
    {PFL_PROJECT_MSG_DESTROYED, "Destroyed project \"%s\".\n", 2},
    {PFL_PROJECT_MSG_NOT_AVAILABLE, "<object not available>", 3},
    {PFL_PROJECT_MSG_CYCLE, "Cycles not allowed in project tree (project \"%s\" is an ancestor of project \"%s\").\n",
     4},
    {PFL_PROJECT_MSG_MOVED, "Moved project \"%s\" from parent \"%s\" to new parent \"%s\".\n", 5},
    {PFL_PROJECT_MSG_CREATED, "Created project \"%s\".\n", 6},
    {PFL_PROJECT_MSG_ALREADY_IN, "Project \"%s\" is already in \"%s\".\n", 7},
    {PFL_PROJECT_MSG_HAS_STREAMS, "Cannot delete project \"%s\": it still has streams.\n", 8},
};

constexpr auto kSlots = vob_catalog::numbered<PFL_PROJECT_MSG_COUNT>(kTexts, "");
// The table that _pfl_project_vob_msg_table_adr hands out, also to the write module; its text and
// number arrays point into kSlots, which lives for the whole program.
constexpr imsg_msg_table_t kCatalog = {"vob_lib",           "vob/project", 76, PFL_PROJECT_MSG_COUNT,
                                       kSlots.texts.data(), kSlots.numbers.data()};

// Names the module and source path that tracing and error reports of the reads below carry; the
// write module uses the same catalog name with its own path.
constexpr vob_read::Module kModule{"vob/project", "lib/vob/pfl_project"};

using pfl_internal::BatchReader;

// Every batch reader here except the all-projects one uses this: the owner must be a project, a
// not-found answer keeps the cursor, and a failure zeroes the caller's count.
BatchReader reader(const char *routine) { return {kModule, routine, VOB_MTYPE_PROJECT}; }

// One word of the project's record, read through pfl_project_get_info inside the routine's
// own read level.
template <class T>
tbs_status_t read_word(vob_vob_h_t vobh, tbs_dbid_t project, const char *routine, int line, T *out,
                       T (*word)(const vob_pfl_project_info_t &)) {
    if (const tbs_status_t status = vob_read::enter(kModule, routine, line, out); status != TBS_ST_OK) return status;
    // A project of 0 is refused before any level is opened.
    if (vobh == nullptr || project == 0) return vob_read::invalid_arg(kModule, routine, line);
    vob_read::Level level(vobh, kModule, routine);
    // start_checked opens the read level and checks that project is a project; its failure is
    // returned unchanged, without level.fail.
    if (const tbs_status_t status = level.start_checked(line, project, {VOB_MTYPE_PROJECT}); status != TBS_ST_OK) {
        return status;
    }
    vob_pfl_project_info_t info{};
    // The nested call opens its own level. A failure from it is reported through level.fail with
    // this routine's line, so the report names the caller, such as pfl_project_get_parent.
    if (const tbs_status_t status = pfl_project_get_info(vobh, project, &info); status != TBS_ST_OK) {
        return level.fail(status, line);
    }
    // word picks one field of the record, and end_with receives it together with out while the
    // level closes.
    return level.end_with(out, word(info));
}

}  // namespace

extern "C" const imsg_msg_table_t *_pfl_project_vob_msg_table_adr(void) { return &kCatalog; }

extern "C" tbs_status_t pfl_project_get_info(vob_vob_h_t vobh, tbs_dbid_t project, vob_pfl_project_info_t *info) {
    constexpr const char *routine = "pfl_project_get_info";
    vob_read::trace_called(kModule, routine);
    // info is not checked: a null info still reads the record, which only tells whether the
    // project is there and readable.
    if (vobh == nullptr || project == 0) return vob_read::invalid_arg(kModule, routine, __LINE__);
    vob_read::Level level(vobh, kModule, routine);
    if (const tbs_status_t status = level.start_checked(__LINE__, project, {VOB_MTYPE_PROJECT});
        status != TBS_ST_OK) {
        return status;
    }
    // The record goes into a local, so the caller's *info is untouched by any failure, including a
    // failure of level.end.
    vob_pfl_project_info_t read{};
    const db_status_t db_status = db_pfl_project_get_info(level.dbh(), project, &read);
    // The database's not-found answer goes through level.not_found, not fail_db, so it is not
    // reported as a database failure.
    if (db_status == DB_NOT_FOUND) return level.not_found();
    if (db_status != DB_OK) return level.fail_db(db_status, __LINE__);
    if (const tbs_status_t status = level.end(); status != TBS_ST_OK) return status;
    if (info != nullptr) *info = read;
    return TBS_ST_OK;
}

extern "C" tbs_status_t pfl_project_get_parent(vob_vob_h_t vobh, tbs_dbid_t project, tbs_dbid_t *parent) {
    return read_word<tbs_dbid_t>(vobh, project, "pfl_project_get_parent", __LINE__, parent,
                                 [](const vob_pfl_project_info_t &info) { return info.parent_folder; });
}

// has_children is folded to exactly 0 or 1; for example, a stored 5 comes back as 1.
extern "C" tbs_status_t pfl_project_has_children(vob_vob_h_t vobh, tbs_dbid_t project, tbs_boolean_t *has) {
    return read_word<tbs_boolean_t>(vobh, project, "pfl_project_has_children", __LINE__, has,
                                    [](const vob_pfl_project_info_t &info) -> tbs_boolean_t {
                                        return info.has_children != 0 ? 1 : 0;
                                    });
}

extern "C" tbs_status_t pfl_project_next_child_streams(vob_vob_h_t vobh, tbs_dbid_t project, ob_cursor_t **cursor,
                                                       int max, int recursive, tbs_dbid_t *streams, int *count) {
    // A nonzero recursive picks the _rec procedure; both get the same max and buffer. The lambda
    // captures by reference, and next_batch calls it at most once, inside its level.
    return pfl_internal::next_batch(vobh, reader("pfl_project_next_child_streams"), __LINE__, project, cursor,
                                    streams, count, [&](db_db_h_t dbh, db_rcursor_h_t *server, int *served) {
                                        return recursive != 0 ? db_pfl_project_get_child_streams_rec(
                                                                    dbh, project, server, max, streams, served)
                                                              : db_pfl_project_get_child_streams(
                                                                    dbh, project, server, max, streams, served);
                                    });
}

extern "C" tbs_status_t pfl_project_next_child_stream_templates(vob_vob_h_t vobh, tbs_dbid_t project,
                                                                ob_cursor_t **cursor, int max, tbs_dbid_t *templates,
                                                                int *count) {
    // Same cursor rule as the child streams, for the project's stream templates; the routine is
    // declared in pfl_internal.h and is not exported.
    return pfl_internal::next_batch(vobh, reader("pfl_project_next_child_stream_templates"), __LINE__, project,
                                    cursor, templates, count, [&](db_db_h_t dbh, db_rcursor_h_t *server, int *served) {
                                        return db_pfl_project_get_stream_templates(dbh, project, server, max,
                                                                                   templates, served);
                                    });
}

extern "C" tbs_status_t pfl_project_next_projects_all(vob_vob_h_t vobh, ob_cursor_t **cursor, int max,
                                                      tbs_dbid_t *projects, int *count) {
    // A whole-VOB list: owner_mtype 0 lets owner 0 pass, and a not-found answer prints the
    // catalog's missing-data error before the cursor is kept.
    const BatchReader batch{kModule, "pfl_project_next_projects_all", 0, pfl_internal::NotFound::missing_data};
    return pfl_internal::next_batch(vobh, batch, __LINE__, 0, cursor, projects, count,
                                    [&](db_db_h_t dbh, db_rcursor_h_t *server, int *served) {
                                        return db_pfl_project_get_all_projects(dbh, server, max, projects, served);
                                    });
}
