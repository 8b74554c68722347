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
constexpr int kWkGlobalDefinition = 24;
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

// The dbid of an end named by oid in vobh; 0 for a missing end or one in another VOB.
tbs_status_t local_end(vob_vob_h_t vobh, const tbs_oid_t &vob, const tbs_oid_t &object, const tbs_oid_t &own_vob,
                       tbs_dbid_t *dbid) {
    *dbid = 0;
    if (tbs_oid_eq(&object, &TBS_OID_NULL) || !tbs_oid_eq(&vob, &own_vob)) return TBS_ST_OK;
    return map_obj_oid_to_dbid(vobh, &object, dbid);
}

// The arrow behind handle with the ends that lie in vobh as dbids (0 for the others).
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
    if (const tbs_status_t status = local_end(vobh, out->arrow.from_vob, out->arrow.from_obj, own, &out->from);
        status != TBS_ST_OK) {
        return status;
    }
    return local_end(vobh, out->arrow.to_vob, out->arrow.to_obj, own, &out->to);
}

// The flags a deletion runs with.
struct Flags {
    int no_mastership = 0;
    int internal = 0;
    bool by_handle = false;
};

// The access checks of the arrow's ends in vobh, the hyperlink dbid handed with the from-end.
tbs_status_t check_ends(vob_vob_h_t vobh, const LocalArrow &found, tbs_dbid_t hlink, const Flags &flags,
                        int *remote_owner) {
    if (found.from != 0) {
        if (const tbs_status_t status =
                acc_check_modify_hlink(kOpRmhlink, vobh, found.from, found.arrow.type, hlink, flags.no_mastership,
                                       flags.by_handle ? 1 : 0, flags.internal, 1, remote_owner);
            status != TBS_ST_OK) {
            return status;
        }
    }
    if (found.to != 0) {
        return acc_check_modify_hlink(kOpRmhlink, vobh, found.to, found.arrow.type, 0, flags.no_mastership,
                                      flags.by_handle ? 1 : 0, flags.internal, 0, remote_owner);
    }
    return TBS_ST_OK;
}

// Clears the local-copy flag of a GlobalDefinition hyperlink's from-end in vobh.
tbs_status_t undo_global_definition(vob_vob_h_t vobh, const LocalArrow &found) {
    if (found.from == 0) return TBS_ST_OK;
    int index = 0;
    if (const tbs_status_t status = obj_find_wkobj(vobh, found.arrow.type, &index); status != TBS_ST_OK) return status;
    if (index != kWkGlobalDefinition) return TBS_ST_OK;
    return obj_set_flag(vobh, found.from, OBJ_FLAG_LOCAL, 0);
}

// The "rmhlink" events on the arrow's ends in vobh.
tbs_status_t record_end_events(vob_vob_h_t vobh, const LocalArrow &found, const vob_event_info_t *event,
                               const std::string &comment, tbs_dbid_t *recorded) {
    if (event == nullptr) return TBS_ST_OK;
    for (const tbs_dbid_t end : {found.from, found.to}) {
        if (end == 0) continue;
        if (const tbs_status_t status = vob_write::record_event(vobh, end, VOB_EVKIND_MODIFY_MD, kOpRmhlink, event,
                                                                comment.c_str(), recorded, found.arrow.type);
            status != TBS_ST_OK) {
            return status;
        }
    }
    return TBS_ST_OK;
}

// The arrow behind handle in write's VOB: the access checks of its ends here (hlink handed
// with the from-end), the arrow, its side effect and the "rmhlink" events on its ends. A
// failure aborts write.
tbs_status_t remove_arrow(vob_write::LoggedWrite &write, vob_vob_h_t vobh, tbs_dbid_t handle, tbs_dbid_t hlink,
                          const Flags &flags, const vob_event_info_t *event, const std::string &comment,
                          LocalArrow *found, tbs_dbid_t *recorded) {
    if (const tbs_status_t status = read_local_arrow(vobh, handle, found); status != TBS_ST_OK) {
        return write.fail(status, __LINE__);
    }
    int remote_owner = 1;
    if (const tbs_status_t status = check_ends(vobh, *found, hlink, flags, &remote_owner); status != TBS_ST_OK) {
        return write.fail(status, __LINE__);
    }
    if (const db_status_t db_status = db_arrow_delete(write.dbh(), handle); db_status != DB_OK) {
        return write.fail_db(db_status, __LINE__);
    }
    if (const tbs_status_t status = undo_global_definition(vobh, *found); status != TBS_ST_OK) {
        return write.fail(status, __LINE__);
    }
    if (const tbs_status_t status = record_end_events(vobh, *found, event, comment, recorded); status != TBS_ST_OK) {
        return write.fail(status, __LINE__);
    }
    return TBS_ST_OK;
}

