// Hyperlinks by their short identifier, "<hyperlink type>@<dbid>".
#include <cstdio>

#include "../read_frame.h"
#include "dbwirelib/db_object_procs.h"
#include "vobstorlib/hlink.h"
#include "vobstorlib/map_cred.h"
#include "vobstorlib/map_obj.h"

namespace {

constexpr vob_read::Module kModule{"vob/hlink", "lib/vob/hlink"};

}  // namespace

extern "C" tbs_status_t hlink_lookup_short_idstr(vob_vob_h_t vobh, const char *text, int quiet, tbs_dbid_t *hlink) {
    // Traced under the name the identity-string reads share.
    if (const tbs_status_t status = vob_read::enter(kModule, "hlink_lookup_idstr", __LINE__, hlink);
        status != TBS_ST_OK) {
        return status;
    }
    char type_name[256];
    int number = 0;
    if (text == nullptr || std::sscanf(text, "%255[^@]@%d", type_name, &number) < 2) {
        if (quiet) return TBS_ST_NOT_FOUND;
        imsg_print(IMSG_ERROR, _hlink_vob_msg_table_adr(), HLINK_MSG_INVALID_ID, text != nullptr ? text : "");
        return TBS_ST_FAILED;
    }
    if (number == 0) return TBS_ST_NOT_FOUND;
    const auto candidate = static_cast<tbs_dbid_t>(number);
    vob_read::Level level(vobh, kModule, "hlink_lookup_short_idstr");
    if (const tbs_status_t status = level.start(); status != TBS_ST_OK) return status;
    vob_mtype_t mtype = 0;
    if (const db_status_t db_status = db_obj_get_mtype(level.dbh(), candidate, &mtype); db_status != DB_OK) {
        return db_status == DB_DBID_NOT_FOUND ? level.not_found() : level.fail_db(db_status, __LINE__);
    }
    if (mtype != VOB_MTYPE_HLINK) return level.not_found();
    tbs_dbid_t named_type = 0;
    if (const tbs_status_t status = map_obj_resolve_name(vobh, VOB_MTYPE_HLINK_TYPE, type_name, &named_type);
        status != TBS_ST_OK) {
        return status == TBS_ST_NOT_FOUND ? level.not_found() : level.fail(status, __LINE__);
    }
    tbs_dbid_t own_type = 0;
    if (const tbs_status_t status = map_obj_get_type(vobh, candidate, &own_type); status != TBS_ST_OK) {
        return level.fail(status, __LINE__);
    }
    if (own_type != named_type) return level.not_found();
    return level.end_with(hlink, candidate);
}
