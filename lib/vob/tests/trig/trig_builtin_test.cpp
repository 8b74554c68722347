// The built-in actions after an operation: a label moved to the operation's version, an
// attribute applied, and their failures, which leave the operation committed.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "dbwirelib/db_object_procs.h"
#include "dbwirelib/db_type_procs.h"
#include "hvtest/messages.h"
#include "trig/trig_setup_fixture.h"
#include "vobstorlib/map_db.h"
#include "vobstorlib/obj_rel.h"
#include "vobstorlib/obj_w.h"
#include "vobstorlib/trtype.h"
#include "vobstorlib/val.h"
#include "vobstorlib/vob_resolve.h"
#include "vobstorlib/ver.h"
#include "vobstorlib/ver_w.h"

namespace {

// kPost is the trigger kind passed to every action here and used for the trigger type below;
// kOpMklabel is the operation whose bit is set in that type's opvec.
constexpr uint32_t kPost = 2;
constexpr uint32_t kElementClass = 2;
constexpr vob_op_t kOpMklabel = 19;
// The built-in action kinds passed in vob_trtype_action_t.
enum : vob_traction_kind_t { kMakeLabel = 2, kMakeAttribute = 3, kMakeHyperlink = 4 };

bool has(const std::string &text, const std::string &part) { return text.find(part) != std::string::npos; }

// A variable of the process for one test.
class ScopedVariable {
public:
    // Only the pointer to name is kept, so it must outlive the object, as the string literals in
    // these tests do.
    ScopedVariable(const char *name, const char *value) : name_(name) { setenv(name, value, 1); }
    ~ScopedVariable() { unsetenv(name_); }
    // Copying is barred, because a copy's destructor would unset the variable while the original
    // is still in scope.
    ScopedVariable(const ScopedVariable &) = delete;
    ScopedVariable &operator=(const ScopedVariable &) = delete;

private:
    const char *name_;
};

// hello.c's version tree (REL1 on \main\1) in the view "mine", with the string attribute
// type Status.
class TrigBuiltinActions : public trigtest::TrigTyped {
protected:
    // Adds a string attribute type Status and makes the label types REL1 and REL2 one-per-element.
    void SetUp() override {
        TrigTyped::SetUp();
        event_ = trigtest::ann_event();
        status_ = create(VOB_MTYPE_ATTR_TYPE, "Status");
        write([&](db_db_h_t dbh) { return db_type_set_info(dbh, status_, 0, 0, ""); });
        write([&](db_db_h_t dbh) { return db_attr_type_set_info(dbh, status_, VOB_VTYPE_STRING, 0); });
        // One label of each type per element.
        for (const tbs_dbid_t label_type : {rel1_, rel2_}) {
            write([&](db_db_h_t dbh) { return db_type_set_info(dbh, label_type, 1, 0, ""); });
        }
        vobtest::snapshot_view.inval_status = TBS_ST_OK;
        // The actions write to these objects, so they are mastered at the local replica.
        for (const tbs_dbid_t object : {element_, v0_, v1_}) master_here(object);
        for (const tbs_dbid_t type : {rel1_, rel2_, status_}) own_type(type);
    }
    // What the actions change is mastered here.
    void master_here(tbs_dbid_t object) {
        tbs_dbid_t local = 0;
        // The local replica is found as a well-known object, then stored as the master.
        ASSERT_EQ(map_get_wk_obj(vobh_, MAP_WKOBJ_LOCAL_REPLICA, &local), TBS_ST_OK);
        write([&](db_db_h_t dbh) { return db_obj_set_master(dbh, object, local); });
    }
    // A type of the test's making, mastered here and owned by the caller.
    void own_type(tbs_dbid_t type) {
        master_here(type);
        tbs_fstat_db_t fstat{};
        // The owner and group are the test process's own ids, so the actions are allowed to use
        // these types.
        fstat.owner = user_sid(getuid());
        fstat.group = group_sid(getgid());
        set_fstat(type, fstat);
    }
    // Runs the action after an operation on object in the view "mine".
    tbs_status_t run(vob_traction_kind_t kind, const std::string &text, tbs_dbid_t object, vob_mtype_t mtype,
                     int print = 0) {
        // The action takes a non-const char pointer, so the text is copied.
        std::string copy = text;
        const vob_trtype_action_t action{kind, copy.data()};
        int ran = -1;
        int program = -1;
        int exit_status = -1;
        const tbs_status_t status = trig_handle_action("mine", STG_AREA_HEAP, &action, vobh_, kPost, object, mtype,
                                                       print, &event_, &ran, &program, &exit_status);
        // A built-in action starts no program. The three outputs, each preset to -1, must sum to
        // 0, which fails, for example, if the call leaves all three unset (sum -3).
        EXPECT_EQ(ran + program + exit_status, 0);
        return status;
    }
    bool labelled(tbs_dbid_t version, tbs_dbid_t label_type) {
        int found = -1;
        EXPECT_EQ(ver_has_label(vobh_, version, label_type, &found), TBS_ST_OK);
        return found != 0;
    }
    // The object's Status, "(none)" without one.
    std::string status_of(tbs_dbid_t object) {
        vob_value_t value{};
        const tbs_status_t status = obj_get_attr(vobh_, object, status_, STG_AREA_HEAP, &value);
        // A missing attribute gives "(none)" and a null string gives "". The value is freed only
        // after its text is copied.
        if (status == TBS_ST_NOT_FOUND) return "(none)";
        EXPECT_EQ(status, TBS_ST_OK);
        std::string text = value.value.string != nullptr ? value.value.string : "";
        val_free_value(&value);
        return text;
    }
    // How many hyperlinks have object at their from-end (OBJ_HLINK_FROM_OBJ) or to-end.
    int links(tbs_dbid_t object, int direction) {
        ob_cursor_t *cursor = nullptr;
        tbs_dbid_t hlinks[16] = {};
        int count = 0;
        // Fetches one batch of at most 16 and closes the cursor, so any count above 16 would not
        // be seen.
        EXPECT_EQ(obj_next_hlinks(vobh_, object, 0, direction, &cursor, 16, hlinks, &count), TBS_ST_OK);
        ob_cursor_close(vobh_, &cursor);
        return count;
    }
    std::string oid_text(tbs_dbid_t object) {
        tbs_oid_t oid{};
        EXPECT_EQ(map_obj_get_oid(vobh_, object, &oid), TBS_ST_OK);
        char text[TBS_ID_STR_SIZE];
        // The std::string is built before the local buffer goes out of scope.
        return tbs_oid_to_str(&oid, text);
    }

