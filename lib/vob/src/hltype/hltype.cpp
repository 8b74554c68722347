// Hyperlink-type reads: the occurrence rules of both ends and the arrows of the type's
// hyperlinks.
#include "../read_batch.h"
#include "../read_frame.h"
#include "dbwirelib/db_label_procs.h"
#include "../type/type_internal.h"
#include "vobstorlib/hltype.h"

namespace {

// Module identity passed to every trace, argument check and error report in this file.
constexpr vob_read::Module kModule{"vob/hltype", "lib/vob/hltype"};
// Size of each text buffer given to db_hlink_type_get_info; the texts it fills are read but never
// returned.
constexpr std::size_t kTextSize = 256;

}  // namespace

// The outputs are checked first and zeroed before any other check, so every later failure,
// including a null vobh, leaves both at 0.
extern "C" tbs_status_t hltype_get_occurs(vob_vob_h_t vobh, tbs_dbid_t hltype, int *from_occurs, int *to_occurs) {
    constexpr const char *routine = "hltype_get_occurs";
    vob_read::trace_called(kModule, routine);
    if (const tbs_status_t status = vob_read::check_outputs(kModule, routine, __LINE__, from_occurs, to_occurs);
        status != TBS_ST_OK) {
        return status;
    }
    *from_occurs = 0;
    *to_occurs = 0;
    if (vobh == nullptr) return vob_read::invalid_arg(kModule, routine, __LINE__);
    vob_read::Level frame(vobh, kModule, routine);
    // start_checked fails unless hltype is an object of metatype VOB_MTYPE_HLINK_TYPE.
    if (const tbs_status_t status = frame.start_checked(__LINE__, hltype, {VOB_MTYPE_HLINK_TYPE});
        status != TBS_ST_OK) {
        return status;
    }
    vob_object_flags_t flags = 0;
    char from_text[kTextSize];
    char to_text[kTextSize];
    vob_occurs_t from = 0;
    vob_occurs_t to = 0;
    // One database call returns flags, both texts and both occurrence rules; only the two rules
    // reach the caller.
    if (const db_status_t db_status = db_hlink_type_get_info(frame.dbh(), hltype, &flags, sizeof from_text, from_text,
                                                             &from, sizeof to_text, to_text, &to);
        db_status != DB_OK) {
        return frame.fail_db(db_status, __LINE__);
    }
    // The frame is ended before the outputs are written, so a failing end also leaves both at 0.
    if (const tbs_status_t status = frame.end(); status != TBS_ST_OK) return status;
    *from_occurs = static_cast<int>(from);
    *to_occurs = static_cast<int>(to);
    return TBS_ST_OK;
}

// Returns up to max arrows per call, continuing from *cursor; the cursor lets repeated calls page
// through all hyperlinks of the type.
extern "C" tbs_status_t hltype_next_hlinks(vob_vob_h_t vobh, tbs_dbid_t hltype, ob_cursor_t **cursor, int max,
                                           tbs_dbid_t *arrows, int *count) {
    return type_read::next_list(vobh, kModule, "hltype_next_hlinks", __LINE__, hltype, {VOB_MTYPE_HLINK_TYPE}, cursor,
                                max, arrows, count, db_hlink_type_next_arrows);
}

// enter validates flag before any lookup is made.
extern "C" tbs_status_t hltype_hlinks_exist(vob_vob_h_t vobh, tbs_dbid_t hltype, int *flag) {
    if (const tbs_status_t status = vob_read::enter(kModule, "hltype_hlinks_exist", __LINE__, flag);
        status != TBS_ST_OK) {
        return status;
    }
    return type_read::any_item(
        vobh,
        [&](ob_cursor_t **cursor, tbs_dbid_t *arrows, int *count) {
            // A batch of one is enough, since only whether any arrow comes back matters.
            return hltype_next_hlinks(vobh, hltype, cursor, 1, arrows, count);
        },
        flag);
}
