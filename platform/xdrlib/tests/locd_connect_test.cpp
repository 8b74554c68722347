// Connecting to a server through the broker, and starting its service on demand.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <signal.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "hvtest/fresh_home.h"
#include "kssvclib/clock.h"
#include "kssvclib/ks_rpc.h"
#include "xdrlib/locd.h"

namespace {

constexpr u_int kProgram = 390513;
// kUuidText is what the service script writes into its registration line, while connect asks for
// kUuid; TwoCallersAtOnceStartTheServiceOnce can only succeed if both name the same UUID, so
// change them together.
constexpr const char *kUuidText = "0a1b2c3d-0000-4000-8000-00000000abcd";
const tbs_uuid_t kUuid = {{0x0a, 0x1b, 0x2c, 0x3d, 0, 0, 0x40, 0, 0x80, 0, 0, 0, 0, 0, 0xab, 0xcd}};
// The script's registration line also says version=4 and the same program number as kProgram, so
// any change to this spec must be mirrored in write_service or the started service will never be
// found.
const locd_server_spec_t kUdp{kProgram, 4, LOCD_TRANSPORT_UDP};

// SetUp records host "alpha" as reachable with its broker running, so handle lookups for it
// succeed; TearDown kills whatever registered processes a service start left behind.
class LocdConnect : public FreshHome {
protected:
    void SetUp() override {
        FreshHome::SetUp();
        locd_host_info_t alpha{};
        std::strcpy(alpha.host, "alpha");
        std::strcpy(alpha.os_name, "Linux");
        alpha.reachable = alpha.broker_running = 1;
        ASSERT_EQ(locd_set_host(&alpha), 0);
    }
    void TearDown() override {
        // Stop what a service start left running.
        locd_handle_t broker = nullptr;
        locd_server_list_t list{};
        // Passing -1 for program, version and transport lists every registration on alpha,
        // whichever test made it.
        if (locd_get_handle("alpha", &broker) == 0 &&
            locd_list_matching_servers(broker, -1, -1, -1, 0, nullptr, nullptr, 0, &list) == 0) {
            for (const locd_server_node_t *node = list.head; node != nullptr; node = node->next) {
                // A registration made directly by the test
                // (ARegisteredServerIsConnectedAndTheRecordFilled) can list with this process's
                // pid, so it is skipped to keep the test from killing itself.
                if (node->entry.pid != getpid()) kill(node->entry.pid, SIGKILL);
            }
            locd_destroy_server_entry_list(&list);
        }
        locd_free_handle(broker);
        FreshHome::TearDown();
    }

    // A service whose command counts its starts in the home's "starts" file, registers the
    // view at a UDP address and stays up (or exits at once when register is false).
    void write_service(bool register_it) {
        std::string script = "echo started >> \"$HELVANE_HOME/starts\"; ";
        if (register_it) {
            // $$ is the shell's pid, and exec replaces the shell with sleep under that same pid,
            // so the registered pid stays alive for 30 seconds.
            script += "printf 'host=alpha program=390513 version=4 transport=1 uuid=" + std::string(kUuidText) +
                      " path=/views/v.vws service=view_server addr=127.0.0.1:9 pid=%s\\n' $$ "
                      ">> \"$HELVANE_HOME/locd/servers\"; exec sleep 30";
        }
        // Each space or percent sign becomes %XX, so the whole script stays one token after "-c"
        // in the services line: "echo started" becomes "echo%20started" and printf's "%s" becomes
        // "%25s". hex[4] fits the three characters plus the terminator.
        std::string escaped;
        for (char c : script) {
            if (c == ' ' || c == '%') {
                char hex[4];
                std::snprintf(hex, sizeof hex, "%%%02X", static_cast<unsigned char>(c));
                escaped += hex;
            } else {
                escaped += c;
            }
        }
        write_file("locd/services", "view_server /bin/sh -c " + escaped + "\n");
    }

