/*
 * Tests the host and server registry kept under the test home in locd/hosts and locd/servers. Host
 * facts are written with locd_set_host and read back by name; server registrations are written
 * with locd_register_server(s) and read through a handle from locd_get_handle, either by exact
 * spec with locd_find_server or by filter with locd_list_matching_servers. The tests cover
 * replacement by key, removal by entry and by pid, other processes' registrations, concurrent
 * writers, dropping of dead pids, client creation by host name and file permissions. The fixture
 * records host alpha and holds a handle on it for each test.
 */
#include "xdrlib/locd.h"

#include <arpa/inet.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <set>

#include "hvtest/fresh_home.h"
#include "kssvclib/ks_rpc.h"
#include "kssvclib/stg.h"
#include "tbssvclib/tbs_ids.h"
#include "xdrlib/xdrlib.h"

namespace {

constexpr u_int kDbProgram = 390515;

// Defaults describe an up host with a current protocol; registry_host is set to the host's own
// name.
locd_host_info_t host_info(const char *name, int broker_running = 1, int reachable = 1, int too_old = 0) {
    locd_host_info_t info{};
    std::strcpy(info.host, name);
    std::strcpy(info.os_name, "Linux");
    std::strcpy(info.registry_host, name);
    info.reachable = reachable;
    info.broker_running = broker_running;
    info.protocol_too_old = too_old;
    return info;
}

ks_sockaddr_storage_t loopback(int port) {
    ks_sockaddr_storage_t addr{};
    addr.in.sin_family = AF_INET;
    addr.in.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.in.sin_port = htons(static_cast<uint16_t>(port));
    return addr;
}

// Version 3 matches the version that find() always asks for. With pid 0 the registration is
// recorded under the calling process: ListsFilterAndCopyEntries reads back getpid() for such an
// entry.
locd_server_entry_t server(const char *host, u_int program, u_int transport, int port, int pid = 0) {
    locd_server_entry_t entry{};
    std::strcpy(entry.host, host);
    entry.program = program;
    entry.version = 3;
    entry.transport = transport;
    entry.addr_count = 1;
    entry.addrs[0] = loopback(port);
    entry.pid = pid;
    return entry;
}

class LocdTest : public FreshHome {
protected:
    void SetUp() override {
        FreshHome::SetUp();
        auto alpha = host_info("alpha");
        ASSERT_EQ(locd_set_host(&alpha), 0);
        ASSERT_EQ(locd_get_handle("alpha", &handle_), 0);
    }
    void TearDown() override {
        locd_free_handle(handle_);
        FreshHome::TearDown();
    }

    // Ports of the addresses found for the spec (empty on failure); status in *status.
    std::vector<int> find(u_int program, u_int transport, const tbs_uuid_t *uuid, const char *path,
                          tbs_status_t *status = nullptr) {
        // The version is fixed at 3 to match the entries that server() builds.
        const locd_server_spec_t spec{program, 3, transport};
        locd_server_addrs_t out{};
        const tbs_status_t st = locd_find_server(handle_, &spec, uuid, path, &out);
        if (status != nullptr) *status = st;
        std::vector<int> ports;
        // Ports are collected only on success, so a failed lookup yields an empty vector.
        for (u_int i = 0; st == 0 && i < out.count; ++i) ports.push_back(ks_sockaddr_port(&out.addrs[i]));
        return ports;
    }

