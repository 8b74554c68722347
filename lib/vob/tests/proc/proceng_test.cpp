// Process-engine sessions: when none is opened, what a session records, and that ending one
// always frees it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "hvtest/messages.h"
#include "kssvclib/credutl.h"
#include "proc/proceng_records.h"
#include "dbwirelib/db_object_procs.h"
#include "dbwirelib/db_procdef_procs.h"
#include "vobstorlib/chkpnt.h"
#include "vob_standin_test.h"
#include "vobstorlib/map_db.h"
#include "vobstorlib/obj.h"
#include "vobstorlib/proceng.h"

namespace {

class ProcengSession : public vobtest::VobStandinTest {
protected:
    // Feature level 6, the level at which the tests below get real sessions; ProcengLevelSeven
    // raises it to 7.
    vobtest::VobOptions vob_options() const override {
        vobtest::VobOptions options;
        options.feature_level = 6;
        return options;
    }
    void SetUp() override {
        // Other writes of this process may have read the process settings already.
        proceng_records::forget_process_state();
        VobStandinTest::SetUp();
    }
    void TearDown() override {
        // Removing the flags and forgetting the cached process state makes the next test read
        // WF_PROCFLAGS again.
        unsetenv("WF_PROCFLAGS");
        proceng_records::forget_process_state();
        credutl_set_privileged_override(-1);
        VobStandinTest::TearDown();
    }
    // Looks up the test VOB by its tag into the slot that keep() returns, and returns a copy of
    // the handle.
    vob_vob_h_t open() {
        vob_vob_h_t &vobh = keep();
        EXPECT_EQ(map_vobtag_to_vobh("/vobs/test", 0, &vobh), TBS_ST_OK);
        return vobh;
    }
};

class ProcengLevelSeven : public ProcengSession {
protected:
    vobtest::VobOptions vob_options() const override {
        vobtest::VobOptions options;
        options.feature_level = 7;
        return options;
    }
};

TEST_F(ProcengLevelSeven, NoSessionAndEveryCallPasses) {
    vob_vob_h_t vobh = open();
    // Starts as a non-null value, so the check below proves init_sess wrote null rather than
    // leaving the pointer alone.
    proceng_sess_t *session = reinterpret_cast<proceng_sess_t *>(0x1);
    EXPECT_EQ(proceng_init_sess(vobh, 2, VOB_MTYPE_ACTIVITY, 0, nullptr, nullptr, &session), TBS_ST_OK);
    EXPECT_EQ(session, nullptr);
    // With a null session, every call below, including the term, returns OK.
    EXPECT_EQ(proceng_set_type(session, VOB_MTYPE_ACTIVITY_TYPE, 5), TBS_ST_OK);
    EXPECT_EQ(proceng_add_mod_act(session, vobh, 7, PROCENG_ACT_NEW_PARENT), TBS_ST_OK);
    EXPECT_EQ(proceng_set_wkvar(session, 27, "x"), TBS_ST_OK);
    EXPECT_EQ(proceng_add_item_sel(session, 1, VOB_MTYPE_ACTIVITY_TYPE, "t"), TBS_ST_OK);
    EXPECT_EQ(proceng_add_mtype_item_sel(session, VOB_MTYPE_ACTIVITY_TYPE, 5), TBS_ST_OK);
    EXPECT_EQ(proceng_preop(session), TBS_ST_OK);
    EXPECT_EQ(proceng_preop_first(session), TBS_ST_OK);
    EXPECT_EQ(proceng_preop_repeat(nullptr, session), TBS_ST_OK);
    EXPECT_EQ(proceng_add_postop_obj(session, VOB_MTYPE_FILE_ELEM, 9), TBS_ST_OK);
    EXPECT_EQ(proceng_postop(session), TBS_ST_OK);
    EXPECT_EQ(proceng_term_sess(&session), TBS_ST_OK);
}

TEST_F(ProcengSession, AnOpenSessionRecordsAndEndsFreed) {
    vob_vob_h_t vobh = open();
    proceng_sess_t *session = nullptr;
    // Two changes to object 7 below are merged into a single entry whose bits are the OR of both;
    // bits_of shows this with an entry count of 1.
    ASSERT_EQ(proceng_init_sess(vobh, 2, VOB_MTYPE_ACTIVITY, 0, "tag", nullptr, &session), TBS_ST_OK);
    ASSERT_NE(session, nullptr);
    EXPECT_EQ(proceng_add_mod_act(session, vobh, 7, PROCENG_ACT_GUARD), TBS_ST_OK);
    EXPECT_EQ(proceng_add_mod_act(session, vobh, 7, PROCENG_ACT_OPERATED), TBS_ST_OK);
    EXPECT_EQ(proceng_set_wkvar(session, 46, "parent"), TBS_ST_OK);
    EXPECT_STREQ(proceng_records::variable(session, 46), "parent");
    // An item selector sets the variable it implies; one of a meta type without selectors is
    // only reported.
    const struct {
        uint32_t kind;
        vob_mtype_t mtype;
        int variable;
    } items[] = {{1, VOB_MTYPE_ACTIVITY_TYPE, 20}, {1, VOB_MTYPE_LABEL_TYPE, 15}, {5, 0, 40}, {7, 0, 42}};
    for (const auto &item : items) {
        const std::string text = "item" + std::to_string(item.variable);
        EXPECT_EQ(proceng_add_item_sel(session, item.kind, item.mtype, text.c_str()), TBS_ST_OK);
        EXPECT_STREQ(proceng_records::variable(session, item.variable), text.c_str());
    }
    EXPECT_EQ(proceng_add_item_sel(session, 2, 0, "priority"), TBS_ST_OK);
    EXPECT_EQ(proceng_add_item_sel(session, 1, VOB_MTYPE_CHECKPOINT, "none"), TBS_ST_OK);
    int entries = 0;
    EXPECT_EQ(proceng_records::bits_of(session, 7, &entries), unsigned{PROCENG_ACT_GUARD | PROCENG_ACT_OPERATED});
    EXPECT_EQ(entries, 1);
    EXPECT_EQ(proceng_add_mtype_item_sel(session, VOB_MTYPE_ACTIVITY_TYPE, 5), TBS_ST_OK);
    {
        hvtest::Messages messages;
        // An element number of 0 is refused; the messages object keeps the error text quiet.
        EXPECT_EQ(proceng_set_elem_bra_ver(session, VOB_MTYPE_FILE_ELEM, 0, 0, 0, 0, 0), TBS_ST_FAILED)
            << "an element is required";
    }
    EXPECT_EQ(proceng_term_sess(&session), TBS_ST_OK);
    EXPECT_EQ(session, nullptr);
    // Index 56 of the variable-name table is checked after the session ends, so the table does not
    // depend on a live session.
    EXPECT_STREQ(proceng_wkvar_namtab[56], "new_master");
}

TEST_F(ProcengSession, NoProcessSparesOnlyTheCallerWhoMayOverride) {
    vob_vob_h_t vobh = open();
    // The list holds the unknown word "x" beside no_process and no_abort_op; with the override
    // allowed, init still returns OK and opens no session.
    setenv("WF_PROCFLAGS", "x,no_process,no_abort_op", 1);
    credutl_set_privileged_override(1);
    proceng_sess_t *session = nullptr;
    EXPECT_EQ(proceng_init_sess(vobh, 4, VOB_MTYPE_ACTIVITY, 0, nullptr, nullptr, &session), TBS_ST_OK);
    EXPECT_EQ(session, nullptr);
    EXPECT_EQ(proceng_records::process_flags(), 0x28u);

    // Refused the override, the caller gets sessions; the refusal is said once per process.
    proceng_records::forget_process_state();
    credutl_set_privileged_override(0);
    hvtest::Messages messages;
    for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(proceng_init_sess(vobh, 4, VOB_MTYPE_ACTIVITY, 0, nullptr, nullptr, &session), TBS_ST_OK);
        EXPECT_NE(session, nullptr);
        EXPECT_EQ(proceng_term_sess(&session), TBS_ST_OK);
    }
    const std::string said = messages.err + messages.out;
    const std::string refusal = "No permission to override process execution";
    const size_t first = said.find(refusal);
    EXPECT_NE(first, std::string::npos) << said;
    // Searching again from just past the first match finds nothing, so two inits give a single
    // refusal message.
    EXPECT_EQ(said.find(refusal, first + 1), std::string::npos) << said;
}


