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
        chmod(script_path.c_str(), 0700);
        return script_path;
    }
};

TEST_F(InvokeTest, ArgumentsArriveAsGivenWithoutAShell) {
    std::string program = script(0);
    std::vector<std::string> words = {program, "a\"&touch x", "two words", "$HOME;|`id`"};
    std::vector<char *> argv;
    for (std::string &word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    int error = -1;
    EXPECT_EQ(sysutl_invokev_redirect(program.c_str(), argv.data(), &error), 0);
    EXPECT_EQ(error, 0);
    EXPECT_EQ(read_file("args"), "a\"&touch x\ntwo words\n$HOME;|`id`\n");
    EXPECT_FALSE(std::filesystem::exists("x"));
}

TEST_F(InvokeTest, ExitStatusIsPassedThrough) {
    const std::string program = script(7);
    int error = -1;
    EXPECT_EQ(sysutl_invokev_redirect(program.c_str(), nullptr, &error), 7);
    EXPECT_EQ(error, 0);
    EXPECT_EQ(read_file("args"), "");
}

TEST_F(InvokeTest, BackslashesSeparateThePath) {
    std::string program = script(3);
    std::replace(program.begin(), program.end(), '/', '\\');
    EXPECT_EQ(sysutl_invokev_redirect(program.c_str(), nullptr, nullptr), 3);
}

TEST_F(InvokeTest, ProgramsWithoutSeparatorAreSearchedInPath) {
    char arg0[] = "sh", arg1[] = "-c", arg2[] = "exit 4";
    char *argv[] = {arg0, arg1, arg2, nullptr};
    EXPECT_EQ(sysutl_invokev_redirect("sh", argv, nullptr), 4);
}

TEST_F(InvokeTest, ASignalEndingTheProgramIsReported) {
    char arg0[] = "sh", arg1[] = "-c", arg2[] = "kill -TERM $$";
    char *argv[] = {arg0, arg1, arg2, nullptr};
    EXPECT_EQ(sysutl_invokev_redirect("/bin/sh", argv, nullptr), 128 + SIGTERM);
}

TEST_F(InvokeTest, AProgramThatCannotStartGivesMinusOneAndTheReason) {
    int error = 0;
    EXPECT_EQ(sysutl_invokev_redirect(path("missing.sh").c_str(), nullptr, &error), -1);
    EXPECT_EQ(error, ENOENT);
    write_file("plain.txt", "not a program\n");
    chmod(path("plain.txt").c_str(), 0600);
    EXPECT_EQ(sysutl_invokev_redirect(path("plain.txt").c_str(), nullptr, &error), -1);
    EXPECT_EQ(error, EACCES);
    EXPECT_EQ(sysutl_invokev_redirect("", nullptr, &error), -1);
    EXPECT_EQ(error, EINVAL);
    EXPECT_EQ(sysutl_invokev_redirect(nullptr, nullptr, nullptr), -1);
}

}  // namespace
