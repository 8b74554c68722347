// Hyperlink writes: creation and deletion of a hyperlink inside its VOB, and putting one back.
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

using hlink_internal::kModule;

namespace {

constexpr vob_op_t kOpRmhlink = 25;
constexpr size_t kIdstrSize = 1024;
constexpr int kWkChange = 25;
constexpr int kChangeSetsLevel = 7;

// The type of the VOB of a Change hyperlink's from-end (its activity): a process VOB (1) and a
// project VOB (2) keep change sets; any other type cannot hold one: internal error, 1001.
tbs_status_t change_vob_type(vob_vob_h_t vobh, int *type) {
    if (const tbs_status_t status = map_get_vob_type(vobh, type); status != TBS_ST_OK) return status;
    if (*type == MAP_VOB_PROCESS || *type == MAP_VOB_PROJECT) return TBS_ST_OK;
    tbs_log_int_error(kModule.tag, _vob_vob_msg_table_adr(), VOB_MSG_UNKNOWN_VOB_TYPE, kModule.source, __LINE__, 0,
                      *type);
    return TBS_ST_FAILED;
}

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

namespace {

constexpr vob_op_t kOpMkhlink = 21;
constexpr int kLevelStoredFstat = 2;
constexpr int kLevelOlderFstat = 1;

// Whether hyperlinks with an end of this meta type are logged.
bool logged_kind(vob_mtype_t mtype) {
    switch (mtype) {
    case 4: case 9: case 12: case 17: case 19: case 21: case 22: case 23: case 26:
        return false;
    default:
        return mtype >= 1 && mtype <= 44;
    }
}

// Well-known hyperlink types whose creation changes the ends (timelines, flags, activities):
// not handled yet.
bool has_side_effects(int index) {
    return index == 23 || index == 24 || index == 26 || index == 32 || (index >= 28 && index <= 31);
}

// The indices whose well-known object is a hyperlink type.
bool is_hltype_index(int index) {
    switch (index) {
    case 13: case 23: case 24: case 25: case 26: case 27: case 28: case 29: case 30: case 31: case 32: case 35:
    case 36: case 66: case 67: case 68: case 69: case 76:
        return true;
    default:
        return false;
    }
}

// The "mkhlink" entry of a new hyperlink in the layout of the VOB's feature level.
tbs_status_t fill_mkhlink(vob_vob_h_t vobh, const tbs_oid_t &vob, const tbs_oid_t &hlink, const tbs_oid_t &type,
                          const tbs_oid_t &from, const tbs_oid_t &to, const tbs_fstat_db_t &fstat, bool preserve,
                          const struct timeval &when, vob_oplog_data_t *body) {
    int feature_level = 0;
    if (const tbs_status_t status = map_get_feature_level(vobh, &feature_level); status != TBS_ST_OK) return status;
    vob_oplog_mkhlink_t &record = body->body.mkhlink;
    record.hlink_vob_oid = vob;
    record.hlink_oid = hlink;
    record.from_vob_oid = tbs_oid_eq(&from, &TBS_OID_NULL) ? TBS_OID_NULL : vob;
    record.from_obj_oid = from;
    record.from_type_oid = type;
    record.from_text = const_cast<char *>("");
    record.to_vob_oid = tbs_oid_eq(&to, &TBS_OID_NULL) ? TBS_OID_NULL : vob;
    record.to_obj_oid = to;
    record.to_type_oid = tbs_oid_eq(&to, &TBS_OID_NULL) ? TBS_OID_NULL : type;
    record.to_text = const_cast<char *>("");
    record.create_time = when.tv_sec;
    if (feature_level >= kLevelStoredFstat) {
        body->op = VOB_OPLOG_OP_MKHLINK;
        return oplog_set_fstat_db(vobh, &fstat, preserve ? 1 : 0, &record.fstat_db);
    }
    if (feature_level >= kLevelOlderFstat) {
        body->op = VOB_OPLOG_OP_MKHLINK_V3;
        return oplog_set_fstat(vobh, &fstat, preserve ? 1 : 0, &record.fstat);
    }
    body->op = VOB_OPLOG_OP_MKHLINK_V0;
    return TBS_ST_OK;
}

// A rule that failed: a warning passed over with warn_only, else an error and 1001.
tbs_status_t refuse(bool warn_only, int message, const char *name) {
    imsg_print(warn_only ? IMSG_WARNING : IMSG_ERROR, _hlink_vob_msg_table_adr(), message, name);
    return warn_only ? TBS_ST_OK : TBS_ST_FAILED;
}

// Cycles are allowed for these predefined types.
bool may_cycle(int index) { return index == 13 || index == 36 || index == 76; }

// The rules of a predefined hyperlink type (index non-zero) between from and to in vobh (0: a
// missing end) before anything is written.
tbs_status_t check_predefined(vob_vob_h_t vobh, tbs_dbid_t type, int index, tbs_dbid_t from, tbs_dbid_t to,
                              bool warn_only, int internal) {
    char name[HLINK_TYPE_DISPLAY_SIZE];
    hlink_type_display_name(type, vobh, name);
    if (from == 0 || to == 0) {
        if (const tbs_status_t status = refuse(warn_only, HLINK_MSG_NULL_END, name); status != TBS_ST_OK) {
            return status;
        }
    } else {
        vob_vob_h_t found_vobh = nullptr;
        tbs_dbid_t found = 0;
        const tbs_status_t status = obj_find_wk_hlink(vobh, from, vobh, to, index, &found_vobh, &found);
        if (status == TBS_ST_OK) {
            if (const tbs_status_t refused = refuse(warn_only, HLINK_MSG_ONCE, name); refused != TBS_ST_OK) {
                return refused;
            }
        } else if (status != TBS_ST_NOT_FOUND) {
            return status;
        }
        int circular = 0;
        if (!may_cycle(index)) {
            if (const tbs_status_t searched = hlink_check_circular(index, vobh, from, vobh, to, &circular);
                searched != TBS_ST_OK) {
                return searched;
            }
        }
        if (circular != 0) {
            if (const tbs_status_t refused = refuse(warn_only, HLINK_MSG_CIRCULAR, name); refused != TBS_ST_OK) {
                return refused;
            }
        }
    }
    return hlink_check_pfl_internal(type, vobh, index, internal, 1);
}

}  // namespace

extern "C" tbs_status_t hlink_create_loggable(vob_vob_h_t vobh, tbs_dbid_t first, tbs_dbid_t home_type,
                                              const char *first_text, vob_vob_h_t other_vobh, tbs_dbid_t second,
                                              tbs_dbid_t other_type, const char *second_text, int to_first,
                                              int unidirectional, int type_acquire, int no_comment, int warn_only,
                                              int internal, const vob_event_info_t *event,
                                              const vob_oplog_entry_t *entry, int log, tbs_dbid_t *hlink) {
    constexpr const char *routine = "hlink_create_loggable";
    vob_read::trace_called(kModule, routine);
    (void)other_type;  // one VOB: the home type serves both ends
    if (hlink != nullptr) *hlink = 0;
    if (hlink == nullptr || (entry == nullptr && (first == 0 || home_type == 0 || event == nullptr ||
                                                  (other_vobh == nullptr) != (second == 0)))) {
        return vob_read::invalid_arg(kModule, routine, __LINE__);
    }
    // Present form: a local hyperlink inside one VOB, without texts, of a type whose creation
    // has no side effects on its ends; replay, other VOBs, texts and type acquisition come
    // with the rest of the hyperlink writes.
    const bool texts = (first_text != nullptr && first_text[0] != '\0') ||
                       (second_text != nullptr && second_text[0] != '\0');
    if (entry != nullptr || (other_vobh != nullptr && other_vobh != vobh) || texts || type_acquire != 0 ||
        unidirectional != 0) {
        return vob_read::internal_error(kModule, __LINE__);
    }
    vob_write::LoggedWrite write(vobh, kModule, routine, nullptr);
    if (const tbs_status_t status = write.start(); status != TBS_ST_OK) return status;
    int index = 0;
    if (const tbs_status_t status = obj_find_wkobj(vobh, home_type, &index); status != TBS_ST_OK) {
        return write.fail(status, __LINE__);
    }
    if (index != 0) {
        const tbs_dbid_t from_end = to_first != 0 ? second : first;
        const tbs_dbid_t to_end = to_first != 0 ? first : second;
        if (const tbs_status_t status =
                check_predefined(vobh, home_type, index, from_end, to_end, warn_only != 0, internal);
            status != TBS_ST_OK) {
            return write.fail(status, __LINE__);
        }
    }
    if (has_side_effects(index)) return write.fail(vob_read::internal_error(kModule, __LINE__), __LINE__);
    if (index == kWkChange) {
        // A project VOB's change set is written by the caller; a process VOB's count is
        // raised by the activities of the process model.
        int vob_type = 0;
        if (const tbs_status_t status = change_vob_type(vobh, &vob_type); status != TBS_ST_OK) {
            return write.fail(status, __LINE__);
        }
    }
    tbs_oid_t oid{};
    tbs_oid_t vob{};
    tbs_oid_t type_oid{};
    tbs_oid_t first_oid{};
    tbs_oid_t second_oid{};
    vob_mtype_t first_mtype = 0;
    vob_mtype_t second_mtype = 0;
    tbs_status_t status = ob_gen_oid(vobh, &oid);
    if (status == TBS_ST_OK) status = map_get_vob_oid(vobh, &vob);
    if (status == TBS_ST_OK) status = map_obj_get_oid(vobh, home_type, &type_oid);
    if (status == TBS_ST_OK) status = map_obj_get_oid(vobh, first, &first_oid);
    if (status == TBS_ST_OK) status = map_obj_get_mtype(vobh, first, &first_mtype);
    if (status == TBS_ST_OK && second != 0) status = map_obj_get_oid(vobh, second, &second_oid);
    if (status == TBS_ST_OK && second != 0) status = map_obj_get_mtype(vobh, second, &second_mtype);
    if (status != TBS_ST_OK) return write.fail(status, __LINE__);
    const bool logged = logged_kind(first_mtype) && (second == 0 || logged_kind(second_mtype));
    const tbs_oid_t &from = to_first != 0 ? second_oid : first_oid;
    const tbs_oid_t &to = to_first != 0 ? first_oid : second_oid;

    tbs_dbid_t master = 0;
    if (const tbs_status_t read = write.local_replica(&master); read != TBS_ST_OK) return write.fail(read, __LINE__);
    bool preserve = false;
    if (const tbs_status_t read = write.preserves_identities(master, &preserve); read != TBS_ST_OK) {
        return write.fail(read, __LINE__);
    }
    tbs_fstat_db_t fstat{};
    fstat.owner = CREDUTL_SID_NOBODY;
    fstat.group = CREDUTL_SID_NOBODY;
    if (const tbs_status_t owned = write.new_object_owner(preserve, &fstat); owned != TBS_ST_OK) {
        return write.fail(owned, __LINE__);
    }
    tbs_dbid_t made = 0;
    if (const tbs_status_t created =
            obj_create_with_oid(vobh, &oid, nullptr, VOB_MTYPE_HLINK, home_type, master, event, &fstat, &made, nullptr);
        created != TBS_ST_OK) {
        return write.fail(created, __LINE__);
    }
    db_dbid_t arrow = 0;
    const tbs_oid_t &from_vob = tbs_oid_eq(&from, &TBS_OID_NULL) ? TBS_OID_NULL : vob;
    const tbs_oid_t &to_vob = tbs_oid_eq(&to, &TBS_OID_NULL) ? TBS_OID_NULL : vob;
    if (const db_status_t db_status = db_arrow_create(write.dbh(), home_type, &vob, &oid, &from_vob, &from, &to_vob,
                                                      &to, &arrow);
        db_status != DB_OK) {
        return write.fail_db(db_status, __LINE__);
    }
    std::string comment;
    if (no_comment == 0) {
        char idstr[kIdstrSize];
        if (const tbs_status_t read = hlink_get_idstr(vobh, made, sizeof idstr, idstr); read != TBS_ST_OK) {
            return write.fail(read, __LINE__);
        }
        comment = std::string("Attached hyperlink \"") + idstr + "\".";
    }
    tbs_dbid_t event_dbid = 0;
    for (const tbs_dbid_t end : {first, second}) {
        if (end == 0) continue;
        tbs_dbid_t recorded = 0;
        if (const tbs_status_t added = obj_add_event_com(vobh, end, VOB_EVKIND_MODIFY_MD, kOpMkhlink, home_type, event,
                                                         comment.c_str(), 2, &recorded);
            added != TBS_ST_OK) {
            return write.fail(added, __LINE__);
        }
        if (end == first) event_dbid = recorded;
    }
    vob_oplog_data_t body{};
    if (logged && log != 0) {
        if (const tbs_status_t filled = fill_mkhlink(vobh, vob, oid, type_oid, from, to, fstat, preserve, event->time,
                                                     &body);
            filled != TBS_ST_OK) {
            return write.fail(filled, __LINE__);
        }
    }
    if (const tbs_status_t appended = write.append(body, event_dbid, logged && log != 0); appended != TBS_ST_OK) {
        return write.fail(appended, __LINE__);
    }
    if (const tbs_status_t ended = write.end(); ended != TBS_ST_OK) return ended;
    *hlink = made;
    return TBS_ST_OK;
}

extern "C" tbs_status_t hlink_create(vob_vob_h_t vobh, tbs_dbid_t first, tbs_dbid_t home_type, const char *first_text,
                                     vob_vob_h_t other_vobh, tbs_dbid_t second, tbs_dbid_t other_type,
                                     const char *second_text, int to_first, int unidirectional, int type_acquire,
                                     int no_comment, int warn_only, int internal, const vob_event_info_t *event,
                                     const vob_oplog_entry_t *entry, tbs_dbid_t *hlink) {
    return hlink_create_loggable(vobh, first, home_type, first_text, other_vobh, second, other_type, second_text,
                                 to_first, unidirectional, type_acquire, no_comment, warn_only, internal, event, entry,
                                 1, hlink);
}

extern "C" tbs_status_t hlink_create_wk(vob_vob_h_t vobh, tbs_dbid_t from, vob_vob_h_t other_vobh, tbs_dbid_t to,
                                        int index, const vob_event_info_t *event, tbs_dbid_t *hlink) {
    constexpr const char *routine = "hlink_create_wk";
    vob_read::trace_called(kModule, routine);
    if (hlink != nullptr) *hlink = 0;
    if (vobh == nullptr || from == 0 || other_vobh == nullptr || to == 0 || hlink == nullptr ||
        !is_hltype_index(index)) {
        return vob_read::invalid_arg(kModule, routine, __LINE__);
    }
    const bool home_open = map_db_trans_in_progress(vobh) != 0;
    const bool other_open = map_db_trans_in_progress(other_vobh) != 0;
    // Both transactions cannot be set aside at once.
    if (home_open && other_open) return vob_read::internal_error(kModule, __LINE__);
    // The one transaction open is committed while the hyperlink is made, and started again at
    // its levels afterwards.
    hlink_internal::SuspendedTrans suspended(home_open ? vobh : other_open ? other_vobh : nullptr);
    if (suspended.status() != TBS_ST_OK) return suspended.status();
    tbs_dbid_t home_type = 0;
    tbs_dbid_t other_type = 0;
    if (const tbs_status_t status = map_get_wk_obj(vobh, index, &home_type); status != TBS_ST_OK) return status;
    if (other_vobh == vobh) {
        other_type = home_type;
    } else if (const tbs_status_t status = map_get_wk_obj(other_vobh, index, &other_type); status != TBS_ST_OK) {
        return status;
    }
    tbs_dbid_t made = 0;
    if (const tbs_status_t status = hlink_create(vobh, from, home_type, nullptr, other_vobh, to, other_type, nullptr, 0,
                                                 0, 0, 0, 0, 1, event, nullptr, &made);
        status != TBS_ST_OK) {
        return status;
    }
    if (const tbs_status_t status = suspended.resume(); status != TBS_ST_OK) return status;
    *hlink = made;
    return TBS_ST_OK;
}
