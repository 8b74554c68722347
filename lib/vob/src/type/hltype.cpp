// Hyperlink-type reads.
#include "../read_frame.h"
#include "dbwirelib/db_label_procs.h"
#include "vobstorlib/hltype.h"

namespace {

constexpr vob_read::Module kModule{"vob/hltype", "lib/vob/hltype"};
// Capacity of each of the two text buffers db_hlink_type_get_info fills; their contents are not
// returned.
constexpr std::size_t kTextSize = 256;

}  // namespace

extern "C" tbs_status_t hltype_get_occurs(vob_vob_h_t vobh, tbs_dbid_t hltype, int *from_occurs, int *to_occurs) {
    constexpr const char *routine = "hltype_get_occurs";
    vob_read::trace_called(kModule, routine);
    // Both outputs must be non-null before they are zeroed.
    if (const tbs_status_t status = vob_read::check_outputs(kModule, routine, __LINE__, from_occurs, to_occurs);
        status != TBS_ST_OK) {
        return status;
    }
    *from_occurs = 0;
    *to_occurs = 0;
    vob_read::Level frame(vobh, kModule, routine);
    if (const tbs_status_t status = frame.start(); status != TBS_ST_OK) return status;
    vob_object_flags_t flags = 0;
    char from_text[kTextSize];
    char to_text[kTextSize];
    vob_occurs_t from = 0;
    vob_occurs_t to = 0;
    // Flags and both texts are read but dropped; only the from and to occurs values leave this
    // routine.
    if (const db_status_t db_status = db_hlink_type_get_info(frame.dbh(), hltype, &flags, sizeof from_text, from_text,
                                                             &from, sizeof to_text, to_text, &to);
        db_status != DB_OK) {
        return frame.fail_db(db_status, __LINE__);
    }
    // Outputs are narrowed from vob_occurs_t to int and written only once the level has ended
    // successfully.
    if (const tbs_status_t status = frame.end(); status != TBS_ST_OK) return status;
    *from_occurs = static_cast<int>(from);
    *to_occurs = static_cast<int>(to);
    return TBS_ST_OK;
}
