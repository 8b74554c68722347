// Writes of domain objects: creation, deletion and a new identifier, each logged in a
// replicated VOB and replayable from its entry, and the check that an identifier is free.
#include <cstring>

#include "../write_frame.h"
#include "dbwirelib/db_process_model_procs.h"
#include "kssvclib/credutl.h"
#include "tbssvclib/tbs_fstat.h"
#include "vobstorlib/acc_ops.h"
#include "vobstorlib/domain.h"
#include "vobstorlib/event.h"
#include "vobstorlib/map_cred.h"
#include "vobstorlib/map_mode.h"
#include "vobstorlib/ob.h"
#include "vobstorlib/obj_selector.h"
#include "vobstorlib/obj_w.h"
#include "vobstorlib/utl.h"
#include "../replay_row.h"

namespace {

// Shares the read module's tag, so the trace test on that tag in check_domain covers this file
// too; the source string is this file's own.
constexpr vob_read::Module kModule{"vob/domain", "lib/vob/domain_w"};

// Operation codes handed to the access checks and the event records; kOpRmdomain also labels the
// destroy event recorded on the VOB object.
constexpr vob_op_t kOpMkdomain = 64;
constexpr vob_op_t kOpModdomain = 67;
constexpr vob_op_t kOpRmdomain = 82;
constexpr int kFeatureLevelMkdomain = 2;  // the stored file status in the creation entry
// Buffer size for the holder's name in domain_check_data and for the update comment.
constexpr size_t kNameSize = 256;
// Buffer size for an object selector; the destroy comment gets 64 more bytes for the message text
// around it.
constexpr size_t kSelectorSize = 1024;

bool empty(const char *text) { return text == nullptr || text[0] == '\0'; }

// While failure tracing is on, the object must be a domain: else an internal error and 1001.
tbs_status_t check_domain(vob_vob_h_t vobh, const char *routine, int line, tbs_dbid_t domain) {
    // The type test runs only when level-1 tracing is on for this tag; otherwise the dbid goes on
    // to the access check as given.
    if (!imsg_should_trace(kModule.tag, 1)) return TBS_ST_OK;
    // Static, so the one-element list outlives the call that reads it.
    static constexpr vob_mtype_t kDomainOnly[] = {VOB_MTYPE_DOMAIN};
    return vob_read::check_mtype(vobh, kModule, routine, line, domain, kDomainOnly);
}

// The domain named by the oid of a replayed body.
tbs_status_t replayed_domain(vob_write::LoggedWrite &write, const tbs_oid_t &oid, tbs_dbid_t *domain) {
    // Maps the oid recorded in a replayed entry to this replica's dbid, which replaces the 0 that
    // the replay rows pass.
    return write.dbid_of(oid, domain);
}

// What a creation stores: from the caller, or from a replayed body.
struct NewDomain {
    // Zero on a fresh creation and the recorded oid on replay; new_object reads it and writes back
    // the oid the object gets.
    tbs_oid_t oid{};
    // name and id point into the caller's strings or into the replayed body, and the log body
    // stores the same pointers.
    const char *name = nullptr;
    const char *id = nullptr;
    // Status in database form: copied or converted from a replayed body, then given its owner by
    // new_object_owner.
    tbs_fstat_db_t fstat{};
    // Set by new_object and used to ask whether identities are preserved.
    tbs_dbid_t master = 0;
    const vob_event_info_t *event = nullptr;
};

// Two entry formats are accepted. The current one stores the status in database form and is copied
// as it is; the older one is converted with tbs_fstat_cvt_to_db. Any other op code is reported as
// an internal error.
tbs_status_t from_body(const vob_oplog_data_t &body, NewDomain *made) {
    if (body.op == VOB_OPLOG_OP_MKDOMAIN) {
        made->oid = body.body.mkdomain.domain_oid;
        made->name = body.body.mkdomain.name_p;
        made->id = body.body.mkdomain.domain_id_p;
        made->fstat = body.body.mkdomain.obj_fstat;
        return TBS_ST_OK;
    }
    if (body.op == VOB_OPLOG_OP_MKDOMAIN_V3) {
        made->oid = body.body.mkdomain_v3.domain_oid;
        made->name = body.body.mkdomain_v3.name_p;
        made->id = body.body.mkdomain_v3.domain_id_p;
        tbs_fstat_cvt_to_db(&body.body.mkdomain_v3.obj_fstat, 0, &made->fstat);
        return TBS_ST_OK;
    }
    return vob_read::internal_error(kModule, __LINE__);
}

// The body of a fresh creation: code 152 from feature level 2, else 100.
tbs_status_t creation_body(vob_vob_h_t vobh, const NewDomain &made, bool preserve, vob_oplog_data_t *body) {
    // The const_casts only match the body's char pointer fields; the body stores the pointers, not
    // copies. preserve tells oplog_set_fstat or oplog_set_fstat_db how to write the owner fields.
    int level = 0;
    if (const tbs_status_t status = map_get_feature_level(vobh, &level); status != TBS_ST_OK) return status;
    // For example, a VOB at feature level 2 or 3 gets the MKDOMAIN body, while level 1 gets
    // MKDOMAIN_V3 with the status in its other form.
    if (level >= kFeatureLevelMkdomain) {
        body->op = VOB_OPLOG_OP_MKDOMAIN;
        body->body.mkdomain.domain_oid = made.oid;
        body->body.mkdomain.name_p = const_cast<char *>(made.name);
        body->body.mkdomain.domain_id_p = const_cast<char *>(made.id);
        return oplog_set_fstat_db(vobh, &made.fstat, preserve, &body->body.mkdomain.obj_fstat);
    }
    body->op = VOB_OPLOG_OP_MKDOMAIN_V3;
    body->body.mkdomain_v3.domain_oid = made.oid;
    body->body.mkdomain_v3.name_p = const_cast<char *>(made.name);
    body->body.mkdomain_v3.domain_id_p = const_cast<char *>(made.id);
    return oplog_set_fstat(vobh, &made.fstat, preserve, &body->body.mkdomain_v3.obj_fstat);
}

int vob_replicated(vob_vob_h_t vobh) {
    int replicated = 0;
    // A failed query counts as not replicated, so the log body then stays zeroed.
    return map_is_replicated(vobh, &replicated) == TBS_ST_OK && replicated != 0;
}

}  // namespace

