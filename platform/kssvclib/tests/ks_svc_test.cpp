/*
 * Tests the TCP side of ks_svc end to end. The fixture creates a server on an ephemeral loopback
 * port, registers dispatch for test_program at versions 1 and 3, and starts it. Each call runs
 * dispatch on a server thread. dispatch records the caller's address in the shared ServiceState,
 * then routes by procedure number to an echo, a drop, an error reply, no answer, or a pname echo.
 * Most tests call through the ks_clnt client. RawConnection sends hand-built record-marked
 * messages to check call headers, credentials and oversized records.
 */
#include "kssvclib/ks_svc.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "kssvclib/ks_rpc.h"

namespace {

// Only test_program is registered; other_program is left unregistered for the program-error test.
constexpr u_int test_program = 0x20000099;
constexpr u_int other_program = 0x20000098;
constexpr struct timeval call_timeout = {25, 0};

// The procedure numbers that dispatch switches on; PROC_NOPROC has no case there and gets the
// default no-procedure reply.
enum : u_int {
    PROC_ECHO_PLUS_ONE = 1,
    PROC_DROP = 2,
    PROC_NOPROC = 3,
    PROC_SYSTEMERR = 4,
    PROC_NO_ANSWER = 5,
    PROC_ECHO_PNAME = 6,
};

template <typename F>
xdrproc_t proc(F *function) {
    return reinterpret_cast<xdrproc_t>(function);
}

// An XDR routine that moves no bytes and always succeeds. It serves for void arguments and
// results, and for sending no argument where one is expected.
bool_t no_data(XDR *, void *) { return 1; }

// Shared by dispatch on server threads and by the test thread, so peers is only touched under
// mutex.
struct ServiceState {
    std::mutex mutex;
    std::vector<ks_sockaddr_storage_t> peers;
};

void dispatch(ks_svc_req_t *request, ks_svc_xprt_t *xprt) {
    auto *state = static_cast<ServiceState *>(request->rq_context);
    {
        // The peer is recorded before the switch, so every call, unknown procedures included, adds
        // one entry.
        ks_sockaddr_storage_t peer{};
        ks_svc_peer(xprt, &peer);
        std::lock_guard<std::mutex> lock(state->mutex);
        state->peers.push_back(peer);
    }
    switch (request->rq_proc) {
    case PROC_ECHO_PLUS_ONE: {
        u_int value = 0;
        if (!ks_svc_getargs(xprt, proc(xdr_u_int), &value)) {
            ks_svcerr_decode(xprt);
            return;
        }
        ++value;
        ks_svc_sendreply(xprt, proc(xdr_u_int), &value);
        // A second answer to the same request is refused.
        EXPECT_FALSE(ks_svc_sendreply(xprt, proc(xdr_u_int), &value));
        return;
    }
    case PROC_DROP:
        ks_svc_drop(xprt);
        return;
    case PROC_SYSTEMERR:
        ks_svcerr_systemerr(xprt);
        return;
    // Returns with no reply; the client sees the same reset as for a drop.
    case PROC_NO_ANSWER:
        return;
    case PROC_ECHO_PNAME: {
        // pname starts null so that getargs allocates it; freeargs runs on both paths to release
        // it.
        char *pname = nullptr;
        if (!ks_svc_getargs(xprt, proc(xdr_ks_canon_pname_p_t), &pname)) {
            ks_svcerr_decode(xprt);
        } else {
            ks_svc_sendreply(xprt, proc(xdr_ks_canon_pname_p_t), &pname);
        }
        ks_svc_freeargs(xprt, proc(xdr_ks_canon_pname_p_t), &pname);
        return;
    }
    default:
        ks_svcerr_noproc(xprt);
        return;
    }
}

class KsSvcTest : public ::testing::Test {
  protected:
    // Versions 1 and 3 share one dispatch. A version-2 call falls between them, and a version
    // mismatch reports 1 and 3 as the range.
    void SetUp() override {
        server_ = ks_svc_tcp_create(nullptr, 0);
        ASSERT_NE(server_, nullptr);
        ASSERT_TRUE(ks_svc_register(server_, test_program, 1, dispatch, &state_));
        ASSERT_TRUE(ks_svc_register(server_, test_program, 3, dispatch, &state_));
        ASSERT_TRUE(ks_svc_start(server_));
        ks_svc_address(server_, &address_);
    }
    void TearDown() override { ks_svc_destroy(server_); }

    // The socket out-parameter receives the client's descriptor, which is checked to be valid.
    CLIENT *connect_client(u_int program, u_int version) {
        int sock = -1;
        CLIENT *client = sysutl_clnttcp_create_ext(&address_, program, version, &sock, 0, 0);
        EXPECT_NE(client, nullptr) << ks_clnt_spcreateerror("client");
        EXPECT_GE(sock, 0);
        return client;
    }

