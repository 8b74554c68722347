// Releases of info records and of the whole lists that getters hand over, on top of
// db_release.h. Not installed.
#ifndef DBWIRELIB_DB_LIST_RELEASE_H
#define DBWIRELIB_DB_LIST_RELEASE_H

#include "db_release.h"

namespace dbx {

// Frees what an info record points to (not the record) with the record's encoder; a null
// record is left alone.
template <class T>
void release_info_record(T *record, bool_t (*encoder)(XDR *, T *)) {
    if (record != nullptr) {
        xdr_ez_free(proc(encoder), record, 0);
    }
}

// Rebuilds, in back, the count (declared before its array, an optional u_int) and the
// handed-over array of a list getter, and releases them as the reply would have been.
template <class Back, class T>
void release_handed_list(db_db_h_t dbh, Back *back, u_int **count_field, u_int *length_field, T **array_field,
                         u_int count, T *entries, bool_t (*decoder)(XDR *, Back *)) {
    *count_field = cell(count);
    *array_field = entries;
    *length_field = entries != nullptr ? count : 0;
    release_result(dbh, back, decoder);
}

}  // namespace dbx

#endif
