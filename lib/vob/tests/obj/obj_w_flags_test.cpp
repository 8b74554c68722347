// The flag-word writes: the merge type of an element type in bits 0x200 to 0x800, refused
// values, the flags cache, and the public file-status write.
#include <gtest/gtest.h>

#include "hvtest/messages.h"
#include "kssvclib/credutl.h"
#include "ver/version_tree.h"
#include "vobstorlib/obj.h"
#include "vobstorlib/obj_w.h"
#include "vobstorlib/map_cred.h"
#include "vobstorlib/vob_obj_w.h"

namespace {

// Database call codes counted by db_calls; zero calls of either code shows that the flag word was
// read from the cache.
constexpr u_int kGetInfo = 328;
constexpr u_int kGetInfoQuick = 475;

class ObjWriteFlags : public vobtest::VersionTree {
protected:
    void SetUp() override {
        VersionTree::SetUp();
        // The cache is enabled before the flag word is first written, so the test below can see
        // the write update the cached word.
        ASSERT_EQ(map_all_cache_action(vobh_, MAP_CACHE_ENABLE, 0), TBS_ST_OK);
        eltype_ = create(VOB_MTYPE_ELEM_TYPE, "merging");
        // Bits outside the merge field (0x1 and 0x1000) are set so the tests can check they
        // survive, and 0x400 sets merge type 2.
        ASSERT_EQ(obj_set_flag(vobh_, eltype_, 0x1u | 0x400u | 0x1000u, 1), TBS_ST_OK);
        control().reset_calls();
    }

    // The flag word as stored, past the cache.
    vob_object_flags_t stored_flags() {
        // Flushing first forces map_obj_get_flags to read the database, so cached and stored words
        // can be compared.
        EXPECT_EQ(map_all_cache_action(vobh_, MAP_CACHE_FLUSH, 0), TBS_ST_OK);
        vob_object_flags_t flags = 0;
        EXPECT_EQ(map_obj_get_flags(vobh_, eltype_, &flags), TBS_ST_OK);
        return flags;
    }

    tbs_dbid_t eltype_ = 0;
};

TEST_F(ObjWriteFlags, TheMergeTypeReplacesBitsNineToElevenOnly) {
    // Merge type 5 shifted left by 9 gives 0xA00, that is 0x200|0x800; the old 0x400 is cleared
    // and 0x1 and 0x1000 are left as they were.
    ASSERT_EQ(obj_set_mergetype(vobh_, eltype_, 5), TBS_ST_OK);
    control().reset_calls();
    vob_object_flags_t flags = 0;
    ASSERT_EQ(map_obj_get_flags(vobh_, eltype_, &flags), TBS_ST_OK);
    EXPECT_EQ(flags, 0x1u | 0x200u | 0x800u | 0x1000u);
    // The word was read right after the set with no database reads, so obj_set_mergetype must have
    // updated the cached copy.
    EXPECT_EQ(db_calls(kGetInfo) + db_calls(kGetInfoQuick), 0u) << "the new word comes from the cache";
    EXPECT_EQ(stored_flags(), 0x1u | 0x200u | 0x800u | 0x1000u);
    {
        // 0x800 set is a merge type the reader does not know.
        hvtest::Messages messages;
        int mergetype = -1;
        EXPECT_EQ(obj_get_mergetype(vobh_, eltype_, &mergetype), TBS_ST_FAILED);
        EXPECT_NE(messages.err, "");
    }
    // Merge type 3 gives 0x600 (0x200|0x400), which the reader does accept and returns as 3.
    ASSERT_EQ(obj_set_mergetype(vobh_, eltype_, 3), TBS_ST_OK);
    int mergetype = -1;
    ASSERT_EQ(obj_get_mergetype(vobh_, eltype_, &mergetype), TBS_ST_OK);
    EXPECT_EQ(mergetype, 3);
    // Each call closes its own transaction, even after the failed read above.
    EXPECT_EQ(map_db_trans_in_progress(vobh_), 0);
}

TEST_F(ObjWriteFlags, AMergeTypeOutsideZeroToSevenChangesNothing) {
    // Merge type 8 would shift to 0x1000, outside bits 0x200 to 0x800; -1 and 0x1000 are refused
    // in the same way.
    for (const int value : {8, -1, 0x1000}) {
        SCOPED_TRACE(value);
        hvtest::Messages messages;
        EXPECT_EQ(obj_set_mergetype(vobh_, eltype_, value), TBS_ST_FAILED);
        EXPECT_NE(messages.err.find("Invalid mergetype value - " + std::to_string(value) + "."), std::string::npos)
            << messages.err;
        // Each refusal leaves the stored word exactly as SetUp wrote it.
        EXPECT_EQ(stored_flags(), 0x1u | 0x400u | 0x1000u);
    }
    EXPECT_EQ(map_db_trans_in_progress(vobh_), 0);
}

TEST_F(ObjWriteFlags, ThePublicFileStatusWriteStoresAndCaches) {
    tbs_fstat_db_t fstat{};
    fstat.mode = 0644;
    // spare3 is set to a non-zero value so the test can check whether the public write keeps it.
    fstat.spare3 = 9;
    fstat.owner = CREDUTL_SID_NOBODY;
    fstat.group = CREDUTL_SID_NOBODY;
    ASSERT_EQ(vob_obj_set_fstat_db(vobh_, eltype_, &fstat), TBS_ST_OK);
    tbs_fstat_db_t cached{};
    ASSERT_EQ(map_obj_get_fstat_db_no_perm(vobh_, eltype_, &cached), TBS_ST_OK);
    EXPECT_EQ(cached.mode, 0644u);
    // The public write does not keep spare3: 9 goes in and 0 comes back, while the mode is stored
    // as given.
    EXPECT_EQ(cached.spare3, 0u);
    // A null status is refused as an invalid argument, and no transaction is left open.
    EXPECT_EQ(vob_obj_set_fstat_db(vobh_, eltype_, nullptr), TBS_ST_INVALID_ARG);
    EXPECT_EQ(map_db_trans_in_progress(vobh_), 0);
}

}  // namespace
