/*
 * Exercises the RPC client and service wrappers against a real loopback server. The in-process TCP
 * service answers procedure 1 with its u_int argument plus one and drops the connection on
 * procedure 2. The helper classes set up a refusing port, the server and an error capture when
 * constructed and undo them when destroyed, so each resource ends with its test's scope. The tests
 * cover creation failures and their messages, call errors, borrowed sockets, an installed host
 * resolver, a UDP client against a hand-written responder, sockaddr helpers, the port uniquifier
 * across fork, and calls after the server closed.
 */
#include "kssvclib/ks_rpc.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <signal.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "kssvclib/imsg.h"
#include "kssvclib/ks_svc.h"

namespace {

// The program number the test service registers; clients must ask for it with version 1.
constexpr u_int test_program = 0x20000097;
constexpr struct timeval call_timeout = {25, 0};

// Casts an XDR routine to the generic xdrproc_t that the call interface takes.
template <typename F>
xdrproc_t proc(F *function) {
    return reinterpret_cast<xdrproc_t>(function);
}

// XDR routine that reads and writes nothing, for calls without arguments or results.
bool_t no_data(XDR *, void *) { return 1; }

// Procedure 2 drops the connection without a reply, which the tests use to cause receive failures.
// Any other procedure decodes a u_int and replies with it plus one, or sends a decode error if the
// argument cannot be read.
void echo_plus_one(ks_svc_req_t *request, ks_svc_xprt_t *xprt) {
    if (request->rq_proc == 2) {
        ks_svc_drop(xprt);
        return;
    }
    u_int value = 0;
    if (!ks_svc_getargs(xprt, proc(xdr_u_int), &value)) {
        ks_svcerr_decode(xprt);
        return;
    }
    ++value;
    ks_svc_sendreply(xprt, proc(xdr_u_int), &value);
}

// Port 0 lets the system choose a free port when the address is bound.
ks_sockaddr_storage_t loopback(uint16_t port) {
    ks_sockaddr_storage_t address{};
    address.in.sin_family = AF_INET;
    address.in.sin_port = htons(port);
    address.in.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

// A bound TCP socket that does not listen: connecting to it is refused.
class RefusingPort {
  public:
    // Binding to port 0 and reading the address back yields a real port number. Since listen is
    // never called, connecting to it is refused.
    RefusingPort() {
        fd_ = socket(AF_INET, SOCK_STREAM, 0);
        address_ = loopback(0);
        EXPECT_EQ(bind(fd_, &address_.sa, sizeof address_.in), 0);
        socklen_t length = sizeof address_;
        EXPECT_EQ(getsockname(fd_, &address_.sa, &length), 0);
    }
    ~RefusingPort() { close(fd_); }
    const ks_sockaddr_storage_t &address() const { return address_; }

  private:
    int fd_ = -1;
    ks_sockaddr_storage_t address_{};
};

class Server {
  public:
    // The service listens on port 0, so its address is read after start to learn the port clients
    // must use.
    Server() {
        server_ = ks_svc_tcp_create(nullptr, 0);
        EXPECT_NE(server_, nullptr);
        EXPECT_TRUE(ks_svc_register(server_, test_program, 1, echo_plus_one, nullptr));
        EXPECT_TRUE(ks_svc_start(server_));
        ks_svc_address(server_, &address_);
    }
    ~Server() { ks_svc_destroy(server_); }
    const ks_sockaddr_storage_t &address() const { return address_; }

  private:
    ks_svc_server_t *server_ = nullptr;
    ks_sockaddr_storage_t address_{};
};

// Collects error-kind messages while alive.
class ErrorCapture {
  public:
    // Replaces the whole table with one holding only an error procedure; the destructor puts the
    // saved table back.
    ErrorCapture() {
        imsg_get_redirect_procs(IMSG_KIND_COUNT, saved_procs_, &saved_ctx_);
        imsg_out_proc_t procs[IMSG_KIND_COUNT] = {};
        procs[IMSG_ERROR] = [](void *ctx, const char *text) { static_cast<std::string *>(ctx)->append(text); };
        imsg_set_redirect_procs(IMSG_KIND_COUNT, procs, &text_);
    }
    ~ErrorCapture() { imsg_set_redirect_procs(IMSG_KIND_COUNT, saved_procs_, saved_ctx_); }
    const std::string &text() const { return text_; }

  private:
    imsg_out_proc_t saved_procs_[IMSG_KIND_COUNT] = {};
    void *saved_ctx_ = nullptr;
    std::string text_;
};

TEST(KsRpcTest, CreationFailuresAreReported) {
    RefusingPort refusing;
    int sock = -1;
    // A failed create returns null and leaves sock at -1. The saved error text then names the
    // caller's prefix and the refused-connection reason.
    EXPECT_EQ(sysutl_clnttcp_create_ext(&refusing.address(), test_program, 1, &sock, 0, 0), nullptr);
    EXPECT_EQ(sock, -1);
    const std::string text = ks_clnt_spcreateerror("open");
    EXPECT_NE(text.find("open: "), std::string::npos) << text;
    EXPECT_NE(text.find(std::strerror(ECONNREFUSED)), std::string::npos) << text;

    {
        ErrorCapture capture;
        ks_clnt_pcreateerror("open");
        // pcreateerror prints that same text as an error-kind line.
        EXPECT_NE(capture.text().find("Error: " + text + "\n"), std::string::npos) << capture.text();
    }

    // A zeroed address has no family, so no client is made for it.
    ks_sockaddr_storage_t unknown_family{};
    EXPECT_EQ(sysutl_clnttcp_create(&unknown_family, test_program, 1), nullptr);
    EXPECT_EQ(ks_clnt_create("host", test_program, 1, "sctp"), nullptr);
    // After the unknown protocol "sctp", the create-error text contains the status text that
    // ks_clnt_sperrno gives for 17.
    EXPECT_NE(std::string(ks_clnt_spcreateerror(nullptr)).find(ks_clnt_sperrno(17)), std::string::npos)
        << "unknown protocol";
}

TEST(KsRpcTest, PerrorPrintsTheLastCallError) {
    Server server;
    CLIENT *client = sysutl_clnttcp_create(&server.address(), test_program, 1);
    ASSERT_NE(client, nullptr);
    // Procedure 2 makes the server drop the connection, so the call fails with KS_RPC_CANTRECV.
    ASSERT_EQ(ks_clnt_call(client, 2, proc(no_data), nullptr, proc(no_data), nullptr, call_timeout), KS_RPC_CANTRECV);
    ErrorCapture capture;
    ks_clnt_perror(client, "db_call");
    // The line holds the prefix, the status text, and the errno text of the reset connection.
    const std::string expected = std::string("Error: db_call: ") + ks_clnt_sperrno(KS_RPC_CANTRECV) +
                                 "; errno = " + std::strerror(ECONNRESET) + "\n";
    EXPECT_NE(capture.text().find(expected), std::string::npos) << capture.text();
    ks_clnt_destroy(client);
}

TEST(KsRpcTest, ClientOverAnAlreadyConnectedSocketLeavesItOpen) {
    Server server;
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_EQ(connect(fd, &server.address().sa, sizeof server.address().in), 0);
    // sock carries the caller's connected descriptor. The create uses it instead of opening
    // another and leaves the value unchanged.
    int sock = fd;
    CLIENT *client = ks_clnttcp_create_sockaddr(&server.address(), test_program, 1, &sock, 0, 0);
    ASSERT_NE(client, nullptr);
    EXPECT_EQ(sock, fd);
    u_int in = 9;
    u_int out = 0;
    ASSERT_EQ(ks_clnt_call(client, 1, proc(xdr_u_int), &in, proc(xdr_u_int), &out, call_timeout), KS_RPC_SUCCESS);
    EXPECT_EQ(out, 10u);
    struct timeval timeout = {7, 0};
    EXPECT_TRUE(ks_clnt_control(client, KS_CLSET_TIMEOUT, &timeout));
    ks_clnt_destroy(client);
    // F_GETFD fails only on a descriptor that is not open, so any other result shows destroy left
    // it open.
    EXPECT_NE(fcntl(fd, F_GETFD), -1) << "the caller's socket is still open";
    close(fd);
}

// Arguments of the last resolver call, kept for the test to check.
struct ResolverCall {
    std::string host;
    u_int program = 0;
    u_int version = 0;
    int tcp = -1;
};
ResolverCall last_resolver_call;
ks_sockaddr_storage_t resolver_answer{};

// Records its arguments and answers with resolver_answer, returning 0.
int test_resolver(const char *host, u_int program, u_int version, int tcp, ks_sockaddr_storage_t *out) {
    last_resolver_call = {host, program, version, tcp};
    sysutl_copy_sockaddr(out, &resolver_answer);
    return 0;
}

TEST(KsRpcTest, CreateResolvesHostsThroughTheInstalledResolver) {
    Server server;
    resolver_answer = server.address();
    // The resolver is removed right after the create so later tests do not use it. The client
    // keeps the address it already got.
    ks_set_server_resolver(test_resolver);
    CLIENT *client = ks_clnt_create("standin-host", test_program, 1, "tcp");
    ks_set_server_resolver(nullptr);
    ASSERT_NE(client, nullptr) << ks_clnt_spcreateerror("create");
    EXPECT_EQ(last_resolver_call.host, "standin-host");
    EXPECT_EQ(last_resolver_call.program, test_program);
    EXPECT_EQ(last_resolver_call.version, 1u);
    // The resolver is told tcp = 1 for the "tcp" protocol name.
    EXPECT_EQ(last_resolver_call.tcp, 1);
    u_int in = 1;
    u_int out = 0;
    EXPECT_EQ(ks_clnt_call(client, 1, proc(xdr_u_int), &in, proc(xdr_u_int), &out, call_timeout), KS_RPC_SUCCESS);
    EXPECT_EQ(out, 2u);
    ks_clnt_destroy(client);
}

// Answers one UDP call of the echo procedure with a hand-built accepted reply.
void answer_one_datagram(int fd) {
    uint32_t request[64];
    ks_sockaddr_storage_t peer{};
    socklen_t peer_length = sizeof peer;
    const ssize_t got = recvfrom(fd, request, sizeof request, 0, &peer.sa, &peer_length);
    ASSERT_GE(got, 44);
    // The argument is read from the last 32-bit word the call carried.
    const uint32_t argument = ntohl(request[got / 4 - 1]);
    // Reply words: the request's transaction id copied back, message type 1 for a reply, then
    // zeros for accepted, an empty verifier and success, and last the argument plus one.
    const uint32_t reply[] = {request[0], htonl(1), 0, 0, 0, 0, htonl(argument + 1)};
    ASSERT_EQ(sendto(fd, reply, sizeof reply, 0, &peer.sa, peer_length), static_cast<ssize_t>(sizeof reply));
}

TEST(KsRpcTest, UdpClientCallsAndRetransmitsEveryThreeSeconds) {
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    ks_sockaddr_storage_t address = loopback(0);
    ASSERT_EQ(bind(fd, &address.sa, sizeof address.in), 0);
    socklen_t length = sizeof address;
    ASSERT_EQ(getsockname(fd, &address.sa, &length), 0);
    // The responder answers exactly one datagram; a retransmit would go unanswered.
    std::thread responder(answer_one_datagram, fd);

    CLIENT *client = sysutl_clntudp_create(&address, test_program, 1);
    ASSERT_NE(client, nullptr);
    EXPECT_STREQ(ks_clnt_transport(client), "udp");
    struct timeval retry {};
    constexpr u_int get_retry_timeout = 5;
    // The control request with code 5 fills retry, and the test expects 3 seconds.
    ASSERT_TRUE(ks_clnt_control(client, get_retry_timeout, &retry));
    EXPECT_EQ(retry.tv_sec, 3);
    EXPECT_EQ(retry.tv_usec, 0);
    u_int in = 99;
    u_int out = 0;
    EXPECT_EQ(ks_clnt_call(client, 1, proc(xdr_u_int), &in, proc(xdr_u_int), &out, call_timeout), KS_RPC_SUCCESS);
    EXPECT_EQ(out, 100u);
    // Joined only after the call, so the responder's assertions finish before the socket is
    // closed.
    responder.join();
    ks_clnt_auth_destroy(client);
    ks_clnt_destroy(client);
    close(fd);
}

TEST(KsRpcTest, SocketHelpers) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    // A nonzero flag sets FD_CLOEXEC on the descriptor, and zero clears it.
    sysutl_set_cloexec_other(fd, 1);
    EXPECT_NE(fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);
    sysutl_set_cloexec_other(fd, 0);
    EXPECT_EQ(fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);
    close(fd);

    ks_sockaddr_storage_t v6{};
    v6.in6.sin6_family = AF_INET6;
    v6.in6.sin6_port = htons(4242);
    v6.in6.sin6_addr = in6addr_loopback;
    v6.in6.sin6_scope_id = 3;
    ks_sockaddr_storage_t copy;
    // The 0xAB fill shows that the copy writes every byte of the sockaddr_in6, the scope id
    // included.
    std::memset(&copy, 0xAB, sizeof copy);
    sysutl_copy_sockaddr(&copy, &v6);
    EXPECT_EQ(std::memcmp(&copy, &v6, sizeof(struct sockaddr_in6)), 0);
    EXPECT_EQ(ks_sockaddr_port(&copy), 4242);
    const ks_sockaddr_storage_t v4 = loopback(8080);
    EXPECT_EQ(ks_sockaddr_port(&v4), 8080);
    ks_sockaddr_storage_t unknown{};
    // A zeroed address has no known family, so its port reads as 0.
    EXPECT_EQ(ks_sockaddr_port(&unknown), 0);
}

TEST(KsRpcTest, UniquifierIsStableInAProcessAndDiffersInAChild) {
    const int64_t mine = sysutl_sock_port_uniquifier();
    EXPECT_EQ(sysutl_sock_port_uniquifier(), mine);
    int pipe_fds[2];
    ASSERT_EQ(pipe(pipe_fds), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const int64_t value = sysutl_sock_port_uniquifier();
        const ssize_t written = write(pipe_fds[1], &value, sizeof value);
        // _exit ends the child without running exit handlers or flushing stdio buffers it shares
        // with the parent.
        _exit(written == sizeof value ? 0 : 1);
    }
    int64_t childs = 0;
    EXPECT_EQ(read(pipe_fds[0], &childs, sizeof childs), static_cast<ssize_t>(sizeof childs));
    int status = 0;
    waitpid(child, &status, 0);
    close(pipe_fds[0]);
    close(pipe_fds[1]);
    EXPECT_NE(childs, mine);
    // The two values differ in their upper 32 bits exactly as the two process IDs differ; for
    // example, PIDs 100 and 101 give a difference of 1 there.
    EXPECT_EQ(static_cast<uint64_t>(childs ^ mine) >> 32, static_cast<uint64_t>(child ^ getpid()));
}

}  // namespace

