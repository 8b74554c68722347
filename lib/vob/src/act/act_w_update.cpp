// Activity update: the fields of the info record and the role maps an update mask names, with
// the date order, the assignment check and a history text naming what changed.
#include <string>
#include <vector>

#include "../read_frame.h"
#include "act_w.h"
#include "dbwirelib/db_process_model_procs.h"
#include "kssvclib/credutl.h"
#include "kssvclib/date.h"
#include "../replay_row.h"
#include "../proc/process_write.h"
#include "vobstorlib/acc_check.h"
#include "vobstorlib/acc_ops.h"
#include "vobstorlib/act.h"
#include "vobstorlib/map_obj.h"
#include "vobstorlib/oplog.h"
#include "vobstorlib/utl.h"

namespace {

using vob_process::Frame;

// Identifies this module to vob_read and vob_process, both in argument errors from act_update and
// in the write description kUpdate.
constexpr vob_read::Module kModule{"vob/act", "lib/vob/act_w"};
constexpr size_t kNameSize = 256;
constexpr size_t kHistorySize = 4096;
// add_days divides stored seconds by this value, so an effort of 57600 prints as 2 and 14400
// prints as 0.5.
constexpr double kSecondsPerDay = 28800.0;
// Well-known object id that map_get_wk_obj resolves when an update clears the user list; kWkNoRole
// plays the same part for a cleared role.
constexpr int kWkNoUser = 42;
constexpr int kWkNoRole = 44;

// The oplog op of an activity update; the replay row at the end registers the same number, so
// logged updates come back through act_update.
constexpr vob_oplog_op_t kOpModactivity = 98;
// The op passed to the referenced-object and lock checks and to record_event.
constexpr vob_op_t kOpChactivity = 63;

// Message ids in the act catalog; the history ids take a field name and, for the "updated to"
// forms, a value.
constexpr int kMsgUpdated = 1;
constexpr int kMsgNoMapToRemove = 2;
constexpr int kMsgStartAfterEnd = 56;
constexpr int kMsgEndBeforeStart = 57;
constexpr int kMsgMapUpdated = 59;
constexpr int kMsgMapRemoved = 71;
constexpr int kMsgUpdatedTo = 72;
constexpr int kMsgUpdatedToNumber = 73;

// Mask bits that are not fields of the record.
constexpr vob_act_update_t kSetMap = 0x400;
constexpr vob_act_update_t kRemoveMap = 0x800;
// The bits that name fields of the activity record; apply passes only these to
// db_activity_set_info, so the map bits never reach it.
constexpr vob_act_update_t kFields = ACT_FETCH_TITLE | ACT_FETCH_ROLE | ACT_FETCH_USERS | ACT_FETCH_PLANNED_EFFORT |
                                     ACT_FETCH_PLANNED_START | ACT_FETCH_PLANNED_END | ACT_FETCH_CONFIG_SPEC |
                                     ACT_FETCH_ACTUAL_EFFORT | ACT_FETCH_VIEW | ACT_FETCH_PRIORITY;
// given() rejects any mask that has a bit outside this set.
constexpr vob_act_update_t kAccepted = kFields | kSetMap | kRemoveMap;

// The message table used by every imsg call in this file.
const imsg_msg_table_t *catalog() { return _act_vob_msg_table_adr(); }

// Object name for messages and history text, with kNameSize passed as the size bound.
std::string name_of(vob_vob_h_t vobh, tbs_dbid_t dbid) { return act_w_name_of(vobh, dbid, kNameSize); }

bool empty(const char *text) { return text == nullptr || text[0] == '\0'; }

// The dbids of identifiers a replayed body names, those this VOB lacks left out (and
// remembered for the replay's report).
tbs_status_t known_dbids(vob_vob_h_t vobh, const tbs_oid_t *oids, int count, std::vector<tbs_dbid_t> *dbids) {
    // The list is cleared first, so stale entries never survive a failed or shorter replay.
    dbids->clear();
    for (int i = 0; i < count; ++i) {
        tbs_dbid_t dbid = 0;
        const tbs_status_t status = map_obj_oid_to_dbid(vobh, &oids[i], &dbid);
        // An oid this VOB cannot map is skipped, not treated as an error; any other failure stops
        // the loop and returns that status.
        if (status == TBS_ST_NOT_FOUND) {
            oplog_save_missing_oid(&oids[i]);
            continue;
        }
        if (status != TBS_ST_OK) return status;
        dbids->push_back(dbid);
    }
    return TBS_ST_OK;
}

// The history text of an update, piece by piece, at most 4096 characters.
class History {
public:
    // Each piece is formatted into its own buffer of kHistorySize, then appended; the total is cut
    // to 4095 characters, so with 4000 already held and a 200-character piece the text stops at
    // 4095.
    template <class... Args>
    void add(int text, Args... args) {
        char piece[kHistorySize] = "";
        imsg_snprintf(piece, sizeof piece, catalog(), text, args...);
        text_ += piece;
        if (text_.size() > kHistorySize - 1) text_.resize(kHistorySize - 1);
    }
    void add_date(const char *field, int64_t time) {
        char date[DATE_FMT_TOKEN_DATE_TIME_SIZE] = "";
        // The date goes through date_fmt_token_date_time into a local buffer and is passed as the
        // value of the "updated to" message.
        add(kMsgUpdatedTo, field, date_fmt_token_date_time(time, date));
    }
    void add_days(const char *field, int32_t seconds) {
        // The value is passed as a double to the numeric message, for example 28800 seconds gives
        // 1.
        add(kMsgUpdatedToNumber, field, static_cast<double>(seconds) / kSecondsPerDay);
    }
    const std::string &text() const { return text_; }

private:
    std::string text_;
};

constexpr vob_process::Layout kUpdateLayouts[] = {{kOpModactivity}};
const vob_process::Write kUpdate{kModule, "act_update", kUpdateLayouts};

// Holds one update's arguments: act_update fills it from the caller's values, or arguments()
// refills it from a replayed oplog body, and the other members check, apply and log it through the
// Frame.
struct Update {
    tbs_dbid_t activity;
    vob_act_update_t mask;
    const char *title;
    tbs_dbid_t role;
    std::vector<tbs_dbid_t> users;
    tbs_dbid_t map_role;
    std::vector<tbs_dbid_t> members;
    tbs_dbid_t removed_map_role;
    int32_t planned_effort;
    int64_t planned_start;
    int64_t planned_end;
    int32_t actual_effort;
    vob_sched_priority_t priority;
    const char *config_spec;
    const char *view;
    // True when the update writes an oplog entry; arguments() always sets it, and act_update sets
    // it from its logged argument.
    bool logged;

