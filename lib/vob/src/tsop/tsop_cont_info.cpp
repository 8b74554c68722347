// Container information: what a manager's "get_cont_info" says a container holds, read from
// its output file into one record in a storage area of its own.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "kssvclib/grow_array.h"
#include "tbssvclib/tbs_ids.h"
#include "tsop_internal.h"
#include "vobstorlib/pool.h"
#include "vobstorlib/tsop.h"

namespace {

using tsop_frame::kTsop;

constexpr const char *kRoutine = "tsop_get_cont_info";
constexpr const char *kWholeCopyManager = "whole_copy";
// Initial size of the storage area that holds the record, its lists and its strings.
constexpr std::size_t kAreaSize = 512;
// Initial capacities of the version and branch pointer lists; both grow through append.
constexpr std::size_t kVersionCapacity = 200;
constexpr std::size_t kBranchCapacity = 100;
// A line with its newline.
constexpr std::size_t kLineMax = 1023;
// This exit code from get_cont_info sends tsop_get_cont_info back to the oid in the container's
// name.
constexpr int kExitNoInfo = 101;
constexpr std::string_view kNil = "NIL";

// The items of one line, split at blanks and tabs.
std::vector<std::string_view> split(std::string_view line) {
    std::vector<std::string_view> items;
    for (std::size_t at = line.find_first_not_of(" \t"); at != std::string_view::npos;) {
        const std::size_t end = line.find_first_of(" \t", at);
        items.push_back(line.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at));
        at = end == std::string_view::npos ? end : line.find_first_not_of(" \t", end);
    }
    return items;
}

// "NIL" gives the null oid and is accepted only where nil_allowed is set.
bool parse_oid(std::string_view item, bool nil_allowed, tbs_oid_t *oid) {
    if (item == kNil) {
        *oid = TBS_OID_NULL;
        return nil_allowed;
    }
    const std::string text(item);
    return tbs_str_to_oid(text.c_str(), oid) == TBS_ST_OK;
}

// Hexadecimal digits (an optional "0x" first) that fit max_digits after leading zeros; "NIL"
// is 0 and sets *nil.
bool parse_hex(std::string_view item, std::size_t max_digits, uint64_t *value, bool *nil) {
    *value = 0;
    if (item == kNil) {
        if (nil != nullptr) *nil = true;
        return true;
    }
    if (item.size() > 2 && item[0] == '0' && (item[1] == 'x' || item[1] == 'X')) item.remove_prefix(2);
    if (item.empty()) return false;
    std::size_t significant = 0;
    for (const char c : item) {
        unsigned digit = 0;
        if (c >= '0' && c <= '9') {
            digit = static_cast<unsigned>(c - '0');
        } else if (c >= 'a' && c <= 'f') {
            digit = static_cast<unsigned>(c - 'a' + 10);
        } else if (c >= 'A' && c <= 'F') {
            digit = static_cast<unsigned>(c - 'A' + 10);
        } else {
            return false;
        }
        if (significant > 0 || digit != 0) ++significant;
        if (significant > max_digits) return false;
        *value = (*value << 4) | digit;
    }
    return true;
}

// The record's storage area with its lists, deleted unless handed to the caller.
class Building {
public:
    Building() = default;
    Building(const Building &) = delete;
    Building &operator=(const Building &) = delete;
    ~Building() {
        if (record_ != nullptr) stg_delete_area(record_->area);
    }

