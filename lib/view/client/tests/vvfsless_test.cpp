// Pathname lookups in a snapshot view without the driver: the walk through the view server's
// name space of two VOBs, links, hijacked and view-private files, and the answers the
// extended status and the VOB library take from it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "hvtest/messages.h"
#include "tbssvclib/tbs_fstat.h"
#include "viewclilib/view_obj.h"
#include "viewclilib/view_vstat.h"
#include "viewclilib/view_ws.h"
#include "vobstorlib/map_mount.h"
#include "ws_standin_test.h"

namespace {

// The first argument to register_view for every view of this fixture. The second comes from
// next_view_, so each SetUp passes a new number.
constexpr unsigned char kFamily = 0x5d;
// Each VOB has its own replica uuid. A test can therefore tell from the replica, the file handle's
// uuid or the VOB oid which VOB a lookup ended in.
const tbs_uuid_t kVob{{0x5d, 0x0b, 0, 0, 0, 0, 0x40, 0, 0x80, 0, 0, 0, 0, 0, 0, 1}};
const tbs_uuid_t kReplica{{0x5d, 0x0c, 0, 0, 0, 0, 0x40, 0, 0x80, 0, 0, 0, 0, 0, 0, 1}};
const tbs_uuid_t kVob2{{0x5d, 0x0b, 0, 0, 0, 0, 0x40, 0, 0x80, 0, 0, 0, 0, 0, 0, 2}};
const tbs_uuid_t kReplica2{{0x5d, 0x0c, 0, 0, 0, 0, 0x40, 0, 0x80, 0, 0, 0, 0, 0, 0, 2}};

// What a lookup answered.
struct Found {
    // lookup always overwrites this with the walk's status, including failures.
    tbs_status_t status = TBS_ST_OK;
    // These are value-initialized. A test that compares fhandle with a zeroed handle therefore
    // passes whether the walk zeroed it or left it untouched.
    view_fhandle_t fhandle{};
    view_vstat_t vstat{};
    tbs_oid_t vob_oid{};
    tbs_uuid_t replica{};
    int is_link = 0;
    int is_vob_root = 0;
    // Its size, 256, is passed with it, so the walk's leaf name is bounded by this buffer.
    char leaf[256] = "";
};

// Each test gets a fresh snapshot view over the name table built in SetUp. Paths are given
// relative to the snapshot root and are resolved by the walk with no driver.
class WsDriverless : public WsStandinTest {
protected:
    // Two VOBs tagged "\vob" and "\vob2" in a view with a snapshot view at home/ws/sv.
    void SetUp() override {
        WsStandinTest::SetUp();
        register_vob("\\vob", kVob, kReplica);
        register_vob("\\vob2", kVob2, kReplica2);
        const std::string r = text_of(kReplica);
        const std::string r2 = text_of(kReplica2);
        // Every entry line repeats the replica text of its VOB. "back" targets d/../f, a relative
        // path through ".." that ends at f. "abs" targets \f, a path that starts at a separator.
        std::string table = "vob " + text_of(kVob) + " " + r + "\n" + "dir " + r + " d\n" + "file " + r + " d/e 5\n" +
                            "file " + r + " f 10\n" + "slink " + r + " back d/../f\n" + "slink " + r + " abs \\f\n";
        // A chain of 101 links, l0 -> l1 -> ... -> l100 -> f.
        for (int i = 0; i <= 100; ++i) {
            // Starting from l0, reaching f takes 101 links: 100 hops to l100, then l100 to f.
            // Starting from l95 it takes 6, which is what the budget test relies on.
            table += "slink " + r + " l" + std::to_string(i) + " " + (i == 100 ? "f" : "l" + std::to_string(i + 1)) + "\n";
        }
        // The second VOB holds only the file g, which is reached from the first VOB through "..".
        table += "vob " + text_of(kVob2) + " " + r2 + "\n" + "file " + r2 + " g 7\n";
        // view_ keeps the view's uuid so later tests can compare it with what view_get_xstat and
        // ws_get_view report.
        view_ = register_view(kFamily, next_view_++, "svtag", table);
        // The returned snapshot root is the prefix that lookup puts in front of every relative
        // path.
        root_ = make_snapshot(view_, "sv");
    }

