/* Core of the database stand-in: the SQLite wrapper, sessions and their transactions, the
 * registration of handlers and the schema set-up. The procedures live in family files.
 *
 * Adding a family of procedures:
 *   1. Create servers/db_server/src/<family>.cpp (the stem a C identifier, usually the name
 *      of the family's .dbproto file). The build finds it (every .cpp of src/ except
 *      db_core.cpp and journal.cpp is a family) and calls, once, from the program's
 *      constructor, in file-name order:
 *          namespace dbstandin { void add_<family>_family(Core &core); }
 *      Keep everything else of the file in an anonymous namespace.
 *   2. In that function register the handlers, each with the records of its declaration
 *      (Args<N>, Result<N>); a handler is a plain function, or a lambda without captures:
 *          core.serve<N>([](CallContext &call, Args<N> &args, Result<N> &result, Reply &reply) {...});
 *          core.serve_read<N>([](Session &session, CallContext &call, Args<N> &args,
 *                                Result<N> &result, Reply &reply) {...});
 *          core.serve_write<N>(same form);
 *      (auto & for args and result works too: the lambda is compiled for those records
 *      only.) A family with many procedures keeps its handlers in several files, one per
 *      kind of object, each with its own add_<family>_<kind>_family.
 *      serve: no session, no lock held (a procedure "on client").
 *      serve_read: the session of args.dbh, found under the program's lock, which is held
 *          while the handler runs; an unknown handle, or one that another connection
 *          opened, answers 1. Reads work inside and outside a transaction.
 *      serve_write: as serve_read, and the session must be in a write transaction (1
 *          otherwise); in an area locked by procedure 201 (table area_locks of the
 *          transaction family) every write but 201 and 202 answers 11; an aborted
 *          transaction undoes every write made through session.db().
 *      A forced status (fault injection) is answered before any handler runs. Handlers that
 *      hold the lock must not call the Core's locking members (create_database,
 *      remove_database, open_session, close_session).
 *   3. Tables: core.add_schema("CREATE TABLE ...;") in the family function; the statements
 *      run when a database is created, after the core's tables (meta, objects).
 *   4. A procedure newer servers have: core.newer_procedure(N). With the switch
 *      "db.older_server" set to 1 it answers "procedure unavailable" (the client sees 12).
 *   5. Batch readers: next_batch() cuts the listing and gives the cursor; see below.
 * A build directory may keep to some families while others are being written:
 *   cmake -DDB_STANDIN_FAMILIES="connection;transaction;object" ...
 *
 * Core tables:
 *   meta (key TEXT PRIMARY KEY, value INTEGER)   "gen_num", "schema_version", ...
 *   objects (dbid INTEGER PRIMARY KEY AUTOINCREMENT, oid BLOB, mtype INTEGER, type INTEGER,
 *            name TEXT, flags INTEGER, master INTEGER)   the VOB object is dbid 1
 */
#ifndef DBSTANDIN_DB_CORE_H
#define DBSTANDIN_DB_CORE_H

#include <sqlite3.h>

#include <cstddef>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include "dbstandin/db_program.h"
#include "dbwirelib/db_procedure.h"
#include "standin/program.h"

namespace dbstandin {

using standin::CallContext;

constexpr db_dbid_t kVobObject = 1;

// Storage for what a result record points to, alive until the reply has been sent.
class Reply {
public:
    template <class T>
    T *make(T value) {
        auto cell = std::make_shared<T>(value);
        T *raw = cell.get();
        kept_.push_back(std::move(cell));
        return raw;
    }
    template <class T>
    T *array(const std::vector<T> &values) {
        auto cells = std::make_shared<std::vector<T>>(values);
        T *raw = cells->data();
        kept_.push_back(std::move(cells));
        return raw;
    }
    char *text(const std::string &value) {
        auto cell = std::make_shared<std::string>(value);
        char *raw = cell->data();
        kept_.push_back(std::move(cell));
        return raw;
    }

private:
    std::vector<std::shared_ptr<void>> kept_;
};

// One SQLite connection, closed with the object (an open transaction is rolled back and its
// write lock freed).
class Database {
public:
    Database() = default;
    Database(const Database &) = delete;
    Database &operator=(const Database &) = delete;
    ~Database();

    bool open(const std::filesystem::path &file, bool create);
    bool exec(const std::string &sql);

