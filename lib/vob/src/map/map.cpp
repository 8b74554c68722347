// The open-VOB handle and the process-wide registry of handles: creation and release, the
// oid hash, registration from known strings, the registry, a storage directory or a tag,
// the identity and pathname getters, pool directories and maps, and the mode setters.
#include <cstdarg>
#include <cstring>
#include <string>

#include <strings.h>

#include "dbwirelib/dbrpc.h"
#include "kssvclib/clock.h"
#include "kssvclib/fileutl.h"
#include "kssvclib/hash.h"
#include "kssvclib/hvthread.h"
#include "kssvclib/list.h"
#include "kssvclib/pfm.h"
#include "kssvclib/rt.h"
#include "kssvclib/stg.h"
#include "kssvclib/strutl.h"
#include "map_internal.h"
#include "ntcompatlib/unix_nt.h"
#include "tbssvclib/tbs_ids.h"
#include "vobstorlib/acc.h"
#include "vobstorlib/map_mount.h"
#include "vobstorlib/ob.h"
#include "vobstorlib/vobsvr.h"
#include "xdrlib/locd.h"
#include "xdrlib/poolmap.h"
#include "xdrlib/rgy.h"

namespace {

// A handle's registry strings are reused without a new lookup for up to this many seconds after
// rgy_time. Example: rgy_time 1000 gives a fresh handle at 1060 and a new lookup at 1061, because
// the test is <=.
constexpr int64_t kRgyRefreshSeconds = 60;
constexpr std::size_t kHostSize = 64;
// Size of the local pathname buffers used by the registry lookups and getters below.
constexpr std::size_t kPnameSize = FILEUTL_MAX_PNAME;
// A local storage pathname equal to this text is skipped as a display name by
// map_get_any_vob_name.
constexpr const char *kNoGpath = "<no-gpath>";
// Indexed by pool kind. Entry 0 is null, so map_get_pool_dir_pname checks the range before
// indexing.
constexpr const char *kPoolLeaves[MAP_POOL_KIND_COUNT] = {nullptr, "s", "d", "c"};

// Created on the first map_new_vobinfo. Each handle is appended on creation and removed by
// map_free_vobinfo; it is null until the first handle is made.
list_t *handles = nullptr;
// One table holds both replica uuids and VOB oids as 16-byte keys. It is created only by an
// entering call to hash_slot.
hash_table_t *oid_hash = nullptr;

/* A record of the oid hash: the key, then the handle. */
struct HashRecord {
    unsigned char key[16];
    // Cleared to null by map_unhash_vobinfo while the record itself stays in the table, so lookups
    // treat a null handle as not found.
    vob_vob_h_t vobh;
};

/* Keeps interrupts inhibited for its lifetime. */
struct Inhibited {
    // Scope guard: interrupts are inhibited on construction and enabled on destruction. Copying is
    // deleted so each inhibit gets exactly one enable.
    Inhibited() { pfm_inhibit(); }
    ~Inhibited() { pfm_enable(); }
    Inhibited(const Inhibited &) = delete;
    Inhibited &operator=(const Inhibited &) = delete;
};

struct LibraryLock {
    // Scope guard for the library's critical section, entered on construction and left on
    // destruction.
    LibraryLock() { hvthread_enter_critical_section(); }
    ~LibraryLock() { hvthread_leave_critical_section(); }
    LibraryLock(const LibraryLock &) = delete;
    LibraryLock &operator=(const LibraryLock &) = delete;
};

bool is_empty(const char *text) { return text == nullptr || *text == '\0'; }

// The slot owns its string: the old value is freed, and a null value leaves the slot null rather
// than duplicating.
void replace_string(char **slot, const char *value) {
    stg_free(*slot);
    *slot = value != nullptr ? stg_strdup(value) : nullptr;
}

// Frees the cached pool directory pathnames, so the next map_get_pool_dir_pname rebuilds them from
// the current local storage pathname.
void clear_pool_dirs(vob_vob_h_t vobh) {
    for (char *&pname : vobh->pool_dir_pnames) {
        stg_free(pname);
        pname = nullptr;
    }
}

// With create false, a missing table or key gives null and nothing is created. With create true,
// the table is made on demand and hash_flen_enter supplies the key's record, or null when it
// returns a negative value.
HashRecord *hash_slot(const void *key, bool create) {
    if (oid_hash == nullptr) {
        if (!create) {
            return nullptr;
        }
        oid_hash = hash_flen_create(20, sizeof(HashRecord), 0, 16);
        if (oid_hash == nullptr) {
            return nullptr;
        }
    }
    if (!create) {
        return static_cast<HashRecord *>(hash_flen_lookup(oid_hash, key));
    }
    void *record = nullptr;
    return hash_flen_enter(oid_hash, key, &record) < 0 ? nullptr : static_cast<HashRecord *>(record);
}

tbs_status_t default_region(int quiet, char *region, std::size_t size) {
    // Prints the no-default-region message with the status text unless quiet, and passes the
    // registry's status back.
    const tbs_status_t status = rgy_get_default_region(size, region);
    if (status != TBS_ST_OK) {
        map_error(quiet, MAP_MSG_NO_DEFAULT_REGION, imsg_strerror(status));
    }
    return status;
}

/* The open-VOB access check of registration; 1063 with the message when refused. */
tbs_status_t check_access(vob_vob_h_t vobh, int quiet) {
    int allowed = 0;
    // If the check itself fails, that status is returned here without this function's own message.
    if (const tbs_status_t status = acc_check_open_vob(vobh, quiet, &allowed); status != TBS_ST_OK) {
        return status;
    }
    if (allowed) {
        return TBS_ST_OK;
    }
    if (!quiet) {
        char tag[kPnameSize];
        // The tag lookup runs quietly so its failure adds no message of its own; the message then
        // names the VOB by its oid text instead.
        if (map_get_default_vobtag_by_oid(&vobh->vob_oid, 1, sizeof tag, tag) == TBS_ST_OK) {
            imsg_print(IMSG_ERROR, _vob_vob_msg_table_adr(), VOB_MSG_NOT_ACCESSIBLE_TAG, tag);
        } else {
            imsg_print(IMSG_ERROR, _vob_vob_msg_table_adr(), VOB_MSG_NOT_ACCESSIBLE_OID,
                       map_internal::oid_text(&vobh->vob_oid));
        }
    }
    return TBS_ST_NO_PERMISSION;
}

/* The handle registered for this VOB through this local storage pathname, if any. */
vob_vob_h_t find_by_stg_pname(const tbs_oid_t &vob_oid, const char *stg_pname) {
    // Linear scan of every registered handle. A match needs the same VOB oid and a local storage
    // pathname equal to stg_pname as judged by fileutl_pname_equal.
    list_cursor_t cursor = 0;
    while (auto *vobh = static_cast<vob_vob_h_t>(list_next(handles, &cursor))) {
        if (tbs_oid_eq(&vobh->vob_oid, &vob_oid) && vobh->local_stg_pname != nullptr &&
            fileutl_pname_equal(vobh->local_stg_pname, stg_pname)) {
            return vobh;
        }
    }
    return nullptr;
}

}  // namespace

