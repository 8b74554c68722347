// Derived-object reads: the names, identity, config record, data and containers of derived
// objects.
#include <algorithm>
#include <cstring>

#include "do_internal.h"
#include "dbwirelib/db_derived.h"
#include "dbwirelib/db_derived_procs.h"
#include "kssvclib/stg.h"
#include "vobstorlib/cr.h"
#include "vobstorlib/do.h"
#include "vobstorlib/obj.h"

namespace {

using vob_do::kModule;

// Oids asked per config-record lookup.
constexpr int kCrLookupBatch = 50;

// The name outputs come together or not at all: else an internal error and 1001.
tbs_status_t check_name_outputs(const void *dirs, const void *names, const int *count, int line) {
    // Counts the name outputs given. For example, dirs and names without count gives 2, which is
    // neither 0 nor 3, so the call is refused before any level starts.
    const int given = (dirs != nullptr) + (names != nullptr) + (count != nullptr);
    if (given == 0 || given == 3) return TBS_ST_OK;
    return vob_read::invalid_arg(kModule, "do_get_info", line, TBS_ST_FAILED);
}

// The reply's name arrays copied into area; the reply arrays are released here.
tbs_status_t copy_names(vob_read::Level &frame, stg_area_t area, db_dbid_t *reply_dirs, ks_char_ptr_t *reply_names,
                        int count, tbs_dbid_t **dirs, char ***names) {
    // Both copies are allocated only for a positive count. With count 0 both stay null, and copied
    // starts true, so the caller gets two null arrays.
    auto *dir_copy = count > 0 ? static_cast<tbs_dbid_t *>(stg_alloc(area, sizeof(tbs_dbid_t) * count)) : nullptr;
    auto *name_copy = count > 0 ? static_cast<char **>(stg_alloc(area, sizeof(char *) * count)) : nullptr;
    bool copied = count == 0 || (dir_copy != nullptr && name_copy != nullptr);
    for (int i = 0; copied && i < count; ++i) {
        dir_copy[i] = reply_dirs[i];
        // A null name in the reply becomes an empty string in area, so every copied slot is
        // non-null unless the duplicate itself fails.
        name_copy[i] = stg_area_strdup(area, reply_names[i] != nullptr ? reply_names[i] : "");
        copied = name_copy[i] != nullptr;
    }
    // The reply arrays are released before the copy result is judged. They go back whether or not
    // the copy succeeded, and a release failure is reported ahead of a copy failure.
    if (const db_status_t db_status = db_do_free_info(frame.dbh(), reply_dirs, reply_names, count);
        db_status != DB_OK) {
        return frame.fail_db(db_status, __LINE__);
    }
    // On a failed allocation the outputs are left unwritten. Whatever was already placed in area
    // stays there.
    if (!copied) return frame.fail(TBS_ST_NO_MEMORY, __LINE__);
    *dirs = dir_copy;
    *names = name_copy;
    return TBS_ST_OK;
}

// Whether an unshared derived object is referenced by some view: its reference count in the
// reference-count area, a missing row counting as 0.
tbs_status_t referenced(vob_vob_h_t vobh, const tbs_oid_t &oid, tbs_boolean_t *has_data) {
    // Runs its own read transaction on the reference-count area, separate from the level that read
    // the object's info.
    db_db_h_t token = nullptr;
    if (const tbs_status_t status = map_db_start_trans(vobh, DB_AREA_DO_LINKS, DB_INTENT_READ, &token);
        status != TBS_ST_OK) {
        return status;
    }
    int count = 0;
    const db_status_t db_status = db_do_lc_get(token, &oid, &count);
    // A missing row is not an error here. It leaves the count unused and yields no data.
    if (db_status != DB_OK && db_status != DB_NOT_FOUND) {
        return vob_db_failure(vobh, &token, db_status, kModule.tag, kModule.source, __LINE__);
    }
    *has_data = db_status == DB_OK && count > 0;
    // The caller receives the status of ending the transaction, so a failed end overrides the
    // value already stored in has_data.
    return map_db_end_trans(vobh, &token);
}

// The read of a derived object by oid, for the object of a dbid: a read level in which the
// object is checked (derived-object kinds, while traced) and its oid read; a 1002 of by_oid
// ends the level normally.
template <class ByOid>
tbs_status_t by_object(vob_vob_h_t vobh, const char *routine, tbs_dbid_t object, ByOid &&by_oid) {
    vob_read::Level frame(vobh, kModule, routine);
    // The allowed kinds are the same four as vob_do::is_do.
    if (const tbs_status_t status = frame.start_checked(__LINE__, object, {6, 9, 22, 26}); status != TBS_ST_OK) {
        return status;
    }
    tbs_oid_t oid{};
    if (const tbs_status_t status = map_obj_get_oid(vobh, object, &oid); status != TBS_ST_OK) {
        return frame.fail(status, __LINE__);
    }
    // The oid read runs while this level is still open. Any level by_oid opens is nested inside
    // it.
    const tbs_status_t status = by_oid(oid);
    // A not-found from by_oid ends this level through not_found rather than fail, so it passes
    // back as a plain lookup miss.
    if (status == TBS_ST_NOT_FOUND) return frame.not_found();
    if (status != TBS_ST_OK) return frame.fail(status, __LINE__);
    return frame.end();
}

}  // namespace

