/* Reads about a VOB as a whole (generation, schema, time, views, lock state, feature switches,
 * owner, database size), its registry attributes, the directories and links inside its
 * storage made through the VOB server, and ob_trans, one operation inside a transaction on
 * each of several VOBs.
 *
 * The database reads run in a read transaction level of their own (nested inside a caller's);
 * a failure is reported under "vob/ob", aborts that level and returns the library status. */
#ifndef VOBSTORLIB_OB_VOB_H
#define VOBSTORLIB_OB_VOB_H

#include <stddef.h>
#include <sys/time.h>

#include "kssvclib/credutl.h"
#include "kssvclib/stg.h"
#include "tbs_ids.h"
#include "tbs_status.h"
#include "tbssvclib/vob_records.h"
#include "vob_types.h"
#include "vobstorlib/map.h"
#include "xdrlib/rgy.h"

/* Indexes of the "vob/ob" catalog texts printed here. */
enum {
    OB_MSG_TRANS_INCONSISTENT = 10, /* VOB count, committed, aborted */
    OB_MSG_NOT_LOCKED_CONSISTENTLY = 11,
    OB_MSG_VOB_OBJ_LOCKED_SOME = 12,
    OB_MSG_VOB_OBJ_LOCKED = 13,
    OB_MSG_VOB_OBJ_UNLOCKED = 14,
    OB_MSG_MAIN_AREA_LOCKED = 15,
    OB_MSG_MAIN_AREA_UNLOCKED = 16,
    OB_MSG_DO_AREA_LOCKED = 17,
    OB_MSG_DO_AREA_UNLOCKED = 18,
    OB_MSG_UNLOCK_HINT = 19,
    OB_MSG_NO_ADMIN_VOB = 61, /* VOB name */
    OB_MSG_NO_CLIENT_VOB = 72 /* VOB name */
};

/* Longest host name and storage pathname of a view registered in a VOB, with terminator. */
#define OB_VIEW_HOST_SIZE 256
#define OB_VIEW_PATH_SIZE 1024
/* Room for the registry attribute text of a VOB object. */
#define OB_RGY_ATTRS_SIZE 1024

/* The operation ob_trans runs: a status. */
typedef tbs_status_t (*ob_trans_op_t)(void *argument);

