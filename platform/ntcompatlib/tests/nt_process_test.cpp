/*
 * Tests starting child programs from a command line or from an argument vector. The end hook
 * installed in SetUp counts each child that ends under a mutex and wakes any waiter. A test
 * therefore takes the count before starting a child and waits for it to rise by one. Children
 * write their results into files under a fresh temporary root, which the test reads back.
 */
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "ntcompatlib/nt_process.h"

namespace {

namespace fs = std::filesystem;

// Shared by on_end and ended; the count is never reset, so each test compares against the value it
// read at its start.
std::mutex g_mutex;
std::condition_variable g_ended;
int g_end_count = 0;

// Installed as the process end hook; notify_all wakes every waiter, and each one rechecks its own
// target count.
void on_end() {
    std::lock_guard lock(g_mutex);
    ++g_end_count;
    g_ended.notify_all();
}

class NtProcessTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/ntproc_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root_ = pattern;
        // The hook is removed in TearDown, so no later test counts through it.
        nt_set_process_end_hook(on_end);
    }
    void TearDown() override {
        nt_set_process_end_hook(nullptr);
        fs::remove_all(root_);
    }
    // Waits until count children have ended since the test began.
    static bool ended(int count) {
        std::unique_lock lock(g_mutex);
        // The 20-second limit makes a child that never ends fail the test instead of hanging it.
        return g_ended.wait_for(lock, std::chrono::seconds(20), [count] { return g_end_count >= count; });
    }
    static std::string read(const fs::path &path) {
        std::ifstream in(path);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    fs::path root_;
};

TEST_F(NtProcessTest, StartsTheWordsWithoutAShellAndPassesOnlyTheStandardStreams) {
    // A descriptor the caller left inheritable must not reach the child.
    const int opened = open("/dev/null", O_RDONLY);
    ASSERT_GE(opened, 0);
    // F_DUPFD gives the lowest free descriptor of at least 40, and without FD_CLOEXEC, so it stays
    // open across exec unless the start call closes it.
    const int leaked = fcntl(opened, F_DUPFD, 40);
    close(opened);
    ASSERT_GE(leaked, 40);
    const int before = g_end_count;
    const fs::path out = root_ / "out file";
    // The quoted word stays one argument; "$0" shows the first word is the program, not a shell.
    const std::string line = "\\bin\\sh -c \"ls /proc/self/fd > '" + out.string() + "'; echo $0 >> '" +
                             out.string() + "'\" 'the name'";
    pid_t pid = 0;
    // The backslashed program path is expected to reach /bin/sh.
    ASSERT_EQ(nt_start_process(line.c_str(), &pid), 0);
    EXPECT_GT(pid, 0);
    ASSERT_TRUE(ended(before + 1));
    EXPECT_EQ(nt_started_processes_running(), 0);
    close(leaked);
    std::istringstream lines(read(out));
    std::string word;
    std::vector<std::string> words;
    while (lines >> word) words.push_back(word);
    // ls /proc/self/fd writes the child's open descriptors one per word, so the leaked number must
    // not be among them.
    EXPECT_EQ(std::count(words.begin(), words.end(), std::to_string(leaked)), 0) << read(out);
    EXPECT_NE(read(out).find("the name"), std::string::npos) << "argv[0] of the script";
}

TEST_F(NtProcessTest, AStartThatCannotHappenGivesItsReason) {
    // Each line must fail with its error and leave pid at the -5 sentinel it was given.
    const struct {
        const char *line;
        int error;
    } cases[] = {
        {"", EINVAL},
        {"   ", EINVAL},
        {"\"/bin/true", EINVAL},  // unterminated quote
        {nullptr, EINVAL},
        {"/no/such/program arg", ENOENT},
    };
    for (const auto &c : cases) {
        pid_t pid = -5;
        EXPECT_EQ(nt_start_process(c.line, &pid), c.error) << (c.line != nullptr ? c.line : "(null)");
        EXPECT_EQ(pid, -5);
    }
    EXPECT_EQ(nt_started_processes_running(), 0);
}

TEST_F(NtProcessTest, AnArgumentVectorReachesTheProgramWordForWord) {
    const int before = g_end_count;
    const fs::path out = root_ / "words";
    const std::string script = "printf '%s|' \"$0\" \"$@\" > '" + out.string() + "'";
    // sh -c takes the word after the script as $0 and the rest as $@, so printf writes "the
    // name|", then the quoted word with "|", then a lone "|" for the empty word, which shows it
    // survived.
    const char *argv[] = {"sh", "-c", script.c_str(), "the name", "a \"quoted\" word", "", nullptr};
    ASSERT_EQ(nt_start_process_argv("\\bin\\sh", argv, nullptr), 0);
    ASSERT_TRUE(ended(before + 1));
    EXPECT_EQ(read(out), "the name|a \"quoted\" word||");

    // An empty vector, an empty program path and a missing program are each refused before any
    // child starts.
    const char *empty[] = {nullptr};
    EXPECT_EQ(nt_start_process_argv("/bin/sh", empty, nullptr), EINVAL);
    EXPECT_EQ(nt_start_process_argv("", argv, nullptr), EINVAL);
    EXPECT_EQ(nt_start_process_argv("/no/such/program", argv, nullptr), ENOENT);
}

}  // namespace