namespace map_internal {

// Null until the first handle has been created.
list_t *handle_list() { return handles; }

const char *oid_text(const tbs_oid_t *oid) {
    // Each thread has its own buffer, and the thread's next call overwrites it. Two results of
    // this function used in one call's arguments would show the same text.
    thread_local char text[TBS_ID_STR_SIZE];
    return tbs_oid_to_str(oid, text);
}

const char *uuid_text(const tbs_uuid_t *uuid) {
    thread_local char text[TBS_ID_STR_SIZE];
    return tbs_uuid_to_str(uuid, text);
}

}  // namespace map_internal

void map_error(int quiet, int index, ...) {
    // quiet suppresses the message entirely. Otherwise the variadic arguments are forwarded to the
    // map catalog format at index, so they must match that format's conversions.
    if (quiet) {
        return;
    }
    va_list args;
    va_start(args, index);
    imsg_vprint(IMSG_ERROR, _map_vob_msg_table_adr(), index, args);
    va_end(args);
}

extern "C" int map_check_vobh(vob_vob_h_t vobh, const char *source, int line) {
    // A null handle and one whose magic is wrong are both logged with the caller's source and
    // line, and yield 0. map_free_vobinfo and the failed path of map_new_vobinfo clear magic
    // before freeing.
    if (vobh == nullptr) {
        tbs_log_int_error(MAP_TAG, _map_vob_msg_table_adr(), MAP_MSG_NULL_VOBH, source, line, 0);
        return 0;
    }
    if (vobh->magic != VOB_VOBH_MAGIC) {
        tbs_log_int_error(MAP_TAG, _map_vob_msg_table_adr(), MAP_MSG_INVALID_VOBH, source, line, 0,
                          reinterpret_cast<unsigned long>(vobh));
        return 0;
    }
    return 1;
}

extern "C" vob_vob_h_t map_new_vobinfo(void) {
    auto *vobh = static_cast<vob_vob_h_t>(stg_malloc(sizeof(vob_vob_h_t_struct)));
    if (vobh == nullptr) {
        return nullptr;
    }
    // Zeroing first means every field not set below starts as 0 or null, including strings,
    // timers, sessions and pool directories.
    std::memset(vobh, 0, sizeof *vobh);
    vobh->magic = VOB_VOBH_MAGIC;
    vobh->generation = -1;
    vobh->idle_timeout_enabled = 1;
    vobh->owner_sids.user = CREDUTL_SID_NOBODY;
    vobh->owner_sids.group = CREDUTL_SID_NOBODY_GROUP;
    // The owner starts as the nobody sids with ids -1, the same state map_clear_vob_owner
    // restores.
    vobh->owner_ids.uid = -1;
    vobh->owner_ids.gid = -1;
    vobh->whole_creds_supported = 1;
    map_internal::init_caches(vobh);
    Inhibited inhibited;
    // The handle list is created on first use, under the interrupt guard, together with the
    // append.
    if (handles == nullptr) {
        handles = list_create(LIST_KIND_POINTER, 0);
    }
    // If the list cannot be created or the append fails, the handle's magic is cleared, its memory
    // freed and null returned.
    if (handles == nullptr || list_append(handles, vobh) != TBS_ST_OK) {
        vobh->magic = 0;
        stg_free(vobh);
        return nullptr;
    }
    return vobh;
}

extern "C" void map_free_vobinfo(vob_vob_h_t vobh) {
    // An invalid or null handle is logged by map_check_vobh and otherwise ignored.
    if (!map_check_vobh(vobh, MAP_SOURCE, __LINE__)) {
        return;
    }
    // Timer callbacks run only under the library lock: holding it waits for one that runs on
    // the handle now (the idle close clears the handle's timer before it closes), and keeps
    // the others off until the handle is gone.
    LibraryLock library;
    Inhibited inhibited;
    // The handle leaves the list first. The oid hash is not touched here; map_unregister_vob
    // clears both hash slots before calling this.
    list_remove(handles, vobh);
    // Timers must not fire on a freed handle, and its session goes with it.
    rt_unsched(vobh->idle_timer);
    rt_unsched(vobh->op_group_timer);
    vobh->idle_timer = vobh->op_group_timer = 0;
    if (vobh->db_session != nullptr) {
        // The suspension held on the session is released before the database is closed.
        map_internal::release_suspension(vobh);
        db_close_db(vobh->db_session);
        vobh->db_session = nullptr;
    }
    if (vobh->vobsvr != nullptr) {
        vobsvr_free_handle(vobh->vobsvr);
        vobh->vobsvr = nullptr;
    }
    // Disabling all caches comes before the explicit flushes of the element and branch caches,
    // which keep entries while switched off.
    map_all_cache_action(vobh, MAP_CACHE_DISABLE, 0);
    // Switching the version caches off keeps their entries: empty them.
    map_ver_get_elem_cache_action(vobh, MAP_CACHE_FLUSH);
    map_ver_get_branch_cache_action(vobh, MAP_CACHE_FLUSH);
    // The credentialed reads claim their caches' owners even while the caches are off.
    for (credutl_whole_credentials_t *owner : {&vobh->objperm_cache.owner, &vobh->name_owner, &vobh->fstat_owner}) {
        credutl_free_whole_credentials(owner);
    }
    // Each owned string is freed and its slot nulled, so nothing in the handle still points at
    // freed text while the rest is released.
    for (char **slot : {&vobh->host, &vobh->global_stg_pname, &vobh->local_stg_pname, &vobh->mount_dir_pname,
                        &vobh->tag, &vobh->current_domain_name}) {
        stg_free(*slot);
        *slot = nullptr;
    }
    clear_pool_dirs(vobh);
    map_clear_poolmaps(vobh);
    hash_delete_ht(vobh->preserve_modes);
    // magic is cleared before the memory is freed, so a later map_check_vobh on this pointer fails
    // the magic test.
    vobh->magic = 0;
    stg_free(vobh);
}

extern "C" void map_hash_vobinfo(vob_vob_h_t vobh, const tbs_uuid_t *replica_oid, const tbs_oid_t *vob_oid) {
    Inhibited inhibited;
    // The replica slot always ends up holding this handle. A different handle already there is
    // reported as an internal error and then overwritten.
    HashRecord *replica_slot = hash_slot(replica_oid->bytes, true);
    if (replica_slot == nullptr) {
        vob_read::internal_error(map_internal::kModule, __LINE__);
        return;
    }
    if (replica_slot->vobh != nullptr && replica_slot->vobh != vobh) {
        vob_read::internal_error(map_internal::kModule, __LINE__);
    }
    replica_slot->vobh = vobh;
    // The VOB slot prefers a handle with a mount directory. A different held handle with one is
    // kept when the new handle has none. Example: held has a mount directory and the new one has
    // an empty one, so the slot keeps held; otherwise the new handle replaces it.
    HashRecord *vob_slot = hash_slot(vob_oid->bytes, true);
    if (vob_slot == nullptr) {
        vob_read::internal_error(map_internal::kModule, __LINE__);
        return;
    }
    const vob_vob_h_t held = vob_slot->vobh;
    if (held != nullptr && held != vobh && is_empty(vobh->mount_dir_pname) && !is_empty(held->mount_dir_pname)) {
        return;
    }
    vob_slot->vobh = vobh;
}

