// Hyperlink writes: deletion of a hyperlink inside its VOB, and putting one back.
#include <string>

#include "../write_frame.h"
#include "dbwirelib/db_label_procs.h"
#include "dbwirelib/db_object_procs.h"
#include "hlink_internal.h"
#include "tbssvclib/tbs_ids.h"
#include "vobstorlib/acc_vtree.h"
#include "vobstorlib/hlink_w.h"
#include "vobstorlib/map_obj.h"
#include "vobstorlib/obj_perm.h"
#include "vobstorlib/obj.h"
#include "vobstorlib/obj_w.h"
#include "vobstorlib/obj_rel.h"
#include "vobstorlib/ob.h"
#include "vobstorlib/hlink.h"
#include "vobstorlib/map_mode.h"
#include "vobstorlib/pfl_activity.h"
#include "kssvclib/credutl.h"
#include "../replay_row.h"

using hlink_internal::kModule;

namespace {

constexpr vob_op_t kOpRmhlink = 25;
constexpr size_t kIdstrSize = 1024;
constexpr int kWkChange = 25;
constexpr int kChangeSetsLevel = 7;

using hlink_internal::change_vob_type;

// A Change hyperlink from activity is being deleted: from feature level 7 a project VOB's
// change set keeps its committed entries of the arrow as placeholders and drops its pending
// ones. The legacy change sets (below level 7, and the count of a process VOB) are kept by the
// activities of the process model.
tbs_status_t forget_change(vob_vob_h_t vobh, tbs_dbid_t activity, tbs_dbid_t arrow) {
    int type = 0;
    if (const tbs_status_t status = change_vob_type(vobh, &type); status != TBS_ST_OK) return status;
    if (type != MAP_VOB_PROJECT) return TBS_ST_OK;
    int level = 0;
    if (const tbs_status_t status = map_get_feature_level(vobh, &level); status != TBS_ST_OK) return status;
    if (level < kChangeSetsLevel) return TBS_ST_OK;
    return pfl_activity_cset_delete_ent(vobh, activity, arrow);
}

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
    const int named = (hlink != 0 ? 1 : 0) + (handle != 0 ? 1 : 0) + (entry != nullptr ? 1 : 0);
    if (named != 1) return vob_read::invalid_arg(kModule, routine, __LINE__);
    const bool by_handle = handle != 0;

