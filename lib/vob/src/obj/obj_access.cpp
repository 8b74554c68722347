// Whether the caller may read or see an object.
#include "../ob/ob_internal.h"
#include "obj_read.h"
#include "vobstorlib/acc_obj.h"
#include "vobstorlib/map_db.h"
#include "vobstorlib/map_mode.h"
#include "vobstorlib/map_obj.h"
#include "vobstorlib/obj.h"

namespace {

constexpr const char *kTag = "vob/obj";
constexpr int kAclFeatureLevel = 8;
constexpr int kAclEnforcedLevel = 2;

using Check = tbs_status_t (*)(vob_vob_h_t, tbs_dbid_t, vob_mtype_t, int, int *);

// One quiet check inside a read transaction of its own.
tbs_status_t ask(vob_vob_h_t vobh, tbs_dbid_t dbid, vob_mtype_t mtype, Check check, int *answer) {
    const tbs_status_t status = obj_in_read_trans(vobh, [&]() { return check(vobh, dbid, mtype, 1, answer); });
    // A failed transaction or check never leaves a positive answer behind, whatever the check
    // wrote.
    if (status != TBS_ST_OK) *answer = 0;
    return status;
}

}  // namespace

// Starts as readable and stays so unless the VOB is at feature level kAclFeatureLevel or above and
// ACL enforcement is at kAclEnforcedLevel or above; only then is the object's own readability
// checked. A failure to read either setting answers 0 with that status.
extern "C" tbs_status_t obj_is_readable(vob_vob_h_t vobh, tbs_dbid_t dbid, vob_mtype_t mtype, int *readable) {
    ob_trace_called(kTag, "obj_is_readable");
    *readable = 1;
    int feature_level = 0;
    if (const tbs_status_t status = map_get_feature_level(vobh, &feature_level); status != TBS_ST_OK) {
        *readable = 0;
        return status;
    }
    if (feature_level < kAclFeatureLevel) return TBS_ST_OK;
    int enforcement = 0;
    if (const tbs_status_t status = map_get_acl_enforcement(vobh, &enforcement); status != TBS_ST_OK) {
        *readable = 0;
        return status;
    }
    if (enforcement < kAclEnforcedLevel) return TBS_ST_OK;
    *readable = 0;
    // Cleared first so that the check's answer alone decides the result.
    return ask(vobh, dbid, mtype, acc_check_obj_readability, readable);
}

// Visibility has no feature-level or enforcement shortcut: the check always runs, and the answer
// stays 0 unless it succeeds.
extern "C" tbs_status_t obj_is_visible(vob_vob_h_t vobh, tbs_dbid_t dbid, vob_mtype_t mtype, int *visible) {
    ob_trace_called(kTag, "obj_is_visible");
    *visible = 0;
    return ask(vobh, dbid, mtype, acc_check_obj_visibility, visible);
}
