/*
 * Exercises the local-socket channel layer. nt_pipe_path builds a socket path inside a per-user
 * directory taken from XDG_RUNTIME_DIR, or from TMPDIR when that is unset. nt_pipe_listen,
 * nt_pipe_connect and nt_pipe_accept open the two ends, and nt_pipe_send and nt_pipe_receive move
 * whole messages between them. Each test gets a fresh temporary root set as TMPDIR with
 * XDG_RUNTIME_DIR cleared, so every path depends only on environment the test sets itself. Further
 * tests check that a directory others can enter is refused, that a peer's user is checked, and
 * that the sleep wrapper moves the fake clock.
 */
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "kssvclib/clock.h"
#include "ntcompatlib/nt_pipe.h"
#include "ntcompatlib/unix_nt.h"

namespace {

namespace fs = std::filesystem;

class NtPipeTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp rewrites the XXXXXX in place, so the pattern must be a writable array rather
        // than a string literal.
        char pattern[] = "/tmp/ntpipe_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root_ = pattern;
        setenv("TMPDIR", root_.c_str(), 1);
        // Clearing it makes the TMPDIR-based directory the one used unless a test sets a runtime
        // directory itself.
        unsetenv("XDG_RUNTIME_DIR");
    }
    void TearDown() override {
        // TMPDIR is unset before the root goes, so nothing later in the process is pointed at a
        // removed directory.
        unsetenv("TMPDIR");
        fs::remove_all(root_);
    }
    // Always uses the service "svc"; EXPECT rather than ASSERT because gtest's ASSERT cannot be
    // used in a function that returns a value.
    std::string path(const char *name = "chan") {
        char buffer[1024];
        EXPECT_EQ(nt_pipe_path("svc", name, buffer, sizeof buffer), 0);
        return buffer;
    }
    fs::path root_;
};

TEST_F(NtPipeTest, PathsLiveInThePerUserDirectory) {
    // Without XDG_RUNTIME_DIR the directory is TMPDIR/svc-<euid>, e.g. root/svc-1000/chan for user
    // 1000.
    EXPECT_EQ(path(), (root_ / ("svc-" + std::to_string(geteuid())) / "chan").string());
    setenv("XDG_RUNTIME_DIR", "/run/u", 1);
    EXPECT_EQ(path(), "/run/u/chan");
    // A 200-character name cannot fit the 108-byte sun_path of a Linux Unix socket address, so a
    // shorter "hv-" name is expected, identical on every call so that both ends agree.
    const std::string long_name(200, 'n');
    const std::string hashed = path(long_name.c_str());
    EXPECT_EQ(hashed.rfind("/run/u/hv-", 0), 0u) << hashed;
    EXPECT_LT(hashed.size(), 108u);
    EXPECT_EQ(hashed, path(long_name.c_str())) << "both sides compute the same name";
    char buffer[1024];
    // A name with a slash or an empty name is refused, and a 4-byte buffer is too small for any
    // path.
    EXPECT_EQ(nt_pipe_path("svc", "a/b", buffer, sizeof buffer), EINVAL);
    EXPECT_EQ(nt_pipe_path("svc", "", buffer, sizeof buffer), EINVAL);
    EXPECT_EQ(nt_pipe_path("svc", "chan", buffer, 4), ENAMETOOLONG);
    // A runtime directory of 121 characters is too long for a socket path, so even a large buffer
    // gives ENAMETOOLONG.
    setenv("XDG_RUNTIME_DIR", (std::string(120, '/') + "x").c_str(), 1);
    EXPECT_EQ(nt_pipe_path("svc", "chan", buffer, sizeof buffer), ENAMETOOLONG);
}

