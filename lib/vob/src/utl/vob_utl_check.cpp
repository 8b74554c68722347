// Checks before element operations: the process-layer guard on a stream's branches and the
// equivalence of versions numbered 0 with their predecessors.
#include "vobstorlib/vob_utl_check.h"

#include "../map/vob_ob_peers.h"
#include "../read_frame.h"
#include "kssvclib/credutl.h"
#include "kssvclib/imsg.h"
#include "utl_vocab.h"
#include "vobstorlib/acc_check.h"
#include "vobstorlib/act.h"
#include "vobstorlib/brtype.h"
#include "vobstorlib/map_obj.h"
#include "vobstorlib/pfl_activity.h"
#include "vobstorlib/ver.h"

namespace vob_utl_check {

constexpr vob_read::Module kModule{"vob/utl", "lib/vob/vob_utl_check"};
// These operation codes are compared against op in vob_utl_pfl_elem_op_check, and they pass once
// the guard's locks allow them, without the activity and stream test.
constexpr vob_op_t kOpRmbranch = 15;
constexpr vob_op_t kOpChtype = 18;
// From this feature level of the process VOB an activity names its stream directly.
constexpr int kFeatureLevelCsetActivity = 7;
// Message numbers printed from the catalog returned by _utl_vob_msg_table_adr.
constexpr int kMsgNoActivity = 1068;
constexpr int kMsgOtherStream = 1069;
constexpr int kMsgRuleUnavailable = 649;
constexpr int kMsgUpdateRunning = 659;
constexpr int kMsgUpdateFailed = 660;

// The stream an activity belongs to.
tbs_status_t activity_stream(vob_vob_h_t vobh, tbs_dbid_t activity, tbs_dbid_t *stream) {
    int level = 0;
    if (const tbs_status_t status = map_get_feature_level(vobh, &level); status != TBS_ST_OK) return status;
    // At or above this level one call gives the stream. Below it the stream is two parent steps
    // away, the activity's parent and then that parent's parent, so a VOB at level 6 calls
    // act_get_parent twice.
    if (level >= kFeatureLevelCsetActivity) return pfl_activity_get_parent(vobh, activity, stream);
    tbs_dbid_t parent = 0;
    if (const tbs_status_t status = act_get_parent(vobh, activity, &parent); status != TBS_ST_OK) return status;
    return act_get_parent(vobh, parent, stream);
}

}  // namespace vob_utl_check

extern "C" tbs_status_t vob_utl_pfl_elem_op_check(vob_vob_h_t vobh, tbs_dbid_t brtype, tbs_dbid_t activity,
                                                  vob_op_t op) {
    using namespace vob_utl_check;
    constexpr const char *routine = "vob_utl_pfl_elem_op_check";
    // A null VOB handle or a zero branch type is rejected before any lookup.
    if (vobh == nullptr || brtype == 0) return vob_read::invalid_arg(kModule, routine, __LINE__);
    vob_vob_h_t guard_vobh = nullptr;
    tbs_dbid_t guard = 0;
    if (const tbs_status_t status = brtype_get_iguard_hlink_obj(vobh, brtype, &guard_vobh, &guard);
        status != TBS_ST_OK) {
        return status;
    }
    // A branch type with no guard object, or one not resolved to a VOB, leaves the operation
    // unrestricted.
    if (guard == 0 || guard_vobh == nullptr) return TBS_ST_OK;
    credutl_sid_credentials_t caller{};
    // A failure to read the caller's credentials becomes TBS_ST_FAILED, not the status credutl
    // returned.
    if (credutl_get_sid_credentials(&caller) != TBS_ST_OK) return TBS_ST_FAILED;
    if (const tbs_status_t status = acc_check_locks_on_obj(guard_vobh, guard, 0, op, &caller); status != TBS_ST_OK) {
        return status;
    }
    if (op == kOpRmbranch || op == kOpChtype) return TBS_ST_OK;
    if (activity == 0) {
        imsg_print(IMSG_ERROR, _utl_vob_msg_table_adr(), kMsgNoActivity);
        return TBS_ST_FAILED;
    }
    tbs_dbid_t stream = 0;
    // The activity is resolved in the guard's VOB, not in vobh, and its stream dbid must equal the
    // guard's dbid. An activity whose stream is any other object fails with kMsgOtherStream.
    if (const tbs_status_t status = activity_stream(guard_vobh, activity, &stream); status != TBS_ST_OK) return status;
    if (stream != guard) {
        imsg_print(IMSG_ERROR, _utl_vob_msg_table_adr(), kMsgOtherStream);
        return TBS_ST_FAILED;
    }
    return TBS_ST_OK;
}

// Walks back from a through predecessors while each version seen has number 0, and answers 1 on
// meeting b. For example, if a is version 0 on a new branch and its predecessor is b, the second
// step meets b. Equality is tested before the number, so a == b gives 1 even when a is numbered 3.
// A zero b, any lookup failure, or reaching a nonzero version first gives 0.
extern "C" int vob_utl_versions_equivalent(vob_vob_h_t vobh, tbs_dbid_t a, tbs_dbid_t b) {
    if (b == 0) return 0;
    for (tbs_dbid_t version = a; version != 0;) {
        if (version == b) return 1;
        vob_ver_num_t number = 0;
        if (ver_get_ver_num(vobh, version, &number) != TBS_ST_OK || number != 0) return 0;
        if (ver_get_pred_ver(vobh, version, &version) != TBS_ST_OK) return 0;
    }
    return 0;
}

extern "C" void vob_utl_report_rule_unavailable(ws_h_t *snapshot, const char *pname) {
    using namespace vob_utl_check;
    const imsg_msg_table_t *catalog = _utl_vob_msg_table_adr();
    int running = 0;
    // The update-state message is added only when a snapshot handle is given, ws_ok_to_load is
    // present and that call succeeds, and running picks kMsgUpdateRunning over kMsgUpdateFailed.
    // kMsgRuleUnavailable is printed in every case after it.
    if (snapshot != nullptr && ws_ok_to_load != nullptr && ws_ok_to_load(snapshot, &running) == TBS_ST_OK) {
        imsg_print(IMSG_ERROR, catalog, running != 0 ? kMsgUpdateRunning : kMsgUpdateFailed, pname);
    }
    imsg_print(IMSG_ERROR, catalog, kMsgRuleUnavailable, pname);
}
