// UTC date tokens.
#include <cstdio>
#include <ctime>

#include "kssvclib/date.h"

extern "C" char *date_fmt_token_utc(int64_t time, char *buffer) {
    const std::time_t seconds = static_cast<std::time_t>(time);
    std::tm parts{};
    if (gmtime_r(&seconds, &parts) == nullptr ||
        std::strftime(buffer, DATE_FMT_TOKEN_UTC_SIZE, "%Y-%m-%dT%H:%M:%SZ", &parts) == 0) {
        // When gmtime_r cannot convert the time, or the text does not fit DATE_FMT_TOKEN_UTC_SIZE,
        // the caller gets an empty string instead of partial output.
        buffer[0] = '\0';
    }
    return buffer;
}
