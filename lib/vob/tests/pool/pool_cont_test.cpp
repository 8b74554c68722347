// Container names and the container life cycle through the VOB server.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "hvtest/messages.h"
#include "tbssvclib/tbs_ids.h"
#include "ver/ver_data_fixture.h"
#include "vobstorlib/pool.h"
#include "vobstorlib/vobsvr.h"

namespace {

using vobtest::VerDataTest;
using PoolContainers = VerDataTest;

tbs_oid_t new_oid() {
    tbs_uuid_t uuid;
    tbs_uuid_gen(&uuid);
    tbs_oid_t oid{};
    tbs_uuid_to_oid(&uuid, &oid);
    return oid;
}

std::string host(std::string path) {
    for (char &c : path) {
        if (c == '\\') c = '/';
    }
    return path;
}

TEST_F(PoolContainers, CleartextNamesAreBucketedByTheVersionAndMakeNoDirectory) {
    const tbs_oid_t oid = new_oid();
    const uint32_t hash = tbs_oid_to_hash32(&oid);
    char text[TBS_ID_STR_SIZE];
    char buckets[32];
    std::snprintf(buckets, sizeof buckets, "%x\\%x\\", hash % 67, (hash >> 6) % 67);
    const std::string leaf = tbs_oid_to_dstr(&oid, text);
    struct Case {
        const char *extension;
        std::string leaf;
    };
    const Case cases[] = {{nullptr, leaf}, {"", leaf}, {"msdos", leaf + ".msdos"}};
    for (const Case &c : cases) {
        char name[POOL_PNAME_SIZE] = "";
        ASSERT_EQ(pool_gen_cltxt_container_pname(vobh_, cltxt_pool_, &oid, c.extension, sizeof name, name), TBS_ST_OK);
        EXPECT_EQ(name, buckets + c.leaf);
    }
    EXPECT_EQ(vobsvr_calls(VOBSVR_PROC_create_container), 0u);
    hvtest::Messages messages;
    char small[8] = "";
    EXPECT_EQ(pool_gen_cltxt_container_pname(vobh_, cltxt_pool_, &oid, nullptr, sizeof small, small),
              TBS_ST_NAME_TOO_LONG);
}

TEST_F(PoolContainers, TemporaryContainersAreMadeAndRemovedThroughTheServer) {
    const tbs_oid_t element_oid = new_oid();
    const tbs_fstat_db_t fstat = own_fstat();
    char first[POOL_PNAME_SIZE] = "";
    char second[POOL_PNAME_SIZE] = "";
    ASSERT_EQ(pool_create_tmp_source_container(vobh_, source_pool_, &element_oid, &fstat, sizeof first, first),
              TBS_ST_OK);
    ASSERT_EQ(pool_create_tmp_source_container(vobh_, source_pool_, &element_oid, &fstat, sizeof second, second),
              TBS_ST_OK);
    EXPECT_STRNE(first, second) << "each temporary name is new";
    EXPECT_NE(std::string(first).find("\\tmp_"), std::string::npos) << first;
    EXPECT_TRUE(std::filesystem::is_regular_file(pool_dir(source_pool_) + "/" + host(first)));

    control().reset_calls();
    EXPECT_EQ(pool_delete_container(vobh_, source_pool_, ""), TBS_ST_OK);
    EXPECT_EQ(pool_replace_container(vobh_, source_pool_, first, nullptr), TBS_ST_OK);
    EXPECT_EQ(vobsvr_calls(VOBSVR_PROC_remove_container) + vobsvr_calls(VOBSVR_PROC_replace_container), 0u);
    EXPECT_EQ(pool_delete_container(vobh_, source_pool_, first), TBS_ST_OK);
    EXPECT_FALSE(std::filesystem::exists(pool_dir(source_pool_) + "/" + host(first)));
    hvtest::Messages messages;
    EXPECT_EQ(pool_delete_container(vobh_, source_pool_, first), TBS_ST_NOT_FOUND);
    EXPECT_NE(messages.err, "") << "a failed removal is a warning";
    EXPECT_EQ(pool_delete_container(vobh_, source_pool_, second), TBS_ST_OK);

    hvtest::Messages refused;
    EXPECT_EQ(pool_make_source_container_permanent(vobh_, source_pool_, &element_oid, &element_oid, 0, &fstat, "",
                                                   second, sizeof first, first),
              TBS_ST_FAILED)
        << "a manager without an id";
}

}  // namespace