    vob_write::LoggedWrite write(vobh, kModule, routine, entry);
    if (const tbs_status_t status = write.start(); status != TBS_ST_OK) return status;
    tbs_oid_t hlink_oid{};
    if (write.replaying()) {
        if (const tbs_status_t status = write.admit(); status != TBS_ST_OK) return write.fail(status, __LINE__);
        hlink_oid = write.body().body.rmhlink.hlink_oid;
        event = write.event();
        no_mastership = 1;
        internal = 1;
        this_vob_only = 1;
        if (const tbs_status_t status = hlink_find_arrow(vobh, &hlink_oid, &handle); status == TBS_ST_NOT_FOUND) {
            // No arrow of it here: remembered as the null identifier with last byte 2.
            tbs_oid_t marker{};
            marker.bytes[sizeof marker.bytes - 1] = 2;
            oplog_save_missing_oid(&marker);
            return write.fail(TBS_ST_OPLOG_NO_REPLICA, __LINE__);
        } else if (status != TBS_ST_OK) {
            return write.fail(status, __LINE__);
        }
        // A half-link whose hyperlink object lies elsewhere is not replayed yet.
        if (const tbs_status_t status = map_obj_oid_to_dbid(vobh, &hlink_oid, &hlink); status == TBS_ST_NOT_FOUND) {
            return write.fail(vob_read::internal_error(kModule, __LINE__), __LINE__);
        } else if (status != TBS_ST_OK) {
            return write.fail(status, __LINE__);
        }
    } else if (!by_handle) {
        if (const tbs_status_t status = map_obj_get_oid(vobh, hlink, &hlink_oid); status != TBS_ST_OK) {
            return write.fail(status, __LINE__);
        }
        if (const tbs_status_t status = hlink_find_arrow(vobh, &hlink_oid, &handle); status != TBS_ST_OK) {
            return write.fail(status, __LINE__);
        }
    }
    LocalArrow found;
    if (const tbs_status_t status = read_local_arrow(vobh, handle, &found); status != TBS_ST_OK) {
        return write.fail(status, __LINE__);
    }
    if (by_handle) {
        hlink_oid = found.arrow.hlink;
        if (const tbs_status_t status = map_obj_oid_to_dbid(vobh, &hlink_oid, &hlink); status != TBS_ST_OK) {
            return write.fail(status, __LINE__);
        }
    }
    const tbs_dbid_t type = found.arrow.type;
    // The history names the hyperlink by its identity string, read while it still exists.
    std::string removed_comment;
    std::string destroyed_comment;
    if (this_vob_only == 0 || !write.replaying()) {
        char idstr[kIdstrSize] = "";
        if (const tbs_status_t status = hlink_get_idstr(vobh, hlink, sizeof idstr, idstr); status != TBS_ST_OK) {
            return write.fail(status, __LINE__);
        }
        if (this_vob_only == 0) removed_comment = std::string("Removed hyperlink \"") + idstr + "\".";
        if (!write.replaying()) destroyed_comment = std::string("Destroyed hyperlink \"") + idstr + "\".\n";
    }
    int remote_owner = 1;
    if (found.from != 0) {
        if (const tbs_status_t status = acc_check_modify_hlink(kOpRmhlink, vobh, found.from, type, hlink,
                                                               no_mastership, by_handle ? 1 : 0, internal, 1,
                                                               &remote_owner);
            status != TBS_ST_OK) {
            return write.fail(status, __LINE__);
        }
    }
    if (found.to != 0) {
        if (const tbs_status_t status = acc_check_modify_hlink(kOpRmhlink, vobh, found.to, type, 0, no_mastership,
                                                               by_handle ? 1 : 0, internal, 0, &remote_owner);
            status != TBS_ST_OK) {
            return write.fail(status, __LINE__);
        }
    }
    if (const db_status_t db_status = db_arrow_delete(write.dbh(), handle); db_status != DB_OK) {
        return write.fail_db(db_status, __LINE__);
    }
    tbs_dbid_t recorded = 0;
    if (event != nullptr) {
        tbs_dbid_t vob_object = 0;
        if (const tbs_status_t status = map_get_wk_obj(vobh, MAP_WKOBJ_VOB, &vob_object); status != TBS_ST_OK) {
            return write.fail(status, __LINE__);
        }
        for (const tbs_dbid_t end : {found.from, found.to}) {
            if (end == 0) continue;
            if (const tbs_status_t status = vob_write::record_event(vobh, end, VOB_EVKIND_MODIFY_MD, kOpRmhlink, event,
                                                                    removed_comment.c_str(), &recorded, type);
                status != TBS_ST_OK) {
                return write.fail(status, __LINE__);
            }
        }
        if (const tbs_status_t status = vob_write::record_event(vobh, vob_object, VOB_EVKIND_DESTROY_SUBOBJ, kOpRmhlink,
                                                                event, destroyed_comment.c_str(), &recorded, type);
            status != TBS_ST_OK) {
            return write.fail(status, __LINE__);
        }
    }
    int index = 0;
    if (const tbs_status_t status = obj_find_wkobj(vobh, type, &index); status != TBS_ST_OK) {
        return write.fail(status, __LINE__);
    }
    if (index == kWkChange && found.from != 0) {
        if (const tbs_status_t status = forget_change(vobh, found.from, handle); status != TBS_ST_OK) {
            return write.fail(status, __LINE__);
        }
    }
    if (const tbs_status_t status = obj_delete(vobh, hlink, event); status != TBS_ST_OK) {
        return write.fail(status, __LINE__);
    }
    // The entry carries the event of the VOB object, which outlives the hyperlink.
    vob_oplog_data_t body{};
    body.op = VOB_OPLOG_OP_RMHLINK;
    body.body.rmhlink.hlink_oid = hlink_oid;
    if (const tbs_status_t status = write.append(body, recorded, log != 0); status != TBS_ST_OK) {
        return write.fail(status, __LINE__);
    }
    return write.end();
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

namespace hlink_internal {

tbs_status_t change_vob_type(vob_vob_h_t vobh, int *type) {
    if (const tbs_status_t status = map_get_vob_type(vobh, type); status != TBS_ST_OK) return status;
    if (*type == MAP_VOB_PROCESS || *type == MAP_VOB_PROJECT) return TBS_ST_OK;
    tbs_log_int_error(kModule.tag, _vob_vob_msg_table_adr(), VOB_MSG_UNKNOWN_VOB_TYPE, kModule.source, __LINE__, 0,
                      *type);
    return TBS_ST_FAILED;
}

}  // namespace hlink_internal

// Replay of received entries by the writes above.
VOB_REPLAY_ROW({49}, {.write = [](const vob_replay::Call &call) {
                   return hlink_delete(call.vobh, 0, 0, 0, 0, 0, 0, nullptr, call.entry, 1);
               }});
