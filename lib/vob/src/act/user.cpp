// Reads of user objects.
#include "../read_frame.h"
#include "dbwirelib/db_process_model_procs.h"
#include "vobstorlib/map.h"
#include "vobstorlib/user.h"

namespace {

// Looks up a user object by login name within a domain, after checking that the id is a domain. A
// miss ends the level normally, prints a message naming the VOB unless quiet, and returns
// TBS_ST_NOT_FOUND.
constexpr vob_read::Module kModule{"vob/user", "lib/vob/user"};

// The VOB as user texts name it: its mount directory, else its display name.
const char *vob_name(vob_vob_h_t vobh) {
    const char *pname = nullptr;
    // The mount directory name is preferred; the general VOB name is used when it cannot be had.
    if (map_get_mount_dir_pname(vobh, 1, 0, &pname) == TBS_ST_OK && pname != nullptr) return pname;
    return map_get_any_vob_name(vobh);
}

}  // namespace

extern "C" tbs_status_t user_lookup_login_name(vob_vob_h_t vobh, tbs_dbid_t domain, const char *login_name,
                                               int quiet, tbs_dbid_t *user) {
    constexpr const char *routine = "user_lookup_login_name";
    vob_read::trace_called(kModule, routine);
    // The result is zeroed first, so it reads 0 on every failure path.
    if (user != nullptr) *user = 0;
    if (vobh == nullptr || domain == 0 || user == nullptr || login_name == nullptr || *login_name == '\0') {
        tbs_log_int_error(kModule.tag, _tbs_cmsg_tbs_msg_table_adr(), TBS_MSG_INVALID_ARG, kModule.source, __LINE__,
                          0, routine);
        return TBS_ST_INVALID_ARG;
    }
    vob_read::Level level(vobh, kModule, routine);
    if (const tbs_status_t status = level.start_checked(__LINE__, domain, {VOB_MTYPE_DOMAIN}); status != TBS_ST_OK) {
        return status;
    }
    db_dbid_t found = 0;
    const db_status_t db_status = db_user_lookup_login_name(level.dbh(), domain, login_name, &found);
    if (db_status == DB_NOT_FOUND) {
        // The level ends before the message is printed; if that end fails, its status is returned
        // and nothing is printed.
        if (const tbs_status_t status = level.end(); status != TBS_ST_OK) return status;
        if (!quiet) imsg_print(IMSG_ERROR, _user_vob_msg_table_adr(), USER_MSG_LOGIN_NOT_FOUND, login_name,
                               vob_name(vobh));
        return TBS_ST_NOT_FOUND;
    }
    if (db_status != DB_OK) return level.fail_db(db_status, __LINE__);
    return level.end_with(user, found);
}
