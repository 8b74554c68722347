// Trigger-type reads.
#include <cstring>

#include "../read_frame.h"
#include "../type/type_internal.h"
#include "dbwirelib/db_trigger.h"
#include "dbwirelib/db_trigger_procs.h"
#include "vobstorlib/map_obj.h"
#include "vobstorlib/obj.h"
#include "vobstorlib/obj_rel.h"
#include "vobstorlib/trtype.h"

namespace {

// Tag and source name passed to the shared tracing and error helpers.
constexpr vob_read::Module kModule{"vob/trtype", "lib/vob/trtype"};

// A null text is copied as an empty string. The result is null only when the area has no memory.
char *copy_text(stg_area_t area, const char *text) { return stg_area_strdup(area, text != nullptr ? text : ""); }

// Deep copies of the three arrays of a database record into area; false when memory runs
// out (what was copied stays in *copy, for trtype_free_info with area 1).
template <class Record>
bool copy_arrays(const Record &source, stg_area_t area, vob_trtype_info_t *copy) {
    // Restrictions are plain records copied in one memcpy. action_count and nusers_count are
    // raised before each null check, so after a failure the count also covers the slot just tried.
    if (source.restriction_count > 0) {
        copy->restrictions = static_cast<vob_trtype_restriction_t *>(
            stg_alloc(area, source.restriction_count * sizeof(vob_trtype_restriction_t)));
        if (copy->restrictions == nullptr) return false;
        std::memcpy(copy->restrictions, source.restrictions,
                    source.restriction_count * sizeof(vob_trtype_restriction_t));
        copy->restriction_count = source.restriction_count;
    }
    if (source.action_count > 0) {
        copy->actions = static_cast<vob_trtype_action_t *>(stg_alloc(area, source.action_count * sizeof(vob_trtype_action_t)));
        if (copy->actions == nullptr) return false;
        for (u_int index = 0; index < source.action_count; ++index) {
            copy->actions[index].kind = source.actions[index].kind;
            copy->actions[index].text = copy_text(area, source.actions[index].text);
            copy->action_count = index + 1;
            if (copy->actions[index].text == nullptr) return false;
        }
    }
    if (source.nusers_count > 0) {
        copy->nusers = static_cast<char **>(stg_alloc(area, source.nusers_count * sizeof(char *)));
        if (copy->nusers == nullptr) return false;
        for (u_int index = 0; index < source.nusers_count; ++index) {
            copy->nusers[index] = copy_text(area, source.nusers[index]);
            copy->nusers_count = index + 1;
            if (copy->nusers[index] == nullptr) return false;
        }
    }
    return true;
}

template <class Record>
void copy_fields(const Record &source, vob_trtype_info_t *copy) {
    copy->all = source.all;
    copy->kind = source.kind;
    copy->trclass = source.trclass;
    // A legacy record may carry fewer opvec words than the copy. Those extra words stay zero
    // because copy starts value-initialized.
    static_assert(sizeof source.opvec.words <= sizeof copy->opvec.words);
    std::memcpy(copy->opvec.words, source.opvec.words, sizeof source.opvec.words);
}

}  // namespace

// Reads the current record at feature level 7 or above and the legacy record below it. The arrays
// are copied into area, and the database record is freed on both success and failure. debug comes
// from the object's verbose flag, and *info is written only on success.
extern "C" tbs_status_t trtype_get_info(vob_vob_h_t vobh, tbs_dbid_t trtype, stg_area_t area, vob_trtype_info_t *info) {
    constexpr const char *routine = "trtype_get_info";
    if (const tbs_status_t status = vob_read::enter(kModule, routine, __LINE__, info); status != TBS_ST_OK) {
        return status;
    }
    vob_read::Level frame(vobh, kModule, routine);
    if (const tbs_status_t status = frame.start_checked(__LINE__, trtype, {VOB_MTYPE_TRIGGER_TYPE});
        status != TBS_ST_OK) {
        return status;
    }
    int feature_level = 0;
    vob_object_flags_t flags = 0;
    tbs_status_t status = map_get_feature_level(vobh, &feature_level);
    if (status == TBS_ST_OK) status = map_obj_get_flags(vobh, trtype, &flags);
    if (status != TBS_ST_OK) return frame.fail(status, __LINE__);
    vob_trtype_info_t copy{};
    bool copied = false;
    if (feature_level >= 7) {
        vob_trtype_info_t record{};
        if (const db_status_t db_status = db_trtype_get_info(frame.dbh(), trtype, &record); db_status != DB_OK) {
            db_trtype_free_info(frame.dbh(), &record);
            return frame.fail_db(db_status, __LINE__);
        }
        copy_fields(record, &copy);
        copied = copy_arrays(record, area, &copy);
        db_trtype_free_info(frame.dbh(), &record);
    } else {
        vob_trtype_legacy_info_t record{};
        if (const db_status_t db_status = db_trtype_legacy_get_info(frame.dbh(), trtype, &record);
            db_status != DB_OK) {
            db_trtype_legacy_free_info(frame.dbh(), &record);
            return frame.fail_db(db_status, __LINE__);
        }
        copy_fields(record, &copy);
        copied = copy_arrays(record, area, &copy);
        db_trtype_legacy_free_info(frame.dbh(), &record);
    }
    copy.debug = (flags & OBJ_FLAG_VERBOSE) != 0 ? 1 : 0;
    status = copied ? frame.end() : frame.fail(TBS_ST_NO_MEMORY, __LINE__);
    if (status != TBS_ST_OK) {
        // Only a heap copy is freed here. Copies in another area go with that area.
        if (area == STG_AREA_HEAP) trtype_free_info(&copy);
        return status;
    }
    *info = copy;
    return TBS_ST_OK;
}

