// Change-set activities: the record under each storage area, the change set and its
// checkouts, the view that has an activity current, the listing of all activities, and the
// failure paths of the reads.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "dbwirelib/db_admin_procs.h"
#include "dbwirelib/db_pfl_procs.h"
#include "hvtest/messages.h"
#include "obj/obj_rel_fixture.h"
#include "vobstorlib/vob_pfl_activity.h"

namespace {

using vobtest::ObjRelTest;

// Procedure numbers of the database program. The tests count calls to these and inject faults into
// them.
constexpr u_int kGetInfo = 375;
constexpr u_int kGetChangeset = 381;
constexpr u_int kHasChangeset = 446;
constexpr u_int kGetView = 447;
constexpr u_int kGetAll = 382;
// The message expected when the set of activities changes under an open listing cursor.
constexpr const char *kMissingData = "Unable to continue list operation due to missing data. Please try again.\n";

bool contains(const std::string &text, const std::string &part) { return text.find(part) != std::string::npos; }

// Compares entries by time, kind and dbid. A different count is a mismatch even if the shared
// prefix agrees.
bool same_entries(const vob_timeline_t *entries, u_int count, const std::vector<vob_timeline_t> &expected) {
    if (count != expected.size()) return false;
    for (u_int i = 0; i < count; ++i) {
        if (entries[i].time != expected[i].time || entries[i].kind != expected[i].kind ||
            entries[i].dbid != expected[i].dbid) {
            return false;
        }
    }
    return true;
}

// Fixture for the activity reads. Activities are written straight into the database, so the reads
// are tested without the write paths.
class PflActivity : public ObjRelTest {
protected:
    void SetUp() override {
        ObjRelTest::SetUp();
        // The parent stream recorded in every activity made here.
        stream_ = add_object(VOB_MTYPE_STREAM, "dev_stream");
        // Two committed entries (an addition and a removal) and one pending checkout.
        cset_ = {{-5, VOB_CSET_ENT_ADD_VER_ARROW, 101},
                 {77, VOB_CSET_ENT_REMOVE_VER_ARROW, 102},
                 {77, VOB_CSET_ENT_ADD_VER_ARROW, 0}};
        // With a modification count of 2, the first two entries are committed and the third, past
        // the count, is the pending checkout.
        busy_ = add_activity("busy", "fix the build", 2, cset_);
        // The counts start after setup, so only the test's own database calls are counted.
        control().reset_calls();
    }

    // A change-set activity with its record and change set, made through the database.
    tbs_dbid_t add_activity(const char *name, const char *headline, uint32_t mod_count,
                            const std::vector<vob_timeline_t> &entries = {}) {
        const tbs_dbid_t activity = add_object(VOB_MTYPE_CSET_ACTIVITY, name);
        // headline may be null. The quiet activity in a later test is made that way.
        vob_pfl_activity_info_t info{const_cast<char *>(headline), stream_, mod_count, wk(48)};
        write([&](db_db_h_t token) {
            ASSERT_EQ(db_pfl_activity_set_info(token, activity, &info), DB_OK);
            // With no entries the activity gets no change set written at all.
            if (!entries.empty()) {
                ASSERT_EQ(db_pfl_activity_set_changeset(token, activity, static_cast<u_int>(entries.size()),
                                                        entries.data()),
                          DB_OK);
            }
        });
        return activity;
    }

