// Pool reads: a pool's kind, information and the pathname of its directory; the elements and
// derived objects that use a pool.
#include "vobstorlib/pool.h"

#include "../ob/ob_cursor_internal.h"
#include "../read_batch.h"
#include "dbwirelib/db_admin.h"
#include "dbwirelib/db_admin_procs.h"
#include "kssvclib/strutl.h"
#include "pool_internal.h"
#include "vobstorlib/map_cred.h"
#include "vobstorlib/map_obj.h"
#include "vobstorlib/map_pool.h"
#include "vobstorlib/obj.h"

namespace {

using pool_mod::kPool;
// Size of the buffers that receive a pool's object name, in pool_get_pname and in
// pool_check_used's message.
constexpr size_t kNameSize = 256;
// Size of the local pathname buffer in pool_get_pname. The result is then copied to the caller's
// buffer, whose own size is checked separately.
constexpr size_t kPathSize = 1024;

}  // namespace

// Resets *kind to POOL_KIND_NONE before anything can fail, so every error return leaves a defined
// value. The int stored by the map is cast straight to vob_poolkind_t.
extern "C" tbs_status_t pool_get_poolkind(vob_vob_h_t vobh, tbs_dbid_t pool, vob_poolkind_t *kind) {
    vob_read::trace_called(kPool, "pool_get_poolkind");
    *kind = POOL_KIND_NONE;
    // check_object rejects a dbid that is not a VOB_MTYPE_POOL object before any map lookup.
    if (const tbs_status_t status =
            vob_read::check_object(vobh, kPool, "pool_get_poolkind", __LINE__, pool, {VOB_MTYPE_POOL});
        status != TBS_ST_OK) {
        return status;
    }
    int value = 0;
    if (const tbs_status_t status = map_pool_get_poolkind(vobh, pool, &value); status != TBS_ST_OK) {
        // The last argument tells the trace whether the failure was a not-found.
        vob_read::trace_failure(kPool, "pool_get_poolkind", __LINE__, status == TBS_ST_NOT_FOUND);
        return status;
    }
    *kind = static_cast<vob_poolkind_t>(value);
    return TBS_ST_OK;
}

// Builds the path from the pool's name and kind. Only POOL_PNAME_RELATIVE passes flag 1 to
// map_get_pool_pname; every other form, POOL_PNAME_CLIENT included, passes 0.
extern "C" tbs_status_t pool_get_pname(vob_vob_h_t vobh, tbs_dbid_t pool, int form, size_t size, char *buffer) {
    vob_read::trace_called(kPool, "pool_get_pname");
    if (const tbs_status_t status =
            vob_read::check_object(vobh, kPool, "pool_get_pname", __LINE__, pool, {VOB_MTYPE_POOL});
        status != TBS_ST_OK) {
        return status;
    }
    // From start on, every failure goes through level.fail with its line, and success through
    // level.end.
    vob_read::Level level(vobh, kPool, "pool_get_pname");
    if (const tbs_status_t status = level.start(); status != TBS_ST_OK) {
        return status;
    }
    char name[kNameSize];
    if (const tbs_status_t status = map_obj_get_name(vobh, pool, sizeof name, name); status != TBS_ST_OK) {
        return level.fail(status, __LINE__);
    }
    int kind = 0;
    if (const tbs_status_t status = map_pool_get_poolkind(vobh, pool, &kind); status != TBS_ST_OK) {
        return level.fail(status, __LINE__);
    }
    char pathname[kPathSize];
    if (const tbs_status_t status = map_get_pool_pname(vobh, kind, name, form == POOL_PNAME_RELATIVE ? 1 : 0,
                                                       sizeof pathname, pathname);
        status != TBS_ST_OK) {
        return level.fail(status, __LINE__);
    }
    // A null buffer and a path that does not fit size are both reported as too long.
    if (buffer == nullptr || strutl_cpy_buf(size, buffer, pathname) != 0) {
        return level.fail(vob_read::too_long(kPool, __LINE__), __LINE__);
    }
    return level.end();
}

