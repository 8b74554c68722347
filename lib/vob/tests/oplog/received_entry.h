// Received log entries as another replica would send them: read from that replica's own log
// (procedure 231) on its database, each origin replica named by its oid and each entry's
// event read back from there.
#ifndef VOBSTORLIB_TESTS_OPLOG_RECEIVED_ENTRY_H
#define VOBSTORLIB_TESTS_OPLOG_RECEIVED_ENTRY_H

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "dbwirelib/db_event.h"
#include "dbwirelib/db_event_procs.h"
#include "dbwirelib/db_object_procs.h"
#include "dbwirelib/db_replica.h"
#include "dbwirelib/db_replica_procs.h"
#include "dbwirelib/db_transaction_procs.h"
#include "dbwirelib/dbrpc.h"
#include "vob_standin_test.h"
#include "vobstorlib/oplog.h"

namespace oplogtest {

// One received entry; it owns its body and event texts. entry() points into the object, so
// take it again after a copy or a change of the fields.
struct ReceivedEntry {
    vob_oplog_op_t op = 0;
    tbs_oid_t replica_oid{};
    vob_oplog_id_t oplog_id = 0;
    int64_t op_time = 0;
    vob_oplog_order_t order = 0;
    std::string body;
    bool has_event = false;
    vob_evkind_t event_kind = 0;
    int64_t event_time = 0;
    std::string login, group, full_name, host, comment;
    tbs_dbid_t further_dbid = 0;
    vob_op_t event_op = 0;

    const vob_oplog_entry_t *entry() {
        event_ = vob_event_legacy_info_t{};
        event_.area = STG_AREA_HEAP;
        event_.kind = event_kind;
        event_.time = event_time;
        event_.login_name = login.data();
        event_.group_name = group.data();
        event_.full_name = full_name.data();
        event_.host_name = host.data();
        event_.comment = comment.data();
        event_.further_dbid = further_dbid;
        event_.op = event_op;
        entry_ = vob_oplog_entry_t{};
        entry_.op = op;
        entry_.replica_oid = replica_oid;
        entry_.oplog_id = oplog_id;
        entry_.op_time = op_time;
        entry_.event_count = has_event ? 1 : 0;
        entry_.event = has_event ? &event_ : nullptr;
        entry_.data_size = static_cast<uint32_t>(body.size());
        entry_.data = body.data();
        entry_.order = order;
        return &entry_;
    }

private:
    vob_event_legacy_info_t event_{};
    vob_oplog_entry_t entry_{};
};

inline std::string or_empty(const char *text) { return text == nullptr ? std::string() : std::string(text); }

// Runs body in a read transaction on the replica's database, through a session of its own.
inline void in_read_transaction(const std::string &host, const vobtest::TestReplica &replica,
                                const std::function<void(db_db_h_t)> &body) {
    db_db_h_t dbh = nullptr;
    const std::string db_path = replica.stg + "\\db";
    ASSERT_EQ(db_open_db(host.c_str(), db_path.c_str(), DB_INTENT_READ, 9, &dbh), DB_OK);
    db_dbid_t vob_object = 0;
    EXPECT_EQ(db_start_trans_get_info(dbh, DB_INTENT_READ, DB_AREA_MAIN, nullptr, &vob_object, nullptr, nullptr,
                                      nullptr, nullptr, nullptr),
              DB_OK);
    body(dbh);
    EXPECT_EQ(db_end_trans(dbh), DB_OK);
    db_close_db(dbh);
}

// The entries of the replica's log from order start on (at most 64).
inline void read_log(const std::string &host, const vobtest::TestReplica &replica, std::vector<ReceivedEntry> *out,
                     vob_oplog_order_t start = 1) {
    out->clear();
    in_read_transaction(host, replica, [&](db_db_h_t dbh) {
        constexpr int kMost = 64;
        std::vector<db_oplog_entry_t> stored(kMost);
        int count = 0;
        // The read starts after the order it is given.
        EXPECT_EQ(db_oplog_next_entries(dbh, 0, start - 1, kMost, stored.data(), &count), DB_OK);
        for (int i = 0; i < count; ++i) {
            const db_oplog_entry_t &from = stored[static_cast<std::size_t>(i)];
            ReceivedEntry received;
            received.op = from.op_code;
            received.oplog_id = from.id;
            received.op_time = from.op_time;
            received.order = from.order;
            received.body.assign(from.body != nullptr ? from.body : "", from.body_len);
            EXPECT_EQ(db_obj_get_oid(dbh, from.replica, &received.replica_oid), DB_OK);
            if (from.event_count == 1 && from.events != nullptr && from.events[0] != 0) {
                vob_event_info_t event{};
                if (db_event_get_info(dbh, from.events[0], &event) == DB_OK) {
                    received.has_event = true;
                    received.event_kind = event.kind;
                    received.event_time = event.time.tv_sec;
                    received.login = or_empty(event.login_name);
                    received.group = or_empty(event.group_name);
                    received.full_name = or_empty(event.full_name);
                    received.host = or_empty(event.host_name);
                    received.comment = or_empty(event.comment);
                    received.further_dbid = event.further_dbid;
                    received.event_op = event.op;
                    db_event_free(dbh, &event);
                }
            }
            out->push_back(received);
        }
        db_oplog_free_entries(dbh, stored.data(), count);
    });
}

// The last id of origin the replica's database records in row's epoch row (0: none).
inline vob_oplog_id_t recorded_id(const std::string &host, const vobtest::TestReplica &replica, tbs_dbid_t row,
                                  tbs_dbid_t origin) {
    vob_oplog_id_t id = 0;
    in_read_transaction(host, replica, [&](db_db_h_t dbh) {
        vob_epoch_row_entry_t *entries = nullptr;
        int count = 0;
        ASSERT_EQ(db_replica_get_epoch_row(dbh, row, &entries, &count), DB_OK);
        for (int i = 0; i < count; ++i) {
            if (entries[i].replica_dbid == origin) id = entries[i].oplog_id;
        }
        db_replica_free_epoch_row(dbh, entries, count);
    });
    return id;
}

// Hands what one replica appends of its own to writes at another, as replay would: each
// next() reads the entries appended since the previous one.
class Relay {
public:
    Relay(std::string host, const vobtest::TestReplica &from) : host_(std::move(host)), from_(from) {}

    // The entries of from's own appended since the last call, in log order (at most those
    // among the next 64 entries of its log; the rest come with the next call).
    void next(std::vector<ReceivedEntry> *out) {
        out->clear();
        std::vector<ReceivedEntry> log;
        ASSERT_NO_FATAL_FAILURE(read_log(host_, from_, &log, read_ + 1));
        for (ReceivedEntry &entry : log) {
            if (tbs_oid_eq(&entry.replica_oid, &from_.replica_oid)) out->push_back(entry);
            read_ = std::max(read_, entry.order);
        }
    }

    // Every entry since the last call, in order, given to replay (a write at the other
    // replica taking the received entry); stops at the first status that is not 0, which it
    // returns. *count, when given, is the number of entries read.
    tbs_status_t replay(const std::function<tbs_status_t(const vob_oplog_entry_t *)> &write,
                        std::size_t *count = nullptr) {
        std::vector<ReceivedEntry> entries;
        next(&entries);
        if (count != nullptr) *count = entries.size();
        for (ReceivedEntry &entry : entries) {
            if (const tbs_status_t status = write(entry.entry()); status != TBS_ST_OK) return status;
        }
        return TBS_ST_OK;
    }

private:
    std::string host_;
    vobtest::TestReplica from_;
    vob_oplog_order_t read_ = 0;
};

}  // namespace oplogtest

#endif
