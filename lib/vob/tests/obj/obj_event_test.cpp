// The events of one object: the event dbids and info records in batches, and the first event
// of a kind or of an operation naming a further object, with the cursor closed on every way
// out and the arguments refused whatever the tracing.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "hvtest/messages.h"
#include "obj/obj_rel_fixture.h"
#include "vobstorlib/event.h"
#include "dbwirelib/db_acl_procs.h"
#include "dbwirelib/db_event.h"
#include "vobstorlib/map_cred.h"
#include "vobstorlib/map_mode.h"
#include "vobstorlib/obj_rel.h"

namespace {

using standin::Fault;
using vobtest::ObjRelTest;

// Database call numbers for next events, get event info and cursor close, counted with db_calls
// and used for faults.
constexpr u_int kNextEvents = 220;
constexpr u_int kGetInfo = 469;
constexpr u_int kCursorClose = 6;

class ObjEvent : public ObjRelTest {
protected:
    // Adds three events on root_, oldest first: create, then two meta-data modifications with
    // operation 40 and further objects 77 and 78. open_ records the cursors already open, for
    // expect_clean to compare against.
    void SetUp() override {
        ObjRelTest::SetUp();
        create_ = add_event(root_, VOB_EVKIND_CREATE, 0, 0, "made");
        modify_ = add_event(root_, VOB_EVKIND_MODIFY_MD, 40, 77, "typed");
        other_ = add_event(root_, VOB_EVKIND_MODIFY_MD, 40, 78, "retyped");
        control().reset_calls();
        open_ = vobh_->open_cursors;
    }
    // Enough newer events that the oldest lie beyond the first batch of a search.
    void add_batch_of_modifies() {
        // Adds OBJ_FIND_EVENT_BATCH events, all newer than the three from SetUp. Searches go
        // newest first, so these fill the whole first batch.
        for (int i = 0; i < OBJ_FIND_EVENT_BATCH; ++i) modifies_.push_back(add_event(root_, VOB_EVKIND_MODIFY));
        control().reset_calls();
    }
    // Every search must leave the open-cursor count as SetUp found it, with no transaction
    // running.
    void expect_clean() {
        EXPECT_EQ(vobh_->open_cursors, open_);
        EXPECT_EQ(map_db_trans_in_progress(vobh_), 0);
    }

