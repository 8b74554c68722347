// The frame of the process layer's logged writes, driven through test writes over the domain
// records: a creation with two layouts, a change made of two procedures and a removal, made
// live at one replica and replayed from its log at another.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "proc/process_write.h"
#include "dbwirelib/db_object_procs.h"
#include "dbwirelib/db_process_model_procs.h"
#include "dbwirelib/db_procdef_procs.h"
#include "dbwirelib/db_replica.h"
#include "dbwirelib/db_transaction_procs.h"
#include "dbwirelib/db_version_procs.h"
#include "hvtest/messages.h"
#include "kssvclib/credutl.h"
#include "utl/utl_vocab.h"
#include "oplog/oplog_internal.h"
#include "oplog/received_entry.h"
#include "live_write_test.h"
#include "vob_standin_test.h"
#include "vobstorlib/domain.h"
#include "vobstorlib/event.h"
#include "vobstorlib/map_db.h"
#include "vobstorlib/map_mode.h"
#include "vobstorlib/obj_perm.h"
#include "vobstorlib/obj_w.h"
#include "vobstorlib/oplog.h"
#include "vobstorlib/procdef.h"
#include "vobstorlib/replica.h"

namespace {

using vob_process::Frame;

// Drives vob_process::run with three step structs (Create, Change and Remove), each giving given,
// arguments, objects, access, apply and fill, through wrappers that pair them with a Write naming
// the module, the operation and the layouts it may log. A live call passes its arguments and a
// null entry. Each replay call here passes null arguments and a received entry, from whose body
// arguments() reads them. The ProcessWrite fixture opens two replicas, relays what the original
// appends and puts the second into replay mode at a chosen last id before each replay. Tests check
// appends, epoch rows, error output and stored values, and other fixtures vary the feature level,
// replication and VOB type.
constexpr vob_read::Module kModule{"vob/acttest", "lib/vob/acttest"};
// Procedure numbers of DB_PROGRAM, used both to count calls through db_calls and to choose the
// call a fault is injected into; the tests expect one kAppend call for each logged write.
constexpr u_int kAppend = 230;
constexpr u_int kSetEpochRowEntry = 226;
constexpr u_int kDomainSetInfo = 269;
// Operation codes: the change records kOpChange with its modify event and the removal hands
// kOpRemove to frame.remove, and the removal test expects it back as the entry's event_op.
constexpr vob_op_t kOpChange = 67;
constexpr vob_op_t kOpRemove = 82;
// Vocabulary word given with the level 7 gate in kChangeFrom7; the gate test expects the refusal
// to name "mkactivity".
constexpr int kWordMkactivity = 406;
// Word carried by the newer creation layout, the one only allowed from level 2.
constexpr int kWordDomainCreate = utl_vocab::k_layout_v4_domain_create;

// Creation: code 100 (older file status) at any level, 152 from level 2.
constexpr vob_process::Layout kCreateLayouts[] = {{VOB_OPLOG_OP_MKDOMAIN_V3}, {VOB_OPLOG_OP_MKDOMAIN, 2, kWordDomainCreate}};
// The change and the removal have one layout each, so a received removal entry handed to
// test_change has no layout there and is refused.
constexpr vob_process::Layout kChangeLayouts[] = {{VOB_OPLOG_OP_MODDOMAIN}};
constexpr vob_process::Layout kRemoveLayouts[] = {{VOB_OPLOG_OP_RMDOMAIN}};
// Each Write pairs the module, the operation name and the layouts to choose from; kChange is
// test_change's default.
const vob_process::Write kCreate{kModule, "test_create", kCreateLayouts};
const vob_process::Write kChange{kModule, "test_change", kChangeLayouts};
const vob_process::Write kRemove{kModule, "test_remove", kRemoveLayouts};
// The change again, behind each gate.
const vob_process::Write kChangeFrom7{kModule, "test_change", kChangeLayouts, 7, kWordMkactivity};
// No level or word, but an operation text: the write is refused outside project VOBs with a
// message naming that text, and the gate cases expect it to pass only on VOB type 2.
const vob_process::Write kChangeInProjectVob{kModule, "test_change", kChangeLayouts, 0, 0, "create test object"};

// A domain object under a name, with its identifier text.
struct Create {
    // Only pointers: on a live call they point at the caller's strings, on replay into the decoded
    // body, so they must stay valid until run returns.
    const char *name;
    const char *id;
    // Zero on a live call and set by new_object; on replay read from the entry, so the copy gets
    // the same oid as the original, which the first test checks.
    tbs_oid_t oid{};
    // Set by new_object; the first test expects the replayed object's master to be origin_, and a
    // replay without an origin fails before anything is written.
    tbs_dbid_t master = 0;
    // Kept in database form; the older layout's logged status is converted into it in arguments().
    tbs_fstat_db_t fstat{};
    // Stays 0 unless obj_create_with_oid is reached; test_create copies it out whatever the
    // status, so a refused creation reads 0.
    tbs_dbid_t made = 0;
    // Set by new_object_owner and handed to fill, which passes it to the oplog status setters.
    bool preserve = false;

