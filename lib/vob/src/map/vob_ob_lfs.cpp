// Public calls on ACL and large-file support.
#include "vobstorlib/vob_ob_lfs.h"

#include "../vob_call.h"
#include "kssvclib/fileutl.h"
#include "kssvclib/imsg.h"
#include "tbssvclib/tbs_msg.h"
#include "vobstorlib/map_obj.h"
#include "vobstorlib/tsop.h"
#include "vobstorlib/ver_msg.h"

namespace {

// ACLs need feature level 8 or higher and large files need level 5 or higher, so a level-6 VOB
// reports large-file support but not ACL support.
constexpr int kAclFeatureLevel = 8;
constexpr int kLargeFileFeatureLevel = 5;

// *supported 1 when the VOB's feature level is at least minimum.
tbs_status_t feature_level_at_least(vob_vob_h_t vobh, int minimum, int *supported) {
    *supported = 0;
    // supported was cleared first, so it stays 0 when the level lookup fails.
    int level = 0;
    if (const tbs_status_t status = map_get_feature_level(vobh, &level); status != TBS_ST_OK) {
        return status;
    }
    *supported = level >= minimum ? 1 : 0;
    return TBS_ST_OK;
}

}  // namespace

extern "C" tbs_status_t vob_ob_supports_acls(vob_vob_h_t vobh, int *supported) {
    return vob_barrier("vob_ob_supports_acls", vobh,
                       [&] { return feature_level_at_least(vobh, kAclFeatureLevel, supported); });
}

extern "C" tbs_status_t vob_ob_supports_lfs(vob_vob_h_t vobh, int *supported) {
    return vob_barrier("vob_ob_supports_lfs", vobh,
                       [&] { return feature_level_at_least(vobh, kLargeFileFeatureLevel, supported); });
}

// Checks the VOB first, then the element type: below level 5 the answer stays 0 with TBS_ST_OK,
// and tsop_mgr_supports_lfs is not consulted.
extern "C" tbs_status_t vob_ob_eltype_supports_lfs(vob_vob_h_t vobh, tbs_dbid_t eltype, int *supported) {
    return vob_barrier("vob_ob_eltype_supports_lfs", vobh, [&]() -> tbs_status_t {
        *supported = 0;
        int vob_supports = 0;
        // Calls the public vob_ob_supports_lfs, so a second vob_barrier runs inside this one.
        if (const tbs_status_t status = vob_ob_supports_lfs(vobh, &vob_supports); status != TBS_ST_OK) {
            return status;
        }
        return vob_supports ? tsop_mgr_supports_lfs(vobh, eltype, supported) : TBS_ST_OK;
    });
}

extern "C" tbs_status_t vob_ob_eltype_check_size_lfs(vob_vob_h_t vobh, tbs_dbid_t eltype, const tbs_fstat_db_t *fstat,
                                                     int quiet, int *fits) {
    return vob_barrier("vob_ob_eltype_check_size_lfs", vobh, [&]() -> tbs_status_t {
        // A missing fstat or fits is logged and fails with TBS_ST_FAILED rather than an
        // invalid-argument status.
        if (fstat == nullptr || fits == nullptr) {
            tbs_log_int_error("vob", _tbs_cmsg_tbs_msg_table_adr(), TBS_MSG_INVALID_ARG, "lib/vob/vob_ob_n", __LINE__,
                              0, "vob_ob_eltype_check_size_lfs");
            return TBS_ST_FAILED;
        }
        *fits = 1;
        // fits starts at 1, so a size that fileutl_chk_large_file_overflow does not flag fits
        // whatever the VOB or element type.
        if (!fileutl_chk_large_file_overflow(fstat->size)) {
            return TBS_ST_OK;
        }
        const tbs_status_t status = vob_ob_eltype_supports_lfs(vobh, eltype, fits);
        // Only an oversized version consults the element type; the message is printed only when
        // that check succeeded, answered no, and quiet is zero.
        if (status == TBS_ST_OK && *fits == 0 && !quiet) {
            imsg_print(IMSG_ERROR, _ver_vob_msg_table_adr(), VER_MSG_NO_LARGE_VERSIONS);
        }
        return status;
    });
}
