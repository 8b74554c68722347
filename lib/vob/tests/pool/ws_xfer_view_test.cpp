// Snapshot-view transfers through the real view client: files of one VOB fetched over one
// file-server connection, and a cleartext handle on a temporary copy fetched through it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "fsrvclilib/hvfs.h"
#include "kssvclib/ks_home.h"
#include "tbssvclib/tbs_ids.h"
#include "ws_view_test.h"
#include "vobstorlib/map.h"
#include "viewclilib/view_handle.h"
#include "viewclilib/view_proc_table.h"
#include "viewclilib/view_ws.h"
#include "viewclilib/view_ws_xfer.h"
#include "xdrlib/rgy.h"

namespace {

namespace fs = std::filesystem;

// Reads the whole file in binary mode into one string; a file that cannot be opened gives an empty
// string, which then fails the equality checks below.
std::string contents(const std::string &pname) {
    std::ifstream in(pname, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The test VOB, tagged "\wsvob", whose data goes through the file-server stand-in.
class WsTransfer : public WsVobViewTest {
protected:
    // With tag set to false, the only VOB tag these tests rely on is the "\wsvob" entry that SetUp
    // adds for host_.
    vobtest::VobOptions vob_options() const override {
        vobtest::VobOptions options;
        options.tag = false;
        return options;
    }
    standin::StandinOptions standin_options() const override {
        standin::StandinOptions options = WsVobViewTest::standin_options();
        options.programs.push_back("hvfs");
        return options;
    }
    // Registers the file server for the replica and writes two source files under the replica
    // storage at s/ws. It then tags the VOB and resets the call counts last, so contacts() counts
    // only calls made by the test body.
    void SetUp() override {
        WsVobViewTest::SetUp();
        control().register_server(HVFS_PROGRAM_SHARED, replica().uuid, replica().stg, "hvfs_server");
        fs::create_directories(replica().stg + "/s/ws");
        std::ofstream(replica().stg + "/s/ws/a", std::ios::binary) << "first file";
        std::ofstream(replica().stg + "/s/ws/b", std::ios::binary) << "second file";
        add_entry(RGY_CLASS_VOB_TAG,
                  {{RGY_ITEM_TAG, "\\wsvob"}, {RGY_ITEM_HOST, host_}, {RGY_ITEM_GLOBAL_PATH, replica().stg}},
                  {{RGY_ITEM_REPLICA_UUID, &replica().uuid}});
        control().reset_calls();
    }

    std::uint32_t contacts() { return control().calls(HVFS_PROGRAM_SHARED, HVFS_PROC_contact); }
};

// The first receive creates the cache and its connection. The second receive is given the same
// cache and must keep the same hvfs pointer, so no second connection is opened.
TEST_F(WsTransfer, TwoFilesOfOneVobShareOneFileServerConnection) {
    ws_xfer_cache_t *cache = nullptr;
    ASSERT_EQ(ws_xfer_recvfile(1, &replica().uuid, "s/ws/a", home("a").c_str(), &cache), TBS_ST_OK);
    ASSERT_NE(cache, nullptr);
    // Saved so it can be compared after the second transfer, since the call may change the cache
    // pointer it is given.
    hvfs_h_t *const connection = cache->hvfs;
    EXPECT_NE(connection, nullptr);
    ASSERT_EQ(ws_xfer_recvfile(1, &replica().uuid, "s/ws/b", home("b").c_str(), &cache), TBS_ST_OK);
    EXPECT_EQ(contents(home("a")), "first file");
    EXPECT_EQ(contents(home("b")), "second file");
    ASSERT_NE(cache, nullptr);
    EXPECT_EQ(cache->hvfs, connection) << "the second file goes over the first one's connection";
    ws_xfer_free_cache(cache);

    // Without a cache the transfer opens a connection of its own.
    control().reset_calls();
    // A null cache makes the send open its own connection, which shows as a contact after the
    // reset. It overwrites s/ws/b on the replica with the contents of a, so that file reads "first
    // file" afterward.
    ASSERT_EQ(ws_xfer_sendfile(1, &replica().uuid, home("a").c_str(), "s/ws/b", nullptr), TBS_ST_OK);
    EXPECT_EQ(contents(replica().stg + "/s/ws/b"), "first file");
    EXPECT_GE(contacts(), 1u);
}

TEST_F(WsTransfer, ACleartextOfASnapshotViewIsATemporaryCopy) {
    const tbs_uuid_t view{{0x7a, 0x11, 0x7e, 0x60, 0, 0, 0x40, 0, 0x80, 0, 0, 0, 0, 0, 0, 1}};
    control().register_server(VIEW_PROGRAM, view, "/views/wsx.vws", "view_server");
    control().set_personality("view.prop.2", "1");
    add_entry(RGY_CLASS_VIEW_TAG,
              {{RGY_ITEM_TAG, "wsx"}, {RGY_ITEM_HOST, "hvhost1"}, {RGY_ITEM_GLOBAL_PATH, "/views/wsx.vws"}},
              {{RGY_ITEM_VIEW_UUID, &view}});
    // The view object entry goes in with in_region false, so rgy_add_entry gets a null region
    // rather than the default one.
    add_entry(RGY_CLASS_VIEW_OBJECT, {{RGY_ITEM_HOST, "hvhost1"}, {RGY_ITEM_HOST_PATH, "/views/wsx.vws"}},
              {{RGY_ITEM_VIEW_UUID, &view}}, false);
    tbs_uuid_t vob_uuid{};
    tbs_oid_to_uuid(&vob_oid_, &vob_uuid);
    const std::string r = text_of(replica().uuid);
    fs::create_directories(home("view_server/" + text_of(view)));
    // Each line after "vob" has its kind, the replica, a path, and the kind's data. "f" is a
    // 10-byte file whose cleartext is s/ws/a, the file SetUp wrote as "first file"; "d" is a
    // directory.
    std::ofstream(home("view_server/" + text_of(view) + "/namespace"))
        << "vob " << text_of(vob_uuid) << " " << r << "\n"
        << "file " << r << " f 10\n"
        << "cltxt " << r << " f s/ws/a\n"
        << "dir " << r << " d\n";

    const std::string root = home("sv");
    view_clnt_h_t *view_handle = nullptr;
    ASSERT_EQ(view_get_handle_by_uuid(&view, "", "", 1, &view_handle), TBS_ST_OK);
    ws_h_t *snapshot = nullptr;
    // The handle is freed right away; the lookups below need only the snapshot directory that
    // ws_create made at home("sv").
    ASSERT_EQ(ws_create(root.c_str(), view_handle, 0, 0, &snapshot), TBS_ST_OK);
    ws_free_handle(&snapshot);
    view_free_handle(view_handle);

    view_cltxt_h_t *cltxt = nullptr;
    // Below the snapshot root, the path names the VOB by its tag without the backslash, then the
    // file "f" from the name space.
    ASSERT_EQ(view_cltxt_get_handle((root + "/wsvob/f").c_str(), &cltxt), TBS_ST_OK);
    int from_view = 0;
    const char *pname = nullptr;
    // from_view 1 means the cleartext comes through the view: a temporary copy whose path contains
    // "vvfsless" and whose bytes come from s/ws/a.
    ASSERT_EQ(view_cltxt_get_pname(cltxt, &from_view, &pname), TBS_ST_OK);
    EXPECT_EQ(from_view, 1);
    const std::string copy = pname;
    EXPECT_NE(copy.find("vvfsless"), std::string::npos) << copy;
    EXPECT_EQ(contents(copy), "first file");
    // Freeing the handle sets the caller's pointer to null and removes the temporary copy from
    // disk.
    view_cltxt_free_handle(&cltxt);
    EXPECT_EQ(cltxt, nullptr);
    EXPECT_FALSE(fs::exists(copy));

    // A directory has no cleartext; a file on disk is its own.
    EXPECT_EQ(view_cltxt_get_handle((root + "/wsvob/d").c_str(), &cltxt), TBS_ST_IS_DIR);
    // A file written straight into the snapshot root belongs to no VOB. It is its own cleartext,
    // with from_view 0 and its own path, and freeing the handle leaves it on disk.
    std::ofstream(root + "/own.txt") << "local";
    ASSERT_EQ(view_cltxt_get_handle((root + "/own.txt").c_str(), &cltxt), TBS_ST_OK);
    ASSERT_EQ(view_cltxt_get_pname(cltxt, &from_view, &pname), TBS_ST_OK);
    EXPECT_EQ(from_view, 0);
    EXPECT_EQ(std::string(pname), root + "/own.txt");
    view_cltxt_free_handle(&cltxt);
    EXPECT_TRUE(fs::exists(root + "/own.txt"));
}

}  // namespace
