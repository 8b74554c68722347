// Checkpoint writes: creation with the placement on the activity's timeline, the update of
// title and configuration, deletion.
#include <algorithm>
#include <cstring>
#include <vector>

#include "../pfl/pfl_internal.h"
#include "dbwirelib/db_procdef_procs.h"
#include "../proc/process_write.h"
#include "vobstorlib/acc_ops.h"
#include "vobstorlib/act_timeline.h"
#include "vobstorlib/chkpnt.h"
#include "vobstorlib/oplog.h"
#include "../replay_row.h"

namespace {

using vob_process::Frame;

constexpr vob_read::Module kModule{"vob/act", "lib/vob/chkpnt_w"};

// These codes must match the numbers in the VOB_REPLAY_ROW lists at the end of the file: 110, 157,
// 167 and 174 replay a creation, 111 an update and 117 a deletion.
constexpr vob_oplog_op_t kOpMkcheckpointV3 = 110;
constexpr vob_oplog_op_t kOpModcheckpoint = 111;
constexpr vob_oplog_op_t kOpRmcheckpoint = 117;
constexpr vob_oplog_op_t kOpMkcheckpointV4 = 157;
constexpr vob_oplog_op_t kOpMkcheckpointV5 = 167;
constexpr vob_oplog_op_t kOpMkcheckpoint = 174;
constexpr int kWordCheckpointV4 = 831;  // "v4 checkpoint create"
constexpr int kWordMkcheckpointV6 = 832;
constexpr int kWordMkcheckpointV7 = 833;
// The feature level that access() requires before a live creation may carry an explicit timeline
// position; the V5 create layout names the same level.
constexpr int kPositionLevel = 4;
constexpr vob_op_t kOpModcheckpointEvent = 72;
constexpr vob_op_t kOpRmcheckpointEvent = 76;
// Action code handed to map_name_cache_action once a checkpoint is removed.
constexpr int kNameCacheFlush = 3;
using pfl_internal::kNameSize;

// One layout per entry code that creation reads or writes. arguments() and fill() branch on
// frame.code(): V3 carries the fstat in its older form, only V5 and the newest code carry
// enter_at_index, and only the newest carries reorder entries.
constexpr vob_process::Layout kCreateLayouts[] = {{kOpMkcheckpointV3},
                                                  {kOpMkcheckpointV4, 2, kWordCheckpointV4},
                                                  {kOpMkcheckpointV5, kPositionLevel, kWordMkcheckpointV6},
                                                  {kOpMkcheckpoint, 5, kWordMkcheckpointV7}};
constexpr vob_process::Layout kUpdateLayouts[] = {{kOpModcheckpoint}};
constexpr vob_process::Layout kDeleteLayouts[] = {{kOpRmcheckpoint}};
// Each Write ties a routine name to its layouts; vob_process::run drives a step struct (Create,
// Update or Delete) through them.
const vob_process::Write kCreate{kModule, "chkpnt_create", kCreateLayouts};
const vob_process::Write kUpdate{kModule, "chkpnt_update", kUpdateLayouts};
const vob_process::Write kDelete{kModule, "chkpnt_delete", kDeleteLayouts};

const imsg_msg_table_t *catalog() { return _chkpnt_vob_msg_table_adr(); }

// The checkpoint's record read with area 1, released when the object goes.
using HeapInfo = pfl_internal::HeapRecord<vob_checkpoint_info_t, chkpnt_get_info, chkpnt_free_info>;

// Step struct for one creation. The public function fills the argument fields from its caller only
// when no entry is given; with an entry it passes zeros and nulls, and arguments() reads the
// fields from the entry body instead.
struct Create {
    const char *name;
    const char *title;
    tbs_dbid_t activity;
    vob_config_kind_t config_kind;
    const char *config_string;
    std::vector<vob_checkpoint_cset_list_t> csets;
    int position;
    std::vector<int> moves;
    pfl_internal::NewObject object{};
    char given_name[kNameSize] = "";  // as given or generated: the name the entry carries
    // activity_oids and modcnts are members, not locals, because fill() leaves the entry record
    // pointing into them after it returns.
    std::vector<tbs_oid_t> activity_oids{};
    std::vector<int> modcnts{};

