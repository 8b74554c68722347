// The local host's platform name and domain, and the calling user's identity.
#include <cstring>

#include "kssvclib/credutl.h"
#include "kssvclib/ks_home.h"
#include "tbssvclib/tbs_platform.h"

namespace {

constexpr const char *kDefaultPlatform = "Linux";

}  // namespace

// Reads the platform name from the host configuration into name and uses kDefaultPlatform when the
// value is absent or empty. A zero size returns TBS_ST_NAME_TOO_LONG without writing to name.
extern "C" tbs_status_t tbs_platform_info(char *name, size_t size) {
    if (size == 0) {
        return TBS_ST_NAME_TOO_LONG;
    }
    name[0] = '\0';
    const int found = ks_home_config_value("config/host", "platform", name, size);
    // A negative result from the configuration reader is reported as TBS_ST_NAME_TOO_LONG, and
    // name is left empty.
    if (found < 0) {
        name[0] = '\0';
        return TBS_ST_NAME_TOO_LONG;
    }
    // Only a found, non-empty value is kept. A positive result or an empty value falls through to
    // the default.
    if (found == 0 && name[0] != '\0') {
        return TBS_ST_OK;
    }
    // The length must be strictly below size to leave room for the terminator: with size 5, the
    // five-character default does not fit.
    if (std::strlen(kDefaultPlatform) >= size) {
        name[0] = '\0';
        return TBS_ST_NAME_TOO_LONG;
    }
    std::strcpy(name, kDefaultPlatform);
    return TBS_ST_OK;
}

extern "C" tbs_status_t tbs_get_my_domain_id(char *id, size_t size) {
    if (size == 0) {
        return TBS_ST_NAME_TOO_LONG;
    }
    const char *domain = credutl_get_domain();
    // The domain is copied only if it fits with its terminator. Otherwise id is emptied.
    if (std::strlen(domain) >= size) {
        id[0] = '\0';
        return TBS_ST_NAME_TOO_LONG;
    }
    std::strcpy(id, domain);
    return TBS_ST_OK;
}

extern "C" tbs_status_t tbs_get_my_user_identity(char *identity, size_t size) {
    if (size == 0) {
        return TBS_ST_NAME_TOO_LONG;
    }
    identity[0] = '\0';
    credutl_sid_t user{};
    // On a lookup failure its status is returned, and identity is still empty from the line above.
    if (const tbs_status_t status = credutl_getusid(5, 0, &user); status != TBS_ST_OK) {
        return status;
    }
    // A conversion failure empties identity again, so the caller gets an empty string rather than
    // whatever the conversion wrote.
    if (const tbs_status_t status = credutl_sid_to_str(&user, identity, size); status != TBS_ST_OK) {
        identity[0] = '\0';
        return status;
    }
    return TBS_ST_OK;
}
