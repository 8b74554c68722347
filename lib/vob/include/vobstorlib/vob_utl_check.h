/* The VOB library's checks before element operations: the process-layer guard on a stream's
 * branches, the series marks of the triggers, version equivalence, and the choice of the
 * branch and version a checkout works on. */
#ifndef VOBSTORLIB_VOB_UTL_CHECK_H
#define VOBSTORLIB_VOB_UTL_CHECK_H

#include <stddef.h>
#include <stdint.h>

#include "tbs_ids.h"
#include "tbs_status.h"
#include "vob_types.h"
#include "vobstorlib/map.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Whether operation op may run on a branch of brtype with activity (0: none). A type without
 * a guard: 0. A guarded type: the locks on its stream (1040), then, except for operations 15
 * and 18, an activity of that stream (else a message and 1001). Null handle or type: 1072. */
tbs_status_t vob_utl_pfl_elem_op_check(vob_vob_h_t vobh, tbs_dbid_t brtype, tbs_dbid_t activity, vob_op_t op);

/* Mark the next triggered operation as the beginning and/or end of a series. The cached form
 * takes the series identifier as text (TBS_ID_STR_SIZE bytes) and writes a new one when
 * beginning. */
tbs_status_t vob_utl_set_series_next_op(int begin, int end);
tbs_status_t vob_utl_set_series_next_op_cached(int begin, int end, char *id_text);

/* 1 when version a is b, or a chain of versions numbered 0 leads from a back to b; 0 when b
 * is 0 or a read fails. */
int vob_utl_versions_equivalent(vob_vob_h_t vobh, tbs_dbid_t a, tbs_dbid_t b);

struct ws_handle;
/* Why the element at pname may not be checked out while its config-rule information is
 * unavailable: whether an update runs or failed (when the snapshot handle can answer), then
 * that the rule information is unavailable. */
void vob_utl_report_rule_unavailable(struct ws_handle *snapshot, const char *pname);

/* A version offered to the choice callback of a checkout. Every field starts at 0; the texts
 * belong to the selection and live until the callback returns. */
typedef struct vob_utl_co_candidate {
    const char *label;          /* what the version is ("Selected version", "Latest version", ...) */
    const char *branch_pname;   /* the branch held or mastered elsewhere, or the -mkbranch type */
    const char *version_id;     /* identity string of the version */
    char *creator;              /* user of the version's creation event */
    char *created;              /* time of that event, long form */
    const char *reserved_by;    /* tag of the view holding the branch reserved */
    const char *master_replica; /* name of the replica mastering the branch */
    int32_t mkbranch_fails;     /* the -mkbranch branch creation would fail */
    int32_t needs_update;       /* second candidate: a directory version needing an update */
    int32_t not_hijack_base;    /* not the version the hijacked file started from */
    int32_t not_selected_now;   /* first candidate: the rules now select another version */
    int32_t not_latest;         /* not the latest version on its branch */
    int32_t changes_loaded;     /* second candidate: changes the snapshot view's version */
    int32_t reserved_elsewhere; /* another view holds the branch reserved */
    int32_t mastered_elsewhere; /* another replica masters the branch */
    int32_t no_merge;           /* the element type merges neither automatically nor by hand */
} vob_utl_co_candidate_t;

/* Choice among count (1 or 2) candidates for the element at pname: the chosen index, -1 to
 * abort the checkout or -2 for no choice; *keep_hijacked asks to keep a hijacked file's data. */
typedef int (*vob_utl_co_choice_proc_t)(const char *pname, void *context, int count,
                                        vob_utl_co_candidate_t *candidates, int snapshot, int hijacked,
                                        int *keep_hijacked);
/* Requests mastership of version's branch from replica master for local, synchronously. */
typedef tbs_status_t (*vob_utl_co_reqmaster_proc_t)(vob_vob_h_t vobh, const char *view_tag, tbs_dbid_t version,
                                                    tbs_dbid_t master, tbs_dbid_t local);

struct view_handle;
struct view_fhandle;
/* Which branch and version a checkout of element (at pname, of meta type elem_mtype) works on,
 * given the caller's branch and version and the view's rules, reservations and mastership;
 * asks choose (may be null) when there is something to decide. *options (checkout option
 * bits) may gain 0x1, 0x20, 0x80 and 0x200 or lose 0x1. Outputs: the version the view
 * selects, the version to check out (0: the latest), its branch, the view's object handle
 * (36 bytes), the rule state, whether the rule selected the version, the -mkbranch branch
 * type name (mkbranch_size bytes), whether the view is a snapshot view, whether the element
 * is loaded there and hijacked, whether the kept hijacked data differs from the version
 * checked out, the loaded version and the base version for a merge. 0, 1001 after a
 * message for a refusal, or the status of a failed read. */
tbs_status_t vob_utl_checkout_select_ver(struct view_handle *view, const char *view_tag, vob_vob_h_t vobh,
                                         const char *pname, vob_mtype_t elem_mtype, tbs_dbid_t element,
                                         tbs_dbid_t branch, tbs_dbid_t version, vob_utl_co_choice_proc_t choose,
                                         void *context, int explicit_local_master, int process_view,
                                         uint32_t *options, vob_utl_co_reqmaster_proc_t request_master,
                                         tbs_dbid_t *selected_version, tbs_dbid_t *ckout_version,
                                         tbs_dbid_t *ckout_branch, struct view_fhandle *fhandle,
                                         unsigned int *rule_state, int *selected_by_rule, size_t mkbranch_size,
                                         char *mkbranch_type, int *snapshot, int *loaded, int *hijacked,
                                         int *hijack_differs, tbs_dbid_t *loaded_version, tbs_dbid_t *merge_base);

/* An element not loaded in a snapshot view: a directory passes; option 0x1000 loads it
 * (version at pname, rel_pname relative to the view; *loaded and *hijacked set); 0x100 lets
 * the checkout go on; otherwise a message and 1001. */
tbs_status_t vob_utl_check_loaded_element(struct ws_handle *snapshot, vob_vob_h_t vobh, tbs_dbid_t element,
                                          vob_mtype_t elem_mtype, tbs_dbid_t version, const char *pname,
                                          const char *rel_pname, const char *view_tag, uint32_t options,
                                          int *loaded, int *hijacked);
/* Adds the load rule "\<rel_pname>" to the snapshot view and records version as loaded at
 * pname, the file on disk kept (*hijacked: it differs). A failure is reported and returned. */
tbs_status_t vob_utl_auto_load_element(struct ws_handle *snapshot, vob_vob_h_t vobh, tbs_dbid_t element,
                                       tbs_dbid_t version, const char *pname, const char *rel_pname,
                                       const char *view_tag, int *hijacked);

#ifdef __cplusplus
}
#endif

#endif
