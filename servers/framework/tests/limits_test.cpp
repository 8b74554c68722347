// The host program under load: the null procedure of every program, the connection limit,
// running out of descriptors, and registrations that belong to their owner.
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "kssvclib/ks_rpc.h"
#include "standin/control.h"
#include "standin/fixture.h"
#include "standin/program.h"
#include "standin/protocol.h"
#include "xdrlib/locd.h"

namespace standin {
namespace {

constexpr u_int kDatabaseProgram = 390515;
constexpr u_int kDatabaseVersion = 3;
constexpr struct timeval kTimeout = {10, 0};

bool within(std::chrono::milliseconds limit, const std::function<bool()> &condition) {
    const auto give_up = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > give_up) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// The RPC status of a null call (procedure 0) on a new connection; -1 when none is made.
int null_call(const ks_sockaddr_storage_t &address, u_int program, u_int version) {
    int sock = -1;
    CLIENT *client = sysutl_clnttcp_create_ext(&address, program, version, &sock, 0, 0);
    if (client == nullptr) {
        return -1;
    }
    Void none;
    const auto proc = reinterpret_cast<xdrproc_t>(xdr_standin_void);
    const int status = ks_clnt_call(client, 0, proc, &none, proc, &none, kTimeout);
    ks_clnt_destroy(client);
    return status;
}

// Plain TCP connections to the address that send nothing.
std::vector<int> open_connections(const ks_sockaddr_storage_t &address, int count) {
    std::vector<int> sockets;
    for (int i = 0; i < count; ++i) {
        const int sock = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (sock < 0 || connect(sock, &address.sa, sizeof address.in) != 0) {
            ADD_FAILURE() << "connection " << i;
            if (sock >= 0) {
                close(sock);
            }
            break;
        }
        sockets.push_back(sock);
    }
    return sockets;
}

// User and system CPU time of a process, in clock ticks.
long cpu_ticks(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string field;
    long ticks = 0;
    // After the name: state is field 3; utime and stime are fields 14 and 15.
    for (int number = 3; number <= 15 && fields >> field; ++number) {
        if (number >= 14) {
            ticks += std::stol(field);
        }
    }
    return ticks;
}

class NullProcedure : public StandinTest {
protected:
    StandinOptions standin_options() const override {
        StandinOptions options;
        options.programs = {"sample", "db"};
        return options;
    }
};

TEST_F(NullProcedure, EveryProgramAnswersItWithAnEmptyReply) {
    const ks_sockaddr_storage_t address = standins().address();
    EXPECT_EQ(null_call(address, kDatabaseProgram, kDatabaseVersion), KS_RPC_SUCCESS);
    EXPECT_EQ(null_call(address, CONTROL_PROGRAM, CONTROL_VERSION), KS_RPC_SUCCESS);
    EXPECT_EQ(null_call(address, SAMPLE_PROGRAM, SAMPLE_VERSION), KS_RPC_SUCCESS);
}

class ConnectionLimit : public StandinTest {
protected:
    StandinOptions standin_options() const override {
        StandinOptions options;
        options.max_connections = 3;  // the control client's and two more
        return options;
    }
};

TEST_F(ConnectionLimit, ConnectionsBeyondItAreClosedAtOnceAndCounted) {
    const ks_sockaddr_storage_t address = standins().address();
    std::vector<int> held = open_connections(address, 2);
    ASSERT_TRUE(within(std::chrono::seconds(5), [&] { return control().gauge(CONTROL_PROGRAM, "connections") == 3; }));
    EXPECT_NE(null_call(address, SAMPLE_PROGRAM, SAMPLE_VERSION), KS_RPC_SUCCESS);
    EXPECT_EQ(control().gauge(CONTROL_PROGRAM, "refused"), 1u);
    for (int sock : held) {
        close(sock);
    }
    ASSERT_TRUE(within(std::chrono::seconds(5), [&] { return control().gauge(CONTROL_PROGRAM, "connections") == 1; }));
    EXPECT_EQ(null_call(address, SAMPLE_PROGRAM, SAMPLE_VERSION), KS_RPC_SUCCESS);
}

class FewDescriptors : public StandinTest {
protected:
    StandinOptions standin_options() const override {
        StandinOptions options;
        options.programs = {"sample", "db"};
        options.descriptor_limit = 32;
        return options;
    }
};

TEST_F(FewDescriptors, OutOfDescriptorsTheServerWaitsIdleAndRecovers) {
    const ks_sockaddr_storage_t address = standins().address();
    // Asked once while descriptors remain: the sanitizers' first type check of the control
    // program probes memory through a pipe, which fails once descriptors run out and then
    // reports a false error that ends the stand-ins.
    EXPECT_EQ(control().gauge(CONTROL_PROGRAM, "accept_failures"), 0u);
    std::vector<int> sockets = open_connections(address, 48);
    ASSERT_TRUE(
        within(std::chrono::seconds(5), [&] { return control().gauge(CONTROL_PROGRAM, "accept_failures") > 0; }));
    // The acceptance criterion is a figure over real time: the process stays idle while it
    // cannot accept.
    const long before = cpu_ticks(standins().pid());
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const long used = cpu_ticks(standins().pid()) - before;
    EXPECT_LT(used * 1000 / sysconf(_SC_CLK_TCK), 100) << "milliseconds of CPU in one second";

    for (int sock : sockets) {
        close(sock);
    }
    EXPECT_EQ(null_call(address, kDatabaseProgram, kDatabaseVersion), KS_RPC_SUCCESS);
    EXPECT_EQ(null_call(address, CONTROL_PROGRAM, CONTROL_VERSION), KS_RPC_SUCCESS);
}

// The ports the broker lists for the sample program on hvhost1, newest first.
std::vector<int> sample_ports() {
    locd_handle_t handle = nullptr;
    if (locd_get_handle("hvhost1", &handle) != TBS_ST_OK) {
        return {};
    }
    const locd_server_spec_t spec = {SAMPLE_PROGRAM, SAMPLE_VERSION, LOCD_TRANSPORT_TCP};
    locd_server_addrs_t addrs{};
    std::vector<int> ports;
    if (locd_find_server(handle, &spec, nullptr, "", &addrs) == TBS_ST_OK) {
        for (u_int i = 0; i < addrs.count; ++i) {
            ports.push_back(ks_sockaddr_port(&addrs.addrs[i]));
        }
    }
    locd_free_handle(handle);
    return ports;
}

TEST(RegistrationOwner, AHostThatStopsLeavesAnotherHostsRegistrations) {
    StandinProcess first;
    first.start();
    const std::vector<std::pair<const char *, std::function<void(StandinProcess &)>>> ways = {
        {"control stop", [](StandinProcess &p) { p.control().stop(); }},
        {"SIGTERM", [](StandinProcess &p) { kill(p.pid(), SIGTERM); }},
        {"SIGINT", [](StandinProcess &p) { kill(p.pid(), SIGINT); }},
    };
    for (const auto &[name, stop] : ways) {
        SCOPED_TRACE(name);
        StandinOptions options;
        options.home = first.home();
        StandinProcess second(options);
        second.start();
        EXPECT_EQ(sample_ports(), (std::vector<int>{second.port(), first.port()})) << "the newest first";
        stop(second);
        siginfo_t info{};
        ASSERT_EQ(waitid(P_PID, static_cast<id_t>(second.pid()), &info, WEXITED | WNOWAIT), 0);
        EXPECT_EQ(sample_ports(), std::vector<int>{first.port()});
        second.stop();
        EXPECT_EQ(sample_ports(), std::vector<int>{first.port()});
    }
}

}  // namespace
}  // namespace standin
