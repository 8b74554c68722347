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
#include "viewclilib/view_vstat.h"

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

/* The packed entries of the four replies, in the buffer in this machine's byte order; a
 * name (and a text) is followed by a zero byte:
 *   readdir      inode, offset (u32 each), record length = align4(n + 16) (u16), name length
 *                (u16), name at 12
 *   readdir_ext  inode, offset, word, word (u32 each), uuid, enum, uuid, enum, name length
 *                (u16) at 56, name at 58; length align4(n + 62)
 *   readdir_plus as readdir_ext with the name state as third word, padded to
 *                A = align8(n + 66); at A two status records of 208 bytes (VIEW_PACKED_VSTAT
 *                bytes, then padding), uuid, word, text length (u16) at A + 436, text at
 *                A + 438; padded to B = align8(t + 446); length A + B
 *   inventory    cursor (u32), uuid, uuid, name state (u32), uuid, name length (u32) at 56,
 *                name at 60; length align4(n + 64)
 * (alignN rounds down to a multiple of N.) */
typedef enum view_stream_kind {
    VIEW_STREAM_READDIR,
    VIEW_STREAM_READDIR_EXT,
    VIEW_STREAM_READDIR_PLUS,
    VIEW_STREAM_INVENTORY
} view_stream_kind_t;

/* One entry of any of the layouts; the fields a layout lacks stay 0. */
typedef struct view_stream_entry {
    u_int inode;       /* the cursor of an inventory entry */
    u_int offset;
    u_int word;        /* readdir_ext's first word; the name state of readdir_plus and inventory */
    u_int second_word;
    tbs_uuid_t uuid;
    int32_t kind;
    tbs_uuid_t second_uuid;
    int32_t second_kind;
    const char *name;  /* name_length bytes (unpacked: in the buffer, zero-terminated) */
    u_int name_length;
    /* readdir_plus */
    view_vstat_t vstat;
    view_vstat_t second_vstat;
    tbs_uuid_t third_uuid;
    u_int third_word;
    const char *text;
    u_int text_length;
    /* inventory: the third uuid */
} view_stream_entry_t;

/* The packed size of a view_vstat_t in a readdir_plus entry. */
#define VIEW_PACKED_VSTAT 204

/* Packs an entry at buffer (room bytes): its packed length, or 0 when it does not fit or a
 * name or text is too long for the layout. */
u_int view_stream_pack(view_stream_kind_t kind, char *buffer, u_int room, const view_stream_entry_t *entry);
/* Reads the packed entry at buffer, of which used bytes are filled: its packed length, or 0
 * when the bytes do not hold a whole entry. */
u_int view_stream_unpack(view_stream_kind_t kind, const char *buffer, u_int used, view_stream_entry_t *entry);

#ifdef __cplusplus
}
#endif

#endif
