// Helpers of the modules that read and write the files of a view storage directory.
#ifndef VIEWCLILIB_VIEW_STG_FILES_H
#define VIEWCLILIB_VIEW_STG_FILES_H

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "kssvclib/imsg.h"
#include "tbssvclib/tbs_ids.h"
#include "tbssvclib/tbs_msg.h"
#include "viewclilib/view_msg.h"
#include "viewclilib/view_rinfo.h"

namespace view_stg_files {

// Longest text line of the storage's files, line feed excluded.
constexpr std::size_t kLineMax = 1023;
// Room of a storage pathname.
constexpr std::size_t kPathSize = 1024;
// View catalog texts of the remote-information files.
constexpr int kMsgRinfoNotADirectory = 369;
constexpr int kMsgRinfoNoUniqueName = 370;
constexpr int kMsgRinfoUnknownType = 371;

inline const imsg_msg_table_t *view_catalog() { return _view_view_msg_table_adr(); }
inline const imsg_msg_table_t *tbs_catalog() { return _tbs_cmsg_tbs_msg_table_adr(); }

// The storage path, "\" and the leaf, as the system forms item pathnames.
inline std::string item_path(const char *stg_path, const char *leaf) { return std::string(stg_path) + "\\" + leaf; }

enum class LineRead { line, end, too_long, error };

// The next line of file without its line feed; errno holds the read error for `error`.
inline LineRead read_line(std::FILE *file, std::string &line) {
    char buffer[kLineMax + 2];
    errno = 0;
    if (std::fgets(buffer, sizeof buffer, file) == nullptr) {
        return std::ferror(file) != 0 ? LineRead::error : LineRead::end;
    }
    std::size_t length = std::strlen(buffer);
    if (length > 0 && buffer[length - 1] == '\n') {
        buffer[--length] = '\0';
    } else if (length > kLineMax) {
        return LineRead::too_long;
    }
    line.assign(buffer, length);
    return LineRead::line;
}

// The directory of the view-space data files of a storage.
inline std::string rinfo_directory(const char *stg_path) { return item_path(stg_path, "admin\\view_space"); }

// Whether type is a data type of the remote-information files; message 371 when it is not.
inline bool rinfo_known_type(const tbs_uuid_t *type) {
    if (type != nullptr && tbs_uuid_eq(type, &VIEW_RINFO_VIEW_SPACE)) return true;
    char text[TBS_ID_STR_SIZE] = "";
    if (type != nullptr) tbs_uuid_to_str(type, text);
    imsg_print(IMSG_ERROR, view_catalog(), kMsgRinfoUnknownType, text);
    return false;
}

}  // namespace view_stg_files

#endif
