// Reads of user objects: the record, and the lookups by login name, by identity and of the
// calling user.
#include <cstring>

#include "../read_frame.h"
#include "dbwirelib/db_process_model_procs.h"
#include "tbssvclib/tbs_platform.h"
#include "vobstorlib/domain.h"
#include "vobstorlib/map.h"
#include "vobstorlib/map_mode.h"
#include "vobstorlib/user.h"

namespace {

// The first string is the same "vob/user" name the catalog in user_msg.cpp carries. Tracing and
// every Level in this file report under this module.
constexpr vob_read::Module kModule{"vob/user", "lib/vob/user"};

// The VOB as user texts name it: its mount directory, else its display name.
const char *vob_name(vob_vob_h_t vobh) {
    // The mount directory is used only when the call succeeds and also yields a non-null pointer;
    // in any other case the generic VOB name is used.
    const char *pname = nullptr;
    if (map_get_mount_dir_pname(vobh, 1, 0, &pname) == TBS_ST_OK && pname != nullptr) return pname;
    return map_get_any_vob_name(vobh);
}

// 59 is the number user_w.cpp gives EveryUser among a project VOB's predefined users, so in a
// project VOB every caller resolves to that object.
constexpr int kWkEveryUser = 59;
// The identity buffer holds at most 255 characters plus the terminator.
constexpr size_t kIdentitySize = 256;

// A null source gives a null copy. A null result therefore means out of memory only when text
// itself was non-null, which is how copy_record tests each field.
char *copy_into(stg_area_t area, const char *text) { return text != nullptr ? stg_area_strdup(area, text) : nullptr; }

// The strings and entries of read, copied into area; false when memory ran out.
bool copy_record(stg_area_t area, const vob_user_info_t &read, vob_user_info_t *copy) {
    *copy = read;
    copy->full_name = copy_into(area, read.full_name);
    copy->email = copy_into(area, read.email);
    // domains is cleared because *copy = read copied read's pointer, and the caller frees read's
    // memory right after copying. Without this, a zero count or a failed allocation would leave
    // info pointing into freed data.
    copy->domains = nullptr;
    // A field counts as copied when its source was null or its duplicate is non-null. For example,
    // a null email with a duplicated full name gives true.
    bool copied = (read.full_name == nullptr || copy->full_name != nullptr) &&
                  (read.email == nullptr || copy->email != nullptr);
    if (read.domain_count > 0) {
        copy->domains = static_cast<vob_user_domain_entry_t *>(
            stg_alloc(area, sizeof(vob_user_domain_entry_t) * read.domain_count));
        copied = copied && copy->domains != nullptr;
        // The loop stops at the first entry whose strings fail to copy. Each pass may simply
        // overwrite copied, because a pass is entered only while copied is still true.
        for (u_int i = 0; copied && i < read.domain_count; ++i) {
            const vob_user_domain_entry_t &from = read.domains[i];
            vob_user_domain_entry_t &to = copy->domains[i];
            to.domain = from.domain;
            to.login_name = copy_into(area, from.login_name);
            to.identity = copy_into(area, from.identity);
            copied = (from.login_name == nullptr || to.login_name != nullptr) &&
                     (from.identity == nullptr || to.identity != nullptr);
        }
    }
    return copied;
}

}  // namespace

extern "C" tbs_status_t user_get_info(vob_vob_h_t vobh, tbs_dbid_t user, stg_area_t area, vob_user_info_t *info) {
    constexpr const char *routine = "user_get_info";
    vob_read::trace_called(kModule, routine);
    // User 0 and the null area are refused before any database work, so they never reach
    // db_user_get_info.
    if (vobh == nullptr || user == 0 || area == STG_AREA_NULL || info == nullptr) {
        return vob_read::invalid_arg(kModule, routine, __LINE__);
    }
    *info = vob_user_info_t{};
    // info is already zeroed at this point, so every failure return below leaves the caller with
    // an empty record.
    vob_read::Level level(vobh, kModule, routine);
    // The user is started with one accepted meta-type, so a dbid of any other kind of object fails
    // here, before the read.
    if (const tbs_status_t status = level.start_checked(__LINE__, user, {VOB_MTYPE_USER}); status != TBS_ST_OK) {
        return status;
    }
    vob_user_info_t read{};
    if (const db_status_t db_status = db_user_get_info(level.dbh(), user, &read); db_status != DB_OK) {
        return level.fail_db(db_status, __LINE__);
    }
    // On the heap area the database's own record is handed over as it is. The caller must release
    // it with user_free_info, as warn_alike in user_w.cpp does.
    if (area == STG_AREA_HEAP) {
        *info = read;
        return level.end();
    }
    // For every other area the record is deep-copied into the area and the database copy is freed
    // at once. info then refers only to area memory.
    const bool copied = copy_record(area, read, info);
    db_user_free_info(level.dbh(), &read);
    if (!copied) {
        *info = vob_user_info_t{};
        return level.fail(TBS_ST_NO_MEMORY, __LINE__);
    }
    return level.end();
}

extern "C" tbs_status_t user_free_info(vob_vob_h_t vobh, vob_user_info_t *info) {
    constexpr const char *routine = "user_free_info";
    vob_read::trace_called(kModule, routine);
    if (vobh == nullptr || info == nullptr) return vob_read::invalid_arg(kModule, routine, __LINE__);
    // No Level is opened here. The database handle comes straight from the map, and a database
    // error is reported through map_db_report_error.
    db_db_h_t dbh = nullptr;
    if (const tbs_status_t status = map_get_dbh(vobh, 1, 0, &dbh); status != TBS_ST_OK) return status;
    if (const db_status_t db_status = db_user_free_info(dbh, info); db_status != DB_OK) {
        return map_db_report_error(vobh, db_status);
    }
    return TBS_ST_OK;
}

