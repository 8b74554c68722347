/*
 * Tests the ext_pname lookup against a script file written into a fresh home, and the get and set
 * calls of the tool-main flag.
 */
#include <gtest/gtest.h>

#include <string>

#include "cmdlib/cmdlib.h"
#include "hvtest/fresh_home.h"

namespace {

class CmdUtl : public FreshHome {};

TEST_F(CmdUtl, ExtendedPathnamesComeOnlyFromTheScriptsLinesForTheObject) {
    char buffer[64] = "?";
    EXPECT_EQ(cmd_utl_get_vob_ext_pname(0, nullptr, 7, 1, 1, sizeof buffer, buffer), 1);  // no script
    write_file(CMD_UTL_SCRIPT,
               "# a view's names\n"
               "ext_pname 7 /view/v/vobs/test/a.c@@/main/1\n"
               "ext_pname 8\n"
               "other 9 /x\n"
               "ext_pname 10 /view/v/with blanks@@/main/2\n");
    // Failing cases expect an empty buffer, so each failing call must clear whatever an earlier
    // case left there; a 10-byte buffer cannot hold the 30-character path of object 7.
    const struct {
        tbs_dbid_t object;
        size_t size;
        tbs_status_t status;
        const char *pname;
    } cases[] = {
        {7, sizeof buffer, TBS_ST_OK, "/view/v/vobs/test/a.c@@/main/1"},
        {10, sizeof buffer, TBS_ST_OK, "/view/v/with blanks@@/main/2"},
        {8, sizeof buffer, 1, ""},  // a line without a pathname
        {9, sizeof buffer, 1, ""},  // not an ext_pname line
        {11, sizeof buffer, 1, ""},
        {7, 10, TBS_ST_NAME_TOO_LONG, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.object);
        EXPECT_EQ(cmd_utl_get_vob_ext_pname(0, nullptr, c.object, 1, 1, c.size, buffer), c.status);
        EXPECT_STREQ(buffer, c.pname);
    }
    // A zero size is refused as a bad argument, and the buffer is not checked afterwards.
    EXPECT_EQ(cmd_utl_get_vob_ext_pname(0, nullptr, 7, 1, 1, 0, buffer), TBS_ST_INVALID_ARG);
}

// The flag starts at 0 here, and the test sets it back to 0 so that later tests see that starting
// value.
TEST(CmdUtlToolMain, TheFlagIsKept) {
    EXPECT_EQ(cmd_utl_get_tool_main(), 0);
    cmd_utl_set_tool_main(1);
    EXPECT_EQ(cmd_utl_get_tool_main(), 1);
    cmd_utl_set_tool_main(0);
    EXPECT_EQ(cmd_utl_get_tool_main(), 0);
}

}  // namespace
