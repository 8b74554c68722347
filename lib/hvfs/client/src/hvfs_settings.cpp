// The file-server client's settings and the test whether a file server may be used for a
// host.
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <atomic>

#include "fsrvclilib/hvfs.h"
#include "hvfs_internal.h"
#include "kssvclib/imsg.h"
#include "ntcompatlib/nt_getenv.h"
#include "ntcompatlib/ntregy_param.h"
#include "tbssvclib/tbs_msg.h"
#include "xdrlib/locd.h"

namespace {

// Size of the buffer each environment value is read into, terminator included.
constexpr std::size_t kEnvMax = 256;
// Timeout handed to locd_hostinfo_timeout for the host lookup in hvfs_access_enabled.
constexpr int kHostInfoTimeout = 40;

// Parameter numbers for ntregy_get_param; the trace lines in load name the setting each one feeds.
enum {
    PARAM_DISABLE_CLIENT = 30,
    PARAM_DATA_TIMEOUT = 34,
    PARAM_ALLOWED_SERVER_TYPE = 35,
    PARAM_USE_UNSHARED_SERVER = 43
};

/* Server-type bits, tested in this order. */
enum { TYPE_NOT_WINDOWS = 1, TYPE_WINDOWS_NT = 2, TYPE_WINDOWS_9X = 4 };

// Serialises the first load and the test reset; once loaded is true, readers skip it.
std::mutex settings_mutex;
std::atomic<bool> loaded{false};
hvfs_internal::Settings loaded_settings;

// Returns the value read, reinterpreted as unsigned, when ntregy_get_param returns 0; otherwise
// fallback, which load always passes as the Settings default.
std::uint32_t read_param(int number, std::uint32_t fallback) {
    std::int32_t value = 0;
    return ntregy_get_param(number, 4, &value, 0) == 0 ? static_cast<std::uint32_t>(value) : fallback;
}

// Builds a local copy from the Settings defaults, applies parameters and then environment
// variables, so an environment value beats a parameter. loaded_settings is written only at the
// end, under the caller's lock.
void load() {
    hvfs_internal::Settings settings;
    settings.client_disabled = read_param(PARAM_DISABLE_CLIENT, settings.client_disabled);
    HVFS_TRACE(2, "DisableHvfsClient=%u\n", settings.client_disabled);
    settings.data_timeout = read_param(PARAM_DATA_TIMEOUT, static_cast<std::uint32_t>(settings.data_timeout));
    HVFS_TRACE(2, "HvfsClientDataTimeout=%u\n", static_cast<unsigned>(settings.data_timeout));
    settings.allowed_server_types = read_param(PARAM_ALLOWED_SERVER_TYPE, settings.allowed_server_types);
    HVFS_TRACE(2, "HvfsClientAllowedServerType=0x%x\n", settings.allowed_server_types);
    settings.use_unshared_servers = read_param(PARAM_USE_UNSHARED_SERVER, settings.use_unshared_servers);
    HVFS_TRACE(2, "HvfsClientUseUnsharedServer=%u\n", settings.use_unshared_servers);

    char text[kEnvMax];
    // A set HELVANE_HVFS_SERVER_TYPE replaces the type mask and also decides client_disabled. "0"
    // disables the client, while "0x6" enables it even when the parameter disabled it. Base 0
    // accepts decimal, 0x hex and leading-0 octal; text that does not parse gives 0 and so
    // disables.
    if (nt_getenv_safe("HELVANE_HVFS_SERVER_TYPE", text, sizeof text, 0) == TBS_ST_OK) {
        settings.allowed_server_types = static_cast<std::uint32_t>(std::strtoul(text, nullptr, 0));
        settings.client_disabled = settings.allowed_server_types == 0 ? 1 : 0;
        HVFS_TRACE(2, "HELVANE_HVFS_SERVER_TYPE=0x%x\n", settings.allowed_server_types);
    }
    if (nt_getenv_safe("HELVANE_HVFS_XFER_BUFSIZE", text, sizeof text, 0) == TBS_ST_OK) {
        // Taken as parsed; no bound is applied here.
        settings.transfer_buffer_size = static_cast<std::int32_t>(std::strtol(text, nullptr, 0));
        HVFS_TRACE(2, "HELVANE_HVFS_XFER_BUFSIZE=%d\n", settings.transfer_buffer_size);
    }
    loaded_settings = settings;
}

// An empty OS name never matches. Bit 1 accepts any name not starting with "Windows", bit 2 only
// exactly "Windows NT", and bit 4 any name starting "Windows 9". Types 3 with "Linux" match
// through bit 1, while types 3 with "Windows 98" match nothing.
bool type_allowed(std::uint32_t types, const char *os_name) {
    if (os_name[0] == '\0') {
        return false;
    }
    return ((types & TYPE_NOT_WINDOWS) != 0 && std::strncmp(os_name, "Windows", 7) != 0) ||
           ((types & TYPE_WINDOWS_NT) != 0 && std::strcmp(os_name, "Windows NT") == 0) ||
           ((types & TYPE_WINDOWS_9X) != 0 && std::strncmp(os_name, "Windows 9", 9) == 0);
}

}  // namespace

namespace hvfs_internal {

// Double-checked load. The acquire read skips the lock once loaded, and the release store
// publishes the filled loaded_settings to any thread that then reads true.
const Settings &settings() {
    if (!loaded.load(std::memory_order_acquire)) {
        std::lock_guard lock(settings_mutex);
        if (!loaded.load(std::memory_order_relaxed)) {
            load();
            loaded.store(true, std::memory_order_release);
        }
    }
    return loaded_settings;
}

// Only clears the flag. The next settings() call reloads into the same object, so references taken
// earlier see the new values.
void reload_settings_for_tests() {
    std::lock_guard lock(settings_mutex);
    loaded.store(false, std::memory_order_release);
}

}  // namespace hvfs_internal

// host and enabled must be non-null; the replica uuid plays no part.
extern "C" tbs_status_t hvfs_access_enabled(const char *host, const tbs_uuid_t * /*replica_uuid*/, int *enabled) {
    if (host == nullptr || enabled == nullptr) {
        return TBS_ST_INVALID_ARG;
    }
    const hvfs_internal::Settings &settings = hvfs_internal::settings();
    *enabled = 0;
    // A disabled client or an empty mask answers "not enabled" with success and does no host
    // lookup.
    if (settings.client_disabled != 0 || settings.allowed_server_types == 0) {
        HVFS_TRACE(2, "HVFS client disabled\n");
        return TBS_ST_OK;
    }
    // With every bit set, any host is allowed without asking locd.
    if (settings.allowed_server_types == 0xFFFFFFFFu) {
        *enabled = 1;
        return TBS_ST_OK;
    }
    locd_host_info_t info{};
    // A failed lookup returns its status with *enabled left at 0.
    if (const tbs_status_t status = locd_hostinfo_timeout(host, kHostInfoTimeout, &info); status != TBS_ST_OK) {
        HVFS_TRACE(1, "locd_hostinfo(): %s\n", tbs_strerror(status));
        return status;
    }
    *enabled = type_allowed(settings.allowed_server_types, info.os_name) ? 1 : 0;
    // Freed only after os_name has been used.
    locd_hostinfo_free(&info);
    if (*enabled == 0) {
        HVFS_TRACE(2, "Not in AllowedServerType (0x%x)\n", settings.allowed_server_types);
    }
    return TBS_ST_OK;
}