extern "C" tbs_status_t user_lookup_identity(vob_vob_h_t vobh, tbs_dbid_t domain, const char *identity, int quiet,
                                             tbs_dbid_t *user) {
    constexpr const char *routine = "user_lookup_identity";
    vob_read::trace_called(kModule, routine);
    // *user is cleared before validation, so a caller that passed a pointer sees 0 on every
    // failure, including invalid arguments.
    if (user != nullptr) *user = 0;
    if (vobh == nullptr || domain == 0 || user == nullptr || identity == nullptr || *identity == '\0') {
        return vob_read::invalid_arg(kModule, routine, __LINE__);
    }
    vob_read::Level level(vobh, kModule, routine);
    if (const tbs_status_t status = level.start_checked(__LINE__, domain, {VOB_MTYPE_DOMAIN}); status != TBS_ST_OK) {
        return status;
    }
    tbs_dbid_t found = 0;
    // Identities are resolved through the map layer's map_get_userobj, which returns a tbs status.
    // Login names, below, are asked of the database directly.
    const tbs_status_t status = map_get_userobj(vobh, domain, identity, &found);
    if (status == TBS_ST_NOT_FOUND) {
        // quiet silences only the message; the not-found status is returned either way.
        if (!quiet) {
            imsg_print(IMSG_ERROR, _user_vob_msg_table_adr(), USER_MSG_IDENTITY_NOT_FOUND, identity, vob_name(vobh));
        }
        return level.not_found();
    }
    if (status != TBS_ST_OK) return level.fail(status, __LINE__);
    return level.end_with(user, found);
}

extern "C" tbs_status_t user_lookup_curr(vob_vob_h_t vobh, int quiet, tbs_dbid_t *user) {
    constexpr const char *routine = "user_lookup_curr";
    vob_read::trace_called(kModule, routine);
    if (vobh == nullptr || user == nullptr) return vob_read::invalid_arg(kModule, routine, __LINE__);
    *user = 0;
    int vob_type = MAP_VOB_ORDINARY;
    if (const tbs_status_t status = map_get_vob_type(vobh, &vob_type); status != TBS_ST_OK) return status;
    // In a project VOB the answer is always the predefined EveryUser object. No transaction check,
    // domain lookup or identity read happens in that case.
    if (vob_type == MAP_VOB_PROJECT) return map_get_wk_obj(vobh, kWkEveryUser, user);
    if (const tbs_status_t status = vob_read::refuse_in_transaction(vobh, kModule, routine, __LINE__);
        status != TBS_ST_OK) {
        return status;
    }
    tbs_dbid_t domain = 0;
    // The current domain must resolve first. A failure here returns before the "no current user"
    // message below, which is printed only for identity failures.
    if (const tbs_status_t status = domain_lookup_curr(vobh, quiet, &domain); status != TBS_ST_OK) return status;
    char identity[kIdentitySize] = "";
    if (const tbs_status_t status = tbs_get_my_user_identity(identity, sizeof identity); status != TBS_ST_OK) {
        return status;
    }
    // On failure a non-quiet caller gets two messages: the specific one from user_lookup_identity,
    // then this generic one.
    const tbs_status_t status = user_lookup_identity(vobh, domain, identity, quiet, user);
    if (status != TBS_ST_OK && !quiet) imsg_print(IMSG_ERROR, _user_vob_msg_table_adr(), USER_MSG_NO_CURRENT);
    return status;
}

extern "C" tbs_status_t user_lookup_login_name(vob_vob_h_t vobh, tbs_dbid_t domain, const char *login_name,
                                               int quiet, tbs_dbid_t *user) {
    constexpr const char *routine = "user_lookup_login_name";
    vob_read::trace_called(kModule, routine);
    if (user != nullptr) *user = 0;
    if (vobh == nullptr || domain == 0 || user == nullptr || login_name == nullptr || *login_name == '\0') {
        return vob_read::invalid_arg(kModule, routine, __LINE__);
    }
    vob_read::Level level(vobh, kModule, routine);
    if (const tbs_status_t status = level.start_checked(__LINE__, domain, {VOB_MTYPE_DOMAIN}); status != TBS_ST_OK) {
        return status;
    }
    // The database dbid type is handed to end_with as it is, to fill the tbs_dbid_t output.
    db_dbid_t found = 0;
    const db_status_t db_status = db_user_lookup_login_name(level.dbh(), domain, login_name, &found);
    // Not found ends the level as a success before the message is printed, whereas the identity
    // lookup uses level.not_found(). A failure to end the level takes precedence over NOT_FOUND.
    if (db_status == DB_NOT_FOUND) {
        if (const tbs_status_t status = level.end(); status != TBS_ST_OK) return status;
        if (!quiet) imsg_print(IMSG_ERROR, _user_vob_msg_table_adr(), USER_MSG_LOGIN_NOT_FOUND, login_name,
                               vob_name(vobh));
        return TBS_ST_NOT_FOUND;
    }
    if (db_status != DB_OK) return level.fail_db(db_status, __LINE__);
    return level.end_with(user, found);
}
