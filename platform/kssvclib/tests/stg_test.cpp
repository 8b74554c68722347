/*
 * Tests the storage-area allocator: stg_create_area makes an area whose stg_alloc blocks are
 * aligned to max_align_t, do not overlap, and are released together when the area is deleted or
 * emptied. A table of AreaCase entries drives one parameterised test through different block-size
 * hints, request sizes and ways of ending. A hook set with stg_set_allocator, and reset in
 * TearDown, either counts the sizes the library asks for or fails every request. STG_AREA_HEAP
 * routes to heap blocks freed one by one, and STG_AREA_NULL is reported as an internal error
 * through the imsg redirect.
 */
#include "kssvclib/stg.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "kssvclib/imsg.h"

namespace {

// How a table case ends: delete by value, delete through the handle's address (which must reset it
// to STG_AREA_NULL), or empty with stg_free_area's second argument 0 or 1 and then fill again.
enum class Ending { kDelete, kDeleteAddress, kEmptyAndReuse, kEmptyKeepAndReuse };

struct AreaCase {
    const char *name;
    size_t hint;
    std::vector<size_t> sizes;
    Ending ending;
};

// count copies of one size, for cases that repeat the same request.
std::vector<size_t> repeated(size_t size, size_t count) { return std::vector<size_t>(count, size); }

// Fills each block with its own byte value, then checks that no later block overwrote one.
void fill_and_check(stg_area_t area, const std::vector<size_t> &sizes) {
    std::vector<unsigned char *> blocks;
    for (size_t i = 0; i < sizes.size(); ++i) {
        auto *block = static_cast<unsigned char *>(stg_alloc(area, sizes[i]));
        ASSERT_NE(block, nullptr) << "allocation " << i;
        // Every block, zero-sized ones included, must be non-null and aligned for any scalar type.
        EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % alignof(std::max_align_t), 0u) << "allocation " << i;
        // Fill values run 1 to 251, so no block is filled with zero and neighbouring blocks always
        // differ, even after the values wrap.
        std::memset(block, static_cast<int>(i % 251 + 1), sizes[i]);
        blocks.push_back(block);
    }
    for (size_t i = 0; i < sizes.size(); ++i) {
        for (size_t j = 0; j < sizes[i]; ++j) {
            ASSERT_EQ(blocks[i][j], static_cast<unsigned char>(i % 251 + 1)) << "allocation " << i << " byte " << j;
        }
    }
}

class StgAreaTable : public ::testing::TestWithParam<AreaCase> {};

TEST_P(StgAreaTable, BlocksAreAlignedDisjointAndFreedWithTheArea) {
    const AreaCase &area_case = GetParam();
    stg_area_t area = stg_create_area(area_case.hint);
    ASSERT_NE(area, STG_AREA_NULL);
    // The handle must be a real area, not either reserved value.
    ASSERT_NE(area, STG_AREA_HEAP);
    fill_and_check(area, area_case.sizes);
    switch (area_case.ending) {
    case Ending::kDelete:
        stg_delete_area(area);
        break;
    case Ending::kDeleteAddress:
        stg_delete_area_adr(&area);
        EXPECT_EQ(area, STG_AREA_NULL);
        break;
    case Ending::kEmptyAndReuse:
    case Ending::kEmptyKeepAndReuse:
        // After emptying, the same area must serve the whole sequence again.
        stg_free_area(area, area_case.ending == Ending::kEmptyKeepAndReuse ? 1 : 0);
        fill_and_check(area, area_case.sizes);
        stg_delete_area(area);
        break;
    }
}

// Leaks and double frees show up under the sanitizer build.
INSTANTIATE_TEST_SUITE_P(
    Cases, StgAreaTable,
    ::testing::Values(AreaCase{"Hint512ManySmall", 512, repeated(24, 200), Ending::kDelete},
                      AreaCase{"Hint1024ExactBlocks", 1024, repeated(1024, 3), Ending::kDelete},
                      AreaCase{"Hint2024OddSizes", 2024, {1, 3, 7, 2023, 2025, 13, 0, 999}, Ending::kDeleteAddress},
                      AreaCase{"Hint2048LargerThanBlock", 2048, {10, 5000, 20, 70000, 30}, Ending::kDelete},
                      AreaCase{"Hint4096LargeFirst", 4096, {100000, 8, 8}, Ending::kEmptyAndReuse},
                      AreaCase{"Hint8192KeepBlock", 8192, repeated(3000, 10), Ending::kEmptyKeepAndReuse},
                      AreaCase{"Hint16384Mixed", 16384, {16384, 1, 40000, 16383, 2}, Ending::kEmptyKeepAndReuse},
                      AreaCase{"Hint0Default", 0, repeated(100, 50), Ending::kDelete},
                      AreaCase{"NoAllocations", 512, {}, Ending::kEmptyKeepAndReuse}),
    [](const ::testing::TestParamInfo<AreaCase> &info) { return std::string(info.param.name); });

// Allocator hooks: a counting one that records the sizes asked for, and a failing one.
std::vector<size_t> g_requested;
// Records each size asked for and returns malloc memory, so the library can release the blocks as
// usual.
void *counting_allocator(size_t size) {
    g_requested.push_back(size);
    return std::malloc(size);
}
void *failing_allocator(size_t) { return nullptr; }

class StgAllocator : public ::testing::Test {
protected:
    void SetUp() override { g_requested.clear(); }
    // Resetting to nullptr keeps a hook from outliving its test.
    void TearDown() override { stg_set_allocator(nullptr); }
};

