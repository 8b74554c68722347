// Storage identity files (vob_oid, replica_uuid) and the named items of a storage directory.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "kssvclib/credutl.h"
#include "kssvclib/fileutl.h"
#include "kssvclib/server_fsobj.h"
#include "kssvclib/strutl.h"
#include "map_internal.h"
#include "ntcompatlib/unix_nt.h"
#include "tbssvclib/tbs_ids.h"

namespace {

// Leaf of the VOB identity file; map_vrfy_stg_dir also tests it to decide whether a directory is a
// VOB.
constexpr const char *kVobOidLeaf = "vob_oid";
constexpr const char *kReplicaUuidLeaf = "replica_uuid";
// Size of the buffers for "<stg_pname>\<leaf>" joins.
constexpr std::size_t kPnameSize = FILEUTL_MAX_PNAME;

// Pairs an item number with its leaf name under the storage directory.
struct Item {
    int number;
    const char *leaf;
};
// Leaves use backslash separators; numbers absent from the table, such as 6, 7, 8 and 14, have no
// leaf, so map_get_stg_item_leaf_name fails for them.
constexpr Item kItems[] = {
    {1, "db"},
    {2, "db\\logs"},
    {3, "c"},
    {4, "d"},
    {5, "s"},
    {9, "db.reformat"},
    {10, "dump.done"},
    {11, "dump.inprog"},
    {12, "vob_oid"},
    {13, "replica_uuid"},
    {15, ".pid"},
    {16, ".pid_admin"},
    {17, "identity.sd"},
    {18, "vob_scrubber_params"},
    {19, "vob_server.conf"},
    {20, "groups.sd"},
    {21, "setup_log"},
    {22, "admin"},
    {23, "admin\\vob_space"},
    {24, "admin\\do_space"},
    {25, ".fkadm_acls"},
    {27, ".hostname"},
    {28, "admin\\smsettings.conf"},
};

}  // namespace

/* Prints a tbs services catalog text as an error unless quiet. */
void map_tbs_error(int quiet, int index, ...) {
    // With quiet set, nothing is printed.
    if (quiet) {
        return;
    }
    va_list args;
    va_start(args, index);
    // The variadic arguments fill the catalog text chosen by index.
    imsg_vprint(IMSG_ERROR, _tbs_cmsg_tbs_msg_table_adr(), index, args);
    va_end(args);
}

