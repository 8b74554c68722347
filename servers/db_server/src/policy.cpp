// Access control: the VOB's ACL enforcement level and owner, policies (meta type 43) with one
// ACL per kind of object, role maps (meta type 44) with their policy and bindings, the role
// map of each object, effective ACLs, permissions of a caller, visible objects and security
// principals. ACLs are kept in their wire form.
//
// An object's effective ACL for a meta type is its role map's policy ACL of that meta type
// with the roles replaced by the role map's principals; an object without a role map grants
// nothing. The VOB's default role map is the VOB object's own.
#include <climits>
#include <random>

#include "db_core.h"
#include "dbwirelib/db_acl_procs.h"
#include "dbwirelib/db_policy_procs.h"
#include "family_support.h"
#include "dbwirelib/db_acl.h"
#include "tbssvclib/tbs_xdr.h"

namespace dbstandin {
namespace {

constexpr vob_mtype_t kPolicy = DB_MTYPE_POLICY;
constexpr vob_mtype_t kRolemap = DB_MTYPE_ROLEMAP;

using Blob = std::vector<unsigned char>;

// Decodes into value (zeroed first); false on a bad blob.
template <class T>
bool decode(RecordCodec<T> codec, const Blob &blob, T *value) {
    *value = T{};
    if (blob.empty()) {
        return false;
    }
    XDR *xdrs = ks_xdr_new();
    xdrstg_create_decode_buf(xdrs, reinterpret_cast<const char *>(blob.data()), static_cast<u_int>(blob.size()));
    const bool decoded = codec(xdrs, value) != 0;
    xdrstg_destroy(xdrs);
    ks_xdr_delete(xdrs);
    return decoded;
}

// Owned ACL handles.
using SidAcl = std::shared_ptr<tbs_sid_acl_t>;
using RolemapAcl = std::shared_ptr<tbs_rolemap_acl_t>;
SidAcl own(tbs_sid_acl_h_t acl) { return SidAcl(acl, tbs_sid_acl_free); }
RolemapAcl own(tbs_rolemap_acl_h_t acl) { return RolemapAcl(acl, tbs_rolemap_acl_free); }

SidAcl sid_acl(const Blob &blob) {
    tbs_sid_acl_h_t acl = nullptr;
    if (!decode(xdr_tbs_sid_acl_h_t, blob, &acl)) {
        tbs_sid_acl_free(acl);
        return nullptr;
    }
    return own(acl);
}

RolemapAcl rolemap_acl(const Blob &blob) {
    tbs_rolemap_acl_h_t acl = nullptr;
    if (!decode(xdr_tbs_rolemap_acl_h_t, blob, &acl)) {
        tbs_rolemap_acl_free(acl);
        return nullptr;
    }
    return own(acl);
}

// Keeps what a reply points to until it has been sent.
struct Keeper {
    std::vector<std::shared_ptr<void>> kept;
};

std::string sid_text(const credutl_sid_t &sid) {
    char text[CREDUTL_SID_STR_SIZE];
    return credutl_sid_to_str(&sid, text, sizeof text) == TBS_ST_OK ? text : "";
}

// The identity the server last received, for tests to read.
void journal_caller(const credutl_sid_t &user) { write_journal("acl_caller", sid_text(user)); }

// The meta type of an object; false when there is none.
bool mtype_of(Database &db, sqlite3_int64 object, sqlite3_int64 *mtype) {
    return db.scalar("SELECT mtype FROM objects WHERE dbid = ?", {object}, mtype);
}

// 0 when the object exists with the meta type, else 8.
db_status_t check_object(Database &db, sqlite3_int64 object, vob_mtype_t wanted) {
    sqlite3_int64 mtype = 0;
    return mtype_of(db, object, &mtype) && mtype == wanted ? DB_OK : DB_DBID_NOT_FOUND;
}

sqlite3_int64 rolemap_of(Database &db, sqlite3_int64 object) {
    sqlite3_int64 rolemap = 0;
    return db.scalar("SELECT rolemap FROM object_rolemaps WHERE object = ?", {object}, &rolemap) ? rolemap : 0;
}

// The entries (meta type, effective ACL) that govern objects under the role map, in meta-type
// order; only mtype when it is not 0.
std::vector<std::pair<vob_mtype_t, SidAcl>> effective_acls(Database &db, sqlite3_int64 rolemap, vob_mtype_t mtype) {
    std::vector<std::pair<vob_mtype_t, SidAcl>> entries;
    std::vector<Database::Row> rows;
    if (rolemap == 0 || !db.query("SELECT policy, acl FROM rolemaps WHERE rolemap = ?", {rolemap}, &rows) ||
        rows.empty()) {
        return entries;
    }
    const RolemapAcl bindings = rolemap_acl(rows[0].blobs[1]);
    std::vector<Database::Row> acls;
    db.query("SELECT mtype, acl FROM policy_acls WHERE policy = ? AND (? = 0 OR mtype = ?) ORDER BY mtype",
             {rows[0].numbers[0], mtype, mtype}, &acls);
    for (const auto &row : acls) {
        const SidAcl template_acl = sid_acl(row.blobs[1]);
        tbs_sid_acl_h_t effective = nullptr;
        if (tbs_rolemap_acl_generate_effective_acl(template_acl.get(), bindings.get(), &effective) == TBS_ST_OK) {
            entries.emplace_back(static_cast<vob_mtype_t>(row.numbers[0]), own(effective));
        }
    }
    return entries;
}

// The rights the caller holds on the object.
tbs_acl_permission_set_t rights_of(Database &db, sqlite3_int64 object, const credutl_whole_credentials_t *caller) {
    sqlite3_int64 mtype = 0;
    if (caller == nullptr || !mtype_of(db, object, &mtype)) {
        return 0;
    }
    const auto entries = effective_acls(db, rolemap_of(db, object), static_cast<vob_mtype_t>(mtype));
    return entries.empty() ? 0 : tbs_sid_acl_get_rights(entries[0].second.get(), caller, nullptr, nullptr, nullptr);
}

// Both credential forms as whole credentials, freed with the object.
class Caller {
public:
    explicit Caller(const credutl_sid_credentials_t *sid) {
        if (sid != nullptr && credutl_sid_credentials_to_whole(sid, &whole_) == TBS_ST_OK) {
            present_ = true;
            journal_caller(whole_.user);
        }
    }
    explicit Caller(const credutl_whole_credentials_t *whole) {
        if (whole != nullptr && credutl_copy_whole_credentials(whole, &whole_) == TBS_ST_OK) {
            present_ = true;
            journal_caller(whole_.user);
        }
    }
    Caller(const Caller &) = delete;
    Caller &operator=(const Caller &) = delete;
    ~Caller() { credutl_free_whole_credentials(&whole_); }

