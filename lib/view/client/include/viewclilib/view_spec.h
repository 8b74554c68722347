/* The config spec of a view: its text "config_spec" and compiled form ".compiled_spec" in
 * the view's storage, set from a text file and then loaded by the view server. A view whose
 * storage this client does not reach ("<no-gpath>") gets and sets them through its server. */
#ifndef VIEWCLILIB_VIEW_SPEC_H
#define VIEWCLILIB_VIEW_SPEC_H

#include <stddef.h>

#include "tbs_status.h"

struct view_handle;

#ifdef __cplusplus
extern "C" {
#endif

/* Sets the view's config spec from the text file path (null: the current text again): it is
 * compiled for the view, both files replaced (".bak" copies restore them on a failure and are
 * removed after success), an automatic view that is frozen given a build session, and the
 * server told to load them (procedure 30, or 95 for a "<no-gpath>" view). 0; 1001 after
 * message 343 for a restricted handle; 1025 when the spec does not compile (its messages
 * printed, nothing replaced); the system error's status after the common message 25 for a
 * missing source, 24 for a failed copy (after 153 and 154 when the restore fails too); the
 * status of cfs_save_compiled after the common message 47; the server's failure after
 * messages 151 and 152. */
tbs_status_t view_set_spec(struct view_handle *view, const char *path);
/* The same for a spec whose load rules are unchanged: procedure 84 with 1 (95 with flag 1),
 * and no build session. */
tbs_status_t view_set_spec_unchanged(struct view_handle *view, const char *path);
/* Appends "load <name>" for each of the count names to the view's config spec and sets it
 * unchanged (above); a name that holds a blank or tab and is not already quoted is written in
 * double quotes. 1072 (nothing written) for a name that holds a control character other than
 * a tab, or a double quote other than as its first and last character; 1084 for a name too
 * long for a rule; 1001 after message 386 when the line end cannot be added; otherwise as
 * view_set_spec_unchanged. */
tbs_status_t view_add_scopes(struct view_handle *view, unsigned int count, const char *const *names);
/* Replaces every load rule of the view's config spec by one per name, as view_add_scopes.
 * 1001 after message 399, nothing changed, when a load rule stands before a rule that is not
 * one. */
tbs_status_t view_replace_scopes(struct view_handle *view, unsigned int count, const char *const *names);
/* The path of the storage's "config_spec" into path (at least 1024 bytes). 0; 1002 for a
 * "<no-gpath>" or restricted handle; 1084 when it does not fit. */
tbs_status_t view_get_spec_pname(struct view_handle *view, char *path);

#ifdef __cplusplus
}
#endif

#endif
