// Places of the product tree.
#include "tbssvclib/tbs_product.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "kssvclib/ks_home.h"

#ifndef TBSSVCLIB_INSTALL_PREFIX
#define TBSSVCLIB_INSTALL_PREFIX "/usr/local"
#endif

namespace {

std::string product_home() {
    if (const char *home = std::getenv("HELVANE_PRODUCT_HOME"); home != nullptr && *home != '\0') {
        return home;
    }
    char configured[TBS_PRODUCT_PATH_MAX];
    if (ks_home_config_value("config/host", "product_home", configured, sizeof configured) == 0 &&
        configured[0] != '\0') {
        return configured;
    }
    return TBSSVCLIB_INSTALL_PREFIX;
}

tbs_status_t place(char *buffer, const char *subdir, const char *leaf, bool quoted) {
    if (buffer == nullptr) {
        return TBS_ST_INVALID_ARG;
    }
    std::string path = product_home();
    if (subdir != nullptr) {
        path += '\\';
        path += subdir;
    }
    if (leaf != nullptr && *leaf != '\0') {
        path += '\\';
        path += leaf;
    }
    if (quoted) {
        path = '"' + path + '"';
    }
    if (path.size() + 1 > TBS_PRODUCT_PATH_MAX) {
        buffer[0] = '\0';
        return TBS_ST_NAME_TOO_LONG;
    }
    std::memcpy(buffer, path.c_str(), path.size() + 1);
    return TBS_ST_OK;
}

}  // namespace

extern "C" tbs_status_t tbs_product_dir(char *buffer, const char *leaf) {
    return place(buffer, nullptr, leaf, false);
}
extern "C" tbs_status_t tbs_product_config_dir(char *buffer, const char *leaf) {
    return place(buffer, "etc", leaf, false);
}
extern "C" tbs_status_t tbs_product_host_priv_dir(char *buffer, const char *leaf) {
    return place(buffer, "var", leaf, false);
}
extern "C" tbs_status_t tbs_product_log_dir(char *buffer, const char *leaf) {
    return place(buffer, "log", leaf, false);
}
extern "C" tbs_status_t tbs_product_tool_dir(char *buffer, const char *leaf) {
    return place(buffer, "tool", leaf, false);
}
extern "C" tbs_status_t tbs_product_tool_dir_quoted(char *buffer, const char *leaf) {
    return place(buffer, "tool", leaf, true);
}
extern "C" tbs_status_t tbs_product_server_dir(char *buffer, const char *leaf) {
    return place(buffer, "server", leaf, false);
}
