/* View-server calls on the derived objects of a view. The caller's arrays bound what a reply
 * may fill: a reply that does not fit them is refused (1004) and nothing is written past
 * them. A server without these procedures gives 1007. */
#ifndef VIEWCLILIB_VIEW_DOS_H
#define VIEWCLILIB_VIEW_DOS_H

#include "tbs_ids.h"
#include "tbs_status.h"

struct view_handle;

#ifdef __cplusplus
extern "C" {
#endif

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
