// VOB-level utilities: the restart record of long read transactions.
#include "vobstorlib/utl_d.h"

#include <sys/time.h>

#include <cerrno>
#include <climits>
#include <cstdlib>

#include "kssvclib/clock.h"
#include "kssvclib/imsg.h"
#include "kssvclib/stg.h"
#include "ob_internal.h"
#include "utl_d_internal.h"
#include "vobstorlib/map_db.h"

namespace {

constexpr const char *kSource = "lib/vob/utl_d";
constexpr const char *kRestartTag = "vob_restart_trans";
constexpr int kDefaultQuantum = 2;
constexpr int kChecksPerSecond = 20;
constexpr int kDivisorSlack = 5;  // the divisor stays at most quantum + 5

// The environment's settings, read at the first setup of the process.
struct RestartSettings {
    // Set on the first call of settings(); each *_set flag then tells whether its value came from
    // a valid variable.
    bool read = false;
    bool quantum_set = false;
    int quantum = 0;
    bool divisor_set = false;
    int divisor = 0;
};
RestartSettings restart_settings;

// A decimal integer from the variable; false when it is unset, empty or not a number.
bool read_decimal(const char *name, int *value) {
    const char *text = std::getenv(name);
    if (text == nullptr || *text == '\0') return false;
    char *end = nullptr;
    errno = 0;
    const long read = std::strtol(text, &end, 10);
    // The whole text must be a decimal in int range, so "12x" and a value beyond INT_MAX are both
    // refused.
    if (end == text || *end != '\0' || errno != 0 || read < INT_MIN || read > INT_MAX) return false;
    *value = static_cast<int>(read);
    return true;
}

template <class... Args>
void restart_trace(int level, const char *format, Args... args) {
    if (imsg_should_trace(kRestartTag, level)) {
        imsg_print_shared(IMSG_TRACE, kRestartTag, nullptr, IMSG_LITERAL, format, args...);
    }
}

const RestartSettings &settings() {
    RestartSettings &s = restart_settings;
    // Later calls return the cached values, so a changed environment is not seen until
    // reread_settings_for_tests clears them.
    if (s.read) return s;
    s.read = true;
    // The quantum is taken as parsed, with no lower bound.
    s.quantum_set = read_decimal("HELVANE_VOB_TRANS_QUANTUM", &s.quantum);
    if (s.quantum_set) restart_trace(2, "TRANS QUANTUM OVERRIDDEN (%d sec)!\n", s.quantum);
    // A divisor below 1 cannot divide: such a value leaves the divisor adaptive.
    s.divisor_set = read_decimal("HELVANE_VOB_STATIC_DIVISOR", &s.divisor) && s.divisor >= 1;
    if (s.divisor_set) restart_trace(2, "TRANS QUANTUM USING STATIC TIME CHECK DIVISOR (%d)!\n", s.divisor);
    return s;
}

int64_t now_seconds() {
    struct timeval now {};
    ks_clock_now(&now);
    return now.tv_sec;
}

}  // namespace

namespace utl_d_internal {

void reread_settings_for_tests() { restart_settings = RestartSettings{}; }

}  // namespace utl_d_internal

