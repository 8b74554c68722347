// Reads about a VOB as a whole: generation, views, lock state, feature switches and the
// feature-level-dependent settings, schema and database size.
#include "vobstorlib/ob_vob.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "../db_failure.h"
#include "dbwirelib/db_admin_procs.h"
#include "dbwirelib/db_acl_procs.h"
#include "dbwirelib/db_task_procs.h"
#include "dbwirelib/db_transaction_procs.h"
#include "dbwirelib/dbrpc.h"
#include "kssvclib/fileutl.h"
#include "kssvclib/fileutl_du.h"
#include "kssvclib/strutl.h"
#include "ob_internal.h"
#include "ob_vob_internal.h"
#include "vobstorlib/map_db.h"
#include "vobstorlib/map_mode.h"
#include "vobstorlib/map_obj.h"
#include "vobstorlib/ob.h"
#include "vobstorlib/ob_cursor.h"
#include "vobstorlib/obj.h"
#include "vobstorlib/vobsvr.h"

namespace {

using ob_vob::kSource;
using ob_vob::kTag;
using ob_vob::ReadLevel;

constexpr int kEnhancedLevel = 7;  // feature level of the evil-twin, client-level and owner reads
constexpr long kOldSchema = 54;

/* Runs read(dbh) in a read level of routine; the read's failure is reported at line. */
template <class Read>
tbs_status_t in_read_level(vob_vob_h_t vobh, const char *routine, int line, Read &&read) {
    // The read runs against the level's database handle. A DB failure goes to level.fail with the
    // caller's line, and a success still returns level.end(), so a failure while ending the level
    // fails the whole call.
    ob_trace_called(kTag, routine);
    ReadLevel level(vobh, routine, DB_AREA_MAIN);
    if (const tbs_status_t status = level.start(); status != TBS_ST_OK) return status;
    if (const db_status_t db_status = read(level.dbh()); db_status != DB_OK) return level.fail(db_status, line);
    return level.end();
}

/* The VOB's feature level is at least kEnhancedLevel: *enhanced. */
tbs_status_t is_enhanced(vob_vob_h_t vobh, bool *enhanced) {
    // The flag is cleared before the query, so a failed lookup leaves it false. A level of 6 gives
    // false, and a level of 7 or more gives true.
    int level = 0;
    *enhanced = false;
    if (const tbs_status_t status = map_get_feature_level(vobh, &level); status != TBS_ST_OK) return status;
    *enhanced = level >= kEnhancedLevel;
    return TBS_ST_OK;
}

/* From the enhanced feature level: read(dbh, &value) in a read level, then *out = value;
 * below it 0 with *out untouched. */
template <class T>
tbs_status_t enhanced_read(vob_vob_h_t vobh, const char *routine, int line, T *out,
                           db_status_t (*read)(db_db_h_t, T *)) {
    bool enhanced = false;
    // Below the enhanced level the status here is TBS_ST_OK, so the caller sees success with *out
    // unchanged and must preset it.
    if (const tbs_status_t status = is_enhanced(vobh, &enhanced); status != TBS_ST_OK || !enhanced) return status;
    // The value is read into a local and copied out only after the level ended cleanly, so a
    // failed read leaves *out untouched.
    T value{};
    const tbs_status_t status = in_read_level(vobh, routine, line, [&](db_db_h_t dbh) { return read(dbh, &value); });
    if (status == TBS_ST_OK) *out = value;
    return status;
}

/* A flag of the VOB object; false when it cannot be read. */
bool vob_flag_set(vob_vob_h_t vobh, vob_object_flags_t mask) {
    tbs_dbid_t vob_object = 0;
    int set = 0;
    // The && chain stops at the first failure. A lookup error, a zero VOB object or an unset flag
    // all give false, and errors are not passed on, so the enabled checks return 0 for both "off"
    // and "unreadable".
    return map_get_wk_obj(vobh, MAP_WKOBJ_VOB, &vob_object) == TBS_ST_OK && vob_object != 0 &&
           obj_get_flag(vobh, vob_object, mask, &set) == TBS_ST_OK && set != 0;
}

/* Copies text into a caller's buffer (skipped when it has no room given); false when it
 * does not fit, after the internal error. */
bool copy_out(const char *text, size_t size, char *buffer, int line) {
    // A zero size or a null buffer means the caller does not want this text.
    if (size == 0 || buffer == nullptr) return true;
    if (strutl_cpy_buf(size, buffer, text) != 0) {
        tbs_log_int_error(kTag, _tbs_cmsg_tbs_msg_table_adr(), TBS_MSG_TOO_LONG, kSource, line, 0);
        return false;
    }
    return true;
}

}  // namespace

