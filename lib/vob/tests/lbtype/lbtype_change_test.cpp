// Label-type changes: redefinition of the occurrence rule, deletion with and without the
// labels of the type, the predefined label types, and the generic globalness and mastership
// changes a redefinition makes.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dbwirelib/db_label_procs.h"
#include "hvtest/messages.h"
#include "oplog/received_entry.h"
#include "ver/replicated_tree_fixture.h"
#include "vobstorlib/lbtype.h"
#include "vobstorlib/map_cred.h"
#include "vobstorlib/map_obj.h"
#include "vobstorlib/obj.h"
#include "vobstorlib/obj_w.h"
#include "vobstorlib/type.h"
#include "vobstorlib/ver_w.h"
#include "vobstorlib/vob_type.h"
#include "trig/trig_recorder.h"
#include "vob_standin_test.h"
#include "vobstorlib/vob_resolve_sel.h"

namespace {

using ::testing::HasSubstr;
using vobtest::Shared;

// Occurrence rules passed to lbtype_create and read back through type_get_occurs. The tests treat
// a move from kPerBranch to kPerElement as tightening.
constexpr vob_occurs_t kPerElement = 1;
constexpr vob_occurs_t kPerBranch = 2;
// Call numbers under DB_PROGRAM, counted through db_calls.
constexpr u_int kLabelRemove = 93;
constexpr u_int kStartTrans = 322;

// Types are made in original_ of the replicated tree. Entries logged there are read back with
// logged and replayed in second_.
class LbtypeChanges : public vobtest::ReplicatedTree {
protected:
    // Unshared mastership unless told otherwise, with the fixture's event.
    tbs_dbid_t make(const char *name, vob_occurs_t occurs, int master_kind = TYPE_MASTER_UNSHARED) {
        tbs_dbid_t made = 0;
        EXPECT_EQ(lbtype_create(original_, name, occurs, 0, 0, master_kind, &event_, nullptr, &made), TBS_ST_OK);
        return made;
    }
    // Labels one version through ver_add_label.
    void label(tbs_dbid_t version, tbs_dbid_t type) {
        ASSERT_EQ(ver_add_label(original_, version, type, 0, 0, nullptr, 0, &event_, nullptr, nullptr), TBS_ST_OK);
    }
    // count elements with one version each, every version labelled with type.
    void labelled_elements(int count, tbs_dbid_t type) {
        // Elements are named f0, f1 and so on. Each one's single version gets its label straight
        // through db_label_apply in the fixture's write, not through ver_add_label.
        for (int i = 0; i < count; ++i) {
            std::vector<Shared> versions;
            const std::string name = "f" + std::to_string(i);
            element(name.c_str(), 1, &versions);
            write([&](db_db_h_t token) { return db_label_apply(token, type, versions[0].at[0]); });
        }
    }
    int occurs(tbs_dbid_t type) {
        int found = 0;
        EXPECT_EQ(type_get_occurs(original_, type, &found), TBS_ST_OK);
        return found;
    }
    // Pages through the type's labels in batches of 64 until the cursor comes back null. With 70
    // labels that takes at least two reads. On a failure it stops, so a failing call that leaves
    // the cursor set cannot loop.
    int labels(tbs_dbid_t type) {
        std::vector<tbs_dbid_t> all;
        ob_cursor_t *cursor = nullptr;
        do {
            tbs_dbid_t batch[64] = {};
            int count = 0;
            EXPECT_EQ(lbtype_next_objs(original_, type, 0, 0, &cursor, 64, batch, &count), TBS_ST_OK);
            if (::testing::Test::HasFailure()) break;
            all.insert(all.end(), batch, batch + count);
        } while (cursor != nullptr);
        return static_cast<int>(all.size());
    }
    // A lookup that succeeds but yields 0 also counts as absent.
    bool exists(vob_vob_h_t vobh, const char *name) {
        tbs_dbid_t found = 0;
        return vob_resolve_type(vobh, VOB_MTYPE_LABEL_TYPE, name, 0, 1, &found) == TBS_ST_OK && found != 0;
    }
    // Picks an oplog op code by feature level: new_code at level 1 or above, old_code below. For
    // example, layout(24, 90) gives 90 on a level-1 VOB and 24 on a level-0 one.
    vob_oplog_op_t layout(vob_oplog_op_t old_code, vob_oplog_op_t new_code) {
        int level = 0;
        EXPECT_EQ(map_get_feature_level(original_, &level), TBS_ST_OK);
        return level >= 1 ? new_code : old_code;
    }
};

TEST_F(LbtypeChanges, TheRuleTightensOnlyWithoutLabelsAndLoosensAlways) {
    const tbs_dbid_t per_branch = make("PB", kPerBranch);
    // One label of the per-branch type, so tightening it to per-element must be refused.
    label(versions_[1].at[0], per_branch);
    {
        hvtest::Messages messages;
        EXPECT_EQ(lbtype_redefine(original_, per_branch, kPerElement, 3, TYPE_MASTER_UNSHARED, &event_, nullptr, 1),
                  TBS_ST_FAILED);
        EXPECT_THAT(messages.err, HasSubstr("Can't make constraint stricter if labels of type exist.\n"));
    }
    EXPECT_EQ(occurs(per_branch), kPerBranch);
    // A refused redefinition logs nothing.
    EXPECT_TRUE(logged(layout(24, 90)).empty());

    const tbs_dbid_t per_element = make("PE", kPerElement);
    label(versions_[2].at[0], per_element);
    // Loosening a labelled per-element type is allowed, and it records the comment and exactly one
    // entry.
    ASSERT_EQ(lbtype_redefine(original_, per_element, kPerBranch, 3, TYPE_MASTER_UNSHARED, &event_, nullptr, 1),
              TBS_ST_OK);
    EXPECT_EQ(occurs(per_element), kPerBranch);
    EXPECT_EQ(last_comment(original_, per_element), "Changed definition of type.");
    EXPECT_EQ(logged(layout(24, 90)).size(), 1u);
    EXPECT_FALSE(map_db_trans_in_progress(original_));
}

TEST_F(LbtypeChanges, ASharedTypesRuleStaysInAReplicatedVob) {
    const tbs_dbid_t shared = make("SH", kPerBranch, TYPE_MASTER_SHARED);
    // Redefining a shared type with its rule unchanged succeeds. Only an actual change of rule is
    // refused in the replicated VOB.
    EXPECT_EQ(lbtype_redefine(original_, shared, kPerBranch, 3, TYPE_MASTER_SHARED, &event_, nullptr, 1), TBS_ST_OK);
    hvtest::Messages messages;
    EXPECT_EQ(lbtype_redefine(original_, shared, kPerElement, 3, TYPE_MASTER_SHARED, &event_, nullptr, 1),
              TBS_ST_FAILED);
    EXPECT_THAT(messages.err, HasSubstr("Can't change constraint if type has shared mastership.\n"));
    EXPECT_EQ(occurs(shared), kPerBranch);
}

TEST_F(LbtypeChanges, RemoveAllTakesTheLabelsInCommittedBatchesFirst) {
    const tbs_dbid_t many = make("MANY", kPerBranch);
    // Seventy labelled elements, enough for more than one removal batch.
    labelled_elements(70, many);
    ASSERT_EQ(labels(many), 70);
    // Without remove-all a replicated VOB refuses before any label goes.
    control().reset_calls();
    {
        hvtest::Messages messages;
        // A remove-all flag of 0. The replicated VOB refuses before any label removal call, as the
        // zero count shows.
        EXPECT_EQ(lbtype_delete(original_, many, 0, &event_, nullptr, 1), TBS_ST_FAILED);
        EXPECT_THAT(messages.err, HasSubstr("Must specify -rmall when removing label types in a replicated vob.\n"));
    }
    EXPECT_EQ(db_calls(kLabelRemove), 0u);
    EXPECT_TRUE(exists(original_, "MANY"));

    // A failure in the second batch leaves the first one removed and the type in place.
    control().inject(standin::Fault::status(DB_PROGRAM, kLabelRemove, DB_ERROR, 40));
    {
        hvtest::Messages messages;
        EXPECT_NE(lbtype_delete(original_, many, 1, &event_, nullptr, 1), TBS_ST_OK);
    }
    // The fault is cleared so the retry below runs cleanly.
    control().clear_faults();
    // The first batch of 32 stays removed, leaving 70 - 32 = 38 labels, while the type survives.
    EXPECT_EQ(labels(many), 70 - 32);
    EXPECT_TRUE(exists(original_, "MANY"));
    EXPECT_FALSE(map_db_trans_in_progress(original_));
    EXPECT_EQ(original_->open_cursors, 0);

    control().reset_calls();
    // The retry removes only the 38 that are left, one removal call each, and then the type.
    ASSERT_EQ(lbtype_delete(original_, many, 1, &event_, nullptr, 1), TBS_ST_OK);
    EXPECT_EQ(db_calls(kLabelRemove), 38u);
    EXPECT_FALSE(exists(original_, "MANY"));
    // Each label removal is logged, then the delete (below level 1 with the remove-all entry
    // between them).
    EXPECT_EQ(appends(), 38u + 1u + (layout(1, 0) == 1 ? 1u : 0u));
    EXPECT_EQ(original_->open_cursors, 0);
}

TEST_F(LbtypeChanges, ATypeNamedByNoneGoesWithItsHistoryOnTheVob) {
    const tbs_dbid_t plain = make("PLAIN", kPerBranch);
    // A type with no labels, deleted with remove-all. The history comment lands on the object
    // fetched as vob_object.
    ASSERT_EQ(lbtype_delete(original_, plain, 1, &event_, nullptr, 1), TBS_ST_OK);
    EXPECT_FALSE(exists(original_, "PLAIN"));
    tbs_dbid_t vob_object = 0;
    ASSERT_EQ(map_get_wk_obj(original_, 1, &vob_object), TBS_ST_OK);
    EXPECT_EQ(last_comment(original_, vob_object), "Destroyed label type \"PLAIN\".");
    EXPECT_EQ(logged(VOB_OPLOG_OP_RMLBTYPE).size(), 1u);
}

// The second replica replays the original's entries of a creation, a redefinition and a
// deletion; a label there alone goes with the replayed deletion.
TEST_F(LbtypeChanges, TheOtherReplicaReplaysRedefineAndDelete) {
    // Replays on second_ under the entry's replica id. The entry is copied first so the call gets
    // a mutable entry, and replay mode is turned off again whatever the call returns.
    const auto replay = [&](const oplogtest::ReceivedEntry &received, auto call) {
        oplogtest::ReceivedEntry copy = received;
        EXPECT_EQ(map_set_replay(second_, 1, &copy.replica_oid), TBS_ST_OK);
        const tbs_status_t status = call(copy.entry());
        EXPECT_EQ(map_set_replay(second_, 0, nullptr), TBS_ST_OK);
        return status;
    };
    const tbs_dbid_t type = make("RP", kPerElement);
    // The creation entry is logged under the level-dependent code, and exactly one is expected.
    const std::vector<oplogtest::ReceivedEntry> created = logged(layout(21, 145));
    ASSERT_EQ(created.size(), 1u);
    tbs_dbid_t copy = 0;
    ASSERT_EQ(replay(created[0],
                     [&](const vob_oplog_entry_t *entry) {
                         // Every argument besides the entry is zero or null, so the copy in
                         // second_ is built from the entry alone.
                         return lbtype_create(second_, nullptr, 0, 0, 0, 0, nullptr, entry, &copy);
                     }),
              TBS_ST_OK);

    ASSERT_EQ(lbtype_redefine(original_, type, kPerBranch, 3, TYPE_MASTER_UNSHARED, &event_, nullptr, 1), TBS_ST_OK);
    const std::vector<oplogtest::ReceivedEntry> redefined = logged(layout(24, 90));
    ASSERT_EQ(redefined.size(), 1u);
    const auto redefine = [&](const vob_oplog_entry_t *entry) {
        return vob_oplog_replay_entry(second_, const_cast<vob_oplog_entry_t *>(entry), nullptr, nullptr);
    };
    ASSERT_EQ(replay(redefined[0], redefine), TBS_ST_OK);
    int rule = 0;
    ASSERT_EQ(type_get_occurs(second_, copy, &rule), TBS_ST_OK);
    EXPECT_EQ(rule, kPerBranch);
    // Replaying the same redefinition again succeeds and leaves the rule as it was.
    EXPECT_EQ(replay(redefined[0], redefine), TBS_ST_OK) << "already applied";
    ASSERT_EQ(type_get_occurs(second_, copy, &rule), TBS_ST_OK);
    EXPECT_EQ(rule, kPerBranch);

    // A label on the copy exists only in the second replica's database, so only the replayed
    // deletion can remove it.
    in_database(replica(1), [&](db_db_h_t dbh) { ASSERT_EQ(db_label_apply(dbh, copy, versions_[1].at[1]), DB_OK); });
    ASSERT_EQ(lbtype_delete(original_, type, 1, &event_, nullptr, 1), TBS_ST_OK);
    const std::vector<oplogtest::ReceivedEntry> deleted = logged(VOB_OPLOG_OP_RMLBTYPE);
    ASSERT_EQ(deleted.size(), 1u);
    control().reset_calls();
    // The counters are cleared just before the replay, so the counts below cover only the replayed
    // deletion.
    ASSERT_EQ(replay(deleted[0],
                     [&](const vob_oplog_entry_t *entry) {
                         return vob_oplog_replay_entry(second_, const_cast<vob_oplog_entry_t *>(entry), nullptr,
                                                       nullptr);
                     }),
              TBS_ST_OK);
    EXPECT_FALSE(exists(second_, "RP"));
    // One removal call for the label applied only on the second replica, and the received entry is
    // the only append.
    EXPECT_EQ(db_calls(kLabelRemove), 1u);
    EXPECT_EQ(appends(), 1u);  // the received entry alone
}

// The same VOB unreplicated: labels refuse a delete without remove-all.
class LbtypeChangesUnreplicated : public LbtypeChanges {
protected:
    vobtest::VobOptions vob_options() const override {
        vobtest::VobOptions options = LbtypeChanges::vob_options();
        options.replicated = false;
        return options;
    }
};

TEST_F(LbtypeChangesUnreplicated, LabelsLeftRefuseTheDelete) {
    const tbs_dbid_t type = make("X", kPerBranch);
    label(versions_[1].at[0], type);
    {
        hvtest::Messages messages;
        // Even unreplicated, a type with labels is refused without remove-all, and the error names
        // the type.
        EXPECT_EQ(lbtype_delete(original_, type, 0, &event_, nullptr, 1), TBS_ST_FAILED);
        EXPECT_THAT(messages.err, HasSubstr("There are labels of type \"X\".\n"));
    }
    EXPECT_TRUE(exists(original_, "X"));
    ASSERT_EQ(lbtype_delete(original_, type, 1, &event_, nullptr, 1), TBS_ST_OK);
    EXPECT_FALSE(exists(original_, "X"));
    // The unreplicated VOB's log stays empty through the create, label and delete.
    EXPECT_TRUE(log().empty());
}

// A VOB seeded without its predefined label types.
class LbtypeDefaults : public LbtypeChangesUnreplicated {
protected:
    vobtest::VobOptions vob_options() const override {
        vobtest::VobOptions options = LbtypeChangesUnreplicated::vob_options();
        options.predefined_types = false;
        return options;
    }
    // The well-known object index, or 0.
    tbs_dbid_t well_known(int index) {
        tbs_dbid_t found = 0;
        return map_get_wk_obj(original_, index, &found) == TBS_ST_OK ? found : 0;
    }
};

TEST_F(LbtypeDefaults, TheLevelsDecideWhichPredefinedTypesAreMade) {
    ASSERT_EQ(well_known(9), 0u);
    // With current and target both at 2 nothing is made: BACKSTOP, already expected at level 2,
    // stays absent.
    EXPECT_EQ(lbtype_define_default(original_, 2, 2, &event_), TBS_ST_OK);
    EXPECT_FALSE(exists(original_, "BACKSTOP"));
    // Raising from 1 to 2 makes BACKSTOP alone. LATEST is still missing.
    EXPECT_EQ(lbtype_define_default(original_, 1, 2, &event_), TBS_ST_OK);
    EXPECT_TRUE(exists(original_, "BACKSTOP"));
    EXPECT_FALSE(exists(original_, "LATEST"));
    // A new VOB at level 0 makes LATEST and CHECKEDOUT. BACKSTOP is still there from the raise.
    EXPECT_EQ(lbtype_define_default(original_, -1, 0, &event_), TBS_ST_OK);
    const struct {
        const char *name;
        int index;
        const char *comment;
    } made[] = {
        {"LATEST", 9, "Predefined label type used to represent the latest version on a branch."},
        {"CHECKEDOUT", 10, "Predefined label type used to represent checked out versions."},
        {"BACKSTOP", 75, "Predefined label type used to represent a backstop for baselines."},
    };
    // Each of the three has its name, the predefined flag, a per-branch rule, shared mastership
    // and its catalog comment.
    for (const auto &type : made) {
        SCOPED_TRACE(type.name);
        const tbs_dbid_t dbid = well_known(type.index);
        ASSERT_NE(dbid, 0u);
        char name[64] = "";
        ASSERT_EQ(map_obj_get_name(original_, dbid, sizeof name, name), TBS_ST_OK);
        EXPECT_STREQ(name, type.name);
        vob_object_flags_t flags = 0;
        ASSERT_EQ(map_obj_get_flags(original_, dbid, &flags), TBS_ST_OK);
        EXPECT_NE(flags & OBJ_FLAG_PREDEFINED, 0u);
        EXPECT_EQ(occurs(dbid), kPerBranch);
        int kind = 0;
        ASSERT_EQ(type_get_master_kind(original_, dbid, &kind), TBS_ST_OK);
        EXPECT_EQ(kind, TYPE_MASTER_SHARED);
        EXPECT_THAT(vobtest::event_comments(original_, dbid), ::testing::Contains(std::string(type.comment)));
    }
}

TEST_F(LbtypeDefaults, ANewVobGetsAllThree) {
    // Creation straight at level 2 makes all three in one call.
    ASSERT_EQ(lbtype_define_default(original_, -1, 2, &event_), TBS_ST_OK);
    EXPECT_NE(well_known(9), 0u);
    EXPECT_NE(well_known(10), 0u);
    EXPECT_NE(well_known(75), 0u);
}

// Globalness and master-kind changes of a label type.
TEST_F(LbtypeChangesUnreplicated, GlobalnessMovesBetweenOrdinaryAndGlobal) {
    const tbs_dbid_t type = make("G", kPerBranch);
    control().reset_calls();
    {
        hvtest::Messages messages;
        // TYPE_LOCAL_COPY cannot be asked for. It is refused before any transaction starts, as the
        // zero count shows.
        EXPECT_EQ(type_mod_globalness(original_, type, TYPE_LOCAL_COPY, &event_), TBS_ST_INVALID_ARG);
    }
    EXPECT_EQ(db_calls(kStartTrans), 0u);
    // 3 is also accepted. The loop then moves the type to global and back, checking both the flag
    // and the globalness read back.
    EXPECT_EQ(type_mod_globalness(original_, type, 3, &event_), TBS_ST_OK);
    int globalness = -1;
    for (const int wanted : {TYPE_GLOBAL, TYPE_ORDINARY}) {
        ASSERT_EQ(type_mod_globalness(original_, type, wanted, &event_), TBS_ST_OK);
        vob_object_flags_t flags = 0;
        ASSERT_EQ(map_obj_get_flags(original_, type, &flags), TBS_ST_OK);
        EXPECT_EQ((flags & OBJ_FLAG_GLOBAL) != 0, wanted == TYPE_GLOBAL);
        ASSERT_EQ(type_get_globalness(original_, type, &globalness), TBS_ST_OK);
        EXPECT_EQ(globalness, wanted);
    }
    // The redefinition changes it too; 3 leaves it.
    ASSERT_EQ(lbtype_redefine(original_, type, kPerBranch, TYPE_GLOBAL, TYPE_MASTER_UNSHARED, &event_, nullptr, 1),
              TBS_ST_OK);
    ASSERT_EQ(lbtype_redefine(original_, type, kPerBranch, 3, TYPE_MASTER_UNSHARED, &event_, nullptr, 1), TBS_ST_OK);
    ASSERT_EQ(type_get_globalness(original_, type, &globalness), TBS_ST_OK);
    EXPECT_EQ(globalness, TYPE_GLOBAL);
}

TEST_F(LbtypeChangesUnreplicated, AModmasterTypeStaysUnshared) {
    const tbs_dbid_t type = make("MM", kPerBranch);
    // The modmaster flag blocks a move to shared mastership. Clearing the flag lets the same call
    // succeed.
    ASSERT_EQ(obj_set_flag(original_, type, OBJ_FLAG_MOD_MASTER, 1), TBS_ST_OK);
    {
        hvtest::Messages messages;
        EXPECT_EQ(type_set_master_kind(original_, type, TYPE_MASTER_SHARED), TBS_ST_FAILED);
        EXPECT_THAT(messages.err, HasSubstr("Types with modmaster property can't be changed to shared mastership.\n"));
    }
    int kind = 0;
    ASSERT_EQ(type_get_master_kind(original_, type, &kind), TBS_ST_OK);
    EXPECT_EQ(kind, TYPE_MASTER_UNSHARED);
    ASSERT_EQ(obj_set_flag(original_, type, OBJ_FLAG_MOD_MASTER, 0), TBS_ST_OK);
    EXPECT_EQ(type_set_master_kind(original_, type, TYPE_MASTER_SHARED), TBS_ST_OK);
}

// The public writes: the trigger session around the inner write.
class TypeWriteFrame : public LbtypeChanges {
protected:
    // Trigger class and operation values passed into the trigger type below.
    static constexpr uint32_t kTypeClass = 1;
    static constexpr vob_op_t kOpMktype = 5;
    static constexpr vob_op_t kOpModtype = 35;

