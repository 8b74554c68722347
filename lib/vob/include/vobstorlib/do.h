/* Derived objects: the reads (the id string, the location, the data path name, the lookup by
 * id string, the names, identity and config record, containers in bulk, four batch
 * enumerations), the per-view reference counts kept in the database's reference-count area,
 * and the creation, deletion and promotion of derived objects, with their public calls. */
#ifndef VOBSTORLIB_DO_H
#define VOBSTORLIB_DO_H

#include <stddef.h>
#include <stdint.h>

#include "tbs_ids.h"
#include "tbssvclib/tbs_cr.h"
#include "tbssvclib/vob_records.h"
#include "kssvclib/stg.h"
#include "tbs_status.h"
#include "vobstorlib/map.h"
#include "vobstorlib/ob_cursor.h"
#include "vobstorlib/promote.h"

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
 * dobj the text is only decoded (0). 1002 when the text is no such name or nothing matches;
 * 1084 (name length -1) for a name part of 1024 characters or more. */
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
/* do_get_info with the three name outputs only. */
tbs_status_t do_get_names(vob_vob_h_t vobh, tbs_dbid_t object, stg_area_t area, tbs_dbid_t **dirs, char ***names,
                          int *count);
/* Releases name arrays do_get_info gave with area 1 (both null: nothing). */
tbs_status_t do_free_name_info(vob_vob_h_t vobh, tbs_dbid_t *dirs, char **names, int count);
/* The config record of the derived object with that identity (or dbid); 1002 (0) when none. */
tbs_status_t do_oid_get_crh(vob_vob_h_t vobh, const tbs_oid_t *oid, tbs_dbid_t *config_record);
tbs_status_t do_get_crh(vob_vob_h_t vobh, tbs_dbid_t object, tbs_dbid_t *config_record);
/* The config records of count derived objects (pointers to their oids), asked 50 at a time,
 * one dbid per oid at the same position (0 for one without a record). *done counts the oids
 * answered, also when a later batch fails. */
tbs_status_t do_oid_get_crhs(vob_vob_h_t vobh, int count, const tbs_oid_t *const *oids, tbs_dbid_t *config_records,
                             int *done);
/* The config record of a derived object as cr_get_cr gives it: the view holding its content
 * (0: the VOB holds it) and, when content is given, the content (release with cr_free_cr).
 * 1002 when the object has no record. */
tbs_status_t do_get_cr(vob_vob_h_t vobh, tbs_dbid_t object, tbs_dbid_t *view, tbs_cr_compressed_t **content);
tbs_status_t do_oid_get_cr(vob_vob_h_t vobh, const tbs_oid_t *oid, tbs_dbid_t *view, tbs_cr_compressed_t **content);
/* The stored file status of a derived object when it has data (*has_data: shared with a
 * container, or referenced by a view); without data *fstat is left alone. 1002 for an oid
 * the VOB does not know. */
tbs_status_t do_oid_get_fstat_if_data(vob_vob_h_t vobh, const tbs_oid_t *oid, tbs_boolean_t *has_data,
                                      tbs_fstat_db_t *fstat);
/* The containers of count derived objects in one read: one info per object that has one
 * (oid index, offset and length of its text in buffer) into infos (room for count), their
 * number into *info_count. Texts that do not fit buffer_size fail the read (count 0). */
tbs_status_t do_oids_get_containers(vob_vob_h_t vobh, const tbs_oid_t *oids, int count,
                                    vob_do_container_info_t *infos, size_t buffer_size, char *buffer,
                                    int *info_count);
/* The enumerations below follow the batch-cursor protocol of ob_cursor.h: *cursor starts
 * null, a call with a live cursor gives the next batch, and the call after the last batch
 * frees the cursor, nulls it and answers 0 with *count left as it was (a first batch that is
 * already empty frees it at once). On failure *count is 0 and the cursor stays. */

/* The next batch (at most max) of the derived objects cataloged in a directory element under
 * name. */