// Removes the half-link behind handle in write's VOB (the hyperlink object lies elsewhere or
// cannot be reached): the access checks of its ends here, the arrow, its side effect, the end
// events and the entry.
tbs_status_t remove_half_link(vob_write::LoggedWrite &write, vob_vob_h_t vobh, tbs_dbid_t handle, const Flags &flags,
                              const vob_event_info_t *event, const std::string &comment, bool log) {
    LocalArrow found;
    tbs_dbid_t recorded = 0;
    if (const tbs_status_t status = remove_arrow(write, vobh, handle, 0, flags, event, comment, &found, &recorded);
        status != TBS_ST_OK) {
        return status;
    }
    vob_oplog_data_t body{};
    body.op = VOB_OPLOG_OP_RMHLINK;
    body.body.rmhlink.hlink_oid = found.arrow.hlink;
    if (const tbs_status_t status = write.append(body, recorded, log); status != TBS_ST_OK) {
        return write.fail(status, __LINE__);
    }
    return write.end();
}

// The far side of a live deletion across VOBs: the half-link in the far VOB, in a write of its
// own there, committed before the home VOB is written.
tbs_status_t delete_far_side(vob_vob_h_t far, tbs_dbid_t handle, const Flags &flags, const vob_event_info_t *event,
                             const std::string &comment, bool log) {
    vob_write::LoggedWrite there(far, kModule, "hlink_delete", nullptr);
    if (const tbs_status_t status = there.start(); status != TBS_ST_OK) return status;
    return remove_half_link(there, far, handle, flags, event, comment, log);
}

// What a live deletion learns of the hyperlink before it writes: its VOB and dbid there, and
// the far VOB's arrow when the far end lies in another VOB that holds one (else null).
struct Located {
    vob_vob_h_t home = nullptr;
    tbs_dbid_t hlink = 0;
    vob_vob_h_t far = nullptr;
    tbs_dbid_t far_arrow = 0;
};

