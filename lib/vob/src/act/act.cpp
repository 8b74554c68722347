// Activities: the info record, the parent, the users of a role and the role test.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "../read_frame.h"
#include "../ob/ob_internal.h"
#include "dbwirelib/db_process_model_procs.h"
#include "dbwirelib/db_type_procs.h"
#include "vobstorlib/act.h"
#include "vobstorlib/map_cred.h"
#include "vobstorlib/map_db.h"
#include "vobstorlib/obj.h"

namespace {

constexpr const char *kTag = "vob/act";
constexpr const char *kSource = "lib/vob/act";
constexpr vob_read::Module kModule{kTag, kSource};
constexpr int kMappedRolesBatch = 16;

// Well-known indexes of the predefined roles and users.
constexpr int kWkAnyUser = 41;
constexpr int kWkNoUser = 42;
constexpr int kWkAnyRole = 43;
constexpr int kWkNoRole = 44;
constexpr int kWkAssigneesRole = 54;
constexpr int kWkEveryUser = 59;
constexpr int kWkSvMap = 60;

tbs_status_t invalid_arg(const char *routine, int line) {
    tbs_log_int_error(kTag, _tbs_cmsg_tbs_msg_table_adr(), TBS_MSG_INVALID_ARG, kSource, line, 0, routine);
    return TBS_ST_INVALID_ARG;
}

// The object's name for messages.
std::string name_of(vob_vob_h_t vobh, tbs_dbid_t dbid) {
    char name[256] = "";
    if (map_obj_get_name(vobh, dbid, sizeof name, name) != TBS_ST_OK || name[0] == '\0') {
        return "<object not available>";
    }
    return name;
}

// The roles mapped on the activity or an ancestor.
tbs_status_t inherited_mapped_roles(vob_vob_h_t vobh, db_db_h_t dbh, tbs_dbid_t activity,
                                    std::vector<tbs_dbid_t> *roles) {
    for (tbs_dbid_t current = activity; current != 0;) {
        db_rcursor_h_t cursor = 0;
        do {
            db_dbid_t entries[kMappedRolesBatch];
            db_dbid_t mapped[kMappedRolesBatch];
            int count = 0;
            if (const db_status_t db_status =
                    db_role_next_map_entries(dbh, current, &cursor, kMappedRolesBatch, entries, mapped, &count);
                db_status != DB_OK) {
                if (cursor != 0) db_cursor_close(dbh, &cursor);
                return map_db_report_error_trace(vobh, db_status, kTag, kSource, __LINE__);
            }
            for (int i = 0; i < count; ++i) {
                if (std::find(roles->begin(), roles->end(), mapped[i]) == roles->end()) roles->push_back(mapped[i]);
            }
        } while (cursor != 0);
        if (const tbs_status_t status = act_get_parent(vobh, current, &current); status != TBS_ST_OK) return status;
    }
    return TBS_ST_OK;
}

void report(int quiet, const char *format, const std::string &first, const std::string &second = {}) {
    if (!quiet) imsg_print_shared(IMSG_ERROR, kTag, nullptr, IMSG_LITERAL, format, first.c_str(), second.c_str());
}

}  // namespace

