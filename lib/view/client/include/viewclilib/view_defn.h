/* The view definition file ".view" of a view storage directory. */
#ifndef VIEWCLILIB_VIEW_DEFN_H
#define VIEWCLILIB_VIEW_DEFN_H

#include <stdint.h>

#include "tbs_ids.h"
#include "tbs_status.h"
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

#ifdef __cplusplus
}
#endif

#endif
