// Task links of versions: thin layers over the object task writes, each in a write
// transaction of its own; no event and no log entry of their own.
#include "../read_frame.h"
#include "vobstorlib/obj_w.h"
#include "vobstorlib/ver.h"
#include "vobstorlib/ver_w.h"

namespace {

constexpr vob_read::Module kModule{"vob/ver", "lib/vob/ver_w"};

// Runs write on version in a write level; while "vob/ver" failure tracing is on, the object
// must be a version.
template <class Write>
tbs_status_t version_write(vob_vob_h_t vobh, const char *routine, tbs_dbid_t version, Write write) {
    vob_read::trace_called(kModule, routine);
    vob_read::Level level(vobh, kModule, routine);
    if (const tbs_status_t status = level.start_write_checked(__LINE__, version, {3, 6, 8}); status != TBS_ST_OK) {
        return status;
    }
    if (const tbs_status_t status = write(); status != TBS_ST_OK) return level.fail(status, __LINE__);
    return level.end();
}

}  // namespace

extern "C" tbs_status_t ver_update_tasks(vob_vob_h_t vobh, tbs_dbid_t version, int replace_all, int count,
                                         char *const *texts) {
    return version_write(vobh, "ver_update_tasks", version,
                         [&] { return obj_update_tasks(vobh, version, replace_all, count, texts); });
}

extern "C" tbs_status_t ver_remove_task(vob_vob_h_t vobh, tbs_dbid_t version, const vob_task_info_t *task) {
    return version_write(vobh, "ver_remove_task", version,
                         [&] { return obj_remove_task(vobh, version, task, nullptr); });
}

extern "C" tbs_status_t ver_update_task(vob_vob_h_t vobh, tbs_dbid_t version, const vob_task_info_t *task) {
    return version_write(vobh, "ver_update_task", version,
                         [&] { return obj_update_task(vobh, version, task, nullptr); });
}

extern "C" tbs_status_t ver_remove_all_tasks(vob_vob_h_t vobh, tbs_dbid_t version) {
    return version_write(vobh, "ver_remove_all_tasks", version,
                         [&] { return obj_remove_all_tasks(vobh, version); });
}
