// Label writes: applying, moving and removing a label, the log entries of a replicated VOB and
// their replay (alone and in batches), and the public calls with their trigger sessions, one
// version at a time or in batches of 16.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dbwirelib/db_object_procs.h"
#include "dbwirelib/db_type_procs.h"
#include "hvtest/messages.h"
#include "oplog/oplog_internal.h"
#include "ver/replicated_tree_fixture.h"
#include "vobstorlib/replica.h"
#include "vobstorlib/ver.h"
#include "vobstorlib/ver_w.h"
#include "vobstorlib/vob_ver.h"

namespace {

using oplogtest::ReceivedEntry;
using vobtest::Shared;
using vobtest::snapshot_view;

// kMklabel and kRmlabel are the log entry codes that logged() selects on. kOpMklabel is the
// operation code that triggers are registered under and that an entry's event_op carries.
constexpr vob_oplog_op_t kMklabel = 44;
constexpr vob_oplog_op_t kRmlabel = 45;
constexpr vob_op_t kOpMklabel = 19;

// find("") returns 0, so an empty part always matches; the cases that expect no message rely on
// this.
bool has(const std::string &text, const std::string &part) { return text.find(part) != std::string::npos; }

// The fixture adds label helpers to the replicated tree. original_ and second_ are two replica
// handles, and each Shared object keeps one dbid per replica in at[].
class LabelWrite : public vobtest::ReplicatedTree {
protected:
    // Returns 1 or 0 for labelled or not, and -1 if ver_has_label failed. at picks the replica
    // whose dbids are used, so it must match vobh: 0 with original_, 1 with second_.
    int labelled(vob_vob_h_t vobh, const Shared &version, const Shared &label_type, std::size_t at = 0) {
        int found = -1;
        EXPECT_EQ(ver_has_label(vobh, version.at[at], label_type.at[at], &found), TBS_ST_OK);
        return found;
    }
    // The second replica's recorded id of the original one, set to id.
    void set_row(vob_oplog_id_t id) {
        tbs_dbid_t origin = 0;
        tbs_dbid_t local = 0;
        // The original replica's oid is resolved to its dbid at second_, and second_'s own replica
        // object is found. The pair {origin, id} is then written as second_'s epoch row entry,
        // which the replay sequence test compares against.
        ASSERT_EQ(map_obj_oid_to_dbid(second_, &replica(0).replica_oid, &origin), TBS_ST_OK);
        ASSERT_EQ(map_get_wk_obj(second_, MAP_WKOBJ_LOCAL_REPLICA, &local), TBS_ST_OK);
        const vob_epoch_row_entry_t row{origin, id};
        ASSERT_EQ(replica_set_epoch_row_entry(second_, local, &row, 0), TBS_ST_OK);
    }
    // sent with a body naming version and label_type by their oids, under code op.
    static ReceivedEntry rebodied(ReceivedEntry sent, vob_oplog_op_t op, const tbs_oid_t &version,
                                  const tbs_oid_t &label_type) {
        // Only the mklabel member of the body is filled, whatever op is.
        vob_oplog_data_t body{};
        body.op = op;
        body.body.mklabel.obj_oid = version;
        body.body.mklabel.lbtype_oid = label_type;
        char *bytes = nullptr;
        u_int length = 0;
        XDR *stream = nullptr;
        EXPECT_EQ(oplog_encode_data(&body, &bytes, &length, &stream), TBS_ST_OK);
        // The encoded bytes are copied into sent.body before the stream is freed. The rest of
        // sent, including oplog_id and op, is kept as it was.
        sent.body.assign(bytes, length);
        oplog_encode_free(&stream);
        return sent;
    }
    // Three labels at the original: REL1 on \main\1, \main\2 and \main\3 in turn; the entries.
    std::vector<ReceivedEntry> three_moves() {
        // REL1 is applied to \main\1, \main\2 and \main\3 with the move flag 1, so each call after
        // the first moves the label. Each call logs one mklabel entry, and logged() returns them.
        for (int n = 1; n <= 3; ++n) {
            EXPECT_EQ(ver_add_label(original_, versions_[n].at[0], rel1_.at[0], 1, 0, nullptr, 0, &event_, nullptr,
                                    nullptr),
                      TBS_ST_OK);
        }
        return logged(kMklabel);
    }
};

// The sequence test of a replayed entry against the local epoch row.
TEST_F(LabelWrite, AReplayedEntryKeepsToTheSequence) {
    std::vector<ReceivedEntry> entries = three_moves();
    ASSERT_EQ(entries.size(), 3u);
    // The third entry (REL1 onto \main\3) goes to the second replica with the recorded id of
    // the original one set for each case.
    const ReceivedEntry &third = entries[2];
    ASSERT_GE(third.oplog_id, 3u);
    // Replay mode is switched on at second_; end_replay at the end of the test switches it off.
    ASSERT_EQ(map_set_replay(second_, 1, &replica(2).replica_oid), TBS_ST_OK);
    const auto replay = [&](ReceivedEntry &entry) {
        // Only the entry is passed, so the version and label type come from its body.
        return ver_add_label_loggable(second_, 0, 0, 0, 0, nullptr, 0, nullptr, entry.entry(), 1, nullptr);
    };
    struct Case {
        const char *name;
        vob_oplog_id_t row;  // the recorded id
        bool reserved;       // the entry carries the id 0xFFFFFFFF
        tbs_status_t status;
        const char *message;
        int labelled;  // \main\3 at the second replica afterwards
    } cases[] = {
        {"a gap", third.oplog_id - 2, false, TBS_ST_FAILED, "Nonsequential oplog ids detected", 0},
        {"no sequence", third.oplog_id - 2, true, TBS_ST_OK, "", 1},
        {"already applied", third.oplog_id, false, TBS_ST_OPLOG_APPLIED, "", 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The entry is copied so that third stays unchanged for the rebodied calls below.
        ReceivedEntry entry = third;
        if (c.reserved) entry.oplog_id = 0xFFFFFFFFu;
        // set_row asserts internally; ASSERT_NO_FATAL_FAILURE stops the test here if any of those
        // asserts failed.
        ASSERT_NO_FATAL_FAILURE(set_row(c.row));
        hvtest::Messages messages;
        EXPECT_EQ(replay(entry), c.status);
        EXPECT_TRUE(has(messages.err, c.message)) << messages.err;
        EXPECT_EQ(labelled(second_, versions_[3], rel1_, 1), c.labelled);
    }
    // The next id naming an unknown version: 1028, its oid remembered.
    tbs_uuid_t uuid{};
    tbs_uuid_gen(&uuid);
    tbs_oid_t unknown{};
    tbs_uuid_to_oid(&uuid, &unknown);
    ReceivedEntry stray = rebodied(third, kMklabel, unknown, rel1_.oid);
    // The recorded id was last set to third.oplog_id, so third.oplog_id + 1 passes the sequence
    // test. The entry then fails on the unknown version, whose oid oplog_get_missing_oid hands
    // back.
    stray.oplog_id = third.oplog_id + 1;
    EXPECT_EQ(replay(stray), TBS_ST_OPLOG_NO_REPLICA);
    tbs_oid_t remembered{};
    oplog_get_missing_oid(&remembered);
    EXPECT_TRUE(tbs_oid_eq(&remembered, &unknown));

    // A body of another code than the entry's is refused whatever the tracing, and so is an
    // entry of the other label code.
    ReceivedEntry miscoded = rebodied(stray, kRmlabel, versions_[2].oid, rel1_.oid);
    miscoded.op = kMklabel;
    EXPECT_EQ(replay(miscoded), TBS_ST_INVALID_ARG);
    ReceivedEntry removal = rebodied(stray, kRmlabel, versions_[3].oid, rel1_.oid);
    removal.op = kRmlabel;
    EXPECT_EQ(replay(removal), TBS_ST_INVALID_ARG);
    // Neither refused entry changed the label on \main\3 at the second replica.
    EXPECT_EQ(labelled(second_, versions_[3], rel1_, 1), 1);
    ASSERT_NO_FATAL_FAILURE(end_replay());
}

// Through the replay driver, as synchronisation hands batches over.
TEST_F(LabelWrite, ABatchReplaySkipsAMissingVersionAndFailsWhole) {
    std::vector<ReceivedEntry> entries = three_moves();
    ASSERT_EQ(entries.size(), 3u);
    ASSERT_NO_FATAL_FAILURE(replay_at_second(entries[0]));
    // The second entry names a version the second replica does not have.
    in_database(replica(1), [&](db_db_h_t dbh) { ASSERT_EQ(db_obj_delete(dbh, versions_[2].at[1]), DB_OK); });
    ASSERT_EQ(map_oid_cache_action(second_, MAP_CACHE_FLUSH), TBS_ST_OK);
    vob_oplog_entry_t *batch[] = {const_cast<vob_oplog_entry_t *>(entries[0].entry()),
                                  const_cast<vob_oplog_entry_t *>(entries[1].entry()), nullptr};
    // The batch succeeds: the first entry is applied, and the second is skipped with a comment on
    // the VOB object naming the missing oid.
    ASSERT_EQ(vob_oplog_replay_entries_in_batch(second_, batch, 0, nullptr), TBS_ST_OK);
    EXPECT_EQ(labelled(second_, versions_[1], rel1_, 1), 1);
    tbs_dbid_t vob_object = 0;
    ASSERT_EQ(map_get_wk_obj(second_, MAP_WKOBJ_VOB, &vob_object), TBS_ST_OK);
    char oid[TBS_ID_STR_SIZE];
    EXPECT_EQ(last_comment(second_, vob_object),
              std::string("Skipped oplog entry \"mklabel\" due to missing input: ") +
                  tbs_oid_to_str(&versions_[2].oid, oid));
    std::vector<ReceivedEntry> at_second;
    oplogtest::read_log(host_, replica(1), &at_second);
    ASSERT_GE(at_second.size(), 2u);
    // Both entries are still appended to the second replica's log in order, the skipped one
    // included.
    EXPECT_EQ(at_second[at_second.size() - 1].oplog_id, entries[1].oplog_id);
    EXPECT_EQ(at_second[at_second.size() - 2].oplog_id, entries[0].oplog_id);

    // An entry already applied ends the batch and nothing of it stays.
    vob_oplog_entry_t *again[] = {const_cast<vob_oplog_entry_t *>(entries[2].entry()),
                                  const_cast<vob_oplog_entry_t *>(entries[1].entry()), nullptr};
    {
        hvtest::Messages messages;
        EXPECT_EQ(vob_oplog_replay_entries_in_batch(second_, again, 0, nullptr), TBS_ST_OPLOG_APPLIED);
        EXPECT_TRUE(has(messages.err, "Unable to replay oplog entry")) << messages.err;
    }
    EXPECT_EQ(labelled(second_, versions_[3], rel1_, 1), 0);
    EXPECT_EQ(labelled(second_, versions_[1], rel1_, 1), 1);

    // Entries of two origins are refused before anything is applied.
    ReceivedEntry foreign = entries[2];
    // Only the replica oid differs, so the refusal comes from the mix of origins alone.
    foreign.replica_oid = replica(2).replica_oid;
    vob_oplog_entry_t *mixed[] = {const_cast<vob_oplog_entry_t *>(entries[2].entry()),
                                  const_cast<vob_oplog_entry_t *>(foreign.entry()), nullptr};
    EXPECT_EQ(ver_add_labels_loggable_in_batch(second_, mixed, 1), TBS_ST_INVALID_ARG);
    EXPECT_EQ(labelled(second_, versions_[3], rel1_, 1), 0);
    ASSERT_NO_FATAL_FAILURE(end_replay());
}

TEST_F(LabelWrite, ASecondLabelIsRefusedUnlessMovedWithItsHistory) {
    hvtest::Messages messages;
    // previous starts at 77 so that the expected 0 proves the call wrote it; 0 means no version
    // lost the label.
    tbs_dbid_t previous = 77;
    tbs_dbid_t label_type = 0;
    ASSERT_EQ(vob_ver_add_label(original_, versions_[3].at[0], rel1_.at[0], nullptr, &label_type, 0, "mine", &event_,
                                &previous),
              TBS_ST_OK);
    EXPECT_EQ(previous, 0u);
    EXPECT_EQ(label_type, rel1_.at[0]);
    // Without the move flag, REL1 already on \main\3 of the same element blocks \main\4.
    EXPECT_EQ(vob_ver_add_label(original_, versions_[4].at[0], rel1_.at[0], nullptr, nullptr, 0, "mine", &event_,
                                &previous),
              TBS_ST_FAILED);
    EXPECT_TRUE(has(messages.err, "Version label of type \"REL1\" already on element.\n")) << messages.err;
    EXPECT_EQ(labelled(original_, versions_[4], rel1_), 0);

    // Moved: one log entry listing the new version's event; each version's history says why.
    control().reset_calls();
    // The move flag 1 takes the label off \main\3 and reports that version in previous. It adds
    // one log append, which is the second mklabel entry.
    ASSERT_EQ(vob_ver_add_label(original_, versions_[4].at[0], rel1_.at[0], nullptr, nullptr, 1, "mine", &event_,
                                &previous),
              TBS_ST_OK);
    EXPECT_EQ(previous, versions_[3].at[0]);
    EXPECT_EQ(labelled(original_, versions_[3], rel1_), 0);
    EXPECT_EQ(labelled(original_, versions_[4], rel1_), 1);
    EXPECT_EQ(last_comment(original_, versions_[4].at[0]), "Moved label \"REL1\" from version \"\\main\\3\".");
    EXPECT_EQ(last_comment(original_, versions_[3].at[0]), "Moved label \"REL1\" to version \"\\main\\4\".");
    EXPECT_EQ(appends(), 1u);
    const std::vector<ReceivedEntry> entries = logged(kMklabel);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[1].comment, "Moved label \"REL1\" from version \"\\main\\3\".");
    EXPECT_EQ(entries[1].event_op, kOpMklabel);
    // The invalidation names the element and 19, the value of kOpMklabel.
    EXPECT_EQ(snapshot_view.invalidations.back(), "obj " + oid_text(element_.at[0]) + " 19");

    // Applied again where it is: nothing changes, nothing is logged.
    control().reset_calls();
    // The number of event comments is recorded first, so that reapplying the label can be shown to
    // add no event.
    const std::size_t events = vobtest::event_comments(original_, versions_[4].at[0]).size();
    ASSERT_EQ(ver_add_label(original_, versions_[4].at[0], rel1_.at[0], 1, 0, nullptr, 0, &event_, nullptr, &previous),
              TBS_ST_OK);
    // On reapplication the version already holding the label is returned as previous, here \main\4
    // itself.
    EXPECT_EQ(previous, versions_[4].at[0]);
    EXPECT_EQ(appends(), 0u);
    EXPECT_EQ(vobtest::event_comments(original_, versions_[4].at[0]).size(), events);
}

TEST_F(LabelWrite, AnUnknownLabelTypeNameRunsNoTrigger) {
    // A pre-operation trigger on element_ for label application; its recorder shows whether it
    // ran.
    trigger("pre_label", kPre, {kOpMklabel}, element_.at[0]);
    hvtest::Messages messages;
    tbs_dbid_t label_type = 77;
    // A type named "NOPE" is not found, so the call fails before any trigger runs.
    EXPECT_EQ(vob_ver_add_label(original_, versions_[1].at[0], 0, "NOPE", &label_type, 0, nullptr, &event_, nullptr),
              TBS_ST_NOT_FOUND);
    EXPECT_TRUE(has(messages.err, "\"NOPE\" not found in VOB")) << messages.err;
    EXPECT_FALSE(recorders_.recording("pre_label").ran);

    // The same type by name: its trigger runs and sees it.
    ASSERT_EQ(vob_ver_add_label(original_, versions_[1].at[0], 0, "REL1", &label_type, 0, nullptr, &event_, nullptr),
              TBS_ST_OK);
    EXPECT_EQ(label_type, rel1_.at[0]);
    EXPECT_EQ(recorders_.recording("pre_label").variable("HELVANE_LBTYPE"), "REL1");
}

TEST_F(LabelWrite, ARemovalNeedsTheLabelOnThatVersion) {
    ASSERT_EQ(ver_add_label(original_, versions_[2].at[0], rel1_.at[0], 0, 0, nullptr, 0, &event_, nullptr, nullptr),
              TBS_ST_OK);
    hvtest::Messages messages;
    // The label is on \main\2, not \main\1, so removing it from \main\1 fails and the label stays.
    EXPECT_EQ(vob_ver_drop_label(original_, versions_[1].at[0], rel1_.at[0], nullptr, &event_), TBS_ST_NOT_FOUND);
    EXPECT_TRUE(has(messages.err, "Can't delete \"REL1\" label on version \"\\main\\1\": label not found.\n"))
        << messages.err;
    EXPECT_EQ(labelled(original_, versions_[2], rel1_), 1);
    control().reset_calls();
    ASSERT_EQ(vob_ver_drop_label(original_, versions_[2].at[0], rel1_.at[0], "mine", &event_), TBS_ST_OK);
    EXPECT_EQ(labelled(original_, versions_[2], rel1_), 0);
    EXPECT_EQ(appends(), 1u);
    const std::vector<ReceivedEntry> entries = logged(kRmlabel);
    ASSERT_EQ(entries.size(), 1u);
    // Removal logs one rmlabel entry and invalidates the element with 23.
    EXPECT_EQ(snapshot_view.invalidations.back(), "obj " + oid_text(element_.at[0]) + " 23");

    // Replayed at the second replica.
    ReceivedEntry added = logged(kMklabel).at(0);
    ASSERT_NO_FATAL_FAILURE(replay_at_second(added));
    // The add entry is replayed first, so the removal entry finds the label at the second replica.
    ASSERT_EQ(ver_add_label_loggable(second_, 0, 0, 0, 0, nullptr, 0, nullptr, added.entry(), 1, nullptr), TBS_ST_OK);
    EXPECT_EQ(labelled(second_, versions_[2], rel1_, 1), 1);
    ReceivedEntry removed = entries[0];
    ASSERT_NO_FATAL_FAILURE(replay_at_second(removed));
    ASSERT_EQ(ver_drop_label(second_, 0, 0, nullptr, removed.entry(), 1), TBS_ST_OK);
    ASSERT_NO_FATAL_FAILURE(end_replay());
    EXPECT_EQ(labelled(second_, versions_[2], rel1_, 1), 0);
}

TEST_F(LabelWrite, AVersionMapIsRefusedToAnUnprivilegedCallerOutsideReplay) {
    // Well-known object 75 becomes a supertype of rel1_. The messages below show this makes REL1 a
    // version map.
    write([&](db_db_h_t dbh) {
        db_dbid_t backstop = 0;
        db_status_t status = db_get_wk_obj(dbh, 75, &backstop);
        return status == DB_OK ? db_type_set_supertypes(dbh, rel1_.at[0], &backstop, 1) : status;
    });
    // With the privileged override off, both adding and removing the label are refused.
    credutl_set_privileged_override(0);
    hvtest::Messages messages;
    EXPECT_EQ(ver_add_label(original_, versions_[1].at[0], rel1_.at[0], 0, 0, nullptr, 0, &event_, nullptr, nullptr),
              TBS_ST_FAILED);
    EXPECT_TRUE(has(messages.err, "Cannot modify an lbtype that is a version map.\n")) << messages.err;
    EXPECT_EQ(vob_ver_drop_label(original_, versions_[1].at[0], rel1_.at[0], nullptr, &event_), TBS_ST_FAILED);
    // With the override on, the add succeeds but warns that it is for repair.
    credutl_set_privileged_override(1);
    messages.err.clear();
    ASSERT_EQ(ver_add_label(original_, versions_[1].at[0], rel1_.at[0], 0, 0, nullptr, 0, &event_, nullptr, nullptr),
              TBS_ST_OK);
    EXPECT_TRUE(has(messages.err, "should be done only for repair purposes")) << messages.err;
}

// Seventeen elements with one version each: two batches.
class LabelWriteBatch : public LabelWrite {
protected:
    // Seventeen is one batch of sixteen plus one; kVetoed is the element whose trigger vetoes.
    static constexpr int kCount = 17;
    static constexpr int kVetoed = 5;

