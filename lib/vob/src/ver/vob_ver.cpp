// Public version reads.
#include "vobstorlib/vob_ver.h"

#include "../vob_call.h"

// Each public call here has this shape: the name string and the handle go to vob_barrier, and a
// lambda capturing by reference runs the internal ver_ call, so outputs such as element are
// written straight into the caller's storage and the call returns the barrier's status unchanged.
extern "C" tbs_status_t vob_ver_get_elem(vob_vob_h_t vobh, tbs_dbid_t version, tbs_dbid_t *element) {
    return vob_barrier("vob_ver_get_elem", vobh, [&] { return ver_get_elem(vobh, version, element); });
}

// count entries of versions map to count entries of elements; neither count nor the arrays are
// checked here, which is left to ver_get_elems.
extern "C" tbs_status_t vob_ver_get_elems(vob_vob_h_t vobh, int count, const tbs_dbid_t *versions,
                                          tbs_dbid_t *elements) {
    return vob_barrier("vob_ver_get_elems", vobh, [&] { return ver_get_elems(vobh, count, versions, elements); });
}

// Like vob_ver_get_elems, with a second parallel output array, crdes, filled by the same inner
// call for the same count.
extern "C" tbs_status_t vob_ver_get_elems_crdes(vob_vob_h_t vobh, int count, const tbs_dbid_t *versions,
                                                tbs_dbid_t *elements, tbs_dbid_t *crdes) {
    return vob_barrier("vob_ver_get_elems_crdes", vobh,
                       [&] { return ver_get_elems_crdes(vobh, count, versions, elements, crdes); });
}

// One version in; its branch is written through branch by ver_get_branch.
extern "C" tbs_status_t vob_ver_get_branch(vob_vob_h_t vobh, tbs_dbid_t version, tbs_dbid_t *branch) {
    return vob_barrier("vob_ver_get_branch", vobh, [&] { return ver_get_branch(vobh, version, branch); });
}

// Batch counterpart giving one branch type per entry of versions.
extern "C" tbs_status_t vob_ver_get_branch_types(vob_vob_h_t vobh, int count, const tbs_dbid_t *versions,
                                                 tbs_dbid_t *branch_types) {
    return vob_barrier("vob_ver_get_branch_types", vobh,
                       [&] { return ver_get_branch_types(vobh, count, versions, branch_types); });
}

extern "C" tbs_status_t vob_ver_get_ver_num(vob_vob_h_t vobh, tbs_dbid_t version, vob_ver_num_t *number) {
    // Preset so answer holds a defined value even if ver_get_ver_num fails before writing it.
    vob_ver_num_t answer = VER_NUM_CHECKEDOUT;
    const tbs_status_t status =
        vob_barrier("vob_ver_get_ver_num", vobh, [&] { return ver_get_ver_num(vobh, version, &answer); });
    // The caller's variable always gets a number, a failure's being VER_NUM_CHECKEDOUT.
    if (number != nullptr) *number = status == TBS_ST_OK ? answer : VER_NUM_CHECKEDOUT;
    // A null number is allowed: the read still runs and only the status comes back.
    return status;
}

// Fills three parallel arrays, elements, branches and numbers, one entry per version, in one inner
// call; each pointer is passed on as given.
extern "C" tbs_status_t vob_ver_get_details(vob_vob_h_t vobh, int count, const tbs_dbid_t *versions,
                                            tbs_dbid_t *elements, tbs_dbid_t *branches, vob_ver_num_t *numbers) {
    return vob_barrier("vob_ver_get_details", vobh,
                       [&] { return ver_get_details(vobh, count, versions, elements, branches, numbers); });
}

// size is the room in buffer; the pair goes to ver_get_idstr unchanged.
extern "C" tbs_status_t vob_ver_get_idstr(vob_vob_h_t vobh, tbs_dbid_t version, size_t size, char *buffer) {
    return vob_barrier("vob_ver_get_idstr", vobh, [&] { return ver_get_idstr(vobh, version, size, buffer); });
}

// The predecessor version is written through pred.
extern "C" tbs_status_t vob_ver_get_pred_ver(vob_vob_h_t vobh, tbs_dbid_t version, tbs_dbid_t *pred) {
    return vob_barrier("vob_ver_get_pred_ver", vobh, [&] { return ver_get_pred_ver(vobh, version, pred); });
}

// Fills a ver_ckout_info_t, the record type that vob_ver_ckout_get_master takes as its input.
extern "C" tbs_status_t vob_ver_get_ckout_info(vob_vob_h_t vobh, tbs_dbid_t version, ver_ckout_info_t *info) {
    return vob_barrier("vob_ver_get_ckout_info", vobh, [&] { return ver_get_ckout_info(vobh, version, info); });
}

// info is a record of the type vob_ver_get_ckout_info fills; the replica is written through
// replica.
extern "C" tbs_status_t vob_ver_ckout_get_master(vob_vob_h_t vobh, const ver_ckout_info_t *info,
                                                 tbs_dbid_t *replica) {
    return vob_barrier("vob_ver_ckout_get_master", vobh, [&] { return ver_ckout_get_master(vobh, info, replica); });
}

// has is an int flag filled by ver_has_label for the given label type.
extern "C" tbs_status_t vob_ver_has_label(vob_vob_h_t vobh, tbs_dbid_t version, tbs_dbid_t label_type, int *has) {
    return vob_barrier("vob_ver_has_label", vobh, [&] { return ver_has_label(vobh, version, label_type, has); });
}

// from_version and to_version go to ver_find_merge in the order given; the hyperlink found is
// written through hlink.
extern "C" tbs_status_t vob_ver_find_merge(vob_vob_h_t vobh, tbs_dbid_t from_version, tbs_dbid_t to_version,
                                           tbs_dbid_t *hlink) {
    return vob_barrier("vob_ver_find_merge", vobh,
                       [&] { return ver_find_merge(vobh, from_version, to_version, hlink); });
}

