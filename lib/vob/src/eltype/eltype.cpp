// Element types: the meta type of the elements an element type makes, its preserve-time
// flag, its merge type and its list of attribute types.
#include "../ob/ob_cursor_internal.h"
#include "../read_frame.h"
#include "dbwirelib/db_type_procs.h"
#include "../type/type_internal.h"
#include "vobstorlib/map_obj.h"
#include "vobstorlib/obj.h"
#include "vobstorlib/type.h"

namespace {

constexpr vob_read::Module kEltype{"vob/eltype", "lib/vob/eltype"};
constexpr int kManagerSize = 256;
constexpr int kNameSize = 256;
constexpr int kAttypeBatch = 8;

// The start of an element-type read: the call trace, the outputs checked (1072) and
// cleared, a null handle or type refused (1072) and, while traced, another meta type (1001).
template <class... Outputs>
tbs_status_t enter(const char *routine, int line, vob_vob_h_t vobh, tbs_dbid_t eltype, Outputs *...outputs) {
    vob_read::trace_called(kEltype, routine);
    if (const tbs_status_t status = vob_read::check_outputs(kEltype, routine, line, outputs...);
        status != TBS_ST_OK) {
        return status;
    }
    ((*outputs = Outputs{}), ...);
    return type_read::check_vob_object(vobh, kEltype, routine, line, eltype, {VOB_MTYPE_ELEM_TYPE});
}

}  // namespace

// eltype_get_elem_mtype runs the shared enter checks first, then reads the stored meta type inside
// its own read level.
extern "C" tbs_status_t eltype_get_elem_mtype(vob_vob_h_t vobh, tbs_dbid_t eltype, vob_mtype_t *elem_mtype) {
    constexpr const char *routine = "eltype_get_elem_mtype";
    if (const tbs_status_t status = enter(routine, __LINE__, vobh, eltype, elem_mtype); status != TBS_ST_OK) {
        return status;
    }
    // The read level brackets the database read. Every return after start goes through the level,
    // by fail_db or end_with, so the level is never left open.
    vob_read::Level level(vobh, kEltype, routine);
    if (const tbs_status_t status = level.start(); status != TBS_ST_OK) {
        return status;
    }
    vob_mtype_t value = VOB_MTYPE_NONE;
    char manager[kManagerSize];
    // Only the meta type is kept. The first output is not asked for (null), and the manager buffer
    // is filled because the call demands one, then dropped.
    if (const db_status_t db_status = db_type_get_info(level.dbh(), eltype, nullptr, &value, kManagerSize, manager);
        db_status != DB_OK) {
        return level.fail_db(db_status, __LINE__);
    }
    return level.end_with(elem_mtype, value);
}

// eltype_get_info combines two separate reads, the meta type and the object flags, inside one
// level.
extern "C" tbs_status_t eltype_get_info(vob_vob_h_t vobh, tbs_dbid_t eltype, vob_mtype_t *elem_mtype, int *preserve) {
    constexpr const char *routine = "eltype_get_info";
    if (const tbs_status_t status = enter(routine, __LINE__, vobh, eltype, elem_mtype, preserve);
        status != TBS_ST_OK) {
        return status;
    }
    vob_read::Level level(vobh, kEltype, routine);
    if (const tbs_status_t status = level.start(); status != TBS_ST_OK) {
        return status;
    }
    vob_mtype_t value = VOB_MTYPE_NONE;
    // The nested call repeats the handle and type checks. It also opens its own level inside this
    // one, so its failure is reported here a second time with this routine's name.
    if (const tbs_status_t status = eltype_get_elem_mtype(vobh, eltype, &value); status != TBS_ST_OK) {
        return level.fail(status, __LINE__);
    }
    vob_object_flags_t flags = 0;
    if (const tbs_status_t status = map_obj_get_flags(vobh, eltype, &flags); status != TBS_ST_OK) {
        return level.fail(status, __LINE__);
    }
    // Outputs are written only after the level ends well, so on any failure they keep the cleared
    // values that enter gave them. preserve is then set to 1 or 0 from the single flag bit, never
    // the raw mask.
    if (const tbs_status_t status = level.end(); status != TBS_ST_OK) return status;
    *elem_mtype = value;
    *preserve = (flags & OBJ_FLAG_PRESERVE_TIME) != 0 ? 1 : 0;
    return TBS_ST_OK;
}