    ks_svc_server_t *server_ = nullptr;
    ks_sockaddr_storage_t address_{};
    ServiceState state_;
};

TEST_F(KsSvcTest, ListensOnLoopbackWithAnEphemeralPort) {
    // A null host binds the loopback address, and port 0 binds an ephemeral port.
    EXPECT_EQ(address_.sa.sa_family, AF_INET);
    EXPECT_EQ(ntohl(address_.in.sin_addr.s_addr), INADDR_LOOPBACK);
    EXPECT_GT(ks_svc_port(server_), 0);
    EXPECT_EQ(ks_svc_port(server_), ks_sockaddr_port(&address_));
    EXPECT_FALSE(ks_svc_register(server_, test_program, 1, dispatch, &state_)) << "already registered";
}

TEST_F(KsSvcTest, RoundTripAndErrorReplies) {
    CLIENT *client = connect_client(test_program, 1);
    ASSERT_NE(client, nullptr);
    EXPECT_STREQ(ks_clnt_transport(client), "tcp");

    u_int in = 41;
    u_int out = 0;
    ASSERT_EQ(ks_clnt_call(client, PROC_ECHO_PLUS_ONE, proc(xdr_u_int), &in, proc(xdr_u_int), &out, call_timeout),
              KS_RPC_SUCCESS);
    EXPECT_EQ(out, 42u);

    // 1000 bytes stays under the length the pname type refuses (ks_xdr_test shows 1025 refused),
    // and spans many XDR words.
    std::string long_name(1000, 'n');
    char *pname_in = long_name.data();
    char *pname_out = nullptr;
    ASSERT_EQ(ks_clnt_call(client, PROC_ECHO_PNAME, proc(xdr_ks_canon_pname_p_t), &pname_in,
                           proc(xdr_ks_canon_pname_p_t), &pname_out, call_timeout),
              KS_RPC_SUCCESS);
    EXPECT_EQ(std::string(pname_out), long_name);
    // The call allocates the decoded name, and it is released here.
    ks_clnt_freeres(client, proc(xdr_ks_canon_pname_p_t), &pname_out);

    EXPECT_EQ(ks_clnt_call(client, PROC_NOPROC, proc(no_data), nullptr, proc(no_data), nullptr, call_timeout),
              KS_RPC_PROCUNAVAIL);
    EXPECT_EQ(ks_clnt_call(client, PROC_SYSTEMERR, proc(no_data), nullptr, proc(no_data), nullptr, call_timeout),
              KS_RPC_SYSTEMERROR);
    // Arguments that do not decode: the server expects a u_int and gets nothing.
    EXPECT_EQ(
        ks_clnt_call(client, PROC_ECHO_PLUS_ONE, proc(no_data), nullptr, proc(no_data), nullptr, call_timeout),
        KS_RPC_CANTDECODEARGS);
    // The connection survives every error reply.
    ASSERT_EQ(ks_clnt_call(client, PROC_ECHO_PLUS_ONE, proc(xdr_u_int), &in, proc(xdr_u_int), &out, call_timeout),
              KS_RPC_SUCCESS);
    // The client's auth is released before the client itself.
    ks_clnt_auth_destroy(client);
    ks_clnt_destroy(client);
}

TEST_F(KsSvcTest, DropAndMissingAnswerFailAtTheRpcLevel) {
    // Each procedure gets its own client, because the connection ends without an answer; the error
    // number the client records is ECONNRESET.
    for (u_int procedure : {u_int{PROC_DROP}, u_int{PROC_NO_ANSWER}}) {
        SCOPED_TRACE(procedure);
        CLIENT *client = connect_client(test_program, 1);
        ASSERT_NE(client, nullptr);
        const int status =
            ks_clnt_call(client, procedure, proc(no_data), nullptr, proc(no_data), nullptr, call_timeout);
        EXPECT_EQ(status, KS_RPC_CANTRECV);
        ks_rpc_err_t error{};
        ks_clnt_geterr(client, &error);
        EXPECT_EQ(error.status, status);
        EXPECT_EQ(error.error_number, ECONNRESET);
        ks_clnt_destroy(client);
    }
}

TEST_F(KsSvcTest, UnknownProgramAndVersionGetProgramErrors) {
    // other_program is unregistered, so the reply is program unavailable; version 2 lies between
    // the registered 1 and 3 and gets a version mismatch.
    CLIENT *unknown = connect_client(other_program, 1);
    ASSERT_NE(unknown, nullptr);
    EXPECT_EQ(ks_clnt_call(unknown, 1, proc(no_data), nullptr, proc(no_data), nullptr, call_timeout),
              KS_RPC_PROGUNAVAIL);
    ks_clnt_destroy(unknown);

    CLIENT *wrong_version = connect_client(test_program, 2);
    ASSERT_NE(wrong_version, nullptr);
    EXPECT_EQ(ks_clnt_call(wrong_version, 1, proc(no_data), nullptr, proc(no_data), nullptr, call_timeout),
              KS_RPC_PROGVERSMISMATCH);
    ks_clnt_destroy(wrong_version);
}

TEST_F(KsSvcTest, CountsConnectionsAndSeesThePeer) {
    CLIENT *first = connect_client(test_program, 1);
    CLIENT *second = connect_client(test_program, 3);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    u_int in = 1;
    u_int out = 0;
    // Both clients use the same dispatch and state, so the two calls add two peers and the server
    // counts two accepts.
    for (CLIENT *client : {first, second}) {
        ASSERT_EQ(ks_clnt_call(client, PROC_ECHO_PLUS_ONE, proc(xdr_u_int), &in, proc(xdr_u_int), &out,
                               call_timeout),
                  KS_RPC_SUCCESS);
    }
    EXPECT_EQ(ks_svc_accept_count(server_), 2ul);
    std::lock_guard<std::mutex> lock(state_.mutex);
    ASSERT_EQ(state_.peers.size(), 2u);
    for (const ks_sockaddr_storage_t &peer : state_.peers) {
        EXPECT_EQ(peer.sa.sa_family, AF_INET);
        EXPECT_EQ(ntohl(peer.in.sin_addr.s_addr), INADDR_LOOPBACK);
        // The peer port is the client's own ephemeral port, so it is nonzero.
        EXPECT_GT(ks_sockaddr_port(&peer), 0);
    }
    ks_clnt_destroy(first);
    ks_clnt_destroy(second);
}

TEST(KsSvcLifecycleTest, DestroyEndsIdleConnectionsAndUnstartedServers) {
    // Destroying a server that was never started is allowed, and an unparsable host makes create
    // return null.
    ks_svc_destroy(ks_svc_tcp_create("127.0.0.1", 0));
    EXPECT_EQ(ks_svc_tcp_create("not an address", 0), nullptr);

    ks_svc_server_t *server = ks_svc_tcp_create(nullptr, 0);
    ASSERT_NE(server, nullptr);
    ServiceState state;
    ASSERT_TRUE(ks_svc_register(server, test_program, 1, dispatch, &state));
    ASSERT_TRUE(ks_svc_start(server));
    ks_sockaddr_storage_t address{};
    ks_svc_address(server, &address);
    CLIENT *client = sysutl_clnttcp_create(&address, test_program, 1);
    ASSERT_NE(client, nullptr);
    u_int in = 1;
    u_int out = 0;
    ASSERT_EQ(ks_clnt_call(client, PROC_ECHO_PLUS_ONE, proc(xdr_u_int), &in, proc(xdr_u_int), &out, call_timeout),
              KS_RPC_SUCCESS);
    // The connection's thread is blocked reading the next request.
    ks_svc_destroy(server);
    // Destroy ends the blocked connection, so the client's next call gets no reply.
    EXPECT_EQ(ks_clnt_call(client, PROC_ECHO_PLUS_ONE, proc(xdr_u_int), &in, proc(xdr_u_int), &out, call_timeout),
              KS_RPC_CANTRECV);
    ks_clnt_destroy(client);
}

// Raw record exchange, for requests libtirpc's client never sends.
class RawConnection {
  public:
    // Connects using sizeof address.in, so only an IPv4 address works; the fixture listens on IPv4
    // loopback.
    explicit RawConnection(const ks_sockaddr_storage_t &address) {
        fd_ = socket(AF_INET, SOCK_STREAM, 0);
        EXPECT_EQ(connect(fd_, &address.sa, sizeof address.in), 0);
    }
    ~RawConnection() { close(fd_); }
    RawConnection(const RawConnection &) = delete;
    RawConnection &operator=(const RawConnection &) = delete;

