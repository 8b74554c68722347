// Folder writes: the logged creation, move and deletion, and the predefined "RootFolder".
#include <vector>

#include "../proc/process_write.h"
#include "dbwirelib/db_pfl_procs.h"
#include "pfl_internal.h"
#include "vobstorlib/acc_ops.h"
#include "vobstorlib/map_obj.h"
#include "vobstorlib/ob_w.h"
#include "vobstorlib/pfl_folder.h"
#include "../replay_row.h"

namespace {

using vob_process::Frame;

// Carries out the logged folder writes of a PFL VOB: creation, re-parenting and deletion, plus
// making the predefined root folder. Each write is a steps struct (Create, SetParent, Delete) that
// vob_process::run drives together with a Write descriptor. objects and access check the targets
// and rights, and apply changes the database and records the event. fill writes the oplog record,
// and arguments rebuilds the fields from a replayed entry's body. The VOB_REPLAY_ROW rows at the
// end replay received entries by calling the same public entry points with only the entry set.
constexpr vob_read::Module kModule{"vob/folder", "lib/vob/pfl_folder_w"};

// Shared by the three Write descriptors and by pfl_folder_define_default, which makes the root
// folder only when the new level reaches this value.
constexpr int kFeatureLevel = 7;
constexpr int kWordMkfolder = 496;
constexpr int kWordChfolder = 498;
constexpr int kWordRmfolder = 500;
constexpr vob_op_t kOpChfolder = 108;
constexpr vob_op_t kOpRmfolder = 109;
constexpr int kWkFolderType = 55;
// Batch size of the child lists read by Delete::move_contents. It serves both as the walk's batch
// and as the max passed to the list calls.
constexpr int kMoveBatch = 16;

constexpr vob_process::Layout kCreateLayouts[] = {{VOB_OPLOG_OP_MKFOLDER}};
constexpr vob_process::Layout kSetParentLayouts[] = {{VOB_OPLOG_OP_CHFOLDER}};
constexpr vob_process::Layout kDeleteLayouts[] = {{VOB_OPLOG_OP_RMFOLDER}};
// Each descriptor pairs the routine name used in messages with its oplog layout, the feature level
// and a word number. The three public entry points hand them to vob_process::run.
const vob_process::Write kCreate{kModule, "folder_create_internal", kCreateLayouts, kFeatureLevel, kWordMkfolder};
const vob_process::Write kSetParent{kModule, "pfl_folder_set_parent", kSetParentLayouts, kFeatureLevel,
                                    kWordChfolder};
const vob_process::Write kDelete{kModule, "folder_delete", kDeleteLayouts, kFeatureLevel, kWordRmfolder};

const imsg_msg_table_t *catalog() { return _pfl_folder_vob_msg_table_adr(); }

// Gives the object's name for messages, or the "<object not available>" text in its place.
std::string name_of(vob_vob_h_t vobh, tbs_dbid_t object) {
    return pfl_internal::name_or(vobh, object, false, catalog(), PFL_FOLDER_MSG_NOT_AVAILABLE);
}

// Steps of a folder creation. name and parent come from the caller on a live call, or from the
// mkfolder body on replay. object collects the new oid, fstat, name and the made id that create()
// returns.
struct Create {
    const char *name;
    tbs_dbid_t parent;
    pfl_internal::NewObject object{};

