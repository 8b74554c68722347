// The rebuild of an element's missing and corrupt source containers: every version gets its
// data again in new containers written by the element's type manager, then the database is
// updated in one write transaction after the element was read again.
#include "ck_rebuild.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "../read_frame.h"
#include "ck_msg.h"
#include "ck_session.h"
#include "dbwirelib/db_directory_procs.h"
#include "dbwirelib/db_event_procs.h"
#include "kssvclib/date.h"
#include "kssvclib/fileutl.h"
#include "kssvclib/fileutl_tmpfile.h"
#include "kssvclib/imsg_prompt.h"
#include "kssvclib/strutl.h"
#include "ntcompatlib/unix_nt.h"
#include "tbssvclib/tbs_fstat.h"
#include "tbssvclib/tbs_ids.h"
#include "tbssvclib/tbs_msg.h"
#include "vobstorlib/elem.h"
#include "vobstorlib/event.h"
#include "vobstorlib/map_db.h"
#include "vobstorlib/obj.h"
#include "vobstorlib/obj_rel.h"
#include "vobstorlib/obj_w.h"
#include "vobstorlib/pool.h"
#include "vobstorlib/utl.h"
#include "vobstorlib/ver.h"

namespace {

// Every tracing check and every vob_read level, error and too-long report in this code is tagged
// with this module.
constexpr vob_read::Module kModule{"vob/ck_elem", "lib/vob/ck_elem_w"};
// Operation code recorded with the modify event that record_events adds to each version that lost
// its data.
constexpr vob_op_t kOpRmver = 16;
// Operation code of the single modify event that record_events adds to the element; that event's
// id goes into session.reconstruction_event.
constexpr vob_op_t kOpReconstruct = 70;
// Size of every local path buffer here; copy_out reports too-long instead of handing back a path
// that does not fit the caller's buffer.
constexpr std::size_t kPathSize = 1024;
// The two pool kinds that ck_elem_fix_ndata_conts checks in turn before any rebuilding starts.
constexpr int kSourcePools = 1;
constexpr int kCleartextPools = 3;
// loss_refused reads a low word equal to this value together with a high word of zero as "no loss
// allowed". Any run without prompts that lost data is then refused.
constexpr uint32_t kUnlimitedLoss = 2147483647;

// Optional callback with an opaque context; update() calls it before it opens the write
// transaction, and only when call is non-null.
struct Hook {
    void (*call)(void *) = nullptr;
    void *context = nullptr;
};
// A function-local static, so the hook is built on first use and shared by every session in the
// process.
Hook &update_hook() {
    static Hook hook;
    return hook;
}

const imsg_msg_table_t *cmsg() { return _ck_cmsg_vob_msg_table_adr(); }
const imsg_msg_table_t *emsg() { return _ck_elem_vob_msg_table_adr(); }
const imsg_msg_table_t *tbs() { return _tbs_cmsg_tbs_msg_table_adr(); }
// True when tracing for kModule's tag is on at the given level. Levels 1 to 3 are used below.
bool tracing(int level) { return imsg_should_trace(kModule.tag, level) != 0; }
// Prints a line end, used to separate blocks of output.
void blank() { imsg_print(IMSG_PLAIN, tbs(), TBS_MSG_LINE_END); }

// The trace names of a store's container status.
const char *cont_status_name(int status) {
    // Used only for the trace line in ck_elem_ver_upd_cont; any status not listed prints as "<?>".
    switch (status) {
    case VER_CONT_UNCHANGED: return "NEITHER";
    case VER_CONT_NEW: return "BOTH";
    case VER_CONT_SHARED: return "Just OLD";
    case VER_CONT_REPLACED: return "Just NEW";
    default: return "<?>";
    }
}

// rebind tells rebuild_versions to fetch and store the version's data again; text is the reason
// shown in traces.
struct VerStatus {
    bool rebind;
    const char *text;
};

// spare[0] carries the check record of a recorded container. Containers without one, such as those
// made by new_container, read as state 0 and so are never bad.
ck_cont_state_t state_of(const elem_info_cont_t *cont) {
    const auto *checked = static_cast<const ck_elem_cont_check_t *>(cont->spare[0]);
    return checked != nullptr ? checked->state : 0;
}
bool bad(const elem_info_cont_t *cont) { return (state_of(cont) & CK_CONT_BROKEN) != 0; }
// Flags a recorded container so that handle_unref_conts later checks whether the database still
// names it; does nothing if there is no check record.
void mark_replaced(elem_info_cont_t *cont) {
    if (auto *checked = static_cast<ck_elem_cont_check_t *>(cont->spare[0]); checked != nullptr) {
        checked->replaced = 1;
    }
}

// Linear search by the original pname among the recorded containers; returns null when none
// matches. update() uses it to reuse an existing row.
const elem_info_cont_t *recorded_named(const ck_rebuild::Rebuild *rb, const char *pname) {
    for (int i = 0; i < rb->info.cont_count; ++i) {
        if (std::strcmp(rb->info.conts[i]->pname, pname) == 0) return rb->info.conts[i];
    }
    return nullptr;
}

tbs_status_t make_ver_checks(ck_rebuild::Rebuild *rb);
VerStatus ver_status(ck_rebuild::Rebuild *rb, const elem_info_ver_t *version);
tbs_status_t check_size(ck_rebuild::Rebuild *rb, elem_info_ver_t *version, const char *path);
tbs_status_t rebuild_versions(ck_rebuild::Rebuild *rb);
void report_ndata(ck_rebuild::Rebuild *rb, const elem_info_ver_t **oldest);
bool loss_refused(ck_rebuild::Rebuild *rb, const elem_info_ver_t *oldest);
tbs_status_t update(ck_rebuild::Rebuild *rb);
tbs_status_t record_events(ck_rebuild::Rebuild *rb, db_db_h_t dbh);
tbs_status_t handle_unref_conts(ck_rebuild::Rebuild *rb);
void remove_temporary(ck_rebuild::Rebuild *rb);
void delete_new_fs_containers(ck_rebuild::Rebuild *rb);

// Runs in one read level and fills rb->checks for each version. The starting container is the
// recorded one, plus the creation time and the id string. Any failure other than a missing create
// event aborts the level.
tbs_status_t make_ver_checks(ck_rebuild::Rebuild *rb) {
    vob_read::Level level(rb->session.vobh, kModule, "ck_elem_fix_ndata_conts");
    if (const tbs_status_t status = level.start(); status != TBS_ST_OK) return status;
    for (int i = 0; i < rb->info.ver_count; ++i) {
        const elem_info_ver_t *version = rb->info.vers[i];
        ck_elem_ver_check_t &record = rb->checks[version];
        // Zeroing resets have_fstat, interesting and replaced, so no stale value carries over into
        // this run.
        std::memset(&record, 0, sizeof record);
        record.current_cont = version->cont;
        vob_event_info_t created{};
        const tbs_status_t found =
            obj_find_event(rb->session.vobh, version->obj.dbid, VOB_EVKIND_CREATE, STG_AREA_HEAP, nullptr, &created);
        if (found == TBS_ST_OK) {
            // The creation time is kept as 32-bit seconds. A version with no create event keeps 0,
            // so report_ndata ranks it as the oldest.
            record.created = static_cast<int32_t>(created.time.tv_sec);
            event_info_free(rb->session.vobh, &created);
        } else if (found != TBS_ST_NOT_FOUND) {
            return level.fail(found, __LINE__);
        }
        if (const tbs_status_t status =
                ver_get_idstr(rb->session.vobh, version->obj.dbid, sizeof record.idstr, record.idstr);
            status != TBS_ST_OK) {
            return level.fail(status, __LINE__);
        }
    }
    return level.end();
}

// Decided in a fixed order: no recorded data, then moved to something has_pname rejects, then bad,
// then force mode. So a bad current container is rebuilt whether or not force_rebind is set.
VerStatus ver_status(ck_rebuild::Rebuild *rb, const elem_info_ver_t *version) {
    const elem_info_cont_t *recorded = version->cont;
    const elem_info_cont_t *current = rb->check(version).current_cont;
    // A version that never had a container has nothing to rebuild.
    if (recorded == nullptr) return {false, "originally no data"};
    // Covers versions that make_ndata bound to the marker, which has_pname rejects. They stay
    // without data and are not retried.
    if (current != recorded && !rb->has_pname(current)) return {false, "rebound now no data"};
    // Tested on the current container, so a version already moved to a container made in this run
    // (state 0) is not rebuilt again.
    if (bad(current)) return {true, "bad container"};
    if (rb->session.force_rebind != 0) {
        if (current == recorded) return {true, "healthy original but force-rebind-mode"};
        return {false, "rebound with data"};
    }
    if (current == recorded) return {false, "healthy original"};
    return {false, "rebound with data"};
}

}  // namespace

