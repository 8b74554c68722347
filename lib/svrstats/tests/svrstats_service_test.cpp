// The service in this process: table checks, per-thread storage areas and the failures a
// library must survive.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "hvtest/fresh_home.h"
#include "srvstatslib/svrstats.h"
#include "srvstatslib/svrstats_test.h"
#include "svrstats_support.h"

namespace {

using svrstats_test::StatsClient;

// Collects error and warning lines while alive.
class ErrorLines {
public:
    // Only the third and fourth arguments are set, so ordinary output is left alone. The
    // destructor clears every hook with four nulls, so an ErrorLines must end before another
    // redirection is set up.
    ErrorLines() { imsg_redirect_output(nullptr, nullptr, collect, this); }
    ~ErrorLines() { imsg_redirect_output(nullptr, nullptr, nullptr, nullptr); }
    std::string text() {
        std::lock_guard lock(mutex_);
        return text_;
    }

private:
    // Serving threads can report errors while the test thread reads text(), hence the lock on both
    // sides. Lines are appended as given, with their own line ends.
    static void collect(void *context, const char *line) {
        auto *self = static_cast<ErrorLines *>(context);
        std::lock_guard lock(self->mutex_);
        self->text_ += line;
    }
    std::mutex mutex_;
    std::string text_;
};

// Both are thread_local, so each serving thread keeps its own peer and its own call count. A reply
// can only pass the per-thread test if one client's calls all run on the same serving thread.
thread_local int t_peer_port = 0;
thread_local u_int t_calls = 0;
// 64 elements make each reply large enough that replies mixed up between threads would show in
// many values, not just two.
constexpr u_int kPerThreadElements = 64;

// Remembers which client the serving thread answers.
void note_peer(ks_svc_req_t *, ks_svc_xprt_t *xprt) {
    // note_peer sits in the fifth callback slot. The test relies on it running on the serving
    // thread before per_thread_stats, which reads t_peer_port.
    ks_sockaddr_storage_t peer{};
    ks_svc_peer(xprt, &peer);
    t_peer_port = ks_sockaddr_port(&peer);
}

// Answers {peer port, calls on this thread, then values made from the port}.
tbs_status_t per_thread_stats(stg_area_t area, u_int *count, u_int **elements) {
    *count = kPerThreadElements;
    *elements = static_cast<u_int *>(stg_alloc(area, sizeof(u_int) * kPerThreadElements));
    // The array comes from the area the service passes in and is not freed here.
    if (*elements == nullptr) return TBS_ST_NO_MEMORY;
    (*elements)[0] = static_cast<u_int>(t_peer_port);
    (*elements)[1] = ++t_calls;
    // For a client port of 40000, elements 2 to 63 hold 40000002 to 40000063. Even 65535 * 1000 +
    // 63 fits in a u_int.
    for (u_int i = 2; i < kPerThreadElements; ++i) (*elements)[i] = static_cast<u_int>(t_peer_port) * 1000u + i;
    return TBS_ST_OK;
}

// A single counter of 42 is the known answer the failure and direct-call tests look for.
tbs_status_t one_counter(stg_area_t area, u_int *count, u_int **elements) {
    *count = 1;
    *elements = static_cast<u_int *>(stg_alloc(area, sizeof(u_int)));
    if (*elements == nullptr) return TBS_ST_NO_MEMORY;
    **elements = 42;
    return TBS_ST_OK;
}

// The first field is the table version, 3 here, and the second is the get-statistics getter. Every
// other getter slot is null, and the fifth holds the per-call peer hook.
const svrstats_callbacks_t kPerThread = {3, per_thread_stats, nullptr, nullptr, note_peer, nullptr, nullptr};
const svrstats_callbacks_t kOneCounter = {3, one_counter, nullptr, nullptr, nullptr, nullptr, nullptr};

// A transport on an ephemeral loopback port, stopped at the end.
class Transport {
public:
    // Port 0 asks for an ephemeral port. A null server is kept and checked by the tests through
    // get().
    Transport() : server_(ks_svc_tcp_create(nullptr, 0)) {}
    ~Transport() {
        if (server_ != nullptr) ks_svc_destroy(server_);
    }
    ks_svc_server_t *get() const { return server_; }
    bool start() { return ks_svc_start(server_) != 0; }
    /* A client of the statistics program; *local_port (when given) gets its own port. */
    std::unique_ptr<StatsClient> client(int *local_port = nullptr) const {
        ks_sockaddr_storage_t address{};
        ks_svc_address(server_, &address);
        int sock = -1;
        // sock receives the client's socket so its local port can be read below.
        CLIENT *client = sysutl_clnttcp_create_ext(&address, SVRSTATS_PROGRAM, SVRSTATS_VERSION, &sock, 0, 0);
        if (client != nullptr && local_port != nullptr) {
            ks_sockaddr_storage_t local{};
            socklen_t length = sizeof local;
            // The client's local port is the peer port the server sees, which per_thread_stats
            // echoes in element 0.
            getsockname(sock, &local.sa, &length);
            *local_port = ks_sockaddr_port(&local);
        }
        // A failed creation is still wrapped, so callers must check ok() before calling.
        return std::make_unique<StatsClient>(client);
    }

private:
    ks_svc_server_t *server_;
};

// svrstats_init_transp must refuse a wrong table version, a null table and a table without
// get_stats, and must register nothing when it refuses.
TEST(SvrstatsService, TableChecksOfInitTransp) {
    Transport transport;
    ASSERT_NE(transport.get(), nullptr);
    svrstats_callbacks_t version2 = kOneCounter;
    version2.version = 2;
    svrstats_callbacks_t no_getter = kOneCounter;
    no_getter.get_stats = nullptr;
    // kOneCounter is version 3, so changing only the version to 2 isolates the version check.
    EXPECT_EQ(svrstats_init_transp(transport.get(), &version2), TBS_ST_VERSION_MISMATCH);
    EXPECT_EQ(svrstats_init_transp(transport.get(), nullptr), TBS_ST_INVALID_ARG);
    EXPECT_EQ(svrstats_init_transp(transport.get(), &no_getter), TBS_ST_INVALID_ARG);
    ASSERT_TRUE(transport.start());
    // Nothing was registered: the program is unavailable.
    auto client = transport.client();
    ASSERT_TRUE(client->ok());
    // PROGUNAVAIL after start shows that none of the three refused calls left the program
    // registered.
    EXPECT_EQ(client->null_call(), KS_RPC_PROGUNAVAIL);
}

// Two clients make 200 get-statistics calls each at the same time. Each reply must carry that
// client's own port and call number, and only one storage area may be made per serving thread.
TEST(SvrstatsService, EachThreadGetsItsOwnRepliesAndMakesItsAreaOnce) {
    Transport transport;
    ASSERT_EQ(svrstats_init_transp(transport.get(), &kPerThread), 0);
    ASSERT_TRUE(transport.start());
    // The baseline is taken after start, so only areas made while answering calls are counted.
    const unsigned long areas_before = svrstats_test_area_creations();
    constexpr int kCalls = 200;
    std::atomic<int> wrong{0};
    std::atomic<int> good{0};
    std::vector<std::thread> callers;
    for (int t = 0; t < 2; ++t) {
        callers.emplace_back([&] {
            int port = 0;
            auto client = transport.client(&port);
            // A failed client returns without counting, so the shortfall shows up in the good
            // count check.
            if (!client->ok()) return;
            for (int call = 1; call <= kCalls; ++call) {
                // Procedure 2 is the get-statistics call, answered by per_thread_stats.
                if (client->reply_call(2, xdr_svrstats_get_stats_reply) != KS_RPC_SUCCESS ||
                    client->reply().count != kPerThreadElements) {
                    ++wrong;
                    continue;
                }
                const u_int *values = client->elements<u_int>();
                // values[1] == call holds only if this client's calls ran on one thread and no
                // other client's calls were counted there.
                bool right = values[0] == static_cast<u_int>(port) && values[1] == static_cast<u_int>(call);
                for (u_int i = 2; i < kPerThreadElements; ++i) right = right && values[i] == values[0] * 1000u + i;
                ++(right ? good : wrong);
            }
        });
    }
    for (std::thread &caller : callers) caller.join();
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_EQ(good.load(), 2 * kCalls);
    // Exactly 2 new areas means one per serving thread, made on its first call and reused for the
    // other 199.
    EXPECT_EQ(svrstats_test_area_creations() - areas_before, 2u);
}

std::atomic<int> g_failures_left{0};
std::string g_failing;

// fetch_sub returns the old value. With g_failures_left set to 1, the first matching query gets 1
// (fail) and leaves 0. Later queries get 0 and then negative values, so they never fail again.
int fail_some(const char *what) { return g_failing == what && g_failures_left.fetch_sub(1) > 0 ? 1 : 0; }

TEST(SvrstatsService, AThreadWithoutRecordOrAreaGetsTheSystemErrorAndServingGoesOn) {
    Transport transport;
    ASSERT_EQ(svrstats_init_transp(transport.get(), &kOneCounter), 0);
    ASSERT_TRUE(transport.start());
    // "record" and "area" are the failure points the hook is asked about, one per round.
    for (const char *what : {"record", "area"}) {
        ErrorLines errors;
        g_failing = what;
        g_failures_left = 1;
        svrstats_test_set_fail_hook(fail_some);
        auto client = transport.client();
        ASSERT_TRUE(client->ok());
        // The one injected failure turns the first call into a system error, and the service
        // prints the memory message naming its source file.
        EXPECT_EQ(client->reply_call(2, xdr_svrstats_get_stats_reply), KS_RPC_SYSTEMERROR) << what;
        EXPECT_NE(errors.text().find("Unable to allocate needed memory. FILE=svrstats_svc.cpp LINE="),
                  std::string::npos)
            << what << ": " << errors.text();
        // The same client then gets the normal answer, so one failure stops neither the connection
        // nor the serving thread.
        ASSERT_EQ(client->reply_call(2, xdr_svrstats_get_stats_reply), KS_RPC_SUCCESS) << what;
        EXPECT_EQ(client->elements<u_int>()[0], 42u);
        // The hook is removed so later rounds and tests run without injected failures.
        svrstats_test_set_fail_hook(nullptr);
    }
}

// The procedures are called directly with a null request and no started transport, and answer from
// the table given to svrstats_init_transp.
TEST(SvrstatsService, ProceduresCalledDirectlyAnswerFromTheTable) {
    Transport transport;
    ASSERT_EQ(svrstats_init_transp(transport.get(), &kOneCounter), 0);
    unsigned long version = 1;
    // A client version of 1 is accepted with status 0.
    const svrstats_contact_reply_t *contact = svrstats_contact_call_1_svc(&version, nullptr);
    ASSERT_NE(contact, nullptr);
    EXPECT_EQ(contact->status, 0);
    const svrstats_reply_t *stats = svrstats_get_stats_1_svc(nullptr);
    ASSERT_NE(stats, nullptr);
    EXPECT_EQ(stats->count, 1u);
    EXPECT_EQ(static_cast<const u_int *>(stats->elements)[0], 42u);
    // kOneCounter leaves these four getters null, so each answers TBS_ST_NOT_FOUND with an empty
    // array instead of failing.
    for (svrstats_reply_t *(*svc)(ks_svc_req_t *) : {svrstats_get_db_stats_1_svc, svrstats_get_connections_1_svc,
                                                     svrstats_get_all_clients_1_svc, svrstats_get_db_debug_1_svc}) {
        const svrstats_reply_t *reply = svc(nullptr);
        ASSERT_NE(reply, nullptr);
        EXPECT_EQ(reply->status, TBS_ST_NOT_FOUND);
        EXPECT_EQ(reply->count, 0u);
        EXPECT_EQ(reply->elements, nullptr);
    }
}

// FreshHome gives each registration test its own home.
class SvrstatsRegistration : public FreshHome {};

TEST_F(SvrstatsRegistration, ARefusedRegistrationIsPrintedAndReturned) {
    ErrorLines errors;
    const locd_sockvec_t empty{};
    // A sockvec with no addresses is refused by the location broker. The status is passed back,
    // and the failed operation is printed on the error output that ErrorLines collects.
    EXPECT_EQ(svrstats_register_sockvec(&empty, nullptr, nullptr, "hvhost1"), TBS_ST_INVALID_ARG);
    EXPECT_NE(errors.text().find("Operation \"locd_register_server\" failed"), std::string::npos) << errors.text();
}

TEST(SvrstatsCatalog, TextsAndVersionLine) {
    const imsg_msg_table_t *catalog = _svrstats_svrstats_msg_table_adr();
    EXPECT_STREQ(catalog->library, "svrstats_lib");
    EXPECT_STREQ(catalog->module, "svrstats");
    char text[128];
    // Message 0 takes an operation name. Message 1 takes a file and a line number, the same
    // message the service prints when an allocation fails.
    imsg_snprintf(text, sizeof text, catalog, 0, "ks_svc_register");
    EXPECT_STREQ(text, "Operation \"ks_svc_register\" failed\n");
    imsg_snprintf(text, sizeof text, catalog, 1, "f.cpp", 7);
    EXPECT_STREQ(text, "Unable to allocate needed memory. FILE=f.cpp LINE=7\n");

    std::string line;
    // The first pair of arguments catches ordinary output. The lambda captures nothing, so it
    // converts to the plain function pointer the call takes.
    imsg_redirect_output([](void *context, const char *out) { *static_cast<std::string *>(context) += out; }, &line,
                         nullptr, nullptr);
    srvstatslib_print_verid();
    imsg_redirect_output(nullptr, nullptr, nullptr, nullptr);
    // rfind at position 0 tests for a prefix: "srvstatslib" is 11 characters, padded with 22
    // spaces to 33 columns, then one separating space.
    EXPECT_EQ(line.rfind(std::string("srvstatslib") + std::string(33 - 11, ' ') + " ", 0), 0u) << line;
    EXPECT_EQ(line.back(), '\n');
    EXPECT_NE(line.find(" ("), std::string::npos);
}

}  // namespace
