// Public writes of replica types: the call barrier, the trigger session around the inner
// write, and the view invalidation after it.
#include "../trig/type_triggers.h"
#include "../vob_call.h"
#include "vobstorlib/obj_w.h"
#include "vobstorlib/replica.h"
#include "vobstorlib/utl_v.h"
#include "vobstorlib/vob_replica.h"

namespace {

// Operation codes handed to the cache invalidation. Create and redefine give one object to
// obj_inval_obj. Delete gives kOpRmtype to utl_inval_all, because no object is left to name.
constexpr vob_op_t kOpMktype = 5;
constexpr vob_op_t kOpRmtype = 6;
constexpr vob_op_t kOpModtype = 35;

}  // namespace

extern "C" {

// The steps run in a fixed order. trig_mktype opens the trigger session, fire_pre runs, then
// rptype_create, the cache invalidation and finally fire_post. The first failing step before or at
// the create returns its status, and nothing later runs. The results of the invalidation and of
// fire_post are not checked.
tbs_status_t vob_rptype_create(vob_vob_h_t vobh, const char *name, tbs_dbid_t supertype,
                               const vob_rptype_info_t *info, const char *view_tag, const vob_event_info_t *event,
                               tbs_dbid_t *rptype) {
    return vob_barrier("vob_rptype_create", vobh, [&]() -> tbs_status_t {
        trig_frame::TypeTriggers triggers(vobh);
        tbs_status_t status =
            trig_mktype(vobh, name, VOB_MTYPE_REPLICA_TYPE, nullptr, event, &triggers.session());
        if (status == TBS_ST_OK) status = triggers.fire_pre();
        // The constant 1 and the trailing nullptr are fixed here. Only the caller's name,
        // supertype, info and event vary.
        if (status == TBS_ST_OK) status = rptype_create(vobh, name, supertype, 1, info, event, nullptr, rptype);
        if (status != TBS_ST_OK) return status;
        // A view that cannot refresh its caches has said so; the creation stands.
        obj_inval_obj(vobh, *rptype, view_tag, kOpMktype, 1);
        // The post trigger gets the dbid read from *rptype, which holds a value only after
        // rptype_create has succeeded.
        triggers.fire_post(*rptype);
        return TBS_ST_OK;
    });
}

tbs_status_t vob_rptype_redefine(vob_vob_h_t vobh, tbs_dbid_t rptype, const vob_rptype_info_t *info,
                                 const char *view_tag, const vob_event_info_t *event) {
    return vob_barrier("vob_rptype_redefine", vobh, [&]() -> tbs_status_t {
        trig_frame::TypeTriggers triggers(vobh);
        // Unlike the create and delete trigger checks, trig_modtype receives the caller's
        // view_tag.
        tbs_status_t status = trig_modtype(vobh, rptype, view_tag, event, &triggers.session());
        if (status == TBS_ST_OK) status = triggers.fire_pre();
        if (status == TBS_ST_OK) status = rptype_redefine(vobh, rptype, info, event, nullptr);
        if (status != TBS_ST_OK) return status;
        obj_inval_obj(vobh, rptype, view_tag, kOpModtype, 1);
        triggers.fire_post(rptype);
        return TBS_ST_OK;
    });
}

tbs_status_t vob_rptype_delete(vob_vob_h_t vobh, tbs_dbid_t rptype, int remove_all, const char *view_tag,
                               const vob_event_info_t *event) {
    return vob_barrier("vob_rptype_delete", vobh, [&]() -> tbs_status_t {
        trig_frame::TypeTriggers triggers(vobh);
        // trig_rmtype is given 0 and nullptr rather than a view tag.
        tbs_status_t status = trig_rmtype(vobh, rptype, 0, nullptr, event, &triggers.session());
        if (status == TBS_ST_OK) status = triggers.fire_pre();
        if (status == TBS_ST_OK) status = rptype_delete(vobh, rptype, remove_all, event, nullptr);
        if (status != TBS_ST_OK) return status;
        utl_inval_all(view_tag, kOpRmtype, 1);
        // The post trigger gets 0 instead of the deleted type's dbid.
        triggers.fire_post(0);
        return TBS_ST_OK;
    });
}

}  // extern "C"
