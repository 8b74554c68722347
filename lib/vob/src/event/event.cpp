// Events: the info record of one event, read by feature level, and its copies.
#include <cstring>

#include "../db_failure.h"
#include "dbwirelib/db_event.h"
#include "dbwirelib/db_event_procs.h"
#include "../ob/ob_internal.h"
#include "vobstorlib/event.h"
#include "vobstorlib/map_db.h"
#include "vobstorlib/map_obj.h"

namespace {

constexpr const char *kTag = "vob/event";
constexpr const char *kSource = "lib/vob/event";

// Never freed: copies of an empty string point here.
char shared_empty[1] = "";

char **strings_of(vob_event_info_t *info, int index) {
    char **fields[] = {&info->login_name, &info->group_name, &info->full_name, &info->host_name, &info->comment};
    return fields[index];
}
constexpr int kStrings = 5;

tbs_status_t release(vob_vob_h_t vobh, vob_event_info_t *info) {
    if (info->area == STG_AREA_NULL) {
        db_db_h_t dbh = nullptr;
        if (const tbs_status_t status = map_get_dbh(vobh, 1, 0, &dbh); status != TBS_ST_OK) return status;
        if (const db_status_t db_status = db_event_free(dbh, info); db_status != DB_OK) {
            return map_db_report_error(vobh, db_status);
        }
        for (int i = 0; i < kStrings; ++i) *strings_of(info, i) = nullptr;
        return TBS_ST_OK;
    }
    if (info->area == STG_AREA_HEAP) {
        for (int i = 0; i < kStrings; ++i) {
            char **field = strings_of(info, i);
            if (*field != shared_empty) stg_free(*field);
            *field = nullptr;
        }
    }
    return TBS_ST_OK;
}

}  // namespace

extern "C" tbs_status_t event_info_free(vob_vob_h_t vobh, vob_event_info_t *info) {
    ob_trace_called(kTag, "event_info_free");
    if (info == nullptr) return TBS_ST_OK;
    return release(vobh, info);
}

extern "C" tbs_status_t event_realloc(vob_vob_h_t vobh, vob_event_info_t *info, stg_area_t area, int free_old) {
    ob_trace_called(kTag, "event_realloc");
    if (area == STG_AREA_NULL || info == nullptr) {
        OB_INT_ERROR(kTag, kSource, TBS_MSG_INVALID_ARG, "event_realloc");
        return TBS_ST_FAILED;
    }
    char *copies[kStrings] = {};
    for (int i = 0; i < kStrings; ++i) {
        const char *old = *strings_of(info, i);
        if (old == nullptr) continue;
        copies[i] = old[0] == '\0' ? shared_empty : stg_area_strdup(area, old);
        if (copies[i] == nullptr) {
            if (area == STG_AREA_HEAP) {
                for (int j = 0; j < i; ++j) {
                    if (copies[j] != shared_empty) stg_free(copies[j]);
                }
            }
            OB_INT_ERROR(kTag, kSource, TBS_MSG_NO_MEMORY);
            return TBS_ST_NO_MEMORY;
        }
    }
    if (free_old) {
        if (const tbs_status_t status = release(vobh, info); status != TBS_ST_OK) {
            if (area == STG_AREA_HEAP) {
                for (char *copy : copies) {
                    if (copy != shared_empty) stg_free(copy);
                }
            }
            return status;
        }
    }
    info->area = area;
    for (int i = 0; i < kStrings; ++i) *strings_of(info, i) = copies[i];
    return TBS_ST_OK;
}

extern "C" tbs_status_t event_get_info(vob_vob_h_t vobh, tbs_dbid_t event, stg_area_t area, vob_event_info_t *info) {
    ob_trace_called(kTag, "event_get_info");
    *info = vob_event_info_t{};
    db_db_h_t token = nullptr;
    if (const tbs_status_t status = map_db_start_trans(vobh, DB_AREA_MAIN, DB_INTENT_READ, &token);
        status != TBS_ST_OK) {
        return status;
    }
    int level = 0;
    if (const tbs_status_t status = map_get_feature_level(vobh, &level); status != TBS_ST_OK) {
        map_db_abort_trans(vobh, &token);
        return status;
    }
    db_status_t db_status = DB_OK;
    if (level >= 7) {
        db_status = db_event_get_info(token, event, info);
    } else {
        vob_event_legacy_info_t legacy{};
        db_status = db_event_legacy_get_info(token, event, &legacy);
        if (db_status == DB_OK) {
            info->kind = legacy.kind;
            info->time.tv_sec = static_cast<time_t>(legacy.time);
            info->time.tv_usec = 0;
            info->login_name = legacy.login_name;
            info->group_name = legacy.group_name;
            info->full_name = legacy.full_name;
            info->host_name = legacy.host_name;
            info->comment = legacy.comment;
            info->further_dbid = legacy.further_dbid;
            info->op = legacy.op;
        }
    }
    if (db_status != DB_OK) {
        *info = vob_event_info_t{};
        return vob_db_failure(vobh, &token, db_status, kTag, kSource, __LINE__);
    }
    info->area = STG_AREA_NULL;
    if (area != STG_AREA_HEAP) {
        if (const tbs_status_t status = event_realloc(vobh, info, area, 1); status != TBS_ST_OK) {
            release(vobh, info);
            *info = vob_event_info_t{};
            map_db_abort_trans(vobh, &token);
            return status;
        }
    }
    return map_db_end_trans(vobh, &token);
}