    // record_ is set before the lists are made, so a failed grow_array_create still leaves the
    // destructor to delete the area.
    tbs_status_t create() {
        const stg_area_t area = stg_create_area(kAreaSize);
        if (area == STG_AREA_NULL) return TBS_ST_NO_MEMORY;
        auto *record = static_cast<tsop_cont_info_t *>(stg_alloc(area, sizeof(tsop_cont_info_t)));
        if (record == nullptr) {
            stg_delete_area(area);
            return TBS_ST_NO_MEMORY;
        }
        std::memset(record, 0, sizeof *record);
        record->area = area;
        record_ = record;
        record->vers = static_cast<tsop_ver_info_t **>(grow_array_create(area, sizeof(void *), kVersionCapacity));
        record->branches =
            static_cast<tsop_branch_info_t **>(grow_array_create(area, sizeof(void *), kBranchCapacity));
        return record->vers != nullptr && record->branches != nullptr ? TBS_ST_OK : TBS_ST_NO_MEMORY;
    }
    tsop_cont_info_t *record() const { return record_; }
    tsop_cont_info_t *release() {
        tsop_cont_info_t *record = record_;
        record_ = nullptr;
        return record;
    }

private:
    tsop_cont_info_t *record_ = nullptr;
};

// A zeroed record of the area.
template <class Record>
Record *new_record(stg_area_t area) {
    auto *record = static_cast<Record *>(stg_alloc(area, sizeof(Record)));
    if (record != nullptr) std::memset(record, 0, sizeof(Record));
    return record;
}

template <class Record>
tbs_status_t append(Record **&list, uint32_t &count, Record *record) {
    auto *grown = static_cast<Record **>(grow_array_reserve(list, count + 1));
    if (grown == nullptr) return TBS_ST_NO_MEMORY;
    list = grown;
    list[count++] = record;
    return TBS_ST_OK;
}

// "Malformed ... container info record on line <n>", an internal error, 1001.
tbs_status_t malformed(const char *what, int line_number, int source_line) {
    imsg_print(IMSG_ERROR, _tsop_vob_msg_table_adr(), TSOP_MSG_MALFORMED_CONT_INFO, what, line_number);
    return vob_read::internal_error(kTsop, source_line);
}

// One line of the file into the record; false when an item is missing or unreadable.
bool read_line(const std::vector<std::string_view> &items, tsop_cont_info_t *record, tbs_status_t *status) {
    *status = TBS_ST_OK;
    const std::string_view kind = items[0];
    uint64_t number32 = 0;
    uint64_t number64 = 0;
    bool nil = false;
    if (kind == "E") {
        tsop_elem_info_t element{};
        if (items.size() < 4 || !parse_oid(items[1], false, &element.oid) ||
            !parse_oid(items[2], true, &element.second_oid) || !parse_hex(items[3], 16, &number64, &nil)) {
            return false;
        }
        element.number64 = number64;
        element.state = nil ? TSOP_INFO_STATE_NIL : 0;
        // A later E line overwrites the one element record instead of adding another.
        if (record->elem == nullptr) record->elem = new_record<tsop_elem_info_t>(record->area);
        if (record->elem == nullptr) {
            *status = TBS_ST_NO_MEMORY;
            return true;
        }
        *record->elem = element;
        return true;
    }
    if (kind == "B") {
        tsop_branch_info_t branch{};
        if (items.size() < 6 || !parse_oid(items[1], false, &branch.oid) ||
            !parse_oid(items[2], true, &branch.second_oid) || !parse_oid(items[3], true, &branch.third_oid) ||
            !parse_hex(items[4], 8, &number32, nullptr) || !parse_hex(items[5], 16, &number64, &nil)) {
            return false;
        }
        branch.number = static_cast<uint32_t>(number32);
        branch.number64 = number64;
        branch.state = nil ? TSOP_INFO_STATE_NIL : 0;
        auto *stored = new_record<tsop_branch_info_t>(record->area);
        *status = stored == nullptr ? TBS_ST_NO_MEMORY : append(record->branches, record->branch_count, stored);
        // The parsed branch is copied in only after the pointer has been appended.
        if (*status == TBS_ST_OK) *stored = branch;
        return true;
    }
    // Any other kind is read as V, because the caller has already refused everything except E, B
    // and V.
    tsop_ver_info_t version{};
    if (items.size() < 5 || !parse_oid(items[1], false, &version.oid) || !parse_hex(items[2], 8, &number32, nullptr) ||
        !parse_oid(items[3], true, &version.second_oid) || !parse_hex(items[4], 16, &number64, &nil)) {
        return false;
    }
    version.number = static_cast<uint32_t>(number32);
    version.number64 = number64;
    version.state = nil ? TSOP_INFO_STATE_NIL : 0;
    auto *stored = new_record<tsop_ver_info_t>(record->area);
    *status = stored == nullptr ? TBS_ST_NO_MEMORY : append(record->vers, record->ver_count, stored);
    if (*status == TBS_ST_OK) *stored = version;
    return true;
}

