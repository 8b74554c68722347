// Events: single records in both generations, histories in batches, deletions.
#include <algorithm>
#include <string>
#include <vector>

#include "db_session_fixture.h"

namespace {

using dbtest::DbSessionTest;

// Every event in these tests is made through record, which fills fixed fields and lets the caller
// vary only the object, comment and seconds.
class Events : public DbSessionTest {
protected:
    // An event on object with the given comment; its dbid.
    db_dbid_t record(ks_uint32_t object, const char *comment, long seconds) {
        // The time gets 250 microseconds so that the modern record can be checked for sub-second
        // time while the legacy record keeps whole seconds.
        vob_event_info_t event{};
        event.kind = 6;
        event.time.tv_sec = seconds;
        event.time.tv_usec = 250;
        event.login_name = const_cast<char *>("anna");
        event.host_name = const_cast<char *>("hvhost1");
        event.comment = const_cast<char *>(comment);
        event.op = 3;
        db_dbid_t dbid = 0;
        // The object is passed for both the object and element arguments. EXPECT rather than
        // ASSERT is used here because googletest's ASSERT macros cannot be used in a function that
        // returns a value.
        EXPECT_EQ(db_event_create(dbh_, object, object, &event, &dbid), DB_OK);
        return dbid;
    }
};

TEST_F(Events, SingleEventsInBothGenerations) {
    ASSERT_EQ(begin(), DB_OK);
    const db_dbid_t event = record(1, "made", 1000);
    ASSERT_NE(event, 0u);
    // The comment is replaced after creation, so the read-back below sees "changed".
    ASSERT_EQ(db_event_set_comment(dbh_, event, "changed"), DB_OK);

    vob_event_info_t info{};
    ASSERT_EQ(db_event_get_info(dbh_, event, &info), DB_OK);
    EXPECT_STREQ(info.login_name, "anna");
    EXPECT_STREQ(info.comment, "changed");
    EXPECT_EQ(info.time.tv_usec, 250);
    // The strings in info belong to the caller after a read and are released with db_event_free.
    EXPECT_EQ(db_event_free(dbh_, &info), DB_OK);

    vob_event_legacy_info_t legacy{};
    ASSERT_EQ(db_event_legacy_get_info(dbh_, event, &legacy), DB_OK);
    // The legacy record carries the time as whole seconds only, 1000 here.
    EXPECT_EQ(legacy.time, 1000);
    EXPECT_STREQ(legacy.host_name, "hvhost1");
    EXPECT_EQ(db_event_legacy_free(dbh_, &legacy), DB_OK);
    // A nullptr record is accepted; the data read is then dropped with the reply.
    EXPECT_EQ(db_event_get_info(dbh_, event, nullptr), DB_OK) << "the unwanted record goes with the reply";

    db_dbid_t object = 0;
    db_dbid_t element = 0;
    EXPECT_EQ(db_event_get_obj(dbh_, event, &object, &element), DB_OK);
    EXPECT_EQ(object, 1u);
    // Object 1 was passed as both object and element when the event was made.
    EXPECT_EQ(db_event_delete(dbh_, event), DB_OK);
    // After deletion the dbid is unknown, giving DB_DBID_NOT_FOUND rather than DB_NOT_FOUND.
    EXPECT_EQ(db_event_get_info(dbh_, event, &info), DB_DBID_NOT_FOUND);
    EXPECT_EQ(commit(), DB_OK);
}

TEST_F(Events, HistoryComesNewestFirstInBatches) {
    ASSERT_EQ(begin(), DB_OK);
    std::vector<db_dbid_t> made;
    for (int i = 0; i < 5; ++i) {
        made.push_back(record(1, ("step " + std::to_string(i)).c_str(), 100 + i));
    }
    ASSERT_EQ(commit(), DB_OK);

    std::vector<db_dbid_t> seen;
    db_rcursor_h_t cursor = 0;
    int calls = 0;
    do {
        vob_event_long_info_t events[2] = {};
        int count = -1;
        // Five events read two at a time arrive as 2, 2 and 1, so the loop ends with a zero cursor
        // after three calls.
        ASSERT_EQ(db_obj_next_long_events(dbh_, 1, 0, &cursor, 0, 0, 2, 0, events, &count), DB_OK);
        ASSERT_LE(count, 2);
        for (int i = 0; i < count; ++i) {
            seen.push_back(events[i].event_dbid);
            EXPECT_EQ(events[i].obj_dbid, 1u);
            // The event's position in made tells which "step N" comment it must carry.
            const auto index = std::find(made.begin(), made.end(), events[i].event_dbid) - made.begin();
            EXPECT_EQ(std::string(events[i].event.comment), "step " + std::to_string(index));
            // Each long record owns its strings and is released once checked.
            tbs_free_vob_event_long_info(&events[i]);
        }
        ++calls;
    } while (cursor != 0);
    EXPECT_EQ(calls, 3);
    // Events come newest first, so the order seen is made reversed.
    EXPECT_EQ(seen, std::vector<db_dbid_t>(made.rbegin(), made.rend()));
}

TEST_F(Events, LastBatchWithItsZeroCursorEndsTheHistory) {
    ASSERT_EQ(begin(), DB_OK);
    for (int i = 0; i < 3; ++i) {
        record(1, "x", 10);
    }
    ASSERT_EQ(commit(), DB_OK);
    // The counters are reset here so that calls() counts only the history reads below.
    control().reset_calls();

    vob_event_legacy_long_info_t events[8] = {};
    int count = -1;
    db_rcursor_h_t cursor = 0;
    std::size_t reads = 0;
    do {
        // Eight slots hold all three events, so the first call already returns the zero cursor
        // together with the data.
        ASSERT_EQ(db_next_lh_events_legacy(dbh_, &cursor, 8, events, &count), DB_OK);
        ++reads;
    } while (cursor != 0);
    EXPECT_EQ(count, 3);
    EXPECT_EQ(reads, 1u);
    // The single library call produced a single counted call, with no extra round trip to learn
    // that the history had ended.
    EXPECT_EQ(calls(215), 1u);
    for (int i = 0; i < count; ++i) {
        EXPECT_STREQ(events[i].event.login_name, "anna");
        tbs_free_vob_event_legacy_long_info(&events[i]);
    }

    db_dbid_t ids[8] = {};
    cursor = 0;
    ASSERT_EQ(db_obj_next_events(dbh_, 1, 0, &cursor, 8, ids, &count), DB_OK);
    EXPECT_EQ(count, 3);
    // The id-only reader ends the same way: all three ids and a zero cursor in one call.
    EXPECT_EQ(cursor, 0u);
}

TEST_F(Events, ManyEventsAreDeletedInOneCall) {
    ASSERT_EQ(begin(), DB_OK);
    // Deleting zero events with a nullptr array is allowed and succeeds.
    EXPECT_EQ(db_events_delete(dbh_, nullptr, 0), DB_OK);
    EXPECT_EQ(dbstandin::journal("events_delete"), "0:0") << "the count 0 and an empty array";

    db_dbid_t events[2] = {record(1, "a", 1), record(1, "b", 2)};
    const db_dbid_t kept = record(1, "c", 3);
    EXPECT_EQ(db_events_delete(dbh_, events, 2), DB_OK);
    // Two dbids give the journal entry "2:2", in the same form as "0:0" above.
    EXPECT_EQ(dbstandin::journal("events_delete"), "2:2");
    vob_event_info_t info{};
    // Only the listed events go; the third is still readable afterwards.
    EXPECT_EQ(db_event_get_info(dbh_, events[0], &info), DB_DBID_NOT_FOUND);
    ASSERT_EQ(db_event_get_info(dbh_, kept, &info), DB_OK);
    db_event_free(dbh_, &info);
    EXPECT_EQ(commit(), DB_OK);
}

}  // namespace
