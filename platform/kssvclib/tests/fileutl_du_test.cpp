// Disk usage of a directory tree, and flat credentials made from a user and a group.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "kssvclib/credutl_init.h"
#include "kssvclib/fileutl.h"
#include "kssvclib/fileutl_du.h"

namespace {

namespace fs = std::filesystem;

// Builds files of 1000, 200 and 30 bytes at three depths plus a relative symlink to top.bin.
// dir_size reads a directory's own st_size, which differs between file systems, so the expected
// sums are computed rather than fixed.
class FileutlDu : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = fs::temp_directory_path() / ("fileutl_du_" + std::to_string(getpid()));
        fs::remove_all(root_);
        fs::create_directories(root_ / "sub" / "deeper");
        std::ofstream(root_ / "top.bin") << std::string(1000, 'a');
        std::ofstream(root_ / "sub" / "mid.bin") << std::string(200, 'b');
        std::ofstream(root_ / "sub" / "deeper" / "low.bin") << std::string(30, 'c');
        fs::create_symlink("top.bin", root_ / "link");
    }
    void TearDown() override { fs::remove_all(root_); }
    double dir_size(const fs::path &path) const {
        struct stat status {};
        EXPECT_EQ(stat(path.c_str(), &status), 0);
        return static_cast<double>(status.st_size);
    }

    fs::path root_;
};

TEST_F(FileutlDu, FlagsChooseDepthAndDirectories) {
    // The link counts as itself: its size is the length of its target text, 7 bytes, not the 1000
    // of top.bin.
    const double link = static_cast<double>(std::string("top.bin").size());
    const double dirs = dir_size(root_) + dir_size(root_ / "sub") + dir_size(root_ / "sub" / "deeper");
    const struct {
        int flags;
        double expected;
    } cases[] = {
        {0, 1000 + link},
        {FILEUTL_DU_TREE, 1230 + link},
        {FILEUTL_DU_TREE | FILEUTL_DU_DIRS, 1230 + link + dirs},
        {FILEUTL_DU_DIRS, 1000 + link + dir_size(root_) + dir_size(root_ / "sub")},
    };
    // Flag 0 sums only the entries directly in the root; FILEUTL_DU_TREE descends to every depth;
    // FILEUTL_DU_DIRS adds directory sizes, and without the tree flag only those of the root and
    // its immediate subdirectories, not deeper.
    for (const auto &c : cases) {
        double size = -1;
        ASSERT_EQ(fileutl_du(root_.c_str(), c.flags, &size), 0) << c.flags;
        EXPECT_EQ(size, c.expected) << c.flags;
    }
    // Backslash separators are accepted; the sub tree alone is 200 + 30 = 230 bytes.
    const std::string backslashed = root_.string() + "\\sub";
    double size = -1;
    ASSERT_EQ(fileutl_du(backslashed.c_str(), FILEUTL_DU_TREE, &size), 0);
    EXPECT_EQ(size, 230);
}

TEST_F(FileutlDu, AMissingDirectoryFails) {
    double size = -1;
    EXPECT_EQ(fileutl_du((root_ / "absent").c_str(), FILEUTL_DU_TREE, &size), FILEUTL_ERRNO_FAILURE);
    EXPECT_EQ(errno, ENOENT);
    // The size is reset to 0 even though the call fails.
    EXPECT_EQ(size, 0);
}

// The made credentials take the given user and group but the caller's own supplementary groups, in
// the same order; a null target or a null user is rejected with TBS_ST_INVALID_ARG.
TEST(CredutlInit, TheGivenUserAndGroupWithTheCallersFurtherGroups) {
    credutl_sid_t user;
    credutl_sid_t group;
    credutl_uid_to_sid(4242, &user);
    credutl_gid_to_sid(4343, &group);
    credutl_sid_credentials_t mine{};
    ASSERT_EQ(credutl_get_sid_credentials(&mine), TBS_ST_OK);
    credutl_sid_credentials_t made{};
    ASSERT_EQ(credutl_init_sid_credentials(&made, &user, &group), TBS_ST_OK);
    EXPECT_TRUE(credutl_sid_eq(&made.user, &user));
    EXPECT_TRUE(credutl_sid_eq(&made.group, &group));
    ASSERT_EQ(made.group_count, mine.group_count);
    for (uint32_t i = 0; i < made.group_count; ++i) {
        EXPECT_TRUE(credutl_sid_eq(&made.groups[i], &mine.groups[i]));
    }
    EXPECT_EQ(credutl_init_sid_credentials(nullptr, &user, &group), TBS_ST_INVALID_ARG);
    EXPECT_EQ(credutl_init_sid_credentials(&made, nullptr, &group), TBS_ST_INVALID_ARG);
}

}  // namespace
