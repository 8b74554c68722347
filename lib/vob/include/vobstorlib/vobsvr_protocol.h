/* The VOB-server protocol, program 390514 version 3, declared once. The records, their
 * encoders, the client's calls and the stand-in's dispatch are all made from the lists
 * below.
 *
 * Every request begins with the header {port uniquifier (hyper), sequence number (u32),
 * replica uuid}; every reply with {reply word (u32), status (i32)}. The items after the
 * header, in wire order, are listed as F(type, name). A reply marked ON_OK carries its
 * items only when the status is 0; one marked ALWAYS carries them whatever the status.
 *
 * Types: u32 (u_int), i32 (int), hyper (int64_t), uint64 (ks_uint64_t), uuid (tbs_uuid_t),
 * sid_creds (credutl_sid_credentials_t), bool (bool_t), timeval (struct timeval: seconds,
 * then micro-seconds), pname (a pathname of at most 1024 bytes; request pathnames are
 * relative to the VOB storage directory), eacl (vob_eacl_obj_mappable_t: ACL kind (enum),
 * SID-ACL handle, permission set), pname_list (a count of at most 50, then that many
 * pnames), sid (credutl_sid_t), fstat (tbs_fstat_t), text (a string of at most 64 KiB),
 * text255 (a string of at most 255 characters).
 *
 * The records of VOBSVR_EXPORTED_* are encoders only: no procedure carries them. */
#ifndef VOBSTORLIB_VOBSVR_PROTOCOL_H
#define VOBSTORLIB_VOBSVR_PROTOCOL_H

#define VOBSVR_PROGRAM 390514
#define VOBSVR_VERSION 3

/* Requests: R(record). */
#define VOBSVR_REQUESTS(R)          \
    R(null)                         \
    R(contact)                      \
    R(symlink)                      \
    R(remove_container)             \
    R(create_container)             \
    R(replace_container)            \
    R(make_container_permanent_v8)  \
    R(make_container_permanent)     \
    R(protect_container_v8)         \
    R(protect_container)            \
    R(protect_container_list)       \
    R(check_fs_acls)                \
    R(rename_container)             \
    R(fsync_container)              \
    R(feature_check)                \
    R(preserving_container)         \
    R(setup)                        \
    R(remove_container_rights)      \
    R(check_container_protections_v8) \
    R(check_container_protections)

#define VOBSVR_REQ_null(F)
#define VOBSVR_REQ_contact(F) F(u32, protocol_version) /* 5, then 4 */
#define VOBSVR_REQ_symlink(F) F(pname, link_text) F(pname, link_pname)
#define VOBSVR_REQ_remove_container(F) F(pname, pathname)
/* The container goes; its replacement stays under its own pathname. */
#define VOBSVR_REQ_replace_container(F) F(pname, pathname) F(pname, replacement)
/* file_type 1 regular file, 2 directory; result_capacity: the caller's result buffer size. */
#define VOBSVR_REQ_create_container(F) \
    F(pname, pathname) F(bool, temporary) F(sid_creds, owner) F(u32, file_type) F(u32, mode) F(u32, result_capacity)
/* The temporary container takes the permanent pathname (1067 when that exists; with
 * report_exists 0 the client stays silent about it). reserved is 0, result_capacity 1024.
 * The older form (protocol 4) carries no protection; the current one applies owner, mode
 * and ACL when acl_enforced is set (owner, mode 0 and the null ACL change nothing). */
#define VOBSVR_REQ_make_container_permanent_v8(F) \
    F(pname, tmp_pathname) F(pname, permanent_pathname) F(bool, report_exists) F(u32, reserved) F(u32, result_capacity)
#define VOBSVR_REQ_make_container_permanent(F)                                                  \
    F(pname, tmp_pathname) F(pname, permanent_pathname) F(bool, report_exists) F(u32, reserved) \
        F(u32, result_capacity) F(bool, acl_enforced) F(sid_creds, owner) F(u32, mode) F(eacl, acl)

/* The container takes owner, mode and (current form only) the ACL; the list form gives many
 * containers one protection. */
#define VOBSVR_REQ_protect_container_v8(F) F(pname, pathname) F(sid_creds, owner) F(u32, mode)
#define VOBSVR_REQ_protect_container(F) F(pname, pathname) F(sid_creds, owner) F(u32, mode) F(eacl, acl)
#define VOBSVR_REQ_protect_container_list(F) F(sid_creds, owner) F(u32, mode) F(eacl, acl) F(pname_list, pathnames)
/* Whether the ACL can be set on the containers under a pool directory. */
#define VOBSVR_REQ_check_fs_acls(F) F(pname, pathname) F(eacl, acl)

/* rights: the permission bits to take away. */
#define VOBSVR_REQ_remove_container_rights(F) F(pname, pathname) F(u32, rights)
#define VOBSVR_REQ_rename_container(F) F(pname, pathname) F(pname, new_pathname)
#define VOBSVR_REQ_fsync_container(F) F(pname, pathname)
/* argument: 1 from every caller. */
#define VOBSVR_REQ_feature_check(F) F(text, feature) F(i32, argument)
#define VOBSVR_REQ_preserving_container(F) F(pname, pathname)
/* kind: 0 when a VOB is created, 1 when one is loaded. */
#define VOBSVR_REQ_setup(F) F(i32, kind)
/* Whether the container carries the protection given: the older form without the ACL. */
#define VOBSVR_REQ_check_container_protections_v8(F) F(pname, pathname) F(sid_creds, owner) F(u32, mode)
#define VOBSVR_REQ_check_container_protections(F) F(pname, pathname) F(sid_creds, owner) F(u32, mode) F(eacl, acl)

