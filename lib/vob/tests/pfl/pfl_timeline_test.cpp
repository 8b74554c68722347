// Timelines, baselines and components on a replicated project VOB: the ordered lists with
// their insertion, reordering, removal and replacement, each logged write made live at the
// original replica and replayed at the second, and the gates of the feature levels.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "dbwirelib/db_object_procs.h"
#include "dbwirelib/db_pfl_procs.h"
#include "hvtest/messages.h"
#include "kssvclib/clock.h"
#include "pfl/pfl_write_test.h"
#include "tbssvclib/tbs_ids.h"
#include "actype/actype_records.h"
#include "vobstorlib/map_cred.h"
#include "vobstorlib/map_mode.h"
#include "vobstorlib/map_obj.h"
#include "vobstorlib/oplog.h"
#include "vobstorlib/replica.h"
#include "vobstorlib/vob_pfl_baseline.h"
#include "vobstorlib/vob_pfl_component.h"
#include "vobstorlib/vob_pfl_timeline.h"

namespace {

using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::Not;
using vobtest::error_output;

// Well-known type numbers handed to make_actype in SetUp for the "timeline" and "component"
// actypes; kWkChange is the well-known object that hyperlink() reads to get the type for its
// hyperlinks and arrows.
constexpr int kWkComponentType = 61;
constexpr int kWkTimelineType = 62;
constexpr int kWkChange = 25;
// The three entry kinds the timeline writes take. The tests show foundation entries may repeat,
// integration and baseline entries may not, and the kinds 0 and 4 are refused with
// TBS_ST_INVALID_ARG.
constexpr vob_timeline_kind_t kFoundation = PFL_TIMELINE_FOUNDATION;
constexpr vob_timeline_kind_t kIntegration = PFL_TIMELINE_INTEGRATION;
constexpr vob_timeline_kind_t kBaseline = PFL_TIMELINE_BASELINE;

using pfltest::Decoded;
using pfltest::new_oid;

using pfltest::codes;

// Fixture for a replica pair. Each test writes at original_ through the vob_pfl_* calls, collects
// the logged entries with sent(), and replays them at second_. The base level lies below 9, which
// AFoundationHyperlinkAddedBelowLevel9IsNotLogged relies on.
class PflListWrites : public pfltest::PflWriteTest {
protected:
    vobtest::VobOptions vob_options() const override { return replica_pair(8); }

    // Both actypes are made in each replica's database before open_replicas. That way they are in
    // place at the end that writes and at the end that replays.
    void SetUp() override {
        PflWriteTest::SetUp();
        for (const vobtest::TestReplica &each : replicas_) {
            // ASSERT_NO_FATAL_FAILURE is needed because an ASSERT inside the lambda only leaves
            // the lambda; this wrapper makes SetUp stop as well.
            ASSERT_NO_FATAL_FAILURE(in_database(each, [&](db_db_h_t token) {
                vobtest::make_actype(token, "timeline", "%n%Nd", 0, kWkTimelineType);
                vobtest::make_actype(token, "component", "%n%Nd", 0, kWkComponentType);
            }));
        }
        ASSERT_NO_FATAL_FAILURE(open_replicas());
    }

    // Each entry replayed at the second replica by write, from the first on.
    template <class Write>
    void replay(std::vector<oplogtest::ReceivedEntry> &entries, Write write) {
        // entries[0] sets the starting point, so an empty vector would index past its end; the
        // assertion stops the test first.
        ASSERT_FALSE(entries.empty());
        // Passes the id just before the first entry's (4 for an entry logged at 5), so the entries
        // that follow line up with the second replica's position.
        replay_from(entries[0].oplog_id - 1);
        for (oplogtest::ReceivedEntry &entry : entries) {
            // The op is streamed into the failure text, so a failed replay names the entry that
            // broke.
            ASSERT_EQ(write(entry.entry()), TBS_ST_OK) << "entry " << entry.op;
        }
    }

    // A hyperlink with its arrow at both replicas: the arrow's handle at each.
    std::vector<tbs_dbid_t> hyperlink() {
        tbs_oid_t vob{};
        // The VOB oid is read from the original only and used for every end of the arrow at both
        // replicas.
        EXPECT_EQ(map_get_vob_oid(original_, &vob), TBS_ST_OK);
        tbs_oid_t hlink = new_oid();
        tbs_oid_t from = new_oid();
        tbs_oid_t to = new_oid();
        std::vector<tbs_dbid_t> arrows;
        for (size_t i = 0; i < replicas_.size(); ++i) {
            in_database(replica(i), [&](db_db_h_t token) {
                db_dbid_t hltype = 0;
                // The hyperlink type is the same well-known object at each replica, so
                // db_obj_create and db_arrow_create both use that replica's own dbid for it.
                ASSERT_EQ(db_get_wk_obj(token, kWkChange, &hltype), DB_OK);
                db_dbid_t object = 0;
                ASSERT_EQ(db_obj_create(token, &hlink, VOB_MTYPE_HLINK, nullptr, hltype, 0, nullptr, &object), DB_OK);
                db_dbid_t arrow = 0;
                ASSERT_EQ(db_arrow_create(token, hltype, &vob, &hlink, &vob, &from, &vob, &to, &arrow), DB_OK);
                arrows.push_back(arrow);
            });
        }
        return arrows;
    }

    // Creates at original_ and logs through event_. A stream of 0 means none: the logged record
    // then carries the null oid, and the timeline reads back stream 0. A failed create records an
    // EXPECT failure and returns 0.
    tbs_dbid_t make_timeline(const char *name = "T", tbs_dbid_t stream = 0) {
        tbs_dbid_t made = 0;
        EXPECT_EQ(vob_pfl_timeline_create(original_, name, stream, &event_, &made), TBS_ST_OK);
        return made;
    }
    tbs_dbid_t make_component(const char *name) {
        tbs_dbid_t made = 0;
        EXPECT_EQ(vob_pfl_component_create(original_, name, &event_, &made), TBS_ST_OK);
        return made;
    }
    // position -1 appends. moves are indexes into the parent's list that go behind the new
    // baseline. An empty vector passes a count of 0 with whatever data() yields.
    tbs_dbid_t make_baseline(const char *name, vob_mtype_t kind, tbs_dbid_t parent, int position = -1,
                             std::vector<int> moves = {}) {
        tbs_dbid_t made = 0;
        EXPECT_EQ(vob_pfl_baseline_create(original_, name, nullptr, kind, parent, nullptr, 0, nullptr, position,
                                          static_cast<int>(moves.size()), moves.data(), &event_, &made),
                  TBS_ST_OK);
        return made;
    }

