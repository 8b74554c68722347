// Trigger types put on and taken off the lists of elements, through the inner writes and the
// public calls with their trigger sessions, and every event of an object deleted.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dbwirelib/db_event_procs.h"
#include "dbwirelib/db_trigger_procs.h"
#include "hvtest/messages.h"
#include "trig/trig_setup_fixture.h"
#include "kssvclib/credutl.h"
#include "vobstorlib/obj_perm.h"
#include "vobstorlib/obj_rel.h"
#include "vobstorlib/obj_w.h"
#include "vobstorlib/vob_obj_w.h"

namespace {

// Ops expected in recorded events and in trigger op lists. kPre, kPost and kElementClass are
// passed as trigger kinds and class. kAddTrtype and kDropTrtype are call numbers for db_calls.
constexpr vob_op_t kMktrigger = 22;
constexpr vob_op_t kRmtrigger = 26;
constexpr uint32_t kPre = 1;
constexpr uint32_t kPost = 2;
constexpr uint32_t kElementClass = 2;
constexpr u_int kAddTrtype = 189;
constexpr u_int kDropTrtype = 190;

// hello.c (a text_file element) and the directory sub, with trigger types to attach.
class TriggerAttach : public trigtest::TrigTyped {
protected:
    void SetUp() override {
        TrigTyped::SetUp();
        // The event info passed to every write.
        event_ = trigtest::ann_event();
    }
    // A trigger type named name that fires on no operation, restricted as given, all-element
    // when all.
    tbs_dbid_t trigger_type(const char *name, std::vector<vob_trtype_restriction_t> restrictions = {},
                            bool all = false) {
        const tbs_dbid_t trtype =
            trigtest::make_trigger_type([this](auto call) { write(call); },
                                        {name, kPre, kElementClass, {}, restrictions, "true"}, 0);
        // The all flag is set afterwards by rewriting the type's info in the database.
        if (all) {
            vob_trtype_info_t info{};
            info.all = 1;
            info.kind = kPre;
            info.trclass = kElementClass;
            write([&](db_db_h_t dbh) { return db_trtype_set_info(dbh, trtype, &info); });
        }
        // Counts are zeroed so building the type is not counted.
        control().reset_calls();
        return trtype;
    }
    bool has(tbs_dbid_t object, tbs_dbid_t trtype, int list) {
        int found = 0;
        EXPECT_EQ(obj_has_trigger(vobh_, object, trtype, list, &found), TBS_ST_OK);
        return found != 0;
    }
    // Whether object's history holds a modify-meta-data event of op naming trtype.
    bool recorded(tbs_dbid_t object, vob_op_t op, tbs_dbid_t trtype) {
        tbs_dbid_t event = 0;
        // Only the status matters here; the event found is discarded.
        return obj_find_md_event(vobh_, object, op, trtype, STG_AREA_HEAP, &event, nullptr) == TBS_ST_OK;
    }

