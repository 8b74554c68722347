// The test VOB: what a registration finds of it through each road.
#include <gtest/gtest.h>

#include <filesystem>

#include "dbwirelib/db_credmap.h"
#include "dbwirelib/db_object_procs.h"
#include "dbwirelib/db_transaction_procs.h"
#include "dbwirelib/dbrpc.h"
#include "vob_standin_test.h"
#include "vobstorlib/map.h"

namespace {

using vobtest::VobOptions;
using vobtest::VobStandinTest;

class TestVob : public VobStandinTest {
protected:
    // The fixture is asked for a replicated VOB with two replicas; replica(1) below refers to the
    // second.
    VobOptions vob_options() const override {
        VobOptions options;
        options.replicated = true;
        options.two_replicas = true;
        return options;
    }
};

TEST_F(TestVob, TheDatabaseKnowsTheStoragesOidAndPredefinedObjects) {
    db_db_h_t dbh = nullptr;
    // The database sits under the replica's storage at the db item, joined with a backslash like
    // the storage item names.
    const std::string db_path = replica().stg + "\\db";
    ASSERT_EQ(db_open_db(host_.c_str(), db_path.c_str(), DB_INTENT_READ, 9, &dbh), DB_OK);
    db_dbid_t vob_object = 0;
    vob_object_flags_t flags = 0;
    tbs_oid_t oid{};
    // The start-info call returns the VOB object's flags and oid. The oid must match the fixture's
    // and the replicated flag must be set.
    ASSERT_EQ(db_start_trans_get_info(dbh, DB_INTENT_READ, DB_AREA_MAIN, nullptr, &vob_object, &flags, &oid, nullptr,
                                      nullptr, nullptr),
              DB_OK);
    EXPECT_TRUE(tbs_oid_eq(&oid, &vob_oid_));
    EXPECT_NE(flags & VOB_OBJ_FLAG_REPLICATED, 0u);
    // Every listed well-known slot must resolve to a nonzero dbid.
    for (const ks_uint32_t slot : {2u, 3u, 9u, 14u, 15u, 16u, 17u, 21u, 80u, 81u}) {
        db_dbid_t object = 0;
        EXPECT_EQ(db_get_wk_obj(dbh, slot, &object), DB_OK);
        EXPECT_NE(object, 0u) << slot;
    }
    char name[64];
    db_dbid_t local_replica = 0;
    // The object in slot 21 must carry the name "original".
    ASSERT_EQ(db_get_wk_obj(dbh, 21, &local_replica), DB_OK);
    ASSERT_EQ(db_obj_get_name(dbh, local_replica, sizeof name, name), DB_OK);
    EXPECT_STREQ(name, "original");
    // The read transaction is ended before the database is closed.
    db_end_trans(dbh);
    db_close_db(dbh);
}

TEST_F(TestVob, EveryRoadFindsTheSameReplicaHandle) {
    vob_vob_h_t &by_tag = keep();
    ASSERT_EQ(map_vobtag_to_vobh("/vobs/test", 0, &by_tag), TBS_ST_OK);
    vob_vob_h_t by_storage = nullptr;
    ASSERT_EQ(map_stg_pname_to_vobh(replica().stg.c_str(), 0, 0, &by_storage), TBS_ST_OK);
    vob_vob_h_t by_uuid = nullptr;
    ASSERT_EQ(map_register_replica(&replica().uuid, nullptr, nullptr, 0, &by_uuid), TBS_ST_OK);
    // Lookup by tag, by storage path and by replica uuid all return the same handle pointer,
    // carrying the fixture's oid and host.
    EXPECT_EQ(by_tag, by_storage);
    EXPECT_EQ(by_tag, by_uuid);
    EXPECT_TRUE(tbs_oid_eq(&by_tag->vob_oid, &vob_oid_));
    EXPECT_STREQ(by_tag->host, "hvhost1");

    vob_vob_h_t &second = keep();
    ASSERT_EQ(map_vobtag_to_vobh("/vobs/test2", 0, &second), TBS_ST_OK);
    EXPECT_NE(second, by_tag);
    // The second tag's handle is the one found by the second replica's uuid.
    EXPECT_EQ(map_find_vobinfo_by_replica(&replica(1).uuid), second);

    char tag[256];
    tbs_uuid_t family_replica{};
    int more = 0;
    tbs_uuid_t family;
    tbs_oid_to_uuid(&vob_oid_, &family);
    // The family uuid is the VOB oid converted to uuid form. The registry lookup returns one
    // replica and sets more to 1 because the family has a second.
    ASSERT_EQ(map_rgy_find_family_replica("default", &family, 0, &family_replica, &more, tag, sizeof tag, nullptr, 0,
                                          nullptr, 0, nullptr, 0),
              TBS_ST_OK);
    EXPECT_EQ(more, 1);
}

class UntaggedVob : public VobStandinTest {
protected:
    VobOptions vob_options() const override {
        VobOptions options;
        // A local storage with no tag and no replica_uuid file.
        options.local = true;
        options.tag = false;
        options.replica_uuid_file = false;
        return options;
    }
};

TEST_F(UntaggedVob, ALocalStorageWithoutReplicaUuidStillRegisters) {
    vob_vob_h_t &vobh = keep();
    // Without a registry entry the handle knows no host, so its database (and the access
    // check) cannot be reached.
    ASSERT_EQ(map_stg_pname_to_vobh(replica().stg.c_str(), 0, 1, &vobh), TBS_ST_OK);
    // Registration succeeds without the file, and does not create one.
    EXPECT_FALSE(std::filesystem::exists(replica().stg + "/replica_uuid"));
    vob_vob_h_t none = nullptr;
    // With no tag, the tag lookup reports not-found and the handle's tag query fails.
    EXPECT_EQ(map_vobtag_to_vobh("/vobs/test", 1, &none), TBS_ST_NOT_FOUND);
    const char *tag = nullptr;
    EXPECT_EQ(map_get_tag(vobh, 1, &tag), TBS_ST_FAILED);
}

}  // namespace
