// Change-set writes of activities below feature level 7 on a replicated VOB: the Change
// hyperlink alone in a process VOB, whose count each change raises; in a project VOB the
// entries of checkouts and check-ins with the count and ACT_VOB_MODCNT, placeholders of a
// deleted hyperlink, the per-VOB lines dropped; each replayed at the second replica. The
// modification list of an activity with many children under a short transaction quantum.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "act/legacy_activity_fixture.h"
#include "hvtest/messages.h"
#include "kssvclib/grow_array.h"
#include "utl/restart_environment.h"
#include "vobstorlib/hlink.h"
#include "vobstorlib/hlink_w.h"
#include "vobstorlib/map_db.h"
#include "vobstorlib/vob_hlink.h"

namespace {

using namespace pfltest;
using vobtest::error_output;

// Call codes of the database program, counted through control().calls(DB_PROGRAM, ...), and oplog
// operation codes, compared against codes(sent()).
constexpr u_int kDbEndTrans = 80;
constexpr u_int kDbCsetModify = 253;
constexpr u_int kDbCsetSetCount = 276;
constexpr vob_oplog_op_t kOpModcnt = 129;
constexpr vob_oplog_op_t kOpCsetList = 130;
constexpr vob_oplog_op_t kOpCsetListRooted = 164;
constexpr vob_oplog_op_t kOpSetpvar = 114;

// A process VOB (type 1) at feature level 6.
class ActCsetWriteProcessVob : public acttest::LegacyActivityTest {
protected:
    int vob_type() const override { return 1; }
    int feature_level() const override { return 6; }

