// Public symbolic-link writes: the trigger sessions around the inner writes, and the view
// kept in step after them.
#include "../trig_session.h"
#include "../vob_call.h"
#include "vobstorlib/obj_w.h"
#include "vobstorlib/vob_slink.h"

namespace {

// Operation codes handed to the view-invalidation calls that follow each write below.
constexpr vob_op_t kOpMkslink = 33;
constexpr vob_op_t kOpRmslink = 55;

}  // namespace

extern "C" tbs_status_t vob_slink_create_cat_update(vob_vob_h_t vobh, tbs_dbid_t dir_version, tbs_dbid_t named,
                                                    const char *name, const char *text, int checkout_required,
                                                    const char *view_tag, const vob_event_info_t *event,
                                                    int update_views, tbs_dbid_t *link) {
    // The steps run in a fixed order: triggers for the new name are gathered into the session, the
    // pre-operation triggers fire, and only then is the link made; the first failure returns
    // before any view or post trigger is touched.
    return vob_barrier("vob_slink_create_cat_update", vobh, [&]() -> tbs_status_t {
        TrigSession session;
        tbs_status_t status = trig_mkslink(vobh, dir_version, name, text, view_tag, event, session.list());
        if (status == TBS_ST_OK) status = trig_fire_pre_triggers(vobh, session.list());
        if (status == TBS_ST_OK) {
            status = slink_create_cat(vobh, dir_version, name, text, checkout_required, 0, event, nullptr, 1, link);
        }
        if (status != TBS_ST_OK) return status;
        (void)obj_inval_name(vobh, dir_version, named, name, 0, view_tag, kOpMkslink, update_views == 0 ? 1 : 0);
        (void)trig_fire_post_triggers(vobh, session.list(), *link);
        return TBS_ST_OK;
    });
}

extern "C" tbs_status_t vob_slink_delete(vob_vob_h_t vobh, tbs_dbid_t link, const char *view_tag,
                                         const vob_event_info_t *event) {
    // Removal keeps the same order: triggers are gathered and pre triggers fired before
    // slink_delete, and on success the views are invalidated and the post triggers fire with 0 as
    // the object, their statuses ignored.
    return vob_barrier("vob_slink_delete", vobh, [&]() -> tbs_status_t {
        TrigSession session;
        tbs_status_t status = trig_rmelem(vobh, link, 1, view_tag, event, session.list());
        if (status == TBS_ST_OK) status = trig_fire_pre_triggers(vobh, session.list());
        if (status == TBS_ST_OK) status = slink_delete(vobh, link, event, nullptr);
        if (status != TBS_ST_OK) return status;
        (void)obj_inval_obj(vobh, link, view_tag, kOpRmslink, 0);
        (void)trig_fire_post_triggers(vobh, session.list(), 0);
        return TBS_ST_OK;
    });
}
