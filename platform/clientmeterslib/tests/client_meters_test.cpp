/*
 * Checks the meters end to end in one run: a program start, region creation by name, balanced
 * enters and exits, the counts read back, and the start status a test can force.
 */
#include <gtest/gtest.h>

#include "clientmeterslib/client_meters.h"

namespace {

TEST(ClientMeters, RegionsAreNamedOnceAndEveryCallIsCounted) {
    // Counts are process-wide, so the test starts from a reset rather than from whatever earlier
    // tests left.
    client_meters_reset();
    char *argv[] = {const_cast<char *>("prog"), nullptr};
    EXPECT_EQ(client_meters_start_program("prog", 1, argv, 0), TBS_ST_OK);
    const client_meters_region_t main_region = client_meters_create_region("main");
    EXPECT_NE(main_region, 0);
    EXPECT_EQ(client_meters_create_region("main"), main_region);
    const client_meters_region_t think = client_meters_create_region("think_time");
    EXPECT_NE(think, main_region);
    EXPECT_EQ(client_meters_create_region(""), 0);
    client_meters_enter_region(main_region);
    client_meters_enter_region(think);
    client_meters_exit_region(think);
    client_meters_enter_region(think);
    client_meters_exit_region(think);
    client_meters_exit_region(main_region);
    client_meters_finish_program();

    client_meters_counts_t counts{};
    client_meters_get_counts(&counts);
    EXPECT_EQ(counts.starts, 1);
    // Two, not three: the second "main" returns the existing region and the empty name is refused
    // without counting.
    EXPECT_EQ(counts.regions_created, 2);
    EXPECT_EQ(counts.enters, 3);
    EXPECT_EQ(counts.exits, 3);
    EXPECT_EQ(counts.finishes, 1);
    EXPECT_EQ(client_meters_region_enters("think_time"), 2);
    EXPECT_EQ(client_meters_region_enters("nowhere"), 0);

    // The forced status stays until the reset below, which restores success.
    client_meters_fail_start(TBS_ST_FAILED);
    EXPECT_EQ(client_meters_start_program("prog", 1, argv, 0), TBS_ST_FAILED);
    client_meters_reset();
    EXPECT_EQ(client_meters_start_program("prog", 1, argv, 0), TBS_ST_OK);
}

}  // namespace
