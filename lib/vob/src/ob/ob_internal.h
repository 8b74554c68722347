// Helpers shared by the object-base modules (vocabulary, values, queries).
#ifndef VOBSTORLIB_OB_INTERNAL_H
#define VOBSTORLIB_OB_INTERNAL_H

#include "kssvclib/imsg.h"
#include "tbssvclib/tbs_msg.h"
#include "vobstorlib/lib.h"

// The "<routine> called" line under tag when tracing at level 3 is on.
inline void ob_trace_called(const char *tag, const char *routine) {
    if (imsg_should_trace(tag, 3)) imsg_print_shared(IMSG_TRACE, tag, _vob_vob_msg_table_adr(), VOB_MSG_CALLED, routine);
}

// An internal error of the tbs common catalog under tag.
#define OB_INT_ERROR(tag, source, index, ...) \
    tbs_log_int_error((tag), _tbs_cmsg_tbs_msg_table_adr(), (index), (source), __LINE__, 0 __VA_OPT__(, ) __VA_ARGS__)

#endif
