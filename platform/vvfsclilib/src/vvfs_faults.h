// Injected faults and call counts of the stand-in driver.
#ifndef VVFSCLILIB_VVFS_FAULTS_H
#define VVFSCLILIB_VVFS_FAULTS_H

#include "tbs_status.h"

namespace vvfsx {

// Counts a call of the operation; true when an injected fault answers it, with either
// *error (a system error) or *status set.
bool take_fault(int operation, int *error, tbs_status_t *status);

}  // namespace vvfsx

#endif
