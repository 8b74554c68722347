/* Open-VOB handles: the handle record, the process-wide registry of handles, storage
 * identity files and storage items, and the per-VOB caches.
 *
 * Every call that takes a handle checks it first: a null handle logs "Null VOB handle passed
 * to libvob routine." and a record without the magic logs "Invalid VOB handle passed to
 * libvob routine: 0x%lx." (internal errors under "vob/map"); the call then returns 1001
 * (predicates 0). Quiet arguments suppress messages, never statuses. */
#ifndef VOBSTORLIB_MAP_H
#define VOBSTORLIB_MAP_H

#include <stddef.h>
#include <stdint.h>

#include "kssvclib/credutl.h"
#include "kssvclib/hash.h"
#include "kssvclib/ks_sockaddr.h"
#include "kssvclib/stg.h"
#include "tbs_ids.h"
#include "tbs_status.h"
#include "vob_types.h"

struct db_db_h_rec;
typedef struct db_db_h_rec *db_db_h_t;
typedef struct vobsvr_handle vobsvr_handle_t;
typedef struct tbs_fstat_db tbs_fstat_db_t;
typedef struct rolemap_effective_acl_info rolemap_effective_acl_info_t;

#define VOB_VOBH_MAGIC 0x0B0B0B0Bu
#define MAP_WKOBJ_COUNT 88
#define MAP_POOL_KIND_COUNT 4 /* index 1 source, 2 derived-object, 3 cleartext; 0 unused */

/* Pool kinds. */
enum { MAP_POOL_SOURCE = 1, MAP_POOL_DERIVED = 2, MAP_POOL_CLEARTEXT = 3 };

/* Cache actions. */
enum {
    MAP_CACHE_ENABLE = 1,
    MAP_CACHE_DISABLE = 2,
    MAP_CACHE_FLUSH = 3,
    MAP_CACHE_PRINT_STATS = 4,
    MAP_CACHE_PUSH_ENABLE = 5,
    MAP_CACHE_PUSH_DISABLE = 6,
    MAP_CACHE_POP = 7
};

/* Storage items of a VOB storage directory. */
enum {
    MAP_STG_ITEM_DB = 1,
    MAP_STG_ITEM_DB_LOGS = 2,
    MAP_STG_ITEM_CLEARTEXT = 3,
    MAP_STG_ITEM_DERIVED = 4,
    MAP_STG_ITEM_SOURCE = 5,
    MAP_STG_ITEM_VOB_OID = 12,
    MAP_STG_ITEM_REPLICA_UUID = 13,
    MAP_STG_ITEM_MAX = 28
};

/* Verdicts of map_vrfy_stg_path. */
enum { MAP_STG_VERDICT_MATCH = 0, MAP_STG_VERDICT_NOT_VOB = 1, MAP_STG_VERDICT_OTHER = 2 };

/* Pool maps cracked from a VOB tag's mount options. */
typedef struct map_poolmaps {
    u_int count;
    char **pool_paths;
    char **local_paths;
} map_poolmaps_t;

/* A bounded (or unbounded) cache over a hash table keyed by dbid; the table is made on
 * the first save. */
typedef struct map_hash_cache {
    hash_table_t *table;
    int enabled;
    int count;
    int probes;
    int hits;
} map_hash_cache_t;

/* One slot of a slot array: a key of 0 is an empty slot. */
typedef struct map_slot {
    tbs_dbid_t key;
    uint32_t value;
} map_slot_t;

typedef struct map_userobj_slot {
    tbs_dbid_t domain;
    char *name; /* owned copy */
    tbs_dbid_t user;
} map_userobj_slot_t;

#define MAP_POOLKIND_SLOTS 8
#define MAP_WC_MGR_SLOTS 8
#define MAP_USEROBJ_SLOTS 4
#define MAP_MASTER_SLOTS 128

