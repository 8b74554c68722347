// The UDP transport of ks_svc, and the open-connection test the stand-ins use.
#include <gtest/gtest.h>

#include <atomic>

#include "kssvclib/ks_rpc.h"
#include "kssvclib/ks_svc.h"

namespace {

constexpr u_int kProgram = 0x20000097;
constexpr struct timeval kTimeout = {25, 0};

template <typename F>
xdrproc_t proc(F *function) {
    return reinterpret_cast<xdrproc_t>(function);
}

// dispatch reads server from here to ask whether its transport is an open connection.
struct State {
    ks_svc_server_t *server = nullptr;
    std::atomic<int> open_answers{-1};
};

void dispatch(ks_svc_req_t *request, ks_svc_xprt_t *xprt) {
    auto *state = static_cast<State *>(request->rq_context);
    u_int value = 0;
    switch (request->rq_proc) {
    case 1:
        if (!ks_svc_getargs(xprt, proc(xdr_u_int), &value)) {
            ks_svcerr_decode(xprt);
            return;
        }
        ++value;
        ks_svc_sendreply(xprt, proc(xdr_u_int), &value);
        return;
    case 2:
        // Replies 1 when the request came on an open connection of this server, and 0 otherwise.
        value = static_cast<u_int>(ks_svc_xprt_is_open(state->server, xprt));
        ks_svc_sendreply(xprt, proc(xdr_u_int), &value);
        return;
    default:
        ks_svcerr_noproc(xprt);
    }
}

class KsSvcUdp : public ::testing::Test {
protected:
    void SetUp() override {
        state_.server = ks_svc_tcp_create(nullptr, 0);
        ASSERT_NE(state_.server, nullptr);
        ASSERT_TRUE(ks_svc_register(state_.server, kProgram, 1, dispatch, &state_));
        // The UDP transport is attached to the TCP server and serves the programs registered
        // there; it is started after the server.
        udp_ = ks_svc_udp_create(state_.server, nullptr, 0);
        ASSERT_NE(udp_, nullptr);
        ASSERT_TRUE(ks_svc_start(state_.server));
        ASSERT_TRUE(ks_svc_udp_start(udp_));
    }
    void TearDown() override {
        // The UDP transport is destroyed before the server it is attached to.
        ks_svc_udp_destroy(udp_);
        ks_svc_destroy(state_.server);
    }

    State state_;
    ks_svc_udp_t *udp_ = nullptr;
};

TEST_F(KsSvcUdp, DatagramsReachTheProgramsOfTheServer) {
    EXPECT_GT(ks_svc_udp_port(udp_), 0);
    ks_sockaddr_storage_t address{};
    ks_svc_udp_address(udp_, &address);
    CLIENT *client = ks_clntudp_create(&address, kProgram, 1);
    ASSERT_NE(client, nullptr);
    EXPECT_STREQ(ks_clnt_transport(client), "udp");
    u_int in = 41;
    u_int out = 0;
    ASSERT_EQ(ks_clnt_call(client, 1, proc(xdr_u_int), &in, proc(xdr_u_int), &out, kTimeout), KS_RPC_SUCCESS);
    EXPECT_EQ(out, 42u);
    // Procedure 9 reaches dispatch's default case and gets the no-procedure reply.
    EXPECT_EQ(ks_clnt_call(client, 9, proc(xdr_u_int), &in, proc(xdr_u_int), &out, kTimeout), KS_RPC_PROCUNAVAIL);
    // A request over UDP has no connection.
    ASSERT_EQ(ks_clnt_call(client, 2, proc(xdr_u_int), &in, proc(xdr_u_int), &out, kTimeout), KS_RPC_SUCCESS);
    EXPECT_EQ(out, 0u);
    ks_clnt_destroy(client);

    ks_sockaddr_storage_t tcp_address{};
    ks_svc_address(state_.server, &tcp_address);
    // The same procedure over a TCP connection answers 1.
    CLIENT *tcp = sysutl_clnttcp_create(&tcp_address, kProgram, 1);
    ASSERT_NE(tcp, nullptr);
    ASSERT_EQ(ks_clnt_call(tcp, 2, proc(xdr_u_int), &in, proc(xdr_u_int), &out, kTimeout), KS_RPC_SUCCESS);
    EXPECT_EQ(out, 1u);
    ks_clnt_destroy(tcp);
}

TEST(KsSvcUdpLifecycle, BadAddressesAndUnstartedTransports) {
    ks_svc_server_t *server = ks_svc_tcp_create(nullptr, 0);
    ASSERT_NE(server, nullptr);
    // A bad address or a null server makes the UDP create return null. Destroying an unstarted
    // transport, and asking about null pointers, also have to work.
    EXPECT_EQ(ks_svc_udp_create(server, "not an address", 0), nullptr);
    EXPECT_EQ(ks_svc_udp_create(nullptr, nullptr, 0), nullptr);
    ks_svc_udp_destroy(ks_svc_udp_create(server, "127.0.0.1", 0));
    ks_svc_destroy(server);
    EXPECT_EQ(ks_svc_xprt_is_open(nullptr, nullptr), 0);
}

}  // namespace
