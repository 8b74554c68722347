/*
 * Checks how a parsed config spec is rendered back into text, one rule at a time or whole. The
 * fixture builds on cm_test::ParsedSpec: each test calls parse first, then format wraps
 * cfs_format_rule for a full or brief line, and dump_rule runs cfs_dump_rule under a
 * MessageCapture and joins the plain messages it emits. Expectations cover option spelling and
 * order in printed rules, values a rule takes from its enclosing time and mkbranch blocks, the
 * header of a whole dump, the fixed rule indexes, and failures that each emit one internal error.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cm/cfs.h"
#include "cm_test_util.h"
#include "kssvclib/date.h"
#include "tbssvclib/tbs_ids.h"

namespace {

using cm_test::MessageCapture;

class CfsDumpTest : public cm_test::ParsedSpec {
protected:
    // Writes the rule at index into a 512-byte buffer; brief selects the short form by passing 1
    // instead of 0 in the fourth argument, and the index is streamed into a failure so it names
    // the rule.
    std::string format(int index, bool brief = false) {
        char buffer[512];
        EXPECT_EQ(cfs_format_rule(spec_, index, 1, brief ? 1 : 0, sizeof buffer, buffer), TBS_ST_OK) << index;
        return buffer;
    }

    std::string dump_rule(unsigned int number) {
        MessageCapture messages;
        // The capture must be alive during the call to collect its output; the plain lines already
        // end in newlines, so joining them in order gives the dump text.
        EXPECT_EQ(cfs_dump_rule(spec_, number), TBS_ST_OK);
        std::string out;
        for (const std::string &line : messages.of_kind(IMSG_PLAIN)) out += line;
        return out;
    }

};

TEST_F(CfsDumpTest, RulesFormatBackInTheirSyntax) {
    parse("element -file * /main/LATEST -nocheckout\n"
          "mkbranch a -override\n"
          "element -directory -eltype text_file src/... /main/0 -mkbranch b -time 01-Feb-2021\n"
          "end mkbranch\n"
          "element out.o -config /vobs/x/out.o -select *.o -ci\n"
          "element x -none\nelement y -error\nelement z CHECKEDOUT\n"
          "time 01-Jan-2020\nend time 01-Jan-2020\nmkbranch m\nend mkbranch\n"
          "load -ncopy /vobs/a /vobs/b\nidentity k i 3\npfl\nend pfl\n");
    // Index 12, the second "end mkbranch", has no case. The expected texts show the printer
    // normalizing: "-eltype" prints as "-type", "-ncopy" as "-nocopy", "-ci" moves before
    // "-select", and a branch taken from the enclosing mkbranch block shows in brackets; the brief
    // form drops keyword and pattern, leaving "" for rules with nothing else.
    const struct {
        int index;
        const char *full;
        const char *brief;
    } cases[] = {
        {1, "element -file * /main/LATEST -nocheckout", "/main/LATEST -nocheckout"},
        {2, "mkbranch a -override", "a -override"},
        {3, "element -directory -type text_file src/... /main/0 [-mkbranch a] -time 01-Feb-2021",
         "/main/0 [-mkbranch a] -time 01-Feb-2021"},
        {4, "end mkbranch", ""},
        {5, "element out.o -config /vobs/x/out.o -ci -select *.o", "-config /vobs/x/out.o -ci -select *.o"},
        {6, "element x -none", "-none"},
        {7, "element y -error", "-error"},
        {8, "element z CHECKEDOUT", "CHECKEDOUT"},
        {9, "time 01-Jan-2020", "01-Jan-2020"},
        {10, "end time 01-Jan-2020", "01-Jan-2020"},
        {11, "mkbranch m", "m"},
        {13, "load -nocopy /vobs/a /vobs/b", "-nocopy /vobs/a /vobs/b"},
        {14, "identity k i 3", "k i 3"},
        {15, "pfl", ""},
        {16, "end pfl", ""},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(format(c.index), c.full) << c.index;
        EXPECT_EQ(format(c.index, true), c.brief) << c.index;
    }
}

TEST_F(CfsDumpTest, InheritedValuesAndWholeTimes) {
    parse("time 2040-03-01T12:00\nmkbranch a\nelement * /main/LATEST\nend mkbranch\nend time\n"
          "element -file x /main/0 -time 2041-01-01\n");
    // The expected date text and number come from the same date library the spec uses, so they
    // follow its parsing and formatting instead of being written out.
    int64_t inherited = 0;
    ASSERT_EQ(date_str_to_time("2040-03-01T12:00", &inherited), 0);
    char date[DATE_FMT_TOKEN_DATE_TIME_SIZE];
    EXPECT_EQ(format(3), std::string("element * /main/LATEST [-mkbranch a] [-time ") +
                             date_fmt_token_date_time(inherited, date) + "]");
    char anchor[TBS_ID_STR_SIZE];
    tbs_oid_to_str(&TBS_OID_NULL, anchor);
    // Rule 3 is the element inside both blocks; its dump is the numbered full line, its pattern
    // line with a null anchor because the pattern has none, then the inherited time as a raw
    // number and the inherited branch type.
    EXPECT_EQ(dump_rule(3), "3:  element * /main/LATEST [-mkbranch a] [-time " + std::string(date) + "]\n" +
                                "pattern: \"" + anchor + "\" \"*\" 0 wild\n" + "inherited time: " +
                                std::to_string(inherited) + "\ninherited mkbranch: a\n");
    int64_t own = 0;
    ASSERT_EQ(date_str_to_time("2041-01-01", &own), 0);
    // Rule 6 has its own -time, so its dump shows that value; rule 1 is the time rule itself and
    // shows the block's time.
    EXPECT_NE(dump_rule(6).find("\ntime: " + std::to_string(own) + "\n"), std::string::npos);
    EXPECT_NE(dump_rule(1).find("\ntime: " + std::to_string(inherited) + "\n"), std::string::npos);
}

TEST_F(CfsDumpTest, WholeSpecAndFixedIndexes) {
    parse("load /vobs/a\nidentity k i 0x10\n");
    MessageCapture messages;
    ASSERT_EQ(cfs_dump(spec_), TBS_ST_OK);
    std::string out;
    for (const std::string &line : messages.of_kind(IMSG_PLAIN)) out += line;
    char view[TBS_ID_STR_SIZE];
    // Only the prefix of the first line is compared; the rest of it is cut off at the first
    // newline.
    EXPECT_EQ(out.substr(0, 8), "area: 0x");
    const std::string rest = out.substr(out.find('\n') + 1);
    // Between that line and the first rule come the fixture's view uuid, the rule count and a
    // blank line.
    EXPECT_EQ(rest.substr(0, rest.find("1:  ")), "view: " + std::string(tbs_uuid_to_str(&view_, view)) +
                                                     "\nnum_rules: 2\n\n");
    EXPECT_NE(out.find("load /vobs/a\n"), std::string::npos);
    EXPECT_NE(out.find("Load List: \"/vobs/a\"\n"), std::string::npos);
    // The version text "0x10" is read as hex, giving 16.
    EXPECT_NE(out.find("identity: kind: \"k\" id: \"i\" version: 16\n"), std::string::npos);

    // Fixed indexes format without any rule: "CHECKEDOUT" needs 11 bytes with its terminator, so a
    // 5-byte buffer gets TBS_ST_NAME_TOO_LONG while 32 bytes is enough.
    char small[5];
    EXPECT_EQ(cfs_format_rule(spec_, CFS_RULE_INDEX_CHECKOUT, 0, 0, sizeof small, small), TBS_ST_NAME_TOO_LONG);
    char buffer[32];
    ASSERT_EQ(cfs_format_rule(spec_, CFS_RULE_INDEX_CHECKOUT, 0, 0, sizeof buffer, buffer), TBS_ST_OK);
    EXPECT_STREQ(buffer, "CHECKEDOUT");
    ASSERT_EQ(cfs_format_rule(spec_, CFS_RULE_INDEX_UNAVAILABLE, 0, 0, sizeof buffer, buffer), TBS_ST_OK);
    EXPECT_STREQ(buffer, "<rule info unavailable>");

    // Cleared so only the five failures below are counted. The spec has rules 1 and 2, so 0 and 3
    // are out of range; a 4-byte buffer for rule 1 fails with TBS_ST_FAILED, not the too-long
    // status the fixed indexes give.
    messages.clear();
    EXPECT_EQ(cfs_format_rule(spec_, 0, 0, 0, sizeof buffer, buffer), TBS_ST_FAILED);
    EXPECT_EQ(cfs_format_rule(spec_, 3, 0, 0, sizeof buffer, buffer), TBS_ST_FAILED);
    EXPECT_EQ(cfs_format_rule(spec_, 1, 0, 0, 4, buffer), TBS_ST_FAILED);
    EXPECT_EQ(cfs_dump_rule(spec_, 3), TBS_ST_FAILED);
    EXPECT_EQ(cfs_dump(nullptr), TBS_ST_FAILED);
    EXPECT_EQ(messages.errors().size(), 5u) << "each an internal error";
}

}  // namespace
