// A pool directory as a whole: the scan of its containers in batches, and the rewrite of its
// identity file "pool_id".
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "fsrvclilib/hvfs.h"
#include "kssvclib/fileutl.h"
#include "kssvclib/fileutl_tmpfile.h"
#include "kssvclib/pfm.h"
#include "kssvclib/stg.h"
#include "ntcompatlib/unix_nt.h"
#include "pool_internal.h"
#include "tbssvclib/tbs_ids.h"
#include "tbssvclib/tbs_msg.h"
#include "vobstorlib/map_hvfs.h"
#include "vobstorlib/map_mode.h"
#include "vobstorlib/map_obj.h"
#include "vobstorlib/map_pool.h"
#include "vobstorlib/pool.h"
#include "vobstorlib/vob_xfer.h"

using pool_mod::kPool;

struct pool_cursor {
    std::string root;               // the pool's client pathname
    fileutl_scan_tree_t *walk = nullptr;  // null once the walk is over
    bool done = false;              // the walk has delivered its last file
};

namespace {

constexpr const char *kIdFile = "pool_id";
constexpr const char *kIdTmpFile = "pool_id.tmp";
constexpr int kScanFlags = FILEUTL_SCAN_DIRS | FILEUTL_SCAN_FILES;
constexpr std::size_t kLostFoundLength = 10;  // "lost+found"
constexpr std::size_t kIdFileLength = 7;      // "pool_id", also its temporary and kept forms

// A failed walk step: the pool message with the system error's status, or the call named
// with 1001 when errno gives none.
tbs_status_t scan_failed(const std::string &root, const char *call, int error) {
    const tbs_status_t status = tbs_errno2status(error);
    if (status != TBS_ST_OK) {
        imsg_print(IMSG_ERROR, _pool_vob_msg_table_adr(), POOL_MSG_SCAN_FAILED, root.c_str(), tbs_strerror(status));
        return status;
    }
    imsg_print(IMSG_ERROR, _tbs_cmsg_tbs_msg_table_adr(), TBS_MSG_CALL_FAILED, call, tbs_strerror(TBS_ST_FAILED));
    return TBS_ST_FAILED;
}

// A walk of the tree at root; the failure of its start after its message.
tbs_status_t pool_cursor_alloc(const char *root, pool_cursor **out) {
    auto cursor = std::make_unique<pool_cursor>();
    cursor->root = root;
    errno = 0;
    if (fileutl_scan_tree_begin(root, kScanFlags, &cursor->walk) != 0) {
        return scan_failed(cursor->root, "fileutl_scan_tree_begin", errno);
    }
    *out = cursor.release();
    return TBS_ST_OK;
}

// Ends the walk and frees the cursor.
tbs_status_t cursor_release(pool_cursor *cursor) {
    fileutl_scan_tree_end(cursor->walk);
    delete cursor;
    return TBS_ST_OK;
}

// Names the scan never hands out: the lost+found tree and the identity file's forms.
bool skipped(const char *name) {
    return std::strncmp(name, "lost+found", kLostFoundLength) == 0 || std::strncmp(name, kIdFile, kIdFileLength) == 0;
}

}  // namespace

extern "C" tbs_status_t pool_cursor_free(vob_vob_h_t vobh, pool_cursor_t **cursor) {
    constexpr const char *routine = "pool_cursor_free";
    vob_read::trace_called(kPool, routine);
    if (const tbs_status_t status = vob_read::refuse_in_transaction(vobh, kPool, routine, __LINE__);
        status != TBS_ST_OK) {
        return status;
    }
    if (cursor == nullptr || *cursor == nullptr) return TBS_ST_OK;
    pool_cursor *held = *cursor;
    *cursor = nullptr;
    return cursor_release(held);
}

