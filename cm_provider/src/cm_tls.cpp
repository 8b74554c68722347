// libcurl's one-time set-up and the TLS settings of each request.
#include "jiralinkprov/cm_tls.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "kssvclib/hvthread.h"
#include "kssvclib/imsg.h"
#include "kssvclib/strutl.h"
#include "tbssvclib/tbs_product.h"

namespace {

// Used only when HVANE_ENABLE_SSLV3 is unset; it goes to libcurl unchanged as
// CURLOPT_SSL_CIPHER_LIST.
constexpr const char *kCipherList = "DEFAULT:!LOW:!RC4";
// One list serves both the request and its redirects, so a redirect is held to these two schemes
// as well.
constexpr const char *kProtocols = "http,https";
// Capacity of each key-store path buffer, terminator included; it is also the limit handed to
// strutl_concat, whose non-zero status becomes status 2.
constexpr std::size_t kKeyPathSize = 1024;

// Read without the lock on the fast path and set only after curl_global_init returned;
// cm_tls_reset leaves it set, so the global set-up is not repeated.
std::atomic<bool> curl_initialised{false};
hvthread_mutex_t curl_init_mutex = HVTHREAD_MUTEX_INITIALIZER;

// Filled by compute_key_store_paths: status and both paths are written before computed turns true,
// so a caller that sees computed true through the atomic load also sees finished paths.
struct KeyStorePaths {
    std::atomic<bool> computed{false};
    int status = 0;
    char database[kKeyPathSize] = "";
    char stash[kKeyPathSize] = "";
};
KeyStorePaths key_store;
hvthread_mutex_t key_store_mutex = HVTHREAD_MUTEX_INITIALIZER;

// One flag per environment variable, so each warning is printed at most once until cm_tls_reset
// clears the flags.
std::atomic<bool> warned_peer{false};
std::atomic<bool> warned_host{false};
std::atomic<bool> warned_sslv3{false};

hvthread_mutex_t settings_mutex = HVTHREAD_MUTEX_INITIALIZER;
// What the latest cm_set_tls_options call that ran to its end managed to set; read and written
// only under settings_mutex.
CM_TlsSettings last_settings;

// Only presence counts: a variable set to an empty value still switches its option.
bool present(const char *name) { return std::getenv(name) != nullptr; }

void warn_once(std::atomic<bool> &warned, const char *text) {
    // exchange returns the old value, so of several threads arriving together only the one that
    // flips false to true prints.
    if (!warned.exchange(true)) {
        imsg_print(IMSG_WARNING, nullptr, IMSG_LITERAL, "%s", text);
    }
}

// Computes the key-database and stash paths once per process; 0 or 2 (a path did not fit).
int compute_key_store_paths() {
    // A cached failure (status 2) is returned here too, so the configuration directory is not
    // looked up again until cm_tls_reset.
    if (key_store.computed) {
        return key_store.status;
    }
    hvthread_mutex_lock(&key_store_mutex);
    // Checked again under the lock because another thread may have finished the computation while
    // this one waited.
    if (!key_store.computed) {
        char directory[TBS_PRODUCT_PATH_MAX];
        const bool fits = tbs_product_config_dir(directory, "rwix") == 0 &&
                          strutl_concat(kKeyPathSize, key_store.database, directory, "\\", "rwix_pfltw_key.kdb",
                                        static_cast<char *>(nullptr)) == 0 &&
                          strutl_concat(kKeyPathSize, key_store.stash, directory, "\\", "rwix_pfltw_key.sth",
                                        static_cast<char *>(nullptr)) == 0;
        key_store.status = fits ? 0 : 2;
        key_store.computed = true;
    }
    hvthread_mutex_unlock(&key_store_mutex);
    return key_store.status;
}

// The first line of the stash file, or "" when it cannot be read.
std::string read_stash(const char *path) {
    // Copied because strutl_xlate_pname_sep rewrites the buffer in place and the shared
    // key_store.stash must keep its stored form.
    std::string host = path;
    strutl_xlate_pname_sep(host.data());
    std::ifstream in(host);
    std::string line;
    // A missing or unreadable file leaves the stream failed and line empty, which the caller
    // treats as no password.
    std::getline(in, line);
    return line;
}

}  // namespace

void cm_curl_global_init_once() {
    if (curl_initialised) {
        return;
    }
    hvthread_mutex_lock(&curl_init_mutex);
    if (!curl_initialised) {
        curl_global_init(CURL_GLOBAL_ALL);
        curl_initialised = true;
    }
    hvthread_mutex_unlock(&curl_init_mutex);
}

