// Storage and pool listings of the test VOB, and pool pathnames with and without pool maps.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "dbwirelib/db_admin_procs.h"
#include "dbwirelib/db_types.h"
#include "hvtest/messages.h"
#include "kssvclib/grow_array.h"
#include "kssvclib/stg.h"
#include "tbssvclib/tbs_ids.h"
#include "vob_session_fixture.h"
#include "vobstorlib/map_db.h"
#include "vobstorlib/map_obj.h"
#include "vobstorlib/map_pool.h"

namespace {

namespace fs = std::filesystem;
using vobtest::VobSessionTest;

// Builds storage trees under the session VOB's local storage and lists them into a 1024-unit area
// created per test. Pool maps can be pointed straight into the handle, and TearDown clears them
// before the fixture's own vectors are destroyed.
class PoolStg : public VobSessionTest {
protected:
    void SetUp() override {
        VobSessionTest::SetUp();
        // Listing results are allocated here and released all at once in TearDown.
        area_ = stg_create_area(1024);
        stg_ = vobh_->local_stg_pname;
    }
    void TearDown() override {
        // Cleared first because the handle's map arrays point into sources_ and targets_.
        map_clear_poolmaps(vobh_);
        stg_delete_area(area_);
        VobSessionTest::TearDown();
    }
    // Pool maps set straight into the handle; cleared again at the end of the test.
    void set_poolmaps(std::initializer_list<std::pair<const char *, const char *>> maps) {
        // Each call replaces the previous maps. The handle keeps pointers only, so the strings
        // must live until TearDown.
        sources_.clear();
        targets_.clear();
        for (const auto &[source, target] : maps) {
            sources_.push_back(const_cast<char *>(source));
            targets_.push_back(const_cast<char *>(target));
        }
        // Built in the order count, pool paths, local paths, with both arrays the same length.
        vobh_->poolmaps = map_poolmaps_t{static_cast<u_int>(sources_.size()), sources_.data(), targets_.data()};
    }
    // Writes a one-line pool_id of key=value pairs: kind s, a pool oid whose first byte is 3, this
    // session's replica and this VOB's oid.
    void write_pool_id(const std::string &dir) {
        char pool_text[64], replica_text[64], vob_text[64];
        tbs_oid_t pool{};
        pool.bytes[0] = 3;
        std::ofstream(dir + "/pool_id") << "poolkind=s pool_oid=" << tbs_oid_to_str(&pool, pool_text)
                                         << " replica_uuid=" << tbs_uuid_to_str(&replica().uuid, replica_text)
                                         << " vob_oid=" << tbs_oid_to_str(&vob_oid_, vob_text) << "\n";
    }

