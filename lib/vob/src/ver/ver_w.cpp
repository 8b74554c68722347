// Version writes: new version objects.
#include "../ob/obj_w_internal.h"
#include "../read_frame.h"
#include "vobstorlib/ver.h"

namespace {

constexpr vob_read::Module kModule{"vob/ver", "lib/vob/ver_w"};

bool is_version_kind(vob_mtype_t mtype) {
    return mtype == VOB_MTYPE_DIR_VERSION || mtype == VOB_MTYPE_DO_VERSION || mtype == VOB_MTYPE_VERSION;
}

}  // namespace

extern "C" tbs_status_t ver_create(vob_vob_h_t vobh, const tbs_oid_t *oid, tbs_dbid_t element, vob_mtype_t mtype,
                                   tbs_dbid_t master, const vob_event_info_t *event, const tbs_fstat_db_t *fstat,
                                   tbs_dbid_t *version) {
    constexpr const char *routine = "ver_create";
    vob_read::trace_called(kModule, routine);
    if (version != nullptr) *version = 0;
    if (oid == nullptr || element == 0 || event == nullptr || version == nullptr || !is_version_kind(mtype)) {
        return vob_read::invalid_arg(kModule, routine, __LINE__);
    }
    // The creation event is recorded for element: the database knows the version's element
    // only once the version joins a branch or a checkout names it.
    return obj_create_in_elem(vobh, oid, nullptr, mtype, 0, master, 0, element, event, fstat, version, nullptr);
}
