#include <gtest/gtest.h>

#include "hvtest/fresh_home.h"
#include "kssvclib/credutl.h"
#include "tbssvclib/tbs_platform.h"

namespace {

using PlatformInfo = FreshHome;

TEST_F(PlatformInfo, TheHostSettingElseLinuxAndNothingHalfCopied) {
    char name[32];
    ASSERT_EQ(tbs_platform_info(name, sizeof name), TBS_ST_OK);
    EXPECT_STREQ(name, "Linux");
    write_file("config/host", "domain=x\nplatform=Windows NT\n");
    ASSERT_EQ(tbs_platform_info(name, sizeof name), TBS_ST_OK);
    EXPECT_STREQ(name, "Windows NT");
    char small[4] = "abc";
    EXPECT_EQ(tbs_platform_info(small, sizeof small), TBS_ST_NAME_TOO_LONG);
    EXPECT_STREQ(small, "");
    write_file("config/host", "platform=\n");
    ASSERT_EQ(tbs_platform_info(name, sizeof name), TBS_ST_OK);
    EXPECT_STREQ(name, "Linux");
}

TEST_F(PlatformInfo, TheDomainIsTheCredentialDomainAndNothingHalfCopied) {
    write_file("config/host", "domain=corp.example\n");
    char id[64];
    ASSERT_EQ(tbs_get_my_domain_id(id, sizeof id), TBS_ST_OK);
    EXPECT_STREQ(id, "corp.example");
    EXPECT_STREQ(id, credutl_get_domain());
    char small[8] = "abcdefg";
    EXPECT_EQ(tbs_get_my_domain_id(small, sizeof small), TBS_ST_NAME_TOO_LONG);
    EXPECT_STREQ(small, "");
}

}  // namespace
