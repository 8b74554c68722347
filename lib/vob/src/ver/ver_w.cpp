// Version writes: new version objects and the merge arrows that point to them.
#include <string>

#include "../ob/obj_w_internal.h"
#include "../read_frame.h"
#include "vobstorlib/hlink_w.h"
#include "vobstorlib/map_mode.h"
#include "vobstorlib/map_obj.h"
#include "vobstorlib/ver.h"
#include "vobstorlib/ver_msg.h"

namespace {

constexpr vob_read::Module kModule{"vob/ver", "lib/vob/ver_w"};

bool is_version_kind(vob_mtype_t mtype) {
    return mtype == VOB_MTYPE_DIR_VERSION || mtype == VOB_MTYPE_DO_VERSION || mtype == VOB_MTYPE_VERSION;
}

constexpr int kWkMergeType = 13;
constexpr int kLevelAclEnforcement = 8;
constexpr size_t kIdstrSize = 1024;

// The internal flag of the hyperlink writes: set unless full checks are asked for, below
// feature level 8, or while the VOB enforces ACLs at level 0 or 1.
tbs_status_t merge_internal_flag(vob_vob_h_t vobh, int full_check, int *internal) {
    *internal = 0;
    if (full_check != 0) return TBS_ST_OK;
    int feature_level = 0;
    if (const tbs_status_t status = map_get_feature_level(vobh, &feature_level); status != TBS_ST_OK) return status;
    if (feature_level < kLevelAclEnforcement) {
        *internal = 1;
        return TBS_ST_OK;
    }
    int enforcement = 0;
    if (const tbs_status_t status = map_get_acl_enforcement(vobh, &enforcement); status != TBS_ST_OK) return status;
    *internal = enforcement <= 1 ? 1 : 0;
    return TBS_ST_OK;
}

// Message 4 with the identity strings of both versions ("?" for one that cannot be formed).
void print_merge_exists(vob_vob_h_t vobh, tbs_dbid_t from, tbs_dbid_t to) {
    const auto idstr = [&](tbs_dbid_t version) -> std::string {
        char text[kIdstrSize];
        return ver_get_idstr(vobh, version, sizeof text, text) == TBS_ST_OK ? text : "?";
    };
    imsg_print(IMSG_ERROR, _ver_vob_msg_table_adr(), VER_MSG_MERGE_EXISTS, idstr(from).c_str(), idstr(to).c_str());
}

}  // namespace

extern "C" tbs_status_t ver_create(vob_vob_h_t vobh, const tbs_oid_t *oid, tbs_dbid_t element, vob_mtype_t mtype,
                                   tbs_dbid_t master, const vob_event_info_t *event, const tbs_fstat_db_t *fstat,
                                   tbs_dbid_t *version) {
    constexpr const char *routine = "ver_create";
    vob_read::trace_called(kModule, routine);
    if (version != nullptr) *version = 0;
    if (oid == nullptr || element == 0 || event == nullptr || version == nullptr || !is_version_kind(mtype)) {
        return vob_read::invalid_arg(kModule, routine, __LINE__);
    }
    // The creation event is recorded for element: the database knows the version's element
    // only once the version joins a branch or a checkout names it.
    return obj_create_in_elem(vobh, oid, nullptr, mtype, 0, master, 0, element, event, fstat, version, nullptr);
}

extern "C" tbs_status_t ver_create_merges(vob_vob_h_t vobh, tbs_dbid_t to_version, const tbs_dbid_t *from_versions,
                                          int count, int replace, const vob_event_info_t *event, int full_check) {
    constexpr const char *routine = "ver_create_merges";
    vob_read::trace_called(kModule, routine);
    if (to_version == 0 || count < 0 || (count > 0 && from_versions == nullptr) || event == nullptr) {
        return vob_read::invalid_arg(kModule, routine, __LINE__);
    }
    vob_read::Level level(vobh, kModule, routine);
    if (const tbs_status_t status = level.start_write(); status != TBS_ST_OK) return status;
    tbs_dbid_t merge_type = 0;
    tbs_dbid_t element = 0;
    int internal = 0;
    tbs_status_t status = map_get_wk_obj(vobh, kWkMergeType, &merge_type);
    if (status == TBS_ST_OK) status = map_ver_get_elem(vobh, to_version, &element);
    if (status == TBS_ST_OK) status = merge_internal_flag(vobh, full_check, &internal);
    if (status != TBS_ST_OK) return level.fail(status, __LINE__);
    for (int i = 0; i < count; ++i) {
        const tbs_dbid_t from = from_versions[i];
        tbs_dbid_t from_element = 0;
        if (const tbs_status_t read = map_ver_get_elem(vobh, from, &from_element); read != TBS_ST_OK) {
            return level.fail(read, __LINE__);
        }
        if (from_element != element) {
            imsg_print(IMSG_ERROR, _ver_vob_msg_table_adr(), VER_MSG_MERGE_OTHER_ELEMENT);
            return level.fail(TBS_ST_FAILED, __LINE__);
        }
        tbs_dbid_t existing = 0;
        const tbs_status_t found = ver_find_merge(vobh, from, to_version, &existing);
        if (found == TBS_ST_OK && replace == 0) {
            print_merge_exists(vobh, from, to_version);
            return level.fail(TBS_ST_FAILED, __LINE__);
        }
        if (found == TBS_ST_OK) {
            if (const tbs_status_t removed = hlink_delete(vobh, existing, 0, 0, 1, internal, 0, event, nullptr, 1);
                removed != TBS_ST_OK) {
                return level.fail(removed, __LINE__);
            }
        } else if (found != TBS_ST_NOT_FOUND) {
            return level.fail(found, __LINE__);
        }
        tbs_dbid_t arrow = 0;
        if (const tbs_status_t made = hlink_create(vobh, to_version, merge_type, nullptr, vobh, from, merge_type,
                                                   nullptr, 1, 0, 0, 0, 0, internal, event, nullptr, &arrow);
            made != TBS_ST_OK) {
            return level.fail(made, __LINE__);
        }
    }
    return level.end();
}
