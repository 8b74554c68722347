// Mount lookups: the driver road (pathnames, the mount-table walk, identifiers, pool maps,
// roots), the snapshot road through a stand-in snapshot-view layer, the driver switches, and
// the handle lookups over them.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

#include "hvtest/fresh_home.h"
#include "hvtest/id_text.h"
#include "hvtest/messages.h"
#include "kssvclib/stg.h"
#include "map/map_internal.h"
#include "obj/snapshot_fixture.h"
#include "tbssvclib/tbs_msg.h"
#include "tbssvclib/tbs_vvfs.h"
#include "viewclilib/view_ws.h"
#include "vobstorlib/map_mode.h"
#include "vobstorlib/map_mount.h"
#include "vobstorlib/vob_ob_mount.h"
#include "vvfsclilib/vvfs_standin.h"
#include "xdrlib/rgy.h"

namespace {

// The snapshot-view layer of these tests (the double of ob/snapshot_fixture.h): what its
// lookups answer, and how often they were asked.
vobtest::SnapshotLookup &snapshot = vobtest::snapshot_view.lookup;

// One VOB as the mount table and the registry see it: its family identifier in object-id form, and
// the identifier of one replica.
struct Vob {
    tbs_oid_t oid;
    tbs_uuid_t replica;
};

// Generates a fresh family uuid only to derive the oid, then drops it, and generates a separate
// replica uuid. Each call therefore gives a new oid and replica pair, as long as the generated
// uuids differ.
Vob fresh_vob() {
    Vob vob{};
    tbs_uuid_t family;
    tbs_uuid_gen(&family);
    tbs_uuid_to_oid(&family, &vob.oid);
    tbs_uuid_gen(&vob.replica);
    return vob;
}

using hvtest::text;

// Handles have no database here: registration's access check passes as in a server process.
class Mounts : public FreshHome {
protected:
    // The order matters. Server mode is set before any handle is registered. The driver's counters
    // and the snapshot answers are reset so every count in a test starts at zero. The switches are
    // cleared, and only then are the two mount lines written: p with one pool map and q with none.
    void SetUp() override {
        FreshHome::SetUp();
        map_set_server();
        vvfs_standin_reset();
        // Replaces the whole answer set, so status, identifiers, is_root and the call count from
        // an earlier test do not leak into this one.
        snapshot = vobtest::SnapshotLookup{};
        switches(0);
        p_ = fresh_vob();
        q_ = fresh_vob();
        // The table text is rebuilt from empty, so every test's vvfs/mounts begins with exactly
        // the p and q lines.
        mounts_ = "";
        mount("/vobs/p", "/net/stg/p.vbs", "/stg/p.vbs", "hvhost1", p_, "poolmap=s\\sdft:/fast/sdft");
        mount("/vobs/q", "/net/stg/q.vbs", "/stg/q.vbs", "hvhost2", q_, "");
    }
    void TearDown() override {
        // Handles are found by replica, so a test that never registered p or q gives null and is
        // skipped. Tests that unregister their own handles are handled the same way.
        for (vob_vob_h_t vobh : {map_find_vobinfo_by_replica(&p_.replica), map_find_vobinfo_by_replica(&q_.replica)}) {
            if (vobh != nullptr) map_unregister_vob(&vobh);
        }
        // Clears server state after the handles are gone, then resets the driver so no injected
        // failure carries into the next test.
        map_internal::clear_server_for_tests();
        vvfs_standin_reset();
        FreshHome::TearDown();
    }

    // The host config holds only vvfs_ws_flags, in decimal. Each call rewrites the file, so
    // switches replace one another rather than adding up.
    void switches(unsigned int bits) { write_file("config/host", "vvfs_ws_flags=" + std::to_string(bits) + "\n"); }

    void mount(const std::string &tag, const std::string &local, const std::string &server, const std::string &host,
               const Vob &vob, const std::string &options) {
        // One tab-separated line: tag, local storage, server storage, host, VOB oid, replica,
        // options. The whole accumulated table is rewritten, so a second line for the same oid is
        // added beside the first, not in its place.
        mounts_ += tag + "\t" + local + "\t" + server + "\t" + host + "\t" + text(vob.oid) + "\t" + text(vob.replica) +
                   "\t" + options + "\n";
        write_file("vvfs/mounts", mounts_);
    }

