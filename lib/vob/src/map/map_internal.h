// Shared pieces of the handle modules: catalog indexes, the handle check and messages.
#ifndef VOBSTORLIB_MAP_INTERNAL_H
#define VOBSTORLIB_MAP_INTERNAL_H

#include <sys/types.h>

#include <cstddef>
#include <string>

#include "../read_frame.h"
#include "kssvclib/credutl.h"
#include "kssvclib/imsg.h"
#include "kssvclib/pfm.h"
#include "tbssvclib/tbs_msg.h"
#include "vobstorlib/lib.h"
#include "vobstorlib/map.h"

/* Indexes of the "vob/map" catalog used by these modules. */
enum {
    MAP_MSG_NO_STG_PNAME = 0,
    MAP_MSG_NO_MOUNT_PNAME = 1,
    MAP_MSG_VOB_NOT_FOUND = 2,
    MAP_MSG_CANT_LOCATE_OID = 3,
    MAP_MSG_BAD_VOB_FILE = 4,
    MAP_MSG_NOT_A_VOB = 5,
    MAP_MSG_NULL_VOBH = 27,
    MAP_MSG_NAME_STATS = 28,
    MAP_MSG_MTYPE_STATS = 29,
    MAP_MSG_WKOBJ_STATS = 30,
    MAP_MSG_POOLKIND_STATS = 34,
    MAP_MSG_OID_STATS = 37,
    MAP_MSG_INVALID_VOBH = 43,
    MAP_MSG_ITEM_NO_NAME = 46,
    MAP_MSG_REPLICA_ID_MISSING = 47,
    MAP_MSG_MASTER_STATS = 48,
    MAP_MSG_MUST_BE_OWNER = 50,
    MAP_MSG_OBJ_RGY_REPLICA = 52,
    MAP_MSG_TAG_RGY_REPLICA = 53,
    MAP_MSG_NO_DEFAULT_REGION = 54,
    MAP_MSG_POOL_ID_READ = 57,
    MAP_MSG_POOL_ID_SHORT = 58,
    MAP_MSG_POOL_ID_EOF = 59,
    MAP_MSG_POOL_ID_KIND = 60,
    MAP_MSG_POOL_ID_POOL_OID = 61,
    MAP_MSG_POOL_ID_REPLICA = 62,
    MAP_MSG_POOL_ID_VOB_OID = 63,
    MAP_MSG_POOL_DIR_READ = 64,
    MAP_MSG_NO_REPLICA_FOR_OID = 67,
    MAP_MSG_NO_TAG = 70,
    MAP_MSG_USEROBJ_STATS = 71,
    MAP_MSG_OBJFLAGS_STATS = 72,
    MAP_MSG_OBJTYPE_STATS = 73,
    MAP_MSG_OBJ_RGY_REPLICA_AT = 74,
    MAP_MSG_OBJ_RGY_FAMILY = 75,
    MAP_MSG_FAMILY_REPLICA_UUID = 76,
    MAP_MSG_FAMILY_LOCAL_PATH = 77,
    MAP_MSG_TAG_GLOBAL_PATH = 79,
    MAP_MSG_TAG_HOST = 80,
    MAP_MSG_TAG_MOUNT_DIR = 81,
    MAP_MSG_FSTAT_STATS = 83,
    MAP_MSG_ORIGINATOR_MISMATCH = 84,
    MAP_MSG_EACL_STATS = 91,
    MAP_MSG_OBJPERM_STATS = 93,
    MAP_MSG_PERMISSION_FETCH = 94,
    MAP_MSG_WC_MGR_STATS = 95,
    MAP_MSG_VERELEM_STATS = 96,
    MAP_MSG_VERBRANCH_STATS = 97
};

#define MAP_TAG "vob/map"
#define MAP_SOURCE "lib/vob/map"

/* Logs a "vob/map" internal error with the catalog text at index. */
#define MAP_INT_ERROR(index, ...) \
    tbs_log_int_error(MAP_TAG, _map_vob_msg_table_adr(), (index), MAP_SOURCE, __LINE__, 0 __VA_OPT__(, ) __VA_ARGS__)

