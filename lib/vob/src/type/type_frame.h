// The write frame every kind of type shares: a creation, logged in a replicated VOB and
// replayed from its entry, on vob_write::LoggedWrite.
//
//   type_write::TypeCreate create(vobh, kModule, routine, kKind, entry, log);
//   NewType made{...local arguments...};
//   create.start(&made);             write level; replaying: entry admitted, made from its body
//   ... the kind's own fields of create.body() (replaying) ...
//   create.make(&made, &dbid);       master, checks, owner, the object and its event
//   ... the kind's own records of dbid in create.dbh() ...
//   return create.finish(made, dbid, &body);   master kind, global flag, log step, commit
// Every step returns a status already reported; on a failure of the others the caller returns
// create.fail(status, __LINE__) (or fail_db), which aborts the level; finish fails by itself.
#ifndef VOBSTORLIB_TYPE_FRAME_H
#define VOBSTORLIB_TYPE_FRAME_H

#include <initializer_list>
#include <type_traits>

#include "../trig/type_triggers.h"
#include "../write_frame.h"

namespace type_write {

// Replay admission of a type write: the entry's code must be one the operation takes (else an
// internal error and 1001), then the frame's admission (layout level, event, origin, sequence,
// body).
tbs_status_t admit(vob_write::LoggedWrite *write, const vob_read::Module &module,
                   std::initializer_list<vob_oplog_op_t> codes);

// The fields every creation record carries, inside a kind's member of the body.
struct CreateRecord {
    tbs_oid_t *oid;
    char **name;
    vob_master_kind_t *master_kind;  // null: the kind has none
    tbs_fstat_t *fstat;              // older form (level 1 layout)
    tbs_fstat_db_t *fstat_db;        // stored form (level 2 layout)
    vob_globalness_t *globalness;
};

// The creation record of a kind: Member the kind's member of the body union, Oid its oid field.
using Bodies = decltype(vob_oplog_data_t::body);
template <auto Member, auto Oid>
CreateRecord creation_record(vob_oplog_data_t *body) {
    auto &record = body->body.*Member;
    using Record = std::remove_reference_t<decltype(record)>;
    vob_master_kind_t *master_kind = nullptr;
    if constexpr (requires(Record &r) { r.master_kind; }) master_kind = &record.master_kind;
    return {&(record.*Oid), &record.name_p, master_kind, &record.obj_fstat, &record.obj_fstat_db, &record.globalness};
}

// One kind of type as the frame creates it.
struct CreateKind {
    vob_mtype_t mtype;
    // Op codes of the creation by layout: level 0, level 1, level 2 and above. Replay needs the
    // layout's feature level (oplog_layout_level's table names the word). A kind without the
    // oldest layout (no owner in its body) has 0 first: level 0 writes the level 1 layout.
    vob_oplog_op_t codes[3];
    // Vocabulary word of a global creation, which needs feature level 1.
    int global_word;
    // The kind's member of a body.
    CreateRecord (*record)(vob_oplog_data_t *body);
};

// What a creation stores: from the caller, or from a received entry.
struct NewType {
    tbs_oid_t oid{};
    const char *name = nullptr;
    int globalness = 0;  // as stored: a local copy (2) is stored as ordinary
    int master_kind = 0;
    tbs_fstat_db_t fstat{};
    bool has_fstat = false;
    const vob_event_info_t *event = nullptr;
};

class TypeCreate {
public:
    TypeCreate(vob_vob_h_t vobh, const vob_read::Module &module, const char *routine, const CreateKind &kind,
               const vob_oplog_entry_t *entry, int log);

    // The write level. Replaying: the entry's code must be one of the kind's (else internal
    // error, 1001), admitted (feature level of its layout, event, origin, sequence), and the
    // common fields of its body go into *made. Fresh: a global creation needs feature level 1;
    // a local copy (globalness 2) is stored as ordinary.
    tbs_status_t start(NewType *made);
    bool replaying() const { return write_.replaying(); }
    // Replaying: the decoded body.
    const vob_oplog_data_t &body() const { return write_.body(); }
    db_db_h_t dbh() const { return write_.dbh(); }
    // Replaying: the dbid an oid of the body names (null: 0; one this VOB lacks: 1028).
    tbs_status_t dbid_of(const tbs_oid_t &oid, tbs_dbid_t *dbid) const { return write_.dbid_of(oid, dbid); }

    // The object: its oid and master (a type without a master replica is an internal error and
    // 1001, never an abort), the creation right, the name check, the owner by the ownership
    // rule, then obj_create_with_oid with its creation event.
    tbs_status_t make(NewType *made, tbs_dbid_t *dbid);
    // The master kind (1 or 2), the global flag, the log step (body: the kind's own fields
    // filled; the frame sets the code and the common fields), then the commit; a failure
    // aborts the level.
    tbs_status_t finish(const NewType &made, tbs_dbid_t dbid, vob_oplog_data_t *body);

    tbs_status_t fail(tbs_status_t status, int line) { return write_.fail(status, line); }
    tbs_status_t fail_db(db_status_t db_status, int line) { return write_.fail_db(db_status, line); }

private:
    tbs_status_t fill_body(const NewType &made, vob_oplog_data_t *body) const;

    vob_vob_h_t vobh_;
    const vob_read::Module &module_;
    const CreateKind &kind_;
    vob_write::LoggedWrite write_;
    bool log_;
    tbs_dbid_t local_ = 0;
    bool preserve_ = true;
    tbs_dbid_t event_dbid_ = 0;
};

// The public session of a type write: setup(slot) builds the trigger session, its
// pre-operation triggers run (a veto ends the call with its status), then the inner write;
// only after the write's success does done() run (the view caches invalidated) and the
// post-operation triggers with the object done returns. The session always ends.
template <class Setup, class Write, class Done>
tbs_status_t public_session(vob_vob_h_t vobh, Setup &&setup, Write &&write, Done &&done) {
    trig_frame::TypeTriggers triggers(vobh);
    tbs_status_t status = setup(&triggers.session());
    if (status == TBS_ST_OK) status = triggers.fire_pre();
    if (status == TBS_ST_OK) status = write();
    if (status != TBS_ST_OK) return status;
    triggers.fire_post(done());
    return TBS_ST_OK;
}

}  // namespace type_write

#endif
