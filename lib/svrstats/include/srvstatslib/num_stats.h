/* Running statistics {count, sum of squares, sum, minimum, maximum} of doubles and of 32-bit
 * integers. A record filled with zeros is empty; its minimum and maximum mean something only
 * once its count is at least 1. */
#ifndef SRVSTATSLIB_NUM_STATS_H
#define SRVSTATSLIB_NUM_STATS_H

#include "srvstatslib/svrstats_proto.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Adds one sample to the record. The first sample (or the first after the count wrapped
 * around) sets both extremes. Integer sums wrap around in 32 bits. A null record is left. */
void num_stats_accumulate_d(double sample, num_stats_d_t *record);
void num_stats_accumulate_i(int sample, num_stats_i_t *record);

/* Adds other into total: counts and sums add up (integers wrapping in 32 bits); the extremes
 * of an empty record are ignored, so combining with an empty record, either way round, keeps
 * the other's extremes. Null records are left. */
void num_stats_combine_d(num_stats_d_t *total, const num_stats_d_t *other);
void num_stats_combine_i(num_stats_i_t *total, const num_stats_i_t *other);

#ifdef __cplusplus
}
#endif

#endif
