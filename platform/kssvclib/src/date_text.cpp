// Date-time texts in local time: reading the accepted forms and the dd-Mon-yy.HH:MM:SS token.
#include <sys/time.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <string_view>

#include "kssvclib/date.h"
#include "kssvclib/date_pname.h"
#include "kssvclib/imsg.h"

namespace {

// Indexed by tm_mon; also the month names accepted when reading a date, compared without regard to
// case.
constexpr const char *kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
// Indexed by tm_wday, so Sunday is 0; compared without regard to case.
constexpr const char *kWeekdays[] = {"sunday", "monday", "tuesday", "wednesday", "thursday", "friday", "saturday"};

bool iequal(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
    }
    return true;
}

// Reads exactly count digits (count 0: one or more) from text at pos.
bool number(std::string_view text, std::size_t &pos, std::size_t count, int &value) {
    const std::size_t start = pos;
    value = 0;
    while (pos < text.size() && std::isdigit(static_cast<unsigned char>(text[pos])) && (count == 0 || pos - start < count)) {
        value = value * 10 + (text[pos++] - '0');
        // The cap stops a long run of digits before the int can overflow; with count 0, any run
        // that stays within the cap is accepted.
        if (value > 100000) return false;
    }
    // With count 2, the input "5:" fails because only one digit was read.
    return pos > start && (count == 0 || pos - start == count);
}

// hh:mm[:ss], the whole of text.
bool clock_time(std::string_view text, struct tm &tm) {
    std::size_t pos = 0;
    int hour = 0, minute = 0, second = 0;
    // The hour takes one or two digits: "9:05" and "09:05" pass, while "123:00" fails because pos
    // reaches 3.
    if (!number(text, pos, 0, hour) || pos > 2 || pos >= text.size() || text[pos++] != ':') return false;
    const std::size_t minute_start = pos;
    if (!number(text, pos, 2, minute) || pos != minute_start + 2) return false;
    // Seconds are optional, but anything after the minutes must be ":ss" and must end the text.
    if (pos < text.size()) {
        if (text[pos++] != ':' || !number(text, pos, 2, second) || pos != text.size()) return false;
    }
    // The ranges are checked only after the whole form has matched, so tm is left unchanged on any
    // failure.
    if (hour > 23 || minute > 59 || second > 59) return false;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    return true;
}

// Takes the current time through date_get_timeval, so "now" and "today" follow the library clock.
bool local_now(struct tm &tm, time_t &now) {
    struct timeval tv {};
    date_get_timeval(&tv);
    now = tv.tv_sec;
    return localtime_r(&now, &tm) != nullptr;
}

// The day part; tm receives the day at midnight. now_form is set for "now".
bool day(std::string_view text, struct tm &tm, bool &now_form) {
    struct tm today {};
    time_t now = 0;
    if (!local_now(today, now)) return false;
    tm = today;
    // Every named day means midnight of that day; only "now" keeps the current time.
    tm.tm_hour = tm.tm_min = tm.tm_sec = 0;
    if (iequal(text, "now")) {
        tm = today;
        now_form = true;
        return true;
    }
    if (iequal(text, "today")) return true;
    if (iequal(text, "yesterday")) {
        // tm_mday may fall to 0 or below; mktime later normalises it into the previous month.
        tm.tm_mday -= 1;
        return true;
    }
    for (int weekday = 0; weekday < 7; ++weekday) {
        if (iequal(text, kWeekdays[weekday])) {
            // Gives the most recent such day, today included: on a Wednesday (3), "monday" goes
            // back (3 - 1 + 7) % 7 = 2 days, and "wednesday" goes back 0.
            tm.tm_mday -= (today.tm_wday - weekday + 7) % 7;
            return true;
        }
    }
    std::size_t pos = 0;
    int first = 0;
    if (!number(text, pos, 0, first) || pos >= text.size() || text[pos] != '-') return false;
    ++pos;
    int year = 0, month = 0, mday = 0;
    // pos is one past the first dash, so a four-digit lead puts it at 5 and means year first; a
    // one- or two-digit lead (pos 2 or 3) means day first.
    if (pos == 5) {
        // yyyy-mm-dd
        year = first;
        if (!number(text, pos, 2, month) || pos >= text.size() || text[pos++] != '-' || !number(text, pos, 2, mday)) return false;
    } else if (pos <= 3) {
        // dd-Mon-yyyy or dd-Mon-yy
        mday = first;
        // The month must be exactly three letters followed by a dash.
        if (text.size() < pos + 4 || text[pos + 3] != '-') return false;
        for (int m = 0; m < 12; ++m) {
            if (iequal(text.substr(pos, 3), kMonths[m])) month = m + 1;
        }
        if (month == 0) return false;
        pos += 4;
        const std::size_t year_start = pos;
        if (!number(text, pos, 0, year)) return false;
        if (pos - year_start == 2) {
            // Two-digit years pivot at 70: "69" becomes 2069 and "70" becomes 1970.
            year += year < 70 ? 2000 : 1900;
        } else if (pos - year_start != 4) {
            return false;
        }
    } else {
        return false;
    }
    // pos must have reached the end, so any trailing text fails.
    if (pos != text.size() || month < 1 || month > 12 || mday < 1 || mday > 31) return false;
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = mday;
    // A day past the end of its month would roll over; refuse it.
    struct tm check = tm;
    check.tm_isdst = -1;
    // mktime normalises the date, so 31-Apr-2026 becomes 1 May; tm_mday no longer matches, and the
    // date is refused.
    if (mktime(&check) == static_cast<time_t>(-1) || check.tm_mday != mday) return false;
    return true;
}

}  // namespace

