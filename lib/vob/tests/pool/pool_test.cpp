// Pool reads on the test VOB: kinds and the two forms of a pool's pathname.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dbwirelib/db_admin_procs.h"
#include "dbwirelib/db_derived_procs.h"
#include "hvtest/messages.h"
#include "kssvclib/imsg.h"
#include "kssvclib/stg.h"
#include "ver/ver_data_fixture.h"
#include "vobstorlib/map_db.h"
#include "vobstorlib/map_obj.h"
#include "vobstorlib/pool.h"

namespace {

using vobtest::VobSessionTest;

// Database procedure numbers whose call counts the tests read through db_calls.
constexpr u_int kPoolGetInfo = 171;
constexpr u_int kPoolNextDos = 175;

class Pools : public vobtest::VerDataTest {
protected:
    // Tracing is switched off and the handle's pool maps are cleared before the base teardown,
    // since set_poolmap points the handle at this fixture's vectors.
    void TearDown() override {
        imsg_set_trace("vob/pool", 0);
        map_clear_poolmaps(vobh_);
        VerDataTest::TearDown();
    }
    // Pool maps set straight into the handle; cleared again at the end of the test.
    void set_poolmap(const char *source, const char *target) {
        // The const_cast only fits the char * fields of map_poolmaps_t; the texts are literals and
        // are not written through here. The vectors keep the arrays alive for as long as the
        // handle refers to them.
        sources_ = {const_cast<char *>(source)};
        targets_ = {const_cast<char *>(target)};
        // A map of one entry: the pathname in sources_[0] maps to targets_[0].
        vobh_->poolmaps = map_poolmaps_t{1, sources_.data(), targets_.data()};
    }

    // A file element whose containers are in pool.
    tbs_dbid_t element_in(tbs_dbid_t pool) {
        const tbs_dbid_t element = create(VOB_MTYPE_FILE_ELEM);
        // Two slots, with the pool in the second; the first is left 0.
        const std::vector<db_dbid_t> pools{0, pool};
        write([&](db_db_h_t dbh) { return db_elem_set_info(dbh, element, pools.data(), 2); });
        return element;
    }
    // A derived object whose data is stored in pool.
    tbs_dbid_t derived_in(tbs_dbid_t pool) {
        const tbs_dbid_t object = create(VOB_MTYPE_DERIVED_OBJECT);
        // The pool is passed as the eighth argument; every other field is left null or zero.
        write([&](db_db_h_t dbh) { return db_do_set_info(dbh, object, nullptr, nullptr, 0, 0, 0, pool, 0); });
        return object;
    }

    std::vector<char *> sources_, targets_;
};

TEST_F(Pools, KindsAndPathnamesOfThePredefinedPools) {
    struct Case {
        int wkobj;
        vob_poolkind_t kind;
        const char *relative;
    };
    // Well-known objects 14, 15 and 16 are the predefined source, derived and cleartext pools;
    // relative pathnames put a backslash between the kind directory and the pool name.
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
        // The client form is the local storage pathname, a backslash, then the relative form, for
        // example stg + "\\s\\sdft".
        EXPECT_EQ(pathname, stg + "\\" + c.relative);
    }
    // Each read ends its own transaction, so none is left open.
    EXPECT_EQ(map_db_trans_in_progress(vobh_), 0);
}

TEST_F(Pools, ClientFormFollowsThePoolMapsAndRelativeFormDoesNot) {
    // One map, from the source pool's relative pathname to another place.
    set_poolmap("s\\sdft", "/far/sdft");
    char pathname[1024];
    ASSERT_EQ(pool_get_pname(vobh_, wk(14), POOL_PNAME_CLIENT, sizeof pathname, pathname), TBS_ST_OK);
    // The mapped target replaces the whole client pathname.
    EXPECT_STREQ(pathname, "/far/sdft");
    ASSERT_EQ(pool_get_pname(vobh_, wk(14), POOL_PNAME_RELATIVE, sizeof pathname, pathname), TBS_ST_OK);
    EXPECT_STREQ(pathname, "s\\sdft");
    ASSERT_EQ(pool_get_pname(vobh_, wk(16), POOL_PNAME_CLIENT, sizeof pathname, pathname), TBS_ST_OK);
    // The cleartext pool has no map entry and keeps the default client form.
    EXPECT_EQ(pathname, std::string(vobh_->local_stg_pname) + "\\c\\cdft");
}

