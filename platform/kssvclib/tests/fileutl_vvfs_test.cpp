/*
 * Checks which path names fileutl_is_vvfs_pn treats as inside the view file system: first under
 * the default root in the fresh home, then under a root read from vvfs/root, then through drive
 * letters mapped in config/drives.
 */
#include "kssvclib/fileutl_vvfs.h"

#include <gtest/gtest.h>

#include <string>

#include "hvtest/fresh_home.h"

namespace {

using FileutlVvfs = FreshHome;

TEST_F(FileutlVvfs, TheViewRootAndMappedDrivesOnly) {
    const std::string root = path("vvfs/view");
    EXPECT_TRUE(fileutl_is_vvfs_pn(root.c_str()));
    EXPECT_TRUE(fileutl_is_vvfs_pn((root + "/v1/vobs/p").c_str()));
    EXPECT_TRUE(fileutl_is_vvfs_pn((root + "\\v1").c_str()));
    // The text after the root must start at a component boundary, so a name that only shares the
    // root's characters does not count.
    EXPECT_FALSE(fileutl_is_vvfs_pn((root + "x/v1").c_str()));
    EXPECT_FALSE(fileutl_is_vvfs_pn("/vobs/p"));
    EXPECT_FALSE(fileutl_is_vvfs_pn(""));

    // The test expects the trailing space and newline to be dropped, so the root reads back as
    // "/views".
    write_file("vvfs/root", "/views \n");
    char buffer[64];
    ASSERT_EQ(fileutl_vvfs_root(buffer, sizeof buffer), 0);
    EXPECT_STREQ(buffer, "/views");
    EXPECT_TRUE(fileutl_is_vvfs_pn("/views/v1/vobs/p"));
    // Once vvfs/root names a root, the default root no longer matches.
    EXPECT_FALSE(fileutl_is_vvfs_pn((root + "/v1").c_str()));
    char small[4];
    // "/views" needs 7 bytes with its terminator, so a 4-byte buffer must give a nonzero result.
    EXPECT_NE(fileutl_vvfs_root(small, sizeof small), 0);

    write_file("config/drives", "M: /views\n");
    // The drive letter matches in either case, and either separator is accepted after it.
    EXPECT_TRUE(fileutl_is_vvfs_pn("M:\\v1\\vobs\\p"));
    EXPECT_TRUE(fileutl_is_vvfs_pn("m:/v1"));
    EXPECT_FALSE(fileutl_is_vvfs_pn("N:\\v1"));
}

}  // namespace
