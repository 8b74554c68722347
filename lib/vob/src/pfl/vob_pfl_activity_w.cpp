// Public writes of change-set activities, the per-VOB modification counts and the versions of
// their change sets.
#include "../act/act_cset_internal.h"
#include "../vob_call.h"
#include "vobstorlib/elem.h"
#include "vobstorlib/hlink_w.h"
#include "vobstorlib/map_mode.h"
#include "vobstorlib/ver.h"
#include "vobstorlib/vob_hlink.h"
#include "vobstorlib/vob_pfl_activity.h"
#include "vobstorlib/vob_pfl_activity_cset.h"

extern "C" tbs_status_t vob_pfl_activity_create(vob_vob_h_t vobh, const char *name, const char *headline,
                                                tbs_dbid_t stream, const vob_event_info_t *event,
                                                tbs_dbid_t *activity) {
    return vob_barrier("vob_pfl_activity_create", vobh,
                       [&] { return pfl_activity_create(vobh, name, headline, stream, event, nullptr, activity); });
}

extern "C" tbs_status_t vob_pfl_activity_delete(vob_vob_h_t vobh, tbs_dbid_t activity,
                                                const vob_event_info_t *event) {
    return vob_barrier("vob_pfl_activity_delete", vobh,
                       [&] { return pfl_activity_delete(vobh, activity, event, nullptr); });
}

extern "C" tbs_status_t vob_pfl_activity_set_headline(vob_vob_h_t vobh, tbs_dbid_t activity, const char *headline,
                                                      const vob_event_info_t *event) {
    return vob_barrier("vob_pfl_activity_set_headline", vobh,
                       [&] { return pfl_activity_set_headline(vobh, activity, headline, event, nullptr); });
}

extern "C" tbs_status_t vob_pfl_activity_get_vob_modcnts(vob_vob_h_t vobh, tbs_dbid_t activity, stg_area_t area,
                                                         tbs_oid_t **roots, tbs_oid_t **vobs, uint32_t **counts,
                                                         int *count) {
    return vob_barrier("vob_pfl_activity_get_vob_modcnts", vobh, [&] {
        return pfl_activity_get_vob_modcnts(vobh, activity, area, roots, vobs, counts, count);
    });
}

