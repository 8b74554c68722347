/* View-server administration calls: recovery, dump and load, statistics and set values,
 * storage protection checks, reparenting, config-spec rule texts, the view's owner, the
 * events of a VOB and the effective ACL of a role map. */
#ifndef VIEWCLILIB_VIEW_ADMIN_H
#define VIEWCLILIB_VIEW_ADMIN_H

#include <stddef.h>

#include <sys/time.h>

#include "tbs_ids.h"
#include "kssvclib/credutl.h"
#include "tbs_status.h"
#include "tbssvclib/tbs_acl.h"
#include "viewclilib/view_protocol.h"

struct view_handle;

#ifdef __cplusplus
extern "C" {
#endif

/* Each waits up to 86400 seconds. */
tbs_status_t view_recover(struct view_handle *view, int value);
tbs_status_t view_dump(struct view_handle *view, int value);
tbs_status_t view_load(struct view_handle *view, int value);
/* The view's statistics: *values holds two values per pair; the caller keeps the array until
 * view_free_statistics. */
tbs_status_t view_statistics(struct view_handle *view, unsigned int **values, unsigned int *pairs);
/* Sends pairs pairs of values (2 * pairs values); the answer as view_statistics. */
tbs_status_t view_set_values(struct view_handle *view, const unsigned int *values, unsigned int pairs,
                             unsigned int **out, unsigned int *out_pairs);
/* Releases an array of view_statistics or view_set_values (pairs as returned); nonzero when
 * freed. */
int view_free_statistics(struct view_handle *view, unsigned int *values, unsigned int pairs);
/* 1007 for a server without the procedure. */
tbs_status_t view_protect_stg_check(struct view_handle *view);
tbs_status_t view_unprotect_stg_check(struct view_handle *view);
/* Moves a VOB under a new parent in the view; a failure prints message 385 and where the view
 * log is. */
tbs_status_t view_reparent_vob(struct view_handle *view, tbs_uuid_t vob, tbs_uuid_t parent);
/* The view owner's identity in this host's form; 1007 without a message for a server without
 * the procedure. */
tbs_status_t view_getown_sid(struct view_handle *view, credutl_sid_credentials_t *owner);
/* The view owner's whole credentials (groups allocated: free with
 * credutl_free_whole_credentials); 1007 without a message for a server without the procedure,
 * 1072 when the server's texts are no SIDs. */
tbs_status_t view_getown_whole(struct view_handle *view, credutl_whole_credentials_t *owner);
/* Up to max_count events of a VOB after cursor into events (room for max_count): their count
 * and the cursor to go on from. A reply with more is refused (1004), nothing written past
 * the array. */
tbs_status_t view_events_get_vob(struct view_handle *view, const tbs_uuid_t *vob, unsigned int cursor,
                                 unsigned int max_count, unsigned int *next_cursor, unsigned int *count,
                                 view_vob_event_t *events);
/* The effective ACL of a role map in a VOB: the stamp (time and count) is sent and comes back
 * as the server has it; the fragment's entries are allocated by the reply (free with
 * xdr_free(xdr_tbs_sid_acl_fragment_t)). time and uuid may be null. */
tbs_status_t view_eacl_rolemap(struct view_handle *view, const tbs_uuid_t *vob, const tbs_uuid_t *rolemap,
                               view_eacl_stamp_t *stamp, tbs_sid_acl_fragment_t *fragment, struct timeval *time,
                               tbs_uuid_t *uuid);
/* A config-spec rule as text in buffer (size bytes) and the reply's value. */
tbs_status_t view_spec_rule_format(struct view_handle *view, unsigned int rule, int first, int second, size_t size,
                                   unsigned int *value, char *buffer);

#ifdef __cplusplus
}
#endif

#endif
