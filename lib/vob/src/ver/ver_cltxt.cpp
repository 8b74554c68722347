// A version's cleartext: finding it in the element's cleartext pool or having the type
// manager construct it there once; and text written in a view's text mode converted back to
// the stored form.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "../read_frame.h"
#include "kssvclib/fileutl.h"
#include "kssvclib/fileutl_tmpfile.h"
#include "kssvclib/stg.h"
#include "kssvclib/strutl.h"
#include "ntcompatlib/unix_nt.h"
#include "tbssvclib/tbs_ids.h"
#include "ver_internal.h"
#include "vobstorlib/map_hvfs.h"
#include "vobstorlib/obj.h"
#include "vobstorlib/pool.h"
#include "vobstorlib/tsop.h"
#include "vobstorlib/ver.h"
#include "vobstorlib/ver_msg.h"

namespace {

constexpr vob_read::Module kModule{"vob/ver", "lib/vob/ver_n"};
constexpr int kReadable = 4;

// pool_path, a backslash and name into buffer (size bytes); 1084 after an internal error.
tbs_status_t put_path(const char *pool_path, const char *name, size_t size, char *buffer) {
    const tbs_status_t status = utl_concat_pname(pool_path, name, size, buffer);
    if (status != TBS_ST_OK && size > 0) buffer[0] = '\0';
    return status;
}

tbs_status_t copy_into(const char *text, size_t size, char *buffer) {
    if (strutl_cpy_buf(size, buffer, text) == 0) return TBS_ST_OK;
    if (size > 0) buffer[0] = '\0';
    return vob_read::too_long(kModule, __LINE__);
}

// Whether an existing cleartext container can be read: 0 (readable), 1052 (not there), or
// another status after the error naming it.
tbs_status_t test_cleartext(const char *full_path) {
    if (unix_nt_access(full_path, kReadable) == 0) return TBS_ST_OK;
    const int error_number = errno;
    if (error_number == ENOENT) return TBS_ST_NO_SUCH_FILE;
    const tbs_status_t status = tbs_errno2status(error_number);
    imsg_print(IMSG_ERROR, _tbs_cmsg_tbs_msg_table_adr(), TBS_MSG_CANT_ACCESS, full_path, tbs_strerror(status));
    return status;
}

// The preparation of a construction: either buffer names data that is readable already, or
// buffer is empty and record holds a construction with its temporary container made.
tbs_status_t prepare(vob_vob_h_t vobh, tbs_dbid_t version, const tbs_oid_t *oid, tbs_dbid_t element, int relative,
                     const char *suffix, size_t size, char *buffer, ver_cltxt_prep_t *record) {
    constexpr const char *routine = "ver_construct_cltxt_prep_subr";
    vob_read::Level frame(vobh, kModule, routine);
    if (const tbs_status_t status = frame.start(); status != TBS_ST_OK) return status;
    if (size > 0) buffer[0] = '\0';
    *record = ver_cltxt_prep_t{};
    const char *stg = nullptr;
    tbs_oid_t version_oid = oid != nullptr ? *oid : TBS_OID_NULL;
    tbs_dbid_t cltxt_pool = 0;
    tbs_dbid_t eltype = 0;
    int whole_copy = 0;
    db_status_t db_status = DB_OK;
    char cltxt_full[VER_PNAME_SIZE];
    char cltxt_relative[VER_PNAME_SIZE];
    tbs_status_t status = map_get_stg_pname(vobh, &stg);
    if (status == TBS_ST_OK && element == 0) status = map_ver_get_elem(vobh, version, &element);
    if (status == TBS_ST_OK && tbs_oid_eq(&version_oid, &TBS_OID_NULL)) {
        status = map_obj_get_oid(vobh, version, &version_oid);
    }
    if (status == TBS_ST_OK) {
        status = ver_elem_pool(frame.dbh(), element, POOL_KIND_CLEARTEXT, &cltxt_pool, &db_status);
    }
    if (db_status != DB_OK) return frame.fail_db(db_status, __LINE__);
    if (status == TBS_ST_OK)
        status = pool_get_pname(vobh, cltxt_pool, POOL_PNAME_CLIENT, sizeof cltxt_full, cltxt_full);
    if (status == TBS_ST_OK) {
        status = pool_get_pname(vobh, cltxt_pool, POOL_PNAME_RELATIVE, sizeof cltxt_relative, cltxt_relative);
    }
    if (status == TBS_ST_OK) status = map_obj_get_type(vobh, element, &eltype);
    if (status == TBS_ST_OK) status = tsop_uses_wc_mgr(vobh, eltype, &whole_copy);
    if (status != TBS_ST_OK) return frame.fail(status, __LINE__);

    char cltxt_name[VER_PNAME_SIZE] = "";
    if (!whole_copy) {
        if (status = frame.end(); status != TBS_ST_OK) return status;
        int use_hvfs = 0;
        if (status = map_use_hvfs(vobh, &use_hvfs); status != TBS_ST_OK) return status;
        if (use_hvfs) return TBS_ST_NOT_APPLICABLE;
        char full[VER_PNAME_SIZE];
        char relative_path[VER_PNAME_SIZE];
        status = pool_gen_cltxt_container_pname(vobh, cltxt_pool, &version_oid, suffix, sizeof cltxt_name, cltxt_name);
        if (status == TBS_ST_OK) status = put_path(cltxt_full, cltxt_name, sizeof full, full);
        if (status == TBS_ST_OK) status = put_path(cltxt_relative, cltxt_name, sizeof relative_path, relative_path);
        if (status == TBS_ST_OK) status = test_cleartext(full);
        if (status == TBS_ST_OK) return copy_into(relative ? relative_path : full, size, buffer);
        if (status != TBS_ST_NO_SUCH_FILE) return status;
        if (status = frame.start(); status != TBS_ST_OK) return status;
    }

    char src_full[VER_PNAME_SIZE];
    tbs_dbid_t src_pool = 0;
    tbs_fstat_db_t fstat{};
    status = ver_elem_pool(frame.dbh(), element, POOL_KIND_SOURCE, &src_pool, &db_status);
    if (db_status != DB_OK) return frame.fail_db(db_status, __LINE__);
    if (status == TBS_ST_OK) status = pool_get_pname(vobh, src_pool, POOL_PNAME_CLIENT, sizeof src_full, src_full);
    if (status == TBS_ST_OK) {
        status = pool_get_pname(vobh, src_pool, POOL_PNAME_RELATIVE, sizeof record->src_pool_path,
                                record->src_pool_path);
    }
    if (status == TBS_ST_OK) status = obj_get_fstat_db(vobh, element, 0, &fstat);
    if (status == TBS_ST_OK) {
        status = ver_get_container_pname(vobh, version, 1, sizeof record->src_cont_path, record->src_cont_path);
    }
    if (status == TBS_ST_NOT_FOUND) return frame.not_found();
    if (status != TBS_ST_OK) return frame.fail(status, __LINE__);
    if (status = frame.end(); status != TBS_ST_OK) return status;

    int use_source = 0;
    if (status = tsop_construct_ver_prep(vobh, eltype, cltxt_pool, &version_oid, &fstat, &use_source,
                                         sizeof record->mgr_name, record->mgr_name, sizeof record->tmp_cont_name,
                                         record->tmp_cont_name);
        status != TBS_ST_OK) {
        return status;
    }
    if (use_source) {
        return put_path(relative ? record->src_pool_path : src_full, record->src_cont_path, size, buffer);
    }
    record->oid = version_oid;
    record->relative = relative;
    record->cltxt_pool = cltxt_pool;
    std::strcpy(record->cltxt_pool_path, cltxt_relative);
    std::strcpy(record->cltxt_name, cltxt_name);
    return TBS_ST_OK;
}

// Runs the manager for the record: into target (a complete path) when not empty, else the
// temporary container; from source (a complete path) when not empty, else the source
// container. A failure clears the record's cleartext name.
tbs_status_t invoke(const char *stg, const std::string &target, const std::string &source,
                    ver_cltxt_prep_t *record) {
    const std::string target_dir = target.empty() ? std::string(stg) + "\\" + record->cltxt_pool_path : target;
    const std::string source_dir = source.empty() ? std::string(stg) + "\\" + record->src_pool_path : source;
    int source_is_cleartext = 0;
    tbs_status_t status = target_dir.size() < VER_PNAME_SIZE && source_dir.size() < VER_PNAME_SIZE
                              ? TBS_ST_OK
                              : vob_read::too_long(kModule, __LINE__);
    if (status == TBS_ST_OK) {
        status = tsop_construct_ver_invoke(record->mgr_name, source_dir.c_str(),
                                           source.empty() ? record->src_cont_path : "", target_dir.c_str(),
                                           target.empty() ? record->tmp_cont_name : "", &record->oid,
                                           &source_is_cleartext);
    }
    if (status == TBS_ST_OK && source_is_cleartext) {
        // A source override already names the container itself.
        const std::string result = record->relative ? std::string(record->src_pool_path) + "\\" + record->src_cont_path
                                   : source.empty()  ? source_dir + "\\" + record->src_cont_path
                                                     : source;
        if (strutl_cpy_buf(sizeof record->result_path, record->result_path, result.c_str()) != 0) {
            status = vob_read::too_long(kModule, __LINE__);
        }
    }
    if (status != TBS_ST_OK) record->cltxt_name[0] = '\0';
    return status;
}

// The translation of a pool-relative path through the VOB's pool maps joined with leaf, or
// "" when no map applies.
tbs_status_t mapped_path(vob_vob_h_t vobh, const char *pool_path, const char *leaf, std::string *out) {
    out->clear();
    map_poolmaps_t *poolmaps = nullptr;
    char mapped[VER_PNAME_SIZE] = "";
    tbs_status_t status = map_get_poolmaps(vobh, &poolmaps);
    if (status == TBS_ST_OK) status = map_get_pool_mapping(poolmaps, pool_path, sizeof mapped, mapped);
    if (status == TBS_ST_OK && mapped[0] != '\0') *out = std::string(mapped) + "\\" + leaf;
    return status;
}

// The version's cleartext (no text mode): found, or built once.
tbs_status_t construct_cltxt(vob_vob_h_t vobh, tbs_dbid_t version, const tbs_oid_t *oid, tbs_dbid_t element,
                             int relative, size_t size, char *buffer) {
    ver_cltxt_prep_t record;
    if (const tbs_status_t status = prepare(vobh, version, oid, element, relative, nullptr, size, buffer, &record);
        status != TBS_ST_OK || (size > 0 && buffer[0] != '\0')) {
        return status;
    }
    const char *stg = nullptr;
    std::string target;
    std::string source;
    tbs_status_t status = map_get_stg_pname(vobh, &stg);
    if (status == TBS_ST_OK) status = mapped_path(vobh, record.cltxt_pool_path, record.tmp_cont_name, &target);
    if (status == TBS_ST_OK) status = mapped_path(vobh, record.src_pool_path, record.src_cont_path, &source);
    if (status == TBS_ST_OK) {
        status = invoke(stg, target, source, &record);
    } else {
        record.cltxt_name[0] = '\0';
    }
    const tbs_status_t cleaned = ver_construct_cltxt_cleanup(vobh, &record, size, buffer);
    if (status != TBS_ST_OK) {
        if (size > 0) buffer[0] = '\0';
        return status;
    }
    return cleaned;
}

}  // namespace

