// Logged writes of work items: the work of a user in a view is set and unset, and the work
// records of a removed view are deleted.
#include <string>
#include <vector>

#include "dbwirelib/db_admin_procs.h"
#include "dbwirelib/db_process_model_procs.h"
#include "dbwirelib/db_type_procs.h"
#include "../proc/process_write.h"
#include "vobstorlib/acc_ops.h"
#include "vobstorlib/act.h"
#include "tbssvclib/tbs_ids.h"
#include "vobstorlib/map_cred.h"
#include "vobstorlib/map_obj.h"
#include "vobstorlib/obj_perm.h"
#include "vobstorlib/oplog.h"
#include "vobstorlib/work.h"
#include "../replay_row.h"

namespace {

using vob_process::Frame;

constexpr vob_read::Module kModule{"vob/work", "lib/vob/work_w"};
// Operation codes passed to the access check and recorded with each history event of a set and of
// an unset.
constexpr vob_op_t kOpSetwork = 68;
constexpr vob_op_t kOpUnsetwork = 78;
// kEntryBatch caps how many record ids one db_work_next_entries call fills for a set or an unset.
// kViewBatch does the same when a removed view's records are walked.
constexpr int kEntryBatch = 8;
constexpr int kViewBatch = 4;
// Buffer sizes for the user name and the view's host and host path. The comment buffers below add
// 64 to their sum for the message text around them.
constexpr size_t kNameSize = 256;
constexpr size_t kHostSize = 64;
constexpr size_t kPathSize = 1024;

// Each descriptor names its routine and the body layouts it takes. The replay rows at the end send
// a 68 body to work_set_user and a 121 body to work_unset_user.
constexpr vob_process::Layout kSetLayouts[] = {{68}};
constexpr vob_process::Write kSet{kModule, "work_set_user", kSetLayouts};
constexpr vob_process::Layout kUnsetLayouts[] = {{121}};
constexpr vob_process::Write kUnset{kModule, "work_unset_user", kUnsetLayouts};

const imsg_msg_table_t *catalog() { return _work_vob_msg_table_adr(); }

// Compares against a value-initialised uuid. The view_uuid{} that the entry points leave when no
// uuid is passed therefore counts as not given.
bool given_uuid(const tbs_uuid_t *uuid) {
    const tbs_uuid_t nil{};
    return uuid != nullptr && !tbs_uuid_eq(uuid, &nil);
}

// The user's name for history comments, or the catalog's stand-in.
std::string user_name(vob_vob_h_t vobh, tbs_dbid_t user) {
    char name[kNameSize] = "";
    // A failed lookup and an empty stored name both fall back to WORK_MSG_NOT_AVAILABLE. The
    // buffer is copied into the returned std::string, so it never escapes the call.
    if (map_obj_get_name(vobh, user, sizeof name, name) != TBS_ST_OK || name[0] == '\0') {
        imsg_snprintf(name, sizeof name, catalog(), WORK_MSG_NOT_AVAILABLE);
    }
    return name;
}

// The arguments both writes share, and their replay from a body 68 or 121.
struct Work {
    tbs_dbid_t user;
    tbs_uuid_t view_uuid{};
    // Fresh calls copy these dbids from the caller; replays resolve them from the body's oids in
    // from_body.
    std::vector<tbs_dbid_t> activities;
    std::vector<tbs_oid_t> oids;  // the live body's activity identifiers