TEST_F(ProcengSession, EndingASessionFreesItWhenTheLevelCannotBeRead) {
    vob_vob_h_t vobh = open();
    proceng_sess_t *session = nullptr;
    ASSERT_EQ(proceng_init_sess(vobh, 4, VOB_MTYPE_ACTIVITY, 0, "tag", nullptr, &session), TBS_ST_OK);
    ASSERT_NE(session, nullptr);
    EXPECT_EQ(proceng_set_wkvar(session, 7, "kept in the session's area"), TBS_ST_OK);
    // Closes the database and then fails the start-transaction call, so the level read that
    // term_sess makes cannot succeed.
    ASSERT_EQ(map_db_close(vobh), TBS_ST_OK);
    constexpr u_int kStartTransGetInfo = 322;
    control().inject(standin::Fault::status(DB_PROGRAM, kStartTransGetInfo, 13, 1));
    hvtest::Messages messages;
    EXPECT_EQ(proceng_term_sess(&session), TBS_ST_FAILED);
    EXPECT_EQ(session, nullptr) << "freed all the same (the leak check sees the rest)";
}

// Guards: independent-guard hyperlinks from guarded objects to activities.
class ProcengGuards : public ProcengSession {
protected:
    // Passed to hlink as its first argument for every guard link this fixture makes.
    static constexpr int kWkIndependentGuard = 26;

