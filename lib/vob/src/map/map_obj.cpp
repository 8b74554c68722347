// Cached object reads and the well-known objects: the common frame of a read (trace,
// cache, read level, failure report), the reads themselves and the feature level.
#include <cstring>

#include "dbwirelib/db_admin.h"
#include "dbwirelib/db_admin_procs.h"
#include "dbwirelib/db_object_procs.h"
#include "dbwirelib/db_process_model_procs.h"
#include "dbwirelib/db_transaction_procs.h"
#include "dbwirelib/db_version_procs.h"
#include "dbwirelib/dbrpc.h"
#include "kssvclib/hash.h"
#include "kssvclib/stg.h"
#include "map_internal.h"
#include "map_read.h"
#include "map_slots.h"
#include "tbssvclib/tbs_ids.h"
#include "vobstorlib/map_db.h"
#include "vobstorlib/map_obj.h"
#include "vobstorlib/ob.h"
#include "vobstorlib/utl.h"

using map_internal::Inhibit;
using map_internal::note_save;
using map_internal::slot_insert;
using map_internal::slot_lookup;
using map_read::check_kind;
using map_read::ReadLevel;
using map_read::trace_called;

namespace {

// Transaction info older than this many seconds is marked stale and refreshed by
// map_get_feature_level; for example, info from time 1000 is stale at 1301.
constexpr int kStaleSeconds = 300;
// Values of vobh->obj_info_state for the quick info read. Once it is missing (DB_INCOMPATIBLE),
// the quick read is never tried again on that handle.
constexpr int kQuickUnknown = 0;
constexpr int kQuickMissing = 1;
constexpr int kQuickPresent = 2;

// The meta type each well-known index is looked up under.
constexpr vob_mtype_t kWkobjMtypes[MAP_WKOBJ_MAX + 1] = {
    0,  1,  2,  14, 13, 13, 13, 13, 13, 20, 20, 15, 15, 16, 12, 12, 12, 2,  13, 13, 18, 24, 0,  16,
    16, 16, 16, 16, 16, 16, 16, 16, 16, 28, 27, 16, 16, 29, 29, 29, 29, 32, 32, 31, 31, 29, 30, 30,
    30, 30, 30, 13, 0,  13, 31, 27, 27, 27, 27, 32, 32, 27, 27, 27, 28, 28, 16, 16, 16, 16, 15, 13,
    13, 13, 13, 20, 16, 15, 13, 13, 43, 44, 0,  0,  0,  0,  0,
};

// The version-to-element and version-to-branch reads.
using VersionProc = db_status_t (*)(db_db_h_t, ks_uint32_t, db_dbid_t *);

// Shared body of the two version reads. member picks which hash cache of the handle is used, and
// save_kind is passed to note_save. version 0 is invalid, and the object must be one of three
// version meta types. A cache hit returns at once; otherwise proc reads through a ReadLevel and
// the value is cached.
tbs_status_t version_read(vob_vob_h_t vobh, map_hash_cache_t vob_vob_h_t_struct::*member, unsigned save_kind,
                          VersionProc proc, const char *routine, tbs_dbid_t version, tbs_dbid_t *answer) {
    trace_called(routine);
    MAP_CHECK_VOBH(vobh);
    map_hash_cache_t &cache = vobh->*member;
    *answer = 0;
    if (version == 0) {
        return vob_read::invalid_arg(map_read::kModule, routine, __LINE__, TBS_ST_FAILED);
    }
    constexpr vob_mtype_t kVersions[] = {VOB_MTYPE_DIR_VERSION, VOB_MTYPE_DO_VERSION, VOB_MTYPE_VERSION};
    if (const tbs_status_t status = check_kind(vobh, version, routine, kVersions); status != TBS_ST_OK) {
        return status;
    }
    // A disabled cache is never consulted, but the probe is still counted.
    if (!cache.enabled) {
        ++cache.probes;
    } else if (map_internal::hash_cache_lookup(vobh, cache, version, answer, sizeof *answer)) {
        return TBS_ST_OK;
    }
    ReadLevel level(vobh, routine);
    if (const tbs_status_t status = level.start(); status != TBS_ST_OK) {
        return status;
    }
    db_dbid_t value = 0;
    if (const db_status_t db_status = proc(level.dbh(), version, &value); db_status != DB_OK) {
        return level.fail(db_status, __LINE__);
    }
    if (cache.enabled) {
        Inhibit inhibit;
        // The table is created on the first save. If creation or entry fails, the value is still
        // returned, only uncached.
        if (cache.table == nullptr) {
            cache.table = hash_int_create(32, sizeof(tbs_dbid_t));
        }
        void *slot = nullptr;
        if (cache.table != nullptr && hash_int_enter(cache.table, version, &slot) >= 0) {
            std::memcpy(slot, &value, sizeof value);
            note_save(vobh, save_kind);
        }
    }
    *answer = value;
    // *answer is already set, but the status returned is whatever level.end reports.
    return level.end();
}

}  // namespace

