// Classification of replication files and packet information.
#include "fkinfo/fkinfo_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>

#include "fkinfo/fkinfo_msg.h"
#include "fkinfo/fkinfo_selector.h"
#include "fkinfo/fkinfo_shp_order.h"
#include "fkinfo/fkinfo_sync.h"
#include "fkinfo_call_internal.h"
#include "kssvclib/fileutl.h"
#include "kssvclib/strutl.h"
#include "ntcompatlib/unix_nt.h"
#include "tbssvclib/tbs_ids.h"
#include "tbssvclib/tbs_msg.h"

namespace {

using fkinfo::CallTrace;
using fkinfo::trace;

// Name table for the file types, ended by the {0, ""} entry: fkinfo_str_to_int_id stops at the
// first entry whose name is null or empty, so that entry must stay last. Callers reach it through
// fkinfo_file_type_table.
constexpr fkinfo_int_id_name_t kFileTypes[] = {
    {FKINFO_FILE_TYPE_SHIPPING_ORDER, "shorder"},
    {FKINFO_FILE_TYPE_REPLICA_CREATION, "hvcreate"},
    {FKINFO_FILE_TYPE_UPDATE, "hvupdate"},
    {FKINFO_FILE_TYPE_OTHER, "other"},
    {0, ""},
};

// Newest major version of the packet header this library reads.
constexpr int kNewestMajor = FKINFO_HV_PKT_MAJOR_VERSION;

// Message catalog of this library, used for the file-specific messages; generic messages come from
// the tbs catalog instead.
const imsg_msg_table_t *catalog() { return _fkinfo_fkinfo_msg_table_adr(); }

// Owns one stream opened for binary reading and closes it on scope exit unless close() already
// did. Copying is deleted so the stream is closed only once.
class OpenFile {
public:
    // error_ captures errno straight after the open, so the cause can still be reported after
    // later calls have changed errno.
    explicit OpenFile(const char *path) : file_(unix_nt_fopen(path, "rb")), error_(errno) {}
    OpenFile(const OpenFile &) = delete;
    OpenFile &operator=(const OpenFile &) = delete;
    ~OpenFile() {
        if (file_ != nullptr) unix_nt_fclose(file_);
    }
    FILE *get() const { return file_; }
    int error() const { return error_; }
    // Closes now; non-zero with errno set when the close fails.
    int close() {
        // file_ is cleared before the close, so the destructor will not close the same stream a
        // second time.
        FILE *file = file_;
        file_ = nullptr;
        return file != nullptr ? unix_nt_fclose(file) : 0;
    }

private:
    // file_ must stay declared before error_: members initialize in declaration order, and error_
    // has to read errno after the open.
    FILE *file_;
    int error_;
};

// Reads the magic and major version that open a packet; false when the file is shorter.
bool peek_magic_and_major(FILE *file, uint32_t *magic, int32_t *major) {
    // The first eight bytes are read as two big-endian 32-bit words, magic then major. For
    // example, major bytes 00 00 00 05 give 5.
    unsigned char bytes[8];
    const bool read = std::fread(bytes, 1, sizeof bytes, file) == sizeof bytes;
    // The stream is rewound whether or not all eight bytes arrived.
    std::rewind(file);
    if (!read) return false;
    *magic = (uint32_t{bytes[0]} << 24) | (uint32_t{bytes[1]} << 16) | (uint32_t{bytes[2]} << 8) | bytes[3];
    *major = static_cast<int32_t>((uint32_t{bytes[4]} << 24) | (uint32_t{bytes[5]} << 16) |
                                  (uint32_t{bytes[6]} << 8) | bytes[7]);
    return true;
}

// Sets *type to 2 or 3 for a sync packet; leaves it for any other file.
tbs_status_t sam_pkt_check(FILE *file, const char *path, fkinfo_file_type_t *type) {
    // Zero-initialized so that fkinfo_free_hv_pkt_hdr below can be called on every path, including
    // a failed read.
    fkinfo_hv_pkt_header_t header{};
    int major = 0;
    tbs_status_t status = fkinfo_hv_pkt_read_import_header_no_xdr(file, 1, &major, &header);
    // TBS_ST_NO_MEMORY matches neither branch. It stays the status, is reported below and is
    // returned.
    if (status != TBS_ST_OK && status != TBS_ST_NO_MEMORY) {
        // Not a packet this library reads; a packet of a later version is still told so.
        uint32_t magic = 0;
        int32_t peeked_major = 0;
        // Only a file with the packet magic and a major above kNewestMajor gets the too-new
        // message. The status still becomes OK with *type unchanged, so classify goes on to try it
        // as a shipping order.
        if (peek_magic_and_major(file, &magic, &peeked_major) && magic == FKINFO_HV_PKT_MAGIC &&
            peeked_major > kNewestMajor) {
            imsg_print(IMSG_ERROR, catalog(), FKINFO_MSG_PKT_TOO_NEW, path);
        }
        // Any other read failure means "not a packet", not an error.
        status = TBS_ST_OK;
    } else if (status == TBS_ST_OK) {
        trace(4, "%s is a SAM pkt\n", path);
        const fkinfo_file_type_t found = fkinfo_hv_pkt_sync_type_to_file_type(header.sync_type);
        // A readable header whose sync type maps to neither creation nor update is refused with
        // TBS_ST_INVALID_ARG.
        if (found != FKINFO_FILE_TYPE_REPLICA_CREATION && found != FKINFO_FILE_TYPE_UPDATE) {
            imsg_print(IMSG_ERROR, catalog(), FKINFO_MSG_PKT_TOO_NEW, path);
            status = TBS_ST_INVALID_ARG;
        } else {
            *type = found;
            trace(4, "SAM replica %s packet found: %s\n",
                  found == FKINFO_FILE_TYPE_REPLICA_CREATION ? "creation" : "update", path);
        }
    }
    fkinfo_free_hv_pkt_hdr(&header);
    // Every non-OK result is reported under the name fkinfo_sam_pkt_check.
    if (status != TBS_ST_OK) {
        imsg_print(IMSG_ERROR, _tbs_cmsg_tbs_msg_table_adr(), TBS_MSG_CALL_FAILED_PATH, "fkinfo_sam_pkt_check", path,
                   tbs_strerror(status));
    }
    return status;
}

// Sets *type to OTHER first, so each return leaves it defined. It then stats the path, requires a
// regular file, tries the packet check, and only then tries a shipping-order read. A stat failure
// returns the errno-derived status, a non-regular file TBS_ST_NOT_FOUND and an open failure
// TBS_ST_FAILED.
tbs_status_t classify(const char *path, fkinfo_file_type_t *type, int64_t *size) {
    *type = FKINFO_FILE_TYPE_OTHER;
    struct stat facts {};
    if (fileutl_stat(path, &facts) != 0) {
        const tbs_status_t status = tbs_errno2status(errno);
        imsg_print(IMSG_ERROR, catalog(), FKINFO_MSG_CANT_ACCESS, path, tbs_strerror(status));
        return status;
    }
    if (!S_ISREG(facts.st_mode)) {
        imsg_print(IMSG_ERROR, catalog(), FKINFO_MSG_NOT_A_FILE, path);
        return TBS_ST_NOT_FOUND;
    }
    // The size is stored before any content check, so it is known even for files of type OTHER.
    if (size != nullptr) *size = static_cast<int64_t>(facts.st_size);

    tbs_status_t status;
    {
        // This stream is closed at the end of the block. The shipping-order read then gets a fresh
        // stream positioned at the start.
        OpenFile file(path);
        if (file.get() == nullptr) {
            imsg_print(IMSG_ERROR, catalog(), FKINFO_MSG_CANT_OPEN_PKT, path, imsg_strerror(file.error()));
            return TBS_ST_FAILED;
        }
        status = sam_pkt_check(file.get(), path, type);
    }
    // Stops on an error or when the packet check already found a creation or update packet.
    if (status != TBS_ST_OK || *type != FKINFO_FILE_TYPE_OTHER) {
        return status;
    }
    OpenFile file(path);
    if (file.get() == nullptr) {
        imsg_print(IMSG_ERROR, catalog(), FKINFO_MSG_CANT_OPEN_PKT, path, imsg_strerror(file.error()));
        return TBS_ST_FAILED;
    }
    fkinfo_shp_order_t *order = nullptr;
    status = fkinfo_shp_read_order(file.get(), path, &order);
    // The order is destroyed at once; only the read's status decides the type.
    fkinfo_shp_destroy_order(&order);
    if (status == TBS_ST_OK) {
        *type = FKINFO_FILE_TYPE_SHIPPING_ORDER;
        trace(4, "%s is a shp order file\n", path);
    } else if (status == TBS_ST_NOT_FOUND) {
        status = TBS_ST_OK;
    }
    return status;
}

// Zero-filled area allocation of count elements. A count of 0 gives null without allocating. The
// zero fill leaves unfilled pointers null if a later step fails.
template <typename T>
T *area_array(stg_area_t area, std::size_t count) {
    if (count == 0) return nullptr;
    void *block = stg_alloc(area, sizeof(T) * count);
    if (block != nullptr) std::memset(block, 0, sizeof(T) * count);
    return static_cast<T *>(block);
}

// Fills the packet fields of info from header. 0; 1062 when memory runs out.
tbs_status_t fill_from_header(const fkinfo_hv_pkt_header_t &header, stg_area_t area, fkinfo_packet_info_t *info) {
    // A placeholder; read_packet overwrites it with the major that was read.
    info->major_version = 0;
    info->minor_version = header.minor_version;
    info->source_count = 1;
    fkinfo_packet_source_info_t &source = info->sources[0];
    // Every sync type other than replica creation is recorded as an update packet.
    source.packet_type = header.sync_type == FKINFO_HV_PKT_SYNC_REPLICA_CREATION ? FKINFO_PACKET_REPLICA_CREATION
                                                                                 : FKINFO_PACKET_UPDATE;
    fkinfo_new_vob_selector(&header.replica_oid, &header.vob_oid, &source.selector);
    const int rows = header.epoch_rows != nullptr && header.epoch_row_count > 0 ? header.epoch_row_count : 0;
    source.reference.replicas = area_array<fkinfo_replica_reference_t>(area, static_cast<std::size_t>(rows));
    if (rows > 0 && source.reference.replicas == nullptr) return TBS_ST_NO_MEMORY;
    source.reference.count = static_cast<u_int>(rows);
    for (int i = 0; i < rows; ++i) {
        const fkinfo_hv_pkt_epoch_row_t &row = header.epoch_rows[i];
        fkinfo_replica_reference_t &reference = source.reference.replicas[i];
        fkinfo_new_vob_selector(&row.replica_oid, &header.vob_oid, &reference.selector);
        reference.aux_int64 = row.aux_int64;
        reference.epoch = row.epoch;
        reference.epoch2 = row.epoch2;
    }
    info->aux_int = header.aux_int;
    const int targets = header.targets != nullptr && header.target_count > 0 ? header.target_count : 0;
    info->targets = area_array<fkinfo_replica_info_t>(area, static_cast<std::size_t>(targets));
    if (targets > 0 && info->targets == nullptr) return TBS_ST_NO_MEMORY;
    info->target_count = static_cast<u_int>(targets);
    for (int i = 0; i < targets; ++i) {
        fkinfo_new_vob_selector(&header.targets[i].replica_oid, &header.vob_oid, &info->targets[i].selector);
        // A target without a name keeps name1 null from the zero fill.
        if (header.targets[i].replica_name != nullptr) {
            info->targets[i].name1 = stg_area_strdup(area, header.targets[i].replica_name);
            if (info->targets[i].name1 == nullptr) return TBS_ST_NO_MEMORY;
        }
    }
    if (header.aux_string != nullptr) {
        info->aux_string = stg_area_strdup(area, header.aux_string);
        if (info->aux_string == nullptr) return TBS_ST_NO_MEMORY;
    }
    info->log_pkt_uuid = header.log_pkt_uuid;
    info->aux_oid2 = header.aux_oid2;
    info->packet_seq = header.packet_seq;
    info->aux_uint1 = header.aux_uint1;
    info->aux_oid1 = header.aux_oid1;
    info->aux_enum1 = header.aux_enum1;
    info->aux_uint2 = header.aux_uint2;
    info->aux_uint3 = header.aux_uint3;
    info->aux_int2 = header.aux_int2;
    info->aux_enum3 = header.aux_enum3;
    return TBS_ST_OK;
}

// Results go to info->status, not a return value. An open failure gives TBS_ST_FAILED without a
// message.
void read_packet(const char *path, stg_area_t area, fkinfo_packet_info_t *info) {
    OpenFile file(path);
    if (file.get() == nullptr) {
        info->status = TBS_ST_FAILED;
        return;
    }
    fkinfo_hv_pkt_header_t header{};
    int major = 0;
    info->status = fkinfo_hv_pkt_read_import_header_no_xdr(file.get(), 0, &major, &header);
    if (info->status == TBS_ST_OK) {
        info->status = fill_from_header(header, area, info);
        // Set even when fill_from_header ran out of memory. On a failed header read, major_version
        // keeps the 0 from the caller's memset.
        info->major_version = major;
    }
    fkinfo_free_hv_pkt_hdr(&header);
    // A close failure is only a warning; info->status keeps the read result.
    if (file.close() != 0) {
        imsg_print(IMSG_WARNING, _tbs_cmsg_tbs_msg_table_adr(), TBS_MSG_CANT_CLOSE, path, imsg_strerror(errno));
    }
}

// Epoch-row entries of source 0's references (stg_malloc); null for none or no memory.
fkinfo_epoch_row_entry_t *reference_entries(const fkinfo_packet_info_t &info, bool *no_memory) {
    const fkinfo_packet_reference_t &reference = info.sources[0].reference;
    *no_memory = false;
    if (reference.count == 0 || reference.replicas == nullptr) return nullptr;
    auto *entries =
        static_cast<fkinfo_epoch_row_entry_t *>(stg_malloc(sizeof(fkinfo_epoch_row_entry_t) * reference.count));
    if (entries == nullptr) {
        *no_memory = true;
        return nullptr;
    }
    for (u_int i = 0; i < reference.count; ++i) {
        entries[i].epoch = reference.replicas[i].epoch;
        entries[i].entry_int64 = 0;
        entries[i].selector = reference.replicas[i].selector;
    }
    return entries;
}

// Reports 0 when replicas is null, matching the null result of reference_entries.
int reference_count(const fkinfo_packet_info_t &info) {
    const fkinfo_packet_reference_t &reference = info.sources[0].reference;
    return reference.replicas != nullptr ? static_cast<int>(reference.count) : 0;
}

bool is_sync_packet(const fkinfo_packet_info_t *info) {
    // Both comparisons and the epoch-row conversion use only sources[0], so at least one source is
    // required.
    return info != nullptr && info->info_kind == FKINFO_INFO_SYNC_PACKET && info->source_count >= 1;
}

}  // namespace