// Fetches only the outputs whose pointers are non-null, in one database call. Names go to the
// caller directly for the heap area, or are copied into area otherwise. has_data comes from the
// stored location for a shared object, and from the reference count read after the level ends for
// an unshared one.
extern "C" tbs_status_t do_get_info(vob_vob_h_t vobh, tbs_dbid_t object, stg_area_t area, tbs_dbid_t **dirs,
                                    char ***names, int *count, tbs_oid_t *oid, tbs_dbid_t *config_record,
                                    tbs_boolean_t *shared, tbs_boolean_t *has_data, tbs_dbid_t *pool) {
    constexpr const char *routine = "do_get_info";
    vob_read::trace_called(kModule, routine);
    // The name outputs are checked before any level is opened, so a mismatch costs no transaction.
    if (const tbs_status_t status = check_name_outputs(dirs, names, count, __LINE__); status != TBS_ST_OK) {
        return status;
    }
    // The reference count of an unshared object lives in the other area, read after this
    // level ends: a caller's transaction must not be ended for it.
    const bool caller_in_transaction = has_data != nullptr && map_db_trans_in_progress(vobh) != 0;
    vob_read::Level frame(vobh, kModule, routine);
    if (const tbs_status_t status = frame.start_checked(__LINE__, object, {6, 9, 22, 26}); status != TBS_ST_OK) {
        return status;
    }
    const bool want_names = dirs != nullptr;
    db_dbid_t *reply_dirs = nullptr;
    ks_char_ptr_t *reply_names = nullptr;
    int reply_count = 0;
    tbs_boolean_t is_shared = 0;
    db_dbid_t location = 0;
    db_dbid_t in_pool = 0;
    db_dbid_t record = 0;
    // Sharing is also fetched when only has_data is wanted, because it decides where has_data
    // comes from. The location is fetched only for has_data.
    const db_status_t db_status = db_do_get_info(
        frame.dbh(), object, want_names ? &reply_dirs : nullptr, want_names ? &reply_names : nullptr,
        want_names ? &reply_count : nullptr, shared != nullptr || has_data != nullptr ? &is_shared : nullptr,
        has_data != nullptr ? &location : nullptr, pool != nullptr ? &in_pool : nullptr,
        config_record != nullptr ? &record : nullptr);
    if (db_status != DB_OK) return frame.fail_db(db_status, __LINE__);
    // An unshared object asked for has_data while the caller holds a transaction is refused. The
    // refusal status is returned only if ending this level succeeds.
    if (has_data != nullptr && !is_shared && caller_in_transaction) {
        // The caller's transaction goes on untouched: this level ends normally.
        if (want_names) (void)db_do_free_info(frame.dbh(), reply_dirs, reply_names, reply_count);
        const tbs_status_t refused = vob_read::refuse_in_transaction(vobh, kModule, routine, __LINE__);
        if (const tbs_status_t status = frame.end(); status != TBS_ST_OK) return status;
        return refused;
    }
    if (want_names) {
        if (area == STG_AREA_HEAP) {
            *dirs = reply_dirs;
            *names = reply_names;
        } else if (const tbs_status_t status =
                       copy_names(frame, area, reply_dirs, reply_names, reply_count, dirs, names);
                   status != TBS_ST_OK) {
            return status;
        }
        *count = reply_count;
    }
    if (shared != nullptr) *shared = is_shared;
    if (pool != nullptr) *pool = in_pool;
    if (config_record != nullptr) *config_record = record;
    tbs_oid_t identity{};
    // The oid is needed for the caller, or for an unshared object's reference count, which is
    // keyed by oid.
    if (oid != nullptr || (has_data != nullptr && !is_shared)) {
        if (const tbs_status_t status = map_obj_get_oid(vobh, object, &identity); status != TBS_ST_OK) {
            // Only heap-handed arrays are released here. Copies made in another area stay in that
            // area.
            if (want_names && area == STG_AREA_HEAP) (void)do_free_name_info(vobh, *dirs, *names, *count);
            return frame.fail(status, __LINE__);
        }
        if (oid != nullptr) *oid = identity;
    }
    if (has_data != nullptr) *has_data = location != 0;
    if (const tbs_status_t status = frame.end(); status != TBS_ST_OK) return status;
    // Runs after this level has ended, in its own transaction on the other area.
    if (has_data != nullptr && !is_shared) return referenced(vobh, identity, has_data);
    return TBS_ST_OK;
}

