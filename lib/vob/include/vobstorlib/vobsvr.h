/* VOB-server client: records of the VOB-server protocol (vobsvr_protocol.h), the client
 * handle and its calls. */
#ifndef VOBSTORLIB_VOBSVR_H
#define VOBSTORLIB_VOBSVR_H

#include <stdint.h>
#include <sys/time.h>

#include "kssvclib/credutl.h"
#include "kssvclib/imsg.h"
#include "kssvclib/ks_sockaddr.h"
#include "kssvclib/ks_xdr.h"
#include "tbs_ids.h"
#include "tbs_status.h"
#include "tbssvclib/tbs_acl.h"
#include "tbssvclib/tbs_fstat.h"
#include "vob_types.h"
#include "vobstorlib/vobsvr_protocol.h"
#include "xdrlib/locd.h"

struct __rpc_client;

/* What the VOB server needs to turn an ACL into file-system protections of containers: the
 * kind of object the ACL protects (5, element containers), the effective ACL (null for
 * none) and the rights that map onto read access. The all-zero value means no ACL. */
typedef struct vob_eacl_obj_mappable {
    vob_mtype_t kind;
    tbs_sid_acl_h_t acl;
    tbs_acl_permission_set_t rights;
} vob_eacl_obj_mappable_t;

typedef u_int vobsvr_u32_t;
typedef int vobsvr_i32_t;
typedef int64_t vobsvr_hyper_t;
typedef tbs_uuid_t vobsvr_uuid_t;
typedef credutl_sid_credentials_t vobsvr_sid_creds_t;
typedef bool_t vobsvr_bool_t;
typedef struct timeval vobsvr_timeval_t;
typedef ks_canon_pname_p_t vobsvr_pname_t;
typedef ks_uint64_t vobsvr_uint64_t;
typedef vob_eacl_obj_mappable_t vobsvr_eacl_t;
typedef credutl_sid_t vobsvr_sid_t;
typedef tbs_fstat_t vobsvr_fstat_t;
typedef char *vobsvr_text_t;
typedef char *vobsvr_text255_t;
/* Longest text a record carries (server reports and answers), and the short texts. */
enum { VOBSVR_TEXT_MAX = 65536, VOBSVR_TEXT255_MAX = 255 };
/* State bits of a protection check. */
enum { VOBSVR_PROT_MISSING = 1, VOBSVR_PROT_MISPROTECTED = 2 };
/* Most pathnames of one list request. */
enum { VOBSVR_PROTECT_LIST_MAX = 50 };
typedef struct vobsvr_pname_list {
    u_int count;
    ks_canon_pname_p_t *pathnames;
} vobsvr_pname_list_t;

typedef struct vobsvr_hdr_req {
    int64_t port_uniquifier;
    u_int sequence;
    tbs_uuid_t replica_uuid;
} vobsvr_hdr_req_t;

typedef struct vobsvr_hdr_reply {
    u_int reply_word;
    int status;
} vobsvr_hdr_reply_t;

#define VOBSVR_FIELD_DECL(type, name) vobsvr_##type##_t name;
#define VOBSVR_REQ_STRUCT(record)                               \
    typedef struct vobsvr_##record##_req {                      \
        vobsvr_hdr_req_t hdr;                                   \
        VOBSVR_REQ_##record(VOBSVR_FIELD_DECL)                  \
    } vobsvr_##record##_req_t;
#define VOBSVR_REPLY_STRUCT(record, rule)                       \
    typedef struct vobsvr_##record##_reply {                    \
        vobsvr_hdr_reply_t hdr;                                 \
        VOBSVR_REPLY_##record(VOBSVR_FIELD_DECL)                \
    } vobsvr_##record##_reply_t;
VOBSVR_REQUESTS(VOBSVR_REQ_STRUCT)
VOBSVR_REPLIES(VOBSVR_REPLY_STRUCT)
VOBSVR_EXPORTED_REQUESTS(VOBSVR_REQ_STRUCT)
VOBSVR_EXPORTED_REPLIES(VOBSVR_REPLY_STRUCT)
#undef VOBSVR_REQ_STRUCT
#undef VOBSVR_REPLY_STRUCT

