// Path-name resolution through the view client and the stand-in driver's dynamic views: the
// test VOB is mounted at /vobs/src, and two registered views show its element hello.c
// checked out (a view-private file that names only its element), each with its own
// checkout, while a third shows the selected version \main\1.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "branch/checkout_fixture.h"
#include "hvtest/id_text.h"
#include "hvtest/messages.h"
#include "tbssvclib/tbs_ids.h"
#include "tbssvclib/tbs_msg.h"
#include "ver/version_tree.h"
#include "viewclilib/view_vstat.h"
#include "vobstorlib/elem_w.h"
#include "vobstorlib/obj_w.h"
#include "vobstorlib/vob_resolve.h"
#include "vobstorlib/vob_utl_m.h"
#include "vvfsclilib/vvfs_standin.h"
#include "vvfsclilib/vvfs_view.h"

namespace {

namespace fs = std::filesystem;

using hvtest::text;

class ResolveInViews : public vobtest::VersionTree {
protected:
    void SetUp() override {
        VersionTree::SetUp();
        // The tests need HELVANE_HOME set; every setting and driver file below is written under
        // it.
        home_ = std::getenv("HELVANE_HOME");
        fs::create_directories(home_ + "/config");
        // Written on each SetUp, so the 0x1 flags that TheCurrentViewAndVobExtendedPathnames
        // writes never carry into another test; with 0 the current view can be found.
        std::ofstream(home_ + "/config/host") << "vvfs_ws_flags=0\n";
        fs::create_directories(home_ + "/vvfs");
        // One tab-separated mount record: mount directory, local and global storage, host, VOB oid
        // and replica oid, all taken from the fixture's VOB so the driver maps /vobs/src to vobh_.
        std::ofstream(home_ + "/vvfs/mounts")
            << "/vobs/src\t" << vobh_->local_stg_pname << "\t" << vobh_->global_stg_pname << "\t" << vobh_->host
            << "\t" << text(vobh_->vob_oid) << "\t" << text(vobh_->replica_oid) << "\n";
        // Only "mine" and "other" carry the fixture's view uuids, the views whose checkouts the
        // tests expect; "plain" gets a fresh one.
        tbs_uuid_t plain_uuid;
        tbs_uuid_gen(&plain_uuid);
        // Tag records: tag, global pathname, host, host pathname and uuid;
        // TheViewOfAPathOrOfItsParent reads the "other" record back field by field.
        std::ofstream(home_ + "/vvfs/tags") << "mine\t/views/mine.vws\tviewhost\t/stg/mine.vws\t" << text(view_uuid_)
                                            << "\nother\t/views/other.vws\totherhost\t/stg/other.vws\t"
                                            << text(view2_uuid_) << "\nplain\t/views/plain.vws\tviewhost\t"
                                            << "/stg/plain.vws\t" << text(plain_uuid) << "\n";
        vvfs_standin_reset();

        // hello.c is cataloged in the root directory's version, which gives the VOB side of every
        // hello.c lookup in all three views.
        tbs_dbid_t root_element = 0;
        root_version_ = directory(&root_element);
        write([&](db_db_h_t dbh) { return db_nsdir_ver_catalog_obj(dbh, root_version_, "hello.c", element_); });
        // Object records are path, a number, element oid and version oid; each view gets its root,
        // hello.c and the extended name hello.c@@\main\1.
        std::ofstream objects(home_ + "/vvfs/objects");
        for (const char *view : {"mine", "other", "plain"}) {
            const std::string root = root_of(view);
            // sub and private.txt exist on disk but get no object record, which is what makes them
            // "Not an element" and "Not a vob object" in MissingAndWrongKindsPrintTheirMessages.
            fs::create_directories(root + "/sub");
            std::ofstream(root + "/hello.c") << "text";
            std::ofstream(root + "/private.txt") << "text";
            objects << root << "\t3\t" << oid(root_element) << "\t" << oid(root_version_) << "\n";
            objects << root << "/hello.c@@\\main\\1\t8\t" << oid(element_) << "\t" << oid(v1_) << "\n";
            // In "plain" hello.c names v1_ directly; in "mine" and "other" the version field is
            // left empty, so the version has to come from that view's own checkout.
            if (std::string(view) == "plain") {
                objects << root << "/hello.c\t8\t" << oid(element_) << "\t" << oid(v1_) << "\n";
            } else {
                objects << root << "/hello.c\t19\t" << oid(element_) << "\t\n";
            }
        }
    }

