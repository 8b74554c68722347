// The logged writes of the views of a project VOB: the view entity, and the stream and the
// current change-set activity of a view.
#include <string>

#include "../proc/process_write.h"
#include "../utl/utl_vocab.h"
#include "dbwirelib/db_admin_procs.h"
#include "dbwirelib/db_pfl_procs.h"
#include "tbssvclib/tbs_ids.h"
#include "vobstorlib/acc_ops.h"
#include "vobstorlib/obj_selector.h"
#include "vobstorlib/oplog.h"
#include "vobstorlib/pfl_activity.h"
#include "vobstorlib/pfl_view.h"
#include "../replay_row.h"

namespace {

using vob_process::Frame;

// Shares the "vob/pfl_view" catalog name with the read half, reported under this source path.
constexpr vob_read::Module kModule{"vob/pfl_view", "lib/vob/pfl_view_w"};

constexpr int kFeatureLevel = 7;
constexpr int kWordSetactivity = utl_vocab::k_op_setactivity;
constexpr int kWordSetstream = utl_vocab::k_op_setstream;
constexpr int kWordUnsetActivity = utl_vocab::k_op_unset_activity;
constexpr vob_op_t kOpSetactivity = 95;
// Recorded when an activity is unset, and also passed to the access check for that unset.
constexpr vob_op_t kOpSetactivityNone = 112;
constexpr vob_op_t kOpSetstream = 116;
constexpr vob_op_t kOpUnsetstream = 117;
// Well-known object fetched in SetActivity::apply and passed to pfl_activity_set_state as the new
// activity's state.
constexpr int kWkActive = 48;
// Buffer size for a selector. comment_text adds 256 bytes to it for the rest of the message.
constexpr size_t kSelectorSize = 1024;

constexpr vob_process::Layout kCreateLayouts[] = {{VOB_OPLOG_OP_MKVIEW_STREAM_DB}};
constexpr vob_process::Layout kSetStreamLayouts[] = {{VOB_OPLOG_OP_SETSTREAM}};
constexpr vob_process::Layout kUnsetStreamLayouts[] = {{VOB_OPLOG_OP_UNSETSTREAM}};
constexpr vob_process::Layout kSetActivityLayouts[] = {{VOB_OPLOG_OP_SETACTIVITY}};
constexpr vob_process::Layout kUnsetActivityLayouts[] = {{VOB_OPLOG_OP_UNSET_ACTIVITY}};
// Creation and setting a stream test the feature level before their transaction.
const vob_process::Write kCreate{kModule, "pfl_view_create", kCreateLayouts};
const vob_process::Write kSetStream{kModule, "pfl_view_set_stream", kSetStreamLayouts};
// The unset writes and setting an activity carry their feature level and word in the descriptor,
// unlike creation and setting a stream.
const vob_process::Write kUnsetStream{kModule, "pfl_view_unset_stream", kUnsetStreamLayouts, kFeatureLevel,
                                      kWordSetstream};
const vob_process::Write kSetActivity{kModule, "pfl_view_set_activity", kSetActivityLayouts, kFeatureLevel,
                                      kWordSetactivity};
const vob_process::Write kUnsetActivity{kModule, "pfl_view_unset_activity", kUnsetActivityLayouts, kFeatureLevel,
                                        kWordUnsetActivity};

const imsg_msg_table_t *catalog() { return _pfl_view_vob_msg_table_adr(); }

// A null pointer and TBS_UUID_NULL both count as no uuid. The public entry points turn a null
// pointer into TBS_UUID_NULL.
bool given_uuid(const tbs_uuid_t *uuid) { return uuid != nullptr && !tbs_uuid_eq(uuid, &TBS_UUID_NULL); }

std::string uuid_text(const tbs_uuid_t &uuid) {
    char text[TBS_ID_STR_SIZE];
    // The text is copied into the returned string before the stack buffer goes out of scope.
    return tbs_uuid_to_str(&uuid, text);
}

// The object's selector, empty when it cannot be had.
std::string selector_of(vob_vob_h_t vobh, tbs_dbid_t object) {
    char selector[kSelectorSize] = "";
    if (obj_get_selector(vobh, object, sizeof selector, selector) != TBS_ST_OK) selector[0] = '\0';
    return selector;
}

template <class... Args>
std::string comment_text(int message, Args... args) {
    char text[kSelectorSize + 256] = "";
    // imsg_snprintf is bounded by sizeof text, so an overlong selector cannot overrun the buffer.
    imsg_snprintf(text, sizeof text, catalog(), message, args...);
    return text;
}

// The entity of the view: the one given, else the one of its uuid.
tbs_status_t entity(Frame &frame, const tbs_uuid_t &uuid, tbs_dbid_t *view) {
    // A nonzero dbid is kept as is, and only a 0 dbid is looked up by uuid. The replayed forms
    // clear view in arguments, so they always look it up.
    if (*view != 0) return TBS_ST_OK;
    db_dbid_t found = 0;
    if (const db_status_t db_status = db_view_find(frame.dbh(), &uuid, &found); db_status != DB_OK) {
        return frame.fail_db(db_status, __LINE__);
    }
    *view = found;
    return TBS_ST_OK;
}

// Step object that makes, or finds, the database entity of a view. given() needs a real uuid and
// both strings.
struct Create {
    tbs_uuid_t uuid;
    const char *host;
    const char *host_path;
    tbs_dbid_t view = 0;
    tbs_boolean_t created = 0;

