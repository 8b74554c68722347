/* Config records: a record describes how derived objects were built; the VOB holds its
 * content, or names the view that holds it. Reads, creation, the content set, and the copy
 * of a record tree into another VOB with its content raised out of the view. */
#ifndef VOBSTORLIB_CR_H
#define VOBSTORLIB_CR_H

#include <stdint.h>

#include "kssvclib/imsg.h"
#include "tbs_ids.h"
#include "tbs_status.h"
#include "tbssvclib/tbs_cr.h"
#include "vobstorlib/map.h"

#ifdef __cplusplus
extern "C" {
#endif

struct view_handle;

/* The "vob/cr" catalog (27 texts). */
const imsg_msg_table_t *_cr_vob_msg_table_adr(void);

/* The parts of a config record that the outputs ask for (any may be null; an array and its
 * count together, the content only with the view): the view holding its content (0 when the
 * VOB holds it), the content, its derived objects, sub-records, the two hashes and the
 * dependency hashes. What comes back is released with cr_free_cr_info. A wrong combination:
 * internal error, 1001. */
tbs_status_t cr_get_cr_info(vob_vob_h_t vobh, tbs_dbid_t cr, tbs_dbid_t *view, tbs_cr_compressed_t **data,
                            tbs_oid_t **dos, int *do_count, tbs_dbid_t **subs, int *sub_count, uint32_t *pdep_hash,
                            uint32_t *script_hash, tbs_cr_dep_hash_t **deps, int *dep_count);
/* cr_get_cr_info with the view and the content only. */
tbs_status_t cr_get_cr(vob_vob_h_t vobh, tbs_dbid_t cr, tbs_dbid_t *view, tbs_cr_compressed_t **data);
/* cr_get_cr_info with the view only. */
tbs_status_t cr_get_view(vob_vob_h_t vobh, tbs_dbid_t cr, tbs_dbid_t *view);
/* Releases what cr_get_cr_info handed back (arrays with their counts; a count without its
 * array: internal error, 1001), outside any transaction. */
tbs_status_t cr_free_cr_info(vob_vob_h_t vobh, tbs_cr_compressed_t *data, tbs_oid_t *dos, int do_count,
                             tbs_dbid_t *subs, int sub_count, tbs_cr_dep_hash_t *deps, int dep_count);
/* Releases a content alone. */
tbs_status_t cr_free_cr(vob_vob_h_t vobh, tbs_cr_compressed_t *data);
/* A record for do_count (at least 1) derived objects, its content held either by the view
 * (host, path and uuid all given; registered with the VOB) or by the VOB (data): exactly one
 * of the two, else 1072. 1067 when the objects have a record already; *new_cr 0 on failure.
 * The creation right is checked unless the handle replays. */
tbs_status_t cr_create(vob_vob_h_t vobh, const char *view_host, const char *view_path, const tbs_uuid_t *view_uuid,
                       const tbs_cr_compressed_t *data, const tbs_oid_t *dos, int do_count, const tbs_dbid_t *subs,
                       int sub_count, uint32_t pdep_hash, uint32_t script_hash, const tbs_cr_dep_hash_t *deps,
                       int dep_count, tbs_dbid_t *new_cr);
/* Where the record's content lives from now on: the view (all three given; registered with
 * the VOB) or the VOB (data); exactly one, else 1072. No right is checked here: the public
 * vob_cr_set_data checks it. */
tbs_status_t cr_set_data(vob_vob_h_t vobh, tbs_dbid_t cr, const char *view_host, const char *view_path,
                         const tbs_uuid_t *view_uuid, const tbs_cr_compressed_t *data);
/* Deletes the stranded records of the view (0: of every view), 32 per write transaction until
 * a batch deletes none; the number deleted into *count (may be null). option is the
 * database's. A failed batch ends the work; the batches before it stay. */
tbs_status_t cr_delete_stranded_crs(vob_vob_h_t vobh, tbs_dbid_t view, int option, int *count);
/* Removes the records whose content resides in the view (uuid, and its dbid in the VOB), batch
 * by batch, once the registry shows the view gone or the view answers. A registry that
 * cannot be asked, or a registered view that does not answer: error messages and that
 * status, nothing removed. A view that answers but lacks its object entry: an error message
 * and 0, nothing removed. A database without the removal: 0. */
tbs_status_t cr_remove_view_refs(vob_vob_h_t vobh, const tbs_uuid_t *view_uuid, tbs_dbid_t view);
/* Removes repeated dbids in place, keeping first occurrences in order; the new count (also
 * into *count). */
int cr_collapse_sub_cr_array(int *count, tbs_dbid_t *subs);
/* The record of the first of the derived objects that has one; 1002 when none has. */
tbs_status_t cr_get_crh_by_oid(vob_vob_h_t vobh, const tbs_oid_t *dos, int count, tbs_dbid_t *cr);

/* Copies the record cr of source into dest (copy; the destination's record into *dest_cr)
 * and/or moves its content out of the view that holds it into the VOB's record (elevate),
 * the sub-records first, each record once per outermost call (a record met again answers what
 * it produced). At least one flag (else 1072); copying needs dest and dest_cr. A copy into the
 * source is the record itself. A record that holds its content is copied with it; a copy
 * without elevate of a record in a view names that view, and the view is told that dest refers
 * to the record. dest keeps a record it has for the derived objects (with elevate, one that
 * names a view receives the content). view: a handle of the view holding the content, or null
 * (one is obtained by the view's uuid). Each record commits on its own: a failure keeps the
 * records written before it and prints which record failed and the records above it. No
 * transaction may be open on either handle (internal error, 1001). 1002 for a record the
 * source lacks or a content the view no longer holds; 1062 when memory runs out. */
tbs_status_t cr_copy_cr_elevate_data(vob_vob_h_t source, tbs_dbid_t cr, int copy, int elevate,
                                     struct view_handle *view, vob_vob_h_t dest, tbs_dbid_t *dest_cr);
/* cr_copy_cr_elevate_data copying only. */
tbs_status_t cr_copy_cr(vob_vob_h_t source, tbs_dbid_t cr, vob_vob_h_t dest, tbs_dbid_t *dest_cr);
/* cr_copy_cr_elevate_data elevating only. */
tbs_status_t cr_elevate_cr_data(vob_vob_h_t vobh, tbs_dbid_t cr, struct view_handle *view);
/* Lists the VOB (its local replica) in the view as referring to the record of count derived
 * objects: 0 also when it was listed; 1002 when the view holds no such record; another
 * refusal is printed and returned. Refused inside a transaction (internal error, 1001). */
tbs_status_t cr_add_ref_to_view_data(vob_vob_h_t vobh, struct view_handle *view, const tbs_oid_t *dos, int count);
/* Takes the VOB off the view's list for that record; a refusal other than "not listed" is
 * printed as a warning. 0 whatever the view answers; refused inside a transaction (internal
 * error, 1001). */
tbs_status_t cr_rm_ref_to_view_data(vob_vob_h_t vobh, struct view_handle *view, const tbs_oid_t *dos, int count);

#ifdef __cplusplus
}
#endif

#endif
