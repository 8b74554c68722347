// Events: one row per event with the object and element it was recorded on and the current
// record's bytes; legacy records are converted on the way in and out. Histories list the
// newest event first.
#include <algorithm>

#include "dbwirelib/db_event_procs.h"
#include "family_support.h"
#include "policy_support.h"

namespace dbstandin {
namespace {

vob_event_info_t from_legacy(const vob_event_legacy_info_t &legacy) {
    // The struct is zeroed before the library converter fills it, so fields it does not set stay
    // zero.
    vob_event_info_t event{};
    tbs_vob_event_info_from_legacy(&legacy, &event);
    return event;
}

// The legacy form of a decoded current record; the strings stay the current record's.
vob_event_legacy_info_t to_legacy(const vob_event_info_t &event) {
    // The strings are pointers copied from the current record, not duplicates, so the legacy
    // record lives only as long as that record. The time keeps whole seconds only.
    vob_event_legacy_info_t legacy{};
    legacy.kind = event.kind;
    legacy.time = event.time.tv_sec;
    legacy.login_name = event.login_name;
    legacy.group_name = event.group_name;
    legacy.full_name = event.full_name;
    legacy.host_name = event.host_name;
    legacy.comment = event.comment;
    legacy.further_dbid = event.further_dbid;
    legacy.op = event.op;
    return legacy;
}

// Only the record blob, object and element are stored here. The time column stays 0 until the
// caller sets it, and 470 and 212 do that after a successful create.
db_status_t create(Session &session, ks_uint32_t object, ks_uint32_t element, const vob_event_info_t *event,
                   db_dbid_t **new_event, Reply &reply) {
    if (event == nullptr) {
        return DB_ERROR;
    }
    const auto bytes = encode_record(xdr_vob_event_info_t, *event);
    if (bytes.empty() || !session.db().query("INSERT INTO events (object, element, record) VALUES (?, ?, ?)",
                                              {object, element}, nullptr, {bytes})) {
        return DB_ERROR;
    }
    sqlite3_int64 dbid = 0;
    // If the query fails, the answer carries dbid 0.
    session.db().scalar("SELECT last_insert_rowid()", {}, &dbid);
    *new_event = reply.make<db_dbid_t>(static_cast<db_dbid_t>(dbid));
    return DB_OK;
}

// The current record of an event; status 8 when there is no such event.
db_status_t read(Session &session, db_dbid_t dbid, Reply &reply, vob_event_info_t **event) {
    std::vector<Database::Row> rows;
    if (!session.db().query("SELECT record FROM events WHERE dbid = ?", {dbid}, &rows)) {
        return DB_ERROR;
    }
    if (rows.empty()) {
        return DB_DBID_NOT_FOUND;
    }
    *event = decode_record(reply, xdr_vob_event_info_t, rows[0].blobs[0]);
    return *event != nullptr ? DB_OK : DB_ERROR;
}

// Only the record blob is replaced; the object, element and time columns stay as they were. An
// unknown dbid updates nothing yet still answers DB_OK, so callers read the event first.
db_status_t rewrite(Session &session, db_dbid_t dbid, const vob_event_info_t &event) {
    const auto bytes = encode_record(xdr_vob_event_info_t, event);
    return !bytes.empty() && session.db().query("UPDATE events SET record = ?2 WHERE dbid = ?1", {dbid}, nullptr, {bytes})
               ? DB_OK
               : DB_ERROR;
}

// The history records of the events listed.
template <class Long>
std::vector<Long> long_records(Session &session, Reply &reply, const std::vector<db_dbid_t> &events) {
    // An event that cannot be read or found is skipped, so there may be fewer records than dbids
    // listed. mtype is 0 when the event's object has no objects row.
    std::vector<Long> records;
    for (const db_dbid_t dbid : events) {
        std::vector<Database::Row> rows;
        vob_event_info_t *event = nullptr;
        if (read(session, dbid, reply, &event) != DB_OK ||
            !session.db().query("SELECT e.object, COALESCE(o.mtype, 0) FROM events e LEFT JOIN objects o"
                                " ON o.dbid = e.object WHERE e.dbid = ?",
                                {dbid}, &rows) ||
            rows.empty()) {
            continue;
        }
        Long record{};
        record.event_dbid = dbid;
        record.obj_dbid = static_cast<tbs_dbid_t>(rows[0].numbers[0]);
        record.mtype = static_cast<vob_mtype_t>(rows[0].numbers[1]);
        // The record type is chosen at compile time: the current form copies the decoded record,
        // and the legacy form converts it.
        if constexpr (std::is_same_v<Long, vob_event_long_info_t>) {
            record.event = *event;
        } else {
            record.event = to_legacy(*event);
        }
        records.push_back(record);
    }
    return records;
}

// dbids grow with each event, as they are AUTOINCREMENT, so descending dbid order puts the newest
// event first.
constexpr const char *kNewestFirst = " ORDER BY dbid DESC";

// Serves a history batch reader over the listing its arguments select.
template <class Long, u_int N, class Listing>
void serve_history(Core &core, Listing listing) {
    // The whole listing is rebuilt on each call and next_batch cuts out the caller's slice; only
    // the events in that slice are read and decoded.
    core.serve_read<N>([listing](Session &session, CallContext &call, auto &args, auto &result, Reply &reply) {
        const Batch batch = next_batch(call, listing(session, args), args.cursor, args.most_wanted);
        const std::vector<Long> records = long_records<Long>(session, reply, batch.items);
        answer_batch(reply, batch, records, result, result.event_count, result.events_len, result.events);
    });
}

template <class Long, u_int N>
void serve_keyed(Core &core) {
    core.serve_read<N>([](Session &session, CallContext &, auto &args, auto &result, Reply &reply) {
        // Keyed readers use no cursor: they return events with dbids above start, oldest first, up
        // to most_wanted of them. A negative most_wanted gives LIMIT 0 and an empty answer, and
        // skipped unreadable events still count against the limit.
        const auto events = dbids(session.db(), "SELECT dbid FROM events WHERE dbid > ? ORDER BY dbid LIMIT ?",
                                         {args.start, std::max(args.most_wanted, 0)});
        const std::vector<Long> records = long_records<Long>(session, reply, events);
        result.event_count = reply.make<int>(static_cast<int>(records.size()));
        result.bound = std::max(args.most_wanted, 0);
        result.events_len = static_cast<u_int>(records.size());
        result.events = reply.array(records);
    });
}

std::vector<db_dbid_t> object_events(Session &session, ks_uint32_t object, int64_t first_time, int64_t second_time) {
    // Times in seconds; 0 leaves that end open.
    return dbids(session.db(),
                        std::string("SELECT dbid FROM events WHERE object = ? AND (? = 0 OR time >= ?)"
                                    " AND (? = 0 OR time <= ?)") + kNewestFirst,
                        {object, first_time, first_time, second_time, second_time});
}

}  // namespace

void add_event_family(Core &core) {
    core.add_schema(
        "CREATE TABLE events (dbid INTEGER PRIMARY KEY AUTOINCREMENT, object INTEGER, element INTEGER,"
        " time INTEGER DEFAULT 0, record BLOB);");

    // Procedure 470 sets the time column from the record's whole seconds after the insert. A
    // failed update is not reported, and the event then keeps time 0.
    core.serve_write<470>([](Session &session, CallContext &, auto &args, auto &result, Reply &reply) {
        result.status = create(session, args.object, args.element, args.event, &result.new_event, reply);
        if (result.status == DB_OK) {
            session.db().query("UPDATE events SET time = ? WHERE dbid = ?",
                               {static_cast<sqlite3_int64>(args.event->time.tv_sec), *result.new_event}, nullptr);
        }
    });
    core.serve_write<212>([](Session &session, CallContext &, auto &args, auto &result, Reply &reply) {
        // The null check comes first because from_legacy dereferences its argument.
        if (args.event == nullptr) {
            result.status = DB_ERROR;
            return;
        }
        const vob_event_info_t event = from_legacy(*args.event);
        result.status = create(session, args.object, args.element, &event, &result.new_event, reply);
        if (result.status == DB_OK) {
            // A legacy record already holds its time in seconds, so it is stored as it is.
            session.db().query("UPDATE events SET time = ? WHERE dbid = ?", {args.event->time, *result.new_event},
                               nullptr);
        }
    });
    core.serve_read<469>([](Session &session, CallContext &, auto &args, auto &result, Reply &reply) {
        result.status = read(session, args.event, reply, &result.info);
    });
    core.serve_read<213>([](Session &session, CallContext &, auto &args, auto &result, Reply &reply) {
        vob_event_info_t *event = nullptr;
        result.status = read(session, args.event, reply, &event);
        if (result.status == DB_OK) {
            result.info = reply.make(to_legacy(*event));
        }
    });
    core.serve_write<72>([](Session &session, CallContext &, auto &args, auto &result, Reply &reply) {
        vob_event_info_t *event = nullptr;
        result.status = read(session, args.event, reply, &event);
        if (result.status == DB_OK) {
            // The decoded record is copied and only the comment pointer is swapped before encoding
            // again. The other strings still point into the decoded record.
            vob_event_info_t changed = *event;
            changed.comment = args.comment;
            result.status = rewrite(session, args.event, changed);
        }
    });
    core.serve_write<217>([](Session &session, CallContext &, auto &args, auto &result, Reply &reply) {
        vob_event_info_t *event = nullptr;
        result.status = read(session, args.event, reply, &event);
        if (result.status == DB_OK) {
            vob_event_info_t changed = *event;
            // Procedure 217 changes only further_dbid and op, in the same read, copy and rewrite
            // way as 72.
            changed.further_dbid = args.second;
            changed.op = args.op;
            result.status = rewrite(session, args.event, changed);
        }
    });
    core.serve_read<74>([](Session &session, CallContext &, auto &args, auto &result, Reply &reply) {
        std::vector<Database::Row> rows;
        if (!session.db().query("SELECT object, element FROM events WHERE dbid = ?", {args.event}, &rows)) {
            result.status = DB_ERROR;
        } else if (rows.empty()) {
            result.status = DB_DBID_NOT_FOUND;
        } else {
            result.object = reply.make<db_dbid_t>(static_cast<db_dbid_t>(rows[0].numbers[0]));
            result.element = reply.make<db_dbid_t>(static_cast<db_dbid_t>(rows[0].numbers[1]));
        }
    });
    // Procedure 78 deletes one event; when nothing was deleted the answer is DB_DBID_NOT_FOUND.
    core.serve_write<78>([](Session &session, CallContext &, auto &args, auto &result, Reply &) {
        if (!session.db().query("DELETE FROM events WHERE dbid = ?", {args.event}, nullptr)) {
            result.status = DB_ERROR;
        } else if (session.db().changes() == 0) {
            result.status = DB_DBID_NOT_FOUND;
        }
    });
    core.serve_write<240>([](Session &session, CallContext &, auto &args, auto &result, Reply &) {
        // The journal entry is written before any deletion, with the event count and the array
        // length sent.
        write_journal("events_delete", std::to_string(args.event_count) + ":" + std::to_string(args.events_len));
        for (u_int i = 0; i < args.events_len; ++i) {
            // A dbid that no longer exists deletes nothing and is not an error. The loop stops at
            // the first failed query.
            if (!session.db().query("DELETE FROM events WHERE dbid = ?", {args.events[i]}, nullptr)) {
                result.status = DB_ERROR;
                return;
            }
        }
    });

    // Procedure 220 pages only the dbids of one object's events, newest first, without decoding
    // records.
    core.serve_read<220>([](Session &session, CallContext &call, auto &args, auto &result, Reply &reply) {
        const auto listing = dbids(session.db(), std::string("SELECT dbid FROM events WHERE object = ?") +
                                                            kNewestFirst, {args.object});
        const Batch batch = next_batch(call, listing, args.cursor, args.most_wanted);
        answer_batch(reply, batch, batch.items, result, result.event_count, result.events_len, result.events);
    });
    const auto by_object = [](Session &session, auto &args) {
        return object_events(session, args.object, args.first_time, args.second_time);
    };
    serve_history<vob_event_legacy_long_info_t, 239>(core, by_object);
    serve_history<vob_event_long_info_t, 468>(core, by_object);
    const auto by_element = [](Session &session, auto &args) {
        // The element is bound twice, so this also matches events recorded directly on the element
        // as their object.
        return dbids(session.db(),
                            std::string("SELECT dbid FROM events WHERE element = ? OR object = ?") + kNewestFirst,
                            {args.element, args.element});
    };
    serve_history<vob_event_legacy_long_info_t, 216>(core, by_element);
    serve_history<vob_event_long_info_t, 465>(core, by_element);
    const auto every = [](Session &session, auto &) {
        return dbids(session.db(), std::string("SELECT dbid FROM events") + kNewestFirst, {});
    };
    serve_history<vob_event_legacy_long_info_t, 215>(core, every);
    serve_history<vob_event_long_info_t, 466>(core, every);
    // The events on objects where the caller holds either permission set (read-name, or
    // read-info for the kinds that have no read-name right).
    serve_history<vob_event_long_info_t, 487>(core, [](Session &session, auto &args) {
        // The caller is built once per listing rather than once per event.
        const policy_support::Caller caller(args.credentials);
        std::vector<Database::Row> rows;
        std::vector<db_dbid_t> visible;
        // A failed query leaves no rows, so the listing comes back empty. Every event in the table
        // is tested against both permission sets, and each test queries the database.
        session.db().query(std::string("SELECT dbid, object FROM events") + kNewestFirst, {}, &rows);
        for (const auto &row : rows) {
            if (policy_support::holds(session.db(), row.numbers[1], caller, args.first_permissions) ||
                policy_support::holds(session.db(), row.numbers[1], caller, args.second_permissions)) {
                visible.push_back(static_cast<db_dbid_t>(row.numbers[0]));
            }
        }
        return visible;
    });
    // The legacy and current record forms each get a keyed reader, as they do for each history
    // listing above.
    serve_keyed<vob_event_legacy_long_info_t, 214>(core);
    serve_keyed<vob_event_long_info_t, 467>(core);
}

}  // namespace dbstandin