    // Maps the body's user and activity oids to local dbids through frame.dbid_of. A negative
    // obj_count is treated as 0. The first oid that cannot be resolved stops the decode with its
    // status and leaves activities partly filled.
    tbs_status_t from_body(Frame &frame, const vob_oplog_setwork_t &body) {
        if (const tbs_status_t status = frame.dbid_of(body.user_oid, &user); status != TBS_ST_OK) {
            return frame.at(__LINE__, status);
        }
        view_uuid = body.view_uuid;
        activities.assign(static_cast<size_t>(body.obj_count > 0 ? body.obj_count : 0), 0);
        for (size_t i = 0; i < activities.size(); ++i) {
            if (const tbs_status_t status = frame.dbid_of(body.obj_oids[i], &activities[i]); status != TBS_ST_OK) {
                return frame.at(__LINE__, status);
            }
        }
        return TBS_ST_OK;
    }
    // The user must have the user type and each activity the activity type. The first mismatch
    // returns its status.
    tbs_status_t objects(Frame &frame) {
        if (const tbs_status_t status = frame.check(__LINE__, user, {VOB_MTYPE_USER}); status != TBS_ST_OK) {
            return status;
        }
        for (const tbs_dbid_t activity : activities) {
            if (const tbs_status_t status = frame.check(__LINE__, activity, {VOB_MTYPE_ACTIVITY}, false);
                status != TBS_ST_OK) {
                return status;
            }
        }
        return TBS_ST_OK;
    }
    // One acc_check_setwork call covers the user and all activities. Set and unset share the check
    // and differ only in op.
    tbs_status_t access(Frame &frame, vob_op_t op) {
        return frame.at(__LINE__, acc_check_setwork(op, frame.vobh(), user, activities.data(),
                                                    static_cast<int>(activities.size())));
    }
    // Does the reverse of from_body, turning dbids into oids for the log body. obj_oids points
    // into the member oids, so this Work must outlive the append of body. A later fill reassigns
    // oids and leaves earlier pointers invalid.
    tbs_status_t fill(Frame &frame, vob_oplog_setwork_t &body) {
        if (const tbs_status_t status = frame.oid_of(user, &body.user_oid); status != TBS_ST_OK) {
            return frame.at(__LINE__, status);
        }
        body.view_uuid = view_uuid;
        oids.assign(activities.size(), TBS_OID_NULL);
        for (size_t i = 0; i < activities.size(); ++i) {
            if (const tbs_status_t status = frame.oid_of(activities[i], &oids[i]); status != TBS_ST_OK) {
                return frame.at(__LINE__, status);
            }
        }
        body.obj_count = static_cast<int>(oids.size());
        body.obj_oids = oids.data();
        return TBS_ST_OK;
    }
};

// Whether a work record names (activity, user, view); a listing left open is closed.
tbs_status_t find_record(Frame &frame, tbs_dbid_t activity, tbs_dbid_t user, tbs_dbid_t view, bool *found) {
    // Pages until a batch yields entries or the cursor comes back 0. An empty first page with
    // cursor 0 ends with found false.
    db_rcursor_h_t cursor = 0;
    int served = 0;
    do {
        db_dbid_t entries[kEntryBatch] = {};
        if (const db_status_t db_status =
                db_work_next_entries(frame.dbh(), activity, user, view, &cursor, kEntryBatch, entries, &served);
            db_status != DB_OK) {
            return frame.fail_db(db_status, __LINE__);
        }
    } while (served == 0 && cursor != 0);
    // Only a cursor still open, because a match came before the end, needs closing. The entry ids
    // themselves are not used.
    if (cursor != 0) db_cursor_close(frame.dbh(), &cursor);
    *found = served > 0;
    return TBS_ST_OK;
}

// The level-2 trace of the view entity a write found or created (created < 0: not told).
void trace_view(const tbs_uuid_t &uuid_in, const tbs_uuid_t &uuid_out, db_dbid_t view, const char *host,
                const char *path, int created) {
    // tbs_uuid_to_str returns the buffer it fills, so each call can sit inside the argument list.
    char in[64] = "";
    char out[64] = "";
    const auto line = [](const char *format, auto... args) {
        imsg_print_shared(IMSG_TRACE, kModule.tag, catalog(), IMSG_LITERAL, format, args...);
    };
    line("view uuid in:  %s\n", tbs_uuid_to_str(&uuid_in, in));
    line("view uuid out: %s\n", tbs_uuid_to_str(&uuid_out, out));
    const auto dbid = static_cast<unsigned long>(view);
    // Unset passes -1 because it only looks the view up, so the New field is left out. Set passes
    // 0 or 1 from db_view_create.
    if (created < 0) {
        line("view dbid: %lu  hn: %s  hpn: %s\n", dbid, host, path);
    } else {
        line("view dbid: %lu  hn: %s  hpn: %s  New: %d\n", dbid, host, path, created);
    }
}

// The hooks vob_process::run drives for a set. On a fresh write, host and host_path are the
// caller's pointers. arguments repoints them into host_text and path_text, which own the replayed
// strings.
struct SetUser {
    Work work;
    const char *host;
    const char *host_path;
    std::string host_text;
    std::string path_text;

