/*
 * Runs notify inside a product tree and checks where its deliveries end up. Deliveries go either
 * to the spool file under the test tree or to a recorder named by HELVANE_NOTIFY_CMD. The tests
 * cover usage errors, the spool entry format and its permissions, launching the mail command
 * without a shell, failure messages in a log, log-name checks, tracing and the version listing.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "tooltest/product_tree.h"

namespace {

using tooltest::Outcome;
using tooltest::Recording;

// Every refused command line expects this exact text on standard output. It does not list the -c
// flag.
constexpr const char *kUsage =
    "usage: notify [-t] [-l log-name] [-k delivery-kind[,...]] [-s subject] [-f pname] recipient ...\n";

class NotifyTest : public tooltest::ProductTree {
protected:
    std::string spool() const { return read_file("notify/spool"); }
};

TEST_F(NotifyTest, BadCommandLinesEndWithTheUsage) {
    std::vector<std::string> too_many = {"notify", "-s", "subject"};
    // 101 recipients, one more than the allowed maximum of 100.
    for (int index = 0; index < 101; ++index) too_many.push_back("user" + std::to_string(index));
    struct Case {
        std::vector<std::string> argv;
        std::string expected_err;
    };
    const Case cases[] = {
        {too_many, "notify: Error: Too many recipient arguments (max 100).\n"},
        {{"notify", "-k", "bogus", "ann"}, "notify: Error: Bad delivery kind mask argument \"bogus\".\n"},
        {{"notify", "-k", "mail,", "ann"}, "notify: Error: Bad delivery kind mask argument \"mail,\".\n"},
        {{"notify", "-s", "subject"}, "notify: Error: Must specify one or more recipients arguments.\n"},
        {{"notify", "-t", "-k"}, "notify: Error: Missing delivery kind mask argument.\n"},
        {{"notify", "-s"}, "notify: Error: Missing subject argument.\n"},
        {{"notify", "-k", "mail", "-f"}, "notify: Error: Missing pathname argument.\n"},
        {{"notify", "-l"}, "notify: Error: Missing log file name argument.\n"},
        {{"notify", "-c"}, "notify: Error: Missing input charset argument.\n"},
        {{"notify", "-x", "ann"}, "notify: Error: Unrecognized option \"-x\"\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.argv.back());
        const Outcome run = run_tool(c.argv);
        EXPECT_EQ(run.exit_code, 1);
        EXPECT_EQ(run.err, c.expected_err);
        EXPECT_EQ(run.out, kUsage);
    }
    // None of the refused runs may have delivered anything.
    EXPECT_EQ(spool(), "");
}

TEST_F(NotifyTest, DeliveryWritesSubjectAndBodyToTheSpool) {
    write_file("body.txt", "line one\nline two\n");
    const Outcome from_file = run_tool({"notify", "-s", "Build done", "-f", path("body.txt"), "ann", "bob"});
    EXPECT_EQ(from_file.exit_code, 0) << from_file.err;
    const Outcome from_input = run_tool({"notify", "-k", "spool", "-s", "Second", "-c", "932", "carl"}, "from stdin");
    EXPECT_EQ(from_input.exit_code, 0) << from_input.err;
    const std::string text = spool();
    // Length 18 is the body's byte count (two lines of 9). Each entry ends with a newline after
    // the body, so the second entry's body "from stdin", which has no final newline, still ends
    // with "\n".
    const std::string first = "To: ann\nTo: bob\nSubject: Build done\nLength: 18\n\nline one\nline two\n\n";
    const std::string second = "To: carl\nSubject: Second\nCharset: 932\nLength: 10\n\nfrom stdin\n";
    EXPECT_NE(text.find(first), std::string::npos) << text;
    EXPECT_NE(text.find(second), std::string::npos) << text;
    // Entries are appended to the spool in delivery order.
    EXPECT_LT(text.find(first), text.find(second));
    EXPECT_EQ(text.rfind("Date: ", 0), 0u);
    // The spool is readable and writable by its owner only.
    EXPECT_EQ(std::filesystem::status(path("notify/spool")).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

TEST_F(NotifyTest, MailRunsTheConfiguredCommandWithoutAShell) {
    // The command path contains a space, so HELVANE_NOTIFY_CMD quotes it and adds its own "-oi"
    // argument.
    const std::string command = install_recorder("bin/send mail", 0);
    const Outcome run = run_tool({"notify", "-k", "MAIL", "-s", "$(id); x", "ann", "b;ob"}, "the body\n",
                                 {{"HELVANE_NOTIFY_CMD", "\"" + command + "\" -oi"}});
    EXPECT_EQ(run.exit_code, 0) << run.err;
    const Recording seen = recording(command);
    // Recipients follow the configured arguments as separate words. The ";" in "b;ob" and "$(id)"
    // in the subject stay literal, which shows that no shell is involved.
    EXPECT_EQ(seen.argv, (std::vector<std::string>{command, "-oi", "ann", "b;ob"}));
    EXPECT_EQ(seen.input, "the body\n");
    // The subject reaches the command through the environment. The charset variable is absent when
    // -c is not given.
    EXPECT_EQ(seen.variable("HELVANE_NOTIFY_SUBJECT"), "$(id); x");
    EXPECT_EQ(seen.variable("HELVANE_NOTIFY_CHARSET"), std::nullopt);
    EXPECT_EQ(spool(), "");
}

TEST_F(NotifyTest, FailedDeliveryWithALogWritesMessage8IntoThatLog) {
    // The recorder exits with 3 so that its status can be found in the log text.
    const std::string command = install_recorder("bin/sendmail", 3);
    const Outcome run = run_tool({"notify", "-l", "notify.log", "-s", "s", "ann"}, "body",
                                 {{"HELVANE_NOTIFY_CMD", command}});
    EXPECT_EQ(run.exit_code, 1);
    const std::string log = slurp(product_ + "/log/notify.log");
    // With -l, the log name becomes the message prefix, and message 8 contains the process id in
    // parentheses.
    EXPECT_NE(log.find("notify.log: Error: Problems encountered by \"notify("), std::string::npos) << log;
    EXPECT_NE(log.find("exit status 3"), std::string::npos) << log;
    EXPECT_EQ(run.err, "");

    // Without -l, main prints no message 8, so standard error lacks it.
    const Outcome unlogged = run_tool({"notify", "-s", "s", "ann"}, "body", {{"HELVANE_NOTIFY_CMD", command}});
    EXPECT_EQ(unlogged.exit_code, 1);
    EXPECT_EQ(unlogged.err.find("Problems encountered"), std::string::npos);
}

TEST_F(NotifyTest, LogNamesOutsideTheLogDirectoryAreRefused) {
    // "a..b" is refused too, so any ".." in the name is rejected, not only a ".." path component.
    for (const char *name : {"../escaped", "..", "sub/log", "sub\\log", "a..b", ""}) {
        SCOPED_TRACE(name);
        const Outcome run = run_tool({"notify", "-l", name, "ann"}, "body");
        EXPECT_EQ(run.exit_code, 1);
        EXPECT_EQ(run.out, kUsage);
    }
    EXPECT_FALSE(std::filesystem::exists(product_ + "/escaped"));
    EXPECT_TRUE(std::filesystem::is_empty(product_ + "/log"));
    EXPECT_EQ(spool(), "");
}

TEST_F(NotifyTest, TraceShowsTheDeliverySteps) {
    // The trace goes to standard error. It shows the kinds mask (0x1 with no -k) and the recipient
    // count, but never the body text.
    const Outcome run = run_tool({"notify", "-t", "ann"}, "secret body text");
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_NE(run.err.find("tbs/notify: delivering by kinds 0x1 to 1 recipients"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("tbs/notify: spooled to"), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("secret body text"), std::string::npos);
}

TEST_F(NotifyTest, VerAllPrintsTbsThenKernelServices) {
    const Outcome run = run_tool({"notify", "-verall"});
    EXPECT_EQ(run.exit_code, 0);
    // "-verall" in lowercase is accepted, and the listing starts with notify, then tbssvclib, then
    // kssvclib, in the order main passes the printers.
    const size_t tbs = run.out.find("\ntbssvclib "), ks = run.out.find("\nkssvclib ");
    EXPECT_EQ(run.out.rfind("notify ", 0), 0u);
    ASSERT_NE(tbs, std::string::npos);
    ASSERT_NE(ks, std::string::npos);
    EXPECT_LT(tbs, ks);
}

}  // namespace