    // False on the replay path, which passes activity 0; also false when any listed change set
    // names activity 0.
    bool given() const {
        return activity != 0 && std::none_of(csets.begin(), csets.end(),
                                             [](const vob_checkpoint_cset_list_t &cset) { return cset.activity == 0; });
    }
    // Rebuilds the arguments from the entry. Each oid is translated to a dbid, and the first
    // failed translation returns at once, leaving csets partly filled.
    tbs_status_t arguments(Frame &frame) {
        const vob_oplog_mkcheckpoint_t &body = frame.body().body.mkcheckpoint;
        object.oid = body.checkpoint_oid;
        if (frame.code() == kOpMkcheckpointV3) {
            tbs_fstat_cvt_to_db(&body.obj_fstat, 0, &object.fstat);
        } else {
            object.fstat = body.obj_fstat_db;
        }
        name = body.name_p;
        title = body.title_p;
        config_kind = body.config_kind;
        config_string = body.config_spec;
        // Codes before V5 have no index field, so -1 stands for "no position given".
        position = frame.code() == kOpMkcheckpointV5 || frame.code() == kOpMkcheckpoint ? body.enter_at_index : -1;
        moves.clear();
        if (frame.code() == kOpMkcheckpoint && body.reorder_ents_p != nullptr) {
            moves.assign(body.reorder_ents_p, body.reorder_ents_p + body.num_reorder_ents);
        }
        if (const tbs_status_t status = frame.dbid_of(body.act_oid, &activity); status != TBS_ST_OK) {
            return frame.at(__LINE__, status);
        }
        csets.clear();
        // activity_oids and mod_cnts are parallel arrays of act_count entries.
        for (u_int i = 0; i < body.act_count; ++i) {
            tbs_dbid_t listed = 0;
            if (const tbs_status_t status = frame.dbid_of(body.activity_oids[i], &listed); status != TBS_ST_OK) {
                return frame.at(__LINE__, status);
            }
            csets.push_back({listed, static_cast<uint32_t>(body.mod_cnts[i])});
        }
        return TBS_ST_OK;
    }
    tbs_status_t objects(Frame &frame) { return frame.check(__LINE__, activity, {VOB_MTYPE_ACTIVITY}); }
    // Replayed entries skip the feature-level check, and so does a live call with position -1;
    // only the access check below runs for every creation.
    tbs_status_t access(Frame &frame) {
        if (!frame.replaying() && position != -1) {
            if (const tbs_status_t status =
                    vob_write::require_feature_level(frame.vobh(), kPositionLevel, kWordMkcheckpointV6);
                status != TBS_ST_OK) {
                return frame.at(__LINE__, status);
            }
        }
        return frame.at(__LINE__, acc_check_mkcheckpoint(frame.vobh(), 0));
    }
    // Creates the object under the given name or one from chkpnt_gen_name, stores title and
    // configuration, stores the change-set list, then enters the checkpoint on the activity's
    // timeline. Any failure returns before the later steps run.
    tbs_status_t apply(Frame &frame, tbs_dbid_t *event) {
        vob_vob_h_t vobh = frame.vobh();
        if (const tbs_status_t status = pfl_internal::create_given_or_generated(
                frame, VOB_MTYPE_CHECKPOINT, name,
                [&](char *buffer, size_t size) { return chkpnt_gen_name(vobh, activity, size, buffer); }, given_name,
                &object, event);
            status != TBS_ST_OK) {
            return status;
        }
        // Null title or configuration strings are stored as empty strings.
        const vob_checkpoint_info_t info{activity, const_cast<char *>(title != nullptr ? title : ""), config_kind,
                                         const_cast<char *>(config_string != nullptr ? config_string : "")};
        if (const db_status_t db_status = db_checkpoint_set_info(frame.dbh(), object.made, &info); db_status != DB_OK) {
            return frame.fail_db(db_status, __LINE__);
        }
        if (const db_status_t db_status = db_checkpoint_set_cset_list(frame.dbh(), object.made,
                                                                      static_cast<u_int>(csets.size()), csets.data());
            db_status != DB_OK) {
            return frame.fail_db(db_status, __LINE__);
        }
        // The entry's time is the event's 32-bit time, sign-extended.
        const int64_t time =
            frame.event() != nullptr ? static_cast<int64_t>(static_cast<int32_t>(frame.event()->time.tv_sec)) : 0;
        // position is -1 when none was given. moves holds the reorder indices and is empty on
        // replay of codes other than the newest.
        return frame.at(__LINE__, act_timeline_add_obj(vobh, activity, ACT_TIMELINE_CHECKPOINT, object.made, position,
                                                       time, static_cast<int>(moves.size()), moves.data()));
    }
    // Writes the entry body from the step state. name_p takes object.name, so the entry carries
    // the name actually used, whether given or generated.
    tbs_status_t fill(Frame &frame, vob_oplog_data_t &body) {
        vob_oplog_mkcheckpoint_t &record = body.body.mkcheckpoint;
        record.checkpoint_oid = object.oid;
        record.name_p = object.name;
        record.title_p = const_cast<char *>(title);
        record.config_kind = config_kind;
        record.config_spec = const_cast<char *>(config_string);
        tbs_status_t status = frame.oid_of(activity, &record.act_oid);
        if (status == TBS_ST_OK) status = pfl_internal::cset_body(frame, csets, &activity_oids, &modcnts);
        // The counts and array pointers are set before the status test, so the record points at
        // the member vectors even on failure.
        record.act_count = static_cast<u_int>(csets.size());
        record.activity_oids = activity_oids.data();
        record.mod_cnts = modcnts.data();
        if (status != TBS_ST_OK) return frame.at(__LINE__, status);
        // Same V3 split as in arguments(): the older code keeps the non-db fstat form.
        if (frame.code() == kOpMkcheckpointV3) {
            status = oplog_set_fstat(frame.vobh(), &object.fstat, object.preserve, &record.obj_fstat);
        } else {
            status = oplog_set_fstat_db(frame.vobh(), &object.fstat, object.preserve, &record.obj_fstat_db);
        }
        record.enter_at_index = position;
        record.num_reorder_ents = static_cast<u_int>(moves.size());
        record.reorder_ents_p = moves.data();
        return frame.at(__LINE__, status);
    }
};

// Step struct for one update; mask chooses which of title and configuration are replaced.
struct Update {
    tbs_dbid_t checkpoint;
    vob_chkpnt_update_t mask;
    const char *title;
    vob_config_kind_t config_kind;
    const char *config_string;

