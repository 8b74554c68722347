/*
 * Tests daemon-mode message output, where imsg_init_daemon appends messages to a log file, the
 * prompt call, strutl_right_char, and sysutl_invokev_io running a child with given input and
 * environment. The DaemonOutput fixture saves the redirect procs before each test and restores
 * them after, sets the app name that appears in prefixes, and works in a fresh home. Tests that
 * read output replace the procs with capture, which collects each text into a vector.
 */
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <string>
#include <utility>
#include <vector>

#include "hvtest/fresh_home.h"
#include "kssvclib/imsg.h"
#include "kssvclib/strutl.h"
#include "kssvclib/sysutl.h"

namespace {

// Each test gets the default output and the app name "hvtest", and the old table back.
class DaemonOutput : public FreshHome {
protected:
    // Naming the app "hvtest" is what gives warnings and errors their "hvtest: " prefix in the
    // expected text.
    void SetUp() override {
        FreshHome::SetUp();
        imsg_get_redirect_procs(IMSG_KIND_COUNT, saved_, &saved_ctx_);
        imsg_set_app_name("hvtest");
    }
    void TearDown() override {
        imsg_set_redirect_procs(IMSG_KIND_COUNT, saved_, saved_ctx_);
        imsg_set_app_name(nullptr);
        FreshHome::TearDown();
    }
    imsg_out_proc_t saved_[IMSG_KIND_COUNT] = {};
    void *saved_ctx_ = nullptr;
};

void capture(void *ctx, const char *text) { static_cast<std::vector<std::string> *>(ctx)->push_back(text); }

TEST_F(DaemonOutput, LaterMessagesGoIntoTheLogButTracesDoNot) {
    // Writing .keep creates the log directory, and the earlier line shows the log is appended to
    // rather than replaced.
    write_file("log/.keep", "");
    write_file("log/app.log", "earlier line\n");
    const std::string log_path = home_ + "\\log\\app.log";
    ASSERT_EQ(imsg_init_daemon(log_path.c_str()), 0);
    imsg_print(IMSG_PLAIN, nullptr, IMSG_LITERAL, "plain %d\n", 1);
    imsg_print(IMSG_WARNING, nullptr, IMSG_LITERAL, "careful\n");
    imsg_print(IMSG_ERROR, nullptr, IMSG_LITERAL, "broken\n");
    imsg_print(IMSG_FOLLOW_ON, nullptr, IMSG_LITERAL, "usage\n");
    imsg_print(IMSG_TRACE, nullptr, IMSG_LITERAL, "trace line\n");
    // Plain and follow-on text goes in without a prefix, warnings and errors get the app name and
    // kind, and the trace line is left out.
    EXPECT_EQ(read_file("log/app.log"),
              "earlier line\nplain 1\nhvtest: Warning: careful\nhvtest: Error: broken\nusage\n");
}

TEST_F(DaemonOutput, LogThatCannotBeOpenedLeavesOutputWhereItWas) {
    std::vector<std::string> lines;
    imsg_out_proc_t procs[IMSG_KIND_COUNT] = {};
    for (auto &proc : procs) proc = capture;
    imsg_set_redirect_procs(IMSG_KIND_COUNT, procs, &lines);
    EXPECT_EQ(imsg_init_daemon(path("no/such/dir/app.log").c_str()), ENOENT);
    EXPECT_NE(imsg_init_daemon(nullptr), 0);
    imsg_print(IMSG_PLAIN, nullptr, IMSG_LITERAL, "still here\n");
    // Each failed init adds one line, so the plain message that follows is the third and still
    // reaches the capture procs.
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].rfind("hvtest: Warning: Unable to open log file", 0), 0u) << lines[0];
    EXPECT_EQ(lines[2], "still here\n");
}

TEST_F(DaemonOutput, PromptShowsTheCollectedTextWithoutAPrefixOfItsOwn) {
    std::vector<std::string> lines;
    imsg_out_proc_t procs[IMSG_KIND_COUNT] = {};
    procs[IMSG_ERROR] = capture;
    procs[IMSG_PLAIN] = capture;
    imsg_set_redirect_procs(IMSG_KIND_COUNT, procs, &lines);
    EXPECT_EQ(imsg_prompt_proceed(IMSG_ERROR, "app: Error: one\napp: Error: two\n", 2, 2), 2);
    EXPECT_EQ(imsg_prompt_proceed(IMSG_PLAIN, "done\n", 2, 2), 2);
    // The collected text is passed on as given, so it gets no "hvtest: Error:" prefix of its own.
    EXPECT_EQ(lines, (std::vector<std::string>{"app: Error: one\napp: Error: two\n", "done\n"}));
}

TEST(StrutlRightChar, LastOccurrence) {
    const std::pair<const char *, int> cases[] = {
        {"C:\\a\\b", 4}, {"\\", 0}, {"abc", -1}, {"", -1}, {nullptr, -1},
    };
    for (const auto &[text, expected] : cases) {
        EXPECT_EQ(strutl_right_char(text, '\\'), expected) << (text != nullptr ? text : "null");
    }
    // Searching for the terminator gives -1 rather than the string's length.
    EXPECT_EQ(strutl_right_char("abc", '\0'), -1);
}

TEST_F(DaemonOutput, InvokeWithInputAndEnvironment) {
    const int input = memfd_create("input", MFD_CLOEXEC);
    ASSERT_GE(input, 0);
    ASSERT_EQ(write(input, "first line\n", 11), 11);
    // Rewinding lets the child read the written line from the start of its input.
    ASSERT_EQ(lseek(input, 0, SEEK_SET), 0);
    // The script echoes its input line, GIVEN, and HOME or "unset"; since envp is the whole
    // environment, HOME is unset. Its exit status, 6, is the return value.
    const std::string script = "read line; printf '%s|%s|%s' \"$line\" \"$GIVEN\" \"${HOME-unset}\" > '" +
                               path("out") + "'; exit 6";
    std::string words[] = {"sh", "-c", script};
    char *argv[] = {words[0].data(), words[1].data(), words[2].data(), nullptr};
    std::string variable = "GIVEN=a value";
    char *envp[] = {variable.data(), nullptr};
    int error = -1;
    EXPECT_EQ(sysutl_invokev_io("/bin/sh", argv, envp, input, &error), 6);
    EXPECT_EQ(error, 0);
    EXPECT_EQ(read_file("out"), "first line|a value|unset");
    close(input);
    // An input descriptor that is not open gives -1 with EBADF in error.
    EXPECT_EQ(sysutl_invokev_io("/bin/sh", argv, envp, 999, &error), -1);
    EXPECT_EQ(error, EBADF);
}

}  // namespace
