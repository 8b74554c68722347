// Activity deletion: the validation that refuses to leave children, dependants or work
// behind, and the logged removal of an activity with what belongs to it (its checkpoints,
// role maps, process variables and its reference to the process definition).
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "../read_frame.h"
#include "../replay_row.h"
#include "act_w.h"
#include "dbwirelib/db_procdef_procs.h"
#include "dbwirelib/db_process_model_procs.h"
#include "../proc/process_write.h"
#include "tbssvclib/tbs_ids.h"
#include "vobstorlib/acc_ops.h"
#include "vobstorlib/act.h"
#include "vobstorlib/act_timeline.h"
#include "vobstorlib/chkpnt.h"
#include "vobstorlib/hlink.h"
#include "vobstorlib/map_mode.h"
#include "vobstorlib/map_obj.h"
#include "vobstorlib/obj.h"
#include "vobstorlib/obj_rel.h"
#include "vobstorlib/obj_selector.h"
#include "vobstorlib/procdef.h"
#include "vobstorlib/utl.h"

namespace {

using vob_process::Frame;

// Module identity shared by the trace, invalid-argument and error helpers here and by the write
// descriptor kDelete.
constexpr vob_read::Module kModule{"vob/act", "lib/vob/act_w"};
constexpr size_t kNameSize = 256;
constexpr size_t kSelectorSize = 1024;
// Hyperlinks are read two at a time, so validate_dependants loops on obj_next_hlinks until the
// cursor comes back null; a larger batch only means fewer calls.
constexpr int kLinkBatch = 2;
// validate_work reads a single batch, so at most this many work items are ever reported for one
// activity.
constexpr int kWorkBatch = 2;
constexpr int kRoleBatch = 16;
// Inclusive range of well-known object indices that outside_dependant treats as dependency
// hyperlink types; a link whose type index falls outside 28..31 is ignored.
constexpr int kFirstDependencyType = 28;
constexpr int kLastDependencyType = 31;
// Well-known object index that rehome_children looks up to find the folder that receives the
// children of a removed folder or project.
constexpr int kWkRootFolder = 64;

// Oplog op of the single layout kDelete writes; the same number registers the replay row at the
// end.
constexpr vob_oplog_op_t kOpRmactivity = 116;
constexpr vob_op_t kOpRmactivityEvent = 75;

// Message numbers in the activity catalog returned by catalog(); every message printed here comes
// from that table.
constexpr int kMsgDestroyed = 40;
constexpr int kMsgMissingFromList = 42;
constexpr int kMsgIsDependency = 43;
constexpr int kMsgSetworked = 76;
constexpr int kMsgSetInView = 81;
constexpr int kMsgToRootFolder = 92;
constexpr int kMsgFolderRemoved = 93;

const imsg_msg_table_t *catalog() { return _act_vob_msg_table_adr(); }

std::string name_of(vob_vob_h_t vobh, tbs_dbid_t dbid) { return act_w_name_of(vobh, dbid, kNameSize); }

// On a failed lookup the buffer is overwritten with the catalog's not-available text, so callers
// always get something printable.
std::string selector_of(vob_vob_h_t vobh, tbs_dbid_t dbid) {
    char selector[kSelectorSize] = "";
    if (obj_get_selector(vobh, dbid, sizeof selector, selector) != TBS_ST_OK) {
        imsg_snprintf(selector, sizeof selector, catalog(), ACT_MSG_NOT_AVAILABLE);
    }
    return selector;
}

// A child counts as present only if its metadata type can be read and is nonzero; both
// validate_children and the recursive delete skip any listed child that fails this test.
bool exists(vob_vob_h_t vobh, tbs_dbid_t object) {
    vob_mtype_t mtype = 0;
    return map_obj_get_mtype(vobh, object, &mtype) == TBS_ST_OK && mtype != 0;
}

// The children that keep activity from going: text 41 without recursive, text 42 for a child
// the delete list lacks, else each child validated in turn.
tbs_status_t validate_children(vob_vob_h_t vobh, tbs_dbid_t activity, tbs_dbid_t top, int recursive,
                               const tbs_dbid_t *list, int count) {
    // All children are gathered before any is checked, so a failure partway leaves nothing to
    // clean up.
    std::vector<tbs_dbid_t> children;
    if (const tbs_status_t status = act_children_of(vobh, activity, &children); status != TBS_ST_OK) return status;
    for (const tbs_dbid_t child : children) {
        if (!exists(vobh, child)) continue;
        // Tested after the existence check, so an activity whose listed children all lack a type
        // passes even when recursive is 0.
        if (recursive == 0) {
            imsg_print(IMSG_ERROR, catalog(), ACT_MSG_CHILDREN_REMAIN, name_of(vobh, activity).c_str());
            return TBS_ST_FAILED;
        }
        // A null list means no restriction; otherwise every existing child must be in the list,
        // e.g. list {A, B} with child C fails with text 42 naming C.
        if (list != nullptr && std::find(list, list + count, child) == list + count) {
            imsg_print(IMSG_ERROR, catalog(), kMsgMissingFromList, name_of(vobh, child).c_str());
            return TBS_ST_FAILED;
        }
        // Recursion passes the same top, so a child's dependants are allowed anywhere in the whole
        // tree being deleted, not just under the child.
        if (const tbs_status_t status = act_delete_validate(vobh, child, top, recursive, list, count);
            status != TBS_ST_OK) {
            return status;
        }
    }
    return TBS_ST_OK;
}

// Whether the dependency hyperlink behind arrow leads to an activity outside the tree of top.
tbs_status_t outside_dependant(vob_vob_h_t vobh, tbs_dbid_t arrow, tbs_dbid_t top, bool *outside) {
    *outside = false;
    // The arrow record gives the hyperlink's type, which decides whether this link matters at all.
    hlink_arrow_t record{};
    if (const tbs_status_t status = hlink_hlinkh_get_arrow(vobh, arrow, &record); status != TBS_ST_OK) return status;
    int index = 0;
    if (const tbs_status_t status = obj_find_wkobj(vobh, record.type, &index); status != TBS_ST_OK) return status;
    // Non-dependency links leave *outside false, so they never block deletion.
    if (index < kFirstDependencyType || index > kLastDependencyType) return TBS_ST_OK;
    vob_vob_h_t end_vobh = nullptr;
    tbs_dbid_t dependant = 0;
    int unavailable = 0;
    // Fetches the other end of the link; an end in another VOB, or an unavailable end (dbid 0), is
    // treated as outside without further checks.
    if (const tbs_status_t status = hlink_hlinkh_get_one_obj(vobh, arrow, 1, 1, 1, &end_vobh, &dependant, &unavailable);
        status != TBS_ST_OK) {
        return status;
    }
    if (end_vobh != vobh || dependant == 0) {
        *outside = true;
        return TBS_ST_OK;
    }
    int inside = 0;
    // Inside means act_is_ancestor reports top as an ancestor of the dependant. Example: deleting
    // folder F recursively, a dependant under F passes, but one elsewhere triggers text 43.
    if (const tbs_status_t status = act_is_ancestor(vobh, top, dependant, &inside); status != TBS_ST_OK) return status;
    *outside = inside == 0;
    return TBS_ST_OK;
}

// The dependency hyperlinks that start at activity, in batches of 2: a dependant outside the
// tree of top gives text 43.
tbs_status_t validate_dependants(vob_vob_h_t vobh, tbs_dbid_t activity, tbs_dbid_t top) {
    ob_cursor_t *cursor = nullptr;
    tbs_status_t status = TBS_ST_OK;
    // Each pass reads one batch; the loop ends on the first error, on the first outside dependant,
    // or when the cursor is exhausted.
    do {
        tbs_dbid_t arrows[kLinkBatch] = {};
        int count = 0;
        status = obj_next_hlinks(vobh, activity, 0, OBJ_HLINK_FROM_OBJ, &cursor, kLinkBatch, arrows, &count);
        // The inner loop also stops at the first failure, so at most one text 43 is printed per
        // activity.
        for (int i = 0; status == TBS_ST_OK && i < count; ++i) {
            bool outside = false;
            status = outside_dependant(vobh, arrows[i], top, &outside);
            if (status == TBS_ST_OK && outside) {
                imsg_print(IMSG_ERROR, catalog(), kMsgIsDependency, selector_of(vobh, activity).c_str());
                status = TBS_ST_FAILED;
            }
        }
    } while (status == TBS_ST_OK && cursor != nullptr);
    // Closes the cursor only when the loop stopped early; an exhausted cursor is already null.
    if (cursor != nullptr) ob_cursor_close(vobh, &cursor);
    return status;
}

// The work set on activity: every item of the first batch printed (text 81 in a process-layer
// VOB, else 76), and 1001.
tbs_status_t validate_work(vob_vob_h_t vobh, tbs_dbid_t activity, int vob_type) {
    ob_cursor_t *cursor = nullptr;
    vob_work_item_t items[kWorkBatch] = {};
    int count = 0;
    const tbs_status_t status = act_next_work(vobh, activity, &cursor, kWorkBatch, items, &count);
    // The cursor is closed right after the first batch, so only that batch is ever examined.
    if (cursor != nullptr) ob_cursor_close(vobh, &cursor);
    if (status != TBS_ST_OK) return status;
    // No work set on the activity means nothing blocks deletion.
    if (count == 0) return TBS_ST_OK;
    const std::string selector = selector_of(vobh, activity);
    for (int i = 0; i < count; ++i) {
        // A project VOB reports the view holding the work, with "<unknown>" when its uuid has no
        // tag; any other VOB reports the user.
        if (vob_type == MAP_VOB_PROJECT) {
            char tag[kNameSize] = "";
            if (utl_view_uuid_to_tag(&items[i].view_uuid, 0, sizeof tag, tag) != TBS_ST_OK) {
                std::snprintf(tag, sizeof tag, "%s", "<unknown>");
            }
            imsg_print(IMSG_ERROR, catalog(), kMsgSetInView, selector.c_str(), tag);
        } else {
            imsg_print(IMSG_ERROR, catalog(), kMsgSetworked, name_of(vobh, items[i].user).c_str(), selector.c_str());
        }
    }
    // Any work found fails validation after every item in the batch has been printed.
    return TBS_ST_FAILED;
}

}  // namespace

