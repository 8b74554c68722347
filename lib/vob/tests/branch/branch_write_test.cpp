// Branch object writes on the version tree: creation, membership, change of type, the
// reservation of a checkout and the pending checkout bits.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "branch/checkout_fixture.h"
#include "hvtest/messages.h"
#include "kssvclib/stg.h"
#include "vobstorlib/map_cred.h"
#include "vobstorlib/map_obj.h"
#include "vobstorlib/ob.h"
#include "vobstorlib/obj_w.h"
#include "vobstorlib/ver.h"

namespace {

class BranchWrite : public branchtest::CheckoutTest {
protected:
    void TearDown() override {
        stg_delete_area(area_);
        CheckoutTest::TearDown();
    }

    // The newest event of object.
    vob_event_info_t newest_event(tbs_dbid_t object) {
        ob_cursor_t *cursor = nullptr;
        vob_event_info_t events[16] = {};
        int count = 0;
        EXPECT_EQ(obj_next_events(vobh_, object, 1, area_, &cursor, 16, events, &count), TBS_ST_OK);
        if (cursor != nullptr) ob_cursor_close(vobh_, &cursor);
        EXPECT_GT(count, 0);
        return count > 0 ? events[0] : vob_event_info_t{};
    }
    int reserved(tbs_dbid_t version) {
        ver_ckout_info_t info{};
        EXPECT_EQ(ver_get_ckout_info(vobh_, version, &info), TBS_ST_OK);
        return info.reserved;
    }