    // The event passed to every action, trigger type and label change made here.
    vob_event_info_t event_{};
    tbs_dbid_t status_ = 0;
};

TEST_F(TrigBuiltinActions, ALabelMovesToTheOperationsVersionOnly) {
    hvtest::Messages messages;
    // Not a version: nothing happens.
    EXPECT_EQ(run(kMakeLabel, "REL1", element_, VOB_MTYPE_FILE_ELEM), TBS_ST_OK);
    EXPECT_TRUE(labelled(v1_, rel1_));
    EXPECT_TRUE(vobtest::snapshot_view.invalidations.empty());

    // With print set to 1, the label moves from v1 to v0, a message is printed, and the element's
    // oid is invalidated with operation 19.
    EXPECT_EQ(run(kMakeLabel, "REL1", v0_, VOB_MTYPE_VERSION, 1), TBS_ST_OK) << messages.err;
    EXPECT_TRUE(labelled(v0_, rel1_));
    EXPECT_FALSE(labelled(v1_, rel1_));
    EXPECT_TRUE(has(messages.out, "Trigger applying label REL1.")) << messages.out;
    ASSERT_FALSE(vobtest::snapshot_view.invalidations.empty());
    EXPECT_EQ(vobtest::snapshot_view.invalidations.back(), "obj " + oid_text(element_) + " 19");

    // A label type that does not exist gives TBS_ST_NOT_FOUND and two error lines.
    EXPECT_EQ(run(kMakeLabel, "REL9", v1_, VOB_MTYPE_VERSION), TBS_ST_NOT_FOUND);
    EXPECT_TRUE(has(messages.err, "Label type \"REL9\" (\"REL9\") does not exist.")) << messages.err;
    EXPECT_TRUE(has(messages.err, "Unable to apply label from built-in trigger action.")) << messages.err;
}

TEST_F(TrigBuiltinActions, AnAttributeIsReadAsItsTypesValue) {
    struct Case {
        const char *name;
        const char *text;
        int print;
        tbs_status_t status;
        const char *out;  // printed as a plain message
        const char *err;  // printed as errors, before the failure text
        const char *applied;
    };
    // The cases run in order on the same v1_, so a failing case keeps the value of the last
    // success. After "bare_value" sets "done", the three failures still read "done". An empty err
    // always matches.
    const Case cases[] = {
        {"applied", "Status=\"ok\"", 1, TBS_ST_OK, "Trigger applying attribute Status=\"ok\".", "", "ok"},
        {"bare_value", "Status=done", 0, TBS_ST_OK, "", "", "done"},
        {"no_equals", "Status", 0, TBS_ST_FAILED, "", "Invalid syntax in attribute assignment:\n\t\"Status\"", "done"},
        {"missing_type", "Reviewed=\"yes\"", 0, TBS_ST_NOT_FOUND, "",
         "Attribute type \"Reviewed\" (\"Reviewed=\"yes\"\") does not exist.", "done"},
        {"bad_value", "Status=\"open", 0, TBS_ST_FAILED, "", "Invalid syntax in attribute value: \"\"open\"", "done"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        hvtest::Messages messages;
        EXPECT_EQ(run(kMakeAttribute, c.text, v1_, VOB_MTYPE_VERSION, c.print), c.status);
        EXPECT_TRUE(has(messages.out, c.out)) << messages.out;
        EXPECT_TRUE(has(messages.err, c.err)) << messages.err;
        EXPECT_EQ(has(messages.err, "Unable to apply attribute from built-in trigger action."), c.status != TBS_ST_OK)
            << messages.err;
        EXPECT_EQ(status_of(v1_), c.applied);
    }
    // The last successful attribute left this invalidation on the element, with operation 20.
    EXPECT_EQ(vobtest::snapshot_view.invalidations.back(), "obj " + oid_text(element_) + " 20");
    // Nor are attributes put on a kind the action leaves alone.
    EXPECT_EQ(run(kMakeAttribute, "Status=\"new\"", v1_, VOB_MTYPE_TREE_ELEM), TBS_ST_OK);
    EXPECT_EQ(status_of(v1_), "done");
}

// The text is split before the variables are put in: a value can never change which
// attribute type is named.
TEST_F(TrigBuiltinActions, AVariablesValueCannotMoveTheSplit) {
    // The variable's value starts with "=", so only a split made before expansion keeps the type
    // name intact.
    const ScopedVariable comment("HELVANE_COMMENT", "=Other");
    hvtest::Messages messages;
    // Expanded in the name part, the text names the type "Status=Other", which does not exist, so
    // nothing is set.
    EXPECT_EQ(run(kMakeAttribute, "Status$HELVANE_COMMENT=\"ok\"", v1_, VOB_MTYPE_VERSION), TBS_ST_NOT_FOUND);
    EXPECT_TRUE(has(messages.err, "Attribute type \"Status=Other\"")) << messages.err;
    EXPECT_EQ(status_of(v1_), "(none)");
    // Expanded inside the quoted value, the same text becomes the value "=Other".
    EXPECT_EQ(run(kMakeAttribute, "Status=\"$HELVANE_COMMENT\"", v1_, VOB_MTYPE_VERSION), TBS_ST_OK);
    EXPECT_EQ(status_of(v1_), "=Other");
}

// A failing action is the firing's result; the operation it followed stays committed.
TEST_F(TrigBuiltinActions, AFailingActionLeavesTheOperationCommitted) {
    std::string missing = "Reviewed=\"yes\"";
    std::string label = "REL2";
    // The first action names a missing attribute type; the second applies REL2.
    vob_trtype_action_t actions[] = {{kMakeAttribute, missing.data()}, {kMakeLabel, label.data()}};
    vob_trtype_info_t info{};
    info.kind = kPost;
    info.trclass = kElementClass;
    // For operation 19 the bit is in word (19-1)/32 = 0, at bit (19-1)%32 = 18.
    info.opvec.words[(kOpMklabel - 1) / 32] |= 1u << ((kOpMklabel - 1) % 32);
    info.action_count = 2;
    info.actions = actions;
    tbs_dbid_t trtype = 0;
    ASSERT_EQ(trtype_create(vobh_, "after_labels", &info, &event_, &trtype), TBS_ST_OK);
    // Attached to the element, so a label change on its version fires the trigger.
    ASSERT_EQ(obj_add_trigger(vobh_, element_, trtype, OBJ_TRIGGERS_ATTACHED, 1, 0, &event_), TBS_ST_OK);

    // Follows the operation's order: collect the triggers, fire the pre-triggers, apply the label,
    // then fire the post-triggers.
    ASSERT_EQ(trig_mklabel(vobh_, v0_, rel1_, 1, nullptr, &event_, &list_), TBS_ST_OK);
    ASSERT_NE(list_, nullptr);
    ASSERT_EQ(trig_fire_pre_triggers(vobh_, &list_), TBS_ST_OK);
    ASSERT_EQ(ver_add_label(vobh_, v0_, rel1_, 1, 0, nullptr, 0, &event_, nullptr, nullptr), TBS_ST_OK);
    hvtest::Messages messages;
    // The failing first action's status becomes the firing's result, yet no transaction is left
    // open and REL1 stays on v0.
    EXPECT_EQ(trig_fire_post_triggers(vobh_, &list_, v0_), TBS_ST_NOT_FOUND);
    EXPECT_TRUE(has(messages.err, "Attribute type \"Reviewed\"")) << messages.err;
    EXPECT_FALSE(map_db_trans_in_progress(vobh_));
    EXPECT_TRUE(labelled(v0_, rel1_));
    // The next action still ran.
    EXPECT_TRUE(labelled(v0_, rel2_));
}

// The hyperlink's type and direction come from the stored text; the other end from its path.
TEST_F(TrigBuiltinActions, AHyperlinkJoinsTheOperationsObjectToTheNamedOne) {
    const tbs_dbid_t ref = create(VOB_MTYPE_HLINK_TYPE, "Ref");
    write([&](db_db_h_t dbh) { return db_type_set_info(dbh, ref, 0, 0, ""); });
    own_type(ref);
    // Each text is malformed and is refused with a syntax error before any type is looked up.
    for (const char *text : {"Ref,sideways=x", "Ref", "Ref,to"}) {
        SCOPED_TRACE(text);
        hvtest::Messages messages;
        EXPECT_EQ(run(kMakeHyperlink, text, rel2_, VOB_MTYPE_LABEL_TYPE), TBS_ST_FAILED);
        EXPECT_TRUE(has(messages.err, std::string("Invalid syntax in hyperlink assignment:\n\t\"") + text + "\""))
            << messages.err;
        EXPECT_TRUE(has(messages.err, "Unable to apply hyperlink from built-in trigger action.")) << messages.err;
    }
    {
        hvtest::Messages messages;
        // The syntax is valid, but there is no hyperlink type "Link".
        EXPECT_EQ(run(kMakeHyperlink, "Link,to=", rel2_, VOB_MTYPE_LABEL_TYPE), TBS_ST_NOT_FOUND);
        EXPECT_TRUE(has(messages.err, "Hyperlink type \"Link\" (\"Link,to=\") does not exist.")) << messages.err;
    }
    // Nothing hangs a hyperlink on a hyperlink.
    EXPECT_EQ(run(kMakeHyperlink, "Ref,to=", rel2_, VOB_MTYPE_HLINK), TBS_ST_OK);
    // Neither end of rel2_ gained a link.
    EXPECT_EQ(links(rel2_, OBJ_HLINK_FROM_OBJ) + links(rel2_, OBJ_HLINK_TO_OBJ), 0);

    // An empty path leaves the other end out.
    ASSERT_EQ(run(kMakeHyperlink, "Ref,to=", status_, VOB_MTYPE_ATTR_TYPE), TBS_ST_OK);
    // With "to=" and an empty path, one link is made with status_ at its from-end.
    EXPECT_EQ(links(status_, OBJ_HLINK_FROM_OBJ), 1);

    vob_vob_h_t root_vobh = nullptr;
    tbs_dbid_t root = 0;
    ASSERT_EQ(vob_resolve_vob_obj(root_.c_str(), 0, 0, &root_vobh, &root), TBS_ST_OK);
    // The root must be in the same VOB, so its links are counted through vobh_.
    ASSERT_EQ(root_vobh, vobh_);
    tbs_dbid_t root_branch = 0;
    ASSERT_EQ(ver_get_branch(vobh_, root, &root_branch), TBS_ST_OK);
    // The link also changes the root's branch, so that branch is mastered here.
    master_here(root_branch);
    hvtest::Messages messages;
    // "from=" puts the named root at the from-end, which leaves rel2_ at the to-end.
    ASSERT_EQ(run(kMakeHyperlink, "Ref,from=" + root_, rel2_, VOB_MTYPE_LABEL_TYPE, 1), TBS_ST_OK) << messages.err;
    EXPECT_TRUE(has(messages.out, "Trigger applying hyperlink Ref.")) << messages.out;
    EXPECT_EQ(links(rel2_, OBJ_HLINK_TO_OBJ), 1);
    EXPECT_EQ(links(rel2_, OBJ_HLINK_FROM_OBJ), 0);
    EXPECT_EQ(links(root, OBJ_HLINK_FROM_OBJ), 1);
    // "to=" reverses this: rel1_ is at the from-end and the root at the to-end.
    ASSERT_EQ(run(kMakeHyperlink, "Ref,to=" + root_, rel1_, VOB_MTYPE_LABEL_TYPE), TBS_ST_OK) << messages.err;
    EXPECT_EQ(links(rel1_, OBJ_HLINK_FROM_OBJ), 1);
    EXPECT_EQ(links(root, OBJ_HLINK_TO_OBJ), 1);
}

}  // namespace
