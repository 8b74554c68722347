// Container pathnames: bucket directories hashed from an object identifier, and the leaves of
// temporary and cleartext containers.
#include <unistd.h>

#include <cstdio>
#include <string>

#include "kssvclib/strutl.h"
#include "pool_internal.h"
#include "tbssvclib/tbs_ids.h"
#include "vobstorlib/ob_vob.h"
#include "vobstorlib/pool.h"

namespace pool_mod {
namespace {

constexpr uint32_t kBuckets = 67;
constexpr size_t kLeafSize = POOL_LEAF_SIZE;
constexpr int kCounterWrap = 65536;

int tmp_counter = 0;  // process-wide, like all library state

}  // namespace

tbs_status_t server_pname(vob_vob_h_t vobh, tbs_dbid_t pool, const char *container, size_t size, char *buffer) {
    char pool_path[POOL_PNAME_SIZE];
    if (const tbs_status_t status = pool_get_pname(vobh, pool, POOL_PNAME_RELATIVE, sizeof pool_path, pool_path);
        status != TBS_ST_OK) {
        return status;
    }
    return utl_concat_pname(pool_path, container, size, buffer);
}

tbs_status_t gen_pname_in_pool(vob_vob_h_t vobh, tbs_dbid_t pool, const tbs_oid_t *oid, const char *leaf,
                               bool make_dirs, size_t size, char *buffer) {
    if (size > 0) buffer[0] = '\0';
    uint32_t hash = tbs_oid_to_hash32(oid);
    std::string pathname;
    char client_pool[POOL_PNAME_SIZE] = "";
    char storage_pool[POOL_PNAME_SIZE] = "";
    if (make_dirs) {
        const char *stg = nullptr;
        char relative_pool[POOL_PNAME_SIZE];
        tbs_status_t status = pool_get_pname(vobh, pool, POOL_PNAME_CLIENT, sizeof client_pool, client_pool);
        if (status == TBS_ST_OK)
            status = pool_get_pname(vobh, pool, POOL_PNAME_RELATIVE, sizeof relative_pool, relative_pool);
        if (status == TBS_ST_OK) status = map_get_stg_pname(vobh, &stg);
        if (status == TBS_ST_OK) status = utl_concat_pname(stg, relative_pool, sizeof storage_pool, storage_pool);
        if (status != TBS_ST_OK) return status;
    }
    for (int level = 0; level < 2; ++level) {
        char directory[16];
        std::snprintf(directory, sizeof directory, "%lx", static_cast<unsigned long>(hash % kBuckets));
        pathname += pathname.empty() ? directory : std::string("\\") + directory;
        hash >>= 6;
        if (make_dirs) {
            char client_form[POOL_PNAME_SIZE];
            char storage_form[POOL_PNAME_SIZE];
            tbs_status_t status = utl_concat_pname(client_pool, pathname.c_str(), sizeof client_form, client_form);
            if (status == TBS_ST_OK) {
                status = utl_concat_pname(storage_pool, pathname.c_str(), sizeof storage_form, storage_form);
            }
            if (status == TBS_ST_OK) status = ob_stg_mkdir(vobh, client_form, storage_form, 1);
            if (status != TBS_ST_OK) return status;
        }
    }
    pathname += std::string("\\") + leaf;
    if (strutl_cpy_buf(size, buffer, pathname.c_str()) != 0) {
        if (size > 0) buffer[0] = '\0';
        return vob_read::too_long(kPool, __LINE__);
    }
    return TBS_ST_OK;
}

tbs_status_t gen_tmp_container_pname(vob_vob_h_t vobh, tbs_dbid_t pool, const tbs_oid_t *oid, size_t size,
                                     char *buffer) {
    if (++tmp_counter >= kCounterWrap) tmp_counter = 0;
    char leaf[kLeafSize];
    std::snprintf(leaf, sizeof leaf, "tmp_%d.%d", static_cast<int>(getpid()), tmp_counter);
    return gen_pname_in_pool(vobh, pool, oid, leaf, true, size, buffer);
}

tbs_status_t gen_oid_leaf(const char *prefix, const tbs_oid_t *oid, const char *suffix, size_t size, char *buffer) {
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
    const std::string suffix = extension != nullptr && extension[0] != '\0' ? std::string(".") + extension : "";
    char leaf[POOL_LEAF_SIZE];
    if (const tbs_status_t status = pool_mod::gen_oid_leaf(nullptr, version_oid, suffix.c_str(), sizeof leaf, leaf);
        status != TBS_ST_OK) {
        if (size > 0) buffer[0] = '\0';
        return status;
    }
    return pool_mod::gen_pname_in_pool(vobh, pool, version_oid, leaf, false, size, buffer);
}
