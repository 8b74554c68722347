// Derived objects, their per-view reference counts and config records.
#include "derived_support.h"

namespace dbstandin {

using namespace derived_support;

// Creates the tables that every handler below shares. The crs key uses AUTOINCREMENT, so SQLite
// never hands a deleted record's number to a new record. do_names keeps each object's name list
// ordered by position. do_links holds one count per oid and view pair, both stored as blobs.
// cr_hashes stores all of a record's hashes as a single blob.
void add_derived_family(Core &core) {
    core.add_schema(
        "CREATE TABLE dos (object INTEGER PRIMARY KEY, shared INTEGER, location INTEGER, pool INTEGER,"
        " config_record INTEGER);"
        "CREATE TABLE do_names (object INTEGER, position INTEGER, directory INTEGER, name TEXT,"
        " PRIMARY KEY (object, position));"
        "CREATE TABLE do_links (oid BLOB, view BLOB, count INTEGER, PRIMARY KEY (oid, view));"
        "CREATE TABLE do_lc_objects (oid BLOB PRIMARY KEY);"
        "CREATE TABLE crs (cr INTEGER PRIMARY KEY AUTOINCREMENT, view INTEGER, data_format INTEGER, data BLOB,"
        " word_1 INTEGER, word_2 INTEGER);"
        "CREATE TABLE cr_objects (cr INTEGER, position INTEGER, oid BLOB, PRIMARY KEY (cr, position));"
        "CREATE TABLE cr_subrecords (cr INTEGER, position INTEGER, subrecord INTEGER, PRIMARY KEY (cr, position));"
        "CREATE TABLE cr_hashes (cr INTEGER PRIMARY KEY, hashes BLOB);");

    // Derived objects.
    core.serve_write<85>([](Session &session, CallContext &, auto &args, auto &result, Reply &) {
        // INSERT OR REPLACE overwrites the whole dos row, and clearing do_names next makes the
        // name list in args replace the old list rather than merge with it. shared is stored as 0
        // or 1.
        if (!session.db().query("INSERT OR REPLACE INTO dos VALUES (?, ?, ?, ?, ?)",
                                {args.object, args.shared != 0, args.location, args.pool, args.config_record},
                                nullptr) ||
            !session.db().query("DELETE FROM do_names WHERE object = ?", {args.object}, nullptr)) {
            result.status = DB_ERROR;
            return;
        }
        // Directories and names are paired by index, and only up to the shorter of the two arrays.
        // For example, 3 directories and 2 names store 2 rows. Position i keeps the caller's
        // order, and a null name is stored as empty text.
        for (u_int i = 0; i < args.directories_len && i < args.names_len; ++i) {
            if (!session.db().query_texts("INSERT INTO do_names VALUES (?1, ?2, ?3, ?4)",
                                          {args.object, i, args.directories[i]},
                                          {args.names[i] != nullptr ? args.names[i] : ""}, nullptr)) {
                result.status = DB_ERROR;
                return;
            }
        }
    });
    core.serve_write<156>([](Session &session, CallContext &, auto &args, auto &result, Reply &) {
        // Only the three placement columns change; the names and the config record stay as they
        // are. args.container is what goes into location.
        if (!session.db().query("UPDATE dos SET shared = ?, location = ?, pool = ? WHERE object = ?",
                                {args.shared != 0, args.container, args.pool, args.object}, nullptr)) {
            result.status = DB_ERROR;
            return;
        }
        // A successful UPDATE that matched no row still returns true, so the changes() count is
        // what tells a missing object apart.
        result.status = session.db().changes() > 0 ? DB_OK : DB_NOT_FOUND;
    });
    // 2 for an object whose info was never written.
    core.serve_read<86>([](Session &session, CallContext &, auto &args, auto &result, Reply &reply) {
        // Logs which parts were asked for as five 0/1 flags in argument order, such as
        // "1,0,0,1,0".
        write_journal("do_wants", std::to_string(args.want_catalog != 0) + "," +
                                      std::to_string(args.want_shared != 0) + "," +
                                      std::to_string(args.want_location != 0) + "," +
                                      std::to_string(args.want_pool != 0) + "," +
                                      std::to_string(args.want_config_record != 0));
        Database::Row row;
        if ((result.status =
                 first_row(session.db(), "SELECT shared, location, pool, config_record FROM dos WHERE object = ?",
                           {args.object}, &row)) != DB_OK) {
            return;
        }
        // The indexes follow the SELECT: 0 is shared, 1 location, 2 pool, 3 config_record.
        const auto &info = row.numbers;
        if (args.want_catalog) {
            Rows names;
            // Ordering by position returns the names in the order the write handler stored them.
            if (!session.db().query("SELECT directory, name FROM do_names WHERE object = ? ORDER BY position",
                                    {args.object}, &names)) {
                result.status = DB_ERROR;
                return;
            }
            std::vector<db_dbid_t> directories;
            std::vector<char *> texts;
            for (const auto &row : names) {
                // Column indexes follow this SELECT: numbers[0] is the directory and texts[1] is
                // the name.
                directories.push_back(static_cast<db_dbid_t>(row.numbers[0]));
                texts.push_back(reply.text(row.texts[1]));
            }
            // The count and both arrays have the same length, one entry per stored name.
            result.count = reply.make<int>(static_cast<int>(names.size()));
            answer_array(reply, result.directories_len, result.directories, directories);
            answer_array(reply, result.names_len, result.names, texts);
        }
        if (args.want_shared) {
            result.shared = reply.make<tbs_boolean_t>(info[0] != 0);
        }
        if (args.want_location) {
            result.location = reply.make<db_dbid_t>(static_cast<db_dbid_t>(info[1]));
        }
        if (args.want_pool) {
            result.pool = reply.make<db_dbid_t>(static_cast<db_dbid_t>(info[2]));
        }
        if (args.want_config_record) {
            result.config_record = reply.make<db_dbid_t>(static_cast<db_dbid_t>(info[3]));
        }
    });
    core.serve_read<87>([](Session &session, CallContext &call, auto &args, auto &result, Reply &reply) {
        // Without a name, every object named anywhere in the directory is listed. DISTINCT is
        // needed because one object can hold several names there.
        if (args.name == nullptr) {
            answer_objects(session, call, result, reply,
                           "SELECT DISTINCT object FROM do_names WHERE directory = ?1 ORDER BY object",
                           {args.directory}, args.cursor, args.most_wanted);
            return;
        }
        answer_objects(session, call, result, reply,
                       "SELECT DISTINCT object FROM do_names WHERE directory = ?1 AND name = ?2 ORDER BY object",
                       {args.directory}, args.cursor, args.most_wanted, {args.name});
    });
    // Candidates: the derived objects of that name whose config record carries every hash
    // given, one per call.
    core.serve_read<166>([](Session &session, CallContext &call, auto &args, auto &result, Reply &reply) {
        Rows rows;
        // The LEFT JOIN keeps objects that have no cr_hashes row; their blob column comes back
        // empty or null.
        if (!session.db().query_texts(
                "SELECT DISTINCT n.object, h.hashes FROM do_names n JOIN dos d ON d.object = n.object"
                " LEFT JOIN cr_hashes h ON h.cr = d.config_record WHERE n.directory = ?1 AND n.name = ?2"
                " ORDER BY n.object",
                {args.directory}, {args.name != nullptr ? args.name : ""}, &rows)) {
            result.status = DB_ERROR;
            return;
        }
        std::vector<db_dbid_t> candidates;
        for (const auto &row : rows) {
            const auto held = blob_records<tbs_cr_dep_hash_t>(row.blobs[1]);
            // all_of over an empty range is true, so when no hashes are given every object of that
            // name matches. Given wanted {A,B}, held {A,B,C} matches and held {A} does not. Both
            // elem_hash and ver_hash must be equal.
            const bool matches = std::all_of(args.hashes, args.hashes + args.hashes_len, [&](const auto &wanted) {
                return std::any_of(held.begin(), held.end(), [&](const auto &hash) {
                    return hash.elem_hash == wanted.elem_hash && hash.ver_hash == wanted.ver_hash;
                });
            });
            if (matches) {
                candidates.push_back(static_cast<db_dbid_t>(row.numbers[0]));
            }
        }
        Batch batch;
        // A batch size of 1 returns at most one candidate per call. The cursor lets the next call
        // go on, and result.object stays unset once the list runs out.
        const auto items = batch_of(call, candidates, args.cursor, 1, &batch);
        result.cursor = reply.make<db_rcursor_h_t>(batch.cursor);
        if (!items.empty()) {
            result.object = reply.make<db_dbid_t>(items[0]);
        }
    });
    core.serve_read<204>([](Session &session, CallContext &call, auto &args, auto &result, Reply &reply) {
        // A derived object's location doubles as its view here. Only unshared objects are listed
        // for it.
        answer_objects(session, call, result, reply,
                       "SELECT object FROM dos WHERE location = ? AND shared = 0 ORDER BY object", {args.view},
                       args.cursor, args.most_wanted);
    });
    // The text of each derived object is its container's dbid in decimal; the infos point
    // into it. Oids without a derived object get no info.
    core.serve_read<174>([](Session &session, CallContext &call, auto &args, auto &result, Reply &reply) {
        std::vector<vob_do_container_info_t> infos;
        std::string text;
        for (u_int i = 0; i < args.oids_len; ++i) {
            Rows rows;
            // Only the first row is used. The query's return value is not checked; an empty rows
            // simply skips the oid.
            session.db().query("SELECT d.location FROM objects o JOIN dos d ON d.object = o.dbid WHERE o.oid = ?1", {},
                               &rows, {oid_blob(args.oids[i])});
            if (rows.empty()) {
                continue;
            }
            const std::string piece = std::to_string(rows[0].numbers[0]);
            // Each info holds the oid's index, an offset and a length into text. With locations 12
            // and 7 for oids 0 and 2, text is "127" and the infos are {0,0,2} and {2,2,1}.
            infos.push_back({i, static_cast<uint32_t>(text.size()), static_cast<uint32_t>(piece.size())});
            text += piece;
        }
        // The caller's text_size limit applies unless the call is marked oversize.
        if (!call.oversize() && text.size() > args.text_size) {
            result.status = DB_NAME_TOO_LONG;
            return;
        }
        result.info_count = reply.make<int>(static_cast<int>(infos.size()));
        result.text_length = reply.make<uint64_t>(text.size());
        // Both bounds are at least what the caller sized for, even when fewer infos or fewer bytes
        // are returned.
        result.info_bound = static_cast<int>(std::max<std::size_t>(infos.size(), args.oids_len));
        answer_array(reply, result.infos_len, result.infos, infos);
        result.text_bound = std::max<uint64_t>(text.size(), args.text_size);
        answer_array(reply, result.text_len, result.text, std::vector<char>(text.begin(), text.end()));
    });
}

}  // namespace dbstandin
