/* Attribute types: reads of an attribute type object and of the objects carrying one. */
#ifndef VOBSTORLIB_ATTYPE_H
#define VOBSTORLIB_ATTYPE_H

#include "tbs_ids.h"
#include "tbs_status.h"
#include "kssvclib/imsg.h"
#include "kssvclib/stg.h"
#include "tbssvclib/vob_records.h"
#include "vob_types.h"
#include "vobstorlib/map.h"
#include "vobstorlib/ob_cursor.h"

/* Indexes of the "vob/attype" catalog printed by the reads. */
enum { ATTYPE_MSG_RANGE_NOT_ALLOWED = 1 /* value type word */ };

#ifdef __cplusplus
extern "C" {
#endif

/* The "vob/attype" catalog (library "vob_lib", facility 35, 14 texts). */
const imsg_msg_table_t *_attype_vob_msg_table_adr(void);

/* The value type of the attribute type's values. A null handle, type or output is an internal
 * error and 1072, traced or not; while "vob/attype" traces at level 1 a type of another meta
 * type is one and 1001 (so for every read of an attribute type here). */
tbs_status_t attype_get_vtype(vob_vob_h_t vobh, tbs_dbid_t attr_type, vob_vtype_t *vtype);
/* The whole value info of the attribute type: value type, default, bounds (with their
 * exclusive flags) or enumerated values, the values made in area. 0; 1001 after an internal
 * error for an unknown validity or bound kind; a failed read. On failure *vinfo is zero and,
 * with area 1, nothing stays allocated. */
tbs_status_t attype_get_info(vob_vob_h_t vobh, tbs_dbid_t attr_type, stg_area_t area, vob_attype_vinfo_t *vinfo);
/* Frees every value of a record read or built with area 1 and nulls the freed pointers;
 * 0, or the first failure of val_free_value (the rest is freed all the same). */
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

/* A value info built from texts: the value type from its word (null: string; an unknown word
 * is the value catalog's refusal and 1001), then the default, the lower bound, the upper bound
 * and the enum_count enumerated values, each read as a value of that type (val_str_to_value)
 * into area. A string or opaque type with a bound prints "Range not allowed for value type"
 * and answers 1001. Null texts mean none. On failure *vinfo is zero and, with area 1, nothing
 * stays allocated; 1072 for a null output, area 0 or enumerated values without their texts. */
tbs_status_t attype_strs_to_vinfo(const char *vtype_text, const char *default_text, const char *lower_text,
                                  int lower_exclusive, const char *upper_text, int upper_exclusive,
                                  const char *const *enum_texts, int enum_count, stg_area_t area,
                                  vob_attype_vinfo_t *vinfo);
/* 0 when value obeys the type's range or enumeration (a type with neither takes every value);
 * else the value catalog's refusal and 1001. A null value is an internal error and 1001. */
tbs_status_t attype_check_value(vob_vob_h_t vobh, tbs_dbid_t attr_type, const vob_value_t *value);
/* The next batch (at most max) of the types whose attribute-type list names the attribute
 * type; the cursor protocol of ob_cursor_t, checks as attype_next_objs. */
tbs_status_t attype_next_types(vob_vob_h_t vobh, tbs_dbid_t attr_type, ob_cursor_t **cursor, int max,
                               tbs_dbid_t *types, int *count);
/* *exists 1 when an object carries an attribute of the type; no cursor stays open. */
tbs_status_t attype_attrs_exist(vob_vob_h_t vobh, tbs_dbid_t attr_type, int *exists);
/* The VOB's "FeatureLevel" attribute type: well-known object 70, else the attribute type of
 * that name; 1002 when there is none. */
tbs_status_t attype_lookup_feature_level_attype(vob_vob_h_t vobh, tbs_dbid_t *attr_type);

struct vob_oplog_entry;
/* Creates the attribute type name (meta type 15) with the occurrence rule, globalness (1
 * global; 2 is stored as 0), mastership kind (TYPE_MASTER_*; 0 leaves it unset) and value
 * info; acquire is not used. Only the value type of vinfo is stored as yet: a default,
 * bounds or enumerated values give 1072. A replicated VOB logs code 5, 81 or 141 by feature
 * level (0, 1, 2 up) when log is set; globalness 1 below level 1 is message 81 of "vob" and
 * 1043. entry is a received entry to replay (everything from its body, the master the origin
 * replica), else null. The new type's dbid into *attr_type on success, 0 otherwise; the
 * refusals of the permission and name checks are returned. */
tbs_status_t attype_create(vob_vob_h_t vobh, const char *name, vob_occurs_t occurs, int globalness, int acquire,
                           int master_kind, const vob_attype_vinfo_t *vinfo, const vob_event_info_t *event,
                           const struct vob_oplog_entry *entry, int log, tbs_dbid_t *attr_type);

#ifdef __cplusplus
}
#endif

#endif
