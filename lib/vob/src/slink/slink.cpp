// Symbolic-link reads.
#include "vobstorlib/slink.h"
#include "../read_frame.h"
#include "dbwirelib/db_type_procs.h"

namespace {

constexpr vob_read::Module kModule{"vob/slink", "lib/vob/slink"};

}  // namespace

extern "C" tbs_status_t slink_get_text(vob_vob_h_t vobh, tbs_dbid_t slink, size_t size, char *buffer) {
    constexpr const char *routine = "slink_get_text";
    vob_read::trace_called(kModule, routine);
    // Rejected before the frame starts, since at least one byte is needed for the terminator
    // written next.
    if (buffer == nullptr || size == 0) return vob_read::invalid_arg(kModule, routine, __LINE__);
    // Emptied up front, so every early return, including a failed type check, leaves a terminated
    // empty string.
    buffer[0] = '\0';
    vob_read::Level frame(vobh, kModule, routine);
    if (const tbs_status_t status = frame.start_checked(__LINE__, slink, {VOB_MTYPE_SYMLINK}); status != TBS_ST_OK) {
        return status;
    }
    if (const db_status_t db_status = db_slink_get_text(frame.dbh(), slink, static_cast<long>(size), buffer);
        db_status != DB_OK) {
        // Emptied again, so the caller sees an empty string after a database failure whatever
        // db_slink_get_text left in the buffer.
        buffer[0] = '\0';
        return frame.fail_db(db_status, __LINE__);
    }
    return frame.end();
}
