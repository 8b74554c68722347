// Activity-type reads: the information record, the activities of a type and the process
// definition that applies to a type.
#include "vobstorlib/actype.h"

#include "../read_frame.h"
#include "dbwirelib/db_process_model_procs.h"
#include "kssvclib/strutl.h"
#include "../type/type_internal.h"
#include "vobstorlib/elem.h"
#include "vobstorlib/obj.h"
#include "vobstorlib/type.h"

namespace {

// These module tags are passed to every trace, argument check, level and chain walk in this file.
constexpr vob_read::Module kModule{"vob/actype", "lib/vob/actype"};
// Bounds the selector that actype_find_procdef_ver asks for. A longer selector makes
// actype_find_procdef fail through too_long instead of being cut short.
constexpr std::size_t kSelectorSize = 1024;
// Bounds the type and holder names that are read only for the error messages.
constexpr std::size_t kNameSize = 256;

// The record's texts copied into area; false when the area cannot hold them.
bool copy_texts(stg_area_t area, const vob_actype_info_t &from, vob_actype_info_t *to) {
    *to = from;
    // Each text is duplicated only when it is present, so a null text stays null in the copy. `*to
    // = from` has already copied the other fields, such as the rule, the sequence and the element.
    to->namegen_format = from.namegen_format != nullptr ? stg_area_strdup(area, from.namegen_format) : nullptr;
    to->process_ver_selector =
        from.process_ver_selector != nullptr ? stg_area_strdup(area, from.process_ver_selector) : nullptr;
    // A copy counts as failed only when strdup returned null for a text that was not null. A
    // record with both texts null therefore succeeds with no allocation.
    return (from.namegen_format == nullptr || to->namegen_format != nullptr) &&
           (from.process_ver_selector == nullptr || to->process_ver_selector != nullptr);
}

}  // namespace

// Reads the activity-type record. With STG_AREA_HEAP, the caller gets the record as the database
// allocated it and must release it with actype_free_info. With any other area, the texts are
// copied into that area, the database record is freed at once, and the caller frees nothing.
extern "C" tbs_status_t actype_get_info(vob_vob_h_t vobh, tbs_dbid_t type, stg_area_t area, vob_actype_info_t *info) {
    constexpr const char *routine = "actype_get_info";
    vob_read::trace_called(kModule, routine);
    // A zero type and STG_AREA_NULL are both refused before any level starts.
    if (vobh == nullptr || type == 0 || info == nullptr || area == STG_AREA_NULL) {
        return vob_read::invalid_arg(kModule, routine, __LINE__);
    }
    vob_read::Level level(vobh, kModule, routine);
    // The level is started checked against VOB_MTYPE_ACTIVITY_TYPE as the only allowed kind, so
    // another kind of object fails here.
    if (const tbs_status_t status = level.start_checked(__LINE__, type, {VOB_MTYPE_ACTIVITY_TYPE});
        status != TBS_ST_OK) {
        return status;
    }
    vob_actype_info_t read{};
    if (const db_status_t db_status = db_actype_get_info(level.dbh(), type, &read); db_status != DB_OK) {
        return level.fail_db(db_status, __LINE__);
    }
    // The heap case skips the copy: the record keeps the database's own allocations.
    if (area != STG_AREA_HEAP) {
        vob_actype_info_t copy{};
        const bool copied = copy_texts(area, read, &copy);
        // The database record is freed before the copy's result is tested, so a failed copy leaves
        // nothing from the database allocated.
        db_actype_free_info(level.dbh(), &read);
        if (!copied) return level.fail(TBS_ST_NO_MEMORY, __LINE__);
        // From here on, read holds texts that belong to the caller's area.
        read = copy;
    }
    if (const tbs_status_t status = level.end(); status != TBS_ST_OK) {
        // When the level fails to end, the caller receives nothing, so a heap record is freed
        // here. Area copies stay in the area.
        if (area == STG_AREA_HEAP) db_actype_free_info(nullptr, &read);
        return status;
    }
    *info = read;
    return TBS_ST_OK;
}

// Releases a record that actype_get_info read into STG_AREA_HEAP, using the handle from
// map_get_dbh. Database errors are reported through map_db_report_error.
extern "C" tbs_status_t actype_free_info(vob_vob_h_t vobh, vob_actype_info_t *info) {
    constexpr const char *routine = "actype_free_info";
    vob_read::trace_called(kModule, routine);
    if (vobh == nullptr || info == nullptr) return vob_read::invalid_arg(kModule, routine, __LINE__);
    db_db_h_t dbh = nullptr;
    if (const tbs_status_t status = map_get_dbh(vobh, 1, 0, &dbh); status != TBS_ST_OK) return status;
    if (const db_status_t db_status = db_actype_free_info(dbh, info); db_status != DB_OK) {
        return map_db_report_error(vobh, db_status);
    }
    return TBS_ST_OK;
}

// Hands the listing straight to type_next_objs, with the same cursor and batch arguments.
// actype_delete_activities below opens a fresh cursor for each batch and closes it.
extern "C" tbs_status_t actype_next_objs(vob_vob_h_t vobh, tbs_dbid_t type, ob_cursor_t **cursor, int max,
                                         tbs_dbid_t *objects, int *count) {
    return type_next_objs(vobh, type, cursor, max, objects, count);
}

