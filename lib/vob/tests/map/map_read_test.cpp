// Cached object reads: the quick procedure and its fallback, caches seeded by transaction
// information, well-known objects, preserve modes and the feature level.
#include <gtest/gtest.h>

#include <string>

#include "dbwirelib/db_credmap.h"
#include "dbwirelib/db_object_procs.h"
#include "dbwirelib/db_transaction_procs.h"
#include "dbwirelib/dbrpc.h"
#include "hvtest/messages.h"
#include "kssvclib/rt.h"
#include "vob_session_fixture.h"
#include "vobstorlib/map_db.h"
#include "vobstorlib/map_obj.h"
#include "vobstorlib/ob.h"

namespace {

using vobtest::VobSessionTest;

// Tests how map reads of object information, well-known objects, preserve modes and the feature
// level reach the database. Counting calls per procedure number (the constants) shows whether a
// read was served from a cache, by the quick info procedure or through a transaction. Reads runs
// on the session of VobSessionTest. Its in_write helper wraps a body in a library write
// transaction, so a test can change objects with db_ calls and then watch the map reads.
// OlderDbServer turns on a switch under which the quick procedure is tried once and reads then
// fall back.
constexpr u_int kGetInfo = 328;
constexpr u_int kGetInfoQuick = 475;
constexpr u_int kStartInfo = 322;
constexpr u_int kGetWkObj = 8;

class Reads : public VobSessionTest {
protected:
    tbs_dbid_t root() {
        // On failure the EXPECT records the error and 0 is returned.
        tbs_dbid_t dbid = 0;
        EXPECT_EQ(map_get_wk_obj(vobh_, MAP_WKOBJ_ROOT_DIR, &dbid), TBS_ST_OK);
        return dbid;
    }