    bool given() const { return given_uuid(&uuid) && host != nullptr && host_path != nullptr; }
    tbs_status_t arguments(Frame &frame) {
        const vob_oplog_mkview_stream_db_t &body = frame.body().body.mkview_stream_db;
        uuid = body.view_uuid;
        // Null strings in a received entry become empty strings, so apply and fill never pass
        // null.
        host = body.host_p != nullptr ? body.host_p : "";
        host_path = body.host_path_p != nullptr ? body.host_path_p : "";
        return TBS_ST_OK;
    }
    tbs_status_t objects(Frame &) { return TBS_ST_OK; }
    tbs_status_t access(Frame &) { return TBS_ST_OK; }
    tbs_status_t apply(Frame &frame, tbs_dbid_t *) {
        db_dbid_t found = 0;
        // The procedure returns the view's dbid and sets created; pfl_view_create passes both out.
        if (const db_status_t db_status = db_view_create(frame.dbh(), &uuid, host, host_path, &found, &created);
            db_status != DB_OK) {
            return frame.fail_db(db_status, __LINE__);
        }
        view = found;
        return TBS_ST_OK;
    }
    tbs_status_t fill(Frame &, vob_oplog_data_t &body) {
        // The record's string fields are non-const char pointers, so the const strings are cast
        // for the log.
        body.body.mkview_stream_db = {uuid, const_cast<char *>(host), const_cast<char *>(host_path)};
        return TBS_ST_OK;
    }
};

// Step object that sets a view's stream and records a modify event on the stream.
struct SetStream {
    tbs_dbid_t view;
    tbs_dbid_t stream;
    tbs_uuid_t uuid;
    const char *host;
    const char *host_path;