// The one version record of a container without information: the oid its name carries.
tbs_status_t add_named_version(vob_vob_h_t vobh, tbs_dbid_t pool, const char *container, tsop_cont_info_t *record) {
    char manager[TSOP_MGR_NAME_SIZE];
    tbs_oid_t oid{};
    if (const tbs_status_t status =
            pool_crack_source_cont_pname(vobh, pool, container, sizeof manager, manager, &oid, 0, nullptr);
        status != TBS_ST_OK) {
        return status;
    }
    auto *version = new_record<tsop_ver_info_t>(record->area);
    if (version == nullptr) return TBS_ST_NO_MEMORY;
    version->oid = oid;
    return append(record->vers, record->ver_count, version);
}

}  // namespace

// Reads to end of file and stops at the first malformed line or failed allocation. The getline
// buffer is freed on every path. The result needs at least one V line, so an empty file or one
// with only E and B lines fails.
tbs_status_t tsop_read_cont_info(std::FILE *file, const char *file_name, tsop_cont_info_t *record) {
    char *buffer = nullptr;
    std::size_t capacity = 0;
    int line_number = 0;
    tbs_status_t status = TBS_ST_OK;
    for (;;) {
        const ssize_t length = getline(&buffer, &capacity, file);
        if (length < 0) break;
        ++line_number;
        std::string_view line(buffer, static_cast<std::size_t>(length));
        // Measured before the newline is removed, so the newline counts toward kLineMax.
        const bool too_long = line.size() > kLineMax;
        if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
        if (imsg_should_trace(kTsop.tag, 2)) {
            const std::string text(line);
            imsg_print_shared(IMSG_TRACE, kTsop.tag, _tsop_vob_msg_table_adr(), IMSG_LITERAL,
                              "manager info record: %s\n", text.c_str());
        }
        const std::vector<std::string_view> items = split(line);
        if (items.empty()) {
            status = malformed("<empty>", line_number, __LINE__);
            break;
        }
        const std::string_view kind = items[0];
        if (kind != "E" && kind != "B" && kind != "V") {
            status = malformed("<unrecognized>", line_number, __LINE__);
            break;
        }
        // Copied into a string so malformed gets a NUL-terminated name.
        const std::string letter(kind);
        if (too_long || !read_line(items, record, &status)) {
            status = malformed(letter.c_str(), line_number, __LINE__);
            break;
        }
        if (status != TBS_ST_OK) break;
    }
    // errno is saved before free and message printing can change it.
    const int read_error = std::ferror(file) ? errno : 0;
    std::free(buffer);
    if (status != TBS_ST_OK) return status;
    if (read_error != 0) {
        imsg_print(IMSG_ERROR, _tbs_cmsg_tbs_msg_table_adr(), TBS_MSG_CANT_READ, file_name, imsg_strerror(read_error));
        return vob_read::internal_error(kTsop, __LINE__);
    }
    if (record->ver_count == 0) {
        imsg_print(IMSG_ERROR, _tsop_vob_msg_table_adr(), TSOP_MSG_NO_VERSION_INFO, kRoutine);
        return vob_read::internal_error(kTsop, __LINE__);
    }
    return TBS_ST_OK;
}