#ifdef __cplusplus
extern "C" {
#endif

/* The database generation number (procedure 84). */
tbs_status_t ob_get_gen_num(vob_vob_h_t vobh, vob_gen_num_t *gen_num);
/* The clock of the VOB server's host; the VOB-server status, or the handle's when no server
 * connection can be had. */
tbs_status_t ob_get_time(vob_vob_h_t vobh, struct timeval *time);

/* A view registered in the VOB (procedure 159). Each of host, path (with their sizes) and
 * uuid may be null (or size 0) to skip it; 1084 after an internal error when a text does not
 * fit its buffer. */
tbs_status_t ob_view_get_info(vob_vob_h_t vobh, tbs_dbid_t view, size_t host_size, char *host, size_t path_size,
                              char *path, tbs_uuid_t *uuid);
/* The dbid of a registered view (procedure 160); 1002 with *view 0, silently, when the VOB
 * does not know it. */
tbs_status_t ob_view_uuid_to_view(vob_vob_h_t vobh, const tbs_uuid_t *uuid, tbs_dbid_t *view);

/* The lock state of the VOB: its VOB object and its two database areas. *locked 1 when the
 * three agree and the VOB object is locked (for all users, or all but some); *inconsistent
 * 1 when they do not agree, and then with report set the warnings say how. */
tbs_status_t ob_is_locked(vob_vob_h_t vobh, int report, int *inconsistent, int *locked);
/* *locked 1 when the VOB object has any lock record, else 0. */
tbs_status_t ob_is_partially_locked(vob_vob_h_t vobh, int *locked);

/* Predicates on the VOB object's flags: 0 when it or its flags cannot be read. */
int ob_atomic_checkin_enabled(vob_vob_h_t vobh);
int ob_srfm_enabled(vob_vob_h_t vobh);
/* *enabled: modification by a non-master replica is enabled; a failed read returns its status. */
tbs_status_t ob_is_mod_master_enabled(vob_vob_h_t vobh, int *enabled);

/* From feature level 7: the evil-twin settings (procedure 472), the lowest client feature
 * level (386) and the VOB owner as the database knows it (415, mapped to local identities).
 * Below level 7: 0 with the output untouched. */
tbs_status_t ob_evil_twin_get_info(vob_vob_h_t vobh, vob_evil_twin_info_t *info);
tbs_status_t ob_get_min_client_flevel(vob_vob_h_t vobh, int *level);
tbs_status_t ob_get_vob_owner_db(vob_vob_h_t vobh, credutl_sid_credentials_t *owner);

/* The schema version of the VOB's database and the server's second value (procedure 207,
 * through a connection of its own). */
tbs_status_t ob_get_schema_version(vob_vob_h_t vobh, long *schema_version, long *second);
/* 5 for a schema-54 database, else 9. */
tbs_status_t ob_get_max_feature_level(vob_vob_h_t vobh, int *level);
/* Bytes held by the database directory ("db" of the storage) without its "shadow"
 * subdirectory, or by "db.reformat" when "db" does not exist. 1001 with *size 0 when
 * neither exists or a usage cannot be had. */
tbs_status_t ob_get_db_size(vob_vob_h_t vobh, double *size);

/* The VOBs linked to the VOB through hyperlinks between VOB objects, in a growable array
 * (kssvclib/grow_array.h) made in area, nearest first and each once; with recursive set the
 * walk goes on from each VOB found, depth first. The array is null and the count 0 on failure.
 * Administrative VOBs (AdminVOB hyperlinks from the VOB object): an end whose VOB cannot be
 * determined is warned about and fails with 1001. Client VOBs (AdminVOB hyperlinks to it):
 * such an end is skipped, with a warning unless quiet. Relocation VOBs (RelocationVOB
 * hyperlinks either way): skipped silently. */
tbs_status_t ob_get_admin_vobs(vob_vob_h_t vobh, int recursive, stg_area_t area, int *count, vob_vob_h_t **vobhs);
tbs_status_t ob_get_client_vobs(vob_vob_h_t vobh, int recursive, stg_area_t area, int quiet, int *count,
                                vob_vob_h_t **vobhs);
tbs_status_t ob_get_relocation_vobs(vob_vob_h_t vobh, int recursive, stg_area_t area, int *count,
                                    vob_vob_h_t **vobhs);

/* The global definition of a global type, or of a local copy of one (through its
 * GlobalDefinition hyperlink), and the local copies of that definition (the ends of the
 * GlobalDefinition hyperlinks to it whose VOB can be reached), each as its master replica
 * holds it (utl_get_mastered_obj). *vobhs and *dbids are growable arrays
 * (kssvclib/grow_array.h) the caller made; they are grown as needed and *count copies
 * stored. 1002 for an ordinary type, or when the hyperlinks cannot be listed to the end;
 * 1072 after an internal error for a missing output or array. */
tbs_status_t ob_get_global_hierarchy(vob_vob_h_t vobh, tbs_dbid_t type, vob_vob_h_t *global_vobh,
                                     tbs_dbid_t *global_type, int *count, vob_vob_h_t **vobhs, tbs_dbid_t **dbids);

/* Attribute text (item 18, at most 1024 bytes with terminator) of the registry entry of the
 * VOB object of the replica; 1002 when there is no such entry or the entry has no text. */
tbs_status_t ob_get_vob_obj_rgy_attrs(const tbs_uuid_t *replica_uuid, char *attributes);
/* The VOBs linked to the VOB through hyperlinks between VOB objects, in a growable array
 * (kssvclib/grow_array.h) made in area, nearest first and each once; with recursive set the
 * walk goes on from each VOB found, depth first. The array is null and the count 0 on failure.
 * Administrative VOBs (AdminVOB hyperlinks from the VOB object): an end whose VOB cannot be
 * determined is warned about and fails with 1001. Client VOBs (AdminVOB hyperlinks to it):
 * such an end is skipped, with a warning unless quiet. Relocation VOBs (RelocationVOB
 * hyperlinks either way): skipped silently. */
tbs_status_t ob_get_admin_vobs(vob_vob_h_t vobh, int recursive, stg_area_t area, int *count, vob_vob_h_t **vobhs);
tbs_status_t ob_get_client_vobs(vob_vob_h_t vobh, int recursive, stg_area_t area, int quiet, int *count,
                                vob_vob_h_t **vobhs);
tbs_status_t ob_get_relocation_vobs(vob_vob_h_t vobh, int recursive, stg_area_t area, int *count,
                                    vob_vob_h_t **vobhs);

/* Attribute text (item 18) of a registry entry into buffer (OB_RGY_ATTRS_SIZE bytes); 1002
 * when it has none. */
tbs_status_t ob_getstring_from_entry(rgy_entry_t entry, char *buffer);

/* Directories and links inside the VOB storage, made by the VOB server. pathname must be
 * the local storage pathname, a separator and a rest that neither begins with a separator
 * nor has a ".." component (else 1072 after an internal error, nothing sent).
 * ob_stg_mkdir: a directory of mode 0755 owned by the VOB owner; an existing one is 0 when
 * exists_ok is set. A failure prints the display pathname and returns the server status. */
tbs_status_t ob_stg_mkdir(vob_vob_h_t vobh, const char *display_pname, const char *pathname, int exists_ok);
/* A symbolic link holding link_text at link_pname; the server status. */
tbs_status_t ob_stg_symlink(vob_vob_h_t vobh, const char *link_text, const char *link_pname);
/* Removes the (empty) directory; 1001 after a message when it cannot be removed. */
tbs_status_t ob_stg_rmdir(vob_vob_h_t vobh, const char *pathname);

/* Runs op(argument) inside one transaction on each of the count VOBs (write intent when write
 * is set), then commits them in list order. 0 when op succeeded and every VOB committed;
 * else the first failure's status with every uncommitted transaction aborted (a commit that
 * fails part way leaves those before it committed and, for writes, logs message 10). The
 * transactions count as user-level ones while op runs, so that public calls op makes on
 * these VOBs leave them open. A failure raised inside is cleaned up the same way and raised
 * on. */
tbs_status_t ob_trans(vob_vob_h_t *vobhs, int count, int write, ob_trans_op_t op, void *argument);

#ifdef __cplusplus
}
#endif

#endif
