// The containers of source pools that the VOB database references, found through the
// versions of the VOB's elements.
#include <new>

#include "ck_cursor.h"
#include "dbwirelib/db_directory_procs.h"
#include "../read_frame.h"
#include "vobstorlib/elem.h"
#include "vobstorlib/map_obj.h"

namespace {

constexpr vob_read::Module kModule{"vob/ck_spool", "lib/vob/ck_spool"};
// The starting bucket count of each cursor's table of containers already handed out.
constexpr std::size_t kHandedOutBuckets = 8000;

}  // namespace

// A null cursor counts as already closed. A cursor of another pool kind is an internal error and
// is neither freed nor nulled.
extern "C" tbs_status_t ck_spool_close_db_cont_cursor(vob_vob_h_t vobh, ck_db_cont_cursor_t **cursor) {
    if (*cursor == nullptr) return TBS_ST_OK;
    if ((*cursor)->tag != kCkSourceCursor) return vob_read::internal_error(kModule, __LINE__);
    hash_delete_ht((*cursor)->handed_out);
    const tbs_status_t status = ck_ver_cursor_close(vobh, &(*cursor)->versions);
    // The cursor is freed even when closing the version cursor fails; that failure is the status
    // returned.
    delete *cursor;
    *cursor = nullptr;
    return status;
}

extern "C" tbs_status_t ck_spool_next_db_conts(vob_vob_h_t vobh, ck_db_cont_cursor_t **cursor, int batch,
                                               ck_db_cont_t *entries, int *count) {
    static constexpr const char *kRoutine = "ck_spool_next_db_conts";
    vob_read::trace_called(kModule, kRoutine);
    *count = 0;
    if (*cursor == nullptr) {
        *cursor = new (std::nothrow) ck_db_cont_cursor{kCkSourceCursor, false, nullptr, nullptr, nullptr};
        if (*cursor == nullptr) return TBS_ST_NO_MEMORY;
    } else if ((*cursor)->tag != kCkSourceCursor) {
        return vob_read::internal_error(kModule, __LINE__);
    } else if ((*cursor)->done) {
        return ck_spool_close_db_cont_cursor(vobh, cursor);
    }
    ck_db_cont_cursor &state = **cursor;
    vob_read::Level level(vobh, kModule, kRoutine);
    // Every failure leaves with the cursor closed and no entries.
    auto fail = [&](tbs_status_t status) {
        *count = 0;
        ck_spool_close_db_cont_cursor(vobh, cursor);
        return status;
    };
    if (const tbs_status_t status = level.start(); status != TBS_ST_OK) return fail(status);
    while (*count < batch) {
        tbs_dbid_t version = 0;
        if (const tbs_status_t status = ck_next_ver(vobh, &state.versions, &version); status != TBS_ST_OK) {
            return fail(level.fail(status, __LINE__));
        }
        // ck_next_ver nulls the version cursor once the versions run out; a zero version id is
        // skipped and the walk goes on.
        if (state.versions == nullptr) break;
        if (version == 0) continue;
        db_dbid_t container = 0;
        const db_status_t db_status = db_ver_get_container(level.dbh(), version, &container);
        // A version that has vanished or has no container is skipped rather than failing the
        // batch.
        if (db_status == DB_NOT_FOUND || db_status == DB_DBID_NOT_FOUND) continue;
        if (db_status != DB_OK) return fail(level.fail_db(db_status, __LINE__));
        if (container == 0) continue;
        // The table is made lazily, only once the first container is found.
        if (state.handed_out == nullptr) {
            state.handed_out = hash_int_create(kHandedOutBuckets, 0);
            if (state.handed_out == nullptr) return fail(level.fail(TBS_ST_NO_MEMORY, __LINE__));
        }
        void *slot = nullptr;
        const int entered = hash_int_enter(state.handed_out, container, &slot);
        if (entered < 0) return fail(level.fail(TBS_ST_NO_MEMORY, __LINE__));
        // Each container is handed out only once per cursor: a container shared by several
        // versions is returned with its first version, and entered == 1 means it was seen before.
        if (entered == 1) continue;
        ck_db_cont_t &entry = entries[*count];
        // The other fields start at zero; object and pool are filled in next from the version's
        // element and that element's source pool.
        entry = ck_db_cont_t{container, 0, 0};
        if (const tbs_status_t status = map_ver_get_elem(vobh, version, &entry.object); status != TBS_ST_OK) {
            return fail(level.fail(status, __LINE__));
        }
        if (const tbs_status_t status = elem_get_pool(vobh, entry.object, ELEM_POOL_SOURCE, &entry.pool);
            status != TBS_ST_OK) {
            return fail(level.fail(status, __LINE__));
        }
        ++*count;
    }
    // When the versions run out, a non-empty batch is returned and the cursor marked done, so the
    // next call closes it; an empty batch closes the cursor now. With batch 10 and 4 containers
    // left, this call returns 4 and the next returns 0 with a null cursor.
    if (state.versions == nullptr) {
        if (*count > 0) {
            state.done = true;
        } else {
            ck_spool_close_db_cont_cursor(vobh, cursor);
        }
    }
    // If ending the level fails, the entries already gathered are thrown away along with the
    // cursor.
    if (const tbs_status_t status = level.end(); status != TBS_ST_OK) return fail(status);
    return TBS_ST_OK;
}
