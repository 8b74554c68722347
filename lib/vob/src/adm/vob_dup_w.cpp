// Relocation writes forwarded to the ordinary operations of the target VOB: each behind the
// call barrier, with the view's caches invalidated after a success.
#include "../vob_call.h"
#include "../vob_triggers.h"
#include "vobstorlib/branch.h"
#include "vobstorlib/event.h"
#include "vobstorlib/hlink_w.h"
#include "vobstorlib/map_mode.h"
#include "vobstorlib/map_obj.h"
#include "vobstorlib/nsdir.h"
#include "vobstorlib/obj_w.h"
#include "vobstorlib/slink.h"
#include "vobstorlib/trig.h"
#include "vobstorlib/type.h"
#include "vobstorlib/type_w.h"
#include "vobstorlib/ver.h"
#include "vobstorlib/ver_w.h"
#include "vobstorlib/vob_dup_w.h"

namespace {

// Each exported entry point below runs one storage-library write inside vob_barrier, or
// vob_barrier_two when a hyperlink spans two handles. Only when that write returns TBS_ST_OK does
// it call obj_inval_obj or obj_inval_name, tagged with the caller's view tag and one of these op
// constants. The invalidation's own status is discarded, so a write that completed is never
// reported as failed. Where a version or branch stands for its element, invalidated_object
// resolves it before the write. vob_dup_copy_type also runs a trigger session around its copy. The
// start and complete calls set and clear a single object flag around an element's relocation.
constexpr vob_op_t kOpMktype = 5;
constexpr vob_op_t kOpRmname = 17;
constexpr vob_op_t kOpMklabel = 19;
constexpr vob_op_t kOpMkattr = 20;
constexpr vob_op_t kOpMkhlink = 21;
constexpr vob_op_t kOpMktrigger = 22;
constexpr vob_op_t kOpLnname = 32;
constexpr vob_op_t kOpMkslink = 33;

// Flag bit toggled by set_relocation_mark: vob_dup_start_elem sets it on an element and
// vob_dup_complete_elem clears it.
constexpr vob_object_flags_t kRelocating = 0x80000;

// Only these three meta-types are mapped to their element by invalidated_object; every other
// meta-type is invalidated as itself.
bool is_version(vob_mtype_t mtype) {
    return mtype == VOB_MTYPE_DIR_VERSION || mtype == VOB_MTYPE_DO_VERSION || mtype == VOB_MTYPE_VERSION;
}

// The object whose caches stand for object: a version's element (and, with branches set, a
// branch's element), else the object itself. Read before the write, so that a failing read
// leaves nothing written.
tbs_status_t invalidated_object(vob_vob_h_t vobh, tbs_dbid_t object, bool branches, tbs_dbid_t *out) {
    *out = object;
    vob_mtype_t mtype = VOB_MTYPE_NONE;
    // On a failed meta-type read *out still holds object, but callers drop the write as soon as a
    // status other than OK comes back.
    if (const tbs_status_t status = map_obj_get_mtype(vobh, object, &mtype); status != TBS_ST_OK) return status;
    if (is_version(mtype)) return ver_get_elem(vobh, object, out);
    // Hyperlinks pass branches true, so a branch end is invalidated through its element;
    // attributes pass false, so an attribute on a branch invalidates the branch itself.
    if (branches && mtype == VOB_MTYPE_BRANCH) return branch_get_elem(vobh, object, out);
    return TBS_ST_OK;
}

// The caller's current event of a trigger session, freed when the call ends.
class CurrentEvent {
public:
    explicit CurrentEvent(vob_vob_h_t vobh) : vobh_(vobh) {}
    CurrentEvent(const CurrentEvent &) = delete;
    CurrentEvent &operator=(const CurrentEvent &) = delete;
    ~CurrentEvent() {
        // A failed read may have copied some names already.
        if (taken_) (void)event_info_free(vobh_, &info_);
    }