    bool given() const { return true; }
    tbs_status_t arguments(Frame &frame) {
        const vob_oplog_mkfolder_t &body = frame.body().body.mkfolder;
        object.oid = body.folder_oid;
        object.fstat = body.obj_fstat;
        name = body.name_p;
        // A null replayed name is passed as "" to replayed_parent, which turns the logged parent
        // oid into the parent id.
        return frame.at(__LINE__, pfl_internal::replayed_parent(frame.vobh(), body.parent_oid,
                                                                name != nullptr ? name : "", &parent));
    }
    // Only the parent is checked here, because the new folder does not exist yet.
    tbs_status_t objects(Frame &frame) { return frame.check(__LINE__, parent, {VOB_MTYPE_FOLDER}, false); }
    tbs_status_t access(Frame &frame) {
        return frame.at(__LINE__, acc_check_mk_pfl_vob_obj(frame.vobh(), VOB_MTYPE_FOLDER));
    }
    tbs_status_t apply(Frame &frame, tbs_dbid_t *event) {
        if (const tbs_status_t status =
                pfl_internal::create_typed_object(frame, VOB_MTYPE_FOLDER, name, kWkFolderType, &object, event);
            status != TBS_ST_OK) {
            return status;
        }
        // Parent 0 is what pfl_folder_define_default passes for the root folder; the new folder
        // then gets no folder info written.
        if (parent == 0) return TBS_ST_OK;
        const vob_pfl_folder_info_t info{parent};
        if (const db_status_t db_status = db_pfl_folder_set_info(frame.dbh(), object.made, &info); db_status != DB_OK) {
            return frame.fail_db(db_status, __LINE__);
        }
        return TBS_ST_OK;
    }
    tbs_status_t fill(Frame &frame, vob_oplog_data_t &body) {
        vob_oplog_mkfolder_t &record = body.body.mkfolder;
        record.folder_oid = object.oid;
        record.name_p = object.name;
        // The oid and name are copied from object, and log_placed_object fills the record's parent
        // oid and fstat.
        return pfl_internal::log_placed_object(frame, object, parent, &record.parent_oid, &record.obj_fstat);
    }
};

struct SetParent {
    tbs_dbid_t folder;
    tbs_dbid_t parent;

    // The replay rows pass 0 for both ids, so given() is false on replay.
    bool given() const { return folder != 0 && parent != 0; }
    tbs_status_t arguments(Frame &frame) {
        const vob_oplog_chfolder_t &body = frame.body().body.chfolder;
        if (const tbs_status_t status = frame.dbid_of(body.folder_oid, &folder); status != TBS_ST_OK) {
            return frame.at(__LINE__, status);
        }
        return frame.at(__LINE__, pfl_internal::replayed_parent(frame.vobh(), body.parent_oid,
                                                                name_of(frame.vobh(), folder), &parent));
    }
    tbs_status_t objects(Frame &frame) {
        if (const tbs_status_t status = frame.check(__LINE__, folder, {VOB_MTYPE_FOLDER}); status != TBS_ST_OK) {
            return status;
        }
        return frame.check(__LINE__, parent, {VOB_MTYPE_FOLDER});
    }
    tbs_status_t access(Frame &frame) {
        return frame.at(__LINE__, acc_check_mod_pfl_vob_obj(frame.vobh(), folder, VOB_MTYPE_FOLDER));
    }
    tbs_status_t apply(Frame &frame, tbs_dbid_t *event) {
        vob_vob_h_t vobh = frame.vobh();
        // A folder is its own ancestor whatever the database's walk says.
        if (parent == folder) return cycle(vobh);
        // The current parent is read before the ancestor test, so a move to the same parent
        // returns early without writing the database or recording an event.
        tbs_dbid_t present = 0;
        if (const tbs_status_t status = pfl_folder_get_parent(vobh, folder, &present); status != TBS_ST_OK) {
            return frame.at(__LINE__, status);
        }
        if (present == parent) {
            // The warning is printed only on replay; a live move to the same parent just succeeds.
            if (frame.replaying()) {
                imsg_print(IMSG_WARNING, catalog(), PFL_FOLDER_MSG_ALREADY_IN, name_of(vobh, folder).c_str(),
                           name_of(vobh, parent).c_str());
            }
            return TBS_ST_OK;
        }
        tbs_boolean_t is_ancestor = 0;
        // Example: moving A under B, where B sits below A, makes db_pfl_folder_is_ancestor(A, B)
        // set is_ancestor, and the message reads "folder A is an ancestor of folder B".
        if (const db_status_t db_status = db_pfl_folder_is_ancestor(frame.dbh(), folder, parent, &is_ancestor);
            db_status != DB_OK) {
            return frame.fail_db(db_status, __LINE__);
        }
        if (is_ancestor != 0) return cycle(vobh);
        const vob_pfl_folder_info_t info{parent};
        if (const db_status_t db_status = db_pfl_folder_set_info(frame.dbh(), folder, &info); db_status != DB_OK) {
            // The error message comes before fail_db, so the user sees why the move stopped.
            imsg_print(IMSG_ERROR, catalog(), PFL_FOLDER_MSG_NO_PARENT_SET);
            return frame.fail_db(db_status, __LINE__);
        }
        // The buffer has room for three names plus the message text. It stays empty on replay, so
        // a replayed move records its event with an empty comment.
        char comment[3 * pfl_internal::kNameSize + 64] = "";
        if (!frame.replaying()) {
            imsg_snprintf(comment, sizeof comment, catalog(), PFL_FOLDER_MSG_MOVED, name_of(vobh, folder).c_str(),
                          name_of(vobh, present).c_str(), name_of(vobh, parent).c_str());
        }
        return frame.at(__LINE__, vob_write::record_event(vobh, folder, VOB_EVKIND_MODIFY, kOpChfolder, frame.event(),
                                                          comment, event));
    }
    tbs_status_t fill(Frame &frame, vob_oplog_data_t &body) {
        vob_oplog_chfolder_t &record = body.body.chfolder;
        // The parent oid is looked up only if the folder's lookup succeeded, and the first failing
        // status is returned.
        tbs_status_t status = frame.oid_of(folder, &record.folder_oid);
        if (status == TBS_ST_OK) status = frame.oid_of(parent, &record.parent_oid);
        return frame.at(__LINE__, status);
    }

