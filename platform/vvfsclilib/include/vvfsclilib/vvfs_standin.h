/* Fault injection and call counts of the stand-in driver, for tests. */
#ifndef VVFSCLILIB_VVFS_STANDIN_H
#define VVFSCLILIB_VVFS_STANDIN_H

#include "tbs_status.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The next `times` calls of the operation (every call when times < 0) fail: with the system
 * error when error is non-zero, else with the driver status. Replaces an earlier fault of
 * the operation. */
void vvfs_standin_fail(int operation, int error, tbs_status_t status, int times);
/* Calls of the operation since the last reset, faulted calls included. */
unsigned int vvfs_standin_calls(int operation);
/* Forgets every fault and count. */
void vvfs_standin_reset(void);

#ifdef __cplusplus
}
#endif

#endif
