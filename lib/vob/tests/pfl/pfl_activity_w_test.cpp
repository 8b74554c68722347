// Change-set activity writes on a replicated project VOB at feature level 7: creation with
// generated names, headline and state, deletion and the view test, the entries of the change
// set with the modification count and the per-VOB counts of ACT_VOB_MODCNT, each made live at
// the original replica and replayed at the second; the gates at level 6 and in a process VOB.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "act/act_vob_modcnt.h"
#include "dbwirelib/db_admin_procs.h"
#include "dbwirelib/db_pfl_procs.h"
#include "hvtest/messages.h"
#include "kssvclib/clock.h"
#include "pfl/pfl_activity_fixture.h"
#include "vobstorlib/obj_selector.h"
#include "xdrlib/rgy.h"

namespace {

using namespace pfltest;
using vobtest::error_output;

// The same VOB below feature level 7, unreplicated.
class PflActivityLevel6 : public PflActivityWrites {
protected:
    // The second argument sets the feature level to 6, one below the level that activity creation
    // checks for, so every test of this class sees that gate.
    vobtest::VobOptions vob_options() const override { return single_vob(2, 6); }
};

// A process VOB (type 1) at feature level 7.
class PflActivityProcessVob : public PflActivityWrites {
protected:
    // The first argument gives the VOB type 1 at level 7, so only the VOB-type check can refuse
    // the delete-entry call below.
    vobtest::VobOptions vob_options() const override { return single_vob(1, 7); }
};

// Creation is expected to fail at the level check, before any name is generated or any entry is
// logged.
TEST_F(PflActivityLevel6, CreationNeedsFeatureLevel7) {
    // Constructed before the call so the refused operation's error text is collected in
    // messages.err.
    hvtest::Messages messages;
    // Seeded with 99 so the expectation below shows that a refused creation writes 0 into the out
    // parameter.
    tbs_dbid_t made = 99;
    EXPECT_EQ(vob_pfl_activity_create(original_, "A", nullptr, 0, &event_, &made), TBS_ST_FEATURE_LEVEL_LOW);
    EXPECT_EQ(made, 0u);
    EXPECT_EQ(messages.err,
              error_output("Operation \"mkactivity\" not valid while VOB feature level is less than 7.\n"));
}

TEST_F(PflActivityProcessVob, EntriesOfADeletedHyperlinkOnlyInAProjectVob) {
    // The activity is read back by name, not made through the creation path, so this test does not
    // depend on how creation behaves in a process VOB.
    const tbs_dbid_t activity = stored_activity("A");
    ASSERT_NE(activity, 0u);
    hvtest::Messages messages;
    // The hyperlink dbid 7 need not exist: the message shows that the call is refused by the
    // VOB-type check first.
    EXPECT_EQ(pfl_activity_cset_delete_ent(original_, activity, 7), TBS_ST_FAILED);
    EXPECT_EQ(messages.err, error_output("Operation \"Delete entry from pfl_activity change set list\" not valid on "
                                         "non-PFL project VOBs.\n"));
}

TEST_F(PflActivityWrites, CreationGeneratesAUniqueNameAndStartsReady) {
    // A stream, one object at both replicas.
    const tbs_oid_t stream_oid = new_oid();
    // One dbid per replica for the same stream oid, so the replayed creation can be checked
    // against the second replica's own dbid.
    tbs_dbid_t streams[2] = {};
    for (size_t i = 0; i < 2; ++i) {
        ASSERT_NO_FATAL_FAILURE(in_database(replica(i), [&](db_db_h_t token) {
            tbs_oid_t oid = stream_oid;
            ASSERT_EQ(db_obj_create(token, &oid, VOB_MTYPE_STREAM, "dev_stream", 0, 0, nullptr, &streams[i]), DB_OK);
        }));
    }
    // Both names are generated within one second of a stopped clock; the second gives way.
    struct StoppedClock {
        // Every clock read now returns this same value, so both generated names fall within the
        // same second.
        StoppedClock() { ks_clock_use_fake(1'800'000'000); }
        ~StoppedClock() { ks_clock_use_real(); }
    };
    // Held in an optional so that reset() can bring back the real clock before the assertions. If
    // an ASSERT returns early, the destructor still brings it back.
    std::optional<StoppedClock> stopped(std::in_place);
    // An empty name asks for a generated one, as nullptr does below. The first activity also gets
    // a headline and a parent stream; the second gets neither.
    const tbs_dbid_t first = make_activity("", "first headline", streams[0]);
    const tbs_dbid_t second = make_activity(nullptr, nullptr);
    stopped.reset();
    ASSERT_NE(first, 0u);
    ASSERT_NE(second, 0u);
    char first_name[256] = "";
    char second_name[256] = "";
    ASSERT_EQ(map_obj_get_name(original_, first, sizeof first_name, first_name), TBS_ST_OK);
    ASSERT_EQ(map_obj_get_name(original_, second, sizeof second_name, second_name), TBS_ST_OK);
    // rfind with start 0 succeeds only at position 0, so this is a prefix test on the generated
    // name.
    EXPECT_EQ(std::string(first_name).rfind("activity", 0), 0u) << first_name;
    // The second generated name collides with the first within the stopped second and gets ".1"
    // appended, e.g. "activity…" then "activity….1".
    EXPECT_EQ(std::string(second_name), std::string(first_name) + ".1");

    vob_pfl_activity_info_t info{};
    ASSERT_EQ(vob_pfl_activity_get_info(original_, first, STG_AREA_HEAP, &info), TBS_ST_OK);
    EXPECT_STREQ(info.headline, "first headline");
    EXPECT_EQ(info.parent_stream, streams[0]);
    // A new activity has no changes yet, and its state is the well-known Ready object of the
    // original replica.
    EXPECT_EQ(info.mod_count, 0u);
    tbs_dbid_t ready = 0;
    ASSERT_EQ(map_get_wk_obj(original_, kWkReady, &ready), TBS_ST_OK);
    EXPECT_EQ(info.state, ready);
    // get_info filled the struct from the heap area, so the headline is released through
    // free_info.
    EXPECT_EQ(vob_pfl_activity_free_info(original_, &info), TBS_ST_OK);
    vob_timeline_t *entries = nullptr;
    // Seeded with 9 so that an empty change set visibly sets the count to 0.
    u_int count = 9;
    ASSERT_EQ(pfl_activity_get_changeset(original_, first, STG_AREA_HEAP, &entries, &count), TBS_ST_OK);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(pfl_activity_free_changeset(original_, entries, count), TBS_ST_OK);

    // The entries carry the final name and the state "Ready"; replayed, the same activity.
    const std::vector<oplogtest::ReceivedEntry> made = sent();
    ASSERT_EQ(made.size(), 2u);
    tbs_oid_t ready_oid{};
    ASSERT_EQ(map_obj_get_oid(original_, ready, &ready_oid), TBS_ST_OK);
    {
        // The entry body is decoded to check that it carries the final generated name and the
        // Ready state by oid. It must be an oid, because dbids differ between replicas.
        Decoded body(made[1].body);
        ASSERT_EQ(body.data().op, VOB_OPLOG_OP_MKACTIVITY);
        EXPECT_STREQ(body.data().body.mkactivity.name_p, second_name);
        EXPECT_TRUE(tbs_oid_eq(&body.data().body.mkactivity.state_oid, &ready_oid));
    }
    // Positions the second replica just before the first creation entry, so both entries are
    // applied in sequence.
    replay_from(made[0].oplog_id - 1);
    for (size_t i = 0; i < made.size(); ++i) {
        oplogtest::ReceivedEntry entry = made[i];
        tbs_dbid_t copy = 0;
        // Replay passes no name, headline or event: the entry supplies everything, including the
        // name generated at the original.
        ASSERT_EQ(pfl_activity_create(second_, nullptr, nullptr, 0, nullptr, entry.entry(), &copy), TBS_ST_OK);
        char name[256] = "";
        ASSERT_EQ(map_obj_get_name(second_, copy, sizeof name, name), TBS_ST_OK);
        EXPECT_STREQ(name, i == 0 ? first_name : second_name);
        tbs_dbid_t stream = 99;
        ASSERT_EQ(pfl_activity_get_parent(second_, copy, &stream), TBS_ST_OK);
        // The first copy's parent maps to the stream's dbid at the second replica. The second
        // activity was made without a stream, so its parent is 0.
        EXPECT_EQ(stream, i == 0 ? streams[1] : 0u);
    }
}

TEST_F(PflActivityWrites, HeadlineAndStateChangesAreLoggedOnlyWhenTheyChangeSomething) {
    tbs_dbid_t activity = 0;
    // The return value is the copy at the second replica; the original's dbid is written through
    // the pointer.
    const tbs_dbid_t copy = replicated_activity(&activity);
    ASSERT_NE(copy, 0u);
    tbs_dbid_t active = 0;
    ASSERT_EQ(map_get_wk_obj(original_, kWkActive, &active), TBS_ST_OK);

    // Setting the headline the activity already has is accepted, but no entry is logged.
    ASSERT_EQ(vob_pfl_activity_set_headline(original_, activity, "fix it", &event_), TBS_ST_OK);
    EXPECT_TRUE(sent().empty()) << "the current headline changes nothing";
    // Headline and state change in one update. The state is the original replica's Active object.
    const vob_pfl_activity_info_t both{const_cast<char *>("new headline"), 0, 0, active};
    ASSERT_EQ(pfl_activity_update(original_, activity, &both, &event_, nullptr), TBS_ST_OK);
    std::vector<oplogtest::ReceivedEntry> updated = sent();
    // Both changes travel in a single entry, and its comment names only the state transition.
    ASSERT_EQ(updated.size(), 1u);
    EXPECT_EQ(updated[0].comment, "State transitioned from \"Ready\" to \"Active\".")
        << "the entry lists the state's event";

    // On replay the dbid and info are empty; the entry alone drives the update.
    ASSERT_EQ(pfl_activity_update(second_, 0, nullptr, nullptr, updated[0].entry()), TBS_ST_OK);
    vob_pfl_activity_info_t info{};
    ASSERT_EQ(pfl_activity_get_info(second_, copy, STG_AREA_HEAP, &info), TBS_ST_OK);
    EXPECT_STREQ(info.headline, "new headline");
    tbs_dbid_t active_there = 0;
    // The replayed state is compared with the second replica's own Active object, since well-known
    // objects have separate dbids at each replica.
    ASSERT_EQ(map_get_wk_obj(second_, kWkActive, &active_there), TBS_ST_OK);
    EXPECT_EQ(info.state, active_there);
    EXPECT_EQ(pfl_activity_free_info(second_, &info), TBS_ST_OK);
}

// A replayed update that changes nothing still takes its place in the sequence of entries.
TEST_F(PflActivityWrites, AReplayedUpdateThatChangesNothingKeepsTheSequence) {
    tbs_dbid_t activity = 0;
    const tbs_dbid_t copy = replicated_activity(&activity);
    ASSERT_EQ(vob_pfl_activity_set_headline(original_, activity, "x", &event_), TBS_ST_OK);
    ASSERT_EQ(vob_pfl_activity_set_headline(original_, activity, "y", &event_), TBS_ST_OK);
    std::vector<oplogtest::ReceivedEntry> updates = sent();
    ASSERT_EQ(updates.size(), 2u);
    // The second replica has the first headline already.
    ASSERT_NO_FATAL_FAILURE(in_database(replica(1), [&](db_db_h_t token) {
        db_dbid_t ready = 0;
        ASSERT_EQ(db_get_wk_obj(token, kWkReady, &ready), DB_OK);
        // The state stays Ready, because the info is written as a whole and the test changes only
        // the headline.
        const vob_pfl_activity_info_t info{const_cast<char *>("x"), 0, 0, ready};
        ASSERT_EQ(db_pfl_activity_set_info(token, copy, &info), DB_OK);
    }));
    ASSERT_EQ(pfl_activity_update(second_, 0, nullptr, nullptr, updates[0].entry()), TBS_ST_OK);
    // Even though it changed nothing, the first update advances the recorded position to its own
    // oplog id. This is what lets the next entry be accepted in order.
    EXPECT_EQ(oplogtest::recorded_id(host_, replica(1), local_, origin_), updates[0].oplog_id);
    // Collected so that a refusal of the second update prints its error text in the assertion
    // message.
    hvtest::Messages messages;
    ASSERT_EQ(pfl_activity_update(second_, 0, nullptr, nullptr, updates[1].entry()), TBS_ST_OK) << messages.err;
    char *headline = nullptr;
    ASSERT_EQ(pfl_activity_get_headline(second_, copy, STG_AREA_HEAP, &headline), TBS_ST_OK);
    EXPECT_STREQ(headline, "y");
    // The headline came from the heap area and is freed with stg_free.
    stg_free(headline);
}

TEST_F(PflActivityWrites, CheckoutsCheckinsAndTheirCounts) {
    const tbs_dbid_t activity = make_activity("A");
    // change_link returns one hyperlink dbid per replica; index 0 is the original's.
    const tbs_dbid_t h1 = change_link(activity, vob_oid_)[0];
    const tbs_dbid_t h2 = change_link(activity, vob_oid_)[0];
    // A checked-in entry records this hash of the root directory's oid in its time field; see the
    // expectation on entries[0].time.
    const int64_t hash = hash_of(root_oid_);

    // The last argument 1 adds a pending checkout entry. A checkout counts nothing, so mod_count
    // stays 0 and no line is written to ACT_VOB_MODCNT.
    ASSERT_EQ(add(activity, kAdd, h1, 1), TBS_ST_OK);
    State state = state_of(original_, activity);
    EXPECT_EQ(state.entries.size(), 1u);
    EXPECT_EQ(state.mod_count, 0u) << "a checkout is pending";
    EXPECT_EQ(state.modcnt, "");
    ASSERT_EQ(add(activity, kAdd, h2, 1), TBS_ST_OK);

    // The check-in of h1 takes position 0 before h2's pending entry.
    ASSERT_EQ(add(activity, kAdd, h1, 0), TBS_ST_OK);
    state = state_of(original_, activity);
    ASSERT_EQ(state.entries.size(), 2u);
    EXPECT_EQ(state.entries[0].dbid, h1);
    EXPECT_EQ(state.entries[0].time, hash);
    EXPECT_EQ(state.entries[1].dbid, h2);
    EXPECT_EQ(state.mod_count, 1u);
    EXPECT_EQ(state.modcnt, line(root_oid_, vob_oid_, 1));

    hvtest::Messages messages;
    // Adding the same check-in twice is refused. State's equality shows that neither entries nor
    // counts moved.
    EXPECT_EQ(add(activity, kAdd, h1, 0), TBS_ST_FAILED);
    EXPECT_EQ(messages.err, error_output("Version already added to change set of activity \"A\".\n"));
    EXPECT_EQ(state_of(original_, activity), state) << "nothing changed";

    // Removed for good, then added again.
    ASSERT_EQ(add(activity, kRemove, h1, 0), TBS_ST_OK);
    messages.err.clear();
    EXPECT_EQ(add(activity, kRemove, h1, 0), TBS_ST_FAILED);
    EXPECT_EQ(messages.err, error_output("Version already deleted from change set of activity \"A\".\n"));
    ASSERT_EQ(add(activity, kAdd, h1, 0), TBS_ST_OK);
    // The uncheckout of h2 drops its pending entry.
    ASSERT_EQ(add(activity, kRemove, h2, 1), TBS_ST_OK);
    state = state_of(original_, activity);
    ASSERT_EQ(state.entries.size(), 3u);
    EXPECT_EQ(state.entries[1].kind, kRemove);
    EXPECT_EQ(state.entries[2].kind, kAdd);
    EXPECT_EQ(state.mod_count, 3u);
    // The count for the component is rewritten in place rather than appended, so the variable
    // still holds a single line.
    EXPECT_EQ(state.modcnt, line(root_oid_, vob_oid_, 3)) << "one line per component, the latest count";
}

TEST_F(PflActivityWrites, OlderLinesAreRewrittenAndTheChangedComponentStandsLast) {
    const tbs_dbid_t activity = make_activity("A");
    const tbs_dbid_t hlink = change_link(activity, vob_oid_)[0];
    // A second VOB gives a component whose root the old-format line can resolve.
    vob_vob_h_t other = open_other_vob();
    tbs_dbid_t other_root = 0;
    tbs_oid_t other_root_oid{};
    ASSERT_EQ(map_get_wk_obj(other, MAP_WKOBJ_ROOT_DIR, &other_root), TBS_ST_OK);
    ASSERT_EQ(map_obj_get_oid(other, other_root, &other_root_oid), TBS_ST_OK);
    // An oid that no open VOB has, so its line cannot be given a root.
    const tbs_oid_t gone = new_oid();

    // Old-format lines carry only "vob=count". The next add rewrites them as "root;vob=count": the
    // reachable VOB gets its root oid and the unknown one a null root.
    set_modcnt(activity, text_of(other_vob_oid_) + "=3\n" + text_of(gone) + "=4\n");
    // The rewritten older lines keep their order, and the changed component's line, with count 1,
    // is appended last.
    ASSERT_EQ(add(activity, kAdd, hlink, 0), TBS_ST_OK);
    EXPECT_EQ(state_of(original_, activity).modcnt,
              line(other_root_oid, other_vob_oid_, 3) + line(TBS_OID_NULL, gone, 4) +
                  line(root_oid_, vob_oid_, 1));

    // A version of the other VOB replaces that VOB's line and goes last.
    const tbs_dbid_t other_link = change_link(activity, other_vob_oid_)[0];
    // The other VOB's line is removed from its place and appended last. Its count is 2, which is
    // the activity's modification count after this second check-in.
    ASSERT_EQ(add(activity, kAdd, other_link, 0, other, other_root), TBS_ST_OK);
    EXPECT_EQ(state_of(original_, activity).modcnt, line(TBS_OID_NULL, gone, 4) + line(root_oid_, vob_oid_, 1) +
                                                        line(other_root_oid, other_vob_oid_, 2));

    // Read back: a null root reads as the root directory of a VOB it can reach.
    stg_area_t area = stg_create_area(512);
    tbs_oid_t *roots = nullptr;
    tbs_oid_t *vobs = nullptr;
    uint32_t *counts = nullptr;
    int count = -1;
    // A null root in a stored line is returned as the root directory of the VOB that line names,
    // here the other VOB's root.
    set_modcnt(activity, line(TBS_OID_NULL, other_vob_oid_, 5) + line(root_oid_, vob_oid_, 6));
    ASSERT_EQ(vob_pfl_activity_get_vob_modcnts(original_, activity, area, &roots, &vobs, &counts, &count), TBS_ST_OK);
    ASSERT_EQ(count, 2);
    EXPECT_TRUE(tbs_oid_eq(&roots[0], &other_root_oid));
    EXPECT_TRUE(tbs_oid_eq(&vobs[0], &other_vob_oid_));
    EXPECT_EQ(counts[0], 5u);
    EXPECT_TRUE(tbs_oid_eq(&roots[1], &root_oid_));
    EXPECT_TRUE(tbs_oid_eq(&vobs[1], &vob_oid_));
    EXPECT_EQ(counts[1], 6u);
    stg_delete_area(area);
    // A value that does not parse: no lines, and a committed add leaves everything as it was.
    set_modcnt(activity, "garbage\n");
    {
        hvtest::Messages messages;
        count = -1;
        // A value that does not parse fails the read and reports zero lines.
        EXPECT_EQ(pfl_activity_get_vob_modcnts(original_, activity, STG_AREA_HEAP, &roots, &vobs, &counts, &count),
                  TBS_ST_FAILED);
        EXPECT_EQ(count, 0);
        const State before = state_of(original_, activity);
        const tbs_dbid_t another = change_link(activity, vob_oid_)[0];
        // The add fails on the unparsable variable. The comparison with before shows that the
        // entry and the count were not written either.
        EXPECT_EQ(add(activity, kAdd, another, 0), TBS_ST_FAILED);
        EXPECT_EQ(state_of(original_, activity), before) << "nothing half-made";
    }
    const tbs_dbid_t fresh = make_activity("B");
    count = -1;
    // An activity with no ACT_VOB_MODCNT variable reads successfully as zero lines with null
    // arrays.
    ASSERT_EQ(pfl_activity_get_vob_modcnts(original_, fresh, STG_AREA_HEAP, &roots, &vobs, &counts, &count),
              TBS_ST_OK);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(roots, nullptr) << "no variable, no lines";
}

TEST_F(PflActivityWrites, AReplayedEntryRepeatsTheCountAndTheVariable) {
    tbs_dbid_t activity = 0;
    const tbs_dbid_t copy = replicated_activity(&activity);
    ASSERT_NE(copy, 0u);
    // With 2 the hyperlink is made at both replicas: [0] at the original, [1] at the second.
    const std::vector<tbs_dbid_t> h1 = change_link(activity, vob_oid_, 2);
    const std::vector<tbs_dbid_t> h2 = change_link(activity, vob_oid_, 2);
    ASSERT_EQ(add(activity, kAdd, h2[0], 1), TBS_ST_OK);
    ASSERT_EQ(add(activity, kAdd, h1[0], 0), TBS_ST_OK);
    std::vector<oplogtest::ReceivedEntry> entries = sent();
    // The modification count and the variable are not logged; each replica derives them itself
    // when the entry is applied.
    ASSERT_EQ(entries.size(), 2u) << "one entry per change, none for the count or the variable";
    for (const oplogtest::ReceivedEntry &entry : entries) {
        EXPECT_EQ(entry.op, VOB_OPLOG_OP_MODACTIVITY_CSET_LIST);
        EXPECT_FALSE(entry.has_event) << "the entry lists event 0";
    }
    for (oplogtest::ReceivedEntry &entry : entries) {
        // Replay passes zeros and nulls for every field except the entry.
        ASSERT_EQ(pfl_activity_cset_add_ent(second_, 0, 0, 0, nullptr, 0, 0, nullptr, entry.entry()), TBS_ST_OK);
    }
    State there = state_of(second_, copy);
    State here = state_of(original_, activity);
    // The same change set in terms of each replica's own arrows.
    ASSERT_EQ(there.entries.size(), 2u);
    // The replayed entries point at the second replica's hyperlinks.
    EXPECT_EQ(there.entries[0].dbid, h1[1]);
    EXPECT_EQ(there.entries[1].dbid, h2[1]);
    // After the dbids are mapped back, the equality covers kinds, times, mod_count and the
    // variable, showing that replay derived the same counts.
    there.entries[0].dbid = h1[0];
    there.entries[1].dbid = h2[0];
    EXPECT_EQ(there, here);
    EXPECT_EQ(here.modcnt, line(root_oid_, vob_oid_, 1));
}

TEST_F(PflActivityWrites, DeletionRefusesAnActivityCurrentInAView) {
    const tbs_dbid_t activity = make_activity("A");
    // Discards the creation entry, so the empty check in the loop covers only the refused
    // deletions.
    sent();
    tbs_uuid_t tagged;
    tbs_uuid_gen(&tagged);
    rgy_entry_t entry = nullptr;
    // Registers a view tag for the tagged uuid in the default region. The untagged uuid gets no
    // entry, which yields the "<no-tag-in-region>" text in the message.
    ASSERT_EQ(rgy_create_entry(RGY_CLASS_VIEW_TAG, &entry), 0);
    rgy_setstring_in_entry(entry, RGY_ITEM_TAG, "dev_view");
    rgy_setuuid_in_entry(entry, RGY_ITEM_VIEW_UUID, &tagged);
    char region[RGY_REGION_LEN];
    ASSERT_EQ(rgy_get_default_region(sizeof region, region), 0);
    ASSERT_EQ(rgy_add_entry(entry, region), 0);
    rgy_delete_entry(entry);
    tbs_uuid_t untagged;
    tbs_uuid_gen(&untagged);

    char selector[1024] = "";
    // The refusal message names the activity by its selector, so the expected text is built from
    // it.
    ASSERT_EQ(obj_get_selector(original_, activity, sizeof selector, selector), TBS_ST_OK);
    const struct {
        const char *name;
        const tbs_uuid_t *uuid;
        std::string tag;
    } cases[] = {
        {"a tagged view", &tagged, "dev_view"},
        {"a view without a tag", &untagged, "<no-tag-in-region>"},
    };
    // Each case makes a new view at the original replica and makes the activity current in it. The
    // deletion must then be refused with that view's tag and must log nothing.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        db_dbid_t view = 0;
        ASSERT_NO_FATAL_FAILURE(in_database(replica(0), [&](db_db_h_t token) {
            tbs_uuid_t uuid = *c.uuid;
            ASSERT_EQ(db_view_create(token, &uuid, "viewhost", "/views/dev.vws", &view, nullptr), DB_OK);
            ASSERT_EQ(db_pfl_view_set_activity(token, view, activity), DB_OK);
        }));
        hvtest::Messages messages;
        EXPECT_EQ(vob_pfl_activity_delete(original_, activity, &event_), TBS_ST_FAILED);
        EXPECT_EQ(messages.err,
                  error_output("Activity \"" + std::string(selector) + "\" is set in view \"" + c.tag + "\".\n"));
        EXPECT_TRUE(sent().empty());
        ASSERT_NO_FATAL_FAILURE(in_database(replica(0), [&](db_db_h_t token) {
            // Clears the view's activity so that the next case's view is the only one holding it.
            ASSERT_EQ(db_pfl_view_set_activity(token, view, 0), DB_OK);
        }));
    }
}

TEST_F(PflActivityWrites, AReplayedDeletionMakesNoViewTest) {
    tbs_dbid_t activity = 0;
    const tbs_dbid_t copy = replicated_activity(&activity);
    // Current in a view at the second replica only.
    ASSERT_NO_FATAL_FAILURE(in_database(replica(1), [&](db_db_h_t token) {
        tbs_uuid_t uuid;
        tbs_uuid_gen(&uuid);
        db_dbid_t view = 0;
        ASSERT_EQ(db_view_create(token, &uuid, "viewhost", "/views/dev.vws", &view, nullptr), DB_OK);
        ASSERT_EQ(db_pfl_view_set_activity(token, view, copy), DB_OK);
    }));
    ASSERT_EQ(vob_pfl_activity_delete(original_, activity, &event_), TBS_ST_OK);
    std::vector<oplogtest::ReceivedEntry> removed = sent();
    ASSERT_EQ(removed.size(), 1u);
    EXPECT_EQ(removed[0].op, VOB_OPLOG_OP_RMACTIVITY);
    // The replayed deletion removes the copy even though a view there still has it set.
    ASSERT_EQ(pfl_activity_delete(second_, 0, nullptr, removed[0].entry()), TBS_ST_OK);
    tbs_oid_t oid{};
    EXPECT_EQ(map_obj_get_oid(second_, copy, &oid), TBS_ST_DBID_NOT_FOUND);
}

TEST_F(PflActivityWrites, ADeletedHyperlinkLeavesPlaceholders) {
    const tbs_dbid_t activity = make_activity("A");
    const tbs_dbid_t h1 = change_link(activity, vob_oid_)[0];
    const tbs_dbid_t h2 = change_link(activity, vob_oid_)[0];
    // This sequence builds four entries: h1 added and removed, then h2 and h1 pending checkouts.
    ASSERT_EQ(add(activity, kAdd, h1, 0), TBS_ST_OK);
    ASSERT_EQ(add(activity, kRemove, h1, 0), TBS_ST_OK);
    ASSERT_EQ(add(activity, kAdd, h2, 1), TBS_ST_OK);
    ASSERT_EQ(add(activity, kAdd, h1, 1), TBS_ST_OK);
    const State before = state_of(original_, activity);
    ASSERT_EQ(before.entries.size(), 4u);

    // Deleting h1's entries turns its two committed entries into placeholders with dbid 0 that
    // keep their kind and time. Its pending entry is dropped, so four entries become three.
    ASSERT_EQ(pfl_activity_cset_delete_ent(original_, activity, h1), TBS_ST_OK);
    const State after = state_of(original_, activity);
    ASSERT_EQ(after.entries.size(), 3u);
    for (int i : {0, 1}) {
        EXPECT_EQ(after.entries[i].dbid, 0u);
        EXPECT_EQ(after.entries[i].kind, before.entries[i].kind);
        EXPECT_EQ(after.entries[i].time, before.entries[i].time);
    }
    EXPECT_EQ(after.entries[2].dbid, h2) << "the other hyperlink's pending entry stays";
    // Placeholders still count, so mod_count stays 2 and the variable is left unchanged.
    EXPECT_EQ(after.mod_count, 2u);
    EXPECT_EQ(after.modcnt, before.modcnt);
    // One creation and four adds; the entry deletion logs nothing.
    EXPECT_EQ(sent().size(), 5u) << "the entries of the creation and the adds only";
}

TEST_F(PflActivityWrites, AProcessVariableIsLoggedOnlyWhenAskedFor) {
    tbs_dbid_t activity = 0;
    const tbs_dbid_t copy = replicated_activity(&activity);
    // The last argument 0 sets the variable without logging an entry, so "quiet" never reaches the
    // second replica.
    ASSERT_EQ(obj_set_process_var(original_, activity, "quiet", "1", &event_, nullptr, 0), TBS_ST_OK);
    EXPECT_TRUE(sent().empty());
    ASSERT_EQ(obj_set_process_var(original_, activity, "told", "two words", &event_, nullptr, 1), TBS_ST_OK);
    std::vector<oplogtest::ReceivedEntry> entries = sent();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].op, VOB_OPLOG_OP_SETPVAR);
    EXPECT_EQ(entries[0].comment, "Set process variable named \"told\".");
    // Replay takes the name and value from the entry only.
    ASSERT_EQ(obj_set_process_var(second_, 0, nullptr, nullptr, nullptr, entries[0].entry(), 0), TBS_ST_OK);
    char *value = nullptr;
    ASSERT_EQ(obj_get_process_var(second_, copy, "told", STG_AREA_HEAP, &value), TBS_ST_OK);
    EXPECT_STREQ(value, "two words");
    EXPECT_EQ(obj_free_process_var(second_, value), TBS_ST_OK);
    EXPECT_EQ(obj_get_process_var(second_, copy, "quiet", STG_AREA_HEAP, &value), TBS_ST_NOT_FOUND);

