// Pool reads on the test VOB: kinds and the two forms of a pool's pathname.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hvtest/messages.h"
#include "kssvclib/imsg.h"
#include "vob_records_fixture.h"
#include "vobstorlib/map_db.h"
#include "vobstorlib/map_obj.h"
#include "vobstorlib/pool.h"

namespace {

using vobtest::VobSessionTest;

constexpr u_int kPoolGetInfo = 171;

class Pools : public vobtest::VobRecordsTest {
protected:
    void TearDown() override {
        imsg_set_trace("vob/pool", 0);
        map_clear_poolmaps(vobh_);
        VobRecordsTest::TearDown();
    }
    // Pool maps set straight into the handle; cleared again at the end of the test.
    void set_poolmap(const char *source, const char *target) {
        sources_ = {const_cast<char *>(source)};
        targets_ = {const_cast<char *>(target)};
        vobh_->poolmaps = map_poolmaps_t{1, sources_.data(), targets_.data()};
    }

    std::vector<char *> sources_, targets_;
};

TEST_F(Pools, KindsAndPathnamesOfThePredefinedPools) {
    struct Case {
        int wkobj;
        vob_poolkind_t kind;
        const char *relative;
    };
    const Case cases[] = {{14, POOL_KIND_SOURCE, "s\\sdft"}, {15, POOL_KIND_DERIVED, "d\\ddft"},
                          {16, POOL_KIND_CLEARTEXT, "c\\cdft"}};
    const std::string stg = vobh_->local_stg_pname;
    for (const Case &c : cases) {
        const tbs_dbid_t pool = wk(c.wkobj);
        vob_poolkind_t kind = 0;
        EXPECT_EQ(pool_get_poolkind(vobh_, pool, &kind), TBS_ST_OK);
        EXPECT_EQ(kind, c.kind);
        char pathname[1024];
        ASSERT_EQ(pool_get_pname(vobh_, pool, POOL_PNAME_RELATIVE, sizeof pathname, pathname), TBS_ST_OK);
        EXPECT_STREQ(pathname, c.relative);
        ASSERT_EQ(pool_get_pname(vobh_, pool, POOL_PNAME_CLIENT, sizeof pathname, pathname), TBS_ST_OK);
        EXPECT_EQ(pathname, stg + "\\" + c.relative);
    }
    EXPECT_EQ(map_db_trans_in_progress(vobh_), 0);
}

TEST_F(Pools, ClientFormFollowsThePoolMapsAndRelativeFormDoesNot) {
    set_poolmap("s\\sdft", "/far/sdft");
    char pathname[1024];
    ASSERT_EQ(pool_get_pname(vobh_, wk(14), POOL_PNAME_CLIENT, sizeof pathname, pathname), TBS_ST_OK);
    EXPECT_STREQ(pathname, "/far/sdft");
    ASSERT_EQ(pool_get_pname(vobh_, wk(14), POOL_PNAME_RELATIVE, sizeof pathname, pathname), TBS_ST_OK);
    EXPECT_STREQ(pathname, "s\\sdft");
    ASSERT_EQ(pool_get_pname(vobh_, wk(16), POOL_PNAME_CLIENT, sizeof pathname, pathname), TBS_ST_OK);
    EXPECT_EQ(pathname, std::string(vobh_->local_stg_pname) + "\\c\\cdft");
}

TEST_F(Pools, PathnameThatDoesNotFitIsRefusedAndTheLevelEnds) {
    hvtest::Messages messages;
    char pathname[6] = "xxxxx";
    EXPECT_EQ(pool_get_pname(vobh_, wk(14), POOL_PNAME_RELATIVE, 6, pathname), TBS_ST_NAME_TOO_LONG);
    EXPECT_FALSE(messages.err.empty());
    char fits[7];
    EXPECT_EQ(pool_get_pname(vobh_, wk(14), POOL_PNAME_RELATIVE, sizeof fits, fits), TBS_ST_OK);
    EXPECT_STREQ(fits, "s\\sdft");
    EXPECT_EQ(map_db_trans_in_progress(vobh_), 0);
}

TEST_F(Pools, ObjectsThatAreNotPoolsAreRefusedOnlyWhileTracing) {  // a null one always
    const tbs_dbid_t root_dir = wk(MAP_WKOBJ_ROOT_DIR);
    char pathname[1024];
    {
        hvtest::Messages messages;
        imsg_set_trace("vob/pool", 1);
        control().reset_calls();
        EXPECT_EQ(pool_get_pname(vobh_, root_dir, POOL_PNAME_RELATIVE, sizeof pathname, pathname), TBS_ST_FAILED);
        EXPECT_NE(messages.err.find("Operation \"pool_get_pname\" not supported for object of type"),
                  std::string::npos)
            << messages.err;
        EXPECT_EQ(pool_get_pname(vobh_, 0, POOL_PNAME_RELATIVE, sizeof pathname, pathname), TBS_ST_INVALID_ARG);
        EXPECT_NE(messages.err.find("pool_get_pname"), std::string::npos);
        EXPECT_EQ(db_calls(kPoolGetInfo), 0u);
    }
    imsg_set_trace("vob/pool", 0);
    control().reset_calls();
    hvtest::Messages messages;
    EXPECT_NE(pool_get_pname(vobh_, root_dir, POOL_PNAME_RELATIVE, sizeof pathname, pathname), TBS_ST_OK);
    EXPECT_EQ(pool_get_pname(vobh_, 0, POOL_PNAME_RELATIVE, sizeof pathname, pathname), TBS_ST_INVALID_ARG);
    EXPECT_EQ(db_calls(kPoolGetInfo), 1u) << "passed to the database unchecked";
    EXPECT_EQ(map_db_trans_in_progress(vobh_), 0);
}

using PoolsWithoutRecords = VobSessionTest;

TEST_F(PoolsWithoutRecords, PoolWhoseKindCannotBeReadHasNoPathname) {
    hvtest::Messages messages;
    tbs_dbid_t pool = 0;
    ASSERT_EQ(map_get_wk_obj(vobh_, 14, &pool), TBS_ST_OK);
    char pathname[1024] = "untouched";
    EXPECT_NE(pool_get_pname(vobh_, pool, POOL_PNAME_RELATIVE, sizeof pathname, pathname), TBS_ST_OK);
    EXPECT_STREQ(pathname, "untouched");
    vob_poolkind_t kind = 9;
    EXPECT_NE(pool_get_poolkind(vobh_, pool, &kind), TBS_ST_OK);
    EXPECT_EQ(kind, 0u);
    EXPECT_EQ(map_db_trans_in_progress(vobh_), 0);
}

}  // namespace
