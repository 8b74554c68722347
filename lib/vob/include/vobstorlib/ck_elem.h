/* The element check session: the source containers of one file element are checked and, when
 * fixing, misprotected ones reprotected. The rebuild of missing or corrupt containers is not
 * built yet: a fix that needs it ends with "vob/ck_cmsg" text 12 and 1003, nothing changed. */
#ifndef VOBSTORLIB_CK_ELEM_H
#define VOBSTORLIB_CK_ELEM_H

#include <stdio.h>

#include "kssvclib/hash.h"
#include "kssvclib/imsg.h"
#include "kssvclib/stg.h"
#include "vobstorlib/ck.h"
#include "vobstorlib/elem_info.h"

/* One container of the element, attached to its container entry of the element info. */
typedef struct ck_elem_cont_check {
    elem_info_cont_t *cont;
    ck_cont_state_t state;
    const char *prot_description; /* interned in the session's table; null when none */
    int replaced;                 /* a version was moved off this container */
} ck_elem_cont_check_t;

/* One version, attached while missing containers are repaired. */
typedef struct ck_elem_ver_check {
    elem_info_cont_t *current_cont;
    int64_t created;
    char idstr[1024];
    tbs_fstat_db_t fstat;
    int interesting;
} ck_elem_ver_check_t;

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
/* The element's pathname in the view, or its identifier as text when there is none. */
tbs_status_t ck_elem_get_elem_pname(vob_vob_h_t vobh, tbs_dbid_t element, const char *view, size_t size, char *buffer);

#ifdef __cplusplus
}
#endif

#endif
