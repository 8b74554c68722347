/*
 * Tests two containers: a pointer list read through a cursor the caller holds, and a growable
 * array whose capacity is read and raised through grow_array_reserve. The list tests append
 * pointers, read them back with items_of and remove items during a scan. The array tests grow
 * through fill, which reserves before it writes and returns the array that may have moved, so each
 * caller must take its return value in place of the old pointer.
 */
#include "kssvclib/grow_array.h"
#include "kssvclib/list.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

// Calls list_next from a zero cursor until it yields null, so the vector holds the scan order; a
// pointer appended twice appears twice.
std::vector<int *> items_of(list_t *list) {
    std::vector<int *> items;
    list_cursor_t cursor = 0;
    while (void *item = list_next(list, &cursor)) {
        items.push_back(static_cast<int *>(item));
    }
    return items;
}

TEST(List, AppendRemoveAndScanInAppendOrder) {
    list_t *list = list_create(LIST_KIND_POINTER, 0);
    ASSERT_NE(list, nullptr);
    int a = 1, b = 2, c = 3, d = 4;
    for (int *item : {&a, &b, &c, &b}) {
        ASSERT_EQ(list_append(list, item), TBS_ST_OK);
    }
    // The duplicate &b is kept, so the list does not act as a set.
    EXPECT_EQ(items_of(list), (std::vector<int *>{&a, &b, &c, &b}));

    // Only the first occurrence goes.
    EXPECT_EQ(list_remove(list, &b), TBS_ST_OK);
    EXPECT_EQ(items_of(list), (std::vector<int *>{&a, &c, &b}));
    EXPECT_EQ(list_remove(list, &d), TBS_ST_NOT_FOUND);
    // Null is refused, since a stored null could not be told apart from the null that list_next
    // returns to end a scan.
    EXPECT_EQ(list_append(list, nullptr), TBS_ST_INVALID_ARG);
    list_destroy(list);
}

TEST(List, RemovingTheCurrentItemDuringAScanKeepsTheCursorValid) {
    list_t *list = list_create(LIST_KIND_POINTER, 0);
    int values[5] = {0, 1, 2, 3, 4};
    for (int &value : values) {
        ASSERT_EQ(list_append(list, &value), TBS_ST_OK);
    }
    list_cursor_t cursor = 0;
    std::vector<int> visited;
    while (void *item = list_next(list, &cursor)) {
        const int value = *static_cast<int *>(item);
        visited.push_back(value);
        // Removing 0, 2 and 4 as each is visited must not make the scan skip 1 or 3, as the full
        // visited list below checks.
        if (value % 2 == 0) {
            ASSERT_EQ(list_remove(list, item), TBS_ST_OK);
        }
    }
    EXPECT_EQ(visited, (std::vector<int>{0, 1, 2, 3, 4}));
    // A finished scan leaves the cursor at 0, the same value that starts one.
    EXPECT_EQ(cursor, 0u);
    EXPECT_EQ(items_of(list), (std::vector<int *>{&values[1], &values[3]}));
    list_destroy(list);
}

TEST(List, CreateRefusesOtherKinds) {
    // Only LIST_KIND_POINTER with a zero second argument is accepted; kind 2 and a second argument
    // of 1 both give null.
    EXPECT_EQ(list_create(2, 0), nullptr);
    EXPECT_EQ(list_create(LIST_KIND_POINTER, 1), nullptr);
}

// Fills the array with 0..count-1 after making room for count elements.
uint32_t *fill(uint32_t *array, size_t from, size_t count) {
    // Only indices from..count-1 are written, so lower indices must already hold their values from
    // an earlier call.
    auto *grown = static_cast<uint32_t *>(grow_array_reserve(array, count));
    if (grown != nullptr) {
        for (size_t index = from; index < count; ++index) {
            grown[index] = static_cast<uint32_t>(index);
        }
    }
    return grown;
}

TEST(GrowArray, DoublesWhenFullOrGrowsToTheNeededCountKeepingElements) {
    // The same checks run against the heap and against a created storage area, which is deleted at
    // the end of its round.
    for (stg_area_t area : {STG_AREA_HEAP, stg_create_area(512)}) {
        auto *array = static_cast<uint32_t *>(grow_array_create(area, sizeof(uint32_t), 5));
        ASSERT_NE(array, nullptr);
        EXPECT_EQ(grow_array_capacity(array), 5u);
        array = fill(array, 0, 5);
        EXPECT_EQ(grow_array_capacity(array), 5u);

        // Asking for 6 when 5 of 5 are used doubles the capacity to 10 rather than giving exactly
        // 6.
        array = fill(array, 5, 6);  // full: doubles
        ASSERT_NE(array, nullptr);
        EXPECT_EQ(grow_array_capacity(array), 10u);

        // 300 is more than double 10 (20), so the capacity becomes exactly the 300 asked for.
        array = fill(array, 6, 300);  // more than double: exactly the count
        ASSERT_NE(array, nullptr);
        EXPECT_EQ(grow_array_capacity(array), 300u);
        for (uint32_t index = 0; index < 300; ++index) {
            ASSERT_EQ(array[index], index);
        }
        // The element pointer that is handed back stays aligned for any scalar type, whether it
        // came from the heap or from an area.
        EXPECT_EQ(reinterpret_cast<uintptr_t>(array) % alignof(max_align_t), 0u);
        grow_array_free(array);
        stg_delete_area(area);
    }
}

TEST(GrowArray, OverflowingSizesFailAndLeaveTheArrayIntact) {
    // 16 * (SIZE_MAX / 8) overflows size_t, so creation gives null instead of allocating a wrapped
    // size.
    EXPECT_EQ(grow_array_create(STG_AREA_HEAP, 16, SIZE_MAX / 8), nullptr);
    EXPECT_EQ(grow_array_create(STG_AREA_HEAP, 0, 4), nullptr);
    EXPECT_EQ(grow_array_create(STG_AREA_NULL, 4, 4), nullptr);

    auto *array = static_cast<uint32_t *>(grow_array_create(STG_AREA_HEAP, sizeof(uint32_t), 0));
    ASSERT_NE(array, nullptr);
    array = fill(array, 0, 3);
    ASSERT_NE(array, nullptr);
    // A reserve that would overflow gives null and leaves the array as it was: capacity 3 and
    // element 2 still holding 2.
    EXPECT_EQ(grow_array_reserve(array, SIZE_MAX / 2), nullptr);
    EXPECT_EQ(grow_array_capacity(array), 3u);
    EXPECT_EQ(array[2], 2u);
    grow_array_free(array);
}

}  // namespace
