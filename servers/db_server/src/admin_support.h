// What the files of the admin family share.
#ifndef DBSTANDIN_ADMIN_SUPPORT_H
#define DBSTANDIN_ADMIN_SUPPORT_H

#include <cinttypes>
#include <cstdio>
#include <fstream>
#include <sstream>
#include "dbwirelib/db_admin_procs.h"
#include "family_support.h"

namespace dbstandin::admin_support {


// A connection of its own to a database file, for the dump and load steps.
class Connection {
public:
    // Owns one sqlite3 handle and closes it on destruction. Copying is deleted, so two owners can
    // never close the same handle.
    Connection() = default;
    Connection(const Connection &) = delete;
    Connection &operator=(const Connection &) = delete;
    ~Connection() {
        if (db_ != nullptr) {
            sqlite3_close(db_);
        }
    }
    // SQLITE_OPEN_READWRITE without SQLITE_OPEN_CREATE means a missing file fails here rather than
    // becoming an empty database. SQLite may still set db_ on failure, and the destructor closes
    // it.
    bool open(const std::filesystem::path &file) {
        return sqlite3_open_v2(file.c_str(), &db_, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK;
    }
    sqlite3 *get() const { return db_; }

private:
    sqlite3 *db_ = nullptr;
};

class Statement {
public:
    // A failed prepare leaves statement_ null. Callers test get() before stepping, and
    // sqlite3_finalize on null does nothing.
    Statement(sqlite3 *db, const std::string &sql) { sqlite3_prepare_v2(db, sql.c_str(), -1, &statement_, nullptr); }
    Statement(const Statement &) = delete;
    Statement &operator=(const Statement &) = delete;
    ~Statement() { sqlite3_finalize(statement_); }
    sqlite3_stmt *get() const { return statement_; }

private:
    sqlite3_stmt *statement_ = nullptr;
};

// Quotes a name as an SQL identifier by doubling each embedded double quote: my"t becomes "my""t".
inline std::string sql_identifier(const std::string &name) {
    std::string text = "\"";
    for (const char c : name) {
        text += c == '"' ? std::string("\"\"") : std::string(1, c);
    }
    return text + "\"";
}

// Two lowercase digits per byte, high half first: the bytes 0x1f 0xa0 give "1fa0", and a length of
// 0 gives "".
inline std::string hex(const unsigned char *bytes, int length) {
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (int i = 0; i < length; ++i) {
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 0xf];
    }
    return text;
}

// Reverses hex. An odd length, or a pair that does not scan as hex, answers false, and *bytes may
// then hold part of the result. "ab" gives the single byte 0xab.
inline bool unhex(const std::string &text, std::string *bytes) {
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
inline std::vector<std::string> table_names(sqlite3 *db) {
    // The names come sorted, which sets the order in which a dump writes tables. The sqlite_
    // filter also leaves out sqlite_sequence, the table AUTOINCREMENT keeps. A failed prepare
    // gives an empty list.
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
    // Index of the next table in tables that step 151 writes.
    std::size_t next = 0;
};

struct Load {
    Connection target;
    std::ifstream in;
    // The number of tables load_table has committed on this handle.
    int tables = 0;
};

// Handles live in the program's lock (the handlers that use them run under it).
inline std::map<db_dump_h_t, std::unique_ptr<Dump>> g_dumps;
inline std::map<db_load_h_t, std::unique_ptr<Load>> g_loads;
inline unsigned long g_last_handle = 0;

// Writes one table; the number of rows, -1 on failure.
inline long dump_table(Dump &dump, const std::string &table) {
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
            // The double's raw bits go out as 16 hex digits, most significant first, so the value
            // reads back bit for bit. For example, 1.0 is written as r3ff0000000000000.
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
            // SQLITE_NULL, and any other type, is written as n.
            default:
                dump.out << " n";
                break;
            }
        }
        dump.out << "\n";
        ++rows;
    }
    // Rows already written stay in the file even when the step ends in an error or the stream
    // fails. The count is then -1.
    return step == SQLITE_DONE && dump.out ? rows : -1;
}

