// Calls of the file-system driver's control interface, shared by the driver operations.
#ifndef VIEWCLILIB_VIEW_MFS_CALL_H
#define VIEWCLILIB_VIEW_MFS_CALL_H

#include <cstddef>
#include <cstdint>

#include "kssvclib/fileutl.h"
#include "tbs_status.h"

namespace view_mfs {

// A pathname in the two forms the driver takes, and the path descriptor over them.
struct PathForms {
    char absolute[FILEUTL_MAX_PNAME];
    char object[FILEUTL_MAX_PNAME];
    uintptr_t descriptor[6];
};

// Fills forms from pname: 0, 1072 for a null pathname, or the status of the failure (that
// of the system error when a file call failed).
tbs_status_t make_forms(const char *pname, PathForms &forms);

// One delivered or undelivered driver call.
struct DriverCall {
    tbs_status_t delivery = TBS_ST_OK;  // 0 when delivered; else why not
    bool root_absent = false;           // the driver's root could not be opened
    tbs_status_t status = TBS_ST_OK;    // the driver's status, when delivered
    tbs_status_t result() const { return delivery != TBS_ST_OK ? delivery : status; }
};

// Sends operation with flags (the control flags of vvfsclilib/vvfs_mount.h) over path (null
// for none) and the record, with interrupts inhibited, opening the driver's root quietly
// when silent; an interrupted call is sent again. Undelivered: the root's status, or the
// status of the system error (ENOTTY, "not in a view", gives 1011).
DriverCall call_driver(int operation, unsigned int flags, const uintptr_t *path, void *record, std::size_t size,
                       bool silent);

}  // namespace view_mfs

#endif