extern "C" tbs_status_t do_get_names(vob_vob_h_t vobh, tbs_dbid_t object, stg_area_t area, tbs_dbid_t **dirs,
                                     char ***names, int *count) {
    // Requests names alone, so no oid read or reference-count transaction happens.
    return do_get_info(vobh, object, area, dirs, names, count, nullptr, nullptr, nullptr, nullptr, nullptr);
}

extern "C" tbs_status_t do_free_name_info(vob_vob_h_t vobh, tbs_dbid_t *dirs, char **names, int count) {
    constexpr const char *routine = "do_free_name_info";
    vob_read::trace_called(kModule, routine);
    // dirs and names must both be null or both be set. count is passed on as given.
    if ((dirs == nullptr) != (names == nullptr)) {
        return vob_read::invalid_arg(kModule, routine, __LINE__, TBS_ST_FAILED);
    }
    db_db_h_t dbh = nullptr;
    if (const tbs_status_t status = map_get_dbh(vobh, 0, 0, &dbh); status != TBS_ST_OK) return status;
    if (const db_status_t db_status = db_do_free_info(dbh, dirs, names, count); db_status != DB_OK) {
        return map_db_report_error(vobh, db_status);
    }
    return TBS_ST_OK;
}

extern "C" tbs_status_t do_oid_get_crh(vob_vob_h_t vobh, const tbs_oid_t *oid, tbs_dbid_t *config_record) {
    constexpr const char *routine = "do_oid_get_crh";
    // Checks config_record before oid is examined.
    if (const tbs_status_t status = vob_read::enter(kModule, routine, __LINE__, config_record); status != TBS_ST_OK) {
        return status;
    }
    if (oid == nullptr) return vob_read::invalid_arg(kModule, routine, __LINE__);
    vob_read::Level frame(vobh, kModule, routine);
    if (const tbs_status_t status = frame.start(); status != TBS_ST_OK) return status;
    db_dbid_t record = 0;
    const db_status_t db_status = db_cr_lookup_by_do(frame.dbh(), oid, &record);
    // A missing config record is traced as a not-found and closes the level through not_found.
    if (db_status == DB_NOT_FOUND) {
        vob_read::trace_failure(kModule, routine, __LINE__, true);
        return frame.not_found();
    }
    if (db_status != DB_OK) return frame.fail_db(db_status, __LINE__);
    // Writes record to config_record as part of ending the level.
    return frame.end_with(config_record, record);
}

extern "C" tbs_status_t do_get_crh(vob_vob_h_t vobh, tbs_dbid_t object, tbs_dbid_t *config_record) {
    constexpr const char *routine = "do_get_crh";
    if (const tbs_status_t status = vob_read::enter(kModule, routine, __LINE__, config_record); status != TBS_ST_OK) {
        return status;
    }
    // do_oid_get_crh opens its own level inside the one opened by by_object.
    return by_object(vobh, routine, object,
                     [&](const tbs_oid_t &oid) { return do_oid_get_crh(vobh, &oid, config_record); });
}

extern "C" tbs_status_t do_oid_get_crhs(vob_vob_h_t vobh, int count, const tbs_oid_t *const *oids,
                                        tbs_dbid_t *config_records, int *done) {
    constexpr const char *routine = "do_oid_get_crhs";
    if (const tbs_status_t status = vob_read::enter(kModule, routine, __LINE__, done); status != TBS_ST_OK) {
        return status;
    }
    if (count > 0 && (oids == nullptr || config_records == nullptr)) {
        return vob_read::invalid_arg(kModule, routine, __LINE__);
    }
    // Resumes at *done. Each result is written at the same index as its oid, so on failure *done
    // tells how many are settled.
    while (*done < count) {
        // For example, with count 120 and every batch fully answered, the batches are 50, 50 and
        // 20. If the first batch answers only 30, the next asks for min(50, 90) = 50 starting at
        // index 30.
        const int asked = std::min(kCrLookupBatch, count - *done);
        vob_read::Level frame(vobh, kModule, routine);
        if (const tbs_status_t status = frame.start(); status != TBS_ST_OK) return status;
        int handled = 0;
        const db_status_t db_status =
            db_cr_lookup_by_dos(frame.dbh(), asked, oids + *done, config_records + *done, &handled);
        // The level is ended before the lookup status is examined, so a lookup failure is reported
        // with no level open.
        if (const tbs_status_t status = frame.end(); status != TBS_ST_OK) return status;
        if (db_status != DB_OK) {
            vob_read::trace_failure(kModule, routine, __LINE__, db_status == DB_NOT_FOUND);
            return vob_db_failure(vobh, nullptr, db_status, kModule.tag, kModule.source, __LINE__);
        }
        // A server answering none of a batch would be asked for ever.
        if (handled <= 0 || handled > asked) return vob_read::internal_error(kModule, __LINE__);
        *done += handled;
    }
    return TBS_ST_OK;
}

