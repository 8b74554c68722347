// Intents, transactions, area locks, well-known objects and the generation number.
#include <cstdio>
#include <cstring>
#include <sstream>

#include "db_core.h"
#include "dbwirelib/db_transaction_procs.h"

namespace dbstandin {
namespace {

// A stored schema_version equal to this value makes the default feature level in the begin handler
// 5 rather than 9.
constexpr long kLevel9Schema = 54;

// A decoded enum may hold any 32-bit value; read it as the integer it travelled as.
template <class Enum>
std::int32_t wire_value(const Enum &value) {
    // Copying the bytes instead of converting reads the value exactly as decoded, so an enumerator
    // outside the declared range still compares as its raw integer.
    std::int32_t number = 0;
    std::memcpy(&number, &value, sizeof number);
    return number;
}
// Only the read and write intents pass; callers answer DB_ERROR for any other decoded integer.
bool valid_intent(const db_intent_t &intent) {
    return wire_value(intent) == DB_INTENT_READ || wire_value(intent) == DB_INTENT_WRITE;
}
// Only the main and do-links areas pass, so begin and the locked-area query never act on another
// area value.
bool valid_area(const db_area_t &area) { return wire_value(area) == DB_AREA_MAIN || wire_value(area) == DB_AREA_DO_LINKS; }

// Starts the session's SQLite transaction; a write one takes the database's write lock now.
db_status_t begin(Session &session, const db_intent_t &intent, const db_area_t &area) {
    // This check comes before argument validation, so a second begin inside an open transaction
    // answers DB_TRANS_INCOMPLETE even when its arguments are bad.
    if (session.in_transaction) {
        return DB_TRANS_INCOMPLETE;  // transactions do not nest
    }
    if (!valid_intent(intent) || !valid_area(area)) {
        return DB_ERROR;
    }
    // BEGIN IMMEDIATE takes SQLite's reserved lock at once, so a competing writer fails here
    // instead of at its first write. A plain BEGIN takes no lock until the first read.
    if (!session.db().exec(intent == DB_INTENT_WRITE ? "BEGIN IMMEDIATE" : "BEGIN")) {
        return DB_TIMED_OUT;  // another session holds the write lock
    }
    // The intent and area stay on the session for the rest of the transaction; the area lock and
    // unlock handlers read session.area.
    session.in_transaction = true;
    session.trans_intent = intent;
    session.area = area;
    return DB_OK;
}

// Ends the session's transaction with COMMIT or ROLLBACK. A read-intent session with none
// open answers 0: clients start read transactions locally and end them here.
db_status_t end(Session &session, const char *how) {
    // The read test uses session.intent, which the intent handler sets, not trans_intent, which
    // begin sets.
    if (!session.in_transaction) {
        return session.intent == DB_INTENT_READ ? DB_OK : DB_ERROR;
    }
    // The flag is cleared before exec, so the session counts as outside a transaction whether
    // COMMIT or ROLLBACK succeeds or not.
    session.in_transaction = false;
    return session.db().exec(how) ? DB_OK : DB_ERROR;
}

// db.move_container=<dbid> <pool directory>: another process moves that container for good
// (path name in the database and file in the pool, "~" appended) whenever a write
// transaction is about to start (tests of changes committed between two tries).
bool move_container(Session &session, const CallContext &call) {
    // The setting is parsed as a container id followed by a pool directory; for example "12 /pool"
    // targets container 12 under /pool.
    std::istringstream words(call.personality("db.move_container"));
    sqlite3_int64 container = 0;
    std::string pool;
    // A missing or malformed setting, or a container id of 0, leaves everything untouched and
    // reports success.
    if (!(words >> container >> pool) || container == 0) {
        return true;
    }
    std::vector<Database::Row> rows;
    if (!session.db().query("SELECT pathname FROM containers WHERE dbid = ?", {container}, &rows)) {
        return false;
    }
    // An id that names no container is not an error.
    if (rows.empty()) {
        return true;
    }
    std::string from = pool + "/" + rows[0].texts[0];
    // Backslashes in the stored path become slashes before rename; for example pool "/p" and path
    // "a\b" give "/p/a/b".
    for (char &c : from) {
        if (c == '\\') {
            c = '/';
        }
    }
    // The file is renamed first. If rename fails, the database path is left unchanged and the
    // caller answers DB_ERROR.
    if (std::rename(from.c_str(), (from + "~").c_str()) != 0) {
        return false;
    }
    // The row gets the same "~" suffix as the file, so it keeps naming the moved file.
    return session.db().query("UPDATE containers SET pathname = pathname || '~' WHERE dbid = ?", {container},
                              nullptr);
}

}  // namespace

void add_transaction_family(Core &core) {
    // area_locks holds at most one row per area, shared by every session on the database.
    // wk_objects maps each slot to one object.
    core.add_schema(
        "CREATE TABLE area_locks (area INTEGER PRIMARY KEY);"
        "CREATE TABLE wk_objects (slot INTEGER PRIMARY KEY, object INTEGER);");

    core.serve_read<5>([](Session &session, CallContext &, auto &args, auto &result, Reply &) {
        if (!valid_intent(args.intent)) {
            result.status = DB_ERROR;
            return;
        }
        // Only the session-wide intent changes; an open transaction keeps the trans_intent
        // recorded by begin.
        session.intent = args.intent;
    });
    core.serve_read<84>([](Session &session, CallContext &call, auto &, auto &result, Reply &reply) {
        sqlite3_int64 gen_num = 0;
        // The stored gen_num is only the default; number() lets a db.gen_num personality setting
        // replace it in the reply.
        if (!session.db().meta("gen_num", &gen_num)) {
            result.status = DB_ERROR;
            return;
        }
        result.gen_num = reply.make<vob_gen_num_t>(static_cast<vob_gen_num_t>(number(call, "db.gen_num", gen_num)));
    });
    core.serve_read<322>([](Session &session, CallContext &call, auto &args, auto &result, Reply &reply) {
        // Only a command-kind client text with a non-null command is journaled; anything else
        // journals an empty string.
        const bool command = args.client_text != nullptr && args.client_text->kind == DB_TRANS_TEXT_COMMAND &&
                             args.client_text->u.command != nullptr;
        write_journal("trans_text", command ? args.client_text->u.command : "");
        // The move runs only when a write transaction would actually start, and it runs before
        // BEGIN. Its database update therefore commits on its own and is visible to the
        // transaction about to open. If the move fails, no transaction is begun.
        if (args.intent == DB_INTENT_WRITE && !session.in_transaction && !move_container(session, call)) {
            result.status = DB_ERROR;
            return;
        }
        result.status = begin(session, args.intent, args.area);
        if (result.status != DB_OK) {
            return;
        }
        // db.churn_container=<dbid>: another process seems to change that container's path
        // name whenever a write transaction starts (tests of concurrent changes).
        if (args.intent == DB_INTENT_WRITE) {
            const long churned = number(call, "db.churn_container", 0);
            if (churned != 0 &&
                !session.db().query("UPDATE containers SET pathname = pathname || '~' WHERE dbid = ?", {churned},
                                    nullptr)) {
                // After a failed churn update, the transaction just opened is rolled back so the
                // session does not stay inside it.
                end(session, "ROLLBACK");
                result.status = DB_ERROR;
                return;
            }
        }
        sqlite3_int64 schema = 0;
        std::vector<Database::Row> rows;
        // Any failure here rolls back the transaction just begun: an unreadable schema_version, a
        // failed query, or no row for kVobObject.
        if (!session.db().meta("schema_version", &schema) ||
            !session.db().query("SELECT dbid, flags, oid, mtype, type FROM objects WHERE dbid = ?", {kVobObject},
                                &rows) ||
            rows.empty()) {
            end(session, "ROLLBACK");
            result.status = DB_ERROR;
            return;
        }
        const Database::Row &vob = rows[0];
        // The row's columns follow the SELECT order: dbid, flags, oid (read from the blob column),
        // mtype and type.
        result.vob_object = reply.make<db_dbid_t>(static_cast<db_dbid_t>(vob.numbers[0]));
        result.flags = reply.make<vob_object_flags_t>(static_cast<vob_object_flags_t>(vob.numbers[1]));
        result.oid = reply.make<tbs_oid_t>(blob_oid(vob.blobs[2]));
        result.mtype = reply.make<vob_mtype_t>(static_cast<vob_mtype_t>(vob.numbers[3]));
        result.type = reply.make<db_dbid_t>(static_cast<db_dbid_t>(vob.numbers[4]));
        // The level the database keeps for itself (procedure 323), else the stand-in's.
        sqlite3_int64 level = number(call, "db.feature_level", schema == kLevel9Schema ? 5 : 9);
        // The scalar's result is not checked; a level read from vob_feature_level replaces the
        // default computed above.
        session.db().scalar("SELECT level FROM vob_feature_level", {}, &level);
        result.feature_level = reply.make<vob_feature_level_t>(static_cast<vob_feature_level_t>(level));
    });
    core.serve_read<80>([](Session &session, CallContext &, auto &, auto &result, Reply &) {
        // Commit and rollback both go through end, so a read-intent session without an open
        // transaction still gets DB_OK.
        result.status = end(session, "COMMIT");
    });
    core.serve_read<81>([](Session &session, CallContext &, auto &, auto &result, Reply &) {
        result.status = end(session, "ROLLBACK");
    });
    core.serve_write<201>([](Session &session, CallContext &, auto &, auto &result, Reply &) {
        sqlite3_int64 locked = 0;
        // A found row means the session's area is already locked by any session, because locks
        // live in the shared database.
        if (session.db().scalar("SELECT area FROM area_locks WHERE area = ?", {session.area}, &locked)) {
            result.status = DB_WRITE_LOCKED;
            return;
        }
        // The area primary key would also reject a duplicate, but the check above reports that
        // case as DB_WRITE_LOCKED instead of DB_ERROR.
        if (!session.db().query("INSERT INTO area_locks VALUES (?)", {session.area}, nullptr)) {
            result.status = DB_ERROR;
        }
    });
    core.serve_write<202>([](Session &session, CallContext &, auto &, auto &result, Reply &) {
        sqlite3_int64 locked = 0;
        // Unlocking an area that holds no lock answers DB_NOT_FOUND.
        if (!session.db().scalar("SELECT area FROM area_locks WHERE area = ?", {session.area}, &locked)) {
            result.status = DB_NOT_FOUND;
            return;
        }
        if (!session.db().query("DELETE FROM area_locks WHERE area = ?", {session.area}, nullptr)) {
            result.status = DB_ERROR;
        }
    });
    core.serve_read<203>([](Session &session, CallContext &, auto &args, auto &result, Reply &reply) {
        std::vector<Database::Row> rows;
        // Unlike lock and unlock, this query asks about the area given in the arguments, not the
        // session's area.
        if (!valid_area(args.area) ||
            !session.db().query("SELECT area FROM area_locks WHERE area = ?", {args.area}, &rows)) {
            result.status = DB_ERROR;
            return;
        }
        result.locked = reply.make<tbs_boolean_t>(!rows.empty());
    });
    core.serve_write<7>([](Session &session, CallContext &, auto &args, auto &result, Reply &) {
        // INSERT OR REPLACE makes a second set of the same slot overwrite its object.
        if (!session.db().query("INSERT OR REPLACE INTO wk_objects VALUES (?, ?)", {args.slot, args.object},
                                nullptr)) {
            result.status = DB_ERROR;
        }
    });
    core.serve_read<8>([](Session &session, CallContext &, auto &args, auto &result, Reply &reply) {
        std::vector<Database::Row> rows;
        if (!session.db().query("SELECT object FROM wk_objects WHERE slot = ?", {args.slot}, &rows)) {
            result.status = DB_ERROR;
            return;
        }
        // An unset slot answers DB_NOT_FOUND rather than object 0.
        if (rows.empty()) {
            result.status = DB_NOT_FOUND;
            return;
        }
        result.object = reply.make<db_dbid_t>(static_cast<db_dbid_t>(rows[0].numbers[0]));
    });
}

}  // namespace dbstandin
