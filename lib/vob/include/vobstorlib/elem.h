/* Element reads: branches by path name, checkouts, versions by label and version-id string,
 * pools, batches of checkouts, events and labelled versions, and the rules for a new branch.
 *
 * An element is a file element (meta type 5) or a directory element (2). Unless noted, each
 * read runs in a read transaction level of its own, nested in any transaction the caller
 * holds; on failure its outputs are cleared and that level is aborted. A null element or
 * other object argument, or a null output, is an internal error and 1072; while failure
 * tracing of "vob/elem" is on, an object of the wrong meta type is an internal error and
 * 1001. Messages named below are printed as errors and answered with 1001. */
#ifndef VOBSTORLIB_ELEM_H
#define VOBSTORLIB_ELEM_H

#include <sys/time.h>

#include "kssvclib/imsg.h"
#include "tbs_ids.h"
#include "tbs_status.h"
#include "tbssvclib/vob_records.h"
#include "vobstorlib/map.h"
#include "vobstorlib/ob_cursor.h"
#include "vobstorlib/ver.h"

/* Indexes of the "vob/elem" catalog printed by the reads. */
enum {
    ELEM_MSG_TWO_LOCAL_CKOUTS = 0,    /* view host, view path */
    ELEM_MSG_NO_CKOUT = 1,            /* view host, view path */
    ELEM_MSG_HAS_SUB_BRANCH = 2,      /* branch path name, branch type name */
    ELEM_MSG_HAS_BRANCH_OF_TYPE = 3,  /* branch type name, branch path name */
    ELEM_MSG_INVALID_VERSION_ID = 4,  /* version id */
    ELEM_MSG_AMBIGUOUS_VERSION_ID = 5, /* version id */
    ELEM_MSG_MANY_LABELLED = 6,       /* label type name */
    ELEM_MSG_AMBIGUOUS_BRANCH = 8,    /* branch path name */
    ELEM_MSG_VIEW_REPLACED = 10,      /* view host, view path, uuid */
    ELEM_MSG_LOST_FOUND_BRANCH = 26,
    ELEM_MSG_MALFORMED_BRANCH = 29    /* branch path name */
};

/* Pool kinds. */
enum { ELEM_POOL_NONE = 0, ELEM_POOL_SOURCE = 1, ELEM_POOL_DERIVED = 2, ELEM_POOL_CLEARTEXT = 3 };

/* Most checkouts one elem_next_ckouts call hands out. */
enum { ELEM_CKOUTS_MAX = 1024 };

