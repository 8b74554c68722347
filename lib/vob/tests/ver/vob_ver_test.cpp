// Version reads through the public calls: identity strings and numbers, predecessors, merge
// arrows, the interesting-version test and the refusal of a null version.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "hvtest/messages.h"
#include "version_tree.h"
#include "vobstorlib/val.h"
#include "vobstorlib/vob_ver.h"

namespace {

// The well-known slot holding the merge hyperlink type; its dbid comes from map_get_wk_obj and is
// used as the type of the hyperlinks that vob_ver_find_merge and the interesting-version test must
// see.
constexpr int kWkMergeHltype = 13;

using VobVer = vobtest::VersionTree;

TEST_F(VobVer, IdentityStringsAndNumbersOfAVersionAndACheckout) {
    const tbs_dbid_t dev4 = add_version(dev_, 4);
    const tbs_dbid_t main_checkout = add_version(main_, VER_NUM_CHECKEDOUT);
    check_out(main_checkout, main_, view2_);
    char buffer[VER_IDSTR_SIZE] = "";
    ASSERT_EQ(vob_ver_get_idstr(vobh_, dev4, sizeof buffer, buffer), TBS_ST_OK);
    EXPECT_STREQ(buffer, "\\main\\dev\\4");
    ASSERT_EQ(vob_ver_get_idstr(vobh_, main_checkout, sizeof buffer, buffer), TBS_ST_OK);
    EXPECT_STREQ(buffer, "\\main\\CHECKEDOUT");
    {
        hvtest::Messages messages;
        // A size equal to the string's length leaves no room for the terminating null, so the call
        // must refuse with TBS_ST_NAME_TOO_LONG rather than truncate.
        EXPECT_EQ(vob_ver_get_idstr(vobh_, dev4, std::strlen("\\main\\dev\\4"), buffer), TBS_ST_NAME_TOO_LONG);
        EXPECT_NE(messages.err, "") << "an internal error is logged";
    }

    // Each row pairs a version with its expected status and number; a checkout reports
    // TBS_ST_NOT_FOUND yet still yields VER_NUM_CHECKEDOUT.
    const struct {
        tbs_dbid_t version;
        tbs_status_t status;
        vob_ver_num_t number;
    } cases[] = {
        {dev4, TBS_ST_OK, 4},
        {main_checkout, TBS_ST_NOT_FOUND, VER_NUM_CHECKEDOUT},
        {999999, TBS_ST_FAILED, VER_NUM_CHECKEDOUT},  // no such object: any failure gives the checkout number
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.version);
        // Starting at 7, which no row expects, proves the call writes the number on success and on
        // failure alike.
        vob_ver_num_t number = 7;
        hvtest::Messages messages;
        const tbs_status_t status = vob_ver_get_ver_num(vobh_, c.version, &number);
        // TBS_ST_FAILED in the table stands for any status other than TBS_ST_OK and
        // TBS_ST_NOT_FOUND, because the exact code for a missing object is not pinned down.
        if (c.status == TBS_ST_FAILED) {
            EXPECT_NE(status, TBS_ST_OK);
            EXPECT_NE(status, TBS_ST_NOT_FOUND);
        } else {
            EXPECT_EQ(status, c.status);
        }
        EXPECT_EQ(number, c.number);
    }
    // Each read must close the transaction it opened for itself.
    EXPECT_EQ(map_db_trans_in_progress(vobh_), 0);
}