    // Obtained for alpha in SetUp and freed in TearDown.
    locd_handle_t handle_ = nullptr;
};

TEST_F(LocdTest, HostStatesGiveTheirStatuses) {
    struct Case {
        locd_host_info_t info;
        tbs_status_t hostinfo;
        tbs_status_t handle;
    };
    // A host with no broker, or one that cannot be reached, fails with a communication error from
    // both calls; a host whose protocol is too old reports a version mismatch for its info but
    // still yields a handle.
    const Case cases[] = {
        {host_info("up"), 0, 0},
        {host_info("nobroker", 0), TBS_ST_COMM_FAILURE, TBS_ST_COMM_FAILURE},
        {host_info("unreachable", 1, 0), TBS_ST_COMM_FAILURE, TBS_ST_COMM_FAILURE},
        {host_info("ancient", 1, 1, 1), TBS_ST_VERSION_MISMATCH, 0},
    };
    for (const Case &c : cases) ASSERT_EQ(locd_set_host(&c.info), 0);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.info.host);
        locd_host_info_t info{};
        EXPECT_EQ(locd_hostinfo(c.info.host, &info), c.hostinfo);
        // The host name is filled in even when the status is an error.
        EXPECT_STREQ(info.host, c.info.host);
        locd_handle_t handle = nullptr;
        EXPECT_EQ(locd_get_handle(c.info.host, &handle), c.handle);
        // A handle is returned exactly when the status is 0.
        EXPECT_EQ(handle != nullptr, c.handle == 0);
        locd_free_handle(handle);
    }
    locd_host_info_t info{};
    EXPECT_EQ(locd_hostinfo("nowhere", &info), TBS_ST_NOT_FOUND);
    locd_handle_t handle = nullptr;
    EXPECT_EQ(locd_get_handle("nowhere", &handle), TBS_ST_NOT_FOUND);
    EXPECT_EQ(handle, nullptr);
    ks_sockaddr_storage_t addr{};
    EXPECT_EQ(locd_host_address("nowhere", &addr), TBS_ST_NOT_FOUND);
    // An unknown host gives a negative result rather than 0 or 1.
    EXPECT_LT(locd_is_hetero_server("nowhere"), 0);
}

TEST_F(LocdTest, HostFactsRoundTripAndMatchOnFirstLabelIgnoringCase) {
    locd_host_info_t nt = host_info("beta.example.com");
    std::strcpy(nt.os_name, "Windows NT");
    std::strcpy(nt.registry_host, "");
    nt.heterogeneous = 1;
    ASSERT_EQ(locd_set_host(&nt), 0);

    locd_host_info_t info{};
    ASSERT_EQ(locd_hostinfo("BETA", &info), 0);
    EXPECT_STREQ(info.host, "beta.example.com");
    EXPECT_STREQ(info.os_name, "Windows NT");
    EXPECT_STREQ(info.registry_host, "");
    EXPECT_EQ(locd_is_hetero_server("beta"), 1);
    EXPECT_EQ(locd_is_hetero_server("alpha"), 0);

    ks_sockaddr_storage_t addr{};
    // "Beta.other" also matches, because only the first label is compared; the address that comes
    // back is IPv4 loopback.
    ASSERT_EQ(locd_host_address("Beta.other", &addr), 0);
    EXPECT_EQ(addr.in.sin_family, AF_INET);
    EXPECT_EQ(ntohl(addr.in.sin_addr.s_addr), INADDR_LOOPBACK);

    // Setting a host again replaces its line; removing it makes it unknown.
    nt.heterogeneous = 0;
    ASSERT_EQ(locd_set_host(&nt), 0);
    EXPECT_EQ(locd_is_hetero_server("beta"), 0);
    // A second removal of the same host reports not found.
    EXPECT_EQ(locd_remove_host("beta"), 0);
    EXPECT_EQ(locd_hostinfo("beta", &info), TBS_ST_NOT_FOUND);
    EXPECT_EQ(locd_remove_host("beta"), TBS_ST_NOT_FOUND);
}