// Maps the database's predecessor dbid to the version record in rb->info. Only the root may have
// no predecessor; a missing predecessor anywhere else, or one absent from rb->info, is an internal
// error.
tbs_status_t ck_elem_ver_get_pred_ver(ck_rebuild::Rebuild *rb, const elem_info_ver_t *version, elem_info_ver_t **pred) {
    *pred = nullptr;
    // A version without a dbid cannot be looked up in the database.
    if (version->obj.dbid == 0) return vob_read::internal_error(kModule, __LINE__);
    tbs_dbid_t dbid = 0;
    if (const tbs_status_t status = ver_get_pred_ver(rb->session.vobh, version->obj.dbid, &dbid); status != TBS_ST_OK) {
        return status;
    }
    if (dbid == 0) return rb->is_root(version) ? TBS_ST_OK : vob_read::internal_error(kModule, __LINE__);
    elem_info_obj_t *record = nullptr;
    if (elem_info_get_ver(&rb->info, dbid, &record) != TBS_ST_OK) return vob_read::internal_error(kModule, __LINE__);
    *pred = reinterpret_cast<elem_info_ver_t *>(record);
    return TBS_ST_OK;
}

// The version whose current container holds usable data for the predecessor's successor, and
// the version the database names as holding the predecessor's data.
tbs_status_t ck_elem_ver_get_data_pred_ver(ck_rebuild::Rebuild *rb, elem_info_ver_t *pred, elem_info_ver_t **source,
                                           elem_info_ver_t **data_version) {
    *source = nullptr;
    *data_version = nullptr;
    // The root has no predecessor, so both outputs stay null and rebuild_versions stores the root
    // without a source.
    if (pred == nullptr) return TBS_ST_OK;
    // The inner loop follows data-predecessor links while the candidate has no container of its
    // own. The outer loop stops at a usable, non-bad container, or else steps back one
    // predecessor. Example: P has no container and its data is in Q, Q is bad, and Q's predecessor
    // R is healthy; then source is R and recorded is Q.
    elem_info_ver_t *candidate = pred;
    // Records the first version the walk treats as holding the data; it stays pred when pred
    // itself is usable.
    elem_info_ver_t *recorded = nullptr;
    for (;;) {
        while (candidate->cont == nullptr) {
            tbs_dbid_t holder = 0;
            tbs_dbid_t container = 0;
            if (const tbs_status_t status =
                    ver_get_data_pred_ver(rb->session.vobh, candidate->obj.dbid, &holder, &container);
                status != TBS_ST_OK) {
                return status;
            }
            elem_info_obj_t *record = nullptr;
            // A link to dbid 0 or to a version not loaded in rb->info breaks the chain.
            if (holder == 0 || elem_info_get_ver(&rb->info, holder, &record) != TBS_ST_OK) {
                return vob_read::internal_error(kModule, __LINE__);
            }
            candidate = reinterpret_cast<elem_info_ver_t *>(record);
            if (recorded == nullptr) recorded = candidate;
        }
        const elem_info_cont_t *current = rb->check(candidate).current_cont;
        if ((current == candidate->cont || rb->has_pname(current)) && !bad(current)) break;
        if (recorded == nullptr) recorded = candidate;
        elem_info_ver_t *earlier = nullptr;
        if (const tbs_status_t status = ck_elem_ver_get_pred_ver(rb, candidate, &earlier); status != TBS_ST_OK) {
            return status;
        }
        // Running past the first version without finding usable data is treated as an internal
        // error.
        if (earlier == nullptr) return vob_read::internal_error(kModule, __LINE__);
        candidate = earlier;
    }
    if (recorded == nullptr) recorded = candidate;
    tbs_dbid_t holder = 0;
    tbs_dbid_t container = 0;
    // Cross-check: the database's data holder for pred must be the same version the walk picked as
    // recorded; any mismatch is an internal error.
    if (const tbs_status_t status = ver_get_data_pred_ver(rb->session.vobh, pred->obj.dbid, &holder, &container);
        status != TBS_ST_OK) {
        return status;
    }
    if (holder != recorded->obj.dbid) return vob_read::internal_error(kModule, __LINE__);
    *source = candidate;
    *data_version = recorded;
    return TBS_ST_OK;
}

