/*
 * Checks that the host, login, full and group names agree with the host name and with the password
 * and group entries of the effective ids. It also checks that sysutl_fsync_fptr pushes buffered
 * stream data down to the descriptor.
 */
#include "kssvclib/sysutl.h"

#include <gtest/gtest.h>
#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

namespace {

TEST(Sysutl, HostNameIsTheShortName) {
    char full[256] = {};
    // Passing one byte less than the buffer keeps the zeroed last byte as a terminator.
    ASSERT_EQ(gethostname(full, sizeof full - 1), 0);
    // The expected name is the host name up to its first dot, or all of it when there is no dot.
    const std::string expected = std::string(full).substr(0, std::string(full).find('.'));
    const char *name = sysutl_myhostname();
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(name, expected);
    // A second call returns the same pointer, so the name is kept rather than rebuilt.
    EXPECT_EQ(sysutl_myhostname(), name);
}

TEST(Sysutl, NamesComeFromThePasswordAndGroupDatabases) {
    const struct passwd *user = getpwuid(geteuid());
    const struct group *group = getgrgid(getegid());
    if (user == nullptr) {
        EXPECT_EQ(sysutl_myloginname(), nullptr);
        EXPECT_EQ(sysutl_myfullname(), nullptr);
    } else {
        ASSERT_NE(sysutl_myloginname(), nullptr);
        EXPECT_STREQ(sysutl_myloginname(), user->pw_name);
        const std::string gecos = user->pw_gecos == nullptr ? "" : user->pw_gecos;
        // The full name is the gecos field up to its first comma, and an empty result must give
        // nullptr.
        const std::string full = gecos.substr(0, gecos.find(','));
        if (full.empty()) {
            EXPECT_EQ(sysutl_myfullname(), nullptr);
        } else {
            ASSERT_NE(sysutl_myfullname(), nullptr);
            EXPECT_EQ(sysutl_myfullname(), full);
        }
    }
    if (group == nullptr) {
        EXPECT_EQ(sysutl_mygroupname(), nullptr);
    } else {
        ASSERT_NE(sysutl_mygroupname(), nullptr);
        EXPECT_STREQ(sysutl_mygroupname(), group->gr_name);
    }
}

TEST(Sysutl, FsyncFlushesTheStreamToTheFile) {
    FILE *file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    std::fputs("buffered", file);
    EXPECT_EQ(sysutl_fsync_fptr(file), 0);
    // The data reached the descriptor, not only the stream's buffer.
    char back[16] = {};
    // pread reads the descriptor directly, bypassing the stream, so 8 bytes there show the flush
    // happened.
    EXPECT_EQ(pread(fileno(file), back, sizeof back - 1, 0), 8);
    EXPECT_STREQ(back, "buffered");
    std::fclose(file);

    errno = 0;
    // A null stream is refused with errno set to EBADF.
    EXPECT_NE(sysutl_fsync_fptr(nullptr), 0);
    EXPECT_EQ(errno, EBADF);
}

}  // namespace
