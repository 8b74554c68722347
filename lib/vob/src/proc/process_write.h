// The frame of every logged write of the process layer (activities, checkpoints, process
// definitions, states, roles, users, work items and the process-layer objects): one write
// transaction around the write's own steps, the gates, the replay of a received entry, the
// object checks, the history event of a removal and the write's log entry, with one failure
// path. It stands on vob_write::LoggedWrite for the admission, the append and the epilogue.
//
// A write declares itself once (a Write) and hands run() its steps, an object with:
//   bool given() const                           live form: every required argument given
//   tbs_status_t arguments(Frame &)              replay form: the arguments from frame.body()
//   tbs_status_t objects(Frame &)                frame.check(...) on each object argument
//   tbs_status_t access(Frame &)                 the write's access check
//   tbs_status_t apply(Frame &, tbs_dbid_t *ev)  its own reads and procedures, its history
//                                                event (its dbid into *ev), the completing change
//   tbs_status_t fill(Frame &, vob_oplog_data_t &)  live form on a replicated VOB: the body's
//                                                fields (body.op is already frame.code())
// Every step returns a status it has reported; frame.at(line, status) names the line of a
// failure, frame.fail_db(db_status, line) reports a database status first.
#ifndef VOBSTORLIB_SRC_ACT_PROCESS_WRITE_H
#define VOBSTORLIB_SRC_ACT_PROCESS_WRITE_H

#include <initializer_list>
#include <span>
#include <type_traits>

#include "../write_frame.h"

namespace vob_process {

// One entry layout of a write: its operation code and the feature level it needs (0: any),
// refused under the vocabulary word word.
struct Layout {
    vob_oplog_op_t op;
    int min_level = 0;
    int word = 0;
};

// What a write is, given once per write.
struct Write {
    vob_read::Module module;
    const char *routine;
    // Its layouts, oldest first: a live write takes the last one the VOB's feature level
    // allows; a replayed entry must carry one of their codes.
    std::span<const Layout> layouts;
    // The feature-level gate: a VOB below min_level refuses the write under word (0: none).
    int min_level = 0;
    int word = 0;
    // The process-layer-VOB gate: the operation's description for message 89 (null: none).
    const char *project_vob_only = nullptr;
};

// The texts of a removal's history comment in the module's catalog: "Destroyed ... \"%s\"."
// and the stand-in for an object without a selector (or name, with by_name).
struct RemovalTexts {
    const imsg_msg_table_t *catalog;
    int destroyed;
    int not_available;
    bool by_name = false;  // the comment names the object by its name, not its selector
};

class Frame {
public:
    Frame(vob_vob_h_t vobh, const Write &write, const vob_event_info_t *event, const vob_oplog_entry_t *entry);
    Frame(const Frame &) = delete;
    Frame &operator=(const Frame &) = delete;

    vob_vob_h_t vobh() const { return vobh_; }
    const Write &write() const { return write_; }
    bool replaying() const { return logged_.replaying(); }
    db_db_h_t dbh() const { return logged_.dbh(); }
    // The layout's code: the received one, or the one chosen for a live write.
    vob_oplog_op_t code() const { return code_; }
    // Replay form, after admission: the decoded body and the origin replica.
    const vob_oplog_data_t &body() const { return logged_.body(); }
    tbs_dbid_t origin() const { return logged_.origin(); }
    // The event of the write: the entry's when replaying, else the caller's.
    const vob_event_info_t *event() const { return event_; }
    bool replicated() const { return replicated_; }
    vob_write::LoggedWrite &logged() { return logged_; }

    // The dbid an identifier of the body names (null stays 0; unknown: remembered, 1028).
    tbs_status_t dbid_of(const tbs_oid_t &oid, tbs_dbid_t *dbid) const { return logged_.dbid_of(oid, dbid); }
    // The identifier a live body carries for dbid: TBS_OID_NULL for 0.
    tbs_status_t oid_of(tbs_dbid_t dbid, tbs_oid_t *oid) const;

