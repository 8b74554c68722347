// The version tree: an element's main branch, branches sprouting from versions, the numbered
// versions of a branch, and their reads one by one, in batches and in arrays.
#include <sys/time.h>


#include "dbwirelib/db_transaction_procs.h"
#include "dbwirelib/db_version_procs.h"
#include "family_support.h"

namespace dbstandin {
namespace {

// The number a checked-out version answers until its checkin.
constexpr vob_ver_num_t kCheckedOutNumber = 0xFFFFFFFFu;

// A version has no number (null) until procedure 199 gives it one.
constexpr const char *kSchema =
    "CREATE TABLE branches (dbid INTEGER PRIMARY KEY, element INTEGER NOT NULL,"
    " pred_version INTEGER NOT NULL DEFAULT 0, next_ver_num INTEGER NOT NULL DEFAULT 0);"
    "CREATE TABLE main_branches (element INTEGER PRIMARY KEY, branch INTEGER NOT NULL);"
    "CREATE TABLE versions (seq INTEGER PRIMARY KEY AUTOINCREMENT, dbid INTEGER UNIQUE NOT NULL,"
    " branch INTEGER NOT NULL, ver_num INTEGER, time INTEGER NOT NULL);"
    "CREATE TABLE element_crdes (element INTEGER PRIMARY KEY, first INTEGER, second INTEGER);";

// 8 when no object has the dbid, 2 when it is no row of table (a branch or version), else 0.
db_status_t tree_status(Session &session, sqlite3_int64 dbid, const char *table) {
    sqlite3_int64 found = 0;
    // A hit in the named table settles it at once, so the objects table is read only for
    // identifiers that are not rows of that table.
    if (session.db().scalar(std::string("SELECT dbid FROM ") + table + " WHERE dbid = ?", {dbid}, &found)) {
        return DB_OK;
    }
    // Reached only when the identifier is no row of the table: an object that exists but is of the
    // wrong kind gives DB_NOT_FOUND, an identifier no object has gives DB_DBID_NOT_FOUND.
    return session.db().scalar("SELECT dbid FROM objects WHERE dbid = ?", {dbid}, &found) ? DB_NOT_FOUND
                                                                                          : DB_DBID_NOT_FOUND;
}

// One integer read: the first column of the first row, 2 when there is no row or it is null.
db_status_t read_one(Session &session, const std::string &sql, const std::vector<sqlite3_int64> &parameters,
                     sqlite3_int64 *value) {
    std::vector<Database::Row> rows;
    if (!session.db().query(sql, parameters, &rows)) {
        return DB_ERROR;
    }
    // A null first column is recognised by its text form being empty. A first row whose value is
    // null is therefore reported like a missing row, with value left untouched.
    if (rows.empty() || rows[0].texts[0].empty()) {
        return DB_NOT_FOUND;
    }
    *value = rows[0].numbers[0];
    return DB_OK;
}

// Reads of one version or branch: the existence check of tree_status, then the read.
template <class Result, class Field>
void answer_read(Session &session, sqlite3_int64 dbid, const char *table, const std::string &sql,
                 const std::vector<sqlite3_int64> &parameters, Result &result, Field *&field, Reply &reply) {
    sqlite3_int64 value = 0;
    // The existence check runs first, so an unknown dbid or one of the wrong kind is reported as
    // such and never reaches the query.
    result.status = tree_status(session, dbid, table);
    if (result.status == DB_OK) {
        result.status = read_one(session, sql, parameters, &value);
    }
    if (result.status == DB_OK) {
        // The reply field is set only on success; on any failure status the field keeps whatever
        // it held before the call.
        field = reply.make<Field>(static_cast<Field>(value));
    }
}

// One row of facts per identifier of an array read, in the order asked; 2 (nothing answered)
// when one of them has no row. Under an oversize fault two more rows than asked.
std::vector<Database::Row> array_rows(Session &session, CallContext &call, const db_dbid_t *ids, u_int count,
                                      const std::string &sql, db_status_t *status) {
    // Each identifier is queried on its own and only the first matching row is kept. A count of 0
    // leaves rows empty and the status DB_OK.
    std::vector<Database::Row> rows;
    for (u_int i = 0; i < count; ++i) {
        std::vector<Database::Row> found;
        if (!session.db().query(sql, {ids[i]}, &found)) {
            *status = DB_ERROR;
            return {};
        }
        // One missing identifier discards every row already collected, so the caller gets an empty
        // answer rather than a partial one.
        if (found.empty()) {
            *status = DB_NOT_FOUND;
            return {};
        }
        rows.push_back(std::move(found[0]));
    }
    // Padding copies the first row twice, so three ids asked yield five rows. An empty answer is
    // left empty because there is no row to copy.
    if (call.oversize() && !rows.empty()) {
        rows.resize(rows.size() + 2, rows[0]);
    }
    *status = DB_OK;
    return rows;
}

// The rows an array read answers as handled: at most "db.batch_handled" of them when the
// switch is set (0: a server that makes no progress).
void cap_handled(const CallContext &call, std::vector<Database::Row> &rows) {
    // The default of -1 means the switch is unset and no cap applies.
    const long handled = number(call, "db.batch_handled", -1);
    // For example, with the switch at 3 and five rows, two rows are dropped and three remain; with
    // the switch at 7 the five rows stay as they are.
    if (handled >= 0 && static_cast<std::size_t>(handled) < rows.size()) {
        rows.resize(static_cast<std::size_t>(handled));
    }
}

// Column column of every row as an array of the result.
template <class T>
void put_column(const std::vector<Database::Row> &rows, std::size_t column, T *&array, u_int &array_len,
                Reply &reply) {
    std::vector<T> values;
    for (const auto &row : rows) {
        values.push_back(static_cast<T>(row.numbers[column]));
    }
    // The length is taken from the rows actually present, so it follows any padding or capping
    // done before this call.
    array_len = static_cast<u_int>(values.size());
    array = reply.array(values);
}

// Both the count and the bound come from the rows as they stand. Callers that cap first report the
// capped number, and a failed array_rows reports 0.
template <class Result>
void put_count(const std::vector<Database::Row> &rows, Result &result, Reply &reply) {
    result.entry_count = reply.make<int>(static_cast<int>(rows.size()));
    result.bound = static_cast<int>(rows.size());
}

// Facts of a version: element, branch, number, branch type, first and second crde.
constexpr const char *kVersionFacts =
    "SELECT b.element, v.branch, v.ver_num, o.type, IFNULL(c.first, 0), IFNULL(c.second, 0)"
    " FROM versions v JOIN branches b ON b.dbid = v.branch LEFT JOIN objects o ON o.dbid = v.branch"
    " LEFT JOIN element_crdes c ON c.element = b.element WHERE v.dbid = ?";

// Converts a timeval to microseconds; a null time stands for the current clock.
sqlite3_int64 time_value(const struct timeval *time) {
    struct timeval now {};
    if (time == nullptr) {
        gettimeofday(&now, nullptr);
        time = &now;
    }
    // For example, tv_sec 2 and tv_usec 5 give 2000005, the unit stored in the versions time
    // column and compared by procedure 36.
    return static_cast<sqlite3_int64>(time->tv_sec) * 1000000 + time->tv_usec;
}

}  // namespace

// Adds the version tables to the schema and registers every write and read procedure of the
// version tree on core. The array reads 344, 345, 349, 352 and 354 are also passed to
// newer_procedure.
void add_version_family(Core &core) {
    core.add_schema(kSchema);
    for (const u_int array_read : {344u, 345u, 349u, 352u, 354u}) {
        core.newer_procedure(array_read);
    }

    // Procedure 52 creates an element's main branch. Both identifiers must already be objects, and
    // neither the element may have a main branch nor the branch be a branch row yet.
    core.serve_write<52>([](Session &session, CallContext &, auto &args, auto &result, Reply &) {
        sqlite3_int64 found = 0;
        if (!session.db().scalar("SELECT dbid FROM objects WHERE dbid = ?", {args.element}, &found) ||
            !session.db().scalar("SELECT dbid FROM objects WHERE dbid = ?", {args.branch}, &found)) {
            result.status = DB_DBID_NOT_FOUND;
            return;
        }
        // Either conflict gives DB_EXISTS: an element keeps one main branch, and a branch dbid is
        // entered in branches only once.
        if (session.db().scalar("SELECT branch FROM main_branches WHERE element = ?", {args.element}, &found) ||
            tree_status(session, args.branch, "branches") == DB_OK) {
            result.status = DB_EXISTS;
            return;
        }
        // The branch row gets the schema defaults: pred_version 0, which marks it as sprouting
        // from no version, and next_ver_num 0.
        if (!session.db().query("INSERT INTO main_branches VALUES (?, ?)", {args.element, args.branch}, nullptr) ||
            !session.db().query("INSERT INTO branches (dbid, element) VALUES (?, ?)", {args.branch, args.element},
                                nullptr)) {
            result.status = DB_ERROR;
        }
    });
    // Procedure 41 sprouts a new branch from an existing version. The new branch belongs to the
    // same element as the version's own branch.
    core.serve_write<41>([](Session &session, CallContext &, auto &args, auto &result, Reply &) {
        sqlite3_int64 element = 0;
        result.status = tree_status(session, args.version, "versions");
        if (result.status != DB_OK) {
            return;
        }
        // element is only a scratch target here; its real value is read further down.
        if (!session.db().scalar("SELECT dbid FROM objects WHERE dbid = ?", {args.branch}, &element)) {
            result.status = DB_DBID_NOT_FOUND;
            return;
        }
        // A branch dbid already in branches gives DB_EXISTS, so a branch cannot be re-parented by
        // calling this again.
        if (tree_status(session, args.branch, "branches") == DB_OK) {
            result.status = DB_EXISTS;
            return;
        }
        // The element is looked up through the version's branch and stored with the version as
        // pred_version, which procedures 42, 35, 28 and 29 later follow.
        if (!session.db().scalar("SELECT b.element FROM versions v JOIN branches b ON b.dbid = v.branch"
                                 " WHERE v.dbid = ?",
                                 {args.version}, &element) ||
            !session.db().query("INSERT INTO branches (dbid, element, pred_version) VALUES (?, ?, ?)",
                                {args.branch, element, args.version}, nullptr)) {
            result.status = DB_ERROR;
        }
    });
    // Procedure 238 adds a version to a branch. The branch must exist, and the version must be an
    // object that is not yet a version row.
    core.serve_write<238>([](Session &session, CallContext &, auto &args, auto &result, Reply &) {
        sqlite3_int64 found = 0;
        result.status = tree_status(session, args.branch, "branches");
        if (result.status != DB_OK) {
            return;
        }
        if (!session.db().scalar("SELECT dbid FROM objects WHERE dbid = ?", {args.version}, &found)) {
            result.status = DB_DBID_NOT_FOUND;
            return;
        }
        if (tree_status(session, args.version, "versions") == DB_OK) {
            result.status = DB_EXISTS;
            return;
        }
        // The version takes the branch's next number, as a checkin does.
        if (!session.db().query("INSERT INTO versions (dbid, branch, ver_num, time)"
                                " VALUES (?1, ?2, (SELECT next_ver_num FROM branches WHERE dbid = ?2), ?3)",
                                {args.version, args.branch, time_value(args.time)}, nullptr) ||
            !session.db().query("UPDATE branches SET next_ver_num = next_ver_num + 1 WHERE dbid = ?",
                                {args.branch}, nullptr)) {
            // The insert reads next_ver_num before the update raises it. With a counter of 3, the
            // version gets number 3 and the counter becomes 4; reversing the two statements would
            // skip a number.
            result.status = DB_ERROR;
        }
    });
    // Procedure 199 sets a version's number and keeps the branch counter above every checked-in
    // number.
    core.serve_write<199>([](Session &session, CallContext &, auto &args, auto &result, Reply &) {
        sqlite3_int64 branch = 0;
        sqlite3_int64 holder = 0;
        result.status = tree_status(session, args.version, "versions");
        if (result.status != DB_OK) {
            return;
        }
        if (!session.db().scalar("SELECT branch FROM versions WHERE dbid = ?", {args.version}, &branch)) {
            result.status = DB_ERROR;
            return;
        }
        // The version itself is excluded, so giving a version the number it already has succeeds.
        // The checked-out number is subject to this check too, so two versions of one branch
        // cannot both hold it.
        if (session.db().scalar("SELECT dbid FROM versions WHERE branch = ? AND ver_num = ? AND dbid != ?",
                                {branch, args.ver_num, args.version}, &holder)) {
            result.status = DB_EXISTS;  // a number names one version of its branch
            return;
        }
        // With the counter at 2, setting number 5 raises it to 6, while setting number 1 leaves it
        // at 2.
        if (!session.db().query("UPDATE versions SET ver_num = ? WHERE dbid = ?", {args.ver_num, args.version},
                                nullptr) ||
            // The checked-out number names no checked-in version: it never raises the counter.
            (args.ver_num != kCheckedOutNumber &&
             !session.db().query("UPDATE branches SET next_ver_num = MAX(next_ver_num, ? + 1) WHERE dbid = ?",
                                 {args.ver_num, branch}, nullptr))) {
            result.status = DB_ERROR;
        }
    });
    // Procedure 341 recomputes a branch's counter from its versions: one past the highest
    // checked-in number, or 0 when there is none.
    core.serve_write<341>([](Session &session, CallContext &, auto &args, auto &result, Reply &) {
        result.status = tree_status(session, args.branch, "branches");
        // For example, numbers 0, 1 and 4 plus a checked-out version give 5. Null numbers fail the
        // comparison and are ignored by MAX, so they never count.
        if (result.status == DB_OK &&
            !session.db().query("UPDATE branches SET next_ver_num = (SELECT IFNULL(MAX(ver_num) + 1, 0) FROM versions"
                                " WHERE branch = ?1 AND ver_num != ?2) WHERE dbid = ?1",
                                {args.branch, static_cast<sqlite3_int64>(kCheckedOutNumber)}, nullptr)) {
            result.status = DB_ERROR;
        }
    });

    // Procedure 53 reads an element's main branch. There is no existence check, so an unknown
    // element gives DB_NOT_FOUND, never DB_DBID_NOT_FOUND.
    core.serve_read<53>([](Session &session, CallContext &, auto &args, auto &result, Reply &reply) {
        sqlite3_int64 branch = 0;
        result.status = read_one(session, "SELECT branch FROM main_branches WHERE element = ?", {args.element}, &branch);
        if (result.status == DB_OK) {
            result.branch = reply.make<db_dbid_t>(static_cast<db_dbid_t>(branch));
        }
    });
    // Procedure 32 reads the element a branch belongs to.
    core.serve_read<32>([](Session &session, CallContext &, auto &args, auto &result, Reply &reply) {
        answer_read(session, args.branch, "branches", "SELECT element FROM branches WHERE dbid = ?", {args.branch},
                    result, result.element, reply);
    });
    // Procedure 33 finds the version with a given number on a branch. An existing branch without
    // that number gives DB_NOT_FOUND.
    core.serve_read<33>([](Session &session, CallContext &, auto &args, auto &result, Reply &reply) {
        answer_read(session, args.branch, "branches", "SELECT dbid FROM versions WHERE branch = ? AND ver_num = ?",
                    {args.branch, args.ver_num}, result, result.version, reply);
    });
    // Procedure 36 returns the branch's latest version at or before a time. With no time given,
    // INT64_MAX admits every version, so the newest one is returned.
    core.serve_read<36>([](Session &session, CallContext &, auto &args, auto &result, Reply &reply) {
        // Versions with equal times are ordered by seq, so the most recently inserted of them
        // wins.
        const sqlite3_int64 as_of = args.time != nullptr ? time_value(args.time) : INT64_MAX;
        answer_read(session, args.branch, "branches",
                    "SELECT dbid FROM versions WHERE branch = ? AND time <= ? ORDER BY time DESC, seq DESC LIMIT 1",
                    {args.branch, as_of}, result, result.version, reply);
        // The flag is always answered as 0 on success.
        if (result.status == DB_OK) {
            result.flag = reply.make<tbs_boolean_t>(0);
        }
    });
    // Procedure 42 reads the version a branch sprouted from.
    core.serve_read<42>([](Session &session, CallContext &, auto &args, auto &result, Reply &reply) {
        // NULLIF turns the 0 of a main branch into null, which read_one reports as DB_NOT_FOUND.
        answer_read(session, args.branch, "branches",
                    "SELECT NULLIF(pred_version, 0) FROM branches WHERE dbid = ?", {args.branch}, result,
                    result.version, reply);
    });
    // Procedure 37 reads the number the branch's next version would receive.
    core.serve_read<37>([](Session &session, CallContext &, auto &args, auto &result, Reply &reply) {
        answer_read(session, args.branch, "branches", "SELECT next_ver_num FROM branches WHERE dbid = ?",
                    {args.branch}, result, result.ver_num, reply);
    });
    // Procedure 29 finds one sub-branch of the given type sprouting from any version of this
    // branch.
    core.serve_read<29>([](Session &session, CallContext &, auto &args, auto &result, Reply &reply) {
        // Several matches are possible, so the lowest branch dbid is chosen to keep the answer
        // stable.
        answer_read(session, args.branch, "branches",
                    "SELECT b.dbid FROM branches b JOIN versions v ON v.dbid = b.pred_version"
                    " JOIN objects o ON o.dbid = b.dbid WHERE v.branch = ? AND o.type = ? ORDER BY b.dbid LIMIT 1",
                    {args.branch, args.branch_type}, result, result.sub_branch, reply);
    });
    // Procedure 164 finds a hyperlink of a given type from one version to another. Both ends must
    // be version rows before the arrows are searched.
    core.serve_read<164>([](Session &session, CallContext &, auto &args, auto &result, Reply &reply) {
        // The label family keeps the arrows, naming hyperlinks and their ends by oid.
        result.status = tree_status(session, args.from_version, "versions");
        if (result.status == DB_OK) {
            result.status = tree_status(session, args.to_version, "versions");
        }
        sqlite3_int64 hlink = 0;
        if (result.status == DB_OK) {
            // The arrows name objects by oid, so each oid is mapped back to a dbid through
            // objects. With several matching arrows, the lowest arrow is answered.
            result.status = read_one(session,
                                     "SELECT h.dbid FROM arrows a JOIN objects h ON h.oid = a.hlink"
                                     " JOIN objects f ON f.oid = a.from_object JOIN objects t ON t.oid = a.to_object"
                                     " WHERE a.hltype = ? AND f.dbid = ? AND t.dbid = ? ORDER BY a.arrow LIMIT 1",
                                     {args.hlink_type, args.from_version, args.to_version}, &hlink);
        }
        if (result.status == DB_OK) {
            result.hlink = reply.make<db_dbid_t>(static_cast<db_dbid_t>(hlink));
        }
    });
    // Procedure 40 reads a version's element.
    core.serve_read<40>([](Session &session, CallContext &, auto &args, auto &result, Reply &reply) {
        // A checked-out version joins its branch only at checkin: its checkout names the branch.
        sqlite3_int64 element = 0;
        // The checkout path is taken only when the dbid is an object but no version row. Without a
        // checkout, answer_read repeats the check and reports the same DB_NOT_FOUND.
        if (tree_status(session, args.version, "versions") == DB_NOT_FOUND &&
            session.db().scalar("SELECT b.element FROM checkouts c JOIN branches b ON b.dbid = c.branch"
                                " WHERE c.version = ?",
                                {args.version}, &element)) {
            result.element = reply.make<db_dbid_t>(static_cast<db_dbid_t>(element));
            return;
        }
        answer_read(session, args.version, "versions",
                    "SELECT b.element FROM versions v JOIN branches b ON b.dbid = v.branch WHERE v.dbid = ?",
                    {args.version}, result, result.element, reply);
    });
    // Procedure 39 reads a version's branch, using the same checkout fallback as procedure 40.
    core.serve_read<39>([](Session &session, CallContext &, auto &args, auto &result, Reply &reply) {
        sqlite3_int64 branch = 0;
        if (tree_status(session, args.version, "versions") == DB_NOT_FOUND &&
            session.db().scalar("SELECT branch FROM checkouts WHERE version = ?", {args.version}, &branch)) {
            result.branch = reply.make<db_dbid_t>(static_cast<db_dbid_t>(branch));
            return;
        }
        answer_read(session, args.version, "versions", "SELECT branch FROM versions WHERE dbid = ?", {args.version},
                    result, result.branch, reply);
    });
    // Procedure 38 reads a version's number.
    core.serve_read<38>([](Session &session, CallContext &, auto &args, auto &result, Reply &reply) {
        // A checked-out version has no number until checkin: the checked-out number.
        sqlite3_int64 checkout = 0;
        // Only the existence of a checkout row matters here; the value read into checkout is not
        // used.
        if (tree_status(session, args.version, "versions") == DB_NOT_FOUND &&
            session.db().scalar("SELECT dbid FROM checkouts WHERE version = ?", {args.version}, &checkout)) {
            result.ver_num = reply.make<vob_ver_num_t>(kCheckedOutNumber);
            return;
        }
        answer_read(session, args.version, "versions", "SELECT ver_num FROM versions WHERE dbid = ?", {args.version},
                    result, result.ver_num, reply);
    });
    // Procedure 140 reads a version's predecessor. Both flags are always answered as 0 on success.
    core.serve_read<140>([](Session &session, CallContext &, auto &args, auto &result, Reply &reply) {
        // A checked-out version's predecessor is the version its checkout was made from.
        sqlite3_int64 pred = 0;
        if (tree_status(session, args.version, "versions") == DB_NOT_FOUND &&
            session.db().scalar("SELECT dbid FROM checkouts WHERE version = ?", {args.version}, &pred)) {
            // The predecessor is the version of the checkout's branch carrying from_ver_num. If no
            // version carries that number, the answer is DB_NOT_FOUND.
            if (!session.db().scalar("SELECT v.dbid FROM checkouts c JOIN versions v ON v.branch = c.branch"
                                     " AND v.ver_num = c.from_ver_num WHERE c.version = ?",
                                     {args.version}, &pred)) {
                result.status = DB_NOT_FOUND;
                return;
            }
            result.pred_version = reply.make<db_dbid_t>(static_cast<db_dbid_t>(pred));
            result.first_flag = reply.make<tbs_boolean_t>(0);
            result.second_flag = reply.make<tbs_boolean_t>(0);
            return;
        }
        // Versions that are rows take the kPredecessor query through the usual existence check.
        answer_read(session, args.version, "versions", kPredecessor, {args.version}, result, result.pred_version,
                    reply);
        if (result.status == DB_OK) {
            result.first_flag = reply.make<tbs_boolean_t>(0);
            result.second_flag = reply.make<tbs_boolean_t>(0);
        }
    });

    // Procedure 34 lists a branch's versions: numbered ones first by number, then unnumbered ones
    // in insertion order. The cursor and most_wanted are passed through to answer_dbids.
    core.serve_read<34>([](Session &session, CallContext &call, auto &args, auto &result, Reply &reply) {
        answer_dbids(session, call, result, reply,
                     "SELECT dbid FROM versions WHERE branch = ? ORDER BY ver_num IS NULL, ver_num, seq",
                     {args.branch}, args.cursor, args.most_wanted,
                     result.version_count, result.versions_len, result.versions);
    });
    // Procedure 35 lists the branches that sprouted directly from one version.
    core.serve_read<35>([](Session &session, CallContext &call, auto &args, auto &result, Reply &reply) {
        answer_dbids(session, call, result, reply,
                     "SELECT dbid FROM branches WHERE pred_version = ? ORDER BY dbid",
                     {args.version}, args.cursor, args.most_wanted,
                     result.branch_count, result.branches_len, result.branches);
    });
    // Procedure 28 lists the branches sprouting from any version of the given branch.
    core.serve_read<28>([](Session &session, CallContext &call, auto &args, auto &result, Reply &reply) {
        answer_dbids(session, call, result, reply,
                     "SELECT b.dbid FROM branches b JOIN versions v ON v.dbid = b.pred_version"
                     " WHERE v.branch = ? ORDER BY b.dbid",
                     {args.branch}, args.cursor, args.most_wanted,
                     result.branch_count, result.branches_len, result.branches);
    });
    // Procedure 30 lists branches of one type, either across all elements or within one.
    core.serve_read<30>([](Session &session, CallContext &call, auto &args, auto &result, Reply &reply) {
        // An element of 0 disables the element filter, so every branch of the type is listed.
        answer_dbids(session, call, result, reply,
                     "SELECT b.dbid FROM branches b JOIN objects o ON o.dbid = b.dbid"
                     " WHERE o.type = ?1 AND (?2 = 0 OR b.element = ?2) ORDER BY b.dbid",
                     {args.branch_type, args.element}, args.cursor, args.most_wanted,
                     result.branch_count, result.branches_len, result.branches);
    });

    // Procedure 354 answers the element of each version asked. Each array read below picks its
    // columns from kVersionFacts: 0 element, 1 branch, 2 number, 3 branch type, 4 and 5 the crdes.
    core.serve_read<354>([](Session &session, CallContext &call, auto &args, auto &result, Reply &reply) {
        // On failure, rows come back empty, so the count is 0 and the arrays are empty while the
        // status carries the failure.
        auto rows = array_rows(session, call, args.versions, args.versions_len, kVersionFacts, &result.status);
        cap_handled(call, rows);
        // The count is taken after the cap, so it reports only the rows answered as handled.
        put_count(rows, result, reply);
        put_column(rows, 0, result.elements, result.elements_len, reply);
    });
    // Procedure 345 answers the branch type of each version. It is null-safe only as far as the
    // LEFT JOIN on objects lets column 3 be read.
    core.serve_read<345>([](Session &session, CallContext &call, auto &args, auto &result, Reply &reply) {
        auto rows = array_rows(session, call, args.versions, args.versions_len, kVersionFacts, &result.status);
        cap_handled(call, rows);
        put_count(rows, result, reply);
        put_column(rows, 3, result.branch_types, result.branch_types_len, reply);
    });
    // Procedure 352 answers element, branch and number per version, as three arrays of equal
    // length.
    core.serve_read<352>([](Session &session, CallContext &call, auto &args, auto &result, Reply &reply) {
        auto rows = array_rows(session, call, args.versions, args.versions_len, kVersionFacts, &result.status);
        cap_handled(call, rows);
        put_count(rows, result, reply);
        put_column(rows, 0, result.elements, result.elements_len, reply);
        put_column(rows, 1, result.branches, result.branches_len, reply);
        put_column(rows, 2, result.ver_nums, result.ver_nums_len, reply);
    });
    // Procedure 344 answers the element and both crdes per version; an element without crdes gets
    // 0 for each.
    core.serve_read<344>([](Session &session, CallContext &call, auto &args, auto &result, Reply &reply) {
        auto rows = array_rows(session, call, args.versions, args.versions_len, kVersionFacts, &result.status);
        cap_handled(call, rows);
        put_count(rows, result, reply);
        put_column(rows, 0, result.elements, result.elements_len, reply);
        put_column(rows, 4, result.first_crdes, result.first_crdes_len, reply);
        put_column(rows, 5, result.second_crdes, result.second_crdes_len, reply);
    });
    // Procedure 349 answers the element and first crde of each branch. It skips cap_handled, so
    // the batch switch leaves it whole, though the oversize padding still applies.
    core.serve_read<349>([](Session &session, CallContext &call, auto &args, auto &result, Reply &reply) {
        const auto rows = array_rows(session, call, args.branches, args.branches_len,
                                     "SELECT b.element, IFNULL(c.first, 0) FROM branches b"
                                     " LEFT JOIN element_crdes c ON c.element = b.element WHERE b.dbid = ?",
                                     &result.status);
        put_count(rows, result, reply);
        put_column(rows, 0, result.elements, result.elements_len, reply);
        put_column(rows, 1, result.crdes, result.crdes_len, reply);
    });
}

}  // namespace dbstandin
