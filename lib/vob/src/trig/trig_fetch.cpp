// The candidates of an operation: the trigger types the database names for its event mask
// and object, their records and names, and the filters setups apply to them.
#include <cstring>
#include <vector>

#include "dbwirelib/db_trigger_procs.h"
#include "kssvclib/sysutl.h"
#include "trig_internal.h"
#include "vobstorlib/map_cred.h"
#include "vobstorlib/obj.h"
#include "vobstorlib/obj_pname.h"
#include "vobstorlib/trtype.h"
#include "vobstorlib/utl_d.h"

namespace {

using trig_env::kModule;

constexpr int kBatch = 8;           // candidates asked of the database at a time
constexpr int kRestartEvery = 20;   // candidates read between two restart checks
// Room for one trigger type name read by map_obj_get_name.
constexpr std::size_t kNameSize = 256;

template <class T>
T *area_array(stg_area_t area, std::size_t count) {
    // At least one element is allocated, so an empty candidate list still gets a non-null array; a
    // count of 0 allocates sizeof(T).
    return static_cast<T *>(stg_alloc(area, (count > 0 ? count : 1) * sizeof(T)));
}

// The candidates of mask on object inside the caller's read level.
tbs_status_t query(vob_read::Level &frame, vob_vob_h_t vobh, tbs_dbid_t object, const vob_opvec_t &mask,
                   std::vector<tbs_dbid_t> *found) {
    // The VOB's feature level chooses the query: at 7 and above the full mask is used, below it
    // the legacy one.
    int level = 0;
    if (const tbs_status_t status = map_get_feature_level(vobh, &level); status != TBS_ST_OK) {
        return frame.fail(status, __LINE__);
    }
    // Below level 7 a mask that does not fit the legacy form fails with a version mismatch,
    // logging words 3 to 7.
    if (level < 7 && !trig_env::fits_legacy(mask)) {
        tbs_log_int_error(kModule.tag, _trig_vob_msg_table_adr(), TRIG_MSG_BAD_OPVEC, kModule.source, __LINE__, 0,
                          mask.words[3], mask.words[4], mask.words[5], mask.words[6], mask.words[7]);
        return frame.fail(TBS_ST_VERSION_MISMATCH, __LINE__);
    }
    vob_opvec_legacy_t legacy{};
    // Only as many words as the legacy vector holds are copied.
    std::memcpy(legacy.words, mask.words, sizeof legacy.words);
    db_rcursor_h_t cursor = 0;
    // cursor starts at 0, and each call returns up to kBatch ids, leaving cursor nonzero while
    // more remain. Nineteen candidates arrive as 8, 8 and 3.
    do {
        db_dbid_t batch[kBatch];
        int count = 0;
        const db_status_t db_status =
            level >= 7 ? db_obj_next_trtype_candidates(frame.dbh(), object, &mask, &cursor, kBatch, batch, &count)
                       : db_obj_next_trtype_legacy_candidates(frame.dbh(), object, &legacy, &cursor, kBatch, batch,
                                                              &count);
        // Batches already gathered stay in found, but callers drop found on failure.
        if (db_status != DB_OK) return frame.fail_db(db_status, __LINE__);
        found->insert(found->end(), batch, batch + count);
    } while (cursor != 0);
    return TBS_ST_OK;
}

tbs_dbid_t *copy_dbids(const std::vector<tbs_dbid_t> &dbids, stg_area_t area) {
    tbs_dbid_t *copy = area_array<tbs_dbid_t>(area, dbids.size());
    if (copy != nullptr && !dbids.empty()) std::memcpy(copy, dbids.data(), dbids.size() * sizeof(tbs_dbid_t));
    return copy;
}

// Reads every candidate's record and name into the arrays, inside frame's read level.
tbs_status_t read_candidates(vob_read::Level &frame, vob_vob_h_t vobh, const std::vector<tbs_dbid_t> &dbids,
                             stg_area_t area, bool tolerant, vob_trtype_info_t *infos, char **names) {
    utl_trans_restart_t *restart = nullptr;
    if (const tbs_status_t status = utl_setup_transaction_restart(0, 0, &restart); status != TBS_ST_OK) {
        return frame.fail(status, __LINE__);
    }
    tbs_status_t status = TBS_ST_OK;
    for (std::size_t i = 0; status == TBS_ST_OK && i < dbids.size(); ++i) {
        // The transaction is restarted before candidates 19, 39 and so on, every kRestartEvery
        // reads.
        if ((i + 1) % kRestartEvery == 0) status = utl_restart_trans(restart, vobh, frame.handle());
        if (status == TBS_ST_OK) status = trtype_get_info(vobh, dbids[i], area, &infos[i]);
        char name[kNameSize] = "";
        if (status == TBS_ST_OK) {
            status = map_obj_get_name(vobh, dbids[i], sizeof name, name);
            // Only a failed name lookup is tolerated, giving an empty name; failures of info,
            // allocation or restart still stop the loop.
            if (status != TBS_ST_OK && tolerant) {
                name[0] = '\0';
                status = TBS_ST_OK;
            }
        }
        if (status == TBS_ST_OK) {
            names[i] = stg_area_strdup(area, name);
            if (names[i] == nullptr) status = TBS_ST_NO_MEMORY;
        }
        int obsolete = 0;
        // Obsolescence is checked only when the info's all field is nonzero. An obsolete type gets
        // kind 0, which both type-match routines treat as no match.
        if (status == TBS_ST_OK && infos[i].all != 0) status = obj_get_obsolete(vobh, dbids[i], &obsolete);
        if (status == TBS_ST_OK && obsolete != 0) infos[i].kind = 0;
    }
    // The restart handle is freed on every path once setup succeeded.
    utl_free_transaction_restart(restart);
    return status == TBS_ST_OK ? status : frame.fail(status, __LINE__);
}

}  // namespace