// vob_read::enter checks the pool out-pointer first. A name that does not resolve ends in
// level.not_found rather than a failure report.
extern "C" tbs_status_t pool_lookup(vob_vob_h_t vobh, const char *name, int refuse_obsolete, tbs_dbid_t *pool) {
    constexpr const char *routine = "pool_lookup";
    if (const tbs_status_t status = vob_read::enter(kPool, routine, __LINE__, pool); status != TBS_ST_OK) {
        return status;
    }
    vob_read::Level level(vobh, kPool, routine);
    if (const tbs_status_t status = level.start(); status != TBS_ST_OK) return status;
    tbs_dbid_t found = 0;
    if (const tbs_status_t status = map_obj_resolve_name(vobh, VOB_MTYPE_POOL, name, &found); status != TBS_ST_OK) {
        return status == TBS_ST_NOT_FOUND ? level.not_found() : level.fail(status, __LINE__);
    }
    // With refuse_obsolete, an obsolete pool closes the level, prints POOL_MSG_OBSOLETE with the
    // name and returns TBS_ST_FAILED without writing *pool. If closing the level fails, that
    // status is returned and no message is printed.
    if (refuse_obsolete) {
        int obsolete = 0;
        if (const tbs_status_t status = obj_get_obsolete(vobh, found, &obsolete); status != TBS_ST_OK) {
            return level.fail(status, __LINE__);
        }
        if (obsolete) {
            if (const tbs_status_t status = level.end(); status != TBS_ST_OK) return status;
            imsg_print(IMSG_ERROR, _pool_vob_msg_table_adr(), POOL_MSG_OBSOLETE, name);
            return TBS_ST_FAILED;
        }
    }
    // end_with stores found into *pool as the level closes.
    return level.end_with(pool, found);
}

// Reads into a local copy, so *info is written only after every step has succeeded.
extern "C" tbs_status_t pool_get_info(vob_vob_h_t vobh, tbs_dbid_t pool, stg_area_t area, vob_pool_info_t *info) {
    constexpr const char *routine = "pool_get_info";
    if (const tbs_status_t status = vob_read::enter(kPool, routine, __LINE__, info); status != TBS_ST_OK) {
        return status;
    }
    vob_read::Level level(vobh, kPool, routine);
    if (const tbs_status_t status = level.start_checked(__LINE__, pool, {VOB_MTYPE_POOL}); status != TBS_ST_OK) {
        return status;
    }
    vob_pool_info_t read{};
    if (const db_status_t db_status = db_pool_get_info(level.dbh(), pool, &read); db_status != DB_OK) {
        return level.fail_db(db_status, __LINE__);
    }
    // For any area other than the heap, only alert_cmd is duplicated into that area. The
    // database's copy is then freed, and the struct is taken over with the new pointer. A null
    // duplicate is reported as out of memory.
    if (area != STG_AREA_HEAP && read.alert_cmd != nullptr) {
        vob_pool_info_t copy = read;
        copy.alert_cmd = stg_area_strdup(area, read.alert_cmd);
        db_pool_free_info(level.dbh(), &read);
        if (copy.alert_cmd == nullptr) return level.fail(TBS_ST_NO_MEMORY, __LINE__);
        read = copy;
    }
    // If closing the level fails, a heap-area result is released with pool_free_info; a result in
    // another area is left to that area.
    if (const tbs_status_t status = level.end(); status != TBS_ST_OK) {
        if (area == STG_AREA_HEAP) pool_free_info(vobh, &read);
        return status;
    }
    *info = read;
    return TBS_ST_OK;
}

// Takes its own database handle from map_get_dbh with zero arguments. A DB failure is turned into
// a tbs status by map_db_report_error.
extern "C" tbs_status_t pool_free_info(vob_vob_h_t vobh, vob_pool_info_t *info) {
    vob_read::trace_called(kPool, "pool_free_info");
    db_db_h_t dbh = nullptr;
    if (const tbs_status_t status = map_get_dbh(vobh, 0, 0, &dbh); status != TBS_ST_OK) return status;
    if (const db_status_t db_status = db_pool_free_info(dbh, info); db_status != DB_OK) {
        return map_db_report_error(vobh, db_status);
    }
    return TBS_ST_OK;
}

