// Host properties asked of a host's administration server, with the local forms for an empty
// host, and the bundle of every property.
#include <cstring>

#include "admproplib/adm.h"
#include "admproplib/adm_prop.h"
#include "adm_internal.h"
#include "adm_protocol_internal.h"
#include "adm_trace.h"
#include "kssvclib/stg.h"
#include "tbssvclib/tbs_msg.h"
#include "xdrlib/registry_prop.h"

namespace {

// A null or empty host selects the local forms of the calls that have one.
bool is_local(const char *host) { return host == nullptr || *host == '\0'; }

const imsg_msg_table_t *catalog() { return _adm_adm_msg_table_adr(); }

// Binds a fresh client handle to host's server, runs body with it and frees it.
template <class Body>
tbs_status_t remote(const char *host, Body body) {
    // An empty host still binds here to this host's name, so calls without a local form, such as
    // the vvfs settings, also work for an empty host.
    const char *bound = admx::bound_host(host);
    adm_handle_t *handle = nullptr;
    // Each call gets its own handle, which is freed after body whatever body returns.
    tbs_status_t status = adm_get_handle(bound, &handle);
    if (status != TBS_ST_OK) {
        imsg_print(IMSG_ERROR, catalog(), ADM_MSG_CANT_BIND, bound);
        return status;
    }
    status = body(handle);
    adm_free_handle(&handle);
    if (status != TBS_ST_OK) {
        // The failure message names the host as given, with "" for null, not the bound name.
        imsg_print(IMSG_ERROR, catalog(), ADM_MSG_OPERATION_FAILED, host != nullptr ? host : "", tbs_strerror(status));
    }
    return status;
}

// A pair of texts to send: null as "", each at most max characters.
bool pair_fits(const char *&first, const char *&second, size_t max) {
    // The pointers are taken by reference, so callers go on to send "" for a null text. With max =
    // ADM_PROP_REGION_SIZE - 1, each text plus its NUL fits in a region field.
    first = first != nullptr ? first : "";
    second = second != nullptr ? second : "";
    return std::strlen(first) <= max && std::strlen(second) <= max;
}

using TextGetter = tbs_status_t (*)(adm_handle_t *, uint64_t, uint64_t *, char *);
using LocalGetter = tbs_status_t (*)(uint32_t, uint32_t *, char *);

tbs_status_t get_text(const char *host, uint32_t size, char *buffer, TextGetter getter, LocalGetter local) {
    // The local form is used only when one is given. Its length result is discarded, and the
    // remote call gets a null length pointer.
    if (is_local(host) && local != nullptr) {
        uint32_t length = 0;
        return local(size, &length, buffer);
    }
    return remote(host, [&](adm_handle_t *handle) { return getter(handle, size, nullptr, buffer); });
}

using RecordLocal = tbs_status_t (*)(uint32_t, adm_prop_text_t *, char *);

// Fills a text record of size bytes; the record is left cleared on failure.
tbs_status_t get_record(const char *host, adm_prop_text_t *record, uint32_t size, TextGetter getter,
                        RecordLocal local) {
    // The record is cleared first, so a caller sees an empty record on every failure, including a
    // failed allocation. On success the record owns raw, which free_record releases.
    if (record == nullptr) return TBS_ST_FAILED;
    *record = {};
    char *raw = static_cast<char *>(stg_malloc(size));
    if (raw == nullptr) return TBS_ST_FAILED;
    tbs_status_t status;
    if (is_local(host)) {
        status = local(size, record, raw);
    } else {
        status = remote(host, [&](adm_handle_t *handle) {
            uint64_t length = 0;
            const tbs_status_t answer = getter(handle, size, &length, raw);
            // The length the server reports is stored even when the call fails; the record is
            // cleared again below in that case.
            record->length = static_cast<int32_t>(length);
            return answer;
        });
    }
    if (status != TBS_ST_OK) {
        stg_free(raw);
        *record = {};
        return status;
    }
    record->raw = raw;
    return TBS_ST_OK;
}

// Frees both the parsed copy and the raw text, then clears the record, so a second call frees
// nothing. A null record gives TBS_ST_FAILED.
tbs_status_t free_record(adm_prop_text_t *record) {
    if (record == nullptr) return TBS_ST_FAILED;
    stg_free(record->parsed);
    stg_free(record->raw);
    *record = {};
    return TBS_ST_OK;
}

}  // namespace

