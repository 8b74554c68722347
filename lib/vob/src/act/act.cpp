// Activities: the info record and its single fields, children, work items, ancestry, the
// activities a deletion would remove, the listing filter, role maps and the role test.
#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "../read_batch.h"
#include "../read_frame.h"
#include "act_w.h"
#include "dbwirelib/db_procdef_procs.h"
#include "vobstorlib/procdef.h"
#include "dbwirelib/db_process_model_procs.h"
#include "kssvclib/grow_array.h"
#include "vobstorlib/act.h"
#include "vobstorlib/map_cred.h"
#include "vobstorlib/map_db.h"
#include "vobstorlib/ob_next.h"
#include "vobstorlib/obj.h"
#include "vobstorlib/state.h"
#include "vobstorlib/work.h"

namespace {

// Tag and source used by every trace, error and invalid-argument report in this file.
constexpr vob_read::Module kModule{"vob/act", "lib/vob/act"};
// Children read per act_next_child_activities call in act_children_of.
constexpr int kChildrenBatch = 16;
// kMappedRolesBatch is the roles read per call in act_get_inh_mapped_roles. kMappedRolesMost caps
// the scratch entries in act_next_mapped_roles, so a max of 2000 is served 512 at a time.
constexpr int kMappedRolesBatch = 16;
constexpr int kMappedRolesMost = 512;
// Buffer size for object names read by map_obj_get_name, terminator included.
constexpr size_t kNameSize = 256;
// Starting capacity of every grow array made here.
constexpr size_t kListCapacity = 16;
// Only its first occurrence in a view string is replaced by the user's name.
constexpr std::string_view kUserToken = "%USER%";

// Well-known indexes of the predefined roles and users.
constexpr int kWkAnyUser = 41;
constexpr int kWkNoUser = 42;
constexpr int kWkAnyRole = 43;
constexpr int kWkNoRole = 44;
constexpr int kWkAssigneesRole = 54;
// Together with kWkAnyUser and kWkNoUser, these users pass act_user_has_role without a member-list
// lookup.
constexpr int kWkEveryUser = 59;
constexpr int kWkSvMap = 60;
// Well-known indexes of the predefined state types.
constexpr int kWkWaiting = 37;
// Active is the only state that lets act_validate_setwork climb to the parent. The other four
// listed states make it fail.
constexpr int kWkActive = 38;
constexpr int kWkComplete = 39;
constexpr int kWkAbandoned = 40;
constexpr int kWkReady = 45;

// Message catalog used by every imsg call in this file.
const imsg_msg_table_t *catalog() { return _act_vob_msg_table_adr(); }

// Validates a dbid as an activity outside any read level. Used for the ancestor in act_is_ancestor
// and the root in act_get_expected_deletions.
tbs_status_t check_activity(vob_vob_h_t vobh, const char *routine, int line, tbs_dbid_t activity) {
    return vob_read::check_object(vobh, kModule, routine, line, activity, {VOB_MTYPE_ACTIVITY});
}

// The object's name for messages, or the catalog's stand-in.
std::string name_of(vob_vob_h_t vobh, tbs_dbid_t dbid) {
    char name[kNameSize] = "";
    // A failed read and an empty name both fall back to the ACT_MSG_NOT_AVAILABLE text, so
    // messages get printable text either way.
    if (map_obj_get_name(vobh, dbid, sizeof name, name) != TBS_ST_OK || name[0] == '\0') {
        char missing[kNameSize] = "";
        imsg_snprintf(missing, sizeof missing, catalog(), ACT_MSG_NOT_AVAILABLE);
        return missing;
    }
    return name;
}

// One field of the record, read with its bit in a read level: take(info, dbh) reads it.
template <class Take>
tbs_status_t read_field(vob_vob_h_t vobh, tbs_dbid_t activity, const char *routine, uint32_t bit, Take &&take) {
    vob_read::Level level(vobh, kModule, routine);
    if (const tbs_status_t status = level.start(); status != TBS_ST_OK) return status;
    // Only the requested bit is fetched, into STG_AREA_HEAP, so act_free_info below is the
    // matching release.
    vob_activity_info_t info{};
    if (const tbs_status_t status = act_get_info(vobh, activity, bit, STG_AREA_HEAP, &info, nullptr, nullptr);
        status != TBS_ST_OK) {
        return level.fail(status, __LINE__);
    }
    // take runs before the record is freed, so it may read pointer fields. The free then runs even
    // if take failed, and a free failure is reported ahead of take's failure.
    const tbs_status_t taken = take(info, level.dbh());
    if (const tbs_status_t status = act_free_info(vobh, &info); status != TBS_ST_OK) {
        return level.fail(status, __LINE__);
    }
    if (taken != TBS_ST_OK) return level.fail(taken, __LINE__);
    return level.end();
}

// The array a role-map read of the database hands over (get: 266 or 283), returned as it is
// in area 1 or copied into another area (released at once). No map: 1002 without a message.
template <class Get, class Free>
tbs_status_t member_list(vob_vob_h_t vobh, const char *routine, tbs_dbid_t activity, tbs_dbid_t role,
                         stg_area_t area, tbs_dbid_t **members, int *count, Get &&get, Free &&release) {
    vob_read::trace_called(kModule, routine);
    // The outputs are cleared only after the arguments are checked, so every later failure leaves
    // a null array and a count of 0.
    if (vobh == nullptr || role == 0 || area == STG_AREA_NULL || members == nullptr || count == nullptr) {
        return vob_read::invalid_arg(kModule, routine, __LINE__);
    }
    *members = nullptr;
    *count = 0;
    vob_read::Level level(vobh, kModule, routine);
    if (const tbs_status_t status = level.start_checked(__LINE__, activity, {VOB_MTYPE_ACTIVITY});
        status != TBS_ST_OK) {
        return status;
    }
    // The role's mtype is checked only when trace level 1 is on for this module. Otherwise a
    // non-role dbid goes straight to the database read.
    if (imsg_should_trace(kModule.tag, 1)) {
        if (const tbs_status_t status = vob_read::check_mtype(vobh, kModule, routine, __LINE__, role,
                                                              std::initializer_list<vob_mtype_t>{VOB_MTYPE_ROLE});
            status != TBS_ST_OK) {
            return level.fail(status, __LINE__);
        }
    }
    db_dbid_t *read = nullptr;
    int read_count = 0;
    const db_status_t db_status = get(level.dbh(), &read, &read_count);
    if (db_status == DB_NOT_FOUND) return level.not_found();
    if (db_status != DB_OK) return level.fail_db(db_status, __LINE__);
    // For STG_AREA_HEAP the database's own array is handed over, and the caller releases it
    // through act_free_role_map or act_free_role_map_users.
    if (area == STG_AREA_HEAP) {
        *members = read;
    } else {
        // A negative count is clamped to 0 bytes. An empty map still gets a 1-byte allocation, so
        // a successful call returns a non-null array with count 0.
        const std::size_t bytes = sizeof(tbs_dbid_t) * static_cast<std::size_t>(std::max(read_count, 0));
        tbs_dbid_t *copy = static_cast<tbs_dbid_t *>(stg_alloc(area, bytes > 0 ? bytes : 1));
        if (copy != nullptr && bytes > 0) std::memcpy(copy, read, bytes);
        // The database array is released before the allocation result is tested, so it is freed on
        // both paths.
        release(level.dbh(), read, read_count);
        if (copy == nullptr) return level.fail(TBS_ST_NO_MEMORY, __LINE__);
        *members = copy;
    }
    *count = read_count;
    return level.end();
}

// Releases an area-1 array of a role-map read through the handle's session.
template <class Free>
tbs_status_t free_list(vob_vob_h_t vobh, const char *routine, tbs_dbid_t *list, Free &&release) {
    vob_read::trace_called(kModule, routine);
    if (vobh == nullptr || list == nullptr) return vob_read::invalid_arg(kModule, routine, __LINE__);
    // No read level is open here, so the session handle is fetched afresh. Database errors are
    // turned into a tbs status by map_db_report_error.
    db_db_h_t dbh = nullptr;
    if (const tbs_status_t status = map_get_dbh(vobh, 1, 0, &dbh); status != TBS_ST_OK) return status;
    if (const db_status_t db_status = release(dbh); db_status != DB_OK) return map_db_report_error(vobh, db_status);
    return TBS_ST_OK;
}

// Appends value to a growable array made in area on first use.
template <class T>
tbs_status_t grow_append(stg_area_t area, T **array, int count, T value) {
    // The caller owns the count and raises it only after success. On a failed reserve, *array
    // keeps the old array, because the reserve may move the storage.
    if (*array == nullptr) {
        *array = static_cast<T *>(grow_array_create(area, sizeof(T), kListCapacity));
        if (*array == nullptr) return TBS_ST_NO_MEMORY;
    }
    T *grown = static_cast<T *>(grow_array_reserve(*array, static_cast<size_t>(count) + 1));
    if (grown == nullptr) return TBS_ST_NO_MEMORY;
    grown[count] = value;
    *array = grown;
    return TBS_ST_OK;
}

// Nothing is printed when quiet is set. The second argument defaults to an empty string for
// one-name messages.
void report(int quiet, int text, const std::string &first, const std::string &second = {}) {
    if (!quiet) imsg_print_shared(IMSG_ERROR, kModule.tag, catalog(), text, first.c_str(), second.c_str());
}

}  // namespace