// top is the root of the deletion, and act_delete passes the activity itself; recursion into
// children keeps the same top.
extern "C" tbs_status_t act_delete_validate(vob_vob_h_t vobh, tbs_dbid_t activity, tbs_dbid_t top, int recursive,
                                            const tbs_dbid_t *list, int count) {
    constexpr const char *routine = "act_delete_validate";
    vob_read::trace_called(kModule, routine);
    // A positive count requires a list. activity is not tested here; start_checked then requires
    // it to be an activity.
    if (vobh == nullptr || top == 0 || count < 0 || (count > 0 && list == nullptr)) {
        return vob_read::invalid_arg(kModule, routine, __LINE__);
    }
    vob_read::Level level(vobh, kModule, routine);
    if (const tbs_status_t status = level.start_checked(__LINE__, activity, {VOB_MTYPE_ACTIVITY});
        status != TBS_ST_OK) {
        return status;
    }
    // vob_type only chooses between texts 76 and 81 in validate_work.
    int vob_type = MAP_VOB_ORDINARY;
    tbs_status_t status = map_get_vob_type(vobh, &vob_type);
    // Fixed order: access check, children (recursing through the tree), dependants, then work. The
    // first failure stops the chain and is passed to level.fail.
    if (status == TBS_ST_OK) status = acc_check_rmactivity(vobh, activity);
    if (status == TBS_ST_OK) status = validate_children(vobh, activity, top, recursive, list, count);
    if (status == TBS_ST_OK) status = validate_dependants(vobh, activity, top);
    if (status == TBS_ST_OK) status = validate_work(vobh, activity, vob_type);
    if (status != TBS_ST_OK) return level.fail(status, __LINE__);
    return level.end();
}

