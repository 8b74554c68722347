// View and VOB storage through an administration server.
#include "admproplib/adm_stg.h"

#include <cerrno>
#include <cstdio>

#include "adm_call.h"
#include "adm_protocol_internal.h"
#include "adm_trace.h"
#include "admproplib/adm.h"
#include "credmaplib/credmap.h"
#include "kssvclib/fileutl.h"
#include "kssvclib/fileutl_tmpfile.h"
#include "kssvclib/stg.h"
#include "kssvclib/strutl.h"
#include "kssvclib/sysutl.h"
#include "tbssvclib/tbs_ids.h"
#include "tbssvclib/tbs_msg.h"
#include "xdrlib/locd.h"
#include "xdrlib/rgy.h"

namespace {

const imsg_msg_table_t *catalog() { return _adm_adm_msg_table_adr(); }

// A client handle on host; index 63 printed on failure.
tbs_status_t bind(const char *host, adm_handle_t **handle) {
    // A failed binding is reported with the host and the reason, and the status is passed back
    // unchanged.
    const tbs_status_t status = adm_get_handle(host, handle);
    if (status != TBS_ST_OK) imsg_print(IMSG_ERROR, catalog(), ADM_MSG_CANT_BIND_ON, host, tbs_strerror(status));
    return status;
}

// What adm_stg_view_create holds until it returns.
struct ViewCreate {
    // Empty means there is no temporary file to remove; run clears it when the temporary file
    // could not be made.
    char temp_path[1024] = "";
    char *text = nullptr;
    adm_handle_t *handle = nullptr;

    // Runs on every return from run, whichever step it stopped at: the handle is freed, the read
    // definition text released, and the temporary file removed if one was made.
    ~ViewCreate() {
        adm_free_handle(&handle);
        stg_free(text);
        if (temp_path[0] != '\0') fileutl_rm(temp_path, 16);
    }

    // Steps in order: check that host uses the same registry host as this host, write the view
    // definition to a temporary file, read it back as text, bind to host, map the credentials for
    // that host, then ask the server to create the storage; each step ends the run on failure.
    tbs_status_t run(const char *host, const tbs_uuid_t *stgloc, const char *stgloc_path,
                     const credutl_sid_credentials_t *credentials, const view_definition_info_t *definition,
                     tbs_fmode_t mode, const char *view_text, size_t size, char *path) {
        locd_host_info_t remote{};
        tbs_status_t status = locd_hostinfo_timeout(host, 40, &remote);
        if (status != TBS_ST_OK) return status;
        locd_host_info_t local{};
        status = locd_hostinfo(sysutl_myhostname(), &local);
        if (status != TBS_ST_OK) return status;
        // Both host records are freed before the comparison result is acted on; hosts with
        // different registry hosts are refused with TBS_ST_INVALID_ARG.
        const bool same_registry = fileutl_hosts_equal(remote.registry_host, local.registry_host) != 0;
        locd_hostinfo_free(&remote);
        locd_hostinfo_free(&local);
        if (!same_registry) {
            imsg_print(IMSG_ERROR, catalog(), ADM_MSG_REGISTRY_DIFFERS, host);
            return TBS_ST_INVALID_ARG;
        }
        // The temporary file is opened only to reserve a unique name; it is closed at once and
        // then written by view_create_definition_info_file.
        FILE *file = fileutl_tmpfile_ext(nullptr, "viewdef", 0, temp_path, sizeof temp_path);
        if (file == nullptr) {
            // errno is saved before printing can overwrite it, and temp_path is cleared so the
            // destructor does not try to remove a file that was never made.
            const int error = errno;
            temp_path[0] = '\0';
            imsg_print(IMSG_ERROR, _tbs_cmsg_tbs_msg_table_adr(), TBS_MSG_CANT_TMPFILE, imsg_strerror(error));
            return tbs_errno2status(error);
        }
        std::fclose(file);
        status = view_create_definition_info_file(temp_path, definition);
        if (status != TBS_ST_OK) return status;
        // strutl_read allocates text, which the destructor releases with stg_free.
        if (strutl_read(temp_path, &text) != 0) return tbs_errno2status(errno);
        status = bind(host, &handle);
        if (status != TBS_ST_OK) return status;
        credutl_sid_credentials_t mapped{};
        // Credentials are mapped for the server host recorded in the handle, not for the name the
        // caller passed.
        status = credmap_local_to_remote_with_check(credentials, handle->host, &mapped);
        if (status != TBS_ST_OK) return status;
        uint64_t length = 0;
        status = adm_stg_view_create_if_V1(handle, stgloc, stgloc_path, &mapped, &definition->uuid, text, mode,
                                           view_text, size, &length, path);
        if (status != TBS_ST_OK) {
            imsg_print(IMSG_ERROR, catalog(), ADM_MSG_CANT_CREATE_VIEW_STG, host, stgloc_path != nullptr ? stgloc_path : "",
                       tbs_strerror(status));
        }
        return status;
    }
};

}  // namespace

