// The administration library across the link cycle: admproplib links this library, so this
// library does not link it back. Its calls are weak references that the dynamic linker
// resolves when the process has loaded admproplib, and null otherwise.
#ifndef VIEWCLILIB_VIEW_ADM_PEERS_H
#define VIEWCLILIB_VIEW_ADM_PEERS_H

#include "admproplib/adm_handle.h"
#include "admproplib/adm_protocol.h"
#include "admproplib/stgloc.h"
#include "kssvclib/credutl_string.h"
#include "viewclilib/view_defn.h"
#include "tbs_ids.h"
#include "tbs_status.h"

extern "C" {
// A service handle's kind, client handle and host.
tbs_status_t adm_get_svch_info(const adm_svch_t *svch, int *kind, adm_handle_t **handle, const char **host)
    __attribute__((weak));
// View storage information (procedure 22, and 52 with whole credentials) and its release.
tbs_status_t adm_view_get_info(adm_handle_t *handle, const char *host, const char *path, tbs_uuid_t *uuid,
                               credutl_string_credentials_t *owner, tbs_fmode_t *mode, adm_view_stg_list_t *storage,
                               tbs_text_mode_t *text_mode, unsigned long *flags) __attribute__((weak));
tbs_status_t adm_view_get_info_free(adm_handle_t *handle, credutl_string_credentials_t *owner,
                                    adm_view_stg_list_t *storage) __attribute__((weak));
tbs_status_t adm_view_get_whole_info(adm_handle_t *handle, const char *host, const char *path, tbs_uuid_t *uuid,
                                     credutl_whole_string_credentials_t *owner, tbs_fmode_t *mode,
                                     adm_view_stg_list_t *storage, tbs_text_mode_t *text_mode, unsigned long *flags)
    __attribute__((weak));
tbs_status_t adm_view_get_whole_info_free(adm_handle_t *handle, credutl_whole_string_credentials_t *owner,
                                          adm_view_stg_list_t *storage) __attribute__((weak));
// View storage path verification (procedure 23).
tbs_status_t adm_view_vrfy_stg_path(adm_handle_t *handle, const char *host, const char *path,
                                    const tbs_uuid_t *expected, int32_t *verdict, tbs_uuid_t *uuid)
    __attribute__((weak));
// View storage made and deleted by a host's administration server, and the host name it
// records in a storage.
tbs_status_t adm_stg_view_create(const char *host, const tbs_uuid_t *stgloc, const char *stgloc_path,
                                 const credutl_sid_credentials_t *credentials, const view_definition_info_t *definition,
                                 tbs_fmode_t mode, const char *text, size_t size, char *path) __attribute__((weak));
tbs_status_t adm_stg_view_delete(const credutl_sid_credentials_t *credentials, const tbs_uuid_t *view,
                                 const char *path) __attribute__((weak));
tbs_status_t adm_stg_hostname_create(const char *path, const char *host) __attribute__((weak));
// Server storage locations of the registry.
tbs_status_t stgloc_rgy_kind_val(int view_flag, int vob_flag, const char **kind) __attribute__((weak));
tbs_status_t stgloc_get_entry(int selector, const char *region, const char *name, const char *kind,
                              stgloc_entry_t *entry) __attribute__((weak));
void stgloc_entry_dtor(stgloc_entry_t *entry) __attribute__((weak));
}

namespace view_adm_peers {

// How a service handle reaches the storage.
struct Service {
    int kind = ADM_SVCH_INPROC;
    adm_handle_t *handle = nullptr;
    const char *host = nullptr;      // the handle's host, for messages
    const char *call_host = nullptr; // the host argument of the administration calls
};

// The service of svch (null: this process). false after an internal error (1001) when a
// remote kind is met while the administration library is not loaded.
bool service_of(const adm_svch_t *svch, Service &service, const char *source, int line);

}  // namespace view_adm_peers

#endif
