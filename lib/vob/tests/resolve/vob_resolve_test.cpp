// Path-name resolution over a mounted test VOB and the view double of resolve_fixture.h (the
// same through the view client and the stand-in driver: vob_resolve_view_test.cpp).
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <string>

#include "hvtest/messages.h"
#include "resolve/resolve_fixture.h"
#include "vobstorlib/vob_resolve.h"
#include "vobstorlib/vob_utl_m.h"
#include "vvfsclilib/vvfs_mount.h"
#include "vvfsclilib/vvfs_standin.h"

namespace {

using vobtest::ResolvePaths;

// Branch paths use backslash separators. A missing branch is TBS_ST_NOT_FOUND whether quiet or
// not, and the output is cleared from its preset 1. The message is printed only when quiet is 0.
TEST_F(ResolvePaths, AMissingBranchIsNotFoundEitherWay) {
    for (const int quiet : {0, 1}) {
        hvtest::Messages messages;
        tbs_dbid_t branch = 1;
        EXPECT_EQ(vob_resolve_branch(vobh_, "hello.c", element_, "\\main\\nosuch", quiet, &branch), TBS_ST_NOT_FOUND);
        EXPECT_EQ(branch, 0u);
        EXPECT_EQ(messages.err.find("Branch \"\\main\\nosuch\" not found for element \"hello.c\".\n") !=
                      std::string::npos,
                  quiet == 0)
            << messages.err;
    }
    tbs_dbid_t branch = 0;
    EXPECT_EQ(vob_resolve_branch(vobh_, "hello.c", element_, "\\main\\dev", 1, &branch), TBS_ST_OK);
    EXPECT_EQ(branch, dev_);
}

// The first missing component of the path is a, so the nearest VOB directory is the root's
// version, and the rest comes back as "a\b\c", joined with backslashes. For the root itself the
// rest is empty. A 4-byte buffer cannot hold the 6 bytes of that rest, so the call fails and also
// clears the VOB handle.
TEST_F(ResolvePaths, TheNearestVobDirectoryAndTheMissingRest) {
    vob_vob_h_t vobh = nullptr;
    tbs_dbid_t dir_version = 0;
    // Preset so the check shows that the rest is written.
    char rest[64] = "x";
    ASSERT_EQ(vob_resolve_dir_split_pn((root_ + "/a/b/c").c_str(), 0, 0, 0, &vobh, &dir_version, sizeof rest, rest),
              TBS_ST_OK);
    EXPECT_EQ(vobh, vobh_);
    EXPECT_EQ(dir_version, root_version_);
    EXPECT_STREQ(rest, "a\\b\\c");

    ASSERT_EQ(vob_resolve_dir_split_name(root_.c_str(), 0, 0, &vobh, &dir_version, sizeof rest, rest), TBS_ST_OK);
    EXPECT_STREQ(rest, "");

    char small[4];
    hvtest::Messages messages;
    EXPECT_EQ(vob_resolve_dir_split_pn((root_ + "/a/b/c").c_str(), 0, 0, 0, &vobh, &dir_version, sizeof small, small),
              TBS_ST_NAME_TOO_LONG);
    EXPECT_EQ(vobh, nullptr);
}

TEST_F(ResolvePaths, PathsOutsideEveryVob) {
    const std::string home = std::getenv("HELVANE_HOME");
    hvtest::Messages messages;
    vob_vob_h_t vobh = nullptr;
    tbs_dbid_t object = 0;
    // A null pathname is quietly not found by every resolver.
    EXPECT_EQ(vob_resolve_vob_obj(nullptr, 0, 0, &vobh, &object), TBS_ST_NOT_FOUND);
    EXPECT_EQ(vob_resolve_vob(nullptr, 0, &vobh), TBS_ST_NOT_FOUND);
    for (const auto resolve : {vob_resolve_elem, vob_resolve_ver}) {
        EXPECT_EQ(resolve(nullptr, 0, &vobh, &object), TBS_ST_NOT_FOUND);
    }
    EXPECT_EQ(vob_resolve_do(nullptr, 0, 0, &vobh, &object), TBS_ST_NOT_FOUND);
    char rest[8];
    EXPECT_EQ(vob_resolve_dir_split_pn(nullptr, 0, 0, 0, &vobh, &object, sizeof rest, rest), TBS_ST_NOT_FOUND);
    EXPECT_EQ(vob_resolve_abspn_cond(nullptr, rest, sizeof rest, 0), -1);
    EXPECT_EQ(messages.err, "");

    // Makes the VOB-info operation fail with TBS_ST_NO_PERMISSION until the reset. With quiet 1
    // this is reported as quietly not found; with quiet 0 the permission status comes through.
    vvfs_standin_fail(VVFS_OP_VOB_INFO, 0, TBS_ST_NO_PERMISSION, -1);
    EXPECT_EQ(vob_resolve_vob(root_.c_str(), 1, &vobh), TBS_ST_NOT_FOUND);
    EXPECT_EQ(messages.err, "");
    EXPECT_EQ(vob_resolve_vob(root_.c_str(), 0, &vobh), TBS_ST_NO_PERMISSION);
    vvfs_standin_reset();

    // Outside every mount the pathname is looked up in its directory's catalog, then reported.
    EXPECT_EQ(vob_resolve_vob_obj((home + "/config/host").c_str(), 0, 0, &vobh, &object), TBS_ST_FAILED);
    EXPECT_NE(messages.err.find("\"" + home + "/config/host\""), std::string::npos) << messages.err;
    // Without a driver nothing is in a VOB.
    std::ofstream(home + "/config/host") << "vvfs_ws_flags=1\n";
    EXPECT_EQ(vob_resolve_vob_obj((root_ + "/hello.c").c_str(), 0, 0, &vobh, &object), TBS_ST_NOT_APPLICABLE);
    EXPECT_NE(messages.err.find("Not an object in a vob: \"" + root_ + "/hello.c\".\n"), std::string::npos)
        << messages.err;

    EXPECT_EQ(vob_resolve_vob((home + "/config").c_str(), 0, &vobh), TBS_ST_FAILED);
    EXPECT_NE(messages.err.find("Unable to determine VOB for pathname \"" + home + "/config\".\n"), std::string::npos)
        << messages.err;
    ASSERT_EQ(vob_resolve_vob("/vobs/test", 0, &vobh), TBS_ST_OK);
    EXPECT_EQ(vobh, vobh_);
}

// A path that does not exist yet still gets its view, tag "mine" and the fixture's view uuid,
// through its parent directory. A path under no view fails with TBS_ST_NO_SUCH_FILE, and prints
// only when the second argument is 0. A 4-byte tag buffer makes the call fail as too long,
// reported as a failure to find the absolute pathname.
TEST_F(ResolvePaths, TheViewOfAPathOrOfItsParent) {
    hvtest::Messages messages;
    char tag[16] = "";
    tbs_uuid_t uuid{};
    ASSERT_EQ(vob_utl_get_view_from_path((root_ + "/not-yet.c").c_str(), 0, sizeof tag, tag, 0, nullptr, 0, nullptr, 0,
                                         nullptr, &uuid),
              TBS_ST_OK);
    EXPECT_STREQ(tag, "mine");
    EXPECT_EQ(tbs_uuid_cmp(&uuid, &view_uuid_), 0);

    EXPECT_EQ(vob_utl_get_view_from_path("/nowhere/x", 1, sizeof tag, tag, 0, nullptr, 0, nullptr, 0, nullptr, &uuid),
              TBS_ST_NO_SUCH_FILE);
    EXPECT_EQ(messages.err, "");
    EXPECT_EQ(vob_utl_get_view_from_path("/nowhere/x", 0, sizeof tag, tag, 0, nullptr, 0, nullptr, 0, nullptr, &uuid),
              TBS_ST_NO_SUCH_FILE);
    EXPECT_NE(messages.err.find("Unable to determine view for \"/nowhere/x\": "), std::string::npos) << messages.err;

    char small[4];
    EXPECT_EQ(vob_utl_get_view_from_path(root_.c_str(), 0, sizeof small, small, 0, nullptr, 0, nullptr, 0, nullptr,
                                         &uuid),
              TBS_ST_NAME_TOO_LONG);
    EXPECT_NE(messages.err.find("Unable to determine absolute pathname for \"" + root_ + "\""), std::string::npos)
        << messages.err;
}

// Tests of vob_resolve_abspn_cond that need no VOB.
class AbsoluteForms : public ::testing::Test {};

// The last argument decides whether the whole path must exist: with 1, a missing path gives -1 and
// ENOENT; with 0, the missing tail is appended to the existing prefix with backslashes. A relative
// name is placed under the working directory, and "/no-such-top" comes back unchanged. An empty
// name returns 0 without writing the output, and an 8-byte buffer gives -1 and ENAMETOOLONG.
TEST_F(AbsoluteForms, ATailThatNeedNotExist) {
    char cwd[1024];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    char out[1024] = "untouched";
    EXPECT_EQ(vob_resolve_abspn_cond("", out, sizeof out, 0), 0);
    EXPECT_STREQ(out, "untouched");

    ASSERT_EQ(vob_resolve_abspn_cond("/tmp", out, sizeof out, 1), 0);
    EXPECT_STREQ(out, "/tmp");
    ASSERT_EQ(vob_resolve_abspn_cond("/tmp/no-such-dir-here/leaf", out, sizeof out, 0), 0);
    EXPECT_STREQ(out, "/tmp\\no-such-dir-here\\leaf");
    ASSERT_EQ(vob_resolve_abspn_cond("no-such-name-here", out, sizeof out, 0), 0);
    EXPECT_EQ(std::string(out), std::string(cwd) + "\\no-such-name-here");
    ASSERT_EQ(vob_resolve_abspn_cond("/no-such-top", out, sizeof out, 0), 0);
    EXPECT_STREQ(out, "/no-such-top");

    // errno is cleared first so the check sees the value this call sets.
    errno = 0;
    EXPECT_EQ(vob_resolve_abspn_cond("/tmp/no-such-dir-here", out, sizeof out, 1), -1);
    EXPECT_EQ(errno, ENOENT);
    char small[8];
    errno = 0;
    EXPECT_EQ(vob_resolve_abspn_cond("/tmp/no-such-dir-here", small, sizeof small, 0), -1);
    EXPECT_EQ(errno, ENAMETOOLONG);
}

}  // namespace
