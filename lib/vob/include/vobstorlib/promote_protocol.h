/* The promote-server protocol, program 390516 version 2 over TCP, declared once. The
 * records, their encoders, the client's calls and the stand-in's dispatch are made from the
 * lists below.
 *
 * Every request begins with the header {client id (hyper, always 0), call counter (u32)};
 * every reply with {xid (u32, not examined), status (i32)}. The items after the header, in
 * wire order: F(type, name).
 *
 * Types: u32 (u_int), uuid (tbs_uuid_t), pname (a canonical pathname,
 * xdr_ks_canon_pname_p_t), host (a string of at most 255 bytes).
 *
 * A copy answered with status 0 means the destination has been written in full. */
#ifndef VOBSTORLIB_PROMOTE_PROTOCOL_H
#define VOBSTORLIB_PROMOTE_PROTOCOL_H

#define PROMOTE_PROGRAM 390516
#define PROMOTE_VERSION 2
/* The protocol level both sides speak inside contact. */
#define PROMOTE_PROTOCOL_LEVEL 4
#define PROMOTE_HOST_MAX 255

/* Requests: R(record). */
#define PROMOTE_REQUESTS(R) R(null) R(contact) R(copy_do)

/* The header alone. */
#define PROMOTE_REQ_null(F)
/* The level the client offers (always 4). */
#define PROMOTE_REQ_contact(F) F(u32, version)
/* source: the DO's data as the view sees it; vob_host and vob_stg: the VOB storage the
 * destination lies in; replica_uuid: the VOB replica that owns it; dest: the container to
 * write, relative to vob_stg. */
#define PROMOTE_REQ_copy_do(F) \
    F(pname, source) F(host, vob_host) F(pname, vob_stg) F(uuid, replica_uuid) F(pname, dest)

/* Replies: R(record). */
#define PROMOTE_REPLIES(R) R(null) R(contact)

#define PROMOTE_REPLY_null(F)
/* The server's level and the view it serves. */
#define PROMOTE_REPLY_contact(F) F(u32, version) F(uuid, view_uuid)

/* Procedures: P(number, name, request record, reply record). */
#define PROMOTE_PROCEDURES(P) P(1, contact, contact, contact) P(2, exit, null, null) P(4, copy_do, copy_do, null)

#endif