namespace {

constexpr vob_process::Layout kDeleteLayouts[] = {{kOpRmactivity}};
const vob_process::Write kDelete{kModule, "act_delete_int", kDeleteLayouts};

// Hooks driven by vob_process::run for one removal; the fields come from act_delete_int or, on
// replay, from the oplog entry through arguments.
struct Delete {
    tbs_dbid_t activity;
    bool recursive;
    // 0 for the activity named by the caller; each recursive child delete passes depth + 1.
    int depth;

    bool given() const { return activity != 0; }
    tbs_status_t arguments(Frame &frame) {
        // A replayed delete is never recursive; only the activity in the entry body is removed.
        recursive = false;
        return frame.at(__LINE__, frame.dbid_of(frame.body().body.rmactivity.activity_oid, &activity));
    }
    tbs_status_t objects(Frame &frame) { return frame.check(__LINE__, activity, {VOB_MTYPE_ACTIVITY}); }
    // The validation (live) has made the access checks.
    tbs_status_t access(Frame &) { return TBS_ST_OK; }

    tbs_status_t apply(Frame &frame, tbs_dbid_t *event) {
        vob_vob_h_t vobh = frame.vobh();
        vob_activity_info_t info{};
        // Parent, process definition and flags are read before anything is removed, then copied
        // out so the info can be freed at once.
        if (const db_status_t db_status = db_activity_get_info(
                frame.dbh(), activity, ACT_FETCH_PARENT | ACT_FETCH_PROCDEF | ACT_FETCH_FLAGS, &info, nullptr, nullptr);
            db_status != DB_OK) {
            return frame.fail_db(db_status, __LINE__);
        }
        const tbs_dbid_t parent = info.parent;
        const tbs_uuid_t procdef = info.procdef_uuid;
        const uint32_t flags = info.flags;
        db_activity_free_info(frame.dbh(), &info);

        tbs_dbid_t root_folder = 0;
        // Only a replay of an activity flagged as having children re-homes them; a live delete has
        // already validated or deleted its children.
        if (frame.replaying() && (flags & ACT_FLAG_CHILDREN) != 0) {
            if (const tbs_status_t status = rehome_children(frame, &root_folder); status != TBS_ST_OK) return status;
        }
        // A live recursive delete removes each existing child first, through act_delete_int with
        // the same event and no entry of its own.
        if (!frame.replaying() && recursive) {
            std::vector<tbs_dbid_t> children;
            if (const tbs_status_t status = act_children_of(vobh, activity, &children); status != TBS_ST_OK) {
                return frame.at(__LINE__, status);
            }
            for (const tbs_dbid_t child : children) {
                if (!exists(vobh, child)) continue;
                if (const tbs_status_t status = act_delete_int(vobh, child, 1, frame.event(), nullptr, depth + 1);
                    status != TBS_ST_OK) {
                    return frame.at(__LINE__, status);
                }
            }
        }
        // The order is checkpoints, role maps, process variables, then the process-definition
        // reference, which is dropped only when the uuid is not null.
        if (const tbs_status_t status = delete_checkpoints(frame); status != TBS_ST_OK) return status;
        if (const tbs_status_t status = delete_role_maps(frame); status != TBS_ST_OK) return status;
        if (const db_status_t db_status = db_process_delete_var_all(frame.dbh(), activity); db_status != DB_OK) {
            return frame.fail_db(db_status, __LINE__);
        }
        if (!tbs_uuid_eq(&procdef, &TBS_UUID_NULL)) {
            if (const tbs_status_t status = procdef_rm_ref(vobh, &procdef, 0); status != TBS_ST_OK) {
                return frame.at(__LINE__, status);
            }
        }
        // Out of its parent's children before it goes, so that the parent's re-evaluation
        // does not count it.
        if (parent != 0) {
            vob_activity_info_t detached{};
            if (const db_status_t db_status = db_activity_set_info(frame.dbh(), activity, ACT_FETCH_PARENT, &detached);
                db_status != DB_OK) {
                return frame.fail_db(db_status, __LINE__);
            }
        }
        // Built once on first use and reused by every later removal.
        static const vob_process::RemovalTexts texts{catalog(), kMsgDestroyed, ACT_MSG_NOT_AVAILABLE};
        // frame.remove deletes the activity under kOpRmactivityEvent and reports the resulting
        // event through *event.
        if (const tbs_status_t status = frame.remove(activity, kOpRmactivityEvent, texts, event); status != TBS_ST_OK) {
            return status;
        }
        // Only the top call re-evaluates the parent's has-children state; for nested calls the
        // parent is itself being deleted.
        if (depth == 0) {
            if (const tbs_status_t status = act_cond_clr_has_children(vobh, parent); status != TBS_ST_OK) {
                return frame.at(__LINE__, status);
            }
        }
        // The root folder now holds the re-homed children, so it gets the children flag.
        if (root_folder != 0) {
            return frame.at(__LINE__, act_set_info_flags(vobh, root_folder, ACT_FLAG_CHILDREN));
        }
        return TBS_ST_OK;
    }

