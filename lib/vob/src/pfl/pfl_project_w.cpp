// Project writes: the logged creation (as a project or a project template), move to another
// folder and deletion.
#include "../proc/process_write.h"
#include "dbwirelib/db_pfl_procs.h"
#include "pfl_internal.h"
#include "vobstorlib/acc_ops.h"
#include "vobstorlib/map_obj.h"
#include "vobstorlib/pfl_project.h"
#include "../replay_row.h"

namespace {

using vob_process::Frame;

// Shares the catalog name with the read module; the path tells reports from the writes apart.
constexpr vob_read::Module kModule{"vob/project", "lib/vob/pfl_project_w"};

// The feature level and the two words are handed only to kCreate and kSetParent, so deletion has
// no gate.
constexpr int kFeatureLevel = 7;
constexpr int kWordMkproject = 486;
constexpr int kWordChproject = 488;
// Operation codes: kOpChproject goes with the move event, kOpRmproject with the removal.
constexpr vob_op_t kOpChproject = 103;
constexpr vob_op_t kOpRmproject = 104;
// Well-known index of the activity type that create_typed_object attaches to a new project.
constexpr int kWkProjectType = 56;

constexpr vob_process::Layout kCreateLayouts[] = {{VOB_OPLOG_OP_MKPROJECT}};
constexpr vob_process::Layout kSetParentLayouts[] = {{VOB_OPLOG_OP_CHPROJECT}};
constexpr vob_process::Layout kDeleteLayouts[] = {{VOB_OPLOG_OP_RMPROJECT}};
const vob_process::Write kCreate{kModule, "pfl_project_create_internal", kCreateLayouts, kFeatureLevel,
                                 kWordMkproject};
const vob_process::Write kSetParent{kModule, "pfl_project_set_parent", kSetParentLayouts, kFeatureLevel,
                                    kWordChproject};
// Deletion has no feature-level gate.
const vob_process::Write kDelete{kModule, "pfl_project_delete", kDeleteLayouts};

const imsg_msg_table_t *catalog() { return _pfl_project_vob_msg_table_adr(); }

// Always yields a string for messages: the object's name, or with selector its selector, or else
// the catalog's "<object not available>" text.
std::string label(vob_vob_h_t vobh, tbs_dbid_t object, bool selector) {
    return pfl_internal::name_or(vobh, object, selector, catalog(), PFL_PROJECT_MSG_NOT_AVAILABLE);
}

// The steps vob_process::run drives for a creation. Live, the fields come from pfl_project_create;
// arguments() fills them from the logged mkproject body instead.
struct Create {
    const char *name;
    tbs_dbid_t parent;
    int is_template;
    // oid and fstat are preset from a replayed body; made receives the new project's identifier,
    // which pfl_project_create returns.
    pfl_internal::NewObject object{};

    // Always true; pfl_project_create checks the live arguments itself before run.
    bool given() const { return true; }
    tbs_status_t arguments(Frame &frame) {
        const vob_oplog_mkproject_t &body = frame.body().body.mkproject;
        object.oid = body.project_oid;
        object.fstat = body.obj_fstat;
        name = body.name_p;
        is_template = body.is_template != 0 ? 1 : 0;
        // A null logged name becomes "" only for the warnings of an unknown parent; the field
        // itself stays null.
        return frame.at(__LINE__, pfl_internal::replayed_parent(frame.vobh(), body.folder_oid,
                                                                name != nullptr ? name : "", &parent));
    }
    tbs_status_t objects(Frame &frame) { return frame.check(__LINE__, parent, {VOB_MTYPE_FOLDER}, false); }
    tbs_status_t access(Frame &frame) {
        // Creation access is checked by meta type alone, since the project does not exist yet.
        return frame.at(__LINE__, acc_check_mk_pfl_vob_obj(frame.vobh(), VOB_MTYPE_PROJECT));
    }
    tbs_status_t apply(Frame &frame, tbs_dbid_t *event) {
        // A null or empty name is generated from the template of the predefined activity type;
        // failures come back already reported.
        if (const tbs_status_t status =
                pfl_internal::create_typed_object(frame, VOB_MTYPE_PROJECT, name, kWkProjectType, &object, event);
            status != TBS_ST_OK) {
            return status;
        }
        // The new record holds the parent folder with its other two fields zero.
        const vob_pfl_project_info_t info{parent, 0, 0};
        // The is_template flag picks the template procedure; both write the same record for
        // object.made.
        const db_status_t db_status = is_template != 0
                                          ? db_pfl_project_template_set_info(frame.dbh(), object.made, &info)
                                          : db_pfl_project_set_info(frame.dbh(), object.made, &info);
        if (db_status != DB_OK) return frame.fail_db(db_status, __LINE__);
        return TBS_ST_OK;
    }
    tbs_status_t fill(Frame &frame, vob_oplog_data_t &body) {
        vob_oplog_mkproject_t &record = body.body.mkproject;
        record.project_oid = object.oid;
        // The logged name is the checked and possibly generated object.name, not the caller's
        // name, so a replay creates the same name.
        record.name_p = object.name;
        record.is_template = is_template;
        return pfl_internal::log_placed_object(frame, object, parent, &record.folder_oid, &record.obj_fstat);
    }
};

struct SetParent {
    tbs_dbid_t project;
    tbs_dbid_t parent;