TEST_F(NtPipeTest, OneMessageEachWay) {
    const std::string channel = path();
    int client = -1;
    EXPECT_EQ(nt_pipe_connect(channel.c_str(), &client), ENOENT) << "nobody serves it yet";
    int server = -1;
    ASSERT_EQ(nt_pipe_listen(channel.c_str(), &server), 0);
    // Listening is expected to leave the channel's parent directory private.
    EXPECT_TRUE(nt_pipe_dir_is_private(fs::path(channel).parent_path().c_str()));
    ASSERT_EQ(nt_pipe_connect(channel.c_str(), &client), 0);
    int connection = -1;
    ASSERT_EQ(nt_pipe_accept(server, &connection), 0);

    ASSERT_EQ(nt_pipe_send(client, "request", 7), 0);
    char buffer[16];
    size_t length = 0;
    ASSERT_EQ(nt_pipe_receive(connection, buffer, sizeof buffer, &length), 0);
    EXPECT_EQ(std::string(buffer, length), "request");

    // A message longer than the buffer is dropped whole; the next one arrives intact.
    ASSERT_EQ(nt_pipe_send(connection, std::string(100, 'x').data(), 100), 0);
    ASSERT_EQ(nt_pipe_send(connection, "ok", 2), 0);
    // The 100-byte message cannot fit the 16-byte buffer, so EMSGSIZE is returned and "ok" is the
    // next message read.
    EXPECT_EQ(nt_pipe_receive(client, buffer, sizeof buffer, &length), EMSGSIZE);
    ASSERT_EQ(nt_pipe_receive(client, buffer, sizeof buffer, &length), 0);
    EXPECT_EQ(std::string(buffer, length), "ok");

    close(connection);
    // Once the accepted end is closed, a send from the client gives EPIPE.
    EXPECT_EQ(nt_pipe_send(client, "late", 4), EPIPE);
    close(client);

    // A second server is refused while the first serves; a stale socket is replaced.
    int second = -1;
    EXPECT_EQ(nt_pipe_listen(channel.c_str(), &second), EADDRINUSE);
    close(server);
    // Closing the server leaves its socket file behind, and a new listen still succeeds over it.
    ASSERT_EQ(nt_pipe_listen(channel.c_str(), &second), 0);
    close(second);
}

TEST_F(NtPipeTest, DirectoryOpenToOthersIsRefused) {
    const fs::path runtime = root_ / "run";
    fs::create_directory(runtime);
    // Mode 0755 lets others enter the directory, so both listen and connect refuse the channel
    // with EACCES.
    chmod(runtime.c_str(), 0755);
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    const std::string channel = path();
    int fd = -1;
    EXPECT_EQ(nt_pipe_listen(channel.c_str(), &fd), EACCES);
    EXPECT_EQ(nt_pipe_connect(channel.c_str(), &fd), EACCES);
    // A link to a private directory is no private directory.
    fs::create_directory(root_ / "private");
    chmod((root_ / "private").c_str(), 0700);
    fs::create_directory_symlink(root_ / "private", root_ / "link");
    EXPECT_FALSE(nt_pipe_dir_is_private((root_ / "link").c_str()));
    EXPECT_TRUE(nt_pipe_dir_is_private((root_ / "private").c_str()));
}

TEST_F(NtPipeTest, PeerOfAnotherUserIsRefused) {
    int pair[2];
    // Both ends of a socketpair belong to this process, so the peer's user is the effective user;
    // euid + 1 stands for any other user.
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_SEQPACKET, 0, pair), 0);
    EXPECT_EQ(nt_pipe_check_peer(pair[0], geteuid()), 0);
    EXPECT_EQ(nt_pipe_check_peer(pair[0], geteuid() + 1), EACCES);
    close(pair[0]);
    close(pair[1]);
}

TEST(UnixNtSleep, WaitsOnTheFakeClock) {
    // The fake clock starts at 50 seconds; a 5-second sleep is expected to move it to 55, and the
    // real clock is restored for later tests.
    ks_clock_use_fake(50);
    unix_nt_sleep(5);
    struct timeval now {};
    ks_clock_now(&now);
    EXPECT_EQ(now.tv_sec, 55);
    ks_clock_use_real();
}

}  // namespace
