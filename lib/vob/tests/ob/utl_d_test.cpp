// The restart record of long reads on the fake clock.
#include <gtest/gtest.h>

#include <sys/time.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "kssvclib/clock.h"
#include "map/vob_session_fixture.h"
#include "ob/utl_d_internal.h"
#include "vobstorlib/map_db.h"
#include "vobstorlib/utl_d.h"

namespace {

// Procedure number of the database program's end-transaction call, counted by db_calls so that
// commits can be checked.
constexpr u_int kDbEndTrans = 80;

// Sets (or with nullopt unsets) the two restart variables for a scope, making setups read them
// again on the way in and out.
class RestartEnvironment {
public:
    // A nullopt unsets the variable, so a value left by an earlier case or the outer environment
    // can't leak in. The reread is needed because the settings are otherwise read only once per
    // process (see TheEnvironmentIsReadOncePerProcess).
    RestartEnvironment(std::optional<std::string> quantum, std::optional<std::string> divisor) {
        set("HELVANE_VOB_TRANS_QUANTUM", quantum);
        set("HELVANE_VOB_STATIC_DIVISOR", divisor);
        utl_d_internal::reread_settings_for_tests();
    }
    // Clears both variables and rereads them, so later tests see the defaults again.
    ~RestartEnvironment() {
        unsetenv("HELVANE_VOB_TRANS_QUANTUM");
        unsetenv("HELVANE_VOB_STATIC_DIVISOR");
        utl_d_internal::reread_settings_for_tests();
    }

private:
    static void set(const char *name, const std::optional<std::string> &value) {
        if (value) {
            setenv(name, value->c_str(), 1);
        } else {
            unsetenv(name);
        }
    }
};

// Copies the record's sizing fields, so the record can be freed before the values are compared.
struct Restart {
    int quantum;
    int static_divisor;
    int divisor;
    int max_divisor;
};

// Makes a record, copies its fields and frees it. If setup produced no record, all-zero fields are
// returned, so the comparisons fail instead of dereferencing null.
Restart set_up(int quantum, int divisor) {
    utl_trans_restart_t *record = nullptr;
    EXPECT_EQ(utl_setup_transaction_restart(quantum, divisor, &record), TBS_ST_OK);
    if (record == nullptr) return {};
    const Restart made{record->quantum, record->static_divisor, record->divisor, record->max_divisor};
    EXPECT_NE(record->start_time, 0) << "armed at setup";
    EXPECT_EQ(utl_free_transaction_restart(record), TBS_ST_OK);
    return made;
}

// Each row shows max_divisor = quantum + 5 (defaults 2 → 7, caller 10 → 15, environment 4 → 9). A
// positive divisor gives static_divisor 1. Otherwise static_divisor is 0 and divisor starts at 1.
// A caller value of 0 or -1 counts as "not given" and falls through to the environment. For
// example, the caller's -1 with "0" in the environment yields quantum 0.
TEST(UtlRestartSetup, CallerValuesThenTheEnvironmentThenTheDefaults) {
    const struct {
        const char *what;
        std::optional<std::string> quantum_variable;
        std::optional<std::string> divisor_variable;
        int quantum;
        int divisor;
        Restart expected;
    } cases[] = {
        {"defaults", std::nullopt, std::nullopt, 0, 0, {2, 0, 1, 7}},
        {"caller's values", std::nullopt, std::nullopt, 10, 50, {10, 1, 50, 15}},
        {"empty variables are ignored", "", "", 0, 0, {2, 0, 1, 7}},
        {"the environment's", "4", "25", 0, 0, {4, 1, 25, 9}},
        {"the caller's over the environment's", "4", "25", 3, 6, {3, 1, 6, 8}},
        {"a quantum of 0 is taken", "0", std::nullopt, -1, -1, {0, 0, 1, 5}},
        {"a divisor of 0 adapts", std::nullopt, "0", 0, 0, {2, 0, 1, 7}},
        {"a negative divisor adapts", std::nullopt, "-3", 0, 0, {2, 0, 1, 7}},
        {"a divisor that is no number adapts", std::nullopt, "often", 0, 0, {2, 0, 1, 7}},
        {"a quantum that is no number is ignored", "2s", std::nullopt, 0, 0, {2, 0, 1, 7}},
    };
    for (const auto &c : cases) {
        // Scoped to each case, so the destructor restores the environment before the next case
        // sets its own variables.
        RestartEnvironment environment(c.quantum_variable, c.divisor_variable);
        const Restart made = set_up(c.quantum, c.divisor);
        EXPECT_EQ(made.quantum, c.expected.quantum) << c.what;
        EXPECT_EQ(made.static_divisor, c.expected.static_divisor) << c.what;
        EXPECT_EQ(made.divisor, c.expected.divisor) << c.what;
        EXPECT_EQ(made.max_divisor, c.expected.max_divisor) << c.what;
    }
}

TEST(UtlRestartSetup, TheEnvironmentIsReadOncePerProcess) {
    RestartEnvironment environment("9", std::nullopt);
    EXPECT_EQ(set_up(0, 0).quantum, 9);
    setenv("HELVANE_VOB_TRANS_QUANTUM", "3", 1);
    // Nothing rereads the settings after setenv, so the cached 9 stays. The destructor's reread
    // later drops it.
    EXPECT_EQ(set_up(0, 0).quantum, 9);
}

class UtlRestart : public vobtest::VobSessionTest {
protected:
    void SetUp() override {
        VobSessionTest::SetUp();
        // Whole seconds, so that the loops below meet each second at a known call.
        struct timeval now {};
        ks_clock_now(&now);
        // Rounds the fake clock up to the next whole second. For example, tv_usec 250000 is
        // advanced by 750000.
        if (now.tv_usec != 0) ks_clock_advance(0, 1'000'000 - now.tv_usec);
        // utl_restart_trans needs an open transaction. It may end it and start a new one, writing
        // the new handle into token_.
        ASSERT_EQ(map_db_start_trans(vobh_, DB_AREA_MAIN, DB_INTENT_READ, &token_), TBS_ST_OK);
        control().reset_calls();
    }
    void TearDown() override {
        // token_ holds whatever transaction the last restart left, so that is the one ended here.
        if (token_ != nullptr) {
            EXPECT_EQ(map_db_end_trans(vobh_, &token_), TBS_ST_OK);
        }
        utl_free_transaction_restart(record_);
        VobSessionTest::TearDown();
    }

