/* Element writes: creation with its main branch and version 0, the storage pools and the
 * component root of an element, and the deletion of elements, branches and versions. */
#ifndef VOBSTORLIB_ELEM_W_H
#define VOBSTORLIB_ELEM_W_H

#include "tbs_ids.h"
#include "tbs_status.h"
#include "tbssvclib/vob_records.h"
#include "vob_types.h"
#include "vobstorlib/map.h"

struct vob_oplog_entry;

/* Mode of elem_create_cat_loggable: the default (0444 or 0777 filtered by the umask). */
#define ELEM_MODE_DEFAULT (-1)

#ifdef __cplusplus
extern "C" {
#endif

/* Creates an element of eltype under name in the directory version dir_version (0: none, and
 * nothing is catalogued), with its main branch and version 0; a file element's version 0
 * gets an initial container from the type manager. rolemap 0 takes the parent element's
 * (from feature level 8; the default role map without a parent); mode ELEM_MODE_DEFAULT or
 * permission bits (write bits dropped). catalog_option and rcheck go to nsdir_catalog_obj.
 * master_here: the main branch is mastered here. With a received "mkelem" entry (other
 * arguments null or 0) the creation is replayed under the entry's identifiers. log: append
 * a "mkelem" entry on a replicated VOB. The element into *element (0 on failure).
 * Refusals: 1043 below the feature level an entry or a flag needs, 1001 after a message
 * (tree element type, no type manager), an access check's status; 1028 for an object a
 * received entry names that this VOB lacks; a null eltype, event or name (with a parent)
 * is an internal error and 1072. When only the clean-up of the old container after the
 * commit fails, *element is still the new element and its failure is returned. */
tbs_status_t elem_create_cat_loggable(vob_vob_h_t vobh, tbs_dbid_t dir_version, const char *name, tbs_dbid_t eltype,
                                      tbs_dbid_t rolemap, int mode, int catalog_option, int rcheck,
                                      const vob_event_info_t *event, int master_here,
                                      const struct vob_oplog_entry *entry, int log, tbs_dbid_t *element);
/* elem_create_cat_loggable with rcheck 0 and log 1. */
tbs_status_t elem_create_cat(vob_vob_h_t vobh, tbs_dbid_t dir_version, const char *name, tbs_dbid_t eltype,
                             tbs_dbid_t rolemap, int mode, int catalog_option, const vob_event_info_t *event,
                             int master_here, const struct vob_oplog_entry *entry, tbs_dbid_t *element);
/* elem_create_cat_loggable with log 1. */
tbs_status_t elem_create_cat_rcheck(vob_vob_h_t vobh, tbs_dbid_t dir_version, const char *name, tbs_dbid_t eltype,
                                    tbs_dbid_t rolemap, int mode, int catalog_option, int rcheck,
                                    const vob_event_info_t *event, int master_here,
                                    const struct vob_oplog_entry *entry, tbs_dbid_t *element);

/* Replaces the element's source, cleartext and derived pools by those given (0: unchanged),
 * each change after acc_check_chpool; no event, no log entry. A null element is an internal
 * error and 1072. */
tbs_status_t elem_set_pools(vob_vob_h_t vobh, tbs_dbid_t element, tbs_dbid_t source_pool, tbs_dbid_t cltxt_pool,
                            tbs_dbid_t derived_pool);
/* Sets the element's component root directory element (0: none), from feature level 3
 * (else 1043). An element that has a non-zero one keeps it: another non-zero one is refused
 * with message 45 and 1001. log: append an "elem_set_crde" entry (165) on a replicated VOB.
 * With a received entry (element and crde 0) it is replayed. */
tbs_status_t elem_set_crde(vob_vob_h_t vobh, tbs_dbid_t element, tbs_dbid_t crde, int log,
                           const struct vob_oplog_entry *entry);
/* Puts the trigger types on the inheritance list of the directory element parent on the new
 * element's attached list (those that do not apply to its type are skipped), and for a
 * directory element on its inheritance list too; each with a copy of event commented
 * "Inherited from parent directory.". */
tbs_status_t elem_inherit_triggers(vob_vob_h_t vobh, tbs_dbid_t element, tbs_dbid_t parent,
                                   const vob_event_info_t *event);

/* A deletion: the whole element (delete_element, no branch, no versions), one branch with
 * everything grown from it (branch_count 1, no versions, not data_only), or versions (no
 * branch; data_only: only their data). pname names the element in messages (may be null).
 * A replay passes only vobh, entry (an "rmelem", "rmbranch" or "rmver" entry) and log. */
typedef struct elem_delete_ebv_req {
    vob_vob_h_t vobh;
    tbs_dbid_t element;
    int delete_element;
    const tbs_dbid_t *branch;
    int branch_count;
    const tbs_dbid_t *versions;
    int version_count;
    int data_only;
    const char *pname;
    const vob_event_info_t *event;
    const struct vob_oplog_entry *entry;
    int log;
} elem_delete_ebv_req_t;

/* Deletes what the request names from the element, its containers and, on a replicated VOB
 * with log, appends the entry (32, 34 or 35). Refusals print their message and answer 1001
 * (the access checks their own status); a concurrent change 1034 when replaying, else 1001;
 * replay refusals 1027, 1028 and 1001. Nothing in the database changes on failure; Change
 * hyperlinks removed on the way are put back (message 47 names those that could not be). A
 * failure of the container clean-up after the commit is returned with the deletion done. */
tbs_status_t elem_delete_ebv(const elem_delete_ebv_req_t *request);
/* The whole element. */
tbs_status_t elem_delete(vob_vob_h_t vobh, tbs_dbid_t element, const char *pname, const vob_event_info_t *event,
                         int log);
/* Versions of the element, or only their data; logged. */
tbs_status_t elem_delete_vers(vob_vob_h_t vobh, tbs_dbid_t element, const tbs_dbid_t *versions, int count,
                              int data_only, const vob_event_info_t *event);

#ifdef __cplusplus
}
#endif

#endif