    // Storage for the oids fill() puts into the body; as members they outlive fill, so the body's
    // pointers stay valid after it returns.
    std::vector<tbs_oid_t> user_oids{};
    std::vector<tbs_oid_t> member_oids{};

    bool has(vob_act_update_t bit) const { return (mask & bit) != 0; }
    // The config spec changes alone, without an entry: only the locks are checked.
    bool local_config_spec() const { return has(ACT_FETCH_CONFIG_SPEC) && !logged; }

    // The arguments agree with the mask.
    bool given() const {
        // With its bit set a text must be non-null, which may still be empty; without it the text
        // must be null or empty.
        const auto text_fits = [&](vob_act_update_t bit, const char *text) {
            return has(bit) ? text != nullptr : empty(text);
        };
        const auto none_null = [](const std::vector<tbs_dbid_t> &objects) {
            for (const tbs_dbid_t object : objects) {
                if (object == 0) return false;
            }
            return true;
        };
        // A role, user list, map role, member list or removed map role is accepted only with its
        // own bit. Members need kSetMap, and kSetMap needs a nonzero map role. Zero dbids are
        // refused inside both lists.
        return activity != 0 && (mask & ~kAccepted) == 0 && text_fits(ACT_FETCH_TITLE, title) &&
               text_fits(ACT_FETCH_CONFIG_SPEC, config_spec) && text_fits(ACT_FETCH_VIEW, view) &&
               (has(ACT_FETCH_ROLE) || role == 0) && (has(ACT_FETCH_USERS) || users.empty()) &&
               (has(kSetMap) ? map_role != 0 : map_role == 0 && members.empty()) &&
               (has(kRemoveMap) || removed_map_role == 0) && none_null(users) && none_null(members);
    }