    // True for a non-zero user and a non-nil view uuid.
    bool given() const {
        return work.user != 0 && given_uuid(&work.view_uuid) &&
               (work.activities.empty() || work.activities.data() != nullptr);
    }
    tbs_status_t arguments(Frame &frame) {
        const vob_oplog_setwork_t &body = frame.body().body.setwork;
        // A null name in the body becomes an empty string, so host and host_path are never null
        // after arguments.
        host_text = body.view_hostname_p != nullptr ? body.view_hostname_p : "";
        path_text = body.view_host_pname_p != nullptr ? body.view_host_pname_p : "";
        host = host_text.c_str();
        host_path = path_text.c_str();
        return work.from_body(frame, body);
    }
    tbs_status_t objects(Frame &frame) { return work.objects(frame); }
    tbs_status_t access(Frame &frame) { return work.access(frame, kOpSetwork); }
    // Every activity is validated before anything is written. Then come the one-item-per-view rule
    // and the view row, and last a record, a history event and a flag for each activity.
    tbs_status_t apply(Frame &frame, tbs_dbid_t *event_dbid) {
        vob_vob_h_t vobh = frame.vobh();
        for (const tbs_dbid_t activity : work.activities) {
            if (const tbs_status_t status = act_validate_setwork(vobh, activity, work.user); status != TBS_ST_OK) {
                return frame.at(__LINE__, status);
            }
        }
        // Checked before db_view_create, so a refused set adds no view row.
        if (const tbs_status_t status = refuse_second_item(frame); status != TBS_ST_OK) return status;
        db_dbid_t view = 0;
        tbs_boolean_t created = 0;
        // Finds or creates the view row for the uuid. created says which, and only the trace uses
        // it.
        if (const db_status_t db_status = db_view_create(frame.dbh(), &work.view_uuid, host != nullptr ? host : "",
                                                         host_path != nullptr ? host_path : "", &view, &created);
            db_status != DB_OK) {
            return frame.fail_db(db_status, __LINE__);
        }
        // The row is read back only for tracing, so the trace shows what the database holds. A
        // failed read still fails the write.
        if (imsg_should_trace(kModule.tag, 2)) {
            tbs_uuid_t stored{};
            char stored_host[kHostSize] = "";
            char stored_path[kPathSize] = "";
            if (const db_status_t db_status = db_view_get(frame.dbh(), view, &stored, sizeof stored_host, stored_host,
                                                          sizeof stored_path, stored_path);
                db_status != DB_OK) {
                return frame.fail_db(db_status, __LINE__);
            }
            trace_view(work.view_uuid, stored, view, stored_host, stored_path, created != 0 ? 1 : 0);
        }
        // Replays add no extra comment; only a fresh write builds the history text.
        const std::string comment = frame.replaying() ? std::string() : history_text(vobh);
        for (const tbs_dbid_t activity : work.activities) {
            bool found = false;
            // A record that already names this (activity, user, view) fails the whole write rather
            // than being skipped. The same activity listed twice fails on its second pass, because
            // the first pass created the record.
            if (const tbs_status_t status = find_record(frame, activity, work.user, view, &found);
                status != TBS_ST_OK) {
                return status;
            }
            if (found) {
                imsg_print(IMSG_ERROR, catalog(), WORK_MSG_DUPLICATE);
                return frame.at(__LINE__, TBS_ST_FAILED);
            }
            db_dbid_t record = 0;
            if (const db_status_t db_status = db_work_create_entry(frame.dbh(), activity, work.user, view, &record);
                db_status != DB_OK) {
                return frame.fail_db(db_status, __LINE__);
            }
            // The event goes on the activity, with the user as related object. *event_dbid ends up
            // holding the last activity's event.
            if (const tbs_status_t status =
                    vob_write::record_event(vobh, activity, VOB_EVKIND_MODIFY, kOpSetwork, frame.event(),
                                            comment.c_str(), event_dbid, work.user);
                status != TBS_ST_OK) {
                return frame.at(__LINE__, status);
            }
            // work_cond_clr_has_setwork clears this flag again once no record of the activity is
            // left.
            if (const tbs_status_t status = act_set_info_flags(vobh, activity, ACT_FLAG_SETWORK);
                status != TBS_ST_OK) {
                return frame.at(__LINE__, status);
            }
        }
        return TBS_ST_OK;
    }
    // The log body gets empty strings in place of null host pointers.
    tbs_status_t fill(Frame &frame, vob_oplog_data_t &body) {
        vob_oplog_setwork_t &entry = body.body.setwork;
        entry.view_hostname_p = const_cast<char *>(host != nullptr ? host : "");
        entry.view_host_pname_p = const_cast<char *>(host_path != nullptr ? host_path : "");
        return work.fill(frame, entry);
    }

private:
    // A user has one work item per view in a VOB: a second one is a set racing another.
    tbs_status_t refuse_second_item(Frame &frame) {
        // Asks for at most one item of this user in this view. The cursor is closed before the
        // status is tested, so it is not left open on an error.
        ob_cursor_t *cursor = nullptr;
        vob_work_item_t item{};
        int count = 0;
        const tbs_status_t status =
            work_next_view_items(frame.vobh(), work.user, &work.view_uuid, &cursor, 1, &item, &count);
        if (cursor != nullptr) ob_cursor_close(frame.vobh(), &cursor);
        if (status != TBS_ST_OK) return frame.at(__LINE__, status);
        if (count > 0) {
            imsg_print(IMSG_ERROR, catalog(), WORK_MSG_CONCURRENT);
            return frame.at(__LINE__, TBS_ST_FAILED);
        }
        return TBS_ST_OK;
    }
    // Names the view by host and path when a host path is known, else by its uuid text. For
    // example, a set with an empty host_path uses WORK_MSG_SET_IN_UUID.
    std::string history_text(vob_vob_h_t vobh) const {
        const std::string name = user_name(vobh, work.user);
        char text[kNameSize + kHostSize + kPathSize + 64] = "";
        if (host_path != nullptr && host_path[0] != '\0') {
            imsg_snprintf(text, sizeof text, catalog(), WORK_MSG_SET_IN_VIEW, name.c_str(), host != nullptr ? host : "",
                          host_path);
        } else {
            char uuid[64] = "";
            imsg_snprintf(text, sizeof text, catalog(), WORK_MSG_SET_IN_UUID, name.c_str(),
                          tbs_uuid_to_str(&work.view_uuid, uuid));
        }
        return text;
    }
};

// The hooks for an unset. It carries no host strings; the host and path are read from the stored
// view row.
struct UnsetUser {
    Work work;

