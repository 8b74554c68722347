// Derived-object reads.
#include "do_internal.h"
#include "../ver/ver_internal.h"
#include "dbwirelib/db_derived_procs.h"
#include "kssvclib/strutl.h"
#include "tbssvclib/tbs_do_idstr.h"
#include "vobstorlib/do.h"
#include "vobstorlib/map_cred.h"
#include "vobstorlib/obj.h"
#include "vobstorlib/pool.h"
#include "vobstorlib/ver.h"

namespace {

using vob_do::is_do;
using vob_do::kModule;

}  // namespace

// Reads the object's fstat record, formats the id string into a local buffer of TBS_DO_IDSTR_SIZE,
// then copies it into the caller's buffer. The whole read runs inside a single read level opened
// by start_checked with the object and a fixed list of values.
extern "C" tbs_status_t do_get_idstr(vob_vob_h_t vobh, tbs_dbid_t object, size_t size, char *buffer) {
    constexpr const char *routine = "do_get_idstr";
    vob_read::trace_called(kModule, routine);
    vob_read::Level frame(vobh, kModule, routine);
    // The buffer is emptied before the level starts, so every early return leaves an empty string.
    // A buffer of size 0 is never written.
    if (size > 0) buffer[0] = '\0';
    if (const tbs_status_t status = frame.start_checked(__LINE__, object, {6, 9, 22, 26}); status != TBS_ST_OK) {
        return status;
    }
    tbs_fstat_db_t fstat{};
    if (const tbs_status_t status = obj_get_fstat_db(vobh, object, 0, &fstat); status != TBS_ST_OK) {
        return frame.fail(status, __LINE__);
    }
    char idstr[TBS_DO_IDSTR_SIZE] = "";
    if (const tbs_status_t status = tbs_format_do_idstr(idstr, 1, fstat, object); status != TBS_ST_OK) {
        return frame.fail(status, __LINE__);
    }
    // Any non-zero result from the copy is reported as too long. The buffer is emptied again, so
    // the caller sees the same empty result as on every other failure.
    if (strutl_cpy_buf(size, buffer, idstr) != 0) {
        if (size > 0) buffer[0] = '\0';
        return frame.fail(vob_read::too_long(kModule, __LINE__), __LINE__);
    }
    return frame.end();
}

// Only the outputs the caller asked for are requested from the database; the others are passed as
// null. They are written only after DB_OK, so a failed read leaves the caller's values as they
// were.
extern "C" tbs_status_t do_get_locn_info(vob_vob_h_t vobh, tbs_dbid_t object, tbs_boolean_t *shared, tbs_dbid_t *pool,
                                         tbs_dbid_t *location) {
    constexpr const char *routine = "do_get_locn_info";
    vob_read::trace_called(kModule, routine);
    vob_read::Level frame(vobh, kModule, routine);
    if (const tbs_status_t status = frame.start(); status != TBS_ST_OK) return status;
    tbs_boolean_t is_shared = 0;
    db_dbid_t in_pool = 0;
    db_dbid_t at = 0;
    const db_status_t db_status =
        db_do_get_info(frame.dbh(), object, nullptr, nullptr, nullptr, shared != nullptr ? &is_shared : nullptr,
                       location != nullptr ? &at : nullptr, pool != nullptr ? &in_pool : nullptr, nullptr);
    if (db_status != DB_OK) return frame.fail_db(db_status, __LINE__);
    if (shared != nullptr) *shared = is_shared;
    if (pool != nullptr) *pool = in_pool;
    if (location != nullptr) *location = at;
    return frame.end();
}

// There are two routes. A version-derived object takes the version data pathname. Any other
// derived object must be shared and have a container, whose pathname is then built in the pool.
// form equal to POOL_PNAME_RELATIVE selects the relative form.
extern "C" tbs_status_t do_get_data(vob_vob_h_t vobh, tbs_dbid_t object, int form, size_t size, char *buffer) {
    constexpr const char *routine = "do_get_data";
    vob_read::trace_called(kModule, routine);
    vob_read::Level frame(vobh, kModule, routine);
    if (size > 0) buffer[0] = '\0';
    if (const tbs_status_t status = frame.start(); status != TBS_ST_OK) return status;
    vob_mtype_t mtype = 0;
    if (const tbs_status_t status = map_obj_get_mtype(vobh, object, &mtype); status != TBS_ST_OK) {
        return frame.fail(status, __LINE__);
    }
    // An object whose type is not derived is logged, with its type name, as an unsupported
    // operation and fails.
    if (!is_do(mtype)) {
        tbs_log_int_error(kModule.tag, _vob_vob_msg_table_adr(), VOB_MSG_OP_NOT_SUPPORTED, kModule.source, __LINE__,
                          0, routine, utl_mtype_to_str(mtype));
        return frame.fail(TBS_ST_FAILED, __LINE__);
    }
    if (mtype == VOB_MTYPE_DO_VERSION) {
        const tbs_status_t status = ver_get_data_pname(vobh, object, nullptr, 0, form, size, buffer);
        // Not-found from the version route ends through frame.not_found rather than frame.fail.
        if (status == TBS_ST_NOT_FOUND) return frame.not_found();
        if (status != TBS_ST_OK) return frame.fail(status, __LINE__);
        return frame.end();
    }
    tbs_boolean_t shared = 0;
    tbs_dbid_t pool = 0;
    tbs_dbid_t container = 0;
    // This runs a second read level of its own inside the one opened here.
    if (const tbs_status_t status = do_get_locn_info(vobh, object, &shared, &pool, &container); status != TBS_ST_OK) {
        return frame.fail(status, __LINE__);
    }
    // An unshared object, or one whose container is 0, has no data pathname and is reported as not
    // found.
    if (!shared || container == 0) return frame.not_found();
    db_status_t db_status = DB_OK;
    const tbs_status_t status =
        ver_container_pname(vobh, frame.dbh(), pool, form == POOL_PNAME_RELATIVE, container, size, buffer, &db_status);
    // The database status is checked first, so a database failure wins over the returned library
    // status.
    if (db_status != DB_OK) return frame.fail_db(db_status, __LINE__);
    if (status != TBS_ST_OK) return frame.fail(status, __LINE__);
    return frame.end();
}