TEST_F(LocdTest, FindsRegisteredServersByProgramTransportUuidAndPath) {
    tbs_uuid_t replica;
    tbs_uuid_gen(&replica);
    auto plain = server("alpha", kDbProgram, LOCD_TRANSPORT_TCP, 5001);
    auto udp = server("alpha", kDbProgram, LOCD_TRANSPORT_UDP, 5002);
    auto with_uuid = server("alpha", 390514, LOCD_TRANSPORT_TCP, 5003);
    with_uuid.uuid = replica;
    std::strcpy(with_uuid.path, "/vobs/one store");
    auto other_host = server("gamma", kDbProgram, LOCD_TRANSPORT_TCP, 5004);
    for (const auto *entry : {&plain, &udp, &with_uuid, &other_host}) ASSERT_EQ(locd_register_server(entry), 0);

    tbs_uuid_t stranger;
    tbs_uuid_gen(&stranger);
    // gamma's entry on port 5004 has the same program and transport but is never returned, because
    // lookups are made through alpha's handle.
    EXPECT_EQ(find(kDbProgram, LOCD_TRANSPORT_TCP, &TBS_UUID_NULL, ""), std::vector<int>{5001});
    EXPECT_EQ(find(kDbProgram, LOCD_TRANSPORT_UDP, nullptr, nullptr), std::vector<int>{5002});
    EXPECT_EQ(find(390514, LOCD_TRANSPORT_TCP, &replica, ""), std::vector<int>{5003});
    // A null uuid with the path alone is enough to pick out the replica's entry.
    EXPECT_EQ(find(390514, LOCD_TRANSPORT_TCP, nullptr, "/vobs/one store"), std::vector<int>{5003});

    tbs_status_t status = 0;
    // A uuid that no entry carries finds nothing, even with an empty path.
    find(390514, LOCD_TRANSPORT_TCP, &stranger, "", &status);
    EXPECT_EQ(status, TBS_ST_NOT_FOUND);
    find(390514, LOCD_TRANSPORT_TCP, nullptr, "/vobs/other", &status);
    EXPECT_EQ(status, TBS_ST_NOT_FOUND);
    find(390513, LOCD_TRANSPORT_TCP, nullptr, "", &status);
    EXPECT_EQ(status, TBS_ST_NOT_FOUND);
}

TEST_F(LocdTest, RegisteringTheSameKeyReplacesAndUnregisteringRemoves) {
    auto first = server("alpha", kDbProgram, LOCD_TRANSPORT_TCP, 6001);
    ASSERT_EQ(locd_register_server(&first), 0);
    auto second = server("alpha", kDbProgram, LOCD_TRANSPORT_TCP, 6002);
    // Same host, program, version and transport as first, so 6001 is replaced and both of second's
    // addresses are returned in order.
    second.addr_count = 2;
    second.addrs[1] = loopback(6003);
    ASSERT_EQ(locd_register_server(&second), 0);
    EXPECT_EQ(find(kDbProgram, LOCD_TRANSPORT_TCP, nullptr, ""), (std::vector<int>{6002, 6003}));

    EXPECT_EQ(locd_unregister_server(&second), 0);
    tbs_status_t status = 0;
    find(kDbProgram, LOCD_TRANSPORT_TCP, nullptr, "", &status);
    EXPECT_EQ(status, TBS_ST_NOT_FOUND);
    // A second unregister of the same entry reports not found.
    EXPECT_EQ(locd_unregister_server(&second), TBS_ST_NOT_FOUND);

    // Every registration of a process goes with locd_unregister_pid.
    auto tcp = server("alpha", kDbProgram, LOCD_TRANSPORT_TCP, 6004);
    auto udp = server("alpha", kDbProgram, LOCD_TRANSPORT_UDP, 6005);
    ASSERT_EQ(locd_register_server(&tcp), 0);
    ASSERT_EQ(locd_register_server(&udp), 0);
    EXPECT_EQ(locd_unregister_pid(getpid()), 0);
    locd_server_list_t list{};
    // After removal by pid the list is empty with a null head.
    ASSERT_EQ(locd_list_servers(handle_, &list), 0);
    EXPECT_EQ(list.count, 0u);
    EXPECT_EQ(list.head, nullptr);
}

