// A version's cleartext: finding it in the element's cleartext pool or having the type
// manager construct it there once; and text written in a view's text mode converted back to
// the stored form.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "../read_frame.h"
#include "kssvclib/fileutl.h"
#include "kssvclib/fileutl_tmpfile.h"
#include "kssvclib/stg.h"
#include "kssvclib/strutl.h"
#include "ntcompatlib/unix_nt.h"
#include "tbssvclib/tbs_ids.h"
#include "tbssvclib/tbs_names.h"
#include "vobstorlib/elem.h"
#include "ver_internal.h"
#include "vobstorlib/map_hvfs.h"
#include "vobstorlib/obj.h"
#include "vobstorlib/pool.h"
#include "vobstorlib/tsop.h"
#include "vobstorlib/ver.h"
#include "vobstorlib/ver_msg.h"
#include "vobstorlib/vob_xfer.h"

namespace {

// Module identity handed to every vob_read trace and error helper of this file.
constexpr vob_read::Module kModule{"vob/ver", "lib/vob/ver_n"};
// Access mode handed to unix_nt_access when testing an existing cleartext container.
constexpr int kReadable = 4;

// pool_path, a backslash and name into buffer (size bytes); 1084 after an internal error.
tbs_status_t put_path(const char *pool_path, const char *name, size_t size, char *buffer) {
    const tbs_status_t status = utl_concat_pname(pool_path, name, size, buffer);
    // A failure leaves an empty string rather than a partial path; with size 0 nothing is written.
    if (status != TBS_ST_OK && size > 0) buffer[0] = '\0';
    return status;
}

// Copies text whole into buffer; strutl_cpy_buf returns nonzero when it does not fit, and then the
// buffer is emptied and a too-long status reported.
tbs_status_t copy_into(const char *text, size_t size, char *buffer) {
    if (strutl_cpy_buf(size, buffer, text) == 0) return TBS_ST_OK;
    if (size > 0) buffer[0] = '\0';
    return vob_read::too_long(kModule, __LINE__);
}

// Whether an existing cleartext container can be read, by an access test of full_path or,
// when the VOB's data moves through the file server, by its status there under
// relative_path: 0 (readable), 1052 (not there), 1063 (no permission; first test only), or
// another status after the error naming full_path.
tbs_status_t test_cleartext(vob_vob_h_t vobh, int use_hvfs, const char *full_path, const char *relative_path,
                            bool second) {
    tbs_status_t status = TBS_ST_OK;
    // Through the file server only the status of vob_xfer_get_fstat counts; the file status it
    // fills is dropped.
    if (use_hvfs) {
        tbs_fstat_db_t fstat{};
        status = vob_xfer_get_fstat(vobh, relative_path, 1, &fstat);
    } else if (unix_nt_access(full_path, kReadable) != 0) {
        // ENOENT is mapped to TBS_ST_NO_SUCH_FILE so the caller can tell an absent container,
        // which leads to a construction, from other errors.
        status = errno == ENOENT ? TBS_ST_NO_SUCH_FILE : tbs_errno2status(errno);
    }
    if (status == TBS_ST_OK || status == TBS_ST_NO_SUCH_FILE) return status;
    // A refused first test returns quietly so the caller can reprotect and test again; a refusal
    // on the second test is printed like any other error.
    if (status == TBS_ST_NO_PERMISSION && !second) return status;
    imsg_print(IMSG_ERROR, _tbs_cmsg_tbs_msg_table_adr(), TBS_MSG_CANT_ACCESS, full_path, tbs_strerror(status));
    return status;
}

// The common step of a preparation: either buffer names data that is readable already, or
// buffer is empty and, with construct set, record holds a construction with its temporary
// container made (construct 0 only asks whether the source container serves).
tbs_status_t prep_subr(vob_vob_h_t vobh, tbs_dbid_t version, const tbs_oid_t *oid, tbs_dbid_t element, int relative,
                       int construct, const char *suffix, size_t size, char *buffer, ver_cltxt_prep_t *record) {
    // Name under which the frame traces this helper.
    constexpr const char *routine = "ver_construct_cltxt_prep_subr";
    vob_read::Level frame(vobh, kModule, routine);
    if (const tbs_status_t status = frame.start(); status != TBS_ST_OK) return status;
    // The buffer is emptied first, so an empty buffer on success means nothing readable was found.
    if (size > 0) buffer[0] = '\0';
    *record = ver_cltxt_prep_t{};
    const char *stg = nullptr;
    // With no oid given it is looked up from the version, as is the element when it is 0.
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
        // ver_elem_pool reports database failures through db_status, which is checked first so
        // that they reach fail_db instead of fail.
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
    // Any failure of the lookups ends the transaction through fail.
    if (status != TBS_ST_OK) return frame.fail(status, __LINE__);

    char cltxt_name[VER_PNAME_SIZE] = "";
    // When tsop_uses_wc_mgr reports nonzero no existing cleartext is looked for and cltxt_name
    // stays empty.
    if (!whole_copy) {
        // The transaction is closed before the file checks and reopened only when a construction
        // follows, so it is not held during file access or reprotection.
        if (status = frame.end(); status != TBS_ST_OK) return status;
        int use_hvfs = 0;
        if (status = map_use_hvfs(vobh, &use_hvfs); status != TBS_ST_OK) return status;
        char full[VER_PNAME_SIZE];
        char relative_path[VER_PNAME_SIZE];
        // The container name depends on the version's oid and the suffix, so each text mode has a
        // container of its own beside the plain one.
        status = pool_gen_cltxt_container_pname(vobh, cltxt_pool, &version_oid, suffix, sizeof cltxt_name, cltxt_name);
        if (status == TBS_ST_OK) status = put_path(cltxt_full, cltxt_name, sizeof full, full);
        if (status == TBS_ST_OK) status = put_path(cltxt_relative, cltxt_name, sizeof relative_path, relative_path);
        if (status == TBS_ST_OK) status = test_cleartext(vobh, use_hvfs, full, relative_path, false);
        if (status == TBS_ST_NO_PERMISSION) {
            // One reprotection of the container, then a second test.
            status = pool_fix_container_protection(vobh, cltxt_pool, element, nullptr, cltxt_name);
            if (status == TBS_ST_OK) status = test_cleartext(vobh, use_hvfs, full, relative_path, true);
        }
        // A readable container ends the preparation with its path; relative picks the
        // pool-relative form over the client form.
        if (status == TBS_ST_OK) return copy_into(relative ? relative_path : full, size, buffer);
        // Other errors return directly; the transaction is already closed, so no frame call
        // follows.
        if (status != TBS_ST_NO_SUCH_FILE) return status;
        // Only an absent container reopens a transaction for the source-side reads.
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
    // The element's file status is handed to the type manager's preparation.
    if (status == TBS_ST_OK) status = obj_get_fstat_db(vobh, element, 0, &fstat);
    if (status == TBS_ST_OK) {
        status = ver_get_container_pname(vobh, version, 1, sizeof record->src_cont_path, record->src_cont_path);
    }
    // A missing object leaves through frame.not_found, kept apart from failures.
    if (status == TBS_ST_NOT_FOUND) return frame.not_found();
    if (status != TBS_ST_OK) return frame.fail(status, __LINE__);
    if (status = frame.end(); status != TBS_ST_OK) return status;

    int use_source = 0;
    // With construct set the type manager prepares a construction and writes its own name and its
    // temporary container name into the record; otherwise it is only asked whether the source
    // container can serve as cleartext.
    status = construct ? tsop_construct_ver_prep(vobh, eltype, cltxt_pool, &version_oid, &fstat, &use_source,
                                                 sizeof record->mgr_name, record->mgr_name,
                                                 sizeof record->tmp_cont_name, record->tmp_cont_name)
                       : tsop_get_use_src_cont(vobh, eltype, cltxt_pool, &version_oid, &use_source);
    if (status != TBS_ST_OK) return status;
    // When the source container serves, buffer gets its path and the remaining construction fields
    // are not filled in.
    if (use_source) {
        return put_path(relative ? record->src_pool_path : src_full, record->src_cont_path, size, buffer);
    }
    // An inquiry without construction that finds nothing returns success with an empty buffer.
    if (!construct) return TBS_ST_OK;
    record->oid = version_oid;
    record->relative = relative;
    record->cltxt_pool = cltxt_pool;
    // The pool path kept is the relative one; invoke and format join it to the storage pathname.
    std::strcpy(record->cltxt_pool_path, cltxt_relative);
    std::strcpy(record->cltxt_name, cltxt_name);
    return TBS_ST_OK;
}

// The translation of a pool-relative path through the VOB's pool maps joined with leaf, or
// "" when no map applies.
tbs_status_t mapped_path(vob_vob_h_t vobh, const char *pool_path, const char *leaf, std::string *out) {
    // Cleared first, so an empty result means no pool map applies.
    out->clear();
    map_poolmaps_t *poolmaps = nullptr;
    char mapped[VER_PNAME_SIZE] = "";
    tbs_status_t status = map_get_poolmaps(vobh, &poolmaps);
    if (status == TBS_ST_OK) status = map_get_pool_mapping(poolmaps, pool_path, sizeof mapped, mapped);
    // With no mapping the output stays empty, which ver_construct_cltxt_invoke takes as the
    // default place under the storage pathname.
    if (status == TBS_ST_OK && mapped[0] != '\0') *out = std::string(mapped) + "\\" + leaf;
    return status;
}

// A prepared construction not yet cleaned up; on destruction it is cleaned up as failed, so
// that its temporary container goes.
class PendingRecord {
public:
    PendingRecord(vob_vob_h_t vobh, ver_cltxt_prep_t *record) : vobh_(vobh), record_(record) {}
    PendingRecord(const PendingRecord &) = delete;
    PendingRecord &operator=(const PendingRecord &) = delete;
    // An armed record is cleaned up as abandoned: its cltxt_name is emptied first, as invoke,
    // build_plain and format do on failure, so tsop_construct_ver_cleanup gets an empty name; the
    // status is ignored.
    ~PendingRecord() {
        if (!armed_) return;
        record_->cltxt_name[0] = '\0';
        char ignored[VER_PNAME_SIZE];
        (void)ver_construct_cltxt_cleanup(vobh_, record_, sizeof ignored, ignored);
    }
    // Armed once a preparation has filled the record and before any step that can fail.
    void arm() { armed_ = true; }
    // The record's clean-up into buffer; afterwards nothing is left to do.
    tbs_status_t cleanup(size_t size, char *buffer) {
        // Disarmed before the call, so a failing clean-up is not repeated by the destructor.
        armed_ = false;
        return ver_construct_cltxt_cleanup(vobh_, record_, size, buffer);
    }

private:
    vob_vob_h_t vobh_;
    // Not owned: the record belongs to the caller and must outlive this object.
    ver_cltxt_prep_t *record_;
    bool armed_ = false;
};

// Local temporary files of a construction through the file server, removed when it ends.
class LocalFiles {
public:
    LocalFiles() = default;
    LocalFiles(const LocalFiles &) = delete;
    LocalFiles &operator=(const LocalFiles &) = delete;
    // Every file still listed is removed, whether or not the construction succeeded; removal
    // errors are ignored.
    ~LocalFiles() {
        for (const std::string &path : paths_) (void)fileutl_rm(path.c_str(), 2);
    }
    // A new empty file (prefix "ver") into path; 1001 after text 14 when none can be made.
    tbs_status_t make(std::string *path) {
        char made[VER_PNAME_SIZE];
        std::FILE *file = fileutl_tmpfile_ext_binary("ver", nullptr, 0, made, sizeof made);
        if (file == nullptr) {
            imsg_print(IMSG_ERROR, _ver_vob_msg_table_adr(), VER_MSG_NO_TMPFILE, "ver_construct_cltxt",
                       imsg_strerror(errno));
            return TBS_ST_FAILED;
        }
        // The file is closed at once; only its name is used by later steps.
        std::fclose(file);
        // Recorded so the destructor removes it if remove is never called.
        paths_.emplace_back(made);
        *path = made;
        return TBS_ST_OK;
    }
    // A new file holding the storage pathname's bytes, fetched through the file server.
    tbs_status_t fetch(vob_vob_h_t vobh, const std::string &server_path, std::string *path) {
        if (const tbs_status_t status = make(path); status != TBS_ST_OK) return status;
        char local[VER_PNAME_SIZE];
        // vob_xfer_recvfile is given a writable copy of the local name together with its size.
        std::strcpy(local, path->c_str());
        return vob_xfer_recvfile(vobh, server_path.c_str(), sizeof local, local, nullptr);
    }
    // Removes path now, when it is one of these files.
    void remove(const std::string &path) {
        // An empty path names no file, so nothing is removed.
        if (path.empty()) return;
        (void)fileutl_rm(path.c_str(), 2);
        // Every equal entry is dropped from the list so the destructor does not remove the path
        // again.
        std::erase(paths_, path);
    }

private:
    std::vector<std::string> paths_;
};

// The storage pathname of a record's temporary container.
std::string tmp_container(const ver_cltxt_prep_t &record) {
    // The result is storage-relative: it is the destination of vob_xfer_sendfile and, prefixed
    // with the storage pathname, the target of ver_format_cltxt.
    return std::string(record.cltxt_pool_path) + "\\" + record.tmp_cont_name;
}

// Runs the manager for the plain record: through the file server on local copies (the
// written cleartext sent into the temporary container, kept locally in local_target for a
// formatting to follow), otherwise in the storage (or through the pool maps).
tbs_status_t build_plain(vob_vob_h_t vobh, int use_hvfs, bool keep_target, ver_cltxt_prep_t *record,
                         LocalFiles *locals, std::string *local_target) {
    const char *stg = nullptr;
    std::string target;
    std::string source;
    tbs_status_t status = map_get_stg_pname(vobh, &stg);
    if (status == TBS_ST_OK) {
        // Through the file server the target is a new empty local file; otherwise it is the mapped
        // temporary container, or empty so that invoke uses the pool path and temporary name.
        status = use_hvfs ? locals->make(&target)
                          : mapped_path(vobh, record->cltxt_pool_path, record->tmp_cont_name, &target);
    }
    if (status == TBS_ST_OK) {
        // Through the file server the source container is fetched into a local file first;
        // otherwise it is its mapped path, or empty for invoke's default.
        status = use_hvfs ? locals->fetch(vobh, std::string(record->src_pool_path) + "\\" + record->src_cont_path,
                                          &source)
                          : mapped_path(vobh, record->src_pool_path, record->src_cont_path, &source);
    }
    if (status == TBS_ST_OK) status = ver_construct_cltxt_invoke(stg, target.c_str(), source.c_str(), record);
    if (status == TBS_ST_OK && use_hvfs) {
        // The local source copy is no longer needed once the manager has run.
        locals->remove(source);
        // An empty result_path means the manager wrote the cleartext into target, which is then
        // sent into the temporary container.
        if (record->result_path[0] == '\0') {
            status = vob_xfer_sendfile(vobh, target.c_str(), tmp_container(*record).c_str(), nullptr);
        } else if (!record->relative) {
            // The source container itself is the cleartext: its place in the storage, not
            // the local copy that goes now.
            const std::string result = std::string(stg) + "\\" + record->src_pool_path + "\\" + record->src_cont_path;
            if (strutl_cpy_buf(sizeof record->result_path, record->result_path, result.c_str()) != 0) {
                status = vob_read::too_long(kModule, __LINE__);
            }
        }
        // A text mode to follow formats from the local target, so it is kept and handed back
        // instead of fetched again; when the source itself is the cleartext, the local target is
        // removed instead.
        if (keep_target && record->result_path[0] == '\0') {
            *local_target = target;
        } else {
            locals->remove(target);
        }
    }
    // An emptied cltxt_name makes the later clean-up receive an empty name.
    if (status != TBS_ST_OK) record->cltxt_name[0] = '\0';
    return status;
}

// One byte of the stored form written in the mode; false on a write error. Mode 3 reads
// the byte after a carriage return and pushes it back when it is no line feed.
bool format_byte(int byte, tbs_text_mode_t mode, FILE *in, FILE *out) {
    // Mode 1 writes each line feed as carriage return plus line feed, mode 2 as a lone carriage
    // return, mode 3 folds a carriage return followed by a line feed into the line feed; any other
    // mode copies the byte. For example the bytes a, LF, b in mode 1 become a, CR, LF, b.
    switch (mode) {
    case 1:
        if (byte == '\n' && std::fputc('\r', out) == EOF) return false;
        return std::fputc(byte, out) != EOF;
    case 2:
        return std::fputc(byte == '\n' ? '\r' : byte, out) != EOF;
    case 3:
        if (byte == '\r') {
            const int next = std::getc(in);
            if (next == '\n') return std::fputc('\n', out) != EOF;
            // The peeked byte goes back to in so the caller's loop handles it next; EOF is not
            // pushed back.
            if (next != EOF) std::ungetc(next, in);
        }
        return std::fputc(byte, out) != EOF;
    default:
        return std::fputc(byte, out) != EOF;
    }
}

}  // namespace

// Prepares with construct set, so record receives the type manager's construction unless buffer
// already names readable data.
extern "C" tbs_status_t ver_construct_cltxt_prep_suf(vob_vob_h_t vobh, tbs_dbid_t version, const tbs_oid_t *oid,
                                                     tbs_dbid_t element, int relative, const char *suffix,
                                                     size_t size, char *buffer, ver_cltxt_prep_t *record) {
    vob_read::trace_called(kModule, "ver_construct_cltxt_prep_suf");
    return prep_subr(vobh, version, oid, element, relative, 1, suffix, size, buffer, record);
}

extern "C" tbs_status_t ver_construct_cltxt_pname(vob_vob_h_t vobh, tbs_dbid_t version, const tbs_oid_t *oid,
                                                  tbs_dbid_t element, tbs_text_mode_t mode, size_t size,
                                                  char *buffer, int *exists) {
    vob_read::trace_called(kModule, "ver_construct_cltxt_pname");
    *exists = 0;
    ver_cltxt_prep_t record;
    // Mode 0 asks for the plain container, with no suffix.
    const char *suffix = mode != 0 ? tbs_text_mode_to_str(mode) : nullptr;
    // A nonzero mode without a suffix name is rejected as an invalid argument.
    if (mode != 0 && suffix == nullptr) return vob_read::invalid_arg(kModule, "ver_construct_cltxt_pname", __LINE__);
    // Only asks, without constructing, and always in pool-relative form.
    const tbs_status_t status = prep_subr(vobh, version, oid, element, 1, 0, suffix, size, buffer, &record);
    // exists is 1 only when a readable cleartext or a serving source container was found.
    if (status == TBS_ST_OK) *exists = size > 0 && buffer[0] != '\0' ? 1 : 0;
    return status;
}

extern "C" tbs_status_t ver_construct_cltxt_invoke(const char *stg, const char *target, const char *source,
                                                   ver_cltxt_prep_t *record) {
    vob_read::trace_called(kModule, "ver_construct_cltxt_invoke");
    // An empty target or source means the default place: the storage pathname joined with the
    // record's pool path, with the record's container name; a given path is taken as the file
    // itself and gets an empty container name.
    const bool own_target = target == nullptr || target[0] == '\0';
    const bool own_source = source == nullptr || source[0] == '\0';
    const std::string target_dir = own_target ? std::string(stg) + "\\" + record->cltxt_pool_path : target;
    const std::string source_dir = own_source ? std::string(stg) + "\\" + record->src_pool_path : source;
    int source_is_cleartext = 0;
    // Both directories are checked against VER_PNAME_SIZE before the manager runs.
    tbs_status_t status = target_dir.size() < VER_PNAME_SIZE && source_dir.size() < VER_PNAME_SIZE
                              ? TBS_ST_OK
                              : vob_read::too_long(kModule, __LINE__);
    if (status == TBS_ST_OK) {
        status = tsop_construct_ver_invoke(record->mgr_name, source_dir.c_str(),
                                           own_source ? record->src_cont_path : "", target_dir.c_str(),
                                           own_target ? record->tmp_cont_name : "", &record->oid,
                                           &source_is_cleartext);
    }
    // When the manager reports that the source container is the cleartext, result_path records it:
    // storage-relative when the record is relative, else the full source container path.
    if (status == TBS_ST_OK && source_is_cleartext) {
        // A source override already names the container itself.
        const std::string result = record->relative ? std::string(record->src_pool_path) + "\\" + record->src_cont_path
                                   : own_source     ? source_dir + "\\" + record->src_cont_path
                                                    : source_dir;
        if (strutl_cpy_buf(sizeof record->result_path, record->result_path, result.c_str()) != 0) {
            status = vob_read::too_long(kModule, __LINE__);
        }
    }
    // Any failure empties cltxt_name so that the clean-up receives an empty name.
    if (status != TBS_ST_OK) record->cltxt_name[0] = '\0';
    return status;
}

extern "C" tbs_status_t ver_format_cltxt(const char *stg, const char *source, const char *destination,
                                         tbs_text_mode_t mode, ver_cltxt_prep_t *record) {
    vob_read::trace_called(kModule, "ver_format_cltxt");
    // A relative source is taken under the storage pathname.
    const std::string from = fileutl_is_abspn(source) ? std::string(source) : std::string(stg) + "\\" + source;
    std::string to = destination != nullptr && destination[0] != '\0' ? std::string(destination)
                                                                      : std::string(stg) + "\\" + record->cltxt_pool_path;
    // The temporary container name is appended only to the default destination; a given
    // destination already names the file.
    if ((destination == nullptr || destination[0] == '\0') && record->tmp_cont_name[0] != '\0') {
        to += std::string("\\") + record->tmp_cont_name;
    }
    tbs_status_t status = TBS_ST_OK;
    if (from.size() >= VER_PNAME_SIZE || to.size() >= VER_PNAME_SIZE) status = vob_read::too_long(kModule, __LINE__);
    // The output is opened first and the input only when it opened; failing to open either leaves
    // in null and gives TBS_ST_NOT_FOUND.
    FILE *out = status == TBS_ST_OK ? unix_nt_fopen(to.c_str(), "wb") : nullptr;
    FILE *in = out != nullptr ? unix_nt_fopen(from.c_str(), "rb") : nullptr;
    if (status == TBS_ST_OK && in == nullptr) status = TBS_ST_NOT_FOUND;
    if (status == TBS_ST_OK) {
        bool written = true;
        // The loop stops at the first failed write.
        for (int byte = std::getc(in); written && byte != EOF; byte = std::getc(in)) {
            written = format_byte(byte, mode, in, out);
        }
        // A read error counts as an I/O error too.
        if (!written || std::ferror(in) != 0) status = TBS_ST_IO_ERROR;
    }
    if (in != nullptr) unix_nt_fclose(in);
    // A failure on closing the output counts, since buffered bytes are written then; it does not
    // replace an earlier status.
    if (out != nullptr && unix_nt_fclose(out) != 0 && status == TBS_ST_OK) status = TBS_ST_IO_ERROR;
    if (status != TBS_ST_OK) record->cltxt_name[0] = '\0';
    return status;
}

// Gives in buffer the path of the version's cleartext in mode, constructing it when absent. For a
// text element with a mode, the plain cleartext is found or built first and then formatted into
// the moded record's temporary container; other elements get the plain cleartext. Armed
// PendingRecord objects clean up abandoned constructions on every early return, and LocalFiles
// removes local copies.
extern "C" tbs_status_t ver_construct_cltxt(vob_vob_h_t vobh, tbs_dbid_t version, const tbs_oid_t *oid,
                                            tbs_dbid_t element, int relative, tbs_text_mode_t mode, size_t size,
                                            char *buffer) {
    vob_read::trace_called(kModule, "ver_construct_cltxt");
    if (size > 0) buffer[0] = '\0';
    // A zero-size buffer could not hold any path.
    if (size == 0) return vob_read::invalid_arg(kModule, "ver_construct_cltxt", __LINE__);
    tbs_status_t status = TBS_ST_OK;
    if (element == 0) status = ver_get_elem(vobh, version, &element);
    int text = 0;
    // The text test runs only for a nonzero mode; a mode given for a non-text element is ignored
    // and the plain cleartext returned.
    if (status == TBS_ST_OK && mode != 0) status = elem_is_text_file(vobh, element, &text);
    if (status != TBS_ST_OK) return status;
    const char *suffix = text ? tbs_text_mode_to_str(mode) : nullptr;
    if (text && suffix == nullptr) return vob_read::invalid_arg(kModule, "ver_construct_cltxt", __LINE__);

    int use_hvfs = 0;
    if (status = map_use_hvfs(vobh, &use_hvfs); status != TBS_ST_OK) return status;
    ver_cltxt_prep_t plain;
    ver_cltxt_prep_t moded;
    // Both guards exist from the start but clean up only once armed.
    PendingRecord pending_plain(vobh, &plain);
    PendingRecord pending_moded(vobh, &moded);
    LocalFiles locals;
    // The first preparation is for the record that yields the final result: the moded one for a
    // text element.
    ver_cltxt_prep_t *first = text ? &moded : &plain;
    status = prep_subr(vobh, version, oid, element, relative, 1, suffix, size, buffer, first);
    // A nonempty buffer means the cleartext, or a source container that serves, already exists and
    // no construction is needed.
    if (status != TBS_ST_OK || buffer[0] != '\0') return status;
    (text ? pending_moded : pending_plain).arm();

    // Through the file server the plain cleartext is named storage-relative so that it can be
    // fetched.
    const int plain_relative = text && use_hvfs ? 1 : relative;
    char source[VER_PNAME_SIZE] = "";
    if (text) {
        // Preparing the plain record with no suffix either names an existing plain cleartext in
        // source or leaves source empty with a construction prepared.
        status = prep_subr(vobh, version, oid, element, plain_relative, 1, nullptr, sizeof source, source, &plain);
        if (status != TBS_ST_OK) return status;
    }
    std::string local_source;
    if (source[0] == '\0') {
        pending_plain.arm();
        // The plain build keeps its local target only for a text element, where formatting
        // follows.
        status = build_plain(vobh, use_hvfs, text, &plain, &locals, &local_source);
        if (status != TBS_ST_OK) return status;
        // The plain result (the cleartext made, or the source container itself) is what a
        // mode is formatted from.
        status = pending_plain.cleanup(text ? sizeof source : size, text ? source : buffer);
        // For a non-text element the plain result in buffer is final.
        if (status != TBS_ST_OK || !text) return status;
    }

    const char *stg = nullptr;
    if (status = map_get_stg_pname(vobh, &stg); status != TBS_ST_OK) return status;
    std::string destination;
    if (use_hvfs) {
        // A local copy kept by build_plain is reused; otherwise the plain cleartext, named
        // storage-relative, is fetched.
        if (local_source.empty()) status = locals.fetch(vobh, source, &local_source);
        if (status == TBS_ST_OK) status = locals.make(&destination);
        if (status != TBS_ST_OK) return status;
    } else {
        // Without the file server the plain path is used directly; ver_format_cltxt prefixes a
        // relative one with the storage pathname.
        local_source = source;
        destination = std::string(stg) + "\\" + tmp_container(moded);
    }
    // Traced only at verbosity 2 and above when this module's trace is on.
    if (imsg_get_desired_verbosity() >= 2 && imsg_should_trace("vob/ver_cltxt", 2)) {
        imsg_print_shared(IMSG_TRACE, "vob/ver_cltxt", nullptr, IMSG_LITERAL, "source=%s, target=%s\n",
                          local_source.c_str(), destination.c_str());
    }
    status = ver_format_cltxt(stg, local_source.c_str(), destination.c_str(), mode, &moded);
    // Both local files go whether or not formatting succeeded; the formatted file is sent into the
    // moded temporary container only on success.
    if (use_hvfs) {
        locals.remove(local_source);
        if (status == TBS_ST_OK) status = vob_xfer_sendfile(vobh, destination.c_str(), tmp_container(moded).c_str(), nullptr);
        locals.remove(destination);
    }
    if (status != TBS_ST_OK) return status;
    // The moded record's clean-up writes the final path into buffer and disarms its guard.
    return pending_moded.cleanup(size, buffer);
}

// Ends a construction through the type manager and writes the cleartext path into buffer: the
// recorded result_path when the source serves, else the pool path in the record's relative or
// client form joined with cltxt_name.
extern "C" tbs_status_t ver_construct_cltxt_cleanup(vob_vob_h_t vobh, ver_cltxt_prep_t *record, size_t size,
                                                    char *buffer) {
    vob_read::trace_called(kModule, "ver_construct_cltxt_cleanup");
    if (size > 0) buffer[0] = '\0';
    // A nonempty result_path means the source container is the cleartext; the manager then gets an
    // empty name.
    const bool source_is_cleartext = record->result_path[0] != '\0';
    if (const tbs_status_t status = tsop_construct_ver_cleanup(vobh, record->cltxt_pool, &record->oid,
                                                               record->tmp_cont_name,
                                                               source_is_cleartext ? "" : record->cltxt_name);
        status != TBS_ST_OK) {
        return status;
    }
    if (source_is_cleartext) return copy_into(record->result_path, size, buffer);
    char pool_path[VER_PNAME_SIZE];
    // The form of the pool path follows the record's relative flag.
    if (const tbs_status_t status = pool_get_pname(vobh, record->cltxt_pool,
                                                   record->relative ? POOL_PNAME_RELATIVE : POOL_PNAME_CLIENT,
                                                   sizeof pool_path, pool_path);
        status != TBS_ST_OK) {
        return status;
    }
    return put_path(pool_path, record->cltxt_name, size, buffer);
}

// Gives the version's cleartext in mode; the oid and element are read in a transaction of their
// own and handed to ver_construct_cltxt so it need not look them up.
extern "C" tbs_status_t ver_get_data_text_mode(vob_vob_h_t vobh, tbs_dbid_t version, int relative,
                                               tbs_text_mode_t mode, size_t size, char *buffer) {
    constexpr const char *routine = "ver_get_data_text_mode";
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
    const tbs_status_t status = ver_construct_cltxt(vobh, version, &oid, element, relative, mode, size, buffer);
    // An absent object is passed back without a failure trace.
    if (status != TBS_ST_OK && status != TBS_ST_NOT_FOUND) vob_read::trace_failure(kModule, routine, __LINE__, false);
    return status;
}

extern "C" tbs_status_t ver_get_data(vob_vob_h_t vobh, tbs_dbid_t version, int relative, size_t size, char *buffer) {
    vob_read::trace_called(kModule, "ver_get_data");
    // Mode 0 gives the plain cleartext.
    return ver_get_data_text_mode(vobh, version, relative, 0, size, buffer);
}

namespace {

// Writes one converted byte; false on a write error.
bool put(FILE *out, int byte) { return out == nullptr || std::fputc(byte, out) != EOF; }

// One input byte in the mode: written converted (when out is open) and counted.
bool unformat_byte(int byte, tbs_text_mode_t mode, FILE *out, uint64_t *count) {
    // Mode 1 drops every carriage return and counts line feeds, mode 2 writes each carriage return
    // as a counted line feed, mode 3 writes each line feed as carriage return plus line feed and
    // counts it; any other mode only counts line feeds. For example a, CR, LF, b, CR, LF in mode 1
    // becomes a, LF, b, LF with a count of 2.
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

// Converts the file at path from mode back to the stored form into a new temporary file and counts
// its lines; mode 0 only counts and leaves tmp_path null. On success *tmp_path holds the
// stg_malloc'd name of the temporary file; on failure line_count is untouched and tmp_path stays
// null.
extern "C" tbs_status_t ver_unformat_cltxt(const char *path, tbs_text_mode_t mode, uint64_t *line_count,
                                           char **tmp_path) {
    vob_read::trace_called(kModule, "ver_unformat_cltxt");
    *tmp_path = nullptr;
    // Modes above 3 are rejected.
    if (mode > 3) {
        return vob_read::invalid_arg(kModule, "ver_unformat_cltxt", __LINE__);
    }
    FILE *in = unix_nt_fopen(path, "rb");
    // An input that cannot be opened reports TBS_ST_NOT_FOUND.
    if (in == nullptr) return TBS_ST_NOT_FOUND;
    char *tmp = nullptr;
    FILE *out = nullptr;
    if (mode != 0) {
        tmp = static_cast<char *>(stg_malloc(VER_PNAME_SIZE));
        if (tmp == nullptr) {
            unix_nt_fclose(in);
            return TBS_ST_FAILED;
        }
        // The temporary file's name is written into tmp.
        out = fileutl_tmpfile_ext_binary(nullptr, nullptr, 0, tmp, VER_PNAME_SIZE);
        if (out == nullptr) {
            unix_nt_fclose(in);
            stg_free(tmp);
            // A temporary file that cannot be made is also reported as TBS_ST_NOT_FOUND.
            return TBS_ST_NOT_FOUND;
        }
    }
    uint64_t count = 0;
    bool written = true;
    for (int byte = std::getc(in); written && byte != EOF; byte = std::getc(in)) {
        written = unformat_byte(byte, mode, out, &count);
    }
    // Read errors are taken before the input is closed.
    const bool read = std::ferror(in) == 0;
    unix_nt_fclose(in);
    const bool closed = out == nullptr || std::fclose(out) == 0;
    // Any write, read or close failure removes the temporary file and frees its name.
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
