// Switches of the file-system driver, from the host configuration.
#include <cerrno>
#include <cstdlib>

#include "kssvclib/ks_home.h"
#include "tbssvclib/tbs_vvfs.h"

// Parses the host value vvfs_ws_flags with strtoul base 0, so it may be decimal, hex with 0x, or
// octal with a leading 0; "0x10" gives 16. A missing, empty, malformed, negative or
// wider-than-32-bit value gives TBS_VVFS_WS_NO_DRIVER.
extern "C" unsigned int tbs_vvfs_ws_flags(void) {
    char text[32];
    if (ks_home_config_value("config/host", "vvfs_ws_flags", text, sizeof text) != 0 || text[0] == '\0') {
        return TBS_VVFS_WS_NO_DRIVER;
    }
    char *end = nullptr;
    errno = 0;
    const unsigned long value = std::strtoul(text, &end, 0);
    // strtoul accepts a minus sign and wraps the value, so a leading '-' is refused explicitly.
    if (errno != 0 || *end != '\0' || text[0] == '-' || value > 0xFFFFFFFFul) {
        return TBS_VVFS_WS_NO_DRIVER;
    }
    return static_cast<unsigned int>(value);
}