TEST_F(LocdTest, ManyRegistrationsGoInAndOutTogether) {
    const auto tcp = server("alpha", kDbProgram, LOCD_TRANSPORT_TCP, 6201);
    const auto udp = server("alpha", kDbProgram, LOCD_TRANSPORT_UDP, 6202);
    // Transport 3 is neither TCP nor UDP, so this entry is malformed.
    auto bad = server("alpha", kDbProgram, 3, 6203);
    // One malformed entry: nothing is written.
    const locd_server_entry_t with_bad[] = {tcp, bad};
    // The whole batch is refused, as are a count of 0 and a null array; the find below confirms
    // that the valid tcp entry was not written either.
    EXPECT_EQ(locd_register_servers(with_bad, 2), TBS_ST_INVALID_ARG);
    EXPECT_EQ(locd_register_servers(with_bad, 0), TBS_ST_INVALID_ARG);
    EXPECT_EQ(locd_register_servers(nullptr, 1), TBS_ST_INVALID_ARG);
    tbs_status_t status = 0;
    find(kDbProgram, LOCD_TRANSPORT_TCP, nullptr, "", &status);
    EXPECT_EQ(status, TBS_ST_NOT_FOUND);

    // A key given twice keeps its last entry; an earlier registration of a key is replaced.
    auto earlier = server("alpha", kDbProgram, LOCD_TRANSPORT_TCP, 6200);
    ASSERT_EQ(locd_register_server(&earlier), 0);
    auto replaced = tcp;
    replaced.addrs[0] = loopback(6204);
    const locd_server_entry_t entries[] = {replaced, udp, tcp};
    // replaced (6204) and tcp (6201) share a key, so the later one, 6201, is kept, and both
    // displace the earlier 6200.
    ASSERT_EQ(locd_register_servers(entries, 3), 0);
    EXPECT_EQ(find(kDbProgram, LOCD_TRANSPORT_TCP, nullptr, ""), std::vector<int>{6201});
    EXPECT_EQ(find(kDbProgram, LOCD_TRANSPORT_UDP, nullptr, ""), std::vector<int>{6202});

    // Only the keys named go; none of them left is 1002.
    auto other = server("alpha", kDbProgram + 1, LOCD_TRANSPORT_TCP, 6205);
    ASSERT_EQ(locd_register_server(&other), 0);
    const locd_server_entry_t gone[] = {tcp, udp};
    // Only the two named keys are removed; the entry for kDbProgram + 1 stays, and repeating the
    // call reports not found.
    EXPECT_EQ(locd_unregister_servers(gone, 2), 0);
    find(kDbProgram, LOCD_TRANSPORT_TCP, nullptr, "", &status);
    EXPECT_EQ(status, TBS_ST_NOT_FOUND);
    find(kDbProgram, LOCD_TRANSPORT_UDP, nullptr, "", &status);
    EXPECT_EQ(status, TBS_ST_NOT_FOUND);
    EXPECT_EQ(find(kDbProgram + 1, LOCD_TRANSPORT_TCP, nullptr, ""), std::vector<int>{6205});
    EXPECT_EQ(locd_unregister_servers(gone, 2), TBS_ST_NOT_FOUND);
}