    bool given() const { return stream != 0 && given_uuid(&uuid); }
    tbs_status_t arguments(Frame &frame) {
        const vob_oplog_setstream_t &body = frame.body().body.setstream;
        uuid = body.view_uuid;
        // The received entry carries no view dbid, so the view is found by uuid in apply.
        view = 0;
        return frame.at(__LINE__, frame.dbid_of(body.stream_oid, &stream));
    }
    tbs_status_t objects(Frame &frame) { return frame.check(__LINE__, stream, {VOB_MTYPE_STREAM}); }
    // The live form's caller made the check.
    tbs_status_t access(Frame &frame) {
        if (!frame.replaying()) return TBS_ST_OK;
        return frame.at(__LINE__, acc_check_setstream(kOpSetstream, frame.vobh()));
    }
    tbs_status_t apply(Frame &frame, tbs_dbid_t *event) {
        if (const tbs_status_t status = entity(frame, uuid, &view); status != TBS_ST_OK) return status;
        if (const db_status_t db_status = db_pfl_view_set_stream(frame.dbh(), view, stream); db_status != DB_OK) {
            return frame.fail_db(db_status, __LINE__);
        }
        std::string comment;
        if (!frame.replaying()) {
            // A live call names the view by host and path when a path is given, and otherwise by
            // uuid. Example: host "h" and path "/v" give In view "h:/v". A replay records an empty
            // comment.
            comment = host_path != nullptr && host_path[0] != '\0'
                          ? comment_text(PFL_VIEW_MSG_IN_VIEW, host != nullptr ? host : "", host_path)
                          : comment_text(PFL_VIEW_MSG_IN_VIEW_UUID, uuid_text(uuid).c_str());
        }
        // The event is recorded on the stream, not on the view.
        return frame.at(__LINE__, vob_write::record_event(frame.vobh(), stream, VOB_EVKIND_MODIFY, kOpSetstream,
                                                          frame.event(), comment.c_str(), event));
    }
    tbs_status_t fill(Frame &frame, vob_oplog_data_t &body) {
        body.body.setstream.view_uuid = uuid;
        return frame.at(__LINE__, frame.oid_of(stream, &body.body.setstream.stream_oid));
    }
};

// Step object that removes a view's stream. check controls whether access is checked.
struct UnsetStream {
    tbs_dbid_t view;
    tbs_uuid_t uuid;
    int check;

    bool given() const { return given_uuid(&uuid); }
    tbs_status_t arguments(Frame &frame) {
        uuid = frame.body().body.unsetstream.view_uuid;
        view = 0;
        // A replay always checks access, while a live call uses the caller's check argument.
        check = 1;
        return TBS_ST_OK;
    }
    tbs_status_t objects(Frame &) { return TBS_ST_OK; }
    tbs_status_t access(Frame &frame) {
        if (check == 0) return TBS_ST_OK;
        return frame.at(__LINE__, acc_check_setstream(kOpUnsetstream, frame.vobh()));
    }
    tbs_status_t apply(Frame &frame, tbs_dbid_t *) {
        if (const tbs_status_t status = entity(frame, uuid, &view); status != TBS_ST_OK) return status;
        db_dbid_t stream = 0;
        const db_status_t read = db_pfl_view_get_stream(frame.dbh(), view, &stream);
        if (read != DB_OK && read != DB_NOT_FOUND) return frame.fail_db(read, __LINE__);
        // A view with no stream, or a stream of 0, is left alone. The call succeeds and nothing is
        // logged, so unsetting twice is harmless.
        if (read == DB_NOT_FOUND || stream == 0) {
            frame.no_entry();
            return TBS_ST_OK;
        }
        if (const db_status_t db_status = db_pfl_view_remove_stream(frame.dbh(), view); db_status != DB_OK) {
            return frame.fail_db(db_status, __LINE__);
        }
        return TBS_ST_OK;
    }
    tbs_status_t fill(Frame &, vob_oplog_data_t &body) {
        body.body.unsetstream.view_uuid = uuid;
        return TBS_ST_OK;
    }
};

struct UnsetActivity {
    tbs_uuid_t uuid;
    // Inside a replayed set-activity: the received entry stands for the whole operation, so
    // this one logs nothing and, like a replay, records its event without a comment.
    bool within_replay = false;

