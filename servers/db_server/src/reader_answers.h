// Answers of the batch readers of the trigger, process-layer and task families, on top of
// listing.h.
#ifndef DBSTANDIN_READER_ANSWERS_H
#define DBSTANDIN_READER_ANSWERS_H

#include <string>
#include <vector>

#include "listing.h"

namespace dbstandin {

// Answers the batch of listing that the cursor asks for into a reader's result.
template <class Result, class T>
void answer_listing(const CallContext &call, Reply &reply, const std::vector<T> &listing, const db_rcursor_h_t *cursor,
                    int most_wanted, Result &result, int *&count, T *&array, u_int &length) {
    Batch batch;
    const std::vector<T> items = batch_of(call, listing, cursor, most_wanted, &batch);
    answer_batch(result, reply, batch, count, length, array, items);
}

// The dbids that sql lists; a database error clears ok (which is otherwise left as it is).
inline std::vector<db_dbid_t> dbids(Database &db, const std::string &sql, const std::vector<sqlite3_int64> &parameters,
                                    bool *ok) {
    std::vector<Database::Row> rows;
    *ok = db.query(sql, parameters, &rows) && *ok;
    return dbid_column(rows);
}

}  // namespace dbstandin

#endif
