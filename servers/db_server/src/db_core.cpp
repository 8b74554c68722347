// Core of the database stand-in: SQLite wrapper, sessions, database creation, families.
#include "db_core.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>

#include "kssvclib/ks_home.h"
#include "kssvclib/ks_xdr.h"
#include "standin/journal.h"

namespace dbstandin {

// Declares add_<family>_family for each DB_FAMILY entry in db_families.inc; the constructor
// includes the same list again to call them in that order.
#define DB_FAMILY(family) void add_##family##_family(Core &core);
#include "db_families.inc"
#undef DB_FAMILY

namespace {

// Each database lives in this file inside the directory named by its pathname.
constexpr const char *kDatabaseFile = "vob_db.sqlite";

// Removes a database file with its write-ahead log; true when the database file existed.
bool remove_files(const std::filesystem::path &file) {
    std::error_code error;
    // The -wal and -shm companions are removed first, ignoring errors, since they may not exist.
    std::filesystem::remove(file.string() + "-wal", error);
    std::filesystem::remove(file.string() + "-shm", error);
    return std::filesystem::remove(file, error);
}

// db.record_args=1: each call appends "<procedure> <hash of its encoded arguments>" to the
// journal file "calls" (benchmarks that look for calls repeated with the same arguments).
void record_args(const CallContext &call, u_int number, xdrproc_t encode, void *args) {
    // Recording stays off unless db.record_args is exactly "1".
    if (call.personality("db.record_args") != "1") {
        return;
    }
    XDR *xdrs = ks_xdr_new();
    if (xdrs == nullptr) {
        return;
    }
    xdrstg_create(xdrs, 4096);
    // Each encoded byte is xored into the hash, which is then multiplied by a fixed prime; if
    // encoding fails the hash keeps its starting value.
    std::uint64_t hash = 1469598103934665603ull;
    if (encode(xdrs, args)) {
        u_int length = 0;
        const char *bytes = xdrstg_bytes(xdrs, &length);
        for (u_int i = 0; i < length; ++i) {
            hash = (hash ^ static_cast<unsigned char>(bytes[i])) * 1099511628211ull;
        }
    }
    xdrstg_destroy(xdrs);
    ks_xdr_delete(xdrs);
    char path[4096];
    // A failing home path skips the record; mkdir failing because the directory exists is ignored.
    if (ks_home_path(path, sizeof path, "db_server") != 0) {
        return;
    }
    mkdir(path, 0700);
    // The procedure number is written in decimal, since std::hex applies only to what follows it.
    std::ofstream(std::string(path) + "/calls", std::ios::app) << number << ' ' << std::hex << hash << '\n';
}

// The procedures that lock and unlock the area of the transaction (201, 202): the only
// writes a locked area takes.
bool locks_area(u_int number) { return number == 201 || number == 202; }

// Whether the area of the session's transaction is locked against writes.
bool area_locked(Session &session) {
    // True only when area_locks holds a row for the session's area; a failing query also reads as
    // unlocked.
    sqlite3_int64 area = 0;
    return session.db().scalar("SELECT area FROM area_locks WHERE area = ?", {session.area}, &area);
}

}  // namespace

Database::~Database() {
    // Cached statements are finalized before the handle closes, and a still-open transaction is
    // rolled back, so uncommitted work of a closing session is discarded.
    for (const auto &[sql, statement] : statements_) {
        sqlite3_finalize(statement);
    }
    if (db_ != nullptr) {
        if (sqlite3_get_autocommit(db_) == 0) {
            sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        }
        sqlite3_close_v2(db_);
    }
}

bool Database::open(const std::filesystem::path &file, bool create) {
    // Without create, opening a file that does not exist fails.
    const int flags = SQLITE_OPEN_READWRITE | (create ? SQLITE_OPEN_CREATE : 0);
    if (sqlite3_open_v2(file.c_str(), &db_, flags, nullptr) != SQLITE_OK) {
        return false;
    }
    // Readers do not block a writer of another session; the file alone holds the database.
    // Another session closing the file at the same moment holds it briefly: wait for that
    // here only, so that a transaction still fails at once on another session's write lock.
    sqlite3_busy_timeout(db_, 5000);
    // Commits reach the file system unsynced: they survive a crash of this process, only a crash
    // of the machine may lose them, which a stand-in can afford. Syncing at every checkpoint
    // (each last session closing a database) took a large share of a test VOB's set-up.
    const bool ready = exec("PRAGMA synchronous = OFF;") && exec("PRAGMA journal_mode = WAL;");
    sqlite3_busy_timeout(db_, 0);
    return ready;
}

bool Database::exec(const std::string &sql) {
    return sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
}

// Steps the statement to its end, storing each column three ways (int64, text, blob) so callers
// pick the form by index; null text becomes an empty string, and a null rows discards the results.
bool Database::run(sqlite3_stmt *statement, std::vector<Row> *rows) {
    int step = SQLITE_ROW;
    while ((step = sqlite3_step(statement)) == SQLITE_ROW) {
        Database::Row row;
        for (int column = 0; column < sqlite3_column_count(statement); ++column) {
            row.numbers.push_back(sqlite3_column_int64(statement, column));
            const auto *text = sqlite3_column_text(statement, column);
            row.texts.emplace_back(text != nullptr ? reinterpret_cast<const char *>(text) : "");
            const auto *blob = static_cast<const unsigned char *>(sqlite3_column_blob(statement, column));
            row.blobs.emplace_back(blob, blob + sqlite3_column_bytes(statement, column));
        }
        if (rows != nullptr) {
            rows->push_back(std::move(row));
        }
    }
    // A cached statement is reset, unbound and marked free for reuse; one prepared outside the
    // cache is finalized here, so callers never finalize.
    if (const auto cached = busy_.find(statement); cached != busy_.end()) {
        sqlite3_reset(statement);
        sqlite3_clear_bindings(statement);
        cached->second = false;
    } else {
        sqlite3_finalize(statement);
    }
    // True only when stepping ended with SQLITE_DONE; an error after some rows returns false with
    // those rows already stored.
    return step == SQLITE_DONE;
}

// Prepares sql with the integer parameters bound first; the next free parameter index in
// *index. Null when sql does not prepare.
sqlite3_stmt *Database::prepare(const std::string &sql, const std::vector<sqlite3_int64> &parameters, int *index) {
    sqlite3_stmt *statement = nullptr;
    const auto found = statements_.find(sql);
    // A cached statement is reused only while no other query holds it; busy_'s operator[] inserts
    // false for a statement it has not seen.
    if (found != statements_.end() && !busy_[found->second]) {
        statement = found->second;
        busy_[statement] = true;
    } else {
        // A busy duplicate is prepared fresh but never cached, so run finalizes it.
        if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK || statement == nullptr) {
            sqlite3_finalize(statement);
            return nullptr;
        }
        if (found == statements_.end()) {
            statements_.emplace(sql, statement);
            busy_[statement] = true;
        }
    }
    *index = 1;
    for (const sqlite3_int64 value : parameters) {
        sqlite3_bind_int64(statement, (*index)++, value);
    }
    return statement;
}