    // False whenever either text is null, as in every replay call here.
    bool given() const { return name != nullptr && id != nullptr; }
    // Chooses the union member by body.op: MKDOMAIN's status is already in database form, while
    // any other op is read as the older layout and converted with tbs_fstat_cvt_to_db.
    tbs_status_t arguments(Frame &frame) {
        const vob_oplog_data_t &body = frame.body();
        if (body.op == VOB_OPLOG_OP_MKDOMAIN) {
            oid = body.body.mkdomain.domain_oid;
            name = body.body.mkdomain.name_p;
            id = body.body.mkdomain.domain_id_p;
            fstat = body.body.mkdomain.obj_fstat;
        } else {
            oid = body.body.mkdomain_v3.domain_oid;
            name = body.body.mkdomain_v3.name_p;
            id = body.body.mkdomain_v3.domain_id_p;
            tbs_fstat_cvt_to_db(&body.body.mkdomain_v3.obj_fstat, 0, &fstat);
        }
        return TBS_ST_OK;
    }
    // A creation has no existing object to check or to need access to, so both steps pass.
    tbs_status_t objects(Frame &) { return TBS_ST_OK; }
    tbs_status_t access(Frame &) { return TBS_ST_OK; }
    // Order matters: new_object yields the oid and master, new_object_owner then fills fstat and
    // preserve, the object is created with that oid, and only then is its identifier set on made.
    // Each failure returns at once: tbs statuses through at with the line, database ones through
    // fail_db.
    tbs_status_t apply(Frame &frame, tbs_dbid_t *event) {
        if (const tbs_status_t status = frame.new_object(oid, &oid, &master); status != TBS_ST_OK) return status;
        if (const tbs_status_t status = frame.new_object_owner(master, &fstat, &preserve); status != TBS_ST_OK) {
            return status;
        }
        if (const tbs_status_t status = obj_create_with_oid(frame.vobh(), &oid, name, VOB_MTYPE_DOMAIN, 0, master,
                                                            frame.event(), &fstat, &made, event);
            status != TBS_ST_OK) {
            return frame.at(__LINE__, status);
        }
        // The info struct holds only a pointer to id; the cast is needed because its field is not
        // const.
        const vob_domain_info_t info{const_cast<char *>(id)};
        if (const db_status_t status = db_domain_set_info(frame.dbh(), made, &info); status != DB_OK) {
            return frame.fail_db(status, __LINE__);
        }
        return TBS_ST_OK;
    }
    // body.op is already set to the chosen layout. The newer layout keeps the database-form status
    // via oplog_set_fstat_db, the older one goes through oplog_set_fstat; the level-one test
    // replays the older form. The trailing member is zeroed before the setter fills it.
    tbs_status_t fill(Frame &frame, vob_oplog_data_t &body) {
        vob_vob_h_t vobh = frame.vobh();
        if (body.op == VOB_OPLOG_OP_MKDOMAIN) {
            body.body.mkdomain = {oid, const_cast<char *>(name), const_cast<char *>(id), {}};
            return frame.at(__LINE__, oplog_set_fstat_db(vobh, &fstat, preserve, &body.body.mkdomain.obj_fstat));
        }
        body.body.mkdomain_v3 = {oid, const_cast<char *>(name), const_cast<char *>(id), {}};
        return frame.at(__LINE__, oplog_set_fstat(vobh, &fstat, preserve, &body.body.mkdomain_v3.obj_fstat));
    }
};

// A new identifier for a domain object, set in two procedures: a provisional one, then the
// given one.
struct Change {
    // The domain's dbid: given by a live caller, resolved from the logged oid on replay.
    tbs_dbid_t object;
    // On replay points into the received body.
    const char *id;

    // A live call needs both a nonzero object and an id.
    bool given() const { return object != 0 && id != nullptr; }
    // Reads the id before resolving the oid; if dbid_of fails, its status is returned through at
    // with this line.
    tbs_status_t arguments(Frame &frame) {
        id = frame.body().body.moddomain.domain_id_p;
        return frame.at(__LINE__, frame.dbid_of(frame.body().body.moddomain.domain_oid, &object));
    }
    // Only a domain passes. The tests expect a replayed entry naming the replica object to be
    // refused here, while a live call on it passes unless the module's trace is on.
    tbs_status_t objects(Frame &frame) { return frame.check(__LINE__, object, {VOB_MTYPE_DOMAIN}); }
    tbs_status_t access(Frame &) { return TBS_ST_OK; }
    // Two database procedures in one write: for id "y" it first stores "y.1", then "y".
    // ABrokenConnection fails the write after the first and expects "x" back, so both must go with
    // one transaction. The modify event is recorded last, with kOpChange.
    tbs_status_t apply(Frame &frame, tbs_dbid_t *event) {
        // A local string keeps the provisional text alive for the first call, since info holds
        // only its pointer.
        std::string provisional = std::string(id) + ".1";
        vob_domain_info_t info{provisional.data()};
        if (const db_status_t status = db_domain_set_info(frame.dbh(), object, &info); status != DB_OK) {
            return frame.fail_db(status, __LINE__);
        }
        // The same info is reused, now pointing at the final text.
        info.domain_id = const_cast<char *>(id);
        if (const db_status_t status = db_domain_set_info(frame.dbh(), object, &info); status != DB_OK) {
            return frame.fail_db(status, __LINE__);
        }
        return frame.at(__LINE__, vob_write::record_event(frame.vobh(), object, VOB_EVKIND_MODIFY, kOpChange,
                                                          frame.event(), nullptr, event));
    }
    // Only the final id and the object's oid are logged; a replay rebuilds the provisional step
    // from them in apply.
    tbs_status_t fill(Frame &frame, vob_oplog_data_t &body) {
        body.body.moddomain.domain_id_p = const_cast<char *>(id);
        return frame.at(__LINE__, frame.oid_of(object, &body.body.moddomain.domain_oid));
    }
};

struct Remove {
    // Resolved from the logged oid on replay, given by a live caller.
    tbs_dbid_t object;

    bool given() const { return object != 0; }
    tbs_status_t arguments(Frame &frame) {
        return frame.at(__LINE__, frame.dbid_of(frame.body().body.rmdomain.domain_oid, &object));
    }
    tbs_status_t objects(Frame &frame) { return frame.check(__LINE__, object, {VOB_MTYPE_DOMAIN}); }
    tbs_status_t access(Frame &) { return TBS_ST_OK; }
    // frame.remove destroys the object and records its event; the removal test expects a
    // DESTROY_SUBOBJ event with kOpRemove and a comment holding "Destroyed domain". The texts are
    // static, so they are built on the first call only.
    tbs_status_t apply(Frame &frame, tbs_dbid_t *event) {
        static const vob_process::RemovalTexts texts{_domain_vob_msg_table_adr(), DOMAIN_MSG_DESTROYED,
                                                     DOMAIN_MSG_NOT_AVAILABLE};
        return frame.remove(object, kOpRemove, texts, event);
    }
    // The object is gone by the time fill runs, so its oid comes from frame.removed_oid rather
    // than oid_of.
    tbs_status_t fill(Frame &frame, vob_oplog_data_t &body) {
        body.body.rmdomain.domain_oid = frame.removed_oid();
        return TBS_ST_OK;
    }
};

// A live call gives name and id with a null entry; a replay gives null texts, a null event and the
// received entry.
tbs_status_t test_create(vob_vob_h_t vobh, const char *name, const char *id, const vob_event_info_t *event,
                         const vob_oplog_entry_t *entry, tbs_dbid_t *made) {
    Create steps{name, id};
    const tbs_status_t status = vob_process::run(vobh, kCreate, event, entry, steps);
    *made = steps.made;
    return status;
}

// write defaults to kChange; the gate test passes kChangeFrom7 or kChangeInProjectVob. Replay
// calls pass object 0 and a null id.
tbs_status_t test_change(vob_vob_h_t vobh, tbs_dbid_t object, const char *id, const vob_event_info_t *event,
                         const vob_oplog_entry_t *entry, const vob_process::Write &write = kChange) {
    Change steps{object, id};
    return vob_process::run(vobh, write, event, entry, steps);
}

// Same calling pattern, with object 0 on replay.
tbs_status_t test_remove(vob_vob_h_t vobh, tbs_dbid_t object, const vob_event_info_t *event,
                         const vob_oplog_entry_t *entry) {
    Remove steps{object};
    return vob_process::run(vobh, kRemove, event, entry, steps);
}

using vobtest::error_output;

// Common base adding call counts and reads of a domain's identifier.
class ProcessWriteBase : public vobtest::LiveWriteTest {
protected:
    // Calls to this DB_PROGRAM procedure since the last reset_calls.
    std::uint32_t db_calls(u_int procedure) { return control().calls(DB_PROGRAM, procedure); }

