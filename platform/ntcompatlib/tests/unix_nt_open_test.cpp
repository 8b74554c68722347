/*
 * Tests that unix_nt_open turns its own flag values into host open flags, checked by reading
 * F_GETFL on the returned descriptor. The umask is fixed at 022 for each test and restored
 * afterwards, so the mode of a created file does not depend on the environment.
 */
#include "ntcompatlib/unix_nt.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;

class UnixNtOpenTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/ntopen_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root_ = pattern;
        old_umask_ = umask(022);
    }
    void TearDown() override {
        umask(old_umask_);
        fs::remove_all(root_);
    }
    std::string read_all(const fs::path &path) {
        std::ifstream in(path);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    fs::path root_;
    mode_t old_umask_ = 0;
};

TEST_F(UnixNtOpenTest, WriteAppendCreateMakesTheFileWithTheModeAndAppends) {
    const std::string path = root_.string() + "\\log.txt";  // the system's separator
    for (const char *line : {"one\n", "two\n"}) {
        // This raw flag value is expected to open write-only in append mode and to create the file
        // with mode 0600 on the first pass; the second pass appends.
        const int fd = unix_nt_open(path.c_str(), 0x109, 0600);
        ASSERT_GE(fd, 0) << std::strerror(errno);
        // Only the access-mode and O_APPEND bits are compared, since F_GETFL can report other
        // flags as well.
        EXPECT_EQ(O_WRONLY | O_APPEND, fcntl(fd, F_GETFL) & (O_ACCMODE | O_APPEND));
        ASSERT_EQ(4, write(fd, line, 4));
        EXPECT_EQ(0, unix_nt_close(fd));
    }
    EXPECT_EQ("one\ntwo\n", read_all(root_ / "log.txt"));
    struct stat status {};
    ASSERT_EQ(0, stat((root_ / "log.txt").c_str(), &status));
    // 07777 keeps only the permission bits of st_mode.
    EXPECT_EQ(0600u, status.st_mode & 07777);
}

TEST_F(UnixNtOpenTest, FlagCombinations) {
    std::ofstream(root_ / "present") << "abc";
    struct Case {
        const char *name;
        int flags;
        bool opens;
        int error;
        int access;
    } cases[] = {
        {"present", UNIX_NT_O_RDONLY | UNIX_NT_O_BINARY, true, 0, O_RDONLY},
        {"present", UNIX_NT_O_RDWR, true, 0, O_RDWR},
        {"absent", UNIX_NT_O_RDONLY, false, ENOENT, 0},
        {"present", UNIX_NT_O_CREAT | UNIX_NT_O_EXCL | UNIX_NT_O_RDWR, false, EEXIST, 0},
        {"new", UNIX_NT_O_CREAT | UNIX_NT_O_EXCL | UNIX_NT_O_RDWR, true, 0, O_RDWR},
        {"present", UNIX_NT_O_WRONLY | UNIX_NT_O_RDWR, false, EINVAL, 0},
        {"present", 0x10000, false, EINVAL, 0},
    };
    for (const Case &c : cases) {
        errno = 0;
        const int fd = unix_nt_open((root_ / c.name).c_str(), c.flags, 0644);
        EXPECT_EQ(c.opens, fd >= 0) << c.name << " " << c.flags;
        if (fd >= 0) {
            EXPECT_EQ(c.access, fcntl(fd, F_GETFL) & O_ACCMODE) << c.name;
            unix_nt_close(fd);
        } else {
            EXPECT_EQ(c.error, errno) << c.name << " " << c.flags;
        }
    }
    // Truncate empties a present file.
    const int fd = unix_nt_open((root_ / "present").c_str(), UNIX_NT_O_WRONLY | UNIX_NT_O_TRUNC, 0);
    ASSERT_GE(fd, 0);
    unix_nt_close(fd);
    EXPECT_EQ("", read_all(root_ / "present"));
    errno = 0;
    EXPECT_EQ(-1, unix_nt_open(nullptr, 0, 0));
    EXPECT_EQ(EINVAL, errno);
}

}  // namespace
