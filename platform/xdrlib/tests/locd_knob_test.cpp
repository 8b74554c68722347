/*
 * Tests the knob store: per-knob integer and boolean values read and written with three keys each,
 * install defaults that take over a knob's value once set, the single site-level boolean knob 5,
 * and a configuration directory that redirects where values are written. The tests expect no knob
 * or default to exist when each one starts. Unset values read back as not set with a successful
 * status rather than as an error.
 */
#include <cstdint>

#include "hvtest/fresh_home.h"
#include "xdrlib/locd_knob.h"

namespace {

class LocdKnobTest : public FreshHome {};

TEST_F(LocdKnobTest, ValuesDefaultsAndRemoval) {
    int is_set = 1;
    int32_t value = 5;
    // Reading a knob that was never set still succeeds; is_set drops from 1 to 0.
    ASSERT_EQ(locd_knoblet_get_integer(31, 3, 0, &is_set, &value), TBS_ST_OK);
    EXPECT_EQ(is_set, 0);
    // Removing an absent value and applying an undefined install default both report a missing
    // file, while reading an undefined default reports not found.
    EXPECT_EQ(locd_knoblet_unset_value(31, 3, 0), TBS_ST_NO_SUCH_FILE);
    EXPECT_EQ(adm_host_knoblet_set_install_default(31, 0), TBS_ST_NO_SUCH_FILE);
    EXPECT_EQ(adm_host_knoblet_get_install_default_integer(31, 0, &value), TBS_ST_NOT_FOUND);

    ASSERT_EQ(locd_knoblet_set_integer(31, 3, 0, -7), TBS_ST_OK);
    // The second write replaces the first: -7 then 8 reads back as 8.
    ASSERT_EQ(locd_knoblet_set_integer(31, 3, 0, 8), TBS_ST_OK);
    ASSERT_EQ(locd_knoblet_get_integer(31, 3, 0, &is_set, &value), TBS_ST_OK);
    EXPECT_EQ(is_set, 1);
    EXPECT_EQ(value, 8);
    ASSERT_EQ(adm_host_knoblet_define_install_default(31, 40), TBS_ST_OK);
    // Once default 40 is defined and applied to knob 31, the read returns 40 in place of the
    // stored 8.
    ASSERT_EQ(adm_host_knoblet_set_install_default(31, 0), TBS_ST_OK);
    ASSERT_EQ(locd_knoblet_get_integer(31, 3, 0, &is_set, &value), TBS_ST_OK);
    EXPECT_EQ(value, 40);
    EXPECT_EQ(locd_knoblet_unset_value(31, 3, 0), TBS_ST_OK);

    int flag = 0;
    // Any nonzero boolean is stored as true: 7 reads back as 1.
    ASSERT_EQ(locd_knoblet_set_boolean(54, 3, 0, 7), TBS_ST_OK);
    ASSERT_EQ(locd_knoblet_get_boolean(54, 3, 0, &is_set, &flag), TBS_ST_OK);
    EXPECT_EQ(flag, 1);

    // Knobs outside the ranges and the wrong kind are refused.
    for (int knob : {29, 48, 55}) EXPECT_EQ(locd_knoblet_set_integer(knob, 3, 0, 1), TBS_ST_INVALID_ARG) << knob;
    // Knob 31 is an integer knob, so a boolean read of it is refused.
    EXPECT_EQ(locd_knoblet_get_boolean(31, 3, 0, &is_set, &flag), TBS_ST_INVALID_ARG);
}

TEST_F(LocdKnobTest, TheSiteKnobOfRequestForMastership) {
    int value = 7;
    // A site knob that was never set reports not found and clears the output from 7 to 0.
    EXPECT_EQ(locd_knob_get_boolean(5, 0, &value), TBS_ST_NOT_FOUND);
    EXPECT_EQ(value, 0);
    ASSERT_EQ(locd_knob_set_boolean(5, 3), TBS_ST_OK);
    ASSERT_EQ(locd_knob_get_boolean(5, 0, &value), TBS_ST_OK);
    EXPECT_EQ(value, 1);
    ASSERT_EQ(locd_knob_set_boolean(5, 0), TBS_ST_OK);
    ASSERT_EQ(locd_knob_get_boolean(5, 0, &value), TBS_ST_OK);
    EXPECT_EQ(value, 0);
    // Only knob 5 is a site knob, and the knoblet calls do not reach it.
    int is_set = 0;
    EXPECT_EQ(locd_knob_get_boolean(49, 0, &value), TBS_ST_INVALID_ARG);
    EXPECT_EQ(locd_knob_set_boolean(4, 1), TBS_ST_INVALID_ARG);
    EXPECT_EQ(locd_knob_get_boolean(5, 0, nullptr), TBS_ST_INVALID_ARG);
    EXPECT_EQ(locd_knoblet_get_boolean(5, 3, 0, &is_set, &value), TBS_ST_INVALID_ARG);
}

TEST_F(LocdKnobTest, AConfigurationDirectoryTakesTheValues) {
    const std::string dir = path("hostconf");
    locd_knoblet_set_config_dir(dir.c_str());
    ASSERT_EQ(locd_knoblet_set_integer(32, 3, 0, 3), TBS_ST_OK);
    // Writes made while the directory is set go to hostconf/knobs; after it is reset to nullptr,
    // reads use the default location, which holds no value for knob 32.
    locd_knoblet_set_config_dir(nullptr);
    int is_set = 1;
    int32_t value = 0;
    ASSERT_EQ(locd_knoblet_get_integer(32, 3, 0, &is_set, &value), TBS_ST_OK);
    EXPECT_EQ(is_set, 0);
    EXPECT_NE(read_file("hostconf/knobs").find("knob=32 value=3"), std::string::npos);
}

}  // namespace
