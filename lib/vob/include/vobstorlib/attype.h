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

/* Indexes of the "vob/attype" catalog. */
enum {
    ATTYPE_MSG_ATTRS_EXIST = 0,      /* attribute type name */
    ATTYPE_MSG_RANGE_NOT_ALLOWED = 1, /* value type word */
    ATTYPE_MSG_DESTROYED = 2,        /* attribute type name (comment) */
    ATTYPE_MSG_FROM_TEXT_COMMENT = 3,
    ATTYPE_MSG_TO_TEXT_COMMENT = 4,
    ATTYPE_MSG_CHANGED = 5, /* comment */
    ATTYPE_MSG_VTYPE_WITH_ATTRS = 6,
    ATTYPE_MSG_STRICTER_WITH_ATTRS = 7,
    ATTYPE_MSG_LISTED_BY_TYPE = 8,     /* attribute type name */
    ATTYPE_MSG_TRTYPE_REFERENCES = 9,  /* attribute type name */
    ATTYPE_MSG_VTYPE_SHARED = 10,
    ATTYPE_MSG_RULE_SHARED = 11,
    ATTYPE_MSG_RMALL_REPLICATED = 12,
    ATTYPE_MSG_PROMOTION_COMMENT = 13
};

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
 * info (default, a range or an enumeration; a default must obey the rule, see
 * attype_redefine); acquire is not used. A value info with both a bound and enumerated
 * values is an internal error and 1072 before any transaction. A replicated VOB logs code 5,
 * 81 or 141 by feature level (0, 1, 2 up) when log is set; globalness 1 below level 1 is
 * message 81 of "vob" and 1043. entry is a received entry to replay (everything from its
 * body, the master the origin replica), else null. The new type's dbid into *attr_type on
 * success, 0 otherwise; the refusals of the permission and name checks are returned. */
tbs_status_t attype_create(vob_vob_h_t vobh, const char *name, vob_occurs_t occurs, int globalness, int acquire,
                           int master_kind, const vob_attype_vinfo_t *vinfo, const vob_event_info_t *event,
                           const struct vob_oplog_entry *entry, int log, tbs_dbid_t *attr_type);
/* Redefines the attribute type in one write transaction: occurrence rule, mastership kind,
 * value info (its default, bounds and enumeration replace the stored ones; bounds must agree
 * and a default lie inside them or among the enumerated values, else the value catalog's
 * refusal and its status) and globalness (3 leaves it; another value than 0 and 3 needs
 * feature level 1). Refused: a new value type while attributes of the type exist, or on a
 * replicated VOB while the type has shared mastership (a message, 1035); a stricter rule
 * while attributes exist, or a changed rule of a shared type on a replicated VOB (a message,
 * 1001). Both a bound and enumerated values: internal error and 1072 before any
 * transaction. mastership goes to the modify check. A replicated VOB logs it (8 below
 * feature level 1, else 87); given a received entry (8, 87) it replays it instead. */
tbs_status_t attype_redefine(vob_vob_h_t vobh, tbs_dbid_t attr_type, vob_occurs_t occurs, int globalness,
                             int master_kind, const vob_attype_vinfo_t *vinfo, const vob_event_info_t *event,
                             const struct vob_oplog_entry *entry, int mastership);
/* The refusals of attype_redefine in a read transaction, changing nothing: a new value type
 * is refused with 1001 instead of 1035, and a shared type cannot become unshared (the type
 * catalog's message, 1001). Only the value type of vinfo is read. */
tbs_status_t attype_redefine_check(vob_vob_h_t vobh, tbs_dbid_t attr_type, vob_occurs_t occurs, int globalness,
                                   int master_kind, const vob_attype_vinfo_t *vinfo, int mastership);
/* Deletes the attribute type. Without remove_all a replicated VOB refuses (a message, 1001)
 * and an unreplicated one refuses while attributes of the type exist; with it the attributes
 * go first (attype_delete_attrs, outside the delete's transaction). Refused (a message, 1001)
 * while a trigger type's restriction list names it, or, for a local call, while a type lists
 * it among its attribute types; a replayed delete (entry 6) takes it off those lists. A
 * replicated VOB logs the delete (6). */
tbs_status_t attype_delete(vob_vob_h_t vobh, tbs_dbid_t attr_type, int remove_all, const vob_event_info_t *event,
                           const struct vob_oplog_entry *entry, int mastership);
/* Removes every attribute of the type, outside any transaction: batches of 32 objects, one
 * write transaction each (a failure leaves the earlier batches removed), each removal logged
 * when log_each is set; then, with log_all on a replicated VOB, entry 7. Given a received
 * entry (7) it replays it. */
tbs_status_t attype_delete_attrs(vob_vob_h_t vobh, tbs_dbid_t attr_type, const vob_event_info_t *event,
                                 const struct vob_oplog_entry *entry, int log_each, int log_all);
/* The predefined attribute types, in one write transaction: a VOB being created (current
 * level below 0, target 0 or above) gets "HlinkFromText" and "HlinkToText" (well-known 11,
 * 12); a project VOB (VOB type 2) created at level 2 or above also gets "PromotionLevel"
 * (well-known 77). Each is string-valued, shared and not logged. A project VOB raised across
 * level 2 after its creation is an internal error and 1001, nothing made. */
tbs_status_t attype_define_default(vob_vob_h_t vobh, int current_level, int target_level,
                                   const vob_event_info_t *event);

#ifdef __cplusplus
}
#endif

#endif
