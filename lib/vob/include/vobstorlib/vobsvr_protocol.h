/* The VOB-server protocol, program 390514 version 3, declared once. The records, their
 * encoders, the client's calls and the stand-in's dispatch are all made from the lists
 * below.
 *
 * Every request begins with the header {port uniquifier (hyper), sequence number (u32),
 * replica uuid}; every reply with {reply word (u32), status (i32)}. The items after the
 * header, in wire order, are listed as F(type, name). A reply marked ON_OK carries its
 * items only when the status is 0; one marked ALWAYS carries them whatever the status.
 *
 * Types: u32 (u_int), i32 (int), hyper (int64_t), uuid (tbs_uuid_t), sid_creds
 * (credutl_sid_credentials_t). */
#ifndef VOBSTORLIB_VOBSVR_PROTOCOL_H
#define VOBSTORLIB_VOBSVR_PROTOCOL_H

#define VOBSVR_PROGRAM 390514
#define VOBSVR_VERSION 3

/* Requests: R(record). */
#define VOBSVR_REQUESTS(R) \
    R(null)                \
    R(contact)

#define VOBSVR_REQ_null(F)
#define VOBSVR_REQ_contact(F) F(u32, protocol_version) /* 5, then 4 */

/* Replies: R(record, rule). */
#define VOBSVR_REPLIES(R)       \
    R(null, ON_OK)              \
    R(contact, ALWAYS)          \
    R(get_vob_owner, ON_OK)

#define VOBSVR_REPLY_null(F)
#define VOBSVR_REPLY_contact(F) F(u32, server_version) F(uuid, replica_uuid)
#define VOBSVR_REPLY_get_vob_owner(F) F(sid_creds, owner) /* owner of the VOB storage */

/* Procedures: P(number, name, request record, reply record). */
#define VOBSVR_PROCEDURES(P)                      \
    P(1, contact, contact, contact)               \
    P(2, exit, null, null)                        \
    P(31, get_vob_owner, null, get_vob_owner)     \
    P(42, lock_server, null, null)

#endif
