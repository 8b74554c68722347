// The per-user registry of snapshot views: values named by canonical roots, their removal,
// the lookup of the root that holds a pathname, and the list with tags and drive letters.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "hvtest/fresh_home.h"
#include "tbssvclib/tbs_ids.h"
#include "viewclilib/view_ws.h"
#include "viewclilib/view_ws_rgy.h"
#include "ws_handle.h"
#include "xdrlib/rgy.h"

namespace {

// One view uuid serves both the view.dat files written by make_root and the registry tag entry, so
// the registered list can pair a root with its tag.
const tbs_uuid_t kView{{0x7a, 0x11, 0x7e, 0x5f, 0, 0, 0x40, 0, 0x80, 0, 0, 0, 0, 0, 0, 1}};

// FreshHome gives each test its own home tree. ws_internal::reset_for_test runs before and after
// each test, so registrations and cached roots from one test are not seen by another.
class WsUserRegistry : public FreshHome {
protected:
    void SetUp() override {
        FreshHome::SetUp();
        ws_internal::reset_for_test();
    }
    void TearDown() override {
        ws_internal::reset_for_test();
        FreshHome::TearDown();
    }

    // ws_get_ws_list hands out count C strings. They are copied into a set, so order does not
    // matter and each root appears once, then freed with ws_free_ws_list.
    static std::set<std::string> registered() {
        unsigned int count = 0;
        char **pnames = nullptr;
        EXPECT_EQ(ws_get_ws_list(&count, &pnames), 0);
        std::set<std::string> roots(pnames, pnames + count);
        ws_free_ws_list(count, pnames);
        return roots;
    }

