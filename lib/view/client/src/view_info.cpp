// The information of a view, read from its storage or asked of its host's administration
// server.
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "kssvclib/imsg.h"
#include "kssvclib/server_ids.h"
#include "kssvclib/sysutl.h"
#include "tbssvclib/tbs_msg.h"
#include "view_adm_peers.h"
#include "view_stg_files.h"
#include "viewclilib/view_access.h"
#include "viewclilib/view_defn.h"
#include "viewclilib/view_stg.h"

namespace {

using view_stg_files::view_catalog;

// Message numbers in the view catalog for the reports below.
constexpr int kMsgInfoLocal = 350;
constexpr int kMsgInfoRemote = 347;
constexpr int kMsgAdminLog = 346;
constexpr int kMsgNoCredentials = 377;
constexpr int kMsgNoStringCredentials = 378;
constexpr int kMsgCantCheckProtections = 379;
// Buffer size for a user or group name; the buffer starts empty.
constexpr size_t kNameSize = 256;

// Information read from the storage: mode keeps 0775 unless the definition gives one, and flags
// collects VIEW_INFO_ bits.
struct LocalInfo {
    tbs_uuid_t uuid = TBS_UUID_NULL;
    credutl_sid_credentials_t owner{};
    tbs_fmode_t mode = 0775;
    adm_view_stg_list_t access{};
    tbs_text_mode_t text_mode = 0;
    unsigned long flags = 0;
};

// Frees every element's strings, then the array, and leaves the list empty, so a second call frees
// nothing; elements come from calloc, so strings never filled are null, and free(nullptr) does
// nothing.
void free_access(adm_view_stg_list_t &access) {
    for (u_int i = 0; i < access.count; ++i) {
        std::free(access.elements[i].name);
        std::free(access.elements[i].path);
        std::free(access.elements[i].text);
    }
    std::free(access.elements);
    access = adm_view_stg_list_t{};
}

// Returns a heap copy of the name, which the caller frees; null when strdup fails.
char *name_of(const credutl_sid_t &sid, bool group) {
    char name[kNameSize] = "";
    if (group) {
        sysutl_gsid_to_group(&sid, 3, sizeof name, name);
    } else {
        sysutl_usid_to_user(&sid, 3, sizeof name, name);
    }
    return strdup(name);
}

// The records of the storage's access information, converted.
tbs_status_t convert_access(const char *stg_path, adm_view_stg_list_t &access) {
    // Fills one element per raw record: kind from number, state from key, and flags; for records
    // with a user, also time from value, name from the user, path from the group, and text (or
    // "<>" when absent).
    view_raw_access_info_vec_t vec{};
    int old_format = 0;
    tbs_status_t status = view_load_raw_access_info_vec(stg_path, &vec, &old_format);
    if (status != TBS_ST_OK) return status;
    if (vec.count != 0) {
        // calloc zeroes the elements, so fields never filled stay null or zero.
        access.elements = static_cast<adm_view_stg_elem_t *>(std::calloc(vec.count, sizeof(adm_view_stg_elem_t)));
        if (access.elements == nullptr) status = TBS_ST_NO_MEMORY;
    }
    for (uint32_t i = 0; i < vec.count && status == TBS_ST_OK; ++i) {
        const view_raw_access_info_t &record = vec.records[i];
        adm_view_stg_elem_t &element = access.elements[i];
        // Counted before filling, so free_access also releases a partly filled element if a later
        // allocation fails.
        access.count = i + 1;
        element.kind = record.number;
        element.state = record.key;
        element.flags = record.flags;
        // A record flagged VIEW_ACCESS_NO_USER keeps only kind, state and flags.
        if ((record.flags & VIEW_ACCESS_NO_USER) != 0) continue;
        element.time = record.value;
        element.name = name_of(record.user, false);
        element.path = name_of(record.group, true);
        element.text = strdup(record.text != nullptr ? record.text : "<>");
        if (element.name == nullptr || element.path == nullptr || element.text == nullptr) status = TBS_ST_NO_MEMORY;
    }
    view_free_raw_access_info_vec(&vec);
    // On any failure the caller gets an empty list, not a partial one.
    if (status != TBS_ST_OK) free_access(access);
    return status;
}

tbs_status_t read_local(const char *stg_path, LocalInfo &info) {
    // Verifies the storage directory, then reads the definition, owner credentials, protections
    // and access records in that order; the first failure, other than the protection check,
    // returns.
    tbs_status_t status = view_vrfy_stg_dir(stg_path);
    if (status != TBS_ST_OK) return status;
    view_definition_info_t definition{};
    status = view_get_definition_info(stg_path, &definition);
    if (status != TBS_ST_OK) return status;
    info.uuid = definition.uuid;
    info.text_mode = definition.text_mode;
    // Without a given mode, the default 0775 stays and is the mode checked below.
    if (definition.mode_given != 0) info.mode = definition.mode;
    if (definition.snapshot != 0) info.flags |= VIEW_INFO_SNAPSHOT;
    if (definition.read_only != 0) info.flags |= VIEW_INFO_READ_ONLY;
    if (definition.nshareable_dos != 0) info.flags |= VIEW_INFO_NSHAREABLE_DOS;
    if (definition.sumview != 0) info.flags |= VIEW_INFO_SUMVIEW;
    if (definition.webview != 0) info.flags |= VIEW_INFO_WEBVIEW;
    if (definition.automatic != 0) info.flags |= VIEW_INFO_AUTOMATIC;
    view_free_definition_info(&definition);
    if (server_get_ids(stg_path, &info.owner) != 0) {
        // errno is saved before imsg_print, which may change it.
        const int error = errno;
        imsg_print(IMSG_ERROR, view_catalog(), kMsgNoCredentials, stg_path, imsg_strerror(error));
        return tbs_errno2status(error);
    }
    int correct = 0;
    // A check that cannot run is only a warning; BAD_PROTECTIONS is set only when the check ran
    // and found the protections wrong.
    if (server_check_fsobj_protections(stg_path, &info.owner, static_cast<int>(info.mode), &correct, 0) != 0) {
        imsg_print(IMSG_WARNING, view_catalog(), kMsgCantCheckProtections, stg_path, imsg_strerror(errno));
    } else if (correct == 0) {
        info.flags |= VIEW_INFO_BAD_PROTECTIONS;
    }
    return convert_access(stg_path, info.access);
}

// Hands the local information out (the access records move to the caller).
void hand_out(LocalInfo &info, tbs_uuid_t *uuid, tbs_fmode_t *mode, adm_view_stg_list_t *access,
              tbs_text_mode_t *text_mode, unsigned long *flags) {
    // Null outputs are skipped. Access records move: the caller's list takes them and info's is
    // emptied, so nothing frees them twice; when access is null they are freed here.
    if (uuid != nullptr) *uuid = info.uuid;
    if (mode != nullptr) *mode = info.mode;
    if (text_mode != nullptr) *text_mode = info.text_mode;
    if (flags != nullptr) *flags = info.flags;
    if (access != nullptr) {
        *access = info.access;
        info.access = adm_view_stg_list_t{};
    } else {
        free_access(info.access);
    }
}

void report_remote(const char *stg_path, const view_adm_peers::Service &service, tbs_status_t status) {
    // Version mismatch and not found are left unreported: view_get_info retries a version mismatch
    // with the older call, and get_local likewise keeps not found quiet.
    if (status != TBS_ST_VERSION_MISMATCH && status != TBS_ST_NOT_FOUND) {
        imsg_print(IMSG_ERROR, view_catalog(), kMsgInfoRemote, stg_path, service.host, imsg_strerror(status));
        imsg_print(IMSG_FOLLOW_ON, view_catalog(), kMsgAdminLog, service.host);
    }
}

// Releases information handed out for svch: the administration library's for a remote
// kind (remote_free is then loaded), else what was read here.
template <class Credentials>
tbs_status_t free_info(const adm_svch_t *svch, Credentials *owner, adm_view_stg_list_t *access,
                       tbs_status_t (*remote_free)(adm_handle_t *, Credentials *, adm_view_stg_list_t *),
                       void (*local_free)(Credentials *)) {
    // Remote kinds free through the administration library's function; the in-process kind frees
    // what get_local handed out. If service_of fails, the result is TBS_ST_FAILED and nothing is
    // freed.
    view_adm_peers::Service service;
    if (!view_adm_peers::service_of(svch, service, __FILE__, __LINE__)) return TBS_ST_FAILED;
    if (service.kind != ADM_SVCH_INPROC) return remote_free(service.handle, owner, access);
    if (owner != nullptr) local_free(owner);
    if (access != nullptr) free_access(*access);
    return TBS_ST_OK;
}

// Flat credentials in the whole text form.
tbs_status_t whole_text(const credutl_sid_credentials_t *owner, credutl_whole_string_credentials_t *text) {
    credutl_whole_credentials_t whole{};
    tbs_status_t status = credutl_sid_credentials_to_whole(owner, &whole);
    if (status == TBS_ST_OK) status = credutl_whole_credentials_to_whole_string_credentials(&whole, text);
    // whole is freed whether or not either conversion succeeds.
    credutl_free_whole_credentials(&whole);
    return status;
}

// The information read from the storage, the owner in the text form to_text makes; failures
// other than 1002 reported.
template <class Credentials>
tbs_status_t get_local(const char *stg_path, tbs_status_t (*to_text)(const credutl_sid_credentials_t *, Credentials *),
                       void (*free_text)(Credentials *), tbs_uuid_t *uuid, Credentials *owner, tbs_fmode_t *mode,
                       adm_view_stg_list_t *access, tbs_text_mode_t *text_mode, unsigned long *flags) {
    // On failure nothing is written to any output and the access records are freed; only a
    // successful read hands out owner and the rest.
    LocalInfo info;
    tbs_status_t status = read_local(stg_path, info);
    Credentials text{};
    // to_text runs only after a successful read; its failure is reported with the generic failure
    // status.
    if (status == TBS_ST_OK && to_text(&info.owner, &text) != TBS_ST_OK) {
        imsg_print(IMSG_ERROR, view_catalog(), kMsgNoStringCredentials, stg_path, imsg_strerror(TBS_ST_FAILED));
        status = TBS_ST_FAILED;
    }
    if (status != TBS_ST_OK) {
        free_access(info.access);
        if (status != TBS_ST_NOT_FOUND) {
            imsg_print(IMSG_ERROR, view_catalog(), kMsgInfoLocal, stg_path, imsg_strerror(status));
        }
        return status;
    }
    // When no owner is wanted, the converted text is freed right away.
    if (owner != nullptr) {
        *owner = text;
    } else {
        free_text(&text);
    }
    hand_out(info, uuid, mode, access, text_mode, flags);
    return TBS_ST_OK;
}

}  // namespace