extern "C" tbs_status_t pool_next_containers(vob_vob_h_t vobh, tbs_dbid_t pool, pool_cursor_t **cursor, int max,
                                             pool_cont_entry_t *entries, int *count) {
    constexpr const char *routine = "pool_next_containers";
    vob_read::trace_called(kPool, routine);
    if (cursor == nullptr || count == nullptr || (max > 0 && entries == nullptr)) {
        return vob_read::invalid_arg(kPool, routine, __LINE__);
    }
    *count = 0;
    if (const tbs_status_t status = vob_read::refuse_in_transaction(vobh, kPool, routine, __LINE__);
        status != TBS_ST_OK) {
        return status;
    }
    if (*cursor == nullptr) {
        char root[POOL_PNAME_SIZE];
        if (const tbs_status_t status = pool_get_pname(vobh, pool, POOL_PNAME_CLIENT, sizeof root, root);
            status != TBS_ST_OK) {
            return status;
        }
        if (const tbs_status_t status = pool_cursor_alloc(root, cursor); status != TBS_ST_OK) return status;
    } else if ((*cursor)->done) {
        pool_cursor *finished = *cursor;
        *cursor = nullptr;
        return cursor_release(finished);
    }
    pool_cursor &walk = **cursor;
    int found = 0;
    while (found < max && !walk.done) {
        fileutl_scan_entry_t entry{};
        errno = 0;
        if (const int result = fileutl_scan_tree_next(walk.walk, &entry); result != 0) {
            const int error = result == FILEUTL_ERRNO_FAILURE ? errno : ENAMETOOLONG;
            const std::string root = walk.root;
            for (int i = 0; i < found; ++i) stg_free(entries[i].pathname);
            pool_cursor *failed = *cursor;
            *cursor = nullptr;
            cursor_release(failed);
            return scan_failed(root, "fileutl_scan_tree_next", error);
        }
        if (entry.end) {
            walk.done = true;
            fileutl_scan_tree_end(walk.walk);
            walk.walk = nullptr;
            break;
        }
        if (entry.is_dir || skipped(entry.name)) continue;
        entries[found].pathname = stg_strdup(entry.name);
        entries[found].size = entry.size;
        entries[found].mtime = entry.mtime;
        ++found;
    }
    *count = found;
    return TBS_ST_OK;
}

namespace {

// The files of one refresh: the local copy of a remote identity file, the local file sent
// to the server, and the file-server handle of the transfers; all gone when it ends.
class RefreshFiles {
public:
    RefreshFiles() = default;
    RefreshFiles(const RefreshFiles &) = delete;
    RefreshFiles &operator=(const RefreshFiles &) = delete;
    ~RefreshFiles() {
        remove_copy();
        if (!sent_.empty()) unix_nt_unlink(sent_.c_str());
        if (hvfsh_ != nullptr) hvfs_free_handle(hvfsh_);
    }

