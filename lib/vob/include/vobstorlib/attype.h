/* Attribute types: reads of an attribute type object and of the objects carrying one. */
#ifndef VOBSTORLIB_ATTYPE_H
#define VOBSTORLIB_ATTYPE_H

#include "tbs_ids.h"
#include "tbs_status.h"
#include "tbssvclib/vob_records.h"
#include "vob_types.h"
#include "vobstorlib/map.h"
#include "vobstorlib/ob_cursor.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The value type of the attribute type's values. While "vob/attype" traces at level 1 a
 * null type or another meta type is an internal error and 1001. */
tbs_status_t attype_get_vtype(vob_vob_h_t vobh, tbs_dbid_t attr_type, vob_vtype_t *vtype);
/* The next batch (at most max) of the objects carrying an attribute of the type, within the
 * scope object (an element or a branch and what lies within it; 0: the whole VOB). The cursor
 * protocol of ob_cursor_t; a null type, cursor slot or output is an internal error and 1072,
 * another meta type while "vob/attype" traces at level 1 one and 1001. */
tbs_status_t attype_next_objs(vob_vob_h_t vobh, tbs_dbid_t attr_type, tbs_dbid_t scope, ob_cursor_t **cursor,
                              int max, tbs_dbid_t *objects, int *count);
/* attype_next_objs restricted to the objects whose attribute of the type equals value; flag
 * goes to the database as it is. A null value is an internal error and 1072. */
tbs_status_t attype_val_next_objs(vob_vob_h_t vobh, tbs_dbid_t attr_type, const vob_value_t *value, tbs_dbid_t scope,
                                  int flag, ob_cursor_t **cursor, int max, tbs_dbid_t *objects, int *count);

#ifdef __cplusplus
}
#endif

#endif