    bool given() const {
        return work.user != 0 && given_uuid(&work.view_uuid) &&
               (work.activities.empty() || work.activities.data() != nullptr);
    }
    tbs_status_t arguments(Frame &frame) { return work.from_body(frame, frame.body().body.unsetwork); }
    tbs_status_t objects(Frame &frame) { return work.objects(frame); }
    tbs_status_t access(Frame &frame) { return work.access(frame, kOpUnsetwork); }
    // An unknown view uuid returns success with nothing done, so unsetting work in a view never
    // recorded is not an error.
    tbs_status_t apply(Frame &frame, tbs_dbid_t *event_dbid) {
        vob_vob_h_t vobh = frame.vobh();
        db_dbid_t view = 0;
        if (const db_status_t db_status = db_view_find(frame.dbh(), &work.view_uuid, &view);
            db_status == DB_NOT_FOUND) {
            return TBS_ST_OK;
        } else if (db_status != DB_OK) {
            return frame.fail_db(db_status, __LINE__);
        }
        // The stored row supplies the host and path shown in the history comment.
        tbs_uuid_t stored{};
        char host[kHostSize] = "";
        char path[kPathSize] = "";
        if (const db_status_t db_status =
                db_view_get(frame.dbh(), view, &stored, sizeof host, host, sizeof path, path);
            db_status != DB_OK) {
            return frame.fail_db(db_status, __LINE__);
        }
        if (imsg_should_trace(kModule.tag, 2)) trace_view(work.view_uuid, stored, view, host, path, -1);
        std::string comment;
        if (!frame.replaying()) {
            char text[kNameSize + kHostSize + kPathSize + 64] = "";
            imsg_snprintf(text, sizeof text, catalog(), WORK_MSG_UNSET_IN_VIEW, user_name(vobh, work.user).c_str(),
                          host, path);
            comment = text;
        }
        // Deletes every (activity, user, view) record page by page and records one event per page.
        // An activity with no records still gets one event from its empty first page. Pages of 8
        // and then 2 give two events.
        for (const tbs_dbid_t activity : work.activities) {
            db_rcursor_h_t cursor = 0;
            do {
                db_dbid_t entries[kEntryBatch] = {};
                int served = 0;
                if (const db_status_t db_status = db_work_next_entries(frame.dbh(), activity, work.user, view,
                                                                       &cursor, kEntryBatch, entries, &served);
                    db_status != DB_OK) {
                    return frame.fail_db(db_status, __LINE__);
                }
                // The i < kEntryBatch bound keeps a served count above the array size from
                // overrunning entries.
                for (int i = 0; i < served && i < kEntryBatch; ++i) {
                    if (const db_status_t db_status = db_work_delete_entry(frame.dbh(), entries[i]);
                        db_status != DB_OK) {
                        // Early returns inside the page loop close the open cursor; once the loop
                        // ends, the cursor is already 0.
                        if (cursor != 0) db_cursor_close(frame.dbh(), &cursor);
                        return frame.fail_db(db_status, __LINE__);
                    }
                }
                if (const tbs_status_t status =
                        vob_write::record_event(vobh, activity, VOB_EVKIND_MODIFY, kOpUnsetwork, frame.event(),
                                                comment.c_str(), event_dbid, work.user);
                    status != TBS_ST_OK) {
                    if (cursor != 0) db_cursor_close(frame.dbh(), &cursor);
                    return frame.at(__LINE__, status);
                }
            } while (cursor != 0);
            // Clears the set-work flag only if no record of the activity is left.
            if (const tbs_status_t status = work_cond_clr_has_setwork(vobh, activity); status != TBS_ST_OK) {
                return frame.at(__LINE__, status);
            }
        }
        return TBS_ST_OK;
    }
    tbs_status_t fill(Frame &frame, vob_oplog_data_t &body) { return work.fill(frame, body.body.unsetwork); }
};

}  // namespace