namespace ob_vob {

tbs_status_t ReadLevel::fail(db_status_t db_status, int line) {
    // Both trace lines are printed only at trace level 1. The status, the level's token and the
    // line then go to vob_db_failure, whose result is returned.
    if (imsg_should_trace(kTag, 1)) {
        imsg_print_shared(IMSG_TRACE, kTag, _vob_vob_msg_table_adr(), VOB_MSG_FAILURE_IN, routine_, kSource, line);
        if (db_status == DB_NOT_FOUND) {
            imsg_print_shared(IMSG_TRACE, kTag, _vob_vob_msg_table_adr(), VOB_MSG_ABORT_NOT_FOUND, routine_);
        }
    }
    return vob_db_failure(vobh_, &token_, db_status, kTag, kSource, line);
}

}  // namespace ob_vob

extern "C" tbs_status_t ob_get_gen_num(vob_vob_h_t vobh, vob_gen_num_t *gen_num) {
    return in_read_level(vobh, "ob_get_gen_num", __LINE__,
                         [&](db_db_h_t dbh) { return db_get_db_gen_num(dbh, gen_num); });
}

extern "C" tbs_status_t ob_get_time(vob_vob_h_t vobh, struct timeval *time) {
    ob_trace_called(kTag, "ob_get_time");
    vobsvr_handle_t *server = nullptr;
    if (const tbs_status_t status = map_get_vobsvrh(vobh, &server); status != TBS_ST_OK) return status;
    return vobsvr_get_time(server, time);
}

extern "C" tbs_status_t ob_view_get_info(vob_vob_h_t vobh, tbs_dbid_t view, size_t host_size, char *host,
                                         size_t path_size, char *path, tbs_uuid_t *uuid) {
    // The view's host and path are read into locals of the library's sizes and copied to the
    // caller only after the read succeeds. If the host fits but the path does not, host has
    // already been written when TBS_ST_NAME_TOO_LONG returns.
    char view_host[OB_VIEW_HOST_SIZE] = "";
    char view_path[OB_VIEW_PATH_SIZE] = "";
    tbs_uuid_t view_uuid{};
    const tbs_status_t status = in_read_level(vobh, "ob_view_get_info", __LINE__, [&](db_db_h_t dbh) {
        return db_view_get(dbh, view, &view_uuid, sizeof view_host, view_host, sizeof view_path, view_path);
    });
    if (status != TBS_ST_OK) return status;
    if (!copy_out(view_host, host_size, host, __LINE__) || !copy_out(view_path, path_size, path, __LINE__)) {
        return TBS_ST_NAME_TOO_LONG;
    }
    // The uuid is optional; a null pointer skips it.
    if (uuid != nullptr) *uuid = view_uuid;
    return TBS_ST_OK;
}

extern "C" tbs_status_t ob_view_uuid_to_view(vob_vob_h_t vobh, const tbs_uuid_t *uuid, tbs_dbid_t *view) {
    ob_trace_called(kTag, "ob_view_uuid_to_view");
    *view = 0;
    ReadLevel level(vobh, "ob_view_uuid_to_view", DB_AREA_MAIN);
    if (const tbs_status_t status = level.start(); status != TBS_ST_OK) return status;
    db_dbid_t found = 0;
    const db_status_t db_status = db_view_find(level.dbh(), uuid, &found);
    // A missing view is not a database failure. The level ends normally and TBS_ST_NOT_FOUND is
    // returned, unless ending fails, and *view stays 0.
    if (db_status == DB_NOT_FOUND) {
        const tbs_status_t status = level.end();
        return status != TBS_ST_OK ? status : TBS_ST_NOT_FOUND;
    }
    if (db_status != DB_OK) return level.fail(db_status, __LINE__);
    *view = found;
    return level.end();
}

