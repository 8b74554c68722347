/* The view definition file ".view" of a view storage directory. */
#ifndef VIEWCLILIB_VIEW_DEFN_H
#define VIEWCLILIB_VIEW_DEFN_H

#include <stdint.h>

#include "tbs_ids.h"
#include "tbs_status.h"
#include "kssvclib/credutl.h"
#include "tbssvclib/tbs_fstat.h"
#include "tbssvclib/tbs_names.h"

/* One definition file in memory. */
typedef struct view_definition_info {
    char *location;          /* "host:host-storage-path" */
    tbs_uuid_t uuid;
    char *host;
    int read_only;
    int32_t cache_size;
    tbs_text_mode_t text_mode; /* 0: none */
    int snapshot;
    int ptime;
    int sumview;
    int mode_given;
    uint32_t mode;           /* octal file mode, when given */
    int nshareable_dos;
    int snapshot_uses_slinks;
    int snapshot_uses_hardlinks;
    int snapshot_hijacked_mode; /* 0 to 3 */
    int webview;
    int automatic;
} view_definition_info_t;

#ifdef __cplusplus
extern "C" {
#endif

/* Writes the record to path as a definition file: the location, the uuid and the host on
 * three lines, then one line per option set, flushed to disk. A failure prints the common
 * catalog's write message and gives the system error's status. */
tbs_status_t view_create_definition_info_file(const char *path, const view_definition_info_t *info);

/* Reads the definition file at path into *info (cleared first; free its texts with
 * view_free_definition_info). An unknown option, or a text mode or hijacked mode it does not
 * know, prints message 7 as a warning and is skipped (the value becoming 0). 0; the system
 * error's status after the common open or read message; 1001 after message 331 for a file
 * that ends before its third line, or message 19 for a second line that is no uuid or a line
 * longer than 1023 characters. On failure *info holds nothing to free. */
tbs_status_t view_read_definition_info_file(const char *path, view_definition_info_t *info);
/* Reads the ".view" of the storage directory stg_path; a missing file prints message 20 and
 * gives 1002; otherwise as view_read_definition_info_file. */
tbs_status_t view_get_definition_info(const char *stg_path, view_definition_info_t *info);
/* Frees the two texts of a record read above and clears them. 0. */
int view_free_definition_info(view_definition_info_t *info);
/* Replaces the ".view" of the storage directory stg_path by the record: written to a
 * temporary file of the directory, given mode 0664, renamed into place and made read-only.
 * owner is accepted for the callers' form (the file keeps the caller's ownership). 0; 1084
 * after the common message 45 for a path too long; the system error's status after the
 * common message (127, 50, 25, 49) of the step that failed; a temporary file is removed. */
tbs_status_t view_set_definition_info(const char *stg_path, const credutl_sid_credentials_t *owner,
                                      const view_definition_info_t *info);
/* The uuid, or whether it is a snapshot view (1 or 0), from the ".view" of the storage
 * directory stg_path. Statuses as view_get_definition_info. */
tbs_status_t view_get_uuid_from_pname(const char *stg_path, tbs_uuid_t *uuid);
tbs_status_t view_get_is_ws_from_pname(const char *stg_path, int *is_snapshot);
/* The default mode of a new view's storage: 0777 when world_writable is set, else 0775;
 * *extra becomes 0. stg_path is not read. 0. */
int view_get_view_mode(const char *stg_path, int world_writable, tbs_fmode_t *mode, int *extra);
/* Looks for ".view" in path and then in each directory above it. 0 when found; 1063 when
 * one cannot be searched; 1002 at the root, or for an empty path or one without separator;
 * 1001 for a path of 1024 bytes or more. */
tbs_status_t view_find_stg_dir_root(const char *path);

#ifdef __cplusplus
}
#endif

#endif
