// The transport under pressure: reaping, the back-off after failed accepts, the connection
// limit and the idle time-out, each on the process clock.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "hvtest/fresh_home.h"
#include "kssvclib/clock.h"
#include "kssvclib/ks_rpc.h"
#include "kssvclib/ks_svc.h"

namespace {

// Program and procedure numbers for the echo service; the 25-second call timeout is longer than
// any wait in eventually.
constexpr u_int kProgram = 0x20000097;
constexpr u_int kEcho = 1;
constexpr struct timeval kCallTimeout = {25, 0};

// Casts a typed XDR routine to the generic xdrproc_t that the C interfaces take.
template <typename F>
xdrproc_t proc(F *function) {
    return reinterpret_cast<xdrproc_t>(function);
}

// Replies with the argument plus one, or with a decode error when the argument is not a u_int.
void echo_plus_one(ks_svc_req_t *, ks_svc_xprt_t *xprt) {
    u_int value = 0;
    if (!ks_svc_getargs(xprt, proc(xdr_u_int), &value)) {
        ks_svcerr_decode(xprt);
        return;
    }
    ++value;
    ks_svc_sendreply(xprt, proc(xdr_u_int), &value);
}

// Waits for another thread to make the condition true; false after ten seconds.
bool eventually(const std::function<bool()> &condition) {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > give_up) {
            return false;
        }
        // Yields instead of sleeping, so a change made on a server thread is seen soon. The
        // deadline uses the steady clock, so the faked process clock does not affect it.
        std::this_thread::yield();
    }
    return true;
}

class KsSvcLimitsTest : public FreshHome {
protected:
    // Destroys the clients left in clients_ before the server. Then it restores the real process
    // clock, so a fake clock set in one test does not reach the next.
    void TearDown() override {
        for (CLIENT *client : clients_) {
            ks_clnt_destroy(client);
        }
        ks_svc_destroy(server_);
        ks_clock_use_real();
        FreshHome::TearDown();
    }

    // Makes the server; configure runs before it starts.
    void start(const std::function<void(ks_svc_server_t *)> &configure = {}) {
        server_ = ks_svc_tcp_create(nullptr, 0);
        ASSERT_NE(server_, nullptr);
        ASSERT_TRUE(ks_svc_register(server_, kProgram, 1, echo_plus_one, nullptr));
        // The close hook is set before start, so every connection the server ends is recorded.
        ks_svc_on_close(server_, &KsSvcLimitsTest::closed, this);
        if (configure) {
            configure(server_);
        }
        ASSERT_TRUE(ks_svc_start(server_));
        // The address, with the port chosen for port 0, is read after start.
        ks_svc_address(server_, &address_);
    }

    CLIENT *connect() {
        int sock = -1;
        CLIENT *client = sysutl_clnttcp_create_ext(&address_, kProgram, 1, &sock, 0, 0);
        EXPECT_NE(client, nullptr) << ks_clnt_spcreateerror("client");
        if (client != nullptr) {
            // Kept in clients_ so that TearDown destroys it even when an assertion ends the test
            // early.
            clients_.push_back(client);
        }
        return client;
    }
    void disconnect(CLIENT *client) {
        // Removed first so that TearDown does not destroy the client a second time.
        std::erase(clients_, client);
        ks_clnt_destroy(client);
    }

    static int echo(CLIENT *client) {
        u_int in = 1;
        u_int out = 0;
        return ks_clnt_call(client, kEcho, proc(xdr_u_int), &in, proc(xdr_u_int), &out, kCallTimeout);
    }

    ks_svc_stats_t stats() {
        ks_svc_stats_t out{};
        ks_svc_get_stats(server_, &out);
        return out;
    }
    // Returns a copy taken under the lock, because the close hook appends from server threads.
    std::vector<unsigned long> closed_connections() {
        std::lock_guard lock(mutex_);
        return closed_;
    }

    ks_svc_server_t *server_ = nullptr;
    ks_sockaddr_storage_t address_{};
    std::vector<CLIENT *> clients_;

private:
    // Close hook; it runs on a server thread and receives the connection's number.
    static void closed(unsigned long connection, void *context) {
        auto *self = static_cast<KsSvcLimitsTest *>(context);
        std::lock_guard lock(self->mutex_);
        self->closed_.push_back(connection);
    }

    std::mutex mutex_;
    std::vector<unsigned long> closed_;
};

TEST_F(KsSvcLimitsTest, EndedConnectionsAreReapedAndReportedAtOnce) {
    start();
    CLIENT *first = connect();
    CLIENT *second = connect();
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    ASSERT_EQ(echo(first), KS_RPC_SUCCESS);
    ASSERT_EQ(echo(second), KS_RPC_SUCCESS);
    EXPECT_EQ(stats().live, 2ul);

    disconnect(second);
    ASSERT_TRUE(eventually([&] { return stats().live == 1; }));
    ASSERT_TRUE(eventually([&] { return !closed_connections().empty(); }));
    // Connections are numbered from 1 in accept order, so closing the second reports 2 while the
    // first stays live and still answers.
    EXPECT_EQ(closed_connections(), std::vector<unsigned long>{2}) << "numbered in accept order";
    ASSERT_EQ(echo(first), KS_RPC_SUCCESS);
    disconnect(first);
    ASSERT_TRUE(eventually([&] { return closed_connections().size() == 2 && stats().live == 0; }));
    EXPECT_EQ(stats().accepted, 2ul);
}

