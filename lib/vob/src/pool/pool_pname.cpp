// Container pathnames: bucket directories hashed from an object identifier, the leaves of
// temporary, source and cleartext containers, and the recognition of container names.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "kssvclib/fileutl.h"
#include "kssvclib/stg.h"
#include "kssvclib/strutl.h"
#include "kssvclib/wild.h"
#include "pool_internal.h"
#include "tbssvclib/tbs_ids.h"
#include "vobstorlib/ob_vob.h"
#include "vobstorlib/pool.h"

namespace pool_mod {
namespace {

// Each bucket level takes a value from 0 to 66, printed in hex, so from 0 to 42.
constexpr uint32_t kBuckets = 67;
constexpr size_t kLeafSize = POOL_LEAF_SIZE;
// The temporary-container counter runs from 0 to 65535 and then wraps.
constexpr int kCounterWrap = 65536;

// Advanced only by pool_gen_tmp_container_pname. Together with the process id it makes temporary
// leaves distinct within one process until the counter wraps.
int tmp_counter = 0;  // process-wide, like all library state

}  // namespace

// Joins the pool's relative pathname with a container pathname relative to that pool. This is the
// form handed to the VOB server; a failing pool lookup returns its status and leaves buffer
// unwritten.
tbs_status_t pool_server_pname(vob_vob_h_t vobh, tbs_dbid_t pool, const char *container, size_t size, char *buffer) {
    char pool_path[POOL_PNAME_SIZE];
    if (const tbs_status_t status = pool_get_pname(vobh, pool, POOL_PNAME_RELATIVE, sizeof pool_path, pool_path);
        status != TBS_ST_OK) {
        return status;
    }
    return utl_concat_pname(pool_path, container, size, buffer);
}

// Fills the client form and the storage form of the pool directory, where the storage form is the
// storage pathname joined with the pool's relative pathname. The steps stop at the first failure,
// which can leave later fields unset, so make is only meaningful after init returns TBS_ST_OK.
tbs_status_t PoolDirs::init(vob_vob_h_t vobh, tbs_dbid_t pool) {
    vobh_ = vobh;
    const char *stg = nullptr;
    char relative_pool[POOL_PNAME_SIZE];
    tbs_status_t status = pool_get_pname(vobh, pool, POOL_PNAME_CLIENT, sizeof client_pool_, client_pool_);
    if (status == TBS_ST_OK) status = pool_get_pname(vobh, pool, POOL_PNAME_RELATIVE, sizeof relative_pool, relative_pool);
    if (status == TBS_ST_OK) status = map_get_stg_pname(vobh, &stg);
    if (status == TBS_ST_OK) status = utl_concat_pname(stg, relative_pool, sizeof storage_pool_, storage_pool_);
    return status;
}

// Creates one directory under the pool, passing ob_stg_mkdir both the client-form and storage-form
// pathname of the same relative directory.
tbs_status_t PoolDirs::make(const char *relative) const {
    char client_form[POOL_PNAME_SIZE];
    char storage_form[POOL_PNAME_SIZE];
    tbs_status_t status = utl_concat_pname(client_pool_, relative, sizeof client_form, client_form);
    if (status == TBS_ST_OK) status = utl_concat_pname(storage_pool_, relative, sizeof storage_form, storage_form);
    if (status == TBS_ST_OK) status = ob_stg_mkdir(vobh_, client_form, storage_form, 1);
    return status;
}

// Two bucket levels from one hash: the hash modulo 67, then the hash shifted right 6 bits modulo
// 67, joined by a backslash. For hash 1000: 1000 % 67 = 62 gives "3e", and 15 % 67 = 15 gives "f",
// so the result is "3e\f".
std::string pool_bucket_dirs(uint32_t hash) {
    char dirs[32];
    std::snprintf(dirs, sizeof dirs, "%lx\\%lx", static_cast<unsigned long>(hash % kBuckets),
                  static_cast<unsigned long>((hash >> 6) % kBuckets));
    return dirs;
}

tbs_status_t pool_gen_pname_in_pool(vob_vob_h_t vobh, tbs_dbid_t pool, const tbs_oid_t *oid, const char *leaf,
                                    bool make_dirs, size_t size, char *buffer) {
    // Emptied first, so every failure below leaves an empty string for the caller.
    if (size > 0) buffer[0] = '\0';
    std::string pathname = pool_bucket_dirs(tbs_oid_to_hash32(oid));
    // The parent bucket is made before the child, since the second make needs the first directory
    // to exist.
    if (make_dirs) {
        PoolDirs dirs;
        tbs_status_t status = dirs.init(vobh, pool);
        if (status == TBS_ST_OK) status = dirs.make(pathname.substr(0, pathname.find('\\')).c_str());
        if (status == TBS_ST_OK) status = dirs.make(pathname.c_str());
        if (status != TBS_ST_OK) return status;
    }
    // The result is relative to the pool, of the form "<bucket>\<bucket>\<leaf>".
    pathname += std::string("\\") + leaf;
    if (strutl_cpy_buf(size, buffer, pathname.c_str()) != 0) {
        if (size > 0) buffer[0] = '\0';
        return vob_read::too_long(kPool, __LINE__);
    }
    return TBS_ST_OK;
}

// Counts from current + 1 and returns to 0 on reaching 65536: 65535 gives 0, and 0 gives 1.
int pool_next_tmp_counter(int current) {
    const int next = current + 1;
    return next >= kCounterWrap ? 0 : next;
}

tbs_status_t pool_gen_tmp_container_pname(vob_vob_h_t vobh, tbs_dbid_t pool, const tbs_oid_t *oid, size_t size,
                                          char *buffer) {
    // Advanced before use, so the first leaf of a process uses counter 1.
    tmp_counter = pool_next_tmp_counter(tmp_counter);
    char leaf[kLeafSize];
    // For process 4242 at counter 7 this gives "tmp_4242.7", a name the ".../tmp_*" pattern in
    // pool_check_source_container_pname recognizes. Bucket directories are created for it.
    std::snprintf(leaf, sizeof leaf, "tmp_%d.%d", static_cast<int>(getpid()), tmp_counter);
    return pool_gen_pname_in_pool(vobh, pool, oid, leaf, true, size, buffer);
}

// Builds prefix, oid text and suffix, with a null prefix or suffix treated as empty. The leaf must
// be shorter than POOL_LEAF_SIZE and also fit the caller's buffer; otherwise the buffer is emptied
// and the too-long status returned.
tbs_status_t pool_gen_oid_leaf(const char *prefix, const tbs_oid_t *oid, const char *suffix, size_t size, char *buffer) {
    char text[TBS_ID_STR_SIZE];
    const std::string leaf = std::string(prefix != nullptr ? prefix : "") + tbs_oid_to_dstr(oid, text) +
                             (suffix != nullptr ? suffix : "");
    if (leaf.size() >= kLeafSize || strutl_cpy_buf(size, buffer, leaf.c_str()) != 0) {
        if (size > 0) buffer[0] = '\0';
        return vob_read::too_long(kPool, __LINE__);
    }
    return TBS_ST_OK;
}

}  // namespace pool_mod

