// Streams: the "vob/stream" catalog and the reads of a stream's record, relations and lists.
#include <algorithm>

#include "../catalog.h"
#include "../read_frame.h"
#include "dbwirelib/db_pfl_procs.h"
#include "pfl_internal.h"
#include "vobstorlib/lib.h"
#include "vobstorlib/ob_vob.h"
#include "vobstorlib/pfl_stream.h"

namespace {

// Reads a stream's record, flags, project and child lists from the database, and publishes the
// stream message table. Each reader checks its output and arguments, opens a vob_read::Level on
// the stream while requiring the object to be a stream, calls one server procedure, and closes the
// level. DB_NOT_FOUND goes to level.not_found, and other database errors go to level.fail_db.
// Outputs are written only after the level has closed without error. read_flag and from_info hold
// the shared shape for single values, and the list readers hand a per-call lambda to
// pfl_internal::next_batch, which carries the caller's cursor between calls.
constexpr vob_read::Module kModule{"vob/stream", "lib/vob/pfl_stream"};

using vob_catalog::Text;

// Each entry pairs a message id with its format text and a number. The %s in an entry is filled by
// the caller through imsg, as pfl_stream_w does for the destroyed-folder text.
constexpr Text kTexts[] = {
    {PFL_STREAM_MSG_DESTROYED, "Destroyed stream \"%s\".\n", 1},
    {PFL_STREAM_MSG_UPDATED, "Updated %s.\n", 2},
    {PFL_STREAM_MSG_NO_CSPEC_UPDATE, "Unable to update stream config spec.\n", 3},
    {PFL_STREAM_MSG_DESTROYED_FOLDER, "Destroyed stream internal folder \"%s\".\n", 7},
    {PFL_STREAM_MSG_NOT_AVAILABLE, "<object not available>", 8},
};

constexpr auto kSlots = vob_catalog::numbered<PFL_STREAM_MSG_COUNT>(kTexts, "");
// kCatalog points into the arrays of kSlots, which has static storage. The pointer returned by the
// accessor below therefore stays valid for the life of the program.
constexpr imsg_msg_table_t kCatalog = {"vob_lib",           "vob/stream", 78, PFL_STREAM_MSG_COUNT,
                                       kSlots.texts.data(), kSlots.numbers.data()};

// A null handle or a zero dbid counts as no stream, and every stream entry point here turns that
// into invalid_arg.
bool missing(vob_vob_h_t vobh, tbs_dbid_t stream) { return vobh == nullptr || stream == 0; }

// A flag of the stream from one procedure.
tbs_status_t read_flag(vob_vob_h_t vobh, tbs_dbid_t stream, const char *routine, int line, tbs_boolean_t *has,
                       db_status_t (*procedure)(db_db_h_t, ks_uint32_t, tbs_boolean_t *)) {
    // enter runs before the argument check, so a problem with the output pointer is reported ahead
    // of a bad handle or stream.
    if (const tbs_status_t status = vob_read::enter(kModule, routine, line, has); status != TBS_ST_OK) return status;
    if (missing(vobh, stream)) return vob_read::invalid_arg(kModule, routine, line);
    vob_read::Level level(vobh, kModule, routine);
    // start_checked opens the level and also rejects an object whose type is not VOB_MTYPE_STREAM,
    // so the procedure below is only called on a stream.
    if (const tbs_status_t status = level.start_checked(line, stream, {VOB_MTYPE_STREAM}); status != TBS_ST_OK) {
        return status;
    }
    // Any nonzero answer from the procedure is narrowed to 1. For example, a procedure answer of 5
    // reaches the caller as 1.
    tbs_boolean_t answer = 0;
    const db_status_t db_status = procedure(level.dbh(), stream, &answer);
    if (db_status == DB_NOT_FOUND) return level.not_found();
    if (db_status != DB_OK) return level.fail_db(db_status, line);
    // The answer is handed to end_with along with the output pointer, not stored directly.
    return level.end_with(has, answer != 0 ? 1 : 0);
}

using pfl_internal::BatchReader;
using pfl_internal::NotFound;

// The defaults are kModule, the stream type, and NotFound::kept. Only the list of child streams
// and the list of all streams choose a different NotFound.
BatchReader reader(const char *routine, NotFound not_found = NotFound::kept) {
    return {kModule, routine, VOB_MTYPE_STREAM, not_found};
}

using InfoRecord = pfl_internal::HeapRecord<vob_pfl_stream_info_t, pfl_stream_get_info, pfl_stream_free_info>;

// A value taken from the stream's info record (read with area 1, released after) inside the
// routine's own read level: take(info, &value) makes it; a value made but not handed over
// (the level's end failed) goes to discard. The status of the failed step.
template <class T, class Take>
tbs_status_t from_info(vob_vob_h_t vobh, tbs_dbid_t stream, const char *routine, int line, T *out, Take take,
                       void (*discard)(T) = nullptr) {
    if (const tbs_status_t status = vob_read::enter(kModule, routine, line, out); status != TBS_ST_OK) return status;
    if (missing(vobh, stream)) return vob_read::invalid_arg(kModule, routine, line);
    vob_read::Level level(vobh, kModule, routine);
    if (const tbs_status_t status = level.start_checked(line, stream, {VOB_MTYPE_STREAM}); status != TBS_ST_OK) {
        return status;
    }
    // value starts value-initialised. A failure before take leaves nothing to discard.
    T value{};
    {
        // The record lives in this inner scope only, so InfoRecord releases it before level.end()
        // runs.
        InfoRecord info(vobh);
        if (const tbs_status_t status = info.read(stream); status != TBS_ST_OK) return level.fail(status, line);
        // take reads the record and builds the caller's value. Its failure status goes through
        // level.fail, like a failed read.
        if (const tbs_status_t status = take(info.info(), &value); status != TBS_ST_OK) {
            return level.fail(status, line);
        }
    }
    // After a failed end the value is not handed over. discard, when given, releases anything take
    // allocated, such as the copied config spec.
    if (const tbs_status_t status = level.end(); status != TBS_ST_OK) {
        if (discard != nullptr) discard(value);
        return status;
    }
    *out = value;
    return TBS_ST_OK;
}

}  // namespace