// A zero in vobh->wkobj means not yet loaded. A database NOT_FOUND ends the level with *dbid 0 and
// caches nothing, so later calls read again.
extern "C" tbs_status_t map_get_wk_obj(vob_vob_h_t vobh, int index, tbs_dbid_t *dbid) {
    trace_called("map_get_wk_obj");
    MAP_CHECK_VOBH(vobh);
    *dbid = 0;
    if (index < 0 || index > MAP_WKOBJ_MAX) {
        return vob_read::invalid_arg(map_read::kModule, "map_get_wk_obj", __LINE__, TBS_ST_FAILED);
    }
    ++vobh->wkobj_probes;
    if (vobh->wkobj[index] != 0) {
        ++vobh->wkobj_hits;
        *dbid = vobh->wkobj[index];
        return TBS_ST_OK;
    }
    // Every cache miss reads under its own ReadLevel, and the level is ended or failed on each
    // path below.
    ReadLevel level(vobh, "map_get_wk_obj");
    if (const tbs_status_t status = level.start(); status != TBS_ST_OK) {
        return status;
    }
    db_dbid_t value = 0;
    const db_status_t db_status = db_get_wk_obj(level.dbh(), static_cast<ks_uint32_t>(index), &value);
    if (db_status == DB_NOT_FOUND) {
        return level.end();
    }
    if (db_status != DB_OK) {
        MAP_INT_ERROR(31, index);
        return level.fail(db_status, __LINE__);
    }
    {
        Inhibit inhibit;
        vobh->wkobj[index] = value;
        note_save(vobh, map_internal::SAVE_WKOBJ);
    }
    *dbid = value;
    return level.end();
}

// Reverse lookup of a well-known object. It scans the indexes whose meta type equals mtype,
// loading each uncached one. The ReadLevel starts only when a read is needed. The first index
// whose cached dbid equals dbid goes to *index, and *index stays 0 when none matches.
extern "C" tbs_status_t map_find_wk_obj(vob_vob_h_t vobh, tbs_dbid_t dbid, vob_mtype_t mtype, int *index) {
    trace_called("map_find_wk_obj");
    MAP_CHECK_VOBH(vobh);
    *index = 0;
    ReadLevel level(vobh, "map_find_wk_obj");
    for (int slot = 0; slot <= MAP_WKOBJ_MAX; ++slot) {
        if (kWkobjMtypes[slot] != mtype) {
            continue;
        }
        ++vobh->wkobj_probes;
        if (vobh->wkobj[slot] != 0) {
            ++vobh->wkobj_hits;
        } else {
            if (!level.started()) {
                if (const tbs_status_t status = level.start(); status != TBS_ST_OK) {
                    return status;
                }
            }
            db_dbid_t value = 0;
            const db_status_t db_status = db_get_wk_obj(level.dbh(), static_cast<ks_uint32_t>(slot), &value);
            // A NOT_FOUND index is skipped without caching, and the scan goes on.
            if (db_status != DB_OK && db_status != DB_NOT_FOUND) {
                MAP_INT_ERROR(31, slot);
                return level.fail(db_status, __LINE__);
            }
            if (db_status == DB_OK) {
                Inhibit inhibit;
                vobh->wkobj[slot] = value;
                note_save(vobh, map_internal::SAVE_WKOBJ);
            }
        }
        // dbid 0 never matches, so asking for 0 scans and loads every index of that meta type.
        if (vobh->wkobj[slot] == dbid && dbid != 0) {
            *index = slot;
            break;
        }
    }
    // The level is ended only if some read started it.
    return level.started() ? level.end() : TBS_ST_OK;
}