// Replay passes entry with zero or null arguments. They pass the check below because it applies
// only when entry is null, and run then takes the arguments from the entry.
extern "C" tbs_status_t work_set_user(vob_vob_h_t vobh, tbs_dbid_t user, const char *host, const char *host_path,
                                      const tbs_uuid_t *view_uuid, int count, const tbs_dbid_t *activities,
                                      const vob_event_info_t *event, const vob_oplog_entry_t *entry) {
    // view_uuid stays nil and activities empty unless given. A null array or a count of 0 or less
    // copies nothing.
    SetUser steps{{user, {}, {}, {}}, host, host_path, {}, {}};
    if (view_uuid != nullptr) steps.work.view_uuid = *view_uuid;
    if (activities != nullptr && count > 0) steps.work.activities.assign(activities, activities + count);
    // Runs after the copy. For example, count -1 with a null entry copies nothing and is then
    // refused here.
    if (entry == nullptr && (view_uuid == nullptr || count < 0 || (count > 0 && activities == nullptr))) {
        return vob_read::invalid_arg(kModule, kSet.routine, __LINE__);
    }
    return vob_process::run(vobh, kSet, event, entry, steps);
}

extern "C" tbs_status_t work_unset_user(vob_vob_h_t vobh, tbs_dbid_t user, const tbs_uuid_t *view_uuid, int count,
                                        const tbs_dbid_t *activities, const vob_event_info_t *event,
                                        const vob_oplog_entry_t *entry) {
    UnsetUser steps{{user, {}, {}, {}}};
    if (view_uuid != nullptr) steps.work.view_uuid = *view_uuid;
    if (activities != nullptr && count > 0) steps.work.activities.assign(activities, activities + count);
    if (entry == nullptr && (view_uuid == nullptr || count < 0 || (count > 0 && activities == nullptr))) {
        return vob_read::invalid_arg(kModule, kUnset.routine, __LINE__);
    }
    return vob_process::run(vobh, kUnset, event, entry, steps);
}

// Looks for one work record of the activity, passing 0 for user and view. ACT_FLAG_SETWORK is
// cleared only when that listing yields nothing.
extern "C" tbs_status_t work_cond_clr_has_setwork(vob_vob_h_t vobh, tbs_dbid_t activity) {
    constexpr const char *routine = "work_cond_clr_has_setwork";
    if (vobh == nullptr || activity == 0) return vob_read::invalid_arg(kModule, routine, __LINE__);
    return vob_process::unlogged(vobh, kModule, routine, [&](vob_read::Level &level) -> tbs_status_t {
        db_rcursor_h_t cursor = 0;
        int served = 0;
        do {
            db_dbid_t entry = 0;
            if (const db_status_t db_status =
                    db_work_next_entries(level.dbh(), activity, 0, 0, &cursor, 1, &entry, &served);
                db_status != DB_OK) {
                return level.fail_db(db_status, __LINE__);
            }
        } while (served == 0 && cursor != 0);
        // A cursor left open by a found record is closed before the decision.
        if (cursor != 0) db_cursor_close(level.dbh(), &cursor);
        if (served > 0) return TBS_ST_OK;
        return act_clr_info_flags(vobh, activity, ACT_FLAG_SETWORK);
    });
}

