/* The file-server protocol, programs 390527 (shared server) and 390528 (unshared server),
 * version 1 over TCP, declared once. The records, their encoders, the client's calls and
 * the stand-in's dispatch are made from the lists below.
 *
 * Every request begins with the header {client id (hyper, always 0), request counter (u32)};
 * every reply with {reply word (u32, not examined), status (i32)}. The items after the
 * header, in wire order: F(type, name) always present; W(condition, type, name) present
 * only while the condition, over the fields before it, holds.
 *
 * Types: u32 (u_int), uuid (tbs_uuid_t). */
#ifndef FSRVCLILIB_HVFS_PROTOCOL_H
#define FSRVCLILIB_HVFS_PROTOCOL_H

#define HVFS_PROGRAM_SHARED 390527
#define HVFS_PROGRAM_UNSHARED 390528
#define HVFS_VERSION 1
/* The protocol level both sides speak inside contact. */
#define HVFS_PROTOCOL_LEVEL 3

/* Requests: R(record). */
#define HVFS_REQUESTS(R) R(contact)

#define HVFS_REQ_contact(F, W) F(u32, protocol_version) /* always 3 */ F(uuid, replica_uuid)

/* Replies: R(record). */
#define HVFS_REPLIES(R) R(contact)

/* A level-1 server sends no attribute word. */
#define HVFS_REPLY_contact(F, W) F(u32, server_version) W(server_version != 1, u32, attributes)

/* Procedures: P(number, name, request record, reply record). */
#define HVFS_PROCEDURES(P) P(1, contact, contact, contact)

#endif
