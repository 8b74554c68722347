// Reads of one object by dbid.
#include "../read_frame.h"
#include "dbwirelib/db_object_procs.h"
#include "dbwirelib/db_trigger_procs.h"
#include "dbwirelib/db_version_procs.h"
#include "vobstorlib/map_cred.h"
#include "vobstorlib/map_mode.h"
#include "vobstorlib/utl.h"
#include "../ob/ob_internal.h"
#include "obj_batch.h"
#include "vobstorlib/map_db.h"
#include "vobstorlib/map_obj.h"
#include "vobstorlib/obj.h"

namespace {

// Tag for traces and database-failure reports from this file.
constexpr const char *kTag = "vob/obj";
constexpr const char *kSource = "lib/vob/obj";
// Module identity that every vob_read::Level here opens with.
constexpr vob_read::Module kModule{kTag, kSource};

// Reports a database failure, closes a broken session and aborts the level; the status.
tbs_status_t db_failure(vob_vob_h_t vobh, db_db_h_t *token, db_status_t db_status, int line) {
    // Adds this file's tag and source to vob_db_failure.
    return vob_db_failure(vobh, token, db_status, kTag, kSource, line);
}

// The three version meta types, which obj_get_elem and obj_get_branch resolve through the map
// layer.
bool is_version(vob_mtype_t mtype) {
    return mtype == VOB_MTYPE_DIR_VERSION || mtype == VOB_MTYPE_DO_VERSION || mtype == VOB_MTYPE_VERSION;
}

}  // namespace

extern "C" tbs_status_t obj_exists(vob_vob_h_t vobh, tbs_dbid_t dbid, int *exists) {
    ob_trace_called(kTag, "obj_exists");
    *exists = 0;
    // start must succeed before level.dbh() is used; each path then leaves through end, abort or
    // fail_db.
    vob_read::Level level(vobh, kModule, "obj_exists");
    if (const tbs_status_t status = level.start(); status != TBS_ST_OK) return status;
    vob_mtype_t mtype = 0;
    const db_status_t db_status = db_obj_get_mtype(level.dbh(), dbid, &mtype);
    // Only a missing dbid is an answer; any other database status fails the level.
    if (db_status != DB_OK && db_status != DB_DBID_NOT_FOUND) {
        return level.fail_db(db_status, __LINE__);
    }
    *exists = db_status == DB_OK ? 1 : 0;
    return level.end();
}

extern "C" tbs_status_t obj_get_mtypes(vob_vob_h_t vobh, const tbs_dbid_t *dbids, int count, vob_mtype_t *mtypes) {
    ob_trace_called(kTag, "obj_get_mtypes");
    // Zeroed first so every entry is defined even if the batch stops early; the second callback
    // resets entry i to 0.
    for (int i = 0; i < count; ++i) mtypes[i] = 0;
    return obj_batch_reads(
        vobh, dbids, count, [&](int i) { return map_obj_get_mtype(vobh, dbids[i], &mtypes[i]); },
        [&](int i) { mtypes[i] = 0; });
}

extern "C" tbs_status_t obj_find_wkobj(vob_vob_h_t vobh, tbs_dbid_t dbid, int *index) {
    ob_trace_called(kTag, "obj_find_wkobj");
    // Rejects a null handle, a zero dbid or a null index before any read.
    if (vobh == nullptr || dbid == 0 || index == nullptr) {
        OB_INT_ERROR(kTag, kSource, TBS_MSG_INVALID_ARG, "obj_find_wkobj");
        return TBS_ST_INVALID_ARG;
    }
    *index = 0;
    int predefined = 0;
    // Only predefined objects are looked up as well-known: a non-predefined object succeeds with
    // index 0, and a failed flag read returns its status.
    if (const tbs_status_t status = obj_get_flag(vobh, dbid, OBJ_FLAG_PREDEFINED, &predefined);
        status != TBS_ST_OK || !predefined) {
        return status;
    }
    vob_mtype_t mtype = 0;
    if (const tbs_status_t status = map_obj_get_mtype(vobh, dbid, &mtype); status != TBS_ST_OK) return status;
    return map_find_wk_obj(vobh, dbid, mtype, index);
}

