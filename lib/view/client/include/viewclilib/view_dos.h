/* View-server calls on the build sessions, config records and derived objects of a view.
 * For the derived-object calls the caller's arrays bound what a reply may fill: a reply that
 * does not fit them is refused (1004) and nothing is written past them, and a server without
 * these procedures gives 1007. */
#ifndef VIEWCLILIB_VIEW_DOS_H
#define VIEWCLILIB_VIEW_DOS_H

#include <sys/time.h>

#include "tbs_ids.h"
#include "tbs_status.h"
#include "tbssvclib/tbs_cr.h"
#include "viewclilib/view_wire.h"

struct view_handle;

#ifdef __cplusplus
extern "C" {
#endif

/* Starts a build session at a reference time (null: 0) with flags; its number in *session. */
tbs_status_t view_bld_session_flags(struct view_handle *view, const struct timeval *ref_time, unsigned int flags,
                                    view_build_session_t *session);
/* Ends a build session: the request header names it as its build session, whatever the
 * handle's. */
tbs_status_t view_bld_session_free(struct view_handle *view, view_build_session_t session);
/* The reference time of the handle's build session (view_set_bhandle). */
tbs_status_t view_bld_get_ref_time(struct view_handle *view, struct timeval *ref_time);

/* Saves a config record for do_count derived objects (with their replicas) over oid_count
 * object oids. */
tbs_status_t view_cr_save(struct view_handle *view, const tbs_oid_t *dos, const tbs_oid_t *replicas,
                          unsigned int do_count, const tbs_oid_t *oids, unsigned int oid_count,
                          const tbs_cr_compressed_t *cr);
/* The config record of derived objects; the caller keeps it until view_cr_free. */
tbs_status_t view_cr_get(struct view_handle *view, const tbs_oid_t *oids, unsigned int count,
                         tbs_cr_compressed_t **cr);
/* Releases a record of view_cr_get; nonzero when freed. */
int view_cr_free(struct view_handle *view, tbs_cr_compressed_t *cr);
/* A VOB replica's reference to the config record of derived objects. */
tbs_status_t view_cr_add_vob_ref(struct view_handle *view, const tbs_oid_t *oids, unsigned int count,
                                 const tbs_oid_t *replica);
tbs_status_t view_cr_rm_vob_ref(struct view_handle *view, const tbs_oid_t *oids, unsigned int count,
                                const tbs_oid_t *replica);

tbs_status_t view_dos_to_unshareable(struct view_handle *view, unsigned int count, const unsigned int *values);
/* Up to max_count derived objects of a VOB (of a kind) after cursor, into three parallel
 * arrays of max_count entries. *count, *next_cursor and *flag are stored whenever the server
 * answered (*count is 0 otherwise and for a refused reply). */
tbs_status_t view_get_dos(struct view_handle *view, unsigned int cursor, int kind, const tbs_uuid_t *vob,
                          unsigned int max_count, tbs_uuid_t *dos, unsigned int *kinds, unsigned int *sizes,
                          unsigned int *count, unsigned int *next_cursor, int *flag);
/* Whether each of count derived objects is known: one integer per uuid into found. A reply
 * with another number of values is refused (1004). */
tbs_status_t view_dos_found(struct view_handle *view, const tbs_uuid_t *dos, unsigned int count, int *found);

#ifdef __cplusplus
}
#endif

#endif
