// Reading the view definition file ".view" of a view storage directory, and the lookups
// built on it.
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "kssvclib/fileutl.h"
#include "kssvclib/imsg.h"
#include "kssvclib/pfm.h"
#include "kssvclib/stg.h"
#include "kssvclib/strutl.h"
#include "ntcompatlib/unix_nt.h"
#include "tbssvclib/tbs_ids.h"
#include "tbssvclib/tbs_msg.h"
#include "view_stg_files.h"
#include "viewclilib/view_defn.h"
#include "viewclilib/view_handle.h"
#include "xdrlib/rgy.h"

namespace {

using view_stg_files::LineRead;
using view_stg_files::tbs_catalog;
using view_stg_files::view_catalog;

// Parses a view storage directory's definition file into a view_definition_info_t and answers
// lookups from it. The file holds three fixed lines (storage location, view uuid, host) and then
// one option per line. read_file keeps the fixed lines, passes each later line to read_option, and
// copies location and host with stg_strdup, so callers must release them with
// view_free_definition_info. The public readers zero the record first and again on failure.
// view_read_config adds the registry's host and path for the uuid, and view_find_stg_dir_root
// walks parent directories looking for the file.
constexpr const char *kDefinitionFile = ".view";
constexpr int kMsgUnexpectedOption = 7;
constexpr int kMsgInvalidDefinition = 19;
constexpr int kMsgNotAView = 20;
constexpr int kMsgObjectRgyInfo = 124;
constexpr int kMsgUnexpectedEnd = 331;

void unexpected_option(const std::string &text) {
    imsg_print(IMSG_WARNING, view_catalog(), kMsgUnexpectedOption, text.c_str());
}

// Strips only leading spaces and tabs; other whitespace, such as a carriage return, stays.
std::string_view skip_blanks(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    return text;
}

// One option line into the record.
void read_option(const std::string &line, view_definition_info_t &info) {
    // The word runs from the first non-blank to the next whitespace character. value is everything
    // after that one separator, and number is value without its leading blanks. For "-cache  0x40"
    // the word is "-cache", value is " 0x40" and number is "0x40", which strtol with base 0 turns
    // into 64. A bare word such as "-readonly" leaves value and number empty.
    std::string_view rest = skip_blanks(line);
    const std::size_t end = rest.find_first_of(" \t\r\n\f\v");
    const std::string word(rest.substr(0, end));
    const std::string value(end == std::string_view::npos ? std::string_view() : rest.substr(end + 1));
    const std::string number(skip_blanks(value));
    if (word == "-readonly") {
        info.read_only = 1;
    } else if (word == "-textmode") {
        // value is parsed as it stands, not the blank-stripped copy; a mode that fails to parse
        // resets text_mode to 0 and warns with the value.
        if (tbs_str_to_text_mode(value.c_str(), &info.text_mode) != TBS_ST_OK) {
            info.text_mode = 0;
            unexpected_option(value);
        }
    } else if (word == "-cache") {
        // Base 0 accepts decimal, 0x hex or leading-0 octal; text that is no number gives 0, which
        // the writer then omits.
        info.cache_size = static_cast<int32_t>(std::strtol(number.c_str(), nullptr, 0));
    } else if (word == "-vmode") {
        info.mode_given = 1;
        // Always base 8, so "755" and "0755" both give 0755, matching the %04o the writer emits.
        info.mode = tbs_mode_t_to_fmode_t(static_cast<mode_t>(std::strtoul(number.c_str(), nullptr, 8)));
    } else if (word == "-snapshot" || word == "-static") {
        info.snapshot = 1;
    } else if (word == "-snapshot_uses_slinks") {
        info.snapshot_uses_slinks = 1;
    } else if (word == "-snapshot_uses_hardlinks") {
        info.snapshot_uses_hardlinks = 1;
    } else if (word == "-ptime") {
        info.ptime = 1;
    } else if (word == "-sumview") {
        info.sumview = 1;
    } else if (word == "-webview") {
        info.webview = 1;
    } else if (word == "-automatic") {
        info.automatic = 1;
    } else if (word == "-nshareable_dos") {
        info.nshareable_dos = 1;
    } else if (word == "-snapshot_hijacked_mode") {
        const unsigned long mode = std::strtoul(number.c_str(), nullptr, 0);
        // Values 0 to 3 are kept; a larger one such as 7 stores 0 and warns with the whole line
        // rather than the word.
        info.snapshot_hijacked_mode = mode <= 3 ? static_cast<int>(mode) : 0;
        if (mode > 3) unexpected_option(line);
    } else {
        // Unknown words are warned about and ignored, and reading goes on.
        unexpected_option(word);
    }
}

// Only the success path leaves allocated strings in info; every failure prints one message and
// returns a status.
tbs_status_t read_file(const char *path, view_definition_info_t &info) {
    std::FILE *file = unix_nt_fopen(path, "r");
    if (file == nullptr) {
        const int error = errno;
        imsg_print(IMSG_ERROR, tbs_catalog(), TBS_MSG_CANT_OPEN, path, imsg_strerror(error));
        return tbs_errno2status(error);
    }
    // The fixed lines in order: location, uuid text, host.
    std::string lines[3];
    std::string line;
    int count = 0;
    tbs_status_t status = TBS_ST_OK;
    for (;;) {
        const LineRead read = view_stg_files::read_line(file, line);
        if (read == LineRead::end) break;
        if (read == LineRead::error) {
            const int error = errno;
            imsg_print(IMSG_ERROR, tbs_catalog(), TBS_MSG_CANT_READ, path, imsg_strerror(error));
            status = tbs_errno2status(error);
            break;
        }
        if (read == LineRead::too_long) {
            imsg_print(IMSG_ERROR, view_catalog(), kMsgInvalidDefinition, path, "line too long");
            status = TBS_ST_FAILED;
            break;
        }
        if (count < 3) {
            lines[count++] = line;
            // The uuid is parsed as soon as the second line is stored, so a bad uuid stops reading
            // before the host or the options are seen.
            if (count == 2 && tbs_str_to_uuid(line.c_str(), &info.uuid) != TBS_ST_OK) {
                imsg_print(IMSG_ERROR, view_catalog(), kMsgInvalidDefinition, path, "bad view uuid");
                status = TBS_ST_FAILED;
                break;
            }
            continue;
        }
        // Every line after the third is an option, blank ones included; a blank line gets a
        // warning, because its word is empty.
        read_option(line, info);
    }
    unix_nt_fclose(file);
    // Fewer than three lines, an empty file included, is reported as an unexpected end; read
    // errors keep their own status.
    if (status == TBS_ST_OK && count < 3) {
        imsg_print(IMSG_ERROR, view_catalog(), kMsgUnexpectedEnd, path);
        status = TBS_ST_FAILED;
    }
    if (status != TBS_ST_OK) return status;
    // The strings are copied only after the loop, so the early exits have nothing to free.
    info.location = stg_strdup(lines[0].c_str());
    info.host = stg_strdup(lines[2].c_str());
    if (info.location == nullptr || info.host == nullptr) {
        view_free_definition_info(&info);
        return TBS_ST_NO_MEMORY;
    }
    return TBS_ST_OK;
}

}  // namespace