// The outputs are written only after frame.end succeeds; every earlier failure goes through
// frame.fail or returns its status unchanged.
extern "C" tbs_status_t trig_get_trigger_candidates(tbs_dbid_t **dbids, vob_vob_h_t vobh, int *count,
                                                    tbs_dbid_t object, const vob_opvec_t *mask, stg_area_t area) {
    constexpr const char *routine = "trig_get_trigger_candidates";
    vob_read::trace_called(kModule, routine);
    if (const tbs_status_t status = vob_read::check_outputs(kModule, routine, __LINE__, dbids, count, mask);
        status != TBS_ST_OK) {
        return status;
    }
    vob_read::Level frame(vobh, kModule, routine);
    if (const tbs_status_t status = frame.start(); status != TBS_ST_OK) return status;
    std::vector<tbs_dbid_t> found;
    if (const tbs_status_t status = query(frame, vobh, object, *mask, &found); status != TBS_ST_OK) return status;
    tbs_dbid_t *copy = copy_dbids(found, area);
    if (copy == nullptr) return frame.fail(TBS_ST_NO_MEMORY, __LINE__);
    if (const tbs_status_t status = frame.end(); status != TBS_ST_OK) return status;
    *dbids = copy;
    *count = static_cast<int>(found.size());
    return TBS_ST_OK;
}

// Builds the event mask for op on object, queries its candidates, then reads each one's info and
// name into arrays in area. The outputs are written only on full success, and arrays made before a
// failure are not freed here.
extern "C" tbs_status_t trig_fetch_triggers(int *count, tbs_dbid_t **dbids, vob_vob_h_t vobh, tbs_dbid_t object,
                                            vob_op_t op, stg_area_t area, int tolerant, vob_trtype_info_t **infos,
                                            char ***names) {
    constexpr const char *routine = "trig_fetch_triggers";
    vob_read::trace_called(kModule, routine);
    if (const tbs_status_t status = vob_read::check_outputs(kModule, routine, __LINE__, count, dbids, infos, names);
        status != TBS_ST_OK) {
        return status;
    }
    // A zero object is rejected before any read level starts.
    if (object == 0) return vob_read::invalid_arg(kModule, routine, __LINE__);
    vob_read::Level frame(vobh, kModule, routine);
    vob_opvec_t mask{};
    std::vector<tbs_dbid_t> found;
    tbs_status_t status = frame.start();
    if (status == TBS_ST_OK) {
        status = trig_build_opvec(vobh, object, op, &mask);
        if (status != TBS_ST_OK) status = frame.fail(status, __LINE__);
    }
    if (status == TBS_ST_OK) status = query(frame, vobh, object, mask, &found);
    tbs_dbid_t *dbid_copy = nullptr;
    vob_trtype_info_t *info_array = nullptr;
    char **name_array = nullptr;
    if (status == TBS_ST_OK) {
        dbid_copy = copy_dbids(found, area);
        info_array = area_array<vob_trtype_info_t>(area, found.size());
        name_array = area_array<char *>(area, found.size());
        if (dbid_copy == nullptr || info_array == nullptr || name_array == nullptr) {
            status = frame.fail(TBS_ST_NO_MEMORY, __LINE__);
        } else {
            // The zeroed size matches area_array's minimum of one element.
            std::memset(info_array, 0, (found.empty() ? 1 : found.size()) * sizeof(vob_trtype_info_t));
            status = read_candidates(frame, vobh, found, area, tolerant != 0, info_array, name_array);
        }
    }
    if (status == TBS_ST_OK) status = frame.end();
    if (status != TBS_ST_OK) {
        imsg_print(IMSG_ERROR, _trig_vob_msg_table_adr(), TRIG_MSG_CANT_FETCH);
        return status;
    }
    *count = static_cast<int>(found.size());
    *dbids = dbid_copy;
    *infos = info_array;
    *names = name_array;
    return TBS_ST_OK;
}

