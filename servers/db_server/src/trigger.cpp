// Trigger types, their attachment to objects, and locks.
#include "db_core.h"
#include "dbwirelib/db_trigger_procs.h"
#include "family_support.h"

namespace dbstandin {
namespace {

// Encodes info with the given XDR encoder and stores the bytes keyed by trtype and legacy flag. A
// legacy record and a current record for one trtype can therefore coexist. A null info answers
// DB_ERROR.
template <class Info>
void store_trtype(Session &session, ks_uint32_t trtype, int legacy, const Info *info, bool_t (*encoder)(XDR *, Info *),
                  db_status_t &status) {
    if (info == nullptr) {
        status = DB_ERROR;
        return;
    }
    const std::vector<unsigned char> blob = encode_record(encoder, *info);
    // Storing a trtype again under the same legacy flag replaces its record.
    if (!session.db().query("INSERT OR REPLACE INTO trtype_infos (trtype, legacy, info) VALUES (?, ?, ?)",
                            {trtype, legacy}, nullptr, {blob})) {
        status = DB_ERROR;
    }
}

// Reads back a record written by store_trtype with the same legacy flag. The record is decoded
// into memory owned by reply, so info stays valid for the answer.
template <class Info>
void read_trtype(Session &session, Reply &reply, ks_uint32_t trtype, int legacy, Info *&info,
                 bool_t (*encoder)(XDR *, Info *), db_status_t &status) {
    std::vector<Database::Row> rows;
    if (!session.db().query("SELECT info FROM trtype_infos WHERE trtype = ? AND legacy = ?", {trtype, legacy}, &rows)) {
        status = DB_ERROR;
        return;
    }
    if (rows.empty()) {
        status = DB_NOT_FOUND;
        return;
    }
    // A blob that fails to decode answers DB_ERROR, not DB_NOT_FOUND.
    info = decode_record(reply, encoder, rows[0].blobs[0]);
    if (info == nullptr) {
        status = DB_ERROR;
    }
}

// The candidate trigger types of object for operations: those whose operation words share a
// bit with operations and that are attached to the object's own list, or are all-element
// trigger types and the object is an element (meta types 2 and 5), or are type or
// process-layer trigger types (classes 1 and 3) and the object is not an element. A version
// (meta types 3, 6 and 8) stands for its element: the trigger types attached to the element
// (or to the version itself) and the all-element ones. The client's class and restriction
// filters choose among them.
template <class Opvec, class Info, std::size_t Words>
std::vector<db_dbid_t> candidates(Session &session, ks_uint32_t object, int legacy, const Opvec *operations,
                                  bool_t (*encoder)(XDR *, Info *), bool *ok) {
    constexpr ks_uint32_t kDirectoryElement = 2;
    constexpr ks_uint32_t kDirectoryVersion = 3;
    constexpr ks_uint32_t kFileElement = 5;
    constexpr ks_uint32_t kDerivedVersion = 6;
    constexpr ks_uint32_t kVersion = 8;
    sqlite3_int64 mtype = 0;
    session.db().scalar("SELECT mtype FROM objects WHERE dbid = ?", {object}, &mtype);
    sqlite3_int64 element_of = 0;
    // Only versions look up an element through their branch; for every other object element_of
    // stays 0.
    if (mtype == kDirectoryVersion || mtype == kDerivedVersion || mtype == kVersion) {
        session.db().scalar("SELECT b.element FROM versions v JOIN branches b ON b.dbid = v.branch WHERE v.dbid = ?",
                            {object}, &element_of);
    }
    // A version whose element is found counts as an element, so all-element trigger types apply to
    // it too.
    const bool element = mtype == kDirectoryElement || mtype == kFileElement || element_of != 0;
    // The third column is 1 when the trtype has an attached = 1 row for the object or for
    // element_of. For a non-version element_of is 0, so an attachment recorded under object 0 also
    // matches. Rows come ordered by trtype, so the listing is sorted.
    std::vector<Database::Row> rows;
    *ok = session.db().query(
        "SELECT trtype, info, trtype IN (SELECT trtype FROM trtype_attachments WHERE object IN (?, ?) AND attached = 1)"
        " FROM trtype_infos WHERE legacy = ? ORDER BY trtype",
        {object, element_of, legacy}, &rows);
    std::vector<db_dbid_t> listing;
    for (const auto &row : rows) {
        // Each row decodes into its own scratch reply, so the decoded info lives only for this
        // iteration and none of it goes into the answer.
        Reply scratch;
        const Info *info = decode_record(scratch, encoder, row.blobs[1]);
        // A row whose blob does not decode is skipped; it does not fail the listing.
        if (info == nullptr) {
            continue;
        }
        const bool attached = row.numbers[2] != 0;
        const bool by_class = (info->trclass == 1 || info->trclass == 3) && !element;
        // A row is kept when any one holds: it is attached, it is all-element and the object is an
        // element, or its class is 1 or 3 and the object is not an element.
        if (!attached && !(info->all && element) && !by_class) {
            continue;
        }
        // A null operations vector matches every kept candidate. Otherwise one shared bit in any
        // word is enough; for example, words 0x4 and 0x6 share bit 0x4.
        bool fires = operations == nullptr;
        for (std::size_t word = 0; !fires && word < Words; ++word) {
            fires = (info->opvec.words[word] & operations->words[word]) != 0;
        }
        if (fires) {
            listing.push_back(static_cast<db_dbid_t>(row.numbers[0]));
        }
    }
    return listing;
}

}  // namespace

void add_trigger_family(Core &core) {
    // trtype_infos keeps legacy and current records apart by the legacy column. trtype_attachments
    // keys on the attached flag as well, so an attached = 1 row and an attached = 0 row for one
    // pair are separate. locks has one row per object.
    core.add_schema(
        "CREATE TABLE trtype_infos (trtype INTEGER, legacy INTEGER, info BLOB, PRIMARY KEY (trtype, legacy));"
        "CREATE TABLE trtype_attachments (object INTEGER, trtype INTEGER, attached INTEGER,"
        " PRIMARY KEY (object, trtype, attached));"
        "CREATE TABLE locks (object INTEGER PRIMARY KEY, info BLOB, flags INTEGER);");

    core.serve_write<272>([](Session &session, CallContext &, auto &args, auto &result, Reply &) {
        // The 272, 273 and 274 handlers use legacy 1 with the legacy record type; 454, 455 and 456
        // use legacy 0 with the current one.
        store_trtype(session, args.trtype, 1, args.info, xdr_vob_trtype_legacy_info_t, result.status);
    });
    core.serve_write<454>([](Session &session, CallContext &, auto &args, auto &result, Reply &) {
        store_trtype(session, args.trtype, 0, args.info, xdr_vob_trtype_info_t, result.status);
    });
    core.serve_read<273>([](Session &session, CallContext &, auto &args, auto &result, Reply &reply) {
        read_trtype(session, reply, args.trtype, 1, result.info, xdr_vob_trtype_legacy_info_t, result.status);
    });
    core.serve_read<455>([](Session &session, CallContext &, auto &args, auto &result, Reply &reply) {
        read_trtype(session, reply, args.trtype, 0, result.info, xdr_vob_trtype_info_t, result.status);
    });
    core.serve_write<189>([](Session &session, CallContext &, auto &args, auto &result, Reply &) {
        // INSERT OR IGNORE makes a repeated attachment a no-op that still answers DB_OK.
        if (!session.db().query("INSERT OR IGNORE INTO trtype_attachments VALUES (?, ?, ?)",
                                {args.object, args.trtype, args.attached ? 1 : 0}, nullptr)) {
            result.status = DB_ERROR;
        }
    });
    core.serve_write<190>([](Session &session, CallContext &, auto &args, auto &result, Reply &) {
        if (!session.db().query("DELETE FROM trtype_attachments WHERE object = ? AND trtype = ? AND attached = ?",
                                {args.object, args.trtype, args.attached ? 1 : 0}, nullptr)) {
            result.status = DB_ERROR;
        } else if (session.db().changes() == 0) {
            result.status = DB_NOT_FOUND;
        }
    });
    core.serve_read<191>([](Session &session, CallContext &call, auto &args, auto &result, Reply &reply) {
        bool ok = true;
        // The status reflects the query, and answer_listing still runs with whatever listing came
        // back.
        const auto listing = dbids(
            session.db(), "SELECT trtype FROM trtype_attachments WHERE object = ? AND attached = ? ORDER BY trtype",
            {args.object, args.attached ? 1 : 0}, &ok);
        result.status = ok ? DB_OK : DB_ERROR;
        answer_listing(call, reply, listing, args.cursor, args.most_wanted, result, result.trtype_count,
                       result.trtypes_len, result.trtypes);
    });
    core.serve_read<192>([](Session &session, CallContext &call, auto &args, auto &result, Reply &reply) {
        bool ok = true;
        const auto listing = dbids(
            session.db(), "SELECT object FROM trtype_attachments WHERE trtype = ? AND attached = ? ORDER BY object",
            {args.trtype, args.attached ? 1 : 0}, &ok);
        result.status = ok ? DB_OK : DB_ERROR;
        answer_listing(call, reply, listing, args.cursor, args.most_wanted, result, result.object_count,
                       result.objects_len, result.objects);
    });
    core.serve_read<274>([](Session &session, CallContext &call, auto &args, auto &result, Reply &reply) {
        bool ok = true;
        // Legacy records carry 4 operation words and current ones 8. Words must match the length
        // of the opvec arrays the loop indexes.
        const auto listing = candidates<vob_opvec_legacy_t, vob_trtype_legacy_info_t, 4>(
            session, args.object, 1, args.operations, xdr_vob_trtype_legacy_info_t, &ok);
        result.status = ok ? DB_OK : DB_ERROR;
        answer_listing(call, reply, listing, args.cursor, args.most_wanted, result, result.trtype_count,
                       result.trtypes_len, result.trtypes);
    });
    core.serve_read<456>([](Session &session, CallContext &call, auto &args, auto &result, Reply &reply) {
        bool ok = true;
        const auto listing = candidates<vob_opvec_t, vob_trtype_info_t, 8>(session, args.object, 0, args.operations,
                                                                           xdr_vob_trtype_info_t, &ok);
        result.status = ok ? DB_OK : DB_ERROR;
        answer_listing(call, reply, listing, args.cursor, args.most_wanted, result, result.trtype_count,
                       result.trtypes_len, result.trtypes);
    });

    core.serve_write<193>([](Session &session, CallContext &, auto &args, auto &result, Reply &) {
        // A null lock_info stores an empty blob, which the lock read treats as having no lock
        // info.
        const std::vector<unsigned char> blob = args.lock_info != nullptr
                                                    ? encode_record(xdr_vob_lock_info_t, *args.lock_info)
                                                    : std::vector<unsigned char>{};
        // Setting a lock on an object again replaces its flags and info.
        if (!session.db().query("INSERT OR REPLACE INTO locks (object, flags, info) VALUES (?, ?, ?)",
                                {args.object, args.flags}, nullptr, {blob})) {
            result.status = DB_ERROR;
        }
    });
    core.serve_read<197>([](Session &session, CallContext &, auto &args, auto &result, Reply &reply) {
        bool any = false;
        // The loop stops at the first locked object; a failed count counts as not locked.
        for (u_int i = 0; i < args.objects_len && !any; ++i) {
            sqlite3_int64 found = 0;
            any = session.db().scalar("SELECT COUNT(*) FROM locks WHERE object = ?", {args.objects[i]}, &found) &&
                  found != 0;
        }
        result.any_locked = reply.make<tbs_boolean_t>(any ? 1 : 0);
    });
    core.serve_read<194>([](Session &session, CallContext &, auto &args, auto &result, Reply &reply) {
        std::vector<Database::Row> rows;
        if (!session.db().query("SELECT flags, info FROM locks WHERE object = ?", {args.object}, &rows)) {
            result.status = DB_ERROR;
            return;
        }
        if (rows.empty()) {
            result.status = DB_NOT_FOUND;
            return;
        }
        result.flags = reply.make<vob_object_flags_t>(static_cast<vob_object_flags_t>(rows[0].numbers[0]));
        // An empty blob leaves lock_info unset, so the reply carries flags only.
        if (!rows[0].blobs[1].empty()) {
            result.lock_info = decode_record(reply, xdr_vob_lock_info_t, rows[0].blobs[1]);
        }
    });
    core.serve_write<195>([](Session &session, CallContext &, auto &args, auto &result, Reply &) {
        if (!session.db().query("DELETE FROM locks WHERE object = ?", {args.object}, nullptr)) {
            result.status = DB_ERROR;
        } else if (session.db().changes() == 0) {
            result.status = DB_NOT_FOUND;
        }
    });
    core.serve_read<419>([](Session &session, CallContext &, auto &args, auto &result, Reply &reply) {
        sqlite3_int64 found = 0;
        // The answer is true when any object of the given mtype has master equal to the given
        // replica.
        if (!session.db().scalar("SELECT COUNT(*) FROM objects WHERE mtype = ? AND master = ?",
                                 {args.mtype, args.replica}, &found)) {
            result.status = DB_ERROR;
            return;
        }
        result.mastered = reply.make<tbs_boolean_t>(found != 0 ? 1 : 0);
    });
    core.serve_read<196>([](Session &session, CallContext &call, auto &args, auto &result, Reply &reply) {
        bool ok = true;
        // Lists every locked object in id order; no argument filters the list.
        const auto listing = dbids(session.db(), "SELECT object FROM locks ORDER BY object", {}, &ok);
        result.status = ok ? DB_OK : DB_ERROR;
        answer_listing(call, reply, listing, args.cursor, args.most_wanted, result, result.object_count,
                       result.objects_len, result.objects);
    });
}

}  // namespace dbstandin