extern "C" vob_vob_h_t map_find_vobinfo_by_replica(const tbs_uuid_t *replica_oid) {
    // Lookup only, so no table or record is created. A handle whose stored replica id differs from
    // the key is reported as an internal error but still returned.
    const HashRecord *slot = hash_slot(replica_oid->bytes, false);
    if (slot == nullptr || slot->vobh == nullptr) {
        return nullptr;
    }
    if (!tbs_uuid_eq(&slot->vobh->replica_oid, replica_oid)) {
        vob_read::internal_error(map_internal::kModule, __LINE__);
    }
    return slot->vobh;
}

extern "C" vob_vob_h_t map_find_vobinfo_by_vob(const tbs_oid_t *vob_oid) {
    // Same lookup by VOB oid. A mismatch between key and handle is reported, and the handle is
    // returned anyway.
    const HashRecord *slot = hash_slot(vob_oid->bytes, false);
    if (slot == nullptr || slot->vobh == nullptr) {
        return nullptr;
    }
    if (!tbs_oid_eq(&slot->vobh->vob_oid, vob_oid)) {
        vob_read::internal_error(map_internal::kModule, __LINE__);
    }
    return slot->vobh;
}

extern "C" void map_unhash_vobinfo(const tbs_uuid_t *replica_oid, const tbs_oid_t *vob_oid) {
    Inhibited inhibited;
    // Records stay in the table with a null handle, and the lookups treat that as not found.
    if (HashRecord *slot = hash_slot(replica_oid->bytes, false); slot != nullptr) {
        slot->vobh = nullptr;
    }
    if (HashRecord *slot = hash_slot(vob_oid->bytes, false); slot != nullptr) {
        slot->vobh = nullptr;
    }
}

extern "C" tbs_status_t map_set_rgy_strings(vob_vob_h_t vobh, const char *mount_dir, const char *local_stg,
                                            const char *host, const char *global_stg) {
    MAP_CHECK_VOBH(vobh);
    Inhibited inhibited;
    bool changed = false;
    // A null value leaves the field untouched and an equal value changes nothing. A different
    // value frees the old text and takes a copy of the new one. A host change also clears the
    // local-vob answer and the fsrv data. Example: host "a" then "b" resets those fields, while
    // "a" again does nothing.
    auto apply = [&](char **slot, const char *value, bool is_host) {
        if (value == nullptr) {
            return;
        }
        if (*slot != nullptr && std::strcmp(*slot, value) != 0) {
            stg_free(*slot);
            *slot = nullptr;
            changed = true;
            if (is_host) {
                vobh->local_vob_known = 0;
                vobh->local_vob = 0;
                std::memset(&vobh->fsrv, 0, sizeof vobh->fsrv);
            }
        }
        if (*slot == nullptr) {
            *slot = stg_strdup(value);
        }
    };
    apply(&vobh->mount_dir_pname, mount_dir, false);
    apply(&vobh->local_stg_pname, local_stg, false);
    apply(&vobh->host, host, true);
    apply(&vobh->global_stg_pname, global_stg, false);
    // Any changed string discards the cached pool directories, so they are rebuilt from the
    // current local storage pathname.
    if (changed) {
        clear_pool_dirs(vobh);
    }
    return TBS_ST_OK;
}

extern "C" tbs_status_t map_rgy_lookup_replica(const tbs_uuid_t *replica_uuid, char *host, size_t host_size,
                                               char *global, size_t global_size, char *local, size_t local_size,
                                               int object_rgy_only, int always_tag, int rgy_class, const char *region,
                                               int quiet) {
    char own_host[kHostSize];
    char own_global[kPnameSize];
    char own_local[kPnameSize];
    // Null host and global buffers fall back to locals, so the object-registry query can always
    // run.
    if (host == nullptr) {
        host = own_host;
        host_size = sizeof own_host;
    }
    if (global == nullptr) {
        global = own_global;
        global_size = sizeof own_global;
    }
    (void)rgy_class;
    // The object registry gives host and global path for the replica uuid; rgy_class is not used.
    tbs_status_t status = rgy_getinfo_by_uuid(RGY_CLASS_VOB_OBJECT, nullptr, 0, RGY_ITEM_REPLICA_UUID, replica_uuid,
                                              host_size, host, global_size, global, 0, nullptr, 0, nullptr);
    if (status != TBS_ST_OK) {
        map_error(quiet, MAP_MSG_OBJ_RGY_REPLICA, map_internal::uuid_text(replica_uuid), imsg_strerror(status));
        return status;
    }
    // With no local buffer, no always_tag and object_rgy_only set, the object-registry answer is
    // enough and the tag registry is not queried.
    if (local == nullptr && !always_tag && object_rgy_only) {
        return TBS_ST_OK;
    }
    if (local == nullptr) {
        local = own_local;
        local_size = sizeof own_local;
    }
    char own_region[RGY_REGION_LEN];
    // A null or empty region means the default region, and a failure there ends the lookup.
    if (is_empty(region)) {
        if ((status = default_region(quiet, own_region, sizeof own_region)) != TBS_ST_OK) {
            return status;
        }
        region = own_region;
    }
    // The tag registry gives the local path. Unless object_rgy_only is set, it also overwrites
    // host with the tag entry's host.
    status = rgy_getinfo_by_uuid(RGY_CLASS_VOB_TAG, region, 0, RGY_ITEM_REPLICA_UUID, replica_uuid,
                                 object_rgy_only ? 0 : host_size, object_rgy_only ? nullptr : host, local_size, local,
                                 0, nullptr, 0, nullptr);
    if (status != TBS_ST_OK) {
        map_error(quiet, MAP_MSG_TAG_RGY_REPLICA, map_internal::uuid_text(replica_uuid), imsg_strerror(status));
        return status;
    }
    // Any failure of fileutl_pick_path is reported as TBS_ST_NAME_TOO_LONG.
    return fileutl_pick_path(host, global, local_size, local) == TBS_ST_OK ? TBS_ST_OK : TBS_ST_NAME_TOO_LONG;
}