namespace {

// none means the VOB object has no lock record. all means it is locked with no user list.
// all_but_some means its lock lists users (nusers_count > 0).
enum class ObjLock { none, all, all_but_some };

/* The VOB object's lock and the main area's lock, in one read level on area 1. */
tbs_status_t read_main_locks(vob_vob_h_t vobh, ObjLock *object, bool *main_locked) {
    ReadLevel level(vobh, "ob_is_locked", DB_AREA_MAIN);
    if (const tbs_status_t status = level.start(); status != TBS_ST_OK) return status;
    tbs_dbid_t vob_object = 0;
    if (const tbs_status_t status = map_get_wk_obj(vobh, MAP_WKOBJ_VOB, &vob_object); status != TBS_ST_OK) {
        // These failures carry a tbs status rather than a db status, so the level is aborted
        // rather than passed to fail().
        level.abort();
        return status;
    }
    vob_lock_info_t lock{};
    const tbs_status_t read = obj_get_lock(vobh, vob_object, STG_AREA_HEAP, &lock);
    // TBS_ST_NOT_FOUND from obj_get_lock means the object is unlocked. A found lock's info is
    // freed once its user count is read.
    if (read == TBS_ST_OK) {
        *object = lock.nusers_count > 0 ? ObjLock::all_but_some : ObjLock::all;
        ob_free_lock_info(vobh, &lock);
    } else if (read == TBS_ST_NOT_FOUND) {
        *object = ObjLock::none;
    } else {
        level.abort();
        return read;
    }
    tbs_boolean_t locked = 0;
    if (const db_status_t db_status = db_area_get_lock(level.dbh(), DB_AREA_MAIN, &locked); db_status != DB_OK) {
        return level.fail(db_status, __LINE__);
    }
    *main_locked = locked != 0;
    return level.end();
}

tbs_status_t read_do_area_lock(vob_vob_h_t vobh, bool *do_locked) {
    // The DO-links area is read in its own read level, separate from the main area.
    ReadLevel level(vobh, "ob_is_locked", DB_AREA_DO_LINKS);
    if (const tbs_status_t status = level.start(); status != TBS_ST_OK) return status;
    tbs_boolean_t locked = 0;
    if (const db_status_t db_status = db_area_get_lock(level.dbh(), DB_AREA_DO_LINKS, &locked); db_status != DB_OK) {
        return level.fail(db_status, __LINE__);
    }
    *do_locked = locked != 0;
    return level.end();
}

void warn(int index) { imsg_print(IMSG_WARNING, _ob_vob_msg_table_adr(), index); }

}  // namespace

extern "C" tbs_status_t ob_is_locked(vob_vob_h_t vobh, int report, int *inconsistent, int *locked) {
    ob_trace_called(kTag, "ob_is_locked");
    ObjLock object = ObjLock::none;
    bool main_locked = false;
    bool do_locked = false;
    if (const tbs_status_t status = read_main_locks(vobh, &object, &main_locked); status != TBS_ST_OK) return status;
    if (const tbs_status_t status = read_do_area_lock(vobh, &do_locked); status != TBS_ST_OK) return status;
    bool consistent = false;
    // For none, both areas must be unlocked; for all, both must be locked; for all_but_some, the
    // two areas only need to agree. For example, all with main locked and DO unlocked gives
    // inconsistent 1 and locked 0.
    switch (object) {
        case ObjLock::none: consistent = !main_locked && !do_locked; break;
        case ObjLock::all: consistent = main_locked && do_locked; break;
        case ObjLock::all_but_some: consistent = main_locked == do_locked; break;
    }
    *inconsistent = consistent ? 0 : 1;
    *locked = consistent && object != ObjLock::none ? 1 : 0;
    // *locked is 1 only when the state is consistent and the object holds a lock of either kind.
    // With report, the warnings describe the object, the main area and the DO area, then add the
    // unlock hint.
    if (report && !consistent) {
        warn(OB_MSG_NOT_LOCKED_CONSISTENTLY);
        warn(object == ObjLock::all_but_some ? OB_MSG_VOB_OBJ_LOCKED_SOME
             : object == ObjLock::all        ? OB_MSG_VOB_OBJ_LOCKED
                                             : OB_MSG_VOB_OBJ_UNLOCKED);
        warn(main_locked ? OB_MSG_MAIN_AREA_LOCKED : OB_MSG_MAIN_AREA_UNLOCKED);
        warn(do_locked ? OB_MSG_DO_AREA_LOCKED : OB_MSG_DO_AREA_UNLOCKED);
        warn(OB_MSG_UNLOCK_HINT);
    }
    return TBS_ST_OK;
}

