/* Version reads: number, identity string, checkout record, data path name. */
#ifndef VOBSTORLIB_VER_H
#define VOBSTORLIB_VER_H

#include <stddef.h>

#include "tbs_ids.h"
#include "tbs_status.h"
#include "vob_types.h"
#include "vobstorlib/map.h"
#include "vobstorlib/ob_cursor.h"

typedef uint32_t vob_ver_num_t;

/* The number a checked-out version carries. */
#define VER_NUM_CHECKEDOUT 0xFFFFFFFFu
/* Room of the texts of a checkout record and of an identity string. */
enum { VER_VIEW_HOST_SIZE = 256, VER_VIEW_PATH_SIZE = 1024, VER_IDSTR_SIZE = 1024 };

/* The checkout record of one checked-out version. */
typedef struct ver_ckout_info {
    tbs_boolean_t reserved;
    tbs_dbid_t branch;
    tbs_uuid_t view_uuid;
    char view_host[VER_VIEW_HOST_SIZE];
    char view_stg_path[VER_VIEW_PATH_SIZE];
    tbs_dbid_t version;
    tbs_dbid_t pred_version;
    vob_ver_num_t pred_ver_num;
    tbs_dbid_t ckout_replica; /* the replica that made the checkout when it does not master the branch; else 0 */
} ver_ckout_info_t;

#ifdef __cplusplus
extern "C" {
#endif

/* The version's number on its branch. A checked-out version answers 1002 with the number
 * VER_NUM_CHECKEDOUT. */
tbs_status_t ver_get_ver_num(vob_vob_h_t vobh, tbs_dbid_t version, vob_ver_num_t *number);
/* The identity string: the branch path name, a backslash and the number, or the name of the
 * label type CHECKEDOUT for a checked-out version ("\main\dev\4", "\main\CHECKEDOUT").
 * 1001 (internal error) for an object that is no version; 1002 when the caller may not read
 * the version; 1084 when the string does not fit. */
tbs_status_t ver_get_idstr(vob_vob_h_t vobh, tbs_dbid_t version, size_t size, char *buffer);
/* Fills the record from a checkout object. */
tbs_status_t ver_ckout_get_info(vob_vob_h_t vobh, tbs_dbid_t checkout, ver_ckout_info_t *info);
/* The checkout record of a checked-out version; 1002 when it is not checked out. */
tbs_status_t ver_get_ckout_info(vob_vob_h_t vobh, tbs_dbid_t version, ver_ckout_info_t *info);
/* The replica that governs the checkout: the record's checkout replica from feature level 2
 * when it has one, else the master of its branch (its branch type's with default
 * mastership). */
tbs_status_t ver_ckout_get_master(vob_vob_h_t vobh, const ver_ckout_info_t *info, tbs_dbid_t *replica);
/* The path name of the version's data container: the element's source pool directory (in the
 * form relative to the VOB storage when relative is non-zero), a backslash and the
 * container's pool-relative name. element 0 is looked up; oid is not needed by this form.
 * 1002 when the version has no container; 1084 when the path does not fit. */
tbs_status_t ver_get_data_pname(vob_vob_h_t vobh, tbs_dbid_t version, const tbs_oid_t *oid, tbs_dbid_t element,
                                int relative, size_t size, char *buffer);

/* *checked_out 1 when the version has a checkout record, else 0. */
tbs_status_t ver_is_checked_out(vob_vob_h_t vobh, tbs_dbid_t version, int *checked_out);
/* *blocked 1 when, on a replicated VOB with modification by non-master replicas enabled, a
 * label type on the version is a modmaster type mastered by another replica (that check
 * warns); else 0. */
tbs_status_t ver_check_modmaster(vob_vob_h_t vobh, tbs_dbid_t version, int *blocked);
/* Batch iterator (ob_cursor_t protocol) over the branches sprouted from the version. */
tbs_status_t ver_next_sub_branches(vob_vob_h_t vobh, tbs_dbid_t version, ob_cursor_t **cursor, int max,
                                   tbs_dbid_t *branches, int *count);

/* Batch iterator (ob_cursor_t protocol) over the label types of the labels on the version. */
tbs_status_t ver_next_labels(vob_vob_h_t vobh, tbs_dbid_t version, ob_cursor_t **cursor, int max,
                             tbs_dbid_t *label_types, int *count);

/* Version maps. The version of the element that the map (a label type) selects: the one
 * carrying the map's label, else, for an incremental map, the one carrying its base's label;
 * 1002 when none. */
tbs_status_t vermap_lookup_ver(vob_vob_h_t vobh, tbs_dbid_t map, tbs_dbid_t element, tbs_dbid_t *version);

#ifdef __cplusplus
}
#endif

#endif