    // taken_ is set before the read so the destructor frees info_ whether or not
    // event_info_get_curr succeeds; info_ is released only by the destructor, so one call per
    // object is the intended use.
    tbs_status_t take() {
        taken_ = true;
        return event_info_get_curr(vobh_, STG_AREA_HEAP, &info_);
    }
    const vob_event_info_t *info() const { return &info_; }

private:
    vob_vob_h_t vobh_;
    // Value-initialised, so an object whose take was never called holds zeros and is never passed
    // to event_info_free.
    vob_event_info_t info_{};
    bool taken_ = false;
};

// on is 1 to set the mark and 0 to clear it; the privilege check runs first, so an unprivileged
// caller changes nothing.
tbs_status_t set_relocation_mark(vob_vob_h_t vobh, tbs_dbid_t element, int on) {
    // The mark makes dumps and the checker treat the element as busy: only those who may
    // relocate into the VOB set or clear it.
    if (const tbs_status_t status = map_is_privileged(vobh, 0); status != TBS_ST_OK) return status;
    return obj_set_flag(vobh, element, kRelocating, on);
}

}  // namespace

extern "C" tbs_status_t vob_dup_slink_create_cat(vob_vob_h_t vobh, tbs_dbid_t dir_version, const char *name,
                                                 const char *text, int checkout_required, const char *view_tag,
                                                 const vob_event_info_t *event, tbs_dbid_t *link) {
    // The name cache is invalidated for the pair of directory version and new link under name;
    // *link is read only after slink_create_cat reports success.
    return vob_barrier("vob_dup_slink_create_cat", vobh, [&]() -> tbs_status_t {
        const tbs_status_t status =
            slink_create_cat(vobh, dir_version, name, text, checkout_required, 1, event, nullptr, 0, link);
        if (status != TBS_ST_OK) return status;
        (void)obj_inval_name(vobh, dir_version, *link, name, 0, view_tag, kOpMkslink, 1);
        return TBS_ST_OK;
    });
}

extern "C" tbs_status_t vob_dup_hlink_create(vob_vob_h_t from_vobh, tbs_dbid_t from, tbs_dbid_t home_type,
                                             const char *from_text, vob_vob_h_t to_vobh, tbs_dbid_t to,
                                             tbs_dbid_t other_type, const char *to_text, int to_first,
                                             int unidirectional, const char *view_tag,
                                             const vob_event_info_t *event, tbs_dbid_t *hlink) {
    // Both handles are held by one barrier; a null to_vobh or a zero to leaves to_end at 0, which
    // skips the far end's resolution and its invalidation below.
    return vob_barrier_two("vob_dup_hlink_create", from_vobh, to_vobh, [&]() -> tbs_status_t {
        // Zeroed first, so when the pointer is not null a caller that gets an error sees 0 here
        // rather than a stale dbid.
        if (hlink != nullptr) *hlink = 0;
        tbs_dbid_t from_end = 0;
        tbs_dbid_t to_end = 0;
        // Both ends are resolved before hlink_create, so a failed meta-type or element read
        // returns with nothing written. For example, if from is a version, from_end becomes that
        // version's element and the element's caches are dropped.
        tbs_status_t status = invalidated_object(from_vobh, from, true, &from_end);
        if (status == TBS_ST_OK && to_vobh != nullptr && to != 0) {
            status = invalidated_object(to_vobh, to, true, &to_end);
        }
        if (status == TBS_ST_OK) {
            status = hlink_create(from_vobh, from, home_type, from_text, to_vobh, to, other_type, to_text, to_first,
                                  unidirectional, 0, 1, 1, 1, event, nullptr, hlink);
        }
        if (status != TBS_ST_OK) return status;
        (void)obj_inval_obj(from_vobh, from_end, view_tag, kOpMkhlink, 1);
        if (to_end != 0) (void)obj_inval_obj(to_vobh, to_end, view_tag, kOpMkhlink, 1);
        return TBS_ST_OK;
    });
}

