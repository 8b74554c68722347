/*
 * Exercises the strutl string helpers. These cover bounded copying and concatenation, strict
 * number parsing and formatting, searching and replacing, and tokenizing into heap or area
 * storage. They also cover separators and case, hashing, name checks, flag naming and conversion
 * between UTF-8 and wide strings. Most tests are tables: each case pairs an input with a buffer
 * size, whether the call must fail and what the buffer must hold afterwards. Both the status and
 * the written bytes are therefore checked, even after a failure.
 */
#include "kssvclib/strutl.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "kssvclib/strutl_wide.h"
#include "tbs_status.h"

namespace {

// A buffer of exactly size bytes on the heap, so that a write past it trips the sanitizer.
struct ExactBuffer {
    // A size of 0 still allocates and fills one byte so that data() points at memory, while size
    // stays 0 for the call.
    explicit ExactBuffer(size_t size) : bytes(new char[size == 0 ? 1 : size]), size(size) {
        std::memset(bytes.get(), 'X', size == 0 ? 1 : size);
    }
    std::unique_ptr<char[]> bytes;
    size_t size;
    char *data() { return bytes.get(); }
};

TEST(StrutlCopy, BoundedCopiesAtExactFitAndOneOver) {
    using Copy = std::function<int(size_t, char *)>;
    // Each case gives the call, the buffer size it receives, whether it must fail, and the text
    // the buffer must hold afterwards.
    struct Case {
        const char *name;
        Copy copy;
        size_t size;
        int fails;
        const char *expected;
    };
    // On overflow the helpers truncate and terminate: 'abcde' into 5 bytes leaves 'abcd' and
    // fails. strutl_concat skips empty pieces and stops at nullptr. u32tostr(36, base 36, 3
    // digits) gives '010'; with 4 digits, '0010' needs 5 bytes, so '001' is kept.
    const Case cases[] = {
        {"cpy fits exactly", [](size_t s, char *b) { return strutl_cpy_buf(s, b, "abcd"); }, 5, 0, "abcd"},
        {"cpy one over", [](size_t s, char *b) { return strutl_cpy_buf(s, b, "abcde"); }, 5, 1, "abcd"},
        {"cpy empty", [](size_t s, char *b) { return strutl_cpy_buf(s, b, ""); }, 1, 0, ""},
        {"cpy into one byte", [](size_t s, char *b) { return strutl_cpy_buf(s, b, "a"); }, 1, 1, ""},
        {"cpy null text", [](size_t s, char *b) { return strutl_cpy_buf(s, b, nullptr); }, 4, 1, ""},
        {"ncpy takes n", [](size_t s, char *b) { return strutl_ncpy_buf(s, b, "abcdefgh", 4); }, 5, 0, "abcd"},
        {"ncpy n over", [](size_t s, char *b) { return strutl_ncpy_buf(s, b, "abcdefgh", 5); }, 5, 1, "abcd"},
        {"ncpy short text", [](size_t s, char *b) { return strutl_ncpy_buf(s, b, "ab", 10); }, 3, 0, "ab"},
        {"ncpy plain", [](size_t s, char *b) { return strutl_ncpy(s, b, "abcdef", 3); }, 4, 0, "abc"},
        {"ncpy plain over", [](size_t s, char *b) { return strutl_ncpy(s, b, "abcdef", 4); }, 4, 1, "abc"},
        {"ccpy to stop", [](size_t s, char *b) { return strutl_ccpy_buf(s, b, "vob\\elem/x", "/\\"); }, 4, 0, "vob"},
        {"ccpy over", [](size_t s, char *b) { return strutl_ccpy_buf(s, b, "vobs/x", "/\\"); }, 4, 1, "vob"},
        {"ccpy no stop", [](size_t s, char *b) { return strutl_ccpy_buf(s, b, "name", "/"); }, 5, 0, "name"},
        {"concat fits", [](size_t s, char *b) { return strutl_concat(s, b, "ab", "", "cd", nullptr); }, 5, 0, "abcd"},
        {"concat over", [](size_t s, char *b) { return strutl_concat(s, b, "ab", "cd", "e", nullptr); }, 5, 1, "abcd"},
        {"concat none", [](size_t s, char *b) { return strutl_concat(s, b, nullptr); }, 2, 0, ""},
        {"snprintf fits", [](size_t s, char *b) { return strutl_snprintf(b, s, "%s-%d", "ab", 7); }, 5, 0, "ab-7"},
        {"snprintf over", [](size_t s, char *b) { return strutl_snprintf(b, s, "%s-%d", "ab", 77); }, 5, 1, "ab-7"},
        {"u32 fits", [](size_t s, char *b) { return strutl_u32tostr(36, 36, 3, s, b); }, 4, 0, "010"},
        {"u32 over", [](size_t s, char *b) { return strutl_u32tostr(36, 36, 4, s, b); }, 4, 1, "001"},
        {"case fits", [](size_t s, char *b) { return strutl_cvt_case_string("AbC", s, b, STRUTL_CASE_LOWER); }, 4, 0, "abc"},
        {"case over", [](size_t s, char *b) { return strutl_cvt_case_string("AbCd", s, b, STRUTL_CASE_UPPER); }, 4, 1, "ABC"},
    };
    for (const Case &c : cases) {
        ExactBuffer buffer(c.size);
        // Only zero against nonzero is compared, since no particular failure code is fixed.
        EXPECT_EQ(c.copy(buffer.size, buffer.data()) != 0, c.fails != 0) << c.name;
        EXPECT_STREQ(buffer.data(), c.expected) << c.name;
    }

    // Size 0: refused, nothing written.
    char untouched = 'X';
    // A zero size is refused without writing even a terminator, so the single byte stays 'X'.
    EXPECT_NE(strutl_cpy_buf(0, &untouched, "a"), 0);
    EXPECT_NE(strutl_concat(0, &untouched, "a", nullptr), 0);
    EXPECT_EQ(untouched, 'X');
}

TEST(StrutlCopy, ConcatIntoTheHeapAndAnArea) {
    // The pieces are joined in heap memory, released with stg_free.
    char *joined = strutl_concat_heap("\\vobs", "\\", "src", nullptr);
    ASSERT_NE(joined, nullptr);
    EXPECT_STREQ(joined, "\\vobs\\src");
    stg_free(joined);

    // An empty list gives an empty string, not nullptr.
    char *nothing = strutl_concat_heap(nullptr);
    ASSERT_NE(nothing, nullptr);
    EXPECT_STREQ(nothing, "");
    stg_free(nothing);

    stg_area_t area = stg_create_area(512);
    // The result belongs to the area and goes with stg_delete_area. With STG_AREA_NULL the call
    // returns nullptr.
    const char *in_area = strutl_concat_area(area, "pre", "fix", nullptr);
    ASSERT_NE(in_area, nullptr);
    EXPECT_STREQ(in_area, "prefix");
    stg_delete_area(area);
    EXPECT_EQ(strutl_concat_area(STG_AREA_NULL, "a", nullptr), nullptr);
}

TEST(StrutlNumbers, WholeTextMustBeOneNumber) {
    struct Case {
        const char *text;
        int base;
        int fails;
        long value;
    };
    // Base 0 picks the base from the prefix: '0x1f' is 31 and '017' is octal 15, while '09' fails
    // because 9 is no octal digit. The whole text must be the number, so '12a', a lone '0x',
    // spaces at either end and an overflowing value all fail.
    const Case cases[] = {
        {"42", 10, 0, 42},      {"-42", 0, 0, -42},  {"0x1f", 0, 0, 31}, {"017", 0, 0, 15},
        {"017", 10, 0, 17},     {"z", 36, 0, 35},    {"12a", 10, 1, 0},  {"", 0, 1, 0},
        {" 1", 0, 1, 0},        {"1 ", 0, 1, 0},     {"0x", 0, 1, 0},    {"99999999999999999999", 10, 1, 0},
        {"09", 0, 1, 0},
    };
    for (const Case &c : cases) {
        // Presetting -7 shows that a failed parse leaves the output unchanged.
        long value = -7;
        EXPECT_EQ(strutl_strtol(c.text, c.base, &value) != 0, c.fails != 0) << c.text;
        EXPECT_EQ(value, c.fails ? -7 : c.value) << c.text;
    }

    unsigned long unsigned_value = 0;
    EXPECT_EQ(strutl_strtoul("4294967295", 10, &unsigned_value), 0);
    EXPECT_EQ(unsigned_value, 4294967295ul);
    // Any sign is refused, so '-1' cannot wrap to the maximum.
    EXPECT_NE(strutl_strtoul("-1", 10, &unsigned_value), 0);
    EXPECT_NE(strutl_strtoul("+1", 10, &unsigned_value), 0);

    double real = 0;
    EXPECT_EQ(strutl_strtod("1.5e3", 0, &real), 0);
    EXPECT_DOUBLE_EQ(real, 1500.0);
    EXPECT_NE(strutl_strtod("1.5x", 0, &real), 0);
    // An exponent that overflows a double is refused.
    EXPECT_NE(strutl_strtod("1e999999", 0, &real), 0);
}

TEST(StrutlNumbers, U32ToStrDigitsAndPadding) {
    struct Case {
        uint32_t value;
        int base, min_digits;
        const char *expected;
    };
    // min_digits pads with leading zeros, so 7 in 3 digits is '007'. 46655 is 36^3 - 1, so in base
    // 36 it fills exactly three digits as 'zzz'.
    const Case cases[] = {
        {0, 10, 0, "0"},        {35, 36, 1, "z"},          {46655, 36, 0, "zzz"},
        {7, 36, 3, "007"},      {4294967295u, 10, 0, "4294967295"},
        {4294967295u, 2, 0, "11111111111111111111111111111111"},
        {255, 16, 0, "ff"},
    };
    for (const Case &c : cases) {
        char buffer[40];
        ASSERT_EQ(strutl_u32tostr(c.value, c.base, c.min_digits, sizeof buffer, buffer), 0) << c.expected;
        EXPECT_STREQ(buffer, c.expected);
    }
    char buffer[8];
    // Bases 37 and 1 lie outside the 2 to 36 range that the cases above accept.
    EXPECT_NE(strutl_u32tostr(1, 37, 0, sizeof buffer, buffer), 0);
    EXPECT_NE(strutl_u32tostr(1, 1, 0, sizeof buffer, buffer), 0);
}

TEST(StrutlSearch, FindCharAndStringFromAStart) {
    struct Case {
        const char *text;
        int start;
        const char *what;
        int expected;
    };
    // The result is an index into the whole text, or -1. An empty needle at start 3, the end of
    // 'abc', is found at 3, while a start past the end or below 0 gives -1.
    const Case cases[] = {
        {"LOG=TRUE", 0, "LOG=TRUE", 0}, {"x LOG=TRUE", 0, "LOG", 2}, {"abcabc", 1, "abc", 3},
        {"abcabc", 4, "abc", -1},       {"abc", 3, "", 3},           {"abc", 4, "a", -1},
        {"abc", -1, "a", -1},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(strutl_find_str(c.text, c.start, c.what), c.expected) << c.text << " " << c.start;
    }
    EXPECT_EQ(strutl_find_char("a/b/c", 0, '/'), 1);
    EXPECT_EQ(strutl_find_char("a/b/c", 2, '/'), 3);
    EXPECT_EQ(strutl_find_char("a/b/c", 4, '/'), -1);
    EXPECT_EQ(strutl_find_char("abc", 10, 'a'), -1);
}

TEST(StrutlSearch, ReplaceTheFirstOccurrenceWithinTheBuffer) {
    struct Case {
        const char *text;
        size_t size;
        const char *old;
        const char *replacement;
        int status;
        const char *expected;  // the buffer afterwards
    };
    // Only the first match is replaced, in place, and size counts the NUL. Turning 'abc' into
    // 'abde' needs 5 bytes, so with 4 the status is TBS_ST_NAME_TOO_LONG and the buffer is
    // untouched.
    const Case cases[] = {
        {"a.chkpt.b", 32, ".chkpt.", ".baseline.", 0, "a.baseline.b"},
        {"xyxy", 8, "xy", "z", 0, "zxy"},                  // only the first
        {"abc", 4, "c", "de", TBS_ST_NAME_TOO_LONG, "abc"},  // one byte short: untouched
        {"abc", 5, "c", "de", 0, "abde"},                  // exact fit
        {"abc", 4, "abc", "", 0, ""},
        {"abc", 4, "d", "e", TBS_ST_NOT_FOUND, "abc"},
        {"abc", 4, "", "e", TBS_ST_INVALID_ARG, "abc"},
    };
    for (const Case &c : cases) {
        ExactBuffer buffer(c.size);
        std::memcpy(buffer.data(), c.text, std::strlen(c.text) + 1);
        EXPECT_EQ(strutl_replace_substr(buffer.data(), c.size, c.old, c.replacement), c.status) << c.text << " " << c.old;
        EXPECT_STREQ(buffer.data(), c.expected) << c.text << " " << c.old;
    }
    char text[8] = "abc";
    // A null replacement is refused like an empty old text.
    EXPECT_EQ(strutl_replace_substr(text, sizeof text, "b", nullptr), TBS_ST_INVALID_ARG);
}

TEST(StrutlSearch, FindReplaceReplacesEveryOccurrenceIntoTheCallersBuffer) {
    struct Case {
        const char *text;
        const char *old;
        const char *replacement;
        size_t size;
        int status;
        const char *expected;
    };
    // Every match is replaced, left to right without overlap, into the output: 'AxAyA' with 'BB'
    // gives 8 characters and needs 9 bytes. A result that does not fit leaves the buffer empty,
    // and even an unchanged 'abc' needs 4 bytes.
    const Case cases[] = {
        {"T1", "T", "U", 8, TBS_ST_OK, "U1"},
        {"AxAyA", "A", "BB", 9, TBS_ST_OK, "BBxBByBB"},
        {"AxAyA", "A", "BB", 8, TBS_ST_NAME_TOO_LONG, ""},  // one byte short: nothing cut
        {"aaa", "aa", "b", 8, TBS_ST_OK, "ba"},             // occurrences do not overlap
        {"abc", "z", "y", 4, TBS_ST_OK, "abc"},
        {"abc", "z", "y", 3, TBS_ST_NAME_TOO_LONG, ""},
        {"abc", "b", "", 8, TBS_ST_OK, "ac"},
        {"abc", "", "y", 8, TBS_ST_INVALID_ARG, "?"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.text) + " " + c.old);
        ExactBuffer buffer(c.size);
        // Starting from '?' shows when a call leaves the output untouched, as the empty old text
        // does.
        std::strcpy(buffer.data(), "?");
        EXPECT_EQ(strutl_find_replace_substr(c.text, c.old, c.replacement, buffer.data(), c.size), c.status);
        EXPECT_STREQ(buffer.data(), c.expected);
    }
    char out[8];
    EXPECT_EQ(strutl_find_replace_substr(nullptr, "a", "b", out, sizeof out), TBS_ST_INVALID_ARG);
    // An output size of 0 is refused.
    EXPECT_EQ(strutl_find_replace_substr("a", "a", "b", out, 0), TBS_ST_INVALID_ARG);
}

