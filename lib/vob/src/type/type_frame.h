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
#include <string>
#include <type_traits>
#include <vector>

#include "../trig/type_triggers.h"
#include "../write_frame.h"
#include "dbwirelib/db_type_procs.h"
#include "vobstorlib/acc_ops.h"
#include "vobstorlib/map_cred.h"
#include "vobstorlib/map_mode.h"
#include "vobstorlib/map_obj.h"
#include "vobstorlib/ob_cursor.h"
#include "vobstorlib/ob_w.h"
#include "vobstorlib/obj_w.h"
#include "vobstorlib/type.h"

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
    // A code replayed like codes[2] (stored owner form) but never written; {} for none.
    vob_oplog_op_t replayed_only{};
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

// The rest of the create of a type whose one own field is its occurrence (Member the kind's
// member of the body union): the occurrence as given or received, the object made and its
// occurrence stored, then finish. *type is set on success only.
template <auto Member>
tbs_status_t create_with_occurs(TypeCreate &create, NewType *made, vob_occurs_t occurs, tbs_dbid_t *type) {
    const vob_occurs_t stored_occurs = create.replaying() ? (create.body().body.*Member).occurs : occurs;
    tbs_dbid_t made_dbid = 0;
    if (const tbs_status_t status = create.make(made, &made_dbid); status != TBS_ST_OK) {
        return create.fail(status, __LINE__);
    }
    if (const db_status_t db_status = db_type_set_info(create.dbh(), made_dbid, stored_occurs, 0, nullptr);
        db_status != DB_OK) {
        return create.fail_db(db_status, __LINE__);
    }
    vob_oplog_data_t body{};
    (body.body.*Member).occurs = stored_occurs;
    if (const tbs_status_t status = create.finish(*made, made_dbid, &body); status != TBS_ST_OK) return status;
    *type = made_dbid;
    return TBS_ST_OK;
}

// A local write's comment: the catalog's text message (with name); a replayed write has none.
std::string comment(bool replaying, const imsg_msg_table_t *catalog, int message, const char *name = nullptr);
tbs_status_t is_replicated(vob_vob_h_t vobh, bool *replicated);

// The attribute types of a received body as dbids: a null oid gives none, an oid this VOB
// lacks is remembered (oplog_save_missing_oid) and left out. 1062 when the list cannot be
// allocated.
tbs_status_t received_attr_types(vob_vob_h_t vobh, int count, const tbs_oid_t *oids, std::vector<tbs_dbid_t> *dbids);
// The attribute types of a fresh body as oids, an absent one (0) as the null oid. 1062 when
// the list cannot be allocated.
tbs_status_t attr_type_oids(vob_vob_h_t vobh, const tbs_dbid_t *attr_types, int count, std::vector<tbs_oid_t> *oids);

// One predefined type: made by create(event, &dbid) under a copy of event whose comment is
// the catalog's text message, then recorded as the well-known object wk_index (log: the
// assignment logged on a replicated VOB).
template <class Create>
tbs_status_t make_predefined(vob_vob_h_t vobh, const imsg_msg_table_t *catalog, int message, int wk_index, int log,
                             const vob_event_info_t *event, Create &&create) {
    const std::string text = comment(false, catalog, message);
    vob_event_info_t described = *event;
    described.comment = const_cast<char *>(text.c_str());
    tbs_dbid_t made = 0;
    tbs_status_t status = create(&described, &made);
    if (status == TBS_ST_OK) status = ob_set_wk_obj(vobh, wk_index, made, log, nullptr);
    return status;
}

// How remove_instances runs the removals of a batch.
enum class Removals {
    in_batch_transaction,  // one write transaction around each batch
    own_transactions,      // none: each removal runs (and commits) its own
};

// The remove-all entry (code) of a type after its instances went: appended when log_all is
// set on a replicated VOB, in a write of its own; received, admitted as the next of its
// sequence and appended as it came.
inline tbs_status_t log_remove_all(vob_write::LoggedWrite &write, vob_vob_h_t vobh, vob_oplog_op_t code,
                                   tbs_dbid_t type, int log_all) {
    bool replicated = false;
    if (const tbs_status_t status = is_replicated(vobh, &replicated); status != TBS_ST_OK) return status;
    if (log_all == 0 || !replicated) return TBS_ST_OK;
    if (const tbs_status_t status = write.start(); status != TBS_ST_OK) return status;
    tbs_status_t status = write.replaying() ? write.admit_sequence() : TBS_ST_OK;
    vob_oplog_data_t body{};
    body.op = code;
    if (status == TBS_ST_OK && !write.replaying()) status = map_obj_get_oid(vobh, type, &body.body.rmtype.type_oid);
    if (status == TBS_ST_OK) status = write.append(write.replaying() ? write.body() : body, 0);
    if (status != TBS_ST_OK) return write.fail(status, __LINE__);
    return write.end();
}

