// Dump and load of a database through server-side handles, the views a VOB knows,
// view-database records, pools and the pools and component root directory element of an
// element.
//
// A dump file holds, per table of the database, a line "table <name> <columns>" and one line
// "row" per row with each value as " n" (null), " i<integer>", " r<bits of the double, hex>",
// " t<hex of the text>" or " b<hex of the blob>". A load replaces the rows of each table it
// finds in the target database with those of the dump; names of tables the target does not
// have are refused, and values are bound, never spliced into statements.
#include "admin_support.h"

namespace dbstandin {

using namespace admin_support;

// Adds the tables of the admin family to the core's schema, then registers the dump steps (150 to
// 152), the load steps (153 to 155) and the view procedures (157, 159 to 161).
void add_admin_family(Core &core) {
    // AUTOINCREMENT keeps a view's dbid from being handed out again after its row is deleted, and
    // the UNIQUE uuid keeps one row per view. Element pools are keyed by element and position, so
    // each element holds one ordered list.
    core.add_schema(
        "CREATE TABLE views (dbid INTEGER PRIMARY KEY AUTOINCREMENT, uuid BLOB UNIQUE, host TEXT, path TEXT);"
        "CREATE TABLE view_dbs (object INTEGER PRIMARY KEY, first TEXT, second TEXT);"
        "CREATE TABLE pools (pool INTEGER PRIMARY KEY, record BLOB);"
        "CREATE TABLE element_pools (element INTEGER, position INTEGER, pool INTEGER,"
        " PRIMARY KEY (element, position));");

    // Opens a dump on a connection of its own to the session's database file. A null pathname or a
    // file that will not open answers DB_ERROR, and an output file that cannot be created answers
    // DB_NOT_FOUND. On either failure the Dump is dropped, so no handle is issued.
    core.serve_read<150>([](Session &session, CallContext &, auto &args, auto &result, Reply &reply) {
        auto dump = std::make_unique<Dump>();
        if (args.pathname == nullptr || !dump->source.open(session.file)) {
            result.status = DB_ERROR;
            return;
        }
        // std::ios::trunc empties an existing file, so a dump never appends to an older one.
        dump->out.open(server_path(args.pathname), std::ios::trunc);
        if (!dump->out) {
            result.status = DB_NOT_FOUND;
            return;
        }
        // The table list is fixed here, so a table created after this call is not dumped by this
        // handle.
        dump->tables = table_names(dump->source.get());
        // Dumps and loads draw on one counter, so their handles never collide. The first handle is
        // 1, which leaves 0 free for the "closed" answers of 152 and 155.
        const db_dump_h_t handle = ++g_last_handle;
        g_dumps[handle] = std::move(dump);
        result.dump = reply.make<db_dump_h_t>(handle);
    });
    // Each call writes one table, in name order, and answers "<table> <rows>", or "end of dump"
    // once none are left. With four tables, the fourth call answers done, and a fifth answers "end
    // of dump".
    core.serve_read<151>([](Session &, CallContext &, auto &args, auto &result, Reply &reply) {
        const auto found = g_dumps.find(args.dump);
        if (found == g_dumps.end()) {
            result.status = DB_NOT_FOUND;
            return;
        }
        Dump &dump = *found->second;
        std::string text = "end of dump";
        if (dump.next < dump.tables.size()) {
            const std::string &table = dump.tables[dump.next++];
            // next has already advanced, so after a failed table the following call moves on to
            // the next one.
            const long rows = dump_table(dump, table);
            if (rows < 0) {
                result.status = DB_ERROR;
                return;
            }
            text = table + " " + std::to_string(rows);
        }
        bool cut = false;
        result.text = step_text(reply, text, args.text_size, &cut);
        result.text_length = static_cast<int>(std::strlen(result.text));
        // Flushing puts the lines of every step in the file before the reply, while the dump is
        // still open.
        dump.out.flush();
        result.done = reply.make<tbs_boolean_t>(dump.next >= dump.tables.size());
        result.cut = reply.make<tbs_boolean_t>(cut);
    });
    // Erasing the entry destroys the Dump, which closes its connection and its output file. An
    // unknown or null handle answers DB_NOT_FOUND.
    core.serve_read<152>([](Session &, CallContext &, auto &args, auto &result, Reply &reply) {
        if (args.dump == nullptr || g_dumps.erase(*args.dump) == 0) {
            result.status = DB_NOT_FOUND;
            return;
        }
        result.dump = reply.make<db_dump_h_t>(0);
    });
    core.serve_read<153>([](Session &session, CallContext &, auto &args, auto &result, Reply &reply) {
        auto load = std::make_unique<Load>();
        if (args.pathname == nullptr || !load->target.open(session.file)) {
            result.status = DB_ERROR;
            return;
        }
        load->in.open(server_path(args.pathname));
        if (!load->in) {
            result.status = DB_NOT_FOUND;
            return;
        }
        int tables = 0;
        // This first pass counts the header lines, those that begin with "table ", to answer
        // table_count. It does not check them.
        for (std::string line; std::getline(load->in, line);) {
            tables += line.rfind("table ", 0) == 0 ? 1 : 0;
        }
        // Reaching the end set the stream's fail and eof bits. Without clear() the seekg would
        // fail and the first load step would find no data.
        load->in.clear();
        load->in.seekg(0);
        const db_load_h_t handle = ++g_last_handle;
        g_loads[handle] = std::move(load);
        result.table_count = reply.make<int>(tables);
        result.load = reply.make<db_load_h_t>(handle);
    });
    // Loads one table per call through load_table. On any status other than DB_OK, no text or done
    // flag is set.
    core.serve_read<154>([](Session &, CallContext &, auto &args, auto &result, Reply &reply) {
        const auto found = g_loads.find(args.load);
        if (found == g_loads.end()) {
            result.status = DB_NOT_FOUND;
            return;
        }
        std::string text;
        bool done = false;
        result.status = load_table(*found->second, &text, &done);
        if (result.status != DB_OK) {
            return;
        }
        bool cut = false;
        result.text = step_text(reply, text, args.text_size, &cut);
        result.text_length = static_cast<int>(std::strlen(result.text));
        result.done = reply.make<tbs_boolean_t>(done);
    });
    // Destroying the Load closes its connection and its input file. Tables already loaded stay
    // committed.
    core.serve_read<155>([](Session &, CallContext &, auto &args, auto &result, Reply &reply) {
        if (args.load == nullptr || g_loads.erase(*args.load) == 0) {
            result.status = DB_NOT_FOUND;
            return;
        }
        result.load = reply.make<db_load_h_t>(0);
    });

    // Finds the view by its uuid or creates it. created tells the caller which happened, and
    // calling twice with one uuid answers the same dbid, the second time with created false.
    core.serve_write<157>([](Session &session, CallContext &, auto &args, auto &result, Reply &reply) {
        if (args.view_uuid == nullptr) {
            result.status = DB_ERROR;
            return;
        }
        const auto uuid = record_blob(*args.view_uuid);
        std::vector<Database::Row> rows;
        // A failure of this lookup is not checked, so it leads into the creating branch just as no
        // match would.
        session.db().query("SELECT dbid FROM views WHERE uuid = ?", {}, &rows, {uuid});
        const bool created = rows.empty();
        // The new row gets its uuid through last_insert_rowid(). It is then read back by uuid, so
        // rows[0] holds the new dbid. Any failed step answers DB_ERROR.
        if (created && (!session.db().query_texts("INSERT INTO views (host, path) VALUES (?, ?)", {},
                                                  {text_of(args.host), text_of(args.path)}, nullptr) ||
                        !session.db().query("UPDATE views SET uuid = ? WHERE dbid = last_insert_rowid()", {}, nullptr,
                                            {uuid}) ||
                        !session.db().query("SELECT dbid FROM views WHERE uuid = ?", {}, &rows, {uuid}) ||
                        rows.empty())) {
            result.status = DB_ERROR;
            return;
        }
        result.view = dbid_cell(reply, rows[0].numbers[0]);
        result.created = reply.make<tbs_boolean_t>(created);
    });
    // An unknown dbid answers DB_DBID_NOT_FOUND.
    core.serve_read<159>([](Session &session, CallContext &, auto &args, auto &result, Reply &reply) {
        std::vector<Database::Row> rows;
        if (!session.db().query("SELECT uuid, host, path FROM views WHERE dbid = ?", {args.view}, &rows)) {
            result.status = DB_ERROR;
            return;
        }
        if (rows.empty()) {
            result.status = DB_DBID_NOT_FOUND;
            return;
        }
        result.view_uuid = reply.make<tbs_uuid_t>(blob_record<tbs_uuid_t>(rows[0].blobs[0]));
        // The lengths are set before two_texts, so a DB_NAME_TOO_LONG answer still tells the
        // caller what buffer sizes it needs.
        result.host_length = static_cast<int>(rows[0].texts[1].size());
        result.path_length = static_cast<int>(rows[0].texts[2].size());
        result.status = two_texts(rows[0].texts[1], args.host_size, rows[0].texts[2], args.path_size, result.host,
                                  result.path, result, reply);
    });
    core.serve_read<160>([](Session &session, CallContext &, auto &args, auto &result, Reply &reply) {
        std::vector<Database::Row> rows;
        if (args.view_uuid == nullptr ||
            !session.db().query("SELECT dbid FROM views WHERE uuid = ?", {}, &rows, {record_blob(*args.view_uuid)})) {
            result.status = DB_ERROR;
        } else if (rows.empty()) {
            result.status = DB_NOT_FOUND;
        } else {
            result.view = dbid_cell(reply, rows[0].numbers[0]);
        }
    });
    // An empty host or path, null included because text_of reads it as "", matches every row. ?1
    // and ?2 each appear twice but are bound once. A failed query is not checked and leaves an
    // empty listing.
    core.serve_read<161>([](Session &session, CallContext &call, auto &args, auto &result, Reply &reply) {
        std::vector<Database::Row> rows;
        session.db().query_texts("SELECT dbid FROM views WHERE (?1 = '' OR host = ?1) AND (?2 = '' OR path = ?2)"
                                 " ORDER BY dbid",
                                 {}, {text_of(args.host), text_of(args.path)}, &rows);
        std::vector<db_dbid_t> listing;
        for (const auto &row : rows) {
            listing.push_back(static_cast<db_dbid_t>(row.numbers[0]));
        }
        const Batch batch = next_batch(call, listing, args.cursor, args.most_wanted);
        answer_batch(reply, batch, batch.items, result, result.view_count, result.views_len, result.views);
    });
}

}  // namespace dbstandin
