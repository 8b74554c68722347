/* View-server reads of directories and of a view's inventory. Packed entries (layouts in
 * view_wire.h) fill the caller's buffer of size bytes; outputs are written only when the
 * status is 0. */
#ifndef VIEWCLILIB_VIEW_DIRS_H
#define VIEWCLILIB_VIEW_DIRS_H

#include <stddef.h>

#include "tbs_ids.h"
#include "tbs_status.h"
#include "viewclilib/view_obj.h"
#include "viewclilib/view_protocol.h"

struct view_handle;

#ifdef __cplusplus
extern "C" {
#endif

/* Entries after offset; the last offset read, the bytes used and whether the directory ended. */
tbs_status_t view_readdir(struct view_handle *view, const view_fhandle_t *directory, unsigned int offset, size_t size,
                          unsigned int *last_offset, unsigned int *bytes_used, int *end, char *buffer);
/* Extended entries after offset (name: at most 255 bytes). Over the datagram transport at
 * most 8744 bytes are asked for. */
tbs_status_t view_readdir_ext(struct view_handle *view, const view_fhandle_t *directory, unsigned int offset,
                              const char *name, unsigned int value, size_t size, unsigned int *last_offset,
                              unsigned int *bytes_used, int *end, char *buffer);
/* As view_readdir_ext, entries with two statuses and a text each: 1007 for a server before
 * version 10, 1089 over the datagram transport, nothing sent. */
tbs_status_t view_readdir_plus(struct view_handle *view, const view_fhandle_t *directory, unsigned int offset,
                               const char *name, unsigned int value, size_t size, unsigned int *last_offset,
                               unsigned int *bytes_used, int *end, char *buffer);
/* Inventory entries after cursor (over the datagram transport at most 8744 bytes asked for). */
tbs_status_t view_inventory(struct view_handle *view, unsigned int cursor, const tbs_uuid_t *vob,
                            const tbs_uuid_t *replica, unsigned int flags, size_t size, char *buffer,
                            unsigned int *last_cursor, unsigned int *bytes_used, int *end);
/* Up to max_count VOB uuids into vobs (over the datagram transport at most 546 asked for). */
tbs_status_t view_inventory_vobs(struct view_handle *view, unsigned int cursor, unsigned int flags,
                                 unsigned int max_count, tbs_uuid_t *vobs, unsigned int *count,
                                 unsigned int *next_cursor, int *flag);
/* Up to max_count loaded entries of a snapshot directory into entries. */
tbs_status_t view_frz_readdir(struct view_handle *view, const view_fhandle_t *directory, unsigned int cursor,
                              unsigned int max_count, unsigned int *next_cursor, unsigned int *count, int *flag,
                              view_dirent_t *entries);

#ifdef __cplusplus
}
#endif

#endif
