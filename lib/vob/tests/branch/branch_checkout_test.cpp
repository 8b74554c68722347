// Checkout of a branch: the checked-out version and its record, and the refusals that leave
// nothing behind.
#include <gtest/gtest.h>

#include <string>

#include "dbwirelib/db_checkout_procs.h"
#include "hvtest/messages.h"
#include "kssvclib/credutl.h"
#include "tbssvclib/tbs_ids.h"
#include "ver/version_tree.h"
#include "vobstorlib/branch.h"
#include "vobstorlib/elem.h"
#include "vobstorlib/ver.h"

namespace {

using vobtest::VersionTree;

class BranchCheckout : public VersionTree {
protected:
    void SetUp() override {
        VersionTree::SetUp();
        credutl_set_privileged_override(1);
        event_.area = STG_AREA_HEAP;
        event_.time.tv_sec = 5000;
        event_.login_name = const_cast<char *>("alice");
        event_.group_name = const_cast<char *>("staff");
        event_.full_name = const_cast<char *>("Alice");
        event_.host_name = const_cast<char *>("viewhost");
        event_.comment = const_cast<char *>("");
        tbs_uuid_gen(&fresh_uuid_);
    }
    void TearDown() override {
        credutl_set_privileged_override(-1);
        VersionTree::TearDown();
    }

    tbs_status_t checkout(tbs_dbid_t branch, const tbs_uuid_t &view, tbs_dbid_t from, bool reserved,
                          tbs_dbid_t *version) {
        return branch_checkout(vobh_, branch, "h1", "/p1", &view, from, reserved ? 1 : 0, nullptr, 0, &event_, 0,
                               nullptr, version);
    }

    // The number of checkout records of the element.
    int checkouts() {
        int count = 0;
        write([&](db_db_h_t dbh) {
            db_rcursor_h_t cursor = 0;
            db_dbid_t found[16];
            return db_next_ckouts(dbh, element_, 0, &cursor, 16, found, &count);
        });
        return count;
    }

    vob_event_info_t event_{};
    tbs_uuid_t fresh_uuid_{};
};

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
        ASSERT_EQ(elem_get_ckout(vobh_, element_, &view, &held), TBS_ST_OK);
        EXPECT_EQ(held.version, version);
        tbs_dbid_t element = 0;
        ASSERT_EQ(map_ver_get_elem(vobh_, version, &element), TBS_ST_OK);
        EXPECT_EQ(element, element_) << "the checked-out version belongs to the element";
    }
}

TEST_F(BranchCheckout, AReservedCheckoutHoldsTheBranch) {
    tbs_dbid_t version = 0;
    ASSERT_EQ(checkout(main_, fresh_uuid_, 0, true, &version), TBS_ST_OK);
    int reserved = 0;
    tbs_uuid_t holder{};
    ASSERT_EQ(branch_check_reserved(vobh_, main_, 1, &reserved, &holder), TBS_ST_OK);
    EXPECT_EQ(reserved, 1);
    EXPECT_EQ(tbs_uuid_cmp(&holder, &fresh_uuid_), 0);
    ASSERT_EQ(branch_check_reserved(vobh_, fix_, 1, &reserved, &holder), TBS_ST_OK);
    EXPECT_EQ(reserved, 1) << "fix is held by view2";
}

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
    EXPECT_EQ(checkout(dev_, fresh_uuid_, dev0_, false, &version), TBS_ST_OK) << "an unreserved one passes";
}

}  // namespace
