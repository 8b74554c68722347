// Activity types, activities (record, stamp, change-set count, parent, timeline), users
// (record, identities per domain, image), work entries, role maps and domains. Records are
// kept as their encoded bytes; the activity record's update mask and fetch mask are not
// modelled (the whole record is written and read).
#include <algorithm>
#include <ctime>

#include "dbwirelib/db_process_model_procs.h"
#include "family_support.h"

namespace dbstandin {
namespace {

template <class R>
db_status_t put_record(Session &session, const char *table, ks_uint32_t dbid, RecordCodec<R> codec, const R *record) {
    const auto bytes = record != nullptr ? encode_record(codec, *record) : std::vector<unsigned char>{};
    if (bytes.empty()) {
        return DB_ERROR;
    }
    const std::string name(table);
    return session.db().query("INSERT OR IGNORE INTO " + name + " (dbid) VALUES (?)", {dbid}, nullptr) &&
                   session.db().query("UPDATE " + name + " SET record = ?2 WHERE dbid = ?1", {dbid}, nullptr, {bytes})
               ? DB_OK
               : DB_ERROR;
}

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

bool ensure_activity(Session &session, ks_uint32_t activity) {
    return session.db().query("INSERT OR IGNORE INTO activities (dbid) VALUES (?)", {activity}, nullptr);
}

db_status_t lookup_user(Session &session, ks_uint32_t domain, const char *column, const char *value, Reply &reply,
                        db_dbid_t **user) {
    std::vector<Database::Row> rows;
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
bool role_users(Session &session, ks_uint32_t activity, ks_uint32_t role, std::vector<db_dbid_t> *users) {
    sqlite3_int64 entry = 0;
    if (!session.db().scalar("SELECT entry FROM role_maps WHERE activity = ? AND role = ?", {activity, role}, &entry)) {
        return false;
    }
    *users = dbids(session.db(), "SELECT user FROM role_users WHERE entry = ? ORDER BY position", {entry});
    return true;
}

template <class Result>
void give_users(Result &result, Reply &reply, const std::vector<db_dbid_t> &users) {
    result.user_count = reply.make<int>(static_cast<int>(users.size()));
    result.users_len = static_cast<u_int>(users.size());
    result.users = reply.array(users);
}

}  // namespace

void add_process_model_family(Core &core) {
    core.add_schema(
        "CREATE TABLE actypes (dbid INTEGER PRIMARY KEY, record BLOB);"
        "CREATE TABLE activities (dbid INTEGER PRIMARY KEY, record BLOB, parent INTEGER DEFAULT 0,"
        " stamp INTEGER DEFAULT 0, cset_count INTEGER DEFAULT 0);"
        "CREATE TABLE activity_timelines (activity INTEGER, position INTEGER, time INTEGER, kind INTEGER,"
        " dbid INTEGER, PRIMARY KEY (activity, position));"
        "CREATE TABLE users (dbid INTEGER PRIMARY KEY, record BLOB);"
        "CREATE TABLE user_identities (user INTEGER, domain INTEGER, login TEXT, identity TEXT);"
        "CREATE TABLE user_images (user INTEGER PRIMARY KEY, kind INTEGER, image BLOB);"
        "CREATE TABLE work (dbid INTEGER PRIMARY KEY AUTOINCREMENT, activity INTEGER, user INTEGER, view INTEGER);"
        "CREATE TABLE role_maps (entry INTEGER PRIMARY KEY AUTOINCREMENT, activity INTEGER, role INTEGER,"
        " UNIQUE (activity, role));"
        "CREATE TABLE role_users (entry INTEGER, position INTEGER, user INTEGER);"
        "CREATE TABLE domains (dbid INTEGER PRIMARY KEY, record BLOB);");

    core.serve_write<244>([](Session &session, CallContext &, auto &args, auto &result, Reply &) {
        result.status = put_record(session, "actypes", args.actype, xdr_vob_actype_info_t, args.info);
    });
    core.serve_read<245>([](Session &session, CallContext &, auto &args, auto &result, Reply &reply) {
        result.status = get_record(session, "actypes", args.actype, xdr_vob_actype_info_t, reply, &result.info);
    });
    core.serve_write<319>([](Session &session, CallContext &, auto &args, auto &result, Reply &) {
        result.status = put_record(session, "activities", args.activity, xdr_vob_activity_info_t, args.info);
        if (result.status == DB_OK &&
            !session.db().query("UPDATE activities SET parent = ? WHERE dbid = ?", {args.info->parent, args.activity},
                                nullptr)) {
            result.status = DB_ERROR;
        }
    });
    core.serve_read<318>([](Session &session, CallContext &, auto &args, auto &result, Reply &reply) {
        result.status = get_record(session, "activities", args.activity, xdr_vob_activity_info_t, reply, &result.info);
        std::vector<Database::Row> rows;
        if (result.status == DB_OK &&
            session.db().query("SELECT stamp, cset_count FROM activities WHERE dbid = ?", {args.activity}, &rows) &&
            !rows.empty()) {
            result.stamp = reply.make<int64_t>(rows[0].numbers[0]);
            result.cset_count = reply.make<u_int>(static_cast<u_int>(rows[0].numbers[1]));
        }
    });
    core.serve_write<259>([](Session &session, CallContext &, auto &args, auto &result, Reply &reply) {
        const sqlite3_int64 now = static_cast<sqlite3_int64>(std::time(nullptr));
        if (!ensure_activity(session, args.activity) ||
            !session.db().query("UPDATE activities SET stamp = ? WHERE dbid = ?", {now, args.activity}, nullptr)) {
            result.status = DB_ERROR;
            return;
        }
        result.stamp = reply.make<int64_t>(now);
    });
    core.serve_write<275>([](Session &session, CallContext &, auto &args, auto &result, Reply &) {
        if (!ensure_activity(session, args.activity) ||
            !session.db().query("UPDATE activities SET stamp = ? WHERE dbid = ?", {args.stamp, args.activity},
                                nullptr)) {
            result.status = DB_ERROR;
        }
    });
    core.serve_write<253>([](Session &session, CallContext &, auto &args, auto &result, Reply &reply) {
        sqlite3_int64 count = 0;
        if (!ensure_activity(session, args.activity) ||
            !session.db().query("UPDATE activities SET cset_count = cset_count + 1 WHERE dbid = ?", {args.activity},
                                nullptr) ||
            !session.db().scalar("SELECT cset_count FROM activities WHERE dbid = ?", {args.activity}, &count)) {
            result.status = DB_ERROR;
            return;
        }
        result.cset_count = reply.make<u_int>(static_cast<u_int>(count));
    });
    core.serve_write<276>([](Session &session, CallContext &, auto &args, auto &result, Reply &) {
        if (!ensure_activity(session, args.activity) ||
            !session.db().query("UPDATE activities SET cset_count = ? WHERE dbid = ?",
                                {args.cset_count, args.activity}, nullptr)) {
            result.status = DB_ERROR;
        }
    });
    core.serve_read<252>([](Session &session, CallContext &call, auto &args, auto &result, Reply &reply) {
        const auto listing =
            dbids(session.db(), "SELECT dbid FROM activities WHERE parent = ? ORDER BY dbid", {args.activity});
        answer_listing(call, reply, listing, args.cursor, args.most_wanted, result, result.activity_count,
                       result.activities_len, result.activities);
    });
    core.serve_read<261>([](Session &session, CallContext &, auto &args, auto &result, Reply &reply) {
        sqlite3_int64 current = args.activity;
        bool found = false;
        // The walk stops at a root, or after as many steps as there are activities (a cycle).
        sqlite3_int64 steps = 0;
        session.db().scalar("SELECT COUNT(*) FROM activities", {}, &steps);
        for (sqlite3_int64 step = 0; step <= steps && !found; ++step) {
            sqlite3_int64 parent = 0;
            if (!session.db().scalar("SELECT parent FROM activities WHERE dbid = ?", {current}, &parent) ||
                parent == 0) {
                break;
            }
            found = parent == args.ancestor;
            current = parent;
        }
        result.answer = reply.make<tbs_boolean_t>(found);
    });
    core.serve_read<281>([](Session &session, CallContext &call, auto &args, auto &result, Reply &reply) {
        const auto listing = dbids(session.db(), "SELECT dbid FROM activities ORDER BY dbid", {});
        answer_listing(call, reply, listing, args.cursor, args.most_wanted, result, result.activity_count,
                       result.activities_len, result.activities);
    });
    core.serve_read<282>([](Session &session, CallContext &call, auto &args, auto &result, Reply &reply) {
        const auto listing = dbids(
            session.db(), "SELECT dbid FROM activities WHERE stamp >= ? ORDER BY stamp, dbid", {args.start_stamp});
        answer_listing(call, reply, listing, args.cursor, args.most_wanted, result, result.activity_count,
                       result.activities_len, result.activities);
    });
    core.serve_write<297>([](Session &session, CallContext &, auto &args, auto &result, Reply &) {
        bool written =
            session.db().query("DELETE FROM activity_timelines WHERE activity = ?", {args.activity}, nullptr);
        for (u_int i = 0; written && i < args.timeline_len; ++i) {
            const vob_timeline_t &entry = args.timeline[i];
            written = session.db().query("INSERT INTO activity_timelines VALUES (?, ?, ?, ?, ?)",
                                         {args.activity, i, entry.time, entry.kind, entry.dbid}, nullptr);
        }
        if (!written) {
            result.status = DB_ERROR;
        }
    });
    core.serve_read<298>([](Session &session, CallContext &, auto &args, auto &result, Reply &reply) {
        std::vector<Database::Row> rows;
        if (!session.db().query("SELECT time, kind, dbid FROM activity_timelines WHERE activity = ? ORDER BY position",
                                {args.activity}, &rows)) {
            result.status = DB_ERROR;
            return;
        }
        std::vector<vob_timeline_t> timeline;
        for (const auto &row : rows) {
            timeline.push_back({row.numbers[0], static_cast<vob_timeline_kind_t>(row.numbers[1]),
                                static_cast<tbs_dbid_t>(row.numbers[2])});
        }
        result.entry_count = reply.make<u_int>(static_cast<u_int>(timeline.size()));
        result.timeline_len = static_cast<u_int>(timeline.size());
        result.timeline = reply.array(timeline);
    });

    core.serve_write<248>([](Session &session, CallContext &, auto &args, auto &result, Reply &) {
        result.status = put_record(session, "users", args.user, xdr_vob_user_info_t, args.info);
        bool written =
            result.status == DB_OK && session.db().query("DELETE FROM user_identities WHERE user = ?", {args.user},
                                                         nullptr);
        for (u_int i = 0; written && i < args.info->domain_count; ++i) {
            const vob_user_domain_entry_t &entry = args.info->domains[i];
            written = session.db().query_texts("INSERT INTO user_identities VALUES (?, ?, ?, ?)",
                                               {args.user, entry.domain},
                                               {entry.login_name != nullptr ? entry.login_name : "",
                                                entry.identity != nullptr ? entry.identity : ""},
                                               nullptr);
        }
        if (result.status == DB_OK && !written) {
            result.status = DB_ERROR;
        }
    });
    core.serve_read<249>([](Session &session, CallContext &, auto &args, auto &result, Reply &reply) {
        result.status = get_record(session, "users", args.user, xdr_vob_user_info_t, reply, &result.info);
    });
    core.serve_write<293>([](Session &session, CallContext &, auto &args, auto &result, Reply &) {
        std::vector<unsigned char> image;
        for (u_int i = 0; i < args.image_len; ++i) {
            image.push_back(static_cast<unsigned char>(args.image[i]));
        }
        if (!session.db().query("INSERT OR REPLACE INTO user_images (user, kind, image) VALUES (?, ?, ?)",
                                {args.user, args.kind}, nullptr, {image})) {
            result.status = DB_ERROR;
        }
    });
    core.serve_read<294>([](Session &session, CallContext &, auto &args, auto &result, Reply &reply) {
        std::vector<Database::Row> rows;
        if (!session.db().query("SELECT kind, image FROM user_images WHERE user = ?", {args.user}, &rows)) {
            result.status = DB_ERROR;
            return;
        }
        if (rows.empty()) {
            result.status = DB_NOT_FOUND;
            return;
        }
        const std::vector<tbs_byte_t> image(rows[0].blobs[1].begin(), rows[0].blobs[1].end());
        result.image_length = reply.make<uint64_t>(image.size());
        result.kind = reply.make<vob_image_kind_t>(static_cast<vob_image_kind_t>(rows[0].numbers[0]));
        result.image_len = static_cast<u_int>(image.size());
        result.image = reply.array(image);
    });
    core.serve_read<250>([](Session &session, CallContext &, auto &args, auto &result, Reply &reply) {
        result.status = lookup_user(session, args.domain, "login", args.login_name, reply, &result.user);
    });
    core.serve_read<271>([](Session &session, CallContext &, auto &args, auto &result, Reply &reply) {
        result.status = lookup_user(session, args.domain, "identity", args.identity, reply, &result.user);
    });

    core.serve_write<254>([](Session &session, CallContext &, auto &args, auto &result, Reply &reply) {
        sqlite3_int64 entry = 0;
        if (!session.db().query("INSERT INTO work (activity, user, view) VALUES (?, ?, ?)",
                                {args.activity, args.user, args.view}, nullptr) ||
            !session.db().scalar("SELECT last_insert_rowid()", {}, &entry)) {
            result.status = DB_ERROR;
            return;
        }
        result.entry = reply.make<db_dbid_t>(static_cast<db_dbid_t>(entry));
    });
    core.serve_write<255>([](Session &session, CallContext &, auto &args, auto &result, Reply &) {
        if (!session.db().query("DELETE FROM work WHERE dbid = ?", {args.entry}, nullptr)) {
            result.status = DB_ERROR;
        } else if (session.db().changes() == 0) {
            result.status = DB_DBID_NOT_FOUND;
        }
    });
    core.serve_read<256>([](Session &session, CallContext &call, auto &args, auto &result, Reply &reply) {
        const auto listing = dbids(session.db(),
                                          "SELECT dbid FROM work WHERE (? = 0 OR activity = ?) AND (? = 0 OR user = ?)"
                                          " AND (? = 0 OR view = ?) ORDER BY dbid",
                                          {args.activity, args.activity, args.user, args.user, args.view, args.view});
        const Batch batch = next_batch(call, listing, args.cursor, args.most_wanted);
        answer_batch(reply, batch, batch.items, result, result.entry_count, result.entries_len, result.entries);
    });
    core.serve_read<257>([](Session &session, CallContext &, auto &args, auto &result, Reply &reply) {
        std::vector<Database::Row> rows;
        if (!session.db().query("SELECT activity, user, view FROM work WHERE dbid = ?", {args.entry}, &rows)) {
            result.status = DB_ERROR;
        } else if (rows.empty()) {
            result.status = DB_DBID_NOT_FOUND;
        } else {
            result.activity = reply.make<db_dbid_t>(static_cast<db_dbid_t>(rows[0].numbers[0]));
            result.user = reply.make<db_dbid_t>(static_cast<db_dbid_t>(rows[0].numbers[1]));
            result.view = reply.make<db_dbid_t>(static_cast<db_dbid_t>(rows[0].numbers[2]));
        }
    });

    core.serve_write<265>([](Session &session, CallContext &, auto &args, auto &result, Reply &) {
        sqlite3_int64 entry = 0;
        bool written =
            session.db().query("INSERT OR IGNORE INTO role_maps (activity, role) VALUES (?, ?)",
                               {args.activity, args.role}, nullptr) &&
            session.db().scalar("SELECT entry FROM role_maps WHERE activity = ? AND role = ?",
                                {args.activity, args.role}, &entry) &&
            session.db().query("DELETE FROM role_users WHERE entry = ?", {entry}, nullptr);
        for (u_int i = 0; written && i < args.users_len; ++i) {
            written = session.db().query("INSERT INTO role_users VALUES (?, ?, ?)", {entry, i, args.users[i]}, nullptr);
        }
        if (!written) {
            result.status = DB_ERROR;
        }
    });
    core.serve_read<266>([](Session &session, CallContext &, auto &args, auto &result, Reply &reply) {
        std::vector<db_dbid_t> users;
        if (!role_users(session, args.activity, args.role, &users)) {
            result.status = DB_NOT_FOUND;
            return;
        }
        give_users(result, reply, users);
    });
    // The role's users as resolved: those of the map, none when the map has no entry.
    core.serve_read<283>([](Session &session, CallContext &, auto &args, auto &result, Reply &reply) {
        std::vector<db_dbid_t> users;
        role_users(session, args.activity, args.role, &users);
        give_users(result, reply, users);
    });
    core.serve_write<267>([](Session &session, CallContext &, auto &args, auto &result, Reply &) {
        sqlite3_int64 entry = 0;
        if (!session.db().scalar("SELECT entry FROM role_maps WHERE activity = ? AND role = ?",
                                 {args.activity, args.role}, &entry)) {
            result.status = DB_NOT_FOUND;
        } else if (!session.db().query("DELETE FROM role_users WHERE entry = ?", {entry}, nullptr) ||
                   !session.db().query("DELETE FROM role_maps WHERE entry = ?", {entry}, nullptr)) {
            result.status = DB_ERROR;
        }
    });
    core.serve_read<268>([](Session &session, CallContext &call, auto &args, auto &result, Reply &reply) {
        const auto listing =
            dbids(session.db(), "SELECT entry FROM role_maps WHERE activity = ? ORDER BY entry", {args.activity});
        const Batch batch = next_batch(call, listing, args.cursor, args.most_wanted);
        std::vector<db_dbid_t> roles;
        for (const db_dbid_t entry : batch.items) {
            sqlite3_int64 role = 0;
            session.db().scalar("SELECT role FROM role_maps WHERE entry = ?", {entry}, &role);
            roles.push_back(static_cast<db_dbid_t>(role));
        }
        answer_batch(reply, batch, batch.items, result, result.entry_count, result.entries_len, result.entries);
        result.roles_len = static_cast<u_int>(roles.size());
        result.roles = reply.array(roles);
    });
    core.serve_write<269>([](Session &session, CallContext &, auto &args, auto &result, Reply &) {
        result.status = put_record(session, "domains", args.domain, xdr_vob_domain_info_t, args.info);
    });
    core.serve_read<270>([](Session &session, CallContext &, auto &args, auto &result, Reply &reply) {
        result.status = get_record(session, "domains", args.domain, xdr_vob_domain_info_t, reply, &result.info);
    });
}

}  // namespace dbstandin
