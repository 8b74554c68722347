// Public calls without a barrier: the removal of a view's references from a VOB, and the
// identifiers stored in a VOB storage directory.
#include "../vob_call.h"
#include "vobstorlib/map.h"
#include "vobstorlib/ob_w.h"
#include "vobstorlib/vob_ob_w.h"

extern "C" tbs_status_t vob_ob_delete_view_refs(vob_vob_h_t vobh, const tbs_uuid_t *view_uuid,
                                                const vob_event_info_t *event) {
    return ob_delete_view_refs(vobh, view_uuid, event);
}

extern "C" tbs_status_t vob_ob_stg_pname_to_vob_uuid(const char *stg_pname, tbs_oid_t *vob_oid) {
    return vob_thin("vob_ob_stg_pname_to_vob_uuid", [&] { return map_stg_pname_to_vob_uuid(stg_pname, vob_oid); });
}

extern "C" tbs_status_t vob_ob_stg_pname_to_replica_uuid(const char *stg_pname, tbs_uuid_t *replica_uuid) {
    return vob_thin("vob_ob_stg_pname_to_replica_uuid",
                    [&] { return map_stg_pname_to_replica_uuid(stg_pname, replica_uuid); });
}

extern "C" tbs_status_t vob_ob_stg_pname_to_replica_uuid_silent(const char *stg_pname, tbs_uuid_t *replica_uuid) {
    return vob_thin("vob_ob_stg_pname_to_replica_uuid",
                    [&] { return map_read_replica_uuid(stg_pname, 1, replica_uuid); });
}