    stg_area_t area_ = STG_AREA_NULL;
    std::string stg_;
    std::vector<char *> sources_, targets_;
};

TEST_F(PoolStg, StorageListingGivesEachEntryItsCode) {
    fs::create_directories(stg_ + "/db");
    fs::create_directories(stg_ + "/db.old");
    std::ofstream(stg_ + "/setup_log.2") << "x";
    std::ofstream(stg_ + "/foo") << "x";
    fs::create_directories(stg_ + "/s/sdft");
    fs::create_directories(stg_ + "/c/cdft");
    fs::create_directories(stg_ + "/d");
    char **names = nullptr;
    int *codes = nullptr;
    int count = -1;
    // Every entry of the storage directory is listed with a code. Subdirectories of the kind
    // directories appear as kind\name.
    ASSERT_EQ(map_get_stg_info(vobh_, area_, &names, &count, &codes), TBS_ST_OK);
    std::map<std::string, int> listed;
    for (int i = 0; i < count; ++i) {
        listed[names[i]] = codes[i];
    }
    // The code each name is expected to get. vob_oid is listed although this test never created
    // it.
    const std::map<std::string, int> expected = {{"db", 1},  {"db.old", 14}, {"setup_log.2", 21}, {"foo", 0},
                                                 {"s", 5},   {"c", 3},       {"d", 4},            {"vob_oid", 12},
                                                 {"s\\sdft", 8}, {"c\\cdft", 6}};
    for (const auto &[name, code] : expected) {
        ASSERT_TRUE(listed.count(name)) << name;
        EXPECT_EQ(listed[name], code) << name;
    }
    // "." is not listed.
    EXPECT_EQ(listed.count("."), 0u);
    // names is a grow array with room for at least count entries.
    EXPECT_GE(grow_array_capacity(names), static_cast<std::size_t>(count));
}

TEST_F(PoolStg, StorageListingFailsWholeOnAnUnreadableKindDirectory) {
    fs::create_directories(stg_ + "/s");
    fs::create_directories(stg_ + "/c");
    // Removing the d kind directory fails the whole listing. No names are returned, the count is
    // 0, and the message names the directory with a backslash.
    fs::remove_all(stg_ + "/d");
    hvtest::Messages messages;
    char **names = nullptr;
    int *codes = nullptr;
    int count = -1;
    EXPECT_EQ(map_get_stg_info(vobh_, area_, &names, &count, &codes), TBS_ST_FAILED);
    EXPECT_EQ(names, nullptr);
    EXPECT_EQ(count, 0);
    EXPECT_NE(messages.err.find(stg_ + "\\d"), std::string::npos) << messages.err;
}

TEST_F(PoolStg, RemotePoolListingGivesThePoolMapTargets) {
    set_poolmaps({{"s\\sdft", "/far/sdft"}, {"c\\cdft", "/far/cdft"}});
    char **names = nullptr;
    int *codes = nullptr;
    int count = -1;
    // The remote listing gives each map's target in map order, and the two codes add up to 0.
    ASSERT_EQ(map_get_remotepool_stg_info(vobh_, area_, &names, &count, &codes), TBS_ST_OK);
    ASSERT_EQ(count, 2);
    EXPECT_STREQ(names[0], "/far/sdft");
    EXPECT_STREQ(names[1], "/far/cdft");
    EXPECT_EQ(codes[0] + codes[1], 0);
}

TEST_F(PoolStg, PoolListingTakesMapsOfTheKindThenSubdirectoriesWithTheirIdentity) {
    // A real directory next to the storage, so the s\remote map points at something that exists.
    const fs::path far = fs::path(stg_).parent_path() / "far_pool";
    fs::create_directories(far);
    fs::create_directories(stg_ + "/s/sdft/inner");
    fs::create_directories(stg_ + "/s/bare");
    write_pool_id(stg_ + "/s/sdft");
    // A trailing slash is added; the listing reports the target without it.
    const std::string far_target = far.string() + "/";
    // Only maps of kind s are listed, in map order, ahead of the subdirectories. The d map is
    // skipped, and a target that does not exist still appears, with NO_SUCH_FILE.
    set_poolmaps({{"s\\remote", far_target.c_str()}, {"d\\ddft", "/far/ddft"}, {"s\\gone", "/no/such/dir"}});
    int count = -1;
    map_pool_stg_info_t *pools = nullptr;
    ASSERT_EQ(map_get_pool_stg_info(vobh_, area_, MAP_POOL_SOURCE, &count, &pools), TBS_ST_OK);
    ASSERT_EQ(count, 4);
    const struct {
        const char *name;
        std::string pathname;
        int poolmap;
        tbs_status_t status;
        bool identity;
    } expected[] = {
        {"s\\remote", far.string(), 1, TBS_ST_OK, false},
        {"s\\gone", "/no/such/dir", 1, TBS_ST_NO_SUCH_FILE, false},
        {"s\\bare", stg_ + "\\s\\bare", 0, TBS_ST_OK, false},
        {"s\\sdft", stg_ + "\\s\\sdft", 0, TBS_ST_OK, true},
    };
    for (int i = 0; i < count; ++i) {
        EXPECT_STREQ(pools[i].name, expected[i].name) << i;
        EXPECT_EQ(pools[i].pathname, expected[i].pathname) << i;
        EXPECT_EQ(pools[i].poolmap, expected[i].poolmap) << i;
        EXPECT_EQ(pools[i].status, expected[i].status) << i;
        EXPECT_EQ(pools[i].id_info != nullptr, expected[i].identity) << i;
    }
    // The identity is read from the pool_id written above: kind s reads back as 1, with oid byte
    // 3.
    ASSERT_NE(pools[3].id_info, nullptr);
    EXPECT_EQ(pools[3].id_info->pool_kind, 1);
    EXPECT_EQ(pools[3].id_info->pool_oid.bytes[0], 3);
}

TEST_F(PoolStg, PoolListingFailsOnABadPoolIdOrAMissingKindDirectory) {
    fs::create_directories(stg_ + "/c/cdft");
    // A pool_id that cannot be parsed fails the cleartext listing whole, giving a null array and a
    // count of 0.
    std::ofstream(stg_ + "/c/cdft/pool_id") << "poolkind=q pool_oid=a replica_uuid=b vob_oid=c\n";
    hvtest::Messages messages;
    int count = -1;
    map_pool_stg_info_t *pools = nullptr;
    EXPECT_EQ(map_get_pool_stg_info(vobh_, area_, MAP_POOL_CLEARTEXT, &count, &pools), TBS_ST_FAILED);
    EXPECT_EQ(pools, nullptr);
    EXPECT_EQ(count, 0);
    fs::remove_all(stg_ + "/d");
    // A missing d kind directory fails the derived listing, and the message quotes the directory.
    EXPECT_EQ(map_get_pool_stg_info(vobh_, area_, MAP_POOL_DERIVED, &count, &pools), TBS_ST_FAILED);
    EXPECT_NE(messages.err.find("Problem reading poolkind directory \"" + stg_ + "\\d\""), std::string::npos)
        << messages.err;
    // A kind value of 7 fails as well.
    EXPECT_EQ(map_get_pool_stg_info(vobh_, area_, 7, &count, &pools), TBS_ST_FAILED);
}

TEST_F(PoolStg, PoolPathnameRelativeMappedOrUnderTheStorage) {
    set_poolmaps({{"s\\mapped", "/far/mapped"}});
    char buffer[1024];
    // The relative form joins the kind letter and the name with a backslash.
    ASSERT_EQ(map_get_pool_pname(vobh_, MAP_POOL_SOURCE, "sdft", 1, sizeof buffer, buffer), TBS_ST_OK);
    EXPECT_STREQ(buffer, "s\\sdft");
    // A mapped name gives the map's target, even when a relative form is not asked for.
    ASSERT_EQ(map_get_pool_pname(vobh_, MAP_POOL_SOURCE, "mapped", 0, sizeof buffer, buffer), TBS_ST_OK);
    EXPECT_STREQ(buffer, "/far/mapped");
    // An unmapped absolute form lives under the storage, as storage\d\name.
    ASSERT_EQ(map_get_pool_pname(vobh_, MAP_POOL_DERIVED, "ddft", 0, sizeof buffer, buffer), TBS_ST_OK);
    EXPECT_EQ(std::string(buffer), stg_ + "\\d\\ddft");
    char small[4];
    EXPECT_EQ(map_get_pool_pname(vobh_, MAP_POOL_SOURCE, "sdft", 1, sizeof small, small), TBS_ST_NAME_TOO_LONG);
    EXPECT_EQ(map_get_pool_pname(vobh_, MAP_POOL_DERIVED, "ddft", 0, sizeof small, small), TBS_ST_NAME_TOO_LONG);
}

}  // namespace

