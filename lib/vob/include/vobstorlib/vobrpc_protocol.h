/* The VOB RPC companion server's protocol, program 390518, declared once: the client in
 * ob_kill_all_vobrpc_servers and the stand-in's dispatch are made from the list below.
 * The server registers with the location broker per VOB storage (global pathname). */
#ifndef VOBSTORLIB_VOBRPC_PROTOCOL_H
#define VOBSTORLIB_VOBRPC_PROTOCOL_H

#define VOBRPC_PROGRAM 390518
#define VOBRPC_VERSION 1

/* Procedures: P(number, name, request record, request encoder, reply record, reply encoder).
 *   76 server exit  request {client id (hyper), counter (u32)}; reply {xid (u32), status
 *                   (i32)}: the server stops serving the storage it is registered for. */
#define VOBRPC_PROCEDURES(P) P(76, server_exit, server_exit_req_t, xdr_server_exit_req, server_exit_reply_t, xdr_server_exit_reply)

#endif