extern "C" tbs_status_t map_rgy_get_replica_tag_info(const char *region, const tbs_uuid_t *replica_uuid, int quiet,
                                                     char *tag, size_t tag_size, char *host, size_t host_size,
                                                     char *global, size_t global_size, int *tag_count) {
    rgy_cursor_t cursor = nullptr;
    rgy_entry_t entries[8];
    u_int count = 0;
    int total = 0;
    bool filled = false;
    tbs_status_t result = TBS_ST_NOT_FOUND;
    // Reads tag entries 8 at a time until the cursor is exhausted. Every entry is counted and
    // deleted, but only the first fills the buffers. Example: three tags give *tag_count 3 and the
    // strings of the first tag.
    do {
        const tbs_status_t status = rgy_findbyuuid_entry(RGY_CLASS_VOB_TAG, region, 0, RGY_ITEM_REPLICA_UUID,
                                                         replica_uuid, &cursor, 8, entries, &count);
        // A paging failure closes the cursor and returns that status, without writing *tag_count.
        if (status != TBS_ST_OK) {
            rgy_close_cursor(cursor);
            return status;
        }
        for (u_int i = 0; i < count; ++i) {
            ++total;
            if (!filled) {
                struct Wanted {
                    char *buffer;
                    size_t size;
                    int item;
                    int message;
                } wanted[] = {{tag, tag_size, RGY_ITEM_TAG, MAP_MSG_TAG_MOUNT_DIR},
                              {host, host_size, RGY_ITEM_HOST, MAP_MSG_TAG_HOST},
                              {global, global_size, RGY_ITEM_GLOBAL_PATH, MAP_MSG_TAG_GLOBAL_PATH}};
                result = TBS_ST_OK;
                for (const Wanted &item : wanted) {
                    // Null buffers are skipped, and after the first failed read the remaining
                    // items are skipped too. The failure is printed unless quiet.
                    if (item.buffer == nullptr || result != TBS_ST_OK) {
                        continue;
                    }
                    result = rgy_getstring_from_entry(entries[i], item.item, item.size, item.buffer);
                    if (result != TBS_ST_OK) {
                        map_error(quiet, item.message, map_internal::uuid_text(replica_uuid), imsg_strerror(result));
                    }
                }
                filled = true;
            }
            rgy_delete_entry(entries[i]);
        }
    } while (cursor != nullptr);
    if (tag_count != nullptr) {
        *tag_count = total;
    }
    // No entries gives TBS_ST_NOT_FOUND; otherwise the result of filling from the first entry is
    // returned.
    return total == 0 ? TBS_ST_NOT_FOUND : result;
}

extern "C" tbs_status_t map_rgy_find_family_replica(const char *region, const tbs_uuid_t *family_uuid, int quiet,
                                                    tbs_uuid_t *replica_uuid, int *more, char *tag, size_t tag_size,
                                                    char *host, size_t host_size, char *global, size_t global_size,
                                                    char *local, size_t local_size) {
    char own_host[kHostSize];
    char own_global[kPnameSize];
    char server_path[kPnameSize] = "";
    if (host == nullptr) {
        host = own_host;
        host_size = sizeof own_host;
    }
    if (global == nullptr) {
        global = own_global;
        global_size = sizeof own_global;
    }
    rgy_cursor_t cursor = nullptr;
    rgy_entry_t entries[100];
    u_int count = 0;
    int found = 0;
    // Scans the object registry for the family 100 entries at a time. found becomes 1 at the first
    // replica that has tag information and a host path, and 2 at a later one that also has a tag.
    do {
        const tbs_status_t status = rgy_findbyuuid_entry(RGY_CLASS_VOB_OBJECT, nullptr, 0, RGY_ITEM_FAMILY_UUID,
                                                         family_uuid, &cursor, 100, entries, &count);
        if (status != TBS_ST_OK) {
            map_error(quiet, MAP_MSG_OBJ_RGY_FAMILY, map_internal::uuid_text(family_uuid), imsg_strerror(status));
            rgy_close_cursor(cursor);
            return status;
        }
        for (u_int i = 0; i < count; ++i) {
            tbs_uuid_t candidate{};
            // Once found reaches 2, the remaining entries are only deleted, without any more
            // registry reads.
            tbs_status_t status2 = found < 2 ? rgy_getuuid_from_entry(entries[i], RGY_ITEM_REPLICA_UUID, &candidate)
                                             : TBS_ST_NOT_FOUND;
            if (found < 2 && status2 != TBS_ST_OK) {
                map_error(quiet, MAP_MSG_FAMILY_REPLICA_UUID, map_internal::uuid_text(family_uuid),
                          imsg_strerror(status2));
            }
            if (status2 == TBS_ST_OK) {
                // Only the first usable replica fills the caller's tag, host and global and is
                // stored in *replica_uuid. A failure on it leaves found at 0, so the next entry is
                // tried.
                if (found == 0) {
                    status2 = map_rgy_get_replica_tag_info(region, &candidate, quiet, tag, tag_size, host, host_size,
                                                           global, global_size, nullptr);
                    if (status2 == TBS_ST_OK) {
                        status2 = rgy_getstring_from_entry(entries[i], RGY_ITEM_HOST_PATH, sizeof server_path,
                                                           server_path);
                        if (status2 != TBS_ST_OK) {
                            map_error(quiet, MAP_MSG_FAMILY_LOCAL_PATH, map_internal::uuid_text(family_uuid),
                                      imsg_strerror(status2));
                        } else {
                            *replica_uuid = candidate;
                            found = 1;
                        }
                    }
                } else if (map_rgy_get_replica_tag_info(region, &candidate, 1, nullptr, 0, nullptr, 0, nullptr, 0,
                                                        nullptr) == TBS_ST_OK) {
                    found = 2;
                }
            }
            rgy_delete_entry(entries[i]);
        }
        // Closing the cursor early ends the scan as soon as a second replica is known.
        if (found >= 2 && cursor != nullptr) {
            rgy_close_cursor(cursor);
            cursor = nullptr;
        }
    } while (cursor != nullptr);
    if (found == 0) {
        return TBS_ST_NOT_FOUND;
    }
    // local starts as a copy of the global path, and fileutl_pick_path then chooses from host and
    // the server path. A copy that does not fit and a pick failure are both reported as
    // TBS_ST_NAME_TOO_LONG.
    if (local != nullptr) {
        if (strutl_cpy_buf(local_size, local, global) != 0 ||
            fileutl_pick_path(host, server_path, local_size, local) != TBS_ST_OK) {
            return TBS_ST_NAME_TOO_LONG;
        }
    }
    // *more is 1 only when a second replica with a tag was seen.
    if (more != nullptr) {
        *more = found > 1 ? 1 : 0;
    }
    return TBS_ST_OK;
}

extern "C" tbs_status_t map_rgy_getinfo_from_uuid(const tbs_uuid_t *replica_uuid, int quiet, size_t host_size,
                                                  char *host, size_t global_size, char *global, size_t local_size,
                                                  char *local) {
    // Asks for all three strings from the default region, with the tag registry always consulted.
    return map_rgy_lookup_replica(replica_uuid, host, host_size, global, global_size, local, local_size, 0, 1, 0,
                                  nullptr, quiet);
}

extern "C" tbs_status_t map_get_default_vobtag_by_oid(const tbs_oid_t *vob_oid, int quiet, size_t size,
                                                      char *buffer) {
    char region[RGY_REGION_LEN];
    if (const tbs_status_t status = default_region(quiet, region, sizeof region); status != TBS_ST_OK) {
        return status;
    }
    tbs_uuid_t family{};
    // The VOB oid is turned into the family uuid. The first replica of the family that has a tag
    // supplies the tag, written into buffer.
    tbs_oid_to_uuid(vob_oid, &family);
    tbs_uuid_t replica{};
    const tbs_status_t status = map_rgy_find_family_replica(region, &family, quiet, &replica, nullptr, buffer, size,
                                                            nullptr, 0, nullptr, 0, nullptr, 0);
    // The extra message names the oid only when no replica was found; other failures have already
    // printed their own.
    if (status == TBS_ST_NOT_FOUND) {
        map_error(quiet, MAP_MSG_NO_REPLICA_FOR_OID, map_internal::oid_text(vob_oid));
    }
    return status;
}

