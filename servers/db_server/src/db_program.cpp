// The database stand-in program.
#include "dbstandin/db_program.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <sstream>
#include <vector>

#include "dbwirelib/db_proc_table.h"
#include "kssvclib/ks_home.h"

namespace dbstandin {
namespace {

using standin::CallContext;
using standin::Procedure;

// The file that database_file appends to a database pathname; that pathname names a directory,
// which create makes on demand.
constexpr const char *kDatabaseFile = "vob_db.sqlite";
// The schema version that procedure 219 creates with. Procedure 322 compares against it to pick
// feature level 5 rather than 9 when the switch db.feature_level is unset.
constexpr long kLevel9Schema = 54;
// The dbid of the VOB object row that create inserts and procedure 322 reads back.
constexpr db_dbid_t kVobObject = 1;

// Storage for what a result record points to, alive until the reply has been sent.
class Reply {
public:
    // Copies value into a shared cell kept by the Reply, so the returned pointer lives as long as
    // the Reply. The serve lambda keeps that Reply until after ks_svc_sendreply has encoded the
    // result.
    template <class T>
    T *make(T value) {
        auto cell = std::make_shared<T>(value);
        T *raw = cell.get();
        kept_.push_back(std::move(cell));
        return raw;
    }
    // Copies the whole vector and points at the copy's first element, so later changes to values
    // do not reach the reply.
    template <class T>
    T *array(const std::vector<T> &values) {
        auto cells = std::make_shared<std::vector<T>>(values);
        T *raw = cells->data();
        kept_.push_back(std::move(cells));
        return raw;
    }
    // The string's own buffer is NUL-terminated, so the pointer serves the encoder as a C string.
    char *text(const std::string &value) {
        auto cell = std::make_shared<std::string>(value);
        char *raw = cell->data();
        kept_.push_back(std::move(cell));
        return raw;
    }

private:
    // The cells are held as shared_ptr<void>, which still runs each type's own destructor when the
    // Reply is destroyed.
    std::vector<std::shared_ptr<void>> kept_;
};

// Reads backslashes as slashes, so `\vobs\a` becomes `/vobs/a`; a null pathname becomes the empty
// path.
std::filesystem::path host_path(const char *pathname) {
    std::string path = pathname != nullptr ? pathname : "";
    std::replace(path.begin(), path.end(), '\\', '/');
    return path;
}

// For example `\vobs\a` gives /vobs/a/vob_db.sqlite, while a null pathname gives the relative path
// vob_db.sqlite.
std::filesystem::path database_file(const char *db_pathname) { return host_path(db_pathname) / kDatabaseFile; }

// Writes a .tmp sibling first and renames it over the target, so a reader sees either the old
// value or the whole new one. When the home path cannot be found, nothing is written.
void write_journal(const std::string &key, const std::string &value) {
    char directory[4096];
    if (ks_home_path(directory, sizeof directory, "db_server") != 0) {
        return;
    }
    // The result is ignored because an existing directory is the usual case; only the last level
    // of the path is created here.
    mkdir(directory, 0700);
    const std::string path = std::string(directory) + "/" + key;
    std::ofstream(path + ".tmp", std::ios::trunc) << value;
    std::filesystem::rename(path + ".tmp", path);
}

// Each comma-separated word goes through std::stol, which reads a leading number and ignores what
// follows it. So "11,x,9a,11" gives {9, 11}: "x" throws and is skipped, and the duplicate
// collapses.
std::set<long> number_list(const std::string &text) {
    std::set<long> numbers;
    std::stringstream words(text);
    for (std::string word; std::getline(words, word, ',');) {
        try {
            numbers.insert(std::stol(word));
        } catch (const std::exception &) {
        }
    }
    return numbers;
}

// Reads a switch through call.personality. For example, an unset or empty switch gives fallback,
// "abc" or an out-of-range number gives fallback, and "3x" gives 3.
long number(const CallContext &call, const char *key, long fallback) {
    const std::string text = call.personality(key);
    try {
        return text.empty() ? fallback : std::stol(text);
    } catch (const std::exception &) {
        return fallback;
    }
}

// One SQLite database, closed with the object.
class Database {
public:
    Database() = default;
    Database(const Database &) = delete;
    Database &operator=(const Database &) = delete;
    // sqlite3_open_v2 usually sets db_ even when opening fails, so that handle is closed here too.
    ~Database() {
        if (db_ != nullptr) {
            sqlite3_close(db_);
        }
    }