    // Rebuilds the update from the replayed modactivity body and marks it as logged. Users and
    // members the VOB lacks are dropped by known_dbids rather than failing the replay.
    tbs_status_t arguments(Frame &frame) {
        vob_vob_h_t vobh = frame.vobh();
        const vob_oplog_modactivity_pm_t &body = frame.body().body.modactivity_pm;
        logged = true;
        mask = body.update;
        title = body.title_p;
        // A null config spec in the body becomes empty text, so given() still accepts the config
        // spec bit.
        config_spec = body.config_spec_p != nullptr ? body.config_spec_p : "";
        view = body.view_p;
        // The body holds durations as unsigned values; they are cast back to the signed fields
        // that fill() cast them from.
        planned_effort = static_cast<int32_t>(body.planned_duration);
        planned_start = body.planned_start;
        planned_end = body.planned_end;
        actual_effort = static_cast<int32_t>(body.actual_duration);
        priority = body.priority;
        tbs_status_t status = frame.dbid_of(body.activity_oid, &activity);
        if (status == TBS_ST_OK) status = frame.dbid_of(body.role_oid, &role);
        if (status == TBS_ST_OK) status = frame.dbid_of(body.map_role_oid, &map_role);
        if (status == TBS_ST_OK) status = frame.dbid_of(body.rm_map_role_oid, &removed_map_role);
        if (status == TBS_ST_OK) status = known_dbids(vobh, body.user_oids, body.user_count, &users);
        if (status == TBS_ST_OK) status = known_dbids(vobh, body.map_obj_oids, body.map_count, &members);
        return frame.at(__LINE__, status);
    }

    tbs_status_t objects(Frame &frame) {
        // The activity and each user pass the check without the false flag that the three role ids
        // pass; the role ids may be zero under given().
        tbs_status_t status = frame.check(__LINE__, activity, {VOB_MTYPE_ACTIVITY});
        if (status == TBS_ST_OK) status = frame.check(__LINE__, role, {VOB_MTYPE_ROLE}, false);
        if (status == TBS_ST_OK) status = frame.check(__LINE__, map_role, {VOB_MTYPE_ROLE}, false);
        if (status == TBS_ST_OK) status = frame.check(__LINE__, removed_map_role, {VOB_MTYPE_ROLE}, false);
        for (size_t i = 0; status == TBS_ST_OK && i < users.size(); ++i) {
            status = frame.check(__LINE__, users[i], {VOB_MTYPE_USER});
        }
        for (size_t i = 0; status == TBS_ST_OK && i < members.size(); ++i) {
            // Map members may be users or roles.
            status = frame.check(__LINE__, members[i], {VOB_MTYPE_USER, VOB_MTYPE_ROLE});
        }
        return status;
    }

