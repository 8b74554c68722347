// The library's catalogs, version line and per-thread storage, and the module each
// argument refusal names.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <thread>

#include "hvtest/messages.h"
#include "hvtest/xdr_hex.h"
#include "kssvclib/stg.h"
#include "lib/lib_internal.h"
#include "vobstorlib/acc_vtree.h"
#include "vobstorlib/branch.h"
#include "vobstorlib/event.h"
#include "vobstorlib/lib.h"
#include "vobstorlib/map_mode.h"
#include "vobstorlib/obj_perm.h"
#include "vobstorlib/obj_rel.h"
#include "vobstorlib/ver_anc.h"
#include "vobstorlib/vob_utl_client.h"

namespace {

TEST(Catalogs, HaveTheirShapesAndKeepIndexes) {
    // The two message catalogs are checked first for their header fields, then entry by entry.
    const imsg_msg_table_t *vob = _vob_vob_msg_table_adr();
    const imsg_msg_table_t *map = _map_vob_msg_table_adr();
    EXPECT_STREQ(vob->library, "vob_lib");
    EXPECT_STREQ(vob->module, "vob");
    EXPECT_EQ(vob->facility, 29);
    EXPECT_EQ(vob->count, 125);
    EXPECT_STREQ(map->module, "vob/map");
    EXPECT_EQ(map->facility, 23);
    EXPECT_EQ(map->count, 98);

    struct Case {
        const imsg_msg_table_t *catalog;
        int index;
        unsigned short number;
        const char *text;
    };
    // A message's number need not equal its index, as in map index 46 carrying number 54; index 97
    // is the last of the 98 map entries.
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
        // The index is streamed into each failure so that the failing case can be identified.
        EXPECT_STREQ(c.catalog->texts[c.index], c.text) << c.index;
        EXPECT_EQ(c.catalog->numbers[c.index], c.number) << c.index;
    }
}

TEST(VersionLine, PadsTheLibraryNameTo33) {
    hvtest::Messages messages;
    vobstorlib_print_verid();
    ASSERT_GT(messages.out.size(), 34u);
    // "vobstorlib" is 10 characters, and 23 spaces pad it to 33; one more space makes the 34
    // characters compared.
    EXPECT_EQ(messages.out.substr(0, 34), std::string("vobstorlib") + std::string(23, ' ') + " ");
    char line[256];
    lib_sprint_verid(line, sizeof line);
    // The formatted version line must be identical to the one that is printed.
    EXPECT_EQ(messages.out, line);
}

TEST(ThreadBlocks, OnePerThreadKeptAcrossCalls) {
    // The first call allocates the calling thread's block and later calls return the same pointer,
    // while another thread gets a block of its own.
    tls_block_t *mine = tls_get_block();
    EXPECT_EQ(tls_get_block(), mine);
    EXPECT_TRUE(tls_block_allocated());
    tls_block_t *other = nullptr;
    std::thread([&] { other = tls_get_block(); }).join();
    EXPECT_NE(other, mine);
}

TEST(ThreadBlocks, AThreadWithoutMemoryGetsNoBlockAndNoDecode) {
    // A fresh thread has no block yet, so the allocator that always fails is the one consulted.
    std::thread([] {
        stg_set_allocator([](size_t) -> void * { return nullptr; });
        EXPECT_EQ(tls_get_block(), nullptr);
        uint32_t *decoded = nullptr;
        // With no thread block, decoding fails even for a valid four-byte value.
        EXPECT_FALSE(hvtest::decode(xdr_u_long_ptr, "00000007", &decoded));
        stg_set_allocator(nullptr);
        // Once the allocator is cleared, the same thread gets a block, so an earlier failed
        // attempt does not stick.
        EXPECT_NE(tls_get_block(), nullptr);
    }).join();
}