// Finds the process element that governs a type: it walks from the type up through its supertypes
// and stops at the first link that holds an element. holder is optional. When no link has an
// element, the outputs stay at 0 and an empty buffer, and the status of level.end is returned.
extern "C" tbs_status_t actype_find_procdef(vob_vob_h_t vobh, tbs_dbid_t type, tbs_dbid_t *holder, tbs_dbid_t *elem,
                                            size_t size, char *buffer) {
    constexpr const char *routine = "actype_find_procdef";
    vob_read::trace_called(kModule, routine);
    if (vobh == nullptr || type == 0 || elem == nullptr || size == 0 || buffer == nullptr) {
        return vob_read::invalid_arg(kModule, routine, __LINE__);
    }
    vob_read::Level level(vobh, kModule, routine);
    if (const tbs_status_t status = level.start(); status != TBS_ST_OK) return status;
    // The outputs are cleared before the walk, so a chain without any element reports 0 and an
    // empty selector.
    if (holder != nullptr) *holder = 0;
    *elem = 0;
    buffer[0] = '\0';
    // Each supertype is handed to walk.step before it is visited, and a failed step ends the
    // search with that status.
    type_read::ChainWalk walk(kModule, type);
    for (tbs_dbid_t at = type; at != 0;) {
        vob_actype_info_t info{};
        // Each link is read on the heap. It is freed just below, before any return that follows
        // the read.
        if (const tbs_status_t status = actype_get_info(vobh, at, STG_AREA_HEAP, &info); status != TBS_ST_OK) {
            return level.fail(status, __LINE__);
        }
        tbs_status_t status = TBS_ST_OK;
        if (info.process_elem != 0) {
            if (holder != nullptr) *holder = at;
            *elem = info.process_elem;
            // A null selector is copied as an empty string.
            const char *selector = info.process_ver_selector != nullptr ? info.process_ver_selector : "";
            // strutl_cpy_buf returns nonzero when the selector does not fit in size bytes. The
            // too_long status is kept until the record has been freed.
            if (strutl_cpy_buf(size, buffer, selector) != 0) status = vob_read::too_long(kModule, __LINE__);
        }
        actype_free_info(vobh, &info);
        if (status != TBS_ST_OK) return level.fail(status, __LINE__);
        // The nearest holder wins. For example, for a type T without an element whose supertype S
        // holds element E, the loop reads T, steps to S, sets holder to S and elem to E, and
        // stops.
        if (*elem != 0) break;
        tbs_dbid_t supertype = 0;
        status = type_get_supertype(vobh, at, &supertype);
        // A supertype of 0 skips the step; at is then set to 0 and the loop ends.
        if (status == TBS_ST_OK && supertype != 0) status = walk.step(supertype, __LINE__);
        if (status != TBS_ST_OK) return level.fail(status, __LINE__);
        at = supertype;
    }
    return level.end();
}

// Resolves the governing element and selector from actype_find_procdef to a version. When no link
// holds an element, the level ends without end_with being given any version.
extern "C" tbs_status_t actype_find_procdef_ver(vob_vob_h_t vobh, tbs_dbid_t type, tbs_dbid_t *version) {
    constexpr const char *routine = "actype_find_procdef_ver";
    if (const tbs_status_t status = vob_read::enter(kModule, routine, __LINE__, version); status != TBS_ST_OK) {
        return status;
    }
    if (vobh == nullptr || type == 0) return vob_read::invalid_arg(kModule, routine, __LINE__);
    vob_read::Level level(vobh, kModule, routine);
    if (const tbs_status_t status = level.start(); status != TBS_ST_OK) return status;
    tbs_dbid_t holder = 0;
    tbs_dbid_t elem = 0;
    char selector[kSelectorSize];
    // The selector buffer is kSelectorSize bytes, so a longer stored selector fails here as too
    // long.
    if (const tbs_status_t status = actype_find_procdef(vobh, type, &holder, &elem, sizeof selector, selector);
        status != TBS_ST_OK) {
        return level.fail(status, __LINE__);
    }
    if (elem == 0) return level.end();
    tbs_dbid_t found = 0;
    // Only TBS_ST_NOT_FOUND gets a message. Any other failure is passed on as it is.
    if (const tbs_status_t status = elem_idstr_to_version(vobh, elem, selector, &found); status != TBS_ST_OK) {
        if (status != TBS_ST_NOT_FOUND) return level.fail(status, __LINE__);
        char name[kNameSize] = "";
        // The status of this call is not checked; the buffer starts as an empty string.
        obj_get_name_sil(vobh, type, sizeof name, name);
        // When the type holds the element itself, the own-version message is printed. Otherwise
        // the inherited message also names the ancestor that holds it.
        if (holder == type) {
            imsg_print(IMSG_ERROR, _actype_vob_msg_table_adr(), ACTYPE_MSG_NO_PROCESS_VERSION, selector, name);
        } else {
            char holder_name[kNameSize] = "";
            obj_get_name_sil(vobh, holder, sizeof holder_name, holder_name);
            imsg_print(IMSG_ERROR, _actype_vob_msg_table_adr(), ACTYPE_MSG_NO_INHERITED_PROCESS_VERSION, selector,
                       name, holder_name);
        }
        // After the message, the not-found case is returned as TBS_ST_FAILED.
        return level.fail(TBS_ST_FAILED, __LINE__);
    }
    // The resolved version is handed to end_with together with the caller's pointer.
    return level.end_with(version, found);
}
