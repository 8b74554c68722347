/* The derived-object check session: the container of one shared derived object is checked
 * and, when fixing, reprotected or (when missing) the derived object deleted from the VOB. */
#ifndef VOBSTORLIB_CK_DO_H
#define VOBSTORLIB_CK_DO_H

#include <stdio.h>

#include "kssvclib/stg.h"
#include "tbssvclib/tbs_fstat.h"
#include "vobstorlib/ck.h"

typedef struct ck_do_info {
    tbs_dbid_t dbid;
    tbs_fstat_db_t fstat;
    tbs_oid_t oid;
    int location_kind; /* 0: not shared, no container of its own */
    tbs_dbid_t container;
    tbs_dbid_t pool;
    char *cont_pname;
    ck_cont_state_t cont_state;
    char *prot_description; /* "" when none */
} ck_do_info_t;

typedef struct ck_do_session {
    stg_area_t area;
    vob_vob_h_t vobh;
    const char *view;
    tbs_dbid_t dobj;
    uint32_t flags; /* 1 missing and corrupt, 2 misprotected; 0 is taken as 15 */
    int fix;
    int no_prompt;
    FILE *transcript;
    ck_do_info_t info;
    char *do_pname;
    char *pool_pname;
    ck_cont_state_t initial_mask;
    ck_cont_state_t final_mask;
    int misprotected_count; /* -1 until checked */
    int missing_count;
    int deleted;
    int fixed_protections;
    int deleted_count;
} ck_do_session_t;

#ifdef __cplusplus
extern "C" {
#endif

/* The session on one derived object, its lines also written to transcript (may be null).
 * *deleted is set when the derived object was deleted. 1001 (after the message) for an open
 * transaction, a VOB server without the checker, an object that is no shared derived object. */
tbs_status_t ck_do_session(vob_vob_h_t vobh, const char *view, tbs_dbid_t dobj, uint32_t flags, int fix,
                           int no_prompt, FILE *transcript, ck_cont_state_t *initial_mask,
                           ck_cont_state_t *final_mask, int *deleted);
/* The public call: fixing only on the VOB's host (else 1001), the transcript kept in the log
 * directory (made when create_log_dir is set; "NUL" or "" for none). */
tbs_status_t vob_ck_do_session(vob_vob_h_t vobh, const char *view, tbs_dbid_t dobj, uint32_t flags, int fix,
                               int no_prompt, const char *log_dir, int create_log_dir, ck_cont_state_t *initial_mask,
                               ck_cont_state_t *final_mask, int *deleted);
/* The derived object's first name extended with its identifier; the view is not used. */
tbs_status_t ck_do_get_do_pname(vob_vob_h_t vobh, tbs_dbid_t dobj, const char *view, size_t size, char *buffer);

#ifdef __cplusplus
}
#endif

#endif
