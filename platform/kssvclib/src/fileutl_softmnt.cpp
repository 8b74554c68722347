// Whether a pathname lies on a soft network mount, from the mount table.
#include <fstream>
#include <sstream>
#include <string>

#include "kssvclib/fileutl.h"
#include "kssvclib/fileutl_softmnt.h"

namespace {

// Whether mount point covers path (a prefix ending at a separator).
bool covers(const std::string &mount_point, const std::string &path) {
    if (mount_point == "/") return true;
    return path.compare(0, mount_point.size(), mount_point) == 0 &&
           (path.size() == mount_point.size() || path[mount_point.size()] == '/');
}

bool has_option(const std::string &options, const std::string &wanted) {
    std::istringstream list(options);
    std::string option;
    while (std::getline(list, option, ',')) {
        if (option == wanted) return true;
    }
    return false;
}

}  // namespace

extern "C" int fileutl_is_softmnt_in(const char *path, const char *mount_table) {
    if (path == nullptr || *path != '/' || mount_table == nullptr) return 0;
    std::ifstream table(mount_table);
    const std::string wanted(path);
    std::string line;
    std::string best_point;
    bool best_soft = false;
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string device, point, type, options;
        if (!(fields >> device >> point >> type >> options)) continue;
        // The innermost mount holding the path decides.
        if (!covers(point, wanted) || point.size() < best_point.size()) continue;
        best_point = point;
        best_soft = type.compare(0, 3, "nfs") == 0 && has_option(options, "soft");
    }
    return best_soft ? 1 : 0;
}

extern "C" int fileutl_is_softmnt(const char *path) { return fileutl_is_softmnt_in(path, "/proc/self/mounts"); }