    vobtest::VobOptions vob_options() const override {
        vobtest::VobOptions options;
        options.feature_level = 6;
        options.other_vob = true;
        options.vob_type = vob_type();
        return options;
    }
    // Virtual so that ProcengStreams can change the VOB type that vob_options reads.
    virtual int vob_type() const { return 1; }

    void SetUp() override {
        ProcengSession::SetUp();
        // The guard activity "stream" is created in replica 0, and every guard() call links to its
        // oid.
        vobh_ = open();
        (void)open_other_vob();  // the guard search reaches it: unregistered at the end
        ASSERT_NO_FATAL_FAILURE(in_database(replica(0), [&](db_db_h_t dbh) {
            ASSERT_EQ(db_obj_create(dbh, nullptr, VOB_MTYPE_ACTIVITY, "stream", 0, 0, nullptr, &guard_), DB_OK);
            ASSERT_EQ(db_obj_get_oid(dbh, guard_, &guard_oid_), DB_OK);
        }));
    }
    // Marks object of the replica's VOB guarded (its flag word kept) and links it to the guard.
    void guard(const vobtest::TestReplica &side, const tbs_oid_t &side_vob, tbs_dbid_t object) {
        tbs_oid_t oid{};
        ASSERT_NO_FATAL_FAILURE(in_database(side, [&](db_db_h_t dbh) {
            // Reads the current flags and ORs in OBJ_FLAG_GUARDED, so the object's other flags
            // survive.
            vob_object_flags_t flags = 0;
            ASSERT_EQ(db_obj_get_info(dbh, object, &flags, nullptr, nullptr, &oid), DB_OK);
            ASSERT_EQ(db_obj_set_info(dbh, object, flags | OBJ_FLAG_GUARDED), DB_OK);
        }));
        // The link goes from the guarded object's oid in its own VOB to the guard activity in
        // replica 0's VOB.
        ASSERT_NO_FATAL_FAILURE(hlink(kWkIndependentGuard, side, side_vob, oid, replica(0), vob_oid_, guard_oid_));
    }

    vob_vob_h_t vobh_ = nullptr;
    tbs_dbid_t guard_ = 0;
    tbs_oid_t guard_oid_{};
};

TEST_F(ProcengGuards, AGuardOfATypeAndOfItsGlobalTypeIsRecordedOnce) {
    ASSERT_NO_FATAL_FAILURE(guard(replica(0), vob_oid_, local_lbtype_));
    // The label type and its global counterpart in the other VOB both lead to guard_. Preop still
    // records guard_ as one entry, its GUARD bit joined with the NEW_PARENT bit added below.
    ASSERT_NO_FATAL_FAILURE(guard(replica(1), other_vob_oid_, global_lbtype_));
    proceng_sess_t *session = nullptr;
    ASSERT_EQ(proceng_init_sess(vobh_, 2, VOB_MTYPE_LABEL_TYPE, 0, nullptr, nullptr, &session), TBS_ST_OK);
    ASSERT_NE(session, nullptr);
    EXPECT_EQ(proceng_add_mod_act(session, vobh_, guard_, PROCENG_ACT_NEW_PARENT), TBS_ST_OK);
    EXPECT_EQ(proceng_set_type(session, VOB_MTYPE_LABEL_TYPE, local_lbtype_), TBS_ST_OK);
    EXPECT_EQ(proceng_preop(session), TBS_ST_OK);
    int entries = 0;
    EXPECT_EQ(proceng_records::bits_of(session, guard_, &entries), PROCENG_ACT_GUARD | PROCENG_ACT_NEW_PARENT);
    EXPECT_EQ(entries, 1);
    EXPECT_EQ(proceng_postop(session), TBS_ST_OK);
    EXPECT_EQ(proceng_term_sess(&session), TBS_ST_OK);
}

