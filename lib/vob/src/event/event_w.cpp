// Writes on events: deletion of one event or a list of them, and the comment change, logged for
// creation and checkout events and replayed from a received entry.
#include <memory>

#include "../write_frame.h"
#include "dbwirelib/db_event.h"
#include "dbwirelib/db_event_procs.h"
#include "vobstorlib/acc_vtree.h"
#include "vobstorlib/event_w.h"
#include "vobstorlib/obj_rel.h"
#include "vobstorlib/oplog.h"
#include "vobstorlib/ver.h"
#include "../replay_row.h"

namespace {

constexpr vob_read::Module kModule{"vob/event", "lib/vob/event_w"};
// Operation code of the comment-change log entry, also matched by the replay row at the end of
// this file.
constexpr vob_oplog_op_t kLogChevent = 80;
// The feature level from which comment changes are logged; on replay it is required under the name
// kChangeWord.
constexpr int kChangeFeatureLevel = 1;
constexpr const char *kChangeWord = "v3 chevent";

// Kinds of event whose loss would leave an object without its history's anchor.
bool kept_kind(vob_evkind_t kind) {
    return kind == VOB_EVKIND_CREATE || kind == VOB_EVKIND_CHECKOUT || kind == VOB_EVKIND_IMPORT;
}

// Only creation and checkout events log comment changes; import events are kept from deletion but
// their changes are not logged.
bool logged_kind(vob_evkind_t kind) { return kind == VOB_EVKIND_CREATE || kind == VOB_EVKIND_CHECKOUT; }

bool version_kind(vob_mtype_t mtype) {
    return mtype == VOB_MTYPE_VERSION || mtype == VOB_MTYPE_DIR_VERSION || mtype == VOB_MTYPE_DO_VERSION;
}

// Meta types whose identifiers the log reads past the cache.
bool versioned_kind(vob_mtype_t mtype) {
    return version_kind(mtype) || mtype == VOB_MTYPE_DERIVED_OBJECT || mtype == VOB_MTYPE_DERIVED_OBJECT_2;
}

// An event info read with area 1, released with the object.
class ReadEvent {
public:
    explicit ReadEvent(vob_vob_h_t vobh) : vobh_(vobh) {}
    ReadEvent(const ReadEvent &) = delete;
    ReadEvent &operator=(const ReadEvent &) = delete;
    // Frees only after a successful read, so leaving before or after a failed read frees nothing.
    ~ReadEvent() {
        if (read_) event_info_free(vobh_, &info_);
    }
    tbs_status_t read(tbs_dbid_t event) {
        const tbs_status_t status = event_get_info(vobh_, event, STG_AREA_HEAP, &info_);
        read_ = status == TBS_ST_OK;
        return status;
    }
    const vob_event_info_t &info() const { return info_; }

private:
    vob_vob_h_t vobh_;
    vob_event_info_t info_{};
    bool read_ = false;
};

// Lets unique_ptr free a heap string with stg_free; used for the joined comment.
struct HeapFree {
    void operator()(char *text) const { stg_free(text); }
};
using HeapText = std::unique_ptr<char, HeapFree>;

// The replayed change's event: the last of the body's kind on the body's object. None here
// remembers a null identifier marked 4 as the missing input, 1028.
tbs_status_t find_replayed(vob_vob_h_t vobh, vob_write::LoggedWrite &write, tbs_dbid_t *object, tbs_dbid_t *event) {
    const vob_oplog_chevent_t &body = write.body().body.chevent;
    // The sender's object oid is mapped to this VOB's dbid.
    if (const tbs_status_t status = write.dbid_of(body.object_oid, object); status != TBS_ST_OK) return status;
    const tbs_status_t status = obj_find_event(vobh, *object, body.kind, STG_AREA_HEAP, event, nullptr);
    // Any status but not-found, success included, is returned as is.
    if (status != TBS_ST_NOT_FOUND) return status;
    tbs_oid_t missing{};
    missing.bytes[sizeof missing.bytes - 1] = 4;
    oplog_save_missing_oid(&missing);
    return TBS_ST_OPLOG_NO_REPLICA;
}

// The code-80 body of a change of object's event of kind to comment.
tbs_status_t fill_body(vob_vob_h_t vobh, tbs_dbid_t object, vob_mtype_t mtype, vob_evkind_t kind,
                       const char *comment, vob_oplog_data_t *body) {
    // The body only borrows comment, which must outlive the append that copies the body into the
    // log.
    body->op = kLogChevent;
    vob_oplog_chevent_t &chevent = body->body.chevent;
    chevent.kind = kind;
    chevent.comment_p = const_cast<char *>(comment);
    // Version and derived-object meta types read their oid through the read-through lookup; all
    // others use the plain map.
    return versioned_kind(mtype) ? map_obj_get_oid_readthru(vobh, object, &chevent.object_oid)
                                 : map_obj_get_oid(vobh, object, &chevent.object_oid);
}

}  // namespace

