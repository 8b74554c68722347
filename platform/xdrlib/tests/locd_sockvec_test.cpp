/*
 * Tests registering a server from a socket vector of loopback addresses, locd_alloc_sockets and
 * locd_print_socket_info. The fixture records both "alpha" and this machine's own host name as
 * reachable with a broker running, since a registration with no host is looked up under the local
 * name. Registrations are then checked through locd_find_server on a handle for the host.
 */
#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "hvtest/fresh_home.h"
#include "hvtest/messages.h"
#include "kssvclib/stg.h"
#include "kssvclib/sysutl.h"
#include "xdrlib/locd.h"

namespace {

// Builds an IPv4 loopback address with the port in network byte order.
ks_sockaddr_storage_t loopback(int port) {
    ks_sockaddr_storage_t addr{};
    addr.in.sin_family = AF_INET;
    addr.in.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.in.sin_port = htons(static_cast<uint16_t>(port));
    return addr;
}

class LocdSockvecTest : public FreshHome {
protected:
    void SetUp() override {
        FreshHome::SetUp();
        // Both names are needed: RegistersEveryAddressOfTheVectorForTheCallingProcess uses alpha,
        // and NoHostMeansThisHost looks the server up under sysutl_myhostname().
        for (const char *name : {"alpha", sysutl_myhostname()}) {
            locd_host_info_t info{};
            std::strcpy(info.host, name);
            info.reachable = 1;
            info.broker_running = 1;
            ASSERT_EQ(locd_set_host(&info), 0);
        }
    }
};

TEST_F(LocdSockvecTest, RegistersEveryAddressOfTheVectorForTheCallingProcess) {
    const locd_sockvec_t sockvec{2, {loopback(4100), loopback(4101)}};
    const locd_server_spec_t spec{390525, 1, LOCD_TRANSPORT_TCP};
    tbs_uuid_t uuid{};
    uuid.bytes[0] = 7;
    locd_server_entry_t registered{};
    // The registered entry is returned filled with the host and the calling process's pid, and is
    // later used as the key for unregistering.
    ASSERT_EQ(locd_register_server_sockvec(&sockvec, &spec, "alpha", &registered, &uuid, "/stg/a"), 0);
    EXPECT_STREQ(registered.host, "alpha");
    EXPECT_EQ(registered.pid, getpid());

    locd_handle_t handle = nullptr;
    ASSERT_EQ(locd_get_handle("alpha", &handle), 0);
    locd_server_addrs_t found{};
    ASSERT_EQ(locd_find_server(handle, &spec, &uuid, "/stg/a", &found), 0);
    ASSERT_EQ(found.count, 2u);
    // The addresses come back in the order of the vector: 4100 first, then 4101.
    EXPECT_EQ(ks_sockaddr_port(&found.addrs[0]), 4100);
    EXPECT_EQ(ks_sockaddr_port(&found.addrs[1]), 4101);

    ASSERT_EQ(locd_unregister_server(&registered), 0);
    // With the uuid and path left null the lookup is broader, yet still finds nothing, so the
    // entry is gone entirely.
    EXPECT_EQ(locd_find_server(handle, &spec, nullptr, nullptr, &found), TBS_ST_NOT_FOUND);
    locd_free_handle(handle);
}

TEST_F(LocdSockvecTest, NoHostMeansThisHost) {
    const locd_sockvec_t sockvec{1, {loopback(4200)}};
    const locd_server_spec_t spec{390525, 1, LOCD_TRANSPORT_TCP};
    // Host, returned entry, uuid and path may all be null.
    ASSERT_EQ(locd_register_server_sockvec(&sockvec, &spec, nullptr, nullptr, nullptr, nullptr), 0);
    locd_handle_t handle = nullptr;
    ASSERT_EQ(locd_get_handle(sysutl_myhostname(), &handle), 0);
    locd_server_addrs_t found{};
    EXPECT_EQ(locd_find_server(handle, &spec, nullptr, nullptr, &found), 0);
    locd_free_handle(handle);
}

TEST_F(LocdSockvecTest, RefusesMalformedVectorsAndNames) {
    const locd_server_spec_t spec{390525, 1, LOCD_TRANSPORT_TCP};
    const locd_sockvec_t empty{0, {}};
    const locd_sockvec_t too_many{3, {}};
    // This vector's single address is left zeroed, so its family is not an inet family.
    const locd_sockvec_t unix_family{1, {}};
    const locd_sockvec_t good{1, {loopback(4300)}};
    const std::string long_host(100, 'h');
    // Each of these is refused: an empty vector, a count of 3, a bad family, a 100-character host
    // and a null vector.
    EXPECT_EQ(locd_register_server_sockvec(&empty, &spec, "alpha", nullptr, nullptr, nullptr), TBS_ST_INVALID_ARG);
    EXPECT_EQ(locd_register_server_sockvec(&too_many, &spec, "alpha", nullptr, nullptr, nullptr), TBS_ST_INVALID_ARG);
    EXPECT_EQ(locd_register_server_sockvec(&unix_family, &spec, "alpha", nullptr, nullptr, nullptr),
              TBS_ST_INVALID_ARG);
    EXPECT_EQ(locd_register_server_sockvec(&good, &spec, long_host.c_str(), nullptr, nullptr, nullptr),
              TBS_ST_INVALID_ARG);
    EXPECT_EQ(locd_register_server_sockvec(nullptr, &spec, "alpha", nullptr, nullptr, nullptr), TBS_ST_INVALID_ARG);
}

TEST(LocdAllocSockets, LoopbackSocketsOnPortsOfTheirOwnAndTheirText) {
    int *sockets = nullptr;
    int count = 0;
    // Two sockets come back in an array that the caller closes one by one and then releases with
    // stg_free.
    ASSERT_EQ(locd_alloc_sockets(2, 0, 0, &sockets, &count), TBS_ST_OK);
    ASSERT_EQ(count, 2);
    int ports[2] = {};
    for (int i = 0; i < count; ++i) {
        ks_sockaddr_storage_t local{};
        socklen_t length = sizeof local;
        ASSERT_EQ(getsockname(sockets[i], &local.sa, &length), 0);
        EXPECT_EQ(local.in.sin_addr.s_addr, htonl(INADDR_LOOPBACK));
        ports[i] = ks_sockaddr_port(&local);
        EXPECT_GT(ports[i], 0);
        // listen succeeds only on a bound stream socket, so this confirms the socket kind and that
        // it is not yet listening.
        EXPECT_EQ(listen(sockets[i], 1), 0);  // bound, ready to listen
    }
    EXPECT_NE(ports[0], ports[1]);
    hvtest::Messages messages;
    locd_print_socket_info(sockets[1]);
    EXPECT_EQ(messages.out, "127.0.0.1:" + std::to_string(ports[1]) + "\n");
    for (int i = 0; i < count; ++i) close(sockets[i]);
    stg_free(sockets);
    // A request for zero sockets is refused.
    EXPECT_EQ(locd_alloc_sockets(0, 0, 0, &sockets, &count), TBS_ST_INVALID_ARG);
}

}  // namespace
