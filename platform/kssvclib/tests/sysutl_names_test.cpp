// User and group names to SIDs and back.
#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "kssvclib/sysutl.h"

namespace {

TEST(SysutlNames, RoundTripsTheCallersUserAndGroup) {
    const struct passwd *me = getpwuid(getuid());
    if (me == nullptr) GTEST_SKIP() << "no user database entry";
    const std::string user = me->pw_name;
    credutl_sid_t sid{};
    // Form 1 looks the user up by name, and the SID text is S-1-22-1 followed by the numeric uid.
    ASSERT_EQ(sysutl_user_to_usid(user.c_str(), 1, &sid), 0);
    char text[CREDUTL_SID_STR_SIZE];
    ASSERT_EQ(credutl_sid_to_str(&sid, text, sizeof text), 0);
    EXPECT_EQ(std::string(text), "S-1-22-1-" + std::to_string(getuid()));
    char name[256];
    // Forms 1 through 3 all give the name back when the user exists.
    for (int form = 1; form <= 3; ++form) {
        ASSERT_EQ(sysutl_usid_to_user(&sid, form, sizeof name, name), 0);
        EXPECT_EQ(user, name);
    }
    // Form 0 takes SID text, as UnknownIdsByForm shows, so a plain user name is not found and
    // gives 2.
    EXPECT_EQ(sysutl_user_to_usid(user.c_str(), 0, &sid), 2);
    const struct group *group = getgrgid(getgid());
    // Without a group entry for the gid, the group half is skipped.
    if (group == nullptr) return;
    ASSERT_EQ(sysutl_group_to_gsid(group->gr_name, 1, &sid), 0);
    ASSERT_EQ(sysutl_gsid_to_group(&sid, 3, sizeof name, name), 0);
    EXPECT_STREQ(name, group->gr_name);
}

// The process's own SIDs name what the name calls report, so either can stand in for the other.
TEST(SysutlNames, TheProcessSidsAreTheEffectiveIdsAndNameTheProcessNames) {
    char text[CREDUTL_SID_STR_SIZE];
    // The process SIDs carry the effective ids: S-1-22-1 for the user and S-1-22-2 for the group.
    ASSERT_EQ(credutl_sid_to_str(sysutl_myusid(), text, sizeof text), 0);
    EXPECT_EQ(std::string(text), "S-1-22-1-" + std::to_string(geteuid()));
    ASSERT_EQ(credutl_sid_to_str(sysutl_mygsid(), text, sizeof text), 0);
    EXPECT_EQ(std::string(text), "S-1-22-2-" + std::to_string(getegid()));
    char name[256];
    // Each name is compared only when the process has one.
    if (sysutl_myloginname() != nullptr) {
        ASSERT_EQ(sysutl_usid_to_user(sysutl_myusid(), 1, sizeof name, name), 0);
        EXPECT_STREQ(name, sysutl_myloginname());
    }
    if (sysutl_mygroupname() != nullptr) {
        ASSERT_EQ(sysutl_gsid_to_group(sysutl_mygsid(), 1, sizeof name, name), 0);
        EXPECT_STREQ(name, sysutl_mygroupname());
    }
}

TEST(SysutlNames, UnknownIdsByForm) {
    credutl_sid_t sid{};
    // Form 0 parses SID text, so an id with no user entry still yields a SID.
    ASSERT_EQ(sysutl_user_to_usid("S-1-22-1-3999999", 0, &sid), 0);
    char name[64] = "x";
    // Form 1 needs a real user, so it fails with 2 and clears the name.
    EXPECT_EQ(sysutl_usid_to_user(&sid, 1, sizeof name, name), 2);
    EXPECT_STREQ(name, "");
    // Form 2 falls back to the numeric id, and form 3 to the full SID text.
    EXPECT_EQ(sysutl_usid_to_user(&sid, 2, sizeof name, name), 0);
    EXPECT_STREQ(name, "3999999");
    EXPECT_EQ(sysutl_usid_to_user(&sid, 3, sizeof name, name), 0);
    EXPECT_STREQ(name, "S-1-22-1-3999999");
    char small[4];
    // Four bytes cannot hold the 16-character SID text, and form 4 is not accepted; each case has
    // its own status.
    EXPECT_EQ(sysutl_usid_to_user(&sid, 3, sizeof small, small), 1084);
    EXPECT_EQ(sysutl_usid_to_user(&sid, 4, sizeof name, name), 1072);
    // Unknown names give 2 for users and groups alike.
    EXPECT_EQ(sysutl_user_to_usid("no-such-user-hv", 1, &sid), 2);
    EXPECT_EQ(sysutl_group_to_gsid("no-such-group-hv", 1, &sid), 2);
}

}  // namespace
