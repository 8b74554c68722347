// Calls of the file-system driver's control interface, shared by the driver operations.
#ifndef VIEWCLILIB_VIEW_MFS_CALL_H
#define VIEWCLILIB_VIEW_MFS_CALL_H

#include <cstddef>
#include <cstdint>

#include "kssvclib/credutl.h"
#include "kssvclib/fileutl.h"
#include "tbs_status.h"
#include "viewclilib/view_vstat.h"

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
// for none) and the record as one control block, with interrupts inhibited, opening the
// driver's root quietly when silent; an interrupted call is sent again, 100 times at most
// (then tbs message 46 and the interruption's status). Undelivered: the root's status, or
// the status of the system error (ENOTTY, "not in a view", gives 1011).
DriverCall call_driver(int operation, unsigned int flags, const uintptr_t *path, void *record, std::size_t size,
                       bool silent);
// The same in the argument form of the driver call (no pathname, flags 0), for the audit
// operations; without repeat an interruption is returned at once (its status as delivery).
DriverCall call_args(int operation, void *record, std::size_t size, bool repeat = true);

// Repeats of an interrupted driver call.
constexpr int kMaxInterruptRepeats = 100;
// Prints tbs message 46 for an interruption of call_name; the interruption's status.
tbs_status_t interrupted_too_often(const char *call_name);

// Sends the group order of a logon session (operation 58): the user, the primary group (may
// be null) and the first 32 groups, with a warning naming how many more were dropped.
tbs_status_t send_group_order(uint64_t logon_id, const credutl_sid_t &user, const credutl_sid_t *group,
                              const credutl_sid_t *groups, uint32_t group_count);

// Runs call on the view-extended form of a VOB-extended pathname; the translation's failure
// otherwise.
template <class Call>
tbs_status_t on_vobextpn(const char *pname, Call call) {
    char translated[FILEUTL_MAX_PNAME];
    if (const tbs_status_t status = view_get_vwextpn_from_vobextpn(pname, translated); status != TBS_ST_OK) {
        return status;
    }
    return call(translated);
}

}  // namespace view_mfs

#endif
