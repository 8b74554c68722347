// What a process-engine session recorded, for the library's own checks.
#ifndef VOBSTORLIB_SRC_ACT_PROCENG_RECORDS_H
#define VOBSTORLIB_SRC_ACT_PROCENG_RECORDS_H

#include "vobstorlib/proceng.h"

namespace proceng_records {

// The kind bits of activity in the session's per-VOB records, OR-ed, and in *entries how many
// entries name it.
unsigned bits_of(const proceng_sess_t *session, tbs_dbid_t activity, int *entries);
// The value of the session's last work variable of index; null when none was set.
const char *variable(const proceng_sess_t *session, int index);
// The process flags read from WF_PROCFLAGS; forgetting them and the override answer makes the
// next session read both again.
unsigned process_flags();
void forget_process_state();

}  // namespace proceng_records

#endif
