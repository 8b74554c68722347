// The pathnames of an object in a view, through the view double of resolve_fixture.h: the
// directory "sub" of the mounted test VOB catalogs hello.c in its version 0 and, as hello.c
// and alias.c, in its version 1, which the view selects.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "dbwirelib/db_directory_procs.h"
#include "hvtest/messages.h"
#include "resolve/resolve_fixture.h"
#include "vobstorlib/vob_elem.h"
#include "vobstorlib/vob_utl_client.h"

namespace {

// Each test gets a fresh area_ and the view tag "mine". These are what pnames() hands to the call
// under test, so they hold only for calls made through it.
class ObjectPnames : public vobtest::ResolvePaths {
protected:
    void SetUp() override {
        ResolvePaths::SetUp();
        // directory() returns the directory's first version and stores the element in sub_. The
        // element's main branch is read next so that version 1 can be added to it.
        const tbs_dbid_t sub_v0 = directory(&sub_);
        tbs_dbid_t main = 0;
        ASSERT_EQ(vob_elem_get_main_branch(vobh_, sub_, &main), TBS_ST_OK);
        sub_v1_ = add_version(main, 1, VOB_MTYPE_DIR_VERSION);
        write([&](db_db_h_t dbh) { return db_nsdir_ver_catalog_obj(dbh, sub_v0, "hello.c", element_); });
        // Version 1 catalogs the same element under two names, and hello.c is also in version 0.
        // The significant list must therefore collapse the repeated hello.c while keeping alias.c.
        write([&](db_db_h_t dbh) { return db_nsdir_ver_catalog_obj(dbh, sub_v1_, "hello.c", element_); });
        write([&](db_db_h_t dbh) { return db_nsdir_ver_catalog_obj(dbh, sub_v1_, "alias.c", element_); });
        // The element and both versions are served under "\sub", and each version also gets its
        // branch-and-number suffix. The version-extended names are built from these suffixes.
        serve(sub_, "\\sub");
        serve(sub_v0, "\\sub", "\\main\\0");
        serve(sub_v1_, "\\sub", "\\main\\1");
        // The view resolves root_\sub to version 1, so visible names come only from that version.
        see(root_ + "\\sub", sub_v1_, sub_);
        vobtest::resolve_view.current_tag = "mine";
        // Created after the base SetUp and deleted in TearDown before the base teardown, mirroring
        // that order.
        area_ = stg_create_area(1024);
    }
    void TearDown() override {
        stg_delete_area(area_);
        ResolvePaths::TearDown();
    }

    using Pnames = tbs_status_t (*)(vob_vob_h_t, tbs_dbid_t, const char *, stg_area_t, int *, char ***);
    // On failure the call must leave names null and this returns an empty list. On success the
    // count strings are copied out.
    std::vector<std::string> pnames(Pnames call, tbs_dbid_t object, tbs_status_t expected = TBS_ST_OK) {
        int count = -1;
        char **names = nullptr;
        EXPECT_EQ(call(vobh_, object, "mine", area_, &count, &names), expected);
        // Checked after every call, whatever the status, so a call that fails must still close any
        // cursor it opened.
        EXPECT_EQ(vobh_->open_cursors, 0);
        if (expected != TBS_ST_OK) {
            EXPECT_EQ(names, nullptr);
            return {};
        }
        return std::vector<std::string>(names, names + count);
    }

    tbs_dbid_t sub_ = 0;
    tbs_dbid_t sub_v1_ = 0;
    stg_area_t area_ = STG_AREA_NULL;
};

// The comparison is order-sensitive. hello.c, catalogued in both versions, is reported once with
// the version 0 path, and alias.c with version 1's.
TEST_F(ObjectPnames, EveryVersionOfTheDirectoriesGivesEachNameOnce) {
    const std::string sub = root_ + "\\sub@@\\main\\";
    EXPECT_EQ(pnames(vob_utl_get_significant_pnames, element_),
              (std::vector<std::string>{sub + "1\\alias.c", sub + "0\\hello.c"}));
}

// Compared as sets, so only membership counts: both names come from version 1, the version the
// view selects.
TEST_F(ObjectPnames, TheVersionTheViewSelectsGivesTheVisibleNames) {
    const std::vector<std::string> visible = pnames(vob_utl_get_visible_pnames, element_);
    EXPECT_EQ(std::set<std::string>(visible.begin(), visible.end()),
              (std::set<std::string>{root_ + "\\sub\\alias.c", root_ + "\\sub\\hello.c"}));
}

TEST_F(ObjectPnames, ObjectsWithoutPathnames) {
    const tbs_dbid_t hltype = create(VOB_MTYPE_HLINK_TYPE, "Link");
    const tbs_dbid_t hlink = hyperlink(hltype, element_, v1_);
    // Each call is tried on a hyperlink, which has no pathname and gives TBS_ST_NOT_FOUND, and on
    // dbid 0, which gives TBS_ST_FAILED.
    for (const Pnames call : {vob_utl_get_visible_pnames, vob_utl_get_significant_pnames}) {
        pnames(call, hlink, TBS_ST_NOT_FOUND);
        // Declared just before the dbid 0 call so the failure's output is captured within this
        // iteration.
        hvtest::Messages messages;
        pnames(call, 0, TBS_ST_FAILED);
    }
    // v1_ is catalogued in no directory version, so the call succeeds with an empty list rather
    // than failing.
    EXPECT_TRUE(pnames(vob_utl_get_significant_pnames, v1_).empty()) << "catalogued nowhere";
}

}  // namespace
