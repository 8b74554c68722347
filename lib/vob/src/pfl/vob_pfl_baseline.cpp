// Public reads of baselines and the permission test over process objects.
#include "vobstorlib/vob_pfl_baseline.h"

#include "../vob_call.h"
#include "vobstorlib/acc_ops.h"

// Each read here runs inside vob_barrier under its own name, capturing the arguments by reference
// and returning the callee's status through vob_barrier.
extern "C" tbs_status_t vob_pfl_baseline_get_info(vob_vob_h_t vobh, tbs_dbid_t baseline, stg_area_t area,
                                                  vob_pfl_baseline_info_t *info) {
    return vob_barrier("vob_pfl_baseline_get_info", vobh,
                       [&] { return pfl_baseline_get_info(vobh, baseline, area, info); });
}

extern "C" tbs_status_t vob_pfl_baseline_free_info(vob_vob_h_t vobh, vob_pfl_baseline_info_t *info) {
    return vob_barrier("vob_pfl_baseline_free_info", vobh, [&] { return pfl_baseline_free_info(vobh, info); });
}

// Entries and count come back as an out-pair; vob_pfl_baseline_free_cset_list takes the same types
// by value.
extern "C" tbs_status_t vob_pfl_baseline_get_cset_list(vob_vob_h_t vobh, tbs_dbid_t baseline, stg_area_t area,
                                                       vob_checkpoint_cset_list_t **entries, u_int *count) {
    return vob_barrier("vob_pfl_baseline_get_cset_list", vobh,
                       [&] { return pfl_baseline_get_cset_list(vobh, baseline, area, entries, count); });
}

extern "C" tbs_status_t vob_pfl_baseline_free_cset_list(vob_vob_h_t vobh, vob_checkpoint_cset_list_t *entries,
                                                        u_int count) {
    return vob_barrier("vob_pfl_baseline_free_cset_list", vobh,
                       [&] { return pfl_baseline_free_cset_list(vobh, entries, count); });
}

// Forwards to the access layer instead of a pfl_baseline call: acc_check_sum_permission gets the
// count and the objects array as given, and a zero count or null array is not screened here.
extern "C" tbs_status_t vob_pfl_baseline_check_permission(vob_vob_h_t vobh, int count, const tbs_dbid_t *objects) {
    return vob_barrier("vob_pfl_baseline_check_permission", vobh,
                       [&] { return acc_check_sum_permission(vobh, count, objects); });
}