    bool given() const { return checkpoint != 0; }
    tbs_status_t arguments(Frame &frame) {
        const vob_oplog_modcheckpoint_t &body = frame.body().body.modcheckpoint;
        mask = body.update;
        title = body.title_p;
        config_kind = body.config_kind;
        config_string = body.config_spec;
        return frame.at(__LINE__, frame.dbid_of(body.checkpoint_oid, &checkpoint));
    }
    tbs_status_t objects(Frame &frame) { return frame.check(__LINE__, checkpoint, {VOB_MTYPE_CHECKPOINT}); }
    tbs_status_t access(Frame &frame) { return frame.at(__LINE__, acc_check_modcheckpoint(frame.vobh(), checkpoint)); }
    // Reads the current info, overlays only the fields that mask selects, and writes the whole
    // info back. HeapInfo releases what it read when apply() returns.
    tbs_status_t apply(Frame &frame, tbs_dbid_t *event) {
        vob_vob_h_t vobh = frame.vobh();
        HeapInfo current(vobh);
        if (const tbs_status_t status = current.read(checkpoint); status != TBS_ST_OK) {
            return frame.at(__LINE__, status);
        }
        vob_checkpoint_info_t info = current.info();
        if ((mask & CHKPNT_UPDATE_TITLE) != 0) info.title = const_cast<char *>(title != nullptr ? title : "");
        if ((mask & CHKPNT_UPDATE_CONFIG) != 0) {
            info.config_kind = config_kind;
            info.config_string = const_cast<char *>(config_string != nullptr ? config_string : "");
        }
        if (const db_status_t db_status = db_checkpoint_set_info(frame.dbh(), checkpoint, &info); db_status != DB_OK) {
            return frame.fail_db(db_status, __LINE__);
        }
        char comment[kNameSize] = "";
        // The modify event's comment text is built only for live calls; on replay it stays empty.
        if (!frame.replaying()) imsg_snprintf(comment, sizeof comment, catalog(), CHKPNT_MSG_UPDATED);
        return frame.at(__LINE__, vob_write::record_event(vobh, checkpoint, VOB_EVKIND_MODIFY, kOpModcheckpointEvent,
                                                          frame.event(), comment, event));
    }
    tbs_status_t fill(Frame &frame, vob_oplog_data_t &body) {
        vob_oplog_modcheckpoint_t &record = body.body.modcheckpoint;
        record.update = mask;
        record.title_p = const_cast<char *>(title);
        record.config_kind = config_kind;
        record.config_spec = const_cast<char *>(config_string);
        return frame.at(__LINE__, frame.oid_of(checkpoint, &record.checkpoint_oid));
    }
};

// Step struct for one deletion; with log false, apply() calls frame.no_entry() after a successful
// removal.
struct Delete {
    tbs_dbid_t checkpoint;
    bool log;

