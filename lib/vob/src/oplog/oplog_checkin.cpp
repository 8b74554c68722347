// The checkin entry bodies: filled from a new version when it is checked in and read back
// when a received entry is replayed.
#include <cstring>

#include "../read_frame.h"
#include "kssvclib/stg.h"
#include "vobstorlib/cr.h"
#include "vobstorlib/do.h"
#include "tbssvclib/tbs_ids.h"
#include "vobstorlib/map_obj.h"
#include "vobstorlib/oplog.h"
#include "oplog_internal.h"

namespace {

constexpr vob_read::Module kModule{"vob/oplog", "lib/vob/oplog"};

// Feature level from which checkin entries use the current op codes and carry the status as
// fstat_db; below it they use the V0 codes and the older fstat.
constexpr int kLevelStoredFstat = 5;
// Number of CR nodes oplog_store_cr stores between commits when the caller passes a counter: the
// transaction is ended and restarted after the 1000th, 2000th and so on.
constexpr int kRecordsPerCommit = 1000;

// The getters use these to reject a body of another code with an internal error; has_stored_fstat
// tells get_head which status layout the record holds.
bool is_plain(vob_oplog_op_t op) { return op == VOB_OPLOG_OP_CHECKIN || op == VOB_OPLOG_OP_CHECKIN_V0; }
bool is_do(vob_oplog_op_t op) { return op == VOB_OPLOG_OP_CHECKIN_DO || op == VOB_OPLOG_OP_CHECKIN_DO_V0; }
bool has_stored_fstat(vob_oplog_op_t op) { return op == VOB_OPLOG_OP_CHECKIN || op == VOB_OPLOG_OP_CHECKIN_DO; }

// The head both layouts share; the code by the feature level.
tbs_status_t store_head(vob_vob_h_t vobh, bool derived, const tbs_oid_t *ver_oid, vob_ver_num_t ver_num,
                        const tbs_fstat_db_t *fstat, const tbs_oid_t *ckout_ver_oid, vob_oplog_data_t *body) {
    // Zeroing first leaves every field this call does not set at zero, such as the name arrays of
    // a derived-object checkin.
    std::memset(body, 0, sizeof *body);
    int feature_level = 0;
    bool preserve = false;
    if (const tbs_status_t status = oplog_entry_context(vobh, &feature_level, &preserve); status != TBS_ST_OK) {
        return status;
    }
    // Example: a VOB at feature level 4 gets VOB_OPLOG_OP_CHECKIN_V0 or VOB_OPLOG_OP_CHECKIN_DO_V0
    // and the status in record.fstat; at level 5 or more it gets the current codes and
    // record.fstat_db.
    const bool stored = feature_level >= kLevelStoredFstat;
    if (derived) {
        body->op = stored ? VOB_OPLOG_OP_CHECKIN_DO : VOB_OPLOG_OP_CHECKIN_DO_V0;
    } else {
        body->op = stored ? VOB_OPLOG_OP_CHECKIN : VOB_OPLOG_OP_CHECKIN_V0;
    }
    vob_oplog_checkin_t &record = body->body.checkin;
    // Both converters get the local replica's preserve flag, read just above by
    // oplog_entry_context.
    const tbs_status_t converted = stored ? oplog_set_fstat_db(vobh, fstat, preserve, &record.fstat_db)
                                          : oplog_set_fstat(vobh, fstat, preserve, &record.fstat);
    if (converted != TBS_ST_OK) return converted;
    record.ver_oid = *ver_oid;
    record.ver_num = ver_num;
    record.ckout_ver_oid = *ckout_ver_oid;
    return TBS_ST_OK;
}

// Older codes hold the older status form, which is converted to the stored form with a count of
// one, so out->fstat has the same layout whichever code the body carries.
void get_head(const vob_oplog_data_t *body, oplog_checkin_args_t *out) {
    const vob_oplog_checkin_t &record = body->body.checkin;
    out->ckout_ver_oid = record.ckout_ver_oid;
    out->data_oid = record.ver_oid;
    if (has_stored_fstat(body->op)) {
        out->fstat = record.fstat_db;
    } else {
        tbs_fstat_cvt_to_db(&record.fstat, 1, &out->fstat);
    }
    out->ver_num = record.ver_num;
}

}  // namespace