namespace {

constexpr vob_read::Module kModule{"vob", "lib/vob/vob_pfl_activity_w"};
constexpr int kWkChange = 25;

void say(int message) { imsg_print(IMSG_ERROR, _pfl_activity_vob_msg_table_adr(), message); }

// The component root directory element of the version's element; none is an internal error
// naming message of the "vob" catalog, 1001.
tbs_status_t component_root(vob_vob_h_t ver_vobh, tbs_dbid_t version, int message, tbs_dbid_t *crde) {
    tbs_dbid_t element = 0;
    if (const tbs_status_t status = ver_get_elem(ver_vobh, version, &element); status != TBS_ST_OK) return status;
    if (const tbs_status_t status = elem_get_crde(ver_vobh, element, crde); status != TBS_ST_OK) return status;
    if (*crde != 0) return TBS_ST_OK;
    tbs_log_int_error(kModule.tag, _vob_vob_msg_table_adr(), message, kModule.source, __LINE__, 0);
    return TBS_ST_FAILED;
}

tbs_status_t add_ver(vob_vob_h_t act_vobh, tbs_dbid_t activity, vob_vob_h_t ver_vobh, tbs_dbid_t version,
                     tbs_boolean_t checkout, const vob_event_info_t *event) {
    vob_cset::ChangeLink link;
    if (const tbs_status_t status = vob_cset::find_change(kModule, act_vobh, activity, ver_vobh, version, &link);
        status != TBS_ST_OK) {
        return status;
    }
    if (link.handle == 0) {
        tbs_dbid_t made = 0;
        if (const tbs_status_t status = hlink_create_wk(act_vobh, activity, ver_vobh, version, kWkChange, event, &made);
            status != TBS_ST_OK) {
            return status;
        }
        if (const tbs_status_t status = vob_cset::find_change(kModule, act_vobh, activity, ver_vobh, version, &link);
            status != TBS_ST_OK) {
            return status;
        }
        if (link.handle == 0) return vob_read::internal_error(kModule, __LINE__);
    }
    int type = 0;
    if (const tbs_status_t status = map_get_vob_type(act_vobh, &type); status != TBS_ST_OK) return status;
    // Elsewhere the hyperlink alone is the change.
    if (type != MAP_VOB_PROJECT) return TBS_ST_OK;
    tbs_dbid_t crde = 0;
    if (const tbs_status_t status = component_root(ver_vobh, version, VOB_MSG_CSET_ADD_NO_COMPONENT, &crde);
        status != TBS_ST_OK) {
        return status;
    }
    return pfl_activity_cset_add_ent(act_vobh, activity, VOB_CSET_ENT_ADD_VER_ARROW, link.handle, ver_vobh, crde,
                                     checkout, event, nullptr);
}

tbs_status_t rm_ver(vob_vob_h_t act_vobh, tbs_dbid_t activity, vob_vob_h_t ver_vobh, tbs_dbid_t version,
                    tbs_boolean_t checkout, const char *text, const vob_event_info_t *event) {
    vob_cset::ChangeLink link;
    if (const tbs_status_t status = vob_cset::find_change(kModule, act_vobh, activity, ver_vobh, version, &link);
        status != TBS_ST_OK) {
        return status;
    }
    if (link.handle == 0) return TBS_ST_NOT_FOUND;
    int type = 0;
    if (const tbs_status_t status = map_get_vob_type(act_vobh, &type); status != TBS_ST_OK) return status;
    if (type == MAP_VOB_PROCESS) return vob_hlink_delete_pfl(link.home, link.hlink, text, event);
    if (type != MAP_VOB_PROJECT) {
        tbs_log_int_error(kModule.tag, _vob_vob_msg_table_adr(), VOB_MSG_UNKNOWN_VOB_TYPE, kModule.source, __LINE__, 0,
                          type);
        return TBS_ST_FAILED;
    }
    tbs_dbid_t crde = 0;
    if (const tbs_status_t status = component_root(ver_vobh, version, VOB_MSG_CSET_REMOVE_NO_COMPONENT, &crde);
        status != TBS_ST_OK) {
        return status;
    }
    if (const tbs_status_t status = pfl_activity_cset_add_ent(act_vobh, activity, VOB_CSET_ENT_REMOVE_VER_ARROW,
                                                              link.handle, ver_vobh, crde, checkout, event, nullptr);
        status != TBS_ST_OK || !checkout) {
        return status;
    }
    // An uncheckout takes the hyperlink away as well.
    return hlink_delete(link.home, link.hlink, 0, 0, 1, 1, 0, event, nullptr, 1);
}

}  // namespace

extern "C" tbs_status_t vob_pfl_activity_cset_add_ver(vob_vob_h_t act_vobh, tbs_dbid_t activity,
                                                      vob_vob_h_t ver_vobh, tbs_dbid_t version,
                                                      tbs_boolean_t checkout, const char *,
                                                      const vob_event_info_t *event) {
    return vob_barrier("vob_pfl_activity_cset_add_ver", act_vobh, [&] {
        const tbs_status_t status = add_ver(act_vobh, activity, ver_vobh, version, checkout, event);
        if (status != TBS_ST_OK) say(PFL_ACTIVITY_MSG_CANT_ADD_VER);
        return status;
    });
}

extern "C" tbs_status_t vob_pfl_activity_cset_rm_ver(vob_vob_h_t act_vobh, tbs_dbid_t activity, vob_vob_h_t ver_vobh,
                                                     tbs_dbid_t version, tbs_boolean_t checkout, const char *text,
                                                     const vob_event_info_t *event) {
    return vob_barrier("vob_pfl_activity_cset_rm_ver", act_vobh, [&] {
        const tbs_status_t status = rm_ver(act_vobh, activity, ver_vobh, version, checkout, text, event);
        if (status != TBS_ST_OK) say(PFL_ACTIVITY_MSG_CANT_REMOVE_VER);
        return status;
    });
}
