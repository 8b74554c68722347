// Derived-object id strings.
#include <gtest/gtest.h>

#include "tbssvclib/tbs_do_idstr.h"

// The seconds are printed as eight lowercase hex digits with zero padding, so 0x5f5e100 gains a
// leading 0, while the dbid is printed in decimal.
TEST(DoIdstr, DbidAndModificationSecondsInHex) {
    tbs_fstat_db_t fstat{};
    fstat.mtime.tv_sec = 0x5f5e100;
    char buffer[TBS_DO_IDSTR_SIZE];
    ASSERT_EQ(tbs_format_do_idstr(buffer, 1, fstat, 4711), TBS_ST_OK);
    EXPECT_STREQ(buffer, "do.4711.05f5e100");
    fstat.mtime.tv_sec = 0xfedcba98;
    ASSERT_EQ(tbs_format_do_idstr(buffer, 1, fstat, 1), TBS_ST_OK);
    EXPECT_STREQ(buffer, "do.1.fedcba98");
    // A null buffer is refused with TBS_ST_INVALID_ARG.
    EXPECT_EQ(tbs_format_do_idstr(nullptr, 1, fstat, 1), TBS_ST_INVALID_ARG);
}
