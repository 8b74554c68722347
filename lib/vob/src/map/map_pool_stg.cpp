// Listings of a VOB's storage and pools, and pool pathnames through the pool maps.
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <type_traits>

#include "kssvclib/fileutl.h"
#include "kssvclib/grow_array.h"
#include "kssvclib/imsg.h"
#include "kssvclib/strutl.h"
#include "map_internal.h"
#include "ntcompatlib/unix_nt.h"
#include "tbssvclib/tbs_ids.h"
#include "tbssvclib/tbs_msg.h"
#include "vobstorlib/map_obj.h"
#include "vobstorlib/map_pool.h"
#include "vobstorlib/map_pools.h"
#include "vobstorlib/utl.h"

namespace {

// Size of the buffer for a pool-kind directory joined onto the storage path.
constexpr std::size_t kPathMax = 1024;
// A pool map's pool path is compared using at most this many leading characters.
constexpr std::size_t kPoolMapSourceMax = 256;

// Storage items recognised in a listing, in the order their leaf names are tried.
constexpr int kListedItems[] = {1, 3, 4, 5, 12, 9, 10, 13, 15, 19, 16, 17, 18, 11, 22, 25, 20, 27};
// Code for an entry whose name begins with "setup_log" but matched no leaf exactly, e.g.
// "setup_log.old".
constexpr int kItemSetupLog = 21;
// Code for an entry beginning with "db" that matched no leaf exactly, e.g. "db.copy"; "db" and
// "db.reformat" match their own leaves first.
constexpr int kItemOtherDb = 14;

// The pool-kind directories in listing order, with the code of their entries.
constexpr struct {
    int kind;
    // Each kind is resolved to its directory leaf through map_get_pool_dir_pname, and the
    // directory's entries are listed under that leaf.
    int code;
} kPoolDirs[] = {{MAP_POOL_CLEARTEXT, 6}, {MAP_POOL_DERIVED, 7}, {MAP_POOL_SOURCE, 8}};

// Closes the directory when list_directory returns, whether it finished or failed.
struct DirCloser {
    void operator()(DIR *dir) const { closedir(dir); }
};

// Deletes the scratch area, and everything allocated in it, when map_get_stg_info returns.
struct AreaDeleter {
    void operator()(stg_area_t area) const { stg_delete_area(area); }
};

// Ends the tree scan on every return from map_get_pool_stg_info.
struct ScanEnder {
    void operator()(fileutl_scan_tree_t *scan) const { fileutl_scan_tree_end(scan); }
};

// Names and codes in two parallel growable arrays of the caller's area.
class Listing {
public:
    // Both arrays start with room for 30 entries; if either creation fails, made() is false and
    // the listing must not be used.
    explicit Listing(stg_area_t area)
        : area_(area),
          names_(static_cast<char **>(grow_array_create(area, sizeof(char *), 30))),
          codes_(static_cast<int *>(grow_array_create(area, sizeof(int), 30))) {}

    bool made() const { return names_ != nullptr && codes_ != nullptr; }

    // Both arrays are grown before the name is copied, and each pointer is stored again because
    // reserving may move the array. On any failure count_ is unchanged, so names_ and codes_ keep
    // the same length, and entries already appended stay valid.
    bool append(const char *name, int code) {
        auto *names = static_cast<char **>(grow_array_reserve(names_, count_ + 1));
        if (names == nullptr) {
            return false;
        }
        names_ = names;
        auto *codes = static_cast<int *>(grow_array_reserve(codes_, count_ + 1));
        if (codes == nullptr) {
            return false;
        }
        codes_ = codes;
        names_[count_] = stg_area_strdup(area_, name);
        if (names_[count_] == nullptr) {
            return false;
        }
        codes_[count_++] = code;
        return true;
    }

