/* True names of files as the file system stores them, and a removal test hook. */
#ifndef KSSVCLIB_FILEUTL_TRUE_H
#define KSSVCLIB_FILEUTL_TRUE_H

#include <stddef.h>

#include "tbs_status.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The existing path with each component in the letter case the file system stores it (a
 * component that exists as given is kept, else the one entry of its directory equal to it
 * ignoring case); links are not resolved and the separators are kept. 0, 1084, or
 * FILEUTL_ERRNO_FAILURE (errno set; ENOENT when a component does not exist). */
tbs_status_t fileutl_get_true_pname(const char *path, size_t size, char *out);
/* The leaf of path as the file system stores it, in the sense of fileutl_get_true_pname.
 * Statuses as that. */
tbs_status_t fileutl_get_true_leaf(const char *path, size_t size, char *out);
/* Test hook: the next count calls of fileutl_rm on an existing path fail with error and
 * remove nothing, as when a process holds the file open (0 ends it). */
void fileutl_test_refuse_removes(int count, int error);

#ifdef __cplusplus
}
#endif

#endif
