// Running statistics of doubles and 32-bit integers.
#include <cstdint>

#include "srvstatslib/num_stats.h"

namespace {

// Signed 32-bit addition that wraps around instead of overflowing.
int wrapping_add(int a, int b) {
    // Adding as uint32_t gives the sum modulo 2^32 with no signed-overflow undefined behaviour,
    // and converting back yields the wrapped signed value, e.g. 2147483647 + 1 gives -2147483648.
    return static_cast<int>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

template <class Record, class Value>
void take_extremes(Record &record, Value sample) {
    // Called after count was incremented, so count 1 marks the first sample and sets both
    // extremes; a count that wrapped from 0xFFFFFFFF to 0 also starts them again.
    if (record.count <= 1) {
        record.minimum = sample;
        record.maximum = sample;
    } else if (sample < record.minimum) {
        record.minimum = sample;
    } else if (sample > record.maximum) {
        record.maximum = sample;
    }
}

// The extremes of total and other together, looking only at records that hold samples;
// total_count is the total's count before the merge.
template <class Record>
void merge_extremes(Record &total, u_int total_count, const Record &other) {
    // An empty other adds nothing, and an empty total's extremes are replaced rather than
    // compared, so the zeros of a fresh record never become a minimum or maximum.
    if (other.count == 0) return;
    if (total_count == 0) {
        total.minimum = other.minimum;
        total.maximum = other.maximum;
        return;
    }
    if (other.minimum < total.minimum) total.minimum = other.minimum;
    if (other.maximum > total.maximum) total.maximum = other.maximum;
}

}  // namespace

extern "C" void num_stats_accumulate_d(double sample, num_stats_d_t *record) {
    if (record == nullptr) return;
    record->count += 1;
    record->sum_of_squares += sample * sample;
    record->sum += sample;
    take_extremes(*record, sample);
}

extern "C" void num_stats_accumulate_i(int sample, num_stats_i_t *record) {
    if (record == nullptr) return;
    record->count += 1;
    // Squaring in 32 unsigned bits wraps like the field does; for -5 the cast gives 2^32-5, whose
    // square modulo 2^32 is still 25.
    const auto magnitude = static_cast<uint32_t>(sample);
    record->sum_of_squares += magnitude * magnitude;
    record->sum = wrapping_add(record->sum, sample);
    take_extremes(*record, sample);
}

extern "C" void num_stats_combine_d(num_stats_d_t *total, const num_stats_d_t *other) {
    if (total == nullptr || other == nullptr) return;
    // Saved before the counts are added, because merge_extremes must know whether the total was
    // empty before this merge.
    const u_int total_count = total->count;
    total->count += other->count;
    total->sum_of_squares += other->sum_of_squares;
    total->sum += other->sum;
    merge_extremes(*total, total_count, *other);
}

extern "C" void num_stats_combine_i(num_stats_i_t *total, const num_stats_i_t *other) {
    if (total == nullptr || other == nullptr) return;
    const u_int total_count = total->count;
    total->count += other->count;
    total->sum_of_squares += other->sum_of_squares;
    total->sum = wrapping_add(total->sum, other->sum);
    merge_extremes(*total, total_count, *other);
}