    // A directory with a view.dat naming kView.
    void make_root(const std::string &root) const {
        // A root is recognised on disk by view.dat, a single line of ws_oid and view_uuid in the
        // same form the library writes.
        std::filesystem::create_directories(root);
        char uuid[TBS_ID_DSTR_SIZE];
        std::ofstream(root + "/view.dat") << "ws_oid:0102030405060708090a0b0c0d0e0f10 view_uuid:"
                                          << tbs_uuid_to_dstr(&kView, uuid);
    }
};

TEST_F(WsUserRegistry, UnregisterRemovesTheCanonicalAndTheGivenNames) {
    // Maps drive X: to a UNC share, so "X:\v1\" has the canonical name "//srv/share/v1/".
    write_file("config/drives", "X: \\\\srv\\share\n");
    EXPECT_EQ(ws_register("X:\\v1\\"), 0);
    EXPECT_EQ(ws_register_ngpath("X:\\v1", 1), 0);
    EXPECT_EQ(ws_register("/other"), 0);
    const std::string hive = read_file("winreg/HKCU");
    // Hive lines are key=value. The canonical key uses forward slashes and keeps the trailing
    // slash, and the value is the name as the user gave it, without the trailing backslash.
    // ws_register_ngpath adds a second key under the drive form.
    EXPECT_NE(hive.find("\\Workspaces\\//srv/share/v1/=X:\\v1\n"), std::string::npos) << hive;
    EXPECT_NE(hive.find("\\Workspaces\\X:/v1=X:\\v1\n"), std::string::npos) << hive;
    // Both keys carry the value X:\v1, so the list shows that root once.
    EXPECT_EQ(registered(), (std::set<std::string>{"X:\\v1", "/other"}));

    // One unregister by the given name drops both the canonical key and the drive key.
    EXPECT_EQ(ws_unregister("X:\\v1"), 0);
    EXPECT_EQ(registered(), std::set<std::string>{"/other"});
    // Unregistering a name that was never registered still returns 0.
    EXPECT_EQ(ws_unregister("/never"), 0);
}

TEST_F(WsUserRegistry, AWebViewIsNotRegistered) {
    // A second argument of 1 registers nothing and still succeeds; 0 registers the root.
    EXPECT_EQ(ws_register2("/web/root", 1), 0);
    EXPECT_TRUE(registered().empty());
    EXPECT_EQ(ws_register2("/plain/root", 0), 0);
    EXPECT_EQ(registered(), std::set<std::string>{"/plain/root"});
}

TEST_F(WsUserRegistry, InASnapshotViewByRegistryAndByDisk) {
    const std::string root = path("views/r");
    std::filesystem::create_directories(root);
    ASSERT_EQ(ws_register(root.c_str()), 0);
    struct Case {
        int kind;
        bool view_dat;
        int in_ws;
    };
    // view.dat is written only from the third case on and is never removed, so the fourth case
    // also has it. Kind 1 finds the root from the registry alone, while kind 2 needs view.dat. In
    // every case found is the registered root.
    for (const Case c : {Case{1, false, 1}, Case{2, false, 0}, Case{2, true, 1}, Case{3, true, 1}}) {
        if (c.view_dat) make_root(root);
        int in_ws = -1;
        char found[1024] = "";
        EXPECT_EQ(ws_is_in_ws((root + "/a/b.c").c_str(), c.kind, &in_ws, nullptr, sizeof found, found), 0);
        EXPECT_EQ(in_ws, c.in_ws) << "kind " << c.kind;
        EXPECT_EQ(found, root);
    }
    int in_ws = 0;
    // Kind 4 is refused with 87 for this call.
    EXPECT_EQ(ws_is_in_ws(root.c_str(), 4, &in_ws, nullptr, 0, nullptr), 87);

    // A root on disk that is not registered yet is found and registered at once.
    const std::string other = path("views/unlisted");
    make_root(other);
    ws_h_t *handle = nullptr;
    // The handle points at the root found on disk, and the same call adds that root to the
    // registry.
    EXPECT_EQ(ws_is_in_ws((other + "/x").c_str(), 1, &in_ws, &handle, 0, nullptr), 0);
    EXPECT_EQ(in_ws, 1);
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(ws_get_pname(handle), other);
    ws_free_handle(&handle);
    EXPECT_EQ(registered().count(other), 1u);

    char small[8];
    // Eight bytes cannot hold the root plus its terminator, so the call returns 111.
    EXPECT_EQ(ws_is_in_ws((root + "/a").c_str(), 1, &in_ws, nullptr, sizeof small, small), 111);
    ws_enable_workspaces(0);
    // With snapshot views switched off, the lookup succeeds but reports in_ws 0 without consulting
    // the registry.
    EXPECT_EQ(ws_is_in_ws((root + "/a").c_str(), 1, &in_ws, nullptr, 0, nullptr), 0);
    EXPECT_EQ(in_ws, 0);
}

// Roots as long as any pathname the registry keeps are found.
TEST_F(WsUserRegistry, LongRootsMatch) {
    // The root is 802 characters: a slash, 400 'a', a slash and 400 'b'.
    const std::string root = "/" + std::string(400, 'a') + "/" + std::string(400, 'b');
    ASSERT_EQ(ws_register(root.c_str()), 0);
    int found = 0;
    char match[1024] = "";
    EXPECT_EQ(ws_rgy_find_root((root + "/file").c_str(), &found, sizeof match, match), 0);
    EXPECT_EQ(found, 1);
    EXPECT_EQ(match, root);
    // A sibling whose name merely begins like the root does not match.
    EXPECT_EQ(ws_rgy_find_root((root + "x/file").c_str(), &found, sizeof match, match), 0);
    EXPECT_EQ(found, 0);
    int is_root = 0;
    // A 1020-character name gives 111, the same code as the undersized buffer above.
    EXPECT_EQ(ws_is_ws_root(std::string(1020, 'c').c_str(), &is_root), 111);
}

TEST_F(WsUserRegistry, TheListShowsTagsAndDriveLetters) {
    const std::string drive_root = path("ydrive");
    // Maps Y: to a directory inside the fresh home, so registering "Y:\" registers that directory,
    // and the list shows it as "Y:".
    write_file("config/drives", "Y: " + drive_root + "\n");
    make_root(drive_root);
    const std::string untagged = path("views/untagged");
    std::filesystem::create_directories(untagged);
    char region[RGY_REGION_LEN];
    ASSERT_EQ(rgy_get_default_region(sizeof region, region), TBS_ST_OK);
    rgy_entry_t entry = nullptr;
    // A view-tag entry carrying kView, so the root whose view.dat names kView gets the tag "ytag".
    ASSERT_EQ(rgy_create_entry(RGY_CLASS_VIEW_TAG, &entry), TBS_ST_OK);
    rgy_setstring_in_entry(entry, RGY_ITEM_TAG, "ytag");
    rgy_setuuid_in_entry(entry, RGY_ITEM_VIEW_UUID, &kView);
    ASSERT_EQ(rgy_add_entry(entry, region), TBS_ST_OK);
    // Frees the local entry after it has been added to the region.
    rgy_delete_entry(entry);
    ASSERT_EQ(ws_register("Y:\\"), 0);
    ASSERT_EQ(ws_register(untagged.c_str()), 0);

    ws_registered_list_t list{};
    ASSERT_EQ(ws_get_registered_list(&list), 0);
    ASSERT_EQ(list.count, 2u);
    EXPECT_STREQ(list.roots[0], "Y:");
    EXPECT_STREQ(list.tags[0], "ytag");
    ASSERT_NE(list.uuids[0], nullptr);
    EXPECT_TRUE(tbs_uuid_eq(list.uuids[0], &kView));
    EXPECT_EQ(list.roots[1], untagged);
    // The untagged root has no view.dat, so both its tag and its uuid are null.
    EXPECT_EQ(list.tags[1], nullptr);
    EXPECT_EQ(list.uuids[1], nullptr);
    ws_free_registered_list(&list);
    // Freeing the list also resets count to 0.
    EXPECT_EQ(list.count, 0u);

    char root[64] = "";
    char tag[64] = "";
    // A nonzero result means a root was found for the uuid; root and tag receive "Y:" and "ytag".
    // The null uuid matches nothing and returns 0, and a zero-sized tag buffer with a null pointer
    // is accepted.
    EXPECT_NE(ws_get_view_by_uuid(&kView, sizeof root, root, sizeof tag, tag), 0);
    EXPECT_STREQ(root, "Y:");
    EXPECT_STREQ(tag, "ytag");
    EXPECT_EQ(ws_get_view_by_uuid(&TBS_UUID_NULL, sizeof root, root, 0, nullptr), 0);
}

}  // namespace
