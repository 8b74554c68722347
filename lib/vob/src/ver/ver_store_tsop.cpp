// Choosing the type-manager operation that stores one version's data, once the caller knows
// the version's data predecessor and that predecessor's container.
#include "../read_frame.h"
#include "tbssvclib/tbs_fstat.h"
#include "vobstorlib/tsop.h"
#include "vobstorlib/ver.h"

namespace {

// Module identity used for this file's tracing and its internal error.
constexpr vob_read::Module kModule{"vob/ver", "lib/vob/ver_store_tsop"};

}  // namespace

// Picks one manager operation. pred 0 creates an element, and its status is REPLACED. Number 0
// with data_pred equal to pred starts a branch, with the status chosen by the manager. Any other
// case without data is an internal error. Everything else creates a version from data_path.
extern "C" tbs_status_t ver_store_data_upd_cont_tsop_full(
    vob_vob_h_t vobh, const tbs_oid_t *version_oid, const tbs_oid_t *element_oid, const tbs_oid_t *branch_oid,
    tbs_dbid_t eltype, tbs_dbid_t pool, vob_ver_num_t number, uint32_t time_low, uint32_t time_high, int identical_ok,
    const char *data_path, tbs_dbid_t pred, tbs_dbid_t data_pred, const tbs_oid_t *data_pred_oid,
    vob_ver_num_t data_pred_number, const tbs_oid_t *data_pred_branch_oid, const char *pred_container,
    tbs_fstat_full_t *fstat, size_t new_size, char *new_container, int *cont_status) {
    vob_read::trace_called(kModule, "ver_store_data_upd_cont_tsop_full");
    *cont_status = 0;
    // Cleared first so that every failure leaves an empty name when the buffer can hold one.
    if (new_size > 0) new_container[0] = '\0';
    const bool has_data = data_path != nullptr && data_path[0] != '\0';
    // A null predecessor container is passed to the managers as an empty string.
    const char *pred_name = pred_container != nullptr ? pred_container : "";
    tbs_status_t status = TBS_ST_OK;
    int result = 0;
    // A new element has no predecessor container, so its status is fixed here instead of being
    // reported by the manager.
    if (pred == 0) {
        status = tsop_create_element(vobh, eltype, pool, time_low, time_high, element_oid, branch_oid, version_oid,
                                     fstat, new_size, new_container);
        result = VER_CONT_REPLACED;
    } else if (number == 0 && data_pred == pred) {
        status = tsop_create_branch(vobh, eltype, pool, time_low, time_high, element_oid, branch_oid, version_oid,
                                    data_pred_branch_oid, data_pred_oid, data_pred_number, pred_name, fstat, new_size,
                                    new_container, &result);
    } else if (!has_data) {
        status = vob_read::internal_error(kModule, __LINE__);
    } else {
        status = tsop_create_version(vobh, eltype, pool, time_low, time_high, element_oid, branch_oid, version_oid,
                                     number, data_pred_branch_oid, data_pred_oid, data_pred_number, pred_name,
                                     data_path, fstat, identical_ok || number == 0, new_size, new_container, &result);
    }
    *cont_status = status == TBS_ST_OK ? result : 0;
    return status;
}

// Short-stat variant: widens fstat, runs the full operation, and narrows the result back even on
// failure.
extern "C" tbs_status_t ver_store_data_upd_cont_tsop(
    vob_vob_h_t vobh, const tbs_oid_t *version_oid, const tbs_oid_t *element_oid, const tbs_oid_t *branch_oid,
    tbs_dbid_t eltype, tbs_dbid_t pool, vob_ver_num_t number, uint32_t time_low, uint32_t time_high, int identical_ok,
    const char *data_path, tbs_dbid_t pred, tbs_dbid_t data_pred, const tbs_oid_t *data_pred_oid,
    vob_ver_num_t data_pred_number, const tbs_oid_t *data_pred_branch_oid, const char *pred_container,
    tbs_fstat_db_t *fstat, size_t new_size, char *new_container, int *cont_status) {
    tbs_fstat_full_t full{};
    tbs_fstat_cvt_to_full(fstat, &full);
    const tbs_status_t status = ver_store_data_upd_cont_tsop_full(
        vobh, version_oid, element_oid, branch_oid, eltype, pool, number, time_low, time_high, identical_ok, data_path,
        pred, data_pred, data_pred_oid, data_pred_number, data_pred_branch_oid, pred_container, &full, new_size,
        new_container, cont_status);
    tbs_fstat_cvt_from_full(&full, fstat);
    return status;
}
