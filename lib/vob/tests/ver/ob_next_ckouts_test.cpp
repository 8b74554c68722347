// The checkout listing: every view or one view, in batches, and a view the VOB does not know.
#include <gtest/gtest.h>

#include <vector>

#include "version_tree.h"
#include "vobstorlib/vob_ob_next.h"

namespace {

using vobtest::VersionTree;

class CheckoutListing : public VersionTree {
protected:
    // Every record of one listing, max at a time; the calls made.
    std::vector<ver_ckout_info_t> list(const tbs_uuid_t *view, int max, int *calls) {
        // Each call fills a fresh batch of max records. A negative count stops the loop, since
        // count stays -1 when the call reports nothing. The loop otherwise runs until the call
        // clears the cursor, and the 10-call cap keeps a cursor that never clears from looping
        // forever.
        std::vector<ver_ckout_info_t> all;
        ob_cursor_t *cursor = nullptr;
        *calls = 0;
        do {
            std::vector<ver_ckout_info_t> batch(static_cast<size_t>(max));
            int count = -1;
            EXPECT_EQ(vob_ob_next_ckouts(vobh_, view, &cursor, max, batch.data(), &count), TBS_ST_OK);
            if (count < 0) break;
            all.insert(all.end(), batch.begin(), batch.begin() + count);
            ++*calls;
        } while (cursor != nullptr && *calls < 10);
        EXPECT_EQ(cursor, nullptr);
        return all;
    }
};

TEST_F(CheckoutListing, ListsTheCheckoutsOfEveryViewOrOneInBatches) {
    // A second checked-out version on main_, which is then tied to another view so the listing
    // spans two views.
    const tbs_dbid_t second = add_version(main_, VER_NUM_CHECKEDOUT);
    tbs_uuid_t other_uuid{};
    tbs_uuid_gen(&other_uuid);
    tbs_dbid_t other = 0;
    tbs_boolean_t created = 0;
    write([&](db_db_h_t dbh) { return db_view_create(dbh, &other_uuid, "h2", "/views/other.vws", &other, &created); });
    tbs_dbid_t checkout = 0;
    // Records the checkout of second in the new view other.
    write([&](db_db_h_t dbh) { return db_ckout_create(dbh, second, main_, 0, other, 1, 0, &checkout); });
    // Taken after setup so each case checks that a full listing leaves the count of open cursors
    // where it was.
    const int open = vobh_->open_cursors;

    const tbs_uuid_t nil{};
    const struct {
        const char *name;
        const tbs_uuid_t *view;
        int max;
        std::vector<tbs_dbid_t> versions;
    } cases[] = {
        {"every view (null)", nullptr, 16, {checkedout_, fix_checkedout_, second}},
        {"every view (nil), one at a time", &nil, 1, {checkedout_, fix_checkedout_, second}},
        {"one view", &view_uuid_, 16, {checkedout_}},
        {"the other view", &other_uuid, 1, {second}},
    };
    for (const auto &c : cases) {
        int calls = 0;
        std::vector<tbs_dbid_t> versions;
        for (const ver_ckout_info_t &info : list(c.view, c.max, &calls)) versions.push_back(info.version);
        EXPECT_EQ(versions, c.versions) << c.name;
        EXPECT_EQ(vobh_->open_cursors, open) << c.name;
    }
    // The single record of view_uuid_ also carries the branch dev_ and the host "viewhost" set up
    // for that view.
    int calls = 0;
    const auto records = list(&view_uuid_, 16, &calls);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].branch, dev_);
    EXPECT_STREQ(records[0].view_host, "viewhost");
    // The listing must not leave a database transaction open.
    EXPECT_EQ(map_db_trans_in_progress(vobh_), 0);
}

// One call settles it: no records, the cursor stays null and no cursor is left open.
TEST_F(CheckoutListing, AViewTheVobDoesNotKnowEndsAtOnce) {
    tbs_uuid_t unknown{};
    tbs_uuid_gen(&unknown);
    const int open = vobh_->open_cursors;
    ob_cursor_t *cursor = nullptr;
    ver_ckout_info_t out[4] = {};
    int count = -1;
    ASSERT_EQ(vob_ob_next_ckouts(vobh_, &unknown, &cursor, 4, out, &count), TBS_ST_OK);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(cursor, nullptr);
    EXPECT_EQ(vobh_->open_cursors, open);
}

}  // namespace
