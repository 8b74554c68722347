// Attribute types: the value type of an attribute type and the objects carrying one.
#include "../db_failure.h"
#include "../ob/ob_internal.h"
#include "../read_batch.h"
#include "dbwirelib/db_type_procs.h"
#include "vobstorlib/attype.h"
#include "vobstorlib/map_db.h"
#include "vobstorlib/map_obj.h"
#include "vobstorlib/utl.h"
#include "vobstorlib/val.h"

namespace {

// kTag is used both as the trace tag and as the module's message tag.
constexpr const char *kTag = "vob/attype";
constexpr const char *kSource = "lib/vob/attype";
constexpr vob_read::Module kModule{kTag, kSource};

}  // namespace

extern "C" tbs_status_t attype_get_vtype(vob_vob_h_t vobh, tbs_dbid_t attr_type, vob_vtype_t *vtype) {
    ob_trace_called(kTag, "attype_get_vtype");
    *vtype = 0;
    db_db_h_t token = nullptr;
    if (const tbs_status_t status = map_db_start_trans(vobh, DB_AREA_MAIN, DB_INTENT_READ, &token);
        status != TBS_ST_OK) {
        return status;
    }
    // The type check runs only when tracing at level 1 is on; otherwise a wrong or zero attr_type
    // reaches the database query unchecked.
    if (imsg_should_trace(kTag, 1)) {
        vob_mtype_t mtype = 0;
        // A zero type skips the lookup and fails; a nonzero type that is not an attribute type
        // logs not-supported and fails.
        tbs_status_t status = attr_type == 0 ? TBS_ST_FAILED : map_obj_get_mtype(vobh, attr_type, &mtype);
        if (status == TBS_ST_OK && mtype != VOB_MTYPE_ATTR_TYPE) {
            tbs_log_int_error(kTag, _vob_vob_msg_table_adr(), VOB_MSG_OP_NOT_SUPPORTED, kSource, __LINE__, 0,
                              "attype_get_vtype", utl_mtype_to_str(mtype));
            status = TBS_ST_FAILED;
        } else if (attr_type == 0) {
            OB_INT_ERROR(kTag, kSource, TBS_MSG_INVALID_ARG, "attype_get_vtype");
        }
        if (status != TBS_ST_OK) {
            // The read transaction is aborted here so the token is not left open on this early
            // return.
            map_db_abort_trans(vobh, &token);
            return status;
        }
    }
    // Only vtype is wanted; the valid kind, default flag and last flag are read and dropped.
    db_valid_kind_t valid_kind{};
    tbs_boolean_t has_default = 0;
    tbs_boolean_t flag = 0;
    if (const db_status_t db_status = db_attr_type_get_info(token, attr_type, vtype, &valid_kind, &has_default, &flag);
        db_status != DB_OK) {
        *vtype = 0;
        // vob_db_failure receives the token so it can close the transaction along with reporting.
        return vob_db_failure(vobh, &token, db_status, kTag, kSource, __LINE__);
    }
    return map_db_end_trans(vobh, &token);
}

extern "C" tbs_status_t attype_next_objs(vob_vob_h_t vobh, tbs_dbid_t attr_type, tbs_dbid_t scope,
                                         ob_cursor_t **cursor, int max, tbs_dbid_t *objects, int *count) {
    // next_batch checks that attr_type is an attribute type and drives the cursor; the lambda runs
    // one server fetch of up to max objects into objects.
    return vob_read::next_batch(vobh, kModule, "attype_next_objs", __LINE__, attr_type, {VOB_MTYPE_ATTR_TYPE}, cursor,
                                objects, count, [&](db_db_h_t dbh, db_rcursor_h_t *server) {
                                    ObBatch batch;
                                    batch.db_status =
                                        db_attr_type_next_objs(dbh, attr_type, scope, 0, server, max, objects,
                                                               &batch.served);
                                    // Records the fetch's source line for next_batch's failure
                                    // report.
                                    batch.line = __LINE__;
                                    return batch;
                                });
}

extern "C" tbs_status_t attype_val_next_objs(vob_vob_h_t vobh, tbs_dbid_t attr_type, const vob_value_t *value,
                                             tbs_dbid_t scope, int flag, ob_cursor_t **cursor, int max,
                                             tbs_dbid_t *objects, int *count) {
    // A null value never reaches the cursor: count is zeroed when it can be, and check_outputs
    // reports the null argument.
    if (value == nullptr) {
        if (count != nullptr) *count = 0;
        return vob_read::check_outputs(kModule, "attype_val_next_objs", __LINE__, value);
    }
    return vob_read::next_batch(
        vobh, kModule, "attype_val_next_objs", __LINE__, attr_type, {VOB_MTYPE_ATTR_TYPE}, cursor, objects, count,
        [&](db_db_h_t dbh, db_rcursor_h_t *server) {
            // The value is converted to database form on every batch and freed after the fetch, so
            // nothing outlives the lambda.
            db_attr_value_t dbvalue{};
            if (const tbs_status_t status = val_value_to_dbvalue(vobh, value, &dbvalue); status != TBS_ST_OK) {
                return ObBatch::failure(status, __LINE__);
            }
            ObBatch batch;
            batch.db_status =
                db_next_attr_value_objs(dbh, attr_type, &dbvalue, scope, flag, server, max, objects, &batch.served);
            batch.line = __LINE__;
            // A failed free overrides the batch only when the fetch succeeded; a fetch error is
            // kept as the reported failure.
            if (const tbs_status_t status = val_free_dbvalue(vobh, &dbvalue);
                status != TBS_ST_OK && batch.db_status == DB_OK) {
                return ObBatch::failure(status, __LINE__);
            }
            return batch;
        });
}