    // Integration entries naming objects first, first + 1, ... stored as the timeline's list.
    void seed(vob_vob_h_t vobh, tbs_dbid_t timeline, size_t count, tbs_dbid_t first = 101) {
        // Writes straight through the database layer, so nothing is logged or checked. Each call
        // replaces the whole list: count 3 gives integration entries naming 101, 102 and 103, with
        // i as the first field.
        std::vector<vob_timeline_t> entries;
        for (size_t i = 0; i < count; ++i) {
            entries.push_back({static_cast<int64_t>(i), kIntegration, static_cast<tbs_dbid_t>(first + i)});
        }
        // Handles other than original_ are taken to be the second replica, index 1.
        in_database(replica(vobh == original_ ? 0 : 1), [&](db_db_h_t token) {
            ASSERT_EQ(db_pfl_timeline_set_baseline(token, timeline, static_cast<u_int>(count), entries.data()),
                      DB_OK);
        });
    }
    // The objects the timeline's list names, in order.
    std::vector<tbs_dbid_t> objects(vob_vob_h_t vobh, tbs_dbid_t timeline) {
        vob_timeline_t *entries = nullptr;
        u_int count = 0;
        // The list is read into the heap area and freed right after its dbids are copied out. An
        // empty list yields an empty vector.
        EXPECT_EQ(vob_pfl_timeline_get_timelines(vobh, timeline, STG_AREA_HEAP, &entries, &count), TBS_ST_OK);
        std::vector<tbs_dbid_t> found;
        for (u_int i = 0; i < count; ++i) found.push_back(entries[i].dbid);
        EXPECT_EQ(vob_pfl_timeline_free_timeline(vobh, entries, count), TBS_ST_OK);
        return found;
    }
    std::vector<tbs_dbid_t> baselines(vob_vob_h_t vobh, tbs_dbid_t component) {
        vob_baseline_t *entries = nullptr;
        u_int count = 0;
        EXPECT_EQ(vob_pfl_component_get_baseline(vobh, component, STG_AREA_HEAP, &entries, &count), TBS_ST_OK);
        std::vector<tbs_dbid_t> found;
        for (u_int i = 0; i < count; ++i) found.push_back(entries[i].baseline);
        // The free is skipped when no array came back, as can happen for a component with no
        // baselines.
        if (entries != nullptr) {
            EXPECT_EQ(vob_pfl_component_free_baseline(vobh, entries, count), TBS_ST_OK);
        }
        return found;
    }
    std::string name_of(vob_vob_h_t vobh, tbs_dbid_t object) {
        // The name is read into a 256-byte buffer that starts empty, so a failed read returns "".
        char name[256] = "";
        EXPECT_EQ(map_obj_get_name(vobh, object, sizeof name, name), TBS_ST_OK);
        return name;
    }

};

// The logged addition of a foundation hyperlink is logged from feature level 9.
class PflListLevel9 : public PflListWrites {
protected:
    // Keeps the pair's options and raises only the feature level, so the logged
    // foundation-hyperlink path can be tested against the same setup.
    vobtest::VobOptions vob_options() const override {
        vobtest::VobOptions options = PflListWrites::vob_options();
        options.feature_level = 9;
        return options;
    }
};

class PflListLevel6 : public PflListWrites {
protected:
    // Built from default options rather than the pair, with vob_type 2 and feature level 6; the
    // fixture only drives the level gate.
    vobtest::VobOptions vob_options() const override {
        vobtest::VobOptions options;
        options.vob_type = 2;
        options.feature_level = 6;
        return options;
    }
};

// Every PFL creation, deletion and list or text modification is refused below level 7, and the
// message names the operation's own word. Dbids 7 and 8 need not exist, since each call is
// expected to stop at the level check.
TEST_F(PflListLevel6, CreationsAndDeletionsNeedFeatureLevel7) {
    struct Case {
        const char *word;
        std::function<tbs_status_t()> write;
    };
    const std::vector<Case> cases = {
        {"mktimeline", [&] { tbs_dbid_t made = 0; return vob_pfl_timeline_create(original_, "T", 0, &event_, &made); }},
        {"rmtimeline", [&] { return vob_pfl_timeline_delete(original_, 7, &event_); }},
        {"modtimeline_list", [&] { return vob_pfl_timeline_add_obj_dup(original_, 7, kFoundation, 8, -1, &event_); }},
        {"mkcomponent", [&] { tbs_dbid_t made = 0; return vob_pfl_component_create(original_, "C", &event_, &made); }},
        {"rmcomponent", [&] { return vob_pfl_component_delete(original_, 7, &event_); }},
        {"mkbaseline", [&] {
             tbs_dbid_t made = 0;
             return vob_pfl_baseline_create(original_, "B", nullptr, VOB_MTYPE_TIMELINE, 7, nullptr, 0, nullptr, -1, 0,
                                            nullptr, &event_, &made);
         }},
        {"modbaseline_desc", [&] { return vob_pfl_baseline_set_desc(original_, 7, "d", &event_); }},
        {"modbaseline_dep_list", [&] { return vob_pfl_baseline_set_dep_list(original_, 7, "d", &event_); }},
        {"rmbaseline", [&] { return vob_pfl_baseline_delete(original_, 7, &event_); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.word);
        // A fresh Messages in each case captures only that write's error output, so the exact
        // comparison below holds case by case.
        hvtest::Messages messages;
        EXPECT_EQ(c.write(), TBS_ST_FEATURE_LEVEL_LOW);
        EXPECT_EQ(messages.err, error_output(std::string("Operation \"") + c.word +
                                             "\" not valid while VOB feature level is less than 7.\n"));
    }
}

// Each moved index is taken out, the new entry goes at position minus the number of moved entries
// before it, and the moved entries follow it in the order given. With 101..105, position 5 and
// moves {3,1}: 104 and 102 leave, 200 lands at 3, then 104, then 102.
TEST_F(PflListWrites, InsertionPlacesTheEntryAndMovesTheChosenOnesBehindIt) {
    const tbs_dbid_t timeline = make_timeline();
    constexpr tbs_dbid_t kNew = 200;
    struct Case {
        int position;
        std::vector<int> moves;
        std::vector<tbs_dbid_t> expected;  // of the list 101..105
    };
    // Position -1, or any position past the end such as 9, appends; position 0 prepends. With -1
    // every entry counts as before the point, so index 4 may be moved.
    const std::vector<Case> cases = {
        {2, {0}, {102, kNew, 101, 103, 104, 105}},
        {-1, {}, {101, 102, 103, 104, 105, kNew}},
        {9, {}, {101, 102, 103, 104, 105, kNew}},
        {0, {}, {kNew, 101, 102, 103, 104, 105}},
        {5, {3, 1}, {101, 103, 105, kNew, 104, 102}},
        {-1, {4, 0}, {102, 103, 104, kNew, 105, 101}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "position " << c.position << ", " << c.moves.size() << " moved");
        // The list is reseeded before each case because the previous case left the new entry and
        // its moves in it.
        seed(original_, timeline, 5);
        ASSERT_EQ(vob_pfl_timeline_add_obj(original_, timeline, kIntegration, kNew, c.position, 77,
                                           static_cast<int>(c.moves.size()), c.moves.data()),
                  TBS_ST_OK);
        EXPECT_EQ(objects(original_, timeline), c.expected);
    }
    // The single entry is the timeline's creation; seed and vob_pfl_timeline_add_obj log nothing.
    EXPECT_TRUE(sent().size() == 1) << "the list writes log nothing of their own";
}

// A live caller may only move entries before the insertion point, each once; anything else
// would read past the list or lose or double entries.
TEST_F(PflListWrites, LiveMovesOutsideTheEntriesBeforeThePointAreRefused) {
    const tbs_dbid_t timeline = make_timeline();
    const tbs_dbid_t component = make_component("C");
    struct Case {
        int position;
        std::vector<int> moves;
    };
    // In order: index 5 past a five-entry list, the same at the end, a negative index, an index at
    // the point rather than before it, one index given twice, and a position below -1.
    const std::vector<Case> cases = {{2, {5}}, {-1, {5}}, {2, {-1}}, {2, {2}}, {3, {0, 0}}, {-2, {}}};
    seed(original_, timeline, 5);
    // The component's list is set directly with five entries, so both lists have indexes 0..4 for
    // the same cases.
    ASSERT_NO_FATAL_FAILURE(in_database(replica(0), [&](db_db_h_t token) {
        const vob_baseline_t entries[] = {{1, 301}, {2, 302}, {3, 303}, {4, 304}, {5, 305}};
        ASSERT_EQ(db_pfl_component_set_baseline(token, component, 5, entries), DB_OK);
    }));
    const std::vector<tbs_dbid_t> listed = objects(original_, timeline);
    const std::vector<tbs_dbid_t> collected = baselines(original_, component);
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "position " << c.position << ", first move "
                                        << (c.moves.empty() ? 0 : c.moves[0]));
        hvtest::Messages messages;
        EXPECT_EQ(vob_pfl_timeline_add_obj(original_, timeline, kIntegration, 200, c.position, 77,
                                           static_cast<int>(c.moves.size()), c.moves.data()),
                  TBS_ST_INVALID_ARG);
        // The component's insertion applies the same rules and also returns TBS_ST_INVALID_ARG.
        // The captured output covers both calls and is only checked for the routine's name.
        EXPECT_EQ(pfl_component_baseline_add_obj(original_, component, 300, c.position, 77, 0,
                                                 static_cast<int>(c.moves.size()), c.moves.data()),
                  TBS_ST_INVALID_ARG);
        EXPECT_THAT(messages.err, HasSubstr("pfl_timeline_add_obj_int"));
        // A refusal leaves both lists exactly as read before the cases.
        EXPECT_EQ(objects(original_, timeline), listed);
        EXPECT_EQ(baselines(original_, component), collected);
    }
}