    // Each row's columns as integers, texts and blobs.
    struct Row {
        std::vector<sqlite3_int64> numbers;
        std::vector<std::string> texts;
        std::vector<std::vector<unsigned char>> blobs;
    };
    // Runs sql with the integer parameters bound first, then the blobs; rows may be null.
    bool query(const std::string &sql, const std::vector<sqlite3_int64> &parameters, std::vector<Row> *rows,
               const std::vector<std::vector<unsigned char>> &blob_parameters = {});
    // Runs sql with the parameters as texts (bound in order after the integers).
    bool query_texts(const std::string &sql, const std::vector<sqlite3_int64> &parameters,
                     const std::vector<std::string> &texts, std::vector<Row> *rows);
    // The integer of the first column of the first row; false when no row or an error.
    bool scalar(const std::string &sql, const std::vector<sqlite3_int64> &parameters, sqlite3_int64 *value);
    // Rows the last write changed.
    int changes() const;

    bool meta(const std::string &key, sqlite3_int64 *value);

private:
    sqlite3_stmt *prepare(const std::string &sql, const std::vector<sqlite3_int64> &parameters, int *index);
    // Steps the statement to its end, collecting the rows; hands it back to the cache.
    bool run(sqlite3_stmt *statement, std::vector<Row> *rows);

    sqlite3 *db_ = nullptr;
    // Prepared statements by their text, kept for the connection's life: a session asks the
    // same few queries over and over, and compiling them cost more than running them. One in
    // use (busy_) is not handed out twice: a second user gets a statement of its own.
    std::unordered_map<std::string, sqlite3_stmt *> statements_;
    std::unordered_map<sqlite3_stmt *, bool> busy_;
};

// An open database of a client. It belongs to the connection that opened it: calls from
// other connections do not find it, and it ends when that connection closes.
struct Session {
    unsigned long connection = 0;
    std::filesystem::path file;
    std::unique_ptr<Database> database;
    db_intent_t intent = DB_INTENT_READ;
    bool in_transaction = false;
    db_intent_t trans_intent = DB_INTENT_READ;
    db_area_t area = DB_AREA_MAIN;

    Database &db() { return *database; }
};

// The bytes of an oid as a blob and back.
std::vector<unsigned char> oid_blob(const tbs_oid_t &oid);
tbs_oid_t blob_oid(const std::vector<unsigned char> &blob);

// A personality switch as a number; fallback when unset or not a number.
long number(const CallContext &call, const char *key, long fallback);
// "1,2,3" as a set of numbers; words that are not numbers are skipped.
std::set<long> number_list(const std::string &text);
// Keeps value under key in the journal that tests read.
void write_journal(const std::string &key, const std::string &value);
// The database file of a database pathname ("\" read as "/").
std::filesystem::path database_file(const char *db_pathname);

/* One batch of a listing that a batch reader answers. cursor is the caller's cursor (null
 * or 0 for the first batch); the batch has at most min(most_wanted, switch "db.batch_size")
 * items (the switch unset: most_wanted). The returned cursor is the position after the
 * batch, 0 once the batch holds the last items. Under an oversize fault the batch holds
 * more than most_wanted items. */
struct Batch {
    std::vector<db_dbid_t> items;
    db_rcursor_h_t cursor = 0;
    int bound = 0;
};
Batch next_batch(const CallContext &call, const std::vector<db_dbid_t> &listing, const db_rcursor_h_t *cursor,
                 int most_wanted);

// The records of procedure N, and the forms of its handler: plain functions (a lambda
// without captures converts to one), so each handler is compiled once, as itself.
template <u_int N>
using Args = typename db_procedure<N>::over;
template <u_int N>
using Result = typename db_procedure<N>::back;
template <u_int N>
using Handler = void (*)(CallContext &call, Args<N> &args, Result<N> &result, Reply &reply);
template <u_int N>
using SessionHandler = void (*)(Session &session, CallContext &call, Args<N> &args, Result<N> &result, Reply &reply);

class Core : public standin::Program {
public:
    Core();

    template <u_int N>
    void serve(Handler<N> handler) {
        serve_as<N>(handler, Access::none);
    }
    template <u_int N>
    void serve_read(SessionHandler<N> handler) {
        serve_as<N>(handler, Access::read);
    }
    template <u_int N>
    void serve_write(SessionHandler<N> handler) {
        serve_as<N>(handler, Access::write);
    }
    // Handlers that capture something: compiled once per handler.
    template <u_int N, class F>
        requires(!std::is_convertible_v<F, Handler<N>>)
    void serve(F handler) {
        serve_as<N>(std::move(handler), Access::none);
    }
    template <u_int N, class F>
        requires(!std::is_convertible_v<F, SessionHandler<N>>)
    void serve_read(F handler) {
        serve_as<N>(std::move(handler), Access::read);
    }
    template <u_int N, class F>
        requires(!std::is_convertible_v<F, SessionHandler<N>>)
    void serve_write(F handler) {
        serve_as<N>(std::move(handler), Access::write);
    }

