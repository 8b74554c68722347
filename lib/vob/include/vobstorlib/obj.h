/* Reads of one object by dbid: existence, meta types, flag bits, element and branch.
 *
 * Every read returns a tbs_status_t. Reads that ask the database run in a read transaction
 * level of their own, nested inside any transaction the caller holds. */
#ifndef VOBSTORLIB_OBJ_H
#define VOBSTORLIB_OBJ_H

#include "tbs_ids.h"
#include "tbs_status.h"
#include "vob_types.h"
#include "vobstorlib/map.h"
#include "kssvclib/stg.h"
#include "tbssvclib/vob_records.h"
#include "vobstorlib/ob.h"

/* Bits of the object flag word; a bit's meaning depends on the object's meta type. */
enum {
    OBJ_FLAG_PREDEFINED = 0x1u,
    OBJ_FLAG_OBSOLETE = 0x2u,
    OBJ_FLAG_ATTYPES_ONLY = 0x8u,
    OBJ_FLAG_PRESERVE_TIME = 0x10u,
    OBJ_FLAG_VERBOSE = 0x20u,
    OBJ_FLAG_REPLICATED = 0x40u,
    OBJ_FLAG_SHARED_MASTERSHIP = 0x80u,
    OBJ_FLAG_PRESERVE_BOTH = 0x100u,
    OBJ_FLAG_MERGETYPE1 = 0x200u,
    OBJ_FLAG_MERGETYPE2 = 0x400u,
    OBJ_FLAG_MERGETYPE3 = 0x800u,
    OBJ_FLAG_REPLICA_DELETE = 0x200u,
    OBJ_FLAG_REPLICA_REMOVED = 0x400u,
    OBJ_FLAG_REPLICA_RECOVERY = 0x800u,
    OBJ_FLAG_REPLICA_NOT_IP_CONNECTED = 0x1000u,
    OBJ_FLAG_PC_LINE_COUNT = 0x1000u,
    OBJ_FLAG_GUARDED = 0x2000u,
    OBJ_FLAG_GLOBAL = 0x4000u,
    OBJ_FLAG_LOCAL = 0x8000u,
    OBJ_FLAG_PRESERVE_PERMS_ONLY = 0x10000u,
    OBJ_FLAG_ISOLATED = 0x10000u,
    OBJ_FLAG_PROCESS_VOB = 0x20000u,
    OBJ_FLAG_UNRESTRICTED = 0x40000u,
    OBJ_FLAG_SYNC_LOCKED = 0x80000u,
    OBJ_FLAG_SUM = 0x100000u,
    OBJ_FLAG_REQMASTER_DENY_OBJ = 0x200000u,
    OBJ_FLAG_REQMASTER_ENABLE = 0x400000u,
    OBJ_FLAG_REQMASTER_DENY_TYPE = 0x400000u,
    OBJ_FLAG_BLOCK_REMOTE_PRIVILEGED = 0x800000u,
    OBJ_FLAG_ALLOW_IMPORT_FROM_GHOST = 0x1000000u,
    OBJ_FLAG_PENDING_BRANCH = 0x1000000u,
    OBJ_FLAG_MOD_MASTER = 0x2000000u,
    OBJ_FLAG_ENABLE_ATOMIC_CI = 0x4000000u,
    OBJ_FLAG_PENDING_RESERVED_CKOUT = 0x8000000u,
    OBJ_FLAG_SRFM = 0x8000000u,
    OBJ_FLAG_LOCAL_SRFM_CKOUT = 0x10000000u,
    OBJ_FLAG_VER_LABEL_CNTR = 0x20000000u
};

/* Objects per read transaction of the many-object reads. */
enum { OBJ_BATCH_READS = 64 };

