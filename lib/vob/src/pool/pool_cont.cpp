// The container life cycle: temporary containers made by the VOB server, made permanent under
// their final names, replaced or removed.
#include <cstring>
#include <string>

#include "kssvclib/credutl_init.h"
#include "kssvclib/fileutl.h"
#include "kssvclib/strutl.h"
#include "kssvclib/sysutl.h"
#include "pool_internal.h"
#include "vobstorlib/map_db.h"
#include "vobstorlib/map_mode.h"
#include "vobstorlib/pool.h"
#include "vobstorlib/utl.h"
#include "vobstorlib/vobsvr.h"

namespace {

using pool_mod::kPool;

constexpr u_int kCreateMode = 0622;
constexpr u_int kResultCapacity = POOL_PNAME_SIZE;

// The server's answer less the pool's part and its separator, into the caller's buffer.
tbs_status_t strip_pool(const char *pool_part, const char *answered, size_t size, char *buffer) {
    const size_t length = std::strlen(pool_part);
    const char *rest =
        std::strncmp(answered, pool_part, length) == 0 && (answered[length] == '\\' || answered[length] == '/')
            ? answered + length + 1
            : answered;
    if (strutl_cpy_buf(size, buffer, rest) != 0) {
        if (size > 0) buffer[0] = '\0';
        return vob_read::too_long(kPool, __LINE__);
    }
    return TBS_ST_OK;
}

// The identity that leaves a container's owner and mode as they are.
credutl_sid_credentials_t dont_care_identity() {
    credutl_sid_credentials_t identity{};
    identity.user = CREDUTL_SID_DONTCARE;
    identity.group = CREDUTL_SID_DONTCARE;
    identity.groups[0] = CREDUTL_SID_DONTCARE;
    return identity;
}

// "Can't perform operation ... while transaction in progress." and 1001 inside a transaction.
tbs_status_t refuse_in_transaction(vob_vob_h_t vobh, const char *routine, int line) {
    return vob_read::refuse_in_transaction(vobh, kPool, routine, line);
}

void call_failed(const char *call, tbs_status_t status) {
    imsg_print(IMSG_ERROR, _tbs_cmsg_tbs_msg_table_adr(), TBS_MSG_CALL_FAILED, call, tbs_strerror(status));
}

// Creates the container at pathname (relative to the pool) owned by the status's owner and
// group with its mode OR 0622; the pathname the server made into buffer.
tbs_status_t create_container(vob_vob_h_t vobh, const char *pathname, tbs_dbid_t pool, int temporary,
                              const tbs_fstat_full_t *fstat, size_t size, char *buffer) {
    char pool_part[POOL_PNAME_SIZE];
    char server_path[POOL_PNAME_SIZE];
    vobsvr_handle_t *server = nullptr;
    credutl_sid_credentials_t owner{};
    tbs_status_t status = pool_get_pname(vobh, pool, POOL_PNAME_RELATIVE, sizeof pool_part, pool_part);
    if (status == TBS_ST_OK) status = utl_concat_pname(pool_part, pathname, sizeof server_path, server_path);
    if (status == TBS_ST_OK) status = credutl_init_sid_credentials(&owner, &fstat->owner, &fstat->group);
    if (status == TBS_ST_OK) status = map_get_vobsvrh(vobh, &server);
    if (status != TBS_ST_OK) return status;
    char answered[POOL_PNAME_SIZE] = "";
    status = vobsvr_create_container(server, server_path, temporary, &owner, fstat->type, fstat->mode | kCreateMode,
                                     kResultCapacity, answered);
    if (status == TBS_ST_OK) return strip_pool(pool_part, answered, size, buffer);
    const credutl_sid_credentials_t *vob_owner = nullptr;
    if (status == TBS_ST_NOT_PRIVILEGED && map_get_vob_owner(vobh, &vob_owner) == TBS_ST_OK &&
        !credutl_has_group_sid(vob_owner, &fstat->group)) {
        char group[256] = "";
        if (sysutl_gsid_to_group(&fstat->group, 0, sizeof group, group) != 0) group[0] = '\0';
        imsg_print(IMSG_ERROR, _pool_vob_msg_table_adr(), POOL_MSG_GROUP_NOT_IN_VOB, map_get_any_vob_name(vobh), group);
    } else {
        call_failed("vobsvr_create_container", status);
    }
    return status;
}

tbs_status_t create_tmp_container(vob_vob_h_t vobh, const tbs_oid_t *oid, tbs_dbid_t pool,
                                  const tbs_fstat_full_t *fstat, size_t size, char *buffer) {
    if (size > 0) buffer[0] = '\0';
    char pathname[POOL_PNAME_SIZE];
    if (const tbs_status_t status = pool_mod::gen_tmp_container_pname(vobh, pool, oid, sizeof pathname, pathname);
        status != TBS_ST_OK) {
        return status;
    }
    return create_container(vobh, pathname, pool, 1, fstat, size, buffer);
}

// Makes the temporary container permanent under permanent (both relative to the pool); the
// pathname the server answered into buffer when buffer is not null. Protection is not
// enforced: the don't-care identity, mode 0 and no ACL travel.
tbs_status_t make_container_permanent(vob_vob_h_t vobh, tbs_dbid_t pool, const char *tmp_pathname,
                                      const char *permanent, int report_exists, size_t size, char *buffer) {
    char pool_part[POOL_PNAME_SIZE];
    char tmp_server[POOL_PNAME_SIZE];
    char permanent_server[POOL_PNAME_SIZE];
    vobsvr_handle_t *server = nullptr;
    tbs_status_t status = pool_get_pname(vobh, pool, POOL_PNAME_RELATIVE, sizeof pool_part, pool_part);
    if (status == TBS_ST_OK) status = utl_concat_pname(pool_part, tmp_pathname, sizeof tmp_server, tmp_server);
    if (status == TBS_ST_OK) {
        status = utl_concat_pname(pool_part, permanent, sizeof permanent_server, permanent_server);
    }
    if (status == TBS_ST_OK) status = map_get_vobsvrh(vobh, &server);
    if (status != TBS_ST_OK) return status;
    const credutl_sid_credentials_t identity = dont_care_identity();
    char answered[POOL_PNAME_SIZE] = "";
    status = vobsvr_make_container_permanent(server, tmp_server, permanent_server, report_exists, 0, kResultCapacity,
                                             0, &identity, 0, &vob_eacl_obj_mappable_t_NULL, sizeof answered,
                                             answered, nullptr, nullptr);
    if (status != TBS_ST_OK) {
        if (status != TBS_ST_EXISTS || report_exists) call_failed("vobsvr_make_container_permanent", status);
        return status;
    }
    return buffer != nullptr ? strip_pool(pool_part, answered, size, buffer) : TBS_ST_OK;
}

}  // namespace