    // The connection is reset with socket -1 and flag 3 before every call, so
    // ARegisteredServerIsConnectedAndTheRecordFilled can check that the flag the caller set is not
    // overwritten.
    tbs_status_t connect(locd_connection_t &connection, const char *service = "view_server") {
        connection = locd_connection_t{};
        connection.socket = -1;
        connection.flag = 3;
        return locd_connect_to_server("alpha", &kUdp, &connection, &kUuid, "/views/v.vws", service);
    }

    // Both the client and the broker handle filled in by a successful connect are released here.
    static void release(locd_connection_t &connection) {
        ks_clnt_destroy(connection.client);
        locd_free_handle(connection.broker);
    }

    int starts() const {
        const std::string text = read_file("starts");
        int count = 0;
        // Each search resumes one past the last hit, so every "started" line is counted once.
        for (size_t at = text.find("started"); at != std::string::npos; at = text.find("started", at + 1)) ++count;
        return count;
    }
};

TEST_F(LocdConnect, WithoutAServerOrAServiceTheHostsAndTheBrokersStatusesComeBack) {
    locd_connection_t connection{};
    // No server is registered and no services file exists yet, so nothing can be started and
    // neither handle is left set.
    EXPECT_EQ(connect(connection), TBS_ST_NOT_FOUND) << "nothing registered, no service";
    EXPECT_EQ(connection.client, nullptr);
    EXPECT_EQ(connection.broker, nullptr);
    EXPECT_EQ(locd_connect_to_server("nohost", &kUdp, &connection, &kUuid, "", "view_server"), TBS_ST_NOT_FOUND);
    EXPECT_EQ(locd_connect_to_server("alpha", nullptr, &connection, &kUuid, "", "view_server"), TBS_ST_INVALID_ARG);

    write_service(false);
    ks_clock_use_fake(1000);
    // The service runs, appends to "starts" and exits without registering; the fake clock is in
    // force only for this one connect.
    EXPECT_EQ(connect(connection), TBS_ST_NOT_FOUND) << "a service that ends without registering";
    ks_clock_use_real();
    // The start is still counted once even though the connect failed.
    EXPECT_EQ(starts(), 1);
}

TEST_F(LocdConnect, ARegisteredServerIsConnectedAndTheRecordFilled) {
    // The entry matches kUdp, kUuid and the path connect asks for, so it is found without any
    // service file.
    locd_server_entry_t entry{};
    std::strcpy(entry.host, "alpha");
    entry.program = kProgram;
    entry.version = 4;
    entry.transport = LOCD_TRANSPORT_UDP;
    entry.uuid = kUuid;
    std::strcpy(entry.path, "/views/v.vws");
    entry.addr_count = 1;
    entry.addrs[0].in.sin_family = AF_INET;
    entry.addrs[0].in.sin_port = htons(9);
    entry.addrs[0].in.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(locd_register_server(&entry), 0);

    locd_connection_t connection{};
    ASSERT_EQ(connect(connection), TBS_ST_OK);
    EXPECT_NE(connection.client, nullptr);
    EXPECT_EQ(connection.socket, ks_clnt_socket(connection.client));
    EXPECT_EQ(connection.addr.in.sin_port, htons(9));
    EXPECT_EQ(connection.flag, 3) << "the caller's settings are kept";
    EXPECT_NE(connection.broker, nullptr);
    release(connection);
}

TEST_F(LocdConnect, TwoCallersAtOnceStartTheServiceOnce) {
    write_service(true);
    locd_connection_t connections[2]{};
    tbs_status_t statuses[2] = {-1, -1};
    // Both callers race through connect at once; a count of one afterwards shows that only one of
    // them launched the command.
    std::thread other([&] { statuses[1] = connect(connections[1]); });
    statuses[0] = connect(connections[0]);
    other.join();
    EXPECT_EQ(statuses[0], TBS_ST_OK);
    EXPECT_EQ(statuses[1], TBS_ST_OK);
    EXPECT_EQ(starts(), 1);
    // Only connections that got a client hold anything to release.
    for (locd_connection_t &connection : connections) {
        if (connection.client != nullptr) release(connection);
    }
}

}  // namespace
