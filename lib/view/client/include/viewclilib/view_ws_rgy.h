/* The per-user registry of snapshot views: one value per snapshot view under
 * "<common key>\Workspaces" of the user's registry, named by the root's canonical pathname
 * (mapped drive letters expanded; "/" between components, as the registry's files keep no "\"
 * in a value name), holding the root as given. The calls return Windows error
 * codes: 0 success, 2 not found, 14 no memory, 87 invalid argument, 111 buffer overflow, or
 * the registry's own code. */
#ifndef VIEWCLILIB_VIEW_WS_RGY_H
#define VIEWCLILIB_VIEW_WS_RGY_H

#include <stddef.h>

#include "tbs_ids.h"
#include "tbs_status.h"
#include "viewclilib/view_ws.h"

/* The registered snapshot views with their tags. */
typedef struct ws_registered_list {
    unsigned int count;
    char **tags;         /* owned; null when unknown */
    tbs_uuid_t **uuids;  /* owned; null when unknown */
    char **roots;        /* owned; the root as displayed */
} ws_registered_list_t;

#ifdef __cplusplus
extern "C" {
#endif

/* Registers root for the user (overwriting an earlier value of its name). */
long ws_register(const char *root);
/* 0 without writing anything for a web view, else ws_register. */
long ws_register2(const char *root, int web_view);
/* Mode 1 names the value by root itself, not by its canonical form; other modes as
 * ws_register. */
long ws_register_ngpath(const char *root, int mode);
/* Removes every value naming root (canonical or as given) or holding it. 0 also when nothing
 * was registered. */
long ws_unregister(const char *root);
/* *is_root 1 when the directory pname holds view.dat; 111 when the name does not fit. */
long ws_is_ws_root(const char *pname, int *is_root);
/* The registered roots (data, or name when the data is empty): *count heap texts in *pnames,
 * freed with ws_free_ws_list. */
long ws_get_ws_list(unsigned int *count, char ***pnames);
void ws_free_ws_list(unsigned int count, char **pnames);
/* The registered views with their tags and uuids (read from each root's view.dat when its host
 * can be reached) and displayed roots (a drive letter and colon for the root of a drive).
 * Freed with ws_free_registered_list. */
long ws_get_registered_list(ws_registered_list_t *list);
void ws_free_registered_list(ws_registered_list_t *list);
/* One registered value's tag (heap text or null), uuid (heap record or null) and displayed
 * root (heap text); drive_roots holds, for each of drive_count drive letters, the letter
 * followed by the lower-case canonical form of its root. */
long ws_rgy_value_info(const char *name, const char *data, const char *const *drive_roots, unsigned int drive_count,
                       char **tag, tbs_uuid_t **uuid, char **displayed);
/* Non-zero when root is a snapshot view whose view has a tag: its uuid and tag. */
int ws_get_view_by_ws_root(const char *root, tbs_uuid_t *view_uuid, size_t tag_size, char *tag);
/* Non-zero when a registered view has the uuid and its displayed root and tag (tag may be null)
 * fit: copies them. */
int ws_get_view_by_uuid(const tbs_uuid_t *view_uuid, size_t root_size, char *root, size_t tag_size, char *tag);
/* Whether pname lies in a snapshot view: kind 1 by the registry (or a root on a local or
 * network disk, registered at once), kind 2 as 1 with view.dat in the root, kind 3 by opening
 * its snapshot-view handle (handed over in *out when out is given). The root into root (may be
 * null). 87 for another kind; 111 when the root does not fit. */
long ws_is_in_ws(const char *pname, int kind, int *in_ws, ws_h_t **out, size_t root_size, char *root);
/* The registered root that holds pname (*found 1), copied into root (may be null); when none
 * does, pname's canonical form. 111 when it does not fit. */
long ws_rgy_find_root(const char *pname, int *found, size_t size, char *root);
/* The canonical form of pname (mapped drive letters expanded): 0, or the failure's status. */
tbs_status_t ws_make_canonical(const char *pname, size_t size, char *buffer);

#ifdef __cplusplus
}
#endif

#endif
