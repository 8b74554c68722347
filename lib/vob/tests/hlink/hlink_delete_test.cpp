// Hyperlink deletion: inside one VOB and across two, a link whose far VOB cannot be reached,
// the local-copy flag of a GlobalDefinition end, and the replay of a half-link's entry.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hlink/hlink_vobs_fixture.h"
#include "hvtest/messages.h"
#include "kssvclib/credutl.h"
#include "oplog/received_entry.h"
#include "replica/replica_write_fixture.h"
#include "vobstorlib/event.h"
#include "vobstorlib/hlink_w.h"
#include "vobstorlib/map_db.h"
#include "vobstorlib/map_mode.h"
#include "vobstorlib/ob.h"
#include "vobstorlib/obj.h"
#include "vobstorlib/obj_rel.h"
#include "vobstorlib/obj_w.h"
#include "vobstorlib/vob_hlink.h"
#include "vobstorlib/vob_obj_w.h"
#include "vobstorlib/oplog.h"
#include "vobstorlib/trtype.h"
#include "vobstorlib/vob_trtype.h"

namespace vobtest {
namespace {

// The op code passed to obj_find_md_event when looking for an rmhlink event on an end.
constexpr vob_op_t kOpRmhlink = 25;
constexpr int kWkGlobalDefinition = 24;
constexpr int kWkIndependentGuard = 26;

// Builds on the replicated two-VOB fixture, with helpers that read rmhlink entries and events back
// and make Merge links from a_.
class HlinkDelete : public ReplicatedHlinkVobsTest {
protected:
    // The hyperlink oids of the "rmhlink" entries in the log of replica index.
    std::vector<tbs_oid_t> rmhlink_entries(std::size_t index) {
        // The whole log of the replica is re-read on each call, so the counts include entries
        // written by earlier steps of the same test.
        std::vector<oplogtest::ReceivedEntry> log;
        oplogtest::read_log(host_, replica(index), &log);
        std::vector<tbs_oid_t> oids;
        for (const oplogtest::ReceivedEntry &entry : log) {
            if (entry.op != VOB_OPLOG_OP_RMHLINK) continue;
            // Only rmhlink entries are decoded, and only their hyperlink oid is kept, in log
            // order.
            replicatest::Decoded decoded(entry.body);
            oids.push_back(decoded.body.body.rmhlink.hlink_oid);
        }
        return oids;
    }
    // The comment of the object's "rmhlink" event naming type; "<none>" without one.
    std::string rmhlink_comment(vob_vob_h_t vobh, tbs_dbid_t object, tbs_dbid_t type) {
        vob_event_info_t info{};
        if (obj_find_md_event(vobh, object, kOpRmhlink, type, STG_AREA_HEAP, nullptr, &info) != TBS_ST_OK) {
            return "<none>";
        }
        std::string comment = info.comment != nullptr ? info.comment : "";
        event_info_free(vobh, &info);
        return comment;
    }
    bool exists(vob_vob_h_t vobh, tbs_dbid_t object) {
        tbs_oid_t oid{};
        // An object counts as existing when its dbid still maps to an oid in that VOB.
        return map_obj_get_oid(vobh, object, &oid) == TBS_ST_OK;
    }
    // A Merge hyperlink from a_ to end in vobh (type: the Merge type there).
    tbs_dbid_t merge_to(vob_vob_h_t vobh, tbs_dbid_t end, tbs_dbid_t type) {
        tbs_dbid_t made = 0;
        // A failed create records a test failure and returns 0, which the callers check with
        // ASSERT_NE.
        EXPECT_EQ(hlink_create(vobh_, a_, merge_, nullptr, vobh, end, type, nullptr, 0, 0, 0, 0, 0, 0, &event_, nullptr,
                               &made),
                  TBS_ST_OK);
        return made;
    }
    // The far end is in the other VOB, and its type is that VOB's Merge type.
    tbs_dbid_t merge_across(tbs_dbid_t end) { return merge_to(other_, end, other_merge_); }
};

TEST_F(HlinkDelete, OneVobLinkLosesItsArrowWithOneEntryAndEventsOnBothEnds) {
    const tbs_dbid_t b = add_object(VOB_MTYPE_FILE_ELEM, "b");
    // Builds a one-VOB Merge link from a_ to a new element b; its oid is taken before deletion,
    // since the object is gone afterwards.
    const tbs_dbid_t made = merge_to(vobh_, b, merge_);
    ASSERT_NE(made, 0u);
    const tbs_oid_t oid = oid_of(made);
    // Deleted by dbid, with the fifth argument set to 1.
    ASSERT_EQ(hlink_delete(vobh_, made, 0, 0, 1, 0, 0, &event_, nullptr, 1), TBS_ST_OK);
    EXPECT_EQ(arrows_at(vobh_, a_, merge_, OBJ_HLINK_FROM_OBJ), 0);
    EXPECT_EQ(arrows_at(vobh_, b, merge_, OBJ_HLINK_TO_OBJ), 0);
    EXPECT_FALSE(exists(vobh_, made));
    // One entry in replica 0 carries the deleted link's oid, and replica 1 gets none.
    const std::vector<tbs_oid_t> here = rmhlink_entries(0);
    ASSERT_EQ(here.size(), 1u);
    EXPECT_TRUE(tbs_oid_eq(&here[0], &oid));
    EXPECT_EQ(rmhlink_entries(1).size(), 0u);
    // Both ends get an rmhlink event whose comment starts the link's identity with "Merge@".
    for (const tbs_dbid_t end : {a_, b}) {
        const std::string comment = rmhlink_comment(vobh_, end, merge_);
        EXPECT_NE(comment.find("Removed hyperlink \"Merge@"), std::string::npos) << comment;
    }
}

TEST_F(HlinkDelete, CrossVobLinkLosesBothArrowsWithAnEntryInEachVob) {
    const std::vector<tbs_dbid_t> ends = other_objects(2);
    // By dbid in the hyperlink's VOB, and by the far VOB's handle.
    for (const bool by_far_handle : {false, true}) {
        SCOPED_TRACE(by_far_handle ? "by the far handle" : "by dbid");
        const tbs_dbid_t end = ends[by_far_handle ? 1 : 0];
        const tbs_dbid_t made = merge_across(end);
        ASSERT_NE(made, 0u);
        const tbs_oid_t oid = oid_of(made);
        tbs_dbid_t far = 0;
        // The far VOB finds its arrow by the hyperlink oid, giving the handle used by the second
        // deletion form.
        ASSERT_EQ(hlink_find_arrow(other_, &oid, &far), TBS_ST_OK);
        // By handle, the call goes through the other VOB with a zero dbid and 1 in the sixth
        // argument; by dbid, it goes through this VOB.
        const tbs_status_t status = by_far_handle
                                        ? hlink_delete(other_, 0, far, 0, 1, 1, 0, &event_, nullptr, 1)
                                        : hlink_delete(vobh_, made, 0, 0, 1, 0, 0, &event_, nullptr, 1);
        ASSERT_EQ(status, TBS_ST_OK);
        EXPECT_EQ(arrows_at(vobh_, a_, merge_, OBJ_HLINK_FROM_OBJ), 0);
        EXPECT_EQ(arrows_at(other_, end, other_merge_, OBJ_HLINK_TO_OBJ), 0) << "the half-link";
        EXPECT_FALSE(exists(vobh_, made));
        EXPECT_NE(rmhlink_comment(other_, end, other_merge_).find("Removed hyperlink"), std::string::npos);
        const std::vector<tbs_oid_t> here = rmhlink_entries(0);
        const std::vector<tbs_oid_t> there = rmhlink_entries(1);
        ASSERT_FALSE(here.empty());
        ASSERT_FALSE(there.empty());
        // Each VOB's newest entry names the link just deleted, whichever form deleted it.
        EXPECT_TRUE(tbs_oid_eq(&here.back(), &oid));
        EXPECT_TRUE(tbs_oid_eq(&there.back(), &oid));
    }
    // After both passes each log holds two rmhlink entries.
    EXPECT_EQ(rmhlink_entries(0).size(), 2u);
    EXPECT_EQ(rmhlink_entries(1).size(), 2u);
}

TEST_F(HlinkDelete, ARefusedHomeEndLeavesTheFarHalfLinkInPlace) {
    const tbs_dbid_t end = other_objects(1)[0];
    const tbs_dbid_t made = merge_across(end);
    ASSERT_NE(made, 0u);
    // a_ is locked and privilege is dropped, so the deletion is refused at the home end.
    ASSERT_EQ(obj_lock(vobh_, a_, 0, 0, nullptr, 0, &event_, 0, nullptr), TBS_ST_OK);
    credutl_set_privileged_override(0);
    {
        hvtest::Messages messages;
        EXPECT_NE(hlink_delete(vobh_, made, 0, 0, 1, 0, 0, &event_, nullptr, 1), TBS_ST_OK);
    }
    // Privilege is restored to 1 before the checks, for later fixture use.
    credutl_set_privileged_override(1);
    // The refusal must come before the far VOB is written: the far arrow, the home arrow and
    // replica 1's log all stay as they were.
    EXPECT_EQ(arrows_at(other_, end, other_merge_, OBJ_HLINK_TO_OBJ), 1) << "the far half-link";
    EXPECT_EQ(arrows_at(vobh_, a_, merge_, OBJ_HLINK_FROM_OBJ), 1);
    EXPECT_TRUE(rmhlink_entries(1).empty());
}

TEST_F(HlinkDelete, ALinkIntoAnUnreachableVobIsRefusedByDbidAndRemovedByHandle) {
    // link_to_gone gives a Merge link from a_ whose far VOB cannot be reached, together with its
    // hyperlink dbid and its arrow handle.
    const Link link = link_to_gone(a_);
    {
        hvtest::Messages messages;
        // By dbid, the unreachable end stops the deletion with a message, and nothing is removed
        // or logged.
        EXPECT_EQ(hlink_delete(vobh_, link.hlink, 0, 0, 1, 0, 0, &event_, nullptr, 1), TBS_ST_FAILED);
        EXPECT_NE(messages.err.find("Can't delete hyperlink because one of its objects is not available."),
                  std::string::npos)
            << messages.err;
    }
    EXPECT_EQ(arrows_at(vobh_, a_, merge_, OBJ_HLINK_FROM_OBJ), 1) << "nothing removed";
    EXPECT_TRUE(rmhlink_entries(0).empty());
    // Through the arrow handle, with the sixth argument set to 1, the same link is removed and
    // logged once.
    ASSERT_EQ(hlink_delete(vobh_, 0, link.handle, 0, 1, 1, 0, &event_, nullptr, 1), TBS_ST_OK);
    EXPECT_EQ(arrows_at(vobh_, a_, merge_, OBJ_HLINK_FROM_OBJ), 0);
    EXPECT_FALSE(exists(vobh_, link.hlink));
    EXPECT_EQ(rmhlink_entries(0).size(), 1u);
}

TEST_F(HlinkDelete, AGlobalDefinitionLinkAcrossVobsClearsTheLocalCopyFlag) {
    // The GlobalDefinition type is well-known object 24 in each VOB.
    const tbs_dbid_t here_type = wk(kWkGlobalDefinition);
    tbs_dbid_t there_type = 0;
    ASSERT_EQ(map_get_wk_obj(other_, kWkGlobalDefinition, &there_type), TBS_ST_OK);
    tbs_dbid_t local = 0;
    ASSERT_EQ(map_get_wk_obj(vobh_, MAP_WKOBJ_LOCAL_REPLICA, &local), TBS_ST_OK);
    // This VOB only (the far arrow stays, nothing said); across both VOBs with the eclipse
    // warning, the test VOB being the administrative VOB's client.
    for (const bool this_vob_only : {true, false}) {
        SCOPED_TRACE(this_vob_only ? "this VOB only" : "both VOBs");
        // A local copy here, its GlobalDefinition hyperlink to a type of the other VOB.
        const tbs_dbid_t copy = add_object(VOB_MTYPE_FILE_ELEM, this_vob_only ? "copy1" : "copy2");
        const tbs_dbid_t global = other_objects(1)[0];
        // The copy is marked local, and the deletion must clear that flag.
        ASSERT_EQ(obj_set_flag(vobh_, copy, OBJ_FLAG_LOCAL, 1), TBS_ST_OK);
        tbs_oid_t global_oid{};
        ASSERT_EQ(map_obj_get_oid(other_, global, &global_oid), TBS_ST_OK);
        const tbs_oid_t copy_oid = oid_of(copy);
        tbs_dbid_t hlink = 0;
        tbs_oid_t hlink_oid{};
        // The hyperlink object and its arrow are written straight into the database, mastered by
        // the local replica, with the copy as from-end and the other VOB's object as to-end.
        write([&](db_db_h_t token) {
            db_dbid_t arrow = 0;
            ASSERT_EQ(db_obj_create(token, nullptr, VOB_MTYPE_HLINK, nullptr, here_type, local, nullptr, &hlink),
                      DB_OK);
            ASSERT_EQ(db_obj_get_oid(token, hlink, &hlink_oid), DB_OK);
            ASSERT_EQ(db_arrow_create(token, here_type, &here_, &hlink_oid, &here_, &copy_oid, &there_, &global_oid,
                                      &arrow),
                      DB_OK);
        });
        // The matching half arrow in the other VOB carries the same hyperlink oid and ends.
        write_in(other_, [&](db_db_h_t token) {
            db_dbid_t arrow = 0;
            ASSERT_EQ(db_arrow_create(token, there_type, &here_, &hlink_oid, &here_, &copy_oid, &there_, &global_oid,
                                      &arrow),
                      DB_OK);
        });
        hvtest::Messages messages;
        // The fifth and seventh arguments are swapped between the passes, with 1 in the fifth for
        // both VOBs and 1 in the seventh for this VOB only.
        ASSERT_EQ(hlink_delete(vobh_, hlink, 0, 0, this_vob_only ? 0 : 1, 0, this_vob_only ? 1 : 0, &event_, nullptr,
                               1),
                  TBS_ST_OK);
        int flag = 1;
        ASSERT_EQ(obj_get_flag(vobh_, copy, OBJ_FLAG_LOCAL, &flag), TBS_ST_OK);
        EXPECT_EQ(flag, 0);
        EXPECT_EQ(arrows_at(vobh_, copy, here_type, OBJ_HLINK_FROM_OBJ), 0);
        // The far to-arrow remains only in the this-VOB-only pass.
        EXPECT_EQ(arrows_at(other_, global, there_type, OBJ_HLINK_TO_OBJ), this_vob_only ? 1 : 0);
        const bool warned = messages.err.find("Removal of the hyperlink has eclipsed global definition of") !=
                            std::string::npos;
        EXPECT_EQ(warned, !this_vob_only) << messages.err;
    }
}

TEST_F(HlinkDelete, TheLastGuardClearsTheGuardedFlag) {
    const tbs_dbid_t guarded = add_object(VOB_MTYPE_FILE_ELEM, "guarded");
    // Two guard links of well-known type 26 run from a_ to the guarded element, and the guarded
    // flag is set by hand.
    const std::vector<Hlink> guards = add_hlinks(wk(kWkIndependentGuard), a_, guarded, 2);
    ASSERT_EQ(obj_set_flag(vobh_, guarded, OBJ_FLAG_GUARDED, 1), TBS_ST_OK);
    int count = 0;
    ASSERT_EQ(hlink_count_guards(vobh_, guarded, &count), TBS_ST_OK);
    EXPECT_EQ(count, 2);
    for (std::size_t i = 0; i < guards.size(); ++i) {
        // After each deletion the flag stays 1 while a guard remains, and it becomes 0 after the
        // last one.
        ASSERT_EQ(hlink_delete(vobh_, guards[i].hlink, 0, 1, 0, 1, 0, &event_, nullptr, 1), TBS_ST_OK);
        int flag = -1;
        ASSERT_EQ(obj_get_flag(vobh_, guarded, OBJ_FLAG_GUARDED, &flag), TBS_ST_OK);
        EXPECT_EQ(flag, i + 1 < guards.size() ? 1 : 0) << "after guard " << i;
    }
}

// Change sets are kept by process VOBs only: a Change hyperlink whose from-end lies in a VOB of
// any other type is an internal error, and its deletion leaves everything in place.
TEST_F(HlinkDelete, AChangeHyperlinkFromAnOrdinaryVobIsAnInternalErrorAndStays) {
    int type = -1;
    ASSERT_EQ(map_get_vob_type(vobh_, &type), TBS_ST_OK);
    // Type 0 is required, since the expected message names "Unknown VOB type: 0.".
    ASSERT_EQ(type, 0);
    constexpr int kWkChange = 25;
    const tbs_dbid_t b = add_object(VOB_MTYPE_FILE_ELEM, "b");
    // Well-known object 25 is the Change type, linked from a_ to b.
    const Hlink change = add_hlinks(wk(kWkChange), a_, b)[0];
    hvtest::Messages messages;
    EXPECT_EQ(hlink_delete(vobh_, change.hlink, 0, 1, 0, 1, 0, &event_, nullptr, 1), TBS_ST_FAILED);
    EXPECT_NE(messages.err.find("Unknown VOB type: 0."), std::string::npos) << messages.err;
    // The failure leaves the hyperlink, its from-arrow, any rmhlink event and the log untouched.
    EXPECT_TRUE(exists(vobh_, change.hlink));
    EXPECT_EQ(arrows_at(vobh_, a_, wk(kWkChange), OBJ_HLINK_FROM_OBJ), 1);
    EXPECT_EQ(rmhlink_comment(vobh_, b, wk(kWkChange)), "<none>");
    EXPECT_TRUE(rmhlink_entries(0).empty());
    // The failed call must not leave a transaction open.
    EXPECT_FALSE(map_db_trans_in_progress(vobh_));
}

TEST_F(HlinkDelete, ANewOidOfAnObjectWithCrossVobLinksRepointsItsArrowsHere) {
    const tbs_dbid_t end = other_objects(1)[0];
    const tbs_dbid_t made = merge_across(end);
    ASSERT_NE(made, 0u);
    tbs_oid_t fresh{};
    // Any oid different from a_'s current one will do; only two bytes are set.
    fresh.bytes[0] = 0x5a;
    fresh.bytes[15] = 0x01;
    ASSERT_EQ(obj_set_oid(vobh_, a_, &fresh), TBS_ST_OK);
    const tbs_oid_t hlink_oid = oid_of(made);
    hlink_arrow_t arrow{};
    // The arrow found by the hyperlink oid must now name the new oid as its from-end, and a_ still
    // counts one Merge from-arrow.
    ASSERT_EQ(hlink_oid_get_arrow(vobh_, &hlink_oid, &arrow), TBS_ST_OK);
    EXPECT_TRUE(tbs_oid_eq(&arrow.from_obj, &fresh));
    EXPECT_EQ(arrows_at(vobh_, a_, merge_, OBJ_HLINK_FROM_OBJ), 1);
}

TEST_F(HlinkDelete, IdentityStringsNameTheirHyperlink) {
    const tbs_dbid_t b = add_object(VOB_MTYPE_FILE_ELEM, "b");
    const tbs_dbid_t made = merge_to(vobh_, b, merge_);
    ASSERT_NE(made, 0u);
    // Identity strings take the form type@dbid@vob-tag, and each case gives the text, whether a
    // handle is passed, the expected status, and whether the "Invalid hyperlink identifier"
    // message is expected.
    const std::string number = std::to_string(made);
    const std::string long_path(2000, 'p');
    struct Case {
        std::string text;
        bool with_handle;
        tbs_status_t status;
        bool message;
    };
    const Case cases[] = {
        {"Merge@" + number + "@/vobs/test", false, TBS_ST_OK, false},
        {"Merge@" + number + "@  /vobs/test", true, TBS_ST_OK, false},
        {"Merge@" + std::to_string(a_) + "@/vobs/test", false, TBS_ST_NOT_FOUND, false},
        {"Merge@0@/vobs/test", false, TBS_ST_NOT_FOUND, false},
        {"Integrate@" + number + "@/vobs/test", false, TBS_ST_NOT_FOUND, false},
        {"Merge@" + number + "@/vobs/nowhere", false, TBS_ST_NOT_FOUND, false},
        {"Merge", false, TBS_ST_FAILED, true},
        {"Merge", true, TBS_ST_NOT_FOUND, false},
        {"Merge@" + number + "@" + long_path, false, TBS_ST_FAILED, true},
        {std::string(300, 'M') + "@" + number + "@/vobs/test", true, TBS_ST_NOT_FOUND, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text.substr(0, 60));
        hvtest::Messages messages;
        vob_vob_h_t found_vobh = nullptr;
        // found starts at 99, so every case that is not OK must reset it to 0.
        tbs_dbid_t found = 99;
        EXPECT_EQ(hlink_lookup_idstr(c.text.c_str(), c.with_handle ? vobh_ : nullptr, &found_vobh, &found), c.status);
        EXPECT_EQ(found, c.status == TBS_ST_OK ? made : 0u);
        if (c.status == TBS_ST_OK) {
            EXPECT_NE(found_vobh, nullptr);
        }
        EXPECT_EQ(messages.err.find("Invalid hyperlink identifier") != std::string::npos, c.message) << messages.err;
    }
}

TEST_F(HlinkDelete, AReplayedEntryRemovesOnlyTheHalfLinkOfALinkFromAnotherVob) {
    const tbs_dbid_t end = other_objects(1)[0];
    const tbs_dbid_t made = merge_across(end);
    ASSERT_NE(made, 0u);
    tbs_dbid_t local = 0;
    // The entry is stamped as received from the other VOB's local replica and names the hyperlink
    // that lives in this VOB.
    ASSERT_EQ(map_get_wk_obj(other_, MAP_WKOBJ_LOCAL_REPLICA, &local), TBS_ST_OK);
    tbs_oid_t local_oid{};
    ASSERT_EQ(map_obj_get_oid(other_, local, &local_oid), TBS_ST_OK);
    vob_oplog_data_t body{};
    body.op = VOB_OPLOG_OP_RMHLINK;
    body.body.rmhlink.hlink_oid = oid_of(made);
    oplogtest::ReceivedEntry entry = replicatest::received(local_oid, body);
    const std::size_t logged = rmhlink_entries(1).size();
    // Replayed in the other VOB with a zero dbid and handle, it removes only the to-arrow there
    // and writes an event on the far end.
    ASSERT_EQ(hlink_delete(other_, 0, 0, 0, 0, 0, 0, nullptr, entry.entry(), 1), TBS_ST_OK);
    EXPECT_EQ(arrows_at(other_, end, other_merge_, OBJ_HLINK_TO_OBJ), 0) << "the half-link";
    EXPECT_NE(rmhlink_comment(other_, end, other_merge_), "<none>") << "the end event";
    EXPECT_EQ(arrows_at(vobh_, a_, merge_, OBJ_HLINK_FROM_OBJ), 1) << "the other VOB is not written";
    EXPECT_TRUE(exists(vobh_, made));
    // The received entry is kept as one more entry in replica 1's log, and replica 0 still has
    // none.
    EXPECT_EQ(rmhlink_entries(1).size(), logged + 1) << "the received entry is kept";
    EXPECT_TRUE(rmhlink_entries(0).empty());
}

TEST_F(HlinkDelete, TheReplayDriverRemovesWholeLinksAndHalfLinksAndSkipsAnEntryWithNoArrowLeft) {
    const std::vector<tbs_dbid_t> ends = other_objects(3);
    // Ends[0] -> ends[1] lies wholly in the other VOB; a_ -> ends[2] comes from this one.
    tbs_dbid_t inside = 0;
    // inside runs from ends[0] to ends[1] within the other VOB, while across runs from a_ here to
    // ends[2].
    ASSERT_EQ(hlink_create(other_, ends[0], other_merge_, nullptr, other_, ends[1], other_merge_, nullptr, 0, 0, 0, 0, 0,
                           0, &event_, nullptr, &inside),
              TBS_ST_OK);
    const tbs_dbid_t across = merge_across(ends[2]);
    ASSERT_NE(across, 0u);
    tbs_dbid_t local = 0;
    ASSERT_EQ(map_get_wk_obj(other_, MAP_WKOBJ_LOCAL_REPLICA, &local), TBS_ST_OK);
    tbs_oid_t local_oid{};
    ASSERT_EQ(map_obj_get_oid(other_, local, &local_oid), TBS_ST_OK);
    // Builds an rmhlink entry for a hyperlink's oid, stamped as received from the other VOB's
    // local replica.
    const auto entry_for = [&](vob_vob_h_t vobh, tbs_dbid_t hlink) {
        tbs_oid_t oid{};
        EXPECT_EQ(map_obj_get_oid(vobh, hlink, &oid), TBS_ST_OK);
        vob_oplog_data_t body{};
        body.op = VOB_OPLOG_OP_RMHLINK;
        body.body.rmhlink.hlink_oid = oid;
        return replicatest::received(local_oid, body);
    };
    oplogtest::ReceivedEntry whole = entry_for(other_, inside);
    oplogtest::ReceivedEntry half = entry_for(vobh_, across);
    const std::size_t logged = rmhlink_entries(1).size();

    // The first replay removes the whole link in the other VOB, both arrows and the object, and
    // writes an event at the to-end.
    ASSERT_EQ(vob_oplog_replay_entry(other_, const_cast<vob_oplog_entry_t *>(whole.entry()), nullptr, nullptr),
              TBS_ST_OK);
    EXPECT_EQ(arrows_at(other_, ends[0], other_merge_, OBJ_HLINK_FROM_OBJ), 0);
    EXPECT_EQ(arrows_at(other_, ends[1], other_merge_, OBJ_HLINK_TO_OBJ), 0);
    EXPECT_FALSE(exists(other_, inside));
    EXPECT_NE(rmhlink_comment(other_, ends[1], other_merge_), "<none>");

    // The second replay removes only the far half of across, and this VOB is left as it was.
    ASSERT_EQ(vob_oplog_replay_entry(other_, const_cast<vob_oplog_entry_t *>(half.entry()), nullptr, nullptr),
              TBS_ST_OK);
    EXPECT_EQ(arrows_at(other_, ends[2], other_merge_, OBJ_HLINK_TO_OBJ), 0) << "the half-link";
    EXPECT_EQ(arrows_at(vobh_, a_, merge_, OBJ_HLINK_FROM_OBJ), 1) << "this VOB is not written";
    EXPECT_TRUE(exists(vobh_, across));
    // Each replay adds the received entry to replica 1's log, so the count is two more than
    // before.
    EXPECT_EQ(rmhlink_entries(1).size(), logged + 2);
    EXPECT_TRUE(rmhlink_entries(0).empty());

    // Replayed again, neither finds an arrow: the driver records each as skipped (the entry
    // kept in the log) and goes on, nothing else written.
    for (oplogtest::ReceivedEntry *again : {&whole, &half}) {
        hvtest::Messages messages;
        EXPECT_EQ(vob_oplog_replay_entry(other_, const_cast<vob_oplog_entry_t *>(again->entry()), nullptr, nullptr),
                  TBS_ST_OK)
            << messages.err;
    }
    // The skipped replays are logged too, giving four entries in total.
    EXPECT_EQ(rmhlink_entries(1).size(), logged + 4);
    EXPECT_EQ(arrows_at(vobh_, a_, merge_, OBJ_HLINK_FROM_OBJ), 1);
    EXPECT_TRUE(exists(vobh_, across));
}

TEST_F(HlinkDelete, RemovingEveryTriggerTypeRemovesTheirLinksIntoAnotherVobHereOnly) {
    vob_trtype_info_t info{};
    // The trigger type is created only so that a link can start from it.
    info.kind = 1;     // pre-operation
    info.trclass = 1;  // type trigger
    tbs_dbid_t trtype = 0;
    ASSERT_EQ(trtype_create(vobh_, "linked", &info, &event_, &trtype), TBS_ST_OK);
    const tbs_dbid_t end = other_objects(1)[0];
    // link_to_other links the trigger type to the far object, and that arrow must exist before the
    // removal.
    const std::vector<Link> links = link_to_other(trtype, {end});
    ASSERT_EQ(arrows_at(other_, end, other_merge_, OBJ_HLINK_TO_OBJ), 1);
    hvtest::Messages messages;
    // Removing every trigger type also removes its hyperlink object here.
    ASSERT_EQ(vob_trtype_delete_all_trtypes_for_mkrep_imp(vobh_, &event_), TBS_ST_OK) << messages.err;
    EXPECT_FALSE(exists(vobh_, trtype));
    EXPECT_FALSE(exists(vobh_, links[0].hlink));
    // The other VOB is not written, nothing is logged: its replicas still hold the link.
    EXPECT_EQ(arrows_at(other_, end, other_merge_, OBJ_HLINK_TO_OBJ), 1);
    EXPECT_TRUE(rmhlink_entries(0).empty());
    EXPECT_TRUE(rmhlink_entries(1).empty());
}

// The same fixture, grouped for the vob_hlink and vob_obj entry points.
class VobHlinkWrite : public HlinkDelete {};

TEST_F(VobHlinkWrite, ALinkIntoAnUnreachableVobIsRefusedAndRemovedThroughItsArrow) {
    const Link link = link_to_gone(a_);
    {
        hvtest::Messages messages;
        // By dbid the public deletion refuses a link whose far VOB cannot be reached, and the
        // from-arrow stays.
        EXPECT_EQ(vob_hlink_delete(vobh_, link.hlink, nullptr, &event_), TBS_ST_FAILED);
        EXPECT_NE(messages.err.find("Can't delete hyperlink because one of its objects is not available."),
                  std::string::npos)
            << messages.err;
    }
    EXPECT_EQ(arrows_at(vobh_, a_, merge_, OBJ_HLINK_FROM_OBJ), 1);
    // Through the arrow handle the same link is removed and logged once.
    ASSERT_EQ(vob_hlink_hlinkh_delete(vobh_, link.handle, nullptr, &event_), TBS_ST_OK);
    EXPECT_EQ(arrows_at(vobh_, a_, merge_, OBJ_HLINK_FROM_OBJ), 0);
    EXPECT_EQ(rmhlink_entries(0).size(), 1u);
}

TEST_F(VobHlinkWrite, AReachableLinkThroughItsArrowMeetsTheChecksOfThePublicDeletion) {
    // A guard link of the process layer: the public deletion's protection warns a privileged
    // caller, where the broken-link road would have removed it silently as internal.
    const tbs_dbid_t guarded = add_object(VOB_MTYPE_FILE_ELEM, "guarded");
    // A guard link of well-known type 26, mastered here so that its deletion is allowed.
    const std::vector<Hlink> guards = add_hlinks(wk(kWkIndependentGuard), a_, guarded, 1);
    ASSERT_NO_FATAL_FAILURE(master_here(vobh_, guards[0].hlink, false));
    {
        hvtest::Messages messages;
        // Deletion through the handle succeeds, but the message warning against direct use of
        // these links must appear in stderr or stdout.
        EXPECT_EQ(vob_hlink_hlinkh_delete(vobh_, guards[0].handle, nullptr, &event_), TBS_ST_OK);
        EXPECT_NE((messages.err + messages.out).find("are used to implement PFL and should not be directly manipulated"),
                  std::string::npos)
            << messages.err;
    }
    EXPECT_EQ(arrows_at(vobh_, guarded, wk(kWkIndependentGuard), OBJ_HLINK_TO_OBJ), 0);
    // A user-type link goes as vob_hlink_delete would take it.
    const tbs_dbid_t b = add_object(VOB_MTYPE_FILE_ELEM, "b");
    // A Merge link deleted through its handle leaves no to-arrow at b.
    const std::vector<Hlink> merges = add_hlinks(merge_, a_, b, 1);
    ASSERT_NO_FATAL_FAILURE(master_here(vobh_, merges[0].hlink, false));
    ASSERT_EQ(vob_hlink_hlinkh_delete(vobh_, merges[0].handle, nullptr, &event_), TBS_ST_OK);
    EXPECT_EQ(arrows_at(vobh_, b, merge_, OBJ_HLINK_TO_OBJ), 0);
}

TEST_F(VobHlinkWrite, GuardCalls) {
    const tbs_dbid_t guarded = add_object(VOB_MTYPE_FILE_ELEM, "guarded");
    {
        hvtest::Messages messages;
        // With no guard to unset the call returns NOT_FOUND and prints nothing.
        EXPECT_EQ(vob_obj_unset_guard(vobh_, guarded, vobh_, a_, nullptr, &event_), TBS_ST_NOT_FOUND);
        EXPECT_EQ(messages.err, "");
    }
    const std::vector<Hlink> merges = add_hlinks(merge_, a_, guarded, 1);
    {
        hvtest::Messages messages;
        // A hyperlink object cannot be guarded, so setting a guard on one is refused with a
        // message.
        EXPECT_EQ(vob_obj_set_guard(vobh_, merges[0].hlink, vobh_, a_, nullptr, &event_), TBS_ST_FAILED);
        EXPECT_NE(messages.err.find("Cannot guard hyperlink objects"), std::string::npos) << messages.err;
    }
    {
        hvtest::Messages messages;
        // A null handle for the guarded VOB is rejected as an invalid argument.
        EXPECT_EQ(vob_obj_set_guard(nullptr, guarded, vobh_, a_, nullptr, &event_), TBS_ST_INVALID_ARG);
    }
    // An existing guard goes through the process layer's own deletion.
    add_hlinks(wk(kWkIndependentGuard), a_, guarded, 1);
    // With a guard link and the guarded flag in place, unsetting the guard clears the flag.
    ASSERT_EQ(obj_set_flag(vobh_, guarded, OBJ_FLAG_GUARDED, 1), TBS_ST_OK);
    ASSERT_EQ(vob_obj_unset_guard(vobh_, guarded, vobh_, a_, nullptr, &event_), TBS_ST_OK);
    int flag = -1;
    ASSERT_EQ(obj_get_flag(vobh_, guarded, OBJ_FLAG_GUARDED, &flag), TBS_ST_OK);
    EXPECT_EQ(flag, 0);
}

TEST_F(VobHlinkWrite, WellKnownLinksToSeveralEndsNeedEveryEndAndMakeNothingForNone) {
    const tbs_dbid_t b = add_object(VOB_MTYPE_FILE_ELEM, "b");
    vob_vob_h_t vobhs[] = {vobh_, vobh_};
    // made is filled with 7, so the checks can show that refused calls never write to it.
    tbs_dbid_t made[] = {7, 7};
    // No end: nothing to make. A null end in the list: refused before the first link is made.
    EXPECT_EQ(vob_hlink_create_wk_usebls(vobh_, a_, nullptr, nullptr, 0, kWkMerge, nullptr, nullptr, &event_, made),
              TBS_ST_OK);
    struct Case {
        const char *name;
        vob_vob_h_t vobh;
        tbs_dbid_t to;
        bool null_lists;
    } const cases[] = {
        {"null lists", vobh_, b, true},
        {"null VOB handle", nullptr, b, false},
        {"null end", vobh_, 0, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        vobhs[1] = c.vobh;
        const tbs_dbid_t tos[] = {b, c.to};
        hvtest::Messages messages;
        // Every case is refused before the first link is made, even though the first end is valid.
        EXPECT_EQ(vob_hlink_create_wk_usebls(vobh_, a_, c.null_lists ? nullptr : vobhs, c.null_lists ? nullptr : tos, 2,
                                             kWkMerge, nullptr, nullptr, &event_, made),
                  TBS_ST_INVALID_ARG);
    }
    // After the refusals a_ has no Merge from-arrow, made[0] is still 7, and no transaction is
    // left open.
    EXPECT_EQ(arrows_at(vobh_, a_, merge_, OBJ_HLINK_FROM_OBJ), 0);
    EXPECT_EQ(made[0], 7u);
    EXPECT_EQ(map_db_trans_in_progress(vobh_), 0);
    // Both ends given: one link to each.
    vobhs[1] = other_;
    const tbs_dbid_t far = other_objects(1)[0];
    const tbs_dbid_t tos[] = {b, far};
    // One end here and one in the other VOB: a_ gets two from-arrows, the far object gets one
    // to-arrow, and both slots are filled.
    ASSERT_EQ(vob_hlink_create_wk_usebls(vobh_, a_, vobhs, tos, 2, kWkMerge, nullptr, nullptr, &event_, made),
              TBS_ST_OK);
    EXPECT_EQ(arrows_at(vobh_, a_, merge_, OBJ_HLINK_FROM_OBJ), 2);
    EXPECT_EQ(arrows_at(other_, far, other_merge_, OBJ_HLINK_TO_OBJ), 1);
    EXPECT_NE(made[0], 0u);
    EXPECT_NE(made[1], 0u);
}

// The test VOB as a project VOB of the process layer.
class VobHlinkWriteProject : public HlinkVobsTest {
protected:
    // vob_type is set to 2 on top of the default options.
    VobOptions vob_options() const override {
        VobOptions options = HlinkVobsTest::vob_options();
        options.vob_type = 2;
        return options;
    }
};

TEST_F(VobHlinkWriteProject, AChangeHyperlinkIsNotWrittenDirectly) {
    const tbs_dbid_t b = add_object(VOB_MTYPE_FILE_ELEM, "b");
    hvtest::Messages messages;
    tbs_dbid_t made = 99;
    // Well-known object 25, the Change type, is refused as the link type, made is reset to 0, and
    // the message points to chactivity.
    EXPECT_EQ(vob_hlink_create(vobh_, a_, wk(25), nullptr, nullptr, vobh_, b, 0, nullptr, 0, 0, 0, nullptr, nullptr,
                               &event_, &made),
              TBS_ST_FAILED);
    EXPECT_EQ(made, 0u);
    EXPECT_NE(messages.err.find("can not be directly manipulated. Use the chactivity command"), std::string::npos)
        << messages.err;
}

}  // namespace
}  // namespace vobtest