    // Hands out the arrays as they are; they live in the caller's area, and nothing is freed here.
    void give_out(char ***names, int *count, int **codes) const {
        *names = names_;
        *count = static_cast<int>(count_);
        *codes = codes_;
    }

private:
    stg_area_t area_;
    char **names_;
    int *codes_;
    std::size_t count_ = 0;
};

// Tries an exact match against each item's leaf, in kListedItems order, first; the prefix rules
// apply only afterwards. Unmatched names get 0, e.g. "notes.txt" gives 0. An item whose leaf
// lookup fails is skipped, although the lookup prints an error.
int storage_code(const char *name) {
    for (const int item : kListedItems) {
        const char *leaf = nullptr;
        if (map_get_stg_item_leaf_name(item, &leaf) == TBS_ST_OK && std::strcmp(leaf, name) == 0) {
            return item;
        }
    }
    if (std::strncmp(name, "setup_log", 9) == 0) {
        return kItemSetupLog;
    }
    return std::strncmp(name, "db", 2) == 0 ? kItemOtherDb : 0;
}

// The directory's self and parent entries are left out of every listing.
bool is_dot_entry(const char *name) { return std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0; }

// Appends every entry of directory (prefix joined to each name) with the code code_of gives.
template <typename CodeOf>
tbs_status_t list_directory(const char *directory, const char *prefix, Listing &listing, CodeOf code_of) {
    // Cleared so the message printed for a failed open shows this open's error.
    errno = 0;
    const std::unique_ptr<DIR, DirCloser> dir(fileutl_opendir(directory));
    if (dir == nullptr) {
        map_tbs_error(0, TBS_MSG_CANT_OPENDIR, directory, imsg_strerror(errno));
        return TBS_ST_FAILED;
    }
    struct dirent entry {};
    struct dirent *found = nullptr;
    // Stops when fileutl_readdir_r returns nonzero or reports no further entry; in both cases the
    // entries already appended are kept and TBS_ST_OK is returned.
    while (fileutl_readdir_r(dir.get(), &entry, &found) == 0 && found != nullptr) {
        if (is_dot_entry(found->d_name)) {
            continue;
        }
        // The listing gets the prefixed name, e.g. prefix "s" and entry "p1" give "s\p1", while
        // code_of is given only the bare entry name.
        const std::string name = prefix == nullptr ? found->d_name : std::string(prefix) + "\\" + found->d_name;
        if (!listing.append(name.c_str(), code_of(found->d_name))) {
            return TBS_ST_NO_MEMORY;
        }
    }
    return TBS_ST_OK;
}

// A copy in area without a trailing separator.
char *copy_trimmed(stg_area_t area, const char *text) {
    // Strips every trailing backslash or slash, e.g. "s\p1\\" becomes "s\p1"; a text made only of
    // separators becomes an empty string.
    std::string copy(text);
    while (!copy.empty() && (copy.back() == '\\' || copy.back() == '/')) {
        copy.pop_back();
    }
    return stg_area_strdup(area, copy.c_str());
}

// Pools of one kind being collected into a growable array of the caller's area.
class PoolList {
public:
    // The array starts with room for one pool and grows by one for each add.
    explicit PoolList(stg_area_t area)
        : area_(area), pools_(static_cast<map_pool_stg_info_t *>(grow_array_create(area, sizeof *pools_, 1))) {}

    bool made() const { return pools_ != nullptr; }

    // The entry is zeroed before it is filled, so id_info starts null and status starts zero. If a
    // copy fails, count_ is not increased, so the partly filled slot is never handed out.
    bool add(const char *name, const char *pathname, int poolmap) {
        auto *pools = static_cast<map_pool_stg_info_t *>(grow_array_reserve(pools_, count_ + 1));
        if (pools == nullptr) {
            return false;
        }
        pools_ = pools;
        map_pool_stg_info_t &pool = pools_[count_];
        pool = map_pool_stg_info_t{};
        pool.name = copy_trimmed(area_, name);
        pool.pathname = copy_trimmed(area_, pathname);
        pool.poolmap = poolmap;
        if (pool.name == nullptr || pool.pathname == nullptr) {
            return false;
        }
        ++count_;
        return true;
    }

    // Reads each pool's identity; a failing pool_id read ends the listing with its status.
    tbs_status_t read_identities(vob_vob_h_t vobh) {
        // Each pool gets a status or an identity, or neither when it has no pool_id file; only a
        // failure return from the reader, or a failed allocation, ends the loop early.
        for (std::size_t i = 0; i < count_; ++i) {
            map_pool_stg_info_t &pool = pools_[i];
            errno = 0;
            // A pool path that cannot be accessed keeps its errno as status, and no identity is
            // read for it.
            if (unix_nt_access(pool.pathname, 0) != 0) {
                pool.status = tbs_errno2status(errno);
                continue;
            }
            map_pool_stg_id_info_t id{};
            tbs_status_t file_status = TBS_ST_OK;
            // A non-OK return, such as a malformed pool_id, aborts the whole listing. Open errors
            // arrive instead in file_status and stay with this pool.
            if (const tbs_status_t status = map_get_pool_stg_id_info(vobh, pool.pathname, &id, &file_status);
                status != TBS_ST_OK) {
                return status;
            }
            // The identity is copied into the area so that it outlives this call; a missing
            // pool_id (TBS_ST_NO_SUCH_FILE) leaves the pool with neither identity nor status.
            if (file_status == TBS_ST_OK) {
                pool.id_info = static_cast<map_pool_stg_id_info_t *>(stg_alloc(area_, sizeof id));
                if (pool.id_info == nullptr) {
                    return TBS_ST_NO_MEMORY;
                }
                *pool.id_info = id;
            } else if (file_status != TBS_ST_NO_SUCH_FILE) {
                pool.status = file_status;
            }
        }
        return TBS_ST_OK;
    }

