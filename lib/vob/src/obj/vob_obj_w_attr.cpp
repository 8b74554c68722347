// Public attribute writes: each in a trigger session, the view's caches refreshed after it.
#include "../vob_call.h"
#include "../vob_triggers.h"
#include "vobstorlib/attype.h"
#include "vobstorlib/map_obj.h"
#include "vobstorlib/trig.h"
#include "vobstorlib/ver.h"
#include "vobstorlib/vob_obj_w.h"
#include "vobstorlib/type.h"
#include "vobstorlib/vob_type.h"

namespace {

// Operation codes handed to obj_inval_obj, so the view's cache refresh is told which kind of
// attribute write it follows.
constexpr vob_op_t kOpMkattr = 20;
constexpr vob_op_t kOpRmattr = 24;
// Message numbers passed to refuse_feature_level as its text argument, one for each direction of
// the write.
constexpr int kVobMsgNoMkFeatureLevelAttr = 84;  // "vob": "You cannot create FeatureLevel attributes."
constexpr int kVobMsgNoRmFeatureLevelAttr = 85;  // "vob": "You cannot remove FeatureLevel attributes."

// The VOB's feature level is raised only through its own call: its attribute type, however
// the caller reached it, is refused with text (1001).
tbs_status_t refuse_feature_level(vob_vob_h_t vobh, tbs_dbid_t attr_type, int text) {
    tbs_dbid_t feature_level_type = 0;
    // If the VOB has no FeatureLevel attribute type (TBS_ST_NOT_FOUND), nothing can match, so the
    // write goes ahead; any other lookup failure is returned to the caller as it is.
    const tbs_status_t status = attype_lookup_feature_level_attype(vobh, &feature_level_type);
    if (status == TBS_ST_NOT_FOUND || (status == TBS_ST_OK && feature_level_type != attr_type)) return TBS_ST_OK;
    if (status != TBS_ST_OK) return status;
    // Reached only when the lookup succeeded and the found type equals attr_type; the message is
    // printed before the generic failure status is returned.
    imsg_print(IMSG_ERROR, _vob_vob_msg_table_adr(), text);
    return TBS_ST_FAILED;
}

// An attribute write under its session; afterwards the object, or a version's element, is
// invalidated in the view's caches and the post-operation triggers run.
template <class Setup, class Write>
tbs_status_t attribute_write(vob_vob_h_t vobh, tbs_dbid_t object, vob_mtype_t mtype, const char *view_tag,
                             vob_op_t op, Setup setup, Write write) {
    // The session lives for the whole write; setup fills its slot, and fire_pre and fire_post then
    // act on what was put there.
    vob_triggers::Session triggers(vobh);
    // A failure at any of the three steps skips the later ones, so a refused trigger setup never
    // reaches the pre-operation triggers or the store write.
    tbs_status_t status = setup(triggers.slot());
    if (status == TBS_ST_OK) status = triggers.fire_pre();
    if (status == TBS_ST_OK) status = write();
    // On failure nothing is invalidated and the post-operation triggers do not run.
    if (status != TBS_ST_OK) return status;
    tbs_dbid_t invalidated = object;
    // For the three version kinds, the cache entry refreshed is the version's element, not the
    // version itself.
    if (mtype == VOB_MTYPE_DIR_VERSION || mtype == VOB_MTYPE_DO_VERSION || mtype == VOB_MTYPE_VERSION) {
        // If the element cannot be found, invalidated becomes 0 and the cache step is skipped, yet
        // the write still reports success.
        if (ver_get_elem(vobh, object, &invalidated) != TBS_ST_OK) invalidated = 0;
    }
    if (invalidated != 0) obj_inval_obj(vobh, invalidated, view_tag, op, 1);
    // The post-operation triggers always get the object that was written, even when its element
    // was the one invalidated.
    triggers.fire_post(object);
    return TBS_ST_OK;
}

}  // namespace

extern "C" tbs_status_t vob_obj_add_attr(vob_vob_h_t vobh, tbs_dbid_t object, tbs_dbid_t attr_type, const char *name,
                                         tbs_dbid_t *out_attr_type, const vob_value_t *value, int replace,
                                         const char *view_tag, const vob_event_info_t *event) {
    return vob_barrier("vob_obj_add_attr", vobh, [&]() -> tbs_status_t {
        vob_mtype_t mtype = 0;
        // The object's kind is read first, so an unknown object fails before any attribute type is
        // created by name.
        if (const tbs_status_t status = map_obj_get_mtype(vobh, object, &mtype); status != TBS_ST_OK) return status;
        // A zero attr_type means the type is named instead: vob_type_auto_mktype finds or creates
        // it, and whether it already existed is not used.
        if (attr_type == 0) {
            int existed = 0;
            if (const tbs_status_t status = vob_type_auto_mktype(vobh, name, VOB_MTYPE_ATTR_TYPE, TYPE_AUTO_ANNOUNCE,
                                                                 view_tag, &existed, &attr_type);
                status != TBS_ST_OK) {
                return status;
            }
        }
        // The resolved type reaches the caller even when the feature-level check below then
        // refuses the write.
        if (out_attr_type != nullptr) *out_attr_type = attr_type;
        // The check runs after name resolution, so a name that resolves to the FeatureLevel type
        // is refused as well.
        if (const tbs_status_t status = refuse_feature_level(vobh, attr_type, kVobMsgNoMkFeatureLevelAttr);
            status != TBS_ST_OK) {
            return status;
        }
        return attribute_write(
            vobh, object, mtype, view_tag, kOpMkattr,
            [&](trig_session_t **slot) {
                return trig_mkattr(vobh, object, attr_type, value, replace, view_tag, event, slot);
            },
            [&] { return obj_add_attr(vobh, object, attr_type, value, replace, 0, event, nullptr, 1); });
    });
}

extern "C" tbs_status_t vob_obj_drop_attr(vob_vob_h_t vobh, tbs_dbid_t object, tbs_dbid_t attr_type,
                                          const char *view_tag, const vob_event_info_t *event) {
    return vob_barrier("vob_obj_drop_attr", vobh, [&]() -> tbs_status_t {
        vob_mtype_t mtype = 0;
        // Unlike the add path, the FeatureLevel check comes before the object lookup, and
        // attr_type is used as given with no creation by name.
        tbs_status_t status = refuse_feature_level(vobh, attr_type, kVobMsgNoRmFeatureLevelAttr);
        if (status == TBS_ST_OK) status = map_obj_get_mtype(vobh, object, &mtype);
        if (status != TBS_ST_OK) return status;
        return attribute_write(
            vobh, object, mtype, view_tag, kOpRmattr,
            [&](trig_session_t **slot) { return trig_rmattr(vobh, object, attr_type, view_tag, event, slot); },
            [&] { return obj_drop_attr(vobh, object, attr_type, event, nullptr, 1); });
    });
}
