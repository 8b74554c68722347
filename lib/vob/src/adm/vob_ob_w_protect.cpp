// Public calls of the storage protection: they forward without a call frame.
#include "../vob_call.h"
#include "kssvclib/imsg.h"
#include "vobstorlib/lib.h"
#include "vobstorlib/ob_w.h"
#include "vobstorlib/vob_ob_w.h"

namespace {

// Upper limit on the group counts one protection scan may add or remove.
constexpr int kMaxGroups = CREDUTL_MAX_SID_GROUPS;

}  // namespace

extern "C" tbs_status_t vob_ob_using_filer_stg(vob_vob_h_t vobh, int *filer) {
    // vob_thin takes no handle, so vobh is not validated before ob_using_filer_stg.
    return vob_thin("vob_ob_using_filer_stg", [&] { return ob_using_filer_stg(vobh, filer); });
}

extern "C" tbs_status_t vob_ob_protectvob_scan(vob_vob_h_t vobh, const credutl_sid_t *new_owner,
                                               const credutl_sid_t *new_group, const credutl_sid_t *add,
                                               int add_count, const credutl_sid_t *remove, int remove_count,
                                               int *local, int *correct, const char **pool_name,
                                               ob_protectvob_scan_t **scan) {
    return vob_thin("vob_ob_protectvob_scan", [&]() -> tbs_status_t {
        // Both counts are checked before any scan work starts. A count equal to kMaxGroups is
        // accepted, and only the upper end is checked here.
        if (add_count > kMaxGroups) {
            imsg_print(IMSG_ERROR, _vob_vob_msg_table_adr(), VOB_MSG_TOO_MANY_GROUPS_TO_ADD, kMaxGroups);
            return TBS_ST_FAILED;
        }
        if (remove_count > kMaxGroups) {
            imsg_print(IMSG_ERROR, _vob_vob_msg_table_adr(), VOB_MSG_TOO_MANY_GROUPS_TO_DELETE, kMaxGroups);
            return TBS_ST_FAILED;
        }
        // All outputs, including *scan, are filled by ob_protectvob_scan. This wrapper writes none
        // of them, even on its own failures above.
        return ob_protectvob_scan(vobh, new_owner, new_group, add, add_count, remove, remove_count, local, correct,
                                  pool_name, scan);
    });
}

// The first argument is forwarded unchanged and is not inspected here.
extern "C" tbs_status_t vob_ob_protectvob_pool_on_filer(void *unused, int *on_filer,
                                                        const ob_protectvob_scan_t *scan) {
    return vob_thin("vob_ob_protectvob_pool_on_filer",
                    [&] { return ob_protectvob_pool_on_filer(unused, on_filer, scan); });
}

// abandon, force and the scan from vob_ob_protectvob_scan pass straight through to ob_protectvob.
extern "C" tbs_status_t vob_ob_protectvob(vob_vob_h_t vobh, int abandon, int force, ob_protectvob_scan_t **scan) {
    return vob_thin("vob_ob_protectvob", [&] { return ob_protectvob(vobh, abandon, force, scan); });
}