    // Always opens read-write; create adds SQLITE_OPEN_CREATE. Without it a missing file fails to
    // open instead of appearing empty.
    bool open(const std::filesystem::path &file, bool create) {
        const int flags = SQLITE_OPEN_READWRITE | (create ? SQLITE_OPEN_CREATE : 0);
        return sqlite3_open_v2(file.c_str(), &db_, flags, nullptr) == SQLITE_OK;
    }
    // sqlite3_exec runs several semicolon-separated statements in one call and stops at the first
    // error; create relies on this for its table set-up.
    bool exec(const std::string &sql) { return sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK; }

    // Runs sql with integer parameters; each row's columns as integers and texts.
    struct Row {
        std::vector<sqlite3_int64> numbers;
        std::vector<std::string> texts;
        std::vector<std::vector<unsigned char>> blobs;
    };
    // Integers bind first at positions 1..n, then the blobs continue that numbering, so the
    // placeholders in sql must follow that order. rows may be null for statements whose rows are
    // not wanted; they are still stepped.
    bool query(const std::string &sql, const std::vector<sqlite3_int64> &parameters, std::vector<Row> *rows,
               const std::vector<std::vector<unsigned char>> &blob_parameters = {}) {
        sqlite3_stmt *statement = nullptr;
        if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) {
            return false;
        }
        int index = 1;
        for (const sqlite3_int64 value : parameters) {
            sqlite3_bind_int64(statement, index++, value);
        }
        for (const auto &blob : blob_parameters) {
            sqlite3_bind_blob(statement, index++, blob.data(), static_cast<int>(blob.size()), SQLITE_TRANSIENT);
        }
        // Only the last step code matters: it decides the return value after the loop.
        int step = SQLITE_ROW;
        while ((step = sqlite3_step(statement)) == SQLITE_ROW) {
            Row row;
            for (int column = 0; column < sqlite3_column_count(statement); ++column) {
                row.numbers.push_back(sqlite3_column_int64(statement, column));
                const auto *text = sqlite3_column_text(statement, column);
                row.texts.emplace_back(text != nullptr ? reinterpret_cast<const char *>(text) : "");
                // sqlite3_column_bytes follows sqlite3_column_blob, so the count is the size of
                // the blob form of the value. A NULL column gives a null pointer and 0 bytes,
                // which makes an empty vector.
                const auto *blob = static_cast<const unsigned char *>(sqlite3_column_blob(statement, column));
                row.blobs.emplace_back(blob, blob + sqlite3_column_bytes(statement, column));
            }
            if (rows != nullptr) {
                rows->push_back(std::move(row));
            }
        }
        sqlite3_finalize(statement);
        // Only SQLITE_DONE is success. An error part-way still leaves the rows read so far in rows
        // and returns false.
        return step == SQLITE_DONE;
    }

