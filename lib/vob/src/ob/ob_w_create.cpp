// Creation of a VOB: its storage, registry entry, VOB-server set-up and database, the VOB
// object and first replica, and the predefined objects of its type and feature level.
#include <cerrno>
#include <cstring>
#include <string>

#include "../write_frame.h"
#include "ntcompatlib/nt_logon.h"
#include "ob_w_internal.h"
#include "tbssvclib/tbs_platform.h"
#include "vobstorlib/act.h"
#include "vobstorlib/actype.h"
#include "vobstorlib/attype.h"
#include "vobstorlib/domain.h"
#include "vobstorlib/eltype.h"
#include "vobstorlib/lbtype.h"
#include "vobstorlib/map_mode.h"
#include "vobstorlib/nsdir.h"
#include "vobstorlib/ob_w.h"
#include "vobstorlib/obj.h"
#include "vobstorlib/obj_w.h"
#include "vobstorlib/pfl_folder.h"
#include "vobstorlib/policy.h"
#include "vobstorlib/pool.h"
#include "vobstorlib/replica.h"
#include "vobstorlib/role.h"
#include "vobstorlib/rolemap.h"
#include "vobstorlib/state.h"
#include "vobstorlib/sttype.h"
#include "vobstorlib/user.h"
#include "xdrlib/rgy.h"

using ob_w::kModule;

namespace {

constexpr std::size_t kDomainNameSize = 128;

// Clears the handle's making-VOB flag when it goes.
class MakingVob {
public:
    explicit MakingVob(vob_vob_h_t vobh) : vobh_(vobh) { map_set_mkvob(vobh_, 1); }
    ~MakingVob() { map_set_mkvob(vobh_, 0); }
    MakingVob(const MakingVob &) = delete;
    MakingVob &operator=(const MakingVob &) = delete;

private:
    vob_vob_h_t vobh_;
};

// A process VOB's domain: the caller's domain identifier, named by the local domain name
// (by the identifier when that cannot be read).
tbs_status_t create_domain(vob_vob_h_t vobh, const vob_event_info_t *event) {
    char id[kDomainNameSize] = "";
    if (const tbs_status_t status = tbs_get_my_domain_id(id, sizeof id); status != TBS_ST_OK) return status;
    char name[kDomainNameSize] = "";
    if (nt_get_domain_name(name, sizeof name) != TBS_ST_OK) std::strcpy(name, id);
    tbs_dbid_t domain = 0;
    return domain_create(vobh, name, id, event, nullptr, &domain);
}

}  // namespace

tbs_status_t ob_w::define_defaults(vob_vob_h_t vobh, int type, int from, int to, const vob_event_info_t *event) {
    using Define = tbs_status_t (*)(vob_vob_h_t, int, int, const vob_event_info_t *);
    // The predefined branch types (brtype_define_default, after the element types) and
    // hyperlink types (hltype_define_default, after the attribute types) join when their
    // writes exist.
    for (const Define define : {Define{eltype_define_default}, Define{lbtype_define_default},
                                Define{attype_define_default}, Define{policy_define_default},
                                Define{rolemap_define_default}, Define{pool_define_default},
                                Define{nsdir_define_default}}) {
        if (const tbs_status_t status = define(vobh, from, to, event); status != TBS_ST_OK) return status;
    }
    if (type != 1 && type != 2) return TBS_ST_OK;
    for (const Define define : {Define{role_define_default}, Define{user_define_default},
                                Define{sttype_define_default}, Define{state_define_default},
                                Define{actype_define_default}}) {
        if (const tbs_status_t status = define(vobh, from, to, event); status != TBS_ST_OK) return status;
    }
    return type == 2 ? pfl_define_default(vobh, event, from, to) : act_define_default(vobh, from, to, event);
}

extern "C" tbs_status_t pfl_define_default(vob_vob_h_t vobh, const vob_event_info_t *event, int from, int to) {
    constexpr const char *routine = "pfl_define_default";
    vob_read::trace_called(kModule, routine);
    tbs_status_t status = TBS_ST_OK;
    if (from < 7 && to >= 7) {
        // The legacy activities and the root folder come only with a VOB made below level 2.
        if (from < 2) {
            status = act_legacy_define_default(vobh, -1, to, event);
            if (status == TBS_ST_OK) status = pfl_folder_define_default(vobh, -1, to, event);
        }
    } else {
        status = act_sum_define_default(vobh, from, to, event);
    }
    if (status == TBS_ST_OK && from == -1) status = actype_lock_default(vobh, event);
    if (status == TBS_ST_OK) status = user_sum_define_default(vobh, from, to, event);
    return status;
}

