// Public directory writes behind the call barrier: the trigger sessions around the inner
// writes, and the view kept in step after them.
#include "../trig_session.h"
#include "../vob_call.h"
#include "vobstorlib/ob_vob.h"
#include "vobstorlib/obj_w.h"
#include "vobstorlib/vob_nsdir.h"
#include "vobstorlib/vob_ob.h"

namespace {

// Operation codes handed to obj_inval_name: kOpRmname after a name is removed, kOpLnname after one
// is added.
constexpr vob_op_t kOpRmname = 17;
constexpr vob_op_t kOpLnname = 32;

}  // namespace

// Catalogs name for object in dir_version in a fixed order: trig_lnname builds the trigger list,
// the pre-triggers fire, the entry is written, then the name is invalidated for view_tag and the
// post-triggers fire.
extern "C" tbs_status_t vob_nsdir_catalog_obj(vob_vob_h_t vobh, tbs_dbid_t dir_version, const char *name,
                                              tbs_dbid_t object, int checkout_required, const char *view_tag,
                                              const vob_event_info_t *event) {
    return vob_barrier("vob_nsdir_catalog_obj", vobh, [&]() -> tbs_status_t {
        // One session holds the trigger list that both the pre-trigger and the post-trigger steps
        // of this call use.
        TrigSession session;
        tbs_status_t status =
            trig_lnname(vobh, dir_version, name, object, view_tag, event, nullptr, 0, session.list());
        if (status == TBS_ST_OK) status = trig_fire_pre_triggers(vobh, session.list());
        if (status == TBS_ST_OK) {
            // Runs only when both building the trigger list and firing the pre-triggers succeeded.
            status = nsdir_catalog_obj(vobh, dir_version, name, object, checkout_required, 0, 0, event, nullptr, 1, 1);
        }
        // Any failure up to the write returns here. Past this point the write stands: failures of
        // invalidation and of the post-triggers are discarded, and the call still reports
        // TBS_ST_OK.
        if (status != TBS_ST_OK) return status;
        (void)obj_inval_name(vobh, dir_version, 0, name, 0, view_tag, kOpLnname, 0);
        (void)trig_fire_post_triggers(vobh, session.list(), object);
        return TBS_ST_OK;
    });
}

// Removes name from dir_version and reports the removed object through *object. *object is zeroed
// first, so a failure before the removal leaves 0 there.
extern "C" tbs_status_t vob_nsdir_uncatalog_obj(vob_vob_h_t vobh, tbs_dbid_t dir_version, const char *name,
                                                int checkout_required, const char *view_tag,
                                                const vob_event_info_t *event, tbs_dbid_t *object) {
    return vob_barrier("vob_nsdir_uncatalog_obj", vobh, [&]() -> tbs_status_t {
        tbs_dbid_t named = 0;
        if (object != nullptr) *object = 0;
        // The name must resolve first because its dbid feeds trig_rmname and the post-triggers. A
        // lookup failure ends the call before any trigger runs.
        if (const tbs_status_t status = nsdir_lookup_obj(vobh, dir_version, name, &named); status != TBS_ST_OK) {
            return status;
        }
        TrigSession session;
        tbs_status_t status = trig_rmname(vobh, dir_version, name, named, view_tag, event, 0, session.list());
        if (status == TBS_ST_OK) status = trig_fire_pre_triggers(vobh, session.list());
        // Set by nsdir_uncatalog_obj and passed on to obj_inval_name along with the removed name.
        int moved = 0;
        if (status == TBS_ST_OK) {
            status = nsdir_uncatalog_obj(vobh, dir_version, name, 0, checkout_required, 0, 0, 0, event, nullptr, 1, 1,
                                         object, &moved);
        }
        if (status != TBS_ST_OK) return status;
        (void)obj_inval_name(vobh, dir_version, 0, name, moved, view_tag, kOpRmname, 0);
        (void)trig_fire_post_triggers(vobh, session.list(), named);
        return TBS_ST_OK;
    });
}

// The VOB's root directory element is fetched first, and a failure to get it is returned without
// defining anything.
extern "C" tbs_status_t vob_nsdir_define_component(vob_vob_h_t vobh, const char *name, tbs_dbid_t crde,
                                                   const vob_event_info_t *event) {
    return vob_barrier("vob_nsdir_define_component", vobh, [&]() -> tbs_status_t {
        tbs_dbid_t root = 0;
        if (const tbs_status_t status = vob_ob_get_root_nsdir_elem(vobh, &root); status != TBS_ST_OK) return status;
        return nsdir_define_component(vobh, root, name, crde, event);
    });
}

extern "C" tbs_status_t vob_nsdir_undefine_component(vob_vob_h_t vobh, const char *name, const vob_event_info_t *event,
                                                     const char *view_tag) {
    return vob_barrier("vob_nsdir_undefine_component", vobh, [&]() -> tbs_status_t {
        tbs_dbid_t root = 0;
        if (const tbs_status_t status = vob_ob_get_root_nsdir_elem(vobh, &root); status != TBS_ST_OK) return status;
        if (const tbs_status_t status = nsdir_undefine_component(vobh, root, name, event); status != TBS_ST_OK) {
            return status;
        }
        // The view is told of the removed name only when view_tag is non-null and non-empty, and a
        // failure there does not change the result.
        if (view_tag != nullptr && view_tag[0] != '\0') {
            (void)obj_inval_name(vobh, root, 0, name, 1, view_tag, kOpRmname, 0);
        }
        return TBS_ST_OK;
    });
}
