// Version data: the path names of a version's container and data, the data predecessor, and
// what a type manager needs to write a new container.
#include <cstring>
#include <initializer_list>

#include "../read_frame.h"
#include "dbwirelib/db_admin_procs.h"
#include "dbwirelib/db_directory_procs.h"
#include "dbwirelib/db_version_procs.h"
#include "kssvclib/strutl.h"
#include "tbssvclib/tbs_ids.h"
#include "ver_internal.h"
#include "vobstorlib/pool.h"
#include "vobstorlib/tsop.h"
#include "vobstorlib/ver.h"
#include "vobstorlib/ver_msg.h"

namespace {

using ver_read::kModule;
using ver_read::kVersionKinds;

// pool_path, a backslash and name into buffer; 1084 when it does not fit.
tbs_status_t join_into(const char *pool_path, const char *name, size_t size, char *buffer) {
    // On failure the buffer is emptied, so callers never see a partial path.
    const tbs_status_t status = utl_concat_pname(pool_path, name, size, buffer);
    if (status != TBS_ST_OK && size > 0) buffer[0] = '\0';
    return status;
}

}  // namespace

// Reads up to 4 pool ids of the element and returns the one at index. A database failure yields
// TBS_ST_FAILED with *db_status set, so callers test db_status first. An index past the returned
// count, or a zero entry, is an internal error with *db_status left DB_OK.
tbs_status_t ver_elem_pool(db_db_h_t dbh, tbs_dbid_t element, int index, tbs_dbid_t *pool,
                           db_status_t *db_status) {
    *pool = 0;
    db_dbid_t pools[4] = {};
    int count = 0;
    *db_status = db_elem_get_info(dbh, element, 4, pools, &count);
    if (*db_status != DB_OK) return TBS_ST_FAILED;
    // count <= index covers an element reporting fewer pools than the index needs; a zero entry
    // means no pool in that slot.
    if (count <= index || pools[index] == 0) {
        return vob_read::internal_error(kModule, __LINE__);
    }
    *pool = pools[index];
    return TBS_ST_OK;
}

// With pool_relative set, returns the container name stored in the database after
// ver_check_container_name accepts it. Otherwise it builds the full name through the element's
// source pool with ver_container_pname.
extern "C" tbs_status_t ver_get_container_pname(vob_vob_h_t vobh, tbs_dbid_t version, int pool_relative, size_t size,
                                                char *buffer) {
    constexpr const char *routine = "ver_get_container_pname";
    vob_read::trace_called(kModule, routine);
    vob_read::Level frame(vobh, kModule, routine);
    // Emptied first, so every early return leaves an empty string.
    if (size > 0) buffer[0] = '\0';
    if (const tbs_status_t status = frame.start(); status != TBS_ST_OK) return status;
    db_dbid_t container = 0;
    db_status_t db_status = db_ver_get_container(frame.dbh(), version, &container);
    // A version without a container reports not-found through the frame; ver_get_source_pname and
    // ver_get_annotated_data test for TBS_ST_NOT_FOUND.
    if (db_status == DB_NOT_FOUND) return frame.not_found();
    if (db_status != DB_OK) return frame.fail_db(db_status, __LINE__);
    if (pool_relative) {
        char name[VER_PNAME_SIZE] = "";
        db_status = db_container_get_pname(frame.dbh(), container, sizeof name, name);
        if (db_status != DB_OK) return frame.fail_db(db_status, __LINE__);
        if (const tbs_status_t status = ver_check_container_name(name); status != TBS_ST_OK) {
            return frame.fail(status, __LINE__);
        }
        // A nonzero result means the name did not fit in size bytes; the buffer is cleared and
        // too_long is raised.
        if (strutl_cpy_buf(size, buffer, name) != 0) {
            if (size > 0) buffer[0] = '\0';
            return frame.fail(vob_read::too_long(kModule, __LINE__), __LINE__);
        }
        return frame.end();
    }
    tbs_dbid_t element = 0;
    tbs_dbid_t pool = 0;
    tbs_status_t status = map_ver_get_elem(vobh, version, &element);
    if (status == TBS_ST_OK) status = ver_elem_pool(frame.dbh(), element, POOL_KIND_SOURCE, &pool, &db_status);
    // db_status still holds DB_OK from the container lookup, so this fires only when ver_elem_pool
    // hit a database error.
    if (db_status != DB_OK) return frame.fail_db(db_status, __LINE__);
    if (status == TBS_ST_OK) {
        status = ver_container_pname(vobh, frame.dbh(), pool, 0, container, size, buffer, &db_status);
    }
    if (db_status != DB_OK) return frame.fail_db(db_status, __LINE__);
    if (status != TBS_ST_OK) return frame.fail(status, __LINE__);
    return frame.end();
}

