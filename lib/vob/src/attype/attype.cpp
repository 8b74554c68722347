// Attribute types: the value type and the whole value info of an attribute type, and the
// objects carrying one.
#include <vector>

#include "../db_failure.h"
#include "../ob/ob_internal.h"
#include "../read_batch.h"
#include "../read_frame.h"
#include "../type/type_internal.h"
#include "dbwirelib/db_type_procs.h"
#include "kssvclib/stg.h"
#include "vobstorlib/attype.h"
#include "vobstorlib/map_cred.h"
#include "vobstorlib/map_db.h"
#include "vobstorlib/map_obj.h"
#include "vobstorlib/utl.h"
#include "vobstorlib/val.h"

namespace {

// Tag and source passed to the read module and to OB_INT_ERROR reports.
constexpr const char *kTag = "vob/attype";
constexpr const char *kSource = "lib/vob/attype";
constexpr vob_read::Module kModule{kTag, kSource};
// Most enumerated values fetched per server call in read_enums.
constexpr int kEnumBatch = 8;
// Well-known object index that attype_lookup_feature_level_attype tries before looking up the
// name.
constexpr int kWkFeatureLevel = 70;

// A value of the server converted into *value (its string or bytes in area); the server's
// value is released either way.
tbs_status_t take_value(vob_vob_h_t vobh, vob_vtype_t vtype, db_attr_value_t *dbvalue, stg_area_t area,
                        vob_value_t *value) {
    // Converts into a heap value first. The server's value is freed whatever the conversion gives,
    // and a conversion error takes precedence over a free error.
    vob_value_t heap{};
    tbs_status_t status = val_dbvalue_to_value(vobh, vtype, dbvalue, &heap);
    const tbs_status_t freed = val_free_dbvalue(vobh, dbvalue);
    if (status == TBS_ST_OK) status = freed;
    // For the heap area, or on failure, there is no copy: success moves the heap value into
    // *value, and failure frees it and leaves *value untouched.
    if (status != TBS_ST_OK || area == STG_AREA_HEAP) {
        if (status == TBS_ST_OK) *value = heap;
        else val_free_value(&heap);
        return status;
    }
    // For other areas the heap value is copied into the area and then always freed.
    status = val_copy_value(&heap, area, value);
    val_free_value(&heap);
    return status;
}

// The same into a new holder in area.
tbs_status_t take_holder(vob_vob_h_t vobh, vob_vtype_t vtype, db_attr_value_t *dbvalue, stg_area_t area,
                         vob_value_t **holder) {
    // The server value is freed even when the holder cannot be allocated, so callers never free it
    // after calling this.
    auto *value = static_cast<vob_value_t *>(stg_alloc(area, sizeof(vob_value_t)));
    if (value == nullptr) {
        val_free_dbvalue(vobh, dbvalue);
        return TBS_ST_NO_MEMORY;
    }
    *value = vob_value_t{};
    if (const tbs_status_t status = take_value(vobh, vtype, dbvalue, area, value); status != TBS_ST_OK) {
        // Only a heap holder is freed here; holders in other areas are not released.
        if (area == STG_AREA_HEAP) stg_free(value);
        return status;
    }
    *holder = value;
    return TBS_ST_OK;
}

// The enumerated values of the attribute type, read through a database cursor.
tbs_status_t read_enums(db_db_h_t dbh, tbs_dbid_t attr_type, std::vector<db_attr_value_t> *values,
                        db_status_t *db_failure) {
    // Cursor 0 starts the enumeration, and the loop ends when the server hands back cursor 0. If
    // each call fills its batch, 19 values take three calls of 8, 8 and 3.
    db_rcursor_h_t cursor = 0;
    do {
        db_attr_value_t batch[kEnumBatch] = {};
        int count = 0;
        if (const db_status_t db_status = db_attr_type_next_enums(dbh, attr_type, &cursor, kEnumBatch, batch, &count);
            db_status != DB_OK) {
            *db_failure = db_status;
            return TBS_ST_FAILED;
        }
        values->insert(values->end(), batch, batch + count);
    } while (cursor != 0);
    return TBS_ST_OK;
}

// Nonzero from val_quickcmp_value counts as equal here.
bool same_value(const vob_value_t *a, const vob_value_t *b) { return val_quickcmp_value(a, b) != 0; }

// Reads text as a value of vtype into *value, its string or bytes in area.
tbs_status_t parse_value(vob_vtype_t vtype, const char *text, stg_area_t area, vob_value_t *value) {
    // For the heap area the text is parsed directly; other areas go through a heap value that is
    // copied in and then freed.
    if (area == STG_AREA_HEAP) return val_str_to_value(vtype, text, area, value);
    vob_value_t heap{};
    tbs_status_t status = val_str_to_value(vtype, text, STG_AREA_HEAP, &heap);
    if (status == TBS_ST_OK) status = val_copy_value(&heap, area, value);
    val_free_value(&heap);
    return status;
}

// The same into a new holder in area; a null text leaves the holder null.
tbs_status_t parse_holder(vob_vtype_t vtype, const char *text, stg_area_t area, vob_value_t **holder) {
    // A null text is not an error: the holder stays null, meaning no value.
    if (text == nullptr) return TBS_ST_OK;
    auto *value = static_cast<vob_value_t *>(stg_alloc(area, sizeof(vob_value_t)));
    if (value == nullptr) return TBS_ST_NO_MEMORY;
    *value = vob_value_t{};
    if (const tbs_status_t status = parse_value(vtype, text, area, value); status != TBS_ST_OK) {
        if (area == STG_AREA_HEAP) stg_free(value);
        return status;
    }
    *holder = value;
    return TBS_ST_OK;
}

}  // namespace

