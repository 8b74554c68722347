// The service end to end: the test server program as a child process on a fresh home,
// found through the location broker.
#include <gtest/gtest.h>

#include <memory>
#include <thread>

#include "standin/control.h"
#include "svrstats_support.h"
#include "xdrlib/locd.h"

namespace {

using svrstats_test::StatsClient;

class SvrstatsServer {
public:
    // The name given selects which server configuration the child process runs, "full", "bare" or
    // "rendezvous".
    explicit SvrstatsServer(const char *config) {
        standin::StandinOptions options;
        options.executable = SVRSTATS_TEST_SERVER;
        options.programs = {config};
        process_ = std::make_unique<standin::StandinProcess>(options);
        process_->start();
    }
    standin::StandinProcess &process() { return *process_; }

    /* A client through the broker's registration under hvhost1. */
    std::unique_ptr<StatsClient> client() const {
        // Each call opens a new connection, which is how tests check that a server keeps serving
        // new clients.
        return std::make_unique<StatsClient>(ks_clnt_create("hvhost1", SVRSTATS_PROGRAM, SVRSTATS_VERSION, "tcp"));
    }

private:
    std::unique_ptr<standin::StandinProcess> process_;
};

class SvrstatsLoopbackTest : public ::testing::Test {
protected:
    // Each fixture test starts a fresh child, so no state carries over between tests.
    SvrstatsServer full_{"full"};
};

TEST_F(SvrstatsLoopbackTest, RegistersWithTheBrokerUnderEachHost) {
    for (const std::string &host : full_.process().server_hosts()) {
        locd_handle_t handle = nullptr;
        ASSERT_EQ(locd_get_handle(host.c_str(), &handle), 0) << host;
        const locd_server_spec_t spec{SVRSTATS_PROGRAM, SVRSTATS_VERSION, LOCD_TRANSPORT_TCP};
        locd_server_addrs_t found{};
        EXPECT_EQ(locd_find_server(handle, &spec, nullptr, nullptr, &found), 0) << host;
        // The first address the broker holds for the program must carry the child's listening
        // port.
        EXPECT_EQ(ks_sockaddr_port(&found.addrs[0]), full_.process().port()) << host;
        locd_free_handle(handle);
    }
}

TEST_F(SvrstatsLoopbackTest, NullAndContact) {
    auto client = full_.client();
    ASSERT_TRUE(client->ok());
    EXPECT_EQ(client->null_call(), KS_RPC_SUCCESS);

    const struct {
        unsigned long client_version;
        tbs_status_t status;
    } cases[] = {{1, TBS_ST_OK}, {2, TBS_ST_VERSION_MISMATCH}, {0, TBS_ST_VERSION_MISMATCH}};
    for (const auto &c : cases) {
        svrstats_contact_reply_t reply{};
        ASSERT_EQ(client->contact(c.client_version, &reply), KS_RPC_SUCCESS);
        EXPECT_EQ(reply.status, c.status) << c.client_version;
        EXPECT_EQ(reply.server_version, 1u) << c.client_version;
    }
}

TEST_F(SvrstatsLoopbackTest, ProceduresAnswerTheGettersData) {
    auto client = full_.client();
    ASSERT_TRUE(client->ok());

    ASSERT_EQ(client->reply_call(2, xdr_svrstats_get_stats_reply), KS_RPC_SUCCESS);
    EXPECT_EQ(client->reply().status, 0);
    ASSERT_EQ(client->reply().count, 4u);
    // 0xFFFFFFFF checks that the top of the u_int range crosses the wire intact.
    const u_int expected[] = {7, 11, 13, 0xFFFFFFFFu};
    for (u_int i = 0; i < 4; ++i) EXPECT_EQ(client->elements<u_int>()[i], expected[i]);

    ASSERT_EQ(client->reply_call(3, xdr_svrstats_get_db_stats_reply), KS_RPC_SUCCESS);
    ASSERT_EQ(client->reply().count, 1u);
    const svrstats_db_stats_t &entry = client->elements<svrstats_db_stats_t>()[0];
    EXPECT_STREQ(entry.text_1, "vobdb");
    EXPECT_STREQ(entry.text_2, "/vobstore/a.vbs");
    EXPECT_EQ(entry.int_stats.sum_of_squares, 115u);
    EXPECT_EQ(entry.int_stats.minimum, 3);
    // Index 11 is the last of the SVRSTATS_DB_STATS_SETS vector, which travels without a count, so
    // the whole fixed vector must have decoded.
    EXPECT_EQ(entry.double_stats_set[11].sum, 11.0);

    // Procedures 4 and 5 both answer svrstats_client_t elements, so the get_connections reply
    // encoder decodes either.
    for (u_int procedure : {4u, 5u}) {
        ASSERT_EQ(client->reply_call(procedure, xdr_svrstats_get_connections_reply), KS_RPC_SUCCESS);
        ASSERT_EQ(client->reply().count, 1u) << procedure;
        const svrstats_client_t &entry = client->elements<svrstats_client_t>()[0];
        EXPECT_STREQ(entry.text, "client-host");
        EXPECT_EQ(ks_sockaddr_port(&entry.address_1), 1234);
        EXPECT_EQ(ks_sockaddr_port(&entry.address_2), 5678);
        EXPECT_EQ(entry.value, -3);
    }

    ASSERT_EQ(client->reply_call(6, xdr_svrstats_get_db_debug_reply), KS_RPC_SUCCESS);
    ASSERT_EQ(client->reply().count, 2u);
    EXPECT_STREQ(client->elements<svrstats_db_debug_t>()[1].text_1, "cache");
}

TEST_F(SvrstatsLoopbackTest, UnknownProcedureAndMalformedArgumentGetTransportErrors) {
    auto client = full_.client();
    ASSERT_TRUE(client->ok());
    // Procedure 7 falls to the dispatch's default case and comes back as an unavailable procedure.
    EXPECT_EQ(client->reply_call(7, xdr_svrstats_get_stats_reply), KS_RPC_PROCUNAVAIL);
    EXPECT_EQ(client->malformed_contact(), KS_RPC_CANTDECODEARGS);
    // The server goes on serving, on this connection and on new ones.
    svrstats_contact_reply_t reply{};
    EXPECT_EQ(client->contact(1, &reply), KS_RPC_SUCCESS);
    EXPECT_EQ(reply.status, 0);
    // A null call on a new connection shows the errors above did not stop the server.
    EXPECT_EQ(full_.client()->null_call(), KS_RPC_SUCCESS);
}

TEST(SvrstatsBareTable, MissingGettersAnswerNotFoundAndNoElements) {
    SvrstatsServer bare("bare");
    auto client = bare.client();
    ASSERT_TRUE(client->ok());
    ASSERT_EQ(client->reply_call(3, xdr_svrstats_get_db_stats_reply), KS_RPC_SUCCESS);
    EXPECT_EQ(client->reply().status, TBS_ST_NOT_FOUND);
    EXPECT_EQ(client->reply().count, 0u);
    ASSERT_EQ(client->reply_call(6, xdr_svrstats_get_db_debug_reply), KS_RPC_SUCCESS);
    EXPECT_EQ(client->reply().status, TBS_ST_NOT_FOUND);
    EXPECT_EQ(client->reply().count, 0u);
    // get_connections still answers in the "bare" configuration, so only the getters that
    // configuration leaves null give TBS_ST_NOT_FOUND.
    ASSERT_EQ(client->reply_call(4, xdr_svrstats_get_connections_reply), KS_RPC_SUCCESS);
    EXPECT_EQ(client->reply().status, 0);
    EXPECT_EQ(client->reply().count, 1u);
}

TEST(SvrstatsRendezvous, TwoRequestsAreServedAtTheSameTime) {
    SvrstatsServer server("rendezvous");
    // Filled only when a call succeeds with exactly one element; the zero start makes a failed
    // call fail the check below.
    u_int most_inside[2] = {};
    int statuses[2] = {-1, -1};
    std::thread callers[2];
    for (int i = 0; i < 2; ++i) {
        callers[i] = std::thread([&, i] {
            auto client = server.client();
            if (!client->ok()) return;
            statuses[i] = client->reply_call(2, xdr_svrstats_get_stats_reply);
            if (statuses[i] == KS_RPC_SUCCESS && client->reply().count == 1) {
                most_inside[i] = client->elements<u_int>()[0];
            }
        });
    }
    for (std::thread &caller : callers) caller.join();
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(statuses[i], KS_RPC_SUCCESS);
        // Both calls must report 2, which the test reads as both requests having been inside the
        // server at once.
        EXPECT_EQ(most_inside[i], 2u);
    }
}

TEST(SvrstatsStop, StopsOnTheControlCallAndLeavesNoRegistration) {
    SvrstatsServer server("full");
    EXPECT_EQ(server.process().stop(), 0);
    locd_handle_t handle = nullptr;
    ASSERT_EQ(locd_get_handle("hvhost1", &handle), 0);
    const locd_server_spec_t spec{SVRSTATS_PROGRAM, SVRSTATS_VERSION, LOCD_TRANSPORT_TCP};
    locd_server_addrs_t found{};
    // After the control call stops the child, the broker must no longer find the program under
    // hvhost1.
    EXPECT_EQ(locd_find_server(handle, &spec, nullptr, nullptr, &found), TBS_ST_NOT_FOUND);
    locd_free_handle(handle);
}

}  // namespace
