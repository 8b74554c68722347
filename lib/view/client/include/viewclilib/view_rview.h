/* View records as self-contained XDR byte strings, for programs that carry them over
 * channels of their own: a status record with a pathname, an extended directory entry, a
 * load scope and an element-synchronisation record. */
#ifndef VIEWCLILIB_VIEW_RVIEW_H
#define VIEWCLILIB_VIEW_RVIEW_H

#include <stdint.h>

#include "kssvclib/ks_xdr.h"
#include "tbs_ids.h"
#include "tbs_status.h"
#include "viewclilib/view_vstat.h"

/* Room of the name of an rview_dirent_t (not zero-terminated by the decoder). */
#define RVIEW_NAME_ROOM 258
/* Room of a pathname field (text and terminating zero). */
#define RVIEW_PNAME_ROOM 1024

typedef struct rview_vstat {
    view_vstat_t vstat;
    bool_t flag;
    char pname[RVIEW_PNAME_ROOM];
} rview_vstat_t;

/* On the wire the name length and the name come first, then the fields in this order, then
 * the flag. */
typedef struct rview_dirent {
    u_int inode;
    u_int offset;
    u_int name_state;
    u_int word;
    tbs_uuid_t uuid;
    int32_t kind;
    tbs_uuid_t second_uuid;
    int32_t second_kind;
    uint16_t name_length;
    char name[RVIEW_NAME_ROOM];
    bool_t flag;
} rview_dirent_t;

typedef struct rview_scope {
    tbs_uuid_t uuid;
    tbs_uuid_t second_uuid;
    char scope[RVIEW_PNAME_ROOM];
    u_int value;
} rview_scope_t;

typedef struct rview_synceleminfo {
    char pname[RVIEW_PNAME_ROOM];
    tbs_uuid_t uuid;
    tbs_uuid_t second_uuid;
    tbs_uuid_t third_uuid;
    char second_pname[RVIEW_PNAME_ROOM];
    char third_pname[RVIEW_PNAME_ROOM];
} rview_synceleminfo_t;

#ifdef __cplusplus
extern "C" {
#endif

/* Field by field in either direction; non-zero on success. A directory entry whose name
 * length passes RVIEW_NAME_ROOM fails either way, before anything is copied. */
bool_t do_xdr_rview_vstat_t(XDR *xdrs, rview_vstat_t *record);
bool_t do_xdr_rview_dirent_t(XDR *xdrs, rview_dirent_t *record);
bool_t do_xdr_rview_scope_t(XDR *xdrs, rview_scope_t *record);
bool_t do_xdr_rview_synceleminfo_t(XDR *xdrs, rview_synceleminfo_t *record);

/* The record's bytes in a buffer of the record's fixed size (1368, 444, 1188 and 3248
 * bytes) from stg_malloc, the caller's to stg_free; *length is the bytes written. 0; 1072
 * for a null record; 1062 when the buffer cannot be had or the record does not encode. */
tbs_status_t rview_vstat_encode(const rview_vstat_t *record, u_int *length, char **buffer);
tbs_status_t rview_dirent_encode(const rview_dirent_t *record, u_int *length, char **buffer);
tbs_status_t rview_scope_encode(const rview_scope_t *record, u_int *length, char **buffer);
tbs_status_t rview_synceleminfo_encode(const rview_synceleminfo_t *record, u_int *length, char **buffer);

/* Decodes length bytes into the caller's record: 0; 1072 for a null record (or null bytes
 * with a length); 1001 when they do not decode (the record may be partly filled). */
tbs_status_t rview_vstat_decode(u_int length, const char *bytes, rview_vstat_t *record);
tbs_status_t rview_dirent_decode(u_int length, const char *bytes, rview_dirent_t *record);
tbs_status_t rview_scope_decode(u_int length, const char *bytes, rview_scope_t *record);
tbs_status_t rview_synceleminfo_decode(u_int length, const char *bytes, rview_synceleminfo_t *record);

#ifdef __cplusplus
}
#endif

#endif