    // For example root_of("mine") is home_ + "/vvfs/view/mine/vobs/src"; the same string is the
    // first field of that view's object records.
    std::string root_of(const std::string &view) const { return home_ + "/vvfs/view/" + view + "/vobs/src"; }
    // Gives the oid text as written into the object records; a failed lookup is reported as a test
    // failure.
    std::string oid(tbs_dbid_t object) {
        tbs_oid_t found{};
        EXPECT_EQ(map_obj_get_oid(vobh_, object, &found), TBS_ST_OK);
        return text(found);
    }

    std::string home_;
    // The root directory's version: it catalogs hello.c and is what the view roots resolve to.
    tbs_dbid_t root_version_ = 0;
};

// The same pathname resolves to a different version per view, and the extended name in "mine"
// overrides its checkout.
TEST_F(ResolveInViews, ACheckedOutFileGivesTheCheckedOutVersionOfItsView) {
    const struct {
        std::string pname;
        tbs_dbid_t version;
    } cases[] = {
        {root_of("mine") + "/hello.c", checkedout_},
        {root_of("other") + "/hello.c", fix_checkedout_},
        {root_of("plain") + "/hello.c", v1_},
        {root_of("mine") + "/hello.c@@\\main\\1", v1_},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.pname);
        vob_vob_h_t vobh = nullptr;
        tbs_dbid_t version = 0;
        // Quiet is 0 here, so any failure would also print; every case must come back on the
        // fixture's own VOB handle.
        ASSERT_EQ(vob_resolve_ver(c.pname.c_str(), 0, &vobh, &version), TBS_ST_OK);
        EXPECT_EQ(vobh, vobh_);
        EXPECT_EQ(version, c.version);
        tbs_dbid_t element = 0;
        // The element is the same for all four cases, checkout or not.
        ASSERT_EQ(vob_resolve_elem(c.pname.c_str(), 0, &vobh, &element), TBS_ST_OK);
        EXPECT_EQ(element, element_);
    }
    // The answers came from the driver: the extended status and the view of the checkouts.
    EXPECT_GT(vvfs_standin_calls(VVFS_OP_OBJ_INFO), 0u);
    EXPECT_GT(vvfs_standin_calls(VVFS_OP_VIEW_INFO), 0u);

    vob_vob_h_t vobh = nullptr;
    tbs_dbid_t dir_version = 0;
    // The view root itself resolves as a directory to the root version named by its object record.
    ASSERT_EQ(vob_resolve_nsdir(root_of("mine").c_str(), 0, 0, &vobh, &dir_version), TBS_ST_OK);
    EXPECT_EQ(dir_version, root_version_);
}