    // Sends the marker word and then the body words, all in network order, in one send.
    // MSG_NOSIGNAL turns a closed peer into a failed send instead of SIGPIPE.
    void send_words(const std::vector<uint32_t> &words, uint32_t marker) {
        std::vector<uint32_t> wire{htonl(marker)};
        for (uint32_t word : words) {
            wire.push_back(htonl(word));
        }
        ASSERT_EQ(send(fd_, wire.data(), wire.size() * 4, MSG_NOSIGNAL), static_cast<ssize_t>(wire.size() * 4));
    }
    // The marker sets the last-fragment bit and the body's byte length; for example, 11 words give
    // 0x8000002C.
    void send_record(const std::vector<uint32_t> &words) {
        send_words(words, 0x80000000u | static_cast<uint32_t>(words.size() * 4));
    }
    // The reply's words; empty when the server closed the connection.
    std::vector<uint32_t> receive_record() {
        uint32_t marker = 0;
        if (!read_exact(&marker, 4)) {
            return {};
        }
        // Masks off the last-fragment bit and reads only this one fragment, so a reply split into
        // several fragments is not joined.
        std::vector<uint32_t> words((ntohl(marker) & 0x7FFFFFFFu) / 4);
        if (!read_exact(words.data(), words.size() * 4)) {
            return {};
        }
        for (uint32_t &word : words) {
            word = ntohl(word);
        }
        return words;
    }

