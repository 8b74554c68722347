/* Control of the file-system driver that presents dynamic views: the control routine and the
 * operations built on it (build auditing, statistics, caches, objects of pathnames,
 * invalidation of the driver's caches, view tags and the current view, credentials).
 *
 * The driver's mode comes from tbs_vvfs_ws_flags on every call: in no-driver mode (0x1) the
 * driver is not used; in driver-only mode (0x2) a driver failure is final and no driverless
 * or view-server fallback is tried. Unless said otherwise an operation returns the status of
 * an undelivered call (1003 when the driver is absent, the status of the system error, 1011
 * for a pathname in no view) or else the driver's status; pathnames are made absolute first
 * (a failure gives the status of the system error). An interrupted driver call is repeated
 * 100 times at most, then tbs message 46 is printed and the interruption's status returned.
 * Nothing here traces. */
#ifndef VIEWCLILIB_VIEW_MFS_H
#define VIEWCLILIB_VIEW_MFS_H

#include <stddef.h>
#include <stdint.h>
#include <sys/types.h>

#include "kssvclib/credutl.h"
#include "kssvclib/ks_sockaddr.h"
#include "tbs_ids.h"
#include "tbs_status.h"
#include "viewclilib/view_obj.h"
#include "viewclilib/view_wire.h"
#include "vob_types.h"
#include "vvfsclilib/vvfs.h"
#include "vvfsclilib/vvfs_ctl.h"

/* The control block handed to the driver (operation, flags, pathname forms, argument,
 * status); see vvfsclilib/vvfs.h. */
typedef vvfs_mcb_t view_mfs_cmd_t;

/* Control flags of the block. */
#define VIEW_MFS_NOFOLLOW 0x1u /* do not follow a symbolic link in the last component */
#define VIEW_MFS_OPTION 0x2u   /* the caller's option argument was 1 */

/* Cache-state record: for the driver's enable bits 0x1, 0x80, 0x20, 0x2, 0x10, 0x8 in this
 * order, 1 on and 2 off (on input any other value leaves that cache as it is). */
#define VIEW_MFS_CACHE_STATES 6

/* The address list of the tag registrations: count addresses, tried in order. */
typedef struct view_mfs_addr_list {
    uint32_t count;
    const ks_sockaddr_storage_t *addrs;
} view_mfs_addr_list_t;

/* POSIX credentials of a user at a host. */
#define VIEW_POSIX_CRED_MAX_GROUPS 32
typedef struct view_posix_cred {
    uid_t uid;
    gid_t gid;
    uint32_t group_count;
    gid_t groups[VIEW_POSIX_CRED_MAX_GROUPS];
} view_posix_cred_t;

/* Rights of a registered user. */
#define VIEW_VVFS_RIGHT_PRIVILEGED 0x1u
#define VIEW_VVFS_RIGHT_ADMIN 0x2u

/* Callback of view_vvfs_scan_registered_views: the name of a view directory under the
 * driver's view root; non-zero ends the scan with that result. */
typedef tbs_status_t (*view_vvfs_scan_cb_t)(const char *name, void *data);