extern "C" tbs_status_t attype_get_vtype(vob_vob_h_t vobh, tbs_dbid_t attr_type, vob_vtype_t *vtype) {
    constexpr const char *routine = "attype_get_vtype";
    // enter runs before the argument checks.
    if (const tbs_status_t status = vob_read::enter(kModule, routine, __LINE__, vtype); status != TBS_ST_OK) {
        return status;
    }
    if (vobh == nullptr) return vob_read::invalid_arg(kModule, routine, __LINE__);
    vob_read::Level frame(vobh, kModule, routine);
    // The frame is started on attr_type with the attribute-type kind as the only accepted one.
    if (const tbs_status_t status = frame.start_checked(__LINE__, attr_type, {VOB_MTYPE_ATTR_TYPE});
        status != TBS_ST_OK) {
        return status;
    }
    // Only the value type is used. The validation kind and flags are read and dropped.
    vob_vtype_t value = 0;
    db_valid_kind_t valid_kind{};
    tbs_boolean_t has_default = 0;
    tbs_boolean_t flag = 0;
    if (const db_status_t db_status = db_attr_type_get_info(frame.dbh(), attr_type, &value, &valid_kind, &has_default,
                                                            &flag);
        db_status != DB_OK) {
        return frame.fail_db(db_status, __LINE__);
    }
    return frame.end_with(vtype, value);
}