extern "C" tbs_status_t view_read_definition_info_file(const char *path, view_definition_info_t *info) {
    if (path == nullptr || info == nullptr) return TBS_ST_INVALID_ARG;
    pfm::Inhibited inhibited;
    *info = view_definition_info_t{};
    const tbs_status_t status = read_file(path, *info);
    // A failed read clears the record, so no partial values such as a uuid without a host remain.
    if (status != TBS_ST_OK) *info = view_definition_info_t{};
    return status;
}

extern "C" tbs_status_t view_get_definition_info(const char *stg_path, view_definition_info_t *info) {
    if (stg_path == nullptr || info == nullptr) return TBS_ST_INVALID_ARG;
    const std::string path = view_stg_files::item_path(stg_path, kDefinitionFile);
    // Told apart before reading, so that a missing file prints only that it is no view.
    if (unix_nt_access(path.c_str(), 0) != 0 && errno == ENOENT) {
        *info = view_definition_info_t{};
        imsg_print(IMSG_ERROR, view_catalog(), kMsgNotAView, stg_path, imsg_strerror(ENOENT));
        return TBS_ST_NOT_FOUND;
    }
    // Any other access failure, such as no permission, falls through to the read, which prints the
    // open error.
    return view_read_definition_info_file(path.c_str(), info);
}

extern "C" int view_free_definition_info(view_definition_info_t *info) {
    if (info == nullptr) return 0;
    stg_free(info->location);
    stg_free(info->host);
    info->location = nullptr;
    info->host = nullptr;
    return 0;
}

