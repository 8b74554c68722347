/*
 * Checks that unix_nt_mkdir creates a directory once, fails on the second try with errno 17,
 * accepts a backslash as the separator, and refuses a null path with EINVAL.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "ntcompatlib/unix_nt_dir.h"

namespace {

TEST(UnixNtMkdir, MakesOnceThenReportsExists) {
    // The process id keeps concurrent runs apart, and any leftover from an earlier run is removed
    // first.
    const std::string dir = (std::filesystem::temp_directory_path() / ("hv_mkdir_" + std::to_string(getpid()))).string();
    std::filesystem::remove_all(dir);
    ASSERT_EQ(unix_nt_mkdir(dir.c_str(), 0755), 0);
    EXPECT_TRUE(std::filesystem::is_directory(dir));
    errno = 0;
    EXPECT_LT(unix_nt_mkdir(dir.c_str(), 0755), 0);
    EXPECT_EQ(errno, 17);
    // Either separator.
    EXPECT_EQ(unix_nt_mkdir((dir + "\\sub").c_str(), 0755), 0);
    EXPECT_TRUE(std::filesystem::is_directory(dir + "/sub"));
    EXPECT_LT(unix_nt_mkdir(nullptr, 0755), 0);
    EXPECT_EQ(errno, EINVAL);
    std::filesystem::remove_all(dir);
}

}  // namespace
