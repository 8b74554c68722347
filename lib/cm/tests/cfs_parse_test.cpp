/*
 * Checks cfs_parse_syntax, which reads a config-spec file into a cfs_t of numbered rules. The
 * fixture writes text to a scratch file and parses it with a fixed view uuid, keeping the result
 * in spec_; parse frees any earlier spec first, and TearDown frees the last one and resets the stg
 * allocator with null. rule reads the rules array by 1-based number, and syntax_error and
 * parse_failed build the exact messages the parser emits. Tests cover the fields stored for each
 * rule kind, how backslashes, CR LF, semicolons and comments are read, where errors are reported,
 * includes and their depth limit, multibyte text, running out of memory and a corpus of inputs.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "cfs_int.h"
#include "cm/cfs.h"
#include "cm/mf_io.h"
#include "cm_test_util.h"
#include "kssvclib/stg.h"

namespace {

using cm_test::MessageCapture;

class CfsParseTest : public cm_test::ScratchDir {
protected:
    void TearDown() override {
        cfs_free(&spec_);
        stg_set_allocator(nullptr);
        ScratchDir::TearDown();
    }

    // Parses text written to the file name; keeps the spec in spec_.
    tbs_status_t parse(const std::string &text, const std::string &name = "spec") {
        // Freed first so each parse replaces the spec instead of piling one on another.
        cfs_free(&spec_);
        path_ = write(name, text);
        return cfs_parse_syntax(path_.c_str(), &view_, &spec_, nullptr);
    }

    // Slot 0 of rules is null, so a rule number indexes the array directly.
    const cfs_rule_t &rule(unsigned int number) const {
        EXPECT_NE(spec_, nullptr);
        EXPECT_GE(spec_->rule_count, number);
        return *spec_->rules[number];
    }

    // Line and column as the parser prints them, naming the parsed file path_.
    std::string syntax_error(int line, int column) const {
        return "Syntax error on line " + std::to_string(line) + ", near column " + std::to_string(column) +
               ", file \"" + path_ + "\".\n";
    }
    std::string parse_failed() const { return "Config spec parsing failed: \"" + path_ + "\".\n"; }

    // Walks a load rule's path list in order; each item is a C string.
    std::vector<std::string> load_paths(const cfs_rule_t &r) const {
        std::vector<std::string> out;
        for (cfs_list_node_t *node = r.u.scope.paths->head; node != nullptr; node = node->next) {
            out.emplace_back(static_cast<const char *>(node->item));
        }
        return out;
    }

    // Distinct bytes 1 to 16 let a test tell that the uuid was copied into the spec.
    tbs_uuid_t view_{{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}};
    cfs_t *spec_ = nullptr;
    std::string path_;
};

TEST_F(CfsParseTest, ElementRulesOnTwoLines) {
    ASSERT_EQ(parse("element * CHECKEDOUT\nelement -file *.c /main/0\n"), TBS_ST_OK);
    ASSERT_EQ(spec_->rule_count, 2u);
    EXPECT_EQ(std::memcmp(&spec_->view_uuid, &view_, sizeof view_), 0);
    EXPECT_EQ(spec_->rules[0], nullptr);
    EXPECT_EQ(spec_->rule_list->count, 2u);

    const cfs_rule_t &first = rule(1);
    EXPECT_EQ(first.rule_number, 1u);
    EXPECT_EQ(first.kind, CFS_RULE_ELEMENT);
    EXPECT_STREQ(first.pattern, "*");
    // Pointers are compared: an unanchored pattern's relative pattern is the same string, and its
    // anchor is the null oid.
    EXPECT_EQ(first.rel_pattern, first.pattern);
    EXPECT_EQ(std::memcmp(&first.vob_anchor, &TBS_OID_NULL, sizeof first.vob_anchor), 0);
    EXPECT_EQ(first.u.element.sel_kind, CFS_SEL_CHECKEDOUT);
    // CHECKEDOUT stores an empty argument, while -none stores null.
    EXPECT_STREQ(first.u.element.sel_arg, "");
    EXPECT_FALSE(first.file);

    const cfs_rule_t &second = rule(2);
    EXPECT_EQ(second.rule_number, 2u);
    EXPECT_TRUE(second.file);
    EXPECT_FALSE(second.directory);
    EXPECT_STREQ(second.pattern, "*.c");
    EXPECT_EQ(second.u.element.sel_kind, CFS_SEL_VERSION);
    EXPECT_STREQ(second.u.element.sel_arg, "/main/0");
}

TEST_F(CfsParseTest, RulesOfEveryKind) {
    const char *text =
        "\n"
        "# a comment line adds no rule\n"
        "time 10-Jan-2020 ; end time ; END TIME 10-Jan-2020\n"
        "mkbranch fix ; end mkbranch ; end mkbranch fix\n"
        "load -ncopy \\vob\\a /vob/b\n"
        "load /vob/c\n"
        "identity k id 0x10\n"
        "pfl\n"
        "end pfl\n"
        "element -dir -eltype text_file -file src/... \\main\\{lbtype(A\\B)} -time now -nco -pfl -mkbranch b\n"
        "element * -config \\vob\\do -select x* -ci\n"
        "element * -none\n"
        "element * -error # trailing comment\n";
    ASSERT_EQ(parse(text), TBS_ST_OK);
    // The blank line and the comment line add no rule, and semicolons split a line into several
    // rules, so the 13 lines yield 15; "END TIME" shows keywords are read in any case.
    ASSERT_EQ(spec_->rule_count, 15u);
    const cfs_rule_kind kinds[] = {CFS_RULE_TIME,    CFS_RULE_END_TIME,     CFS_RULE_END_TIME,     CFS_RULE_MKBRANCH,
                                   CFS_RULE_END_MKBRANCH, CFS_RULE_END_MKBRANCH, CFS_RULE_SCOPE, CFS_RULE_SCOPE,
                                   CFS_RULE_IDENTITY, CFS_RULE_PFL,         CFS_RULE_END_PFL,      CFS_RULE_ELEMENT,
                                   CFS_RULE_ELEMENT, CFS_RULE_ELEMENT,      CFS_RULE_ELEMENT};
    for (unsigned int i = 1; i <= spec_->rule_count; ++i) {
        EXPECT_EQ(rule(i).kind, kinds[i - 1]) << "rule " << i;
        EXPECT_EQ(rule(i).rule_number, i);
    }
    EXPECT_STREQ(rule(1).u.time.text, "10-Jan-2020");
    // "end time" without a date stores null and with one keeps its text; "end mkbranch" works the
    // same way.
    EXPECT_EQ(rule(2).u.time.text, nullptr);
    EXPECT_STREQ(rule(3).u.time.text, "10-Jan-2020");
    EXPECT_STREQ(rule(4).u.mkbranch.branch_type, "fix");
    EXPECT_FALSE(rule(4).u.mkbranch.override);
    EXPECT_EQ(rule(5).u.mkbranch.branch_type, nullptr);
    EXPECT_STREQ(rule(6).u.mkbranch.branch_type, "fix");
    // "-ncopy" sets nocopy.
    EXPECT_TRUE(rule(7).u.scope.nocopy);
    // Load paths are kept as written.
    EXPECT_EQ(load_paths(rule(7)), (std::vector<std::string>{"\\vob\\a", "/vob/b"}));
    EXPECT_FALSE(rule(8).u.scope.nocopy);
    EXPECT_EQ(load_paths(rule(8)), std::vector<std::string>{"/vob/c"});
    EXPECT_STREQ(rule(9).u.identity.kind_text, "k");
    EXPECT_STREQ(rule(9).u.identity.id_text, "id");
    EXPECT_STREQ(rule(9).u.identity.version_text, "0x10");
    // Only the text is kept at parse time; the number stays 0.
    EXPECT_EQ(rule(9).u.identity.version, 0);

    // The element line uses the short forms "-dir" and "-nco", which set directory and nocheckout
    // like their long forms.
    const cfs_rule_t &element = rule(12);
    EXPECT_TRUE(element.directory);
    EXPECT_TRUE(element.file);
    EXPECT_TRUE(element.eltype);
    EXPECT_STREQ(element.eltype_name, "text_file");
    EXPECT_STREQ(element.pattern, "src/...");
    // Backslashes become "/" up to the first "{" of a version pattern.
    EXPECT_STREQ(element.u.element.sel_arg, "/main/{lbtype(A\\B)}");
    EXPECT_STREQ(element.own_time_text, "now");
    EXPECT_TRUE(element.nocheckout);
    EXPECT_TRUE(element.pfl);
    EXPECT_TRUE(element.own_mkbranch);
    EXPECT_STREQ(element.branch_type, "b");
    EXPECT_FALSE(element.select);

    const cfs_rule_t &config = rule(13);
    EXPECT_EQ(config.u.element.sel_kind, CFS_SEL_CONFIG);
    // The -config argument keeps its backslashes, unlike a version selector.
    EXPECT_STREQ(config.u.element.sel_arg, "\\vob\\do");
    EXPECT_TRUE(config.select);
    EXPECT_STREQ(config.select_pattern, "x*");
    EXPECT_TRUE(config.ci);
    EXPECT_EQ(rule(14).u.element.sel_kind, CFS_SEL_NONE);
    EXPECT_EQ(rule(14).u.element.sel_arg, nullptr);
    EXPECT_EQ(rule(15).u.element.sel_kind, CFS_SEL_ERROR);
}

TEST_F(CfsParseTest, BackslashesInPatternsBecomeSlashes) {
    // The last rule needs no trailing newline.
    ASSERT_EQ(parse("element \\vob\\src\\*.c \\main\\LATEST"), TBS_ST_OK);
    ASSERT_EQ(spec_->rule_count, 1u);
    EXPECT_STREQ(rule(1).pattern, "/vob/src/*.c");
    EXPECT_STREQ(rule(1).u.element.sel_arg, "/main/LATEST");
}

TEST_F(CfsParseTest, OverrideMayStandBeforeOrAfterTheBranchType) {
    ASSERT_EQ(parse("mkbranch -override fix\nmkbranch fix -override\n"), TBS_ST_OK);
    ASSERT_EQ(spec_->rule_count, 2u);
    for (unsigned int i = 1; i <= 2; ++i) {
        EXPECT_EQ(rule(i).kind, CFS_RULE_MKBRANCH);
        EXPECT_STREQ(rule(i).u.mkbranch.branch_type, "fix");
        EXPECT_TRUE(rule(i).u.mkbranch.override);
    }
}

TEST_F(CfsParseTest, FaultyRulesAreEachReportedAndTheParseFails) {
    MessageCapture messages;
    const char *text =
        "element * CHECKEDOUT\n"
        "element * /main/LATEST\n"
        "element * /main/0 extra\n"
        "element * /main/1\n"
        "elemnt * /main/2\n"
        "element * /main/3\n";
    EXPECT_EQ(parse(text), TBS_ST_CSPEC_PARSE);
    EXPECT_EQ(spec_, nullptr);
    EXPECT_EQ(messages.errors(), (std::vector<std::string>{syntax_error(3, 19), syntax_error(5, 1), parse_failed()}));
}

TEST_F(CfsParseTest, SyntaxErrorPlaces) {
    struct Case {
        const char *what;
        const char *text;
        std::string message; // "line:column", or "eol:line" for the end-of-line form
    };
    // Columns are 1-based: in "time;" the semicolon is column 5, and in "load /a -ncopy" the
    // option starts at 9. A rule cut short by its newline is reported at column 0 of the next
    // line, and one cut short by a comment in the end-of-line form.
    const Case cases[] = {
        {"faulty rule before a comment", "element * # no selector\n", "eol:1"},
        {"comment on the second line", "element * CHECKEDOUT\nload # none\n", "eol:2"},
        {"faulty rule at its newline", "element *\n", "2:0"},
        {"faulty rule at a semicolon", "time;\n", "1:5"},
        {"-select after a version pattern", "element * /main/0 -select x\n", "1:19"},
        {"-ncopy after a load path", "load /a -ncopy\n", "1:9"},
        {"lone brace", "element * /main/0 {\n", "1:19"},
        {"-rm", "-rm\n", "1:1"},
        {"quoted keyword is a word", "\"element\" * CHECKEDOUT\n", "1:1"},
    };
    for (const Case &c : cases) {
        MessageCapture messages;
        EXPECT_EQ(parse(c.text), TBS_ST_CSPEC_PARSE) << c.what;
        const std::string message = c.message;
        std::string expected;
        // rfind from position 0 tests for a prefix.
        if (message.rfind("eol:", 0) == 0) {
            expected = "Syntax error near the end of line " + message.substr(4) + ", file \"" + path_ + "\".\n";
        } else {
            const size_t colon = message.find(':');
            expected = syntax_error(std::stoi(message.substr(0, colon)), std::stoi(message.substr(colon + 1)));
        }
        EXPECT_EQ(messages.errors(), (std::vector<std::string>{expected, parse_failed()})) << c.what;
    }
}

TEST_F(CfsParseTest, CrLfLineEndsReadAsLineEnds) {
    ASSERT_EQ(parse("element * CHECKEDOUT\r\nelement -file *.c /main/0\r\n# note\r\nelement a\rb x\r\n"), TBS_ST_OK);
    // The CR LF comment line adds no rule, leaving three.
    ASSERT_EQ(spec_->rule_count, 3u);
    EXPECT_EQ(rule(1).u.element.sel_kind, CFS_SEL_CHECKEDOUT);
    EXPECT_STREQ(rule(2).u.element.sel_arg, "/main/0");
    EXPECT_STREQ(rule(3).pattern, "a\rb");  // a lone CR is text
    EXPECT_STREQ(rule(3).u.element.sel_arg, "x");
}

TEST_F(CfsParseTest, EmptyLinesAndSemicolonsSeparateRules) {
    ASSERT_EQ(parse("\n\nelement a x;element b y ;; \n# c\n\nelement c z"), TBS_ST_OK);
    // Empty rules from blank lines and ";;" add nothing, and rule numbers stay consecutive.
    ASSERT_EQ(spec_->rule_count, 3u);
    EXPECT_STREQ(rule(1).pattern, "a");
    EXPECT_STREQ(rule(2).pattern, "b");
    EXPECT_STREQ(rule(3).pattern, "c");
    EXPECT_EQ(rule(3).rule_number, 3u);

    // A spec of nothing but a comment has 0 rules yet still an allocated rules array.
    ASSERT_EQ(parse("# nothing but a comment"), TBS_ST_OK);
    EXPECT_EQ(spec_->rule_count, 0u);
    ASSERT_NE(spec_->rules, nullptr);
}

TEST_F(CfsParseTest, RepeatedOptionsKeepTheFirstAndFail) {
    struct Case {
        const char *text;
        const char *message;
    };
    // Each repeated option gives one message naming the line and file, then the summary.
    const Case cases[] = {
        {"element * /main/0 -mkbranch a -mkbranch b;\n", "Multiple mkbranch options near line 1, file \""},
        {"element * /main/0 -time a -time b;\n", "Multiple time options near line 1, file \""},
    };
    for (const Case &c : cases) {
        MessageCapture messages;
        EXPECT_EQ(parse(c.text), TBS_ST_CSPEC_PARSE) << c.text;
        EXPECT_EQ(messages.errors(), (std::vector<std::string>{std::string(c.message) + path_ + "\".\n", parse_failed()}));
    }
}

TEST_F(CfsParseTest, IncludedFileIsSplicedAndNamedInItsMessages) {
    const std::string included = (dir_ / "inc").string();
    {
        MessageCapture messages;
        // The included file's blank line and missing final newline are accepted; its rules are
        // spliced in at the include and numbered on with the outer ones.
        write("inc", "element b /main/1\n\nelement bb /main/1");
        ASSERT_EQ(parse("element a /main/0\ninclude " + included + "\nelement c /main/2\n"), TBS_ST_OK);
        EXPECT_EQ(messages.all(), "");
        ASSERT_EQ(spec_->rule_count, 4u);
        EXPECT_STREQ(rule(1).pattern, "a");
        EXPECT_STREQ(rule(2).pattern, "b");
        EXPECT_STREQ(rule(3).pattern, "bb");
        EXPECT_STREQ(rule(4).pattern, "c");
    }
    MessageCapture messages;
    write("inc", "element b /main/1\nbad rule\n");
    EXPECT_EQ(parse("element a /main/0\ninclude " + included + "\nelement c /main/2 x\n"), TBS_ST_CSPEC_PARSE);
    EXPECT_EQ(messages.errors(),
              (std::vector<std::string>{"Syntax error on line 2, near column 1, file \"" + included + "\".\n",
                                        syntax_error(3, 19), parse_failed()}));
}

TEST_F(CfsParseTest, IncludeFailuresFailTheParse) {
    MessageCapture messages;
    // A 1025-character path makes the include line too long; three errors follow in this order.
    const std::string too_long = "include " + std::string(1025, 'x') + "\n";
    EXPECT_EQ(parse(too_long + "element * CHECKEDOUT\n"), TBS_ST_CSPEC_PARSE);
    EXPECT_EQ(messages.errors(),
              (std::vector<std::string>{"Line of config spec too long for internal buffer\n",
                                        "Unable to process include directive on line 1, file \"" + path_ + "\"\n",
                                        parse_failed()}));
}

TEST_F(CfsParseTest, SelfIncludeAndOverlyDeepChainsFailAtTheirInclude) {
    {
        MessageCapture messages;
        const std::string self = (dir_ / "spec").string();
        EXPECT_EQ(parse("element * /main/LATEST\ninclude " + self + "\n"), TBS_ST_CSPEC_PARSE);
        const std::vector<std::string> errors = messages.errors();
        ASSERT_GE(errors.size(), 2u) << messages.all();
        EXPECT_EQ(errors[errors.size() - 2],
                  "Unable to process include directive on line 2, file \"" + path_ + "\"\n");
        EXPECT_NE(messages.all().find("File \"" + path_ + "\", line 2\n"), std::string::npos) << messages.all();
    }
    // chain0 includes chain1 ... chain65: the 65th nested include is one too many.
    constexpr int kChain = MF_IO_MAX_INCLUDE_DEPTH + 1;
    // chain1 through the last file each include the next, and the last holds a rule; opening the
    // last fails, and the include in the file before it is reported.
    for (int level = 1; level <= kChain; ++level) {
        const std::string next = (dir_ / ("chain" + std::to_string(level + 1))).string();
        write("chain" + std::to_string(level), level < kChain ? "include " + next + "\n" : "element * /main/0\n");
    }
    MessageCapture messages;
    const std::string last_includer = (dir_ / ("chain" + std::to_string(kChain - 1))).string();
    EXPECT_EQ(parse("include " + (dir_ / "chain1").string() + "\n", "chain0"), TBS_ST_CSPEC_PARSE);
    EXPECT_NE(messages.all().find("Can't open \"" + (dir_ / ("chain" + std::to_string(kChain))).string() +
                                  "\" - too many files open\n"),
              std::string::npos)
        << messages.all();
    EXPECT_NE(messages.all().find("Unable to process include directive on line 1, file \"" + last_includer + "\"\n"),
              std::string::npos);
}

TEST_F(CfsParseTest, InputThatCannotBeReadFailsWithoutAParseMessage) {
    MessageCapture messages;
    const std::string missing = (dir_ / "none").string();
    // A missing file gives TBS_ST_FAILED and one error naming the path, without the parse summary.
    EXPECT_EQ(cfs_parse_syntax(missing.c_str(), &view_, &spec_, nullptr), TBS_ST_FAILED);
    EXPECT_EQ(spec_, nullptr);
    ASSERT_EQ(messages.errors().size(), 1u);
    EXPECT_NE(messages.errors()[0].find(missing), std::string::npos);
    EXPECT_EQ(mf_io_parser_existent(), 0);
}

TEST_F(CfsParseTest, InvalidMultibyteTextFailsTheParse) {
    // The locale is set back to "C" right after the parse and before any check, so a failing check
    // can't leave UTF-8 set for other tests.
    ASSERT_NE(std::setlocale(LC_CTYPE, "C.UTF-8"), nullptr);
    MessageCapture messages;
    EXPECT_EQ(parse("element \xc3\xa9 /main/0\nelement \xff /main/1\n"), TBS_ST_CSPEC_PARSE);
    std::setlocale(LC_CTYPE, "C");
    const std::vector<std::string> errors = messages.errors();
    ASSERT_GE(errors.size(), 3u);
    EXPECT_EQ(errors[0], "File \"" + path_ + "\", line 2\n");
    EXPECT_EQ(errors[1].rfind("Invalid multibyte character: ", 0), 0u);
    EXPECT_EQ(errors.back(), parse_failed());
}

TEST_F(CfsParseTest, MultibyteTextKeepsItsBytes) {
    ASSERT_NE(std::setlocale(LC_CTYPE, "C.UTF-8"), nullptr);
    // The quotes are removed and the multibyte bytes kept as they are.
    const tbs_status_t status = parse("element \"\xc3\xa9t\xc3\xa9\" /main/0\n");
    std::setlocale(LC_CTYPE, "C");
    ASSERT_EQ(status, TBS_ST_OK);
    EXPECT_STREQ(rule(1).pattern, "\xc3\xa9t\xc3\xa9");
}

// Every allocation up to the limit succeeds, the next ones fail.
size_t g_allocations_left = 0;
// Counts down; once zero, each further call returns null. It is installed through
// stg_set_allocator, so it limits only stg allocations.
void *limited_allocator(size_t size) {
    if (g_allocations_left == 0) return nullptr;
    --g_allocations_left;
    return std::malloc(size);
}

TEST_F(CfsParseTest, RunningOutOfMemoryIsReportedAndLeavesNothing) {
    std::string text;
    for (int i = 0; i < 40; ++i) text += "element -file src/" + std::to_string(i) + "/*.c /main/LATEST -mkbranch b\n";
    path_ = write("spec", text);
    // Fail at every allocation in turn until the parse no longer runs short (ASan checks
    // that nothing leaks and nothing is freed twice).
    bool completed = false;
    // Limit 0 refuses the first allocation, 1 the second, and so on, until the parse completes;
    // every shorter run must give TBS_ST_NO_MEMORY, no spec, at least one error and no open
    // parser. The cap of 1000 ends the search.
    for (size_t limit = 0; limit < 1000 && !completed; ++limit) {
        MessageCapture messages;
        g_allocations_left = limit;
        stg_set_allocator(limited_allocator);
        const tbs_status_t status = cfs_parse_syntax(path_.c_str(), &view_, &spec_, nullptr);
        stg_set_allocator(nullptr);
        ASSERT_EQ(mf_io_parser_existent(), 0);
        if (status == TBS_ST_OK) {
            completed = true;
            EXPECT_EQ(spec_->rule_count, 40u);
            break;
        }
        EXPECT_EQ(status, TBS_ST_NO_MEMORY) << "limit " << limit;
        EXPECT_EQ(spec_, nullptr);
        EXPECT_FALSE(messages.errors().empty());
    }
    EXPECT_TRUE(completed);
}

TEST_F(CfsParseTest, TemporaryAreaIsHandedOverOnRequest) {
    path_ = write("spec", "element * CHECKEDOUT\n");
    stg_area_t temp = STG_AREA_NULL;
    // Given a place for it, the parse hands back its temporary area, which the caller then
    // deletes; a null view leaves the null uuid in the spec.
    ASSERT_EQ(cfs_parse_syntax(path_.c_str(), nullptr, &spec_, &temp), TBS_ST_OK);
    EXPECT_NE(temp, STG_AREA_NULL);
    EXPECT_EQ(std::memcmp(&spec_->view_uuid, &TBS_UUID_NULL, sizeof(tbs_uuid_t)), 0);
    stg_delete_area(temp);
}

}  // namespace

namespace {

// The fuzzer's corpus, crash inputs included: every input parses or fails cleanly.
TEST(CfsParseCorpusTest, EveryCorpusInputParsesOrFailsCleanly) {
    size_t inputs = 0;
    // Every file in CM_TEST_DATA_DIR must give OK or TBS_ST_CSPEC_PARSE, with a spec exactly when
    // OK and no parser left open.
    for (const auto &entry : std::filesystem::directory_iterator(CM_TEST_DATA_DIR)) {
        MessageCapture messages;
        const std::string path = entry.path().string();
        cfs_t *spec = nullptr;
        const tbs_status_t status = cfs_parse_syntax(path.c_str(), nullptr, &spec, nullptr);
        EXPECT_TRUE(status == TBS_ST_OK || status == TBS_ST_CSPEC_PARSE) << path << ": " << status;
        EXPECT_EQ(spec != nullptr, status == TBS_ST_OK) << path;
        EXPECT_EQ(mf_io_parser_existent(), 0);
        cfs_free(&spec);
        ++inputs;
    }
    // At least five inputs guards against an empty or wrong directory passing.
    EXPECT_GE(inputs, 5u);
}

}  // namespace
