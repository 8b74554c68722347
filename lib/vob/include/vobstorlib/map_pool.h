/* A pool directory's identity file "pool_id": which pool of which VOB replica it holds. */
#ifndef VOBSTORLIB_MAP_POOL_H
#define VOBSTORLIB_MAP_POOL_H

#include <stddef.h>

#include "kssvclib/stg.h"
#include "tbs_ids.h"
#include "tbs_status.h"
#include "vobstorlib/map.h"

/* The identity a pool_id file records. */
typedef struct map_pool_stg_id_info {
    int pool_kind; /* 1 source, 2 derived, 3 cleartext */
    tbs_oid_t pool_oid;
    tbs_uuid_t replica_uuid;
    tbs_oid_t vob_oid;
} map_pool_stg_id_info_t;

/* One pool of a kind, as map_get_pool_stg_info lists it. */
typedef struct map_pool_stg_info {
    char *name;     /* pool directory relative to the VOB storage, or a pool map's source */
    char *pathname; /* where the pool's storage is */
    int poolmap;    /* 1: from a pool map; 0: found under the pool-kind directory */
    tbs_status_t status;             /* 0, or why the directory or its pool_id could not be read */
    map_pool_stg_id_info_t *id_info; /* the pool_id record, or null when there is none */
} map_pool_stg_info_t;

#ifdef __cplusplus
extern "C" {
#endif

/* Reads the pool_id file of a pool directory. A file that cannot be opened answers 0 with
 * its errno's status in *file_status (1052 when missing) and a cleared record; a file without
 * an identity line or with a bad value prints why and answers 1001; *file_status is 0 when
 * the record was read. */
tbs_status_t map_get_pool_stg_id_info(vob_vob_h_t vobh, const char *pool_dir, map_pool_stg_id_info_t *info,
                                      tbs_status_t *file_status);

/* Writes the identity line of a pool (its kind, its oid, the handle's replica uuid and VOB
 * oid) into the file at pathname, replacing what it held. 0; the pool reads' failure; or
 * the errno's status after a message when the file cannot be opened or written. */
tbs_status_t map_set_pool_stg_id_info(vob_vob_h_t vobh, tbs_dbid_t pool, const char *pathname);
/* Lists the entries of the VOB's local storage directory and of its "c", "d" and "s"
 * directories ("d\\name") into two growable arrays made in area: the names and their
 * storage item codes (an item's number for its leaf name, 14 another "db..." entry,
 * 21 "setup_log...", 6/7/8 a pool's directory in "c"/"d"/"s" (every entry there when the
 * VOB's pools cannot be walked), 0 anything else). 0, or 1001 after a
 * message when the storage pathname is missing or a directory cannot be read; nothing is
 * given out on failure. */
tbs_status_t map_get_stg_info(vob_vob_h_t vobh, stg_area_t area, char ***names, int *count, int **codes);
/* One entry per pool map: a copy of its target pathname in area, code 0. */
tbs_status_t map_get_remotepool_stg_info(vob_vob_h_t vobh, stg_area_t area, char ***names, int *count,
                                         int **codes);
/* Lists the pools of a kind into a growable array made in area: the pool maps whose source
 * lies in the kind's directory first, then the subdirectories of the kind's directory, each
 * with its pool_id record when it has one. A listing that fails part-way returns the
 * failure (1001 for an unreadable kind directory, the status of a failing pool_id read)
 * and gives out nothing. */
tbs_status_t map_get_pool_stg_info(vob_vob_h_t vobh, stg_area_t area, int pool_kind, int *count,
                                   map_pool_stg_info_t **pools);
/* The pathname of a pool's directory: relative, "<kind dir>\\<leaf>"; otherwise the pool
 * maps' translation of that name, else the kind's directory under the local storage
 * pathname joined with the leaf. 1084 when it does not fit; 1001 for a bad kind. */
tbs_status_t map_get_pool_pname(vob_vob_h_t vobh, int pool_kind, const char *leaf, int relative, size_t size,
                                char *buffer);

#ifdef __cplusplus
}
#endif

#endif
