// Whether requests for mastership of an object are denied.
#include "../read_frame.h"
#include "vobstorlib/map_mode.h"
#include "vobstorlib/obj.h"
#include "vobstorlib/obj_perm.h"
#include "vobstorlib/type.h"

namespace {

// Trace and error-log identity of this file under the "vob/obj" tag.
constexpr vob_read::Module kObj{"vob/obj", "lib/vob/obj_reqmaster"};
// Minimum VOB feature level that supports requests for mastership. Lower levels fail with
// TBS_ST_FEATURE_LEVEL_LOW.
constexpr int kReqmasterFeatureLevel = 2;

// Turns a 0/1 denial into the per-check answer stored in obj_reqmaster_check_t.
int verdict(int denied) { return denied ? OBJ_REQMASTER_FAILS : OBJ_REQMASTER_PASSES; }

// Logs the invalid-argument error under the "vob" tag rather than "vob/obj", then returns
// TBS_ST_INVALID_ARG.
tbs_status_t invalid_arg(const char *routine, int line) {
    tbs_log_int_error("vob", _tbs_cmsg_tbs_msg_table_adr(), TBS_MSG_INVALID_ARG, kObj.source, line, 0, routine);
    return TBS_ST_INVALID_ARG;
}

// The deny-instances flag of a branch's type, read on the global definition of a local copy
// (on the copy itself when its definition cannot be found).
tbs_status_t type_denies(vob_vob_h_t vobh, tbs_dbid_t branch, int *denied) {
    tbs_dbid_t type = 0;
    if (const tbs_status_t status = map_obj_get_type(vobh, branch, &type); status != TBS_ST_OK) return status;
    int globalness = 0;
    if (const tbs_status_t status = type_get_globalness(vobh, type, &globalness); status != TBS_ST_OK) return status;
    if (globalness == TYPE_LOCAL_COPY) {
        vob_vob_h_t global_vobh = nullptr;
        tbs_dbid_t global_type = 0;
        const tbs_status_t status = type_find_gtype(vobh, type, &global_vobh, &global_type);
        // TBS_ST_NOT_FOUND is tolerated. global_type then stays 0, and the copy's own flag is read
        // below.
        if (status != TBS_ST_OK && status != TBS_ST_NOT_FOUND) return status;
        if (global_type != 0) return obj_get_flag(global_vobh, global_type, OBJ_FLAG_REQMASTER_DENY_TYPE, denied);
    }
    return obj_get_flag(vobh, type, OBJ_FLAG_REQMASTER_DENY_TYPE, denied);
}

}  // namespace

// Runs up to three checks in order: the local replica must enable requests, a branch's type must
// not deny them, and the object itself must not deny them. With fill at 0 the call stops at the
// first denial. With fill set, every check runs and each verdict is recorded in result. The tests
// run inside a read level; every failure leaves through level.fail.
extern "C" tbs_status_t obj_reqmaster_is_denied_genl(vob_vob_h_t vobh, tbs_dbid_t object, int fill, int *denied,
                                                     obj_reqmaster_check_t *result) {
    constexpr const char *routine = "obj_reqmaster_is_denied_genl";
    vob_read::trace_called(kObj, routine);
    if (vobh == nullptr) return invalid_arg(routine, __LINE__);
    vob_read::Level level(vobh, kObj, routine);
    if (const tbs_status_t status = level.start(); status != TBS_ST_OK) return status;
    // result is required only when fill asks for the per-check verdicts.
    if (fill && result == nullptr) return level.fail(invalid_arg(routine, __LINE__), __LINE__);
    *denied = 0;
    int feature_level = 0;
    if (const tbs_status_t status = map_get_feature_level(vobh, &feature_level); status != TBS_ST_OK) {
        return level.fail(status, __LINE__);
    }
    if (feature_level < kReqmasterFeatureLevel) return level.fail(TBS_ST_FEATURE_LEVEL_LOW, __LINE__);
    vob_mtype_t mtype = 0;
    if (const tbs_status_t status = map_obj_get_mtype(vobh, object, &mtype); status != TBS_ST_OK) {
        return level.fail(status, __LINE__);
    }
    // Meta types 3, 6 and 8 are accepted alongside branches and branch types. Any other kind is an
    // invalid argument.
    const bool version = mtype == 3 || mtype == 6 || mtype == 8;
    if (mtype != VOB_MTYPE_BRANCH && mtype != VOB_MTYPE_BRANCH_TYPE && !version) {
        return level.fail(invalid_arg(routine, __LINE__), __LINE__);
    }
    tbs_dbid_t local = 0;
    int enabled = 0;
    // Requests are denied unless the local replica object carries the enable flag. A failure to
    // find that object or to read its flag fails the call.
    tbs_status_t status = map_get_wk_obj(vobh, MAP_WKOBJ_LOCAL_REPLICA, &local);
    if (status == TBS_ST_OK) status = obj_get_flag(vobh, local, OBJ_FLAG_REQMASTER_ENABLE, &enabled);
    if (status != TBS_ST_OK) return level.fail(status, __LINE__);
    *denied = enabled ? 0 : 1;
    if (fill) result->replica_enabled = verdict(*denied);
    // Without fill, a denial ends the call with success and *denied at 1.
    if (!fill && *denied) return level.end();
    // Only a branch consults the deny flag of its type.
    if (mtype == VOB_MTYPE_BRANCH) {
        if (status = type_denies(vobh, object, denied); status != TBS_ST_OK) return level.fail(status, __LINE__);
        if (fill) result->type_denied = verdict(*denied);
        if (!fill && *denied) return level.end();
    }
    // The last check, made for every accepted kind, is the object's own deny flag.
    if (status = obj_get_flag(vobh, object, OBJ_FLAG_REQMASTER_DENY_OBJ, denied); status != TBS_ST_OK) {
        return level.fail(status, __LINE__);
    }
    if (fill) result->object_denied = verdict(*denied);
    return level.end();
}

// Short form: no per-check verdicts, so the answer stops at the first denial.
extern "C" tbs_status_t obj_reqmaster_is_denied(vob_vob_h_t vobh, tbs_dbid_t object, int *denied) {
    return obj_reqmaster_is_denied_genl(vobh, object, 0, denied, nullptr);
}
