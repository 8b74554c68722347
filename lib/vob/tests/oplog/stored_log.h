// Log entries put straight into a replica's local log, as writes and replays leave them: each
// with a body that decodes (a domain deletion), its origin, id, times and event.
#ifndef VOBSTORLIB_TESTS_OPLOG_STORED_LOG_H
#define VOBSTORLIB_TESTS_OPLOG_STORED_LOG_H

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dbwirelib/db_replica.h"
#include "dbwirelib/db_replica_procs.h"
#include "dbwirelib/db_transaction_procs.h"
#include "vobstorlib/oplog.h"

namespace oplogtest {

// An entry to store: origin 0 is the local replica, whose entries with id 0 the server
// numbers; created 0 lets the log stamp its own time.
struct Stored {
    db_dbid_t replica = 0;
    vob_oplog_id_t id = 0;
    int64_t op_time = 0;
    int64_t created = 0;
    db_dbid_t event = 0;
    std::string body;  // empty: a domain deletion
};

// The bytes of an entry body.
inline std::string encoded_body(const vob_oplog_data_t &body) {
    char *bytes = nullptr;
    u_int length = 0;
    XDR *stream = nullptr;
    EXPECT_EQ(oplog_encode_data(&body, &bytes, &length, &stream), TBS_ST_OK);
    std::string text(bytes != nullptr ? bytes : "", length);
    oplog_encode_free(&stream);
    return text;
}

// The encoded body of a domain deletion naming a domain filled with fill.
inline std::string deletion_body(unsigned char fill = 0x5a) {
    vob_oplog_data_t body{};
    body.op = VOB_OPLOG_OP_RMDOMAIN;
    for (auto &byte : body.body.rmdomain.domain_oid.bytes) byte = fill;
    return encoded_body(body);
}

// Appends the entries in the open write transaction dbh; their orders.
inline std::vector<vob_oplog_order_t> append_entries(db_db_h_t dbh, const std::vector<Stored> &entries) {
    db_dbid_t local = 0;
    EXPECT_EQ(db_get_wk_obj(dbh, 21, &local), DB_OK);
    const std::string fallback = deletion_body();
    std::vector<vob_oplog_order_t> orders;
    for (const Stored &stored : entries) {
        const std::string &body = stored.body.empty() ? fallback : stored.body;
        db_dbid_t events[1] = {stored.event};
        db_oplog_entry_t entry{};
        entry.replica = stored.replica != 0 ? stored.replica : local;
        entry.id = stored.id;
        entry.op_time = stored.op_time;
        entry.op_code = VOB_OPLOG_OP_RMDOMAIN;
        entry.event_count = stored.event != 0 ? 1 : 0;
        entry.events_len = stored.event != 0 ? 1 : 0;
        entry.events = stored.event != 0 ? events : nullptr;
        entry.body_length = body.size();
        entry.body_len = static_cast<u_int>(body.size());
        entry.body = const_cast<char *>(body.data());
        entry.second_time = stored.created;
        vob_oplog_order_t order = 0;
        EXPECT_EQ(db_oplog_append_entry(dbh, &entry, &order), DB_OK);
        orders.push_back(order);
    }
    return orders;
}

// n entries of the local replica with operation times first_time, first_time + 1, ...
inline std::vector<Stored> own_entries(int n, int64_t first_time = 1000) {
    std::vector<Stored> entries(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) entries[static_cast<size_t>(i)].op_time = first_time + i;
    return entries;
}

}  // namespace oplogtest

#endif