    bool given() const { return given_uuid(&uuid); }
    tbs_status_t arguments(Frame &frame) {
        uuid = frame.body().body.unset_activity.view_uuid;
        return TBS_ST_OK;
    }
    tbs_status_t objects(Frame &) { return TBS_ST_OK; }
    // Made on the current activity, once it is known.
    tbs_status_t access(Frame &) { return TBS_ST_OK; }
    // The current activity is read first. Then, in order, comes the access check on it, a warning
    // if it has checkouts, removal from the view, and a modify event on the activity that names
    // the view.
    tbs_status_t apply(Frame &frame, tbs_dbid_t *event) {
        vob_vob_h_t vobh = frame.vobh();
        // A nested unset run inside a replayed set-activity never logs.
        if (within_replay) frame.no_entry();
        tbs_dbid_t current = 0;
        if (const tbs_status_t status = pfl_view_get_activity(vobh, &uuid, &current); status != TBS_ST_OK) {
            return frame.at(__LINE__, status);
        }
        // No current activity means nothing to undo. The call succeeds without logging.
        if (current == 0) {
            frame.no_entry();
            return TBS_ST_OK;
        }
        if (const tbs_status_t status = acc_check_setactivity(kOpSetactivityNone, vobh, current);
            status != TBS_ST_OK) {
            return frame.at(__LINE__, status);
        }
        // The checkout test only warns; only a failing status stops the unset.
        if (const tbs_status_t status = pfl_view_warn_if_activity_has_cos(current, vobh); status != TBS_ST_OK) {
            return frame.at(__LINE__, status);
        }
        tbs_dbid_t view = 0;
        if (const tbs_status_t status = entity(frame, uuid, &view); status != TBS_ST_OK) return status;
        if (const db_status_t db_status = db_pfl_view_remove_activity(frame.dbh(), view); db_status != DB_OK) {
            return frame.fail_db(db_status, __LINE__);
        }
        std::string comment;
        // A comment naming the activity and view is written only on a live call that is not nested
        // in a replay.
        if (!frame.replaying() && !within_replay) {
            comment = comment_text(PFL_VIEW_MSG_ACTIVITY_REMOVED, selector_of(vobh, current).c_str(),
                                   uuid_text(uuid).c_str());
        }
        return frame.at(__LINE__, vob_write::record_event(vobh, current, VOB_EVKIND_MODIFY, kOpSetactivityNone,
                                                          frame.event(), comment.c_str(), event, view));
    }
    tbs_status_t fill(Frame &, vob_oplog_data_t &body) {
        body.body.unset_activity.view_uuid = uuid;
        return TBS_ST_OK;
    }
};

// Step object that makes an activity current in a view. Any current activity is unset through a
// nested run first, then the new one is stored, its state is set, and an event is recorded.
struct SetActivity {
    tbs_uuid_t uuid;
    tbs_dbid_t activity;