extern "C" int date_str_to_time(const char *text, int64_t *out) {
    if (text == nullptr || out == nullptr) return -1;
    const std::string_view whole(text);
    struct tm tm {};
    bool now_form = false;
    const std::size_t dot = whole.find('.');
    const std::size_t t_sep = whole.find('T');
    // With no dot and no T but with a colon, the whole text is a clock time, taken on today.
    if (dot == std::string_view::npos && whole.find(':') != std::string_view::npos && t_sep == std::string_view::npos) {
        if (!day("today", tm, now_form) || !clock_time(whole, tm)) return -1;
    } else {
        // A dot splits the day from the time; otherwise a T splits them only at index 8 or later,
        // so the leading T of "Today", "Tuesday" or "Thursday" is not taken as a separator.
        const std::size_t split = dot != std::string_view::npos ? dot : (t_sep != std::string_view::npos && t_sep >= 8 ? t_sep : std::string_view::npos);
        const std::string_view day_part = whole.substr(0, split);
        if (!day(day_part, tm, now_form)) return -1;
        if (split != std::string_view::npos) {
            // "T" only follows the numeric form.
            const bool numeric = day_part.size() == 10 && day_part[4] == '-';
            if (whole[split] == 'T' && !numeric) return -1;
            // "now" takes no time part, so "now.10:00" fails.
            if (now_form || !clock_time(whole.substr(split + 1), tm)) return -1;
        }
    }
    // Lets mktime decide daylight saving for the chosen date and normalise any day moved back by
    // "yesterday" or a weekday name.
    tm.tm_isdst = -1;
    const time_t result = mktime(&tm);
    if (result == static_cast<time_t>(-1)) return -1;
    *out = static_cast<int64_t>(result);
    return 0;
}

extern "C" char *date_fmt_token_date_time(int64_t time, char *buffer) {
    if (buffer == nullptr) return nullptr;
    buffer[0] = '\0';
    struct tm tm {};
    // If the time cannot be converted, the caller gets an empty string rather than null.
    if (date_get_localtime(time, &tm) != 0) return buffer;
    // tm_year % 100 gives a two-digit year, as in "05-Mar-26.14:30:00" for 2026; the buffer must
    // hold DATE_FMT_TOKEN_DATE_TIME_SIZE bytes.
    std::snprintf(buffer, DATE_FMT_TOKEN_DATE_TIME_SIZE, "%02d-%s-%02d.%02d:%02d:%02d", tm.tm_mday, kMonths[tm.tm_mon],
                  tm.tm_year % 100, tm.tm_hour, tm.tm_min, tm.tm_sec);
    return buffer;
}

extern "C" char *date_fmt_short_date_time(int64_t time, char *buffer) {
    // The token form is first written into this same buffer at its full size, so this buffer must
    // be at least that large.
    static_assert(DATE_FMT_SHORT_DATE_TIME_SIZE >= DATE_FMT_TOKEN_DATE_TIME_SIZE);
    if (date_fmt_token_date_time(time, buffer) == nullptr) return nullptr;
    // The token form less its seconds.
    if (const size_t length = std::strlen(buffer); length > 3) buffer[length - 3] = '\0';
    return buffer;
}

