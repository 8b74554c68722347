// Remote-information data files: the server's files and the local writer.
#include "admproplib/adm_rinfo.h"

#include <cerrno>
#include <cstring>
#include <string>

#include "adm_call.h"
#include "adm_protocol_internal.h"
#include "adm_records.h"
#include "admproplib/adm.h"
#include "admproplib/adm_stg.h"
#include "kssvclib/date.h"
#include "kssvclib/stg.h"
#include "kssvclib/sysutl.h"
#include "ntcompatlib/unix_nt.h"
#include "tbssvclib/tbs_ids.h"
#include "tbssvclib/tbs_msg.h"
#include "viewclilib/view_rinfo.h"
#include "vobstorlib/vob_rinfo.h"

namespace {

const imsg_msg_table_t *catalog() { return _adm_adm_msg_table_adr(); }
const imsg_msg_table_t *tbs_catalog() { return _tbs_cmsg_tbs_msg_table_adr(); }

// Prints the write failure of what was being written; 1001.
tbs_status_t write_failed(const std::string &what) {
    // errno is read here, so this has to run straight after the failed write, before any other
    // call can change it; the caller always gets TBS_ST_FAILED whatever the underlying error was.
    imsg_print(IMSG_ERROR, tbs_catalog(), TBS_MSG_CANT_WRITE, what.c_str(), imsg_strerror(errno));
    return TBS_ST_FAILED;
}

// Writes text whole; false otherwise.
bool put(FILE *file, const std::string &text) {
    // fprintf returns the number of characters written or a negative value, so a short write and
    // an error both give false; the 26-character title line, for example, must report exactly 26.
    return std::fprintf(file, "%s", text.c_str()) == static_cast<int>(text.size());
}

}  // namespace

