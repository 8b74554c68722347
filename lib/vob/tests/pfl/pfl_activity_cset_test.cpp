// The change sets of change-set activities in terms of versions, made through the public calls
// the checkout engine uses: checkout, check-in and uncheckout of a version, removal, the
// changes between positions, the emptiness tests, and the deletion of a Change hyperlink,
// which leaves placeholders in the change set here and at a replica that replays it; the
// well-known hyperlinks they are made of and the printable name of an object.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hvtest/messages.h"
#include "pfl/pfl_activity_fixture.h"
#include "vobstorlib/hlink.h"
#include "vobstorlib/hlink_w.h"
#include "vobstorlib/map_db.h"
#include "vobstorlib/obj_pname.h"
#include "vobstorlib/obj_rel.h"
#include "vobstorlib/vob_pfl_activity_cset.h"

namespace {

using namespace pfltest;
using vobtest::error_output;

// Procedure number of the database program whose calls are counted after a checkout; only the
// count of its calls is checked here.
constexpr u_int kArrowCreate = 143;

// Helpers over the public change-set calls. Each call works on one VOB, original_, for both the
// activity and the version, and records its write in event_.
class PflChangeSetVersions : public PflActivityWrites {
protected:
    // Adds a version to the activity's change set. A nonzero checkout records a pending checkout
    // entry; zero records a check-in, which commits the entry.
    tbs_status_t add_ver(tbs_dbid_t activity, tbs_dbid_t version, tbs_boolean_t checkout) {
        return vob_pfl_activity_cset_add_ver(original_, activity, original_, version, checkout, nullptr, &event_);
    }
    // Takes a version out of the change set. With checkout set it undoes a pending checkout; with
    // zero it removes a committed change.
    tbs_status_t rm_ver(tbs_dbid_t activity, tbs_dbid_t version, tbs_boolean_t checkout) {
        return vob_pfl_activity_cset_rm_ver(original_, activity, original_, version, checkout, nullptr, &event_);
    }
    // The Change hyperlink from the activity to the version, 0 when there is none.
    tbs_dbid_t change_of(tbs_dbid_t activity, tbs_dbid_t version) {
        vob_vob_h_t home = nullptr;
        tbs_dbid_t hlink = 0;
        const tbs_status_t status = obj_find_wk_hlink(original_, activity, original_, version, kWkChange, &home, &hlink);
        // NOT_FOUND is accepted as well as OK because several tests check that a hyperlink is
        // absent. Any other status fails the test but still returns hlink.
        EXPECT_TRUE(status == TBS_ST_OK || status == TBS_ST_NOT_FOUND) << status;
        return hlink;
    }
    // Lists the hyperlinks of the changes between positions from and to, allocated in area_. The
    // hashes that come back with them are fetched and dropped. When the call fails as expected,
    // count stays 0 and the vector is empty.
    std::vector<tbs_dbid_t> in_range(tbs_dbid_t activity, u_int from, u_int to, tbs_boolean_t *incomplete,
                                     tbs_status_t expected = TBS_ST_OK) {
        tbs_dbid_t *hlinks = nullptr;
        uint32_t *hashes = nullptr;
        u_int count = 0;
        EXPECT_EQ(vob_pfl_activity_cset_in_range(original_, activity, from, to, area_, &hlinks, &hashes, &count,
                                                 incomplete),
                  expected);
        return std::vector<tbs_dbid_t>(hlinks, hlinks + count);
    }
    struct Flags {
        // Both flags start at -1 so that a call which never writes them shows up as neither 0 nor
        // 1.
        tbs_boolean_t has_cis = -1;
        tbs_boolean_t empty = -1;
    };
    // Both emptiness tests run on every call, and each must succeed.
    Flags flags_of(tbs_dbid_t activity) {
        Flags flags;
        EXPECT_EQ(vob_pfl_activity_cset_has_cis(original_, activity, &flags.has_cis), TBS_ST_OK);
        EXPECT_EQ(vob_pfl_activity_cset_is_empty(original_, activity, &flags.empty), TBS_ST_OK);
        return flags;
    }
};

// A process VOB (type 1): the hyperlinks alone are the change set.
class PflChangeSetProcessVob : public PflChangeSetVersions {
protected:
    // A single unreplicated VOB of type 1 at feature level 7, replacing the fixture's replicated
    // type-2 VOB.
    vobtest::VobOptions vob_options() const override { return single_vob(1, 7); }
};

TEST_F(PflChangeSetVersions, CheckoutCheckinAndUncheckoutOfAVersion) {
    const tbs_dbid_t activity = make_activity("A");
    const tbs_dbid_t version = component_version()[0];
    // A second call makes a separate element, so this version is distinct from version.
    const tbs_dbid_t other = component_version()[0];
    control().reset_calls();

    ASSERT_EQ(add_ver(activity, version, 1), TBS_ST_OK);
    const tbs_dbid_t hlink = change_of(activity, version);
    ASSERT_NE(hlink, 0u);
    // The checkout made exactly one hyperlink through the database program.
    EXPECT_EQ(control().calls(DB_PROGRAM, kArrowCreate), 1u);
    State state = state_of(original_, activity);
    ASSERT_EQ(state.entries.size(), 1u);
    EXPECT_EQ(state.entries[0].kind, kAdd);
    // A checkout entry lies beyond the modification count, so the count stays 0 while the entry is
    // pending.
    EXPECT_EQ(state.mod_count, 0u) << "pending";
    const tbs_dbid_t arrow = state.entries[0].dbid;

    // The check-in finds the same hyperlink and commits its entry.
    ASSERT_EQ(add_ver(activity, version, 0), TBS_ST_OK);
    EXPECT_EQ(change_of(activity, version), hlink);
    EXPECT_EQ(control().calls(DB_PROGRAM, kArrowCreate), 1u) << "no second hyperlink";
    state = state_of(original_, activity);
    ASSERT_EQ(state.entries.size(), 1u);
    // The check-in reuses the same arrow rather than adding an entry, and the modification count
    // rises from 0 to 1 to commit it.
    EXPECT_EQ(state.entries[0].dbid, arrow);
    EXPECT_EQ(state.mod_count, 1u);
    tbs_boolean_t in = 0;
    ASSERT_EQ(vob_pfl_activity_ver_in_cset(original_, activity, original_, version, &in), TBS_ST_OK);
    EXPECT_EQ(in, 1);

    // An uncheckout drops the pending entry and the hyperlink.
    ASSERT_EQ(add_ver(activity, other, 1), TBS_ST_OK);
    ASSERT_NE(change_of(activity, other), 0u);
    // Undoing the checkout removes the hyperlink that the checkout made.
    ASSERT_EQ(rm_ver(activity, other, 1), TBS_ST_OK);
    EXPECT_EQ(change_of(activity, other), 0u);
    // The change set, the count and the process variable are back to what they were right after
    // the check-in.
    EXPECT_EQ(state_of(original_, activity), state);
    // No call leaves a transaction open on the handle.
    EXPECT_EQ(map_db_trans_in_progress(original_), 0);
}

TEST_F(PflChangeSetVersions, FailuresNameTheirCause) {
    const tbs_dbid_t activity = make_activity("A");
    // A version whose element has no component root, so the add fails its component check.
    const tbs_dbid_t loose = component_version(false)[0];
    const tbs_dbid_t unlinked = component_version()[0];
    {
        hvtest::Messages messages;
        EXPECT_EQ(add_ver(activity, loose, 1), TBS_ST_FAILED);
        EXPECT_NE(messages.err.find("Version being added to change set appears not to be in a component."),
                  std::string::npos)
            << messages.err;
        EXPECT_NE(messages.err.find(error_output("Unable to add version to activity change set.\n")),
                  std::string::npos);
        // The Change hyperlink is created before the component check fails, and the failure does
        // not remove it. The change set still gets no entry.
        EXPECT_NE(change_of(activity, loose), 0u) << "the hyperlink made first stays";
        EXPECT_TRUE(state_of(original_, activity).entries.empty());
    }
    hvtest::Messages messages;
    // A version with no Change hyperlink gives NOT_FOUND, and the only message is the generic
    // removal error.
    EXPECT_EQ(rm_ver(activity, unlinked, 1), TBS_ST_NOT_FOUND);
    EXPECT_EQ(messages.err, error_output("Unable to remove version from activity change set.\n"));
    messages.err.clear();
    // The hyperlink left over from the failed add lets this removal reach the component check,
    // which then fails.
    EXPECT_EQ(rm_ver(activity, loose, 0), TBS_ST_FAILED);
    EXPECT_NE(messages.err.find("Version being removed from change set appears not to be in a component."),
              std::string::npos)
        << messages.err;
}

TEST_F(PflChangeSetVersions, RangesAndEmptinessOverCommittedChanges) {
    const tbs_dbid_t activity = make_activity("A");
    const tbs_dbid_t a = component_version()[0];
    EXPECT_EQ(flags_of(activity).empty, 1) << "a new activity";

    // Add A, remove A, add A: A once.
    ASSERT_EQ(add_ver(activity, a, 0), TBS_ST_OK);
    ASSERT_EQ(rm_ver(activity, a, 0), TBS_ST_OK);
    Flags flags = flags_of(activity);
    EXPECT_EQ(flags.has_cis, 0);
    // The committed add and the committed remove cancel each other, so nothing is left committed.
    EXPECT_EQ(flags.empty, 1) << "every committed add was removed again";
    ASSERT_EQ(add_ver(activity, a, 0), TBS_ST_OK);
    const tbs_dbid_t arrow = state_of(original_, activity).entries[0].dbid;
    tbs_boolean_t incomplete = -1;
    // The range 0 to 3 covers the three committed steps. Only the surviving arrow of A is listed,
    // and the list is complete.
    EXPECT_EQ(in_range(activity, 0, 3, &incomplete), std::vector<tbs_dbid_t>{arrow});
    EXPECT_EQ(incomplete, 0);
    // An empty range lists nothing.
    EXPECT_TRUE(in_range(activity, 0, 0, &incomplete).empty());
    {
        hvtest::Messages messages;
        // After three committed steps, 4 runs past the count, so the call fails and lists nothing.
        EXPECT_TRUE(in_range(activity, 0, 4, &incomplete, TBS_ST_FAILED).empty()) << "past the count";
    }
    flags = flags_of(activity);
    EXPECT_EQ(flags.has_cis, 1);
    EXPECT_EQ(flags.empty, 0);

    // Only a checkout: not empty, nothing committed.
    const tbs_dbid_t fresh = make_activity("B");
    ASSERT_EQ(add_ver(fresh, component_version()[0], 1), TBS_ST_OK);
    flags = flags_of(fresh);
    EXPECT_EQ(flags.has_cis, 0);
    EXPECT_EQ(flags.empty, 0);
}

// Deleting a Change hyperlink takes its arrow out of the activity's change set: committed
// entries stay as placeholders, the range over them is incomplete; a replica that replays the
// deletion does the same to its copy.
TEST_F(PflChangeSetVersions, DeletedChangeHyperlinksLeavePlaceholdersHereAndAtTheReplica) {
    tbs_dbid_t activity = 0;
    // The activity is replayed at the second replica; copy is its dbid there.
    const tbs_dbid_t copy = replicated_activity(&activity);
    ASSERT_NE(copy, 0u);
    // Four versions with their Change hyperlinks at both replicas, as their replay would make
    // them: three committed, the fourth checked out.
    std::vector<std::vector<tbs_dbid_t>> versions;
    std::vector<std::vector<tbs_dbid_t>> arrows;
    for (int i = 0; i < 4; ++i) {
        // Each version is made under one oid at both replicas.
        versions.push_back(component_version(true, 2));
        tbs_oid_t oid{};
        ASSERT_EQ(map_obj_get_oid(original_, versions.back()[0], &oid), TBS_ST_OK);
        // The same hyperlink at both replicas: arrows[i][0] is the arrow at the original and
        // arrows[i][1] the arrow at the second replica.
        arrows.push_back(change_link(activity, vob_oid_, 2, oid));
        // The first three entries are committed and the fourth, with i equal to 3, is a pending
        // checkout.
        ASSERT_EQ(add(activity, kAdd, arrows.back()[0], i == 3 ? 1 : 0), TBS_ST_OK);
    }
    std::vector<oplogtest::ReceivedEntry> entries = sent();
    ASSERT_EQ(entries.size(), 4u);
    // The replay starts just before the first of the four log entries.
    replay_from(entries[0].oplog_id - 1);
    for (oplogtest::ReceivedEntry &entry : entries) {
        // Everything the replay needs comes from the log entry, so the other arguments are zero or
        // null.
        ASSERT_EQ(pfl_activity_cset_add_ent(second_, 0, 0, 0, nullptr, 0, 0, nullptr, entry.entry()), TBS_ST_OK);
    }

    // This deletes two committed hyperlinks (0 and 2) and the pending one (3). Only version 1
    // keeps its hyperlink.
    for (const int i : {0, 2, 3}) {
        ASSERT_EQ(hlink_delete(original_, change_of(activity, versions[i][0]), 0, 0, 1, 1, 0, &event_, nullptr, 1),
                  TBS_ST_OK);
    }
    State here = state_of(original_, activity);
    // The pending entry is dropped entirely. The two deleted committed entries stay in place with
    // dbid 0, so positions and the count of 3 are unchanged.
    ASSERT_EQ(here.entries.size(), 3u) << "the pending entry is gone";
    EXPECT_EQ(here.entries[0].dbid, 0u);
    EXPECT_EQ(here.entries[1].dbid, arrows[1][0]);
    EXPECT_EQ(here.entries[2].dbid, 0u);
    EXPECT_EQ(here.mod_count, 3u);
    tbs_boolean_t incomplete = 0;
    // The range skips the two placeholders, lists only arrow 1 and reports itself incomplete.
    EXPECT_EQ(in_range(activity, 0, 3, &incomplete), std::vector<tbs_dbid_t>{arrows[1][0]});
    EXPECT_EQ(incomplete, 1);

    // Each deletion sends one removal log entry to be replayed at the second replica.
    std::vector<oplogtest::ReceivedEntry> removals = sent();
    ASSERT_EQ(removals.size(), 3u);
    for (oplogtest::ReceivedEntry &entry : removals) {
        ASSERT_EQ(entry.op, VOB_OPLOG_OP_RMHLINK);
        ASSERT_EQ(hlink_delete(second_, 0, 0, 0, 0, 0, 0, nullptr, entry.entry(), 1), TBS_ST_OK);
    }
    State there = state_of(second_, copy);
    ASSERT_EQ(there.entries.size(), 3u);
    EXPECT_EQ(there.entries[0].dbid, 0u);
    // The second replica keeps its own arrow for the surviving hyperlink and placeholders where
    // the other two were.
    EXPECT_EQ(there.entries[1].dbid, arrows[1][1]);
    EXPECT_EQ(there.entries[2].dbid, 0u);
    EXPECT_EQ(there.mod_count, 3u);
}

TEST_F(PflChangeSetVersions, WellKnownHyperlinksAndTheCallersTransaction) {
    const tbs_dbid_t activity = make_activity("A");
    const tbs_dbid_t version = component_version()[0];
    // made starts at 99 so the test can see the failing call reset it to 0.
    tbs_dbid_t made = 99;
    {
        hvtest::Messages messages;
        // The local-replica well-known object is not a hyperlink type, so the call refuses it with
        // INVALID_ARG.
        EXPECT_EQ(hlink_create_wk(original_, activity, original_, version, MAP_WKOBJ_LOCAL_REPLICA, &event_, &made),
                  TBS_ST_INVALID_ARG)
            << "not a hyperlink type";
        EXPECT_EQ(made, 0u);
    }
    db_db_h_t token = nullptr;
    // The caller holds a read transaction on the same VOB.
    ASSERT_EQ(map_db_start_trans(original_, DB_AREA_MAIN, DB_INTENT_READ, &token), TBS_ST_OK);
    {
        hvtest::Messages messages;
        // Inside the caller's read transaction the creation fails, and no hyperlink is left
        // behind.
        EXPECT_EQ(hlink_create_wk(original_, activity, original_, version, kWkChange, &event_, &made), TBS_ST_FAILED);
        EXPECT_NE(messages.err, "") << "logged as an internal error";
        EXPECT_EQ(change_of(activity, version), 0u);
    }
    // With another VOB the open transaction is ended for the creation and started again after
    // it (here the creation is refused: a Change hyperlink must end at a version).
    vob_vob_h_t other = open_other_vob();
    tbs_dbid_t other_root = 0;
    ASSERT_EQ(map_get_wk_obj(other, MAP_WKOBJ_ROOT_DIR, &other_root), TBS_ST_OK);
    {
        hvtest::Messages messages;
        // The target here is the other VOB's root directory, which is not a version.
        EXPECT_EQ(hlink_create_wk(original_, activity, other, other_root, kWkChange, &event_, &made), TBS_ST_FAILED);
    }
    int area = 0;
    int intent = 0;
    int level = 0;
    // Level 1 means exactly the caller's single transaction is open after the creation attempt.
    ASSERT_EQ(map_get_curr_trans_info(original_, &area, &intent, &level), TBS_ST_OK);
    EXPECT_EQ(level, 1) << "the caller's transaction is open again";
    EXPECT_EQ(map_db_end_trans(original_, &token), TBS_ST_OK);
}

TEST_F(PflChangeSetVersions, AnyNameOfAnObject) {
    const tbs_dbid_t activity = make_activity("A");
    const tbs_dbid_t version = component_version()[0];
    ASSERT_EQ(add_ver(activity, version, 1), TBS_ST_OK);
    const tbs_dbid_t hlink = change_of(activity, version);
    // The hyperlink's identifier string, which is the expected printable name for a hyperlink.
    char idstr[1024] = "";
    ASSERT_EQ(hlink_get_idstr(original_, hlink, sizeof idstr, idstr), TBS_ST_OK);
    tbs_dbid_t vob_object = 0;
    ASSERT_EQ(map_get_wk_obj(original_, MAP_WKOBJ_VOB, &vob_object), TBS_ST_OK);
    const struct {
        const char *name;
        tbs_dbid_t object;
        std::string expected;
    } cases[] = {
        {"a named object", activity, "A"},
        {"a hyperlink", hlink, idstr},
        {"the VOB object", vob_object, map_get_any_vob_name(original_)},
        {"a version without a view", version, "?"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The buffer starts as "x" so that each case shows the call overwrote it.
        char name[1024] = "x";
        ASSERT_EQ(vob_obj_get_any_name(original_, c.object, nullptr, 1, sizeof name, name), TBS_ST_OK);
        EXPECT_EQ(name, c.expected);
    }
    hvtest::Messages messages;
    char small[2] = "";
    // The name "?" needs two bytes with its terminator, so a size of 1 gives NAME_TOO_LONG.
    EXPECT_EQ(vob_obj_get_any_name(original_, version, nullptr, 1, 1, small), TBS_ST_NAME_TOO_LONG);
}

TEST_F(PflChangeSetProcessVob, OnlyTheHyperlinkIsTheChange) {
    // A change-set activity stored directly, because the writes refuse to create one in this VOB
    // type.
    const tbs_dbid_t activity = stored_activity("A");
    ASSERT_NE(activity, 0u);
    const tbs_dbid_t version = component_version()[0];
    ASSERT_EQ(add_ver(activity, version, 1), TBS_ST_OK);
    EXPECT_NE(change_of(activity, version), 0u);
    // The check-in finds the hyperlink the checkout made and succeeds.
    EXPECT_EQ(add_ver(activity, version, 0), TBS_ST_OK) << "the check-in finds it";
    ASSERT_EQ(rm_ver(activity, version, 1), TBS_ST_OK);
    EXPECT_EQ(change_of(activity, version), 0u);
    hvtest::Messages messages;
    tbs_boolean_t flag = -1;
    // Change-set queries are refused outright on this VOB type, with a message naming the
    // operation.
    EXPECT_EQ(vob_pfl_activity_cset_has_cis(original_, activity, &flag), TBS_ST_FAILED);
    EXPECT_EQ(messages.err, error_output("Operation \"vob_pfl_activity_cset_has_cis\" not valid on non-PFL project "
                                         "VOBs.\n"));
}

}  // namespace
