// The checkout and branch-creation entry bodies: filled from the objects of a new checkout or
// branch and read back, with their identifiers mapped, when a received entry is replayed.
#include <cstring>
#include <utility>

#include "../read_frame.h"
#include "tbssvclib/tbs_ids.h"
#include "vobstorlib/map_obj.h"
#include "vobstorlib/oplog.h"
#include "oplog_internal.h"

namespace {

constexpr vob_read::Module kModule{"vob/oplog", __FILE__};

// Feature levels at which entry layouts change: 9 adds pending and resolved to branch creation, 6
// adds pending to checkout, 5 brings the stored status form, 2 adds the non-mastered and
// explicit-master flags, 1 the first checkout code after V0.
constexpr int kLevelPending = 6;
constexpr int kLevelStoredFstat = 5;
constexpr int kLevelNonMastered = 2;
constexpr int kLevelNonLatest = 1;
constexpr int kLevelPendingBranch = 9;

// Example: level 9 or more gives MKBRANCH, 5 to 8 gives V5, 2 to 4 gives V2, and 0 or 1 gives V0.
vob_oplog_op_t mkbranch_code(int feature_level) {
    if (feature_level >= kLevelPendingBranch) return VOB_OPLOG_OP_MKBRANCH;
    if (feature_level >= kLevelStoredFstat) return VOB_OPLOG_OP_MKBRANCH_V5;
    if (feature_level >= kLevelNonMastered) return VOB_OPLOG_OP_MKBRANCH_V2;
    return VOB_OPLOG_OP_MKBRANCH_V0;
}

// oplog_get_mkbranch uses it to reject a body of any other code.
bool is_mkbranch_code(vob_oplog_op_t op) {
    return op == VOB_OPLOG_OP_MKBRANCH || op == VOB_OPLOG_OP_MKBRANCH_V5 || op == VOB_OPLOG_OP_MKBRANCH_V2 ||
           op == VOB_OPLOG_OP_MKBRANCH_V0;
}

// A status as an entry carries it: the stored form into *stored, or the older into *older.
tbs_status_t neutral_fstat(vob_vob_h_t vobh, const tbs_fstat_db_t *fstat, bool preserved, bool stored_form,
                           tbs_fstat_db_t *stored, tbs_fstat_t *older) {
    // Only one of stored and older is written; the other keeps the zeros the caller's memset left.
    return stored_form ? oplog_set_fstat_db(vobh, fstat, preserved, stored)
                       : oplog_set_fstat(vobh, fstat, preserved, older);
}

// Example: level 6 or more gives CHECKOUT, 5 gives V5, 2 to 4 gives V2, 1 gives V1 and 0 gives V0.
vob_oplog_op_t checkout_code(int feature_level) {
    if (feature_level >= kLevelPending) return VOB_OPLOG_OP_CHECKOUT;
    if (feature_level >= kLevelStoredFstat) return VOB_OPLOG_OP_CHECKOUT_V5;
    if (feature_level >= kLevelNonMastered) return VOB_OPLOG_OP_CHECKOUT_V2;
    if (feature_level >= kLevelNonLatest) return VOB_OPLOG_OP_CHECKOUT_V1;
    return VOB_OPLOG_OP_CHECKOUT_V0;
}

bool is_checkout_code(vob_oplog_op_t op) {
    return op == VOB_OPLOG_OP_CHECKOUT || op == VOB_OPLOG_OP_CHECKOUT_V5 || op == VOB_OPLOG_OP_CHECKOUT_V2 ||
           op == VOB_OPLOG_OP_CHECKOUT_V1 || op == VOB_OPLOG_OP_CHECKOUT_V0;
}

}  // namespace

// Every store function calls this before choosing a layout; a failing map call's status is
// returned as is, with *preserve left as it was.
tbs_status_t oplog_entry_context(vob_vob_h_t vobh, int *feature_level, bool *preserve) {
    if (const tbs_status_t status = map_get_feature_level(vobh, feature_level); status != TBS_ST_OK) return status;
    tbs_dbid_t local = 0;
    if (const tbs_status_t status = map_get_wk_obj(vobh, MAP_WKOBJ_LOCAL_REPLICA, &local); status != TBS_ST_OK) {
        return status;
    }
    int mode = 0;
    if (const tbs_status_t status = map_replica_get_fk_preserve(vobh, local, &mode); status != TBS_ST_OK) {
        return status;
    }
    *preserve = mode == MAP_PRESERVE_ALL;
    return TBS_ST_OK;
}

