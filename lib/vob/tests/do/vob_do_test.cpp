// The public derived-object calls: the inner operation's answer through the call barrier, and
// the end-of-call check around it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "do/do_fixture.h"
#include "hvtest/messages.h"
#include "kssvclib/credutl.h"

namespace {

using ::testing::HasSubstr;

// Every call runs as a privileged user, so no permission check decides these results.
class VobDoCalls : public vobtest::DoTest {
protected:
    void SetUp() override {
        DoTest::SetUp();
        credutl_set_privileged_override(1);
    }
};

// Calls each public wrapper once on a shared DO and checks it answers what its inner operation
// does; the wrapper's id string must equal do_get_idstr's.
TEST_F(VobDoCalls, EachCallAnswersWhatItsInnerOperationAnswers) {
    std::string file;
    const tbs_dbid_t object = shared_do({}, &file);
    const tbs_oid_t oid = oid_of(object);
    char idstr[64] = "";
    char inner_idstr[64] = "";
    EXPECT_EQ(vob_do_get_idstr(vobh_, object, sizeof idstr, idstr), TBS_ST_OK);
    EXPECT_EQ(do_get_idstr(vobh_, object, sizeof inner_idstr, inner_idstr), TBS_ST_OK);
    EXPECT_STREQ(idstr, inner_idstr);
    char data[POOL_PNAME_SIZE] = "";
    EXPECT_EQ(vob_do_get_data(vobh_, object, POOL_PNAME_RELATIVE, sizeof data, data), TBS_ST_OK);
    EXPECT_NE(data[0], '\0');
    tbs_dbid_t record = 1;
    EXPECT_EQ(vob_do_get_crh(vobh_, object, &record), TBS_ST_NOT_FOUND) << "no config record";
    int ref_count = 0;
    // No reference is recorded for the oid yet, so the first lookup answers TBS_ST_NOT_FOUND.
    EXPECT_EQ(vob_do_oid_get_ref(vobh_, &oid, &ref_count), TBS_ST_NOT_FOUND);
    tbs_uuid_t view = new_uuid();
    // A count of 2 recorded for a new view by oid is read back through the dbid form of the call.
    EXPECT_EQ(vob_do_oid_update_ref(vobh_, &oid, &view, 2), TBS_ST_OK);
    EXPECT_EQ(vob_do_get_ref(vobh_, object, &ref_count), TBS_ST_OK);
    EXPECT_EQ(ref_count, 2);
    EXPECT_EQ(vob_do_oid_delete_refs(vobh_, 1, &oid), TBS_ST_OK);
    EXPECT_EQ(vob_do_promote(vobh_, object), TBS_ST_OK) << "already shared";
    EXPECT_EQ(vob_do_delete(vobh_, object), TBS_ST_OK);
    EXPECT_FALSE(exists(object));
    // After all these calls no transaction may remain open.
    EXPECT_EQ(map_db_trans_in_progress(vobh_), 0);
}

// vob_do_delete fails when the caller already holds a user transaction, and leaves both that
// transaction and the object as they were.
TEST_F(VobDoCalls, DeleteRefusesToRunInsideAUserTransaction) {
    std::string file;
    const tbs_dbid_t object = shared_do({}, &file);
    ASSERT_EQ(map_db_start_user_trans(vobh_, DB_AREA_MAIN, DB_INTENT_WRITE), TBS_ST_OK);
    EXPECT_EQ(vob_do_delete(vobh_, object), TBS_ST_FAILED);
    EXPECT_NE(map_db_trans_in_progress(vobh_), 0) << "the user's transaction stays open";
    ASSERT_EQ(map_db_end_user_trans(vobh_), TBS_ST_OK);
    EXPECT_TRUE(exists(object));
}

TEST_F(VobDoCalls, AReadThatLeavesATransactionOpenIsAbortedAndFails) {
    std::string file;
    const tbs_dbid_t object = shared_do({}, &file);
    // Both reads run while a read transaction is already open; each must abort it, say so, and
    // fail.
    const std::vector<std::function<tbs_status_t()>> calls = {
        [&] {
            char idstr[64] = "";
            return vob_do_get_idstr(vobh_, object, sizeof idstr, idstr);
        },
        [&] {
            tbs_boolean_t shared = 0;
            return vob_do_get_info(vobh_, object, STG_AREA_HEAP, nullptr, nullptr, nullptr, nullptr, nullptr, &shared,
                                   nullptr, nullptr);
        },
    };
    for (const auto &call : calls) {
        db_db_h_t token = nullptr;
        // A new transaction is started each time because the previous call aborted the last one.
        ASSERT_EQ(map_db_start_trans(vobh_, DB_AREA_MAIN, DB_INTENT_READ, &token), TBS_ST_OK);
        hvtest::Messages messages;
        EXPECT_EQ(call(), TBS_ST_FAILED);
        EXPECT_THAT(messages.err, HasSubstr("Transaction in progress -- forcing abort: "));
        EXPECT_EQ(map_db_trans_in_progress(vobh_), 0);
    }
}

}  // namespace
