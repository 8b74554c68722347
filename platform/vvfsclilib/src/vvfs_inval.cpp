// Operations 5 and 6: invalidation of the driver's caches, each block recorded in
// $HELVANE_HOME/vvfs/invalidations.
#include <cerrno>
#include <string>

#include "tbssvclib/tbs_ids.h"
#include "vvfs_ops.h"
#include "vvfs_state.h"
#include "vvfsclilib/vvfs_ctl.h"

namespace {

// Appends one tab-separated line per request: mode, target, replica uuid, oid, name, pathname. A
// write failure is returned in *status while the function still returns 0; only a bad record,
// pathname or name gives an errno.
int invalidate(int sub_operation, const uintptr_t *path, void *record, size_t size, tbs_status_t *status) {
    auto *request = vvfsx::record_of<vvfs_inval_req_t>(record, size);
    if (request == nullptr) return EINVAL;
    std::string pname;
    if (const int error = vvfsx::pathname_of(sub_operation, path, pname); error != 0) return error;
    std::string name;
    // A null name buffer leaves the name field empty; a name that is given but cannot be read is
    // EINVAL.
    if (request->name.buf != nullptr && !vvfsx::string_arg(request->name, name)) return EINVAL;
    char uuid[TBS_ID_STR_SIZE];
    char oid[TBS_ID_STR_SIZE];
    *status = vvfsx::append_home_line(
        "vvfs/invalidations", std::to_string(request->mode) + "\t" + std::to_string(request->target) + "\t" +
                                  tbs_uuid_to_str(&request->replica_uuid, uuid) + "\t" +
                                  tbs_oid_to_str(&request->oid, oid) + "\t" + name + "\t" + pname);
    return 0;
}

// Nothing is cached by build handle here.
int inval_bhandle(int, const uintptr_t *, void *, size_t, tbs_status_t *status) {
    *status = TBS_ST_OK;
    // Answers success without touching the record, so any well-formed call succeeds.
    return 0;
}

// Each registrar puts its handler into the dispatch table during static initialisation, before
// vvfs_cmd can look it up.
const vvfsx::OpRegistrar registered_5(VVFS_OP_INVALIDATE, &invalidate);
const vvfsx::OpRegistrar registered_6(VVFS_OP_INVAL_BHANDLE, &inval_bhandle);

}  // namespace
