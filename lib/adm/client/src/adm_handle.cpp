// Client handles, service handles and the location-broker pass-throughs.
#include <cstdlib>
#include <cstring>
#include <memory>

#include "admproplib/adm.h"
#include "admproplib/adm_protocol.h"
#include "adm_internal.h"
#include "adm_trace.h"
#include "credmaplib/credmap_auth.h"
#include "kssvclib/fileutl.h"
#include "kssvclib/stg.h"
#include "kssvclib/sysutl.h"
#include "tbs_ids.h"
#include "tbssvclib/tbs_msg.h"

namespace {

// This frees a broker handle when the calling function returns, on every path. A handle still null
// (never obtained) is not freed.
struct BrokerHandle {
    locd_handle_t handle = nullptr;
    ~BrokerHandle() {
        if (handle != nullptr) locd_free_handle(handle);
    }
};

// This substitutes "" for a null string so the printf-style messages never receive a null %s.
const char *or_empty(const char *text) { return text != nullptr ? text : ""; }

// Deep copy of an element's strings into to (its words copied as they are).
bool copy_element(const locd_clnt_list_elem_t &from, locd_clnt_list_elem_t &to) {
    // Every word is copied first, then the string pointers are cleared. If a later strdup fails,
    // locd_clnt_list_lookup_free on the destination frees only the strings already duplicated,
    // never the source's.
    to = from;
    for (int i = 0; i < LOCD_CLNT_LIST_STRINGS; ++i) {
        to.strings[i] = nullptr;
    }
    for (int i = 0; i < LOCD_CLNT_LIST_STRINGS; ++i) {
        if (from.strings[i] != nullptr && (to.strings[i] = strdup(from.strings[i])) == nullptr) {
            locd_clnt_list_lookup_free(&to);
            return false;
        }
    }
    return true;
}

}  // namespace

namespace admx {

// A null or empty host falls back to this machine's name, and to "localhost" when that name is
// unavailable.
const char *bound_host(const char *host) {
    if (host != nullptr && *host != '\0') return host;
    const char *mine = sysutl_myhostname();
    return mine != nullptr ? mine : "localhost";
}

// Addresses are tried in stored order until one yields a TCP client, with the socket reset to -1
// before each attempt. The previous client is destroyed only after the new one has its
// authentication. Any failure therefore leaves the handle's existing client in place, which
// Call::run relies on when it reconnects.
bool connect(adm_handle_t *handle, const char *host) {
    CLIENT *client = nullptr;
    for (uint32_t i = 0; i < handle->address_count && client == nullptr; ++i) {
        handle->socket = -1;
        client = ks_clnttcp_create_sockaddr(&handle->addresses[i], ADM_SERVER_PROGRAM, ADM_SERVER_VERSION,
                                            &handle->socket, 0, 0);
    }
    if (client == nullptr) {
        ks_clnt_pcreateerror("ks_clnttcp_create_sockaddr");
        return false;
    }
    AUTH *auth = credmap_auth_create_default(host);
    if (auth == nullptr) {
        admin_destroy_client(client);
        return false;
    }
    ks_clnt_set_auth(client, auth);
    if (handle->client != nullptr) {
        admin_destroy_client(handle->client);
    }
    handle->client = client;
    return true;
}

// Tracing happens only when verbosity is above 2 and "adm" tracing is enabled at level 3.
void trace_entry(const char *name) {
    if (imsg_get_desired_verbosity() > 2 && imsg_should_trace("adm", 3)) {
        imsg_print_shared(IMSG_TRACE, "adm", _adm_adm_msg_table_adr(), ADM_MSG_ENTERING, name);
    }
}

}  // namespace admx

