// The comparison of two type definitions, or of a stored one with a description, that the
// global-type checks use.
#include <cstring>

#include "../read_frame.h"
#include "type_internal.h"
#include "vobstorlib/attype.h"
#include "vobstorlib/hltype.h"
#include "vobstorlib/map_cred.h"
#include "vobstorlib/type.h"

namespace {

using type_read::kModule;
// The size of every name buffer filled by map_obj_get_name and type_get_mgr_name here.
constexpr std::size_t kNameSize = 256;

// One side of a comparison: a stored type, or a description when type is 0.
struct Side {
    // The VOB the type lives in. For a description, it is the VOB in which the description's
    // supertype dbid is looked up.
    vob_vob_h_t vobh;
    // 0 marks a description. Only side b may be one, because the public call rejects type_a 0
    // unless side b is empty too.
    tbs_dbid_t type;
    // Read only while type is 0. It is nulled once the walk moves up to stored supertypes.
    const type_data_t *data;
};

// The manager name of a stored type, "" when it has none.
tbs_status_t manager_of(vob_vob_h_t vobh, tbs_dbid_t type, char (&name)[kNameSize], bool *has) {
    // A type with no manager is not an error: *has is false, the buffer is emptied and the status
    // is OK. Any other failure passes through with *has false.
    const tbs_status_t status = type_get_mgr_name(vobh, type, sizeof name, name);
    *has = status == TBS_ST_OK;
    if (status == TBS_ST_NOT_FOUND) name[0] = '\0';
    return status == TBS_ST_NOT_FOUND ? TBS_ST_OK : status;
}

// Declared ahead because compare_eltypes hands a supertype of another kind back to compare_body.
tbs_status_t compare_body(const Side &a, const Side &b, vob_mtype_t mtype, int *equal);

// What two element types define themselves: manager names, merge types, element meta types
// and preserve-time flags. *equal 1 when they agree.
tbs_status_t compare_eltype_own(const Side &a, const Side &b, int *equal) {
    *equal = 0;
    char manager_a[kNameSize];
    bool has_a = false;
    if (const tbs_status_t status = manager_of(a.vobh, a.type, manager_a, &has_a); status != TBS_ST_OK) return status;
    // A description's manager is compared by its text alone. Two stored types must also agree on
    // whether a manager exists at all.
    if (b.type == 0) {
        if (std::strcmp(manager_a, b.data->mgr_name) != 0) return TBS_ST_OK;
    } else {
        char manager_b[kNameSize];
        bool has_b = false;
        if (const tbs_status_t status = manager_of(b.vobh, b.type, manager_b, &has_b); status != TBS_ST_OK) {
            return status;
        }
        if (has_a != has_b || std::strcmp(manager_a, manager_b) != 0) return TBS_ST_OK;
    }
    // The b values start from the description and are overwritten only for a stored type, so one
    // set of comparisons serves both cases.
    int merge_a = 0;
    int merge_b = b.type == 0 ? b.data->merge_type : 0;
    vob_mtype_t elem_a = 0;
    vob_mtype_t elem_b = b.type == 0 ? b.data->elem_mtype : 0;
    int preserve_a = 0;
    int preserve_b = b.type == 0 ? b.data->preserve : 0;
    tbs_status_t status = eltype_get_mergetype(a.vobh, a.type, &merge_a);
    if (status == TBS_ST_OK && b.type != 0) status = eltype_get_mergetype(b.vobh, b.type, &merge_b);
    if (status == TBS_ST_OK) status = eltype_get_info(a.vobh, a.type, &elem_a, &preserve_a);
    if (status == TBS_ST_OK && b.type != 0) status = eltype_get_info(b.vobh, b.type, &elem_b, &preserve_b);
    // Every mismatch before this point has returned TBS_ST_OK with *equal still 0.
    if (status != TBS_ST_OK) return status;
    *equal = merge_a == merge_b && elem_a == elem_b && preserve_a == preserve_b ? 1 : 0;
    return TBS_ST_OK;
}

// Occurrence rules are compared first, then value info. *equal is written only when all reads
// succeed, so an occurrence mismatch leaves the 0 that compare or compare_eltypes already stored.
tbs_status_t compare_attypes(const Side &a, const Side &b, int *equal) {
    int occurs_a = 0;
    int occurs_b = b.type == 0 ? b.data->occurs : 0;
    tbs_status_t status = type_get_occurs(a.vobh, a.type, &occurs_a);
    if (status == TBS_ST_OK && b.type != 0) status = type_get_occurs(b.vobh, b.type, &occurs_b);
    if (status != TBS_ST_OK || occurs_a != occurs_b) return status;
    vob_attype_vinfo_t info_a{};
    vob_attype_vinfo_t info_b{};
    // Both sides' value info goes into heap storage and is released below, whether or not the
    // reads succeeded.
    status = attype_get_info(a.vobh, a.type, STG_AREA_HEAP, &info_a);
    if (status == TBS_ST_OK && b.type != 0) status = attype_get_info(b.vobh, b.type, STG_AREA_HEAP, &info_b);
    // attype_cmp_info's result becomes the answer directly, with nonzero meaning the two agree.
    if (status == TBS_ST_OK) *equal = attype_cmp_info(&info_a, b.type == 0 ? &b.data->vinfo : &info_b);
    attype_free_vinfo(&info_a);
    attype_free_vinfo(&info_b);
    return status;
}

// Names, meta types and, for the kinds that have one, mastership kinds. *same true when they
// agree, with the meta type in *mtype.
tbs_status_t compare_heads(const Side &a, const Side &b, bool *same, vob_mtype_t *mtype) {
    *same = false;
    char name_a[kNameSize];
    char name_b[kNameSize];
    tbs_status_t status = map_obj_get_name(a.vobh, a.type, sizeof name_a, name_a);
    if (status == TBS_ST_OK && b.type != 0) status = map_obj_get_name(b.vobh, b.type, sizeof name_b, name_b);
    if (status != TBS_ST_OK) return status;
    // A name mismatch returns before the meta types are read.
    if (std::strcmp(name_a, b.type != 0 ? name_b : b.data->name) != 0) return TBS_ST_OK;
    vob_mtype_t mtype_a = 0;
    vob_mtype_t mtype_b = b.type == 0 ? b.data->mtype : 0;
    status = map_obj_get_mtype(a.vobh, a.type, &mtype_a);
    if (status == TBS_ST_OK && b.type != 0) status = map_obj_get_mtype(b.vobh, b.type, &mtype_b);
    if (status != TBS_ST_OK || mtype_a != mtype_b) return status;
    // Only these five kinds have their mastership kind compared. Element and branch types, among
    // others, skip this step.
    if (mtype_a == VOB_MTYPE_ATTR_TYPE || mtype_a == VOB_MTYPE_HLINK_TYPE || mtype_a == VOB_MTYPE_LABEL_TYPE ||
        mtype_a == VOB_MTYPE_ACTIVITY_TYPE || mtype_a == VOB_MTYPE_STATE_TYPE) {
        int kind_a = 0;
        int kind_b = b.type == 0 ? b.data->master_kind : 0;
        status = type_get_master_kind(a.vobh, a.type, &kind_a);
        if (status == TBS_ST_OK && b.type != 0) status = type_get_master_kind(b.vobh, b.type, &kind_b);
        if (status != TBS_ST_OK || kind_a != kind_b) return status;
    }
    *same = true;
    *mtype = mtype_a;
    return TBS_ST_OK;
}

// Two element types and their supertypes, pair by pair up both chains (A's supertype in VOB A
// against B's in VOB B, or the description's supertype in the description's VOB).
tbs_status_t compare_eltypes(Side a, Side b, int *equal) {
    // Each supertype is handed to walk before it is compared. A non-OK step ends the comparison
    // with that status.
    type_read::ChainWalk walk(kModule, a.type);
    for (;;) {
        if (const tbs_status_t status = compare_eltype_own(a, b, equal); status != TBS_ST_OK || !*equal) {
            return status;
        }
        *equal = 0;
        tbs_dbid_t super_a = 0;
        tbs_dbid_t super_b = b.type == 0 ? b.data->supertype : 0;
        if (const tbs_status_t status = type_get_supertype(a.vobh, a.type, &super_a); status != TBS_ST_OK) {
            return status;
        }
        if (b.type != 0) {
            if (const tbs_status_t status = type_get_supertype(b.vobh, b.type, &super_b); status != TBS_ST_OK) {
                return status;
            }
        }
        // Unequal when only one chain has reached its top; equal once both have, after every level
        // matched. Example: text_file under file against text_file under binary passes the first
        // level, then fails when compare_heads finds the names file and binary differ.
        if ((super_a == 0) != (super_b == 0)) return TBS_ST_OK;
        if (super_a == 0) {
            *equal = 1;
            return TBS_ST_OK;
        }
        if (const tbs_status_t status = walk.step(super_a, __LINE__); status != TBS_ST_OK) return status;
        // From here on, b is always a stored type. A description's supertype is read from b.vobh
        // like any other type.
        a = {a.vobh, super_a, nullptr};
        b = {b.vobh, super_b, nullptr};
        bool same = false;
        vob_mtype_t mtype = 0;
        if (const tbs_status_t status = compare_heads(a, b, &same, &mtype); status != TBS_ST_OK || !same) {
            return status;
        }
        // A supertype of another kind is compared by that kind's own rules.
        if (mtype != VOB_MTYPE_ELEM_TYPE) return compare_body(a, b, mtype, equal);
    }
}

// Each kind compares only what it defines beyond the head. Any kind not listed, trigger types and
// policies among them, gets an error message and TBS_ST_FAILED.
tbs_status_t compare_body(const Side &a, const Side &b, vob_mtype_t mtype, int *equal) {
    switch (mtype) {
    case VOB_MTYPE_ELEM_TYPE:
        return compare_eltypes(a, b, equal);
    case VOB_MTYPE_BRANCH_TYPE:
    case VOB_MTYPE_LABEL_TYPE: {
        int occurs_a = 0;
        int occurs_b = b.type == 0 ? b.data->occurs : 0;
        tbs_status_t status = type_get_occurs(a.vobh, a.type, &occurs_a);
        if (status == TBS_ST_OK && b.type != 0) status = type_get_occurs(b.vobh, b.type, &occurs_b);
        if (status == TBS_ST_OK) *equal = occurs_a == occurs_b ? 1 : 0;
        return status;
    }
    case VOB_MTYPE_ATTR_TYPE:
        return compare_attypes(a, b, equal);
    case VOB_MTYPE_HLINK_TYPE: {
        int from_a = 0;
        int to_a = 0;
        // A description keeps the from count in second_occurs and the to count in occurs.
        int from_b = b.type == 0 ? b.data->second_occurs : 0;
        int to_b = b.type == 0 ? b.data->occurs : 0;
        tbs_status_t status = hltype_get_occurs(a.vobh, a.type, &from_a, &to_a);
        if (status == TBS_ST_OK && b.type != 0) status = hltype_get_occurs(b.vobh, b.type, &from_b, &to_b);
        if (status == TBS_ST_OK) *equal = from_a == from_b && to_a == to_b ? 1 : 0;
        return status;
    }
    default:
        imsg_print(IMSG_ERROR, _type_vob_msg_table_adr(), TYPE_MSG_COMPARE_UNSUPPORTED);
        return TBS_ST_FAILED;
    }
}

tbs_status_t compare(const Side &a, const Side &b, int *equal) {
    *equal = 0;
    // Two empty sides count as equal without touching either VOB.
    if (a.type == 0 && b.type == 0 && b.data == nullptr) {
        *equal = 1;
        return TBS_ST_OK;
    }
    bool same = false;
    vob_mtype_t mtype = 0;
    if (const tbs_status_t status = compare_heads(a, b, &same, &mtype); status != TBS_ST_OK || !same) return status;
    return compare_body(a, b, mtype, equal);
}

}  // namespace

extern "C" tbs_status_t type_compare_type_data(vob_vob_h_t vob_a, tbs_dbid_t type_a, vob_vob_h_t vob_b,
                                               tbs_dbid_t type_b, const type_data_t *data, int *equal) {
    constexpr const char *routine = "type_compare_type_data";
    // enter receives equal, and any non-OK status it returns ends the call first.
    if (const tbs_status_t status = vob_read::enter(kModule, routine, __LINE__, equal); status != TBS_ST_OK) {
        return status;
    }
    // A stored type or description on side b needs a stored type on side a to compare against.
    if (type_a == 0 && (type_b != 0 || data != nullptr)) {
        return vob_read::invalid_arg(kModule, routine, __LINE__);
    }
    return compare({vob_a, type_a, nullptr}, {vob_b, type_b, data}, equal);
}
