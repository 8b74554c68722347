// The type manager of an element type: its name, the whole-copy cache and large versions.
#include <gtest/gtest.h>

#include <string>

#include "hvtest/messages.h"
#include "vob_records_fixture.h"
#include "vobstorlib/map_db.h"
#include "vobstorlib/map_obj.h"
#include "vobstorlib/map_pools.h"
#include "vobstorlib/tsop.h"

namespace {

// A db_calls key; the cache test compares its count before and after a lookup.
constexpr u_int kTypeGetInfo = 105;

class Managers : public vobtest::VobRecordsTest {
protected:
    // A test may turn the whole-copy manager cache on, so it is turned off again before the base
    // teardown runs.
    void TearDown() override {
        map_tsop_wc_mgr_cache_action(vobh_, MAP_CACHE_DISABLE);
        VobRecordsTest::TearDown();
    }
};

TEST_F(Managers, ManagerNamesOfElementTypes) {
    struct Case {
        tbs_dbid_t eltype;
        const char *manager;
        int whole_copy;
    };
    // Spaces and tabs in a stored manager name become underscores, and a directory type gets
    // "directory" whatever its stored name; of these cases, only the whole_copy manager sets the
    // whole-copy flag.
    const Case cases[] = {
        {wk(7), "whole_copy", 1},                                                 // file
        {wk(18), "z_whole_copy", 0},                                              // compressed_file
        {wk(53), "binary_delta", 0},                                              // inherited
        {make_eltype("spaced", VOB_MTYPE_FILE_ELEM, "text file\tv2", {wk(7)}), "text_file_v2", 0},
        {make_eltype("dir_like", VOB_MTYPE_DIR_ELEM, "whole_copy", {wk(7)}), "directory", 0},  // directories always
        {wk(5), "directory", 0},
    };
    for (const Case &c : cases) {
        char manager[TSOP_MGR_NAME_SIZE] = "";
        int whole_copy = -1;
        EXPECT_EQ(tsop_find_mgr_name(vobh_, c.eltype, sizeof manager, manager, &whole_copy), TBS_ST_OK) << c.manager;
        EXPECT_STREQ(manager, c.manager);
        EXPECT_EQ(whole_copy, c.whole_copy) << c.manager;
    }
    // "directory" has 9 characters and needs a tenth byte for its terminator, so a 9-byte buffer
    // gives TBS_ST_NAME_TOO_LONG; the whole-copy pointer may be null.
    char small[9];
    hvtest::Messages messages;
    EXPECT_EQ(tsop_find_mgr_name(vobh_, wk(5), sizeof small, small, nullptr), TBS_ST_NAME_TOO_LONG);
    // No transaction is left open, even after the refused buffer.
    EXPECT_EQ(map_db_trans_in_progress(vobh_), 0);
}

TEST_F(Managers, TypeWithoutAManagerIsNamedInTheMessage) {
    hvtest::Messages messages;
    char manager[TSOP_MGR_NAME_SIZE];
    int whole_copy = -1;
    EXPECT_EQ(tsop_find_mgr_name(vobh_, wk(4), sizeof manager, manager, &whole_copy), TBS_ST_FAILED);
    EXPECT_NE(messages.err.find("No type manager for type \"file_system_object\".\n"), std::string::npos)
        << messages.err;
    // The whole-copy flag is still cleared to 0 when the lookup fails.
    EXPECT_EQ(whole_copy, 0);
    EXPECT_EQ(map_db_trans_in_progress(vobh_), 0);
}

TEST_F(Managers, OnlyPlainFileNamesAreTakenAsManagers) {
    struct Case {
        const char *stored;
        const char *manager;  // null: refused
    };
    // Letters, digits, dots, dashes and underscores pass, even "...". ".", "..", separators, shell
    // characters and non-ASCII bytes are refused.
    const Case cases[] = {
        {"text file", "text_file"},
        {"v2.delta-x_Y9", "v2.delta-x_Y9"},
        {"...", "..."},
        {"..", nullptr},
        {".", nullptr},
        {"../../bin/sh", nullptr},
        {"a\\b", nullptr},
        {"a/b", nullptr},
        {"x;rm", nullptr},
        {"$(id)", nullptr},
        {"t\xc3\xa9", nullptr},
    };
    int made = 0;
    for (const Case &c : cases) {
        // A fresh type per case, so each refusal message can be matched to its own type name.
        const std::string type = "picked" + std::to_string(++made);
        const tbs_dbid_t eltype = make_eltype(type.c_str(), VOB_MTYPE_FILE_ELEM, c.stored, {wk(7)});
        hvtest::Messages messages;
        char manager[TSOP_MGR_NAME_SIZE] = "";
        int whole_copy = -1;
        const tbs_status_t status = tsop_find_mgr_name(vobh_, eltype, sizeof manager, manager, &whole_copy);
        if (c.manager != nullptr) {
            EXPECT_EQ(status, TBS_ST_OK) << c.stored;
            EXPECT_STREQ(manager, c.manager);
            continue;
        }
        EXPECT_EQ(status, TBS_ST_FAILED) << c.stored;
        EXPECT_EQ(whole_copy, 0);
        EXPECT_NE(messages.err.find("No type manager for type \"" + type + "\".\n"), std::string::npos)
            << messages.err;
    }
    EXPECT_EQ(map_db_trans_in_progress(vobh_), 0);
}

TEST_F(Managers, WholeCopyFlagIsReadOnceWhileTheCacheIsOn) {
    ASSERT_EQ(map_tsop_wc_mgr_cache_action(vobh_, MAP_CACHE_ENABLE), TBS_ST_OK);
    // Type 7 uses the whole-copy manager and type 8 does not, covering both cached values.
    for (const auto &[wkobj, expected] : {std::pair{7, 1}, std::pair{8, 0}}) {
        control().reset_calls();
        int whole_copy = -1;
        EXPECT_EQ(tsop_uses_wc_mgr(vobh_, wk(wkobj), &whole_copy), TBS_ST_OK);
        EXPECT_EQ(whole_copy, expected);
        // The first lookup must reach the database; the second, through the cache, must add no
        // reads.
        const std::uint32_t reads = db_calls(kTypeGetInfo);
        EXPECT_GT(reads, 0u);
        EXPECT_EQ(map_eltype_get_tsop_wc_mgr(vobh_, wk(wkobj), &whole_copy), TBS_ST_OK);
        EXPECT_EQ(whole_copy, expected);
        EXPECT_EQ(db_calls(kTypeGetInfo), reads) << "second read is a hit";
    }
    ASSERT_EQ(map_tsop_wc_mgr_cache_action(vobh_, MAP_CACHE_DISABLE), TBS_ST_OK);
    control().reset_calls();
    int whole_copy = -1;
    // With the cache off, the lookup reads the database again.
    EXPECT_EQ(map_eltype_get_tsop_wc_mgr(vobh_, wk(7), &whole_copy), TBS_ST_OK);
    EXPECT_EQ(whole_copy, 1);
    EXPECT_GT(db_calls(kTypeGetInfo), 0u);
    hvtest::Messages messages;
    // The failed lookup clears the flag to 0.
    EXPECT_EQ(map_eltype_get_tsop_wc_mgr(vobh_, wk(4), &whole_copy), TBS_ST_FAILED);
    EXPECT_EQ(whole_copy, 0);
}

TEST_F(Managers, LargeVersionsFollowTheManagerOfTheType) {
    // Marking binary_delta also covers type 53, which inherits that manager; type 8 stays
    // unsupported, and a type without a manager fails and sets 0.
    mark_large_versions("binary_delta");
    int supported = -1;
    EXPECT_EQ(tsop_mgr_supports_lfs(vobh_, wk(53), &supported), TBS_ST_OK);
    EXPECT_EQ(supported, 1) << "inherited from binary_delta_file";
    EXPECT_EQ(tsop_mgr_supports_lfs(vobh_, wk(8), &supported), TBS_ST_OK);
    EXPECT_EQ(supported, 0);
    hvtest::Messages messages;
    supported = -1;
    EXPECT_EQ(tsop_mgr_supports_lfs(vobh_, wk(4), &supported), TBS_ST_FAILED);
    EXPECT_EQ(supported, 0);
}

}  // namespace