namespace ck_rebuild {

// Frees the ops info and version table of each alternate, then the re-read element info.
// Containers in new_conts come from session.area and are not freed here.
Rebuild::~Rebuild() {
    for (ck_elem_alt_cont_t *alt : alts) {
        tsop_info_free(&alt->info);
        hash_delete_ht(alt->vers);
    }
    elem_info_free(&fresh);
}

// Binds the version to the marker, which update() writes as container 0, and counts the loss. If
// ver_is_interesting fails, interesting keeps its earlier value, false after make_ver_checks.
void Rebuild::make_ndata(elem_info_ver_t *version) {
    ck_elem_ver_check_t &record = check(version);
    record.current_cont = &marker;
    ++session.ndata_count;
    int found = 0;
    if (ver_is_interesting(session.vobh, version->obj.dbid, 31, &found) == TBS_ST_OK) record.interesting = found != 0;
}

// Returns a zeroed area record whose new_pname aliases its pname. The two names therefore compare
// equal, spare[0] is null, and the record counts as not bad. On allocation failure it returns null
// and callers report no memory.
elem_info_cont_t *Rebuild::new_container(const char *pname) {
    auto *cont = static_cast<elem_info_cont_t *>(stg_alloc(session.area, sizeof(elem_info_cont_t)));
    if (cont == nullptr) return nullptr;
    std::memset(cont, 0, sizeof *cont);
    cont->pname = stg_area_strdup(session.area, pname);
    cont->new_pname = cont->pname;
    // The record is added to new_conts only once its name is set. update() then gives it a row, or
    // the failure path deletes its file.
    if (cont->pname == nullptr) return nullptr;
    // new_conts is the only list that update() and delete_new_fs_containers use to find containers
    // made in this run.
    new_conts.push_back(cont);
    return cont;
}

}  // namespace ck_rebuild

namespace {

// Compares the size stored in the database for the version with the size of the file at path.
// Example: stored 1200 bytes and file 1180 gives a mismatch message with the id string, and
// TBS_ST_FAILED. The setting disable_size_check skips the check.
tbs_status_t check_size(ck_rebuild::Rebuild *rb, elem_info_ver_t *version, const char *path) {
    if (rb->session.disable_size_check != 0) return TBS_ST_OK;
    ck_elem_ver_check_t &record = rb->check(version);
    // The stored fstat is fetched once per version and cached in its check record.
    if (record.have_fstat == 0) {
        if (const tbs_status_t status =
                obj_get_fstat_db(rb->session.vobh, version->obj.dbid, OBJ_LINE_COUNT_STORED, &record.fstat);
            status != TBS_ST_OK) {
            return status;
        }
        record.have_fstat = 1;
    }
    tbs_fstat_db_t found{};
    int error = 0;
    // Follows symlinks; the errno-style error is both printed and turned into a status.
    if (tbs_get_fstat_db(path, TBS_FSTAT_FOLLOW, &found, &error) != 0) {
        imsg_print_shared(IMSG_ERROR, kModule.tag, tbs(), TBS_MSG_CANT_ACCESS, path, imsg_strerror(error));
        return tbs_errno2status(error);
    }
    // Both sizes are widened to signed 64 bits for the comparison and the message.
    const auto expected = static_cast<int64_t>(record.fstat.size);
    const auto size = static_cast<int64_t>(found.size);
    if (expected == size) return TBS_ST_OK;
    imsg_print(IMSG_ERROR, emsg(), CK_ELEM_SIZE_MISMATCH, record.idstr, path, expected, size);
    return TBS_ST_FAILED;
}

// The path copied into the caller's buffer; 1084 when it does not fit.
tbs_status_t copy_out(const char *path, size_t size, char *buffer) {
    // On failure the buffer is emptied, so the caller never uses a partial path.
    if (strutl_cpy_buf(size, buffer, path) == 0) return TBS_ST_OK;
    if (size > 0) buffer[0] = '\0';
    return vob_read::too_long(kModule, __LINE__);
}

}  // namespace

// For whole_copy the container file already is the version's data, so the result is the pool path
// joined with the container name. Other managers write the version into a fresh temporary file,
// and *temporary reports that the caller must delete it. On failure the output path is empty when
// size is above zero.
tbs_status_t ck_elem_construct_version(ck_rebuild::Rebuild *rb, elem_info_ver_t *version, const char *manager,
                                       tbs_dbid_t pool, const char *container, bool *temporary, size_t size,
                                       char *path) {
    *temporary = false;
    if (size > 0) path[0] = '\0';
    char pool_path[kPathSize] = "";
    if (const tbs_status_t status =
            pool_get_pname(rb->session.vobh, pool, POOL_PNAME_CLIENT, sizeof pool_path, pool_path);
        status != TBS_ST_OK) {
        return status;
    }
    char joined[kPathSize] = "";
    if (std::strcmp(manager, "whole_copy") == 0) {
        if (const tbs_status_t status = utl_concat_pname(pool_path, container, sizeof joined, joined);
            status != TBS_ST_OK) {
            return status;
        }
        return copy_out(joined, size, path);
    }
    char made[kPathSize] = "";
    // Only the file's name is needed; the file is closed at once and the manager writes to it by
    // directory and leaf.
    FILE *file = fileutl_tmpfile_ext_binary("ckvob_construct_ver.", nullptr, 0, made, sizeof made);
    if (file == nullptr) {
        imsg_print(IMSG_ERROR, emsg(), CK_ELEM_NO_TMPFILE, imsg_strerror(errno));
        return TBS_ST_FAILED;
    }
    std::fclose(file);
    const std::string tmp = made;
    // Splits the name at the last slash. Example: "/tmp/ckvob_construct_ver.x" gives "/tmp" and
    // "ckvob_construct_ver.x". A name without a slash gives dir ".".
    const std::size_t slash = tmp.find_last_of('/');
    const std::string dir = slash == std::string::npos ? "." : tmp.substr(0, slash);
    const std::string leaf = slash == std::string::npos ? tmp : tmp.substr(slash + 1);
    int source_is_cleartext = 0;
    // A leaf of 256 characters or more is rejected as too long before the manager is invoked.
    tbs_status_t status = leaf.size() < 256 ? tsop_construct_ver_invoke(manager, pool_path, container, dir.c_str(),
                                                                        leaf.c_str(), &version->obj.oid,
                                                                        &source_is_cleartext)
                                            : vob_read::too_long(kModule, __LINE__);
    // The manager reports that the container itself already holds the data as-is. The temporary
    // file is dropped and the container path is returned, and that path is not temporary.
    if (status == TBS_ST_OK && source_is_cleartext != 0) {
        status = utl_concat_pname(pool_path, container, sizeof joined, joined);
        fileutl_rm(tmp.c_str(), 3);
        return status == TBS_ST_OK ? copy_out(joined, size, path) : status;
    }
    if (status == TBS_ST_OK) status = copy_out(tmp.c_str(), size, path);
    // Any failure removes the temporary file, so nothing is left behind once the path is lost.
    if (status != TBS_ST_OK) {
        fileutl_rm(tmp.c_str(), 3);
        return status;
    }
    *temporary = true;
    return TBS_ST_OK;
}

