/* Hyperlink reads: the record describing both ends of a hyperlink, and the objects at one
 * end of many hyperlinks. A hyperlink handle is the dbid of one of the hyperlink's arrows
 * in one VOB's database. */
#ifndef VOBSTORLIB_HLINK_H
#define VOBSTORLIB_HLINK_H

#include "kssvclib/imsg.h"
#include "kssvclib/stg.h"
#include "tbs_ids.h"
#include "tbs_status.h"
#include "vobstorlib/map.h"

/* One VOB's arrow of a hyperlink: the VOB and the arrow, the hyperlink type there, and the
 * VOB and object identifiers of the hyperlink and of each end (null for a missing end). */
typedef struct hlink_arrow {
    vob_vob_h_t vobh;
    tbs_dbid_t arrow;
    tbs_dbid_t type;
    tbs_oid_t hlink_vob;
    tbs_oid_t hlink;
    tbs_oid_t from_vob;
    tbs_oid_t from_obj;
    tbs_oid_t to_vob;
    tbs_oid_t to_obj;
} hlink_arrow_t;

/* Both ends of a hyperlink. A VOB handle is null when that VOB cannot be reached (its
 * unavailable flag set) or the end is missing. When both ends lie in the VOB whose arrow was
 * read, both arrow fields point to one record. */
typedef struct hlink_info {
    int hlink_unavailable;
    vob_vob_h_t hlink_vobh;
    tbs_dbid_t hlink;
    int no_far_arrow; /* an end's VOB holds no arrow of the hyperlink */
    int from_unavailable;
    vob_vob_h_t from_vobh;
    tbs_dbid_t from_type;
    tbs_dbid_t from_obj;
    char *from_text;
    hlink_arrow_t *from_arrow;
    int to_unavailable;
    vob_vob_h_t to_vobh;
    tbs_dbid_t to_type;
    tbs_dbid_t to_obj;
    char *to_text;
    hlink_arrow_t *to_arrow;
} hlink_info_t;

/* The "vob/hlink" catalog (library "vob_lib", facility 40, 36 texts). */
enum {
    HLINK_MSG_INVALID_ID = 0,          /* identifier text */
    HLINK_MSG_ID_NOT_AVAILABLE = 5,
    HLINK_MSG_OBJECT_NOT_AVAILABLE = 6
};
#define HLINK_MSG_COUNT 36

#ifdef __cplusplus
extern "C" {
#endif

const imsg_msg_table_t *_hlink_vob_msg_table_adr(void);
/* The hyperlink a short identifier "<hyperlink type>@<dbid>" names. Text that is not of that
 * form prints "Invalid hyperlink identifier" and answers 1001 (quiet: 1002); a number that is
 * no hyperlink of that type answers 1002. *hlink 0 on failure. */
tbs_status_t hlink_lookup_short_idstr(vob_vob_h_t vobh, const char *text, int quiet, tbs_dbid_t *hlink);

/* The info of the hyperlink behind handle, its arrows and texts allocated in area (area 1:
 * release with hlink_free_hlink_info; any other area: with the area). quiet is handed to the
 * lookup of other VOBs. A null handle, area or info is an internal error and 1072. */
tbs_status_t hlink_hlinkh_get_info(vob_vob_h_t vobh, tbs_dbid_t handle, stg_area_t area, int quiet,
                                   hlink_info_t *info);
/* Frees what an area-1 hlink_hlinkh_get_info allocated and clears those fields; 0. */
tbs_status_t hlink_free_hlink_info(hlink_info_t *info);
/* The object at one end (the to-end when to_end is set, else the from-end) of the hyperlink
 * behind handle, possibly in another VOB: that VOB's handle and the dbid. A missing end gives
 * a null handle and 0; an end that cannot be reached, or whose object is gone, sets
 * *unavailable (may be null). A failure reading the far VOB's arrow is returned unless
 * tolerate. Nulls are an internal error and 1072. */
tbs_status_t hlink_hlinkh_get_one_obj(vob_vob_h_t vobh, tbs_dbid_t handle, int to_end, int tolerate, int quiet,
                                      vob_vob_h_t *end_vobh, tbs_dbid_t *dbid, int *unavailable);
/* The object at one end (the to-end when to_end is set, else the from-end) of each of count
 * hyperlink handles: its VOB handle and dbid (null and 0 when the end is missing or cannot be
 * reached). An end that cannot be reached sets *unavailable; with tolerate the walk goes on
 * past it, without it the call ends there (0). Nulls are an internal error and 1072. */
tbs_status_t hlink_hlinkhs_get_objs(vob_vob_h_t vobh, const tbs_dbid_t *handles, int count, int to_end, int tolerate,
                                    int quiet, vob_vob_h_t *vobhs, tbs_dbid_t *dbids, int *unavailable);

#ifdef __cplusplus
}
#endif

#endif
