/*
 * Compiles wildcard patterns with wild_compile_pattern and matches names against them with
 * wild_match in pathname mode. In that mode '/' and '\\' both separate names, '*', '?' and bracket
 * classes stay within one name, and '...' spans any number of whole names. wild_compile_pattern
 * fills a caller's buffer, returns the bytes used or 0 on failure, and can report whether the
 * pattern holds wildcards. wild_is_any_pat tells whether a compiled pattern matches every name.
 * The compile helper sizes its buffer at three bytes per pattern character plus three.
 */
#include "kssvclib/wild.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<unsigned char> compile(const std::string &pattern, int *wild = nullptr) {
    std::vector<unsigned char> buffer(pattern.size() * 3 + 3);
    const int used = wild_compile_pattern(pattern.c_str(), buffer.data(), buffer.size(), wild);
    // A result of at least 1 means the pattern compiled.
    EXPECT_GE(used, 1) << pattern;
    return buffer;
}

TEST(Wild, PathnameMatching) {
    struct Case {
        const char *pattern;
        const char *name;
        bool match;
    };
    const Case cases[] = {
        {"*.c", "x.c", true},
        {"*.c", "src/x.c", false},            // "*" stays within one name
        {"src/*.c", "src\\x.c", true},         // either separator on either side
        {"src\\*.c", "src/x.c", true},
        {".../src/*.c", "a\\b\\src\\x.c", true},
        {".../src/*.c", "src/x.c", true},      // "..." may match no names at all
        {".../src/*.c", "asrc/x.c", false},
        {"a/...", "a/b/c", true},
        {"a/...", "a", true},
        {"a/...", "ab", false},
        {"a/.../z", "a/z", true},
        {"a/.../z", "a/b/c/z", true},
        {"a/.../z", "a/b/cz", false},
        {"?", "a", true},
        {"?", "/", false},
        {"??", "a", false},
        {"[a-c]x", "bx", true},
        {"[a-c]x", "dx", false},
        {"[!a-c]x", "dx", true},
        {"[^a-c]x", "ax", false},
        {"[]]", "]", true},
        {"[!/]", "/", false},                   // a class never matches a separator
        {"a.b", "a.b", true},
        {"a..b", "a..b", true},
        {"", "", true},
        {"", "a", false},
        {"*", "", true},
        {"*a*b*c*", "xaybzc", true},
        {"*a*b*c*", "xaybz/c", false},
        {"tmp_*", "Tmp_1", false},              // case counts
        {"emea*", "emea-west", true},
    };
    for (const Case &c : cases) {
        const auto compiled = compile(c.pattern);
        EXPECT_EQ(wild_match(compiled.data(), c.name, WILD_MATCH_PATHNAME) != 0, c.match)
            << c.pattern << " ~ " << c.name;
    }
}

TEST(Wild, ManyWildcardsStayLinear) {
    std::string pattern;
    // Two hundred '*a' pairs followed by 'b' are matched against 1000 'a's. The name has no 'b',
    // so no placement of the stars succeeds and the match must return 0.
    for (int i = 0; i < 200; ++i) pattern += "*a";
    const auto compiled = compile(pattern + "b");
    EXPECT_EQ(wild_match(compiled.data(), std::string(1000, 'a').c_str(), WILD_MATCH_PATHNAME), 0);
    // Each '...' may match zero names, so four of them cover the six names a through f in any
    // split.
    const auto dots = compile(".../.../.../.../x");
    EXPECT_NE(wild_match(dots.data(), "a/b/c/d/e/f/x", WILD_MATCH_PATHNAME), 0);
}

TEST(Wild, WildFlagAndAnyPattern) {
    struct Case {
        const char *pattern;
        int wild;
        bool any;
    };
    const Case cases[] = {
        {"*", 1, true},        {"...", 1, true},     {".../*", 1, true},  {"...\\*", 1, true},
        {"*/...", 1, true},    {"*.c", 1, false},    {"*/*", 1, false},   {"a?", 1, false},
        {"[ab]", 1, false},    {"src/x.c", 0, false}, {"a..b", 0, false}, {"", 0, false},
    };
    for (const Case &c : cases) {
        int wild = -1;
        const auto compiled = compile(c.pattern, &wild);
        EXPECT_EQ(wild, c.wild) << c.pattern;
        EXPECT_EQ(wild_is_any_pat(compiled.data()) != 0, c.any) << c.pattern;
    }
}

TEST(Wild, CompileFailures) {
    unsigned char buffer[64];
    int wild = -1;
    EXPECT_EQ(wild_compile_pattern("[abc", buffer, sizeof buffer, &wild), 0);
    // As in '[]]', a ']' right after the opening, here after '!', is literal, so the class never
    // closes and compiling fails.
    EXPECT_EQ(wild_compile_pattern("[!]", buffer, sizeof buffer, &wild), 0);
    // A null pattern fails and sets the wild output to 0.
    EXPECT_EQ(wild_compile_pattern(nullptr, buffer, sizeof buffer, &wild), 0);
    EXPECT_EQ(wild, 0);
    // The pattern, its terminator and two bytes of header.
    EXPECT_EQ(wild_compile_pattern("abcd", buffer, 6, nullptr), 0);
    // Seven bytes fit 'abcd', and the result is the size used.
    EXPECT_EQ(wild_compile_pattern("abcd", buffer, 7, nullptr), 7);
    // Only pathname matching is known; an uncompiled buffer matches nothing.
    const auto compiled = compile("*");
    EXPECT_EQ(wild_match(compiled.data(), "a", 2), 0);
    unsigned char zero[8] = {};
    EXPECT_EQ(wild_match(zero, "", WILD_MATCH_PATHNAME), 0);
    EXPECT_EQ(wild_is_any_pat(zero), 0);
}

}  // namespace
