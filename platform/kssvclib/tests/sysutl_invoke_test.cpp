/*
 * Runs programs two ways. sysutl_invokev_redirect takes a path and an argv array, and
 * sysutl_system_redirect takes a command text. The tests check the return value, the error output
 * and the words the program received. The fixture writes a shell script that records each argument
 * on its own line in <home>/args and exits with a chosen status, so read_file("args") shows
 * exactly what arrived. A run returns the exit status, or 128 plus the signal number when a signal
 * ended it. When the program cannot start, it returns -1 with an errno value in the error output.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <string>
#include <vector>

#include "hvtest/fresh_home.h"
#include "kssvclib/sysutl.h"

namespace {

class InvokeTest : public FreshHome {
protected:
    // A script that writes each argument on its own line to <home>/args and exits with
    // status.
    std::string script(int status) {
        const std::string script_path = path("bin/record.sh");
        write_file("bin/record.sh", "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"" +
                                        path("args") + "\"\nexit " + std::to_string(status) + "\n");
        // Without the execute bit the script could not start.
        chmod(script_path.c_str(), 0700);
        return script_path;
    }
};

TEST_F(InvokeTest, ArgumentsArriveAsGivenWithoutAShell) {
    std::string program = script(0);
    // Each word carries shell syntax: quotes, '&', ';', '|', '$' and backquotes would act if a
    // shell parsed them.
    std::vector<std::string> words = {program, "a\"&touch x", "two words", "$HOME;|`id`"};
    std::vector<char *> argv;
    for (std::string &word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    int error = -1;
    EXPECT_EQ(sysutl_invokev_redirect(program.c_str(), argv.data(), &error), 0);
    EXPECT_EQ(error, 0);
    EXPECT_EQ(read_file("args"), "a\"&touch x\ntwo words\n$HOME;|`id`\n");
    // No file x appears, so nothing in the arguments ran as a command.
    EXPECT_FALSE(std::filesystem::exists("x"));
}

TEST_F(InvokeTest, ExitStatusIsPassedThrough) {
    const std::string program = script(7);
    int error = -1;
    // A null argv is accepted and passes no arguments, so args is written empty.
    EXPECT_EQ(sysutl_invokev_redirect(program.c_str(), nullptr, &error), 7);
    EXPECT_EQ(error, 0);
    EXPECT_EQ(read_file("args"), "");
}

TEST_F(InvokeTest, BackslashesSeparateThePath) {
    std::string program = script(3);
    // Every '/' becomes '\\', and the program must still be found.
    std::replace(program.begin(), program.end(), '/', '\\');
    EXPECT_EQ(sysutl_invokev_redirect(program.c_str(), nullptr, nullptr), 3);
}

TEST_F(InvokeTest, ProgramsWithoutSeparatorAreSearchedInPath) {
    char arg0[] = "sh", arg1[] = "-c", arg2[] = "exit 4";
    char *argv[] = {arg0, arg1, arg2, nullptr};
    // A name without a separator is looked up in PATH, and sh's exit status 4 comes back.
    EXPECT_EQ(sysutl_invokev_redirect("sh", argv, nullptr), 4);
}

TEST_F(InvokeTest, ASignalEndingTheProgramIsReported) {
    char arg0[] = "sh", arg1[] = "-c", arg2[] = "kill -TERM $$";
    char *argv[] = {arg0, arg1, arg2, nullptr};
    // The shell kills itself with SIGTERM, so the result is 128 plus that signal's number.
    EXPECT_EQ(sysutl_invokev_redirect("/bin/sh", argv, nullptr), 128 + SIGTERM);
}

TEST_F(InvokeTest, AProgramThatCannotStartGivesMinusOneAndTheReason) {
    int error = 0;
    EXPECT_EQ(sysutl_invokev_redirect(path("missing.sh").c_str(), nullptr, &error), -1);
    EXPECT_EQ(error, ENOENT);
    write_file("plain.txt", "not a program\n");
    chmod(path("plain.txt").c_str(), 0600);
    // The file exists but has no execute bit, so starting fails with EACCES.
    EXPECT_EQ(sysutl_invokev_redirect(path("plain.txt").c_str(), nullptr, &error), -1);
    EXPECT_EQ(error, EACCES);
    EXPECT_EQ(sysutl_invokev_redirect("", nullptr, &error), -1);
    EXPECT_EQ(error, EINVAL);
    EXPECT_EQ(sysutl_invokev_redirect(nullptr, nullptr, nullptr), -1);
}

// A command text is split into words (quotes kept together), references are expanded inside
// each word, and the words run without a shell: an exported value never becomes syntax.
TEST_F(InvokeTest, ACommandTextRunsAsWordsWithReferencesExpandedInEach) {
    const std::string program = script(5);
    // The value holds a ';' that a shell would treat as a command separator.
    setenv("HV_INVOKE_COMMENT", "; touch x", 1);
    int error = -1;
    EXPECT_EQ(sysutl_system_redirect((program + " \"two words\" $HV_INVOKE_COMMENT pre${HV_INVOKE_COMMENT}").c_str(),
                                     &error),
              5);
    EXPECT_EQ(error, 0);
    // The quoted words stay one argument, and the value arrives literally both alone and joined to
    // 'pre'.
    EXPECT_EQ(read_file("args"), "two words\n; touch x\npre; touch x\n");
    EXPECT_FALSE(std::filesystem::exists("x"));
    unsetenv("HV_INVOKE_COMMENT");
    struct Refused {
        const char *command;
        int error;
    };
    // Empty or blank text, an unclosed quote and an empty ${} reference are refused with EINVAL; a
    // program that does not exist gives ENOENT.
    for (const Refused &refused : {Refused{"", EINVAL}, Refused{"   ", EINVAL}, Refused{"\"unclosed", EINVAL},
                                   Refused{"prog ${}", EINVAL}, Refused{"/nonexistent/prog", ENOENT}}) {
        error = 0;
        EXPECT_EQ(sysutl_system_redirect(refused.command, &error), -1) << refused.command;
        EXPECT_EQ(error, refused.error) << refused.command;
    }
}

// The listener is called while the program runs, not after it ended.
TEST_F(InvokeTest, TheListenerIsCalledWhileTheProgramRuns) {
    int calls = 0;
    // The callback counts its calls through the argument pointer.
    sysutl_listener_t listener{[](void *argument) { ++*static_cast<int *>(argument); }, &calls, 100};
    int error = -1;
    // The program sleeps 0.35 seconds, so the listener must fire at least once before the exit
    // status 2 comes back.
    EXPECT_EQ(sysutl_system_redirect_with_listener("sh -c \"sleep 0.35; exit 2\"", &listener, &error), 2);
    EXPECT_EQ(error, 0);
    EXPECT_GE(calls, 1);
    const int after_sleep = calls;
    EXPECT_EQ(sysutl_system_redirect_with_listener("true", &listener, &error), 0);
    // A program that ends at once is met by a call or two at most, even on a busy machine.
    EXPECT_LE(calls, after_sleep + 2);
}

}  // namespace