// Each failing case is run loud and quiet: loud gives TBS_ST_FAILED plus a message, quiet gives
// TBS_ST_NOT_FOUND and prints nothing.
TEST_F(ResolveInViews, MissingAndWrongKindsPrintTheirMessages) {
    const std::string root = root_of("mine");
    const struct {
        std::string pname;
        tbs_status_t (*resolve)(const char *, int, vob_vob_h_t *, tbs_dbid_t *);
        const char *message;
    } cases[] = {
        {root + "/nosuch.c", vob_resolve_elem, "Element name not found: \"%s\".\n"},
        {root + "/private.txt", vob_resolve_elem, "Not an element: \"%s\".\n"},
        {root + "/sub", vob_resolve_elem, "Not an element: \"%s\".\n"},
        {root + "/private.txt", vob_resolve_ver, "Not a vob object: \"%s\".\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.pname);
        for (const int quiet : {0, 1}) {
            hvtest::Messages messages;
            // Both outputs start non-empty so the checks below prove that a failure clears them to
            // null and 0.
            vob_vob_h_t vobh = vobh_;
            tbs_dbid_t object = 1;
            EXPECT_EQ(c.resolve(c.pname.c_str(), quiet, &vobh, &object), quiet ? TBS_ST_NOT_FOUND : TBS_ST_FAILED);
            EXPECT_EQ(vobh, nullptr);
            EXPECT_EQ(object, 0u);
            char expected[2048];
            // The expected text is the case's format with the pathname put in, so the whole
            // message must appear in the captured error output.
            std::snprintf(expected, sizeof expected, c.message, c.pname.c_str());
            if (quiet) {
                EXPECT_EQ(messages.err, "");
            } else {
                EXPECT_NE(messages.err.find(expected), std::string::npos) << messages.err;
            }
        }
    }
}

TEST_F(ResolveInViews, TheViewOfAPathOrOfItsParent) {
    hvtest::Messages messages;
    // Sized to hold the "other" answers: "/views/other.vws" takes 17 bytes with its terminator,
    // well inside 32.
    char tag[16] = "";
    char host[16] = "";
    char host_pname[32] = "";
    char global[32] = "";
    tbs_uuid_t uuid{};
    // A view-private file that does not exist yet: its directory's view.
    ASSERT_EQ(vob_utl_get_view_from_path((root_of("other") + "/not-yet.c").c_str(), 0, sizeof tag, tag, sizeof host,
                                         host, sizeof host_pname, host_pname, sizeof global, global, &uuid),
              TBS_ST_OK);
    EXPECT_STREQ(tag, "other");
    EXPECT_STREQ(host, "otherhost");
    EXPECT_STREQ(host_pname, "/stg/other.vws");
    EXPECT_STREQ(global, "/views/other.vws");
    EXPECT_EQ(text(uuid), text(view2_uuid_));
    EXPECT_EQ(messages.err, "");

    // A missing path gives TBS_ST_NO_SUCH_FILE; the host settings file exists but lies under no
    // view root, so it gives TBS_ST_NOT_IN_VIEW.
    const struct {
        std::string pname;
        tbs_status_t status;
    } cases[] = {
        {"/nowhere/x", TBS_ST_NO_SUCH_FILE},
        {home_ + "/config/host", TBS_ST_NOT_IN_VIEW},
    };
    for (const auto &c : cases) {
        // One capture for both calls: it is checked empty after the quiet call, before the loud
        // call adds its message.
        hvtest::Messages printed;
        EXPECT_EQ(vob_utl_get_view_from_path(c.pname.c_str(), 1, sizeof tag, tag, 0, nullptr, 0, nullptr, 0, nullptr,
                                             &uuid),
                  c.status)
            << c.pname;
        EXPECT_EQ(printed.err, "");
        // Passing zero sizes with null buffers leaves out the host, host pathname and global
        // pathname outputs.
        EXPECT_EQ(vob_utl_get_view_from_path(c.pname.c_str(), 0, sizeof tag, tag, 0, nullptr, 0, nullptr, 0, nullptr,
                                             &uuid),
                  c.status)
            << c.pname;
        EXPECT_NE(printed.err.find("Unable to determine view for \"" + c.pname + "\": " + tbs_strerror(c.status)),
                  std::string::npos)
            << printed.err;
    }

    // "mine" needs 5 bytes with its terminator, so a 4-byte tag buffer gives TBS_ST_NAME_TOO_LONG;
    // the message is caught by the capture opened at the start of the test.
    char small[4];
    EXPECT_EQ(vob_utl_get_view_from_path(root_of("mine").c_str(), 0, sizeof small, small, 0, nullptr, 0, nullptr, 0,
                                         nullptr, &uuid),
              TBS_ST_NAME_TOO_LONG);
    EXPECT_NE(messages.err.find("Unable to determine absolute pathname for \"" + root_of("mine") + "\""),
              std::string::npos)
        << messages.err;
}

TEST_F(ResolveInViews, TheCurrentViewAndVobExtendedPathnames) {
    char tag[16] = "";
    tbs_uuid_t uuid{};
    // Tag and uuid are cleared before each call so a result left from an earlier call cannot pass
    // a check.
    const auto view_of = [&](const char *pname) {
        tag[0] = '\0';
        uuid = TBS_UUID_NULL;
        return vob_utl_get_view_from_path(pname, 0, sizeof tag, tag, 0, nullptr, 0, nullptr, 0, nullptr, &uuid);
    };
    // "/" lies under no view root, so its view comes from this current-view file.
    std::ofstream(home_ + "/vvfs/current") << "other\n";
    {
        hvtest::Messages messages;
        ASSERT_EQ(view_of("/"), TBS_ST_OK);
        EXPECT_STREQ(tag, "other");
        EXPECT_EQ(text(uuid), text(view2_uuid_));
        // A pathname below the VOB's mount directory is taken in the current view.
        ASSERT_EQ(view_of("/vobs/src/hello.c"), TBS_ST_OK);
        EXPECT_STREQ(tag, "other");
        EXPECT_EQ(messages.err, "");
    }

    // With the host flags changed to 0x1 the same lookup of "/" no longer succeeds and prints its
    // reason.
    std::ofstream(home_ + "/config/host") << "vvfs_ws_flags=0x1\n";
    hvtest::Messages messages;
    EXPECT_NE(view_of("/"), TBS_ST_OK);
    EXPECT_NE(messages.err.find("Unable to determine view for \"/\": "), std::string::npos) << messages.err;
}

TEST_F(ResolveInViews, TheDirectoryElementOfTheWorkingDirectoryIsNotDeleted) {
    tbs_dbid_t root_element = 0;
    ASSERT_EQ(map_ver_get_elem(vobh_, root_version_, &root_element), TBS_ST_OK);
    const vob_event_info_t event = branchtest::caller_event();
    const fs::path saved = fs::current_path();
    // The working directory is the "mine" view root, whose object record names root_version_, a
    // version of the element being deleted.
    fs::current_path(root_of("mine"));
    hvtest::Messages messages;
    const tbs_status_t status = elem_delete(vobh_, root_element, nullptr, &event, 1);
    // Restored right after the call, before any assertion can end the test with the directory
    // still changed.
    fs::current_path(saved);
    EXPECT_EQ(status, TBS_ST_FAILED);
    EXPECT_NE(messages.err.find("Can't delete an element while the current working directory is set to one of its "
                                "versions."),
              std::string::npos)
        << messages.err;
    db_dbid_t found = 0;
    // Reads the element, its version and the hello.c entry; found stays 0 if any read fails, so
    // the check below also fails.
    write([&](db_db_h_t dbh) {
        tbs_oid_t oid{};
        db_status_t read = db_obj_get_oid(dbh, root_element, &oid);
        if (read == DB_OK) read = db_obj_get_oid(dbh, root_version_, &oid);
        if (read == DB_OK) read = db_nsdir_ver_lookup_entry(dbh, root_version_, "hello.c", &found);
        return read;
    });
    EXPECT_EQ(found, element_) << "nothing changed";
}

// After a write in a dynamic view the driver is told once (one operation-5 block naming the
// object), and the write's caller gets 0.
TEST_F(ResolveInViews, AWriteInvalidatesTheObjectInTheDynamicView) {
    // Removed first so the lines read back come only from this one call.
    fs::remove(home_ + "/vvfs/invalidations");
    EXPECT_EQ(obj_inval_obj(vobh_, v1_, "mine", 13, 0), TBS_ST_OK);
    std::ifstream recorded(home_ + "/vvfs/invalidations");
    std::vector<std::string> lines;
    for (std::string line; std::getline(recorded, line);) lines.push_back(line);
    ASSERT_EQ(lines.size(), 1u);
    // The single block names both the object's oid and the VOB's replica oid.
    EXPECT_NE(lines[0].find(oid(v1_)), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find(text(vobh_->replica_oid)), std::string::npos) << lines[0];
}

}  // namespace
