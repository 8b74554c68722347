/* Type-manager operations: finding the manager of an element type and what it supports. */
#ifndef VOBSTORLIB_TSOP_H
#define VOBSTORLIB_TSOP_H

#include <stddef.h>

#include "kssvclib/imsg.h"
#include "tbs_ids.h"
#include "tbs_status.h"
#include "vobstorlib/map.h"

/* Size of a manager-name buffer (at most 255 characters). */
#define TSOP_MGR_NAME_SIZE 256

/* Indexes of the "vob/tsop" catalog. */
enum {
    TSOP_MSG_NO_MANAGER = 0, /* type name */
    TSOP_MSG_UNEXPECTED_EXIT = 1,
    TSOP_MSG_CANT_STORE = 2,
    TSOP_MSG_CANT_CONSTRUCT = 3,
    TSOP_MSG_CANT_DELETE = 4,
    TSOP_MSG_CANT_CREATE_VERSION_CONT = 5,
    TSOP_MSG_CANT_CREATE_ELEM_CONT = 6,
    TSOP_MSG_MANAGER_FAILED = 7,
    TSOP_MSG_IDENTICAL_TO_PRED = 8,
    TSOP_MSG_NO_CONT_INFO = 9,
    TSOP_MSG_NO_VERSION_INFO = 10,
    TSOP_MSG_NO_TMPFILE = 11,
    TSOP_MSG_MALFORMED_CONT_INFO = 12,
    TSOP_MSG_IDENTICAL = 13,
    TSOP_MSG_TRIVIAL_SAME_AS_BASE = 14,
    TSOP_MSG_TRIVIAL_ONLY_DIFFERS = 15,
    TSOP_MSG_COPYING = 16,
    TSOP_MSG_CANT_TRANSFER = 17,
    TSOP_MSG_NO_CLEARTEXT = 18
};

#ifdef __cplusplus
extern "C" {
#endif

/* The "vob/tsop" catalog (library "vob_lib", facility 31, 19 texts). */
const imsg_msg_table_t *_tsop_vob_msg_table_adr(void);

/* The manager of an element type into the buffer: "directory" for types of directory
 * elements, else the type's (or its nearest supertype's) manager name with every blank and
 * tab replaced by "_". *whole_copy (may be null) is 1 when the name is "whole_copy". A type
 * without a manager prints "No type manager for type ..." and returns 1001; 1084 when the
 * name does not fit; other read failures are returned. */
tbs_status_t tsop_find_mgr_name(vob_vob_h_t vobh, tbs_dbid_t eltype, size_t size, char *name, int *whole_copy);
/* Whether the element type's manager is "whole_copy", through the handle's cache. */
tbs_status_t tsop_uses_wc_mgr(vob_vob_h_t vobh, tbs_dbid_t eltype, int *whole_copy);
/* Whether the element type's manager supports versions larger than 2 GB; 0 on failure. */
tbs_status_t tsop_mgr_supports_lfs(vob_vob_h_t vobh, tbs_dbid_t eltype, int *supported);

#ifdef __cplusplus
}
#endif

#endif
