// Work items: the "vob/work" catalog and the reads of work records.
#include "../catalog.h"
#include "../read_frame.h"
#include "dbwirelib/db_process_model_procs.h"
#include "dbwirelib/db_type_procs.h"
#include "dbwirelib/db_admin_procs.h"
#include "vobstorlib/ob_next.h"
#include "vobstorlib/work.h"

namespace {

using vob_catalog::Text;

// Module identity for traces and for argument and database errors in this file.
constexpr vob_read::Module kModule{"vob/work", "lib/vob/work"};

// The placeholders must match the arguments given to imsg_print; for example,
// WORK_MSG_HAS_CHECKOUTS takes one string, the activity's selector.
constexpr Text kTexts[] = {
    {WORK_MSG_DUPLICATE, "Duplicate user work item.\n"},
    {WORK_MSG_CHECKOUTS_UNKNOWN, "Unable to determine if existing work items have checkouts.\n"},
    {WORK_MSG_HAS_CHECKOUTS, "Activity being unset \"%s\" has checkouts.\n"},
    {WORK_MSG_SET_IN_VIEW, "User \"%s\" in view \"%s:%s\".\n"},
    {WORK_MSG_SET_IN_UUID, "User \"%s\" in view uuid:%s.\n"},
    {WORK_MSG_UNSET_IN_VIEW, "User \"%s\" in view \"%s:%s\".\n"},
    {WORK_MSG_NOT_AVAILABLE, "<object not available>"},
    {WORK_MSG_CONCURRENT, "Set activity operation failed due to multiple concurrent attempts; please retry.\n"},
};

// Builds the text and number arrays for WORK_MSG_COUNT entries from kTexts, with "" as the fill
// argument.
constexpr auto kSlots = vob_catalog::by_index<WORK_MSG_COUNT>(kTexts, "");
// Static and constexpr, so the address handed out below stays valid for the whole program.
constexpr imsg_msg_table_t kCatalog = {"vob_lib",           "vob/work", 70, WORK_MSG_COUNT,
                                       kSlots.texts.data(), kSlots.numbers.data()};

}  // namespace

// Read, for example, by warn_checkouts to print its warnings.
extern "C" const imsg_msg_table_t *_work_vob_msg_table_adr(void) { return &kCatalog; }

// Traces the call, then leaves all work, including cursor handling, to ob_next_work.
extern "C" tbs_status_t work_next_view_items(vob_vob_h_t vobh, tbs_dbid_t user, const tbs_uuid_t *view_uuid,
                                             ob_cursor_t **cursor, int max, vob_work_item_t *items, int *count) {
    vob_read::trace_called(kModule, "work_next_view_items");
    return ob_next_work(vobh, user, view_uuid, 0, cursor, max, items, count);
}

extern "C" tbs_status_t work_view_has_work(vob_vob_h_t vobh, const tbs_uuid_t *view_uuid, int *has) {
    constexpr const char *routine = "work_view_has_work";
    vob_read::trace_called(kModule, routine);
    // After this, *has is 0 before anything can fail, so every later error return leaves it 0.
    if (vobh == nullptr || has == nullptr) return vob_read::invalid_arg(kModule, routine, __LINE__);
    *has = 0;
    vob_read::Level level(vobh, kModule, routine);
    if (const tbs_status_t status = level.start(); status != TBS_ST_OK) return status;
    db_dbid_t view = 0;
    // An unknown view is not an error; it ends the level with *has still 0.
    if (const db_status_t db_status = db_view_find(level.dbh(), view_uuid, &view); db_status == DB_NOT_FOUND) {
        return level.end();
    } else if (db_status != DB_OK) {
        return level.fail_db(db_status, __LINE__);
    }
    db_rcursor_h_t cursor = 0;
    int served = 0;
    // Asks for one entry at a time and repeats while none was served but the cursor is still open.
    // An empty batch therefore does not count as no work, and the loop ends once an entry arrives
    // or the cursor closes to 0.
    do {
        db_dbid_t entry = 0;
        if (const db_status_t db_status = db_work_next_entries(level.dbh(), 0, 0, view, &cursor, 1, &entry, &served);
            db_status != DB_OK) {
            return level.fail_db(db_status, __LINE__);
        }
    } while (served == 0 && cursor != 0);
    // The cursor is still open only when an entry was found before the end.
    if (cursor != 0) db_cursor_close(level.dbh(), &cursor);
    // For example, a first call serving 0 with the cursor open, then a second serving 1, gives
    // *has = 1, and the cursor is closed above.
    return level.end_with(has, served > 0 ? 1 : 0);
}