// This C-callable accessor gives other files the same static table; the write file uses it for its
// messages.
extern "C" const imsg_msg_table_t *_pfl_stream_vob_msg_table_adr(void) { return &kCatalog; }

extern "C" tbs_status_t pfl_stream_get_info(vob_vob_h_t vobh, tbs_dbid_t stream, stg_area_t area,
                                            vob_pfl_stream_info_t *info) {
    constexpr const char *routine = "pfl_stream_get_info";
    vob_read::trace_called(kModule, routine);
    // info may be null, but a non-null info needs a real area. With a null info the call only
    // proves that the record can be read.
    if (missing(vobh, stream) || (info != nullptr && area == STG_AREA_NULL)) {
        return vob_read::invalid_arg(kModule, routine, __LINE__);
    }
    vob_read::Level level(vobh, kModule, routine);
    if (const tbs_status_t status = level.start_checked(__LINE__, stream, {VOB_MTYPE_STREAM}); status != TBS_ST_OK) {
        return status;
    }
    vob_pfl_stream_info_t read{};
    const db_status_t db_status = db_pfl_stream_get_info(level.dbh(), stream, &read);
    if (db_status == DB_NOT_FOUND) return level.not_found();
    if (db_status != DB_OK) return level.fail_db(db_status, __LINE__);
    // With no output the database copy is freed at once and the level closes, so the caller learns
    // only the status.
    if (info == nullptr) {
        db_pfl_stream_free_info(level.dbh(), &read);
        return level.end();
    }
    // For any area other than the heap, only config_spec is re-allocated into that area and the
    // database copy is freed. A heap request hands over the record as read, to be freed later with
    // pfl_stream_free_info.
    if (area != STG_AREA_HEAP) {
        vob_pfl_stream_info_t copy = read;
        copy.config_spec = read.config_spec != nullptr ? stg_area_strdup(area, read.config_spec) : nullptr;
        // A failure is counted only when there was a string to copy. A null config_spec copies as
        // null without error.
        const bool failed = read.config_spec != nullptr && copy.config_spec == nullptr;
        db_pfl_stream_free_info(level.dbh(), &read);
        if (failed) return level.fail(TBS_ST_NO_MEMORY, __LINE__);
        read = copy;
    }
    if (const tbs_status_t status = level.end(); status != TBS_ST_OK) {
        // If end fails, only a heap record is freed here. An area copy is left to its area.
        if (area == STG_AREA_HEAP) db_pfl_stream_free_info(nullptr, &read);
        return status;
    }
    *info = read;
    return TBS_ST_OK;
}