extern "C" tbs_status_t vob_dup_obj_add_trigger(vob_vob_h_t vobh, tbs_dbid_t object, tbs_dbid_t trtype, int list,
                                                int skip_match, const char *view_tag,
                                                const vob_event_info_t *event) {
    return vob_barrier("vob_dup_obj_add_trigger", vobh, [&]() -> tbs_status_t {
        // The object itself is invalidated afterwards, with no resolution to an element, even when
        // object is a version.
        const tbs_status_t status = obj_add_trigger(vobh, object, trtype, list, skip_match, 0, event);
        if (status != TBS_ST_OK) return status;
        (void)obj_inval_obj(vobh, object, view_tag, kOpMktrigger, 1);
        return TBS_ST_OK;
    });
}

extern "C" tbs_status_t vob_dup_obj_add_attr(vob_vob_h_t vobh, tbs_dbid_t object, tbs_dbid_t attr_type,
                                             const vob_value_t *value, int replace, const char *view_tag,
                                             const vob_event_info_t *event) {
    return vob_barrier("vob_dup_obj_add_attr", vobh, [&]() -> tbs_status_t {
        tbs_dbid_t invalidated = 0;
        // branches is false: an attribute on a version invalidates its element, one on a branch
        // invalidates the branch.
        tbs_status_t status = invalidated_object(vobh, object, false, &invalidated);
        if (status == TBS_ST_OK) status = obj_add_attr(vobh, object, attr_type, value, replace, 1, event, nullptr, 1);
        if (status != TBS_ST_OK) return status;
        (void)obj_inval_obj(vobh, invalidated, view_tag, kOpMkattr, 1);
        return TBS_ST_OK;
    });
}

extern "C" tbs_status_t vob_dup_ver_add_label(vob_vob_h_t vobh, tbs_dbid_t version, tbs_dbid_t label_type,
                                              int replace, const char *view_tag, const vob_event_info_t *event,
                                              tbs_dbid_t *previous) {
    return vob_barrier("vob_dup_ver_add_label", vobh, [&]() -> tbs_status_t {
        tbs_dbid_t element = 0;
        // The element is read first because ver_add_label takes it as an argument; the same
        // element is then the object invalidated.
        tbs_status_t status = ver_get_elem(vobh, version, &element);
        if (status == TBS_ST_OK) {
            status = ver_add_label(vobh, version, label_type, replace, element, nullptr, 0, event, nullptr, previous);
        }
        if (status != TBS_ST_OK) return status;
        (void)obj_inval_obj(vobh, element, view_tag, kOpMklabel, 1);
        return TBS_ST_OK;
    });
}

extern "C" tbs_status_t vob_dup_nsdir_catalog_obj(vob_vob_h_t vobh, tbs_dbid_t dir_version, const char *name,
                                                  tbs_dbid_t object, int checkout_required, const char *view_tag,
                                                  int no_co_comment, const vob_event_info_t *event) {
    return vob_barrier("vob_dup_nsdir_catalog_obj", vobh, [&]() -> tbs_status_t {
        // On success the name is invalidated in dir_version for the catalogued object under the
        // link-name op.
        const tbs_status_t status = nsdir_catalog_obj(vobh, dir_version, name, object, checkout_required,
                                                      no_co_comment, 1, event, nullptr, 1, 0);
        if (status != TBS_ST_OK) return status;
        (void)obj_inval_name(vobh, dir_version, object, name, 0, view_tag, kOpLnname, 1);
        return TBS_ST_OK;
    });
}

extern "C" tbs_status_t vob_dup_nsdir_uncatalog_obj(vob_vob_h_t vobh, tbs_dbid_t dir_version, const char *name,
                                                    const char *view_tag, int no_co_comment,
                                                    const vob_event_info_t *event, tbs_dbid_t *object) {
    return vob_barrier("vob_dup_nsdir_uncatalog_obj", vobh, [&]() -> tbs_status_t {
        tbs_dbid_t removed = 0;
        int moved = 0;
        // The removed object and whether an entry was moved both come back from
        // nsdir_uncatalog_obj, and both feed the name invalidation.
        const tbs_status_t status = nsdir_uncatalog_obj(vobh, dir_version, name, 0, 0, 1, no_co_comment, 1, event,
                                                        nullptr, 1, 0, &removed, &moved);
        // Written before the status check: on failure the caller gets whatever nsdir_uncatalog_obj
        // left in removed, which is 0 if it did not write it.
        if (object != nullptr) *object = removed;
        if (status != TBS_ST_OK) return status;
        (void)obj_inval_name(vobh, dir_version, removed, name, moved, view_tag, kOpRmname, 1);
        return TBS_ST_OK;
    });
}