// Every child of the activity, in the order the database lists them.
tbs_status_t act_children_of(vob_vob_h_t vobh, tbs_dbid_t activity, std::vector<tbs_dbid_t> *children) {
    // Appends to children without clearing it. The cursor starts null and the loop ends when the
    // batch reader sets it back to null. On an error the cursor is closed before returning.
    ob_cursor_t *cursor = nullptr;
    do {
        tbs_dbid_t batch[kChildrenBatch] = {};
        int count = 0;
        if (const tbs_status_t status =
                act_next_child_activities(vobh, activity, &cursor, kChildrenBatch, batch, &count);
            status != TBS_ST_OK) {
            ob_cursor_close(vobh, &cursor);
            return status;
        }
        children->insert(children->end(), batch, batch + count);
    } while (cursor != nullptr);
    return TBS_ST_OK;
}

extern "C" tbs_status_t act_get_info(vob_vob_h_t vobh, tbs_dbid_t activity, uint32_t fetch, stg_area_t area,
                                     vob_activity_info_t *info, int64_t *stamp, u_int *cset_count) {
    static constexpr const char *kRoutine = "act_get_info";
    vob_read::trace_called(kModule, kRoutine);
    // A null info is allowed, with any area; then only the stamp and change-set count are
    // returned.
    if (vobh == nullptr || (info != nullptr && area == STG_AREA_NULL)) {
        return vob_read::invalid_arg(kModule, kRoutine, __LINE__);
    }
    vob_read::Level level(vobh, kModule, kRoutine);
    if (const tbs_status_t status = level.start_checked(__LINE__, activity, {VOB_MTYPE_ACTIVITY});
        status != TBS_ST_OK) {
        return status;
    }
    vob_activity_info_t read{};
    int64_t read_stamp = 0;
    u_int read_count = 0;
    if (const db_status_t db_status = db_activity_get_info(level.dbh(), activity, fetch, &read, &read_stamp, &read_count);
        db_status != DB_OK) {
        return level.fail_db(db_status, __LINE__);
    }
    // With no info wanted, the record is freed at once.
    if (info == nullptr) {
        db_activity_free_info(level.dbh(), &read);
    } else if (area == STG_AREA_HEAP) {
        *info = read;
    } else {
        // The copy keeps every scalar field. The strings and the users array are then replaced by
        // copies in the caller's area.
        vob_activity_info_t copy = read;
        copy.title = read.title != nullptr ? stg_area_strdup(area, read.title) : nullptr;
        copy.config_spec = read.config_spec != nullptr ? stg_area_strdup(area, read.config_spec) : nullptr;
        copy.view = read.view != nullptr ? stg_area_strdup(area, read.view) : nullptr;
        copy.users = nullptr;
        if (read.users_count > 0) {
            copy.users = static_cast<tbs_dbid_t *>(stg_alloc(area, sizeof(tbs_dbid_t) * read.users_count));
            if (copy.users != nullptr) std::memcpy(copy.users, read.users, sizeof(tbs_dbid_t) * read.users_count);
        }
        // Any allocation that came back null while its source was set makes the call fail with
        // TBS_ST_NO_MEMORY, after the database record is freed.
        const bool failed = (read.title != nullptr && copy.title == nullptr) ||
                            (read.config_spec != nullptr && copy.config_spec == nullptr) ||
                            (read.view != nullptr && copy.view == nullptr) ||
                            (read.users_count > 0 && copy.users == nullptr);
        db_activity_free_info(level.dbh(), &read);
        if (failed) return level.fail(TBS_ST_NO_MEMORY, __LINE__);
        *info = copy;
    }
    // The stamp and count are written only on success.
    if (stamp != nullptr) *stamp = read_stamp;
    if (cset_count != nullptr) *cset_count = read_count;
    return level.end();
}

