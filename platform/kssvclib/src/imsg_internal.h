/* Messages of the runtime core and the links between its modules. */
#ifndef KSSVCLIB_IMSG_INTERNAL_H
#define KSSVCLIB_IMSG_INTERNAL_H

#include "kssvclib/imsg.h"

/* Indexes of the runtime's own catalog. */
enum {
    KS_RT_MSG_AREA_ZERO = 0,       /* call name */
    KS_RT_MSG_FRAME_ORDER = 1,     /* frame depth, innermost depth */
    KS_RT_MSG_NO_SUCH_MESSAGE = 2, /* index, library, module */
    KS_RT_MSG_ASSERT = 3,          /* expression, source, line */
    KS_RT_MSG_PANIC = 4,           /* source, line */
    KS_RT_MSG_NOT_INHIBITED = 5,   /* call name */
    KS_RT_MSG_TIMER_RAISED = 6,    /* status, status text */
    KS_RT_MSG_TIMER_THREW = 7,     /* exception text */
    KS_RT_MSG_CANT_OPEN_LOG = 8,   /* path, error text */
    KS_RT_MSG_NOT_IN_SECTION = 9,  /* call name */
    KS_RT_MSG_FRAME_NULL = 10      /* call name */
};

const imsg_msg_table_t *ks_runtime_msg_table(void);

/* Writes a finished trace line to HVANE_TRACE_FILE or standard error. */
void imsg_trace_write(const char *text);
/* Flushes the standard streams and the log file (trace lines are flushed as written). */
void imsg_flush_all(void);
/* Hands text, as it is, to the output of the kind (no prefix added). */
void imsg_emit_unprefixed(int kind, const char *text);

#endif
