// The derived objects named in a directory element, read in batches, and the views'
// reference counts of a derived object changed unit by unit and read back.
#include <gtest/gtest.h>

#include <set>
#include <utility>
#include <vector>

#include "do/cataloged_do.h"
#include "hvtest/messages.h"
#include "ver/version_tree.h"
#include "vobstorlib/do.h"

namespace {

using DoDirRefs = vobtest::VersionTree;

// Every view that references oid with its count, read two at a time.
std::vector<std::pair<std::string, int>> ref_views(vob_vob_h_t vobh, const tbs_oid_t &oid) {
    // Starting with a null cursor, each call adds up to two views, and the loop stops when the
    // call hands the cursor back as null.
    std::vector<std::pair<std::string, int>> found;
    ob_cursor_t *cursor = nullptr;
    do {
        tbs_uuid_t views[2];
        int counts[2] = {};
        // With -1 as the start value, a call that sets no count adds nothing, because the loop
        // below does not run.
        int count = -1;
        EXPECT_EQ(do_oid_next_ref_views(vobh, &oid, &cursor, 2, views, counts, &count), TBS_ST_OK);
        for (int i = 0; i < count; ++i) {
            char text[TBS_ID_STR_SIZE] = "";
            // Views are compared as uuid text, so the results can go into ordered sets and pairs.
            found.emplace_back(tbs_uuid_to_str(&views[i], text), counts[i]);
        }
    } while (cursor != nullptr);
    return found;
}

TEST_F(DoDirRefs, DerivedObjectsOfADirectoryComeInBatchesUntilTheCursorEnds) {
    tbs_dbid_t directory_element = 0;
    tbs_dbid_t other = 0;
    directory(&directory_element);
    directory(&other);
    // Three objects are cataloged in directory_element. One is also in other, and one is there
    // under two names, so it has two rows but must come back once.
    const std::set<tbs_dbid_t> expected = {
        vobtest::cataloged_do(vobh_, {{directory_element, "a.o"}}),
        vobtest::cataloged_do(vobh_, {{other, "b.o"}, {directory_element, "b.o"}}),
        vobtest::cataloged_do(vobh_, {{directory_element, "c.o"}, {directory_element, "c2.o"}}),
    };
    // Cataloged only in other, so it must not appear in directory_element's enumeration.
    vobtest::cataloged_do(vobh_, {{other, "elsewhere.o"}});

    // A multiset, so that an object returned twice shows up in the size check below.
    std::multiset<tbs_dbid_t> found;
    std::vector<int> batches;
    ob_cursor_t *cursor = nullptr;
    do {
        tbs_dbid_t objects[2] = {};
        int count = 0;  // the call that ends the enumeration leaves it as it was
        ASSERT_EQ(do_next_dos_in_dir(vobh_, directory_element, &cursor, 2, objects, &count), TBS_ST_OK);
        batches.push_back(count);
        found.insert(objects, objects + count);
    } while (cursor != nullptr && batches.size() < 10);
    EXPECT_EQ(std::set<tbs_dbid_t>(found.begin(), found.end()), expected);
    EXPECT_EQ(found.size(), expected.size()) << "each derived object once";
    // With three objects and a maximum of two, the first batch is full.
    EXPECT_EQ(batches.front(), 2);
    EXPECT_EQ(map_db_trans_in_progress(vobh_), 0);

    hvtest::Messages messages;
    int count = -1;
    // Directory 0 with no output array is rejected as INVALID_ARG, and the count is still set to 0
    // from its -1.
    EXPECT_EQ(do_next_dos_in_dir(vobh_, 0, &cursor, 2, nullptr, &count), TBS_ST_INVALID_ARG);
    EXPECT_EQ(count, 0);
}

TEST_F(DoDirRefs, ReferenceCountsChangeByUnitsAndEndWithTheirLastReference) {
    // An object cataloged under no name is enough, since only its oid's view counts are used.
    const tbs_dbid_t object = vobtest::cataloged_do(vobh_, {});
    tbs_oid_t oid{};
    ASSERT_EQ(map_obj_get_oid(vobh_, object, &oid), TBS_ST_OK);
    tbs_uuid_t first{};
    tbs_uuid_t second{};
    tbs_uuid_gen(&first);
    tbs_uuid_gen(&second);
    char first_text[TBS_ID_STR_SIZE] = "";
    char second_text[TBS_ID_STR_SIZE] = "";
    tbs_uuid_to_str(&first, first_text);
    tbs_uuid_to_str(&second, second_text);

    // first goes to 3, second to 1, then first drops by one to 2, matching the pairs expected
    // below.
    EXPECT_EQ(do_oid_update_ref(vobh_, &oid, &first, 3), TBS_ST_OK);
    EXPECT_EQ(do_oid_update_ref(vobh_, &oid, &second, 1), TBS_ST_OK);
    EXPECT_EQ(do_oid_update_ref(vobh_, &oid, &first, -1), TBS_ST_OK);
    // A null oid and view with a change of 0 succeed, as the trailing message says.
    EXPECT_EQ(do_oid_update_ref(vobh_, nullptr, nullptr, 0), TBS_ST_OK) << "no change asks nothing";
    using Refs = std::set<std::pair<std::string, int>>;
    const Refs both = {{first_text, 2}, {second_text, 1}};
    auto views = ref_views(vobh_, oid);
    EXPECT_EQ(Refs(views.begin(), views.end()), both);

    // More taken than there is: the steps end with the last reference, without failure.
    EXPECT_EQ(do_oid_update_ref(vobh_, &oid, &first, -5), TBS_ST_OK);
    // Taking 5 from first's 2 removes its row entirely, so only second's count of 1 is left.
    views = ref_views(vobh_, oid);
    ASSERT_EQ(views.size(), 1u);
    EXPECT_EQ(views[0], std::make_pair(std::string(second_text), 1));
    EXPECT_EQ(map_db_trans_in_progress(vobh_), 0);
}

}  // namespace