extern "C" tbs_status_t domain_check_data(vob_vob_h_t vobh, const char *id) {
    constexpr const char *routine = "domain_check_data";
    vob_read::trace_called(kModule, routine);
    vob_read::Level level(vobh, kModule, routine);
    if (const tbs_status_t status = level.start(); status != TBS_ST_OK) return status;
    tbs_dbid_t holder = 0;
    // A quiet lookup: TBS_ST_NOT_FOUND is the success case here, and a domain already holding id
    // is the failure.
    const tbs_status_t found = domain_lookup_id(vobh, id, 1, &holder);
    if (found == TBS_ST_NOT_FOUND) return level.end();
    if (found != TBS_ST_OK) return level.fail(found, __LINE__);
    char name[kNameSize] = "";
    if (const tbs_status_t status = map_obj_get_name(vobh, holder, sizeof name, name); status != TBS_ST_OK) {
        return level.fail(status, __LINE__);
    }
    // Names the domain that holds the identifier, then the identifier itself.
    imsg_print(IMSG_ERROR, _domain_vob_msg_table_adr(), DOMAIN_MSG_ID_IN_USE, name, id);
    return level.fail(TBS_ST_FAILED, __LINE__);
}

extern "C" tbs_status_t domain_create(vob_vob_h_t vobh, const char *name, const char *id,
                                      const vob_event_info_t *event, const vob_oplog_entry_t *entry,
                                      tbs_dbid_t *domain) {
    constexpr const char *routine = "domain_create";
    vob_read::trace_called(kModule, routine);
    if (domain != nullptr) *domain = 0;
    // Arguments are checked only on direct calls. On replay the name, id and event come from the
    // entry, and the replay row passes nulls for them.
    if (entry == nullptr && (vobh == nullptr || empty(name) || empty(id) || domain == nullptr)) {
        return vob_read::invalid_arg(kModule, routine, __LINE__);
    }
    // LoggedWrite brackets the whole creation: each failure after start returns through
    // write.fail, and success ends with write.end.
    vob_write::LoggedWrite write(vobh, kModule, routine, entry);
    if (const tbs_status_t status = write.start(); status != TBS_ST_OK) return status;
    NewDomain made;
    // On replay, admit decides first whether the entry is taken. The stored fields are then copied
    // out, and the entry's event replaces the caller's.
    if (write.replaying()) {
        if (const tbs_status_t status = write.admit(); status != TBS_ST_OK) return write.fail(status, __LINE__);
        if (const tbs_status_t status = from_body(write.body(), &made); status != TBS_ST_OK) {
            return write.fail(status, __LINE__);
        }
        made.event = write.event();
    } else {
        made.name = name;
        made.id = id;
        made.event = event;
    }
    if (const tbs_status_t status = write.new_object(made.oid, &made.oid, &made.master); status != TBS_ST_OK) {
        return write.fail(status, __LINE__);
    }
    // The checks run in order and stop at the first failure: the create access check for
    // kOpMkdomain, the naming rules for domains, then that no domain holds the identifier. They
    // run on replay as well.
    tbs_status_t status = acc_check_simple_create(kOpMkdomain, vobh, 0);
    if (status == TBS_ST_OK) status = utl_check_obj_name(vobh, VOB_MTYPE_DOMAIN, made.name, 0, 0, 0, 0, nullptr);
    if (status == TBS_ST_OK) status = domain_check_data(vobh, made.id);
    if (status != TBS_ST_OK) return write.fail(status, __LINE__);
    bool preserve = false;
    // Whether the master replica preserves identities decides how the owner is set and how the
    // status is written into a fresh log body.
    if (const tbs_status_t read = write.preserves_identities(made.master, &preserve); read != TBS_ST_OK) {
        return write.fail(read, __LINE__);
    }
    if (const tbs_status_t set = write.new_object_owner(preserve, &made.fstat); set != TBS_ST_OK) {
        return write.fail(set, __LINE__);
    }
    tbs_dbid_t made_dbid = 0;
    tbs_dbid_t event_dbid = 0;
    // Creates the object under the chosen oid; the event dbid it returns is tied to the log entry
    // appended below.
    status = obj_create_with_oid(vobh, &made.oid, made.name, VOB_MTYPE_DOMAIN, 0, made.master, made.event,
                                 &made.fstat, &made_dbid, &event_dbid);
    if (status != TBS_ST_OK) return write.fail(status, __LINE__);
    // The identifier is the only domain data stored.
    const vob_domain_info_t info{const_cast<char *>(made.id)};
    if (const db_status_t db_status = db_domain_set_info(write.dbh(), made_dbid, &info); db_status != DB_OK) {
        return write.fail_db(db_status, __LINE__);
    }
    vob_oplog_data_t body{};
    // A fresh body is filled only in a replicated VOB, so otherwise the zeroed body is appended.
    // On replay the received body is appended unchanged.
    if (!write.replaying() && vob_replicated(vobh)) {
        if (const tbs_status_t filled = creation_body(vobh, made, preserve, &body); filled != TBS_ST_OK) {
            return write.fail(filled, __LINE__);
        }
    }
    if (const tbs_status_t appended = write.append(write.replaying() ? write.body() : body, event_dbid);
        appended != TBS_ST_OK) {
        return write.fail(appended, __LINE__);
    }
    // *domain is written only after end succeeds, so it stays 0 on any failure.
    if (const tbs_status_t ended = write.end(); ended != TBS_ST_OK) return ended;
    *domain = made_dbid;
    return TBS_ST_OK;
}

