// Promotion of a derived object: its data copied from the view that built it into a new
// container of a derived pool, and the object switched to that container; the "vob/do"
// catalog.
#include <cinttypes>
#include <cstring>

#include "do_internal.h"
#include "../catalog.h"
#include "../map/vob_ob_peers.h"
#include "dbwirelib/db_admin_procs.h"
#include "dbwirelib/db_derived_procs.h"
#include "dbwirelib/db_directory_procs.h"
#include "kssvclib/pfm.h"
#include "tbssvclib/tbs_access.h"
#include "tbssvclib/tbs_ids.h"
#include "vobstorlib/acc_ops.h"
#include "vobstorlib/cr.h"
#include "vobstorlib/do.h"
#include "vobstorlib/elem.h"
#include "vobstorlib/pool.h"
#include "vobstorlib/promote.h"

namespace {

// Shares the trace tag of the other derived-object modules but carries its own source.
constexpr vob_read::Module kModule{"vob/do", "lib/vob/do_pro_w"};
// The operation checked by acc_check_do_create before a promotion proceeds.
constexpr vob_op_t kOpMakeDo = 34;
// The well-known object used as the pool when the object's first directory yields none.
constexpr int kWkDerivedPool = 15;
// The bit tested in the access mask computed from the view's stat of the data.
constexpr int kReadAccess = 4;
constexpr size_t kHostSize = 256;
constexpr size_t kPnameSize = 1024;

// Indices into the catalog. Entries 3, 5, 6, 7 and 11 have texts but no names.
enum {
    DO_MSG_NO_VOB_ROOT = 0,
    DO_MSG_NOT_IN_VIEW = 1,
    DO_MSG_NO_CLTXT = 2,
    DO_MSG_COPY_FAILED = 4,
    DO_MSG_NO_REF_COUNT = 8,
    DO_MSG_NO_CONTAINER = 9,
    DO_MSG_CR_ONLY = 10,
    DO_MSG_NO_VIEW = 12,
    DO_MSG_NOT_LOCATED = 13,
    DO_MSG_INCOMPLETE = 14,
    DO_MSG_WRONG_SIZE = 15,
    DO_MSG_SIZES = 16
};

// One slot for each index from 0 through 16. Every one of these has a text in kTexts.
constexpr int kCount = 17;
constexpr const char *kUnused = "Error in a derived-object operation.\n";

constexpr vob_catalog::Text kTexts[] = {
    {DO_MSG_NO_VOB_ROOT, "Unable to find root of VOB \"%s:%s\" in view \"%s:%s\": %s.\n"},
    {DO_MSG_NOT_IN_VIEW, "Can't find DO %s in view \"%s:%s\": %s.\n"},
    {DO_MSG_NO_CLTXT, "Can't get cleartext pathname of DO %s in view \"%s:%s\": %s.\n"},
    {3, "Can't create shared container for DO %s: %s.\n"},
    {DO_MSG_COPY_FAILED, "Unable to copy DO from source \"%s:%s/%s\" to dest \"%s:%s/%s\": %s.\n"},
    {5, "Unable to set protections for DO container \"%s\": %s.\n"},
    {6, "Unable to remove DO container \"%s\": %s.\n"},
    {7, "Unable to update view location of DO %s in view \"%s:%s\": %s.\n"},
    {DO_MSG_NO_REF_COUNT, "Unable to get reference count for DO %s in view \"%s:%s\": %s.\n"},
    {DO_MSG_NO_CONTAINER, "No storage container exists for DO %s in view \"%s:%s\".\n"},
    {DO_MSG_CR_ONLY, "Can't promote a config-rec-only DO: %s.\n"},
    {11, "Can't get view object registry information for view %s: %s\n"},
    {DO_MSG_NO_VIEW, "Unable to contact view \"%s:%s\": %s\n"},
    {DO_MSG_NOT_LOCATED, "Unable to locate derived object data in view: %s\n"},
    {DO_MSG_INCOMPLETE, "Can't complete promotion of DO %s\n"},
    {DO_MSG_WRONG_SIZE, "The shared data container \"%s\" is not the correct size.\n"},
    {DO_MSG_SIZES, "Found %" PRId64 ", expected %" PRId64 ".  Is the DO pool's disk full?\n"},
};

constexpr auto kSlots = vob_catalog::by_index<kCount>(kTexts, kUnused);
// The table that _do_vob_msg_table_adr exports and that print uses.
constexpr imsg_msg_table_t kCatalog = {"vob_lib", "vob/do", 43, kCount, kSlots.texts.data(), kSlots.numbers.data()};

template <class... Args>
void print(int kind, int index, Args... args) {
    // The arguments pass straight into the format, so each must match its conversion. That is why
    // sizes are cast to int64_t for the PRId64 texts.
    imsg_print(kind, &kCatalog, index, args...);
}

// What one promotion keeps between its steps.
struct Promotion {
    vob_vob_h_t vobh = nullptr;
    tbs_dbid_t object = 0;
    tbs_oid_t oid{};
    char oid_text[TBS_ID_STR_SIZE] = "";
    // Used to find an element's derived pool.
    tbs_dbid_t directory = 0;  // the first of its names, 0 without one
    // Compared again inside the write transaction to detect a move between views.
    tbs_dbid_t view_dbid = 0;  // where the data was at the start
    tbs_dbid_t config_record = 0;
    tbs_uuid_t view_uuid{};
    char view_host[kHostSize] = "";
    char view_stg[kPnameSize] = "";
    tbs_dbid_t pool = 0;
    // Released by finish and reset to null there.
    struct view_handle *view = nullptr;
    view_vstat_t vstat{};  // the DO as the view reports it
    char data_pname[kPnameSize] = "";
    char tmp[kPnameSize] = "";       // relative to the pool
    // The pool's relative pathname joined with tmp. This is the destination handed to the promote
    // server.
    char full_tmp[kPnameSize] = "";  // relative to the VOB storage
    // Filled when the container is made permanent. container_permanent decides whether finish
    // removes this name or tmp.
    char permanent[kPnameSize] = "";
    // Both come from making the container permanent. They become the stored size and ctime.
    ks_uint64_t size = 0;
    struct timeval time {};
    // Set once the temporary container exists. Cleared when the write transaction commits, after
    // which the container belongs to the object.
    bool container_exists = false;
    bool container_permanent = false;
};

// How a pass ended: its status, and whether the view placed the data in VOB storage (the
// one case that earns a second pass).
struct Pass {
    tbs_status_t status = TBS_ST_OK;
    bool retry = false;
};

// The end of every pass: the view handle released and a container this call made removed
// (whose failure is not examined).
void finish(Promotion &p) {
    // The handle function may be absent when the view client is not loaded.
    if (p.view != nullptr && view_free_handle != nullptr) view_free_handle(p.view);
    p.view = nullptr;
    // finish runs both after every pass and from the failure handler. Because it clears its own
    // state, a second run does nothing.
    if (p.container_exists) {
        (void)pool_delete_container(p.vobh, p.pool, p.container_permanent ? p.permanent : p.tmp);
    }
    p.container_exists = false;
    p.container_permanent = false;
}

// Steps 1 to 9: what the VOB knows, in one read transaction. done: the call ends here with
// status (no data, already shared, or a failure).
tbs_status_t read_vob(Promotion &p, bool *done) {
    constexpr const char *routine = "do_promote";
    *done = true;
    vob_read::Level level(p.vobh, kModule, routine);
    // Accepts only the one kind, narrower than the four kinds the reads accept.
    if (const tbs_status_t status = level.start_checked(__LINE__, p.object, {VOB_MTYPE_DERIVED_OBJECT});
        status != TBS_ST_OK) {
        return status;
    }
    if (const tbs_status_t status = map_obj_get_oid(p.vobh, p.object, &p.oid); status != TBS_ST_OK) {
        return level.fail(status, __LINE__);
    }
    tbs_oid_to_str(&p.oid, p.oid_text);
    db_dbid_t *dirs = nullptr;
    ks_char_ptr_t *names = nullptr;
    int count = 0;
    tbs_boolean_t shared = 0;
    db_dbid_t location = 0;
    db_dbid_t config_record = 0;
    if (const db_status_t db_status = db_do_get_info(level.dbh(), p.object, &dirs, &names, &count, &shared,
                                                     &location, nullptr, &config_record);
        db_status != DB_OK) {
        return level.fail_db(db_status, __LINE__);
    }
    // Only the first directory is kept. The name arrays are released at once, and a failed release
    // is ignored.
    p.directory = count > 0 && dirs != nullptr ? dirs[0] : 0;
    (void)db_do_free_info(level.dbh(), dirs, names, count);
    p.view_dbid = location;
    p.config_record = config_record;
    // Without a location there is only a config record. The call reports it, aborts the level and
    // ends with success.
    if (location == 0) {
        print(IMSG_ERROR, DO_MSG_CR_ONLY, p.oid_text);
        level.abort();
        return TBS_ST_OK;
    }
    // An object that is already shared has nothing to promote. The status is that of ending the
    // level.
    if (shared) return level.end();
    if (const tbs_status_t status = acc_check_do_create(kOpMakeDo, p.vobh, nullptr); status != TBS_ST_OK) {
        return level.fail(status, __LINE__);
    }
    if (const db_status_t db_status = db_view_get(level.dbh(), p.view_dbid, &p.view_uuid, sizeof p.view_host,
                                                  p.view_host, sizeof p.view_stg, p.view_stg);
        db_status != DB_OK) {
        return level.fail_db(db_status, __LINE__);
    }
    p.pool = 0;
    // With no directory, or an element that has no derived pool, the well-known pool is used.
    if (p.directory != 0) {
        const tbs_status_t status = elem_get_pool(p.vobh, p.directory, ELEM_POOL_DERIVED, &p.pool);
        if (status != TBS_ST_OK && status != TBS_ST_NOT_FOUND) return level.fail(status, __LINE__);
    }
    if (p.pool == 0) {
        if (const tbs_status_t status = map_get_wk_obj(p.vobh, kWkDerivedPool, &p.pool); status != TBS_ST_OK) {
            return level.fail(status, __LINE__);
        }
    }
    *done = false;
    return level.end();
}

// Steps 11 and 12: the view's handle and the DO's data in it. 1001 after the messages.
tbs_status_t locate_in_view(Promotion &p, int *in_vob_storage) {
    // Without the view client loaded, no view can be reached.
    const bool view_client = view_get_handle_by_uuid != nullptr && view_replica_root != nullptr &&
                             view_find_oid != nullptr && view_cltxt != nullptr;
    // A missing view client is treated like an unreachable view, with its status printed in the
    // warning.
    const tbs_status_t got = view_client
                                 ? view_get_handle_by_uuid(&p.view_uuid, p.view_host, p.view_stg, 1, &p.view)
                                 : TBS_ST_NOT_APPLICABLE;
    if (got != TBS_ST_OK) {
        // Nulled so that finish does not release a handle that was never obtained.
        p.view = nullptr;
        print(IMSG_WARNING, DO_MSG_NO_VIEW, p.view_host, p.view_stg, tbs_strerror(got));
        return TBS_ST_FAILED;
    }
    tbs_oid_t vob_oid{};
    tbs_uuid_t replica{};
    const char *vob_host = "";
    const char *vob_stg = "";
    tbs_status_t status = map_get_vob_oid(p.vobh, &vob_oid);
    if (status == TBS_ST_OK) status = map_get_replica_uuid(p.vobh, &replica);
    if (status == TBS_ST_OK) status = map_get_fsname(p.vobh, &vob_host, &vob_stg);
    // Failures of the VOB's own identity reads return their status with no message.
    if (status != TBS_ST_OK) return status;
    const char *host = view_get_host != nullptr ? view_get_host(p.view) : nullptr;
    const char *host_path = view_get_host_path != nullptr ? view_get_host_path(p.view) : nullptr;
    // The names the view handle reports are preferred. The VOB's record of the view is the
    // fallback for messages.
    host = host != nullptr ? host : p.view_host;
    host_path = host_path != nullptr ? host_path : p.view_stg;
    view_fhandle_t root{};
    view_vstat_t root_vstat{};
    int root_flag = 0;
    struct timeval root_time {};
    status = view_replica_root(p.view, &vob_oid, &replica, vob_host, vob_stg, vob_stg, 0, &root, &root_vstat,
                               &root_flag, &root_time);
    if (status != TBS_ST_OK) {
        print(IMSG_ERROR, DO_MSG_NO_VOB_ROOT, vob_host, vob_stg, host, host_path, tbs_strerror(status));
    } else {
        view_fhandle_t found{};
        // Finds the object below the replica root. This fills p.vstat, which the later access,
        // stat and size checks read.
        status = view_find_oid(p.view, &root, &p.oid, &found, &p.vstat);
        if (status != TBS_ST_OK) {
            print(IMSG_ERROR, DO_MSG_NOT_IN_VIEW, p.oid_text, host, host_path, tbs_strerror(status));
        } else {
            unsigned int value = 0;
            // Fills the data pathname and sets in_vob_storage when the view already holds the data
            // in VOB storage.
            status = view_cltxt(p.view, &found, sizeof p.data_pname, &value, p.data_pname, in_vob_storage);
            if (status != TBS_ST_OK) {
                print(IMSG_ERROR, DO_MSG_NO_CLTXT, p.oid_text, host, host_path, tbs_strerror(status));
            }
        }
    }
    if (status == TBS_ST_OK) return TBS_ST_OK;
    // Any of the three view failures prints its own error and then this warning, so two messages
    // appear.
    print(IMSG_WARNING, DO_MSG_NOT_LOCATED, tbs_strerror(status));
    return TBS_ST_FAILED;
}

// Step 17: the promote server of the view copies the data into the temporary container.
tbs_status_t copy_data(Promotion &p) {
    tbs_uuid_t replica{};
    const char *vob_host = "";
    const char *vob_stg = "";
    tbs_status_t status = map_get_replica_uuid(p.vobh, &replica);
    if (status == TBS_ST_OK) status = map_get_fsname(p.vobh, &vob_host, &vob_stg);
    if (status != TBS_ST_OK) return status;
    promote_h_t *promote = nullptr;
    status = promote_get_handle(p.view_host, &p.view_uuid, p.view_stg, &promote);
    if (status != TBS_ST_OK) return status;
    // Released on every way out, a raise included.
    struct Release {
        promote_h_t *handle;
        ~Release() { (void)promote_free_handle(handle); }
    } release{promote};
    status = promote_copy_do(promote, p.data_pname, vob_host, vob_stg, &replica, p.full_tmp);
    if (status != TBS_ST_OK) {
        print(IMSG_ERROR, DO_MSG_COPY_FAILED, p.view_host, p.view_stg, p.data_pname, vob_host, vob_stg, p.full_tmp,
              tbs_strerror(status));
    }
    return status;
}

// Steps 20 to 26: the container recorded, the stored status brought in line, the DO moved,
// in one write transaction.
tbs_status_t record_promotion(Promotion &p) {
    constexpr const char *routine = "do_promote";
    vob_read::Level level(p.vobh, kModule, routine);
    if (const tbs_status_t status = level.start_write(); status != TBS_ST_OK) return status;
    tbs_boolean_t shared = 0;
    tbs_dbid_t location = 0;
    // The location is re-read under the write transaction because the view's state may have
    // changed since read_vob.
    if (const tbs_status_t status = do_get_locn_info(p.vobh, p.object, &shared, nullptr, &location);
        status != TBS_ST_OK) {
        return level.fail(status, __LINE__);
    }
    // Another process promoted it meanwhile: its container serves, this call's goes.
    if (shared) return level.end();
    // Moved to another view meanwhile: this copy may be stale.
    if (location != p.view_dbid) return level.fail(TBS_ST_RETRY, __LINE__);
    db_dbid_t container = 0;
    if (const db_status_t db_status = db_container_create(level.dbh(), p.permanent, &container); db_status != DB_OK) {
        return level.fail_db(db_status, __LINE__);
    }
    tbs_fstat_db_t fstat{};
    if (const db_status_t db_status = db_obj_get_fstat_db(level.dbh(), p.object, &fstat); db_status != DB_OK) {
        return level.fail_db(db_status, __LINE__);
    }
    // Mode, owner, group, atime and mtime come from the view's stat. ctime and size come from the
    // permanent container, and nlink is set to 0.
    fstat.mode = p.vstat.fstat.mode;
    fstat.nlink = 0;
    fstat.owner = p.vstat.fstat.owner;
    fstat.group = p.vstat.fstat.group;
    fstat.atime = p.vstat.fstat.atime;
    fstat.mtime = p.vstat.fstat.mtime;
    fstat.ctime = p.time;
    fstat.size = p.size;
    if (const db_status_t db_status = db_obj_set_fstat_db(level.dbh(), p.object, &fstat); db_status != DB_OK) {
        return level.fail_db(db_status, __LINE__);
    }
    // Keeps the cached stat in line with the row just written.
    if (const tbs_status_t status = map_fstat_cache_enter(p.vobh, p.object, &fstat); status != TBS_ST_OK) {
        return level.fail(status, __LINE__);
    }
    if (const db_status_t db_status = db_do_move(level.dbh(), p.object, 1, container, p.pool); db_status != DB_OK) {
        return level.fail_db(db_status, __LINE__);
    }
    if (const tbs_status_t status = level.end(); status != TBS_ST_OK) return status;
    // Only reached after a successful commit. If ending the level fails, the flag stays set and
    // finish removes the container.
    p.container_exists = false;  // the DO's now
    return TBS_ST_OK;
}

// One pass from step 1.
Pass promote_pass(Promotion &p) {
    bool done = false;
    if (const tbs_status_t status = read_vob(p, &done); done || status != TBS_ST_OK) return {status, false};
    int ref_count = 0;
    const tbs_status_t counted = do_oid_get_ref(p.vobh, &p.oid, &ref_count);
    // A missing row or a count of 0 or less means the view holds no container, which the call
    // reports as not found.
    if (counted == TBS_ST_NOT_FOUND || (counted == TBS_ST_OK && ref_count <= 0)) {
        print(IMSG_ERROR, DO_MSG_NO_CONTAINER, p.oid_text, p.view_host, p.view_stg);
        return {TBS_ST_NOT_FOUND, false};
    }
    if (counted != TBS_ST_OK) {
        print(IMSG_ERROR, DO_MSG_NO_REF_COUNT, p.oid_text, p.view_host, p.view_stg, tbs_strerror(counted));
        return {counted, false};
    }
    int in_vob_storage = 0;
    if (const tbs_status_t status = locate_in_view(p, &in_vob_storage); status != TBS_ST_OK) return {status, false};
    // Without read access to the view's data, promotion stops before any container is made.
    if ((tbs_access_fstat(&p.vstat.fstat, nullptr) & kReadAccess) == 0) {
        print(IMSG_ERROR, DO_MSG_INCOMPLETE, p.oid_text);
        return {TBS_ST_NO_PERMISSION, false};
    }
    // Another promotion may have completed meanwhile.
    if (in_vob_storage != 0) return {TBS_ST_NOT_FOUND, true};
    if (const tbs_status_t status =
            pool_create_tmp_derived_container(p.vobh, p.pool, &p.oid, &p.vstat.fstat, sizeof p.tmp, p.tmp);
        status != TBS_ST_OK) {
        return {status, false};
    }
    // Set right after creation, so any later failure in this pass removes the temporary container.
    p.container_exists = true;
    char pool_pname[kPnameSize] = "";
    tbs_status_t status = pool_get_pname(p.vobh, p.pool, POOL_PNAME_RELATIVE, sizeof pool_pname, pool_pname);
    if (status == TBS_ST_OK) status = utl_concat_pname(pool_pname, p.tmp, sizeof p.full_tmp, p.full_tmp);
    if (status != TBS_ST_OK) return {status, false};
    // Only an object with a config record has that record's data elevated.
    if (p.config_record != 0) {
        if (status = cr_elevate_cr_data(p.vobh, p.config_record, p.view); status != TBS_ST_OK) return {status, false};
    }
    if (status = copy_data(p); status != TBS_ST_OK) return {status, false};
    if (status = pool_make_derived_container_permanent(p.vobh, p.pool, &p.oid, p.tmp, sizeof p.permanent,
                                                       p.permanent, &p.size, &p.time);
        status != TBS_ST_OK) {
        return {status, false};
    }
    p.container_permanent = true;
    // For example, 4096 bytes stored against 8192 in the view gives three errors and a failure.
    // finish then removes the permanent container.
    if (p.size != p.vstat.fstat.size) {
        print(IMSG_ERROR, DO_MSG_INCOMPLETE, p.oid_text);
        print(IMSG_ERROR, DO_MSG_WRONG_SIZE, p.permanent);
        print(IMSG_ERROR, DO_MSG_SIZES, static_cast<int64_t>(p.size), static_cast<int64_t>(p.vstat.fstat.size));
        return {TBS_ST_FAILED, false};
    }
    return {record_promotion(p), false};
}

}  // namespace

extern "C" const imsg_msg_table_t *_do_vob_msg_table_adr(void) { return &kCatalog; }

extern "C" tbs_status_t do_promote(vob_vob_h_t vobh, tbs_dbid_t object) {
    vob_read::trace_called(kModule, "do_promote");
    Promotion p;
    p.vobh = vobh;
    p.object = object;
    Pass pass;
    // At most two passes. Only a retry from promote_pass leads to the second one.
    for (int passes = 0; passes < 2; ++passes) {
        // On failure the second callable aborts the current API call and runs finish before the
        // failure goes on.
        pass = pfm::barrier_rethrow([&] { return promote_pass(p); },
                                    [&](tbs_status_t) {
                                        (void)map_db_abort_api_call(vobh);
                                        finish(p);
                                    });
        finish(p);
        if (!pass.retry) break;
    }
    // The status of the last pass run.
    return pass.status;
}
