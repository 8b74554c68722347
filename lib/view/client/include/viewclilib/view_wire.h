/* The records of the view-server protocol whose encoders follow rules of their own: the
 * request and reply headers, the build-session handle, the set-attribute record, the
 * request that frees a build session, and the four replies that stream directory and
 * inventory entries. The other records are in viewclilib/view_protocol.h. */
#ifndef VIEWCLILIB_VIEW_WIRE_H
#define VIEWCLILIB_VIEW_WIRE_H

#include <stdint.h>
#include <sys/time.h>

#include "kssvclib/credutl.h"
#include "kssvclib/ks_xdr.h"
#include "tbs_ids.h"
#include "tbs_status.h"
#include "tbssvclib/tbs_xdr.h"

#ifdef __cplusplus
extern "C" {
#endif

/* A build session: its number, then a second word; 0,0 for none. */
typedef struct view_bhandle {
    u_int session;
    u_int word;
} view_bhandle_t;
bool_t xdr_view_bhandle_t(XDR *xdrs, view_bhandle_t *bhandle);

/* First field of every request. The client identifier travels as its low 32 bits and is
 * sign-extended when decoded. */
typedef struct view_hdr_req {
    int64_t client_id;
    xid_t xid;
    tbs_uuid_t view_uuid;
    view_bhandle_t bhandle;
} view_hdr_req_t;
bool_t xdr_view_hdr_req_t(XDR *xdrs, view_hdr_req_t *header);

/* First field of every reply. */
typedef struct view_hdr_reply {
    xid_t xid;
    tbs_status_t status;
} view_hdr_reply_t;
bool_t xdr_view_hdr_reply_t(XDR *xdrs, view_hdr_reply_t *header);

/* Attributes to set. The owner travels only when mask bit VIEW_SET_ATTR_OWNER is set and
 * the group only with VIEW_SET_ATTR_GROUP; the don't-care identity takes their place
 * otherwise. The size travels as two words, low first. */
enum { VIEW_SET_ATTR_OWNER = 0x4, VIEW_SET_ATTR_GROUP = 0x8 };
typedef struct view_set_attr {
    u_int mask;
    u_int mode;
    u_int flags;
    credutl_sid_t owner;
    credutl_sid_t group;
    uint64_t size;
    struct timeval atime;
    struct timeval mtime;
} view_set_attr_t;
bool_t xdr_view_set_attr_t(XDR *xdrs, view_set_attr_t *attr);

/* The request that frees a build session. When the session field cannot be encoded or
 * decoded it takes the header's build-session number, and the request still succeeds. */
typedef u_int view_build_session_t;
bool_t xdr_view_build_session_t(XDR *xdrs, view_build_session_t *session);
typedef struct view_bld_session_free_req {
    view_hdr_req_t hdr;
    view_build_session_t session;
} view_bld_session_free_req_t;
bool_t xdr_view_bld_session_free_req_t(XDR *xdrs, view_bld_session_free_req_t *request);

/* A reply that streams packed entries (readdir, readdir_ext, readdir_plus, inventory).
 * Encoding sends bytes_used bytes of packed entries from buffer, within the reply's byte
 * budget; decoding unpacks entries into buffer (buffer_size bytes; allocated with stg_malloc
 * when null) until the stream ends or the buffer is full, and sets last_offset, bytes_used
 * and end. The free direction releases the buffer with stg_free. */
typedef struct view_stream_reply {
    view_hdr_reply_t hdr;
    u_int last_offset;
    u_int bytes_used;
    bool_t end;
    u_int buffer_size;
    char *buffer;
} view_stream_reply_t;
typedef view_stream_reply_t view_readdir_reply_t;
typedef view_stream_reply_t view_readdir_ext_reply_t;
typedef view_stream_reply_t view_readdir_plus_reply_t;
typedef view_stream_reply_t view_inventory_reply_t;
bool_t xdr_view_readdir_reply_t(XDR *xdrs, view_readdir_reply_t *reply);
bool_t xdr_view_readdir_ext_reply_t(XDR *xdrs, view_readdir_ext_reply_t *reply);
bool_t xdr_view_readdir_plus_reply_t(XDR *xdrs, view_readdir_plus_reply_t *reply);
bool_t xdr_view_inventory_reply_t(XDR *xdrs, view_inventory_reply_t *reply);

/* Byte budget of a streamed directory or inventory reply (not of readdir_plus). */
#define VIEW_STREAM_BUDGET 8744

#ifdef __cplusplus
}
#endif

#endif
