/*
 * Exercises fileutl_fgets_or_timeout on the read end of a pipe: lines split at the buffer size, a
 * final unterminated line, end of file, an invalid size, a time-out measured on the fake library
 * clock, and a wait cut short by a signal. Pipe owns both ends and closes them when destroyed, and
 * the fixture puts the real clock back after each test.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <string>
#include <thread>

#include "kssvclib/clock.h"
#include "kssvclib/fileutl.h"

namespace {

// A pipe whose read end is a stream.
class Pipe {
public:
    Pipe() {
        int fds[2];
        EXPECT_EQ(pipe(fds), 0);
        in_ = fdopen(fds[0], "r");
        out_ = fds[1];
    }
    // fclose also closes the read descriptor; close_writer can run twice because out_ becomes -1,
    // so closing the writer early and then destroying the pipe closes it only once.
    ~Pipe() {
        fclose(in_);
        close_writer();
    }
    void write_text(const std::string &text) { EXPECT_EQ(write(out_, text.data(), text.size()), static_cast<ssize_t>(text.size())); }
    void close_writer() {
        if (out_ >= 0) close(out_);
        out_ = -1;
    }
    FILE *in() const { return in_; }

private:
    FILE *in_ = nullptr;
    int out_ = -1;
};

class FgetsOrTimeout : public testing::Test {
protected:
    void TearDown() override { ks_clock_use_real(); }
};

TEST_F(FgetsOrTimeout, ReadsLineByLineSplitsLongLinesAndReportsTheEnd) {
    Pipe pipe;
    pipe.write_text("first\nsecond line\nlast");
    pipe.close_writer();
    // With 8 bytes at most 7 characters and the terminator fit, so second line splits after second
    // and its space; last, without a newline, still comes back as a line, and then EOF leaves the
    // buffer empty.
    char buffer[8];
    const struct {
        int result;
        const char *text;
    } expected[] = {
        {FILEUTL_FGETS_LINE, "first\n"}, {FILEUTL_FGETS_LINE, "second "}, {FILEUTL_FGETS_LINE, "line\n"},
        {FILEUTL_FGETS_LINE, "last"},    {FILEUTL_FGETS_EOF, ""},
    };
    for (const auto &step : expected) {
        EXPECT_EQ(fileutl_fgets_or_timeout(buffer, sizeof buffer, pipe.in(), 5), step.result);
        EXPECT_STREQ(buffer, step.text);
    }
    errno = 0;
    // A size of 1 leaves no room for any character and fails with EINVAL.
    EXPECT_EQ(fileutl_fgets_or_timeout(buffer, 1, pipe.in(), 5), FILEUTL_ERRNO_FAILURE);
    EXPECT_EQ(errno, EINVAL);
}

TEST_F(FgetsOrTimeout, AFakeClockAdvancedPastTheTimeOutEndsTheWaitWithoutText) {
    ks_clock_use_fake(1000);
    Pipe pipe;
    char buffer[64];
    // The wait may begin after any advance: advance past the time-out until it has ended.
    std::atomic<bool> ended{false};
    std::thread advance([&ended] {
        while (!ended) {
            ks_clock_advance(300, 0);
            usleep(5 * 1000);
        }
    });
    EXPECT_EQ(fileutl_fgets_or_timeout(buffer, sizeof buffer, pipe.in(), 300), FILEUTL_FGETS_TIMEOUT);
    ended = true;
    advance.join();
    // On time-out the buffer holds the empty string.
    EXPECT_STREQ(buffer, "");
    // Text that has come is read whatever the clock says.
    pipe.write_text("typed\n");
    EXPECT_EQ(fileutl_fgets_or_timeout(buffer, sizeof buffer, pipe.in(), 0), FILEUTL_FGETS_LINE);
    EXPECT_STREQ(buffer, "typed\n");
}

TEST_F(FgetsOrTimeout, ASignalEndsTheWaitWithEintr) {
    struct sigaction action {};
    struct sigaction saved {};
    action.sa_handler = [](int) {};
    sigaction(SIGUSR1, &action, &saved);  // no SA_RESTART
    Pipe pipe;
    char buffer[64];
    const pthread_t reader = pthread_self();
    std::atomic<bool> done{false};
    // Signals until the read has ended: one sent before the wait began would be lost.
    std::thread interrupt([reader, &done] {
        while (!done) {
            pthread_kill(reader, SIGUSR1);
            usleep(20 * 1000);
        }
    });
    errno = 0;
    // A time-out of -1 waits without limit, so only the signal can end the call; errno is read at
    // once because the join and later calls may change it.
    const int result = fileutl_fgets_or_timeout(buffer, sizeof buffer, pipe.in(), -1);
    const int error = errno;
    done = true;
    interrupt.join();
    EXPECT_EQ(result, FILEUTL_ERRNO_FAILURE);
    EXPECT_EQ(error, EINTR);
    sigaction(SIGUSR1, &saved, nullptr);
}

}  // namespace
