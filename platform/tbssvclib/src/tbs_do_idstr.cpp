// Derived-object id strings.
#include "tbssvclib/tbs_do_idstr.h"

#include <cstdio>

// Writes "do.<dbid>.<mtime seconds as 8 hex digits>", truncated to TBS_DO_IDSTR_SIZE. For example,
// dbid 42 with mtime 0x5f000000 gives "do.42.5f000000". vob_object is ignored.
extern "C" tbs_status_t tbs_format_do_idstr(char *buffer, int vob_object, tbs_fstat_db_t fstat, tbs_dbid_t dbid) {
    (void)vob_object;
    if (buffer == nullptr) return TBS_ST_INVALID_ARG;
    std::snprintf(buffer, TBS_DO_IDSTR_SIZE, "do.%lu.%08x", static_cast<unsigned long>(dbid),
                  static_cast<unsigned>(static_cast<uint32_t>(fstat.mtime.tv_sec)));
    return TBS_ST_OK;
}