TEST(KsRpcTest, CallsOnAConnectionTheServerClosedFailWithoutASignal) {
    Server server;
    // Default disposition: an unguarded write to the closed connection would end the process.
    struct sigaction previous {};
    struct sigaction default_action {};
    default_action.sa_handler = SIG_DFL;
    // The old disposition is saved here and put back at the end of the test.
    sigaction(SIGPIPE, &default_action, &previous);
    int sock = -1;
    CLIENT *client = sysutl_clnttcp_create_ext(&server.address(), test_program, 1, &sock, 0, 0);
    ASSERT_NE(client, nullptr);
    u_int value = 1;
    u_int answer = 0;
    // Procedure 2 makes the server close the connection, so this first call fails.
    EXPECT_NE(ks_clnt_call(client, 2, proc(xdr_u_int), &value, proc(xdr_u_int), &answer, call_timeout),
              KS_RPC_SUCCESS);
    // Each later call on the closed connection has to return an error; raising SIGPIPE under the
    // default disposition would end the process.
    for (int attempt = 0; attempt < 3; ++attempt) {
        EXPECT_NE(ks_clnt_call(client, 1, proc(xdr_u_int), &value, proc(xdr_u_int), &answer, call_timeout),
                  KS_RPC_SUCCESS);
    }
    ks_clnt_destroy(client);
    sigaction(SIGPIPE, &previous, nullptr);
}