TEST_F(ProcengGuards, TheCreatedObjectNeedsAViewWhenItIsAFileSystemObject) {
    tbs_dbid_t element = 0;
    tbs_oid_t oid{};
    ASSERT_NO_FATAL_FAILURE(in_database(replica(0), [&](db_db_h_t dbh) {
        ASSERT_EQ(db_obj_create(dbh, nullptr, VOB_MTYPE_FILE_ELEM, "", 0, 0, nullptr, &element), DB_OK);
        ASSERT_EQ(db_obj_get_oid(dbh, element, &oid), DB_OK);
    }));
    proceng_sess_t *session = nullptr;
    ASSERT_EQ(proceng_init_sess(vobh_, 2, VOB_MTYPE_FILE_ELEM, 0, nullptr, nullptr, &session), TBS_ST_OK);
    {
        hvtest::Messages messages;
        // A file element needs a view, and none was given to init_sess, so the object is refused.
        // The message names it as "oid:" plus its oid at "/vobs/test".
        EXPECT_EQ(proceng_add_postop_obj(session, VOB_MTYPE_FILE_ELEM, element), TBS_ST_INVALID_ARG);
        char text[TBS_ID_STR_SIZE];
        const std::string form = std::string("oid:") + tbs_oid_to_str(&oid, text) + "@/vobs/test";
        EXPECT_NE(messages.err.find("Can not execute process on object " + form + ", need a view, but none was provided.\n"),
                  std::string::npos)
            << messages.err;
    }
    // A named object gives its name and its selector.
    EXPECT_EQ(proceng_add_postop_obj(session, VOB_MTYPE_ACTIVITY, guard_), TBS_ST_OK);
    // Variable 2 gets the activity's name and variable 45 gets the selector that
    // proceng_get_objsel builds for it.
    EXPECT_STREQ(proceng_records::variable(session, 2), "stream");
    char selector[256] = "";
    EXPECT_EQ(proceng_get_objsel(vobh_, guard_, nullptr, sizeof selector, selector), TBS_ST_OK);
    EXPECT_STREQ(proceng_records::variable(session, 45), selector);
    EXPECT_EQ(proceng_get_objsel(vobh_, element, nullptr, sizeof selector, selector), TBS_ST_OK);
    EXPECT_STREQ(selector, "") << "no view, no selector";
    EXPECT_EQ(proceng_term_sess(&session), TBS_ST_OK);
}