    stg_area_t area_ = stg_create_area(1024);
};

// Creates a branch of type feature on element_ with event_, then checks its type, a link count of
// 2, and that both mtime and first_time come from event_'s time. It then sprouts it from v1_ so a
// new version can be added and read back as belonging to it.
TEST_F(BranchWrite, ANewBranchHasItsFreshStatusAndTakesVersions) {
    tbs_oid_t oid{};
    ASSERT_EQ(ob_gen_oid(vobh_, &oid), TBS_ST_OK);
    const tbs_dbid_t type = branch_type("feature");
    tbs_dbid_t branch = 0;
    tbs_dbid_t event = 0;
    ASSERT_EQ(branch_create(vobh_, &oid, type, element_, 0, nullptr, &event_, &branch, &event), TBS_ST_OK);
    EXPECT_NE(event, 0u);
    tbs_dbid_t found_type = 0;
    ASSERT_EQ(map_obj_get_type(vobh_, branch, &found_type), TBS_ST_OK);
    EXPECT_EQ(found_type, type);
    tbs_fstat_db_t fstat{};
    ASSERT_EQ(map_obj_get_fstat_db(vobh_, branch, &fstat), TBS_ST_OK);
    EXPECT_EQ(fstat.nlink, 2u);
    EXPECT_EQ(fstat.mtime.tv_sec, event_.time.tv_sec) << "the event's time";
    EXPECT_EQ(fstat.first_time.tv_sec, event_.time.tv_sec);

    // The branch is sprouted from v1_ before branch_add_ver is called; the version is then
    // expected to report this branch as its holder.
    write([&](db_db_h_t dbh) { return db_ver_sprout_branch(dbh, v1_, branch); });
    const tbs_dbid_t version = create(VOB_MTYPE_VERSION);
    ASSERT_EQ(branch_add_ver(vobh_, branch, version, &event_), TBS_ST_OK);
    tbs_dbid_t holder = 0;
    ASSERT_EQ(ver_get_branch(vobh_, version, &holder), TBS_ST_OK);
    EXPECT_EQ(holder, branch);
}

TEST_F(BranchWrite, AChangeOfTypeIsRecordedWithBothNames) {
    {
        hvtest::Messages messages;
        // Changing dev_ to the type it already has is refused, and the refusal is reported in the
        // error messages.
        EXPECT_EQ(branch_change_type(vobh_, dev_, dev_type_, &event_, nullptr), TBS_ST_FAILED);
        EXPECT_NE(messages.err.find("New branch type is the same as the old."), std::string::npos) << messages.err;
    }
    const tbs_dbid_t feature = branch_type("feature");
    tbs_dbid_t local = 0;
    ASSERT_EQ(map_get_wk_obj(vobh_, MAP_WKOBJ_LOCAL_REPLICA, &local), TBS_ST_OK);
    write([&](db_db_h_t dbh) { return db_obj_set_master(dbh, feature, local); });
    add_event(dev_, VOB_EVKIND_CREATE, 1500, 0);  // the identity check reads its creator
    {
        hvtest::Messages messages;
        ASSERT_EQ(branch_change_type(vobh_, dev_, feature, &event_, nullptr), TBS_ST_OK) << messages.err;
    }
    tbs_dbid_t type = 0;
    ASSERT_EQ(map_obj_get_type(vobh_, dev_, &type), TBS_ST_OK);
    EXPECT_EQ(type, feature);
    const vob_event_info_t event = newest_event(dev_);
    EXPECT_EQ(event.kind, VOB_EVKIND_MODIFY_MD);
    EXPECT_STREQ(event.comment, "Changed branch type from \"dev\" to \"feature\".");
    char pname[BRANCH_PNAME_SIZE];
    // fix_ is reached through dev_, so its path name shows the renamed type: \main\feature\fix
    // rather than \main\dev\fix.
    ASSERT_EQ(branch_get_pname(vobh_, fix_, sizeof pname, pname), TBS_ST_OK);
    EXPECT_STREQ(pname, "\\main\\feature\\fix");
}

// view_ holds dev reserved.
TEST_F(BranchWrite, ReservingAndUnreservingTheViewsCheckout) {
    struct Step {
        const char *name;
        bool reserve;
        tbs_status_t status;
        std::string message;  // the head of the refusal
        int reserved_after;
    };
    // The steps run in order on one checkout, and each step expects the state the one before it
    // left. Starting from reserved, reserving fails; unreserving then succeeds once and fails the
    // second time; finally reserving succeeds again.
    const Step steps[] = {
        {"reserve a reserved checkout", true, TBS_ST_FAILED,
         "Branch \"\\main\\dev\" of element is checked out reserved by view ", 1},
        {"unreserve it", false, TBS_ST_OK, "", 0},
        {"unreserve it again", false, TBS_ST_FAILED,
         "Branch \"\\main\\dev\" of element is already checked out unreserved by view ", 0},
        {"reserve it", true, TBS_ST_OK, "", 1},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.name);
        hvtest::Messages messages;
        // branch_reserve and branch_unreserve take the same arguments, so one call site serves
        // both directions.
        const auto call = step.reserve ? branch_reserve : branch_unreserve;
        EXPECT_EQ(call(vobh_, dev_, "viewhost", "/views/mine.vws", &view_uuid_, &event_, nullptr), step.status);
        if (step.message.empty()) {
            EXPECT_EQ(messages.err, "");
            const vob_event_info_t event = newest_event(checkedout_);
            // A successful call leaves an event on the checked-out version, whose op code differs
            // between reserve and unreserve.
            EXPECT_EQ(event.op, step.reserve ? 37u : 41u);
        } else {
            const size_t head = messages.err.find(step.message);
            EXPECT_NE(head, std::string::npos) << messages.err;
            // The view's host and path, joined by a colon, must appear after the head of the
            // refusal.
            EXPECT_NE(messages.err.find("(\"viewhost:/views/mine.vws\").", head), std::string::npos) << messages.err;
        }
        // reserved_after is checked on every step, so a failed call must leave the reservation as
        // it was.
        EXPECT_EQ(reserved(checkedout_), step.reserved_after);
    }
}

TEST_F(BranchWrite, ClearingThePendingBitsTouchesOnlyBranchesAndVersions) {
    constexpr vob_object_flags_t kBoth = BRANCH_FLAG_PENDING_RESERVED | BRANCH_FLAG_PENDING_HERE;
    struct Case {
        const char *name;
        tbs_dbid_t object;
        vob_object_flags_t left;
    };
    // Only the branch and the checked-out version are touched. On the branch only PENDING_RESERVED
    // is cleared and PENDING_HERE remains; on the version both bits go. The element and the branch
    // type keep both bits.
    const Case cases[] = {
        {"branch", dev_, BRANCH_FLAG_PENDING_HERE},
        {"checked-out version", checkedout_, 0},
        {"element", element_, kBoth},
        {"branch type", dev_type_, kBoth},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Both bits are set first, so every case starts from the same flags whatever earlier cases
        // did.
        ASSERT_EQ(obj_set_flag(vobh_, c.object, kBoth, 1), TBS_ST_OK);
        ASSERT_EQ(branch_clear_pending_co_flag(vobh_, c.object), TBS_ST_OK);
        vob_object_flags_t flags = 0;
        ASSERT_EQ(map_obj_get_flags(vobh_, c.object, &flags), TBS_ST_OK);
        // Only the two pending bits are compared, so other flags the object carries do not affect
        // the result.
        EXPECT_EQ(flags & kBoth, c.left);
    }
}

}  // namespace