extern "C" tbs_status_t domain_delete(vob_vob_h_t vobh, tbs_dbid_t domain, const vob_event_info_t *event,
                                      const vob_oplog_entry_t *entry) {
    constexpr const char *routine = "domain_delete";
    vob_read::trace_called(kModule, routine);
    if (entry == nullptr && (vobh == nullptr || domain == 0)) return vob_read::invalid_arg(kModule, routine, __LINE__);
    vob_write::LoggedWrite write(vobh, kModule, routine, entry);
    if (const tbs_status_t status = write.start(); status != TBS_ST_OK) return status;
    // On replay the entry must be an RMDOMAIN body. Its oid is mapped to the local dbid, and the
    // entry's event replaces the caller's.
    if (write.replaying()) {
        tbs_status_t status = write.admit();
        if (status == TBS_ST_OK && write.body().op != VOB_OPLOG_OP_RMDOMAIN) status = vob_read::internal_error(kModule, __LINE__);
        if (status == TBS_ST_OK) status = replayed_domain(write, write.body().body.rmdomain.domain_oid, &domain);
        if (status != TBS_ST_OK) return write.fail(status, __LINE__);
        event = write.event();
    }
    // The type test, when traced, comes first, then the modify access check for kOpRmdomain.
    tbs_status_t status = check_domain(vobh, routine, __LINE__, domain);
    if (status == TBS_ST_OK) status = acc_check_simple_modify(kOpRmdomain, vobh, domain, 0);
    if (status != TBS_ST_OK) return write.fail(status, __LINE__);
    // The comment stays empty on replay. A fresh call fills it from the destroyed text with the
    // domain's selector, or with the not-available text when the selector cannot be read. The
    // selector must be read here, before obj_delete removes the object.
    char comment[kSelectorSize + 64] = "";
    if (!write.replaying()) {
        char selector[kSelectorSize] = "";
        if (obj_get_selector(vobh, domain, sizeof selector, selector) != TBS_ST_OK) {
            imsg_snprintf(selector, sizeof selector, _domain_vob_msg_table_adr(), DOMAIN_MSG_NOT_AVAILABLE);
        }
        imsg_snprintf(comment, sizeof comment, _domain_vob_msg_table_adr(), DOMAIN_MSG_DESTROYED, selector);
    }
    tbs_dbid_t vob_object = 0;
    tbs_dbid_t event_dbid = 0;
    // The destroy event is recorded on the VOB's well-known object, not on the domain being
    // deleted.
    status = map_get_wk_obj(vobh, MAP_WKOBJ_VOB, &vob_object);
    if (status == TBS_ST_OK) {
        status = vob_write::record_event(vobh, vob_object, VOB_EVKIND_DESTROY_SUBOBJ, kOpRmdomain, event, comment, &event_dbid);
    }
    // The op code is always set, but the oid only on a fresh call in a replicated VOB. That oid
    // has to be read while the object still exists.
    vob_oplog_data_t body{};
    body.op = VOB_OPLOG_OP_RMDOMAIN;
    if (status == TBS_ST_OK && !write.replaying() && vob_replicated(vobh)) {
        status = map_obj_get_oid(vobh, domain, &body.body.rmdomain.domain_oid);
    }
    // Deletion comes after the selector and oid reads, both of which need the object.
    if (status == TBS_ST_OK) status = obj_delete(vobh, domain, event);
    if (status == TBS_ST_OK) status = write.append(write.replaying() ? write.body() : body, event_dbid);
    if (status != TBS_ST_OK) return write.fail(status, __LINE__);
    return write.end();
}

