// Process-engine sessions: when none is opened, what a session records, and that ending one
// always frees it.
#include <gtest/gtest.h>

#include <cstdlib>

#include "hvtest/messages.h"
#include "kssvclib/credutl.h"
#include "vob_standin_test.h"
#include "vobstorlib/proceng.h"

namespace {

// Pins feature level 6; TearDown clears WF_PROCFLAGS, the cached process state and the privileged
// override, so the setenv and override calls of one test do not carry into the next.
class ProcengSession : public vobtest::VobStandinTest {
protected:
    vobtest::VobOptions vob_options() const override {
        vobtest::VobOptions options;
        options.feature_level = 6;
        return options;
    }
    void TearDown() override {
        unsetenv("WF_PROCFLAGS");
        proceng_reset_process_state();
        credutl_set_privileged_override(-1);
        VobStandinTest::TearDown();
    }
    vob_vob_h_t open() {
        // The handle lives in the slot keep() returns, which is filled by mapping the test tag.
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

// Same calls as at level 6, but at feature level 7 init opens no session, and every later call
// must accept that null session and return OK.
TEST_F(ProcengLevelSeven, NoSessionAndEveryCallPasses) {
    vob_vob_h_t vobh = open();
    // A non-null sentinel, so the null check after init proves init wrote the output rather than
    // leaving it untouched.
    proceng_sess_t *session = reinterpret_cast<proceng_sess_t *>(0x1);
    EXPECT_EQ(proceng_init_sess(vobh, 2, VOB_MTYPE_ACTIVITY, 0, nullptr, nullptr, &session), TBS_ST_OK);
    EXPECT_EQ(session, nullptr);
    EXPECT_EQ(proceng_set_type(session, VOB_MTYPE_ACTIVITY_TYPE, 5), TBS_ST_OK);
    EXPECT_EQ(proceng_add_mod_act(session, vobh, 7, PROCENG_ACT_NEW_PARENT), TBS_ST_OK);
    EXPECT_EQ(proceng_set_wkvar(session, 27, "x"), TBS_ST_OK);
    EXPECT_EQ(proceng_postop(session), TBS_ST_OK);
    EXPECT_EQ(proceng_term_sess(&session), TBS_ST_OK);
}

TEST_F(ProcengSession, AnOpenSessionRecordsAndEndsFreed) {
    vob_vob_h_t vobh = open();
    proceng_sess_t *session = nullptr;
    // With a tag given at level 6 a real session is made, and the later calls record into it.
    ASSERT_EQ(proceng_init_sess(vobh, 2, VOB_MTYPE_ACTIVITY, 0, "tag", nullptr, &session), TBS_ST_OK);
    ASSERT_NE(session, nullptr);
    EXPECT_EQ(proceng_add_mod_act(session, vobh, 7, PROCENG_ACT_GUARD), TBS_ST_OK);
    EXPECT_EQ(proceng_add_mod_act(session, vobh, 7, PROCENG_ACT_OPERATED), TBS_ST_OK);
    EXPECT_EQ(proceng_set_wkvar(session, 46, "parent"), TBS_ST_OK);
    EXPECT_EQ(proceng_add_mtype_item_sel(session, VOB_MTYPE_ACTIVITY_TYPE, 5), TBS_ST_OK);
    {
        // Captures the error output of the refused call inside this block only; zero for the
        // element is rejected with TBS_ST_FAILED.
        hvtest::Messages messages;
        EXPECT_EQ(proceng_set_elem_bra_ver(session, VOB_MTYPE_FILE_ELEM, 0, 0, 0, 0, 0), TBS_ST_FAILED)
            << "an element is required";
    }
    EXPECT_EQ(proceng_term_sess(&session), TBS_ST_OK);
    // Ending the session frees it and nulls the caller's pointer.
    EXPECT_EQ(session, nullptr);
    EXPECT_STREQ(proceng_wkvar_namtab[56], "new_master");
}

TEST_F(ProcengSession, NoProcessSparesOnlyTheCallerWhoMayOverride) {
    vob_vob_h_t vobh = open();
    // The list holds an unknown token "x" besides no_process and no_abort_op; with the override at
    // 1, init opens no session and the parsed flags read back as 0x28.
    setenv("WF_PROCFLAGS", "x,no_process,no_abort_op", 1);
    credutl_set_privileged_override(1);
    proceng_sess_t *session = nullptr;
    EXPECT_EQ(proceng_init_sess(vobh, 4, VOB_MTYPE_ACTIVITY, 0, nullptr, nullptr, &session), TBS_ST_OK);
    EXPECT_EQ(session, nullptr);
    EXPECT_EQ(proceng_process_flags(), 0x28u);

    // Resetting the cached state makes the second init read the flags again under override 0; then
    // no_process does not stop the session from opening.
    proceng_reset_process_state();
    credutl_set_privileged_override(0);
    ASSERT_EQ(proceng_init_sess(vobh, 4, VOB_MTYPE_ACTIVITY, 0, nullptr, nullptr, &session), TBS_ST_OK);
    EXPECT_NE(session, nullptr);
    EXPECT_EQ(proceng_term_sess(&session), TBS_ST_OK);
}

}  // namespace