// A null output pointer means that field is not wanted. When every wanted field is cached, nothing
// is read and *from_db is 0. Otherwise one read fills all four fields and refreshes all four
// caches.
extern "C" tbs_status_t map_obj_get_info_general(vob_vob_h_t vobh, tbs_dbid_t dbid, vob_object_flags_t *flags,
                                                 vob_mtype_t *mtype, tbs_dbid_t *type, tbs_oid_t *oid, int *from_db) {
    trace_called("map_obj_get_info_general");
    MAP_CHECK_VOBH(vobh);
    if (dbid == 0) {
        return vob_read::invalid_arg(map_read::kModule, "map_obj_get_info_general", __LINE__, TBS_ST_FAILED);
    }
    // Cached values, in the order flag word, oid, meta type, type; the first miss stops.
    vob_object_flags_t flags_value = 0;
    vob_mtype_t mtype_value = 0;
    tbs_dbid_t type_value = 0;
    tbs_oid_t oid_value = TBS_OID_NULL;
    // Short-circuit evaluation stops at the first miss, so the caches after it are not probed.
    bool all_cached = (flags == nullptr ||
                       map_internal::hash_cache_lookup(vobh, vobh->objflags_cache, dbid, &flags_value,
                                                       sizeof flags_value)) &&
                      (oid == nullptr || map_internal::oid_cache_lookup(vobh, dbid, &oid_value)) &&
                      (mtype == nullptr ||
                       map_internal::hash_cache_lookup(vobh, vobh->mtype_cache, dbid, &mtype_value,
                                                       sizeof mtype_value)) &&
                      (type == nullptr ||
                       map_internal::hash_cache_lookup(vobh, vobh->objtype_cache, dbid, &type_value, sizeof type_value));
    if (all_cached) {
        if (flags != nullptr) *flags = flags_value;
        if (mtype != nullptr) *mtype = mtype_value;
        if (type != nullptr) *type = type_value;
        if (oid != nullptr) *oid = oid_value;
        if (from_db != nullptr) *from_db = 0;
        return TBS_ST_OK;
    }
    if (from_db != nullptr) *from_db = 1;
    // Outputs are zeroed before the read so that a failed read leaves zeros. The locals are reset
    // because the cache probes may have filled some of them.
    if (flags != nullptr) *flags = 0;
    if (mtype != nullptr) *mtype = 0;
    if (type != nullptr) *type = 0;
    if (oid != nullptr) *oid = TBS_OID_NULL;
    flags_value = 0;
    mtype_value = 0;
    type_value = 0;
    oid_value = TBS_OID_NULL;

    ReadLevel level(vobh, "map_obj_get_info_general");
    bool read = false;
    // The quick read is skipped inside a transaction or once it is known to be missing. It uses a
    // handle from map_get_dbh directly rather than starting the ReadLevel.
    if (!vobh->trans_on && vobh->obj_info_state != kQuickMissing) {
        db_db_h_t dbh = nullptr;
        if (const tbs_status_t status = map_get_dbh(vobh, 1, 0, &dbh); status != TBS_ST_OK) {
            return status;
        }
        const db_status_t db_status = db_obj_get_info_quick(dbh, dbid, &flags_value, &mtype_value, &type_value, &oid_value);
        if (db_status == DB_INCOMPATIBLE) {
            vobh->obj_info_state = kQuickMissing;
        } else if (db_status == DB_OK) {
            vobh->obj_info_state = kQuickPresent;
            read = true;
        } else {
            // Any other quick-read error returns TBS_ST_FAILED without going through level.fail.
            return TBS_ST_FAILED;
        }
    }
    if (!read) {
        if (const tbs_status_t status = level.start(); status != TBS_ST_OK) {
            return status;
        }
        const db_status_t db_status =
            db_obj_get_info(level.dbh(), dbid, &flags_value, &mtype_value, &type_value, &oid_value);
        if (db_status != DB_OK) {
            return level.fail(db_status, __LINE__);
        }
    }
    // All four caches are refreshed even when the caller asked for one field.
    map_objflags_cache_save(vobh, dbid, flags_value);
    map_objtype_cache_save(vobh, dbid, type_value);
    map_mtype_cache_save(vobh, dbid, mtype_value);
    tbs_oid_t held = TBS_OID_NULL;
    // The oid is saved only when it is absent from the cache or differs from the cached one.
    if (!map_internal::oid_cache_lookup(vobh, dbid, &held) || !tbs_oid_eq(&held, &oid_value)) {
        map_oid_cache_save(vobh, dbid, &oid_value);
    }
    if (flags != nullptr) *flags = flags_value;
    if (mtype != nullptr) *mtype = mtype_value;
    if (type != nullptr) *type = type_value;
    if (oid != nullptr) *oid = oid_value;
    // The level was started only on the slow path.
    return level.started() ? level.end() : TBS_ST_OK;
}