extern "C" tbs_status_t pfl_stream_free_info(vob_vob_h_t vobh, vob_pfl_stream_info_t *info) {
    constexpr const char *routine = "pfl_stream_free_info";
    vob_read::trace_called(kModule, routine);
    if (vobh == nullptr || info == nullptr) return vob_read::invalid_arg(kModule, routine, __LINE__);
    db_db_h_t dbh = nullptr;
    // The database handle comes from map_get_dbh, so this call needs no read level.
    if (const tbs_status_t status = map_get_dbh(vobh, 1, 0, &dbh); status != TBS_ST_OK) return status;
    if (const db_status_t db_status = db_pfl_stream_free_info(dbh, info); db_status != DB_OK) {
        return map_db_report_error(vobh, db_status);
    }
    return TBS_ST_OK;
}

extern "C" tbs_status_t pfl_stream_get_cspec(vob_vob_h_t vobh, tbs_dbid_t stream, char **cspec) {
    // The caller gets its own stg_strdup copy, or null when the stream has no config spec. The
    // unary plus turns the captureless lambda into the function pointer that from_info's discard
    // expects, so the copy is freed with stg_free if the level fails to end.
    return from_info(
        vobh, stream, "pfl_stream_get_cspec", __LINE__, cspec,
        [](const vob_pfl_stream_info_t &info, char **copy) {
            *copy = info.config_spec != nullptr ? stg_strdup(info.config_spec) : nullptr;
            return info.config_spec != nullptr && *copy == nullptr ? TBS_ST_NO_MEMORY : TBS_ST_OK;
        },
        +[](char *copy) { stg_free(copy); });
}

extern "C" tbs_status_t pfl_stream_get_parent_stream(vob_vob_h_t vobh, tbs_dbid_t stream, tbs_dbid_t *parent) {
    return from_info(vobh, stream, "pfl_stream_get_parent_stream", __LINE__, parent,
                     [&](const vob_pfl_stream_info_t &info, tbs_dbid_t *found) {
                         *found = info.parent_type == VOB_MTYPE_PROJECT ? stream : info.parent;
                         return TBS_ST_OK;
                     });
}

// This has the same shape as read_flag, but the procedure returns a dbid that end_with passes out.
extern "C" tbs_status_t pfl_stream_get_project(vob_vob_h_t vobh, tbs_dbid_t stream, tbs_dbid_t *project) {
    constexpr const char *routine = "pfl_stream_get_project";
    if (const tbs_status_t status = vob_read::enter(kModule, routine, __LINE__, project); status != TBS_ST_OK) {
        return status;
    }
    if (missing(vobh, stream)) return vob_read::invalid_arg(kModule, routine, __LINE__);
    vob_read::Level level(vobh, kModule, routine);
    if (const tbs_status_t status = level.start_checked(__LINE__, stream, {VOB_MTYPE_STREAM}); status != TBS_ST_OK) {
        return status;
    }
    db_dbid_t found = 0;
    const db_status_t db_status = db_pfl_stream_get_project(level.dbh(), stream, &found);
    if (db_status == DB_NOT_FOUND) return level.not_found();
    if (db_status != DB_OK) return level.fail_db(db_status, __LINE__);
    return level.end_with(project, found);
}

extern "C" tbs_status_t pfl_stream_has_child_activities(vob_vob_h_t vobh, tbs_dbid_t stream, tbs_boolean_t *has) {
    // The four has-child calls share read_flag and differ only in the procedure and in the routine
    // text used for traces and errors.
    return read_flag(vobh, stream, "pfl_stream_has_child_activities", __LINE__, has,
                     db_pfl_stream_has_child_activities);
}

extern "C" tbs_status_t pfl_stream_has_child_baselines(vob_vob_h_t vobh, tbs_dbid_t stream, tbs_boolean_t *has) {
    return read_flag(vobh, stream, "pfl_stream_has_child_baslines", __LINE__, has, db_pfl_stream_has_child_baselines);
}