namespace {

/* What the two identity readers differ in. */
struct IdentityFile {
    const char *leaf;
    bool is_uuid;
};

/* Reads one identifier text of the identity file in stg_pname into bytes (16). */
tbs_status_t read_identity(const char *stg_pname, int quiet, const IdentityFile &file, unsigned char *bytes) {
    // Cleared so that every failure path returns zeroed bytes.
    std::memset(bytes, 0, 16);
    // The storage directory is checked first, so a missing directory gets the access message
    // rather than a not-a-VOB message.
    if (unix_nt_access(stg_pname, 0) != 0) {
        const int error = errno;
        map_tbs_error(quiet, TBS_MSG_CANT_ACCESS, stg_pname, imsg_strerror(error));
        map_error(quiet, MAP_MSG_VOB_NOT_FOUND, stg_pname);
        return tbs_errno2status(error);
    }
    char path[kPnameSize];
    if (strutl_concat(sizeof path, path, stg_pname, "\\", file.leaf, nullptr) != 0) {
        map_error(quiet, MAP_MSG_VOB_NOT_FOUND, stg_pname);
        return TBS_ST_NAME_TOO_LONG;
    }
    // A missing replica_uuid returns its errno status, while a missing vob_oid means the directory
    // is not a VOB and returns TBS_ST_FAILED.
    if (unix_nt_access(path, 0) != 0) {
        const int error = errno;
        if (file.is_uuid) {
            map_error(quiet, MAP_MSG_REPLICA_ID_MISSING, stg_pname);
            map_error(quiet, MAP_MSG_VOB_NOT_FOUND, stg_pname);
            return tbs_errno2status(error);
        }
        map_error(quiet, MAP_MSG_NOT_A_VOB, stg_pname);
        map_error(quiet, MAP_MSG_VOB_NOT_FOUND, stg_pname);
        return TBS_ST_FAILED;
    }
    FILE *stream = unix_nt_fopen(path, "r");
    if (stream == nullptr) {
        const int error = errno;
        map_tbs_error(quiet, TBS_MSG_CANT_OPEN, path, imsg_strerror(error));
        map_error(quiet, MAP_MSG_VOB_NOT_FOUND, stg_pname);
        return tbs_errno2status(error);
    }
    char text[TBS_ID_STR_SIZE + 1] = {};
    errno = 0;
    // Reads the first whitespace-delimited word of at most 52 characters. errno is cleared so that
    // an empty file reports errno 0 instead of a stale error.
    if (std::fscanf(stream, "%52s", text) != 1) {
        const int error = errno;
        map_tbs_error(quiet, TBS_MSG_CANT_READ, path, imsg_strerror(error));
        map_error(quiet, MAP_MSG_VOB_NOT_FOUND, stg_pname);
        unix_nt_fclose(stream);
        return tbs_errno2status(error);
    }
    if (unix_nt_fclose(stream) != 0) {
        const int error = errno;
        map_tbs_error(quiet, TBS_MSG_CANT_CLOSE, path, imsg_strerror(error));
        map_error(quiet, MAP_MSG_VOB_NOT_FOUND, stg_pname);
        return tbs_errno2status(error);
    }
    tbs_status_t status;
    if (file.is_uuid) {
        tbs_uuid_t uuid{};
        // A text longer than TBS_ID_STR_MAX is rejected without being parsed.
        status = std::strlen(text) <= TBS_ID_STR_MAX ? tbs_str_to_uuid(text, &uuid) : TBS_ST_FAILED;
        std::memcpy(bytes, uuid.bytes, 16);
    } else {
        tbs_oid_t oid{};
        status = std::strlen(text) <= TBS_ID_STR_MAX ? tbs_str_to_oid(text, &oid) : TBS_ST_FAILED;
        std::memcpy(bytes, oid.bytes, 16);
    }
    // The bytes are cleared again, because the copy above stored whatever the failed parse left.
    if (status != TBS_ST_OK) {
        std::memset(bytes, 0, 16);
        map_error(quiet, MAP_MSG_BAD_VOB_FILE, text);
        map_error(quiet, MAP_MSG_VOB_NOT_FOUND, stg_pname);
        return TBS_ST_FAILED;
    }
    return TBS_ST_OK;
}

/* Writes text and a newline to "<stg_pname>\<leaf>" through a temporary name beside it, so
 * that the identity file either appears whole, read-only, or not at all. */
tbs_status_t write_identity(const char *stg_pname, const char *leaf, const char *text, bool replica_file) {
    // umask can only be read by setting it, so it is set to 0 and restored at once.
    const mode_t mask = umask(0);
    umask(mask);
    credutl_sid_credentials_t credentials{};
    if (credutl_get_sid_credentials(&credentials) != TBS_ST_OK) {
        return TBS_ST_FAILED;
    }
    // The heap path is copied and freed at once, so no later return leaks it.
    char *path = strutl_concat_heap(stg_pname, "\\", leaf, nullptr);
    if (path == nullptr) {
        return TBS_ST_FAILED;
    }
    const std::string final_path = path;
    stg_free(path);
    // The temporary file is created with 0664 minus the umask, e.g. 0644 under mask 022, and left
    // as 0444 before the rename.
    const map_internal::FileOwner owner{&credentials, static_cast<mode_t>(0664 & ~mask), 0444};
    const map_internal::Replaced outcome =
        map_internal::replace_file(final_path.c_str(), (std::string(text) + "\n").c_str(), &owner);
    if (outcome.failed == 0) {
        return TBS_ST_OK;
    }
    // For the replica file only, a failed create or open also prints the must-be-owner message.
    if (replica_file && outcome.failed == TBS_MSG_CANT_OPEN) {
        map_error(0, MAP_MSG_MUST_BE_OWNER);
    }
    map_internal::report_replace(outcome, final_path.c_str());
    return TBS_ST_FAILED;
}

}  // namespace

