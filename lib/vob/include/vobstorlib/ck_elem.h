/* The element check session: the source containers of one file element are checked and, when
 * fixing, misprotected ones reprotected and missing or corrupt ones rebuilt: every version
 * gets its data again (from the cleartext pool, a healthy container or an alternate container
 * found in the source pools) in new containers, and the database is updated in one write
 * transaction; versions whose data cannot be found become "ndata". */
#ifndef VOBSTORLIB_CK_ELEM_H
#define VOBSTORLIB_CK_ELEM_H

#include <stdio.h>

#include "kssvclib/hash.h"
#include "kssvclib/imsg.h"
#include "kssvclib/stg.h"
#include "vobstorlib/ck.h"
#include "vobstorlib/elem_info.h"
#include "vobstorlib/tsop.h"

/* One container of the element, attached to its container entry of the element info. */
typedef struct ck_elem_cont_check {
    elem_info_cont_t *cont;
    ck_cont_state_t state;
    const char *prot_description; /* interned in the session's table; null when none */
    int replaced;                 /* a version was moved off this container */
} ck_elem_cont_check_t;

/* One version, made while missing containers are repaired. */
typedef struct ck_elem_ver_check {
    elem_info_cont_t *current_cont; /* the no-data marker has no pathname */
    int64_t created;                /* time of the first "create" event; 0 when none */
    char idstr[1024];
    tbs_fstat_db_t fstat; /* read once, for the size check */
    int have_fstat;
    int interesting;
} ck_elem_ver_check_t;

/* A container file of the element found in a source pool that the database does not name. */
typedef struct ck_elem_alt_cont {
    tbs_dbid_t pool;
    char *pname; /* relative to the pool directory */
    char mgr_name[256];
    tsop_cont_info_t *info;
    hash_table_t *vers; /* oids of the versions it holds (16-byte keys), built on first use */
} ck_elem_alt_cont_t;

/* Summaries of the comparison of an alternate container with a bad one. */
enum {
    CK_DIFF_UNCOMPUTED = 0,
    CK_DIFF_EQUAL = 1,
    CK_DIFF_SUPERSET = 2,
    CK_DIFF_SUBSET = 3,
    CK_DIFF_INTERSECTING = 4,
    CK_DIFF_DISJOINT = 5
};

/* One alternate container compared with the bad container; arrays in the evaluation's area. */
typedef struct ck_elem_diff_set_cont {
    ck_elem_alt_cont_t *alt;
    int32_t summary;
    int64_t latest; /* the latest version time met */
    hash_table_t *contents; /* 16-byte oids: seen flag, kind (0 version, 1 branch) */
    int missing_count;      /* the bad container's versions the alternate lacks */
    int missing_capacity;
    elem_info_ver_t **missing;
    int extra_branch_count; /* held by the alternate, not by the bad container */
    int extra_branch_capacity;
    tbs_oid_t *extra_branches;
    int extra_ver_count;
    int extra_ver_capacity;
    tbs_oid_t *extra_vers;
} ck_elem_diff_set_cont_t;

/* The evaluation of the alternates for one bad container, one entry per alternate. */
typedef struct ck_elem_diff_set {
    stg_area_t area;
    elem_info_cont_t *bad;
    int count;
    ck_elem_diff_set_cont_t *conts;
} ck_elem_diff_set_t;

typedef struct ck_elem_session {
    stg_area_t area;
    vob_vob_h_t vobh;
    const char *view;
    tbs_dbid_t element;
    uint32_t flags; /* 1 missing and corrupt, 2 misprotected, 4 unreferenced alternates; 0 is 15 */
    int fix;
    int no_prompt;
    uint32_t loss_limit_low;
    uint32_t loss_limit_high;
    int fix_disabled;
    int ignore_bogus_pnames;
    FILE *transcript;
    int lock;
    elem_info_t *info;
    tbs_dbid_t main_branch;
    char *mgr_name;
    char *elem_pname;
    char *pool_pname;
    int locked_by_session;
    int disable_opt_rebind;
    int force_rebind;
    int disable_size_check;
    ck_cont_state_t initial_mask;
    ck_cont_state_t final_mask;
    int misprotected_count; /* -1 until checked */
    int missing_count;
    int vers_without_cont;
    int ndata_count;
    int unreferenced_count;
    int update_state; /* 0 untouched, 1 committing, 2 committed */
    tbs_dbid_t reconstruction_event;
    int fixed_protections;
    int fixed_missing;
    hash_table_t *prot_descriptions;
    size_t prot_descriptions_size;
} ck_elem_session_t;