extern "C" tbs_status_t obj_is_slink(vob_vob_h_t vobh, tbs_dbid_t dbid, int *is) {
    ob_trace_called(kTag, "obj_is_slink");
    *is = 0;
    vob_mtype_t mtype = 0;
    if (const tbs_status_t status = map_obj_get_mtype(vobh, dbid, &mtype); status != TBS_ST_OK) return status;
    *is = mtype == VOB_MTYPE_SYMLINK ? 1 : 0;
    return TBS_ST_OK;
}

extern "C" tbs_status_t obj_get_nodeid(vob_vob_h_t vobh, tbs_dbid_t node, tbs_dbid_t *out) {
    (void)vobh;
    ob_trace_called(kTag, "obj_get_nodeid");
    *out = node;
    return TBS_ST_OK;
}

extern "C" tbs_status_t obj_get_elem(vob_vob_h_t vobh, tbs_dbid_t dbid, tbs_dbid_t *element) {
    ob_trace_called(kTag, "obj_get_elem");
    *element = 0;
    vob_read::Level level(vobh, kModule, "obj_get_elem");
    if (const tbs_status_t status = level.start(); status != TBS_ST_OK) return status;
    vob_mtype_t mtype = 0;
    tbs_status_t status = map_obj_get_mtype(vobh, dbid, &mtype);
    if (status == TBS_ST_OK) {
        // An element is its own element.
        if (mtype == VOB_MTYPE_DIR_ELEM || mtype == VOB_MTYPE_FILE_ELEM) {
            *element = dbid;
        } else if (is_version(mtype)) {
            status = map_ver_get_elem(vobh, dbid, element);
        } else if (mtype == VOB_MTYPE_BRANCH) {
            db_dbid_t answer = 0;
            // A branch's element is read through the level's session; a database failure ends the
            // level through fail_db.
            if (const db_status_t db_status = db_branch_get_elem(level.dbh(), dbid, &answer); db_status != DB_OK) {
                return level.fail_db(db_status, __LINE__);
            }
            *element = answer;
        }
    }
    // Other meta types fall through with element 0 and succeed; a failed mtype or version lookup
    // zeroes the output and aborts the level.
    if (status != TBS_ST_OK) {
        *element = 0;
        level.abort();
        return status;
    }
    return level.end();
}

extern "C" tbs_status_t obj_get_branch(vob_vob_h_t vobh, tbs_dbid_t dbid, tbs_dbid_t *branch) {
    ob_trace_called(kTag, "obj_get_branch");
    *branch = 0;
    vob_read::Level level(vobh, kModule, "obj_get_branch");
    if (const tbs_status_t status = level.start(); status != TBS_ST_OK) return status;
    vob_mtype_t mtype = 0;
    tbs_status_t status = map_obj_get_mtype(vobh, dbid, &mtype);
    if (status == TBS_ST_OK) {
        if (is_version(mtype)) {
            // Other meta types leave branch 0 and succeed.
            status = map_ver_get_branch(vobh, dbid, branch);
        } else if (mtype == VOB_MTYPE_BRANCH) {
            *branch = dbid;
        }
    }
    if (status != TBS_ST_OK) {
        *branch = 0;
        level.abort();
        return status;
    }
    return level.end();
}

extern "C" tbs_status_t obj_oids_to_dbids(vob_vob_h_t vobh, const tbs_oid_t *oids, int count, tbs_dbid_t *dbids) {
    ob_trace_called(kTag, "obj_oids_to_dbids");
    vob_read::Level level(vobh, kModule, "obj_oids_to_dbids");
    if (const tbs_status_t status = level.start(); status != TBS_ST_OK) return status;
    int further = 0;
    // Converts count oids into the caller's dbids array; the further count is not used.
    if (const db_status_t db_status = db_obj_oids_to_dbids(level.dbh(), oids, count, dbids, &further); db_status != DB_OK) {
        return level.fail_db(db_status, __LINE__);
    }
    return level.end();
}

