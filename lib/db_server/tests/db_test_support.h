// Shared pieces of dbwirelib's tests: the database stand-in fixture and message capture.
#ifndef DBWIRELIB_TESTS_DB_TEST_SUPPORT_H
#define DBWIRELIB_TESTS_DB_TEST_SUPPORT_H

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "dbrpc_internal.h"
#include "dbstandin/db_program.h"
#include "dbwirelib/dbrpc.h"
#include "hvtest/messages.h"
#include "kssvclib/imsg.h"
#include "standin/fixture.h"

namespace dbtest {

constexpr const char *kHost = "hvhost1";

// The client a session's calls go through: its connection's; null without a connection.
inline CLIENT *client_of(db_db_h_t dbh) {
    return dbh != nullptr && dbh->connection != nullptr ? dbh->connection->client : nullptr;
}

using hvtest::Messages;

// A database stand-in of its own per test, serving "hvhost1", with the switches given; a
// database "<home>/vob/db" of schema 80 exists unless the test says otherwise.
class DbStandinTest : public standin::StandinTest {
protected:
    virtual std::map<std::string, std::string> switches() const { return {}; }
    virtual bool make_database() const { return true; }
    // Seconds after which the stand-in closes a silent connection; 0: never.
    virtual long idle_timeout_seconds() const { return 0; }

    standin::StandinOptions standin_options() const override {
        standin::StandinOptions options;
        options.programs = {"db"};
        options.personality = switches();
        options.idle_timeout_seconds = idle_timeout_seconds();
        return options;
    }

    void SetUp() override {
        standin::StandinTest::SetUp();
        db_path_ = standins().home() + "/vob/db";
        if (make_database()) {
            ASSERT_EQ(db_create_db_schema(kHost, db_path_.c_str(), 1, 80), DB_OK);
            control().reset_calls();
        }
        accepted_before_ = control().accepted_connections();
    }

    // Every test leaves no connection behind; one that failed half-way must not hand its
    // connections to the next test.
    void TearDown() override {
        const bool clean = dbx::connection_list() == nullptr;
        for (db_connection_t *connection = dbx::connection_list(); connection != nullptr;
             connection = connection->next) {
            connection->broken = 1;
        }
        standin::StandinTest::TearDown();
        EXPECT_TRUE(clean) << "a connection was left open";
    }

    std::uint32_t calls(u_int procedure) { return control().calls(DB_PROGRAM, procedure); }
    // Connections the server accepted since the set-up.
    std::uint32_t accepted() { return control().accepted_connections() - accepted_before_; }

    std::string db_path_;
    std::uint32_t accepted_before_ = 0;
};

}  // namespace dbtest

#endif
