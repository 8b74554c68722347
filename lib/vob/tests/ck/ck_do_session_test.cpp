// The derived-object check session on shared derived objects of the test VOB.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "do/do_fixture.h"
#include "hvtest/messages.h"
#include "kssvclib/imsg_prompt.h"
#include "vobstorlib/ck_do.h"
#include "vobstorlib/vobsvr.h"

namespace {

// Fixture for derived-object check sessions on shared derived objects that the base fixture
// creates.
class CkDoSessionTest : public vobtest::DoTest {
protected:
    void SetUp() override {
        DoTest::SetUp();
        // The seeded pool directories name identifiers of their own: give the derived pool
        // its database identity, as the checker's setup does.
        ASSERT_EQ(pool_refresh_id_info(vobh_, derived_pool(), 1, 1), TBS_ST_OK);
    }
    // The outputs start at values the tests never expect, so any output the session fails to write
    // makes a check fail.
    struct Result {
        tbs_status_t status = TBS_ST_FAILED;
        ck_cont_state_t initial = 0xdead;
        ck_cont_state_t final_mask = 0xdead;
        int deleted = -1;
    };
    // Runs the internal session with an empty view and no log set; flags default to 0, the full
    // check.
    Result run(tbs_dbid_t object, int fix, int no_prompt, uint32_t flags = 0) {
        Result result;
        result.status = ck_do_session(vobh_, "", object, flags, fix, no_prompt, nullptr, &result.initial,
                                      &result.final_mask, &result.deleted);
        return result;
    }
    // Prompt hook that answers no to every question.
    static int answer_no(void *, const char *) { return IMSG_ANSWER_NO; }
};

// Removing the container file makes it missing; with fix on and no prompting, the session deletes
// the derived object without asking.
TEST_F(CkDoSessionTest, MissingContainerDeletesTheDerivedObjectWithoutAsking) {
    std::string file;
    const tbs_dbid_t object = shared_do({}, &file);
    std::filesystem::remove(file);
    hvtest::Messages messages;
    const Result result = run(object, 1, 1);
    ASSERT_EQ(result.status, TBS_ST_OK) << messages.out << messages.err;
    EXPECT_EQ(result.initial & CK_CONT_MISSING, CK_CONT_MISSING);
    // After the deletion no broken-container bit remains in the final mask.
    EXPECT_EQ(result.final_mask & CK_CONT_BROKEN, 0u);
    EXPECT_EQ(result.deleted, 1);
    EXPECT_NE(messages.out.find("Deleting the DO...\n"), std::string::npos) << messages.out;
    EXPECT_FALSE(exists(object));
}

// Neither a refused prompt nor a flag value that leaves out the missing phase deletes anything;
// the object survives both runs.
TEST_F(CkDoSessionTest, AnsweringNoOrNotAskingForMissingDeletesNothing) {
    std::string file;
    const tbs_dbid_t object = shared_do({}, &file);
    std::filesystem::remove(file);
    {
        // The hook stays installed only for this run and is reset right after it, so no later
        // prompt is answered by it.
        imsg_set_prompt_hook(answer_no, nullptr);
        hvtest::Messages messages;
        const Result result = run(object, 1, 0);
        imsg_set_prompt_hook(nullptr, nullptr);
        EXPECT_EQ(result.status, TBS_ST_OK) << messages.err;
        EXPECT_EQ(result.deleted, 0);
        EXPECT_EQ(messages.out.find("Deleting the DO"), std::string::npos);
    }
    {
        hvtest::Messages messages;
        // Flags value 2 limits the run to misprotected containers, so the missing-container phase
        // is skipped and reported as skipped.
        const Result result = run(object, 1, 1, 2);  // misprotected containers only
        EXPECT_EQ(result.status, TBS_ST_OK) << messages.err;
        EXPECT_EQ(result.deleted, 0);
        EXPECT_NE(messages.out.find("Skipping missing container fixing phase"), std::string::npos) << messages.out;
    }
    EXPECT_TRUE(exists(object));
}

// Making the container file world-writable leaves it misprotected; the fix reprotects it with
// exactly one protect_container call on the server.
TEST_F(CkDoSessionTest, MisprotectedContainerIsReprotected) {
    std::string file;
    const tbs_dbid_t object = shared_do({}, &file);
    chmod(file.c_str(), 0666);
    // Clears the server call counters so the count below covers this session only.
    control().reset_calls();
    hvtest::Messages messages;
    const Result result = run(object, 1, 1);
    ASSERT_EQ(result.status, TBS_ST_OK) << messages.err;
    EXPECT_EQ(result.initial, CK_CONT_MISPROTECTED);
    EXPECT_EQ(result.final_mask, 0u);
    EXPECT_EQ(vobsvr_calls(VOBSVR_PROC_protect_container), 1u);
    EXPECT_NE(messages.out.find("Final container status: 0 missing, 0 misprotected.\n"), std::string::npos)
        << messages.out;
}

// With "NUL" as the log directory, no log files are written. A check-only public call succeeds,
// but a fix is refused because the VOB's server host is not this host.
TEST_F(CkDoSessionTest, PublicCallWithoutLogsAndFixAwayFromTheHost) {
    std::string file;
    const tbs_dbid_t object = shared_do({}, &file);
    ck_cont_state_t initial = 0xdead;
    ck_cont_state_t final_mask = 0xdead;
    int deleted = -1;
    {
        hvtest::Messages messages;
        EXPECT_EQ(vob_ck_do_session(vobh_, "", object, 0, 0, 0, "NUL", 0, &initial, &final_mask, &deleted),
                  TBS_ST_OK)
            << messages.err;
        EXPECT_NE(messages.out.find("Initial container status: 0 missing,"), std::string::npos) << messages.out;
        EXPECT_EQ(deleted, 0);
    }
    // The test VOB's server host is not this host.
    hvtest::Messages messages;
    EXPECT_EQ(vob_ck_do_session(vobh_, "", object, 0, 1, 1, "NUL", 0, &initial, &final_mask, &deleted),
              TBS_ST_FAILED);
    EXPECT_NE(messages.err.find("Fix processing can only be run from the VOB's host"), std::string::npos)
        << messages.err;
}

// A pool id is refused as not a derived object, and a cataloged derived object is refused as not
// shared.
TEST_F(CkDoSessionTest, RefusedObjectsAndFeatureCheck) {
    {
        hvtest::Messages messages;
        EXPECT_EQ(run(derived_pool(), 0, 0).status, TBS_ST_FAILED);
        EXPECT_NE(messages.err.find("Not a DO"), std::string::npos) << messages.err;
    }
    {
        hvtest::Messages messages;
        EXPECT_EQ(run(vobtest::cataloged_do(vobh_, {}), 0, 0).status, TBS_ST_FAILED);
        EXPECT_NE(messages.err.find("Not a shared DO.\n"), std::string::npos) << messages.err;
        EXPECT_NE(messages.err.find("Unable to proceed with processing"), std::string::npos) << messages.err;
    }
    std::string file;
    const tbs_dbid_t object = shared_do({}, &file);
    // When the server withholds feature_check, the session stops with a version mismatch before
    // printing anything on the output stream and without the generic "Unable to proceed" message.
    control().inject(standin::Fault::withhold(VOBSVR_PROGRAM, VOBSVR_PROC_feature_check));
    hvtest::Messages messages;
    EXPECT_EQ(run(object, 0, 0).status, TBS_ST_FAILED);
    EXPECT_EQ(messages.out, "") << "no banner, no session text";
    EXPECT_NE(messages.err.find("Version mismatch"), std::string::npos) << messages.err;
    EXPECT_EQ(messages.err.find("Unable to proceed"), std::string::npos) << messages.err;
}

}  // namespace