TEST_F(LocdTest, AnotherLiveProcessKeepsItsRegistrationOfTheSameKey) {
    int hold[2];
    // The child blocks on the pipe's read end until the parent closes the write end, so its pid
    // stays live for as long as the test needs.
    ASSERT_EQ(pipe(hold), 0);
    const pid_t other = fork();
    if (other == 0) {
        close(hold[1]);
        char byte;
        (void)read(hold[0], &byte, 1);  // lives until the test closes the pipe
        _exit(0);
    }
    close(hold[0]);
    ASSERT_GT(other, 0);

    // theirs is registered under the child's pid and ours under this process's pid, so both
    // registrations are live.
    auto theirs = server("alpha", kDbProgram, LOCD_TRANSPORT_TCP, 6101, other);
    auto ours = server("alpha", kDbProgram, LOCD_TRANSPORT_TCP, 6102);
    ASSERT_EQ(locd_register_server(&theirs), 0);
    ASSERT_EQ(locd_register_server(&ours), 0);
    EXPECT_EQ(find(kDbProgram, LOCD_TRANSPORT_TCP, nullptr, ""), (std::vector<int>{6102, 6101}))
        << "both stay, the newest first";

    EXPECT_EQ(locd_unregister_server(&ours), 0);
    EXPECT_EQ(find(kDbProgram, LOCD_TRANSPORT_TCP, nullptr, ""), std::vector<int>{6101});
    EXPECT_EQ(locd_unregister_server(&theirs), TBS_ST_NOT_FOUND) << "only its owner removes it";
    EXPECT_EQ(find(kDbProgram, LOCD_TRANSPORT_TCP, nullptr, ""), std::vector<int>{6101});

    close(hold[1]);
    // The child's read returns once the write end is closed; it exits and is reaped here.
    ASSERT_EQ(waitpid(other, nullptr, 0), other);
}

TEST_F(LocdTest, RefusesMalformedRegistrations) {
    auto no_host = server("", kDbProgram, LOCD_TRANSPORT_TCP, 1);
    auto bad_transport = server("alpha", kDbProgram, 3, 1);
    auto no_address = server("alpha", kDbProgram, LOCD_TRANSPORT_TCP, 1);
    no_address.addr_count = 0;
    auto too_many = server("alpha", kDbProgram, LOCD_TRANSPORT_TCP, 1);
    too_many.addr_count = 3;
    auto bad_family = server("alpha", kDbProgram, LOCD_TRANSPORT_TCP, 1);
    // Each entry has exactly one fault: an empty host, transport 3, no addresses, three addresses
    // or a Unix family.
    bad_family.addrs[0].sa.sa_family = AF_UNIX;
    for (const auto *entry : {&no_host, &bad_transport, &no_address, &too_many, &bad_family}) {
        EXPECT_EQ(locd_register_server(entry), TBS_ST_INVALID_ARG);
    }
    EXPECT_EQ(locd_register_server(nullptr), TBS_ST_INVALID_ARG);
}