// Reads the event's kind under a write level, then deletes the event. Creation, checkout and
// import events are refused as an internal error. A null vobh or event 0 is an argument error.
extern "C" tbs_status_t event_delete(vob_vob_h_t vobh, tbs_dbid_t event) {
    constexpr const char *routine = "event_delete";
    vob_read::trace_called(kModule, routine);
    if (vobh == nullptr || event == 0) return vob_read::invalid_arg(kModule, routine, __LINE__);
    vob_read::Level level(vobh, kModule, routine);
    if (const tbs_status_t status = level.start_write(); status != TBS_ST_OK) return status;
    vob_evkind_t kind = VOB_EVKIND_NONE;
    {
        ReadEvent read(vobh);
        if (const tbs_status_t status = read.read(event); status != TBS_ST_OK) return level.fail(status, __LINE__);
        kind = read.info().kind;
    }
    if (kept_kind(kind)) return level.fail(vob_read::internal_error(kModule, __LINE__), __LINE__);
    if (const db_status_t db_status = db_event_delete(level.dbh(), event); db_status != DB_OK) {
        return level.fail_db(db_status, __LINE__);
    }
    return level.end();
}

// Deletes all events in one database call. count 0 succeeds without starting a write. A negative
// count, or a null list with a positive count, is an argument error.
extern "C" tbs_status_t events_delete(vob_vob_h_t vobh, int count, const tbs_dbid_t *events) {
    constexpr const char *routine = "events_delete";
    vob_read::trace_called(kModule, routine);
    if (vobh == nullptr || count < 0 || (count > 0 && events == nullptr)) {
        return vob_read::invalid_arg(kModule, routine, __LINE__);
    }
    if (count == 0) return TBS_ST_OK;
    vob_read::Level level(vobh, kModule, routine);
    if (const tbs_status_t status = level.start_write(); status != TBS_ST_OK) return status;
    if (const db_status_t db_status = db_events_delete(level.dbh(), events, count);
        db_status != DB_OK) {
        return level.fail_db(db_status, __LINE__);
    }
    return level.end();
}

