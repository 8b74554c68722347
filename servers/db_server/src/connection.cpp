// Reaching the server, creating, deleting and opening databases, schema versions, closing.
#include <algorithm>

#include "db_core.h"
#include "dbwirelib/db_connection_procs.h"

namespace dbstandin {
namespace {

// Schema version given to databases created by procedure 219, which takes no version from the
// caller.
constexpr long kLevel9Schema = 54;

}  // namespace

void add_connection_family(Core &core) {
    core.serve<1>([](CallContext &call, auto &args, auto &result, Reply &reply) {
        // The accepted levels come from the db.levels personality, default 11, 10 and 9; with the
        // default an offer of 12 answers DB_INCOMPATIBLE and an offer of 10 is echoed back.
        const std::set<long> levels = number_list(call.personality("db.levels", "11,10,9"));
        if (levels.count(static_cast<long>(args.level_offered)) == 0) {
            result.status = DB_INCOMPATIBLE;
            return;
        }
        result.level_accepted = reply.make<ks_uint32_t>(args.level_offered);
    });
    core.serve<221>([](CallContext &call, auto &, auto &result, Reply &reply) {
        // The db.max_open_dbs personality, default 2, is answered as max_users.
        result.max_users = reply.make<int>(static_cast<int>(number(call, "db.max_open_dbs", 2)));
    });
    core.serve<219>([&core](CallContext &, auto &args, auto &result, Reply &) {
        result.status = core.create_database(args.db_pathname, kLevel9Schema);
    });
    core.serve<374>([&core](CallContext &, auto &args, auto &result, Reply &) {
        result.status = core.create_database(args.db_pathname, args.schema_version);
    });
    core.serve<2>([&core](CallContext &, auto &args, auto &result, Reply &) {
        result.status = core.remove_database(args.db_pathname);
    });
    core.serve<476>([&core](CallContext &, auto &args, auto &result, Reply &) {
        write_journal("delete_login", args.login != nullptr ? args.login : "");
        result.status = core.remove_database(args.db_pathname);
    });
    core.serve<207>([](CallContext &call, auto &args, auto &result, Reply &reply) {
        Database database;
        sqlite3_int64 schema = 0;
        const std::filesystem::path file = database_file(args.db_pathname);
        // The file is opened without create, so a missing file, one that does not open, or one
        // with no schema_version meta row all answer DB_NOT_FOUND; the local Database closes it
        // when the handler returns.
        if (!std::filesystem::exists(file) || !database.open(file, false) || !database.meta("schema_version", &schema)) {
            result.status = DB_NOT_FOUND;
            return;
        }
        result.schema_version = reply.make<long>(static_cast<long>(schema));
        // The schema version of the server's own software.
        result.second_version = reply.make<long>(number(call, "db.software_schema", 0));
    });
    core.serve<373>([](CallContext &call, auto &args, auto &result, Reply &reply) {
        write_journal("host_initial", args.host_initial != nullptr ? std::string(1, *args.host_initial) : "");
        const std::set<long> known = number_list(call.personality("db.schema_versions", "54,80"));
        std::vector<long> versions(known.begin(), known.end());
        // A negative most_wanted counts as 0. With the default 54,80 and most_wanted 1, one
        // version (54) is answered with bound 1.
        const std::size_t wanted = args.most_wanted < 0 ? 0 : static_cast<std::size_t>(args.most_wanted);
        // For an oversize call the list is padded with 80 up to two entries past most_wanted.
        if (call.oversize()) {
            versions.resize(wanted + 2, 80);
        } else if (versions.size() > wanted) {
            versions.resize(wanted);
        }
        result.version_count = reply.make<int>(static_cast<int>(versions.size()));
        // supported is checked against every known version, not the truncated list.
        result.supported = reply.make<tbs_boolean_t>(known.count(args.schema_version) != 0);
        result.bound = static_cast<int>(std::max(versions.size(), wanted));
        result.versions_len = static_cast<u_int>(versions.size());
        result.versions = reply.array(versions);
        result.further = reply.make<int>(0);
    });
    // Older servers cannot tell their schema versions.
    core.newer_procedure(373);
    // Drops every session whose database file lies under vob_storage.
    core.serve<351>([&core](CallContext &, auto &args, auto &, Reply &) { core.detach_vob(args.vob_storage); });
    core.serve<337>([&core](CallContext &call, auto &args, auto &result, Reply &reply) {
        write_journal("client_info", args.client_info != nullptr ? args.client_info : "");
        auto session = std::make_unique<Session>();
        session->connection = call.connection();
        session->file = database_file(args.db_pathname);
        session->database = std::make_unique<Database>();
        session->intent = args.intent;
        // On failure the unique_ptr frees the session and no handle is made.
        if (!std::filesystem::exists(session->file) || !session->database->open(session->file, false)) {
            result.status = DB_NOT_FOUND;
            return;
        }
        // The session index becomes the handle's number; later calls find the session by it
        // together with this connection.
        const int index = core.open_session(std::move(session));
        auto *record = reply.make<db_db_h_rec_t>({nullptr, index});
        result.dbh = reply.make<db_db_h_t>(record);
    });
    core.serve<4>([&core](CallContext &call, auto &args, auto &result, Reply &) {
        // Only the connection that opened a session can close it; any other answers DB_ERROR.
        result.status = core.close_session(args.dbh, call.connection()) ? DB_OK : DB_ERROR;
    });
}

}  // namespace dbstandin
