/* View and VOB storage through a host's administration server: creating and deleting a
 * view's storage directory, recording the host name in a storage directory, reading a view
 * storage's identity and owner, verifying storage paths. Statuses as in adm.h. */
#ifndef ADMPROPLIB_ADM_STG_H
#define ADMPROPLIB_ADM_STG_H

#include <stddef.h>

#include "admproplib/adm_protocol.h"
#include "kssvclib/credutl.h"
#include "viewclilib/view_defn.h"

/* "adm" catalog indexes of these calls. */
enum {
    ADM_MSG_RECORD_TOO_LARGE = 46,
    ADM_MSG_UNKNOWN_DATA_TYPE = 47,
    ADM_MSG_RECORD_NEWLINE = 50,
    ADM_MSG_CANT_BIND_ON = 63,
    ADM_MSG_CANT_CREATE_VIEW_STG = 64,
    ADM_MSG_NO_VIEW_OBJECT = 65,
    ADM_MSG_CANT_REMOVE_VIEW_STG = 66,
    ADM_MSG_REGISTRY_DIFFERS = 72,
    ADM_MSG_CANT_RECORD_HOSTNAME = 74
};

#ifdef __cplusplus
extern "C" {
#endif

/* Has host's administration server create a view storage directory in the storage location
 * (uuid, server path) for the view of the definition record, owned by the caller's
 * credentials as mapped for that host. The new storage path goes to path (size bytes). 1072
 * (index 72 printed) when host's registry host is not this host's, before anything is
 * written. The definition travels as the text of a temporary "viewdef" file, removed on
 * every return. */
tbs_status_t adm_stg_view_create(const char *host, const tbs_uuid_t *stgloc, const char *stgloc_path,
                                 const credutl_sid_credentials_t *credentials, const view_definition_info_t *definition,
                                 tbs_fmode_t mode, const char *text, size_t size, char *path);
/* Has the server of the view's host (from the view's registry object entry) delete the
 * storage at path. */
tbs_status_t adm_stg_view_delete(const credutl_sid_credentials_t *credentials, const tbs_uuid_t *view,
                                 const char *path);
/* Has host's server record host in the storage directory ".hostname" (procedure 51); the
 * server's status comes back unchanged (index 74 printed on failure). */
tbs_status_t adm_stg_hostname_create(const char *path, const char *host);

/* View storage information (procedure 22; 52 for the whole form); every out is optional.
 * Free what came back with the matching free call. */
tbs_status_t adm_view_get_info(adm_handle_t *handle, const char *host, const char *path, tbs_uuid_t *uuid,
                               credutl_string_credentials_t *owner, tbs_fmode_t *mode, adm_view_stg_list_t *storage,
                               tbs_text_mode_t *text_mode, unsigned long *flags);
tbs_status_t adm_view_get_info_free(adm_handle_t *handle, credutl_string_credentials_t *owner,
                                    adm_view_stg_list_t *storage);
tbs_status_t adm_view_get_whole_info(adm_handle_t *handle, const char *host, const char *path, tbs_uuid_t *uuid,
                                     credutl_whole_string_credentials_t *owner, tbs_fmode_t *mode,
                                     adm_view_stg_list_t *storage, tbs_text_mode_t *text_mode, unsigned long *flags);
tbs_status_t adm_view_get_whole_info_free(adm_handle_t *handle, credutl_whole_string_credentials_t *owner,
                                          adm_view_stg_list_t *storage);
/* Verdict 0: a view storage (of the expected uuid when given); 1 not a view storage; 2 a
 * view storage of another uuid (procedure 23). */
tbs_status_t adm_view_vrfy_stg_path(adm_handle_t *handle, const char *host, const char *path,
                                    const tbs_uuid_t *expected, int32_t *verdict, tbs_uuid_t *uuid);
/* VOB storage path verification (procedure 24). */
tbs_status_t adm_vob_ob_vrfy_stg_path(adm_handle_t *handle, const char *host, const char *path, const tbs_oid_t *oid,
                                      const tbs_uuid_t *uuid, vob_stg_path_status_t *verdict, tbs_oid_t *out_oid,
                                      tbs_uuid_t *out_uuid);

#ifdef __cplusplus
}
#endif

#endif