extern "C" tbs_status_t map_get_default_vobtag_by_stgpname(const char *stg_pname, int quiet, size_t size,
                                                           char *buffer) {
    tbs_oid_t vob_oid{};
    // The oid is read from the storage directory with quiet set, so only a failure later in the
    // tag lookup follows the caller's quiet flag.
    if (const tbs_status_t status = map_read_vob_oid(stg_pname, 1, &vob_oid); status != TBS_ST_OK) {
        return status;
    }
    return map_get_default_vobtag_by_oid(&vob_oid, quiet, size, buffer);
}

extern "C" tbs_status_t map_long_register_replica(const tbs_uuid_t *replica_oid, const tbs_oid_t *vob_oid,
                                                  const char *mount_dir, const char *local_stg, const char *host,
                                                  const char *global_stg, int quiet, int skip_access_check,
                                                  vob_vob_h_t *vobh) {
    *vobh = nullptr;
    // A null or all-null VOB oid is refused before any handle is looked up or made; the internal
    // error is reported only when not quiet.
    if (vob_oid == nullptr || tbs_oid_eq(vob_oid, &TBS_OID_NULL)) {
        if (!quiet) {
            vob_read::internal_error(map_internal::kModule, __LINE__);
        }
        return TBS_ST_FAILED;
    }
    Inhibited inhibited;
    // A handle already registered for the replica is reused; otherwise a new one is created and
    // hashed.
    vob_vob_h_t handle = map_find_vobinfo_by_replica(replica_oid);
    if (handle == nullptr) {
        if ((handle = map_new_vobinfo()) == nullptr) {
            return TBS_ST_NO_MEMORY;
        }
        handle->vob_oid = *vob_oid;
        handle->replica_oid = *replica_oid;
        // The mount directory is set before hashing, so map_hash_vobinfo's preference for handles
        // with a mount directory sees it.
        map_set_rgy_strings(handle, mount_dir, nullptr, nullptr, nullptr);
        map_hash_vobinfo(handle, replica_oid, vob_oid);
    }
    // Every registration restamps rgy_time and applies the given strings, of which null ones leave
    // the handle's values as they are. It then fills the pool maps.
    handle->rgy_time = unix_nt_time(nullptr);
    map_set_rgy_strings(handle, mount_dir, local_stg, host, global_stg);
    map_fill_in_poolmaps(handle, 0, nullptr);
    // When access is refused, *vobh stays null but the handle remains registered and hashed.
    if (!skip_access_check) {
        if (const tbs_status_t status = check_access(handle, quiet); status != TBS_ST_OK) {
            return status;
        }
    }
    *vobh = handle;
    return TBS_ST_OK;
}

extern "C" tbs_status_t map_register_replica_from_rgy(const tbs_uuid_t *replica_uuid, int rgy_class,
                                                      const char *region, int lookup_mode, const char *host,
                                                      const char *global, int quiet, vob_vob_h_t *vobh) {
    *vobh = nullptr;
    // For an unknown replica, the family uuid is read from the object registry first, because the
    // new handle's VOB oid is derived from it.
    vob_vob_h_t handle = map_find_vobinfo_by_replica(replica_uuid);
    tbs_uuid_t family{};
    if (handle == nullptr) {
        char text[TBS_ID_STR_SIZE];
        tbs_status_t status = rgy_getstring_by_uuid(RGY_CLASS_VOB_OBJECT, nullptr, RGY_ITEM_REPLICA_UUID,
                                                    replica_uuid, RGY_ITEM_FAMILY_UUID, sizeof text, text);
        if (status == TBS_ST_OK) {
            status = tbs_str_to_uuid(text, &family);
        }
        if (status != TBS_ST_OK) {
            // The failure message names the host and global path only when both were given and
            // non-empty.
            if (!is_empty(host) && !is_empty(global)) {
                map_error(quiet, MAP_MSG_OBJ_RGY_REPLICA_AT, map_internal::uuid_text(replica_uuid), host, global,
                          imsg_strerror(status));
            } else {
                map_error(quiet, MAP_MSG_OBJ_RGY_REPLICA, map_internal::uuid_text(replica_uuid),
                          imsg_strerror(status));
            }
            return status;
        }
    }
    // An existing handle is fresh when it has local, host and global strings and was refreshed
    // within kRgyRefreshSeconds; then no registry lookup is made.
    const bool fresh = handle != nullptr && !is_empty(handle->local_stg_pname) && !is_empty(handle->host) &&
                       !is_empty(handle->global_stg_pname) &&
                       unix_nt_time(nullptr) - handle->rgy_time <= kRgyRefreshSeconds;
    char found_host[kHostSize];
    char found_global[kPnameSize];
    char found_local[kPnameSize];
    if (!fresh) {
        // Mode 1 also fetches the local path. Any other mode asks the object registry only and
        // later leaves the local path unchanged.
        const tbs_status_t status =
            lookup_mode == 1
                ? map_rgy_lookup_replica(replica_uuid, found_host, sizeof found_host, found_global,
                                         sizeof found_global, found_local, sizeof found_local, 0, 0, rgy_class, region,
                                         quiet)
                : map_rgy_lookup_replica(replica_uuid, found_host, sizeof found_host, found_global,
                                         sizeof found_global, nullptr, 0, 1, 0, rgy_class, region, quiet);
        if (status != TBS_ST_OK) {
            return status;
        }
    }
    {
        Inhibited inhibited;
        // The handle is created only after a successful lookup, so a failed lookup creates and
        // hashes nothing.
        if (handle == nullptr) {
            if ((handle = map_new_vobinfo()) == nullptr) {
                return TBS_ST_NO_MEMORY;
            }
            tbs_uuid_to_oid(&family, &handle->vob_oid);
            handle->replica_oid = *replica_uuid;
            map_hash_vobinfo(handle, replica_uuid, &handle->vob_oid);
        }
        if (!fresh) {
            handle->rgy_time = unix_nt_time(nullptr);
            map_set_rgy_strings(handle, nullptr, lookup_mode == 1 ? found_local : nullptr, found_host, found_global);
            map_fill_in_poolmaps(handle, rgy_class, region);
        }
    }
    // Unlike map_long_register_replica, this path always checks access.
    if (const tbs_status_t status = check_access(handle, quiet); status != TBS_ST_OK) {
        return status;
    }
    *vobh = handle;
    return TBS_ST_OK;
}

extern "C" tbs_status_t map_register_replica(const tbs_uuid_t *replica_uuid, const char *host, const char *global,
                                             int quiet, vob_vob_h_t *vobh) {
    // Uses registry lookup mode 1 in the default region; host and global only appear in the
    // failure message.
    return map_register_replica_from_rgy(replica_uuid, 0, nullptr, 1, host, global, quiet, vobh);
}