#ifdef __cplusplus
extern "C" {
#endif

/* *exists 1 when the VOB has the dbid, else 0; an unknown dbid is not a failure. */
tbs_status_t obj_exists(vob_vob_h_t vobh, tbs_dbid_t dbid, int *exists);
/* The meta type of each of count dbids (0 for a null dbid or one that cannot be read), at
 * most 64 reads per transaction. On its own a failed read aborts that transaction and the
 * walk goes on (0); inside the caller's transaction the failure is returned at once. Only
 * a failure to start, end or abort a transaction ends the walk otherwise. */
tbs_status_t obj_get_mtypes(vob_vob_h_t vobh, const tbs_dbid_t *dbids, int count, vob_mtype_t *mtypes);
/* Flag bits read through the cache: guarded (0x2000), the VOB's line-count mode (0x1000),
 * mastership of modifications (0x2000000). */
tbs_status_t obj_get_guard_flag(vob_vob_h_t vobh, tbs_dbid_t dbid, int *flag);
tbs_status_t obj_get_msdos_flag(vob_vob_h_t vobh, tbs_dbid_t dbid, int *flag);
tbs_status_t obj_get_mod_master(vob_vob_h_t vobh, tbs_dbid_t dbid, int *flag);
/* The merge type of an element type (0 auto, 1 user, 2 never, 3 copy); a merge type this
 * library does not know (bit 0x800) is reported and gives 1001. */
tbs_status_t obj_get_mergetype(vob_vob_h_t vobh, tbs_dbid_t dbid, int *mergetype);
/* The well-known index of a predefined object, 0 for any other; nulls give 1072. */
tbs_status_t obj_find_wkobj(vob_vob_h_t vobh, tbs_dbid_t dbid, int *index);
/* *is 1 when the object is a symbolic link. */
tbs_status_t obj_is_slink(vob_vob_h_t vobh, tbs_dbid_t dbid, int *is);
/* Hands node back; reads nothing. */
tbs_status_t obj_get_nodeid(vob_vob_h_t vobh, tbs_dbid_t node, tbs_dbid_t *out);
/* The element of an element, version or branch; the branch of a version or branch; 0 for
 * other kinds. */
tbs_status_t obj_get_elem(vob_vob_h_t vobh, tbs_dbid_t dbid, tbs_dbid_t *element);
tbs_status_t obj_get_branch(vob_vob_h_t vobh, tbs_dbid_t dbid, tbs_dbid_t *branch);
/* The lock record of an object; 1002 (record unfilled) when it is not locked. obsolete is
 * flag bit 0x2. From area STG_AREA_HEAP the record holds the received answer (release it
 * with ob_free_lock_info); from any other area the names are copied into that area. */
tbs_status_t obj_get_lock(vob_vob_h_t vobh, tbs_dbid_t dbid, stg_area_t area, vob_lock_info_t *lock);
/* *obsolete 1 when the object is locked obsolete; an unlocked object answers 0. */
tbs_status_t obj_get_obsolete(vob_vob_h_t vobh, tbs_dbid_t dbid, int *obsolete);
/* The name of a named object (pools, types, replicas, process objects) into buffer; empty
 * for a null or unknown dbid or an unnamed kind, without a message. */
tbs_status_t obj_get_name_sil(vob_vob_h_t vobh, tbs_dbid_t dbid, size_t size, char *buffer);
/* The object-selector kind of an object; in a VOB of type 2 the process objects answer their
 * process kinds. Nulls give 1072; a kind without selectors is an internal error and 1001. */
tbs_status_t obj_get_selector_kind(vob_vob_h_t vobh, tbs_dbid_t dbid, int *kind);
/* The dbid of each of count oids, in order. */
tbs_status_t obj_oids_to_dbids(vob_vob_h_t vobh, const tbs_oid_t *oids, int count, tbs_dbid_t *dbids);

#ifdef __cplusplus
}
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* *readable 1 when the caller may read the object: always below feature level 8 and while
 * the VOB's ACL enforcement level is below 2, else as acc_check_obj_readability decides
 * (quietly). mtype 0 is looked up. A failed read is returned with *readable 0. */
tbs_status_t obj_is_readable(vob_vob_h_t vobh, tbs_dbid_t dbid, vob_mtype_t mtype, int *readable);
/* *visible 1 when the caller may see the object's name (acc_check_obj_visibility, quietly). */
tbs_status_t obj_is_visible(vob_vob_h_t vobh, tbs_dbid_t dbid, vob_mtype_t mtype, int *visible);

#ifdef __cplusplus
}
#endif

#include "tbssvclib/tbs_fstat.h"

/* Line count modes of the completed file status: the size as stored, grown by one byte per
 * line (line ends of two bytes), or shrunk back. */
enum { OBJ_LINE_COUNT_STORED = 0, OBJ_LINE_COUNT_GROW = 1, OBJ_LINE_COUNT_SHRINK = 3 };

