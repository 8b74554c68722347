// What the derived-object modules share: their trace tag and source, and the derived-object
// meta types.
#ifndef VOBSTORLIB_DO_INTERNAL_H
#define VOBSTORLIB_DO_INTERNAL_H

#include "../read_frame.h"

namespace vob_do {

inline constexpr vob_read::Module kModule{"vob/do", "lib/vob/do"};

// Derived-object versions and the three derived-object kinds.
inline bool is_do(vob_mtype_t mtype) { return mtype == 6 || mtype == 9 || mtype == 22 || mtype == 26; }

// A required argument missing: the common catalog's null-argument error naming routine (an
// internal error), and 1001.
inline tbs_status_t null_argument(const vob_read::Module &module, const char *routine, int line) {
    tbs_log_int_error(module.tag, _tbs_cmsg_tbs_msg_table_adr(), TBS_MSG_INVALID_ARG, module.source, line, 0,
                      routine);
    return TBS_ST_FAILED;
}

}  // namespace vob_do

#endif