extern "C" tbs_status_t map_obj_get_info(vob_vob_h_t vobh, tbs_dbid_t dbid, vob_object_flags_t *flags,
                                         vob_mtype_t *mtype, tbs_dbid_t *type, tbs_oid_t *oid) {
    return map_obj_get_info_general(vobh, dbid, flags, mtype, type, oid, nullptr);
}

// These wrappers each ask for one field and pass null for the others, so only that field's cache
// decides whether a read happens.
extern "C" tbs_status_t map_obj_get_mtype(vob_vob_h_t vobh, tbs_dbid_t dbid, vob_mtype_t *mtype) {
    return map_obj_get_info_general(vobh, dbid, nullptr, mtype, nullptr, nullptr, nullptr);
}

extern "C" tbs_status_t map_obj_get_mtype_general(vob_vob_h_t vobh, tbs_dbid_t dbid, vob_mtype_t *mtype,
                                                  int *from_db) {
    return map_obj_get_info_general(vobh, dbid, nullptr, mtype, nullptr, nullptr, from_db);
}

extern "C" tbs_status_t map_obj_get_flags(vob_vob_h_t vobh, tbs_dbid_t dbid, vob_object_flags_t *flags) {
    return map_obj_get_info_general(vobh, dbid, flags, nullptr, nullptr, nullptr, nullptr);
}

extern "C" tbs_status_t map_obj_get_type(vob_vob_h_t vobh, tbs_dbid_t dbid, tbs_dbid_t *type) {
    return map_obj_get_info_general(vobh, dbid, nullptr, nullptr, type, nullptr, nullptr);
}

namespace {

// read_through skips the cache lookup but still saves the value it reads, so a fresh read replaces
// a cached oid.
tbs_status_t get_oid(vob_vob_h_t vobh, tbs_dbid_t dbid, tbs_oid_t *oid, bool read_through, const char *routine) {
    trace_called(routine);
    MAP_CHECK_VOBH(vobh);
    *oid = TBS_OID_NULL;
    if (dbid == 0) {
        return vob_read::invalid_arg(map_read::kModule, routine, __LINE__, TBS_ST_FAILED);
    }
    if (!read_through && map_internal::oid_cache_lookup(vobh, dbid, oid)) {
        return TBS_ST_OK;
    }
    ReadLevel level(vobh, routine);
    if (const tbs_status_t status = level.start(); status != TBS_ST_OK) {
        return status;
    }
    tbs_oid_t value = TBS_OID_NULL;
    if (const db_status_t db_status = db_obj_get_oid(level.dbh(), dbid, &value); db_status != DB_OK) {
        return level.fail(db_status, __LINE__);
    }
    map_oid_cache_save(vobh, dbid, &value);
    *oid = value;
    return level.end();
}

}  // namespace

extern "C" tbs_status_t map_obj_get_oid(vob_vob_h_t vobh, tbs_dbid_t dbid, tbs_oid_t *oid) {
    return get_oid(vobh, dbid, oid, false, "map_obj_get_oid");
}