// The alternate is located by ck_elem_ver_find_alt_cont, and NOT_FOUND from that search reaches
// the caller, which then treats the version as lost. NOT_FOUND from building the version out of a
// found alternate is an internal error instead.
tbs_status_t ck_elem_ver_get_alt_data(ck_rebuild::Rebuild *rb, elem_info_ver_t *version, bool *temporary, size_t size,
                                      char *path) {
    *temporary = false;
    if (size > 0) path[0] = '\0';
    ck_elem_alt_cont_t *alt = nullptr;
    if (const tbs_status_t status = ck_elem_ver_find_alt_cont(rb, version, &alt); status != TBS_ST_OK) return status;
    if (tracing(3)) {
        imsg_print(
            IMSG_TRACE, nullptr, IMSG_LITERAL,
            ("getting " + std::string(rb->check(version).idstr) + " from alternate container " + alt->pname + ".\n")
                .c_str());
    }
    const tbs_status_t status =
        ck_elem_construct_version(rb, version, alt->mgr_name, alt->pool, alt->pname, temporary, size, path);
    if (status == TBS_ST_NOT_FOUND) {
        imsg_print(IMSG_ERROR, emsg(), CK_ELEM_NO_ALT_DATA, rb->check(version).idstr, alt->pname);
        return vob_read::internal_error(kModule, __LINE__);
    }
    return status;
}

// Tries three sources in order: a readable data path from the database, an alternate container
// when the recorded one is bad, or rebuilding from the recorded container with the element's
// manager. *ndata is set when a bad container has no alternate.
tbs_status_t ck_elem_ver_get_data(ck_rebuild::Rebuild *rb, elem_info_ver_t *version, bool *temporary, bool *ndata,
                                  size_t size, char *path) {
    *temporary = false;
    *ndata = false;
    if (size > 0) path[0] = '\0';
    const elem_info_cont_t *current = rb->check(version).current_cont;
    // Every version for which ver_status asks a rebind passes this test, so failing it means the
    // caller broke that precondition.
    if (version->cont == nullptr || (current != version->cont && !rb->has_pname(current))) {
        return vob_read::internal_error(kModule, __LINE__);
    }
    char cleartext[kPathSize] = "";
    const tbs_status_t named = ver_get_data_pname_ext(rb->session.vobh, version->obj.dbid, &version->obj.oid,
                                                      rb->session.element, 0, nullptr, sizeof cleartext, cleartext);
    if (named == TBS_ST_NOT_FOUND) return vob_read::internal_error(kModule, __LINE__);
    if (named != TBS_ST_OK) return named;
    tbs_status_t status = TBS_ST_OK;
    // Readable data already on disk is used in place and is not temporary.
    if (unix_nt_access(cleartext, R_OK) == 0) {
        status = copy_out(cleartext, size, path);
    } else if (bad(version->cont)) {
        status = ck_elem_ver_get_alt_data(rb, version, temporary, size, path);
        // No alternate exists, so the version is bound to the marker and reported as lost with an
        // empty path. The caller skips storing it.
        if (status == TBS_ST_NOT_FOUND) {
            rb->make_ndata(version);
            *ndata = true;
            if (size > 0) path[0] = '\0';
            return TBS_ST_OK;
        }
    } else {
        status = ck_elem_construct_version(rb, version, rb->session.mgr_name, rb->info.source_pool,
                                           version->cont->pname, temporary, size, path);
        if (status == TBS_ST_NOT_FOUND) return vob_read::internal_error(kModule, __LINE__);
    }
    if (status != TBS_ST_OK) return status;
    // Remembered so that remove_temporary deletes the file after the store, or on the failure path
    // of ck_elem_rebuild_containers, even if the size check below fails.
    if (*temporary) rb->temporary = path;
    // Every piece of data obtained is size-checked before ck_elem_ver_upd_cont stores it.
    if (const tbs_status_t checked = check_size(rb, version, path); checked != TBS_ST_OK) {
        imsg_print(IMSG_ERROR, cmsg(), CK_CMSG_UNABLE);
        imsg_print(IMSG_ERROR, cmsg(), CK_CMSG_CALL_SUPPORT);
        return checked;
    }
    return TBS_ST_OK;
}

// Stores the data at path as the version's content through the type manager. Only the in-memory
// binding and container names change here; update() later writes the rows. cont_status says
// whether the source's container was shared, replaced or a new one was made, and made holds the
// new name.
tbs_status_t ck_elem_ver_upd_cont(ck_rebuild::Rebuild *rb, tbs_dbid_t pred, const char *path, elem_info_ver_t *source,
                                  elem_info_ver_t *version) {
    // Only the root may be stored without a data source.
    if (source == nullptr && !rb->is_root(version)) return vob_read::internal_error(kModule, __LINE__);
    static const tbs_oid_t kNullOid{};
    // The source's current container may already have been rebuilt in this run, so its new_pname,
    // not its pname, is passed as the base.
    elem_info_cont_t *source_cont = source != nullptr ? rb->check(source).current_cont : nullptr;
    const ck_elem_ver_check_t &record = rb->check(version);
    // The creation time is passed as low and high 32-bit halves.
    const auto created = static_cast<uint64_t>(record.created);
    tbs_fstat_db_t fstat = rb->info.fstat;
    char made[kPathSize] = "";
    int cont_status = 0;
    // A version without a branch record passes the zero oid.
    const tbs_oid_t *branch_oid = version->branch != nullptr ? &version->branch->obj.oid : &kNullOid;
    if (const tbs_status_t status = ver_store_data_upd_cont_tsop(
            rb->session.vobh, &version->obj.oid, &rb->info.element_oid, branch_oid, rb->info.eltype,
            rb->info.source_pool, version->ver_num, static_cast<uint32_t>(created),
            static_cast<uint32_t>(created >> 32), 1, path, pred, source != nullptr ? source->obj.dbid : 0,
            source != nullptr ? &source->obj.oid : &kNullOid, source != nullptr ? source->ver_num : 0,
            source != nullptr && source->branch != nullptr ? &source->branch->obj.oid : &kNullOid,
            source_cont != nullptr ? source_cont->new_pname : "", &fstat, sizeof made, made, &cont_status);
        status != TBS_ST_OK) {
        return status;
    }
    if (tracing(2)) {
        imsg_print(IMSG_TRACE, nullptr, IMSG_LITERAL,
                   (std::string("cont_stat: ") + cont_status_name(cont_status) + ".\n").c_str());
    }
    ck_elem_ver_check_t &bound = rb->check(version);
    switch (cont_status) {
    // The version now reads from the source's container, with no new file.
    case VER_CONT_SHARED:
        if (source_cont == nullptr) return vob_read::internal_error(kModule, __LINE__);
        bound.current_cont = source_cont;
        return TBS_ST_OK;
    // The manager wrote a replacement for the source's container. The source's record is
    // retargeted to the new file, so every version bound to that record follows it.
    case VER_CONT_REPLACED:
        if (source_cont != nullptr) {
            // A new record's file is superseded as well: nothing would refer to it.
            const bool recorded = source_cont->spare[0] != nullptr;
            // A recorded container still under its original name keeps its file for the database,
            // and the version's own recorded container is flagged for the later reference count.
            if (recorded && std::strcmp(source_cont->new_pname, source_cont->pname) == 0) {
                if (version->cont != nullptr) mark_replaced(version->cont);
            } else if (const tbs_status_t status =
                           pool_delete_container(rb->session.vobh, rb->info.source_pool, source_cont->new_pname);
                       status != TBS_ST_OK) {
                return status;
            }
            // update() renames the container's row to this name, because new_pname then differs
            // from pname.
            source_cont->new_pname = stg_area_strdup(rb->session.area, made);
            if (source_cont->new_pname == nullptr) return TBS_ST_NO_MEMORY;
            bound.current_cont = source_cont;
            return TBS_ST_OK;
        }
        // With no source there is nothing to replace, so the result is handled as a new container.
        [[fallthrough]];
    // Makes a record for the new file; update() gives it a database row.
    case VER_CONT_NEW: {
        elem_info_cont_t *cont = rb->new_container(made);
        if (cont == nullptr) return TBS_ST_NO_MEMORY;
        bound.current_cont = cont;
        return TBS_ST_OK;
    }
    // Any other status from the store is an internal error.
    default:
        return vob_read::internal_error(kModule, __LINE__);
    }
}

