// The info record of one event: who owns its strings after a read into the heap or an area,
// the legacy read below feature level 7, copies into an area, and the failure paths.
#include <gtest/gtest.h>

#include <string>

#include "hvtest/messages.h"
#include "obj/obj_rel_fixture.h"
#include "vobstorlib/event.h"
#include "vobstorlib/map_mode.h"

namespace {

using standin::Fault;
using vobtest::ObjRelTest;

// Reads one event's info record through event_get_info and checks who owns its strings, the legacy
// read path, copies made by event_realloc, and failures. Each test adds an event and counts
// database procedure calls by number through db_calls: kGetInfo for the current read and
// kGetLegacyInfo for the read used when the feature-level switch is 6. A heap read leaves the
// strings with the database layer and marks area as STG_AREA_NULL. An area read copies them into
// that area. event_info_free releases whatever the record says it holds.
constexpr u_int kGetInfo = 469;
constexpr u_int kGetLegacyInfo = 213;

class EventInfo : public ObjRelTest {};

TEST_F(EventInfo, AHeapReadKeepsTheDatabaseStringsAnAreaReadCopiesThem) {
    const tbs_dbid_t event = add_event(root_, VOB_EVKIND_MODIFY, 7, 42);
    // Counters are cleared after add_event so that only the reads below are counted.
    control().reset_calls();

    vob_event_info_t heap{};
    ASSERT_EQ(event_get_info(vobh_, event, STG_AREA_HEAP, &heap), TBS_ST_OK);
    EXPECT_EQ(heap.area, STG_AREA_NULL) << "strings stay the database layer's";
    EXPECT_EQ(heap.kind, vob_evkind_t{VOB_EVKIND_MODIFY});
    EXPECT_EQ(heap.time.tv_sec, 1'700'000'000);
    EXPECT_EQ(heap.time.tv_usec, 250);
    EXPECT_STREQ(heap.login_name, "ann");
    EXPECT_STREQ(heap.comment, "note");
    EXPECT_EQ(heap.further_dbid, 42u);
    EXPECT_EQ(heap.op, vob_op_t{7});
    // Exactly one database call per read.
    EXPECT_EQ(db_calls(kGetInfo), 1u);
    EXPECT_EQ(event_info_free(vobh_, &heap), TBS_ST_OK);
    EXPECT_EQ(heap.login_name, nullptr);
    EXPECT_EQ(heap.area, STG_AREA_NULL) << "the area word is left";

    stg_area_t area = stg_create_area(512);
    vob_event_info_t copied{};
    ASSERT_EQ(event_get_info(vobh_, event, area, &copied), TBS_ST_OK);
    EXPECT_EQ(copied.area, area);
    EXPECT_STREQ(copied.host_name, "hvhost1");
    vob_event_info_t again{};
    ASSERT_EQ(event_get_info(vobh_, event, area, &again), TBS_ST_OK);
    EXPECT_EQ(copied.full_name, again.full_name) << "empty strings share one copy";
    EXPECT_EQ(event_info_free(vobh_, &copied), TBS_ST_OK);
    EXPECT_STREQ(copied.host_name, "hvhost1") << "the area owns them";
    stg_delete_area(area);
    // None of the reads above left a database transaction open.
    EXPECT_EQ(map_db_trans_in_progress(vobh_), 0);
}

TEST_F(EventInfo, ACopyIntoTheHeapIsFreedStringByString) {
    const tbs_dbid_t event = add_event(root_, VOB_EVKIND_CREATE, 0, 0, nullptr);
    vob_event_info_t info{};
    ASSERT_EQ(event_get_info(vobh_, event, STG_AREA_HEAP, &info), TBS_ST_OK);
    // event_realloc moves the borrowed strings into the heap. From here the record owns each
    // string, and event_info_free releases them one by one.
    ASSERT_EQ(event_realloc(vobh_, &info, STG_AREA_HEAP, 1), TBS_ST_OK);
    EXPECT_EQ(info.area, STG_AREA_HEAP);
    EXPECT_STREQ(info.group_name, "dev");
    EXPECT_EQ(info.comment, nullptr) << "null stays null";
    ASSERT_EQ(event_info_free(vobh_, &info), TBS_ST_OK);
    EXPECT_EQ(info.group_name, nullptr);
    EXPECT_EQ(info.full_name, nullptr) << "the shared empty string is dropped, not freed";

    hvtest::Messages messages;
    // STG_AREA_NULL is no valid target for a copy, and the refusal is an internal error naming
    // event_realloc.
    EXPECT_EQ(event_realloc(vobh_, &info, STG_AREA_NULL, 0), TBS_ST_FAILED);
    EXPECT_NE(messages.err.find("event_realloc"), std::string::npos) << messages.err;
    // A null record or a null area is an invalid argument rather than an internal error.
    EXPECT_EQ(event_get_info(vobh_, event, STG_AREA_HEAP, nullptr), TBS_ST_INVALID_ARG);
    EXPECT_EQ(event_get_info(vobh_, event, STG_AREA_NULL, &info), TBS_ST_INVALID_ARG);
}

// The injected timeout on kGetInfo comes back as TBS_ST_DB_TIMEOUT. The kind preset to 99 reads
// back as zero, so the record is cleared, and the transaction is aborted rather than left open.
TEST_F(EventInfo, AFailedReadClearsTheRecordAndAbortsItsLevel) {
    const tbs_dbid_t event = add_event(root_, VOB_EVKIND_CREATE);
    control().inject(Fault::status(DB_PROGRAM, kGetInfo, DB_TIMED_OUT, 1));
    vob_event_info_t info{};
    info.kind = 99;
    hvtest::Messages messages;
    EXPECT_EQ(event_get_info(vobh_, event, STG_AREA_HEAP, &info), TBS_ST_DB_TIMEOUT);
    EXPECT_EQ(info.kind, 0u);
    EXPECT_EQ(info.login_name, nullptr);
    EXPECT_EQ(map_db_trans_in_progress(vobh_), 0);

    // An unknown dbid gives TBS_ST_DBID_NOT_FOUND, again with no transaction left open.
    EXPECT_EQ(event_get_info(vobh_, 987654, STG_AREA_HEAP, &info), TBS_ST_DBID_NOT_FOUND);
    EXPECT_EQ(map_db_trans_in_progress(vobh_), 0);
}

class LegacyEventInfo : public ObjRelTest {
protected:
    // Feature level 6 puts the VOB below 7, where event_get_info uses the legacy procedure instead
    // of kGetInfo.
    std::map<std::string, std::string> switches() const override { return {{"db.feature_level", "6"}}; }
};

TEST_F(LegacyEventInfo, BelowFeatureLevelSevenTheLegacyRecordIsReadWithoutMillionths) {
    const tbs_dbid_t event = add_event(root_, VOB_EVKIND_CHECKOUT, 3, 9);
    control().reset_calls();
    vob_event_info_t info{};
    ASSERT_EQ(event_get_info(vobh_, event, STG_AREA_HEAP, &info), TBS_ST_OK);
    EXPECT_EQ(db_calls(kGetLegacyInfo), 1u);
    EXPECT_EQ(db_calls(kGetInfo), 0u);
    EXPECT_EQ(info.time.tv_sec, 1'700'000'000);
    // The legacy record carries whole seconds only, so the microseconds read back as zero.
    EXPECT_EQ(info.time.tv_usec, 0);
    EXPECT_EQ(info.kind, vob_evkind_t{VOB_EVKIND_CHECKOUT});
    EXPECT_STREQ(info.comment, "note");
    EXPECT_EQ(info.further_dbid, 9u);
    EXPECT_EQ(event_info_free(vobh_, &info), TBS_ST_OK);
}

}  // namespace
