// Mounted VOBs over the stand-in driver's mount table.
#include <gtest/gtest.h>

#include <string>

#include "hvtest/fresh_home.h"
#include "hvtest/messages.h"
#include "kssvclib/grow_array.h"
#include "kssvclib/stg.h"
#include "tbssvclib/tbs_ids.h"
#include "tbssvclib/tbs_vvfs.h"
#include "vobstorlib/vob_utl_m.h"
#include "vvfsclilib/vvfs_standin.h"

namespace {

class MountedVobs : public FreshHome {
protected:
    void SetUp() override {
        FreshHome::SetUp();
        // The mount table is reset before and after each test, so one test's mounts never carry
        // into the next.
        vvfs_standin_reset();
        // Flags 0 lets the driver be used. FailuresOfTheWalkAndOfTheArea rewrites this file with
        // TBS_VVFS_WS_NO_DRIVER to get TBS_ST_NOT_APPLICABLE.
        write_file("config/host", "vvfs_ws_flags=0\n");
        tbs_uuid_gen(&family_);
        tbs_uuid_to_oid(&family_, &vob_oid_);
        tbs_uuid_gen(&replica_);
        tbs_uuid_gen(&other_replica_);
    }
    void TearDown() override {
        vvfs_standin_reset();
        FreshHome::TearDown();
    }
    void mount_two() {
        std::string table;
        char oid[TBS_ID_STR_SIZE];
        char replica[TBS_ID_STR_SIZE];
        for (const char *tag : {"/vobs/p", "/vobs/q"}) {
            // Each row is tab-separated: tag, global storage path, local storage path, host, VOB
            // oid, replica uuid, then an empty last field. Both tags share vob_oid_, and tag[6]
            // picks the replica: in "/vobs/p" index 6 is 'p', giving replica_, while "/vobs/q"
            // gets other_replica_.
            table += std::string(tag) + "\t/net/stg" + tag + ".vbs\t/stg" + tag + ".vbs\thvhost1\t" +
                     tbs_oid_to_str(&vob_oid_, oid) + "\t" +
                     tbs_uuid_to_str(tag[6] == 'p' ? &replica_ : &other_replica_, replica) + "\t\n";
        }
        write_file("vvfs/mounts", table);
    }

    tbs_uuid_t family_{};
    tbs_oid_t vob_oid_{};
    tbs_uuid_t replica_{};
    tbs_uuid_t other_replica_{};
};

TEST_F(MountedVobs, NoneMountedGivesAnEmptyList) {
    write_file("vvfs/mounts", "");
    char **names = nullptr;
    int count = -1;
    // An empty table still yields an allocated list with zero names, which the caller frees, and
    // both predicates below answer 0.
    ASSERT_EQ(vob_utl_get_mounted_vob_pnames(STG_AREA_HEAP, nullptr, &names, &count), TBS_ST_OK);
    EXPECT_EQ(count, 0);
    ASSERT_NE(names, nullptr);
    grow_array_free(names);
    EXPECT_EQ(vob_utl_is_mounted_vob_pname("/vobs/p/src"), 0);
    EXPECT_EQ(vob_utl_is_mounted_repl_uuid(&replica_), 0);
}

TEST_F(MountedVobs, EveryNameCarriesThePrefix) {
    mount_two();
    // Heap results are freed one string at a time and then the array. A created area frees
    // everything at once with stg_delete_area.
    for (const stg_area_t area : {STG_AREA_HEAP, stg_create_area(256)}) {
        char **names = nullptr;
        int count = 0;
        ASSERT_EQ(vob_utl_get_mounted_vob_pnames(area, "M:", &names, &count), TBS_ST_OK);
        ASSERT_EQ(count, 2);
        // The prefix is put verbatim in front of each tag, in table order.
        EXPECT_STREQ(names[0], "M:/vobs/p");
        EXPECT_STREQ(names[1], "M:/vobs/q");
        if (area == STG_AREA_HEAP) {
            for (int i = 0; i < count; ++i) stg_free(names[i]);
            grow_array_free(names);
        } else {
            stg_delete_area(area);
        }
    }
}

TEST_F(MountedVobs, PathnamesAndReplicas) {
    mount_two();
    EXPECT_NE(vob_utl_is_mounted_vob_pname("/vobs/p/src/main.c"), 0);
    EXPECT_EQ(vob_utl_is_mounted_vob_pname("/elsewhere/x"), 0);
    EXPECT_NE(vob_utl_is_mounted_repl_uuid(&replica_), 0);
    tbs_uuid_t unknown;
    tbs_uuid_gen(&unknown);
    EXPECT_EQ(vob_utl_is_mounted_repl_uuid(&unknown), 0);

    tbs_uuid_t found{};
    // The uuid returned is the replica of the mount covering the path, so "/vobs/q/x" gives
    // other_replica_ rather than the shared vob_oid_.
    ASSERT_EQ(vob_utl_get_mounted_vob_uuid("/vobs/q/x", &found), TBS_ST_OK);
    EXPECT_EQ(tbs_uuid_cmp(&found, &other_replica_), 0);
    EXPECT_NE(vob_utl_get_mounted_vob_uuid("/elsewhere/x", &found), TBS_ST_OK);
}

TEST_F(MountedVobs, FailuresOfTheWalkAndOfTheArea) {
    hvtest::Messages messages;
    // A non-null sentinel shows that the failing call resets names to nullptr instead of leaving
    // it untouched.
    char **names = reinterpret_cast<char **>(&messages);
    int count = -1;
    EXPECT_EQ(vob_utl_get_mounted_vob_pnames(STG_AREA_NULL, nullptr, &names, &count), TBS_ST_FAILED);
    EXPECT_EQ(names, nullptr);
    EXPECT_EQ(count, 0);

    write_file("config/host", "vvfs_ws_flags=" + std::to_string(TBS_VVFS_WS_NO_DRIVER) + "\n");
    EXPECT_EQ(vob_utl_get_mounted_vob_pnames(STG_AREA_HEAP, nullptr, &names, &count), TBS_ST_NOT_APPLICABLE);
    EXPECT_EQ(names, nullptr);
    // At least one of the two failing calls must print to standard error.
    EXPECT_FALSE(messages.err.empty());
}

}  // namespace