    void SetUp() override {
        LabelWrite::SetUp();
        // The label type is created by shared(), the same helper the base fixture's objects come
        // from, so it has a dbid at each replica in at[].
        batch_type_ = shared(VOB_MTYPE_LABEL_TYPE, "BATCH");
        type_info(batch_type_, 1);
        for (int i = 0; i < kCount; ++i) {
            std::vector<Shared> versions;
            const std::string name = "f" + std::to_string(i);
            elements_.push_back(element(name.c_str(), 1, &versions));
            versions_of_.push_back(versions[0].at[0]);
            pnames_.push_back("\\vobs\\test\\" + name);
        }
        // The pointers are taken only after pnames_ has stopped growing, since a reallocation
        // could move the strings' characters.
        for (std::string &pname : pnames_) pname_ptrs_.push_back(pname.data());
        // Calls are counted from here, so setup work is not included.
        control().reset_calls();
    }

    Shared batch_type_;
    std::vector<Shared> elements_;
    std::vector<tbs_dbid_t> versions_of_;
    std::vector<std::string> pnames_;
    std::vector<char *> pname_ptrs_;
};

TEST_F(LabelWriteBatch, AVetoedVersionIsLeftOutAndTheOthersAreServed) {
    // The veto trigger is on element 5 only; each element has its own post trigger, so the test
    // can see which ones ran.
    trigger("veto", kPre, {kOpMklabel}, elements_[kVetoed].at[0], 1);
    for (int i = 0; i < kCount; ++i) {
        trigger(("post" + std::to_string(i)).c_str(), kPost, {kOpMklabel}, elements_[i].at[0]);
    }
    // The version at 9 already carries the label: its write fails and the batch is written
    // again without it.
    ASSERT_EQ(ver_add_label(original_, versions_of_[9], batch_type_.at[0], 0, 0, nullptr, 0, &event_, nullptr, nullptr),
              TBS_ST_OK);
    snapshot_view.invalidations.clear();
    // Both arrays start at 77, so every slot must be written by the call.
    std::vector<tbs_status_t> statuses(kCount, 77);
    std::vector<tbs_dbid_t> previous(kCount, 77);
    hvtest::Messages messages;
    ASSERT_EQ(vob_ver_add_labels(original_, versions_of_.data(), pname_ptrs_.data(), kCount, batch_type_.at[0],
                                 nullptr, nullptr, 0, nullptr, &event_, previous.data(), statuses.data()),
              TBS_ST_OK);
    for (int i = 0; i < kCount; ++i) {
        SCOPED_TRACE(i);
        // Version 5 is vetoed, and version 9 fails because it already holds the label. Neither
        // runs its post trigger. Version 9 keeps its earlier label, and previous is 0 for every
        // slot.
        const bool left_out = i == kVetoed || i == 9;
        EXPECT_EQ(statuses[i], left_out ? TBS_ST_FAILED : TBS_ST_OK);
        EXPECT_EQ(recorders_.recording("post" + std::to_string(i)).ran, !left_out);
        int found = -1;
        ASSERT_EQ(ver_has_label(original_, versions_of_[i], batch_type_.at[0], &found), TBS_ST_OK);
        EXPECT_EQ(found, i == kVetoed ? 0 : 1);
        EXPECT_EQ(previous[i], 0u);
    }
    EXPECT_TRUE(has(messages.err, "Trouble applying label to \"" + pnames_[kVetoed] + "\".\n")) << messages.err;
    EXPECT_TRUE(has(messages.err, "Trouble applying label to \"" + pnames_[9] + "\".\n")) << messages.err;
    EXPECT_EQ(logged(kMklabel).size(), static_cast<std::size_t>(kCount - 1)) << "the label on 9 and fifteen more";

    // Removed in batches, named by dbid; each element removed from is invalidated.
    messages.err.clear();
    // With no path names the versions are named by dbid, so the message for the vetoed version
    // prints its dbid in hex. That version was never labelled, so its removal is NOT_FOUND.
    ASSERT_EQ(vob_ver_drop_labels(original_, versions_of_.data(), nullptr, kCount, batch_type_.at[0], "mine", &event_,
                                  statuses.data()),
              TBS_ST_OK);
    for (int i = 0; i < kCount; ++i) EXPECT_EQ(statuses[i], i == kVetoed ? TBS_ST_NOT_FOUND : TBS_ST_OK) << i;
    // Sixteen removals give sixteen invalidations, and the last is element 16's.
    ASSERT_EQ(snapshot_view.invalidations.size(), static_cast<std::size_t>(kCount - 1));
    EXPECT_EQ(snapshot_view.invalidations.back(), "obj " + oid_text(elements_[kCount - 1].at[0]) + " 23");
    char text[64];
    std::snprintf(text, sizeof text, "Trouble removing label from dbid \"0x%x\".\n",
                  static_cast<unsigned>(versions_of_[kVetoed]));
    EXPECT_TRUE(has(messages.err, text)) << messages.err;
}


// Merge arrows through the public calls (no view): \main\1 to \main\3 merged into \main\4.
class VerMergeWrite : public LabelWrite {
protected:
    static constexpr vob_op_t kOpMkhlink = 21;
    static constexpr vob_oplog_op_t kRmhlink = 49;

