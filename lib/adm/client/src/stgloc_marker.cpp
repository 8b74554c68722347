// The ".stgloc" marker file of a storage location's directory.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include <unistd.h>

#include "admproplib/adm.h"
#include "admproplib/stgloc.h"
#include "kssvclib/fileutl.h"
#include "ntcompatlib/unix_nt.h"
#include "stgloc_internal.h"
#include "tbssvclib/tbs_ids.h"
#include "tbssvclib/tbs_msg.h"

namespace {

// Catalog for the generic read/open failures, as opposed to stglocx::catalog() used for
// marker-specific messages.
const imsg_msg_table_t *tbs_catalog() { return _tbs_cmsg_tbs_msg_table_adr(); }

// Any access failure, not only ENOENT, counts as absent here.
bool exists(const char *path) { return unix_nt_access(path, F_OK) == 0; }

// Parses the marker's first line that is not a comment; 1002 at end of file.
tbs_status_t read_marker(const std::string &marker, std::FILE *file, tbs_uuid_t *uuid, size_t kind_size,
                         char *kind) {
    char line[2048];
    while (std::fgets(line, sizeof line, file) != nullptr) {
        // Comment lines are skipped, so the marker may carry '#' lines before its content line.
        if (line[0] == '#') continue;
        char found_kind[1024];
        char text[1024];
        tbs_uuid_t found{};
        // Only the first non-comment line is parsed: it must start with the literal "stgloc:" and
        // carry two whitespace-separated tokens, the second a valid UUID; a malformed line fails
        // at once rather than trying later lines.
        if (std::sscanf(line, "stgloc: %1023s %1023s", found_kind, text) != 2 ||
            tbs_str_to_uuid(text, &found) != TBS_ST_OK) {
            imsg_print(IMSG_ERROR, stglocx::catalog(), STGLOC_MSG_CORRUPT, marker.c_str());
            return TBS_ST_FAILED;
        }
        // snprintf truncates to kind_size-1 characters plus the terminator; with kind_size 4 and a
        // found kind of "archive", kind becomes "arc".
        if (kind != nullptr && kind_size > 0) std::snprintf(kind, kind_size, "%s", found_kind);
        if (uuid != nullptr) *uuid = found;
        return TBS_ST_OK;
    }
    // The loop ends on end of file or on a read error; ferror tells them apart, so only a real
    // error maps errno to a status.
    if (std::ferror(file)) {
        const int error = errno;
        imsg_print(IMSG_ERROR, tbs_catalog(), TBS_MSG_CANT_READ, marker.c_str(), imsg_strerror(error));
        return tbs_errno2status(error);
    }
    imsg_print(IMSG_ERROR, stglocx::catalog(), STGLOC_MSG_PREMATURE_EOF, marker.c_str());
    return TBS_ST_FAILED;
}

}  // namespace

namespace stglocx {

const imsg_msg_table_t *catalog() { return _stgloc_adm_msg_table_adr(); }

// Adds a '/' unless the directory already ends in either separator, so "/data" and "/data/" give
// the same path; an empty directory yields the bare marker name.
std::string marker_path(const char *directory) {
    std::string path = directory;
    if (!path.empty() && path.back() != '/' && path.back() != '\\') path += '/';
    return path + STGLOC_MARKER;
}

}  // namespace stglocx

// Results in order: INVALID_ARG for null, an errno-based status if the directory is inaccessible
// (silent when it does not exist), NOT_FOUND if no marker, else read_marker's status; the file is
// closed whatever read_marker returns.
extern "C" tbs_status_t stgloc_is_stgloc(const char *directory, tbs_uuid_t *uuid, size_t kind_size, char *kind) {
    if (directory == nullptr) return TBS_ST_INVALID_ARG;
    if (unix_nt_access(directory, F_OK) != 0) {
        const int error = errno;
        if (error != ENOENT) imsg_print(IMSG_ERROR, tbs_catalog(), TBS_MSG_CANT_READ, directory, imsg_strerror(error));
        return tbs_errno2status(error);
    }
    const std::string marker = stglocx::marker_path(directory);
    // The existence check makes a missing marker a silent NOT_FOUND; ENOENT at fopen then only
    // happens if the marker disappears in between, and is reported as not a storage location.
    if (!exists(marker.c_str())) return TBS_ST_NOT_FOUND;
    std::FILE *file = std::fopen(marker.c_str(), "r");
    if (file == nullptr) {
        const int error = errno;
        if (error == ENOENT) {
            imsg_print(IMSG_ERROR, stglocx::catalog(), STGLOC_MSG_NOT_STGLOC, directory);
        } else {
            imsg_print(IMSG_ERROR, tbs_catalog(), TBS_MSG_CANT_OPEN, marker.c_str(), imsg_strerror(error));
        }
        return tbs_errno2status(error);
    }
    const tbs_status_t status = read_marker(marker, file, uuid, kind_size, kind);
    std::fclose(file);
    return status;
}

// Walks from path towards the root; the first result other than NOT_FOUND, success or error, ends
// the walk. Components that do not exist are skipped, so a path not yet created still finds its
// enclosing location. The path is cut to 1023 characters.
extern "C" tbs_status_t stgloc_is_or_under_stgloc(const char *path, tbs_uuid_t *uuid, size_t kind_size, char *kind) {
    if (path == nullptr) return TBS_ST_INVALID_ARG;
    std::string current(path, strnlen(path, 1023));
    while (!current.empty() && !fileutl_is_root_pn(current.c_str())) {
        if (unix_nt_access(current.c_str(), F_OK) == 0) {
            const tbs_status_t status = stgloc_is_stgloc(current.c_str(), uuid, kind_size, kind);
            if (status != TBS_ST_NOT_FOUND) return status;
        } else if (errno != ENOENT) {
            const int error = errno;
            imsg_print(IMSG_ERROR, tbs_catalog(), TBS_MSG_CANT_READ, current.c_str(), imsg_strerror(error));
            return tbs_errno2status(error);
        }
        // Strips the last component: "/a/b/c" is checked, then "/a/b", then "/a"; at "/a" the cut
        // is at index 0, so "/" itself is never checked. A relative "a/b" checks "a", then stops.
        const size_t cut = current.find_last_of("/\\");
        if (cut == std::string::npos || cut == 0) break;
        current.resize(cut);
    }
    return TBS_ST_NOT_FOUND;
}
