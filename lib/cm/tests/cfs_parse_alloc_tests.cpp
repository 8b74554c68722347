// Config-spec reading with operator new failing: every refused allocation gives 1062 with
// nothing left open or allocated, never an exception.
#include <gtest/gtest.h>

#include <string>

#include "cfs_int.h"
#include "cm/cfs.h"
#include "cm/mf_io.h"
#include "cm_test_util.h"
#include "hvtest/failing_new.h"

namespace {

// Only a scratch directory and its write helper are needed.
class CfsParseAllocTest : public cm_test::ScratchDir {};

TEST_F(CfsParseAllocTest, EveryRefusedAllocationGivesNoMemoryUntilTheReadEnds) {
    std::string rules;
    // Forty rules make the read allocate many times; "whole" also includes "more", and "faulty"
    // ends with an incomplete element rule, so its full read fails with TBS_ST_CSPEC_PARSE.
    for (int i = 0; i < 40; ++i) rules += "element -file src/" + std::to_string(i) + "/*.c /main/LATEST -mkbranch b\n";
    write("more", "element * /main/0\n");
    const struct {
        const char *name;
        std::string text;
        tbs_status_t last;
    } cases[] = {
        {"whole", rules + "include " + (dir_ / "more").string() + "\n", TBS_ST_OK},
        {"faulty", rules + "element\n", TBS_ST_CSPEC_PARSE},
    };
    for (const auto &c : cases) {
        const std::string path = write(c.name, c.text);
        {
            // Unlimited first: the kernel library makes its process-wide trace settings and
            // timer scheduler on first use.
            cm_test::MessageCapture messages;
            cfs_t *spec = nullptr;
            ASSERT_EQ(cfs_parse_syntax(path.c_str(), nullptr, &spec, nullptr), c.last) << c.name;
            cfs_free(&spec);
        }
        long allowed = 0;
        // Each pass lets one more allocation through, until a read runs with nothing refused; the
        // cap ends a loop that never gets there.
        for (;; ++allowed) {
            ASSERT_LT(allowed, 100000) << c.name;
            cfs_t *spec = nullptr;
            tbs_status_t status = TBS_ST_OK;
            long refused = 0;
            {
                cm_test::MessageCapture messages;
                hvtest::FailingNew failing(allowed);
                status = cfs_parse_syntax(path.c_str(), nullptr, &spec, nullptr);
                refused = failing.refused();
            }
            // Whatever the outcome, no parser may stay open.
            ASSERT_EQ(mf_io_parser_existent(), 0) << c.name << " after " << allowed;
            if (refused == 0) {
                EXPECT_EQ(status, c.last) << c.name;
                EXPECT_EQ(spec != nullptr, c.last == TBS_ST_OK) << c.name;
                cfs_free(&spec);
                break;
            }
            // Any refusal must end as TBS_ST_NO_MEMORY with no spec, even for the faulty text.
            ASSERT_EQ(status, TBS_ST_NO_MEMORY) << c.name << " after " << allowed;
            ASSERT_EQ(spec, nullptr);
        }
        // More than three passes shows the read reached several failure points.
        EXPECT_GT(allowed, 3) << c.name;
    }
}

}  // namespace