extern "C" tbs_status_t pfl_stream_has_child_streams(vob_vob_h_t vobh, tbs_dbid_t stream, tbs_boolean_t *has) {
    return read_flag(vobh, stream, "pfl_stream_has_child_streams", __LINE__, has, db_pfl_stream_has_child_streams);
}

extern "C" tbs_status_t pfl_stream_has_children(vob_vob_h_t vobh, tbs_dbid_t stream, tbs_boolean_t *has) {
    return read_flag(vobh, stream, "pfl_stream_has_children", __LINE__, has, db_pfl_stream_has_child_objs);
}

extern "C" tbs_status_t pfl_stream_next_child_activities(vob_vob_h_t vobh, tbs_dbid_t stream, ob_cursor_t **cursor,
                                                         int max, tbs_dbid_t *activities, int *count) {
    // The lambda asks the server for up to max ids written straight into the caller's array.
    // next_batch supplies the handle, the server cursor and the served count.
    return pfl_internal::next_batch(vobh, reader("pfl_stream_next_child_activities"), __LINE__, stream, cursor,
                                    activities, count, [&](db_db_h_t dbh, db_rcursor_h_t *server, int *served) {
                                        return db_pfl_stream_get_child_activities(dbh, stream, server, max, activities,
                                                                                  served);
                                    });
}

extern "C" tbs_status_t pfl_stream_next_child_activities_modcount(vob_vob_h_t vobh, tbs_dbid_t stream,
                                                                  ob_cursor_t **cursor, int max,
                                                                  vob_pfl_activity_modcount_t *activities,
                                                                  int *count) {
    // This is the same batch read, filling records that pair each activity with its modcount.
    return pfl_internal::next_batch(vobh, reader("pfl_stream_next_child_activities_modcount"), __LINE__, stream,
                                    cursor, activities, count, [&](db_db_h_t dbh, db_rcursor_h_t *server, int *served) {
                                        return db_pfl_stream_get_child_activities_with_modcount(
                                            dbh, stream, server, max, activities, served);
                                    });
}

extern "C" tbs_status_t pfl_stream_get_child_activities_rec(vob_vob_h_t vobh, tbs_dbid_t stream, ob_cursor_t **cursor,
                                                            int max, tbs_dbid_t *activities, int *count) {
    return pfl_internal::next_batch(vobh, reader("pfl_stream_get_child_activities_rec"), __LINE__, stream, cursor,
                                    activities, count, [&](db_db_h_t dbh, db_rcursor_h_t *server, int *served) {
                                        return db_pfl_stream_get_child_activities_rec(dbh, stream, server, max,
                                                                                      activities, served);
                                    });
}

extern "C" tbs_status_t pfl_stream_next_child_streams(vob_vob_h_t vobh, tbs_dbid_t stream, int recursive,
                                                      ob_cursor_t **cursor, int max, tbs_dbid_t *streams,
                                                      int *count) {
    // recursive picks both the procedure (the _rec variant or the direct one) and the NotFound
    // mode handed to next_batch.
    const BatchReader batch = reader("pfl_stream_next_child_streams",
                                     recursive != 0 ? NotFound::missing_data : NotFound::kept);
    return pfl_internal::next_batch(vobh, batch, __LINE__, stream, cursor, streams, count,
                                    [&](db_db_h_t dbh, db_rcursor_h_t *server, int *served) {
                                        return recursive != 0 ? db_pfl_stream_get_child_streams_rec(
                                                                    dbh, stream, server, max, streams, served)
                                                              : db_pfl_stream_get_child_streams(dbh, stream, server,
                                                                                                max, streams, served);
                                    });
}

extern "C" tbs_status_t pfl_stream_next_streams_all(vob_vob_h_t vobh, ob_cursor_t **cursor, int max,
                                                    tbs_dbid_t *streams, int *count) {
    // The list is not tied to one stream, so the type and stream given to next_batch are 0.
    const BatchReader batch{kModule, "pfl_stream_next_streams_all", 0, NotFound::missing_data};
    return pfl_internal::next_batch(vobh, batch, __LINE__, 0, cursor, streams, count,
                                    [&](db_db_h_t dbh, db_rcursor_h_t *server, int *served) {
                                        return db_pfl_stream_get_all_streams(dbh, server, max, streams, served);
                                    });
}