extern "C" tbs_status_t map_stg_pname_to_vobh(const char *stg_pname, int quiet, int skip_access_check,
                                              vob_vob_h_t *vobh) {
    *vobh = nullptr;
    tbs_oid_t vob_oid{};
    // The VOB oid is read first, since find_by_stg_pname needs it when the replica file is
    // missing.
    if (const tbs_status_t status = map_read_vob_oid(stg_pname, quiet, &vob_oid); status != TBS_ST_OK) {
        return status;
    }
    tbs_uuid_t replica_uuid{};
    tbs_status_t status = map_read_replica_uuid(stg_pname, 1, &replica_uuid);
    // The first read of the replica file runs quietly, so a missing file can be handled here
    // before anything is reported.
    if (status == TBS_ST_NO_SUCH_FILE) {
        // Without a replica_uuid file, the handle made for this storage earlier stands for
        // it; a made-up uuid stays in memory, so every lookup finds the same handle.
        if (const vob_vob_h_t held = find_by_stg_pname(vob_oid, stg_pname); held != nullptr) {
            replica_uuid = held->replica_oid;
            status = TBS_ST_OK;
        } else {
            tbs_oid_t made_up{};
            status = ob_gen_oid(nullptr, &made_up);
            tbs_oid_to_uuid(&made_up, &replica_uuid);
        }
    }
    // Any other failure, including a failed ob_gen_oid, reads the file again with the caller's
    // quiet flag and returns that read's status.
    if (status != TBS_ST_OK) {
        return map_read_replica_uuid(stg_pname, quiet, &replica_uuid);
    }
    // Registers with stg_pname as the local storage pathname and no mount directory, host or
    // global path.
    return map_long_register_replica(&replica_uuid, &vob_oid, nullptr, stg_pname, nullptr, nullptr, quiet,
                                     skip_access_check, vobh);
}

extern "C" tbs_status_t map_vobtag_to_vobh(const char *tag, int quiet, vob_vob_h_t *vobh) {
    *vobh = nullptr;
    char region[RGY_REGION_LEN];
    if (const tbs_status_t status = rgy_get_default_region(sizeof region, region); status != TBS_ST_OK) {
        return status;
    }
    rgy_cursor_t cursor = nullptr;
    rgy_entry_t entry = nullptr;
    u_int count = 0;
    // Only one entry is requested, so the cursor is closed at once, even when the lookup failed.
    tbs_status_t status =
        rgy_findbystring_entry(RGY_CLASS_VOB_TAG, region, 0, RGY_ITEM_TAG, tag, &cursor, 1, &entry, &count);
    rgy_close_cursor(cursor);
    if (status != TBS_ST_OK) {
        return status;
    }
    // A tag with no registry entry gives TBS_ST_NOT_FOUND.
    if (count == 0) {
        return TBS_ST_NOT_FOUND;
    }
    tbs_uuid_t replica_uuid{};
    status = rgy_getuuid_from_entry(entry, RGY_ITEM_REPLICA_UUID, &replica_uuid);
    // The entry is deleted once its replica uuid has been read, whether or not that read
    // succeeded.
    rgy_delete_entry(entry);
    if (status != TBS_ST_OK) {
        return status;
    }
    if ((status = map_register_replica_from_rgy(&replica_uuid, 0, region, 1, nullptr, nullptr, quiet, vobh)) !=
        TBS_ST_OK) {
        return status;
    }
    Inhibited inhibited;
    // Storing the tag on the handle lets map_get_tag return it without a registry lookup.
    replace_string(&(*vobh)->tag, tag);
    return TBS_ST_OK;
}

extern "C" tbs_status_t map_get_vob_oid(vob_vob_h_t vobh, tbs_oid_t *out) {
    MAP_CHECK_VOBH(vobh);
    *out = vobh->vob_oid;
    // *out is written even when the oid is null; the null value is only reported as an internal
    // error.
    if (tbs_oid_eq(out, &TBS_OID_NULL)) {
        return vob_read::internal_error(map_internal::kModule, __LINE__);
    }
    return TBS_ST_OK;
}

extern "C" tbs_status_t map_get_replica_oid(vob_vob_h_t vobh, tbs_oid_t *out) {
    MAP_CHECK_VOBH(vobh);
    // The stored uuid is converted into oid form; an all-null result is an internal error, as in
    // map_get_vob_oid.
    tbs_uuid_to_oid(&vobh->replica_oid, out);
    if (tbs_oid_eq(out, &TBS_OID_NULL)) {
        return vob_read::internal_error(map_internal::kModule, __LINE__);
    }
    return TBS_ST_OK;
}

extern "C" tbs_status_t map_get_replica_uuid(vob_vob_h_t vobh, tbs_uuid_t *out) {
    MAP_CHECK_VOBH(vobh);
    *out = vobh->replica_oid;
    if (tbs_uuid_eq(out, &TBS_UUID_NULL)) {
        return vob_read::internal_error(map_internal::kModule, __LINE__);
    }
    return TBS_ST_OK;
}

extern "C" tbs_status_t map_get_tag(vob_vob_h_t vobh, int quiet, const char **tag) {
    MAP_CHECK_VOBH(vobh);
    *tag = nullptr;
    // The first call looks the tag up in the default region's tag registry and caches it on the
    // handle. The returned pointer is owned by the handle and lives until the tag is replaced or
    // the handle freed.
    if (vobh->tag == nullptr) {
        char region[RGY_REGION_LEN];
        if (default_region(quiet, region, sizeof region) != TBS_ST_OK) {
            map_error(quiet, MAP_MSG_NO_TAG);
            return TBS_ST_FAILED;
        }
        char text[kPnameSize];
        if (rgy_getinfo_by_uuid(RGY_CLASS_VOB_TAG, region, 0, RGY_ITEM_REPLICA_UUID, &vobh->replica_oid, 0, nullptr,
                                0, nullptr, sizeof text, text, 0, nullptr) != TBS_ST_OK) {
            map_error(quiet, MAP_MSG_NO_TAG);
            return TBS_ST_FAILED;
        }
        Inhibited inhibited;
        replace_string(&vobh->tag, text);
    }
    *tag = vobh->tag;
    return TBS_ST_OK;
}

extern "C" const char *map_get_any_vob_name(vob_vob_h_t vobh) {
    // Shared static buffer: the next call that uses it, from any thread, overwrites an earlier
    // result.
    static char buffer[kPnameSize];
    if (vobh == nullptr) {
        return "?";
    }
    if (vobh->magic != VOB_VOBH_MAGIC) {
        MAP_INT_ERROR(MAP_MSG_INVALID_VOBH, reinterpret_cast<unsigned long>(vobh));
        return "?";
    }
    const char *name = nullptr;
    // The first choice is the mount directory, looked up quietly, falling back to the tag when
    // none is known.
    if (map_get_mount_dir_pname(vobh, 1, 1, &name) == TBS_ST_OK && name != nullptr) {
        return name;
    }
    if (!is_empty(vobh->local_stg_pname) && std::strcmp(vobh->local_stg_pname, kNoGpath) != 0) {
        return vobh->local_stg_pname;
    }
    if (vobh->global_stg_pname != nullptr) {
        // Joins host and global path as "host:global". Example: host "h" and global "/g" give
        // "h:/g". A result too long for buffer is not reported.
        const int failed = vobh->host != nullptr
                               ? strutl_concat(sizeof buffer, buffer, vobh->host, ":", vobh->global_stg_pname, nullptr)
                               : strutl_concat(sizeof buffer, buffer, vobh->global_stg_pname, nullptr);
        (void)failed;
        return buffer;
    }
    // Only a handle with both ids set is named by its replica uuid text; anything else falls to
    // "?".
    if (!tbs_oid_eq(&vobh->vob_oid, &TBS_OID_NULL) && !tbs_uuid_eq(&vobh->replica_oid, &TBS_UUID_NULL)) {
        return tbs_uuid_to_str(&vobh->replica_oid, buffer);
    }
    return "?";
}