extern "C" tbs_status_t eltype_get_mergetype(vob_vob_h_t vobh, tbs_dbid_t eltype, int *merge_type) {
    constexpr const char *routine = "eltype_get_mergetype";
    if (const tbs_status_t status = enter(routine, __LINE__, vobh, eltype, merge_type); status != TBS_ST_OK) {
        return status;
    }
    vob_read::Level level(vobh, kEltype, routine);
    if (const tbs_status_t status = level.start(); status != TBS_ST_OK) {
        return status;
    }
    int value = 0;
    // The merge type is read through the object layer, not the type procedures used by the other
    // two reads.
    if (const tbs_status_t status = obj_get_mergetype(vobh, eltype, &value); status != TBS_ST_OK) {
        return level.fail(status, __LINE__);
    }
    return level.end_with(merge_type, value);
}

// eltype_check_attype has no outputs, so enter checks only the handle and the element type. A pass
// is reported as TBS_ST_OK and a refusal as TBS_ST_FAILED with a message.
extern "C" tbs_status_t eltype_check_attype(vob_vob_h_t vobh, tbs_dbid_t eltype, tbs_dbid_t attr_type) {
    constexpr const char *routine = "eltype_check_attype";
    if (const tbs_status_t status = enter(routine, __LINE__, vobh, eltype); status != TBS_ST_OK) {
        return status;
    }
    // The attribute type must itself be an attribute-type object. Like the checks in enter, this
    // check runs before the level opens.
    if (const tbs_status_t status =
            type_read::check_vob_object(vobh, kEltype, routine, __LINE__, attr_type, {VOB_MTYPE_ATTR_TYPE});
        status != TBS_ST_OK) {
        return status;
    }
    vob_read::Level level(vobh, kEltype, routine);
    if (const tbs_status_t status = level.start(); status != TBS_ST_OK) {
        return status;
    }
    bool allowed = false;
    // The list is walked in batches of kAttypeBatch ids, which fixes both the fetch size and the
    // buffer size of the search. The matcher flags a hit only on an exact id match, and allowed is
    // read afterwards as the search result.
    const tbs_status_t status = ob_cursor_search<tbs_dbid_t, kAttypeBatch>(
        vobh,
        [&](ob_cursor_t **cursor, tbs_dbid_t *attr_types, int *count) {
            return type_next_attr_types(vobh, eltype, cursor, kAttypeBatch, attr_types, count);
        },
        [&](tbs_dbid_t listed, bool *hit) -> tbs_status_t {
            *hit = listed == attr_type;
            return TBS_ST_OK;
        },
        &allowed);
    if (status != TBS_ST_OK) return level.fail(status, __LINE__);
    // An attribute type that is not listed is an error, not a false result. The message names the
    // attribute type first and the element type second, the order of the two %s in its catalog
    // text.
    if (!allowed) {
        // Both name buffers start empty, so the message is printed even when a name cannot be
        // read.
        char attr_name[kNameSize] = "";
        char type_name[kNameSize] = "";
        obj_get_name_sil(vobh, attr_type, sizeof attr_name, attr_name);
        obj_get_name_sil(vobh, eltype, sizeof type_name, type_name);
        imsg_print(IMSG_ERROR, _eltype_vob_msg_table_adr(), ELTYPE_MSG_ATTYPE_NOT_ALLOWED, attr_name, type_name);
        return level.fail(TBS_ST_FAILED, __LINE__);
    }
    return level.end();
}