tbs_status_t do_next_named_dos(vob_vob_h_t vobh, tbs_dbid_t directory, const char *name, ob_cursor_t **cursor,
                               int max, tbs_dbid_t *objects, int *count);
/* The same for every name of the directory. */
tbs_status_t do_next_dos_in_dir(vob_vob_h_t vobh, tbs_dbid_t directory, ob_cursor_t **cursor, int max,
                                tbs_dbid_t *objects, int *count);
/* The same for the derived objects cataloged in the directory under a name exactly one level
 * below sub_path ("<sub_path>\<leaf>", either separator; an empty sub_path: a plain leaf
 * name). The directory is read 64 derived objects at a time until max are found or it ends. */
tbs_status_t do_next_dos_in_junk_dir(vob_vob_h_t vobh, tbs_dbid_t directory, const char *sub_path,
                                     ob_cursor_t **cursor, int max, tbs_dbid_t *objects, int *count);
/* The next candidate (0 when none) among the derived objects cataloged in the directory under
 * name whose config record matches the dependency hashes; the selection words and the match
 * are the database's. The call that returns the last candidate also frees the cursor. */
tbs_status_t do_next_named_hash_do(vob_vob_h_t vobh, tbs_dbid_t directory, const char *name, uint32_t selector_a,
                                   uint32_t selector_b, const tbs_cr_dep_hash_t *hashes, int hash_count,
                                   ob_cursor_t **cursor, tbs_dbid_t *object);

/* A derived object's reference count over all views; -1 and 1002 when no view references
 * it. */
tbs_status_t do_get_ref(vob_vob_h_t vobh, tbs_dbid_t object, int *ref_count);
tbs_status_t do_oid_get_ref(vob_vob_h_t vobh, const tbs_oid_t *oid, int *ref_count);
/* The next batch (at most max) of the views that reference a derived object, each with its
 * reference count. */
tbs_status_t do_oid_next_ref_views(vob_vob_h_t vobh, const tbs_oid_t *oid, ob_cursor_t **cursor, int max,
                                   tbs_uuid_t *views, int *ref_counts, int *count);
/* The next batch (at most max) of the derived objects a view references, each with its
 * count. */
tbs_status_t do_lc_next_view_link_counts(vob_vob_h_t vobh, const tbs_uuid_t *view, ob_cursor_t **cursor, int max,
                                         tbs_oid_t *objects, int *ref_counts, int *count);
/* One view's counts of count derived objects, in the order given, into ref_counts (0 for
 * an object the view does not reference). */
tbs_status_t do_get_view_link_counts(vob_vob_h_t vobh, const tbs_uuid_t *view, const tbs_oid_t *objects, int count,
                                     int *ref_counts);

/* Changes a view's reference count of a derived object by change, one unit at a time in one
 * transaction (a failure undoes every unit); a count that reaches nothing ends early without
 * failure; 0 does nothing. */
tbs_status_t do_oid_update_ref(vob_vob_h_t vobh, const tbs_oid_t *oid, const tbs_uuid_t *view, int change);
/* One view's counts of count derived objects changed in one database call by values (what
 * the values mean is the database's); a missing row is not a failure. */
tbs_status_t do_oid_update_ref_batch(vob_vob_h_t vobh, const tbs_oid_t *objects, const tbs_uuid_t *view,
                                     const int *values, int count);
/* Removes every view's reference to the derived object (none is not a failure). */
tbs_status_t do_oid_delete_ref(vob_vob_h_t vobh, const tbs_oid_t *oid);
/* The same for count derived objects in one transaction: all removed, or none. */
tbs_status_t do_oid_delete_refs(vob_vob_h_t vobh, int count, const tbs_oid_t *oids);

/* Records a derived object built in a view: the object (meta type 9, the oid and file status
 * given, no name), its names (name_count directory dbids and names), its data in the view
 * (host, storage path name and uuid, all three required, else an internal error and 1001;
 * the view is registered with the VOB when new) and its config record (0: none). The
 * caller's group (fstat's) must be one of the VOB's. No reference row is made. *object is
 * the new dbid, 0 on failure (nothing is made then). 1067 for an oid in use. */