TEST(StrutlSearch, TokenizeIntoOneBlockOfTheArea) {
    struct Case {
        const char *text;
        const char *separators;
        std::vector<std::string> words;
    };
    // A run of separators counts as one, and separators at either end make no empty words. Empty
    // separators leave the whole text as one word, and text that is empty or all separators gives
    // zero words.
    const Case cases[] = {
        {"7-0a1b2c-tag", "-", {"7", "0a1b2c", "tag"}},
        {"  one \t two  ", " \t", {"one", "two"}},
        {"a--b-", "-", {"a", "b"}},
        {"", " ", {}},
        {"---", "-", {}},
        {"whole", "", {"whole"}},
    };
    for (const Case &c : cases) {
        int count = -1;
        char **words = nullptr;
        ASSERT_EQ(strutl_tokenize(c.text, c.separators, STG_AREA_HEAP, &count, &words), TBS_ST_OK) << c.text;
        ASSERT_EQ(count, static_cast<int>(c.words.size())) << c.text;
        for (int i = 0; i < count; ++i) EXPECT_EQ(words[i], c.words[static_cast<size_t>(i)]) << c.text;
        // The word array ends with nullptr, and one stg_free of the array is the only cleanup the
        // heap case does.
        EXPECT_EQ(words[count], nullptr);
        stg_free(words);
    }
    // In an area the words go with the area.
    const stg_area_t area = stg_create_area(256);
    int count = 0;
    char **words = nullptr;
    ASSERT_EQ(strutl_tokenize("a b", " ", area, &count, &words), TBS_ST_OK);
    EXPECT_EQ(count, 2);
    EXPECT_STREQ(words[1], "b");
    stg_delete_area(area);
    // On invalid input both outputs are reset: count goes from 2 to 0 and words to nullptr.
    EXPECT_EQ(strutl_tokenize(nullptr, " ", STG_AREA_HEAP, &count, &words), TBS_ST_INVALID_ARG);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(words, nullptr);
    // STG_AREA_NULL is refused as a place for the words.
    EXPECT_EQ(strutl_tokenize("a", " ", STG_AREA_NULL, &count, &words), TBS_ST_INVALID_ARG);
}

