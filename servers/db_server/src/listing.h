// Helpers of the replica, type, derived-object and label families: batches cut from
// listings of any kind, batch replies, and plain records kept as blobs.
#ifndef DBSTANDIN_LISTING_H
#define DBSTANDIN_LISTING_H

#include <cstring>
#include <vector>

#include "db_core.h"

namespace dbstandin {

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

// Fills the count, cursor, bound and first array of a batch reply.
template <class Result, class T>
void answer_batch(Result &result, Reply &reply, const Batch &batch, int *&count, u_int &length, T *&array,
                  const std::vector<T> &items) {
    count = reply.make<int>(static_cast<int>(items.size()));
    result.cursor = reply.make<db_rcursor_h_t>(batch.cursor);
    result.bound = batch.bound;
    answer_array(reply, length, array, items);
}

// Plain records (no pointers inside) and arrays of them as blobs, and back.
template <class T>
std::vector<unsigned char> records_blob(const T *records, std::size_t count) {
    const auto *bytes = reinterpret_cast<const unsigned char *>(records);
    return records == nullptr ? std::vector<unsigned char>{} : std::vector<unsigned char>(bytes, bytes + sizeof(T) * count);
}
template <class T>
std::vector<T> blob_records(const std::vector<unsigned char> &blob) {
    std::vector<T> records(blob.size() / sizeof(T));
    if (!records.empty()) {
        std::memcpy(static_cast<void *>(records.data()), blob.data(), sizeof(T) * records.size());
    }
    return records;
}

// The dbids of the first column of rows.
inline std::vector<db_dbid_t> dbid_column(const std::vector<Database::Row> &rows) {
    std::vector<db_dbid_t> dbids;
    for (const auto &row : rows) {
        dbids.push_back(static_cast<db_dbid_t>(row.numbers[0]));
    }
    return dbids;
}

}  // namespace dbstandin

#endif