// The removal of every instance of a type (meta type mtype), outside any transaction. Given a
// received entry (code, the remove-all entry of the kind) it replays it: the type and the
// event from the entry. The type is checked, then batches of at most batch instances, each
// read by next(&cursor, max, instances, &count) from a fresh cursor (the removals shrink the
// list a kept cursor would walk; a short batch is the last) and removed by remove(instance,
// event) as removals says (a failure leaves the earlier removals done); then, with log_all
// on a replicated VOB, the remove-all entry.
template <class Next, class Remove>
tbs_status_t remove_instances(vob_vob_h_t vobh, const vob_read::Module &module, const char *routine,
                              vob_mtype_t mtype, vob_oplog_op_t code, int batch, tbs_dbid_t type,
                              const vob_event_info_t *event, const vob_oplog_entry_t *entry, int log_all, Next &&next,
                              Remove &&remove, Removals removals = Removals::in_batch_transaction) {
    vob_write::LoggedWrite write(vobh, module, routine, entry);
    if (write.replaying()) {
        tbs_status_t status = write.start();
        if (status != TBS_ST_OK) return status;
        status = admit(&write, module, {code});
        if (status == TBS_ST_OK) status = write.dbid_of(write.body().body.rmtype.type_oid, &type);
        if (status != TBS_ST_OK) return write.fail(status, __LINE__);
        event = write.event();
        if (status = write.end(); status != TBS_ST_OK) return status;
    }
    {
        vob_read::Level check(vobh, module, routine);
        tbs_status_t status = check.start();
        if (status == TBS_ST_OK) status = vob_read::check_object(vobh, module, routine, __LINE__, type, {mtype});
        if (status != TBS_ST_OK) return check.fail(status, __LINE__);
        if (status = check.end(); status != TBS_ST_OK) return status;
    }
    for (std::vector<tbs_dbid_t> instances;;) {
        instances.assign(static_cast<std::size_t>(batch), 0);
        ob_cursor_t *cursor = nullptr;
        int count = 0;
        tbs_status_t status = next(&cursor, batch, instances.data(), &count);
        ob_cursor_close(vobh, &cursor);
        if (status != TBS_ST_OK) return status;
        if (count == 0) break;
        if (removals == Removals::own_transactions) {
            for (int i = 0; i < count; ++i) {
                if (status = remove(instances[static_cast<std::size_t>(i)], event); status != TBS_ST_OK) return status;
            }
        } else {
            vob_read::Level level(vobh, module, routine);
            if (status = level.start_write(); status != TBS_ST_OK) return status;
            for (int i = 0; i < count; ++i) {
                if (status = remove(instances[static_cast<std::size_t>(i)], event); status != TBS_ST_OK) {
                    return level.fail(status, __LINE__);
                }
            }
            if (status = level.end(); status != TBS_ST_OK) return status;
        }
        if (count < batch) break;
    }
    return log_remove_all(write, vobh, code, type, log_all);
}

// A type delete as its opening leaves it, with the write level open.
struct Deleting {
    tbs_dbid_t type = 0;
    const vob_event_info_t *event = nullptr;
    char name[256] = "";
    bool replicated = false;
};

// The opening of the delete of a type of meta type mtype, on write (not started), with the
// entry code, and the catalog's refusal rmall_message: the write level; replaying, the entry
// admitted, the type and the event from it and remove_all taken as set. The type checked, its
// name read, the modify check (mastership); without remove_all a replicated VOB refuses
// (1001). With remove_all the level is ended for remove_all_instances(type, event, log_each,
// log_all) (log_each for a local call, log_all for a local call below feature level 1), then
// a new level (replaying: the sequence test again). Each status is final: a failure has
// aborted the level.
template <class RemoveAll>
tbs_status_t start_delete(vob_write::LoggedWrite &write, vob_vob_h_t vobh, const vob_read::Module &module,
                          const char *routine, vob_mtype_t mtype, vob_oplog_op_t code,
                          const imsg_msg_table_t *catalog, int rmall_message, int remove_all, int mastership,
                          Deleting *deleting, RemoveAll &&remove_all_instances) {
    constexpr vob_op_t kOpRemoveType = 6;
    if (const tbs_status_t status = write.start(); status != TBS_ST_OK) return status;
    if (write.replaying()) {
        tbs_status_t status = admit(&write, module, {code});
        if (status == TBS_ST_OK) status = write.dbid_of(write.body().body.rmtype.type_oid, &deleting->type);
        if (status != TBS_ST_OK) return write.fail(status, __LINE__);
        deleting->event = write.event();
        remove_all = 1;
    }
    tbs_status_t status = vob_read::check_object(vobh, module, routine, __LINE__, deleting->type, {mtype});
    if (status == TBS_ST_OK) status = map_obj_get_name(vobh, deleting->type, sizeof deleting->name, deleting->name);
    if (status == TBS_ST_OK) status = acc_check_modify_type(kOpRemoveType, vobh, deleting->type, 0, mastership);
    if (status == TBS_ST_OK) status = is_replicated(vobh, &deleting->replicated);
    if (status != TBS_ST_OK) return write.fail(status, __LINE__);
    if (remove_all == 0 && deleting->replicated) {
        imsg_print(IMSG_ERROR, catalog, rmall_message);
        return write.fail(TBS_ST_FAILED, __LINE__);
    }
    if (remove_all == 0) return TBS_ST_OK;
    int level = 0;
    if (status = map_get_feature_level(vobh, &level); status != TBS_ST_OK) return write.fail(status, __LINE__);
    const int local = write.replaying() ? 0 : 1;
    // The instances go in transactions of their own; the delete starts afresh after them.
    if (status = write.end(); status != TBS_ST_OK) return status;
    if (status = remove_all_instances(deleting->type, deleting->event, local, local != 0 && level < 1 ? 1 : 0);
        status != TBS_ST_OK) {
        return status;
    }
    if (status = write.start(); status != TBS_ST_OK) return status;
    if (write.replaying()) {
        if (status = write.admit_sequence(); status != TBS_ST_OK) return write.fail(status, __LINE__);
        deleting->event = write.event();
    }
    return TBS_ST_OK;
}

