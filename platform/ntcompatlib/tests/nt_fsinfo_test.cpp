/*
 * Tests the filesystem information calls using the FreshHome fixture's path() and write_file(). It
 * covers drive and filesystem types for existing and missing paths, pinging unknown hosts, mapping
 * Windows error codes to errno, chmod through a backslash path, and converting UTF-8 pathnames to
 * wide form. The wide paths are then used to copy a file with and without overwriting.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "hvtest/fresh_home.h"
#include "ntcompatlib/nt_fsinfo.h"

namespace {

using NtFsinfo = FreshHome;

TEST_F(NtFsinfo, TheFileSystemOfAPathnameOrOfItsNearestDirectory) {
    // A path not made yet still reports a fixed drive, like the existing home.
    EXPECT_EQ(nt_get_drive_type(path("").c_str()), NT_DRIVE_FIXED);
    EXPECT_EQ(nt_get_drive_type(path("not/yet/made").c_str()), NT_DRIVE_FIXED);
    // The backslash form is accepted, and a real path does not fail while null gives -1.
    EXPECT_EQ(nt_get_fs_type(path("not\\yet").c_str()), 0);
    EXPECT_EQ(nt_get_drive_type(nullptr), NT_DRIVE_UNKNOWN);
    EXPECT_EQ(nt_get_fs_type(nullptr), -1);
}

TEST_F(NtFsinfo, UnknownHostsDoNotAnswer) {
    EXPECT_EQ(ntx_ping_host("no-such-host"), 0);
    EXPECT_EQ(ntx_ping_host(""), 0);
    EXPECT_EQ(ntx_ping_host(nullptr), 0);
}

TEST_F(NtFsinfo, WindowsErrorCodesAndPermissionBits) {
    struct Case {
        long code;
        int error;
    };
    // Each pair is a Windows code and its expected errno. Codes 0 and 259 both map to 0, and 4
    // maps to EIO.
    for (const Case c : {Case{0, 0}, Case{2, ENOENT}, Case{5, EACCES}, Case{14, ENOMEM}, Case{67, ENOENT},
                         Case{80, EEXIST}, Case{87, EINVAL}, Case{111, ENAMETOOLONG}, Case{259, 0}, Case{4, EIO}}) {
        EXPECT_EQ(nt_win32error2errno(c.code), c.error) << c.code;
    }
    write_file("f", "x");
    // The path is the home followed by a backslash and f, so the mode change must reach the file
    // through a backslash separator.
    ASSERT_EQ(unix_nt_chmod((path("") + "\\f").c_str(), 0444), 0);
    struct stat status {};
    ASSERT_EQ(stat(path("f").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0444u);
    EXPECT_EQ(unix_nt_chmod(path("absent").c_str(), 0444), -1);
    EXPECT_EQ(errno, ENOENT);
}

TEST_F(NtFsinfo, WidePathnamesAndTheirFileCopy) {
    nt_wchar_t wide[1024];
    // UTF-8 becomes UTF-16. The two-byte sequence gives the single unit 0xe9, and the four-byte
    // sequence gives the pair 0xd83d 0xde00.
    ASSERT_EQ(nt_get_wide_path("a\xc3\xa9\xf0\x9f\x98\x80", wide, 1024), 0);
    const nt_wchar_t expected[] = {'a', 0xe9, 0xd83d, 0xde00, 0};
    EXPECT_EQ(std::memcmp(wide, expected, sizeof expected), 0);
    // abc needs 4 units with the terminator, so size 3 fails with 111 and leaves an empty string.
    EXPECT_EQ(nt_get_wide_path("abc", wide, 3), 111);
    EXPECT_EQ(wide[0], 0);
    // Invalid UTF-8 and a null input both return 87.
    EXPECT_EQ(nt_get_wide_path("\xff", wide, 1024), 87);
    EXPECT_EQ(nt_get_wide_path(nullptr, wide, 1024), 87);

    write_file("src", "new data");
    write_file("dst", "old, longer data");
    nt_wchar_t from[1024];
    nt_wchar_t to[1024];
    ASSERT_EQ(nt_get_wide_path((path("") + "\\src").c_str(), from, 1024), 0);
    ASSERT_EQ(nt_get_wide_path(path("dst").c_str(), to, 1024), 0);
    // With the third argument 1, an existing destination makes the copy fail with 80. With 0, it
    // is overwritten, and the shorter source replaces the longer content completely.
    EXPECT_EQ(nt_copy_file_wide(from, to, 1), 80);
    ASSERT_EQ(nt_copy_file_wide(from, to, 0), 0);
    std::ifstream copied(path("dst"));
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(copied), {}), "new data");
    ASSERT_EQ(nt_get_wide_path(path("absent").c_str(), from, 1024), 0);
    // A missing source returns 2, which nt_win32error2errno turns into ENOENT.
    EXPECT_EQ(nt_copy_file_wide(from, to, 0), 2);
    EXPECT_EQ(nt_win32error2errno(nt_copy_file_wide(from, to, 0)), ENOENT);
}

}  // namespace
