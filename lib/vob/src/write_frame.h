// The frame of an inner loggable write: one write transaction level with its failure path,
// the admission of a received entry (replay) and the append of the write's log entry.
//
// A write given a received entry replays it:
//   LoggedWrite write(vobh, kModule, routine, entry);
//   write.start();                   write level, area 1
//   write.admit();                   layout level, event, origin, sequence test, body decoded
//   ... write.body(), write.dbid_of(oid, &dbid), write.event(), write.origin() ...
//   write.append(body, event_dbid);  the entry appended unchanged, the epoch rows advanced
//   write.end();
// A fresh write (entry null) skips admit; append then fills a new entry from body with the
// local replica as origin and id 0. Every step returns a status that is already reported;
// the caller ends with write.fail(status, __LINE__) on any of them (the level is aborted,
// so nothing of the write survives), or write.end() to commit.
#ifndef VOBSTORLIB_SRC_WRITE_FRAME_H
#define VOBSTORLIB_SRC_WRITE_FRAME_H

#include "read_frame.h"
#include "tbssvclib/tbs_fstat.h"
#include "vobstorlib/oplog.h"

namespace vob_write {

// A VOB below feature level needed refuses the operation named by the vocabulary word word:
// message 81 of the "vob" catalog, 1043.
tbs_status_t require_feature_level(vob_vob_h_t vobh, int needed, int word);
// The same with the operation's name given as text.
tbs_status_t require_feature_level_named(vob_vob_h_t vobh, int needed, const char *name);

// Whether a log entry carries an identity for real: neither unset nor the nobody identity.
bool real_identity(const credutl_sid_t &sid);

// Owner and group of a new object replayed from a layout that carries none: the event's user
// and group (an unknown one: nobody) when both the local and the origin replica preserve
// identities (a VOB without a local replica counts as preserving), else both nobody.
tbs_status_t event_identities(vob_vob_h_t vobh, tbs_dbid_t local, tbs_dbid_t origin, const vob_event_info_t *event,
                              tbs_fstat_db_t *fstat);

// The write's history event on object: event's own comment followed by comment when there
// is one (obj_add_event_com, mode 2), else obj_add_event; related is the event's related
// object. The event's dbid into *event_dbid.
tbs_status_t record_event(vob_vob_h_t vobh, tbs_dbid_t object, vob_evkind_t kind, vob_op_t op,
                          const vob_event_info_t *event, const char *comment, tbs_dbid_t *event_dbid,
                          tbs_dbid_t related = 0);

class LoggedWrite {
public:
    LoggedWrite(vob_vob_h_t vobh, const vob_read::Module &module, const char *routine, const vob_oplog_entry_t *entry);
    LoggedWrite(const LoggedWrite &) = delete;
    LoggedWrite &operator=(const LoggedWrite &) = delete;
    // Aborts a level still open; releases the decoded body.
    ~LoggedWrite();

    // One write transaction level (intent 2, area 1), nested in the caller's.
    tbs_status_t start();
    // The same in the given area and intent (after end, a new level of the same write).
    tbs_status_t start_in(int area, int intent) { return level_.start_in(area, intent); }
    db_db_h_t dbh() const { return level_.dbh(); }

    bool replaying() const { return entry_ != nullptr; }
    const vob_oplog_entry_t *entry() const { return entry_; }

    // Replay admission, inside the level: the layout's feature level (message 81 with the
    // layout's word, 1043), the event (oplog_get_event), the local and the origin replica
    // (an origin this VOB lacks is remembered, 1028), the sequence test of a non-zero id
    // against the local epoch row (already applied: 1027; a gap: message 65, 1001; the id
    // 0xFFFFFFFF passes), then the body decoded (a body of another code than the entry's is an
    // internal error and 1072: a mis-coded entry must never write into the wrong objects).
    tbs_status_t admit();
    // The same without decoding, for writes whose own routine decodes the body.
    tbs_status_t admit_sequence();