extern "C" tbs_status_t ob_is_partially_locked(vob_vob_h_t vobh, int *locked) {
    ob_trace_called(kTag, "ob_is_partially_locked");
    *locked = 0;
    tbs_dbid_t vob_object = 0;
    if (const tbs_status_t status = map_get_wk_obj(vobh, MAP_WKOBJ_VOB, &vob_object); status != TBS_ST_OK) {
        return status;
    }
    vob_lock_info_t lock{};
    // Any lock record counts, including a full lock, and the area locks are not read. No record
    // gives 0 with TBS_ST_OK, and after a lock is found the status of freeing its info is
    // returned.
    const tbs_status_t status = obj_get_lock(vobh, vob_object, STG_AREA_HEAP, &lock);
    if (status == TBS_ST_NOT_FOUND) return TBS_ST_OK;
    if (status != TBS_ST_OK) return status;
    *locked = 1;
    return ob_free_lock_info(vobh, &lock);
}

extern "C" int ob_atomic_checkin_enabled(vob_vob_h_t vobh) {
    return vob_flag_set(vobh, OBJ_FLAG_ENABLE_ATOMIC_CI) ? 1 : 0;
}

extern "C" int ob_srfm_enabled(vob_vob_h_t vobh) { return vob_flag_set(vobh, OBJ_FLAG_SRFM) ? 1 : 0; }

extern "C" tbs_status_t ob_is_mod_master_enabled(vob_vob_h_t vobh, int *enabled) {
    ob_trace_called(kTag, "ob_is_mod_master_enabled");
    *enabled = 0;
    ReadLevel level(vobh, "ob_is_mod_master_enabled", DB_AREA_MAIN);
    if (const tbs_status_t status = level.start(); status != TBS_ST_OK) return status;
    tbs_dbid_t vob_object = 0;
    tbs_status_t status = map_get_wk_obj(vobh, MAP_WKOBJ_VOB, &vob_object);
    if (status == TBS_ST_OK) status = obj_get_flag(vobh, vob_object, OBJ_FLAG_MOD_MASTER, enabled);
    if (status != TBS_ST_OK) {
        level.abort();
        return status;
    }
    return level.end();
}

extern "C" tbs_status_t ob_evil_twin_get_info(vob_vob_h_t vobh, vob_evil_twin_info_t *info) {
    // These three reads return TBS_ST_OK without touching the output below feature level 7, so
    // callers must preset it.
    return enhanced_read(vobh, "ob_evil_twin_get_info", __LINE__, info, db_vob_evil_twin_get_info);
}

extern "C" tbs_status_t ob_get_min_client_flevel(vob_vob_h_t vobh, int *level) {
    return enhanced_read(vobh, "ob_get_min_client_flevel", __LINE__, level, db_vob_get_min_client_fl);
}

extern "C" tbs_status_t ob_get_vob_owner_db(vob_vob_h_t vobh, credutl_sid_credentials_t *owner) {
    return enhanced_read(vobh, "ob_get_vob_owner_db", __LINE__, owner, db_vob_get_vob_owner);
}

extern "C" tbs_status_t ob_get_schema_version(vob_vob_h_t vobh, long *schema_version, long *second) {
    ob_trace_called(kTag, "ob_get_schema_version");
    const char *host = nullptr;
    const char *global = nullptr;
    const char *db_path = nullptr;
    // Only the host is used here. The database path is copied into a local buffer of
    // FILEUTL_MAX_PNAME, and a longer path gives TBS_ST_NAME_TOO_LONG.
    if (const tbs_status_t status = map_get_fsname(vobh, &host, &global); status != TBS_ST_OK) return status;
    if (const tbs_status_t status = map_get_stg_item_name(vobh, MAP_STG_ITEM_DB, 0, 1, &db_path);
        status != TBS_ST_OK) {
        return status;
    }
    char path[FILEUTL_MAX_PNAME];
    if (strutl_cpy_buf(sizeof path, path, db_path) != 0) return TBS_ST_NAME_TOO_LONG;
    if (const db_status_t db_status = db_get_schema_version(host, path, schema_version, second); db_status != DB_OK) {
        // No read level is open, so vob_db_failure gets a null token.
        return vob_db_failure(vobh, nullptr, db_status, kTag, kSource, __LINE__);
    }
    return TBS_ST_OK;
}