extern "C" {

tbs_status_t oplog_oid_to_dbid(vob_vob_h_t vobh, const tbs_oid_t *oid, tbs_dbid_t *dbid) {
    *dbid = 0;
    // The null oid stands for no object and yields dbid zero without a lookup.
    if (tbs_oid_eq(oid, &TBS_OID_NULL)) return TBS_ST_OK;
    const tbs_status_t status = map_obj_oid_to_dbid(vobh, oid, dbid);
    // A missing object is recorded through oplog_save_missing_oid and reported as
    // TBS_ST_OPLOG_NO_REPLICA, which the getters in these files pass on unchanged.
    if (status == TBS_ST_NOT_FOUND) {
        oplog_save_missing_oid(oid);
        return TBS_ST_OPLOG_NO_REPLICA;
    }
    return status;
}

// Fills body as a checkout entry in the layout of the VOB's feature level; the view texts are
// stored as the caller's pointers, not copied.
tbs_status_t oplog_store_checkout(vob_vob_h_t vobh, tbs_dbid_t ckout_ver, const tbs_fstat_db_t *fstat,
                                  tbs_dbid_t branch, tbs_dbid_t pred_ver, vob_ver_num_t pred_ver_num,
                                  const char *view_host, const char *view_stg_path, const tbs_uuid_t *view_uuid,
                                  tbs_boolean_t pending, tbs_boolean_t reserved, tbs_boolean_t non_mastered,
                                  vob_oplog_data_t *body) {
    if (fstat == nullptr || view_uuid == nullptr || body == nullptr) {
        return vob_read::invalid_arg(kModule, "oplog_store_checkout", __LINE__);
    }
    // Zeroing first leaves the fields the chosen layout lacks at zero.
    std::memset(body, 0, sizeof *body);
    int feature_level = 0;
    bool preserved = false;
    if (const tbs_status_t status = oplog_entry_context(vobh, &feature_level, &preserved); status != TBS_ST_OK) {
        return status;
    }
    vob_oplog_checkout_t &record = body->body.checkout;
    body->op = checkout_code(feature_level);
    if (const tbs_status_t status = neutral_fstat(vobh, fstat, preserved, feature_level >= kLevelStoredFstat,
                                                  &record.fstat_db, &record.fstat);
        status != TBS_ST_OK) {
        return status;
    }
    // The three dbids are stored as object ids; oplog_get_checkout maps branch and predecessor
    // back to dbids and returns the checked-out version as its oid.
    if (const tbs_status_t status = map_obj_get_oid(vobh, ckout_ver, &record.ckout_ver_oid); status != TBS_ST_OK) {
        return status;
    }
    if (const tbs_status_t status = map_obj_get_oid(vobh, branch, &record.branch_oid); status != TBS_ST_OK) {
        return status;
    }
    if (const tbs_status_t status = map_obj_get_oid(vobh, pred_ver, &record.pred_ver_oid); status != TBS_ST_OK) {
        return status;
    }
    record.pred_ver_num = pred_ver_num;
    // A null host or storage path is stored as an empty text, and oplog_get_checkout reads a null
    // one back the same way.
    record.view_host = const_cast<char *>(view_host != nullptr ? view_host : "");
    record.view_stg_path = const_cast<char *>(view_stg_path != nullptr ? view_stg_path : "");
    record.view_uuid = *view_uuid;
    record.reserved = reserved != 0;
    // non_mastered exists from V2 on and pending only in the current code; older layouts keep them
    // at zero.
    if (body->op != VOB_OPLOG_OP_CHECKOUT_V1 && body->op != VOB_OPLOG_OP_CHECKOUT_V0) {
        record.non_mastered = non_mastered != 0;
    }
    if (body->op == VOB_OPLOG_OP_CHECKOUT) record.pending = pending != 0;
    return TBS_ST_OK;
}

// Both statuses go through neutral_fstat in one form, chosen once by feature level, so they always
// share a layout within an entry.
tbs_status_t oplog_store_mkbranch(vob_vob_h_t vobh, tbs_dbid_t element, tbs_dbid_t branch,
                                  const tbs_fstat_db_t *branch_fstat, tbs_dbid_t branch_type, tbs_dbid_t from_ver,
                                  tbs_dbid_t zero_ver, const tbs_fstat_db_t *zero_ver_fstat,
                                  tbs_boolean_t explicit_master, tbs_boolean_t pending, tbs_boolean_t resolved,
                                  vob_oplog_data_t *body) {
    if (branch_fstat == nullptr || zero_ver_fstat == nullptr || body == nullptr) {
        return vob_read::invalid_arg(kModule, "oplog_store_mkbranch", __LINE__);
    }
    std::memset(body, 0, sizeof *body);
    int feature_level = 0;
    bool preserved = false;
    if (const tbs_status_t status = oplog_entry_context(vobh, &feature_level, &preserved); status != TBS_ST_OK) {
        return status;
    }
    vob_oplog_mkbranch_t &record = body->body.mkbranch;
    body->op = mkbranch_code(feature_level);
    const bool stored_form = feature_level >= kLevelStoredFstat;
    if (const tbs_status_t status =
            neutral_fstat(vobh, branch_fstat, preserved, stored_form, &record.branch_fstat_db, &record.branch_fstat);
        status != TBS_ST_OK) {
        return status;
    }
    if (const tbs_status_t status = neutral_fstat(vobh, zero_ver_fstat, preserved, stored_form,
                                                  &record.zero_ver_fstat_db, &record.zero_ver_fstat);
        status != TBS_ST_OK) {
        return status;
    }
    // Pairs each dbid with the oid slot it fills so one loop converts all five in order; the first
    // failure returns with later slots still zero.
    const std::pair<tbs_dbid_t, tbs_oid_t *> objects[] = {{element, &record.elem_oid},
                                                          {branch, &record.branch_oid},
                                                          {branch_type, &record.brtype_oid},
                                                          {from_ver, &record.from_ver_oid},
                                                          {zero_ver, &record.zero_ver_oid}};
    for (const auto &object : objects) {
        if (object.first == 0) continue;  // null: an object the caller fills in itself
        if (const tbs_status_t status = map_obj_get_oid(vobh, object.first, object.second); status != TBS_ST_OK) {
            return status;
        }
    }
    // explicit_master exists from V2 on; pending and resolved only in the current MKBRANCH code.
    if (body->op != VOB_OPLOG_OP_MKBRANCH_V0) record.explicit_master = explicit_master != 0;
    if (body->op == VOB_OPLOG_OP_MKBRANCH) {
        record.pending = pending != 0;
        record.resolved = resolved != 0;
    }
    return TBS_ST_OK;
}

// Element, branch type and source version are mapped to dbids, with the missing-object handling of
// oplog_oid_to_dbid, while the branch and zero version are returned as oids.
tbs_status_t oplog_get_mkbranch(vob_vob_h_t vobh, const vob_oplog_data_t *body, oplog_mkbranch_args_t *out) {
    if (body == nullptr || out == nullptr || !is_mkbranch_code(body->op)) {
        return vob_read::internal_error(kModule, __LINE__);
    }
    *out = oplog_mkbranch_args_t{};
    const vob_oplog_mkbranch_t &record = body->body.mkbranch;
    const std::pair<const tbs_oid_t *, tbs_dbid_t *> objects[] = {
        {&record.elem_oid, &out->element}, {&record.brtype_oid, &out->branch_type}, {&record.from_ver_oid, &out->from_ver}};
    for (const auto &object : objects) {
        if (const tbs_status_t status = oplog_oid_to_dbid(vobh, object.first, object.second); status != TBS_ST_OK) {
            return status;
        }
    }
    out->branch_oid = record.branch_oid;
    out->zero_ver_oid = record.zero_ver_oid;
    // The current and V5 codes hold the stored status form; V2 and V0 hold the older one,
    // converted one record at a time.
    if (body->op == VOB_OPLOG_OP_MKBRANCH || body->op == VOB_OPLOG_OP_MKBRANCH_V5) {
        out->branch_fstat = record.branch_fstat_db;
        out->zero_ver_fstat = record.zero_ver_fstat_db;
    } else {
        tbs_fstat_cvt_to_db(&record.branch_fstat, 1, &out->branch_fstat);
        tbs_fstat_cvt_to_db(&record.zero_ver_fstat, 1, &out->zero_ver_fstat);
    }
    out->explicit_master = record.explicit_master;
    out->pending = record.pending;
    out->resolved = record.resolved;
    return TBS_ST_OK;
}

// Branch and predecessor are mapped to dbids, with a missing object reported as
// TBS_ST_OPLOG_NO_REPLICA before anything else is filled in out.
tbs_status_t oplog_get_checkout(vob_vob_h_t vobh, const vob_oplog_data_t *body, oplog_checkout_args_t *out) {
    if (body == nullptr || out == nullptr || !is_checkout_code(body->op)) {
        return vob_read::internal_error(kModule, __LINE__);
    }
    *out = oplog_checkout_args_t{};
    const vob_oplog_checkout_t &record = body->body.checkout;
    if (const tbs_status_t status = oplog_oid_to_dbid(vobh, &record.branch_oid, &out->branch); status != TBS_ST_OK) {
        return status;
    }
    if (const tbs_status_t status = oplog_oid_to_dbid(vobh, &record.pred_ver_oid, &out->pred_ver);
        status != TBS_ST_OK) {
        return status;
    }
    out->ckout_ver_oid = record.ckout_ver_oid;
    // Only CHECKOUT and V5 carry fstat_db; the V2, V1 and V0 bodies hold the older form, which is
    // converted.
    if (body->op == VOB_OPLOG_OP_CHECKOUT || body->op == VOB_OPLOG_OP_CHECKOUT_V5) {
        out->fstat = record.fstat_db;
    } else {
        tbs_fstat_cvt_to_db(&record.fstat, 1, &out->fstat);
    }
    out->pred_ver_num = record.pred_ver_num;
    out->view_host = record.view_host != nullptr ? record.view_host : "";
    out->view_stg_path = record.view_stg_path != nullptr ? record.view_stg_path : "";
    out->view_uuid = record.view_uuid;
    out->pending = record.pending;
    out->reserved = record.reserved;
    out->non_mastered = record.non_mastered;
    return TBS_ST_OK;
}

}  // extern "C"
