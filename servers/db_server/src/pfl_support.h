// What the files of the process-layer family share: kinds of kept records, lists of one
// object, and the readers and writers of both.
#ifndef DBSTANDIN_PFL_SUPPORT_H
#define DBSTANDIN_PFL_SUPPORT_H

#include <tuple>
#include <type_traits>

#include "db_core.h"
#include "dbwirelib/db_pfl_procs.h"
#include "family_support.h"

namespace dbstandin::pfl {

// Kinds of kept records: the meta types, and two of our own for templates.
enum Kind : sqlite3_int64 {
    kFolder = 36,
    kProject = 37,
    kActivity = 38,
    kStream = 39,
    kTimeline = 40,
    kBaseline = 41,
    kProjectTemplate = 1037,
    kStreamTemplate = 1039,
};

// Lists of one object.
enum List : sqlite3_int64 {
    kActivityChangeset = 1,
    kBaselineChangeset = 2,
    kComponentBaselines = 3,
    kTimelineEntries = 4
};

template <class Info>
void store_info(Session &session, Kind kind, ks_uint32_t object, db_dbid_t parent, sqlite3_int64 parent_type,
                const Info *info, bool_t (*encoder)(XDR *, Info *), db_status_t &status) {
    if (info == nullptr) {
        status = DB_ERROR;
        return;
    }
    if (!session.db().query("INSERT OR REPLACE INTO pfl_infos (object, kind, parent, parent_type, info)"
                            " VALUES (?, ?, ?, ?, ?)",
                            {object, kind, parent, parent_type}, nullptr, {encode_record(encoder, *info)})) {
        status = DB_ERROR;
    }
}

// The record of object when it is of one of the kinds; status 2 when there is none.
template <class Info>
Info *read_info(Session &session, Reply &reply, std::initializer_list<Kind> kinds, ks_uint32_t object,
                bool_t (*encoder)(XDR *, Info *), db_status_t &status) {
    std::vector<Database::Row> rows;
    if (!session.db().query("SELECT kind, info FROM pfl_infos WHERE object = ?", {object}, &rows)) {
        status = DB_ERROR;
        return nullptr;
    }
    for (const auto &row : rows) {
        for (const Kind kind : kinds) {
            if (row.numbers[0] == kind) {
                Info *info = decode_record(reply, encoder, row.blobs[1]);
                status = info != nullptr ? DB_OK : DB_ERROR;
                return info;
            }
        }
    }
    status = DB_NOT_FOUND;
    return nullptr;
}

// Objects of the kind whose parent is parent (of parent_type).
inline std::vector<db_dbid_t> children(Session &session, Kind kind, db_dbid_t parent, sqlite3_int64 parent_type, bool *ok) {
    return dbids(session.db(),
                 "SELECT object FROM pfl_infos WHERE kind = ? AND parent = ? AND parent_type = ? ORDER BY object",
                 {kind, parent, parent_type}, ok);
}

// Containers of the container kind at every depth below top (of top_type), in breadth order.
inline std::vector<db_dbid_t> descendants(Session &session, Kind container, sqlite3_int64 container_type, db_dbid_t top,
                                   sqlite3_int64 top_type, bool *ok) {
    std::vector<db_dbid_t> found = children(session, container, top, top_type, ok);
    for (std::size_t next = 0; *ok && next < found.size() && found.size() < 100000; ++next) {
        const auto deeper = children(session, container, found[next], container_type, ok);
        found.insert(found.end(), deeper.begin(), deeper.end());
    }
    return found;
}

// Objects of the kind in top and in every container below it.
inline std::vector<db_dbid_t> children_rec(Session &session, Kind kind, Kind container, sqlite3_int64 container_type,
                                    db_dbid_t top, sqlite3_int64 top_type, bool *ok) {
    std::vector<db_dbid_t> found = children(session, kind, top, top_type, ok);
    for (const db_dbid_t below : descendants(session, container, container_type, top, top_type, ok)) {
        const auto more = children(session, kind, below, container_type, ok);
        found.insert(found.end(), more.begin(), more.end());
    }
    return found;
}

// Lists hold plain records, kept whole as one blob.
template <class Entry>
void store_list(Session &session, List list, ks_uint32_t owner, const Entry *entries, u_int count,
                db_status_t &status) {
    if (count > 0 && entries == nullptr) {
        status = DB_ERROR;
        return;
    }
    if (!session.db().query("INSERT OR REPLACE INTO pfl_lists (list, owner, entry_count, entries) VALUES (?, ?, ?, ?)",
                            {list, owner, count}, nullptr, {records_blob(entries, count)})) {
        status = DB_ERROR;
    }
}

template <class Result, class Entry>
void read_list(Session &session, Reply &reply, List list, ks_uint32_t owner, Result &result, Entry *&entries) {
    std::vector<Database::Row> rows;
    if (!session.db().query("SELECT entries FROM pfl_lists WHERE list = ? AND owner = ?", {list, owner}, &rows)) {
        result.status = DB_ERROR;
        return;
    }
    const std::vector<Entry> kept = rows.empty() ? std::vector<Entry>{} : blob_records<Entry>(rows[0].blobs[0]);
    result.entry_count = reply.make<u_int>(static_cast<u_int>(kept.size()));
    result.entries_len = static_cast<u_int>(kept.size());
    entries = kept.empty() ? nullptr : reply.array(kept);
}

inline bool list_empty(Session &session, List list, ks_uint32_t owner, bool *ok) {
    std::vector<Database::Row> rows;
    *ok = session.db().query("SELECT entry_count FROM pfl_lists WHERE list = ? AND owner = ?", {list, owner}, &rows);
    return rows.empty() || rows[0].numbers[0] == 0;
}

inline sqlite3_int64 mod_count(Session &session, ks_uint32_t activity) {
    sqlite3_int64 count = 0;
    session.db().scalar("SELECT count FROM pfl_modcounts WHERE activity = ?", {activity}, &count);
    return count;
}

inline bool set_mod_count(Session &session, ks_uint32_t activity, sqlite3_int64 count) {
    return session.db().query("INSERT OR REPLACE INTO pfl_modcounts (activity, count) VALUES (?, ?)", {activity, count},
                              nullptr);
}

template <class Result>
void answer_has(Result &result, Reply &reply, bool has, bool ok) {
    if (!ok) {
        result.status = DB_ERROR;
        return;
    }
    result.has = reply.make<tbs_boolean_t>(has ? 1 : 0);
}

// The single dbid that sql answers, into out; status 2 when there is none.
template <class Result>
void answer_dbid(Session &session, const std::string &sql, const std::vector<sqlite3_int64> &parameters, Result &result,
                 db_dbid_t *&out, Reply &reply) {
    sqlite3_int64 value = 0;
    std::vector<Database::Row> rows;
    if (!session.db().query(sql, parameters, &rows)) {
        result.status = DB_ERROR;
        return;
    }
    if (rows.empty()) {
        result.status = DB_NOT_FOUND;
        return;
    }
    value = rows[0].numbers[0];
    out = reply.make<db_dbid_t>(static_cast<db_dbid_t>(value));
}

// A reader over the dbid listing that listing(session, args, &ok) gives; fields(result)
// names the reader's count, array and array length.
template <u_int N, class Listing, class Fields>
void serve_reader(Core &core, Listing listing, Fields fields) {
    core.serve_read<N>([listing, fields](Session &session, CallContext &call, auto &args, auto &result, Reply &reply) {
        bool ok = true;
        const std::vector<db_dbid_t> items = listing(session, args, &ok);
        if (!ok) {
            result.status = DB_ERROR;
            return;
        }
        auto [count, array, length] = fields(result);
        answer_listing(call, reply, items, args.cursor, args.most_wanted, result, count, length, array);
    });
}

}  // namespace dbstandin::pfl

#endif
