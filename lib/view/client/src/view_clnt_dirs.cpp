// Reads of directories and of a view's inventory: packed entries into the caller's buffer,
// arrays into the caller's arrays, with the datagram transport's limits.
#include "view_call.h"
#include "view_call_args.h"
#include "viewclilib/view_dirs.h"

namespace {

// What one datagram reply may carry: the packed bytes of a streamed reply, and VOB uuids.
constexpr u_int kDatagramBytes = VIEW_STREAM_BUDGET;
// A datagram reply carries at most this many VOB uuids, so view_inventory_vobs asks the server for
// no more than this over that transport.
constexpr u_int kDatagramVobs = 546;

// A transport value of 0 on the handle's shared state marks the datagram transport. A null handle
// or null shared state counts as not datagram, so asked() then leaves the size uncapped.
bool datagram(view_clnt_h_t *view) { return view != nullptr && view->shared != nullptr && view->shared->transport == 0; }

// The size asked of the server: over the datagram transport at most the limit.
u_int asked(view_clnt_h_t *view, size_t size, u_int limit) {
    // The caller's size_t is first converted by view_args::size to the wire's u_int, and the limit
    // is applied to that converted value.
    const u_int full = view_args::size(size);
    // Only datagram handles are capped, and only when the full size is above the limit. With the
    // 546-uuid limit, a max_count of 1000 asks for 546 over a datagram and 1000 over a stream,
    // while 300 asks for 300 on either.
    return datagram(view) && full > limit ? limit : full;
}

// A streamed read through procedure N into the caller's buffer.
template <u_int N>
tbs_status_t stream_read(view_clnt_h_t *view, typename view_procedure<N>::request &request, size_t size, char *buffer,
                         u_int *last, u_int *bytes_used, int *end,
                         view_call::Transport transport = view_call::Transport::any) {
    // A null buffer fails before any call is made, and no output pointer is written.
    if (buffer == nullptr) return TBS_ST_INVALID_ARG;
    view_stream_reply_t reply{};
    reply.buffer = buffer;
    // The decode room is the caller's whole buffer even when the request asked for less, so over
    // the datagram transport the two sizes can differ.
    reply.buffer_size = view_args::size(size);
    const tbs_status_t status = view_call::call<N>(view, request, reply, nullptr, transport).status(reply);
    // On failure last, bytes_used and end are left as they were, so callers must test the status
    // before reading them.
    if (status != TBS_ST_OK) return status;
    *last = reply.last_offset;
    *bytes_used = reply.bytes_used;
    *end = reply.end;
    return status;
}

// Shared by the extended read (procedure 14, any transport) and the plus read (procedure 135,
// stream only). Both send the same request and cap its size the same way.
template <u_int N>
tbs_status_t readdir_ext(view_clnt_h_t *view, const view_fhandle_t *directory, u_int offset, const char *name,
                         u_int value, size_t size, u_int *last_offset, u_int *bytes_used, int *end, char *buffer,
                         view_call::Transport transport) {
    view_readdir_ext_req_t request{};
    request.dir = *directory;
    request.offset = offset;
    request.name = view_args::text(name);
    request.value = value;
    // The asked size is capped for datagram handles, while stream_read still decodes into the
    // caller's full size.
    request.size = asked(view, size, kDatagramBytes);
    return stream_read<N>(view, request, size, buffer, last_offset, bytes_used, end, transport);
}

}  // namespace

// directory is dereferenced without a check and copied into the request, so it must not be null.
extern "C" tbs_status_t view_readdir(view_clnt_h_t *view, const view_fhandle_t *directory, u_int offset, size_t size,
                                     u_int *last_offset, u_int *bytes_used, int *end, char *buffer) {
    view_readdir_req_t request{};
    request.dir = *directory;
    request.offset = offset;
    // Unlike the extended reads and the inventory, this read asks for the caller's full size even
    // over the datagram transport.
    request.size = view_args::size(size);
    return stream_read<10>(view, request, size, buffer, last_offset, bytes_used, end);
}

extern "C" tbs_status_t view_readdir_ext(view_clnt_h_t *view, const view_fhandle_t *directory, u_int offset,
                                         const char *name, u_int value, size_t size, u_int *last_offset,
                                         u_int *bytes_used, int *end, char *buffer) {
    return readdir_ext<14>(view, directory, offset, name, value, size, last_offset, bytes_used, end, buffer,
                           view_call::Transport::any);
}

extern "C" tbs_status_t view_readdir_plus(view_clnt_h_t *view, const view_fhandle_t *directory, u_int offset,
                                          const char *name, u_int value, size_t size, u_int *last_offset,
                                          u_int *bytes_used, int *end, char *buffer) {
    // stream_only is handed to view_call for this procedure, while the extended read allows any
    // transport. The request and reply are otherwise identical.
    return readdir_ext<135>(view, directory, offset, name, value, size, last_offset, bytes_used, end, buffer,
                            view_call::Transport::stream_only);
}

extern "C" tbs_status_t view_inventory(view_clnt_h_t *view, u_int cursor, const tbs_uuid_t *vob,
                                       const tbs_uuid_t *replica, u_int flags, size_t size, char *buffer,
                                       u_int *last_cursor, u_int *bytes_used, int *end) {
    view_inventory_req_t request{};
    request.cursor = cursor;
    // vob and replica are copied by value, so neither may be null.
    request.vob = *vob;
    request.replica = *replica;
    request.flags = flags;
    request.size = asked(view, size, kDatagramBytes);
    return stream_read<57>(view, request, size, buffer, last_cursor, bytes_used, end);
}

extern "C" tbs_status_t view_inventory_vobs(view_clnt_h_t *view, u_int cursor, u_int flags, u_int max_count,
                                            tbs_uuid_t *vobs, u_int *count, u_int *next_cursor, int *flag) {
    // A null array or zero room fails before any call, and no output is written.
    if (vobs == nullptr || max_count == 0) return TBS_ST_INVALID_ARG;
    view_inventory_vobs_req_t request{};
    request.cursor = cursor;
    request.flags = flags;
    // The count asked is capped at 546 for datagram handles, but the decode room set below stays
    // max_count, so vobs must hold max_count uuids either way.
    request.max_count = asked(view, max_count, kDatagramVobs);
    view_inventory_vobs_reply_t reply{};
    reply.vobs = vobs;
    reply.vobs_room = max_count;
    const tbs_status_t status = view_call::call<62>(view, request, reply).status(reply);
    // count, next_cursor and flag are written only when the status is OK.
    if (status != TBS_ST_OK) return status;
    *count = reply.vobs_count;
    *next_cursor = reply.cursor;
    *flag = reply.flag;
    return status;
}

extern "C" tbs_status_t view_frz_readdir(view_clnt_h_t *view, const view_fhandle_t *directory, u_int cursor,
                                         u_int max_count, u_int *next_cursor, u_int *count, int *flag,
                                         view_dirent_t *entries) {
    // Unlike view_inventory_vobs, max_count goes to the server uncapped whatever the transport.
    if (entries == nullptr || max_count == 0) return TBS_ST_INVALID_ARG;
    view_frz_readdir_req_t request{};
    request.dir = *directory;
    request.cursor = cursor;
    request.max_count = max_count;
    view_frz_readdir_reply_t reply{};
    reply.entries = entries;
    // entries must hold max_count records, and the reply decodes into them bounded by that room.
    reply.entries_room = max_count;
    const tbs_status_t status = view_call::call<128>(view, request, reply).status(reply);
    if (status != TBS_ST_OK) return status;
    *next_cursor = reply.cursor;
    *count = reply.count;
    *flag = reply.flag;
    return status;
}