extern "C" tbs_status_t view_get_info_v9(const struct adm_svch *svch, const char *stg_path, tbs_uuid_t *uuid,
                                        credutl_string_credentials_t *owner, tbs_fmode_t *mode,
                                        struct adm_view_stg_list_t *access, tbs_text_mode_t *text_mode,
                                        unsigned long *flags) {
    // A null storage path is rejected before the service handle is looked up.
    if (stg_path == nullptr) return TBS_ST_INVALID_ARG;
    view_adm_peers::Service service;
    if (!view_adm_peers::service_of(svch, service, __FILE__, __LINE__)) return TBS_ST_FAILED;
    // Any kind other than in-process goes to the host's administration server; the in-process kind
    // reads the storage here with string credentials.
    if (service.kind != ADM_SVCH_INPROC) {
        const tbs_status_t status = adm_view_get_info(service.handle, service.call_host, stg_path, uuid, owner, mode,
                                                      access, text_mode, flags);
        if (status != TBS_ST_OK) report_remote(stg_path, service, status);
        return status;
    }
    return get_local(stg_path, credutl_sid_credentials_to_string_credentials, credutl_free_string_credentials, uuid,
                     owner, mode, access, text_mode, flags);
}

extern "C" tbs_status_t view_get_info(const struct adm_svch *svch, const char *stg_path, tbs_uuid_t *uuid,
                                     credutl_whole_string_credentials_t *owner, tbs_fmode_t *mode,
                                     struct adm_view_stg_list_t *access, tbs_text_mode_t *text_mode,
                                     unsigned long *flags) {
    if (stg_path == nullptr) return TBS_ST_INVALID_ARG;
    view_adm_peers::Service service;
    if (!view_adm_peers::service_of(svch, service, __FILE__, __LINE__)) return TBS_ST_FAILED;
    if (service.kind != ADM_SVCH_INPROC) {
        // Asks first for whole credentials; a server answering TBS_ST_VERSION_MISMATCH is asked
        // again for the string form, which is then widened into owner.
        tbs_status_t status = adm_view_get_whole_info(service.handle, service.call_host, stg_path, uuid, owner, mode,
                                                      access, text_mode, flags);
        if (status == TBS_ST_VERSION_MISMATCH) {
            // A server too old for whole credentials: the string form, widened.
            credutl_string_credentials_t text{};
            status = adm_view_get_info(service.handle, service.call_host, stg_path, uuid, &text, mode, access,
                                       text_mode, flags);
            if (status == TBS_ST_OK && owner != nullptr) {
                credutl_string_credentials_to_whole_string_credentials(&text, owner);
            }
            // text is freed only after a successful call, whether or not it was widened into
            // owner.
            if (status == TBS_ST_OK) credutl_free_string_credentials(&text);
        }
        if (status != TBS_ST_OK) report_remote(stg_path, service, status);
        return status;
    }
    // whole_text makes the owner's whole string form by way of the whole credentials.
    return get_local(stg_path, whole_text, credutl_free_whole_string_credentials, uuid, owner, mode, access, text_mode,
                     flags);
}

extern "C" tbs_status_t view_get_info_free(const struct adm_svch *svch, credutl_whole_string_credentials_t *owner,
                                          struct adm_view_stg_list_t *access) {
    // Pairs with view_get_info: whole string credentials, freed by the administration library for
    // remote kinds.
    return free_info(svch, owner, access, adm_view_get_whole_info_free, credutl_free_whole_string_credentials);
}

extern "C" tbs_status_t view_get_info_v9_free(const struct adm_svch *svch, credutl_string_credentials_t *owner,
                                             struct adm_view_stg_list_t *access) {
    // Pairs with view_get_info_v9 and its string credentials.
    return free_info(svch, owner, access, adm_view_get_info_free, credutl_free_string_credentials);
}
