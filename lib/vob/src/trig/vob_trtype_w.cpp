// Public writes of trigger types, and the removal of every trigger type of a VOB.
#include <vector>

#include "../ob/ob_cursor_internal.h"
#include "../vob_call.h"
#include "../vob_triggers.h"
#include "vobstorlib/hlink_w.h"
#include "vobstorlib/obj_rel.h"
#include "vobstorlib/obj_w.h"
#include "vobstorlib/trig.h"
#include "vobstorlib/trtype.h"
#include "vobstorlib/type.h"
#include "vobstorlib/utl_v.h"
#include "vobstorlib/vob_ob_next.h"
#include "vobstorlib/vob_trtype.h"

namespace {

constexpr vob_op_t kOpMktype = 5;
constexpr vob_op_t kOpRmtype = 6;
constexpr vob_op_t kOpModtype = 35;
constexpr int kAllBatch = 50;
constexpr int kMostPasses = 100;

// The write under a trigger session set up by setup; afterwards refresh() and the
// post-operation triggers for the object *object holds.
template <class Setup, class Write, class Refresh>
tbs_status_t session_write(vob_vob_h_t vobh, const tbs_dbid_t *object, Setup setup, Write write, Refresh refresh) {
    vob_triggers::Session triggers(vobh);
    tbs_status_t status = setup(triggers.slot());
    if (status == TBS_ST_OK) status = triggers.fire_pre();
    if (status == TBS_ST_OK) status = write();
    if (status != TBS_ST_OK) return status;
    refresh();
    triggers.fire_post(*object);
    return TBS_ST_OK;
}

// The hyperlinks at the trigger type in direction, every type, read one at a time.
tbs_status_t hlinks_at(vob_vob_h_t vobh, tbs_dbid_t trtype, int direction, std::vector<tbs_dbid_t> *handles) {
    return ob_cursor_walk<tbs_dbid_t, 1>(
        vobh,
        [&](ob_cursor_t **cursor, tbs_dbid_t *items, int *count) {
            return obj_next_hlinks(vobh, trtype, 0, direction, cursor, 1, items, count);
        },
        [&](tbs_dbid_t handle) {
            handles->push_back(handle);
            return TBS_ST_OK;
        });
}

// Removes the hyperlinks to and from the trigger type, each by its handle, this VOB only,
// unlogged.
tbs_status_t vob_trtype_hlinks_delete(vob_vob_h_t vobh, tbs_dbid_t trtype, const vob_event_info_t *event) {
    return vob_barrier("vob_trtype_hlinks_delete", vobh, [&]() -> tbs_status_t {
        for (const int direction : {OBJ_HLINK_TO_OBJ, OBJ_HLINK_FROM_OBJ}) {
            // The handles first: each deletion changes what a cursor would walk.
            std::vector<tbs_dbid_t> handles;
            if (const tbs_status_t status = hlinks_at(vobh, trtype, direction, &handles); status != TBS_ST_OK) {
                return status;
            }
            for (const tbs_dbid_t handle : handles) {
                if (const tbs_status_t status = hlink_delete(vobh, 0, handle, 1, 0, 0, 1, event, nullptr, 0);
                    status != TBS_ST_OK) {
                    return status;
                }
            }
        }
        return TBS_ST_OK;
    });
}

// Every trigger type of the VOB, read in batches of kAllBatch; all of them, not only those the
// caller may read, since every one must go.
tbs_status_t all_trtypes(vob_vob_h_t vobh, std::vector<tbs_dbid_t> *trtypes) {
    return ob_cursor_walk<tbs_dbid_t, kAllBatch>(
        vobh,
        [&](ob_cursor_t **cursor, tbs_dbid_t *items, int *count) {
            return vob_ob_next_objs_all(vobh, VOB_MTYPE_TRIGGER_TYPE, cursor, kAllBatch, items, count);
        },
        [&](tbs_dbid_t trtype) {
            trtypes->push_back(trtype);
            return TBS_ST_OK;
        });
}

}  // namespace

