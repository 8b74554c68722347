/*
 * Keeps the process clock as a microsecond count, read either from gettimeofday or from a fake
 * clock that moves only when told to. Two atomics carry the state: g_fake picks the source and
 * g_fake_micros holds the fake time. ks_clock_advance and ks_clock_forward_fake_to change the fake
 * time through compare-exchange loops, so concurrent callers lose no step. Each switch of source
 * ends with rt_clock_changed.
 */
#include "kssvclib/clock.h"

#include <sys/time.h>

#include <atomic>
#include <climits>

#include "clock_internal.h"
#include "rt_internal.h"

namespace {

constexpr long long kMicrosPerSecond = 1000000;

std::atomic<bool> g_fake{false};
std::atomic<long long> g_fake_micros{0};

long long saturating_micros(long long seconds, long long microseconds) {
    // Tests before multiplying so the product cannot overflow: 5 s and 250000 us give 5250000; a
    // count past the limit yields LLONG_MAX.
    if (seconds > (LLONG_MAX - microseconds) / kMicrosPerSecond) {
        return LLONG_MAX;
    }
    return seconds * kMicrosPerSecond + microseconds;
}

}  // namespace

long long ks_clock_now_micros(void) {
    if (g_fake.load()) {
        return g_fake_micros.load();
    }
    struct timeval now {};
    gettimeofday(&now, nullptr);
    return static_cast<long long>(now.tv_sec) * kMicrosPerSecond + now.tv_usec;
}

void ks_clock_forward_fake_to(long long micros) {
    if (!g_fake.load()) {
        return;
    }
    long long current = g_fake_micros.load();
    // A failed exchange reloads current, and the loop ends once the stored value is at least
    // micros, so the fake clock never moves back.
    while (current < micros && !g_fake_micros.compare_exchange_weak(current, micros)) {
    }
}

extern "C" void ks_clock_now(struct timeval *now) {
    if (now == nullptr) {
        return;
    }
    const long long micros = ks_clock_now_micros();
    now->tv_sec = static_cast<time_t>(micros / kMicrosPerSecond);
    now->tv_usec = static_cast<suseconds_t>(micros % kMicrosPerSecond);
}

extern "C" void ks_clock_use_fake(time_t start_seconds) {
    g_fake_micros.store(saturating_micros(start_seconds, 0));
    g_fake.store(true);
    rt_clock_changed();
}

extern "C" int ks_clock_advance(time_t seconds, long microseconds) {
    if (!g_fake.load() || seconds < 0 || microseconds < 0) {
        return -1;
    }
    const long long step = saturating_micros(seconds, microseconds);
    long long current = g_fake_micros.load();
    long long next = 0;
    do {
        // Clamps the sum at LLONG_MAX instead of wrapping.
        next = current > LLONG_MAX - step ? LLONG_MAX : current + step;
    } while (!g_fake_micros.compare_exchange_weak(current, next));
    return 0;
}

extern "C" void ks_clock_use_real(void) {
    g_fake.store(false);
    rt_clock_changed();
}

extern "C" int ks_clock_is_fake(void) { return g_fake.load() ? 1 : 0; }
