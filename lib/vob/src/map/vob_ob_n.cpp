// Public calls on a handle's identity, names and pathnames, and storage verification.
#include <string>

#include "../vob_call.h"
#include "kssvclib/imsg.h"
#include "kssvclib/strutl.h"
#include "tbssvclib/tbs_ids.h"
#include "tbssvclib/tbs_msg.h"
#include "vob_ob_peers.h"
#include "vobstorlib/lib.h"
#include "vobstorlib/vob_ob.h"

namespace {

constexpr const char *kTag = "vob";
constexpr const char *kSource = "lib/vob/vob_ob_n";

// Copies a name into the caller's buffer; one that does not fit is an internal error and 1084.
tbs_status_t copy_out(const char *text, std::size_t size, char *buffer, int line) {
    if (buffer == nullptr || strutl_cpy_buf(size, buffer, text) != 0) {
        tbs_log_int_error(kTag, _tbs_cmsg_tbs_msg_table_adr(), TBS_MSG_TOO_LONG, kSource, line, 0);
        return TBS_ST_NAME_TOO_LONG;
    }
    return TBS_ST_OK;
}

}  // namespace

extern "C" tbs_status_t vob_ob_get_vob_oid(vob_vob_h_t vobh, tbs_oid_t *vob_oid) {
    return vob_thin("vob_ob_get_vob_oid", [&] { return map_get_vob_oid(vobh, vob_oid); });
}

extern "C" tbs_status_t vob_ob_get_replica_oid(vob_vob_h_t vobh, tbs_oid_t *replica_oid) {
    return vob_thin("vob_ob_get_replica_oid", [&] { return map_get_replica_oid(vobh, replica_oid); });
}

extern "C" tbs_status_t vob_ob_get_replica_uuid(vob_vob_h_t vobh, tbs_uuid_t *replica_uuid) {
    return vob_thin("vob_ob_get_replica_uuid", [&] { return map_get_replica_uuid(vobh, replica_uuid); });
}

extern "C" tbs_status_t vob_ob_get_tag(vob_vob_h_t vobh, int quiet, size_t size, char *buffer) {
    return vob_thin("vob_ob_get_tag", [&] {
        const char *tag = nullptr;
        tbs_status_t status = map_get_tag(vobh, quiet, &tag);
        // The tag is copied only after map_get_tag succeeds; otherwise its status is returned and
        // buffer is left untouched.
        return status != TBS_ST_OK ? status : copy_out(tag, size, buffer, __LINE__);
    });
}

extern "C" tbs_status_t vob_ob_get_mount_dir_pname(vob_vob_h_t vobh, int quiet, int tag_fallback, size_t size,
                                                   char *buffer) {
    return vob_thin("vob_ob_get_mount_dir_pname", [&] {
        const char *pname = nullptr;
        tbs_status_t status = map_get_mount_dir_pname(vobh, quiet, tag_fallback, &pname);
        // tag_fallback is passed unchanged to map_get_mount_dir_pname.
        return status != TBS_ST_OK ? status : copy_out(pname, size, buffer, __LINE__);
    });
}

extern "C" tbs_status_t vob_ob_get_uvob_pname(vob_vob_h_t vobh, int quiet, size_t size, char *buffer) {
    return vob_thin("vob_ob_get_uvob_pname", [&] {
        tbs_oid_t vob_oid;
        tbs_status_t status = map_get_vob_oid(vobh, &vob_oid);
        const char *pname = nullptr;
        // The mount directory is fetched with tag_fallback forced to 1, and only after the oid
        // lookup succeeds, so vob_oid is never read unset.
        if (status == TBS_ST_OK) {
            status = map_get_mount_dir_pname(vobh, quiet, 1, &pname);
        }
        if (status != TBS_ST_OK) {
            return status;
        }
        tbs_uuid_t family;
        tbs_oid_to_uuid(&vob_oid, &family);
        char family_text[TBS_ID_DSTR_SIZE];
        // Builds "[family=mount]", e.g. family text U with mount dir /vobs/x gives "[U=/vobs/x]";
        // the whole string must fit in size or copy_out fails.
        const std::string uvob = std::string("[") + tbs_uuid_to_dstr(&family, family_text) + "=" + pname + "]";
        return copy_out(uvob.c_str(), size, buffer, __LINE__);
    });
}

extern "C" tbs_status_t vob_ob_get_stg_pname(vob_vob_h_t vobh, size_t size, char *buffer) {
    return vob_thin("vob_ob_get_stg_pname", [&] {
        const char *pname = nullptr;
        tbs_status_t status = map_get_stg_pname(vobh, &pname);
        return status != TBS_ST_OK ? status : copy_out(pname, size, buffer, __LINE__);
    });
}

extern "C" tbs_status_t vob_ob_get_fsname(vob_vob_h_t vobh, size_t host_size, char *host, size_t pname_size,
                                          char *pname) {
    return vob_thin("vob_ob_get_fsname", [&] {
        const char *server = nullptr;
        const char *global = nullptr;
        tbs_status_t status = map_get_fsname(vobh, &server, &global);
        if (status == TBS_ST_OK) {
            // The host is copied before the global path, so a host that does not fit stops the
            // call before pname is written.
            status = copy_out(server, host_size, host, __LINE__);
        }
        return status != TBS_ST_OK ? status : copy_out(global, pname_size, pname, __LINE__);
    });
}