extern "C" {

const fkinfo_int_id_name_t *fkinfo_file_type_table(void) { return kFileTypes; }

// A null path or type is logged as an internal error before returning TBS_ST_INVALID_ARG.
tbs_status_t fkinfo_get_file_type(const char *path, fkinfo_file_type_t *type) {
    CallTrace call(__func__);
    if (type == nullptr || path == nullptr) {
        LOG_INTERNAL(__func__, "missing argument");
        return TBS_ST_INVALID_ARG;
    }
    return classify(path, type, nullptr);
}

// The return value only covers the arguments and the copy of the path. What happened to the file
// goes in info->status. For example, a directory gives TBS_ST_OK with info_kind NOT_PACKET and
// status TBS_ST_NOT_FOUND.
tbs_status_t fkinfo_get_packet_info(const char *path, stg_area_t area, int caller_tag, fkinfo_packet_info_t *info) {
    CallTrace call(__func__);
    if (path == nullptr || *path == '\0' || area == STG_AREA_NULL || area == STG_AREA_HEAP || info == nullptr) {
        return TBS_ST_INVALID_ARG;
    }
    // Clearing first leaves every pointer in info null, so the fields the later steps never reach
    // are defined.
    std::memset(info, 0, sizeof *info);
    info->path = stg_area_strdup(area, path);
    if (info->path == nullptr) {
        return TBS_ST_NO_MEMORY;
    }
    info->caller_tag = caller_tag;
    info->info_kind = FKINFO_INFO_NOT_PACKET;
    fkinfo_file_type_t type = FKINFO_FILE_TYPE_OTHER;
    info->status = classify(path, &type, &info->size);
    if (info->status != TBS_ST_OK) {
        return TBS_ST_OK;
    }
    if (type == FKINFO_FILE_TYPE_REPLICA_CREATION || type == FKINFO_FILE_TYPE_UPDATE) {
        info->info_kind = FKINFO_INFO_SYNC_PACKET;
        read_packet(path, area, info);
    } else if (type >= 4 && type <= 7) {
        info->info_kind = FKINFO_INFO_OTHER_PACKET;
        info->status = TBS_ST_FAILED;
    }
    return TBS_ST_OK;
}

tbs_status_t fkinfo_packet_targets_include_selector(const fkinfo_packet_info_t *info,
                                                    const fkinfo_selector_t *selector, int *included) {
    CallTrace call(__func__);
    if (info == nullptr || selector == nullptr || included == nullptr) {
        return TBS_ST_INVALID_ARG;
    }
    *included = 0;
    // A null target array or a count of 0 leaves *included at 0; the first match ends the search.
    for (u_int i = 0; info->targets != nullptr && i < info->target_count; ++i) {
        if (fkinfo_selector_eq(&info->targets[i].selector, selector)) {
            *included = 1;
            break;
        }
    }
    return TBS_ST_OK;
}

tbs_status_t fkinfo_hv_packet_info_to_epoch_row(const fkinfo_packet_info_t *info, fkinfo_epoch_row_t *row) {
    CallTrace call(__func__);
    // Creation packets have no epoch row. row->name is never touched here.
    if (row == nullptr || !is_sync_packet(info) || info->sources[0].packet_type == FKINFO_PACKET_REPLICA_CREATION) {
        return TBS_ST_INVALID_ARG;
    }
    bool no_memory = false;
    fkinfo_epoch_row_entry_t *entries = reference_entries(*info, &no_memory);
    if (no_memory) {
        return TBS_ST_NO_MEMORY;
    }
    row->entries = entries;
    // No references gives null entries and a count of 0.
    row->entry_count = entries != nullptr ? reference_count(*info) : 0;
    return TBS_ST_OK;
}

tbs_status_t fkinfo_hv_pkt_header_to_epoch_row(const fkinfo_hv_pkt_header_t *header, const fkinfo_selector_t *local,
                                               fkinfo_epoch_row_t *row) {
    CallTrace call(__func__);
    if (header == nullptr || row == nullptr) {
        return TBS_ST_INVALID_ARG;
    }
    // Negative counts or a null array count as zero rows.
    const int rows = header->epoch_rows != nullptr && header->epoch_row_count > 0 ? header->epoch_row_count : 0;
    fkinfo_epoch_row_entry_t *entries = nullptr;
    if (rows > 0) {
        entries = static_cast<fkinfo_epoch_row_entry_t *>(
            stg_malloc(sizeof(fkinfo_epoch_row_entry_t) * static_cast<std::size_t>(rows)));
        if (entries == nullptr) {
            return TBS_ST_NO_MEMORY;
        }
        for (int i = 0; i < rows; ++i) {
            entries[i].epoch = header->epoch_rows[i].epoch;
            entries[i].entry_int64 = 0;
            fkinfo_new_vob_selector(&header->epoch_rows[i].replica_oid, &header->vob_oid, &entries[i].selector);
        }
    }
    row->name[0] = '\0';
    tbs_oid_t local_replica{};
    // The name is filled only when local is a VOB selector whose replica oid can be read. It comes
    // from the first target with that oid that has a name.
    if (local != nullptr && fkinfo_get_selector_type(local) == FKINFO_COMPONENT_VOB &&
        fkinfo_selector_to_replica_oid(local, &local_replica) == TBS_ST_OK) {
        for (int i = 0; header->targets != nullptr && i < header->target_count; ++i) {
            if (tbs_oid_eq(&header->targets[i].replica_oid, &local_replica) &&
                header->targets[i].replica_name != nullptr) {
                // When the name cannot be copied into row->name, the entries are freed and the row
                // is left empty.
                if (strutl_cpy_buf(sizeof row->name, row->name, header->targets[i].replica_name) != 0) {
                    stg_free(entries);
                    row->name[0] = '\0';
                    return TBS_ST_FAILED;
                }
                break;
            }
        }
    }
    row->entries = entries;
    row->entry_count = rows;
    return TBS_ST_OK;
}

// Orders two update-type sync packets by epoch rows, then by log_pkt_uuid, then by packet_seq,
// giving -1, 0 or 1. Invalid input, creation packets, differing packet types and failures all
// return 0. For example, equal rows and uuids with sequences 4 and 7 give -1.
int fkinfo_compare_pkt_dependencies(const fkinfo_packet_info_t *info1, const fkinfo_packet_info_t *info2) {
    CallTrace call(__func__);
    if (!is_sync_packet(info1) || !is_sync_packet(info2) ||
        info1->sources[0].packet_type == FKINFO_PACKET_REPLICA_CREATION ||
        info1->sources[0].packet_type != info2->sources[0].packet_type) {
        return 0;
    }
    trace(4, "pkt1: %s\npkt2: %s\n", info1->path != nullptr ? info1->path : "",
          info2->path != nullptr ? info2->path : "");
    bool no_memory1 = false;
    bool no_memory2 = false;
    fkinfo_epoch_row_entry_t *entries1 = reference_entries(*info1, &no_memory1);
    fkinfo_epoch_row_entry_t *entries2 = reference_entries(*info2, &no_memory2);
    int relation = FKINFO_EPOCH_ROWS_EQUAL;
    // Starting at TBS_ST_NO_MEMORY makes the allocation-failure path return 0.
    tbs_status_t status = TBS_ST_NO_MEMORY;
    if (!no_memory1 && !no_memory2) {
        status = fkinfo_epoch_row_compare(entries1 != nullptr ? reference_count(*info1) : 0, entries1,
                                          entries2 != nullptr ? reference_count(*info2) : 0, entries2, nullptr,
                                          nullptr, nullptr, &relation);
    } else {
        imsg_print_shared(IMSG_ERROR, fkinfo::kTraceTag, _tbs_cmsg_tbs_msg_table_adr(), TBS_MSG_NO_MEMORY);
    }
    // Both copies are released before the result is picked, whichever way the compare went.
    stg_free(entries1);
    stg_free(entries2);
    if (status != TBS_ST_OK) {
        return 0;
    }
    if (relation == FKINFO_EPOCH_ROWS_BEHIND) return -1;
    if (relation == FKINFO_EPOCH_ROWS_AHEAD) return 1;
    // Only reached when the rows are neither behind nor ahead.
    const int by_uuid = tbs_uuid_cmp(&info1->log_pkt_uuid, &info2->log_pkt_uuid);
    trace(4, "log_pkt_uuid comparison: %d\n", by_uuid);
    if (by_uuid != 0) {
        return by_uuid < 0 ? -1 : 1;
    }
    const int by_sequence = info1->packet_seq < info2->packet_seq ? -1 : info1->packet_seq > info2->packet_seq ? 1 : 0;
    trace(4, "pkt sequence num comparison: %d\n", by_sequence);
    return by_sequence;
}

// Linear search in which the first name matching under strutl_stricoll wins. A miss returns
// TBS_ST_NOT_FOUND with no message; only bad arguments print one.
tbs_status_t fkinfo_str_to_int_id(const fkinfo_int_id_name_t *table, const char *text, int *value) {
    CallTrace call(__func__);
    if (table == nullptr || text == nullptr || *text == '\0' || value == nullptr) {
        fkinfo::print_invalid_argument(__func__);
        return TBS_ST_INVALID_ARG;
    }
    for (const fkinfo_int_id_name_t *entry = table; entry->name != nullptr && entry->name[0] != '\0'; ++entry) {
        if (strutl_stricoll(entry->name, text) == 0) {
            *value = entry->value;
            return TBS_ST_OK;
        }
    }
    return TBS_ST_NOT_FOUND;
}

// A null or empty text is reported by fkinfo_str_to_int_id and its TBS_ST_INVALID_ARG is passed
// on. value is only checked after a match. For example, "hvupdate" stores FKINFO_FILE_TYPE_UPDATE.
tbs_status_t fkinfo_str_to_ship_filetype(const char *text, fkinfo_file_type_t *value) {
    CallTrace call(__func__);
    int found = 0;
    const tbs_status_t status = fkinfo_str_to_int_id(kFileTypes, text, &found);
    if (status == TBS_ST_NOT_FOUND) {
        imsg_print(IMSG_ERROR, catalog(), FKINFO_MSG_BAD_FILE_TYPE);
    } else if (status == TBS_ST_OK) {
        if (value == nullptr) return TBS_ST_INVALID_ARG;
        *value = found;
    }
    return status;
}

}  // extern "C"