/* Replies: R(record, rule). */
#define VOBSVR_REPLIES(R)               \
    R(null, ON_OK)                      \
    R(contact, ALWAYS)                  \
    R(get_vob_owner, ON_OK)             \
    R(get_time, ON_OK)                  \
    R(create_container, ON_OK)          \
    R(make_container_permanent, ON_OK) \
    R(protect_container_list, ALWAYS)  \
    R(check_fs_acls, ON_OK)            \
    R(feature_check, ON_OK)            \
    R(preserving_container, ON_OK)     \
    R(check_container_protections_v8, ON_OK) \
    R(check_container_protections, ON_OK)

#define VOBSVR_REPLY_null(F)
#define VOBSVR_REPLY_contact(F) F(u32, server_version) F(uuid, replica_uuid)
#define VOBSVR_REPLY_get_vob_owner(F) F(sid_creds, owner) /* owner of the VOB storage */
#define VOBSVR_REPLY_get_time(F) F(timeval, time) /* the server host's clock */
#define VOBSVR_REPLY_create_container(F) F(u32, reserved) F(pname, pathname) /* the container made */
/* The permanent container's pathname, its size and its time. */
#define VOBSVR_REPLY_make_container_permanent(F) F(u32, reserved) F(pname, pathname) F(uint64, size) F(timeval, time)

/* The list entry at which the server stopped. */
#define VOBSVR_REPLY_protect_container_list(F) F(i32, index)
/* 0 when the file-system ACLs can carry the ACL, else a status saying how they differ. */
#define VOBSVR_REPLY_check_fs_acls(F) F(i32, acl_result)

/* answer: 0 when the server offers the feature. */
#define VOBSVR_REPLY_feature_check(F) F(i32, answer) F(text, text)
/* preserving: non-zero when the server keeps the container for deferred deletion. */
#define VOBSVR_REPLY_preserving_container(F) F(i32, preserving)
/* state: VOBSVR_PROT_* bits; report: what differs (may be null). truncated: non-zero when
 * the server cut the report. */
#define VOBSVR_REPLY_check_container_protections_v8(F) F(u32, state) F(text, report)
#define VOBSVR_REPLY_check_container_protections(F) F(u32, state) F(i32, truncated) F(text, report)

/* Records with encoders only. */
#define VOBSVR_EXPORTED_REQUESTS(R) \
    R(protect_stg_as_client)        \
    R(unprotect_stg_as_client)      \
    R(create_do_container)
#define VOBSVR_REQ_protect_stg_as_client(F) F(sid, user) F(sid, group) F(u32, mode)
#define VOBSVR_REQ_unprotect_stg_as_client(F) F(sid, user) F(sid, group) F(u32, mode)
#define VOBSVR_REQ_create_do_container(F) F(uuid, uuid) F(u32, kind) F(pname, pathname) F(u32, mode)
#define VOBSVR_EXPORTED_REPLIES(R)          \
    R(protect_stg_as_client, ON_OK)         \
    R(unprotect_stg_as_client, ON_OK)       \
    R(create_do_container, ON_OK)
#define VOBSVR_REPLY_protect_stg_as_client(F) F(text255, text)
#define VOBSVR_REPLY_unprotect_stg_as_client(F) F(text255, text)
#define VOBSVR_REPLY_create_do_container(F) F(pname, pathname) F(fstat, status)

/* Procedures: P(number, name, request record, reply record). */
#define VOBSVR_PROCEDURES(P)                                                                  \
    P(1, contact, contact, contact)                                                           \
    P(2, exit, null, null)                                                                    \
    P(3, get_time, null, get_time)                                                            \
    P(10, rename_container, rename_container, null)                                           \
    P(11, fsync_container, fsync_container, null)                                             \
    P(12, symlink, symlink, null)                                                             \
    P(14, feature_check, feature_check, feature_check)                                        \
    P(15, remove_container, remove_container, null)                                           \
    P(16, replace_container, replace_container, null)                                         \
    P(17, preserving_container, preserving_container, preserving_container)                   \
    P(19, setup, setup, null)                                                                 \
    P(28, create_container, create_container, create_container)                               \
    P(29, protect_container_v8, protect_container_v8, null)                                   \
    P(30, check_container_protections_v8, check_container_protections_v8, check_container_protections_v8) \
    P(31, get_vob_owner, null, get_vob_owner)                                                 \
    P(34, remove_container_rights, remove_container_rights, null)                             \
    P(36, make_container_permanent_v8, make_container_permanent_v8, make_container_permanent) \
    P(37, make_container_permanent, make_container_permanent, make_container_permanent)       \
    P(38, protect_container, protect_container, null)                                         \
    P(39, check_container_protections, check_container_protections, check_container_protections) \
    P(40, check_fs_acls, check_fs_acls, check_fs_acls)                                        \
    P(41, protect_container_list, protect_container_list, protect_container_list)             \
    P(42, lock_server, null, null)

#endif
