// The pool roots check against the derived pool of the test VOB.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "do/do_fixture.h"
#include "hvtest/messages.h"
#include "kssvclib/imsg_prompt.h"
#include "vobstorlib/ck.h"
#include "vobstorlib/elem.h"

namespace {

namespace fs = std::filesystem;

// Answers every question with the answer in ctx, and keeps the question.
struct Answers {
    int answer = IMSG_ANSWER_NO;
    std::string asked;
};
int scripted(void *ctx, const char *question) {
    auto *answers = static_cast<Answers *>(ctx);
    answers->asked += question;
    return answers->answer;
}

class CkRootsTest : public vobtest::DoTest {
protected:
    void SetUp() override {
        DoTest::SetUp();
        // Gives the derived pool its identity information before every test, so the `pool_id` file
        // that several tests delete exists when they start and the sound case finds nothing
        // lacking.
        ASSERT_EQ(pool_refresh_id_info(vobh_, derived_pool(), 1, 1), TBS_ST_OK);
        char path[POOL_PNAME_SIZE] = "";
        // Asks for the client form of the pool's pathname into a buffer of `POOL_PNAME_SIZE`
        // bytes, which `dir_` then copies.
        ASSERT_EQ(pool_get_pname(vobh_, derived_pool(), POOL_PNAME_CLIENT, sizeof path, path), TBS_ST_OK);
        dir_ = path;
        // Turns every backslash into a slash so that `dir_ + "/pool_id"` and the `std::filesystem`
        // calls use one separator throughout; for example `a\b` becomes `a/b`.
        for (char &c : dir_) {
            if (c == '\\') c = '/';
        }
        // The area is passed to every checker call and is deleted in `TearDown` before the base
        // fixture tears down the VOB, which is the reverse of the setup order.
        area_ = stg_create_area(512);
    }
    void TearDown() override {
        stg_delete_area(area_);
        DoTest::TearDown();
    }
    // `lacking` receives the number of derived pool directories found without identity
    // information.
    tbs_status_t check(int *lacking) { return ck_pool_check_pool_roots(vobh_, area_, ELEM_POOL_DERIVED, lacking); }