TEST_F(LocdTest, ListsFilterAndCopyEntries) {
    tbs_uuid_t replica;
    tbs_uuid_gen(&replica);
    auto db3 = server("alpha", kDbProgram, LOCD_TRANSPORT_TCP, 7001);
    auto db4 = server("alpha", kDbProgram, LOCD_TRANSPORT_TCP, 7002);
    db4.version = 4;
    auto vob = server("alpha", 390514, LOCD_TRANSPORT_TCP, 7003);
    vob.uuid = replica;
    // Characters that would break a line or a field survive the round trip.
    std::strcpy(vob.path, "/vobs/a b\n100%=x");
    std::strcpy(vob.service, "vob server");
    // The IPv6 address is written over the IPv4 one that server() built, with port 7004, which
    // ks_sockaddr_port reads back.
    auto v6 = server("alpha", 390513, LOCD_TRANSPORT_UDP, 0);
    v6.addrs[0] = {};
    v6.addrs[0].in6.sin6_family = AF_INET6;
    v6.addrs[0].in6.sin6_addr = in6addr_loopback;
    v6.addrs[0].in6.sin6_port = htons(7004);
    for (const auto *entry : {&db3, &db4, &vob, &v6}) ASSERT_EQ(locd_register_server(entry), 0);

    auto ports = [](const locd_server_list_t &list) {
        std::set<int> found;
        for (const locd_server_node_t *node = list.head; node != nullptr; node = node->next) {
            found.insert(ks_sockaddr_port(&node->entry.addrs[0]));
        }
        return found;
    };
    struct Case {
        int program, version, transport;
        const tbs_uuid_t *uuid;
        const char *path;
        std::set<int> expected;
    };
    // -1 matches any program, version or transport, and LOCD_ANY_PATH matches any path, while ""
    // matches only entries with an empty path: {7001, 7002, 7004} leaves out the vob at 7003. An
    // unknown program such as 42 gives an empty list with status 0, not an error.
    const Case cases[] = {
        {static_cast<int>(kDbProgram), -1, -1, nullptr, LOCD_ANY_PATH, {7001, 7002}},
        {static_cast<int>(kDbProgram), 4, -1, nullptr, nullptr, {7002}},
        {-1, -1, LOCD_TRANSPORT_UDP, nullptr, LOCD_ANY_PATH, {7004}},
        {-1, -1, -1, &replica, LOCD_ANY_PATH, {7003}},
        {-1, -1, -1, nullptr, "/vobs/a b\n100%=x", {7003}},
        {-1, -1, -1, nullptr, "", {7001, 7002, 7004}},
        {42, -1, -1, nullptr, LOCD_ANY_PATH, {}},
    };
    for (const Case &c : cases) {
        locd_server_list_t list{};
        ASSERT_EQ(locd_list_matching_servers(handle_, c.program, c.version, c.transport, -1, c.uuid, c.path, 0, &list), 0);
        EXPECT_EQ(ports(list), c.expected);
        EXPECT_EQ(list.count, c.expected.size());
        locd_destroy_server_entry_list(&list);
    }

    locd_server_list_t list{};
    ASSERT_EQ(locd_list_matching_servers(handle_, 390514, -1, -1, -1, nullptr, LOCD_ANY_PATH, 0, &list), 0);
    ASSERT_EQ(list.count, 1u);
    // The entry is copied into the heap area, so it outlives the list destroyed on the next line
    // and is released with stg_free.
    locd_server_entry_t *copy = locd_get_server_entry(handle_, list.head, STG_AREA_HEAP);
    locd_destroy_server_entry_list(&list);
    ASSERT_NE(copy, nullptr);
    EXPECT_STREQ(copy->path, "/vobs/a b\n100%=x");
    EXPECT_STREQ(copy->service, "vob server");
    EXPECT_TRUE(tbs_uuid_eq(&copy->uuid, &replica));
    EXPECT_EQ(copy->pid, getpid());
    stg_free(copy);

    ASSERT_EQ(locd_list_servers(handle_, &list), 0);
    EXPECT_EQ(ports(list), (std::set<int>{7001, 7002, 7003, 7004}));
    locd_destroy_server_entry_list(&list);
}

TEST_F(LocdTest, AnotherProcessSeesTheRegistration) {
    auto entry = server("alpha", kDbProgram, LOCD_TRANSPORT_TCP, 8001);
    ASSERT_EQ(locd_register_server(&entry), 0);
    // Each child opens its own handle and reports through its exit status: 0 on success, 1 if the
    // handle fails, 2 if the entry is missing or differs.
    const auto statuses = run_children(1, [](int) {
        locd_handle_t handle = nullptr;
        if (locd_get_handle("alpha", &handle) != 0) return 1;
        const locd_server_spec_t spec{kDbProgram, 3, LOCD_TRANSPORT_TCP};
        locd_server_addrs_t out{};
        const tbs_status_t status = locd_find_server(handle, &spec, nullptr, "", &out);
        locd_free_handle(handle);
        return status == 0 && out.count == 1 && ks_sockaddr_port(&out.addrs[0]) == 8001 ? 0 : 2;
    });
    EXPECT_EQ(statuses, std::vector<int>{0});
}

