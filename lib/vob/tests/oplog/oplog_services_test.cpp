// The event of a replayed entry and the file status that entries carry.
#include <gtest/gtest.h>

#include <string>

#include "hvtest/messages.h"
#include "kssvclib/credutl.h"
#include "vob_standin_test.h"
#include "vobstorlib/oplog.h"

namespace {

// The carried event is legacy-shaped, with a whole-second time; the converted event is expected to
// keep its kind, strings, further_dbid and op, and to take those seconds with 0 microseconds.
TEST(OplogEvent, TheCarriedEventOrTheCurrentUserAtTheEntrysTime) {
    char login[] = "alice";
    char group[] = "staff";
    char comment[] = "made there";
    vob_event_legacy_info_t carried{};
    carried.kind = VOB_EVKIND_CREATE;
    carried.time = 1700000123;
    carried.login_name = login;
    carried.group_name = group;
    carried.comment = comment;
    carried.further_dbid = 17;
    carried.op = 64;
    vob_oplog_entry_t entry{};
    entry.op_time = 1600000000;
    entry.event_count = 1;
    entry.event = &carried;

    vob_event_info_t *event = nullptr;
    ASSERT_EQ(oplog_get_event(nullptr, &entry, &event), TBS_ST_OK);
    EXPECT_EQ(event->kind, VOB_EVKIND_CREATE);
    EXPECT_EQ(event->time.tv_sec, 1700000123);
    EXPECT_EQ(event->time.tv_usec, 0);
    EXPECT_STREQ(event->login_name, "alice");
    EXPECT_STREQ(event->comment, "made there");
    EXPECT_EQ(event->further_dbid, 17u);
    EXPECT_EQ(event->op, 64u);

    // An event of kind 0 counts as none, as does no event at all.
    carried.kind = VOB_EVKIND_NONE;
    // With the carried kind set to none under count 1, and with count 0, the event is built from
    // the entry instead. Its time is op_time (1600000000), its op is 0, and its login is set but
    // is not the carried "alice".
    for (const int32_t count : {1, 0}) {
        SCOPED_TRACE(count);
        entry.event_count = count;
        ASSERT_EQ(oplog_get_event(nullptr, &entry, &event), TBS_ST_OK);
        ASSERT_NE(event->login_name, nullptr);
        EXPECT_STRNE(event->login_name, "alice");
        EXPECT_EQ(event->time.tv_sec, 1600000000);
        EXPECT_EQ(event->op, 0u);
    }

    // Messages collects what the call reports. A count of 2 is neither one event nor none, so the
    // call fails and leaves an error message.
    hvtest::Messages messages;
    entry.event_count = 2;
    EXPECT_EQ(oplog_get_event(nullptr, &entry, &event), TBS_ST_FAILED);
    EXPECT_NE(messages.err, "");
}

// The fixture adds nothing to VobStandinTest. Each test opens its own handle through keep().
class OplogFstatTest : public vobtest::VobStandinTest {};

// local carries uid 501 and gid 20 as sids. Both conversions below are given 0, so neither
// preserves owner and group: the db form gets the nobody sid, the older form gets
// TBS_FSTAT_ID_NOBODY, and mode and size pass through unchanged.
TEST_F(OplogFstatTest, WithoutPreservingOwnerAndGroupBecomeNobody) {
    vob_vob_h_t &vobh = keep();
    ASSERT_EQ(map_vobtag_to_vobh("/vobs/test", 0, &vobh), TBS_ST_OK);
    tbs_fstat_db_t local{};
    local.type = TBS_FTYPE_FILE;
    local.mode = 0640;
    local.size = 12;
    credutl_uid_to_sid(501, &local.owner);
    credutl_gid_to_sid(20, &local.group);

    tbs_fstat_db_t neutral{};
    ASSERT_EQ(oplog_set_fstat_db(vobh, &local, 0, &neutral), TBS_ST_OK);
    EXPECT_TRUE(credutl_sid_eq(&neutral.owner, &CREDUTL_SID_NOBODY));
    EXPECT_TRUE(credutl_sid_eq(&neutral.group, &CREDUTL_SID_NOBODY));
    EXPECT_EQ(neutral.mode, 0640u);
    EXPECT_EQ(neutral.size, 12u);
    tbs_fstat_t older{};
    ASSERT_EQ(oplog_set_fstat(vobh, &local, 0, &older), TBS_ST_OK);
    EXPECT_EQ(older.uid, TBS_FSTAT_ID_NOBODY);
    EXPECT_EQ(older.gid, TBS_FSTAT_ID_NOBODY);
    EXPECT_EQ(older.size, 12u);

    // Preserved, the identities go through the host's identity map (the same ids here).
    ASSERT_EQ(oplog_set_fstat(vobh, &local, 1, &older), TBS_ST_OK);
    EXPECT_EQ(older.uid, 501);
    EXPECT_EQ(older.gid, 20);

    // A null input status or a null output both give TBS_ST_INVALID_ARG. Messages catches anything
    // the calls report.
    hvtest::Messages messages;
    EXPECT_EQ(oplog_set_fstat_db(vobh, nullptr, 0, &neutral), TBS_ST_INVALID_ARG);
    EXPECT_EQ(oplog_set_fstat(vobh, &local, 0, nullptr), TBS_ST_INVALID_ARG);
}

}  // namespace