/* The open-VOB handle. One per replica per process; owned strings are freed with it. */
typedef struct vob_vob_h_t_struct {
    uint32_t magic;
    tbs_oid_t vob_oid;
    tbs_uuid_t replica_oid;
    int64_t rgy_time; /* when the registry strings were last refreshed */
    char *host;
    char *global_stg_pname;
    char *local_stg_pname;
    char *mount_dir_pname;
    char *tag;
    char *pool_dir_pnames[MAP_POOL_KIND_COUNT];

    /* Database session and transactions. */
    db_db_h_t db_session;
    int32_t generation;
    int idle_timeout_enabled;
    unsigned long idle_timer;
    unsigned long op_group_timer;
    int trans_area;
    int intent;
    int trans_on;
    int trans_level;
    int user_trans_count;
    int half_committed;
    int suspend_count;
    int64_t last_db_activity;

    vobsvr_handle_t *vobsvr;
    int64_t vobsvr_last_use;

    credutl_sid_credentials_t owner_sids;
    credutl_credentials_t owner_ids;

    /* Well-known objects: 88 dbids, then the statistics words. */
    tbs_dbid_t wkobj[MAP_WKOBJ_COUNT];
    int wkobj_probes;
    int wkobj_hits;

    map_hash_cache_t mtype_cache;
    struct {
        map_slot_t slots[MAP_POOLKIND_SLOTS];
        int enabled, probes, hits;
    } poolkind_cache;
    struct {
        map_slot_t slots[MAP_WC_MGR_SLOTS];
        int enabled, probes, hits;
    } wc_mgr_cache;
    struct {
        hash_table_t *table;
        stg_area_t area; /* the names, freed together at a flush */
        int enabled, count, probes, hits;
    } name_cache;
    struct {
        hash_table_t *dbid_table; /* dbid -> {dbid, oid} */
        hash_table_t *oid_table;  /* oid -> dbid */
        int enabled, count, probes, hits;
    } oid_cache;

    int making_vob;
    int replicated;
    int replaying;
    int repairing;
    int fixing_counters_ignores_locks;
    void *rpc_server_db_creds;
    tbs_oid_t replay_originator;

    struct {
        map_slot_t slots[MAP_MASTER_SLOTS];
        int enabled, probes, hits;
    } master_cache;

    int pc_line_count;
    int feature_level;
    int trans_info_stale;
    int64_t trans_info_time;
    int process_vob;
    int project_vob;

    stg_area_t poolmap_area;
    map_poolmaps_t poolmaps;

    struct {
        map_userobj_slot_t slots[MAP_USEROBJ_SLOTS];
        int enabled, probes, hits;
    } userobj_cache;
    map_hash_cache_t objflags_cache;
    struct {
        map_hash_cache_t cache;
        credutl_whole_credentials_t owner; /* whose permission sets are cached */
    } objperm_cache;
    int whole_creds_supported;
    map_hash_cache_t objtype_cache;

    tbs_dbid_t current_domain;
    char *current_domain_name;
    int local_vob_known;
    int local_vob;

    struct {
        int probed;
        int unshared;
        void *hvfs; /* file-server client handle */
        int answer;                 /* a file server answered at the last probe */
        ks_sockaddr_storage_t addr; /* the server that last answered; port 0: none */
        int64_t time;               /* last successful contact or failed probe */
        uint32_t attributes;        /* the server's attribute word */
    } fsrv;
    uint32_t command_marker;

    map_hash_cache_t fstat_cache;
    int open_cursors;

    int acl_enforcement; /* 1..3; 0 while not known */
    hash_table_t *preserve_modes;
    int obj_info_state;

    struct {
        int64_t check_time;
        int on;
        int quiet;
        int acls_off;
    } acl_recovery;

    map_hash_cache_t eacl_cache;
    map_hash_cache_t verelem_cache;
    map_hash_cache_t verbranch_cache;

    int close_pending;
    unsigned write_trans_saves; /* caches that took values during the open write transaction */

    /* Whose credential-checked answers the name and file-status caches hold (nobody while
     * unclaimed); other identities neither read nor fill them. */
    credutl_whole_credentials_t name_owner;
    credutl_whole_credentials_t fstat_owner;
} vob_vob_h_t_struct;

