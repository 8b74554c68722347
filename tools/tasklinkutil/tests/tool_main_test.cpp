// The interactive command loop of tasklinkutil driven in-process on a pseudo-terminal: prompts,
// continued lines, the read time-out on the fake clock and interrupts.
#include <gtest/gtest.h>

#include <pthread.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "clientmeterslib/client_meters.h"
#include "hvtest/messages.h"
#include "hvtool/tool_main.h"
#include "kssvclib/clock.h"
#include "kssvclib/pfm.h"
#include "tasklinkutil.h"
#include "vobstorlib/vob_ver.h"
#include "ver/version_tree.h"

namespace {

// Standard input becomes a pseudo-terminal (without echo) while it lives; what the program
// prints is collected, guarded for the loop's thread.
class Terminal {
public:
    // Standard input is the slave side of a new pseudo-terminal, and the test types into the
    // master; echo is turned off so typed text does not appear among the collected output.
    Terminal() {
        EXPECT_EQ(openpty(&master_, &slave_, nullptr, nullptr, nullptr), 0);
        termios settings{};
        tcgetattr(slave_, &settings);
        settings.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        tcsetattr(slave_, TCSANOW, &settings);
        saved_stdin_ = dup(STDIN_FILENO);
        dup2(slave_, STDIN_FILENO);
        // The current message handlers are saved so the destructor can restore them; the listed
        // message kinds are collected into out_ or err_.
        imsg_get_redirect_procs(IMSG_KIND_COUNT, saved_procs_, &saved_context_);
        imsg_out_proc_t procs[IMSG_KIND_COUNT] = {};
        for (const int kind : {0, 2, 5, 7}) procs[kind] = &Terminal::collect_out;
        for (const int kind : {4, 6}) procs[kind] = &Terminal::collect_err;
        imsg_set_redirect_procs(IMSG_KIND_COUNT, procs, this);
    }
    ~Terminal() {
        // Undoes the constructor in reverse order: handlers first, then standard input, then the
        // terminal's descriptors.
        imsg_set_redirect_procs(IMSG_KIND_COUNT, saved_procs_, saved_context_);
        dup2(saved_stdin_, STDIN_FILENO);
        close(saved_stdin_);
        close(slave_);
        close(master_);
    }
    Terminal(const Terminal &) = delete;
    Terminal &operator=(const Terminal &) = delete;

    // Writing to the master side is read by the loop from standard input as typed text.
    void type(const std::string &text) { ASSERT_EQ(write(master_, text.data(), text.size()), static_cast<ssize_t>(text.size())); }
    // The end of input: the end-of-file character at the start of a line.
    void end_input() { type("\x04"); }