    // Shared by the self-parent case and the ancestor case: it prints the error naming both
    // folders, then refuses the move with TBS_ST_FAILED.
    tbs_status_t cycle(vob_vob_h_t vobh) const {
        imsg_print(IMSG_ERROR, catalog(), PFL_FOLDER_MSG_CYCLE, name_of(vobh, folder).c_str(),
                   name_of(vobh, parent).c_str());
        return TBS_ST_FAILED;
    }
};

// Every item of a batch reader of the folder, read whole before anything moves.
template <class Next>
tbs_status_t list_all(vob_vob_h_t vobh, Next next, std::vector<tbs_dbid_t> *items) {
    // Pages through next in kMoveBatch-sized batches and appends every id. An empty folder leaves
    // items empty.
    return ob_cursor_walk<tbs_dbid_t, kMoveBatch>(vobh, next, [&](tbs_dbid_t item) {
        items->push_back(item);
        return TBS_ST_OK;
    });
}

// Steps of a folder deletion. The folder id comes from the caller on a live call, or from the
// rmfolder body's oid on replay.
struct Delete {
    tbs_dbid_t folder;

    bool given() const { return folder != 0; }
    tbs_status_t arguments(Frame &frame) {
        return frame.at(__LINE__, frame.dbid_of(frame.body().body.rmfolder.folder_oid, &folder));
    }
    tbs_status_t objects(Frame &frame) { return frame.check(__LINE__, folder, {VOB_MTYPE_FOLDER}); }
    tbs_status_t access(Frame &frame) {
        return frame.at(__LINE__, acc_check_rm_pfl_vob_obj(frame.vobh(), folder, VOB_MTYPE_FOLDER));
    }
    tbs_status_t apply(Frame &frame, tbs_dbid_t *event) {
        vob_vob_h_t vobh = frame.vobh();
        tbs_boolean_t has = 0;
        // Emptiness is tested before removal. A live delete is refused while contents exist, and a
        // replayed delete moves them out first.
        if (const tbs_status_t status = pfl_folder_has_children(vobh, folder, &has); status != TBS_ST_OK) {
            return frame.at(__LINE__, status);
        }
        if (has != 0) {
            // Live, the contents would be left under a deleted parent: refused. A replica that
            // replays the deletion keeps them under the "RootFolder".
            if (!frame.replaying()) {
                imsg_print(IMSG_ERROR, catalog(), PFL_FOLDER_MSG_NOT_EMPTY, name_of(vobh, folder).c_str());
                return frame.at(__LINE__, TBS_ST_FAILED);
            }
            if (const tbs_status_t status = move_contents(frame); status != TBS_ST_OK) return status;
        }
        // Built once, on the first deletion, from the catalog pointer and the two message ids used
        // in the removal message.
        static const vob_process::RemovalTexts texts{catalog(), PFL_FOLDER_MSG_DESTROYED,
                                                     PFL_FOLDER_MSG_NOT_AVAILABLE};
        return pfl_internal::remove_and_flush(frame, folder, kOpRmfolder, texts, event);
    }
    tbs_status_t fill(Frame &frame, vob_oplog_data_t &body) {
        // The oid is taken from frame.removed_oid() with no lookup of folder, so fill always
        // returns TBS_ST_OK.
        body.body.rmfolder.folder_oid = frame.removed_oid();
        return TBS_ST_OK;
    }