tbs_status_t do_create(vob_vob_h_t vobh, const tbs_oid_t *oid, const tbs_dbid_t *dirs, const char *const *names,
                       int name_count, const char *view_host, const char *view_path, const tbs_uuid_t *view_uuid,
                       tbs_dbid_t config_record, const tbs_fstat_db_t *fstat, tbs_dbid_t *object);
/* Deletes a derived object (meta type 9; another is an internal error and 1001) and, after
 * the commit, its shared container (whose removal does not fail the call). skip_check omits
 * the removal permission check. nested runs inside the caller's transaction and leaves the
 * references to the caller; without it an open transaction is refused (internal error, 1001,
 * nothing touched) and the references are removed last (that failure is the result). */
tbs_status_t do_delete(vob_vob_h_t vobh, tbs_dbid_t object, int skip_check, int nested);
/* do_delete keeping the container. */
tbs_status_t do_delete_no_cntr(vob_vob_h_t vobh, tbs_dbid_t object, int skip_check, int nested);
/* Deletes the derived objects among count dbids, then their containers and references. An
 * entry of another kind is skipped and set to 0 in objects. Every removal check comes first:
 * one refusal (or any failure before the deletions commit) deletes nothing. The failure to
 * remove the references is the result; a container that cannot be removed is not. */
tbs_status_t do_delete_dos(vob_vob_h_t vobh, int count, tbs_dbid_t *objects);

/* Promotes an unshared derived object: its data, copied by the promote server of the view
 * that holds it into a new container of the derived pool of its first directory (the VOB's
 * default derived pool without one), becomes the object's shared container, and the stored
 * status takes the container's size. All remote work runs outside transactions; the
 * database changes commit together at the end. 0 when the object is shared at the end (by
 * this call or another), and after message 10 for an object without data. 1002 when no view
 * references it (message 9) or the view keeps placing its data in VOB storage (after a
 * second pass); 1001 when the view cannot be reached or the data not found in it (messages
 * 12, or 0 to 2 and 13), or the copy has the wrong size (messages 14 to 16); 1063 when the
 * caller may not read the data (message 14); 1034 when the object moved to another view
 * meanwhile; else the failing step's status. A container this call made and could not hand
 * to the object is removed. */
tbs_status_t do_promote(vob_vob_h_t vobh, tbs_dbid_t object);
/* The "vob/do" catalog (facility 43, 17 texts). */
const imsg_msg_table_t *_do_vob_msg_table_adr(void);

/* The public calls: each the call barrier around the inner operation of the same name
 * without "vob_", with its arguments and result (vob_do_delete: do_delete with the check
 * and outside any transaction). A transaction the inner operation leaves open outside a
 * user transaction is aborted: "Transaction in progress -- forcing abort: " and 1001. */
tbs_status_t vob_do_get_idstr(vob_vob_h_t vobh, tbs_dbid_t object, size_t size, char *buffer);
tbs_status_t vob_do_get_info(vob_vob_h_t vobh, tbs_dbid_t object, stg_area_t area, tbs_dbid_t **dirs, char ***names,
                             int *count, tbs_oid_t *oid, tbs_dbid_t *config_record, tbs_boolean_t *shared,
                             tbs_boolean_t *has_data, tbs_dbid_t *pool);
tbs_status_t vob_do_get_data(vob_vob_h_t vobh, tbs_dbid_t object, int form, size_t size, char *buffer);
tbs_status_t vob_do_oid_get_fstat_if_data(vob_vob_h_t vobh, const tbs_oid_t *oid, tbs_boolean_t *has_data,
                                          tbs_fstat_db_t *fstat);