extern "C" tbs_status_t act_free_info(vob_vob_h_t vobh, vob_activity_info_t *info) {
    vob_read::trace_called(kModule, "act_free_info");
    if (vobh == nullptr || info == nullptr) return vob_read::invalid_arg(kModule, "act_free_info", __LINE__);
    db_db_h_t dbh = nullptr;
    // Releases through the database session, so it pairs with records read into STG_AREA_HEAP, as
    // read_field and act_filter use it.
    if (const tbs_status_t status = map_get_dbh(vobh, 1, 0, &dbh); status != TBS_ST_OK) return status;
    if (const db_status_t db_status = db_activity_free_info(dbh, info); db_status != DB_OK) {
        return map_db_report_error(vobh, db_status);
    }
    return TBS_ST_OK;
}

extern "C" tbs_status_t act_get_parent(vob_vob_h_t vobh, tbs_dbid_t activity, tbs_dbid_t *parent) {
    static constexpr const char *kRoutine = "act_get_parent";
    if (const tbs_status_t status = vob_read::enter(kModule, kRoutine, __LINE__, parent); status != TBS_ST_OK) {
        return status;
    }
    return read_field(vobh, activity, kRoutine, ACT_FETCH_PARENT, [&](const vob_activity_info_t &info, db_db_h_t) {
        *parent = info.parent;
        return TBS_ST_OK;
    });
}

extern "C" tbs_status_t act_get_state(vob_vob_h_t vobh, tbs_dbid_t activity, tbs_dbid_t *state) {
    static constexpr const char *kRoutine = "act_get_state";
    if (const tbs_status_t status = vob_read::enter(kModule, kRoutine, __LINE__, state); status != TBS_ST_OK) {
        return status;
    }
    return read_field(vobh, activity, kRoutine, ACT_FETCH_STATE, [&](const vob_activity_info_t &info, db_db_h_t) {
        *state = info.state;
        return TBS_ST_OK;
    });
}

extern "C" tbs_status_t act_get_sttype_wkobj(vob_vob_h_t vobh, tbs_dbid_t activity, int *wkobj) {
    static constexpr const char *kRoutine = "act_get_sttype_wkobj";
    if (const tbs_status_t status = vob_read::enter(kModule, kRoutine, __LINE__, wkobj); status != TBS_ST_OK) {
        return status;
    }
    // The lookup runs inside take, while the read level is still open and before the record is
    // freed.
    return read_field(vobh, activity, kRoutine, ACT_FETCH_STATE, [&](const vob_activity_info_t &info, db_db_h_t) {
        return state_get_sttype_wkobj(vobh, info.state, wkobj);
    });
}

extern "C" tbs_status_t act_get_procdef(vob_vob_h_t vobh, tbs_dbid_t activity, vob_procdef_rec_t **procdef) {
    static constexpr const char *kRoutine = "act_get_procdef";
    if (const tbs_status_t status = vob_read::enter(kModule, kRoutine, __LINE__, procdef); status != TBS_ST_OK) {
        return status;
    }
    const tbs_status_t status =
        read_field(vobh, activity, kRoutine, ACT_FETCH_PROCDEF, [&](const vob_activity_info_t &info, db_db_h_t) {
            return procdef_fetch(vobh, &info.procdef_uuid, nullptr, procdef);
        });
    // Any failure, including a failed activity read, prints ACT_MSG_NO_PROCDEF with the vob's
    // name. Release a successful result with act_free_procdef.
    if (status != TBS_ST_OK) imsg_print(IMSG_ERROR, catalog(), ACT_MSG_NO_PROCDEF, map_get_any_vob_name(vobh));
    return status;
}