// A null version (or output) is refused before the server is asked, traced or not.
TEST_F(VobVer, ANullVersionNeverReachesTheServer) {
    tbs_dbid_t dbid = 0;
    tbs_dbid_t container = 0;
    vob_ver_num_t number = 0;
    int flags = 0;
    char buffer[VER_IDSTR_SIZE];
    // A one-element list holding a null dbid, so the plural read is refused like the single ones.
    const tbs_dbid_t none = 0;
    const struct {
        const char *read;
        std::function<tbs_status_t()> call;
    } cases[] = {
        {"element", [&] { return vob_ver_get_elem(vobh_, 0, &dbid); }},
        {"element out", [&] { return vob_ver_get_elem(vobh_, v1_, nullptr); }},
        {"branch", [&] { return vob_ver_get_branch(vobh_, 0, &dbid); }},
        {"number", [&] { return ver_get_ver_num(vobh_, 0, &number); }},
        {"number out", [&] { return ver_get_ver_num(vobh_, v1_, nullptr); }},
        {"identity", [&] { return vob_ver_get_idstr(vobh_, 0, sizeof buffer, buffer); }},
        {"predecessor", [&] { return vob_ver_get_pred_ver(vobh_, 0, &dbid); }},
        {"data predecessor", [&] { return ver_get_data_pred_ver(vobh_, 0, &dbid, &container); }},
        {"merge", [&] { return vob_ver_find_merge(vobh_, v1_, 0, &dbid); }},
        {"interesting", [&] { return vob_ver_is_interesting(vobh_, 0, 0x1f, &flags); }},
        {"elements", [&] { return vob_ver_get_elems(vobh_, 1, &none, &dbid); }},
    };
    // Every case runs untraced and then traced, and tracing is switched off after each call so it
    // never carries over into the next case.
    for (const bool traced : {false, true}) {
        for (const auto &c : cases) {
            SCOPED_TRACE(std::string(c.read) + (traced ? " traced" : ""));
            // Resetting the counters makes db_calls below count only this one refused call.
            control().reset_calls();
            hvtest::Messages messages;
            if (traced) imsg_set_trace("vob/ver", 1);
            EXPECT_EQ(c.call(), TBS_ST_INVALID_ARG);
            imsg_set_trace("vob/ver", 0);
            EXPECT_NE(messages.err, "");
            // None of these database procedures may have been called, since refusal happens before
            // any server request.
            for (const u_int procedure : {38u, 39u, 40u, 43u, 140u, 354u}) {
                EXPECT_EQ(db_calls(procedure), 0u) << procedure;
            }
            EXPECT_EQ(map_db_trans_in_progress(vobh_), 0);
        }
    }
}

TEST_F(VobVer, PredecessorsAndTheNearestVersionWithData) {
    const struct {
        tbs_dbid_t version;
        tbs_dbid_t pred;
        tbs_dbid_t data_pred;
    } cases[] = {
        {v0_, 0, 0},
        {v1_, v0_, v1_},
        {dev0_, v1_, v1_},
        {checkedout_, dev0_, v1_},
        {fix0_, dev0_, v1_},
    };
    // Filled when the v1_ row runs; the rows after it expect the same container because their
    // nearest version with data is v1_, so v1_ must stay listed before them.
    tbs_dbid_t v1_container = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.version);
        // 77 matches no expected dbid, so each check proves the output was overwritten.
        tbs_dbid_t pred = 77;
        ASSERT_EQ(vob_ver_get_pred_ver(vobh_, c.version, &pred), TBS_ST_OK);
        EXPECT_EQ(pred, c.pred);
        tbs_dbid_t data_pred = 77;
        tbs_dbid_t container = 77;
        ASSERT_EQ(ver_get_data_pred_ver(vobh_, c.version, &data_pred, &container), TBS_ST_OK);
        EXPECT_EQ(data_pred, c.data_pred);
        if (c.version == v1_) v1_container = container;
        // v0_ has no predecessor and no data predecessor, and its container comes back 0.
        EXPECT_EQ(container, c.data_pred == 0 ? 0 : v1_container);
    }
    // Fails if the v1_ row never ran or returned a zero container.
    EXPECT_NE(v1_container, 0u);
    EXPECT_EQ(map_db_trans_in_progress(vobh_), 0);
}

