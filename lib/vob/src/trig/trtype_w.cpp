// Trigger-type writes: the stored record, creation, redefinition, detachment and deletion.
#include <cstring>
#include <string>
#include <vector>

#include "../write_frame.h"
#include "trig_internal.h"
#include "dbwirelib/db_trigger_procs.h"
#include "kssvclib/credutl.h"
#include "vobstorlib/acc_ops.h"
#include "vobstorlib/map_cred.h"
#include "vobstorlib/map_mode.h"
#include "vobstorlib/map_obj.h"
#include "vobstorlib/obj.h"
#include "vobstorlib/obj_rel.h"
#include "vobstorlib/obj_w.h"
#include "vobstorlib/trig.h"
#include "vobstorlib/trtype.h"
#include "vobstorlib/type.h"

namespace {

constexpr vob_read::Module kModule{"vob/trtype", "lib/vob/trtype_w"};

// Feature level from which the current record format is stored. Below it, trtype_set_info writes
// the legacy record.
constexpr int kCurrentRecordLevel = 7;
constexpr uint32_t kElementClass = 2;
constexpr vob_op_t kOpRmtype = 6;
constexpr vob_op_t kOpModtype = 35;
constexpr vob_evkind_t kEventDestroySub = 2;
constexpr vob_evkind_t kEventModify = 6;
constexpr int kDetachBatch = 32;
constexpr std::size_t kNameSize = 256;
constexpr std::size_t kCommentSize = 512;

// The copy is shallow. The action, user and restriction arrays are shared by pointer, and only as
// many opvec words as the legacy record holds are copied.
vob_trtype_legacy_info_t legacy_of(const vob_trtype_info_t &info) {
    vob_trtype_legacy_info_t legacy{};
    legacy.all = info.all;
    legacy.debug = info.debug;
    legacy.kind = info.kind;
    legacy.trclass = info.trclass;
    std::memcpy(legacy.opvec.words, info.opvec.words, sizeof legacy.opvec.words);
    legacy.action_count = info.action_count;
    legacy.actions = info.actions;
    legacy.nusers_count = info.nusers_count;
    legacy.nusers = info.nusers;
    legacy.restriction_count = info.restriction_count;
    legacy.restrictions = info.restrictions;
    return legacy;
}

// The first batch (at most kDetachBatch) of the objects on list; the cursor is closed again,
// so that the drops that follow never run under an open cursor of the same list.
tbs_status_t first_objects(vob_vob_h_t vobh, tbs_dbid_t trtype, int list, std::vector<tbs_dbid_t> *objects) {
    // Gives the buffer kDetachBatch slots. After the read it shrinks to the count returned, or to
    // empty on failure.
    objects->assign(kDetachBatch, 0);
    ob_cursor_t *cursor = nullptr;
    int count = 0;
    tbs_status_t status = trtype_next_objs(vobh, trtype, list, &cursor, kDetachBatch, objects->data(), &count);
    if (cursor != nullptr) {
        // A failure to close is reported only when the read itself succeeded.
        const tbs_status_t closed = ob_cursor_close(vobh, &cursor);
        if (status == TBS_ST_OK) status = closed;
    }
    objects->resize(status == TBS_ST_OK ? static_cast<std::size_t>(count) : 0);
    return status;
}

// Takes the trigger type off list of every object, a batch at a time; with own_level each
// batch in a write transaction of its own.
tbs_status_t detach_list(vob_vob_h_t vobh, tbs_dbid_t trtype, int list, bool own_level, const vob_event_info_t *event,
                         const char *routine) {
    // Each round rereads from the start of the list and drops that batch. The loop ends when a
    // read returns no objects.
    for (;;) {
        std::vector<tbs_dbid_t> objects;
        if (const tbs_status_t status = first_objects(vobh, trtype, list, &objects); status != TBS_ST_OK) {
            return status;
        }
        if (objects.empty()) return TBS_ST_OK;
        // Without own_level no transaction is started here, and the drops run in whatever level
        // the caller holds.
        vob_read::Level level(vobh, kModule, routine);
        if (own_level) {
            if (const tbs_status_t status = level.start_write(); status != TBS_ST_OK) return status;
        }
        for (const tbs_dbid_t object : objects) {
            if (const tbs_status_t status = obj_drop_trigger(vobh, object, trtype, list, event); status != TBS_ST_OK) {
                // Only a level this function started is failed. Otherwise the status is returned
                // as it is.
                return own_level ? level.fail(status, __LINE__) : status;
            }
        }
        if (own_level) {
            if (const tbs_status_t status = level.end(); status != TBS_ST_OK) return status;
        }
    }
}

// Formats the catalog message at index into a 512-byte buffer, with name for messages that take
// one.
std::string trtype_text(int index, const char *name = nullptr) {
    char text[kCommentSize] = "";
    imsg_snprintf(text, sizeof text, _trtype_vob_msg_table_adr(), index, name);
    return text;
}

}  // namespace

