// Checkout of a branch and its uncheckout: the checked-out version and its record, the
// activity's Change hyperlink, and the refusals and failures that leave nothing changed.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>

#include "branch/checkout_fixture.h"
#include "dbwirelib/db_checkout_procs.h"
#include "dbwirelib/db_directory_procs.h"
#include "hvtest/messages.h"
#include "vobstorlib/elem.h"
#include "vobstorlib/event.h"
#include "vobstorlib/obj_rel.h"
#include "vobstorlib/ver.h"

namespace {

using BranchCheckout = branchtest::CheckoutTest;

// The VOB as a process VOB, where activities and their Change hyperlinks live.
class BranchCheckoutInProcessVob : public branchtest::CheckoutTest {
protected:
    vobtest::VobOptions vob_options() const override {
        vobtest::VobOptions options = branchtest::CheckoutTest::vob_options();
        options.vob_type = 1;
        return options;
    }
};

// Taking from 0 checks out from the latest version, which is number 1; taking from v0_ records 0
// as the predecessor number.
TEST_F(BranchCheckout, AnUnreservedCheckoutRecordsTheVersionItWasTakenFrom) {
    struct Case {
        const char *name;
        tbs_dbid_t branch;
        tbs_dbid_t from;  // 0: the latest
        vob_ver_num_t number;
    };
    const Case cases[] = {
        {"latest of main", main_, 0, 1},
        {"named version of main", main_, v0_, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case uses a new view, because a second checkout of the element to the same view is
        // refused (see the refusal test below).
        tbs_uuid_t view{};
        tbs_uuid_gen(&view);
        tbs_dbid_t version = 0;
        hvtest::Messages messages;
        ASSERT_EQ(checkout(c.branch, view, c.from, false, &version), TBS_ST_OK) << messages.err;
        ASSERT_NE(version, 0u);
        ver_ckout_info_t info{};
        ASSERT_EQ(ver_get_ckout_info(vobh_, version, &info), TBS_ST_OK);
        EXPECT_EQ(info.branch, c.branch);
        EXPECT_EQ(info.pred_ver_num, c.number);
        EXPECT_EQ(info.reserved, 0);
        EXPECT_STREQ(info.view_host, "h1");
        EXPECT_STREQ(info.view_stg_path, "/p1");
        ver_ckout_info_t held{};
        // The checkout can also be found from the element side, looked up by view, and it points
        // at the same new version.
        ASSERT_EQ(elem_get_ckout(vobh_, element_, &view, &held), TBS_ST_OK);
        EXPECT_EQ(held.version, version);
        tbs_dbid_t element = 0;
        ASSERT_EQ(map_ver_get_elem(vobh_, version, &element), TBS_ST_OK);
        EXPECT_EQ(element, element_) << "the checked-out version belongs to the element";
    }
}

// The checked-out version's creation event names the checkout and its view, as its checkout
// event does.
TEST_F(BranchCheckout, TheNewVersionsEventsNameTheCheckoutAndTheView) {
    tbs_dbid_t version = 0;
    ASSERT_EQ(checkout(main_, fresh_uuid_, 0, false, &version), TBS_ST_OK);
    ob_cursor_t *cursor = nullptr;
    // Reads at most 8 events; a cursor left open means more events remain, and it is closed so
    // nothing leaks.
    vob_event_info_t events[8];
    int count = 0;
    ASSERT_EQ(obj_next_events(vobh_, version, 0, STG_AREA_HEAP, &cursor, 8, events, &count), TBS_ST_OK);
    if (cursor != nullptr) ob_cursor_close(vobh_, &cursor);
    // Keyed by kind, so a repeated kind would overwrite the earlier one; the count checks below
    // only prove that each kind is present.
    std::map<vob_evkind_t, std::pair<vob_op_t, tbs_dbid_t>> by_kind;
    for (int i = 0; i < count; ++i) {
        by_kind[events[i].kind] = {events[i].op, events[i].further_dbid};
        event_info_free(vobh_, &events[i]);
    }
    ASSERT_EQ(by_kind.count(VOB_EVKIND_CHECKOUT), 1u);
    ASSERT_EQ(by_kind.count(VOB_EVKIND_CREATE), 1u);
    // further_dbid holds the view's object; the create event must carry the same op 10 and the
    // same view.
    const auto [checkout_op, view] = by_kind[VOB_EVKIND_CHECKOUT];
    EXPECT_EQ(checkout_op, 10);
    EXPECT_NE(view, 0u);
    EXPECT_EQ(by_kind[VOB_EVKIND_CREATE], std::make_pair(vob_op_t{10}, view));
}

TEST_F(BranchCheckout, AReservedCheckoutHoldsTheBranch) {
    tbs_dbid_t version = 0;
    ASSERT_EQ(checkout(main_, fresh_uuid_, 0, true, &version), TBS_ST_OK);
    int reserved = 0;
    tbs_uuid_t holder{};
    // Asks whether main_ is reserved and by whom; the holder must be the view that made the
    // reserved checkout.
    ASSERT_EQ(branch_check_reserved(vobh_, main_, 1, &reserved, &holder), TBS_ST_OK);
    EXPECT_EQ(reserved, 1);
    EXPECT_EQ(tbs_uuid_cmp(&holder, &fresh_uuid_), 0);
    // fix_ is already reserved by the fixture, which is independent of this checkout.
    ASSERT_EQ(branch_check_reserved(vobh_, fix_, 1, &reserved, &holder), TBS_ST_OK);
    EXPECT_EQ(reserved, 1) << "fix is held by view2";
}

// Each refusal must fail, zero the output, name the holding view and leave the checkout count
// unchanged.
TEST_F(BranchCheckout, RefusalsNameTheHolderAndLeaveNothingBehind) {
    struct Case {
        const char *name;
        tbs_dbid_t branch;
        tbs_dbid_t from;
        bool reserved;
        bool own_view;  // the view that holds dev, else a fresh one
        std::string head;  // the message up to the view's name
        std::string tail;  // and after it
    };
    const Case cases[] = {
        {"reserved while another view holds it", dev_, dev0_, true, false,
         "Branch \"\\main\\dev\" of element is checked out reserved by view ", " (\"viewhost:/views/mine.vws\")."},
        {"element already checked out to the view", main_, 0, false, true,
         "A version from branch \"\\main\\dev\" is already checked out to view ", " (\"h1:/p1\")."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const int before = checkouts();
        // Preset to 1 so the test can see that a failure resets the output to 0.
        tbs_dbid_t version = 1;
        hvtest::Messages messages;
        EXPECT_EQ(checkout(c.branch, c.own_view ? view_uuid_ : fresh_uuid_, c.from, c.reserved, &version),
                  TBS_ST_FAILED);
        EXPECT_EQ(version, 0u);
        const size_t head = messages.err.find(c.head);
        EXPECT_NE(head, std::string::npos) << messages.err;
        EXPECT_NE(messages.err.find(c.tail, head), std::string::npos) << messages.err;
        EXPECT_EQ(checkouts(), before);
    }
    tbs_dbid_t version = 0;
    // The refusal was about the reservation: an unreserved checkout of dev_ still passes while
    // another view holds it reserved.
    EXPECT_EQ(checkout(dev_, fresh_uuid_, dev0_, false, &version), TBS_ST_OK) << "an unreserved one passes";
}

// A reserved checkout is undone: the checkout record, the version object, its Change hyperlink and
// the reservation all disappear.
TEST_F(BranchCheckoutInProcessVob, AnUncheckoutDeletesTheVersionItsRecordAndItsChangeHyperlink) {
    tbs_dbid_t version = 0;
    ASSERT_EQ(checkout(main_, fresh_uuid_, 0, true, &version), TBS_ST_OK);
    tbs_oid_t version_oid{};
    ASSERT_EQ(map_obj_get_oid(vobh_, version, &version_oid), TBS_ST_OK);
    tbs_oid_t hlink_oid{};
    change_hlink(version, &hlink_oid);
    {
        hvtest::Messages messages;
        ASSERT_EQ(branch_uncheckout(vobh_, main_, 0, &fresh_uuid_, "v1", &event_, nullptr), TBS_ST_OK)
            << messages.err;
        EXPECT_EQ(messages.err, "");
    }
    ver_ckout_info_t held{};
    EXPECT_EQ(elem_get_ckout(vobh_, element_, &fresh_uuid_, &held), TBS_ST_NOT_FOUND);
    EXPECT_FALSE(exists(version_oid));
    EXPECT_FALSE(exists(hlink_oid));
    int reserved = 1;
    ASSERT_EQ(branch_check_reserved(vobh_, main_, 1, &reserved, nullptr), TBS_ST_OK);
    EXPECT_EQ(reserved, 0) << "the reservation goes with the checkout";
    // Procedure 230 must not be called at all during the uncheckout.
    EXPECT_EQ(db_calls(230), 0u) << "an unreplicated VOB keeps no log";

    hvtest::Messages messages;
    // A second uncheckout of the same view finds nothing checked out and fails.
    EXPECT_EQ(branch_uncheckout(vobh_, main_, 0, &fresh_uuid_, "v1", &event_, nullptr), TBS_ST_FAILED);
    EXPECT_NE(messages.err.find("is not checked out to view"), std::string::npos) << messages.err;
}

// The Change hyperlink is removed before the write transaction; a failing write puts it back,
// and a hyperlink that cannot be put back is named in a warning.
TEST_F(BranchCheckoutInProcessVob, AFailedUncheckoutKeepsTheVersionInItsChangeSet) {
    // The object deletion fault makes the uncheckout fail after the hyperlink has been removed; in
    // the second case, the arrow creation that would restore the hyperlink also fails.
    constexpr u_int kObjDelete = 47;  // the hyperlink object's deletion, then the version's
    constexpr u_int kArrowCreate = 143;
    struct Case {
        const char *name;
        bool restore_fails;
    };
    const Case cases[] = {{"restored", false}, {"not restorable", true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        tbs_uuid_t view{};
        tbs_uuid_gen(&view);
        tbs_dbid_t version = 0;
        ASSERT_EQ(checkout(main_, view, 0, false, &version), TBS_ST_OK);
        tbs_oid_t hlink_oid{};
        const tbs_dbid_t activity = change_hlink(version, &hlink_oid);
        control().inject(standin::Fault::status(DB_PROGRAM, kObjDelete, DB_NO_PERMISSION, 2));
        // The restore fault is added on top of the deletion fault only in the case where the
        // hyperlink cannot be put back.
        if (c.restore_fails) control().inject(standin::Fault::status(DB_PROGRAM, kArrowCreate, DB_NO_PERMISSION, 1));
        hvtest::Messages messages;
        EXPECT_NE(branch_uncheckout(vobh_, main_, 0, &view, "v1", &event_, nullptr), TBS_ST_OK);
        // The faults are cleared before the checks, so the reads below are not hit by them.
        control().clear_faults();
        ver_ckout_info_t info{};
        ASSERT_EQ(ver_get_ckout_info(vobh_, version, &info), TBS_ST_OK) << "still checked out";
        tbs_dbid_t from = 0;
        if (c.restore_fails) {
            // When the restore fails, the version is left without any Change hyperlink, and the
            // warning names it.
            EXPECT_EQ(change_hlinks(version, &from), 0);
            EXPECT_NE(messages.err.find("Unable to remove Change hyperlink."), std::string::npos) << messages.err;
        } else {
            EXPECT_EQ(change_hlinks(version, &from), 1);
            EXPECT_EQ(from, activity);
            // A restored hyperlink keeps its oid, so it was put back and not recreated under a new
            // identity.
            EXPECT_TRUE(exists(hlink_oid)) << "the hyperlink keeps its identity";
            EXPECT_EQ(messages.err.find("Unable to remove Change hyperlink."), std::string::npos) << messages.err;
        }
    }
}

// The first directory version catalogs "a.c"; the copy flag is tried as 1 and then as 0, each time
// with a new view so the second checkout is not refused.
TEST_F(BranchCheckout, ADirectoryVersionGetsItsPredecessorsEntriesOnlyWithTheCopyFlag) {
    tbs_dbid_t directory = 0;
    const tbs_dbid_t first = VersionTree::directory(&directory);
    tbs_fstat_db_t fstat{};
    fstat.type = TBS_FTYPE_DIR;
    fstat.mode = 0755;
    set_fstat(first, fstat);
    const tbs_dbid_t entry = create(VOB_MTYPE_FILE_ELEM, "a.c");
    write([&](db_db_h_t dbh) { return db_nsdir_ver_catalog_obj(dbh, first, "a.c", entry); });
    tbs_dbid_t branch = 0;
    ASSERT_EQ(elem_get_main_branch(vobh_, directory, &branch), TBS_ST_OK);
    tbs_dbid_t local = 0;
    ASSERT_EQ(map_get_wk_obj(vobh_, MAP_WKOBJ_LOCAL_REPLICA, &local), TBS_ST_OK);
    // Masters the directory's main branch locally, as the fixture does for other elements, before
    // it is checked out.
    write([&](db_db_h_t dbh) { return db_obj_set_master(dbh, branch, local); });
    for (const int copy : {1, 0}) {
        SCOPED_TRACE(copy);
        tbs_uuid_t view{};
        tbs_uuid_gen(&view);
        tbs_dbid_t version = 0;
        ASSERT_EQ(branch_checkout_loggable(vobh_, branch, "h1", "/p1", &view, 0, 0, nullptr, 0, &event_, 0, nullptr, 1,
                                           copy, &version),
                  TBS_ST_OK);
        db_dbid_t found = 0;
        db_db_h_t token = nullptr;
        ASSERT_EQ(map_db_start_trans(vobh_, DB_AREA_MAIN, DB_INTENT_READ, &token), TBS_ST_OK);
        // The lookup status is saved and the read transaction is ended before the status is
        // checked, so a failing check cannot leave the transaction open.
        const db_status_t looked = db_nsdir_ver_lookup_entry(token, version, "a.c", &found);
        ASSERT_EQ(map_db_end_trans(vobh_, &token), TBS_ST_OK);
        if (copy != 0) {
            EXPECT_EQ(looked, DB_OK);
            EXPECT_EQ(found, entry);
        } else {
            EXPECT_NE(looked, DB_OK);
        }
    }
}

TEST_F(BranchCheckout, TheLostAndFoundDirectoryIsNeverCheckedOut) {
    tbs_dbid_t lost_found = 0;
    // Gives the well-known lost_found element a main branch with a directory version, so the
    // checkout reaches a real branch and is refused only for being lost+found.
    ASSERT_EQ(map_get_wk_obj(vobh_, 17, &lost_found), TBS_ST_OK);
    tbs_dbid_t main_type = 0;
    ASSERT_EQ(map_get_wk_obj(vobh_, kWkMainBranchType, &main_type), TBS_ST_OK);
    const tbs_dbid_t branch = create(VOB_MTYPE_BRANCH, "", main_type);
    write([&](db_db_h_t dbh) { return db_elem_sprout_main_branch(dbh, lost_found, branch); });
    add_version(branch, 0, VOB_MTYPE_DIR_VERSION);
    tbs_dbid_t version = 1;
    hvtest::Messages messages;
    EXPECT_EQ(checkout(branch, fresh_uuid_, 0, false, &version), TBS_ST_FAILED);
    EXPECT_EQ(version, 0u);
    EXPECT_NE(messages.err.find("Can't checkout lost+found directory element."), std::string::npos) << messages.err;
}

// Merge-from versions get a merge arrow to the checked-out version, all of them or none.
TEST_F(BranchCheckout, MergeArrowsPointToTheCheckedOutVersion) {
    tbs_dbid_t version = 0;
    // Two versions from other branches of the same element; each one gets its own arrow to the new
    // checked-out version.
    const tbs_dbid_t merged[] = {dev0_, fix0_};
    {
        hvtest::Messages messages;
        ASSERT_EQ(branch_checkout(vobh_, main_, "h1", "/p1", &fresh_uuid_, 0, 0, merged, 2, &event_, 0, nullptr,
                                  &version),
                  TBS_ST_OK)
            << messages.err;
    }
    for (const tbs_dbid_t from : merged) {
        tbs_dbid_t arrow = 0;
        EXPECT_EQ(ver_find_merge(vobh_, from, version, &arrow), TBS_ST_OK);
        EXPECT_NE(arrow, 0u);
    }
    // The checked-out version has no number: it is named by the label type of checked-out
    // versions, also when a second arrow from a merged version is refused.
    char idstr[VER_IDSTR_SIZE] = "";
    ASSERT_EQ(ver_get_idstr(vobh_, version, sizeof idstr, idstr), TBS_ST_OK);
    EXPECT_STREQ(idstr, "\\main\\CHECKEDOUT");
    vob_ver_num_t number = 0;
    // The lookup reports NOT_FOUND but still fills in the VER_NUM_CHECKEDOUT marker.
    EXPECT_EQ(ver_get_ver_num(vobh_, version, &number), TBS_ST_NOT_FOUND);
    EXPECT_EQ(number, VER_NUM_CHECKEDOUT);
    {
        hvtest::Messages messages;
        // With the replace argument set to 0, an arrow that already exists from dev0_ is refused.
        EXPECT_EQ(ver_create_merges(vobh_, version, &dev0_, 1, 0, &event_, 0), TBS_ST_FAILED);
        EXPECT_NE(messages.err.find("Merge arrow already exists from \"\\main\\dev\\0\" to \"\\main\\CHECKEDOUT\"."),
                  std::string::npos)
            << messages.err;
    }
    // An arrow already recorded is refused, or replaced on request.
    ASSERT_EQ(ver_create_merges(vobh_, v1_, &v0_, 1, 0, &event_, 0), TBS_ST_OK);
    {
        hvtest::Messages messages;
        EXPECT_EQ(ver_create_merges(vobh_, v1_, &v0_, 1, 0, &event_, 0), TBS_ST_FAILED);
        EXPECT_NE(messages.err.find("Merge arrow already exists from \"\\main\\0\" to \"\\main\\1\"."),
                  std::string::npos)
            << messages.err;
    }
    tbs_dbid_t before = 0;
    ASSERT_EQ(ver_find_merge(vobh_, v0_, v1_, &before), TBS_ST_OK);
    // With the replace argument set to 1, the existing arrow is replaced; the different arrow ids
    // before and after show that a new arrow was created.
    ASSERT_EQ(ver_create_merges(vobh_, v1_, &v0_, 1, 1, &event_, 0), TBS_ST_OK);
    tbs_dbid_t after = 0;
    ASSERT_EQ(ver_find_merge(vobh_, v0_, v1_, &after), TBS_ST_OK);
    EXPECT_NE(after, before) << "replaced by a new arrow";

    // A version of another element stops the checkout with no arrow and no checkout left.
    tbs_dbid_t other_element = 0;
    const tbs_dbid_t other_main = file_element("other.c", &other_element);
    const tbs_dbid_t stranger = add_version(other_main, 0);
    // v0_ comes first and is valid; the version of the other element, which comes second, still
    // fails the whole checkout, so no arrow from v0_ and no checkout remain.
    const tbs_dbid_t mixed[] = {v0_, stranger};
    const int held = checkouts();
    hvtest::Messages messages;
    tbs_uuid_t third{};
    tbs_uuid_gen(&third);
    EXPECT_EQ(branch_checkout(vobh_, main_, "h1", "/p1", &third, 0, 0, mixed, 2, &event_, 0, nullptr, &version),
              TBS_ST_FAILED);
    EXPECT_NE(messages.err.find("Can't record merge arrow between versions from different elements."),
              std::string::npos)
        << messages.err;
    EXPECT_EQ(version, 0u);
    EXPECT_EQ(checkouts(), held);
}

class BranchCheckoutLevel0 : public BranchCheckout {
protected:
    // Runs these tests with the VOB feature level set to 0, below what the checkouts here need.
    std::map<std::string, std::string> switches() const override { return {{"db.feature_level", "0"}}; }
};

// Each case names the operation and the lowest feature level it needs: 1 for a checkout from a
// non-latest version and 2 for a checkout of a branch mastered by another replica. The checkout
// fails with FEATURE_LEVEL_LOW and leaves the count unchanged.
TEST_F(BranchCheckoutLevel0, CheckoutsTheVobCannotRecordAreRefused) {
    struct Case {
        const char *name;
        tbs_dbid_t from;
        tbs_boolean_t non_mastered;
        const char *operation;
        int level;
    };
    const Case cases[] = {
        {"from a version that is not the latest", v0_, 0, "checkout from non-latest version", 1},
        {"of a branch mastered elsewhere", 0, 1, "checkout on a branch that is not mastered by this replica", 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const int before = checkouts();
        tbs_dbid_t version = 1;
        hvtest::Messages messages;
        // A non-zero non_mastered argument requests the checkout as if the branch were not
        // mastered by this replica.
        EXPECT_EQ(branch_checkout(vobh_, main_, "h1", "/p1", &fresh_uuid_, c.from, 0, nullptr, 0, &event_,
                                  c.non_mastered, nullptr, &version),
                  TBS_ST_FEATURE_LEVEL_LOW);
        EXPECT_EQ(version, 0u);
        const std::string expected = std::string("Operation \"") + c.operation +
                                     "\" not valid while VOB feature level is less than " + std::to_string(c.level);
        EXPECT_NE(messages.err.find(expected), std::string::npos) << messages.err;
        EXPECT_EQ(checkouts(), before);
    }
}

}  // namespace
