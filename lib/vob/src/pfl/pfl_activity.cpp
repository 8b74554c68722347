// Change-set activities: the info record, the change set, the view that has the activity
// current, and the listing of all of them.
#include "../act/act_cset_internal.h"
#include "../ob/ob_cursor_internal.h"
#include "../read_frame.h"
#include "dbwirelib/db_pfl_procs.h"
#include "pfl_activity_internal.h"
#include "vobstorlib/pfl_activity.h"

namespace {

// Every vob_read helper in this file gets this module, so their traces and error reports name it.
constexpr vob_read::Module kModule{"vob/activity", "lib/vob/pfl_activity"};

// The handle or the activity is not given.
bool missing(vob_vob_h_t vobh, tbs_dbid_t activity) { return vobh == nullptr || activity == 0; }

using pfl_activity_internal::HeapInfo;

// One field of the record, read with area 1.
template <class T, class Field>
tbs_status_t read_field(vob_vob_h_t vobh, tbs_dbid_t activity, const char *routine, int line, T *out, Field field) {
    // vob_read::enter sees the output pointer first. Its failure is returned as is, before the
    // record is read.
    if (const tbs_status_t status = vob_read::enter(kModule, routine, line, out); status != TBS_ST_OK) return status;
    HeapInfo record(vobh);
    // HeapInfo reads the whole info record. A failed read is returned without *out being written
    // here.
    if (const tbs_status_t status = record.read(activity); status != TBS_ST_OK) return status;
    *out = record.info().*field;
    return TBS_ST_OK;
}

// One value of the activity read in one read level by call(dbh, &value), which answers the
// database status; *out is 0 unless the read succeeds.
template <class T, class Call>
tbs_status_t read_value(vob_vob_h_t vobh, tbs_dbid_t activity, const char *routine, int line, T *out, Call call) {
    // Unlike read_field, this checks the handle and activity itself before starting a read level.
    if (const tbs_status_t status = vob_read::enter(kModule, routine, line, out); status != TBS_ST_OK) return status;
    if (missing(vobh, activity)) return vob_read::invalid_arg(kModule, routine, line);
    vob_read::Level level(vobh, kModule, routine);
    if (const tbs_status_t status = level.start(); status != TBS_ST_OK) return status;
    // The value starts at zero, so a call that writes nothing, such as a not-found view, ends with
    // 0.
    T value{};
    if (const db_status_t db_status = call(level.dbh(), &value); db_status != DB_OK) {
        // The database status goes through the level, which reports it with the line of the public
        // call.
        return level.fail_db(db_status, line);
    }
    // The value reaches *out only through end_with, after the level is closed.
    return level.end_with(out, value);
}

}  // namespace

extern "C" tbs_status_t pfl_activity_get_info(vob_vob_h_t vobh, tbs_dbid_t activity, stg_area_t area,
                                              vob_pfl_activity_info_t *info) {
    constexpr const char *routine = "pfl_activity_get_info";
    vob_read::trace_called(kModule, routine);
    // A null info is allowed and only checks that the activity can be read. A non-null info needs
    // a real area to copy into.
    if (missing(vobh, activity) || (info != nullptr && area == STG_AREA_NULL)) {
        return vob_read::invalid_arg(kModule, routine, __LINE__);
    }
    vob_read::Level level(vobh, kModule, routine);
    // The level starts by checking that the object has the change-set activity type, before
    // anything is read.
    if (const tbs_status_t status = level.start_checked(__LINE__, activity, {VOB_MTYPE_CSET_ACTIVITY});
        status != TBS_ST_OK) {
        return status;
    }
    vob_pfl_activity_info_t read{};
    if (const db_status_t db_status = db_pfl_activity_get_info(level.dbh(), activity, &read); db_status != DB_OK) {
        return level.fail_db(db_status, __LINE__);
    }
    // With no output, the record is freed at once, and the call answers only whether the read and
    // type check passed.
    if (info == nullptr) {
        db_pfl_activity_free_info(level.dbh(), &read);
        return level.end();
    }
    // For any area but the heap, only the headline is copied into that area. The other fields are
    // copied by value, then the database copy is freed. For example, a headline "fix" becomes a
    // new string in the area, and a failed copy answers NO_MEMORY.
    if (area != STG_AREA_HEAP) {
        vob_pfl_activity_info_t copy = read;
        copy.headline = read.headline != nullptr ? stg_area_strdup(area, read.headline) : nullptr;
        const bool failed = read.headline != nullptr && copy.headline == nullptr;
        db_pfl_activity_free_info(level.dbh(), &read);
        if (failed) return level.fail(TBS_ST_NO_MEMORY, __LINE__);
        read = copy;
    }
    // If the level fails to end, a heap record is freed with a null handle, since the level's
    // handle is no longer usable.
    if (const tbs_status_t status = level.end(); status != TBS_ST_OK) {
        if (area == STG_AREA_HEAP) db_pfl_activity_free_info(nullptr, &read);
        return status;
    }
    *info = read;
    return TBS_ST_OK;
}

