/* The VOB library's public hyperlink reads.
 *
 * Each call traces "<name> called" at level 3 under "vob". The reads run one inner read of
 * hlink.h with the caller's arguments in the same order inside a cleanup frame, then check
 * the VOB's session: a transaction left open outside a user transaction is aborted and the
 * call returns 1001; otherwise the read's status comes back unchanged. The free and the text
 * forms only trace and forward. The inner reads' contracts hold here. */
#ifndef VOBSTORLIB_VOB_HLINK_H
#define VOBSTORLIB_VOB_HLINK_H

#include <stddef.h>

#include "kssvclib/stg.h"
#include "tbs_ids.h"
#include "tbs_status.h"
#include "vobstorlib/hlink.h"
#include "vobstorlib/event.h"
#include "vobstorlib/map.h"

#ifdef __cplusplus
extern "C" {
#endif

tbs_status_t vob_hlink_get_idstr(vob_vob_h_t vobh, tbs_dbid_t hlink, size_t size, char *buffer);
/* hlink_get_info, other VOBs looked up with their messages. */
tbs_status_t vob_hlink_get_info(vob_vob_h_t vobh, tbs_dbid_t hlink, stg_area_t area, hlink_info_t *info);
tbs_status_t vob_hlink_hlinkh_get_hlink(vob_vob_h_t vobh, tbs_dbid_t handle, vob_vob_h_t *home, tbs_dbid_t *hlink);
tbs_status_t vob_hlink_hlinkh_get_arrow(vob_vob_h_t vobh, tbs_dbid_t handle, hlink_arrow_t *arrow);
/* hlink_hlinkh_get_info, other VOBs looked up quietly. */
tbs_status_t vob_hlink_hlinkh_get_info(vob_vob_h_t vobh, tbs_dbid_t handle, stg_area_t area, hlink_info_t *info);
/* hlink_hlinkh_get_one_obj, other VOBs looked up with their messages. */
tbs_status_t vob_hlink_hlinkh_get_one_obj(vob_vob_h_t vobh, tbs_dbid_t handle, int to_end, int tolerate,
                                          vob_vob_h_t *end_vobh, tbs_dbid_t *dbid, int *unavailable);
/* hlink_hlinkhs_get_objs, other VOBs looked up with their messages. */
tbs_status_t vob_hlink_hlinkhs_get_objs(vob_vob_h_t vobh, const tbs_dbid_t *handles, int count, int to_end,
                                        int tolerate, vob_vob_h_t *vobhs, tbs_dbid_t *dbids, int *unavailable);
tbs_status_t vob_hlink_get_text(vob_vob_h_t vobh, tbs_dbid_t hlink, stg_area_t area, int from, char **text);
tbs_status_t vob_hlink_view_has_hlink(vob_vob_h_t vobh, const tbs_uuid_t *view, int *has);
tbs_status_t vob_hlink_free_hlink_info(hlink_info_t *info);
tbs_status_t vob_hlink_fmt_info(const hlink_info_t *info, const char *from_name, const char *to_name,
                                stg_area_t area, char **text);
tbs_status_t vob_hlink_fmt_single_ended_info(const hlink_info_t *info, int from_side, const char *name,
                                             stg_area_t area, char **text);

/* Public hyperlink writes. Each runs in the library's call frame (the end-of-call check of
 * its VOBs, the abort of their transactions on a raise). Hyperlinks of the process layer's
 * types (well-known indices 23, 25 to 32, 53, 66 to 69, 75 to 77) run without a trigger
 * session; others fire the pre-operation triggers (a veto is the result, nothing written)
 * and, after the write, the post-operation ones. After a write the ends' caches are
 * refreshed for the paths (a version's or branch's element in its place) and an activity at
 * the to-end is readied (act_ready_wait_trans). A Change hyperlink (index 25) may be written
 * directly only when its activity's VOB is a process VOB: a project VOB's prints "Hyperlinks
 * of type "%s" can not be directly manipulated. ..." and is 1001, another VOB type is an
 * internal error (1001). */

/* hlink_create of the hyperlink (first, second, texts and flags as there) after the types:
 * a type of 0 is found or made by type_name (from a global definition of the administrative
 * hierarchy when there is one), the other VOB's one only for a bidirectional hyperlink into
 * another VOB; a hyperlink inside one VOB has one type. internal: the process layer's
 * protection passes. The new hyperlink into *hlink (0 on failure). */
tbs_status_t vob_hlink_create_genl(vob_vob_h_t vobh, tbs_dbid_t first, tbs_dbid_t home_type, const char *first_text,
                                   const char *type_name, vob_vob_h_t other_vobh, tbs_dbid_t second,
                                   tbs_dbid_t other_type, const char *second_text, int to_first, int unidirectional,
                                   int type_acquire, int internal, const char *path, const char *other_path,
                                   const vob_event_info_t *event, tbs_dbid_t *hlink);
/* vob_hlink_create_genl, not internal. */
tbs_status_t vob_hlink_create(vob_vob_h_t vobh, tbs_dbid_t first, tbs_dbid_t home_type, const char *first_text,
                              const char *type_name, vob_vob_h_t other_vobh, tbs_dbid_t second, tbs_dbid_t other_type,
                              const char *second_text, int to_first, int unidirectional, int type_acquire,
                              const char *path, const char *other_path, const vob_event_info_t *event,
                              tbs_dbid_t *hlink);
/* An internal hyperlink of the predefined type of well-known index (its type in each VOB) from
 * from to to. A null handle or object, or an index that names no hyperlink type, is an
 * internal error and 1072. */
tbs_status_t vob_hlink_create_wk(vob_vob_h_t vobh, tbs_dbid_t from, vob_vob_h_t other_vobh, tbs_dbid_t to, int index,
                                 const char *path, const char *other_path, const vob_event_info_t *event,
                                 tbs_dbid_t *hlink);
/* hlink_create_usebls without a trigger session, then the caches of from and every target. */
tbs_status_t vob_hlink_create_genl_usebls(vob_vob_h_t vobh, tbs_dbid_t from, tbs_dbid_t home_type,
                                          const char *from_text, vob_vob_h_t *other_vobhs, const tbs_dbid_t *tos,
                                          const tbs_dbid_t *other_types, int count, const char *to_text, int to_first,
                                          int unidirectional, int type_acquire, int internal, const char *path,
                                          const char *other_path, const vob_event_info_t *event, tbs_dbid_t *hlinks);
/* Internal hyperlinks of the predefined type of index from from to each of count targets; a
 * count of 0 makes nothing. A null handle, object or target is an internal error and 1072. */
tbs_status_t vob_hlink_create_wk_usebls(vob_vob_h_t vobh, tbs_dbid_t from, vob_vob_h_t *other_vobhs,
                                        const tbs_dbid_t *tos, int count, int index, const char *path,
                                        const char *other_path, const vob_event_info_t *event, tbs_dbid_t *hlinks);
/* Deletes the hyperlink (hlink_delete by dbid, across its VOBs, with the eclipse warning);
 * internal: the process layer's protection passes. */
tbs_status_t vob_hlink_delete_genl(vob_vob_h_t vobh, tbs_dbid_t hlink, int internal, const char *path,
                                   const vob_event_info_t *event);
/* vob_hlink_delete_genl, not internal. */
tbs_status_t vob_hlink_delete(vob_vob_h_t vobh, tbs_dbid_t hlink, const char *path, const vob_event_info_t *event);
/* vob_hlink_delete_genl, internal: the process layer's own removals. */
tbs_status_t vob_hlink_delete_pfl(vob_vob_h_t vobh, tbs_dbid_t hlink, const char *path,
                                  const vob_event_info_t *event);
/* Deletes a hyperlink through one of its arrows. One whose object and ends can all be reached
 * goes as vob_hlink_delete does (checks, protection, triggers); a broken one (its object or an
 * end unreachable) loses what can be reached, as an internal write without a session. */
tbs_status_t vob_hlink_hlinkh_delete(vob_vob_h_t vobh, tbs_dbid_t handle, const char *path,
                                     const vob_event_info_t *event);
#ifdef __cplusplus
}
#endif

#endif