extern "C" tbs_status_t act_free_procdef(vob_vob_h_t vobh, vob_procdef_rec_t *procdef) {
    vob_read::trace_called(kModule, "act_free_procdef");
    return procdef_free(vobh, procdef);
}

extern "C" tbs_status_t act_get_isolated(vob_vob_h_t vobh, tbs_dbid_t activity, int *isolated) {
    static constexpr const char *kRoutine = "act_get_isolated";
    if (const tbs_status_t status = vob_read::enter(kModule, kRoutine, __LINE__, isolated); status != TBS_ST_OK) {
        return status;
    }
    if (vobh == nullptr) return vob_read::invalid_arg(kModule, kRoutine, __LINE__);
    vob_read::Level level(vobh, kModule, kRoutine);
    if (const tbs_status_t status = level.start_checked(__LINE__, activity, {VOB_MTYPE_ACTIVITY});
        status != TBS_ST_OK) {
        return status;
    }
    vob_activity_info_t info{};
    // Reads the flags directly from the database instead of through act_get_info. The flag is
    // tested before the record is freed.
    if (const db_status_t db_status = db_activity_get_info(level.dbh(), activity, ACT_FETCH_FLAGS, &info, nullptr, nullptr);
        db_status != DB_OK) {
        return level.fail_db(db_status, __LINE__);
    }
    const bool set = (info.flags & ACT_FLAG_ISOLATED) != 0;
    db_activity_free_info(level.dbh(), &info);
    return level.end_with(isolated, set ? 1 : 0);
}

extern "C" tbs_status_t act_next_child_activities(vob_vob_h_t vobh, tbs_dbid_t activity, ob_cursor_t **cursor,
                                                  int max, tbs_dbid_t *activities, int *count) {
    // next_batch owns the cursor handling. The lambda serves at most max children into activities
    // and records its line for failure reports.
    return vob_read::next_batch(vobh, kModule, "act_next_child_activities", __LINE__, activity, {VOB_MTYPE_ACTIVITY},
                                cursor, activities, count, [&](db_db_h_t dbh, db_rcursor_h_t *server) {
                                    ObBatch batch;
                                    batch.db_status = db_activity_next_sub_activities(dbh, activity, server, max,
                                                                                      activities, &batch.served);
                                    batch.line = __LINE__;
                                    return batch;
                                });
}

extern "C" tbs_status_t act_next_work(vob_vob_h_t vobh, tbs_dbid_t activity, ob_cursor_t **cursor, int max,
                                      vob_work_item_t *items, int *count) {
    vob_read::trace_called(kModule, "act_next_work");
    // The work reader takes 0 for every activity: this one reads a given activity only.
    if (activity == 0) {
        if (count != nullptr) *count = 0;
        return vob_read::invalid_arg(kModule, "act_next_work", __LINE__);
    }
    return ob_next_work(vobh, 0, nullptr, activity, cursor, max, items, count);
}

extern "C" tbs_status_t act_is_ancestor(vob_vob_h_t vobh, tbs_dbid_t ancestor, tbs_dbid_t activity, int *is) {
    static constexpr const char *kRoutine = "act_is_ancestor";
    if (const tbs_status_t status = vob_read::enter(kModule, kRoutine, __LINE__, is); status != TBS_ST_OK) {
        return status;
    }
    if (vobh == nullptr || ancestor == 0 || activity == 0) return vob_read::invalid_arg(kModule, kRoutine, __LINE__);
    // An activity counts as its own ancestor: act_is_ancestor(v, 7, 7) sets 1 before any existence
    // check or database read.
    if (ancestor == activity) {
        *is = 1;
        return TBS_ST_OK;
    }
    // The ancestor is validated separately, while the activity is validated by the level's start.
    if (const tbs_status_t status = check_activity(vobh, kRoutine, __LINE__, ancestor); status != TBS_ST_OK) {
        return status;
    }
    vob_read::Level level(vobh, kModule, kRoutine);
    if (const tbs_status_t status = level.start_checked(__LINE__, activity, {VOB_MTYPE_ACTIVITY});
        status != TBS_ST_OK) {
        return status;
    }
    tbs_boolean_t answer = 0;
    if (const db_status_t db_status = db_activity_is_anc_activity(level.dbh(), ancestor, activity, &answer);
        db_status != DB_OK) {
        return level.fail_db(db_status, __LINE__);
    }
    return level.end_with(is, answer ? 1 : 0);
}