    // Runs body in a write transaction of the library with the session as database handle.
    template <class F>
    void in_write(F body) {
        db_db_h_t token = nullptr;
        // ASSERT returns from in_write early, so body never runs without a transaction. If body
        // fails an ASSERT, only its lambda returns, and the transaction is still ended below.
        ASSERT_EQ(map_db_start_trans(vobh_, DB_AREA_MAIN, DB_INTENT_WRITE, &token), TBS_ST_OK);
        body(token);
        ASSERT_EQ(map_db_end_trans(vobh_, &token), TBS_ST_OK);
    }
};

TEST_F(Reads, CachedMetaTypeReadsCostOneQuickRead) {
    ASSERT_EQ(map_all_cache_action(vobh_, MAP_CACHE_ENABLE, 0), TBS_ST_OK);
    // Fresh transaction information seeds the caches with the VOB object.
    ASSERT_EQ(map_feature_level_cache_action(vobh_, MAP_CACHE_FLUSH), TBS_ST_OK);
    int level = 0;
    ASSERT_EQ(map_get_feature_level(vobh_, &level), TBS_ST_OK);
    const tbs_dbid_t dir = root();
    // Counting starts here, after the setup reads.
    control().reset_calls();
    for (int i = 0; i < 10; ++i) {
        vob_mtype_t mtype = 0;
        int from_db = -1;
        ASSERT_EQ(map_obj_get_mtype_general(vobh_, dir, &mtype, &from_db), TBS_ST_OK);
        EXPECT_EQ(mtype, VOB_MTYPE_DIR_ELEM);
        // Only the first of the ten reads reaches the database, through one quick call. The other
        // nine come from the cache with from_db 0.
        EXPECT_EQ(from_db, i == 0 ? 1 : 0);
    }
    EXPECT_EQ(db_calls(kGetInfoQuick), 1u);
    // Neither a transaction start nor a full info call is needed.
    EXPECT_EQ(db_calls(kStartInfo), 0u);
    EXPECT_EQ(db_calls(kGetInfo), 0u);

    // The VOB object comes with the transaction information: no read at all.
    tbs_dbid_t vob_object = 0;
    ASSERT_EQ(map_get_wk_obj(vobh_, MAP_WKOBJ_VOB, &vob_object), TBS_ST_OK);
    tbs_oid_t oid{};
    vob_mtype_t mtype = 0;
    ASSERT_EQ(map_obj_get_info(vobh_, vob_object, nullptr, &mtype, nullptr, &oid), TBS_ST_OK);
    EXPECT_EQ(mtype, VOB_MTYPE_VOB);
    EXPECT_TRUE(tbs_oid_eq(&oid, &vob_oid_));
    // Still one quick call: the VOB object's mtype and oid were already cached.
    EXPECT_EQ(db_calls(kGetInfoQuick), 1u);
    tbs_dbid_t back = 0;
    // The reverse lookup, from oid to dbid, gives the same dbid as the well-known slot.
    ASSERT_EQ(map_obj_oid_to_dbid(vobh_, &vob_oid_, &back), TBS_ST_OK);
    EXPECT_EQ(back, vob_object);
}

TEST_F(Reads, MissingObjectsAndArguments) {
    hvtest::Messages messages;
    vob_mtype_t mtype = 7;
    // dbid 0 names no object, so the read fails.
    EXPECT_EQ(map_obj_get_mtype(vobh_, 0, &mtype), TBS_ST_FAILED);
    tbs_oid_t unknown;
    tbs_uuid_t uuid;
    tbs_uuid_gen(&uuid);
    tbs_uuid_to_oid(&uuid, &unknown);
    tbs_dbid_t dbid = 5;
    // A well-formed but unknown oid gives NOT_FOUND and sets dbid to 0. The null oid is refused as
    // FAILED.
    EXPECT_EQ(map_obj_oid_to_dbid(vobh_, &unknown, &dbid), TBS_ST_NOT_FOUND);
    EXPECT_EQ(dbid, 0u);
    EXPECT_EQ(map_obj_oid_to_dbid(vobh_, &TBS_OID_NULL, &dbid), TBS_ST_FAILED);
    // None of the failed calls above may leave a transaction level open.
    EXPECT_EQ(map_db_trans_in_progress(vobh_), 0) << "every failure ends its level";
}

class OlderDbServer : public VobSessionTest {
protected:
    std::map<std::string, std::string> switches() const override { return {{"db.older_server", "1"}}; }
};

TEST_F(OlderDbServer, ReadsFallBackToTransactionsAndStopAskingForTheQuickRead) {
    tbs_dbid_t dir = 0;
    ASSERT_EQ(map_get_wk_obj(vobh_, MAP_WKOBJ_ROOT_DIR, &dir), TBS_ST_OK);
    control().reset_calls();
    for (int i = 0; i < 3; ++i) {
        vob_mtype_t mtype = 0;
        ASSERT_EQ(map_obj_get_mtype(vobh_, dir, &mtype), TBS_ST_OK);
        EXPECT_EQ(mtype, VOB_MTYPE_DIR_ELEM);
    }
    // The quick procedure is tried once and not asked again. Each of the three reads then costs
    // one full info call.
    EXPECT_EQ(db_calls(kGetInfoQuick), 1u);
    EXPECT_EQ(db_calls(kGetInfo), 3u) << "caches are off";
}

TEST_F(Reads, WellKnownObjectsAndTheirReverse) {
    hvtest::Messages messages;
    tbs_dbid_t dbid = 1;
    // Each of these indices is refused, dbid is set to 0, and no database call is made.
    for (const int index : {-1, 87, 88}) {
        EXPECT_EQ(map_get_wk_obj(vobh_, index, &dbid), TBS_ST_FAILED) << index;
        EXPECT_EQ(dbid, 0u);
    }
    EXPECT_EQ(db_calls(kGetWkObj), 0u) << "refused before any call";

    tbs_dbid_t utf8 = 0;
    in_write([&](db_db_h_t dbh) {
        ASSERT_EQ(db_obj_create(dbh, nullptr, VOB_MTYPE_ELEM_TYPE, "utf8_file", 0, 0, nullptr, &utf8), DB_OK);
        // Creates an element type and stores it in well-known slot 82, inside one write
        // transaction.
        ASSERT_EQ(db_set_wk_obj(dbh, 82, utf8), DB_OK);
    });
    int index = -1;
    // With the element-type mtype the lookup gives index 0, and with VOB_MTYPE_NONE it gives slot
    // 82. The root directory with its own mtype gives 2.
    ASSERT_EQ(map_find_wk_obj(vobh_, utf8, VOB_MTYPE_ELEM_TYPE, &index), TBS_ST_OK);
    EXPECT_EQ(index, 0);
    ASSERT_EQ(map_find_wk_obj(vobh_, utf8, VOB_MTYPE_NONE, &index), TBS_ST_OK);
    EXPECT_EQ(index, 82);
    ASSERT_EQ(map_find_wk_obj(vobh_, root(), VOB_MTYPE_DIR_ELEM, &index), TBS_ST_OK);
    EXPECT_EQ(index, 2);

    // An empty slot is asked again each time.
    control().reset_calls();
    // An empty slot returns OK with dbid 0 but is not cached, so two reads make two calls.
    for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(map_get_wk_obj(vobh_, 22, &dbid), TBS_ST_OK);
        EXPECT_EQ(dbid, 0u);
    }
    EXPECT_EQ(db_calls(kGetWkObj), 2u);
}

