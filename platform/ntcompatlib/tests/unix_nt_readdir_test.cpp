#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "ntcompatlib/unix_nt_readdir.h"

namespace {

// The directory is opened through a backslash, and every entry is listed, "." and ".." included.
TEST(UnixNtReaddir, ReadsEveryEntryByEitherSeparator) {
    const std::string dir = (std::filesystem::temp_directory_path() / ("hv_readdir_" + std::to_string(getpid()))).string();
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir + "/sub/inner");
    std::ofstream(dir + "/sub/a") << "a";
    std::string system_form = dir + "\\sub";
    DIR *stream = unix_nt_opendir(system_form.c_str());
    ASSERT_NE(stream, nullptr);
    std::set<std::string> names;
    while (const struct dirent *entry = unix_nt_readdir(stream)) names.insert(entry->d_name);
    // The end of the stream is told apart from an error by errno staying 0.
    EXPECT_EQ(errno, 0);
    // A set is compared, so the order of entries does not matter.
    EXPECT_EQ(names, (std::set<std::string>{".", "..", "a", "inner"}));
    EXPECT_EQ(unix_nt_closedir(stream), 0);

    errno = 0;
    // A missing directory gives ENOENT; null stream arguments give EINVAL, and closing null
    // returns -1.
    EXPECT_EQ(unix_nt_opendir((dir + "\\none").c_str()), nullptr);
    EXPECT_EQ(errno, ENOENT);
    EXPECT_EQ(unix_nt_opendir(nullptr), nullptr);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(unix_nt_readdir(nullptr), nullptr);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(unix_nt_closedir(nullptr), -1);
    std::filesystem::remove_all(dir);
}

}  // namespace
