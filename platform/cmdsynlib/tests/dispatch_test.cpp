/*
 * Tests the three dispatchers against the shipped test table, capturing plain and error output
 * into strings. Each run swaps in string-appending output procs and a fresh area, then restores
 * the saved procs, so the cases can compare exact text and status.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cmdsynlib/cmdsyn_dispatch.h"
#include "kssvclib/imsg.h"

namespace {

// Runs one dispatch with both streams captured.
struct Captured {
    tbs_status_t status;
    std::string out;
    std::string err;
};

template <typename Run>
Captured capture(Run run) {
    Captured result{};
    // The current redirect procs are saved so that the run leaves output as it found it.
    imsg_out_proc_t saved[IMSG_KIND_COUNT];
    void *saved_ctx = nullptr;
    imsg_get_redirect_procs(IMSG_KIND_COUNT, saved, &saved_ctx);
    // Prefixes are suppressed so that captured messages equal the bare texts the cases expect.
    imsg_suppress_prefix(1);
    imsg_redirect_output([](void *ctx, const char *text) { *static_cast<std::string *>(ctx) += text; }, &result.out,
                         [](void *ctx, const char *text) { *static_cast<std::string *>(ctx) += text; }, &result.err);
    // The area lives exactly as long as the run, which matches the dispatchers' rule that area
    // lives until the dispatch returns.
    stg_area_t area = stg_create_area(2048);
    result.status = run(area);
    stg_delete_area(area);
    imsg_set_redirect_procs(IMSG_KIND_COUNT, saved, saved_ctx);
    imsg_suppress_prefix(0);
    return result;
}

Captured line(const char *text) {
    return capture([&](stg_area_t area) {
        return cmdsyn_exec_dispatch(text, area, cmdsyn_get_cmdflags(), cmdsyn_proc_table);
    });
}

// Builds a null-terminated argv from list; argc leaves out the end mark.
Captured words(std::vector<const char *> list) {
    std::vector<char *> argv;
    for (const char *word : list) {
        argv.push_back(const_cast<char *>(word));
    }
    argv.push_back(nullptr);
    return capture([&](stg_area_t area) {
        return cmdsyn_execv_dispatch(static_cast<int>(list.size()), argv.data(), area, 0, cmdsyn_proc_table);
    });
}

TEST(ExecDispatch, LinesSplitAsTheParserSplitsAndFindCommandsByNameOrAbbreviation) {
    struct Case {
        const char *line;
        tbs_status_t status;
        const char *out;
        const char *err;
    };
    // 'a  b' keeps its inner blanks and c"d e" joins into one word; "e" is shorter than echo's
    // abbreviation and "echoo" is no prefix.
    const Case cases[] = {
        {"echo hi", 0, "hi\n", ""},
        {"  ec  'a  b'   c\"d e\"", 0, "a  b cd e\n", ""},
        {"echo", 0, "\n", ""},
        {"fail 7 went wrong", 7, "", "went wrong\n"},
        {"fa oops", 1, "", "oops\n"},
        {"fail 99999999999 x", 1, "", "99999999999 x\n"},
        {"e hi", TBS_ST_FAILED, "", "Unrecognized command: \"e\"\n"},
        {"echoo hi", TBS_ST_FAILED, "", "Unrecognized command: \"echoo\"\n"},
        {"", TBS_ST_FAILED, "", "No command given.\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line);
        const Captured got = line(c.line);
        EXPECT_EQ(got.status, c.status);
        EXPECT_EQ(got.out, c.out);
        EXPECT_EQ(got.err, c.err);
    }
    // An open quote fails in the parser, before any command runs.
    const Captured unterminated = line("echo 'open");
    EXPECT_EQ(unterminated.status, TBS_ST_FAILED);
    EXPECT_NE(unterminated.err.find("Cannot parse command line"), std::string::npos);
    // A null line or table returns before anything is parsed or printed.
    EXPECT_EQ(cmdsyn_exec_dispatch(nullptr, nullptr, 0, cmdsyn_proc_table), TBS_ST_INVALID_ARG);
    EXPECT_EQ(cmdsyn_exec_dispatch("echo", nullptr, 0, nullptr), TBS_ST_INVALID_ARG);
}

TEST(ExecvDispatch, WordsPassUnchangedAfterTheProgramName) {
    // Words in a vector are not split or unquoted again: the quotes stay, and a trailing empty
    // word adds a trailing blank.
    Captured got = words({"", "echo", "a b", "'c'", ""});
    EXPECT_EQ(got.status, 0);
    EXPECT_EQ(got.out, "a b 'c' \n");
    got = words({"", "fail", "3", "x"});
    EXPECT_EQ(got.status, 3);
    EXPECT_EQ(got.err, "x\n");
    // The leading loop options are skipped, and the later "-e" is echo's own argument.
    got = words({"prog", "-e", "-status", "echo", "-e"});
    EXPECT_EQ(got.status, 0);
    EXPECT_EQ(got.out, "-e\n");
    // A vector with only a program name leaves no command word.
    got = words({""});
    EXPECT_EQ(got.status, TBS_ST_FAILED);
    // The cache switch is off in this test process.
    got = words({"prog", "cachestate"});
    EXPECT_EQ(got.status, 0);
    EXPECT_EQ(got.out, "caches off\n");
}

TEST(HelpDispatch, PrintsTheUsageOfOneCommandOrOfEveryCommandThroughItsProcedure) {
    const struct {
        const char *command;
        tbs_status_t status;
        const char *out;
        const char *err;
    } cases[] = {
        {"ec", 0, "Usage: echo [text ...]\n", ""},
        {"cachestate", 0, "Usage: cachestate\n", ""},
        {nullptr, 0, "Usage: echo [text ...]\nUsage: fail [status] [text ...]\nUsage: cachestate\n", ""},
        {"", 0, "Usage: echo [text ...]\nUsage: fail [status] [text ...]\nUsage: cachestate\n", ""},
        {"e", TBS_ST_FAILED, "", "Unrecognized command: \"e\"\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.command != nullptr ? c.command : "(null)");
        // The help dispatch ignores the area that capture makes.
        const Captured got = capture([&](stg_area_t) { return cmdsyn_help_dispatch(cmdsyn_proc_table, c.command, 0); });
        EXPECT_EQ(got.status, c.status);
        EXPECT_EQ(got.out, c.out);
        EXPECT_EQ(got.err, c.err);
    }
    EXPECT_EQ(cmdsyn_help_dispatch(nullptr, "echo", 0), TBS_ST_INVALID_ARG);
}

}  // namespace
