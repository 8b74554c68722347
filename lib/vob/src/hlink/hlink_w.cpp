// Hyperlink writes: deletion of a hyperlink inside its VOB, and putting one back.
#include "dbwirelib/db_label_procs.h"
#include "dbwirelib/db_object_procs.h"
#include "hlink_internal.h"
#include "tbssvclib/tbs_ids.h"
#include "vobstorlib/acc_vtree.h"
#include "vobstorlib/hlink_w.h"
#include "vobstorlib/map_obj.h"
#include "vobstorlib/obj_perm.h"
#include "vobstorlib/obj_w.h"

using hlink_internal::kModule;

namespace {

constexpr vob_op_t kOpRmhlink = 25;

// The dbid of an end named by oid in vobh, 0 for a missing end. An end in another VOB is not
// handled yet: internal error, 1001.
tbs_status_t local_end(vob_vob_h_t vobh, const tbs_oid_t &vob, const tbs_oid_t &object, const tbs_oid_t &own_vob,
                       tbs_dbid_t *dbid) {
    *dbid = 0;
    if (tbs_oid_eq(&object, &TBS_OID_NULL)) return TBS_ST_OK;
    if (!tbs_oid_eq(&vob, &own_vob)) return vob_read::internal_error(kModule, __LINE__);
    return map_obj_oid_to_dbid(vobh, &object, dbid);
}

// The arrow behind handle with both ends as dbids of vobh.
struct LocalArrow {
    hlink_arrow_t arrow{};
    tbs_dbid_t from = 0;
    tbs_dbid_t to = 0;
};

tbs_status_t read_local_arrow(vob_vob_h_t vobh, tbs_dbid_t handle, LocalArrow *out) {
    if (const tbs_status_t status = hlink_hlinkh_get_arrow(vobh, handle, &out->arrow); status != TBS_ST_OK) {
        return status;
    }
    tbs_oid_t own{};
    if (const tbs_status_t status = map_get_vob_oid(vobh, &own); status != TBS_ST_OK) return status;
    if (!tbs_oid_eq(&out->arrow.hlink_vob, &own)) return vob_read::internal_error(kModule, __LINE__);
    if (const tbs_status_t status = local_end(vobh, out->arrow.from_vob, out->arrow.from_obj, own, &out->from);
        status != TBS_ST_OK) {
        return status;
    }
    return local_end(vobh, out->arrow.to_vob, out->arrow.to_obj, own, &out->to);
}

}  // namespace

extern "C" tbs_status_t hlink_delete(vob_vob_h_t vobh, tbs_dbid_t hlink, tbs_dbid_t handle, int no_mastership,
                                     int eclipse_warning, int internal, int this_vob_only,
                                     const vob_event_info_t *event, const vob_oplog_entry_t *entry, int log) {
    constexpr const char *routine = "hlink_delete";
    vob_read::trace_called(kModule, routine);
    (void)eclipse_warning;
    (void)this_vob_only;
    (void)log;
    const int named = (hlink != 0 ? 1 : 0) + (handle != 0 ? 1 : 0) + (entry != nullptr ? 1 : 0);
    if (named != 1) return vob_read::invalid_arg(kModule, routine, __LINE__);
    // The replay of a received deletion comes with its log body.
    if (entry != nullptr) return vob_read::internal_error(kModule, __LINE__);
    const bool by_handle = handle != 0;

    vob_read::Level level(vobh, kModule, routine);
    if (const tbs_status_t status = level.start_write(); status != TBS_ST_OK) return status;
    if (!by_handle) {
        tbs_oid_t oid{};
        if (const tbs_status_t status = map_obj_get_oid(vobh, hlink, &oid); status != TBS_ST_OK) {
            return level.fail(status, __LINE__);
        }
        if (const tbs_status_t status = hlink_find_arrow(vobh, &oid, &handle); status != TBS_ST_OK) {
            return level.fail(status, __LINE__);
        }
    }
    LocalArrow found;
    if (const tbs_status_t status = read_local_arrow(vobh, handle, &found); status != TBS_ST_OK) {
        return level.fail(status, __LINE__);
    }
    if (by_handle) {
        if (const tbs_status_t status = map_obj_oid_to_dbid(vobh, &found.arrow.hlink, &hlink); status != TBS_ST_OK) {
            return level.fail(status, __LINE__);
        }
    }
    const tbs_dbid_t type = found.arrow.type;
    int remote_owner = 1;
    if (found.from != 0) {
        if (const tbs_status_t status = acc_check_modify_hlink(kOpRmhlink, vobh, found.from, type, hlink,
                                                               no_mastership, by_handle ? 1 : 0, internal, 1,
                                                               &remote_owner);
            status != TBS_ST_OK) {
            return level.fail(status, __LINE__);
        }
    }
    if (found.to != 0) {
        if (const tbs_status_t status = acc_check_modify_hlink(kOpRmhlink, vobh, found.to, type, 0, no_mastership,
                                                               by_handle ? 1 : 0, internal, 0, &remote_owner);
            status != TBS_ST_OK) {
            return level.fail(status, __LINE__);
        }
    }
    if (const db_status_t db_status = db_arrow_delete(level.dbh(), handle); db_status != DB_OK) {
        return level.fail_db(db_status, __LINE__);
    }
    if (event != nullptr) {
        tbs_dbid_t vob_object = 0;
        if (const tbs_status_t status = map_get_wk_obj(vobh, MAP_WKOBJ_VOB, &vob_object); status != TBS_ST_OK) {
            return level.fail(status, __LINE__);
        }
        tbs_dbid_t recorded = 0;
        for (const tbs_dbid_t end : {found.from, found.to}) {
            if (end == 0) continue;
            if (const tbs_status_t status =
                    obj_add_event(vobh, end, VOB_EVKIND_MODIFY_MD, kOpRmhlink, type, event, &recorded);
                status != TBS_ST_OK) {
                return level.fail(status, __LINE__);
            }
        }
        if (const tbs_status_t status =
                obj_add_event(vobh, vob_object, VOB_EVKIND_DESTROY_SUBOBJ, kOpRmhlink, type, event, &recorded);
            status != TBS_ST_OK) {
            return level.fail(status, __LINE__);
        }
    }
    if (const tbs_status_t status = obj_delete(vobh, hlink, event); status != TBS_ST_OK) {
        return level.fail(status, __LINE__);
    }
    return level.end();
}