namespace {

using PoolListing = db_status_t (*)(db_db_h_t, ks_uint32_t, db_rcursor_h_t *, int, db_dbid_t *, int *);

// One batch of the pool's elements or derived objects (listing names the procedure).
tbs_status_t next_in_pool(vob_vob_h_t vobh, const char *routine, PoolListing listing, tbs_dbid_t pool,
                          ob_cursor_t **cursor, int max, tbs_dbid_t *dbids, int *count) {
    // On this path the pool is not checked and nothing is read; the done cursor is just closed,
    // and *cursor is left as ob_cursor_close leaves it.
    if (cursor != nullptr && *cursor != nullptr && (*cursor)->done) {
        // The last batch went out with the previous call: the count stays as it was.
        vob_read::trace_called(kPool, routine);
        return ob_cursor_close(vobh, cursor);
    }
    // Otherwise next_batch checks the pool and drives the server cursor. The lambda asks the
    // listing procedure for at most max dbids and records how many came back in batch.served.
    return vob_read::next_batch(vobh, kPool, routine, __LINE__, pool, {VOB_MTYPE_POOL}, cursor, dbids, count,
                                [&](db_db_h_t dbh, db_rcursor_h_t *server) {
                                    ObBatch batch;
                                    if (const db_status_t db_status =
                                            listing(dbh, pool, server, max, dbids, &batch.served);
                                        db_status != DB_OK) {
                                        return ObBatch::db_failure(db_status, __LINE__);
                                    }
                                    return batch;
                                });
}

// *found when the pool's listing has an entry; the iteration is closed again.
tbs_status_t any_in_pool(vob_vob_h_t vobh, tbs_status_t (*next)(vob_vob_h_t, tbs_dbid_t, ob_cursor_t **, int,
                                                                  tbs_dbid_t *, int *),
                         tbs_dbid_t pool, bool *found) {
    // Searches in batches of one. The visitor sets *hit for whatever item it receives, so a single
    // element or derived object makes *found true.
    return ob_cursor_search<tbs_dbid_t, 1>(
        vobh, [&](ob_cursor_t **cursor, tbs_dbid_t *items, int *count) { return next(vobh, pool, cursor, 1, items, count); },
        [](tbs_dbid_t, bool *hit) {
            *hit = true;
            return TBS_ST_OK;
        },
        found);
}

}  // namespace

// Elements of the pool, through db_pool_next_elems.
extern "C" tbs_status_t pool_next_elems(vob_vob_h_t vobh, tbs_dbid_t pool, ob_cursor_t **cursor, int max,
                                        tbs_dbid_t *elements, int *count) {
    return next_in_pool(vobh, "pool_next_elems", db_pool_next_elems, pool, cursor, max, elements, count);
}

// Derived objects of the pool, through db_pool_next_dos.
extern "C" tbs_status_t pool_next_dos(vob_vob_h_t vobh, tbs_dbid_t pool, ob_cursor_t **cursor, int max,
                                      tbs_dbid_t *dos, int *count) {
    return next_in_pool(vobh, "pool_next_dos", db_pool_next_dos, pool, cursor, max, dos, count);
}

// Elements are checked first. Derived objects are checked only when there are no elements and the
// pool's kind is POOL_KIND_DERIVED, and then the message becomes POOL_MSG_DOS_STORED.
extern "C" tbs_status_t pool_check_used(vob_vob_h_t vobh, tbs_dbid_t pool, int quiet, int *used) {
    constexpr const char *routine = "pool_check_used";
    if (const tbs_status_t status = vob_read::enter(kPool, routine, __LINE__, used); status != TBS_ST_OK) {
        return status;
    }
    vob_read::Level level(vobh, kPool, routine);
    if (const tbs_status_t status = level.start(); status != TBS_ST_OK) return status;
    bool found = false;
    // Example: a derived pool with no elements and one derived object, with quiet 0, gives *used
    // 1, POOL_MSG_DOS_STORED with the pool's name, and TBS_ST_FAILED.
    int message = POOL_MSG_ELEMENTS_USE;
    if (const tbs_status_t status = any_in_pool(vobh, pool_next_elems, pool, &found); status != TBS_ST_OK) {
        return level.fail(status, __LINE__);
    }
    if (!found) {
        vob_poolkind_t kind = POOL_KIND_NONE;
        if (const tbs_status_t status = pool_get_poolkind(vobh, pool, &kind); status != TBS_ST_OK) {
            return level.fail(status, __LINE__);
        }
        if (kind == POOL_KIND_DERIVED) {
            message = POOL_MSG_DOS_STORED;
            if (const tbs_status_t status = any_in_pool(vobh, pool_next_dos, pool, &found); status != TBS_ST_OK) {
                return level.fail(status, __LINE__);
            }
        }
    }
    // The name is read only when a message will be printed, that is, when the pool is found used
    // and quiet is 0.
    char name[kNameSize] = "";
    if (found && !quiet) {
        if (const tbs_status_t status = map_obj_get_name(vobh, pool, sizeof name, name); status != TBS_ST_OK) {
            return level.fail(status, __LINE__);
        }
    }
    // *used is written only after the level closes with TBS_ST_OK. A used pool returns
    // TBS_ST_FAILED unless quiet, in which case the caller reads *used.
    if (const tbs_status_t status = level.end(); status != TBS_ST_OK) return status;
    *used = found ? 1 : 0;
    if (!found || quiet) return TBS_ST_OK;
    imsg_print(IMSG_ERROR, _pool_vob_msg_table_adr(), message, name);
    return TBS_ST_FAILED;
}