#ifdef __cplusplus
extern "C" {
#endif

/* Sends one control block to the driver with interrupts inhibited (the driver's root opened
 * and closed around it). The result tells the delivery only: 0 when delivered, the driver's
 * status then being in block->status; 1072 for a null block. */
tbs_status_t view_mfs_ioctl(view_mfs_cmd_t *block);

/* Build auditing. view_audit_start: 1072 for a null pathname or one whose forms cannot be
 * made; starts the audit of the pathname's file with flags (operations 14 and 17, both
 * again from the first when either is interrupted). view_audit_get_state fills each output
 * given (the 8-byte audit handle, the audit file's name into name_size bytes, the flags) and
 * returns the status of the last step sent (0 when nothing is asked). view_audit_set_bhandle
 * ties the handle to a build handle (null: none). */
tbs_status_t view_audit_start(const char *pname, unsigned int flags);
tbs_status_t view_audit_stop(void);
tbs_status_t view_audit_sync(void);
tbs_status_t view_audit_set_flags(unsigned int flags);
tbs_status_t view_audit_marker(unsigned int value);
tbs_status_t view_audit_set_bhandle(const uint32_t handle[2], const view_bhandle_t *bhandle);
tbs_status_t view_audit_get_state(uint32_t handle[2], char *name, size_t name_size, unsigned int *flags);

/* The driver's statistics into buffer (204 bytes) and buffer2 (128 bytes), each may be null;
 * with clear, the counters are cleared after the first is read. */
tbs_status_t view_mfs_get_statistics(int clear, void *buffer, void *buffer2);
/* A view's statistics: the record's tag is set from tag; 1002 for a tag the driver does not
 * know. */
tbs_status_t view_vvfs_get_view_statistics(const char *tag, vvfs_view_statistics_t *statistics);

/* Cache sizes: the 96-byte record of vvfsclilib/vvfs.h. Every call sets its version word to
 * 7. view_mfs_set_cache_sizes sets the slots its mask (word 1) names, flushing the driver
 * first when mask bit 0x2, 0x4 or 0x8 is set (a failed flush ends it);
 * view_mfs_get_cache_sizes reads the sizes in force; view_mfs_get_cache_defaults the
 * defaults (mask 0, scale slot -1). */
tbs_status_t view_mfs_set_cache_sizes(void *tunables);
tbs_status_t view_mfs_get_cache_sizes(void *tunables);
/* Sets the version word of the 96-byte driver tunables record to 7 and has the driver fill in
 * the cache sizes computed from the slots the flag word marks as given (control operation
 * 60, the record in and out). The driver's absence (1003) or a failing control call gives its
 * status, else the status the driver answered. */
tbs_status_t view_mfs_compute_cache_sizes(void *tunables);
tbs_status_t view_mfs_get_cache_defaults(void *tunables);
/* Cache states (VIEW_MFS_CACHE_STATES values). */
tbs_status_t view_mfs_get_cache_states(int states[VIEW_MFS_CACHE_STATES]);
tbs_status_t view_mfs_set_cache_states(const int states[VIEW_MFS_CACHE_STATES]);
tbs_status_t view_mfs_flush_mnode(void);
tbs_status_t view_invalidate_cache_bhandle(void);

/* Objects of pathnames; option 1 is passed to the driver. */
tbs_status_t view_mfs_change_mtype(const char *pname, vob_mtype_t mtype, int option);
tbs_status_t view_mfs_set_audited_obj(const char *pname, int option);
/* The view server's handle of the object, following (view_get_fhandle) or not a last
 * symbolic link. In no-driver mode, or when the driver cannot be reached (not driver-only),
 * the driverless lookup answers; a handle from it whose first two words are 0 gives 1003. */
tbs_status_t view_get_fhandle(const char *pname, int option, view_fhandle_t *fhandle);
tbs_status_t view_lget_fhandle(const char *pname, int option, view_fhandle_t *fhandle);
/* The object's oid, its element's oid and its meta type (each may be null), from the
 * extended status. */
tbs_status_t view_get_oids(const char *pname, int option, tbs_oid_t *obj_oid, tbs_oid_t *elem_oid,
                           vob_mtype_t *mtype);
tbs_status_t view_lget_oids(const char *pname, int option, tbs_oid_t *obj_oid, tbs_oid_t *elem_oid,
                            vob_mtype_t *mtype);
/* The same on a VOB-extended pathname, translated first (view_get_vwextpn_from_vobextpn,
 * whose failure is returned). */
tbs_status_t view_mfs_change_mtype_vobextpn(const char *pname, vob_mtype_t mtype, int option);
tbs_status_t view_mfs_set_audited_obj_vobextpn(const char *pname, int option);
tbs_status_t view_get_fhandle_vobextpn(const char *pname, int option, view_fhandle_t *fhandle);
tbs_status_t view_lget_fhandle_vobextpn(const char *pname, int option, view_fhandle_t *fhandle);

/* Invalidation of what a view shows, by the view's tag: a name in a directory object
 * (view_inval_name_oid, view_inval_name), the whole view, a VOB, an object changed by the VOB
 * operation op_code, an object by oid. The driver is told first; when it cannot be, the
 * client name cache and the view server are (not in driver-only mode, which gives 1001),
 * *is_snapshot (may be null) telling whether the view is a snapshot view. 0 when either
 * succeeded; 1011 when the tag's root cannot be formed; else the driver's failure. */
tbs_status_t view_inval_name_oid(const char *tag, const tbs_uuid_t *replica_uuid, const tbs_oid_t *oid,
                                 const char *leaf, int option, int *is_snapshot);
tbs_status_t view_inval_name(const char *tag, const tbs_uuid_t *replica_uuid, const tbs_oid_t *oid, const char *leaf,
                             int option, int *is_snapshot);
tbs_status_t view_inval_view(const char *tag, int option, int *is_snapshot);
tbs_status_t view_mfs_inval_vob(const char *tag, const tbs_uuid_t *replica_uuid, int option);
tbs_status_t view_inval_obj(const char *tag, const tbs_uuid_t *replica_uuid, const tbs_oid_t *oid, int op_code,
                            int option, int *is_snapshot);
tbs_status_t view_mfs_inval_obj_oid(const char *tag, const tbs_uuid_t *replica_uuid, const tbs_oid_t *oid,
                                    int option);
/* Drops the driver's cached attributes of a pathname: 1001 when it cannot be made absolute. */
tbs_status_t view_invalidate_vvfs_cached_attributes(const char *pname);
/* After a version change in a snapshot view: the client name cache of the handle's view
 * forgets the object. 0. */
tbs_status_t view_inval_set_ws_version(view_clnt_h_t *view, const tbs_uuid_t *replica_uuid, const tbs_oid_t *oid);

/* The process's current view: the tag's view (null: none). view_mfs_set_current_view only
 * tells the driver (1002 for a tag it does not know); view_set_current_view and
 * view_set_current_view_chdir also set HELVANE_ROOT to the view's root, or remove it, and
 * print a failure; 1001 when the tag's root cannot be formed. */
tbs_status_t view_mfs_set_current_view(const char *tag);
tbs_status_t view_set_current_view(const char *tag);
tbs_status_t view_set_current_view_chdir(const char *tag);

/* Registers a view tag with the driver at the first address of addrs that the driver can
 * be reached with (an IPv4 address is tried first in its IPv4-mapped IPv6 form): 0 and
 * nothing sent for an empty list; the status of the first delivered call; the last
 * delivery failure when none is delivered; 1001 for an address of unknown family. A server
 * host of another kind has this process's and every registered logon's credentials
 * registered for it first. extra_pname (the _ex form) is an additional storage pathname. */
tbs_status_t view_mfs_register_tag(const char *tag, const char *stg_pname, const char *host, const char *host_pname,
                                   const tbs_uuid_t *view_uuid, const view_mfs_addr_list_t *addrs, int option);
tbs_status_t view_mfs_register_tag_ex(const char *tag, const char *stg_pname, const char *host,
                                      const char *host_pname, const char *extra_pname, const tbs_uuid_t *view_uuid,
                                      const view_mfs_addr_list_t *addrs, int option);
/* Tag operations; a tag the driver does not know gives 1002 (as does an unexported tag's
 * export id, -1). */
tbs_status_t view_mfs_unregister_tag(const char *tag, int option);
tbs_status_t view_mfs_unregister_alltags(void);
tbs_status_t view_mfs_export_tag(const char *tag, int export_id, int option);
tbs_status_t view_mfs_unexport_tag(const char *tag, int option);
tbs_status_t view_mfs_get_tag_exportid(const char *tag, int option, int *export_id);

/* Credentials registered with the driver (all 0 at once in no-driver mode).
 * view_vvfs_register_user_cred: the user's credentials at host (nobody's, with a warning,
 * when they cannot be mapped; a warning when the registration fails). */
tbs_status_t view_vvfs_register_user_cred(const char *host, const credutl_sid_t *user, uint32_t rights);
/* This process's credentials for this host, added to the logon list (1001 with a warning
 * when that fails); with all_views also for the server host of every active view. */
tbs_status_t view_vvfs_register_logon_credentials(int all_views);
/* Every logon of the list for host: the last failure, or 0. */
tbs_status_t view_vvfs_register_all_logon_credentials(const char *host);
/* A user's credentials for the server host of every active view of another kind. */
tbs_status_t view_vvfs_register_logon_with_all_active_views(const credutl_sid_t *user, uint32_t rights);
/* Calls back with every view directory under the driver's view root: 1011 when the root is
 * empty; the error of a root that cannot be formed or read (printed); a callback's non-zero
 * result. */
tbs_status_t view_vvfs_scan_registered_views(view_vvfs_scan_cb_t callback, void *data);
/* The group order of this logon session: the user, the process's primary group and its
 * further groups in order (the first 32 sent, with a warning naming how many were dropped).
 * 1001 without a logon id or user SID, or when the groups cannot be read. */
tbs_status_t view_vvfs_register_grplist_order(void);
/* The driver operations of the credentials: sid is the Windows SID's text; at most 16 of the
 * credentials' groups are sent. */
tbs_status_t vvfs_register_cred(const char *host, const char *sid, const view_posix_cred_t *credentials,
                                uint32_t rights);
tbs_status_t vvfs_unregister_cred(const char *sid);
tbs_status_t vvfs_register_grplist_order(vvfs_grplist_req_t *order);
tbs_status_t vvfs_unregister_grplist_order(uint64_t logon_id);

#ifdef __cplusplus
}
#endif

#endif
