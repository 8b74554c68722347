// Task links of objects: one link added or removed (logged on a replicated VOB, replayed from
// a received entry), every link of an object removed, and a list of task texts linked at once.
#include <string>
#include <vector>

#include "../write_frame.h"
#include "dbwirelib/db_task.h"
#include "dbwirelib/db_task_procs.h"
#include "../utl/utl_vocab.h"
#include "vobstorlib/acc_vtree.h"
#include "vobstorlib/map_obj.h"
#include "vobstorlib/ob_cursor.h"
#include "vobstorlib/obj.h"
#include "vobstorlib/obj_rel.h"
#include "vobstorlib/obj_w.h"
#include "vobstorlib/oplog.h"
#include "../replay_row.h"

namespace {

// kModule tags every trace and failure in this file with the same module and source as the other
// obj_w files.
constexpr vob_read::Module kModule{"vob/obj", "lib/vob/obj_w"};

// Passed to require_feature_level for both task writes, together with the op's entry in
// utl_vocab::k_op_long.
constexpr int kTaskFeatureLevel = 7;
// These op values index utl_vocab::k_op_long and go to the access check. kind.op also picks the
// database call: kOpMktask associates, and any other value removes.
constexpr vob_op_t kOpMktask = 121;
constexpr vob_op_t kOpRmtask = 122;
// Page size for each obj_get_tasks call in obj_remove_all_tasks. It bounds one call only, not how
// many links are removed in all.
constexpr int kRemoveBatch = 16;

// What tells the two task writes apart.
struct TaskWrite {
    // Routine name given to the trace and to every failure report of the write.
    const char *routine;
    vob_op_t op;              // of the access check and the feature-level word
    // Written as the oplog op on a fresh write. On replay, the received body's op must equal it.
    vob_oplog_op_t log_op;
};
constexpr TaskWrite kAdd{"obj_update_task", kOpMktask, VOB_OPLOG_OP_MKTASK};
constexpr TaskWrite kRemove{"obj_remove_task", kOpRmtask, VOB_OPLOG_OP_RMTASK};

// Sends the link through call (461 or 460) on a copy of task; what the server answers into
// the copy is released again, the caller's record is left alone.
template <class Call>
db_status_t send_link(db_db_h_t dbh, const vob_task_info_t &task, Call call) {
    // The server gets a copy, so a text pointer it writes back never replaces the caller's.
    // Comparing pointers, not contents, decides whether the copy holds anything to free.
    vob_task_info_t sent = task;
    const db_status_t db_status = call(&sent);
    if (sent.text != task.text) db_obj_free_tasks(dbh, 1, &sent);
    return db_status;
}

// Performs one add or remove, chosen by kind. Without entry, the caller's object and task are used
// and both must be set. With entry, both are ignored and are read from the received mktask body,
// which is why the replay rows pass 0 and null.
tbs_status_t write_task(vob_vob_h_t vobh, const TaskWrite &kind, tbs_dbid_t object, const vob_task_info_t *task,
                        const vob_oplog_entry_t *entry) {
    vob_read::trace_called(kModule, kind.routine);
    if (vobh == nullptr || (entry == nullptr && (object == 0 || task == nullptr))) {
        return vob_read::invalid_arg(kModule, kind.routine, __LINE__);
    }
    // Replayed entries are refused below the level too.
    if (const tbs_status_t status =
            vob_write::require_feature_level(vobh, kTaskFeatureLevel, utl_vocab::k_op_long[kind.op]);
        status != TBS_ST_OK) {
        return status;
    }
    // After start, each failure in this routine returns through write.fail or write.fail_db, and
    // success returns through write.end.
    vob_write::LoggedWrite write(vobh, kModule, kind.routine, entry);
    if (const tbs_status_t status = write.start(); status != TBS_ST_OK) return status;
    vob_task_info_t link{};
    if (write.replaying()) {
        tbs_status_t status = write.admit();
        // A received entry whose op differs from kind.log_op is refused as an invalid argument,
        // for example a remove entry handed to obj_update_task.
        if (status == TBS_ST_OK && write.body().op != kind.log_op) status = vob_read::invalid_arg(kModule, kind.routine, __LINE__);
        const vob_oplog_mktask_t &received = write.body().body.mktask;
        // The entry carries the object's oid, not its dbid, and dbid_of turns that oid into the
        // local object dbid.
        if (status == TBS_ST_OK) status = write.dbid_of(received.obj_oid, &object);
        if (status != TBS_ST_OK) return write.fail(status, __LINE__);
        // The text pointer is the entry's own and is used without copying. The first word is 0, as
        // on the fresh path built by obj_update_tasks.
        link = {0, static_cast<uint32_t>(received.task_kind), received.task_text_p};
    } else {
        link = *task;
    }
    tbs_status_t status = TBS_ST_OK;
    // Starts at 1, so an add always runs the access check. Only a remove asks whether the object
    // still exists.
    int exists = 1;
    // A link of a deleted object can still be removed.
    if (kind.op == kOpRmtask) status = obj_exists(vobh, object, &exists);
    // For a remove of an object that no longer exists, exists is 0 and the access check is
    // skipped.
    if (status == TBS_ST_OK && exists) status = acc_check_modtask(vobh, object, kind.op);
    if (status != TBS_ST_OK) return write.fail(status, __LINE__);
    const db_status_t db_status = send_link(write.dbh(), link, [&](vob_task_info_t *sent) {
        return kind.op == kOpMktask ? db_obj_tasks_associate(write.dbh(), object, 0, 1, sent)
                                    : db_obj_task_remove(write.dbh(), object, 0, sent);
    });
    if (db_status != DB_OK) return write.fail_db(db_status, __LINE__);
    // Built only on the fresh path. A replay appends the received body unchanged, so the logged
    // oid and text are the ones that arrived.
    vob_oplog_data_t body{};
    if (!write.replaying()) {
        body.op = kind.log_op;
        body.body.mktask.task_kind = static_cast<int>(link.second_word);
        body.body.mktask.task_text_p = link.text;
        // The log gets the object's oid rather than its dbid, which is the form dbid_of reads back
        // on the replay branch.
        if (status = map_obj_get_oid(vobh, object, &body.body.mktask.obj_oid); status != TBS_ST_OK) {
            return write.fail(status, __LINE__);
        }
    }
    // No event is recorded for a task link.
    if (status = write.append(write.replaying() ? write.body() : body, 0); status != TBS_ST_OK) {
        return write.fail(status, __LINE__);
    }
    return write.end();
}

}  // namespace

