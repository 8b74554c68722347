// Whether a trigger type names an object in its restriction list.
#include "../ob/ob_cursor_internal.h"
#include "../read_frame.h"
#include "type_internal.h"
#include "vobstorlib/trtype.h"
#include "vobstorlib/type.h"

namespace {

using type_read::kModule;
// How many trigger type ids one cursor call fetches. The same constant sizes the search's batch
// buffer through the template argument, so the two cannot disagree.
constexpr int kTrtypeBatch = 8;

// The meta types a restriction list may name.
constexpr vob_mtype_t kRestrictable[] = {
    VOB_MTYPE_DIR_ELEM,      VOB_MTYPE_FILE_ELEM,      VOB_MTYPE_ELEM_TYPE,  VOB_MTYPE_BRANCH_TYPE,
    VOB_MTYPE_ATTR_TYPE,     VOB_MTYPE_HLINK_TYPE,     VOB_MTYPE_TRIGGER_TYPE, VOB_MTYPE_REPLICA_TYPE,
    VOB_MTYPE_LABEL_TYPE,    VOB_MTYPE_ACTIVITY_TYPE,  VOB_MTYPE_ACTIVITY,   VOB_MTYPE_STATE_TYPE,
    VOB_MTYPE_CHECKPOINT,    VOB_MTYPE_COMPONENT,      VOB_MTYPE_FOLDER,     VOB_MTYPE_PROJECT,
    VOB_MTYPE_CSET_ACTIVITY, VOB_MTYPE_STREAM,         VOB_MTYPE_BASELINE,   42,
    VOB_MTYPE_POLICY,        VOB_MTYPE_ROLEMAP};

}  // namespace

// Sets *referenced to 1 when any trigger type's restriction list holds object's dbid, and to 0
// when none does. It scans every trigger type in the VOB, batch by batch.
extern "C" tbs_status_t type_refd_by_trtype(vob_vob_h_t vobh, tbs_dbid_t object, int *referenced) {
    constexpr const char *routine = "type_refd_by_trtype";
    if (const tbs_status_t status = vob_read::enter(kModule, routine, __LINE__, referenced); status != TBS_ST_OK) {
        return status;
    }
    // Objects whose meta type no restriction list can name are rejected here, before the cursor
    // over trigger types opens.
    if (const tbs_status_t status = vob_read::check_mtype(vobh, kModule, routine, __LINE__, object, kRestrictable);
        status != TBS_ST_OK) {
        return status;
    }
    bool found = false;
    // The first lambda fills up to kTrtypeBatch trigger type ids per call. The second reads one
    // trigger type's restrictions and reports a match through hit, whose outcome ends up in found.
    const tbs_status_t status = ob_cursor_search<tbs_dbid_t, kTrtypeBatch>(
        vobh,
        [&](ob_cursor_t **cursor, tbs_dbid_t *trtypes, int *count) {
            return ob_next_objs(vobh, VOB_MTYPE_TRIGGER_TYPE, cursor, kTrtypeBatch, trtypes, count);
        },
        [&](tbs_dbid_t trtype, bool *hit) -> tbs_status_t {
            vob_trtype_info_t info{};
            // A failed read is returned as the search's status, so one unreadable trigger type
            // fails the whole query.
            if (const tbs_status_t read = trtype_get_info(vobh, trtype, STG_AREA_HEAP, &info); read != TBS_ST_OK) {
                return read;
            }
            // The loop stops at the first match because the assignment would otherwise overwrite
            // it. With restrictions {A, object, B}, index 1 sets hit and B is never compared.
            for (u_int index = 0; index < info.restriction_count && !*hit; ++index) {
                *hit = info.restrictions[index].dbid == object;
            }
            // The info is freed only after the scan, since the restriction entries belong to it.
            trtype_free_info(&info);
            return TBS_ST_OK;
        },
        &found);
    // On failure *referenced is left as the caller had it.
    if (status == TBS_ST_OK) *referenced = found ? 1 : 0;
    return status;
}
