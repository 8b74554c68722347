// The attributes of an object: one value by attribute type, tests, and batches.
#include "dbwirelib/db_type_procs.h"
#include "obj_rel_internal.h"
#include "vobstorlib/attype.h"
#include "vobstorlib/obj_rel.h"

namespace {

using obj_rel::kTag;

// The library value of a database value of attr_type, copied into area; the server's value
// and the temporary are freed whatever happens.
tbs_status_t convert(vob_vob_h_t vobh, tbs_dbid_t attr_type, db_attr_value_t *dbvalue, stg_area_t area,
                     vob_value_t *value) {
    vob_vtype_t vtype = 0;
    vob_value_t read{};
    tbs_status_t status = attype_get_vtype(vobh, attr_type, &vtype);
    if (status == TBS_ST_OK) status = val_dbvalue_to_value(vobh, vtype, dbvalue, &read);
    if (status == TBS_ST_OK) status = val_copy_value(&read, area, value);
    // Freed even after a failed conversion. The first failure wins, so a free error is reported
    // only when everything before it succeeded.
    const tbs_status_t freed = val_free_dbvalue(vobh, dbvalue);
    val_free_value(&read);
    return status != TBS_ST_OK ? status : freed;
}

}  // namespace

// When the object has no value for the type, the level is ended normally and TBS_ST_NOT_FOUND is
// returned. On any other failure value is left zeroed.
extern "C" tbs_status_t obj_get_attr(vob_vob_h_t vobh, tbs_dbid_t object, tbs_dbid_t attr_type, stg_area_t area,
                                     vob_value_t *value) {
    ob_trace_called(kTag, "obj_get_attr");
    if (vobh == nullptr || object == 0 || attr_type == 0 || area == STG_AREA_NULL || value == nullptr) {
        return vob_read::invalid_arg(obj_rel::kModule, "obj_get_attr", __LINE__);
    }
    *value = vob_value_t{};
    // After start succeeds, every path below goes out through level.end, level.fail or
    // level.fail_db.
    vob_read::Level level(vobh, obj_rel::kModule, "obj_get_attr");
    if (const tbs_status_t status = level.start(); status != TBS_ST_OK) return status;
    db_attr_value_t dbvalue{};
    const db_status_t db_status = db_obj_get_attr(level.dbh(), object, attr_type, &dbvalue);
    if (db_status == DB_NOT_FOUND) {
        const tbs_status_t status = level.end();
        return status != TBS_ST_OK ? status : TBS_ST_NOT_FOUND;
    }
    if (db_status != DB_OK) return level.fail_db(db_status, __LINE__);
    if (const tbs_status_t status = convert(vobh, attr_type, &dbvalue, area, value); status != TBS_ST_OK) {
        // Only a heap copy is released here; memory in another area is left with that area.
        if (area == STG_AREA_HEAP) val_free_value(value);
        *value = vob_value_t{};
        return level.fail(status, __LINE__);
    }
    return level.end();
}

// Presence is learned by reading the whole value onto the heap and freeing it again.
// TBS_ST_NOT_FOUND becomes 0 with TBS_ST_OK, and on success the returned status is that of the
// free.
extern "C" tbs_status_t obj_has_attr(vob_vob_h_t vobh, tbs_dbid_t object, tbs_dbid_t attr_type, int *has) {
    ob_trace_called(kTag, "obj_has_attr");
    if (has == nullptr) return vob_read::invalid_arg(obj_rel::kModule, "obj_has_attr", __LINE__);
    *has = 0;
    vob_value_t value{};
    const tbs_status_t status = obj_get_attr(vobh, object, attr_type, STG_AREA_HEAP, &value);
    if (status == TBS_ST_NOT_FOUND) return TBS_ST_OK;
    if (status != TBS_ST_OK) return status;
    *has = 1;
    return val_free_value(&value);
}

// A missing attribute answers 0 with TBS_ST_OK. Otherwise the stored value is compared by
// val_eq_value, and that status is returned, not the free's.
extern "C" tbs_status_t obj_has_attr_value(vob_vob_h_t vobh, tbs_dbid_t object, tbs_dbid_t attr_type,
                                           const vob_value_t *value, int *has) {
    ob_trace_called(kTag, "obj_has_attr_value");
    if (value == nullptr || has == nullptr) {
        return vob_read::invalid_arg(obj_rel::kModule, "obj_has_attr_value", __LINE__);
    }
    *has = 0;
    vob_value_t read{};
    tbs_status_t status = obj_get_attr(vobh, object, attr_type, STG_AREA_HEAP, &read);
    if (status == TBS_ST_NOT_FOUND) return TBS_ST_OK;
    if (status != TBS_ST_OK) return status;
    status = val_eq_value(value, &read, has);
    val_free_value(&read);
    return status;
}

// Fills up to max pairs of attribute type and value per call, and count tells how many. On bad
// arguments count is set to 0 when it can be.
extern "C" tbs_status_t obj_next_attrs(vob_vob_h_t vobh, tbs_dbid_t object, ob_cursor_t **cursor, int max,
                                       stg_area_t area, tbs_dbid_t *attr_types, vob_value_t *values, int *count) {
    ob_trace_called(kTag, "obj_next_attrs");
    if (vobh == nullptr || object == 0 || cursor == nullptr || attr_types == nullptr || values == nullptr ||
        count == nullptr || max <= 0 || area == STG_AREA_NULL) {
        if (count != nullptr) *count = 0;
        return vob_read::invalid_arg(obj_rel::kModule, "obj_next_attrs", __LINE__);
    }
    return obj_rel::next_batch(
        vobh, "obj_next_attrs", cursor, count, [&](db_db_h_t token, db_rcursor_h_t *server, int *got) {
            obj_rel::Step step;
            // A scratch array for up to max server values in the caller's area; for example, max
            // 16 asks for 16 times sizeof(db_attr_value_t) bytes.
            auto *dbvalues = static_cast<db_attr_value_t *>(
                stg_alloc(area, sizeof(db_attr_value_t) * static_cast<std::size_t>(max)));
            if (dbvalues == nullptr) {
                OB_INT_ERROR(kTag, obj_rel::kSource, TBS_MSG_NO_MEMORY);
                step.status = TBS_ST_FAILED;
                return step;
            }
            step.db_status = db_obj_next_attrs(token, object, server, max, attr_types, dbvalues, got);
            int converted = 0;
            // Conversion stops at the first failure. converted then indexes the value that failed,
            // whose server value convert has already freed, so the release below starts one past
            // it.
            for (; step.db_status == DB_OK && converted < *got; ++converted) {
                values[converted] = vob_value_t{};
                step.status = convert(vobh, attr_types[converted], &dbvalues[converted], area, &values[converted]);
                if (step.status != TBS_ST_OK) break;
            }
            if (step.status != TBS_ST_OK) {
                // The values not reached keep their server-side handles: release them too.
                for (int i = converted + 1; i < *got; ++i) val_free_dbvalue(vobh, &dbvalues[i]);
                if (area == STG_AREA_HEAP) {
                    for (int i = 0; i < converted; ++i) val_free_value(&values[i]);
                }
            }
            // In another area the database values stay with the area.
            if (area == STG_AREA_HEAP) stg_free(dbvalues);
            return step;
        });
}
