// Public branch reads.
#include "vobstorlib/vob_branch.h"

#include "../vob_call.h"

// Every wrapper here has the same shape: the public name goes to vob_barrier as its first argument
// along with the handle, and a lambda that captures the arguments by reference calls the matching
// branch_ routine. Whatever vob_barrier returns is the wrapper's result.
extern "C" tbs_status_t vob_branch_get_pname(vob_vob_h_t vobh, tbs_dbid_t branch, size_t size, char *buffer) {
    return vob_barrier("vob_branch_get_pname", vobh, [&] { return branch_get_pname(vobh, branch, size, buffer); });
}

extern "C" tbs_status_t vob_branch_get_elem(vob_vob_h_t vobh, tbs_dbid_t branch, tbs_dbid_t *element) {
    return vob_barrier("vob_branch_get_elem", vobh, [&] { return branch_get_elem(vobh, branch, element); });
}

// want_crdes is an int flag and count is the length of the branches list. elements and crdes are
// output arrays passed through untouched, so branch_get_elems_crdes alone decides how they are
// sized against count and whether crdes may be null.
extern "C" tbs_status_t vob_branch_get_elems_crdes(vob_vob_h_t vobh, int want_crdes, int count,
                                                   const tbs_dbid_t *branches, tbs_dbid_t *elements,
                                                   tbs_dbid_t *crdes) {
    return vob_barrier("vob_branch_get_elems_crdes", vobh,
                       [&] { return branch_get_elems_crdes(vobh, want_crdes, count, branches, elements, crdes); });
}

extern "C" tbs_status_t vob_branch_get_pred_ver(vob_vob_h_t vobh, tbs_dbid_t branch, tbs_dbid_t *version) {
    return vob_barrier("vob_branch_get_pred_ver", vobh, [&] { return branch_get_pred_ver(vobh, branch, version); });
}

extern "C" tbs_status_t vob_branch_get_parent_branch(vob_vob_h_t vobh, tbs_dbid_t branch, tbs_dbid_t *parent) {
    return vob_barrier("vob_branch_get_parent_branch", vobh,
                       [&] { return branch_get_parent_branch(vobh, branch, parent); });
}

extern "C" tbs_status_t vob_branch_get_sub_branch(vob_vob_h_t vobh, tbs_dbid_t branch, tbs_dbid_t branch_type,
                                                  tbs_dbid_t *sub_branch) {
    return vob_barrier("vob_branch_get_sub_branch", vobh,
                       [&] { return branch_get_sub_branch(vobh, branch, branch_type, sub_branch); });
}

extern "C" tbs_status_t vob_branch_get_ver(vob_vob_h_t vobh, tbs_dbid_t branch, vob_ver_num_t number,
                                           tbs_dbid_t *version) {
    return vob_barrier("vob_branch_get_ver", vobh, [&] { return branch_get_ver(vobh, branch, number, version); });
}

extern "C" tbs_status_t vob_branch_get_latest_ver(vob_vob_h_t vobh, tbs_dbid_t branch, tbs_dbid_t *version) {
    return vob_barrier("vob_branch_get_latest_ver", vobh,
                       [&] { return branch_get_latest_ver(vobh, branch, version); });
}

// view_uuid is passed on as a pointer; this wrapper makes no null check on it.
extern "C" tbs_status_t vob_branch_get_ckout_ver(vob_vob_h_t vobh, tbs_dbid_t branch, const tbs_uuid_t *view_uuid,
                                                 tbs_dbid_t *version) {
    return vob_barrier("vob_branch_get_ckout_ver", vobh,
                       [&] { return branch_get_ckout_ver(vobh, branch, view_uuid, version); });
}

extern "C" tbs_status_t vob_branch_get_label_ver(vob_vob_h_t vobh, tbs_dbid_t branch, tbs_dbid_t label_type,
                                                 tbs_dbid_t *version) {
    return vob_barrier("vob_branch_get_label_ver", vobh,
                       [&] { return branch_get_label_ver(vobh, branch, label_type, version); });
}

// The cursor is passed by address, so the callee may replace the caller's cursor pointer between
// batches. max and count travel with the branches buffer unchanged.
extern "C" tbs_status_t vob_branch_next_sub_branches(vob_vob_h_t vobh, tbs_dbid_t branch, ob_cursor_t **cursor,
                                                     int max, tbs_dbid_t *branches, int *count) {
    return vob_barrier("vob_branch_next_sub_branches", vobh,
                       [&] { return branch_next_sub_branches(vobh, branch, cursor, max, branches, count); });
}

// These are the same cursor and batch arguments as the sub-branch walk above, here used for the
// versions on the branch.
extern "C" tbs_status_t vob_branch_next_vers(vob_vob_h_t vobh, tbs_dbid_t branch, ob_cursor_t **cursor, int max,
                                             tbs_dbid_t *versions, int *count) {
    return vob_barrier("vob_branch_next_vers", vobh,
                       [&] { return branch_next_vers(vobh, branch, cursor, max, versions, count); });
}

// The number comes back through number, in the same vob_ver_num_t type that branch_get_ver takes
// as input.
extern "C" tbs_status_t vob_branch_get_next_ver_num(vob_vob_h_t vobh, tbs_dbid_t branch, vob_ver_num_t *number) {
    return vob_barrier("vob_branch_get_next_ver_num", vobh,
                       [&] { return branch_get_next_ver_num(vobh, branch, number); });
}