    // Both identifiers must be nonzero for a live move.
    bool given() const { return project != 0 && parent != 0; }
    tbs_status_t arguments(Frame &frame) {
        const vob_oplog_chproject_t &body = frame.body().body.chproject;
        if (const tbs_status_t status = frame.dbid_of(body.project_oid, &project); status != TBS_ST_OK) {
            return frame.at(__LINE__, status);
        }
        return frame.at(__LINE__, pfl_internal::replayed_parent(frame.vobh(), body.folder_oid,
                                                                label(frame.vobh(), project, true), &parent));
    }
    tbs_status_t objects(Frame &frame) {
        if (const tbs_status_t status = frame.check(__LINE__, project, {VOB_MTYPE_PROJECT}); status != TBS_ST_OK) {
            return status;
        }
        return frame.check(__LINE__, parent, {VOB_MTYPE_FOLDER});
    }
    tbs_status_t access(Frame &frame) {
        return frame.at(__LINE__, acc_check_mod_pfl_vob_obj(frame.vobh(), project, VOB_MTYPE_PROJECT));
    }
    tbs_status_t apply(Frame &frame, tbs_dbid_t *event) {
        vob_vob_h_t vobh = frame.vobh();
        vob_pfl_project_info_t info{};
        // The whole record is read so that only parent_folder changes when it is written back, and
        // to learn the present parent for the message.
        if (const tbs_status_t status = pfl_project_get_info(vobh, project, &info); status != TBS_ST_OK) {
            return frame.at(__LINE__, status);
        }
        const tbs_dbid_t present = info.parent_folder;
        // A move to the folder it is already in writes nothing and records no event; only a replay
        // warns, and a live call returns success silently.
        if (present == parent) {
            if (frame.replaying()) {
                imsg_print(IMSG_WARNING, catalog(), PFL_PROJECT_MSG_ALREADY_IN, label(vobh, project, false).c_str(),
                           label(vobh, parent, false).c_str());
            }
            return TBS_ST_OK;
        }
        info.parent_folder = parent;
        if (const db_status_t db_status = db_pfl_project_set_info(frame.dbh(), project, &info); db_status != DB_OK) {
            // The catalog's error is printed before the database failure is reported.
            imsg_print(IMSG_ERROR, catalog(), PFL_PROJECT_MSG_NO_PARENT_SET);
            return frame.fail_db(db_status, __LINE__);
        }
        std::string comment;
        // The comment is built only live; a replay records the event with an empty comment.
        if (!frame.replaying()) {
            // Room for three labels of up to 1024 characters each, as name_or's buffer allows,
            // plus 64 for the message: 3136 characters.
            char text[3 * 1024 + 64] = "";
            imsg_snprintf(text, sizeof text, catalog(), PFL_PROJECT_MSG_MOVED, label(vobh, project, true).c_str(),
                          label(vobh, present, true).c_str(), label(vobh, parent, true).c_str());
            comment = text;
        }
        // A modify-metadata event on the project, tied to the frame's event.
        return frame.at(__LINE__, vob_write::record_event(vobh, project, VOB_EVKIND_MODIFY_MD, kOpChproject,
                                                          frame.event(), comment.c_str(), event));
    }
    tbs_status_t fill(Frame &frame, vob_oplog_data_t &body) {
        vob_oplog_chproject_t &record = body.body.chproject;
        // The second mapping runs only if the first succeeded; the first failure is reported.
        tbs_status_t status = frame.oid_of(project, &record.project_oid);
        if (status == TBS_ST_OK) status = frame.oid_of(parent, &record.folder_oid);
        return frame.at(__LINE__, status);
    }
};

// Whether the reader lists anything for the project (one item asked, the cursor closed).
template <class Next>
tbs_status_t lists_any(vob_vob_h_t vobh, Next next, bool *any) {
    // The cursor starts null, so a read that opened none needs no close.
    ob_cursor_t *cursor = nullptr;
    tbs_dbid_t item = 0;
    int count = 0;
    const tbs_status_t status = next(&cursor, &item, &count);
    *any = status == TBS_ST_OK && count > 0;
    // The cursor is closed even after a failed read, since next_batch leaves it for
    // ob_cursor_close.
    const tbs_status_t closed = cursor != nullptr ? ob_cursor_close(vobh, &cursor) : TBS_ST_OK;
    // The read's failure takes precedence over the close's.
    return status != TBS_ST_OK ? status : closed;
}

struct Delete {
    tbs_dbid_t project;