    // A private directory for the fetched identity file ("pool_id" in it, so that the
    // identity reader takes it); 1001 after tbs message 93 when it cannot be made.
    tbs_status_t make_copy_dir() {
        char tmpdir[POOL_PNAME_SIZE];
        if (const tbs_status_t status = fileutl_get_tmpdir(tmpdir, sizeof tmpdir); status != TBS_ST_OK) return status;
        std::string pattern = std::string(tmpdir) + "/vobxferXXXXXX";
        if (mkdtemp(pattern.data()) == nullptr) {
            imsg_print(IMSG_ERROR, _tbs_cmsg_tbs_msg_table_adr(), TBS_MSG_CANT_CREATE, "TEMP<vobxfer>",
                       imsg_strerror(errno));
            return TBS_ST_FAILED;
        }
        copy_dir_ = pattern;
        return TBS_ST_OK;
    }
    const std::string &copy_dir() const { return copy_dir_; }
    std::string copy_path() const { return copy_dir_ + "/" + kIdFile; }
    void remove_copy() {
        if (copy_dir_.empty()) return;
        unix_nt_unlink(copy_path().c_str());
        rmdir(copy_dir_.c_str());
        copy_dir_.clear();
    }
    // An empty local temporary file for the new record; 1001 after tbs message 93.
    tbs_status_t make_sent_file() {
        char path[FILEUTL_MAX_PNAME] = "";
        FILE *file = fileutl_tmpfile_ext_binary("vobxfer", "", 0, path, sizeof path);
        if (file == nullptr) {
            imsg_print(IMSG_ERROR, _tbs_cmsg_tbs_msg_table_adr(), TBS_MSG_CANT_CREATE, "TEMP<vobxfer>",
                       imsg_strerror(errno));
            return TBS_ST_FAILED;
        }
        std::fclose(file);
        sent_ = path;
        return TBS_ST_OK;
    }
    const std::string &sent() const { return sent_; }
    void remove_sent() {
        if (sent_.empty()) return;
        unix_nt_unlink(sent_.c_str());
        sent_.clear();
    }
    struct hvfs_h **hvfsh() { return &hvfsh_; }

private:
    std::string copy_dir_;
    std::string sent_;
    struct hvfs_h *hvfsh_ = nullptr;
};

// Whether the pool's current identity file names another pool; reported by the flags.
tbs_status_t check_identity(vob_vob_h_t vobh, tbs_dbid_t pool, const char *dir, const char *shown, int fix,
                            int quiet) {
    map_pool_stg_id_info_t info{};
    tbs_status_t file_status = TBS_ST_OK;
    if (const tbs_status_t status = map_get_pool_stg_id_info(vobh, dir, &info, &file_status); status != TBS_ST_OK) {
        return status;
    }
    if (file_status != TBS_ST_OK) return file_status;
    tbs_oid_t pool_oid{};
    if (const tbs_status_t status = map_obj_get_oid(vobh, pool, &pool_oid); status != TBS_ST_OK) return status;
    if (tbs_oid_eq(&info.pool_oid, &pool_oid)) return TBS_ST_OK;
    if (!quiet) {
        imsg_print(fix ? IMSG_WARNING : IMSG_ERROR, _pool_vob_msg_table_adr(), POOL_MSG_WRONG_IDENTITY, shown);
    }
    return fix ? TBS_ST_OK : TBS_ST_FAILED;
}

// Renames in the pool, reporting nothing more than the rename does.
tbs_status_t rename_in_pool(vob_vob_h_t vobh, tbs_dbid_t pool, const char *from, const char *to) {
    return pool_mod::pool_rename_container(vobh, pool, from, to);
}

// Moves "pool_id" aside under a unique leaf next to it (named by the pool's client
// pathname), copied into kept; kept stays empty on failure.
tbs_status_t set_aside(vob_vob_h_t vobh, tbs_dbid_t pool, const char *client, char (&kept)[POOL_LEAF_SIZE]) {
    char current[POOL_PNAME_SIZE];
    char unique[POOL_PNAME_SIZE];
    tbs_status_t status = utl_concat_pname(client, kIdFile, sizeof current, current);
    if (status == TBS_ST_OK && fileutl_make_unique_pn(current, "", 1, sizeof unique, unique) != TBS_ST_OK) {
        imsg_print(IMSG_ERROR, _tbs_cmsg_tbs_msg_table_adr(), TBS_MSG_CALL_FAILED, "fileutl_make_unique_pn",
                   imsg_strerror(errno));
        status = TBS_ST_FAILED;
    }
    if (status != TBS_ST_OK) return status;
    const std::size_t leaf = std::strlen(current) - std::strlen(kIdFile);
    std::strncpy(kept, unique + leaf, sizeof kept - 1);
    kept[sizeof kept - 1] = '\0';
    status = rename_in_pool(vobh, pool, kIdFile, kept);
    if (status != TBS_ST_OK) kept[0] = '\0';
    return status;
}

}  // namespace