extern "C" tbs_status_t act_get_expected_deletions(vob_vob_h_t vobh, tbs_dbid_t activity, int recursive,
                                                   stg_area_t area, tbs_dbid_t **activities, int *count) {
    static constexpr const char *kRoutine = "act_get_expected_deletions";
    vob_read::trace_called(kModule, kRoutine);
    if (vobh == nullptr || area == STG_AREA_NULL || activities == nullptr || count == nullptr) {
        return vob_read::invalid_arg(kModule, kRoutine, __LINE__);
    }
    *activities = nullptr;
    *count = 0;
    if (const tbs_status_t status = check_activity(vobh, kRoutine, __LINE__, activity); status != TBS_ST_OK) {
        return status;
    }
    // Pre-order without recursion: the next activity to list is on top, its younger
    // siblings and theirs below it.
    tbs_dbid_t *listed = static_cast<tbs_dbid_t *>(grow_array_create(STG_AREA_HEAP, sizeof(tbs_dbid_t), kListCapacity));
    if (listed == nullptr) return TBS_ST_NO_MEMORY;
    int listed_count = 0;
    std::vector<tbs_dbid_t> pending{activity};
    tbs_status_t status = TBS_ST_OK;
    while (status == TBS_ST_OK && !pending.empty()) {
        const tbs_dbid_t current = pending.back();
        pending.pop_back();
        status = grow_append(STG_AREA_HEAP, &listed, listed_count, current);
        if (status != TBS_ST_OK) break;
        ++listed_count;
        std::vector<tbs_dbid_t> children;
        status = act_children_of(vobh, current, &children);
        // Without recursive, any listed activity with children fails the call, the root included.
        // A non-recursive call therefore succeeds only for a childless activity and returns it
        // alone.
        if (status == TBS_ST_OK && !children.empty() && !recursive) {
            imsg_print(IMSG_ERROR, catalog(), ACT_MSG_CHILDREN_REMAIN, name_of(vobh, current).c_str());
            status = TBS_ST_FAILED;
        }
        // Children are pushed in reverse so the first child is popped next. A failed check still
        // pushes, but the loop stops on the status.
        pending.insert(pending.end(), children.rbegin(), children.rend());
    }
    if (status == TBS_ST_OK) {
        // On success at least the root is listed, so bytes is never 0 here.
        const std::size_t bytes = sizeof(tbs_dbid_t) * static_cast<std::size_t>(listed_count);
        *activities = static_cast<tbs_dbid_t *>(stg_alloc(area, bytes));
        if (*activities == nullptr) {
            status = TBS_ST_NO_MEMORY;
        } else {
            std::memcpy(*activities, listed, bytes);
            *count = listed_count;
        }
    }
    grow_array_free(listed);
    return status;
}

extern "C" tbs_status_t act_filter(vob_vob_h_t vobh, tbs_dbid_t activity, int64_t time, tbs_dbid_t actype,
                                   tbs_dbid_t sttype, tbs_dbid_t state, tbs_dbid_t role, tbs_dbid_t user, int *match) {
    static constexpr const char *kRoutine = "act_filter";
    if (const tbs_status_t status = vob_read::enter(kModule, kRoutine, __LINE__, match); status != TBS_ST_OK) {
        return status;
    }
    if (vobh == nullptr) return vob_read::invalid_arg(kModule, kRoutine, __LINE__);
    vob_read::Level level(vobh, kModule, kRoutine);
    if (const tbs_status_t status = level.start_checked(__LINE__, activity, {VOB_MTYPE_ACTIVITY});
        status != TBS_ST_OK) {
        return status;
    }
    // Each filter given as 0 is not applied. The mtypes of the other filters are checked only when
    // trace level 1 is on.
    if (imsg_should_trace(kModule.tag, 1)) {
        const struct {
            tbs_dbid_t object;
            vob_mtype_t mtype;
        } given[] = {{actype, VOB_MTYPE_ACTIVITY_TYPE},
                     {sttype, VOB_MTYPE_STATE_TYPE},
                     {state, VOB_MTYPE_STATE},
                     {role, VOB_MTYPE_ROLE},
                     {user, VOB_MTYPE_USER}};
        for (const auto &filter : given) {
            if (filter.object == 0) continue;
            if (const tbs_status_t status = vob_read::check_mtype(vobh, kModule, kRoutine, __LINE__, filter.object,
                                                                  std::initializer_list<vob_mtype_t>{filter.mtype});
                status != TBS_ST_OK) {
                return level.fail(status, __LINE__);
            }
        }
    }
    // Only the fields the given filters need are fetched. With no filters, no record is read and
    // info stays zeroed.
    uint32_t fetch = 0;
    if (sttype != 0 || state != 0) fetch |= ACT_FETCH_STATE;
    if (role != 0) fetch |= ACT_FETCH_ROLE;
    if (user != 0) fetch |= ACT_FETCH_USERS;
    if (time != 0) fetch |= ACT_FETCH_STAMP;
    vob_activity_info_t info{};
    int64_t stamp = 0;
    if (fetch != 0) {
        if (const tbs_status_t status = act_get_info(vobh, activity, fetch, STG_AREA_HEAP, &info, &stamp, nullptr);
            status != TBS_ST_OK) {
            return level.fail(status, __LINE__);
        }
    }
    const auto type_of = [&](tbs_dbid_t object, tbs_dbid_t *type) { return map_obj_get_type(vobh, object, type); };
    tbs_status_t status = TBS_ST_OK;
    // The time filter keeps activities stamped at or after it: time 100 with stamp 99 fails.
    bool passes = time == 0 || stamp >= time;
    if (passes && actype != 0) {
        tbs_dbid_t type = 0;
        status = type_of(activity, &type);
        passes = status == TBS_ST_OK && type == actype;
    }
    if (passes && sttype != 0) {
        tbs_dbid_t type = 0;
        // An activity with no state keeps type 0, so a nonzero sttype does not match while the
        // status stays OK.
        status = info.state != 0 ? type_of(info.state, &type) : TBS_ST_OK;
        passes = status == TBS_ST_OK && type == sttype;
    }
    if (passes && state != 0) passes = info.state == state;
    if (passes && role != 0) passes = info.role == role;
    // The user filter matches if the user is any of the activity's assigned users.
    if (passes && user != 0) passes = std::find(info.users, info.users + info.users_count, user) != info.users + info.users_count;
    // The record is freed before a type-lookup failure is reported.
    if (fetch != 0) act_free_info(vobh, &info);
    if (status != TBS_ST_OK) return level.fail(status, __LINE__);
    return level.end_with(match, passes ? 1 : 0);
}