TEST_F(Pools, PathnameThatDoesNotFitIsRefusedAndTheLevelEnds) {
    hvtest::Messages messages;
    // "s\\sdft" is six characters and needs seven bytes with its terminator, so a 6-byte buffer is
    // refused with TBS_ST_NAME_TOO_LONG and a message, while 7 bytes fit.
    char pathname[6] = "xxxxx";
    EXPECT_EQ(pool_get_pname(vobh_, wk(14), POOL_PNAME_RELATIVE, 6, pathname), TBS_ST_NAME_TOO_LONG);
    EXPECT_FALSE(messages.err.empty());
    char fits[7];
    EXPECT_EQ(pool_get_pname(vobh_, wk(14), POOL_PNAME_RELATIVE, sizeof fits, fits), TBS_ST_OK);
    EXPECT_STREQ(fits, "s\\sdft");
    // The refused read still ended its transaction.
    EXPECT_EQ(map_db_trans_in_progress(vobh_), 0);
}

// With tracing on, the object's type is checked first, and the root directory is refused with a
// not-supported message before any pool-info database call. With tracing off, no check is made and
// the request goes to the database once, still failing. A null dbid is refused with
// TBS_ST_INVALID_ARG either way.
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
    // db_calls counts only since the reset_calls just above.
    EXPECT_EQ(db_calls(kPoolGetInfo), 1u) << "passed to the database unchecked";
    EXPECT_EQ(map_db_trans_in_progress(vobh_), 0);
}

TEST_F(Pools, InformationRecordIsTheDatabasesWithTheHeapAndACopyInAnyOtherArea) {
    const tbs_dbid_t pool = wk(15);
    char command[] = "mail admin";
    // Fields in order: kind, maximum size, reclaim size, age, alert command.
    const vob_pool_info_t stored{POOL_KIND_DERIVED, 500, 400, 30, command};
    write([&](db_db_h_t dbh) { return db_pool_set_info(dbh, pool, &stored); });

    vob_pool_info_t info{};
    // With STG_AREA_HEAP the alert command comes back on the heap and is released by
    // pool_free_info below.
    ASSERT_EQ(pool_get_info(vobh_, pool, STG_AREA_HEAP, &info), TBS_ST_OK);
    EXPECT_EQ(info.kind, static_cast<vob_poolkind_t>(POOL_KIND_DERIVED));
    EXPECT_EQ(info.size_max, 500);
    EXPECT_EQ(info.size_reclaim, 400);
    EXPECT_EQ(info.age, 30);
    ASSERT_NE(info.alert_cmd, nullptr);
    EXPECT_STREQ(info.alert_cmd, "mail admin");
    EXPECT_EQ(pool_free_info(vobh_, &info), TBS_ST_OK);

    stg_area_t area = stg_create_area(512);
    vob_pool_info_t copied{};
    // With any other area the alert command is copied into that area, so deleting the area is what
    // releases it.
    ASSERT_EQ(pool_get_info(vobh_, pool, area, &copied), TBS_ST_OK);
    ASSERT_NE(copied.alert_cmd, nullptr);
    EXPECT_STREQ(copied.alert_cmd, "mail admin");
    EXPECT_EQ(copied.size_max, 500);
    stg_delete_area(area);  // the only owner of the copy: a leak would show under ASan
    EXPECT_EQ(map_db_trans_in_progress(vobh_), 0);

    imsg_set_trace("vob/pool", 1);
    hvtest::Messages messages;
    // A refused read of a non-pool object leaves alert_cmd null and no transaction open.
    EXPECT_EQ(pool_get_info(vobh_, wk(MAP_WKOBJ_ROOT_DIR), STG_AREA_HEAP, &info), TBS_ST_FAILED);
    EXPECT_EQ(info.alert_cmd, nullptr);
    EXPECT_EQ(map_db_trans_in_progress(vobh_), 0);
}