extern "C" tbs_status_t pool_gen_cltxt_container_pname(vob_vob_h_t vobh, tbs_dbid_t pool,
                                                       const tbs_oid_t *version_oid, const char *extension,
                                                       size_t size, char *buffer) {
    vob_read::trace_called(pool_mod::kPool, "pool_gen_cltxt_container_pname");
    // A null or empty extension adds nothing; extension "gz" makes the leaf "<oid text>.gz".
    const std::string suffix = extension != nullptr && extension[0] != '\0' ? std::string(".") + extension : "";
    char leaf[POOL_LEAF_SIZE];
    if (const tbs_status_t status =
            pool_mod::pool_gen_oid_leaf(nullptr, version_oid, suffix.c_str(), sizeof leaf, leaf);
        status != TBS_ST_OK) {
        if (size > 0) buffer[0] = '\0';
        return status;
    }
    // No directories are made here: the cleartext pathname is only computed, in the bucket
    // directories of the version's oid.
    return pool_mod::pool_gen_pname_in_pool(vobh, pool, version_oid, leaf, false, size, buffer);
}

extern "C" tbs_status_t pool_get_related_source_container_dir(vob_vob_h_t vobh, tbs_dbid_t pool,
                                                              const tbs_oid_t *oid, size_t size, char *buffer) {
    vob_read::trace_called(pool_mod::kPool, "pool_get_related_source_container_dir");
    char pathname[POOL_PNAME_SIZE];
    // "junk" is a placeholder leaf stripped off below. Only the bucket directories hashed from the
    // oid are wanted.
    if (const tbs_status_t status =
            pool_mod::pool_gen_pname_in_pool(vobh, pool, oid, "junk", false, sizeof pathname, pathname);
        status != TBS_ST_OK) {
        if (size > 0) buffer[0] = '\0';
        return status;
    }
    // Cutting at the last backslash leaves "<bucket>\<bucket>", relative to the pool.
    char *last = std::strrchr(pathname, '\\');
    if (last != nullptr) {
        *last = '\0';
    } else {
        std::strcpy(pathname, ".");
    }
    if (strutl_cpy_buf(size, buffer, pathname) != 0) {
        if (size > 0) buffer[0] = '\0';
        return vob_read::too_long(pool_mod::kPool, __LINE__);
    }
    return TBS_ST_OK;
}

