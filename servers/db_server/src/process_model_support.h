// What the files of the process model family share.
#ifndef DBSTANDIN_PROCESS_MODEL_SUPPORT_H
#define DBSTANDIN_PROCESS_MODEL_SUPPORT_H

#include <algorithm>
#include <ctime>
#include "dbwirelib/db_process_model_procs.h"
#include "family_support.h"

namespace dbstandin::process_model_support {


// Writes in two steps: a bare row is inserted when the dbid is new, then only its record blob is
// set, so other columns of an existing row (such as an activity's stamp) are kept. A null record
// or an empty encoding gives DB_ERROR without touching the table.
template <class R>
db_status_t put_record(Session &session, const char *table, ks_uint32_t dbid, RecordCodec<R> codec, const R *record) {
    const auto bytes = record != nullptr ? encode_record(codec, *record) : std::vector<unsigned char>{};
    if (bytes.empty()) {
        return DB_ERROR;
    }
    const std::string name(table);
    // The table name is spliced into the SQL text, so callers pass only the fixed table names of
    // this family.
    return session.db().query("INSERT OR IGNORE INTO " + name + " (dbid) VALUES (?)", {dbid}, nullptr) &&
                   session.db().query("UPDATE " + name + " SET record = ?2 WHERE dbid = ?1", {dbid}, nullptr, {bytes})
               ? DB_OK
               : DB_ERROR;
}

// Rows whose record is NULL, such as bare activity rows, count as not found; a failed decode gives
// DB_ERROR. The decoded record is allocated in the reply.
template <class R>
db_status_t get_record(Session &session, const char *table, ks_uint32_t dbid, RecordCodec<R> codec, Reply &reply,
                       R **record) {
    std::vector<Database::Row> rows;
    if (!session.db().query("SELECT record FROM " + std::string(table) + " WHERE dbid = ? AND record IS NOT NULL",
                            {dbid}, &rows)) {
        return DB_ERROR;
    }
    if (rows.empty()) {
        return DB_DBID_NOT_FOUND;
    }
    *record = decode_record(reply, codec, rows[0].blobs[0]);
    return *record != nullptr ? DB_OK : DB_ERROR;
}

inline bool ensure_activity(Session &session, ks_uint32_t activity) {
    // An existing row is left untouched; a new one gets a NULL record and the column defaults of
    // 0.
    return session.db().query("INSERT OR IGNORE INTO activities (dbid) VALUES (?)", {activity}, nullptr);
}

// The user with that login name or identity in the domain (a deleted user's identities go with
// its object).
inline db_status_t lookup_user(Session &session, ks_uint32_t domain, const char *column, const char *value, Reply &reply,
                        db_dbid_t **user) {
    std::vector<Database::Row> rows;
    // A null value gives DB_ERROR before any query; when several users share the value, ORDER BY
    // user LIMIT 1 returns the lowest dbid.
    if (value == nullptr ||
        !session.db().query_texts("SELECT user FROM user_identities WHERE domain = ? AND " + std::string(column) +
                                      " = ? ORDER BY user LIMIT 1",
                                  {domain}, {value}, &rows)) {
        return DB_ERROR;
    }
    if (rows.empty()) {
        return DB_NOT_FOUND;
    }
    *user = reply.make<db_dbid_t>(static_cast<db_dbid_t>(rows[0].numbers[0]));
    return DB_OK;
}

// The users of a role in an activity's role map; false when the map has no entry for it.
inline bool role_users(Session &session, ks_uint32_t activity, ks_uint32_t role, std::vector<db_dbid_t> *users) {
    sqlite3_int64 entry = 0;
    // The users come back in their stored position order; a map with no users gives true and an
    // empty list.
    if (!session.db().scalar("SELECT entry FROM role_maps WHERE activity = ? AND role = ?", {activity, role}, &entry)) {
        return false;
    }
    *users = dbids(session.db(), "SELECT user FROM role_users WHERE entry = ? ORDER BY position", {entry});
    return true;
}

template <class Result>
void give_users(Result &result, Reply &reply, const std::vector<db_dbid_t> &users) {
    // user_count and users_len are both the list size, so an empty list gives zero for both.
    result.user_count = reply.make<int>(static_cast<int>(users.size()));
    result.users_len = static_cast<u_int>(users.size());
    result.users = reply.array(users);
}

}  // namespace dbstandin::process_model_support

#endif
