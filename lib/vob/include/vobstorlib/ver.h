/* Version reads (element, branch, number, identity string, predecessors, checkout record,
 * the interesting-version test, merge arrows, and the same over arrays of versions), version
 * maps, version data (container and data path names, the cleartext of a version, the storing
 * of new data and the records of its container) and the conversion of text from a view's
 * text mode. */
#ifndef VOBSTORLIB_VER_H
#define VOBSTORLIB_VER_H

#include <stddef.h>

#include <stdint.h>

#include "kssvclib/stg.h"
#include "tbs_ids.h"
#include "tbs_status.h"
#include "tbssvclib/tbs_fstat.h"
#include "tbssvclib/tbs_names.h"
#include "tbssvclib/vob_records.h"
#include "vob_types.h"
#include "vobstorlib/map.h"
#include "vobstorlib/ob_cursor.h"

typedef uint32_t vob_ver_num_t;

/* The number a checked-out version carries. */
#define VER_NUM_CHECKEDOUT 0xFFFFFFFFu
/* Room of the texts of a checkout record and of an identity string. */
enum { VER_VIEW_HOST_SIZE = 256, VER_VIEW_PATH_SIZE = 1024, VER_IDSTR_SIZE = 1024 };

/* The checkout record of one checked-out version. */
typedef struct ver_ckout_info {
    tbs_boolean_t reserved;
    tbs_dbid_t branch;
    tbs_uuid_t view_uuid;
    char view_host[VER_VIEW_HOST_SIZE];
    char view_stg_path[VER_VIEW_PATH_SIZE];
    tbs_dbid_t version;
    tbs_dbid_t pred_version;
    vob_ver_num_t pred_ver_num;
    tbs_dbid_t ckout_replica; /* the replica that made the checkout when it does not master the branch; else 0 */
} ver_ckout_info_t;

/* One hyperlink a version inherits: the version carrying it, a word the database passes with
 * it, the hyperlink, and the database's ordering number. */
typedef struct ver_inh_hlink {
    tbs_dbid_t ver;
    uint32_t aux;
    tbs_dbid_t hlink;
    int32_t order;
} ver_inh_hlink_t;

/* Room of the path names of version data. */
enum { VER_PNAME_SIZE = 1024, VER_MGR_NAME_SIZE = 256 };

/* Container statuses of the store: what the type manager did with the containers. */
enum {
    VER_CONT_UNCHANGED = 1, /* no change to the version's container; the old file goes */
    VER_CONT_NEW = 2,       /* the data went to a new container */
    VER_CONT_SHARED = 3,    /* the data lives in the container of another given version */
    VER_CONT_REPLACED = 4   /* that version's container was replaced by a new file */
};

/* A cleartext construction, from its preparation to its clean-up. Path names of pools are
 * relative to the VOB storage; container names relative to their pool. */
typedef struct ver_cltxt_prep {
    tbs_oid_t oid;                        /* the version */
    int32_t relative;                     /* path names given back relative to the VOB storage */
    tbs_dbid_t cltxt_pool;                /* the element's cleartext pool */
    char cltxt_pool_path[VER_PNAME_SIZE];
    char cltxt_name[VER_PNAME_SIZE];      /* the cleartext to make; cleared when construction fails */
    char src_pool_path[VER_PNAME_SIZE];
    char src_cont_path[VER_PNAME_SIZE];   /* the version's source container */
    char mgr_name[VER_MGR_NAME_SIZE];
    char tmp_cont_name[VER_PNAME_SIZE];   /* the temporary cleartext container */
    char result_path[VER_PNAME_SIZE];     /* set when the source container is the cleartext */
} ver_cltxt_prep_t;

