// Trigger program actions and the listener called while one runs.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "hvtest/fresh_home.h"
#include "hvtest/messages.h"
#include "vobstorlib/trig.h"

namespace {

class TrigAction : public FreshHome {
protected:
    // The listener is process-wide and only one may be set at a time, so it is cleared after each
    // test, or the next test's registration would fail.
    void TearDown() override {
        trig_action_listener_set(nullptr, nullptr, 0);
        FreshHome::TearDown();
    }
    // A recorder copy exiting with status after sleeping sleep_ms.
    std::string recorder(int status, int sleep_ms = 0) {
        const std::string target = path("rec");
        // Every call writes to the same "rec" path, so a loop calling this again must be able to
        // overwrite it.
        std::filesystem::copy_file(TOOL_RECORDER, target, std::filesystem::copy_options::overwrite_existing);
        // The copy must be executable for trig_action_exec to run it.
        chmod(target.c_str(), 0755);
        std::ofstream(target + ".status") << status;
        if (sleep_ms > 0) std::ofstream(target + ".sleep") << sleep_ms;
        return target;
    }
    // Listener callback: it bumps the int given at registration, one count per call.
    static void count(void *calls) { ++*static_cast<int *>(calls); }
};

TEST_F(TrigAction, AProgramsExitStatusIsReportedAndAMissingOneCannotRun) {
    int exit_status = -1;
    EXPECT_EQ(trig_action_exec(recorder(3).c_str(), &exit_status), TBS_ST_OK);
    EXPECT_EQ(exit_status, 3);
    hvtest::Messages messages;
    // An argument is added so the error is shown to quote the whole command text, not just the
    // missing path.
    const std::string missing = path("missing") + " arg";
    EXPECT_EQ(trig_action_exec(missing.c_str(), &exit_status), TBS_ST_FAILED);
    EXPECT_LT(exit_status, 0);
    EXPECT_NE(messages.err.find("Trigger action \"-exec " + missing + "\" unable to run: "), std::string::npos)
        << messages.err;
}

TEST_F(TrigAction, ActionKindsDecideWhatRuns) {
    struct Case {
        uint32_t kind;
        uint32_t trkind;
        tbs_status_t status;
        int ran;
        int program;
        bool runs;
    };
    const Case cases[] = {
        {0, 2, TBS_ST_OK, 0, 0, false},     {1, 2, TBS_ST_OK, 1, 1, true},  {5, 2, TBS_ST_OK, 1, 0, true},
        {6, 2, TBS_ST_OK, 0, 1, false},     {2, 1, TBS_ST_OK, 0, 0, false}, {4, 1, TBS_ST_OK, 0, 0, false},
        {7, 2, TBS_ST_FAILED, 0, 0, false},
    };
    for (const Case &c : cases) {
        std::string text = recorder(4);
        // Without this, an .argv left by an earlier case would make a case that ran nothing look
        // as if it had run.
        std::filesystem::remove(text + ".argv");
        const vob_trtype_action_t action{c.kind, text.data()};
        int ran = -1;
        int program = -1;
        int exit_status = -1;
        hvtest::Messages messages;
        EXPECT_EQ(trig_handle_action(nullptr, STG_AREA_HEAP, &action, nullptr, c.trkind, 0, 0, 0, nullptr, &ran,
                                     &program, &exit_status),
                  c.status)
            << c.kind;
        EXPECT_EQ(ran, c.ran) << c.kind;
        EXPECT_EQ(program, c.program) << c.kind;
        // When nothing runs, exit_status is expected to be reset to 0, not left at -1.
        EXPECT_EQ(exit_status, c.runs ? 4 : 0) << c.kind;
        EXPECT_EQ(std::filesystem::exists(text + ".argv"), c.runs) << c.kind;
    }
}

TEST_F(TrigAction, OneListenerIsCalledWhileAProgramRuns) {
    int calls = 0;
    int other = 0;
    ASSERT_EQ(vob_cb_trig_action_listener_set(&TrigAction::count, &calls, 10), TBS_ST_OK);
    // A second listener is refused while one is set, so other must never be called.
    EXPECT_EQ(vob_cb_trig_action_listener_set(&TrigAction::count, &other, 100), TBS_ST_FAILED);
    int exit_status = -1;
    const std::string program = recorder(0, 300);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(trig_action_exec(program.c_str(), &exit_status), TBS_ST_OK);
    const auto elapsed =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(exit_status, 0);
    EXPECT_GE(calls, 1);
    // With the program sleeping 300 ms, an elapsed time of, say, 320 ms allows at most 320/100+1 =
    // 4 calls.
    EXPECT_LE(calls, elapsed / 100 + 1) << "a period of 10 ms waits 100";
    EXPECT_EQ(other, 0);
    ASSERT_EQ(trig_action_listener_set(nullptr, nullptr, 0), TBS_ST_OK);
    // Once the listener is cleared with nulls, a new one may be set.
    EXPECT_EQ(trig_action_listener_set(&TrigAction::count, &other, 100), TBS_ST_OK);
}

}  // namespace