// The rest of a type delete after start_delete, in its write level: a remaining instance
// (instances_exist(type, &found)) refuses with the catalog's message instances_message, a
// trigger type naming the type with trtype_message (each with the type's name, 1001); then
// the type is deleted, the VOB object gets the removal event (the comment destroyed_message
// with the name, none on replay), the name cache is flushed and the entry code logged (a
// replayed entry appended as received). before_delete() runs after the checks, just before the
// type goes. Each status is final: a failure has aborted the level.
template <class InstancesExist, class BeforeDelete>
tbs_status_t finish_delete(vob_write::LoggedWrite &write, vob_vob_h_t vobh, const Deleting &deleting,
                           vob_oplog_op_t code, const imsg_msg_table_t *catalog, int instances_message,
                           int trtype_message, int destroyed_message, InstancesExist &&instances_exist,
                           BeforeDelete &&before_delete) {
    constexpr vob_op_t kOpRemoveType = 6;
    constexpr int kWkVobObject = 1;
    int found = 0;
    if (const tbs_status_t status = instances_exist(deleting.type, &found); status != TBS_ST_OK) {
        return write.fail(status, __LINE__);
    }
    if (found != 0) {
        imsg_print(IMSG_ERROR, catalog, instances_message, deleting.name);
        return write.fail(TBS_ST_FAILED, __LINE__);
    }
    if (const tbs_status_t status = type_refd_by_trtype(vobh, deleting.type, &found); status != TBS_ST_OK) {
        return write.fail(status, __LINE__);
    }
    if (found != 0) {
        imsg_print(IMSG_ERROR, catalog, trtype_message, deleting.name);
        return write.fail(TBS_ST_FAILED, __LINE__);
    }
    if (const tbs_status_t status = before_delete(); status != TBS_ST_OK) return write.fail(status, __LINE__);
    tbs_status_t status = TBS_ST_OK;
    vob_oplog_data_t body{};
    body.op = code;
    if (deleting.replicated && !write.replaying()) {
        status = map_obj_get_oid(vobh, deleting.type, &body.body.rmtype.type_oid);
    }
    if (status == TBS_ST_OK) status = obj_delete(vobh, deleting.type, deleting.event);
    tbs_dbid_t vob_object = 0;
    tbs_dbid_t event_dbid = 0;
    if (status == TBS_ST_OK) status = map_get_wk_obj(vobh, kWkVobObject, &vob_object);
    if (status == TBS_ST_OK) {
        status = vob_write::record_event(vobh, vob_object, VOB_EVKIND_DESTROY_SUBOBJ, kOpRemoveType, deleting.event,
                                         comment(write.replaying(), catalog, destroyed_message, deleting.name).c_str(),
                                         &event_dbid);
    }
    if (status == TBS_ST_OK) status = map_name_cache_action(vobh, MAP_CACHE_FLUSH);
    if (status == TBS_ST_OK) status = write.append(write.replaying() ? write.body() : body, event_dbid);
    if (status != TBS_ST_OK) return write.fail(status, __LINE__);
    return write.end();
}

template <class InstancesExist>
tbs_status_t finish_delete(vob_write::LoggedWrite &write, vob_vob_h_t vobh, const Deleting &deleting,
                           vob_oplog_op_t code, const imsg_msg_table_t *catalog, int instances_message,
                           int trtype_message, int destroyed_message, InstancesExist &&instances_exist) {
    return finish_delete(write, vobh, deleting, code, catalog, instances_message, trtype_message, destroyed_message,
                         instances_exist, [] { return TBS_ST_OK; });
}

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
