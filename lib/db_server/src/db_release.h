// Release of what calls hand over: info records freed with their encoder, and result records
// rebuilt around what the caller was given and released the way a received reply is. Not
// installed.
#ifndef DBWIRELIB_DB_RELEASE_H
#define DBWIRELIB_DB_RELEASE_H

#include "dbx_frame.h"
#include "kssvclib/stg.h"

namespace dbx {

// A heap cell holding value, for an optional field of a rebuilt record; null when memory
// runs out (the field is then released as absent and the array by its own length).
template <class T>
T *cell(T value) {
    auto *made = static_cast<T *>(stg_malloc(sizeof(T)));
    if (made != nullptr) {
        *made = value;
    }
    return made;
}

// The entries an array of a rebuilt record holds: none for a null array or a count below 1.
template <class N>
u_int entries(const void *array, N count) {
    return array != nullptr && count > 0 ? static_cast<u_int>(count) : 0;
}

// Frees the record's contents through the free-result operation of the handle's client, or
// the decoder's free mode when there is no client.
template <class Back>
void release_result(db_db_h_t dbh, Back *back, bool_t (*decoder)(XDR *, Back *)) {
    release_reply(client_of(dbh), back, proc(decoder));
}

// Frees what an info record points to (not the record) with the record's encoder; a null
// record is left alone. Always 0, the status of the release calls.
template <class T>
db_status_t release_info_record(T *record, bool_t (*encoder)(XDR *, T *)) {
    if (record != nullptr) {
        xdr_ez_free(proc(encoder), record, 0);
    }
    return DB_OK;
}

// Frees what each of count info records points to (not the records).
template <class T>
db_status_t release_info_records(T *records, int count, bool_t (*encoder)(XDR *, T *)) {
    for (int i = 0; records != nullptr && i < count; ++i) {
        release_info_record(&records[i], encoder);
    }
    return DB_OK;
}

// Rebuilds, in back, the count (an optional field) and the handed-over array of a list
// getter, and releases them as the reply would have been.
template <class Back, class N, class T>
void release_handed_list(db_db_h_t dbh, Back *back, N **count_field, u_int *length_field, T **array_field, N count,
                         T *array, bool_t (*decoder)(XDR *, Back *)) {
    *count_field = cell(count);
    *array_field = array;
    *length_field = entries(array, count);
    release_result(dbh, back, decoder);
}

}  // namespace dbx

#endif