extern "C" tbs_status_t map_obj_get_oid_readthru(vob_vob_h_t vobh, tbs_dbid_t dbid, tbs_oid_t *oid) {
    return get_oid(vobh, dbid, oid, true, "map_obj_get_oid_readthru");
}

// A null pointer or the null oid is invalid. A cache hit by oid returns at once. When any of the
// three info caches is enabled, the combined read is used so that those caches are filled by the
// same call.
extern "C" tbs_status_t map_obj_oid_to_dbid(vob_vob_h_t vobh, const tbs_oid_t *oid, tbs_dbid_t *dbid) {
    trace_called("map_obj_oid_to_dbid");
    MAP_CHECK_VOBH(vobh);
    *dbid = 0;
    if (oid == nullptr || tbs_oid_eq(oid, &TBS_OID_NULL)) {
        return vob_read::invalid_arg(map_read::kModule, "map_obj_oid_to_dbid", __LINE__, TBS_ST_FAILED);
    }
    if (map_internal::oid_cache_lookup_dbid(vobh, oid, dbid)) {
        return TBS_ST_OK;
    }
    ReadLevel level(vobh, "map_obj_oid_to_dbid");
    if (const tbs_status_t status = level.start(); status != TBS_ST_OK) {
        return status;
    }
    const bool with_info = vobh->objflags_cache.enabled || vobh->mtype_cache.enabled || vobh->objtype_cache.enabled;
    db_dbid_t value = 0;
    vob_object_flags_t flags = 0;
    vob_mtype_t mtype = 0;
    db_dbid_t type = 0;
    const db_status_t db_status = with_info ? db_obj_oid_get_info(level.dbh(), oid, &value, &flags, &mtype, &type)
                                            : db_obj_oid_to_dbid(level.dbh(), oid, &value);
    if (db_status == DB_NOT_FOUND) {
        // The status of level.end is dropped here; the caller always sees NOT_FOUND.
        level.end();
        return TBS_ST_NOT_FOUND;
    }
    if (db_status != DB_OK) {
        return level.fail(db_status, __LINE__);
    }
    if (with_info) {
        map_objflags_cache_save(vobh, value, flags);
        map_objtype_cache_save(vobh, value, type);
        map_mtype_cache_save(vobh, value, mtype);
    }
    map_oid_cache_save(vobh, value, oid);
    *dbid = value;
    return level.end();
}

// The cache is a fixed array, newest entry first, matched on domain and identity text. A read
// result goes in at the front, and the oldest entry is dropped. If the identity cannot be copied,
// nothing is cached, but the result is still returned.
extern "C" tbs_status_t map_get_userobj(vob_vob_h_t vobh, tbs_dbid_t domain, const char *identity, tbs_dbid_t *user) {
    trace_called("map_get_userobj");
    MAP_CHECK_VOBH(vobh);
    *user = 0;
    if (identity == nullptr) {
        return vob_read::invalid_arg(map_read::kModule, "map_get_userobj", __LINE__, TBS_ST_FAILED);
    }
    auto &cache = vobh->userobj_cache;
    if (cache.enabled) {
        ++cache.probes;
        for (const map_userobj_slot_t &slot : cache.slots) {
            if (slot.name != nullptr && slot.domain == domain && std::strcmp(slot.name, identity) == 0) {
                ++cache.hits;
                *user = slot.user;
                return TBS_ST_OK;
            }
        }
    }
    ReadLevel level(vobh, "map_get_userobj");
    if (const tbs_status_t status = level.start(); status != TBS_ST_OK) {
        return status;
    }
    db_dbid_t value = 0;
    const db_status_t db_status = db_user_lookup_identity(level.dbh(), domain, identity, &value);
    if (db_status == DB_NOT_FOUND) {
        level.end();
        return TBS_ST_NOT_FOUND;
    }
    if (db_status != DB_OK) {
        return level.fail(db_status, __LINE__);
    }
    if (cache.enabled) {
        char *copy = stg_strdup(identity);
        if (copy != nullptr) {
            Inhibit inhibit;
            constexpr std::size_t count = sizeof cache.slots / sizeof cache.slots[0];
            // The oldest entry's name is freed before the shift overwrites its slot.
            stg_free(cache.slots[count - 1].name);
            // The source and destination overlap, so memmove is needed; every entry moves back one
            // place.
            std::memmove(&cache.slots[1], &cache.slots[0], (count - 1) * sizeof cache.slots[0]);
            cache.slots[0] = {domain, copy, value};
            note_save(vobh, map_internal::SAVE_USEROBJ);
        }
    }
    *user = value;
    return level.end();
}