extern "C" tbs_status_t pool_create_tmp_source_container_full(vob_vob_h_t vobh, tbs_dbid_t pool,
                                                              const tbs_oid_t *element_oid,
                                                              const tbs_fstat_full_t *fstat, size_t size,
                                                              char *buffer) {
    vob_read::trace_called(kPool, "pool_create_tmp_source_container_full");
    return create_tmp_container(vobh, element_oid, pool, fstat, size, buffer);
}

extern "C" tbs_status_t pool_create_tmp_source_container(vob_vob_h_t vobh, tbs_dbid_t pool,
                                                         const tbs_oid_t *element_oid, const tbs_fstat_db_t *fstat,
                                                         size_t size, char *buffer) {
    vob_read::trace_called(kPool, "pool_create_tmp_source_container");
    tbs_fstat_full_t full{};
    tbs_fstat_cvt_to_full(fstat, &full);
    return create_tmp_container(vobh, element_oid, pool, &full, size, buffer);
}

extern "C" tbs_status_t pool_create_tmp_cltxt_container(vob_vob_h_t vobh, tbs_dbid_t pool,
                                                        const tbs_oid_t *version_oid, const tbs_fstat_db_t *fstat,
                                                        size_t size, char *buffer) {
    vob_read::trace_called(kPool, "pool_create_tmp_cltxt_container");
    if (size > 0) buffer[0] = '\0';
    if (const tbs_status_t status = refuse_in_transaction(vobh, "pool_create_tmp_cltxt_container", __LINE__);
        status != TBS_ST_OK) {
        return status;
    }
    tbs_fstat_full_t full{};
    tbs_fstat_cvt_to_full(fstat, &full);
    return create_tmp_container(vobh, version_oid, pool, &full, size, buffer);
}

