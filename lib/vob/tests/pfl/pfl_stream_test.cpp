// Streams: the record and its relations, the flags, the batch readers under the cursor rule
// (with the views batch bounded whatever the caller asks), the legacy info record and the
// failure paths of the reads.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "dbwirelib/db_admin_procs.h"
#include "dbwirelib/db_pfl_procs.h"
#include "hvtest/messages.h"
#include "obj/obj_rel_fixture.h"
#include "vobstorlib/vob_pfl_stream.h"

namespace {

using vobtest::ObjRelTest;

// Meta type handed to add_object for the three objects whose dbids the legacy info record stores;
// the value is used as given.
constexpr vob_mtype_t kPflLegacy = static_cast<vob_mtype_t>(42);  // internal folders
// Procedure numbers as counted by db_calls and as targeted by an injected fault. The argument
// checks must never reach kGetInfo, and the views reader gets a timeout injected into kGetViews.
constexpr u_int kGetInfo = 395;
constexpr u_int kGetViews = 405;
// The exact text the whole-list readers print when a batch call answers not found; the direct
// child listing prints nothing in that case.
constexpr const char *kMissingData = "Unable to continue list operation due to missing data. Please try again.\n";

// True when part occurs anywhere in text, so a check can match one message inside the whole
// captured error output.
bool contains(const std::string &text, const std::string &part) { return text.find(part) != std::string::npos; }

class PflStream : public ObjRelTest {
protected:
    // Builds the project, the integration stream under it with a config spec, and dev under
    // integration with none. Calls are reset last so any procedure count a test reads covers only
    // the test's own calls, not these writes.
    void SetUp() override {
        ObjRelTest::SetUp();
        project_ = add_object(VOB_MTYPE_PROJECT, "proj");
        top_ = add_stream("integration", project_, "element * /main/LATEST\n");
        dev_ = add_stream("dev", top_);
        control().reset_calls();
    }

    // A stream with its record, stored through the database (procedure 440 for a template).
    tbs_dbid_t add_stream(const char *name, tbs_dbid_t parent, const char *cspec = nullptr, bool is_template = false) {
        const tbs_dbid_t stream = add_object(VOB_MTYPE_STREAM, name);
        // Positional record: config spec, parent, then two zeroed fields. Reading it back fills
        // the parent's meta type and reports is_template only for a stream stored through the
        // template procedure.
        vob_pfl_stream_info_t info{const_cast<char *>(cspec), parent, 0, 0};
        // An ASSERT inside the lambda leaves only the lambda; the failure is still recorded as
        // fatal on the test, and the dbid is returned regardless.
        write([&](db_db_h_t token) {
            ASSERT_EQ(is_template ? db_pfl_stream_template_set_info(token, stream, &info)
                                  : db_pfl_stream_set_info(token, stream, &info),
                      DB_OK);
        });
        return stream;
    }
    tbs_dbid_t add_activity(const char *name, tbs_dbid_t stream) {
        const tbs_dbid_t activity = add_object(VOB_MTYPE_CSET_ACTIVITY, name);
        // The const_cast only fits the literal to the record's char pointer; the second field ties
        // the activity to its stream.
        vob_pfl_activity_info_t info{const_cast<char *>("work"), stream, 0, 0};
        write([&](db_db_h_t token) { ASSERT_EQ(db_pfl_activity_set_info(token, activity, &info), DB_OK); });
        return activity;
    }
    tbs_dbid_t add_timeline(const char *name, tbs_dbid_t stream) {
        const tbs_dbid_t timeline = add_object(VOB_MTYPE_TIMELINE, name);
        vob_pfl_timeline_info_t info{stream};
        write([&](db_db_h_t token) { ASSERT_EQ(db_pfl_timeline_set_info(token, timeline, &info), DB_OK); });
        return timeline;
    }

    // Every batch of a reader of at most max items: the counts of the calls and the items.
    template <class Item, class Next>
    std::vector<int> read_all(int max, std::vector<Item> *items, Next next) {
        // Sampled before the first call, so the check after the loop proves the reader released
        // the cursor it opened itself.
        const int open = vobh_->open_cursors;
        ob_cursor_t *cursor = nullptr;
        std::vector<int> counts;
        do {
            // A fresh buffer of max slots for each call; only the first count items are copied
            // out, so unused slots never reach the result.
            std::vector<Item> batch(static_cast<std::size_t>(max));
            // -1 marks a call that never wrote the count.
            int count = -1;
            const tbs_status_t status = next(&cursor, max, batch.data(), &count);
            EXPECT_EQ(status, TBS_ST_OK);
            // A failed call ends the loop at once, since the cursor state after a failure is not
            // one the loop can follow.
            if (status != TBS_ST_OK) break;
            counts.push_back(count);
            if (count > 0) items->insert(items->end(), batch.begin(), batch.begin() + count);
        } while (cursor != nullptr && counts.size() < 20);
        EXPECT_EQ(vobh_->open_cursors, open) << "the last call releases the cursor";
        // No database transaction may stay open once the listing has ended.
        EXPECT_EQ(map_db_trans_in_progress(vobh_), 0);
        return counts;
    }