// Below kCurrentRecordLevel the operation vector must fit the legacy record. If it does not, words
// 3 to 7 are logged and the write fails with a version mismatch. debug is stored as the object's
// verbose flag, which trtype_get_info reads back.
extern "C" tbs_status_t trtype_set_info(const vob_trtype_info_t *info, vob_vob_h_t vobh, tbs_dbid_t trtype) {
    constexpr const char *routine = "trtype_set_info";
    vob_read::trace_called(kModule, routine);
    if (info == nullptr || vobh == nullptr) return vob_read::invalid_arg(kModule, routine, __LINE__);
    vob_read::Level level(vobh, kModule, routine);
    if (const tbs_status_t status = level.start_write_checked(__LINE__, trtype, {VOB_MTYPE_TRIGGER_TYPE});
        status != TBS_ST_OK) {
        return status;
    }
    int feature_level = 0;
    if (const tbs_status_t status = map_get_feature_level(vobh, &feature_level); status != TBS_ST_OK) {
        return level.fail(status, __LINE__);
    }
    db_status_t db_status = DB_OK;
    if (feature_level < kCurrentRecordLevel) {
        if (!trig_env::fits_legacy(info->opvec)) {
            const uint32_t *words = info->opvec.words;
            tbs_log_int_error(kModule.tag, _trig_vob_msg_table_adr(), TRIG_MSG_BAD_OPVEC, kModule.source, __LINE__, 0,
                              words[3], words[4], words[5], words[6], words[7]);
            return level.fail(TBS_ST_VERSION_MISMATCH, __LINE__);
        }
        const vob_trtype_legacy_info_t legacy = legacy_of(*info);
        db_status = db_trtype_legacy_set_info(level.dbh(), trtype, &legacy);
    } else {
        db_status = db_trtype_set_info(level.dbh(), trtype, info);
    }
    if (db_status != DB_OK) return level.fail_db(db_status, __LINE__);
    if (const tbs_status_t status = obj_set_flag(vobh, trtype, OBJ_FLAG_VERBOSE, info->debug != 0 ? 1 : 0);
        status != TBS_ST_OK) {
        return level.fail(status, __LINE__);
    }
    return level.end();
}

extern "C" tbs_status_t trtype_create(vob_vob_h_t vobh, const char *name, const vob_trtype_info_t *info,
                                      const vob_event_info_t *event, tbs_dbid_t *trtype) {
    constexpr const char *routine = "trtype_create";
    vob_read::trace_called(kModule, routine);
    // *trtype is cleared before the checks, so a failed call leaves 0 there.
    if (trtype != nullptr) *trtype = 0;
    if (vobh == nullptr || name == nullptr || info == nullptr || event == nullptr || trtype == nullptr) {
        return vob_read::invalid_arg(kModule, routine, __LINE__);
    }
    vob_read::Level level(vobh, kModule, routine);
    if (const tbs_status_t status = level.start_write(); status != TBS_ST_OK) return status;
    char checked_name[kNameSize] = "";
    // Checks, in order, the right to make a type and the name. The local replica follows, then
    // creation, and each step runs only after the previous one succeeds.
    tbs_status_t status = acc_check_mktype(vobh, VOB_MTYPE_TRIGGER_TYPE, 0);
    if (status == TBS_ST_OK) {
        status = utl_check_obj_name(vobh, VOB_MTYPE_TRIGGER_TYPE, name, 0, 0, 0, sizeof checked_name, checked_name);
    }
    // The replica that creates a trigger type masters it (none in a VOB without replicas).
    tbs_dbid_t master = 0;
    if (status == TBS_ST_OK) status = map_get_wk_obj(vobh, MAP_WKOBJ_LOCAL_REPLICA, &master);
    tbs_dbid_t made = 0;
    if (status == TBS_ST_OK) {
        status = obj_create(vobh, checked_name, VOB_MTYPE_TRIGGER_TYPE, 0, master, event, &made, nullptr);
    }
    // The record is written by trtype_set_info, which opens its own write level inside this one.
    if (status == TBS_ST_OK) status = trtype_set_info(info, vobh, made);
    if (status != TBS_ST_OK) return level.fail(status, __LINE__);
    // The new type's owner and group are taken from the caller's credentials. Getting them is a
    // hard failure.
    credutl_sid_credentials_t caller{};
    if (credutl_get_sid_credentials(&caller) != TBS_ST_OK) {
        imsg_print(IMSG_ERROR, _tbs_cmsg_tbs_msg_table_adr(), TBS_MSG_CALL_FAILED, "credutl_get_sid_credentials",
                   imsg_strerror(TBS_ST_FAILED));
        return level.fail(TBS_ST_FAILED, __LINE__);
    }
    tbs_fstat_db_t fstat{};
    fstat.owner = caller.user;
    fstat.group = caller.group;
    if (status = obj_set_fstat_db(vobh, made, &fstat); status != TBS_ST_OK) return level.fail(status, __LINE__);
    return level.end_with(trtype, made);
}

