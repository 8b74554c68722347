// Branch-type writes: the predefined branch type "main", the tightening of the occurrence
// rule, the removal of a type with all its branches in a replicated VOB, the refusal of a
// guarded type before its triggers, and the parent operation a creation shows its triggers.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "dbwirelib/db_object_procs.h"
#include "dbwirelib/db_replica_procs.h"
#include "dbwirelib/db_transaction_procs.h"
#include "event_comments.h"
#include "hvtest/messages.h"
#include "map/vob_session_fixture.h"
#include "replica/replica_write_fixture.h"
#include "trig/trig_recorder.h"
#include "ver/version_tree.h"
#include "vobstorlib/brtype.h"
#include "vobstorlib/map_mode.h"
#include "vobstorlib/map_obj.h"
#include "vobstorlib/obj.h"
#include "vobstorlib/type.h"
#include "vobstorlib/vob_type.h"
#include "write_frame.h"

namespace {

using ::testing::HasSubstr;

// Two fixtures drive these writes. BrtypeDefaults opens a VOB without predefined types and renames
// the seeded main, so any main found later must come from brtype_define_default. BrtypeWrites
// opens a replicated version tree whose helpers make types, sprout mastered branches in one
// transaction, read the operation log and attach recorder triggers. Each test issues a write, then
// checks its status, the captured error text, the objects left behind and the logged operation
// codes. Each fixture's SetUp sets the privileged override and the caller's event, which every
// helper and write then relies on.
constexpr int kWkMain = 3;
constexpr int kWkIndependentGuard = 26;
// Occurrence rules passed to brtype_create and brtype_redefine; the tests treat a move from
// kPerBranch to kPerElement as making the rule stricter.
constexpr vob_occurs_t kPerElement = 1;
constexpr vob_occurs_t kPerBranch = 2;

// A VOB seeded without the predefined types; its seeded "main", which the seeded objects
// need, renamed out of the way.
class BrtypeDefaults : public vobtest::VobSessionTest {
protected:
    // With predefined types off, the only main present at start is the seeded one that SetUp
    // renames.
    vobtest::VobOptions vob_options() const override {
        vobtest::VobOptions options;
        options.predefined_types = false;
        return options;
    }
    // Renames the object behind well-known index kWkMain directly in the database, then flushes
    // the name cache and the well-known cache. The flushes make later map lookups by name or by
    // index read the renamed state rather than a cached entry.
    void SetUp() override {
        vobtest::VobSessionTest::SetUp();
        credutl_set_privileged_override(1);
        event_ = replicatest::caller_event();
        ASSERT_NO_FATAL_FAILURE(in_database(replica(), [&](db_db_h_t dbh) {
            db_dbid_t seeded = 0;
            ASSERT_EQ(db_get_wk_obj(dbh, kWkMain, &seeded), DB_OK);
            ASSERT_EQ(db_obj_set_name(dbh, seeded, "seeded_main"), DB_OK);
        }));
        ASSERT_EQ(map_name_cache_action(vobh_, MAP_CACHE_FLUSH), TBS_ST_OK);
        ASSERT_EQ(map_wkobj_cache_action(vobh_, MAP_CACHE_FLUSH), TBS_ST_OK);
    }
    // Looks up main as a branch type by name and folds any lookup failure into 0, so 0 means no
    // branch type named main can be found.
    tbs_dbid_t named_main() {
        tbs_dbid_t found = 0;
        return type_lookup(vobh_, VOB_MTYPE_BRANCH_TYPE, "main", 0, &found) == TBS_ST_OK ? found : 0;
    }

