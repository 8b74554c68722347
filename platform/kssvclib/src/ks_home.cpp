/*
 * Locates the per-user home directory, creating its last level when needed, then builds paths
 * inside it and reads key=value settings from files there. The directory is HELVANE_HOME when set.
 * Otherwise it is $HOME, or the password entry's directory, or /tmp, with /.helvane appended.
 */
#include "kssvclib/ks_home.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <string_view>

namespace {

std::string home_dir() {
    if (const char *home = std::getenv("HELVANE_HOME"); home != nullptr && *home != '\0') {
        return home;
    }
    const char *user_home = std::getenv("HOME");
    if (user_home == nullptr || *user_home == '\0') {
        const struct passwd *pw = getpwuid(geteuid());
        user_home = pw != nullptr ? pw->pw_dir : "/tmp";
    }
    return std::string(user_home) + "/.helvane";
}

}  // namespace

extern "C" int ks_home_path(char *buffer, size_t size, const char *relative) {
    const std::string home = home_dir();
    // mkdir creates only the last level, so the parent must already exist; an existing directory
    // is accepted.
    if (mkdir(home.c_str(), 0700) != 0 && errno != EEXIST) {
        return -1;
    }
    std::string path = home;
    if (relative != nullptr && *relative != '\0') {
        path += '/';
        path += relative;
    }
    // Example: home /u/.helvane and relative config/host need a 24-byte buffer for
    // /u/.helvane/config/host and its terminator.
    if (buffer == nullptr || path.size() + 1 > size) {
        return -1;
    }
    std::memcpy(buffer, path.c_str(), path.size() + 1);
    return 0;
}

extern "C" int ks_home_config_value(const char *file, const char *key, char *buffer, size_t size) {
    std::string path;
    {
        char home[4096];
        if (file == nullptr || key == nullptr || ks_home_path(home, sizeof home, file) != 0) {
            return 1;
        }
        path = home;
    }
    std::ifstream stream(path);
    const std::string prefix = std::string(key) + '=';
    std::string line;
    std::string value;
    bool found = false;
    // A line must start with key= exactly. The last matching line wins, and a missing or
    // unreadable file gives 1.
    while (std::getline(stream, line)) {
        if (line.compare(0, prefix.size(), prefix) == 0) {
            value = line.substr(prefix.size());
            found = true;
        }
    }
    if (!found) {
        return 1;
    }
    while (!value.empty() && (value.back() == '\r' || value.back() == ' ' || value.back() == '\t')) {
        value.pop_back();
    }
    if (buffer == nullptr || value.size() + 1 > size) {
        return -1;
    }
    std::memcpy(buffer, value.c_str(), value.size() + 1);
    return 0;
}
