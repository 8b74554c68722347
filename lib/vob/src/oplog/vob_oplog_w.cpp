// Public writes of the operation log: the trim by time.
#include "../vob_call.h"
#include "vobstorlib/oplog.h"

extern "C" tbs_status_t vob_oplog_trim_entries(vob_vob_h_t vobh, int64_t time, int *count) {
    return vob_barrier("vob_oplog_trim_entries", vobh, [&] { return oplog_trim_entries(vobh, 1, time, 0, count); });
}