    tbs_status_t access(Frame &frame) {
        vob_vob_h_t vobh = frame.vobh();
        // Only an update whose mask is exactly the config spec bit and that is not logged skips
        // the full modify check; adding any other bit, or logging, brings the full check back.
        if (!(local_config_spec() && mask == ACT_FETCH_CONFIG_SPEC)) {
            return frame.at(__LINE__, acc_check_modactivity(vobh, activity));
        }
        // No entry and no mastership: the VOB's lock and the activity's own.
        if (const tbs_status_t status = acc_check_modactivity_int(vobh, activity, 0, 1); status != TBS_ST_OK) {
            return frame.at(__LINE__, status);
        }
        credutl_sid_credentials_t caller{};
        if (const tbs_status_t status = credutl_get_sid_credentials(&caller); status != TBS_ST_OK) {
            return frame.at(__LINE__, status);
        }
        return frame.at(__LINE__, acc_check_locks_on_obj(vobh, activity, 0, kOpChactivity, &caller));
    }

    // Merges the mask's fields with the activity's current role, users and dates, and checks
    // references, the assignment and the date order before writing. Map changes and the record
    // write follow, then the event with its history text.
    tbs_status_t apply(Frame &frame, tbs_dbid_t *event) {
        vob_vob_h_t vobh = frame.vobh();
        vob_activity_info_t current{};
        if (const db_status_t db_status = db_activity_get_info(
                frame.dbh(), activity,
                ACT_FETCH_ROLE | ACT_FETCH_USERS | ACT_FETCH_PLANNED_START | ACT_FETCH_PLANNED_END | ACT_FETCH_STATE,
                &current, nullptr, nullptr);
            db_status != DB_OK) {
            return frame.fail_db(db_status, __LINE__);
        }
        tbs_dbid_t new_role = current.role;
        // The current users are copied before db_activity_free_info; a null list gives an empty
        // vector whatever users_count says.
        std::vector<tbs_dbid_t> new_users(current.users, current.users + (current.users != nullptr ? current.users_count : 0));
        const int64_t current_start = current.planned_start;
        const int64_t current_end = current.planned_end;
        const tbs_dbid_t state = current.state;
        db_activity_free_info(frame.dbh(), &current);

        vob_activity_info_t record{};
        if (has(ACT_FETCH_TITLE)) record.title = const_cast<char *>(title);
        if (has(ACT_FETCH_ROLE)) {
            new_role = role;
            // A role of zero means "no role": the well-known no-role object is stored instead, and
            // that object is what the reference and assignment checks see.
            if (new_role == 0) {
                if (const tbs_status_t status = map_get_wk_obj(vobh, kWkNoRole, &new_role); status != TBS_ST_OK) {
                    return frame.at(__LINE__, status);
                }
            }
            if (const tbs_status_t status = acc_check_referenced_objs(vobh, kOpChactivity, 1, &new_role);
                status != TBS_ST_OK) {
                return frame.at(__LINE__, status);
            }
            record.role = new_role;
        }
        if (has(ACT_FETCH_USERS)) {
            new_users = users;
            // An empty user list stores the single well-known no-user object, so an activity
            // changed through the users bit never holds zero users.
            if (new_users.empty()) {
                tbs_dbid_t nouser = 0;
                if (const tbs_status_t status = map_get_wk_obj(vobh, kWkNoUser, &nouser); status != TBS_ST_OK) {
                    return frame.at(__LINE__, status);
                }
                new_users.push_back(nouser);
            }
            if (const tbs_status_t status = acc_check_referenced_objs(vobh, kOpChactivity,
                                                                      static_cast<int>(new_users.size()),
                                                                      new_users.data());
                status != TBS_ST_OK) {
                return frame.at(__LINE__, status);
            }
            record.users_count = static_cast<u_int>(new_users.size());
            // The record points into new_users, which stays alive and unchanged until
            // db_activity_set_info has run below.
            record.users = new_users.data();
        }
        // Runs when the role, the users or either map bit changes, using the new role and users
        // where given and the current ones otherwise, together with the current state.
        if (has(ACT_FETCH_ROLE | ACT_FETCH_USERS | kSetMap | kRemoveMap)) {
            if (const tbs_status_t status = act_check_assignment(vobh, new_users.data(),
                                                                 static_cast<int>(new_users.size()), activity, state,
                                                                 new_role);
                status != TBS_ST_OK) {
                return frame.at(__LINE__, status);
            }
        }
        if (has(ACT_FETCH_PLANNED_EFFORT)) record.planned_effort = planned_effort;
        if (has(ACT_FETCH_PLANNED_START)) {
            // The start is checked against the stored end only when no new end comes with it and
            // the stored end is nonzero. A stored end of 1000 with a new start of 1200 fails; with
            // a stored end of 0 any start passes.
            if (!has(ACT_FETCH_PLANNED_END) && current_end != 0 && planned_start > current_end) {
                imsg_print(IMSG_ERROR, catalog(), kMsgStartAfterEnd);
                return frame.at(__LINE__, TBS_ST_FAILED);
            }
            record.planned_start = planned_start;
        }
        if (has(ACT_FETCH_PLANNED_END)) {
            // A new end is compared with the new start when both are given, otherwise with the
            // stored start; an end of 0 skips the check, and an end of 900 against a start of 1000
            // fails.
            const int64_t start = has(ACT_FETCH_PLANNED_START) ? planned_start : current_start;
            if (planned_end != 0 && planned_end < start) {
                imsg_print(IMSG_ERROR, catalog(), kMsgEndBeforeStart);
                return frame.at(__LINE__, TBS_ST_FAILED);
            }
            record.planned_end = planned_end;
        }
        if (has(ACT_FETCH_ACTUAL_EFFORT)) record.actual_effort = actual_effort;
        if (has(ACT_FETCH_PRIORITY)) record.priority = priority;
        if (has(ACT_FETCH_CONFIG_SPEC)) record.config_spec = const_cast<char *>(config_spec);
        if (has(ACT_FETCH_VIEW)) record.view = const_cast<char *>(view);
        // The removal runs before the new map is set, so one update can drop one role's map and
        // set another's; both run before the record is written, and a failure in either stops the
        // update before db_activity_set_info.
        if (has(kRemoveMap)) {
            if (const tbs_status_t status = remove_map(frame); status != TBS_ST_OK) return status;
        }
        if (has(kSetMap)) {
            if (const tbs_status_t status = set_map(frame); status != TBS_ST_OK) return status;
        }
        if (const db_status_t db_status = db_activity_set_info(frame.dbh(), activity, mask & kFields, &record);
            db_status != DB_OK) {
            return frame.fail_db(db_status, __LINE__);
        }
        // A replay records the event with an empty comment; only a fresh update builds the history
        // text.
        const std::string comment = frame.replaying() ? std::string() : history(vobh, new_role, new_users);
        // A config spec change that is not logged writes no oplog entry.
        if (local_config_spec()) frame.no_entry();
        return frame.at(__LINE__, vob_write::record_event(vobh, activity, VOB_EVKIND_MODIFY, kOpChactivity,
                                                          frame.event(), comment.c_str(), event));
    }