// The replay form does not refuse missing moves. With five entries, moves 5 and 6 match nothing:
// 200 still goes to position 2, nothing moves, and not_found is set to 1.
TEST_F(PflListWrites, ReplayedMovesThatAreMissingAreSkippedAndFlagged) {
    // shared_object returns a dbid per replica; [1] is the second's. Only the second replica's
    // list is used here.
    const tbs_dbid_t timeline = shared_object(VOB_MTYPE_TIMELINE, "T")[1];
    seed(second_, timeline, 5);
    // Positions the second replica at the start of the log before writing to it directly.
    replay_from(0);
    const int moves[] = {5, 6};
    int not_found = 0;
    ASSERT_EQ(pfl_timeline_add_obj_int(second_, timeline, kIntegration, 200, 2, 77, 2, moves, &not_found), TBS_ST_OK);
    EXPECT_EQ(not_found, 1);
    EXPECT_EQ(objects(second_, timeline), (std::vector<tbs_dbid_t>{101, 102, 200, 103, 104, 105}));
    // The flag is never cleared.
    ASSERT_EQ(pfl_timeline_add_obj_int(second_, timeline, kIntegration, 201, -1, 77, 0, nullptr, &not_found),
              TBS_ST_OK);
    // The second call moves nothing, so the 1 left from the first call shows that the flag is only
    // ever set.
    EXPECT_EQ(not_found, 1);
}