    // The meta-type check of one object argument, made in the replay form always and in the
    // live form only while failure tracing (level 1) is on for the module: a null required
    // object is an internal error (text 38) and 1001, a null optional one passes; a meta type
    // outside allowed is the "vob" catalog's unsupported-operation error and 1001.
    tbs_status_t check(int line, tbs_dbid_t dbid, std::initializer_list<vob_mtype_t> allowed, bool required = true);

    // The creation variant: the identifier and master of the new object (generated and the
    // local replica live; body_oid and the origin on replay, a null origin an internal error
    // and 1001), then its owner and group into *fstat (the body's, already in *fstat on
    // replay, kept when the master's identities are preserved and both are real, else the VOB
    // owner's; live the caller's). *preserve tells whether identities are preserved.
    tbs_status_t new_object(const tbs_oid_t &body_oid, tbs_oid_t *oid, tbs_dbid_t *master);
    tbs_status_t new_object_owner(tbs_dbid_t master, tbs_fstat_db_t *fstat, bool *preserve = nullptr);

    // The removal of object: the history event on the VOB object (kind 2, op; a live write's
    // comment is the catalog's destroyed text with the object's selector; related, when not 0,
    // the event's related object), the object's identifier kept for the log on a replicated
    // VOB (removed_oid), then obj_delete.
    tbs_status_t remove(tbs_dbid_t object, vob_op_t op, const RemovalTexts &texts, tbs_dbid_t *event_dbid,
                        tbs_dbid_t related = 0);
    const tbs_oid_t &removed_oid() const { return removed_oid_; }

    // A live write that changed nothing appends no entry; a replayed entry is appended always,
    // so that the origin's next entry passes the sequence test.
    void no_entry() { log_ = replaying(); }

    // Records line as the place of a failure status (returned unchanged).
    tbs_status_t at(int line, tbs_status_t status) {
        if (status != TBS_ST_OK && line_ == 0) line_ = line;
        return status;
    }
    // A database procedure failed: traced, reported (a broken session closed), the
    // transaction aborted. The library status.
    tbs_status_t fail_db(db_status_t db_status, int line);

    // The frame's own steps, run by run().
    tbs_status_t open();
    tbs_status_t gates();
    tbs_status_t admit();
    tbs_status_t log(tbs_dbid_t event_dbid, const vob_oplog_data_t &body);
    tbs_status_t close();
    tbs_status_t fail(tbs_status_t status, int line);

private:
    tbs_status_t choose_live_layout();

    vob_vob_h_t vobh_;
    const Write &write_;
    const vob_event_info_t *event_;
    vob_write::LoggedWrite logged_;
    vob_oplog_op_t code_ = 0;
    bool replicated_ = false;
    tbs_oid_t removed_oid_{};
    int line_ = 0;
    bool failed_ = false;  // the failure path has run
    bool log_ = true;
};

// A logged write: steps as described at the top. The write's status.
template <class Steps>
tbs_status_t run(vob_vob_h_t vobh, const Write &write, const vob_event_info_t *event, const vob_oplog_entry_t *entry,
                 Steps &steps) {
    vob_read::trace_called(write.module, write.routine);
    if (entry == nullptr && (vobh == nullptr || !steps.given())) {
        return vob_read::invalid_arg(write.module, write.routine, __LINE__);
    }
    Frame frame(vobh, write, event, entry);
    if (const tbs_status_t status = frame.open(); status != TBS_ST_OK) return status;
    tbs_status_t status = frame.gates();
    if (status == TBS_ST_OK && frame.replaying()) {
        status = frame.admit();
        if (status == TBS_ST_OK) status = steps.arguments(frame);
    }
    if (status == TBS_ST_OK) status = steps.objects(frame);
    if (status == TBS_ST_OK) status = steps.access(frame);
    tbs_dbid_t event_dbid = 0;
    if (status == TBS_ST_OK) status = steps.apply(frame, &event_dbid);
    vob_oplog_data_t body{};
    body.op = frame.code();
    if (status == TBS_ST_OK && !frame.replaying() && frame.replicated()) status = steps.fill(frame, body);
    if (status == TBS_ST_OK) status = frame.log(event_dbid, body);
    if (status != TBS_ST_OK) return frame.fail(status, __LINE__);
    return frame.close();
}

// A logged removal of one object: checked as mtype, allowed as acc_check_simple_modify allows
// op, removed with texts (Frame::remove), then after(frame) once it is gone. oid(body) is the
// object's identifier in the entry body, for the replay and the live entry.
template <class OidOf, class After>
tbs_status_t remove_object(vob_vob_h_t vobh, const Write &write, const vob_event_info_t *event,
                           const vob_oplog_entry_t *entry, tbs_dbid_t object, vob_mtype_t mtype, vob_op_t op,
                           const RemovalTexts &texts, OidOf &&oid, After &&after);

namespace detail {

template <class OidOf, class After>
struct Removal {
    tbs_dbid_t object;
    vob_mtype_t mtype;
    vob_op_t op;
    const RemovalTexts &texts;
    OidOf &oid;
    After &after;

