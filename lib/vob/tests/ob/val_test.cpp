// Attribute values: text forms, comparison, ranges and enumerations.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "hvtest/messages.h"
#include "vobstorlib/val.h"

namespace {

// These helpers point at the caller's string instead of copying it, so the values they build must
// not be passed to val_free_value.
vob_value_t integer(int32_t n) {
    vob_value_t value{};
    value.vtype = VOB_VTYPE_INTEGER;
    value.value.integer = n;
    return value;
}

vob_value_t real(double d) {
    vob_value_t value{};
    value.vtype = VOB_VTYPE_REAL;
    value.value.real = d;
    return value;
}

vob_value_t string(const char *s) {
    vob_value_t value{};
    value.vtype = VOB_VTYPE_STRING;
    value.value.string = const_cast<char *>(s);
    return value;
}

// Prints into the heap area and frees the text with stg_free. A null result becomes the empty
// string, so a failed print shows as a mismatch.
std::string to_str(const vob_value_t &value, int quote) {
    char *text = nullptr;
    EXPECT_EQ(val_value_to_str(&value, quote, STG_AREA_HEAP, &text), 0);
    std::string result = text != nullptr ? text : "";
    stg_free(text);
    return result;
}

TEST(ValText, ReadsAndPrintsEachType) {
    struct Case {
        vob_vtype_t vtype;
        const char *text;
        const char *printed;
    };
    // Integers read C-style base prefixes ("0x10" is 16, "010" is 8). Strings may be quoted with
    // escaped quotes and print quoted without escapes. Opaque text is hex pairs, upper or lower
    // case, and newlines may separate pairs; it always prints as lower-case pairs with no
    // separators.
    const Case cases[] = {
        {VOB_VTYPE_INTEGER, "0x10", "16"},
        {VOB_VTYPE_INTEGER, "010", "8"},
        {VOB_VTYPE_INTEGER, "-42", "-42"},
        {VOB_VTYPE_REAL, "2.5", "2.5"},
        {VOB_VTYPE_STRING, "\"say \\\"hi\\\"\"", "\"say \"hi\"\""},
        {VOB_VTYPE_STRING, "plain", "\"plain\""},
        {VOB_VTYPE_OPAQUE, "0aff", "0aff"},
        {VOB_VTYPE_OPAQUE, "0a\nff", "0aff"},
        {VOB_VTYPE_OPAQUE, "0A\nFF\n", "0aff"},
    };
    for (const Case &c : cases) {
        hvtest::Messages messages;
        vob_value_t value{};
        ASSERT_EQ(val_str_to_value(c.vtype, c.text, STG_AREA_HEAP, &value), 0) << c.text;
        EXPECT_EQ(value.vtype, c.vtype);
        EXPECT_EQ(to_str(value, 1), c.printed) << c.text;
        EXPECT_EQ(val_free_value(&value), 0);
        EXPECT_EQ(messages.err, "");
    }
    // Checks the opaque result holds two bytes rather than the text itself.
    vob_value_t bytes{};
    ASSERT_EQ(val_str_to_value(VOB_VTYPE_OPAQUE, "0a\nff", STG_AREA_HEAP, &bytes), 0);
    ASSERT_EQ(bytes.value.opaque.length, 2u);
    EXPECT_EQ(static_cast<unsigned char>(bytes.value.opaque.bytes[0]), 0x0a);
    EXPECT_EQ(static_cast<unsigned char>(bytes.value.opaque.bytes[1]), 0xff);
    val_free_value(&bytes);
}

TEST(ValText, RefusesBadTextsWithTheirMessage) {
    struct Case {
        vob_vtype_t vtype;
        const char *text;
        const char *message;
    };
    // Out-of-range integers such as 99999999999 are refused like malformed ones. For opaque text
    // the message quotes only what is left when parsing stops: the odd "c" of "abc" or " ff" after
    // a space. Empty opaque text is refused too.
    const Case cases[] = {
        {VOB_VTYPE_INTEGER, "12ab", "Invalid integer value: \"12ab\".\n"},
        {VOB_VTYPE_INTEGER, "99999999999", "Invalid integer value: \"99999999999\".\n"},
        {VOB_VTYPE_REAL, "1.2.3", "Invalid real value: \"1.2.3\".\n"},
        {VOB_VTYPE_TIME, "someday", "Invalid time value: \"someday\".\n"},
        {VOB_VTYPE_STRING, "\"open", "Invalid string value: \"\"open\".\n"},
        {VOB_VTYPE_OPAQUE, "abc", "Invalid opaque value: \"c\".\n"},
        {VOB_VTYPE_OPAQUE, "", "Invalid opaque value: \"\".\n"},
        {VOB_VTYPE_OPAQUE, "0a ff", "Invalid opaque value: \" ff\".\n"},
    };
    for (const Case &c : cases) {
        hvtest::Messages messages;
        // Starts from a valid integer, so the check below shows a failed parse leaves the output
        // untouched.
        vob_value_t value = integer(7);
        EXPECT_EQ(val_str_to_value(c.vtype, c.text, STG_AREA_HEAP, &value), TBS_ST_FAILED) << c.text;
        EXPECT_NE(messages.err.find(c.message), std::string::npos) << c.text << ": " << messages.err;
        EXPECT_EQ(value.vtype, static_cast<vob_vtype_t>(VOB_VTYPE_INTEGER)) << c.text;
    }
}

TEST(ValText, TimeRoundTripsThroughItsText) {
    vob_value_t value{};
    ASSERT_EQ(val_str_to_value(VOB_VTYPE_TIME, "05-Mar-2026.10:20:30", STG_AREA_HEAP, &value), 0);
    // A four-digit year is accepted. With quote 0 the time prints with a two-digit year and no
    // quotes.
    EXPECT_EQ(to_str(value, 0), "05-Mar-26.10:20:30");
}

TEST(ValVtype, WordsBothWays) {
    char buffer[64];
    EXPECT_STREQ(val_vtype_to_str(VOB_VTYPE_OPAQUE, sizeof buffer, buffer), "opaque");
    // Type 0 and an out-of-range type get bracketed words, not failures.
    EXPECT_STREQ(val_vtype_to_str(0, sizeof buffer, buffer), "**null value type**");
    EXPECT_STREQ(val_vtype_to_str(9, sizeof buffer, buffer), "**unknown vtype value (9)**");
    hvtest::Messages messages;
    char small[4];
    // "string" needs 7 bytes with its terminator, so a 4-byte buffer gives nullptr.
    EXPECT_EQ(val_vtype_to_str(VOB_VTYPE_STRING, sizeof small, small), nullptr);
    vob_vtype_t vtype = 0;
    EXPECT_EQ(val_str_to_vtype("real", &vtype), 0);
    EXPECT_EQ(vtype, static_cast<vob_vtype_t>(VOB_VTYPE_REAL));
    // No name selects the string type. The lookup that follows is case-sensitive, so "Real" is
    // refused.
    EXPECT_EQ(val_str_to_vtype(nullptr, &vtype), 0);
    EXPECT_EQ(vtype, static_cast<vob_vtype_t>(VOB_VTYPE_STRING));
    EXPECT_EQ(val_str_to_vtype("Real", &vtype), TBS_ST_FAILED);
    EXPECT_NE(messages.err.find("Unrecognized value type: \"Real\"."), std::string::npos);
}

TEST(ValCompare, OrdersAndEqualities) {
    struct Case {
        vob_value_t a;
        vob_value_t b;
        int order;
    };
    // The NaN rows show NaN sorting above 1.0 from either side. Equality follows the order: equal
    // is 1 only where order is 0.
    const Case cases[] = {
        {integer(-5), integer(3), -1},
        {integer(3), integer(3), 0},
        {real(2.5), real(1.0), 1},
        {real(NAN), real(1.0), 1},
        {real(1.0), real(NAN), -1},
        {string("apple"), string("pear"), -1},
        {string("zebra"), string("apple"), 1},
        {string("same"), string("same"), 0},
    };
    for (const Case &c : cases) {
        int order = 99;
        EXPECT_EQ(val_cmp_value(&c.a, &c.b, &order), 0);
        EXPECT_EQ(order, c.order);
        int equal = -1;
        EXPECT_EQ(val_eq_value(&c.a, &c.b, &equal), 0);
        EXPECT_EQ(equal, c.order == 0 ? 1 : 0);
    }
    // Only tv_sec differs, and the larger one orders after the smaller one.
    vob_value_t later{};
    later.vtype = VOB_VTYPE_TIME;
    later.value.time.tv_sec = static_cast<time_t>(0x90000000u);
    vob_value_t earlier = later;
    earlier.value.time.tv_sec = 5;
    int order = 0;
    EXPECT_EQ(val_cmp_value(&later, &earlier, &order), 0);
    EXPECT_EQ(order, 1);
}

TEST(ValCompare, MismatchesAndOpaque) {
    hvtest::Messages messages;
    const vob_value_t i = integer(1);
    const vob_value_t r = real(1.0);
    int order = 0;
    // Values of different types, or a missing value, can't be ordered.
    EXPECT_EQ(val_cmp_value(&i, &r, &order), TBS_ST_FAILED);
    EXPECT_EQ(val_cmp_value(&i, nullptr, &order), TBS_ST_FAILED);
    char ab[] = {'\x0a', '\x0b'};
    vob_value_t x{};
    x.vtype = VOB_VTYPE_OPAQUE;
    x.value.opaque.bytes = ab;
    x.value.opaque.length = 2;
    vob_value_t y = x;
    // Opaque values have no order, but equality works, comparing length and bytes: shortening y to
    // 1 byte makes them unequal.
    EXPECT_EQ(val_cmp_value(&x, &y, &order), TBS_ST_FAILED);
    EXPECT_NE(messages.err.find("Can't compare opaque values."), std::string::npos);
    int equal = 0;
    EXPECT_EQ(val_eq_value(&x, &y, &equal), 0);
    EXPECT_EQ(equal, 1);
    y.value.opaque.length = 1;
    EXPECT_EQ(val_eq_value(&x, &y, &equal), 0);
    EXPECT_EQ(equal, 0);
    // The quick check treats two nulls as equal and a null against a value, or values of different
    // types, as unequal.
    EXPECT_EQ(val_quickcmp_value(nullptr, nullptr), 1);
    EXPECT_EQ(val_quickcmp_value(&i, nullptr), 0);
    EXPECT_EQ(val_quickcmp_value(&i, &r), 0);
    const vob_value_t j = integer(1);
    EXPECT_EQ(val_quickcmp_value(&i, &j), 1);
}

TEST(ValRange, TextAndChecks) {
    const vob_value_t low = integer(1);
    const vob_value_t high = integer(10);
    char buffer[64];
    // Each bound's flag selects strict comparison: low 1 with 0 prints ">=", high 10 with 1 prints
    // "<". A null bound is left out of the text.
    ASSERT_EQ(val_range_to_str(&low, 0, &high, 1, sizeof buffer, buffer), 0);
    EXPECT_STREQ(buffer, ">= 1 and < 10");
    ASSERT_EQ(val_range_to_str(nullptr, 0, &high, 0, sizeof buffer, buffer), 0);
    EXPECT_STREQ(buffer, "<= 10");
    const vob_value_t s = string("m");
    ASSERT_EQ(val_range_to_str(&s, 1, nullptr, 0, sizeof buffer, buffer), 0);
    EXPECT_STREQ(buffer, "> \"m\"");
    {
        hvtest::Messages messages;
        char small[5];
        // The range text is 14 characters, so a 5-byte buffer is refused. A range with neither
        // bound has no text at all.
        EXPECT_EQ(val_range_to_str(&low, 0, &high, 1, sizeof small, small), TBS_ST_NAME_TOO_LONG);
        EXPECT_EQ(val_range_to_str(nullptr, 0, nullptr, 0, sizeof buffer, buffer), TBS_ST_FAILED);
    }
    const vob_value_t one = integer(1);
    // The low bound 1 is inclusive, so 1 passes. The high bound 10 is exclusive, so 10 fails with
    // the range text in the message.
    EXPECT_EQ(val_check_in_range(&low, 0, &high, 1, &one), 0);
    hvtest::Messages messages;
    const vob_value_t ten = integer(10);
    EXPECT_EQ(val_check_in_range(&low, 0, &high, 1, &ten), TBS_ST_FAILED);
    EXPECT_NE(messages.err.find("Value \"10\" is not in range (>= 1 and < 10).\n"), std::string::npos) << messages.err;
    // With the low bound strict, 1 is no longer in range.
    EXPECT_EQ(val_check_in_range(&low, 1, nullptr, 0, &one), TBS_ST_FAILED);
}

TEST(ValEnums, FirstEqualAcceptsNoneRefuses) {
    const vob_value_t legal[] = {string("red"), string("green")};
    const vob_value_t green = string("green");
    // A value passes when it equals one of the count entries of the list.
    EXPECT_EQ(val_check_in_enums(legal, 2, &green), 0);
    hvtest::Messages messages;
    const vob_value_t blue = string("blue");
    EXPECT_EQ(val_check_in_enums(legal, 2, &blue), TBS_ST_FAILED);
    EXPECT_NE(messages.err.find("Value \"blue\" is not a legal enumerated value.\n"), std::string::npos);
    const vob_value_t number = integer(3);
    // A value of another type matches no entry and is refused.
    EXPECT_EQ(val_check_in_enums(legal, 2, &number), TBS_ST_FAILED);
}

TEST(ValCopy, CopiesIntoTheArea) {
    // The copy's string and bytes are allocated in this area and go away with stg_delete_area, so
    // they are not freed one by one.
    stg_area_t area = stg_create_area(256);
    const vob_value_t source = string("text");
    vob_value_t copy{};
    ASSERT_EQ(val_copy_value(&source, area, &copy), 0);
    EXPECT_NE(copy.value.string, source.value.string);
    EXPECT_STREQ(copy.value.string, "text");
    char ab[] = {'\x01', '\x02', '\x03'};
    vob_value_t bytes{};
    bytes.vtype = VOB_VTYPE_OPAQUE;
    bytes.value.opaque.bytes = ab;
    bytes.value.opaque.length = 3;
    ASSERT_EQ(val_copy_value(&bytes, area, &copy), 0);
    EXPECT_EQ(copy.value.opaque.length, 3u);
    EXPECT_EQ(copy.value.opaque.bytes[2], '\x03');
    stg_delete_area(area);
    hvtest::Messages messages;
    vob_value_t unknown{};
    // Freeing a value of unknown type fails, because there is no type to say what it owns.
    unknown.vtype = 9;
    EXPECT_EQ(val_free_value(&unknown), TBS_ST_FAILED);
}

}  // namespace