extern "C" tbs_status_t domain_update(vob_vob_h_t vobh, tbs_dbid_t domain, const char *id,
                                      const vob_event_info_t *event, const vob_oplog_entry_t *entry) {
    constexpr const char *routine = "domain_update";
    vob_read::trace_called(kModule, routine);
    if (entry == nullptr && (vobh == nullptr || domain == 0 || empty(id))) return vob_read::invalid_arg(kModule, routine, __LINE__);
    vob_write::LoggedWrite write(vobh, kModule, routine, entry);
    if (const tbs_status_t status = write.start(); status != TBS_ST_OK) return status;
    // On replay the body must be MODDOMAIN. Its oid gives the dbid, and its domain_id_p becomes
    // the new identifier.
    if (write.replaying()) {
        tbs_status_t status = write.admit();
        if (status == TBS_ST_OK && write.body().op != VOB_OPLOG_OP_MODDOMAIN) status = vob_read::internal_error(kModule, __LINE__);
        if (status == TBS_ST_OK) status = replayed_domain(write, write.body().body.moddomain.domain_oid, &domain);
        if (status != TBS_ST_OK) return write.fail(status, __LINE__);
        id = write.body().body.moddomain.domain_id_p;
        event = write.event();
    }
    tbs_status_t status = check_domain(vobh, routine, __LINE__, domain);
    if (status == TBS_ST_OK) status = acc_check_simple_modify(kOpModdomain, vobh, domain, 0);
    // Rejects an identifier held by any domain, this one included, so setting a domain's current
    // identifier again fails here.
    if (status == TBS_ST_OK) status = domain_check_data(vobh, id);
    if (status != TBS_ST_OK) return write.fail(status, __LINE__);
    vob_domain_info_t old_info{};
    if (const tbs_status_t read = domain_get_info(vobh, domain, STG_AREA_HEAP, &old_info); read != TBS_ST_OK) {
        return write.fail(read, __LINE__);
    }
    const vob_domain_info_t info{const_cast<char *>(id)};
    const db_status_t db_status = db_domain_set_info(write.dbh(), domain, &info);
    domain_free_info(vobh, &old_info);
    // old_info has already been freed at this point, whatever the database status.
    if (db_status != DB_OK) return write.fail_db(db_status, __LINE__);
    char comment[kNameSize] = "";
    // The comment is composed only on fresh calls; on replay the event is recorded with an empty
    // comment.
    if (!write.replaying()) {
        imsg_snprintf(comment, sizeof comment, _domain_vob_msg_table_adr(), DOMAIN_MSG_CHANGED);
    }
    tbs_dbid_t event_dbid = 0;
    // Unlike deletion, the modify event is recorded on the domain itself.
    status = vob_write::record_event(vobh, domain, VOB_EVKIND_MODIFY, kOpModdomain, event, comment, &event_dbid);
    vob_oplog_data_t body{};
    body.op = VOB_OPLOG_OP_MODDOMAIN;
    // The body always carries the new identifier, while the oid is filled only on a fresh call in
    // a replicated VOB.
    body.body.moddomain.domain_id_p = const_cast<char *>(id);
    if (status == TBS_ST_OK && !write.replaying() && vob_replicated(vobh)) {
        status = map_obj_get_oid(vobh, domain, &body.body.moddomain.domain_oid);
    }
    if (status == TBS_ST_OK) status = write.append(write.replaying() ? write.body() : body, event_dbid);
    if (status != TBS_ST_OK) return write.fail(status, __LINE__);
    return write.end();
}

// Replay of received entries by the writes above.
VOB_REPLAY_ROW({100, 152}, {.write = [](const vob_replay::Call &call) {
                   // The new dbid is discarded; the replay needs only the status.
                   tbs_dbid_t made = 0;
                   return domain_create(call.vobh, nullptr, nullptr, nullptr, call.entry, &made);
               }});
VOB_REPLAY_ROW({101}, {.write = [](const vob_replay::Call &call) {
                   // With a non-null entry, domain_update takes the dbid and identifier from the
                   // entry, so the zero and nulls given here are not read.
                   return domain_update(call.vobh, 0, nullptr, nullptr, call.entry);
               }});
VOB_REPLAY_ROW({125}, {.write = [](const vob_replay::Call &call) {
                   // With a non-null entry, domain_delete takes the dbid from the entry, so the
                   // zero given here is replaced.
                   return domain_delete(call.vobh, 0, nullptr, call.entry);
               }});