TEST_F(PflListWrites, AnObjectListedTwiceIsRefusedButAFoundationHyperlinkMayRepeat) {
    const tbs_dbid_t timeline = make_timeline();
    const tbs_dbid_t component = make_component("C");
    seed(original_, timeline, 3);
    const std::vector<tbs_dbid_t> listed = objects(original_, timeline);
    for (const vob_timeline_kind_t kind : {kIntegration, kBaseline}) {
        hvtest::Messages messages;
        // 102 is already an integration entry, so adding it as integration or as baseline fails
        // with TBS_ST_FAILED and the same message, and the list is untouched.
        EXPECT_EQ(vob_pfl_timeline_add_obj(original_, timeline, kind, 102, -1, 77, 0, nullptr), TBS_ST_FAILED);
        EXPECT_EQ(messages.err, error_output("Duplicate hlink in timeline.\n"));
        EXPECT_EQ(objects(original_, timeline), listed);
    }
    for (int i = 0; i < 2; ++i) {
        // Object 150 goes in as a foundation entry twice, and both copies stay at the end.
        ASSERT_EQ(vob_pfl_timeline_add_obj(original_, timeline, kFoundation, 150, -1, 77, 0, nullptr), TBS_ST_OK);
    }
    EXPECT_EQ(objects(original_, timeline), (std::vector<tbs_dbid_t>{101, 102, 103, 150, 150}));
    for (const vob_timeline_kind_t kind : {0u, 4u}) {
        hvtest::Messages messages;
        EXPECT_EQ(vob_pfl_timeline_add_obj(original_, timeline, kind, 160, -1, 77, 0, nullptr), TBS_ST_INVALID_ARG);
    }

    // Creating the baseline on the component already puts it in the component's list, so adding it
    // again is a duplicate and leaves that single entry.
    const tbs_dbid_t baseline = make_baseline("B", VOB_MTYPE_COMPONENT, component);
    hvtest::Messages messages;
    EXPECT_EQ(pfl_component_baseline_add_obj(original_, component, baseline, -1, 77, 0, 0, nullptr), TBS_ST_FAILED);
    EXPECT_EQ(messages.err, error_output("Duplicate hlink in component timeline.\n"));
    EXPECT_EQ(baselines(original_, component), std::vector<tbs_dbid_t>{baseline});
}

// Removal takes every entry of the object; an object the list does not hold is reported with
// both dbids and leaves the list as it was (the list must never be written past its end).
TEST_F(PflListWrites, RemovalTakesEveryEntryOfTheObjectAndReportsAMissingOne) {
    const tbs_dbid_t timeline = make_timeline();
    seed(original_, timeline, 4);
    // 102 is prepended as a foundation entry, so the list holds 102 twice: 102, 101, 102, 103,
    // 104. One delete removes both.
    ASSERT_EQ(vob_pfl_timeline_add_obj(original_, timeline, kFoundation, 102, 0, 77, 0, nullptr), TBS_ST_OK);
    ASSERT_EQ(pfl_timeline_delete_obj(original_, timeline, 102), TBS_ST_OK);
    EXPECT_EQ(objects(original_, timeline), (std::vector<tbs_dbid_t>{101, 103, 104}));

    const std::string missing = "Object not found in timeline list (timeline dbid:" + std::to_string(timeline) +
                                ", obj dbid:999)";
    // The case of count 0 checks that a missing object in an empty list is reported and nothing is
    // written.
    for (const size_t count : {size_t{3}, size_t{1}, size_t{0}}) {
        SCOPED_TRACE(count);
        seed(original_, timeline, count);
        const std::vector<tbs_dbid_t> listed = objects(original_, timeline);
        hvtest::Messages messages;
        EXPECT_EQ(pfl_timeline_delete_obj(original_, timeline, 999), TBS_ST_FAILED);
        EXPECT_THAT(messages.err, HasSubstr(missing));
        EXPECT_EQ(objects(original_, timeline), listed);
    }

    const tbs_dbid_t component = make_component("C");
    hvtest::Messages messages;
    EXPECT_EQ(pfl_component_baseline_delete_obj(original_, component, 999), TBS_ST_FAILED);
    EXPECT_THAT(messages.err, HasSubstr("Object not found in component baseline list (component dbid:" +
                                        std::to_string(component) + ", obj dbid:999)"));
}

TEST_F(PflListWrites, AReplacementChecksEveryEntryBeforeItStoresAny) {
    const tbs_dbid_t timeline = make_timeline();
    const tbs_dbid_t component = make_component("C");
    const tbs_dbid_t baseline = make_baseline("B", VOB_MTYPE_COMPONENT, component);
    // Each call makes a separate hyperlink; only the original's arrow is used, because the
    // replacement runs at the original.
    const tbs_dbid_t foundation = hyperlink()[0];
    const tbs_dbid_t integration = hyperlink()[0];
    seed(original_, timeline, 2);
    const std::vector<tbs_dbid_t> listed = objects(original_, timeline);
    struct Case {
        vob_timeline_t third;
        std::string message;
    };
    // In each case the first two entries are valid and the third is wrong: an unknown dbid, a
    // baseline given as foundation, a hyperlink given as baseline, or kind 4. So a refusal shows
    // that nothing is stored when the fault lies in a later entry.
    const std::vector<Case> cases = {
        {{3, kIntegration, 987654}, "Bad hlink dbid(987654) at entry: 3\n"},
        {{3, kFoundation, baseline}, "Bad hlink dbid(" + std::to_string(baseline) + ") at entry: 3\n"},
        {{3, kBaseline, integration}, "Bad baseline dbid(" + std::to_string(integration) + ") at entry: 3\n"},
        {{3, 4, baseline}, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.message);
        const vob_timeline_t entries[] = {{1, kFoundation, foundation}, {2, kBaseline, baseline}, c.third};
        hvtest::Messages messages;
        EXPECT_EQ(vob_pfl_timeline_replace_ents(original_, timeline, 3, entries), TBS_ST_INVALID_ARG);
        // An unreadable arrow is reported by its read first.
        if (c.message.empty()) {
            EXPECT_EQ(messages.err, "");
        } else {
            EXPECT_THAT(messages.err, EndsWith(error_output(c.message)));
        }
        EXPECT_EQ(objects(original_, timeline), listed);
    }
    const vob_timeline_t entries[] = {
        {1, kFoundation, foundation}, {2, kBaseline, baseline}, {3, kIntegration, integration}};
    // With all three entries valid, the list becomes exactly these dbids in this order, replacing
    // the seeded pair.
    ASSERT_EQ(vob_pfl_timeline_replace_ents(original_, timeline, 3, entries), TBS_ST_OK);
    EXPECT_EQ(objects(original_, timeline), (std::vector<tbs_dbid_t>{foundation, baseline, integration}));
}