// Deletes the work records of view, logging each one as a 121 body for one activity. When
// check_mastership is set, records whose activity is mastered by a replica other than local are
// kept, and *kept is set to 1.
extern "C" tbs_status_t work_rm_view(vob_vob_h_t vobh, tbs_dbid_t view, int check_mastership, tbs_dbid_t local,
                                     const tbs_uuid_t *view_uuid, int *kept) {
    constexpr const char *routine = "work_rm_view";
    vob_read::trace_called(kModule, routine);
    if (vobh == nullptr || view == 0 || view_uuid == nullptr || kept == nullptr) {
        return vob_read::invalid_arg(kModule, routine, __LINE__);
    }
    *kept = 0;
    // entry is null, so each append makes a fresh entry whose origin is the local replica and
    // whose id is 0.
    vob_write::LoggedWrite write(vobh, kModule, routine, nullptr);
    if (const tbs_status_t status = write.start(); status != TBS_ST_OK) return status;
    db_rcursor_h_t cursor = 0;
    // Closes an open cursor before aborting the level. The inline database failures below do the
    // same and then call fail_db.
    const auto fail = [&](tbs_status_t status, int line) {
        if (cursor != 0 && write.dbh() != nullptr) db_cursor_close(write.dbh(), &cursor);
        return write.fail(status, line);
    };
    do {
        db_dbid_t entries[kViewBatch] = {};
        int served = 0;
        if (const db_status_t db_status =
                db_work_next_entries(write.dbh(), 0, 0, view, &cursor, kViewBatch, entries, &served);
            db_status != DB_OK) {
            return write.fail_db(db_status, __LINE__);
        }
        for (int i = 0; i < served && i < kViewBatch; ++i) {
            db_dbid_t activity = 0;
            db_dbid_t user = 0;
            if (const db_status_t db_status = db_work_get_entry(write.dbh(), entries[i], &activity, &user, nullptr);
                db_status != DB_OK) {
                if (cursor != 0) db_cursor_close(write.dbh(), &cursor);
                return write.fail_db(db_status, __LINE__);
            }
            // For example, with local 5 and an activity mastered by 7, the record stays, *kept
            // becomes 1 and nothing is logged for it.
            if (check_mastership != 0) {
                tbs_dbid_t master = 0;
                if (const tbs_status_t status = obj_get_master(vobh, activity, 0, &master); status != TBS_ST_OK) {
                    return fail(status, __LINE__);
                }
                if (master != local) {
                    *kept = 1;
                    continue;
                }
            }
            if (const db_status_t db_status = db_work_delete_entry(write.dbh(), entries[i]); db_status != DB_OK) {
                if (cursor != 0) db_cursor_close(write.dbh(), &cursor);
                return write.fail_db(db_status, __LINE__);
            }
            // Runs after the delete, so the check can see whether this was the activity's last
            // record.
            if (const tbs_status_t status = work_cond_clr_has_setwork(vobh, activity); status != TBS_ST_OK) {
                return fail(status, __LINE__);
            }
            // One unset body per deleted record, filled through the unsetwork member. activity_oid
            // lives until append returns in the same iteration.
            vob_oplog_data_t body{};
            body.op = 121;
            vob_oplog_setwork_t &entry = body.body.unsetwork;
            entry.view_uuid = *view_uuid;
            tbs_oid_t activity_oid = TBS_OID_NULL;
            // The oid lookups and the append are chained, so the first failing status reaches
            // fail.
            tbs_status_t status = map_obj_get_oid(vobh, user, &entry.user_oid);
            if (status == TBS_ST_OK) status = map_obj_get_oid(vobh, activity, &activity_oid);
            entry.obj_count = 1;
            entry.obj_oids = &activity_oid;
            if (status == TBS_ST_OK) status = write.append(body, 0);
            if (status != TBS_ST_OK) return fail(status, __LINE__);
        }
    } while (cursor != 0);
    return write.end();
}

// Replay of received entries by the writes above.
VOB_REPLAY_ROW({68}, {.write = [](const vob_replay::Call &call) {
                   return work_set_user(call.vobh, 0, nullptr, nullptr, nullptr, 0, nullptr, nullptr, call.entry);
               }});
VOB_REPLAY_ROW({121}, {.write = [](const vob_replay::Call &call) {
                   return work_unset_user(call.vobh, 0, nullptr, 0, nullptr, nullptr, call.entry);
               }});