// Fills a pool-relative path, a client path, or both. Whole-copy element types use the container
// name in the element's source pool. Other types use the cleartext pool, with a name generated
// from the version oid. A zero size skips that buffer.
extern "C" tbs_status_t ver_get_data_pname_ext(vob_vob_h_t vobh, tbs_dbid_t version, const tbs_oid_t *oid,
                                               tbs_dbid_t element, size_t relative_size, char *relative_buffer,
                                               size_t full_size, char *full_buffer) {
    constexpr const char *routine = "ver_get_data_pname_ext";
    vob_read::trace_called(kModule, routine);
    if (relative_size > 0) relative_buffer[0] = '\0';
    if (full_size > 0) full_buffer[0] = '\0';
    // With both sizes zero there is nothing to fill.
    if (relative_size == 0 && full_size == 0) {
        return vob_read::invalid_arg(kModule, routine, __LINE__);
    }
    vob_read::Level frame(vobh, kModule, routine);
    if (const tbs_status_t status = frame.start_checked(__LINE__, version, kVersionKinds); status != TBS_ST_OK) {
        return status;
    }
    db_dbid_t container = 0;
    db_status_t db_status = db_ver_get_container(frame.dbh(), version, &container);
    if (db_status == DB_NOT_FOUND) return frame.not_found();
    if (db_status != DB_OK) return frame.fail_db(db_status, __LINE__);
    tbs_dbid_t eltype = 0;
    int whole_copy = 0;
    // A nonzero element from the caller skips the lookup.
    tbs_status_t status = element != 0 ? TBS_ST_OK : map_ver_get_elem(vobh, version, &element);
    if (status == TBS_ST_OK) status = map_obj_get_type(vobh, element, &eltype);
    if (status == TBS_ST_OK) status = tsop_uses_wc_mgr(vobh, eltype, &whole_copy);
    tbs_dbid_t pool = 0;
    if (status == TBS_ST_OK) {
        // The whole-copy flag picks the pool kind: source for whole-copy types, cleartext
        // otherwise.
        status = ver_elem_pool(frame.dbh(), element, whole_copy ? POOL_KIND_SOURCE : POOL_KIND_CLEARTEXT, &pool,
                               &db_status);
    }
    if (db_status != DB_OK) return frame.fail_db(db_status, __LINE__);
    char name[VER_PNAME_SIZE] = "";
    if (status == TBS_ST_OK && whole_copy) {
        db_status = db_container_get_pname(frame.dbh(), container, sizeof name, name);
        if (db_status != DB_OK) return frame.fail_db(db_status, __LINE__);
        status = ver_check_container_name(name);
    }
    // A caller-supplied oid is used as given; only a null one is looked up, and only for the
    // cleartext case.
    tbs_oid_t version_oid = oid != nullptr ? *oid : TBS_OID_NULL;
    if (status == TBS_ST_OK && !whole_copy && tbs_oid_eq(&version_oid, &TBS_OID_NULL)) {
        status = map_obj_get_oid(vobh, version, &version_oid);
    }
    if (status != TBS_ST_OK) return frame.fail(status, __LINE__);
    // The frame closes here, so generating the cleartext name and reading pool paths happen
    // outside it.
    if (status = frame.end(); status != TBS_ST_OK) return status;
    if (!whole_copy) {
        if (status = pool_gen_cltxt_container_pname(vobh, pool, &version_oid, nullptr, sizeof name, name);
            status != TBS_ST_OK) {
            return status;
        }
    }
    char pool_path[VER_PNAME_SIZE];
    // Each buffer gets its own pool path form: POOL_PNAME_RELATIVE for the relative buffer,
    // POOL_PNAME_CLIENT for the full one.
    if (relative_size > 0) {
        status = pool_get_pname(vobh, pool, POOL_PNAME_RELATIVE, sizeof pool_path, pool_path);
        if (status == TBS_ST_OK) status = join_into(pool_path, name, relative_size, relative_buffer);
        if (status != TBS_ST_OK) return status;
    }
    if (full_size > 0) {
        status = pool_get_pname(vobh, pool, POOL_PNAME_CLIENT, sizeof pool_path, pool_path);
        if (status == TBS_ST_OK) status = join_into(pool_path, name, full_size, full_buffer);
        if (status != TBS_ST_OK) {
            // A failed full path also clears the relative buffer, so the caller gets both paths or
            // neither.
            if (relative_size > 0) relative_buffer[0] = '\0';
            return status;
        }
    }
    return TBS_ST_OK;
}