    // The domain's identifier text ("" when it cannot be read).
    std::string id_of(vob_vob_h_t vobh, tbs_dbid_t domain) {
        vob_domain_info_t info{};
        // A failed read and a null identifier both give "", so a test cannot tell them apart from
        // an empty identifier.
        if (domain_get_info(vobh, domain, area_, &info) != TBS_ST_OK || info.domain_id == nullptr) return "";
        return info.domain_id;
    }

};

// The original replica writes; the second replays what the third one exports.
class ProcessWrite : public ProcessWriteBase {
protected:
    // Three replicas: the original writes, the second replays, and the third is the default
    // exporter.
    vobtest::VobOptions vob_options() const override {
        vobtest::VobOptions options;
        options.replicated = true;
        options.two_replicas = true;
        options.third_replica = true;
        options.vob_type = 1;  // domains live in process VOBs
        return options;
    }

    // origin_, exporter_ and local_ are dbids at the second replica, resolved from the replicas'
    // oids, because its epoch rows are keyed by them. relay_ follows what replica(0) appends, and
    // counts are reset so each test starts from zero.
    void SetUp() override {
        ProcessWriteBase::SetUp();
        original_ = open("/vobs/test");
        second_ = open("/vobs/test2");
        ASSERT_EQ(map_obj_oid_to_dbid(second_, &replica(0).replica_oid, &origin_), TBS_ST_OK);
        ASSERT_EQ(map_obj_oid_to_dbid(second_, &replica(2).replica_oid, &exporter_), TBS_ST_OK);
        ASSERT_EQ(map_get_wk_obj(second_, MAP_WKOBJ_LOCAL_REPLICA, &local_), TBS_ST_OK);
        relay_.emplace(host_, replica(0));
        control().reset_calls();
    }

    // Replay mode at the second replica for entries exported by exporter (the third replica
    // unless given), the original's ids up to last already applied.
    void replay_from(vob_oplog_id_t last, const tbs_oid_t *exporter = nullptr) {
        // Sets the local row's entry for the origin to last, so last+1 is the next id admitted;
        // with last 5, id 5 is already applied, 6 is taken and 7 is a gap.
        const vob_epoch_row_entry_t entry{origin_, last};
        ASSERT_EQ(replica_set_epoch_row_entry(second_, local_, &entry, 0), TBS_ST_OK);
        // 1 turns replay mode on; the exporter oid decides which row is written besides the local
        // and origin ones.
        ASSERT_EQ(map_set_replay(second_, 1, exporter != nullptr ? exporter : &replica(2).replica_oid), TBS_ST_OK);
        // Counts then cover only the replay itself.
        control().reset_calls();
    }

    // The id the second replica records for the original one in row's epoch row (0: none).
    vob_oplog_id_t recorded(tbs_dbid_t row) { return oplogtest::recorded_id(host_, replica(1), row, origin_); }

    // A domain made live at the original replica and replayed at the second: its dbid at both.
    void replicated_domain(const char *name, const char *id, tbs_dbid_t *at_original, tbs_dbid_t *at_second) {
        // A live creation, its single entry replayed as the next id, then replay mode turned off
        // so later live writes at the second are allowed.
        ASSERT_EQ(test_create(original_, name, id, &event_, nullptr, at_original), TBS_ST_OK);
        std::vector<oplogtest::ReceivedEntry> sent;
        ASSERT_NO_FATAL_FAILURE(relay_->next(&sent));
        ASSERT_EQ(sent.size(), 1u);
        ASSERT_NO_FATAL_FAILURE(replay_from(sent[0].oplog_id - 1));
        ASSERT_EQ(test_create(second_, nullptr, nullptr, nullptr, sent[0].entry(), at_second), TBS_ST_OK);
        ASSERT_EQ(map_set_replay(second_, 0, nullptr), TBS_ST_OK);
    }

    // The one entry the original replica appended since the last look.
    oplogtest::ReceivedEntry sent_one() {
        // EXPECT rather than ASSERT so a value can still be returned; an empty result gives a
        // default entry, and back() is the newest.
        std::vector<oplogtest::ReceivedEntry> sent;
        relay_->next(&sent);
        EXPECT_EQ(sent.size(), 1u);
        return sent.empty() ? oplogtest::ReceivedEntry{} : sent.back();
    }

