// Hyperlink creation: texts, events and log entries inside one VOB and across two, the
// unidirectional form, use-baseline batches, and the dependency hyperlinks of activities.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "act/process_activities.h"
#include "hlink/hlink_vobs_fixture.h"
#include "hvtest/messages.h"
#include "kssvclib/credutl.h"
#include "oplog/received_entry.h"
#include "replica/replica_write_fixture.h"
#include "vobstorlib/act_dep.h"
#include "vobstorlib/event.h"
#include "vobstorlib/hlink_w.h"
#include "vobstorlib/obj_rel.h"
#include "vobstorlib/obj_w.h"
#include "vobstorlib/oplog.h"

namespace vobtest {
namespace {

// Each test starts with a Note hyperlink type mastered in the test VOB; the replicated fixture
// supplies the objects a_, merge_, other_, other_merge_, event_ and the oplog of each replica.
class HlinkCreate : public ReplicatedHlinkVobsTest {
protected:
    void SetUp() override {
        ReplicatedHlinkVobsTest::SetUp();
        // A new hyperlink type named "Note" is added to the test VOB and kept in note_ for the
        // tests.
        note_ = add_object(VOB_MTYPE_HLINK_TYPE, "Note");
        // The type must be mastered by the local replica before links of it can be made; a fatal
        // failure here stops SetUp.
        ASSERT_NO_FATAL_FAILURE(master_here(vobh_, note_, false));
    }

    // The bodies of the "mkhlink" entries (any layout) in the log of replica index.
    std::vector<std::string> mkhlink_entries(std::size_t index) {
        // The whole log of the chosen replica is read back on every call, so the result counts all
        // mkhlink entries written since the fixture began.
        std::vector<oplogtest::ReceivedEntry> log;
        oplogtest::read_log(host_, replica(index), &log);
        std::vector<std::string> bodies;
        for (const oplogtest::ReceivedEntry &entry : log) {
            // Entries of each of the three mkhlink op layouts count, so a test's expected count is
            // the same whichever layout the write used.
            if (entry.op == VOB_OPLOG_OP_MKHLINK || entry.op == VOB_OPLOG_OP_MKHLINK_V3 ||
                entry.op == VOB_OPLOG_OP_MKHLINK_V0) {
                bodies.push_back(entry.body);
            }
        }
        return bodies;
    }
    std::string text(tbs_dbid_t hlink, int from) {
        char *read = nullptr;
        // The text is allocated by hlink_get_text and must be freed with std::free after it is
        // copied into the std::string.
        if (hlink_get_text(vobh_, hlink, STG_AREA_HEAP, from, &read) != TBS_ST_OK) return "<none>";
        std::string copy = read;
        std::free(read);
        return copy;
    }
    // True when the object has an event with op code 21 naming the hyperlink type; a non-null
    // comment pointer receives that event's comment, with null stored as an empty string.
    bool has_mkhlink_event(vob_vob_h_t vobh, tbs_dbid_t object, tbs_dbid_t type, std::string *comment) {
        vob_event_info_t info{};
        // Looks up the event with op code 21 for this object and type; any status other than OK
        // reads as "no event".
        if (obj_find_md_event(vobh, object, 21, type, STG_AREA_HEAP, nullptr, &info) != TBS_ST_OK) return false;
        if (comment != nullptr) *comment = info.comment != nullptr ? info.comment : "";
        // The info owns its strings, so it is released with event_info_free once the comment has
        // been copied.
        event_info_free(vobh, &info);
        return true;
    }

