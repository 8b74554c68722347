/*
 * Decides, per thread, whether a failed remote call is repeated: transport failures below the
 * limit wait and return 0, and every stop clears the count and rewrites the status word before
 * returning -1.
 */
#include "rpcrtlib/err_routine.h"

#include <time.h>

#include <cerrno>

#include "kssvclib/clock.h"

namespace {

struct Attempt {
    u_int procedure = 0;
    const tbs_status_t *status = nullptr;
    int repeats = 0;
};

thread_local Attempt current;

void wait_seconds(time_t seconds) {
    if (ks_clock_is_fake()) {
        ks_clock_advance(seconds, 0);
        return;
    }
    struct timespec left = {seconds, 0};
    // An interrupted sleep resumes with the time it had left.
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}

bool repeatable(int rpc_status) {
    return rpc_status == KS_RPC_CANTSEND || rpc_status == KS_RPC_CANTRECV || rpc_status == KS_RPC_TIMEDOUT;
}

}  // namespace

extern "C" {

int err_routine(CLIENT * /*client*/, u_int procedure, tbs_status_t *status, int /*flags*/) {
    if (status == nullptr) {
        current = {};
        return -1;
    }
    // A different procedure or status word is a new call, so its repeats start at 0.
    if (current.procedure != procedure || current.status != status) {
        current = {procedure, status, 0};
    }
    const int rpc_status = *status;
    if (repeatable(rpc_status) && current.repeats < ERR_ROUTINE_MAX_RETRIES) {
        // Repeat n waits 2^n seconds: 1, 2, then 4.
        wait_seconds(time_t{1} << current.repeats);
        ++current.repeats;
        return 0;
    }
    current = {};
    *status = rpc_status == KS_RPC_PROCUNAVAIL ? TBS_ST_VERSION_MISMATCH : TBS_ST_COMM_FAILURE;
    return -1;
}

void err_routine_reset(void) { current = {}; }

}  // extern "C"