// Releases a record got with STG_AREA_HEAP. It takes its own database handle through map_get_dbh,
// outside any read level.
extern "C" tbs_status_t pfl_activity_free_info(vob_vob_h_t vobh, vob_pfl_activity_info_t *info) {
    constexpr const char *routine = "pfl_activity_free_info";
    vob_read::trace_called(kModule, routine);
    if (vobh == nullptr || info == nullptr) return vob_read::invalid_arg(kModule, routine, __LINE__);
    db_db_h_t dbh = nullptr;
    if (const tbs_status_t status = map_get_dbh(vobh, 1, 0, &dbh); status != TBS_ST_OK) return status;
    if (const db_status_t db_status = db_pfl_activity_free_info(dbh, info); db_status != DB_OK) {
        return map_db_report_error(vobh, db_status);
    }
    return TBS_ST_OK;
}

extern "C" tbs_status_t pfl_activity_get_parent(vob_vob_h_t vobh, tbs_dbid_t activity, tbs_dbid_t *stream) {
    // Reads the parent stream field of the info record.
    return read_field(vobh, activity, "pfl_activity_get_parent", __LINE__, stream,
                      &vob_pfl_activity_info_t::parent_stream);
}

extern "C" tbs_status_t pfl_activity_get_mod_count(vob_vob_h_t vobh, tbs_dbid_t activity, uint32_t *count) {
    // Reads the modification count field of the info record.
    return read_field(vobh, activity, "pfl_activity_get_mod_count", __LINE__, count,
                      &vob_pfl_activity_info_t::mod_count);
}

extern "C" tbs_status_t pfl_activity_get_headline(vob_vob_h_t vobh, tbs_dbid_t activity, stg_area_t area,
                                                  char **headline) {
    constexpr const char *routine = "pfl_activity_get_headline";
    if (const tbs_status_t status = vob_read::enter(kModule, routine, __LINE__, headline); status != TBS_ST_OK) {
        return status;
    }
    // A headline needs an area to be copied into, so a null area is rejected after the output
    // check.
    if (area == STG_AREA_NULL) return vob_read::invalid_arg(kModule, routine, __LINE__);
    HeapInfo record(vobh);
    if (const tbs_status_t status = record.read(activity); status != TBS_ST_OK) return status;
    // An activity with no headline succeeds and leaves *headline as vob_read::enter left it.
    if (record.info().headline == nullptr) return TBS_ST_OK;
    *headline = stg_area_strdup(area, record.info().headline);
    // A failed copy answers NO_MEMORY.
    return *headline != nullptr ? TBS_ST_OK : TBS_ST_NO_MEMORY;
}

extern "C" tbs_status_t pfl_activity_get_changeset(vob_vob_h_t vobh, tbs_dbid_t activity, stg_area_t area,
                                                   vob_timeline_t **entries, u_int *count) {
    // The list is read with the activity's type checked, copied into the caller's area, and freed
    // with the paired database free routine.
    return vob_cset::read_owned_list(vobh, kModule, "pfl_activity_get_changeset", activity, VOB_MTYPE_CSET_ACTIVITY,
                                     area, db_pfl_activity_get_changeset, db_pfl_activity_free_changeset, entries,
                                     count, true);
}

extern "C" tbs_status_t pfl_activity_free_changeset(vob_vob_h_t vobh, vob_timeline_t *entries, u_int count) {
    // Frees a change set got from pfl_activity_get_changeset, using the same database free
    // routine.
    return vob_cset::free_list(vobh, kModule, "pfl_activity_free_changeset", db_pfl_activity_free_changeset, entries,
                               count);
}