TEST(StrutlText, SeparatorsCaseAndComparisons) {
    char path[] = "\\vobs\\src/lib\\x";
    // Backslashes become '/' in place.
    strutl_xlate_pname_sep(path);
    EXPECT_STREQ(path, "/vobs/src/lib/x");

    char buffer[16];
    EXPECT_NE(strutl_cvt_case_string("abc", sizeof buffer, buffer, 7), 0);

    EXPECT_EQ(strutl_stricoll("Main", "mAIN"), 0);
    // In byte order 'a' (97) sorts after 'B' (66), so the negative result shows that case is
    // ignored.
    EXPECT_LT(strutl_stricoll("alpha", "BETA"), 0);
    EXPECT_GT(strutl_stricoll("Gamma", "beta"), 0);

    // Whitespace is skipped on both sides. 'ab' against 'a c' compares 'b' with 'c', so the result
    // is negative.
    EXPECT_EQ(strutl_cmp_ignore_whitespace("a b\tc\n", " abc"), 0);
    EXPECT_LT(strutl_cmp_ignore_whitespace("ab", "a c"), 0);
    EXPECT_NE(strutl_cmp_ignore_whitespace("abc", "ab"), 0);
}

TEST(StrutlText, Hash32GoldenValues) {
    // FNV-1a 32 reference values; the seed is XORed into the offset basis.
    EXPECT_EQ(strutl_str_to_hash32(0, ""), 0x811C9DC5u);
    EXPECT_EQ(strutl_str_to_hash32(0, "a"), 0xE40C292Cu);
    EXPECT_EQ(strutl_str_to_hash32(0, "foobar"), 0xBF9CF968u);
    // Seed and offset basis are equal, so the XOR leaves 0 and the empty string hashes to 0.
    EXPECT_EQ(strutl_str_to_hash32(0x811C9DC5u, ""), 0u);
    EXPECT_NE(strutl_str_to_hash32(1, "foobar"), strutl_str_to_hash32(0, "foobar"));
}