extern "C" tbs_status_t attype_get_info(vob_vob_h_t vobh, tbs_dbid_t attr_type, stg_area_t area,
                                       vob_attype_vinfo_t *vinfo) {
    constexpr const char *routine = "attype_get_info";
    if (const tbs_status_t status = vob_read::enter(kModule, routine, __LINE__, vinfo); status != TBS_ST_OK) {
        return status;
    }
    // STG_AREA_NULL is rejected because the values read must be allocated in some area.
    if (vobh == nullptr || area == STG_AREA_NULL) return vob_read::invalid_arg(kModule, routine, __LINE__);
    vob_read::Level frame(vobh, kModule, routine);
    if (const tbs_status_t status = frame.start_checked(__LINE__, attr_type, {VOB_MTYPE_ATTR_TYPE});
        status != TBS_ST_OK) {
        return status;
    }
    // Built locally and copied to *vinfo only on full success, so the caller's struct is untouched
    // by any failure.
    vob_attype_vinfo_t info{};
    // Frees what was built for the heap when the read fails.
    const auto fail = [&](tbs_status_t status, int line) {
        if (area == STG_AREA_HEAP) attype_free_vinfo(&info);
        return frame.fail(status, line);
    };
    const auto fail_db = [&](db_status_t db_status, int line) {
        if (area == STG_AREA_HEAP) attype_free_vinfo(&info);
        return frame.fail_db(db_status, line);
    };
    db_valid_kind_t valid_kind{};
    tbs_boolean_t has_default = 0;
    tbs_boolean_t flag = 0;
    if (const db_status_t db_status =
            db_attr_type_get_info(frame.dbh(), attr_type, &info.vtype, &valid_kind, &has_default, &flag);
        db_status != DB_OK) {
        // Uses the plain frame failure because info holds nothing allocated yet.
        return frame.fail_db(db_status, __LINE__);
    }
    // Without a default, default_value stays null.
    if (has_default) {
        db_attr_value_t dbvalue{};
        if (const db_status_t db_status = db_attr_type_get_default(frame.dbh(), attr_type, &dbvalue);
            db_status != DB_OK) {
            return fail_db(db_status, __LINE__);
        }
        if (const tbs_status_t status = take_holder(vobh, info.vtype, &dbvalue, area, &info.default_value);
            status != TBS_ST_OK) {
            return fail(status, __LINE__);
        }
    }
    // The validation kind picks what is read: an enumeration list, a bound pair, or nothing for
    // DB_VALID_ANY. Any other kind is an internal error.
    if (valid_kind == DB_VALID_ENUM) {
        std::vector<db_attr_value_t> values;
        db_status_t db_failure = DB_OK;
        if (read_enums(frame.dbh(), attr_type, &values, &db_failure) != TBS_ST_OK) {
            return fail_db(db_failure, __LINE__);
        }
        // An empty enumeration leaves enum_values null and enum_count 0.
        if (!values.empty()) {
            info.enum_values = static_cast<vob_value_t *>(stg_alloc(area, values.size() * sizeof(vob_value_t)));
            if (info.enum_values == nullptr) {
                // On allocation failure every server value is freed before failing.
                for (db_attr_value_t &value : values) val_free_dbvalue(vobh, &value);
                return fail(TBS_ST_NO_MEMORY, __LINE__);
            }
        }
        tbs_status_t status = TBS_ST_OK;
        // The loop keeps going after a failure to free the remaining server values. With five
        // values and a failure at the third, enum_count stays 2 and values four and five are freed
        // directly.
        for (std::size_t index = 0; index < values.size(); ++index) {
            info.enum_values[index] = vob_value_t{};
            if (status == TBS_ST_OK) {
                status = take_value(vobh, info.vtype, &values[index], area, &info.enum_values[index]);
                // enum_count covers only converted entries, so attype_free_vinfo frees exactly
                // those.
                if (status == TBS_ST_OK) info.enum_count = static_cast<int32_t>(index + 1);
            } else {
                val_free_dbvalue(vobh, &values[index]);
            }
        }
        if (status != TBS_ST_OK) return fail(status, __LINE__);
    } else if (valid_kind == DB_VALID_BOUNDS) {
        // Index 0 is the lower end and index 1 the upper end, matching the holders and flags
        // below.
        db_bound_kind_t kinds[2] = {};
        db_attr_value_t bounds[2] = {};
        if (const db_status_t db_status =
                db_attr_type_get_bounds(frame.dbh(), attr_type, &kinds[0], &bounds[0], &kinds[1], &bounds[1]);
            db_status != DB_OK) {
            return fail_db(db_status, __LINE__);
        }
        vob_value_t **holders[2] = {&info.lower_bound, &info.upper_bound};
        tbs_boolean_t *exclusive[2] = {&info.lower_exclusive, &info.upper_exclusive};
        tbs_status_t status = TBS_ST_OK;
        for (int end = 0; end < 2; ++end) {
            // A missing end leaves its holder null and its exclusive flag 0.
            if (kinds[end] == DB_BOUND_NONE) continue;
            // An unknown bound kind is an internal error. This end's value, and the upper one if
            // the lower failed, are then freed instead of converted.
            if (kinds[end] != DB_BOUND_EXCLUSIVE && kinds[end] != DB_BOUND_INCLUSIVE) {
                OB_INT_ERROR(kTag, kSource, TBS_MSG_INTERNAL);
                status = TBS_ST_FAILED;
            }
            if (status == TBS_ST_OK) {
                *exclusive[end] = kinds[end] == DB_BOUND_EXCLUSIVE ? 1 : 0;
                status = take_holder(vobh, info.vtype, &bounds[end], area, holders[end]);
            } else {
                val_free_dbvalue(vobh, &bounds[end]);
            }
        }
        if (status != TBS_ST_OK) return fail(status, __LINE__);
    } else if (valid_kind != DB_VALID_ANY) {
        OB_INT_ERROR(kTag, kSource, TBS_MSG_INTERNAL);
        return fail(TBS_ST_FAILED, __LINE__);
    }
    // Even a failure from ending the frame frees the heap info before returning.
    if (const tbs_status_t status = frame.end(); status != TBS_ST_OK) {
        if (area == STG_AREA_HEAP) attype_free_vinfo(&info);
        return status;
    }
    *vinfo = info;
    return TBS_ST_OK;
}

