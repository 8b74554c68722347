// The library's catalogs, version line and per-thread storage.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>

#include "hvtest/messages.h"
#include "hvtest/xdr_hex.h"
#include "kssvclib/stg.h"
#include "lib/lib_internal.h"
#include "vobstorlib/lib.h"

namespace {

TEST(Catalogs, HaveTheirShapesAndKeepIndexes) {
    const imsg_msg_table_t *vob = _vob_vob_msg_table_adr();
    const imsg_msg_table_t *map = _map_vob_msg_table_adr();
    EXPECT_STREQ(vob->library, "vob_lib");
    EXPECT_STREQ(vob->module, "vob");
    EXPECT_EQ(vob->facility, 29);
    EXPECT_EQ(vob->count, 123);
    EXPECT_STREQ(map->module, "vob/map");
    EXPECT_EQ(map->facility, 23);
    EXPECT_EQ(map->count, 98);

    struct Case {
        const imsg_msg_table_t *catalog;
        int index;
        unsigned short number;
        const char *text;
    };
    const Case cases[] = {
        {vob, 3, 4, "Failure in libvob/%s (\"%s\":%d)\n"},
        {vob, 118, 278, "VOB \"%s\" is not accessible to the current user.\n"},
        {vob, 119, 279, "VOB(oid=%s) is not accessible to the current user.\n"},
        {map, 0, 1, "Unable to find pathname to root of versioned object base storage.\n"},
        {map, 19, 23, "Cannot reset intent during transaction.\n"},
        {map, 46, 54, "vob storage item (%d) has no name.\n"},
        {map, 97, 114, "verbranch ver_id/branch_id cache:  hits=%d  probes=%d  rate=%d%%\n"},
    };
    for (const Case &c : cases) {
        EXPECT_STREQ(c.catalog->texts[c.index], c.text) << c.index;
        EXPECT_EQ(c.catalog->numbers[c.index], c.number) << c.index;
    }
}

TEST(VersionLine, PadsTheLibraryNameTo33) {
    hvtest::Messages messages;
    vobstorlib_print_verid();
    ASSERT_GT(messages.out.size(), 34u);
    EXPECT_EQ(messages.out.substr(0, 34), std::string("vobstorlib") + std::string(23, ' ') + " ");
    char line[256];
    lib_sprint_verid(line, sizeof line);
    EXPECT_EQ(messages.out, line);
}

TEST(ThreadBlocks, OnePerThreadKeptAcrossCalls) {
    tls_block_t *mine = tls_get_block();
    EXPECT_EQ(tls_get_block(), mine);
    EXPECT_TRUE(tls_block_allocated());
    tls_block_t *other = nullptr;
    std::thread([&] { other = tls_get_block(); }).join();
    EXPECT_NE(other, mine);
}

TEST(ThreadBlocks, AThreadWithoutMemoryGetsNoBlockAndNoDecode) {
    std::thread([] {
        stg_set_allocator([](size_t) -> void * { return nullptr; });
        EXPECT_EQ(tls_get_block(), nullptr);
        uint32_t *decoded = nullptr;
        EXPECT_FALSE(hvtest::decode(xdr_u_long_ptr, "00000007", &decoded));
        stg_set_allocator(nullptr);
        EXPECT_NE(tls_get_block(), nullptr);
    }).join();
}

TEST(OptionalUnsigned, ZeroIsNullAndOthersGetACell) {
    uint32_t *absent = nullptr;
    EXPECT_EQ(hvtest::encode(xdr_u_long_ptr, &absent), "00000000");
    uint32_t seven = 7;
    uint32_t *present = &seven;
    EXPECT_EQ(hvtest::encode(xdr_u_long_ptr, &present), "00000007");

    for (const auto &[hex, expected] : {std::pair<std::string, uint32_t>{"00000000", 0}, {"00000007", 7}}) {
        uint32_t *decoded = reinterpret_cast<uint32_t *>(1);
        ASSERT_TRUE(hvtest::decode(xdr_u_long_ptr, hex, &decoded));
        if (expected == 0) {
            EXPECT_EQ(decoded, nullptr);
        } else {
            ASSERT_NE(decoded, nullptr);
            EXPECT_EQ(*decoded, expected);
            stg_free(decoded);
        }
        EXPECT_EQ(tls_get_block()->scratch_cell, nullptr);
    }
}

}  // namespace