extern "C" tbs_status_t ob_define_default(vob_vob_h_t vobh, int type, int level, tbs_dbid_t vob_object,
                                          const vob_event_info_t *event) {
    constexpr const char *routine = "ob_define_default";
    vob_read::trace_called(kModule, routine);
    if (vobh == nullptr) return vob_read::invalid_arg(kModule, routine, __LINE__);
    if (const tbs_status_t status = vob_read::refuse_in_transaction(vobh, kModule, routine, __LINE__);
        status != TBS_ST_OK) {
        return status;
    }
    const MakingVob making(vobh);
    tbs_dbid_t local = 0;
    tbs_status_t status = map_get_wk_obj(vobh, MAP_WKOBJ_LOCAL_REPLICA, &local);
    if (status == TBS_ST_OK) status = replica_raise_feature_level(vobh, local, level, 0, event, nullptr);
    if (status == TBS_ST_OK) status = ob_raise_feature_level_db(vobh, vob_object, level);
    if (status != TBS_ST_OK) return status;
    if (status = ob_w::define_defaults(vobh, type, -1, level, event); status != TBS_ST_OK) return status;
    return type == 1 ? create_domain(vobh, event) : TBS_ST_OK;
}

extern "C" tbs_status_t ob_set_pvob_type(int type, vob_vob_h_t vobh) {
    constexpr const char *routine = "ob_set_pvob_type";
    vob_read::trace_called(kModule, routine);
    if (vobh == nullptr || (type != 1 && type != 2)) return vob_read::invalid_arg(kModule, routine, __LINE__);
    vob_read::Level frame(vobh, kModule, routine);
    if (const tbs_status_t status = frame.start_write(); status != TBS_ST_OK) return status;
    tbs_dbid_t vob_object = 0;
    tbs_status_t status = ob_w::vob_object(vobh, &vob_object);
    if (status == TBS_ST_OK && type == 2) status = obj_set_flag(vobh, vob_object, OBJ_FLAG_SUM, 1);
    if (status == TBS_ST_OK) status = obj_set_flag(vobh, vob_object, OBJ_FLAG_PROCESS_VOB, 1);
    if (status == TBS_ST_OK) status = map_set_vob_type(vobh, type);
    if (status != TBS_ST_OK) return frame.fail(status, __LINE__);
    return frame.end();
}

extern "C" tbs_status_t ob_set_vob_obj_rgy_attrs(vob_vob_h_t, const char *region, int type,
                                                 const tbs_uuid_t *replica_uuid, const tbs_uuid_t *vob_uuid,
                                                 const char *host, const char *host_path, int replication,
                                                 int no_removal) {
    constexpr const char *routine = "ob_set_vob_obj_rgy_attrs";
    vob_read::trace_called(kModule, routine);
    const char *attributes[2];
    u_int count = 0;
    if (type == 1) attributes[count++] = "pvob";
    if (type == 2) attributes[count++] = "sumvob";
    switch (replication) {
    case 0:
        break;
    case 1:
        attributes[count++] = "replicated";
        break;
    case 2:
        attributes[count++] = "replicated=managed";
        break;
    default:
        return vob_read::invalid_arg(kModule, routine, __LINE__);
    }
    if (no_removal == 0) {
        if (const tbs_status_t status =
                rgy_remove_by_uuid(RGY_CLASS_VOB_OBJECT, 0, region, RGY_ITEM_REPLICA_UUID, replica_uuid);
            status != TBS_ST_OK) {
            imsg_print(IMSG_WARNING, _utl_vob_msg_table_adr(), ob_w::kMsgUtlRegistryNotDeleted,
                       imsg_strerror(status));
            imsg_print(IMSG_ERROR, _utl_vob_msg_table_adr(), ob_w::kMsgUtlRegistryNotUpdated);
            return status;
        }
    }
    if (const tbs_status_t status =
            rgy_add_vob_object(region, replica_uuid, host, host_path, vob_uuid, count, attributes);
        status != TBS_ST_OK) {
        imsg_print(IMSG_ERROR, _utl_vob_msg_table_adr(), ob_w::kMsgUtlRegistryNotUpdated);
        return status;
    }
    return TBS_ST_OK;
}
