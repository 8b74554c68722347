// Helpers of the event, directory, checkout, admin and process-model families: records kept
// as their encoded bytes, and the answer of a batch reader.
#ifndef DBSTANDIN_RECORD_STORE_H
#define DBSTANDIN_RECORD_STORE_H

#include <cstring>
#include <vector>

#include "db_core.h"
#include "rpcrtlib/xdr_ez.h"

namespace dbstandin {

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

// The bytes of a uuid as a blob and back (a blob of another size gives the null uuid).
inline std::vector<unsigned char> uuid_blob(const tbs_uuid_t &uuid) {
    const auto *bytes = reinterpret_cast<const unsigned char *>(&uuid);
    return std::vector<unsigned char>(bytes, bytes + sizeof uuid);
}
inline tbs_uuid_t blob_uuid(const std::vector<unsigned char> &blob) {
    tbs_uuid_t uuid{};
    if (blob.size() == sizeof uuid) {
        std::memcpy(&uuid, blob.data(), sizeof uuid);
    }
    return uuid;
}

// The identifiers of a listing query's first column.
inline std::vector<db_dbid_t> dbid_listing(Database &db, const std::string &sql,
                                           const std::vector<sqlite3_int64> &parameters) {
    std::vector<Database::Row> rows;
    std::vector<db_dbid_t> listing;
    if (db.query(sql, parameters, &rows)) {
        for (const auto &row : rows) {
            listing.push_back(static_cast<db_dbid_t>(row.numbers[0]));
        }
    }
    return listing;
}

// Fills the count, cursor, bound and array of a batch reader's result.
template <class T>
void give_batch(Reply &reply, const Batch &batch, const std::vector<T> &items, int *&count, db_rcursor_h_t *&cursor,
                int &bound, u_int &length, T *&array) {
    count = reply.make<int>(static_cast<int>(items.size()));
    cursor = reply.make<db_rcursor_h_t>(batch.cursor);
    bound = std::max(batch.bound, static_cast<int>(items.size()));
    length = static_cast<u_int>(items.size());
    array = reply.array(items);
}

}  // namespace dbstandin

#endif
