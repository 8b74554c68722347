/*
 * Checks that sysutl_get_umask, sysutl_set_umask and sysutl_restore_umask save one earlier mask
 * for a single restore. Also checks that fileutl_tmpfile_ext creates a private temporary file
 * named from a prefix and an extension and reports its path.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "kssvclib/fileutl_tmpfile.h"
#include "kssvclib/sysutl_umask.h"

namespace {

TEST(SysutlUmask, SetAndRestore) {
    // Sets a known starting mask of 027 and keeps the process's mask, which is put back at the
    // end.
    const mode_t before = umask(027);
    mode_t mask = 0;
    ASSERT_EQ(sysutl_get_umask(&mask), 0);
    EXPECT_EQ(mask, 027u);
    ASSERT_EQ(sysutl_set_umask(mask | 0133), 0);
    ASSERT_EQ(sysutl_get_umask(&mask), 0);
    EXPECT_EQ(mask, 0137u);  // bitwise: 027 + 0133 would have carried into 0162
    ASSERT_EQ(sysutl_restore_umask(), 0);
    ASSERT_EQ(sysutl_get_umask(&mask), 0);
    EXPECT_EQ(mask, 027u);
    // The first restore uses up the saved mask, so a second restore fails.
    EXPECT_EQ(sysutl_restore_umask(), -1);
    EXPECT_EQ(sysutl_get_umask(nullptr), -1);
    umask(before);
}

TEST(FileutlTmpfile, PrefixExtensionAndSize) {
    char path[1024];
    FILE *file = fileutl_tmpfile_ext("pre", "viewdef", 0, path, sizeof path);
    ASSERT_NE(file, nullptr);
    std::fclose(file);
    const std::string name = std::filesystem::path(path).filename().string();
    EXPECT_EQ(name.rfind("pre", 0), 0u);
    // The last 8 characters are the dot and 'viewdef'.
    EXPECT_EQ(name.substr(name.size() - 8), ".viewdef");
    struct stat status{};
    ASSERT_EQ(stat(path, &status), 0);
    // The created file is readable and writable only by its owner.
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    std::remove(path);
    char small[8];
    // With a null prefix and an 8-byte path buffer, no file is returned.
    EXPECT_EQ(fileutl_tmpfile_ext(nullptr, "viewdef", 0, small, sizeof small), nullptr);

    // A prefix with a directory part, in the system's form, places the file there.
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("hv_tmpdir_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    // The prefix ends in a backslash, taken as a separator, so the file is made inside dir.
    const std::string prefix = dir.string() + "\\";
    file = fileutl_tmpfile_ext(prefix.c_str(), "view", 0, path, sizeof path);
    ASSERT_NE(file, nullptr);
    std::fclose(file);
    EXPECT_EQ(std::filesystem::path(path).parent_path(), dir);
    EXPECT_EQ(std::filesystem::path(path).extension(), ".view");
    std::filesystem::remove_all(dir);
}

}  // namespace
