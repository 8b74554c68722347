// The snapshot-view handle record behind ws_h_t, and the inner operations the snapshot-view
// modules share.
#ifndef VIEWCLILIB_SRC_WS_HANDLE_H
#define VIEWCLILIB_SRC_WS_HANDLE_H

#include <stdint.h>

#include "kssvclib/hash.h"
#include "kssvclib/stg.h"
#include "tbs_ids.h"
#include "viewclilib/view_handle.h"
#include "viewclilib/view_protocol.h"
#include "viewclilib/view_vstat.h"
#include "viewclilib/view_wire.h"
#include "viewclilib/view_ws.h"
#include "viewclilib/view_ws_disk.h"
#include "viewclilib/view_ws_load.h"
#include "viewclilib/view_ws_observer.h"
#include "viewclilib/view_ws_xfer.h"
#include "vobstorlib/map.h"

struct ws_handle {
    char root_pname[1024];        // absolute, without a separator at its end
    view_clnt_h_t *view_h;        // none until first needed when opened without it
    tbs_uuid_t view_uuid;
    tbs_oid_t ws_oid;
    int is_automatic;
    int uses_slinks_known;
    int uses_slinks;
    int text_mode_known;
    int text_mode;
    int hijacked_mode_known;
    int hijacked_mode;
    int web_view_known;
    int web_view;
    int automatic_known;
    int automatic;
    // From here on the load engine's: set here only by the setters (zero on a new handle).
    uint32_t load_prefs;
    ws_load_observer_t *observer;
    ws_load_observer_t *log_observer;
    char log_pname[1024];
    stg_area_t area;
    hash_table_t *visited;
    char **slink_stack;
    uint32_t slink_count;
    view_bhandle_t bhandle;
    int session_commit;
    int cancelled;
    int cspec_set;
    view_frz_load_scope_info_t cur_scope;
    uint32_t load_generation;
};

