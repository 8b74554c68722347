// Public object writes: field writes and trigger attachment.
#include "vobstorlib/vob_obj_w.h"

#include "../vob_call.h"
#include "../vob_triggers.h"

extern "C" tbs_status_t vob_obj_set_fstat_db(vob_vob_h_t vobh, tbs_dbid_t dbid, const tbs_fstat_db_t *fstat) {
    return vob_barrier("vob_obj_set_fstat_db", vobh, [&] { return obj_set_fstat_db(vobh, dbid, fstat); });
}

extern "C" tbs_status_t vob_obj_find_ckout_clear_flags(vob_vob_h_t vobh, tbs_dbid_t branch) {
    return obj_find_ckout_clear_flags(vobh, branch);
}

// --- Trigger attachment ---

// Named: the file shares a unity group with modules that have constants of these names.
namespace vob_obj_trigger {

constexpr vob_op_t kOpMktrigger = 22;
constexpr vob_op_t kOpRmtrigger = 26;

// A trigger write under its session: the object must exist; after the write the object is
// invalidated in the view's caches and the post-operation triggers run.
template <class Setup, class Write>
tbs_status_t trigger_write(vob_vob_h_t vobh, tbs_dbid_t object, const char *view_tag, vob_op_t op, Setup setup,
                           Write write) {
    vob_mtype_t mtype = VOB_MTYPE_NONE;
    if (const tbs_status_t status = map_obj_get_mtype(vobh, object, &mtype); status != TBS_ST_OK) return status;
    vob_triggers::Session triggers(vobh);
    tbs_status_t status = setup(triggers.slot());
    if (status == TBS_ST_OK) status = triggers.fire_pre();
    if (status == TBS_ST_OK) status = write();
    if (status != TBS_ST_OK) return status;
    obj_inval_obj(vobh, object, view_tag, op, 1);
    triggers.fire_post(object);
    return TBS_ST_OK;
}

}  // namespace vob_obj_trigger

extern "C" tbs_status_t vob_obj_add_trigger(vob_vob_h_t vobh, tbs_dbid_t object, tbs_dbid_t trtype, int list,
                                            int skip_match, const char *view_tag, const vob_event_info_t *event) {
    return vob_barrier("vob_obj_add_trigger", vobh, [&] {
        return vob_obj_trigger::trigger_write(
            vobh, object, view_tag, vob_obj_trigger::kOpMktrigger,
            [&](trig_session_t **slot) { return trig_mktrigger(vobh, object, list, trtype, view_tag, event, slot); },
            [&] { return obj_add_trigger(vobh, object, trtype, list, skip_match, 0, event); });
    });
}

extern "C" tbs_status_t vob_obj_drop_trigger(vob_vob_h_t vobh, tbs_dbid_t object, tbs_dbid_t trtype, int list,
                                             const char *view_tag, const vob_event_info_t *event) {
    return vob_barrier("vob_obj_drop_trigger", vobh, [&] {
        return vob_obj_trigger::trigger_write(
            vobh, object, view_tag, vob_obj_trigger::kOpRmtrigger,
            [&](trig_session_t **slot) { return trig_rmtrigger(vobh, object, list, trtype, view_tag, event, slot); },
            [&] { return obj_drop_trigger(vobh, object, trtype, list, event); });
    });
}
