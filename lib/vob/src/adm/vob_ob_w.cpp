// Public administration calls on a VOB as a whole: creation, feature levels and VOB-wide
// flags. Each is the bare call barrier around its inner operation (no trigger or process
// session).
#include "../vob_call.h"
#include "vobstorlib/ob_w.h"
#include "vobstorlib/vob_ob_w.h"

// Feature levels.

extern "C" tbs_status_t vob_ob_raise_feature_level(vob_vob_h_t vobh, int level, int skip_family_check,
                                                   const vob_event_info_t *event) {
    // Giving every object its default role map after a raise to level 8 comes with ACL
    // protection (ob_verify_default_rolemap).
    return vob_barrier("vob_ob_raise_feature_level", vobh,
                       [&] { return ob_raise_feature_level(vobh, level, skip_family_check, event, nullptr); });
}

extern "C" tbs_status_t vob_ob_set_min_client_flevel(vob_vob_h_t vobh, int level) {
    return vob_barrier("vob_ob_set_min_client_flevel", vobh, [&] { return ob_set_min_client_flevel(vobh, level, 0); });
}

// VOB-wide flags, modes and owner.

extern "C" tbs_status_t vob_ob_set_replication(vob_vob_h_t vobh, int flag) {
    return vob_barrier("vob_ob_set_replication", vobh, [&] { return ob_set_replication(vobh, flag); });
}

extern "C" tbs_status_t vob_ob_set_pc_line_count(vob_vob_h_t vobh, int flag) {
    return vob_barrier("vob_ob_set_pc_line_count", vobh, [&] { return ob_set_pc_line_count(vobh, flag); });
}

extern "C" tbs_status_t vob_ob_set_remote_privileged(vob_vob_h_t vobh, int allowed) {
    return vob_barrier("vob_ob_set_remote_privileged", vobh, [&] { return ob_set_remote_privileged(vobh, allowed); });
}

extern "C" tbs_status_t vob_ob_set_atomic_checkin(vob_vob_h_t vobh, int flag) {
    return vob_barrier("vob_ob_set_atomic_checkin", vobh, [&] { return ob_set_atomic_checkin(vobh, flag); });
}

extern "C" tbs_status_t vob_ob_set_srfm(vob_vob_h_t vobh, int flag) {
    return vob_barrier("vob_ob_set_srfm", vobh, [&] { return ob_set_srfm(vobh, flag); });
}

extern "C" tbs_status_t vob_ob_set_mod_master(vob_vob_h_t vobh) {
    return vob_barrier("vob_ob_set_mod_master", vobh, [&] { return ob_set_mod_master(vobh); });
}

extern "C" tbs_status_t vob_ob_set_vob_owner_db(vob_vob_h_t vobh, const credutl_sid_credentials_t *owner) {
    return vob_barrier("vob_ob_set_vob_owner_db", vobh, [&] { return ob_set_vob_owner_db(vobh, owner); });
}

extern "C" tbs_status_t vob_ob_set_replay(vob_vob_h_t vobh, int flag, const tbs_oid_t *exporter) {
    return vob_barrier("vob_ob_set_replay", vobh, [&] { return ob_set_replay(vobh, flag, exporter); });
}

extern "C" tbs_status_t vob_ob_set_repair(vob_vob_h_t vobh, int flag, const tbs_oid_t *oid) {
    return vob_barrier("vob_ob_set_repair", vobh, [&] { return ob_set_repair(vobh, flag, oid); });
}

extern "C" tbs_status_t vob_ob_evil_twin_set_info(vob_vob_h_t vobh, vob_evil_twin_enforcement_t mode, int second) {
    return vob_barrier("vob_ob_evil_twin_set_info", vobh,
                       [&] { return ob_evil_twin_set_info(vobh, mode, second, nullptr); });
}
