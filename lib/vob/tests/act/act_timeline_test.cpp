// Timelines of isolated activities below feature level 7: placement at a position with earlier
// entries moved behind the new one, the checks of the move positions (refused live, skipped on
// replay), duplicates, the one Foundation hyperlink of a process VOB, the Timeline flag, and
// removal.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "act/legacy_activity_fixture.h"
#include "hvtest/messages.h"

namespace {

using vobtest::error_output;

// Timeline entries are read back as these object ids, in order.
constexpr tbs_dbid_t kA = 101;
constexpr tbs_dbid_t kB = 102;
constexpr tbs_dbid_t kC = 103;
constexpr tbs_dbid_t kNew = 104;

class ActTimeline : public acttest::LegacyActivityTest {
protected:
    // Feature level 6 is below 7, which is the level these timelines are tested under.
    int feature_level() const override { return 6; }

    void SetUp() override {
        LegacyActivityTest::SetUp();
        // One isolated activity; the first element of the returned list is taken.
        activity_ = legacy_activity("ACT", ACT_FLAG_ISOLATED, 1)[0];
    }
    // A position of -1 appends. Each entry's time is 1'800'000'000 plus its object, so kNew (104)
    // is stamped 1'800'000'104. The moves are passed as a count and a pointer, and an empty vector
    // gives a count of 0.
    tbs_status_t add(tbs_dbid_t object, int position = -1, std::vector<int> moves = {},
                     vob_timeline_kind_t kind = ACT_TIMELINE_INTEGRATION) {
        return act_timeline_add_obj(original_, activity_, kind, object, position, 1'800'000'000 + object,
                                    static_cast<int>(moves.size()), moves.data());
    }
    void add_a_b_c() {
        for (const tbs_dbid_t object : {kA, kB, kC}) ASSERT_EQ(add(object), TBS_ST_OK);
    }
    std::vector<tbs_dbid_t> objects() { return objects_of(original_, activity_); }