    // A type trigger type of the replica of vobh restricted to label types, attached to its
    // VOB object and running a recorder copy named name.
    void probe(vob_vob_h_t vobh, const char *name, uint32_t kind, vob_op_t op, int exit_status = 0) {
        tbs_dbid_t vob_object = 0;
        ASSERT_EQ(map_get_wk_obj(vobh, 1, &vob_object), TBS_ST_OK);
        // The trigger fires for label types and runs a recorder named name that exits with
        // exit_status.
        const trigtest::TriggerType type{name,
                                         kind,
                                         kTypeClass,
                                         {op},
                                         {{VOB_MTYPE_LABEL_TYPE, 0}},
                                         recorders_.recorder(name, exit_status)};
        // make_trigger_type hands its database writes to this lambda, which runs them in a write
        // transaction of vobh.
        trigtest::make_trigger_type(
            [&](auto call) {
                db_db_h_t token = nullptr;
                ASSERT_EQ(map_db_start_trans(vobh, DB_AREA_MAIN, DB_INTENT_WRITE, &token), TBS_ST_OK);
                ASSERT_EQ(call(token), DB_OK);
                ASSERT_EQ(map_db_end_trans(vobh, &token), TBS_ST_OK);
            },
            type, vob_object);
    }
};

TEST_F(TypeWriteFrame, AVetoBeforeTheCreateMakesNothing) {
    // A pre-operation trigger that exits with status 1, so the create is vetoed.
    probe(original_, "veto", kPre, kOpMktype, 1);
    // made starts at 99, so the check below shows the create set it to 0 rather than leaving it
    // unchanged.
    tbs_dbid_t made = 99;
    {
        hvtest::Messages messages;
        EXPECT_EQ(vob_lbtype_create(original_, "VETOED", kPerBranch, 0, 0, TYPE_MASTER_UNSHARED, nullptr, &event_,
                                    &made),
                  TBS_ST_FAILED);
    }
    // The trigger ran, yet no type was made and no transaction was left open.
    EXPECT_TRUE(recorders_.recording("veto").ran);
    EXPECT_EQ(made, 0u);
    EXPECT_FALSE(exists(original_, "VETOED"));
    EXPECT_FALSE(map_db_trans_in_progress(original_));
}

TEST_F(TypeWriteFrame, PostOperationProbesRunOnlyAfterASuccess) {
    probe(original_, "created", kPost, kOpMktype);
    tbs_dbid_t made = 0;
    ASSERT_EQ(vob_lbtype_create(original_, "MADE", kPerBranch, 0, 0, TYPE_MASTER_UNSHARED, nullptr, &event_, &made),
              TBS_ST_OK);
    EXPECT_TRUE(recorders_.recording("created").ran);
    EXPECT_TRUE(exists(original_, "MADE"));

    // REL1 is mastered by the original replica: the second one's access check refuses.
    probe(second_, "redefined", kPost, kOpModtype);
    hvtest::Messages messages;
    const tbs_status_t status =
        vob_lbtype_redefine(second_, rel1_.at[1], kPerBranch, 3, 0, TYPE_MASTER_UNSHARED, nullptr, &event_);
    EXPECT_NE(status, TBS_ST_OK);
    EXPECT_FALSE(recorders_.recording("redefined").ran);
    int rule = 0;
    ASSERT_EQ(type_get_occurs(second_, rel1_.at[1], &rule), TBS_ST_OK);
    EXPECT_EQ(rule, kPerElement);
    EXPECT_FALSE(map_db_trans_in_progress(second_));
}

// The local copy of a global label type in the test VOB ("GLOBAL_LABEL").
class TypeWriteFrameGlobal : public vobtest::VobStandinTest {
protected:
    vobtest::VobOptions vob_options() const override {
        vobtest::VobOptions options;
        options.other_vob = true;
        return options;
    }
};

TEST_F(TypeWriteFrameGlobal, ALocalCopyGoesOnlyWithRemoveAll) {
    credutl_set_privileged_override(1);
    // The handle filled by map_vobtag_to_vobh is the one the test works on.
    vob_vob_h_t &vobh = keep();
    ASSERT_EQ(map_vobtag_to_vobh("/vobs/test", 0, &vobh), TBS_ST_OK);
    const vob_event_info_t event = branchtest::caller_event();
    {
        hvtest::Messages messages;
        // A remove-all flag of 0 on the local copy of a global label type is refused. The copy
        // still resolves by name to local_lbtype_.
        EXPECT_EQ(vob_lbtype_delete(vobh, local_lbtype_, 0, nullptr, &event), TBS_ST_FAILED);
        EXPECT_THAT(messages.err, HasSubstr("Must specify removal of all instances when removing a global label type "
                                            "(or its local copies).\n"));
    }
    tbs_dbid_t found = 0;
    EXPECT_EQ(vob_resolve_type(vobh, VOB_MTYPE_LABEL_TYPE, kGlobalLabel, 0, 1, &found), TBS_ST_OK);
    EXPECT_EQ(found, local_lbtype_);
    // The override set at the start is cleared here, since this fixture does not reset it in a
    // TearDown.
    credutl_set_privileged_override(-1);
}

}  // namespace
