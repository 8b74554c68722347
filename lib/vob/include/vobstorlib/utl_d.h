/* VOB-level utilities: the restart record of long read transactions. */
#ifndef VOBSTORLIB_UTL_D_H
#define VOBSTORLIB_UTL_D_H

#include <stdint.h>

#include "dbwirelib/db_types.h"
#include "tbs_status.h"
#include "vobstorlib/map.h"

/* A long read's restart record: the read transaction is ended and started again once it has
 * been open for quantum seconds; the clock is read on every divisor-th call only. */
typedef struct utl_trans_restart {
    int32_t quantum;            /* seconds a read transaction may stay open */
    int32_t static_divisor;     /* 1: the divisor is fixed; 0: it adapts */
    int32_t fixed_divisor;      /* the fixed divisor */
    int32_t checks_per_second;  /* what the adaptive divisor aims at (20) */
    int32_t max_divisor;        /* quantum + 5 */
    int32_t min_divisor;        /* 1 */
    uint32_t restarts;
    uint32_t clock_checks;
    uint32_t calls;
    uint32_t reserved1;
    int64_t start_time;         /* seconds; 0: not armed */
    uint32_t calls_since_start;
    uint32_t checks_since_start;
    int32_t divisor;            /* the clock is read when calls_since_start is a multiple */
    uint32_t reserved2;
} utl_trans_restart_t;

#ifdef __cplusplus
extern "C" {
#endif

/* A new restart record in the heap, armed now. quantum above 0 is the caller's, else
 * HELVANE_VOB_TRANS_QUANTUM, else 2 seconds; divisor above 0 fixes the divisor, else
 * HELVANE_VOB_STATIC_DIVISOR (when 1 or more), else it adapts to about 20 clock reads a
 * second. The variables are read once a process. 0, or 1001 when memory runs out. Freed
 * with utl_free_transaction_restart. */
tbs_status_t utl_setup_transaction_restart(int quantum, int divisor, utl_trans_restart_t **record);
/* Frees the record (null does nothing); 0. */
tbs_status_t utl_free_transaction_restart(utl_trans_restart_t *record);
/* One unit of work of a long read inside the read transaction (area 1, read intent) whose
 * handle the caller keeps in *dbh: once the quantum has passed, the transaction is ended and
 * a new one started, whose handle replaces *dbh. A null record does nothing. 0, or the
 * failure of the end or the start; *dbh is replaced only after a successful restart. */
tbs_status_t utl_restart_trans(utl_trans_restart_t *record, vob_vob_h_t vobh, db_db_h_t *dbh);

#ifdef __cplusplus
}
#endif

#endif