namespace {

// Deletes the remembered temporary file, warns only when it exists but cannot be removed, and
// always forgets the name.
void remove_temporary(ck_rebuild::Rebuild *rb) {
    if (rb->temporary.empty()) return;
    if (fileutl_rm(rb->temporary.c_str(), 3) != 0 && errno != ENOENT) {
        imsg_print(IMSG_WARNING, emsg(), CK_ELEM_CANT_REMOVE_TMP, rb->temporary.c_str());
    }
    rb->temporary.clear();
}

// Handles the versions in rb->info.vers order: predecessor, data source, decision, optional
// optimized rebind, data fetch, store. On the first error it returns at once, leaving earlier
// bindings and files for the caller's failure path.
tbs_status_t rebuild_versions(ck_rebuild::Rebuild *rb) {
    for (int i = 0; i < rb->info.ver_count; ++i) {
        elem_info_ver_t *version = rb->info.vers[i];
        const char *idstr = rb->check(version).idstr;
        elem_info_ver_t *pred = nullptr;
        if (const tbs_status_t status = ck_elem_ver_get_pred_ver(rb, version, &pred); status != TBS_ST_OK) {
            return status;
        }
        elem_info_ver_t *source = nullptr;
        elem_info_ver_t *data_version = nullptr;
        if (const tbs_status_t status = ck_elem_ver_get_data_pred_ver(rb, pred, &source, &data_version);
            status != TBS_ST_OK) {
            return status;
        }
        const VerStatus before = ver_status(rb, version);
        if (tracing(1)) {
            imsg_print(IMSG_TRACE, nullptr, IMSG_LITERAL,
                       (std::string(before.rebind ? "REBUILDING" : "OK") + " (" + before.text + ") " + idstr + "\n")
                           .c_str());
        }
        // Versions that need no rebind keep their current binding.
        if (!before.rebind) continue;
        // One progress dot per rebuilt version when not tracing.
        if (!tracing(1)) imsg_print(IMSG_NOTE, nullptr, IMSG_LITERAL, ".");
        // Unless force_rebind is set, a cheaper rebind is tried first; a nonzero done means the
        // version is finished without fetching data.
        if (rb->session.force_rebind == 0) {
            int done = 0;
            if (const tbs_status_t status = ck_elem_try_optimized_rebind(rb, version, source, &done);
                status != TBS_ST_OK) {
                return status;
            }
            if (done != 0) continue;
        }
        // Traces when the walk had to skip past the container the database names.
        if (source != data_version && tracing(1)) {
            imsg_print_shared(IMSG_TRACE, kModule.tag, emsg(), CK_ELEM_PRED_CHANGED, idstr);
            imsg_print_shared(IMSG_TRACE_CONTINUATION, kModule.tag, emsg(), CK_ELEM_PRED_REPLACED,
                              rb->check(data_version).idstr, rb->check(source).idstr);
        }
        char path[kPathSize] = "";
        // Version 0 with no source, or whose source is its own predecessor, is stored with an
        // empty path and no data fetched.
        if (version->ver_num != 0 || (source != nullptr && source != pred)) {
            bool temporary = false;
            bool ndata = false;
            if (const tbs_status_t status = ck_elem_ver_get_data(rb, version, &temporary, &ndata, sizeof path, path);
                status != TBS_ST_OK) {
                return status;
            }
            // make_ndata already bound the version to the marker, so nothing is stored.
            if (ndata) continue;
        }
        const tbs_status_t stored =
            ck_elem_ver_upd_cont(rb, pred != nullptr ? pred->obj.dbid : 0, path, source, version);
        // The temporary file goes before any error returns, so a failed store leaves no file
        // behind.
        remove_temporary(rb);
        if (stored != TBS_ST_OK) return stored;
        if (tracing(1)) {
            const VerStatus after = ver_status(rb, version);
            imsg_print(IMSG_TRACE, nullptr, IMSG_LITERAL,
                       (std::string(after.rebind ? "*** still needs rebinding ???" : "Rebound") + " (" + after.text +
                        ")\n")
                           .c_str());
        }
    }
    return TBS_ST_OK;
}

// The versions that lost their data, the interesting ones among them and the oldest.
void report_ndata(ck_rebuild::Rebuild *rb, const elem_info_ver_t **oldest) {
    *oldest = nullptr;
    // Prints nothing and leaves *oldest null when no version lost its data.
    if (rb->session.ndata_count <= 0) return;
    int had_container = 0;
    // Versions with a recorded container form the total in the summary line.
    for (int i = 0; i < rb->info.ver_count; ++i) had_container += rb->info.vers[i]->cont != nullptr ? 1 : 0;
    blank();
    imsg_print(IMSG_PLAIN, emsg(), CK_ELEM_NDATA_SUMMARY, rb->session.ndata_count, had_container);
    int interesting = 0;
    int lost = 0;
    char when[DATE_FMT_TOKEN_DATE_TIME_SIZE] = "";
    for (int i = 0; i < rb->info.ver_count; ++i) {
        const elem_info_ver_t *version = rb->info.vers[i];
        const ck_elem_ver_check_t &record = rb->check(version);
        // Lost means it had a recorded container but is now bound to something has_pname rejects,
        // as make_ndata does.
        if (version->cont == nullptr || rb->has_pname(record.current_cont)) continue;
        ++lost;
        interesting += record.interesting;
        imsg_print(IMSG_PLAIN, emsg(), CK_ELEM_NDATA_LINE, date_fmt_token_date_time(record.created, when),
                   record.idstr, record.interesting != 0 ? "(\"interesting\" version)" : "");
        // The oldest is the smallest creation time, and ties keep the earlier version. Versions
        // with no create event (time 0) therefore win.
        if (*oldest == nullptr || record.created < rb->check(*oldest).created) *oldest = version;
    }
    imsg_print(IMSG_PLAIN, emsg(), CK_ELEM_NDATA_INTERESTING, interesting);
    // The oldest loss is repeated on its own only when more than one version was lost.
    if (lost > 1) {
        const ck_elem_ver_check_t &record = rb->check(*oldest);
        imsg_print(IMSG_PLAIN, emsg(), CK_ELEM_OLDEST_NDATA);
        imsg_print(IMSG_PLAIN, emsg(), CK_ELEM_NDATA_LINE, date_fmt_token_date_time(record.created, when),
                   record.idstr, "");
    }
}

// The data-loss policy of a run without questions.
bool loss_refused(ck_rebuild::Rebuild *rb, const elem_info_ver_t *oldest) {
    // The policy applies only to runs without prompts that lost data; interactive runs ask the
    // user instead.
    if (rb->session.ndata_count <= 0 || rb->session.no_prompt == 0) return false;
    bool refused = false;
    if (rb->session.loss_limit_low == kUnlimitedLoss && rb->session.loss_limit_high == 0) {
        blank();
        imsg_print(IMSG_PLAIN, cmsg(), CK_CMSG_NO_LOSS_ALLOWED);
        refused = true;
    } else {
        bool later_versions = false;
        bool one_kept = false;
        for (int i = 0; i < rb->info.ver_count; ++i) {
            const elem_info_ver_t *version = rb->info.vers[i];
            // Version 0 is ignored when deciding whether every later version lost its data.
            if (version->ver_num == 0) continue;
            later_versions = true;
            if (version->cont != nullptr && rb->has_pname(rb->check(version).current_cont)) one_kept = true;
        }
        // The limit is built from the high and low 32-bit words and compared with creation
        // seconds. Example: high 0 and low 1000 give 1000, and an oldest loss created at 900 is
        // refused.
        const int64_t limit = static_cast<int64_t>((static_cast<uint64_t>(rb->session.loss_limit_high) << 32) |
                                                   rb->session.loss_limit_low);
        // Losing every later version is refused whatever the time limit.
        if (later_versions && !one_kept) {
            blank();
            imsg_print(IMSG_PLAIN, cmsg(), CK_CMSG_ALL_LOST);
            refused = true;
        } else if (oldest != nullptr && rb->check(oldest).created < limit) {
            char when[DATE_FMT_TOKEN_DATE_TIME_SIZE] = "";
            blank();
            imsg_print(IMSG_PLAIN, cmsg(), CK_CMSG_LOSS_BEFORE_LIMIT, date_fmt_token_date_time(limit, when));
            refused = true;
        }
    }
    // Refusal disables the fix, so the caller prints fix-disabled and skips the update.
    if (refused) rb->session.fix_disabled = 1;
    return refused;
}

// Adds events through the session handle using the current event info; dbh is not used. Each lost
// version gets an rmver event, and the element gets one reconstruct event whose id is kept in
// session.reconstruction_event.
tbs_status_t record_events(ck_rebuild::Rebuild *rb, db_db_h_t dbh) {
    (void)dbh;
    vob_event_info_t event{};
    if (const tbs_status_t status = event_info_get_curr(rb->session.vobh, rb->session.area, &event);
        status != TBS_ST_OK)
        return status;
    std::string rmver = ck_session::catalog_text(emsg(), CK_ELEM_RMVER_COMMENT);
    // Catalog text ends in a newline, which is trimmed before the text is used as a comment.
    if (!rmver.empty() && rmver.back() == '\n') rmver.pop_back();
    std::string comment;
    if (rb->session.ndata_count < 1) {
        comment = ck_session::catalog_text(emsg(), CK_ELEM_ALL_RECOVERED);
    } else {
        comment = ck_session::catalog_text(emsg(), CK_ELEM_LOST_HEAD, rb->session.ndata_count);
        std::string oids;
        for (int i = 0; i < rb->info.ver_count; ++i) {
            const elem_info_ver_t *version = rb->info.vers[i];
            const ck_elem_ver_check_t &record = rb->check(version);
            if (version->cont == nullptr || rb->has_pname(record.current_cont)) continue;
            // The same event record is reused, with its comment pointed at rmver, which lives
            // until the function returns.
            event.comment = const_cast<char *>(rmver.c_str());
            if (const tbs_status_t status =
                    obj_add_event(rb->session.vobh, version->obj.dbid, VOB_EVKIND_MODIFY, kOpRmver, 0, &event, nullptr);
                status != TBS_ST_OK) {
                return status;
            }
            comment += ck_session::catalog_text(
                emsg(), record.interesting != 0 ? CK_ELEM_LOST_INTERESTING : CK_ELEM_LOST_LINE, record.idstr);
            char text[TBS_ID_STR_SIZE] = "";
            // Oid lines are collected apart so that they follow the tail text.
            oids += ck_session::catalog_text(tbs(), TBS_MSG_TEXT_LINE, tbs_oid_to_str(&version->obj.oid, text));
        }
        comment += ck_session::catalog_text(emsg(), CK_ELEM_LOST_TAIL) + oids;
    }
    // The last line's newline is dropped before the element event is written.
    if (!comment.empty() && comment.back() == '\n') comment.pop_back();
    event.comment = const_cast<char *>(comment.c_str());
    return obj_add_event(rb->session.vobh, rb->session.element, VOB_EVKIND_MODIFY, kOpReconstruct, 0, &event,
                         &rb->session.reconstruction_event);
}

// The database update: the element read again and compared, then container names, new
// containers, version bindings and events in one write transaction.
tbs_status_t update(ck_rebuild::Rebuild *rb) {
    // Steps run in a fixed order: re-read and compare, rename rows, create rows, rebind versions,
    // add events, commit, then clean up outside the transaction.
    imsg_print(IMSG_PLAIN, emsg(), CK_ELEM_UPDATING);
    // The hook runs before the write transaction opens.
    if (update_hook().call != nullptr) update_hook().call(update_hook().context);
    vob_read::Level level(rb->session.vobh, kModule, "ck_elem_rebuild_containers");
    if (const tbs_status_t status = level.start_write(); status != TBS_ST_OK) return status;
    tbs_dbid_t main_branch = 0;
    if (const tbs_status_t status = elem_get_main_branch(rb->session.vobh, rb->session.element, &main_branch);
        status != TBS_ST_OK) {
        return level.fail(status, __LINE__);
    }
    if (const tbs_status_t status =
            elem_get_elem_info(rb->session.vobh, rb->session.element, 15, &main_branch, 1, nullptr, 0, 1, &rb->fresh);
        status != TBS_ST_OK) {
        return level.fail(status, __LINE__);
    }
    // A zero source pool in the re-read copy is looked up before the comparison below.
    if (rb->fresh->source_pool == 0) {
        if (const tbs_status_t status =
                elem_get_pool(rb->session.vobh, rb->session.element, ELEM_POOL_SOURCE, &rb->fresh->source_pool);
            status != TBS_ST_OK) {
            return level.fail(status, __LINE__);
        }
    }
    // A nonzero result means the element changed since it was checked. The transaction fails with
    // RETRY and nothing is written.
    if (elem_info_equal(rb->fresh, &rb->info) != 0) {
        imsg_print(IMSG_ERROR, emsg(), CK_ELEM_MODIFIED);
        return level.fail(TBS_ST_RETRY, __LINE__);
    }
    // ck_elem_cont_set_pnames
    for (int i = 0; i < rb->info.cont_count; ++i) {
        const elem_info_cont_t *cont = rb->info.conts[i];
        // Only containers that ck_elem_ver_upd_cont retargeted have their row renamed.
        if (std::strcmp(cont->new_pname, cont->pname) == 0) continue;
        if (const db_status_t db = db_container_set_pname(level.dbh(), cont->dbid, cont->new_pname); db != DB_OK) {
            return level.fail_db(db, __LINE__);
        }
    }
    // ck_elem_create_new_containers
    for (elem_info_cont_t *cont : rb->new_conts) {
        // A new file under the name of a lost container takes over its row.
        if (const elem_info_cont_t *same = recorded_named(rb, cont->new_pname); same != nullptr) {
            // The existing row's dbid is reused, so no duplicate row is made for that name.
            cont->dbid = same->dbid;
            continue;
        }
        db_dbid_t dbid = 0;
        // The new dbid is stored on the record; the binding loop below depends on it, so it must
        // run after this loop.
        if (const db_status_t db = db_container_create(level.dbh(), cont->new_pname, &dbid); db != DB_OK) {
            return level.fail_db(db, __LINE__);
        }
        cont->dbid = dbid;
    }
    // ck_elem_ver_set_containers
    for (int i = 0; i < rb->info.ver_count; ++i) {
        elem_info_ver_t *version = rb->info.vers[i];
        const elem_info_cont_t *current = rb->check(version).current_cont;
        // Unchanged bindings are skipped; the marker binds the version to container 0.
        if (current == version->cont) continue;
        if (const db_status_t db =
                db_ver_set_container(level.dbh(), version->obj.dbid, current == &rb->marker ? 0 : current->dbid);
            db != DB_OK) {
            return level.fail_db(db, __LINE__);
        }
        // The old container is flagged so handle_unref_conts checks whether any row still names
        // it.
        if (version->cont != nullptr) mark_replaced(version->cont);
    }
    if (const tbs_status_t status = record_events(rb, level.dbh()); status != TBS_ST_OK) {
        return level.fail(status, __LINE__);
    }
    // State 1 means the commit was attempted and its outcome may be unknown;
    // ck_elem_was_reconstructed then looks for the event.
    rb->session.update_state = 1;
    if (const tbs_status_t status = level.end(); status != TBS_ST_OK) return status;
    // State 2 means committed, which also stops the failure path from deleting new files.
    rb->session.update_state = 2;
    rb->session.fixed_missing = rb->session.missing_count;
    // After the commit all missing containers count as fixed and the broken bit leaves the final
    // mask.
    rb->session.final_mask &= ~CK_CONT_BROKEN;
    imsg_print(IMSG_PLAIN, emsg(), CK_ELEM_CLEANING_UP);
    // Cleanup runs after the commit; its failure returns an error, yet update_state 2 makes the
    // caller report the database as updated.
    if (const tbs_status_t status = handle_unref_conts(rb); status != TBS_ST_OK) return status;
    imsg_print(IMSG_PLAIN, emsg(), CK_ELEM_DB_UPDATED);
    return TBS_ST_OK;
}

// Alternates nobody references go to lost+found; replaced containers the database no longer
// names are counted.
tbs_status_t handle_unref_conts(ck_rebuild::Rebuild *rb) {
    // Alternates are moved only when bit 0x4 of the session flags is set.
    if ((rb->session.flags & 0x4u) != 0) {
        bool announced = false;
        for (ck_elem_alt_cont_t *alt : rb->alts) {
            int referenced = 0;
            if (const tbs_status_t status = ck_utl_cont_is_referenced(rb->session.vobh, alt->pname, &referenced);
                status != TBS_ST_OK) {
                return status;
            }
            // An alternate that is still referenced stays in place and only shows up in traces.
            if (referenced != 0) {
                if (tracing(1)) {
                    imsg_print(IMSG_TRACE, nullptr, IMSG_LITERAL,
                               ("huh, referenced alt cont \"" + std::string(alt->pname) + "\"\n").c_str());
                }
                continue;
            }
            int preserving = 0;
            if (const tbs_status_t status =
                    pool_is_deferred_deletion_container(rb->session.vobh, alt->pool, alt->pname, &preserving);
                status != TBS_ST_OK) {
                return status;
            }
            // Containers held for deferred deletion are left where they are.
            if (preserving != 0) continue;
            if (!announced) imsg_print(IMSG_PLAIN, emsg(), CK_ELEM_MOVING_UNREF);
            announced = true;
            // Receives the adopted name, which is not used afterwards.
            char moved[256] = "";
            if (const tbs_status_t status =
                    pool_laf_adopt_container(rb->session.vobh, alt->pool, alt->pname, 1, sizeof moved, moved);
                status != TBS_ST_OK) {
                return status;
            }
            if (tracing(2)) {
                imsg_print(IMSG_TRACE, nullptr, IMSG_LITERAL, ("unref: " + std::string(alt->pname) + "\n").c_str());
            } else {
                imsg_print(IMSG_NOTE, nullptr, IMSG_LITERAL, ".");
            }
        }
        blank();
    }
    // A second read level counts replaced recorded containers whose name the database no longer
    // finds; broken ones and ones without check records are skipped.
    vob_read::Level level(rb->session.vobh, kModule, "ck_elem_handle_unref_conts");
    if (const tbs_status_t status = level.start(); status != TBS_ST_OK) return status;
    for (int i = 0; i < rb->info.cont_count; ++i) {
        const elem_info_cont_t *cont = rb->info.conts[i];
        const auto *checked = static_cast<const ck_elem_cont_check_t *>(cont->spare[0]);
        if (checked == nullptr || (checked->state & CK_CONT_BROKEN) != 0 || checked->replaced == 0) continue;
        db_dbid_t found = 0;
        const db_status_t db = db_container_lookup(level.dbh(), cont->pname, &found);
        // Only a missing name counts; any other database error fails the level.
        if (db == DB_NOT_FOUND) {
            ++rb->session.unreferenced_count;
            if (tracing(2)) {
                imsg_print(IMSG_TRACE, nullptr, IMSG_LITERAL,
                           ("(now unreferenced) " + std::string(cont->pname) + "\n").c_str());
            }
        } else if (db != DB_OK) {
            return level.fail_db(db, __LINE__);
        }
    }
    return level.end();
}

// Removes the files this run wrote, the renamed targets of recorded containers and every new
// container, and ignores the results. The original recorded files are not touched.
void delete_new_fs_containers(ck_rebuild::Rebuild *rb) {
    for (int i = 0; i < rb->info.cont_count; ++i) {
        const elem_info_cont_t *cont = rb->info.conts[i];
        if (std::strcmp(cont->new_pname, cont->pname) != 0) {
            pool_delete_container(rb->session.vobh, rb->info.source_pool, cont->new_pname);
        }
    }
    for (const elem_info_cont_t *cont : rb->new_conts) {
        pool_delete_container(rb->session.vobh, rb->info.source_pool, cont->new_pname);
    }
}

}  // namespace

