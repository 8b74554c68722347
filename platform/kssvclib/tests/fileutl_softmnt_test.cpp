/*
 * Feeds fileutl_is_softmnt_in a mounts-format table and checks that the longest mount point that
 * is a whole-component prefix of the path decides. An nfs mount with the exact option soft counts,
 * while softer, hard and a tmpfs marked soft do not.
 */
#include "kssvclib/fileutl_softmnt.h"

#include <gtest/gtest.h>

#include <string>

#include "hvtest/fresh_home.h"

namespace {

using FileutlSoftmnt = FreshHome;

TEST_F(FileutlSoftmnt, TheInnermostMountHoldingThePathDecides) {
    const std::string table = path("mounts");
    write_file("mounts",
               "/dev/sda1 / ext4 rw,relatime 0 0\n"
               "srv:/export /net nfs4 rw,soft,timeo=600 0 0\n"
               "srv:/hard /net/hard nfs rw,hard 0 0\n"
               "srv:/softer /nets nfs rw,softer 0 0\n"
               "tmpfs /net/soft/tmp tmpfs rw,soft 0 0\n");
    struct Case {
        const char *path;
        int soft;
    };
    for (const Case &test : {Case{"/net", 1}, Case{"/net/vobs/a.vbs", 1}, Case{"/net/hard/a", 0},
                             Case{"/nets/a", 0}, Case{"/net/soft/tmp/x", 0}, Case{"/home/a", 0},
                             Case{"relative/a", 0}}) {
        EXPECT_EQ(fileutl_is_softmnt_in(test.path, table.c_str()), test.soft) << test.path;
    }
    // A relative path, and a table file that does not exist, both give 0.
    EXPECT_EQ(fileutl_is_softmnt_in("/net/a", path("absent").c_str()), 0);
}

}  // namespace