namespace map_internal {

// Writes text to path plus ".tmp" and the process id, then renames that over path. Any failing
// step records its catalog index and errno, and removes the temporary file if one was made.
Replaced replace_file(const char *path, const char *text, const FileOwner *owner) {
    Replaced outcome;
    outcome.temporary = std::string(path) + ".tmp" + std::to_string(getpid());
    const char *temporary = outcome.temporary.c_str();
    const auto fail = [&](int message, int error, bool made) {
        outcome.failed = message;
        outcome.error = error;
        if (made) {
            fileutl_rm(temporary, 0);
        }
        return outcome;
    };
    // With an owner, the temporary file is first created with those credentials and mode, and
    // fopen then opens it.
    if (owner != nullptr && server_create_fsobj(temporary, owner->credentials, owner->mode, 0) != 0) {
        return fail(TBS_MSG_CANT_OPEN, errno, false);
    }
    errno = 0;
    FILE *stream = unix_nt_fopen(temporary, "w");
    if (stream == nullptr) {
        // Without an owner, a failed fopen created nothing, so there is nothing to remove.
        return fail(TBS_MSG_CANT_OPEN, errno, owner != nullptr);
    }
    // The flush makes a write error show up here rather than only at close.
    if (std::fputs(text, stream) < 0 || std::fflush(stream) != 0) {
        const int error = errno;
        unix_nt_fclose(stream);
        return fail(TBS_MSG_CANT_WRITE, error, true);
    }
    if (unix_nt_fclose(stream) != 0) {
        return fail(TBS_MSG_CANT_CLOSE, errno, true);
    }
    // The result of setting the final mode is ignored; the rename goes ahead regardless.
    if (owner != nullptr) {
        (void)server_protect_fsobj(temporary, owner->credentials, -1, owner->final_mode, 0);
    }
    if (fileutl_rename(temporary, path) != 0) {
        return fail(TBS_MSG_CANT_RENAME, errno, true);
    }
    return outcome;
}

// A rename failure names both the temporary and the final path; other failures name only the shown
// path.
void report_replace(const Replaced &outcome, const char *shown) {
    if (outcome.failed == TBS_MSG_CANT_RENAME) {
        map_tbs_error(0, TBS_MSG_CANT_RENAME, outcome.temporary.c_str(), shown, imsg_strerror(outcome.error));
    } else if (outcome.failed != 0) {
        map_tbs_error(0, outcome.failed, shown, imsg_strerror(outcome.error));
    }
}

}  // namespace map_internal

extern "C" tbs_status_t map_read_vob_oid(const char *stg_pname, int quiet, tbs_oid_t *out) {
    // The oid's bytes are filled in place and are all zero on failure.
    return read_identity(stg_pname, quiet, IdentityFile{kVobOidLeaf, false}, out->bytes);
}

extern "C" tbs_status_t map_read_replica_uuid(const char *stg_pname, int quiet, tbs_uuid_t *out) {
    return read_identity(stg_pname, quiet, IdentityFile{kReplicaUuidLeaf, true}, out->bytes);
}

extern "C" tbs_status_t map_stg_pname_to_vob_uuid(const char *stg_pname, tbs_oid_t *out) {
    // Same as map_read_vob_oid, with messages printed.
    return map_read_vob_oid(stg_pname, 0, out);
}

extern "C" tbs_status_t map_stg_pname_to_replica_uuid(const char *stg_pname, tbs_uuid_t *out) {
    // Same as map_read_replica_uuid, with messages printed.
    return map_read_replica_uuid(stg_pname, 0, out);
}

extern "C" tbs_status_t map_make_vob_oid_file(const char *stg_pname, const tbs_oid_t *vob_oid) {
    char text[TBS_ID_STR_SIZE];
    // The returned text pointer is passed straight through as the content.
    return write_identity(stg_pname, kVobOidLeaf, tbs_oid_to_str(vob_oid, text), false);
}

extern "C" tbs_status_t map_make_replica_uuid_file(const char *stg_pname, const tbs_uuid_t *replica_uuid) {
    char text[TBS_ID_STR_SIZE];
    return write_identity(stg_pname, kReplicaUuidLeaf, tbs_uuid_to_str(replica_uuid, text), true);
}

// Searches kItems linearly. An unknown item prints a message, sets *leaf to an empty string and
// returns TBS_ST_NOT_FOUND.
extern "C" tbs_status_t map_get_stg_item_leaf_name(int item, const char **leaf) {
    for (const Item &entry : kItems) {
        if (entry.number == item) {
            *leaf = entry.leaf;
            return TBS_ST_OK;
        }
    }
    map_error(0, MAP_MSG_ITEM_NO_NAME, item);
    *leaf = "";
    return TBS_ST_NOT_FOUND;
}