    // After admission: the decoded body, the entry's event, the origin replica.
    const vob_oplog_data_t &body() const { return body_; }
    vob_event_info_t *event() const { return event_; }
    tbs_dbid_t origin() const { return origin_; }
    // The local replica (well-known object 21).
    tbs_status_t local_replica(tbs_dbid_t *local);

    // The dbid of an identifier of the body: 0 for the null identifier; one this VOB lacks is
    // remembered (oplog_save_missing_oid), 1028.
    tbs_status_t dbid_of(const tbs_oid_t &oid, tbs_dbid_t *dbid) const;

    // A new object's identifier and master replica: fresh, a generated oid and the local
    // replica; replaying, body_oid and the origin, the same at every replica. A replayed
    // entry without an origin cannot give the object a master: internal error, 1001.
    tbs_status_t new_object(const tbs_oid_t &body_oid, tbs_oid_t *oid, tbs_dbid_t *master);
    // Whether the identities of objects mastered by master travel with them
    // (map_replica_get_fk_preserve gives MAP_PRESERVE_ALL).
    tbs_status_t preserves_identities(tbs_dbid_t master, bool *preserve);
    // Owner and group of a new object into *fstat (the rest of it cleared when fresh). Fresh:
    // the caller's (credutl_get_sid_credentials; its failure is reported as a failed call,
    // 1001). Replaying: the body's pair, already in *fstat, when preserve is set and both are
    // real identities (neither unset nor nobody), else the VOB owner's.
    tbs_status_t new_object_owner(bool preserve, tbs_fstat_db_t *fstat);

    // Log append, only when log is set and the VOB is replicated: an entry whose one event is
    // event (0 where the write records none). Replaying: the received entry unchanged
    // (origin, id, body; the time when the id is not 0), then {origin, id} in the epoch rows
    // of the local, the exporting and the origin replica (an id of 0 or 0xFFFFFFFF records
    // nothing). Otherwise: body encoded, origin the local replica, id 0; while the handle
    // replays another entry, oplog_ok_to_store_new_entry decides first.
    tbs_status_t append(const vob_oplog_data_t &body, tbs_dbid_t event, bool log = true);
    // The same with a body the write's own storing routine has encoded.
    tbs_status_t append_encoded(vob_oplog_op_t op, const char *bytes, u_int length, tbs_dbid_t event,
                                bool log = true);
    // Makes the fresh entry of append a restore request: id 0xFFFFFFFF, outside the numbering
    // of the log, with op_time (seconds) as its operation time.
    void append_as_request(int64_t op_time) {
        request_ = true;
        request_time_ = op_time;
    }
    // Replaying a relocation entry (log id 0): body, built by the write, goes in place of the
    // entry's (origin and id still the entry's).
    tbs_status_t append_rebuilt(const vob_oplog_data_t &body, tbs_dbid_t event);

    // The epilogue. end commits the level. fail traces a failure already reported and aborts
    // the level; fail_db reports a database status first (a broken session is closed).
    tbs_status_t end() { return level_.end(); }
    tbs_status_t fail(tbs_status_t status, int line);
    tbs_status_t fail_db(db_status_t db_status, int line);

private:
    tbs_status_t append_stored(vob_oplog_op_t op, const char *bytes, u_int length, tbs_dbid_t event);
    // Encodes the body and appends it.
    tbs_status_t append_encoded_body(const vob_oplog_data_t &body, tbs_dbid_t event);
    tbs_status_t record_epoch_rows();
    tbs_status_t db_failure(db_status_t db_status, int line) const;

    vob_vob_h_t vobh_;
    vob_read::Module module_;
    const char *routine_;
    const vob_oplog_entry_t *entry_;
    vob_read::Level level_;
    tbs_dbid_t local_ = 0;
    tbs_dbid_t origin_ = 0;
    vob_event_info_t *event_ = nullptr;
    vob_oplog_data_t body_{};
    vob_oplog_data_t *decoded_ = nullptr;
    bool request_ = false;
    int64_t request_time_ = 0;
};

}  // namespace vob_write

#endif