extern "C" tbs_status_t hlink_remember(vob_vob_h_t vobh, tbs_dbid_t handle, hlink_removed_t *removed) {
    constexpr const char *routine = "hlink_remember";
    vob_read::trace_called(kModule, routine);
    if (removed == nullptr || handle == 0) return vob_read::invalid_arg(kModule, routine, __LINE__);
    *removed = hlink_removed_t{};
    vob_read::Level level(vobh, kModule, routine);
    if (const tbs_status_t status = level.start(); status != TBS_ST_OK) return status;
    LocalArrow found;
    if (const tbs_status_t status = read_local_arrow(vobh, handle, &found); status != TBS_ST_OK) {
        return level.fail(status, __LINE__);
    }
    tbs_dbid_t hlink = 0;
    if (const tbs_status_t status = map_obj_oid_to_dbid(vobh, &found.arrow.hlink, &hlink); status != TBS_ST_OK) {
        return level.fail(status, __LINE__);
    }
    tbs_dbid_t master = 0;
    if (const tbs_status_t status = obj_get_master(vobh, hlink, 1, &master); status != TBS_ST_OK) {
        return level.fail(status, __LINE__);
    }
    removed->oid = found.arrow.hlink;
    removed->master = master;
    removed->type = found.arrow.type;
    removed->from = found.from;
    removed->to = found.to;
    return level.end();
}

extern "C" tbs_status_t hlink_restore(vob_vob_h_t vobh, const hlink_removed_t *removed, tbs_dbid_t *hlink) {
    constexpr const char *routine = "hlink_restore";
    vob_read::trace_called(kModule, routine);
    if (hlink != nullptr) *hlink = 0;
    if (removed == nullptr || removed->type == 0) return vob_read::invalid_arg(kModule, routine, __LINE__);
    vob_read::Level level(vobh, kModule, routine);
    if (const tbs_status_t status = level.start_write(); status != TBS_ST_OK) return status;
    tbs_oid_t vob{};
    tbs_oid_t from{};
    tbs_oid_t to{};
    if (const tbs_status_t status = map_get_vob_oid(vobh, &vob); status != TBS_ST_OK) {
        return level.fail(status, __LINE__);
    }
    if (removed->from != 0) {
        if (const tbs_status_t status = map_obj_get_oid(vobh, removed->from, &from); status != TBS_ST_OK) {
            return level.fail(status, __LINE__);
        }
    }
    if (removed->to != 0) {
        if (const tbs_status_t status = map_obj_get_oid(vobh, removed->to, &to); status != TBS_ST_OK) {
            return level.fail(status, __LINE__);
        }
    }
    db_dbid_t made = 0;
    if (const db_status_t db_status = db_obj_create(level.dbh(), &removed->oid, VOB_MTYPE_HLINK, nullptr,
                                                    removed->type, removed->master, nullptr, &made);
        db_status != DB_OK) {
        return level.fail_db(db_status, __LINE__);
    }
    db_dbid_t arrow = 0;
    if (const db_status_t db_status =
            db_arrow_create(level.dbh(), removed->type, &vob, &removed->oid, removed->from != 0 ? &vob : &TBS_OID_NULL, &from,
                            removed->to != 0 ? &vob : &TBS_OID_NULL, &to, &arrow);
        db_status != DB_OK) {
        return level.fail_db(db_status, __LINE__);
    }
    map_oid_cache_enter(vobh, made, &removed->oid);
    map_mtype_cache_enter(vobh, made, VOB_MTYPE_HLINK);
    if (hlink != nullptr) return level.end_with(hlink, made);
    return level.end();
}