// Reads the hyperlink's info (other VOBs quietly with this_vob_only), orients it on home and
// refuses, unless by handle, a hyperlink one of whose objects cannot be reached.
tbs_status_t locate(const hlink_info_t &info, bool by_handle, int this_vob_only, Located *out) {
    const bool home_is_from = info.from_vobh == out->home || (info.from_vobh == nullptr && info.to_vobh != out->home);
    const int home_unavailable = home_is_from ? info.from_unavailable : info.to_unavailable;
    const int far_unavailable = home_is_from ? info.to_unavailable : info.from_unavailable;
    if (!by_handle &&
        (info.hlink_unavailable != 0 || home_unavailable != 0 || (far_unavailable != 0 && info.no_far_arrow == 0))) {
        imsg_print(IMSG_ERROR, _hlink_vob_msg_table_adr(), HLINK_MSG_DELETE_UNAVAILABLE);
        return TBS_ST_FAILED;
    }
    const vob_vob_h_t far = home_is_from ? info.to_vobh : info.from_vobh;
    const hlink_arrow_t *far_arrow = home_is_from ? info.to_arrow : info.from_arrow;
    if (this_vob_only != 0 || far == nullptr || far == out->home || info.no_far_arrow != 0 || far_arrow == nullptr) {
        return TBS_ST_OK;
    }
    out->far = far;
    out->far_arrow = far_arrow->arrow;
    return TBS_ST_OK;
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
    Flags flags{no_mastership, internal, handle != 0};
    std::string removed_comment;
    std::string destroyed_comment;

    // A live deletion reads the hyperlink across its VOBs before any write (such reads
    // suspend the transaction open on the VOB) and removes the far side first.
    if (entry == nullptr) {
        hlink_info_t info{};
        const tbs_status_t read = flags.by_handle ? hlink_hlinkh_get_info(vobh, handle, STG_AREA_HEAP, 1, &info)
                                                  : hlink_get_info(vobh, hlink, STG_AREA_HEAP, this_vob_only, &info);
        if (read != TBS_ST_OK) return read;
        Located located;
        located.home = flags.by_handle ? info.hlink_vobh : vobh;
        located.hlink = flags.by_handle ? info.hlink : hlink;
        tbs_status_t status = TBS_ST_OK;
        if (located.home != nullptr) status = locate(info, flags.by_handle, this_vob_only, &located);
        hlink_free_hlink_info(&info);
        if (status != TBS_ST_OK) return status;
        if (located.home == nullptr) {
            // The hyperlink object cannot be reached: only the half-link here goes.
            vob_write::LoggedWrite write(vobh, kModule, routine, nullptr);
            if (const tbs_status_t started = write.start(); started != TBS_ST_OK) return started;
            return remove_half_link(write, vobh, handle, flags, event, std::string(), log != 0);
        }
        char idstr[kIdstrSize] = "";
        if (const tbs_status_t got = hlink_get_idstr(located.home, located.hlink, sizeof idstr, idstr);
            got != TBS_ST_OK) {
            return got;
        }
        if (this_vob_only == 0) removed_comment = std::string("Removed hyperlink \"") + idstr + "\".";
        destroyed_comment = std::string("Destroyed hyperlink \"") + idstr + "\".\n";
        if (located.far != nullptr) {
            if (const tbs_status_t far =
                    hlink_internal::in_vob(vobh, located.far, [&] {
                        return delete_far_side(located.far, located.far_arrow, flags, event, removed_comment,
                                               log != 0);
                    });
                far != TBS_ST_OK) {
                return far;
            }
        }
        // By a handle of another VOB the deletion goes on in the hyperlink's own VOB.
        vobh = located.home;
        hlink = located.hlink;
    }

    vob_write::LoggedWrite write(vobh, kModule, routine, entry);
    if (const tbs_status_t status = write.start(); status != TBS_ST_OK) return status;
    tbs_oid_t hlink_oid{};
    if (write.replaying()) {
        if (const tbs_status_t status = write.admit(); status != TBS_ST_OK) return write.fail(status, __LINE__);
        hlink_oid = write.body().body.rmhlink.hlink_oid;
        event = write.event();
        flags.no_mastership = 1;
        flags.internal = 1;
        if (const tbs_status_t status = hlink_find_arrow(vobh, &hlink_oid, &handle); status == TBS_ST_NOT_FOUND) {
            // No arrow of it here: remembered as the null identifier with last byte 2.
            tbs_oid_t marker{};
            marker.bytes[sizeof marker.bytes - 1] = 2;
            oplog_save_missing_oid(&marker);
            return write.fail(TBS_ST_OPLOG_NO_REPLICA, __LINE__);
        } else if (status != TBS_ST_OK) {
            return write.fail(status, __LINE__);
        }
        if (const tbs_status_t status = map_obj_oid_to_dbid(vobh, &hlink_oid, &hlink); status == TBS_ST_NOT_FOUND) {
            // The hyperlink object lies in another VOB: only the half-link here goes.
            return remove_half_link(write, vobh, handle, flags, event, std::string(), true);
        } else if (status != TBS_ST_OK) {
            return write.fail(status, __LINE__);
        }
    } else {
        if (const tbs_status_t status = map_obj_get_oid(vobh, hlink, &hlink_oid); status != TBS_ST_OK) {
            return write.fail(status, __LINE__);
        }
        if (const tbs_status_t status = hlink_find_arrow(vobh, &hlink_oid, &handle); status != TBS_ST_OK) {
            return write.fail(status, __LINE__);
        }
    }
    LocalArrow found;
    tbs_dbid_t recorded = 0;
    if (const tbs_status_t status =
            remove_arrow(write, vobh, handle, hlink, flags, event, removed_comment, &found, &recorded);
        status != TBS_ST_OK) {
        return status;
    }
    const tbs_dbid_t type = found.arrow.type;
    if (event != nullptr) {
        tbs_dbid_t vob_object = 0;
        if (const tbs_status_t status = map_get_wk_obj(vobh, MAP_WKOBJ_VOB, &vob_object); status != TBS_ST_OK) {
            return write.fail(status, __LINE__);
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
