// What the files of the policy family share.
#ifndef DBSTANDIN_POLICY_SUPPORT_H
#define DBSTANDIN_POLICY_SUPPORT_H

#include <climits>
#include <random>
#include "db_core.h"
#include "dbwirelib/db_acl_procs.h"
#include "dbwirelib/db_policy_procs.h"
#include "family_support.h"
#include "dbwirelib/db_acl.h"
#include "tbssvclib/tbs_fstat.h"
#include "tbssvclib/tbs_xdr.h"

namespace dbstandin::policy_support {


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
inline SidAcl own(tbs_sid_acl_h_t acl) { return SidAcl(acl, tbs_sid_acl_free); }
inline RolemapAcl own(tbs_rolemap_acl_h_t acl) { return RolemapAcl(acl, tbs_rolemap_acl_free); }

inline SidAcl sid_acl(const Blob &blob) {
    tbs_sid_acl_h_t acl = nullptr;
    if (!decode(xdr_tbs_sid_acl_h_t, blob, &acl)) {
        tbs_sid_acl_free(acl);
        return nullptr;
    }
    return own(acl);
}

inline RolemapAcl rolemap_acl(const Blob &blob) {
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

inline std::string sid_text(const credutl_sid_t &sid) {
    char text[CREDUTL_SID_STR_SIZE];
    return credutl_sid_to_str(&sid, text, sizeof text) == TBS_ST_OK ? text : "";
}

// The identity the server last received, for tests to read.
inline void journal_caller(const credutl_sid_t &user) { write_journal("acl_caller", sid_text(user)); }

// The meta type of an object; false when there is none.
inline bool mtype_of(Database &db, sqlite3_int64 object, sqlite3_int64 *mtype) {
    return db.scalar("SELECT mtype FROM objects WHERE dbid = ?", {object}, mtype);
}

// 0 when the object exists with the meta type, else 8.
inline db_status_t check_object(Database &db, sqlite3_int64 object, vob_mtype_t wanted) {
    sqlite3_int64 mtype = 0;
    return mtype_of(db, object, &mtype) && mtype == wanted ? DB_OK : DB_DBID_NOT_FOUND;
}

inline sqlite3_int64 rolemap_of(Database &db, sqlite3_int64 object) {
    sqlite3_int64 rolemap = 0;
    return db.scalar("SELECT rolemap FROM object_rolemaps WHERE object = ?", {object}, &rolemap) ? rolemap : 0;
}

// The entries (meta type, effective ACL) that govern objects under the role map, in meta-type
// order; only mtype when it is not 0.
inline std::vector<std::pair<vob_mtype_t, SidAcl>> effective_acls(Database &db, sqlite3_int64 rolemap, vob_mtype_t mtype) {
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

// Whether the element effective ACL of the role map has at most most entries (most 0: no
// limit).
inline bool element_eacl_fits(Database &db, sqlite3_int64 rolemap, long most) {
    if (most <= 0) return true;
    for (const auto &[mtype, acl] : effective_acls(db, rolemap, VOB_MTYPE_FILE_ELEM)) {
        if (acl.get() != nullptr && acl->count > static_cast<unsigned long>(most)) return false;
    }
    return true;
}

// The object whose ACL answers for object: a version answers through its element.
inline sqlite3_int64 governed_object(Database &db, sqlite3_int64 object, sqlite3_int64 *mtype) {
    if (*mtype != VOB_MTYPE_DIR_VERSION && *mtype != VOB_MTYPE_DO_VERSION && *mtype != VOB_MTYPE_VERSION) {
        return object;
    }
    sqlite3_int64 element = 0;
    if (!db.scalar("SELECT b.element FROM versions v JOIN branches b ON b.dbid = v.branch WHERE v.dbid = ?", {object},
                   &element) ||
        !mtype_of(db, element, mtype)) {
        return 0;
    }
    return element;
}

// The role map that governs the object: its own, else the default role map (well-known 81).
inline sqlite3_int64 governing_rolemap(Database &db, sqlite3_int64 object) {
    if (const sqlite3_int64 own = rolemap_of(db, object); own != 0) return own;
    sqlite3_int64 rolemap = 0;
    return db.scalar("SELECT object FROM wk_objects WHERE slot = 81", {}, &rolemap) ? rolemap : 0;
}

// The stored owner and group of the object; false when it has no file status.
inline bool stored_owner(Database &db, sqlite3_int64 object, credutl_sid_t *owner, credutl_sid_t *group) {
    std::vector<Database::Row> rows;
    tbs_fstat_db_t fstat{};
    if (!db.query("SELECT record FROM fstats WHERE object = ?", {object}, &rows) || rows.empty() ||
        !decode(xdr_tbs_fstat_db_t, rows[0].blobs[0], &fstat)) {
        return false;
    }
    *owner = fstat.owner;
    *group = fstat.group;
    return true;
}

// The rights the caller holds on the object: by the template of its kind (directory elements
// take the element template) in its governing role map, "Owner-User" and "Owner-Group"
// matching the object's stored owner and group.
inline tbs_acl_permission_set_t rights_of(Database &db, sqlite3_int64 object, const credutl_whole_credentials_t *caller) {
    sqlite3_int64 mtype = 0;
    if (caller == nullptr || !mtype_of(db, object, &mtype)) {
        return 0;
    }
    const sqlite3_int64 governed = governed_object(db, object, &mtype);
    if (governed == 0) {
        return 0;
    }
    const vob_mtype_t kind =
        mtype == VOB_MTYPE_DIR_ELEM ? vob_mtype_t{VOB_MTYPE_FILE_ELEM} : static_cast<vob_mtype_t>(mtype);
    const auto entries = effective_acls(db, governing_rolemap(db, governed), kind);
    if (entries.empty()) {
        return 0;
    }
    credutl_sid_t owner{};
    credutl_sid_t group{};
    const bool owned = stored_owner(db, governed, &owner, &group);
    return tbs_sid_acl_get_rights(entries[0].second.get(), caller, nullptr, owned ? &owner : nullptr,
                                  owned ? &group : nullptr);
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

// The one rights check: whether the caller holds every right of the mask on the object.
inline bool holds(Database &db, sqlite3_int64 object, const Caller &caller, tbs_acl_permission_set_t mask) {
    return tbs_acl_add_and_check_perms(mask, rights_of(db, object, caller.get())) != 0;
}

// The same for either credential form.
template <class Credentials>
bool caller_holds(Database &db, sqlite3_int64 object, const Credentials *credentials,
                  tbs_acl_permission_set_t mask) {
    const Caller caller(credentials);
    return holds(db, object, caller, mask);
}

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
inline db_policy_info_t *policy_info(Reply &reply, Keeper &keeper, const std::vector<std::pair<vob_mtype_t, SidAcl>> &entries) {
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
    if (permissions != nullptr && caller.get() != nullptr && !holds(db, args.object, caller, *permissions)) {
        result.status = DB_NO_PERMISSION;
        return;
    }
    db_rcursor_h_t next = 0;
    // A role map answers with its own effective ACLs, any other object with its role map's.
    const sqlite3_int64 rolemap = object_mtype == VOB_MTYPE_ROLEMAP ? args.object : rolemap_of(db, args.object);
    const auto entries = page(effective_acls(db, rolemap, mtype != nullptr ? *mtype : 0),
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
        if (holds(session.db(), object, caller, args.permissions)) {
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
        if (args.check && !holds(db, id, caller, args.permissions)) {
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

inline db_status_t set_setting(Database &db, const char *key, sqlite3_int64 value, const Blob &data) {
    return db.query("INSERT OR REPLACE INTO vob_security (key, value, data) VALUES ('" + std::string(key) + "', ?, ?)",
                    {value}, nullptr, {data})
               ? DB_OK
               : DB_ERROR;
}

}  // namespace dbstandin::policy_support

#endif
