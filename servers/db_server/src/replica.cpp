// Replica types, replicas and their feature levels, epoch and export rows, the operation log.
#include <ctime>

#include "dbwirelib/db_replica_procs.h"
#include "attr_value.h"
#include "family_support.h"

namespace dbstandin {
namespace {

using Rows = std::vector<Database::Row>;

// The local replica's log identifier, 0 until one is set or drawn.
sqlite3_int64 oplog_id(Session &session) {
    // Any false answer from meta gives 0, so an unset counter and a failed read look alike, and
    // procedure 230 then numbers the next local entry 1.
    sqlite3_int64 id = 0;
    return session.db().meta("oplog_id", &id) ? id : 0;
}
// The meta table keeps one row per key, so INSERT OR REPLACE overwrites the stored counter with
// the id as given, without comparing it to the current value.
bool set_oplog_id(Session &session, sqlite3_int64 id) {
    return session.db().query("INSERT OR REPLACE INTO meta (key, value) VALUES ('oplog_id', ?)", {id}, nullptr);
}

// The local replica (well-known object 21), 0 when the database names none.
sqlite3_int64 local_replica(Session &session) {
    // With no slot 21 row the answer is 0, so procedure 230 numbers only those unnumbered entries
    // whose replica is 0.
    sqlite3_int64 local = 0;
    return session.db().scalar("SELECT object FROM wk_objects WHERE slot = 21", {}, &local) ? local : 0;
}

// Collapses a write's outcome into two statuses; handlers that must report a missing row check
// changes() instead.
db_status_t status_of(bool ok) { return ok ? DB_OK : DB_ERROR; }

// The entry at row, copied into reply storage.
db_oplog_entry_t entry_of(const Database::Row &row, Reply &reply) {
    // Column indexes follow kEntryColumns: numbers for ord, replica, id, op_time, op_code and
    // second_time, blobs for events (5) and body (6).
    db_oplog_entry_t entry{};
    entry.order = static_cast<vob_oplog_order_t>(row.numbers[0]);
    entry.replica = static_cast<ks_uint32_t>(row.numbers[1]);
    entry.id = static_cast<vob_oplog_id_t>(row.numbers[2]);
    entry.op_time = row.numbers[3];
    entry.op_code = static_cast<ks_uint32_t>(row.numbers[4]);
    // The events blob holds db_dbid_t records; event_count and events_len both carry their number,
    // and an empty list is sent as a null pointer.
    const auto events = blob_records<db_dbid_t>(row.blobs[5]);
    entry.event_count = static_cast<int32_t>(events.size());
    entry.events_len = static_cast<u_int>(events.size());
    entry.events = events.empty() ? nullptr : reply.array(events);
    // The body is copied into reply storage so the pointer stays valid once rows is gone;
    // body_length and body_len carry the same byte count.
    const std::vector<char> body(row.blobs[6].begin(), row.blobs[6].end());
    entry.body_length = body.size();
    entry.body_len = static_cast<u_int>(body.size());
    entry.body = body.empty() ? nullptr : reply.array(body);
    entry.second_time = row.numbers[7];
    return entry;
}

// Must stay in the order entry_of reads by index; reordering these columns would swap fields in
// every answered entry.
constexpr const char *kEntryColumns = "ord, replica, id, op_time, op_code, events, body, second_time";

// Reads the entries blob of the first row the query returns; export_rows is keyed by (replica,
// export_time), so procedure 278's query finds at most one. A query failure answers DB_ERROR and
// no row answers DB_NOT_FOUND; status is set only on those paths.
template <class Result>
void answer_row(Session &session, Result &result, Reply &reply, const char *sql, const std::vector<sqlite3_int64> &key) {
    Rows rows;
    if (!session.db().query(sql, key, &rows)) {
        result.status = DB_ERROR;
        return;
    }
    if (rows.empty()) {
        result.status = DB_NOT_FOUND;
        return;
    }
    const auto entries = blob_records<vob_epoch_row_entry_t>(rows[0].blobs[0]);
    result.entry_count = reply.make<int>(static_cast<int>(entries.size()));
    answer_array(reply, result.entries_len, result.entries, entries);
}

}  // namespace

void add_replica_family(Core &core) {
    // ord is an AUTOINCREMENT key, so SQLite never hands a deleted entry's order to a later one,
    // and orders answered by procedures 231, 232 and 237 stay usable as positions after procedure
    // 233 deletes entries. The keys give each replica one epoch row per entry replica and one
    // export row per export time.
    core.add_schema(
        "CREATE TABLE rptypes (rptype INTEGER PRIMARY KEY, gateway INTEGER, filter BLOB);"
        "CREATE TABLE replicas (replica INTEGER PRIMARY KEY, host_id TEXT, incarnation INTEGER);"
        "CREATE TABLE replica_levels (replica INTEGER PRIMARY KEY, level INTEGER);"
        "CREATE TABLE epoch_rows (replica INTEGER, entry_replica INTEGER, oplog_id INTEGER,"
        " PRIMARY KEY (replica, entry_replica));"
        "CREATE TABLE export_rows (replica INTEGER, export_time INTEGER, entries BLOB,"
        " PRIMARY KEY (replica, export_time));"
        "CREATE TABLE oplog (ord INTEGER PRIMARY KEY AUTOINCREMENT, replica INTEGER, id INTEGER, op_time INTEGER,"
        " op_code INTEGER, events BLOB, body BLOB, second_time INTEGER);");

    // A null info is refused; otherwise the rptype's gateway and filter are replaced as a whole,
    // the filter stored as a blob of filter_count records.
    core.serve_write<222>([](Session &session, CallContext &, auto &args, auto &result, Reply &) {
        if (args.info == nullptr) {
            result.status = DB_ERROR;
            return;
        }
        result.status = status_of(session.db().query(
            "INSERT OR REPLACE INTO rptypes VALUES (?, ?, ?)", {args.rptype, args.info->gateway_dbid}, nullptr,
            {records_blob(args.info->filter, args.info->filter_count)}));
    });
    core.serve_read<223>([](Session &session, CallContext &, auto &args, auto &result, Reply &reply) {
        Rows rows;
        if (!session.db().query("SELECT gateway, filter FROM rptypes WHERE rptype = ?", {args.rptype}, &rows)) {
            result.status = DB_ERROR;
            return;
        }
        if (rows.empty()) {
            result.status = DB_NOT_FOUND;
            return;
        }
        // The filter is the second selected column, hence blob index 1; an empty filter is
        // answered as a null pointer with count 0.
        const auto filter = blob_records<vob_rptype_filter_entry_db_t>(rows[0].blobs[1]);
        vob_rptype_info_t info{};
        info.gateway_dbid = static_cast<tbs_dbid_t>(rows[0].numbers[0]);
        info.filter_count = static_cast<u_int>(filter.size());
        info.filter = filter.empty() ? nullptr : reply.array(filter);
        result.info = reply.make(info);
    });
    // Numbers bind before texts in query_texts, so replica and incarnation are ?1 and ?2 and the
    // host text is ?3; the placeholders are ordered to match the table's columns. A null
    // host_id_str is stored as an empty string.
    core.serve_write<303>([](Session &session, CallContext &, auto &args, auto &result, Reply &) {
        if (args.info == nullptr) {
            result.status = DB_ERROR;
            return;
        }
        result.status = status_of(session.db().query_texts(
            "INSERT OR REPLACE INTO replicas VALUES (?1, ?3, ?2)", {args.replica, args.info->incarnation},
            {args.info->host_id_str != nullptr ? args.info->host_id_str : ""}, nullptr));
    });
    core.serve_read<304>([](Session &session, CallContext &, auto &args, auto &result, Reply &reply) {
        Rows rows;
        if (!session.db().query("SELECT host_id, incarnation FROM replicas WHERE replica = ?", {args.replica}, &rows)) {
            result.status = DB_ERROR;
            return;
        }
        if (rows.empty()) {
            result.status = DB_NOT_FOUND;
            return;
        }
        vob_replica_info_t info{};
        // Numbers and texts share the column index, so the host is texts[0] and the incarnation
        // numbers[1]; reply.text keeps the string in reply storage.
        info.host_id_str = reply.text(rows[0].texts[0]);
        info.incarnation = rows[0].numbers[1];
        result.info = reply.make(info);
    });
    // A release that keeps feature levels as attributes ("db.release_flags" bit 0, as procedure
    // 326 answers) reads the replica's "FeatureLevel" attribute (its type well-known 70) first.
    core.serve_read<324>([](Session &session, CallContext &call, auto &args, auto &result, Reply &reply) {
        // The chain stops at its first false step: a clear flag bit, no slot 70 object, a 0 type
        // or no integer attribute all fall back to replica_levels. Procedure 325 writes only that
        // table, so a found attribute takes precedence over any level stored there.
        sqlite3_int64 level = 0;
        sqlite3_int64 attr_type = 0;
        const bool as_attribute =
            (number(call, "db.release_flags", 1) & 1) != 0 &&
            session.db().scalar("SELECT object FROM wk_objects WHERE slot = 70", {}, &attr_type) && attr_type != 0 &&
            attr_int_value(session.db(), args.replica, attr_type, &level);
        if (!as_attribute &&
            !session.db().scalar("SELECT level FROM replica_levels WHERE replica = ?", {args.replica}, &level)) {
            result.status = DB_NOT_FOUND;
            return;
        }
        result.feature_level = reply.make<vob_feature_level_t>(static_cast<vob_feature_level_t>(level));
    });
    // A level is only raised: a lower one than the replica has is refused.
    core.serve_write<325>([](Session &session, CallContext &, auto &args, auto &result, Reply &) {
        sqlite3_int64 level = 0;
        // Only a stored level can refuse a write; with no row any level is stored. Example: with 5
        // stored, a request for 4 answers DB_INCOMPATIBLE, while 5 or 6 is written.
        if (session.db().scalar("SELECT level FROM replica_levels WHERE replica = ?", {args.replica}, &level) &&
            args.feature_level < level) {
            result.status = DB_INCOMPATIBLE;
            return;
        }
        result.status = status_of(session.db().query("INSERT OR REPLACE INTO replica_levels VALUES (?, ?)",
                                                     {args.replica, args.feature_level}, nullptr));
    });

    // One row per (replica, entry_replica): writing a pair again replaces its oplog id.
    core.serve_write<226>([](Session &session, CallContext &, auto &args, auto &result, Reply &) {
        if (args.entry == nullptr) {
            result.status = DB_ERROR;
            return;
        }
        result.status = status_of(session.db().query("INSERT OR REPLACE INTO epoch_rows VALUES (?, ?, ?)",
                                                     {args.replica, args.entry->replica_dbid, args.entry->oplog_id},
                                                     nullptr));
    });
    // Returns every epoch row of the replica at once, ordered by entry replica and with no cursor;
    // a replica with no rows answers count 0 rather than DB_NOT_FOUND.
    core.serve_read<227>([](Session &session, CallContext &, auto &args, auto &result, Reply &reply) {
        Rows rows;
        if (!session.db().query("SELECT entry_replica, oplog_id FROM epoch_rows WHERE replica = ? ORDER BY entry_replica",
                                {args.replica}, &rows)) {
            result.status = DB_ERROR;
            return;
        }
        std::vector<vob_epoch_row_entry_t> entries;
        for (const auto &row : rows) {
            entries.push_back({static_cast<tbs_dbid_t>(row.numbers[0]), static_cast<vob_oplog_id_t>(row.numbers[1])});
        }
        result.entry_count = reply.make<int>(static_cast<int>(entries.size()));
        answer_array(reply, result.entries_len, result.entries, entries);
    });
    // changes() counts the rows this DELETE removed, so an absent pair answers DB_NOT_FOUND
    // instead of DB_OK.
    core.serve_write<228>([](Session &session, CallContext &, auto &args, auto &result, Reply &) {
        if (!session.db().query("DELETE FROM epoch_rows WHERE replica = ? AND entry_replica = ?",
                                {args.replica, args.entry_replica}, nullptr)) {
            result.status = DB_ERROR;
            return;
        }
        result.status = session.db().changes() > 0 ? DB_OK : DB_NOT_FOUND;
    });
    // Writing the same (replica, export_time) again replaces the stored entries blob.
    core.serve_write<277>([](Session &session, CallContext &, auto &args, auto &result, Reply &) {
        result.status = status_of(session.db().query("INSERT OR REPLACE INTO export_rows VALUES (?, ?, ?)",
                                                     {args.replica, args.export_time}, nullptr,
                                                     {records_blob(args.entries, args.entries_len)}));
    });
    core.serve_read<278>([](Session &session, CallContext &, auto &args, auto &result, Reply &reply) {
        answer_row(session, result, reply, "SELECT entries FROM export_rows WHERE replica = ? AND export_time = ?",
                   {args.replica, args.export_time});
    });
    // All export times are read in ascending order on each call; answer_listing then cuts out the
    // batch that the cursor and most_wanted ask for.
    core.serve_read<279>([](Session &session, CallContext &call, auto &args, auto &result, Reply &reply) {
        Rows rows;
        if (!session.db().query("SELECT export_time FROM export_rows WHERE replica = ? ORDER BY export_time",
                                {args.replica}, &rows)) {
            result.status = DB_ERROR;
            return;
        }
        std::vector<int64_t> times;
        for (const auto &row : rows) {
            times.push_back(row.numbers[0]);
        }
        answer_listing(call, reply, times, args.cursor, args.most_wanted, result, result.time_count,
                       result.export_times_len, result.export_times);
    });
    // As in procedure 228, a DELETE that removes nothing answers DB_NOT_FOUND.
    core.serve_write<280>([](Session &session, CallContext &, auto &args, auto &result, Reply &) {
        if (!session.db().query("DELETE FROM export_rows WHERE replica = ? AND export_time = ?",
                                {args.replica, args.export_time}, nullptr)) {
            result.status = DB_ERROR;
            return;
        }
        result.status = session.db().changes() > 0 ? DB_OK : DB_NOT_FOUND;
    });

    // An entry of the local replica without an identifier is numbered with the local log's
    // next one; an entry of another replica keeps the identifier it came with, 0 included.
    core.serve_write<230>([](Session &session, CallContext &, auto &args, auto &result, Reply &reply) {
        if (args.entry == nullptr) {
            result.status = DB_ERROR;
            return;
        }
        const db_oplog_entry_t &entry = *args.entry;
        sqlite3_int64 id = entry.id;
        if (entry.id == VOB_OPLOG_ID_UNNUMBERED && entry.replica == local_replica(session)) {
            // Example: a stored counter of 41 gives this entry id 42, and 42 is written back
            // before the insert, so if the insert then fails the counter stays at 42.
            id = oplog_id(session) + 1;
            if (!set_oplog_id(session, id)) {
                result.status = DB_ERROR;
                return;
            }
        }
        // A null body is stored empty whatever body_len says; otherwise body_len bytes are copied.
        const std::vector<unsigned char> body(entry.body, entry.body + (entry.body != nullptr ? entry.body_len : 0));
        // The log stamps the time it stores the entry; an appender's own stamp is kept.
        const sqlite3_int64 created =
            entry.second_time != 0 ? entry.second_time : static_cast<sqlite3_int64>(std::time(nullptr));
        // The events blob is sized by events_len; event_count is not read here. The answer is the
        // new ord, read with last_insert_rowid right after the insert.
        sqlite3_int64 order = 0;
        if (!session.db().query("INSERT INTO oplog (replica, id, op_time, op_code, second_time, events, body)"
                                " VALUES (?, ?, ?, ?, ?, ?, ?)",
                                {entry.replica, id, entry.op_time, entry.op_code, created}, nullptr,
                                {records_blob(entry.events, entry.events_len), body}) ||
            !session.db().scalar("SELECT last_insert_rowid()", {}, &order)) {
            result.status = DB_ERROR;
            return;
        }
        result.order = reply.make<vob_oplog_order_t>(static_cast<vob_oplog_order_t>(order));
    });
    // The entries after the start order (exclusive), in log order; with the flag set the
    // entries before it, newest first (start 0: from the newest).
    core.serve_read<231>([](Session &session, CallContext &call, auto &args, auto &result, Reply &reply) {
        Rows rows;
        // Two extra rows are fetched when call.oversize() holds, and a negative most_wanted counts
        // as 0. Example: most_wanted 10 gives LIMIT 12 on an oversize call and 10 otherwise.
        const int wanted = std::max(args.most_wanted, 0) + (call.oversize() ? 2 : 0);
        const bool reverse = args.flag != 0;
        // Example: reverse with start 0 binds INT64_MAX, so ord < start takes every entry from the
        // newest; forward with start 0 takes every entry from the first, as orders begin at 1.
        const sqlite3_int64 start = reverse && args.start == 0 ? INT64_MAX : static_cast<sqlite3_int64>(args.start);
        const char *range = reverse ? " FROM oplog WHERE ord < ? ORDER BY ord DESC LIMIT ?"
                                    : " FROM oplog WHERE ord > ? ORDER BY ord LIMIT ?";
        if (!session.db().query(std::string("SELECT ") + kEntryColumns + range, {start, wanted}, &rows)) {
            result.status = DB_ERROR;
            return;
        }
        std::vector<db_oplog_entry_t> entries;
        for (const auto &row : rows) {
            entries.push_back(entry_of(row, reply));
        }
        result.entry_count = reply.make<int>(static_cast<int>(entries.size()));
        // LIMIT caps the rows at wanted, so bound comes out as wanted.
        result.bound = std::max(wanted, static_cast<int>(entries.size()));
        answer_array(reply, result.entries_len, result.entries, entries);
    });
    // Identifier 0, which no entry carries, names the replica's position before its first
    // entry in the log (not found when the log holds none of its entries).
    core.serve_read<232>([](Session &session, CallContext &, auto &args, auto &result, Reply &reply) {
        sqlite3_int64 order = 0;
        // Example: if the replica's first entry has ord 57 the answer is 56, and a forward read of
        // procedure 231 from 56 starts with that entry.
        const bool found =
            args.id == VOB_OPLOG_ID_UNNUMBERED
                ? session.db().scalar("SELECT ord - 1 FROM oplog WHERE replica = ? ORDER BY ord LIMIT 1",
                                      {args.replica}, &order)
                : session.db().scalar("SELECT ord FROM oplog WHERE replica = ? AND id = ?", {args.replica, args.id},
                                      &order);
        if (!found) {
            result.status = DB_NOT_FOUND;
            return;
        }
        result.order = reply.make<vob_oplog_order_t>(static_cast<vob_oplog_order_t>(order));
    });
    // The order of the replica's entry with the identifier, and of the replica's last entry.
    // Identifier -1 names the replica's pending restore request; should several be held, the
    // newest.
    core.serve_read<237>([](Session &session, CallContext &, auto &args, auto &result, Reply &reply) {
        sqlite3_int64 order = 0;
        sqlite3_int64 last = 0;
        // DESC LIMIT 1 takes the newest of the entries sharing the id. MAX(ord) is reached only
        // after a match, so the replica has an entry and the maximum is never NULL.
        if (!session.db().scalar("SELECT ord FROM oplog WHERE replica = ? AND id = ? ORDER BY ord DESC LIMIT 1",
                                 {args.replica, args.id}, &order) ||
            !session.db().scalar("SELECT MAX(ord) FROM oplog WHERE replica = ?", {args.replica}, &last)) {
            result.status = DB_NOT_FOUND;
            return;
        }
        result.order = reply.make<vob_oplog_order_t>(static_cast<vob_oplog_order_t>(order));
        result.second_order = reply.make<vob_oplog_order_t>(static_cast<vob_oplog_order_t>(last));
    });
    core.serve_write<233>([](Session &session, CallContext &, auto &args, auto &result, Reply &) {
        // Orders are deleted one statement at a time; the first failure answers DB_ERROR without
        // this loop undoing earlier deletions, and an order with no entry passes without notice.
        for (u_int i = 0; i < args.orders_len; ++i) {
            if (!session.db().query("DELETE FROM oplog WHERE ord = ?", {args.orders[i]}, nullptr)) {
                result.status = DB_ERROR;
                return;
            }
        }
    });
    core.serve_read<229>([](Session &session, CallContext &, auto &, auto &result, Reply &reply) {
        // Answers the counter as stored: the id last drawn by procedure 230 or set by procedure
        // 236, not the next one to be drawn.
        result.id = reply.make<vob_oplog_id_t>(static_cast<vob_oplog_id_t>(oplog_id(session)));
    });
    core.serve_write<236>([](Session &session, CallContext &, auto &args, auto &result, Reply &) {
        // The next unnumbered local entry appended by procedure 230 gets this id plus 1.
        result.status = status_of(set_oplog_id(session, args.id));
    });
}

}  // namespace dbstandin
