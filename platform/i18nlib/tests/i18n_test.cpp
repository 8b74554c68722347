/*
 * Tests run in the C locale and check the names of the two special code sets and null for any
 * other kind. They check conversions between ASCII and UTF-8, including characters that cannot be
 * converted, text cut off in a character, embedded NULs, a null code set and non-zero flags, each
 * of which gives null.
 */
#include "i18nlib/i18n.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

// The conversion as a string, or "<null>".
std::string convert(const i18n_charset_t *from, const std::string &text, const i18n_charset_t *to) {
    // A null result becomes "<null>" so failures compare like other results. The returned length
    // keeps embedded NULs.
    size_t length = 0;
    char *out = i18n_iconv_easy(from, text.data(), text.size(), to, 0, &length);
    if (out == nullptr) return "<null>";
    std::string result(out, length);
    std::free(out);
    return result;
}

TEST(I18nTest, SpecialCharsets) {
    // The tests run in the C locale: the native code set is ASCII.
    EXPECT_STREQ("ANSI_X3.4-1968", i18n_charset_name(i18n_charset_open_special(I18N_CHARSET_NATIVE)));
    EXPECT_STREQ("UTF-8", i18n_charset_name(i18n_charset_open_special(I18N_CHARSET_UTF8)));
    EXPECT_EQ(nullptr, i18n_charset_open_special(2));
}

TEST(I18nTest, Conversions) {
    const i18n_charset_t *native = i18n_charset_open_special(I18N_CHARSET_NATIVE);
    const i18n_charset_t *utf8 = i18n_charset_open_special(I18N_CHARSET_UTF8);
    struct Case {
        const i18n_charset_t *from;
        std::string text;
        const i18n_charset_t *to;
        std::string expected;
    } cases[] = {
        {native, "plain text", utf8, "plain text"},
        {utf8, "", native, ""},
        {utf8, "caf\xc3\xa9", native, "<null>"},      // not in ASCII
        {native, "caf\xe9", utf8, "<null>"},          // not ASCII input
        {utf8, "cut \xc3", utf8, "<null>"},           // cut off in a character
        {utf8, std::string(5000, 'x'), native, std::string(5000, 'x')},
        {utf8, std::string("a\0b", 3), native, std::string("a\0b", 3)},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(c.expected, convert(c.from, c.text, c.to)) << c.text.substr(0, 20);
    }
    // A null code set and a non-zero flags value must each give null.
    EXPECT_EQ(nullptr, i18n_iconv_easy(nullptr, "a", 1, utf8, 0, nullptr));
    EXPECT_EQ(nullptr, i18n_iconv_easy(utf8, "a", 1, utf8, 1, nullptr));
}

}  // namespace
