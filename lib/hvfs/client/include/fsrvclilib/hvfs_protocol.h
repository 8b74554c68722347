/* The file-server protocol, programs 390527 (shared server) and 390528 (unshared server),
 * version 1 over TCP, declared once. The records, their encoders, the client's calls and
 * the stand-in's dispatch are made from the lists below.
 *
 * Every request begins with the header {client id (hyper, always 0), request counter (u32)};
 * every reply with {reply word (u32, not examined), status (i32)}. The items after the
 * header, in wire order: F(type, name) always present; W(condition, type, name) present
 * only while the condition, over the fields before it, holds.
 *
 * Types: u32 (u_int), i32 (int), uuid (tbs_uuid_t), pname (a canonical pathname,
 * xdr_ks_canon_pname_p_t), fstat (tbs_fstat_db_t).
 *
 * A retrieve or store whose reply status is 0 is followed on the same connection by the
 * file's bytes (fsrvclilib/hvfs.h, hvfs_sockutl_sendfile and hvfs_sockutl_recvfile): a
 * retrieve's client sends the marker first and receives; a store's client sends. */
#ifndef FSRVCLILIB_HVFS_PROTOCOL_H
#define FSRVCLILIB_HVFS_PROTOCOL_H

#define HVFS_PROGRAM_SHARED 390527
#define HVFS_PROGRAM_UNSHARED 390528
#define HVFS_VERSION 1
/* The protocol level both sides speak inside contact. */
#define HVFS_PROTOCOL_LEVEL 3

/* Requests: R(record). */
#define HVFS_REQUESTS(R) R(contact) R(retrieve) R(store) R(get_fstat) R(null)

#define HVFS_REQ_contact(F, W) F(u32, protocol_version) /* always 3 */ F(uuid, replica_uuid)
/* The header alone. */
#define HVFS_REQ_null(F, W)
/* The server pathname, relative to the VOB storage the handle serves. */
#define HVFS_REQ_retrieve(F, W) F(pname, pname)
/* The status of the file sent: its type (0: the bytes run until the client half-closes)
 * and size. */
#define HVFS_REQ_store(F, W) F(pname, pname) F(fstat, fstat)
/* flag goes to the server's file-status lookup (1 for containers, 0 for a pool's identity
 * file). */
#define HVFS_REQ_get_fstat(F, W) F(i32, flag) F(pname, pname)

/* Replies: R(record). */
#define HVFS_REPLIES(R) R(contact) R(retrieve) R(store) R(get_fstat) R(null)

/* A level-1 server sends no attribute word. */
#define HVFS_REPLY_contact(F, W) F(u32, server_version) W(server_version != 1, u32, attributes)
#define HVFS_REPLY_null(F, W)
/* The file's status, only on success. */
#define HVFS_REPLY_retrieve(F, W) W(hdr.status == 0, fstat, fstat)
#define HVFS_REPLY_store(F, W)
#define HVFS_REPLY_get_fstat(F, W) W(hdr.status == 0, fstat, fstat)

/* Procedures: P(number, name, request record, reply record). */
#define HVFS_PROCEDURES(P) \
    P(1, contact, contact, contact) P(2, exit, null, null) P(6, retrieve, retrieve, retrieve) P(7, store, store, store) \
    P(8, get_fstat, get_fstat, get_fstat)

#endif