TEST_F(Reads, PreserveModeNeedsFeatureLevelFour) {
    tbs_dbid_t replica = 0;
    ASSERT_EQ(map_get_wk_obj(vobh_, MAP_WKOBJ_LOCAL_REPLICA, &replica), TBS_ST_OK);
    // Stores 0x10000 as the local replica's info. The loop then reads the preserve mode back at
    // feature levels 4 and 3.
    in_write([&](db_db_h_t dbh) { ASSERT_EQ(db_obj_set_info(dbh, replica, 0x10000u), DB_OK); });
    const struct {
        const char *level;
        int mode;
    } cases[] = {{"4", MAP_PRESERVE_PERMS}, {"3", MAP_PRESERVE_NOT}};
    for (const auto &c : cases) {
        control().set_personality("db.feature_level", c.level);
        // Closing the database and flushing the preserve-mode cache make the next read use the new
        // feature level and read the replica again.
        ASSERT_EQ(map_db_close(vobh_), TBS_ST_OK);
        ASSERT_EQ(map_fk_preserve_mode_cache_action(vobh_, MAP_CACHE_FLUSH), TBS_ST_OK);
        int mode = -1;
        ASSERT_EQ(map_replica_get_fk_preserve(vobh_, replica, &mode), TBS_ST_OK);
        EXPECT_EQ(mode, c.mode) << c.level;
    }
    in_write([&](db_db_h_t dbh) { ASSERT_EQ(db_obj_set_info(dbh, replica, 0x10100u), DB_OK); });
    // After the stored value changes, only the preserve-mode cache is flushed before reading.
    ASSERT_EQ(map_fk_preserve_mode_cache_action(vobh_, MAP_CACHE_FLUSH), TBS_ST_OK);
    int mode = -1;
    ASSERT_EQ(map_replica_get_fk_preserve(vobh_, replica, &mode), TBS_ST_OK);
    EXPECT_EQ(mode, MAP_PRESERVE_ALL);
}

TEST_F(Reads, FeatureLevelIsRefreshedAfterThreeHundredSeconds) {
    int level = 0;
    ASSERT_EQ(map_get_feature_level(vobh_, &level), TBS_ST_OK);
    EXPECT_EQ(level, 9);
    control().set_personality("db.feature_level", "8");
    control().reset_calls();
    // 30 seconds on, with the idle timeout off, the level still comes from the information already
    // held, and no transaction is started.
    rt_advance(30);
    ASSERT_EQ(map_db_enable_idle_timeout(vobh_, 0), TBS_ST_OK);
    ASSERT_EQ(map_get_feature_level(vobh_, &level), TBS_ST_OK);
    EXPECT_EQ(level, 9) << "fresh information is used";
    EXPECT_EQ(db_calls(kStartInfo), 0u);
    // After 300 more seconds the information is fetched again with one start call, and the changed
    // level 8 is seen.
    rt_advance(300);
    ASSERT_EQ(map_get_feature_level(vobh_, &level), TBS_ST_OK);
    EXPECT_EQ(level, 8);
    EXPECT_EQ(db_calls(kStartInfo), 1u);
}

TEST_F(Reads, RemotePrivilegedUsersFollowTheVobFlagAndUnreadableMeansNo) {
    EXPECT_EQ(ob_remote_privileged_allowed(vobh_), 1);
    tbs_dbid_t vob_object = 0;
    ASSERT_EQ(map_get_wk_obj(vobh_, MAP_WKOBJ_VOB, &vob_object), TBS_ST_OK);
    // Setting 0x800000 on the VOB object's info changes the answer from 1 to 0.
    in_write([&](db_db_h_t dbh) { ASSERT_EQ(db_obj_set_info(dbh, vob_object, 0x800000u), DB_OK); });
    EXPECT_EQ(ob_remote_privileged_allowed(vobh_), 0);

    // A handle whose database cannot be reached.
    vob_vob_h_t &lost = keep(map_new_vobinfo());
    hvtest::Messages messages;
    // When the handle's database cannot be read, the answer is 0, not an error result.
    EXPECT_EQ(ob_remote_privileged_allowed(lost), 0);
}

}  // namespace