    // Ownership of the array stays with the caller's area.
    void give_out(int *count, map_pool_stg_info_t **pools) const {
        *count = static_cast<int>(count_);
        *pools = pools_;
    }

private:
    stg_area_t area_;
    map_pool_stg_info_t *pools_;
    std::size_t count_ = 0;
};

}  // namespace

// Lists the storage directory's entries with their storage codes, followed by each pool-kind
// directory's entries as "<leaf>\<entry>". The outputs are cleared first, so a failed call hands
// out nothing, though entries already appended remain in the area.
extern "C" tbs_status_t map_get_stg_info(vob_vob_h_t vobh, stg_area_t area, char ***names, int *count, int **codes) {
    MAP_CHECK_VOBH(vobh);
    *names = nullptr;
    *count = 0;
    *codes = nullptr;
    // Listing needs the handle's local storage pathname; without it the call fails as an invalid
    // argument.
    if (vobh->local_stg_pname == nullptr) {
        return vob_read::invalid_arg(map_internal::kModule, "map_get_stg_info", __LINE__, TBS_ST_FAILED);
    }
    Listing listing(area);
    if (!listing.made()) {
        return TBS_ST_NO_MEMORY;
    }
    const char *stg = vobh->local_stg_pname;
    if (const tbs_status_t status = list_directory(stg, nullptr, listing, storage_code); status != TBS_ST_OK) {
        return status;
    }
    // The pools' own directories get their kind's code; when the pools cannot be walked,
    // every entry of a pool-kind directory is taken as a pool.
    const std::unique_ptr<std::remove_pointer_t<stg_area_t>, AreaDeleter> scratch(stg_create_area(1024));
    // The walked pool names are allocated in this scratch area, so they are released with it.
    if (scratch == nullptr) {
        return TBS_ST_NO_MEMORY;
    }
    int pool_count = 0;
    char **pools = nullptr;
    // kind_count 0 requests the relative pathnames of every pool. A failing walk does not end the
    // listing; it only changes how code_of decides.
    const bool walked =
        map_get_all_pools_pnames(vobh, scratch.get(), 1, 0, nullptr, &pool_count, &pools) == TBS_ST_OK;
    // For example, if the walk returned "s\p1", entry "p1" of directory "s" gets that kind's code,
    // while "s\tmp" gets 0. If the walk failed, every entry gets the code.
    const auto code_of = [&](int code, const std::string &name) {
        if (!walked || std::any_of(pools, pools + pool_count, [&](const char *pool) { return name == pool; })) {
            return code;
        }
        return 0;
    };
    for (const auto &pool_dir : kPoolDirs) {
        const char *leaf = nullptr;
        // The third argument 1 yields the kind directory's leaf, which is joined onto the storage
        // path and used as the prefix.
        if (const tbs_status_t status = map_get_pool_dir_pname(vobh, pool_dir.kind, 1, &leaf); status != TBS_ST_OK) {
            return status;
        }
        char directory[kPathMax];
        if (const tbs_status_t status = utl_concat_pname(stg, leaf, sizeof directory, directory);
            status != TBS_ST_OK) {
            return status;
        }
        const int code = pool_dir.code;
        // Built with the same backslash join as list_directory, so the name compared has the same
        // form as the walked pool pathnames.
        const std::string prefix = std::string(leaf) + "\\";
        if (const tbs_status_t status = list_directory(directory, leaf, listing,
                                                       [&](const char *entry) { return code_of(code, prefix + entry); });
            status != TBS_ST_OK) {
            return status;
        }
    }
    // Reached only when the storage directory and all three pool-kind directories were listed.
    listing.give_out(names, count, codes);
    return TBS_ST_OK;
}

