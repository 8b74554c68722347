/*
 * Tests the config spec scanner. Each test writes spec text to a scratch file, opens it through
 * mf_io_init and pulls tokens with cfs_scan_next until the end of input. The fixture points the
 * global cfs_current_parse_pos at its own pos_, so after each token the scanner's line, column and
 * file are read from there into a Token. scan renders a token list as a string of token names for
 * table-driven cases. The later tests look at positions, include splicing, the include line limit
 * and the error count kept in pos_.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cfs_int.h"
#include "cm/cfs_build.h"
#include "cm/mf_io.h"
#include "cm_test_util.h"
#include "kssvclib/list.h"

namespace {

using cm_test::MessageCapture;

// One scanned token: its kind and text, plus the line, column and file that pos_ held right after
// it was read.
struct Token {
    int kind;
    std::string text;
    int line;
    int column;
    std::string file;
};

class CfsScanTest : public cm_test::ScratchDir {
protected:
    // The global parse position must point at pos_ before any scan, because scan_file reads
    // positions only from pos_.
    void SetUp() override {
        ScratchDir::SetUp();
        area_ = stg_create_area(1024);
        cfs_build_init(area_, area_);
        cfs_current_parse_pos = &pos_;
    }
    // The global pointer is cleared before the area is deleted, so it no longer refers to the
    // fixture's pos_ once the test ends.
    void TearDown() override {
        mf_io_term();
        cfs_current_parse_pos = nullptr;
        stg_delete_area(area_);
        ScratchDir::TearDown();
    }

    // Every token of the file at path, up to the end of the input.
    std::vector<Token> scan_file(const std::string &path) {
        // mf_io_init takes its inputs as a list of pointers, and list_append takes a non-const
        // pointer, hence the const_cast on the path.
        list_t *files = list_create(LIST_KIND_POINTER, 0);
        list_append(files, const_cast<char *>(path.c_str()));
        const tbs_status_t started = mf_io_init(files, nullptr, nullptr, nullptr, nullptr, nullptr);
        list_destroy(files);
        EXPECT_EQ(started, TBS_ST_OK);
        std::vector<Token> tokens;
        // The loop runs only when the input opened. The guard stops it after 10000 tokens, so a
        // scanner that never reports end of input fails the test instead of hanging.
        for (int guard = 0; started == TBS_ST_OK && guard < 10000; ++guard) {
            cfs_token token;
            EXPECT_EQ(cfs_scan_next(&token), TBS_ST_OK);
            if (token.kind == CFS_TOK_END_OF_INPUT) break;
            // A null text or file is stored as an empty string, so the comparisons below never
            // read a null pointer.
            tokens.push_back({token.kind, token.text != nullptr ? token.text : "", pos_.line, pos_.column,
                              pos_.file != nullptr ? pos_.file : ""});
        }
        mf_io_term();
        return tokens;
    }

    // The tokens of text as names, TEXTX with its value ("ELEMENT TEXTX(*) NL"), without the
    // newline that ends every file.
    std::string scan(const std::string &text) {
        std::vector<Token> tokens = scan_file(write("spec", text));
        // Even an empty file, or one without a final newline, yields a closing NL, as the "" and
        // "/main/0" cases below rely on, so an empty list is itself a failure.
        EXPECT_FALSE(tokens.empty());
        if (tokens.empty()) return "";
        EXPECT_EQ(tokens.back().kind, CFS_TOK_NL);
        tokens.pop_back();
        std::string out;
        for (const Token &token : tokens) {
            if (!out.empty()) out += ' ';
            out += cfs_token_name(token.kind);
            // TEXTX tokens show their text in parentheses, so "element * x" renders as "ELEMENT
            // TEXTX(*) TEXTX(x)".
            if (token.kind == CFS_TOK_TEXTX) out += "(" + token.text + ")";
        }
        return out;
    }

    stg_area_t area_ = STG_AREA_NULL;
    cfs_parse_pos pos_;
};

TEST_F(CfsScanTest, TokensOfTheLanguage) {
    struct Case {
        const char *text;
        const char *tokens;
    };
    // Bare words such as element match in any case, while CHECKEDOUT and dash options match only
    // as written: -time is _TIME but -Time is text. LOAD gives SCOPE and -eltype gives _TYPE. #
    // starts a comment only as a separate word. Quotes are stripped only when the closing quote
    // ends the word.
    const Case cases[] = {
        {"element * CHECKEDOUT\n", "ELEMENT TEXTX(*) _CHECKEDOUT NL"},
        {"ELEMENT * CHECKEDOUT\n", "ELEMENT TEXTX(*) _CHECKEDOUT NL"},
        {"eLeMeNt * checkedout\n", "ELEMENT TEXTX(*) TEXTX(checkedout) NL"},
        {"Time END Mkbranch LOAD Identity PFL\n", "TIME END MKBRANCH SCOPE IDENTITY PFL NL"},
        {"-Time -time -CI -ci\n", "TEXTX(-Time) _TIME TEXTX(-CI) _CHECKEDIN NL"},
        {"-config -file -error -mkbranch -none -override -rm -select -eltype -pfl\n",
         "_CONFIG _FILE _ERROR _MKBRANCH _NONE _OVERRIDE _RM _SELECT _TYPE _PFL NL"},
        {"elements -nocheckouts -nocheckout -nco -dir -directory\n",
         "TEXTX(elements) TEXTX(-nocheckouts) _NOCHECKOUT _NOCHECKOUT _DIRECTORY _DIRECTORY NL"},
        {"load -ncopy -nocopy\n", "SCOPE _NOCOPY TEXTX(-nocopy) NL"},
        {"a;b\n", "TEXTX(a) SEMI TEXTX(b) NL"},
        {"\ta \v\f b  \n", "TEXTX(a) TEXTX(b) NL"},
        {"x#y # note\n", "TEXTX(x#y) NL"},
        {"# only a comment\n\n", "NL NL"},
        {"{ } {x\n", "LBRACE RBRACE TEXTX({x) NL"},
        {"\\main\\{x}\n", "TEXTX(\\main\\{x}) NL"},
        // Quoted strings.
        {"\"a b\" 'c;d'\n", "TEXTX(a b) TEXTX(c;d) NL"},
        {"\"two\nlines\"\n", "TEXTX(two\nlines) NL"},
        {"\"a\\\"b\"\n", "TEXTX(a\\\"b) NL"},
        {"\"time\" time '-none'\n", "TEXTX(time) TIME TEXTX(-none) NL"},
        {"\"\"\n", "TEXTX() NL"},
        // A word running on past the closing quote is the longer match.
        {"\"ab\"cd x\n", "TEXTX(\"ab\"cd) TEXTX(x) NL"},
        // Unclosed, or closed only after a backslash-newline: a word up to the separator.
        {"\"open x\ny\n", "TEXTX(\"open) TEXTX(x) NL TEXTX(y) NL"},
        {"'a\\\nb'\n", "TEXTX('a\\) NL TEXTX(b') NL"},
        {"element * /main/0", "ELEMENT TEXTX(*) TEXTX(/main/0)"},
        {"", ""},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(scan(c.text), c.tokens) << "text: " << c.text;
    }
}

TEST_F(CfsScanTest, PositionsNameTheFirstCharacterOfEachToken) {
    const std::string path = write("spec", "element  *\n  x;y # c\n\"unclosed\na\nb\nc\nd\ne\nzz\n");
    const std::vector<Token> tokens = scan_file(path);
    struct Expected {
        int line;
        int column;
    };
    const Expected expected[] = {
        {1, 1}, {1, 10}, {2, 0},  // element, *, newline (counted on the next line)
        {2, 3}, {2, 4},  {2, 5},  // x ; y
        {3, -3},                  // the comment ends on the next line
        {3, 1}, {4, 0},           // "unclosed and its newline, read again after the look-ahead
        {4, 1}, {5, 0}, {5, 1}, {6, 0}, {6, 1}, {7, 0}, {7, 1}, {8, 0}, {8, 1}, {9, 0},
        {9, 1}, {10, 0}, {11, 0},
    };
    // ASSERT here keeps the indexed loop and tokens[19] from reading past the vector.
    ASSERT_EQ(tokens.size(), std::size(expected));
    for (size_t i = 0; i < tokens.size(); ++i) {
        EXPECT_EQ(tokens[i].line, expected[i].line) << "token " << i << " " << tokens[i].text;
        EXPECT_EQ(tokens[i].column, expected[i].column) << "token " << i << " " << tokens[i].text;
        EXPECT_EQ(tokens[i].file, path);
    }
    EXPECT_EQ(tokens[19].text, "zz");
}

TEST_F(CfsScanTest, IncludeDirectiveSplicesTheFile) {
    // The included file ends without a newline and holds an unclosed quote, showing that both stay
    // inside that file: its tokens end with its own NL before the directive's.
    const std::string included = write("inc", "b 'unclosed\nc");
    const std::string main = write("main", "a INCLUDE  " + included + "  \nz\n");
    const std::vector<Token> tokens = scan_file(main);
    std::string texts;
    for (const Token &token : tokens) texts += token.kind == CFS_TOK_NL ? std::string("|") : token.text + " ";
    // "|" stands for each NL. b, 'unclosed, NL, c and NL come from the included file; then come
    // the directive's own NL, z and main's trailing NLs.
    EXPECT_EQ(texts, "a b 'unclosed |c ||z ||");
    // Tokens of the included file carry its name and its own lines.
    EXPECT_EQ(tokens[1].file, included);
    EXPECT_EQ(tokens[1].line, 1);
    EXPECT_EQ(tokens[4].file, included);
    EXPECT_EQ(tokens[4].line, 2);
    EXPECT_EQ(tokens[6].file, main);
    EXPECT_EQ(tokens[6].line, 2); // the directive's newline, counted on the next line
    EXPECT_EQ(tokens[7].line, 2);
    EXPECT_EQ(pos_.error_count, 0);
}

TEST_F(CfsScanTest, IncludeLineLimit) {
    const std::string included = write("inc", "x\n");
    // The rest of the line after the directive may hold 1024 characters.
    const std::string padded = included + std::string(1024 - 1 - included.size(), ' ');
    ASSERT_EQ(padded.size() + 1, 1024u);
    {
        MessageCapture messages;
        const std::vector<Token> tokens = scan_file(write("ok", "include " + padded + "\n"));
        EXPECT_EQ(messages.errors(), std::vector<std::string>{});
        // Of the five tokens, only the first is checked: the included file's x.
        ASSERT_EQ(tokens.size(), 5u);
        EXPECT_EQ(tokens[0].text, "x");
        EXPECT_EQ(pos_.error_count, 0);
    }
    {
        MessageCapture messages;
        // Two extra characters push the rest of the line to 1026, past the 1024 that fit.
        const std::string spec = write("long", "include " + padded + "ab\nnext\n");
        const std::vector<Token> tokens = scan_file(spec);
        EXPECT_EQ(messages.errors(),
                  (std::vector<std::string>{"Line of config spec too long for internal buffer\n",
                                            "Unable to process include directive on line 1, file \"" + spec + "\"\n"}));
        // Two messages are printed, but error_count rises by only one.
        EXPECT_EQ(pos_.error_count, 1);
        // The rest of the long line is dropped; its newline still ends the rule.
        ASSERT_EQ(tokens.size(), 4u);
        EXPECT_EQ(tokens[0].kind, CFS_TOK_NL);
        EXPECT_EQ(tokens[1].text, "next");
    }
}

TEST_F(CfsScanTest, MissingIncludeFileCountsAnError) {
    // The include path "missing" is relative, so the working directory is moved into the scratch
    // directory, where no such file exists.
    cm_test::WorkingDir working(dir_);
    MessageCapture messages;
    const std::string spec = write("spec", "one\ninclude missing\ntwo\n");
    const std::vector<Token> tokens = scan_file(spec);
    EXPECT_EQ(tokens.size(), 6u);
    EXPECT_EQ(pos_.error_count, 1);
    const std::vector<std::string> errors = messages.errors();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0], "Unable to process include directive on line 2, file \"" + spec + "\"\n");
    // Besides the single error, two follow-on messages are expected; only their count is checked.
    EXPECT_EQ(messages.of_kind(IMSG_FOLLOW_ON).size(), 2u);
}

}  // namespace
