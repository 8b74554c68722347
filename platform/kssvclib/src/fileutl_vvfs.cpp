// Pathnames in the file-system driver's name space.
#include <cstring>
#include <fstream>
#include <string>

#include "kssvclib/fileutl.h"
#include "kssvclib/fileutl_vvfs.h"
#include "kssvclib/ks_home.h"

// Uses the first line of the file ks_home_path gives for vvfs/root, trimmed of trailing CR, spaces
// and tabs; if that file can't be opened or has no line, falls back to the path for vvfs/view. An
// empty or too-long line gives -1 with no fallback.
extern "C" int fileutl_vvfs_root(char *buffer, size_t size) {
    char setting[FILEUTL_MAX_PNAME];
    if (ks_home_path(setting, sizeof setting, "vvfs/root") != 0) {
        return -1;
    }
    std::ifstream in(setting);
    std::string root;
    if (in && std::getline(in, root)) {
        while (!root.empty() && (root.back() == '\r' || root.back() == ' ' || root.back() == '\t')) {
            root.pop_back();
        }
        if (root.empty() || root.size() >= size) {
            return -1;
        }
        std::memcpy(buffer, root.c_str(), root.size() + 1);
        return 0;
    }
    return ks_home_path(buffer, size, "vvfs/view");
}

extern "C" int fileutl_is_vvfs_pn(const char *path) {
    if (path == nullptr || *path == '\0') {
        return 0;
    }
    if (fileutl_is_drive_style(path)) {
        // A mapped letter is replaced in the object form; an unmapped one stays.
        char object[FILEUTL_MAX_PNAME];
        return fileutl_absobjpn(path, sizeof object, object) == 0 && !fileutl_is_drive_style(object) ? 1 : 0;
    }
    char root[FILEUTL_MAX_PNAME];
    // Any other path counts when it is the root or, as fileutl_pname_equal_or_parent judges, lies
    // below it.
    return fileutl_vvfs_root(root, sizeof root) == 0 && fileutl_pname_equal_or_parent(root, path) ? 1 : 0;
}