TEST_F(KsSvcLimitsTest, ConnectionsBeyondTheLimitAreClosedAtOnceAndCounted) {
    // The setting of the host's configuration; the call below overrides it.
    write_file("config/host", "svc_max_connections=1\n");
    start();
    CLIENT *served = connect();
    ASSERT_NE(served, nullptr);
    ASSERT_EQ(echo(served), KS_RPC_SUCCESS);
    // The kernel completes the TCP connection, so the client is made, but the server closes it at
    // once. The call fails, and the connection counts as refused, not accepted.
    CLIENT *refused = connect();
    ASSERT_NE(refused, nullptr);
    EXPECT_NE(echo(refused), KS_RPC_SUCCESS);
    EXPECT_EQ(stats().refused, 1ul);
    EXPECT_EQ(stats().accepted, 1ul);
    disconnect(refused);

    // Raising the limit at run time lets a new connection be served next to the first, and refused
    // stays at 1.
    ks_svc_set_max_connections(server_, 2);
    CLIENT *second = connect();
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(echo(second), KS_RPC_SUCCESS);
    EXPECT_EQ(echo(served), KS_RPC_SUCCESS);
    EXPECT_EQ(stats().refused, 1ul);
}

TEST_F(KsSvcLimitsTest, IdleConnectionsAreClosedOnTheProcessClock) {
    // The process clock is fake, starting from 1000, so only ks_clock_advance moves the idle time.
    ks_clock_use_fake(1000);
    start([](ks_svc_server_t *server) { ks_svc_set_idle_timeout(server, 30); });
    CLIENT *client = connect();
    ASSERT_NE(client, nullptr);
    ASSERT_EQ(echo(client), KS_RPC_SUCCESS);
    ASSERT_EQ(ks_clock_advance(29, 0), 0);
    ASSERT_EQ(echo(client), KS_RPC_SUCCESS) << "each request starts the idle time again";
    // 29 seconds after the last request is still under the 30-second time-out; the next 2 seconds
    // make 31, and the connection is closed.
    ASSERT_EQ(ks_clock_advance(29, 0), 0);
    EXPECT_EQ(stats().idle_closed, 0ul);
    ASSERT_EQ(ks_clock_advance(2, 0), 0);
    ASSERT_TRUE(eventually([&] { return stats().idle_closed == 1 && closed_connections().size() == 1; }));
    // The call fails on the connection the server closed.
    EXPECT_NE(echo(client), KS_RPC_SUCCESS);
}

// Fills every free descriptor of this process below a lowered limit; restores both at the end.
class DescriptorsExhausted {
public:
    // Saves the limit first so that release can restore it. Example: descriptors in use up to 9
    // and a spare of 0 give a limit of 10, and dup(0) then takes every free number below 10 until
    // it fails.
    explicit DescriptorsExhausted(rlim_t spare) {
        getrlimit(RLIMIT_NOFILE, &saved_);
        // The limit sits just above the highest descriptor in use; then every gap is filled.
        int highest = 0;
        // Scans 0 to 4095 for open descriptors; an open descriptor above that range is not seen.
        for (int fd = 0; fd < 4096; ++fd) {
            if (fcntl(fd, F_GETFD) != -1) {
                highest = fd;
            }
        }
        struct rlimit lowered = saved_;
        lowered.rlim_cur = static_cast<rlim_t>(highest) + 1 + spare;
        setrlimit(RLIMIT_NOFILE, &lowered);
        // dup returns the lowest free number, so this fills the gaps and stops at -1 once the
        // lowered limit is reached.
        for (int fd = dup(0); fd >= 0; fd = dup(0)) {
            fillers_.push_back(fd);
        }
    }
    ~DescriptorsExhausted() { release(); }
    // The destructor calls this again; fillers_ is then empty, and only the limit is set again.
    void release() {
        for (int fd : fillers_) {
            close(fd);
        }
        fillers_.clear();
        setrlimit(RLIMIT_NOFILE, &saved_);
    }

private:
    struct rlimit saved_ {};
    std::vector<int> fillers_;
};

TEST_F(KsSvcLimitsTest, FailedAcceptsBackOffOnTheProcessClockAndRecover) {
    ks_clock_use_fake(1000);
    start();
    // The client's socket is made before the descriptors run out.
    const int sock = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(sock, 0);
    DescriptorsExhausted exhausted(0);
    ASSERT_EQ(::connect(sock, &address_.sa, sizeof address_.in), 0) << "the kernel queues it";
    // The server's accept fails for lack of a descriptor, and the failure is counted once.
    ASSERT_TRUE(eventually([&] { return stats().accept_failures == 1; }));
    // Until the clock moves, the server waits instead of trying again.
    ASSERT_EQ(ks_clock_advance(0, 19999), 0);
    EXPECT_EQ(stats().accept_failures, 1ul);
    // The retry comes 20000 microseconds after the failure, one microsecond after the wait above,
    // and fails again while the descriptors are still exhausted.
    ASSERT_EQ(ks_clock_advance(0, 1), 0);
    ASSERT_TRUE(eventually([&] { return stats().accept_failures == 2; }));
    EXPECT_EQ(stats().accepted, 0ul);

    exhausted.release();
    // With descriptors free, a one-second step passes the back-off, and the queued connection is
    // accepted.
    ASSERT_EQ(ks_clock_advance(1, 0), 0);
    ASSERT_TRUE(eventually([&] { return stats().accepted == 1; }));
    close(sock);
    // Closing the raw socket ends the only connection; a new client then shows that the listener
    // serves again.
    ASSERT_TRUE(eventually([&] { return stats().live == 0; }));
    CLIENT *client = connect();
    ASSERT_NE(client, nullptr);
    EXPECT_EQ(echo(client), KS_RPC_SUCCESS);
}

}  // namespace