// Builds the data in memory, reports losses, applies the loss policy and confirmation, then
// updates. On any other outcome it reports the database state and removes what this run wrote.
tbs_status_t ck_elem_rebuild_containers(ck_rebuild::Rebuild *rb) {
    // Reset so that the state and loss count describe only this run.
    rb->session.update_state = 0;
    rb->session.ndata_count = 0;
    imsg_print(IMSG_PLAIN, emsg(), CK_ELEM_CONSTRUCTING);
    // Records from any earlier run are dropped before new ones are added.
    rb->new_conts.clear();
    tbs_status_t status = rebuild_versions(rb);
    bool updated = false;
    if (status == TBS_ST_OK) {
        blank();
        const elem_info_ver_t *oldest = nullptr;
        report_ndata(rb, &oldest);
        const bool refused = loss_refused(rb, oldest);
        // fix_disabled may be set by loss_refused or already set on the session; either way
        // nothing is written.
        if (rb->session.fix_disabled != 0) {
            imsg_print(IMSG_PLAIN, cmsg(), CK_CMSG_FIX_DISABLED);
        } else if (!refused) {
            bool confirmed = true;
            if (rb->session.no_prompt == 0) {
                int had_container = 0;
                for (int i = 0; i < rb->info.ver_count; ++i) had_container += rb->info.vers[i]->cont != nullptr ? 1 : 0;
                const std::string question =
                    rb->session.ndata_count > 0
                        ? ck_session::catalog_text(emsg(), CK_ELEM_ASK_NDATA, rb->session.ndata_count)
                        : ck_session::catalog_text(emsg(), CK_ELEM_ASK_RECOVERED, had_container);
                // Only an explicit yes confirms; the default answer is no.
                confirmed = imsg_prompt_yes_no(0, question.c_str(), 12, IMSG_ANSWER_NO) == IMSG_ANSWER_YES;
            }
            if (confirmed) {
                status = update(rb);
                updated = status == TBS_ST_OK;
            }
        }
    }
    // On success the temporary files are already gone, one per version, and the new files are now
    // referenced.
    if (updated) return TBS_ST_OK;
    elem_info_free(&rb->fresh);
    blank();
    // Tells the user whether the database was updated, may have been, or was not.
    switch (rb->session.update_state) {
    case 2: imsg_print(IMSG_PLAIN, emsg(), CK_ELEM_DB_UPDATED); break;
    case 1: imsg_print(IMSG_WARNING, emsg(), CK_ELEM_DB_MAYBE_UPDATED); break;
    default: imsg_print(IMSG_PLAIN, emsg(), CK_ELEM_DB_NOT_UPDATED); break;
    }
    remove_temporary(rb);
    // New files are deleted only while the database was never touched; after a commit attempt rows
    // may refer to them.
    if (rb->session.update_state == 0) delete_new_fs_containers(rb);
    return status;
}

