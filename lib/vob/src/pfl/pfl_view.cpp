// The views of a project VOB: the "vob/pfl_view" catalog and the reads of a view's stream and
// current activity and of all associations.
#include "../catalog.h"
#include "../read_batch.h"
#include "dbwirelib/db_admin_procs.h"
#include "dbwirelib/db_pfl_procs.h"
#include "vobstorlib/pfl_view.h"

namespace {

// Module record for the view reads; it reports the "vob/pfl_view" catalog and this path.
constexpr vob_read::Module kModule{"vob/pfl_view", "lib/vob/pfl_view"};

using vob_catalog::Text;

// Unlike the timeline catalog, these texts carry no number field and are laid out by
// vob_catalog::by_index.
constexpr Text kTexts[] = {
    {PFL_VIEW_MSG_ACTIVITY_HAS_COS, "Activity being unset \"%s\" has checkouts.\n"},
    {PFL_VIEW_MSG_ACTIVITY_SET, "PFL Activity \"%s\" set in view uuid:%s.\n"},
    {PFL_VIEW_MSG_ACTIVITY_REMOVED, "PFL Activity \"%s\" removed from view uuid:%s.\n"},
    {PFL_VIEW_MSG_IN_VIEW, "In view \"%s:%s\".\n"},
    {PFL_VIEW_MSG_IN_VIEW_UUID, "In view uuid:%s.\n"},
    {PFL_VIEW_MSG_IN_VIEW_2, "In view \"%s:%s\".\n"},
    {PFL_VIEW_MSG_ENTITY_CREATED_UUID, "Created database entity for view uuid:%s.\n"},
    {PFL_VIEW_MSG_ENTITY_CREATED, "Created database entity for \"%s:%s\".\n"},
};

constexpr auto kSlots = vob_catalog::by_index<PFL_VIEW_MSG_COUNT>(kTexts, "");
constexpr imsg_msg_table_t kCatalog = {"vob_lib",           "vob/pfl_view", 84, PFL_VIEW_MSG_COUNT,
                                       kSlots.texts.data(), kSlots.numbers.data()};

// Shared body of the two association reads. *count is cleared whenever it is given, then the
// pointers are checked. ob_batch_step drives the cursor and calls procedure for each batch,
// passing max, the caller's array and the count served, and records this line for a failing
// status. max itself is not checked here.
template <class Procedure>
tbs_status_t all_assocs(const char *routine, vob_vob_h_t vobh, ob_cursor_t **cursor, int max,
                        vob_pfl_view_assoc_t *assocs, int *count, Procedure procedure) {
    vob_read::trace_called(kModule, routine);
    if (count != nullptr) *count = 0;
    if (vobh == nullptr || cursor == nullptr || assocs == nullptr || count == nullptr) {
        return vob_read::invalid_arg(kModule, routine, __LINE__);
    }
    return ob_batch_step(vobh, routine, DB_AREA_MAIN, cursor, count, [&](db_db_h_t token, db_rcursor_h_t *server) {
        ObBatch batch;
        batch.db_status = procedure(token, server, max, assocs, &batch.served);
        batch.line = __LINE__;
        return batch;
    });
}

}  // namespace

extern "C" const imsg_msg_table_t *_pfl_view_vob_msg_table_adr(void) { return &kCatalog; }

extern "C" tbs_status_t pfl_view_get_stream(vob_vob_h_t vobh, tbs_dbid_t view, tbs_dbid_t *stream) {
    constexpr const char *routine = "pfl_view_get_stream";
    if (const tbs_status_t status = vob_read::enter(kModule, routine, __LINE__, stream); status != TBS_ST_OK) {
        return status;
    }
    if (vobh == nullptr || view == 0) return vob_read::invalid_arg(kModule, routine, __LINE__);
    vob_read::Level level(vobh, kModule, routine);
    // Unlike the timeline read, the view's type is not checked before the lookup.
    if (const tbs_status_t status = level.start(); status != TBS_ST_OK) return status;
    db_dbid_t found = 0;
    const db_status_t db_status = db_pfl_view_get_stream(level.dbh(), view, &found);
    if (db_status != DB_OK && db_status != DB_NOT_FOUND) return level.fail_db(db_status, __LINE__);
    // No association, or a stream of 0, stands for none: not a failure to report.
    if (db_status == DB_NOT_FOUND || found == 0) return level.not_found();
    return level.end_with(stream, found);
}

// Looks up the view by uuid, then its current activity. A uuid without a view entity fails as a
// database error. A view without an activity succeeds with 0, unlike pfl_view_get_stream, which
// reports not found. The view writes rely on that 0 to mean no current activity.
extern "C" tbs_status_t pfl_view_get_activity(vob_vob_h_t vobh, const tbs_uuid_t *view_uuid, tbs_dbid_t *activity) {
    constexpr const char *routine = "pfl_view_get_activity";
    if (const tbs_status_t status = vob_read::enter(kModule, routine, __LINE__, activity); status != TBS_ST_OK) {
        return status;
    }
    if (vobh == nullptr || view_uuid == nullptr) return vob_read::invalid_arg(kModule, routine, __LINE__);
    vob_read::Level level(vobh, kModule, routine);
    if (const tbs_status_t status = level.start(); status != TBS_ST_OK) return status;
    db_dbid_t view = 0;
    if (const db_status_t db_status = db_view_find(level.dbh(), view_uuid, &view); db_status != DB_OK) {
        return level.fail_db(db_status, __LINE__);
    }
    db_dbid_t found = 0;
    if (const db_status_t db_status = db_pfl_view_get_activity(level.dbh(), view, &found);
        db_status != DB_OK && db_status != DB_NOT_FOUND) {
        return level.fail_db(db_status, __LINE__);
    }
    return level.end_with(activity, found);
}

extern "C" tbs_status_t pfl_view_get_all_activity_assocs(vob_vob_h_t vobh, ob_cursor_t **cursor, int max,
                                                         vob_pfl_view_assoc_t *assocs, int *count) {
    // Both association reads differ only in the database procedure they hand to all_assocs.
    return all_assocs("pfl_view_get_all_activity_assocs", vobh, cursor, max, assocs, count,
                      db_pfl_view_get_all_activity_assocs);
}

extern "C" tbs_status_t pfl_view_get_all_stream_assocs(vob_vob_h_t vobh, ob_cursor_t **cursor, int max,
                                                       vob_pfl_view_assoc_t *assocs, int *count) {
    return all_assocs("pfl_view_get_all_stream_assocs", vobh, cursor, max, assocs, count,
                      db_pfl_view_get_all_stream_assocs);
}
