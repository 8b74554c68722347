/*
 * Checks the read-side queries on a parsed spec and the evaluation of single rules against an
 * element. Tests use cm_test::ParsedSpec and call parse before any query; cfs_next_rule and
 * cfs_next_scope_rule walk element and load rules from a cursor that starts at 0 and is 0 again
 * once the walk ends, and evaluate wraps cfs_eval_rule or cfs_frz_eval_rule for one element. The
 * pattern cases fix how anchored and unanchored patterns match paths, the selection tests cover
 * file and directory kinds, CHECKEDOUT, inherited block values and links, and the last test checks
 * through trace messages that a rule's pattern is compiled once and that a bad stored pattern
 * fails at evaluation.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cm/cfs.h"
#include "cm/cfs_eval.h"
#include "tbssvclib/tbs_ids.h"
#include "cm_test_util.h"

namespace {

using cm_test::MessageCapture;

using CfsRulesTest = cm_test::ParsedSpec;

TEST_F(CfsRulesTest, CursorsStepOverTheOtherKind) {
    // Rules 1 and 3 are load rules, 2 and 4 element rules; each call moves the cursor to the next
    // element rule past any load rules.
    parse("load /vobs/a\nelement * CHECKEDOUT\nload /vobs/b /vobs/c\nelement * /main/LATEST\n");
    struct Step {
        unsigned int rule;
        int kind;
        unsigned int match_class;
    };
    std::vector<Step> steps;
    unsigned int cursor = 0;
    // The cap of 10 steps ends a walk whose cursor never gets back to 0.
    do {
        // Sentinels show which outputs a call leaves unwritten: the third call ends the walk,
        // giving rule 0 and kind 0 while match_class keeps 0xdead.
        Step step{99, 99, 0xdead};
        ASSERT_EQ(cfs_next_rule(spec_, &cursor, &step.rule, &step.kind, &step.match_class), TBS_ST_OK);
        steps.push_back(step);
    } while (cursor != 0 && steps.size() < 10);
    ASSERT_EQ(steps.size(), 3u);
    EXPECT_EQ(steps[0].rule, 2u);
    EXPECT_EQ(steps[0].match_class, 0x700u);
    EXPECT_EQ(steps[1].rule, 4u);
    EXPECT_EQ(steps[1].kind, CFS_RULE_ELEMENT);
    EXPECT_EQ(steps[1].match_class, 0x300u);
    EXPECT_EQ(steps[2].rule, 0u);
    EXPECT_EQ(steps[2].kind, 0);
    EXPECT_EQ(steps[2].match_class, 0xdeadu) << "left as it was at the end";

    // The cursor is 0 after the element walk, so this walk starts at the first load rule; a count
    // is kept only while the cursor stays nonzero, because the call that ends the walk returns no
    // rule. Load rules 1 and 3 hold one and two paths.
    std::vector<size_t> path_counts;
    unsigned int rule = 0;
    cfs_list_t *paths = nullptr;
    do {
        ASSERT_EQ(cfs_next_scope_rule(spec_, &cursor, &rule, &paths), TBS_ST_OK);
        if (cursor != 0) path_counts.push_back(paths->count);
    } while (cursor != 0 && path_counts.size() < 10);
    EXPECT_EQ(path_counts, (std::vector<size_t>{1, 2}));

    // With no load rule the first call already ends the walk and sets paths to null.
    parse("element * CHECKEDOUT\n");
    cursor = 0;
    ASSERT_EQ(cfs_next_scope_rule(spec_, &cursor, &rule, &paths), TBS_ST_OK);
    EXPECT_EQ(cursor, 0u);
    EXPECT_EQ(paths, nullptr);
    // Closing resets any cursor value, here 5, to 0.
    cursor = 5;
    EXPECT_EQ(cfs_cursor_close(&cursor), TBS_ST_OK);
    EXPECT_EQ(cursor, 0u);
}

TEST_F(CfsRulesTest, MatchClasses) {
    const struct {
        const char *rule;
        unsigned int match_class;
    } cases[] = {
        {"element * /main/LATEST", 0x300},
        {"element ... -none", 0x300},
        {"element src/* -error", 0x302},
        {"element [00000000000000000000000000000001]* /main/0", 0x302},  // anchored "*"
        {"element out.o -config /vobs/x/out.o", 0x2},
        {"element * -config /vobs/x/out.o", 0x2},
        {"time 01-Jan-2020", 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.rule);
        parse(std::string(c.rule) + "\n");
        // The cursor starts at 0, so each case reads the class of its spec's first rule; 0xdead
        // shows whether the call wrote one.
        unsigned int cursor = 0, rule = 0, match_class = 0xdead;
        int kind = 0;
        ASSERT_EQ(cfs_next_rule(spec_, &cursor, &rule, &kind, &match_class), TBS_ST_OK);
        EXPECT_EQ(match_class, c.match_class);
    }
}

TEST_F(CfsRulesTest, RuleInformationAndIdentity) {
    // Rules are numbered 1 to 7 in this order: rule 2 sits in the mkbranch block, rule 5 in the
    // pfl block with its own -mkbranch, and rule 7 is the identity.
    parse("mkbranch inherited\nelement a /main/0 -nocheckout\nend mkbranch\npfl\nelement b x -mkbranch own\n"
          "end pfl\nidentity abc id-text 0x10\n");
    cfs_rule_info_t info;
    ASSERT_EQ(cfs_rule_info(spec_, 2, &info), TBS_ST_OK);
    EXPECT_EQ(info.kind, CFS_RULE_ELEMENT);
    // Rule 2 has -nocheckout but neither a pfl block nor its own -mkbranch, so the three flags add
    // up to 1, and its branch type is the enclosing block's.
    EXPECT_EQ(info.nocheckout + info.pfl + info.own_mkbranch, 1);
    EXPECT_STREQ(info.branch_type, "inherited");
    ASSERT_EQ(cfs_rule_info(spec_, 5, &info), TBS_ST_OK);
    // Rule 5 has both the pfl block and its own branch, so its own type "own" is reported.
    EXPECT_EQ(info.pfl + info.own_mkbranch, 2);
    EXPECT_STREQ(info.branch_type, "own");
    ASSERT_EQ(cfs_rule_info(spec_, 1, &info), TBS_ST_OK);
    EXPECT_EQ(info.kind, CFS_RULE_MKBRANCH);
    // The mkbranch rule itself reports an empty branch type, not its own "inherited".
    EXPECT_STREQ(info.branch_type, "");

    char kind[8];
    char id[16];
    int32_t version = 0;
    // "0x10" gives version 16; the 8- and 16-byte buffers hold "abc" and "id-text" with their
    // terminators.
    ASSERT_EQ(cfs_get_identity(spec_, sizeof kind, kind, sizeof id, id, &version), TBS_ST_OK);
    EXPECT_STREQ(kind, "abc");
    EXPECT_STREQ(id, "id-text");
    EXPECT_EQ(version, 16);
    // Zero sizes with null buffers and a null version pointer are accepted as well.
    EXPECT_EQ(cfs_get_identity(spec_, 0, nullptr, 0, nullptr, nullptr), TBS_ST_OK);

    MessageCapture messages;
    // A 2-byte kind buffer can't hold "abc"; rule numbers 0 and 9 lie outside the seven rules, and
    // a null spec fails too, each with one internal error.
    EXPECT_EQ(cfs_get_identity(spec_, 2, kind, sizeof id, id, &version), TBS_ST_FAILED);
    EXPECT_EQ(cfs_rule_info(spec_, 0, &info), TBS_ST_FAILED);
    EXPECT_EQ(cfs_rule_info(spec_, 9, &info), TBS_ST_FAILED);
    EXPECT_EQ(cfs_rule_info(nullptr, 1, &info), TBS_ST_FAILED);
    EXPECT_EQ(messages.errors().size(), 4u) << "each an internal error";

    parse("element * x\n");
    // A spec without an identity rule gives TBS_ST_NOT_FOUND.
    EXPECT_EQ(cfs_get_identity(spec_, sizeof kind, kind, sizeof id, id, &version), TBS_ST_NOT_FOUND);
}

// Evaluates rule number for element dbid 1 of the meta type; the result's kind, or -1 when
// the rule does not apply.
int evaluate(cfs_t *spec, unsigned int number, const tbs_oid_t &vob, const char *pname, vob_mtype_t mtype,
             int checked_out = 0, bool frozen = false, cfs_eval_result_t *out = nullptr) {
    cfs_eval_result_t result;
    int applied = -1;
    // Both evaluators take the same arguments, so one is picked and called once; the 1 after the
    // path is the element dbid.
    const tbs_status_t status = (frozen ? cfs_frz_eval_rule : cfs_eval_rule)(
        spec, number, nullptr, &vob, pname, 1, mtype, 0, checked_out, 0, &applied, &result);
    EXPECT_EQ(status, TBS_ST_OK) << number << " " << pname;
    if (out != nullptr) *out = result;
    // result is read only when the rule applied; otherwise -1 is returned.
    return applied ? result.kind : -1;
}

TEST_F(CfsRulesTest, PatternTests) {
    const char *vob_hex = "0102030405060708090a0b0c0d0e0f10";
    tbs_oid_t vob;
    ASSERT_EQ(tbs_str_to_oid(vob_hex, &vob), TBS_ST_OK);
    // Only the first byte is 7 and the rest zero, so this oid differs from vob.
    const tbs_oid_t other{{7}};
    parse(std::string("element src/*.c -none\nelement [") + vob_hex + "]* -none\nelement * -none\n"
          "element ... -none\nelement [" + vob_hex + "]src/x.c -none\nelement lib -none\n");
    const struct {
        unsigned int rule;
        const tbs_oid_t *vob;
        const char *path;
        bool match;
    } cases[] = {
        {1, &other, "a/b/src/x.c", true},  {1, &other, "a\\b\\src\\x.c", true}, {1, &other, "src/x.c", true},
        {1, &other, "a/src/b/x.c", false}, {2, &vob, "", false},                {2, &vob, "x", true},
        {2, &other, "x", false},           {3, &other, "", true},               {4, &vob, "a/b", true},
        {5, &vob, "src\\x.c", true},       {5, &vob, "a/src/x.c", false},      {5, &other, "src/x.c", false},
        {6, &other, "x/lib", true},        {6, &other, "x/libs", false},
    };
    for (const auto &c : cases) {
        // Every rule selects -none, so a match shows as CFS_EVAL_NONE.
        EXPECT_EQ(evaluate(spec_, c.rule, *c.vob, c.path, VOB_MTYPE_FILE_ELEM), c.match ? CFS_EVAL_NONE : -1)
            << c.rule << " " << c.path;
    }
}

TEST_F(CfsRulesTest, SelectionsThatNeedNoVob) {
    // Rule numbers: 1 file-only -none, 2 directory-only -error, 4 CHECKEDOUT and 5 -none inside
    // the mkbranch b block, 8 /main/LATEST with its own branch inside the pfl block, 10 the time
    // rule.
    parse("element -file * -none -nocheckout\nelement -directory * -error\n"
          "mkbranch b\nelement * CHECKEDOUT\nelement * -none\nend mkbranch\n"
          "pfl\nelement * /main/LATEST -mkbranch own\nend pfl\ntime 01-Jan-2020\nend time\n");
    const tbs_oid_t vob{{7}};
    cfs_eval_result_t result;
    EXPECT_EQ(evaluate(spec_, 1, vob, "x", VOB_MTYPE_FILE_ELEM, 0, false, &result), CFS_EVAL_NONE);
    EXPECT_EQ(result.nocheckout, 1);
    EXPECT_EQ(evaluate(spec_, 1, vob, "x", VOB_MTYPE_DIR_ELEM), -1);
    EXPECT_EQ(evaluate(spec_, 2, vob, "x", VOB_MTYPE_DIR_ELEM), CFS_EVAL_ERROR);
    EXPECT_EQ(evaluate(spec_, 2, vob, "x", VOB_MTYPE_FILE_ELEM), -1);
    // CHECKEDOUT applies only when the checked_out argument is 1, and not in the frozen evaluator.
    EXPECT_EQ(evaluate(spec_, 4, vob, "x", VOB_MTYPE_FILE_ELEM, 1, false, &result), CFS_EVAL_CHECKED_OUT);
    EXPECT_EQ(result.checked_out, 1);
    EXPECT_EQ(result.mkbranch, 0) << "CHECKEDOUT inherits no branch type";
    EXPECT_EQ(evaluate(spec_, 4, vob, "x", VOB_MTYPE_FILE_ELEM, 0), -1);
    EXPECT_EQ(evaluate(spec_, 4, vob, "x", VOB_MTYPE_FILE_ELEM, 1, true), -1) << "never in a frozen view";
    // Rule 5 takes its branch from the enclosing mkbranch block.
    EXPECT_EQ(evaluate(spec_, 5, vob, "x", VOB_MTYPE_FILE_ELEM, 0, false, &result), CFS_EVAL_NONE);
    EXPECT_EQ(result.mkbranch, 1);
    // For a link the version reported is the element dbid that evaluate passes, 1.
    EXPECT_EQ(evaluate(spec_, 8, vob, "x", VOB_MTYPE_SYMLINK, 0, false, &result), CFS_EVAL_VERSION);
    EXPECT_EQ(result.version, 1u) << "a link selects itself";
    // Rule 1 is -file only, so it doesn't apply to a link.
    EXPECT_EQ(evaluate(spec_, 1, vob, "x", VOB_MTYPE_SYMLINK), -1);
    EXPECT_EQ(evaluate(spec_, 10, vob, "x", VOB_MTYPE_FILE_ELEM), -1) << "a time rule applies to nothing";

    int applied = -1;
    EXPECT_EQ(cfs_eval_rule(spec_, 5, nullptr, &vob, "x", 0, VOB_MTYPE_FILE_ELEM, 0, 0, 0, &applied, &result),
              TBS_ST_OK);
    EXPECT_EQ(applied, 0) << "element 0: the pattern test alone";
    MessageCapture messages;
    // Rule 0 and a null spec both fail, each with one error.
    EXPECT_EQ(cfs_eval_rule(spec_, 0, nullptr, &vob, "x", 1, VOB_MTYPE_FILE_ELEM, 0, 0, 0, &applied, &result),
              TBS_ST_FAILED);
    EXPECT_EQ(cfs_eval_rule(nullptr, 1, nullptr, &vob, "x", 1, VOB_MTYPE_FILE_ELEM, 0, 0, 0, &applied, &result),
              TBS_ST_FAILED);
    EXPECT_EQ(messages.errors().size(), 2u);

    int index = 0;
    // The result is rebuilt from a stored rule index and a version number, here 33: for a link
    // under rule 8 the version is 33.
    ASSERT_EQ(cfs_frz_matched_rule_ref_info(spec_, 8, nullptr, 1, VOB_MTYPE_SYMLINK, 33, 0, 0, &index, &result),
              TBS_ST_OK);
    EXPECT_EQ(result.kind, CFS_EVAL_VERSION);
    EXPECT_EQ(result.version, 33u);
    // The unavailable index needs no rule: it gives a version result with nocheckout set and hands
    // the index back.
    ASSERT_EQ(cfs_frz_matched_rule_ref_info(spec_, CFS_RULE_INDEX_UNAVAILABLE, nullptr, 1, VOB_MTYPE_FILE_ELEM, 33, 0,
                                            0, &index, &result),
              TBS_ST_OK);
    EXPECT_EQ(index, CFS_RULE_INDEX_UNAVAILABLE);
    EXPECT_EQ(result.kind, CFS_EVAL_VERSION);
    EXPECT_EQ(result.nocheckout, 1);
    // For a file under rule 8 both the pfl block and its own -mkbranch show in the result.
    ASSERT_EQ(cfs_frz_matched_rule_ref_info(spec_, 8, nullptr, 1, VOB_MTYPE_FILE_ELEM, 33, 0, 0, &index, &result),
              TBS_ST_OK);
    EXPECT_EQ(result.pfl + result.mkbranch, 2);
    // 99 is past the eleven rules, so the call fails.
    EXPECT_EQ(cfs_frz_matched_rule_ref_info(spec_, 99, nullptr, 1, VOB_MTYPE_FILE_ELEM, 33, 0, 0, &index, &result),
              TBS_ST_FAILED);
}

TEST_F(CfsRulesTest, PatternsAreCompiledOnceAndFaultyOnesFail) {
    parse("element src/*.c -none\n");
    const tbs_oid_t vob{{7}};
    // Trace level 2 for "cm/cfs" makes compilation emit trace lines; 1000 calls alternate a
    // matching and a non-matching path, and exactly one compile message shows that the compiled
    // form is kept on the rule and reused. Tracing is switched off again afterwards.
    imsg_set_trace("cm/cfs", 2);
    MessageCapture messages;
    for (int i = 0; i < 1000; ++i) evaluate(spec_, 1, vob, i % 2 ? "a/src/x.c" : "b/y.c", VOB_MTYPE_FILE_ELEM);
    imsg_set_trace("cm/cfs", 0);
    int compiled = 0;
    for (const std::string &line : messages.of_kind(IMSG_TRACE)) {
        compiled += line.find("compiled pattern \"...\\src/*.c\" for rule 1\n") != std::string::npos ? 1 : 0;
    }
    EXPECT_EQ(compiled, 1);

    // Only a loaded spec can hold a pattern that does not compile.
    char view[TBS_ID_STR_SIZE], anchor[TBS_ID_STR_SIZE];
    // The hand-written compiled spec holds one rule whose pattern "src/[a" has an unclosed
    // bracket; loading accepts it, and the pattern is compiled at evaluation, where it fails with
    // TBS_ST_CSPEC_PARSE and one "Invalid pattern" error.
    write("bad", std::string("12\n") + tbs_uuid_to_str(&view_, view) + "\n1\n1 1 6:src/[a " +
                     tbs_oid_to_str(&TBS_OID_NULL, anchor) + " 0 0 0 0 0 0 0 0 0 0: 0: 0: 14\n");
    cfs_t *loaded = nullptr;
    ASSERT_EQ(cfs_load_compiled((dir_ / "bad").string().c_str(), &loaded), TBS_ST_OK);
    messages.clear();
    cfs_eval_result_t result;
    int applied = -1;
    EXPECT_EQ(cfs_eval_rule(loaded, 1, nullptr, &vob, "x", 1, VOB_MTYPE_FILE_ELEM, 0, 0, 0, &applied, &result),
              TBS_ST_CSPEC_PARSE);
    EXPECT_EQ(messages.errors(), (std::vector<std::string>{"Invalid pattern: \"...\\src/[a\".\n"}));
    // The loaded spec is not the fixture's spec_, so it is freed here.
    cfs_free(&loaded);
}

}  // namespace