// Lists the local path of each entry in the handle's pool maps, with code 0; no directory is read.
extern "C" tbs_status_t map_get_remotepool_stg_info(vob_vob_h_t vobh, stg_area_t area, char ***names, int *count,
                                                    int **codes) {
    MAP_CHECK_VOBH(vobh);
    *names = nullptr;
    *count = 0;
    *codes = nullptr;
    Listing listing(area);
    if (!listing.made()) {
        return TBS_ST_NO_MEMORY;
    }
    for (u_int i = 0; i < vobh->poolmaps.count; ++i) {
        if (!listing.append(vobh->poolmaps.local_paths[i], 0)) {
            return TBS_ST_NO_MEMORY;
        }
    }
    listing.give_out(names, count, codes);
    return TBS_ST_OK;
}

// Gathers the pools of one kind in three steps: mapped pools whose pool path lies at or below the
// kind's leaf (poolmap 1), then the directories found in the kind directory (poolmap 0), then each
// pool's identity. Any failure returns with count and pools still cleared.
extern "C" tbs_status_t map_get_pool_stg_info(vob_vob_h_t vobh, stg_area_t area, int pool_kind, int *count,
                                              map_pool_stg_info_t **pools) {
    MAP_CHECK_VOBH(vobh);
    *count = 0;
    *pools = nullptr;
    const char *leaf = nullptr;
    const char *directory = nullptr;
    if (const tbs_status_t status = map_get_pool_dir_pname(vobh, pool_kind, 1, &leaf); status != TBS_ST_OK) {
        return status;
    }
    // The third argument 0 yields the kind directory's full pathname, which is scanned below; the
    // leaf from the previous call forms the pools' names.
    if (const tbs_status_t status = map_get_pool_dir_pname(vobh, pool_kind, 0, &directory); status != TBS_ST_OK) {
        return status;
    }
    PoolList list(area);
    if (!list.made()) {
        return TBS_ST_NO_MEMORY;
    }
    const map_poolmaps_t &maps = vobh->poolmaps;
    for (u_int i = 0; i < maps.count; ++i) {
        // Copies at most kPoolMapSourceMax characters for the comparison; the entry added still
        // uses the full stored pool path.
        const std::string source(maps.pool_paths[i], strnlen(maps.pool_paths[i], kPoolMapSourceMax));
        // A map entry is kept when its pool path equals the kind leaf or lies beneath it; its
        // stored local path becomes the pool's pathname.
        if (fileutl_pname_equal_or_parent(leaf, source.c_str()) && !list.add(maps.pool_paths[i], maps.local_paths[i], 1)) {
            return TBS_ST_NO_MEMORY;
        }
    }
    fileutl_scan_tree_t *cursor = nullptr;
    errno = 0;
    // Both directories and files are requested, because a symbolic link to a directory is reported
    // as a non-directory.
    if (fileutl_scan_tree_begin(directory, FILEUTL_SCAN_DIRS | FILEUTL_SCAN_FILES, &cursor) != 0) {
        map_error(0, MAP_MSG_POOL_DIR_READ, directory, imsg_strerror(errno));
        return TBS_ST_FAILED;
    }
    // Owned only after a successful begin, so a failed begin has no scan to end.
    const std::unique_ptr<fileutl_scan_tree_t, ScanEnder> scan(cursor);
    fileutl_scan_entry_t entry{};
    for (;;) {
        errno = 0;
        // A failed step aborts the listing even when pools have already been added.
        if (fileutl_scan_tree_next(scan.get(), &entry) != 0) {
            map_error(0, MAP_MSG_POOL_DIR_READ, directory, imsg_strerror(errno));
            return TBS_ST_FAILED;
        }
        if (entry.end) {
            break;
        }
        // The pools are the kind directory's own subdirectories, or symbolic links there to
        // a directory elsewhere, not what lies inside them.
        if (std::strchr(entry.name, '/') != nullptr) {
            continue;
        }
        // The name is relative ("<leaf>\<entry>") and the pathname is the full location
        // ("<directory>\<entry>").
        const std::string name = std::string(leaf) + "\\" + entry.name;
        const std::string pathname = std::string(directory) + "\\" + entry.name;
        struct stat target {};
        // A non-directory entry is kept only when stat of its path succeeds and reports a
        // directory; plain files and dangling links are skipped.
        if (!entry.is_dir && (fileutl_stat(pathname.c_str(), &target) != 0 || !S_ISDIR(target.st_mode))) {
            continue;
        }
        if (!list.add(name.c_str(), pathname.c_str(), 0)) {
            return TBS_ST_NO_MEMORY;
        }
    }
    // Identities are read only after both sources are collected, so mapped and local pools are
    // treated alike.
    if (const tbs_status_t status = list.read_identities(vobh); status != TBS_ST_OK) {
        return status;
    }
    list.give_out(count, pools);
    return TBS_ST_OK;
}

