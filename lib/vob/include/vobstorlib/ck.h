/* The VOB checker's shared parts: container states, the pool-operations objects that hide
 * the difference between source and derived pools, and the container helpers every checker
 * session uses. */
#ifndef VOBSTORLIB_CK_H
#define VOBSTORLIB_CK_H

#include <stddef.h>
#include <stdint.h>

#include "kssvclib/hash.h"
#include "kssvclib/stg.h"
#include "tbs_ids.h"
#include "tbs_status.h"
#include "vob_types.h"
#include "vobstorlib/map.h"

/* Container state bits. The fixed bit is a sub-attribute of the other three; the
 * unreferenced states of the pool passes use other bits of the same word. 0 is healthy. */
typedef uint32_t ck_cont_state_t;
#define CK_CONT_MISSING 0x1u
#define CK_CONT_MISPROTECTED 0x2u
#define CK_CONT_CORRUPT_A 0x10u
#define CK_CONT_CORRUPT_B 0x20u
#define CK_CONT_CORRUPT 0x30u
#define CK_CONT_FIXED 0x200000u
/* Missing or corrupt: the states a rebuild or a deletion repairs. */
#define CK_CONT_BROKEN (CK_CONT_MISSING | CK_CONT_CORRUPT)

/* The table of distinct protection-problem descriptions a session keeps. */
#define CK_PROT_INFO_MAX_BYTES 50000u


/* One container the VOB database references: the container, the object that owns it (an
 * element for source pools, a derived object for derived pools) and the object's pool. */
typedef struct ck_db_cont {
    tbs_dbid_t container;
    tbs_dbid_t object;
    tbs_dbid_t pool;
} ck_db_cont_t;

/* The cursor of one enumeration of referenced containers (a source-pool or a derived-pool
 * cursor; each kind refuses the other). Null before the first call and after the last. */
typedef struct ck_db_cont_cursor ck_db_cont_cursor_t;
/* The cursor over every version and derived-object version of a VOB. */
typedef struct ck_ver_cursor ck_ver_cursor_t;

/* Most derived-pool entries one call hands out. */
#define CK_DPOOL_BATCH_MAX 128

struct log_set;
struct log;

/* A pool-operations object: what differs between the checks of source and derived pools. */
typedef struct ck_psop ck_psop_t;
typedef struct ck_psop_ops {
    /* 0: nothing to release; 0. */
    tbs_status_t (*release)(ck_psop_t *psop);
    /* 1: ck_spool_close_db_cont_cursor or ck_dpool_close_db_cont_cursor. */
    tbs_status_t (*close_cursor)(ck_psop_t *psop, vob_vob_h_t vobh, ck_db_cont_cursor_t **cursor);
    /* 2: ck_spool_next_db_conts or ck_dpool_next_db_conts. */
    tbs_status_t (*next_conts)(ck_psop_t *psop, vob_vob_h_t vobh, ck_db_cont_cursor_t **cursor, int batch,
                               ck_db_cont_t *entries, int *count);
    /* 3: 1 when an unreferenced container in a broken object's directory may be needed
     * (source pools), 0 otherwise. */
    int (*keeps_related)(ck_psop_t *psop);
    /* 4: the fixing session on one broken object (*object: its dbid), with the session's
     * transcript; *lost: versions made no-data (source) or 1 for a deleted derived object. */
    tbs_status_t (*fix_object)(ck_psop_t *psop, vob_vob_h_t vobh, const char *view, struct log_set *logs,
                               struct log *transcript, int no_prompt, uint32_t loss_limit_low,
                               uint32_t loss_limit_high, int ignore_locks, uint32_t check_flags,
                               const tbs_dbid_t *object, ck_cont_state_t *initial_mask, ck_cont_state_t *final_mask,
                               int *lost);
    /* 5: 2, an unreferenced container goes to the pool's lost and found area. */
    int (*unref_disposal)(ck_psop_t *psop);
    /* 6: the object's display name. */
    tbs_status_t (*obj_to_pname)(ck_psop_t *psop, vob_vob_h_t vobh, tbs_dbid_t object, const char *view, size_t size,
                                 char *buffer);
} ck_psop_ops_t;
struct ck_psop {
    const ck_psop_ops_t *ops;
    int state;
};