TEST_F(PflListWrites, TimelinesAreCreatedAndDeletedAtBothReplicas) {
    // The stream exists at both replicas; [0] is the original's dbid, [1] the second's.
    const std::vector<tbs_dbid_t> streams = shared_object(VOB_MTYPE_STREAM, "dev_stream");
    const tbs_dbid_t with_stream = make_timeline("T", streams[0]);
    const tbs_dbid_t alone = make_timeline("U");
    std::vector<oplogtest::ReceivedEntry> made = sent();
    ASSERT_EQ(codes(made), (std::vector<vob_oplog_op_t>{VOB_OPLOG_OP_MKTIMELINE, VOB_OPLOG_OP_MKTIMELINE}));
    {
        Decoded body(made[1].body);
        EXPECT_STREQ(body.data().body.mktimeline.name_p, "U");
        // A timeline made without a stream logs the null oid, not an empty field.
        EXPECT_TRUE(tbs_oid_eq(&body.data().body.mktimeline.stream_oid, &TBS_OID_NULL)) << "no stream: the null oid";
    }
    std::vector<tbs_dbid_t> copies;
    replay(made, [&](const vob_oplog_entry_t *entry) {
        tbs_dbid_t copy = 0;
        // This is the replay form: every other argument is null or 0, and all the values come from
        // the entry.
        const tbs_status_t status = pfl_timeline_create(second_, nullptr, 0, nullptr, entry, &copy);
        copies.push_back(copy);
        return status;
    });
    ASSERT_EQ(copies.size(), 2u);
    EXPECT_EQ(name_of(second_, copies[0]), "T");
    // The stream is preset to 99, so a read that left it unset could not pass for either expected
    // value.
    tbs_dbid_t stream = 99;
    ASSERT_EQ(vob_pfl_timeline_get_stream(second_, copies[0], &stream), TBS_ST_OK);
    // The stream is logged by oid and comes back as the second replica's own dbid for it.
    EXPECT_EQ(stream, streams[1]);
    ASSERT_EQ(vob_pfl_timeline_get_stream(original_, alone, &stream), TBS_ST_OK);
    EXPECT_EQ(stream, 0u);
    EXPECT_TRUE(objects(second_, copies[1]).empty());

    ASSERT_EQ(vob_pfl_timeline_delete(original_, with_stream, &event_), TBS_ST_OK);
    EXPECT_FALSE(exists(original_, with_stream));
    std::vector<oplogtest::ReceivedEntry> removed = sent();
    ASSERT_EQ(codes(removed), std::vector<vob_oplog_op_t>{VOB_OPLOG_OP_RMTIMELINE});
    // The deletion's comment carries the destroyed timeline's quoted name.
    EXPECT_THAT(removed[0].comment, HasSubstr("Destroyed timeline \"")) << "on the VOB object";
    EXPECT_THAT(removed[0].comment, HasSubstr("T"));
    // vob_oplog_replay_entry takes a non-const entry, hence the cast.
    ASSERT_EQ(vob_oplog_replay_entry(second_, const_cast<vob_oplog_entry_t *>(removed[0].entry()), nullptr, nullptr),
              TBS_ST_OK);
    EXPECT_FALSE(exists(second_, copies[0]));
    // Only the timeline named by the entry goes; the one made without a stream stays.
    EXPECT_TRUE(exists(second_, copies[1]));
}

TEST_F(PflListWrites, AFoundationHyperlinkAddedBelowLevel9IsNotLogged) {
    const tbs_dbid_t timeline = make_timeline();
    // Drains the timeline's MKTIMELINE entry, so the check at the end counts only the hyperlink's
    // addition.
    sent();
    const tbs_dbid_t hlink = hyperlink()[0];
    {
        // The scope captures the refusal's output; through this call only the foundation kind is
        // accepted.
        hvtest::Messages messages;
        EXPECT_EQ(vob_pfl_timeline_add_obj_dup(original_, timeline, kIntegration, hlink, -1, &event_),
                  TBS_ST_INVALID_ARG);
    }
    // Below level 9 the addition succeeds and changes the list, yet sent() stays empty.
    ASSERT_EQ(vob_pfl_timeline_add_obj_dup(original_, timeline, kFoundation, hlink, -1, &event_), TBS_ST_OK);
    EXPECT_EQ(objects(original_, timeline), std::vector<tbs_dbid_t>{hlink});
    EXPECT_TRUE(sent().empty());
}

TEST_F(PflListLevel9, AFoundationHyperlinkAddedFromLevel9IsLoggedAndFoundByItsOid) {
    const tbs_dbid_t timeline = make_timeline();
    const std::vector<tbs_dbid_t> hlink = hyperlink();
    // At level 9 the same call logs a MODTIMELINE_LIST entry with a modify event.
    ASSERT_EQ(vob_pfl_timeline_add_obj_dup(original_, timeline, kFoundation, hlink[0], 0, &event_), TBS_ST_OK);
    std::vector<oplogtest::ReceivedEntry> entries = sent();
    ASSERT_EQ(codes(entries), (std::vector<vob_oplog_op_t>{VOB_OPLOG_OP_MKTIMELINE, VOB_OPLOG_OP_MODTIMELINE_LIST}));
    EXPECT_TRUE(entries[1].has_event);
    EXPECT_EQ(entries[1].event_kind, VOB_EVKIND_MODIFY);
    tbs_dbid_t copy = 0;
    // The timeline's creation is replayed by hand to capture its dbid at the second replica; the
    // list entry goes through the generic replay.
    replay(entries, [&](const vob_oplog_entry_t *entry) {
        return entry->op == VOB_OPLOG_OP_MKTIMELINE
                   ? pfl_timeline_create(second_, nullptr, 0, nullptr, entry, &copy)
                   : vob_oplog_replay_entry(second_, const_cast<vob_oplog_entry_t *>(entry), nullptr, nullptr);
    });
    // The replayed list names the second replica's arrow, hlink[1], found from the oids both
    // replicas share.
    EXPECT_EQ(objects(second_, copy), std::vector<tbs_dbid_t>{hlink[1]});
}

