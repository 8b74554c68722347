// What a view needs to know about an object.
#include "dbwirelib/db_directory_procs.h"
#include "../ob/ob_internal.h"
#include "vobstorlib/elem.h"
#include "vobstorlib/map_db.h"
#include "vobstorlib/map_obj.h"
#include "vobstorlib/ob_vob.h"
#include "vobstorlib/obj.h"
#include "../db_failure.h"

namespace {

// Trace tag and message source for this file.
constexpr const char *kTag = "vob/obj";
constexpr const char *kSource = "lib/vob/obj";
// Buffer sizes for the view's host and path, which view_holds_ckout reads only to get the uuid.
constexpr int kHostSize = 256;
constexpr int kPathSize = 1024;

// Whether the view with dbid view holds the element's checkout: 1002 when not.
tbs_status_t view_holds_ckout(vob_vob_h_t vobh, tbs_dbid_t view, tbs_dbid_t element) {
    tbs_uuid_t uuid{};
    char host[kHostSize] = "";
    char path[kPathSize] = "";
    // Only the view's uuid is used; host and path are read because ob_view_get_info fills them
    // along with it.
    if (const tbs_status_t status = ob_view_get_info(vobh, view, sizeof host, host, sizeof path, path, &uuid);
        status != TBS_ST_OK) {
        return status;
    }
    ver_ckout_info_t info{};
    // The checkout information is discarded: only the status of elem_get_ckout for this view's
    // uuid is returned.
    return elem_get_ckout(vobh, element, &uuid, &info);
}

}  // namespace

// Reads, in a read transaction of its own, the oid, kind, element, file status and checked-out
// state of an object as seen by view; the outputs are written only when every step succeeded and
// the transaction ended.
extern "C" tbs_status_t obj_get_view_info(vob_vob_h_t vobh, tbs_dbid_t dbid, int with_element, tbs_dbid_t view,
                                          int line_count_mode, tbs_oid_t *oid, vob_mtype_t *mtype,
                                          tbs_dbid_t *element, tbs_fstat_db_t *fstat, int *checked_out) {
    ob_trace_called(kTag, "obj_get_view_info");
    db_db_h_t token = nullptr;
    if (const tbs_status_t status = map_db_start_trans(vobh, DB_AREA_MAIN, DB_INTENT_READ, &token);
        status != TBS_ST_OK) {
        return status;
    }
    tbs_oid_t answer_oid{};
    vob_mtype_t answer_mtype = 0;
    db_dbid_t answer_element = 0;
    tbs_fstat_db_t answer_fstat{};
    tbs_fstat_db_t element_fstat{};
    tbs_boolean_t answer_checked_out = 0;
    const db_status_t db_status =
        db_obj_get_view_info(token, dbid, with_element ? 1 : 0, view, &answer_oid, &answer_mtype, &answer_element,
                             &answer_fstat, &element_fstat, &answer_checked_out);
    // An unknown dbid ends the transaction normally and reports TBS_ST_NOT_FOUND, unless ending it
    // fails.
    if (db_status == DB_DBID_NOT_FOUND) {
        const tbs_status_t status = map_db_end_trans(vobh, &token);
        return status != TBS_ST_OK ? status : TBS_ST_NOT_FOUND;
    }
    // Any other database failure goes to vob_db_failure with the open token.
    if (db_status != DB_OK) return vob_db_failure(vobh, &token, db_status, kTag, kSource, __LINE__);
    tbs_status_t status = TBS_ST_OK;
    // The server's flag is checked against this view: a checkout held elsewhere (TBS_ST_NOT_FOUND)
    // clears the flag instead of failing.
    if (answer_checked_out) {
        status = view_holds_ckout(vobh, view, answer_element);
        if (status == TBS_ST_NOT_FOUND) {
            answer_checked_out = 0;
            status = TBS_ST_OK;
        }
    }
    // With an element, the object's file status is completed from the element's by
    // obj_complete_fstat, using line_count_mode.
    if (status == TBS_ST_OK && with_element) {
        status = obj_complete_fstat(&answer_fstat, &element_fstat, answer_mtype, answer_element, dbid,
                                    line_count_mode);
    }
    if (status == TBS_ST_OK) status = map_db_end_trans(vobh, &token);
    // Any later failure aborts the transaction and leaves every output untouched.
    if (status != TBS_ST_OK) {
        map_db_abort_trans(vobh, &token);
        return status;
    }
    *oid = answer_oid;
    *mtype = answer_mtype;
    *element = answer_element;
    *fstat = answer_fstat;
    *checked_out = answer_checked_out ? 1 : 0;
    return TBS_ST_OK;
}

// Resolves oid to a dbid and reads the view information for it, both inside an outer read
// transaction; *dbid is written as soon as the oid resolves, even if the read then fails.
extern "C" tbs_status_t obj_get_view_info_by_oid(vob_vob_h_t vobh, const tbs_oid_t *oid, int with_element,
                                                 tbs_dbid_t view, int line_count_mode, tbs_dbid_t *dbid,
                                                 vob_mtype_t *mtype, tbs_dbid_t *element, tbs_fstat_db_t *fstat,
                                                 int *checked_out) {
    ob_trace_called(kTag, "obj_get_view_info_by_oid");
    db_db_h_t token = nullptr;
    if (const tbs_status_t status = map_db_start_trans(vobh, DB_AREA_MAIN, DB_INTENT_READ, &token);
        status != TBS_ST_OK) {
        return status;
    }
    tbs_dbid_t found = 0;
    tbs_status_t status = map_obj_oid_to_dbid(vobh, oid, &found);
    if (status == TBS_ST_OK) {
        *dbid = found;
        // The oid output is dropped, since the caller supplied the oid.
        tbs_oid_t unused{};
        status = obj_get_view_info(vobh, found, with_element, view, line_count_mode, &unused, mtype, element, fstat,
                                   checked_out);
    }
    // An unknown oid or an unknown dbid ends the transaction normally and reports
    // TBS_ST_NOT_FOUND.
    if (status == TBS_ST_NOT_FOUND) {
        const tbs_status_t ended = map_db_end_trans(vobh, &token);
        return ended != TBS_ST_OK ? ended : TBS_ST_NOT_FOUND;
    }
    if (status != TBS_ST_OK) {
        map_db_abort_trans(vobh, &token);
        return status;
    }
    return map_db_end_trans(vobh, &token);
}