    vob_event_info_t event_{};
};

TEST_F(BrtypeDefaults, MainIsMadeOnlyWhileTheVobIsCreated) {
    // Current/target pairs (0,2), (1,2) and (-1,-1) each return OK yet leave no type named main;
    // only current -1 with target 0, the call after the loop, creates one.
    for (const auto &[current, target] : {std::pair{0, 2}, std::pair{1, 2}, std::pair{-1, -1}}) {
        ASSERT_EQ(brtype_define_default(vobh_, current, target, &event_), TBS_ST_OK);
        EXPECT_EQ(named_main(), 0u) << current << " to " << target;
    }
    ASSERT_EQ(brtype_define_default(vobh_, -1, 0, &event_), TBS_ST_OK);
    const tbs_dbid_t main_type = named_main();
    ASSERT_NE(main_type, 0u);
    tbs_dbid_t well_known = 0;
    // The well-known slot kWkMain, which held the seeded object, must now name the type just
    // created.
    ASSERT_EQ(map_get_wk_obj(vobh_, kWkMain, &well_known), TBS_ST_OK);
    EXPECT_EQ(well_known, main_type);
    int occurs = 0;
    // The predefined main takes the stricter per-element rule and globalness 0.
    ASSERT_EQ(type_get_occurs(vobh_, main_type, &occurs), TBS_ST_OK);
    EXPECT_EQ(occurs, kPerElement);
    int globalness = -1;
    ASSERT_EQ(type_get_globalness(vobh_, main_type, &globalness), TBS_ST_OK);
    EXPECT_EQ(globalness, 0);
    EXPECT_THAT(vobtest::event_comments(vobh_, main_type),
                ::testing::Contains(std::string("Predefined branch type used to represent the main branch of "
                                                "elements.")));
}

// The version tree in a replicated project VOB, the caller privileged.
class BrtypeWrites : public vobtest::VersionTree {
protected:
    // Trigger values handed to trigtest::TriggerType, and operation codes used for triggers and
    // creation events.
    static constexpr uint32_t kPre = 1;
    static constexpr uint32_t kTypeClass = 1;
    static constexpr vob_op_t kOpMktype = 5;
    static constexpr vob_op_t kOpRmtype = 6;
    static constexpr vob_op_t kOpMkbranch = 12;