    tbs_dbid_t stream_ = 0;
    tbs_dbid_t busy_ = 0;
    std::vector<vob_timeline_t> cset_;
};

TEST_F(PflActivity, TheRecordIsTheDatabasesWithArea1AndACopyInAnyOtherArea) {
    vob_pfl_activity_info_t info{};
    // With the heap area the record's strings are allocated on the heap and must be released by
    // free_info.
    ASSERT_EQ(vob_pfl_activity_get_info(vobh_, busy_, STG_AREA_HEAP, &info), TBS_ST_OK);
    EXPECT_STREQ(info.headline, "fix the build");
    EXPECT_EQ(info.parent_stream, stream_);
    EXPECT_EQ(info.mod_count, 2u);
    EXPECT_EQ(info.state, wk(48));
    EXPECT_EQ(vob_pfl_activity_free_info(vobh_, &info), TBS_ST_OK);

    // The copy lives in the area alone: deleting the area is the whole release.
    stg_area_t area = stg_create_area(64);
    ASSERT_EQ(vob_pfl_activity_get_info(vobh_, busy_, area, &info), TBS_ST_OK);
    EXPECT_STREQ(info.headline, "fix the build");
    EXPECT_EQ(info.mod_count, 2u);
    stg_delete_area(area);

    // Without a record the call only tests that the activity can be read.
    EXPECT_EQ(vob_pfl_activity_get_info(vobh_, busy_, STG_AREA_NULL, nullptr), TBS_ST_OK);
    // Each of the three reads makes exactly one call to the database procedure.
    EXPECT_EQ(db_calls(kGetInfo), 3u);
    EXPECT_EQ(map_db_trans_in_progress(vobh_), 0);
}

TEST_F(PflActivity, OneFieldReadsTakeTheirFieldAndAMissingHeadlineIsNoFailure) {
    // An activity whose record has a null headline.
    const tbs_dbid_t quiet = add_activity("quiet", nullptr, 0);
    tbs_dbid_t stream = 0;
    // count starts at 9 so that the read visibly overwrites it.
    uint32_t count = 9;
    ASSERT_EQ(vob_pfl_activity_get_parent(vobh_, busy_, &stream), TBS_ST_OK);
    EXPECT_EQ(stream, stream_);
    ASSERT_EQ(vob_pfl_activity_get_mod_count(vobh_, busy_, &count), TBS_ST_OK);
    EXPECT_EQ(count, 2u);

    stg_area_t area = stg_create_area(64);
    char *headline = nullptr;
    ASSERT_EQ(vob_pfl_activity_get_headline(vobh_, busy_, area, &headline), TBS_ST_OK);
    EXPECT_STREQ(headline, "fix the build");
    char stale[] = "stale";
    headline = stale;  // cleared by the call
    ASSERT_EQ(vob_pfl_activity_get_headline(vobh_, quiet, area, &headline), TBS_ST_OK);
    // A missing headline comes back as null with OK, not as a failure.
    EXPECT_EQ(headline, nullptr);
    stg_delete_area(area);
    EXPECT_EQ(map_db_trans_in_progress(vobh_), 0);
}

TEST_F(PflActivity, TheChangeSetHoldsCommittedThenPendingEntries) {
    vob_timeline_t *entries = nullptr;
    u_int count = 0;
    ASSERT_EQ(vob_pfl_activity_get_changeset(vobh_, busy_, STG_AREA_HEAP, &entries, &count), TBS_ST_OK);
    // The heap copy keeps the order of the stored entries: committed entries first, then the
    // pending one.
    EXPECT_TRUE(same_entries(entries, count, cset_));
    EXPECT_EQ(vob_pfl_activity_free_changeset(vobh_, entries, count), TBS_ST_OK);

    stg_area_t area = stg_create_area(16);
    // The same entries copied into a 16-byte area and released with the area.
    ASSERT_EQ(vob_pfl_activity_get_changeset(vobh_, busy_, area, &entries, &count), TBS_ST_OK);
    EXPECT_TRUE(same_entries(entries, count, cset_));
    stg_delete_area(area);

    const tbs_dbid_t empty = add_activity("empty", "nothing yet", 0);
    ASSERT_EQ(vob_pfl_activity_get_changeset(vobh_, empty, STG_AREA_HEAP, &entries, &count), TBS_ST_OK);
    EXPECT_EQ(count, 0u);
    // An activity with no change set gives 0 entries and a null array.
    EXPECT_EQ(entries, nullptr);
    // Freeing nothing succeeds even without a VOB handle.
    EXPECT_EQ(vob_pfl_activity_free_changeset(nullptr, nullptr, 0), TBS_ST_OK) << "nothing to free, no handle asked";
    EXPECT_EQ(map_db_trans_in_progress(vobh_), 0);
}

// Entries at positions at or past the modification count are checkouts. For example, with
// mod_count 1 and two entries, entry 1 is pending, so has_cos is 1. Any entry at all makes
// has_changeset 1.
TEST_F(PflActivity, ACheckoutIsAnEntryBeyondTheModificationCount) {
    const vob_timeline_t entry{0, VOB_CSET_ENT_ADD_VER_ARROW, 5};
    const struct {
        const char *name;
        uint32_t mod_count;
        std::vector<vob_timeline_t> entries;
        tbs_boolean_t has_cos;
        tbs_boolean_t has_changeset;
    } cases[] = {
        {"no entries", 0, {}, 0, 0},
        {"all committed", 2, {entry, entry}, 0, 1},
        {"one pending", 1, {entry, entry}, 1, 1},
        {"only pending", 0, {entry}, 1, 1},
    };
    for (const auto &c : cases) {
        const tbs_dbid_t activity = add_activity(c.name, c.name, c.mod_count, c.entries);
        tbs_boolean_t has = -1;
        ASSERT_EQ(vob_pfl_activity_cset_has_cos(vobh_, activity, &has), TBS_ST_OK) << c.name;
        EXPECT_EQ(has, c.has_cos) << c.name;
        has = -1;
        ASSERT_EQ(vob_pfl_activity_has_changeset(vobh_, activity, &has), TBS_ST_OK) << c.name;
        EXPECT_EQ(has, c.has_changeset) << c.name;
    }
    tbs_boolean_t has = 0;
    // busy_ has three entries and a count of 2, so it has a checkout.
    ASSERT_EQ(vob_pfl_activity_cset_has_cos(vobh_, busy_, &has), TBS_ST_OK);
    EXPECT_EQ(has, 1);
    EXPECT_EQ(map_db_trans_in_progress(vobh_), 0);
}

TEST_F(PflActivity, TheViewIsTheOneThatHasTheActivityCurrentElseTheNullView) {
    const tbs_dbid_t idle = add_activity("idle", "not in use", 0);
    db_dbid_t view = 0;
    write([&](db_db_h_t token) {
        tbs_uuid_t uuid;
        tbs_uuid_gen(&uuid);
        ASSERT_EQ(db_view_create(token, &uuid, "viewhost", "/views/dev.vws", &view, nullptr), DB_OK);
        // Makes busy_ the current activity of the new view.
        ASSERT_EQ(db_pfl_view_set_activity(token, view, busy_), DB_OK);
    });
    tbs_dbid_t found = 0;
    ASSERT_EQ(vob_pfl_activity_get_view(vobh_, busy_, &found), TBS_ST_OK);
    EXPECT_EQ(found, view);
    // found starts at 77 so that the null-view answer of 0 is visibly written.
    found = 77;
    hvtest::Messages messages;
    ASSERT_EQ(vob_pfl_activity_get_view(vobh_, idle, &found), TBS_ST_OK);
    EXPECT_EQ(found, 0u);
    // A missing view is reported as the null view with no error message.
    EXPECT_EQ(messages.err, "");
    EXPECT_EQ(map_db_trans_in_progress(vobh_), 0);
}

TEST_F(PflActivity, AllActivitiesComeInBatchesAndTheCursorGoesAfterTheLast) {
    // busy_ is the first; up to five in all.
    std::vector<tbs_dbid_t> made{busy_};
    // The same listing runs twice, at four and then five activities, each time from a fresh null
    // cursor.
    for (const int total : {4, 5}) {
        while (made.size() < static_cast<std::size_t>(total)) {
            made.push_back(add_activity(("a" + std::to_string(made.size())).c_str(), "more", 0));
        }
        // Batches of 2 over 4 activities give 2, 2 and then 0. Over 5 they give 2, 2, 1 and then
        // 0. The short batch of 1 does not end the listing; only the empty call does.
        const std::vector<int> expected = total == 5 ? std::vector<int>{2, 2, 1, 0} : std::vector<int>{2, 2, 0};
        // The handle's open-cursor count before the listing, so the test can check that the cursor
        // is released.
        const int open = vobh_->open_cursors;
        ob_cursor_t *cursor = nullptr;
        std::vector<int> counts;
        std::vector<tbs_dbid_t> listed;
        do {
            tbs_dbid_t batch[2] = {};
            int count = -1;
            ASSERT_EQ(vob_pfl_activity_next_activities_all(vobh_, &cursor, 2, batch, &count), TBS_ST_OK);
            counts.push_back(count);
            listed.insert(listed.end(), batch, batch + count);
            if (cursor != nullptr) {
                // While the listing is in progress, exactly one cursor is open.
                EXPECT_EQ(vobh_->open_cursors, open + 1) << total;
            }
        } while (cursor != nullptr && counts.size() < 10);
        EXPECT_EQ(counts, expected) << total;
        // The activities come back in the order they were made, starting with busy_.
        EXPECT_EQ(listed, made) << total;
        EXPECT_EQ(vobh_->open_cursors, open) << total << ": the last call releases the cursor";
        EXPECT_EQ(map_db_trans_in_progress(vobh_), 0);
    }
}

TEST_F(PflActivity, AnActivityMadeUnderAnOpenCursorStopsTheListing) {
    // Four more activities plus busy_ make five, so the listing needs several batches.
    for (int i = 0; i < 4; ++i) add_activity(("a" + std::to_string(i)).c_str(), "more", 0);
    const int open = vobh_->open_cursors;
    ob_cursor_t *cursor = nullptr;
    tbs_dbid_t batch[2] = {};
    int count = -1;
    ASSERT_EQ(vob_pfl_activity_next_activities_all(vobh_, &cursor, 2, batch, &count), TBS_ST_OK);
    ASSERT_EQ(count, 2);

    // A record rewritten is no change of the set.
    vob_pfl_activity_info_t info{const_cast<char *>("renamed"), stream_, 2, wk(48)};
    write([&](db_db_h_t token) { ASSERT_EQ(db_pfl_activity_set_info(token, busy_, &info), DB_OK); });
    ASSERT_EQ(vob_pfl_activity_next_activities_all(vobh_, &cursor, 2, batch, &count), TBS_ST_OK);
    ASSERT_EQ(count, 2);

    // A new activity made while the cursor is open changes the set, so the next batch fails.
    add_activity("late", "made meanwhile", 0);
    hvtest::Messages messages;
    count = -1;
    EXPECT_EQ(vob_pfl_activity_next_activities_all(vobh_, &cursor, 2, batch, &count), TBS_ST_NOT_FOUND);
    EXPECT_TRUE(contains(messages.err, kMissingData)) << messages.err;
    EXPECT_EQ(count, 0);
    // On this failure the cursor stays open; the caller must close it.
    ASSERT_NE(cursor, nullptr) << "the cursor is kept for the caller to close";
    EXPECT_EQ(vobh_->open_cursors, open + 1);
    EXPECT_EQ(map_db_trans_in_progress(vobh_), 0);
    ASSERT_EQ(ob_cursor_close(vobh_, &cursor), TBS_ST_OK);
    EXPECT_EQ(vobh_->open_cursors, open);
}

// Each call below lacks a handle, a dbid, an area or an output pointer. It must return
// INVALID_ARG, name its function in the message and make no database call.
TEST_F(PflActivity, MissingArgumentsAreInternalErrorsBeforeAnyDatabaseCall) {
    stg_area_t area = STG_AREA_HEAP;
    vob_pfl_activity_info_t info{};
    vob_timeline_t *entries = nullptr;
    u_int entry_count = 0;
    tbs_boolean_t has = 0;
    tbs_dbid_t dbid = 0;
    uint32_t mod_count = 0;
    char *headline = nullptr;
    ob_cursor_t *cursor = nullptr;
    int count = 0;
    const struct {
        const char *name;
        std::function<tbs_status_t()> call;
    } cases[] = {
        {"pfl_activity_get_info", [&] { return pfl_activity_get_info(nullptr, busy_, area, &info); }},
        {"pfl_activity_get_info", [&] { return pfl_activity_get_info(vobh_, 0, area, &info); }},
        {"pfl_activity_get_info", [&] { return pfl_activity_get_info(vobh_, busy_, STG_AREA_NULL, &info); }},
        {"pfl_activity_free_info", [&] { return pfl_activity_free_info(vobh_, nullptr); }},
        {"pfl_activity_get_parent", [&] { return pfl_activity_get_parent(vobh_, busy_, nullptr); }},
        {"pfl_activity_get_info", [&] { return pfl_activity_get_mod_count(vobh_, 0, &mod_count); }},
        {"pfl_activity_get_headline", [&] { return pfl_activity_get_headline(vobh_, busy_, STG_AREA_NULL, &headline); }},
        {"pfl_activity_get_changeset",
         [&] { return pfl_activity_get_changeset(vobh_, busy_, STG_AREA_NULL, &entries, &entry_count); }},
        {"pfl_activity_get_changeset",
         [&] { return pfl_activity_get_changeset(vobh_, busy_, area, nullptr, &entry_count); }},
        {"pfl_activity_free_changeset", [&] { return pfl_activity_free_changeset(nullptr, cset_.data(), 3); }},
        {"pfl_activity_has_changeset", [&] { return pfl_activity_has_changeset(vobh_, 0, &has); }},
        {"pfl_activity_cset_has_cos", [&] { return pfl_activity_cset_has_cos(nullptr, busy_, &has); }},
        {"pfl_activity_get_view", [&] { return pfl_activity_get_view(vobh_, busy_, nullptr); }},
        {"pfl_activity_next_activities_all",
         [&] { return pfl_activity_next_activities_all(vobh_, &cursor, 2, &dbid, nullptr); }},
        {"pfl_activity_next_activities_all",
         [&] { return pfl_activity_next_activities_all(nullptr, &cursor, 2, &dbid, &count); }},
    };
    for (const auto &c : cases) {
        hvtest::Messages messages;
        EXPECT_EQ(c.call(), TBS_ST_INVALID_ARG) << c.name;
        EXPECT_TRUE(contains(messages.err, c.name)) << c.name << ": " << messages.err;
    }
    for (const u_int procedure : {kGetInfo, kGetChangeset, kHasChangeset, kGetView, kGetAll}) {
        EXPECT_EQ(db_calls(procedure), 0u) << procedure;
    }
    // The rejected listing call opens no cursor.
    EXPECT_EQ(cursor, nullptr);
    EXPECT_EQ(map_db_trans_in_progress(vobh_), 0);
}

TEST_F(PflActivity, TheMetaTypeIsCheckedOnlyWhileFailureTracingIsOn) {
    // An object of the older activity type, which has no change-set record.
    const tbs_dbid_t legacy = add_object(VOB_MTYPE_ACTIVITY, "legacy");
    {
        // Untraced, the database decides: it holds no such record.
        hvtest::Messages messages;
        // Without tracing, the read goes to the database, which answers NOT_FOUND.
        EXPECT_EQ(pfl_activity_get_info(vobh_, legacy, STG_AREA_NULL, nullptr), TBS_ST_NOT_FOUND);
        EXPECT_EQ(db_calls(kGetInfo), 1u);
    }
    hvtest::Messages messages;
    // With tracing on, the meta-type is checked before any database call. The counts below stay at
    // the single untraced call.
    imsg_set_trace("vob/activity", 1);
    vob_timeline_t *entries = nullptr;
    u_int count = 5;
    EXPECT_EQ(pfl_activity_get_info(vobh_, legacy, STG_AREA_NULL, nullptr), TBS_ST_FAILED);
    EXPECT_EQ(pfl_activity_get_changeset(vobh_, legacy, STG_AREA_HEAP, &entries, &count), TBS_ST_FAILED);
    // The failed change-set read clears the count it was given, which started at 5.
    EXPECT_EQ(count, 0u);
    EXPECT_TRUE(contains(messages.err,
                         "Operation \"pfl_activity_get_info\" not supported for object of type \"activity\"."))
        << messages.err;
    EXPECT_TRUE(contains(messages.err, "Operation \"pfl_activity_get_changeset\" not supported")) << messages.err;
    EXPECT_EQ(db_calls(kGetInfo), 1u);
    EXPECT_EQ(db_calls(kGetChangeset), 0u);
    // The checked type passes.
    EXPECT_EQ(pfl_activity_get_info(vobh_, busy_, STG_AREA_NULL, nullptr), TBS_ST_OK);
    imsg_set_trace("vob/activity", 0);
    EXPECT_EQ(map_db_trans_in_progress(vobh_), 0);
}

TEST_F(PflActivity, ADatabaseFailureAbortsTheReadAndABrokenSessionIsClosed) {
    vob_timeline_t *entries = nullptr;
    u_int entry_count = 7;
    tbs_boolean_t has = 0;
    tbs_dbid_t view = 0;
    tbs_dbid_t batch[2] = {};
    int count = 7;
    ob_cursor_t *cursor = nullptr;
    const struct {
        u_int procedure;
        std::function<tbs_status_t()> call;
    } cases[] = {
        {kGetInfo, [&] { return vob_pfl_activity_get_info(vobh_, busy_, STG_AREA_NULL, nullptr); }},
        {kGetChangeset,
         [&] { return vob_pfl_activity_get_changeset(vobh_, busy_, STG_AREA_HEAP, &entries, &entry_count); }},
        {kHasChangeset, [&] { return vob_pfl_activity_has_changeset(vobh_, busy_, &has); }},
        {kGetView, [&] { return vob_pfl_activity_get_view(vobh_, busy_, &view); }},
        {kGetAll, [&] { return vob_pfl_activity_next_activities_all(vobh_, &cursor, 2, batch, &count); }},
    };
    for (const auto &c : cases) {
        // A single timeout fault on this case's procedure. It surfaces as TBS_ST_DB_TIMEOUT with a
        // message, no open transaction and the session kept open.
        control().inject(standin::Fault::status(DB_PROGRAM, c.procedure, DB_TIMED_OUT, 1));
        hvtest::Messages messages;
        EXPECT_EQ(c.call(), TBS_ST_DB_TIMEOUT) << c.procedure;
        EXPECT_TRUE(contains(messages.err, "Database timed out")) << c.procedure << ": " << messages.err;
        EXPECT_EQ(map_db_trans_in_progress(vobh_), 0) << c.procedure;
        EXPECT_NE(vobh_->db_session, nullptr) << c.procedure;
    }
    // The failed reads clear their counts, which started at 7.
    EXPECT_EQ(entry_count, 0u);
    EXPECT_EQ(count, 0);
    // The cursor from the failed listing is closed here, not by the failure.
    ASSERT_EQ(ob_cursor_close(vobh_, &cursor), TBS_ST_OK);

    // A communication failure instead of a timeout: the read fails and the session is closed.
    control().inject(standin::Fault::status(DB_PROGRAM, kGetInfo, DB_COMM_FAILURE, 1));
    hvtest::Messages messages;
    uint32_t mod_count = 0;
    EXPECT_NE(vob_pfl_activity_get_mod_count(vobh_, busy_, &mod_count), TBS_ST_OK);
    EXPECT_EQ(vobh_->db_session, nullptr) << "the broken session is closed";
    EXPECT_EQ(map_db_trans_in_progress(vobh_), 0);
    // The next read opens a new session and sees the stored count of 2.
    ASSERT_EQ(vob_pfl_activity_get_mod_count(vobh_, busy_, &mod_count), TBS_ST_OK) << "and opened again";
    EXPECT_EQ(mod_count, 2u);
}

}  // namespace