TEST(StrutlText, OkNames) {
    struct Case {
        const char *name;
        const char *bad_first;
        const char *punctuation;
        int ok;
    };
    // bad_first lists characters refused at the start, and punctuation lists the non-alphanumeric
    // characters allowed. Empty names, spaces, an unlisted '/' and bytes outside ASCII are
    // refused.
    const Case cases[] = {
        {"main_2.x", "-", "_-.", 1}, {"-main", "-", "_-.", 0}, {"ma in", "-", "_-.", 0},
        {"", "-", "_-.", 0},         {"a@b", nullptr, "@_-.,=", 1}, {"a/b", nullptr, "_", 0},
        {"abc", nullptr, nullptr, 1}, {"caf\xc3\xa9", nullptr, "_", 0},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(strutl_is_ok_name(c.name, c.bad_first, c.punctuation) != 0, c.ok != 0) << c.name;
    }
}

TEST(StrutlText, FlagsNamedInTableOrderAndTheRestInHex) {
    const strutl_flag_name_t table[] = {{0x4, "FOUR"}, {0x1, "ONE"}, {0x6, "BOTH"}};
    char text[64];
    // Each entry is tested against the whole value in table order, not against the bits still
    // left: 0x6 matches FOUR and then also BOTH.
    EXPECT_STREQ(strutl_flags_to_str(0x5, table, 3, text, sizeof text), "FOUR ONE");
    EXPECT_STREQ(strutl_flags_to_str(0x6, table, 3, text, sizeof text), "FOUR BOTH");
    // Bits that no entry names are appended in hex, so 0x31 gives ONE and 0x30.
    EXPECT_STREQ(strutl_flags_to_str(0x31, table, 3, text, sizeof text), "ONE 0x30");
    EXPECT_STREQ(strutl_flags_to_str(0, table, 3, text, sizeof text), "");
    char small[5];
    // Five bytes hold 'FOUR' and its NUL, so ' ONE' is dropped and the call returns the buffer.
    EXPECT_STREQ(strutl_flags_to_str(0x5, table, 3, small, sizeof small), "FOUR");
}