/* Procedure numbers: VOBSVR_PROC_<name>. */
#define VOBSVR_PROC_ENUM(number, name, request, reply) VOBSVR_PROC_##name = number,
enum { VOBSVR_PROCEDURES(VOBSVR_PROC_ENUM) };
#undef VOBSVR_PROC_ENUM

/* Transports of vobsvr_get_protocol. */
enum { VOBSVR_PROTOCOL_NONE = 0, VOBSVR_PROTOCOL_UDP = 1, VOBSVR_PROTOCOL_TCP = 2 };

/* One connection to one VOB server. */
typedef struct vobsvr_handle {
    int timeout_seconds;
    int timeout_fraction;
    int server_version;
    int64_t port_uniquifier;
    u_int sequence;
    locd_server_addrs_t addrs;
    u_int addr_index;
    tbs_uuid_t replica_uuid;
    int socket;
    tbs_status_t last_error;
    struct __rpc_client *client;
    char *host;
} vobsvr_handle_t;

#ifdef __cplusplus
extern "C" {
#endif

/* No ACL: every field zero. */
extern const vob_eacl_obj_mappable_t vob_eacl_obj_mappable_t_NULL;

#define VOBSVR_XDR_DECL(record, ...) \
    bool_t xdr_vobsvr_##record##_req_t(XDR *xdrs, vobsvr_##record##_req_t *record_);
#define VOBSVR_XDR_REPLY_DECL(record, rule) \
    bool_t xdr_vobsvr_##record##_reply_t(XDR *xdrs, vobsvr_##record##_reply_t *record_);
bool_t xdr_vobsvr_hdr_req_t(XDR *xdrs, vobsvr_hdr_req_t *header);
bool_t xdr_vobsvr_hdr_reply_t(XDR *xdrs, vobsvr_hdr_reply_t *header);
VOBSVR_REQUESTS(VOBSVR_XDR_DECL)
VOBSVR_REPLIES(VOBSVR_XDR_REPLY_DECL)
VOBSVR_EXPORTED_REQUESTS(VOBSVR_XDR_DECL)
VOBSVR_EXPORTED_REPLIES(VOBSVR_XDR_REPLY_DECL)
#undef VOBSVR_XDR_DECL
#undef VOBSVR_XDR_REPLY_DECL

/* The "vobsvr" catalog (library "vob_lib", facility 41, 87 texts). */
const imsg_msg_table_t *_vobsvr_vob_msg_table_adr(void);

/* Finds the VOB server of the storage (host, storage pathname, replica) through the host's
 * location broker, connects (TCP when use_tcp, else UDP) and makes the contact call.
 * 0 with a new handle; 1002 when the host's broker cannot be reached; 1007 when the server
 * speaks neither protocol 5 nor 4; 1001 when it answers for another replica or no client
 * can be made; *handle is null on failure. */
tbs_status_t vobsvr_get_handle(const char *host, const char *stg_pname, const tbs_uuid_t *replica_uuid, int use_tcp,
                               vobsvr_handle_t **handle);
/* Destroys the client and frees the handle; null does nothing. */
void vobsvr_free_handle(vobsvr_handle_t *handle);
/* The error a failed call left on the handle (0 when none). */
tbs_status_t vobsvr_geterror(const vobsvr_handle_t *handle);
/* VOBSVR_PROTOCOL_TCP, _UDP, or _NONE (also for null). */
int vobsvr_get_protocol(const vobsvr_handle_t *handle);
/* Repeats the contact call: 0 when the server answers 0 for the handle's replica; its
 * status, or 1001 after message 35 for another replica, or 1004 when the call fails (each
 * also recorded). */
tbs_status_t vobsvr_contact_call(vobsvr_handle_t *handle);
/* Asks the server to exit, then waits one second on the process clock; the server's
 * status, or 1004 after "vobsvr_exit call failed". */
tbs_status_t vobsvr_exit(vobsvr_handle_t *handle);
/* The owner of the VOB storage, mapped to local identities; 1001 with *owner cleared when
 * the mapping fails. */
tbs_status_t vobsvr_get_vob_owner(vobsvr_handle_t *handle, credutl_sid_credentials_t *owner);
/* The server host's clock; *time is set only on success. */
tbs_status_t vobsvr_get_time(vobsvr_handle_t *handle, struct timeval *time);
/* Makes a container at pathname (relative to the VOB storage): file_type 1 a regular file,
 * 2 a directory, owned by owner (local SIDs, mapped for the server) with the permission bits
 * of mode. The pathname the server made is copied into result (result_size bytes; 1084 when
 * it does not fit). 1067 (without a message) when it already exists; other server statuses
 * after message 43; 1004 when the call fails; 1001 when the owner cannot be mapped. */
tbs_status_t vobsvr_create_container(vobsvr_handle_t *handle, const char *pathname, int temporary,
                                     const credutl_sid_credentials_t *owner, u_int file_type, u_int mode,
                                     size_t result_size, char *result);
/* Makes a symbolic link holding link_text at link_pname (relative to the VOB storage). */
tbs_status_t vobsvr_symlink(vobsvr_handle_t *handle, const char *link_text, const char *link_pname);
/* Removes the container (file or empty directory) at pathname (relative to the VOB storage). */
tbs_status_t vobsvr_remove_container(vobsvr_handle_t *handle, const char *pathname);
/* Removes the container at pathname, keeping its replacement under its own pathname (both
 * relative to the VOB storage). The server's status after message 43; 1004 when the call
 * fails. */
tbs_status_t vobsvr_replace_container(vobsvr_handle_t *handle, const char *pathname, const char *replacement);
/* Makes the temporary container permanent under permanent_pathname (both relative to the
 * VOB storage); the pathname the server gave it is copied into result (result_size bytes,
 * 1084 when it does not fit), its size and time into *size and *time (each may be null)
 * when the status is 0. report_exists and reserved are passed on; result_capacity is the
 * capacity announced to the server (1024). With acl_enforced the server applies owner
 * (local SIDs, mapped for the server), mode and acl (its SID-ACL mapped too). A protocol-4
 * server takes the older procedure 36 and only without acl_enforced (else 1007 and no
 * call). The call waits the handle's time-out, at least 600 seconds. 1067 comes back
 * without a message, and so does 1112 from a protocol-5 server; other server statuses
 * after message 43; 1113 (also recorded) when the request does not fit a UDP datagram;
 * 1004 when the call fails; 1001 when the owner or the ACL cannot be mapped. */
tbs_status_t vobsvr_make_container_permanent(vobsvr_handle_t *handle, const char *tmp_pathname,
                                             const char *permanent_pathname, int report_exists, u_int reserved,
                                             u_int result_capacity, int acl_enforced,
                                             const credutl_sid_credentials_t *owner, u_int mode,
                                             const vob_eacl_obj_mappable_t *acl, size_t result_size, char *result,
                                             ks_uint64_t *size, struct timeval *time);
/* Gives the container at pathname (relative to the VOB storage) owner (local SIDs, mapped
 * for the server), the permission bits of mode and acl. A protocol-4 server takes the older
 * procedure 29, and only with the null ACL (else 1007 and no call). 1112 (the server could
 * not apply the ACL) comes back without a message; other server statuses after message 43
 * (1052: no such container); 1113 (also recorded) when the request does not fit a UDP
 * datagram; 1004 when the call fails; 1001 when the owner or the ACL cannot be mapped. */
tbs_status_t vobsvr_protect_container(vobsvr_handle_t *handle, const char *pathname,
                                      const credutl_sid_credentials_t *owner, u_int mode,
                                      const vob_eacl_obj_mappable_t *acl);
/* The same for count pathnames in one request (none given: 1072 before any call; more
 * than VOBSVR_PROTECT_LIST_MAX fail to encode: 1113 over UDP, else 1004; nothing is sent).
 * The server stops at the first container it cannot protect: *index (set from every decoded
 * reply) is that entry's index, the count when all went well. 1007 (also recorded) when the server lacks
 * the procedure; otherwise as vobsvr_protect_container. */
tbs_status_t vobsvr_protect_container_list(vobsvr_handle_t *handle, u_int count, const char *const *pathnames,
                                           const credutl_sid_credentials_t *owner, u_int mode,
                                           const vob_eacl_obj_mappable_t *acl, int *index);
/* Asks whether acl can be set on the containers under the pool directory pathname (relative
 * to the VOB storage): *fs_status is 0 when it can, else a status saying why; meaningful
 * only when the call answers 0. The server's status after message 43; 1004 when the call
 * fails; 1001 when the ACL cannot be mapped. */
tbs_status_t vobsvr_check_fs_acls(vobsvr_handle_t *handle, const char *pathname, const vob_eacl_obj_mappable_t *acl,
                                  tbs_status_t *fs_status);
/* Copies the address of the server the handle's client talks to. */
void vobsvr_get_addr(const vobsvr_handle_t *handle, ks_sockaddr_storage_t *addr);
/* Renames the container at pathname to new_pathname (both relative to the VOB storage).
 * 1067 (without a message) when new_pathname exists; other server statuses after message
 * 43; 1004 when the call fails. */
tbs_status_t vobsvr_rename_container(vobsvr_handle_t *handle, const char *pathname, const char *new_pathname);
/* Writes the container's data through to its disk. */
tbs_status_t vobsvr_fsync_container(vobsvr_handle_t *handle, const char *pathname);
/* Asks whether the server offers feature (argument: 1). *answer (may be null) is set after
 * every call that went through: 0 when offered, 0 also with a non-zero status. *text (may
 * be null; cleared first) receives a heap copy of the server's text when the status is 0. */
tbs_status_t vobsvr_feature_check(vobsvr_handle_t *handle, const char *feature, int argument, int *answer,
                                  char **text);
/* Whether the server keeps the container at pathname for deferred deletion: *preserving
 * (may be null) is set after every call that went through, 0 with a non-zero status. */
tbs_status_t vobsvr_preserving_container(vobsvr_handle_t *handle, const char *pathname, int *preserving);
/* Prepares the VOB storage: kind 0 when the VOB is created, 1 when it is loaded. */
tbs_status_t vobsvr_setup(vobsvr_handle_t *handle, int kind);
/* Takes the permission bits of rights away from the container at pathname. */
tbs_status_t vobsvr_remove_container_rights(vobsvr_handle_t *handle, const char *pathname, u_int rights);
/* Compares the container's protection with owner, mode and acl: *state (VOBSVR_PROT_*
 * bits) and *report (a heap string saying what differs, null when nothing is said; a report
 * the server cut ends with a note naming the host) are set when the status is 0 and left
 * alone otherwise. A protocol-4 server takes the older procedure 30, and only with the null
 * ACL (else 1007 and no call); on a protocol-5 server a null acl gives 1001 before any call.
 * Server statuses after message 43; 1113 (also recorded) when the request does not fit a
 * UDP datagram; 1004 when the call fails; 1001 when the owner or the ACL cannot be mapped. */
tbs_status_t vobsvr_check_container_protections(vobsvr_handle_t *handle, const char *pathname,
                                                const credutl_sid_credentials_t *owner, u_int mode,
                                                const vob_eacl_obj_mappable_t *acl, u_int *state, char **report);
/* Takes the server lock (TCP, protocol 5): 1072 over UDP, 1007 below protocol 5, 1035 when
 * the wait for a busy lock is interrupted by the connection. */
tbs_status_t vobsvr_lock_server(vobsvr_handle_t *handle);
/* A TCP handle that holds the server lock. */
tbs_status_t vobsvr_get_handle_locked(const char *host, const char *stg_pname, const tbs_uuid_t *replica_uuid,
                                      vobsvr_handle_t **handle);

#ifdef __cplusplus
}
#endif

#endif