// The cursor is passed by address so the inner call can set the caller's cursor between calls; max
// and count go with the branches array to ver_next_sub_branches.
extern "C" tbs_status_t vob_ver_next_sub_branches(vob_vob_h_t vobh, tbs_dbid_t version, ob_cursor_t **cursor,
                                                  int max, tbs_dbid_t *branches, int *count) {
    return vob_barrier("vob_ver_next_sub_branches", vobh,
                       [&] { return ver_next_sub_branches(vobh, version, cursor, max, branches, count); });
}

// Same cursor pattern as vob_ver_next_sub_branches, returning label types.
extern "C" tbs_status_t vob_ver_next_labels(vob_vob_h_t vobh, tbs_dbid_t version, ob_cursor_t **cursor, int max,
                                            tbs_dbid_t *label_types, int *count) {
    return vob_barrier("vob_ver_next_labels", vobh,
                       [&] { return ver_next_labels(vobh, version, cursor, max, label_types, count); });
}

// checked_out is an int flag written by ver_is_checked_out.
extern "C" tbs_status_t vob_ver_is_checked_out(vob_vob_h_t vobh, tbs_dbid_t version, int *checked_out) {
    return vob_barrier("vob_ver_is_checked_out", vobh, [&] { return ver_is_checked_out(vobh, version, checked_out); });
}

// requested is passed through unchanged; the answer comes back in found.
extern "C" tbs_status_t vob_ver_is_interesting(vob_vob_h_t vobh, tbs_dbid_t version, int requested, int *found) {
    return vob_barrier("vob_ver_is_interesting", vobh,
                       [&] { return ver_is_interesting(vobh, version, requested, found); });
}

// form and the buffer's size go to ver_get_source_pname with element, which is given alongside
// version.
extern "C" tbs_status_t vob_ver_get_source_pname(vob_vob_h_t vobh, tbs_dbid_t version, tbs_dbid_t element, int form,
                                                 size_t size, char *buffer) {
    return vob_barrier("vob_ver_get_source_pname", vobh,
                       [&] { return ver_get_source_pname(vobh, version, element, form, size, buffer); });
}

// relative is an int passed through; the data lands in buffer, whose room is size.
extern "C" tbs_status_t vob_ver_get_data(vob_vob_h_t vobh, tbs_dbid_t version, int relative, size_t size,
                                         char *buffer) {
    return vob_barrier("vob_ver_get_data", vobh, [&] { return ver_get_data(vobh, version, relative, size, buffer); });
}

// As vob_ver_get_data, with a text mode passed on to the inner call.
extern "C" tbs_status_t vob_ver_get_data_text_mode(vob_vob_h_t vobh, tbs_dbid_t version, int relative,
                                                   tbs_text_mode_t mode, size_t size, char *buffer) {
    return vob_barrier("vob_ver_get_data_text_mode", vobh,
                       [&] { return ver_get_data_text_mode(vobh, version, relative, mode, size, buffer); });
}

// Takes an oid as well as the element dbid; both reach ver_get_data_pname as given.
extern "C" tbs_status_t vob_ver_get_data_pname(vob_vob_h_t vobh, tbs_dbid_t version, const tbs_oid_t *oid,
                                               tbs_dbid_t element, int relative, size_t size, char *buffer) {
    return vob_barrier("vob_ver_get_data_pname", vobh,
                       [&] { return ver_get_data_pname(vobh, version, oid, element, relative, size, buffer); });
}

// output is a const char string handed to ver_get_annotated_data; nothing is returned through it.
extern "C" tbs_status_t vob_ver_get_annotated_data(vob_vob_h_t vobh, tbs_dbid_t version, int all,
                                                   const char *output) {
    return vob_barrier("vob_ver_get_annotated_data", vobh,
                       [&] { return ver_get_annotated_data(vobh, version, all, output); });
}

// Fills buffer and the ver_cltxt_prep_t record; that record type is what
// vob_ver_construct_cltxt_cleanup takes.
extern "C" tbs_status_t vob_ver_construct_cltxt_prep_suf(vob_vob_h_t vobh, tbs_dbid_t version, const tbs_oid_t *oid,
                                                         tbs_dbid_t element, int relative, const char *suffix,
                                                         size_t size, char *buffer, ver_cltxt_prep_t *record) {
    return vob_barrier("vob_ver_construct_cltxt_prep_suf", vobh, [&] {
        return ver_construct_cltxt_prep_suf(vobh, version, oid, element, relative, suffix, size, buffer, record);
    });
}

// exists is an int flag written by ver_construct_cltxt_pname.
extern "C" tbs_status_t vob_ver_construct_cltxt_pname(vob_vob_h_t vobh, tbs_dbid_t version, const tbs_oid_t *oid,
                                                      tbs_dbid_t element, tbs_text_mode_t mode, size_t size,
                                                      char *buffer, int *exists) {
    return vob_barrier("vob_ver_construct_cltxt_pname", vobh, [&] {
        return ver_construct_cltxt_pname(vobh, version, oid, element, mode, size, buffer, exists);
    });
}

// Takes the ver_cltxt_prep_t record type filled by vob_ver_construct_cltxt_prep_suf, with a buffer
// and its size.
extern "C" tbs_status_t vob_ver_construct_cltxt_cleanup(vob_vob_h_t vobh, ver_cltxt_prep_t *record, size_t size,
                                                        char *buffer) {
    return vob_barrier("vob_ver_construct_cltxt_cleanup", vobh,
                       [&] { return ver_construct_cltxt_cleanup(vobh, record, size, buffer); });
}
