/*
 * Checks the provider's text helpers from cm_util: base64 in both directions, URL escaping,
 * trimming, in-place replacement, the home directory taken from environment variables, and string
 * resizing. Buffers returned by the base64 calls are held in unique_ptr<char[]>. decode shows a
 * null result as "<null>", so failures fit into the same tables as real texts.
 */
#include "jiralinkprov/cm_util.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

namespace {

// The decoded text, or "<null>".
std::string decode(const char *text) {
    std::unique_ptr<char[]> out(cm_base64_decode(text));
    return out != nullptr ? std::string(out.get()) : "<null>";
}

TEST(CmUtilTest, Base64Encode) {
    const std::pair<const char *, const char *> cases[] = {
        {"", ""}, {"a", "YQ=="}, {"ab", "YWI="}, {"abc", "YWJj"}, {"user:pa>ss?", "dXNlcjpwYT5zcz8="},
    };
    for (const auto &[plain, encoded] : cases) {
        std::unique_ptr<char[]> out(cm_base64_encode(plain));
        EXPECT_STREQ(encoded, out.get()) << plain;
        // Each expected encoding is also decoded back to its plain text, so every row checks both
        // directions.
        EXPECT_EQ(plain, decode(encoded));
    }
    EXPECT_EQ(nullptr, cm_base64_encode(nullptr));
}

TEST(CmUtilTest, Base64Decode) {
    // Padding may be partial or missing. "YWJjZA=" decodes to "abcd" with a single "=" where two
    // would complete the group.
    const std::pair<const char *, const char *> cases[] = {
        {"dXNlcjpwYT5zcz8=", "user:pa>ss?"},
        {"+/7+", "\xfb\xfe\xfe"},
        {" /7 ", "\xfb\xfe\xfe"},          // blanks read as "+"
        {"YW\nJj\r\n", "abc"},             // line feeds skipped
        {"YWJj=", "<null>"},               // "=" right after a full group
        {"YWJjZ=", "<null>"},              // one character of a group
        {"YWJjZA=", "abcd"},
        {"YWI", "ab"},                     // no padding at all
        {"", ""},
    };
    for (const auto &[encoded, plain] : cases) {
        EXPECT_EQ(plain, decode(encoded)) << encoded;
    }
    EXPECT_EQ("<null>", decode(nullptr));
}

TEST(CmUtilTest, UrlEscapeAndUnescape) {
    const std::string name = "Tr\xc3\xa4" "cker/prod\\1 a+b";
    // Every byte outside the unreserved set - _ . ~ becomes %XX in upper-case hex. So the two
    // bytes \xc3\xa4 give %C3%A4, and no "/" or "\" is left in the escaped text.
    const std::string escaped = cm_url_escape(name);
    EXPECT_EQ("Tr%C3%A4cker%2Fprod%5C1%20a%2Bb", escaped);
    EXPECT_EQ(std::string::npos, escaped.find_first_of("/\\"));
    EXPECT_EQ(name, cm_url_unescape(escaped));
    EXPECT_EQ("a-b_c.d~", cm_url_escape("a-b_c.d~"));
    EXPECT_EQ("", cm_url_escape(""));
}

TEST(CmUtilTest, TrimAndReplaceAll) {
    EXPECT_EQ("a b", cm_trim(" \t\r\na b\n "));
    EXPECT_EQ("", cm_trim(" \n\n  "));
    EXPECT_EQ("", cm_trim(""));
    struct Case {
        std::string text, pattern, replacement, expected;
    } cases[] = {
        {"a:b:c", ":", "--", "a--b--c"},
        {"a-b--c", "-", "--", "a--b----c"},  // terminates: the replacement is not searched again
        {"abc", "", "x", "abc"},
        {"aaa", "aa", "b", "ba"},
        {"xyx", "x", "", "y"},
    };
    // Matches do not overlap, and the scan continues after each inserted replacement. So "aaa"
    // with "aa" gives "ba", and an empty pattern changes nothing.
    for (Case &c : cases) {
        cm_replace_all(c.text, c.pattern, c.replacement);
        EXPECT_EQ(c.expected, c.text);
    }
}

TEST(CmUtilTest, HomeDirectory) {
    const std::string saved_home = cm_text_from_cstr(std::getenv("HOME"));
    setenv("HOME", "/home/u", 1);
    unsetenv("HOMEDRIVE");
    unsetenv("HOMEPATH");
    EXPECT_EQ("/home/u", cm_get_home_dir());
    setenv("HOMEDRIVE", "C:", 1);
    setenv("HOMEPATH", "Users\\u", 1);
    // When both are set, HOMEDRIVE and HOMEPATH win over HOME and are joined by a backslash. With
    // HOMEPATH alone, the result still starts with that backslash.
    EXPECT_EQ("C:\\Users\\u", cm_get_home_dir());
    unsetenv("HOMEDRIVE");
    EXPECT_EQ("\\Users\\u", cm_get_home_dir());
    unsetenv("HOMEPATH");
    setenv("HOME", saved_home.c_str(), 1);
}

TEST(CmUtilTest, SmallHelpers) {
    EXPECT_EQ(0, cm_text_equal_nocase("AbC", "aBc"));
    EXPECT_NE(0, cm_text_equal_nocase("abc", "abcd"));
    EXPECT_NE(0, cm_text_equal_nocase("abc", "abd"));
    EXPECT_FALSE(cm_is_web_gui());
    std::string buffer = "hello";
    // cm_string_resize makes the string one character longer than asked and returns its data
    // pointer. Asking for 8 gives size 9 with "hello" intact, 2 keeps "hel", and 0 keeps "h".
    char *chars = cm_string_resize(buffer, 8);
    EXPECT_EQ(9u, buffer.size());
    EXPECT_EQ(buffer.data(), chars);
    EXPECT_STREQ("hello", chars);
    cm_string_resize(buffer, 2);
    EXPECT_EQ("hel", buffer);
    cm_string_resize(buffer, 0);
    EXPECT_EQ(std::string("h"), buffer);
    EXPECT_EQ("", cm_text_from_cstr(nullptr));
    EXPECT_EQ("x", cm_text_from_cstr("x"));
}

}  // namespace