// The result is cached only after level.end succeeds. The value is returned in every case, with
// end's status.
extern "C" tbs_status_t map_get_master(vob_vob_h_t vobh, tbs_dbid_t object, tbs_dbid_t *master) {
    trace_called("map_get_master");
    MAP_CHECK_VOBH(vobh);
    *master = 0;
    if (object == 0) {
        return vob_read::invalid_arg(map_read::kModule, "map_get_master", __LINE__, TBS_ST_FAILED);
    }
    uint32_t held = 0;
    if (slot_lookup(vobh->master_cache, object, &held)) {
        *master = held;
        return TBS_ST_OK;
    }
    ReadLevel level(vobh, "map_get_master");
    if (const tbs_status_t status = level.start(); status != TBS_ST_OK) {
        return status;
    }
    db_dbid_t value = 0;
    const db_status_t db_status = db_obj_get_master(level.dbh(), object, &value);
    if (db_status == DB_NOT_FOUND) {
        level.end();
        return TBS_ST_NOT_FOUND;
    }
    if (db_status != DB_OK) {
        return level.fail(db_status, __LINE__);
    }
    const tbs_status_t status = level.end();
    if (status == TBS_ST_OK && vobh->master_cache.enabled) {
        Inhibit inhibit;
        slot_insert(vobh->master_cache, map_slot_t{object, value});
        note_save(vobh, map_internal::SAVE_MASTER);
    }
    *master = value;
    return status;
}

extern "C" tbs_status_t map_ver_get_elem(vob_vob_h_t vobh, tbs_dbid_t version, tbs_dbid_t *element) {
    // Each wrapper passes its own cache member, save kind and database procedure to version_read.
    return version_read(vobh, &vob_vob_h_t_struct::verelem_cache, map_internal::SAVE_VERELEM, db_ver_get_elem, "map_ver_get_elem", version, element);
}

extern "C" tbs_status_t map_ver_get_branch(vob_vob_h_t vobh, tbs_dbid_t version, tbs_dbid_t *branch) {
    return version_read(vobh, &vob_vob_h_t_struct::verbranch_cache, map_internal::SAVE_VERBRANCH, db_ver_get_branch, "map_ver_get_branch", version, branch);
}