/* Counters of the container setup, zero-filled by the caller; each element adds to them. */
typedef struct ck_elem_setup_stats {
    int32_t checked;
    int32_t originally_ok;
    int32_t setup_ok;
    int32_t setup_failed;
    int32_t setup_skipped;
    int32_t conts_examined;
    int32_t conts_in_place;
    int32_t failures;
    int32_t declined;
} ck_elem_setup_stats_t;

#ifdef __cplusplus
extern "C" {
#endif

/* The session on one file element, its lines also written to transcript (may be null).
 * lock: lock the element even without fix. The masks are the OR of the container states
 * before and after fixing; the no-data and unreferenced counts come from a rebuild (0). */
tbs_status_t ck_elem_session(vob_vob_h_t vobh, const char *view, tbs_dbid_t element, uint32_t flags, int lock, int fix,
                             int no_prompt, uint32_t loss_limit_low, uint32_t loss_limit_high, int ignore_locks,
                             FILE *transcript, ck_cont_state_t *initial_mask, ck_cont_state_t *final_mask,
                             int *ndata_count, int *unreferenced_count);
/* The same with ignore_bogus_pnames: malformed container references do not disable fixing. */
tbs_status_t ck_elem_session_int(vob_vob_h_t vobh, const char *view, tbs_dbid_t element, uint32_t flags, int lock,
                                 int fix, int no_prompt, uint32_t loss_limit_low, uint32_t loss_limit_high,
                                 int ignore_locks, FILE *transcript, int ignore_bogus_pnames,
                                 ck_cont_state_t *initial_mask, ck_cont_state_t *final_mask, int *ndata_count,
                                 int *unreferenced_count);
/* The public call: fixing only on the VOB's host and, with ignore_locks, only on a locked VOB
 * (else 1001); the transcript kept in log_dir (made when create_log_dir is set). */
tbs_status_t vob_ck_elem_session(vob_vob_h_t vobh, const char *view, tbs_dbid_t element, uint32_t flags, int lock,
                                 int fix, int no_prompt, uint32_t loss_limit_low, uint32_t loss_limit_high,
                                 int ignore_locks, const char *log_dir, int create_log_dir,
                                 ck_cont_state_t *initial_mask, ck_cont_state_t *final_mask, int *ndata_count,
                                 int *unreferenced_count);
/* *reconstructed: the rebuild updated the database (update state 2), or its commit was under
 * way (state 1) and the reconstruction event is in the database. */
tbs_status_t ck_elem_was_reconstructed(const ck_elem_session_t *session, int *reconstructed);
/* The entry an optimized rebind clones (-1: none): fewest missing versions, then fewest extra
 * versions, then the earlier entry. When that entry lacks versions, an element of more than one
 * container gets none; an element of one container takes, among the entries with summary 2, 3
 * or 4, the newest latest time, then fewer missing versions, then the earlier entry. An entry
 * lacking root_version (0: none) is never taken. */
int ck_elem_select_best_diff_set_cont(const ck_elem_diff_set_t *evaluation, int cont_count,
                                      const elem_info_ver_t *root_version);
/* Test hook: run between the rebuild's check and its update (null removes it). */
void ck_elem_set_update_hook(void (*hook)(void *context), void *context);
/* The container setup of one element: containers outside the element's related directory or
 * with names that do not fit the patterns are renamed through the VOB server and in the
 * database ("reconstruct" event); a missing one is rebuilt by the check session without data
 * loss. The transcript argument is not written to. Failures count the element as failed. */
tbs_status_t ck_elem_setup_elem(vob_vob_h_t vobh, const char *view, tbs_dbid_t element, int fix, int no_prompt,
                                int ignore_locks, FILE *transcript, ck_elem_setup_stats_t *stats);
/* The public call: the checks and transcript of vob_ck_elem_session, then the setup; element
 * text 67 when the element is neither originally in order nor set up. */
tbs_status_t vob_ck_elem_setup(vob_vob_h_t vobh, const char *view, tbs_dbid_t element, int fix, int no_prompt,
                               int ignore_locks, const char *log_dir, int create_log_dir);
/* The element as the setup reads it (second: the re-read inside the update); delta managers'
 * elements as their main branch's version 0 only. Each out argument may be null; the related
 * directory ends with a separator. */
tbs_status_t setup_get_elem_info(size_t mgr_size, char *mgr_name, size_t pool_size, char *pool_pname,
                                 vob_vob_h_t vobh, tbs_dbid_t element, int second, elem_info_t **info,
                                 size_t related_size, char *related);
/* The element's pathname in the view, or its identifier as text when there is none. */
tbs_status_t ck_elem_get_elem_pname(vob_vob_h_t vobh, tbs_dbid_t element, const char *view, size_t size, char *buffer);

#ifdef __cplusplus
}
#endif

#endif
