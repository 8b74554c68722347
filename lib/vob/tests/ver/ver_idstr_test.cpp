// Version numbers, identity strings, checkout records and data path names.
#include <gtest/gtest.h>

#include <cstring>
#include <cstdint>
#include <string>
#include <vector>

#include "hvtest/messages.h"
#include "version_tree.h"
#include "vobstorlib/elem.h"
#include "vobstorlib/map_pool.h"
#include "vobstorlib/utl.h"
#include "vobstorlib/ver.h"
#include "whole_copy_element.h"

namespace {

using vobtest::VersionTree;

using VerReads = VersionTree;

TEST_F(VerReads, IdentityStringsNameTheBranchPathAndTheNumberOrCheckedout) {
    const struct {
        tbs_dbid_t version;
        const char *idstr;
    } cases[] = {
        {v0_, "\\main\\0"},
        {v1_, "\\main\\1"},
        {dev0_, "\\main\\dev\\0"},
        {checkedout_, "\\main\\dev\\CHECKEDOUT"},
    };
    for (const auto &c : cases) {
        // The buffer starts as "junk", so a passing comparison shows the call wrote the whole
        // string and its terminator over the old bytes.
        char buffer[VER_IDSTR_SIZE] = "junk";
        // Each case names a fixture version. The expected text is the branch path from \main, then
        // the version number, or CHECKEDOUT for the checked-out version; dev0_, for example, gives
        // "\main\dev\0". Streaming c.idstr names the failing case, since ASSERT ends the test
        // there.
        ASSERT_EQ(ver_get_idstr(vobh_, c.version, sizeof buffer, buffer), TBS_ST_OK) << c.idstr;
        EXPECT_STREQ(buffer, c.idstr);
    }
    // Every read must leave the handle with no database transaction open; most tests here end with
    // the same check.
    EXPECT_EQ(map_db_trans_in_progress(vobh_), 0);
}

TEST_F(VerReads, IdentityStringRefusesOtherKindsAndShortBuffers) {
    char buffer[VER_IDSTR_SIZE];
    // The Messages object is created before the calls, so the error text they emit collects in
    // messages.err for inspection.
    hvtest::Messages messages;
    // element_ is an element rather than a version, so the call fails and its message names the
    // unsupported object type.
    EXPECT_EQ(ver_get_idstr(vobh_, element_, sizeof buffer, buffer), TBS_ST_FAILED);
    EXPECT_NE(messages.err.find("not supported for object of type"), std::string::npos) << messages.err;
    // The size given is strlen of "\main\dev\0", which is 11. That is one byte short of room for
    // the terminator, so the call refuses the request and leaves an empty string in the buffer.
    EXPECT_EQ(ver_get_idstr(vobh_, dev0_, std::strlen("\\main\\dev\\0"), buffer), TBS_ST_NAME_TOO_LONG);
    EXPECT_STREQ(buffer, "");
    EXPECT_EQ(map_db_trans_in_progress(vobh_), 0);
}

TEST_F(VerReads, ACheckedOutVersionHasNoNumber) {
    vob_ver_num_t number = 0;
    ASSERT_EQ(ver_get_ver_num(vobh_, v1_, &number), TBS_ST_OK);
    EXPECT_EQ(number, 1u);
    // A checked-out version reports TBS_ST_NOT_FOUND but still stores VER_NUM_CHECKEDOUT in
    // number, so callers must test the status rather than the value.
    EXPECT_EQ(ver_get_ver_num(vobh_, checkedout_, &number), TBS_ST_NOT_FOUND);
    EXPECT_EQ(number, VER_NUM_CHECKEDOUT);
    EXPECT_EQ(map_db_trans_in_progress(vobh_), 0);
}

TEST_F(VerReads, CheckoutRecordsAndTheCheckoutOfAView) {
    ver_ckout_info_t info{};
    // The record returns the checkout's version, branch, reserved flag, view host, view storage
    // path and view uuid, each matching what the fixture set up.
    ASSERT_EQ(ver_get_ckout_info(vobh_, checkedout_, &info), TBS_ST_OK);
    EXPECT_EQ(info.version, checkedout_);
    EXPECT_EQ(info.branch, dev_);
    EXPECT_EQ(info.reserved, 1);
    EXPECT_STREQ(info.view_host, "viewhost");
    EXPECT_STREQ(info.view_stg_path, "/views/mine.vws");
    // The uuid is a plain struct, so it is compared byte by byte with memcmp.
    EXPECT_EQ(std::memcmp(&info.view_uuid, &view_uuid_, sizeof view_uuid_), 0);
    // v1_ is not checked out, so it has no checkout record.
    EXPECT_EQ(ver_get_ckout_info(vobh_, v1_, &info), TBS_ST_NOT_FOUND);

    ver_ckout_info_t found{};
    // This looks up element_'s checkout by the uuid of the view that made it; a uuid freshly
    // generated below names no view at all.
    ASSERT_EQ(elem_get_ckout(vobh_, element_, &view_uuid_, &found), TBS_ST_OK);
    EXPECT_EQ(found.version, checkedout_);
    tbs_uuid_t stranger{};
    tbs_uuid_gen(&stranger);
    EXPECT_EQ(elem_get_ckout(vobh_, element_, &stranger, &found), TBS_ST_NOT_FOUND) << "a view the VOB does not know";

    tbs_uuid_t other{};
    tbs_uuid_gen(&other);
    tbs_dbid_t idle_view = 0;
    tbs_boolean_t created = 0;
    // The created view is known to the VOB but owns no checkout, which is a separate case from the
    // unknown uuid and gives the same status.
    write([&](db_db_h_t dbh) { return db_view_create(dbh, &other, "h2", "/views/idle.vws", &idle_view, &created); });
    EXPECT_EQ(elem_get_ckout(vobh_, element_, &other, &found), TBS_ST_NOT_FOUND) << "a view without a checkout";
    EXPECT_EQ(map_db_trans_in_progress(vobh_), 0);
}

TEST_F(VerReads, ACheckoutGovernedByAnotherReplicaIsNotTheView) {
    // The master of branch dev_ is set to 999. The cache flush that follows makes the next read
    // see the new master instead of a cached object.
    write([&](db_db_h_t dbh) { return db_obj_set_master(dbh, dev_, 999); });
    ASSERT_EQ(map_all_cache_action(vobh_, MAP_CACHE_FLUSH, 0), TBS_ST_OK);
    ver_ckout_info_t found{};
    EXPECT_EQ(elem_get_ckout(vobh_, element_, &view_uuid_, &found), TBS_ST_NOT_FOUND);
    // Even when NOT_FOUND is returned, found has already been filled with the checkout that was
    // read.
    EXPECT_EQ(found.version, checkedout_) << "the record holds the last checkout read";
}

TEST_F(VerReads, TwoCheckoutsOfOneViewGovernedHereAreAnInternalError) {
    // A second checked-out version on main_, with a checkout record for the same view_, gives
    // element_ two checkouts by one view; the lookup then fails and reports an error.
    const tbs_dbid_t second = add_version(main_, VER_NUM_CHECKEDOUT);
    tbs_dbid_t checkout = 0;
    write([&](db_db_h_t dbh) { return db_ckout_create(dbh, second, main_, 1, view_, 1, 0, &checkout); });
    ver_ckout_info_t found{};
    hvtest::Messages messages;
    EXPECT_EQ(elem_get_ckout(vobh_, element_, &view_uuid_, &found), TBS_ST_FAILED);
    EXPECT_NE(messages.err, "");
    EXPECT_EQ(map_db_trans_in_progress(vobh_), 0);
}

TEST_F(VerReads, DataPathNameIsTheSourcePoolAndTheContainer) {
    // The element gets whole-copy data, so version v1_ gets a container "a\hello.c.1" in the
    // source pool "sdft".
    write([&](db_db_h_t dbh) { return vobtest::make_whole_copy_element(vobh_, dbh, element_); });
    char pool_path[1024] = "";
    ASSERT_EQ(map_get_pool_pname(vobh_, 1, "sdft", 0, sizeof pool_path, pool_path), TBS_ST_OK);
    char expected[1024] = "";
    ASSERT_EQ(utl_concat_pname(pool_path, "a\\hello.c.1", sizeof expected, expected), TBS_ST_OK);
    char buffer[1024] = "";
    // With these arguments the name is absolute: the pool's path joined to the container name,
    // built the same way as expected above.
    ASSERT_EQ(ver_get_data_pname(vobh_, v1_, nullptr, 0, 0, sizeof buffer, buffer), TBS_ST_OK);
    EXPECT_STREQ(buffer, expected);
    // Passing element_ and 1 instead gives the name relative to the VOB storage.
    ASSERT_EQ(ver_get_data_pname(vobh_, v1_, nullptr, element_, 1, sizeof buffer, buffer), TBS_ST_OK);
    EXPECT_STREQ(buffer, "s\\sdft\\a\\hello.c.1") << "relative to the VOB storage";
    // Eight bytes cannot hold the 18-character relative name, so the call refuses.
    EXPECT_EQ(ver_get_data_pname(vobh_, v1_, nullptr, 0, 1, 8, buffer), TBS_ST_NAME_TOO_LONG);
    EXPECT_EQ(ver_get_data_pname(vobh_, v0_, nullptr, 0, 0, sizeof buffer, buffer), TBS_ST_NOT_FOUND)
        << "a version without a container";
    EXPECT_EQ(map_db_trans_in_progress(vobh_), 0);
}

// The label test reads 16 labels a call and stops at the first hit; the branch comes from the
// handle's cache.
TEST_F(VerReads, LabelTestReadsSixteenLabelsACallUntilTheHit) {
    std::vector<tbs_dbid_t> labels;
    // Twenty label types, L0 to L19, are each applied to v0_.
    for (int i = 0; i < 20; ++i) {
        labels.push_back(create(VOB_MTYPE_LABEL_TYPE, ("L" + std::to_string(i)).c_str()));
        write([&](db_db_h_t dbh) { return db_label_apply(dbh, labels.back(), v0_); });
    }
    const struct {
        tbs_dbid_t label_type;
        int has;
        std::uint32_t calls;
    } cases[] = {
        {labels[0], 1, 1},
        {labels[17], 1, 2},
        {rel1_, 0, 2},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label_type);
        // The call counters restart for each case, so db_calls counts only this ver_has_label.
        control().reset_calls();
        int has = -1;
        EXPECT_EQ(ver_has_label(vobh_, v0_, c.label_type, &has), TBS_ST_OK);
        EXPECT_EQ(has, c.has);
        EXPECT_EQ(db_calls(95), c.calls);
        // No cursor may stay open, whether the search stopped at a hit or ran to the end.
        EXPECT_EQ(vobh_->open_cursors, 0);
    }
    tbs_dbid_t branch = 0;
    EXPECT_EQ(ver_get_branch(vobh_, fix_checkedout_, &branch), TBS_ST_OK);
    EXPECT_EQ(branch, fix_);
    EXPECT_EQ(map_db_trans_in_progress(vobh_), 0);
}

}  // namespace
