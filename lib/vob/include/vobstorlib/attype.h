/* Attribute types: reads of an attribute type object and of the objects carrying one. */
#ifndef VOBSTORLIB_ATTYPE_H
#define VOBSTORLIB_ATTYPE_H

#include "tbs_ids.h"
#include "tbs_status.h"
#include "kssvclib/stg.h"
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
/* The whole value info of the attribute type: value type, default, bounds (with their
 * exclusive flags) or enumerated values, the values made in area. 0; 1001 after an internal
 * error for an unknown validity or bound kind; a failed read. On failure *vinfo is zero and,
 * with area 1, nothing stays allocated. */
tbs_status_t attype_get_info(vob_vob_h_t vobh, tbs_dbid_t attr_type, stg_area_t area, vob_attype_vinfo_t *vinfo);
/* Frees the values of a record read with area 1 and nulls the freed pointers; 0, or the
 * first failure of val_free_value. */
tbs_status_t attype_free_vinfo(vob_attype_vinfo_t *vinfo);
/* 1 when the two records describe the same value info (value types, default, bounds and
 * their flags, enumerated values in order), else 0. */
int attype_cmp_info(const vob_attype_vinfo_t *a, const vob_attype_vinfo_t *b);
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