TEST_F(PflListWrites, ABaselineWithoutANameIsNamedForItsTimelineAndReplayedAlike) {
    // The activity exists at both replicas, so the logged cset list can be mapped at replay.
    const std::vector<tbs_dbid_t> activities = shared_object(VOB_MTYPE_CSET_ACTIVITY, "act1");
    const tbs_dbid_t timeline = make_timeline();
    seed(original_, timeline, 2);
    // Both names fall in one second of a stopped clock: the second gets a suffix.
    constexpr time_t kNow = 1'800'000'000;
    // The real clock is restored before any ASSERT. An early return from a failed creation must
    // not leave the fake clock in place for later tests.
    ks_clock_use_fake(kNow);
    const vob_checkpoint_cset_list_t csets[] = {{activities[0], 4}};
    const int moves[] = {0};
    tbs_dbid_t first = 0;
    tbs_dbid_t second = 0;
    // Passing "" and passing nullptr both ask for a generated name. The first baseline goes to
    // position 2 and moves index 0: 101 leaves, the baseline lands at 1 behind 102, and 101
    // follows. The second is appended. The result is 102, first, 101, second.
    const tbs_status_t made_first = vob_pfl_baseline_create(original_, "", "desc", VOB_MTYPE_TIMELINE, timeline,
                                                            "deps", 1, csets, 2, 1, moves, &event_, &first);
    const tbs_status_t made_second = vob_pfl_baseline_create(original_, nullptr, nullptr, VOB_MTYPE_TIMELINE,
                                                             timeline, nullptr, 0, nullptr, -1, 0, nullptr, &event_,
                                                             &second);
    ks_clock_use_real();
    ASSERT_EQ(made_first, TBS_ST_OK);
    ASSERT_EQ(made_second, TBS_ST_OK);
    char stamp[32] = "";
    const time_t now = kNow;
    // The expected name is the parent timeline's name, ".baseline." and the stopped time in local
    // time, built the same way as the code under test.
    std::strftime(stamp, sizeof stamp, "%y%m%d.%H%M%S", std::localtime(&now));
    const std::string generated = std::string("T.baseline.") + stamp;
    EXPECT_EQ(name_of(original_, first), generated);
    // The same second gives the same generated name, so the later baseline gets ".1".
    EXPECT_EQ(name_of(original_, second), generated + ".1");

    vob_pfl_baseline_info_t info{};
    ASSERT_EQ(vob_pfl_baseline_get_info(original_, first, area_, &info), TBS_ST_OK);
    EXPECT_EQ(info.parent, timeline);
    EXPECT_EQ(info.parent_type, static_cast<vob_mtype_t>(VOB_MTYPE_TIMELINE));
    EXPECT_STREQ(info.description, "desc");
    EXPECT_STREQ(info.dependencies, "deps");
    vob_checkpoint_cset_list_t *read = nullptr;
    u_int count = 0;
    ASSERT_EQ(vob_pfl_baseline_get_cset_list(original_, first, STG_AREA_HEAP, &read, &count), TBS_ST_OK);
    ASSERT_EQ(count, 1u);
    EXPECT_EQ(read[0].activity, activities[0]);
    EXPECT_EQ(read[0].modcnt, 4u);
    EXPECT_EQ(vob_pfl_baseline_free_cset_list(original_, read, count), TBS_ST_OK);
    EXPECT_EQ(objects(original_, timeline), (std::vector<tbs_dbid_t>{102, first, 101, second}));
    vob_timeline_t *entries = nullptr;
    ASSERT_EQ(vob_pfl_timeline_get_timelines(original_, timeline, area_, &entries, &count), TBS_ST_OK);
    EXPECT_EQ(entries[1].kind, kBaseline);
    // The baseline's list entry takes the seconds of the event passed to the create.
    EXPECT_EQ(entries[1].time, event_.time.tv_sec);

    // Each entry carries the name before the check, the position and the moves.
    std::vector<oplogtest::ReceivedEntry> made = sent();
    ASSERT_EQ(codes(made), (std::vector<vob_oplog_op_t>{VOB_OPLOG_OP_MKTIMELINE, VOB_OPLOG_OP_MKBASELINE,
                                                        VOB_OPLOG_OP_MKBASELINE}));
    {
        Decoded body(made[1].body);
        const vob_oplog_mkbaseline_t &record = body.data().body.mkbaseline;
        // The record keeps the caller's position and move index and the activity's modcnt, so the
        // replay can rebuild the same order.
        EXPECT_EQ(record.position, 2);
        ASSERT_EQ(record.move_count, 1);
        EXPECT_EQ(record.moves[0], 0);
        ASSERT_EQ(record.cset_count, 1);
        EXPECT_EQ(record.modcnts[0], 4u);
        Decoded later(made[2].body);
        // The second record still carries the generated name, not the suffixed one.
        EXPECT_EQ(std::string(later.data().body.mkbaseline.name_p), generated) << "the name before the check";
    }
    // Replayed, the second replica checks the names again: the generated one it holds already
    // gives way to the origin's naming. Its list there had the two seeded entries too.
    tbs_dbid_t copy = 0;
    std::vector<tbs_dbid_t> copies;
    hvtest::Messages messages;
    replay(made, [&](const vob_oplog_entry_t *entry) {
        if (entry->op == VOB_OPLOG_OP_MKTIMELINE) {
            const tbs_status_t status = pfl_timeline_create(second_, nullptr, 0, nullptr, entry, &copy);
            // The copy is given the same two seeded entries right after its creation, so the
            // replayed moves meet the same list as at the original.
            seed(second_, copy, 2);
            return status;
        }
        tbs_dbid_t baseline = 0;
        const tbs_status_t status = pfl_baseline_create(second_, nullptr, nullptr, 0, 0, nullptr, 0, nullptr, 0, 0,
                                                        nullptr, nullptr, entry, &baseline);
        copies.push_back(baseline);
        return status;
    });
    // Both moves exist at the second replica, so no divergence is reported.
    EXPECT_THAT(messages.err, Not(HasSubstr("divergence")));
    ASSERT_EQ(copies.size(), 2u);
    EXPECT_EQ(name_of(second_, copies[0]), generated);
    // Expected name of the second copy at the second replica.
    EXPECT_EQ(name_of(second_, copies[1]), "original_" + generated);
    EXPECT_EQ(objects(second_, copy), (std::vector<tbs_dbid_t>{102, copies[0], 101, copies[1]}));
    ASSERT_EQ(vob_pfl_baseline_get_cset_list(second_, copies[0], area_, &read, &count), TBS_ST_OK);
    ASSERT_EQ(count, 1u);
    // The activity comes back as the second replica's own dbid for it.
    EXPECT_EQ(read[0].activity, activities[1]);
}

