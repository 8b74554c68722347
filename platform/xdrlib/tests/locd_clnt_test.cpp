/*
 * Tests the location-broker client calls and the registry property calls against a fresh home
 * directory per test. The fixture records one reachable host and registers three TCP servers on
 * it, each with this process's pid and the host's address. It then opens a handle that the list
 * and configuration tests use. The list test checks cursor batching, filtering by program, lookup
 * by key and argument checks. The property test checks stored pairs, reported lengths and
 * rejection of bad sizes or text.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "hvtest/fresh_home.h"
#include "xdrlib/locd_clnt.h"
#include "xdrlib/registry_prop.h"

namespace {

class LocdClntTest : public FreshHome {
protected:
    void SetUp() override {
        FreshHome::SetUp();
        locd_host_info_t host{};
        std::snprintf(host.host, sizeof host.host, "hvhost1");
        host.reachable = 1;
        host.broker_running = 1;
        ASSERT_EQ(locd_set_host(&host), TBS_ST_OK);
        // Three servers make a batch size of 2 leave exactly one entry for the second call.
        for (u_int program : {390523u, 390515u, 390514u}) {
            locd_server_entry_t entry{};
            std::snprintf(entry.host, sizeof entry.host, "hvhost1");
            entry.program = program;
            entry.version = 1;
            entry.transport = LOCD_TRANSPORT_TCP;
            entry.pid = getpid();
            entry.addr_count = 1;
            ASSERT_EQ(locd_host_address("hvhost1", &entry.addrs[0]), TBS_ST_OK);
            ASSERT_EQ(locd_register_server(&entry), TBS_ST_OK);
        }
        ASSERT_EQ(locd_get_handle("hvhost1", &handle_), TBS_ST_OK);
    }
    void TearDown() override {
        locd_free_handle(handle_);
        FreshHome::TearDown();
    }
    locd_handle_t handle_ = nullptr;
};

TEST_F(LocdClntTest, ClientListsComeInBatchesUntilDone) {
    // A cursor of 0 starts the listing, and each call advances it.
    uint32_t cursor = 0;
    int done = 0;
    uint32_t count = 0;
    locd_clnt_list_elem_t *batch = nullptr;
    ASSERT_EQ(locd_clnt_list_get(handle_, 0, 2, &cursor, &done, &count, &batch), TBS_ST_OK);
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(done, 0);
    EXPECT_STREQ(batch[0].strings[1], "hvhost1");
    EXPECT_STREQ(batch[0].strings[9], "");
    // The key is copied before the batch is freed, because the strings go with it.
    const std::string key = batch[0].strings[0];
    locd_clnt_list_get_free(count, batch);
    ASSERT_EQ(locd_clnt_list_get(handle_, 0, 2, &cursor, &done, &count, &batch), TBS_ST_OK);
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(done, 1);
    locd_clnt_list_get_free(count, batch);

    // Resetting the cursor restarts the listing. Filtering on 390515 with a large batch should
    // match only one server.
    cursor = 0;
    ASSERT_EQ(locd_clnt_list_get(handle_, 390515, 1024, &cursor, &done, &count, &batch), TBS_ST_OK);
    ASSERT_EQ(count, 1u);
    EXPECT_EQ(batch[0].program, 390515u);
    locd_clnt_list_get_free(count, batch);

    locd_clnt_list_elem_t element{};
    ASSERT_EQ(locd_clnt_list_lookup(handle_, key.c_str(), &element), TBS_ST_OK);
    EXPECT_EQ(element.strings[0], key);
    locd_clnt_list_lookup_free(&element);
    // Freeing a looked-up element also nulls its strings.
    EXPECT_EQ(element.strings[0], nullptr);
    EXPECT_EQ(locd_clnt_list_lookup(handle_, "1.2.3.4", &element), TBS_ST_NOT_FOUND);
    // A batch size of 0 is rejected.
    EXPECT_EQ(locd_clnt_list_get(handle_, 0, 0, &cursor, &done, &count, &batch), TBS_ST_INVALID_ARG);
}

TEST_F(LocdClntTest, ConfigurationChangesAreAppended) {
    ASSERT_EQ(locd_rgy_svr_conf_change(handle_, 3, 1, ""), TBS_ST_OK);
    ASSERT_EQ(locd_rgy_clnt_conf_change(handle_, 3, 2, "a b"), TBS_ST_OK);
    // Each change is appended as one field line: the empty value appears as "value=" and the blank
    // in "a b" as "%20".
    EXPECT_EQ(read_file("locd/conf_changes"),
              "host=hvhost1 kind=server level=3 code=1 value=\n"
              "host=hvhost1 kind=client level=3 code=2 value=a%20b\n");
    // A null handle is rejected.
    EXPECT_EQ(locd_rgy_svr_conf_change(nullptr, 3, 1, ""), TBS_ST_INVALID_ARG);
}

class RegistryPropTest : public FreshHome {};

TEST_F(RegistryPropTest, PairsAreStoredAndReadBackBounded) {
    // The buffers start as "x" to show that a get with nothing stored overwrites them with an
    // empty string.
    char first[8] = "x";
    char second[8] = "x";
    uint32_t length1 = 0;
    uint32_t length2 = 0;
    ASSERT_EQ(registry_prop_get_region_names_local(8, 8, &length1, &length2, first, second), TBS_ST_OK);
    EXPECT_STREQ(first, "");
    // Lengths count the terminating NUL, so an empty string reports 1.
    EXPECT_EQ(length1, 1u);
    // Each length passed must be the string length plus 1; "east" takes 5.
    ASSERT_EQ(registry_prop_set_region_names_local(5, 1, "east", ""), TBS_ST_OK);
    ASSERT_EQ(registry_prop_set_hostnames_local(4, 4, "rgy", "bak"), TBS_ST_OK);
    // Setting again replaces the region pair, while the hostname pair is stored separately.
    ASSERT_EQ(registry_prop_set_region_names_local(5, 5, "west", "east"), TBS_ST_OK);
    ASSERT_EQ(registry_prop_get_region_names_local(8, 8, &length1, &length2, first, second), TBS_ST_OK);
    EXPECT_STREQ(first, "west");
    EXPECT_STREQ(second, "east");
    EXPECT_EQ(length2, 5u);
    ASSERT_EQ(registry_prop_get_hostnames_local(8, 8, &length1, &length2, first, second), TBS_ST_OK);
    EXPECT_STREQ(first, "rgy");
    // A 4-byte buffer cannot hold "west" and its NUL, so the call fails and first keeps its old
    // text.
    EXPECT_EQ(registry_prop_get_region_names_local(4, 8, &length1, &length2, first, second), TBS_ST_NAME_TOO_LONG);
    EXPECT_STREQ(first, "rgy");
    // A length that does not match the string plus its NUL is rejected.
    EXPECT_EQ(registry_prop_set_region_names_local(4, 1, "east", ""), TBS_ST_INVALID_ARG);
    // Text containing a newline is rejected.
    EXPECT_EQ(registry_prop_set_region_names_local(3, 1, "a\n", ""), TBS_ST_INVALID_ARG);
    // A null string is rejected even when its length is given.
    EXPECT_EQ(registry_prop_set_hostnames_local(1, 1, nullptr, ""), TBS_ST_INVALID_ARG);
}

}  // namespace