    const credutl_whole_credentials_t *get() const { return present_ ? &whole_ : nullptr; }

private:
    credutl_whole_credentials_t whole_{};
    bool present_ = false;
};

// Paged entries: from the cursor, at most most_wanted (-1: all); the cursor after them, 0 at
// the end.
template <class T>
std::vector<T> page(const std::vector<T> &all, const db_rcursor_h_t *cursor, int most_wanted,
                    db_rcursor_h_t *next) {
    const std::size_t start = std::min<std::size_t>(cursor != nullptr ? *cursor : 0, all.size());
    const std::size_t size = most_wanted < 0 ? all.size() : static_cast<std::size_t>(most_wanted);
    const std::size_t end = std::min(all.size(), start + size);
    *next = end < all.size() ? end : 0;
    return std::vector<T>(all.begin() + static_cast<std::ptrdiff_t>(start), all.begin() + static_cast<std::ptrdiff_t>(end));
}

// A db_policy_info_t of the entries; the handles are kept alive by keeper.
db_policy_info_t *policy_info(Reply &reply, Keeper &keeper, const std::vector<std::pair<vob_mtype_t, SidAcl>> &entries) {
    std::vector<db_policy_acl_t> wire;
    for (const auto &[mtype, acl] : entries) {
        wire.push_back({mtype, acl.get()});
        keeper.kept.push_back(acl);
    }
    return reply.make<db_policy_info_t>({reply.array(wire), static_cast<u_int>(wire.size())});
}

template <class Result>
void effective_acl_reply(Session &session, const Result &args, auto &result, Reply &reply, const Caller &caller,
                         const vob_mtype_t *mtype, const tbs_acl_permission_set_t *permissions) {
    Database &db = session.db();
    sqlite3_int64 object_mtype = 0;
    if (!mtype_of(db, args.object, &object_mtype)) {
        result.status = DB_DBID_NOT_FOUND;
        return;
    }
    if (permissions != nullptr && caller.get() != nullptr &&
        !tbs_acl_add_and_check_perms(*permissions, rights_of(db, args.object, caller.get()))) {
        result.status = DB_NO_PERMISSION;
        return;
    }
    db_rcursor_h_t next = 0;
    const auto entries = page(effective_acls(db, rolemap_of(db, args.object), mtype != nullptr ? *mtype : 0),
                              args.cursor, args.most_wanted, &next);
    auto *keeper = reply.make<Keeper>({});
    result.cursor = reply.make<db_rcursor_h_t>(next);
    result.acls = policy_info(reply, *keeper, entries);
}

// Objects of the meta type (0: every kind) on which the caller holds the permissions.
template <class Args>
void visible_reply(Session &session, CallContext &call, const Args &args, auto &result, Reply &reply,
                   const Caller &caller) {
    std::vector<db_dbid_t> listing;
    for (const db_dbid_t object :
         dbids(session.db(), "SELECT dbid FROM objects WHERE (? = 0 OR mtype = ?) ORDER BY dbid", {args.mtype, args.mtype})) {
        if (tbs_acl_add_and_check_perms(args.permissions, rights_of(session.db(), object, caller.get()))) {
            listing.push_back(object);
        }
    }
    const Batch batch = next_batch(call, listing, args.cursor, args.most_wanted);
    answer_batch(reply, batch, batch.items, result, result.object_count, result.objects_len, result.objects);
}

// Policies (or role maps) whose ACLs name the principal; with check, only those on which the
// caller holds the permissions.
template <class Args>
std::vector<db_dbid_t> principal_list(Session &session, const Args &args, const Caller &caller, bool rolemaps) {
    Database &db = session.db();
    std::vector<Database::Row> rows;
    if (rolemaps) {
        db.query("SELECT rolemap, acl FROM rolemaps ORDER BY rolemap", {}, &rows);
    } else {
        db.query("SELECT policy, acl FROM policy_acls ORDER BY policy, mtype", {}, &rows);
    }
    std::vector<db_dbid_t> found;
    for (const auto &row : rows) {
        const auto id = static_cast<db_dbid_t>(row.numbers[0]);
        bool names = false;
        if (rolemaps) {
            names = tbs_rolemap_contains_id(rolemap_acl(row.blobs[1]).get(), &args.principal) != 0;
        } else {
            tbs_sid_acl_entry_t entry{};
            entry.id = args.principal;
            names = tbs_sid_acl_find_entry(sid_acl(row.blobs[1]).get(), &entry) == TBS_ST_OK;
        }
        if (!names || (!found.empty() && found.back() == id)) {
            continue;
        }
        if (args.check && !tbs_acl_add_and_check_perms(args.permissions, rights_of(db, id, caller.get()))) {
            continue;
        }
        found.push_back(id);
    }
    return found;
}

template <class Result>
void list_reply(Result &result, Reply &reply, const std::vector<db_dbid_t> &list, db_dbid_t *&items, u_int &length) {
    result.count = reply.make<int>(static_cast<int>(list.size()));
    length = static_cast<u_int>(list.size());
    items = list.empty() ? nullptr : reply.array(list);
}

db_status_t set_setting(Database &db, const char *key, sqlite3_int64 value, const Blob &data) {
    return db.query("INSERT OR REPLACE INTO vob_security (key, value, data) VALUES ('" + std::string(key) + "', ?, ?)",
                    {value}, nullptr, {data})
               ? DB_OK
               : DB_ERROR;
}

}  // namespace

void add_policy_family(Core &core) {
    core.add_schema(
        "CREATE TABLE vob_security (key TEXT PRIMARY KEY, value INTEGER, data BLOB);"
        "CREATE TABLE policy_acls (policy INTEGER, mtype INTEGER, acl BLOB, PRIMARY KEY (policy, mtype));"
        "CREATE TABLE rolemaps (rolemap INTEGER PRIMARY KEY, policy INTEGER, acl BLOB);"
        "CREATE TABLE rolemap_eacls (eacl INTEGER PRIMARY KEY AUTOINCREMENT, rolemap INTEGER UNIQUE);"
        "CREATE TABLE object_rolemaps (object INTEGER PRIMARY KEY, rolemap INTEGER);");

    // ---- VOB-wide settings ----
    core.serve_read<384>([](Session &session, CallContext &, auto &, auto &result, Reply &reply) {
        sqlite3_int64 level = 1;
        session.db().scalar("SELECT value FROM vob_security WHERE key = 'acl_enforcement'", {}, &level);
        result.level = reply.make<vob_acl_enforced_t>(static_cast<vob_acl_enforced_t>(level));
    });
    core.serve_write<385>([](Session &session, CallContext &, auto &args, auto &result, Reply &) {
        result.status = args.level < 1 || args.level > 3 ? DB_ERROR
                                                         : set_setting(session.db(), "acl_enforcement", args.level, {});
    });
    core.serve_read<415>([](Session &session, CallContext &, auto &, auto &result, Reply &reply) {
        std::vector<Database::Row> rows;
        credutl_sid_credentials_t owner{};
        if (!session.db().query("SELECT data FROM vob_security WHERE key = 'owner'", {}, &rows) || rows.empty() ||
            !decode(xdr_credutl_sid_credentials_t, rows[0].blobs[0], &owner)) {
            result.status = DB_NOT_FOUND;
            return;
        }
        result.owner = reply.make(owner);
    });
    core.serve_write<416>([](Session &session, CallContext &, auto &args, auto &result, Reply &) {
        if (args.owner == nullptr) {
            result.status = DB_ERROR;
            return;
        }
        journal_caller(args.owner->user);
        result.status = set_setting(session.db(), "owner", 0, encode_record(xdr_credutl_sid_credentials_t, *args.owner));
    });
    core.serve_write<417>([](Session &session, CallContext &, auto &, auto &result, Reply &) {
        if (!session.db().query("DELETE FROM vob_security WHERE key = 'owner'", {}, nullptr)) {
            result.status = DB_ERROR;
        }
    });

    // ---- policies and role maps ----
    core.serve_write<363>([](Session &session, CallContext &, auto &args, auto &result, Reply &reply) {
        Database &db = session.db();
        result.status = check_object(db, args.policy, kPolicy);
        if (result.status != DB_OK) {
            return;
        }
        db.query("DELETE FROM policy_acls WHERE policy = ?", {args.policy}, nullptr);
        for (u_int i = 0; args.acls != nullptr && i < args.acls->count; ++i) {
            const db_policy_acl_t &entry = args.acls->entries[i];
            if (!db.query("INSERT OR REPLACE INTO policy_acls VALUES (?, ?, ?)", {args.policy, entry.mtype}, nullptr,
                          {encode_record(xdr_tbs_sid_acl_h_t, entry.acl)})) {
                result.status = DB_ERROR;
                return;
            }
        }
        result.fits = reply.make<tbs_boolean_t>(1);
        result.rolemap = reply.make<db_dbid_t>(0);
    });
    core.serve_read<364>([](Session &session, CallContext &, auto &args, auto &result, Reply &reply) {
        Database &db = session.db();
        result.status = check_object(db, args.policy, kPolicy);
        if (result.status != DB_OK) {
            return;
        }
        std::vector<Database::Row> rows;
        db.query("SELECT mtype, acl FROM policy_acls WHERE policy = ? ORDER BY mtype", {args.policy}, &rows);
        std::vector<std::pair<vob_mtype_t, SidAcl>> entries;
        for (const auto &row : rows) {
            entries.emplace_back(static_cast<vob_mtype_t>(row.numbers[0]), sid_acl(row.blobs[1]));
        }
        db_rcursor_h_t next = 0;
        auto *keeper = reply.make<Keeper>({});
        result.acls = policy_info(reply, *keeper, page(entries, args.cursor, args.most_wanted, &next));
        result.cursor = reply.make<db_rcursor_h_t>(next);
    });
    core.serve_write<365>([](Session &session, CallContext &, auto &args, auto &result, Reply &reply) {
        Database &db = session.db();
        result.status = check_object(db, args.rolemap, kRolemap);
        if (result.status != DB_OK) {
            return;
        }
        if (args.info == nullptr ||
            !db.query("INSERT OR REPLACE INTO rolemaps VALUES (?, ?, ?)", {args.rolemap, args.info->policy}, nullptr,
                      {encode_record(xdr_tbs_rolemap_acl_h_t, args.info->acl)}) ||
            !db.query("INSERT OR IGNORE INTO rolemap_eacls (rolemap) VALUES (?)", {args.rolemap}, nullptr)) {
            result.status = DB_ERROR;
            return;
        }
        result.fits = reply.make<tbs_boolean_t>(1);
    });
    core.serve_write<453>([](Session &session, CallContext &, auto &args, auto &result, Reply &reply) {
        Database &db = session.db();
        result.status = check_object(db, args.rolemap, kRolemap);
        if (result.status == DB_OK && check_object(db, args.policy, kPolicy) != DB_OK) {
            result.status = DB_DBID_NOT_FOUND;
        }
        if (result.status != DB_OK) {
            return;
        }
        db.query("UPDATE rolemaps SET policy = ? WHERE rolemap = ?", {args.policy, args.rolemap}, nullptr);
        result.flag = reply.make<tbs_boolean_t>(db.changes() > 0);
    });
    core.serve_read<362>([](Session &session, CallContext &, auto &args, auto &result, Reply &reply) {
        std::vector<Database::Row> rows;
        if (!session.db().query("SELECT policy, acl FROM rolemaps WHERE rolemap = ?", {args.rolemap}, &rows) ||
            rows.empty()) {
            result.status = DB_DBID_NOT_FOUND;
            return;
        }
        // The role map's ACL is one entry; maximum 0 reads the policy alone.
        RolemapAcl acl = args.most_wanted == 0 ? nullptr : rolemap_acl(rows[0].blobs[1]);
        auto *keeper = reply.make<Keeper>({});
        keeper->kept.push_back(acl);
        result.cursor = reply.make<db_rcursor_h_t>(0);
        result.info = reply.make<db_rolemap_info_t>({static_cast<tbs_dbid_t>(rows[0].numbers[0]), acl.get()});
    });
    core.serve_read<370>([](Session &session, CallContext &call, auto &args, auto &result, Reply &reply) {
        const Batch batch =
            next_batch(call, dbids(session.db(), "SELECT rolemap FROM rolemaps WHERE policy = ? ORDER BY rolemap",
                                          {args.policy}),
                       args.cursor, static_cast<int>(std::min<u_int>(args.most_wanted, INT_MAX)));
        answer_batch(reply, batch, batch.items, result, result.rolemap_count, result.rolemaps_len, result.rolemaps);
    });
    core.serve_read<458>([](Session &session, CallContext &, auto &args, auto &result, Reply &reply) {
        sqlite3_int64 eacl = 0;
        if (!session.db().scalar("SELECT eacl FROM rolemap_eacls WHERE rolemap = ?", {args.rolemap}, &eacl)) {
            result.status = DB_DBID_NOT_FOUND;
            return;
        }
        result.eacl = reply.make<db_dbid_t>(static_cast<db_dbid_t>(eacl));
    });
    core.serve_read<459>([](Session &session, CallContext &call, auto &args, auto &result, Reply &reply) {
        const auto listing = dbids(
            session.db(),
            "SELECT o.object FROM object_rolemaps o JOIN rolemap_eacls e ON e.rolemap = o.rolemap"
            " JOIN objects b ON b.dbid = o.object WHERE e.eacl = ? AND (? = 0 OR b.mtype = ?) ORDER BY o.object",
            {args.eacl, args.mtype, args.mtype});
        const Batch batch = next_batch(call, listing, args.cursor, args.most_wanted);
        answer_batch(reply, batch, batch.items, result, result.object_count, result.objects_len, result.objects);
    });
    core.serve_write<368>([](Session &session, CallContext &, auto &args, auto &result, Reply &) {
        Database &db = session.db();
        sqlite3_int64 mtype = 0;
        if (!mtype_of(db, args.object, &mtype) || check_object(db, args.rolemap, kRolemap) != DB_OK) {
            result.status = DB_DBID_NOT_FOUND;
            return;
        }
        db.query("INSERT OR REPLACE INTO object_rolemaps VALUES (?, ?)", {args.object, args.rolemap}, nullptr);
    });
    core.serve_read<369>([](Session &session, CallContext &, auto &args, auto &result, Reply &reply) {
        sqlite3_int64 mtype = 0;
        if (!mtype_of(session.db(), args.object, &mtype)) {
            result.status = DB_DBID_NOT_FOUND;
            return;
        }
        result.rolemap = reply.make<db_dbid_t>(static_cast<db_dbid_t>(rolemap_of(session.db(), args.object)));
    });
    core.serve_write<482>([](Session &session, CallContext &call, auto &args, auto &result, Reply &reply) {
        Database &db = session.db();
        const sqlite3_int64 rolemap = rolemap_of(db, kVobObject);
        if (rolemap == 0) {
            result.status = DB_NOT_FOUND;
            return;
        }
        const long batch_size = number(call, "db.batch_size", 100);
        std::vector<db_dbid_t> batch = dbids(
            db, "SELECT dbid FROM objects WHERE mtype = ? AND dbid NOT IN (SELECT object FROM object_rolemaps) ORDER BY dbid",
            {args.mtype});
        const bool more = static_cast<long>(batch.size()) > batch_size;
        batch.resize(std::min<std::size_t>(batch.size(), static_cast<std::size_t>(std::max(batch_size, 1L))));
        for (const db_dbid_t object : batch) {
            db.query("INSERT INTO object_rolemaps VALUES (?, ?)", {object, rolemap}, nullptr);
        }
        // The objects changed leave the listing, so the next batch starts from its head again.
        result.cursor = reply.make<db_rcursor_h_t>(more ? 1 : 0);
        result.changed = reply.make<int>(static_cast<int>(batch.size()));
    });

    // ---- permissions, creation, visible objects ----
    core.serve_read<371>([](Session &session, CallContext &, auto &args, auto &result, Reply &reply) {
        const Caller caller(args.caller);
        const bool held = tbs_acl_add_and_check_perms(args.permissions, rights_of(session.db(), args.object, caller.get()));
        result.granted = reply.make<tbs_boolean_t>(held);
        result.status = held ? DB_OK : DB_NO_PERMISSION;
    });
    core.serve_read<489>([](Session &session, CallContext &, auto &args, auto &result, Reply &reply) {
        const Caller caller(args.caller);
        const bool held = tbs_acl_add_and_check_perms(args.permissions, rights_of(session.db(), args.object, caller.get()));
        result.granted = reply.make<tbs_boolean_t>(held);
        result.status = held ? DB_OK : DB_NO_PERMISSION;
    });
    core.serve_read<483>([](Session &session, CallContext &, auto &args, auto &result, Reply &reply) {
        const Caller caller(args.caller);
        result.permissions = reply.make(rights_of(session.db(), args.object, caller.get()));
    });
    core.serve_read<490>([](Session &session, CallContext &, auto &args, auto &result, Reply &reply) {
        const Caller caller(args.caller);
        result.permissions = reply.make(rights_of(session.db(), args.object, caller.get()));
    });
    core.serve_write<367>([](Session &session, CallContext &, auto &args, auto &result, Reply &reply) {
        Database &db = session.db();
        if (args.rolemap != 0 && check_object(db, args.rolemap, kRolemap) != DB_OK) {
            result.status = DB_DBID_NOT_FOUND;
            return;
        }
        tbs_oid_t oid{};
        if (args.oid != nullptr) {
            oid = *args.oid;
        } else {
            std::random_device random;
            for (auto &byte : oid.bytes) {
                byte = static_cast<unsigned char>(random());
            }
        }
        if (args.fstat != nullptr) {
            write_journal("create_owner", sid_text(args.fstat->owner));
        }
        if (!db.query_texts("INSERT INTO objects (mtype, type, name, flags) VALUES (?, 0, ?, 0)", {args.mtype},
                            {args.name != nullptr ? args.name : ""}, nullptr)) {
            result.status = DB_ERROR;
            return;
        }
        sqlite3_int64 object = 0;
        db.scalar("SELECT last_insert_rowid()", {}, &object);
        db.query("UPDATE objects SET oid = ?2 WHERE dbid = ?1", {object}, nullptr, {oid_blob(oid)});
        if (args.rolemap != 0) {
            db.query("INSERT INTO object_rolemaps VALUES (?, ?)", {object, args.rolemap}, nullptr);
        }
        result.object = reply.make<db_dbid_t>(static_cast<db_dbid_t>(object));
    });
    core.serve_read<372>([](Session &session, CallContext &call, auto &args, auto &result, Reply &reply) {
        visible_reply(session, call, args, result, reply, Caller(args.caller));
    });
    core.serve_read<495>([](Session &session, CallContext &call, auto &args, auto &result, Reply &reply) {
        visible_reply(session, call, args, result, reply, Caller(args.caller));
    });

    // ---- effective ACLs and security principals ----
    core.serve_read<366>([](Session &session, CallContext &, auto &args, auto &result, Reply &reply) {
        const auto *question = args.question;
        const Caller caller(question != nullptr ? question->caller : nullptr);
        effective_acl_reply(session, args, result, reply, caller, question != nullptr ? question->mtype : nullptr,
                            question != nullptr ? question->permissions : nullptr);
    });
    core.serve_read<498>([](Session &session, CallContext &, auto &args, auto &result, Reply &reply) {
        const auto *question = args.question;
        const Caller caller(question != nullptr ? question->caller : nullptr);
        effective_acl_reply(session, args, result, reply, caller, question != nullptr ? question->mtype : nullptr,
                            question != nullptr ? question->permissions : nullptr);
    });
    core.serve_read<484>([](Session &session, CallContext &, auto &args, auto &result, Reply &reply) {
        const Caller caller(args.caller);
        list_reply(result, reply, principal_list(session, args, caller, false), result.policies, result.policies_len);
    });
    core.serve_read<496>([](Session &session, CallContext &, auto &args, auto &result, Reply &reply) {
        const Caller caller(args.caller);
        list_reply(result, reply, principal_list(session, args, caller, false), result.policies, result.policies_len);
    });
    core.serve_read<485>([](Session &session, CallContext &, auto &args, auto &result, Reply &reply) {
        const Caller caller(args.caller);
        list_reply(result, reply, principal_list(session, args, caller, true), result.rolemaps, result.rolemaps_len);
    });
    core.serve_read<497>([](Session &session, CallContext &, auto &args, auto &result, Reply &reply) {
        const Caller caller(args.caller);
        list_reply(result, reply, principal_list(session, args, caller, true), result.rolemaps, result.rolemaps_len);
    });
    core.newer_procedure(489);
    core.newer_procedure(490);
    core.newer_procedure(495);
    core.newer_procedure(496);
    core.newer_procedure(497);
    core.newer_procedure(498);
}

}  // namespace dbstandin
