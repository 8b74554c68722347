// The call frame that every generated wrapper runs, and the field helpers of the generated
// encoders. Not installed: only dbwirelib's own sources include it.
#ifndef DBWIRELIB_DBX_FRAME_H
#define DBWIRELIB_DBX_FRAME_H

#include <climits>
#include <cstring>
#include <optional>

#include "dbwirelib/db_types.h"
#include "rpcrtlib/xdr_ez.h"

namespace dbx {

template <class T>
xdrproc_t proc(bool_t (*routine)(XDR *, T *)) {
    return reinterpret_cast<xdrproc_t>(routine);
}

// Field encoders. Optional values and arrays are allocated on decode (stg_malloc) and freed
// by the free operation; on encode they are read where the record points.
template <class T>
bool_t optional(XDR *xdrs, T **field, bool_t (*routine)(XDR *, T *)) {
    return xdr_ez_ppointer(xdrs, reinterpret_cast<char **>(field), sizeof(T), proc(routine), 0);
}
template <class T>
bool_t array(XDR *xdrs, T **items, u_int *length, u_int max, bool_t (*routine)(XDR *, T *)) {
    return xdr_ez_parray(xdrs, reinterpret_cast<char **>(items), length, max, sizeof(T), proc(routine), 0);
}
inline bool_t string(XDR *xdrs, char **text) { return xdr_ez_string8(xdrs, text, XDR_EZ_NO_BOUND); }
inline bool_t bytes(XDR *xdrs, char **bytes, u_int *length, u_int max) {
    return xdr_bytes(xdrs, bytes, length, max > KS_XDR_UNBOUNDED_CAP ? KS_XDR_UNBOUNDED_CAP : max);
}

// The most entries a count field allows: a negative or absent count allows none.
constexpr u_int kNoMax = UINT_MAX;
inline u_int max_of(long count) { return count < 0 ? 0 : count > long{UINT_MAX} ? UINT_MAX : static_cast<u_int>(count); }
inline u_int max_of(const int *count) { return count == nullptr ? 0 : max_of(long{*count}); }

// The entry count a reply states for an array, to check the array against.
using Count = std::optional<long>;
inline const Count kNoCount{};
inline Count count_of(long count) { return count; }
inline Count count_of(const int *count) { return count == nullptr ? 0 : long{*count}; }

CLIENT *client_of(db_db_h_t dbh);
// Frees a received record through the client's free-result operation, or the decoder's free
// mode when there is no client or the operation fails.
void release_reply(CLIENT *client, void *back, xdrproc_t back_proc);

// One call: the hooks, the stub, and the release of the received record.
class Frame {
public:
    // wrapper: the call's name (reports without a client); name: the procedure's name
    // (reports of RPC failures, with "_V3" added).
    Frame(u_int procedure, const char *wrapper, const char *name, CLIENT *client)
        : procedure_(procedure), wrapper_(wrapper), name_(name), client_(client) {}
    Frame(const Frame &) = delete;
    Frame &operator=(const Frame &) = delete;

    // Runs the call; true when results may be handed over. On false, status() is the
    // wrapper's result and nothing is left to release.
    bool call(void *over, xdrproc_t over_proc, void *back, xdrproc_t back_proc);
    // Takes the reply's status (a hand-over fault wins), releases the record, returns it.
    db_status_t finish(db_status_t *reply_status, void *back, xdrproc_t back_proc);
    db_status_t status() const { return status_; }
    // A reply that did not fit the caller's storage; the first fault is kept.
    void fault(db_status_t status);
    // Logs an oversized or inconsistent array of this procedure and faults with 1.
    void array_fault(const char *what, u_int entries, long room);

private:
    void release(void *back, xdrproc_t back_proc);

    u_int procedure_;
    const char *wrapper_;
    const char *name_;
    CLIENT *client_;
    db_status_t status_ = DB_OK;
    db_status_t fault_ = DB_OK;
};

// Hand-over helpers: each leaves the out-parameter alone when it is null or the result
// arrived absent.
template <class T>
void give(T *out, const T &value) {
    if (out != nullptr) {
        *out = value;
    }
}

// Copies an optional value; the received cell is cleared so that what it points to now
// belongs to the caller.
template <class T>
void give_optional(T *out, T *cell) {
    if (out != nullptr && cell != nullptr) {
        std::memcpy(static_cast<void *>(out), cell, sizeof(T));
        std::memset(static_cast<void *>(cell), 0, sizeof(T));
    }
}

template <class T>
void give_handed(T **out, T *&field) {
    if (out != nullptr && field != nullptr) {
        *out = field;
        field = nullptr;
    }
}

// Copies a string with its terminator into a buffer of size bytes; 14 when it does not fit.
void give_string(Frame &frame, char *out, long size, const char *text);

// Copies length entries into the caller's array of room entries. More entries than the
// room, or than the reply's count says, is status 1 with an internal error; nothing is
// copied then.
template <class T>
void give_array(Frame &frame, T *out, long room, T *items, u_int length, Count count) {
    if (out == nullptr) {
        return;
    }
    if ((count && *count != long{length}) || long{length} > room) {
        frame.array_fault("array", length, room);
        return;
    }
    if (length > 0 && items != nullptr) {
        std::memcpy(static_cast<void *>(out), items, sizeof(T) * length);
        std::memset(static_cast<void *>(items), 0, sizeof(T) * length);
    }
}

// Gives the decoded array itself; its length must agree with the reply's count, which the
// caller later releases it by.
template <class T>
void give_handed_array(Frame &frame, T **out, T *&items, u_int &length, Count count) {
    if (out == nullptr) {
        return;
    }
    if (count && *count != long{length}) {
        frame.array_fault("handed-over array", length, *count);
        return;
    }
    *out = items;
    items = nullptr;
    length = 0;
}

}  // namespace dbx

#endif
