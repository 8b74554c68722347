// Checkouts: the version, its branch, the view (a row of the admin family's views), the
// reserved flag and the object flags. The version checked out from is found in the branch
// by its number.
#include "dbwirelib/db_checkout_procs.h"
#include "family_support.h"

namespace dbstandin {
namespace {

// Columns: dbid, version, branch, view, reserve, flags, from_version, from_ver_num,
// master, view uuid, host, path.
constexpr const char *kCheckout =
    "SELECT c.dbid, c.version, c.branch, c.view, c.reserve, c.flags,"
    " COALESCE((SELECT dbid FROM versions WHERE branch = c.branch AND ver_num = c.from_ver_num), 0),"
    " c.from_ver_num, 0, w.uuid, COALESCE(w.host, ''), COALESCE(w.path, '')"
    " FROM checkouts c LEFT JOIN views w ON w.dbid = c.view ";

// Wraps the value in a cell made by reply.make, the form every dbid field of these results takes.
db_dbid_t *dbid_cell(Reply &reply, sqlite3_int64 value) { return reply.make<db_dbid_t>(static_cast<db_dbid_t>(value)); }

// The fields both checkout reads answer; 14 when a string does not fit its buffer.
template <class Result>
db_status_t fill(const Database::Row &row, int host_size, int path_size, Result &result, Reply &reply) {
    // Column indexes follow kCheckout: 1 version, 3 view, 4 reserve, 5 flags, 6 the from version's
    // dbid (0 when the branch holds no version numbered from_ver_num), 7 from_ver_num.
    result.version = dbid_cell(reply, row.numbers[1]);
    result.view = dbid_cell(reply, row.numbers[3]);
    result.reserve = reply.make<tbs_boolean_t>(static_cast<tbs_boolean_t>(row.numbers[4]));
    result.flags = reply.make<vob_object_flags_t>(static_cast<vob_object_flags_t>(row.numbers[5]));
    result.from_version = dbid_cell(reply, row.numbers[6]);
    result.from_ver_num = reply.make<vob_ver_num_t>(static_cast<vob_ver_num_t>(row.numbers[7]));
    const std::string &host = row.texts[10];
    const std::string &path = row.texts[11];
    // The lengths are set before the size check, so a DB_NAME_TOO_LONG answer still reports how
    // long each string is, while the string pointers stay unset.
    result.host_length = static_cast<int>(host.size());
    result.path_length = static_cast<int>(path.size());
    // A string must be strictly shorter than its buffer size: a 3-byte host passes with host_size
    // 4 and fails with host_size 3.
    if (static_cast<long>(host.size()) >= host_size || static_cast<long>(path.size()) >= path_size) {
        return DB_NAME_TOO_LONG;
    }
    result.host = reply.text(host);
    result.path = reply.text(path);
    return DB_OK;
}

// Answers the lowest dbid of the checkouts matching where, with parameters bound in order;
// DB_ERROR when the query fails and DB_NOT_FOUND when no row matches, leaving *checkout untouched
// in both cases.
db_status_t find_one(Session &session, const std::string &where, const std::vector<sqlite3_int64> &parameters,
                     Reply &reply, db_dbid_t **checkout) {
    std::vector<Database::Row> rows;
    if (!session.db().query("SELECT dbid FROM checkouts WHERE " + where + " ORDER BY dbid LIMIT 1", parameters,
                            &rows)) {
        return DB_ERROR;
    }
    if (rows.empty()) {
        return DB_NOT_FOUND;
    }
    *checkout = dbid_cell(reply, rows[0].numbers[0]);
    return DB_OK;
}

}  // namespace

void add_checkout_family(Core &core) {
    // The statement joins the core's schema, which Core::create_database runs inside the
    // transaction that creates each database.
    core.add_schema(
        "CREATE TABLE checkouts (dbid INTEGER PRIMARY KEY AUTOINCREMENT, version INTEGER, branch INTEGER,"
        " from_ver_num INTEGER, view INTEGER, reserve INTEGER, flags INTEGER);");

    // Inserts a checkout and answers its new dbid, read back with last_insert_rowid on the same
    // connection; reserve is stored as 0 or 1.
    core.serve_write<302>([](Session &session, CallContext &, auto &args, auto &result, Reply &reply) {
        if (!session.db().query("INSERT INTO checkouts (version, branch, from_ver_num, view, reserve, flags)"
                                " VALUES (?, ?, ?, ?, ?, ?)",
                                {args.version, args.branch, args.from_ver_num, args.view, args.reserve != 0,
                                 args.flags},
                                nullptr)) {
            result.status = DB_ERROR;
            return;
        }
        sqlite3_int64 dbid = 0;
        session.db().scalar("SELECT last_insert_rowid()", {}, &dbid);
        result.checkout = dbid_cell(reply, dbid);
    });
    // Rewrites reserve and flags of one checkout; changes() counts the rows the UPDATE matched, so
    // zero means no checkout has that dbid, not that the values were already equal.
    core.serve_write<169>([](Session &session, CallContext &, auto &args, auto &result, Reply &) {
        if (!session.db().query("UPDATE checkouts SET reserve = ?, flags = ? WHERE dbid = ?",
                                {args.reserve != 0, args.flags, args.checkout}, nullptr)) {
            result.status = DB_ERROR;
        } else if (session.db().changes() == 0) {
            result.status = DB_DBID_NOT_FOUND;
        }
    });
    // Deletes one checkout by dbid, answering DB_DBID_NOT_FOUND when no row was removed.
    core.serve_write<65>([](Session &session, CallContext &, auto &args, auto &result, Reply &) {
        if (!session.db().query("DELETE FROM checkouts WHERE dbid = ?", {args.checkout}, nullptr)) {
            result.status = DB_ERROR;
        } else if (session.db().changes() == 0) {
            result.status = DB_DBID_NOT_FOUND;
        }
    });
    // Reads one checkout by dbid with its branch, the view's uuid and a master that the query
    // always gives as 0.
    core.serve_read<330>([](Session &session, CallContext &, auto &args, auto &result, Reply &reply) {
        // The buffer sizes the caller offered are journaled before the read.
        write_journal("ckout_sizes", std::to_string(args.host_size) + "," + std::to_string(args.path_size));
        std::vector<Database::Row> rows;
        if (!session.db().query(std::string(kCheckout) + "WHERE c.dbid = ?", {args.checkout}, &rows)) {
            result.status = DB_ERROR;
            return;
        }
        if (rows.empty()) {
            result.status = DB_DBID_NOT_FOUND;
            return;
        }
        result.branch = dbid_cell(reply, rows[0].numbers[2]);
        result.master = dbid_cell(reply, rows[0].numbers[8]);
        // Column 9 is the view's uuid blob, turned into a record by blob_record.
        result.view_uuid = reply.make<tbs_uuid_t>(blob_record<tbs_uuid_t>(rows[0].blobs[9]));
        // fill runs last, so once the row is found its status, DB_OK or DB_NAME_TOO_LONG, is the
        // answer.
        result.status = fill(rows[0], args.host_size, args.path_size, result, reply);
    });
    core.serve_read<331>([](Session &session, CallContext &, auto &args, auto &result, Reply &reply) {
        std::vector<Database::Row> rows;
        // With no view_uuid the lookup uses a value-initialized record instead of dereferencing
        // null.
        const tbs_uuid_t uuid = args.view_uuid != nullptr ? *args.view_uuid : tbs_uuid_t{};
        // Integer parameters are bound before blob ones, so the branch ? must come before the uuid
        // ? in the SQL; a row matches only when a view with that uuid is joined.
        if (!session.db().query(std::string(kCheckout) + "WHERE c.branch = ? AND w.uuid = ?", {args.branch}, &rows,
                                {record_blob(uuid)})) {
            result.status = DB_ERROR;
            return;
        }
        if (rows.empty()) {
            result.status = DB_NOT_FOUND;
            return;
        }
        result.checkout = dbid_cell(reply, rows[0].numbers[0]);
        result.branch_out = dbid_cell(reply, rows[0].numbers[2]);
        result.status = fill(rows[0], args.host_size, args.path_size, result, reply);
    });
    core.serve_read<67>([](Session &session, CallContext &, auto &args, auto &result, Reply &reply) {
        result.status = find_one(session, "branch = ? AND view = ?", {args.branch, args.view}, reply, &result.checkout);
    });
    // A branch with more than one reserved checkout answers the lowest dbid.
    core.serve_read<69>([](Session &session, CallContext &, auto &args, auto &result, Reply &reply) {
        result.status = find_one(session, "branch = ? AND reserve != 0", {args.branch}, reply, &result.checkout);
    });
    core.serve_read<70>([](Session &session, CallContext &, auto &args, auto &result, Reply &reply) {
        result.status = find_one(session, "version = ?", {args.version}, reply, &result.checkout);
    });
    core.serve_read<68>([](Session &session, CallContext &call, auto &args, auto &result, Reply &reply) {
        // Each ? is bound separately, so element and view are passed twice, and a 0 disables that
        // filter: with element 0 and view 7 every checkout of view 7 is listed. A checkout whose
        // branch has no row gets a null element and passes only when element is 0.
        const auto listing = dbids(session.db(),
                                          "SELECT c.dbid FROM checkouts c LEFT JOIN branches b ON b.dbid = c.branch"
                                          " WHERE (? = 0 OR b.element = ?) AND (? = 0 OR c.view = ?) ORDER BY c.dbid",
                                          {args.element, args.element, args.view, args.view});
        // answer_listing pages the sorted listing from args.cursor, with most_wanted as the
        // requested count.
        answer_listing(call, reply, listing, args.cursor, args.most_wanted, result, result.checkout_count,
                       result.checkouts_len, result.checkouts);
    });
}

}  // namespace dbstandin