extern "C" tbs_status_t ver_construct_cltxt_cleanup(vob_vob_h_t vobh, ver_cltxt_prep_t *record, size_t size,
                                                    char *buffer) {
    vob_read::trace_called(kModule, "ver_construct_cltxt_cleanup");
    if (size > 0) buffer[0] = '\0';
    const bool source_is_cleartext = record->result_path[0] != '\0';
    if (const tbs_status_t status = tsop_construct_ver_cleanup(vobh, record->cltxt_pool, &record->oid,
                                                               record->tmp_cont_name,
                                                               source_is_cleartext ? "" : record->cltxt_name);
        status != TBS_ST_OK) {
        return status;
    }
    if (source_is_cleartext) return copy_into(record->result_path, size, buffer);
    char pool_path[VER_PNAME_SIZE];
    if (const tbs_status_t status = pool_get_pname(vobh, record->cltxt_pool,
                                                   record->relative ? POOL_PNAME_RELATIVE : POOL_PNAME_CLIENT,
                                                   sizeof pool_path, pool_path);
        status != TBS_ST_OK) {
        return status;
    }
    return put_path(pool_path, record->cltxt_name, size, buffer);
}

extern "C" tbs_status_t ver_get_data(vob_vob_h_t vobh, tbs_dbid_t version, int relative, size_t size, char *buffer) {
    constexpr const char *routine = "ver_get_data";
    vob_read::trace_called(kModule, routine);
    if (size > 0) buffer[0] = '\0';
    tbs_oid_t oid = TBS_OID_NULL;
    tbs_dbid_t element = 0;
    {
        vob_read::Level frame(vobh, kModule, routine);
        if (const tbs_status_t status = frame.start(); status != TBS_ST_OK) return status;
        tbs_status_t status = map_obj_get_oid(vobh, version, &oid);
        if (status == TBS_ST_OK) status = map_ver_get_elem(vobh, version, &element);
        if (status != TBS_ST_OK) return frame.fail(status, __LINE__);
        if (status = frame.end(); status != TBS_ST_OK) return status;
    }
    const tbs_status_t status = construct_cltxt(vobh, version, &oid, element, relative, size, buffer);
    if (status != TBS_ST_OK && status != TBS_ST_NOT_FOUND) vob_read::trace_failure(kModule, routine, __LINE__, false);
    return status;
}

