/* The loaded objects of a snapshot view on disk: the hijack test, checksums, directories,
 * renames and removals that keep files aside instead of losing them, letter-case repairs,
 * symbolic links met during a load, view pathnames and version identities, and the small
 * operations of the load engine's directory walk. Pathnames named view-relative lie below
 * the snapshot view's root, without a leading separator. */
#ifndef VIEWCLILIB_VIEW_WS_DISK_H
#define VIEWCLILIB_VIEW_WS_DISK_H

#include <stddef.h>
#include <stdint.h>

#include "tbs_ids.h"
#include "tbs_status.h"
#include "tbssvclib/tbs_fstat.h"
#include "viewclilib/view_obj.h"
#include "viewclilib/view_protocol.h"
#include "viewclilib/view_vstat.h"
#include "viewclilib/view_ws.h"
#include "viewclilib/view_ws_observer.h"
#include "kssvclib/strutl.h"

/* Why the hijack test found an object modified. */
#define WS_MOD_CHECKEDOUT 0x1u
#define WS_MOD_SIZE 0x2u
#define WS_MOD_MTIME 0x4u
#define WS_MOD_FTYPE 0x8u
#define WS_MOD_CKSUM 0x10u
#define WS_MOD_VALID_FRZ_FLAG 0x20u
#define WS_MOD_NOT_FROZEN 0x40u
#define WS_MOD_REASON_NAME_COUNT 7

/* A subdirectory whose walk is put off: its texts are heap copies (stg_strdup). */
typedef struct ws_dir_recurse_info {
    view_fhandle_t dir_fhandle;
    char *leaf;
    char *dir_pname;
    char *target_leaf; /* or null */
    char *target_dir;  /* or null */
} ws_dir_recurse_info_t;

