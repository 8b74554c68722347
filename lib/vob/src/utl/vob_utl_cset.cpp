// The activities whose change set holds a version and the versions of an activity's change
// set, over the Change hyperlinks between them.
#include "../act/act_cset_internal.h"
#include "kssvclib/imsg.h"
#include "kssvclib/strutl.h"
#include "tbssvclib/tbs_ids.h"
#include "utl_vocab.h"
#include "vobstorlib/act_cset.h"
#include "vobstorlib/map_mode.h"
#include "vobstorlib/obj_rel.h"
#include "vobstorlib/vob_ob.h"
#include "vobstorlib/vob_ob_vob.h"
#include "vobstorlib/vob_obj.h"
#include "vobstorlib/vob_pfl_activity_cset.h"
#include "vobstorlib/vob_utl_client.h"
#include "vobstorlib/vob_ver.h"

namespace {

// Lists the two ends of Change hyperlinks: the activities that hold a given version, and the
// versions in a given activity's change set. Both exported functions walk the links with
// for_each_change_end. It pages through them in fixed batches over a cursor and hands each end to
// a callback, which counts, filters and collects it into a HandleDbidArrays that is returned only
// on success. Ends lying in unavailable VOBs are only counted and, unless quiet, warned about. In
// a project VOB, change-set membership is asked of one of two library calls, chosen by the VOB's
// feature level.
constexpr int kWkChangeHltype = 25;
// Sets how many link ends each vob_obj_next_hlink_objs call may return, and sizes the three
// parallel arrays below.
constexpr int kChangeBatch = 32;
constexpr int kProjectVob = 2;
constexpr size_t kNameSize = 1024;

using vob_cset::HandleDbidArrays;

// Below this feature level a project VOB's activities keep their change sets the older way.
constexpr int kPflActivityLevel = 7;

// Calls each(vobh, dbid, unavailable, batch count) for every object at the other end of the
// object's Change hyperlinks in direction.
template <class Each>
tbs_status_t for_each_change_end(vob_vob_h_t vobh, tbs_dbid_t object, int direction, Each each) {
    tbs_dbid_t hltype = 0;
    // If looking up the hyperlink type fails, the loop never runs and that status is returned as
    // is.
    tbs_status_t status = vob_ob_get_wk_obj(vobh, kWkChangeHltype, &hltype);
    ob_cursor_t *cursor = nullptr;
    vob_vob_h_t vobs[kChangeBatch];
    tbs_dbid_t dbids[kChangeBatch];
    int unavailable[kChangeBatch];
    // The loop stops on the first failing batch call or callback, or when the library leaves the
    // cursor null after the last batch.
    while (status == TBS_ST_OK) {
        int count = 0;
        status = vob_obj_next_hlink_objs(vobh, object, hltype, direction, &cursor, kChangeBatch, vobs, dbids,
                                         unavailable, &count);
        // A failing callback skips the rest of its batch, and the same status then ends the outer
        // loop.
        for (int i = 0; i < count && status == TBS_ST_OK; ++i) status = each(vobs[i], dbids[i], unavailable[i], count);
        if (cursor == nullptr) break;
    }
    // Only the early exits on error still hold an open cursor here; a finished walk has already
    // left it null.
    if (cursor != nullptr) vob_ob_cursor_close(vobh, &cursor);
    return status;
}

}  // namespace

