// Objects: creation, deletion, names, types, oids, flags, masters, name resolution, oids to
// dbids and the objects of a type.
#include <random>

#include "db_core.h"
#include "dbwirelib/db_object_procs.h"
#include "kssvclib/credutl.h"
#include "policy_support.h"

namespace dbstandin {
namespace {

// The named columns of the object; 8 when there is no such object.
db_status_t object_row(Session &session, sqlite3_int64 object, const std::string &columns, Database::Row *row) {
    std::vector<Database::Row> rows;
    // The column list is spliced into the SQL text, so callers pass only fixed column names; later
    // readers index numbers, texts or blobs by each column's place in this list.
    if (!session.db().query("SELECT " + columns + " FROM objects WHERE dbid = ?", {object}, &rows)) {
        return DB_ERROR;
    }
    // No row means no such object, so the caller can tell a missing dbid apart from a failed
    // query.
    if (rows.empty()) {
        return DB_DBID_NOT_FOUND;
    }
    *row = std::move(rows[0]);
    return DB_OK;
}

// Sets one column of an existing object: "column = ?" with the value.
db_status_t set_column(Session &session, sqlite3_int64 object, const char *column, sqlite3_int64 value) {
    Database::Row row;
    // Checking that the object exists first makes a missing dbid answer DB_DBID_NOT_FOUND; the
    // UPDATE alone would succeed on zero rows.
    const db_status_t status = object_row(session, object, "dbid", &row);
    if (status != DB_OK) {
        return status;
    }
    return session.db().query(std::string("UPDATE objects SET ") + column + " = ? WHERE dbid = ?", {value, object},
                              nullptr)
               ? DB_OK
               : DB_ERROR;
}

// The object with the oid; 2 when there is none.
db_status_t object_of_oid(Session &session, const tbs_oid_t *oid, sqlite3_int64 *object) {
    std::vector<Database::Row> rows;
    // A null oid matches nothing, so it is answered as not found before any query runs.
    if (oid == nullptr) {
        return DB_NOT_FOUND;
    }
    // The oid is bound as a blob in the last argument and compared byte for byte with the stored
    // oid column.
    if (!session.db().query("SELECT dbid FROM objects WHERE oid = ?", {}, &rows, {oid_blob(*oid)})) {
        return DB_ERROR;
    }
    if (rows.empty()) {
        return DB_NOT_FOUND;
    }
    *object = rows[0].numbers[0];
    return DB_OK;
}

tbs_oid_t fresh_oid() {
    // One generator is shared by every caller, and the mutex serialises the draws from it.
    static std::mutex mutex;
    static std::mt19937_64 random{std::random_device{}()};
    std::lock_guard lock(mutex);
    tbs_oid_t oid{};
    for (auto &byte : oid.bytes) {
        // Each byte takes the low eight bits of its own 64-bit draw.
        byte = static_cast<unsigned char>(random());
    }
    return oid;
}

std::string sid_text(const credutl_sid_t &sid) {
    char text[CREDUTL_SID_STR_SIZE] = "";
    // The sid is rendered into a fixed buffer; when the conversion does not return 0, "?" is
    // journaled in its place.
    return credutl_sid_to_str(&sid, text, sizeof text) == 0 ? text : "?";
}

template <class Credentials>
void journal_caller(const Credentials *caller) {
    // A null caller is journaled as "absent", so the entry is written whether or not credentials
    // came.
    write_journal("caller_user", caller != nullptr ? sid_text(caller->user) : "absent");
}

// The name reads: the name of args.object, refused with 14 when it does not fit
// args.buffer_size bytes with its terminator.
template <class Args, class Result>
void answer_name(Session &session, CallContext &call, Args &args, Result &result, Reply &reply) {
    Database::Row row;
    // A missing object leaves name and length unset and returns its status unchanged.
    result.status = object_row(session, args.object, "name", &row);
    if (result.status != DB_OK) {
        return;
    }
    const std::string &name = row.texts[0];
    // The length is filled before the size check, so a refused caller still learns how long the
    // name is.
    result.length = static_cast<long>(name.size());
    // The terminator needs one more byte: a three-character name with buffer_size 3 is refused,
    // and with 4 it fits. An oversize call skips this check and gets the name whatever buffer_size
    // says.
    if (!call.oversize() && static_cast<long>(name.size()) >= args.buffer_size) {
        result.status = DB_NAME_TOO_LONG;
        return;
    }
    result.name = reply.text(name);
}

// The object information reads.
template <class Args, class Result>
void answer_info(Session &session, Args &args, Result &result, Reply &reply) {
    Database::Row row;
    // Columns are read in this order, so numbers[0] is flags, numbers[1] mtype, numbers[2] type
    // and blobs[3] the oid.
    result.status = object_row(session, args.object, "flags, mtype, type, oid", &row);
    if (result.status != DB_OK) {
        return;
    }
    result.flags = reply.make<vob_object_flags_t>(static_cast<vob_object_flags_t>(row.numbers[0]));
    result.mtype = reply.make<vob_mtype_t>(static_cast<vob_mtype_t>(row.numbers[1]));
    result.type = reply.make<db_dbid_t>(static_cast<db_dbid_t>(row.numbers[2]));
    result.oid = reply.make<tbs_oid_t>(blob_oid(row.blobs[3]));
}

// Name resolution: the first object of the meta type with the name.
template <class Args, class Result>
void answer_resolve(Session &session, Args &args, Result &result, Reply &reply) {
    std::vector<Database::Row> rows;
    // The objects of the process layer share their name space with activities (28), and
    // baselines theirs with checkpoints (33).
    const std::string name = args.name != nullptr ? args.name : "";
    bool read = false;
    // With several matches, ORDER BY dbid LIMIT 1 picks the lowest dbid.
    if (args.mtype == 28) {
        read = session.db().query_texts(
            "SELECT dbid FROM objects WHERE mtype IN (28, 35, 36, 37, 38, 39, 40, 42) AND name = ? ORDER BY dbid LIMIT 1",
            {}, {name}, &rows);
    } else if (args.mtype == 33) {
        read = session.db().query_texts(
            "SELECT dbid FROM objects WHERE mtype IN (33, 41) AND name = ? ORDER BY dbid LIMIT 1", {}, {name}, &rows);
    } else {
        read = session.db().query_texts("SELECT dbid FROM objects WHERE mtype = ? AND name = ? ORDER BY dbid LIMIT 1",
                                        {args.mtype}, {name}, &rows);
    }
    if (!read) {
        result.status = DB_ERROR;
        return;
    }
    if (rows.empty()) {
        result.status = DB_NOT_FOUND;
        return;
    }
    result.object = reply.make<db_dbid_t>(static_cast<db_dbid_t>(rows[0].numbers[0]));
}

}  // namespace

void add_object_family(Core &core) {
    for (const u_int quick : {474u, 475u, 478u, 494u}) {
        core.newer_procedure(quick);
    }

    core.serve_write<334>([](Session &session, CallContext &, auto &args, auto &result, Reply &reply) {
        // The owner of the supplied fstat is journaled before anything is checked or stored.
        write_journal("create_fstat", args.fstat != nullptr ? sid_text(args.fstat->owner) : "absent");
        // Without a supplied oid a fresh random one is drawn, and it goes through the same
        // uniqueness check as a supplied one.
        const tbs_oid_t oid = args.oid != nullptr ? *args.oid : fresh_oid();
        sqlite3_int64 existing = 0;
        // An oid may name only one object, so creation is refused when any object already holds
        // it.
        if (object_of_oid(session, &oid, &existing) == DB_OK) {
            result.status = DB_EXISTS;
            return;
        }
        sqlite3_int64 object = 0;
        // These four steps run only while the previous one succeeded: insert the row with flags 0
        // and args.second as master, read back its rowid, store the oid on that row, then store
        // the fstat. The first failure answers DB_ERROR.
        if (!session.db().query_texts("INSERT INTO objects (mtype, type, flags, master, name) VALUES (?, ?, 0, ?, ?)",
                                      {args.mtype, args.type, args.second}, {args.name != nullptr ? args.name : ""},
                                      nullptr) ||
            !session.db().scalar("SELECT last_insert_rowid()", {}, &object) ||
            !session.db().query("UPDATE objects SET oid = ?2 WHERE dbid = ?1", {object}, nullptr, {oid_blob(oid)}) ||
            !store_fstat(session, object, args.fstat)) {
            result.status = DB_ERROR;
            return;
        }
        result.object = reply.make<db_dbid_t>(static_cast<db_dbid_t>(object));
    });
    core.serve_write<47>([](Session &session, CallContext &, auto &args, auto &result, Reply &) {
        Database::Row row;
        // Deletion of a dbid with no object answers that object_row status before anything else is
        // touched.
        result.status = object_row(session, args.object, "dbid", &row);
        if (result.status != DB_OK) {
            return;
        }
        sqlite3_int64 user = 0;
        // An object that is the type of any object row is refused with DB_IN_USE, so no object is
        // left pointing at a deleted type.
        if (session.db().scalar("SELECT dbid FROM objects WHERE type = ? LIMIT 1", {args.object}, &user)) {
            result.status = DB_IN_USE;  // the type of other objects
            return;
        }
        // The object row goes first; the loop below then clears the rows of other tables keyed by
        // the same dbid.
        if (!session.db().query("DELETE FROM objects WHERE dbid = ?", {args.object}, nullptr)) {
            result.status = DB_ERROR;
            return;
        }
        // The records of a policy or role map, and the role map that governed the object.
        for (const char *statement :
             {"DELETE FROM policy_acls WHERE policy = ?", "DELETE FROM rolemaps WHERE rolemap = ?",
              "DELETE FROM rolemap_eacls WHERE rolemap = ?", "DELETE FROM object_rolemaps WHERE object = ?",
              // A version's checkout record and its place in the version tree, a branch's or an
              // element's rows there.
              "DELETE FROM checkouts WHERE version = ?", "DELETE FROM versions WHERE dbid = ?",
              "DELETE FROM branches WHERE dbid = ?", "DELETE FROM main_branches WHERE element = ?1 OR branch = ?1",
              // A derived object's record and names.
              "DELETE FROM dos WHERE object = ?", "DELETE FROM do_names WHERE object = ?",
              // A process-layer object's record, which places it under its parent.
              "DELETE FROM pfl_infos WHERE object = ?",
              // A user's logins and identities, by which lookups find it.
              "DELETE FROM user_identities WHERE user = ?"}) {
            // Each statement binds the dbid; ?1 in the main_branches statement binds it to both
            // element and branch. The first failing statement stops the loop and answers DB_ERROR.
            if (!session.db().query(statement, {args.object}, nullptr)) {
                result.status = DB_ERROR;
                return;
            }
        }
    });
    core.serve_write<49>([](Session &session, CallContext &, auto &args, auto &result, Reply &) {
        Database::Row row;
        // Renaming needs an existing object; a null name stores the empty name.
        result.status = object_row(session, args.object, "dbid", &row);
        if (result.status == DB_OK &&
            !session.db().query_texts("UPDATE objects SET name = ?2 WHERE dbid = ?1", {args.object},
                                      {args.name != nullptr ? args.name : ""}, nullptr)) {
            result.status = DB_ERROR;
        }
    });
    core.serve_write<48>([](Session &session, CallContext &, auto &args, auto &result, Reply &) {
        result.status = set_column(session, args.object, "type", args.type);
    });
    core.serve_write<51>([](Session &session, CallContext &, auto &args, auto &result, Reply &) {
        Database::Row row;
        // The object must exist before its oid is changed.
        result.status = object_row(session, args.object, "dbid", &row);
        if (result.status != DB_OK) {
            return;
        }
        const tbs_oid_t oid = args.oid != nullptr ? *args.oid : tbs_oid_t{};
        sqlite3_int64 holder = 0;
        // The check refuses only an oid held by a different object, so setting an object's own oid
        // again succeeds. A null oid skips the check.
        if (args.oid != nullptr && object_of_oid(session, &oid, &holder) == DB_OK && holder != args.object) {
            result.status = DB_EXISTS;  // an oid names one object
            return;
        }
        if (!session.db().query("UPDATE objects SET oid = ?2 WHERE dbid = ?1", {args.object}, nullptr,
                                {oid_blob(oid)})) {
            result.status = DB_ERROR;
        }
    });
    core.serve_write<138>([](Session &session, CallContext &, auto &args, auto &result, Reply &) {
        result.status = set_column(session, args.object, "mtype", args.mtype);
    });
    core.serve_write<167>([](Session &session, CallContext &, auto &args, auto &result, Reply &) {
        result.status = set_column(session, args.object, "flags", args.flags);
    });
    core.serve_write<234>([](Session &session, CallContext &, auto &args, auto &result, Reply &) {
        result.status = set_column(session, args.object, "master", args.master);
    });

    core.serve_read<18>([](Session &session, CallContext &, auto &args, auto &result, Reply &reply) {
        sqlite3_int64 object = 0;
        // The status of object_of_oid is passed through, so a null or unknown oid answers
        // DB_NOT_FOUND.
        result.status = object_of_oid(session, args.oid, &object);
        if (result.status == DB_OK) {
            result.object = reply.make<db_dbid_t>(static_cast<db_dbid_t>(object));
        }
    });
    core.serve_read<348>([](Session &session, CallContext &call, auto &args, auto &result, Reply &reply) {
        std::vector<db_dbid_t> objects;
        for (u_int i = 0; i < args.oids_len; ++i) {
            sqlite3_int64 object = 0;
            // An oid with no object gives 0 at its place, keeping the answer aligned with
            // args.oids one for one.
            objects.push_back(object_of_oid(session, &args.oids[i], &object) == DB_OK ? static_cast<db_dbid_t>(object)
                                                                                       : 0);
        }
        if (call.oversize()) {
            // An oversize call gets two kVobObject entries appended after the looked-up dbids,
            // counted in both object_count and objects_len.
            objects.resize(objects.size() + 2, kVobObject);
        }
        result.object_count = static_cast<int>(objects.size());
        result.objects_len = static_cast<u_int>(objects.size());
        result.objects = reply.array(objects);
        // This reply always sets further to 0.
        result.further = reply.make<int>(0);
    });
    core.serve_read<19>([](Session &session, CallContext &, auto &args, auto &result, Reply &reply) {
        Database::Row row;
        result.status = object_row(session, args.object, "oid", &row);
        if (result.status == DB_OK) {
            result.oid = reply.make<tbs_oid_t>(blob_oid(row.blobs[0]));
        }
    });
    core.serve_read<50>([](Session &session, CallContext &, auto &args, auto &result, Reply &reply) {
        answer_resolve(session, args, result, reply);
    });
    // The credentialed name reads answer 17 unless the caller holds the mask on the object.
    const auto resolve_cred = [](Session &session, CallContext &, auto &args, auto &result, Reply &reply) {
        journal_caller(args.caller);
        answer_resolve(session, args, result, reply);
        // The permission check runs only after a successful lookup and uses the object found by
        // name; a refusal clears the object so no dbid is returned.
        if (result.status == DB_OK && result.object != nullptr &&
            !policy_support::caller_holds(session.db(), *result.object, args.caller, args.permissions)) {
            result.object = nullptr;
            result.status = DB_NO_PERMISSION;
        }
    };
    core.serve_read<479>(resolve_cred);
    core.serve_read<492>(resolve_cred);
    core.serve_read<16>([](Session &session, CallContext &call, auto &args, auto &result, Reply &reply) {
        answer_name(session, call, args, result, reply);
    });
    core.serve_read<474>([](Session &session, CallContext &call, auto &args, auto &result, Reply &reply) {
        answer_name(session, call, args, result, reply);
    });
    const auto name_cred = [](Session &session, CallContext &call, auto &args, auto &result, Reply &reply) {
        journal_caller(args.caller);
        answer_name(session, call, args, result, reply);
        // Here the mask is checked on args.object itself, and a refusal clears the name that
        // answer_name filled.
        if (result.status == DB_OK &&
            !policy_support::caller_holds(session.db(), args.object, args.caller, args.permissions)) {
            result.name = nullptr;
            result.status = DB_NO_PERMISSION;
        }
    };
    core.serve_read<477>(name_cred);
    core.serve_read<478>(name_cred);
    core.serve_read<493>(name_cred);
    core.serve_read<494>(name_cred);
    core.serve_read<43>([](Session &session, CallContext &, auto &args, auto &result, Reply &reply) {
        Database::Row row;
        result.status = object_row(session, args.object, "mtype", &row);
        if (result.status == DB_OK) {
            result.mtype = reply.make<vob_mtype_t>(static_cast<vob_mtype_t>(row.numbers[0]));
        }
    });
    core.serve_read<17>([](Session &session, CallContext &, auto &args, auto &result, Reply &reply) {
        Database::Row row;
        result.status = object_row(session, args.object, "type", &row);
        if (result.status == DB_OK) {
            result.type = reply.make<db_dbid_t>(static_cast<db_dbid_t>(row.numbers[0]));
        }
    });
    core.serve_read<328>([](Session &session, CallContext &, auto &args, auto &result, Reply &reply) {
        answer_info(session, args, result, reply);
    });
    core.serve_read<475>([](Session &session, CallContext &, auto &args, auto &result, Reply &reply) {
        answer_info(session, args, result, reply);
    });
    core.serve_read<329>([](Session &session, CallContext &, auto &args, auto &result, Reply &reply) {
        sqlite3_int64 object = 0;
        Database::Row row;
        // The oid is looked up first; object_row then reads that object's columns, and either
        // failure returns before any field is filled.
        result.status = object_of_oid(session, args.oid, &object);
        if (result.status == DB_OK) {
            result.status = object_row(session, object, "flags, mtype, type", &row);
        }
        if (result.status != DB_OK) {
            return;
        }
        // The reply carries the dbid found for the oid along with flags, mtype and type, but not
        // the oid.
        result.object = reply.make<db_dbid_t>(static_cast<db_dbid_t>(object));
        result.flags = reply.make<vob_object_flags_t>(static_cast<vob_object_flags_t>(row.numbers[0]));
        result.mtype = reply.make<vob_mtype_t>(static_cast<vob_mtype_t>(row.numbers[1]));
        result.type = reply.make<db_dbid_t>(static_cast<db_dbid_t>(row.numbers[2]));
    });
    core.serve_read<235>([](Session &session, CallContext &, auto &args, auto &result, Reply &reply) {
        Database::Row row;
        result.status = object_row(session, args.object, "master", &row);
        if (result.status == DB_OK) {
            result.master = reply.make<db_dbid_t>(static_cast<db_dbid_t>(row.numbers[0]));
        }
    });
    core.serve_read<137>([](Session &session, CallContext &call, auto &args, auto &result, Reply &reply) {
        std::vector<Database::Row> rows;
        // All objects of the type in ascending dbid order form the listing that next_batch pages
        // through.
        if (!session.db().query("SELECT dbid FROM objects WHERE type = ? ORDER BY dbid", {args.type}, &rows)) {
            result.status = DB_ERROR;
            return;
        }
        std::vector<db_dbid_t> listing;
        for (const auto &row : rows) {
            listing.push_back(static_cast<db_dbid_t>(row.numbers[0]));
        }
        // next_batch cuts this call's batch from the full listing using the caller's cursor and
        // most_wanted; the reply copies the batch's items, cursor and bound.
        const Batch batch = next_batch(call, listing, args.cursor, args.most_wanted);
        result.object_count = reply.make<int>(static_cast<int>(batch.items.size()));
        result.cursor = reply.make<db_rcursor_h_t>(batch.cursor);
        result.bound = batch.bound;
        result.objects_len = static_cast<u_int>(batch.items.size());
        result.objects = reply.array(batch.items);
    });
}

}  // namespace dbstandin
