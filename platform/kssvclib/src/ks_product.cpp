// The product's installation directory.
#include "kssvclib/ks_product.h"

#include <cstdlib>
#include <string>

#include "kssvclib/ks_home.h"
#include "kssvclib/strutl.h"

#ifndef KSSVCLIB_INSTALL_PREFIX
#define KSSVCLIB_INSTALL_PREFIX "/usr/local"
#endif

extern "C" tbs_status_t ks_product_dir(char *buffer, const char *leaf) {
    if (buffer == nullptr) {
        return TBS_ST_INVALID_ARG;
    }
    std::string path;
    char configured[KS_PRODUCT_PATH_MAX];
    // Chosen in order: HELVANE_PRODUCT_HOME, then product_home from the config/host file under the
    // user home, then the built-in install prefix.
    if (const char *home = std::getenv("HELVANE_PRODUCT_HOME"); home != nullptr && *home != '\0') {
        path = home;
    } else if (ks_home_config_value("config/host", "product_home", configured, sizeof configured) == 0 &&
               configured[0] != '\0') {
        path = configured;
    } else {
        path = KSSVCLIB_INSTALL_PREFIX;
    }
    if (leaf != nullptr && *leaf != '\0') {
        // The leaf is joined with a backslash.
        path += '\\';
        path += leaf;
    }
    // On a failed copy the buffer is left empty rather than holding a partial path.
    if (strutl_cpy_buf(KS_PRODUCT_PATH_MAX, buffer, path.c_str()) != 0) {
        buffer[0] = '\0';
        return TBS_ST_NAME_TOO_LONG;
    }
    return TBS_ST_OK;
}