// A checkpoint is guarded through its activity; its record reads as stored, in either area.
TEST_F(ProcengGuards, ACheckpointIsGuardedThroughItsActivity) {
    tbs_dbid_t activity = 0;
    tbs_dbid_t checkpoint = 0;
    ASSERT_NO_FATAL_FAILURE(in_database(replica(0), [&](db_db_h_t dbh) {
        ASSERT_EQ(db_obj_create(dbh, nullptr, VOB_MTYPE_ACTIVITY, "task", 0, 0, nullptr, &activity), DB_OK);
        ASSERT_EQ(db_obj_create(dbh, nullptr, VOB_MTYPE_CHECKPOINT, "task.chkpt", 0, 0, nullptr, &checkpoint),
                  DB_OK);
        const vob_checkpoint_info_t info{activity, const_cast<char *>("before the merge"), 3,
                                         const_cast<char *>("element * LATEST")};
        ASSERT_EQ(db_checkpoint_set_info(dbh, checkpoint, &info), DB_OK);
    }));
    ASSERT_NO_FATAL_FAILURE(guard(replica(0), vob_oid_, activity));

    vob_checkpoint_info_t held{};
    // The heap-area read is released with vob_chkpnt_free_info; the copy into the created area
    // goes away when that area is deleted.
    ASSERT_EQ(vob_chkpnt_get_info(vobh_, checkpoint, STG_AREA_HEAP, &held), TBS_ST_OK);
    EXPECT_EQ(held.activity, activity);
    EXPECT_STREQ(held.config_string, "element * LATEST");
    EXPECT_EQ(vob_chkpnt_free_info(vobh_, &held), TBS_ST_OK);
    stg_area_t area = stg_create_area(256);
    vob_checkpoint_info_t copied{};
    ASSERT_EQ(chkpnt_get_info(vobh_, checkpoint, area, &copied), TBS_ST_OK);
    EXPECT_STREQ(copied.title, "before the merge");
    stg_delete_area(area);
    {
        hvtest::Messages messages;
        // STG_AREA_NULL gives no area to copy into, so the read is refused.
        EXPECT_EQ(chkpnt_get_info(vobh_, checkpoint, STG_AREA_NULL, &copied), TBS_ST_INVALID_ARG);
    }

    proceng_sess_t *session = nullptr;
    // Init is given the checkpoint itself, and preop finds guard_ through the checkpoint's
    // activity "task", recording only the GUARD bit.
    ASSERT_EQ(proceng_init_sess(vobh_, 3, VOB_MTYPE_CHECKPOINT, checkpoint, nullptr, nullptr, &session), TBS_ST_OK);
    EXPECT_EQ(proceng_preop(session), TBS_ST_OK);
    int entries = 0;
    EXPECT_EQ(proceng_records::bits_of(session, guard_, &entries), unsigned{PROCENG_ACT_GUARD});
    EXPECT_EQ(entries, 1);
    EXPECT_EQ(proceng_term_sess(&session), TBS_ST_OK);
}

// A VOB of type 2: branch types guarded by a stream.
class ProcengStreams : public ProcengGuards {
protected:
    // Type 2 reaches the base options through vob_type(), so the guard fixture's SetUp runs
    // unchanged on this VOB.
    int vob_type() const override { return 2; }
};

TEST_F(ProcengStreams, AGuardedBranchTypeIsRemovedOnlyWithItsStream) {
    tbs_dbid_t brtype = 0;
    ASSERT_NO_FATAL_FAILURE(in_database(replica(0), [&](db_db_h_t dbh) {
        ASSERT_EQ(db_obj_create(dbh, nullptr, VOB_MTYPE_BRANCH_TYPE, "dev", 0, 0, nullptr, &brtype), DB_OK);
    }));
    ASSERT_NO_FATAL_FAILURE(guard(replica(0), vob_oid_, brtype));
    credutl_set_privileged_override(1);
    // Forgets the process state on each call so WF_PROCFLAGS is read again. A null flags argument
    // leaves the variable as TearDown last left it, which is unset. The refusal message appears in
    // both outcomes; the "Continuing" line appears only when preop returns OK.
    const auto remove_type = [&](const char *flags, tbs_status_t expected) {
        if (flags != nullptr) setenv("WF_PROCFLAGS", flags, 1);
        proceng_records::forget_process_state();
        proceng_sess_t *session = nullptr;
        ASSERT_EQ(proceng_init_sess(vobh_, 3, VOB_MTYPE_BRANCH_TYPE, brtype, nullptr, nullptr, &session), TBS_ST_OK);
        ASSERT_NE(session, nullptr);
        hvtest::Messages messages;
        EXPECT_EQ(proceng_preop(session), expected);
        const std::string said = messages.err + messages.out;
        EXPECT_NE(said.find("Removal of a PFL branch type can only be done via removal of the PFL stream.\n"),
                  std::string::npos)
            << said;
        EXPECT_EQ(said.find("Continuing despite process execution failure") != std::string::npos,
                  expected == TBS_ST_OK)
            << said;
        EXPECT_EQ(proceng_term_sess(&session), TBS_ST_OK);
    };
    // The printer turns the framing bytes into its emphasis; the catalog keeps them.
    EXPECT_STREQ(_proceng_vob_msg_table_adr()->texts[26],
                 "\x01\x01" "1BContinuing despite process execution failure\x01\x01" "0B\n");
    // With no flags the guarded removal fails; with no_abort_op the same refusal is printed but
    // preop goes on and returns OK.
    remove_type(nullptr, TBS_ST_FAILED);
    remove_type("no_abort_op", TBS_ST_OK);
}

}  // namespace