extern "C" tbs_status_t act_get_info(vob_vob_h_t vobh, tbs_dbid_t activity, uint32_t fetch, stg_area_t area,
                                     vob_activity_info_t *info, int64_t *stamp, u_int *cset_count) {
    ob_trace_called(kTag, "act_get_info");
    if (vobh == nullptr || activity == 0 || (info != nullptr && area == STG_AREA_NULL)) {
        return invalid_arg("act_get_info", __LINE__);
    }
    vob_read::Level level(vobh, kModule, "act_get_info");
    if (const tbs_status_t status = level.start(); status != TBS_ST_OK) return status;
    vob_activity_info_t read{};
    int64_t read_stamp = 0;
    u_int read_count = 0;
    if (const db_status_t db_status = db_activity_get_info(level.dbh(), activity, fetch, &read, &read_stamp, &read_count);
        db_status != DB_OK) {
        return level.fail_db(db_status, __LINE__);
    }
    if (info == nullptr) {
        db_activity_free_info(level.dbh(), &read);
    } else if (area == STG_AREA_HEAP) {
        *info = read;
    } else {
        vob_activity_info_t copy = read;
        copy.title = read.title != nullptr ? stg_area_strdup(area, read.title) : nullptr;
        copy.config_spec = read.config_spec != nullptr ? stg_area_strdup(area, read.config_spec) : nullptr;
        copy.view = read.view != nullptr ? stg_area_strdup(area, read.view) : nullptr;
        copy.users = nullptr;
        if (read.users_count > 0) {
            copy.users = static_cast<tbs_dbid_t *>(stg_alloc(area, sizeof(tbs_dbid_t) * read.users_count));
            if (copy.users != nullptr) std::memcpy(copy.users, read.users, sizeof(tbs_dbid_t) * read.users_count);
        }
        const bool failed = (read.title != nullptr && copy.title == nullptr) ||
                            (read.config_spec != nullptr && copy.config_spec == nullptr) ||
                            (read.view != nullptr && copy.view == nullptr) ||
                            (read.users_count > 0 && copy.users == nullptr);
        db_activity_free_info(level.dbh(), &read);
        if (failed) return TBS_ST_NO_MEMORY;
        *info = copy;
    }
    if (stamp != nullptr) *stamp = read_stamp;
    if (cset_count != nullptr) *cset_count = read_count;
    return level.end();
}

extern "C" tbs_status_t act_free_info(vob_vob_h_t vobh, vob_activity_info_t *info) {
    ob_trace_called(kTag, "act_free_info");
    if (vobh == nullptr || info == nullptr) return invalid_arg("act_free_info", __LINE__);
    db_db_h_t dbh = nullptr;
    if (const tbs_status_t status = map_get_dbh(vobh, 1, 0, &dbh); status != TBS_ST_OK) return status;
    if (const db_status_t db_status = db_activity_free_info(dbh, info); db_status != DB_OK) {
        return map_db_report_error(vobh, db_status);
    }
    return TBS_ST_OK;
}

extern "C" tbs_status_t act_get_parent(vob_vob_h_t vobh, tbs_dbid_t activity, tbs_dbid_t *parent) {
    ob_trace_called(kTag, "act_get_parent");
    if (parent == nullptr) return invalid_arg("act_get_parent", __LINE__);
    *parent = 0;
    vob_activity_info_t info{};
    if (const tbs_status_t status =
            act_get_info(vobh, activity, ACT_FETCH_PARENT, STG_AREA_HEAP, &info, nullptr, nullptr);
        status != TBS_ST_OK) {
        return status;
    }
    *parent = info.parent;
    return act_free_info(vobh, &info);
}

extern "C" tbs_status_t act_get_role_map_users(vob_vob_h_t vobh, tbs_dbid_t activity, tbs_dbid_t role,
                                               stg_area_t area, tbs_dbid_t **users, int *count) {
    ob_trace_called(kTag, "act_get_role_map_users");
    if (vobh == nullptr || activity == 0 || role == 0 || area == STG_AREA_NULL || users == nullptr ||
        count == nullptr) {
        return invalid_arg("act_get_role_map_users", __LINE__);
    }
    *users = nullptr;
    *count = 0;
    vob_read::Level level(vobh, kModule, "act_get_role_map_users");
    if (const tbs_status_t status = level.start(); status != TBS_ST_OK) return status;
    db_dbid_t *read = nullptr;
    int read_count = 0;
    const db_status_t db_status = db_role_get_users(level.dbh(), activity, role, &read, &read_count);
    if (db_status == DB_NOT_FOUND) {
        const tbs_status_t status = level.end();
        return status != TBS_ST_OK ? status : TBS_ST_NOT_FOUND;
    }
    if (db_status != DB_OK) return level.fail_db(db_status, __LINE__);
    if (area == STG_AREA_HEAP) {
        *users = read;
    } else {
        const std::size_t bytes = sizeof(tbs_dbid_t) * static_cast<std::size_t>(std::max(read_count, 0));
        *users = static_cast<tbs_dbid_t *>(stg_alloc(area, bytes > 0 ? bytes : 1));
        if (*users != nullptr && bytes > 0) std::memcpy(*users, read, bytes);
        db_role_free_users(level.dbh(), read, read_count);
        if (*users == nullptr) return TBS_ST_NO_MEMORY;
    }
    *count = read_count;
    return level.end();
}