extern "C" tbs_status_t pfl_activity_has_changeset(vob_vob_h_t vobh, tbs_dbid_t activity, tbs_boolean_t *has) {
    return read_value(vobh, activity, "pfl_activity_has_changeset", __LINE__, has,
                      [&](db_db_h_t dbh, tbs_boolean_t *answer) {
                          const db_status_t db_status = db_pfl_activity_has_changeset(dbh, activity, answer);
                          *answer = *answer != 0 ? 1 : 0;
                          return db_status;
                      });
}

extern "C" tbs_status_t pfl_activity_cset_has_cos(vob_vob_h_t vobh, tbs_dbid_t activity, tbs_boolean_t *has) {
    constexpr const char *routine = "pfl_activity_cset_has_cos";
    if (const tbs_status_t status = vob_read::enter(kModule, routine, __LINE__, has); status != TBS_ST_OK) {
        return status;
    }
    if (missing(vobh, activity)) return vob_read::invalid_arg(kModule, routine, __LINE__);
    vob_timeline_t *entries = nullptr;
    u_int count = 0;
    // The change set is read into the heap only for its count, and freed before the count is used.
    if (const tbs_status_t status = pfl_activity_get_changeset(vobh, activity, STG_AREA_HEAP, &entries, &count);
        status != TBS_ST_OK) {
        return status;
    }
    // A failed free is returned even though the read itself succeeded.
    if (const tbs_status_t status = pfl_activity_free_changeset(vobh, entries, count); status != TBS_ST_OK) {
        return status;
    }
    uint32_t mod_count = 0;
    // Compares the modification count with the change-set size. For example, a count of 4 with a
    // mod_count of 3 answers 1, and equal numbers answer 0.
    if (const tbs_status_t status = pfl_activity_get_mod_count(vobh, activity, &mod_count); status != TBS_ST_OK) {
        return status;
    }
    *has = mod_count < count ? 1 : 0;
    return TBS_ST_OK;
}

extern "C" tbs_status_t pfl_activity_get_view(vob_vob_h_t vobh, tbs_dbid_t activity, tbs_dbid_t *view) {
    return read_value(vobh, activity, "pfl_activity_get_view", __LINE__, view, [&](db_db_h_t dbh, tbs_dbid_t *found) {
        // Not found: no view has the activity current, and the view stays the null view.
        const db_status_t db_status = db_pfl_activity_get_view(dbh, activity, found);
        // Only DB_NOT_FOUND is turned into success. Any other database error still fails the read.
        return db_status == DB_NOT_FOUND ? DB_OK : db_status;
    });
}

extern "C" tbs_status_t pfl_activity_next_activities_all(vob_vob_h_t vobh, ob_cursor_t **cursor, int max,
                                                         tbs_dbid_t *activities, int *count) {
    constexpr const char *routine = "pfl_activity_next_activities_all";
    vob_read::trace_called(kModule, routine);
    // The count is zeroed before any check, so every early return leaves the caller with 0 served.
    if (count != nullptr) *count = 0;
    if (vobh == nullptr) return vob_read::invalid_arg(kModule, routine, __LINE__);
    if (const tbs_status_t status = vob_read::check_outputs(kModule, routine, __LINE__, cursor, activities, count);
        status != TBS_ST_OK) {
        return status;
    }
    tbs_status_t status = TBS_ST_OK;
    // When ob_cursor_enter answers false, the status it set is returned, and no read level is
    // started.
    if (!ob_cursor_enter(vobh, cursor, count, &status)) return status;
    vob_read::Level level(vobh, kModule, routine);
    if (status = level.start(); status != TBS_ST_OK) return status;
    int served = 0;
    const db_status_t db_status =
        db_pfl_activity_get_all_activities(level.dbh(), &(*cursor)->db_cursor, max, activities, &served);
    if (db_status == DB_NOT_FOUND) {
        // The activities changed under the cursor: the listing cannot go on from where it is.
        imsg_print(IMSG_ERROR, _vob_vob_msg_table_adr(), VOB_MSG_MISSING_DATA);
        return level.not_found();
    }
    if (db_status != DB_OK) return level.fail_db(db_status, __LINE__);
    *count = served;
    ob_cursor_settle(vobh, cursor, served);
    return level.end();
}