extern "C" tbs_status_t pfl_stream_next_timelines(vob_vob_h_t vobh, tbs_dbid_t stream, ob_cursor_t **cursor, int max,
                                                  tbs_dbid_t *timelines, int *count) {
    return pfl_internal::next_batch(vobh, reader("pfl_stream_next_timelines"), __LINE__, stream, cursor, timelines,
                                    count, [&](db_db_h_t dbh, db_rcursor_h_t *server, int *served) {
                                        return db_pfl_stream_get_child_timelines(dbh, stream, server, max, timelines,
                                                                                 served);
                                    });
}

extern "C" tbs_status_t pfl_stream_next_views(vob_vob_h_t vobh, tbs_dbid_t stream, ob_cursor_t **cursor, int max,
                                              tbs_uuid_t *views, int *count) {
    // The view entities of one batch: never more than the local array holds, whatever max
    // the caller gives; the cursor goes on with the rest.
    db_dbid_t entities[PFL_STREAM_VIEWS_BATCH] = {};
    // asked bounds each request to the local buffer. With max 3 it stays 3, and a larger max is
    // cut to PFL_STREAM_VIEWS_BATCH. The cursor then returns the rest on later calls.
    const int asked = std::min(max, PFL_STREAM_VIEWS_BATCH);
    tbs_status_t lookup = TBS_ST_OK;
    const tbs_status_t status = pfl_internal::next_batch(
        vobh, reader("pfl_stream_next_views"), __LINE__, stream, cursor, views, count,
        [&](db_db_h_t dbh, db_rcursor_h_t *server, int *served) {
            const db_status_t db_status = db_pfl_stream_get_views(dbh, stream, server, asked, entities, served);
            if (db_status != DB_OK) return db_status;
            *served = std::clamp(*served, 0, std::max(asked, 0));
            for (int i = 0; i < *served && lookup == TBS_ST_OK; ++i) {
                // Each entity dbid becomes its view uuid, written to the same index in views. The
                // first failing lookup stops the loop.
                lookup = ob_view_get_info(vobh, entities[i], 0, nullptr, 0, nullptr, &views[i]);
            }
            // DB_OK is returned even after a failed lookup, so next_batch completes normally. The
            // lookup status is applied afterwards.
            return DB_OK;
        });
    // A lookup failure discards the whole batch: count becomes 0 and the lookup status is returned
    // instead of success.
    if (status == TBS_ST_OK && lookup != TBS_ST_OK) {
        *count = 0;
        return lookup;
    }
    return status;
}

extern "C" tbs_status_t pfl_stream_get_legacy_info(vob_vob_h_t vobh, tbs_dbid_t stream, tbs_dbid_t *activity_folder,
                                                   tbs_dbid_t *stream_folder, tbs_dbid_t *timeline_folder) {
    constexpr const char *routine = "pfl_stream_get_legacy_info";
    if (const tbs_status_t status =
            vob_read::check_outputs(kModule, routine, __LINE__, activity_folder, stream_folder, timeline_folder);
        status != TBS_ST_OK) {
        return status;
    }
    *activity_folder = *stream_folder = *timeline_folder = 0;
    vob_read::Level level(vobh, kModule, routine);
    // Unlike the other readers, this one uses plain start with no stream-type check, and
    // DB_NOT_FOUND has no path of its own.
    if (const tbs_status_t status = level.start(); status != TBS_ST_OK) return status;
    db_dbid_t folders[3] = {};
    // The slots are in activity, stream, timeline order, the same order in which the write file
    // stores them.
    const db_status_t db_status = db_pfl_stream_get_legacy_info(level.dbh(), stream, &folders[0], &folders[1], &folders[2]);
    if (db_status != DB_OK) return level.fail_db(db_status, __LINE__);
    // The folders reach the caller only after the level has closed without error.
    if (const tbs_status_t status = level.end(); status != TBS_ST_OK) return status;
    *activity_folder = folders[0];
    *stream_folder = folders[1];
    *timeline_folder = folders[2];
    return TBS_ST_OK;
}