extern "C" tbs_status_t obj_get_lock(vob_vob_h_t vobh, tbs_dbid_t dbid, stg_area_t area, vob_lock_info_t *lock) {
    ob_trace_called(kTag, "obj_get_lock");
    db_db_h_t token = nullptr;
    // Opens its own read transaction instead of a Level, so each exit must end or abort token
    // itself.
    if (const tbs_status_t status = map_db_start_trans(vobh, DB_AREA_MAIN, DB_INTENT_READ, &token);
        status != TBS_ST_OK) {
        return status;
    }
    vob_lock_info_t answer{};
    vob_object_flags_t flags = 0;
    const db_status_t db_status = db_obj_get_lock_info(token, dbid, &answer, &flags);
    // Missing lock info ends the transaction normally and reports TBS_ST_NOT_FOUND, unless ending
    // it failed.
    if (db_status == DB_NOT_FOUND) {
        const tbs_status_t status = map_db_end_trans(vobh, &token);
        return status != TBS_ST_OK ? status : TBS_ST_NOT_FOUND;
    }
    if (db_status != DB_OK) return db_failure(vobh, &token, db_status, __LINE__);
    // The obsolete bit comes from the object flags read with the lock.
    answer.obsolete = (flags & OBJ_FLAG_OBSOLETE) != 0 ? 1 : 0;
    // For an area other than the heap the user names are copied into that area: with 3 users, a
    // 3-pointer array and 3 string copies, stopping at the first failed allocation.
    if (area != STG_AREA_HEAP && answer.nusers_count > 0) {
        auto **names = static_cast<char **>(stg_alloc(area, answer.nusers_count * sizeof(char *)));
        bool copied = names != nullptr;
        for (u_int i = 0; copied && i < answer.nusers_count; ++i) {
            names[i] = stg_area_strdup(area, answer.nusers[i]);
            copied = names[i] != nullptr;
        }
        // Copies are kept aside before the heap record is released.
        const vob_lock_info_t kept{answer.nusers_count, names, answer.obsolete};
        ob_free_lock_info(vobh, &answer);  // clears the record
        if (!copied) {
            map_db_abort_trans(vobh, &token);
            return TBS_ST_FAILED;
        }
        // From here answer names the copies in area, not the heap record.
        answer = kept;
    }
    if (const tbs_status_t status = map_db_end_trans(vobh, &token); status != TBS_ST_OK) {
        // Only a heap record is freed when ending fails.
        if (area == STG_AREA_HEAP) ob_free_lock_info(vobh, &answer);
        map_db_abort_trans(vobh, &token);
        return status;
    }
    *lock = answer;
    return TBS_ST_OK;
}

extern "C" tbs_status_t obj_get_obsolete(vob_vob_h_t vobh, tbs_dbid_t dbid, int *obsolete) {
    ob_trace_called(kTag, "obj_get_obsolete");
    *obsolete = 0;
    vob_lock_info_t lock{};
    const tbs_status_t status = obj_get_lock(vobh, dbid, STG_AREA_HEAP, &lock);
    // An object without lock info counts as not obsolete.
    if (status == TBS_ST_NOT_FOUND) return TBS_ST_OK;
    if (status != TBS_ST_OK) return status;
    *obsolete = lock.obsolete ? 1 : 0;
    // The heap lock record is released, and that status becomes the call's result.
    return ob_free_lock_info(vobh, &lock);
}

namespace {

// Pools, types, replicas and the process objects carry names of their own.
bool is_named(vob_mtype_t mtype) {
    // Named meta types are two ranges plus two single types; every other type yields an empty
    // name.
    return (mtype >= VOB_MTYPE_POOL && mtype <= VOB_MTYPE_REPLICA_TYPE) || mtype == VOB_MTYPE_LABEL_TYPE ||
           mtype == VOB_MTYPE_REPLICA || (mtype >= VOB_MTYPE_ACTIVITY_TYPE && mtype <= 44);
}

}  // namespace

extern "C" tbs_status_t obj_get_name_sil(vob_vob_h_t vobh, tbs_dbid_t dbid, size_t size, char *buffer) {
    ob_trace_called(kTag, "obj_get_name_sil");
    vob_read::Level level(vobh, kModule, "obj_get_name_sil");
    if (const tbs_status_t status = level.start(); status != TBS_ST_OK) return status;
    // The buffer is emptied first, so every success without a name returns an empty string.
    if (size > 0) buffer[0] = '\0';
    tbs_status_t status = TBS_ST_OK;
    int exists = 0;
    // A zero dbid skips the lookup and leaves exists 0, so the call succeeds with an empty name,
    // as it does for a missing object.
    if (dbid != 0) status = obj_exists(vobh, dbid, &exists);
    vob_mtype_t mtype = 0;
    if (status == TBS_ST_OK && exists) status = map_obj_get_mtype(vobh, dbid, &mtype);
    if (status == TBS_ST_OK && exists && is_named(mtype)) status = map_obj_get_name(vobh, dbid, size, buffer);
    if (status != TBS_ST_OK) {
        if (size > 0) buffer[0] = '\0';
        level.abort();
        return status;
    }
    return level.end();
}

