/*
 * Checks that each repair call appends its line, with a null file shown as "-", and returns the
 * number held in the status file.
 */
#include <gtest/gtest.h>

#include "cmilib/cmilib.h"
#include "hvtest/fresh_home.h"

namespace {

class CmiRepair : public FreshHome {};

TEST_F(CmiRepair, RecordsEachCallAndAnswersTheConfiguredStatus) {
    // Without a status file the call answers 0.
    EXPECT_EQ(cmi_repair(0, 1, 0, "f"), 0);
    write_file(CMI_REPAIR_STATUS, "5\n");
    EXPECT_EQ(cmi_repair(1, 0, 1, nullptr), 5);
    EXPECT_EQ(read_file(CMI_REPAIR_CALLS), "0 1 0 f\n1 0 1 -\n");
}

}  // namespace
