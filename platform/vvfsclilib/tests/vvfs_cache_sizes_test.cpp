/*
 * Tests operation 60 through the public vvfs_cmd with a 96-byte record of version, flags and 22
 * slots. Each run opens a view root, sends an empty path descriptor, closes the root, and turns a
 * system error into -1. By these expectations, flag bit 16 marks slot 16 as a given scale, other
 * set flag bits keep their slots, and the other slots are derived from the scale.
 */
#include <cstdint>
#include <cstring>

#include "hvtest/fresh_home.h"
#include "vvfsclilib/vvfs.h"

namespace {

struct Record {
    int32_t version;
    uint32_t flags;
    int32_t slots[22];
};

class VvfsCacheSizesTest : public FreshHome {
protected:
    // Runs operation 60; the driver's status, or -1 for a system error.
    static tbs_status_t run(Record &record, size_t size = sizeof(Record)) {
        tbs_status_t status = TBS_ST_OK;
        vvfs_root_t root = vvfs_view_root_open(&status);
        if (root == nullptr) return status;
        const uintptr_t path[6] = {};
        int error = 0;
        const int result = vvfs_cmd(root, &error, &status, VVFS_OP_CACHE_SIZES, 0, path, &record, size);
        vvfs_view_root_close(root);
        return result < 0 ? -1 : status;
    }
};

TEST_F(VvfsCacheSizesTest, SizesFollowTheScaleAndGivenSlotsStay) {
    // Scale 5 gives 500 in slot 0, 250 in slot 19 and 10000 in slot 18, that is 100, 50 and 2000
    // times the scale. Slot 2, flagged by bit 2, keeps its 9.
    Record record{7, (1u << 16) | (1u << 2), {}};
    record.slots[16] = 5;
    record.slots[2] = 9;
    ASSERT_EQ(run(record), TBS_ST_OK);
    EXPECT_EQ(record.flags, (1u << 16) | (1u << 2));
    EXPECT_EQ(record.slots[0], 500);
    EXPECT_EQ(record.slots[2], 9);
    EXPECT_EQ(record.slots[19], 250);
    EXPECT_EQ(record.slots[18], 10000);

    Record defaults{7, 1u << 16, {}};
    // -1 in the scale slot asks for VVFS_DEFAULT_SCALE, which then drives the derived sizes.
    defaults.slots[16] = -1;
    ASSERT_EQ(run(defaults), TBS_ST_OK);
    EXPECT_EQ(defaults.slots[16], VVFS_DEFAULT_SCALE);
    EXPECT_EQ(defaults.slots[1], 200 * VVFS_DEFAULT_SCALE);
}

TEST_F(VvfsCacheSizesTest, BadRecordsAndAnAbsentDriver) {
    Record record{6, 0, {}};
    EXPECT_EQ(run(record), TBS_ST_VERSION_MISMATCH);
    record = {7, 1u << 16, {}};
    // Version 6 is a version mismatch; scales 1001 and 0 are both invalid arguments.
    record.slots[16] = 1001;
    EXPECT_EQ(run(record), TBS_ST_INVALID_ARG);
    record.slots[16] = 0;
    EXPECT_EQ(run(record), TBS_ST_INVALID_ARG);
    // Forty bytes is not the record's size, so the call fails with a system error.
    EXPECT_EQ(run(record, 40), -1);
    // With the empty vvfs/absent file in the home, the call answers TBS_ST_NOT_APPLICABLE.
    write_file("vvfs/absent", "");
    EXPECT_EQ(run(record), TBS_ST_NOT_APPLICABLE);
}

}  // namespace