    bool given() const { return checkpoint != 0; }
    tbs_status_t arguments(Frame &frame) {
        return frame.at(__LINE__, frame.dbid_of(frame.body().body.rmcheckpoint.obj_oid, &checkpoint));
    }
    tbs_status_t objects(Frame &frame) { return frame.check(__LINE__, checkpoint, {VOB_MTYPE_CHECKPOINT}); }
    tbs_status_t access(Frame &frame) { return frame.at(__LINE__, acc_check_rmcheckpoint(frame.vobh(), checkpoint)); }
    // Takes the owning activity from the checkpoint's info before anything is removed, because
    // both the timeline deletion and frame.remove need it; the info is freed right after.
    tbs_status_t apply(Frame &frame, tbs_dbid_t *event) {
        vob_vob_h_t vobh = frame.vobh();
        vob_checkpoint_info_t info{};
        if (const db_status_t db_status = db_checkpoint_get_info(frame.dbh(), checkpoint, &info); db_status != DB_OK) {
            return frame.fail_db(db_status, __LINE__);
        }
        const tbs_dbid_t activity = info.activity;
        db_checkpoint_free_info(frame.dbh(), &info);
        // The timeline entry goes before the object; if this fails, the checkpoint is left in
        // place.
        if (const tbs_status_t status = act_timeline_delete_obj(vobh, activity, checkpoint); status != TBS_ST_OK) {
            return frame.at(__LINE__, status);
        }
        // Static, so the removal texts are built on the first deletion and reused afterwards.
        static const vob_process::RemovalTexts texts{catalog(), CHKPNT_MSG_DESTROYED, CHKPNT_MSG_NOT_AVAILABLE};
        if (const tbs_status_t status = frame.remove(checkpoint, kOpRmcheckpointEvent, texts, event, activity);
            status != TBS_ST_OK) {
            return status;
        }
        if (!log) frame.no_entry();
        // Flushes the name cache after the removal.
        return frame.at(__LINE__, map_name_cache_action(vobh, kNameCacheFlush));
    }
    // Uses the oid the frame kept from the removal instead of translating checkpoint.
    tbs_status_t fill(Frame &frame, vob_oplog_data_t &body) {
        body.body.rmcheckpoint.obj_oid = frame.removed_oid();
        return TBS_ST_OK;
    }
};

}  // namespace