    // Replay of a folder or project that has gained children here: they go to "RootFolder"
    // (its dbid into *root_folder), with texts 93 and 92.
    tbs_status_t rehome_children(Frame &frame, tbs_dbid_t *root_folder) {
        vob_vob_h_t vobh = frame.vobh();
        tbs_dbid_t type = 0;
        if (const tbs_status_t status = map_obj_get_type(vobh, activity, &type); status != TBS_ST_OK) {
            return frame.at(__LINE__, status);
        }
        // Only folder and project types re-home; any other activity keeps *root_folder at 0.
        if (!act_w_is_folder_kind(vobh, type)) return TBS_ST_OK;
        std::vector<tbs_dbid_t> children;
        if (const tbs_status_t read = act_children_of(vobh, activity, &children); read != TBS_ST_OK) {
            return frame.at(__LINE__, read);
        }
        // With no children *root_folder stays 0, so apply sets no flag on the root folder.
        if (children.empty()) return TBS_ST_OK;
        if (const tbs_status_t read = map_get_wk_obj(vobh, kWkRootFolder, root_folder); read != TBS_ST_OK) {
            return frame.at(__LINE__, read);
        }
        imsg_print(IMSG_WARNING, catalog(), kMsgFolderRemoved, name_of(vobh, activity).c_str());
        // Only parent is filled, and the ACT_FETCH_PARENT mask restricts the write to that field.
        vob_activity_info_t update{};
        update.parent = *root_folder;
        for (const tbs_dbid_t child : children) {
            if (const db_status_t db_status = db_activity_set_info(frame.dbh(), child, ACT_FETCH_PARENT, &update);
                db_status != DB_OK) {
                return frame.fail_db(db_status, __LINE__);
            }
            imsg_print(IMSG_WARNING, catalog(), kMsgToRootFolder, name_of(vobh, child).c_str());
        }
        return TBS_ST_OK;
    }