    // False when the query fails or the key has no row; *value is then left untouched.
    bool meta(const std::string &key, sqlite3_int64 *value) {
        std::vector<Row> rows;
        if (!query("SELECT value FROM meta WHERE key = '" + key + "'", {}, &rows) || rows.empty()) {
            return false;
        }
        *value = rows[0].numbers[0];
        return true;
    }

private:
    sqlite3 *db_ = nullptr;
};

// The session's index in sessions_ is the handle the client gets back. Procedure 337 sets intent
// and procedure 5 changes it; nothing else here reads it.
struct Session {
    std::filesystem::path file;
    std::unique_ptr<Database> database;
    db_intent_t intent = DB_INTENT_READ;
};

class DbProgram : public standin::Program {
public:
    // Each serve<N> call below adds one Procedure. Handlers that touch sessions_ or database files
    // take mutex_ themselves, directly or through create and remove.
    DbProgram() : Program(DB_PROGRAM, DB_VERSION, "db") {
        // Level negotiation: the offered level is accepted only if it is in the switch db.levels
        // (default "11,10,9"). For example, offering 12 answers DB_INCOMPATIBLE with no
        // level_accepted.
        serve<1>([](CallContext &call, auto &args, auto &result, Reply &reply) {
            const std::set<long> levels = number_list(call.personality("db.levels", "11,10,9"));
            if (levels.count(static_cast<long>(args.level_offered)) == 0) {
                result.status = DB_INCOMPATIBLE;
                return;
            }
            result.level_accepted = reply.make<ks_uint32_t>(args.level_offered);
        });
        // Reports the switch db.max_open_dbs, or 2 when it is unset; procedure 337 does not check
        // this count.
        serve<221>([](CallContext &call, auto &, auto &result, Reply &reply) {
            result.max_users = reply.make<int>(static_cast<int>(number(call, "db.max_open_dbs", 2)));
        });
        // Procedure 219 always creates at schema 54, while procedure 374 takes the version from
        // its caller.
        serve<219>([this](CallContext &, auto &args, auto &result, Reply &) {
            result.status = create(args.db_pathname, kLevel9Schema);
        });
        serve<374>([this](CallContext &, auto &args, auto &result, Reply &) {
            result.status = create(args.db_pathname, args.schema_version);
        });
        // Procedures 2 and 476 both remove; 476 also journals the login under delete_login, empty
        // when it is null.
        serve<2>([this](CallContext &, auto &args, auto &result, Reply &) { result.status = remove(args.db_pathname); });
        serve<476>([this](CallContext &, auto &args, auto &result, Reply &) {
            write_journal("delete_login", args.login != nullptr ? args.login : "");
            result.status = remove(args.db_pathname);
        });
        // Opens the file directly, without a session or mutex_, and without create. A missing file
        // or a missing schema_version row answers DB_NOT_FOUND. second_version is always answered
        // as 0.
        serve<207>([](CallContext &, auto &args, auto &result, Reply &reply) {
            Database database;
            sqlite3_int64 schema = 0;
            if (!database.open(database_file(args.db_pathname), false) || !database.meta("schema_version", &schema)) {
                result.status = DB_NOT_FOUND;
                return;
            }
            result.schema_version = reply.make<long>(static_cast<long>(schema));
            result.second_version = reply.make<long>(0);
        });
        // Journals the first character of host_initial. For example, db.schema_versions "54,80,90"
        // with most_wanted 2 gives [54,80] and bound 2. Under oversize, the sorted list is resized
        // to most_wanted + 2 and padded with 80. supported checks the full set, not only the part
        // sent.
        serve<373>([](CallContext &call, auto &args, auto &result, Reply &reply) {
            write_journal("host_initial", args.host_initial != nullptr ? std::string(1, *args.host_initial) : "");
            const std::set<long> known = number_list(call.personality("db.schema_versions", "54,80"));
            std::vector<long> versions(known.begin(), known.end());
            const std::size_t wanted = args.most_wanted < 0 ? 0 : static_cast<std::size_t>(args.most_wanted);
            if (call.oversize()) {
                versions.resize(wanted + 2, 80);
            } else if (versions.size() > wanted) {
                versions.resize(wanted);
            }
            result.version_count = reply.make<int>(static_cast<int>(versions.size()));
            result.supported = reply.make<tbs_boolean_t>(known.count(args.schema_version) != 0);
            // bound is the larger of the count sent and the count wanted.
            result.bound = static_cast<int>(std::max(versions.size(), wanted));
            result.versions_len = static_cast<u_int>(versions.size());
            result.versions = reply.array(versions);
            result.further = reply.make<int>(0);
        });
        // Answers the zeroed result as it stands.
        serve<351>([](CallContext &, auto &, auto &, Reply &) {});
        // Opening the database happens before mutex_ is taken; only the insertion into sessions_
        // is locked. The file must already exist, since it is opened without create.
        serve<337>([this](CallContext &, auto &args, auto &result, Reply &reply) {
            write_journal("client_info", args.client_info != nullptr ? args.client_info : "");
            auto session = std::make_unique<Session>();
            session->file = database_file(args.db_pathname);
            session->database = std::make_unique<Database>();
            session->intent = args.intent;
            if (!std::filesystem::exists(session->file) || !session->database->open(session->file, false)) {
                result.status = DB_NOT_FOUND;
                return;
            }
            std::lock_guard lock(mutex_);
            // Takes the lowest free index: with sessions 0 and 2 open, the new session gets 1.
            int index = 0;
            while (sessions_.count(index) != 0) {
                ++index;
            }
            sessions_[index] = std::move(session);
            // The handle record lives in the Reply only until it is sent. Later calls look up just
            // the index that the client sends back (index_of).
            auto *record = reply.make<db_db_h_rec_t>({nullptr, index});
            result.dbh = reply.make<db_db_h_t>(record);
        });
        // An unknown or null handle maps to an index that is not in sessions_, so it answers
        // DB_ERROR.
        serve<4>([this](CallContext &, auto &args, auto &result, Reply &) {
            std::lock_guard lock(mutex_);
            result.status = sessions_.erase(index_of(args.dbh)) != 0 ? DB_OK : DB_ERROR;
        });
        serve<5>([this](CallContext &, auto &args, auto &result, Reply &) {
            std::lock_guard lock(mutex_);
            Session *session = find(args.dbh);
            if (session == nullptr) {
                result.status = DB_ERROR;
                return;
            }
            session->intent = args.intent;
        });
        // Reads gen_num from meta; create sets it to 1, and no procedure here changes it.
        serve<84>([this](CallContext &, auto &args, auto &result, Reply &reply) {
            std::lock_guard lock(mutex_);
            sqlite3_int64 gen_num = 0;
            Session *session = find(args.dbh);
            if (session == nullptr || !session->database->meta("gen_num", &gen_num)) {
                result.status = DB_ERROR;
                return;
            }
            result.gen_num = reply.make<vob_gen_num_t>(static_cast<vob_gen_num_t>(gen_num));
        });
        // Reads the VOB row with columns 0..4 in the order dbid, flags, oid, mtype, type. The
        // feature level comes from db.feature_level, otherwise 5 for schema 54 and 9 for any other
        // schema.
        serve<322>([this](CallContext &call, auto &args, auto &result, Reply &reply) {
            std::lock_guard lock(mutex_);
            Session *session = find(args.dbh);
            sqlite3_int64 schema = 0;
            std::vector<Database::Row> rows;
            if (session == nullptr || !session->database->meta("schema_version", &schema) ||
                !session->database->query("SELECT dbid, flags, oid, mtype, type FROM objects WHERE dbid = ?",
                                          {kVobObject}, &rows) ||
                rows.empty()) {
                result.status = DB_ERROR;
                return;
            }
            const Database::Row &vob = rows[0];
            tbs_oid_t oid{};
            // Copies at most sizeof oid.bytes; a shorter blob leaves the remaining bytes as zeroed
            // by oid{}.
            std::copy_n(vob.blobs[2].begin(), std::min(vob.blobs[2].size(), sizeof oid.bytes), oid.bytes);
            result.vob_object = reply.make<db_dbid_t>(static_cast<db_dbid_t>(vob.numbers[0]));
            result.flags = reply.make<vob_object_flags_t>(static_cast<vob_object_flags_t>(vob.numbers[1]));
            result.oid = reply.make<tbs_oid_t>(oid);
            result.mtype = reply.make<vob_mtype_t>(static_cast<vob_mtype_t>(vob.numbers[3]));
            result.type = reply.make<db_dbid_t>(static_cast<db_dbid_t>(vob.numbers[4]));
            result.feature_level = reply.make<vob_feature_level_t>(
                static_cast<vob_feature_level_t>(number(call, "db.feature_level", schema == kLevel9Schema ? 5 : 9)));
        });
        // Looks up an object's name. A query failure answers DB_ERROR, while a missing row answers
        // DB_DBID_NOT_FOUND.
        serve<16>([this](CallContext &call, auto &args, auto &result, Reply &reply) {
            std::lock_guard lock(mutex_);
            Session *session = find(args.dbh);
            std::vector<Database::Row> rows;
            if (session == nullptr || !session->database->query("SELECT name FROM objects WHERE dbid = ?",
                                                                {args.object}, &rows)) {
                result.status = DB_ERROR;
                return;
            }
            if (rows.empty()) {
                result.status = DB_DBID_NOT_FOUND;
                return;
            }
            const std::string &name = rows[0].texts[0];
            // length is set before the size check, so a DB_NAME_TOO_LONG answer still carries the
            // full length.
            result.length = static_cast<long>(name.size());
            // One byte is kept for the terminator: a 5-character name fails with buffer_size 5 and
            // passes with 6. Under oversize, no check is made.
            if (!call.oversize() && static_cast<long>(name.size()) >= args.buffer_size) {
                result.status = DB_NAME_TOO_LONG;
                return;
            }
            result.name = reply.text(name);
        });
        // Maps each oid to its dbid. An unknown oid, or a failed query, gives 0 in that position,
        // so the output keeps the order of the input.
        serve<348>([this](CallContext &call, auto &args, auto &result, Reply &reply) {
            std::lock_guard lock(mutex_);
            Session *session = find(args.dbh);
            if (session == nullptr) {
                result.status = DB_ERROR;
                return;
            }
            std::vector<db_dbid_t> objects;
            for (u_int i = 0; i < args.oids_len; ++i) {
                std::vector<Database::Row> rows;
                // Uses exactly 16 bytes, matching the 16-byte blob that create stores for the VOB
                // object.
                const std::vector<unsigned char> oid(args.oids[i].bytes, args.oids[i].bytes + 16);
                session->database->query("SELECT dbid FROM objects WHERE oid = ?", {}, &rows, {oid});
                objects.push_back(rows.empty() ? 0 : static_cast<db_dbid_t>(rows[0].numbers[0]));
            }
            if (call.oversize()) {
                // Oversize appends two extra kVobObject entries beyond the oids asked for.
                objects.resize(objects.size() + 2, kVobObject);
            }
            result.object_count = static_cast<int>(objects.size());
            result.objects_len = static_cast<u_int>(objects.size());
            result.objects = reply.array(objects);
            result.further = reply.make<int>(0);
        });
        // The cursor is the last dbid of the previous batch. For example, with most_wanted 2 and
        // matching dbids 3, 5, 8: the first call fetches 3, 5, 8, sends 3, 5, and returns cursor
        // 5. The next call, after 5, sends 8 with cursor 0.
        serve<137>([this](CallContext &call, auto &args, auto &result, Reply &reply) {
            std::lock_guard lock(mutex_);
            Session *session = find(args.dbh);
            std::vector<Database::Row> rows;
            const sqlite3_int64 after = args.cursor != nullptr ? static_cast<sqlite3_int64>(*args.cursor) : 0;
            // A negative most_wanted counts as 0; oversize asks for three more than wanted.
            const int wanted = std::max(args.most_wanted, 0) + (call.oversize() ? 3 : 0);
            if (session == nullptr ||
                !session->database->query("SELECT dbid FROM objects WHERE type = ? AND dbid > ? ORDER BY dbid LIMIT ?",
                                          {args.type, after, wanted + 1}, &rows)) {
                result.status = DB_ERROR;
                return;
            }
            const bool more = static_cast<int>(rows.size()) > wanted;
            rows.resize(std::min(rows.size(), static_cast<std::size_t>(wanted)));
            std::vector<db_dbid_t> objects;
            for (const auto &row : rows) {
                objects.push_back(static_cast<db_dbid_t>(row.numbers[0]));
            }
            while (call.oversize() && static_cast<int>(objects.size()) < wanted) {
                // Oversize fills up to wanted with made-up dbids at 1000 plus the position: two
                // real rows with wanted 5 add 1002, 1003 and 1004.
                objects.push_back(static_cast<db_dbid_t>(1000 + objects.size()));
            }
            result.object_count = reply.make<int>(static_cast<int>(objects.size()));
            result.cursor = reply.make<db_rcursor_h_t>(more ? objects.back() : 0);
            // bound is the larger of wanted and the count actually sent.
            result.bound = std::max(wanted, static_cast<int>(objects.size()));
            result.objects_len = static_cast<u_int>(objects.size());
            result.objects = reply.array(objects);
        });
        // Journals the five flags as, for example, "1,0,1,0,0". The answers are derived from
        // args.object: for object 40 the directories are 41 and 42, location 50, pool 60 and
        // config record 70. Fields not asked for stay zeroed.
        serve<86>([](CallContext &, auto &args, auto &result, Reply &reply) {
            write_journal("do_wants", std::to_string(args.want_catalog != 0) + "," +
                                          std::to_string(args.want_shared != 0) + "," +
                                          std::to_string(args.want_location != 0) + "," +
                                          std::to_string(args.want_pool != 0) + "," +
                                          std::to_string(args.want_config_record != 0));
            // A derived object of two catalog entries; only what was asked for is answered.
            if (args.want_catalog) {
                result.count = reply.make<int>(2);
                result.directories_len = 2;
                result.directories = reply.array(std::vector<db_dbid_t>{args.object + 1, args.object + 2});
                result.names_len = 2;
                // Each reply.text is kept by the same Reply, so the char pointers in the array
                // stay valid while the reply is sent.
                result.names = reply.array(std::vector<char *>{reply.text("first.o"), reply.text("second.o")});
            }
            if (args.want_shared) {
                result.shared = reply.make<tbs_boolean_t>(1);
            }
            if (args.want_location) {
                result.location = reply.make<db_dbid_t>(args.object + 10);
            }
            if (args.want_pool) {
                result.pool = reply.make<db_dbid_t>(args.object + 20);
            }
            if (args.want_config_record) {
                result.config_record = reply.make<db_dbid_t>(args.object + 30);
            }
        });
    }

