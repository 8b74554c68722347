/*
 * Tests the text forms of credentials. These are fixed-buffer user and group SID strings with a
 * group count, plus a "whole" variant with a heap-allocated array of group strings. The tests
 * round-trip them through XDR using `hvtest::encode` and `hvtest::decode`, which produce or take
 * hex and return "FAIL" when encoding fails, and convert them to and from the binary SID
 * credential forms.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "hvtest/xdr_hex.h"
#include "kssvclib/credutl_string.h"

namespace {

TEST(CredutlStringTest, StringCredentialsRoundTrip) {
    credutl_string_credentials_t credentials{"S-1-22-1-1000", "S-1-22-2-100", 3};
    // Each XDR string is sent as a 4-byte big-endian length followed by its bytes, padded to a
    // multiple of four. The 13-byte user text therefore takes 16 bytes (three zero pad bytes), and
    // the 12-byte group text needs no padding.
    const std::string hex = hvtest::encode(xdr_credutl_string_credentials_t, &credentials);
    // Length 13 + "S-1-22-1-1000" padded, length 12 + text, count 3.
    EXPECT_EQ(hex, "0000000d532d312d32322d312d31303030000000"
                   "0000000c532d312d32322d322d313030"
                   "00000003");
    credutl_string_credentials_t back{};
    ASSERT_TRUE(hvtest::decode(xdr_credutl_string_credentials_t, hex, &back));
    EXPECT_STREQ(back.user, "S-1-22-1-1000");
    EXPECT_STREQ(back.group, "S-1-22-2-100");
    EXPECT_EQ(back.group_count, 3u);
}

TEST(CredutlStringTest, ATextThatFillsItsBufferWithoutATerminatorDoesNotEncode) {
    credutl_string_credentials_t credentials{};
    // The whole buffer is filled and has no terminator, so the encoder cannot find the string's
    // end and fails.
    std::memset(credentials.user, 'S', sizeof credentials.user);
    EXPECT_EQ(hvtest::encode(xdr_credutl_string_credentials_t, &credentials), "FAIL");
}

TEST(CredutlStringTest, WholeStringCredentialsRoundTripAndFree) {
    char first[] = "S-1-22-2-10";
    char second[] = "S-1-22-2-11";
    char *groups[] = {first, second};
    credutl_whole_string_credentials_t credentials{"S-1-22-1-1000", "S-1-22-2-100", 2, groups};
    const std::string hex = hvtest::encode(xdr_credutl_whole_string_credentials_t, &credentials);
    ASSERT_NE(hex, "FAIL");
    credutl_whole_string_credentials_t back{};
    ASSERT_TRUE(hvtest::decode(xdr_credutl_whole_string_credentials_t, hex, &back));
    ASSERT_EQ(back.group_count, 2u);
    EXPECT_STREQ(back.groups[1], "S-1-22-2-11");
    // Freeing releases the decoded group strings, sets `groups` to nullptr and sets the count to
    // 0.
    credutl_free_whole_string_credentials(&back);
    EXPECT_EQ(back.groups, nullptr);
    EXPECT_EQ(back.group_count, 0u);

    // A group list cut short fails and leaves nothing behind once freed.
    credutl_whole_string_credentials_t cut{};
    // Dropping 8 hex characters removes the last 4 bytes of the final group string. Decoding
    // fails, but whatever was allocated still has to be freed.
    EXPECT_FALSE(hvtest::decode(xdr_credutl_whole_string_credentials_t, hex.substr(0, hex.size() - 8), &cut));
    credutl_free_whole_string_credentials(&cut);

    // A nonzero group count with no `groups` array cannot be encoded.
    credutl_whole_string_credentials_t missing{"S-1-22-1-1", "S-1-22-2-1", 1, nullptr};
    EXPECT_EQ(hvtest::encode(xdr_credutl_whole_string_credentials_t, &missing), "FAIL");
}

TEST(CredutlStringTest, WholeStringCredentialsBecomeWholeCredentials) {
    char first[] = "S-1-22-2-10";
    char second[] = "S-1-5-21-9-513";
    char *groups[] = {first, second};
    const credutl_whole_string_credentials_t text{"S-1-22-1-1000", "S-1-22-2-100", 2, groups};
    credutl_whole_credentials_t whole{};
    // Each text is parsed into a binary SID, so the result compares equal to what
    // `credutl_str_to_sid` gives for the same text.
    ASSERT_EQ(credutl_whole_string_credentials_to_whole_credentials(&text, &whole), TBS_ST_OK);
    credutl_sid_t expected{};
    ASSERT_EQ(credutl_str_to_sid("S-1-22-1-1000", &expected), TBS_ST_OK);
    EXPECT_TRUE(credutl_sid_eq(&whole.user, &expected));
    ASSERT_EQ(whole.group_count, 2u);
    ASSERT_EQ(credutl_str_to_sid("S-1-5-21-9-513", &expected), TBS_ST_OK);
    EXPECT_TRUE(credutl_sid_eq(&whole.groups[1], &expected));
    credutl_free_whole_credentials(&whole);

    // A zero group count gives a null `groups` array, not an empty allocation.
    const credutl_whole_string_credentials_t none{"S-1-22-1-1000", "S-1-22-2-100", 0, nullptr};
    ASSERT_EQ(credutl_whole_string_credentials_to_whole_credentials(&none, &whole), TBS_ST_OK);
    EXPECT_EQ(whole.groups, nullptr);

    // Anything that is not a whole set of SIDs is refused and leaves the output empty.
    char bad[] = "S-1-x";
    char *bad_groups[] = {first, bad};
    // Refused inputs: a malformed group text, a user that is not SID text, a count with a null
    // array, and a count one above `CREDUTL_MAX_WHOLE_GROUPS`.
    const credutl_whole_string_credentials_t refused[] = {
        {"S-1-22-1-1000", "S-1-22-2-100", 2, bad_groups},
        {"nobody", "S-1-22-2-100", 0, nullptr},
        {"S-1-22-1-1000", "S-1-22-2-100", 1, nullptr},
        {"S-1-22-1-1000", "S-1-22-2-100", CREDUTL_MAX_WHOLE_GROUPS + 1, groups},
    };
    for (const auto &in : refused) {
        // The count is preset to 9 so the test shows that a refusal resets the output instead of
        // leaving it alone.
        whole.group_count = 9;
        EXPECT_EQ(credutl_whole_string_credentials_to_whole_credentials(&in, &whole), TBS_ST_INVALID_ARG) << in.user;
        EXPECT_EQ(whole.group_count, 0u);
        EXPECT_EQ(whole.groups, nullptr);
    }
}

TEST(CredutlStringTest, CredentialsBecomeTextForms) {
    credutl_sid_credentials_t flat{};
    credutl_uid_to_sid(1000, &flat.user);
    credutl_gid_to_sid(100, &flat.group);
    flat.group_count = 2;
    credutl_gid_to_sid(7, &flat.groups[0]);
    credutl_gid_to_sid(8, &flat.groups[1]);
    credutl_string_credentials_t text{};
    // The fixed text form keeps only the group count; the individual group SIDs are turned into
    // text only on the whole path below.
    ASSERT_EQ(credutl_sid_credentials_to_string_credentials(&flat, &text), TBS_ST_OK);
    EXPECT_STREQ(text.user, "S-1-22-1-1000");
    EXPECT_STREQ(text.group, "S-1-22-2-100");
    EXPECT_EQ(text.group_count, 2u);

    credutl_whole_credentials_t whole{};
    ASSERT_EQ(credutl_sid_credentials_to_whole(&flat, &whole), TBS_ST_OK);
    credutl_whole_string_credentials_t whole_text{};
    ASSERT_EQ(credutl_whole_credentials_to_whole_string_credentials(&whole, &whole_text), TBS_ST_OK);
    EXPECT_STREQ(whole_text.user, "S-1-22-1-1000");
    ASSERT_EQ(whole_text.group_count, 2u);
    // gid 8 becomes "S-1-22-2-8", the same S-1-22-2 prefix used for every gid.
    EXPECT_STREQ(whole_text.groups[1], "S-1-22-2-8");
    credutl_free_whole_string_credentials(&whole_text);
    credutl_free_whole_credentials(&whole);

    // The text form carries no group texts: widening keeps user and group only.
    ASSERT_EQ(credutl_string_credentials_to_whole_string_credentials(&text, &whole_text), TBS_ST_OK);
    EXPECT_STREQ(whole_text.group, "S-1-22-2-100");
    EXPECT_EQ(whole_text.group_count, 0u);
    EXPECT_EQ(whole_text.groups, nullptr);
    // Freeing the fixed text form resets its strings to empty.
    credutl_free_string_credentials(&text);
    EXPECT_STREQ(text.user, "");

    credutl_sid_credentials_t broken = flat;
    // A zeroed user SID is refused, and the output's group text is left empty rather than
    // half-filled.
    broken.user = credutl_sid_t{};
    EXPECT_EQ(credutl_sid_credentials_to_string_credentials(&broken, &text), TBS_ST_INVALID_ARG);
    EXPECT_STREQ(text.group, "");
    // Three groups claimed with no array behind them is refused.
    credutl_whole_credentials_t missing_groups{flat.user, flat.group, 3, nullptr};
    EXPECT_EQ(credutl_whole_credentials_to_whole_string_credentials(&missing_groups, &whole_text), TBS_ST_INVALID_ARG);
    EXPECT_EQ(credutl_string_credentials_to_whole_string_credentials(nullptr, &whole_text), TBS_ST_INVALID_ARG);
}

}  // namespace