TEST(OptionalUnsigned, ZeroIsNullAndOthersGetACell) {
    uint32_t *absent = nullptr;
    // A null pointer and a pointer to 0 both encode as 00000000, so decoding maps zero back to
    // null.
    EXPECT_EQ(hvtest::encode(xdr_u_long_ptr, &absent), "00000000");
    uint32_t seven = 7;
    uint32_t *present = &seven;
    EXPECT_EQ(hvtest::encode(xdr_u_long_ptr, &present), "00000007");

    for (const auto &[hex, expected] : {std::pair<std::string, uint32_t>{"00000000", 0}, {"00000007", 7}}) {
        // Starting from a non-null pointer shows that decode writes the result in both cases; a
        // nonzero value comes back in a freshly allocated cell that the caller frees with
        // stg_free.
        uint32_t *decoded = reinterpret_cast<uint32_t *>(1);
        ASSERT_TRUE(hvtest::decode(xdr_u_long_ptr, hex, &decoded));
        if (expected == 0) {
            EXPECT_EQ(decoded, nullptr);
        } else {
            ASSERT_NE(decoded, nullptr);
            EXPECT_EQ(*decoded, expected);
            stg_free(decoded);
        }
        // After each decode, the thread block's scratch cell is left empty.
        EXPECT_EQ(tls_get_block()->scratch_cell, nullptr);
    }
}

// A refused argument is the common catalog's invalid-argument error under the module's tag and
// source, naming the routine, with the status the module answers for it. None of these calls
// needs a VOB.
TEST(RefusalReports, NameTheirModuleAndRoutine) {
    struct Case {
        const char *call;
        std::function<tbs_status_t()> run;
        tbs_status_t status;
        const char *where;  // tag and source
        const char *routine;
    };
    vob_event_info_t info{};
    tbs_dbid_t dbid = 0;
    int yes = 0;
    vobsvr_handle_t *server = nullptr;
    // The status answered differs by module, either invalid argument or failed, and the routine
    // named need not be the function called, as acc_check_rmbranch reports "acc".
    const Case cases[] = {
        {"acc_check_rmbranch", [] { return acc_check_rmbranch(nullptr, 0, 0); }, TBS_ST_INVALID_ARG,
         "vob at \"lib/vob/acc\"", "acc"},
        {"event_realloc", [&] { return event_realloc(nullptr, &info, STG_AREA_NULL, 0); }, TBS_ST_FAILED,
         "vob/event at \"lib/vob/event\"", "event_realloc"},
        {"obj_has_trigger", [] { return obj_has_trigger(nullptr, 0, 0, 0, nullptr); }, TBS_ST_INVALID_ARG,
         "vob/obj at \"lib/vob/obj\"", "obj_has_trigger"},
        {"obj_has_local_mastership", [&] { return obj_has_local_mastership(nullptr, 0, &yes); },
         TBS_ST_INVALID_ARG, "vob at \"lib/vob/obj_master\"", "obj_has_local_mastership"},
        {"ver_find_vtree_common_anc_ver",
         [&] { return ver_find_vtree_common_anc_ver(STG_AREA_HEAP, nullptr, nullptr, 1, 2, &dbid); }, TBS_ST_FAILED,
         "vob at \"lib/vob/ver_anc\"", "ver_find_vtree_common_anc_ver"},
        {"branch_checkin_atomic_dbw", [&] { return branch_checkin_atomic_dbw(nullptr, nullptr, nullptr, &dbid); },
         TBS_ST_FAILED, "vob/branch at \"lib/vob/branch_w\"", "branch_checkin_atomic_dbw"},
        {"map_get_vobsvrh_proto", [&] { return map_get_vobsvrh_proto(nullptr, MAP_VOBSVR_UDP, 1, &server); },
         TBS_ST_FAILED, "vob/map at \"lib/vob/map\"", "map_get_vobsvrh_proto"},
        {"vob_utl_get_all_vobs", [] { return vob_utl_get_all_vobs(0, STG_AREA_NULL, nullptr, nullptr); },
         TBS_ST_FAILED, "vob at \"vob_utl_client\"", "vob_utl_get_all_vobs"},
    };
    for (const Case &c : cases) {
        hvtest::Messages messages;
        EXPECT_EQ(c.run(), c.status) << c.call;
        // The source line number between head and tail varies, so the check requires head
        // somewhere in the text and tail at the very end.
        const std::string head = std::string("Internal error in ") + c.where + " line ";
        const std::string tail = std::string(": Invalid argument passed to \"") + c.routine + "\".\n";
        EXPECT_NE(messages.err.find(head), std::string::npos) << c.call << ": " << messages.err;
        EXPECT_TRUE(messages.err.ends_with(tail)) << c.call << ": " << messages.err;
    }
}

}  // namespace
