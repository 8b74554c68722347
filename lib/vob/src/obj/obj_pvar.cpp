// The process variables of an object: one by name, one per call, and a test of a value.
#include <cstring>

#include "dbwirelib/db_procdef_procs.h"
#include "obj_rel_internal.h"
#include "vobstorlib/obj_rel.h"
#include "vobstorlib/utl.h"

namespace {

using obj_rel::kTag;

// The copy of text into area; null (with message 39) when memory runs out.
char *copy_into(stg_area_t area, const char *text) {
    // The copy lives in area, so its owner frees it by that area's rules.
    char *copy = stg_area_strdup(area, text);
    if (copy == nullptr) imsg_print_shared(IMSG_ERROR, kTag, _tbs_cmsg_tbs_msg_table_adr(), TBS_MSG_NO_MEMORY);
    return copy;
}

// The text form of a variable in area: an object reference as its selector without a VOB
// part, any other type as the server sent it. *text stays null for a variable without a
// value. 0, or 1001 after a message.
tbs_status_t text_form(vob_procdef_pvar_type_t type, vob_mtype_t mtype, const char *value, stg_area_t area,
                       char **text) {
    *text = nullptr;
    // A variable without a value is not an error: OK is returned with *text null.
    if (value == nullptr) return TBS_ST_OK;
    char selector[OBJ_PVAR_SELECTOR_MAX];
    if (type == OBJ_PVAR_OBJECT) {
        // The object reference is rewritten into a local selector first, and that selector, not
        // the server's value, is what gets copied into area.
        if (utl_create_objsel(utl_mtype_to_objsel_kind(mtype), value, nullptr, sizeof selector, selector) != 0) {
            OB_INT_ERROR(kTag, obj_rel::kSource, TBS_MSG_TOO_LONG);
            return TBS_ST_FAILED;
        }
        value = selector;
    }
    *text = copy_into(area, value);
    return *text != nullptr ? TBS_ST_OK : TBS_ST_FAILED;
}

// Only a heap copy is freed here; a copy in any other area is left alone.
void free_in(stg_area_t area, char *text) {
    if (area == STG_AREA_HEAP) stg_free(text);
}

}  // namespace

extern "C" tbs_status_t obj_get_process_var(vob_vob_h_t vobh, tbs_dbid_t object, const char *name, stg_area_t area,
                                            char **text) {
    ob_trace_called(kTag, "obj_get_process_var");
    // STG_AREA_NULL is rejected because every result is copied into area.
    if (vobh == nullptr || object == 0 || name == nullptr || area == STG_AREA_NULL || text == nullptr) {
        return vob_read::invalid_arg(obj_rel::kModule, "obj_get_process_var", __LINE__);
    }
    *text = nullptr;
    vob_read::Level level(vobh, obj_rel::kModule, "obj_get_process_var");
    if (const tbs_status_t status = level.start(); status != TBS_ST_OK) return status;
    vob_procdef_pvar_type_t type = 0;
    vob_mtype_t mtype = 0;
    char *value = nullptr;
    const db_status_t db_status = db_process_get_var(level.dbh(), object, name, &type, &mtype, &value);
    // A missing variable ends the level normally and then returns TBS_ST_NOT_FOUND, unless ending
    // the level failed.
    if (db_status == DB_NOT_FOUND) {
        const tbs_status_t status = level.end();
        return status != TBS_ST_OK ? status : TBS_ST_NOT_FOUND;
    }
    if (db_status != DB_OK) return level.fail_db(db_status, __LINE__);
    // text_form copies the value before the server's buffer is released, so value is freed whether
    // or not the copy succeeded.
    const tbs_status_t status = text_form(type, mtype, value, area, text);
    db_process_free_var(level.dbh(), value);
    if (status != TBS_ST_OK) return level.fail(status, __LINE__);
    return level.end();
}

extern "C" tbs_status_t obj_free_process_var(vob_vob_h_t vobh, char *text) {
    ob_trace_called(kTag, "obj_free_process_var");
    if (vobh == nullptr || text == nullptr) {
        return vob_read::invalid_arg(obj_rel::kModule, "obj_free_process_var", __LINE__);
    }
    stg_free(text);
    return TBS_ST_OK;
}