// Reads the whole definition only for the uuid and frees the copied strings; on failure *uuid is
// left untouched.
extern "C" tbs_status_t view_get_uuid_from_pname(const char *stg_path, tbs_uuid_t *uuid) {
    if (uuid == nullptr) return TBS_ST_INVALID_ARG;
    view_definition_info_t info{};
    const tbs_status_t status = view_get_definition_info(stg_path, &info);
    if (status != TBS_ST_OK) return status;
    *uuid = info.uuid;
    view_free_definition_info(&info);
    return TBS_ST_OK;
}

extern "C" tbs_status_t view_get_is_ws_from_pname(const char *stg_path, int *is_snapshot) {
    if (is_snapshot == nullptr) return TBS_ST_INVALID_ARG;
    view_definition_info_t info{};
    const tbs_status_t status = view_get_definition_info(stg_path, &info);
    if (status != TBS_ST_OK) return status;
    *is_snapshot = info.snapshot != 0 ? 1 : 0;
    view_free_definition_info(&info);
    return TBS_ST_OK;
}

// The path is ignored: the mode is 0777 when world_writable is set and 0775 otherwise, extra is 0,
// and the result is always 0.
extern "C" int view_get_view_mode(const char *, int world_writable, tbs_fmode_t *mode, int *extra) {
    if (mode != nullptr) *mode = world_writable != 0 ? 0777 : 0775;
    if (extra != nullptr) *extra = 0;
    return 0;
}

// The uuid comes from the .view file; the default region's registry then gives the host from the
// view-tag entry and the storage path from the view-object entry. host and host_path may be null
// to skip them.
extern "C" tbs_status_t view_read_config(const char *stg_path, tbs_uuid_t *uuid, size_t host_size, char *host,
                                         size_t host_path_size, char *host_path) {
    if (stg_path == nullptr || uuid == nullptr) return TBS_ST_INVALID_ARG;
    tbs_status_t status = view_get_uuid_from_pname(stg_path, uuid);
    if (status != TBS_ST_OK) return status;
    char region[RGY_REGION_LEN];
    status = rgy_get_default_region(sizeof region, region);
    char found_host[view_stg_files::kPathSize] = "";
    if (status == TBS_ST_OK) {
        status = rgy_getinfo_by_uuid(RGY_CLASS_VIEW_TAG, region, 0, RGY_ITEM_VIEW_UUID, uuid, sizeof found_host,
                                     found_host, 0, nullptr, 0, nullptr, 0, nullptr);
    }
    // A failure to get the region is reported with the same message as a failed tag lookup.
    if (status != TBS_ST_OK) {
        imsg_print(IMSG_ERROR, view_catalog(), VIEW_MSG_TAG_RGY_INFO, stg_path, imsg_strerror(status));
        return status;
    }
    char found_path[view_stg_files::kPathSize] = "";
    status = rgy_getinfo_by_uuid(RGY_CLASS_VIEW_OBJECT, region, 0, RGY_ITEM_VIEW_UUID, uuid, 0, nullptr,
                                 sizeof found_path, found_path, 0, nullptr, 0, nullptr);
    if (status != TBS_ST_OK) {
        imsg_print(IMSG_ERROR, view_catalog(), kMsgObjectRgyInfo, stg_path, imsg_strerror(status));
        return status;
    }
    // Cut to the caller's sizes.
    if (host != nullptr && host_size > 0) strutl_ncpy_buf(host_size, host, found_host, host_size - 1);
    if (host_path != nullptr && host_path_size > 0) {
        strutl_ncpy_buf(host_path_size, host_path, found_path, host_path_size - 1);
    }
    return TBS_ST_OK;
}

// Checks each directory for ".view", joined with a backslash, and moves up one level at a time.
// For "C:\a\b" it tries C:\a\b\.view, C:\a\.view and C:\.view, then returns not found. A separator
// that is the first character is never stripped, so "/x" does not go on to the root.
extern "C" tbs_status_t view_find_stg_dir_root(const char *path) {
    if (path == nullptr || *path == '\0') return TBS_ST_NOT_FOUND;
    if (std::strlen(path) >= view_stg_files::kPathSize) return TBS_ST_FAILED;
    std::string directory = path;
    for (;;) {
        const std::string candidate = directory + "\\" + kDefinitionFile;
        if (unix_nt_access(candidate.c_str(), 0) == 0) return TBS_ST_OK;
        // Permission denied ends the search at once; every other access failure moves up one
        // level.
        if (errno == EACCES) return TBS_ST_NO_PERMISSION;
        const std::size_t separator = directory.find_last_of("/\\");
        if (separator == std::string::npos || separator == 0) return TBS_ST_NOT_FOUND;
        directory.erase(separator);
    }
}
