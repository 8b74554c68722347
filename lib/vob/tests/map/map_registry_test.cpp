// The handle registry: registration roads, the oid hash, refresh of registry strings,
// getters and display names.
#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <string>

#include "hvtest/fresh_home.h"
#include "hvtest/messages.h"
#include "kssvclib/clock.h"
#include "kssvclib/credutl.h"
#include "tbssvclib/tbs_ids.h"
#include "map/map_internal.h"
#include "vobstorlib/map.h"
#include "vobstorlib/map_mode.h"
#include "xdrlib/rgy.h"

namespace {

namespace fs = std::filesystem;

// Tests the process-wide registry of VOB handles: registering by replica and VOB oid, by tag and
// by storage directory; finding handles by replica and by VOB; the sixty-second refresh of strings
// read from the object and tag registries; and getters for names, pool directories and replay and
// repair state. fresh_uuid and as_oid make new identities, so tests never collide in the registry.
// The Registry fixture runs in a fresh home and marks the process as a server, so registration
// skips the database access check. Its TearDown unregisters every handle held through keep and
// restores the clock and the privileged override.
tbs_uuid_t fresh_uuid() {
    tbs_uuid_t uuid;
    tbs_uuid_gen(&uuid);
    return uuid;
}

tbs_oid_t as_oid(const tbs_uuid_t &uuid) {
    tbs_oid_t oid;
    tbs_uuid_to_oid(&uuid, &oid);
    return oid;
}

// These handles have no database: registration's access check, which reads the VOB's
// feature level, is passed as in a server process (the check itself is tested on the test
// VOB).
class Registry : public FreshHome {
protected:
    void SetUp() override {
        FreshHome::SetUp();
        // Set before any registration and undone first in TearDown.
        map_set_server();
    }
    void TearDown() override {
        map_internal::clear_server_for_tests();
        for (vob_vob_h_t &vobh : handles_) {
            // Null slots are skipped: these are handles a test already unregistered or that
            // registration never filled.
            if (vobh != nullptr) {
                map_unregister_vob(&vobh);
            }
        }
        // A test that faked the clock gets the real one back, so later tests don't inherit fake
        // time.
        if (ks_clock_is_fake()) {
            ks_clock_use_real();
        }
        credutl_set_privileged_override(-1);
        FreshHome::TearDown();
    }

    // A replica in both registries: object entry (host, server path, family) and tag entry.
    static void add_replica(const tbs_uuid_t &replica, const tbs_uuid_t &family, const char *host,
                            const char *server_path, const char *tag, const char *network_path,
                            const char *mount_options = nullptr) {
        // Adds or replaces the object entry, then removes any tag entry for this replica. Calling
        // again with the same replica therefore leaves only the new tag entry.
        ASSERT_EQ(rgy_add_vob_object(nullptr, &replica, host, server_path, &family, 0, nullptr), TBS_ST_OK);
        rgy_remove_by_uuid(RGY_CLASS_VOB_TAG, 0, nullptr, RGY_ITEM_REPLICA_UUID, &replica);
        // With no tag, only the object entry exists.
        if (tag == nullptr) {
            return;
        }
        rgy_entry_t entry = nullptr;
        ASSERT_EQ(rgy_create_entry(RGY_CLASS_VOB_TAG, &entry), TBS_ST_OK);
        rgy_setstring_in_entry(entry, RGY_ITEM_TAG, tag);
        rgy_setstring_in_entry(entry, RGY_ITEM_HOST, host);
        rgy_setstring_in_entry(entry, RGY_ITEM_GLOBAL_PATH, network_path);
        rgy_setuuid_in_entry(entry, RGY_ITEM_REPLICA_UUID, &replica);
        if (mount_options != nullptr) {
            rgy_setstring_in_entry(entry, RGY_ITEM_MOUNT_OPTIONS, mount_options);
        }
        ASSERT_EQ(rgy_add_entry(entry, nullptr), TBS_ST_OK);
        // The entry is deleted after being added. The registry keeps the added record, as the
        // later lookups show.
        rgy_delete_entry(entry);
    }

    // emplace_back at either end of a deque never moves existing elements, so references from
    // earlier calls stay valid and can be passed as out-parameters.
    vob_vob_h_t &keep(vob_vob_h_t vobh) { return handles_.emplace_back(vobh); }

