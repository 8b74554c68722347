/*
 * Checks three host-identity queries against a fresh home: the platform name, the domain and the
 * user identity. Each copies its value into a caller buffer. When the buffer is too small, each
 * returns a name-too-long status and leaves an empty string rather than a truncated one.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "hvtest/fresh_home.h"
#include "kssvclib/credutl.h"
#include "tbssvclib/tbs_platform.h"

namespace {

using PlatformInfo = FreshHome;

TEST_F(PlatformInfo, TheHostSettingElseLinuxAndNothingHalfCopied) {
    char name[32];
    ASSERT_EQ(tbs_platform_info(name, sizeof name), TBS_ST_OK);
    EXPECT_STREQ(name, "Linux");
    // The platform line overrides the Linux default, and an empty value falls back to that default
    // again.
    write_file("config/host", "domain=x\nplatform=Windows NT\n");
    ASSERT_EQ(tbs_platform_info(name, sizeof name), TBS_ST_OK);
    EXPECT_STREQ(name, "Windows NT");
    // "Windows NT" needs 11 bytes with its terminator, so a 4-byte buffer is refused and left as
    // an empty string.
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
    // The value must match what credutl_get_domain reports.
    EXPECT_STREQ(id, credutl_get_domain());
    char small[8] = "abcdefg";
    // "corp.example" is 12 characters, too long for 8 bytes.
    EXPECT_EQ(tbs_get_my_domain_id(small, sizeof small), TBS_ST_NAME_TOO_LONG);
    EXPECT_STREQ(small, "");
}

TEST_F(PlatformInfo, TheUserIdentityIsTheEffectiveUsersSidTextAndNothingHalfCopied) {
    char identity[64];
    ASSERT_EQ(tbs_get_my_user_identity(identity, sizeof identity), TBS_ST_OK);
    EXPECT_EQ(std::string(identity), "S-1-22-1-" + std::to_string(geteuid()));
    const size_t length = std::strlen(identity);
    // A buffer of exactly length+1 bytes must succeed and one of length bytes must fail, which
    // puts the terminator into the size check. The X filling shows whether the buffer was
    // rewritten.
    std::vector<char> exact(length + 1, 'X');
    EXPECT_EQ(tbs_get_my_user_identity(exact.data(), exact.size()), TBS_ST_OK);
    EXPECT_STREQ(exact.data(), identity);
    std::vector<char> short_by_one(length, 'X');
    EXPECT_EQ(tbs_get_my_user_identity(short_by_one.data(), short_by_one.size()), TBS_ST_NAME_TOO_LONG);
    EXPECT_STREQ(short_by_one.data(), "");
    // A null buffer of size 0 counts as too small, not as an invalid argument.
    EXPECT_EQ(tbs_get_my_user_identity(nullptr, 0), TBS_ST_NAME_TOO_LONG);
}

}  // namespace