    bool given() const { return project != 0; }
    tbs_status_t arguments(Frame &frame) {
        return frame.at(__LINE__, frame.dbid_of(frame.body().body.rmproject.project_oid, &project));
    }
    tbs_status_t objects(Frame &frame) { return frame.check(__LINE__, project, {VOB_MTYPE_PROJECT}); }
    tbs_status_t access(Frame &frame) {
        return frame.at(__LINE__, acc_check_rm_pfl_vob_obj(frame.vobh(), project, VOB_MTYPE_PROJECT));
    }
    tbs_status_t apply(Frame &frame, tbs_dbid_t *event) {
        // Live, the project's streams would be left under a deleted project: refused. A replica
        // that replays the deletion takes it as it comes.
        if (!frame.replaying()) {
            if (const tbs_status_t status = refuse_with_streams(frame); status != TBS_ST_OK) return status;
        }
        // Built once, on the first deletion; it holds the catalog pointer and the destroyed and
        // not-available messages.
        static const vob_process::RemovalTexts texts{catalog(), PFL_PROJECT_MSG_DESTROYED,
                                                     PFL_PROJECT_MSG_NOT_AVAILABLE};
        return pfl_internal::remove_and_flush(frame, project, kOpRmproject, texts, event);
    }
    tbs_status_t fill(Frame &frame, vob_oplog_data_t &body) {
        // Taken from the frame, since the removed project can no longer be mapped to an
        // identifier.
        body.body.rmproject.project_oid = frame.removed_oid();
        return TBS_ST_OK;
    }

    // Non-recursive child streams are asked first; templates only when there are none. A failure
    // of either read is reported and also refuses the deletion.
    tbs_status_t refuse_with_streams(Frame &frame) const {
        vob_vob_h_t vobh = frame.vobh();
        bool streams = false;
        tbs_status_t status = lists_any(
            vobh,
            [&](ob_cursor_t **cursor, tbs_dbid_t *item, int *count) {
                return pfl_project_next_child_streams(vobh, project, cursor, 1, 0, item, count);
            },
            &streams);
        bool templates = false;
        if (status == TBS_ST_OK && !streams) {
            status = lists_any(
                vobh,
                [&](ob_cursor_t **cursor, tbs_dbid_t *item, int *count) {
                    return pfl_project_next_child_stream_templates(vobh, project, cursor, 1, item, count);
                },
                &templates);
        }
        if (status != TBS_ST_OK) return frame.at(__LINE__, status);
        if (!streams && !templates) return TBS_ST_OK;
        // The refusal names the project in the catalog's error before failing.
        imsg_print(IMSG_ERROR, catalog(), PFL_PROJECT_MSG_HAS_STREAMS, label(vobh, project, false).c_str());
        return frame.at(__LINE__, TBS_ST_FAILED);
    }
};

}  // namespace

extern "C" tbs_status_t pfl_project_create(vob_vob_h_t vobh, const char *name, tbs_dbid_t parent,
                                           const vob_event_info_t *event, const vob_oplog_entry_t *entry,
                                           int is_template, tbs_dbid_t *project) {
    // The result is zeroed first, so any failure leaves 0 behind.
    if (project != nullptr) *project = 0;
    // Live calls need a handle, a parent and a result slot; with an entry these checks are skipped
    // and the logged body supplies the arguments.
    if (entry == nullptr && (vobh == nullptr || parent == 0 || project == nullptr)) {
        return vob_read::invalid_arg(kModule, "pfl_project_create", __LINE__);
    }
    Create steps{name, parent, is_template != 0 ? 1 : 0};
    const tbs_status_t status = vob_process::run(vobh, kCreate, event, entry, steps);
    // made is copied out only on success.
    if (project != nullptr && status == TBS_ST_OK) *project = steps.object.made;
    return status;
}

extern "C" tbs_status_t pfl_project_set_parent(vob_vob_h_t vobh, tbs_dbid_t project, tbs_dbid_t parent,
                                               const vob_event_info_t *event, const vob_oplog_entry_t *entry) {
    // The argument checks are left to given() and run.
    SetParent steps{project, parent};
    return vob_process::run(vobh, kSetParent, event, entry, steps);
}

extern "C" tbs_status_t pfl_project_delete(vob_vob_h_t vobh, tbs_dbid_t project, const vob_event_info_t *event,
                                           const vob_oplog_entry_t *entry) {
    Delete steps{project};
    return vob_process::run(vobh, kDelete, event, entry, steps);
}

// Replay of received entries by the writes above.
VOB_REPLAY_ROW({178}, {.write = [](const vob_replay::Call &call) {
                   // The created identifier is discarded; name, parent and the template flag come
                   // from the entry.
                   tbs_dbid_t made = 0;
                   return pfl_project_create(call.vobh, nullptr, 0, nullptr, call.entry, 0, &made);
               }});
VOB_REPLAY_ROW({179}, {.write = [](const vob_replay::Call &call) {
                   // The project identifier 0 is a placeholder; arguments() maps it from the
                   // entry.
                   return pfl_project_delete(call.vobh, 0, nullptr, call.entry);
               }});
VOB_REPLAY_ROW({185}, {.write = [](const vob_replay::Call &call) {
                   // Project and parent come from the entry, through arguments().
                   return pfl_project_set_parent(call.vobh, 0, 0, nullptr, call.entry);
               }});