extern "C" tbs_status_t vob_ob_get_poolmaps(vob_vob_h_t vobh, map_poolmaps_t **poolmaps) {
    return vob_thin("vob_ob_get_poolmaps", [&] { return map_get_poolmaps(vobh, poolmaps); });
}

extern "C" tbs_status_t vob_ob_translate_poolname(vob_vob_h_t vobh, const char *pool_name, size_t size,
                                                  char *buffer) {
    return vob_thin("vob_ob_translate_poolname", [&] {
        map_poolmaps_t *poolmaps = nullptr;
        tbs_status_t status = map_get_poolmaps(vobh, &poolmaps);
        // The pool maps are fetched on every call; size and buffer go to the map layer, not
        // copy_out, so any overflow handling is its own.
        return status != TBS_ST_OK ? status : map_get_pool_mapping(poolmaps, pool_name, size, buffer);
    });
}

extern "C" tbs_status_t vob_ob_translate_pathname(vob_vob_h_t vobh, const char *pathname, size_t size,
                                                  char *buffer) {
    return vob_thin("vob_ob_translate_pathname", [&] {
        map_poolmaps_t *poolmaps = nullptr;
        tbs_status_t status = map_get_poolmaps(vobh, &poolmaps);
        // Same as pool name translation, but for a pathname through map_translate_vrel_pathname.
        return status != TBS_ST_OK ? status : map_translate_vrel_pathname(poolmaps, pathname, size, buffer);
    });
}

extern "C" tbs_status_t vob_ob_stg_item_leaf_name(int item, const char **leaf) {
    // Direct map call with no handle and no wrapper.
    return map_get_stg_item_leaf_name(item, leaf);
}

extern "C" tbs_status_t vob_ob_vrfy_stg_path(const struct adm_svch *svch, const char *stg_pname,
                                             const tbs_oid_t *expected_vob_oid,
                                             const tbs_uuid_t *expected_replica_uuid, int *verdict,
                                             tbs_oid_t *vob_oid, tbs_uuid_t *replica_uuid) {
    // Both administration hooks must be present before the service handle can be used.
    if (adm_get_svch_info == nullptr || adm_vob_ob_vrfy_stg_path == nullptr) {
        // A service handle comes only from the administration client, so this is a misuse.
        tbs_log_int_error(kTag, _tbs_cmsg_tbs_msg_table_adr(), TBS_MSG_INTERNAL, kSource, __LINE__, 0);
        return TBS_ST_FAILED;
    }
    // kind defaults to in-process, and adm_get_svch_info overwrites it together with the handle
    // and host.
    int kind = VOB_OB_SVCH_INPROC;
    struct adm_handle *handle = nullptr;
    const char *host = nullptr;
    tbs_status_t status = adm_get_svch_info(svch, &kind, &handle, &host);
    if (status != TBS_ST_OK) {
        return status;
    }
    // path is used only in messages, where a null storage path prints as ""; the verifiers still
    // receive stg_pname itself.
    const char *path = stg_pname != nullptr ? stg_pname : "";
    // Defaults hold until a verifier overwrites them, and they are copied out only on success.
    int found = MAP_STG_VERDICT_NOT_VOB;
    tbs_oid_t found_oid = TBS_OID_NULL;
    tbs_uuid_t found_uuid = TBS_UUID_NULL;
    if (kind == VOB_OB_SVCH_INPROC) {
        status = map_vrfy_stg_path(stg_pname, expected_vob_oid, expected_replica_uuid, &found, &found_oid, &found_uuid);
        if (status != TBS_ST_OK) {
            imsg_print(IMSG_ERROR, _vob_vob_msg_table_adr(), VOB_MSG_VRFY_LOCAL, path, tbs_strerror(status));
        }
    } else {
        vob_stg_path_status_t remote = MAP_STG_VERDICT_NOT_VOB;
        // A direct service kind passes a null host, and any other remote kind passes the host
        // reported for the service handle.
        status = adm_vob_ob_vrfy_stg_path(handle, kind == VOB_OB_SVCH_DIRECT ? nullptr : host, stg_pname,
                                          expected_vob_oid, expected_replica_uuid, &remote, &found_oid, &found_uuid);
        found = static_cast<int>(remote);
        // TBS_ST_VERSION_MISMATCH is returned to the caller but prints no messages; other remote
        // failures print the error plus a follow-on hint naming the server.
        if (status != TBS_ST_OK && status != TBS_ST_VERSION_MISMATCH) {
            const char *server = host != nullptr ? host : "";
            imsg_print(IMSG_ERROR, _vob_vob_msg_table_adr(), VOB_MSG_VRFY_REMOTE, path, server, tbs_strerror(status));
            imsg_print(IMSG_FOLLOW_ON, _vob_vob_msg_table_adr(), VOB_MSG_ADMIN_LOG_HINT, server);
        }
    }
    // Outputs are written only on TBS_ST_OK and each is optional, so on any failure, version
    // mismatch included, the caller's values are left untouched.
    if (status == TBS_ST_OK) {
        if (verdict != nullptr) *verdict = found;
        if (vob_oid != nullptr) *vob_oid = found_oid;
        if (replica_uuid != nullptr) *replica_uuid = found_uuid;
    }
    return status;
}