// Arguments are validated only for live calls (entry null): a null result pointer, a null list or
// moves array with a nonzero count, a negative move_count or a position below -1 is rejected. -1
// means no position.
extern "C" tbs_status_t chkpnt_create(vob_vob_h_t vobh, const char *name, const char *title, tbs_dbid_t activity,
                                      vob_config_kind_t config_kind, const char *config_string, u_int list_count,
                                      const vob_checkpoint_cset_list_t *list, int position, int move_count,
                                      const int *moves, const vob_event_info_t *event, const vob_oplog_entry_t *entry,
                                      tbs_dbid_t *checkpoint) {
    // Cleared first, so a caller sees 0 on any failure.
    if (checkpoint != nullptr) *checkpoint = 0;
    if (entry == nullptr && (checkpoint == nullptr || (list_count > 0 && list == nullptr) || position < -1 ||
                             move_count < 0 || (move_count > 0 && moves == nullptr))) {
        return vob_read::invalid_arg(kModule, kCreate.routine, __LINE__);
    }
    // Aggregate order follows the member order of Create; csets and moves start empty and are
    // filled just below only for live calls.
    Create steps{name, title, activity, config_kind, config_string, {}, position, {}};
    if (entry == nullptr) {
        steps.csets.assign(list, list + list_count);
        steps.moves.assign(moves, moves + move_count);
    }
    const tbs_status_t status = vob_process::run(vobh, kCreate, event, entry, steps);
    // Hands back the dbid that apply() created, and only on success.
    if (status == TBS_ST_OK && checkpoint != nullptr) *checkpoint = steps.object.made;
    return status;
}

extern "C" tbs_status_t chkpnt_update(vob_vob_h_t vobh, tbs_dbid_t checkpoint, vob_chkpnt_update_t mask,
                                      const char *title, vob_config_kind_t config_kind, const char *config_string,
                                      const vob_event_info_t *event, const vob_oplog_entry_t *entry) {
    // Fields follow the member order of Update; on replay arguments() overwrites them from the
    // entry.
    Update steps{checkpoint, mask, title, config_kind, config_string};
    return vob_process::run(vobh, kUpdate, event, entry, steps);
}

extern "C" tbs_status_t chkpnt_delete(vob_vob_h_t vobh, tbs_dbid_t checkpoint, const vob_event_info_t *event,
                                      const vob_oplog_entry_t *entry, int log) {
    // Any nonzero log means the deletion writes its entry.
    Delete steps{checkpoint, log != 0};
    return vob_process::run(vobh, kDelete, event, entry, steps);
}

// Replay of received entries by the writes above.
VOB_REPLAY_ROW({110, 157, 167, 174}, {.write = [](const vob_replay::Call &call) {
                   // Replay passes only the entry; arguments() replaces the zero and null
                   // arguments, and the created dbid is discarded.
                   tbs_dbid_t made = 0;
                   return chkpnt_create(call.vobh, nullptr, nullptr, 0, 0, nullptr, 0, nullptr, 0, 0, nullptr, nullptr,
                                        call.entry, &made);
               }});
VOB_REPLAY_ROW({111}, {.write = [](const vob_replay::Call &call) {
                   return chkpnt_update(call.vobh, 0, 0, nullptr, 0, nullptr, nullptr, call.entry);
               }});
VOB_REPLAY_ROW({117}, {.write = [](const vob_replay::Call &call) {
                   // Replayed deletions pass log 1, so they too write an entry.
                   return chkpnt_delete(call.vobh, 0, nullptr, call.entry, 1);
               }});
