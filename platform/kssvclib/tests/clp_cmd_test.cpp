// Recorded command texts, numeric credentials and host name syntax.
#include <gtest/gtest.h>

#include <string>

#include "kssvclib/clp.h"
#include "kssvclib/credutl.h"
#include "kssvclib/server_fsobj.h"

namespace {

// Each marker remembers which recorded text it has already been given: a read returns the latest
// text once, then null until a new text is recorded.
TEST(ClpRecord, EveryMarkerSeesEachNewCommandOnce) {
    uint32_t early = 0;
    uint32_t late = 0;
    // The command line, or what an earlier test of this process recorded.
    ASSERT_NE(clp_get_cmd_stack(&early), nullptr) << "a new marker sees the current text";
    // Records the text the markers should see next.
    ASSERT_EQ(clp_record_command("describe -long foo"), TBS_ST_OK);
    EXPECT_STREQ(clp_get_cmd_stack(&early), "describe -long foo");
    // A second read with the same marker gets null, since nothing new was recorded.
    EXPECT_EQ(clp_get_cmd_stack(&early), nullptr);
    // A marker that was never used still sees the latest text once.
    EXPECT_STREQ(clp_get_cmd_stack(&late), "describe -long foo") << "a new marker sees the latest text";
    EXPECT_EQ(clp_get_cmd_stack(&late), nullptr);

    ASSERT_EQ(clp_record_command("ls"), TBS_ST_OK);
    ASSERT_EQ(clp_record_command("lsvtree x"), TBS_ST_OK);
    // Two texts were recorded between reads, but the marker gets only the later one.
    EXPECT_STREQ(clp_get_cmd_stack(&early), "lsvtree x") << "only the latest text is told";
    EXPECT_EQ(clp_record_command(nullptr), TBS_ST_INVALID_ARG);
    EXPECT_EQ(clp_get_cmd_stack(&early), nullptr) << "a refused record is no new command";
}

TEST(CredutlNumeric, PosixSidsGiveTheirIds) {
    credutl_sid_credentials_t sids{};
    credutl_uid_to_sid(1234, &sids.user);
    credutl_gid_to_sid(77, &sids.group);
    // Preset to -1, so the test can see whether a call wrote anything.
    credutl_credentials_t ids{-1, -1};
    ASSERT_EQ(credutl_sid_credentials_to_credentials(&sids, &ids), TBS_ST_OK);
    EXPECT_EQ(ids.uid, 1234);
    EXPECT_EQ(ids.gid, 77);

    // A user SID in the group place, or a SID of another authority, is refused untouched.
    credutl_sid_credentials_t swapped = sids;
    // The user's SID in the group slot must be refused, even though it is a valid SID.
    swapped.group = sids.user;
    credutl_credentials_t untouched{-1, -1};
    EXPECT_EQ(credutl_sid_credentials_to_credentials(&swapped, &untouched), TBS_ST_INVALID_ARG);
    credutl_sid_credentials_t foreign = sids;
    // A SID of another authority has no POSIX id and must be refused as well.
    ASSERT_EQ(credutl_str_to_sid("S-1-5-21-1000", &foreign.user), TBS_ST_OK);
    EXPECT_EQ(credutl_sid_credentials_to_credentials(&foreign, &untouched), TBS_ST_INVALID_ARG);
    // The uid is still -1 after both refusals, so nothing was written.
    EXPECT_EQ(untouched.uid, -1);
}

// Names must be dot-separated labels of letters, digits and inner hyphens; an empty label, an edge
// hyphen, a trailing dot or other characters are refused.
TEST(ServerHostname, SyntaxOfHostNames) {
    const struct {
        const char *host;
        int status;
    } cases[] = {
        {"hvhost1", 0}, {"a.b-c.example", 0}, {"x1", 0}, {"", TBS_ST_INVALID_ARG}, {"-lead", TBS_ST_INVALID_ARG},
        {"trail-", TBS_ST_INVALID_ARG}, {"a..b", TBS_ST_INVALID_ARG}, {"a.", TBS_ST_INVALID_ARG},
        {"sp ace", TBS_ST_INVALID_ARG}, {"semi;colon", TBS_ST_INVALID_ARG},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(server_validate_hostname(c.host), c.status) << c.host;
    }
    EXPECT_EQ(server_validate_hostname(nullptr), TBS_ST_INVALID_ARG);
    // Checks the length limit at its boundary: 64 characters are refused and 63 are accepted.
    EXPECT_EQ(server_validate_hostname(std::string(64, 'a').c_str()), TBS_ST_INVALID_ARG);
    EXPECT_EQ(server_validate_hostname(std::string(63, 'a').c_str()), 0);
}

}  // namespace