extern "C" tbs_status_t vob_trtype_create(vob_vob_h_t vobh, const char *name, const vob_trtype_info_t *info,
                                          const char *view_tag, const vob_event_info_t *event, tbs_dbid_t *trtype) {
    return vob_barrier("vob_trtype_create", vobh, [&]() -> tbs_status_t {
        tbs_dbid_t made = 0;
        const tbs_status_t status = session_write(
            vobh, &made,
            [&](trig_session_t **slot) {
                return trig_mktype(vobh, name, VOB_MTYPE_TRIGGER_TYPE, view_tag, event, slot);
            },
            [&] { return trtype_create(vobh, name, info, event, &made); },
            [&] { obj_inval_obj(vobh, made, view_tag, kOpMktype, 1); });
        if (trtype != nullptr) *trtype = made;
        return status;
    });
}

extern "C" tbs_status_t vob_trtype_redefine(vob_vob_h_t vobh, tbs_dbid_t trtype, const vob_trtype_info_t *info,
                                            const char *view_tag, const vob_event_info_t *event) {
    return vob_barrier("vob_trtype_redefine", vobh, [&]() -> tbs_status_t {
        return session_write(
            vobh, &trtype,
            [&](trig_session_t **slot) { return trig_modtype(vobh, trtype, view_tag, event, slot); },
            [&] { return trtype_redefine(vobh, trtype, info, event); },
            [&] { obj_inval_obj(vobh, trtype, view_tag, kOpModtype, 1); });
    });
}

extern "C" tbs_status_t vob_trtype_delete(vob_vob_h_t vobh, tbs_dbid_t trtype, int rmall, int removal,
                                          const char *view_tag, const void *, const vob_event_info_t *event) {
    return vob_barrier("vob_trtype_delete", vobh, [&]() -> tbs_status_t {
        const tbs_dbid_t no_object = 0;
        return session_write(
            vobh, &no_object,
            [&](trig_session_t **slot) { return trig_rmtype(vobh, trtype, removal, view_tag, event, slot); },
            [&] { return trtype_delete(vobh, trtype, rmall, event); },
            [&] { utl_inval_all(view_tag, kOpRmtype, 0); });
    });
}

extern "C" tbs_status_t vob_trtype_delete_all_trtypes_for_mkrep_imp(vob_vob_h_t vobh, const vob_event_info_t *event) {
    return vob_barrier("vob_trtype_delete_all_trtypes_for_mkrep_imp", vobh, [&]() -> tbs_status_t {
        for (int pass = 0; pass < kMostPasses; ++pass) {
            // The pass's trigger types first: each deletion changes what the cursor would walk.
            std::vector<tbs_dbid_t> trtypes;
            if (const tbs_status_t status = all_trtypes(vobh, &trtypes); status != TBS_ST_OK) return status;
            bool skipped = false;
            for (const tbs_dbid_t trtype : trtypes) {
                int referenced = 0;
                if (const tbs_status_t status = type_refd_by_trtype(vobh, trtype, &referenced); status != TBS_ST_OK) {
                    return status;
                }
                if (referenced != 0) {
                    skipped = true;
                    continue;
                }
                tbs_status_t status = vob_trtype_hlinks_delete(vobh, trtype, event);
                // No trigger session: the new replica's own trigger types must not judge their removal.
                if (status == TBS_ST_OK) {
                    status = vob_barrier("vob_trtype_delete", vobh,
                                         [&] { return trtype_delete(vobh, trtype, 1, event); });
                }
                if (status != TBS_ST_OK) return status;
            }
            if (!skipped) return TBS_ST_OK;
        }
        imsg_print(IMSG_ERROR, _trtype_vob_msg_table_adr(), TRTYPE_MSG_RESTRICTION_LOOP, kMostPasses);
        return TBS_ST_FAILED;
    });
}
