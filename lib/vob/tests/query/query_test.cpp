// The query language: tokens, grammar, node building, failures, operator listing and the
// split of a trailing query.
#include <gtest/gtest.h>

#include <clocale>
#include <cstring>
#include <string>
#include <vector>

#include "hvtest/messages.h"
#include "vobstorlib/query.h"

namespace {

// A tree as text: op(arg, arg) with token texts in brackets.
std::string show(const vob_query_node_t *node) {
    // Builds the text depth first: the node's operator number, then each argument in order,
    // recursing into sub-nodes or printing a token's text inside brackets. For example, "abc == 1"
    // becomes "12([abc],[1])".
    std::string out = std::to_string(node->op) + "(";
    // The operator's info decides for all of a node's arguments at once whether they are sub-nodes
    // or token texts, so one node never mixes the two.
    const vob_query_op_info_t *info = query_op_info(node->op);
    for (int i = 0; i < node->argc; ++i) {
        if (i > 0) out += ",";
        // The text pointer is copied into a std::string, so it must be non-null for every argument
        // of a token operator.
        out += info->subqueries ? show(node->args[i].sub) : "[" + std::string(node->args[i].text) + "]";
    }
    return out + ")";
}

// The tree is filled only when parsing succeeds; err and out hold whatever the parse wrote to the
// captured streams.
struct Parsed {
    tbs_status_t status;
    std::string tree;
    std::string err;
    std::string out;
};

// Besides parsing, checks the ownership contract: on success query_free returns 0 and nulls the
// caller's pointer, and on failure the output pointer is left null.
Parsed parse(const std::string &text) {
    hvtest::Messages messages;
    vob_query_t *query = nullptr;
    // query_parse runs inside the aggregate initialiser, so its status is known before any other
    // member is read.
    Parsed result{query_parse(text.c_str(), &query), "", "", ""};
    if (result.status == 0) {
        result.tree = show(query->root);
        EXPECT_EQ(query_free(&query), 0);
        EXPECT_EQ(query, nullptr);
    } else {
        EXPECT_EQ(query, nullptr);
    }
    // The captured streams are read only after the query is freed, so anything query_free writes
    // is included too.
    result.err = messages.err;
    result.out = messages.out;
    return result;
}

TEST(QueryParse, Trees) {
    struct Case {
        const char *text;
        const char *tree;
    };
    // The expected trees pin the grammar down. In "a==1 || b==2 && c==3" the && pair is the second
    // argument, so && binds tighter than ||. Three || terms nest to the left. A leading ! covers
    // only its comparison. Braces and parentheses add no node. Quoted text keeps its quotes and
    // escapes, and "ab"cd stays one token.
    const Case cases[] = {
        {"attype(A)", "13([A])"},
        {"{attype(A)}", "13([A])"},
        {"a == 1 && b != \"x y\"", "22(12([a],[1]),15([b],[\"x y\"]))"},
        {"abc == 1", "12([abc],[1])"},
        {"hltype(H, ->)", "20([H],[->])"},
        {"hltype(H,<-)", "20([H],[<-])"},
        {"hltype(H)", "20([H])"},
        {"attr_sub(A, >=, 0x1F)", "11([A],[>=],[0x1F])"},
        {"a==1 || b==2 && c==3", "23(12([a],[1]),22(12([b],[2]),12([c],[3])))"},
        {"a==1 && b==2 || c==3", "23(22(12([a],[1]),12([b],[2])),12([c],[3]))"},
        {"a==1 || b==2 || c==3", "23(23(12([a],[1]),12([b],[2])),12([c],[3]))"},
        {"! a==1 && b==2", "22(24(12([a],[1])),12([b],[2]))"},
        {"!!(a==1 || b==2) && c==3", "22(24(24(23(12([a],[1]),12([b],[2])))),12([c],[3]))"},
        {"{ (lbtype(X)) }", "7([X])"},
        {"created_since(1.5e+3)", "9([1.5e+3])"},
        {"x < -12", "16([x],[-12])"},
        {"x <= .5", "17([x],[.5])"},
        {"version(\\main\\3)", "6([\\main\\3])"},
        {"a == \"q\\\"x\"", "12([a],[\"q\\\"x\"])"},
        {"a == \"ab\"cd", "12([a],[\"ab\"cd])"},
        {"merge(\\main\\dev, \\main\\LATEST)", "21([\\main\\dev],[\\main\\LATEST])"},
        {"\tcreated_by(jo)\n", "14([jo])"},
    };
    for (const Case &c : cases) {
        const Parsed parsed = parse(c.text);
        // The captured error text is printed on failure so a wrong status shows the parser's own
        // message.
        EXPECT_EQ(parsed.status, 0) << c.text << "\n" << parsed.err;
        EXPECT_EQ(parsed.tree, c.tree) << c.text;
        EXPECT_EQ(parsed.err, "") << c.text;
        EXPECT_EQ(parsed.out, "") << c.text;
    }
}

// Positions are 1-based. "eltype()" fails at character 8, its ')', and the empty text fails at
// character 1. Lexical errors also quote the offending character, as with "=" at 3 in "a = 1".
TEST(QueryParse, Failures) {
    struct Case {
        const char *text;
        std::vector<std::string> messages; // in order, each followed by the next
    };
    const Case cases[] = {
        {"eltype()", {"Syntax error in query (near character 8).", "Invalid query: \"eltype()\""}},
        {"add(x)", {"Syntax error in query (near character 4).", "Invalid query"}},
        {"hltype(H->)", {"Syntax error in query (near character 10).", "Invalid query"}},
        {"frob(x)", {"Unrecognized operator: \"frob\".", "Invalid query: \"frob(x)\""}},
        {"needs_merge(x)", {"Not enough arguments to operator \"needs_merge\".", "Invalid query"}},
        {"pool(a, b)", {"Too many arguments to operator \"pool\".", "Invalid query"}},
        {"lbtype(X) &", {"Lexical error in query at \"&\" (character 11).", "Invalid query: \"lbtype(X) &\""}},
        {"a = 1", {"Lexical error in query at \"=\" (character 3).", "Invalid query"}},
        {"a==1 | b==2", {"Lexical error in query at \"|\" (character 6).", "Invalid query"}},
        {"lbtype(X) lbtype(Y)", {"Syntax error in query (near character 11).", "Invalid query"}},
        {"a ==", {"Syntax error in query (near character 3).", "Invalid query"}},
        {"", {"Syntax error in query (near character 1).", "Invalid query: \"\""}},
        {"(a==1", {"Syntax error in query (near character 5).", "Invalid query"}},
        {"a==1)", {"Syntax error in query (near character 5).", "Invalid query"}},
        {"{a==1", {"Syntax error in query (near character 5).", "Invalid query"}},
        {"{a==1} b", {"Syntax error in query (near character 8).", "Invalid query"}},
        {"(a==1}", {"Syntax error in query (near character 6).", "Invalid query"}},
        {"a==1 &&", {"Syntax error in query (near character 6).", "Invalid query"}},
        {"a(b)", {"Syntax error in query (near character 2).", "Invalid query"}},
        {"x == y == z", {"Syntax error in query (near character 8).", "Invalid query"}},
        {"\"ab\" == 1", {"Syntax error in query (near character 1).", "Invalid query"}},
    };
    for (const Case &c : cases) {
        const Parsed parsed = parse(c.text);
        EXPECT_EQ(parsed.status, TBS_ST_FAILED) << c.text;
        // The search start moves past each message found, so each message must appear after the
        // one before it. After a miss it stays put, so one missing message does not hide the
        // checks of the rest.
        std::size_t at = 0;
        for (const std::string &message : c.messages) {
            const std::size_t found = parsed.err.find(message, at);
            EXPECT_NE(found, std::string::npos) << c.text << ": " << message << "\n" << parsed.err;
            at = found == std::string::npos ? at : found + message.size();
        }
        // A failed parse reports on the error stream only.
        EXPECT_EQ(parsed.out, "") << c.text;
    }
}

// A byte that is not valid UTF-8 must fail the whole parse rather than end the text early and
// accept the "lbtype(X)" before it. A well-formed two-byte sequence passes through unchanged as
// token text.
TEST(QueryParse, InvalidMultibyteFailsInsteadOfTruncating) {
    const char *saved = std::setlocale(LC_CTYPE, nullptr);
    // setlocale may overwrite the string it returned on its next call, so the current name is
    // copied before the locale is switched.
    const std::string restore = saved != nullptr ? saved : "C";
    // If the switch fails, the locale is unchanged, so skipping needs no restore.
    if (std::setlocale(LC_CTYPE, "C.UTF-8") == nullptr) GTEST_SKIP() << "no C.UTF-8 locale";
    const Parsed bad = parse("lbtype(X)\xff || lbtype(Y)");
    const Parsed good = parse("lbtype(\xc3\xa9)");
    // Restored before any expectation runs, so later tests see the locale they started with.
    std::setlocale(LC_CTYPE, restore.c_str());
    EXPECT_EQ(bad.status, TBS_ST_FAILED);
    EXPECT_NE(bad.err.find("Invalid query"), std::string::npos);
    EXPECT_EQ(bad.out, "");
    EXPECT_EQ(good.status, 0);
    EXPECT_EQ(good.tree, "7([\xc3\xa9])");
}

TEST(QueryParse, NestingIsBoundedWithoutExhaustingTheStack) {
    // 20000 levels must be refused with an ordinary syntax error, and 3000 levels must parse, so
    // the nesting limit lies between the two.
    const std::string deep = std::string(20000, '(') + "a==1" + std::string(20000, ')');
    const Parsed too_deep = parse(deep);
    EXPECT_EQ(too_deep.status, TBS_ST_FAILED);
    EXPECT_NE(too_deep.err.find("Syntax error in query"), std::string::npos);

    const std::string nots = std::string(20000, '!') + "a==1";
    EXPECT_EQ(parse(nots).status, TBS_ST_FAILED);

    const std::string fits = std::string(3000, '(') + "a==1" + std::string(3000, ')');
    EXPECT_EQ(parse(fits).status, 0);
}

TEST(QueryParse, NullArgumentsAndFreeOfNull) {
    // Captures whatever the failing calls report so it does not reach the test output.
    hvtest::Messages messages;
    vob_query_t *query = nullptr;
    EXPECT_EQ(query_parse(nullptr, &query), TBS_ST_INVALID_ARG);
    // Freeing through a pointer that is already null fails, and so does passing no pointer at all.
    EXPECT_EQ(query_free(&query), TBS_ST_FAILED);
    EXPECT_EQ(query_free(nullptr), TBS_ST_FAILED);
}

TEST(QueryParse, RecordKeepsItsOwnCopyOfTheText) {
    std::string text = "brtype(dev)";
    vob_query_t *query = nullptr;
    ASSERT_EQ(query_parse(text.c_str(), &query), 0);
    // Every character of the source is overwritten while its length stays the same, so the parsed
    // record can only still read "brtype(dev)" if it made its own copies.
    text.assign(text.size(), 'x');
    EXPECT_STREQ(query->expr, "brtype(dev)");
    EXPECT_STREQ(query->root->args[0].text, "dev");
    EXPECT_EQ(query_free(&query), 0);
}

TEST(QueryNextOp, ListsEveryOperatorInCollationOrderThenEnds) {
    void *iterator = nullptr;
    std::vector<std::string> names;
    // The bound of 30 stops the loop if the iterator never returns to null; 24 operators need 25
    // calls.
    for (int i = 0; i < 30; ++i) {
        // A sentinel that shows whether the final call, the one that nulls the iterator, writes a
        // name.
        const char *name = "unwritten";
        const char *usage = nullptr;
        query_next_op(&iterator, &name, &usage);
        if (iterator == nullptr) {
            EXPECT_STREQ(name, "unwritten");
            break;
        }
        ASSERT_NE(usage, nullptr);
        names.emplace_back(name);
    }
    EXPECT_EQ(iterator, nullptr);
    ASSERT_EQ(names.size(), 24u);
    // strcoll follows the current collation locale, so each neighbouring pair must be in
    // non-decreasing order under it.
    for (std::size_t i = 1; i < names.size(); ++i) EXPECT_LE(std::strcoll(names[i - 1].c_str(), names[i].c_str()), 0);
}

TEST(QueryStripQuery, SplitsAtTheLastSeparatorOutsideBracesAndStrings) {
    struct Case {
        const char *text;
        const char *head;
        const char *tail;
    };
    // Separators are "\" and "/". A doubled separator before the query is dropped whole, giving
    // "\main". A lone leading separator stays as the head "\". A separator inside a quoted string
    // or after "^" is not a split point.
    const Case cases[] = {
        {"\\main\\dev\\{lbtype(X)}", "\\main\\dev", "{lbtype(X)}"},
        {"/main/dev/{version(/main/3)}", "/main/dev", "{version(/main/3)}"},
        {"{lbtype(X)}", "", "{lbtype(X)}"},
        {"\\main\\\\{a==\"x/y\"}", "\\main", "{a==\"x/y\"}"},
        {"\\{a==1}", "\\", "{a==1}"},
        {"\\main\\a^\\b", "\\main", "a^\\b"},
        {"\\main\\\"q\\r\"", "\\main", "\"q\\r\""},
    };
    for (const Case &c : cases) {
        // Preset to "?" so a part the call fails to write does not pass as an empty string.
        char head[64] = "?";
        char tail[64] = "?";
        EXPECT_EQ(query_strip_query(c.text, sizeof head, head, sizeof tail, tail), 0) << c.text;
        EXPECT_STREQ(head, c.head) << c.text;
        EXPECT_STREQ(tail, c.tail) << c.text;
    }
}

TEST(QueryStripQuery, PartThatDoesNotFitIs1084) {
    hvtest::Messages messages;
    char head[4];
    char tail[64];
    // The head "\main\dev" needs 10 bytes with its terminator, so a 4-byte buffer fails. In the
    // second call "{x}" needs 4 bytes and gets 3.
    EXPECT_EQ(query_strip_query("\\main\\dev\\{x}", sizeof head, head, sizeof tail, tail), TBS_ST_NAME_TOO_LONG);
    char head_ok[64];
    char tail_short[3];
    EXPECT_EQ(query_strip_query("\\main\\{x}", sizeof head_ok, head_ok, sizeof tail_short, tail_short),
              TBS_ST_NAME_TOO_LONG);
    // The failure is also reported on the error stream.
    EXPECT_NE(messages.err, "");
}

}  // namespace
