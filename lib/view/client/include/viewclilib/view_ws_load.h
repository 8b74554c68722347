/* Loads and updates of snapshot views: load sessions over the load rules or given pathnames,
 * the reload of one scope, setting a config spec followed by an update, and the load scopes
 * seen from local pathnames. Every call prints its problems and returns a status. */
#ifndef VIEWCLILIB_VIEW_WS_LOAD_H
#define VIEWCLILIB_VIEW_WS_LOAD_H

#include <stddef.h>

#include "tbs_ids.h"
#include "tbs_status.h"
#include "viewclilib/view_protocol.h"
#include "viewclilib/view_ws.h"

struct view_handle;

#ifdef __cplusplus
extern "C" {
#endif

/* The oid of an automatic view's automatic scope and of its per-VOB scopes. */
extern const tbs_oid_t WS_AUTOMATIC_SCOPE_OID;

/* Loads the given scopes (pathnames relative to the root, beginning with a separator), or
 * with count 0 every load rule (a full update: the view is registered for the user and what
 * the update did not visit is unloaded). 0; 1084 for a pathname of 1024 characters or more;
 * 1001 when a scope failed or a check refused; the first other failure. */
tbs_status_t ws_load_scopes(ws_h_t *handle, const char *const *pnames, unsigned int count);
/* ws_load_scopes with scope records; value goes to the server with an automatic view's
 * session. The full update of an automatic view (AUTOMATIC_SURGICAL_UPDATE clear) merges the
 * records, sorted without repeats and holding the automatic scope, with the server's: 1072
 * when they are not, before any server call. */
tbs_status_t ws_load_scopes_auto(ws_h_t *handle, const view_frz_load_scope_info_t *scopes, unsigned int count,
                                 unsigned int value);
/* Reloads the scope pname and its aliases with version (may be null); from_own_place: the
 * file at the scope's own place in the view is the source. */
tbs_status_t ws_load_scope_ver(ws_h_t *handle, const char *pname, const tbs_oid_t *version, int from_own_place);
/* Sets the config spec read from the file spec and updates the view, asking first when the
 * spec drops loaded scopes. The status of setting the spec; once it is set, the status of the
 * update (0, or its failure after its messages). */
tbs_status_t ws_set_spec(ws_h_t *handle, const char *spec);
/* ws_set_spec; skip_removed_check: no question about dropped load rules. */
tbs_status_t ws_set_spec_int(ws_h_t *handle, const char *spec, int skip_removed_check);
/* Asks the handle's observer (the default one when it has none) before load rules that the
 * config spec in the file spec drops are unloaded: 1001 on cancel. *new_count (may be null)
 * gets the number of the spec's load rules. */
tbs_status_t ws_removed_scopes_check(ws_h_t *handle, const char *spec, unsigned int *new_count);
/* A duplicate of view with a build session of its own, freed with ws_free_unfrozen_viewh,
 * which keeps the handle when the session cannot be freed. */
tbs_status_t ws_get_unfrozen_viewh(struct view_handle *view, struct view_handle **out);
tbs_status_t ws_free_unfrozen_viewh(struct view_handle *view);
/* The load rules at or below the pathnames that do not exist in the view (owned copies, none
 * when empty), freed with ws_free_invisible_child_scopes. */
tbs_status_t ws_get_invisible_child_scopes(ws_h_t *handle, const char *const *pnames, unsigned int count,
                                           char ***scopes, unsigned int *scope_count);
void ws_free_invisible_child_scopes(char **scopes, unsigned int count);
/* The scope pathname of pname below the snapshot-view root root into buffer (size bytes):
 * 0; 1001 when pname is not below root (printed); 1084 when it does not fit. */
tbs_status_t ws_pname_to_scope(const char *root, const char *pname, size_t size, char *buffer);

#ifdef __cplusplus
}
#endif

#endif