#ifdef __cplusplus
extern "C" {
#endif

/* The extended name: the identity string of a version, the id string of a derived object,
 * the path name of a branch, else the empty string (1084 after an internal error when the
 * buffer has no room for it). */
tbs_status_t obj_get_name_ext(vob_vob_h_t vobh, tbs_dbid_t dbid, size_t size, char *buffer);
/* The extended name of each of count dbids, copied into area (null for a null dbid or a name
 * that cannot be read); at most 64 names per transaction. On its own a failed name aborts
 * that transaction and the walk goes on (0); inside the caller's transaction the failure is
 * returned at once. */
tbs_status_t obj_get_name_exts(vob_vob_h_t vobh, const tbs_dbid_t *dbids, int count, stg_area_t area, char **names);
/* The object's name into buffer (256 bytes); "<object not available>" when it cannot be
 * read. Returns buffer. */
char *act_obj_name_or_unavail(vob_vob_h_t vobh, tbs_dbid_t dbid, char *buffer);
/* The path name of an object's data: ver_get_data_pname of a version (all five arguments),
 * do_get_data of a derived object (form, size, buffer); 1002 for other kinds. */
tbs_status_t obj_get_data_pname(vob_vob_h_t vobh, tbs_dbid_t dbid, const tbs_oid_t *oid, tbs_dbid_t element,
                                int form, size_t size, char *buffer);

/* The stored file status (read-checked through the handle's cache). An object without one
 * answers an empty status owned by nobody; objects that are no files (hyperlinks, pools,
 * types, replicas, process objects) then answer the user and group of their creation event.
 * The object number of a status is its first_time_word. */
tbs_status_t obj_get_stored_fstat_db(vob_vob_h_t vobh, tbs_dbid_t dbid, tbs_fstat_db_t *fstat);
/* Completes a stored status fstat against its element's (element_fstat): the access time
 * becomes the modification time; a version takes the element's mode, owner, group, the
 * element as object number, the later change time (unsigned seconds) and, for file and
 * derived-object versions, the element's count word and a size adjusted by the line count
 * mode; a branch takes the element's mode, owner and group. A version or branch without
 * element_fstat is an internal error and 1001. */
tbs_status_t obj_complete_fstat(tbs_fstat_db_t *fstat, const tbs_fstat_db_t *element_fstat, vob_mtype_t mtype,
                                tbs_dbid_t element, tbs_dbid_t dbid, int line_count_mode);
/* The object's stored status completed against its element's (OBJ_LINE_COUNT_*). */
tbs_status_t obj_get_fstat_db(vob_vob_h_t vobh, tbs_dbid_t dbid, int line_count_mode, tbs_fstat_db_t *fstat);
/* Owner and group of the object's element (of the object itself when it has none). */
tbs_status_t obj_get_owner_group(vob_vob_h_t vobh, tbs_dbid_t dbid, credutl_sid_t *owner, credutl_sid_t *group);
/* The stored owner and group (read-checked unless no_check) when both are usable, else the
 * user and group of the creation event; 1002 with nobody when there is none. */
tbs_status_t obj_get_creator_group(vob_vob_h_t vobh, tbs_dbid_t dbid, int no_check, credutl_sid_t *creator,
                                   credutl_sid_t *group);
/* *is 1 for a version or derived object whose completed status is a file (obj_is_file), or a
 * directory (obj_is_dir: also every element, directory version and branch). */
tbs_status_t obj_is_file(vob_vob_h_t vobh, tbs_dbid_t dbid, int *is);
tbs_status_t obj_is_dir(vob_vob_h_t vobh, tbs_dbid_t dbid, int *is);

/* What a view needs of an object: its oid, meta type, element and file status (completed
 * against the element's with the line count mode when with_element is set), and whether the
 * view holds the element's checkout. 1002 for a dbid the VOB does not know. */
tbs_status_t obj_get_view_info(vob_vob_h_t vobh, tbs_dbid_t dbid, int with_element, tbs_dbid_t view,
                               int line_count_mode, tbs_oid_t *oid, vob_mtype_t *mtype, tbs_dbid_t *element,
                               tbs_fstat_db_t *fstat, int *checked_out);
/* obj_get_view_info by oid, answering the dbid; 1002 for an oid the VOB does not know. */
tbs_status_t obj_get_view_info_by_oid(vob_vob_h_t vobh, const tbs_oid_t *oid, int with_element, tbs_dbid_t view,
                                      int line_count_mode, tbs_dbid_t *dbid, vob_mtype_t *mtype,
                                      tbs_dbid_t *element, tbs_fstat_db_t *fstat, int *checked_out);

#ifdef __cplusplus
}
#endif

#endif
