// Activity writes: the validation of a role map about to be set.
#include <algorithm>
#include <string>

#include "../read_frame.h"
#include "act_w.h"
#include "kssvclib/grow_array.h"
#include "vobstorlib/acc_ops.h"
#include "vobstorlib/map_cred.h"
#include "vobstorlib/act.h"
#include "vobstorlib/obj.h"

namespace {

constexpr vob_read::Module kModule{"vob/act", "lib/vob/act_w"};
constexpr vob_op_t kOpChactivity = 63;
constexpr size_t kPathCapacity = 32;
constexpr size_t kNameSize = 256;

const imsg_msg_table_t *catalog() { return _act_vob_msg_table_adr(); }

std::string name_of(vob_vob_h_t vobh, tbs_dbid_t dbid) {
    char name[kNameSize] = "";
    if (map_obj_get_name(vobh, dbid, sizeof name, name) != TBS_ST_OK || name[0] == '\0') {
        imsg_snprintf(name, sizeof name, catalog(), ACT_MSG_NOT_AVAILABLE);
    }
    return name;
}

tbs_status_t refuse(int text, const std::string &first, const std::string &second = {}) {
    imsg_print(IMSG_ERROR, catalog(), text, first.c_str(), second.c_str());
    return TBS_ST_FAILED;
}

// Each member by its kind: roles ordinary, a predefined user alone.
tbs_status_t check_members(vob_vob_h_t vobh, const tbs_dbid_t *members, int count) {
    for (int i = 0; i < count; ++i) {
        vob_mtype_t mtype = 0;
        int index = 0;
        if (const tbs_status_t status = map_obj_get_mtype(vobh, members[i], &mtype); status != TBS_ST_OK) {
            return status;
        }
        if (mtype != VOB_MTYPE_ROLE && mtype != VOB_MTYPE_USER) {
            return vob_read::invalid_arg(kModule, "act_check_role_map", __LINE__);
        }
        if (const tbs_status_t status = obj_find_wkobj(vobh, members[i], &index); status != TBS_ST_OK) return status;
        if (index == 0) continue;
        if (mtype == VOB_MTYPE_ROLE) return refuse(ACT_MSG_PREDEFINED_ROLE_MEMBER, name_of(vobh, members[i]));
        if (count > 1) return refuse(ACT_MSG_PREDEFINED_USER_WITH_OTHERS, name_of(vobh, members[i]));
    }
    return TBS_ST_OK;
}

}  // namespace

tbs_status_t act_check_role_map(vob_vob_h_t vobh, tbs_dbid_t activity, tbs_dbid_t role, const tbs_dbid_t *members,
                                int count) {
    static constexpr const char *kRoutine = "act_check_role_map";
    vob_read::trace_called(kModule, kRoutine);
    if (vobh == nullptr || activity == 0 || role == 0 || count < 0 || (count > 0 && members == nullptr)) {
        return vob_read::invalid_arg(kModule, kRoutine, __LINE__);
    }
    vob_read::Level level(vobh, kModule, kRoutine);
    if (const tbs_status_t status = level.start(); status != TBS_ST_OK) return status;
    int index = 0;
    tbs_status_t status = obj_find_wkobj(vobh, role, &index);
    if (status == TBS_ST_OK && index != 0) status = refuse(ACT_MSG_PREDEFINED_ROLE_MAP, name_of(vobh, role));
    if (status == TBS_ST_OK) status = acc_check_referenced_objs(vobh, kOpChactivity, 1, &role);
    if (status == TBS_ST_OK && count > 0) status = acc_check_referenced_objs(vobh, kOpChactivity, count, members);
    if (status == TBS_ST_OK) status = check_members(vobh, members, count);
    if (status == TBS_ST_OK) {
        auto *path = static_cast<tbs_dbid_t *>(grow_array_create(STG_AREA_HEAP, sizeof(tbs_dbid_t), kPathCapacity));
        if (path == nullptr) {
            status = TBS_ST_NO_MEMORY;
        } else {
            path[0] = role;
            status = check_rolemap_cycles(vobh, activity, role, members, count, &path, 1);
            grow_array_free(path);
        }
    }
    if (status != TBS_ST_OK) return level.fail(status, __LINE__);
    return level.end();
}

tbs_status_t check_rolemap_cycles(vob_vob_h_t vobh, tbs_dbid_t activity, tbs_dbid_t role, const tbs_dbid_t *members,
                                  int count, tbs_dbid_t **path, int path_length) {
    static constexpr const char *kRoutine = "check_rolemap_cycles";
    vob_read::Level level(vobh, kModule, kRoutine);
    if (const tbs_status_t status = level.start(); status != TBS_ST_OK) return status;
    tbs_status_t status = TBS_ST_OK;
    for (int i = 0; status == TBS_ST_OK && i < count; ++i) {
        const tbs_dbid_t member = members[i];
        vob_mtype_t mtype = 0;
        status = map_obj_get_mtype(vobh, member, &mtype);
        if (status != TBS_ST_OK || mtype == VOB_MTYPE_USER) continue;
        if (mtype != VOB_MTYPE_ROLE) {
            status = vob_read::internal_error(kModule, __LINE__);
            break;
        }
        if (std::find(*path, *path + path_length, member) != *path + path_length) {
            status = refuse(ACT_MSG_ROLEMAP_CYCLE, name_of(vobh, role), name_of(vobh, member));
            break;
        }
        tbs_dbid_t *inner = nullptr;
        int inner_count = 0;
        status = act_get_role_map(vobh, activity, member, STG_AREA_HEAP, &inner, &inner_count);
        if (status == TBS_ST_NOT_FOUND) {
            status = TBS_ST_OK;
            if (path_length > 1) continue;
            // A direct member without a map of its own must at least stand for some user here.
            tbs_dbid_t *users = nullptr;
            int user_count = 0;
            status = act_get_role_map_users(vobh, activity, member, STG_AREA_HEAP, &users, &user_count);
            if (status == TBS_ST_OK && users != nullptr) act_free_role_map_users(vobh, users, user_count);
            if (status == TBS_ST_NOT_FOUND || (status == TBS_ST_OK && user_count == 0)) {
                status = refuse(ACT_MSG_ROLE_UNDEFINED, name_of(vobh, member));
            }
            continue;
        }
        if (status != TBS_ST_OK) break;
        auto *grown = static_cast<tbs_dbid_t *>(grow_array_reserve(*path, static_cast<size_t>(path_length) + 1));
        if (grown == nullptr) {
            status = TBS_ST_NO_MEMORY;
        } else {
            *path = grown;
            grown[path_length] = member;
            status = check_rolemap_cycles(vobh, activity, member, inner, inner_count, path, path_length + 1);
        }
        if (inner != nullptr) act_free_role_map(vobh, inner, inner_count);
    }
    if (status != TBS_ST_OK) return level.fail(status, __LINE__);
    return level.end();
}