    tbs_dbid_t create_ = 0;
    tbs_dbid_t modify_ = 0;
    tbs_dbid_t other_ = 0;
    std::vector<tbs_dbid_t> modifies_;
    int open_ = 0;
};

// Reads three events two at a time: a full batch of 2, then a batch of 1.
TEST_F(ObjEvent, TheEventDbidsComeInBatches) {
    ob_cursor_t *cursor = nullptr;
    tbs_dbid_t events[2] = {};
    int count = -1;
    ASSERT_EQ(obj_next_evenths(vobh_, root_, 0, &cursor, 2, events, &count), TBS_ST_OK);
    EXPECT_EQ(count, 2);
    ASSERT_NE(cursor, nullptr);
    ASSERT_EQ(obj_next_evenths(vobh_, root_, 0, &cursor, 2, events, &count), TBS_ST_OK);
    EXPECT_EQ(count, 1);
    // The cursor may close with the short batch or only on a further call. Either way it must end
    // null.
    if (cursor != nullptr) {
        ASSERT_EQ(obj_next_evenths(vobh_, root_, 0, &cursor, 2, events, &count), TBS_ST_OK);
    }
    EXPECT_EQ(cursor, nullptr);
    expect_clean();
}

TEST_F(ObjEvent, EventRecordsAreReadIntoTheCallersArea) {
    stg_area_t area = stg_create_area(1024);
    ob_cursor_t *cursor = nullptr;
    vob_event_info_t events[8] = {};
    int count = 0;
    // Makes one get-info call per event, and each record is placed in the caller's area.
    ASSERT_EQ(obj_next_events(vobh_, root_, 1, area, &cursor, 8, events, &count), TBS_ST_OK);
    ASSERT_EQ(count, 3);
    EXPECT_EQ(db_calls(kGetInfo), 3u);
    for (int i = 0; i < count; ++i) EXPECT_EQ(events[i].area, area) << i;
    // Records come newest first, so the create event is the third.
    EXPECT_STREQ(events[2].comment, "made");
    stg_delete_area(area);
    ob_cursor_close(vobh_, &cursor);
    expect_clean();
}

TEST_F(ObjEvent, TheFirstEventOfAKindIsFoundAndTheCursorClosed) {
    add_batch_of_modifies();
    // With the batch added, the create and meta-data events lie in the second batch. other_ is the
    // newer of the two meta-data events, and modifies_.back() is the newest of all. There is no
    // lock event, so that search runs out and gives 0.
    const struct {
        const char *name;
        vob_evkind_t kind;
        tbs_status_t status;
        tbs_dbid_t event;
    } cases[] = {
        {"create", VOB_EVKIND_CREATE, TBS_ST_OK, create_},
        {"modify meta-data, in the second batch", VOB_EVKIND_MODIFY_MD, TBS_ST_OK, other_},
        {"modify, in the first batch", VOB_EVKIND_MODIFY, TBS_ST_OK, modifies_.back()},
        {"none of that kind", VOB_EVKIND_LOCK, TBS_ST_NOT_FOUND, 0},
    };
    for (const auto &c : cases) {
        tbs_dbid_t event = 0;
        vob_event_info_t info{};
        EXPECT_EQ(obj_find_event(vobh_, root_, c.kind, STG_AREA_HEAP, &event, &info), c.status) << c.name;
        EXPECT_EQ(event, c.event) << c.name;
        if (c.status == TBS_ST_OK) {
            EXPECT_EQ(info.kind, c.kind) << c.name;
            // With STG_AREA_HEAP the record is allocated rather than placed in an area, and
            // event_info_free releases it.
            EXPECT_EQ(info.area, STG_AREA_NULL) << c.name;
            EXPECT_EQ(event_info_free(vobh_, &info), TBS_ST_OK);
        }
        expect_clean();
    }
    // Only the modify search stopped inside a batch with its cursor still open. The other searches
    // ended on the last batch.
    EXPECT_EQ(db_calls(kCursorClose), 1u) << "the only search stopped mid-way";
}

TEST_F(ObjEvent, AMetaDataEventIsFoundByOperationAndFurtherObject) {
    stg_area_t area = stg_create_area(256);
    tbs_dbid_t event = 0;
    vob_event_info_t info{};
    // Found by operation 40 and further object 77, with the record read into the caller's area.
    ASSERT_EQ(obj_find_md_event(vobh_, root_, 40, 77, area, &event, &info), TBS_ST_OK);
    EXPECT_EQ(event, modify_);
    EXPECT_EQ(info.area, area);
    EXPECT_STREQ(info.comment, "typed");
    // A null info pointer gives the dbid alone. Operation 41 matches nothing, even with both
    // outputs null.
    ASSERT_EQ(obj_find_md_event(vobh_, root_, 40, 78, STG_AREA_HEAP, &event, nullptr), TBS_ST_OK);
    EXPECT_EQ(event, other_) << "the dbid alone";
    EXPECT_EQ(obj_find_md_event(vobh_, root_, 41, 77, STG_AREA_HEAP, nullptr, nullptr), TBS_ST_NOT_FOUND);
    stg_delete_area(area);
    expect_clean();
}

TEST_F(ObjEvent, BadArgumentsAreRefusedWithoutTracing) {
    hvtest::Messages messages;
    vob_event_info_t info{};
    // A null handle or a dbid of 0 is refused as TBS_ST_INVALID_ARG. STG_AREA_NULL is refused as
    // TBS_ST_FAILED with a message naming the function. None of these calls reaches the database.
    EXPECT_EQ(obj_find_event(nullptr, root_, VOB_EVKIND_CREATE, STG_AREA_HEAP, nullptr, &info), TBS_ST_INVALID_ARG);
    EXPECT_EQ(obj_find_event(vobh_, 0, VOB_EVKIND_CREATE, STG_AREA_HEAP, nullptr, &info), TBS_ST_INVALID_ARG);
    EXPECT_EQ(obj_find_md_event(vobh_, 0, 40, 77, STG_AREA_HEAP, nullptr, nullptr), TBS_ST_INVALID_ARG);
    EXPECT_EQ(obj_find_event(vobh_, root_, VOB_EVKIND_CREATE, STG_AREA_NULL, nullptr, &info), TBS_ST_FAILED);
    EXPECT_EQ(obj_find_md_event(vobh_, root_, 40, 77, STG_AREA_NULL, nullptr, &info), TBS_ST_FAILED);
    EXPECT_NE(messages.err.find("obj_find_md_event"), std::string::npos) << messages.err;
    EXPECT_EQ(db_calls(kNextEvents), 0u);
    tbs_dbid_t events[1];
    int count = -1;
    ob_cursor_t *cursor = nullptr;
    // A null events array or a null cursor pointer is refused, with count reset to 0.
    EXPECT_EQ(obj_next_evenths(vobh_, root_, 0, &cursor, 1, nullptr, &count), TBS_ST_INVALID_ARG);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(obj_next_evenths(vobh_, root_, 0, nullptr, 1, events, &count), TBS_ST_INVALID_ARG);
    expect_clean();
}

TEST_F(ObjEvent, AFailedSearchClosesItsCursorAndAbortsTheTransaction) {
    add_batch_of_modifies();
    // The first event-info read fails, partway through a search that spans two batches.
    control().inject(Fault::status(DB_PROGRAM, kGetInfo, DB_TIMED_OUT, 1));
    hvtest::Messages messages;
    tbs_dbid_t event = 5;
    EXPECT_EQ(obj_find_event(vobh_, root_, VOB_EVKIND_CREATE, STG_AREA_HEAP, &event, nullptr), TBS_ST_DB_TIMEOUT);
    // The cursor is closed exactly once on the way out.
    EXPECT_EQ(db_calls(kCursorClose), 1u);
    expect_clean();
}

TEST_F(ObjEvent, AnObjectTheCallerMayNotReadHasNoEvents) {
    db_db_h_t token = nullptr;
    // Turns on the VOB's ACL enforcement in its own transaction. It then enables the caches and
    // flushes the enforcement cache so the new setting is read.
    ASSERT_EQ(map_db_start_trans(vobh_, DB_AREA_MAIN, DB_INTENT_WRITE, &token), TBS_ST_OK);
    ASSERT_EQ(db_vob_set_acl_enforcement(token, 2), DB_OK);
    ASSERT_EQ(map_db_end_trans(vobh_, &token), TBS_ST_OK);
    ASSERT_EQ(map_all_cache_action(vobh_, MAP_CACHE_ENABLE, 0), TBS_ST_OK);
    ASSERT_EQ(map_acl_enforcement_cache_action(vobh_, MAP_CACHE_FLUSH), TBS_ST_OK);
    tbs_dbid_t vob = 0;
    ASSERT_EQ(map_get_wk_obj(vobh_, MAP_WKOBJ_VOB, &vob), TBS_ST_OK);
    tbs_acl_permission_set_t claimed = 0;
    ASSERT_EQ(map_obj_get_permission(vobh_, vob, &claimed), TBS_ST_OK);
    // Saves an empty permission set for root_, so the caller cannot read that object.
    map_objperm_cache_save(vobh_, root_, 0);
    control().reset_calls();

    tbs_dbid_t event = 5;
    // Such an object is not found, with no next-events call, and the out-value keeps its preset.
    EXPECT_EQ(obj_find_event(vobh_, root_, VOB_EVKIND_CREATE, STG_AREA_HEAP, &event, nullptr), TBS_ST_NOT_FOUND);
    EXPECT_EQ(event, 5u) << "untouched";
    EXPECT_EQ(db_calls(kNextEvents), 0u);
    EXPECT_EQ(obj_find_md_event(vobh_, root_, 40, 77, STG_AREA_HEAP, &event, nullptr), TBS_ST_OK)
        << "the meta-data search does not ask";
    expect_clean();
}

}  // namespace