extern "C" tbs_status_t pool_make_source_container_permanent(vob_vob_h_t vobh, tbs_dbid_t pool,
                                                             const tbs_oid_t *naming_oid, const tbs_oid_t *,
                                                             tbs_dbid_t, const tbs_fstat_db_t *, const char *manager,
                                                             const char *tmp_pathname, size_t size, char *buffer) {
    vob_read::trace_called(kPool, "pool_make_source_container_permanent");
    if (size > 0) buffer[0] = '\0';
    char id[4];
    if (manager == nullptr || utl_mgr_to_mgrid_buf(manager, 0, sizeof id, id) != TBS_ST_OK) {
        tbs_log_int_error(kPool.tag, _tbs_cmsg_tbs_msg_table_adr(), TBS_MSG_INTERNAL, kPool.source, __LINE__, 0);
        return TBS_ST_FAILED;
    }
    char leaf[POOL_LEAF_SIZE];
    char directory[POOL_PNAME_SIZE];
    char permanent[POOL_PNAME_SIZE];
    tbs_status_t status =
        pool_mod::gen_oid_leaf((std::string(id) + "-").c_str(), naming_oid, nullptr, sizeof leaf, leaf);
    if (status == TBS_ST_OK) status = fileutl_strip_leaf(tmp_pathname, sizeof directory, directory, 0, nullptr);
    if (status == TBS_ST_OK) status = utl_concat_pname(directory, leaf, sizeof permanent, permanent);
    if (status != TBS_ST_OK) return status;
    return make_container_permanent(vobh, pool, tmp_pathname, permanent, 1, size, buffer);
}

extern "C" tbs_status_t pool_make_cltxt_container_permanent(vob_vob_h_t vobh, tbs_dbid_t pool, const tbs_oid_t *,
                                                            const char *tmp_pathname, const char *permanent_pathname) {
    vob_read::trace_called(kPool, "pool_make_cltxt_container_permanent");
    if (const tbs_status_t status = refuse_in_transaction(vobh, "pool_make_cltxt_container_permanent", __LINE__);
        status != TBS_ST_OK) {
        return status;
    }
    return make_container_permanent(vobh, pool, tmp_pathname, permanent_pathname, 0, 0, nullptr);
}

extern "C" tbs_status_t pool_replace_container(vob_vob_h_t vobh, tbs_dbid_t pool, const char *pathname,
                                               const char *replacement) {
    vob_read::trace_called(kPool, "pool_replace_container");
    if (pathname == nullptr || pathname[0] == '\0' || replacement == nullptr || replacement[0] == '\0') {
        return TBS_ST_OK;
    }
    char server_path[POOL_PNAME_SIZE];
    char server_replacement[POOL_PNAME_SIZE];
    vobsvr_handle_t *server = nullptr;
    tbs_status_t status = pool_mod::server_pname(vobh, pool, pathname, sizeof server_path, server_path);
    if (status == TBS_ST_OK) {
        status = pool_mod::server_pname(vobh, pool, replacement, sizeof server_replacement, server_replacement);
    }
    if (status == TBS_ST_OK) status = map_get_vobsvrh(vobh, &server);
    if (status != TBS_ST_OK) return status;
    status = vobsvr_replace_container(server, server_path, server_replacement);
    if (status != TBS_ST_OK) {
        imsg_print(IMSG_WARNING, _tbs_cmsg_tbs_msg_table_adr(), TBS_MSG_CANT_REPLACE, server_path, server_replacement,
                   tbs_strerror(status));
    }
    return status;
}

extern "C" tbs_status_t pool_delete_container(vob_vob_h_t vobh, tbs_dbid_t pool, const char *pathname) {
    vob_read::trace_called(kPool, "pool_delete_container");
    if (pathname == nullptr || pathname[0] == '\0') return TBS_ST_OK;
    char server_path[POOL_PNAME_SIZE];
    vobsvr_handle_t *server = nullptr;
    tbs_status_t status = pool_mod::server_pname(vobh, pool, pathname, sizeof server_path, server_path);
    if (status == TBS_ST_OK) status = map_get_vobsvrh(vobh, &server);
    if (status != TBS_ST_OK) return status;
    status = vobsvr_remove_container(server, server_path);
    if (status != TBS_ST_OK) {
        imsg_print(IMSG_WARNING, _tbs_cmsg_tbs_msg_table_adr(), TBS_MSG_CANT_REMOVE, server_path, tbs_strerror(status));
    }
    return status;
}
