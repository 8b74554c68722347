// Bounded environment reads.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "ntcompatlib/nt_getenv.h"

namespace {

TEST(NtGetenvSafe, CopiesWhatFitsAndRefusesTheRest) {
    setenv("HV_GETENV_TEST", "0x1f", 1);
    char buffer[5] = "junk";
    // A 4-character value fills the 5-byte buffer exactly with its terminator.
    EXPECT_EQ(nt_getenv_safe("HV_GETENV_TEST", buffer, sizeof buffer, 0), TBS_ST_OK);
    EXPECT_STREQ(buffer, "0x1f");

    setenv("HV_GETENV_TEST", "12345", 1);
    // One character more than fits is refused, and the buffer is left empty rather than truncated.
    EXPECT_EQ(nt_getenv_safe("HV_GETENV_TEST", buffer, sizeof buffer, 0), TBS_ST_NAME_TOO_LONG);
    EXPECT_STREQ(buffer, "");

    unsetenv("HV_GETENV_TEST");
    // An unset variable also empties the buffer. A null name or a zero size is an invalid
    // argument.
    EXPECT_EQ(nt_getenv_safe("HV_GETENV_TEST", buffer, sizeof buffer, 0), TBS_ST_NOT_FOUND);
    EXPECT_STREQ(buffer, "");
    EXPECT_EQ(nt_getenv_safe(nullptr, buffer, sizeof buffer, 0), TBS_ST_INVALID_ARG);
    EXPECT_EQ(nt_getenv_safe("HV_GETENV_TEST", buffer, 0, 0), TBS_ST_INVALID_ARG);
}

}  // namespace