#ifdef __cplusplus
extern "C" {
#endif

/* The "vob/elem" catalog (library "vob_lib", facility 22, 58 texts). */
const imsg_msg_table_t *_elem_vob_msg_table_adr(void);

/* The element's main branch (0 when it has none). The element's meta type is checked whether
 * traced or not. */
tbs_status_t elem_get_main_branch(vob_vob_h_t vobh, tbs_dbid_t element, tbs_dbid_t *branch);
/* The branch of the element with the branch path name ("\main\dev"; a leading separator may
 * be left out, "\" and "/" both separate). "..." once, behind a separator and followed by one
 * and at least one name, stands for any number of intermediate branches ("...\fix",
 * "\main\...\fix"). 1002 when no branch matches or a name is no branch type; message 29 for
 * a malformed path name, 8 when a wildcard matches two branches. */
tbs_status_t elem_get_branch(vob_vob_h_t vobh, tbs_dbid_t element, const char *pname, tbs_dbid_t *branch);
/* The branch the local replica's checkout of the element in the view (view_uuid) is on. 1002
 * when quiet and there is none; else message 1, or message 10 when another replica's
 * checkout names the same host and path; two such checkouts give message 0. */
tbs_status_t elem_get_ckout_branch(vob_vob_h_t vobh, tbs_dbid_t element, const char *view_host,
                                   const char *view_path, const tbs_uuid_t *view_uuid, int quiet, tbs_dbid_t *branch);
/* The element's checkout in the view with view_uuid that the local replica governs, into
 * info; 1002 when the VOB does not know the view or the view has no such checkout (info then
 * holds the last checkout read, if any). Two such checkouts are an internal error and 1001. */
tbs_status_t elem_get_ckout(vob_vob_h_t vobh, tbs_dbid_t element, const tbs_uuid_t *view_uuid, ver_ckout_info_t *info);
/* The version of the element that carries a label of label_type; 1002 when none, message 6
 * when more than one does. */
tbs_status_t elem_get_label_ver(vob_vob_h_t vobh, tbs_dbid_t element, tbs_dbid_t label_type, tbs_dbid_t *version);
/* For each of count elements the version carrying a label of label_type (0 when none), 100
 * elements per database call and transaction; a server without the many-element lookup is
 * asked element by element. Message 6 when some element has more than one. */
tbs_status_t elem_get_label_vers(vob_vob_h_t vobh, int count, const tbs_dbid_t *elements, tbs_dbid_t label_type,
                                 tbs_dbid_t *versions);
/* The element's pool of the kind (ELEM_POOL_*), 0 when it has none. */
tbs_status_t elem_get_pool(vob_vob_h_t vobh, tbs_dbid_t element, int pool_kind, tbs_dbid_t *pool);
/* The meta type of the element's versions: 3 for a directory element, 8 for a file element;
 * a tree element is an error, anything else an internal error (1001, meta type 0). */
tbs_status_t elem_get_ver_mtype(vob_vob_h_t vobh, tbs_dbid_t element, vob_mtype_t *mtype);
/* The version named by a version-id string: a branch path name, a separator and a leaf that
 * is a version number, the name of a label type (the predefined LATEST as of time_limit;
 * null or zero: no limit, which the label reads on a branch report in *flag), or a query in
 * braces selecting one version of the branch (or of the element: then at most one may match;
 * see query_eval). A bare label name is asked of the version maps first. 1002 (version 0)
 * when nothing matches; message 4 for a string without a leaf, 5 for a bare number; a query
 * that does not parse or evaluate answers as query_parse and query_eval do. */
tbs_status_t elem_idstr_time_to_version(vob_vob_h_t vobh, tbs_dbid_t element, const char *idstr,
                                        const struct timeval *time_limit, tbs_dbid_t *version, int *flag);
/* elem_idstr_time_to_version without a limit, the flag dropped. */
tbs_status_t elem_idstr_to_version(vob_vob_h_t vobh, tbs_dbid_t element, const char *idstr, tbs_dbid_t *version);
/* Batch iterators (ob_cursor_t protocol). elem_next_ckouts: the element's checkouts in every
 * view (at most ELEM_CKOUTS_MAX per call); elem_next_long_events: its events in the current
 * record form whatever the feature level (the strings belong to the caller);
 * elem_next_label_vers: its labelled versions with the label type of each;
 * elem_get_vers_with_tasks: its versions that carry task links (none below feature level 7:
 * the cursor ends at once). */
tbs_status_t elem_next_ckouts(vob_vob_h_t vobh, tbs_dbid_t element, ob_cursor_t **cursor, int max,
                              ver_ckout_info_t *infos, int *count);
tbs_status_t elem_next_long_events(vob_vob_h_t vobh, tbs_dbid_t element, ob_cursor_t **cursor, int max,
                                   vob_event_long_info_t *events, int *count);
tbs_status_t elem_next_label_vers(vob_vob_h_t vobh, tbs_dbid_t element, ob_cursor_t **cursor, int max,
                                  tbs_dbid_t *versions, tbs_dbid_t *label_types, int *count);
tbs_status_t elem_get_vers_with_tasks(vob_vob_h_t vobh, tbs_dbid_t element, ob_cursor_t **cursor, int max,
                                      tbs_dbid_t *versions, int *count);
/* *flag 1 when the element's type is the predefined text_file type or has it as a supertype. */
tbs_status_t elem_is_text_file(vob_vob_h_t vobh, tbs_dbid_t element, int *flag);
/* 0 when a branch of branch_type may be created on the element (from version, 0 for none).
 * Refusals: the lost+found directory (message 26); a type that occurs once per element and
 * already has a branch (message 3), or a sub-branch of that type on the version's branch
 * (message 2); quiet, both of these answer 1002 without a message. The branch in the way is
 * stored in *existing. With access set, the branch-creation access check (skip_mastership its
 * argument) runs first; its refusal is the answer. */
tbs_status_t elem_ok_to_create_branch(vob_vob_h_t vobh, tbs_dbid_t element, tbs_dbid_t version,
                                      tbs_dbid_t branch_type, int access, int quiet, int skip_mastership,
                                      tbs_dbid_t *existing);
/* *flag 1 when the version's branch already has a sub-branch of branch_type with branch_oid
 * sprouted from the version (left by an earlier attempt). element is not read; a null version
 * answers 1001 without a message. */
tbs_status_t elem_chk_pending_branch(vob_vob_h_t vobh, tbs_dbid_t element, tbs_dbid_t version,
                                     tbs_dbid_t branch_type, const tbs_oid_t *branch_oid, int *flag);
/* Parses the query text and evaluates it against the element (query_eval: object restricts
 * it, kind says what is answered, at most max dbids in a new array of area); no transaction of
 * its own. While "vob/elem" traces at level 1 a null element is an internal error and 1001,
 * another meta type one too. A null text or output: 1072. */
tbs_status_t elem_eval_query(vob_vob_h_t vobh, tbs_dbid_t element, tbs_dbid_t object, const char *text, int kind,
                             int max, stg_area_t area, tbs_dbid_t **array, int *count);
/* The root directory element of the element's component, 0 for none. */
tbs_status_t elem_get_crde(vob_vob_h_t vobh, tbs_dbid_t element, tbs_dbid_t *crde);
/* Creates a branch of branch_type on the element, sprouted from from_ver, with its version 0
 * (the parent's data stored again for it, a directory's entries copied), or replays a
 * received "mkbranch" entry (data_path: the file of version 0's data that came with it). A
 * checked-out parent version: message 7, 1001. With master_here the branch is mastered by
 * the local replica; explicit_master asks for feature level 2 (1043 below); keep_times keeps
 * the parent's modification time. On a replicated VOB with log set the "mkbranch" entry is
 * appended. The branch into *branch (0 on failure). A concurrent change of the parent's
 * data answers 1034 here; elem_create_branch tries 5 times and then prints message 41 and
 * answers 1001.
 * Present form: a derived-object version as parent is refused as an internal error (1001). */
tbs_status_t elem_create_branch(vob_vob_h_t vobh, tbs_dbid_t element, tbs_dbid_t from_ver, tbs_dbid_t branch_type,
                                const vob_event_info_t *event, const struct vob_oplog_entry *entry, int log,
                                int master_here, const char *data_path, int explicit_master, int keep_times,
                                tbs_dbid_t *branch);
tbs_status_t elem_create_branch_no_retry(vob_vob_h_t vobh, tbs_dbid_t element, tbs_dbid_t from_ver,
                                         tbs_dbid_t branch_type, const vob_event_info_t *event,
                                         const struct vob_oplog_entry *entry, int log, int master_here,
                                         const char *data_path, int explicit_master, int keep_times,
                                         tbs_dbid_t *branch);
/* *flag 1 when some version of the element is larger than 2 GB. */
tbs_status_t elem_has_large_versions(vob_vob_h_t vobh, tbs_dbid_t element, int *flag);
/* *flag 1 when, on a replicated VOB with modification by non-master replicas enabled, a label
 * on the element is of a modmaster type mastered elsewhere. */
tbs_status_t elem_check_modmaster(vob_vob_h_t vobh, tbs_dbid_t element, int *flag);

#ifdef __cplusplus
}
#endif

#endif