namespace {

class PoolIdWrite : public PoolStg {
protected:
    // Gives the predefined source pool its database record.
    tbs_dbid_t source_pool() {
        tbs_dbid_t pool = 0;
        // map_get_wk_obj with 14 gives the pool this fixture treats as the source pool. A write
        // transaction then records its kind as source so an id file can be written for it.
        EXPECT_EQ(map_get_wk_obj(vobh_, 14, &pool), TBS_ST_OK);
        db_db_h_t token = nullptr;
        EXPECT_EQ(map_db_start_trans(vobh_, DB_AREA_MAIN, DB_INTENT_WRITE, &token), TBS_ST_OK);
        vob_pool_info_t info{};
        info.kind = static_cast<vob_poolkind_t>(MAP_POOL_SOURCE);
        EXPECT_EQ(db_pool_set_info(token, pool, &info), DB_OK);
        EXPECT_EQ(map_db_end_trans(vobh_, &token), TBS_ST_OK);
        return pool;
    }
};

TEST_F(PoolIdWrite, AWrittenFileReadsBackAsThePoolsIdentity) {
    const tbs_dbid_t pool = source_pool();
    const std::string dir = stg_ + "/s/written";
    fs::create_directories(dir);
    // Written through a backslash path, then read back by directory.
    ASSERT_EQ(map_set_pool_stg_id_info(vobh_, pool, (dir + "\\pool_id").c_str()), TBS_ST_OK);
    map_pool_stg_id_info_t info{};
    tbs_status_t file_status = -1;
    ASSERT_EQ(map_get_pool_stg_id_info(vobh_, dir.c_str(), &info, &file_status), TBS_ST_OK);
    EXPECT_EQ(file_status, TBS_ST_OK);
    EXPECT_EQ(info.pool_kind, MAP_POOL_SOURCE);
    tbs_oid_t pool_oid{};
    ASSERT_EQ(map_obj_get_oid(vobh_, pool, &pool_oid), TBS_ST_OK);
    EXPECT_EQ(std::memcmp(&info.pool_oid, &pool_oid, sizeof pool_oid), 0);
    EXPECT_EQ(std::memcmp(&info.replica_uuid, &replica().uuid, sizeof info.replica_uuid), 0);
    EXPECT_EQ(std::memcmp(&info.vob_oid, &vob_oid_, sizeof info.vob_oid), 0);
}

TEST_F(PoolIdWrite, ARewriteReplacesTheFileWholeOrNotAtAll) {
    const tbs_dbid_t pool = source_pool();
    const std::string dir = stg_ + "/s/rewritten";
    const std::string path = dir + "\\pool_id";
    fs::create_directories(dir);
    ASSERT_EQ(map_set_pool_stg_id_info(vobh_, pool, path.c_str()), TBS_ST_OK);
    // The first complete write is kept to compare against after the failed and stale cases.
    std::ifstream in(dir + "/pool_id");
    const std::string written((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_GT(written.size(), 10u);

    // A full disk: writes stop at 10 bytes.
    hvtest::Messages messages;
    // Limits file size to 10 bytes and ignores SIGXFSZ so the write fails with EFBIG instead of
    // ending the process. Both are restored before any check.
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    small.rlim_cur = 10;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const tbs_status_t status = map_set_pool_stg_id_info(vobh_, pool, path.c_str());
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, old_handler);
    EXPECT_NE(status, TBS_ST_OK);
    EXPECT_NE(messages.err.find("Unable to write \"" + path + "\": " + std::strerror(EFBIG)), std::string::npos)
        << messages.err;

    map_pool_stg_id_info_t info{};
    tbs_status_t file_status = -1;
    // After the failed write the earlier file still reads as a valid source-pool identity.
    ASSERT_EQ(map_get_pool_stg_id_info(vobh_, dir.c_str(), &info, &file_status), TBS_ST_OK);
    EXPECT_EQ(file_status, TBS_ST_OK);
    EXPECT_EQ(info.pool_kind, MAP_POOL_SOURCE);

    // A stale file is replaced by exactly the first write's content.
    std::ofstream(dir + "/pool_id") << "# stale\n";
    ASSERT_EQ(map_set_pool_stg_id_info(vobh_, pool, path.c_str()), TBS_ST_OK);
    std::ifstream again(dir + "/pool_id");
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(again)), std::istreambuf_iterator<char>()), written);
    std::vector<std::string> entries;
    for (const auto &entry : fs::directory_iterator(dir)) entries.push_back(entry.path().filename().string());
    EXPECT_EQ(entries, std::vector<std::string>{"pool_id"}) << "no temporary file is left behind";
}

TEST_F(PoolIdWrite, FailuresWriteNothing) {
    const tbs_dbid_t pool = source_pool();
    hvtest::Messages messages;
    // A missing directory gives NO_SUCH_FILE, and the message carries the full pathname.
    EXPECT_EQ(map_set_pool_stg_id_info(vobh_, pool, (stg_ + "\\missing\\pool_id").c_str()), TBS_ST_NO_SUCH_FILE);
    EXPECT_NE(messages.err.find(stg_ + "\\missing\\pool_id"), std::string::npos) << messages.err;
    tbs_dbid_t other_pool = 0;
    ASSERT_EQ(map_get_wk_obj(vobh_, 15, &other_pool), TBS_ST_OK);  // a pool without a database record
    const std::string path = stg_ + "/d/none_pool_id";
    // Writing for a pool with no database record fails, and no file is created.
    EXPECT_NE(map_set_pool_stg_id_info(vobh_, other_pool, path.c_str()), TBS_ST_OK);
    EXPECT_FALSE(fs::exists(path));
}

}  // namespace