extern "C" tbs_status_t act_expand_view_str(vob_vob_h_t vobh, const char *view, tbs_dbid_t user, size_t size,
                                            char *buffer) {
    static constexpr const char *kRoutine = "act_expand_view_str";
    vob_read::trace_called(kModule, kRoutine);
    if (vobh == nullptr || buffer == nullptr || size == 0) return vob_read::invalid_arg(kModule, kRoutine, __LINE__);
    // The buffer holds an empty string from here on, so every early return leaves it empty.
    buffer[0] = '\0';
    if (view == nullptr || view[0] == '\0') return TBS_ST_OK;
    std::string expanded(view);
    // The user's name is read only when the token appears, and only its first occurrence is
    // replaced.
    if (const std::size_t at = expanded.find(kUserToken); at != std::string::npos) {
        char name[kNameSize] = "";
        if (const tbs_status_t status = map_obj_get_name(vobh, user, sizeof name, name); status != TBS_ST_OK) {
            return status;
        }
        expanded.replace(at, kUserToken.size(), name);
    }
    // The size must leave room for the terminator: an expansion of 10 characters needs a size of
    // at least 11.
    if (expanded.size() >= size) {
        tbs_log_int_error(kModule.tag, _tbs_cmsg_tbs_msg_table_adr(), TBS_MSG_TOO_LONG, kModule.source, __LINE__, 0);
        return TBS_ST_FAILED;
    }
    std::memcpy(buffer, expanded.c_str(), expanded.size() + 1);
    return TBS_ST_OK;
}

// The list is released as a grow array; the call always returns TBS_ST_OK.
extern "C" tbs_status_t act_free_cset_mod_list(void *list) {
    grow_array_free(list);
    return TBS_ST_OK;
}

extern "C" tbs_status_t act_get_role_map(vob_vob_h_t vobh, tbs_dbid_t activity, tbs_dbid_t role, stg_area_t area,
                                         tbs_dbid_t **members, int *count) {
    return member_list(
        vobh, "act_get_role_map", activity, role, area, members, count,
        [&](db_db_h_t dbh, db_dbid_t **read, int *read_count) {
            return db_role_get_map(dbh, activity, role, read, read_count);
        },
        [](db_db_h_t dbh, db_dbid_t *read, int read_count) { db_role_free_map(dbh, read, read_count); });
}

// Only for arrays read into STG_AREA_HEAP, which are the database's own. The count is passed back
// to the release.
extern "C" tbs_status_t act_free_role_map(vob_vob_h_t vobh, tbs_dbid_t *members, int count) {
    return free_list(vobh, "act_free_role_map", members,
                     [&](db_db_h_t dbh) { return db_role_free_map(dbh, members, count); });
}

extern "C" tbs_status_t act_get_role_map_users(vob_vob_h_t vobh, tbs_dbid_t activity, tbs_dbid_t role,
                                               stg_area_t area, tbs_dbid_t **users, int *count) {
    return member_list(
        vobh, "act_get_role_map_users", activity, role, area, users, count,
        [&](db_db_h_t dbh, db_dbid_t **read, int *read_count) {
            return db_role_get_users(dbh, activity, role, read, read_count);
        },
        [](db_db_h_t dbh, db_dbid_t *read, int read_count) { db_role_free_users(dbh, read, read_count); });
}

extern "C" tbs_status_t act_free_role_map_users(vob_vob_h_t vobh, tbs_dbid_t *users, int count) {
    return free_list(vobh, "act_free_role_map_users", users,
                     [&](db_db_h_t dbh) { return db_role_free_users(dbh, users, count); });
}

extern "C" tbs_status_t act_has_role_map(vob_vob_h_t vobh, tbs_dbid_t activity, tbs_dbid_t role, int *has) {
    static constexpr const char *kRoutine = "act_has_role_map";
    if (const tbs_status_t status = vob_read::enter(kModule, kRoutine, __LINE__, has); status != TBS_ST_OK) {
        return status;
    }
    if (vobh == nullptr || role == 0) return vob_read::invalid_arg(kModule, kRoutine, __LINE__);
    vob_read::Level level(vobh, kModule, kRoutine);
    if (const tbs_status_t status = level.start_checked(__LINE__, activity, {VOB_MTYPE_ACTIVITY});
        status != TBS_ST_OK) {
        return status;
    }
    db_dbid_t *members = nullptr;
    int count = 0;
    const db_status_t db_status = db_role_get_map(level.dbh(), activity, role, &members, &count);
    // A missing map is an answer of 0, not an error. A found map is read in full only to be
    // released.
    if (db_status == DB_NOT_FOUND) return level.end_with(has, 0);
    if (db_status != DB_OK) return level.fail_db(db_status, __LINE__);
    db_role_free_map(level.dbh(), members, count);
    return level.end_with(has, 1);
}

extern "C" tbs_status_t act_next_mapped_roles(vob_vob_h_t vobh, tbs_dbid_t activity, ob_cursor_t **cursor, int max,
                                              tbs_dbid_t *roles, int *count) {
    static constexpr const char *kRoutine = "act_next_mapped_roles";
    // A non-positive max is rejected before any read, with the count cleared.
    if (max <= 0) {
        vob_read::trace_called(kModule, kRoutine);
        if (count != nullptr) *count = 0;
        return vob_read::invalid_arg(kModule, kRoutine, __LINE__);
    }
    const int most = std::min(max, kMappedRolesMost);
    // Scratch for the map entries the database returns alongside each role. The entries are
    // discarded, and each batch holds at most min(max, 512) roles.
    std::vector<db_dbid_t> entries(static_cast<std::size_t>(most));
    return vob_read::next_batch(vobh, kModule, kRoutine, __LINE__, activity, {VOB_MTYPE_ACTIVITY}, cursor, roles,
                                count, [&](db_db_h_t dbh, db_rcursor_h_t *server) {
                                    ObBatch batch;
                                    batch.db_status = db_role_next_map_entries(dbh, activity, server, most,
                                                                               entries.data(), roles, &batch.served);
                                    batch.line = __LINE__;
                                    return batch;
                                });
}