extern "C" tbs_status_t vob_dup_copy_type(vob_vob_h_t dest_vobh, vob_vob_h_t source_vobh, tbs_dbid_t source_type,
                                          const char *name, int flags, const char *view_tag,
                                          const vob_event_info_t *event, tbs_dbid_t rolemap, int *created,
                                          tbs_dbid_t *dest_type) {
    return vob_barrier("vob_dup_copy_type", dest_vobh, [&]() -> tbs_status_t {
        // Both outputs are zeroed when non-null, so a refusal or failure reports no created type.
        if (created != nullptr) *created = 0;
        if (dest_type != nullptr) *dest_type = 0;
        // With VOB_DUP_COPY_NO_TRIGGERS set, the lookup, the event read and the triggers are all
        // skipped, and type_copy_type gets the flags directly.
        const bool with_triggers = (flags & VOB_DUP_COPY_NO_TRIGGERS) == 0;
        // Both objects are declared outside the if so they live until the lambda returns,
        // whichever branch ran.
        vob_triggers::Session triggers(dest_vobh);
        CurrentEvent current(dest_vobh);
        if (with_triggers) {
            vob_mtype_t mtype = VOB_MTYPE_NONE;
            tbs_status_t status = map_obj_get_mtype(source_vobh, source_type, &mtype);
            tbs_dbid_t existing = 0;
            // The type is looked up in the destination by the source type's meta-type and the
            // given name; OK means one already exists.
            if (status == TBS_ST_OK) status = type_lookup(dest_vobh, mtype, name, 1, &existing);
            // An existing type is refused with TBS_ST_EXISTS unless TYPE_COPY_SAME_OK or
            // TYPE_COPY_REDEFINE is set, before any event read or trigger. NOT_FOUND falls through
            // as the normal case.
            if (status == TBS_ST_OK && (flags & (TYPE_COPY_SAME_OK | TYPE_COPY_REDEFINE)) == 0) return TBS_ST_EXISTS;
            if (status != TBS_ST_OK && status != TBS_ST_NOT_FOUND) return status;
            // The current event is read only once the copy is known to proceed, and feeds the
            // trigger collection.
            if (status = current.take(); status != TBS_ST_OK) return status;
            if (status = trig_mktype(dest_vobh, name, mtype, view_tag, current.info(), triggers.slot());
                status != TBS_ST_OK) {
                return status;
            }
            // A pre-trigger that fails stops the copy, so nothing is written.
            if (status = triggers.fire_pre(); status != TBS_ST_OK) return status;
        }
        tbs_status_t status =
            type_copy_type(dest_vobh, source_vobh, source_type, name, flags, event, rolemap, created, dest_type);
        if (status != TBS_ST_OK) return status;
        (void)obj_inval_obj(dest_vobh, *dest_type, view_tag, kOpMktype, 1);
        // Post-triggers run only after the copy and the invalidation, with the new type's dbid;
        // the lambda returns TBS_ST_OK without checking them.
        if (with_triggers) triggers.fire_post(*dest_type);
        return TBS_ST_OK;
    });
}

extern "C" tbs_status_t vob_dup_start_elem(vob_vob_h_t vobh, tbs_dbid_t element) {
    return vob_barrier("vob_dup_start_elem", vobh, [&] { return set_relocation_mark(vobh, element, 1); });
}

extern "C" tbs_status_t vob_dup_complete_elem(vob_vob_h_t vobh, tbs_dbid_t element) {
    return vob_barrier("vob_dup_complete_elem", vobh, [&] { return set_relocation_mark(vobh, element, 0); });
}