namespace {

// Same fixture, used for the pool-operation tables that the derived and source pools supply.
class CkUtlPsopTest : public CkDoSessionTest {};

// The derived pool's operation table: a fresh object has state 0, and its query slots give the
// values checked below.
TEST_F(CkUtlPsopTest, DerivedPoolOperations) {
    ck_psop_t psop{};
    ASSERT_EQ(ck_dpool_create_psop_obj(&psop), TBS_ST_OK);
    EXPECT_EQ(psop.state, 0);
    EXPECT_EQ(psop.ops->keeps_related(&psop), 0);
    EXPECT_EQ(psop.ops->unref_disposal(&psop), 2);
    std::string file;
    const tbs_dbid_t object = shared_do({}, &file);
    // The one shared derived object is the one entry.
    ck_db_cont_cursor_t *cursor = nullptr;
    ck_db_cont_t entries[CK_DPOOL_BATCH_MAX] = {};
    int count = -1;
    // The one shared derived object is the only entry. The cursor is then closed explicitly while
    // still open, and the close nulls it.
    ASSERT_EQ(psop.ops->next_conts(&psop, vobh_, &cursor, 500, entries, &count), TBS_ST_OK);
    ASSERT_EQ(count, 1);
    EXPECT_EQ(entries[0].object, object);
    EXPECT_EQ(entries[0].pool, derived_pool());
    EXPECT_EQ(psop.ops->close_cursor(&psop, vobh_, &cursor), TBS_ST_OK);
    EXPECT_EQ(cursor, nullptr);
    char name[256] = "";
    EXPECT_EQ(psop.ops->obj_to_pname(&psop, vobh_, object, "", sizeof name, name), TBS_ST_OK);
    // A derived object's pathname carries the "@@do." marker.
    EXPECT_NE(std::string(name).find("@@do."), std::string::npos) << name;

    // With the container removed, fix_object with fix on loses the object: it reports 1 lost and
    // deletes it from the database.
    std::filesystem::remove(file);
    ck_cont_state_t initial = 0;
    ck_cont_state_t final_mask = 0;
    int lost = -1;
    hvtest::Messages messages;
    EXPECT_EQ(psop.ops->fix_object(&psop, vobh_, "", nullptr, nullptr, 1, 2147483647, 0, 0, 0, &object, &initial,
                                   &final_mask, &lost),
              TBS_ST_OK)
        << messages.err;
    EXPECT_EQ(lost, 1);
    EXPECT_FALSE(exists(object));
    EXPECT_EQ(psop.ops->release(&psop), TBS_ST_OK);
}

// The source pool's table differs from the derived pool's table in keeps_related. On a VOB with no
// stored data, its cursor calls still succeed.
TEST_F(CkUtlPsopTest, SourcePoolAnswers) {
    ck_psop_t psop{};
    ASSERT_EQ(ck_spool_create_psop_obj(&psop), TBS_ST_OK);
    EXPECT_EQ(psop.ops->keeps_related(&psop), 1);
    EXPECT_EQ(psop.ops->unref_disposal(&psop), 2);
    ck_db_cont_cursor_t *cursor = nullptr;
    ck_db_cont_t entries[4] = {};
    int count = -1;
    EXPECT_EQ(psop.ops->next_conts(&psop, vobh_, &cursor, 4, entries, &count), TBS_ST_OK);
    EXPECT_EQ(psop.ops->close_cursor(&psop, vobh_, &cursor), TBS_ST_OK);
}

}  // namespace