// Binds one dumped value; false when it does not read.
inline bool bind_value(sqlite3_stmt *statement, int index, const std::string &word) {
    if (word == "n") {
        return sqlite3_bind_null(statement, index) == SQLITE_OK;
    }
    // An empty word has no type letter to read.
    if (word.empty()) {
        return false;
    }
    const std::string rest = word.substr(1);
    std::string bytes;
    switch (word[0]) {
    case 'i':
        try {
            // A number out of range for 64 bits, or no number at all, makes std::stoll throw, and
            // that answers false.
            return sqlite3_bind_int64(statement, index, std::stoll(rest)) == SQLITE_OK;
        } catch (const std::exception &) {
            return false;
        }
    case 'r': {
        // Exactly 8 bytes are required. The first byte becomes the most significant one, matching
        // the order the dump writes them in.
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
        // SQLITE_TRANSIENT makes SQLite copy the bytes, which is needed because bytes is freed
        // when this function returns.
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
inline db_status_t load_table(Load &load, std::string *text, bool *done) {
    // Blank lines are skipped. If none but blank lines remain, the load is done and answers DB_OK
    // with "end of dump".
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
    // A header that does not read, or that has zero or fewer columns, answers DB_ERROR before
    // anything in the target changes.
    if (!(header >> word >> name_hex >> columns) || word != "table" || !unhex(name_hex, &table) || columns <= 0) {
        return DB_ERROR;
    }
    const std::vector<std::string> known = table_names(load.target.get());
    // A table the target lacks answers DB_NOT_FOUND, so no new tables are created. The header line
    // has already been read.
    if (std::find(known.begin(), known.end(), table) == known.end()) {
        return DB_NOT_FOUND;
    }
    std::string placeholders = "?";
    for (int i = 1; i < columns; ++i) {
        placeholders += ", ?";
    }
    sqlite3 *db = load.target.get();
    // BEGIN comes before the DELETE, so a row that fails to load brings back the table's old rows
    // on ROLLBACK.
    if (sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr) != SQLITE_OK) {
        return DB_ERROR;
    }
    // The INSERT has no column list, so a dumped column count that differs from the table's fails
    // the prepare or the step, and the load rolls back.
    Statement insert(db, "INSERT INTO " + sql_identifier(table) + " VALUES (" + placeholders + ")");
    bool loaded = insert.get() != nullptr &&
                  sqlite3_exec(db, ("DELETE FROM " + sql_identifier(table)).c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
    long rows = 0;
    // Lines starting with 'r' are rows. The next header line, or the end of the file, ends the
    // table.
    while (loaded && load.in.peek() == 'r' && std::getline(load.in, line)) {
        std::istringstream values(line);
        // Skips the leading word "row".
        values >> word;
        sqlite3_reset(insert.get());
        sqlite3_clear_bindings(insert.get());
        int index = 0;
        while (loaded && values >> word) {
            // A value beyond the column count, or one bind_value refuses, fails the row.
            loaded = ++index <= columns && bind_value(insert.get(), index, word);
        }
        // A row with fewer values than columns fails too.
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
    // Skipping whitespace means trailing newlines still leave done true on the last table.
    load.in >> std::ws;
    *done = load.in.peek() == std::char_traits<char>::eof();
    return DB_OK;
}

// The step's text as the caller's buffer takes it; *cut when it had to be shortened.
inline char *step_text(Reply &reply, std::string text, int size, bool *cut) {
    *cut = size <= 0 || text.size() >= static_cast<std::size_t>(size);
    if (*cut) {
        text.resize(size > 0 ? static_cast<std::size_t>(size - 1) : 0);
    }
    return reply.text(text);
}

inline db_dbid_t *dbid_cell(Reply &reply, sqlite3_int64 value) { return reply.make<db_dbid_t>(static_cast<db_dbid_t>(value)); }

// Two strings into buffers of the sizes the caller sent; 14 when one does not fit.
template <class Result>
db_status_t two_texts(const std::string &first, int first_size, const std::string &second, int second_size,
                      char *&first_out, char *&second_out, Result &, Reply &reply) {
    // Each text must fit with its terminator: a size of 5 holds at most 4 characters. When either
    // does not fit, neither output is set.
    if (static_cast<long>(first.size()) >= first_size || static_cast<long>(second.size()) >= second_size) {
        return DB_NAME_TOO_LONG;
    }
    first_out = reply.text(first);
    second_out = reply.text(second);
    return DB_OK;
}

// A null pointer reads as "".
inline std::string text_of(const char *text) { return text != nullptr ? text : ""; }

// A pathname of the server host ("\" read as "/").
inline std::string server_path(const char *pathname) {
    std::string path = text_of(pathname);
    std::replace(path.begin(), path.end(), '\\', '/');
    return path;
}

}  // namespace dbstandin::admin_support

#endif