extern "C" tbs_status_t obj_next_process_var(vob_vob_h_t vobh, tbs_dbid_t object, ob_cursor_t **cursor,
                                             stg_area_t area, char **name, char **text) {
    ob_trace_called(kTag, "obj_next_process_var");
    if (vobh == nullptr || object == 0 || cursor == nullptr || area == STG_AREA_NULL || name == nullptr ||
        text == nullptr) {
        return vob_read::invalid_arg(obj_rel::kModule, "obj_next_process_var", __LINE__);
    }
    int count = 0;
    tbs_status_t status = TBS_ST_OK;
    // When ob_cursor_enter returns false, status already holds the result for the caller.
    if (!ob_cursor_enter(vobh, cursor, &count, &status)) return status;
    db_db_h_t token = nullptr;
    // Each call opens and closes its own read transaction; only the server cursor inside *cursor
    // persists between calls.
    if (status = map_db_start_trans(vobh, DB_AREA_MAIN, DB_INTENT_READ, &token); status != TBS_ST_OK) return status;
    char *server_name = nullptr;
    char *value = nullptr;
    vob_procdef_pvar_type_t type = 0;
    vob_mtype_t mtype = 0;
    if (const db_status_t db_status =
            db_process_next_vars(token, object, &(*cursor)->db_cursor, &server_name, &type, &mtype, &value);
        db_status != DB_OK) {
        return ob_cursor_fail(vobh, &token, db_status, TBS_ST_OK, "obj_next_process_var", __LINE__, &count);
    }
    // A zeroed server cursor after the call means no variable was returned. The server data is
    // still freed and the cursor settled with a count of 0.
    if ((*cursor)->db_cursor == 0) {
        // The walk is over: no variable in this answer.
        db_process_free_next_vars(token, server_name, value);
        ob_cursor_settle(vobh, cursor, 0);
        return map_db_end_trans(vobh, &token);
    }
    char *text_copy = nullptr;
    status = text_form(type, mtype, value, area, &text_copy);
    // The name is copied only if the value's copy succeeded, and a server name of null becomes "".
    char *name_copy = status == TBS_ST_OK ? copy_into(area, server_name != nullptr ? server_name : "") : nullptr;
    if (status == TBS_ST_OK && name_copy == nullptr) status = TBS_ST_FAILED;
    // Both copies are made before the server's name and value are freed, on every path.
    db_process_free_next_vars(token, server_name, value);
    // If either copy failed, a value already copied is freed, and the failure goes through
    // ob_cursor_fail with DB_OK, so the tbs status is what is reported.
    if (status != TBS_ST_OK) {
        free_in(area, text_copy);
        return ob_cursor_fail(vobh, &token, DB_OK, status, "obj_next_process_var", __LINE__, &count);
    }
    *name = name_copy;
    *text = text_copy;
    return map_db_end_trans(vobh, &token);
}

extern "C" tbs_status_t obj_free_next_process_var(vob_vob_h_t vobh, char *name, char *text) {
    ob_trace_called(kTag, "obj_free_next_process_var");
    if (vobh == nullptr || name == nullptr || text == nullptr) {
        return vob_read::invalid_arg(obj_rel::kModule, "obj_free_next_process_var", __LINE__);
    }
    // Both strings are freed with stg_free, so this fits results obtained in the heap area.
    stg_free(name);
    stg_free(text);
    return TBS_ST_OK;
}

extern "C" tbs_status_t obj_test_process_var(vob_vob_h_t vobh, tbs_dbid_t object, const char *name,
                                             const char *expected) {
    ob_trace_called(kTag, "obj_test_process_var");
    if (vobh == nullptr || object == 0 || name == nullptr) {
        return vob_read::invalid_arg(obj_rel::kModule, "obj_test_process_var", __LINE__);
    }
    char *text = nullptr;
    // The value is fetched into the heap so it can be freed here after the comparison.
    const tbs_status_t status = obj_get_process_var(vobh, object, name, STG_AREA_HEAP, &text);
    // A missing variable matches only a null expected value; for example, with "x" unset, expected
    // null gives TBS_ST_NOT_FOUND and expected "a" gives TBS_ST_1087.
    if (status == TBS_ST_NOT_FOUND) return expected == nullptr ? TBS_ST_NOT_FOUND : TBS_ST_1087;
    if (status != TBS_ST_OK) return status;
    // Texts are compared exactly. With "x" set to "a", expected "a" gives OK, while "b", null, or
    // a variable without a value gives TBS_ST_1087.
    const bool equal = expected != nullptr && text != nullptr && std::strcmp(text, expected) == 0;
    stg_free(text);
    return equal ? TBS_ST_OK : TBS_ST_1087;
}