bool Database::query(const std::string &sql, const std::vector<sqlite3_int64> &parameters, std::vector<Row> *rows,
                     const std::vector<std::vector<unsigned char>> &blob_parameters) {
    int index = 0;
    sqlite3_stmt *statement = prepare(sql, parameters, &index);
    if (statement == nullptr) {
        return false;
    }
    for (const auto &blob : blob_parameters) {
        // SQLITE_TRANSIENT makes SQLite copy the bytes, so the blob vectors need not outlive the
        // call.
        sqlite3_bind_blob(statement, index++, blob.data(), static_cast<int>(blob.size()), SQLITE_TRANSIENT);
    }
    return run(statement, rows);
}

bool Database::query_texts(const std::string &sql, const std::vector<sqlite3_int64> &parameters,
                           const std::vector<std::string> &texts, std::vector<Row> *rows) {
    int index = 0;
    sqlite3_stmt *statement = prepare(sql, parameters, &index);
    if (statement == nullptr) {
        return false;
    }
    for (const auto &text : texts) {
        sqlite3_bind_text(statement, index++, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
    }
    return run(statement, rows);
}

// Answers column 0 of the first row; false when the query fails or returns no row, leaving *value
// untouched.
bool Database::scalar(const std::string &sql, const std::vector<sqlite3_int64> &parameters, sqlite3_int64 *value) {
    std::vector<Row> rows;
    if (!query(sql, parameters, &rows) || rows.empty() || rows[0].numbers.empty()) {
        return false;
    }
    *value = rows[0].numbers[0];
    return true;
}

// Rows changed by the latest INSERT, UPDATE or DELETE on this connection.
int Database::changes() const { return sqlite3_changes(db_); }

bool Database::meta(const std::string &key, sqlite3_int64 *value) {
    std::vector<Row> rows;
    // Reads the meta table's integer for key, bound as text; false when the key has no row.
    if (!query_texts("SELECT value FROM meta WHERE key = ?", {}, {key}, &rows) || rows.empty()) {
        return false;
    }
    *value = rows[0].numbers[0];
    return true;
}

std::vector<unsigned char> oid_blob(const tbs_oid_t &oid) {
    return std::vector<unsigned char>(oid.bytes, oid.bytes + sizeof oid.bytes);
}

tbs_oid_t blob_oid(const std::vector<unsigned char> &blob) {
    tbs_oid_t oid{};
    // A shorter blob leaves the remaining bytes zero; a longer one is cut to the record's size.
    std::copy_n(blob.begin(), std::min(blob.size(), sizeof oid.bytes), oid.bytes);
    return oid;
}

long number(const CallContext &call, const char *key, long fallback) {
    const std::string text = call.personality(key);
    try {
        // An empty or unparsable personality gives fallback; stol takes a leading number, so "12x"
        // gives 12, and an out-of-range number gives fallback.
        return text.empty() ? fallback : std::stol(text);
    } catch (const std::exception &) {
        return fallback;
    }
}

std::set<long> number_list(const std::string &text) {
    std::set<long> numbers;
    std::stringstream words(text);
    for (std::string word; std::getline(words, word, ',');) {
        try {
            // Unparsable words are skipped and duplicates collapse: "11,x,9,11" gives {9, 11}.
            numbers.insert(std::stol(word));
        } catch (const std::exception &) {
        }
    }
    return numbers;
}

void write_journal(const std::string &key, const std::string &value) {
    standin::write_journal("db_server", key, value);
}

std::filesystem::path database_file(const char *db_pathname) {
    // A null pathname counts as empty, giving the bare relative file name; backslashes become
    // slashes.
    std::string path = db_pathname != nullptr ? db_pathname : "";
    std::replace(path.begin(), path.end(), '\\', '/');
    return std::filesystem::path(path) / kDatabaseFile;
}

Batch next_batch(const CallContext &call, const std::vector<db_dbid_t> &listing, const db_rcursor_h_t *cursor,
                 int most_wanted) {
    Batch batch;
    // A cursor past the listing's end is clamped to it, giving an empty batch.
    const std::size_t start = std::min<std::size_t>(cursor != nullptr ? *cursor : 0, listing.size());
    std::size_t size = static_cast<std::size_t>(std::max(most_wanted, 0));
    const long batch_size = number(call, "db.batch_size", 0);
    if (batch_size > 0) {
        size = std::min(size, static_cast<std::size_t>(batch_size));
    }
    // With 10 dbids, cursor 4, most_wanted 5 and db.batch_size 3, size is 3 and end is 7: items 4
    // to 6 are answered and the next cursor is 7. Reaching the end answers cursor 0.
    const std::size_t end = std::min(listing.size(), start + size);
    batch.items.assign(listing.begin() + static_cast<std::ptrdiff_t>(start),
                       listing.begin() + static_cast<std::ptrdiff_t>(end));
    batch.cursor = end < listing.size() ? end : 0;
    // bound is most_wanted, not the size after db.batch_size limits it.
    batch.bound = std::max(most_wanted, 0);
    // For an oversize call bound grows by 3 and the items are padded with invented dbids counting
    // from 1000 plus their position.
    if (call.oversize()) {
        batch.bound += 3;
        while (static_cast<int>(batch.items.size()) < batch.bound) {
            batch.items.push_back(static_cast<db_dbid_t>(1000 + batch.items.size()));
        }
    }
    return batch;
}

namespace {


}  // namespace

Core::Core() : Program(DB_PROGRAM, DB_VERSION, "db") {
#define DB_FAMILY(family) add_##family##_family(*this);
#include "db_families.inc"
#undef DB_FAMILY
}

Session *Core::find(db_db_h_t dbh, unsigned long connection) {
    // A null handle looks up -1, which open_session never hands out; a session held by another
    // connection also answers null.
    const auto found = sessions_.find(dbh != nullptr ? dbh->index : -1);
    return found != sessions_.end() && found->second->connection == connection ? found->second.get() : nullptr;
}

void Core::add_procedure(const Records &records, std::shared_ptr<const void> handler, Access access) {
    standin::Procedure procedure;
    procedure.number = records.number;
    procedure.name = records.name;
    // Every call runs through this wrapper: decode arguments, run the handler under the checks its
    // access needs, send the result, free the arguments.
    procedure.serve = [this, records, handler, access](CallContext &call, ks_svc_xprt_t *xprt) {
        // Procedures marked by newer_procedure answer with a no-procedure error when
        // db.older_server is "1".
        if (newer_.count(records.number) != 0 && call.personality("db.older_server") == "1") {
            ks_svcerr_noproc(xprt);
            return;
        }
        // Plain C records, zeroed as the decoder expects them.
        const std::unique_ptr<void, void (*)(void *)> args(std::calloc(1, records.over_size), std::free);
        const std::unique_ptr<void, void (*)(void *)> result(std::calloc(1, records.back_size), std::free);
        if (args == nullptr || result == nullptr) {
            ks_svcerr_systemerr(xprt);
            return;
        }
        // Partially decoded arguments are freed before the decode error is sent.
        if (!ks_svc_getargs(xprt, records.encode_over, args.get())) {
            ks_svc_freeargs(xprt, records.encode_over, args.get());
            ks_svcerr_decode(xprt);
            return;
        }
        record_args(call, records.number, records.encode_over, args.get());
        Reply reply;
        // status_offset locates the status field in the result record, so forced answers and
        // access failures can set it without knowing the record type.
        auto &status = *reinterpret_cast<db_status_t *>(static_cast<char *>(result.get()) + records.status_offset);
        std::int32_t forced = 0;
        // A forced answer skips the handler altogether and only sets the status.
        if (call.answer_forced(forced)) {
            status = static_cast<db_status_t>(forced);
        } else if (access == Access::none) {
            // Handlers with no access run without the mutex and with a null session.
            records.run(handler.get(), nullptr, call, args.get(), result.get(), reply);
        } else {
            // The mutex is held through session lookup and handler, so session handlers run one at
            // a time and no session can be closed under them.
            std::lock_guard lock(mutex_);
            Session *session = find(records.dbh(args.get()), call.connection());
            // A write needs a session in a transaction begun with write intent; otherwise the
            // status is DB_ERROR.
            const bool writing = session != nullptr && session->in_transaction &&
                                 session->trans_intent == DB_INTENT_WRITE;
            if (session == nullptr || (access == Access::write && !writing)) {
                status = DB_ERROR;
            } else if (access == Access::write && !locks_area(records.number) && area_locked(*session)) {
                status = DB_WRITE_LOCKED;
            } else {
                if (access == Access::write) ++writes_;
                records.run(handler.get(), session, call, args.get(), result.get(), reply);
            }
        }
        if (!ks_svc_sendreply(xprt, records.encode_back, result.get())) {
            ks_svcerr_systemerr(xprt);
        }
        // Runs on every path that got past decoding, after the reply is sent.
        ks_svc_freeargs(xprt, records.encode_over, args.get());
    };
    add(std::move(procedure));
}

int Core::open_session(std::unique_ptr<Session> session) {
    std::lock_guard lock(mutex_);
    int index = 0;
    // Takes the smallest free index, so closed handles are reused: with sessions 0 and 2 open the
    // next is 1.
    while (sessions_.count(index) != 0) {
        ++index;
    }
    sessions_[index] = std::move(session);
    return index;
}

bool Core::close_session(db_db_h_t dbh, unsigned long connection) {
    std::lock_guard lock(mutex_);
    if (find(dbh, connection) == nullptr) {
        return false;
    }
    // Erasing destroys the session and its Database, which rolls back any open transaction.
    return sessions_.erase(dbh->index) != 0;
}

void Core::detach_vob(const char *vob_storage) {
    std::string storage = vob_storage != nullptr ? vob_storage : "";
    std::replace(storage.begin(), storage.end(), '\\', '/');
    if (storage.empty()) return;
    // The trailing slash keeps a root such as /x/vob from matching files under /x/vob2; empty
    // storage detaches nothing.
    const std::string root = std::filesystem::path(storage).lexically_normal().string() + "/";
    std::lock_guard lock(mutex_);
    std::erase_if(sessions_, [&](const auto &entry) {
        return entry.second->file.lexically_normal().string().starts_with(root);
    });
}

void Core::connection_closed(unsigned long connection) {
    std::lock_guard lock(mutex_);
    // Sessions of a closed connection are dropped, each Database rolling back its open
    // transaction.
    std::erase_if(sessions_, [&](const auto &entry) { return entry.second->connection == connection; });
}

std::optional<std::uint32_t> Core::gauge(const std::string &name) const {
    // Only sessions and writes are known gauges; writes counts the calls admitted as writes.
    if (name != "sessions" && name != "writes") {
        return std::nullopt;
    }
    std::lock_guard lock(mutex_);
    if (name == "writes") return writes_;
    return static_cast<std::uint32_t>(sessions_.size());
}

db_status_t Core::create_database(const char *db_pathname, long schema_version) {
    std::lock_guard lock(mutex_);
    const std::filesystem::path file = database_file(db_pathname);
    std::error_code error;
    // Directories are created first, ignoring errors; an existing file answers DB_EXISTS
    // untouched.
    std::filesystem::create_directories(file.parent_path(), error);
    if (std::filesystem::exists(file)) {
        return DB_EXISTS;
    }
    tbs_oid_t oid{};
    std::random_device random;
    // Each byte of the new VOB object's oid comes from std::random_device.
    for (auto &byte : oid.bytes) {
        byte = static_cast<unsigned char>(random());
    }
    bool made = false;
    {
        Database database;
        // The meta rows, the VOB object row with dbid kVobObject and every family's schema are
        // created in one transaction; once a step fails, made stops the later ones.
        made = database.open(file, true) && database.exec("BEGIN") &&
               database.exec("CREATE TABLE meta (key TEXT PRIMARY KEY, value INTEGER);"
                             "CREATE TABLE objects (dbid INTEGER PRIMARY KEY AUTOINCREMENT, oid BLOB, mtype INTEGER,"
                             " type INTEGER, name TEXT, flags INTEGER, master INTEGER DEFAULT 0);"
                             "CREATE INDEX objects_by_oid ON objects (oid);"
                             "INSERT INTO meta VALUES ('gen_num', 1), ('second_version', 0);") &&
               database.query("INSERT INTO meta VALUES ('schema_version', ?)", {schema_version}, nullptr) &&
               database.query("INSERT INTO objects (dbid, mtype, type, name, flags, oid) VALUES (?, ?, 0, 'vob', 0, ?)",
                              {kVobObject, VOB_MTYPE_VOB}, nullptr, {oid_blob(oid)});
        for (const std::string &sql : schema_) {
            made = made && database.exec(sql);
        }
        made = made && database.exec("COMMIT");
    }
    // The inner scope has already closed the Database, rolling back an uncommitted transaction,
    // before its files are removed.
    if (!made) {
        remove_files(file);
        return DB_ERROR;
    }
    return DB_OK;
}

db_status_t Core::remove_database(const char *db_pathname) {
    std::lock_guard lock(mutex_);
    const std::filesystem::path file = database_file(db_pathname);
    for (const auto &[index, session] : sessions_) {
        // A database with any session open on the same file path answers DB_IN_USE and stays.
        if (session->file == file) {
            return DB_IN_USE;
        }
    }
    // DB_NOT_FOUND when the database file did not exist.
    return remove_files(file) ? DB_OK : DB_NOT_FOUND;
}

std::vector<standin::Registration> Core::registrations() const {
    standin::Registration registration;
    registration.path = registration_path_;
    registration.service = "db_server";
    return {registration};
}

tbs_status_t Core::personality_changed(const std::string &key, const std::string &value) {
    if (key == "db.registration_path") {
        // db.registration_path sets the path that registrations() answers; other keys are accepted
        // without effect.
        registration_path_ = value;
    }
    return TBS_ST_OK;
}

std::unique_ptr<standin::Program> make_db_program() { return std::make_unique<Core>(); }

}  // namespace dbstandin