TEST_F(StgAllocator, HintIsTheBlockSizeAndLargeAllocationsGetTheirOwnBlock) {
    stg_set_allocator(counting_allocator);
    stg_area_t area = stg_create_area(4096);
    ASSERT_NE(area, STG_AREA_NULL);
    // Creating the area may already call the hook, so counting starts after it.
    const size_t area_record_calls = g_requested.size();
    for (int i = 0; i < 64; ++i) {
        ASSERT_NE(stg_alloc(area, 32), nullptr);
    }
    // 64 blocks of 32 bytes (2048) fit in one block made from the 4096 hint, so there is exactly
    // one new request, at least 4096 and under 4352.
    ASSERT_EQ(g_requested.size(), area_record_calls + 1) << "64 small allocations share one block";
    EXPECT_GE(g_requested.back(), 4096u);
    EXPECT_LT(g_requested.back(), 4096u + 256u);

    // 50000 is larger than the block size and gets a block of its own, at least that large.
    ASSERT_NE(stg_alloc(area, 50000), nullptr);
    ASSERT_EQ(g_requested.size(), area_record_calls + 2);
    EXPECT_GE(g_requested.back(), 50000u);
    // The current block still serves small allocations after the large one.
    ASSERT_NE(stg_alloc(area, 32), nullptr);
    // No new request: the small allocation still came from the earlier block.
    EXPECT_EQ(g_requested.size(), area_record_calls + 2);
    stg_delete_area(area);
}

TEST_F(StgAllocator, AreaOneRoutesToTheHeap) {
    stg_set_allocator(counting_allocator);
    // A heap request reaches the hook with exactly the size asked for.
    void *block = stg_alloc(STG_AREA_HEAP, 77);
    ASSERT_NE(block, nullptr);
    ASSERT_EQ(g_requested.size(), 1u);
    EXPECT_EQ(g_requested[0], 77u);
    std::memset(block, 1, 77);
    char *copy = stg_area_strdup(STG_AREA_HEAP, "text");
    ASSERT_NE(copy, nullptr);
    EXPECT_STREQ(copy, "text");
    // Heap blocks are freed one by one; deleting area 1 or null does nothing.
    stg_free(block);
    stg_free(copy);
    stg_delete_area(STG_AREA_HEAP);
    stg_delete_area(STG_AREA_NULL);
    stg_free_area(STG_AREA_HEAP, 1);
}

TEST_F(StgAllocator, ExhaustionGivesNullEverywhere) {
    stg_area_t area = stg_create_area(512);
    ASSERT_NE(area, STG_AREA_NULL);
    // Allocated before the hook starts failing, so it can show a failed realloc leaves it alone.
    char *kept = stg_strdup("unchanged");
    ASSERT_NE(kept, nullptr);

    stg_set_allocator(failing_allocator);
    EXPECT_EQ(stg_create_area(1024), STG_AREA_NULL);
    EXPECT_EQ(stg_alloc(area, 16), nullptr);
    EXPECT_EQ(stg_area_strdup(area, "x"), nullptr);
    EXPECT_EQ(stg_alloc(STG_AREA_HEAP, 16), nullptr);
    EXPECT_EQ(stg_malloc(16), nullptr);
    EXPECT_EQ(stg_strdup("x"), nullptr);
    // A failed realloc returns null and leaves kept as it was, checked below.
    EXPECT_EQ(stg_realloc(kept, 4096), nullptr);
    stg_set_allocator(nullptr);

    EXPECT_STREQ(kept, "unchanged");
    // The area recovers once the default allocator is back.
    EXPECT_NE(stg_alloc(area, 16), nullptr) << "the area works again once memory is back";
    stg_free(kept);
    stg_delete_area(area);
}

TEST_F(StgAllocator, ReallocThroughTheHookKeepsTheContents) {
    char *block = stg_strdup("contents");
    ASSERT_NE(block, nullptr);
    stg_set_allocator(counting_allocator);
    char *grown = static_cast<char *>(stg_realloc(block, 1000));
    ASSERT_NE(grown, nullptr);
    EXPECT_STREQ(grown, "contents");
    char *shrunk = static_cast<char *>(stg_realloc(grown, 4));
    ASSERT_NE(shrunk, nullptr);
    EXPECT_EQ(std::memcmp(shrunk, "cont", 4), 0);
    // Both reallocs went through the hook (the strdup came before it was set); the shrink keeps
    // the first 4 bytes.
    EXPECT_EQ(g_requested.size(), 2u);
    stg_free(shrunk);
    // Freeing null is accepted.
    stg_free(nullptr);
}

// Appends each error message to the vector passed as ctx.
void capture_error(void *ctx, const char *text) { static_cast<std::vector<std::string> *>(ctx)->push_back(text); }

TEST(StgAreaZero, IsAnInternalErrorAndGivesNull) {
    imsg_out_proc_t saved[IMSG_KIND_COUNT];
    void *saved_ctx = nullptr;
    // Saves the current output procedures and context so they can be restored afterwards.
    imsg_get_redirect_procs(IMSG_KIND_COUNT, saved, &saved_ctx);
    std::vector<std::string> errors;
    // Only the third procedure is supplied, which sends error messages to errors.
    imsg_redirect_output(nullptr, nullptr, capture_error, &errors);

    EXPECT_EQ(stg_alloc(STG_AREA_NULL, 8), nullptr);
    EXPECT_EQ(stg_area_strdup(STG_AREA_NULL, "x"), nullptr);

    // Restored before asserting, so a failed check does not leave output redirected.
    imsg_set_redirect_procs(IMSG_KIND_COUNT, saved, saved_ctx);
    // Each of the two zero-area calls reports one error.
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_NE(errors[0].find("Error: Internal error: stg_alloc called with storage area 0."), std::string::npos)
        << errors[0];
}

}  // namespace