// Also accepts partly built infos: null holders are skipped, and enum_count limits which entries
// are freed.
extern "C" tbs_status_t attype_free_vinfo(vob_attype_vinfo_t *vinfo) {
    vob_read::trace_called(kModule, "attype_free_vinfo");
    if (vinfo == nullptr) return vob_read::invalid_arg(kModule, "attype_free_vinfo", __LINE__);
    // Everything is freed; the first failure is the answer.
    tbs_status_t first = TBS_ST_OK;
    // Remembers only the first failure while freeing goes on for all parts.
    const auto keep = [&](tbs_status_t status) {
        if (first == TBS_ST_OK) first = status;
    };
    for (vob_value_t **holder : {&vinfo->default_value, &vinfo->lower_bound, &vinfo->upper_bound}) {
        if (*holder == nullptr) continue;
        keep(val_free_value(*holder));
        stg_free(*holder);
        *holder = nullptr;
    }
    if (vinfo->enum_values != nullptr) {
        for (int32_t index = 0; index < vinfo->enum_count; ++index) keep(val_free_value(&vinfo->enum_values[index]));
        stg_free(vinfo->enum_values);
        vinfo->enum_values = nullptr;
    }
    return first;
}

// Returns 1 when all parts are equal, else 0. Enumerations are compared in order, so the same
// values in a different order count as different.
extern "C" int attype_cmp_info(const vob_attype_vinfo_t *a, const vob_attype_vinfo_t *b) {
    if (a->vtype != b->vtype || !same_value(a->default_value, b->default_value) ||
        !same_value(a->lower_bound, b->lower_bound) || a->lower_exclusive != b->lower_exclusive ||
        !same_value(a->upper_bound, b->upper_bound) || a->upper_exclusive != b->upper_exclusive ||
        a->enum_count != b->enum_count) {
        // The enum count is compared before the per-entry loop, so that loop never reads past
        // either array.
        return 0;
    }
    for (int32_t index = 0; index < a->enum_count; ++index) {
        if (!same_value(&a->enum_values[index], &b->enum_values[index])) return 0;
    }
    return 1;
}

extern "C" tbs_status_t attype_next_objs(vob_vob_h_t vobh, tbs_dbid_t attr_type, tbs_dbid_t scope,
                                         ob_cursor_t **cursor, int max, tbs_dbid_t *objects, int *count) {
    // next_batch manages the frame and the cursor. The callback asks the server for one batch of
    // objects carrying attr_type within scope.
    return type_read::next_batch(vobh, kModule, "attype_next_objs", __LINE__, attr_type, {VOB_MTYPE_ATTR_TYPE}, cursor,
                                objects, count, [&](db_db_h_t dbh, db_rcursor_h_t *server) {
                                    ObBatch batch;
                                    batch.db_status =
                                        db_attr_type_next_objs(dbh, attr_type, scope, 0, server, max, objects,
                                                               &batch.served);
                                    batch.line = __LINE__;
                                    return batch;
                                });
}