    tbs_status_t remove_map(Frame &frame) {
        vob_vob_h_t vobh = frame.vobh();
        int mapped = 0;
        if (const tbs_status_t status = act_has_role_map(vobh, activity, removed_map_role, &mapped);
            status != TBS_ST_OK) {
            return frame.at(__LINE__, status);
        }
        // Removing a map that does not exist is an error naming the activity and the role, not a
        // silent no-op.
        if (mapped == 0) {
            imsg_print(IMSG_ERROR, catalog(), kMsgNoMapToRemove, name_of(vobh, activity).c_str(),
                       name_of(vobh, removed_map_role).c_str());
            return frame.at(__LINE__, TBS_ST_FAILED);
        }
        if (const db_status_t db_status = db_role_delete_map(frame.dbh(), activity, removed_map_role);
            db_status != DB_OK) {
            return frame.fail_db(db_status, __LINE__);
        }
        return TBS_ST_OK;
    }

    tbs_status_t set_map(Frame &frame) {
        vob_vob_h_t vobh = frame.vobh();
        // The new members are checked against the activity and role before anything is deleted, so
        // a rejected map leaves the old one in place.
        if (const tbs_status_t status =
                act_check_role_map(vobh, activity, map_role, members.data(), static_cast<int>(members.size()));
            status != TBS_ST_OK) {
            return frame.at(__LINE__, status);
        }
        int mapped = 0;
        if (const tbs_status_t status = act_has_role_map(vobh, activity, map_role, &mapped); status != TBS_ST_OK) {
            return frame.at(__LINE__, status);
        }
        // An existing map for the role is deleted first, so db_role_set_map always writes to an
        // empty slot and the update replaces the map rather than merging into it.
        if (mapped != 0) {
            if (const db_status_t db_status = db_role_delete_map(frame.dbh(), activity, map_role); db_status != DB_OK) {
                return frame.fail_db(db_status, __LINE__);
            }
        }
        if (const db_status_t db_status = db_role_set_map(frame.dbh(), activity, map_role, members.data(),
                                                          static_cast<int>(members.size()));
            db_status != DB_OK) {
            return frame.fail_db(db_status, __LINE__);
        }
        return TBS_ST_OK;
    }