    // The checkpoints on the activity's timeline, each deleted without an entry of its own.
    tbs_status_t delete_checkpoints(Frame &frame) {
        vob_vob_h_t vobh = frame.vobh();
        vob_timeline_t *entries = nullptr;
        u_int count = 0;
        if (const tbs_status_t status = act_get_timeline(vobh, activity, STG_AREA_HEAP, &entries, &count);
            status != TBS_ST_OK) {
            return frame.at(__LINE__, status);
        }
        // Checkpoint dbids are collected first so the timeline buffer is freed before any
        // checkpoint is deleted.
        std::vector<tbs_dbid_t> checkpoints;
        for (u_int i = 0; i < count; ++i) {
            if (entries[i].kind == ACT_TIMELINE_CHECKPOINT && entries[i].dbid != 0) {
                checkpoints.push_back(entries[i].dbid);
            }
        }
        // A failed free is reported as an internal error rather than passing through the free's
        // own status.
        if (const tbs_status_t status = act_free_timeline(vobh, entries, count); status != TBS_ST_OK) {
            return frame.at(__LINE__, vob_read::internal_error(kModule, __LINE__));
        }
        for (const tbs_dbid_t checkpoint : checkpoints) {
            if (const tbs_status_t status = chkpnt_delete(vobh, checkpoint, frame.event(), nullptr, 0);
                status != TBS_ST_OK) {
                return frame.at(__LINE__, status);
            }
        }
        return TBS_ST_OK;
    }

