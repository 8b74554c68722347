// Activities and their kin: users, roles and role maps, domains.
#include <algorithm>

#include "process_model_support.h"

namespace dbstandin {

using namespace process_model_support;

namespace {

// The nearest map of role on the activity or an ancestor.
bool inherited_role_users(Session &session, ks_uint32_t activity, ks_uint32_t role, std::vector<db_dbid_t> *members) {
    // Climbs parent links from the activity, stopping at activity 0 or after 1000 levels so a
    // parent cycle cannot loop forever; the first activity with a map for the role wins, even when
    // that map is empty.
    for (int depth = 0; activity != 0 && depth < 1000; ++depth) {
        if (process_model_support::role_users(session, activity, role, members)) return true;
        sqlite3_int64 parent = 0;
        // An activity with no row, or a failed read of its parent, ends the search with no map.
        if (!session.db().scalar("SELECT parent FROM activities WHERE dbid = ?", {activity}, &parent)) return false;
        activity = static_cast<ks_uint32_t>(parent);
    }
    return false;
}

// Expands a role into users depth first; seen holds every role already expanded, so a role reached
// twice or through a cycle is expanded once.
void resolve_role_users(Session &session, ks_uint32_t activity, ks_uint32_t role, std::vector<db_dbid_t> *seen,
                        std::vector<db_dbid_t> *users) {
    if (std::find(seen->begin(), seen->end(), role) != seen->end()) return;
    seen->push_back(role);
    std::vector<db_dbid_t> members;
    // A role with no map anywhere up the chain adds no users.
    if (!inherited_role_users(session, activity, role, &members)) return;
    for (const db_dbid_t member : members) {
        sqlite3_int64 mtype = 0;
        // The result is not checked; if the read fails, mtype stays 0 and the member is taken as a
        // user.
        session.db().scalar("SELECT mtype FROM objects WHERE dbid = ?", {member}, &mtype);
        // Member roles are resolved from the starting activity, not from the activity where the
        // map was found.
        if (mtype == VOB_MTYPE_ROLE) {
            resolve_role_users(session, activity, member, seen, users);
        } else if (std::find(users->begin(), users->end(), member) == users->end()) {
            users->push_back(member);
        }
    }
}

}  // namespace

void add_process_model_users_family(Core &core) {
    // The user record is stored, then the identity rows are rebuilt from the record's domain list,
    // so lookups by login or identity follow the latest record.
    core.serve_write<248>([](Session &session, CallContext &, auto &args, auto &result, Reply &) {
        result.status = put_record(session, "users", args.user, xdr_vob_user_info_t, args.info);
        bool written =
            result.status == DB_OK && session.db().query("DELETE FROM user_identities WHERE user = ?", {args.user},
                                                         nullptr);
        // written is false whenever put_record failed, including on a null info, so args.info is
        // dereferenced only after a successful store.
        for (u_int i = 0; written && i < args.info->domain_count; ++i) {
            const vob_user_domain_entry_t &entry = args.info->domains[i];
            // A null login name or identity is stored as empty text.
            written = session.db().query_texts("INSERT INTO user_identities VALUES (?, ?, ?, ?)",
                                               {args.user, entry.domain},
                                               {entry.login_name != nullptr ? entry.login_name : "",
                                                entry.identity != nullptr ? entry.identity : ""},
                                               nullptr);
        }
        // An identity failure turns DB_OK into DB_ERROR, but the record already stored stays.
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
        // user is the primary key, so INSERT OR REPLACE keeps one image per user and a new image
        // replaces the old one with its kind.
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
        // blobs[1] is the image column of the SELECT, numbers[0] the kind column.
        const std::vector<tbs_byte_t> image(rows[0].blobs[1].begin(), rows[0].blobs[1].end());
        result.image_length = reply.make<uint64_t>(image.size());
        result.kind = reply.make<vob_image_kind_t>(static_cast<vob_image_kind_t>(rows[0].numbers[0]));
        result.image_len = static_cast<u_int>(image.size());
        result.image = reply.array(image);
    });
    core.serve_read<250>([](Session &session, CallContext &, auto &args, auto &result, Reply &reply) {
        // Matches the login column in the given domain.
        result.status = lookup_user(session, args.domain, "login", args.login_name, reply, &result.user);
    });
    core.serve_read<271>([](Session &session, CallContext &, auto &args, auto &result, Reply &reply) {
        // Matches the identity column in the given domain.
        result.status = lookup_user(session, args.domain, "identity", args.identity, reply, &result.user);
    });

    core.serve_write<254>([](Session &session, CallContext &, auto &args, auto &result, Reply &reply) {
        sqlite3_int64 entry = 0;
        // The work dbid is AUTOINCREMENT, so ids of deleted entries are never handed out again;
        // last_insert_rowid reads the one just assigned on this connection.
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
        // A zero activity, user or view turns that filter off, which is why each value is bound
        // twice; activity 7 with user and view 0 lists every entry of activity 7.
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
        // UNIQUE (activity, role) with INSERT OR IGNORE keeps an existing map's entry number, and
        // its old users are deleted before the new ones go in with their array index as position.
        bool written =
            session.db().query("INSERT OR IGNORE INTO role_maps (activity, role) VALUES (?, ?)",
                               {args.activity, args.role}, nullptr) &&
            session.db().scalar("SELECT entry FROM role_maps WHERE activity = ? AND role = ?",
                                {args.activity, args.role}, &entry) &&
            session.db().query("DELETE FROM role_users WHERE entry = ?", {entry}, nullptr);
        // Stops at the first failed insert, leaving a partial user list.
        for (u_int i = 0; written && i < args.users_len; ++i) {
            written = session.db().query("INSERT INTO role_users VALUES (?, ?, ?)", {entry, i, args.users[i]}, nullptr);
        }
        if (!written) {
            result.status = DB_ERROR;
        }
    });
    core.serve_read<266>([](Session &session, CallContext &, auto &args, auto &result, Reply &reply) {
        std::vector<db_dbid_t> users;
        // The activity's own map only, with no inheritance and no expansion of member roles; no
        // map gives DB_NOT_FOUND, an empty map gives zero users.
        if (!role_users(session, args.activity, args.role, &users)) {
            result.status = DB_NOT_FOUND;
            return;
        }
        give_users(result, reply, users);
    });
    // The role's users as resolved: the nearest map of the role on the activity or an
    // ancestor, member roles replaced by their own users there; none without a map.
    core.serve_read<283>([](Session &session, CallContext &, auto &args, auto &result, Reply &reply) {
        std::vector<db_dbid_t> users;
        // seen starts empty for each call, so the expansion state is not shared between requests.
        std::vector<db_dbid_t> seen;
        resolve_role_users(session, args.activity, args.role, &seen, &users);
        give_users(result, reply, users);
    });
    core.serve_write<267>([](Session &session, CallContext &, auto &args, auto &result, Reply &) {
        sqlite3_int64 entry = 0;
        // A missing map gives DB_NOT_FOUND; otherwise its users are deleted before the map row
        // itself.
        if (!session.db().scalar("SELECT entry FROM role_maps WHERE activity = ? AND role = ?",
                                 {args.activity, args.role}, &entry)) {
            result.status = DB_NOT_FOUND;
        } else if (!session.db().query("DELETE FROM role_users WHERE entry = ?", {entry}, nullptr) ||
                   !session.db().query("DELETE FROM role_maps WHERE entry = ?", {entry}, nullptr)) {
            result.status = DB_ERROR;
        }
    });
    core.serve_read<268>([](Session &session, CallContext &call, auto &args, auto &result, Reply &reply) {
        // The activity's map entries in entry order are paged, and each paged entry's role is
        // looked up, so roles[i] pairs with entries[i].
        const auto listing =
            dbids(session.db(), "SELECT entry FROM role_maps WHERE activity = ? ORDER BY entry", {args.activity});
        const Batch batch = next_batch(call, listing, args.cursor, args.most_wanted);
        std::vector<db_dbid_t> roles;
        for (const db_dbid_t entry : batch.items) {
            sqlite3_int64 role = 0;
            // The result is not checked; if the read fails, role stays 0 for that entry.
            session.db().scalar("SELECT role FROM role_maps WHERE entry = ?", {entry}, &role);
            roles.push_back(static_cast<db_dbid_t>(role));
        }
        answer_batch(reply, batch, batch.items, result, result.entry_count, result.entries_len, result.entries);
        result.roles_len = static_cast<u_int>(roles.size());
        result.roles = reply.array(roles);
    });
    core.serve_write<269>([](Session &session, CallContext &, auto &args, auto &result, Reply &) {
        // Stores the domain record under its dbid, creating the row when new.
        result.status = put_record(session, "domains", args.domain, xdr_vob_domain_info_t, args.info);
    });
    core.serve_read<270>([](Session &session, CallContext &, auto &args, auto &result, Reply &reply) {
        // A missing domain gives DB_DBID_NOT_FOUND.
        result.status = get_record(session, "domains", args.domain, xdr_vob_domain_info_t, reply, &result.info);
    });
}

}  // namespace dbstandin