    // The direct child folders and projects moved to the "RootFolder", each with a warning.
    tbs_status_t move_contents(Frame &frame) {
        vob_vob_h_t vobh = frame.vobh();
        imsg_print(IMSG_WARNING, catalog(), PFL_FOLDER_MSG_EMPTYING, name_of(vobh, folder).c_str());
        tbs_dbid_t root = 0;
        // The root is found through its well-known slot, which pfl_folder_define_default fills.
        if (const tbs_status_t status = map_get_wk_obj(vobh, PFL_FOLDER_WK_ROOT, &root); status != TBS_ST_OK) {
            return frame.at(__LINE__, status);
        }
        std::vector<tbs_dbid_t> folders;
        std::vector<tbs_dbid_t> projects;
        // Recursive 0 lists only the direct children; deeper folders and projects move along under
        // their moved parents.
        tbs_status_t status = list_all(
            vobh,
            [&](ob_cursor_t **cursor, tbs_dbid_t *items, int *count) {
                return pfl_folder_get_child_folders(vobh, folder, cursor, 0, kMoveBatch, items, count);
            },
            &folders);
        if (status == TBS_ST_OK) {
            status = list_all(
                vobh,
                [&](ob_cursor_t **cursor, tbs_dbid_t *items, int *count) {
                    return pfl_folder_get_child_projects(vobh, folder, cursor, 0, kMoveBatch, items, count);
                },
                &projects);
        }
        // The projects are listed only after the folders were listed without error. A failure in
        // either list stops before any move is made.
        if (status != TBS_ST_OK) return frame.at(__LINE__, status);
        for (const tbs_dbid_t child : folders) {
            // Reading the info, changing parent_folder and writing it back keeps the child's other
            // info fields. A failed read skips the write and fails the delete.
            vob_pfl_folder_info_t info{};
            db_status_t db_status = db_pfl_folder_get_info(frame.dbh(), child, &info);
            info.parent_folder = root;
            if (db_status == DB_OK) db_status = db_pfl_folder_set_info(frame.dbh(), child, &info);
            if (db_status != DB_OK) return frame.fail_db(db_status, __LINE__);
            // A name that cannot be read fails the whole delete, even though this child's parent
            // was already changed.
            if (status = moved(vobh, child); status != TBS_ST_OK) return frame.at(__LINE__, status);
        }
        for (const tbs_dbid_t project : projects) {
            vob_pfl_project_info_t info{};
            db_status_t db_status = db_pfl_project_get_info(frame.dbh(), project, &info);
            info.parent_folder = root;
            if (db_status == DB_OK) db_status = db_pfl_project_set_info(frame.dbh(), project, &info);
            if (db_status != DB_OK) return frame.fail_db(db_status, __LINE__);
            if (status = moved(vobh, project); status != TBS_ST_OK) return frame.at(__LINE__, status);
        }
        return TBS_ST_OK;
    }
    // The warning of one object moved; its name must be had.
    static tbs_status_t moved(vob_vob_h_t vobh, tbs_dbid_t object) {
        // map_obj_get_name is given kNameSize as the room in name. Its failure is returned as is,
        // without the frame's line.
        char name[pfl_internal::kNameSize] = "";
        if (const tbs_status_t status = map_obj_get_name(vobh, object, sizeof name, name); status != TBS_ST_OK) {
            return status;
        }
        imsg_print(IMSG_WARNING, catalog(), PFL_FOLDER_MSG_TO_ROOT, name);
        return TBS_ST_OK;
    }
};

tbs_status_t create(vob_vob_h_t vobh, const char *name, tbs_dbid_t parent, const vob_event_info_t *event,
                    const vob_oplog_entry_t *entry, tbs_dbid_t *folder) {
    Create steps{name, parent};
    const tbs_status_t status = vob_process::run(vobh, kCreate, event, entry, steps);
    // steps.object.made is read only after run succeeds; on failure *folder keeps its prior value.
    if (folder != nullptr && status == TBS_ST_OK) *folder = steps.object.made;
    return status;
}

}  // namespace