    // Whether a merge arrow leads from versions_[from] to versions_[to].
    bool arrow(int from, int to) {
        tbs_dbid_t hlink = 0;
        const tbs_status_t status = ver_find_merge(original_, versions_[from].at[0], versions_[to].at[0], &hlink);
        EXPECT_TRUE(status == TBS_ST_OK || status == TBS_ST_NOT_FOUND) << status;
        return status == TBS_ST_OK;
    }
    // Returns the dbids of \main\1 to \main\3. The array is a member, so the pointer stays valid
    // throughout the call that uses it.
    const tbs_dbid_t *merged() {
        for (int n = 1; n <= 3; ++n) from_[n - 1] = versions_[n].at[0];
        return from_;
    }
    tbs_dbid_t from_[3] = {};
};

TEST_F(VerMergeWrite, ArrowsAreRecordedUnderTriggersAndDeletedOneAtATime) {
    trigger("post_merge", kPost, {kOpMkhlink}, element_.at[0]);
    // Three arrows are made from \main\1, \main\2 and \main\3 to \main\4, with the replace flag 0.
    ASSERT_EQ(vob_ver_create_merges(original_, versions_[4].at[0], merged(), 3, 0, nullptr, &event_, 0), TBS_ST_OK);
    for (int n = 1; n <= 3; ++n) EXPECT_TRUE(arrow(n, 4)) << n;
    EXPECT_FALSE(arrow(4, 1)) << "an arrow has one direction";
    EXPECT_TRUE(recorders_.recording("post_merge").ran);
    EXPECT_EQ(map_db_trans_in_progress(original_), 0);

    // A deleted arrow stays deleted; the others stay; one entry for the deletion.
    ASSERT_EQ(vob_ver_delete_merge(original_, versions_[2].at[0], versions_[4].at[0], &event_), TBS_ST_OK);
    EXPECT_FALSE(arrow(2, 4));
    EXPECT_TRUE(arrow(1, 4));
    EXPECT_TRUE(arrow(3, 4));
    EXPECT_EQ(logged(kRmhlink).size(), 1u);

    // No arrow between them: message 3, 1002, nothing written or left open.
    const std::uint32_t before = appends();
    hvtest::Messages messages;
    EXPECT_EQ(vob_ver_delete_merge(original_, versions_[2].at[0], versions_[4].at[0], &event_), TBS_ST_NOT_FOUND);
    EXPECT_TRUE(has(messages.err, "Can't delete merge arrow -- no arrow recorded between the given versions.\n"))
        << messages.err;
    // Arrows have a direction, so \main\4 to \main\1 is not found either.
    EXPECT_EQ(ver_delete_merge(original_, versions_[4].at[0], versions_[1].at[0], &event_), TBS_ST_NOT_FOUND);
    EXPECT_EQ(appends(), before);
    EXPECT_EQ(map_db_trans_in_progress(original_), 0);

    // An existing arrow among new ones refuses the whole call unless replaced.
    messages.err.clear();
    // The existing \main\1 arrow refuses the call, and \main\2 gets no arrow. With the replace
    // flag 1 all three are recorded.
    EXPECT_EQ(vob_ver_create_merges(original_, versions_[4].at[0], merged(), 3, 0, nullptr, &event_, 0),
              TBS_ST_FAILED);
    EXPECT_TRUE(has(messages.err, "Merge arrow already exists from \"\\main\\1\" to \"\\main\\4\".")) << messages.err;
    EXPECT_FALSE(arrow(2, 4)) << "all or none";
    ASSERT_EQ(vob_ver_create_merges(original_, versions_[4].at[0], merged(), 3, 1, nullptr, &event_, 0), TBS_ST_OK);
    for (int n = 1; n <= 3; ++n) EXPECT_TRUE(arrow(n, 4)) << n;
}

TEST_F(VerMergeWrite, OneVetoAmongThreeVersionsRecordsNoArrow) {
    // The pre-operation trigger vetoes, so no post trigger runs, no arrow is recorded, nothing is
    // appended and no transaction stays open.
    trigger("veto_merge", kPre, {kOpMkhlink}, element_.at[0], 1);
    trigger("post_merge", kPost, {kOpMkhlink}, element_.at[0]);
    control().reset_calls();
    hvtest::Messages messages;
    EXPECT_EQ(vob_ver_create_merges(original_, versions_[4].at[0], merged(), 3, 0, nullptr, &event_, 0),
              TBS_ST_FAILED);
    EXPECT_TRUE(recorders_.recording("veto_merge").ran);
    EXPECT_FALSE(recorders_.recording("post_merge").ran);
    for (int n = 1; n <= 3; ++n) EXPECT_FALSE(arrow(n, 4)) << n;
    EXPECT_EQ(appends(), 0u);
    EXPECT_EQ(map_db_trans_in_progress(original_), 0);
}

}  // namespace
