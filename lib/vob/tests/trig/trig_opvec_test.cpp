// The event mask of an operation: own bit and group bits.
#include <gtest/gtest.h>

#include "trig/trig_internal.h"

namespace {

TEST(TrigOpvec, AnOperationAddsItsOwnAndItsGroupBits) {
    struct Case {
        vob_op_t op;
        bool type_object;
        unsigned word;
        uint32_t value;
    };
    const Case cases[] = {
        {8, true, 0, 0x81},         // lock of a type: any change of a type
        {8, false, 0, 0x86},        // lock of a version: element and data
        {10, false, 0, 0x202},      // checkout: element
        {19, false, 0, 0x4000A},    // mklabel: element and metadata
        {20, true, 0, 0x80001},     // mkattr on a type
        {44, false, 1, 1u << 11},   // chevent: own bit in word 1
        {123, false, 3, 1u << 26},  // mkpolicy
        {58, false, 1, (1u << 25)}, // mkactivity
        {58, false, 2, 1u << 23},   // ... and the process-layer group (kind 88)
    };
    for (const Case &c : cases) {
        vob_opvec_t mask{};
        ASSERT_TRUE(trig_env::add_op_bits(c.op, c.type_object, 8, &mask)) << c.op;
        EXPECT_EQ(mask.words[c.word], c.value) << c.op;
    }
}

TEST(TrigOpvec, OperationsWithoutTriggerEventsAreRefused) {
    for (const vob_op_t op : {1u, 2u, 3u, 4u, 28u, 88u, 114u, 129u, 132u}) {
        vob_opvec_t mask{};
        EXPECT_FALSE(trig_env::add_op_bits(op, false, 8, &mask)) << op;
        EXPECT_EQ(mask.words[0] | mask.words[1] | mask.words[2] | mask.words[3], 0u) << op;
    }
    vob_opvec_t mask{};
    EXPECT_FALSE(trig_env::add_op_bits(130, true, 7, &mask));
    EXPECT_TRUE(trig_env::add_op_bits(130, true, 8, &mask));
    EXPECT_EQ(mask.words[4], 1u << 1);
}

}  // namespace