    // Adds replication and VOB type 2 to the version tree's options; replication is what makes
    // brtype_delete demand its remove-all flag.
    vobtest::VobOptions vob_options() const override {
        vobtest::VobOptions options = VersionTree::vob_options();
        options.replicated = true;
        options.vob_type = 2;
        return options;
    }
    void SetUp() override {
        VersionTree::SetUp();
        credutl_set_privileged_override(1);
        event_ = replicatest::caller_event();
        recorders_.open(standins().home() + "/bin");
    }
    // Sets the feature level through the personality, then closes the database and flushes the
    // feature-level cache, so the next write opens the database again with the new level.
    void set_level(int level) {
        control().set_personality("db.feature_level", std::to_string(level));
        ASSERT_EQ(map_db_close(vobh_), TBS_ST_OK);
        ASSERT_EQ(map_feature_level_cache_action(vobh_, MAP_CACHE_FLUSH), TBS_ST_OK);
    }
    // A branch type (one per branch), made by the write.
    tbs_dbid_t new_brtype(const char *name) {
        tbs_dbid_t made = 0;
        // The fourth argument is 0 here; the global test passes 1 there to ask for a global type.
        EXPECT_EQ(brtype_create(vobh_, name, kPerBranch, 0, 0, &event_, nullptr, &made), TBS_ST_OK);
        return made;
    }
    // A branch type with count branches sprouted from \main\0, the branches made in one
    // transaction, mastered here and with their creation events.
    tbs_dbid_t with_branches(const char *name, int count) {
        const tbs_dbid_t type = new_brtype(name);
        tbs_dbid_t local = 0;
        // Well-known object 21 becomes the master of the element, main, \main\0 and every new
        // branch. All these changes and the branch creations run inside the one write transaction,
        // which commits at map_db_end_trans.
        EXPECT_EQ(map_get_wk_obj(vobh_, 21, &local), TBS_ST_OK);
        db_db_h_t token = nullptr;
        EXPECT_EQ(map_db_start_trans(vobh_, DB_AREA_MAIN, DB_INTENT_WRITE, &token), TBS_ST_OK);
        for (const tbs_dbid_t object : {element_, main_, v0_}) {
            write([&](db_db_h_t dbh) { return db_obj_set_master(dbh, object, local); });
        }
        // Each branch is sprouted from v0_ with the new type and gets a VOB_EVKIND_CREATE event
        // with kOpMkbranch, so count branches of the type exist when the helper returns.
        for (int i = 0; i < count; ++i) {
            const tbs_dbid_t branch = sprout(v0_, type);
            write([&](db_db_h_t dbh) { return db_obj_set_master(dbh, branch, local); });
            EXPECT_EQ(vob_write::record_event(vobh_, branch, VOB_EVKIND_CREATE, kOpMkbranch, &event_, "", nullptr),
                      TBS_ST_OK);
        }
        EXPECT_EQ(map_db_end_trans(vobh_, &token), TBS_ST_OK);
        return type;
    }
    // The operation codes of the VOB's log, oldest first.
    std::vector<int> logged() {
        db_db_h_t token = nullptr;
        EXPECT_EQ(map_db_start_trans(vobh_, DB_AREA_MAIN, DB_INTENT_READ, &token), TBS_ST_OK);
        // Reads at most 256 entries from the start of the log in one call, and frees them on the
        // same read transaction before ending it.
        std::vector<db_oplog_entry_t> stored(256);
        int count = 0;
        EXPECT_EQ(db_oplog_next_entries(token, 0, 0, 256, stored.data(), &count), DB_OK);
        std::vector<int> ops;
        for (int i = 0; i < count; ++i) ops.push_back(static_cast<int>(stored[static_cast<std::size_t>(i)].op_code));
        db_oplog_free_entries(token, stored.data(), count);
        EXPECT_EQ(map_db_end_trans(vobh_, &token), TBS_ST_OK);
        return ops;
    }
    // A type trigger of the VOB on its branch types, before op, running a recorder copy.
    void probe(const char *name, vob_op_t op) {
        // The trigger type hangs on well-known object 1 and fires before op on branch types. It
        // runs the recorder copy named after it, so recorders_.recording(name).ran tells whether
        // it fired.
        tbs_dbid_t vob_object = 0;
        ASSERT_EQ(map_get_wk_obj(vobh_, 1, &vob_object), TBS_ST_OK);
        const trigtest::TriggerType type{name, kPre, kTypeClass, {op}, {{VOB_MTYPE_BRANCH_TYPE, 0}},
                                         recorders_.recorder(name)};
        trigtest::make_trigger_type([&](auto call) { write(call); }, type, vob_object);
    }
    // obj_exists reports through found; any nonzero value counts as present.
    bool exists(tbs_dbid_t object) {
        int found = 0;
        EXPECT_EQ(obj_exists(vobh_, object, &found), TBS_ST_OK);
        return found != 0;
    }