extern "C" tbs_status_t pool_refresh_id_info(vob_vob_h_t vobh, tbs_dbid_t pool, int fix, int quiet) {
    constexpr const char *routine = "pool_refresh_id_info";
    vob_read::trace_called(kPool, routine);
    if (const tbs_status_t status = vob_read::refuse_in_transaction(vobh, kPool, routine, __LINE__);
        status != TBS_ST_OK) {
        return status;
    }
    int remote = 0;
    if (const tbs_status_t status = map_use_hvfs(vobh, &remote); status != TBS_ST_OK) return status;
    // The pool directory as the file server names it (storage-relative) on the remote road,
    // as this client reaches it on the local one.
    char client[POOL_PNAME_SIZE];
    char dir[POOL_PNAME_SIZE];
    tbs_status_t status = pool_get_pname(vobh, pool, POOL_PNAME_CLIENT, sizeof client, client);
    if (status == TBS_ST_OK) {
        status = remote ? pool_get_pname(vobh, pool, POOL_PNAME_RELATIVE, sizeof dir, dir)
                        : (std::strcpy(dir, client), TBS_ST_OK);
    }
    char current[POOL_PNAME_SIZE];
    if (status == TBS_ST_OK) status = utl_concat_pname(dir, kIdFile, sizeof current, current);
    if (status != TBS_ST_OK) return status;

    RefreshFiles files;
    bool exists = false;
    if (remote) {
        tbs_fstat_db_t fstat{};
        status = vob_xfer_get_fstat(vobh, current, 1, &fstat);
        if (status == TBS_ST_OK) {
            exists = true;
            status = files.make_copy_dir();
            char local[POOL_PNAME_SIZE];
            if (status == TBS_ST_OK && files.copy_path().size() >= sizeof local) status = TBS_ST_NAME_TOO_LONG;
            if (status == TBS_ST_OK) {
                std::strcpy(local, files.copy_path().c_str());
                status = vob_xfer_recvfile(vobh, current, sizeof local, local, files.hvfsh());
            }
        } else if (status == TBS_ST_NO_SUCH_FILE) {
            status = TBS_ST_OK;
        }
    } else {
        exists = unix_nt_access(current, 0) == 0;
    }
    if (status == TBS_ST_OK && exists) {
        status = check_identity(vobh, pool, remote ? files.copy_dir().c_str() : client, current, fix, quiet);
        files.remove_copy();
    }
    if (status != TBS_ST_OK) return status;

    // The new file, as a temporary container of the VOB owner's, read-only.
    const credutl_sid_credentials_t *owner = nullptr;
    if (status = map_get_vob_owner(vobh, &owner); status != TBS_ST_OK) return status;
    tbs_fstat_db_t fstat{};
    fstat.type = TBS_FTYPE_FILE;
    fstat.mode = 0444;
    fstat.owner = owner->user;
    fstat.group = owner->group;
    char created[POOL_LEAF_SIZE] = "";
    if (status = pool_mod::pool_create_container_db(vobh, kIdTmpFile, pool, 1, &fstat, sizeof created, created);
        status != TBS_ST_OK) {
        return status;
    }
    char target[POOL_PNAME_SIZE];
    status = utl_concat_pname(dir, created, sizeof target, target);
    if (status == TBS_ST_OK && remote) {
        status = files.make_sent_file();
        if (status == TBS_ST_OK) status = map_set_pool_stg_id_info(vobh, pool, files.sent().c_str());
        if (status == TBS_ST_OK) status = vob_xfer_sendfile(vobh, files.sent().c_str(), target, files.hvfsh());
        files.remove_sent();
    } else if (status == TBS_ST_OK) {
        status = map_set_pool_stg_id_info(vobh, pool, target);
    }
    if (status == TBS_ST_OK) status = pool_mod::pool_fsync_container(vobh, pool, created);
    if (status == TBS_ST_OK) status = pool_mod::pool_reprotect_container(vobh, pool, created);

    // The swap: the old file aside, the new one in, the old one gone; never a pool without
    // its identity file in between.
    pfm::Inhibited inhibited;
    char kept[POOL_LEAF_SIZE] = "";
    if (status == TBS_ST_OK && exists) status = set_aside(vobh, pool, client, kept);
    if (status == TBS_ST_OK) {
        status = rename_in_pool(vobh, pool, created, kIdFile);
        if (status == TBS_ST_OK) {
            if (kept[0] != '\0') pool_delete_container(vobh, pool, kept);
            return TBS_ST_OK;
        }
        if (kept[0] != '\0' && rename_in_pool(vobh, pool, kept, kIdFile) != TBS_ST_OK) {
            imsg_print(IMSG_WARNING, _pool_vob_msg_table_adr(), POOL_MSG_CANT_RESTORE_ID);
        }
    }
    pool_delete_container(vobh, pool, created);
    return status;
}
