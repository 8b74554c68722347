/* Symbolic links of a VOB. */
#ifndef VOBSTORLIB_SLINK_H
#define VOBSTORLIB_SLINK_H

#include <stddef.h>

#include "tbs_ids.h"
#include "kssvclib/imsg.h"
#include "tbs_status.h"
#include "tbssvclib/vob_records.h"
#include "vobstorlib/map.h"

struct vob_oplog_entry;

#ifdef __cplusplus
extern "C" {
#endif

/* The text of the symbolic link slink into buffer (size bytes, terminator included), read in a
 * read transaction of vobh. 1072 for a null link or buffer; while failure tracing of
 * "vob/slink" is on, an object that is no symbolic link is an internal error and 1001; a text
 * that does not fit and database failures are reported and returned (buffer then empty). */
tbs_status_t slink_get_text(vob_vob_h_t vobh, tbs_dbid_t slink, size_t size, char *buffer);

/* The "vob/slink" catalog (library "vob_lib"); it holds no texts. */
const imsg_msg_table_t *_slink_vob_msg_table_adr(void);

/* Creates a symbolic link holding text and catalogs it under name in dir_version, in one
 * write level. Fresh: a new oid, mastered here, owned by the caller, its group the
 * directory element's from feature level 8 (below: the group picked for the caller against
 * the VOB owner, else the caller's primary group), mode 0777, size the text's length, one
 * link; acc_check_mkslink with that group; cataloged by nsdir_catalog_obj with
 * checkout_required, replicated_ok and master_check, not logged. With log, a replicated VOB
 * appends "mkslink": code 147 from feature level 2, code 30 below. Given a received entry of
 * either code (147 below feature level 2: "vob" text 81, 1043) the link is made under the
 * entry's oid, origin, status and names (owner and group kept when the local replica
 * preserves identities or the entry is a relocation, else the VOB owner's, the group as
 * above) and cataloged from an "lnname" entry under the same origin and id. The link into
 * *link (0 on failure; a null link is 1072). */
tbs_status_t slink_create_cat_loggable(vob_vob_h_t vobh, tbs_dbid_t dir_version, const char *name, const char *text,
                                       int checkout_required, int replicated_ok, const vob_event_info_t *event,
                                       const struct vob_oplog_entry *entry, int master_check, int log,
                                       tbs_dbid_t *link);
/* slink_create_cat_loggable with log on. */
tbs_status_t slink_create_cat(vob_vob_h_t vobh, tbs_dbid_t dir_version, const char *name, const char *text,
                              int checkout_required, int replicated_ok, const vob_event_info_t *event,
                              const struct vob_oplog_entry *entry, int master_check, tbs_dbid_t *link);
/* Deletes a symbolic link with every name it has (obj_uncat_from_all): in a VOB that is not
 * replicated the removal of the last name deletes it and nothing is logged; in a replicated
 * VOB it is deleted here and "rmslink" (74) appended. Refused inside a transaction of vobh
 * ("vob" text 16, an internal error, 1001) and below feature level 1 (text 81, 1043); a null
 * link is an internal error and 1001; acc_check_rmslink's refusal is returned. entry: a
 * received "rmslink" entry to replay (the link by its oid), else null. */
tbs_status_t slink_delete(vob_vob_h_t vobh, tbs_dbid_t link, const vob_event_info_t *event,
                          const struct vob_oplog_entry *entry);

#ifdef __cplusplus
}
#endif

#endif
