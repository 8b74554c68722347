/*
 * Drives err_routine on a fake clock that starts at 1000 seconds, so its waits show up as clock
 * movement without sleeping; each test begins with a cleared per-thread count.
 */
#include <gtest/gtest.h>

#include <sys/time.h>

#include "kssvclib/clock.h"
#include "rpcrtlib/err_routine.h"

namespace {

class ErrRoutineTest : public ::testing::Test {
protected:
    void SetUp() override {
        ks_clock_use_fake(1000);
        err_routine_reset();
    }
    void TearDown() override { ks_clock_use_real(); }
    static time_t now() {
        struct timeval tv{};
        ks_clock_now(&tv);
        return tv.tv_sec;
    }
};

TEST_F(ErrRoutineTest, TransportFailuresAreRepeatedThreeTimesThenStop) {
    for (int rpc_status : {KS_RPC_CANTSEND, KS_RPC_CANTRECV, KS_RPC_TIMEDOUT}) {
        tbs_status_t status = 0;
        const time_t start = now();
        int repeats = 0;
        for (;;) {
            // A stop rewrites the status word, so each round stores the RPC status as a caller
            // would after a new failure.
            status = rpc_status;
            if (err_routine(nullptr, 43, &status, 4) == -1) break;
            ++repeats;
            ASSERT_LE(repeats, ERR_ROUTINE_MAX_RETRIES);
        }
        EXPECT_EQ(repeats, ERR_ROUTINE_MAX_RETRIES) << rpc_status;
        EXPECT_EQ(status, TBS_ST_COMM_FAILURE);
        // Three waits of 1, 2 and 4 seconds move the clock by 7.
        EXPECT_EQ(now() - start, 1 + 2 + 4);
    }
}

TEST_F(ErrRoutineTest, OtherStatusesStopAtOnce) {
    struct Case {
        int rpc_status;
        tbs_status_t status;
    };
    for (const Case &c : {Case{KS_RPC_PROCUNAVAIL, TBS_ST_VERSION_MISMATCH}, Case{KS_RPC_CANTDECODERES, TBS_ST_COMM_FAILURE},
                          Case{KS_RPC_AUTHERROR, TBS_ST_COMM_FAILURE}, Case{16, TBS_ST_COMM_FAILURE}}) {
        tbs_status_t status = c.rpc_status;
        EXPECT_EQ(err_routine(nullptr, 2, &status, 4), -1);
        EXPECT_EQ(status, c.status) << c.rpc_status;
    }
    // No status here waits, so the clock stays at its start.
    EXPECT_EQ(now(), 1000);
}

TEST_F(ErrRoutineTest, EachCallGetsItsOwnRepeats) {
    tbs_status_t first = KS_RPC_CANTRECV;
    EXPECT_NE(err_routine(nullptr, 30, &first, 4), -1);
    // The reset gives procedure 30 on the same status word its full three repeats again.
    err_routine_reset();
    for (int i = 0; i < ERR_ROUTINE_MAX_RETRIES; ++i) {
        first = KS_RPC_CANTRECV;
        EXPECT_NE(err_routine(nullptr, 30, &first, 4), -1) << i;
    }
    tbs_status_t other = KS_RPC_CANTRECV;
    // Procedure 30 has used all three repeats, yet a different procedure starts its own count.
    EXPECT_NE(err_routine(nullptr, 31, &other, 4), -1);
}

}  // namespace