    // The Note type's dbid, set in SetUp, is used by every test that needs a type other than
    // Merge.
    tbs_dbid_t note_ = 0;
};

using replicatest::Decoded;

// Makes a Note link from a_ to a new element b in one VOB, with texts at both ends, and checks
// arrows, texts, events and log entries.
TEST_F(HlinkCreate, OneVobHyperlinkWithTextsIsOneObjectOneArrowAndOneEntry) {
    const tbs_dbid_t b = add_object(VOB_MTYPE_FILE_ELEM, "b");
    tbs_dbid_t made = 0;
    // The ends are a_ and b with Note as the type; a nonzero value (12345) is passed as the
    // other-type argument, which the one-VOB path ignores.
    ASSERT_EQ(hlink_create(vobh_, a_, note_, "from", vobh_, b, 12345, "say \"hi\" \\o/", 0, 0, 0, 0, 0, 0, &event_,
                           nullptr, &made),
              TBS_ST_OK)
        << "the other-type argument is ignored inside one VOB";
    // A zero dbid would mean no hyperlink object was made.
    ASSERT_NE(made, 0u);
    // One link gives one from-arrow at a_ and one to-arrow at b, both of the Note type.
    EXPECT_EQ(arrows_at(vobh_, a_, note_, OBJ_HLINK_FROM_OBJ), 1);
    EXPECT_EQ(arrows_at(vobh_, b, note_, OBJ_HLINK_TO_OBJ), 1);
    EXPECT_EQ(text(made, 1), "from");
    // The escaped quotes and backslash come back unchanged, so no escaping is applied when stored
    // or read.
    EXPECT_EQ(text(made, 0), "say \"hi\" \\o/") << "read back as given";
    std::string comment;
    EXPECT_TRUE(has_mkhlink_event(vobh_, a_, note_, &comment));
    // The from-end event comment starts the link's identity with the type name "Note@".
    EXPECT_NE(comment.find("Attached hyperlink \"Note@"), std::string::npos) << comment;
    EXPECT_TRUE(has_mkhlink_event(vobh_, b, note_, nullptr));
    // A one-VOB link writes exactly one mkhlink entry, in replica 0's log only.
    const std::vector<std::string> entries = mkhlink_entries(0);
    ASSERT_EQ(entries.size(), 1u);
    // The entry body is decoded, and both texts in the record must match what was given.
    Decoded decoded(entries[0]);
    EXPECT_EQ(decoded.body.op, VOB_OPLOG_OP_MKHLINK);
    EXPECT_STREQ(decoded.body.body.mkhlink.from_text, "from");
    EXPECT_STREQ(decoded.body.body.mkhlink.to_text, "say \"hi\" \\o/");
    // Replica 1 holds the other VOB, which a one-VOB link never touches.
    EXPECT_TRUE(mkhlink_entries(1).empty());

    // A text already in quotes is kept as given; a lone quote is quoted.
    ASSERT_EQ(hlink_create(vobh_, a_, note_, "\"kept\"", vobh_, b, 0, "\"", 0, 0, 0, 1, 0, 0, &event_, nullptr, &made),
              TBS_ST_OK);
    // Read back, the outer quotes of "\"kept\"" are gone, while the single quote comes back as one
    // character.
    EXPECT_EQ(text(made, 1), "kept");
    EXPECT_EQ(text(made, 0), "\"");
}

// A Merge link from a_ to an object of the other VOB: the hyperlink object stays here, the other
// VOB gets only a to-arrow, and each VOB's log gets one entry.
TEST_F(HlinkCreate, CrossVobHyperlinkWritesAHalfLinkAndAnEntryInEachVob) {
    const tbs_dbid_t end = other_objects(1)[0];
    tbs_dbid_t made = 0;
    // Each end names the Merge type of its own VOB, merge_ here and other_merge_ there.
    ASSERT_EQ(hlink_create(vobh_, a_, merge_, nullptr, other_, end, other_merge_, nullptr, 0, 0, 0, 0, 0, 0, &event_,
                           nullptr, &made),
              TBS_ST_OK);
    ASSERT_NE(made, 0u);
    EXPECT_EQ(arrows_at(vobh_, a_, merge_, OBJ_HLINK_FROM_OBJ), 1);
    EXPECT_EQ(arrows_at(other_, end, other_merge_, OBJ_HLINK_TO_OBJ), 1) << "the half-link";
    EXPECT_TRUE(has_mkhlink_event(other_, end, other_merge_, nullptr));
    const std::vector<std::string> here = mkhlink_entries(0);
    const std::vector<std::string> there = mkhlink_entries(1);
    ASSERT_EQ(here.size(), 1u);
    ASSERT_EQ(there.size(), 1u);
    Decoded home(here[0]);
    Decoded other(there[0]);
    // The home entry names this VOB as the hyperlink's VOB, and the far entry carries the same
    // hyperlink oid, with the other VOB as the to-VOB.
    EXPECT_TRUE(tbs_oid_eq(&home.body.body.mkhlink.hlink_vob_oid, &here_));
    EXPECT_TRUE(tbs_oid_eq(&other.body.body.mkhlink.hlink_oid, &home.body.body.mkhlink.hlink_oid));
    EXPECT_TRUE(tbs_oid_eq(&other.body.body.mkhlink.to_vob_oid, &there_));
    EXPECT_EQ(other.body.body.mkhlink.unidirectional, 0);
    // In the current mkhlink layout the far record's owner must be the nobody SID, and its group
    // either the nobody SID or the nobody group SID.
    if (other.body.op == VOB_OPLOG_OP_MKHLINK) {
        EXPECT_TRUE(credutl_sid_eq(&other.body.body.mkhlink.fstat_db.owner, &CREDUTL_SID_NOBODY));
        const credutl_sid_t &group = other.body.body.mkhlink.fstat_db.group;
        EXPECT_TRUE(credutl_sid_eq(&group, &CREDUTL_SID_NOBODY) || credutl_sid_eq(&group, &CREDUTL_SID_NOBODY_GROUP));
    }

    // A unidirectional one writes nothing in the other VOB.
    const tbs_dbid_t second = other_objects(1)[0];
    // A unidirectional Note link, with its other-type argument zero, is written only in this VOB.
    ASSERT_EQ(hlink_create(vobh_, a_, note_, nullptr, other_, second, 0, nullptr, 0, 1, 0, 0, 0, 0, &event_, nullptr,
                           &made),
              TBS_ST_OK);
    // a_ now has one Note from-arrow next to its earlier Merge from-arrow; the other end gets no
    // to-arrow and no event.
    EXPECT_EQ(arrows_at(vobh_, a_, note_, OBJ_HLINK_FROM_OBJ), 1);
    EXPECT_EQ(arrows_at(other_, second, 0, OBJ_HLINK_TO_OBJ), 0);
    EXPECT_FALSE(has_mkhlink_event(other_, second, 0, nullptr));
    // Replica 0 has two entries in total, while replica 1 still has only the one from the first
    // link.
    EXPECT_EQ(mkhlink_entries(0).size(), 2u);
    EXPECT_EQ(mkhlink_entries(1).size(), 1u);
    {
        hvtest::Messages messages;
        // The same unidirectional flag on a Merge link is refused with a message, and made is
        // reset to 0.
        EXPECT_EQ(hlink_create(vobh_, a_, merge_, nullptr, other_, second, other_merge_, nullptr, 0, 1, 0, 0, 0, 0,
                               &event_, nullptr, &made),
                  TBS_ST_FAILED);
        EXPECT_NE(messages.err.find("cannot be unidirectional."), std::string::npos) << messages.err;
        EXPECT_EQ(made, 0u);
    }
    {
        hvtest::Messages messages;
        // A nonzero value in the argument after the unidirectional flag is refused for a Note link
        // with the type-acquire message.
        EXPECT_EQ(hlink_create(vobh_, a_, note_, nullptr, other_, second, 0, nullptr, 0, 0, 1, 0, 0, 0, &event_,
                               nullptr, &made),
                  TBS_ST_FAILED);
        EXPECT_NE(messages.err.find("Type acquire is only permitted when creating an AdminVOB hyperlink."),
                  std::string::npos)
            << messages.err;
    }
    EXPECT_EQ(mkhlink_entries(0).size(), 2u) << "refusals write nothing";
}

TEST_F(HlinkCreate, AReplayedEntryOfAnotherVobMakesOnlyTheHalfLink) {
    const tbs_dbid_t b = add_object(VOB_MTYPE_FILE_ELEM, "b");
    tbs_dbid_t local = 0;
    // The entry is stamped as received from this VOB's own local replica.
    ASSERT_EQ(map_get_wk_obj(vobh_, MAP_WKOBJ_LOCAL_REPLICA, &local), TBS_ST_OK);
    // A Merge hyperlink made in the other VOB to b here.
    vob_oplog_data_t body{};
    // The record describes a Merge link whose hyperlink and from-end lie in the other VOB, and
    // whose to-end is b here; both oids there are fresh and unknown to this VOB.
    body.op = VOB_OPLOG_OP_MKHLINK;
    vob_oplog_mkhlink_t &record = body.body.mkhlink;
    record.hlink_vob_oid = there_;
    record.hlink_oid = replicatest::fresh_oid();
    record.from_vob_oid = there_;
    record.from_obj_oid = replicatest::fresh_oid();
    ASSERT_EQ(map_obj_get_oid(other_, other_merge_, &record.from_type_oid), TBS_ST_OK);
    // Both texts are given as empty strings rather than null.
    record.from_text = const_cast<char *>("");
    record.to_vob_oid = here_;
    record.to_obj_oid = oid_of(b);
    record.to_type_oid = oid_of(merge_);
    record.to_text = const_cast<char *>("");
    record.fstat_db.owner = CREDUTL_SID_NOBODY;
    record.fstat_db.group = CREDUTL_SID_NOBODY;
    record.create_time = 1'800'000'000;
    oplogtest::ReceivedEntry entry = replicatest::received(oid_of(local), body);
    // made starts at 99 so the check can tell that the call wrote 0.
    tbs_dbid_t made = 99;
    // Every creation argument is zero or null; the received entry alone drives the replay.
    ASSERT_EQ(hlink_create_loggable(vobh_, 0, 0, nullptr, nullptr, 0, 0, nullptr, 0, 0, 0, 0, 0, 0, nullptr,
                                    entry.entry(), 1, &made),
              TBS_ST_OK);
    // No hyperlink object is made here, but b gets the to-arrow and an event of op code 21.
    EXPECT_EQ(made, 0u) << "the hyperlink object lies in the other VOB";
    EXPECT_EQ(arrows_at(vobh_, b, merge_, OBJ_HLINK_TO_OBJ), 1) << "the half-link";
    EXPECT_TRUE(has_mkhlink_event(vobh_, b, merge_, nullptr));
    // Replaying does not add a second entry: the one received entry is the only mkhlink entry in
    // replica 0's log.
    EXPECT_EQ(mkhlink_entries(0).size(), 1u) << "the received entry is kept";
}

TEST_F(HlinkCreate, ASecondAdministrativeVobIsRefusedEvenWithWarnOnly) {
    tbs_dbid_t here = 0;
    tbs_dbid_t there = 0;
    tbs_dbid_t other_admin = 0;
    ASSERT_EQ(map_get_wk_obj(vobh_, MAP_WKOBJ_VOB, &here), TBS_ST_OK);
    ASSERT_EQ(map_get_wk_obj(other_, MAP_WKOBJ_VOB, &there), TBS_ST_OK);
    // Well-known object 35 of the other VOB serves as the far type, and wk(35) is the same
    // well-known object in this VOB.
    ASSERT_EQ(map_get_wk_obj(other_, 35, &other_admin), TBS_ST_OK);
    hvtest::Messages messages;
    tbs_dbid_t made = 99;
    // The link runs from this VOB's own VOB object to the other VOB's VOB object, and both of the
    // last two flags are set to 1.
    EXPECT_EQ(hlink_create(vobh_, here, wk(35), nullptr, other_, there, other_admin, nullptr, 0, 0, 0, 0, 1, 1, &event_,
                           nullptr, &made),
              TBS_ST_FAILED);
    EXPECT_EQ(made, 0u);
    EXPECT_NE(messages.err.find("Error: A hyperlink of type \"hltype:AdminVOB"), std::string::npos) << messages.err;
    EXPECT_NE(messages.err.find("may not be 'from' a vob that is already the client of another administrative vob."),
              std::string::npos);
    // A refused link leaves this VOB's log without any mkhlink entry.
    EXPECT_EQ(mkhlink_entries(0).size(), 0u);
}

// Handles on two replicas of the test VOB.
class HlinkTwoReplicas : public HlinkVobsTest {
protected:
    // Only the two_replicas flag changes from the default options.
    VobOptions vob_options() const override {
        VobOptions options = HlinkVobsTest::vob_options();
        options.two_replicas = true;
        return options;
    }
};

TEST_F(HlinkTwoReplicas, AreRefused) {
    // keep() supplies the handle slot that the second replica's handle is written into.
    vob_vob_h_t &second = keep();
    ASSERT_EQ(map_vobtag_to_vobh("/vobs/test2", 0, &second), TBS_ST_OK);
    tbs_dbid_t root = 0;
    tbs_dbid_t merge_there = 0;
    ASSERT_EQ(map_get_wk_obj(second, MAP_WKOBJ_ROOT_DIR, &root), TBS_ST_OK);
    ASSERT_EQ(map_get_wk_obj(second, kWkMerge, &merge_there), TBS_ST_OK);
    // The Merge type in the second replica must be mastered there, so that the refusal comes from
    // the same-VOB check.
    ASSERT_NO_FATAL_FAILURE(master_here(second, merge_there));
    // The privileged override is turned on only for the create call, then reset to -1 before the
    // checks.
    credutl_set_privileged_override(1);
    hvtest::Messages messages;
    tbs_dbid_t made = 99;
    EXPECT_EQ(hlink_create(vobh_, a_, merge_, nullptr, second, root, merge_there, nullptr, 0, 0, 0, 0, 0, 0, &event_,
                           nullptr, &made),
              TBS_ST_FAILED);
    credutl_set_privileged_override(-1);
    EXPECT_EQ(made, 0u);
    EXPECT_NE(messages.err.find("Can't create a hyperlink between two replicas of the same VOB."), std::string::npos)
        << messages.err;
    // has starts at 1, so the check also fails if obj_has_hlink leaves it untouched.
    int has = 1;
    EXPECT_EQ(obj_has_hlink(vobh_, a_, merge_, OBJ_HLINK_FROM_OBJ, &has), TBS_ST_OK);
    EXPECT_EQ(has, 0) << "nothing written";
}

TEST_F(HlinkCreate, UseBaselineBatchesStopAtTheFirstFailure) {
    // Well-known object 67 is the type of every link in the batch, and each target uses it as its
    // far type.
    const tbs_dbid_t use = wk(67);
    std::vector<tbs_dbid_t> targets = {add_object(VOB_MTYPE_FILE_ELEM, "b1"), add_object(VOB_MTYPE_FILE_ELEM, "b2"),
                                       add_object(VOB_MTYPE_HLINK, "b3")};
    std::vector<vob_vob_h_t> vobs(3, vobh_);
    std::vector<tbs_dbid_t> types(3, use);
    std::vector<tbs_dbid_t> made(3, 0);
    // With a count of 0 the call returns OK and makes nothing.
    EXPECT_EQ(hlink_create_usebls(vobh_, a_, use, nullptr, vobs.data(), targets.data(), 0, types.data(), nullptr, 0,
                                  0, 0, 0, 0, 1, &event_, nullptr, made.data()),
              TBS_ST_OK);
    EXPECT_EQ(arrows_at(vobh_, a_, use, OBJ_HLINK_FROM_OBJ), 0) << "an empty batch does nothing";
    hvtest::Messages messages;
    // With a count of 3, made receives the two dbids before the failure, and the third slot stays
    // 0.
    EXPECT_EQ(hlink_create_usebls(vobh_, a_, use, nullptr, vobs.data(), targets.data(), 3, types.data(), nullptr, 0,
                                  0, 0, 0, 0, 1, &event_, nullptr, made.data()),
              TBS_ST_FAILED);
    EXPECT_NE(made[0], 0u);
    EXPECT_NE(made[1], 0u);
    EXPECT_EQ(made[2], 0u);
    // Earlier links of the batch are not rolled back by a later failure.
    EXPECT_EQ(arrows_at(vobh_, a_, use, OBJ_HLINK_FROM_OBJ), 2) << "the first two stay";
    EXPECT_NE(messages.err.find("Unable to use baseline \"b3\" ,in stream \"a\"."), std::string::npos) << messages.err;
}

// Activities of the legacy process model in a process VOB.
class HlinkDependencies : public ProcessActivities {
protected:
    // Builds a process definition with states 46 to 49 and makes well-known object 28 a dependency
    // type that is predefined and mastered locally.
    void SetUp() override {
        ProcessActivities::SetUp();
        procdef_ = definition(v0_, {46, 47, 48, 49}, {}, 0);
        ASSERT_EQ(map_get_wk_obj(vobh_, kWkStartToStart, &dep_), TBS_ST_OK);
        tbs_dbid_t local = 0;
        ASSERT_EQ(map_get_wk_obj(vobh_, MAP_WKOBJ_LOCAL_REPLICA, &local), TBS_ST_OK);
        // Predefined and mastered here, as a new VOB's type is.
        write([&](db_db_h_t dbh) {
            const db_status_t status = db_obj_set_master(dbh, dep_, local);
            return status == DB_OK && obj_set_flag(vobh_, dep_, VOB_OBJ_FLAG_PREDEFINED, 1) != TBS_ST_OK ? DB_ERROR
                                                                                                         : status;
        });
    }
    // A link of the dependency type from one activity to another in the same VOB, with the same
    // type at both ends.
    tbs_status_t depend(tbs_dbid_t from, tbs_dbid_t to) {
        tbs_dbid_t made = 0;
        return hlink_create(vobh_, from, dep_, nullptr, vobh_, to, dep_, nullptr, 0, 0, 0, 0, 0, 1, event_, nullptr,
                            &made);
    }