extern "C" tbs_status_t attype_val_next_objs(vob_vob_h_t vobh, tbs_dbid_t attr_type, const vob_value_t *value,
                                             tbs_dbid_t scope, int flag, ob_cursor_t **cursor, int max,
                                             tbs_dbid_t *objects, int *count) {
    if (value == nullptr) {
        // The count is cleared before the error, so the caller sees no objects.
        if (count != nullptr) *count = 0;
        return vob_read::invalid_arg(kModule, "attype_val_next_objs", __LINE__);
    }
    return type_read::next_batch(
        vobh, kModule, "attype_val_next_objs", __LINE__, attr_type, {VOB_MTYPE_ATTR_TYPE}, cursor, objects, count,
        [&](db_db_h_t dbh, db_rcursor_h_t *server) {
            db_attr_value_t dbvalue{};
            // The value is converted to server form afresh for each batch and freed after the
            // call.
            if (const tbs_status_t status = val_value_to_dbvalue(vobh, value, &dbvalue); status != TBS_ST_OK) {
                return ObBatch::failure(status, __LINE__);
            }
            ObBatch batch;
            batch.db_status =
                db_next_attr_value_objs(dbh, attr_type, &dbvalue, scope, flag, server, max, objects, &batch.served);
            batch.line = __LINE__;
            // A failure to free replaces the result only when the server call itself succeeded.
            if (const tbs_status_t status = val_free_dbvalue(vobh, &dbvalue);
                status != TBS_ST_OK && batch.db_status == DB_OK) {
                return ObBatch::failure(status, __LINE__);
            }
            return batch;
        });
}

extern "C" tbs_status_t attype_strs_to_vinfo(const char *vtype_text, const char *default_text, const char *lower_text,
                                             int lower_exclusive, const char *upper_text, int upper_exclusive,
                                             const char *const *enum_texts, int enum_count, stg_area_t area,
                                             vob_attype_vinfo_t *vinfo) {
    constexpr const char *routine = "attype_strs_to_vinfo";
    if (const tbs_status_t status = vob_read::enter(kModule, routine, __LINE__, vinfo); status != TBS_ST_OK) {
        return status;
    }
    // A negative enum_count, or a positive one without texts, is rejected before anything is
    // parsed.
    if (area == STG_AREA_NULL || enum_count < 0 || (enum_count > 0 && enum_texts == nullptr)) {
        return vob_read::invalid_arg(kModule, routine, __LINE__);
    }
    vob_attype_vinfo_t info{};
    // Nothing has been allocated yet, so a bad type text returns directly.
    if (const tbs_status_t status = val_str_to_vtype(vtype_text, &info.vtype); status != TBS_ST_OK) return status;
    // String and opaque types take no range, and naming one is refused with the type's word in the
    // message.
    if ((info.vtype == VOB_VTYPE_STRING || info.vtype == VOB_VTYPE_OPAQUE) &&
        (lower_text != nullptr || upper_text != nullptr)) {
        char word[64] = "";
        val_vtype_to_str(info.vtype, sizeof word, word);
        imsg_print(IMSG_ERROR, _attype_vob_msg_table_adr(), ATTYPE_MSG_RANGE_NOT_ALLOWED, word);
        return TBS_ST_FAILED;
    }
    // Default, lower and upper are parsed in that order, stopping at the first failure. Null texts
    // leave their holders null.
    tbs_status_t status = parse_holder(info.vtype, default_text, area, &info.default_value);
    if (status == TBS_ST_OK) status = parse_holder(info.vtype, lower_text, area, &info.lower_bound);
    if (status == TBS_ST_OK) status = parse_holder(info.vtype, upper_text, area, &info.upper_bound);
    // The exclusive flags are normalised to 0 or 1 whether or not a bound text was given.
    info.lower_exclusive = lower_exclusive ? 1 : 0;
    info.upper_exclusive = upper_exclusive ? 1 : 0;
    // enum_count grows only as entries parse, so a failure at the third text leaves 2 for the
    // cleanup.
    if (status == TBS_ST_OK && enum_count > 0) {
        info.enum_values = static_cast<vob_value_t *>(stg_alloc(area, sizeof(vob_value_t) * enum_count));
        // An allocation failure skips the parsing loop through the status test.
        if (info.enum_values == nullptr) status = TBS_ST_NO_MEMORY;
        for (int index = 0; status == TBS_ST_OK && index < enum_count; ++index) {
            info.enum_values[index] = vob_value_t{};
            status = parse_value(info.vtype, enum_texts[index], area, &info.enum_values[index]);
            if (status == TBS_ST_OK) info.enum_count = index + 1;
        }
    }
    // Only heap results are freed on failure.
    if (status != TBS_ST_OK) {
        if (area == STG_AREA_HEAP) attype_free_vinfo(&info);
        return status;
    }
    *vinfo = info;
    return TBS_ST_OK;
}