extern "C" char *date_fmt_long_date_time(int64_t time, char *buffer) {
    static constexpr const char *kLongMonths[] = {"January", "February", "March",     "April",   "May",      "June",
                                                  "July",    "August",   "September", "October", "November", "December"};
    static constexpr const char *kLongWeekdays[] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                                    "Thursday", "Friday", "Saturday"};
    if (buffer == nullptr) return nullptr;
    buffer[0] = '\0';
    struct tm tm {};
    if (date_get_localtime(time, &tm) != 0) return buffer;
    // For example, "Thursday 05 March 2026 14:30:00".
    std::snprintf(buffer, DATE_FMT_LONG_DATE_TIME_SIZE, "%s %02d %s %04d %02d:%02d:%02d", kLongWeekdays[tm.tm_wday],
                  tm.tm_mday, kLongMonths[tm.tm_mon], tm.tm_year + 1900, tm.tm_hour, tm.tm_min, tm.tm_sec);
    return buffer;
}

extern "C" char *date_fmt_token_numeric(int64_t time, int style, char *buffer) {
    if (buffer == nullptr) return nullptr;
    buffer[0] = '\0';
    struct tm tm {};
    // A style outside 0 to 7, or a time that cannot be converted, gives an empty string.
    if (style < 0 || style > 7 || date_get_localtime(time, &tm) != 0) return buffer;
    std::string text;
    // Writes the lowest width decimal digits with leading zeros: 2026 at width 2 gives "26", and 7
    // gives "07".
    const auto digits = [&text](int value, int width) {
        for (int place = width - 1; place >= 0; --place) {
            int divisor = 1;
            for (int i = 0; i < place; ++i) divisor *= 10;
            text += static_cast<char>('0' + value / divisor % 10);
        }
    };
    const auto date = [&](bool long_year) {
        digits(tm.tm_year + 1900, long_year ? 4 : 2);
        digits(tm.tm_mon + 1, 2);
        digits(tm.tm_mday, 2);
    };
    const auto clock = [&](bool seconds) {
        digits(tm.tm_hour, 2);
        digits(tm.tm_min, 2);
        if (seconds) digits(tm.tm_sec, 2);
    };
    // For 2026-03-05 14:30:07, style 0 gives "260305.143007", style 1 gives "20260305.143007", and
    // style 4 gives "260305".
    if (style <= 5) {
        // Odd styles write the year in four digits; 0 and 1 end in seconds, 2 and 3 in
        // minutes, 4 and 5 have no time.
        date(style % 2 == 1);
        if (style <= 3) {
            text += '.';
            clock(style <= 1);
        }
    } else {
        // Style 6 is the bare clock "143007"; style 7 puts the four-digit date before it with no
        // dot, giving "20260305143007".
        if (style == 7) date(true);
        clock(true);
    }
    // snprintf cuts the text to fit DATE_FMT_TOKEN_NUMERIC_SIZE.
    std::snprintf(buffer, DATE_FMT_TOKEN_NUMERIC_SIZE, "%s", text.c_str());
    return buffer;
}

extern "C" void date_usage_date_time(void) {
    // The help text is passed as an argument to "%s", so nothing in it is read as a format.
    imsg_print(IMSG_PLAIN, nullptr, IMSG_LITERAL, "%s",
               "Date-time forms (local time):\n"
               "  dd-Mon-yyyy[.hh:mm[:ss]]    e.g. 05-Mar-2026.14:30\n"
               "  dd-Mon-yy[.hh:mm[:ss]]      e.g. 05-Mar-26\n"
               "  yyyy-mm-dd[Thh:mm[:ss]]     e.g. 2026-03-05T14:30:00\n"
               "  today, yesterday, now, or a weekday name, each optionally followed by .hh:mm[:ss]\n"
               "  hh:mm[:ss]                  today at that time\n");
}

extern "C" char *date_fmt_token_date_time_pname(int64_t time, char *buffer) {
    // Style 1 gives a four-digit year with seconds, such as "20260305.143007".
    return date_fmt_token_numeric(time, 1, buffer);
}