    bool given() const { return given_uuid(&uuid) && activity != 0; }
    tbs_status_t arguments(Frame &frame) {
        const vob_oplog_setactivity_t &body = frame.body().body.setactivity;
        uuid = body.view_uuid;
        return frame.at(__LINE__, frame.dbid_of(body.activity_oid, &activity));
    }
    tbs_status_t objects(Frame &frame) { return frame.check(__LINE__, activity, {VOB_MTYPE_CSET_ACTIVITY}); }
    tbs_status_t access(Frame &frame) {
        return frame.at(__LINE__, acc_check_setactivity(kOpSetactivity, frame.vobh(), activity));
    }
    tbs_status_t apply(Frame &frame, tbs_dbid_t *event) {
        vob_vob_h_t vobh = frame.vobh();
        tbs_dbid_t current = 0;
        if (const tbs_status_t status = pfl_view_get_activity(vobh, &uuid, &current); status != TBS_ST_OK) {
            return frame.at(__LINE__, status);
        }
        // Whichever activity is current, the same one too, is unset first.
        if (current != 0) {
            // The nested run gets no entry and inherits the replay flag, so during replay only the
            // received set-activity entry stands in the oplog.
            UnsetActivity unset{uuid, frame.replaying()};
            if (const tbs_status_t status = vob_process::run(vobh, kUnsetActivity, frame.event(), nullptr, unset);
                status != TBS_ST_OK) {
                return frame.at(__LINE__, status);
            }
        }
        tbs_dbid_t view = 0;
        if (const tbs_status_t status = entity(frame, uuid, &view); status != TBS_ST_OK) return status;
        if (const db_status_t db_status = db_pfl_view_set_activity(frame.dbh(), view, activity); db_status != DB_OK) {
            return frame.fail_db(db_status, __LINE__);
        }
        tbs_dbid_t active = 0;
        // The well-known state object is fetched, then made the activity's state with the same
        // event.
        if (const tbs_status_t status = map_get_wk_obj(vobh, kWkActive, &active); status != TBS_ST_OK) {
            return frame.at(__LINE__, status);
        }
        if (const tbs_status_t status = pfl_activity_set_state(vobh, activity, active, frame.event(), nullptr);
            status != TBS_ST_OK) {
            return frame.at(__LINE__, status);
        }
        std::string comment;
        if (!frame.replaying()) {
            comment =
                comment_text(PFL_VIEW_MSG_ACTIVITY_SET, selector_of(vobh, activity).c_str(), uuid_text(uuid).c_str());
        }
        // The event is recorded on the new activity and names the view.
        return frame.at(__LINE__, vob_write::record_event(vobh, activity, VOB_EVKIND_MODIFY, kOpSetactivity,
                                                          frame.event(), comment.c_str(), event, view));
    }
    tbs_status_t fill(Frame &frame, vob_oplog_data_t &body) {
        body.body.setactivity.view_uuid = uuid;
        return frame.at(__LINE__, frame.oid_of(activity, &body.body.setactivity.activity_oid));
    }
};

}  // namespace

// The out values are cleared first and set only on success. The feature-level test runs before the
// write only when a handle is given. A null uuid becomes TBS_UUID_NULL, so given() fails for a
// live call without one.
extern "C" tbs_status_t pfl_view_create(vob_vob_h_t vobh, const tbs_uuid_t *view_uuid, const char *host,
                                        const char *host_path, const vob_event_info_t *event,
                                        const vob_oplog_entry_t *entry, tbs_dbid_t *view, tbs_boolean_t *created) {
    if (view != nullptr) *view = 0;
    if (created != nullptr) *created = 0;
    if (vobh != nullptr) {
        if (const tbs_status_t status = vob_write::require_feature_level(vobh, kFeatureLevel, kWordSetstream);
            status != TBS_ST_OK) {
            return status;
        }
    }
    Create steps{view_uuid != nullptr ? *view_uuid : TBS_UUID_NULL, host, host_path};
    const tbs_status_t status = vob_process::run(vobh, kCreate, event, entry, steps);
    if (status != TBS_ST_OK) return status;
    if (view != nullptr) *view = steps.view;
    if (created != nullptr) *created = steps.created;
    return TBS_ST_OK;
}

// Tests the feature level, then runs the set. The caller must already have made the access check
// for a live call.
extern "C" tbs_status_t pfl_view_set_stream(vob_vob_h_t vobh, tbs_dbid_t view, tbs_dbid_t stream,
                                            const tbs_uuid_t *view_uuid, const char *host, const char *host_path,
                                            const vob_event_info_t *event, const vob_oplog_entry_t *entry) {
    if (vobh != nullptr) {
        if (const tbs_status_t status = vob_write::require_feature_level(vobh, kFeatureLevel, kWordSetstream);
            status != TBS_ST_OK) {
            return status;
        }
    }
    SetStream steps{view, stream, view_uuid != nullptr ? *view_uuid : TBS_UUID_NULL, host, host_path};
    return vob_process::run(vobh, kSetStream, event, entry, steps);
}

// The host arguments are ignored. check decides whether the live form makes the access check.
extern "C" tbs_status_t pfl_view_unset_stream(vob_vob_h_t vobh, tbs_dbid_t view, const tbs_uuid_t *view_uuid,
                                              const char *, const char *, const vob_event_info_t *event,
                                              const vob_oplog_entry_t *entry, int check) {
    UnsetStream steps{view, view_uuid != nullptr ? *view_uuid : TBS_UUID_NULL, check};
    return vob_process::run(vobh, kUnsetStream, event, entry, steps);
}

