/* Branch reads: a branch's element, predecessor version, parent and sub-branches, versions by
 * number, label and time, its path name, and its checkout by a view.
 *
 * Every read runs in a read transaction level of its own, nested in any transaction the
 * caller holds; on failure its outputs are cleared and that level is aborted. A null branch
 * (or other object argument) or a null output is an internal error and 1072; while failure
 * tracing of "vob/branch" is on, an object of the wrong meta type is an internal error and
 * 1001. Database failures are reported and answer their library status. */
#ifndef VOBSTORLIB_BRANCH_H
#define VOBSTORLIB_BRANCH_H

#include <stddef.h>
#include <sys/time.h>

#include "kssvclib/imsg.h"
#include "tbs_ids.h"
#include "tbs_status.h"
#include "tbssvclib/tbs_fstat.h"
#include "vobstorlib/map.h"
#include "vobstorlib/ob_cursor.h"
#include "vobstorlib/ver.h"

/* Room callers give a branch path name. */
enum { BRANCH_PNAME_SIZE = 1024 };

/* Indexes of the "vob/branch" catalog printed by the reads. */
enum {
    BRANCH_MSG_SAME_TYPE = 7,
    BRANCH_MSG_LOST_FOUND_CHECKOUT = 8,
    BRANCH_MSG_CHANGED_TYPE = 10,         /* old type name, new type name (a comment) */
    BRANCH_MSG_NOT_CHECKED_OUT = 12,      /* branch path name, view id */
    BRANCH_MSG_CHECKED_OUT_RESERVED = 13, /* branch path name, view tag, host, storage path */
    BRANCH_MSG_CHECKED_OUT_UNRESERVED = 14, /* branch path name, view tag, host, storage path */
    BRANCH_MSG_ALREADY_CHECKED_OUT = 15,  /* branch path name, view tag, host, storage path */
    BRANCH_MSG_CHANGE_HLINK = 22,
    BRANCH_MSG_UNCO_REFETCH = 23,         /* branch dbid */
    BRANCH_MSG_PENDING_CLEAR_BRANCH = 27, /* branch path name */
    BRANCH_MSG_PENDING_CLEAR = 28,
    BRANCH_MSG_PENDING_SET = 29,
    BRANCH_MSG_LOG_OPEN_FAILED = 30, /* path of the length-mismatch log */
    BRANCH_MSG_LOG_STORED = 31       /* path of the length-mismatch log */
};

/* Object flag bits of the pending reserved checkout (from feature level 6): on a branch, a
 * reserved checkout waits for mastership; on a checked-out version, it was made while its
 * branch was pending, and (with the second bit) made at this replica. */
enum { BRANCH_FLAG_PENDING_RESERVED = 0x8000000, BRANCH_FLAG_PENDING_HERE = 0x10000000 };

