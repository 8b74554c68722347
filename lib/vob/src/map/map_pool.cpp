// The pool_id identity file of a pool directory.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "kssvclib/strutl.h"
#include "map_internal.h"
#include "ntcompatlib/unix_nt.h"
#include "tbssvclib/tbs_ids.h"
#include "tbssvclib/tbs_msg.h"
#include "vobstorlib/map_pool.h"
#include "vobstorlib/utl.h"

namespace {

// Size of the buffer for the joined "<pool_dir>\pool_id" path; a join that does not fit is
// reported as TBS_ST_NAME_TOO_LONG.
constexpr std::size_t kPathMax = 1024;
// fgets reads at most 511 characters of a line, so only that much of a longer identity line is
// parsed.
constexpr int kLineMax = 512;

// Lets the unique_ptr close the stream on every return path, including each failure return below.
struct FileCloser {
    void operator()(std::FILE *file) const { std::fclose(file); }
};

// Turns the poolkind word into a kind number 1, 2 or 3 for "s", "d" or "c"; any other word,
// including an empty one, gives 0, which the reader rejects.
int pool_kind_of(const char *name) {
    if (std::strcmp(name, "s") == 0) {
        return 1;
    }
    if (std::strcmp(name, "d") == 0) {
        return 2;
    }
    if (std::strcmp(name, "c") == 0) {
        return 3;
    }
    return 0;
}

}  // namespace

// Reports through two channels: the return value carries argument, read and content failures,
// while file_status carries only the error from opening pool_id, with TBS_ST_OK returned, so a
// caller can treat a missing file as a pool without identity. *info stays zeroed unless every
// field parses.
extern "C" tbs_status_t map_get_pool_stg_id_info(vob_vob_h_t vobh, const char *pool_dir, map_pool_stg_id_info_t *info,
                                                 tbs_status_t *file_status) {
    MAP_CHECK_VOBH(vobh);
    *info = map_pool_stg_id_info_t{};
    *file_status = TBS_ST_OK;
    char path[kPathMax];
    // A null pool_dir is reported the same way as a path too long for the buffer.
    if (pool_dir == nullptr || utl_concat_pname(pool_dir, "pool_id", sizeof path, path) != TBS_ST_OK) {
        return TBS_ST_NAME_TOO_LONG;
    }
    // Cleared so that the errno mapped on a failed open comes from this open.
    errno = 0;
    const std::unique_ptr<std::FILE, FileCloser> file(unix_nt_fopen(path, "r"));
    if (file == nullptr) {
        *file_status = tbs_errno2status(errno);
        return TBS_ST_OK;
    }
    char line[kLineMax];
    // Lines starting with '#' are skipped; the first other line must be the identity line, and
    // reaching end of file without one fails.
    for (;;) {
        if (std::fgets(line, sizeof line, file.get()) == nullptr) {
            // ferror separates a read error, reported with its errno, from a plain end of file.
            if (std::ferror(file.get())) {
                // Saved before map_error runs, since printing could change errno.
                const int error = errno;
                map_error(0, MAP_MSG_POOL_ID_READ, path, std::strerror(error));
                return tbs_errno2status(error);
            }
            map_error(0, MAP_MSG_POOL_ID_EOF, path);
            return TBS_ST_FAILED;
        }
        if (line[0] != '#') {
            break;
        }
    }
    char kind[128] = "", pool_oid[128] = "", replica[128] = "", vob_oid[128] = "";
    // The labels must appear in this order. For example, a line lacking "vob_oid=" converts 3
    // fields, fewer than 4, and fails. Text after the fourth field is ignored.
    if (std::sscanf(line, "poolkind=%127s pool_oid=%127s replica_uuid=%127s vob_oid=%127s", kind, pool_oid, replica,
                    vob_oid) < 4) {
        map_error(0, MAP_MSG_POOL_ID_SHORT, path);
        return TBS_ST_FAILED;
    }
    // Filled in a local so that *info is only overwritten once all four fields have converted.
    map_pool_stg_id_info_t read{};
    read.pool_kind = pool_kind_of(kind);
    if (read.pool_kind == 0) {
        map_error(0, MAP_MSG_POOL_ID_KIND, kind, path);
        return TBS_ST_FAILED;
    }
    if (tbs_str_to_oid(pool_oid, &read.pool_oid) != TBS_ST_OK) {
        map_error(0, MAP_MSG_POOL_ID_POOL_OID, pool_oid, path);
        return TBS_ST_FAILED;
    }
    if (tbs_str_to_uuid(replica, &read.replica_uuid) != TBS_ST_OK) {
        map_error(0, MAP_MSG_POOL_ID_REPLICA, replica, path);
        return TBS_ST_FAILED;
    }
    if (tbs_str_to_oid(vob_oid, &read.vob_oid) != TBS_ST_OK) {
        map_error(0, MAP_MSG_POOL_ID_VOB_OID, vob_oid, path);
        return TBS_ST_FAILED;
    }
    *info = read;
    return TBS_ST_OK;
}