extern "C" {

tbs_status_t adm_prop_get_region_names(const char *host, uint32_t size, char *region, char *peer_region) {
    admx::trace_entry("adm_prop_get_region_names");
    if (region == nullptr || peer_region == nullptr) return TBS_ST_INVALID_ARG;
    if (is_local(host)) {
        uint32_t length1 = 0;
        uint32_t length2 = 0;
        // Both output buffers are assumed to hold size bytes; the lengths filled in locally are
        // discarded.
        return registry_prop_get_region_names_local(size, size, &length1, &length2, region, peer_region);
    }
    return remote(host, [&](adm_handle_t *handle) {
        return adm_prop_get_region_names_if_V1(handle, size, size, nullptr, nullptr, region, peer_region);
    });
}

tbs_status_t adm_prop_set_region_names(const char *host, const char *region, const char *peer_region) {
    admx::trace_entry("adm_prop_set_region_names");
    if (!pair_fits(region, peer_region, ADM_PROP_REGION_SIZE - 1)) return TBS_ST_INVALID_ARG;
    // The lengths sent include the NUL: for example, a region "east" goes out with length 5.
    const uint32_t length1 = static_cast<uint32_t>(std::strlen(region) + 1);
    const uint32_t length2 = static_cast<uint32_t>(std::strlen(peer_region) + 1);
    if (is_local(host)) {
        return registry_prop_set_region_names_local(length1, length2, region, peer_region);
    }
    return remote(host, [&](adm_handle_t *handle) {
        return adm_prop_set_region_names_if_V1(handle, length1, length2, region, peer_region);
    });
}

tbs_status_t adm_prop_get_registry_hostnames(const char *host, uint32_t size, char *server_host, char *backup_host) {
    admx::trace_entry("adm_prop_get_registry_hostnames");
    if (server_host == nullptr || backup_host == nullptr) return TBS_ST_INVALID_ARG;
    if (is_local(host)) {
        uint32_t length1 = 0;
        uint32_t length2 = 0;
        return registry_prop_get_hostnames_local(size, size, &length1, &length2, server_host, backup_host);
    }
    return remote(host, [&](adm_handle_t *handle) {
        return adm_prop_get_registry_hostnames_if_V1(handle, size, size, nullptr, nullptr, server_host, backup_host);
    });
}

tbs_status_t adm_prop_set_registry_hostnames(const char *host, const char *server_host, const char *backup_host) {
    admx::trace_entry("adm_prop_set_registry_hostnames");
    if (!pair_fits(server_host, backup_host, ADM_PROP_HOSTNAME_SIZE - 1)) return TBS_ST_INVALID_ARG;
    const uint32_t length1 = static_cast<uint32_t>(std::strlen(server_host) + 1);
    const uint32_t length2 = static_cast<uint32_t>(std::strlen(backup_host) + 1);
    if (is_local(host)) {
        return registry_prop_set_hostnames_local(length1, length2, server_host, backup_host);
    }
    return remote(host, [&](adm_handle_t *handle) {
        return adm_prop_set_registry_hostnames_if_V1(handle, length1, length2, server_host, backup_host);
    });
}

tbs_status_t adm_prop_get_executables_directory(const char *host, uint32_t size, char *buffer) {
    admx::trace_entry("adm_prop_get_executables_directory");
    // A null buffer gives TBS_ST_FAILED here, but TBS_ST_INVALID_ARG for the alternate host names.
    if (buffer == nullptr) return TBS_ST_FAILED;
    return get_text(host, size, buffer, adm_prop_get_executables_directory_if_V1,
                    adm_prop_get_executables_directory_local);
}

tbs_status_t adm_prop_get_automount_prefix(const char *host, uint32_t size, char *buffer) {
    admx::trace_entry("adm_prop_get_automount_prefix");
    if (buffer == nullptr) return TBS_ST_FAILED;
    return get_text(host, size, buffer, adm_prop_get_automount_prefix_if_V1, adm_prop_get_automount_prefix_local);
}

tbs_status_t adm_prop_get_alternate_hostnames(const char *host, uint32_t size, char *buffer) {
    admx::trace_entry("adm_prop_get_alternate_hostnames");
    if (buffer == nullptr) return TBS_ST_INVALID_ARG;
    return get_text(host, size, buffer, adm_prop_get_alternate_hostnames_if_V1,
                    adm_prop_get_alternate_hostnames_local);
}

tbs_status_t adm_prop_get_vvfs_settings(const char *host, ks_uint32_t *word, adm_vvfs_settings_t *settings) {
    admx::trace_entry("adm_prop_get_vvfs_settings");
    // With both outputs null nothing is asked, and no server is contacted.
    if (word == nullptr && settings == nullptr) return TBS_ST_OK;
    return remote(host, [&](adm_handle_t *handle) {
        return adm_prop_get_vvfs_settings_if_V1(handle, word, settings);
    });
}

tbs_status_t adm_prop_set_vvfs_settings(const char *host, ks_uint32_t word, const adm_vvfs_settings_t *settings) {
    admx::trace_entry("adm_prop_set_vvfs_settings");
    // A null settings pointer sends zero-initialized settings along with word.
    const adm_vvfs_settings_t zeros{};
    return remote(host, [&](adm_handle_t *handle) {
        return adm_prop_set_vvfs_settings_if_V1(handle, word, settings != nullptr ? settings : &zeros);
    });
}

tbs_status_t adm_prop_get_product_versions(const char *host, adm_prop_text_t *record) {
    admx::trace_entry("adm_prop_get_product_versions");
    // The record gets a fixed buffer of ADM_PROP_VERSIONS_SIZE bytes; the caller releases it with
    // adm_prop_free_product_versions.
    return get_record(host, record, ADM_PROP_VERSIONS_SIZE, adm_prop_get_product_versions_if_V1,
                      adm_prop_get_product_versions_local);
}

tbs_status_t adm_prop_get_product_components(const char *host, adm_prop_text_t *record) {
    admx::trace_entry("adm_prop_get_product_components");
    return get_record(host, record, ADM_PROP_COMPONENTS_SIZE, adm_prop_get_product_components_if_V1,
                      adm_prop_get_product_components_local);
}

tbs_status_t adm_prop_free_product_versions(adm_prop_text_t *record) { return free_record(record); }

tbs_status_t adm_prop_free_product_components(adm_prop_text_t *record) { return free_record(record); }

tbs_status_t adm_prop_check_admin_access(const char *host, unsigned long access) {
    admx::trace_entry("adm_prop_check_admin_access");
    // The local form decides from the access value alone; the remote form asks the host's server.
    if (is_local(host)) return adm_prop_check_admin_access_local(access);
    return remote(host, [&](adm_handle_t *handle) { return adm_prop_check_admin_access_if_V1(handle, access); });
}

// Every property is read over one handle. The result is OK when the host-names query or any later
// query succeeds; on failure the whole bundle is freed and cleared.
tbs_status_t adm_prop_get_properties(const char *host, adm_prop_t *properties) {
    admx::trace_entry("adm_prop_get_properties");
    if (properties == nullptr) return TBS_ST_INVALID_ARG;
    *properties = {};
    const char *given = host != nullptr ? host : "";
    // The host name must fit with its NUL, or the call fails before binding.
    if (std::strlen(given) >= sizeof properties->host_name) return TBS_ST_INVALID_ARG;
    std::strcpy(properties->host_name, given);
    const char *bound = admx::bound_host(host);
    adm_handle_t *handle = nullptr;
    tbs_status_t result = adm_get_handle(bound, &handle);
    if (result != TBS_ST_OK) {
        imsg_print(IMSG_ERROR, catalog(), ADM_MSG_CANT_BIND, bound);
        return result;
    }
    adm_prop_t &p = *properties;
    result = adm_prop_get_registry_hostnames_if_V1(handle, sizeof p.registry_host, sizeof p.registry_backup_host,
                                                   nullptr, nullptr, p.registry_host, p.registry_backup_host);
    // A later success turns result to OK, and a later failure never overwrites it, so the first
    // failure is reported only when every query fails.
    auto take = [&](tbs_status_t status) {
        if (status == TBS_ST_OK) result = TBS_ST_OK;
    };
    // A result of -1 from the host-names query skips every remaining query.
    if (result != -1) {
        take(adm_prop_get_region_names_if_V1(handle, sizeof p.region, sizeof p.peer_region, nullptr, nullptr,
                                             p.region, p.peer_region));
        take(adm_prop_get_executables_directory_if_V1(handle, sizeof p.executables_directory, nullptr,
                                                      p.executables_directory));
        take(adm_prop_get_automount_prefix_if_V1(handle, sizeof p.automount_prefix, nullptr, p.automount_prefix));
        take(adm_prop_get_vvfs_settings_if_V1(handle, &p.vvfs_word, &p.vvfs_settings));
        char names[ADM_PROP_PATH_SIZE] = "";
        uint64_t length = 0;
        tbs_status_t status = adm_prop_get_alternate_hostnames_if_V1(handle, sizeof names, &length, names);
        // A length over 1 means more than the NUL alone. The heap copy is exactly length bytes
        // with its last byte forced to NUL: for length 12, byte 11 is NUL.
        if (status == TBS_ST_OK && length > 1) {
            p.alternate_hostnames = static_cast<char *>(stg_malloc(length));
            if (p.alternate_hostnames == nullptr) {
                status = TBS_ST_NO_MEMORY;
            } else {
                std::memcpy(p.alternate_hostnames, names, length);
                p.alternate_hostnames[length - 1] = '\0';
            }
        }
        take(status);
        // A failed allocation leaves the record empty without touching result; a failed query
        // frees the buffer before its status is taken.
        auto text_record = [&](adm_prop_text_t &record, uint32_t size, TextGetter getter) {
            record.raw = static_cast<char *>(stg_malloc(size));
            if (record.raw == nullptr) return;
            uint64_t text_length = 0;
            const tbs_status_t answer = getter(handle, size, &text_length, record.raw);
            record.length = static_cast<int32_t>(text_length);
            if (answer != TBS_ST_OK) free_record(&record);
            take(answer);
        };
        text_record(p.product_versions, ADM_PROP_VERSIONS_SIZE, adm_prop_get_product_versions_if_V1);
        text_record(p.product_components, ADM_PROP_COMPONENTS_SIZE, adm_prop_get_product_components_if_V1);
    }
    adm_free_handle(&handle);
    // On failure every allocated field is released, so the caller never frees a failed bundle.
    if (result != TBS_ST_OK) {
        imsg_print(IMSG_ERROR, catalog(), ADM_MSG_OPERATION_FAILED, given, tbs_strerror(result));
        adm_prop_free_properties(properties);
    }
    return result;
}

tbs_status_t adm_prop_free_properties(adm_prop_t *properties) {
    // A null bundle is OK; after freeing, the bundle is cleared, so freeing it twice is harmless.
    if (properties == nullptr) return TBS_ST_OK;
    stg_free(properties->alternate_hostnames);
    free_record(&properties->product_versions);
    free_record(&properties->product_components);
    *properties = {};
    return TBS_ST_OK;
}

}  // extern "C"