    // Pieces follow a fixed field order rather than the bit order. Users are named only when the
    // list holds one entry, otherwise marked "updated", and a config spec change is never printed.
    // Role and users are the values apply stored, which may be the well-known no-role or no-user
    // objects.
    std::string history(vob_vob_h_t vobh, tbs_dbid_t new_role, const std::vector<tbs_dbid_t> &new_users) const {
        History text;
        if (has(ACT_FETCH_TITLE)) text.add(kMsgUpdatedTo, "title", title);
        if (has(ACT_FETCH_ROLE)) text.add(kMsgUpdatedTo, "assigned_role", name_of(vobh, new_role).c_str());
        if (has(ACT_FETCH_USERS)) {
            if (new_users.size() == 1) {
                text.add(kMsgUpdatedTo, "assigned_users", name_of(vobh, new_users[0]).c_str());
            } else {
                text.add(kMsgUpdated, "assigned_users");
            }
        }
        if (has(ACT_FETCH_PLANNED_EFFORT)) text.add_days("planned_effort", planned_effort);
        if (has(ACT_FETCH_PLANNED_START)) text.add_date("planned_start", planned_start);
        if (has(ACT_FETCH_PLANNED_END)) text.add_date("planned_end", planned_end);
        if (has(ACT_FETCH_CONFIG_SPEC)) text.add(kMsgUpdated, "config_spec");
        if (has(kSetMap)) text.add(kMsgMapUpdated, name_of(vobh, map_role).c_str());
        if (has(kRemoveMap)) text.add(kMsgMapRemoved, name_of(vobh, removed_map_role).c_str());
        if (has(ACT_FETCH_ACTUAL_EFFORT)) text.add_days("actual_effort", actual_effort);
        if (has(ACT_FETCH_VIEW)) text.add(kMsgUpdatedTo, "view", view);
        if (has(ACT_FETCH_PRIORITY)) text.add(kMsgUpdatedTo, "priority", utl_sched_priority_to_str(priority));
        return text.text();
    }