// With relative set, the result is "<kind leaf>\<leaf>". Otherwise the pool maps are consulted for
// that name, and the pool's place in the kind directory is used only when no mapping exists.
extern "C" tbs_status_t map_get_pool_pname(vob_vob_h_t vobh, int pool_kind, const char *leaf, int relative,
                                           size_t size, char *buffer) {
    MAP_CHECK_VOBH(vobh);
    const char *kind_leaf = nullptr;
    if (const tbs_status_t status = map_get_pool_dir_pname(vobh, pool_kind, 1, &kind_leaf); status != TBS_ST_OK) {
        return status;
    }
    if (relative) {
        // strutl_concat returns nonzero when the joined name does not fit in size bytes.
        return strutl_concat(size, buffer, kind_leaf, "\\", leaf, nullptr) == 0 ? TBS_ST_OK : TBS_ST_NAME_TOO_LONG;
    }
    char pool_name[kPathMax];
    if (const tbs_status_t status = utl_concat_pname(kind_leaf, leaf, sizeof pool_name, pool_name);
        status != TBS_ST_OK) {
        return status;
    }
    if (const tbs_status_t status = map_get_pool_mapping(&vobh->poolmaps, pool_name, size, buffer);
        status != TBS_ST_OK) {
        return status;
    }
    // An empty result from map_get_pool_mapping means the pool has no mapping; any other text is
    // the mapped location.
    if (buffer[0] != '\0') {
        return TBS_ST_OK;
    }
    const char *directory = nullptr;
    if (const tbs_status_t status = map_get_pool_dir_pname(vobh, pool_kind, 0, &directory); status != TBS_ST_OK) {
        return status;
    }
    return utl_concat_pname(directory, leaf, size, buffer);
}

// Writes one line in the format map_get_pool_stg_id_info parses, using the kind directory's
// relative leaf as the poolkind word. The identifiers are gathered first, so a failed lookup
// leaves the file untouched.
extern "C" tbs_status_t map_set_pool_stg_id_info(vob_vob_h_t vobh, tbs_dbid_t pool, const char *pathname) {
    MAP_CHECK_VOBH(vobh);
    int kind = 0;
    if (const tbs_status_t status = map_pool_get_poolkind(vobh, pool, &kind); status != TBS_ST_OK) {
        return status;
    }
    const char *kind_leaf = nullptr;
    if (const tbs_status_t status = map_get_pool_dir_pname(vobh, kind, 1, &kind_leaf); status != TBS_ST_OK) {
        return status;
    }
    tbs_oid_t pool_oid{};
    if (const tbs_status_t status = map_obj_get_oid(vobh, pool, &pool_oid); status != TBS_ST_OK) {
        return status;
    }
    tbs_uuid_t replica_uuid{};
    tbs_oid_t vob_oid{};
    if (const tbs_status_t status = map_get_replica_uuid(vobh, &replica_uuid); status != TBS_ST_OK) {
        return status;
    }
    if (const tbs_status_t status = map_get_vob_oid(vobh, &vob_oid); status != TBS_ST_OK) {
        return status;
    }
    char pool_text[TBS_ID_STR_SIZE], replica_text[TBS_ID_STR_SIZE], vob_text[TBS_ID_STR_SIZE];
    tbs_oid_to_str(&pool_oid, pool_text);
    tbs_uuid_to_str(&replica_uuid, replica_text);
    tbs_oid_to_str(&vob_oid, vob_text);
    // Room for four identifier texts plus the labels and separators; snprintf truncates rather
    // than overruns if the text were longer.
    char line[4 * TBS_ID_STR_SIZE + 64];
    std::snprintf(line, sizeof line, "poolkind=%s pool_oid=%s replica_uuid=%s vob_oid=%s\n", kind_leaf, pool_text,
                  replica_text, vob_text);
    // Replaced whole, so that a failed write leaves the pool's old identity readable.
    const map_internal::Replaced outcome = map_internal::replace_file(pathname, line, nullptr);
    // failed holds the catalog index of the step that failed, and is 0 only when the rename
    // succeeded.
    if (outcome.failed != 0) {
        map_internal::report_replace(outcome, pathname);
        return tbs_errno2status(outcome.error);
    }
    return TBS_ST_OK;
}