/* Prints a "vob/map" catalog text as an error unless quiet. */
void map_error(int quiet, int index, ...);
/* Prints a tbs services catalog text as an error unless quiet. */
void map_tbs_error(int quiet, int index, ...);
/* Returns from the calling function with 1001 when the handle fails the check. */
#define MAP_CHECK_VOBH(vobh)                              \
    do {                                                  \
        if (!map_check_vobh((vobh), MAP_SOURCE, __LINE__)) \
            return TBS_ST_FAILED;                          \
    } while (0)

namespace map_internal {
using Inhibit = pfm::Inhibited;
/* Where the map module logs the common catalog's internal and invalid-argument errors. */
inline constexpr vob_read::Module kModule{MAP_TAG, MAP_SOURCE};
/* The present time in seconds on the process clock. */
int64_t now_seconds();
/* A "vob/map" trace line (literal format) at the level. */
void trace(int level, const char *format, ...);

/* Caches that can take values during a write transaction. */
enum SaveKind : unsigned {
    SAVE_MTYPE = 1u << 0,
    SAVE_OID = 1u << 1,
    SAVE_OBJFLAGS = 1u << 2,
    SAVE_OBJPERM = 1u << 3,
    SAVE_OBJTYPE = 1u << 4,
    SAVE_FSTAT = 1u << 5,
    SAVE_EACL = 1u << 6,
    SAVE_WKOBJ = 1u << 7,
    SAVE_POOLKIND = 1u << 8,
    SAVE_WC_MGR = 1u << 9,
    SAVE_USEROBJ = 1u << 10,
    SAVE_MASTER = 1u << 11,
    SAVE_VERELEM = 1u << 12,
    SAVE_VERBRANCH = 1u << 13,
    SAVE_PRESERVE = 1u << 14,
    SAVE_ACL_ENFORCEMENT = 1u << 15,
    SAVE_NAME = 1u << 16
};
/* Cache lookups: each counts a probe while the cache is on and, on a hit, a hit; 1 with
 * the value on a hit, else 0. */
int hash_cache_lookup(vob_vob_h_t vobh, map_hash_cache_t &cache, tbs_dbid_t dbid, void *value, std::size_t size);
int oid_cache_lookup(vob_vob_h_t vobh, tbs_dbid_t dbid, tbs_oid_t *oid);
int oid_cache_lookup_dbid(vob_vob_h_t vobh, const tbs_oid_t *oid, tbs_dbid_t *dbid);
/* Test hook: forgets map_set_server. */
void clear_server_for_tests();
/* Runs a read transaction level on area 1, which fetches fresh transaction information
 * unless a transaction is already open; 0 or its failure. */
tbs_status_t refresh_trans_info(vob_vob_h_t vobh);
/* Notes that a cache took a value; only a write transaction keeps the note. */
void note_save(vob_vob_h_t vobh, unsigned kind);
/* Ends a write transaction's notes: with flush (an abort) empties every noted cache. */
void end_write_saves(vob_vob_h_t vobh, bool flush);
// Gives up the interrupt suspension the handle's transaction took, if it still holds one.
// Transactions of several handles may end in any order.
void release_suspension(vob_vob_h_t vobh);

/* Who a replaced file's temporary is made for: created for credentials with mode, and
 * given final_mode before the rename. */
struct FileOwner {
    const credutl_sid_credentials_t *credentials;
    mode_t mode;
    mode_t final_mode;
};
/* What map_replace_file did: failed 0 when the file was replaced, else the tbs services
 * message of the failed step (open, write, close or rename) and its errno. */
struct Replaced {
    int failed = 0;
    int error = 0;
    std::string temporary;
};
/* Writes text to a temporary file beside path, flushes and closes it and renames it over
 * path, so that path holds either its old content or the whole text. Without an owner the
 * temporary is opened as a plain new file. On failure the temporary is removed. */
Replaced replace_file(const char *path, const char *text, const FileOwner *owner);
/* Prints a failed replace_file's message: open, write and close name shown; a rename names
 * the temporary and shown. */
void report_replace(const Replaced &outcome, const char *shown);

/* The handle list in creation order (null before the first handle). */
struct list *handle_list();
/* Sets every switch and clears every table of a new handle's caches. */
void init_caches(vob_vob_h_t vobh);
/* The text of an identifier (static per thread). */
const char *oid_text(const tbs_oid_t *oid);
const char *uuid_text(const tbs_uuid_t *uuid);
}  // namespace map_internal

#endif