    // The replica in the object registry and, with a tag, in the default region's tags.
    static void registered(const Vob &vob, const char *host, const char *server, const char *tag,
                           const char *network) {
        tbs_uuid_t family;
        tbs_oid_to_uuid(&vob.oid, &family);
        // The object record is keyed by replica and carries the host, the server storage and the
        // family uuid taken back out of the oid.
        ASSERT_EQ(rgy_add_vob_object(nullptr, &vob.replica, host, server, &family, 0, nullptr), TBS_ST_OK);
        // A null tag stops after the object record. SnapshotStringsNeedTheReplicasRegistryEntries
        // relies on this to leave the tag and network path unavailable.
        if (tag == nullptr) return;
        rgy_entry_t entry = nullptr;
        ASSERT_EQ(rgy_create_entry(RGY_CLASS_VOB_TAG, &entry), TBS_ST_OK);
        // Tag, host and network path are string items. The replica goes in through the uuid setter
        // below.
        for (const auto &[item, value] : {std::pair{RGY_ITEM_TAG, tag}, std::pair{RGY_ITEM_HOST, host},
                                          std::pair{RGY_ITEM_GLOBAL_PATH, network}}) {
            rgy_setstring_in_entry(entry, item, value);
        }
        rgy_setuuid_in_entry(entry, RGY_ITEM_REPLICA_UUID, &vob.replica);
        ASSERT_EQ(rgy_add_entry(entry, nullptr), TBS_ST_OK);
        // The entry is freed once it has been added. Later lookups in the same test still find the
        // tag through the registry.
        rgy_delete_entry(entry);
    }

    // Everything mfs_mount_pname_to_vob_info hands back: status, both identifiers, four string
    // buffers passed with their sizes in argument order, and the mounted flag. The flag starts at
    // -1 so a call that leaves it untouched can be told apart.
    struct Info {
        tbs_status_t status;
        tbs_oid_t oid{};
        tbs_uuid_t replica{};
        char a[1024] = "";
        char b[1024] = "";
        char c[256] = "";
        char d[1024] = "";
        int mounted = -1;
    };
    // lookup and snapshot_allowed pass straight through. The defaults of 0 and 1 leave the
    // snapshot road open; DriverSwitchesChooseTheRoad passes 0 as the last argument to close it.
    static Info info(const char *pname, int lookup = 0, int snapshot_allowed = 1) {
        Info out{};
        out.status = mfs_mount_pname_to_vob_info(pname, lookup, snapshot_allowed, &out.oid, &out.replica,
                                                 sizeof out.a, out.a, sizeof out.b, out.b, sizeof out.c, out.c,
                                                 sizeof out.d, out.d, &out.mounted);
        return out;
    }

