// Extended names by kind, their many-object read in batches with its failure rules, the
// activity messages' object name, and the data path name by kind.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hvtest/messages.h"
#include "kssvclib/stg.h"
#include "ver/version_tree.h"
#include "ver/whole_copy_element.h"
#include "vobstorlib/obj.h"

namespace {

using standin::Fault;
using vobtest::VersionTree;

// Procedure code that Fault::status and db_calls key on; it must match the code the name reads
// send, or injected faults and call counts miss them.
constexpr u_int kGetInfo = 328;
constexpr u_int kCommit = 80;

// Adds a label type to VersionTree's objects. The label type has a name but no extended name. Also
// adds an area that the batch read copies names into.
class ObjName : public VersionTree {
protected:
    void SetUp() override {
        VersionTree::SetUp();
        label_ = create(VOB_MTYPE_LABEL_TYPE, "REL1");
        area_ = stg_create_area(1024);
        // Cleared after the setup writes so that db_calls in each test counts only the calls made
        // by the code under test.
        control().reset_calls();
    }
    void TearDown() override {
        stg_delete_area_adr(&area_);
        VersionTree::TearDown();
    }
    std::string name_ext(tbs_dbid_t dbid) {
        // Starts as "junk" so that an empty result proves the call wrote a terminator rather than
        // leaving the buffer alone.
        char buffer[1024] = "junk";
        EXPECT_EQ(obj_get_name_ext(vobh_, dbid, sizeof buffer, buffer), TBS_ST_OK);
        return buffer;
    }

    tbs_dbid_t label_ = 0;
    stg_area_t area_ = nullptr;
};

TEST_F(ObjName, ExtendedNamesByKind) {
    EXPECT_EQ(name_ext(v1_), "\\main\\1");
    EXPECT_EQ(name_ext(checkedout_), "\\main\\dev\\CHECKEDOUT");
    EXPECT_EQ(name_ext(dev_), "\\main\\dev");
    EXPECT_EQ(name_ext(label_), "") << "named objects have no extended name";
    EXPECT_EQ(name_ext(element_), "");
    char none[1];
    hvtest::Messages messages;
    // A zero-size buffer cannot hold even the empty name's terminator, so the call fails, prints
    // an error and leaves no transaction open.
    EXPECT_EQ(obj_get_name_ext(vobh_, label_, 0, none), TBS_ST_NAME_TOO_LONG);
    EXPECT_NE(messages.err, "");
    EXPECT_EQ(map_db_trans_in_progress(vobh_), 0);
}

TEST_F(ObjName, ManyNamesAreCopiedIntoTheAreaSixtyFourPerTransaction) {
    std::vector<tbs_dbid_t> dbids(130, label_);
    dbids[0] = dev_;
    dbids[1] = 0;
    dbids[2] = v1_;
    // Every slot starts as pointer 1 so that a null afterwards shows the call wrote that slot.
    std::vector<char *> names(130, reinterpret_cast<char *>(1));
    ASSERT_EQ(obj_get_name_exts(vobh_, dbids.data(), 130, area_, names.data()), TBS_ST_OK);
    EXPECT_STREQ(names[0], "\\main\\dev");
    EXPECT_EQ(names[1], nullptr);
    EXPECT_STREQ(names[2], "\\main\\1");
    EXPECT_STREQ(names[129], "");
    // Of the 130 slots, the zero dbid is not read, which leaves 129 names: batches of 64, 64 and
    // 1, one commit each.
    EXPECT_EQ(db_calls(kCommit), 3u) << "64, 64 and 1 names";
    EXPECT_EQ(map_db_trans_in_progress(vobh_), 0);
}

TEST_F(ObjName, AFailedNameOnItsOwnGoesOnInsideACallersTransactionIsReturned) {
    const tbs_dbid_t dbids[] = {label_, label_, label_};
    char *names[3] = {};
    {
        hvtest::Messages messages;
        // The timeout hits the second name, so its slot stays null. With no caller transaction,
        // the walk goes on in a new transaction and the call returns OK.
        control().inject(Fault::status(DB_PROGRAM, kGetInfo, DB_TIMED_OUT, 2));
        ASSERT_EQ(obj_get_name_exts(vobh_, dbids, 3, area_, names), TBS_ST_OK);
        EXPECT_STREQ(names[0], "");
        EXPECT_EQ(names[1], nullptr);
        EXPECT_STREQ(names[2], "") << "the walk goes on in a new transaction";
        EXPECT_EQ(map_db_trans_in_progress(vobh_), 0);
    }
    {
        hvtest::Messages messages;
        control().reset_calls();
        db_db_h_t token = nullptr;
        // Inside the caller's read transaction the call cannot restart. It returns the timeout and
        // stops after two reads.
        ASSERT_EQ(map_db_start_trans(vobh_, DB_AREA_MAIN, DB_INTENT_READ, &token), TBS_ST_OK);
        control().inject(Fault::status(DB_PROGRAM, kGetInfo, DB_TIMED_OUT, 2));
        EXPECT_EQ(obj_get_name_exts(vobh_, dbids, 3, area_, names), TBS_ST_DB_TIMEOUT);
        EXPECT_EQ(names[1], nullptr);
        // Slot 2 held a string from the first block, so its null here shows that slots the walk
        // does not reach are left null.
        EXPECT_EQ(names[2], nullptr) << "nothing read after the caller's transaction was lost";
        EXPECT_EQ(db_calls(kGetInfo), 2u);
        map_db_abort_trans(vobh_, &token);
        EXPECT_EQ(map_db_trans_in_progress(vobh_), 0);
    }
}

TEST_F(ObjName, ActivityMessagesNameTheObjectOrSayItIsNotAvailable) {
    char buffer[256] = "";
    EXPECT_STREQ(act_obj_name_or_unavail(vobh_, label_, buffer), "REL1");
    hvtest::Messages messages;
    // When the object cannot be read, the placeholder text is returned instead of a failing
    // status.
    EXPECT_STREQ(act_obj_name_or_unavail(vobh_, 0x7ffffff0u, buffer), "<object not available>");
}

TEST_F(ObjName, DataPathNamesByKind) {
    write([&](db_db_h_t dbh) { return vobtest::make_whole_copy_element(vobh_, dbh, element_); });
    char expected[1024] = "";
    // The expected text comes from ver_get_data_pname with the same arguments, so for a version
    // both calls must give the same path.
    ASSERT_EQ(ver_get_data_pname(vobh_, v1_, nullptr, 0, 1, sizeof expected, expected), TBS_ST_OK);
    char buffer[1024] = "";
    ASSERT_EQ(obj_get_data_pname(vobh_, v1_, nullptr, 0, 1, sizeof buffer, buffer), TBS_ST_OK);
    EXPECT_STREQ(buffer, expected);
    EXPECT_EQ(obj_get_data_pname(vobh_, label_, nullptr, 0, 1, sizeof buffer, buffer), TBS_ST_NOT_FOUND);
    EXPECT_EQ(obj_get_data_pname(vobh_, element_, nullptr, 0, 1, sizeof buffer, buffer), TBS_ST_NOT_FOUND);
}

}  // namespace