tbs_status_t vob_do_get_crh(vob_vob_h_t vobh, tbs_dbid_t object, tbs_dbid_t *config_record);
tbs_status_t vob_do_oid_get_crh(vob_vob_h_t vobh, const tbs_oid_t *oid, tbs_dbid_t *config_record);
tbs_status_t vob_do_oid_get_crhs(vob_vob_h_t vobh, int count, const tbs_oid_t *const *oids,
                                 tbs_dbid_t *config_records, int *done);
tbs_status_t vob_do_get_cr(vob_vob_h_t vobh, tbs_dbid_t object, tbs_dbid_t *view, tbs_cr_compressed_t **content);
tbs_status_t vob_do_oid_get_cr(vob_vob_h_t vobh, const tbs_oid_t *oid, tbs_dbid_t *view,
                               tbs_cr_compressed_t **content);
tbs_status_t vob_do_oids_get_containers(vob_vob_h_t vobh, const tbs_oid_t *oids, int count,
                                        vob_do_container_info_t *infos, size_t buffer_size, char *buffer,
                                        int *info_count);
tbs_status_t vob_do_next_named_dos(vob_vob_h_t vobh, tbs_dbid_t directory, const char *name, ob_cursor_t **cursor,
                                   int max, tbs_dbid_t *objects, int *count);
tbs_status_t vob_do_next_named_hash_do(vob_vob_h_t vobh, tbs_dbid_t directory, const char *name,
                                       uint32_t selector_a, uint32_t selector_b, const tbs_cr_dep_hash_t *hashes,
                                       int hash_count, ob_cursor_t **cursor, tbs_dbid_t *object);
tbs_status_t vob_do_next_dos_in_junk_dir(vob_vob_h_t vobh, tbs_dbid_t directory, const char *sub_path,
                                         ob_cursor_t **cursor, int max, tbs_dbid_t *objects, int *count);
tbs_status_t vob_do_get_ref(vob_vob_h_t vobh, tbs_dbid_t object, int *ref_count);
tbs_status_t vob_do_oid_get_ref(vob_vob_h_t vobh, const tbs_oid_t *oid, int *ref_count);
tbs_status_t vob_do_oid_next_ref_views(vob_vob_h_t vobh, const tbs_oid_t *oid, ob_cursor_t **cursor, int max,
                                       tbs_uuid_t *views, int *ref_counts, int *count);
tbs_status_t vob_do_get_view_link_counts(vob_vob_h_t vobh, const tbs_uuid_t *view, const tbs_oid_t *objects,
                                         int count, int *ref_counts);
tbs_status_t vob_do_oid_update_ref(vob_vob_h_t vobh, const tbs_oid_t *oid, const tbs_uuid_t *view, int change);
tbs_status_t vob_do_oid_update_ref_batch(vob_vob_h_t vobh, const tbs_oid_t *objects, const tbs_uuid_t *view,
                                         const int *values, int count);
tbs_status_t vob_do_lc_next_view_link_counts(vob_vob_h_t vobh, const tbs_uuid_t *view, ob_cursor_t **cursor,
                                             int max, tbs_oid_t *objects, int *ref_counts, int *count);
tbs_status_t vob_do_create(vob_vob_h_t vobh, const tbs_oid_t *oid, const tbs_dbid_t *dirs, const char *const *names,
                           int name_count, const char *view_host, const char *view_path, const tbs_uuid_t *view_uuid,
                           tbs_dbid_t config_record, const tbs_fstat_db_t *fstat, tbs_dbid_t *object);
tbs_status_t vob_do_delete(vob_vob_h_t vobh, tbs_dbid_t object);
tbs_status_t vob_do_delete_dos(vob_vob_h_t vobh, int count, tbs_dbid_t *objects);
tbs_status_t vob_do_oid_delete_refs(vob_vob_h_t vobh, int count, const tbs_oid_t *oids);
tbs_status_t vob_do_promote(vob_vob_h_t vobh, tbs_dbid_t object);

#ifdef __cplusplus
}
#endif

#endif