    // Returns the activity's Change hyperlink to the version, or 0 when there is none: NOT_FOUND
    // leaves hlink at 0, and any other status fails the test.
    tbs_dbid_t change_of(tbs_dbid_t activity, tbs_dbid_t version) {
        vob_vob_h_t home = nullptr;
        tbs_dbid_t hlink = 0;
        const tbs_status_t status = obj_find_wk_hlink(original_, activity, original_, version, kWkChange, &home, &hlink);
        EXPECT_TRUE(status == TBS_ST_OK || status == TBS_ST_NOT_FOUND) << status;
        return hlink;
    }
};

// A project VOB (type 2) at feature level 3: entries rooted in components, some of the VOB
// "other".
class ActCsetWrite : public acttest::LegacyActivityTest {
protected:
    // Makes the fixture open the second VOB "other", whose versions one test adds.
    bool other_vob() const override { return true; }
    // checkout 1 adds a pending entry, 0 a committed one. Without ver_vobh the version is taken
    // from the original VOB, rooted at its root directory.
    tbs_status_t add(tbs_dbid_t activity, vob_cset_ent_kind_t kind, tbs_dbid_t hlink, tbs_boolean_t checkout,
                     vob_vob_h_t ver_vobh = nullptr, tbs_dbid_t crde = 0) {
        // crde is replaced together with the handle, so a crde passed without a handle is ignored.
        if (ver_vobh == nullptr) {
            ver_vobh = original_;
            crde = root_;
        }
        return act_cset_add_ent(original_, activity, kind, hlink, ver_vobh, crde, checkout, &event_, nullptr);
    }
};

// The same at feature level 2: unrooted entries and form-1 lines.
class ActCsetWriteLevel2 : public ActCsetWrite {
protected:
    int feature_level() const override { return 2; }
};

// An ordinary VOB.
class ActCsetWriteOrdinaryVob : public ActCsetWrite {
protected:
    int vob_type() const override { return 0; }
};

// In a process VOB the change is the hyperlink itself: no list is kept, and the count rises with
// the hyperlink's creation and with each bump.
TEST_F(ActCsetWriteProcessVob, TheHyperlinkAloneIsTheChangeAndEachChangeRaisesTheCount) {
    const std::vector<tbs_dbid_t> activity = legacy_activity("ACT");
    const tbs_dbid_t version = component_version()[0];
    // Drains the oplog so later sent() calls return only entries this test produces.
    sent();
    control().reset_calls();

    // The trailing event_ lets the hyperlink's creation be logged, as the MKHLINK code checked
    // below shows.
    ASSERT_EQ(vob_act_cset_add_ver(original_, activity[0], original_, version, 1, nullptr, &event_), TBS_ST_OK);
    const tbs_dbid_t hlink = change_of(activity[0], version);
    EXPECT_NE(hlink, 0u);
    ASSERT_NO_FATAL_FAILURE(in_database(replica(0), [&](db_db_h_t token) {
        // Starts at 9 so that a read that left count untouched would fail the zero check.
        u_int count = 9;
        vob_timeline_t *entries = nullptr;
        ASSERT_EQ(db_activity_get_timeline(token, activity[0], &count, &entries), DB_OK);
        EXPECT_EQ(count, 0u) << "no change-set list";
        db_activity_free_timeline(token, count, entries);
    }));

    // The count: raised by the Change hyperlink's creation and live (253), logged only when
    // asked, set to the body's on replay (276).
    uint32_t count = 0;
    // Log flag 0: the count goes from 1, set by the hyperlink's creation, to 2, and the modify
    // call has run twice in all.
    ASSERT_EQ(act_bump_cset_modcnt(original_, activity[0], &event_, nullptr, 0, &count), TBS_ST_OK);
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(control().calls(DB_PROGRAM, kDbCsetModify), 2u);
    std::vector<oplogtest::ReceivedEntry> entries = sent();
    ASSERT_EQ(codes(entries), std::vector<vob_oplog_op_t>{VOB_OPLOG_OP_MKHLINK}) << "the bump logged nothing";
    // Log flag 1: the count goes to 3 and a single modcnt entry is logged, whose comment and body
    // carry the new value.
    ASSERT_EQ(act_bump_cset_modcnt(original_, activity[0], &event_, nullptr, 1, &count), TBS_ST_OK);
    EXPECT_EQ(count, 3u);
    entries = sent();
    ASSERT_EQ(codes(entries), std::vector<vob_oplog_op_t>{kOpModcnt});
    EXPECT_EQ(entries[0].comment, "Change set modification count set to 3.");
    {
        Decoded body(entries[0].body);
        EXPECT_EQ(body.data().body.modactivity_cset_modcnt.mod_cnt, 3u);
    }
    // Replays the second replica up to the entry just before the modcnt entry, which is then
    // applied by hand.
    replay_from(entries[0].oplog_id - 1);
    control().reset_calls();
    // Applied from the entry, the call sets the body's value through the set-count call and never
    // raises it, so replaying twice cannot double-count.
    ASSERT_EQ(act_bump_cset_modcnt(second_, 0, nullptr, entries[0].entry(), 1, &count), TBS_ST_OK);
    EXPECT_EQ(count, 3u);
    EXPECT_EQ(mod_count(second_, activity[1]), 3u) << "set, not raised";
    EXPECT_EQ(control().calls(DB_PROGRAM, kDbCsetSetCount), 1u);
    EXPECT_EQ(control().calls(DB_PROGRAM, kDbCsetModify), 0u);
    ASSERT_EQ(map_set_replay(second_, 0, nullptr), TBS_ST_OK);

    // The removal deletes the hyperlink.
    ASSERT_EQ(vob_act_cset_rm_ver(original_, activity[0], original_, version, 0, nullptr, &event_), TBS_ST_OK);
    EXPECT_EQ(change_of(activity[0], version), 0u);
    EXPECT_EQ(codes(sent()), std::vector<vob_oplog_op_t>{VOB_OPLOG_OP_RMHLINK});
}

TEST_F(ActCsetWriteOrdinaryVob, ListsOnlyInAProjectVob) {
    hvtest::Messages messages;
    vob_timeline_t *entries = nullptr;
    // Starts at 9 to show that the refusal resets the count to 0.
    u_int count = 9;
    EXPECT_EQ(vob_act_get_cset_list(original_, 5, STG_AREA_HEAP, &entries, &count), TBS_ST_FAILED);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(messages.err,
              error_output("Operation \"Get activity change set list\" not valid on non-PFL project VOBs.\n"));
}

// Two checkouts pile up as pending entries without touching the counts; a check-in then takes the
// committed position M with its root's hash, M becomes M+1, and the other checkout stays pending
// behind it.
TEST_F(ActCsetWrite, ACheckoutIsPendingUntilItsCheckinTakesTheCommittedPosition) {
    const std::vector<tbs_dbid_t> activity = legacy_activity("ACT");
    // Index 0 is the hyperlink at the original replica and index 1 the same one at the second, as
    // the replay checks show.
    const std::vector<tbs_dbid_t> h1 = change_link(activity[0], vob_oid_, 2);
    const std::vector<tbs_dbid_t> h2 = change_link(activity[0], vob_oid_, 2);
    vob_vob_h_t other = open_other_vob();
    tbs_dbid_t other_root = 0;
    tbs_oid_t other_root_oid{};
    ASSERT_EQ(map_get_wk_obj(other, MAP_WKOBJ_ROOT_DIR, &other_root), TBS_ST_OK);
    ASSERT_EQ(map_obj_get_oid(other, other_root, &other_root_oid), TBS_ST_OK);
    // An existing line for the other VOB, which the check-in must keep ahead of the new one.
    const std::string older = text_of(other_vob_oid_) + "=3\n";
    ASSERT_EQ(act_set_process_var(original_, activity[0], kVariable, older.c_str(), &event_, nullptr, 0), TBS_ST_OK);
    sent();

    ASSERT_EQ(add(activity[0], kAdd, h1[0], 1), TBS_ST_OK);
    ASSERT_EQ(add(activity[0], kAdd, h2[0], 1), TBS_ST_OK);
    acttest::LegacyActivityTest::CsetState state = cset_of(original_, activity[0]);
    ASSERT_EQ(state.entries.size(), 2u);
    EXPECT_EQ(state.entries[0].dbid, h1[0]) << "pending at N";
    EXPECT_EQ(state.mod_count, 0u);
    EXPECT_EQ(state.modcnt, older) << "a checkout leaves the counts alone";

    // The check-in of h1: position M, M becomes M+1, h2 stays pending behind it.
    ASSERT_EQ(add(activity[0], kAdd, h1[0], 0), TBS_ST_OK);
    state = cset_of(original_, activity[0]);
    ASSERT_EQ(state.entries.size(), 2u);
    EXPECT_EQ(state.entries[0].dbid, h1[0]);
    EXPECT_EQ(state.entries[0].kind, kAdd);
    EXPECT_EQ(state.entries[0].time, hash_of(root_oid_));
    EXPECT_EQ(state.entries[1].dbid, h2[0]);
    EXPECT_EQ(state.mod_count, 1u);
    EXPECT_EQ(state.modcnt, line(other_root_oid, other_vob_oid_, 3) + line(root_oid_, vob_oid_, 1));

    hvtest::Messages messages;
    // A second check-in of the same hyperlink fails and leaves the list unchanged.
    EXPECT_EQ(add(activity[0], kAdd, h1[0], 0), TBS_ST_FAILED);
    EXPECT_EQ(messages.err, error_output("Version already added to change set of activity \"ACT\".\n"));
    EXPECT_EQ(cset_of(original_, activity[0]).entries.size(), 2u);

    // One entry per change, with event 0; replayed, the same list, count and lines there.
    std::vector<oplogtest::ReceivedEntry> entries = sent();
    ASSERT_EQ(codes(entries), (std::vector<vob_oplog_op_t>{kOpCsetListRooted, kOpCsetListRooted, kOpCsetListRooted}));
    for (const oplogtest::ReceivedEntry &entry : entries) EXPECT_FALSE(entry.has_event);
    // The second replica gets the same starting variable, so its lines can be compared whole with
    // the original's after replay.
    ASSERT_EQ(act_set_process_var(second_, activity[1], kVariable, older.c_str(), &event_, nullptr, 0), TBS_ST_OK);
    replay_from(entries[0].oplog_id - 1);
    for (oplogtest::ReceivedEntry &entry : entries) {
        // Each logged entry is applied on its own; the call takes all its arguments from the
        // entry.
        ASSERT_EQ(act_cset_add_ent(second_, 0, 0, 0, nullptr, 0, 0, nullptr, entry.entry()), TBS_ST_OK);
    }
    const acttest::LegacyActivityTest::CsetState there = cset_of(second_, activity[1]);
    ASSERT_EQ(there.entries.size(), 2u);
    EXPECT_EQ(there.entries[0].dbid, h1[1]);
    EXPECT_EQ(there.entries[1].dbid, h2[1]);
    EXPECT_EQ(there.entries[0].time, state.entries[0].time);
    EXPECT_EQ(there.mod_count, 1u);
    EXPECT_EQ(there.modcnt, state.modcnt);
}

// The version of another VOB makes the add commit the transaction the caller holds and start a new
// one at the same level, which the caller still ends itself.
TEST_F(ActCsetWrite, AVersionOfAnotherVobCommitsTheCallersTransactionFirst) {
    const tbs_dbid_t activity = legacy_activity("ACT", 0, 1)[0];
    vob_vob_h_t other = open_other_vob();
    tbs_dbid_t other_root = 0;
    tbs_oid_t other_root_oid{};
    ASSERT_EQ(map_get_wk_obj(other, MAP_WKOBJ_ROOT_DIR, &other_root), TBS_ST_OK);
    ASSERT_EQ(map_obj_get_oid(other, other_root, &other_root_oid), TBS_ST_OK);
    const tbs_dbid_t hlink = change_link(activity, other_vob_oid_)[0];
    db_db_h_t token = nullptr;
    ASSERT_EQ(map_db_start_trans(original_, DB_AREA_MAIN, DB_INTENT_WRITE, &token), TBS_ST_OK);
    control().reset_calls();
    // A rooted entry needs the other VOB's root, so its hash and its line name that root rather
    // than this VOB's.
    ASSERT_EQ(add(activity, kAdd, hlink, 0, other, other_root), TBS_ST_OK);
    EXPECT_GE(control().calls(DB_PROGRAM, kDbEndTrans), 1u) << "the caller's transaction committed";
    int area = 0;
    int intent = 0;
    int level = 0;
    ASSERT_EQ(map_get_curr_trans_info(original_, &area, &intent, &level), TBS_ST_OK);
    EXPECT_EQ(level, 1) << "and started again at its level";
    ASSERT_EQ(map_db_end_trans(original_, &token), TBS_ST_OK);
    const acttest::LegacyActivityTest::CsetState state = cset_of(original_, activity);
    ASSERT_EQ(state.entries.size(), 1u);
    EXPECT_EQ(state.entries[0].time, hash_of(other_root_oid));
    EXPECT_EQ(state.modcnt, line(other_root_oid, other_vob_oid_, 1));
}

// The list is committed add and remove of h1, then pending h2 and h1. Deleting h1 turns its
// committed entries into placeholders with arrow 0 that keep their kinds, drops its pending entry,
// and leaves the committed count at 2.
TEST_F(ActCsetWrite, ADeletedHyperlinkLeavesPlaceholdersAndTheCount) {
    const tbs_dbid_t activity = legacy_activity("ACT", 0, 1)[0];
    const tbs_dbid_t h1 = change_link(activity, vob_oid_)[0];
    const tbs_dbid_t h2 = change_link(activity, vob_oid_)[0];
    ASSERT_EQ(add(activity, kAdd, h1, 0), TBS_ST_OK);
    ASSERT_EQ(add(activity, kRemove, h1, 0), TBS_ST_OK);
    ASSERT_EQ(add(activity, kAdd, h2, 1), TBS_ST_OK);
    ASSERT_EQ(add(activity, kAdd, h1, 1), TBS_ST_OK);
    const acttest::LegacyActivityTest::CsetState before = cset_of(original_, activity);
    ASSERT_EQ(before.entries.size(), 4u);

    ASSERT_EQ(act_cset_delete_ent(original_, activity, h1), TBS_ST_OK);
    const acttest::LegacyActivityTest::CsetState after = cset_of(original_, activity);
    ASSERT_EQ(after.entries.size(), 3u);
    for (int i : {0, 1}) {
        EXPECT_EQ(after.entries[i].dbid, 0u);
        EXPECT_EQ(after.entries[i].kind, before.entries[i].kind);
    }
    EXPECT_EQ(after.entries[2].dbid, h2);
    EXPECT_EQ(after.mod_count, 2u);

    tbs_dbid_t *hlinks = nullptr;
    uint32_t *hashes = nullptr;
    u_int count = 9;
    tbs_boolean_t incomplete = 0;
    // The range [0, 2) holds only placeholders: nothing is listed, but incomplete reports the lost
    // entries.
    ASSERT_EQ(vob_act_cset_in_range(original_, activity, 0, 2, area_, &hlinks, &hashes, &count, &incomplete),
              TBS_ST_OK);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(incomplete, 1);
    tbs_boolean_t flag = -1;
    // The pending h2 entry still counts as a checkout, so the set is also not empty.
    ASSERT_EQ(vob_act_cset_has_cos(original_, activity, &flag), TBS_ST_OK);
    EXPECT_EQ(flag, 1);
    ASSERT_EQ(vob_act_cset_is_empty(original_, activity, &flag), TBS_ST_OK);
    EXPECT_EQ(flag, 0);

    // An isolated activity keeps a timeline, not a change set.
    const tbs_dbid_t isolated = legacy_activity("ISO", ACT_FLAG_ISOLATED, 1)[0];
    hvtest::Messages messages;
    EXPECT_EQ(act_cset_delete_ent(original_, isolated, h1), TBS_ST_FAILED);
    EXPECT_EQ(add(isolated, kAdd, h1, 0), TBS_ST_FAILED);
    EXPECT_EQ(messages.err, error_output("Change hlinks can only be applied to non-isolated activities.\n") +
                                error_output("Change hlinks can only be applied to non-isolated activities.\n"));
}

// A deleted hyperlink of the process layer undoes what it stood for at its ends: the Change
// entry of the activity's change set, the Integrate entry of the to-activity's timeline, the
// dependency flag of each activity left without a dependency hyperlink.
TEST_F(ActCsetWrite, ADeletedHyperlinkUndoesItsSideEffectsAtItsEnds) {
    // Well-known type indexes passed to db_get_wk_obj, like kWkChange.
    constexpr int kWkIntegrate = 23;
    constexpr int kWkDependency = 28;
    struct Made {
        tbs_dbid_t hlink = 0;
        tbs_dbid_t arrow = 0;
    };
    // A hyperlink of well-known type index from `from` to `to` of this VOB, stored as the
    // creation stores it.
    const auto link = [&](int index, tbs_dbid_t from, tbs_dbid_t to) {
        tbs_oid_t from_oid{};
        tbs_oid_t to_oid{};
        EXPECT_EQ(map_obj_get_oid(original_, from, &from_oid), TBS_ST_OK);
        EXPECT_EQ(map_obj_get_oid(original_, to, &to_oid), TBS_ST_OK);
        tbs_oid_t hlink = new_oid();
        Made made;
        in_database(replica(0), [&](db_db_h_t token) {
            db_dbid_t hltype = 0;
            ASSERT_EQ(db_get_wk_obj(token, index, &hltype), DB_OK);
            ASSERT_EQ(db_obj_create(token, &hlink, VOB_MTYPE_HLINK, nullptr, hltype, 0, nullptr, &made.hlink), DB_OK);
            ASSERT_EQ(db_arrow_create(token, hltype, &vob_oid_, &hlink, &vob_oid_, &from_oid, &vob_oid_, &to_oid,
                                      &made.arrow),
                      DB_OK);
        });
        return made;
    };
    const auto remove = [&](const Made &made) {
        hvtest::Messages messages;
        EXPECT_EQ(hlink_delete(original_, made.hlink, 0, 1, 0, 1, 0, &event_, nullptr, 1), TBS_ST_OK) << messages.err;
    };

    const tbs_dbid_t activity = legacy_activity("ACT", 0, 1)[0];
    const tbs_dbid_t version = component_version()[0];
    const Made change = link(kWkChange, activity, version);
    // The entry must exist before the deletion, so there is something for the deletion to turn
    // into a placeholder.
    ASSERT_EQ(add(activity, kAdd, change.arrow, 0), TBS_ST_OK);
    remove(change);
    const acttest::LegacyActivityTest::CsetState cset = cset_of(original_, activity);
    ASSERT_EQ(cset.entries.size(), 1u);
    EXPECT_EQ(cset.entries[0].dbid, 0u) << "the entry is left as a placeholder";

    const tbs_dbid_t isolated = legacy_activity("ISO", ACT_FLAG_ISOLATED, 1)[0];
    const Made integrate = link(kWkIntegrate, version, isolated);
    ASSERT_EQ(act_timeline_add_obj(original_, isolated, ACT_TIMELINE_INTEGRATION, integrate.arrow, -1, 1'800'000'000, 0,
                                   nullptr),
              TBS_ST_OK);
    ASSERT_EQ(objects_of(original_, isolated), std::vector<tbs_dbid_t>{integrate.arrow});
    remove(integrate);
    EXPECT_TRUE(objects_of(original_, isolated).empty());

    // dependent links to first and second. Deleting one link clears the flag of its to-activity at
    // once, but the from-activity keeps its flag until its last dependency hyperlink is gone.
    const tbs_dbid_t dependent = legacy_activity("DEP", ACT_FLAG_DEPENDENCIES, 1)[0];
    const tbs_dbid_t first = legacy_activity("FIRST", ACT_FLAG_DEPENDENCIES, 1)[0];
    const tbs_dbid_t second = legacy_activity("SECOND", ACT_FLAG_DEPENDENCIES, 1)[0];
    const Made to_first = link(kWkDependency, dependent, first);
    const Made to_second = link(kWkDependency, dependent, second);
    remove(to_first);
    EXPECT_EQ(flags_of(original_, first) & ACT_FLAG_DEPENDENCIES, 0u);
    EXPECT_NE(flags_of(original_, dependent) & ACT_FLAG_DEPENDENCIES, 0u) << "one dependency left";
    EXPECT_NE(flags_of(original_, second) & ACT_FLAG_DEPENDENCIES, 0u);
    remove(to_second);
    EXPECT_EQ(flags_of(original_, dependent) & ACT_FLAG_DEPENDENCIES, 0u);
    EXPECT_EQ(flags_of(original_, second) & ACT_FLAG_DEPENDENCIES, 0u);
}

// A line is dropped only when both the VOB and the root match. Here the other VOB's line has a
// null root, so asking with root_oid_ finds nothing and writes nothing; asking with the null root
// removes it through a logged variable write.
TEST_F(ActCsetWrite, ALineIsDroppedOnlyWhenThereIsOne) {
    const std::vector<tbs_dbid_t> activity = legacy_activity("ACT");
    vob_vob_h_t other = open_other_vob();
    (void)other;
    const std::string value = line(root_oid_, vob_oid_, 4) + line(TBS_OID_NULL, other_vob_oid_, 2);
    ASSERT_EQ(act_set_process_var(original_, activity[0], kVariable, value.c_str(), &event_, nullptr, 0), TBS_ST_OK);
    sent();
    control().reset_calls();

    ASSERT_EQ(vob_act_drop_vob_modcnt(original_, activity[0], &other_vob_oid_, &root_oid_, &event_), TBS_ST_OK);
    EXPECT_EQ(cset_of(original_, activity[0]).modcnt, value);
    EXPECT_TRUE(sent().empty()) << "nothing written";

    ASSERT_EQ(vob_act_drop_vob_modcnt(original_, activity[0], &other_vob_oid_, &TBS_OID_NULL, &event_), TBS_ST_OK);
    EXPECT_EQ(cset_of(original_, activity[0]).modcnt, line(root_oid_, vob_oid_, 4));
    EXPECT_EQ(codes(sent()), std::vector<vob_oplog_op_t>{kOpSetpvar}) << "the variable's logged write";

    stg_area_t area = stg_create_area(512);
    tbs_oid_t *roots = nullptr;
    tbs_oid_t *vobs = nullptr;
    uint32_t *counts = nullptr;
    int count = -1;
    // What remains reads back as one triple, the original VOB's root with count 4.
    ASSERT_EQ(vob_act_get_vob_modcnts(original_, activity[0], area, &roots, &vobs, &counts, &count), TBS_ST_OK);
    ASSERT_EQ(count, 1);
    EXPECT_TRUE(tbs_oid_eq(&roots[0], &root_oid_));
    EXPECT_EQ(counts[0], 4u);
    stg_delete_area(area);
    // An activity with no variable lists no lines and a null array, and dropping a line from it
    // still succeeds.
    const tbs_dbid_t fresh = legacy_activity("NEW", 0, 1)[0];
    ASSERT_EQ(act_get_vob_modcnts(original_, fresh, STG_AREA_HEAP, &roots, &vobs, &counts, &count), TBS_ST_OK);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(roots, nullptr);
    ASSERT_EQ(act_drop_vob_modcnt(original_, fresh, &vob_oid_, &root_oid_, &event_), TBS_ST_OK);
}

// At level 2 an entry's hash is 0, the line has no root part, and the unrooted oplog op is used.
TEST_F(ActCsetWriteLevel2, BelowLevel3EntriesAreUnrootedAndLinesKeepTheOlderForm) {
    const std::vector<tbs_dbid_t> activity = legacy_activity("ACT");
    const std::vector<tbs_dbid_t> hlink = change_link(activity[0], vob_oid_, 2);
    sent();
    ASSERT_EQ(add(activity[0], kAdd, hlink[0], 0), TBS_ST_OK);
    const acttest::LegacyActivityTest::CsetState state = cset_of(original_, activity[0]);
    ASSERT_EQ(state.entries.size(), 1u);
    EXPECT_EQ(state.entries[0].time, 0);
    EXPECT_EQ(state.modcnt, text_of(vob_oid_) + "=1\n");
    std::vector<oplogtest::ReceivedEntry> entries = sent();
    ASSERT_EQ(codes(entries), std::vector<vob_oplog_op_t>{kOpCsetList});

    // A rooted entry from a peer at a higher level is refused here.
    oplogtest::ReceivedEntry rooted = entries[0];
    {
        Decoded body(entries[0].body);
        vob_oplog_data_t data = body.data();
        data.op = kOpCsetListRooted;
        char *bytes = nullptr;
        u_int length = 0;
        XDR *stream = nullptr;
        // The encoder allocates the bytes through its XDR stream; they are copied into the body
        // before the stream is freed.
        ASSERT_EQ(oplog_encode_data(&data, &bytes, &length, &stream), TBS_ST_OK);
        rooted.body.assign(bytes, length);
        oplog_encode_free(&stream);
    }
    rooted.op = kOpCsetListRooted;
    replay_from(entries[0].oplog_id - 1);
    hvtest::Messages messages;
    // The second replica, also at level 2, refuses the rooted entry as below its feature level and
    // names the op in the message.
    EXPECT_EQ(act_cset_add_ent(second_, 0, 0, 0, nullptr, 0, 0, nullptr, rooted.entry()), TBS_ST_FEATURE_LEVEL_LOW);
    EXPECT_EQ(messages.err, error_output("Operation \"v5 modactivity_cset_list\" not valid while VOB feature level is "
                                         "less than 3.\n"));
    // The original unrooted entry still replays there and produces the same line.
    ASSERT_EQ(vob_oplog_replay_entry(second_, const_cast<vob_oplog_entry_t *>(entries[0].entry()), nullptr, nullptr),
              TBS_ST_OK);
    EXPECT_EQ(cset_of(second_, activity[1]).modcnt, state.modcnt);
}

// 400 children under one parent, child 7 with count 5 and the parent with 3. The list puts the
// parent first and the children after it in creation order, so child 7 is at index 8.
TEST_F(ActCsetWrite, TheModificationListRestartsItsReadBetweenBatches) {
    const tbs_dbid_t parent = legacy_activity("PARENT", 0, 1)[0];
    constexpr int kChildren = 400;
    ASSERT_NO_FATAL_FAILURE(in_database(replica(0), [&](db_db_h_t token) {
        for (int i = 0; i < kChildren; ++i) {
            db_dbid_t child = 0;
            ASSERT_EQ(db_obj_create(token, nullptr, VOB_MTYPE_ACTIVITY, ("C" + std::to_string(i)).c_str(), 0, 0,
                                    nullptr, &child),
                      DB_OK);
            vob_activity_info_t info{};
            info.parent = parent;
            ASSERT_EQ(db_activity_set_info(token, child, ACT_FETCH_PARENT, &info), DB_OK);
            if (i == 7) {
                ASSERT_EQ(db_activity_cset_set_count(token, child, 5), DB_OK);
            }
        }
        ASSERT_EQ(db_activity_cset_set_count(token, parent, 3), DB_OK);
    }));
    // The read transactions ended for one listing, under a quantum of seconds checked at every
    // batch.
    const auto ends = [&](const char *quantum) -> u_int {
        // Sets the quantum for this listing only; with "0" the time is used up at every batch, so
        // the read ends and restarts between batches, while "100" lets one transaction cover all
        // 401 rows.
        vobtest::RestartEnvironment restart(quantum, "1");
        control().reset_calls();
        vob_checkpoint_cset_list_t *list = nullptr;
        u_int count = 0;
        EXPECT_EQ(vob_act_get_cset_mod_list(original_, parent, STG_AREA_HEAP, &list, &count), TBS_ST_OK);
        EXPECT_EQ(count, static_cast<u_int>(kChildren + 1));
        if (count == kChildren + 1) {
            EXPECT_EQ(list[0].activity, parent);
            EXPECT_EQ(list[0].modcnt, 3u);
            EXPECT_EQ(list[8].modcnt, 5u);
        }
        // The list is allocated on the heap and needs its own free call.
        EXPECT_EQ(act_free_cset_mod_list(list), TBS_ST_OK);
        return control().calls(DB_PROGRAM, kDbEndTrans);
    };
    EXPECT_EQ(ends("100"), 1u) << "one read transaction";
    EXPECT_GE(ends("0"), 3u) << "ended and begun again between the batches";
}

}  // namespace