    // Every role map of the activity.
    tbs_status_t delete_role_maps(Frame &frame) {
        vob_vob_h_t vobh = frame.vobh();
        // All mapped roles are gathered before any map is deleted, so no deletion runs while the
        // cursor is open.
        std::vector<tbs_dbid_t> roles;
        ob_cursor_t *cursor = nullptr;
        do {
            tbs_dbid_t batch[kRoleBatch] = {};
            int count = 0;
            if (const tbs_status_t status = act_next_mapped_roles(vobh, activity, &cursor, kRoleBatch, batch, &count);
                status != TBS_ST_OK) {
                // On a read error the cursor is closed; a close failure is only logged, and the
                // read error is returned.
                if (cursor != nullptr && ob_cursor_close(vobh, &cursor) != TBS_ST_OK) {
                    (void)vob_read::internal_error(kModule, __LINE__);
                }
                return frame.at(__LINE__, status);
            }
            roles.insert(roles.end(), batch, batch + count);
        } while (cursor != nullptr);
        for (const tbs_dbid_t role : roles) {
            if (const db_status_t db_status = db_role_delete_map(frame.dbh(), activity, role); db_status != DB_OK) {
                return frame.fail_db(db_status, __LINE__);
            }
        }
        return TBS_ST_OK;
    }

    // Stores the removed object's oid in the field that arguments reads back on replay.
    tbs_status_t fill(Frame &frame, vob_oplog_data_t &body) {
        body.body.rmactivity.activity_oid = frame.removed_oid();
        return TBS_ST_OK;
    }
};

}  // namespace

// Performs the removal with no validation; callers are expected to validate first, as act_delete
// does.
extern "C" tbs_status_t act_delete_int(vob_vob_h_t vobh, tbs_dbid_t activity, int recursive,
                                       const vob_event_info_t *event, const vob_oplog_entry_t *entry, int depth) {
    Delete steps{activity, recursive != 0, depth};
    return vob_process::run(vobh, kDelete, event, entry, steps);
}

extern "C" tbs_status_t act_delete(vob_vob_h_t vobh, tbs_dbid_t activity, int recursive, const tbs_dbid_t *list,
                                   int count, const vob_event_info_t *event, const vob_oplog_entry_t *entry) {
    constexpr const char *routine = "act_delete";
    vob_read::trace_called(kModule, routine);
    // A live call (no entry) needs a nonzero activity; a replay takes the activity from the entry
    // instead.
    if (vobh == nullptr || (entry == nullptr && activity == 0)) return vob_read::invalid_arg(kModule, routine, __LINE__);
    vob_read::Level level(vobh, kModule, routine);
    if (const tbs_status_t status = level.start_write(); status != TBS_ST_OK) return status;
    tbs_status_t status = TBS_ST_OK;
    // Validation runs only for live calls, with the activity as its own top; replayed entries go
    // straight to removal at depth 0.
    if (entry == nullptr) status = act_delete_validate(vobh, activity, activity, recursive, list, count);
    if (status == TBS_ST_OK) status = act_delete_int(vobh, activity, recursive, event, entry, 0);
    if (status != TBS_ST_OK) return level.fail(status, __LINE__);
    return level.end();
}

// Oplog rows with op 116 replay through act_delete with activity 0, no list and no event, so
// Delete::arguments takes the activity from the entry.
VOB_REPLAY_ROW({116}, {.write = [](const vob_replay::Call &call) {
                   return act_delete(call.vobh, 0, 0, nullptr, 0, nullptr, call.entry);
               }});
