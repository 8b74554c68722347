// Date-time texts: the accepted forms (against a fake clock in a fixed time zone), the
// dd-Mon-yy.HH:MM:SS token and the numeric tokens.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "kssvclib/clock.h"
#include "kssvclib/date.h"
#include "kssvclib/date_pname.h"

namespace {

// Pins the zone to UTC0 so local time equals UTC, and freezes the library clock so relative words
// resolve predictably. tzset must follow each setenv for the C library to reread TZ. had_tz_ tells
// an unset TZ from an empty one, so TearDown restores exactly what was there.
class DateText : public ::testing::Test {
protected:
    void SetUp() override {
        const char *tz = std::getenv("TZ");
        saved_tz_ = tz != nullptr ? tz : "";
        had_tz_ = tz != nullptr;
        setenv("TZ", "UTC0", 1);
        tzset();
        // Thursday 2026-03-05 12:00:00 UTC.
        ks_clock_use_fake(1772712000);
    }
    void TearDown() override {
        ks_clock_use_real();
        if (had_tz_) {
            setenv("TZ", saved_tz_.c_str(), 1);
        } else {
            unsetenv("TZ");
        }
        tzset();
    }
    std::string saved_tz_;
    bool had_tz_ = false;
};

TEST_F(DateText, ReadsEveryForm) {
    struct Case {
        const char *text;
        int64_t time;
    };
    // Day starts count from 1772668800, midnight of the fake day. A weekday name means its latest
    // occurrence on or before today, so Thursday is today and monday is three days back; a bare
    // time always lands on today, even 23:59:59, which is after the fake noon.
    const Case cases[] = {
        {"05-Mar-2026", 1772668800},
        {"05-mar-26.14:30", 1772668800 + 14 * 3600 + 30 * 60},
        {"5-Mar-2026.14:30:15", 1772668800 + 14 * 3600 + 30 * 60 + 15},
        {"2026-03-05", 1772668800},
        {"2026-03-05T01:02:03", 1772668800 + 3723},
        {"2026-03-05.01:02", 1772668800 + 3720},
        {"today", 1772668800},
        {"yesterday", 1772668800 - 86400},
        {"now", 1772712000},
        {"Thursday", 1772668800},
        {"monday.08:00", 1772668800 - 3 * 86400 + 8 * 3600},
        {"9:15", 1772668800 + 9 * 3600 + 15 * 60},
        {"23:59:59", 1772668800 + 86399},
    };
    for (const Case &c : cases) {
        int64_t time = -7;
        EXPECT_EQ(date_str_to_time(c.text, &time), 0) << c.text;
        EXPECT_EQ(time, c.time) << c.text;
    }
}

// The refusals include an impossible day, a three-digit year, a one-digit month or minute, hour
// 24, now followed by a time, today with a bare trailing dot, a T after the dd-Mon form, a space
// inside the numeric form and trailing letters.
TEST_F(DateText, RefusesOtherTexts) {
    for (const char *text : {"", "tomorrow", "31-Feb-2026", "05-Foo-2026", "05-Mar-202", "2026-3-05", "24:00",
                             "12:5", "now.10:00", "today.", "05-Mar-2026T10:00", "2026-03-05 10:00", "12ab"}) {
        // Seeded with -7 so the check after the call proves that a refused text leaves the output
        // untouched.
        int64_t time = -7;
        EXPECT_NE(date_str_to_time(text, &time), 0) << text;
        EXPECT_EQ(time, -7) << text;
    }
}

TEST_F(DateText, TokenRoundTrips) {
    char buffer[DATE_FMT_TOKEN_DATE_TIME_SIZE];
    // The year is printed with two digits and read back as 2026, so the token parses to the same
    // second.
    EXPECT_STREQ(date_fmt_token_date_time(1772712000 + 5, buffer), "05-Mar-26.12:00:05");
    int64_t time = 0;
    ASSERT_EQ(date_str_to_time(buffer, &time), 0);
    EXPECT_EQ(time, 1772712005);
}

// The short form drops the seconds and reads back as the same minute.
TEST_F(DateText, ShortFormIsTheMinute) {
    char buffer[DATE_FMT_SHORT_DATE_TIME_SIZE];
    // The 59 seconds are dropped, not rounded: 12:00:59 prints as 12:00.
    EXPECT_STREQ(date_fmt_short_date_time(1772712000 + 59, buffer), "05-Mar-26.12:00");
    int64_t time = 0;
    ASSERT_EQ(date_str_to_time(buffer, &time), 0);
    EXPECT_EQ(time, 1772712000);
}

// The long form names the weekday and the month in full; every field keeps its padding.
TEST_F(DateText, LongFormNamesDayAndMonth) {
    const struct {
        int64_t time;
        const char *text;
    } cases[] = {
        {1772712000 + 59, "Thursday 05 March 2026 12:00:59"},
        {1772712000 - 3 * 3600 + 7 * 60 + 4, "Thursday 05 March 2026 09:07:04"},
        {0, "Thursday 01 January 1970 00:00:00"},
        {1798761599, "Thursday 31 December 2026 23:59:59"},
        {1771113600 + 10 * 24 * 3600 + 13 * 3600, "Wednesday 25 February 2026 13:00:00"},
    };
    // The stale contents prove the whole text is written; a null buffer yields null instead of
    // writing.
    for (const auto &c : cases) {
        char buffer[DATE_FMT_LONG_DATE_TIME_SIZE] = "stale";
        EXPECT_STREQ(date_fmt_long_date_time(c.time, buffer), c.text) << c.time;
    }
    EXPECT_EQ(date_fmt_long_date_time(0, nullptr), nullptr);
}

TEST_F(DateText, NumericStyles) {
    // Thursday 2026-03-05 09:07:04 local (UTC here): single digits show their padding.
    constexpr int64_t kTime = 1772712000 - 3 * 3600 + 7 * 60 + 4;
    const struct {
        int style;
        const char *text;
    } cases[] = {
        {0, "260305.090704"}, {1, "20260305.090704"}, {2, "260305.0907"}, {3, "20260305.0907"},
        {4, "260305"},        {5, "20260305"},        {6, "090704"},      {7, "20260305090704"},
        {8, ""},              {-1, ""},
    };
    // Styles 8 and -1 lie outside the known styles and give an empty string rather than null; only
    // a null buffer yields null.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.style);
        char buffer[DATE_FMT_TOKEN_NUMERIC_SIZE] = "stale";
        EXPECT_STREQ(date_fmt_token_numeric(kTime, c.style, buffer), c.text);
    }
    EXPECT_EQ(date_fmt_token_numeric(kTime, 0, nullptr), nullptr);
    char pname_token[DATE_FMT_TOKEN_NUMERIC_SIZE];
    // The pname variant gives the same text as style 1: four-digit year, a dot, six-digit time.
    EXPECT_STREQ(date_fmt_token_date_time_pname(kTime, pname_token), "20260305.090704");
    // A year past 2099 keeps two digits in the short styles.
    char buffer[DATE_FMT_TOKEN_NUMERIC_SIZE];
    // 2100 prints as 00, so the short styles keep only the year modulo 100.
    EXPECT_STREQ(date_fmt_token_numeric(4102444800, 4, buffer), "000101") << "2100-01-01";
}

}  // namespace