  private:
    // recv may return fewer bytes than asked, so it loops; 0 at peer close or an error makes it
    // return false.
    bool read_exact(void *buffer, size_t count) {
        auto *at = static_cast<char *>(buffer);
        while (count > 0) {
            const ssize_t got = recv(fd_, at, count, 0);
            if (got <= 0) {
                return false;
            }
            at += got;
            count -= static_cast<size_t>(got);
        }
        return true;
    }
    int fd_ = -1;
};

TEST_F(KsSvcTest, CallHeadersAndCredentialsAreChecked) {
    // Requests follow the ONC RPC call layout: xid, message type, RPC version, program, version
    // and procedure. Then come the credential flavor, length and body, the verifier flavor and
    // length, and the argument 5.
    constexpr uint32_t xid = 0x1234;
    constexpr uint32_t call = 0, reply = 1, accepted = 0, denied = 1;
    // AUTH_SYS body: stamp, machine name "h", uid, gid, no groups.
    const std::vector<uint32_t> auth_sys = {1, 24, 7, 1, 0x68000000, 1000, 1000, 0};
    struct Case {
        const char *name;
        std::vector<uint32_t> request;
        std::vector<uint32_t> expected;
    };
    // Denied replies carry a reject status and its details. RPC version 3 gets a version mismatch
    // with the supported range 2 to 2. Flavor 6 gets an authentication error for rejected
    // credentials. An AUTH_SYS body whose machine-name length 0xFFFFFFFF cannot fit its 8 bytes
    // gets one for bad credentials. The valid AUTH_SYS call answers 6, and version 9 gets a
    // program mismatch with the range 1 to 3.
    const Case cases[] = {
        {"rpc version 3",
         {xid, call, 3, test_program, 1, PROC_ECHO_PLUS_ONE, 0, 0, 0, 0, 5},
         {xid, reply, denied, 0, 2, 2}},
        {"unknown credential flavor",
         {xid, call, 2, test_program, 1, PROC_ECHO_PLUS_ONE, 6, 0, 0, 0, 5},
         {xid, reply, denied, 1, 2}},
        {"malformed system credentials",
         {xid, call, 2, test_program, 1, PROC_ECHO_PLUS_ONE, 1, 8, 7, 0xFFFFFFFF, 0, 0, 5},
         {xid, reply, denied, 1, 1}},
        {"system credentials",
         [&] {
             std::vector<uint32_t> request = {xid, call, 2, test_program, 1, PROC_ECHO_PLUS_ONE};
             request.insert(request.end(), auth_sys.begin(), auth_sys.end());
             request.insert(request.end(), {0, 0, 5});
             return request;
         }(),
         {xid, reply, accepted, 0, 0, 0, 6}},
        {"program mismatch names the versions",
         {xid, call, 2, test_program, 9, PROC_ECHO_PLUS_ONE, 0, 0, 0, 0},
         {xid, reply, accepted, 0, 0, 2, 1, 3}},
    };
    // All cases share one connection, so each denied or mismatch reply must leave it open for the
    // next case.
    RawConnection connection(address_);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        connection.send_record(c.request);
        EXPECT_EQ(connection.receive_record(), c.expected);
    }
}

TEST_F(KsSvcTest, OversizedRecordClosesTheConnectionOnItsAnnouncement) {
    // Only the announcement is sent: the server must refuse without waiting for the bytes.
    for (uint32_t marker : {0x7FFFFFFFu, 0x80000000u | (KS_SVC_MAX_RECORD + 4)}) {
        SCOPED_TRACE(marker);
        RawConnection connection(address_);
        connection.send_words({0, 0}, marker);
        EXPECT_TRUE(connection.receive_record().empty());
    }
}

}  // namespace
