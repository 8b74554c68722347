// The containers of derived pools that the VOB database references: one per derived object
// whose data was promoted into a pool.
#include <algorithm>
#include <array>
#include <new>

#include "ck_cursor.h"
#include "../read_frame.h"
#include "vobstorlib/do.h"

namespace {

// Module tag used for internal errors and for the level that wraps each batch.
constexpr vob_read::Module kModule{"vob/ck_dpool", "lib/vob/ck_dpool"};

}  // namespace

// A null cursor is a no-op that returns OK. A cursor with the wrong tag is reported as an internal
// error and left untouched. Otherwise the object cursor is closed, the cursor is freed and set to
// null, and the close status is returned.
extern "C" tbs_status_t ck_dpool_close_db_cont_cursor(vob_vob_h_t vobh, ck_db_cont_cursor_t **cursor) {
    if (*cursor == nullptr) return TBS_ST_OK;
    if ((*cursor)->tag != kCkDerivedCursor) return vob_read::internal_error(kModule, __LINE__);
    const tbs_status_t status = ob_cursor_close(vobh, &(*cursor)->objects);
    delete *cursor;
    *cursor = nullptr;
    return status;
}

// Callers start with a null cursor and call again until it comes back null. Each call fills at
// most the clamped batch of entries, and one call may return zero entries while more objects
// remain, because objects that are not shared or lack a pool or container are skipped.
extern "C" tbs_status_t ck_dpool_next_db_conts(vob_vob_h_t vobh, ck_db_cont_cursor_t **cursor, int batch,
                                               ck_db_cont_t *entries, int *count) {
    static constexpr const char *kRoutine = "ck_dpool_next_db_conts";
    vob_read::trace_called(kModule, kRoutine);
    *count = 0;
    if (*cursor == nullptr) {
        *cursor = new (std::nothrow) ck_db_cont_cursor{kCkDerivedCursor, false, nullptr, nullptr, nullptr};
        if (*cursor == nullptr) return TBS_ST_NO_MEMORY;
    } else if ((*cursor)->tag != kCkDerivedCursor) {
        return vob_read::internal_error(kModule, __LINE__);
    } else if ((*cursor)->done) {
        return ck_dpool_close_db_cont_cursor(vobh, cursor);
    }
    ck_db_cont_cursor &state = **cursor;
    vob_read::Level level(vobh, kModule, kRoutine);
    // Any failure zeroes the count and closes the cursor, so the caller never keeps a half-read
    // cursor. The close status is dropped in favour of the original one.
    auto fail = [&](tbs_status_t status) {
        *count = 0;
        ck_dpool_close_db_cont_cursor(vobh, cursor);
        return status;
    };
    if (const tbs_status_t status = level.start(); status != TBS_ST_OK) return fail(status);
    std::array<tbs_dbid_t, CK_DPOOL_BATCH_MAX> objects{};
    int fetched = 0;
    // A negative batch asks for nothing, and a batch above CK_DPOOL_BATCH_MAX is capped so the
    // local array cannot overflow. The entries array must have room for the capped count.
    const int wanted = std::clamp(batch, 0, CK_DPOOL_BATCH_MAX);
    if (const tbs_status_t status =
            ob_next_objs(vobh, VOB_MTYPE_DERIVED_OBJECT, &state.objects, wanted, objects.data(), &fetched);
        status != TBS_ST_OK) {
        return fail(level.fail(status, __LINE__));
    }
    for (int i = 0; i < fetched; ++i) {
        tbs_boolean_t shared = 0;
        tbs_dbid_t pool = 0;
        tbs_dbid_t container = 0;
        const tbs_dbid_t object = objects[static_cast<std::size_t>(i)];
        if (const tbs_status_t status = do_get_locn_info(vobh, object, &shared, &pool, &container);
            status != TBS_ST_OK) {
            return fail(level.fail(status, __LINE__));
        }
        if (shared == 0 || pool == 0 || container == 0) continue;
        entries[(*count)++] = ck_db_cont_t{container, object, pool};
    }
    // A null object cursor after the fetch means the derived objects are exhausted. With entries
    // in hand, the cursor is only marked done so the caller still gets them; with none, it is
    // closed now.
    if (state.objects == nullptr) {
        if (*count > 0) {
            state.done = true;
        } else {
            ck_dpool_close_db_cont_cursor(vobh, cursor);
        }
    }
    if (const tbs_status_t status = level.end(); status != TBS_ST_OK) return fail(status);
    return TBS_ST_OK;
}