// A positive caller quantum overrides the environment, which overrides the default of 2 seconds. A
// positive caller divisor, or else a valid environment divisor, fixes the divisor; otherwise it
// adapts between 1 and quantum + 5. The record comes from stg_malloc, is released by
// utl_free_transaction_restart, and *record stays null on failure.
extern "C" tbs_status_t utl_setup_transaction_restart(int quantum, int divisor, utl_trans_restart_t **record) {
    if (record == nullptr) {
        OB_INT_ERROR(kRestartTag, kSource, TBS_MSG_INVALID_ARG, "utl_setup_transaction_restart");
        return TBS_ST_INVALID_ARG;
    }
    *record = nullptr;
    auto *made = static_cast<utl_trans_restart_t *>(stg_malloc(sizeof(utl_trans_restart_t)));
    if (made == nullptr) {
        OB_INT_ERROR(kRestartTag, kSource, TBS_MSG_NO_MEMORY);
        return TBS_ST_FAILED;
    }
    *made = utl_trans_restart_t{};
    const RestartSettings &configured = settings();
    if (quantum > 0) {
        made->quantum = quantum;
        restart_trace(2, "Using caller TRANS QUANTUM (%d sec)!\n", quantum);
    } else {
        made->quantum = configured.quantum_set ? configured.quantum : kDefaultQuantum;
    }
    if (divisor > 0) {
        made->static_divisor = 1;
        made->fixed_divisor = divisor;
        restart_trace(2, "Using caller TRANS QUANTUM STATIC TIME CHECK DIVISOR (%d)!\n", divisor);
    } else if (configured.divisor_set) {
        made->static_divisor = 1;
        made->fixed_divisor = configured.divisor;
    }
    made->checks_per_second = kChecksPerSecond;
    made->max_divisor = made->quantum + kDivisorSlack;
    made->min_divisor = 1;
    made->start_time = now_seconds();
    // An adaptive divisor starts at 1, so the clock is read on the first counted call.
    made->divisor = made->static_divisor ? made->fixed_divisor : made->min_divisor;
    *record = made;
    return TBS_ST_OK;
}

extern "C" tbs_status_t utl_free_transaction_restart(utl_trans_restart_t *record) {
    stg_free(record);
    return TBS_ST_OK;
}

extern "C" tbs_status_t utl_restart_trans(utl_trans_restart_t *record, vob_vob_h_t vobh, db_db_h_t *dbh) {
    // A null record makes restarts a no-op.
    if (record == nullptr) return TBS_ST_OK;
    // A record without a start time only gets stamped; that call is not counted.
    if (record->start_time == 0) {
        record->start_time = now_seconds();
        return TBS_ST_OK;
    }
    ++record->calls_since_start;
    ++record->calls;
    // The clock is read only on every divisor-th call: with divisor 5, on calls 5, 10, 15 and so
    // on.
    if (record->calls_since_start % static_cast<uint32_t>(record->divisor) != 0) return TBS_ST_OK;

    ++record->checks_since_start;
    ++record->clock_checks;
    restart_trace(3, "checking time\n");
    const int64_t now = now_seconds();
    const auto elapsed = static_cast<int32_t>(now - record->start_time);
    // The divisor is set so the clock is read about checks_per_second times a second. For example,
    // 400 calls in 2 seconds at 20 checks gives 400 / 2 / 20 = 10, which is clamped to
    // max_divisor, 7 for the default quantum.
    if (!record->static_divisor && elapsed > 0) {
        const int was = record->divisor;
        int adapted = static_cast<int>(record->calls_since_start / static_cast<uint32_t>(elapsed) /
                                       static_cast<uint32_t>(record->checks_per_second));
        if (adapted > record->max_divisor) adapted = record->max_divisor;
        if (adapted < record->min_divisor) adapted = record->min_divisor;
        record->divisor = adapted;
        restart_trace(3, "time check divisor: now = %d, was = %d (%d restart calls, %d sec)\n", adapted, was,
                      static_cast<int>(record->calls_since_start), static_cast<int>(elapsed));
    }
    if (elapsed < record->quantum) return TBS_ST_OK;

    // The current transaction is ended through a copy of the handle; *dbh is replaced only after a
    // new read transaction has started.
    db_db_h_t ending = *dbh;
    if (const tbs_status_t status = map_db_end_trans(vobh, &ending); status != TBS_ST_OK) return status;
    restart_trace(2, "Restarting trans:  %d sec elapsed, restart call %d.\n", static_cast<int>(elapsed),
                  static_cast<int>(record->calls_since_start));
    ++record->restarts;
    // Only the per-transaction counters restart; calls, clock_checks and restarts keep counting
    // over the record's life.
    record->start_time = now;
    record->calls_since_start = 0;
    record->checks_since_start = 0;
    db_db_h_t fresh = nullptr;
    if (const tbs_status_t status = map_db_start_trans(vobh, DB_AREA_MAIN, DB_INTENT_READ, &fresh);
        status != TBS_ST_OK) {
        return status;
    }
    *dbh = fresh;
    return TBS_ST_OK;
}
