// Public checkpoint writes: creation, deletion and update, each under a process-engine
// session on the checkpoint.
#include "../vob_call.h"
#include "../proc/proceng_guard.h"
#include "vobstorlib/chkpnt.h"

namespace {

// Operation codes handed to proceng_init_sess and proceng_guard::run for each kind of write.
constexpr int kEngineCreate = 2;
constexpr int kEngineDelete = 3;
constexpr int kEngineUpdate = 4;

// Describe callback that adds nothing to the session.
tbs_status_t describe_nothing(proceng_sess_t *) { return TBS_ST_OK; }

}  // namespace

// Runs in order: session init, registering the activity as modified, preop, the creation itself,
// registering the new checkpoint for postop, then postop. A failure at any step returns its status
// and skips the later steps.
extern "C" tbs_status_t vob_chkpnt_create_and_reorder(vob_vob_h_t vobh, const char *name, const char *title,
                                                      tbs_dbid_t activity, vob_config_kind_t config_kind,
                                                      const char *config_string, u_int list_count,
                                                      const vob_checkpoint_cset_list_t *list, const char *view_tag,
                                                      int position, int move_count, const int *moves,
                                                      const vob_event_info_t *event, tbs_dbid_t *checkpoint) {
    return vob_barrier("vob_chkpnt_create_and_reorder", vobh, [&]() -> tbs_status_t {
        proceng_guard::Session session;
        if (const tbs_status_t status =
                proceng_init_sess(vobh, kEngineCreate, VOB_MTYPE_CHECKPOINT, 0, view_tag, event, session.slot());
            status != TBS_ST_OK) {
            return status;
        }
        if (const tbs_status_t status = proceng_add_mod_act(session.get(), vobh, activity, PROCENG_ACT_CHECKPOINT);
            status != TBS_ST_OK) {
            return status;
        }
        if (const tbs_status_t status = proceng_preop(session.get()); status != TBS_ST_OK) return status;
        // entry is nullptr, so this is a live creation. A null checkpoint pointer makes
        // chkpnt_create fail as an invalid argument, so the dereference below is reached only with
        // a valid pointer.
        if (const tbs_status_t status = chkpnt_create(vobh, name, title, activity, config_kind, config_string,
                                                      list_count, list, position, move_count, moves, event, nullptr,
                                                      checkpoint);
            status != TBS_ST_OK) {
            return status;
        }
        // The checkpoint exists: a session that cannot name it only loses its afterwards-actions.
        if (proceng_add_postop_obj(session.get(), VOB_MTYPE_CHECKPOINT, *checkpoint) != TBS_ST_OK) {
            // Prints a warning and returns success, because the checkpoint already exists.
            imsg_print(IMSG_WARNING, _vob_vob_msg_table_adr(), VOB_MSG_NO_POSTOP_VAR);
            return TBS_ST_OK;
        }
        return proceng_postop(session.get());
    });
}

// Deletes under a process-engine session on the checkpoint, with postop always run; log 1 makes
// the deletion write its entry.
extern "C" tbs_status_t vob_chkpnt_delete(vob_vob_h_t vobh, tbs_dbid_t checkpoint, const char *view_tag,
                                          const vob_event_info_t *event) {
    return vob_barrier("vob_chkpnt_delete", vobh, [&] {
        return proceng_guard::run(
            vobh, kEngineDelete, VOB_MTYPE_CHECKPOINT, checkpoint, view_tag, event, describe_nothing,
            [&] { return chkpnt_delete(vobh, checkpoint, event, nullptr, 1); }, proceng_guard::Postop::always);
    });
}

// Same session pattern as deletion: the live update runs between the session's preop and postop
// steps.
extern "C" tbs_status_t vob_chkpnt_update(vob_vob_h_t vobh, tbs_dbid_t checkpoint, vob_chkpnt_update_t mask,
                                          const char *title, vob_config_kind_t config_kind, const char *config_string,
                                          const char *view_tag, const vob_event_info_t *event) {
    return vob_barrier("vob_chkpnt_update", vobh, [&] {
        return proceng_guard::run(
            vobh, kEngineUpdate, VOB_MTYPE_CHECKPOINT, checkpoint, view_tag, event, describe_nothing,
            [&] { return chkpnt_update(vobh, checkpoint, mask, title, config_kind, config_string, event, nullptr); },
            proceng_guard::Postop::always);
    });
}