extern "C" {
// Builds a handle on the identities and root; takes over view (may be null) only on success.
// 1001 (with the warning "Unable to open snapshot view" unless silent) on failure.
tbs_status_t ws_get_handle_int(const tbs_oid_t *ws_oid, const tbs_uuid_t *view_uuid, view_clnt_h_t *view,
                               const char *root, int silent, ws_h_t **out);
tbs_status_t ws_get_handle_by_viewh_int(view_clnt_h_t *view, int silent, ws_h_t **out);
// A view handle on the view uuid, with the long call time-out; prints its failure.
tbs_status_t ws_open_view(const tbs_uuid_t *view_uuid, view_clnt_h_t **out);
void ws_free_view_handle(ws_h_t *handle);
// Opens the handle's view handle when it has none, then applies the web-view constraint.
tbs_status_t ws_ensure_view_handle(ws_h_t *handle);
// 0, or 1001 for a web view in a forced GUI process (message printed).
tbs_status_t ws_check_web_view_constraint(ws_h_t *handle, int flag);
// The web-view property; without a view handle and open_view 0 answers 0 unasked.
tbs_status_t ws_get_is_web_view_int(ws_h_t *handle, int *web_view, int open_view);
tbs_status_t ws_get_text_mode_int(ws_h_t *handle, int *text_mode);
void ws_print_prefs(ws_h_t *handle);
// root joined with rel_pname into buffer (1024 bytes); 1084 when it does not fit.
tbs_status_t ws_init_fhandle(const char *root, char *buffer, const char *rel_pname);
tbs_status_t ws_get_vob(const tbs_uuid_t *replica_uuid, int silent, vob_vob_h_t *vobh);
// 1 when root's view.dat exists with the modification time mtime, else 0.
int ws_exists_unchanged(const char *root, int64_t mtime);
tbs_status_t ws_wso_set_readonly(const char *pname);

// Load sessions. A session works on a copy of handle (*session), freed by ws_end_load_session;
// dflt holds the default observer when the handle has none. full: every load rule.
tbs_status_t ws_begin_load_session(ws_dflt_observer_t *dflt, ws_h_t *handle, int full, unsigned int value,
                                   ws_h_t **session);
tbs_status_t ws_end_load_session(ws_h_t **session);
// Breaks off a session left open (force bit); prints when it cannot.
tbs_status_t ws_terminate_load_session(ws_h_t *handle);
// 0 when the config spec may be set (a session left open is broken off); 1001 while another
// process updates.
tbs_status_t ws_ok_to_set_spec(ws_h_t *handle);

// What a lookup in a snapshot view reached, also when it failed: the object's status (after
// 1052, elem_oid names an element the view does not select, or is null), the replica of the
// last VOB reached (null: none), the last directory reached and the leaf looked up there, and
// the detail bits (0x100000: unreadable and to be skipped).
typedef struct ws_lookup_outcome {
    view_vstat_t vstat;
    tbs_uuid_t replica;
    view_fhandle_t dir;
    char leaf[1024];
    uint32_t detail;
} ws_lookup_outcome_t;
tbs_status_t ws_lookup_pn_internal(ws_h_t *handle, const char *rel_pname, int follow, int no_hijack_check,
                                   ws_lookup_outcome_t *outcome);

// The VOB last asked about the view's text mode and whether it passed.
typedef struct ws_text_mode_cache {
    tbs_uuid_t replica;
    int32_t ok;
} ws_text_mode_cache_t;
// Checks the pathnames to load: the load-rule form when pnames is rules, else the partial
// form against the rules. Every problem is printed; 1001 when there was any.
tbs_status_t ws_check_scope_pnames(ws_h_t *handle, const char *const *rules, unsigned int rule_count,
                                   const char *const *pnames, unsigned int count);
// 0 when the VOB of replica supports the view's text mode; 1001 when not (printed), or the
// failure of asking the VOB.
tbs_status_t ws_check_vob_text_mode(ws_h_t *handle, const tbs_uuid_t *replica, const char *pname,
                                    ws_text_mode_cache_t *cache);
// Whether dir\leaf (leaf null: dir itself) is loaded; with _or_parent also a directory above.
tbs_status_t ws_is_item_frozen(const char *dir, const char *leaf, ws_h_t *handle, int *frozen);
tbs_status_t ws_is_item_or_parent_frozen(const char *dir, const char *leaf, ws_h_t *handle, int *frozen);
// For each pathname in order: the rules it equals or lies above (*did_expand set), or the
// pathname itself when it lies above none. Owned copies (none when empty), freed with
// ws_free_expand_scopes. 1062 when memory runs out.
tbs_status_t ws_expand_scopes(const char *const *rules, unsigned int rule_count, const char *const *pnames,
                              unsigned int count, char ***expanded, unsigned int *expanded_count, int *did_expand);
void ws_free_expand_scopes(char **pnames, unsigned int count);
// Replaces the load rules of the view's config spec, checked unless skip_checks.
tbs_status_t ws_replace_scopes(ws_h_t *handle, const char **rules, int count, int skip_checks);

// Keeping a view in step after VOB operations. The pathnames concerned by name in a
// directory (owned copies, freed with ws_free_expand_scopes; *new_rule: a load rule is to be
// made for them); the rename outcome (0 neither loaded, 1 both, 5 only one: refused, printed
// unless silent); the warning about copies through VOB links; the rename in one session.
tbs_status_t ws_update_name_get_scopes(ws_h_t *handle, const tbs_uuid_t *replica_uuid, const tbs_oid_t *directory_oid,
                                       const char *dir_pname, const char *name, int load_op, char ***pnames,
                                       unsigned int *count, int *new_rule);
tbs_status_t ws_rename_eval(ws_h_t *handle, const char *source_dir, const char *source_leaf, const char *target_dir,
                            int silent, int *outcome);
tbs_status_t ws_rename_warn_if_slinks(ws_h_t *handle, const char *source_dir, const char *target_dir);
tbs_status_t ws_rename_do_rename(ws_h_t *handle, const char *source_dir, const char *source_leaf,
                                 const char *target_dir, const char *target_leaf);

// The steps of a load that walk the view: one scope (source: the file to load from, or null;
// version: the version to load, or null), the unvisited objects under pathnames (partial: a
// partial run; ignore_scopes: every loaded object below them is out of scope), and the merge
// of an automatic view's scopes with the server's (*failed: the scopes that failed).
typedef struct ws_load_steps {
    tbs_status_t (*load_one_scope)(const char *source, ws_h_t *session, const view_frz_load_scope_info_t *scope,
                                   const tbs_oid_t *version);
    tbs_status_t (*handle_unvisited_wsos)(ws_h_t *session, const char *const *pnames, int partial, int ignore_scopes,
                                          unsigned int count);
    tbs_status_t (*load_scopes_auto_int)(ws_h_t *session, const view_frz_load_scope_info_t *scopes,
                                         unsigned int count, unsigned int *failed);
} ws_load_steps_t;
// Installs the steps a load runs (null: the built-in ones); returns those installed before.
const ws_load_steps_t *ws_set_load_steps(const ws_load_steps_t *steps);

// One scope, one object and one directory of a load (cache: the scope's transfer cache).
// ws_load_one_object returns the object's handle in *out when *out_valid; a directory it does
// not walk now goes to recurse (may be null).
tbs_status_t ws_load_one_scope(const char *source, ws_h_t *session, const view_frz_load_scope_info_t *scope,
                               const tbs_oid_t *version);
tbs_status_t ws_load_one_scope_int(const char *source, char *dir_buffer, ws_h_t *handle, int no_descend,
                                   const view_frz_load_scope_info_t *scope, const tbs_oid_t *version,
                                   char *leaf_buffer, view_fhandle_t *out);
tbs_status_t ws_load_one_object(ws_h_t *handle, int no_descend, const view_fhandle_t *dir_fhandle, const char *dir_pname,
                                const char *leaf, const tbs_oid_t *version, const char *source, int *is_dir,
                                ws_dir_recurse_info_t *recurse, view_fhandle_t *out, int *out_valid,
                                ws_xfer_cache_t **cache);
// Automatic views. The automatic scope carries WS_AUTOMATIC_SCOPE_OID and a null replica, a
// per-VOB scope that oid and its VOB's replica. ws_auto_scope_skipped: 1 when a scope is not
// loaded in this operation (a per-VOB scope, loaded already, or held back by flag 0x1).
int ws_is_automatic_scope(const view_frz_load_scope_info_t *scope);
int ws_is_per_vob_scope(const view_frz_load_scope_info_t *scope);
int ws_auto_scope_skipped(const ws_h_t *session, const view_frz_load_scope_info_t *scope);
// 1 when scopes are sorted without repeats and hold the automatic scope; else 0, logged.
int ws_auto_scopes_ok(const view_frz_load_scope_info_t *scopes, unsigned int count);
// The full update of an automatic view: the given scopes (sorted, no repeats, the automatic
// scope among them; else 1072 before any server call) merged with the server's; the
// automatic scope is loaded last and the server's scopes no longer given are removed.
// *failed: the scopes that failed; the result is the last failure, or 0.
tbs_status_t ws_load_scopes_auto_int(ws_h_t *session, const view_frz_load_scope_info_t *scopes, unsigned int count,
                                     unsigned int *failed);
// The automatic scope: invalidated, or with AUTOMATIC_UPDATE_AUTO_SCOPE its per-VOB scopes
// brought up to date and stamped; *failed: the per-VOB scopes that failed.
tbs_status_t ws_load_automatic_scope(const view_frz_load_scope_info_t *scope, ws_h_t *session, unsigned int *failed);
// One per-VOB scope: the VOB's root loaded between the vob_begin and vob_end notifications.
tbs_status_t ws_load_automatic_per_vob_scope(unsigned int *failed, const view_frz_load_scope_info_t *scope,
                                             ws_h_t *session);
// Decides what becomes of a file changed in the view (info: its local record, or null).
tbs_status_t ws_finish_wso_upd_eval(ws_h_t *handle, const view_ws_wso_info_t *info, view_ws_wso_upd_info_t *upd,
                                    const char *rel_pname);
tbs_status_t ws_add_wso(const char *leaf, const view_ws_wso_info_t *info, view_ws_wso_upd_info_t *upd, ws_h_t *handle,
                        const char *rel_pname, const char *dir_pname, const view_fhandle_t *fhandle, const char *source,
                        ws_xfer_cache_t **cache);
// Brings the file dest in step with the update; the new data is fetched into a free
// ".loading" name before the present file is moved aside or removed.
tbs_status_t ws_add_wso_file(const char *source, ws_xfer_cache_t **cache, ws_h_t *handle, const char *dest,
                             view_ws_wso_upd_info_t *upd, const char *alt_source, uint32_t *cksum);
tbs_status_t ws_load_dir_ents(ws_h_t *handle, const view_fhandle_t *dir_fhandle, const char *dir_pname,
                              const char *leaf, const char *target_leaf, const char *target_dir, int live,
                              ws_xfer_cache_t **cache);
// One entry (name) of a directory; "." "..", visited and unreadable skipped entries set *skipped.
tbs_status_t ws_load_one_dirent(ws_h_t *handle, const view_fhandle_t *dir_fhandle, const char *dir_pname,
                                const char *name, int *is_dir, ws_dir_recurse_info_t *recurse, int *skipped,
                                ws_xfer_cache_t **cache);

// The objects the server records as loaded that the session did not visit, sorted so that a
// directory's entries come before it (freed with ws_free_unvisited_wsos); their evaluation
// and handling (scopes: the pathnames whose objects stay in scope).
int ws_sort_cmp_unvisited(const ws_unvisited_wso_t *a, const ws_unvisited_wso_t *b);
tbs_status_t ws_get_unvisited_wsos(ws_h_t *session, int partial, const char *const *pnames, unsigned int count,
                                   ws_unvisited_wso_t **out, unsigned int *out_count);
void ws_free_unvisited_wsos(ws_unvisited_wso_t *records, unsigned int count);
tbs_status_t ws_eval_unvisited_ci_fs_hackery(ws_h_t *handle, uint32_t *action, ws_unvisited_wso_t *record,
                                             const tbs_fstat_db_t *fstat);
tbs_status_t ws_eval_unvisited_wso(ws_h_t *handle, const char *rel_pname, const char *const *scopes,
                                   unsigned int count, ws_unvisited_wso_t *record);
tbs_status_t ws_handle_unvisited_wsos(ws_h_t *session, const char *const *pnames, int partial, int ignore_scopes,
                                      unsigned int count);

// The load engine. A session of its own is opened on a copy of handle; log_pname is cleared
// at the end. value goes to the server with an automatic view's session.
tbs_status_t ws_load_scopes_int(ws_h_t *handle, const view_frz_load_scope_info_t *scopes, unsigned int count,
                                unsigned int value);
tbs_status_t ws_unload_scopes(ws_h_t *handle, const char *const *pnames, unsigned int count);
// op 1 loads, op 2 unloads; another op is an internal error and 1001.
tbs_status_t ws_update_scopes(ws_h_t *handle, unsigned int count, const char *const *pnames, int op);
// An automatic view's handle gets AUTOMATIC_SURGICAL_UPDATE.
tbs_status_t ws_hack_surgical_update(ws_h_t *handle);
}