extern "C" {

// Passes straight to the version-1 protocol call; the times array it hands back is released with
// adm_rinfo_list_free.
tbs_status_t adm_rinfo_list(adm_handle_t *handle, const char *kind, tbs_uuid_t uuid1, tbs_uuid_t uuid2, int *count,
                            int64_t **times) {
    return adm_rinfo_list_V1(handle, kind, uuid1, uuid2, count, times);
}

// Only the array itself is freed, since its int64_t entries own nothing; handle and count are
// unused.
tbs_status_t adm_rinfo_list_free(adm_handle_t * /*handle*/, int /*count*/, int64_t *times) {
    stg_free(times);
    return TBS_ST_OK;
}

tbs_status_t adm_rinfo_open(adm_handle_t *handle, const char *kind, tbs_uuid_t uuid1, tbs_uuid_t uuid2, int64_t time,
                            adm_rinfo_handle_t *rinfo) {
    return adm_rinfo_open_V1(handle, kind, uuid1, uuid2, time, rinfo);
}

// The records handed back own further data, so they must be released with adm_rinfo_get_free
// rather than a plain free.
tbs_status_t adm_rinfo_get(adm_handle_t *handle, adm_rinfo_handle_t rinfo, int most, int *count,
                           adm_rinfo_record_t **records) {
    return adm_rinfo_get_V1(handle, rinfo, most, count, records);
}

// Each of the count records has its owned data released through its XDR routine before the array
// is freed; a null array returns at once.
tbs_status_t adm_rinfo_get_free(adm_handle_t * /*handle*/, int count, adm_rinfo_record_t *records) {
    admx::free_records(count, records, admx::proc(xdr_adm_rinfo_record_t));
    return TBS_ST_OK;
}

tbs_status_t adm_rinfo_close(adm_handle_t *handle, adm_rinfo_handle_t rinfo) { return adm_rinfo_close_V1(handle, rinfo); }

// Opens a writer for the data type in directory and writes the '#' header lines; on success *file
// holds the stream that adm_rinfo_encode_write_record fills and adm_rinfo_encode_close must close,
// and on any failure *file is left untouched.
tbs_status_t adm_rinfo_encode_init(const char *directory, const tbs_uuid_t *type, FILE **file) {
    if (directory == nullptr || type == nullptr || file == nullptr) return TBS_ST_INVALID_ARG;
    const int64_t now = unix_nt_time(nullptr);
    char uuid[TBS_ID_STR_SIZE];
    tbs_uuid_to_str(type, uuid);
    FILE *opened = nullptr;
    // The data type picks the writer: the view space type goes to the view writer, the VOB and DO
    // space types to the VOB writer, and any other type is refused before anything is opened.
    if (tbs_uuid_eq(type, &VIEW_RINFO_VIEW_SPACE)) {
        opened = view_rinfo_open_write(directory, type);
    } else if (tbs_uuid_eq(type, &VOB_RINFO_VOB_SPACE) || tbs_uuid_eq(type, &VOB_RINFO_DO_SPACE)) {
        opened = vob_rinfo_open_write(directory, type);
    } else {
        imsg_print(IMSG_ERROR, catalog(), ADM_MSG_UNKNOWN_DATA_TYPE, uuid);
        return TBS_ST_FAILED;
    }
    if (opened == nullptr) {
        imsg_print_shared(IMSG_ERROR, "adm", tbs_catalog(), TBS_MSG_CANT_OPEN, directory, imsg_strerror(errno));
        return TBS_ST_FAILED;
    }
    // asctime_r needs a buffer of at least 26 bytes; the empty initial value matters only if the
    // conversion does not fill it.
    char date[64] = "";
    const time_t seconds = static_cast<time_t>(now);
    struct tm local{};
    localtime_r(&seconds, &local);
    asctime_r(&local, date);  // 24 characters and a newline
    const char *host = sysutl_myhostname();
    // Each header step runs only while the earlier ones succeeded, and failed_part is updated as
    // each is attempted, so the error names the part that failed.
    bool ok = put(opened, "# Helvane Admin data file\n");
    const char *failed_part = "remote administration file - header";
    if (ok) {
        ok = put(opened, std::string("# Data type: ") + uuid + "\n");
        failed_part = "remote administration file - data type uuid";
    }
    if (ok) std::fprintf(opened, "# host: %s\n", host != nullptr ? host : "");
    if (ok) {
        // No newline is appended because the asctime text already ends with one.
        ok = put(opened, std::string("# ") + date);
        failed_part = "remote administration file - dtm";
    }
    // On failure the stream is closed here, so the caller never receives a half-written header.
    if (!ok) {
        const tbs_status_t status = write_failed(failed_part);
        std::fclose(opened);
        return status;
    }
    *file = opened;
    return TBS_ST_OK;
}

tbs_status_t adm_rinfo_encode_write_record(FILE *file, const adm_rinfo_record_t *record) {
    // Key and value must both be present; a record is written as key:length:value on a single
    // line.
    if (file == nullptr || record == nullptr || record->key == nullptr || record->value == nullptr) {
        return TBS_ST_INVALID_ARG;
    }
    const size_t value_length = std::strlen(record->value);
    const size_t key_length = std::strlen(record->key);
    if (value_length >= ADM_RINFO_VALUE_LIMIT) {
        imsg_print(IMSG_ERROR, catalog(), ADM_MSG_RECORD_TOO_LARGE, static_cast<int>(value_length),
                   ADM_RINFO_VALUE_LIMIT);
        return TBS_ST_FAILED;
    }
    // The key length must be exactly ADM_RINFO_KEY_LENGTH, which keeps every record's prefix the
    // same width.
    if (key_length != ADM_RINFO_KEY_LENGTH) {
        imsg_print(IMSG_ERROR, catalog(), ADM_MSG_RECORD_TOO_LARGE, static_cast<int>(key_length), 3);
        return TBS_ST_FAILED;
    }
    // A newline in either field would split the record over two lines, so it is refused and its
    // offset within the text reported.
    for (const char *text : {record->key, record->value}) {
        if (const char *newline = std::strchr(text, '\n')) {
            imsg_print(IMSG_ERROR, catalog(), ADM_MSG_RECORD_NEWLINE, static_cast<int>(newline - text), text);
            return TBS_ST_FAILED;
        }
    }
    // %04lu zero-pads the value length, so a 7-character value is written with the length field
    // 0007.
    const int written = std::fprintf(file, "%s:%04lu:%s\n", record->key, static_cast<unsigned long>(value_length),
                                     record->value);
    // The expected count is the value length plus 11 fixed characters for key, separators, length
    // field and newline; any other count, including a negative error result, is reported as a
    // failed write naming the key.
    if (written != static_cast<int>(value_length + 11)) {
        return write_failed(std::string("remote administration file - record ") + record->key);
    }
    return TBS_ST_OK;
}

// *file is set to null whether or not the close succeeds, so the caller cannot close the same
// stream twice.
tbs_status_t adm_rinfo_encode_close(FILE **file) {
    if (file == nullptr || *file == nullptr) return TBS_ST_INVALID_ARG;
    if (unix_nt_fclose(*file) != 0) {
        *file = nullptr;
        return write_failed("remote administration file");
    }
    *file = nullptr;
    return TBS_ST_OK;
}

}  // extern "C"