// Adds one task link. A non-null entry makes the call a replay of that entry.
extern "C" tbs_status_t obj_update_task(vob_vob_h_t vobh, tbs_dbid_t object, const vob_task_info_t *task,
                                        const vob_oplog_entry_t *entry) {
    return write_task(vobh, kAdd, object, task, entry);
}

extern "C" tbs_status_t obj_remove_task(vob_vob_h_t vobh, tbs_dbid_t object, const vob_task_info_t *task,
                                        const vob_oplog_entry_t *entry) {
    return write_task(vobh, kRemove, object, task, entry);
}

// Removes each link of object inside its own level. Every removal calls obj_remove_task without an
// entry, so each one is logged as a separate fresh remove.
extern "C" tbs_status_t obj_remove_all_tasks(vob_vob_h_t vobh, tbs_dbid_t object) {
    constexpr const char *routine = "obj_remove_all_tasks";
    vob_read::trace_called(kModule, routine);
    if (vobh == nullptr || object == 0) return vob_read::invalid_arg(kModule, routine, __LINE__);
    vob_read::Level level(vobh, kModule, routine);
    if (const tbs_status_t status = level.start_write(); status != TBS_ST_OK) return status;
    // The whole listing is read before the first removal, so that no removal shifts a batch
    // still to come.
    std::vector<vob_task_info_t> links;
    // Owned copies of the texts are needed because obj_free_tasks releases each batch's texts
    // before the next page is read. The stored links keep only their other fields until their text
    // is pointed back below.
    std::vector<std::string> texts;
    ob_cursor_t *cursor = nullptr;
    do {
        vob_task_info_t batch[kRemoveBatch] = {};
        int count = 0;
        if (const tbs_status_t status = obj_get_tasks(vobh, object, &cursor, kRemoveBatch, batch, &count);
            status != TBS_ST_OK) {
            // Closed here because the loop itself only stops once obj_get_tasks leaves cursor
            // null.
            ob_cursor_close(vobh, &cursor);
            return level.fail(status, __LINE__);
        }
        for (int i = 0; i < count; ++i) {
            links.push_back(batch[i]);
            texts.emplace_back(batch[i].text != nullptr ? batch[i].text : "");
        }
        obj_free_tasks(vobh, count, batch);
    } while (cursor != nullptr);
    for (std::size_t i = 0; i < links.size(); ++i) {
        // texts is not resized after the listing, so data() stays valid through every removal. A
        // null text was stored as an empty string.
        links[i].text = texts[i].data();
        if (const tbs_status_t status = obj_remove_task(vobh, object, &links[i], nullptr); status != TBS_ST_OK) {
            return level.fail(status, __LINE__);
        }
    }
    return level.end();
}

// With replace_all, the existing links are removed first, then each of the count texts is linked,
// with second word 1, in its own logged add. With count 0, replace_all only clears, and texts may
// be null only when count is 0.
extern "C" tbs_status_t obj_update_tasks(vob_vob_h_t vobh, tbs_dbid_t object, int replace_all, int count,
                                         char *const *texts) {
    constexpr const char *routine = "obj_update_tasks";
    vob_read::trace_called(kModule, routine);
    if (vobh == nullptr || object == 0 || count < 0 || (count > 0 && texts == nullptr)) {
        return vob_read::invalid_arg(kModule, routine, __LINE__);
    }
    vob_read::Level level(vobh, kModule, routine);
    if (const tbs_status_t status = level.start_write(); status != TBS_ST_OK) return status;
    if (replace_all) {
        if (const tbs_status_t status = obj_remove_all_tasks(vobh, object); status != TBS_ST_OK) {
            return level.fail(status, __LINE__);
        }
    }
    for (int i = 0; i < count; ++i) {
        const vob_task_info_t link{0, 1, texts[i]};
        if (const tbs_status_t status = obj_update_task(vobh, object, &link, nullptr); status != TBS_ST_OK) {
            return level.fail(status, __LINE__);
        }
    }
    return level.end();
}

// Replay of received entries by the writes above.
VOB_REPLAY_ROW({201}, {.write = [](const vob_replay::Call &call) {
                   // Object 0 and a null task pass the argument check of write_task because entry
                   // is set; both are taken from the entry.
                   return obj_update_task(call.vobh, 0, nullptr, call.entry);
               }});
VOB_REPLAY_ROW({202}, {.write = [](const vob_replay::Call &call) {
                   return obj_remove_task(call.vobh, 0, nullptr, call.entry);
               }});