TEST_F(LocdTest, ConcurrentRegistrationsFromSeveralProcessesAreAllKept) {
    constexpr int kProcesses = 6;
    constexpr int kEach = 15;
    const int parent = getpid();
    const auto statuses = run_children(kProcesses, [&](int index) {
        for (int i = 0; i < kEach; ++i) {
            // Program numbers 1000 + index * 15 + i never repeat (index 0 uses 1000 to 1014, index
            // 5 uses 1075 to 1089), so there are 90 separate keys. Recording the parent's pid
            // keeps the entries live after the children exit.
            auto entry = server("alpha", 1000 + index * kEach + i, LOCD_TRANSPORT_TCP, 9000 + i, parent);
            if (locd_register_server(&entry) != 0) return 1;
        }
        return 0;
    });
    EXPECT_EQ(statuses, std::vector<int>(kProcesses, 0));
    locd_server_list_t list{};
    ASSERT_EQ(locd_list_servers(handle_, &list), 0);
    std::set<u_int> programs;
    for (const locd_server_node_t *node = list.head; node != nullptr; node = node->next) {
        programs.insert(node->entry.program);
    }
    locd_destroy_server_entry_list(&list);
    // All 90 programs are present, so no concurrent write was lost.
    EXPECT_EQ(programs.size(), static_cast<size_t>(kProcesses * kEach));
}

TEST_F(LocdTest, RegistrationsOfExitedProcessesAreIgnoredAndDropped) {
    // The child has been reaped, so its pid no longer names a live process.
    const pid_t gone = fork();
    if (gone == 0) _exit(0);
    ASSERT_EQ(waitpid(gone, nullptr, 0), gone);

    auto stale = server("alpha", kDbProgram, LOCD_TRANSPORT_TCP, 9100, gone);
    ASSERT_EQ(locd_register_server(&stale), 0);
    tbs_status_t status = 0;
    find(kDbProgram, LOCD_TRANSPORT_TCP, nullptr, "", &status);
    EXPECT_EQ(status, TBS_ST_NOT_FOUND);

    const std::string stale_pid = "pid=" + std::to_string(gone) + "\n";
    // The lookup skipped the stale line without removing it from the file.
    EXPECT_NE(read_file("locd/servers").find(stale_pid), std::string::npos);
    auto live = server("alpha", 390514, LOCD_TRANSPORT_TCP, 9101);
    ASSERT_EQ(locd_register_server(&live), 0);
    // The next registration rewrites the file without the stale line.
    EXPECT_EQ(read_file("locd/servers").find(stale_pid), std::string::npos);
}

TEST_F(LocdTest, KsClntCreateFindsRegisteredServers) {
    const int listener = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    // Binding to port 0 lets the kernel pick a free port, which getsockname then reads back for
    // the registration.
    ks_sockaddr_storage_t addr = loopback(0);
    socklen_t length = sizeof addr.in;
    ASSERT_EQ(bind(listener, &addr.sa, sizeof addr.in), 0);
    ASSERT_EQ(listen(listener, 4), 0);
    ASSERT_EQ(getsockname(listener, &addr.sa, &length), 0);

    auto entry = server("alpha", kDbProgram, LOCD_TRANSPORT_TCP, ks_sockaddr_port(&addr));
    ASSERT_EQ(locd_register_server(&entry), 0);
    xdrlib_init();
    // The client is created from the host name and program alone; xdrlib_init is called first.
    CLIENT *client = ks_clnt_create("alpha", kDbProgram, 3, "tcp");
    EXPECT_NE(client, nullptr);
    if (client != nullptr) ks_clnt_destroy(client);
    close(listener);
}

TEST_F(LocdTest, FilesAreOwnerOnly) {
    auto entry = server("alpha", kDbProgram, LOCD_TRANSPORT_TCP, 9200);
    ASSERT_EQ(locd_register_server(&entry), 0);
    namespace fs = std::filesystem;
    // The directory is owner-only (0700) and its files are owner read and write only (0600).
    EXPECT_EQ(fs::status(path("locd")).permissions() & fs::perms::all, fs::perms::owner_all);
    for (const char *file : {"locd/hosts", "locd/servers"}) {
        EXPECT_EQ(fs::status(path(file)).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write)
            << file;
    }
}

}  // namespace
