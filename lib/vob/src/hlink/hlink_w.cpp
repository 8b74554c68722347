// Hyperlink writes: deletion of a hyperlink inside its VOB, and putting one back.
#include <string>

#include "../write_frame.h"
#include "dbwirelib/db_label_procs.h"
#include "dbwirelib/db_object_procs.h"
#include "hlink_internal.h"
#include "tbssvclib/tbs_ids.h"
#include "vobstorlib/acc_vtree.h"
#include "vobstorlib/hlink_w.h"
#include "vobstorlib/map_cred.h"
#include "vobstorlib/map_obj.h"
#include "vobstorlib/obj_perm.h"
#include "vobstorlib/obj.h"
#include "vobstorlib/obj_w.h"
#include "vobstorlib/obj_rel.h"
#include "vobstorlib/utl.h"
#include "vobstorlib/ob.h"
#include "vobstorlib/hlink.h"
#include "vobstorlib/map_mode.h"
#include "vobstorlib/pfl_activity.h"
#include "vobstorlib/pfl_timeline.h"
#include "vobstorlib/act.h"
#include "vobstorlib/act_cset.h"
#include "vobstorlib/act_timeline.h"
#include "vobstorlib/acc_ops.h"
#include "vobstorlib/ob_cursor.h"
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

constexpr int kWkIntegrate = 23;
constexpr int kWkIndependentGuard = 26;
constexpr int kWkGuard2 = 27;
constexpr int kWkFoundation = 32;
constexpr int kWkAdminVob = 35;
constexpr vob_op_t kOpUnguard = 57;
constexpr uint32_t kActDependencies = 1;
constexpr size_t kNameSize = 256;
constexpr int kObjselVob = 4;

// A Change hyperlink from activity is being deleted: a process VOB counts the change of its
// change set; a project VOB drops the arrow from it (the legacy form below feature level 7).
// Only process VOBs keep change sets: in a VOB of any other type the link is an internal
// error.
tbs_status_t forget_change(vob_vob_h_t vobh, tbs_dbid_t activity, tbs_dbid_t arrow, const vob_event_info_t *event) {
    int type = 0;
    if (const tbs_status_t status = change_vob_type(vobh, &type); status != TBS_ST_OK) return status;
    if (type == MAP_VOB_PROCESS) return act_bump_cset_modcnt(vobh, activity, event, nullptr, 0, nullptr);
    int level = 0;
    if (const tbs_status_t status = map_get_feature_level(vobh, &level); status != TBS_ST_OK) return status;
    if (level < kChangeSetsLevel) return act_cset_delete_ent(vobh, activity, arrow);
    return pfl_activity_cset_delete_ent(vobh, activity, arrow);
}

// Removes the arrow from the timeline object at its to-end. Timelines and change sets that
// held an arrow re-created by hlink_hlinkh_update_oid keep its old dbid: following it is
// their owners' business.
tbs_status_t forget_timeline_entry(vob_vob_h_t vobh, tbs_dbid_t timeline, tbs_dbid_t arrow) {
    int level = 0;
    if (const tbs_status_t status = map_get_feature_level(vobh, &level); status != TBS_ST_OK) return status;
    if (level < kChangeSetsLevel) return act_timeline_delete_obj(vobh, timeline, arrow);
    return pfl_timeline_delete_obj(vobh, timeline, arrow);
}

// Which side effects of its predefined type an arrow's removal undoes.
enum class Effects {
    none,       // a half-link whose hyperlink cannot be reached
    timelines,  // replay of a half-link whose hyperlink object lies elsewhere
    all,
};