#ifdef __cplusplus
extern "C" {
#endif

/* Every version read refuses a null version or output (1072); while failure tracing of
 * "vob/ver" is on, an object that is no version (meta type 3, 6 or 8) is an internal error
 * and 1001. */

/* The element of the version (through the handle's cache); 0 on failure. */
tbs_status_t ver_get_elem(vob_vob_h_t vobh, tbs_dbid_t version, tbs_dbid_t *element);
/* The branch of the version (through the handle's cache); 0 on failure. */
tbs_status_t ver_get_branch(vob_vob_h_t vobh, tbs_dbid_t version, tbs_dbid_t *branch);
/* The version's predecessor on the version tree, 0 when it has none; 0 on failure. */
tbs_status_t ver_get_pred_ver(vob_vob_h_t vobh, tbs_dbid_t version, tbs_dbid_t *pred);
/* The "Merge" hyperlink from from_version to to_version (both in this VOB); 1002 (0) when
 * there is none. */
tbs_status_t ver_find_merge(vob_vob_h_t vobh, tbs_dbid_t from_version, tbs_dbid_t to_version, tbs_dbid_t *hlink);

/* Records a merge arrow (a "Merge" hyperlink) from each of the count from_versions to
 * to_version, all or none, in one write transaction level. A version of another element:
 * message 2, 1001; an arrow already there: message 4 and 1001, or with replace it is deleted
 * and made again. full_check passes the hyperlink checks on in full; else they are internal
 * below feature level 8 or at ACL enforcement levels 0 and 1. */
tbs_status_t ver_create_merges(vob_vob_h_t vobh, tbs_dbid_t to_version, const tbs_dbid_t *from_versions, int count,
                               int replace, const vob_event_info_t *event, int full_check);

/* Bits of ver_is_interesting: what to look for, and what was found. */
enum {
    VER_INTERESTING_HLINKS = 0x1,   /* a hyperlink of any type, either direction */
    VER_INTERESTING_LABELS = 0x2,   /* a label */
    VER_INTERESTING_BRANCHES = 0x4, /* a sub-branch */
    VER_INTERESTING_ATTRS = 0x8,    /* an attribute */
    VER_INTERESTING_TASKS = 0x10    /* a task link (from feature level 7) */
};
/* *found the bits of requested for which the version has at least one item; each test reads
 * one item and stops. */
tbs_status_t ver_is_interesting(vob_vob_h_t vobh, tbs_dbid_t version, int requested, int *found);

/* Array reads: count versions in, one entry per version out at the same position. Each
 * batch of versions (100 for elements and details, 50 for component roots and branch types)
 * goes in a read transaction of its own; the database says how many of a batch it handled,
 * and a batch it does not advance is an internal error and 1001. On failure every output
 * entry is 0. */

/* The element of each version. A server without the array procedure is read version by
 * version. */
tbs_status_t ver_get_elems(vob_vob_h_t vobh, int count, const tbs_dbid_t *versions, tbs_dbid_t *elements);
/* The element, branch and number of each version (a checked-out version: VER_NUM_CHECKEDOUT).
 * A server without the array procedure is read version by version. */
tbs_status_t ver_get_details(vob_vob_h_t vobh, int count, const tbs_dbid_t *versions, tbs_dbid_t *elements,
                             tbs_dbid_t *branches, vob_ver_num_t *numbers);
/* The element of each version and the root directory element of the component holding it (0
 * when none). When the first version has none and the VOB's root directory carries a
 * "ComponentRootDir" hyperlink, every entry is the root directory element. */
tbs_status_t ver_get_elems_crdes(vob_vob_h_t vobh, int count, const tbs_dbid_t *versions, tbs_dbid_t *elements,
                                 tbs_dbid_t *crdes);
/* The branch type of each version's branch. */
tbs_status_t ver_get_branch_types(vob_vob_h_t vobh, int count, const tbs_dbid_t *versions, tbs_dbid_t *branch_types);
/* *has 1 when the version carries a label of label_type, else 0; its labels are read 16 at a
 * time and the walk stops at the first hit. */
tbs_status_t ver_has_label(vob_vob_h_t vobh, tbs_dbid_t version, tbs_dbid_t label_type, int *has);
/* The version's number on its branch. A checked-out version answers 1002 with the number
 * VER_NUM_CHECKEDOUT. */
tbs_status_t ver_get_ver_num(vob_vob_h_t vobh, tbs_dbid_t version, vob_ver_num_t *number);
/* The identity string: the branch path name, a backslash and the number, or the name of the
 * label type CHECKEDOUT for a checked-out version ("\main\dev\4", "\main\CHECKEDOUT").
 * 1001 (internal error) for an object that is no version; 1002 when the caller may not read
 * the version; 1084 when the string does not fit. */
tbs_status_t ver_get_idstr(vob_vob_h_t vobh, tbs_dbid_t version, size_t size, char *buffer);
/* Fills the record from a checkout object. */
tbs_status_t ver_ckout_get_info(vob_vob_h_t vobh, tbs_dbid_t checkout, ver_ckout_info_t *info);
/* The checkout record of a checked-out version; 1002 when it is not checked out. */
tbs_status_t ver_get_ckout_info(vob_vob_h_t vobh, tbs_dbid_t version, ver_ckout_info_t *info);
/* Creates a version object of element under oid (meta type 3, 6 or 8), mastered by master
 * (0: none), with its creation event (event required) and file status (null: none), in a
 * write transaction level of its own; the identifier, meta-type and file-status caches learn
 * it. It joins no branch. *version is 0 on failure. Another object's oid: internal error,
 * 1001; a null argument or another meta type: internal error, 1072. */
tbs_status_t ver_create(vob_vob_h_t vobh, const tbs_oid_t *oid, tbs_dbid_t element, vob_mtype_t mtype,
                        tbs_dbid_t master, const vob_event_info_t *event, const tbs_fstat_db_t *fstat,
                        tbs_dbid_t *version);
/* The replica that governs the checkout: the record's checkout replica from feature level 2
 * when it has one, else the master of its branch (its branch type's with default
 * mastership). */
tbs_status_t ver_ckout_get_master(vob_vob_h_t vobh, const ver_ckout_info_t *info, tbs_dbid_t *replica);
/* The version's data container: with pool_relative its name relative to its pool, else its
 * full path name (the element's source pool in client form, a backslash, the name). 1002
 * when the version has no container; 1084 when it does not fit. */
tbs_status_t ver_get_container_pname(vob_vob_h_t vobh, tbs_dbid_t version, int pool_relative, size_t size,
                                     char *buffer);
/* The path name of the version's data: for element types of the whole-copy manager its
 * source container in the source pool, for all others its cleartext container in the
 * cleartext pool (named whether or not it exists). Into the relative buffer (relative to the
 * VOB storage) when relative_size is not 0, into the full buffer (client form) when
 * full_size is not 0; both 0 is an internal error and 1072. oid (null, or the null
 * identifier: read) is the version's; element 0 is read. 1002 when the version has no data;
 * 1084 when a path does not fit. */
tbs_status_t ver_get_data_pname_ext(vob_vob_h_t vobh, tbs_dbid_t version, const tbs_oid_t *oid, tbs_dbid_t element,
                                    size_t relative_size, char *relative_buffer, size_t full_size,
                                    char *full_buffer);
/* The version's source container: the source pool's path name in form (POOL_PNAME_*), a
 * backslash and the container's pool-relative name. 1002 when the version has no data. */
tbs_status_t ver_get_source_pname(vob_vob_h_t vobh, tbs_dbid_t version, tbs_dbid_t element, int form, size_t size,
                                  char *buffer);
/* Runs the manager's annotate on the version's data into output ("-all" when all is set).
 * A version without data prints "Version has no data." and answers 1001. */
tbs_status_t ver_get_annotated_data(vob_vob_h_t vobh, tbs_dbid_t version, int all, const char *output);
/* ver_get_data_pname_ext into buffer: the relative form when relative is non-zero. */
tbs_status_t ver_get_data_pname(vob_vob_h_t vobh, tbs_dbid_t version, const tbs_oid_t *oid, tbs_dbid_t element,
                                int relative, size_t size, char *buffer);
/* What a type manager needs to write a new container for the version: its oid, number and
 * branch's oid, and the pool-relative name of container. The outs are cleared first. A null
 * version or container is an internal error and 1001. */
tbs_status_t ver_get_cont_upd_info(vob_vob_h_t vobh, tbs_dbid_t version, tbs_dbid_t container, tbs_oid_t *version_oid,
                                   vob_ver_num_t *number, tbs_oid_t *branch_oid, size_t size, char *buffer);
/* The nearest version that has a container, starting with version and walking back through
 * predecessors, and that container; (0, 0) with 0 when none has one; both 0 on failure. */
tbs_status_t ver_get_data_pred_ver(vob_vob_h_t vobh, tbs_dbid_t version, tbs_dbid_t *data_pred,
                                   tbs_dbid_t *container);

/* Batch iterators of the ob_cursor_t protocol (ob_cursor.h) over what hangs on versions. A
 * failed call leaves count 0 and the cursor for ob_cursor_close. */

/* The hyperlinks (of hltype; 0: every type) the version inherits from the versions back to
 * ancestor (0: the root of its tree); flag is passed to the database. A null version,
 * cursor, array or count is an internal error and 1072; while failure tracing of "vob/ver"
 * is on, a version, ancestor or hyperlink type of another kind is an internal error and
 * 1001. */
tbs_status_t ver_next_inh_hlinks(vob_vob_h_t vobh, tbs_dbid_t version, tbs_dbid_t ancestor, tbs_dbid_t hltype,
                                 int flag, ob_cursor_t **cursor, int max, ver_inh_hlink_t *hlinks, int *count);
/* All of them at once, 8 per fetch, in a growable array (kssvclib/grow_array.h) made in area;
 * with sort, ascending by order. Area 0 or 1, or a null array or count, is an internal error
 * and 1072. On failure *hlinks is null and *count 0. */
tbs_status_t ver_get_inh_hlinks(vob_vob_h_t vobh, tbs_dbid_t version, tbs_dbid_t ancestor, tbs_dbid_t hltype,
                                int flag, int sort, stg_area_t area, ver_inh_hlink_t **hlinks, int *count);
/* The versions linked to a task named by its text (may be null) or its kind (may be null; 0
 * stands for none); both null, or a null handle, is an internal error and 1072. Below
 * feature level 7 no cursor is left and the count is 0. */
tbs_status_t ver_task_get_vers(vob_vob_h_t vobh, const char *task, const vob_task_type_t *kind, ob_cursor_t **cursor,
                               int max, tbs_dbid_t *versions, int *count);
/* The task links of the version, a batch at a time (release each with ver_free_tasks). */
tbs_status_t ver_get_tasks(vob_vob_h_t vobh, tbs_dbid_t version, ob_cursor_t **cursor, int max,
                           vob_task_info_t *tasks, int *count);
tbs_status_t ver_free_tasks(vob_vob_h_t vobh, int count, vob_task_info_t *tasks);

/* Task links of a version through obj_update_tasks and obj_remove_task (no received entry),
 * each in a write transaction of its own. */
tbs_status_t ver_update_tasks(vob_vob_h_t vobh, tbs_dbid_t version, int replace_all, int count, char *const *texts);
tbs_status_t ver_remove_task(vob_vob_h_t vobh, tbs_dbid_t version, const vob_task_info_t *task);

/* The path name of readable data of the version (relative to the VOB storage when relative
 * is set, else full), constructing its cleartext once into the element's cleartext pool
 * when it is not there: a whole-copy type, or a manager that answers that the source
 * container is the cleartext, gives the source container. 1002 when the version has no
 * data; the failures of the manager (1034: try again); no temporary container or file is
 * left after a failure. */
tbs_status_t ver_get_data(vob_vob_h_t vobh, tbs_dbid_t version, int relative, size_t size, char *buffer);
/* ver_get_data in a view's text mode: for a text file in mode 1-3 the mode's cleartext
 * (named with "." and tbs_text_mode_to_str), formatted from the plain cleartext, both kept in
 * the cleartext pool; any other element, or mode 0, the plain cleartext. */
tbs_status_t ver_get_data_text_mode(vob_vob_h_t vobh, tbs_dbid_t version, int relative, tbs_text_mode_t mode,
                                    size_t size, char *buffer);
/* ver_get_data_text_mode for the version of oid (may point to the null oid) and element
 * (0: read). */
tbs_status_t ver_construct_cltxt(vob_vob_h_t vobh, tbs_dbid_t version, const tbs_oid_t *oid, tbs_dbid_t element,
                                 int relative, tbs_text_mode_t mode, size_t size, char *buffer);
/* Prepares a construction of the cleartext named with suffix (null: the plain one): either
 * buffer names data that is readable already (nothing to clean up), or buffer is empty and
 * record holds the construction with its temporary container made; the caller then ends it
 * with ver_construct_cltxt_cleanup, also after a failure of its own (cltxt_name cleared).
 * An unreadable existing cleartext is reprotected once. 1002 when the version has no data. */
tbs_status_t ver_construct_cltxt_prep_suf(vob_vob_h_t vobh, tbs_dbid_t version, const tbs_oid_t *oid,
                                          tbs_dbid_t element, int relative, const char *suffix, size_t size,
                                          char *buffer, ver_cltxt_prep_t *record);
/* The storage-relative path name of the version's readable data in the text mode, without
 * constructing anything: *exists 1 when buffer names it, else 0 and buffer empty. */
tbs_status_t ver_construct_cltxt_pname(vob_vob_h_t vobh, tbs_dbid_t version, const tbs_oid_t *oid,
                                       tbs_dbid_t element, tbs_text_mode_t mode, size_t size, char *buffer,
                                       int *exists);
/* Runs the manager's construct_version for record from source (a complete path; null or ""
 * for the source container below stg) into target (a complete path; null or "" for the
 * temporary container below stg). Exit 101 sets result_path; any failure clears cltxt_name. */
tbs_status_t ver_construct_cltxt_invoke(const char *stg, const char *target, const char *source,
                                        ver_cltxt_prep_t *record);
/* Writes source (below stg when not absolute) in the text mode into destination (null or "":
 * record's temporary container below stg): mode 1 a line feed becomes carriage return and
 * line feed, 2 a carriage return, 3 a carriage return and line feed pair a line feed, 0
 * copied. 1002 when a file cannot be opened, 1055 on a read, write or close error, 1084 for
 * a path too long; any failure clears cltxt_name. */
tbs_status_t ver_format_cltxt(const char *stg, const char *source, const char *destination, tbs_text_mode_t mode,
                              ver_cltxt_prep_t *record);
/* Ends a construction prepared in record: the temporary container becomes the cleartext
 * (or goes, when cltxt_name is empty or the source container is the cleartext) and the
 * result's path name is copied into buffer. The clean-up's failure. */
tbs_status_t ver_construct_cltxt_cleanup(vob_vob_h_t vobh, ver_cltxt_prep_t *record, size_t size, char *buffer);
/* Converts the file written in a view's text mode back to the stored form in a new private
 * temporary file and counts its lines (mode 1: carriage returns dropped, line feeds counted;
 * 2: carriage returns become line feeds and are counted, line feeds kept uncounted; 3: line
 * feeds become carriage return and line feed and are counted; 0: nothing written, line feeds
 * counted, *tmp_path null). *tmp_path is a 1024-byte heap buffer the caller frees with
 * stg_free after removing the file. 1002 when the file cannot be opened or no temporary file
 * made; 1055 on a read, write or close error; 1072 for another mode; no temporary file is
 * left on failure. */
tbs_status_t ver_unformat_cltxt(const char *path, tbs_text_mode_t mode, uint64_t *line_count, char **tmp_path);

/* Stores the data of a new version through the element type's manager into a new container
 * of pool, in no transaction. version_oid, element_oid and branch_oid name the new version,
 * its element and branch; pred is the version's predecessor (0 for a new element), data_path
 * the file of its data (may be null for a new element or branch); time (low and high word)
 * goes to the manager. The data predecessor (the nearest predecessor with a container) into
 * *data_pred and its container's name into pred_container; the new container's name into
 * new_container and what happened into *cont_status (a VER_CONT_ value, 0 on failure). The
 * manager's failures; 1077 after a message when the data is too large for the VOB or type;
 * the status of a data file that cannot be read. */
tbs_status_t ver_store_data_upd_cont(vob_vob_h_t vobh, const tbs_oid_t *version_oid, const tbs_oid_t *element_oid,
                                     const tbs_oid_t *branch_oid, tbs_dbid_t eltype, tbs_dbid_t pool,
                                     vob_ver_num_t number, tbs_dbid_t pred, const char *data_path, uint32_t time_low,
                                     uint32_t time_high, tbs_fstat_db_t *fstat, int identical_ok,
                                     tbs_dbid_t *data_pred, size_t pred_size, char *pred_container, size_t new_size,
                                     char *new_container, int *cont_status);
/* The same with the full form of the file status. */
tbs_status_t ver_store_data_upd_cont_full(vob_vob_h_t vobh, const tbs_oid_t *version_oid,
                                          const tbs_oid_t *element_oid, const tbs_oid_t *branch_oid, tbs_dbid_t eltype,
                                          tbs_dbid_t pool, vob_ver_num_t number, tbs_dbid_t pred,
                                          const char *data_path, uint32_t time_low, uint32_t time_high,
                                          tbs_fstat_full_t *fstat, int identical_ok, tbs_dbid_t *data_pred,
                                          size_t pred_size, char *pred_container, size_t new_size,
                                          char *new_container, int *cont_status);
/* The type-manager operation of ver_store_data_upd_cont_full for a caller that knows the
 * version's predecessor (0 for a new element), its data predecessor (data_pred, 0 when none)
 * with that version's oid, number and branch oid, and the name of the container that holds
 * the data predecessor's data (pred_container): create_element without a predecessor (status
 * 4), create_branch for version 0 whose data predecessor is its predecessor, else
 * create_version of data_path (required: else internal error, 1001; identical data allowed
 * with identical_ok or for version 0). *cont_status is 0 on failure. */
tbs_status_t ver_store_data_upd_cont_tsop_full(vob_vob_h_t vobh, const tbs_oid_t *version_oid,
                                               const tbs_oid_t *element_oid, const tbs_oid_t *branch_oid,
                                               tbs_dbid_t eltype, tbs_dbid_t pool, vob_ver_num_t number,
                                               uint32_t time_low, uint32_t time_high, int identical_ok,
                                               const char *data_path, tbs_dbid_t pred, tbs_dbid_t data_pred,
                                               const tbs_oid_t *data_pred_oid, vob_ver_num_t data_pred_number,
                                               const tbs_oid_t *data_pred_branch_oid, const char *pred_container,
                                               tbs_fstat_full_t *fstat, size_t new_size, char *new_container,
                                               int *cont_status);
/* The same with the database form of the file status. */
tbs_status_t ver_store_data_upd_cont_tsop(vob_vob_h_t vobh, const tbs_oid_t *version_oid, const tbs_oid_t *element_oid,
                                          const tbs_oid_t *branch_oid, tbs_dbid_t eltype, tbs_dbid_t pool,
                                          vob_ver_num_t number, uint32_t time_low, uint32_t time_high,
                                          int identical_ok, const char *data_path, tbs_dbid_t pred,
                                          tbs_dbid_t data_pred, const tbs_oid_t *data_pred_oid,
                                          vob_ver_num_t data_pred_number, const tbs_oid_t *data_pred_branch_oid,
                                          const char *pred_container, tbs_fstat_db_t *fstat, size_t new_size,
                                          char *new_container, int *cont_status);
/* Records the version's container by cont_status: 1 nothing; 2 a new container record for
 * new_container; 3 the container of other (1001 without one); 4 other's container renamed to
 * new_container (as 2 without other). Any other status: message and 1001. */
tbs_status_t ver_store_data_write(vob_vob_h_t vobh, tbs_dbid_t version, const char *new_container, tbs_dbid_t other,
                                  int cont_status);
/* After data was removed: status 4 gives container the path name; 1 and 3 change nothing;
 * any other (2 included): message and 1001. */
tbs_status_t ver_del_data_write(vob_vob_h_t vobh, tbs_dbid_t container, const char *pathname, int cont_status);
/* Cleans the pool up after the database was updated, outside any transaction: status 1
 * deletes the old container, 4 replaces it by the new one (1001 after an internal error when
 * there is no new one), 2 and 3 do nothing; any other status: message and 1001. What the VOB
 * server answers is not checked. */
tbs_status_t ver_upd_cont_del_old(vob_vob_h_t vobh, tbs_dbid_t pool, const char *old_container, int cont_status,
                                  const char *new_container);

/* *checked_out 1 when the version has a checkout record, else 0. */
tbs_status_t ver_is_checked_out(vob_vob_h_t vobh, tbs_dbid_t version, int *checked_out);
/* *blocked 1 when, on a replicated VOB with modification by non-master replicas enabled, a
 * label type on the version is a modmaster type mastered by another replica (that check
 * warns); else 0. */
tbs_status_t ver_check_modmaster(vob_vob_h_t vobh, tbs_dbid_t version, int *blocked);
/* Batch iterator (ob_cursor_t protocol) over the branches sprouted from the version. */
tbs_status_t ver_next_sub_branches(vob_vob_h_t vobh, tbs_dbid_t version, ob_cursor_t **cursor, int max,
                                   tbs_dbid_t *branches, int *count);

/* Batch iterator (ob_cursor_t protocol) over the label types of the labels on the version. */
tbs_status_t ver_next_labels(vob_vob_h_t vobh, tbs_dbid_t version, ob_cursor_t **cursor, int max,
                             tbs_dbid_t *label_types, int *count);

/* Version maps: label types whose supertype is not 0 (the predefined "BACKSTOP" for a full
 * map, the full map at the root of its chain for an incremental one). Each read runs in a read
 * transaction of its own; a null label type or output is refused (1072) and, while failure
 * tracing of "vob/vermap" is on, an object of another kind is an internal error and 1001. */

/* *is_vermap 1 when the label type is a version map, else 0. */
tbs_status_t vermap_is_vermap(vob_vob_h_t vobh, tbs_dbid_t label_type, int *is_vermap);
/* The label type's supertype: 0 for an ordinary label type. */
tbs_status_t vermap_get_info(vob_vob_h_t vobh, tbs_dbid_t label_type, tbs_dbid_t *supertype);
/* *ok 0 when a "BaselineLbtype" hyperlink points at the label type, else 1. */
tbs_status_t vermap_ok_to_remove_lbtype(vob_vob_h_t vobh, tbs_dbid_t label_type, int *ok);
/* Deletes the version map (vermap_check_delete must allow it, else 1001): its successors'
 * "IncrementalLbtype" hyperlinks are moved to its predecessor, its own one deleted; then
 * without keep its labels (from feature level 3) and its label type go, with keep only its
 * supertype is cleared and it stays an ordinary label type with its labels. view is not read. */
tbs_status_t vermap_delete(vob_vob_h_t vobh, tbs_dbid_t map, int keep, const char *view,
                           const vob_event_info_t *event);
/* The version of the element (a file or directory element) that the map selects: the one
 * carrying the map's label, else, for an incremental map, the one carrying its base's label;
 * 1002 when none. */
tbs_status_t vermap_lookup_ver(vob_vob_h_t vobh, tbs_dbid_t map, tbs_dbid_t element, tbs_dbid_t *version);

#ifdef __cplusplus
}
#endif

#endif
