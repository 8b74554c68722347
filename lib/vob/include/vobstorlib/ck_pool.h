/* Pool checks of the VOB checker: the pool check session that compares the storage pools of
 * one kind with the VOB database (referenced and unreferenced containers), and the setup run
 * that prepares a VOB for checking. */
#ifndef VOBSTORLIB_CK_POOL_H
#define VOBSTORLIB_CK_POOL_H

#include <stdint.h>

#include "vobstorlib/ck.h"

/* Check flags of a pool session (0 stands for all). */
#define CK_POOL_CHECK_NDATA 0x1u
#define CK_POOL_CHECK_MISPROTECTED 0x2u
#define CK_POOL_CHECK_UNREFERENCED 0x4u

/* Unreferenced container states (bits of the container state word). Each container checked
 * gets one of 0, UNREF, NEEDED, UNDER_AGE, SCHEDULED; a move adds MOVED to UNREF. */
#define CK_CONT_UNREF 0x4u
#define CK_CONT_UNREF_NEEDED 0x10000u
#define CK_CONT_UNREF_UNDER_AGE 0x20000u
#define CK_CONT_UNREF_SCHEDULED 0x40000u
#define CK_CONT_UNREF_MOVED 0x100000u

/* The counts of the referenced-container pass, per pool and in total. */
typedef struct ck_ref_stats {
    int objs_checked;
    int conts_checked;
    int conts_broken;
    int conts_missing;
    int conts_corrupt;
    int conts_misprotected;
    int objs_with_problems;
    int objs_missing;
    int objs_corrupt;
    int objs_misprotected;
    int conts_unexpected_pname;
    int fixed_objs;
    int fixed_init_misprotected;
    int fixed_init_missing;
    int fixed_init_corrupt;
    int fixed_with_problems;
    int fixed_final_misprotected;
    int fixed_final_missing;
    int fixed_final_corrupt;
    int fixed_data_loss;
    int lost_items;
} ck_ref_stats_t;

/* The counts of the unreferenced-container pass; kilobytes are (size + 512) / 1024. */
typedef struct ck_unref_stats {
    int checked;
    int64_t checked_kb;
    int unref;
    int64_t unref_kb;
    int under_age;
    int64_t under_age_kb;
    int maybe_needed;
    int64_t maybe_needed_kb;
    int scheduled;
    int64_t scheduled_kb;
    int empty;
    int moved;
    int64_t moved_kb;
} ck_unref_stats_t;

/* One pool's statistics record. */
typedef struct ck_pool_stats {
    ck_ref_stats_t ref;
    ck_unref_stats_t unref;
} ck_pool_stats_t;

/* One entry of the pool statistics vector handed to the notifications. */
typedef struct ck_pool_stats_desc {
    tbs_dbid_t pool;
    const char *pname;
    ck_pool_stats_t *stats;
} ck_pool_stats_desc_t;
#define CK_POOL_STATS_DESC_MAX 20

/* The caller's notifications. Every slot is null (the step's text goes to the caller's output
 * and the transcript), CK_POOL_NOTIFY_HANDLED (the step's text goes to the transcript only;
 * nothing is called) or a function (called; text as for HANDLED). A function answering
 * non-zero stops the running pass. A null fix-begun slot asks the user. */
#define CK_POOL_NOTIFY_HANDLED(type) ((type)(intptr_t)-1)

typedef struct ck_pool_ref_notify ck_pool_ref_notify_t;
struct ck_pool_ref_notify {
    void *user;
    int (*check_begun)(ck_pool_ref_notify_t *sub);
    int (*cont_checked)(ck_pool_ref_notify_t *sub, tbs_dbid_t object, const tbs_oid_t *oid, const char *obj_pname,
                        tbs_dbid_t pool, const char *pool_pname, const char *cont_pname, ck_cont_state_t state,
                        const char *prot_description);
    int (*check_ended)(ck_pool_ref_notify_t *sub, int count, ck_pool_stats_desc_t *stats);
    int (*fix_begun)(ck_pool_ref_notify_t *sub);
    int (*obj_fix_begun)(ck_pool_ref_notify_t *sub, tbs_dbid_t object, const tbs_oid_t *oid, const char *obj_pname,
                         ck_cont_state_t state, tbs_dbid_t pool, const char *pool_pname);
    int (*obj_fix_ended)(ck_pool_ref_notify_t *sub, tbs_dbid_t object, const tbs_oid_t *oid, const char *obj_pname,
                         tbs_status_t status, ck_cont_state_t initial, ck_cont_state_t final_state, int lost,
                         tbs_dbid_t pool, const char *pool_pname);
    int (*fix_ended)(ck_pool_ref_notify_t *sub, int count, ck_pool_stats_desc_t *stats);
};