    // Returns a copy under the lock, since the loop's thread appends while the test reads.
    std::string out() {
        std::lock_guard<std::mutex> hold(lock_);
        return out_;
    }
    std::string err() {
        std::lock_guard<std::mutex> hold(lock_);
        return err_;
    }
    // Waits (at most 10 seconds) until ready() holds.
    static bool wait_for(const std::function<bool()> &ready) {
        // 1000 tries 10 ms apart; one last check after the final sleep.
        for (int i = 0; i < 1000; ++i) {
            if (ready()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return ready();
    }
    static size_t count(const std::string &text, const std::string &what) {
        size_t found = 0;
        // Counts non-overlapping occurrences by resuming each search just after the previous
        // match.
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++found;
        return found;
    }

private:
    // The handler context is the Terminal registered in the constructor, so each message is
    // appended to that object's buffer under its lock.
    static void collect_out(void *self, const char *text) {
        auto *terminal = static_cast<Terminal *>(self);
        std::lock_guard<std::mutex> hold(terminal->lock_);
        terminal->out_ += text;
    }
    static void collect_err(void *self, const char *text) {
        auto *terminal = static_cast<Terminal *>(self);
        std::lock_guard<std::mutex> hold(terminal->lock_);
        terminal->err_ += text;
    }
    int master_ = -1;
    int slave_ = -1;
    int saved_stdin_ = -1;
    imsg_out_proc_t saved_procs_[IMSG_KIND_COUNT] = {};
    void *saved_context_ = nullptr;
    std::mutex lock_;
    std::string out_;
    std::string err_;
};

// tool_main over the tasklinkutil table in a thread of its own.
class Loop {
public:
    // argv points into words_, which the Loop owns, so the pointers stay valid while tool_main
    // runs; the list ends with a null entry.
    explicit Loop(std::vector<std::string> words) : words_(std::move(words)) {
        thread_ = std::thread([this] {
            std::vector<char *> argv;
            for (std::string &word : words_) argv.push_back(word.data());
            argv.push_back(nullptr);
            try {
                result_ = tool_main(static_cast<int>(words_.size()), argv.data(), tasklinkutil_cmdsyn_get_cmdflags(),
                                    tasklinkutil_cmdsyn_proc_table, "tasklinkutil");
            } catch (const pfm::Raised &raised) {
                raised_ = raised.status;
            }
            // done_ is atomic because the test polls it while the loop runs; result_ and raised_
            // are read only after join.
            done_ = true;
        });
    }
    ~Loop() {
        // Joins if the test did not, so the thread never outlives the Loop.
        if (thread_.joinable()) thread_.join();
    }
    Loop(const Loop &) = delete;
    Loop &operator=(const Loop &) = delete;

    bool done() const { return done_; }
    void join() { thread_.join(); }
    int result() const { return result_; }
    tbs_status_t raised() const { return raised_; }
    // SIGINT is sent to the loop's own thread, not to the whole process.
    void interrupt() { pthread_kill(thread_.native_handle(), SIGINT); }

private:
    std::vector<std::string> words_;
    std::thread thread_;
    std::atomic<bool> done_{false};
    int result_ = -1;
    tbs_status_t raised_ = 0;
};

constexpr u_int kCloseDatabase = 4;

const std::string kListing =
    "Matching TLX tasks in VOB \"/vobs/test\":\n"
    "  TLX task name \"T2\"\n"
    "    Total of 1 objects attached\n"
    "Processed 1 TLX tasks in VOB \"/vobs/test\".\n";

class ToolMainTerminal : public vobtest::VersionTree {
protected:
    // Only T2 on v1_ is linked; meters are reset so think_time counts start at zero in each test.
    void SetUp() override {
        vobtest::VersionTree::SetUp();
        credutl_set_privileged_override(1);
        ASSERT_EQ(vob_ver_add_task(vobh_, v1_, "T2"), TBS_ST_OK);
        credutl_set_privileged_override(-1);
        client_meters_reset();
        imsg_set_app_name("tasklinkutil");
        control().reset_calls();
    }
    void TearDown() override {
        imsg_set_app_name(nullptr);
        vobtest::VersionTree::TearDown();
    }
};

TEST_F(ToolMainTerminal, NumberedPromptsAndContinuedLinesOnATerminal) {
    Terminal terminal;
    // With -status the prompts are numbered; the continued line gets no prompt of its own.
    Loop loop({"tasklinkutil", "-status"});
    terminal.type("list -string ^\nT2 /vobs/test\n");
    terminal.type("frobnicate x^^\n");
    terminal.end_input();
    loop.join();
    EXPECT_EQ(loop.result(), 0);
    EXPECT_EQ(terminal.out(), "tasklinkutil 1> " + kListing +
                                  "Command 1 returned status 0\n"
                                  "tasklinkutil 2> Command 2 returned status 1\n"
                                  "tasklinkutil 3> ");
    EXPECT_EQ(terminal.err(), "tasklinkutil: Error: Unrecognized command: \"frobnicate\"\n");
    // The four reads are the two lines of the first command, the frobnicate line and the end of
    // input.
    EXPECT_EQ(client_meters_region_enters("think_time"), 4) << "one read per physical line and the end";

    Terminal plain;
    Loop again({"tasklinkutil"});
    plain.type("help quit\n");
    plain.end_input();
    again.join();
    // Without -status the prompt has no number.
    EXPECT_EQ(plain.out(), "tasklinkutil> Usage: quit\ntasklinkutil> ");
}

TEST_F(ToolMainTerminal, AnIdleReadClosesIdleSessionsAndReadsOnWithoutAPrompt) {
    Terminal terminal;
    Loop loop({"tasklinkutil"});
    // The first think_time entry shows the loop is waiting for input.
    ASSERT_TRUE(Terminal::wait_for([] { return client_meters_region_enters("think_time") >= 1; }));
    // The read may start its wait a moment after it entered the region: advance until it gave up.
    ASSERT_TRUE(Terminal::wait_for([] {
        // The fake clock is advanced by 301 seconds each try until the read times out and a second
        // read starts.
        ks_clock_advance(301, 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        return client_meters_region_enters("think_time") >= 2;
    }));
    terminal.type("list -string T2 /vobs/test\n");
    terminal.end_input();
    loop.join();
    EXPECT_EQ(loop.result(), 0);
    // Only two prompts appear: the read that follows the time-out prints none.
    EXPECT_EQ(terminal.out(), "tasklinkutil> " + kListing + "tasklinkutil> ");
    EXPECT_GE(db_calls(kCloseDatabase), 1u) << "the idle session was closed";
}

TEST_F(ToolMainTerminal, InterruptsPrintAndTheLoopGoesOnUntilTooManyComeInABurst) {
    Terminal terminal;
    Loop loop({"tasklinkutil"});
    // Each interrupt is sent again until it was taken: one that comes between two waits of
    // the read is only taken at its next wait.
    auto interrupt = [&](size_t nth) {
        // Resending stops once enough Interrupt lines are seen or the loop has ended.
        return Terminal::wait_for([&] {
            if (Terminal::count(terminal.out(), "Interrupt") >= nth || loop.done()) return true;
            loop.interrupt();
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            return Terminal::count(terminal.out(), "Interrupt") >= nth || loop.done();
        });
    };
    ASSERT_TRUE(Terminal::wait_for([] { return client_meters_region_enters("think_time") >= 1; }));
    // Eight interrupts within one burst are accepted.
    for (size_t n = 1; n <= 8; ++n) ASSERT_TRUE(interrupt(n)) << n;
    // A burst lasts 10 seconds: the next interrupts start a new one.
    ks_clock_advance(11, 0);
    for (size_t n = 9; n <= 16; ++n) ASSERT_TRUE(interrupt(n)) << n;
    EXPECT_FALSE(loop.done());
    EXPECT_EQ(terminal.err(), "");
    // The seventeenth is the ninth of the second burst and ends the loop.
    ASSERT_TRUE(interrupt(17));
    loop.join();
    EXPECT_EQ(loop.raised(), TOOL_ST_INTERRUPTED);
    EXPECT_EQ(terminal.err(), "tasklinkutil: Error: Too many signals received; exiting.\n");
    // 16 interrupts are reported on out; the seventeenth is reported on err instead.
    EXPECT_EQ(Terminal::count(terminal.out(), "\nInterrupt\n"), 16u);
}

TEST(ToolInterruptHandler, AnotherRaisedStatusIsLoggedAsAnInternalErrorOfTheLoop) {
    ks_clock_use_fake(4'000'000'000);  // long after any burst of an earlier test
    {
        hvtest::Messages messages;
        imsg_set_app_name("tasklinkutil");
        // A status other than the interrupt one is reported on err as an internal error, and
        // nothing is printed on out.
        tool_interrupt_handler(TBS_ST_NO_MEMORY);
        imsg_set_app_name(nullptr);
        EXPECT_NE(messages.err.find("Internal error in tool_subsys at \"lib\\tool\\tool_main\" line 429"),
                  std::string::npos)
            << messages.err;
        EXPECT_EQ(messages.out, "");
    }
    // The real clock is restored for any later test.
    ks_clock_use_real();
}

}  // namespace