extern "C" tbs_status_t act_get_inh_mapped_roles(vob_vob_h_t vobh, tbs_dbid_t activity, stg_area_t area,
                                                 tbs_dbid_t **activities, tbs_dbid_t **roles, int *count) {
    static constexpr const char *kRoutine = "act_get_inh_mapped_roles";
    vob_read::trace_called(kModule, kRoutine);
    if (vobh == nullptr || area == STG_AREA_NULL || activities == nullptr || roles == nullptr || count == nullptr) {
        return vob_read::invalid_arg(kModule, kRoutine, __LINE__);
    }
    *activities = nullptr;
    *roles = nullptr;
    *count = 0;
    vob_read::Level level(vobh, kModule, kRoutine);
    if (const tbs_status_t status = level.start_checked(__LINE__, activity, {VOB_MTYPE_ACTIVITY});
        status != TBS_ST_OK) {
        return status;
    }
    tbs_dbid_t *found_activities = nullptr;
    tbs_dbid_t *found_roles = nullptr;
    int found = 0;
    tbs_status_t status = TBS_ST_OK;
    // Walks from the activity up through its parents until a parent of 0. Each role is kept once,
    // paired with the nearest activity mapping it. If A maps R1 and its parent P maps R1 and R2,
    // the result is roles R1, R2 with activities A, P.
    for (tbs_dbid_t current = activity; status == TBS_ST_OK && current != 0;) {
        ob_cursor_t *cursor = nullptr;
        do {
            tbs_dbid_t batch[kMappedRolesBatch] = {};
            int batch_count = 0;
            status = act_next_mapped_roles(vobh, current, &cursor, kMappedRolesBatch, batch, &batch_count);
            for (int i = 0; status == TBS_ST_OK && i < batch_count; ++i) {
                if (found_roles != nullptr && std::find(found_roles, found_roles + found, batch[i]) != found_roles + found) {
                    continue;
                }
                status = grow_append(area, &found_roles, found, batch[i]);
                if (status == TBS_ST_OK) status = grow_append(area, &found_activities, found, current);
                if (status == TBS_ST_OK) ++found;
            }
        } while (status == TBS_ST_OK && cursor != nullptr);
        // The cursor is still open only when a batch failed part way.
        if (cursor != nullptr) ob_cursor_close(vobh, &cursor);
        if (status == TBS_ST_OK) status = act_get_parent(vobh, current, &current);
    }
    if (status != TBS_ST_OK) {
        grow_array_free(found_activities);
        grow_array_free(found_roles);
        return level.fail(status, __LINE__);
    }
    *activities = found_activities;
    *roles = found_roles;
    *count = found;
    return level.end();
}

// The handle and the count are not used.
extern "C" tbs_status_t act_free_inh_mapped_roles(vob_vob_h_t, tbs_dbid_t *activities, tbs_dbid_t *roles, int) {
    grow_array_free(activities);
    grow_array_free(roles);
    return TBS_ST_OK;
}

extern "C" tbs_status_t act_user_has_role(vob_vob_h_t vobh, tbs_dbid_t activity, tbs_dbid_t user, tbs_dbid_t role,
                                          int quiet, int *has) {
    static constexpr const char *kRoutine = "act_user_has_role";
    if (const tbs_status_t status = vob_read::enter(kModule, kRoutine, __LINE__, has); status != TBS_ST_OK) {
        return status;
    }
    if (vobh == nullptr || activity == 0 || user == 0 || role == 0) {
        return vob_read::invalid_arg(kModule, kRoutine, __LINE__);
    }
    vob_read::Level level(vobh, kModule, kRoutine);
    if (const tbs_status_t status = level.start(); status != TBS_ST_OK) return status;
    int role_index = 0;
    int user_index = 0;
    // Both the role and the user are looked up by well-known index, and the switch chooses on the
    // role's index.
    if (const tbs_status_t status = obj_find_wkobj(vobh, role, &role_index); status != TBS_ST_OK) {
        return level.fail(status, __LINE__);
    }
    if (const tbs_status_t status = obj_find_wkobj(vobh, user, &user_index); status != TBS_ST_OK) {
        return level.fail(status, __LINE__);
    }
    switch (role_index) {
    // A role with index 0 must be mapped on the activity or an ancestor. Otherwise the result is
    // left unset and ACT_MSG_NO_MAPPING is reported unless quiet.
    case 0: {
        tbs_dbid_t *activities = nullptr;
        tbs_dbid_t *mapped = nullptr;
        int count = 0;
        if (const tbs_status_t status = act_get_inh_mapped_roles(vobh, activity, STG_AREA_HEAP, &activities, &mapped, &count);
            status != TBS_ST_OK) {
            return level.fail(status, __LINE__);
        }
        const bool is_mapped = mapped != nullptr && std::find(mapped, mapped + count, role) != mapped + count;
        act_free_inh_mapped_roles(vobh, activities, mapped, count);
        if (!is_mapped) {
            report(quiet, ACT_MSG_NO_MAPPING, name_of(vobh, role));
            break;
        }
        // These well-known users have the role as soon as it is mapped anywhere in the chain.
        if (user_index == kWkAnyUser || user_index == kWkNoUser || user_index == kWkEveryUser ||
            user_index == kWkSvMap) {
            *has = 1;
            break;
        }
        tbs_dbid_t *users = nullptr;
        // The member list is read from this activity's own map, not the ancestor's.
        if (const tbs_status_t status = act_get_role_map_users(vobh, activity, role, STG_AREA_HEAP, &users, &count);
            status != TBS_ST_OK) {
            return level.fail(status, __LINE__);
        }
        *has = users != nullptr && std::find(users, users + count, user) != users + count ? 1 : 0;
        if (users != nullptr) act_free_role_map_users(vobh, users, count);
        if (!*has) report(quiet, ACT_MSG_USER_LACKS_ROLE, name_of(vobh, user), name_of(vobh, role));
        break;
    }
    case kWkAnyRole:
        *has = 1;
        break;
    case kWkNoRole:
        *has = user_index == kWkNoUser ? 1 : 0;
        if (!*has) report(quiet, ACT_MSG_USER_LACKS_ROLE, name_of(vobh, user), name_of(vobh, role));
        break;
    // The assignees role sets nothing and reports nothing.
    case kWkAssigneesRole:
        break;
    // Any other well-known role index is an internal error.
    default:
        return level.fail(vob_read::internal_error(kModule, __LINE__), __LINE__);
    }
    return level.end();
}