    std::string dir_;
    stg_area_t area_ = STG_AREA_NULL;
};

TEST_F(CkRootsTest, SoundRootsPassQuietly) {
    hvtest::Messages messages;
    // Starting from -1 means the test only passes if the check really writes 0.
    int lacking = -1;
    EXPECT_EQ(check(&lacking), TBS_ST_OK);
    EXPECT_EQ(lacking, 0);
    // `Messages` captures both streams, so an empty concatenation shows that neither stream
    // received any text.
    EXPECT_EQ(messages.err + messages.out, "");
}

// Without `pool_id` the check still returns `TBS_ST_OK`, but it counts the directory and warns on
// stderr.
TEST_F(CkRootsTest, DirectoryWithoutIdentityIsCountedAndWarned) {
    ASSERT_TRUE(fs::remove(dir_ + "/pool_id"));
    hvtest::Messages messages;
    int lacking = -1;
    EXPECT_EQ(check(&lacking), TBS_ST_OK);
    EXPECT_EQ(lacking, 1);
    EXPECT_NE(messages.err.find("Warning: No storage identity information found for  pool storage item '"),
              std::string::npos)
        << messages.err;
}

TEST_F(CkRootsTest, PoolWithoutDirectoryFailsWithBothInventories) {
    // Moves the directory two levels up, out of the place where the pool's storage is looked for;
    // with `dir_` `/x/y/z` it becomes `/x/pool.away`.
    const fs::path away = fs::path(dir_).parent_path().parent_path() / "pool.away";
    fs::rename(dir_, away);
    hvtest::Messages messages;
    int lacking = -1;
    EXPECT_EQ(check(&lacking), TBS_ST_FAILED);
    // The setup entry stops at the same problems and writes nothing.
    EXPECT_EQ(ck_pool_setup_pool_id_info(vobh_, area_, ELEM_POOL_DERIVED, 1, &lacking), TBS_ST_FAILED);
    // Moved back before any expectation, so later tests and `TearDown` see the pool as it was,
    // whatever the checks below report.
    fs::rename(away, dir_);
    EXPECT_EQ(messages.out.find("Establishing"), std::string::npos) << messages.out;
    // In the C++ literal `d\\ddft` stands for `d\ddft`, the pool name as printed; the database
    // side lists it while the storage side lists nothing.
    EXPECT_NE(messages.err.find("No derived pool storage items for 'd\\ddft'.\n"), std::string::npos) << messages.err;
    EXPECT_NE(messages.out.find("pool database objects were detected:\n    d\\ddft\n"), std::string::npos)
        << messages.out;
    EXPECT_NE(messages.out.find("pool storage items were detected:\n"), std::string::npos) << messages.out;
    EXPECT_NE(messages.err.find("The derived pool storage objects present do not exactly match"), std::string::npos)
        << messages.err;
}

// The three cases share the one deleted `pool_id`, so their order matters: the refusal leaves it
// lacking, the grant writes it, and the last case finds nothing left to set up.
TEST_F(CkRootsTest, SetupWritesTheMissingIdentityAfterTheQuestion) {
    ASSERT_TRUE(fs::remove(dir_ + "/pool_id"));
    struct Case {
        int no_question;
        int answer;
        int lacking_after;
    };
    // Asked and refused, asked and granted, then not asked (nothing left to do).
    for (const Case c : {Case{0, IMSG_ANSWER_NO, 1}, Case{0, IMSG_ANSWER_YES, 0}, Case{1, IMSG_ANSWER_NO, 0}}) {
        // Cases one and three have the same answer, so the trace alone does not tell them apart;
        // `no_question` is what separates them.
        SCOPED_TRACE(c.answer);
        Answers answers{c.answer, ""};
        // The hook holds a pointer to the loop-local `answers`, so it is cleared before that
        // object goes away at the end of the iteration.
        imsg_set_prompt_hook(scripted, &answers);
        hvtest::Messages messages;
        int lacking = -1;
        const tbs_status_t status = ck_pool_setup_pool_id_info(vobh_, area_, ELEM_POOL_DERIVED, c.no_question, &lacking);
        imsg_set_prompt_hook(nullptr, nullptr);
        EXPECT_EQ(status, TBS_ST_OK) << messages.err;
        EXPECT_EQ(lacking, c.lacking_after);
        // Setup reports what is lacking through `lacking` and never through the warning that the
        // plain check prints.
        EXPECT_EQ(messages.err.find("No storage identity information"), std::string::npos) << messages.err;
        // The identity file exists exactly in the cases that leave nothing lacking.
        EXPECT_EQ(fs::exists(dir_ + "/pool_id"), c.lacking_after == 0);
    }
    // A fresh check confirms that the file written by the granted case satisfies the plain roots
    // check.
    int lacking = -1;
    EXPECT_EQ(check(&lacking), TBS_ST_OK);
    EXPECT_EQ(lacking, 0);
}

TEST_F(CkRootsTest, SetupNamesThePoolsAndAsksOnce) {
    ASSERT_TRUE(fs::remove(dir_ + "/pool_id"));
    Answers answers{IMSG_ANSWER_YES, ""};
    imsg_set_prompt_hook(scripted, &answers);
    hvtest::Messages messages;
    int lacking = -1;
    const tbs_status_t status = ck_pool_setup_pool_id_info(vobh_, area_, ELEM_POOL_DERIVED, 0, &lacking);
    imsg_set_prompt_hook(nullptr, nullptr);
    EXPECT_EQ(status, TBS_ST_OK) << messages.err;
    // Comparing with equality proves there was exactly one question, because `scripted` appends
    // every question it is given.
    EXPECT_EQ(answers.asked, "Setup the identity info for these pools?");
    EXPECT_NE(messages.out.find("Pool \"d\\ddft\" needs identity info setup.\n"), std::string::npos) << messages.out;
    EXPECT_NE(messages.out.find("Establishing pool identity info for pool \"d\\ddft\".\n"), std::string::npos)
        << messages.out;
}

}  // namespace
