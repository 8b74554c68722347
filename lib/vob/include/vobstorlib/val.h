/* Attribute values: text forms, the database form, copies, comparison, ranges and
 * enumerations. Messages are errors of the "vob/val" catalog; the call then answers 1001. */
#ifndef VOBSTORLIB_VAL_H
#define VOBSTORLIB_VAL_H

#include <stddef.h>

#include "dbwirelib/db_types.h"
#include "kssvclib/imsg.h"
#include "kssvclib/stg.h"
#include "tbs_status.h"
#include "tbssvclib/vob_records.h"
#include "vobstorlib/map.h"

/* Catalog indexes of "vob/val". */
enum {
    VAL_MSG_VTYPE_NULL = 0,
    VAL_MSG_VTYPE_INTEGER = 1,
    VAL_MSG_VTYPE_REAL = 2,
    VAL_MSG_VTYPE_TIME = 3,
    VAL_MSG_VTYPE_STRING = 4,
    VAL_MSG_VTYPE_OPAQUE = 5,
    VAL_MSG_VTYPE_UNKNOWN = 6,     /* value type */
    VAL_MSG_UNKNOWN_VTYPE_WORD = 7, /* word */
    VAL_MSG_BAD_INTEGER = 8,        /* text */
    VAL_MSG_BAD_REAL = 9,           /* text */
    VAL_MSG_BAD_TIME = 10,          /* text */
    VAL_MSG_BAD_STRING = 11,        /* text */
    VAL_MSG_BAD_OPAQUE = 12,        /* text from the offending character */
    VAL_MSG_NO_BUFFER = 13,         /* size */
    VAL_MSG_CANT_COMPARE_OPAQUE = 14,
    VAL_MSG_NOT_IN_RANGE = 15,      /* value text, range text */
    VAL_MSG_NOT_IN_ENUMS = 16,      /* value text */
    VAL_MSG_COUNT = 22
};

#ifdef __cplusplus
extern "C" {
#endif

/* The "vob/val" catalog (library "vob_lib", facility 36, 22 texts). */
const imsg_msg_table_t *_val_vob_msg_table_adr(void);

/* The word of a value type copied into buffer; null (after an internal error) when it does
 * not fit. */
char *val_vtype_to_str(vob_vtype_t vtype, size_t size, char *buffer);
/* The value type of a word; a null word is a string. 0, or 1001 after a message. */
tbs_status_t val_str_to_vtype(const char *word, vob_vtype_t *vtype);
/* Reads text as a value of vtype into *value (cleared first). A string is allocated on the
 * heap, opaque bytes in area. 0, or 1001 after a message. */
tbs_status_t val_str_to_value(vob_vtype_t vtype, const char *text, stg_area_t area, vob_value_t *value);
/* The text of a value, allocated in area; strings in double quotes when quote is set. 0, or
 * 1001 (internal error) for a null value or an unknown type. */
tbs_status_t val_value_to_str(const vob_value_t *value, int quote, stg_area_t area, char **text);
/* Copies source, taking a string or opaque bytes from area. 0; 1001 for an unknown type. */
tbs_status_t val_copy_value(const vob_value_t *source, stg_area_t area, vob_value_t *copy);
/* Frees a heap string or heap bytes and nulls the pointer. 0; 1001 for an unknown type. */
tbs_status_t val_free_value(vob_value_t *value);
/* Order of two values of one type: *order -1, 0 or 1. Missing values or different types are
 * an internal error (1001); opaque values cannot be ordered (message, 1001). */
tbs_status_t val_cmp_value(const vob_value_t *a, const vob_value_t *b, int *order);
/* Equality of two values of one type. 0, or 1001. */
tbs_status_t val_eq_value(const vob_value_t *a, const vob_value_t *b, int *equal);
/* 1 when both are null or equal, else 0. */
int val_quickcmp_value(const vob_value_t *a, const vob_value_t *b);
/* The text of a range (">= 1 and < 10"); at least one bound. 0; 1001; 1084 when it does
 * not fit. */
tbs_status_t val_range_to_str(const vob_value_t *low, int low_strict, const vob_value_t *high, int high_strict,
                              size_t size, char *buffer);
/* 0 when value lies inside the range; 1001 after a message when outside. */
tbs_status_t val_check_in_range(const vob_value_t *low, int low_strict, const vob_value_t *high, int high_strict,
                                const vob_value_t *value);
/* 0 when value equals one of the count legal values; 1001 after a message when none does. */
tbs_status_t val_check_in_enums(const vob_value_t *values, int count, const vob_value_t *value);
/* The database form of a value, inside the caller's transaction on the VOB: integers, reals
 * and times in their fields; a string (with its terminating zero) or opaque bytes handed to
 * the server, whose value handle is stored. 0, or the library status of a database failure
 * (reported); an unknown type is an internal error, 1001. */
tbs_status_t val_value_to_dbvalue(vob_vob_h_t vobh, const vob_value_t *value, db_attr_value_t *dbvalue);
/* A value of vtype from its database form; a string or opaque value is read back from the
 * server into a heap block (val_free_value). A read of the wrong length, or a string without
 * its terminating zero, is an internal error and 1001, with nothing kept. */
tbs_status_t val_dbvalue_to_value(vob_vob_h_t vobh, vob_vtype_t vtype, const db_attr_value_t *dbvalue,
                                  vob_value_t *value);
/* Releases the server-side value of a non-zero handle and clears the handle. 0 or a status. */
tbs_status_t val_free_dbvalue(vob_vob_h_t vobh, db_attr_value_t *dbvalue);

/* Public forms of the above, same arguments. */
char *vob_val_vtype_to_str(vob_vtype_t vtype, size_t size, char *buffer);
tbs_status_t vob_val_value_to_str(const vob_value_t *value, int quote, stg_area_t area, char **text);
tbs_status_t vob_val_str_to_value(vob_vtype_t vtype, const char *text, stg_area_t area, vob_value_t *value);
tbs_status_t vob_val_free_value(vob_value_t *value);
tbs_status_t vob_val_eq_value(const vob_value_t *a, const vob_value_t *b, int *equal);
tbs_status_t vob_val_cmp_value(const vob_value_t *a, const vob_value_t *b, int *order);
tbs_status_t vob_val_range_to_str(const vob_value_t *low, int low_strict, const vob_value_t *high, int high_strict,
                                  size_t size, char *buffer);

#ifdef __cplusplus
}
#endif

#endif