    // Returns one registration for the service db_server. Its path is the last
    // db.registration_path seen, and empty before that.
    std::vector<standin::Registration> registrations() const override {
        standin::Registration registration;
        registration.path = registration_path_;
        registration.service = "db_server";
        return {registration};
    }

    // Only db.registration_path is stored here; the other switches are read at call time through
    // call.personality. Every key answers TBS_ST_OK.
    tbs_status_t personality_changed(const std::string &key, const std::string &value) override {
        if (key == "db.registration_path") {
            registration_path_ = value;
        }
        return TBS_ST_OK;
    }

private:
    // Registers the handler of procedure N with the records and encoders of its declaration.
    template <u_int N, class Handler>
    void serve(Handler handler) {
        using P = db_procedure<N>;
        // Wraps the typed handler into a Procedure whose serve decodes, runs, replies and frees in
        // that order.
        Procedure procedure;
        procedure.number = N;
        procedure.name = P::name;
        procedure.serve = [handler](CallContext &call, ks_svc_xprt_t *xprt) {
            const auto in_proc = reinterpret_cast<xdrproc_t>(P::encode_over);
            // The argument record starts zeroed, so fields the decoder leaves unset read as zero
            // or null.
            typename P::over args{};
            if (!ks_svc_getargs(xprt, in_proc, &args)) {
                // Frees anything the decoder had allocated before answering a decode error, and
                // returns without running the handler.
                ks_svc_freeargs(xprt, in_proc, &args);
                ks_svcerr_decode(xprt);
                return;
            }
            // reply is declared before the handler runs and lives until the lambda ends, after
            // ks_svc_sendreply has encoded the pointers it holds.
            Reply reply;
            typename P::back result{};
            std::int32_t forced = 0;
            // A forced status replaces the handler entirely; the other result fields stay zeroed.
            if (call.answer_forced(forced)) {
                result.status = static_cast<db_status_t>(forced);
            } else {
                handler(call, args, result, reply);
            }
            if (!ks_svc_sendreply(xprt, reinterpret_cast<xdrproc_t>(P::encode_back), &result)) {
                ks_svcerr_systemerr(xprt);
            }
            // The arguments are freed after the reply, because handlers may have left result
            // pointing into them.
            ks_svc_freeargs(xprt, in_proc, &args);
        };
        add(std::move(procedure));
    }