TEST_F(PflListWrites, AReplayedBaselineWhoseMovesAreMissingReportsTheDivergenceAndIsMade) {
    const std::vector<tbs_dbid_t> streams = shared_object(VOB_MTYPE_STREAM, "dev_stream");
    const tbs_dbid_t timeline = make_timeline("T", streams[0]);
    seed(original_, timeline, 7);
    // Seven seeded entries make moves 5 and 6 valid at the original.
    const tbs_dbid_t baseline = make_baseline("B", VOB_MTYPE_TIMELINE, timeline, -1, {5, 6});
    ASSERT_NE(baseline, 0u);
    std::vector<oplogtest::ReceivedEntry> made = sent();
    ASSERT_EQ(codes(made), (std::vector<vob_oplog_op_t>{VOB_OPLOG_OP_MKTIMELINE, VOB_OPLOG_OP_MKBASELINE}));
    // A peer's entry puts the baseline at 2 with entries 5 and 6 behind it; the second
    // replica's timeline holds five entries.
    {
        Decoded body(made[1].body);
        // The body is decoded, its position changed, re-encoded, and stored back in the entry's
        // bytes; the XDR stream is freed once the bytes are copied.
        vob_oplog_data_t changed = body.data();
        changed.body.mkbaseline.position = 2;
        char *bytes = nullptr;
        u_int length = 0;
        XDR *stream = nullptr;
        ASSERT_EQ(oplog_encode_data(&changed, &bytes, &length, &stream), TBS_ST_OK);
        made[1].body.assign(bytes, length);
        EXPECT_EQ(oplog_encode_free(&stream), TBS_ST_OK);
    }
    tbs_dbid_t copy = 0;
    tbs_dbid_t baseline_copy = 0;
    hvtest::Messages messages;
    replay(made, [&](const vob_oplog_entry_t *entry) {
        if (entry->op == VOB_OPLOG_OP_MKTIMELINE) {
            const tbs_status_t status = pfl_timeline_create(second_, nullptr, 0, nullptr, entry, &copy);
            // Only five entries exist here, so indexes 5 and 6 match nothing.
            seed(second_, copy, 5);
            return status;
        }
        return pfl_baseline_create(second_, nullptr, nullptr, 0, 0, nullptr, 0, nullptr, 0, 0, nullptr, nullptr,
                                   entry, &baseline_copy);
    });
    ASSERT_NE(baseline_copy, 0u);
    EXPECT_EQ(name_of(second_, baseline_copy), "B");
    // The baseline is still made, at position 2, and no entry moves.
    EXPECT_EQ(objects(second_, copy), (std::vector<tbs_dbid_t>{101, 102, baseline_copy, 103, 104, 105}))
        << "nothing moved";
    char local[TBS_ID_STR_SIZE] = "";
    tbs_oid_t local_oid{};
    // The message names the second replica by the oid of local_, in string form.
    ASSERT_EQ(map_obj_get_oid(second_, local_, &local_oid), TBS_ST_OK);
    tbs_oid_to_str(&local_oid, local);
    const std::string text = std::string("Timeline divergence detected replaying mkbaseline oplog into local replica "
                                         "with uuid:") +
                             local + ". Could not reorder some timeline entries for baseline B on stream dev_stream. "
                                     "Some entries not found.\n";
    // rfind with a start of 0 only matches at index 0, so the captured output must begin with the
    // formatted error.
    EXPECT_EQ(messages.err.rfind(error_output(text), 0), 0u) << messages.err;
    // Skipping the first character rules out the match at index 0, so the text must appear a
    // second time.
    EXPECT_THAT(messages.err.substr(1), HasSubstr(text)) << "also logged as an internal error";
}

TEST_F(PflListWrites, ABaselineCarriesOnlyNamedActivitiesAndItsTextsChangeApart) {
    const tbs_dbid_t component = make_component("C");
    // An activity dbid of 0 makes the creation fail with TBS_ST_INVALID_ARG and reset the preset
    // 99 to 0.
    const vob_checkpoint_cset_list_t csets[] = {{0, 4}};
    {
        hvtest::Messages messages;
        tbs_dbid_t made = 99;
        EXPECT_EQ(vob_pfl_baseline_create(original_, "B", nullptr, VOB_MTYPE_COMPONENT, component, nullptr, 1, csets,
                                          -1, 0, nullptr, &event_, &made),
                  TBS_ST_INVALID_ARG);
        EXPECT_EQ(made, 0u);
        // A 256-character name is refused as too long.
        const std::string too_long(256, 'n');
        EXPECT_EQ(vob_pfl_baseline_create(original_, too_long.c_str(), nullptr, VOB_MTYPE_COMPONENT, component,
                                          nullptr, 0, nullptr, -1, 0, nullptr, &event_, &made),
                  TBS_ST_NAME_TOO_LONG);
    }
    // Neither refused creation left an entry in the component's list.
    EXPECT_TRUE(baselines(original_, component).empty());
    const tbs_dbid_t baseline = make_baseline("B", VOB_MTYPE_COMPONENT, component);
    // Each text change is logged as its own entry. Setting the description twice keeps the last
    // value, and the dependency list is unaffected.
    ASSERT_EQ(vob_pfl_baseline_set_desc(original_, baseline, "described", &event_), TBS_ST_OK);
    ASSERT_EQ(vob_pfl_baseline_set_dep_list(original_, baseline, "depends", &event_), TBS_ST_OK);
    ASSERT_EQ(vob_pfl_baseline_set_desc(original_, baseline, "again", &event_), TBS_ST_OK);
    vob_pfl_baseline_info_t info{};
    ASSERT_EQ(vob_pfl_baseline_get_info(original_, baseline, STG_AREA_HEAP, &info), TBS_ST_OK);
    EXPECT_STREQ(info.description, "again");
    EXPECT_STREQ(info.dependencies, "depends");
    EXPECT_EQ(info.parent, component);
    EXPECT_EQ(info.parent_type, static_cast<vob_mtype_t>(VOB_MTYPE_COMPONENT));
    // The info was read into the heap area, so it is freed here.
    EXPECT_EQ(vob_pfl_baseline_free_info(original_, &info), TBS_ST_OK);

    std::vector<oplogtest::ReceivedEntry> made = sent();
    ASSERT_EQ(codes(made), (std::vector<vob_oplog_op_t>{VOB_OPLOG_OP_MKCOMPONENT, VOB_OPLOG_OP_MKBASELINE,
                                                        VOB_OPLOG_OP_MODBASELINE_DESC,
                                                        VOB_OPLOG_OP_MODBASELINE_DEP_LIST,
                                                        VOB_OPLOG_OP_MODBASELINE_DESC}));
    EXPECT_EQ(made[2].comment, "Updated definition of baseline.");
    tbs_dbid_t component_copy = 0;
    tbs_dbid_t copy = 0;
    // The component and baseline creations are replayed by hand to capture their dbids at the
    // second replica; the text changes go through the generic replay.
    replay(made, [&](const vob_oplog_entry_t *entry) {
        switch (entry->op) {
            case VOB_OPLOG_OP_MKCOMPONENT:
                return pfl_component_create(second_, nullptr, nullptr, entry, &component_copy);
            case VOB_OPLOG_OP_MKBASELINE:
                return pfl_baseline_create(second_, nullptr, nullptr, 0, 0, nullptr, 0, nullptr, 0, 0, nullptr,
                                           nullptr, entry, &copy);
            default:
                return vob_oplog_replay_entry(second_, const_cast<vob_oplog_entry_t *>(entry), nullptr, nullptr);
        }
    });
    ASSERT_EQ(vob_pfl_baseline_get_info(second_, copy, area_, &info), TBS_ST_OK);
    EXPECT_STREQ(info.description, "again");
    EXPECT_STREQ(info.dependencies, "depends");
    // The parent is mapped to the second replica's copy of the component, whose list holds only
    // that copy.
    EXPECT_EQ(info.parent, component_copy);
    EXPECT_EQ(baselines(second_, component_copy), std::vector<tbs_dbid_t>{copy});
}