    // The body carries the new config spec (an older peer's empty text stores the empty text).
    tbs_status_t fill(Frame &frame, vob_oplog_data_t &body) {
        // Every field is written whatever the mask says, so a replay reads back the same values
        // that given() checked on the first run.
        vob_oplog_modactivity_pm_t &record = body.body.modactivity_pm;
        record.update = mask;
        // Null texts are stored as empty texts, which given() accepts on replay when their bit is
        // clear.
        record.title_p = const_cast<char *>(title != nullptr ? title : "");
        record.config_spec_p = const_cast<char *>(config_spec != nullptr ? config_spec : "");
        record.view_p = const_cast<char *>(view != nullptr ? view : "");
        record.planned_duration = static_cast<u_int>(planned_effort);
        record.planned_start = planned_start;
        record.planned_end = planned_end;
        record.actual_duration = static_cast<u_int>(actual_effort);
        record.priority = priority;
        tbs_status_t status = frame.oid_of(activity, &record.activity_oid);
        if (status == TBS_ST_OK) status = frame.oid_of(role, &record.role_oid);
        if (status == TBS_ST_OK) status = frame.oid_of(removed_map_role, &record.rm_map_role_oid);
        if (status == TBS_ST_OK) status = frame.oid_of(map_role, &record.map_role_oid);
        // Entries start as TBS_OID_NULL, so after a failed conversion the rest of the array holds
        // null oids rather than leftovers.
        user_oids.assign(users.size(), TBS_OID_NULL);
        for (size_t i = 0; status == TBS_ST_OK && i < users.size(); ++i) status = frame.oid_of(users[i], &user_oids[i]);
        member_oids.assign(members.size(), TBS_OID_NULL);
        for (size_t i = 0; status == TBS_ST_OK && i < members.size(); ++i) {
            status = frame.oid_of(members[i], &member_oids[i]);
        }
        record.user_count = static_cast<int>(users.size());
        record.user_oids = user_oids.data();
        record.map_count = static_cast<int>(members.size());
        record.map_obj_oids = member_oids.data();
        return frame.at(__LINE__, status);
    }
};

// A null pointer or a count of zero or less gives an empty list; otherwise the caller's array is
// copied, so Update never points into caller memory.
std::vector<tbs_dbid_t> copied(const tbs_dbid_t *objects, int count) {
    if (objects == nullptr || count <= 0) return {};
    return std::vector<tbs_dbid_t>(objects, objects + count);
}

}  // namespace

extern "C" tbs_status_t act_update(vob_vob_h_t vobh, tbs_dbid_t activity, vob_act_update_t mask, const char *title,
                                   tbs_dbid_t role, const tbs_dbid_t *users, int user_count, tbs_dbid_t map_role,
                                   const tbs_dbid_t *members, int member_count, tbs_dbid_t removed_map_role,
                                   int32_t planned_effort, int64_t planned_start, int64_t planned_end,
                                   int32_t actual_effort, vob_sched_priority_t priority, const char *config_spec,
                                   const char *view, const vob_event_info_t *event, const vob_oplog_entry_t *entry,
                                   int logged) {
    // Counts and pointers are checked only for a fresh call; a replay passes an entry and takes
    // its values from the body.
    if (entry == nullptr && (user_count < 0 || member_count < 0 || (user_count > 0 && users == nullptr) ||
                             (member_count > 0 && members == nullptr))) {
        return vob_read::invalid_arg(kModule, "act_update", __LINE__);
    }
    // logged is reduced to a bool; the oid vectors keep their empty defaults until fill() runs.
    Update steps{activity,
                 mask,
                 title,
                 role,
                 copied(users, user_count),
                 map_role,
                 copied(members, member_count),
                 removed_map_role,
                 planned_effort,
                 planned_start,
                 planned_end,
                 actual_effort,
                 priority,
                 config_spec,
                 view,
                 logged != 0};
    // vob_process::run drives the Update steps against the VOB with the kUpdate description, the
    // event and the optional oplog entry.
    return vob_process::run(vobh, kUpdate, event, entry, steps);
}

// Replays of op 98 call act_update with the oplog entry and logged set to 1; a non-null entry
// skips the argument check, and the fields come from the replayed body.
VOB_REPLAY_ROW({98}, {.write = [](const vob_replay::Call &call) {
                   return act_update(call.vobh, 0, 0, nullptr, 0, nullptr, 0, 0, nullptr, 0, 0, 0, 0, 0, 0, 0,
                                     nullptr, nullptr, nullptr, call.entry, 1);
               }});