    // Builds root_/relative and passes follow and no_hijack_check straight through. Outputs the
    // tests never read are given as nullptr. The status is returned inside Found rather than
    // asserted, so callers can expect failures.
    Found lookup(const std::string &relative, int follow, int no_hijack_check = 0) {
        Found found;
        const std::string pname = root_ + "/" + relative;
        found.status = view_ws_lookup_pn(pname.c_str(), follow, no_hijack_check, nullptr, &found.fhandle,
                                         &found.vstat, &found.vob_oid, nullptr, &found.is_link, &found.is_vob_root,
                                         &found.replica, nullptr, nullptr, sizeof found.leaf, found.leaf);
        return found;
    }

    tbs_uuid_t view_{};
    std::string root_;
    // This is shared by every test of the fixture in one process, so each SetUp registers under a
    // number no earlier test used.
    static inline unsigned char next_view_ = 1;
};

TEST_F(WsDriverless, DotDotInsideAVobResolvesAsThePathnameWithoutIt) {
    const Found direct = lookup("vob/f", 1);
    ASSERT_EQ(direct.status, TBS_ST_OK);
    const Found roundabout = lookup("vob/d/../f", 1);
    ASSERT_EQ(roundabout.status, TBS_ST_OK);
    // A handle equal byte for byte means "d/.." cancelled inside the VOB and the walk reached the
    // same object.
    EXPECT_EQ(std::memcmp(&direct.fhandle, &roundabout.fhandle, sizeof direct.fhandle), 0);
    // The leaf is the last name after resolution, "f", not the ".." that was spelled in the path.
    EXPECT_STREQ(roundabout.leaf, "f");
    EXPECT_TRUE(tbs_uuid_eq(&roundabout.replica, &kReplica));
    tbs_oid_t vob_oid{};
    tbs_uuid_to_oid(&kVob, &vob_oid);
    EXPECT_TRUE(tbs_oid_eq(&roundabout.vob_oid, &vob_oid));
    EXPECT_EQ(roundabout.vstat.mtype, VOB_MTYPE_VERSION);
}

TEST_F(WsDriverless, DotDotAtAVobRootCrossesIntoTheVobOfTheNextTag) {
    const Found crossed = lookup("vob/../vob2/g", 1);
    ASSERT_EQ(crossed.status, TBS_ST_OK);
    EXPECT_TRUE(tbs_uuid_eq(&crossed.replica, &kReplica2));
    // The file handle carries the replica of the VOB it belongs to. This shows the walk really
    // moved into the second VOB.
    EXPECT_TRUE(tbs_uuid_eq(&crossed.fhandle.uuid, &kReplica2));
    // g is a file inside vob2, so it is not a VOB root. The next lookup stops at vob2 itself,
    // which is.
    EXPECT_EQ(crossed.is_vob_root, 0);

    const Found vob_root = lookup("vob/../vob2", 1);
    ASSERT_EQ(vob_root.status, TBS_ST_OK);
    EXPECT_EQ(vob_root.is_vob_root, 1);
    // Nothing after ".." at a VOB root leaves no pathname to go on with.
    EXPECT_EQ(lookup("vob/..", 1).status, TBS_ST_NOT_APPLICABLE);
}

TEST_F(WsDriverless, LinksAreFollowedWithinTheirBudget) {
    const Found followed = lookup("vob/back", 1);
    ASSERT_EQ(followed.status, TBS_ST_OK);
    // Following a link yields the target's version but still reports that a link was passed.
    EXPECT_EQ(followed.is_link, 1);
    EXPECT_EQ(followed.vstat.mtype, VOB_MTYPE_VERSION);

    const Found link = lookup("vob/back", 0);
    ASSERT_EQ(link.status, TBS_ST_OK);
    // With follow 0 the link itself is the answer.
    EXPECT_EQ(link.vstat.mtype, VOB_MTYPE_SYMLINK);

    // The absolute target \f does not resolve to the VOB's f.
    EXPECT_EQ(lookup("vob/abs", 1).status, TBS_ST_NO_SUCH_FILE);
    EXPECT_EQ(lookup("vob/l95", 1).status, TBS_ST_OK);
    // The 6 links from l95 fit within the budget; the 101 from l0 do not, and fail with a status
    // of their own.
    EXPECT_EQ(lookup("vob/l0", 1).status, 1083);
}

TEST_F(WsDriverless, AHijackedFileIsViewPrivateUnlessFollowed) {
    std::filesystem::create_directories(root_ + "/vob");
    // "changed locally" is 15 bytes, the size the view-private answer must report.
    std::ofstream(root_ + "/vob/f") << "changed locally";
    control().set_personality("view.ws_modified", "vob/f");

    const Found hijacked = lookup("vob/f", 0);
    ASSERT_EQ(hijacked.status, TBS_ST_OK);
    EXPECT_EQ(hijacked.vstat.mtype, 19);
    EXPECT_TRUE(tbs_oid_eq(&hijacked.vstat.obj_oid, &WS_OID_WS_PVT));
    EXPECT_EQ(hijacked.vstat.fstat.size, 15u);
    const view_fhandle_t zero{};
    // A view-private answer carries no view file handle.
    EXPECT_EQ(std::memcmp(&hijacked.fhandle, &zero, sizeof zero), 0);

    // Following, or skipping the hijack check, both bypass the local copy and give the VOB's
    // version.
    EXPECT_EQ(lookup("vob/f", 1).vstat.mtype, VOB_MTYPE_VERSION);
    EXPECT_EQ(lookup("vob/f", 0, 1).vstat.mtype, VOB_MTYPE_VERSION);
}

TEST_F(WsDriverless, LocalFilesOutsideTheViewServersNames) {
    std::filesystem::create_directories(root_ + "/vob");
    std::ofstream(root_ + "/vob/private.txt") << "mine";
    std::ofstream(root_ + "/notes.txt") << "outside every VOB";

    const Found private_file = lookup("vob/private.txt", 0);
    ASSERT_EQ(private_file.status, TBS_ST_OK);
    // A local file the view server does not name gets the same meta type as the hijacked file.
    EXPECT_EQ(private_file.vstat.mtype, 19);
    // Another letter case than the file's true name is not the file.
    EXPECT_EQ(lookup("vob/PRIVATE.txt", 0).status, TBS_ST_NO_SUCH_FILE);
    // The root holds notes.txt but is outside any VOB tag, so this is not applicable. A name that
    // does not exist at all is reported as missing instead.
    EXPECT_EQ(lookup("notes.txt", 0).status, TBS_ST_NOT_APPLICABLE);
    EXPECT_EQ(lookup("absent.txt", 0).status, TBS_ST_NO_SUCH_FILE);
    // The root itself is no object of a VOB.
    EXPECT_EQ(view_ws_lookup_pn(root_.c_str(), 1, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                nullptr, nullptr, nullptr, 0, nullptr),
              TBS_ST_NOT_APPLICABLE);
}

TEST_F(WsDriverless, TheResolvedPathnameFollowsTheWalk) {
    ws_h_t *handle = nullptr;
    // The handle is opened on the snapshot root, and the paths given to it are relative to that
    // root.
    ASSERT_EQ(ws_get_handle(root_.c_str(), 0, &handle), TBS_ST_OK);
    char realpath[1024] = "";
    // "d/.." cancels to "vob/back", and the link then gives d/../f, which cancels to "vob\f". The
    // result uses backslashes.
    EXPECT_EQ(ws_lookup_realpath(handle, "vob/d/../back", 1, sizeof realpath, realpath), TBS_ST_OK);
    EXPECT_STREQ(realpath, "vob\\f");
    // The ".." at the first VOB's root crosses into vob2, so the real path names vob2 with no
    // trace of vob.
    EXPECT_EQ(ws_lookup_realpath(handle, "vob/../vob2/g", 1, sizeof realpath, realpath), TBS_ST_OK);
    EXPECT_STREQ(realpath, "vob2\\g");
    ws_free_handle(&handle);
}

TEST_F(WsDriverless, TheExtendedStatusAndTheVobLibraryAnswerWithoutADriver) {
    const std::string pname = root_ + "/vob/d/e";
    view_vstat_t vstat{};
    tbs_oid_t vob_oid{};
    tbs_uuid_t view_uuid{};
    tbs_uuid_t replica{};
    // Only the snapshot pathname is given, yet the view's uuid and the VOB's replica come back.
    ASSERT_EQ(view_get_xstat(pname.c_str(), 0, &vstat, &vob_oid, &view_uuid, nullptr, &replica), TBS_ST_OK);
    EXPECT_EQ(vstat.mtype, VOB_MTYPE_VERSION);
    EXPECT_TRUE(tbs_uuid_eq(&view_uuid, &view_));
    EXPECT_TRUE(tbs_uuid_eq(&replica, &kReplica));

    tbs_oid_t from_vob_library{};
    // The VOB library answers with the oid derived from kVob by tbs_uuid_to_oid, the same value
    // built below.
    ASSERT_EQ(mfs_mount_pname_to_vob_oid(pname.c_str(), &from_vob_library), TBS_ST_OK);
    tbs_oid_t expected{};
    tbs_uuid_to_oid(&kVob, &expected);
    EXPECT_TRUE(tbs_oid_eq(&from_vob_library, &expected));
}

TEST_F(WsDriverless, TheViewOfAPathname) {
    const std::string pname = root_ + "/vob/d";
    tbs_uuid_t uuid{};
    char tag[64] = "";
    char host[64] = "";
    char storage[256] = "";
    char host_pname[256] = "";
    char rest[256] = "";
    ASSERT_EQ(ws_get_view(pname.c_str(), &uuid, sizeof tag, tag, sizeof host, host, sizeof storage, storage,
                          sizeof host_pname, host_pname, sizeof rest, rest),
              TBS_ST_OK);
    EXPECT_TRUE(tbs_uuid_eq(&uuid, &view_));
    EXPECT_STREQ(tag, "svtag");
    EXPECT_STREQ(host, "hvhost1");
    EXPECT_STREQ(host_pname, "/views/svtag.vws");
    // rest is the path below the snapshot root, keeping its forward slashes.
    EXPECT_STREQ(rest, "vob/d");
    char small[4];
    // "vob/d" plus its terminator needs 6 bytes, more than the 4 given, so the call fails on
    // length. Every other output is skipped by a null pointer and zero size.
    EXPECT_EQ(ws_get_view(pname.c_str(), nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, sizeof small, small),
              TBS_ST_NAME_TOO_LONG);
    // A pathname outside the snapshot belongs to no view.
    EXPECT_EQ(ws_get_view(home("elsewhere").c_str(), &uuid, 0, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0,
                          nullptr),
              TBS_ST_NOT_APPLICABLE);
}

TEST_F(WsDriverless, WhetherATagNamesASnapshotView) {
    int is_snapshot = 0;
    EXPECT_EQ(view_ws_is_ws_tag("svtag", &is_snapshot), TBS_ST_OK);
    EXPECT_EQ(is_snapshot, 1);
    EXPECT_EQ(view_ws_is_ws_tag("nosuchtag", &is_snapshot), TBS_ST_NOT_FOUND);
    // An unknown tag resets the output to 0, even though the previous call set it to 1.
    EXPECT_EQ(is_snapshot, 0);
}

}  // namespace