    // A null handle gives -1, which is never a key since indexes start at 0.
    static int index_of(db_db_h_t dbh) { return dbh != nullptr ? dbh->index : -1; }
    // Reads sessions_ unguarded; each caller here already holds mutex_.
    Session *find(db_db_h_t dbh) {
        const auto found = sessions_.find(index_of(dbh));
        return found != sessions_.end() ? found->second.get() : nullptr;
    }

    // Holds mutex_ throughout, so two creates of the same path cannot both pass the existence
    // check. Directory creation errors are ignored; a failure then shows up when open fails.
    db_status_t create(const char *db_pathname, long schema_version) {
        std::lock_guard lock(mutex_);
        const std::filesystem::path file = database_file(db_pathname);
        std::error_code error;
        std::filesystem::create_directories(file.parent_path(), error);
        if (std::filesystem::exists(file)) {
            return DB_EXISTS;
        }
        Database database;
        if (!database.open(file, true)) {
            return DB_ERROR;
        }
        // The oid is 16 bytes, each the low byte of one random_device draw.
        std::vector<unsigned char> oid(16);
        std::random_device random;
        for (auto &byte : oid) {
            byte = static_cast<unsigned char>(random());
        }
        // Statements run in order: tables, then gen_num 1 and second_version 0, then
        // schema_version, then the VOB row with dbid 1. The oid goes in last by an UPDATE whose
        // only placeholder is a blob.
        const bool made =
            database.exec("CREATE TABLE meta (key TEXT PRIMARY KEY, value INTEGER);"
                          "CREATE TABLE objects (dbid INTEGER PRIMARY KEY, oid BLOB, mtype INTEGER, type INTEGER,"
                          " name TEXT, flags INTEGER);"
                          "INSERT INTO meta VALUES ('gen_num', 1), ('second_version', 0);") &&
            database.query("INSERT INTO meta VALUES ('schema_version', ?)", {schema_version}, nullptr) &&
            database.query("INSERT INTO objects (dbid, mtype, type, name, flags) VALUES (?, ?, 0, 'vob', 0)",
                           {kVobObject, VOB_MTYPE_VOB}, nullptr) &&
            database.query("UPDATE objects SET oid = ? WHERE dbid = 1", {}, nullptr, {oid});
        if (!made) {
            // Deletes the partial file so that a later create does not answer DB_EXISTS for it.
            std::filesystem::remove(file, error);
            return DB_ERROR;
        }
        return DB_OK;
    }

    // Answers DB_IN_USE while any session's file equals the path built by database_file. Only the
    // SQLite file is deleted, not its directory; a missing file answers DB_NOT_FOUND.
    db_status_t remove(const char *db_pathname) {
        std::lock_guard lock(mutex_);
        const std::filesystem::path file = database_file(db_pathname);
        for (const auto &[index, session] : sessions_) {
            if (session->file == file) {
                return DB_IN_USE;
            }
        }
        std::error_code error;
        return std::filesystem::remove(file, error) ? DB_OK : DB_NOT_FOUND;
    }

    // Guards sessions_ and also serialises create and remove.
    std::mutex mutex_;
    // Keyed by handle index; the ordered map lets procedure 337 scan upward for the lowest free
    // index.
    std::map<int, std::unique_ptr<Session>> sessions_;
    std::string registration_path_;
};

}  // namespace

// Each call builds a new program, which registers all of its procedures in its constructor.
std::unique_ptr<standin::Program> make_db_program() { return std::make_unique<DbProgram>(); }

}  // namespace dbstandin
