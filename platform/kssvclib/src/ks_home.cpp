#include "kssvclib/ks_home.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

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
    if (mkdir(home.c_str(), 0700) != 0 && errno != EEXIST) {
        return -1;
    }
    std::string path = home;
    if (relative != nullptr && *relative != '\0') {
        path += '/';
        path += relative;
    }
    if (buffer == nullptr || path.size() + 1 > size) {
        return -1;
    }
    std::memcpy(buffer, path.c_str(), path.size() + 1);
    return 0;
}
