/*
 * Checks that date_get_localtime converts through the zone set in TZ and returns -1 for a null
 * result, then restores TZ so later tests see the old zone.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "kssvclib/date.h"
#include "kssvclib/verid.h"

namespace {

TEST(DateLocalTest, LocalTimeFollowsTheZone) {
    const char *old = std::getenv("TZ");
    const std::string saved = old != nullptr ? old : "";
    setenv("TZ", "UTC-2", 1);  // two hours east of UTC
    tzset();
    struct tm local {};
    // 86400 + 3600 is 01:00 on 2 January 1970 UTC; two hours east makes it 03:00 that day, and
    // tm_year 70 counts from 1900.
    EXPECT_EQ(0, date_get_localtime(86400 + 3600, &local));
    EXPECT_EQ(70, local.tm_year);
    EXPECT_EQ(2, local.tm_mday);
    EXPECT_EQ(3, local.tm_hour);
    if (old != nullptr) setenv("TZ", saved.c_str(), 1); else unsetenv("TZ");
    tzset();
    EXPECT_EQ(-1, date_get_localtime(0, nullptr));
}

TEST(DateLocalTest, NoWebInterface) { EXPECT_EQ(0, ks_web_gui()); }

}  // namespace
