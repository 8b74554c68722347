/*
 * Tests the vvfs tunables calls against host knobs in an empty home. Set writes each slot whose
 * flag bit is set, plus the cache states, to knobs; get reads them back. Defaults fill sizes from
 * a scale unless a size has an installed default. Compute derives every size from the scale in
 * slot 16 and leaves only that slot flagged.
 */
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "admproplib/adm_vvfs.h"
#include "hvtest/fresh_home.h"
#include "xdrlib/locd_knob.h"

namespace {

// Flag bit for a slot: bit(0) is 1, bit(16) is 0x10000.
constexpr uint32_t bit(int slot) { return 1u << slot; }

class AdmVvfsTest : public FreshHome {
protected:
    // A record with the current version and the given flags; every slot starts at zero.
    static adm_vvfs_tunables_t record(uint32_t flags) {
        adm_vvfs_tunables_t tunables{};
        tunables.version = ADM_VVFS_TUNABLES_VERSION;
        tunables.flags = flags;
        return tunables;
    }
    static adm_vvfs_cache_states_t leave_all() { return {{3, 3, 3, 3, 3, 3}}; }

    // Returns whether the knob is set, so 0 means unset. The value is written out only when a
    // pointer is given.
    static int integer_knob(int knob, int *value = nullptr) {
        int is_set = 0;
        int32_t read = 0;
        EXPECT_EQ(locd_knoblet_get_integer(knob, 3, 0, &is_set, &read), TBS_ST_OK);
        if (value != nullptr) *value = read;
        return is_set;
    }
    static int boolean_knob(int knob) {
        int is_set = 0;
        int value = 0;
        EXPECT_EQ(locd_knoblet_get_boolean(knob, 3, 0, &is_set, &value), TBS_ST_OK);
        return is_set;
    }
};

TEST_F(AdmVvfsTest, WritesReadBackAndTheMaskIsRestored) {
    // Sets umask to 022 and keeps the old one. The second umask(022) returns the mask in force
    // after the call, which shows set_tunables left it at 022. The old mask is restored at the
    // end.
    const mode_t mask = umask(022);
    adm_vvfs_tunables_t tunables = record(bit(0) | bit(16) | bit(19) | bit(5));
    tunables.slots[0] = 11;    // knob 31
    tunables.slots[16] = 3;    // knob 30
    tunables.slots[19] = 47;   // knob 47
    tunables.slots[5] = 36;    // knob 36
    tunables.slots[7] = 99;    // not flagged: not written
    adm_vvfs_cache_states_t states = {{1, 2, 3, 3, 3, 3}};
    ASSERT_EQ(adm_vvfs_set_tunables(&tunables, &states, nullptr), TBS_ST_OK);
    EXPECT_EQ(umask(022), 022);

    adm_vvfs_tunables_t read{};
    adm_vvfs_cache_states_t read_states{};
    ASSERT_EQ(adm_vvfs_get_tunables(&read, &read_states), TBS_ST_OK);
    // Get reports version 7 and the same flags that were written.
    EXPECT_EQ(read.version, 7);
    EXPECT_EQ(read.flags, tunables.flags);
    EXPECT_EQ(read.slots[0], 11);
    EXPECT_EQ(read.slots[16], 3);
    EXPECT_EQ(read.slots[19], 47);
    EXPECT_EQ(read.slots[5], 36);
    // Slot 7 was never flagged, so nothing was written and it reads back 0.
    EXPECT_EQ(read.slots[7], 0);
    const int32_t expected_states[] = {1, 2, 3, 3, 3, 3};
    for (int i = 0; i < ADM_VVFS_STATES; ++i) EXPECT_EQ(read_states.states[i], expected_states[i]) << i;
    umask(mask);
}

TEST_F(AdmVvfsTest, AnotherVersionIsRefusedAndNothingWritten) {
    adm_vvfs_tunables_t tunables = record(bit(0));
    tunables.version = 6;
    tunables.slots[0] = 5;
    adm_vvfs_cache_states_t states = {{1, 1, 1, 1, 1, 1}};
    // Version 6 is refused before any write: no locd/knobs file exists, and knobs 31 and 49 stay
    // unset.
    EXPECT_EQ(adm_vvfs_set_tunables(&tunables, &states, nullptr), TBS_ST_VERSION_MISMATCH);
    EXPECT_FALSE(std::filesystem::exists(path("locd/knobs")));
    EXPECT_EQ(integer_knob(31), 0);
    EXPECT_EQ(boolean_knob(49), 0);
}

TEST_F(AdmVvfsTest, RemovalAndDefaultsOfKnobsNeverSetSucceed) {
    // Start state: knob 33 has installed default 70, knob 34 is 8, boolean 49 is 1 and boolean 53
    // is 0.
    ASSERT_EQ(adm_host_knoblet_define_install_default(33, 70), TBS_ST_OK);
    ASSERT_EQ(locd_knoblet_set_integer(34, 3, 0, 8), TBS_ST_OK);
    ASSERT_EQ(locd_knoblet_set_boolean(49, 3, 0, 1), TBS_ST_OK);
    ASSERT_EQ(locd_knoblet_set_boolean(53, 3, 0, 0), TBS_ST_OK);
    // Slot value -2 removes the knob and -1 resets it to its default. Neither fails on a knob that
    // was never set.
    adm_vvfs_tunables_t tunables = record(bit(0) | bit(1) | bit(2) | bit(3));
    tunables.slots[0] = -2;  // knob 31, never set: removal succeeds
    tunables.slots[1] = -1;  // knob 32, never set, no default: succeeds
    tunables.slots[2] = -1;  // knob 33 takes its default
    tunables.slots[3] = -2;  // knob 34 removed
    adm_vvfs_cache_states_t states = {{3, 0, 0, 3, 3, 3}};  // 49 kept, 53 removed, 50 (never set) removed
    ASSERT_EQ(adm_vvfs_set_tunables(&tunables, &states, nullptr), TBS_ST_OK);
    int value = 0;
    EXPECT_EQ(integer_knob(31), 0);
    EXPECT_EQ(integer_knob(32), 0);
    EXPECT_EQ(integer_knob(33, &value), 1);
    // Knob 33 is now set, to its installed default 70.
    EXPECT_EQ(value, 70);
    EXPECT_EQ(integer_knob(34), 0);
    EXPECT_EQ(boolean_knob(49), 1);
    // State 0 removes knob 53 even though it was set, while state 3 leaves 49 as it was.
    EXPECT_EQ(boolean_knob(53), 0);
    EXPECT_EQ(boolean_knob(50), 0);
}

TEST_F(AdmVvfsTest, AConfigurationDirectoryTakesTheWritesForThatCallOnly) {
    const std::string dir = path("hostconf");
    adm_vvfs_tunables_t tunables = record(bit(0));
    tunables.slots[0] = 12;
    // With a directory given, the knobs go to <dir>/knobs and the home's knob 31 stays unset. The
    // next call without a directory writes the home, so the directory applies to that one call
    // only.
    ASSERT_EQ(adm_vvfs_set_tunables(&tunables, nullptr, dir.c_str()), TBS_ST_OK);
    EXPECT_TRUE(std::filesystem::exists(dir + "/knobs"));
    EXPECT_EQ(integer_knob(31), 0);
    ASSERT_EQ(adm_vvfs_set_tunables(&tunables, nullptr, nullptr), TBS_ST_OK);
    EXPECT_EQ(integer_knob(31), 1);
}

TEST_F(AdmVvfsTest, DefaultsAreCompletedByTheDriversSizes) {
    adm_vvfs_tunables_t tunables{};
    adm_vvfs_cache_states_t states{};
    // In an empty home: version 7, no flags, sizes of base times 4 (slot 0 is 400, slot 15 is
    // 6400, slot 19 is 200), slot 16 is 4 and every state is 1.
    ASSERT_EQ(adm_vvfs_get_default_tunables(&tunables, &states), TBS_ST_OK);
    EXPECT_EQ(tunables.version, 7);
    EXPECT_EQ(tunables.flags, 0u);
    EXPECT_EQ(tunables.slots[0], 100 * 4);
    EXPECT_EQ(tunables.slots[15], 1600 * 4);
    EXPECT_EQ(tunables.slots[16], 4);
    EXPECT_EQ(tunables.slots[19], 50 * 4);
    EXPECT_EQ(tunables.slots[17], 0);  // only the driver's own computation fills it
    for (int state : states.states) EXPECT_EQ(state, 1);

    // Defaults for the scale and one size: the rest follow the scale.
    ASSERT_EQ(adm_host_knoblet_define_install_default(30, 2), TBS_ST_OK);
    ASSERT_EQ(adm_host_knoblet_define_install_default(31, 77), TBS_ST_OK);
    ASSERT_EQ(adm_host_knoblet_define_install_default(53, 0), TBS_ST_OK);
    // With scale default 2, knob 31 default 77 and knob 53 default 0: only slots 0 and 16 are
    // flagged; slot 0 is 77; slot 1 follows the scale, 200 × 2 = 400; states[1] becomes 2.
    ASSERT_EQ(adm_vvfs_get_default_tunables(&tunables, &states), TBS_ST_OK);
    EXPECT_EQ(tunables.flags, bit(0) | bit(16));
    EXPECT_EQ(tunables.slots[0], 77);
    EXPECT_EQ(tunables.slots[1], 200 * 2);
    EXPECT_EQ(states.states[1], 2);
}

TEST_F(AdmVvfsTest, ComputeMarksOnlyTheScale) {
    adm_vvfs_tunables_t tunables = record(0xffffffffu);
    tunables.slots[16] = 3;
    tunables.slots[0] = 1;
    // All flags go in; only bit 16 comes out. From scale 3, slot 0 becomes 300 (its input 1 is
    // overwritten), slot 17 becomes 3000 and slot 21 becomes 1200.
    ASSERT_EQ(adm_vvfs_compute_tunables(&tunables), TBS_ST_OK);
    EXPECT_EQ(tunables.flags, bit(16));
    EXPECT_EQ(tunables.slots[0], 300);
    EXPECT_EQ(tunables.slots[17], 3000);
    EXPECT_EQ(tunables.slots[21], 1200);

    // An empty vvfs/absent file in the home makes both compute and defaults return NOT_APPLICABLE.
    write_file("vvfs/absent", "");
    EXPECT_EQ(adm_vvfs_compute_tunables(&tunables), TBS_ST_NOT_APPLICABLE);
    adm_vvfs_cache_states_t states{};
    EXPECT_EQ(adm_vvfs_get_default_tunables(&tunables, &states), TBS_ST_NOT_APPLICABLE);
}

}  // namespace
