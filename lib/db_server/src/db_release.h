// Release of handed-over results: the result record of a procedure is rebuilt around what
// the caller was given and released the way a received reply is.
#ifndef DBWIRELIB_DB_RELEASE_H
#define DBWIRELIB_DB_RELEASE_H

#include "dbx_frame.h"
#include "kssvclib/stg.h"

namespace dbx {

// A heap cell holding value, for an optional field of a rebuilt record; null when memory
// runs out (the field is then released as absent).
template <class T>
T *cell(T value) {
    auto *made = static_cast<T *>(stg_malloc(sizeof(T)));
    if (made != nullptr) {
        *made = value;
    }
    return made;
}

// The entries an array of a rebuilt record holds: none for a null array or a count below 1.
inline u_int entries(const void *array, int count) { return array != nullptr && count > 0 ? static_cast<u_int>(count) : 0; }

// Frees the record's contents through the free-result operation of the handle's client, or
// the decoder's free mode when there is no client.
template <class Back>
void release_result(db_db_h_t dbh, Back *back, bool_t (*decoder)(XDR *, Back *)) {
    CLIENT *client = client_of(dbh);
    if (client == nullptr || !ks_clnt_freeres(client, proc(decoder), back)) {
        xdr_ez_free(proc(decoder), back, 0);
    }
}

}  // namespace dbx

#endif
