// Places of the product tree.
#include "tbssvclib/tbs_product.h"

#include <cstring>
#include <string>

#include "kssvclib/ks_product.h"

namespace {

// Builds home, subdir and leaf joined by backslashes from ks_product_dir, skipping a null subdir
// and a null or empty leaf. It can wrap the result in double quotes, then copies it into buffer,
// which must hold TBS_PRODUCT_PATH_MAX bytes. After the null check, every failure leaves buffer
// empty.
tbs_status_t place(char *buffer, const char *subdir, const char *leaf, bool quoted) {
    if (buffer == nullptr) {
        return TBS_ST_INVALID_ARG;
    }
    char home[KS_PRODUCT_PATH_MAX];
    if (const tbs_status_t status = ks_product_dir(home, nullptr); status != TBS_ST_OK) {
        buffer[0] = '\0';
        return status;
    }
    // The path is assembled in a std::string, so its length is checked once, after quoting and
    // before anything reaches buffer.
    std::string path = home;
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
    // The +1 keeps room for the terminator, and the two quotes count toward the limit.
    if (path.size() + 1 > TBS_PRODUCT_PATH_MAX) {
        buffer[0] = '\0';
        return TBS_ST_NAME_TOO_LONG;
    }
    std::memcpy(buffer, path.c_str(), path.size() + 1);
    return TBS_ST_OK;
}

}  // namespace

// With no subdir the result is home, or home and leaf with one separator.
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
// Same path as tbs_product_tool_dir with double quotes around it, so it is two bytes longer
// against the same limit.
extern "C" tbs_status_t tbs_product_tool_dir_quoted(char *buffer, const char *leaf) {
    return place(buffer, "tool", leaf, true);
}
extern "C" tbs_status_t tbs_product_server_dir(char *buffer, const char *leaf) {
    return place(buffer, "server", leaf, false);
}
