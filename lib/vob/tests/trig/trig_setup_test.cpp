// The setups of type, generic and process-layer writes: which trigger types apply, the
// variables their programs see, the texts of mastership and protection, and the saved
// assignments of process-layer sessions; the view seen through the test program's view double.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "hvtest/messages.h"
#include "kssvclib/credutl.h"
#include "resolve/resolve_fixture.h"
#include "trig/trig_recorder.h"
#include "trig/trig_setup_fixture.h"
#include "vobstorlib/trig.h"
#include "vobstorlib/utl.h"

namespace {

using trigtest::Recording;
using trigtest::TriggerType;

// Kinds and classes fill the second and third fields of a TriggerType, after its name: kPre or
// kPost, then the type, element or process class.
constexpr uint32_t kPre = 1;
constexpr uint32_t kPost = 2;
constexpr uint32_t kTypeClass = 1;
constexpr uint32_t kElementClass = 2;
constexpr uint32_t kProcessClass = 3;

// Operation numbers that trigger types list in their fourth field and that the setups report
// through HELVANE_OP_KIND and HELVANE_POP_KIND.
constexpr vob_op_t kMktype = 5;
constexpr vob_op_t kRmtype = 6;
constexpr vob_op_t kLock = 8;
constexpr vob_op_t kCheckout = 10;
constexpr vob_op_t kProtect = 30;
constexpr vob_op_t kChmaster = 49;
constexpr vob_op_t kPflOp = 89;
constexpr vob_op_t kReqmaster = 111;
constexpr vob_op_t kMkpolicy = 123;

using trigtest::enabled;
using trigtest::env;
using trigtest::TrigSetups;

// A new type's candidates are the VOB object's trigger types with a restriction to any type of
// its kind; the new name goes into the variable of its kind.
TEST_F(TrigSetups, TypeCreationFiresTheVobsTriggerTypesForAnyTypeOfItsKind) {
    // Six trigger types on the VOB object. Only those restricted to a whole kind (a restriction
    // with 0) fire below. one_label names a single label type and unrestricted has no restriction,
    // so neither is ever a candidate for a new type.
    trigger({"any_label", kPre, kTypeClass, {kMktype}, {{VOB_MTYPE_LABEL_TYPE, 0}}, {}}, vob_object_);
    trigger({"one_label", kPre, kTypeClass, {kMktype}, {{VOB_MTYPE_LABEL_TYPE, rel1_}}, {}}, vob_object_);
    trigger({"unrestricted", kPre, kTypeClass, {kMktype}, {}, {}}, vob_object_);
    // This one lists kMkpolicy, not kMktype, which is why the policy case reports the operation
    // kind "mkpolicy".
    trigger({"any_policy", kPre, kTypeClass, {kMkpolicy}, {{VOB_MTYPE_POLICY, 0}}, {}}, vob_object_);
    trigger({"any_actype", kPre, kTypeClass, {kMktype}, {{VOB_MTYPE_ACTIVITY_TYPE, 0}}, {}}, vob_object_);
    trigger({"any_brtype", kPre, kTypeClass, {kMktype}, {{VOB_MTYPE_BRANCH_TYPE, 0}}, {}}, vob_object_);
    // Each case creates a type called NEW of one meta type. A nonzero parent makes it part of that
    // operation, and pop_kind is the text that parent gives.
    struct Case {
        vob_mtype_t mtype;
        vob_op_t parent;
        const char *fired;
        const char *op_kind;
        const char *mtype_text;
        const char *variable;  // null: none, with the internal error
        const char *pop_kind;
    };
    // Only the branch type case passes a parent (kCheckout), so only it sees POP_KIND "checkout".
    // The activity type case has no variable of its kind, so all three variables stay empty and
    // the internal error is expected.
    const Case cases[] = {
        {VOB_MTYPE_LABEL_TYPE, 0, "any_label", "mktype", "label type", "HELVANE_LBTYPE", ""},
        {VOB_MTYPE_POLICY, 0, "any_policy", "mkpolicy", "policy", "HELVANE_POLICY", ""},
        {VOB_MTYPE_ACTIVITY_TYPE, 0, "any_actype", "mktype", "activity type", nullptr, ""},
        {VOB_MTYPE_BRANCH_TYPE, kCheckout, "any_brtype", "mktype", "branch type", "HELVANE_BRTYPE", "checkout"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.fired);
        // Made anew in each round, so the error check below sees only this case's output.
        hvtest::Messages messages;
        ASSERT_EQ(trig_mktype_with_pop(vobh_, "NEW", c.mtype, nullptr, nullptr, c.parent, &list_), TBS_ST_OK);
        ASSERT_NE(list_, nullptr);
        // Exactly one of the six trigger types is enabled per case: the one restricted to any type
        // of the new type's kind.
        EXPECT_EQ(enabled(list_), std::vector<std::string>{c.fired});
        // Type setups keep no saved assignments. Only process-layer sessions fill saved_evs.
        EXPECT_EQ(list_->saved_evs, nullptr);
        // fire_pre forgets the program's earlier recording first, so a recording left by a
        // previous round cannot satisfy ran.
        const Recording seen = fire_pre(c.fired);
        ASSERT_TRUE(seen.ran);
        EXPECT_EQ(seen.variable("HELVANE_OP_KIND"), c.op_kind);
        EXPECT_EQ(seen.variable("HELVANE_MTYPE"), c.mtype_text);
        EXPECT_EQ(seen.variable("HELVANE_POP_KIND"), c.pop_kind);
        EXPECT_EQ(seen.variable("HELVANE_VOB_PN"), mount_);
        EXPECT_EQ(seen.variable("HELVANE_XN_SFX"), "@@");
        // Each kind variable must be NEW only in the case that names it and empty otherwise. For
        // example, the policy case must see HELVANE_LBTYPE empty even though the label case set it
        // just before.
        for (const char *variable : {"HELVANE_LBTYPE", "HELVANE_POLICY", "HELVANE_BRTYPE"}) {
            EXPECT_EQ(seen.variable(variable), c.variable != nullptr && std::string(variable) == c.variable ? "NEW" : "")
                << variable;
        }
        // The error appears exactly in the case without a variable, and in no other case.
        EXPECT_EQ(messages.err.find("Unknown mtype \"27\"") != std::string::npos, c.variable == nullptr)
            << messages.err;
        // Ending the session sets list_ back to null before the next round's setup writes to it.
        ASSERT_EQ(trig_end_session(&list_), TBS_ST_OK);
    }
}

// Neither a trigger type naming one label type nor one without restrictions applies to a new
// one: no session, and the environment is left as it was.
TEST_F(TrigSetups, NoSessionWhenNoTriggerTypeNamesAnyTypeOfTheKind) {
    // Only trigger types that cannot apply to a new label type exist here.
    trigger({"one_label", kPre, kTypeClass, {kMktype}, {{VOB_MTYPE_LABEL_TYPE, rel1_}}, {}}, vob_object_);
    trigger({"unrestricted", kPre, kTypeClass, {kMktype}, {}, {}}, vob_object_);
    // Values placed beforehand, so the checks below can tell that a setup without candidates
    // exports nothing.
    setenv("HELVANE_OP_KIND", "before", 1);
    setenv("HELVANE_LBTYPE", "before", 1);
    // Later tests of the process start from an environment without them.
    const std::unique_ptr<void, void (*)(void *)> unset(this, [](void *) {
        unsetenv("HELVANE_OP_KIND");
        unsetenv("HELVANE_LBTYPE");
    });
    // Returns OK with no session at all, rather than an empty session.
    ASSERT_EQ(trig_mktype(vobh_, "NEW", VOB_MTYPE_LABEL_TYPE, nullptr, nullptr, &list_), TBS_ST_OK);
    EXPECT_EQ(list_, nullptr);
    EXPECT_EQ(env("HELVANE_OP_KIND"), "before");
    EXPECT_EQ(env("HELVANE_LBTYPE"), "before");
}

// Removing a trigger type with the removal flag needs the VOB's owner or a privileged caller,
// whose session then cannot be vetoed.
TEST_F(TrigSetups, RemovingATriggerTypeWithTheRemovalFlag) {
    // victim lists kLock and is attached to 0; it serves only as the object being removed.
    const tbs_dbid_t victim = trigger({"victim", kPre, kTypeClass, {kLock}, {}, {}}, 0);
    // veto's recorder exits with status 1. It is restricted to trigger types of any name, so it
    // applies when victim is removed.
    trigger({"veto", kPre, kTypeClass, {kRmtype}, {{VOB_MTYPE_TRIGGER_TYPE, 0}}, {}}, vob_object_, 1);
    // With the override off, the caller is neither privileged nor taken as the VOB's owner, so the
    // flagged removal is refused.
    credutl_set_privileged_override(0);
    {
        hvtest::Messages messages;
        // The refusal comes before any session is made, so list_ stays null.
        EXPECT_EQ(trig_rmtype(vobh_, victim, 1, nullptr, nullptr, &list_), TBS_ST_NOT_PRIVILEGED);
        EXPECT_NE(messages.err.find("Permission denied: not VOB owner or privileged user."), std::string::npos)
            << messages.err;
        EXPECT_EQ(list_, nullptr);
    }
    credutl_set_privileged_override(1);
    // With the privileged override back on, the same flagged removal sets up a session.
    ASSERT_EQ(trig_rmtype(vobh_, victim, 1, nullptr, nullptr, &list_), TBS_ST_OK);
    ASSERT_NE(list_, nullptr);
    // The removal flag is carried into the session as ignore_failures.
    EXPECT_EQ(list_->ignore_failures, 1);
    // fire_pre itself expects TBS_ST_OK. Passing that check while veto exits with 1 shows the
    // failure was ignored.
    const Recording seen = fire_pre("veto");
    EXPECT_TRUE(seen.ran) << "ran, and its failure is no veto";
    // HELVANE_TRTYPE holds the name of the trigger type being removed.
    EXPECT_EQ(seen.variable("HELVANE_TRTYPE"), "victim");
    ASSERT_EQ(trig_end_session(&list_), TBS_ST_OK);

    // Without the flag the same trigger type vetoes.
    ASSERT_EQ(trig_rmtype(vobh_, victim, 0, nullptr, nullptr, &list_), TBS_ST_OK);
    ASSERT_NE(list_, nullptr);
    EXPECT_EQ(list_->ignore_failures, 0);
    hvtest::Messages messages;
    EXPECT_EQ(trig_fire_pre_triggers(vobh_, &list_), TBS_ST_FAILED);
}

// A renamed type keeps its old name in the variable of its kind; NEW_TYPE is the new one.
TEST_F(TrigSetups, RenamingATypeExportsBothNames) {
    // Local to this test: the rename operation that the attribute type trigger type lists.
    constexpr vob_op_t kRntype = 7;
    const tbs_dbid_t attype = create(VOB_MTYPE_ATTR_TYPE, "old_at");
    trigger({"any_attype", kPre, kTypeClass, {kRntype}, {{VOB_MTYPE_ATTR_TYPE, 0}}, {}}, 0);
    // The fourth argument is the new name; the type keeps its current name until the operation
    // itself runs.
    ASSERT_EQ(trig_rntype(vobh_, attype, nullptr, "new_at", nullptr, &list_), TBS_ST_OK);
    EXPECT_EQ(enabled(list_), std::vector<std::string>{"any_attype"});
    // Read straight after the setup, without firing: the setup has already written the variables
    // into this process's environment.
    EXPECT_EQ(env("HELVANE_OP_KIND"), "rntype");
    EXPECT_EQ(env("HELVANE_ATTYPE"), "old_at");
    EXPECT_EQ(env("HELVANE_NEW_TYPE"), "new_at");
}

// The replicas of a mastership change or request and the protection texts, as an element's
// trigger type sees them with the version's or branch's names in the view.
TEST_F(TrigSetups, MastershipAndProtectionTexts) {
    // One element trigger type covering all three operations of the cases below.
    trigger({"on_element", kPre, kElementClass, {kChmaster, kReqmaster, kProtect}, {}, {}}, element_);
    // The main branch is mastered by east and the dev branch type by north. Flushing the master
    // cache makes the next setups see these masters.
    const tbs_dbid_t east = create(VOB_MTYPE_REPLICA, "east");
    const tbs_dbid_t north = create(VOB_MTYPE_REPLICA, "north");
    write([&](db_db_h_t dbh) { return db_obj_set_master(dbh, main_, east); });
    write([&](db_db_h_t dbh) { return db_obj_set_master(dbh, dev_type_, north); });
    ASSERT_EQ(map_master_cache_action(vobh_, MAP_CACHE_FLUSH), TBS_ST_OK);
    struct Case {
        const char *what;
        std::function<tbs_status_t(trig_session_t **)> setup;
        std::vector<std::pair<std::string, std::string>> seen;
    };
    const std::string pn = mount_ + "\\hello.c";
    // Case 1: chmaster of v1_ to west gives FREPLICA east, the main branch's master. Case 2: flag
    // 1 on dev_ with "west" gives FREPLICA west and TREPLICA north, the master of dev_type_. A
    // request with an empty view tag leaves PN and XPN empty. A version's XPN adds its ID_STR
    // after "@@"; the element's XPN ends at "@@".
    const Case cases[] = {
        {"a version to west",
         [&](trig_session_t **list) { return trig_chmaster(vobh_, v1_, "west", 0, "mine", nullptr, list); },
         {{"FREPLICA", "east"}, {"TREPLICA", "west"}, {"OP_KIND", "chmaster"}, {"PN", pn},
          {"ID_STR", "\\main\\1"}, {"XPN", pn + "@@\\main\\1"}, {"ELTYPE", ""}, {"BRTYPE", "main"},
          {"CHMOD", ""}}},
        {"a branch back to its type's master",
         [&](trig_session_t **list) { return trig_chmaster(vobh_, dev_, "west", 1, "mine", nullptr, list); },
         {{"FREPLICA", "west"}, {"TREPLICA", "north"}, {"ID_STR", "\\main\\dev"}, {"BRTYPE", "dev"}}},
        {"a request",
         [&](trig_session_t **list) { return trig_reqmaster(vobh_, v1_, "to", "from", "", nullptr, list); },
         {{"TREPLICA", "to"}, {"FREPLICA", "from"}, {"OP_KIND", "reqmaster"}, {"PN", ""}, {"XPN", ""}}},
        {"a new mode only",
         [&](trig_session_t **list) {
             // The nullptr and "" arguments are both reported as empty CHOWN and CHGRP, and only
             // CHMOD carries a value.
             return trig_protect(vobh_, element_, nullptr, "", "0644", "mine", nullptr, list);
         },
         {{"CHOWN", ""}, {"CHGRP", ""}, {"CHMOD", "0644"}, {"PN", pn}, {"XPN", pn + "@@"}, {"FREPLICA", ""}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Each case's setup writes into list_, which the previous round's end session left null.
        ASSERT_EQ(c.setup(&list_), TBS_ST_OK);
        ASSERT_NE(list_, nullptr);
        const Recording seen = fire_pre("on_element");
        ASSERT_TRUE(seen.ran);
        // Only the variables a case lists are checked. For example, the request case does not
        // check ID_STR.
        for (const auto &[name, value] : c.seen) EXPECT_EQ(seen.variable("HELVANE_" + name), value) << name;
        ASSERT_EQ(trig_end_session(&list_), TBS_ST_OK);
    }
    // Every view handle the setups opened to build pathnames was closed again.
    EXPECT_EQ(vobtest::resolve_view.open_handles, 0);
}

// A text that does not fit its 255 characters is refused before anything is exported.
TEST_F(TrigSetups, AnOverlongTextIsRefusedBeforeAnyExport) {
    trigger({"on_element", kPre, kElementClass, {kChmaster, kReqmaster, kProtect}, {}, {}}, element_);
    // 255 characters is the most any of these texts may hold; one more is refused.
    const std::string longest(255, 'r');
    const std::string over(256, 'r');
    using Setup = std::function<tbs_status_t(const char *, trig_session_t **)>;
    // Each setup puts the text into a different argument: chmaster's target replica, reqmaster's
    // target, vob_fk_trig_reqmaster's source, and the fourth argument of protect.
    const Setup setups[] = {
        [&](const char *text, trig_session_t **list) { return trig_chmaster(vobh_, v1_, text, 0, nullptr, nullptr, list); },
        [&](const char *text, trig_session_t **list) {
            return trig_reqmaster(vobh_, v1_, text, "from", nullptr, nullptr, list);
        },
        [&](const char *text, trig_session_t **list) {
            return vob_fk_trig_reqmaster(vobh_, v1_, "to", text, nullptr, nullptr, list);
        },
        [&](const char *text, trig_session_t **list) {
            return trig_protect(vobh_, element_, nullptr, text, nullptr, nullptr, nullptr, list);
        },
    };
    for (const Setup &setup : setups) {
        // Reset before each setup, so the check below tests that setup alone.
        setenv("HELVANE_OP_KIND", "before", 1);
        // The overlong text is refused with TBS_ST_NAME_TOO_LONG, leaving no session and the
        // environment unchanged.
        EXPECT_EQ(setup(over.c_str(), &list_), TBS_ST_NAME_TOO_LONG);
        EXPECT_EQ(list_, nullptr);
        EXPECT_EQ(env("HELVANE_OP_KIND"), "before");
        // The same setup accepts the 255-character text.
        ASSERT_EQ(setup(longest.c_str(), &list_), TBS_ST_OK);
        EXPECT_NE(list_, nullptr);
        ASSERT_EQ(trig_end_session(&list_), TBS_ST_OK);
    }
}

// A lock goes to the setup of the object's kind: none for the VOB object, the type trigger
// types naming a label type or any label type, the element's trigger types for an element.
TEST_F(TrigSetups, ALockFiresOnlyTheTriggerTypesOfTheObjectsKind) {
    // Three type trigger types restricted to label types. names_rel2 names a label type that is
    // never locked.
    trigger({"names_rel1", kPre, kTypeClass, {kLock}, {{VOB_MTYPE_LABEL_TYPE, rel1_}}, {}}, 0);
    trigger({"any_label", kPre, kTypeClass, {kLock}, {{VOB_MTYPE_LABEL_TYPE, 0}}, {}}, 0);
    trigger({"names_rel2", kPre, kTypeClass, {kLock}, {{VOB_MTYPE_LABEL_TYPE, rel2_}}, {}}, 0);
    // An element-class trigger type attached to the label type rel1_. Locking rel1_ still does not
    // make it a candidate.
    trigger({"element_kind", kPre, kElementClass, {kLock}, {}, {}}, rel1_);
    trigger({"on_element", kPre, kElementClass, {kLock}, {}, {}}, element_);
    setenv("HELVANE_OP_KIND", "before", 1);
    // Locking the VOB object has no setup of its own kind: no session, no export.
    ASSERT_EQ(trig_lock(vobh_, vob_object_, nullptr, nullptr, &list_), TBS_ST_OK);
    EXPECT_EQ(list_, nullptr);
    EXPECT_EQ(env("HELVANE_OP_KIND"), "before");

    ASSERT_EQ(trig_lock(vobh_, rel1_, nullptr, nullptr, &list_), TBS_ST_OK);
    // The order follows the trigger types' creation. names_rel2 and element_kind are left out.
    EXPECT_EQ(enabled(list_), (std::vector<std::string>{"names_rel1", "any_label"}));
    // REL1 is the name of the locked label type rel1_.
    EXPECT_EQ(env("HELVANE_LBTYPE"), "REL1");
    EXPECT_EQ(env("HELVANE_OP_KIND"), "lock");
    ASSERT_EQ(trig_end_session(&list_), TBS_ST_OK);

    // on_element lists only kLock, so an unlock gives no session.
    ASSERT_EQ(trig_unlock(vobh_, element_, nullptr, nullptr, &list_), TBS_ST_OK);
    EXPECT_EQ(list_, nullptr) << "no trigger type on unlock";
    ASSERT_EQ(trig_lock(vobh_, element_, nullptr, nullptr, &list_), TBS_ST_OK);
    EXPECT_EQ(enabled(list_), std::vector<std::string>{"on_element"});
    // The element's meta type as text, exported by the lock setup.
    EXPECT_EQ(env("HELVANE_MTYPE"), "file element");
}

// The view variables: the caller's tag, else the current view's; none without either.
TEST_F(TrigSetups, TheViewOfTheCallerOrTheCurrentView) {
    // A single candidate for every case, so each setup below makes a session and exports view
    // variables.
    trigger({"any_label", kPre, kTypeClass, {kMktype}, {{VOB_MTYPE_LABEL_TYPE, 0}}, {}}, vob_object_);
    struct Case {
        const char *tag;
        const char *current;
        const char *view_tag;
        const char *view_kind;
    };
    // A null tag falls back to the current view, but an empty tag does not: the fourth case has
    // current "mine" and still exports no view. An unknown tag is exported as given, with an empty
    // kind.
    for (const Case &c : {Case{nullptr, "", "", ""}, Case{"mine", "", "mine", "dynamic"},
                          Case{nullptr, "mine", "mine", "dynamic"}, Case{"", "mine", "", ""},
                          Case{"unknown", "", "unknown", ""}}) {
        SCOPED_TRACE(c.tag != nullptr ? c.tag : "(null)");
        // The current view of the view double, read when the caller passes no tag.
        vobtest::resolve_view.current_tag = c.current;
        ASSERT_EQ(trig_mktype(vobh_, "L", VOB_MTYPE_LABEL_TYPE, c.tag, nullptr, &list_), TBS_ST_OK);
        ASSERT_NE(list_, nullptr);
        EXPECT_EQ(env("HELVANE_VIEW_TAG"), c.view_tag);
        EXPECT_EQ(env("HELVANE_VIEW_KIND"), c.view_kind);
        // Empty in every case, including dynamic views.
        EXPECT_EQ(env("HELVANE_SNAPSHOT_PN"), "");
        // A null view_tag is compared as "", matching the cases that export no view.
        EXPECT_STREQ(list_->view_tag != nullptr ? list_->view_tag : "", c.view_tag) << "the tag used is kept";
        EXPECT_EQ(vobtest::resolve_view.open_handles, 0);
        ASSERT_EQ(trig_end_session(&list_), TBS_ST_OK);
    }
}

// Setting a role map: the element's pathname (empty without a view) or the policy's name.
TEST_F(TrigSetups, SettingARoleMapNamesTheObjectAndTheRoleMap) {
    // Local to this test: the set-role-map operation listed by all three trigger types.
    constexpr vob_op_t kSetrolemap = 127;
    const tbs_dbid_t rolemap = create(VOB_MTYPE_ROLEMAP, "rm");
    const tbs_dbid_t policy = create(VOB_MTYPE_POLICY, "pol");
    const tbs_dbid_t other = create(VOB_MTYPE_POLICY, "other");
    trigger({"on_element", kPre, kElementClass, {kSetrolemap}, {}, {}}, element_);
    // Both policy trigger types are attached to 0. Only the one naming the policy being changed
    // applies.
    trigger({"names_policy", kPre, kTypeClass, {kSetrolemap}, {{VOB_MTYPE_POLICY, policy}}, {}}, 0);
    trigger({"names_other", kPre, kTypeClass, {kSetrolemap}, {{VOB_MTYPE_POLICY, other}}, {}}, 0);
    // On the element without a view tag, only on_element applies and ID_STR is empty.
    ASSERT_EQ(trig_setrolemap(vobh_, element_, rolemap, nullptr, nullptr, &list_), TBS_ST_OK);
    EXPECT_EQ(enabled(list_), std::vector<std::string>{"on_element"});
    EXPECT_EQ(env("HELVANE_ID_STR"), "");
    EXPECT_EQ(env("HELVANE_ROLEMAP"), "rm");
    ASSERT_EQ(trig_end_session(&list_), TBS_ST_OK);
    // With the view "mine", ID_STR is the element's pathname followed by "@@".
    ASSERT_EQ(trig_setrolemap(vobh_, element_, rolemap, "mine", nullptr, &list_), TBS_ST_OK);
    EXPECT_EQ(env("HELVANE_ID_STR"), mount_ + "\\hello.c@@");
    ASSERT_EQ(trig_end_session(&list_), TBS_ST_OK);
    // On a policy, only the trigger type naming it applies, and ID_STR is the policy's name.
    ASSERT_EQ(trig_setrolemap(vobh_, policy, rolemap, nullptr, nullptr, &list_), TBS_ST_OK);
    EXPECT_EQ(enabled(list_), std::vector<std::string>{"names_policy"});
    EXPECT_EQ(env("HELVANE_ID_STR"), "pol");
    EXPECT_EQ(env("HELVANE_MTYPE"), "policy");
}

// A process-layer operation: its objects as selectors, saved for the firing and refreshed
// after the operation any number of times.
class TrigPflSetup : public TrigSetups {
protected:
    // Stream s1, three activities a1 to a3, and a version record pointing at v1_ in this VOB.
    void SetUp() override {
        TrigSetups::SetUp();
        stream_ = create(VOB_MTYPE_STREAM, "s1");
        for (const char *name : {"a1", "a2", "a3"}) activities_.push_back(create(VOB_MTYPE_ACTIVITY, name));
        info_.ver_vob = vobh_;
        info_.ver = v1_;
    }
    // info_ keeps raw pointers into vobs_ and delivered_. They must not be resized between this
    // call and the setup that reads them, and a later deliver replaces both arrays.
    void deliver(const std::vector<tbs_dbid_t> &activities) {
        vobs_.assign(activities.size(), vobh_);
        delivered_ = activities;
        info_.dlvr_count = static_cast<int32_t>(activities.size());
        info_.dlvr_vobs = vobs_.data();
        info_.dlvr_acts = delivered_.data();
    }
    // Reads list_ directly, so a session must exist. The scan stops at a null array or the first
    // null entry.
    std::vector<std::string> saved() const {
        std::vector<std::string> texts;
        for (char **text = list_->saved_evs; text != nullptr && *text != nullptr; ++text) texts.emplace_back(*text);
        return texts;
    }

    tbs_dbid_t stream_ = 0;
    std::vector<tbs_dbid_t> activities_;
    std::vector<vob_vob_h_t> vobs_;
    std::vector<tbs_dbid_t> delivered_;
    trig_pfl_info_t info_{};
};

TEST_F(TrigPflSetup, DeliveredActivitiesAreJoinedUnlessTheListIsTooLong) {
    // One process-class pre-operation trigger type, attached to 0.
    trigger({"on_pfl", kPre, kProcessClass, {kPflOp}, {}, {}}, 0);
    deliver(activities_);
    // Parent operation 0 and view "mine". This setup exports into the environment and also saves
    // the same assignments in the session.
    ASSERT_EQ(vob_pfl_trig_setup(vobh_, stream_, kPflOp, 0, &info_, "mine", nullptr, &list_), TBS_ST_OK);
    ASSERT_NE(list_, nullptr);
    // Each activity appears as name@mount, separated by single spaces.
    const std::string joined = "a1@" + mount_ + " a2@" + mount_ + " a3@" + mount_;
    EXPECT_EQ(env("HELVANE_DLVR_ACTS"), joined);
    const std::string pn = mount_ + "\\hello.c";
    // Seventeen assignments in this order. The selectors are empty because info_ sets none, and
    // DLVR_ACTS holds the joined list.
    const std::vector<std::string> expected = {
        "HELVANE_ACTIVITY=", "HELVANE_TO_ACTIVITY=", "HELVANE_DLVR_ACTS=" + joined, "HELVANE_FOLDER=",
        "HELVANE_TO_FOLDER=", "HELVANE_PROJECT=", "HELVANE_STREAM=", "HELVANE_COMPONENT=", "HELVANE_BASELINES=",
        "HELVANE_COMPONENTS=", "HELVANE_OP_KIND=" + std::string(utl_op_to_str(kPflOp)), "HELVANE_PN=" + pn,
        "HELVANE_ID_STR=\\main\\1", "HELVANE_XPN=" + pn + "@@\\main\\1", "HELVANE_VIEW_TAG=mine",
        "HELVANE_VIEW_KIND=dynamic", "HELVANE_SNAPSHOT_PN="};
    EXPECT_EQ(saved(), expected);
    // Cleanup before the second setup reuses list_.
    ASSERT_EQ(vob_pfl_trig_cleanup(&list_), TBS_ST_OK);

    // Nine activities of 950 characters each join to at least 9 × 951 + 8 = 8,567 characters
    // before the mount paths are added. The variable then holds a notice instead of the list.
    const tbs_dbid_t long_name = create(VOB_MTYPE_ACTIVITY, std::string(950, 'n').c_str());
    deliver(std::vector<tbs_dbid_t>(9, long_name));
    ASSERT_EQ(vob_pfl_trig_setup(vobh_, stream_, kPflOp, 0, &info_, nullptr, nullptr, &list_), TBS_ST_OK);
    EXPECT_EQ(env("HELVANE_DLVR_ACTS"), "HELVANE_DLVR_ACTS not set. Activity list too long");
}

// Each refresh appends the record's values (16 assignments here); the post-operation programs
// see the latest.
TEST_F(TrigPflSetup, RefreshesAppendAndTheLatestValuesWin) {
    // A post-operation trigger type, so its program sees the values at the post firing after every
    // refresh.
    trigger({"after_pfl", kPost, kProcessClass, {kPflOp}, {}, {}}, 0);
    deliver({activities_[0]});
    info_.act_sel = "act0";
    info_.parent_stream_vob = vobh_;
    info_.parent_stream = stream_;
    info_.src_stream_vob = vobh_;
    info_.src_stream = stream_;
    info_.promotion_level = "p0";
    // With parent kCheckout, one delivered activity, a selector, source and parent streams and a
    // promotion level, the setup saves 21 assignments, against 17 in the test above.
    ASSERT_EQ(vob_pfl_trig_setup(vobh_, stream_, kPflOp, kCheckout, &info_, "mine", nullptr, &list_), TBS_ST_OK);
    ASSERT_NE(list_, nullptr);
    const std::size_t first = saved().size();
    EXPECT_EQ(first, 21u);
    // Kept outside the rounds because info_ holds c_str() pointers into these strings until the
    // next round overwrites them.
    std::vector<std::string> texts(10);
    for (int round = 1; round <= 10; ++round) {
        const std::string n = std::to_string(round);
        // The index comes from the pointer's offset in texts, so in round 3 the eighth text is
        // "x3_7".
        for (std::string *text : {&texts[0], &texts[1], &texts[2], &texts[3], &texts[4], &texts[5], &texts[6],
                                  &texts[7], &texts[8], &texts[9]}) {
            *text = "x" + n + "_" + std::to_string(text - texts.data());
        }
        info_.act_sel = texts[0].c_str();
        info_.to_act_sel = texts[1].c_str();
        info_.folder_sel = texts[2].c_str();
        info_.to_folder_sel = texts[3].c_str();
        info_.project_sel = texts[4].c_str();
        info_.stream_sel = texts[5].c_str();
        info_.component_sel = texts[6].c_str();
        info_.baselines_sel = texts[7].c_str();
        info_.components_sel = texts[8].c_str();
        info_.promotion_level = texts[9].c_str();
        // Each refresh appends 16 assignments rather than replacing them: after round 10 the
        // session holds 21 + 160 = 181.
        ASSERT_EQ(vob_pfl_trig_reset_evs(&info_, &list_), TBS_ST_OK);
        EXPECT_EQ(saved().size(), first + 16u * static_cast<unsigned>(round));
    }
    // Written straight into the environment before firing. The program still sees x10_0, so the
    // firing applies the latest saved values over it.
    ASSERT_EQ(trig_set_ev(TRIG_EV_ACTIVITY, "stale"), TBS_ST_OK);
    ASSERT_EQ(vob_pfl_trig_fire_post_triggers(vobh_, &list_, stream_, vobh_), TBS_ST_OK);
    const Recording seen = recorders_.recording("after_pfl");
    ASSERT_TRUE(seen.ran);
    EXPECT_EQ(seen.variable("HELVANE_ACTIVITY"), "x10_0");
    EXPECT_EQ(seen.variable("HELVANE_PROMOTION_LEVEL"), "x10_9");
    // The source stream is named as name@mount, like the delivered activities.
    EXPECT_EQ(seen.variable("HELVANE_SRC_STREAM"), "s1@" + mount_);
    EXPECT_EQ(seen.variable("HELVANE_DLVR_ACTS"), "a1@" + mount_);
    // The parent operation given at setup survives all ten refreshes.
    EXPECT_EQ(seen.variable("HELVANE_POP_KIND"), "checkout");
    EXPECT_EQ(seen.variable("HELVANE_PN"), mount_ + "\\hello.c");
    ASSERT_EQ(vob_pfl_trig_cleanup(&list_), TBS_ST_OK);
    // Cleanup leaves the variable empty rather than removed, since env() would return "(unset)"
    // for a removed one.
    EXPECT_EQ(env("HELVANE_ACTIVITY"), "");
}

}  // namespace
