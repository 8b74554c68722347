// The pathnames of all pools from the walk of the pool objects, and the storage listing
// that gives the pools' directories their codes from that walk.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>

#include "dbwirelib/db_types.h"
#include "hvtest/messages.h"
#include "kssvclib/grow_array.h"
#include "kssvclib/stg.h"
#include "vob_records_fixture.h"
#include "vobstorlib/map_pool.h"
#include "vobstorlib/map_pools.h"

namespace {

namespace fs = std::filesystem;
using standin::Fault;

// Tests map_get_all_pools_pnames, which walks the VOB's pool objects through a cursor and returns
// their pathnames. Also tests map_get_stg_info, which lists the storage directory and gives each
// entry a code taken from that walk. SetUp gives each test a fresh storage area, and TearDown
// deletes it. The numbered constants are database procedure numbers, used to inject failures and
// to count calls. Setting db.batch_size small makes the walk fetch its results in several batches.
constexpr u_int kNextObjs = 76;
constexpr u_int kPoolGetInfo = 171;
constexpr u_int kCursorClose = 6;

class PoolWalk : public vobtest::VobRecordsTest {
protected:
    void SetUp() override {
        VobRecordsTest::SetUp();
        // The pathnames from walk and the names from storage_listing are allocated in this area.
        // They stay usable until TearDown deletes it.
        area_ = stg_create_area(1024);
    }
    void TearDown() override {
        stg_delete_area(area_);
        VobRecordsTest::TearDown();
    }
    // The walk's pathnames as a set; the status of the walk.
    tbs_status_t walk(std::set<std::string> *found, std::initializer_list<int> kinds = {}) {
        int count = -1;
        char **pnames = nullptr;
        // The kinds are passed as a count and a pointer. An empty list becomes 0 and nullptr,
        // which the first case below expects to select every pool.
        const tbs_status_t status = map_get_all_pools_pnames(vobh_, area_, 1, static_cast<int>(kinds.size()),
                                                             kinds.size() ? kinds.begin() : nullptr, &count, &pnames);
        if (status == TBS_ST_OK) {
            found->insert(pnames, pnames + count);
        } else {
            // On failure the out-parameters must be cleared, not left at the -1 and nullptr set
            // above.
            EXPECT_EQ(count, 0);
            EXPECT_EQ(pnames, nullptr);
        }
        return status;
    }
    std::map<std::string, int> storage_listing() {
        char **names = nullptr;
        int *codes = nullptr;
        int count = -1;
        EXPECT_EQ(map_get_stg_info(vobh_, area_, &names, &count, &codes), TBS_ST_OK);
        std::map<std::string, int> listed;
        for (int i = 0; i < count; ++i) listed[names[i]] = codes[i];
        return listed;
    }

    stg_area_t area_ = STG_AREA_NULL;
};

TEST_F(PoolWalk, PathnamesOfAllPoolsOrOfTheAskedKinds) {
    struct Case {
        std::initializer_list<int> kinds;
        std::set<std::string> expected;
    };
    const Case cases[] = {
        {{}, {"s\\sdft", "d\\ddft", "c\\cdft"}},
        {{3, 1}, {"s\\sdft", "c\\cdft"}},
        {{2}, {"d\\ddft"}},
    };
    // With batch size 2 and three pools, each walk needs more than one batch.
    control().set_personality("db.batch_size", "2");
    for (const Case &c : cases) {
        std::set<std::string> found;
        EXPECT_EQ(walk(&found, c.kinds), TBS_ST_OK);
        EXPECT_EQ(found, c.expected);
    }
    // Every walk, including the filtered ones, must close its cursor after the last batch.
    EXPECT_EQ(vobh_->open_cursors, 0);
}

TEST_F(PoolWalk, HeapArrayBelongsToTheCaller) {
    int count = 0;
    char **pnames = nullptr;
    // With STG_AREA_HEAP instead of an area, the caller owns each string and the grow array. They
    // are freed one by one below.
    ASSERT_EQ(map_get_all_pools_pnames(vobh_, STG_AREA_HEAP, 1, 0, nullptr, &count, &pnames), TBS_ST_OK);
    ASSERT_EQ(count, 3);
    // The array's capacity is expected to be at least 10, even though it holds only three entries.
    EXPECT_GE(grow_array_capacity(pnames), 10u);
    for (int i = 0; i < count; ++i) stg_free(pnames[i]);
    grow_array_free(pnames);
}

TEST_F(PoolWalk, FailedWalksGiveNothingAndLeaveNoCursorOpen) {
    hvtest::Messages messages;
    std::set<std::string> found;
    // Fails the next-objects procedure so the walk fails before any pathname is collected.
    control().inject(Fault::status(DB_PROGRAM, kNextObjs, DB_ERROR, 1));
    EXPECT_EQ(walk(&found), TBS_ST_FAILED);
    EXPECT_EQ(vobh_->open_cursors, 0);

    // With batch size 1, a failure on the pool-info procedure stops the walk partway. Calls are
    // reset so the close count below covers only this walk.
    control().set_personality("db.batch_size", "1");
    control().reset_calls();
    control().inject(Fault::status(DB_PROGRAM, kPoolGetInfo, DB_ERROR, 2));
    // Any status other than OK is accepted here.
    EXPECT_NE(walk(&found), TBS_ST_OK);
    EXPECT_EQ(vobh_->open_cursors, 0);
    // The cursor is closed exactly once even though the walk stopped early.
    EXPECT_EQ(db_calls(kCursorClose), 1u);
    EXPECT_TRUE(found.empty());
}

TEST_F(PoolWalk, StorageListingCodesOnlyThePoolsDirectories) {
    const std::string stg = vobh_->local_stg_pname;
    fs::create_directories(stg + "/s/stray");
    fs::create_directories(stg + "/c/old_cleartext");
    const auto listed = storage_listing();
    // Directories the walk knows get codes 8, 7 and 6 for the s, d and c pools. Unknown
    // subdirectories get 0, and the s parent directory gets 5.
    const std::map<std::string, int> expected = {{"s\\sdft", 8}, {"d\\ddft", 7}, {"c\\cdft", 6},
                                                 {"s\\stray", 0}, {"c\\old_cleartext", 0}, {"s", 5}};
    for (const auto &[name, code] : expected) {
        ASSERT_TRUE(listed.count(name)) << name;
        EXPECT_EQ(listed.at(name), code) << name;
    }
}

TEST_F(PoolWalk, StorageListingCodesEveryEntryWhenThePoolsCannotBeWalked) {
    const std::string stg = vobh_->local_stg_pname;
    fs::create_directories(stg + "/s/stray");
    // When the walk fails, the listing is still made but cannot tell pools from stray directories,
    // so s\stray gets the same code 8 as s\sdft.
    control().inject(Fault::status(DB_PROGRAM, kNextObjs, DB_ERROR, 1));
    hvtest::Messages messages;
    const auto listed = storage_listing();
    EXPECT_EQ(listed.at("s\\stray"), 8);
    EXPECT_EQ(listed.at("s\\sdft"), 8);
    EXPECT_EQ(listed.at("c\\cdft"), 6);
}

}  // namespace
