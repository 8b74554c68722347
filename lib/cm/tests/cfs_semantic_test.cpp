/*
 * Tests the semantic pass of cfs_parse against a registry built in a fresh home. The registry
 * holds this host, one VOB registered under the tag "/vobs", and two views: one with no attributes
 * and one marked "snapshot". parse writes the text to a file and parses it for a chosen view into
 * spec_, freeing the previous spec first; rule fetches a parsed rule by its 1-based number. The
 * tests cover block nesting and END matching, branch types and times inherited from blocks,
 * identity rules, VOB anchoring of patterns and the registry lookups it costs, pattern faults, and
 * the first-rule check for snapshot views. Most checks compare the exact error messages gathered
 * by MessageCapture.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cm/cfs.h"
#include "cm_test_util.h"
#include "hvtest/fresh_home.h"
#include "kssvclib/date.h"
#include "kssvclib/sysutl.h"
#include "tbssvclib/tbs_ids.h"
#include "tbssvclib/tbs_msg.h"
#include "xdrlib/rgy.h"

namespace {

using cm_test::MessageCapture;

// A registry with the VOB tag "/vobs" and the views of the tests.
class CfsSemanticTest : public FreshHome {
protected:
    void SetUp() override {
        FreshHome::SetUp();
        host_ = sysutl_myhostname();
        // This host is registered, as its own registry host, before any registry entry is added.
        write_file("locd/hosts", "host=" + host_ + " os=Linux registry=" + host_ + " reachable=1 broker=1\n");
        tbs_uuid_gen(&vob_uuid_);
        tbs_uuid_t replica;
        tbs_uuid_gen(&replica);
        // The VOB object and the tag share the replica uuid and storage path, which ties the tag
        // "/vobs" to the VOB whose uuid vob_oid converts.
        ASSERT_EQ(rgy_add_vob_object(nullptr, &replica, host_.c_str(), "/stg/vobs.vbs", &vob_uuid_, 0, nullptr),
                  TBS_ST_OK);
        rgy_entry_t tag = nullptr;
        ASSERT_EQ(rgy_create_entry(RGY_CLASS_VOB_TAG, &tag), TBS_ST_OK);
        rgy_setstring_in_entry(tag, RGY_ITEM_TAG, "/vobs");
        rgy_setstring_in_entry(tag, RGY_ITEM_HOST, host_.c_str());
        rgy_setstring_in_entry(tag, RGY_ITEM_GLOBAL_PATH, "/stg/vobs.vbs");
        rgy_setuuid_in_entry(tag, RGY_ITEM_REPLICA_UUID, &replica);
        ASSERT_EQ(rgy_add_entry(tag, nullptr), TBS_ST_OK);
        rgy_delete_entry(tag);
        tbs_uuid_gen(&dynamic_view_);
        tbs_uuid_gen(&snapshot_view_);
        // The dynamic view gets empty attributes and the snapshot view gets "snapshot"; the
        // snapshot tests rely on this difference.
        add_view(dynamic_view_, "");
        add_view(snapshot_view_, "snapshot");
    }
    void TearDown() override {
        cfs_free(&spec_);
        FreshHome::TearDown();
    }

    // Static and returning void so the ASSERT macros can be used; a failed ASSERT ends only this
    // function, not SetUp.
    static void add_view(const tbs_uuid_t &uuid, const char *attributes) {
        rgy_entry_t entry = nullptr;
        ASSERT_EQ(rgy_create_entry(RGY_CLASS_VIEW_OBJECT, &entry), TBS_ST_OK);
        rgy_setuuid_in_entry(entry, RGY_ITEM_VIEW_UUID, &uuid);
        rgy_setstring_in_entry(entry, RGY_ITEM_ATTRIBUTES, attributes);
        ASSERT_EQ(rgy_add_entry(entry, nullptr), TBS_ST_OK);
        rgy_delete_entry(entry);
    }

    // Parses text for the view (the dynamic view by default); keeps the spec in spec_.
    tbs_status_t parse(const std::string &text, const tbs_uuid_t *view = nullptr) {
        // The previous spec is freed first, so every parse starts from a null spec_, and a failing
        // parse leaves it null.
        cfs_free(&spec_);
        write_file("spec", text);
        path_ = path("spec");
        return cfs_parse(path_.c_str(), view != nullptr ? view : &dynamic_view_, &spec_);
    }

    // Rule numbers start at 1, as in the messages ("rule 1"), so rules[number] is read directly;
    // rule_count must be at least number.
    const cfs_rule_t &rule(unsigned int number) const {
        EXPECT_NE(spec_, nullptr);
        EXPECT_GE(spec_->rule_count, number);
        return *spec_->rules[number];
    }

    tbs_oid_t vob_oid() const {
        tbs_oid_t oid;
        tbs_uuid_to_oid(&vob_uuid_, &oid);
        return oid;
    }

    // date_str_to_time returns 0 on success; on failure the text is reported and the time stays 0.
    static int64_t time_of(const char *text) {
        int64_t time = 0;
        EXPECT_EQ(date_str_to_time(text, &time), 0) << text;
        return time;
    }

    std::string host_;
    tbs_uuid_t vob_uuid_{};
    tbs_uuid_t dynamic_view_{};
    tbs_uuid_t snapshot_view_{};
    cfs_t *spec_ = nullptr;
    std::string path_;
};

// The last error of every failed semantic parse in these tests.
const std::string kSemanticFailed = "Config spec semantic processing failed.\n";

TEST_F(CfsSemanticTest, BlocksNestUpTo257Deep) {
    const struct {
        std::string open;
        std::string close;
    } blocks[] = {{"time 01-Jan-2020", "end time"}, {"mkbranch b", "end mkbranch"}, {"pfl", "end pfl"}};
    for (const auto &block : blocks) {
        SCOPED_TRACE(block.open);
        std::string text;
        // 257 opening rules followed by 257 ends must parse without a single error.
        for (int i = 0; i < 257; ++i) text += block.open + "\n";
        for (int i = 0; i < 257; ++i) text += block.close + "\n";
        {
            MessageCapture messages;
            EXPECT_EQ(parse(text), TBS_ST_OK);
            EXPECT_EQ(messages.errors().size(), 0u) << messages.all();
        }
        MessageCapture messages;
        // One more opening rule, 258 in all, must fail with the limit message; the spec is
        // discarded and spec_ stays null.
        EXPECT_EQ(parse(block.open + "\n" + text), TBS_ST_CSPEC_PARSE);
        EXPECT_EQ(spec_, nullptr);
        // The 258th opens nothing, so its end is one too many: one more fault reported.
        const std::vector<std::string> errors = messages.errors();
        ASSERT_GE(errors.size(), 2u);
        EXPECT_EQ(errors[0], "Stack of MKBRANCH, TIME or PFL rules exceeds limit of 256.\n");
        EXPECT_EQ(errors.back(), kSemanticFailed);
    }
}

TEST_F(CfsSemanticTest, UnbalancedAndMismatchedEnds) {
    const struct {
        const char *text;
        std::vector<std::string> errors;  // before the closing failure message; none: the parse passes
    } cases[] = {
        {"end time\n", {"Extra END TIME (rule 1).\n"}},
        {"element * x\nend mkbranch\n", {"Extra END MKBRANCH (rule 2).\n"}},
        {"end pfl\n", {"Extra END PFL (rule 1).\n"}},
        {"time 01-Jan-2020\nend time 02-Jan-2020\nend time\n",
         {"END TIME 02-Jan-2020 (rule 2) doesn't match TIME 01-Jan-2020 (rule 1).\n", "Extra END TIME (rule 3).\n"}},
        {"mkbranch a\nend mkbranch b\n", {"END MKBRANCH b (rule 2) doesn't match MKBRANCH a (rule 1).\n"}},
        {"time 01-Jan-2020\nend time\nmkbranch a\nend mkbranch\npfl\nend pfl\n", {}},
        {"time 01-Jan-2020\nend time 01-Jan-2020\nmkbranch a\nend mkbranch a\n", {}},
        {"time 31-Feb-x\nend time\n",
         {"Invalid date format: \"31-Feb-x\".\n", "Extra END TIME (rule 2).\n"}},
    };
    // In the fourth case, the mismatched END TIME still closes the TIME, so the last END TIME is
    // extra. In the last case, the TIME with an invalid date opens no block, so its END is extra.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        MessageCapture messages;
        const tbs_status_t status = parse(c.text);
        std::vector<std::string> errors = messages.errors();
        // An empty error list means the parse must pass with no error output at all.
        if (c.errors.empty()) {
            EXPECT_EQ(status, TBS_ST_OK);
            EXPECT_TRUE(errors.empty()) << messages.all();
        } else {
            EXPECT_EQ(status, TBS_ST_CSPEC_PARSE);
            std::vector<std::string> expected = c.errors;
            expected.push_back(kSemanticFailed);
            EXPECT_EQ(errors, expected);
        }
    }
}

TEST_F(CfsSemanticTest, BranchTypesFromMkbranchBlocks) {
    // Every line is a rule: 1 and 2 open blocks, 3 to 5 sit in both, 6 and 7 close them, 8 reopens
    // b, 9 and 10 sit in it, 11 closes it and 12 is outside.
    ASSERT_EQ(parse("mkbranch a -override\nmkbranch b\n"
                    "element x /main/LATEST -mkbranch c\n"
                    "element y /main/LATEST\n"
                    "element z CHECKEDOUT\n"
                    "end mkbranch\nend mkbranch\n"
                    "mkbranch b\n"
                    "element x /main/LATEST -mkbranch c\n"
                    "element y /main/LATEST\n"
                    "end mkbranch\n"
                    "element w /main/LATEST\n"),
              TBS_ST_OK);
    // The -override on the outer "mkbranch a" beats both the inner block and rule 3's own
    // -mkbranch c. Without it, rule 9's own option wins and sets own_mkbranch. The CHECKEDOUT rule
    // 5 and rule 12, outside every block, get no branch type.
    const struct {
        unsigned int rule;
        const char *branch_type;
        int own;
    } expected[] = {{3, "a", 0}, {4, "a", 0}, {5, nullptr, 0}, {9, "c", 1}, {10, "b", 0}, {12, nullptr, 0}};
    for (const auto &e : expected) {
        SCOPED_TRACE(e.rule);
        const cfs_rule_t &r = rule(e.rule);
        if (e.branch_type == nullptr) {
            EXPECT_EQ(r.branch_type, nullptr);
        } else {
            EXPECT_STREQ(r.branch_type, e.branch_type);
        }
        EXPECT_EQ(r.own_mkbranch, e.own);
    }
}

TEST_F(CfsSemanticTest, TimesOfVersionRulesAndPflFlags) {
    // Rules 1 and 2 open time and pfl blocks, so rules 3 to 5 lie inside both; rules 8 and 9
    // follow the closing ends.
    ASSERT_EQ(parse("time 01-Jan-2020\n"
                    "pfl\n"
                    "element a /main/LATEST\n"
                    "element b /main/LATEST -time 2021-06-01\n"
                    "element c CHECKEDOUT -time not-a-date-but-unread\n"
                    "end pfl\n"
                    "end time\n"
                    "element d /main/LATEST\n"
                    "element e /main/LATEST -time 2040-03-01T12:00\n"),
              TBS_ST_OK);
    // Rule 3 takes the block's time, and rule 4 its own -time over the block's.
    EXPECT_EQ(rule(3).u.element.time, time_of("01-Jan-2020"));
    EXPECT_EQ(rule(4).u.element.time, time_of("2021-06-01"));
    // The CHECKEDOUT rule keeps time 0; its -time text is never read as a date, since the parse
    // passes with "not-a-date-but-unread".
    EXPECT_EQ(rule(5).u.element.time, 0);
    EXPECT_EQ(rule(8).u.element.time, 0);
    EXPECT_EQ(rule(9).u.element.time, time_of("2040-03-01T12:00"));
    // 2040 lies past 2^31 seconds, so the rule time must keep its full 64 bits.
    EXPECT_GT(rule(9).u.element.time, int64_t{1} << 31);
    EXPECT_EQ(rule(3).pfl, 1);
    EXPECT_EQ(rule(5).pfl, 1);
    EXPECT_EQ(rule(8).pfl, 0);

    MessageCapture messages;
    EXPECT_EQ(parse("element a /main/LATEST -time 32-Jan-2020\n"), TBS_ST_CSPEC_PARSE);
    EXPECT_EQ(messages.errors().front(), "Invalid date format: \"32-Jan-2020\".\n");
    // The error is followed by the accepted date forms, and only "yyyy-mm-dd" among them is
    // searched for.
    EXPECT_NE(messages.all().find("yyyy-mm-dd"), std::string::npos) << "the accepted forms follow";
}

TEST_F(CfsSemanticTest, IdentityRules) {
    const struct {
        const char *text;
        int version;
        const char *error;
    } cases[] = {
        {"identity k i 0x10\n", 16, nullptr},
        {"identity k i 010\n", 8, nullptr},
        {"identity k i 7\n", 7, nullptr},
        {"identity k i 0\n", 0, "Illegal identity version specification \"0\" (rule 1).\n"},
        {"identity k i x\n", 0, "Illegal identity version specification \"x\" (rule 1).\n"},
        {"identity k i 1\nidentity k i 2\n", 1, "Multiple identity rules (rule 2).\n"},
    };
    // Versions are read with C prefixes, so 0x10 gives 16 and 010 gives 8. A version of 0 or a
    // non-number is refused, and so is a second identity rule.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        MessageCapture messages;
        const tbs_status_t status = parse(c.text);
        if (c.error == nullptr) {
            ASSERT_EQ(status, TBS_ST_OK);
            EXPECT_EQ(rule(1).u.identity.version, c.version);
        } else {
            EXPECT_EQ(status, TBS_ST_CSPEC_PARSE);
            EXPECT_EQ(messages.errors().front(), c.error);
        }
    }
    // A 256-character kind is refused. Next to it is a 2048-character id, and the same kind
    // message is expected twice before the closing failure.
    const std::string kind(256, 'k');
    MessageCapture messages;
    EXPECT_EQ(parse("identity " + kind + " " + std::string(2048, 'i') + " 1\n"), TBS_ST_CSPEC_PARSE);
    const std::string bad = "Illegal identity kind string specification \"" + kind + "\" (rule 1).\n";
    EXPECT_EQ(messages.errors(), (std::vector<std::string>{bad, bad, kSemanticFailed}));
}

TEST_F(CfsSemanticTest, AbsolutePatternsAreAnchoredThroughOneLookupPerTag) {
    // rgy_test_lookups counts registry lookups, so the difference between two readings gives the
    // lookups made by one parse.
    const unsigned before = rgy_test_lookups();
    ASSERT_EQ(parse("element \\vobs\\src\\*.c \\main\\LATEST\nelement /VOBS//x/y /main/0\n"), TBS_ST_OK);
    // The first parse has two rules naming the same VOB, once as \vobs and once as /VOBS, which
    // differ in separators and case.
    const unsigned first = rgy_test_lookups() - before;
    ASSERT_EQ(parse("element \\vobs\\src\\*.c \\main\\LATEST\n"), TBS_ST_OK);
    const unsigned one = rgy_test_lookups() - before - first;
    // Equal counts mean the second rule adds no lookup, and also that nothing kept from the first
    // parse saves lookups in the next one.
    EXPECT_EQ(first, one) << "the second rule's tag comes from the cache";
    ASSERT_EQ(parse("element \\vobs\\src\\*.c \\main\\LATEST\nelement /VOBS//x/y /main/0\nelement *.h x\n"),
              TBS_ST_OK);
    const tbs_oid_t vob = vob_oid();
    EXPECT_TRUE(tbs_oid_eq(&rule(1).vob_anchor, &vob));
    EXPECT_STREQ(rule(1).rel_pattern, "src/*.c");
    // rel_pattern points into pattern itself, rel_offset characters in, not to a separate string.
    EXPECT_EQ(rule(1).rel_pattern, rule(1).pattern + rule(1).rel_offset);
    EXPECT_EQ(rule(1).wild, 1);
    EXPECT_TRUE(tbs_oid_eq(&rule(2).vob_anchor, &vob));
    EXPECT_STREQ(rule(2).rel_pattern, "x/y");
    // "/VOBS//x/y" loses its doubled slash and has no wildcard, so wild is 0.
    EXPECT_EQ(rule(2).wild, 0);
    // A relative pattern such as "*.h" has the null anchor, and its relative pattern is the whole
    // pattern at offset 0.
    EXPECT_TRUE(tbs_oid_eq(&rule(3).vob_anchor, &TBS_OID_NULL));
    EXPECT_EQ(rule(3).rel_pattern, rule(3).pattern);
    EXPECT_EQ(rule(3).rel_offset, 0);
}

TEST_F(CfsSemanticTest, UuidAnchorsNeedNoLookup) {
    tbs_uuid_t uuid;
    tbs_uuid_gen(&uuid);
    char text[TBS_ID_STR_SIZE];
    tbs_uuid_to_str(&uuid, text);
    tbs_oid_t oid;
    tbs_uuid_to_oid(&uuid, &oid);
    // The view's own lookup is the only one.
    unsigned before = rgy_test_lookups();
    ASSERT_EQ(parse("element x y\n"), TBS_ST_OK);
    // The lookups of a parse with only a relative pattern; this is the baseline for the uuid case.
    const unsigned relative = rgy_test_lookups() - before;
    before = rgy_test_lookups();
    // Both forms name the VOB by uuid: "[uuid=any]" followed by a path, and "[uuid]" followed
    // directly by a name. Neither may add a lookup over the baseline.
    ASSERT_EQ(parse(std::string("element [") + text + "=any]\\a\\* x\nelement [" + text + "]b y\n"), TBS_ST_OK);
    EXPECT_EQ(rgy_test_lookups() - before, relative);
    EXPECT_TRUE(tbs_oid_eq(&rule(1).vob_anchor, &oid));
    EXPECT_STREQ(rule(1).rel_pattern, "a/*");
    EXPECT_TRUE(tbs_oid_eq(&rule(2).vob_anchor, &oid));
    EXPECT_STREQ(rule(2).rel_pattern, "b");

    // Not a uuid: a relative pattern with a class.
    ASSERT_EQ(parse("element [ab]c x\n"), TBS_ST_OK);
    EXPECT_TRUE(tbs_oid_eq(&rule(1).vob_anchor, &TBS_OID_NULL));

    // 1024 characters after "=" or after "]/" are too long; both must fail with NAME_TOO_LONG in
    // the tag-resolution message.
    const std::string too_long = std::string(1024, 'r');
    for (const std::string &pattern : {std::string("[") + text + "=" + too_long + "]/a",
                                       std::string("[") + text + "]/" + too_long}) {
        MessageCapture messages;
        EXPECT_EQ(parse("element " + pattern + " x\n"), TBS_ST_CSPEC_PARSE);
        EXPECT_EQ(messages.errors().front(), "Unable to resolve VOB tag in path \"" + pattern +
                                                 "\": " + tbs_strerror(TBS_ST_NAME_TOO_LONG) + "\n");
    }
}

TEST_F(CfsSemanticTest, PatternFaults) {
    // A tag component of 256 characters must fail to resolve with NAME_TOO_LONG.
    const std::string long_tag = "/" + std::string(256, 't') + "/x";
    const struct {
        std::string pattern;
        std::string error;
    } cases[] = {
        {"\\nosuch\\x", "No registered VOB tag in path: \"/nosuch/x\".\n"},
        {long_tag, "Unable to resolve VOB tag in path \"" + long_tag + "\": " +
                       tbs_strerror(TBS_ST_NAME_TOO_LONG) + "\n"},
        {"src/[ab", "Invalid pattern: \"src/[ab\".\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.pattern);
        MessageCapture messages;
        // Each case is followed by a second rule with an unknown tag. The three errors (the
        // case's, the second rule's and the closing failure) show that checking continues after
        // the first fault.
        EXPECT_EQ(parse("element " + c.pattern + " /main/0\nelement \\nosuch\\y /main/0\n"), TBS_ST_CSPEC_PARSE);
        EXPECT_EQ(spec_, nullptr);
        const std::vector<std::string> errors = messages.errors();
        ASSERT_EQ(errors.size(), 3u) << messages.all();
        EXPECT_EQ(errors[0], c.error);
        EXPECT_EQ(errors[1], "No registered VOB tag in path: \"/nosuch/y\".\n") << "every rule is checked";
    }
}

TEST_F(CfsSemanticTest, SnapshotViewsStartWithEveryCheckedOutVersion) {
    const struct {
        const char *text;
        bool passes;
    } cases[] = {
        {"element * CHECKEDOUT\nelement \\vobs\\src\\* /main/LATEST\n", true},
        {"time 01-Jan-2020\nelement ... CHECKEDOUT\n", true},
        {"element \\vobs\\src\\* CHECKEDOUT\n", false},
        {"element * /main/LATEST\nelement * CHECKEDOUT\n", false},
        {"element *.c CHECKEDOUT\n", false},
    };
    // A snapshot view needs "element * CHECKEDOUT" as its first element rule; "..." in place of
    // "*" and a time rule before it are accepted. An anchored or narrower pattern, or another
    // element rule before it, fails.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        MessageCapture messages;
        EXPECT_EQ(parse(c.text, &snapshot_view_), c.passes ? TBS_ST_OK : TBS_ST_CSPEC_PARSE);
        if (!c.passes) {
            EXPECT_EQ(messages.errors(),
                      (std::vector<std::string>{"The first element rule of a snapshot view's config spec must be "
                                                "\"element * CHECKEDOUT\".\n",
                                                kSemanticFailed}));
        }
        // A dynamic view takes any first rule.
        EXPECT_EQ(parse(c.text), TBS_ST_OK);
    }

    tbs_uuid_t unknown;
    tbs_uuid_gen(&unknown);
    MessageCapture messages;
    // A view missing from the registry gives only a warning, and the snapshot check does not
    // reject the anchored first rule.
    EXPECT_EQ(parse("element \\vobs\\src\\* CHECKEDOUT\n", &unknown), TBS_ST_OK);
    EXPECT_EQ(messages.of_kind(IMSG_WARNING),
              (std::vector<std::string>{"Trouble determining whether this view is a snapshot view.\n"}));
    EXPECT_TRUE(messages.errors().empty());
}

}  // namespace