extern "C" tbs_status_t map_get_stg_item_name(vob_vob_h_t vobh, int item, int leaf_only, int server_side,
                                              const char **name) {
    // A single static buffer holds each full name, so every call overwrites the name the previous
    // call returned.
    static char buffer[kPnameSize];
    const char *leaf = nullptr;
    if (const tbs_status_t status = map_get_stg_item_leaf_name(item, &leaf); status != TBS_ST_OK) {
        return status;
    }
    if (leaf_only) {
        *name = leaf;
        return TBS_ST_OK;
    }
    const char *root = nullptr;
    // With server_side set, the root is the path part from map_get_fsname and the host is
    // discarded; otherwise it is the handle's storage pathname.
    if (server_side) {
        const char *host = nullptr;
        if (const tbs_status_t status = map_get_fsname(vobh, &host, &root); status != TBS_ST_OK) {
            return status;
        }
    } else if (const tbs_status_t status = map_get_stg_pname(vobh, &root); status != TBS_ST_OK) {
        return status;
    }
    if (strutl_concat(sizeof buffer, buffer, root, "\\", leaf, nullptr) != 0) {
        map_tbs_error(0, TBS_MSG_TOO_LONG);
        return TBS_ST_NAME_TOO_LONG;
    }
    *name = buffer;
    return TBS_ST_OK;
}

// Checks only that the directory and its vob_oid file exist. EACCES on either gives
// TBS_ST_NO_PERMISSION, with a message only for the directory; any other failure gives
// TBS_ST_NOT_FOUND.
extern "C" tbs_status_t map_vrfy_stg_dir(const char *stg_pname) {
    if (unix_nt_access(stg_pname, 0) != 0) {
        const int error = errno;
        if (imsg_should_trace(MAP_TAG, 1)) {
            imsg_print_shared(IMSG_TRACE, MAP_TAG, nullptr, IMSG_LITERAL,
                              "map_vrfy_stg_dir: Unable to stat vob-stg-dir \"%s\": %s.\n", stg_pname,
                              imsg_strerror(error));
        }
        if (error == EACCES) {
            map_tbs_error(0, TBS_MSG_CANT_ACCESS, stg_pname, imsg_strerror(error));
            return TBS_ST_NO_PERMISSION;
        }
        return TBS_ST_NOT_FOUND;
    }
    char path[kPnameSize];
    // A path too long to join is treated as not found.
    if (strutl_concat(sizeof path, path, stg_pname, "\\", kVobOidLeaf, nullptr) != 0) {
        return TBS_ST_NOT_FOUND;
    }
    if (unix_nt_access(path, 0) != 0) {
        const int error = errno;
        if (imsg_should_trace(MAP_TAG, 1)) {
            imsg_print_shared(IMSG_TRACE, MAP_TAG, nullptr, IMSG_LITERAL,
                              "map_vrfy_stg_dir: Unable to access vob definition file \"%s\": %s.\n", path,
                              imsg_strerror(error));
        }
        return error == EACCES ? TBS_ST_NO_PERMISSION : TBS_ST_NOT_FOUND;
    }
    return TBS_ST_OK;
}

// A directory that fails the check for any reason other than permission gets verdict NOT_VOB with
// TBS_ST_OK. Read failures return their status with *verdict unset. Otherwise the verdict is
// MATCH, or OTHER when a supplied, non-null expected identifier differs from the file; a null
// pointer or TBS_OID_NULL / TBS_UUID_NULL accepts any value.
extern "C" tbs_status_t map_vrfy_stg_path(const char *stg_pname, const tbs_oid_t *expected_vob_oid,
                                          const tbs_uuid_t *expected_replica_uuid, int *verdict, tbs_oid_t *vob_oid,
                                          tbs_uuid_t *replica_uuid) {
    *vob_oid = TBS_OID_NULL;
    *replica_uuid = TBS_UUID_NULL;
    if (const tbs_status_t status = map_vrfy_stg_dir(stg_pname); status != TBS_ST_OK) {
        if (status == TBS_ST_NO_PERMISSION) {
            return status;
        }
        *verdict = MAP_STG_VERDICT_NOT_VOB;
        return TBS_ST_OK;
    }
    if (const tbs_status_t status = map_read_vob_oid(stg_pname, 0, vob_oid); status != TBS_ST_OK) {
        return status;
    }
    if (const tbs_status_t status = map_read_replica_uuid(stg_pname, 0, replica_uuid); status != TBS_ST_OK) {
        return status;
    }
    *verdict = MAP_STG_VERDICT_MATCH;
    if ((expected_vob_oid != nullptr && !tbs_oid_eq(expected_vob_oid, &TBS_OID_NULL) &&
         !tbs_oid_eq(expected_vob_oid, vob_oid)) ||
        (expected_replica_uuid != nullptr && !tbs_uuid_eq(expected_replica_uuid, &TBS_UUID_NULL) &&
         !tbs_uuid_eq(expected_replica_uuid, replica_uuid))) {
        *verdict = MAP_STG_VERDICT_OTHER;
    }
    return TBS_ST_OK;
}