// A null uuid or an activity of 0 makes given() false, leaving the values to come from the
// received entry.
extern "C" tbs_status_t pfl_view_set_activity(vob_vob_h_t vobh, const tbs_uuid_t *view_uuid, tbs_dbid_t activity,
                                              const vob_event_info_t *event, const vob_oplog_entry_t *entry) {
    SetActivity steps{view_uuid != nullptr ? *view_uuid : TBS_UUID_NULL, activity};
    return vob_process::run(vobh, kSetActivity, event, entry, steps);
}

extern "C" tbs_status_t pfl_view_unset_activity(vob_vob_h_t vobh, const tbs_uuid_t *view_uuid,
                                                const vob_event_info_t *event, const vob_oplog_entry_t *entry) {
    // A null handle is refused here, before any frame is set up.
    if (vobh == nullptr) return vob_read::invalid_arg(kModule, kUnsetActivity.routine, __LINE__);
    UnsetActivity steps{view_uuid != nullptr ? *view_uuid : TBS_UUID_NULL};
    return vob_process::run(vobh, kUnsetActivity, event, entry, steps);
}

// Prints a warning, naming the activity's selector, when its change set has checkouts. The call
// still succeeds. Only a failure of the checkout test is reported as a failure.
extern "C" tbs_status_t pfl_view_warn_if_activity_has_cos(tbs_dbid_t activity, vob_vob_h_t vobh) {
    constexpr const char *routine = "pfl_view_warn_if_activity_has_cos";
    vob_read::trace_called(kModule, routine);
    if (vobh == nullptr || activity == 0) return vob_read::invalid_arg(kModule, routine, __LINE__);
    vob_read::Level level(vobh, kModule, routine);
    if (const tbs_status_t status = level.start(); status != TBS_ST_OK) return status;
    tbs_boolean_t has = 0;
    if (const tbs_status_t status = pfl_activity_cset_has_cos(vobh, activity, &has); status != TBS_ST_OK) {
        return level.fail(status, __LINE__);
    }
    if (has) imsg_print(IMSG_WARNING, catalog(), PFL_VIEW_MSG_ACTIVITY_HAS_COS, selector_of(vobh, activity).c_str());
    return level.end();
}

// Replay of received entries by the writes above.
VOB_REPLAY_ROW({189}, {.write = [](const vob_replay::Call &call) {
                   // Replays pass null and zero arguments, and each write's arguments step refills
                   // them from the received entry.
                   return pfl_view_set_activity(call.vobh, nullptr, 0, nullptr, call.entry);
               }});
VOB_REPLAY_ROW({190}, {.write = [](const vob_replay::Call &call) {
                   return pfl_view_unset_activity(call.vobh, nullptr, nullptr, call.entry);
               }});
VOB_REPLAY_ROW({191}, {.write = [](const vob_replay::Call &call) {
                   return pfl_view_set_stream(call.vobh, 0, 0, nullptr, nullptr, nullptr, nullptr, call.entry);
               }});
VOB_REPLAY_ROW({192}, {.write = [](const vob_replay::Call &call) {
                   // The replayed unset passes check 1, matching the value its arguments step
                   // sets.
                   return pfl_view_unset_stream(call.vobh, 0, nullptr, nullptr, nullptr, nullptr, call.entry, 1);
               }});
VOB_REPLAY_ROW({193}, {.write = [](const vob_replay::Call &call) {
                   tbs_dbid_t made = 0;
                   tbs_boolean_t created = 0;
                   // The created flag and dbid are collected but not used by the replay.
                   return pfl_view_create(call.vobh, nullptr, nullptr, nullptr, nullptr, call.entry, &made, &created);
               }});