extern "C" tbs_status_t map_get_mount_dir_pname(vob_vob_h_t vobh, int quiet, int tag_fallback, const char **pname) {
    MAP_CHECK_VOBH(vobh);
    *pname = nullptr;
    // A known mount directory is returned directly. Otherwise the one found from the replica uuid
    // is cached on the handle.
    if (!is_empty(vobh->mount_dir_pname)) {
        *pname = vobh->mount_dir_pname;
        return TBS_ST_OK;
    }
    char mounted[kPnameSize];
    if (mfs_replica_uuid_to_mount_dir_pname(&vobh->replica_oid, sizeof mounted, mounted) == TBS_ST_OK) {
        Inhibited inhibited;
        replace_string(&vobh->mount_dir_pname, mounted);
        *pname = vobh->mount_dir_pname;
        return TBS_ST_OK;
    }
    // With tag_fallback, the tag is returned in place of a mount directory but is not cached as
    // one.
    if (tag_fallback) {
        const char *tag = nullptr;
        if (map_get_tag(vobh, 1, &tag) == TBS_ST_OK) {
            *pname = tag;
            return TBS_ST_OK;
        }
    }
    map_error(quiet, MAP_MSG_NO_MOUNT_PNAME);
    return TBS_ST_FAILED;
}

extern "C" tbs_status_t map_get_stg_pname(vob_vob_h_t vobh, const char **pname) {
    MAP_CHECK_VOBH(vobh);
    *pname = vobh->local_stg_pname;
    if (*pname == nullptr) {
        map_error(0, MAP_MSG_NO_STG_PNAME);
        return TBS_ST_FAILED;
    }
    return TBS_ST_OK;
}

extern "C" tbs_status_t map_get_fsname(vob_vob_h_t vobh, const char **host, const char **global) {
    MAP_CHECK_VOBH(vobh);
    *host = nullptr;
    *global = nullptr;
    // If either string is missing, both are looked up and replaced. The tag registry is always
    // consulted, so the host comes from the tag entry.
    if (vobh->host == nullptr || vobh->global_stg_pname == nullptr) {
        char found_host[kHostSize];
        char found_global[kPnameSize];
        const tbs_status_t status = map_rgy_lookup_replica(&vobh->replica_oid, found_host, sizeof found_host,
                                                           found_global, sizeof found_global, nullptr, 0, 0, 1, 0,
                                                           nullptr, 0);
        if (status != TBS_ST_OK) {
            return status;
        }
        Inhibited inhibited;
        replace_string(&vobh->host, found_host);
        replace_string(&vobh->global_stg_pname, found_global);
    }
    *host = vobh->host;
    *global = vobh->global_stg_pname;
    return TBS_ST_OK;
}

extern "C" tbs_status_t map_get_pool_dir_pname(vob_vob_h_t vobh, int pool_kind, int leaf_only, const char **pname) {
    MAP_CHECK_VOBH(vobh);
    *pname = nullptr;
    // Kinds outside the source-to-cleartext range are an internal error, which also keeps the null
    // entry 0 of kPoolLeaves out of reach.
    if (pool_kind < MAP_POOL_SOURCE || pool_kind > MAP_POOL_CLEARTEXT) {
        return vob_read::internal_error(map_internal::kModule, __LINE__);
    }
    if (leaf_only) {
        *pname = kPoolLeaves[pool_kind];
        return TBS_ST_OK;
    }
    if (vobh->pool_dir_pnames[pool_kind] == nullptr) {
        const char *root = nullptr;
        if (const tbs_status_t status = map_get_stg_pname(vobh, &root); status != TBS_ST_OK) {
            return status;
        }
        // Built once from the local storage pathname, a backslash and the leaf. Example: the "s"
        // kind gives the root followed by "\s". The result is cached until clear_pool_dirs.
        char *joined = strutl_concat_heap(root, "\\", kPoolLeaves[pool_kind], nullptr);
        if (joined == nullptr) {
            return TBS_ST_NO_MEMORY;
        }
        Inhibited inhibited;
        vobh->pool_dir_pnames[pool_kind] = joined;
    }
    *pname = vobh->pool_dir_pnames[pool_kind];
    return TBS_ST_OK;
}

extern "C" tbs_status_t map_get_poolmaps(vob_vob_h_t vobh, map_poolmaps_t **poolmaps) {
    MAP_CHECK_VOBH(vobh);
    *poolmaps = &vobh->poolmaps;
    return TBS_ST_OK;
}

extern "C" tbs_status_t map_get_pool_mapping(const map_poolmaps_t *poolmaps, const char *pool_name, size_t size,
                                             char *buffer) {
    // Translates through the parallel pool and local path arrays, count entries long.
    return poolmap_translate_poolname(poolmaps->count, poolmaps->pool_paths, poolmaps->local_paths, pool_name, size,
                                      buffer);
}

extern "C" tbs_status_t map_translate_vrel_pathname(const map_poolmaps_t *poolmaps, const char *pathname,
                                                    size_t size, char *buffer) {
    return poolmap_translate_pathname(poolmaps->count, poolmaps->pool_paths, poolmaps->local_paths, pathname, size,
                                      buffer);
}

extern "C" tbs_status_t map_clear_poolmaps(vob_vob_h_t vobh) {
    MAP_CHECK_VOBH(vobh);
    Inhibited inhibited;
    // The arrays live in poolmap_area, so the struct is zeroed and the area deleted together.
    vobh->poolmaps = map_poolmaps_t{};
    stg_delete_area_adr(&vobh->poolmap_area);
    return TBS_ST_OK;
}

