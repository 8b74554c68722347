// The frame of a type-manager run: argument vectors, the runner and its exit statuses, the
// pathnames through which a manager reaches containers, temporary files, copies of remote
// containers and the temporary source container of a new version.
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "fsrvclilib/hvfs.h"
#include "kssvclib/fileutl.h"
#include "kssvclib/fileutl_tmpfile.h"
#include "kssvclib/strutl.h"
#include "tbssvclib/tbs_ids.h"
#include "tbssvclib/tbs_mgr.h"
#include "tsop_internal.h"
#include "vobstorlib/map_hvfs.h"
#include "vobstorlib/map_mode.h"
#include "vobstorlib/pool.h"
#include "vobstorlib/vob_xfer.h"

namespace tsop_frame {

// Forwards to the shared read-frame check with this module's kTsop identity, so a refusal is
// reported under "vob/tsop" with the caller's routine name and line.
tbs_status_t refuse_in_transaction(vob_vob_h_t vobh, const char *routine, int line) {
    return vob_read::refuse_in_transaction(vobh, kTsop, routine, line);
}

bool needs_predecessor(const char *manager) {
    // The match is exact and case-sensitive. "whole_copy" gives false, while "text_file_delta", or
    // any name that only starts with one of these three, gives true.
    for (const char *family : {"whole_copy", "z_whole_copy", "_ms_word"}) {
        if (std::strcmp(manager, family) == 0) return false;
    }
    return true;
}

std::string oid_text(const tbs_oid_t *oid) {
    char text[TBS_ID_STR_SIZE];
    // A null oid is printed as TBS_OID_NULL instead of being dereferenced, so callers may pass
    // nullptr. The std::string is built from the result while the stack buffer text still exists.
    return tbs_oid_to_str(oid != nullptr ? oid : &TBS_OID_NULL, text);
}

// Each entry points into a std::string held in items_, so the vector dangles once add() grows
// items_ or the object goes. data() gives the writable char* that the runner's argv needs. For
// example, Arguments("merge").add("-q") yields {"merge", "-q", nullptr}.
std::vector<char *> Arguments::vector() {
    std::vector<char *> words;
    for (std::string &item : items_) words.push_back(item.data());
    words.push_back(nullptr);
    return words;
}

tbs_status_t run(const char *manager, const char *operation, Arguments &arguments, int failure_message,
                 int *exit_status) {
    // words must stay alive across the call because the runner receives pointers into it.
    std::vector<char *> words = arguments.vector();
    const tbs_status_t status = tbs_mgr_invoke_op(manager, operation, words.data(), exit_status);
    // Only a failure of the runner itself is reported here. A manager's nonzero exit still returns
    // TBS_ST_OK, with the code in *exit_status for the caller to judge, for example through
    // refused().
    if (status != TBS_ST_OK && failure_message != kNoMessage) {
        imsg_print(IMSG_ERROR, _tsop_vob_msg_table_adr(), failure_message);
    }
    return status;
}

tbs_status_t refused(const char *manager, const char *operation, int exit_status) {
    // Exit 1 is read as the manager's own declared failure. Any other value, 0 included, gets the
    // unexpected-value message carrying the number. Both paths return TBS_ST_FAILED.
    if (exit_status == 1) {
        imsg_print(IMSG_ERROR, _tsop_vob_msg_table_adr(), TSOP_MSG_MANAGER_FAILED, manager, operation);
    } else {
        imsg_print(IMSG_ERROR, _tsop_vob_msg_table_adr(), TSOP_MSG_UNEXPECTED_EXIT, exit_status, manager);
    }
    return TBS_ST_FAILED;
}

Scratch::~Scratch() {
    // The handle kept by readable() or send() is released first. Each recorded temporary file is
    // then removed, and removal errors are ignored because a destructor cannot report them.
    hvfs_free_handle(handle_);
    for (const std::string &file : files_) (void)fileutl_rm(file.c_str(), 2);
}

tbs_status_t Scratch::make_tmpfile(const char *prefix, const char *routine, std::string *path) {
    std::optional<std::string> made = tsop_make_tmpfile(prefix, routine);
    if (!made) return TBS_ST_FAILED;
    // The file is recorded in files_ before its name is handed out, so the destructor removes it
    // even when the caller fails later.
    files_.push_back(*made);
    *path = std::move(*made);
    return TBS_ST_OK;
}

tbs_status_t Scratch::readable(vob_vob_h_t vobh, tbs_dbid_t pool, const char *container, bool fetch,
                               bool keep_handle, std::string *path) {
    char pathname[kPathSize];
    int remote = 0;
    // The pathname comes from tsop_get_source_cont_pname, which sets remote only while the VOB's
    // data goes through the file server.
    if (const tbs_status_t status = tsop_get_source_cont_pname(pool, pathname, vobh, container, sizeof pathname, &remote);
        status != TBS_ST_OK) {
        return status;
    }
    // A local container is used in place: no temporary file is made and files_ is unchanged.
    if (!remote) {
        *path = pathname;
        return TBS_ST_OK;
    }
    std::string copy;
    // A remote container always gets a local temporary file, even without fetch, so the manager
    // has a local path, which is empty when nothing is fetched.
    if (const tbs_status_t status = make_tmpfile("tsop", "tsop_make_tmpfile", &copy); status != TBS_ST_OK) {
        return status;
    }
    if (fetch) {
        char local[kPathSize];
        // The name is copied into a fixed kPathSize buffer because the transfer takes a char
        // buffer; a name that does not fit is an error.
        if (strutl_cpy_buf(sizeof local, local, copy.c_str()) != 0) return vob_read::too_long(kTsop, __LINE__);
        struct hvfs_h *fresh = nullptr;
        // With keep_handle the transfer uses handle_ and leaves it for a later send(). Otherwise
        // it uses fresh, which is freed at once whether the transfer succeeded or not.
        const tbs_status_t status = vob_xfer_recvfile(vobh, pathname, sizeof local, local, keep_handle ? &handle_ : &fresh);
        hvfs_free_handle(fresh);
        // After a failed transfer the temporary file stays in files_, so the destructor still
        // removes it.
        if (status != TBS_ST_OK) return status;
    }
    *path = std::move(copy);
    return TBS_ST_OK;
}

tbs_status_t Scratch::send(vob_vob_h_t vobh, const std::string &local, const std::string &server) {
    // Uses the handle that readable() kept when keep_handle was set. The destructor releases
    // whatever the transfer leaves in handle_.
    return vob_xfer_sendfile(vobh, local.c_str(), server.c_str(), &handle_);
}

}  // namespace tsop_frame

