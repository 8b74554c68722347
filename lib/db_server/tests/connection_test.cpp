// Connections, sessions and the calls without an open database, against the stand-in.
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "db_test_support.h"
#include "hvtest/self_exec.h"
#include "kssvclib/clp.h"
#include "kssvclib/credutl.h"
#include "kssvclib/sysutl.h"
#include "xdrlib/locd.h"

// environ is passed to posix_spawn so that the child inherits HV_DB_CHILD_PATH, which is set just
// before the spawn.
extern char **environ;

namespace {

using dbtest::DbStandinTest;
using dbtest::kHost;
using dbtest::Messages;

// A limit of 2 lets two sessions share one connection, and a third open makes a second connection.
class SharedConnection : public DbStandinTest {
protected:
    std::map<std::string, std::string> switches() const override { return {{"db.max_open_dbs", "2"}}; }
};

TEST_F(SharedConnection, TwoSessionsShareOneConnectionAndAThirdMakesAnother) {
    db_db_h_t first = nullptr;
    db_db_h_t second = nullptr;
    db_db_h_t third = nullptr;
    ASSERT_EQ(db_open_db(kHost, db_path_.c_str(), DB_INTENT_READ, 9, &first), DB_OK);
    ASSERT_EQ(db_open_db(kHost, db_path_.c_str(), DB_INTENT_WRITE, 9, &second), DB_OK);
    EXPECT_EQ(first->connection, second->connection);
    EXPECT_EQ(first->connection->ref_count, 2);
    // Two opens but one accepted connection: the second session reuses the first one's connection,
    // whose ref_count rises to 2.
    EXPECT_EQ(accepted(), 1u);
    EXPECT_EQ(calls(221), 1u);
    EXPECT_EQ(calls(1), 1u);

    ASSERT_EQ(db_open_db(kHost, db_path_.c_str(), DB_INTENT_READ, 9, &third), DB_OK);
    EXPECT_NE(third->connection, first->connection);
    EXPECT_EQ(accepted(), 2u);
    EXPECT_EQ(calls(221), 1u) << "the limit is asked once per connection";
    // Sessions on the same connection get different index values.
    EXPECT_NE(first->index, second->index);

    for (db_db_h_t dbh : {first, second, third}) {
        EXPECT_EQ(db_close_db(dbh), DB_OK);
    }
    // The three closes make three calls of procedure 4, and once every session is gone the
    // connection list is empty.
    EXPECT_EQ(calls(4), 3u);
    EXPECT_EQ(dbx::connection_list(), nullptr);
}

TEST_F(SharedConnection, ClosingTheLastSessionClosesTheConnectionAndTheNextOpenAsksTheBroker) {
    db_db_h_t dbh = nullptr;
    ASSERT_EQ(db_open_db(kHost, db_path_.c_str(), DB_INTENT_READ, 9, &dbh), DB_OK);
    ASSERT_EQ(db_close_db(dbh), DB_OK);
    EXPECT_EQ(dbx::connection_list(), nullptr);

    ASSERT_EQ(db_open_db(kHost, db_path_.c_str(), DB_INTENT_READ, 9, &dbh), DB_OK);
    // Because the previous close dropped the connection, this open is accepted as a new
    // connection, which makes 2 in all.
    EXPECT_EQ(accepted(), 2u);
    EXPECT_EQ(calls(1), 2u) << "a new connection runs the contact call again";
    ASSERT_EQ(db_close_db(dbh), DB_OK);

    // With the server gone from the broker, a new open cannot find it.
    ASSERT_EQ(locd_unregister_pid(standins().pid()), TBS_ST_OK);
    Messages messages;
    // The broker no longer knows the server's pid, so the open fails, leaves dbh null and prints
    // the contact error that names the host.
    EXPECT_EQ(db_open_db(kHost, db_path_.c_str(), DB_INTENT_READ, 9, &dbh), DB_ERROR);
    EXPECT_EQ(dbh, nullptr);
    EXPECT_NE(messages.err.find("Unable to contact db server on host hvhost1"), std::string::npos) << messages.err;
}

class UnsharedConnection : public DbStandinTest {
protected:
    // A limit of 0 turns sharing off: each open gets its own connection, with a ref_count of 1.
    std::map<std::string, std::string> switches() const override { return {{"db.max_open_dbs", "0"}}; }
};

TEST_F(UnsharedConnection, ALimitBelowOneIsNeverShared) {
    db_db_h_t first = nullptr;
    db_db_h_t second = nullptr;
    ASSERT_EQ(db_open_db(kHost, db_path_.c_str(), DB_INTENT_READ, 9, &first), DB_OK);
    ASSERT_EQ(db_open_db(kHost, db_path_.c_str(), DB_INTENT_READ, 9, &second), DB_OK);
    EXPECT_NE(first->connection, second->connection);
    EXPECT_EQ(accepted(), 2u);
    EXPECT_EQ(first->connection->ref_count, 1);
    EXPECT_EQ(db_close_db(second), DB_OK);
    EXPECT_EQ(db_close_db(first), DB_OK);
}

TEST_F(SharedConnection, OpenAndCloseFailures) {
    Messages messages;
    db_db_h_t dbh = nullptr;
    // The missing path fails with DB_NOT_FOUND after a connection was made, and that connection
    // must not stay in the list.
    EXPECT_EQ(db_open_db(kHost, (db_path_ + "-missing").c_str(), DB_INTENT_READ, 9, &dbh), DB_NOT_FOUND);
    EXPECT_EQ(dbh, nullptr);
    EXPECT_EQ(dbx::connection_list(), nullptr) << "a failed open releases its connection";

    db_connection_t *connection = nullptr;
    // An empty host, a null host and an unknown host each fail with DB_ERROR and leave connection
    // null.
    EXPECT_EQ(db_connect_db("", &connection), DB_ERROR);
    EXPECT_EQ(db_connect_db(nullptr, &connection), DB_ERROR);
    EXPECT_EQ(db_connect_db("nohost", &connection), DB_ERROR);
    EXPECT_EQ(connection, nullptr);
    EXPECT_NE(messages.err.find("Unable to contact locd server on host nohost"), std::string::npos) << messages.err;

    // A handle with a null connection and an index of 1 cannot be closed, so db_close_db reports
    // DB_ERROR.
    db_db_h_rec_t without_connection{nullptr, 1};
    EXPECT_EQ(db_close_db(&without_connection), DB_ERROR);
}

TEST_F(SharedConnection, ClientDescriptionReachesTheServer) {
    db_db_h_t dbh = nullptr;
    ASSERT_EQ(db_open_db(kHost, db_path_.c_str(), DB_INTENT_READ, 9, &dbh), DB_OK);
    ASSERT_EQ(db_close_db(dbh), DB_OK);

    credutl_sid_t sid{};
    char sid_text[CREDUTL_SID_STR_SIZE];
    ASSERT_EQ(credutl_getusid(5, 0, &sid), TBS_ST_OK);
    ASSERT_EQ(credutl_sid_to_str(&sid, sid_text, sizeof sid_text), TBS_ST_OK);
    // The expected text is the host name, the pid, the effective user's SID text and the command.
    std::string expected = std::string(sysutl_myhostname()) + ",pid==" + std::to_string(getpid()) +
                           ",euid==" + sid_text + ", " + clp_get_command();
    // The text is cut to DB_CLIENT_INFO_SIZE - 1 characters so that the terminator still fits.
    expected.resize(std::min<std::size_t>(expected.size(), DB_CLIENT_INFO_SIZE - 1));
    EXPECT_EQ(dbstandin::journal("client_info"), expected);
}

// Run as a child with a 2,000-character argument by the test below; skipped otherwise.
TEST(LongCommandChild, OpensOnce) {
    const char *db_path = std::getenv("HV_DB_CHILD_PATH");
    // Without the variable the test is skipped, so an ordinary run of the suite does not open the
    // database from here.
    if (db_path == nullptr) {
        GTEST_SKIP() << "runs only as the child of LongCommand";
    }
    db_db_h_t dbh = nullptr;
    ASSERT_EQ(db_open_db(kHost, db_path, DB_INTENT_READ, 9, &dbh), DB_OK);
    ASSERT_EQ(db_close_db(dbh), DB_OK);
}

// The child runs this same binary with a filter that selects only LongCommandChild and with a
// 2,000-character argument. Its client description then runs past the bound and has to be cut.
TEST_F(SharedConnection, LongCommandIsCutToTheBound) {
    const std::string self = "/proc/self/exe";
    std::string filter = "--gtest_filter=LongCommandChild.OpensOnce";
    std::string long_argument(2000, 'x');
    char *argv[] = {const_cast<char *>(self.c_str()), filter.data(), long_argument.data(), nullptr};
    ASSERT_EQ(setenv("HV_DB_CHILD_PATH", db_path_.c_str(), 1), 0);
    pid_t child = -1;
    hvtest::forget_test_shard();
    const int spawned = posix_spawn(&child, self.c_str(), nullptr, nullptr, argv, environ);
    // The variable is removed right after the spawn and before its result is checked, so later
    // tests in this process never see it.
    unsetenv("HV_DB_CHILD_PATH");
    ASSERT_EQ(spawned, 0);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // A nonzero exit means the child's open or close failed.
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;

    const std::string info = dbstandin::journal("client_info");
    // The description is exactly the bound long and carries the child's pid, not this process's,
    // so it came from the child.
    EXPECT_EQ(info.size(), DB_CLIENT_INFO_SIZE - 1u);
    EXPECT_EQ(info.find(std::string(sysutl_myhostname()) + ",pid==" + std::to_string(child) + ",euid=="), 0u)
        << info;
    // The emptiness check guards info.back(); a final 'x' shows the cut fell inside the long
    // argument.
    ASSERT_FALSE(info.empty());
    EXPECT_EQ(info.back(), 'x');
}

// Each case gives the levels the server accepts, the level the connection settles on, the schema
// to create, the expected status, and how many calls of procedures 219 and 374 to expect.
struct LevelCase {
    const char *accepted;
    ks_uint32_t server_level;
    long schema;
    db_status_t status;
    std::uint32_t calls_219;
    std::uint32_t calls_374;
};

class ProtocolLevels : public DbStandinTest, public ::testing::WithParamInterface<LevelCase> {
protected:
    std::map<std::string, std::string> switches() const override { return {{"db.levels", GetParam().accepted}}; }
    // No database is made, so the create in the test meets an empty path.
    bool make_database() const override { return false; }
};

TEST_P(ProtocolLevels, ContactLevelChoosesTheCreateProcedure) {
    const LevelCase &c = GetParam();
    db_connection_t *connection = nullptr;
    ASSERT_EQ(db_connect_db(kHost, &connection), DB_OK);
    EXPECT_EQ(connection->server_level, c.server_level);

    // The agreed level picks the create procedure. At 10 or 11 procedure 374 is called. At 9,
    // schema 54 goes through 219, while schema 55 calls neither and fails with DB_INCOMPATIBLE.
    EXPECT_EQ(db_create_db_schema(kHost, db_path_.c_str(), 1, c.schema), c.status);
    EXPECT_EQ(calls(219), c.calls_219);
    EXPECT_EQ(calls(374), c.calls_374);
    EXPECT_EQ(db_disconnect_db(connection), DB_OK);
    if (c.status == DB_OK) {
        long schema = 0;
        long second = -1;
        // A created database reports the schema it was asked for, and 0 as the second version.
        EXPECT_EQ(db_get_schema_version(kHost, db_path_.c_str(), &schema, &second), DB_OK);
        EXPECT_EQ(schema, c.schema);
        EXPECT_EQ(second, 0);
    }
}

// In the second case the server accepts "11,10,9" and the connection settles on 11, the first
// level in that list.
INSTANTIATE_TEST_SUITE_P(Levels, ProtocolLevels,
                         ::testing::Values(LevelCase{"10", 10, 80, DB_OK, 0, 1},
                                           LevelCase{"11,10,9", 11, 55, DB_OK, 0, 1},
                                           LevelCase{"9", 9, 54, DB_OK, 1, 0},
                                           LevelCase{"9", 9, 55, DB_INCOMPATIBLE, 0, 0}),
                         [](const ::testing::TestParamInfo<LevelCase> &info) {
                             // Names are built from the level and the schema, such as
                             // Level9Schema54 and Level9Schema55, which keeps the two level-9
                             // cases apart.
                             return "Level" + std::to_string(info.param.server_level) + "Schema" +
                                    std::to_string(info.param.schema);
                         });

class NoAgreedLevel : public DbStandinTest {
protected:
    std::map<std::string, std::string> switches() const override { return {{"db.levels", "12"}}; }
    bool make_database() const override { return false; }
};

TEST_F(NoAgreedLevel, RefusingEveryLevelIsIncompatible) {
    db_connection_t *connection = nullptr;
    // The server accepts only 12, so every level offered is refused and no connection is left in
    // the list.
    EXPECT_EQ(db_connect_db(kHost, &connection), DB_INCOMPATIBLE);
    EXPECT_EQ(connection, nullptr);
    EXPECT_EQ(calls(1), 3u) << "levels 11, 10 and 9 were offered";
    EXPECT_EQ(dbx::connection_list(), nullptr);
}

TEST_F(SharedConnection, CreateDeleteAndSchemaVersions) {
    const std::string other = standins().home() + "/vob2/db";
    EXPECT_EQ(db_create_db(kHost, other.c_str(), 1), DB_OK);
    // A second create at the same path gives DB_EXISTS. After the delete with log, a plain delete
    // finds nothing there.
    EXPECT_EQ(db_create_db(kHost, other.c_str(), 1), DB_EXISTS);
    EXPECT_EQ(db_delete_db_log(kHost, other.c_str(), "vobadm"), DB_OK);
    EXPECT_EQ(dbstandin::journal("delete_login"), "vobadm");
    EXPECT_EQ(db_delete_db(kHost, other.c_str()), DB_NOT_FOUND);

    tbs_boolean_t supported = 0;
    long versions[4] = {};
    int count = -1;
    int further = -1;
    // With room for 4, the call returns the two versions, 54 then 80, and no further ones; 80 is
    // one of them, so supported is set.
    EXPECT_EQ(db_get_schema_versions(kHost, 80, &supported, 4, versions, &count, &further), DB_OK);
    EXPECT_TRUE(supported);
    ASSERT_EQ(count, 2);
    EXPECT_EQ(versions[0], 54);
    EXPECT_EQ(versions[1], 80);
    EXPECT_EQ(further, 0);
    EXPECT_EQ(dbstandin::journal("host_initial"), "h");

    // Without a versions array the flag and the number still come back.
    supported = 1;
    count = -1;
    // 55 is neither 54 nor 80, so supported is cleared, although it was set to 1 beforehand.
    EXPECT_EQ(db_get_schema_versions(kHost, 55, &supported, 4, nullptr, &count, nullptr), DB_OK);
    EXPECT_FALSE(supported);
    EXPECT_EQ(count, 2);
}

TEST_F(SharedConnection, WithheldDeleteWithLogIsIncompatible) {
    // With procedure 476 withheld, the delete with log reports DB_INCOMPATIBLE without printing
    // anything, and the plain delete still works.
    control().inject(standin::Fault::withhold(DB_PROGRAM, 476));
    Messages messages;
    EXPECT_EQ(db_delete_db_log(kHost, db_path_.c_str(), "vobadm"), DB_INCOMPATIBLE);
    EXPECT_EQ(messages.err, "");
    EXPECT_EQ(db_delete_db(kHost, db_path_.c_str()), DB_OK);
}

class Detach : public DbStandinTest {
protected:
    bool make_database() const override { return false; }
};

// db_detach_from_vob returns DB_OK with no broker, with one server, and with two servers that both
// refuse; each refusal prints one warning.
TEST_F(Detach, AlwaysSucceedsAndWarnsForEveryRefusal) {
    {
        Messages messages;
        EXPECT_EQ(db_detach_from_vob("nohost", "/vobs/a"), DB_OK) << "no broker";
        EXPECT_EQ(db_detach_from_vob(kHost, "/vobs/a"), DB_OK);
        EXPECT_EQ(calls(351), 1u);
        EXPECT_EQ(messages.err, "");
    }

    // A second server on the same host; both refuse.
    standin::StandinOptions options;
    options.programs = {"db"};
    options.home = standins().home();
    // A different registration path keeps the second server apart from the first on the same host.
    options.personality = {{"db.registration_path", "/second"}};
    standin::StandinProcess second(options);
    second.start();
    control().inject(standin::Fault::status(DB_PROGRAM, 351, DB_ERROR));
    second.control().inject(standin::Fault::status(DB_PROGRAM, 351, DB_ERROR));
    Messages messages;
    EXPECT_EQ(db_detach_from_vob(kHost, "/vobs/a"), DB_OK);
    // The first server's count is 2 because the block above already made one call to it.
    EXPECT_EQ(calls(351), 2u);
    EXPECT_EQ(second.control().calls(DB_PROGRAM, 351), 1u);
    std::size_t warnings = 0;
    // Each search starts one past the last match, so every warning is counted exactly once.
    for (std::size_t at = messages.err.find("Detach from VOB operation failed. Continuing."); at != std::string::npos;
         at = messages.err.find("Detach from VOB operation failed. Continuing.", at + 1)) {
        ++warnings;
    }
    EXPECT_EQ(warnings, 2u) << messages.err;
}

TEST(DetachWithoutServers, NothingRegisteredIsStillSuccess) {
    // Only a home directory and a hosts file are written and no server is started, so nothing is
    // registered.
    standin::StandinProcess standins{standin::StandinOptions{}};
    standins.make_home();
    standins.write_hosts();
    Messages messages;
    EXPECT_EQ(db_detach_from_vob(kHost, "/vobs/a"), DB_OK);
    EXPECT_EQ(messages.err, "");
}

}  // namespace

namespace {

TEST(Catalog, VersionLineAndClientTexts) {
    Messages messages;
    dbwirelib_print_verid();
    // The library name "dbwirelib" has 9 characters and is padded with 24 spaces to fill 33
    // columns, and a space follows.
    EXPECT_EQ(messages.out.find(std::string("dbwirelib") + std::string(33 - 9, ' ') + " "), 0u) << messages.out;

    const imsg_msg_table_t *catalog = _dbrpc_db_server_msg_table_adr();
    EXPECT_STREQ(catalog->library, "db_server_lib");
    EXPECT_STREQ(catalog->module, "dbrpc");
    EXPECT_EQ(catalog->facility, 62);
    // The catalog holds 26 texts, so index 25, checked last, is the final one.
    ASSERT_EQ(catalog->count, 26);
    EXPECT_EQ(catalog->numbers[DBRPC_MSG_CALL_FAILED], 13);
    EXPECT_STREQ(catalog->texts[DBRPC_MSG_CALL_FAILED], "Call %s to db server on host %s failed (st == %d)\n");
    EXPECT_STREQ(catalog->texts[25], "Unable to map the remote credentials to the local credentials: %s\n");
}

}  // namespace