    static constexpr int kWkStartToStart = 28;
    tbs_uuid_t procdef_{};
    tbs_dbid_t dep_ = 0;
};

TEST_F(HlinkDependencies, CyclesAreRefusedAndBothActivitiesFlagged) {
    // A and B are in state 46 and C is in state 47, so each can still take start dependencies.
    const tbs_dbid_t a = activity("A", procdef_, state_[46], 0);
    const tbs_dbid_t b = activity("B", procdef_, state_[46], 0);
    const tbs_dbid_t c = activity("C", procdef_, state_[47], 0);
    ASSERT_EQ(depend(a, b), TBS_ST_OK);
    ASSERT_EQ(depend(b, c), TBS_ST_OK);
    // Both ends of a dependency get the dependencies flag: a as a from-end and c as a to-end.
    EXPECT_NE(info_of(a).flags & ACT_FLAG_DEPENDENCIES, 0u);
    EXPECT_NE(info_of(c).flags & ACT_FLAG_DEPENDENCIES, 0u);
    {
        hvtest::Messages messages;
        // a→b→c already exists, so c→a would close a cycle and is refused.
        EXPECT_EQ(depend(c, a), TBS_ST_FAILED);
        EXPECT_NE(messages.err.find("Attempt to create a circular relationship with hyperlink type"),
                  std::string::npos)
            << messages.err;
    }
    EXPECT_EQ(depend(a, c), TBS_ST_OK) << "a shortcut closes no cycle";

    // D is made in state 48, which the next refusal treats as already started, completed or
    // abandoned.
    const tbs_dbid_t active = activity("D", procdef_, state_[48], 0);
    {
        hvtest::Messages messages;
        EXPECT_EQ(depend(a, active), TBS_ST_FAILED) << "a start dependency on an active activity";
        EXPECT_NE(messages.err.find("is already started, completed or abandoned."), std::string::npos)
            << messages.err;
    }
    // Check 29 is still accepted for D, while the start dependency above was refused.
    EXPECT_EQ(act_dependency_check(vobh_, active, 29), TBS_ST_OK) << "an end dependency is still possible";
    EXPECT_EQ(info_of(active).flags & ACT_FLAG_DEPENDENCIES, 0u) << "nothing written for the refusal";
    {
        hvtest::Messages messages;
        // element_ is not an activity, so the link is refused before anything is written.
        EXPECT_EQ(depend(a, element_), TBS_ST_FAILED);
        EXPECT_NE(messages.err.find("must be 'from' an activity 'to' an activity."), std::string::npos)
            << messages.err;
    }
}

}  // namespace
}  // namespace vobtest
