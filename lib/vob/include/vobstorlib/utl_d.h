/* VOB-level utilities: the restart record of long read transactions, the file status of a
 * new object, the pools of one kind, the object in the replica that masters it, and the
 * printed epoch row of a replica. */
#ifndef VOBSTORLIB_UTL_D_H
#define VOBSTORLIB_UTL_D_H

#include <stdint.h>

#include "dbwirelib/db_types.h"
#include "kssvclib/stg.h"
#include "tbs_ids.h"
#include "tbs_status.h"
#include "tbssvclib/tbs_fstat.h"
#include "vob_types.h"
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

/* The file status of a new object of the meta type: kind 2 for directory elements and
 * versions, file elements and branches, 5 for symbolic links, else 1; the mode; owner and
 * group the user and group of owner, nobody (user and group) without one; the first,
 * modification and change times the VOB server's clock (ob_get_time), the access time 0;
 * every other field 0. Directory and file elements and symbolic links need an owner (else
 * an internal error and 1072). 0, or the failure of the time call. */
tbs_status_t utl_fstat_init(vob_vob_h_t vobh, vob_mtype_t mtype, const credutl_sid_credentials_t *owner,
                            tbs_fmode_t mode, tbs_fstat_db_t *fstat);
/* The same in the full form, whose role map is set to rolemap. */
tbs_status_t utl_fstat_full_init(vob_vob_h_t vobh, vob_mtype_t mtype, const credutl_sid_credentials_t *owner,
                                 tbs_fmode_t mode, uint32_t rolemap, tbs_fstat_full_t *fstat);

/* The VOB's pools of the kind: growable arrays (kssvclib/grow_array.h) made in area of their
 * dbids and, when pnames is not null, of their pathnames (POOL_PNAME_CLIENT form, copied into
 * area). 0, or the failure of a read (the arrays made so far then go with area). */
tbs_status_t utl_get_all_pools(vob_vob_h_t vobh, stg_area_t area, vob_poolkind_t kind, int *count,
                               tbs_dbid_t **dbids, char ***pnames);

/* The object as its master replica holds it: that replica's handle and the object's dbid
 * there. 0; 1001 when the master or that replica cannot be had, and the outputs are then
 * the given handle and dbid. */
tbs_status_t utl_get_mastered_obj(vob_vob_h_t vobh, tbs_dbid_t dbid, vob_vob_h_t *master_vobh,
                                  tbs_dbid_t *master_dbid);
tbs_status_t vob_utl_get_mastered_obj(vob_vob_h_t vobh, tbs_dbid_t dbid, vob_vob_h_t *master_vobh,
                                      tbs_dbid_t *master_dbid);

/* Prints the replica's epoch row as plain output, one " oid:<oid>=<id> (<name>)" line per
 * entry sorted by name. Outside a transaction only: inside one, an internal error and 1001.
 * 0 or the failure of a read. */
tbs_status_t utl_print_epoch_row(vob_vob_h_t vobh, tbs_dbid_t replica);

#ifdef __cplusplus
}
#endif

#endif