#ifdef __cplusplus
extern "C" {
#endif

extern const strutl_flag_name_t ws_mod_reason_names[WS_MOD_REASON_NAME_COUNT];

/* ---- the hijack test ---- */

/* Whether the file at rel_pname, whose status on disk is fstat, differs from the version
 * loaded there: the view server decides, the local checksum is computed when it asks for it,
 * and a file that only has a new time has that time recorded on the server. vstat may be
 * null; an object of another meta type than a loaded one counts as unmodified. In a web view
 * a modified file that is not checked out is reported unmodified and kept aside under a free
 * ".keep" name (a warning names it). 0 with *modified and *reasons (WS_MOD_*); the failure
 * otherwise, outputs unwritten. */
tbs_status_t ws_is_modified_wso_ext(ws_h_t *handle, const char *rel_pname, const tbs_fstat_db_t *fstat,
                                    const view_vstat_t *vstat, int *modified, uint32_t *reasons);

/* ---- checksums and local records ---- */

/* The checksum of the file at pname: its CRC-32 (1 for a CRC of 0), 0 for a directory or
 * symbolic link. 0; the status of a system error (message printed); 1001 for another type. */
tbs_status_t ws_compute_abs_wso_cksum(const char *pname, uint32_t *cksum);
tbs_status_t ws_compute_wso_cksum(ws_h_t *handle, const char *rel_pname, uint32_t *cksum);
/* The local record of rel_pname (written only when it exists), *missing 1 when it does not
 * (always in a web view). */
tbs_status_t ws_get_wso_info(ws_h_t *handle, const char *rel_pname, view_ws_wso_info_t *info, int *missing);
/* 1 when the file or directory exists, else 0. */
int ws_wso_exists(const char *pname);

/* ---- directories and files ---- */

/* Makes the view-relative directory and its missing parents (not in a view that uses links). */
tbs_status_t ws_mk_wso_path(ws_h_t *handle, const char *rel_dir);
/* Makes the directory of a load at pname; a file in the way is removed or kept under the
 * update's rename leaf, as the update's action says. *cksum becomes 0. */
tbs_status_t ws_add_wso_dir(const view_ws_wso_upd_info_t *upd, const view_ws_wso_info_t *info, const char *pname,
                            uint32_t *cksum);
/* Real symbolic links are not made by this client: 1001. */
tbs_status_t ws_add_wso_slink(const char *pname);
/* Access and modification time of pname (seconds; 0 now); a file that cannot be reached is
 * left alone. */
tbs_status_t ws_wso_set_mtime(const char *pname, int64_t time);
/* 0 when pname holds expected bytes, else 1001 (reported). */
tbs_status_t ws_wso_check_loaded_size(ws_h_t *handle, const char *pname, uint64_t expected);
/* Copies the file from onto to, writing over an existing one. */
tbs_status_t ws_copy_file(const char *from, const char *to);
/* Renames src_dir\src_leaf to dst_dir\dst_leaf (view-relative); a target in the way that is
 * not the source in another letter case is first moved to a free ".renamed" name. A missing
 * source is no error. */
tbs_status_t ws_rename_wso(ws_h_t *handle, const char *src_dir, const char *src_leaf, const char *dst_dir,
                           const char *dst_leaf);
/* Removes rel_pname by a remove action (WS_REMOVE_WSO_*); what cannot be removed is moved to a
 * free ".unloaded" name, which goes to saved (size bytes; "" when nothing was saved), and the
 * call succeeds. 1088 for a file in use that could not be moved either. */
tbs_status_t ws_remove_wso(ws_h_t *handle, const char *rel_pname, uint32_t action, size_t size, char *saved);
/* Removes the object of an unvisited record by its action (the saved name goes into the
 * record, kept in the handle's storage) and unloads it on the server. An action 3 record
 * then has action 2. */
tbs_status_t ws_unload_one_object(ws_h_t *handle, const char *rel_pname, ws_unvisited_wso_t *record);
/* Moves rel_dir\leaf, when it exists, to a free ".keep" name. */
void ws_rename_not_selected_version(ws_h_t *handle, const char *rel_dir, const char *leaf);
/* The time to give the object at rel_pname: that of source when it is the same file, else now. */
tbs_status_t ws_pick_non_ptime_mtime(const char *source, ws_h_t *handle, const char *rel_pname, int64_t *time);

/* ---- letter case ---- */

/* *same_case 1 when the leaf of rel_pname is stored in that case; otherwise the stored leaf
 * goes to true_leaf (size bytes) when given. */
tbs_status_t ws_is_hv_wso_leaf(ws_h_t *handle, const char *rel_pname, int *same_case, size_t size, char *true_leaf);
/* The same for a directory and a leaf in it: each buffer gets the stored form when it differs,
 * else "". */
tbs_status_t ws_is_hv_wso_item(ws_h_t *handle, const char *rel_dir, const char *leaf, int *dir_same, int *leaf_same,
                               size_t dir_size, char *true_dir, size_t leaf_size, char *true_leaf);
/* Before a load on a case-insensitive file system: an object loaded under another letter case
 * is renamed on the server and on disk to rel_pname. */
tbs_status_t ws_pre_load_ci_fs_hackery(ws_h_t *handle, const char *rel_pname, const char *leaf,
                                       const view_fhandle_t *dir_fhandle, const char *rel_dir, int case_insensitive);

/* ---- view pathnames, identities and links ---- */

/* The view pathname of an object (its VOB's tag, then its pathname in the VOB), with the
 * version extension when version_extended. */
tbs_status_t ws_gpath(ws_h_t *handle, const view_fhandle_t *fhandle, int version_extended, char *buffer, size_t size);
/* The identity text of a version (branch pathname and number), or its meta type and oid
 * when the VOB cannot tell; "" for a null oid. Returns buffer. */
char *ws_get_idstr(const tbs_uuid_t *replica, const tbs_oid_t *version, size_t size, char *buffer);
/* Follows the VOB symbolic link leaf in dir_fhandle: its target directory and leaf, or
 * *unresolvable (the view pathname of the link's directory in pname), or *cycle (a view that
 * uses links) for a directory target that contains the link or an active link; 1083 for a
 * cycle in a view without links. pname may be null. */
tbs_status_t ws_resolve_slink(const char *link_pname, ws_h_t *handle, const view_fhandle_t *dir_fhandle,
                              const char *leaf, view_fhandle_t *target_dir, size_t target_leaf_size,
                              char *target_leaf, int *cycle, int *unresolvable, size_t pname_size, char *pname);
tbs_status_t ws_push_active_dir_slink(ws_h_t *handle, const char *pname);
/* 1001 on an empty stack. */
tbs_status_t ws_pop_active_dir_slink(ws_h_t *handle);
tbs_status_t ws_reset_active_dir_slinks(ws_h_t *handle);

/* The directory handle, directory pathname and leaf of a view-relative pathname ("" leaf and
 * the pathname itself for a VOB root). detail gets the lookup's detail bits. 1001 for an
 * absolute pathname. */
tbs_status_t ws_pname_to_dir_item_ext(ws_h_t *handle, const char *rel_pname, view_fhandle_t *dir_fhandle,
                                      uint32_t *detail, size_t dir_size, char *dir_pname, size_t leaf_size,
                                      char *leaf);
tbs_status_t ws_pname_to_dir_item(ws_h_t *handle, const char *rel_pname, view_fhandle_t *dir_fhandle,
                                  size_t dir_size, char *dir_pname, size_t leaf_size, char *leaf);
tbs_status_t ws_vob_root_from_scope_pname(ws_h_t *handle, const char *rel_pname, view_fhandle_t *root_fhandle);
/* 0 for a loadable meta type (3, 6, 7, 8), else 1001 (reported). */
tbs_status_t ws_check_obj_mtype_for_load(vob_mtype_t mtype, const char *pname);

/* ---- the directory walk ---- */

/* 1 when name, of length bytes, names one object in its directory: not empty, not "." or
 * "..", without "\", "/" or a NUL byte; else 0. A name the view server gives passes this
 * before it is joined to a view pathname. */
int ws_wso_leaf_ok(const char *name, size_t length);
/* 1 when every name of the view pathname pname passes ws_wso_leaf_ok, so that it stays
 * below the view's root; else 0. Empty names (a leading, repeated or trailing separator)
 * are passed over, as the lookup does; "" passes. */
int ws_wso_pname_ok(const char *pname);

/* Passes a load's status on: 1052 becomes 1014 (reported unless quiet, then 0), 1014 is
 * reported (or 0 when quiet); leaf may be null. */
void ws_report_view_load_failure(tbs_status_t status, const char *leaf, int quiet, tbs_status_t *out);
/* Whether the object's VOB skips objects the user may not read (ACLs enforced above level 1). */
tbs_status_t ws_get_acls_perm_behavior(const view_fhandle_t *fhandle, int *skip_unreadable);
void ws_dir_recurse_info_ctor(ws_dir_recurse_info_t *info, const view_fhandle_t *dir_fhandle, const char *dir_pname,
                              const char *leaf, const char *target_leaf, const char *target_dir);
void ws_dir_recurse_info_dtor(ws_dir_recurse_info_t *info);
/* The visited table (values: int, 0 passed, 1 failed) as trace output. */
void ws_visited_ht_dump(ws_h_t *handle);
/* 1 when the nearest visited pathname at or above pname passed, else 0. */
int ws_was_closest_visited_wso_ok(const char *pname, ws_h_t *handle);
/* 1 when the view's freeze state forbids a load (reported), 0 when it allows it. */
int ws_wrong_view_state(ws_h_t *handle);
const char *ws_unvisited_state_to_str(uint32_t state);
const char *ws_remove_wso_action_to_str(uint32_t action);

#ifdef __cplusplus
}
#endif

#endif
