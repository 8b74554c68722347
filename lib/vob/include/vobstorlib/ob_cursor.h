/* Batch cursors of the object-base iterators, and the whole-VOB object listing over them.
 *
 * The caller keeps an ob_cursor_t pointer, null before the first call, and passes its
 * address on every call of one iteration. After a call a null slot means the iteration is
 * over and that call returned no items; a non-null slot means the items are valid and
 * another call is needed. A failed call keeps the cursor in the slot: whoever stops early
 * calls ob_cursor_close. */
#ifndef VOBSTORLIB_OB_CURSOR_H
#define VOBSTORLIB_OB_CURSOR_H

#include "dbwirelib/db_types.h"
#include "kssvclib/imsg.h"
#include "tbs_ids.h"
#include "tbs_status.h"
#include "vob_types.h"
#include "vobstorlib/map.h"

#ifdef __cplusplus
extern "C" {
#endif

/* One iteration's position: the server's read cursor (0 before the first batch and after
 * the last) and the flag set once the last non-empty batch was handed out. */
typedef struct ob_cursor {
    db_rcursor_h_t db_cursor;
    int done;
} ob_cursor_t;

/* Indexes of the "vob/ob" catalog texts printed here. */
enum {
    OB_MSG_NO_EVIL_TWINS = 99,        /* feature level, required level */
    OB_MSG_MTYPE_NOT_AVAILABLE = 106 /* meta-type name, feature level */
};
#define OB_MSG_COUNT 114

/* The "vob/ob" catalog (library "vob_lib", OB_MSG_COUNT texts). */
const imsg_msg_table_t *_ob_vob_msg_table_adr(void);

/* Ends an iteration early: closes the server cursor (procedure 6) when a session is open,
 * frees the record and nulls the slot; a null slot returns 0. A failure keeps the record. */
tbs_status_t ob_cursor_close(vob_vob_h_t vobh, ob_cursor_t **cursor);
/* The number of meta types at the VOB's feature level: 35 up to 6, 43 at 7, 45 from 8. */
tbs_status_t ob_get_num_mtypes(vob_vob_h_t vobh, int *count);
/* The next batch (at most max) of the dbids of all objects of the meta type (procedure 76).
 * A meta type the VOB's feature level lacks prints an error and returns 1001. */
tbs_status_t ob_next_objs(vob_vob_h_t vobh, vob_mtype_t mtype, ob_cursor_t **cursor, int max, tbs_dbid_t *dbids,
                          int *count);

#ifdef __cplusplus
}
#endif

#endif
