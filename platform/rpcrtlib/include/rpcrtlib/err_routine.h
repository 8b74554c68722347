/* The retry policy of remote calls that may be repeated.
 *
 * A caller whose call failed passes the client, the procedure, the address of a status word
 * holding the call's RPC status (KS_RPC_*) and a flags word (pass 4). The answer is -1: stop,
 * the status word now holds the tbs status of the failure; anything else: wait done, repeat
 * the call.
 *
 * Policy: a call that could not be sent (3), whose reply did not come (4) or that timed out
 * (5) is repeated at most ERR_ROUTINE_MAX_RETRIES (3) times, after waiting 1, 2 and then 4
 * seconds on the process clock (kssvclib/clock.h: a fake clock is advanced, not waited on);
 * so a call that keeps failing is made 4 times in all. Every other status stops at once. The
 * stopping status is 1007 (TBS_ST_VERSION_MISMATCH) for "procedure unavailable" (10) and
 * 1004 (TBS_ST_COMM_FAILURE) for every other. The count of repeats is kept per thread for
 * one call (the same procedure and status word, whatever client the caller repeats it on);
 * it starts again when the routine stops, when another call fails, or after
 * err_routine_reset. */
#ifndef RPCRTLIB_ERR_ROUTINE_H
#define RPCRTLIB_ERR_ROUTINE_H

#include "kssvclib/ks_rpc.h"
#include "tbs_status.h"

#define ERR_ROUTINE_MAX_RETRIES 3

#ifdef __cplusplus
extern "C" {
#endif

int err_routine(CLIENT *client, u_int procedure, tbs_status_t *status, int flags);
/* Forgets the repeats counted on this thread (a caller whose repeated call succeeded). */
void err_routine_reset(void);

#ifdef __cplusplus
}
#endif

#endif