TEST_F(VobVer, AMergeArrowIsFoundFromTheFirstVersionToTheSecondOnly) {
    tbs_dbid_t merge = 0;
    ASSERT_EQ(map_get_wk_obj(vobh_, kWkMergeHltype, &merge), TBS_ST_OK);
    const tbs_dbid_t link = hyperlink(merge, dev0_, v1_);
    tbs_dbid_t hlink = 0;
    ASSERT_EQ(vob_ver_find_merge(vobh_, dev0_, v1_, &hlink), TBS_ST_OK);
    EXPECT_EQ(hlink, link);
    EXPECT_EQ(vob_ver_find_merge(vobh_, v1_, dev0_, &hlink), TBS_ST_NOT_FOUND);
    // A failed search also clears the output to 0.
    EXPECT_EQ(hlink, 0u);
    EXPECT_EQ(map_db_trans_in_progress(vobh_), 0);

    db_db_h_t token = nullptr;
    // With a transaction already open, ver_find_merge must use it and leave it open for the caller
    // to end.
    ASSERT_EQ(map_db_start_trans(vobh_, DB_AREA_MAIN, DB_INTENT_READ, &token), TBS_ST_OK);
    EXPECT_EQ(ver_find_merge(vobh_, v1_, dev0_, &hlink), TBS_ST_NOT_FOUND);
    EXPECT_NE(map_db_trans_in_progress(vobh_), 0) << "no arrow leaves the caller's transaction open";
    EXPECT_EQ(map_db_end_trans(vobh_, &token), TBS_ST_OK);
}

// Each test asks for one item and closes its cursor; only the requested tests run.
TEST_F(VobVer, InterestingVersionsByWhatHangsOnThem) {
    tbs_dbid_t merge = 0;
    ASSERT_EQ(map_get_wk_obj(vobh_, kWkMergeHltype, &merge), TBS_ST_OK);
    hyperlink(merge, v1_, fix0_);
    const tbs_dbid_t attr_type = create(VOB_MTYPE_ATTR_TYPE, "A");
    write([&](db_db_h_t dbh) { return db_attr_type_set_info(dbh, attr_type, VOB_VTYPE_STRING, 0); });
    write([&](db_db_h_t dbh) {
        // A string value: the test frees what it fetched.
        vob_value_t value{};
        value.vtype = VOB_VTYPE_STRING;
        value.value.string = const_cast<char *>("tested");
        db_attr_value_t dbvalue{};
        // If the value cannot be converted, DB_ERROR fails the write instead of setting a garbage
        // attribute.
        if (val_value_to_dbvalue(vobh_, &value, &dbvalue) != TBS_ST_OK) return DB_ERROR;
        return db_obj_set_attr(dbh, dev0_, attr_type, &dbvalue);
    });
    // The request mask with all five test bits set.
    constexpr int kAll = 0x1f;
    // Database procedure numbers counted per case to show which lookups each request triggered.
    constexpr u_int kArrows = 145;
    constexpr u_int kLabels = 95;
    constexpr u_int kSubBranches = 35;
    // v1_, whose hyperlink goes out from it, needs one arrow call where the others need two;
    // asking only 0x2 costs one label call, and asking nothing costs no call at all.
    const struct {
        tbs_dbid_t version;
        int requested;
        int found;
        std::uint32_t arrow_calls;
        std::uint32_t label_calls;
        std::uint32_t branch_calls;
    } cases[] = {
        {v0_, kAll, 0, 2, 1, 1},
        {v1_, kAll, 0x1 | 0x2 | 0x4, 1, 1, 1},  // the hyperlink goes from it
        {fix0_, kAll, 0x1, 2, 1, 1},             // the hyperlink comes to it
        {dev0_, 0x2, 0x2, 0, 1, 0},
        {dev0_, kAll, 0x2 | 0x4 | 0x8, 2, 1, 1},
        {v1_, 0, 0, 0, 0, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.version << " asked " << c.requested);
        control().reset_calls();
        // -1 matches no expected mask, so the check proves the call wrote it.
        int found = -1;
        ASSERT_EQ(vob_ver_is_interesting(vobh_, c.version, c.requested, &found), TBS_ST_OK);
        EXPECT_EQ(found, c.found);
        EXPECT_EQ(db_calls(kArrows), c.arrow_calls);
        EXPECT_EQ(db_calls(kLabels), c.label_calls);
        EXPECT_EQ(db_calls(kSubBranches), c.branch_calls);
        // Every lookup must close its cursor before the call returns.
        EXPECT_EQ(vobh_->open_cursors, 0);
    }
    EXPECT_EQ(map_db_trans_in_progress(vobh_), 0);
}

}  // namespace