    bool given() const { return object != 0; }
    tbs_status_t arguments(Frame &frame) { return frame.at(__LINE__, frame.dbid_of(oid(frame.body()), &object)); }
    tbs_status_t objects(Frame &frame) { return frame.check(__LINE__, object, {mtype}); }
    tbs_status_t access(Frame &frame);
    tbs_status_t apply(Frame &frame, tbs_dbid_t *event) {
        if (const tbs_status_t status = frame.remove(object, op, texts, event); status != TBS_ST_OK) return status;
        return after(frame);
    }
    tbs_status_t fill(Frame &frame, vob_oplog_data_t &body) {
        oid(body) = frame.removed_oid();
        return TBS_ST_OK;
    }
};

// acc_check_simple_modify, kept out of this header's includes.
tbs_status_t simple_modify(Frame &frame, vob_op_t op, tbs_dbid_t object);

template <class OidOf, class After>
tbs_status_t Removal<OidOf, After>::access(Frame &frame) {
    return frame.at(__LINE__, simple_modify(frame, op, object));
}

}  // namespace detail

template <class OidOf, class After>
tbs_status_t remove_object(vob_vob_h_t vobh, const Write &write, const vob_event_info_t *event,
                           const vob_oplog_entry_t *entry, tbs_dbid_t object, vob_mtype_t mtype, vob_op_t op,
                           const RemovalTexts &texts, OidOf &&oid, After &&after) {
    detail::Removal<std::remove_reference_t<OidOf>, std::remove_reference_t<After>> steps{object, mtype, op, texts,
                                                                                           oid, after};
    return run(vobh, write, event, entry, steps);
}

// An unlogged inner write: a nested write transaction around work(level), which makes its
// object checks (check_traced) and database procedures; no entry, event or log. On failure
// the level is traced, reported and aborted as in the logged frame.
template <class Work>
tbs_status_t unlogged(vob_vob_h_t vobh, const vob_read::Module &module, const char *routine, Work &&work) {
    vob_read::trace_called(module, routine);
    vob_read::Level level(vobh, module, routine);
    if (const tbs_status_t status = level.start_write(); status != TBS_ST_OK) return status;
    if (const tbs_status_t status = work(level); status != TBS_ST_OK) {
        // A database failure was reported and the level aborted by fail_db already.
        if (level.dbh() == nullptr) return status;
        return level.fail(status, __LINE__);
    }
    return level.end();
}

// The name of a new object from the naming template (directive letters "nd") with object as
// the one "%n" names, into buffer of size bytes; a template that cannot be expanded prints
// message of catalog with the template, and 1001.
tbs_status_t gen_name(vob_vob_h_t vobh, tbs_dbid_t object, const char *name_template,
                      const imsg_msg_table_t *catalog, int message, size_t size, char *buffer);

// The gate of the process layer's calls that apply to project VOBs only: a VOB of another
// type is refused with the "vob" catalog's message 89 naming operation, and 1001.
tbs_status_t require_project_vob(vob_vob_h_t vobh, const char *operation);

// The object check of unlogged writes: only while failure tracing is on for the module (a null
// required object: internal error 38, 1001; a wrong meta type: 1001).
tbs_status_t check_traced(vob_vob_h_t vobh, const vob_read::Module &module, const char *routine, int line,
                          tbs_dbid_t dbid, std::initializer_list<vob_mtype_t> allowed, bool required = true);

}  // namespace vob_process

#endif