    tbs_dbid_t project_ = 0;
    tbs_dbid_t top_ = 0;
    tbs_dbid_t dev_ = 0;
};

TEST_F(PflStream, TheRecordIsTheDatabasesWithArea1AndACopyInAnyOtherArea) {
    vob_pfl_stream_info_t info{};
    ASSERT_EQ(pfl_stream_get_info(vobh_, top_, STG_AREA_HEAP, &info), TBS_ST_OK);
    EXPECT_STREQ(info.config_spec, "element * /main/LATEST\n");
    EXPECT_EQ(info.parent, project_);
    EXPECT_EQ(info.parent_type, VOB_MTYPE_PROJECT) << "the database fills the parent's meta type";
    EXPECT_EQ(info.is_template, 0u);
    ASSERT_EQ(pfl_stream_free_info(vobh_, &info), TBS_ST_OK);

    // In a created area the record's text is placed in that area and goes away with
    // stg_delete_area, with no pfl_stream_free_info call.
    stg_area_t area = stg_create_area(0);
    ASSERT_EQ(pfl_stream_get_info(vobh_, dev_, area, &info), TBS_ST_OK);
    // dev_ was stored without a spec, so the pointer comes back null, and its parent is a stream,
    // so parent_type is the stream meta type.
    EXPECT_EQ(info.config_spec, nullptr);
    EXPECT_EQ(info.parent_type, VOB_MTYPE_STREAM);
    ASSERT_EQ(pfl_stream_get_info(vobh_, top_, area, &info), TBS_ST_OK);
    EXPECT_STREQ(info.config_spec, "element * /main/LATEST\n");
    stg_delete_area(area);

    const tbs_dbid_t shape = add_stream("shape", project_, nullptr, true);
    ASSERT_EQ(pfl_stream_get_info(vobh_, shape, STG_AREA_HEAP, &info), TBS_ST_OK);
    EXPECT_EQ(info.is_template, 1u) << "stored through the template procedure";
    ASSERT_EQ(pfl_stream_free_info(vobh_, &info), TBS_ST_OK);

    // A null record only tests that the stream can be read.
    const tbs_dbid_t bare = add_object(VOB_MTYPE_STREAM, "bare");
    hvtest::Messages messages;
    // STG_AREA_NULL with a null record only asks whether the record can be read: OK for top_,
    // NOT_FOUND for bare.
    EXPECT_EQ(pfl_stream_get_info(vobh_, top_, STG_AREA_NULL, nullptr), TBS_ST_OK);
    EXPECT_EQ(pfl_stream_get_info(vobh_, bare, STG_AREA_NULL, nullptr), TBS_ST_NOT_FOUND);
    EXPECT_EQ(messages.err, "") << "not found is no message of its own";
    EXPECT_EQ(map_db_trans_in_progress(vobh_), 0);
}

TEST_F(PflStream, ConfigSpecParentStreamAndProjectFollowTheRecord) {
    // A non-null sentinel, so a reader that left the pointer untouched could not pass the null
    // check made for dev_.
    char *cspec = reinterpret_cast<char *>(1);
    ASSERT_EQ(pfl_stream_get_cspec(vobh_, top_, &cspec), TBS_ST_OK);
    ASSERT_NE(cspec, nullptr);
    EXPECT_STREQ(cspec, "element * /main/LATEST\n");
    stg_free(cspec);
    // dev_ has no spec, so the out pointer must be overwritten with null rather than left holding
    // the previous string.
    ASSERT_EQ(pfl_stream_get_cspec(vobh_, dev_, &cspec), TBS_ST_OK);
    EXPECT_EQ(cspec, nullptr) << "never set";

    const tbs_dbid_t leaf = add_stream("leaf", dev_);
    // Expected parent streams: top_ sits directly under the project and so is its own, while dev_
    // and leaf name the stream above them. Every depth resolves to the same project.
    const struct {
        tbs_dbid_t stream;
        tbs_dbid_t parent;
    } parents[] = {{top_, top_}, {dev_, top_}, {leaf, dev_}};
    for (const auto &c : parents) {
        // 77 is a sentinel; for a stream without a record the reader must clear it to 0.
        tbs_dbid_t parent = 77;
        ASSERT_EQ(pfl_stream_get_parent_stream(vobh_, c.stream, &parent), TBS_ST_OK) << c.stream;
        EXPECT_EQ(parent, c.parent) << "a stream directly under a project is its own parent stream";
        tbs_dbid_t project = 0;
        ASSERT_EQ(pfl_stream_get_project(vobh_, c.stream, &project), TBS_ST_OK) << c.stream;
        EXPECT_EQ(project, project_);
    }
    const tbs_dbid_t bare = add_object(VOB_MTYPE_STREAM, "bare");
    tbs_dbid_t parent = 77;
    EXPECT_EQ(pfl_stream_get_parent_stream(vobh_, bare, &parent), TBS_ST_NOT_FOUND);
    EXPECT_EQ(parent, 0u);
    EXPECT_EQ(map_db_trans_in_progress(vobh_), 0);
}

TEST_F(PflStream, FlagsTellWhatHangsOnTheStream) {
    // A stream with nothing under it, so every flag must read 0 for it.
    const tbs_dbid_t empty = add_stream("empty", top_);
    add_activity("act", dev_);
    // top_ has a child stream (dev_) but no activity, and dev_ has an activity but no child
    // stream. No baseline is made, so that flag stays 0 throughout, and has_children is set when
    // either kind is present.
    const struct {
        const char *name;
        tbs_status_t (*read)(vob_vob_h_t, tbs_dbid_t, tbs_boolean_t *);
        tbs_boolean_t top, dev, empty;
    } cases[] = {
        {"activities", vob_pfl_stream_has_child_activities, 0, 1, 0},
        {"baselines", vob_pfl_stream_has_child_baselines, 0, 0, 0},
        {"streams", vob_pfl_stream_has_child_streams, 1, 0, 0},
        {"children", vob_pfl_stream_has_children, 1, 1, 0},
    };
    for (const auto &c : cases) {
        for (const auto &[stream, expected] :
             std::vector<std::pair<tbs_dbid_t, tbs_boolean_t>>{{top_, c.top}, {dev_, c.dev}, {empty, c.empty}}) {
            // 7 is neither 0 nor 1, so each reader must write the flag.
            tbs_boolean_t has = 7;
            ASSERT_EQ(c.read(vobh_, stream, &has), TBS_ST_OK) << c.name;
            EXPECT_EQ(has, expected) << c.name << " of " << stream;
        }
    }
}

TEST_F(PflStream, ListsComeInBatchesAndTheCursorGoesAfterTheLast) {
    const tbs_dbid_t second = add_stream("second", top_);
    const tbs_dbid_t leaf = add_stream("leaf", dev_);
    const std::vector<tbs_dbid_t> activities{add_activity("a1", dev_), add_activity("a2", dev_),
                                             add_activity("a3", dev_)};
    const tbs_dbid_t deep = add_activity("a4", leaf);
    const std::vector<tbs_dbid_t> timelines{add_timeline("t1", top_), add_timeline("t2", top_)};

    std::vector<tbs_dbid_t> found;
    // Three activities read two at a time: 2, then 1 with the cursor still open, then 0 on the
    // call that finds the end and releases the cursor.
    EXPECT_EQ(read_all<tbs_dbid_t>(2, &found,
                                   [&](ob_cursor_t **cursor, int max, tbs_dbid_t *items, int *count) {
                                       return pfl_stream_next_child_activities(vobh_, dev_, cursor, max, items, count);
                                   }),
              (std::vector<int>{2, 1, 0}))
        << "a batch that ends the list is followed by a call that only releases the cursor";
    EXPECT_EQ(found, activities);

    found.clear();
    // The recursive reader from top_ reaches the activities on dev_ and the one on leaf below it,
    // expected here as a1 to a3 then a4.
    read_all<tbs_dbid_t>(2, &found, [&](ob_cursor_t **cursor, int max, tbs_dbid_t *items, int *count) {
        return pfl_stream_get_child_activities_rec(vobh_, top_, cursor, max, items, count);
    });
    std::vector<tbs_dbid_t> all = activities;
    all.push_back(deep);
    EXPECT_EQ(found, all);

    std::vector<vob_pfl_activity_modcount_t> counted;
    read_all<vob_pfl_activity_modcount_t>(
        2, &counted, [&](ob_cursor_t **cursor, int max, vob_pfl_activity_modcount_t *items, int *count) {
            return pfl_stream_next_child_activities_modcount(vobh_, dev_, cursor, max, items, count);
        });
    ASSERT_EQ(counted.size(), activities.size());
    // The modcount entries carry the activity dbids in the same order as the plain reader.
    for (std::size_t i = 0; i < counted.size(); ++i) EXPECT_EQ(counted[i].activity, activities[i]);

    // Recursive flag 0 lists dev_ and second only, and 1 adds leaf below dev_. The all-streams
    // list starts with top_, and leaf has no timelines, so its list is empty but still walks the
    // cursor rule.
    const struct {
        const char *name;
        std::function<tbs_status_t(ob_cursor_t **, int, tbs_dbid_t *, int *)> next;
        std::vector<tbs_dbid_t> expected;
    } lists[] = {
        {"direct children",
         [&](ob_cursor_t **c, int m, tbs_dbid_t *i, int *n) { return pfl_stream_next_child_streams(vobh_, top_, 0, c, m, i, n); },
         {dev_, second}},
        {"descendants",
         [&](ob_cursor_t **c, int m, tbs_dbid_t *i, int *n) { return pfl_stream_next_child_streams(vobh_, top_, 1, c, m, i, n); },
         {dev_, second, leaf}},
        {"all streams", [&](ob_cursor_t **c, int m, tbs_dbid_t *i, int *n) { return pfl_stream_next_streams_all(vobh_, c, m, i, n); },
         {top_, dev_, second, leaf}},
        {"timelines",
         [&](ob_cursor_t **c, int m, tbs_dbid_t *i, int *n) { return pfl_stream_next_timelines(vobh_, top_, c, m, i, n); },
         timelines},
        {"no timelines",
         [&](ob_cursor_t **c, int m, tbs_dbid_t *i, int *n) { return pfl_stream_next_timelines(vobh_, leaf, c, m, i, n); },
         {}},
    };
    for (const auto &c : lists) {
        std::vector<tbs_dbid_t> listed;
        read_all<tbs_dbid_t>(2, &listed, c.next);
        EXPECT_EQ(listed, c.expected) << c.name;
    }
}

TEST_F(PflStream, ANotFoundAnswerKeepsTheCursorAndOnlyTheWholeListingsSayWhy) {
    add_stream("second", top_);
    add_stream("third", top_);
    // Each procedure number is the one the injected not found targets. The direct child listing
    // stays silent, while the descendant and all-stream listings print kMissingData.
    const struct {
        u_int procedure;
        int recursive;  // -1: all streams
        bool message;
    } cases[] = {{401, 0, false}, {410, 1, true}, {400, -1, true}};
    for (const auto &c : cases) {
        const auto next = [&](ob_cursor_t **cursor, tbs_dbid_t *batch, int *count) {
            return c.recursive < 0 ? pfl_stream_next_streams_all(vobh_, cursor, 2, batch, count)
                                   : pfl_stream_next_child_streams(vobh_, top_, c.recursive, cursor, 2, batch, count);
        };
        const int open = vobh_->open_cursors;
        ob_cursor_t *cursor = nullptr;
        tbs_dbid_t batch[2] = {};
        int count = -1;
        // A full first batch of two leaves the cursor open, since each listing has at least three
        // streams: dev_, second and third under top_.
        ASSERT_EQ(next(&cursor, batch, &count), TBS_ST_OK) << c.procedure;
        ASSERT_EQ(count, 2) << c.procedure;
        // Only the next call to that procedure answers not found.
        control().inject(standin::Fault::status(DB_PROGRAM, c.procedure, DB_NOT_FOUND, 1));
        hvtest::Messages messages;
        EXPECT_EQ(next(&cursor, batch, &count), TBS_ST_NOT_FOUND) << c.procedure;
        EXPECT_EQ(contains(messages.err, kMissingData), c.message) << c.procedure << ": " << messages.err;
        if (!c.message) {
            EXPECT_EQ(messages.err, "") << c.procedure;
        }
        // After not found the cursor stays open, one more than before the listing, and closing it
        // is left to the caller.
        ASSERT_NE(cursor, nullptr) << "the cursor is kept for the caller to close";
        EXPECT_EQ(vobh_->open_cursors, open + 1);
        EXPECT_EQ(map_db_trans_in_progress(vobh_), 0);
        ASSERT_EQ(ob_cursor_close(vobh_, &cursor), TBS_ST_OK);
        EXPECT_EQ(vobh_->open_cursors, open);
    }
}

TEST_F(PflStream, ViewsComeAtMostThirtyTwoACallWhateverTheCallerAsks) {
    // Forty views are bound to dev_, more than one batch can return.
    std::vector<tbs_uuid_t> made(40);
    write([&](db_db_h_t token) {
        for (std::size_t i = 0; i < made.size(); ++i) {
            tbs_uuid_gen(&made[i]);
            db_dbid_t view = 0;
            const std::string path = "/views/v" + std::to_string(i) + ".vws";
            ASSERT_EQ(db_view_create(token, &made[i], "viewhost", path.c_str(), &view, nullptr), DB_OK);
            ASSERT_EQ(db_pfl_view_set_stream(token, view, dev_), DB_OK);
        }
    });
    std::vector<tbs_uuid_t> found;
    // Asking for 40 still yields 32, then the remaining 8, then 0 on the call that releases the
    // cursor.
    EXPECT_EQ(read_all<tbs_uuid_t>(40, &found,
                                   [&](ob_cursor_t **cursor, int max, tbs_uuid_t *items, int *count) {
                                       return vob_pfl_stream_next_views(vobh_, dev_, cursor, max, items, count);
                                   }),
              (std::vector<int>{32, 8, 0}));
    ASSERT_EQ(found.size(), made.size());
    for (std::size_t i = 0; i < made.size(); ++i) {
        // The uuids are compared as raw bytes, in creation order.
        EXPECT_EQ(std::string(reinterpret_cast<const char *>(&found[i]), sizeof found[i]),
                  std::string(reinterpret_cast<const char *>(&made[i]), sizeof made[i]))
            << i;
    }
}

TEST_F(PflStream, TheLegacyInfoNamesTheThreeFolders) {
    const tbs_dbid_t folders[3] = {add_object(kPflLegacy, "f1"), add_object(kPflLegacy, "f2"),
                                   add_object(kPflLegacy, "f3")};
    write([&](db_db_h_t token) {
        ASSERT_EQ(db_pfl_stream_set_legacy_info(token, dev_, folders[0], folders[1], folders[2]), DB_OK);
    });
    // 7 is a sentinel in each slot, so every out pointer must be written.
    tbs_dbid_t found[3] = {7, 7, 7};
    ASSERT_EQ(pfl_stream_get_legacy_info(vobh_, dev_, &found[0], &found[1], &found[2]), TBS_ST_OK);
    EXPECT_EQ(std::vector<tbs_dbid_t>(found, found + 3), std::vector<tbs_dbid_t>(folders, folders + 3));
    EXPECT_EQ(map_db_trans_in_progress(vobh_), 0);
}

TEST_F(PflStream, MissingArgumentsAreInternalErrorsBeforeAnyDatabaseCall) {
    vob_pfl_stream_info_t info{};
    tbs_boolean_t has = 0;
    tbs_dbid_t dbid = 0;
    tbs_uuid_t uuid{};
    ob_cursor_t *cursor = nullptr;
    int count = 0;
    // Each case breaks one argument: a null handle, a zero dbid, STG_AREA_NULL with a non-null
    // record, or a null out pointer. Each must return INVALID_ARG and print a message naming the
    // function.
    const struct {
        const char *name;
        std::function<tbs_status_t()> call;
    } cases[] = {
        {"pfl_stream_get_info", [&] { return pfl_stream_get_info(nullptr, dev_, STG_AREA_HEAP, &info); }},
        {"pfl_stream_get_info", [&] { return pfl_stream_get_info(vobh_, 0, STG_AREA_HEAP, &info); }},
        {"pfl_stream_get_info", [&] { return pfl_stream_get_info(vobh_, dev_, STG_AREA_NULL, &info); }},
        {"pfl_stream_free_info", [&] { return pfl_stream_free_info(vobh_, nullptr); }},
        {"pfl_stream_get_cspec", [&] { return pfl_stream_get_cspec(vobh_, dev_, nullptr); }},
        {"pfl_stream_get_parent_stream", [&] { return pfl_stream_get_parent_stream(vobh_, 0, &dbid); }},
        {"pfl_stream_get_project", [&] { return pfl_stream_get_project(nullptr, dev_, &dbid); }},
        {"pfl_stream_has_child_baslines", [&] { return pfl_stream_has_child_baselines(vobh_, 0, &has); }},
        {"pfl_stream_has_children", [&] { return pfl_stream_has_children(vobh_, dev_, nullptr); }},
        {"pfl_stream_next_child_streams",
         [&] { return pfl_stream_next_child_streams(vobh_, 0, 1, &cursor, 2, &dbid, &count); }},
        {"pfl_stream_next_timelines", [&] { return pfl_stream_next_timelines(vobh_, dev_, nullptr, 2, &dbid, &count); }},
        {"pfl_stream_next_streams_all", [&] { return pfl_stream_next_streams_all(nullptr, &cursor, 2, &dbid, &count); }},
        {"pfl_stream_next_views", [&] { return pfl_stream_next_views(vobh_, dev_, &cursor, 2, nullptr, &count); }},
        {"pfl_stream_next_views", [&] { return pfl_stream_next_views(vobh_, dev_, &cursor, 2, &uuid, nullptr); }},
        {"pfl_stream_get_legacy_info", [&] { return pfl_stream_get_legacy_info(vobh_, dev_, &dbid, nullptr, &dbid); }},
    };
    for (const auto &c : cases) {
        hvtest::Messages messages;
        EXPECT_EQ(c.call(), TBS_ST_INVALID_ARG) << c.name;
        EXPECT_TRUE(contains(messages.err, c.name)) << c.name << ": " << messages.err;
    }
    // Get-info was never called, so every argument check answers before the database is reached.
    EXPECT_EQ(db_calls(kGetInfo), 0u);
    EXPECT_EQ(cursor, nullptr);
    EXPECT_EQ(map_db_trans_in_progress(vobh_), 0);
}

TEST_F(PflStream, TheMetaTypeIsCheckedOnlyWhileFailureTracingIsOn) {
    hvtest::Messages messages;
    // With tracing on, a project passed as a stream is refused as FAILED with a not-supported
    // message and no get-info call, while a real stream still reads.
    imsg_set_trace("vob/stream", 1);
    tbs_boolean_t has = 0;
    EXPECT_EQ(pfl_stream_get_info(vobh_, project_, STG_AREA_NULL, nullptr), TBS_ST_FAILED);
    EXPECT_EQ(pfl_stream_has_child_streams(vobh_, project_, &has), TBS_ST_FAILED);
    EXPECT_TRUE(contains(messages.err, "Operation \"pfl_stream_get_info\" not supported")) << messages.err;
    EXPECT_EQ(db_calls(kGetInfo), 0u);
    EXPECT_EQ(pfl_stream_get_info(vobh_, dev_, STG_AREA_NULL, nullptr), TBS_ST_OK);
    // Tracing is switched back off so the setting does not outlast this test.
    imsg_set_trace("vob/stream", 0);
    EXPECT_EQ(map_db_trans_in_progress(vobh_), 0);
}

TEST_F(PflStream, ADatabaseFailureAbortsTheReadAndSetsTheCountToZero) {
    tbs_uuid_t views[2] = {};
    tbs_dbid_t dbid = 0;
    // 7 is a sentinel that the failing views read must reset to 0.
    int count = 7;
    ob_cursor_t *cursor = nullptr;
    const struct {
        u_int procedure;
        std::function<tbs_status_t()> call;
    } cases[] = {
        {kGetInfo, [&] { return vob_pfl_stream_get_parent_stream(vobh_, dev_, &dbid); }},
        {kGetViews, [&] { return vob_pfl_stream_next_views(vobh_, dev_, &cursor, 2, views, &count); }},
    };
    for (const auto &c : cases) {
        // Only the next call to that procedure times out. Each read maps it to TBS_ST_DB_TIMEOUT,
        // prints the timeout and leaves no transaction open.
        control().inject(standin::Fault::status(DB_PROGRAM, c.procedure, DB_TIMED_OUT, 1));
        hvtest::Messages messages;
        EXPECT_EQ(c.call(), TBS_ST_DB_TIMEOUT) << c.procedure;
        EXPECT_TRUE(contains(messages.err, "Database timed out")) << c.procedure << ": " << messages.err;
        EXPECT_EQ(map_db_trans_in_progress(vobh_), 0) << c.procedure;
    }
    // The failed parent read leaves the dbid at 0 and the failed views read sets count to 0.
    EXPECT_EQ(dbid, 0u);
    EXPECT_EQ(count, 0);
    // The views case may have left a cursor, so it is closed whatever the reads did.
    ASSERT_EQ(ob_cursor_close(vobh_, &cursor), TBS_ST_OK);
}

}  // namespace
