/*
 * Tests strfmt_gsprintf, which copies a template into a buffer and hands each % directive to an
 * expander callback with its width, precision, parenthesised argument, modifier letters and
 * conversion letter. Recorder is the context for that callback: it logs every call and writes its
 * name for 'n' or the conversion letter in angle brackets. One table checks the fields each
 * directive is parsed into; the other checks that refused conversions, malformed directives,
 * expander failures and short buffers all leave an empty string.
 */
#include "kssvclib/strfmt.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "tbs_status.h"

namespace {

// Records each directive it is handed and expands it as "<letter>" or the context's text.
struct Recorder {
    // One logged call; INT_MAX in width or precision means the directive gave none.
    struct Call {
        int width;
        int precision;
        std::string argument;
        std::string modifiers;
        std::string conversion;
    };
    std::vector<Call> calls;
    std::string name = "act1";
    bool fail = false;
};

// Returns 0 to go on and 1 to fail; out and size bound what it may write.
int record(void *context, char *out, size_t size, int width, int precision, const char *argument,
           const char *modifiers, const char *conversion) {
    auto *recorder = static_cast<Recorder *>(context);
    recorder->calls.push_back({width, precision, argument, modifiers, conversion});
    if (recorder->fail) return 1;
    // 'n' writes name ("act1"); any other letter becomes "<letter>".
    const std::string text = conversion[0] == 'n' ? recorder->name : "<" + std::string(conversion) + ">";
    std::snprintf(out, size, "%s", text.c_str());
    return 0;
}

TEST(Strfmt, DirectivesReachTheExpanderWithTheirFields) {
    struct Case {
        const char *template_text;
        const char *expected;
        std::vector<Recorder::Call> calls;
    };
    // "%%" becomes a literal percent without a call, and modifier letters such as N and S are
    // passed apart from the conversion.
    const Case cases[] = {
        {"%n.chkpt.%Nd", "act1.chkpt.<d>", {{INT_MAX, INT_MAX, "", "", "n"}, {INT_MAX, INT_MAX, "", "N", "d"}}},
        {"%n%Nd", "act1<d>", {{INT_MAX, INT_MAX, "", "", "n"}, {INT_MAX, INT_MAX, "", "N", "d"}}},
        {"%-12.3(owner)SNu", "<u>", {{12, 3, "owner", "SN", "u"}}},
        {"%5r and %.0i", "<r> and <i>", {{5, INT_MAX, "", "", "r"}, {INT_MAX, 0, "", "", "i"}}},
        {"100%% %n", "100% act1", {{INT_MAX, INT_MAX, "", "", "n"}}},
        {"plain", "plain", {}},
    };
    for (const Case &c : cases) {
        Recorder recorder;
        char out[64] = "";
        // "dinru" is the set of allowed conversion letters; 64 bytes hold every expected result.
        ASSERT_EQ(strfmt_gsprintf(out, sizeof out, "dinru", c.template_text, &recorder, record), TBS_ST_OK)
            << c.template_text;
        EXPECT_STREQ(out, c.expected);
        ASSERT_EQ(recorder.calls.size(), c.calls.size()) << c.template_text;
        for (size_t i = 0; i < c.calls.size(); ++i) {
            const Recorder::Call &got = recorder.calls[i];
            const Recorder::Call &want = c.calls[i];
            EXPECT_EQ(got.width, want.width) << c.template_text << " #" << i;
            EXPECT_EQ(got.precision, want.precision) << c.template_text << " #" << i;
            EXPECT_EQ(got.argument, want.argument) << c.template_text << " #" << i;
            EXPECT_EQ(got.modifiers, want.modifiers) << c.template_text << " #" << i;
            EXPECT_EQ(got.conversion, want.conversion) << c.template_text << " #" << i;
        }
    }
}

TEST(Strfmt, RefusalsLeaveAnEmptyBuffer) {
    struct Case {
        const char *template_text;
        const char *allowed;
        size_t size;
        bool expander_fails;
        int status;
        size_t calls;  // how many directives reached the expander
    };
    const Case cases[] = {
        {"%n.%d", "n", 64, false, TBS_ST_FAILED, 1},        // "d" outside the allowed set
        {"%n.%u", "nd", 64, false, TBS_ST_FAILED, 1},
        {"%n", "nd", 64, true, TBS_ST_FAILED, 1},           // the expander's own failure
        {"abc%", "nd", 64, false, TBS_ST_FAILED, 0},        // directive cut off
        {"%(arg", "nd", 64, false, TBS_ST_FAILED, 0},       // argument not closed
        {"%5X", "nd", 64, false, TBS_ST_FAILED, 0},         // modifier without a letter
        {"%99999999999n", "nd", 64, false, TBS_ST_FAILED, 0},  // width beyond an int
        {"%n", "nd", 4, false, TBS_ST_NAME_TOO_LONG, 1},    // "act1" needs 5 bytes
        {"ab%n", "nd", 6, false, TBS_ST_NAME_TOO_LONG, 1},
        {"abcdef", "nd", 6, false, TBS_ST_NAME_TOO_LONG, 0},
    };
    for (const Case &c : cases) {
        Recorder recorder;
        recorder.fail = c.expander_fails;
        // Filled with 'X' beforehand, so the empty-string check shows the failure path writes a
        // terminator at the start.
        std::vector<char> out(c.size, 'X');
        EXPECT_EQ(strfmt_gsprintf(out.data(), out.size(), c.allowed, c.template_text, &recorder, record), c.status)
            << c.template_text;
        EXPECT_STREQ(out.data(), "") << c.template_text;
        // 0 calls means the directive was refused while parsing, 1 means after it was expanded.
        EXPECT_EQ(recorder.calls.size(), c.calls) << c.template_text;
    }
    Recorder recorder;
    // Five bytes exactly fit "act1" and its terminator.
    char exact[5];
    EXPECT_EQ(strfmt_gsprintf(exact, sizeof exact, "n", "%n", &recorder, record), TBS_ST_OK);
    EXPECT_STREQ(exact, "act1");
    // A zero size or a null expander gives TBS_ST_INVALID_ARG.
    EXPECT_EQ(strfmt_gsprintf(exact, 0, "n", "%n", &recorder, record), TBS_ST_INVALID_ARG);
    EXPECT_EQ(strfmt_gsprintf(exact, sizeof exact, "n", "%n", &recorder, nullptr), TBS_ST_INVALID_ARG);
}

}  // namespace