extern "C" tbs_status_t trtype_redefine(vob_vob_h_t vobh, tbs_dbid_t trtype, const vob_trtype_info_t *info,
                                        const vob_event_info_t *event) {
    constexpr const char *routine = "trtype_redefine";
    vob_read::trace_called(kModule, routine);
    if (vobh == nullptr || info == nullptr || event == nullptr) {
        return vob_read::invalid_arg(kModule, routine, __LINE__);
    }
    vob_read::Level level(vobh, kModule, routine);
    if (const tbs_status_t status = level.start_write_checked(__LINE__, trtype, {VOB_MTYPE_TRIGGER_TYPE});
        status != TBS_ST_OK) {
        return status;
    }
    if (const tbs_status_t status = acc_check_modify_type(kOpModtype, vobh, trtype, 0, 0); status != TBS_ST_OK) {
        return level.fail(status, __LINE__);
    }
    // The current record is read onto the heap only to test the switch below, and is freed at
    // once.
    vob_trtype_info_t current{};
    if (const tbs_status_t status = trtype_get_info(vobh, trtype, STG_AREA_HEAP, &current); status != TBS_ST_OK) {
        return level.fail(status, __LINE__);
    }
    // Moving to all-element is checked only for an element-class type not yet marked all. Current
    // all 0, trclass 2 and new all 1 make to_all true, and any existing trigger then refuses the
    // change.
    const bool to_all = info->all == 1 && current.all == 0 && current.trclass == kElementClass;
    trtype_free_info(&current);
    if (to_all) {
        int attached = 0;
        if (const tbs_status_t status = trtype_triggers_exist(vobh, trtype, &attached); status != TBS_ST_OK) {
            return level.fail(status, __LINE__);
        }
        if (attached != 0) {
            imsg_print(IMSG_ERROR, _trtype_vob_msg_table_adr(), TRTYPE_MSG_NOT_TO_ALL);
            return level.fail(TBS_ST_FAILED, __LINE__);
        }
    }
    tbs_status_t status = trtype_set_info(info, vobh, trtype);
    tbs_dbid_t event_dbid = 0;
    if (status == TBS_ST_OK) {
        // The modification event is recorded on the trigger type itself, with the
        // changed-definition text.
        status = vob_write::record_event(vobh, trtype, kEventModify, kOpModtype, event,
                                         trtype_text(TRTYPE_MSG_CHANGED).c_str(), &event_dbid);
    }
    if (status != TBS_ST_OK) return level.fail(status, __LINE__);
    return level.end();
}