    hvtest::Messages messages;
    // The root directory is not a process-layer object and is refused.
    EXPECT_EQ(obj_set_process_var(original_, root_, "x", "1", &event_, nullptr, 0), TBS_ST_FAILED)
        << "only process-layer objects carry variables";
    // A null value is refused as an invalid argument before anything else is checked.
    EXPECT_EQ(obj_set_process_var(original_, activity, "x", nullptr, &event_, nullptr, 0), TBS_ST_INVALID_ARG);
}

// The line rule on whole keys: a null root, or a root or VOB text inside another line, never
// decides which line is replaced.
TEST(ActVobModcnt, TheLineOfTheKeyIsReplaced) {
    const tbs_oid_t v = new_oid();
    const tbs_oid_t w = new_oid();
    const tbs_oid_t r1 = new_oid();
    const tbs_oid_t r2 = new_oid();
    const std::string n = text_of(TBS_OID_NULL);
    // Builds one "root;vob=count" line ending in a newline, the format that set_line reads and
    // writes.
    const auto l = [](const std::string &root, const tbs_oid_t &vob, int count) {
        return root + ";" + text_of(vob) + "=" + std::to_string(count) + "\n";
    };
    const struct {
        const char *name;
        std::string value;
        tbs_oid_t root;
        tbs_oid_t vob;
        std::string expected;
    } cases[] = {
        {"empty", "", r1, v, l(text_of(r1), v, 9)},
        {"the component's own line, not the null root's", l(n, v, 1) + l(text_of(r2), v, 2), r2, v,
         l(n, v, 1) + l(text_of(r2), v, 9)},
        {"else the null root's line of the VOB", l(n, v, 1) + l(text_of(r2), v, 2), r1, v,
         l(text_of(r2), v, 2) + l(text_of(r1), v, 9)},
        {"not the null root's line of another VOB", l(n, w, 1) + l(n, v, 2), r1, v, l(n, w, 1) + l(text_of(r1), v, 9)},
        {"not the same root in another VOB", l(text_of(r1), w, 3) + l(text_of(r1), v, 4), r1, v,
         l(text_of(r1), w, 3) + l(text_of(r1), v, 9)},
        {"a null root replaces its own line", l(n, w, 1) + l(n, v, 2) + l(text_of(r1), v, 3), TBS_OID_NULL, v,
         l(n, w, 1) + l(text_of(r1), v, 3) + l(n, v, 9)},
    };
    // The same module value is passed to every set_line and drop_line call below.
    const vob_read::Module module{"vob/activity", "test"};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::string out;
        ASSERT_EQ(act_vob_modcnt::set_line(module, c.value, c.root, c.vob, 9, &out), TBS_ST_OK);
        EXPECT_EQ(out, c.expected);
    }
    std::string out;
    hvtest::Messages messages;
    // A final line without its newline is refused even though its key matches.
    EXPECT_EQ(act_vob_modcnt::set_line(module, text_of(r1) + ";" + text_of(v) + "=4", r1, v, 5, &out),
              TBS_ST_FAILED)
        << "a line without its end";
    EXPECT_EQ(act_vob_modcnt::set_line(module, "garbage\n", r1, v, 5, &out), TBS_ST_FAILED);
    bool found = true;
    // drop_line removes only the line whose root and VOB both match, r1 and v here, and reports
    // through found that one was there.
    ASSERT_EQ(act_vob_modcnt::drop_line(module, l(n, w, 1) + l(text_of(r1), v, 2), r1, v, &out, &found), TBS_ST_OK);
    EXPECT_TRUE(found);
    EXPECT_EQ(out, l(n, w, 1));
}

}  // namespace
