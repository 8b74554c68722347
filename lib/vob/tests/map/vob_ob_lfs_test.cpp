// The public questions on ACL and large-file support.
#include <gtest/gtest.h>

#include <string>

#include "hvtest/messages.h"
#include "vob_records_fixture.h"
#include "vobstorlib/map.h"
#include "vobstorlib/map_obj.h"
#include "vobstorlib/vob_ob_lfs.h"

namespace {

// Procedure number counted to tell whether the element type's manager was asked.
constexpr u_int kTypeGetInfo = 105;
// Refusal text expected on the error stream when a size above 31 bits is not supported.
constexpr const char *kNeedsSupport =
    "VOB schema, feature level, and element's type manager must support large file versions.\n";

class LargeFiles : public vobtest::VobRecordsTest {
protected:
    void SetUp() override {
        VobRecordsTest::SetUp();
        // Marks the binary_delta manager as supporting large versions, which the element-type
        // cases rely on.
        mark_large_versions("binary_delta");
    }
    // Sets the reported feature level, then flushes the handle's feature-level cache so the next
    // query sees the new level.
    void feature_level(int level) {
        control().set_personality("db.feature_level", std::to_string(level));
        ASSERT_EQ(map_feature_level_cache_action(vobh_, MAP_CACHE_FLUSH), TBS_ST_OK);
    }
    // A file status where only the size is set, which is all the size check reads here.
    static tbs_fstat_db_t of_size(std::uint64_t size) {
        tbs_fstat_db_t fstat{};
        fstat.size = size;
        return fstat;
    }
};

TEST_F(LargeFiles, SupportFollowsTheFeatureLevel) {
    struct Case {
        int level;
        int lfs;
        int acls;
    };
    // Large-file support is expected from level 5 and ACL support from level 8; levels 4, 5, 7 and
    // 8 cover both edges.
    for (const Case &c : {Case{4, 0, 0}, Case{5, 1, 0}, Case{7, 1, 0}, Case{8, 1, 1}}) {
        ASSERT_NO_FATAL_FAILURE(feature_level(c.level));
        int lfs = -1;
        int acls = -1;
        EXPECT_EQ(vob_ob_supports_lfs(vobh_, &lfs), TBS_ST_OK);
        EXPECT_EQ(vob_ob_supports_acls(vobh_, &acls), TBS_ST_OK);
        EXPECT_EQ(lfs, c.lfs) << c.level;
        EXPECT_EQ(acls, c.acls) << c.level;
    }
}

TEST_F(LargeFiles, NullHandleIsRefused) {
    hvtest::Messages messages;
    int supported = -1;
    EXPECT_EQ(vob_ob_supports_lfs(nullptr, &supported), TBS_ST_FAILED);
    // Even on failure the output is set to 0 rather than left at -1.
    EXPECT_EQ(supported, 0);
    EXPECT_NE(messages.err.find("Null VOB handle passed to libvob routine."), std::string::npos) << messages.err;
}

TEST_F(LargeFiles, ElementTypeNeedsTheVobAndItsManager) {
    struct Case {
        int level;
        int wkobj;
        int expected;
    };
    // binary_delta_file, its subtype process_def_object, and text_file.
    for (const Case &c : {Case{4, 51, 0}, Case{5, 51, 1}, Case{5, 53, 1}, Case{5, 8, 0}}) {
        // Support needs both level 5 or more and a manager with support. At level 4 the answer is
        // 0 without asking the manager.
        ASSERT_NO_FATAL_FAILURE(feature_level(c.level));
        const tbs_dbid_t eltype = wk(c.wkobj);
        control().reset_calls();
        int supported = -1;
        EXPECT_EQ(vob_ob_eltype_supports_lfs(vobh_, eltype, &supported), TBS_ST_OK);
        EXPECT_EQ(supported, c.expected) << c.level << " " << c.wkobj;
        if (c.level < 5) {
            EXPECT_EQ(db_calls(kTypeGetInfo), 0u) << "the manager is not asked";
        }
    }
    hvtest::Messages messages;
    int supported = -1;
    // An element type with no manager fails, with the output still set to 0.
    EXPECT_EQ(vob_ob_eltype_supports_lfs(vobh_, wk(4), &supported), TBS_ST_FAILED) << "no manager at all";
    EXPECT_EQ(supported, 0);
}

TEST_F(LargeFiles, SizeCheckAsksOnlyAboveTwoGigabytes) {
    struct Case {
        int level;
        int wkobj;
        std::uint64_t size;
        int quiet;
        int fits;
        bool message;
    };
    // 0x7FFFFFFF is the largest 31-bit size and passes without any question. 0x80000000 and
    // 0x100000000 need support, and quiet mode suppresses the refusal message.
    const Case cases[] = {
        {4, 8, 0x7FFFFFFFull, 0, 1, false},   // fits 31 bits: nothing is asked
        {4, 51, 0x80000000ull, 0, 0, true},   // the VOB is too old
        {4, 51, 0x80000000ull, 1, 0, false},  // quiet
        {5, 8, 0x100000000ull, 0, 0, true},   // the manager lacks support
        {5, 51, 0x100000000ull, 0, 1, false},
    };
    for (const Case &c : cases) {
        ASSERT_NO_FATAL_FAILURE(feature_level(c.level));
        const tbs_dbid_t eltype = wk(c.wkobj);
        control().reset_calls();
        hvtest::Messages messages;
        const tbs_fstat_db_t fstat = of_size(c.size);
        int fits = -1;
        EXPECT_EQ(vob_ob_eltype_check_size_lfs(vobh_, eltype, &fstat, c.quiet, &fits), TBS_ST_OK);
        EXPECT_EQ(fits, c.fits) << c.level << " " << c.size;
        EXPECT_EQ(messages.err.find(kNeedsSupport) != std::string::npos, c.message) << messages.err;
        // For sizes that fit in 31 bits the manager procedure must not be called.
        if (c.size <= 0x7FFFFFFFull) {
            EXPECT_EQ(db_calls(kTypeGetInfo), 0u);
        }
    }
    hvtest::Messages messages;
    int fits = -1;
    const tbs_fstat_db_t large = of_size(0x80000000ull);
    // A type with no manager fails outright. It writes no refusal message and still sets fits to
    // 0.
    EXPECT_EQ(vob_ob_eltype_check_size_lfs(vobh_, wk(4), &large, 0, &fits), TBS_ST_FAILED);
    EXPECT_EQ(fits, 0);
    EXPECT_EQ(messages.err.find(kNeedsSupport), std::string::npos) << "a failure is not a refusal";
    // A null file status is rejected with failure.
    EXPECT_EQ(vob_ob_eltype_check_size_lfs(vobh_, wk(8), nullptr, 0, &fits), TBS_ST_FAILED);
}

}  // namespace