namespace {

// The long history records of an object at a feature level.
template <int Level>
class ObjLongEvents : public ObjRelTest {
protected:
    // Sets db.feature_level to the template's Level, so the same check runs against both record
    // forms.
    std::map<std::string, std::string> switches() const override {
        return {{"db.feature_level", std::to_string(Level)}};
    }
    // Reads two events as long records. At level 7 and above this makes one call to 468 and none
    // to 239; below 7 the reverse. Only the newer form keeps microseconds, 250 against 0.
    void check() {
        add_event(root_, VOB_EVKIND_CREATE, 0, 0, "made");
        add_event(root_, VOB_EVKIND_MODIFY, 6, 0, "changed");
        control().reset_calls();
        ob_cursor_t *cursor = nullptr;
        vob_event_long_info_t events[4] = {};
        int count = 0;
        ASSERT_EQ(obj_next_long_events(vobh_, root_, VOB_MTYPE_DIR_ELEM, &cursor, 0, 0, 4, 0, events, &count),
                  TBS_ST_OK);
        ASSERT_EQ(count, 2);
        EXPECT_EQ(control().calls(DB_PROGRAM, 468), Level >= 7 ? 1u : 0u);
        EXPECT_EQ(control().calls(DB_PROGRAM, 239), Level >= 7 ? 0u : 1u);
        for (int i = 0; i < count; ++i) {
            EXPECT_EQ(events[i].obj_dbid, root_);
            EXPECT_EQ(events[i].event.time.tv_sec, 1'700'000'000);
            EXPECT_EQ(events[i].event.time.tv_usec, Level >= 7 ? 250 : 0) << "no millionths in the legacy form";
        }
        // Records come newest first, so the create event is the second.
        EXPECT_STREQ(events[1].event.comment, "made");
        // Each record's strings are freed one at a time, with a null first argument.
        for (int i = 0; i < count; ++i) db_event_free(nullptr, &events[i].event);
        ob_cursor_close(vobh_, &cursor);
        EXPECT_EQ(map_db_trans_in_progress(vobh_), 0);
    }
};

using ObjLongEventsLevel6 = ObjLongEvents<6>;
using ObjLongEventsLevel8 = ObjLongEvents<8>;

TEST_F(ObjLongEventsLevel6, LegacyRecordsAreConverted) { check(); }
TEST_F(ObjLongEventsLevel8, LongRecordsComeAsTheyAre) { check(); }

}  // namespace