#ifdef __cplusplus
extern "C" {
#endif

/* The "vob/branch" catalog (library "vob_lib", facility 20, 33 texts). */
const imsg_msg_table_t *_branch_vob_msg_table_adr(void);

/* The branch's element. */
tbs_status_t branch_get_elem(vob_vob_h_t vobh, tbs_dbid_t branch, tbs_dbid_t *element);
/* The version the branch was sprouted from; 0 for an element's main branch. */
tbs_status_t branch_get_pred_ver(vob_vob_h_t vobh, tbs_dbid_t branch, tbs_dbid_t *version);
/* The branch of the version the branch was sprouted from; 0 (status 0) for a main branch. */
tbs_status_t branch_get_parent_branch(vob_vob_h_t vobh, tbs_dbid_t branch, tbs_dbid_t *parent);
/* The sub-branch of branch_type sprouted from a version of the branch; 1002 when none. */
tbs_status_t branch_get_sub_branch(vob_vob_h_t vobh, tbs_dbid_t branch, tbs_dbid_t branch_type,
                                   tbs_dbid_t *sub_branch);
/* The version with that number on the branch; 1002 when none. */
tbs_status_t branch_get_ver(vob_vob_h_t vobh, tbs_dbid_t branch, vob_ver_num_t number, tbs_dbid_t *version);
/* The number the next version on the branch will get. */
tbs_status_t branch_get_next_ver_num(vob_vob_h_t vobh, tbs_dbid_t branch, vob_ver_num_t *number);
/* The latest version on the branch as of time_limit (null or both words 0: no limit), and
 * in *flag the inverse of the server's flag of its answer; 1002 (version 0, flag 1) when the
 * branch has no version then. */
tbs_status_t branch_get_time_latest_ver(vob_vob_h_t vobh, tbs_dbid_t branch, const struct timeval *time_limit,
                                        tbs_dbid_t *version, int *flag);
/* branch_get_time_latest_ver without a limit, the flag dropped. */
tbs_status_t branch_get_latest_ver(vob_vob_h_t vobh, tbs_dbid_t branch, tbs_dbid_t *version);
/* The version of the branch that carries a label of label_type; the predefined type LATEST
 * answers branch_get_time_latest_ver with the limit (which sets *flag), any other type
 * ignores the limit (flag 0). 1002 when no version carries it. */
tbs_status_t branch_get_time_label_ver(vob_vob_h_t vobh, tbs_dbid_t branch, tbs_dbid_t label_type,
                                       const struct timeval *time_limit, tbs_dbid_t *version, int *flag);
/* branch_get_time_label_ver without a limit, the flag dropped. */
tbs_status_t branch_get_label_ver(vob_vob_h_t vobh, tbs_dbid_t branch, tbs_dbid_t label_type, tbs_dbid_t *version);
/* The branch path name: a backslash and the branch type's name for each branch from the
 * element's main branch down to this one ("\main\dev"). A name that does not fit the buffer
 * is an internal error and 1001 (the buffer then holds the names that fitted). */
tbs_status_t branch_get_pname(vob_vob_h_t vobh, tbs_dbid_t branch, size_t size, char *buffer);
/* The next branch name of a path name from *position: separators ("\" and "/") are skipped,
 * the name copied into the buffer and *position moved past it. A null path name or a
 * position at its end gives 0 and the empty name. A name that does not fit is an internal
 * error and 1084. */
tbs_status_t branch_pname_next_brname(const char *pname, size_t *position, size_t size, char *buffer);
/* The checkout of the branch by the view with view_uuid, into *checkout (may be null) and,
 * when info is given, the checkout record (its view uuid, and as the checkout's replica the
 * master of the checked-out version). No checkout, or a view the VOB does not know: 1002 when
 * quiet; otherwise the error "Branch ... of element is not checked out to view ..." naming
 * the view by tag, host:path or uuid (whichever is given first), and 1001. */
tbs_status_t branch_get_ckout(vob_vob_h_t vobh, tbs_dbid_t branch, const char *view_tag, const char *view_host,
                              const char *view_path, const tbs_uuid_t *view_uuid, int quiet, tbs_dbid_t *checkout,
                              ver_ckout_info_t *info);
/* The version checked out on the branch to the view; 1002 when none. */
tbs_status_t branch_get_ckout_ver(vob_vob_h_t vobh, tbs_dbid_t branch, const tbs_uuid_t *view_uuid,
                                  tbs_dbid_t *version);
/* Whether the view may cancel its checkout of the branch: the checkout (into *info when
 * given) as branch_get_ckout finds it, not quiet, then the uncheckout access check of the
 * checked-out version. */
tbs_status_t branch_ok_to_uncheckout(vob_vob_h_t vobh, tbs_dbid_t branch, const tbs_uuid_t *view_uuid,
                                     const char *view_tag, int unused, ver_ckout_info_t *info);
/* Batch iterators (ob_cursor_t protocol) over the branch's sub-branches and versions. */
tbs_status_t branch_next_sub_branches(vob_vob_h_t vobh, tbs_dbid_t branch, ob_cursor_t **cursor, int max,
                                      tbs_dbid_t *branches, int *count);
tbs_status_t branch_next_vers(vob_vob_h_t vobh, tbs_dbid_t branch, ob_cursor_t **cursor, int max,
                              tbs_dbid_t *versions, int *count);
/* The element of each of count branches into elements and, with want_crdes, the root
 * directory element of its component into crdes (may be null without want_crdes). A crde the
 * database answers as 0 is the VOB's root directory element when that carries the component
 * root hyperlink. 50 branches per call with crdes, 100 without. */
tbs_status_t branch_get_elems_crdes(vob_vob_h_t vobh, int want_crdes, int count, const tbs_dbid_t *branches,
                                    tbs_dbid_t *elements, tbs_dbid_t *crdes);
/* *flag 1 when, on a replicated VOB with modification by non-master replicas enabled, a
 * label on some version of the branch may not be changed here; else 0. */
tbs_status_t branch_check_modmaster(vob_vob_h_t vobh, tbs_dbid_t branch, int *flag);

/* Checkout and uncheckout: loggable writes. Each runs in one write transaction level nested
 * in the caller's; a failure aborts it, so nothing of the write survives. entry is a
 * received operation-log entry to replay (the other arguments then come from it: pass
 * nulls), else null; replay answers 1027 for an entry already applied, 1028 when the entry
 * names an object this VOB lacks, 1001 after the out-of-sequence message. */

/* Checks out branch for the view (view_uuid, view_host, view_stg_path): a new version of the
 * element taken from from_ver (0: the branch's latest) with a checkout record, its checkout
 * event, the merge arrows from merge_from (count merge_count) and, for a directory with
 * copy_dir, its predecessor's entries. non_mastered checks out a branch this replica does not
 * master. With log set, a replicated VOB gets a checkout entry. The new version into
 * *ckout_ver (0 on failure). Refusals: lost+found (message 8), another view's reserved
 * checkout (13), the element already checked out to the view (15): 1001; a feature level too
 * low: 1043; the access checks' statuses. */
tbs_status_t branch_checkout_loggable(vob_vob_h_t vobh, tbs_dbid_t branch, const char *view_host,
                                      const char *view_stg_path, const tbs_uuid_t *view_uuid, tbs_dbid_t from_ver,
                                      tbs_boolean_t reserved, const tbs_dbid_t *merge_from, int merge_count,
                                      const vob_event_info_t *event, tbs_boolean_t non_mastered,
                                      const struct vob_oplog_entry *entry, int log, int copy_dir,
                                      tbs_dbid_t *ckout_ver);
/* branch_checkout_loggable with log and copy_dir set. */
tbs_status_t branch_checkout(vob_vob_h_t vobh, tbs_dbid_t branch, const char *view_host, const char *view_stg_path,
                             const tbs_uuid_t *view_uuid, tbs_dbid_t from_ver, tbs_boolean_t reserved,
                             const tbs_dbid_t *merge_from, int merge_count, const vob_event_info_t *event,
                             tbs_boolean_t non_mastered, const struct vob_oplog_entry *entry, tbs_dbid_t *ckout_ver);
/* Whether a reserved checkout of another view holds branch. None: 0, *reserved 0. One: with
 * quiet, 0 with *reserved 1 and the holder's uuid in *view_uuid (either output may be null);
 * without, message 13 and 1001. */
tbs_status_t branch_check_reserved(vob_vob_h_t vobh, tbs_dbid_t branch, int quiet, int *reserved,
                                   tbs_uuid_t *view_uuid);

/* Cancels the view's checkout of branch: the checked-out version is deleted with its
 * checkout record, after its activity's Change hyperlink has been removed outside any
 * transaction (put back when the uncheckout then fails). With srfm, from feature level 6,
 * the branch leaves its pending state. view_tag only names the view in a refusal. With log
 * set, a replicated VOB gets an uncheckout entry. Replaying, a version without a checkout
 * record is 1028; a checkout changed between the two readings is message 23 and 1035. */
tbs_status_t branch_uncheckout_loggable(vob_vob_h_t vobh, tbs_dbid_t branch, int srfm, const tbs_uuid_t *view_uuid,
                                        const char *view_tag, const vob_event_info_t *event,
                                        const struct vob_oplog_entry *entry, int log);
/* branch_uncheckout_loggable with log set. */
tbs_status_t branch_uncheckout(vob_vob_h_t vobh, tbs_dbid_t branch, int srfm, const tbs_uuid_t *view_uuid,
                               const char *view_tag, const vob_event_info_t *event,
                               const struct vob_oplog_entry *entry);

/* Checks in the view's checkout of branch (view_uuid, view_host, view_stg_path): the data of
 * data_path (null: none) is stored through the element type's manager with no transaction
 * open (data_store is passed to the version data store), then one write level makes the
 * checked-out version the next of its branch (or number requested, which needs a privileged
 * caller and may not be below the next) with the checkin event, the checkout's other events
 * after it, no checkout record, and on a replicated VOB with log set a checkin entry. A
 * directory element keeps its version's status with owner and group don't-care. data_vobh and
 * data_oid name a data object (its identity becomes the new version's when it is a derived
 * object or unknown and from_file is clear); keep_times keeps the file's times. The new
 * version into *new_ver. Refusals: not checked out (message 12), another view's reservation
 * (13), the predecessor deleted (2) or not the latest (1), a merge already drawn (6), a number
 * too low (5), data of the wrong kind (9), a file changed while stored (26): 1001; a change by
 * another process: 1034. A failure leaves no new container. A failure to clean the old
 * container up after the commit is returned with *new_ver set. A derived object becomes a
 * derived-object version with its names and config record (raised into the VOB; copied from
 * another VOB, whose object then stays); with cr_flag only its record and status are taken.
 * A received derived-object entry stores the config-record chain it carries (without one:
 * message 21, unless HVANE_BAD_CR_NMSG is set). */
tbs_status_t branch_checkin_loggable(vob_vob_h_t vobh, tbs_dbid_t branch, const char *view_host,
                                     const char *view_stg_path, const tbs_uuid_t *view_uuid, vob_vob_h_t data_vobh,
                                     const tbs_oid_t *data_oid, const char *data_path, int from_file, int cr_flag,
                                     int keep_times, const tbs_dbid_t *merge_from, int merge_count, int data_store,
                                     vob_ver_num_t requested, const vob_event_info_t *event,
                                     const struct vob_oplog_entry *entry, int log, tbs_dbid_t *new_ver);
/* branch_checkin_loggable with log set, tried up to 5 times while another process changes the
 * element (1034); the fifth such try prints message 0 when the latest version's container
 * changed meanwhile, else text 18 of the common catalog with its path, and answers 1001. */
tbs_status_t branch_checkin(vob_vob_h_t vobh, tbs_dbid_t branch, const char *view_host, const char *view_stg_path,
                            const tbs_uuid_t *view_uuid, vob_vob_h_t data_vobh, const tbs_oid_t *data_oid,
                            const char *data_path, int from_file, int cr_flag, int keep_times,
                            const tbs_dbid_t *merge_from, int merge_count, int data_store, vob_ver_num_t requested,
                            const vob_event_info_t *event, const struct vob_oplog_entry *entry, tbs_dbid_t *new_ver);
/* Atomic checkin of checked-out versions of several elements of one VOB, in three phases that
 * a driver runs: branch_checkin_atomic_prep for each element (reads and checks, no change),
 * branch_checkin_atomic_fs for each (the type manager stores the data, no transaction open),
 * then, inside one write transaction the driver opens and commits, branch_checkin_atomic_dbw
 * for each. The driver keeps one record per element between the phases, removes the
 * temporary file a text-mode conversion left in store_path (store_is_temp set), and deletes
 * the new containers when the database phase fails; after the commit it cleans the old
 * containers up (ver_upd_cont_del_old). Each element appends an ordinary checkin entry. */
typedef struct branch_ci_elem {
    /* inputs */
    tbs_dbid_t branch;
    const char *view_host;
    const char *view_stg_path;
    tbs_uuid_t view_uuid;
    tbs_oid_t data_oid; /* the null identifier (or the view-private one) for none */
    const char *data_path;
    int cr_flag;
    int keep_times;
    const vob_event_info_t *event;
    tbs_dbid_t element; /* the branch's element */
    int data_store;
    /* preparation */
    tbs_oid_t new_oid;
    tbs_dbid_t eltype;
    tbs_dbid_t pool;
    tbs_fstat_db_t elem_fstat;
    tbs_oid_t element_oid;
    tbs_oid_t branch_oid;
    int data_is_do;
    tbs_fstat_db_t do_fstat;
    tbs_dbid_t checkout;
    ver_ckout_info_t ckout_info;
    vob_ver_num_t ver_num;
    tbs_fstat_db_t data_fstat;
    vob_mtype_t elem_mtype;
    int takes_data_identity;
    tbs_dbid_t do_dbid;
    int store_data;
    int store_is_temp;
    char store_path[1024];
    /* file-system phase */
    tbs_dbid_t data_pred;
    char pred_container[1024];
    char new_container[1024];
    int cont_status;
} branch_ci_elem_t;

/* Reads and checks one element (the checks of branch_checkin, no merges, no requested number)
 * and examines its data file. A null handle, record, event or nil view uuid: internal error,
 * 1001. The refusals of branch_checkin. */
tbs_status_t branch_checkin_atomic_prep(vob_vob_h_t vobh, branch_ci_elem_t *elem);
/* Stores the element's data through its type manager with no transaction open; the data
 * file's size is read again into data_fstat. A failure after a new container was written
 * deletes it. */
tbs_status_t branch_checkin_atomic_fs(vob_vob_h_t vobh, branch_ci_elem_t *elem);
/* The element's database changes inside the driver's open write transaction dbh (no level of
 * its own ends there): the checks again and the checkout, number, pool, data predecessor and
 * container compared with the earlier phases (1034 on any difference, tried 5 times with the
 * closing rule of branch_checkin), the new container recorded (a directory keeps its stored
 * status with owner and group don't-care), the events, the checkout record gone, the version
 * added to its branch and the log entry. The version into *new_ver (0 on failure); the
 * driver aborts its transaction on any failure. */
tbs_status_t branch_checkin_atomic_dbw(vob_vob_h_t vobh, db_db_h_t dbh, branch_ci_elem_t *elem, tbs_dbid_t *new_ver);
/* One try of branch_checkin_atomic_dbw. */
tbs_status_t branch_checkin_atomic_dbw_int(vob_vob_h_t vobh, db_db_h_t dbh, branch_ci_elem_t *elem,
                                           tbs_dbid_t *new_ver);

/* Branch object writes. Each runs in one write transaction level nested in the caller's. */

/* A branch object of branch_type on element under oid, mastered by master (0: none), with
 * fstat (null: a fresh one, its times the event's when it has one) and its creation event
 * recorded for the element (into *event_dbid, may be null). No log entry: the caller logs its
 * whole operation. */
tbs_status_t branch_create(vob_vob_h_t vobh, const tbs_oid_t *oid, tbs_dbid_t branch_type, tbs_dbid_t element,
                           tbs_dbid_t master, const tbs_fstat_db_t *fstat, const vob_event_info_t *event,
                           tbs_dbid_t *branch, tbs_dbid_t *event_dbid);
/* Deletes the branch with its sub-branches and versions (elem_delete_ebv on the branch's
 * element); log: append an "rmbranch" entry on a replicated VOB. */
tbs_status_t branch_delete(vob_vob_h_t vobh, tbs_dbid_t branch, const vob_event_info_t *event, int log);
/* Makes version a member of branch at the event's time. */
tbs_status_t branch_add_ver(vob_vob_h_t vobh, tbs_dbid_t branch, tbs_dbid_t version, const vob_event_info_t *event);
/* Gives branch the type new_type, which the branch-creation rules of that type must allow;
 * the same type is refused (message 7, 1001). The change event's comment names both types.
 * Always logged on a replicated VOB; entry: a received change to replay (other arguments
 * null). */
tbs_status_t branch_change_type(vob_vob_h_t vobh, tbs_dbid_t branch, tbs_dbid_t new_type,
                                const vob_event_info_t *event, const struct vob_oplog_entry *entry);
/* Makes the view's checkout of branch reserved; refused (message 13, 1001) while any reserved
 * checkout holds the branch, the view's own included. Logged on a replicated VOB. */
tbs_status_t branch_reserve(vob_vob_h_t vobh, tbs_dbid_t branch, const char *view_host, const char *view_stg_path,
                            const tbs_uuid_t *view_uuid, const vob_event_info_t *event,
                            const struct vob_oplog_entry *entry);
/* Makes the view's checkout of branch unreserved; an unreserved one is refused (message 14,
 * 1001). Logged on a replicated VOB. */
tbs_status_t branch_unreserve(vob_vob_h_t vobh, tbs_dbid_t branch, const char *view_host, const char *view_stg_path,
                              const tbs_uuid_t *view_uuid, const vob_event_info_t *event,
                              const struct vob_oplog_entry *entry);
/* Clears the pending checkout bits of a branch or of a checked-out version; any other object
 * is left as it is. */
tbs_status_t branch_clear_pending_co_flag(vob_vob_h_t vobh, tbs_dbid_t object);
/* Resets the branch's next generation number. */
tbs_status_t branch_reset_next_gen_num(vob_vob_h_t vobh, tbs_dbid_t branch);

#ifdef __cplusplus
}
#endif

#endif