namespace {

// Writes one converted byte; false on a write error.
bool put(FILE *out, int byte) { return out == nullptr || std::fputc(byte, out) != EOF; }

// One input byte in the mode: written converted (when out is open) and counted.
bool unformat_byte(int byte, tbs_text_mode_t mode, FILE *out, uint64_t *count) {
    switch (mode) {
    case 1:
        if (byte == '\r') return true;
        if (byte == '\n') ++*count;
        return put(out, byte);
    case 2:
        if (byte != '\r') return put(out, byte);
        ++*count;
        return put(out, '\n');
    case 3:
        if (byte != '\n') return put(out, byte);
        ++*count;
        return put(out, '\r') && put(out, '\n');
    default:
        if (byte == '\n') ++*count;
        return true;
    }
}

}  // namespace

extern "C" tbs_status_t ver_unformat_cltxt(const char *path, tbs_text_mode_t mode, uint64_t *line_count,
                                           char **tmp_path) {
    vob_read::trace_called(kModule, "ver_unformat_cltxt");
    *tmp_path = nullptr;
    if (mode > 3) {
        return vob_read::invalid_arg(kModule, "ver_unformat_cltxt", __LINE__);
    }
    FILE *in = unix_nt_fopen(path, "rb");
    if (in == nullptr) return TBS_ST_NOT_FOUND;
    char *tmp = nullptr;
    FILE *out = nullptr;
    if (mode != 0) {
        tmp = static_cast<char *>(stg_malloc(VER_PNAME_SIZE));
        if (tmp == nullptr) {
            unix_nt_fclose(in);
            return TBS_ST_FAILED;
        }
        out = fileutl_tmpfile_ext_binary(nullptr, nullptr, 0, tmp, VER_PNAME_SIZE);
        if (out == nullptr) {
            unix_nt_fclose(in);
            stg_free(tmp);
            return TBS_ST_NOT_FOUND;
        }
    }
    uint64_t count = 0;
    bool written = true;
    for (int byte = std::getc(in); written && byte != EOF; byte = std::getc(in)) {
        written = unformat_byte(byte, mode, out, &count);
    }
    const bool read = std::ferror(in) == 0;
    unix_nt_fclose(in);
    const bool closed = out == nullptr || std::fclose(out) == 0;
    if (!written || !read || !closed) {
        if (tmp != nullptr) {
            (void)fileutl_rm(tmp, 0);
            stg_free(tmp);
        }
        return TBS_ST_IO_ERROR;
    }
    *line_count = count;
    *tmp_path = tmp;
    return TBS_ST_OK;
}