typedef struct ck_pool_unref_notify ck_pool_unref_notify_t;
struct ck_pool_unref_notify {
    void *user;
    int (*check_begun)(ck_pool_unref_notify_t *sub);
    int (*cont_checked)(ck_pool_unref_notify_t *sub, tbs_dbid_t pool, const char *pool_pname, const char *cont_pname,
                        uint32_t size_low, uint32_t size_high, uint32_t mtime_low, uint32_t mtime_high,
                        ck_cont_state_t state);
    int (*check_ended)(ck_pool_unref_notify_t *sub, int count, ck_pool_stats_desc_t *stats);
    int (*fix_begun)(ck_pool_unref_notify_t *sub);
    int (*move_begun)(ck_pool_unref_notify_t *sub, tbs_dbid_t pool, const char *pool_pname, const char *cont_pname,
                      ck_cont_state_t state);
    int (*moved)(ck_pool_unref_notify_t *sub, tbs_dbid_t pool, const char *pool_pname, const char *cont_pname,
                 ck_cont_state_t state, const char *new_name);
    int (*fix_ended)(ck_pool_unref_notify_t *sub, int count, ck_pool_stats_desc_t *stats);
};

typedef struct ck_pool_notify ck_pool_notify_t;
struct ck_pool_notify {
    void *user;
    int (*session_begun)(ck_pool_notify_t *record, const char *log_set_dir, const char *transcript_path);
    ck_pool_ref_notify_t ref;
    ck_pool_unref_notify_t unref;
    int (*session_ended)(ck_pool_notify_t *record, int count, ck_pool_stats_desc_t *stats);
};

/* The session record (internal). */
typedef struct ck_pool_sess ck_pool_sess_t;

#ifdef __cplusplus
extern "C" {
#endif

/* One pool check session on the pools of pool_kind (all of them when pool_count is 0): the
 * pool roots, then the referenced-container pass and, with check flag 4, the unreferenced
 * one; with fix, broken objects are repaired and unreferenced containers moved to their
 * pool's lost and found area. log_dir receives "summary" and ".summary" (appended) and the
 * set "poolkind_<kind>" with its "transcript" (and "ref_cont_data" / "unref_cont_data" with
 * data_file); it is made when create_log_dir is set, else it must exist. Batch at most 128;
 * check flags 0 mean all; age_limit -1 or below 3600 means 3600 (other negatives: 1001);
 * notify is required. */
tbs_status_t ck_pool_session(vob_vob_h_t vobh, const char *view, const char *log_dir, int create_log_dir, int fix,
                             int no_prompt, uint32_t loss_limit_low, uint32_t loss_limit_high, int ignore_locks,
                             const void *pool_locks, int pool_kind, int pool_count, const tbs_dbid_t *pools,
                             int batch, uint32_t check_flags, int data_file, int age_limit,
                             ck_pool_notify_t *notify);
/* ck_pool_session inside the public call frame. */
tbs_status_t vob_ck_pool_session(vob_vob_h_t vobh, const char *view, const char *log_dir, int create_log_dir,
                                 int fix, int no_prompt, uint32_t loss_limit_low, uint32_t loss_limit_high,
                                 int ignore_locks, const void *pool_locks, int pool_kind, int pool_count,
                                 const tbs_dbid_t *pools, int batch, uint32_t check_flags, int data_file,
                                 int age_limit, ck_pool_notify_t *notify);
/* The cache action (MAP_CACHE_*) on the pool-kind cache, then on the name cache, of the
 * session's VOB handle. */
tbs_status_t ck_pool_cache_action(ck_pool_sess_t *session, int action);
/* The statistics of the session's selected pools, at most max (and at most 20) of them, into
 * vector; their number into *count. 0. */
tbs_status_t ck_pool_init_pool_stats_desc_vec(ck_pool_sess_t *session, int max, int *count,
                                              ck_pool_stats_desc_t *vector);
/* One statistics block (name printed when not null or empty); part 1 check, 2 fix, 0 both. */
void ck_pool_report_ref_pass_stats(const char *name, int part, const ck_ref_stats_t *stats);
void ck_pool_report_unref_pass_stats(const char *name, int part, const ck_unref_stats_t *stats);

/* The setup run of a pool kind: source pools get the type-manager check; the roots are
 * checked and, with fix, missing identity information is written (asking unless no_prompt);
 * source pools then have every file element's containers set up (ck_elem_setup_elem). The
 * run is printed and written to the log "transcript" of log_dir (made when create_log_dir is
 * set). 0 when everything is set up, else 1001 after the summary; the batch size of the
 * element walk is at most 128. */
tbs_status_t ck_pool_setup(vob_vob_h_t vobh, const char *view, const char *log_dir, int create_log_dir, int fix,
                           int no_prompt, int ignore_locks, int pool_kind, int batch);
/* ck_pool_setup inside the public call frame. */
tbs_status_t vob_ck_pool_setup(vob_vob_h_t vobh, const char *view, const char *log_dir, int create_log_dir, int fix,
                               int no_prompt, int ignore_locks, int pool_kind, int batch);

#ifdef __cplusplus
}
#endif

#endif
