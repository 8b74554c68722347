// Cleartext construction: the preparation with its temporary cleartext container, the
// manager's construct_version run, and the clean-up that makes the cleartext permanent.
#include <cstring>
#include <string>

#include "kssvclib/strutl.h"
#include "tsop_internal.h"
#include "vobstorlib/pool.h"
#include "vobstorlib/tsop.h"

namespace {

using tsop_frame::kTsop;

// Exit codes of the manager's construct_version: 2 asks for a retry, 101 says the source already
// is the cleartext, and 102 says the cleartext was written; any other code is a refusal.
constexpr int kExitRetry = 2;
constexpr int kExitSourceIsCleartext = 101;
constexpr int kExitWritten = 102;
using tsop_frame::kPathSize;

// directory, a backslash and name; the directory alone when name is empty.
tbs_status_t join(const char *directory, const char *name, std::string *out) {
    *out = name != nullptr && name[0] != '\0' ? std::string(directory) + "\\" + name : std::string(directory);
    // Sizes of kPathSize or more are refused, which leaves room for a terminator; "dir" and "f"
    // give "dir\f".
    if (out->size() >= kPathSize) return vob_read::too_long(kTsop, __LINE__);
    return TBS_ST_OK;
}

}  // namespace

// tmp_name is emptied first (when it has room), so a failure before a container is made leaves
// cleanup nothing to delete. A whole_copy manager uses the source as it is, and no temporary
// container is created.
extern "C" tbs_status_t tsop_construct_ver_prep(vob_vob_h_t vobh, tbs_dbid_t eltype, tbs_dbid_t pool,
                                                const tbs_oid_t *version_oid, const tbs_fstat_db_t *fstat,
                                                int *use_source, size_t mgr_size, char *mgr_name, size_t name_size,
                                                char *tmp_name) {
    vob_read::trace_called(kTsop, "tsop_construct_ver_prep");
    if (name_size > 0) tmp_name[0] = '\0';
    *use_source = 0;
    if (const tbs_status_t status = tsop_frame::refuse_in_transaction(vobh, "tsop_construct_ver_prep", __LINE__);
        status != TBS_ST_OK) {
        return status;
    }
    int whole_copy = 0;
    if (const tbs_status_t status = tsop_find_mgr_name(vobh, eltype, mgr_size, mgr_name, &whole_copy);
        status != TBS_ST_OK) {
        return status;
    }
    if (whole_copy) {
        *use_source = 1;
        return TBS_ST_OK;
    }
    // The caller's fstat is copied, so it is not changed when the container is forced to be a
    // plain file.
    tbs_fstat_db_t copy = *fstat;
    copy.type = TBS_FTYPE_FILE;
    return pool_create_tmp_cltxt_container(vobh, pool, version_oid, &copy, name_size, tmp_name);
}

// pool and version_oid are ignored; *use_source is the whole_copy flag from tsop_find_mgr_name, so
// it is 1 only for the whole_copy manager.
extern "C" tbs_status_t tsop_get_use_src_cont(vob_vob_h_t vobh, tbs_dbid_t eltype, tbs_dbid_t pool,
                                              const tbs_oid_t *version_oid, int *use_source) {
    (void)pool;
    (void)version_oid;
    vob_read::trace_called(kTsop, "tsop_get_use_src_cont");
    *use_source = 0;
    if (const tbs_status_t status = tsop_frame::refuse_in_transaction(vobh, "tsop_get_use_src_cont", __LINE__);
        status != TBS_ST_OK) {
        return status;
    }
    char manager[TSOP_MGR_NAME_SIZE];
    return tsop_find_mgr_name(vobh, eltype, sizeof manager, manager, use_source);
}

extern "C" tbs_status_t tsop_construct_ver_invoke(const char *mgr_name, const char *source_dir,
                                                  const char *source_name, const char *cltxt_dir,
                                                  const char *cltxt_name, const tbs_oid_t *version_oid,
                                                  int *source_is_cleartext) {
    vob_read::trace_called(kTsop, "tsop_construct_ver_invoke");
    *source_is_cleartext = 0;
    std::string source;
    std::string cleartext;
    tbs_status_t status = join(source_dir, source_name, &source);
    if (status == TBS_ST_OK) status = join(cltxt_dir, cltxt_name, &cleartext);
    if (status != TBS_ST_OK) return status;
    tsop_frame::Arguments arguments;
    // The manager receives three arguments: the source path, the cleartext path and the version
    // oid as text.
    arguments.add(source).add(cleartext).add(tsop_frame::oid_text(version_oid));
    int exit_status = 0;
    if (status = tsop_frame::run(mgr_name, "construct_version", arguments, TSOP_MSG_CANT_CONSTRUCT, &exit_status);
        status != TBS_ST_OK) {
        return status;
    }
    // A zero exit falls to the default and counts as a refusal, since only 101 and 102 mean
    // success.
    switch (exit_status) {
    case kExitSourceIsCleartext: *source_is_cleartext = 1; return TBS_ST_OK;
    case kExitWritten: return TBS_ST_OK;
    case kExitRetry: return TBS_ST_RETRY;
    default: return tsop_frame::refused(mgr_name, "construct_version", exit_status);
    }
}

// The temporary container is deleted inside a transaction, when no cleartext name is given, and
// when making it permanent fails. TBS_ST_EXISTS counts as success because a cleartext container
// with that name is already in place.
extern "C" tbs_status_t tsop_construct_ver_cleanup(vob_vob_h_t vobh, tbs_dbid_t pool, const tbs_oid_t *version_oid,
                                                   const char *tmp_name, const char *cltxt_name) {
    vob_read::trace_called(kTsop, "tsop_construct_ver_cleanup");
    const bool has_tmp = tmp_name != nullptr && tmp_name[0] != '\0';
    if (const tbs_status_t status = tsop_frame::refuse_in_transaction(vobh, "tsop_construct_ver_cleanup", __LINE__);
        status != TBS_ST_OK) {
        if (has_tmp) (void)pool_delete_container(vobh, pool, tmp_name);
        return status;
    }
    // Without a temporary name, prep either failed early or chose the source, so there is nothing
    // to keep or remove.
    if (!has_tmp) return TBS_ST_OK;
    if (cltxt_name == nullptr || cltxt_name[0] == '\0') {
        (void)pool_delete_container(vobh, pool, tmp_name);
        return TBS_ST_OK;
    }
    const tbs_status_t status = pool_make_cltxt_container_permanent(vobh, pool, version_oid, tmp_name, cltxt_name);
    if (status == TBS_ST_OK) return TBS_ST_OK;
    (void)pool_delete_container(vobh, pool, tmp_name);
    return status == TBS_ST_EXISTS ? TBS_ST_OK : status;
}