    vob_event_info_t event_{};
    trigtest::Recorders recorders_;
};

TEST_F(BrtypeWrites, TheRuleIsTightenedOnlyWhileNoBranchHasTheType) {
    // A single branch of the type is enough to block tightening.
    const tbs_dbid_t used = with_branches("used", 1);
    {
        hvtest::Messages messages;
        // Redefining from kPerBranch to kPerElement fails with the message below.
        EXPECT_EQ(brtype_redefine(vobh_, used, kPerElement, 3, &event_, nullptr, 1), TBS_ST_FAILED);
        EXPECT_THAT(messages.err, HasSubstr("Can't make constraint stricter if branches of type exist.\n"));
    }
    // The refusal leaves the rule at kPerBranch and no transaction open.
    int occurs = 0;
    ASSERT_EQ(type_get_occurs(vobh_, used, &occurs), TBS_ST_OK);
    EXPECT_EQ(occurs, kPerBranch);
    EXPECT_FALSE(map_db_trans_in_progress(vobh_));

    const tbs_dbid_t unused = new_brtype("unused");
    // A type with no branches takes the stricter rule.
    ASSERT_EQ(brtype_redefine(vobh_, unused, kPerElement, 3, &event_, nullptr, 1), TBS_ST_OK);
    ASSERT_EQ(type_get_occurs(vobh_, unused, &occurs), TBS_ST_OK);
    EXPECT_EQ(occurs, kPerElement);
    // Redefining the used type with its unchanged rule is not a tightening, so it succeeds.
    ASSERT_EQ(brtype_redefine(vobh_, used, kPerBranch, 3, &event_, nullptr, 1), TBS_ST_OK);
    const std::vector<int> ops = logged();
    // The two successful redefinitions log one MODBRTYPE each; the refused one logs nothing.
    EXPECT_EQ(std::count(ops.begin(), ops.end(), VOB_OPLOG_OP_MODBRTYPE), 2);
}

// Below feature level 1 a type may neither be made global nor redefined to global; each refusal
// names its operation.
TEST_F(BrtypeWrites, GlobalnessBelowLevelOneIsRefusedNamingTheOperation) {
    // set_level is wrapped so its internal ASSERT failures stop the test here.
    ASSERT_NO_FATAL_FAILURE(set_level(0));
    const tbs_dbid_t plain = new_brtype("plain");
    tbs_dbid_t made = 0;
    {
        hvtest::Messages messages;
        // Passing 1 as the fourth argument asks for a global type, which level 0 refuses with
        // TBS_ST_FEATURE_LEVEL_LOW and names the create operation.
        EXPECT_EQ(brtype_create(vobh_, "global", kPerBranch, 1, 0, &event_, nullptr, &made), TBS_ST_FEATURE_LEVEL_LOW);
        EXPECT_THAT(messages.err, HasSubstr("Operation \"create global branch type\" not valid while VOB feature level "
                                            "is less than 1.\n"));
    }
    {
        hvtest::Messages messages;
        // Redefining an existing type is refused the same way, naming modify instead of create.
        EXPECT_EQ(brtype_redefine(vobh_, plain, kPerBranch, 1, &event_, nullptr, 1), TBS_ST_FEATURE_LEVEL_LOW);
        EXPECT_THAT(messages.err, HasSubstr("Operation \"modify global branch type\" not valid while VOB feature level "
                                            "is less than 1.\n"));
    }
    // Neither refusal leaves a transaction open.
    EXPECT_FALSE(map_db_trans_in_progress(vobh_));
}

// Remove-all in a replicated VOB at a feature level: each branch goes with an entry of its
// own, then the type; below level 1 the remove-all entry comes between.
class BrtypeRemoveAll : public BrtypeWrites, public ::testing::WithParamInterface<int> {};

TEST_P(BrtypeRemoveAll, EachBranchGoesWithItsOwnEntryThenTheType) {
    // The parameter is 0 or 2, one value on each side of level 1.
    set_level(GetParam());
    const tbs_dbid_t type = with_branches("many", 70);
    {
        hvtest::Messages messages;
        // With the remove-all argument at 0 a replicated VOB refuses the deletion outright.
        EXPECT_EQ(brtype_delete(vobh_, type, 0, &event_, nullptr, 1), TBS_ST_FAILED);
        EXPECT_THAT(messages.err, HasSubstr("Must specify -rmall when removing branch types in a replicated vob.\n"));
    }
    // Entries logged so far are noted, so only the deletion's own entries are compared afterwards.
    const std::size_t before = logged().size();
    ASSERT_EQ(brtype_delete(vobh_, type, 1, &event_, nullptr, 1), TBS_ST_OK);
    EXPECT_FALSE(exists(type));
    std::vector<int> ops = logged();
    ops.erase(ops.begin(), ops.begin() + static_cast<std::ptrdiff_t>(before));
    // At level 0 the expected log is 70 RMBRANCH, one RMALL_OF_BRTYPE, then RMBRTYPE; at level 2
    // the middle entry is absent.
    std::vector<int> expected(70, VOB_OPLOG_OP_RMBRANCH);
    if (GetParam() < 1) expected.push_back(VOB_OPLOG_OP_RMALL_OF_BRTYPE);
    expected.push_back(VOB_OPLOG_OP_RMBRTYPE);
    EXPECT_THAT(ops, ::testing::ElementsAreArray(expected));
    // Deleting 70 branches must leave no database cursor open on the handle.
    EXPECT_EQ(vobh_->open_cursors, 0);
}

INSTANTIATE_TEST_SUITE_P(Levels, BrtypeRemoveAll, ::testing::Values(0, 2));

TEST_F(BrtypeWrites, AGuardedTypeIsRefusedBeforeItsTriggers) {
    tbs_dbid_t guard_type = 0;
    // The guard hyperlink type is the well-known object at kWkIndependentGuard.
    ASSERT_EQ(map_get_wk_obj(vobh_, kWkIndependentGuard, &guard_type), TBS_ST_OK);
    const tbs_dbid_t guarded = new_brtype("stream_branch");
    // The guarded flag on the type and a guard hyperlink from a stream to it together set up the
    // refused case.
    write([&](db_db_h_t dbh) { return db_obj_set_info(dbh, guarded, OBJ_FLAG_GUARDED); });
    hyperlink(guard_type, create(VOB_MTYPE_STREAM, "stream"), guarded);
    probe("rmtype", kOpRmtype);
    {
        hvtest::Messages messages;
        EXPECT_EQ(vob_brtype_delete(vobh_, guarded, 1, nullptr, &event_), TBS_ST_FAILED);
        EXPECT_THAT(messages.err,
                    HasSubstr("Removal of a PFL branch type can only be done via removal of the PFL stream.\n"));
    }
    // The recorder shows no run, so the refusal came before the rmtype trigger could fire.
    EXPECT_FALSE(recorders_.recording("rmtype").ran);
    EXPECT_TRUE(exists(guarded));

    // A plain type's deletion does fire the same trigger, showing the probe itself works.
    const tbs_dbid_t plain = new_brtype("plain");
    ASSERT_EQ(vob_brtype_delete(vobh_, plain, 1, nullptr, &event_), TBS_ST_OK);
    EXPECT_TRUE(recorders_.recording("rmtype").ran);
    EXPECT_FALSE(exists(plain));
}

TEST_F(BrtypeWrites, ACreationShowsItsTriggersTheParentOperation) {
    // Parent operation code handed to the creation; its triggers see it by name.
    constexpr vob_op_t kOpCheckout = 10;
    probe("mktype", kOpMktype);
    tbs_dbid_t made = 0;
    ASSERT_EQ(vob_brtype_create_with_pop(vobh_, "popped", kPerBranch, 0, 0, kOpCheckout, nullptr, &event_, &made),
              TBS_ST_OK);
    const trigtest::Recording seen = recorders_.recording("mktype");
    ASSERT_TRUE(seen.ran);
    // The parent code kOpCheckout reaches the trigger as checkout in HELVANE_POP_KIND.
    EXPECT_EQ(seen.variable("HELVANE_POP_KIND"), "checkout");
    tbs_dbid_t found = 0;
    ASSERT_EQ(type_lookup(vobh_, VOB_MTYPE_BRANCH_TYPE, "popped", 0, &found), TBS_ST_OK);
    EXPECT_EQ(found, made);
    // The whole log holds only this creation; the parent operation adds no entry of its own.
    EXPECT_THAT(logged(), ::testing::ElementsAre(VOB_OPLOG_OP_MKBRTYPE));
}

}  // namespace