extern "C" tbs_status_t trtype_delete_triggers(vob_vob_h_t vobh, tbs_dbid_t trtype, const vob_event_info_t *event) {
    constexpr const char *routine = "trtype_delete_triggers";
    vob_read::trace_called(kModule, routine);
    if (vobh == nullptr) return vob_read::invalid_arg(kModule, routine, __LINE__);
    if (const tbs_status_t status =
            vob_read::check_object(vobh, kModule, routine, __LINE__, trtype, {VOB_MTYPE_TRIGGER_TYPE});
        status != TBS_ST_OK) {
        return status;
    }
    // Attached triggers are dropped in the caller's transaction. Inherited triggers are dropped
    // one batch at a time, each in its own write level.
    if (const tbs_status_t status = detach_list(vobh, trtype, OBJ_TRIGGERS_ATTACHED, false, event, routine);
        status != TBS_ST_OK) {
        return status;
    }
    return detach_list(vobh, trtype, OBJ_TRIGGERS_INHERITED, true, event, routine);
}

extern "C" tbs_status_t trtype_delete(vob_vob_h_t vobh, tbs_dbid_t trtype, int rmall, const vob_event_info_t *event) {
    constexpr const char *routine = "trtype_delete";
    vob_read::trace_called(kModule, routine);
    if (vobh == nullptr || event == nullptr) return vob_read::invalid_arg(kModule, routine, __LINE__);
    vob_read::Level level(vobh, kModule, routine);
    if (const tbs_status_t status = level.start_write_checked(__LINE__, trtype, {VOB_MTYPE_TRIGGER_TYPE});
        status != TBS_ST_OK) {
        return status;
    }
    char name[kNameSize] = "";
    tbs_status_t status = map_obj_get_name(vobh, trtype, sizeof name, name);
    if (status == TBS_ST_OK) status = acc_check_modify_type(kOpRmtype, vobh, trtype, 0, 0);
    if (status != TBS_ST_OK) return level.fail(status, __LINE__);
    // Without rmall a replicated VOB refuses the deletion, and any other VOB goes on to the checks
    // below.
    if (rmall == 0) {
        int replicated = 0;
        if (status = map_is_replicated(vobh, &replicated); status != TBS_ST_OK) return level.fail(status, __LINE__);
        if (replicated != 0) {
            imsg_print(IMSG_ERROR, _trtype_vob_msg_table_adr(), TRTYPE_MSG_RMALL_NEEDED);
            return level.fail(TBS_ST_FAILED, __LINE__);
        }
    } else {
        // The detachment commits batch by batch, outside this write's level.
        if (status = level.end(); status != TBS_ST_OK) return status;
        if (status = trtype_delete_triggers(vobh, trtype, event); status != TBS_ST_OK) return status;
        if (status = level.start_write(); status != TBS_ST_OK) return status;
    }
    int attached = 0;
    // Any attached or inherited trigger still left stops the deletion, with the type's name in the
    // message.
    if (status = trtype_triggers_exist(vobh, trtype, &attached); status != TBS_ST_OK) {
        return level.fail(status, __LINE__);
    }
    if (attached != 0) {
        imsg_print(IMSG_ERROR, _trtype_vob_msg_table_adr(), TRTYPE_MSG_TRIGGERS_EXIST, name);
        return level.fail(TBS_ST_FAILED, __LINE__);
    }
    int referenced = 0;
    // A type still named in another trigger type's restriction list cannot be deleted.
    if (status = type_refd_by_trtype(vobh, trtype, &referenced); status != TBS_ST_OK) {
        return level.fail(status, __LINE__);
    }
    if (referenced != 0) {
        imsg_print(IMSG_ERROR, _trtype_vob_msg_table_adr(), TRTYPE_MSG_REFERENCED, name);
        return level.fail(TBS_ST_FAILED, __LINE__);
    }
    tbs_dbid_t vob_object = 0;
    tbs_dbid_t event_dbid = 0;
    // The object is deleted, then the destroy event is recorded on the VOB object, since the type
    // itself is gone. The name cache is flushed last, and any failure in the chain fails the
    // level.
    status = obj_delete(vobh, trtype, event);
    if (status == TBS_ST_OK) status = map_get_wk_obj(vobh, MAP_WKOBJ_VOB, &vob_object);
    if (status == TBS_ST_OK) {
        status = vob_write::record_event(vobh, vob_object, kEventDestroySub, kOpRmtype, event,
                                         trtype_text(TRTYPE_MSG_DESTROYED, name).c_str(), &event_dbid);
    }
    if (status == TBS_ST_OK) status = map_name_cache_action(vobh, MAP_CACHE_FLUSH);
    if (status != TBS_ST_OK) return level.fail(status, __LINE__);
    return level.end();
}