namespace {

// The first check needs the users. Climbing needs only the parent and the state, so ancestors are
// read with kAncestorFetch.
constexpr uint32_t kSetworkFetch = ACT_FETCH_USERS | ACT_FETCH_PARENT | ACT_FETCH_STATE;
constexpr uint32_t kAncestorFetch = ACT_FETCH_PARENT | ACT_FETCH_STATE;

// The assignment part of act_validate_setwork: the first assigned user decides.
tbs_status_t check_setwork_user(vob_vob_h_t vobh, tbs_dbid_t activity, tbs_dbid_t user,
                                const vob_activity_info_t &info) {
    int index = 0;
    // Only the first assigned user's index is looked at.
    if (info.users_count > 0) {
        if (const tbs_status_t status = obj_find_wkobj(vobh, info.users[0], &index); status != TBS_ST_OK) {
            return status;
        }
    }
    // No assignees, or a first assignee of the any or no user, fails with message 60.
    if (info.users_count == 0 || index == kWkAnyUser || index == kWkNoUser) {
        imsg_print(IMSG_ERROR, catalog(), 60, name_of(vobh, activity).c_str());
        return TBS_ST_FAILED;
    }
    // Besides a plain user, only the every-user and kWkSvMap indexes are expected. Even then, the
    // user must appear in the list literally.
    if (index != 0 && index != kWkEveryUser && index != kWkSvMap) return vob_read::internal_error(kModule, __LINE__);
    if (std::find(info.users, info.users + info.users_count, user) == info.users + info.users_count) {
        imsg_print(IMSG_ERROR, catalog(), 61, name_of(vobh, activity).c_str(), name_of(vobh, user).c_str());
        return TBS_ST_FAILED;
    }
    return TBS_ST_OK;
}

}  // namespace

extern "C" tbs_status_t act_validate_setwork(vob_vob_h_t vobh, tbs_dbid_t activity, tbs_dbid_t user) {
    static constexpr const char *kRoutine = "act_validate_setwork";
    vob_read::trace_called(kModule, kRoutine);
    if (vobh == nullptr || activity == 0) return vob_read::invalid_arg(kModule, kRoutine, __LINE__);
    vob_read::Level level(vobh, kModule, kRoutine);
    if (const tbs_status_t status = level.start(); status != TBS_ST_OK) return status;
    vob_activity_info_t info{};
    if (const tbs_status_t status = act_get_info(vobh, activity, kSetworkFetch, STG_AREA_HEAP, &info, nullptr, nullptr);
        status != TBS_ST_OK) {
        return level.fail(status, __LINE__);
    }
    tbs_status_t status = check_setwork_user(vobh, activity, user, info);
    tbs_dbid_t current = activity;
    // Succeeds only when the activity and every ancestor up to the root are active. An active
    // activity with an active root parent returns OK.
    while (status == TBS_ST_OK) {
        int kind = 0;
        if (status = state_get_sttype_wkobj(vobh, info.state, &kind); status != TBS_ST_OK) break;
        if (kind == kWkActive) {
            const tbs_dbid_t parent = info.parent;
            if (parent == 0) break;
            act_free_info(vobh, &info);
            // act_get_info writes the record only on success, so a failed parent read leaves it
            // zeroed. The free at the end then does not release the old record twice.
            info = vob_activity_info_t{};
            current = parent;
            status = act_get_info(vobh, current, kAncestorFetch, STG_AREA_HEAP, &info, nullptr, nullptr);
            continue;
        }
        if (kind != kWkWaiting && kind != kWkComplete && kind != kWkAbandoned && kind != kWkReady) {
            status = vob_read::internal_error(kModule, __LINE__);
            break;
        }
        const std::string state = name_of(vobh, info.state);
        // Message 62 is used when the activity itself is not active. Otherwise message 63 names
        // the activity, the blocking ancestor and that ancestor's state.
        if (current == activity) {
            imsg_print(IMSG_ERROR, catalog(), 62, name_of(vobh, activity).c_str(), state.c_str());
        } else {
            imsg_print(IMSG_ERROR, catalog(), 63, name_of(vobh, activity).c_str(), name_of(vobh, current).c_str(),
                       state.c_str());
        }
        status = TBS_ST_FAILED;
    }
    // One free covers the last record read, whichever way the loop ended.
    act_free_info(vobh, &info);
    if (status != TBS_ST_OK) return level.fail(status, __LINE__);
    return level.end();
}