    // p_ is mounted at /vobs/p with the s\sdft pool map. q_ is mounted at /vobs/q with no options.
    Vob p_{};
    Vob q_{};
    // Accumulated mount-table text; mount() appends to it and writes it out whole.
    std::string mounts_;
};

TEST_F(Mounts, APathnameUnderAMountedVobGivesItsMount) {
    // A file deep below the mount resolves to the mount itself, with all four strings filled and
    // mounted set to 1.
    const Info found = info("/vobs/p/src/main.c");
    ASSERT_EQ(found.status, TBS_ST_OK);
    EXPECT_EQ(text(found.oid), text(p_.oid));
    EXPECT_EQ(text(found.replica), text(p_.replica));
    EXPECT_STREQ(found.a, "/vobs/p");
    EXPECT_STREQ(found.b, "/net/stg/p.vbs");
    EXPECT_STREQ(found.c, "hvhost1");
    EXPECT_STREQ(found.d, "/stg/p.vbs");
    EXPECT_EQ(found.mounted, 1);

    // The same through a view's name space; the snapshot layer is never asked.
    const Info in_view = info((path("vvfs/view") + "/v1/vobs/q/x").c_str());
    ASSERT_EQ(in_view.status, TBS_ST_OK);
    EXPECT_EQ(text(in_view.replica), text(q_.replica));
    EXPECT_EQ(snapshot.calls, 0);

    // The handle lookup exposes the same four strings as fields of a registered handle.
    vob_vob_h_t vobh = nullptr;
    ASSERT_EQ(vob_ob_mount_pname_to_vobh("/vobs/p/src", &vobh), TBS_ST_OK);
    EXPECT_STREQ(vobh->mount_dir_pname, "/vobs/p");
    EXPECT_STREQ(vobh->local_stg_pname, "/net/stg/p.vbs");
    EXPECT_STREQ(vobh->host, "hvhost1");
    EXPECT_STREQ(vobh->global_stg_pname, "/stg/p.vbs");
    vob_vob_h_t again = nullptr;
    // The l_ form on the mount directory returns the very same handle pointer, so the first
    // lookup's registration is reused rather than duplicated.
    ASSERT_EQ(vob_ob_l_mount_pname_to_vobh("/vobs/p", &again), TBS_ST_OK);
    EXPECT_EQ(again, vobh);
    // Seeded with a non-null dummy so the test can see a failed lookup clear the out-parameter.
    vob_vob_h_t none = reinterpret_cast<vob_vob_h_t>(&again);
    EXPECT_NE(vob_ob_mount_pname_to_vobh("/elsewhere/x", &none), TBS_ST_OK);
    EXPECT_EQ(none, nullptr);
}

TEST_F(Mounts, ATagTheDriverCannotResolveIsFoundByTheWalkIgnoringCase) {
    // The uppercase tag matches /vobs/q through the walk, and the result is the mount's own
    // spelling with mounted set to 1.
    const Info upper = info("/VOBS/Q");
    ASSERT_EQ(upper.status, TBS_ST_OK);
    EXPECT_EQ(text(upper.replica), text(q_.replica));
    EXPECT_STREQ(upper.a, "/vobs/q");
    EXPECT_EQ(upper.mounted, 1);
    // Without a buffer for the tag the walk uses its own.
    tbs_oid_t oid{};
    // Backslash separators and mixed case still find /vobs/p.
    ASSERT_EQ(mfs_mount_pname_to_vob_oid("\\Vobs\\P", &oid), TBS_ST_OK);
    EXPECT_EQ(text(oid), text(p_.oid));
    // Only whole tags match; drive-style and relative pathnames are not walked for.
    EXPECT_EQ(info("/VOBS/Q/src").status, TBS_ST_NOT_FOUND);
    // The drive-letter form is refused with NO_SUCH_FILE, a different status from the walk's
    // NOT_FOUND.
    EXPECT_EQ(info("X:\\vobs\\q").status, TBS_ST_NO_SUCH_FILE);
    // The total number of driver queries made by the lookups in this test. Any change in how often
    // these lookups ask the driver breaks this count.
    EXPECT_EQ(vvfs_standin_calls(VVFS_OP_VOB_INFO), 3u + 2u + 4u + 1u);
}

TEST_F(Mounts, DriverSwitchesChooseTheRoad) {
    // The snapshot layer will answer with p's identifiers; registered() supplies the strings that
    // layer does not give.
    snapshot.status = TBS_ST_OK;
    snapshot.vob_oid = p_.oid;
    snapshot.replica_uuid = p_.replica;
    registered(p_, "hvhost1", "/stg/p.vbs", "/vobs/p", "/net/stg/p.vbs");

    // With no driver, the pathname goes to the snapshot layer and the strings come from the
    // registry. mounted is 0 and the driver is never queried.
    switches(TBS_VVFS_WS_NO_DRIVER);
    const Info snap = info("/work/sv/vobs/p/a.c");
    ASSERT_EQ(snap.status, TBS_ST_OK);
    EXPECT_EQ(snap.mounted, 0);
    EXPECT_EQ(text(snap.replica), text(p_.replica));
    EXPECT_STREQ(snap.a, "/vobs/p");
    EXPECT_STREQ(snap.c, "hvhost1");
    EXPECT_STREQ(snap.d, "/stg/p.vbs");
    EXPECT_STREQ(snap.b, "/net/stg/p.vbs");
    EXPECT_EQ(vvfs_standin_calls(VVFS_OP_VOB_INFO), 0u);
    // Even "." resolves on this road. last_follow keeps the follow argument the snapshot layer
    // last received, expected to be 1.
    EXPECT_EQ(info(".").status, TBS_ST_OK);
    EXPECT_EQ(snapshot.last_follow, 1);
    // Without the snapshot road the driver, absent, answers.
    EXPECT_EQ(info("/vobs/p", 0, 0).status, TBS_ST_NOT_APPLICABLE);

    // Both bits set: no driver and no snapshot road, so the lookup does not apply.
    switches(TBS_VVFS_WS_NO_DRIVER | TBS_VVFS_WS_DRIVER_ONLY);
    EXPECT_EQ(info("/work/sv/vobs/p/a.c").status, TBS_ST_NOT_APPLICABLE);

    // Driver first; a pathname it does not know goes to the snapshot layer unless bit 1.
    switches(0);
    // The count before the driver-first checks, so each check below measures only its own calls.
    const int asked = snapshot.calls;
    // A mounted pathname is answered by the driver, and the snapshot count does not move.
    EXPECT_EQ(info("/vobs/q/x").mounted, 1);
    EXPECT_EQ(snapshot.calls, asked);
    // An unmounted pathname falls through to the snapshot layer: one more call.
    EXPECT_EQ(info("/work/sv/vobs/p/a.c").status, TBS_ST_OK);
    EXPECT_EQ(snapshot.calls, asked + 1);
    switches(TBS_VVFS_WS_DRIVER_ONLY);
    EXPECT_EQ(info("/work/sv/vobs/p/a.c").status, TBS_ST_NOT_FOUND);
    EXPECT_EQ(snapshot.calls, asked + 1);
}

TEST_F(Mounts, SnapshotStringsNeedTheReplicasRegistryEntries) {
    switches(TBS_VVFS_WS_NO_DRIVER);
    snapshot.status = TBS_ST_OK;
    snapshot.vob_oid = q_.oid;
    snapshot.replica_uuid = q_.replica;
    // Registered without a tag entry, so the tag and the network path cannot be found.
    registered(q_, "hvhost2", "/stg/q.vbs", nullptr, nullptr);
    // Asking for every string fails as NO_SUCH_FILE.
    EXPECT_EQ(info("/work/sv/vobs/q").status, TBS_ST_NO_SUCH_FILE);
    tbs_uuid_t replica{};
    char d[1024];
    // Zero sizes with null buffers mark strings as not wanted. Asking only for the replica and the
    // server storage succeeds, and the server storage comes from the object record.
    ASSERT_EQ(mfs_mount_pname_to_vob_info("/work/sv/vobs/q", 0, 1, nullptr, &replica, 0, nullptr, 0, nullptr, 0,
                                          nullptr, sizeof d, d, nullptr),
              TBS_ST_OK);
    EXPECT_STREQ(d, "/stg/q.vbs");
    char small[4];
    // Now tagged. "/vobs/q" needs 8 bytes with its terminator, more than the 4 available, so the
    // result is NAME_TOO_LONG.
    registered(q_, "hvhost2", "/stg/q.vbs", "/vobs/q", "/net/stg/q.vbs");
    EXPECT_EQ(mfs_mount_pname_to_vob_info("/work/sv/vobs/q", 0, 1, nullptr, nullptr, sizeof small, small, 0, nullptr,
                                          0, nullptr, 0, nullptr, nullptr),
              TBS_ST_NAME_TOO_LONG);
    // The snapshot layer's own failure status is passed through unchanged.
    snapshot.status = TBS_ST_NOT_FOUND;
    EXPECT_EQ(info("/work/sv/vobs/q").status, TBS_ST_NOT_FOUND);
}

TEST_F(Mounts, InterruptedDriverCallsAreRepeatedAHundredTimesAtMost) {
    // The driver fails with EINTR MFS_MAX_INTERRUPT_REPEATS times and then answers. With the
    // hundred repeats the test name gives, that makes 101 calls and success.
    vvfs_standin_fail(VVFS_OP_VOB_INFO, EINTR, TBS_ST_OK, MFS_MAX_INTERRUPT_REPEATS);
    EXPECT_EQ(info("/vobs/p").status, TBS_ST_OK);
    EXPECT_EQ(vvfs_standin_calls(VVFS_OP_VOB_INFO), MFS_MAX_INTERRUPT_REPEATS + 1u);

    vvfs_standin_reset();
    // A count of -1 makes every call fail. The lookup stops after the same number of calls,
    // returns EINTR's status, leaves mounted at 0 and logs a vvfs_cmd message.
    vvfs_standin_fail(VVFS_OP_VOB_INFO, EINTR, TBS_ST_OK, -1);
    hvtest::Messages messages;
    const Info interrupted = info("/vobs/p");
    EXPECT_EQ(interrupted.status, tbs_errno2status(EINTR));
    EXPECT_EQ(interrupted.mounted, 0);
    EXPECT_EQ(vvfs_standin_calls(VVFS_OP_VOB_INFO), MFS_MAX_INTERRUPT_REPEATS + 1u);
    EXPECT_NE(messages.err.find("vvfs_cmd"), std::string::npos);

    // Other system errors are not repeated.
    vvfs_standin_reset();
    // EACCES becomes TBS_ST_NO_PERMISSION after a single driver call.
    vvfs_standin_fail(VVFS_OP_VOB_INFO, EACCES, TBS_ST_OK, -1);
    int mounted = -1;
    EXPECT_EQ(mfs_replica_uuid_is_mounted(&p_.replica, &mounted), TBS_ST_NO_PERMISSION);
    EXPECT_EQ(vvfs_standin_calls(VVFS_OP_VOB_INFO), 1u);
}

TEST_F(Mounts, IdentifiersGiveMountDirectories) {
    char dir[64];
    int answer = -1;
    // The oid is matched against the mount table, giving q's tag.
    ASSERT_EQ(mfs_vob_oid_to_mount_dir_pname(&q_.oid, sizeof dir, dir, &answer), TBS_ST_OK);
    EXPECT_STREQ(dir, "/vobs/q");
    EXPECT_EQ(answer, 1);
    ASSERT_EQ(mfs_replica_uuid_to_mount_dir_pname(&p_.replica, sizeof dir, dir), TBS_ST_OK);
    EXPECT_STREQ(dir, "/vobs/p");
    const Vob absent = fresh_vob();
    // A replica with no mount line is not found.
    EXPECT_EQ(mfs_replica_uuid_to_mount_dir_pname(&absent.replica, sizeof dir, dir), TBS_ST_NOT_FOUND);

    // Mounted for every driver status but 1002; the status is that of reaching the driver.
    int mounted = -1;
    ASSERT_EQ(mfs_replica_uuid_is_mounted(&p_.replica, &mounted), TBS_ST_OK);
    EXPECT_EQ(mounted, 1);
    ASSERT_EQ(mfs_replica_uuid_is_mounted(&absent.replica, &mounted), TBS_ST_OK);
    EXPECT_EQ(mounted, 0);
    // One driver answer carrying TBS_ST_FAILED is not the one status that means unmounted. The
    // absent replica therefore reads as mounted, while the call itself reports OK.
    vvfs_standin_fail(VVFS_OP_VOB_INFO, 0, TBS_ST_FAILED, 1);
    ASSERT_EQ(mfs_replica_uuid_is_mounted(&absent.replica, &mounted), TBS_ST_OK);
    EXPECT_EQ(mounted, 1);
    // With no driver the question does not apply, and mounted is forced to 0.
    switches(TBS_VVFS_WS_NO_DRIVER);
    EXPECT_EQ(mfs_replica_uuid_is_mounted(&p_.replica, &mounted), TBS_ST_NOT_APPLICABLE);
    EXPECT_EQ(mounted, 0);
}

TEST_F(Mounts, VobOidLookupsTakeTheMountElseTheTaggedReplica) {
    vob_vob_h_t vobh = nullptr;
    int flag = -1;
    // A mounted VOB gives flag 1 and a handle holding p's replica and its mount tag.
    ASSERT_EQ(vob_ob_vob_oid_to_vobh(&p_.oid, &vobh, &flag), TBS_ST_OK);
    EXPECT_EQ(flag, 1);
    EXPECT_EQ(text(vobh->replica_oid), text(p_.replica));
    EXPECT_STREQ(vobh->mount_dir_pname, "/vobs/p");
    vob_vob_h_t held = nullptr;
    // The mounted-only lookup returns the handle already registered above.
    ASSERT_EQ(vob_ob_mounted_vob_oid_to_vobh(&p_.oid, &held, nullptr), TBS_ST_OK);
    EXPECT_EQ(held, vobh);

    // An unmounted VOB: its tagged replica from the registry, or nothing without the fallback.
    const Vob r = fresh_vob();
    // r gets a tag and an object record but no mount line.
    registered(r, "hvhost3", "/stg/r.vbs", "/vobs/r", "/net/stg/r.vbs");
    {
        hvtest::Messages messages;
        vob_vob_h_t mounted_only = nullptr;
        // The mounted-only lookup fails, clears its out-parameter, and logs both messages with r's
        // oid in text form.
        EXPECT_EQ(vob_ob_mounted_vob_oid_to_vobh(&r.oid, &mounted_only, nullptr), TBS_ST_NOT_FOUND);
        EXPECT_EQ(mounted_only, nullptr);
        EXPECT_NE(messages.err.find("VOB is not mounted"), std::string::npos);
        EXPECT_NE(messages.err.find("Unable to locate versioned object base with object id: \"" + text(r.oid)),
                  std::string::npos);
    }
    vob_vob_h_t tagged = nullptr;
    flag = -1;
    // The general lookup falls back to r's tagged replica and still sets flag to 1.
    ASSERT_EQ(vob_ob_vob_oid_to_vobh(&r.oid, &tagged, &flag), TBS_ST_OK);
    EXPECT_EQ(flag, 1);
    // Unregistered so the genl call below builds the handle afresh.
    map_unregister_vob(&tagged);
    int not_mounted = -1;
    // Built from the registry: no mount directory, host and local path from the tag entry, and
    // not_mounted set to 1.
    ASSERT_EQ(map_vob_oid_to_vobh_genl(&r.oid, 1, 0, &tagged, &not_mounted, nullptr), TBS_ST_OK);
    EXPECT_EQ(not_mounted, 1);
    EXPECT_EQ(text(tagged->replica_oid), text(r.replica));
    EXPECT_EQ(tagged->mount_dir_pname, nullptr);
    EXPECT_STREQ(tagged->host, "hvhost3");
    EXPECT_STREQ(tagged->local_stg_pname, "/net/stg/r.vbs");
    const char *host = nullptr;
    const char *global = nullptr;
    // The server storage pathname comes from r's object record.
    ASSERT_EQ(map_get_fsname(tagged, &host, &global), TBS_ST_OK);
    EXPECT_STREQ(global, "/stg/r.vbs");
    // Held without a mount directory: given out as it is.
    vob_vob_h_t again = nullptr;
    ASSERT_EQ(vob_ob_vob_oid_to_vobh(&r.oid, &again, nullptr), TBS_ST_OK);
    EXPECT_EQ(again, tagged);
    map_unregister_vob(&tagged);

    const Vob unknown = fresh_vob();
    hvtest::Messages messages;
    vob_vob_h_t none = nullptr;
    // This form fails without a message. The vob_ob form below logs the registry message for the
    // same oid.
    EXPECT_EQ(map_vob_oid_to_vobh_genl(&unknown.oid, 1, 1, &none, nullptr, nullptr), TBS_ST_NOT_FOUND);
    EXPECT_EQ(messages.err, "");
    EXPECT_EQ(vob_ob_vob_oid_to_vobh(&unknown.oid, &none, nullptr), TBS_ST_NOT_FOUND);
    EXPECT_NE(messages.err.find("Unable to find replica in registry"), std::string::npos);
}

TEST_F(Mounts, MountDirectoryOfAHandleComesFromTheDriver) {
    vob_vob_h_t vobh = nullptr;
    // Registered by replica with only the local storage given. The mount directory is left to be
    // fetched from the driver when asked.
    ASSERT_EQ(map_long_register_replica(&q_.replica, &q_.oid, nullptr, "/net/stg/q.vbs", nullptr, nullptr, 1, 1, &vobh),
              TBS_ST_OK);
    const char *dir = nullptr;
    ASSERT_EQ(map_get_mount_dir_pname(vobh, 1, 0, &dir), TBS_ST_OK);
    EXPECT_STREQ(dir, "/vobs/q");
    // Once the mount directory is known, the any-name lookup yields the same tag.
    EXPECT_STREQ(map_get_any_vob_name(vobh), "/vobs/q");
}

TEST_F(Mounts, PoolMapsFromTheDriverElseTheRegistry) {
    // Server state is cleared so the handle below stands alone: made by map_new_vobinfo, never
    // registered.
    map_internal::clear_server_for_tests();
    vob_vob_h_t vobh = map_new_vobinfo();
    ASSERT_NE(vobh, nullptr);
    vobh->replica_oid = p_.replica;
    // A second line for p with two maps. Only the first line's single map is returned, so the
    // first matching mount line wins.
    mount("/vobs/p2", "/net/p2", "/stg/p2", "hvhost1", p_, "poolmap=s\\a:/fast/a,poolmap=d\\b:/fast/b");
    ASSERT_EQ(map_fill_in_poolmaps(vobh, 0, nullptr), TBS_ST_OK);
    ASSERT_EQ(vobh->poolmaps.count, 1u);
    EXPECT_STREQ(vobh->poolmaps.pool_paths[0], "s\\sdft");
    // A non-empty result comes with its own storage area.
    EXPECT_NE(vobh->poolmap_area, STG_AREA_NULL);

    vobh->replica_oid = q_.replica;
    // q has no poolmap option: the count is 0 and no area is kept.
    ASSERT_EQ(map_fill_in_poolmaps(vobh, 0, nullptr), TBS_ST_OK);
    EXPECT_EQ(vobh->poolmaps.count, 0u);
    EXPECT_EQ(vobh->poolmap_area, STG_AREA_NULL);

    // Not mounted, or no driver: the tag's mount options in the registry.
    const Vob r = fresh_vob();
    rgy_entry_t entry = nullptr;
    ASSERT_EQ(rgy_create_entry(RGY_CLASS_VOB_TAG, &entry), TBS_ST_OK);
    rgy_setstring_in_entry(entry, RGY_ITEM_TAG, "/vobs/r2");
    rgy_setuuid_in_entry(entry, RGY_ITEM_REPLICA_UUID, &r.replica);
    rgy_setstring_in_entry(entry, RGY_ITEM_MOUNT_OPTIONS, "poolmap=c\\c:/fast/c");
    ASSERT_EQ(rgy_add_entry(entry, nullptr), TBS_ST_OK);
    rgy_delete_entry(entry);
    vobh->replica_oid = r.replica;
    // r has no mount line, so both with the driver and without it the maps come from the tag's
    // mount options in the registry.
    for (const unsigned int bits : {0u, unsigned(TBS_VVFS_WS_NO_DRIVER)}) {
        switches(bits);
        ASSERT_EQ(map_fill_in_poolmaps(vobh, 0, nullptr), TBS_ST_OK);
        ASSERT_EQ(vobh->poolmaps.count, 1u) << bits;
        EXPECT_STREQ(vobh->poolmaps.local_paths[0], "/fast/c");
    }

    // A failed driver answer leaves none; so does a failed allocation, with 1062.
    switches(0);
    vobh->replica_oid = p_.replica;
    // One EIO from the driver becomes its errno status, and the handle is left with no maps.
    vvfs_standin_fail(VVFS_OP_POOLMAPS, EIO, TBS_ST_OK, 1);
    EXPECT_EQ(map_fill_in_poolmaps(vobh, 0, nullptr), tbs_errno2status(EIO));
    EXPECT_EQ(vobh->poolmaps.count, 0u);
    // Only the pool-map area's blocks are refused; the in-process driver still answers.
    stg_set_allocator([](size_t size) -> void * { return size >= 8192 ? nullptr : std::malloc(size); });
    const tbs_status_t starved = map_fill_in_poolmaps(vobh, 0, nullptr);
    stg_set_allocator(nullptr);
    EXPECT_EQ(starved, TBS_ST_NO_MEMORY);
    EXPECT_EQ(vobh->poolmaps.count, 0u);
    EXPECT_EQ(vobh->poolmap_area, STG_AREA_NULL);

    uint32_t count = 1;
    // A count with no arrays to fill is an invalid argument.
    EXPECT_EQ(mfs_replica_uuid_to_poolmaps(&p_.replica, &count, nullptr, nullptr), TBS_ST_INVALID_ARG);
    map_free_vobinfo(vobh);
}

TEST_F(Mounts, RootsAndTheLeafSplit) {
    int root = -1;
    // Only the mount directory itself is a root; a subdirectory is not.
    ASSERT_EQ(mfs_is_vob_root("/vobs/p", &root), TBS_ST_OK);
    EXPECT_EQ(root, 1);
    ASSERT_EQ(mfs_is_vob_root("/vobs/p/src", &root), TBS_ST_OK);
    EXPECT_EQ(root, 0);
    // Inside mounts the driver answers every root question and the snapshot layer is never asked.
    EXPECT_EQ(snapshot.calls, 0);
    // Outside every mount the snapshot layer is asked; its answer stands when it has one.
    snapshot.status = TBS_ST_OK;
    snapshot.is_root = 1;
    ASSERT_EQ(mfs_is_vob_root("/work/sv/vobs/p", &root), TBS_ST_OK);
    EXPECT_EQ(root, 1);
    EXPECT_EQ(snapshot.calls, 1);
    // With the driver only, the snapshot layer's answer is not sought, so root reads 0.
    switches(TBS_VVFS_WS_DRIVER_ONLY);
    ASSERT_EQ(mfs_is_vob_root("/work/sv/vobs/p", &root), TBS_ST_OK);
    EXPECT_EQ(root, 0);
    // With no driver, even a mounted pathname is put to the snapshot layer, which now says not a
    // root.
    switches(TBS_VVFS_WS_NO_DRIVER);
    snapshot.is_root = 0;
    ASSERT_EQ(mfs_is_vob_root("/vobs/p", &root), TBS_ST_OK);
    EXPECT_EQ(root, 0);
    EXPECT_EQ(snapshot.last_follow, 1);
    switches(0);
    // The snapshot layer now reports not applicable, so the leaf splits below rest on the pathname
    // text and the driver.
    snapshot.status = TBS_ST_NOT_APPLICABLE;

    // A mount root splits into itself and ".", a bare name into "." and the name, and a trailing
    // "/." leaves its directory and ".".
    const struct {
        const char *pname;
        const char *dir;
        const char *leaf;
    } cases[] = {{"/vobs/p", "/vobs/p", "."},
                 {"/vobs/p/src/a.c", "/vobs/p/src", "a.c"},
                 {"name", ".", "name"},
                 {"/vobs/p/.", "/vobs/p", "."}};
    for (const auto &each : cases) {
        char dir[64];
        char leaf[16];
        ASSERT_EQ(mfs_strip_leaf(each.pname, sizeof dir, dir, sizeof leaf, leaf), TBS_ST_OK) << each.pname;
        EXPECT_STREQ(dir, each.dir) << each.pname;
        EXPECT_STREQ(leaf, each.leaf) << each.pname;
    }
    hvtest::Messages messages;
    char dir[4];
    char leaf[16];
    // "/vobs/p" needs 8 bytes and dir has 4. The failure is logged under lib/vob/mfs.
    EXPECT_EQ(mfs_strip_leaf("/vobs/p", sizeof dir, dir, sizeof leaf, leaf), TBS_ST_NAME_TOO_LONG);
    EXPECT_NE(messages.err.find("lib/vob/mfs"), std::string::npos);

    // A system error of the driver is reported with the pathname.
    vvfs_standin_fail(VVFS_OP_OBJ_INFO, EACCES, TBS_ST_OK, 1);
    EXPECT_EQ(mfs_is_vob_root("/vobs/p", &root), TBS_ST_NO_PERMISSION);
    EXPECT_NE(messages.err.find("Unable to access \"/vobs/p\""), std::string::npos);
}

TEST_F(Mounts, TheMountTableWalk) {
    mfs_mnt_handle_t walk{};
    ASSERT_EQ(mfs_vob_setmntent(&walk), TBS_ST_OK);
    mfs_mntent_t entry{};
    // Entries come back in mount-table order, each with type vvfs, empty options and word -1.
    ASSERT_EQ(mfs_vob_getmntent(&walk, &entry), TBS_ST_OK);
    EXPECT_STREQ(entry.vob_pname, "/vobs/p");
    EXPECT_STREQ(entry.stg_pname, "/net/stg/p.vbs");
    EXPECT_STREQ(entry.type, "vvfs");
    EXPECT_STREQ(entry.options, "");
    EXPECT_EQ(entry.word, -1);
    ASSERT_EQ(mfs_vob_getmntent(&walk, &entry), TBS_ST_OK);
    EXPECT_STREQ(entry.vob_pname, "/vobs/q");
    // Past the last line the walk reports NOT_FOUND.
    EXPECT_EQ(mfs_vob_getmntent(&walk, &entry), TBS_ST_NOT_FOUND);
    // Ending the walk clears mh, and a get on the ended walk is an invalid argument.
    mfs_vob_endmntent(&walk);
    EXPECT_EQ(walk.mh, nullptr);
    EXPECT_EQ(mfs_vob_getmntent(&walk, &entry), TBS_ST_INVALID_ARG);

    // Buffers that cannot be had: 1062 and a message, and the process goes on.
    hvtest::Messages messages;
    // Every allocation fails. The call returns instead of stopping the process and leaves vob_pn
    // null.
    stg_set_allocator([](size_t) -> void * { return nullptr; });
    const tbs_status_t starved = mfs_vob_setmntent(&walk);
    stg_set_allocator(nullptr);
    EXPECT_EQ(starved, TBS_ST_NO_MEMORY);
    EXPECT_NE(messages.err.find("malloc failed"), std::string::npos);
    EXPECT_EQ(walk.vob_pn, nullptr);
    // With no driver the walk does not apply, and no buffer is set up.
    switches(TBS_VVFS_WS_NO_DRIVER);
    EXPECT_EQ(mfs_vob_setmntent(&walk), TBS_ST_NOT_APPLICABLE);
    EXPECT_EQ(walk.vob_pn, nullptr);
}

TEST_F(Mounts, DefaultTagOfAPathname) {
    registered(p_, "hvhost1", "/stg/p.vbs", "/vobs/p", "/net/stg/p.vbs");
    char tag[64];
    // Inside a mount, the pathname gives the mount's tag.
    ASSERT_EQ(map_get_default_vobtag_by_pname("/vobs/p/src", 1, sizeof tag, tag), TBS_ST_OK);
    EXPECT_STREQ(tag, "/vobs/p");
    // Not in a mount but a tag of the default region: the pathname itself.
    const Vob r = fresh_vob();
    registered(r, "hvhost3", "/stg/r.vbs", "/vobs/r", "/net/stg/r.vbs");
    ASSERT_EQ(map_get_default_vobtag_by_pname("/vobs/r", 1, sizeof tag, tag), TBS_ST_OK);
    EXPECT_STREQ(tag, "/vobs/r");
    char small[4];
    // "/vobs/r" needs 8 bytes with its terminator, so a 4-byte buffer fails.
    EXPECT_EQ(map_get_default_vobtag_by_pname("/vobs/r", 1, sizeof small, small), TBS_ST_NAME_TOO_LONG);
    // Neither inside a mount nor a registered tag.
    EXPECT_EQ(map_get_default_vobtag_by_pname("/vobs/none", 1, sizeof tag, tag), TBS_ST_NOT_FOUND);
}

}  // namespace
