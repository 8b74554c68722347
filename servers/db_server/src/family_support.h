// What the family files share beyond the core: dbid listings, the answers of batch readers,
// and records kept as blobs (plain records) or as their encoded bytes (records that point
// elsewhere).
#ifndef DBSTANDIN_FAMILY_SUPPORT_H
#define DBSTANDIN_FAMILY_SUPPORT_H

#include <cstring>
#include <string>
#include <vector>

#include "db_core.h"
#include "rpcrtlib/xdr_ez.h"
#include "tbssvclib/tbs_fstat.h"

namespace dbstandin {

// The predecessor of a version: the highest numbered version below it on its branch, else
// the version its branch sprouts from; no row (or null) when it has none.
inline constexpr const char *kPredecessor =
    "SELECT IFNULL((SELECT p.dbid FROM versions p WHERE p.branch = v.branch AND p.dbid != v.dbid"
    " AND p.ver_num IS NOT NULL AND (v.ver_num IS NULL OR p.ver_num < v.ver_num) ORDER BY p.ver_num DESC LIMIT 1),"
    " (SELECT NULLIF(b.pred_version, 0) FROM branches b WHERE b.dbid = v.branch)) FROM versions v WHERE v.dbid = ?";

// The dbids of the first column of rows.
inline std::vector<db_dbid_t> dbid_column(const std::vector<Database::Row> &rows) {
    std::vector<db_dbid_t> dbids;
    for (const auto &row : rows) {
        dbids.push_back(static_cast<db_dbid_t>(row.numbers[0]));
    }
    return dbids;
}

// The first row of sql: DB_OK with *row filled, DB_ERROR on a database error, missing when
// there is no row.
inline db_status_t first_row(Database &db, const std::string &sql, const std::vector<sqlite3_int64> &parameters,
                             Database::Row *row, db_status_t missing = DB_NOT_FOUND) {
    std::vector<Database::Row> rows;
    if (!db.query(sql, parameters, &rows)) {
        return DB_ERROR;
    }
    if (rows.empty()) {
        return missing;
    }
    *row = std::move(rows[0]);
    return DB_OK;
}

// The dbids that sql lists; a database error gives an empty listing and clears *ok when ok is
// given (*ok is otherwise left as it is).
inline std::vector<db_dbid_t> dbids(Database &db, const std::string &sql, const std::vector<sqlite3_int64> &parameters,
                                    bool *ok = nullptr) {
    std::vector<Database::Row> rows;
    if (!db.query(sql, parameters, &rows)) {
        if (ok != nullptr) {
            *ok = false;
        }
        return {};
    }
    return dbid_column(rows);
}

// The condition that column names the scope object given as parameter ?N or lies within it:
// an element's branches and versions, a branch's versions. A scope of 0 is the whole VOB.
inline std::string within_scope(const std::string &column, int parameter) {
    const std::string scope = "?" + std::to_string(parameter);
    return "(" + scope + " = 0 OR " + column + " = " + scope + " OR " + column +
           " IN (SELECT dbid FROM branches WHERE element = " + scope + ") OR " + column +
           " IN (SELECT v.dbid FROM versions v JOIN branches b ON b.dbid = v.branch WHERE b.element = " + scope +
           " OR v.branch = " + scope + "))";
}

// One batch of listing under the cursor rule of next_batch; an oversize fault's extra
// items are value-initialised.
template <class T>
std::vector<T> batch_of(const CallContext &call, const std::vector<T> &listing, const db_rcursor_h_t *cursor,
                        int most_wanted, Batch *batch) {
    std::vector<db_dbid_t> positions(listing.size());
    for (std::size_t i = 0; i < positions.size(); ++i) {
        positions[i] = static_cast<db_dbid_t>(i);
    }
    *batch = next_batch(call, positions, cursor, most_wanted);
    std::vector<T> items;
    for (const db_dbid_t position : batch->items) {
        items.push_back(position < listing.size() ? listing[position] : T{});
    }
    return items;
}

// Fills an array field of a reply.
template <class T>
void answer_array(Reply &reply, u_int &length, T *&array, const std::vector<T> &items) {
    length = static_cast<u_int>(items.size());
    array = reply.array(items);
}

// Fills a batch reader's result: the count, result.cursor and result.bound from the batch,
// and the array of items (the batch's entries, or what they stand for).
template <class Result, class T>
void answer_batch(Reply &reply, const Batch &batch, const std::vector<T> &items, Result &result, int *&count,
                  u_int &length, T *&array) {
    count = reply.make<int>(static_cast<int>(items.size()));
    result.cursor = reply.make<db_rcursor_h_t>(batch.cursor);
    result.bound = batch.bound;
    answer_array(reply, length, array, items);
}

// Answers the batch of listing that the cursor asks for into a batch reader's result.
template <class Result, class T>
void answer_listing(const CallContext &call, Reply &reply, const std::vector<T> &listing, const db_rcursor_h_t *cursor,
                    int most_wanted, Result &result, int *&count, u_int &length, T *&array) {
    Batch batch;
    const std::vector<T> items = batch_of(call, listing, cursor, most_wanted, &batch);
    answer_batch(reply, batch, items, result, count, length, array);
}

// Answers the batch of the dbids that sql lists (the integer parameters bound first, then
// the blobs) into a batch reader's result; a database error answers 1.
template <class Result>
void answer_dbids(Session &session, const CallContext &call, Result &result, Reply &reply, const std::string &sql,
                  const std::vector<sqlite3_int64> &parameters, const db_rcursor_h_t *cursor, int most_wanted,
                  int *&count, u_int &length, db_dbid_t *&array,
                  const std::vector<std::vector<unsigned char>> &blobs = {}) {
    std::vector<Database::Row> rows;
    if (!session.db().query(sql, parameters, &rows, blobs)) {
        result.status = DB_ERROR;
        return;
    }
    answer_listing(call, reply, dbid_column(rows), cursor, most_wanted, result, count, length, array);
}

// Plain records (no pointers inside) and arrays of them as blobs, and back.
template <class T>
std::vector<unsigned char> records_blob(const T *records, std::size_t count) {
    const auto *bytes = reinterpret_cast<const unsigned char *>(records);
    return records == nullptr ? std::vector<unsigned char>{}
                              : std::vector<unsigned char>(bytes, bytes + sizeof(T) * count);
}
template <class T>
std::vector<unsigned char> record_blob(const T &record) {
    return records_blob(&record, 1);
}
template <class T>
std::vector<T> blob_records(const std::vector<unsigned char> &blob) {
    std::vector<T> records(blob.size() / sizeof(T));
    if (!records.empty()) {
        std::memcpy(static_cast<void *>(records.data()), blob.data(), sizeof(T) * records.size());
    }
    return records;
}
// The record of a blob; value-initialised when the blob is not one record long.
template <class T>
T blob_record(const std::vector<unsigned char> &blob) {
    T record{};
    if (blob.size() == sizeof record) {
        std::memcpy(static_cast<void *>(&record), blob.data(), sizeof record);
    }
    return record;
}

template <class R>
using RecordCodec = bool_t (*)(XDR *, R *);

// The encoded bytes of a record; empty when it does not encode.
template <class R>
std::vector<unsigned char> encode_record(RecordCodec<R> codec, const R &record) {
    XDR *xdrs = ks_xdr_new();
    xdrstg_create(xdrs, 256);
    std::vector<unsigned char> bytes;
    R copy = record;
    if (codec(xdrs, &copy)) {
        u_int length = 0;
        const char *data = xdrstg_bytes(xdrs, &length);
        bytes.assign(data, data + length);
    }
    xdrstg_destroy(xdrs);
    ks_xdr_delete(xdrs);
    return bytes;
}

// A decoded record that lives until the reply has been sent, then frees what it points to.
template <class R>
struct KeptRecord {
    R record{};
    RecordCodec<R> codec = nullptr;
    ~KeptRecord() {
        if (codec != nullptr) {
            xdr_ez_free(reinterpret_cast<xdrproc_t>(codec), &record, 0);
        }
    }
};

// Decodes bytes into a record kept by the reply; null when they do not decode.
template <class R>
R *decode_record(Reply &reply, RecordCodec<R> codec, const std::vector<unsigned char> &bytes) {
    KeptRecord<R> *kept = reply.make(KeptRecord<R>{});
    XDR *xdrs = ks_xdr_new();
    xdrstg_create_decode_buf(xdrs, reinterpret_cast<const char *>(bytes.data()), static_cast<u_int>(bytes.size()));
    const bool decoded = codec(xdrs, &kept->record);
    xdrstg_destroy(xdrs);
    ks_xdr_delete(xdrs);
    kept->codec = codec;
    return decoded ? &kept->record : nullptr;
}

// Keeps an object's file status (null: nothing kept); false when it fails.
bool store_fstat(Session &session, sqlite3_int64 object, const tbs_fstat_db_t *fstat);

}  // namespace dbstandin

#endif