extern "C" {

// All outputs are zeroed first, so an early failure hands back no arrays and zero counts.
tbs_status_t vob_utl_get_activities(vob_vob_h_t vobh, tbs_dbid_t version, int quiet, int *count,
                                    vob_vob_h_t **vobs, tbs_dbid_t **activities, int *unavailable_count) {
    *count = 0;
    *vobs = nullptr;
    *activities = nullptr;
    *unavailable_count = 0;
    HandleDbidArrays found(2);
    // A value of -1 means not yet read; the type is read once from the first available activity's
    // VOB and reused for the rest.
    int vob_type = -1;
    bool check_membership = false;
    tbs_status_t status = for_each_change_end(
        vobh, version, OBJ_HLINK_TO_OBJ,
        [&](vob_vob_h_t act_vobh, tbs_dbid_t activity, int unavailable, int batch) -> tbs_status_t {
            if (unavailable != 0) {
                ++*unavailable_count;
                if (!quiet) imsg_print(IMSG_WARNING, _utl_vob_msg_table_adr(), utl_vocab::k_msg_act_unavailable);
                return TBS_ST_OK;
            }
            if (vob_type < 0) {
                if (const tbs_status_t read = map_get_vob_type(act_vobh, &vob_type); read != TBS_ST_OK) return read;
            }
            // Once any batch holds more than one link, the flag stays on for the rest of the walk.
            // A version linked to a single activity is therefore added without asking; with a
            // batch of 3, each activity from then on is checked.
            if (batch > 1) check_membership = true;
            // In a project VOB a Change hyperlink alone does not put the version in the set.
            if (vob_type == kProjectVob && check_membership) {
                int level = 0;
                if (const tbs_status_t read = map_get_feature_level(act_vobh, &level); read != TBS_ST_OK) return read;
                tbs_boolean_t in = 0;
                const tbs_status_t asked =
                    level < kPflActivityLevel ? vob_act_ver_in_cset(act_vobh, activity, vobh, version, &in)
                                              : vob_pfl_activity_ver_in_cset(act_vobh, activity, vobh, version, &in);
                // A failed query aborts the walk. An OK answer with in == 0 returns OK, so that
                // activity is skipped without a message.
                if (asked != TBS_ST_OK || in == 0) return asked;
            }
            const tbs_status_t added = found.add(act_vobh, activity);
            // count tracks only activities actually stored, never skipped or unavailable ones.
            if (added == TBS_ST_OK) ++*count;
            return added;
        });
    // On failure no arrays are handed back and count is reset, but unavailable_count keeps what
    // was counted.
    if (status != TBS_ST_OK) {
        *count = 0;
        return status;
    }
    found.give(vobs, activities);
    return TBS_ST_OK;
}

// vobs and versions may be null; then only count and unavailable_count are produced.
tbs_status_t vob_utl_get_change_set(vob_vob_h_t vobh, tbs_dbid_t activity, int checkouts_only,
                                    const tbs_uuid_t *view_uuid, int quiet, vob_vob_h_t **vobs,
                                    tbs_dbid_t **versions, int *count, int *unavailable_count) {
    *count = 0;
    *unavailable_count = 0;
    if (vobs != nullptr) *vobs = nullptr;
    if (versions != nullptr) *versions = nullptr;
    int vob_type = 0;
    tbs_status_t status = map_get_vob_type(vobh, &vob_type);
    if (status != TBS_ST_OK) return status;
    // A project VOB's change set is read whole by the library call matching its feature level; no
    // hyperlinks are walked here.
    if (vob_type == kProjectVob) {
        int level = 0;
        if (status = map_get_feature_level(vobh, &level); status != TBS_ST_OK) return status;
        return level < kPflActivityLevel
                   ? vob_act_cset_get_vers(vobh, activity, checkouts_only, view_uuid, quiet, vobs, versions, count,
                                           unavailable_count)
                   : vob_pfl_activity_cset_get_vers(vobh, activity, checkouts_only, view_uuid, quiet, vobs, versions,
                                                    count, unavailable_count);
    }

    // A null or nil view uuid means a checkout in any view counts.
    const bool one_view = view_uuid != nullptr && !tbs_uuid_eq(view_uuid, &TBS_UUID_NULL);
    // Entries are stored only when both output arrays were asked for; otherwise the walk just
    // counts.
    const bool wanted = versions != nullptr && vobs != nullptr;
    HandleDbidArrays found(4);
    status = for_each_change_end(
        vobh, activity, OBJ_HLINK_FROM_OBJ,
        [&](vob_vob_h_t ver_vobh, tbs_dbid_t version, int unavailable, int) -> tbs_status_t {
            if (unavailable != 0) {
                ++*unavailable_count;
                if (!quiet) {
                    char name[kNameSize];
                    // If the activity's name can't be read, a catalog text is copied in, so the
                    // warning always has a name to print.
                    if (vob_obj_get_name(vobh, activity, sizeof name, name) != TBS_ST_OK) {
                        strutl_cpy_buf(sizeof name, name,
                                       _utl_vob_msg_table_adr()->texts[utl_vocab::k_msg_name_unavailable]);
                    }
                    imsg_print(IMSG_WARNING, _utl_vob_msg_table_adr(), utl_vocab::k_msg_cset_ver_unavailable, name);
                }
                return TBS_ST_OK;
            }
            if (checkouts_only) {
                ver_ckout_info_t checkout{};
                const tbs_status_t read = vob_ver_get_ckout_info(ver_vobh, version, &checkout);
                // TBS_ST_NOT_FOUND means the version has no checkout, so it is skipped rather than
                // treated as an error.
                if (read == TBS_ST_NOT_FOUND) return TBS_ST_OK;
                if (read != TBS_ST_OK) return read;
                // With one view chosen, a checkout made in any other view is skipped.
                if (one_view && !tbs_uuid_eq(&checkout.view_uuid, view_uuid)) return TBS_ST_OK;
            }
            // count is raised before storing; if storing fails, the failure path below resets it
            // to zero.
            ++*count;
            return wanted ? found.add(ver_vobh, version) : TBS_ST_OK;
        });
    if (status != TBS_ST_OK) {
        *count = 0;
        return status;
    }
    if (wanted) found.give(vobs, versions);
    return TBS_ST_OK;
}

}  // extern "C"