    std::deque<vob_vob_h_t> handles_;  // keep() hands out references that must stay valid
};

TEST_F(Registry, TwoReplicasOfOneVobShareTheVobSlotPreferringTheMountedOne) {
    const tbs_oid_t vob = as_oid(fresh_uuid());
    // Both orders are tried to show that the VOB slot goes to the replica registered with a tag,
    // whichever is registered first. The other replica has a null tag.
    for (const bool mounted_first : {true, false}) {
        const tbs_uuid_t mounted_replica = fresh_uuid();
        const tbs_uuid_t other_replica = fresh_uuid();
        vob_vob_h_t mounted = nullptr;
        vob_vob_h_t other = nullptr;
        auto register_mounted = [&] {
            ASSERT_EQ(map_long_register_replica(&mounted_replica, &vob, "/vobs/x", "/stg/a", "hvhost1", "/stg/a", 0,
                                                0, &mounted),
                      TBS_ST_OK);
        };
        auto register_other = [&] {
            ASSERT_EQ(map_long_register_replica(&other_replica, &vob, nullptr, "/stg/b", "hvhost2", "/stg/b", 0, 0,
                                                &other),
                      TBS_ST_OK);
        };
        if (mounted_first) {
            register_mounted();
            register_other();
        } else {
            register_other();
            register_mounted();
        }
        EXPECT_EQ(map_find_vobinfo_by_replica(&mounted_replica), mounted);
        EXPECT_EQ(map_find_vobinfo_by_replica(&other_replica), other);
        EXPECT_EQ(map_find_vobinfo_by_vob(&vob), mounted) << mounted_first;

        // Unregistering the tagged replica nulls its handle and empties the VOB slot rather than
        // handing it to the other replica. The other replica stays findable by its own uuid.
        ASSERT_EQ(map_unregister_vob(&mounted), TBS_ST_OK);
        EXPECT_EQ(mounted, nullptr);
        EXPECT_EQ(map_find_vobinfo_by_vob(&vob), nullptr);
        EXPECT_EQ(map_find_vobinfo_by_replica(&other_replica), other);
        // Kept so TearDown unregisters it; mounted is already null.
        keep(other);
    }
}

TEST_F(Registry, StringsRefreshAfterSixtySecondsOnly) {
    // A fake clock lets the 60-second window be stepped exactly.
    ks_clock_use_fake(1000000);
    const tbs_uuid_t replica = fresh_uuid();
    const tbs_uuid_t family = fresh_uuid();
    add_replica(replica, family, "hvhost1", "/stg/v1", "/vobs/v1", "/net/stg/v1");
    // The slot is held by keep before registering, so TearDown unregisters the handle even if an
    // assertion below fails.
    vob_vob_h_t &vobh = keep(nullptr);
    ASSERT_EQ(map_register_replica(&replica, nullptr, nullptr, 0, &vobh), TBS_ST_OK);
    EXPECT_STREQ(vobh->host, "hvhost1");
    EXPECT_STREQ(vobh->global_stg_pname, "/stg/v1");
    // local_stg_pname comes from the tag entry's network path, and global_stg_pname from the
    // object entry's server path.
    EXPECT_STREQ(vobh->local_stg_pname, "/net/stg/v1");
    const tbs_oid_t vob = as_oid(family);
    EXPECT_TRUE(tbs_oid_eq(&vobh->vob_oid, &vob));
    const char *pool = nullptr;
    // The pool path joins the local storage path and the leaf s with a backslash, and it is kept
    // on the handle.
    ASSERT_EQ(map_get_pool_dir_pname(vobh, MAP_POOL_SOURCE, 0, &pool), TBS_ST_OK);
    EXPECT_STREQ(pool, "/net/stg/v1\\s");

    add_replica(replica, family, "hvhost2", "/stg/v2", "/vobs/v1", "/net/stg/v2");
    // The registry has changed, but at exactly 60 seconds the same handle comes back with its old
    // strings and its kept pool path.
    ks_clock_advance(60, 0);
    vob_vob_h_t again = nullptr;
    ASSERT_EQ(map_register_replica(&replica, nullptr, nullptr, 0, &again), TBS_ST_OK);
    EXPECT_EQ(again, vobh);
    EXPECT_STREQ(vobh->host, "hvhost1");
    EXPECT_NE(vobh->pool_dir_pnames[MAP_POOL_SOURCE], nullptr);

    // One more second is past the window. Re-registering reads the registry again, updates the
    // strings and drops the kept pool path.
    ks_clock_advance(1, 0);
    ASSERT_EQ(map_register_replica(&replica, nullptr, nullptr, 0, &again), TBS_ST_OK);
    EXPECT_EQ(again, vobh);
    EXPECT_STREQ(vobh->host, "hvhost2");
    EXPECT_STREQ(vobh->global_stg_pname, "/stg/v2");
    EXPECT_EQ(vobh->pool_dir_pnames[MAP_POOL_SOURCE], nullptr);
}

TEST_F(Registry, UnknownReplicaReportsTheObjectRegistry) {
    const tbs_uuid_t replica = fresh_uuid();
    hvtest::Messages messages;
    vob_vob_h_t vobh = nullptr;
    // The host and path given here appear in the message as host:path.
    EXPECT_EQ(map_register_replica(&replica, "hvhost1", "/stg/x", 0, &vobh), TBS_ST_NOT_FOUND);
    EXPECT_EQ(vobh, nullptr);
    char text[TBS_ID_STR_SIZE];
    EXPECT_NE(messages.err.find(std::string("Unable to get VOB object registry information for replica uuid \"") +
                                tbs_uuid_to_str(&replica, text) + "\" (hvhost1:/stg/x): "),
              std::string::npos);
}

TEST_F(Registry, TagLookupRegistersAndKeepsTheTag) {
    const tbs_uuid_t replica = fresh_uuid();
    // The mount options carry a poolmap that sends the s\sdft pool to a local directory.
    add_replica(replica, fresh_uuid(), "hvhost1", "/stg/t", "/vobs/t", "/net/stg/t", "poolmap=s\\sdft:/fast/sdft");
    vob_vob_h_t &vobh = keep(nullptr);
    // Registering by tag keeps the tag on the handle and takes the pool maps from the tag entry's
    // mount options.
    ASSERT_EQ(map_vobtag_to_vobh("/vobs/t", 0, &vobh), TBS_ST_OK);
    const char *tag = nullptr;
    ASSERT_EQ(map_get_tag(vobh, 0, &tag), TBS_ST_OK);
    EXPECT_STREQ(tag, "/vobs/t");
    map_poolmaps_t *maps = nullptr;
    ASSERT_EQ(map_get_poolmaps(vobh, &maps), TBS_ST_OK);
    ASSERT_EQ(maps->count, 1u);
    char local[256];
    ASSERT_EQ(map_get_pool_mapping(maps, "s\\sdft", sizeof local, local), TBS_ST_OK);
    EXPECT_STREQ(local, "/fast/sdft");

    vob_vob_h_t none = nullptr;
    // A tag with no registry entry gives NOT_FOUND.
    EXPECT_EQ(map_vobtag_to_vobh("/vobs/none", 0, &none), TBS_ST_NOT_FOUND);
}

TEST_F(Registry, DisplayNamesFallBackInOrder) {
    EXPECT_STREQ(map_get_any_vob_name(nullptr), "?");
    const tbs_oid_t vob = as_oid(fresh_uuid());
    const tbs_uuid_t replica = fresh_uuid();
    vob_vob_h_t &vobh = keep(nullptr);
    ASSERT_EQ(map_long_register_replica(&replica, &vob, nullptr, "<no-gpath>", "hvhost1", "/stg/g", 1, 1, &vobh),
              TBS_ST_OK);
    // With no tag, the display name is the host and the storage path /stg/g. Once a tag is set,
    // the tag is used instead.
    EXPECT_STREQ(map_get_any_vob_name(vobh), "hvhost1:/stg/g");
    map_set_rgy_strings(vobh, "/vobs/g", nullptr, nullptr, nullptr);
    EXPECT_STREQ(map_get_any_vob_name(vobh), "/vobs/g");

    const char *name = nullptr;
    // For the DB_LOGS item, a fourth argument of 1 builds the name under /stg/g. For the VOB_OID
    // item, 0 builds it under the <no-gpath> global path. For the SOURCE item, a third argument of
    // 1 gives only the leaf s.
    ASSERT_EQ(map_get_stg_item_name(vobh, MAP_STG_ITEM_DB_LOGS, 0, 1, &name), TBS_ST_OK);
    EXPECT_STREQ(name, "/stg/g\\db\\logs");
    ASSERT_EQ(map_get_stg_item_name(vobh, MAP_STG_ITEM_VOB_OID, 0, 0, &name), TBS_ST_OK);
    EXPECT_STREQ(name, "<no-gpath>\\vob_oid");
    ASSERT_EQ(map_get_stg_item_name(vobh, MAP_STG_ITEM_SOURCE, 1, 0, &name), TBS_ST_OK);
    EXPECT_STREQ(name, "s");

    hvtest::Messages messages;
    const char *pname = nullptr;
    // A null handle fails and prints its own message.
    EXPECT_EQ(map_get_stg_pname(nullptr, &pname), TBS_ST_FAILED);
    EXPECT_NE(messages.err.find("Null VOB handle passed to libvob routine."), std::string::npos);
}

TEST_F(Registry, StorageDirectoryWithoutReplicaUuidKeepsOneHandle) {
    const std::string stg = path("stg/nouuid");
    fs::create_directories(stg);
    const tbs_oid_t vob = as_oid(fresh_uuid());
    // The directory holds a vob_oid file but no replica_uuid file.
    ASSERT_EQ(map_make_vob_oid_file(stg.c_str(), &vob), TBS_ST_OK);
    vob_vob_h_t &first = keep(nullptr);
    ASSERT_EQ(map_stg_pname_to_vobh(stg.c_str(), 0, 0, &first), TBS_ST_OK);
    vob_vob_h_t second = nullptr;
    // A second lookup returns the same handle. The replica uuid it was given is non-null, yet no
    // replica_uuid file is written.
    ASSERT_EQ(map_stg_pname_to_vobh(stg.c_str(), 0, 0, &second), TBS_ST_OK);
    EXPECT_EQ(first, second);
    EXPECT_FALSE(tbs_uuid_eq(&first->replica_oid, &TBS_UUID_NULL));
    EXPECT_FALSE(fs::exists(stg + "/replica_uuid"));
    EXPECT_STREQ(first->local_stg_pname, stg.c_str());

    vob_vob_h_t none = nullptr;
    // With a second argument of 1, the parent directory, which has no vob_oid file of its own, is
    // refused.
    EXPECT_EQ(map_stg_pname_to_vobh(path("stg").c_str(), 1, 0, &none), TBS_ST_FAILED);
}

TEST_F(Registry, PoolKindsAndModes) {
    const tbs_oid_t vob = as_oid(fresh_uuid());
    const tbs_uuid_t replica = fresh_uuid();
    vob_vob_h_t &vobh = keep(nullptr);
    ASSERT_EQ(map_long_register_replica(&replica, &vob, nullptr, "/stg/p", "hvhost1", "/stg/p", 0, 0, &vobh),
              TBS_ST_OK);
    struct Case {
        int kind;
        tbs_status_t status;
        const char *leaf;
    };
    // Kinds 1, 2 and 3 give the leaves s, d and c. Kinds 0 and 4 fail with a message and leave the
    // leaf null.
    for (const Case &c : {Case{0, TBS_ST_FAILED, nullptr}, Case{1, TBS_ST_OK, "s"}, Case{2, TBS_ST_OK, "d"},
                          Case{3, TBS_ST_OK, "c"}, Case{4, TBS_ST_FAILED, nullptr}}) {
        hvtest::Messages messages;
        const char *leaf = nullptr;
        EXPECT_EQ(map_get_pool_dir_pname(vobh, c.kind, 1, &leaf), c.status) << c.kind;
        EXPECT_STREQ(leaf, c.leaf);
        EXPECT_EQ(messages.err.empty(), c.status == TBS_ST_OK);
    }

    const tbs_oid_t originator = as_oid(fresh_uuid());
    const tbs_oid_t stranger = as_oid(fresh_uuid());
    // Replay is turned on with an originator. Repair succeeds with the same originator and is
    // refused, with a message, for a different one.
    ASSERT_EQ(map_set_replay(vobh, 1, &originator), TBS_ST_OK);
    EXPECT_EQ(map_set_repair(vobh, 1, &originator), TBS_ST_OK);
    {
        hvtest::Messages messages;
        EXPECT_EQ(map_set_repair(vobh, 0, &stranger), TBS_ST_FAILED);
        EXPECT_NE(messages.err.find("Given originator OID does not match the stored OID"), std::string::npos);
    }
    // Turns replay off again before TearDown unregisters the handle.
    map_set_replay(vobh, 0, nullptr);
}

}  // namespace