extern "C" {

tbs_status_t adm_get_handle(const char *host, adm_handle_t **out) {
    admx::trace_entry("adm_get_handle");
    if (out == nullptr) return TBS_ST_INVALID_ARG;
    *out = nullptr;
    // *out is already null, so the caller sees null on every failing return below.
    if (host == nullptr) return TBS_ST_INVALID_ARG;
    adm_handle_t *made = static_cast<adm_handle_t *>(stg_malloc(sizeof(adm_handle_t)));
    if (made == nullptr) return TBS_ST_FAILED;
    std::memset(made, 0, sizeof *made);
    made->socket = -1;
    // Frees the partly built handle on every failure.
    std::unique_ptr<adm_handle_t *, void (*)(adm_handle_t **)> guard(&made, [](adm_handle_t **handle) {
        adm_free_handle(handle);
    });
    BrokerHandle broker;
    // Any broker failure is reported as 1002 (not found), whatever status the broker gave.
    if (locd_get_handle(host, &broker.handle) != TBS_ST_OK) return TBS_ST_NOT_FOUND;
    const locd_server_spec_t spec = {ADM_SERVER_PROGRAM, ADM_SERVER_VERSION, LOCD_TRANSPORT_TCP};
    locd_server_addrs_t found{};
    const tbs_status_t status = locd_find_server(broker.handle, &spec, &TBS_UUID_NULL, "", &found);
    if (status != TBS_ST_OK) {
        imsg_print(IMSG_ERROR, _adm_adm_msg_table_adr(), ADM_MSG_PROBLEM_STARTING, host);
        imsg_print(IMSG_FOLLOW_ON, _adm_adm_msg_table_adr(), ADM_MSG_SEE_LOGS, host);
        return status;
    }
    // Addresses beyond ADM_HANDLE_MAX_ADDRESSES are dropped. connect and later reconnects only
    // ever try the stored ones.
    made->address_count = std::min<uint32_t>(found.count, ADM_HANDLE_MAX_ADDRESSES);
    for (uint32_t i = 0; i < made->address_count; ++i) {
        made->addresses[i] = found.addrs[i];
    }
    if (!admx::connect(made, host)) return TBS_ST_FAILED;
    // The host is stored after connecting. Call::run reconnects only for handles with a host, so a
    // handle returned from here can always be reconnected.
    made->host = stg_strdup(host);
    if (made->host == nullptr) return TBS_ST_FAILED;
    // Releasing the guard is the single point where ownership passes to the caller. It is reached
    // only after every step succeeded.
    guard.release();
    *out = made;
    return TBS_ST_OK;
}

tbs_status_t adm_free_handle(adm_handle_t **handle) {
    admx::trace_entry("adm_free_handle");
    if (handle == nullptr || *handle == nullptr) return TBS_ST_OK;
    adm_handle_t *freed = *handle;
    *handle = nullptr;
    if (freed->client != nullptr) {
        ks_clnt_auth_destroy(freed->client);
        admin_destroy_client(freed->client);
    }
    stg_free(freed->host);
    stg_free(freed);
    return TBS_ST_OK;
}

tbs_status_t adm_get_inproc_svch(adm_svch_t **svch) {
    if (svch == nullptr) return TBS_ST_INVALID_ARG;
    adm_svch_t *made = static_cast<adm_svch_t *>(stg_malloc(sizeof(adm_svch_t)));
    if (made == nullptr) return TBS_ST_NO_MEMORY;
    *made = {ADM_SVCH_INPROC, nullptr, nullptr};
    *svch = made;
    return TBS_ST_OK;
}

tbs_status_t adm_get_svch(const char *host, adm_svch_t **svch, int *unreachable) {
    admx::trace_entry("adm_get_svch");
    if (svch == nullptr || unreachable == nullptr) return TBS_ST_INVALID_ARG;
    // A null, empty or local host never opens a connection. Calls through the resulting handle are
    // answered in-process.
    if (host == nullptr || *host == '\0' || fileutl_is_localhost(host)) {
        *unreachable = 0;
        return adm_get_inproc_svch(svch);
    }
    return adm_get_direct_svch(host, svch, unreachable);
}

tbs_status_t adm_get_direct_svch(const char *host, adm_svch_t **svch, int *unreachable) {
    admx::trace_entry("adm_get_direct_svch");
    if (svch == nullptr || unreachable == nullptr) return TBS_ST_INVALID_ARG;
    host = admx::bound_host(host);
    adm_handle_t *handle = nullptr;
    // An unreachable server is not an error. The status is 0, *unreachable is 1 and *svch is left
    // as it was, so callers must test the flag before using the handle.
    if (adm_get_handle(host, &handle) != TBS_ST_OK) {
        *unreachable = 1;
        return TBS_ST_OK;
    }
    *unreachable = 0;
    adm_svch_t *made = static_cast<adm_svch_t *>(stg_malloc(sizeof(adm_svch_t)));
    char *host_copy = stg_strdup(host);
    // Both allocations are attempted before checking either. On 1062 the handle already made is
    // freed too, so nothing from this call survives.
    if (made == nullptr || host_copy == nullptr) {
        stg_free(made);
        stg_free(host_copy);
        adm_free_handle(&handle);
        return TBS_ST_NO_MEMORY;
    }
    *made = {ADM_SVCH_DIRECT, handle, host_copy};
    *svch = made;
    return TBS_ST_OK;
}

tbs_status_t adm_get_svch_info(const adm_svch_t *svch, int *kind, adm_handle_t **handle, const char **host) {
    // A null service handle gives 0 and leaves every output untouched.
    if (svch == nullptr) return TBS_ST_OK;
    if (kind != nullptr) *kind = svch->kind;
    if (handle != nullptr) *handle = svch->handle;
    if (host != nullptr) *host = svch->host;
    return TBS_ST_OK;
}

tbs_status_t adm_free_svch(adm_svch_t **svch) {
    if (svch == nullptr || *svch == nullptr) return TBS_ST_OK;
    adm_svch_t *freed = *svch;
    *svch = nullptr;
    stg_free(freed->host);
    adm_free_handle(&freed->handle);
    stg_free(freed);
    return TBS_ST_OK;
}

tbs_status_t adm_vrfy_hostname(const adm_svch_t *svch, const char *name, int *mismatch) {
    admx::trace_entry("adm_vrfy_hostname");
    if (svch == nullptr || mismatch == nullptr) return TBS_ST_INVALID_ARG;
    // In-process handles answer locally: there is a mismatch only when the name is non-empty and
    // does not denote this host.
    if (svch->kind == ADM_SVCH_INPROC) {
        *mismatch = name != nullptr && *name != '\0' && !fileutl_is_localhost(name) ? 1 : 0;
        return TBS_ST_OK;
    }
    int32_t answer = 0;
    const tbs_status_t status = adm_vrfy_hostname_r(svch->handle, nullptr, name, &answer);
    if (status == TBS_ST_OK) {
        *mismatch = answer;
    } else if (status != TBS_ST_VERSION_MISMATCH) {
        imsg_print(IMSG_ERROR, _adm_adm_msg_table_adr(), ADM_MSG_CANT_VERIFY_HOSTNAME, or_empty(name),
                   or_empty(svch->host), tbs_strerror(status));
        imsg_print(IMSG_FOLLOW_ON, _adm_adm_msg_table_adr(), ADM_MSG_SEE_LOGS, or_empty(svch->host));
    }
    return status;
}

tbs_status_t adm_clnt_list_get(const char *host, int selector, uint32_t *count, locd_clnt_list_elem_t **array) {
    admx::trace_entry("adm_clnt_list_get");
    if (count == nullptr || array == nullptr) return TBS_ST_INVALID_ARG;
    *count = 0;
    *array = nullptr;
    BrokerHandle broker;
    if (host == nullptr || locd_get_handle(host, &broker.handle) != TBS_ST_OK) return TBS_ST_NOT_FOUND;
    uint32_t cursor = 0;
    uint32_t total = 0;
    locd_clnt_list_elem_t *all = nullptr;
    // The list is fetched in batches of up to 1024 from the cursor until the broker sets done. An
    // empty batch also ends the loop. For example, batches of 1024 and then 300 elements give a
    // total of 1324.
    for (int done = 0; done == 0;) {
        uint32_t got = 0;
        locd_clnt_list_elem_t *batch = nullptr;
        const tbs_status_t status = locd_clnt_list_get(broker.handle, selector, 1024, &cursor, &done, &got, &batch);
        if (status != TBS_ST_OK) {
            adm_clnt_list_free(total, &all);
            return status;
        }
        if (got == 0) {
            locd_clnt_list_get_free(got, batch);
            break;
        }
        // If growth fails, all still holds the earlier elements and is freed with the current
        // total below.
        auto *grown = static_cast<locd_clnt_list_elem_t *>(std::realloc(all, (total + got) * sizeof *all));
        bool copied = grown != nullptr;
        if (copied) {
            all = grown;
            for (uint32_t i = 0; i < got && copied; ++i) {
                copied = copy_element(batch[i], all[total]);
                // total counts only fully copied elements. A failed copy_element frees its own
                // partial strings, so adm_clnt_list_free(total) frees exactly the complete ones.
                total += copied ? 1 : 0;
            }
        }
        // Each batch is freed as soon as it is copied, on success and failure alike, so the result
        // owns only deep copies.
        locd_clnt_list_get_free(got, batch);
        if (!copied) {
            adm_clnt_list_free(total, &all);
            return TBS_ST_NO_MEMORY;
        }
    }
    *count = total;
    *array = all;
    return TBS_ST_OK;
}

// The count must be the one adm_clnt_list_get returned: each element's strings are freed, then the
// array, and the caller's pointer is cleared.
void adm_clnt_list_free(uint32_t count, locd_clnt_list_elem_t **array) {
    if (array == nullptr || *array == nullptr) return;
    for (uint32_t i = 0; i < count; ++i) {
        locd_clnt_list_lookup_free(&(*array)[i]);
    }
    std::free(*array);
    *array = nullptr;
}

tbs_status_t adm_clnt_list_lookup(const char *host, const char *key, locd_clnt_list_elem_t *element) {
    BrokerHandle broker;
    if (host == nullptr || locd_get_handle(host, &broker.handle) != TBS_ST_OK) return TBS_ST_NOT_FOUND;
    locd_clnt_list_elem_t found{};
    const tbs_status_t status = locd_clnt_list_lookup(broker.handle, key, &found);
    if (status != TBS_ST_OK) return status;
    // The broker's result is always freed. A null element is reported as invalid only after the
    // broker lookup succeeded; a broker failure returns its own status first.
    const bool copied = element != nullptr && copy_element(found, *element);
    locd_clnt_list_lookup_free(&found);
    return element == nullptr ? TBS_ST_INVALID_ARG : copied ? TBS_ST_OK : TBS_ST_NO_MEMORY;
}

void adm_clnt_list_lookup_free(locd_clnt_list_elem_t *element) { locd_clnt_list_lookup_free(element); }

tbs_status_t adm_hostinfo(const char *host, locd_host_info_t *info) { return locd_hostinfo(host, info); }

void adm_hostinfo_free(locd_host_info_t *info) {
    // This only zeroes the record; nothing is freed.
    if (info != nullptr) *info = {};
}

tbs_status_t adm_rgy_svr_conf_change(const char *host, int code) {
    BrokerHandle broker;
    if (host == nullptr || locd_get_handle(host, &broker.handle) != TBS_ST_OK) return TBS_ST_NOT_FOUND;
    // A broker that cannot be reached gives 1002; otherwise the broker's status is returned
    // unchanged.
    return locd_rgy_svr_conf_change(broker.handle, 3, code, "");
}

tbs_status_t adm_rgy_clnt_conf_change(const char *host, int code, const char *value) {
    BrokerHandle broker;
    if (host == nullptr || locd_get_handle(host, &broker.handle) != TBS_ST_OK) return TBS_ST_NOT_FOUND;
    return locd_rgy_clnt_conf_change(broker.handle, 3, code, value);
}

}  // extern "C"