// Undoes the side effect of the predefined type of well-known index on end, an end of the
// arrow in vobh (is_from: its from-end). Runs in the open write transaction.
tbs_status_t undo_side_effect(vob_vob_h_t vobh, int index, tbs_dbid_t end, bool is_from, tbs_dbid_t arrow,
                              Effects effects, const vob_event_info_t *event) {
    if (effects == Effects::none || end == 0) return TBS_ST_OK;
    if (effects == Effects::timelines && index != kWkIntegrate && index != kWkFoundation) return TBS_ST_OK;
    switch (index) {
    case kWkIntegrate:
    case kWkFoundation:
        return is_from ? TBS_ST_OK : forget_timeline_entry(vobh, end, arrow);
    case kWkGlobalDefinition:
        return is_from ? obj_set_flag(vobh, end, OBJ_FLAG_LOCAL, 0) : TBS_ST_OK;
    case kWkChange:
        return is_from ? forget_change(vobh, end, arrow, event) : TBS_ST_OK;
    case kWkIndependentGuard:
    case kWkGuard2: {
        if (is_from) return TBS_ST_OK;
        if (const tbs_status_t status = acc_check_independent_guard(vobh, end, kOpUnguard); status != TBS_ST_OK) {
            return status;
        }
        int guards = 0;
        if (const tbs_status_t status = hlink_count_guards(vobh, end, &guards); status != TBS_ST_OK) return status;
        return guards == 0 ? obj_set_flag(vobh, end, OBJ_FLAG_GUARDED, 0) : TBS_ST_OK;
    }
    case 28:
    case 29:
    case 30:
    case 31: {
        int dependencies = 0;
        if (const tbs_status_t status = hlink_count_dependencies(vobh, end, &dependencies); status != TBS_ST_OK) {
            return status;
        }
        return dependencies == 0 ? act_clr_info_flags(vobh, end, kActDependencies) : TBS_ST_OK;
    }
    default:
        return TBS_ST_OK;
    }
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
    // The home end's access check ran before the far side was written.
    bool home_checked = false;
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

// Undoes the side effects of the arrow's type (well-known index) on its ends in vobh.
tbs_status_t undo_side_effects(vob_vob_h_t vobh, const LocalArrow &found, int index, tbs_dbid_t arrow,
                               Effects effects, const vob_event_info_t *event) {
    if (index == 0) return TBS_ST_OK;
    if (const tbs_status_t status = undo_side_effect(vobh, index, found.from, true, arrow, effects, event);
        status != TBS_ST_OK) {
        return status;
    }
    return undo_side_effect(vobh, index, found.to, false, arrow, effects, event);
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

// How an arrow goes: the side effects undone, and whether the process layer's protection is
// strict (the home side's).
struct Removal {
    Effects effects = Effects::all;
    int strict = 0;
};

// The arrow behind handle in write's VOB: the access checks of its ends here (hlink handed
// with the from-end), the process layer's protection, the arrow, its side effects and the
// "rmhlink" events on its ends. A failure aborts write.
tbs_status_t remove_arrow(vob_write::LoggedWrite &write, vob_vob_h_t vobh, tbs_dbid_t handle, tbs_dbid_t hlink,
                          const Flags &flags, const Removal &removal, const vob_event_info_t *event,
                          const std::string &comment, LocalArrow *found, tbs_dbid_t *recorded) {
    if (const tbs_status_t status = read_local_arrow(vobh, handle, found); status != TBS_ST_OK) {
        return write.fail(status, __LINE__);
    }
    int remote_owner = 1;
    if (!flags.home_checked) {
        if (const tbs_status_t status = check_ends(vobh, *found, hlink, flags, &remote_owner); status != TBS_ST_OK) {
            return write.fail(status, __LINE__);
        }
    }
    int index = 0;
    if (const tbs_status_t status = obj_find_wkobj(vobh, found->arrow.type, &index); status != TBS_ST_OK) {
        return write.fail(status, __LINE__);
    }
    if (const tbs_status_t status =
            hlink_check_pfl_internal(found->arrow.type, vobh, index, flags.internal, removal.strict);
        status != TBS_ST_OK) {
        return write.fail(status, __LINE__);
    }
    if (const db_status_t db_status = db_arrow_delete(write.dbh(), handle); db_status != DB_OK) {
        return write.fail_db(db_status, __LINE__);
    }
    if (const tbs_status_t status = undo_side_effects(vobh, *found, index, handle, removal.effects, event);
        status != TBS_ST_OK) {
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
                              Effects effects, const vob_event_info_t *event, const std::string &comment, bool log) {
    LocalArrow found;
    tbs_dbid_t recorded = 0;
    if (const tbs_status_t status =
            remove_arrow(write, vobh, handle, 0, flags, {effects, 0}, event, comment, &found, &recorded);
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
    return remove_half_link(there, far, handle, flags, Effects::all, event, comment, log);
}

// What a live deletion learns of the hyperlink before it writes: its VOB and dbid there, and
// the far VOB's arrow when the far end lies in another VOB that holds one (else null).
struct Located {
    vob_vob_h_t home = nullptr;
    tbs_dbid_t hlink = 0;
    tbs_dbid_t home_obj = 0;   // the end in the home VOB (0: none known)
    tbs_dbid_t home_type = 0;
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
    out->home_obj = home_is_from ? info.from_obj : info.to_obj;
    out->home_type = home_is_from ? info.from_type : info.to_type;
    const vob_vob_h_t far = home_is_from ? info.to_vobh : info.from_vobh;
    const hlink_arrow_t *far_arrow = home_is_from ? info.to_arrow : info.from_arrow;
    if (this_vob_only != 0 || far == nullptr || far == out->home || info.no_far_arrow != 0 || far_arrow == nullptr) {
        return TBS_ST_OK;
    }
    out->far = far;
    out->far_arrow = far_arrow->arrow;
    return TBS_ST_OK;
}

// A warning of the far side's removal: a "vob/hlink" text and its arguments (index -1: none).
struct Note {
    int index = -1;
    std::string first;
    std::string second;
    void print() const {
        if (index == HLINK_MSG_ECLIPSED) {
            imsg_print(IMSG_WARNING, _hlink_vob_msg_table_adr(), index, first.c_str(), second.c_str());
        } else if (index == HLINK_MSG_ADMIN_VOB_HINT) {
            imsg_print(IMSG_WARNING, _hlink_vob_msg_table_adr(), index, first.c_str());
        }
    }
};

// The warning that removing a GlobalDefinition hyperlink uncovers the global definition it
// eclipsed: its from VOB is the client of its to VOB's administration. None when not.
Note eclipse_note(const hlink_info_t &info) {
    if (info.from_vobh == nullptr || info.to_vobh == nullptr || info.to_obj == 0) return {};
    tbs_dbid_t from_vob_object = 0;
    tbs_dbid_t to_vob_object = 0;
    if (map_get_wk_obj(info.from_vobh, MAP_WKOBJ_VOB, &from_vob_object) != TBS_ST_OK ||
        map_get_wk_obj(info.to_vobh, MAP_WKOBJ_VOB, &to_vob_object) != TBS_ST_OK) {
        return {};
    }
    vob_vob_h_t admin_vobh = nullptr;
    tbs_dbid_t admin = 0;
    if (obj_find_wk_hlink(info.from_vobh, from_vob_object, info.to_vobh, to_vob_object, kWkAdminVob, &admin_vobh,
                          &admin) != TBS_ST_OK) {
        return {};
    }
    char name[kNameSize] = "";
    (void)map_obj_get_name(info.to_vobh, info.to_obj, sizeof name, name);
    return {HLINK_MSG_ECLIPSED, name, map_get_any_vob_name(info.to_vobh)};
}

// "vob:<tag>" of vobh; empty when its tag cannot be read.
std::string vob_selector(vob_vob_h_t vobh) {
    const char *tag = nullptr;
    char selector[kIdstrSize] = "";
    if (map_get_tag(vobh, 1, &tag) != TBS_ST_OK || tag == nullptr ||
        utl_create_objsel(kObjselVob, tag, nullptr, sizeof selector, selector) != 0) {
        return {};
    }
    return selector;
}

// The hint that removing an AdminVOB hyperlink between a client VOB and a process VOB of the
// process layer (type 2) prints: the command that makes it again. None when neither VOB is
// of type 2.
Note admin_vob_note(vob_vob_h_t home, vob_vob_h_t far) {
    int home_type = 0;
    int far_type = 0;
    if (map_get_vob_type(home, &home_type) != TBS_ST_OK || map_get_vob_type(far, &far_type) != TBS_ST_OK) return {};
    if (home_type != MAP_VOB_PROJECT && far_type != MAP_VOB_PROJECT) return {};
    const vob_vob_h_t admin = far_type == MAP_VOB_PROJECT ? far : home;
    const vob_vob_h_t client = admin == far ? home : far;
    tbs_dbid_t type = 0;
    char type_name[kIdstrSize] = "";
    if (map_get_wk_obj(client, kWkAdminVob, &type) == TBS_ST_OK && type != 0) {
        (void)map_obj_get_name(client, type, sizeof type_name, type_name);
    }
    return {HLINK_MSG_ADMIN_VOB_HINT,
            std::string("hvcmd mkhlink ") + type_name + " " + vob_selector(client) + " " + vob_selector(admin), {}};
}

// What the far side's removal will have to say, read before anything is written.
tbs_status_t far_note(const hlink_info_t &info, const Located &located, int eclipse_warning, int internal,
                      Note *note) {
    const bool home_is_from = info.from_vobh == located.home;
    const tbs_dbid_t far_type = home_is_from ? info.to_type : info.from_type;
    if (far_type == 0) return TBS_ST_OK;
    int index = 0;
    if (const tbs_status_t status = obj_find_wkobj(located.far, far_type, &index); status != TBS_ST_OK) {
        return status;
    }
    if (index == kWkGlobalDefinition && eclipse_warning != 0) *note = eclipse_note(info);
    if (index == kWkAdminVob && internal == 0) *note = admin_vob_note(located.home, located.far);
    return TBS_ST_OK;
}

}  // namespace

extern "C" tbs_status_t hlink_delete(vob_vob_h_t vobh, tbs_dbid_t hlink, tbs_dbid_t handle, int no_mastership,
                                     int eclipse_warning, int internal, int this_vob_only,
                                     const vob_event_info_t *event, const vob_oplog_entry_t *entry, int log) {
    constexpr const char *routine = "hlink_delete";
    vob_read::trace_called(kModule, routine);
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
        Note note;
        if (status == TBS_ST_OK && located.far != nullptr) {
            status = hlink_internal::in_vob(vobh, located.far,
                                            [&] { return far_note(info, located, eclipse_warning, internal, &note); });
        }
        hlink_free_hlink_info(&info);
        if (status != TBS_ST_OK) return status;
        if (located.home == nullptr) {
            // The hyperlink object cannot be reached: only the half-link here goes.
            vob_write::LoggedWrite write(vobh, kModule, routine, nullptr);
            if (const tbs_status_t started = write.start(); started != TBS_ST_OK) return started;
            return remove_half_link(write, vobh, handle, flags, Effects::none, event, std::string(), log != 0);
        }
        char idstr[kIdstrSize] = "";
        if (const tbs_status_t got = hlink_get_idstr(located.home, located.hlink, sizeof idstr, idstr);
            got != TBS_ST_OK) {
            return got;
        }
        if (this_vob_only == 0) removed_comment = std::string("Removed hyperlink \"") + idstr + "\".";
        destroyed_comment = std::string("Destroyed hyperlink \"") + idstr + "\".\n";
        if (located.far != nullptr) {
            // The home end is checked before anything is written: the far side commits first.
            if (located.home_obj != 0) {
                int remote_owner = 1;
                if (const tbs_status_t checked = hlink_internal::in_vob(vobh, located.home, [&] {
                        return acc_check_modify_hlink(kOpRmhlink, located.home, located.home_obj, located.home_type,
                                                      located.hlink, flags.no_mastership, flags.by_handle ? 1 : 0,
                                                      flags.internal, 1, &remote_owner);
                    });
                    checked != TBS_ST_OK) {
                    return checked;
                }
            }
            if (const tbs_status_t far =
                    hlink_internal::in_vob(vobh, located.far, [&] {
                        return delete_far_side(located.far, located.far_arrow, flags, event, removed_comment,
                                               log != 0);
                    });
                far != TBS_ST_OK) {
                return far;
            }
            note.print();
        }
        flags.home_checked = located.far != nullptr;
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
            return remove_half_link(write, vobh, handle, flags, Effects::timelines, event, std::string(), true);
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
            remove_arrow(write, vobh, handle, hlink, flags, {Effects::all, 1}, event, removed_comment, &found, &recorded);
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

extern "C" tbs_status_t hlink_count_wk_hlinks(int index, int direction, int *count, vob_vob_h_t vobh,
                                              tbs_dbid_t object) {
    constexpr const char *routine = "hlink_count_wk_hlinks";
    vob_read::trace_called(kModule, routine);
    if (count == nullptr || vobh == nullptr || object == 0) return vob_read::invalid_arg(kModule, routine, __LINE__);
    *count = 0;
    tbs_dbid_t type = 0;
    if (const tbs_status_t status = map_get_wk_obj(vobh, index, &type); status != TBS_ST_OK) return status;
    // A slot without its type holds none of them (type 0 would ask for every type).
    if (type == 0) return TBS_ST_OK;
    constexpr int kBatch = 10;
    ob_cursor_t *cursor = nullptr;
    do {
        tbs_dbid_t handles[kBatch] = {};
        int got = 0;
        if (const tbs_status_t status = obj_next_hlinks(vobh, object, type, direction, &cursor, kBatch, handles, &got);
            status != TBS_ST_OK) {
            ob_cursor_close(vobh, &cursor);
            *count = 0;
            return status;
        }
        *count += got;
    } while (cursor != nullptr);
    return TBS_ST_OK;
}

namespace {

// The sum of the object's hyperlinks of the well-known indices in the directions.
tbs_status_t count_indices(vob_vob_h_t vobh, tbs_dbid_t object, std::initializer_list<int> indices,
                           std::initializer_list<int> directions, int *count) {
    if (count == nullptr) return TBS_ST_INVALID_ARG;
    *count = 0;
    for (const int index : indices) {
        for (const int direction : directions) {
            int some = 0;
            if (const tbs_status_t status = hlink_count_wk_hlinks(index, direction, &some, vobh, object);
                status != TBS_ST_OK) {
                *count = 0;
                return status;
            }
            *count += some;
        }
    }
    return TBS_ST_OK;
}

}  // namespace

extern "C" tbs_status_t hlink_count_guards(vob_vob_h_t vobh, tbs_dbid_t object, int *count) {
    vob_read::trace_called(kModule, "hlink_count_guards");
    return count_indices(vobh, object, {kWkIndependentGuard, kWkGuard2}, {OBJ_HLINK_TO_OBJ}, count);
}

extern "C" tbs_status_t hlink_count_dependencies(vob_vob_h_t vobh, tbs_dbid_t object, int *count) {
    vob_read::trace_called(kModule, "hlink_count_dependencies");
    return count_indices(vobh, object, {28, 29, 30, 31}, {OBJ_HLINK_TO_OBJ, OBJ_HLINK_FROM_OBJ}, count);
}

extern "C" tbs_status_t hlink_hlinkh_update_oid(vob_vob_h_t vobh, tbs_dbid_t handle, int replace_from,
                                                const tbs_oid_t *oid) {
    constexpr const char *routine = "hlink_hlinkh_update_oid";
    vob_read::trace_called(kModule, routine);
    if (vobh == nullptr || handle == 0 || oid == nullptr) return vob_read::invalid_arg(kModule, routine, __LINE__);
    vob_read::Level level(vobh, kModule, routine);
    if (const tbs_status_t status = level.start_write(); status != TBS_ST_OK) return status;
    hlink_arrow_t arrow{};
    if (const tbs_status_t status = hlink_hlinkh_get_arrow(vobh, handle, &arrow); status != TBS_ST_OK) {
        return level.fail(status, __LINE__);
    }
    if (const db_status_t db_status = db_arrow_delete(level.dbh(), handle); db_status != DB_OK) {
        return level.fail_db(db_status, __LINE__);
    }
    // The arrow gets a new dbid: timelines and change sets that name the old one are kept in
    // step by their owners.
    const tbs_oid_t &from = replace_from != 0 ? *oid : arrow.from_obj;
    const tbs_oid_t &to = replace_from != 0 ? arrow.to_obj : *oid;
    db_dbid_t made = 0;
    if (const db_status_t db_status = db_arrow_create(level.dbh(), arrow.type, &arrow.hlink_vob, &arrow.hlink,
                                                      &arrow.from_vob, &from, &arrow.to_vob, &to, &made);
        db_status != DB_OK) {
        return level.fail_db(db_status, __LINE__);
    }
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