tbs_status_t ck_elem_fix_ndata_conts(ck_elem_session_t *session) {
    // Without missing containers there is nothing to do unless force_rebind is set.
    if (session->missing_count < 1 && session->force_rebind == 0) return TBS_ST_OK;
    // The Rebuild lives on the stack, so its destructor frees the alternates and re-read info on
    // every return path.
    ck_rebuild::Rebuild rebuild(*session);
    ck_rebuild::Rebuild *rb = &rebuild;
    imsg_print(IMSG_PLAIN, emsg(), CK_ELEM_FIXING_MISSING, rb->session.missing_count, rb->info.cont_count);
    // Both pool kinds are checked; roots that lack identity only produce notes and never stop the
    // run.
    for (const int kind : {kSourcePools, kCleartextPools}) {
        int lacking = 0;
        if (const tbs_status_t status = ck_pool_check_pool_roots(rb->session.vobh, rb->session.area, kind, &lacking);
            status != TBS_ST_OK) {
            return status;
        }
        if (lacking > 0) {
            imsg_print(IMSG_NOTE, cmsg(), CK_CMSG_ROOTS_LACK_IDENTITY, utl_poolkind_to_str(kind));
            imsg_print(IMSG_NOTE, cmsg(), CK_CMSG_USE_SETUP);
        }
    }
    // Check records must exist before the trace below reads their id strings, and before the
    // rebuild.
    if (const tbs_status_t status = make_ver_checks(rb); status != TBS_ST_OK) return status;
    // The trace lists each bad container with the versions bound to it.
    if (tracing(1)) {
        for (int i = 0; i < rb->info.cont_count; ++i) {
            const elem_info_cont_t *cont = rb->info.conts[i];
            if (!bad(cont)) continue;
            imsg_print(IMSG_TRACE, nullptr, IMSG_LITERAL, (std::string(cont->pname) + " (bad)\n").c_str());
            for (int v = 0; v < cont->ver_count; ++v) {
                char text[TBS_ID_STR_SIZE] = "";
                imsg_print(IMSG_TRACE, nullptr, IMSG_LITERAL,
                           ("    " + std::string(rb->check(cont->vers[v]).idstr) + " " +
                            tbs_oid_to_str(&cont->vers[v]->obj.oid, text) + "\n")
                               .c_str());
            }
        }
    }
    // Alternates are found before the rebuild so that ck_elem_ver_get_alt_data can draw from them.
    if (const tbs_status_t status = ck_elem_find_alt_conts(rb); status != TBS_ST_OK) return status;
    return ck_elem_rebuild_containers(rb);
}

// State 2 means reconstructed. State 1 with a recorded event id is settled by looking the event up
// in the database.
extern "C" tbs_status_t ck_elem_was_reconstructed(const ck_elem_session_t *session, int *reconstructed) {
    *reconstructed = session->update_state == 2 ? 1 : 0;
    if (session->update_state != 1 || session->reconstruction_event == 0) return TBS_ST_OK;
    vob_read::Level level(session->vobh, kModule, "ck_elem_was_reconstructed");
    if (const tbs_status_t status = level.start(); status != TBS_ST_OK) return status;
    db_dbid_t object = 0;
    db_dbid_t element = 0;
    const db_status_t db = db_event_get_obj(level.dbh(), session->reconstruction_event, &object, &element);
    // A missing event means the reconstruction is not counted, and *reconstructed stays 0.
    if (db == DB_DBID_NOT_FOUND) return level.end();
    if (db != DB_OK) return level.fail_db(db, __LINE__);
    *reconstructed = 1;
    return level.end();
}

// Replaces any earlier hook; passing a null hook disables it.
extern "C" void ck_elem_set_update_hook(void (*hook)(void *context), void *context) {
    update_hook() = Hook{hook, context};
}
