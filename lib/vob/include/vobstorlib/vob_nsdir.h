/* Public directory reads: the calls of nsdir.h behind the call barrier, with the same
 * arguments and results. A transaction the inner read leaves open outside a user transaction
 * is aborted and the call returns 1001. */
#ifndef VOBSTORLIB_VOB_NSDIR_H
#define VOBSTORLIB_VOB_NSDIR_H

#include "vobstorlib/nsdir.h"

#ifdef __cplusplus
extern "C" {
#endif

tbs_status_t vob_nsdir_lookup_obj(vob_vob_h_t vobh, tbs_dbid_t dir_version, const char *name, tbs_dbid_t *object);
tbs_status_t vob_nsdir_next_entries(vob_vob_h_t vobh, tbs_dbid_t dir_version, vob_nsdir_offset_t position,
                                    char *names, size_t names_size, tbs_dirent_t *entries, int max_entries,
                                    int *count, int *end);
tbs_status_t vob_nsdir_obj_next_entries(vob_vob_h_t vobh, tbs_dbid_t dir_version, tbs_dbid_t object,
                                        vob_nsdir_offset_t position, char *names, size_t names_size,
                                        tbs_dirent_t *entries, int max_entries, int *count, int *end);

#ifdef __cplusplus
}
#endif

#endif