namespace ws_internal {
// The tag every snapshot-view module traces under.
inline constexpr const char *kTag = "view/ws";
// Traces "<name> called" at level 3.
void trace_called(const char *tag, const char *name);
// ws_free_handle, for the calls inside the library (an executable may interpose the exported
// name).
tbs_status_t free_handle(ws_h_t **reference);
// Logs an internal error with a literal text (common message 0).
void internal_error(const char *tag, const char *source, int line, const char *text);
// Logs that a text does not fit its buffer (common message 45): 1084.
tbs_status_t too_long(const char *tag, const char *source, int line);
// The number of file-system probes the root search has made, for tests.
uint64_t fs_probes();
// Back to the process's state at start (switch on, no cache, no opened views), for tests.
void reset_for_test();
// The part of pname after its last separator (either form).
const char *leaf_of(const char *pname);
// Warns that pname, made of names the view server gave, is skipped: it would not lie inside
// the view (ws_wso_leaf_ok, ws_wso_pname_ok).
void warn_outside_view(const char *pname);
// The progress lines of observers: an object being loaded (a directory, a link or a file),
// and an unvisited object (saved_text: the catalog text for one whose file was saved).
void print_adding(const char *pname, const view_ws_wso_upd_info_t *upd);
void print_unvisited(const ws_unvisited_wso_t *record, int saved_text);
// Whether HVANE_WS_SQUELCH_OBSERVER was "TRUE" at the first handle of the process.
bool observer_squelched();

// Calls an observer entry of handle with args; the squelch flag silences the entries that
// report progress. A cancel answer sets cancelled and gives 1001.
template <typename Entry, typename... Args>
tbs_status_t notify(ws_h_t *handle, bool squelchable, Entry entry, Args... args) {
    ws_load_observer_t *obs = handle->observer;
    if (obs == nullptr || obs->*entry == nullptr) return TBS_ST_OK;
    if (squelchable && observer_squelched()) return TBS_ST_OK;
    uint32_t cancel = 0;
    const tbs_status_t status = (obs->*entry)(obs, args..., &cancel);
    if (status != TBS_ST_OK) return status;
    if (cancel != 0) {
        handle->cancelled = 1;
        return TBS_ST_FAILED;
    }
    return TBS_ST_OK;
}
}  // namespace ws_internal

#endif