// whole_copy runs no manager and takes the version from the container's name. For any other
// manager, get_cont_info runs on a readable path into a temporary output file: exit 0 means the
// file is parsed, 101 means the name is used, and any other code is a refusal. *info is set only
// on success; otherwise Building deletes everything.
extern "C" tbs_status_t tsop_get_cont_info(vob_vob_h_t vobh, const char *manager, tbs_dbid_t pool,
                                           const char *container, tsop_cont_info_t **info) {
    vob_read::trace_called(kTsop, kRoutine);
    if (info == nullptr || manager == nullptr || container == nullptr) {
        return vob_read::invalid_arg(kTsop, kRoutine, __LINE__);
    }
    *info = nullptr;
    if (const tbs_status_t status = tsop_frame::refuse_in_transaction(vobh, kRoutine, __LINE__); status != TBS_ST_OK) {
        return status;
    }
    Building building;
    if (const tbs_status_t status = building.create(); status != TBS_ST_OK) return status;
    tsop_cont_info_t *record = building.record();
    // The full pathname is stored in the record and also appears in the trace line.
    char pathname[tsop_frame::kPathSize];
    if (const tbs_status_t status = tsop_get_full_cont_pname(container, vobh, pathname, pool, sizeof pathname);
        status != TBS_ST_OK) {
        return status;
    }
    record->cont_pname = stg_area_strdup(record->area, pathname);
    if (record->cont_pname == nullptr) return TBS_ST_NO_MEMORY;

    bool from_name = std::strcmp(manager, kWholeCopyManager) == 0;
    if (!from_name) {
        tsop_frame::Scratch scratch;
        std::string output;
        std::string input;
        if (const tbs_status_t status = scratch.make_tmpfile("tsop_get_cont_info.", kRoutine, &output);
            status != TBS_ST_OK) {
            return status;
        }
        if (imsg_should_trace(kTsop.tag, 1)) {
            imsg_print_shared(IMSG_TRACE, kTsop.tag, _tsop_vob_msg_table_adr(), IMSG_LITERAL, "%s %s %s %s\n",
                              kRoutine, manager, pathname, output.c_str());
        }
        // A container on another host is read from a copy fetched through the file server.
        if (const tbs_status_t status = scratch.readable(vobh, pool, container, true, false, &input);
            status != TBS_ST_OK) {
            return status;
        }
        tsop_frame::Arguments arguments;
        arguments.add(input).add(output);
        int exit_status = 0;
        if (const tbs_status_t status =
                tsop_frame::run(manager, "get_cont_info", arguments, TSOP_MSG_NO_CONT_INFO, &exit_status);
            status != TBS_ST_OK) {
            return status;
        }
        if (exit_status == kExitNoInfo) {
            from_name = true;
        } else if (exit_status != 0) {
            return tsop_frame::refused(manager, "get_cont_info", exit_status);
        } else {
            std::FILE *file = std::fopen(output.c_str(), "rb");
            if (file == nullptr) {
                imsg_print(IMSG_ERROR, _tbs_cmsg_tbs_msg_table_adr(), TBS_MSG_CANT_OPEN, output.c_str(),
                           imsg_strerror(errno));
                return vob_read::internal_error(kTsop, __LINE__);
            }
            // The file is closed whether or not parsing succeeded.
            const tbs_status_t status = tsop_read_cont_info(file, output.c_str(), record);
            std::fclose(file);
            if (status != TBS_ST_OK) return status;
        }
    }
    if (from_name) {
        if (const tbs_status_t status = add_named_version(vobh, pool, container, record); status != TBS_ST_OK) {
            return status;
        }
    }
    *info = building.release();
    return TBS_ST_OK;
}

// A null pointer or null record is accepted. The area is read before *info is cleared, and
// deleting it frees the record and everything allocated with it.
extern "C" tbs_status_t tsop_info_free(tsop_cont_info_t **info) {
    if (info == nullptr || *info == nullptr) return TBS_ST_OK;
    const stg_area_t area = (*info)->area;
    *info = nullptr;
    stg_delete_area(area);
    return TBS_ST_OK;
}