extern "C" tbs_status_t do_oid_get_cr(vob_vob_h_t vobh, const tbs_oid_t *oid, tbs_dbid_t *view,
                                      tbs_cr_compressed_t **content) {
    constexpr const char *routine = "do_oid_get_cr";
    vob_read::trace_called(kModule, routine);
    // The outer level wraps both the config-record lookup and the record read, so they share one
    // open level.
    vob_read::Level frame(vobh, kModule, routine);
    if (const tbs_status_t status = frame.start(); status != TBS_ST_OK) return status;
    tbs_dbid_t record = 0;
    if (const tbs_status_t status = do_oid_get_crh(vobh, oid, &record); status != TBS_ST_OK) {
        // A null oid comes back from do_oid_get_crh as an invalid argument and ends here through
        // fail.
        if (status == TBS_ST_NOT_FOUND) return frame.not_found();
        return frame.fail(status, __LINE__);
    }
    if (const tbs_status_t status = cr_get_cr(vobh, record, view, content); status != TBS_ST_OK) {
        return frame.fail(status, __LINE__);
    }
    return frame.end();
}

extern "C" tbs_status_t do_get_cr(vob_vob_h_t vobh, tbs_dbid_t object, tbs_dbid_t *view,
                                  tbs_cr_compressed_t **content) {
    constexpr const char *routine = "do_get_cr";
    vob_read::trace_called(kModule, routine);
    // This gives three nested levels: by_object, do_oid_get_cr, and do_oid_get_crh.
    return by_object(vobh, routine, object,
                     [&](const tbs_oid_t &oid) { return do_oid_get_cr(vobh, &oid, view, content); });
}

extern "C" tbs_status_t do_oid_get_fstat_if_data(vob_vob_h_t vobh, const tbs_oid_t *oid, tbs_boolean_t *has_data,
                                                 tbs_fstat_db_t *fstat) {
    constexpr const char *routine = "vob_do_oid_get_fstat_if_data";
    vob_read::trace_called(kModule, routine);
    if (const tbs_status_t status = vob_read::check_outputs(kModule, routine, __LINE__, oid, has_data, fstat);
        status != TBS_ST_OK) {
        return status;
    }
    tbs_dbid_t object = 0;
    if (const tbs_status_t status = map_obj_oid_to_dbid(vobh, oid, &object); status != TBS_ST_OK) return status;
    // Only has_data is requested, so an unshared object costs a reference-count read. If the
    // caller holds a transaction, that case is refused.
    if (const tbs_status_t status = do_get_info(vobh, object, STG_AREA_NULL, nullptr, nullptr, nullptr, nullptr,
                                                nullptr, nullptr, has_data, nullptr);
        status != TBS_ST_OK) {
        return status;
    }
    // With no data the call succeeds and fstat is left untouched.
    if (!*has_data) return TBS_ST_OK;
    vob_read::Level frame(vobh, kModule, routine);
    if (const tbs_status_t status = frame.start(); status != TBS_ST_OK) return status;
    if (const tbs_status_t status = obj_get_fstat_db(vobh, object, 0, fstat); status != TBS_ST_OK) {
        return frame.fail(status, __LINE__);
    }
    return frame.end();
}

extern "C" tbs_status_t do_oids_get_containers(vob_vob_h_t vobh, const tbs_oid_t *oids, int count,
                                               vob_do_container_info_t *infos, size_t buffer_size, char *buffer,
                                               int *info_count) {
    constexpr const char *routine = "do_oids_get_containers";
    if (const tbs_status_t status = vob_read::enter(kModule, routine, __LINE__, info_count); status != TBS_ST_OK) {
        return status;
    }
    // A negative count is refused. With count 0 the arrays may be null. A non-zero buffer_size
    // needs a buffer.
    if (count < 0 || (count > 0 && (oids == nullptr || infos == nullptr)) || (buffer_size > 0 && buffer == nullptr)) {
        return vob_read::invalid_arg(kModule, routine, __LINE__);
    }
    vob_read::Level frame(vobh, kModule, routine);
    if (const tbs_status_t status = frame.start(); status != TBS_ST_OK) return status;
    uint64_t length = 0;
    int answered = 0;
    if (const db_status_t db_status =
            db_do_containers(frame.dbh(), oids, count, infos, buffer_size, buffer, &length, &answered);
        db_status != DB_OK) {
        return frame.fail_db(db_status, __LINE__);
    }
    // Stores the number of answered oids in info_count as the level ends.
    return frame.end_with(info_count, answered);
}