extern "C" tbs_status_t pfl_folder_create(vob_vob_h_t vobh, const char *name, tbs_dbid_t parent,
                                          const vob_event_info_t *event, const vob_oplog_entry_t *entry,
                                          tbs_dbid_t *folder) {
    // *folder is zeroed first, so every failure leaves 0 there.
    if (folder != nullptr) *folder = 0;
    // Only live calls (null entry) must supply a handle, a parent and an output; replayed calls
    // take these from the entry.
    if (entry == nullptr && (vobh == nullptr || parent == 0 || folder == nullptr)) {
        return vob_read::invalid_arg(kModule, "folder_create", __LINE__);
    }
    return create(vobh, name, parent, event, entry, folder);
}

extern "C" tbs_status_t pfl_folder_set_parent(vob_vob_h_t vobh, tbs_dbid_t folder, tbs_dbid_t parent,
                                              const vob_event_info_t *event, const vob_oplog_entry_t *entry) {
    SetParent steps{folder, parent};
    return vob_process::run(vobh, kSetParent, event, entry, steps);
}

extern "C" tbs_status_t pfl_folder_delete(vob_vob_h_t vobh, tbs_dbid_t folder, const vob_event_info_t *event,
                                          const vob_oplog_entry_t *entry) {
    Delete steps{folder};
    return vob_process::run(vobh, kDelete, event, entry, steps);
}

extern "C" tbs_status_t pfl_folder_define_default(vob_vob_h_t vobh, int current_level, int new_level,
                                                  const vob_event_info_t *event) {
    constexpr const char *routine = "pfl_folder_define_default";
    // Runs only when the level goes from -1 to at least kFeatureLevel. (-1, 7) creates the root,
    // while (-1, 6) and (6, 7) return TBS_ST_OK and do nothing.
    if (current_level != -1 || new_level < kFeatureLevel) return TBS_ST_OK;
    // The caller's event is copied, so its comment can be replaced by the catalog's root comment
    // without changing *event. comment lives in this same frame, so it outlives the unlogged call.
    vob_event_info_t copy = event != nullptr ? *event : vob_event_info_t{};
    char comment[pfl_internal::kNameSize] = "";
    imsg_snprintf(comment, sizeof comment, catalog(), PFL_FOLDER_MSG_ROOT_COMMENT);
    copy.comment = comment;
    return vob_process::unlogged(vobh, kModule, routine, [&](vob_read::Level &) -> tbs_status_t {
        tbs_dbid_t root = 0;
        // Parent 0 and a null entry go straight to create(), past the argument check in
        // pfl_folder_create, which would refuse parent 0.
        if (const tbs_status_t status = create(vobh, PFL_FOLDER_ROOT_NAME, 0, &copy, nullptr, &root);
            status != TBS_ST_OK) {
            return status;
        }
        // The new id is stored as the PFL_FOLDER_WK_ROOT well-known object, which
        // Delete::move_contents later reads.
        return ob_set_wk_obj(vobh, PFL_FOLDER_WK_ROOT, root, 0, nullptr);
    });
}

// Replay of received entries by the writes above.
VOB_REPLAY_ROW({182}, {.write = [](const vob_replay::Call &call) {
                   // The folder id is 0, so the Delete steps take it from the entry's rmfolder
                   // body.
                   return pfl_folder_delete(call.vobh, 0, nullptr, call.entry);
               }});
VOB_REPLAY_ROW({183}, {.write = [](const vob_replay::Call &call) {
                   tbs_dbid_t made = 0;
                   // made receives the new folder's id and is then dropped.
                   return pfl_folder_create(call.vobh, nullptr, 0, nullptr, call.entry, &made);
               }});
VOB_REPLAY_ROW({184}, {.write = [](const vob_replay::Call &call) {
                   // Both ids are 0, so the SetParent steps take the folder and parent from the
                   // entry's chfolder body.
                   return pfl_folder_set_parent(call.vobh, 0, 0, nullptr, call.entry);
               }});