namespace {

// The selector kind of a process object in a VOB of type 2; 0 keeps the ordinary kind.
tbs_status_t process_selector_kind(vob_vob_h_t vobh, tbs_dbid_t dbid, vob_mtype_t mtype, int *kind) {
    *kind = 0;
    // An activity's kind depends on which well-known type it has; the other listed meta types map
    // directly to a kind.
    switch (mtype) {
    case VOB_MTYPE_ACTIVITY: {
        tbs_dbid_t type = 0;
        int index = 0;
        if (const tbs_status_t status = map_obj_get_type(vobh, dbid, &type); status != TBS_ST_OK) return status;
        // The activity's type is looked up as a well-known object, whose index picks the kind
        // below.
        if (const tbs_status_t status = obj_find_wkobj(vobh, type, &index); status != TBS_ST_OK) return status;
        switch (index) {
        case 34: *kind = 18; break;
        case 55: *kind = 34; break;
        case 56: *kind = 35; break;
        case 57: *kind = 36; break;
        // Several indexes share one kind.
        case 58: case 62: case 63: *kind = 37; break;
        case 61: *kind = 38; break;
        // An unlisted index keeps 0, so the ordinary kind stands.
        default: break;
        }
        return TBS_ST_OK;
    }
    case 33: *kind = 39; break;
    case 35: *kind = 38; break;
    case 36: *kind = 34; break;
    case 37: *kind = 35; break;
    case 38: *kind = 18; break;
    case 39: *kind = 36; break;
    case 40: case 42: *kind = 37; break;
    case 41: *kind = 39; break;
    default: break;
    }
    return TBS_ST_OK;
}

}  // namespace

extern "C" tbs_status_t obj_get_selector_kind(vob_vob_h_t vobh, tbs_dbid_t dbid, int *kind) {
    ob_trace_called(kTag, "obj_get_selector_kind");
    // Rejects a null handle, a zero dbid or a null kind before any read.
    if (vobh == nullptr || dbid == 0 || kind == nullptr) {
        OB_INT_ERROR(kTag, kSource, TBS_MSG_INVALID_ARG, "obj_get_selector_kind");
        return TBS_ST_INVALID_ARG;
    }
    *kind = 0;
    vob_mtype_t mtype = 0;
    if (const tbs_status_t status = map_obj_get_mtype(vobh, dbid, &mtype); status != TBS_ST_OK) return status;
    // Only the VOB, hyperlink and named meta types have a selector kind; any other is logged as
    // unsupported and fails.
    if (mtype != VOB_MTYPE_VOB && mtype != VOB_MTYPE_HLINK && !is_named(mtype)) {
        tbs_log_int_error("vob", _vob_vob_msg_table_adr(), VOB_MSG_OP_NOT_SUPPORTED, kSource, __LINE__, 0,
                          "obj_get_selector_kind", utl_mtype_to_str(mtype));
        return TBS_ST_FAILED;
    }
    int ordinary = utl_mtype_to_objsel_kind(mtype);
    // A zero kind from utl_mtype_to_objsel_kind is reported as an internal error.
    if (ordinary == 0) {
        OB_INT_ERROR("vob", kSource, TBS_MSG_INTERNAL);
        return TBS_ST_FAILED;
    }
    int vob_type = 0;
    if (const tbs_status_t status = map_get_vob_type(vobh, &vob_type); status != TBS_ST_OK) return status;
    // Only in a VOB of type 2 can a process kind replace the ordinary one; a zero from
    // process_selector_kind keeps it.
    if (vob_type == 2) {
        int process = 0;
        if (const tbs_status_t status = process_selector_kind(vobh, dbid, mtype, &process); status != TBS_ST_OK) {
            return status;
        }
        if (process != 0) ordinary = process;
    }
    *kind = ordinary;
    return TBS_ST_OK;
}