typedef vob_vob_h_t_struct *vob_vob_h_t;

#ifdef __cplusplus
extern "C" {
#endif

/* ---- handle and registry ---- */

/* A new handle (magic set, identifiers null, owner "nobody", caches in the process default
 * state) appended to the handle list; null when memory runs out. */
vob_vob_h_t map_new_vobinfo(void);
/* Removes the handle from the list, frees its VOB-server handle, disables its caches and
 * frees its strings, pool-map area and the record. */
void map_free_vobinfo(vob_vob_h_t vobh);
/* Enters the handle under its replica oid and its VOB oid. The VOB-oid slot keeps a held
 * handle that has a mount directory when the new one has none. */
void map_hash_vobinfo(vob_vob_h_t vobh, const tbs_uuid_t *replica_oid, const tbs_oid_t *vob_oid);
vob_vob_h_t map_find_vobinfo_by_replica(const tbs_uuid_t *replica_oid);
vob_vob_h_t map_find_vobinfo_by_vob(const tbs_oid_t *vob_oid);
/* Clears both slots where present. */
void map_unhash_vobinfo(const tbs_uuid_t *replica_oid, const tbs_oid_t *vob_oid);
/* Replaces the strings given (null: keep); any change clears the pool directory pathnames,
 * a changed host also the local-VOB answer and the file-server state. */
tbs_status_t map_set_rgy_strings(vob_vob_h_t vobh, const char *mount_dir, const char *local_stg,
                                 const char *host, const char *global_stg);

/* Registry information of one replica: host and server-side pathname from the VOB object
 * registry; with a local pathname buffer (or always_tag) also the tag registry's network
 * pathname, turned into the pathname this client reaches (1084 when that fails). Any
 * buffer may be null. Statuses of the registry are returned. */
tbs_status_t map_rgy_lookup_replica(const tbs_uuid_t *replica_uuid, char *host, size_t host_size, char *global,
                                    size_t global_size, char *local, size_t local_size, int object_rgy_only,
                                    int always_tag, int rgy_class, const char *region, int quiet);
/* Tag-registry information of a replica (any buffer may be null) and the number of its tag
 * entries; 0, or 1002 when it has none. */
tbs_status_t map_rgy_get_replica_tag_info(const char *region, const tbs_uuid_t *replica_uuid, int quiet,
                                          char *tag, size_t tag_size, char *host, size_t host_size,
                                          char *global, size_t global_size, int *tag_count);
/* The replica of a VOB family that has a tag in the region; *more: more than one has.
 * 0, 1002 when none, 1084 when the pathname choice fails. */
tbs_status_t map_rgy_find_family_replica(const char *region, const tbs_uuid_t *family_uuid, int quiet,
                                         tbs_uuid_t *replica_uuid, int *more, char *tag, size_t tag_size,
                                         char *host, size_t host_size, char *global, size_t global_size,
                                         char *local, size_t local_size);
tbs_status_t map_rgy_getinfo_from_uuid(const tbs_uuid_t *replica_uuid, int quiet, size_t host_size, char *host,
                                       size_t global_size, char *global, size_t local_size, char *local);
/* The VOB's tag in the default region. */
tbs_status_t map_get_default_vobtag_by_oid(const tbs_oid_t *vob_oid, int quiet, size_t size, char *buffer);
tbs_status_t map_get_default_vobtag_by_stgpname(const char *stg_pname, int quiet, size_t size, char *buffer);

/* Finds or creates the replica's handle, applies the strings (null: keep) and runs the
 * open-VOB access check unless skipped (refusal: 1063). */
tbs_status_t map_long_register_replica(const tbs_uuid_t *replica_oid, const tbs_oid_t *vob_oid,
                                       const char *mount_dir, const char *local_stg, const char *host,
                                       const char *global_stg, int quiet, int skip_access_check,
                                       vob_vob_h_t *vobh);
/* Finds or creates the handle from the registry, refreshing strings older than 60 s.
 * lookup_mode 1 also takes the local storage pathname. host and global name the replica in
 * messages only. */
tbs_status_t map_register_replica_from_rgy(const tbs_uuid_t *replica_uuid, int rgy_class, const char *region,
                                           int lookup_mode, const char *host, const char *global, int quiet,
                                           vob_vob_h_t *vobh);
tbs_status_t map_register_replica(const tbs_uuid_t *replica_uuid, const char *host, const char *global, int quiet,
                                  vob_vob_h_t *vobh);
/* The handle of the VOB stored in the directory. A directory without replica_uuid reuses
 * the handle of the same VOB reached through the same local storage pathname; otherwise it
 * gets a made-up replica uuid that is never written anywhere. */
tbs_status_t map_stg_pname_to_vobh(const char *stg_pname, int quiet, int skip_access_check, vob_vob_h_t *vobh);
/* The handle of the VOB with the tag (default region); 1002 when no replica has it. */
tbs_status_t map_vobtag_to_vobh(const char *tag, int quiet, vob_vob_h_t *vobh);

/* Copies of the identifiers; a null identifier logs an internal error and gives 1001. */
tbs_status_t map_get_vob_oid(vob_vob_h_t vobh, tbs_oid_t *out);
tbs_status_t map_get_replica_oid(vob_vob_h_t vobh, tbs_oid_t *out);
tbs_status_t map_get_replica_uuid(vob_vob_h_t vobh, tbs_uuid_t *out);
/* The tag (handle-owned), read from the default region once; 1001 when there is none. */
tbs_status_t map_get_tag(vob_vob_h_t vobh, int quiet, const char **tag);
/* A name for messages, never null: mount directory or tag, local storage pathname,
 * "host:global path", replica uuid text, "?". The last three lie in a static buffer that
 * the next call overwrites. */
const char *map_get_any_vob_name(vob_vob_h_t vobh);
/* The mount directory (handle-owned); with tag_fallback the tag when there is none;
 * else 1001. */
tbs_status_t map_get_mount_dir_pname(vob_vob_h_t vobh, int quiet, int tag_fallback, const char **pname);
/* The local storage pathname (handle-owned); 1001 when none. */
tbs_status_t map_get_stg_pname(vob_vob_h_t vobh, const char **pname);
/* Host and global storage pathname (handle-owned), read from the registry when not held. */
tbs_status_t map_get_fsname(vob_vob_h_t vobh, const char **host, const char **global);
/* Pool directory of a kind: the leaf ("s", "d", "c") or the local storage pathname joined
 * with it (handle-owned); another kind is an internal error and 1001. */
tbs_status_t map_get_pool_dir_pname(vob_vob_h_t vobh, int pool_kind, int leaf_only, const char **pname);
tbs_status_t map_get_poolmaps(vob_vob_h_t vobh, map_poolmaps_t **poolmaps);
tbs_status_t map_get_pool_mapping(const map_poolmaps_t *poolmaps, const char *pool_name, size_t size, char *buffer);
tbs_status_t map_translate_vrel_pathname(const map_poolmaps_t *poolmaps, const char *pathname, size_t size,
                                         char *buffer);
tbs_status_t map_clear_poolmaps(vob_vob_h_t vobh);
/* Reads and cracks the mount options of the replica's tag (region null: the default);
 * no tag or no options leave no pool maps and give 0. */
tbs_status_t map_load_poolmaps(vob_vob_h_t vobh, int rgy_class, const char *region);

/* Frees and clears the VOB-server handle; *vobh becomes null, the handle stays registered. */
tbs_status_t map_close_resources(vob_vob_h_t *vobh);
/* Unhashes and frees the handle; *vobh becomes null. */
tbs_status_t map_unregister_vob(vob_vob_h_t *vobh);
/* Asks the VOB's VOB server to exit and waits (one second apart, at most ten polls) until
 * its registrations leave the location broker; 0 also when the broker cannot be asked. */
tbs_status_t map_vobsvr_exit(vob_vob_h_t vobh);
tbs_status_t map_vobsvr_free_handle(vob_vob_h_t vobh);
tbs_status_t map_clear_vob_owner(vob_vob_h_t vobh);
tbs_status_t map_set_replication(vob_vob_h_t vobh, int flag);
tbs_status_t map_raise_feature_level(vob_vob_h_t vobh, int level);
tbs_status_t map_set_mkvob(vob_vob_h_t vobh, int flag);
tbs_status_t map_set_replay(vob_vob_h_t vobh, int flag, const tbs_oid_t *originator);
/* 1001 (internal error) when the originator differs from the one given to map_set_replay. */
tbs_status_t map_set_repair(vob_vob_h_t vobh, int flag, const tbs_oid_t *originator);

/* Non-zero for a handle that passes the check (the check's messages are logged). */
int map_check_vobh(vob_vob_h_t vobh, const char *source, int line);

/* ---- storage identity files and storage items ---- */

/* The VOB oid of a storage directory's vob_oid file; the null oid on failure. A directory
 * without the file: 1001 ("Not a versioned object base"). */
tbs_status_t map_read_vob_oid(const char *stg_pname, int quiet, tbs_oid_t *out);
/* The replica uuid of replica_uuid; 1052 when the file does not exist. */
tbs_status_t map_read_replica_uuid(const char *stg_pname, int quiet, tbs_uuid_t *out);
tbs_status_t map_stg_pname_to_vob_uuid(const char *stg_pname, tbs_oid_t *out);
tbs_status_t map_stg_pname_to_replica_uuid(const char *stg_pname, tbs_uuid_t *out);
/* Writes the identity file (the identifier's text and a newline, then mode 0444) through a
 * temporary name in the directory, so that no half-written file is ever left; 1001. */
tbs_status_t map_make_vob_oid_file(const char *stg_pname, const tbs_oid_t *vob_oid);
tbs_status_t map_make_replica_uuid_file(const char *stg_pname, const tbs_uuid_t *replica_uuid);
/* The leaf name of a storage item; 1002 and "" for an item without a name. */
tbs_status_t map_get_stg_item_leaf_name(int item, const char **leaf);
/* The item's leaf, or a storage pathname (global when server_side) joined with it, in a
 * static 1024-byte buffer the next call overwrites; 1084 when it does not fit. */
tbs_status_t map_get_stg_item_name(vob_vob_h_t vobh, int item, int leaf_only, int server_side, const char **name);
/* 0 when the directory holds a readable vob_oid; 1063 access denied; 1002 otherwise. */
tbs_status_t map_vrfy_stg_dir(const char *stg_pname);
/* 0 with a verdict (MAP_STG_VERDICT_*) and the identifiers read; expected identifiers may
 * be null. */
tbs_status_t map_vrfy_stg_path(const char *stg_pname, const tbs_oid_t *expected_vob_oid,
                               const tbs_uuid_t *expected_replica_uuid, int *verdict, tbs_oid_t *vob_oid,
                               tbs_uuid_t *replica_uuid);

/* ---- per-VOB caches ---- */

tbs_status_t map_wkobj_cache_action(vob_vob_h_t vobh, int action);
tbs_status_t map_mtype_cache_action(vob_vob_h_t vobh, int action);
tbs_status_t map_poolkind_cache_action(vob_vob_h_t vobh, int action);
tbs_status_t map_tsop_wc_mgr_cache_action(vob_vob_h_t vobh, int action);
tbs_status_t map_name_cache_action(vob_vob_h_t vobh, int action);
tbs_status_t map_oid_cache_action(vob_vob_h_t vobh, int action);
tbs_status_t map_userobj_cache_action(vob_vob_h_t vobh, int action);
tbs_status_t map_objflags_cache_action(vob_vob_h_t vobh, int action);
tbs_status_t map_objtype_cache_action(vob_vob_h_t vobh, int action);
tbs_status_t map_fstat_cache_action(vob_vob_h_t vobh, int action);
tbs_status_t map_master_cache_action(vob_vob_h_t vobh, int action);
tbs_status_t map_acl_enforcement_cache_action(vob_vob_h_t vobh, int action);
tbs_status_t map_feature_level_cache_action(vob_vob_h_t vobh, int action);
tbs_status_t map_fk_preserve_mode_cache_action(vob_vob_h_t vobh, int action);
tbs_status_t map_effective_acl_cache_action(vob_vob_h_t vobh, int action);
tbs_status_t map_objperm_cache_action(vob_vob_h_t vobh, int action);
tbs_status_t map_ver_get_elem_cache_action(vob_vob_h_t vobh, int action);
tbs_status_t map_ver_get_branch_cache_action(vob_vob_h_t vobh, int action);
/* One action on every cache of a handle, or (null handle) of every handle; actions 5, 6
 * and 7 push and pop the process-wide default (null handle and global only, else 1001). */
tbs_status_t map_all_cache_action(vob_vob_h_t vobh, int action, int global);

/* Saves: nothing happens while the cache is off. */
void map_mtype_cache_save(vob_vob_h_t vobh, tbs_dbid_t dbid, vob_mtype_t mtype);
void map_oid_cache_save(vob_vob_h_t vobh, tbs_dbid_t dbid, const tbs_oid_t *oid);
void map_objflags_cache_save(vob_vob_h_t vobh, tbs_dbid_t dbid, vob_object_flags_t flags);
void map_objperm_cache_save(vob_vob_h_t vobh, tbs_dbid_t dbid, uint32_t permissions);
void map_objtype_cache_save(vob_vob_h_t vobh, tbs_dbid_t dbid, tbs_dbid_t type);
void map_fstat_cache_save(vob_vob_h_t vobh, tbs_dbid_t dbid, const tbs_fstat_db_t *fstat);
void map_effective_acl_info_cache_save(vob_vob_h_t vobh, const rolemap_effective_acl_info_t *info, tbs_dbid_t dbid);
/* Enters: check the handle, save, 0. */
tbs_status_t map_mtype_cache_enter(vob_vob_h_t vobh, tbs_dbid_t dbid, vob_mtype_t mtype);
tbs_status_t map_oid_cache_enter(vob_vob_h_t vobh, tbs_dbid_t dbid, const tbs_oid_t *oid);
tbs_status_t map_objflags_cache_enter(vob_vob_h_t vobh, tbs_dbid_t dbid, vob_object_flags_t flags);
tbs_status_t map_objperm_cache_enter(vob_vob_h_t vobh, tbs_dbid_t dbid, uint32_t permissions);
tbs_status_t map_objtype_cache_enter(vob_vob_h_t vobh, tbs_dbid_t dbid, tbs_dbid_t type);
tbs_status_t map_fstat_cache_enter(vob_vob_h_t vobh, tbs_dbid_t dbid, const tbs_fstat_db_t *fstat);
/* 1002 when the cache is off, empty or has no entry for the dbid; else drops the entry. */
tbs_status_t map_effective_acl_info_cache_invalidate(vob_vob_h_t vobh, tbs_dbid_t dbid);
tbs_status_t map_get_whole_creds_supported(vob_vob_h_t vobh, int *flag);
tbs_status_t map_set_whole_creds_supported(vob_vob_h_t vobh, int flag);

/* The process-wide default of the cache switches (0 at load). */
int map_cache_default(void);

#ifdef __cplusplus
}
#endif

#endif