extern "C" tbs_status_t act_free_role_map_users(vob_vob_h_t vobh, tbs_dbid_t *users, int count) {
    ob_trace_called(kTag, "act_free_role_map_users");
    if (vobh == nullptr || users == nullptr) return invalid_arg("act_free_role_map_users", __LINE__);
    db_db_h_t dbh = nullptr;
    if (const tbs_status_t status = map_get_dbh(vobh, 1, 0, &dbh); status != TBS_ST_OK) return status;
    if (const db_status_t db_status = db_role_free_users(dbh, users, count); db_status != DB_OK) {
        return map_db_report_error(vobh, db_status);
    }
    return TBS_ST_OK;
}

extern "C" tbs_status_t act_user_has_role(vob_vob_h_t vobh, tbs_dbid_t activity, tbs_dbid_t user, tbs_dbid_t role,
                                          int quiet, int *has) {
    ob_trace_called(kTag, "act_user_has_role");
    if (vobh == nullptr || activity == 0 || user == 0 || role == 0 || has == nullptr) {
        return invalid_arg("act_user_has_role", __LINE__);
    }
    *has = 0;
    vob_read::Level level(vobh, kModule, "act_user_has_role");
    if (const tbs_status_t status = level.start(); status != TBS_ST_OK) return status;
    int role_index = 0;
    int user_index = 0;
    if (const tbs_status_t status = obj_find_wkobj(vobh, role, &role_index); status != TBS_ST_OK) return status;
    if (const tbs_status_t status = obj_find_wkobj(vobh, user, &user_index); status != TBS_ST_OK) return status;
    constexpr const char *kNoUserRole = "Assigned user \"%s\" does not have assigned role \"%s\".\n";
    switch (role_index) {
    case 0: {
        std::vector<tbs_dbid_t> mapped;
        if (const tbs_status_t status = inherited_mapped_roles(vobh, level.dbh(), activity, &mapped);
            status != TBS_ST_OK) {
            return status;
        }
        if (std::find(mapped.begin(), mapped.end(), role) == mapped.end()) {
            report(quiet, "Can't assign role \"%s\" because it has no mapping.\n", name_of(vobh, role));
            break;
        }
        if (user_index == kWkAnyUser || user_index == kWkNoUser || user_index == kWkEveryUser ||
            user_index == kWkSvMap) {
            *has = 1;
            break;
        }
        tbs_dbid_t *users = nullptr;
        int count = 0;
        if (const tbs_status_t status = act_get_role_map_users(vobh, activity, role, STG_AREA_HEAP, &users, &count);
            status != TBS_ST_OK) {
            return status;
        }
        *has = std::find(users, users + count, user) != users + count ? 1 : 0;
        act_free_role_map_users(vobh, users, count);
        if (!*has) report(quiet, kNoUserRole, name_of(vobh, user), name_of(vobh, role));
        break;
    }
    case kWkAnyRole:
        *has = 1;
        break;
    case kWkNoRole:
        *has = user_index == kWkNoUser ? 1 : 0;
        if (!*has) report(quiet, kNoUserRole, name_of(vobh, user), name_of(vobh, role));
        break;
    case kWkAssigneesRole:
        break;
    default:
        tbs_log_int_error(kTag, _tbs_cmsg_tbs_msg_table_adr(), TBS_MSG_INTERNAL, kSource, __LINE__, 0);
        return TBS_ST_FAILED;
    }
    return level.end();
}