// Batches of two from three elements: the last batch sets the done flag, and the call after
// it only frees the cursor, leaving the count alone.
TEST_F(Pools, ElementsComeInBatchesAndAFinishedCursorIsFreedByTheNextCall) {
    const tbs_dbid_t pool = wk(14);
    // Three elements use the source pool and one uses the cleartext pool, which the listing must
    // skip; made holds them in creation order, the order they are expected back.
    const std::vector<tbs_dbid_t> made{element_in(pool), element_in(pool), element_in(pool)};
    element_in(wk(16));  // elsewhere
    const int open_before = vobh_->open_cursors;
    ob_cursor_t *cursor = nullptr;
    std::vector<tbs_dbid_t> seen;
    tbs_dbid_t batch[2] = {};
    int count = -1;
    ASSERT_EQ(pool_next_elems(vobh_, pool, &cursor, 2, batch, &count), TBS_ST_OK);
    ASSERT_EQ(count, 2);
    ASSERT_NE(cursor, nullptr);
    // An open cursor is counted on the handle until it is freed.
    EXPECT_EQ(vobh_->open_cursors, open_before + 1);
    seen.assign(batch, batch + 2);
    // The second batch holds the last element, and the cursor comes back with done set rather than
    // null.
    ASSERT_EQ(pool_next_elems(vobh_, pool, &cursor, 2, batch, &count), TBS_ST_OK);
    ASSERT_EQ(count, 1);
    ASSERT_NE(cursor, nullptr) << "the last dbids come with the done flag";
    EXPECT_EQ(cursor->done, 1);
    seen.push_back(batch[0]);
    EXPECT_EQ(seen, made);
    // 77 shows that the freeing call does not write the count.
    count = 77;
    EXPECT_EQ(pool_next_elems(vobh_, pool, &cursor, 2, batch, &count), TBS_ST_OK);
    EXPECT_EQ(cursor, nullptr);
    EXPECT_EQ(count, 77) << "the count is not written";
    EXPECT_EQ(vobh_->open_cursors, open_before);

    // An empty listing ends at once.
    EXPECT_EQ(pool_next_dos(vobh_, pool, &cursor, 2, batch, &count), TBS_ST_OK);
    // The call above found no derived objects in this pool: it returned no entries and opened no
    // cursor.
    EXPECT_EQ(count, 0);
    EXPECT_EQ(cursor, nullptr);
    EXPECT_EQ(vobh_->open_cursors, open_before);
    EXPECT_EQ(map_db_trans_in_progress(vobh_), 0);
}

TEST_F(Pools, UsedPoolsAreRefusedUnlessQuietAndOnlyDerivedPoolsLookAtDerivedObjects) {
    const tbs_dbid_t source = wk(14);
    const tbs_dbid_t derived = wk(15);
    const tbs_dbid_t cleartext = wk(16);
    element_in(source);
    derived_in(derived);
    derived_in(cleartext);  // not looked at: a cleartext pool is used by elements only
    const int open_before = vobh_->open_cursors;
    struct Case {
        tbs_dbid_t pool;
        int quiet;
        tbs_status_t status;
        int used;
        const char *message;
        u_int dos_listings;
    };
    // Source pools are checked against elements only, and derived pools against derived objects
    // with one listing call; a cleartext pool is reported unused even though a derived object
    // names it. quiet turns a refusal into TBS_ST_OK with no message, but used is still set.
    const Case cases[] = {
        {source, 0, TBS_ST_FAILED, 1, "There are elements using pool \"sdft\"", 0},
        {source, 1, TBS_ST_OK, 1, "", 0},
        {derived, 0, TBS_ST_FAILED, 1, "There are derived objects stored in pool \"ddft\"", 1},
        {derived, 1, TBS_ST_OK, 1, "", 1},
        {cleartext, 0, TBS_ST_OK, 0, "", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.message);
        // Counts are reset so each case's listing calls are counted alone.
        control().reset_calls();
        hvtest::Messages messages;
        int used = -1;
        EXPECT_EQ(pool_check_used(vobh_, c.pool, c.quiet, &used), c.status);
        EXPECT_EQ(used, c.used);
        if (c.message[0] == '\0') {
            EXPECT_EQ(messages.err, "");
        } else {
            EXPECT_NE(messages.err.find(c.message), std::string::npos) << messages.err;
        }
        EXPECT_EQ(db_calls(kPoolNextDos), c.dos_listings);
        EXPECT_EQ(map_db_trans_in_progress(vobh_), 0);
    }
    EXPECT_EQ(vobh_->open_cursors, open_before) << "every cursor closed again";
}

using PoolsWithoutRecords = VobSessionTest;

// A session without pool records: the well-known dbid is found but its kind cannot be read, so the
// pathname buffer is left as it was and the kind is set to 0 over the 9.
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
