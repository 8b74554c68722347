// What the files of the derived family share.
#ifndef DBSTANDIN_DERIVED_SUPPORT_H
#define DBSTANDIN_DERIVED_SUPPORT_H

#include <algorithm>
#include "dbwirelib/db_derived_procs.h"
#include "family_support.h"

namespace dbstandin::derived_support {


using Rows = std::vector<Database::Row>;
using Bytes = std::vector<unsigned char>;

// Config records removed by one call of procedure 350 unless "db.batch_size" says fewer.
constexpr long kRemoveBatch = 16;

inline db_status_t status_of(bool ok) { return ok ? DB_OK : DB_ERROR; }

template <class Result>
void answer_objects(Session &session, CallContext &call, Result &result, Reply &reply, const std::string &sql,
                    const std::vector<sqlite3_int64> &key, const db_rcursor_h_t *cursor, int most_wanted,
                    const std::vector<std::string> &texts = {}) {
    Rows rows;
    if (!session.db().query_texts(sql, key, texts, &rows)) {
        result.status = DB_ERROR;
        return;
    }
    answer_listing(call, reply, dbid_column(rows), cursor, most_wanted, result, result.object_count,
                   result.objects_len, result.objects);
}

// Rows of (oid or view blob, count) as the two parallel arrays of a batch reply.
template <class Key, class Result>
void answer_counts(CallContext &call, Result &result, Reply &reply, const Rows &rows, const db_rcursor_h_t *cursor,
                   int most_wanted, Key (*key_of)(const Bytes &), int *&count, u_int &keys_len, Key *&keys) {
    Batch batch;
    std::vector<Key> picked;
    std::vector<int> counts;
    for (const auto &row : batch_of(call, rows, cursor, most_wanted, &batch)) {
        picked.push_back(row.blobs.empty() ? Key{} : key_of(row.blobs[0]));
        counts.push_back(row.numbers.size() < 2 ? 0 : static_cast<int>(row.numbers[1]));
    }
    answer_batch(reply, batch, picked, result, count, keys_len, keys);
    answer_array(reply, result.ref_counts_len, result.ref_counts, counts);
}

// Adds change references of a view to a derived object; 2 when that would take the count
// below 0. A count of 0 removes the row.
inline db_status_t update_count(Session &session, const tbs_oid_t &object, const tbs_uuid_t &view, int change) {
    const std::vector<Bytes> key{oid_blob(object), record_blob(view)};
    Rows rows;
    if (!session.db().query("SELECT count FROM do_links WHERE oid = ?1 AND view = ?2", {}, &rows, key)) {
        return DB_ERROR;
    }
    const sqlite3_int64 count = (rows.empty() ? 0 : rows[0].numbers[0]) + change;
    if (count < 0 || (rows.empty() && change <= 0)) {
        return DB_NOT_FOUND;
    }
    return status_of(count == 0 ? session.db().query("DELETE FROM do_links WHERE oid = ?1 AND view = ?2", {}, nullptr, key)
                                : session.db().query("INSERT OR REPLACE INTO do_links VALUES (?2, ?3, ?1)", {count},
                                                     nullptr, key));
}

inline bool exists(Session &session, const char *sql, const std::vector<sqlite3_int64> &key,
            const std::vector<Bytes> &blobs = {}) {
    Rows rows;
    return session.db().query(sql, key, &rows, blobs) && !rows.empty();
}

// Deletes a config record with its rows.
inline bool remove_record(Session &session, sqlite3_int64 record) {
    for (const char *table : {"crs", "cr_objects", "cr_subrecords", "cr_hashes"}) {
        if (!session.db().query(std::string("DELETE FROM ") + table + " WHERE cr = ?", {record}, nullptr)) {
            return false;
        }
    }
    return true;
}

}  // namespace dbstandin::derived_support

#endif
