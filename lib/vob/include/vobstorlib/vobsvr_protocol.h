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
 * pnames). */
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
    R(check_fs_acls)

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

/* Replies: R(record, rule). */
#define VOBSVR_REPLIES(R)               \
    R(null, ON_OK)                      \
    R(contact, ALWAYS)                  \
    R(get_vob_owner, ON_OK)             \
    R(get_time, ON_OK)                  \
    R(create_container, ON_OK)          \
    R(make_container_permanent, ON_OK) \
    R(protect_container_list, ALWAYS)  \
    R(check_fs_acls, ON_OK)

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

/* Procedures: P(number, name, request record, reply record). */
#define VOBSVR_PROCEDURES(P)                                                                  \
    P(1, contact, contact, contact)                                                           \
    P(2, exit, null, null)                                                                    \
    P(3, get_time, null, get_time)                                                            \
    P(12, symlink, symlink, null)                                                             \
    P(15, remove_container, remove_container, null)                                           \
    P(16, replace_container, replace_container, null)                                         \
    P(28, create_container, create_container, create_container)                               \
    P(29, protect_container_v8, protect_container_v8, null)                                   \
    P(31, get_vob_owner, null, get_vob_owner)                                                 \
    P(36, make_container_permanent_v8, make_container_permanent_v8, make_container_permanent) \
    P(37, make_container_permanent, make_container_permanent, make_container_permanent)       \
    P(38, protect_container, protect_container, null)                                         \
    P(40, check_fs_acls, check_fs_acls, check_fs_acls)                                        \
    P(41, protect_container_list, protect_container_list, protect_container_list)             \
    P(42, lock_server, null, null)

#endif