    vob_event_info_t event_{};
};

TEST_F(TriggerAttach, ATriggerTypeGoesOnAListOnceAndComesOffAgain) {
    const tbs_dbid_t t1 = trigger_type("t1");
    // The attach is also recorded as a make-trigger event naming t1.
    ASSERT_EQ(obj_add_trigger(vobh_, element_, t1, OBJ_TRIGGERS_ATTACHED, 0, 0, &event_), TBS_ST_OK);
    EXPECT_TRUE(has(element_, t1, OBJ_TRIGGERS_ATTACHED));
    EXPECT_TRUE(recorded(element_, kMktrigger, t1));

    hvtest::Messages messages;
    EXPECT_EQ(obj_add_trigger(vobh_, element_, t1, OBJ_TRIGGERS_ATTACHED, 0, 0, &event_), TBS_ST_FAILED);
    EXPECT_NE(messages.err.find("Trigger \"t1\" is already on object."), std::string::npos) << messages.err;
    // One database add in spite of two attempts, because the duplicate is refused first.
    EXPECT_EQ(db_calls(kAddTrtype), 1u);

    ASSERT_EQ(obj_drop_trigger(vobh_, element_, t1, OBJ_TRIGGERS_ATTACHED, &event_), TBS_ST_OK);
    EXPECT_FALSE(has(element_, t1, OBJ_TRIGGERS_ATTACHED));
    EXPECT_TRUE(recorded(element_, kRmtrigger, t1));
    messages.err.clear();
    // A second drop fails with "not found", and only one database drop is counted.
    EXPECT_EQ(obj_drop_trigger(vobh_, element_, t1, OBJ_TRIGGERS_ATTACHED, &event_), TBS_ST_FAILED);
    EXPECT_NE(messages.err.find("Trigger \"t1\" not found."), std::string::npos) << messages.err;
    EXPECT_EQ(db_calls(kDropTrtype), 1u);
    EXPECT_EQ(map_db_trans_in_progress(vobh_), 0);
}

TEST_F(TriggerAttach, OnlyDirectoriesHaveAnInheritanceList) {
    const tbs_dbid_t t1 = trigger_type("t1");
    hvtest::Messages messages;
    EXPECT_EQ(obj_add_trigger(vobh_, element_, t1, OBJ_TRIGGERS_INHERITED, 0, 0, &event_), TBS_ST_FAILED);
    EXPECT_NE(messages.err.find("Only namespace directories have an inheritance list."), std::string::npos)
        << messages.err;
    messages.err.clear();
    EXPECT_EQ(obj_drop_trigger(vobh_, element_, t1, OBJ_TRIGGERS_INHERITED, &event_), TBS_ST_FAILED);
    EXPECT_NE(messages.err.find("Only namespace directories have an inheritance list."), std::string::npos)
        << messages.err;
    // Both refusals come before any database call.
    EXPECT_EQ(db_calls(kAddTrtype) + db_calls(kDropTrtype), 0u);

    // The directory takes the type on its inheritance list. Its attached list stays apart and
    // empty.
    ASSERT_EQ(obj_add_trigger(vobh_, sub_, t1, OBJ_TRIGGERS_INHERITED, 0, 0, &event_), TBS_ST_OK);
    EXPECT_TRUE(has(sub_, t1, OBJ_TRIGGERS_INHERITED));
    EXPECT_FALSE(has(sub_, t1, OBJ_TRIGGERS_ATTACHED));
}

TEST_F(TriggerAttach, AllElementAndRestrictedTriggerTypesAreNotAttached) {
    const tbs_dbid_t all = trigger_type("everywhere", {}, true);
    const tbs_dbid_t dirs_only = trigger_type("dirs_only", {{VOB_MTYPE_ELEM_TYPE, directory_type_}});
    struct Case {
        tbs_dbid_t trtype;
        int skip_match;
        int quiet;
        tbs_status_t status;
        const char *message;  // null: none
        bool attached;
    };
    // An all-element type is refused even with skip_match and quiet, and still prints. The
    // restriction is refused with a message, or quietly with OK but nothing attached. skip_match 1
    // bypasses it and attaches.
    const Case cases[] = {
        {all, 0, 0, TBS_ST_FAILED, "Can't attach trigger \"everywhere\" because it is an all element trigger.", false},
        {all, 1, 1, TBS_ST_FAILED, "Can't attach trigger \"everywhere\" because it is an all element trigger.", false},
        {dirs_only, 0, 0, TBS_ST_FAILED, "Trigger \"dirs_only\" not attached because of element type restriction.",
         false},
        {dirs_only, 0, 1, TBS_ST_OK, nullptr, false},
        {dirs_only, 1, 0, TBS_ST_OK, nullptr, true},
    };
    for (const Case &c : cases) {
        // The trace names the trtype dbid and the flags of each case.
        SCOPED_TRACE(std::to_string(c.trtype) + " skip " + std::to_string(c.skip_match) + " quiet " +
                     std::to_string(c.quiet));
        hvtest::Messages messages;
        EXPECT_EQ(obj_add_trigger(vobh_, element_, c.trtype, OBJ_TRIGGERS_ATTACHED, c.skip_match, c.quiet, &event_),
                  c.status);
        if (c.message != nullptr) {
            EXPECT_NE(messages.err.find(c.message), std::string::npos) << messages.err;
        } else {
            EXPECT_EQ(messages.err, "");
        }
        EXPECT_EQ(has(element_, c.trtype, OBJ_TRIGGERS_ATTACHED), c.attached);
        EXPECT_EQ(map_db_trans_in_progress(vobh_), 0);
    }
    // The restriction admits the directory.
    EXPECT_EQ(obj_add_trigger(vobh_, sub_, dirs_only, OBJ_TRIGGERS_ATTACHED, 0, 0, &event_), TBS_ST_OK);
}

TEST_F(TriggerAttach, ThePublicCallsRunTheirTriggersAndAVetoAttachesNothing) {
    // Pre and post triggers on the make-trigger op, attached to the element, run around the public
    // call.
    trigger({"pre_mk", kPre, kElementClass, {kMktrigger}, {}, ""}, element_);
    trigger({"post_mk", kPost, kElementClass, {kMktrigger}, {}, ""}, element_);
    const tbs_dbid_t t1 = trigger_type("t1");
    ASSERT_EQ(vob_obj_add_trigger(vobh_, element_, t1, OBJ_TRIGGERS_ATTACHED, 0, "mine", &event_), TBS_ST_OK);
    EXPECT_TRUE(has(element_, t1, OBJ_TRIGGERS_ATTACHED));
    const trigtest::Recording pre = recorders_.recording("pre_mk");
    ASSERT_TRUE(pre.ran);
    // The pre trigger sees the type's name in HELVANE_TRTYPE.
    EXPECT_EQ(pre.variable("HELVANE_TRTYPE"), "t1");
    EXPECT_TRUE(recorders_.recording("post_mk").ran);

    hvtest::Messages messages;
    // The public call gives the same duplicate refusal as the inner write.
    EXPECT_EQ(vob_obj_add_trigger(vobh_, element_, t1, OBJ_TRIGGERS_ATTACHED, 0, "mine", &event_), TBS_ST_FAILED);
    EXPECT_NE(messages.err.find("Trigger \"t1\" is already on object."), std::string::npos) << messages.err;

    // A pre trigger on the remove op with a final argument of 1. The checks below show that the
    // drop is then refused and t1 stays.
    trigger({"veto_rm", kPre, kElementClass, {kRmtrigger}, {}, ""}, element_, 1);
    recorders_.forget("post_mk");
    EXPECT_EQ(vob_obj_drop_trigger(vobh_, element_, t1, OBJ_TRIGGERS_ATTACHED, "mine", &event_), TBS_ST_FAILED);
    EXPECT_TRUE(has(element_, t1, OBJ_TRIGGERS_ATTACHED)) << "vetoed";
    EXPECT_TRUE(recorders_.recording("veto_rm").ran);
    EXPECT_EQ(map_db_trans_in_progress(vobh_), 0);

    EXPECT_NE(vob_obj_add_trigger(vobh_, 987654, t1, OBJ_TRIGGERS_ATTACHED, 0, "mine", &event_), TBS_ST_OK)
        << "no such object";
}

TEST_F(TriggerAttach, DeletingAnObjectsEventsTakesEveryBatch) {
    // Forty events on sub_version_ are more than a single batch, and all of them must go.
    for (int i = 0; i < 40; ++i) add_event(sub_version_, VOB_EVKIND_MODIFY, 1000 + i, 0);
    // An event on another object, which must survive.
    const tbs_dbid_t kept = add_event(element_, VOB_EVKIND_MODIFY, 5000, 0);
    ASSERT_EQ(obj_delete_events(vobh_, sub_version_), TBS_ST_OK);
    tbs_dbid_t event = 0;
    EXPECT_EQ(obj_find_event(vobh_, sub_version_, VOB_EVKIND_MODIFY, STG_AREA_HEAP, &event, nullptr),
              TBS_ST_NOT_FOUND);
    EXPECT_EQ(obj_find_event(vobh_, element_, VOB_EVKIND_MODIFY, STG_AREA_HEAP, &event, nullptr), TBS_ST_OK);
    EXPECT_EQ(event, kept);
    EXPECT_EQ(map_db_trans_in_progress(vobh_), 0);

    hvtest::Messages messages;
    // A zero object is refused.
    EXPECT_EQ(obj_delete_events(vobh_, 0), TBS_ST_INVALID_ARG);
}


// A vetoed role-map association stores nothing.
using VobObjRolemapTrigger = TriggerAttach;

TEST_F(VobObjRolemapTrigger, AVetoStopsTheAssociation) {
    constexpr vob_op_t kSetrolemap = 127;
    // The override is set to 1 here and back to -1 at the end of the test.
    credutl_set_privileged_override(1);
    tbs_dbid_t rolemap = 0;
    // The role map is taken from the well-known objects.
    ASSERT_EQ(map_get_wk_obj(vobh_, 81, &rolemap), TBS_ST_OK);
    // A vetoing pre trigger on the set-role-map op, attached to the element.
    trigger({"veto_rolemap", kPre, kElementClass, {kSetrolemap}, {}, ""}, element_, 1);
    EXPECT_EQ(vob_obj_set_rolemap(vobh_, element_, rolemap, "mine", &event_), TBS_ST_FAILED);
    EXPECT_TRUE(recorders_.recording("veto_rolemap").ran);
    tbs_dbid_t governing = 0;
    // The element is left with no governing role map.
    ASSERT_EQ(obj_get_rolemap(vobh_, element_, 1, 1, 0, &governing), TBS_ST_OK);
    EXPECT_EQ(governing, 0u) << "nothing stored";
    EXPECT_EQ(map_db_trans_in_progress(vobh_), 0);
    credutl_set_privileged_override(-1);
}

}  // namespace
