// The calling discipline of every administration procedure, and the field helpers of the
// generated encoders and wrappers.
#ifndef ADMPROPLIB_ADM_CALL_H
#define ADMPROPLIB_ADM_CALL_H

#include <sys/time.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "admproplib/adm.h"
#include "kssvclib/ks_rpc.h"
#include "kssvclib/ks_xdr.h"
#include "kssvclib/stg.h"
#include "rpcrtlib/xdr_ez.h"

namespace admx {

template <class Routine>
xdrproc_t proc(Routine routine) {
    return reinterpret_cast<xdrproc_t>(routine);
}

// The process-wide call time-out (300 seconds until set) and the client the transport
// opener made last (null when none, or when it was destroyed through the library).
struct timeval call_timeout();
void set_call_timeout(struct timeval timeout);
CLIENT *last_opened();
void set_last_opened(CLIENT *client);

enum class Errors { once, retry };

// One call of a procedure: run sends it under the error routine (repeating while the routine
// says so; a repeat after the connection broke goes over a fresh connection to the handle's
// server), check_* refuse a reply text that passes the size the request announced, finish
// frees the reply and gives the status.
class Call {
public:
    Call(adm_handle_t *handle, u_int procedure, const char *name, Errors errors)
        : handle_(handle), client_(handle != nullptr ? handle->client : nullptr), procedure_(procedure), name_(name),
          errors_(errors) {}

    // False after a transport failure, status() then holds the error routine's status.
    bool run(xdrproc_t in_proc, void *in, xdrproc_t out_proc, void *out, size_t out_size);
    tbs_status_t status() const { return status_; }
    void check_chars(const char *text, u_int length, uint64_t announced);
    void check_string(const char *text, uint64_t announced);
    bool accepted() const { return !refused_; }
    // The server's status (1084 when a text was refused); frees the reply.
    tbs_status_t finish(tbs_status_t *status, xdrproc_t out_proc, void *out);

private:
    adm_handle_t *handle_;
    CLIENT *client_;
    u_int procedure_;
    const char *name_;
    Errors errors_;
    tbs_status_t status_ = TBS_ST_OK;
    bool refused_ = false;
};

constexpr u_int kNoMax = KS_XDR_UNBOUNDED_CAP;

inline u_int max_of(uint64_t value) { return static_cast<u_int>(std::min<uint64_t>(value, kNoMax)); }
// A length as the wire's u_int; a value past it cannot match any decoded count.
inline u_int length_of(uint64_t value) { return static_cast<u_int>(std::min<uint64_t>(value, UINT32_MAX)); }
inline u_int length_of(const uint64_t *value) { return value == nullptr ? 0 : length_of(*value); }
inline int count_of(const int *count) { return count == nullptr ? 0 : *count; }

// The header word: a decoder refuses a word whose low byte is not 0.
bool_t header(XDR *x, long *word);
// The handle slot: only a present flag travels; a decoded slot is always null.
bool_t handle_slot(XDR *x, adm_handle_t **slot);
// Characters: the count, then each character (at most max). A decoded count that is not
// length fails, as does a null text with a length.
bool_t chars(XDR *x, char **text, u_int length, u_int max);

// An optional value kept in the record's own storage.
template <class T>
bool_t optional(XDR *x, T **value, T *store, xdrproc_t routine) {
    if (ks_xdr_getop(x) == KS_XDR_DECODE && *value == nullptr) {
        *value = store;
    }
    return xdr_ez_pointer(x, reinterpret_cast<char **>(value), sizeof(T), routine, 0);
}

// The handed-over array that follows a "pointer int" count. Decoding refuses an array whose
// own count differs from the count field; freeing uses the count as it was before the count
// field was freed (before).
template <class T>
bool_t counted(XDR *x, const int *count, int before, T **array, xdrproc_t routine) {
    const u_int cap = kNoMax / sizeof(T);
    const int op = ks_xdr_getop(x);
    if (op == KS_XDR_FREE) {
        int entries = before;
        return *array == nullptr || xdr_ez_p2array(x, &entries, reinterpret_cast<char **>(array), cap, sizeof(T),
                                                   routine, 0);
    }
    int entries = op == KS_XDR_ENCODE ? count_of(count) : 0;
    if (!xdr_ez_p2array(x, &entries, reinterpret_cast<char **>(array), cap, sizeof(T), routine, 0)) {
        return 0;
    }
    if (op == KS_XDR_DECODE && entries != count_of(count)) {
        for (int i = 0; i < entries; ++i) {
            xdr_free(routine, &(*array)[i]);
        }
        stg_free(*array);
        *array = nullptr;
        return 0;
    }
    return 1;
}

// An array of a record, after its u_int count (which travels as the array's own count).
template <class T>
bool_t record_array(XDR *x, T **array, u_int *count, xdrproc_t routine) {
    return xdr_ez_parray(x, reinterpret_cast<char **>(array), count, kNoMax / sizeof(T), sizeof(T), routine, 0);
}

template <class T>
void give(T *out, const T &value) {
    if (out != nullptr) *out = value;
}
template <class T>
void give_copy(T *out, const T *value) {
    if (out != nullptr && value != nullptr) *out = *value;
}
// The caller takes what the value points to: the reply keeps nothing to free.
template <class T>
void give_handed(T *out, T *&value) {
    if (out != nullptr && value != nullptr) {
        *out = *value;
        value = nullptr;
    }
}
template <class T>
void give_array(T **out, T *&array) {
    if (out != nullptr) {
        *out = array;
        array = nullptr;
    }
}
inline void give_string(char **out, char *&text) {
    if (out != nullptr) {
        *out = text;
        text = nullptr;
    }
}
// Copies length characters (checked by Call::check_chars) and ends them with a NUL; a reply
// without the text leaves out untouched, as copy_string does.
void copy_chars(char *out, const char *text, u_int length);
void copy_string(char *out, const char *text);

}  // namespace admx

#endif
