// Branch reads: versions by number, label and time, checkouts by view, elements and crdes.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "dbwirelib/db_admin_procs.h"
#include "dbwirelib/db_label_procs.h"
#include "hvtest/messages.h"
#include "ver/version_tree.h"
#include "vobstorlib/branch.h"
#include "vobstorlib/obj_perm.h"
#include "vobstorlib/replica.h"
#include "vobstorlib/vob_branch.h"

namespace {

using vobtest::VersionTree;

// Fixture for the read tests over the shared version tree; it adds only a helper for view
// identifiers.
class BranchReads : public VersionTree {
protected:
    // Joins host and path with ':' in the form the not-checked-out message uses, e.g.
    // "otherhost:/views/other.vws".
    static std::string view_id(const char *host, const char *path) { return std::string(host) + ":" + path; }
};

// answer starts at 1, so an expected 0 shows the call wrote it. Main has no parent and no
// sub-branch of fix's type, so both answers are 0. Main holds versions 0 and 1, so version 7 is
// not found and the next number is 2.
TEST_F(BranchReads, TheTreeReadsBackFromEachBranch) {
    tbs_dbid_t answer = 1;
    ASSERT_EQ(branch_get_elem(vobh_, fix_, &answer), TBS_ST_OK);
    EXPECT_EQ(answer, element_);
    ASSERT_EQ(branch_get_parent_branch(vobh_, fix_, &answer), TBS_ST_OK);
    EXPECT_EQ(answer, dev_);
    ASSERT_EQ(branch_get_parent_branch(vobh_, main_, &answer), TBS_ST_OK);
    EXPECT_EQ(answer, 0u) << "a main branch has no parent";
    ASSERT_EQ(branch_get_sub_branch(vobh_, dev_, fix_type_, &answer), TBS_ST_OK);
    EXPECT_EQ(answer, fix_);
    EXPECT_EQ(branch_get_sub_branch(vobh_, main_, fix_type_, &answer), TBS_ST_NOT_FOUND);
    EXPECT_EQ(answer, 0u);
    ASSERT_EQ(branch_get_ver(vobh_, main_, 1, &answer), TBS_ST_OK);
    EXPECT_EQ(answer, v1_);
    EXPECT_EQ(branch_get_ver(vobh_, main_, 7, &answer), TBS_ST_NOT_FOUND);
    vob_ver_num_t next = 0;
    ASSERT_EQ(branch_get_next_ver_num(vobh_, main_, &next), TBS_ST_OK);
    EXPECT_EQ(next, 2u);

    // The cursor starts null and is filled by the first call. Main's one sub-branch is dev, which
    // fits in the four slots. The cursor is closed before checking that no transaction is left
    // open.
    ob_cursor_t *cursor = nullptr;
    tbs_dbid_t items[4];
    int count = 0;
    ASSERT_EQ(branch_next_sub_branches(vobh_, main_, &cursor, 4, items, &count), TBS_ST_OK);
    ASSERT_EQ(count, 1);
    EXPECT_EQ(items[0], dev_);
    ASSERT_EQ(ob_cursor_close(vobh_, &cursor), TBS_ST_OK);
    EXPECT_EQ(map_db_trans_in_progress(vobh_), 0);
}

TEST_F(BranchReads, LabelsAndTheLatestVersionAsOfATime) {
    tbs_dbid_t latest = 0;
    // Well-known object 9 is the label the time limit applies to in the cases below.
    ASSERT_EQ(map_get_wk_obj(vobh_, 9, &latest), TBS_ST_OK);
    // The expected results place v0_ at or before 1500 and nothing at or before 500, while v1_ is
    // the latest with no limit.
    struct timeval between {};
    between.tv_sec = 1500;
    struct timeval before {};
    before.tv_sec = 500;
    const struct {
        tbs_dbid_t label;
        const struct timeval *limit;
        tbs_status_t status;
        tbs_dbid_t version;
    } cases[] = {
        {latest, nullptr, TBS_ST_OK, v1_},
        {latest, &between, TBS_ST_OK, v0_},
        {latest, &before, TBS_ST_NOT_FOUND, 0},
        {rel1_, nullptr, TBS_ST_OK, v1_},
        {rel1_, &before, TBS_ST_OK, v1_},  // only LATEST heeds the limit
        {rel2_, nullptr, TBS_ST_NOT_FOUND, 0},
    };
    // version starts at 1 and flag at 7. The not-found cases expect version 0, so the call clears
    // version even when it fails.
    for (const auto &c : cases) {
        tbs_dbid_t version = 1;
        int flag = 7;
        EXPECT_EQ(branch_get_time_label_ver(vobh_, main_, c.label, c.limit, &version, &flag), c.status);
        EXPECT_EQ(version, c.version);
    }
    // rel2_ is absent from main but on dev it labels dev0_.
    tbs_dbid_t version = 0;
    ASSERT_EQ(branch_get_label_ver(vobh_, dev_, rel2_, &version), TBS_ST_OK);
    EXPECT_EQ(version, dev0_);
    EXPECT_EQ(map_db_trans_in_progress(vobh_), 0);
}

// With host and path null, the view is found by its uuid alone. The 1 matches the quiet mode of
// the test below. The returned record carries the checked-out version, its branch, the view's
// host, path and uuid, and the replica that mastered the checkout.
TEST_F(BranchReads, CheckoutOfABranchByAView) {
    tbs_dbid_t checkout = 0;
    ver_ckout_info_t info{};
    ASSERT_EQ(branch_get_ckout(vobh_, dev_, nullptr, nullptr, nullptr, &view_uuid_, 1, &checkout, &info), TBS_ST_OK);
    EXPECT_NE(checkout, 0u);
    EXPECT_EQ(info.version, checkedout_);
    EXPECT_EQ(info.branch, dev_);
    EXPECT_STREQ(info.view_host, "viewhost");
    EXPECT_STREQ(info.view_stg_path, "/views/mine.vws");
    EXPECT_EQ(std::memcmp(&info.view_uuid, &view_uuid_, sizeof view_uuid_), 0);
    tbs_dbid_t local = 0;
    ASSERT_EQ(map_get_wk_obj(vobh_, MAP_WKOBJ_LOCAL_REPLICA, &local), TBS_ST_OK);
    EXPECT_EQ(info.ckout_replica, local) << "the checked-out version's master";

    tbs_dbid_t version = 0;
    // fix_ is checked out to view2 only, so asking for the first view finds nothing and writes 0.
    ASSERT_EQ(branch_get_ckout_ver(vobh_, fix_, &view2_uuid_, &version), TBS_ST_OK);
    EXPECT_EQ(version, fix_checkedout_);
    EXPECT_EQ(branch_get_ckout_ver(vobh_, fix_, &view_uuid_, &version), TBS_ST_NOT_FOUND);
    EXPECT_EQ(version, 0u);
    EXPECT_EQ(map_db_trans_in_progress(vobh_), 0);
}

// A view without a checkout of the branch and a view the VOB does not know, each with and
// without a checkout record: quiet 1002, else message 12. No mastership read runs on a record
// the database did not fill.
TEST_F(BranchReads, NoCheckoutIsQuiet1002OrMessage12) {
    // A freshly generated uuid matches no view in the VOB; its text form is the view id the
    // message is expected to show.
    tbs_uuid_t unknown{};
    tbs_uuid_gen(&unknown);
    char unknown_text[TBS_ID_STR_SIZE];
    tbs_uuid_to_str(&unknown, unknown_text);
    const struct {
        const tbs_uuid_t *uuid;
        const char *host;
        const char *path;
        std::string view_id;
    } views[] = {
        {&view2_uuid_, "otherhost", "/views/other.vws", view_id("otherhost", "/views/other.vws")},
        {&unknown, nullptr, nullptr, unknown_text},
    };
    // Each of the two views is tried with and without a record to fill, giving four runs.
    for (const auto &view : views) {
        for (const bool with_record : {false, true}) {
            SCOPED_TRACE(view.view_id + (with_record ? " with a record" : ""));
            ver_ckout_info_t info{};
            // checkout starts at 5 so the expected 0 shows that it is cleared on not-found.
            tbs_dbid_t checkout = 5;
            hvtest::Messages messages;
            // With the flag at 1 the miss answers TBS_ST_NOT_FOUND and logs nothing.
            EXPECT_EQ(branch_get_ckout(vobh_, main_, nullptr, view.host, view.path, view.uuid, 1, &checkout,
                                       with_record ? &info : nullptr),
                      TBS_ST_NOT_FOUND);
            EXPECT_EQ(checkout, 0u);
            EXPECT_EQ(messages.err, "");
            // With the flag at 0 the same miss answers TBS_ST_FAILED. It logs the user message
            // naming the branch and the view, and not an internal error.
            EXPECT_EQ(branch_get_ckout(vobh_, main_, nullptr, view.host, view.path, view.uuid, 0, &checkout,
                                       with_record ? &info : nullptr),
                      TBS_ST_FAILED);
            EXPECT_NE(messages.err.find("Branch \"\\main\" of element is not checked out to view \"" + view.view_id +
                                        "\".\n"),
                      std::string::npos)
                << messages.err;
            EXPECT_EQ(messages.err.find("Internal"), std::string::npos) << messages.err;
            EXPECT_EQ(map_db_trans_in_progress(vobh_), 0);
        }
    }
}

// With tracing off a null branch is still refused before it reaches the database.
TEST_F(BranchReads, ANullBranchIsRefusedUntraced) {
    // A branch of 0 gives TBS_ST_INVALID_ARG and still zeroes answer, and a null answer pointer is
    // refused as well. The message names the function, and the counter checked after shows that no
    // database call of that kind ran.
    hvtest::Messages messages;
    tbs_dbid_t answer = 9;
    EXPECT_EQ(branch_get_elem(vobh_, 0, &answer), TBS_ST_INVALID_ARG);
    EXPECT_EQ(answer, 0u);
    EXPECT_EQ(branch_get_elem(vobh_, main_, nullptr), TBS_ST_INVALID_ARG);
    EXPECT_NE(messages.err.find("branch_get_elem"), std::string::npos) << messages.err;
    EXPECT_EQ(db_calls(32), 0u);
    EXPECT_EQ(map_db_trans_in_progress(vobh_), 0);
}

// Only the crdes the database does not know become the root directory element of a VOB that
// marks its one component there; 50 branches per call with crdes, 100 without.
TEST_F(BranchReads, ElementsAndCrdesInChunks) {
    // A second element with its own main branch and no crde; element_'s crde is set to the new
    // directory element.
    const tbs_dbid_t other = create(VOB_MTYPE_FILE_ELEM, "other.c");
    tbs_dbid_t main_type = 0;
    ASSERT_EQ(map_get_wk_obj(vobh_, kWkMainBranchType, &main_type), TBS_ST_OK);
    const tbs_dbid_t other_main = create(VOB_MTYPE_BRANCH, "", main_type);
    write([&](db_db_h_t dbh) { return db_elem_sprout_main_branch(dbh, other, other_main); });
    const tbs_dbid_t component = create(VOB_MTYPE_DIR_ELEM, "component");
    write([&](db_db_h_t dbh) { return db_elem_set_crde(dbh, element_, component); });
    tbs_dbid_t root = 0;
    tbs_dbid_t marker = 0;
    ASSERT_EQ(map_get_wk_obj(vobh_, MAP_WKOBJ_ROOT_DIR, &root), TBS_ST_OK);
    // Well-known object 66 is the type of the hyperlink that marks the root directory below.
    ASSERT_EQ(map_get_wk_obj(vobh_, 66, &marker), TBS_ST_OK);

    std::vector<tbs_dbid_t> branches;
    // Even indexes hold dev_ and odd ones other_main, so index 58 is dev_ and index 59 is
    // other_main.
    for (int i = 0; i < 60; ++i) branches.push_back(i % 2 == 0 ? dev_ : other_main);
    std::vector<tbs_dbid_t> elements(branches.size());
    std::vector<tbs_dbid_t> crdes(branches.size());
    // Counts restart here. 60 branches with crdes go in chunks of 50, so there are two calls: 50
    // and then 10.
    control().reset_calls();
    ASSERT_EQ(branch_get_elems_crdes(vobh_, 1, 60, branches.data(), elements.data(), crdes.data()), TBS_ST_OK);
    EXPECT_EQ(db_calls(349), 2u);
    EXPECT_EQ(elements[58], element_);
    EXPECT_EQ(elements[59], other);
    EXPECT_EQ(crdes[58], component);
    EXPECT_EQ(crdes[59], 0u) << "no marked root directory";

    // The root directory marks the component: the unknown crde is filled, the known one kept.
    tbs_oid_t vob{};
    tbs_oid_t root_oid{};
    ASSERT_EQ(map_get_vob_oid(vobh_, &vob), TBS_ST_OK);
    ASSERT_EQ(map_obj_get_oid(vobh_, root, &root_oid), TBS_ST_OK);
    // Makes a hyperlink of the marker type and an arrow whose ends name the VOB's root directory,
    // so the root directory now carries the mark.
    write([&](db_db_h_t dbh) {
        tbs_dbid_t hlink = 0;
        tbs_oid_t hlink_oid{};
        tbs_dbid_t arrow = 0;
        db_status_t status = db_obj_create(dbh, nullptr, VOB_MTYPE_HLINK, nullptr, marker, 0, nullptr, &hlink);
        if (status == DB_OK) status = db_obj_get_oid(dbh, hlink, &hlink_oid);
        if (status == DB_OK) status = db_arrow_create(dbh, marker, &vob, &hlink_oid, &vob, &root_oid, &vob, &root_oid, &arrow);
        return status;
    });
    // other_main's element has no crde, so it now gets the root directory; dev_'s element keeps
    // the crde already stored.
    std::vector<tbs_dbid_t> first = {other_main, dev_};
    control().reset_calls();
    ASSERT_EQ(branch_get_elems_crdes(vobh_, 1, 2, first.data(), elements.data(), crdes.data()), TBS_ST_OK);
    EXPECT_EQ(crdes[0], root);
    EXPECT_EQ(crdes[1], component) << "a crde the database knows stays";

    control().reset_calls();
    // Without a crde array, the chunk size is 100, so all 60 branches go in one call.
    ASSERT_EQ(branch_get_elems_crdes(vobh_, 0, 60, branches.data(), elements.data(), nullptr), TBS_ST_OK);
    EXPECT_EQ(db_calls(349), 1u);
    EXPECT_EQ(elements[1], other);
    EXPECT_EQ(map_db_trans_in_progress(vobh_), 0);
}

// The public vob_branch_ calls pass the inner status through, e.g. TBS_ST_NOT_FOUND for version 9
// of main.
TEST_F(BranchReads, PublicCallsAnswerTheInnerStatus) {
    char pname[BRANCH_PNAME_SIZE];
    ASSERT_EQ(vob_branch_get_pname(vobh_, fix_, sizeof pname, pname), TBS_ST_OK);
    EXPECT_STREQ(pname, "\\main\\dev\\fix");
    tbs_dbid_t version = 0;
    EXPECT_EQ(vob_branch_get_ver(vobh_, main_, 9, &version), TBS_ST_NOT_FOUND);
    ASSERT_EQ(vob_branch_get_latest_ver(vobh_, main_, &version), TBS_ST_OK);
    EXPECT_EQ(version, v1_);
    ASSERT_EQ(vob_branch_get_ckout_ver(vobh_, dev_, &view_uuid_, &version), TBS_ST_OK);
    EXPECT_EQ(version, checkedout_);
    EXPECT_EQ(map_db_trans_in_progress(vobh_), 0);
}

// What a checkout of the branch needs from the replica reads: the latest version only when
// wanted and not given.
TEST_F(BranchReads, TheLatestVersionForACheckoutIsReadOnlyWhenWantedAndMissing) {
    // latest starts at 0, so it is read: v1_. The master matches obj_get_master on main.
    tbs_dbid_t local = 0;
    tbs_dbid_t master = 0;
    tbs_dbid_t latest = 0;
    ASSERT_EQ(replica_get_rep_and_latest_ver_info(vobh_, 1, main_, &local, &master, &latest), TBS_ST_OK);
    EXPECT_EQ(latest, v1_);
    tbs_dbid_t expected_master = 0;
    ASSERT_EQ(obj_get_master(vobh_, main_, 0, &expected_master), TBS_ST_OK);
    EXPECT_EQ(master, expected_master);
    // A latest already given is kept as it is, even though v0_ is not the latest.
    latest = v0_;
    ASSERT_EQ(replica_get_rep_and_latest_ver_info(vobh_, 1, main_, &local, &master, &latest), TBS_ST_OK);
    EXPECT_EQ(latest, v0_);
    EXPECT_EQ(map_db_trans_in_progress(vobh_), 0);
}

}  // namespace