    // One unit of work a millisecond, as a loop of 1000 calls a second.
    tbs_status_t step() {
        ks_clock_advance(0, 1000);
        return utl_restart_trans(record_, vobh_, &token_);
    }

    utl_trans_restart_t *record_ = nullptr;
    db_db_h_t token_ = nullptr;
};

TEST_F(UtlRestart, TheAdaptiveDivisorGrowsAfterASecondAndTheQuantumRestarts) {
    // Caller values of 0 select the default quantum of 2 s and the adaptive divisor, which starts
    // at 1, so the clock is read on every call until one second has passed.
    ASSERT_EQ(utl_setup_transaction_restart(0, 0, &record_), TBS_ST_OK);
    int divisor_changed_at = 0;
    int restarted_at = 0;
    // Stops at the first restart. The bound of 2100 calls keeps the loop finite if no restart ever
    // comes.
    for (int call = 1; call <= 2100 && restarted_at == 0; ++call) {
        ASSERT_EQ(step(), TBS_ST_OK);
        if (divisor_changed_at == 0 && record_->divisor != 1) divisor_changed_at = call;
        if (record_->restarts != 0) restarted_at = call;
    }
    EXPECT_EQ(divisor_changed_at, 1000) << "the first check after one second";
    EXPECT_EQ(record_->divisor, 7) << "1000 calls / 1 s / 20 = 50, bounded by quantum + 5";
    EXPECT_EQ(restarted_at, 2002) << "the first check (every 7th call) at two seconds or later";
    // A restart commits the old read transaction and opens a new one, so exactly one
    // end-transaction call is counted.
    EXPECT_EQ(db_calls(kDbEndTrans), 1u) << "one commit";
    // The call counter starts again from zero with the new transaction.
    EXPECT_EQ(record_->calls_since_start, 0u);
    db_db_h_t session = nullptr;
    // The handle's current database session must be the same handle the restart wrote into token_.
    ASSERT_EQ(map_get_dbh(vobh_, 0, 1, &session), TBS_ST_OK);
    EXPECT_EQ(token_, session) << "the caller's variable holds the new transaction";
    EXPECT_EQ(map_db_trans_in_progress(vobh_), 1);
}

TEST_F(UtlRestart, AStaticDivisorReadsTheClockEveryNthCallAndNeverAdapts) {
    // With static divisor 50 the clock is read on every 50th call only: 3000 calls make 60 checks.
    // The 10 s quantum is never reached in 3 s of fake time, so nothing is committed.
    ASSERT_EQ(utl_setup_transaction_restart(10, 50, &record_), TBS_ST_OK);
    for (int call = 1; call <= 3000; ++call) ASSERT_EQ(step(), TBS_ST_OK);
    EXPECT_EQ(record_->clock_checks, 60u);
    EXPECT_EQ(record_->divisor, 50);
    EXPECT_EQ(record_->restarts, 0u);
    EXPECT_EQ(db_calls(kDbEndTrans), 0u);
}

// The quantum of 0 comes from the environment because the caller's 0 means "not given". With the
// adaptive divisor still 1 in the first second, each of the 5 calls checks the clock and restarts,
// which commits each time.
TEST_F(UtlRestart, AQuantumOfZeroRestartsAtEveryCheck) {
    RestartEnvironment environment("0", std::nullopt);
    ASSERT_EQ(utl_setup_transaction_restart(0, 0, &record_), TBS_ST_OK);
    for (int call = 1; call <= 5; ++call) ASSERT_EQ(step(), TBS_ST_OK);
    EXPECT_EQ(record_->clock_checks, 5u);
    EXPECT_EQ(record_->restarts, 5u);
    EXPECT_EQ(db_calls(kDbEndTrans), 5u);
}

TEST_F(UtlRestart, AnUnarmedRecordIsOnlyArmedAndNoRecordDoesNothing) {
    // A null record makes the call return OK without touching the transaction.
    EXPECT_EQ(utl_restart_trans(nullptr, vobh_, &token_), TBS_ST_OK);
    ASSERT_EQ(utl_setup_transaction_restart(0, 0, &record_), TBS_ST_OK);
    // A start_time of 0 marks the record as unarmed. The 60 s advance would pass any quantum if
    // time were counted from setup.
    record_->start_time = 0;
    ks_clock_advance(60, 0);
    // On an unarmed record the call only sets start_time: no call or clock check is counted.
    ASSERT_EQ(utl_restart_trans(record_, vobh_, &token_), TBS_ST_OK);
    EXPECT_NE(record_->start_time, 0);
    EXPECT_EQ(record_->calls, 0u);
    EXPECT_EQ(record_->clock_checks, 0u);
    ASSERT_EQ(step(), TBS_ST_OK);
    // One millisecond after arming, the quantum has not passed, so no restart happens.
    EXPECT_EQ(record_->restarts, 0u) << "armed at the first call, not at setup";
}

}  // namespace