using tsop_frame::kTsop;

std::optional<std::string> tsop_make_tmpfile(const char *prefix, const char *routine) {
    std::string name(tsop_frame::kPathSize, '\0');
    std::FILE *file = fileutl_tmpfile_ext_binary(prefix, nullptr, 0, name.data(), name.size());
    if (file == nullptr) {
        // errno is read right after the failure, before any other call can change it.
        imsg_print(IMSG_ERROR, _tsop_vob_msg_table_adr(), TSOP_MSG_NO_TMPFILE, routine, imsg_strerror(errno));
        return std::nullopt;
    }
    // Only the name is needed, so the file is closed but stays on disk for the caller to remove.
    std::fclose(file);
    name.resize(std::strlen(name.c_str()));
    return name;
}

tbs_status_t tsop_get_full_cont_pname(const char *container, vob_vob_h_t vobh, char *buffer, tbs_dbid_t pool,
                                      std::size_t capacity) {
    char pool_path[POOL_PNAME_SIZE];
    // When the VOB is not local, the pool's client pathname is joined with the container, and no
    // pool maps or global name are consulted.
    if (!map_is_local_vob(vobh)) {
        tbs_status_t status = pool_get_pname(vobh, pool, POOL_PNAME_CLIENT, sizeof pool_path, pool_path);
        if (status == TBS_ST_OK) status = utl_concat_pname(pool_path, container, capacity, buffer);
        return status;
    }
    char relative[POOL_PNAME_SIZE];
    char translated[POOL_PNAME_SIZE];
    map_poolmaps_t *poolmaps = nullptr;
    tbs_status_t status = pool_get_pname(vobh, pool, POOL_PNAME_RELATIVE, sizeof pool_path, pool_path);
    // On the VOB's own host, the pool's relative pathname and the container are joined into
    // relative, bounded by its own size rather than capacity, and then translated through the pool
    // maps.
    if (status == TBS_ST_OK) status = utl_concat_pname(pool_path, container, sizeof relative, relative);
    if (status == TBS_ST_OK) status = map_get_poolmaps(vobh, &poolmaps);
    if (status == TBS_ST_OK) status = map_translate_vrel_pathname(poolmaps, relative, sizeof translated, translated);
    if (status != TBS_ST_OK) return status;
    // A non-empty translation wins. An empty one means no pool map covered the pathname, so the
    // global storage name is used instead.
    if (translated[0] != '\0') {
        return strutl_cpy_buf(capacity, buffer, translated) == 0 ? TBS_ST_OK : vob_read::too_long(kTsop, __LINE__);
    }
    const char *host = nullptr;
    const char *global = nullptr;
    if (status = map_get_fsname(vobh, &host, &global); status != TBS_ST_OK) return status;
    // The three parts are joined with backslashes: global "G", pool path "P" and container "C"
    // give "G\P\C". Overflowing capacity is reported as too long.
    if (strutl_concat(capacity, buffer, global, "\\", pool_path, "\\", container, nullptr) != 0) {
        return vob_read::too_long(kTsop, __LINE__);
    }
    return TBS_ST_OK;
}

