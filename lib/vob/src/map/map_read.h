// The common frame of the handle's cached reads: the module, the call trace and the
// library's read level under the map tag.
#ifndef VOBSTORLIB_MAP_READ_H
#define VOBSTORLIB_MAP_READ_H

#include "../db_failure.h"
#include "../read_frame.h"
#include "dbwirelib/dbrpc.h"
#include "map_internal.h"
#include "vobstorlib/map_db.h"
#include "vobstorlib/map_obj.h"
#include "vobstorlib/utl.h"

#define MAP_CACHE_SOURCE "lib/vob/map_cache"

namespace map_read {

inline constexpr vob_read::Module kModule{MAP_TAG, MAP_CACHE_SOURCE};

inline void trace_called(const char *routine) {
    if (imsg_should_trace(MAP_TAG, 3)) {
        imsg_print_shared(IMSG_TRACE, MAP_TAG, _vob_vob_msg_table_adr(), VOB_MSG_CALLED, routine);
    }
}

// One read level of a routine of the handle's reads. A level still open when the object
// goes is aborted.
class ReadLevel : public vob_read::Level {
public:
    ReadLevel(vob_vob_h_t vobh, const char *routine)
        : Level(vobh, kModule, routine) {}

    bool started() const { return dbh() != nullptr; }
    // Traces, reports the database status and aborts the level; the library status.
    tbs_status_t fail(db_status_t db_status, int line) { return fail_db(db_status, line); }
};

// While tracing at level 1, refuses a dbid whose meta type is not one of allowed.
template <std::size_t N>
tbs_status_t check_kind(vob_vob_h_t vobh, tbs_dbid_t dbid, const char *routine, const vob_mtype_t (&allowed)[N]) {
    if (!imsg_should_trace(MAP_TAG, 1)) {
        return TBS_ST_OK;
    }
    return vob_read::check_mtype(vobh, kModule, routine, __LINE__, dbid, allowed);
}

}  // namespace map_read

#endif
