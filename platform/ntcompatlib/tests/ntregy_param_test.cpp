/*
 * Tests reading numbered parameters from config/params under a fresh home. Integer parameters are
 * read as decimal into a 4-byte slot and leave the caller's default when they are absent,
 * unreadable or out of range. Text driver parameters are read into a sized buffer, and built-in
 * defaults exist for them.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>

#include "hvtest/fresh_home.h"
#include "ntcompatlib/ntregy_param.h"

namespace {

class NtregyParamTest : public FreshHome {};

TEST_F(NtregyParamTest, ReadsDecimalParametersAndKeepsTheDefaultOtherwise) {
    std::filesystem::create_directories(path("config"));
    // One "number=value" line per parameter.
    std::ofstream(path("config/params")) << "44=0\n33=-5\n30=x\n31=99999999999\n";
    struct Case {
        int number;
        int answer;  // 0 read
        int32_t value;
    };
    // 44=0 reads 0 and 33=-5 reads -5; 30=x is not decimal, 99999999999 is beyond int32_t, and 57
    // is absent, so those three keep 77 and fail.
    for (const Case &c : {Case{44, 0, 0}, Case{33, 0, -5}, Case{30, 1, 77}, Case{31, 1, 77}, Case{57, 1, 77}}) {
        int32_t value = 77;
        EXPECT_EQ(ntregy_get_param(c.number, 4, &value, 0) == 0 ? 0 : 1, c.answer) << c.number;
        EXPECT_EQ(value, c.value) << c.number;
    }
    int32_t value = 77;
    // Only a 4-byte slot is accepted, and a null destination is refused.
    EXPECT_NE(ntregy_get_param(44, 8, &value, 0), 0);
    EXPECT_NE(ntregy_get_param(44, 4, nullptr, 0), 0);
}

TEST_F(NtregyParamTest, AMissingFileKeepsTheDefault) {
    int32_t value = 3;
    EXPECT_NE(ntregy_get_param(44, 4, &value, 0), 0);
    EXPECT_EQ(value, 3);
}

}  // namespace

namespace {

TEST_F(NtregyParamTest, DriverParametersAreTextsWithInstallationDefaults) {
    char value[16] = "unchanged";
    // With no file the server name is not found, and the buffer is left as it was.
    EXPECT_EQ(ntregy_get_vvfs_param(NTREGY_VVFS_SERVER_NAME, value, sizeof value), TBS_ST_NOT_FOUND);
    EXPECT_STREQ(value, "unchanged");
    std::filesystem::create_directories(path("config"));
    std::ofstream(path("config/params")) << "28=dynviews\n25=Q:\n";
    EXPECT_EQ(ntregy_get_vvfs_param(NTREGY_VVFS_SERVER_NAME, value, sizeof value), TBS_ST_OK);
    EXPECT_STREQ(value, "dynviews");
    // A 3-byte buffer just holds "Q:" and its terminator, while "dynviews" cannot fit 4 bytes.
    EXPECT_EQ(ntregy_get_vvfs_param(NTREGY_VVFS_VIEWS_DRIVE, value, 3), TBS_ST_OK);
    EXPECT_STREQ(value, "Q:");
    EXPECT_EQ(ntregy_get_vvfs_param(NTREGY_VVFS_SERVER_NAME, value, 4), TBS_ST_NAME_TOO_LONG);
    // Parameter 30 is not a driver parameter.
    EXPECT_EQ(ntregy_get_vvfs_param(30, value, sizeof value), TBS_ST_INVALID_ARG);

    // The defaults come without the file: "M:" for the views drive and "view" for the server name;
    // 57 has no default.
    EXPECT_EQ(ntregy_get_default_param(NTREGY_VVFS_VIEWS_DRIVE, value, sizeof value), TBS_ST_OK);
    EXPECT_STREQ(value, "M:");
    EXPECT_EQ(ntregy_get_default_param(NTREGY_VVFS_SERVER_NAME, value, sizeof value), TBS_ST_OK);
    EXPECT_STREQ(value, "view");
    EXPECT_EQ(ntregy_get_default_param(NTREGY_VVFS_SERVER_NAME, value, 4), TBS_ST_NAME_TOO_LONG);
    EXPECT_EQ(ntregy_get_default_param(57, value, sizeof value), TBS_ST_INVALID_ARG);
}

}  // namespace