// Routes the single buffer into the relative or the full slot of ver_get_data_pname_ext and gives
// the other slot size 0.
extern "C" tbs_status_t ver_get_data_pname(vob_vob_h_t vobh, tbs_dbid_t version, const tbs_oid_t *oid,
                                           tbs_dbid_t element, int relative, size_t size, char *buffer) {
    vob_read::trace_called(kModule, "ver_get_data_pname");
    if (relative) return ver_get_data_pname_ext(vobh, version, oid, element, size, buffer, 0, nullptr);
    return ver_get_data_pname_ext(vobh, version, oid, element, 0, nullptr, size, buffer);
}

// Collects the version oid, version number, branch oid and container name. Zero version or
// container is refused with TBS_ST_FAILED. Outputs are reset only after the frame starts, so a
// failed start leaves them untouched.
extern "C" tbs_status_t ver_get_cont_upd_info(vob_vob_h_t vobh, tbs_dbid_t version, tbs_dbid_t container,
                                              tbs_oid_t *version_oid, vob_ver_num_t *number, tbs_oid_t *branch_oid,
                                              size_t size, char *buffer) {
    constexpr const char *routine = "ver_get_cont_upd_info";
    vob_read::trace_called(kModule, routine);
    if (version == 0 || container == 0) {
        return vob_read::invalid_arg(kModule, routine, __LINE__, TBS_ST_FAILED);
    }
    vob_read::Level frame(vobh, kModule, routine);
    if (const tbs_status_t status = frame.start(); status != TBS_ST_OK) return status;
    *version_oid = TBS_OID_NULL;
    *number = 0;
    *branch_oid = TBS_OID_NULL;
    if (size > 0) buffer[0] = '\0';
    tbs_dbid_t branch = 0;
    if (const tbs_status_t status = map_obj_get_oid(vobh, version, version_oid); status != TBS_ST_OK) {
        return frame.fail(status, __LINE__);
    }
    if (const db_status_t db_status = db_ver_get_ver_num(frame.dbh(), version, number); db_status != DB_OK) {
        return frame.fail_db(db_status, __LINE__);
    }
    tbs_status_t status = map_ver_get_branch(vobh, version, &branch);
    if (status == TBS_ST_OK) status = map_obj_get_oid(vobh, branch, branch_oid);
    if (status != TBS_ST_OK) return frame.fail(status, __LINE__);
    if (const db_status_t db_status = db_container_get_pname(frame.dbh(), container, static_cast<long>(size), buffer);
        db_status != DB_OK) {
        return frame.fail_db(db_status, __LINE__);
    }
    return frame.end();
}

// Walks back through predecessors until a version with a container is found, then returns that
// version and container. For example, if v3 has no container and its predecessor v2 has one,
// *data_pred is v2. If the chain ends at 0, both outputs stay 0 and the frame ends normally.
extern "C" tbs_status_t ver_get_data_pred_ver(vob_vob_h_t vobh, tbs_dbid_t version, tbs_dbid_t *data_pred,
                                              tbs_dbid_t *container) {
    constexpr const char *routine = "ver_get_data_pred_ver";
    vob_read::trace_called(kModule, routine);
    if (const tbs_status_t status = vob_read::check_outputs(kModule, routine, __LINE__, data_pred, container);
        status != TBS_ST_OK) {
        return status;
    }
    *data_pred = 0;
    *container = 0;
    vob_read::Level frame(vobh, kModule, routine);
    if (const tbs_status_t status = frame.start_checked(__LINE__, version, kVersionKinds); status != TBS_ST_OK) {
        return status;
    }
    for (tbs_dbid_t current = version; current != 0;) {
        db_dbid_t found = 0;
        const db_status_t db_status = db_ver_get_container(frame.dbh(), current, &found);
        if (db_status == DB_OK) {
            // The frame is ended before the outputs are set, so a failing end leaves them zero.
            if (const tbs_status_t status = frame.end(); status != TBS_ST_OK) return status;
            *data_pred = current;
            *container = found;
            return TBS_ST_OK;
        }
        if (db_status != DB_NOT_FOUND) return frame.fail_db(db_status, __LINE__);
        // ver_get_pred_ver overwrites current; a zero predecessor ends the loop.
        if (const tbs_status_t status = ver_get_pred_ver(vobh, current, &current); status != TBS_ST_OK) {
            return frame.fail(status, __LINE__);
        }
    }
    return frame.end();
}

