// Public handle lookups by VOB oid and by pathname under a mount.
#include "vobstorlib/vob_ob_mount.h"

#include "../vob_call.h"
#include "vobstorlib/map_mount.h"

extern "C" tbs_status_t vob_ob_vob_oid_to_vobh(const tbs_oid_t *vob_oid, vob_vob_h_t *vobh, int *flag) {
    // map_vob_oid_to_vobh returns the handle and sets flag.
    return vob_thin("vob_ob_vob_oid_to_vobh", [&] { return map_vob_oid_to_vobh(vob_oid, vobh, flag); });
}

extern "C" tbs_status_t vob_ob_mounted_vob_oid_to_vobh(const tbs_oid_t *vob_oid, vob_vob_h_t *vobh, int *flag) {
    // The mounted form uses the general lookup with zero modes and no extra output.
    return vob_thin("vob_ob_mounted_vob_oid_to_vobh",
                    [&] { return map_vob_oid_to_vobh_genl(vob_oid, 0, 0, vobh, nullptr, flag); });
}

extern "C" tbs_status_t vob_ob_mount_pname_to_vobh(const char *pname, vob_vob_h_t *vobh) {
    // The two pathname lookups differ only in the second argument, 0 here and 1 in the l_ form.
    return vob_thin("vob_ob_mount_pname_to_vobh", [&] { return map_mount_pname_to_vobh(pname, 0, 0, vobh); });
}

extern "C" tbs_status_t vob_ob_l_mount_pname_to_vobh(const char *pname, vob_vob_h_t *vobh) {
    return vob_thin("vob_ob_l_mount_pname_to_vobh", [&] { return map_mount_pname_to_vobh(pname, 1, 0, vobh); });
}
