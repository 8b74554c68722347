// The stand-in driver's table of control operations.
#ifndef VVFSCLILIB_VVFS_OPS_H
#define VVFSCLILIB_VVFS_OPS_H

#include <stddef.h>
#include <stdint.h>

#include <string>

#include "tbs_status.h"

namespace vvfsx {

// An operation's handler: 0 with *status set, or an errno value for a system error.
using Handler = int (*)(int sub_operation, const uintptr_t path[6], void *record, size_t size,
                        tbs_status_t *status);

// Adds an operation to the table (at static initialisation of its module).
struct OpRegistrar {
    OpRegistrar(int operation, Handler handler);
};

// The handler of an operation, or null.
Handler find_op(int operation);

// The pathname of a pathname operation, from its path descriptor, with the control flags of
// its sub-operation: 0; EINVAL for an unknown flag or a length the text does not have;
// EFAULT for no pathname.
int pathname_of(int sub_operation, const uintptr_t path[6], std::string &pname);

}  // namespace vvfsx

#endif
