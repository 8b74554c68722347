/* Hyperlink reads: the record describing both ends of a hyperlink, and the objects at one
 * end of many hyperlinks. A hyperlink handle is the dbid of one of the hyperlink's arrows
 * in one VOB's database. */
#ifndef VOBSTORLIB_HLINK_H
#define VOBSTORLIB_HLINK_H

#include <stddef.h>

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
    HLINK_MSG_OBJECT_NOT_AVAILABLE = 6,
    HLINK_MSG_CHANGE_NOT_DIRECT = 7,   /* hyperlink type selector */
    HLINK_MSG_TYPE_NOT_AVAILABLE = 8,
    HLINK_MSG_NULL_END = 20,           /* hyperlink type selector */
    HLINK_MSG_ONCE = 21,               /* hyperlink type selector */
    HLINK_MSG_CIRCULAR = 22,           /* hyperlink type selector */
    HLINK_MSG_FAR_UNAVAILABLE = 23,    /* hyperlink type selector */
    HLINK_MSG_PFL_WARNING = 24,        /* hyperlink type selector */
    HLINK_MSG_PFL_REFUSED = 25         /* hyperlink type selector */
};
#define HLINK_MSG_COUNT 36

#ifdef __cplusplus
extern "C" {
#endif

const imsg_msg_table_t *_hlink_vob_msg_table_adr(void);

/* The identity string "<hyperlink type>@<dbid>@<mount directory of the VOB>" (the VOB's tag
 * when it is not mounted). 1084 (internal error) when it does not fit size bytes. */
tbs_status_t hlink_get_idstr(vob_vob_h_t vobh, tbs_dbid_t hlink, size_t size, char *buffer);
/* The hyperlink a short identifier "<hyperlink type>@<dbid>" names. Text that is not of that
 * form, or whose name has more than 255 characters, prints "Invalid hyperlink identifier"
 * and answers 1001 (quiet: 1002 silently); a number that is 0 or no hyperlink of that type
 * answers 1002. *hlink 0 on failure. */
tbs_status_t hlink_lookup_short_idstr(vob_vob_h_t vobh, const char *text, int quiet, tbs_dbid_t *hlink);
/* The hyperlink a full identity string "<hyperlink type>@<dbid>@<VOB path>" names, in the VOB
 * mounted at the path or else the VOB with that tag; "<hyperlink type>@<dbid>" names one of the
 * VOB of the current directory. Its VOB and dbid into *found_vobh and *hlink (null and 0 on
 * failure). 1002 for no such hyperlink of that type (a number of 0 or less, no such VOB).
 * Text of neither form, or with a part too long (type name 255, path 1023 characters), is
 * 1002 when vobh is given, else "Invalid hyperlink identifier" and 1001. */
tbs_status_t hlink_lookup_idstr(const char *text, vob_vob_h_t vobh, vob_vob_h_t *found_vobh, tbs_dbid_t *hlink);
/* The from-text (from non-zero) or the to-text of the hyperlink, in area; 1002 (*text
 * untouched) when it has none. */
tbs_status_t hlink_get_text(vob_vob_h_t vobh, tbs_dbid_t hlink, stg_area_t area, int from, char **text);

/* The arrow behind a handle; its VOB and handle are set in the record. */
tbs_status_t hlink_hlinkh_get_arrow(vob_vob_h_t vobh, tbs_dbid_t handle, hlink_arrow_t *arrow);
/* The handle of the hyperlink's arrow in the VOB, by the hyperlink's oid; 1002 (no report)
 * when the VOB holds none. */
tbs_status_t hlink_find_arrow(vob_vob_h_t vobh, const tbs_oid_t *hlink, tbs_dbid_t *handle);
/* hlink_find_arrow, then hlink_hlinkh_get_arrow. */
tbs_status_t hlink_oid_get_arrow(vob_vob_h_t vobh, const tbs_oid_t *hlink, hlink_arrow_t *arrow);
/* The hyperlink object behind a handle: its home VOB (reached with messages) and its dbid
 * there. Each failure is returned. */
tbs_status_t hlink_hlinkh_get_hlink(vob_vob_h_t vobh, tbs_dbid_t handle, vob_vob_h_t *home, tbs_dbid_t *hlink);

/* Reads of another VOB suspend the transaction open on vobh: its levels are committed first
 * and started again afterwards, so a caller holding one sees a new transaction after the
 * call. */

/* The info of the hyperlink behind handle, its arrows and texts allocated in area (area 1:
 * release with hlink_free_hlink_info; any other area: with the area). quiet is handed to the
 * lookup of other VOBs. A null handle, area or info is an internal error and 1072. */
tbs_status_t hlink_hlinkh_get_info(vob_vob_h_t vobh, tbs_dbid_t handle, stg_area_t area, int quiet,
                                   hlink_info_t *info);
/* hlink_hlinkh_get_info of the hyperlink's arrow in vobh. */
tbs_status_t hlink_get_info(vob_vob_h_t vobh, tbs_dbid_t hlink, stg_area_t area, int quiet, hlink_info_t *info);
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

/* *has 1 when the view's object in the VOB has a hyperlink either way, else 0; 1002 (and 0)
 * when the VOB does not know the view. */
tbs_status_t hlink_view_has_hlink(vob_vob_h_t vobh, const tbs_uuid_t *view, int *has);

/* The text form "<identity>  <from name> "<from-text>" -> <to name> "<to-text>"" (parts
 * without a value left out; "<hlink-id not available>" for a hyperlink that cannot be
 * reached, "<object not available>" for an end that exists but has no name given). *text is
 * a growable string (kssvclib/grow_array.h) in area. The failure of the identity string
 * (*text null). */
tbs_status_t hlink_fmt_info(const hlink_info_t *info, const char *from_name, const char *to_name, stg_area_t area,
                            char **text);
/* The text form of one end: "<- " (from_side) or "-> ", the name and that end's text in
 * double quotes, as hlink_fmt_info writes them. */
tbs_status_t hlink_fmt_single_ended_info(const hlink_info_t *info, int from_side, const char *name, stg_area_t area,
                                         char **text);

#ifdef __cplusplus
}
#endif

#endif
