/*
 * Runs msglogtool inside a product tree and reads back the log it writes in the product's log
 * directory. The tests cover the success and failure lines, usage output for wrong argument
 * counts, refusal of log names that leave the log directory, and failure when the log cannot be
 * opened.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tooltest/product_tree.h"

namespace {

using tooltest::Outcome;

class MsgLogToolTest : public tooltest::ProductTree {
protected:
    // Reads a log file from the product's log directory, where msglogtool writes.
    std::string log(const std::string &name) const { return slurp(product_ + "/log/" + name); }
};

TEST_F(MsgLogToolTest, SuccessAndFailureLinesGoIntoTheNamedLog) {
    const Outcome success = run_tool({"msglogtool", "app", "log"});
    EXPECT_EQ(success.exit_code, 0);
    EXPECT_EQ(success.out + success.err, "");
    EXPECT_EQ(log("log"), "app operation completed successfully\n");

    // The error-log path is only quoted in the message, and logging a failure still exits with 0.
    const Outcome failure = run_tool({"msglogtool", "app", "log", "/tmp/errors.txt"});
    EXPECT_EQ(failure.exit_code, 0);
    // The log is appended to, not truncated, and failure lines take the "app: Error:" prefix.
    EXPECT_EQ(log("log"),
              "app operation completed successfully\n"
              "app: Error: app operation failed, see log in /tmp/errors.txt\n");
}

// With no arguments, the message prefix falls back to argv[0]. From one argument on, argv[1] names
// the application, while the usage text always names argv[0].
TEST_F(MsgLogToolTest, WrongArgumentCountsPrintTheUsage) {
    const Outcome none = run_tool({"msglogtool"});
    EXPECT_EQ(none.exit_code, 1);
    EXPECT_EQ(none.err, "msglogtool: Error: Usage: msglogtool log-file [error-status-file]\n");
    const Outcome one = run_tool({"msglogtool", "app"});
    EXPECT_EQ(one.exit_code, 1);
    EXPECT_EQ(one.err, "app: Error: Usage: msglogtool log-file [error-status-file]\n");
    // With four arguments the log is already open: the usage goes into it.
    const Outcome four = run_tool({"msglogtool", "app", "log", "x", "y"});
    EXPECT_EQ(four.exit_code, 1);
    EXPECT_EQ(four.err, "");
    EXPECT_EQ(log("log"), "app: Error: Usage: msglogtool log-file [error-status-file]\n");
}

TEST_F(MsgLogToolTest, LogNamesOutsideTheLogDirectoryAreRefused) {
    // Covers both separator kinds, a bare "..", a ".." that escapes the directory, and the empty
    // name.
    for (const char *name : {"../escaped", "..", "sub/log", "sub\\log", ""}) {
        SCOPED_TRACE(name);
        const Outcome run = run_tool({"msglogtool", "app", name});
        EXPECT_EQ(run.exit_code, 1);
        EXPECT_EQ(run.err, "app: Error: Log name \"" + std::string(name) +
                               "\" must be a file name in the product's log directory.\n");
    }
    EXPECT_FALSE(std::filesystem::exists(product_ + "/escaped"));
    // A refused name must leave no file behind, either outside or inside the log directory.
    EXPECT_TRUE(std::filesystem::is_empty(product_ + "/log"));
}

TEST_F(MsgLogToolTest, LogThatCannotBeOpenedFails) {
    // With the log directory gone, opening the log fails. Only a warning is printed, but the exit
    // status is 1.
    std::filesystem::remove_all(product_ + "/log");
    const Outcome run = run_tool({"msglogtool", "app", "log"});
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_NE(run.err.find("app: Warning: Unable to open log file"), std::string::npos) << run.err;
}

}  // namespace