namespace {

// The parts of a leaf split at "-", freed with the object.
struct LeafParts {
    // Owns the array strutl_tokenize allocates. Copying is deleted so that two objects never free
    // the same words.
    int count = 0;
    char **words = nullptr;
    LeafParts() = default;
    LeafParts(const LeafParts &) = delete;
    LeafParts &operator=(const LeafParts &) = delete;
    ~LeafParts() { stg_free(words); }
};

}  // namespace

// Splits the leaf of a source-container pathname at "-". The first word is looked up as a type
// manager id, the second parsed as an oid, and the third, only when the caller gives a tag buffer,
// copied as the tag. The pool argument is not used.
extern "C" tbs_status_t pool_crack_source_cont_pname(vob_vob_h_t vobh, tbs_dbid_t, const char *pathname,
                                                     size_t manager_size, char *manager, tbs_oid_t *oid,
                                                     size_t tag_size, char *tag) {
    using pool_mod::kPool;
    vob_read::trace_called(kPool, "pool_crack_source_cont_pname");
    char directory[POOL_PNAME_SIZE];
    char leaf[POOL_LEAF_SIZE];
    LeafParts parts;
    // A null pathname, a failing split or a leaf with no words at all is reported as an internal
    // error before any output is written.
    if (pathname == nullptr ||
        fileutl_strip_leaf(pathname, sizeof directory, directory, sizeof leaf, leaf) != TBS_ST_OK ||
        strutl_tokenize(leaf, "-", STG_AREA_HEAP, &parts.count, &parts.words) != TBS_ST_OK || parts.count < 1) {
        return vob_read::internal_error(kPool, __LINE__);
    }
    if (const tbs_status_t status = utl_mgrid_to_mgr(vobh, parts.words[0], 0, 0, manager_size, manager);
        status != TBS_ST_OK) {
        // Only a failed manager lookup prints the explanatory message; the lookup's own status is
        // returned.
        imsg_print(IMSG_PLAIN, _pool_vob_msg_table_adr(), POOL_MSG_NO_MANAGER);
        return status;
    }
    if (parts.count < 2 || tbs_dstr_to_oid(parts.words[1], oid) != TBS_ST_OK) {
        return vob_read::internal_error(kPool, __LINE__);
    }
    // With no tag buffer a two-word leaf is enough; a third word is then neither required nor
    // read.
    if (tag == nullptr || tag_size == 0) return TBS_ST_OK;
    if (parts.count < 3) return vob_read::internal_error(kPool, __LINE__);
    // A tag too long for its buffer leaves the tag empty. The too-long status is only recorded;
    // the caller receives an internal error.
    if (strutl_cpy_buf(tag_size, tag, parts.words[2]) != 0) {
        tag[0] = '\0';
        vob_read::too_long(kPool, __LINE__);
        return vob_read::internal_error(kPool, __LINE__);
    }
    return TBS_ST_OK;
}

namespace {

// A wildcard pattern compiled once for the life of the process.
class CompiledPattern {
public:
    // The compiled form is given a buffer of three times the pattern length. Only a positive
    // result from wild_compile_pattern counts as compiled, and matches must not be used unless
    // ok() is true.
    explicit CompiledPattern(const char *pattern) : storage_(std::strlen(pattern) * 3, '\0') {
        compiled_ = wild_compile_pattern(pattern, storage_.data(), storage_.size(), nullptr) > 0;
    }
    bool ok() const { return compiled_; }
    bool matches(const char *pathname) const {
        return wild_match(storage_.data(), pathname, WILD_MATCH_PATHNAME) != 0;
    }

private:
    std::string storage_;
    bool compiled_ = false;
};

}  // namespace

// Sets *is_container for temporary and source containers and *is_source only for source
// containers. Temporary names are tested first, so a "tmp_" leaf is never reported as source. The
// pool argument is not used.
extern "C" tbs_status_t pool_check_source_container_pname(vob_vob_h_t, tbs_dbid_t, const char *pathname,
                                                          int *is_container, int *is_source) {
    using pool_mod::kPool;
    vob_read::trace_called(kPool, "pool_check_source_container_pname");
    *is_container = 0;
    *is_source = 0;
    // Function statics, compiled on the first call and reused after.
    static const CompiledPattern temporary(".../tmp_*");
    // Matches a leaf of at least one character, a dash, at least 32 characters, a dash and at
    // least two characters, the shape pool_crack_source_cont_pname splits into three words.
    static const CompiledPattern source(".../?*-????????????????????????????????*-??*");
    if (!temporary.ok() || !source.ok()) return vob_read::internal_error(kPool, __LINE__);
    if (pathname == nullptr) return TBS_ST_OK;
    if (temporary.matches(pathname)) {
        *is_container = 1;
    } else if (source.matches(pathname) || std::strcmp(pathname, POOL_RELOCATE_CONTAINER_PNAME) == 0) {
        *is_container = 1;
        *is_source = 1;
    }
    return TBS_ST_OK;
}
