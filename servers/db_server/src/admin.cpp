// Dump and load of a database through server-side handles, the views a VOB knows,
// view-database records, pools and the pools and component root directory element of an
// element.
//
// A dump file holds, per table of the database, a line "table <name> <columns>" and one line
// "row" per row with each value as " n" (null), " i<integer>", " r<bits of the double, hex>",
// " t<hex of the text>" or " b<hex of the blob>". A load replaces the rows of each table it
// finds in the target database with those of the dump; names of tables the target does not
// have are refused, and values are bound, never spliced into statements.
#include <cinttypes>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "dbwirelib/db_admin_procs.h"
#include "family_support.h"

namespace dbstandin {
namespace {

// A connection of its own to a database file, for the dump and load steps.
class Connection {
public:
    Connection() = default;
    Connection(const Connection &) = delete;
    Connection &operator=(const Connection &) = delete;
    ~Connection() {
        if (db_ != nullptr) {
            sqlite3_close(db_);
        }
    }
    bool open(const std::filesystem::path &file) {
        return sqlite3_open_v2(file.c_str(), &db_, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK;
    }
    sqlite3 *get() const { return db_; }

private:
    sqlite3 *db_ = nullptr;
};

class Statement {
public:
    Statement(sqlite3 *db, const std::string &sql) { sqlite3_prepare_v2(db, sql.c_str(), -1, &statement_, nullptr); }
    Statement(const Statement &) = delete;
    Statement &operator=(const Statement &) = delete;
    ~Statement() { sqlite3_finalize(statement_); }
    sqlite3_stmt *get() const { return statement_; }

private:
    sqlite3_stmt *statement_ = nullptr;
};

std::string sql_identifier(const std::string &name) {
    std::string text = "\"";
    for (const char c : name) {
        text += c == '"' ? std::string("\"\"") : std::string(1, c);
    }
    return text + "\"";
}

std::string hex(const unsigned char *bytes, int length) {
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (int i = 0; i < length; ++i) {
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 0xf];
    }
    return text;
}

bool unhex(const std::string &text, std::string *bytes) {
    if (text.size() % 2 != 0) {
        return false;
    }
    bytes->clear();
    for (std::size_t i = 0; i < text.size(); i += 2) {
        unsigned value = 0;
        if (std::sscanf(text.c_str() + i, "%2x", &value) != 1) {
            return false;
        }
        bytes->push_back(static_cast<char>(value));
    }
    return true;
}

// Every table of a database but SQLite's own, by name.
std::vector<std::string> table_names(sqlite3 *db) {
    std::vector<std::string> names;
    Statement statement(db, "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%'"
                            " ORDER BY name");
    while (statement.get() != nullptr && sqlite3_step(statement.get()) == SQLITE_ROW) {
        names.emplace_back(reinterpret_cast<const char *>(sqlite3_column_text(statement.get(), 0)));
    }
    return names;
}

struct Dump {
    Connection source;
    std::ofstream out;
    std::vector<std::string> tables;
    std::size_t next = 0;
};

struct Load {
    Connection target;
    std::ifstream in;
    int tables = 0;
};

// Handles live in the program's lock (the handlers that use them run under it).
std::map<db_dump_h_t, std::unique_ptr<Dump>> g_dumps;
std::map<db_load_h_t, std::unique_ptr<Load>> g_loads;
unsigned long g_last_handle = 0;

// Writes one table; the number of rows, -1 on failure.
long dump_table(Dump &dump, const std::string &table) {
    Statement statement(dump.source.get(), "SELECT * FROM " + sql_identifier(table));
    if (statement.get() == nullptr) {
        return -1;
    }
    const int columns = sqlite3_column_count(statement.get());
    dump.out << "table " << hex(reinterpret_cast<const unsigned char *>(table.data()), static_cast<int>(table.size()))
             << " " << columns << "\n";
    long rows = 0;
    int step = SQLITE_ROW;
    while ((step = sqlite3_step(statement.get())) == SQLITE_ROW) {
        dump.out << "row";
        for (int column = 0; column < columns; ++column) {
            sqlite3_stmt *s = statement.get();
            switch (sqlite3_column_type(s, column)) {
            case SQLITE_INTEGER:
                dump.out << " i" << sqlite3_column_int64(s, column);
                break;
            case SQLITE_FLOAT: {
                const double value = sqlite3_column_double(s, column);
                uint64_t bits = 0;
                std::memcpy(&bits, &value, sizeof bits);
                char text[17];
                std::snprintf(text, sizeof text, "%016" PRIx64, bits);
                dump.out << " r" << text;
                break;
            }
            case SQLITE_TEXT:
                dump.out << " t"
                         << hex(sqlite3_column_text(s, column), sqlite3_column_bytes(s, column));
                break;
            case SQLITE_BLOB:
                dump.out << " b"
                         << hex(static_cast<const unsigned char *>(sqlite3_column_blob(s, column)),
                                sqlite3_column_bytes(s, column));
                break;
            default:
                dump.out << " n";
                break;
            }
        }
        dump.out << "\n";
        ++rows;
    }
    return step == SQLITE_DONE && dump.out ? rows : -1;
}

// Binds one dumped value; false when it does not read.
bool bind_value(sqlite3_stmt *statement, int index, const std::string &word) {
    if (word == "n") {
        return sqlite3_bind_null(statement, index) == SQLITE_OK;
    }
    if (word.empty()) {
        return false;
    }
    const std::string rest = word.substr(1);
    std::string bytes;
    switch (word[0]) {
    case 'i':
        try {
            return sqlite3_bind_int64(statement, index, std::stoll(rest)) == SQLITE_OK;
        } catch (const std::exception &) {
            return false;
        }
    case 'r': {
        if (!unhex(rest, &bytes) || bytes.size() != 8) {
            return false;
        }
        uint64_t bits = 0;
        for (const char c : bytes) {
            bits = (bits << 8) | static_cast<unsigned char>(c);
        }
        double value = 0;
        std::memcpy(&value, &bits, sizeof value);
        return sqlite3_bind_double(statement, index, value) == SQLITE_OK;
    }
    case 't':
        return unhex(rest, &bytes) && sqlite3_bind_text(statement, index, bytes.data(), static_cast<int>(bytes.size()),
                                                        SQLITE_TRANSIENT) == SQLITE_OK;
    case 'b':
        return unhex(rest, &bytes) && sqlite3_bind_blob(statement, index, bytes.data(), static_cast<int>(bytes.size()),
                                                        SQLITE_TRANSIENT) == SQLITE_OK;
    default:
        return false;
    }
}

// Loads the next table of the dump into the target in one SQLite transaction. Sets *done
// at the end of the dump; the text names the table and its rows.
db_status_t load_table(Load &load, std::string *text, bool *done) {
    std::string line;
    while (std::getline(load.in, line) && line.empty()) {
    }
    if (!load.in) {
        *done = true;
        *text = "end of dump";
        return DB_OK;
    }
    std::istringstream header(line);
    std::string word, name_hex, table;
    int columns = 0;
    if (!(header >> word >> name_hex >> columns) || word != "table" || !unhex(name_hex, &table) || columns <= 0) {
        return DB_ERROR;
    }
    const std::vector<std::string> known = table_names(load.target.get());
    if (std::find(known.begin(), known.end(), table) == known.end()) {
        return DB_NOT_FOUND;
    }
    std::string placeholders = "?";
    for (int i = 1; i < columns; ++i) {
        placeholders += ", ?";
    }
    sqlite3 *db = load.target.get();
    if (sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr) != SQLITE_OK) {
        return DB_ERROR;
    }
    Statement insert(db, "INSERT INTO " + sql_identifier(table) + " VALUES (" + placeholders + ")");
    bool loaded = insert.get() != nullptr &&
                  sqlite3_exec(db, ("DELETE FROM " + sql_identifier(table)).c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
    long rows = 0;
    while (loaded && load.in.peek() == 'r' && std::getline(load.in, line)) {
        std::istringstream values(line);
        values >> word;
        sqlite3_reset(insert.get());
        sqlite3_clear_bindings(insert.get());
        int index = 0;
        while (loaded && values >> word) {
            loaded = ++index <= columns && bind_value(insert.get(), index, word);
        }
        loaded = loaded && index == columns && sqlite3_step(insert.get()) == SQLITE_DONE;
        ++rows;
    }
    if (!loaded) {
        sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
        return DB_ERROR;
    }
    if (sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) {
        return DB_ERROR;
    }
    ++load.tables;
    *text = table + " " + std::to_string(rows);
    load.in >> std::ws;
    *done = load.in.peek() == std::char_traits<char>::eof();
    return DB_OK;
}

// The step's text as the caller's buffer takes it; *cut when it had to be shortened.
char *step_text(Reply &reply, std::string text, int size, bool *cut) {
    *cut = size <= 0 || text.size() >= static_cast<std::size_t>(size);
    if (*cut) {
        text.resize(size > 0 ? static_cast<std::size_t>(size - 1) : 0);
    }
    return reply.text(text);
}

db_dbid_t *dbid_cell(Reply &reply, sqlite3_int64 value) { return reply.make<db_dbid_t>(static_cast<db_dbid_t>(value)); }

// Two strings into buffers of the sizes the caller sent; 14 when one does not fit.
template <class Result>
db_status_t two_texts(const std::string &first, int first_size, const std::string &second, int second_size,
                      char *&first_out, char *&second_out, Result &, Reply &reply) {
    if (static_cast<long>(first.size()) >= first_size || static_cast<long>(second.size()) >= second_size) {
        return DB_NAME_TOO_LONG;
    }
    first_out = reply.text(first);
    second_out = reply.text(second);
    return DB_OK;
}

std::string text_of(const char *text) { return text != nullptr ? text : ""; }

// A pathname of the server host ("\" read as "/").
std::string server_path(const char *pathname) {
    std::string path = text_of(pathname);
    std::replace(path.begin(), path.end(), '\\', '/');
    return path;
}

}  // namespace

void add_admin_family(Core &core) {
    core.add_schema(
        "CREATE TABLE views (dbid INTEGER PRIMARY KEY AUTOINCREMENT, uuid BLOB UNIQUE, host TEXT, path TEXT);"
        "CREATE TABLE view_dbs (object INTEGER PRIMARY KEY, first TEXT, second TEXT);"
        "CREATE TABLE pools (pool INTEGER PRIMARY KEY, record BLOB);"
        "CREATE TABLE element_pools (element INTEGER, position INTEGER, pool INTEGER,"
        " PRIMARY KEY (element, position));");

    core.serve_read<150>([](Session &session, CallContext &, auto &args, auto &result, Reply &reply) {
        auto dump = std::make_unique<Dump>();
        if (args.pathname == nullptr || !dump->source.open(session.file)) {
            result.status = DB_ERROR;
            return;
        }
        dump->out.open(server_path(args.pathname), std::ios::trunc);
        if (!dump->out) {
            result.status = DB_NOT_FOUND;
            return;
        }
        dump->tables = table_names(dump->source.get());
        const db_dump_h_t handle = ++g_last_handle;
        g_dumps[handle] = std::move(dump);
        result.dump = reply.make<db_dump_h_t>(handle);
    });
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
        dump.out.flush();
        result.done = reply.make<tbs_boolean_t>(dump.next >= dump.tables.size());
        result.cut = reply.make<tbs_boolean_t>(cut);
    });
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
        for (std::string line; std::getline(load->in, line);) {
            tables += line.rfind("table ", 0) == 0 ? 1 : 0;
        }
        load->in.clear();
        load->in.seekg(0);
        const db_load_h_t handle = ++g_last_handle;
        g_loads[handle] = std::move(load);
        result.table_count = reply.make<int>(tables);
        result.load = reply.make<db_load_h_t>(handle);
    });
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
    core.serve_read<155>([](Session &, CallContext &, auto &args, auto &result, Reply &reply) {
        if (args.load == nullptr || g_loads.erase(*args.load) == 0) {
            result.status = DB_NOT_FOUND;
            return;
        }
        result.load = reply.make<db_load_h_t>(0);
    });

    core.serve_write<157>([](Session &session, CallContext &, auto &args, auto &result, Reply &reply) {
        if (args.view_uuid == nullptr) {
            result.status = DB_ERROR;
            return;
        }
        const auto uuid = record_blob(*args.view_uuid);
        std::vector<Database::Row> rows;
        session.db().query("SELECT dbid FROM views WHERE uuid = ?", {}, &rows, {uuid});
        const bool created = rows.empty();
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
    core.serve_write<316>([](Session &session, CallContext &, auto &args, auto &result, Reply &) {
        if (!session.db().query_texts("INSERT OR REPLACE INTO view_dbs (object, first, second) VALUES (?, ?, ?)",
                                      {args.view_db}, {text_of(args.first), text_of(args.second)}, nullptr)) {
            result.status = DB_ERROR;
        }
    });
    core.serve_read<317>([](Session &session, CallContext &, auto &args, auto &result, Reply &reply) {
        std::vector<Database::Row> rows;
        if (!session.db().query("SELECT first, second FROM view_dbs WHERE object = ?", {args.view_db}, &rows)) {
            result.status = DB_ERROR;
            return;
        }
        if (rows.empty()) {
            result.status = DB_NOT_FOUND;
            return;
        }
        result.first_length = static_cast<int>(rows[0].texts[0].size());
        result.second_length = static_cast<int>(rows[0].texts[1].size());
        result.status = two_texts(rows[0].texts[0], args.first_size, rows[0].texts[1], args.second_size, result.first,
                                  result.second, result, reply);
    });

    core.serve_write<170>([](Session &session, CallContext &, auto &args, auto &result, Reply &) {
        const auto bytes =
            args.info != nullptr ? encode_record(xdr_vob_pool_info_t, *args.info) : std::vector<unsigned char>{};
        if (bytes.empty() || !session.db().query("INSERT OR REPLACE INTO pools (pool, record) VALUES (?, ?)",
                                                 {args.pool}, nullptr, {bytes})) {
            result.status = DB_ERROR;
        }
    });
    core.serve_read<171>([](Session &session, CallContext &, auto &args, auto &result, Reply &reply) {
        std::vector<Database::Row> rows;
        if (!session.db().query("SELECT record FROM pools WHERE pool = ?", {args.pool}, &rows)) {
            result.status = DB_ERROR;
        } else if (rows.empty()) {
            result.status = DB_NOT_FOUND;
        } else {
            result.info = decode_record(reply, xdr_vob_pool_info_t, rows[0].blobs[0]);
            result.status = result.info != nullptr ? DB_OK : DB_ERROR;
        }
    });
    core.serve_write<172>([](Session &session, CallContext &, auto &args, auto &result, Reply &) {
        write_journal("elem_set_pools", std::to_string(args.pool_count) + ":" + std::to_string(args.pools_len));
        bool written = session.db().query("DELETE FROM element_pools WHERE element = ?", {args.element}, nullptr);
        for (u_int i = 0; written && i < args.pools_len; ++i) {
            written = session.db().query("INSERT INTO element_pools (element, position, pool) VALUES (?, ?, ?)",
                                         {args.element, i, args.pools[i]}, nullptr);
        }
        if (!written) {
            result.status = DB_ERROR;
        }
    });
    core.serve_read<173>([](Session &session, CallContext &call, auto &args, auto &result, Reply &reply) {
        const int wanted = std::max(args.most_wanted, 0) + (call.oversize() ? 2 : 0);
        auto pools = dbids(session.db(),
                                  "SELECT pool FROM element_pools WHERE element = ? ORDER BY position LIMIT ?",
                                  {args.element, wanted});
        while (call.oversize() && static_cast<int>(pools.size()) < wanted) {
            pools.push_back(0);
        }
        result.pool_count = reply.make<int>(static_cast<int>(pools.size()));
        result.bound = std::max(wanted, static_cast<int>(pools.size()));
        result.pools_len = static_cast<u_int>(pools.size());
        result.pools = reply.array(pools);
    });
    // The pair is kept with the element's version tree; a set makes both identifiers the same.
    core.serve_write<338>([](Session &session, CallContext &, auto &args, auto &result, Reply &) {
        if (!session.db().query("INSERT OR REPLACE INTO element_crdes (element, first, second) VALUES (?, ?, ?)",
                                {args.element, args.crde, args.crde}, nullptr)) {
            result.status = DB_ERROR;
        }
    });
    core.serve_read<339>([](Session &session, CallContext &, auto &args, auto &result, Reply &reply) {
        std::vector<Database::Row> rows;
        if (!session.db().query("SELECT first, second FROM element_crdes WHERE element = ?", {args.element}, &rows)) {
            result.status = DB_ERROR;
        } else if (rows.empty()) {
            result.status = DB_NOT_FOUND;
        } else {
            result.crde = dbid_cell(reply, rows[0].numbers[0]);
            result.second = dbid_cell(reply, rows[0].numbers[1]);
        }
    });
    // Derived objects do not record their pool here: the listing is empty.
    core.serve_read<175>([](Session &, CallContext &call, auto &args, auto &result, Reply &reply) {
        const Batch batch = next_batch(call, {}, args.cursor, args.most_wanted);
        answer_batch(reply, batch, batch.items, result, result.do_count, result.dos_len, result.dos);
    });
    core.serve_read<176>([](Session &session, CallContext &call, auto &args, auto &result, Reply &reply) {
        const auto listing = dbids(
            session.db(), "SELECT DISTINCT element FROM element_pools WHERE pool = ? ORDER BY element", {args.pool});
        answer_listing(call, reply, listing, args.cursor, args.most_wanted, result, result.element_count,
                       result.elements_len, result.elements);
    });
}

}  // namespace dbstandin