// Sets an event's comment under a logged write, for a local change or a received entry. Locally:
// read the object and kind, check access, refuse a blocked REPLACE on a version, and join the text
// with the stored comment for APPEND or INSERT. On replay: find the event from the entry's object
// and kind, then replace the comment outright. Creation and checkout events then log the change
// from feature level 1.
extern "C" tbs_status_t event_change_comment(vob_vob_h_t vobh, tbs_dbid_t event, const char *comment, int mode,
                                             const vob_oplog_entry_t *entry) {
    constexpr const char *routine = "event_change_comment";
    vob_read::trace_called(kModule, routine);
    // With an entry, event and mode are not checked, since both come from the entry's body.
    if (vobh == nullptr ||
        (entry == nullptr && (event == 0 || (mode != EVENT_COMMENT_APPEND && mode != EVENT_COMMENT_INSERT &&
                                             mode != EVENT_COMMENT_REPLACE)))) {
        return vob_read::invalid_arg(kModule, routine, __LINE__, TBS_ST_FAILED);
    }
    // A local APPEND or INSERT of nothing changes nothing, so it succeeds without a write or a log
    // entry.
    if (entry == nullptr && mode != EVENT_COMMENT_REPLACE && (comment == nullptr || comment[0] == '\0')) {
        return TBS_ST_OK;
    }
    vob_write::LoggedWrite write(vobh, kModule, routine, entry);
    if (const tbs_status_t status = write.start(); status != TBS_ST_OK) return status;
    tbs_dbid_t object = 0;
    vob_evkind_t kind = VOB_EVKIND_NONE;
    if (write.replaying()) {
        tbs_status_t status = vob_write::require_feature_level_named(vobh, kChangeFeatureLevel, kChangeWord);
        if (status == TBS_ST_OK) status = write.admit();
        if (status == TBS_ST_OK) status = find_replayed(vobh, write, &object, &event);
        if (status != TBS_ST_OK) return write.fail(status, __LINE__);
        // The sender stored its comment already combined, so replay always replaces.
        mode = EVENT_COMMENT_REPLACE;
        comment = write.body().body.chevent.comment_p;
        kind = write.body().body.chevent.kind;
    } else {
        tbs_dbid_t second = 0;
        if (const tbs_status_t status = event_get_obj(vobh, event, &object, &second); status != TBS_ST_OK) {
            return write.fail(status, __LINE__);
        }
    }
    vob_mtype_t mtype = VOB_MTYPE_NONE;
    tbs_status_t status = map_obj_get_mtype(vobh, object, &mtype);
    if (status == TBS_ST_OK) status = acc_check_chevent(vobh, event);
    if (status != TBS_ST_OK) return write.fail(status, __LINE__);

    HeapText combined;
    if (!write.replaying()) {
        // The mastership check applies only to REPLACE on version meta types.
        if (mode == EVENT_COMMENT_REPLACE && version_kind(mtype)) {
            int blocked = 0;
            if (status = ver_check_modmaster(vobh, object, &blocked); status != TBS_ST_OK) {
                return write.fail(status, __LINE__);
            }
            if (blocked != 0) {
                imsg_print(IMSG_ERROR, _event_vob_msg_table_adr(), EVENT_MSG_CHEVENT_FAILED);
                return write.fail(TBS_ST_FAILED, __LINE__);
            }
        }
        ReadEvent read(vobh);
        if (status = read.read(event); status != TBS_ST_OK) return write.fail(status, __LINE__);
        kind = read.info().kind;
        // combined owns the joined text until return, so comment stays valid through the store and
        // the log append.
        if (mode != EVENT_COMMENT_REPLACE) {
            char *joined = nullptr;
            if (status = event_combine_comments(read.info().comment, comment, mode, STG_AREA_HEAP, &joined);
                status != TBS_ST_OK) {
                return write.fail(status, __LINE__);
            }
            combined.reset(joined);
            comment = combined.get();
        }
    }
    // A null comment, possible with REPLACE, stores an empty string.
    const char *stored = comment != nullptr ? comment : "";
    if (const db_status_t db_status = db_event_set_comment(write.dbh(), event, stored);
        db_status != DB_OK) {
        return write.fail_db(db_status, __LINE__);
    }
    if (logged_kind(kind)) {
        int level = 0;
        if (status = map_get_feature_level(vobh, &level); status != TBS_ST_OK) return write.fail(status, __LINE__);
        if (level >= kChangeFeatureLevel) {
            vob_oplog_data_t body{};
            if (!write.replaying()) status = fill_body(vobh, object, mtype, kind, stored, &body);
            // Replay appends the received body unchanged; a local change appends the body just
            // filled.
            if (status == TBS_ST_OK) status = write.append(write.replaying() ? write.body() : body, 0);
            if (status != TBS_ST_OK) return write.fail(status, __LINE__);
        }
    }
    return write.end();
}

// Replay of received entries by the writes above.
VOB_REPLAY_ROW({80}, {.write = [](const vob_replay::Call &call) {
                   // A received code-80 entry reruns the comment change. The 0 and null arguments
                   // are replaced from the entry's body.
                   return event_change_comment(call.vobh, 0, nullptr, 0, call.entry);
               }});