extern "C" tbs_status_t ob_get_max_feature_level(vob_vob_h_t vobh, int *level) {
    ob_trace_called(kTag, "ob_get_max_feature_level");
    long schema = 0;
    long second = 0;
    if (const tbs_status_t status = ob_get_schema_version(vobh, &schema, &second); status != TBS_ST_OK) return status;
    *level = schema == kOldSchema ? 5 : 9;
    return TBS_ST_OK;
}

namespace {

enum class Exists { yes, no, failed };

/* Stats path; a failure other than a missing file prints message 25. */
Exists stat_dir(const char *path) {
    struct stat status {};
    if (fileutl_stat(path, &status) == 0) return Exists::yes;
    // A missing path, or a prefix that is not a directory, counts as absent and prints nothing.
    if (errno == ENOENT || errno == ENOTDIR) return Exists::no;
    imsg_print(IMSG_ERROR, _tbs_cmsg_tbs_msg_table_adr(), TBS_MSG_CANT_ACCESS, path, imsg_strerror(errno));
    return Exists::failed;
}

/* The usage of path with flags into *size. */
bool usage(const char *path, int flags, double *size) { return fileutl_du(path, flags, size) == 0; }

tbs_status_t db_size(vob_vob_h_t vobh, double *size) {
    const char *global = nullptr;
    const char *host = nullptr;
    // A missing global storage name is reported as TBS_ST_FAILED rather than as the map status.
    if (const tbs_status_t status = map_get_fsname(vobh, &host, &global); status != TBS_ST_OK || global == nullptr) {
        return TBS_ST_FAILED;
    }
    char db_dir[FILEUTL_MAX_PNAME];
    char reformat_dir[FILEUTL_MAX_PNAME];
    char shadow_dir[FILEUTL_MAX_PNAME];
    const char *leaf = nullptr;
    // The three paths are global\<db leaf>, global\<reformat leaf> and <db dir>\shadow. Overflow
    // of any buffer fails the call.
    if (map_get_stg_item_leaf_name(MAP_STG_ITEM_DB, &leaf) != TBS_ST_OK ||
        strutl_concat(sizeof db_dir, db_dir, global, "\\", leaf, nullptr) != 0 ||
        map_get_stg_item_leaf_name(ob_vob::kStgItemReformat, &leaf) != TBS_ST_OK ||
        strutl_concat(sizeof reformat_dir, reformat_dir, global, "\\", leaf, nullptr) != 0 ||
        std::snprintf(shadow_dir, sizeof shadow_dir, "%s%c%s", db_dir, '\\', "shadow") >=
            static_cast<int>(sizeof shadow_dir)) {
        return TBS_ST_FAILED;
    }
    switch (stat_dir(db_dir)) {
        case Exists::failed: return TBS_ST_FAILED;
        // With no database directory, the size is that of the reformat directory if it exists;
        // otherwise the call fails.
        case Exists::no:
            return stat_dir(reformat_dir) == Exists::yes && usage(reformat_dir, FILEUTL_DU_TREE | FILEUTL_DU_DIRS, size)
                       ? TBS_ST_OK
                       : TBS_ST_FAILED;
        case Exists::yes: break;
    }
    if (!usage(db_dir, FILEUTL_DU_TREE | FILEUTL_DU_DIRS, size)) return TBS_ST_FAILED;
    switch (stat_dir(shadow_dir)) {
        case Exists::failed: return TBS_ST_FAILED;
        case Exists::no: return TBS_ST_OK;
        case Exists::yes: break;
    }
    double shadow = 0;
    // The shadow tree is measured without FILEUTL_DU_DIRS and subtracted. For example, a database
    // usage of 100 with a shadow usage of 30 gives 70.
    if (!usage(shadow_dir, FILEUTL_DU_TREE, &shadow)) return TBS_ST_FAILED;
    *size -= shadow;
    return TBS_ST_OK;
}

}  // namespace

extern "C" tbs_status_t ob_get_db_size(vob_vob_h_t vobh, double *size) {
    ob_trace_called(kTag, "ob_get_db_size");
    *size = 0;
    const tbs_status_t status = db_size(vobh, size);
    // A failure after a partial sum, such as a shadow that could not be measured, still reports 0.
    if (status != TBS_ST_OK) *size = 0;
    return status;
}
