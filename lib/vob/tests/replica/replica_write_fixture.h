// What the tests of replica writes share: the caller's event, rows as the database stores
// them, the log of a replica decoded, and received "mkreplica" entries built by hand.
#ifndef VOBSTORLIB_TESTS_REPLICA_REPLICA_WRITE_FIXTURE_H
#define VOBSTORLIB_TESTS_REPLICA_REPLICA_WRITE_FIXTURE_H

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "branch/checkout_fixture.h"
#include "dbwirelib/db_replica.h"
#include "dbwirelib/db_replica_procs.h"
#include "oplog/received_entry.h"
#include "vobstorlib/oplog.h"

namespace replicatest {

using branchtest::caller_event;

// Entries of a row sorted by column, so that rows compare whatever order the database keeps.
inline std::vector<std::pair<tbs_dbid_t, vob_oplog_id_t>> sorted(const vob_epoch_row_entry_t *entries, int count) {
    std::vector<std::pair<tbs_dbid_t, vob_oplog_id_t>> row;
    for (int i = 0; i < count; ++i) row.emplace_back(entries[i].replica_dbid, entries[i].oplog_id);
    std::sort(row.begin(), row.end());
    return row;
}

// The row of replica as the replica's database at host stores it.
inline std::vector<std::pair<tbs_dbid_t, vob_oplog_id_t>> stored_row(const std::string &host,
                                                                     const vobtest::TestReplica &at,
                                                                     tbs_dbid_t replica) {
    std::vector<std::pair<tbs_dbid_t, vob_oplog_id_t>> row;
    oplogtest::in_read_transaction(host, at, [&](db_db_h_t dbh) {
        vob_epoch_row_entry_t *entries = nullptr;
        int count = 0;
        ASSERT_EQ(db_replica_get_epoch_row(dbh, replica, &entries, &count), DB_OK);
        row = sorted(entries, count);
        db_replica_free_epoch_row(dbh, entries, count);
    });
    return row;
}

// The op codes of a replica's log, in order.
inline std::vector<vob_oplog_op_t> logged_ops(const std::string &host, const vobtest::TestReplica &at) {
    std::vector<oplogtest::ReceivedEntry> log;
    oplogtest::read_log(host, at, &log);
    std::vector<vob_oplog_op_t> ops;
    for (const oplogtest::ReceivedEntry &entry : log) ops.push_back(entry.op);
    return ops;
}

// A decoded body, released when it goes.
struct Decoded {
    vob_oplog_data_t body{};
    vob_oplog_data_t *owned = nullptr;
    explicit Decoded(const std::string &bytes) {
        EXPECT_EQ(oplog_decode_data(bytes.data(), static_cast<u_int>(bytes.size()), &body, &owned), TBS_ST_OK);
    }
    ~Decoded() { oplog_decode_free(&owned); }
    Decoded(const Decoded &) = delete;
    Decoded &operator=(const Decoded &) = delete;
};

// A received entry of origin carrying body, id 0xFFFFFFFF (applied without a sequence test),
// no event of its own.
inline oplogtest::ReceivedEntry received(const tbs_oid_t &origin, const vob_oplog_data_t &body) {
    oplogtest::ReceivedEntry entry;
    entry.op = body.op;
    entry.replica_oid = origin;
    entry.oplog_id = 0xFFFFFFFFu;
    entry.op_time = 5000;
    char *bytes = nullptr;
    u_int length = 0;
    XDR *stream = nullptr;
    EXPECT_EQ(oplog_encode_data(&body, &bytes, &length, &stream), TBS_ST_OK);
    if (bytes != nullptr) entry.body.assign(bytes, length);
    oplog_encode_free(&stream);
    return entry;
}

inline tbs_oid_t fresh_oid() {
    tbs_uuid_t uuid;
    tbs_uuid_gen(&uuid);
    tbs_oid_t oid{};
    tbs_uuid_to_oid(&uuid, &oid);
    return oid;
}

}  // namespace replicatest

#endif