// Sets kind to 0 on each type whose nusers list holds the login name and returns count minus those
// found. With no login name or a null infos, count comes back unchanged.
extern "C" int trig_filter_nusers(int count, vob_trtype_info_t *infos) {
    const char *user = sysutl_myloginname();
    int left = count;
    for (int i = 0; user != nullptr && infos != nullptr && i < count; ++i) {
        vob_trtype_info_t &info = infos[i];
        for (u_int u = 0; u < info.nusers_count; ++u) {
            if (info.nusers[u] != nullptr && std::strcmp(info.nusers[u], user) == 0) {
                info.kind = 0;
                --left;
                break;
            }
        }
    }
    return left;
}

// Kind 0 never matches. Among restrictions of the given mtype, a zero dbid or one equal to value
// matches. With restrictions {5, 9}, a value of 9 gives 1 and 7 gives 0. With no restriction of
// that mtype the result is 1, unless required is nonzero.
extern "C" int trig_type_match(const vob_trtype_info_t *info, tbs_dbid_t value, vob_mtype_t kind, int required) {
    if (info == nullptr || info->kind == 0) return 0;
    bool any_of_kind = false;
    for (u_int i = 0; i < info->restriction_count; ++i) {
        const vob_trtype_restriction_t &restriction = info->restrictions[i];
        if (restriction.mtype != kind) continue;
        if (restriction.dbid == 0 || restriction.dbid == value) return 1;
        any_of_kind = true;
    }
    return any_of_kind || required != 0 ? 0 : 1;
}

// Only a restriction of the given mtype with a zero dbid, meaning any object, counts.
extern "C" int trig_type_match_any(const vob_trtype_info_t *info, vob_mtype_t kind) {
    if (info == nullptr || info->kind == 0) return 0;
    for (u_int i = 0; i < info->restriction_count; ++i) {
        if (info->restrictions[i].mtype == kind && info->restrictions[i].dbid == 0) return 1;
    }
    return 0;
}

extern "C" tbs_status_t trig_obj_to_pname(unsigned flags, const char *view_tag, char *buffer, vob_vob_h_t vobh,
                                          tbs_dbid_t object, size_t size) {
    vob_read::trace_called(kModule, "trig_obj_to_pname");
    // A null or empty view tag succeeds without writing the buffer.
    if (view_tag == nullptr || *view_tag == '\0') return TBS_ST_OK;
    return obj_to_pname_flags(vobh, object, view_tag, nullptr,
                              flags | VOB_OBJ_TO_PNAME_WS_PATH | VOB_OBJ_TO_PNAME_WS_FALLBACK, size, buffer);
}

// Only the info each pointer refers to is freed, not the pointer array itself; the status is
// always OK.
extern "C" tbs_status_t trig_free_trtype_infos(int count, vob_trtype_info_t **infos) {
    for (int i = 0; infos != nullptr && i < count; ++i) {
        if (infos[i] != nullptr) trtype_free_info(infos[i]);
    }
    return TBS_ST_OK;
}

// Words 0 to 2 are unrestricted. Word 3 must be below the legacy limit and words 4 to 7 must be
// zero.
bool trig_env::fits_legacy(const vob_opvec_t &mask) {
    if (mask.words[3] >= VOB_TRTYPE_LEGACY_WORD3_LIMIT) return false;
    for (int word = 4; word < 8; ++word) {
        if (mask.words[word] != 0) return false;
    }
    return true;
}