extern "C" {

tbs_status_t adm_stg_view_create(const char *host, const tbs_uuid_t *stgloc, const char *stgloc_path,
                                 const credutl_sid_credentials_t *credentials, const view_definition_info_t *definition,
                                 tbs_fmode_t mode, const char *text, size_t size, char *path) {
    admx::trace_entry("adm_stg_view_create");
    if (host == nullptr || credentials == nullptr || definition == nullptr || path == nullptr) {
        return TBS_ST_INVALID_ARG;
    }
    // The destructor of create releases whatever run acquired, whichever step it returned from.
    ViewCreate create;
    return create.run(host, stgloc, stgloc_path, credentials, definition, mode, text, size, path);
}

tbs_status_t adm_stg_view_delete(const credutl_sid_credentials_t *credentials, const tbs_uuid_t *view,
                                 const char *path) {
    admx::trace_entry("adm_stg_view_delete");
    if (credentials == nullptr || view == nullptr) return TBS_ST_INVALID_ARG;
    char uuid[TBS_ID_STR_SIZE];
    char host[64] = "";
    // The view's server host is looked up in the registry by the view's uuid, into a 64-byte
    // buffer.
    tbs_status_t status = rgy_getinfo_by_uuid(RGY_CLASS_VIEW_OBJECT, nullptr, 0, RGY_ITEM_VIEW_UUID, view, sizeof host,
                                              host, 0, nullptr, 0, nullptr, 0, nullptr);
    if (status != TBS_ST_OK) {
        imsg_print(IMSG_ERROR, catalog(), ADM_MSG_NO_VIEW_OBJECT, tbs_uuid_to_str(view, uuid), tbs_strerror(status));
        return status;
    }
    adm_handle_t *handle = nullptr;
    status = bind(host, &handle);
    if (status != TBS_ST_OK) return status;
    credutl_sid_credentials_t mapped{};
    status = credmap_local_to_remote_with_check(credentials, handle->host, &mapped);
    // The delete request is sent only if the credential mapping succeeded; a failure at either
    // step gives the same message, and the handle is freed on every path after binding.
    if (status == TBS_ST_OK) status = adm_stg_view_delete_if_V1(handle, &mapped, view, path);
    if (status != TBS_ST_OK) {
        imsg_print(IMSG_ERROR, catalog(), ADM_MSG_CANT_REMOVE_VIEW_STG, tbs_uuid_to_str(view, uuid),
                   tbs_strerror(status));
    }
    adm_free_handle(&handle);
    return status;
}

tbs_status_t adm_stg_hostname_create(const char *path, const char *host) {
    admx::trace_entry("adm_stg_hostname_create");
    adm_handle_t *handle = nullptr;
    tbs_status_t status = bind(host, &handle);
    if (status != TBS_ST_OK) return status;
    // host serves both as the server to bind to and as the name recorded at path.
    status = adm_stg_hostname_create_if_V1(handle, path, host);
    if (status != TBS_ST_OK) {
        imsg_print(IMSG_ERROR, catalog(), ADM_MSG_CANT_RECORD_HOSTNAME, host, path != nullptr ? path : "");
    }
    adm_free_handle(&handle);
    return status;
}

tbs_status_t adm_view_get_info(adm_handle_t *handle, const char *host, const char *path, tbs_uuid_t *uuid,
                               credutl_string_credentials_t *owner, tbs_fmode_t *mode, adm_view_stg_list_t *storage,
                               tbs_text_mode_t *text_mode, unsigned long *flags) {
    // owner and storage are filled with data that adm_view_get_info_free must release.
    return adm_view_get_info_V1(handle, host, path, uuid, owner, mode, storage, text_mode, flags);
}

tbs_status_t adm_view_get_info_free(adm_handle_t * /*handle*/, credutl_string_credentials_t *owner,
                                    adm_view_stg_list_t *storage) {
    // xdr_free releases what owner and storage point to, not the structures themselves; null
    // arguments are skipped.
    if (owner != nullptr) xdr_free(admx::proc(xdr_credutl_string_credentials_t), owner);
    if (storage != nullptr) xdr_free(admx::proc(xdr_adm_view_stg_list_t), storage);
    return TBS_ST_OK;
}

tbs_status_t adm_view_get_whole_info(adm_handle_t *handle, const char *host, const char *path, tbs_uuid_t *uuid,
                                     credutl_whole_string_credentials_t *owner, tbs_fmode_t *mode,
                                     adm_view_stg_list_t *storage, tbs_text_mode_t *text_mode, unsigned long *flags) {
    // Same as adm_view_get_info but with the whole-credentials owner form, released by
    // adm_view_get_whole_info_free.
    return adm_view_get_whole_info_V1(handle, host, path, uuid, owner, mode, storage, text_mode, flags);
}

tbs_status_t adm_view_get_whole_info_free(adm_handle_t * /*handle*/, credutl_whole_string_credentials_t *owner,
                                          adm_view_stg_list_t *storage) {
    if (owner != nullptr) xdr_free(admx::proc(xdr_credutl_whole_string_credentials_t), owner);
    if (storage != nullptr) xdr_free(admx::proc(xdr_adm_view_stg_list_t), storage);
    return TBS_ST_OK;
}

tbs_status_t adm_view_vrfy_stg_path(adm_handle_t *handle, const char *host, const char *path,
                                    const tbs_uuid_t *expected, int32_t *verdict, tbs_uuid_t *uuid) {
    return adm_view_vrfy_stg_path_V1(handle, host, path, expected, verdict, uuid);
}

tbs_status_t adm_vob_ob_vrfy_stg_path(adm_handle_t *handle, const char *host, const char *path, const tbs_oid_t *oid,
                                      const tbs_uuid_t *uuid, vob_stg_path_status_t *verdict, tbs_oid_t *out_oid,
                                      tbs_uuid_t *out_uuid) {
    return adm_vob_ob_vrfy_stg_path_V1(handle, host, path, oid, uuid, verdict, out_oid, out_uuid);
}

}  // extern "C"