// Joins the source pool's path in the requested form with the version's pool-relative container
// name.
extern "C" tbs_status_t ver_get_source_pname(vob_vob_h_t vobh, tbs_dbid_t version, tbs_dbid_t element, int form,
                                             size_t size, char *buffer) {
    constexpr const char *routine = "ver_get_source_pname";
    vob_read::trace_called(kModule, routine);
    if (size > 0) buffer[0] = '\0';
    vob_read::Level frame(vobh, kModule, routine);
    if (const tbs_status_t status = frame.start(); status != TBS_ST_OK) return status;
    db_dbid_t container = 0;
    db_status_t db_status = db_ver_get_container(frame.dbh(), version, &container);
    if (db_status == DB_NOT_FOUND) return frame.not_found();
    if (db_status != DB_OK) return frame.fail_db(db_status, __LINE__);
    tbs_dbid_t pool = 0;
    char pool_path[VER_PNAME_SIZE] = "";
    char name[VER_PNAME_SIZE] = "";
    tbs_status_t status = element != 0 ? TBS_ST_OK : map_ver_get_elem(vobh, version, &element);
    if (status == TBS_ST_OK) status = ver_elem_pool(frame.dbh(), element, POOL_KIND_SOURCE, &pool, &db_status);
    if (db_status != DB_OK) return frame.fail_db(db_status, __LINE__);
    if (status == TBS_ST_OK) status = pool_get_pname(vobh, pool, form, sizeof pool_path, pool_path);
    // This nested call opens its own frame while this one is still open.
    if (status == TBS_ST_OK) status = ver_get_container_pname(vobh, version, 1, sizeof name, name);
    // A not-found from the nested call becomes this frame's not-found result.
    if (status == TBS_ST_NOT_FOUND) return frame.not_found();
    if (status == TBS_ST_OK) status = join_into(pool_path, name, size, buffer);
    if (status != TBS_ST_OK) return frame.fail(status, __LINE__);
    return frame.end();
}

// Gathers the version oid, element type, source pool and container name inside a scoped frame. It
// then hands them to tsop_annotate after the frame ends, so the annotation runs outside the frame.
extern "C" tbs_status_t ver_get_annotated_data(vob_vob_h_t vobh, tbs_dbid_t version, int all, const char *output) {
    constexpr const char *routine = "ver_get_annotated_data";
    vob_read::trace_called(kModule, routine);
    tbs_oid_t oid = TBS_OID_NULL;
    tbs_dbid_t element = 0;
    tbs_dbid_t eltype = 0;
    tbs_dbid_t pool = 0;
    char name[VER_PNAME_SIZE] = "";
    {
        vob_read::Level frame(vobh, kModule, routine);
        if (const tbs_status_t status = frame.start(); status != TBS_ST_OK) return status;
        tbs_status_t status = ver_get_container_pname(vobh, version, 1, sizeof name, name);
        // A version with no container prints the no-data message and fails rather than reporting
        // not-found.
        if (status == TBS_ST_NOT_FOUND) {
            imsg_print(IMSG_ERROR, _ver_vob_msg_table_adr(), VER_MSG_NO_DATA);
            return frame.fail(TBS_ST_FAILED, __LINE__);
        }
        db_status_t db_status = DB_OK;
        if (status == TBS_ST_OK) status = map_obj_get_oid(vobh, version, &oid);
        if (status == TBS_ST_OK) status = ver_get_elem(vobh, version, &element);
        if (status == TBS_ST_OK) status = map_obj_get_type(vobh, element, &eltype);
        if (status == TBS_ST_OK) status = ver_elem_pool(frame.dbh(), element, POOL_KIND_SOURCE, &pool, &db_status);
        if (db_status != DB_OK) return frame.fail_db(db_status, __LINE__);
        if (status != TBS_ST_OK) return frame.fail(status, __LINE__);
        if (status = frame.end(); status != TBS_ST_OK) return status;
    }
    return tsop_annotate(vobh, eltype, &oid, pool, name, all, output);
}