// Options are applied in a fixed order and the first failure stops all later ones; applied gathers
// only what libcurl accepted and reaches last_settings only when the function runs to its end, so
// the early returns after verification or the key-store step leave the earlier record in place.
CURLcode cm_set_tls_options(CURL *handle, unsigned char web_interface) {
    cm_curl_global_init_once();
    CM_TlsSettings applied;
    CURLcode result = CURLE_OK;
    // Each setting runs only while the ones before it succeeded.
    const auto set = [&](CURLoption option, auto value) {
        if (result == CURLE_OK) {
            result = curl_easy_setopt(handle, option, value);
        }
        return result == CURLE_OK;
    };

    const bool no_verify_peer = present("HVANE_NOVERIFY_PEER");
    if (no_verify_peer) {
        warn_once(warned_peer,
                  "HVANE_NOVERIFY_PEER is set: the certificate of the tracker is not verified.\n");
    }
    if (set(CURLOPT_SSL_VERIFYPEER, no_verify_peer ? 0L : 1L)) {
        applied.verify_peer = no_verify_peer ? 0 : 1;
    }
    const bool no_verify_host = present("HVANE_NOVERIFY_HOST");
    if (no_verify_host) {
        warn_once(warned_host,
                  "HVANE_NOVERIFY_HOST is set: the host name of the tracker is not checked against its "
                  "certificate.\n");
    }
    if (set(CURLOPT_SSL_VERIFYHOST, no_verify_host ? 0L : 2L)) {
        applied.verify_host = no_verify_host ? 0 : 2;
    }
    if (result != CURLE_OK) {
        return result;
    }

    // Outside the web interface server libcurl's default trust store is the system's.
    if (web_interface != 0) {
        if (compute_key_store_paths() != 0) {
            // The key-store status is passed on as the CURLcode value 2, and nothing of this call
            // is recorded.
            return static_cast<CURLcode>(2);
        }
        std::string host_database = key_store.database;
        strutl_xlate_pname_sep(host_database.data());
        if (set(CURLOPT_CAINFO, host_database.c_str())) {
            applied.ca_file = host_database;
        }
        const std::string password = read_stash(key_store.stash);
        // Short-circuit: with no stash file or an empty first line no key password is set and
        // key_password stays false.
        if (!password.empty() && set(CURLOPT_KEYPASSWD, password.c_str())) {
            applied.key_password = true;
        }
    }

    // While the variable is set neither the protocol version nor the cipher list is set, so both
    // stay at the TLS library's defaults and applied keeps its default values for them.
    if (present("HVANE_ENABLE_SSLV3")) {
        warn_once(warned_sslv3,
                  "HVANE_ENABLE_SSLV3 is set, but SSL 3.0 is not available: only the cipher list is left at "
                  "the TLS library's default.\n");
    } else {
        // TLSv1 asks libcurl for TLS 1.0 or newer; the cast gives the long the variadic call
        // expects.
        if (set(CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1))) {
            applied.ssl_version = CURL_SSLVERSION_TLSv1;
        }
        if (set(CURLOPT_SSL_CIPHER_LIST, kCipherList)) {
            applied.cipher_list = kCipherList;
        }
    }
    if (set(CURLOPT_PROTOCOLS_STR, kProtocols)) {
        applied.protocols = kProtocols;
    }
    if (set(CURLOPT_REDIR_PROTOCOLS_STR, kProtocols)) {
        applied.redirect_protocols = kProtocols;
    }
    // Reached even when a later option failed: the record then holds what was set before the
    // failure, and the caller gets the failing code.
    hvthread_mutex_lock(&settings_mutex);
    last_settings = applied;
    hvthread_mutex_unlock(&settings_mutex);
    return result;
}

CM_TlsSettings cm_tls_last_settings() {
    hvthread_mutex_lock(&settings_mutex);
    CM_TlsSettings settings = last_settings;
    hvthread_mutex_unlock(&settings_mutex);
    return settings;
}

// curl_initialised is left alone, so libcurl's global set-up is not repeated; the key-store paths
// are recomputed, and overwritten, by the next call that needs them.
void cm_tls_reset() {
    warned_peer = false;
    warned_host = false;
    warned_sslv3 = false;
    hvthread_mutex_lock(&key_store_mutex);
    key_store.computed = false;
    hvthread_mutex_unlock(&key_store_mutex);
    hvthread_mutex_lock(&settings_mutex);
    last_settings = CM_TlsSettings();
    hvthread_mutex_unlock(&settings_mutex);
}