TEST_F(PflListWrites, AComponentGoesAfterItsBaselinesAndItsReplayDeletesOnlyItself) {
    const tbs_dbid_t component = make_component("C");
    const tbs_dbid_t timeline = make_timeline();
    std::vector<tbs_dbid_t> made;
    // The three baselines are logged after MKCOMPONENT and MKTIMELINE, so in copies they come in
    // this order, and the timeline's B4 is copies[3].
    for (const char *name : {"B1", "B2", "B3"}) made.push_back(make_baseline(name, VOB_MTYPE_COMPONENT, component));
    const tbs_dbid_t on_timeline = make_baseline("B4", VOB_MTYPE_TIMELINE, timeline);
    EXPECT_EQ(baselines(original_, component), made);
    std::vector<oplogtest::ReceivedEntry> creations = sent();
    std::vector<tbs_dbid_t> copies;
    tbs_dbid_t component_copy = 0;
    replay(creations, [&](const vob_oplog_entry_t *entry) {
        tbs_dbid_t copy = 0;
        tbs_status_t status = TBS_ST_OK;
        if (entry->op == VOB_OPLOG_OP_MKCOMPONENT) {
            status = pfl_component_create(second_, nullptr, nullptr, entry, &component_copy);
        } else if (entry->op == VOB_OPLOG_OP_MKTIMELINE) {
            status = pfl_timeline_create(second_, nullptr, 0, nullptr, entry, &copy);
        } else {
            status = pfl_baseline_create(second_, nullptr, nullptr, 0, 0, nullptr, 0, nullptr, 0, 0, nullptr,
                                         nullptr, entry, &copy);
            copies.push_back(copy);
        }
        return status;
    });
    ASSERT_EQ(copies.size(), 4u);

    // A baseline of a timeline leaves the timeline's list.
    ASSERT_EQ(vob_pfl_baseline_delete(original_, on_timeline, &event_), TBS_ST_OK);
    // The deleted baseline was the timeline's only entry.
    EXPECT_TRUE(objects(original_, timeline).empty());
    std::vector<oplogtest::ReceivedEntry> removed = sent();
    ASSERT_EQ(codes(removed), std::vector<vob_oplog_op_t>{VOB_OPLOG_OP_RMBASELINE});
    EXPECT_THAT(removed[0].comment, HasSubstr("Destroyed baseline \""));

    // Deleting the component first deletes each of its baselines, logging an RMBASELINE for each
    // in list order, and then logs RMCOMPONENT.
    ASSERT_EQ(vob_pfl_component_delete(original_, component, &event_), TBS_ST_OK);
    for (const tbs_dbid_t baseline : made) EXPECT_FALSE(exists(original_, baseline));
    EXPECT_FALSE(exists(original_, component));
    std::vector<oplogtest::ReceivedEntry> deleted = sent();
    ASSERT_EQ(codes(deleted), (std::vector<vob_oplog_op_t>{VOB_OPLOG_OP_RMBASELINE, VOB_OPLOG_OP_RMBASELINE,
                                                           VOB_OPLOG_OP_RMBASELINE, VOB_OPLOG_OP_RMCOMPONENT}));
    EXPECT_THAT(deleted[3].comment, HasSubstr("Destroyed component \""));

    // The second replica gets the timeline baseline's deletion, then the component's alone.
    replay_from(removed[0].oplog_id - 1);
    ASSERT_EQ(vob_oplog_replay_entry(second_, const_cast<vob_oplog_entry_t *>(removed[0].entry()), nullptr, nullptr),
              TBS_ST_OK);
    EXPECT_FALSE(exists(second_, copies[3]));
    // The epoch row is set to just before the RMCOMPONENT entry. That entry can then be replayed
    // without the three RMBASELINE entries ahead of it.
    const vob_epoch_row_entry_t skip{origin_, deleted[3].oplog_id - 1};
    ASSERT_EQ(replica_set_epoch_row_entry(second_, local_, &skip, 0), TBS_ST_OK);
    ASSERT_EQ(vob_oplog_replay_entry(second_, const_cast<vob_oplog_entry_t *>(deleted[3].entry()), nullptr, nullptr),
              TBS_ST_OK);
    EXPECT_FALSE(exists(second_, component_copy));
    // The component's replayed deletion removed only the component; its three baseline copies
    // remain at the second replica.
    for (size_t i = 0; i < 3; ++i) EXPECT_TRUE(exists(second_, copies[i])) << i;
}

}  // namespace