tbs_status_t tsop_get_source_cont_pname(tbs_dbid_t pool, char *buffer, vob_vob_h_t vobh, const char *container,
                                        std::size_t capacity, int *remote) {
    *remote = 0;
    int use_hvfs = 0;
    // *remote is cleared above, so every failure, including this one, leaves it 0.
    if (const tbs_status_t status = map_use_hvfs(vobh, &use_hvfs); status != TBS_ST_OK) return status;
    // Without hvfs the full manager pathname is the answer and *remote stays 0.
    if (!use_hvfs) return tsop_get_full_cont_pname(container, vobh, buffer, pool, capacity);
    char pool_path[POOL_PNAME_SIZE];
    tbs_status_t status = pool_get_pname(vobh, pool, POOL_PNAME_RELATIVE, sizeof pool_path, pool_path);
    if (status == TBS_ST_OK) status = utl_concat_pname(pool_path, container, capacity, buffer);
    // *remote is set only when both the pool pathname and the join succeeded, and buffer then
    // holds the storage-relative pathname.
    if (status == TBS_ST_OK) *remote = 1;
    return status;
}

tbs_status_t tsop_create_source_cont(vob_vob_h_t vobh, tbs_dbid_t pool, const tbs_oid_t *element_oid,
                                     const tbs_fstat_full_t *fstat, std::size_t name_size, char *name,
                                     std::size_t path_size, char *pathname, int *remote) {
    // The caller's fstat is left unchanged; only the copy has its type forced to TBS_FTYPE_FILE.
    tbs_fstat_full_t copy = *fstat;
    copy.type = TBS_FTYPE_FILE;
    if (const tbs_status_t status =
            pool_create_tmp_source_container_full(vobh, pool, element_oid, &copy, name_size, name);
        status != TBS_ST_OK) {
        // The name is cleared so the caller never sees a half-made container name. The name_size
        // check avoids writing into a zero-size buffer.
        if (name_size > 0) name[0] = '\0';
        return status;
    }
    const tbs_status_t status = tsop_get_source_cont_pname(pool, pathname, vobh, name, path_size, remote);
    if (status != TBS_ST_OK) {
        (void)pool_delete_container(vobh, pool, name);
        if (name_size > 0) name[0] = '\0';
    }
    return status;
}

tbs_status_t tsop_cleanup_source_cont_full(vob_vob_h_t vobh, tbs_dbid_t pool, const tbs_oid_t *version_oid,
                                           const tbs_oid_t *element_oid, const tbs_fstat_full_t *fstat,
                                           const char *manager, const char *tmp_name, std::size_t size,
                                           char *buffer) {
    // The stored form starts zeroed, is filled from fstat and is passed together with fstat's role
    // map, which is given separately.
    tbs_fstat_db_t stored{};
    tbs_fstat_cvt_from_full(fstat, &stored);
    return pool_make_source_container_permanent(vobh, pool, version_oid, element_oid, fstat->rolemap, &stored,
                                                manager, tmp_name, size, buffer);
}