extern "C" tbs_status_t attype_check_value(vob_vob_h_t vobh, tbs_dbid_t attr_type, const vob_value_t *value) {
    constexpr const char *routine = "attype_check_value";
    vob_read::trace_called(kModule, routine);
    if (value == nullptr) {
        // A null value is rejected with TBS_ST_FAILED as the status passed in.
        return vob_read::invalid_arg(kModule, routine, __LINE__, TBS_ST_FAILED);
    }
    // An attr_type of 0 is rejected as an invalid argument.
    if (vobh == nullptr || attr_type == 0) return vob_read::invalid_arg(kModule, routine, __LINE__);
    vob_read::Level frame(vobh, kModule, routine);
    if (const tbs_status_t status = frame.start(); status != TBS_ST_OK) return status;
    vob_attype_vinfo_t info{};
    // The whole info is read into the heap for the check and freed afterwards.
    tbs_status_t status = attype_get_info(vobh, attr_type, STG_AREA_HEAP, &info);
    if (status == TBS_ST_OK) {
        // Bounds take precedence: when either bound is set the enumeration is ignored. A type with
        // neither bounds nor enumerations accepts any value.
        if (info.lower_bound != nullptr || info.upper_bound != nullptr) {
            status = val_check_in_range(info.lower_bound, info.lower_exclusive, info.upper_bound, info.upper_exclusive,
                                        value);
        } else if (info.enum_count >= 1) {
            status = val_check_in_enums(info.enum_values, info.enum_count, value);
        }
        // The free's own status is not used for the result.
        attype_free_vinfo(&info);
    }
    if (status != TBS_ST_OK) return frame.fail(status, __LINE__);
    return frame.end();
}

extern "C" tbs_status_t attype_next_types(vob_vob_h_t vobh, tbs_dbid_t attr_type, ob_cursor_t **cursor, int max,
                                          tbs_dbid_t *types, int *count) {
    // The server's type enumeration is the batch fetcher, with no adapter.
    return type_read::next_list(vobh, kModule, "attype_next_types", __LINE__, attr_type, {VOB_MTYPE_ATTR_TYPE},
                                cursor, max, types, count, db_attr_type_next_types);
}

extern "C" tbs_status_t attype_attrs_exist(vob_vob_h_t vobh, tbs_dbid_t attr_type, int *exists) {
    if (const tbs_status_t status = vob_read::enter(kModule, "attype_attrs_exist", __LINE__, exists);
        status != TBS_ST_OK) {
        return status;
    }
    return type_read::any_item(
        vobh,
        [&](ob_cursor_t **cursor, tbs_dbid_t *objects, int *count) {
            // Asks for one object at a time with scope 0, enough to tell whether any exists.
            return attype_next_objs(vobh, attr_type, 0, cursor, 1, objects, count);
        },
        exists);
}

extern "C" tbs_status_t attype_lookup_feature_level_attype(vob_vob_h_t vobh, tbs_dbid_t *attr_type) {
    constexpr const char *routine = "attype_lookup_feature_level_attype";
    if (const tbs_status_t status = vob_read::enter(kModule, routine, __LINE__, attr_type); status != TBS_ST_OK) {
        return status;
    }
    if (vobh == nullptr) return vob_read::invalid_arg(kModule, routine, __LINE__);
    tbs_dbid_t found = 0;
    // The well-known object is tried first. A result of 0 means it is not set, which falls back to
    // the name lookup.
    if (const tbs_status_t status = map_get_wk_obj(vobh, kWkFeatureLevel, &found); status != TBS_ST_OK) {
        return status;
    }
    if (found == 0) {
        // Resolves the attribute type by the name FeatureLevel. A failure returns without touching
        // *attr_type.
        if (const tbs_status_t status = map_obj_resolve_name(vobh, VOB_MTYPE_ATTR_TYPE, "FeatureLevel", &found);
            status != TBS_ST_OK) {
            return status;
        }
    }
    *attr_type = found;
    return TBS_ST_OK;
}