extern "C" {

// On a failed context read or status conversion the status is returned and body is left only
// partly filled.
tbs_status_t oplog_store_checkin(vob_vob_h_t vobh, const tbs_oid_t *ver_oid, vob_ver_num_t ver_num,
                                 const tbs_fstat_db_t *fstat, const tbs_oid_t *ckout_ver_oid, vob_oplog_data_t *body) {
    if (ver_oid == nullptr || fstat == nullptr || ckout_ver_oid == nullptr || body == nullptr) {
        return vob_read::invalid_arg(kModule, "oplog_store_checkin", __LINE__);
    }
    return store_head(vobh, false, ver_oid, ver_num, fstat, ckout_ver_oid, body);
}

// The head is filled as for a plain checkin, then each directory dbid becomes an object id; names,
// dirs and dir_oids must each hold name_count elements when name_count is positive.
tbs_status_t oplog_store_checkin_do(vob_vob_h_t vobh, const tbs_oid_t *ver_oid, vob_ver_num_t ver_num,
                                    const tbs_fstat_db_t *fstat, const tbs_oid_t *ckout_ver_oid, int name_count,
                                    char **names, const tbs_dbid_t *dirs, tbs_oid_t *dir_oids,
                                    vob_oplog_data_t *body) {
    if (ver_oid == nullptr || fstat == nullptr || ckout_ver_oid == nullptr || body == nullptr || name_count < 0 ||
        (name_count > 0 && (names == nullptr || dirs == nullptr || dir_oids == nullptr))) {
        return vob_read::invalid_arg(kModule, "oplog_store_checkin_do", __LINE__);
    }
    if (const tbs_status_t status = store_head(vobh, true, ver_oid, ver_num, fstat, ckout_ver_oid, body);
        status != TBS_ST_OK) {
        return status;
    }
    for (int i = 0; i < name_count; ++i) {
        // Each slot starts as the null oid, so a zero directory dbid enters the entry as the null
        // oid, which oplog_oid_to_dbid maps back to zero on replay.
        dir_oids[i] = TBS_OID_NULL;
        if (dirs[i] == 0) continue;
        // A failed lookup returns at once: slots before i hold mapped ids, later slots are
        // untouched, and body's name fields are still zero from store_head.
        if (const tbs_status_t status = map_obj_get_oid(vobh, dirs[i], &dir_oids[i]); status != TBS_ST_OK) {
            return status;
        }
    }
    vob_oplog_checkin_t &record = body->body.checkin;
    record.name_count = name_count;
    // The record keeps the caller's names and dir_oids pointers rather than copies, so those
    // arrays must outlive every use of body; with no names both stay null.
    record.names = name_count > 0 ? names : nullptr;
    record.dir_oids = name_count > 0 ? dir_oids : nullptr;
    return TBS_ST_OK;
}

// The handle is not used: a plain checkin body holds no identifiers that need mapping back to
// dbids.
tbs_status_t oplog_get_checkin(vob_vob_h_t, const vob_oplog_data_t *body, oplog_checkin_args_t *out) {
    if (body == nullptr || out == nullptr || !is_plain(body->op)) return vob_read::internal_error(kModule, __LINE__);
    *out = oplog_checkin_args_t{};
    get_head(body, out);
    return TBS_ST_OK;
}

// The names pointer is passed on from the record, while the directory dbids go into a new array
// from stg_malloc that is handed to the caller and not freed here.
tbs_status_t oplog_get_checkin_do(vob_vob_h_t vobh, const vob_oplog_data_t *body, oplog_checkin_args_t *out) {
    if (body == nullptr || out == nullptr || !is_do(body->op)) return vob_read::internal_error(kModule, __LINE__);
    *out = oplog_checkin_args_t{};
    get_head(body, out);
    const vob_oplog_checkin_t &record = body->body.checkin;
    // With no names, out keeps the zeroed name_count, names and dirs.
    if (record.name_count <= 0) return TBS_ST_OK;
    auto *dirs = static_cast<tbs_dbid_t *>(stg_malloc(sizeof(tbs_dbid_t) * static_cast<size_t>(record.name_count)));
    if (dirs == nullptr) return TBS_ST_NO_MEMORY;
    for (int i = 0; i < record.name_count; ++i) {
        // A null directory oid maps to dbid zero; an oid this replica lacks is saved as missing
        // and ends the call with TBS_ST_OPLOG_NO_REPLICA, with the partial array freed first.
        if (const tbs_status_t status = oplog_oid_to_dbid(vobh, &record.dir_oids[i], &dirs[i]); status != TBS_ST_OK) {
            stg_free(dirs);
            return status;
        }
    }
    out->name_count = record.name_count;
    out->names = record.names;
    out->dirs = dirs;
    return TBS_ST_OK;
}

// Fills subs[i] for each node->subs[i]: kind 1 names a CR through its first derived object,
// already stored here, and kind 2 a nested node stored first through oplog_store_cr, so a tree is
// stored bottom-up.
tbs_status_t oplog_store_sub_cr(vob_vob_h_t vobh, const oplog_cr_info_t *node, tbs_dbid_t *subs, int *counter) {
    if (node == nullptr || (node->sub_count > 0 && (subs == nullptr || node->subs == nullptr))) {
        return vob_read::internal_error(kModule, __LINE__);
    }
    for (int i = 0; i < node->sub_count; ++i) {
        const oplog_cr_ref_t &ref = node->subs[i];
        if (ref.kind == 1) {
            const tbs_status_t status = do_oid_get_crh(vobh, &ref.u.first_do, &subs[i]);
            // A derived object unknown here is reported as a missing replica oid, the same signal
            // oplog_oid_to_dbid gives.
            if (status == TBS_ST_NOT_FOUND) {
                oplog_save_missing_oid(&ref.u.first_do);
                return TBS_ST_OPLOG_NO_REPLICA;
            }
            if (status != TBS_ST_OK) return status;
        } else if (ref.kind == 2) {
            if (const tbs_status_t status = oplog_store_cr(vobh, ref.u.nested, &subs[i], counter);
                status != TBS_ST_OK) {
                return status;
            }
        } else {
            return vob_read::internal_error(kModule, __LINE__);
        }
    }
    return TBS_ST_OK;
}

// If the first derived object already has a CR, that CR is reused; otherwise a new CR is built
// from node's fields and the resolved subs.
tbs_status_t oplog_store_one_cr(vob_vob_h_t vobh, const oplog_cr_info_t *node, const tbs_dbid_t *subs,
                                tbs_dbid_t *cr) {
    if (node == nullptr || cr == nullptr) return vob_read::internal_error(kModule, __LINE__);
    if (node->do_count > 0) {
        tbs_dbid_t found = 0;
        const tbs_status_t status = do_oid_get_crh(vobh, &node->dos[0], &found);
        if (status == TBS_ST_OK && found != 0) {
            tbs_dbid_t view = 0;
            const tbs_status_t read = cr_get_view(vobh, found, &view);
            *cr = found;
            if (read == TBS_ST_NOT_FOUND) return TBS_ST_OK;
            if (read != TBS_ST_OK) return read;
            // A reused CR with no view, either zero or none recorded, is kept as it is; only one
            // with a view has node's data written over it.
            if (view == 0) return TBS_ST_OK;
            return cr_set_data(vobh, found, nullptr, nullptr, nullptr, node->data);
        }
        // NOT_FOUND falls through to creation, as does a found dbid of zero.
        if (status != TBS_ST_OK && status != TBS_ST_NOT_FOUND) return status;
    }
    return cr_create(vobh, nullptr, nullptr, nullptr, node->data, node->dos, node->do_count, subs, node->sub_count,
                     node->pdep_hash, node->script_hash, node->deps, node->dep_count, cr);
}

// Stores node and, through oplog_store_sub_cr, everything under it; counter, if given, counts
// stored nodes across the whole recursion.
tbs_status_t oplog_store_cr(vob_vob_h_t vobh, const oplog_cr_info_t *node, tbs_dbid_t *cr, int *counter) {
    if (node == nullptr) return vob_read::internal_error(kModule, __LINE__);
    tbs_dbid_t *subs = nullptr;
    if (node->sub_count > 0) {
        subs = static_cast<tbs_dbid_t *>(stg_malloc(sizeof(tbs_dbid_t) * static_cast<size_t>(node->sub_count)));
        if (subs == nullptr) return TBS_ST_NO_MEMORY;
    }
    tbs_status_t status = oplog_store_sub_cr(vobh, node, subs, counter);
    if (status == TBS_ST_OK) status = oplog_store_one_cr(vobh, node, subs, cr);
    // subs is needed only by oplog_store_one_cr, so it is released before any commit, on success
    // and failure alike.
    stg_free(subs);
    // Example: with *counter at 999 the increment gives 1000, 1000 % kRecordsPerCommit is 0 and
    // the transaction is committed; the next node gives 1001 and nothing happens.
    if (status == TBS_ST_OK && counter != nullptr && ++*counter % kRecordsPerCommit == 0) {
        // A long chain is committed in parts: every open level ends and as many write levels
        // start again.
        int levels = 0;
        // levels receives how many levels were open and the same number is reopened for writing in
        // the main area, so the caller's nesting depth is kept; with none open nothing is
        // restarted.
        status = map_really_end_trans(vobh, &levels);
        if (status == TBS_ST_OK && levels > 0) {
            status = map_restart_trans_at_level(vobh, DB_AREA_MAIN, DB_INTENT_WRITE, levels);
        }
    }
    return status;
}

}  // extern "C"
