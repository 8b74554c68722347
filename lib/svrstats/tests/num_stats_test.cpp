/*
 * Unit tests of the running statistics: accumulating doubles and integers, 32-bit wrap-around of
 * the integer sums and of the count, and table-driven merging of two records. Each case is traced
 * by hand against the arithmetic in num_stats.cpp.
 */
#include <gtest/gtest.h>

#include "srvstatslib/num_stats.h"

namespace {

TEST(NumStats, AccumulatesDoubles) {
    num_stats_d_t record{};
    for (double sample : {5.0, 3.0, 9.0}) num_stats_accumulate_d(sample, &record);
    EXPECT_EQ(record.count, 3u);
    EXPECT_EQ(record.sum_of_squares, 115.0);
    EXPECT_EQ(record.sum, 17.0);
    EXPECT_EQ(record.minimum, 3.0);
    EXPECT_EQ(record.maximum, 9.0);

    num_stats_accumulate_d(9.0, &record);  // equal to the maximum
    EXPECT_EQ(record.minimum, 3.0);
    EXPECT_EQ(record.maximum, 9.0);
    EXPECT_EQ(record.count, 4u);
}

TEST(NumStats, IntegerSumsWrapAroundIn32Bits) {
    num_stats_i_t record{};
    num_stats_accumulate_i(70000, &record);
    EXPECT_EQ(record.sum_of_squares, 605032704u);  // 4900000000 mod 2^32
    EXPECT_EQ(record.minimum, 70000);
    EXPECT_EQ(record.maximum, 70000);

    num_stats_i_t sums{};
    num_stats_accumulate_i(2147483647, &sums);
    num_stats_accumulate_i(1, &sums);
    EXPECT_EQ(sums.sum, -2147483647 - 1);
    EXPECT_EQ(sums.minimum, 1);
    EXPECT_EQ(sums.maximum, 2147483647);
    num_stats_accumulate_i(-5, &sums);
    EXPECT_EQ(sums.minimum, -5);
}

TEST(NumStats, ACountThatWrapsStartsTheExtremesAgain) {
    num_stats_i_t record{0xFFFFFFFFu, 0, 0, -10, 10};
    num_stats_accumulate_i(50, &record);
    EXPECT_EQ(record.count, 0u);
    EXPECT_EQ(record.minimum, 50);
    EXPECT_EQ(record.maximum, 50);
}

// {count, minimum, maximum} of total and other before, and of total after.
struct CombineCase {
    const char *name;
    u_int total_count;
    int total_min, total_max;
    u_int other_count;
    int other_min, other_max;
    u_int count;
    int minimum, maximum;
};

const CombineCase kCombine[] = {
    {"both hold samples", 1, 2, 2, 2, 1, 4, 3, 1, 4},
    {"empty other keeps the total's extremes", 2, 5, 8, 0, 0, 0, 2, 5, 8},
    {"empty total takes the other's extremes", 0, 0, 0, 2, 5, 8, 2, 5, 8},
    {"negative samples into an empty total", 0, 0, 0, 1, -4, -4, 1, -4, -4},
    {"both empty", 0, 0, 0, 0, 0, 0, 0, 0, 0},
};

TEST(NumStats, CombinesDoublesLookingAtTheCounts) {
    for (const CombineCase &c : kCombine) {
        num_stats_d_t total{c.total_count, 1.0, 2.0, double(c.total_min), double(c.total_max)};
        const num_stats_d_t other{c.other_count, 10.0, 20.0, double(c.other_min), double(c.other_max)};
        num_stats_combine_d(&total, &other);
        EXPECT_EQ(total.count, c.count) << c.name;
        EXPECT_EQ(total.minimum, c.minimum) << c.name;
        EXPECT_EQ(total.maximum, c.maximum) << c.name;
        EXPECT_EQ(total.sum_of_squares, 11.0) << c.name;
        EXPECT_EQ(total.sum, 22.0) << c.name;
    }
}

TEST(NumStats, CombinesIntegersLookingAtTheCounts) {
    for (const CombineCase &c : kCombine) {
        num_stats_i_t total{c.total_count, 1, 2, c.total_min, c.total_max};
        const num_stats_i_t other{c.other_count, 10, 20, c.other_min, c.other_max};
        num_stats_combine_i(&total, &other);
        EXPECT_EQ(total.count, c.count) << c.name;
        EXPECT_EQ(total.minimum, c.minimum) << c.name;
        EXPECT_EQ(total.maximum, c.maximum) << c.name;
        EXPECT_EQ(total.sum_of_squares, 11u) << c.name;
        EXPECT_EQ(total.sum, 22) << c.name;
    }
    num_stats_i_t total{1, 0xFFFFFFFFu, 2147483647, 1, 1};
    const num_stats_i_t other{1, 2, 1, 1, 1};
    num_stats_combine_i(&total, &other);
    EXPECT_EQ(total.sum_of_squares, 1u);
    EXPECT_EQ(total.sum, -2147483647 - 1);
}

}  // namespace