// The object must be a replica. The computed mode goes into a per-handle hash table created on
// first use, with no enabled flag to check. preserve_all wins over preserve_perms, and the second
// flag is read only when the feature level is at least 4.
extern "C" tbs_status_t map_replica_get_fk_preserve(vob_vob_h_t vobh, tbs_dbid_t replica, int *mode) {
    trace_called("map_replica_get_fk_preserve");
    MAP_CHECK_VOBH(vobh);
    *mode = MAP_PRESERVE_NONE;
    if (replica == 0) {
        return vob_read::invalid_arg(map_read::kModule, "map_replica_get_fk_preserve", __LINE__, TBS_ST_FAILED);
    }
    constexpr vob_mtype_t kReplica[] = {VOB_MTYPE_REPLICA};
    if (const tbs_status_t status = check_kind(vobh, replica, "map_replica_get_fk_preserve", kReplica);
        status != TBS_ST_OK) {
        return status;
    }
    // If the table cannot be created, nothing is cached and each call reads again.
    if (vobh->preserve_modes == nullptr) {
        vobh->preserve_modes = hash_int_create(8, sizeof(int));
    }
    if (vobh->preserve_modes != nullptr) {
        if (const void *held = hash_int_lookup(vobh->preserve_modes, replica)) {
            std::memcpy(mode, held, sizeof *mode);
            return TBS_ST_OK;
        }
    }
    ReadLevel level(vobh, "map_replica_get_fk_preserve");
    if (const tbs_status_t status = level.start(); status != TBS_ST_OK) {
        return status;
    }
    int preserve_all = 0;
    int preserve_perms = 0;
    int feature_level = 0;
    tbs_status_t status = obj_get_flag(vobh, replica, 0x100u, &preserve_all);
    if (status == TBS_ST_OK) {
        status = map_get_feature_level(vobh, &feature_level);
    }
    if (status == TBS_ST_OK && feature_level >= 4) {
        status = obj_get_flag(vobh, replica, 0x10000u, &preserve_perms);
    }
    if (status != TBS_ST_OK) {
        // These failures are tbs statuses, not database statuses, so the level is aborted rather
        // than passed to level.fail.
        level.abort();
        return status;
    }
    const int computed = preserve_all ? MAP_PRESERVE_ALL : preserve_perms ? MAP_PRESERVE_PERMS : MAP_PRESERVE_NOT;
    if (vobh->preserve_modes != nullptr) {
        Inhibit inhibit;
        void *slot = nullptr;
        if (hash_int_enter(vobh->preserve_modes, replica, &slot) >= 0) {
            std::memcpy(slot, &computed, sizeof computed);
            note_save(vobh, map_internal::SAVE_PRESERVE);
        }
    }
    *mode = computed;
    return level.end();
}

extern "C" tbs_status_t map_get_feature_level(vob_vob_h_t vobh, int *level) {
    MAP_CHECK_VOBH(vobh);
    // Staleness is judged only while a database session exists. With no session, the info is
    // always refreshed.
    if (vobh->db_session != nullptr) {
        if (map_internal::now_seconds() > vobh->trans_info_time + kStaleSeconds) {
            vobh->trans_info_stale = 1;
        }
    }
    if (vobh->db_session == nullptr || vobh->trans_info_stale) {
        if (const tbs_status_t status = map_internal::refresh_trans_info(vobh); status != TBS_ST_OK) {
            return status;
        }
    }
    *level = vobh->feature_level;
    map_internal::trace(3, "feature level is %d\n", *level);
    return TBS_ST_OK;
}

// The pool's kind is copied before db_pool_free_info releases the info, then cached in the slot
// cache when it is enabled.
extern "C" tbs_status_t map_pool_get_poolkind(vob_vob_h_t vobh, tbs_dbid_t pool, int *pool_kind) {
    trace_called("map_pool_get_poolkind");
    MAP_CHECK_VOBH(vobh);
    *pool_kind = 0;
    if (pool == 0) {
        return vob_read::invalid_arg(map_read::kModule, "map_pool_get_poolkind", __LINE__, TBS_ST_FAILED);
    }
    uint32_t held = 0;
    if (slot_lookup(vobh->poolkind_cache, pool, &held)) {
        *pool_kind = static_cast<int>(held);
        return TBS_ST_OK;
    }
    ReadLevel level(vobh, "map_pool_get_poolkind");
    if (const tbs_status_t status = level.start(); status != TBS_ST_OK) {
        return status;
    }
    vob_pool_info_t info{};
    if (const db_status_t db_status = db_pool_get_info(level.dbh(), pool, &info); db_status != DB_OK) {
        return level.fail(db_status, __LINE__);
    }
    const int kind = static_cast<int>(info.kind);
    db_pool_free_info(level.dbh(), &info);
    if (vobh->poolkind_cache.enabled) {
        Inhibit inhibit;
        slot_insert(vobh->poolkind_cache, map_slot_t{pool, static_cast<uint32_t>(kind)});
        note_save(vobh, map_internal::SAVE_POOLKIND);
    }
    *pool_kind = kind;
    return level.end();
}

extern "C" vob_mtype_t map_wk_obj_mtype(int index) {
    // Indexes outside 0 to MAP_WKOBJ_MAX give meta type 0 instead of reading past the table.
    return index >= 0 && index <= MAP_WKOBJ_MAX ? kWkobjMtypes[index] : vob_mtype_t{0};
}