#ifdef __cplusplus
extern "C" {
#endif

/* The container state of the VOB server's container-check state: its bit 2 is misprotected,
 * its bit 1 missing, other bits are dropped (the server reports no corruption, so the corrupt
 * states never arise from a check). Returns 0. */
tbs_status_t ck_utl_pstate2cstate(uint32_t server_state, ck_cont_state_t *state);
/* The words of the state ("misprotected", "missing", "unrecognized_state") joined by the
 * services catalog's separator; "" for a healthy state. A static text the next call
 * overwrites. */
const char *ck_utl_cont_state_to_str(ck_cont_state_t state);
/* Interns description in *table (made on first use, *size counting each stored text plus one
 * byte). Returns the stored copy, with *known set when it was there already; past
 * CK_PROT_INFO_MAX_BYTES a new description comes back as the stored "vob/ck_pool" text 40 with
 * *full set. A null or empty description gives null. Free the table with
 * ck_utl_free_fs_cont_prot_info. */
const char *ck_utl_add_fs_cont_prot_info(hash_table_t **table, size_t *size, const char *description, int *known,
                                         int *full);
/* Frees a table of ck_utl_add_fs_cont_prot_info with its texts and clears both words. */
void ck_utl_free_fs_cont_prot_info(hash_table_t **table, size_t *size);
/* Prints the problem line of one container (nothing for a healthy one, or when the check flags
 * ask for neither missing/corrupt (1) nor misprotected (2) containers); with no_frame clear,
 * between the report's header and trailer. pool_pname may be empty. */
void ck_utl_report_ref_cont_problems(uint32_t check_flags, int no_frame, const char *object_name,
                                     const char *pool_pname, const char *cont_pname, ck_cont_state_t state,
                                     const char *prot_description);
/* *referenced 1 when the VOB database knows the container pathname. A database failure is
 * reported and returned. */
tbs_status_t ck_utl_cont_is_referenced(vob_vob_h_t vobh, const char *cont_pname, int *referenced);
/* *correct 1 when the container pathname (either separator) begins with expected_dir (given
 * with its trailing "\"), or is the bogus temporary relocation name. 1084 for a pathname of
 * 1024 bytes or more. */
tbs_status_t ck_utl_is_correct_cont_dir(const char *expected_dir, const char *cont_pname, int *correct);
/* *locked 1 when the VOB object is locked; an unlocked VOB prints "vob/ck_cmsg" text 29
 * unless quiet. Other failures of the lock read are returned. */
tbs_status_t ck_utl_is_vob_locked(vob_vob_h_t vobh, int quiet, int *locked);
/* The object's pathname in the view into buffer, or "" (also when it cannot be formed, when
 * there is no VOB handle or the view is empty). 1001 when a transaction is open. */
tbs_status_t ck_utl_obj_to_pname(vob_vob_h_t vobh, tbs_dbid_t object, const char *view, size_t size, char *buffer);

/* The next version of the VOB (versions, then derived-object versions) into *version, 0
 * between batches; *cursor is null before the first call and comes back null once every
 * version was handed out (that call hands out none). A failure keeps the cursor. */
tbs_status_t ck_next_ver(vob_vob_h_t vobh, ck_ver_cursor_t **cursor, tbs_dbid_t *version);
/* Frees the cursor and nulls the slot; null gives 0. */
tbs_status_t ck_ver_cursor_close(vob_vob_h_t vobh, ck_ver_cursor_t **cursor);

/* Up to batch entries of the source containers the database references, each container
 * once (several versions share one). *cursor starts null and comes back null when the
 * enumeration is over; the call after the last batch hands out none. A cursor of the
 * derived kind: internal error, 1001, cursor untouched. A database failure is reported,
 * closes the cursor and is returned with no entries. */
tbs_status_t ck_spool_next_db_conts(vob_vob_h_t vobh, ck_db_cont_cursor_t **cursor, int batch, ck_db_cont_t *entries,
                                    int *count);
/* The same over derived objects with data in a derived pool, at most CK_DPOOL_BATCH_MAX a
 * call. */
tbs_status_t ck_dpool_next_db_conts(vob_vob_h_t vobh, ck_db_cont_cursor_t **cursor, int batch, ck_db_cont_t *entries,
                                    int *count);
/* Free a cursor of their kind and null the slot; null gives 0; a cursor of the other kind:
 * internal error, 1001, cursor untouched. */
tbs_status_t ck_spool_close_db_cont_cursor(vob_vob_h_t vobh, ck_db_cont_cursor_t **cursor);
tbs_status_t ck_dpool_close_db_cont_cursor(vob_vob_h_t vobh, ck_db_cont_cursor_t **cursor);

/* Fill *psop with the operations of source pools, or of derived pools, and state 0; 0. */
tbs_status_t ck_spool_create_psop_obj(ck_psop_t *psop);
tbs_status_t ck_dpool_create_psop_obj(ck_psop_t *psop);

/* The roots check: the storage directories of the pools of the kind and the pool objects of
 * the database must describe each other exactly. Problems are printed, then both inventories,
 * and the result is 1001. *lacking_identity counts the pools whose directory has no identity
 * information (each warned about). */
tbs_status_t ck_pool_check_pool_roots(vob_vob_h_t vobh, stg_area_t area, int pool_kind, int *lacking_identity);
/* The same comparison without the warnings, then the identity information is written for each
 * pool whose one directory lacks it: after naming them and asking (default no) unless
 * no_question is set. A write failure stops and is returned; *lacking_identity is what is
 * still lacking. */
tbs_status_t ck_pool_setup_pool_id_info(vob_vob_h_t vobh, stg_area_t area, int pool_kind, int no_question,
                                        int *lacking_identity);

#ifdef __cplusplus
}
#endif

#endif