extern "C" tbs_status_t map_load_poolmaps(vob_vob_h_t vobh, int rgy_class, const char *region) {
    MAP_CHECK_VOBH(vobh);
    (void)rgy_class;
    // Clearing first means every failure below leaves the handle with no pool maps.
    map_clear_poolmaps(vobh);
    char own_region[RGY_REGION_LEN];
    if (is_empty(region)) {
        if (const tbs_status_t status = default_region(0, own_region, sizeof own_region); status != TBS_ST_OK) {
            return status;
        }
        region = own_region;
    }
    char options[kPnameSize] = "";
    tbs_status_t status = rgy_getinfo_by_uuid(RGY_CLASS_VOB_TAG, region, 0, RGY_ITEM_REPLICA_UUID,
                                              &vobh->replica_oid, 0, nullptr, 0, nullptr, 0, nullptr, sizeof options,
                                              options);
    // A replica with no tag entry, or one whose options text is empty, succeeds with no maps.
    if (status == TBS_ST_NOT_FOUND) {
        return TBS_ST_OK;
    }
    if (status != TBS_ST_OK) {
        map_error(0, MAP_MSG_TAG_RGY_REPLICA, map_internal::uuid_text(&vobh->replica_oid), imsg_strerror(status));
        return status;
    }
    if (options[0] == '\0') {
        return TBS_ST_OK;
    }
    stg_area_t area = stg_create_area(8192);
    if (area == STG_AREA_NULL) {
        return TBS_ST_NO_MEMORY;
    }
    map_poolmaps_t maps{};
    // The cracked arrays are allocated in area.
    status = poolmap_crack_mntopts(options, area, &maps.count, &maps.pool_paths, &maps.local_paths);
    Inhibited inhibited;
    // On a failure or zero maps the area is deleted. With zero maps the status returned is
    // TBS_ST_OK, and the handle stays empty.
    if (status != TBS_ST_OK || maps.count == 0) {
        stg_delete_area(area);
        return status;
    }
    // On success the handle owns the area and the maps that point into it.
    vobh->poolmap_area = area;
    vobh->poolmaps = maps;
    return TBS_ST_OK;
}

extern "C" tbs_status_t map_vobsvr_free_handle(vob_vob_h_t vobh) {
    MAP_CHECK_VOBH(vobh);
    Inhibited inhibited;
    if (vobh->vobsvr != nullptr) {
        vobsvr_free_handle(vobh->vobsvr);
        vobh->vobsvr = nullptr;
    }
    return TBS_ST_OK;
}

extern "C" tbs_status_t map_close_resources(vob_vob_h_t *vobh) {
    // *vobh is nulled even when freeing the server handle fails.
    const tbs_status_t status = map_vobsvr_free_handle(*vobh);
    *vobh = nullptr;
    return status;
}

extern "C" tbs_status_t map_unregister_vob(vob_vob_h_t *vobh) {
    MAP_CHECK_VOBH(*vobh);
    Inhibited inhibited;
    // Both hash slots are cleared before the handle is freed, so lookups no longer find it.
    map_unhash_vobinfo(&(*vobh)->replica_oid, &(*vobh)->vob_oid);
    map_free_vobinfo(*vobh);
    *vobh = nullptr;
    return TBS_ST_OK;
}

extern "C" tbs_status_t map_clear_vob_owner(vob_vob_h_t vobh) {
    MAP_CHECK_VOBH(vobh);
    // Zeroing first also clears any fields of the sid credentials not set below.
    vobh->owner_sids = credutl_sid_credentials_t{};
    vobh->owner_sids.user = CREDUTL_SID_NOBODY;
    vobh->owner_sids.group = CREDUTL_SID_NOBODY_GROUP;
    vobh->owner_ids.uid = -1;
    vobh->owner_ids.gid = -1;
    return TBS_ST_OK;
}

extern "C" tbs_status_t map_set_replication(vob_vob_h_t vobh, int flag) {
    MAP_CHECK_VOBH(vobh);
    vobh->replicated = flag;
    return TBS_ST_OK;
}

extern "C" tbs_status_t map_raise_feature_level(vob_vob_h_t vobh, int level) {
    MAP_CHECK_VOBH(vobh);
    vobh->feature_level = level;
    return TBS_ST_OK;
}

extern "C" tbs_status_t map_set_mkvob(vob_vob_h_t vobh, int flag) {
    MAP_CHECK_VOBH(vobh);
    vobh->making_vob = flag;
    return TBS_ST_OK;
}

extern "C" tbs_status_t map_set_replay(vob_vob_h_t vobh, int flag, const tbs_oid_t *originator) {
    MAP_CHECK_VOBH(vobh);
    vobh->replaying = flag;
    // A null originator is stored as the null oid.
    vobh->replay_originator = originator != nullptr ? *originator : TBS_OID_NULL;
    return TBS_ST_OK;
}

extern "C" tbs_status_t map_set_repair(vob_vob_h_t vobh, int flag, const tbs_oid_t *originator) {
    MAP_CHECK_VOBH(vobh);
    // Repair must name the same originator as the current replay, and a null originator matches
    // only a replay set without one. Example: replay with originator O, then repair with null,
    // fails with the mismatch error.
    const tbs_oid_t given = originator != nullptr ? *originator : TBS_OID_NULL;
    if (!tbs_oid_eq(&given, &vobh->replay_originator)) {
        MAP_INT_ERROR(MAP_MSG_ORIGINATOR_MISMATCH);
        return TBS_ST_FAILED;
    }
    vobh->repairing = flag;
    return TBS_ST_OK;
}

extern "C" tbs_status_t map_vobsvr_exit(vob_vob_h_t vobh) {
    MAP_CHECK_VOBH(vobh);
    const char *host = nullptr;
    const char *global = nullptr;
    // Host and global path are needed both to reach the server and to recognise its entry at the
    // location broker.
    if (const tbs_status_t status = map_get_fsname(vobh, &host, &global); status != TBS_ST_OK) {
        return status;
    }
    if (vobh->vobsvr == nullptr) {
        vobsvr_handle_t *handle = nullptr;
        if (const tbs_status_t status = vobsvr_get_handle(host, global, &vobh->replica_oid, 0, &handle);
            status != TBS_ST_OK) {
            imsg_print(IMSG_ERROR, _tbs_cmsg_tbs_msg_table_adr(), TBS_MSG_CALL_FAILED, "vobsvr_get_handle",
                       imsg_strerror(status));
            return status;
        }
        Inhibited inhibited;
        vobh->vobsvr = handle;
    }
    (void)vobsvr_exit(vobh->vobsvr);
    map_vobsvr_free_handle(vobh);

    constexpr int kPolls = 10;
    // Polls the host's location broker up to 10 times, waiting before each poll. The function
    // returns TBS_ST_OK when the server's entry is gone, when the broker cannot be reached or
    // listed, or when the polls run out.
    for (int poll = 1; poll <= kPolls; ++poll) {
        ks_clock_wait(1, 0);
        locd_handle_t broker = nullptr;
        if (locd_get_handle(host, &broker) != TBS_ST_OK) {
            return TBS_ST_OK;
        }
        locd_server_list_t servers{};
        const tbs_status_t status = locd_list_servers(broker, &servers);
        locd_free_handle(broker);
        if (status != TBS_ST_OK) {
            return TBS_ST_OK;
        }
        bool still_there = false;
        for (const locd_server_node_t *node = servers.head; node != nullptr; node = node->next) {
            const locd_server_entry_t &entry = node->entry;
            // The server counts as still running only for a UDP entry with the vobsvr program and
            // version, a global path equal to this one ignoring case, and this replica's uuid.
            if (entry.program == VOBSVR_PROGRAM && entry.version == VOBSVR_VERSION &&
                entry.transport == LOCD_TRANSPORT_UDP && strcasecmp(entry.path, global) == 0 &&
                tbs_uuid_eq(&entry.uuid, &vobh->replica_oid)) {
                still_there = true;
            }
        }
        locd_destroy_server_entry_list(&servers);
        if (!still_there) {
            return TBS_ST_OK;
        }
    }
    return TBS_ST_OK;
}
