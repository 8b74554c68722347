/* Derived-object reads (the id string, the location, the data path name, the lookup by id
 * string, the names, identity and config record) and the writes a checkin makes. */
#ifndef VOBSTORLIB_DO_H
#define VOBSTORLIB_DO_H

#include <stddef.h>

#include "tbs_ids.h"
#include "kssvclib/stg.h"
#include "tbs_status.h"
#include "vobstorlib/map.h"
#include "vobstorlib/ob_cursor.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The id string of a derived object ("do.<dbid>.<modification seconds in hex>"), made from
 * its completed file status; 1084 when it does not fit the buffer. */
tbs_status_t do_get_idstr(vob_vob_h_t vobh, tbs_dbid_t object, size_t size, char *buffer);
/* Where a derived object's data lives: shared (1 once promoted into a container of a derived
 * pool), the pool, and the location (the container when shared, else the view holding the
 * data; 0 without data). Any output may be null. */
tbs_status_t do_get_locn_info(vob_vob_h_t vobh, tbs_dbid_t object, tbs_boolean_t *shared, tbs_dbid_t *pool,
                              tbs_dbid_t *location);
/* The path name of a derived object's data container (form 1: relative to the VOB storage,
 * 0: the client's form). A derived-object version answers its version's data path name.
 * 1002 for data that is not in the VOB (an unshared derived object); 1001 (internal error)
 * for an object of another kind; 1084 when the path does not fit. */
tbs_status_t do_get_data(vob_vob_h_t vobh, tbs_dbid_t object, int form, size_t size, char *buffer);
/* The derived object a name with its id suffix ("<name>@@do.<dbid>.<8 hex>") names: the
 * object of that dbid when one of the names it is cataloged under equals the name part
 * (either separator; case counts). The directory is not consulted. *name_length is the
 * length of the name part, -1 when the text is no such name. With a null handle or a null
 * dobj the text is only decoded (0). 1002 when the text is no such name or nothing matches. */
tbs_status_t do_lookup_idstr(vob_vob_h_t vobh, tbs_dbid_t directory, const char *text, tbs_dbid_t *dobj,
                             int *name_length);

/* A derived object's names (directories and leaf names, count), identity, config record
 * (0 when none), shared flag, has-data flag (shared: it has a container; unshared: some view
 * references it) and pool. Any output may be null, but the three name outputs come together
 * (else an internal error and 1001). With area 1 the name arrays are the caller's until
 * do_free_name_info; with another area they are copies made in it. */
tbs_status_t do_get_info(vob_vob_h_t vobh, tbs_dbid_t object, stg_area_t area, tbs_dbid_t **dirs, char ***names,
                         int *count, tbs_oid_t *oid, tbs_dbid_t *config_record, tbs_boolean_t *shared,
                         tbs_boolean_t *has_data, tbs_dbid_t *pool);
/* Releases name arrays do_get_info gave with area 1 (both null: nothing). */
tbs_status_t do_free_name_info(vob_vob_h_t vobh, tbs_dbid_t *dirs, char **names, int count);
/* The config record of the derived object with that identity (or dbid); 1002 (0) when none. */
tbs_status_t do_oid_get_crh(vob_vob_h_t vobh, const tbs_oid_t *oid, tbs_dbid_t *config_record);
tbs_status_t do_get_crh(vob_vob_h_t vobh, tbs_dbid_t object, tbs_dbid_t *config_record);
/* Removes every view's reference to the derived object (none is not a failure). */
tbs_status_t do_oid_delete_ref(vob_vob_h_t vobh, const tbs_oid_t *oid);
/* Deletes a derived object (meta type 9; another is an internal error and 1001) and then its
 * shared container. skip_check omits the removal permission check. nested runs inside the
 * caller's transaction and leaves the references to the caller; without it an open
 * transaction is refused (internal error, 1001) and the references are removed too. */
tbs_status_t do_delete(vob_vob_h_t vobh, tbs_dbid_t object, int skip_check, int nested);
/* The next batch (at most max) of the derived objects named in a directory element, under
 * the batch-cursor protocol of ob_cursor.h. */
tbs_status_t do_next_dos_in_dir(vob_vob_h_t vobh, tbs_dbid_t directory, ob_cursor_t **cursor, int max,
                                tbs_dbid_t *objects, int *count);
/* The next batch (at most max) of the views that reference a derived object, each with its
 * reference count. */
tbs_status_t do_oid_next_ref_views(vob_vob_h_t vobh, const tbs_oid_t *oid, ob_cursor_t **cursor, int max,
                                   tbs_uuid_t *views, int *ref_counts, int *count);
/* Changes a view's reference count of a derived object by change, one unit at a time in one
 * transaction; a count that reaches nothing ends early without failure; 0 does nothing. */
tbs_status_t do_oid_update_ref(vob_vob_h_t vobh, const tbs_oid_t *oid, const tbs_uuid_t *view, int change);

#ifdef __cplusplus
}
#endif

#endif