    // Opened in SetUp on the original and second replicas.
    vob_vob_h_t original_ = nullptr;
    vob_vob_h_t second_ = nullptr;
    tbs_dbid_t origin_ = 0;    // the original replica, at the second one
    tbs_dbid_t exporter_ = 0;  // the third replica, at the second one
    tbs_dbid_t local_ = 0;     // the second replica itself
    // Optional because it can only be built in SetUp, from host_ and replica(0).
    std::optional<oplogtest::Relay> relay_;
};

// A live creation, change and removal, each replayed in turn at the second replica.
TEST_F(ProcessWrite, CreationChangeAndRemovalReplayAtTheOtherReplicaAsLogged) {
    tbs_dbid_t made = 0;
    ASSERT_EQ(test_create(original_, "d1", "x", &event_, nullptr, &made), TBS_ST_OK);
    // One append for the one logged write.
    EXPECT_EQ(db_calls(kAppend), 1u);
    oplogtest::ReceivedEntry created = sent_one();
    EXPECT_EQ(created.op, VOB_OPLOG_OP_MKDOMAIN) << "the newest layout the feature level allows";
    tbs_oid_t made_oid{};
    ASSERT_EQ(map_obj_get_oid(original_, made, &made_oid), TBS_ST_OK);

    // last is one below the entry's id, so the entry is next in sequence.
    ASSERT_NO_FATAL_FAILURE(replay_from(created.oplog_id - 1));
    tbs_dbid_t copy = 0;
    // The replay call's arguments all come from the entry's body.
    ASSERT_EQ(test_create(second_, nullptr, nullptr, nullptr, created.entry(), &copy), TBS_ST_OK);
    ASSERT_NE(copy, 0u);
    tbs_oid_t copy_oid{};
    ASSERT_EQ(map_obj_get_oid(second_, copy, &copy_oid), TBS_ST_OK);
    EXPECT_TRUE(tbs_oid_eq(&copy_oid, &made_oid)) << "the same object at every replica";
    tbs_dbid_t master = 0;
    ASSERT_EQ(obj_get_master(second_, copy, 1, &master), TBS_ST_OK);
    EXPECT_EQ(master, origin_);
    EXPECT_EQ(id_of(second_, copy), "x");
    // Appended as received, and recorded in the local, exporting and origin rows.
    std::vector<oplogtest::ReceivedEntry> second_log;
    ASSERT_NO_FATAL_FAILURE(oplogtest::read_log(host_, replica(1), &second_log));
    ASSERT_EQ(second_log.size(), 1u);
    EXPECT_EQ(second_log[0].body, created.body);
    EXPECT_EQ(second_log[0].oplog_id, created.oplog_id);
    EXPECT_TRUE(tbs_oid_eq(&second_log[0].replica_oid, &replica(0).replica_oid));
    EXPECT_EQ(recorded(local_), created.oplog_id);
    EXPECT_EQ(recorded(exporter_), created.oplog_id);
    EXPECT_EQ(recorded(origin_), created.oplog_id);

    // The second replica stays in replay mode and its row now holds created's id, so this entry is
    // next without another replay_from.
    ASSERT_EQ(test_change(original_, made, "y", &event_, nullptr), TBS_ST_OK);
    oplogtest::ReceivedEntry changed = sent_one();
    EXPECT_EQ(changed.op, VOB_OPLOG_OP_MODDOMAIN);
    ASSERT_EQ(test_change(second_, 0, nullptr, nullptr, changed.entry()), TBS_ST_OK);
    EXPECT_EQ(id_of(second_, copy), "y");

    ASSERT_EQ(test_remove(original_, made, &event_, nullptr), TBS_ST_OK);
    oplogtest::ReceivedEntry removed = sent_one();
    EXPECT_EQ(removed.op, VOB_OPLOG_OP_RMDOMAIN);
    // The removal's event is on the VOB object, with the destroyed text after the caller's.
    EXPECT_EQ(removed.event_kind, VOB_EVKIND_DESTROY_SUBOBJ);
    EXPECT_EQ(removed.event_op, kOpRemove);
    EXPECT_NE(removed.comment.find("Destroyed domain \"domain:d1@"), std::string::npos) << removed.comment;
    ASSERT_EQ(test_remove(second_, 0, nullptr, removed.entry()), TBS_ST_OK);
    tbs_dbid_t gone = 0;
    // After the replayed removal the oid no longer maps to any object at the second replica.
    EXPECT_EQ(map_obj_oid_to_dbid(second_, &made_oid, &gone), TBS_ST_NOT_FOUND);
    EXPECT_EQ(recorded(local_), removed.oplog_id);
}

// A process definition stored at the original replica is logged once (entry 115) and stored
// under the same identifier where it is replayed; the same entry without its definition (an
// absent optional record) is refused and stores nothing.
TEST_F(ProcessWrite, AStoredDefinitionReplaysUnderItsIdentifier) {
    // A file element with a version on its main branch, the same objects at both replicas.
    tbs_oid_t oids[3] = {};
    // Fresh oids shared by both trees, so the replayed entry names objects the second replica also
    // has.
    for (tbs_oid_t &oid : oids) {
        tbs_uuid_t uuid{};
        tbs_uuid_gen(&uuid);
        tbs_uuid_to_oid(&uuid, &oid);
    }
    // Builds element, branch and version straight in the side's database, so nothing is logged for
    // them.
    const auto tree = [&](const vobtest::TestReplica &side, tbs_dbid_t *version) {
        ASSERT_NO_FATAL_FAILURE(in_database(side, [&](db_db_h_t dbh) {
            tbs_dbid_t element = 0;
            tbs_dbid_t branch = 0;
            ASSERT_EQ(db_obj_create(dbh, &oids[0], VOB_MTYPE_FILE_ELEM, "", 0, 0, nullptr, &element), DB_OK);
            ASSERT_EQ(db_obj_create(dbh, &oids[1], VOB_MTYPE_BRANCH, "", 0, 0, nullptr, &branch), DB_OK);
            ASSERT_EQ(db_elem_sprout_main_branch(dbh, element, branch), DB_OK);
            ASSERT_EQ(db_obj_create(dbh, &oids[2], VOB_MTYPE_VERSION, "", 0, 0, nullptr, version), DB_OK);
            ASSERT_EQ(db_branch_add_ver(dbh, branch, *version, nullptr), DB_OK);
        }));
    };
    tbs_dbid_t version = 0;
    tbs_dbid_t copy = 0;
    ASSERT_NO_FATAL_FAILURE(tree(replica(0), &version));
    ASSERT_NO_FATAL_FAILURE(tree(replica(1), &copy));
    tbs_dbid_t local = 0;
    ASSERT_EQ(map_get_wk_obj(original_, MAP_WKOBJ_LOCAL_REPLICA, &local), TBS_ST_OK);
    // The version is mastered at the original's local replica before the definition is stored.
    ASSERT_NO_FATAL_FAILURE(
        in_database(replica(0), [&](db_db_h_t dbh) { ASSERT_EQ(db_obj_set_master(dbh, version, local), DB_OK); }));

    tbs_uuid_t id{};
    tbs_uuid_gen(&id);
    vob_procdef_rec_t record{};
    // Values checked again after the replay at the second replica.
    record.format_version = 2;
    record.help_text = const_cast<char *>("Default process");
    record.process_flags = 0x1;
    control().reset_calls();
    ASSERT_EQ(procdef_assoc_with_ver(original_, version, &record, &id, &event_, nullptr), TBS_ST_OK);
    EXPECT_EQ(db_calls(kAppend), 1u);
    oplogtest::ReceivedEntry sent = sent_one();
    EXPECT_EQ(sent.op, VOB_OPLOG_OP_SET_PROCDEF);

    ASSERT_NO_FATAL_FAILURE(replay_from(sent.oplog_id - 1));
    {
        // Decodes the sent body, clears its definition pointer and re-encodes it as `without`.
        vob_oplog_data_t decoded{};
        vob_oplog_data_t *body = nullptr;
        ASSERT_EQ(oplog_decode_data(sent.body.data(), static_cast<u_int>(sent.body.size()), &decoded, &body),
                  TBS_ST_OK);
        ASSERT_NE(body->body.set_procdef.procdef, nullptr);
        vob_oplog_data_t bare = *body;
        bare.body.set_procdef.procdef = nullptr;
        char *bytes = nullptr;
        u_int length = 0;
        XDR *stream = nullptr;
        ASSERT_EQ(oplog_encode_data(&bare, &bytes, &length, &stream), TBS_ST_OK);
        oplogtest::ReceivedEntry without = sent;
        // The bytes are copied into `without` before the encode stream that holds them is freed.
        without.body.assign(bytes, length);
        oplog_encode_free(&stream);
        oplog_decode_free(&body);
        hvtest::Messages messages;
        // A replay of the entry without its definition fails with an internal error, stores
        // nothing and leaves the row one below the entry's id.
        EXPECT_EQ(procdef_assoc_with_ver(second_, 0, nullptr, nullptr, nullptr, without.entry()), TBS_ST_FAILED);
        EXPECT_NE(messages.err.find("nternal error"), std::string::npos) << messages.err;
        EXPECT_NE(procdef_fetch_for_ver(second_, copy, nullptr, nullptr), TBS_ST_OK);
        EXPECT_EQ(recorded(local_), sent.oplog_id - 1);
    }
    // The full entry, replayed through vob_oplog_replay_entry, is still next in sequence because
    // the refused one recorded nothing.
    ASSERT_EQ(vob_oplog_replay_entry(second_, const_cast<vob_oplog_entry_t *>(sent.entry()), nullptr, nullptr),
              TBS_ST_OK);
    ASSERT_EQ(map_set_replay(second_, 0, nullptr), TBS_ST_OK);
    tbs_uuid_t stored_id{};
    vob_procdef_rec_t *stored = nullptr;
    ASSERT_EQ(procdef_fetch_for_ver(second_, copy, &stored_id, &stored), TBS_ST_OK);
    EXPECT_EQ(tbs_uuid_cmp(&stored_id, &id), 0);
    EXPECT_EQ(stored->format_version, 2u);
    EXPECT_STREQ(stored->help_text, "Default process");
    EXPECT_EQ(stored->process_flags, 0x1u);
    EXPECT_EQ(procdef_free(second_, stored), TBS_ST_OK);
}

// Each case replays the same change with a different id, or origin, against a row recorded at 5.
TEST_F(ProcessWrite, AdmissionOfReceivedEntries) {
    tbs_dbid_t made = 0;
    tbs_dbid_t copy = 0;
    ASSERT_NO_FATAL_FAILURE(replicated_domain("d1", "x", &made, &copy));
    ASSERT_EQ(test_change(original_, made, "y", &event_, nullptr), TBS_ST_OK);
    oplogtest::ReceivedEntry sent = sent_one();
    // An oid no replica in the fixture has.
    const tbs_oid_t unknown = [] {
        tbs_oid_t oid{};
        std::memset(&oid, 0x99, sizeof oid);
        return oid;
    }();
    // status and message are the expected outcome; applied says whether the new id is stored and
    // an append made.
    struct Case {
        const char *what;
        vob_oplog_id_t last;  // recorded for the origin before
        vob_oplog_id_t id;
        bool unknown_origin;
        tbs_status_t status;
        const char *message;  // the whole error output
        bool applied;
        vob_oplog_id_t recorded_after;
    };
    // Traced with last 5: id 5 is already applied, 7 reports the gap against 6, id 0 is applied
    // without moving the row, and 6 is applied and recorded.
    const Case cases[] = {
        {"already applied", 5, 5, false, TBS_ST_OPLOG_APPLIED, "", false, 5},
        {"a gap", 5, 7, false, TBS_ST_FAILED,
         "Nonsequential oplog ids detected: expected this oplog id to be 6.\n"
         "The previous oplog id from the replica is 5.\n",
         false, 5},
        {"unknown origin", 5, 6, true, TBS_ST_OPLOG_NO_REPLICA, "", false, 5},
        {"no id", 5, 0, false, TBS_ST_OK, "", true, 5},
        {"the next id", 5, 6, false, TBS_ST_OK, "", true, 6},
    };
    for (const Case &c : cases) {
        // Each case first sets the copy back to "x" with a live write outside replay mode, so "y"
        // shows that the replay applied.
        ASSERT_EQ(test_change(second_, copy, "x", &event_, nullptr), TBS_ST_OK) << c.what;
        ASSERT_NO_FATAL_FAILURE(replay_from(c.last));
        oplogtest::ReceivedEntry entry = sent;
        entry.oplog_id = c.id;
        if (c.unknown_origin) entry.replica_oid = unknown;
        hvtest::Messages messages;
        EXPECT_EQ(test_change(second_, 0, nullptr, nullptr, entry.entry()), c.status) << c.what;
        // error_output gives the expected form of a whole message; an empty message means no
        // output at all.
        EXPECT_EQ(messages.err, c.message[0] == '\0' ? "" : error_output(c.message)) << c.what;
        EXPECT_EQ(db_calls(kAppend), c.applied ? 1u : 0u) << c.what;
        EXPECT_EQ(id_of(second_, copy), c.applied ? "y" : "x") << c.what;
        EXPECT_EQ(recorded(local_), c.recorded_after) << c.what;
        // The refused origin's oid is kept for the caller to read.
        if (c.unknown_origin) {
            tbs_oid_t missing{};
            oplog_get_missing_oid(&missing);
            EXPECT_TRUE(tbs_oid_eq(&missing, &unknown)) << c.what;
        }
        // Leaves replay mode so the next case's live write is not refused.
        ASSERT_EQ(map_set_replay(second_, 0, nullptr), TBS_ST_OK);
    }
}

// With the origin as the exporter, the origin's row is written once. Writing into a replica's
// row its own entry also writes the local row: three writes, against four with another
// exporter.
TEST_F(ProcessWrite, AnOriginThatExportsItsOwnEntriesHasItsRowWrittenOnce) {
    // The creation is relayed by the third replica; the first change is exported by the origin
    // itself.
    tbs_dbid_t made = 0;
    tbs_dbid_t copy = 0;
    ASSERT_NO_FATAL_FAILURE(replicated_domain("d1", "x", &made, &copy));
    ASSERT_EQ(test_change(original_, made, "y", &event_, nullptr), TBS_ST_OK);
    oplogtest::ReceivedEntry sent = sent_one();
    // The origin is given as exporter, so its row is also the exporter's row.
    ASSERT_NO_FATAL_FAILURE(replay_from(sent.oplog_id - 1, &replica(0).replica_oid));
    ASSERT_EQ(test_change(second_, 0, nullptr, nullptr, sent.entry()), TBS_ST_OK);
    EXPECT_EQ(db_calls(kSetEpochRowEntry), 3u);
    EXPECT_EQ(recorded(local_), sent.oplog_id);
    EXPECT_EQ(recorded(origin_), sent.oplog_id);
    EXPECT_EQ(recorded(exporter_), sent.oplog_id - 1) << "the third replica exported only the creation";

    ASSERT_EQ(test_change(original_, made, "z", &event_, nullptr), TBS_ST_OK);
    sent = sent_one();
    // The next change goes back to the default exporter, so that row is written separately.
    ASSERT_NO_FATAL_FAILURE(replay_from(sent.oplog_id - 1));
    ASSERT_EQ(test_change(second_, 0, nullptr, nullptr, sent.entry()), TBS_ST_OK);
    EXPECT_EQ(db_calls(kSetEpochRowEntry), 4u);
    EXPECT_EQ(recorded(exporter_), sent.oplog_id);
}

// Replayed entries are checked whatever the tracing: a code the write has no layout for, a
// body of another code than the entry's and an object of another kind are refused before
// anything is written. A live write checks the kind only while failure tracing is on.
TEST_F(ProcessWrite, ReplayedEntriesAreCheckedForCodeAndKindWithoutTracing) {
    // The checks of a replayed entry, with tracing off, then the live check with tracing on.
    tbs_dbid_t made = 0;
    tbs_dbid_t copy = 0;
    ASSERT_NO_FATAL_FAILURE(replicated_domain("d1", "x", &made, &copy));
    tbs_dbid_t replica_object = 0;
    // A well-known object of another kind than domain, used to make a change entry that names it.
    ASSERT_EQ(map_get_wk_obj(original_, MAP_WKOBJ_LOCAL_REPLICA, &replica_object), TBS_ST_OK);
    {
        // Live and untraced, the replica object is taken as it is given.
        hvtest::Messages messages;
        EXPECT_EQ(test_change(original_, replica_object, "z", &event_, nullptr), TBS_ST_OK);
        EXPECT_EQ(messages.err, "");
    }
    // The entry of the change made on the replica object.
    oplogtest::ReceivedEntry mistyped = sent_one();
    ASSERT_EQ(test_remove(original_, made, &event_, nullptr), TBS_ST_OK);
    oplogtest::ReceivedEntry removal = sent_one();
    // Keeps the removal body but is labelled with the change's code.
    oplogtest::ReceivedEntry miscoded = removal;
    miscoded.op = VOB_OPLOG_OP_MODDOMAIN;  // a removal's body under the change's code

    struct Case {
        const char *what;
        oplogtest::ReceivedEntry entry;
        tbs_status_t status;
        const char *message;
    };
    // Each message is searched for rather than compared whole.
    const Case cases[] = {
        {"a code without a layout", removal, TBS_ST_FAILED, "Internal error"},
        {"a body of another code", miscoded, TBS_ST_INVALID_ARG, "test_change"},
        {"an object of another kind", mistyped, TBS_ST_FAILED,
         "Operation \"test_change\" not supported for object of type \"replica\"."},
    };
    // Cases are copied, so each entry() reads from its own copy.
    for (Case c : cases) {
        ASSERT_NO_FATAL_FAILURE(replay_from(c.entry.oplog_id - 1));
        hvtest::Messages messages;
        EXPECT_EQ(test_change(second_, 0, nullptr, nullptr, c.entry.entry()), c.status) << c.what;
        EXPECT_NE(messages.err.find(c.message), std::string::npos) << c.what << ": " << messages.err;
        EXPECT_EQ(db_calls(kAppend), 0u) << c.what;
        EXPECT_EQ(db_calls(kDomainSetInfo), 0u) << c.what;
        // Nothing is applied, so the row stays one below each entry's id.
        EXPECT_EQ(recorded(local_), c.entry.oplog_id - 1) << c.what;
        ASSERT_EQ(map_set_replay(second_, 0, nullptr), TBS_ST_OK);
    }
    // None of the three replays reached the copy.
    EXPECT_EQ(id_of(second_, copy), "x");

    // Tracing is turned on for the module only around this call, and off before the checks.
    imsg_set_trace(kModule.tag, 1);
    hvtest::Messages messages;
    EXPECT_EQ(test_change(original_, replica_object, "z", &event_, nullptr), TBS_ST_FAILED);
    imsg_set_trace(kModule.tag, 0);
    EXPECT_NE(messages.err.find("Operation \"test_change\" not supported for object of type \"replica\"."),
              std::string::npos)
        << messages.err;
}

// A creation replayed from an entry without an origin has no master to give the object.
TEST_F(ProcessWrite, ANewObjectWithoutAnOriginIsRefusedBeforeAnyWrite) {
    // Strips the origin and id from a creation entry before replaying it.
    tbs_dbid_t made = 0;
    ASSERT_EQ(test_create(original_, "d1", "x", &event_, nullptr, &made), TBS_ST_OK);
    oplogtest::ReceivedEntry sent = sent_one();
    // Without an origin replica no master can be given to the object.
    sent.replica_oid = TBS_OID_NULL;
    sent.oplog_id = 0;
    // With id 0 the entry is not checked against the row.
    ASSERT_NO_FATAL_FAILURE(replay_from(0));
    hvtest::Messages messages;
    tbs_dbid_t copy = 0;
    EXPECT_EQ(test_create(second_, nullptr, nullptr, nullptr, sent.entry(), &copy), TBS_ST_FAILED);
    EXPECT_NE(messages.err.find("Internal error"), std::string::npos) << messages.err;
    EXPECT_EQ(copy, 0u);
    EXPECT_EQ(db_calls(kAppend), 0u);
    tbs_oid_t oid{};
    ASSERT_EQ(map_obj_get_oid(original_, made, &oid), TBS_ST_OK);
    tbs_dbid_t found = 0;
    // The refused creation left no object at the second replica.
    EXPECT_EQ(map_obj_oid_to_dbid(second_, &oid, &found), TBS_ST_NOT_FOUND);
}

// A live write at a replica in replay mode is refused.
TEST_F(ProcessWrite, ALiveWriteDuringReplayIsRefusedAndChangesNothing) {
    tbs_dbid_t made = 0;
    tbs_dbid_t copy = 0;
    ASSERT_NO_FATAL_FAILURE(replicated_domain("d1", "x", &made, &copy));
    // Replay mode with last 0 at the second replica.
    ASSERT_NO_FATAL_FAILURE(replay_from(0));
    hvtest::Messages messages;
    EXPECT_EQ(test_change(second_, copy, "y", &event_, nullptr), TBS_ST_FAILED);
    EXPECT_NE(messages.err.find("Can not store a _new_ oplog entry during replay.\nNew operation is \""),
              std::string::npos)
        << messages.err;
    EXPECT_EQ(db_calls(kAppend), 0u);
    EXPECT_EQ(id_of(second_, copy), "x");
}

// A communication fault during the change's procedures closes the session and rolls the whole
// write back.
TEST_F(ProcessWrite, ABrokenConnectionOnTheSecondProcedureAbortsTheWrite) {
    tbs_dbid_t made = 0;
    ASSERT_EQ(test_create(original_, "d1", "x", &event_, nullptr, &made), TBS_ST_OK);
    // Fails a later kDomainSetInfo call with DB_COMM_FAILURE, so the write breaks after its
    // provisional id was set.
    control().inject(standin::Fault::status(DB_PROGRAM, kDomainSetInfo, DB_COMM_FAILURE, 2));
    {
        hvtest::Messages messages;
        EXPECT_NE(test_change(original_, made, "y", &event_, nullptr), TBS_ST_OK);
    }
    // The session is closed and no transaction is left open.
    EXPECT_EQ(original_->db_session, nullptr) << "the broken session is closed";
    EXPECT_EQ(map_db_trans_in_progress(original_), 0);
    control().clear_faults();
    EXPECT_EQ(id_of(original_, made), "x") << "the first procedure's change went with the transaction";
    std::vector<oplogtest::ReceivedEntry> sent;
    relay_->next(&sent);
    // The failed change logged nothing.
    EXPECT_EQ(sent.size(), 1u) << "only the creation's entry";
}

// An unlogged inner write commits with its caller's transaction, logs nothing, and goes when
// that transaction is aborted.
TEST_F(ProcessWrite, AnUnloggedInnerWriteGoesWithTheTransactionAroundIt) {
    // An unlogged write inside an outer transaction, then alone, then failing.
    tbs_dbid_t made = 0;
    ASSERT_EQ(test_create(original_, "d1", "x", &event_, nullptr, &made), TBS_ST_OK);
    // An unlogged write that checks the object's kind and sets its identifier through the level's
    // handle.
    const auto set_id = [&](const char *id) {
        return vob_process::unlogged(original_, kModule, "test_set_id", [&](vob_read::Level &level) -> tbs_status_t {
            if (const tbs_status_t status =
                    vob_process::check_traced(original_, kModule, "test_set_id", __LINE__, made, {VOB_MTYPE_DOMAIN});
                status != TBS_ST_OK) {
                return status;
            }
            const vob_domain_info_t info{const_cast<char *>(id)};
            const db_status_t db_status = db_domain_set_info(level.dbh(), made, &info);
            return db_status == DB_OK ? TBS_ST_OK : level.fail_db(db_status, __LINE__);
        });
    };
    control().reset_calls();
    db_db_h_t outer = nullptr;
    // Outer transaction opened directly on the original.
    ASSERT_EQ(map_db_start_trans(original_, DB_AREA_MAIN, DB_INTENT_WRITE, &outer), TBS_ST_OK);
    ASSERT_EQ(set_id("y"), TBS_ST_OK);
    // Inside the outer transaction the unlogged level did not commit by itself.
    EXPECT_EQ(map_db_trans_in_progress(original_), 1) << "the inner level only counted";
    // Aborting the outer transaction takes the inner change with it.
    ASSERT_EQ(map_db_abort_trans(original_, &outer), TBS_ST_OK);
    EXPECT_EQ(id_of(original_, made), "x");

    // Alone, the unlogged write commits on its own and appends nothing.
    ASSERT_EQ(set_id("z"), TBS_ST_OK);
    EXPECT_EQ(id_of(original_, made), "z");
    EXPECT_EQ(db_calls(kAppend), 0u);

    // Fails the first kDomainSetInfo call with DB_ERROR.
    control().inject(standin::Fault::status(DB_PROGRAM, kDomainSetInfo, DB_ERROR, 1));
    hvtest::Messages messages;
    EXPECT_NE(set_id("w"), TBS_ST_OK);
    // The failing unlogged write leaves no transaction open, and the stored id is still "z".
    EXPECT_EQ(map_db_trans_in_progress(original_), 0);
    control().clear_faults();
    EXPECT_EQ(id_of(original_, made), "z");
}

// Runs the ProcessWrite tests with the feature level switched to 1.
class ProcessWriteLevelOne : public ProcessWrite {
protected:
    // Below level 2 only the older creation layout is allowed.
    std::map<std::string, std::string> switches() const override { return {{"db.feature_level", "1"}}; }
};

// Below level 2 a live creation logs the older layout, whose owner and group travel as POSIX
// ids, and the other replica creates the object from it.
TEST_F(ProcessWriteLevelOne, TheLayoutOfALiveWriteFollowsTheFeatureLevel) {
    tbs_dbid_t made = 0;
    tbs_dbid_t copy = 0;
    ASSERT_NO_FATAL_FAILURE(replicated_domain("d1", "x", &made, &copy));
    std::vector<oplogtest::ReceivedEntry> second_log;
    ASSERT_NO_FATAL_FAILURE(oplogtest::read_log(host_, replica(1), &second_log));
    ASSERT_EQ(second_log.size(), 1u);
    EXPECT_EQ(second_log[0].op, VOB_OPLOG_OP_MKDOMAIN_V3);
    EXPECT_EQ(id_of(second_, copy), "x");
}

// A single process VOB without replication.
class ProcessWriteUnreplicated : public ProcessWriteBase {
protected:
    vobtest::VobOptions vob_options() const override {
        vobtest::VobOptions options;
        options.vob_type = 1;
        return options;
    }
};

// Neither a live creation nor a received change appends to a log.
TEST_F(ProcessWriteUnreplicated, NothingIsLoggedInEitherForm) {
    vob_vob_h_t vobh = open("/vobs/test");
    tbs_dbid_t made = 0;
    ASSERT_EQ(test_create(vobh, "d1", "x", &event_, nullptr, &made), TBS_ST_OK);
    // A received change of it, as a replica would send it.
    vob_oplog_data_t body{};
    body.op = VOB_OPLOG_OP_MODDOMAIN;
    ASSERT_EQ(map_obj_get_oid(vobh, made, &body.body.moddomain.domain_oid), TBS_ST_OK);
    body.body.moddomain.domain_id_p = const_cast<char *>("y");
    char *bytes = nullptr;
    u_int length = 0;
    XDR *stream = nullptr;
    ASSERT_EQ(oplog_encode_data(&body, &bytes, &length, &stream), TBS_ST_OK);
    oplogtest::ReceivedEntry sent;
    sent.op = VOB_OPLOG_OP_MODDOMAIN;
    sent.body.assign(bytes, length);
    oplog_encode_free(&stream);
    sent.replica_oid = replica(0).replica_oid;
    // The received change is applied without an append.
    ASSERT_EQ(test_change(vobh, 0, nullptr, nullptr, sent.entry()), TBS_ST_OK);
    EXPECT_EQ(id_of(vobh, made), "y");
    EXPECT_EQ(db_calls(kAppend), 0u);
}

// The gates: a write that needs feature level 7 and one that needs a project VOB, on VOBs
// of feature level 6 and 7 and of the three VOB types.
struct GateCase {
    // Expected status of each gated change on a VOB of this feature level and type.
    int feature_level;
    int vob_type;
    tbs_status_t level_gate;
    tbs_status_t project_gate;
};

// Each parameter opens a VOB of its feature level and type.
class ProcessWriteGates : public ProcessWriteBase, public ::testing::WithParamInterface<GateCase> {
protected:
    vobtest::VobOptions vob_options() const override {
        vobtest::VobOptions options;
        options.feature_level = GetParam().feature_level;
        options.vob_type = GetParam().vob_type;
        return options;
    }
};

// Each gate either passes or refuses without changing the stored id.
TEST_P(ProcessWriteGates, RefuseBeforeAnyChange) {
    const GateCase &c = GetParam();
    vob_vob_h_t vobh = open("/vobs/test");
    int level = 0;
    ASSERT_EQ(map_get_feature_level(vobh, &level), TBS_ST_OK);
    EXPECT_EQ(level, c.feature_level);
    int type = -1;
    ASSERT_EQ(map_get_vob_type(vobh, &type), TBS_ST_OK);
    EXPECT_EQ(type, c.vob_type);
    // A domain put in through the database: an ordinary VOB has no writes that make one.
    tbs_dbid_t made = 0;
    // No oid given; the object is made directly in the database.
    ASSERT_NO_FATAL_FAILURE(in_database(replica(0), [&](db_db_h_t dbh) {
        ASSERT_EQ(db_obj_create(dbh, nullptr, VOB_MTYPE_DOMAIN, "d1", 0, 0, nullptr, &made), DB_OK);
        const vob_domain_info_t info{const_cast<char *>("x")};
        ASSERT_EQ(db_domain_set_info(dbh, made, &info), DB_OK);
    }));
    {
        hvtest::Messages messages;
        // Level gate with kChangeFrom7.
        EXPECT_EQ(test_change(vobh, made, "y", &event_, nullptr, kChangeFrom7), c.level_gate);
        EXPECT_EQ(messages.err,
                  c.level_gate == TBS_ST_OK
                      ? ""
                      : error_output("Operation \"mkactivity\" not valid while VOB feature level is less than 7.\n"));
    }
    {
        hvtest::Messages messages;
        // Project VOB gate with kChangeInProjectVob.
        EXPECT_EQ(test_change(vobh, made, "z", &event_, nullptr, kChangeInProjectVob), c.project_gate);
        EXPECT_EQ(messages.err, c.project_gate == TBS_ST_OK
                                    ? ""
                                    : error_output("Operation \"create test object\" not valid on non-PFL project VOBs.\n"));
    }
    // Each passing change overwrites the id, so the last one that passed wins: {7, 1} passes the
    // level gate only and leaves "y".
    const char *expected = c.project_gate == TBS_ST_OK ? "z" : c.level_gate == TBS_ST_OK ? "y" : "x";
    EXPECT_EQ(id_of(vobh, made), expected);
}

// Level 6 ordinary VOB refused by both gates, level 7 type 1 refused only by the project gate,
// level 9 type 2 refused by neither.
INSTANTIATE_TEST_SUITE_P(LevelsAndTypes, ProcessWriteGates,
                         ::testing::Values(GateCase{6, 0, TBS_ST_FEATURE_LEVEL_LOW, TBS_ST_FAILED},
                                           GateCase{7, 1, TBS_ST_OK, TBS_ST_FAILED},
                                           GateCase{9, 2, TBS_ST_OK, TBS_ST_OK}));

}  // namespace