TEST(StrutlText, WideStringsRoundTripAndRefuseWhatIsNoText) {
    // Wide sizes count wchar_t units and narrow sizes count bytes.
    const char *const texts[] = {"", "a \\\n b", "caf\xc3\xa9", "\xe2\x82\xac\xf0\x9f\x98\x80"};
    for (const char *text : texts) {
        wchar_t wide[16];
        char back[32];
        ASSERT_EQ(strutl_cvt_str_to_wide_str(text, wide, 16), 0) << text;
        ASSERT_EQ(strutl_cvt_wide_str_to_str(wide, back, sizeof back), 0) << text;
        EXPECT_STREQ(back, text);
    }
    wchar_t wide[8];
    ASSERT_EQ(strutl_cvt_str_to_wide_str("caf\xc3\xa9", wide, 8), 0);
    // The two UTF-8 bytes of the last character become a single wide character at index 3.
    EXPECT_EQ(wide[3], static_cast<wchar_t>(0xE9));
    // Malformed input, overlong and surrogate forms, a buffer too small: refused.
    const char *const bad[] = {"\xe9", "\xc3", "\xc0\xaf", "\xed\xa0\x80", "\xf4\x90\x80\x80"};
    for (const char *text : bad) EXPECT_NE(strutl_cvt_str_to_wide_str(text, wide, 8), 0) << text;
    // Four wide characters hold 'abc' and its terminator but not 'abcd'.
    EXPECT_NE(strutl_cvt_str_to_wide_str("abcd", wide, 4), 0);
    EXPECT_EQ(strutl_cvt_str_to_wide_str("abc", wide, 4), 0);
    const wchar_t surrogate[] = {0xD800, 0};
    char narrow[8];
    EXPECT_NE(strutl_cvt_wide_str_to_str(surrogate, narrow, sizeof narrow), 0);
    const wchar_t euro[] = {0x20AC, 0};
    // The euro sign takes 3 bytes in UTF-8 and needs a fourth for the NUL.
    EXPECT_NE(strutl_cvt_wide_str_to_str(euro, narrow, 3), 0);
    EXPECT_EQ(strutl_cvt_wide_str_to_str(euro, narrow, 4), 0);
}

}  // namespace