extern "C" tbs_status_t trtype_free_info(vob_trtype_info_t *info) {
    stg_free(info->restrictions);
    info->restrictions = nullptr;
    if (info->actions != nullptr) {
        for (u_int index = 0; index < info->action_count; ++index) stg_free(info->actions[index].text);
        stg_free(info->actions);
        info->actions = nullptr;
    }
    if (info->nusers != nullptr) {
        for (u_int index = 0; index < info->nusers_count; ++index) stg_free(info->nusers[index]);
        stg_free(info->nusers);
        info->nusers = nullptr;
    }
    return TBS_ST_OK;
}

extern "C" int trtype_cmp_info(const vob_trtype_info_t *first, const vob_trtype_info_t *second) {
    // Counts are compared first, so the loops below can index both records with the same bound. A
    // null text equals an empty one, and the result is 1 for equal records, 0 otherwise.
    if (first->all != second->all || first->debug != second->debug || first->kind != second->kind ||
        first->trclass != second->trclass ||
        std::memcmp(first->opvec.words, second->opvec.words, sizeof first->opvec.words) != 0 ||
        first->action_count != second->action_count || first->nusers_count != second->nusers_count ||
        first->restriction_count != second->restriction_count) {
        return 0;
    }
    const auto same_text = [](const char *a, const char *b) {
        return std::strcmp(a != nullptr ? a : "", b != nullptr ? b : "") == 0;
    };
    for (u_int index = 0; index < first->action_count; ++index) {
        if (first->actions[index].kind != second->actions[index].kind ||
            !same_text(first->actions[index].text, second->actions[index].text)) {
            return 0;
        }
    }
    for (u_int index = 0; index < first->nusers_count; ++index) {
        if (!same_text(first->nusers[index], second->nusers[index])) return 0;
    }
    for (u_int index = 0; index < first->restriction_count; ++index) {
        if (first->restrictions[index].mtype != second->restrictions[index].mtype ||
            first->restrictions[index].dbid != second->restrictions[index].dbid) {
            return 0;
        }
    }
    return 1;
}

extern "C" tbs_status_t trtype_next_objs(vob_vob_h_t vobh, tbs_dbid_t trtype, int list, ob_cursor_t **cursor, int max,
                                         tbs_dbid_t *objects, int *count) {
    return type_read::next_list(vobh, kModule, "trtype_next_objs", __LINE__, trtype, {VOB_MTYPE_TRIGGER_TYPE}, cursor,
                                max, objects, count,
                                [&](db_db_h_t dbh, tbs_dbid_t dbid, db_rcursor_h_t *server, int most,
                                    tbs_dbid_t *items, int *served) {
                                    // Any nonzero list is passed to the database as 1.
                                    return db_trtype_next_objs(dbh, dbid, list != 0 ? 1 : 0, server, most, items,
                                                               served);
                                });
}

extern "C" tbs_status_t trtype_triggers_exist(vob_vob_h_t vobh, tbs_dbid_t trtype, int *flag) {
    constexpr const char *routine = "trtype_triggers_exist";
    if (const tbs_status_t status = vob_read::enter(kModule, routine, __LINE__, flag); status != TBS_ST_OK) {
        return status;
    }
    // Checks attached triggers before inherited ones and stops at the first error or nonzero flag.
    // *flag stays 0 only when neither list has an object.
    for (const int list : {OBJ_TRIGGERS_ATTACHED, OBJ_TRIGGERS_INHERITED}) {
        if (const tbs_status_t status = type_read::any_item(
                vobh,
                [&](ob_cursor_t **cursor, tbs_dbid_t *objects, int *count) {
                    return trtype_next_objs(vobh, trtype, list, cursor, 1, objects, count);
                },
                flag);
            status != TBS_ST_OK || *flag != 0) {
            return status;
        }
    }
    return TBS_ST_OK;
}