    void add_schema(std::string sql) { schema_.push_back(std::move(sql)); }
    void newer_procedure(u_int number) { newer_.insert(number); }

    // Creates a database of the schema version; 16 when it exists.
    db_status_t create_database(const char *db_pathname, long schema_version);
    // Deletes a database; 15 while a session has it open, 2 when there is none.
    db_status_t remove_database(const char *db_pathname);
    // Keeps the session (of session->connection); its index for the client's handle.
    int open_session(std::unique_ptr<Session> session);
    // Ends the session of the handle that the connection opened; false when it has none.
    bool close_session(db_db_h_t dbh, unsigned long connection);
    // Ends every session, of any connection, on a database under the VOB storage directory.
    void detach_vob(const char *vob_storage);

    std::vector<standin::Registration> registrations() const override;
    tbs_status_t personality_changed(const std::string &key, const std::string &value) override;
    // Ends every session the connection opened.
    void connection_closed(unsigned long connection) override;
    // "sessions": the sessions open now; "writes": the write procedures run since the start.
    std::optional<std::uint32_t> gauge(const std::string &name) const override;

private:
    enum class Access { none, read, write };

    // What the core needs of procedure N without its record types: the records' sizes and
    // encoders, where the result's status lies, the handle in the arguments, and the call of
    // its handler.
    struct Records {
        u_int number = 0;
        const char *name = nullptr;
        xdrproc_t encode_over = nullptr;
        xdrproc_t encode_back = nullptr;
        std::size_t over_size = 0;
        std::size_t back_size = 0;
        std::size_t status_offset = 0;
        db_db_h_t (*dbh)(const void *over) = nullptr;
        void (*run)(const void *handler, Session *session, CallContext &call, void *over, void *back,
                    Reply &reply) = nullptr;
    };

    template <u_int N>
    static db_db_h_t dbh_of(const void *over) {
        if constexpr (requires(const Args<N> &args) { args.dbh; }) {
            return static_cast<const Args<N> *>(over)->dbh;
        } else {
            return nullptr;
        }
    }
    template <u_int N, class F>
    static void run(const void *handler, Session *session, CallContext &call, void *over, void *back, Reply &reply) {
        const F &serve = *static_cast<const F *>(handler);
        auto &args = *static_cast<Args<N> *>(over);
        auto &result = *static_cast<Result<N> *>(back);
        if constexpr (std::is_invocable_v<const F &, Session &, CallContext &, Args<N> &, Result<N> &, Reply &>) {
            serve(*session, call, args, result, reply);
        } else {
            serve(call, args, result, reply);
        }
    }
    template <u_int N, class F>
    void serve_as(F handler, Access access) {
        using P = db_procedure<N>;
        static_assert(std::is_trivially_destructible_v<Args<N>> && std::is_trivially_destructible_v<Result<N>>);
        const Records records{N,
                              P::name,
                              reinterpret_cast<xdrproc_t>(P::encode_over),
                              reinterpret_cast<xdrproc_t>(P::encode_back),
                              sizeof(Args<N>),
                              sizeof(Result<N>),
                              offsetof(Result<N>, status),
                              dbh_of<N>,
                              run<N, F>};
        add_procedure(records, std::make_shared<const F>(std::move(handler)), access);
    }

    /* Registers a procedure: decodes its arguments into a zeroed record, answers a forced
     * status or runs the handler (for read and write access under the program's lock, with
     * the session of the arguments' handle: 1 when there is none, or for write access when
     * it is not in a write transaction), sends the result and frees the arguments. */
    void add_procedure(const Records &records, std::shared_ptr<const void> handler, Access access);

    Session *find(db_db_h_t dbh, unsigned long connection);

    mutable std::mutex mutex_;
    std::map<int, std::unique_ptr<Session>> sessions_;
    std::uint32_t writes_ = 0;  // write procedures run (under mutex_)
    std::vector<std::string> schema_;
    std::set<u_int> newer_;
    std::string registration_path_;
};

}  // namespace dbstandin

#endif
