// Reading C string literals.
#include <gtest/gtest.h>

#include <string>

#include "kssvclib/stg.h"
#include "kssvclib/strutl.h"

namespace {

// With 1 the result is allocated and freed with stg_free; with 0 it is written to the buffer *out
// already points at. Unquoted text is still unescaped, and inner quotes in it stay.
TEST(StrutlCstrToStr, ReadsQuotedAndBareLiterals) {
    struct Case {
        const char *text;
        const char *result;
    };
    const Case cases[] = {
        {"\"abc\"", "abc"},
        {"abc", "abc"},
        {"\"\"", ""},
        {"", ""},
        {"\"a\\tb\\n\"", "a\tb\n"},
        {"\"q\\\"x\\\\\"", "q\"x\\"},
        {"\\101\\x42\\x4a", "ABJ"},
        {"say \"hi\"", "say \"hi\""},
    };
    for (const Case &c : cases) {
        char *out = nullptr;
        ASSERT_EQ(strutl_cstr_to_str(c.text, 1, &out), 0) << c.text;
        EXPECT_STREQ(out, c.result) << c.text;
        stg_free(out);
        char buffer[64];
        char *in_place = buffer;
        ASSERT_EQ(strutl_cstr_to_str(c.text, 0, &in_place), 0) << c.text;
        EXPECT_STREQ(buffer, c.result) << c.text;
    }
}

TEST(StrutlCstrToStr, RefusesMalformedLiterals) {
    // Each malformed literal, including one whose escape gives a zero byte, returns 1001 and
    // leaves *out at its sentinel.
    for (const char *text : {"\"abc", "\"", "\"a\"b\"", "\"abc\\\"", "abc\\", "\\q", "\\x", "\\0", "\\400", "\"a\\x00\""}) {
        char *out = reinterpret_cast<char *>(0x1);
        EXPECT_EQ(strutl_cstr_to_str(text, 1, &out), 1001) << text;
        EXPECT_EQ(out, reinterpret_cast<char *>(0x1)) << text;
    }
    char *out = nullptr;
    // Null text, or in-place mode with a null buffer, returns 1072.
    EXPECT_EQ(strutl_cstr_to_str(nullptr, 1, &out), 1072);
    EXPECT_EQ(strutl_cstr_to_str("x", 0, &out), 1072);
}

}  // namespace