    tbs_dbid_t activity_ = 0;
};

// A process VOB (type 1).
class ActTimelineProcessVob : public ActTimeline {
protected:
    int vob_type() const override { return 1; }
};

TEST_F(ActTimeline, EntriesGoWhereAskedAndTheFlagFollowsThem) {
    EXPECT_EQ(flags_of(original_, activity_) & ACT_FLAG_TIMELINE, 0u);
    ASSERT_NO_FATAL_FAILURE(add_a_b_c());
    EXPECT_NE(flags_of(original_, activity_) & ACT_FLAG_TIMELINE, 0u) << "set by the first entry";
    // From A, B, C, inserting at position 2 with moves {0} puts entry 0 (A) behind the new entry,
    // while B stays ahead of it and C stays after. The result is B, kNew, A, C.
    ASSERT_EQ(add(kNew, 2, {0}), TBS_ST_OK);
    EXPECT_EQ(objects(), (std::vector<tbs_dbid_t>{kB, kNew, kA, kC}));
    // Index 1 is kNew in the order checked above.
    const vob_timeline_t placed = timeline_of(original_, activity_)[1];
    EXPECT_EQ(placed.time, 1'800'000'000 + kNew);
    EXPECT_EQ(placed.kind, static_cast<vob_timeline_kind_t>(ACT_TIMELINE_INTEGRATION));

    // Past the end is the end; outside a process VOB a Foundation hyperlink goes there too.
    ASSERT_EQ(add(201, 99), TBS_ST_OK);
    ASSERT_EQ(add(202, -1, {}, ACT_TIMELINE_FOUNDATION), TBS_ST_OK);
    EXPECT_EQ(objects(), (std::vector<tbs_dbid_t>{kB, kNew, kA, kC, 201, 202}));

    hvtest::Messages messages;
    EXPECT_EQ(add(kA), TBS_ST_FAILED);
    EXPECT_EQ(messages.err, error_output("Duplicate hlink in activity timeline.\n"));
    // Only -1 means the end, so a position of -2 is refused like the unknown kind 4.
    EXPECT_EQ(add(300, 0, {}, 4), TBS_ST_INVALID_ARG) << "no such kind";
    EXPECT_EQ(add(300, -2), TBS_ST_INVALID_ARG);

    for (const tbs_dbid_t object : std::vector<tbs_dbid_t>{kB, kNew, kA, kC, 201}) {
        ASSERT_EQ(act_timeline_delete_obj(original_, activity_, object), TBS_ST_OK);
    }
    // The flag stays set while even one entry remains.
    EXPECT_NE(flags_of(original_, activity_) & ACT_FLAG_TIMELINE, 0u);
    ASSERT_EQ(act_timeline_delete_obj(original_, activity_, 202), TBS_ST_OK);
    EXPECT_TRUE(objects().empty());
    EXPECT_EQ(flags_of(original_, activity_) & ACT_FLAG_TIMELINE, 0u) << "cleared with the last entry";

    messages.err.clear();
    EXPECT_EQ(act_timeline_delete_obj(original_, activity_, kA), TBS_ST_FAILED);
    EXPECT_NE(messages.err.find("Object not found in activity timeline (act dbid:" + std::to_string(activity_) +
                                ", obj dbid:" + std::to_string(kA) + ")"),
              std::string::npos)
        << messages.err;
}

TEST_F(ActTimeline, MovePositionsOutsideTheInsertionAreRefusedLiveAndSkippedOnReplay) {
    ASSERT_NO_FATAL_FAILURE(add_a_b_c());
    // Each case breaks one rule over the three entries. A move index must be at least 0, below the
    // position, below the entry count, not repeated, and no more numerous than the entries.
    const struct {
        const char *name;
        int position;
        std::vector<int> moves;
    } cases[] = {
        {"negative", 2, {-1}},
        {"not below the position", 2, {2}},
        {"not below the count", -1, {3}},
        {"past the count with the position past it", 9, {5}},
        {"repeated", 2, {0, 0}},
        {"more than the entries", -1, {0, 1, 2, 0}},
    };
    hvtest::Messages messages;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(add(kNew, c.position, c.moves), TBS_ST_INVALID_ARG);
        // A refused call leaves A, B, C exactly as they were.
        EXPECT_EQ(objects(), (std::vector<tbs_dbid_t>{kA, kB, kC})) << "nothing read outside, nothing lost";
    }
    // A peer's entry is replayed with such indices left out.
    ASSERT_EQ(map_set_replay(original_, 1, &replica(1).replica_oid), TBS_ST_OK);
    // In replay, the indices 5, -1, the repeated 0, and 2 (not below position 2) are dropped,
    // which leaves {0}. That gives the same B, kNew, A, C as the live case.
    const tbs_status_t replayed = add(kNew, 2, {0, 5, -1, 0, 2});
    // Replay is switched off before the status is asserted, so that a failure cannot leave the
    // handle replaying.
    ASSERT_EQ(map_set_replay(original_, 0, nullptr), TBS_ST_OK);
    ASSERT_EQ(replayed, TBS_ST_OK);
    EXPECT_EQ(objects(), (std::vector<tbs_dbid_t>{kB, kNew, kA, kC}));
}

TEST_F(ActTimeline, ANonIsolatedActivityHasNoTimeline) {
    const tbs_dbid_t plain = legacy_activity("PLAIN", 0, 1)[0];
    hvtest::Messages messages;
    // The activity has no isolated flag, so the add fails and nothing is stored.
    EXPECT_EQ(act_timeline_add_obj(original_, plain, ACT_TIMELINE_INTEGRATION, kA, -1, 0, 0, nullptr), TBS_ST_FAILED);
    EXPECT_EQ(messages.err, error_output("Foundation hlinks, integration hlinks, and checkpoints require an isolated "
                                         "activity.\n"));
    EXPECT_TRUE(objects_of(original_, plain).empty());
}

TEST_F(ActTimelineProcessVob, TheOneFoundationHyperlinkStandsFirst) {
    ASSERT_EQ(add(kA), TBS_ST_OK);
    ASSERT_EQ(add(kB), TBS_ST_OK);
    // In a process VOB the foundation entry goes first, even though the end was asked for.
    ASSERT_EQ(add(300, -1, {1}, ACT_TIMELINE_FOUNDATION), TBS_ST_OK);
    EXPECT_EQ(objects(), (std::vector<tbs_dbid_t>{300, kA, kB}));
    hvtest::Messages messages;
    // A second foundation entry is refused and the order is unchanged.
    EXPECT_EQ(add(301, -1, {}, ACT_TIMELINE_FOUNDATION), TBS_ST_FAILED);
    EXPECT_EQ(messages.err, error_output("Only one foundation hlink allowed to an activity.\n"));
    EXPECT_EQ(objects(), (std::vector<tbs_dbid_t>{300, kA, kB}));

    // The public call places it the same way below feature level 7.
    ASSERT_EQ(act_timeline_delete_obj(original_, activity_, 300), TBS_ST_OK);
    // The public call, asked for position 1, still puts the foundation entry in front.
    ASSERT_EQ(vob_act_timeline_add_obj(original_, activity_, ACT_TIMELINE_FOUNDATION, 302, 1, 0, 0, nullptr),
              TBS_ST_OK);
    EXPECT_EQ(objects(), (std::vector<tbs_dbid_t>{302, kA, kB}));
}

}  // namespace
