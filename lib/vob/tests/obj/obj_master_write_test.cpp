// Mastership changes: refusals, the generated comment and log entry of a local change, the
// replay of that entry, branch types (blockers, the default flag), requests for mastership
// (enabled at a replica, denied, handed over), and the modmaster flag.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dbwirelib/db_admin_procs.h"
#include "dbwirelib/db_checkout_procs.h"
#include "dbwirelib/db_object_procs.h"
#include "dbwirelib/db_transaction_procs.h"
#include "dbwirelib/db_trigger_procs.h"
#include "dbwirelib/db_type_procs.h"
#include "dbwirelib/db_version_procs.h"
#include "event_comments.h"
#include "hvtest/messages.h"
#include "live_write_test.h"
#include "oplog/received_entry.h"
#include "obj/replicated_object_fixture.h"
#include "oplog/two_replicas.h"
#include "vobstorlib/ob.h"
#include "vobstorlib/obj_perm.h"
#include "vobstorlib/obj_w.h"
#include "vobstorlib/ver.h"
#include "vobstorlib/vob_obj_w.h"

namespace {

using ::testing::EndsWith;
using ::testing::HasSubstr;
using vobtest::error_output;

// Flag masks read back through flag(): kReqmasterEnabled on a replica, kDenied on a branch,
// kDeniedInstances on a branch type.
constexpr vob_object_flags_t kReqmasterEnabled = 0x400000;
constexpr vob_object_flags_t kDenied = 0x200000;
constexpr vob_object_flags_t kDeniedInstances = 0x400000;

// Helpers that read state back from a replica, each flushing its cache first so a write made just
// before is seen.
class ObjMasterWrite : public vobtest::ReplicatedObject {
protected:
    tbs_dbid_t master(vob_vob_h_t vobh, tbs_dbid_t object) {
        tbs_dbid_t replica = 0;
        EXPECT_EQ(map_master_cache_action(vobh, MAP_CACHE_FLUSH), TBS_ST_OK);
        // Raw read (1), so an object under default mastership reports 0 instead of its type's
        // master.
        EXPECT_EQ(obj_get_master(vobh, object, 1, &replica), TBS_ST_OK);
        return replica;
    }
    // The chmaster codes (55, 75, 217) the original logged since the relay last looked.
    std::vector<oplogtest::ReceivedEntry> chmaster_entries(oplogtest::Relay &relay) {
        std::vector<oplogtest::ReceivedEntry> entries;
        // next hands over every entry the relay has received since it last looked. Calling this
        // once and dropping the result skips all earlier entries, so a test counts only what it
        // causes itself.
        relay.next(&entries);
        std::erase_if(entries, [](const oplogtest::ReceivedEntry &e) { return e.op != 55 && e.op != 75 && e.op != 217; });
        return entries;
    }
    bool flag(vob_vob_h_t vobh, tbs_dbid_t object, vob_object_flags_t which) {
        // Flushing makes a flag written in another transaction, or in another VOB, visible to
        // obj_get_flag.
        EXPECT_EQ(map_objflags_cache_action(vobh, MAP_CACHE_FLUSH), TBS_ST_OK);
        int on = 0;
        EXPECT_EQ(obj_get_flag(vobh, object, which, &on), TBS_ST_OK);
        return on != 0;
    }
};

// At the original: a branch type "bt" mastered there, and branches of it made on demand.
class BranchMastership : public ObjMasterWrite {
protected:
    void SetUp() override {
        ObjMasterWrite::SetUp();
        write([&](db_db_h_t dbh) {
            // Each step runs only if the ones before succeeded, so the first failing status is the
            // one returned and the transaction's check reports it.
            db_status_t status = db_obj_create(dbh, nullptr, VOB_MTYPE_BRANCH_TYPE, "bt", 0, 0, nullptr, &type_);
            if (status == DB_OK) status = db_type_set_info(dbh, type_, 2, 0, "");
            if (status == DB_OK) status = db_obj_set_master(dbh, type_, original_local_);
            return status;
        });
    }
    // Hides the base write: opens a write transaction on original_, runs call inside it, and ends
    // it. It then flushes the master cache so obj_get_master sees masters just written.
    template <class Call>
    void write(Call call) {
        db_db_h_t dbh = nullptr;
        ASSERT_EQ(map_db_start_trans(original_, DB_AREA_MAIN, DB_INTENT_WRITE, &dbh), TBS_ST_OK);
        ASSERT_EQ(call(dbh), DB_OK);
        ASSERT_EQ(map_db_end_trans(original_, &dbh), TBS_ST_OK);
        ASSERT_EQ(map_master_cache_action(original_, MAP_CACHE_FLUSH), TBS_ST_OK);
    }
    // A branch of "bt" with its version 0 (into *zero when given), on an element of its own
    // whose main branch holds version 0; all mastered by the original save the branch, which
    // master gives (0: default mastership).
    tbs_dbid_t branch(tbs_dbid_t master, tbs_dbid_t *zero = nullptr) {
        tbs_dbid_t made = 0;
        write([&](db_db_h_t dbh) {
            db_dbid_t main_type = 0;
            db_dbid_t element = 0;
            db_dbid_t main = 0;
            db_dbid_t main_zero = 0;
            db_dbid_t branch_zero = 0;
            // The counter gives each element its own name: the first call makes "e1", the second
            // "e2".
            const std::string name = "e" + std::to_string(++elements_);
            // The well-known object under 3 serves as the type of the element's main branch.
            db_status_t status = db_get_wk_obj(dbh, 3, &main_type);
            if (status == DB_OK) {
                status = db_obj_create(dbh, nullptr, VOB_MTYPE_FILE_ELEM, name.c_str(), 0, 0, nullptr, &element);
            }
            if (status == DB_OK) status = db_obj_create(dbh, nullptr, VOB_MTYPE_BRANCH, "", main_type, 0, nullptr, &main);
            if (status == DB_OK) status = db_elem_sprout_main_branch(dbh, element, main);
            if (status == DB_OK) status = db_obj_create(dbh, nullptr, VOB_MTYPE_VERSION, nullptr, 0, 0, nullptr, &main_zero);
            if (status == DB_OK) status = db_branch_add_ver(dbh, main, main_zero, nullptr);
            if (status == DB_OK) status = db_ver_set_ver_num(dbh, main_zero, 0);
            if (status == DB_OK) status = db_obj_create(dbh, nullptr, VOB_MTYPE_BRANCH, "", type_, 0, nullptr, &made);
            if (status == DB_OK) status = db_ver_sprout_branch(dbh, main_zero, made);
            if (status == DB_OK) status = db_obj_create(dbh, nullptr, VOB_MTYPE_VERSION, nullptr, 0, 0, nullptr, &branch_zero);
            if (status == DB_OK) status = db_branch_add_ver(dbh, made, branch_zero, nullptr);
            if (status == DB_OK) status = db_ver_set_ver_num(dbh, branch_zero, 0);
            // Everything made here is mastered by the original. The new branch's master is set
            // last and alone, so passing 0 leaves only the branch under default mastership.
            for (const db_dbid_t object : {element, main, main_zero, branch_zero}) {
                if (status == DB_OK) status = db_obj_set_master(dbh, object, original_local_);
            }
            if (status == DB_OK) status = db_obj_set_master(dbh, made, master);
            // Written even if a step failed, in which case it may hold 0.
            if (zero != nullptr) *zero = branch_zero;
            return status;
        });
        return made;
    }
    // A checkout on branch made by its master, in a view of its own.
    void check_out(tbs_dbid_t branch) {
        write([&](db_db_h_t dbh) {
            // A fresh uuid per call gives every checkout its own view, so several checkouts can
            // exist at once.
            tbs_uuid_t uuid{};
            tbs_uuid_gen(&uuid);
            db_dbid_t view = 0;
            db_dbid_t version = 0;
            db_dbid_t checkout = 0;
            tbs_boolean_t created = 0;
            db_status_t status = db_view_create(dbh, &uuid, "viewhost", "/views/co.vws", &view, &created);
            if (status == DB_OK) status = db_obj_create(dbh, nullptr, VOB_MTYPE_VERSION, nullptr, 0, 0, nullptr, &version);
            if (status == DB_OK) status = db_branch_add_ver(dbh, branch, version, nullptr);
            // The new version carries the checked-out number, and db_ckout_create then ties
            // version, branch and view together as one outstanding checkout.
            if (status == DB_OK) status = db_ver_set_ver_num(dbh, version, VER_NUM_CHECKEDOUT);
            if (status == DB_OK) status = db_obj_set_master(dbh, version, original_local_);
            if (status == DB_OK) status = db_ckout_create(dbh, version, branch, 0, view, 1, 0, &checkout);
            return status;
        });
    }
    void lock(tbs_dbid_t object) {
        // Lock info with a zero first field and last field and no text, which is enough for
        // db_obj_set_lock to record a lock on the object.
        vob_lock_info_t info{0, nullptr, 0};
        write([&](db_db_h_t dbh) { return db_obj_set_lock(dbh, object, &info, 0); });
    }

    tbs_dbid_t type_ = 0;
    int elements_ = 0;
};

TEST_F(ObjMasterWrite, AChangeIsRecordedLoggedAndReplayed) {
    {
        hvtest::Messages messages;
        // Naming the current master as the new one is refused with the message below.
        EXPECT_EQ(obj_set_master(original_, object_, original_local_, &event_, 0, 0, nullptr), TBS_ST_FAILED);
        EXPECT_EQ(messages.err, error_output("New master replica is the same as the old one.\n"));
    }
    // Created and drained after the refusal, so the single entry counted below belongs to the
    // change alone.
    oplogtest::Relay relay(host_, replica(0));
    std::vector<oplogtest::ReceivedEntry> skipped;
    relay.next(&skipped);
    ASSERT_EQ(vob_obj_set_master(original_, object_, second_at_original_, 0, 0, nullptr, &event_), TBS_ST_OK);
    EXPECT_EQ(master(original_, object_), second_at_original_);
    // The change writes its own event comment, naming the old and new replicas.
    EXPECT_EQ(vobtest::event_comments(original_, object_).front(),
              "Changed master replica from \"original\" to \"replica2\".");
    std::vector<oplogtest::ReceivedEntry> received;
    relay.next(&received);
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].op, 217u);

    tbs_dbid_t second_local = 0;
    ASSERT_EQ(map_get_wk_obj(second_, MAP_WKOBJ_LOCAL_REPLICA, &second_local), TBS_ST_OK);
    // Replay mode names the original's replica as the source of the entries about to be applied at
    // the second.
    ASSERT_EQ(map_set_replay(second_, 1, &replica(0).replica_oid), TBS_ST_OK);
    vob_oplog_entry_t *change = const_cast<vob_oplog_entry_t *>(received[0].entry());
    EXPECT_EQ(vob_oplog_replay_entry(second_, change, nullptr, nullptr), TBS_ST_OK);
    // The entry names replica2, which at the second VOB is its own local replica.
    EXPECT_EQ(master(second_, second_object_), second_local);
    // Passing the already-applied entry straight to obj_set_master reports it as applied rather
    // than changing anything again.
    EXPECT_EQ(obj_set_master(second_, 0, 0, nullptr, 0, 0, received[0].entry()), TBS_ST_OPLOG_APPLIED);
    // Replaying the same entry a second time is still accepted.
    EXPECT_EQ(vob_oplog_replay_entry(second_, change, nullptr, nullptr), TBS_ST_OK);
    EXPECT_EQ(vobtest::event_comments(second_, second_object_).front(),
              "Changed master replica from \"original\" to \"replica2\".")
        << "the received event's comment, nothing generated";
    // Replay mode is switched off again before the second VOB is used normally.
    ASSERT_EQ(map_set_replay(second_, 0, nullptr), TBS_ST_OK);

    // Now mastered elsewhere: the modmaster flag cannot be set here.
    hvtest::Messages messages;
    EXPECT_EQ(obj_set_mod_master(original_, object_, 0, 1), TBS_ST_FAILED);
    EXPECT_FALSE(messages.err.empty()) << "1001 means reported";
}

TEST_F(ObjMasterWrite, TheDefaultFlagMustNameTheLocalReplica) {
    hvtest::Messages messages;
    // The sixth argument asks for default mastership, which only the local replica may grant. The
    // request is refused and the master is left alone.
    EXPECT_EQ(obj_set_master(original_, object_, second_at_original_, &event_, 0, 1, nullptr), TBS_ST_INVALID_ARG);
    EXPECT_EQ(master(original_, object_), original_local_);
}

TEST_F(ObjMasterWrite, TheModmasterFlagOnAnObjectMasteredHere) {
    ASSERT_EQ(obj_set_mod_master(original_, object_, 0, 1), TBS_ST_OK);
    int flag = 0;
    // The flag is read back under mask 0x2000000 and must now be set.
    ASSERT_EQ(obj_get_flag(original_, object_, 0x2000000, &flag), TBS_ST_OK);
    EXPECT_NE(flag, 0);
}

TEST_F(ObjMasterWrite, EnablingRequestsAtAReplica) {
    ASSERT_EQ(vob_obj_enable_reqmaster_replica(original_, original_local_, 1, &event_), TBS_ST_OK);
    EXPECT_EQ(vobtest::event_comments(original_, original_local_).front(), "Enable requests for mastership.");
    const std::size_t events = vobtest::event_comments(original_, original_local_).size();
    // Enabling what is already enabled returns EXISTS and must not add an event, so the comment
    // count stays the same.
    EXPECT_EQ(vob_obj_enable_reqmaster_replica(original_, original_local_, 1, &event_), TBS_ST_EXISTS);
    EXPECT_EQ(vobtest::event_comments(original_, original_local_).size(), events) << "no event";
    ASSERT_EQ(vob_obj_enable_reqmaster_replica(original_, original_local_, 0, &event_), TBS_ST_OK);
    EXPECT_EQ(vobtest::event_comments(original_, original_local_).front(), "Disable requests for mastership.");
}

TEST_F(BranchMastership, OutstandingCheckoutsAndLocksOfDefaultMasteredBranchesBlockTheTypeUnlessForced) {
    // Two default-mastered branches, one checked out and one locked, plus an explicitly mastered
    // branch that is also checked out.
    check_out(branch(0));
    lock(branch(0));
    const tbs_dbid_t explicit_branch = branch(original_local_);
    check_out(explicit_branch);
    {
        hvtest::Messages messages;
        // Without force (fifth argument 0) the type change is refused with TBS_ST_1038, and one
        // message is given per kind of blocker: checkouts, then locks.
        EXPECT_EQ(obj_set_master(original_, type_, second_at_original_, &event_, 0, 0, nullptr), TBS_ST_1038);
        // Objects made straight in the database have no creator: the access check logs that first.
        EXPECT_THAT(messages.err,
                    EndsWith(error_output("Branch type \"bt\" has branches (with default mastership) that have "
                                          "outstanding checkouts.\n") +
                             error_output("Branch type \"bt\" has at least one locked branch (with default "
                                          "mastership).\n")));
    }
    EXPECT_EQ(master(original_, type_), original_local_);
    {
        hvtest::Messages messages;
        // An explicitly mastered branch is blocked by its own checkout in the same way.
        EXPECT_EQ(obj_set_master(original_, explicit_branch, second_at_original_, &event_, 0, 0, nullptr),
                  TBS_ST_1038);
        EXPECT_THAT(messages.err, HasSubstr("\" has outstanding checkouts.\n"));
    }
    // Only silences the force runs below, whose output the test does not check.
    hvtest::Messages quiet;
    // Forcing (fifth argument 1) changes the type's master despite the checkouts and the lock.
    ASSERT_EQ(obj_set_master(original_, type_, second_at_original_, &event_, 1, 0, nullptr), TBS_ST_OK);
    EXPECT_EQ(master(original_, type_), second_at_original_);
    ASSERT_EQ(obj_set_master(original_, explicit_branch, second_at_original_, &event_, 1, 0, nullptr), TBS_ST_OK);
    EXPECT_EQ(master(original_, explicit_branch), second_at_original_);
}

TEST_F(BranchMastership, TheDefaultFlagOnATypeMovesOnlyTheBranchesTheReplicaMasters) {
    // Four branches: two mastered by the original, one by default, and one mastered by the second
    // replica.
    const tbs_dbid_t mine[] = {branch(original_local_), branch(original_local_)};
    const tbs_dbid_t by_default = branch(0);
    const tbs_dbid_t elsewhere = branch(second_at_original_);
    oplogtest::Relay relay(host_, replica(0));
    (void)chmaster_entries(relay);
    const std::size_t type_events = vobtest::event_comments(original_, type_).size();

    hvtest::Messages messages;  // the access check's complaints about objects without a creator
    // With the default flag on a type, the branches of that type mastered by the original are
    // moved to default mastership. Each of those branches records a comment, and the type keeps
    // its own master.
    ASSERT_EQ(obj_set_master(original_, type_, original_local_, &event_, 0, 1, nullptr), TBS_ST_OK);
    for (const tbs_dbid_t branch : mine) {
        EXPECT_EQ(master(original_, branch), 0u);
        EXPECT_EQ(vobtest::event_comments(original_, branch).front(),
                  "Changed master replica from \"original\" to \"default\".");
    }
    EXPECT_EQ(master(original_, by_default), 0u);
    // A branch mastered by another replica is not touched.
    EXPECT_EQ(master(original_, elsewhere), second_at_original_);
    EXPECT_EQ(master(original_, type_), original_local_) << "the type keeps its master";
    const std::vector<std::string> type_comments = vobtest::event_comments(original_, type_);
    // The type gets exactly one new event.
    ASSERT_EQ(type_comments.size(), type_events + 1) << "the type records the change, unlogged";
    EXPECT_EQ(type_comments.front(), "Changed master replica from \"original\" to \"default\".");
    // Two entries, one for each branch the original mastered. The branch already under default
    // mastership adds none, and the type adds none.
    EXPECT_EQ(chmaster_entries(relay).size(), 2u) << "one per branch, none for the type";
}

// Requests for mastership: enabled at the original, a branch of "bt" asked for by the second.
class RequestedMastership : public BranchMastership {
protected:
    void SetUp() override {
        BranchMastership::SetUp();
        // Requests must be enabled at the original replica before any can be granted there.
        ASSERT_EQ(obj_enable_reqmaster_replica(original_, original_local_, 1, &event_), TBS_ST_OK);
        // The asked-for branch is mastered by the original, and zero_ receives its version 0.
        asked_ = branch(original_local_, &zero_);
    }
    tbs_dbid_t asked_ = 0;
    tbs_dbid_t zero_ = 0;  // its version 0
};

TEST_F(RequestedMastership, ARequestForAVersionHandsOverItsBranchWithEventAndEntry) {
    oplogtest::Relay relay(host_, replica(0));
    (void)chmaster_entries(relay);
    int out = -1;
    // The request names version zero_, not the branch. The master of the branch holding that
    // version, asked_, moves to the second replica, with an event and one chmaster entry.
    ASSERT_EQ(vob_obj_req_master_genl(original_, zero_, second_at_original_, 7, &event_, nullptr, &out), TBS_ST_OK);
    EXPECT_EQ(out, 0);
    EXPECT_EQ(master(original_, asked_), second_at_original_);
    EXPECT_EQ(vobtest::event_comments(original_, asked_).front(),
              "Reqmaster changed master replica from \"original\" to \"replica2\".");
    const std::vector<oplogtest::ReceivedEntry> entries = chmaster_entries(relay);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].op, 217u);
    // Asking again for what the second already masters is refused as already master.
    EXPECT_EQ(obj_req_master(original_, asked_, second_at_original_, &event_, &out), TBS_ST_ALREADY_MASTER);
}

TEST_F(RequestedMastership, ARefusedRequestChangesNothing) {
    // Denying requests on asked_ itself.
    ASSERT_EQ(obj_deny_reqmaster(original_, asked_, 1, 0, &event_), TBS_ST_OK);
    int out = -1;
    // A denied request returns TBS_ST_1039 and reports 0 through out.
    EXPECT_EQ(obj_req_master(original_, asked_, second_at_original_, &event_, &out), TBS_ST_1039);
    EXPECT_EQ(out, 0);
    obj_reqmaster_check_t report{};
    // The general form returns TBS_ST_FAILED, and its report shows the check was completed and
    // that the object level failed.
    EXPECT_EQ(obj_req_master_genl(original_, asked_, second_at_original_, &event_, &report, &out), TBS_ST_FAILED);
    EXPECT_EQ(report.done, 1);
    EXPECT_EQ(report.object_denied, OBJ_REQMASTER_FAILS);
    EXPECT_EQ(master(original_, asked_), original_local_);
    // The refusal leaves no transaction open.
    EXPECT_EQ(map_db_trans_in_progress(original_), 0);

    hvtest::Messages messages;
    // Without an event the request is refused as an invalid argument before anything else.
    EXPECT_EQ(vob_obj_req_master_genl(original_, asked_, second_at_original_, 0, nullptr, nullptr, &out),
              TBS_ST_INVALID_ARG)
        << "no event";
}

TEST_F(RequestedMastership, DenyingAndAllowingRequests) {
    ASSERT_EQ(vob_obj_deny_reqmaster(original_, asked_, 1, 0, &event_), TBS_ST_OK);
    EXPECT_TRUE(flag(original_, asked_, kDenied));
    EXPECT_EQ(vobtest::event_comments(original_, asked_).front(), "Deny requests for mastership.");
    const std::size_t events = vobtest::event_comments(original_, asked_).size();
    // Denying again returns EXISTS and records no event.
    EXPECT_EQ(vob_obj_deny_reqmaster(original_, asked_, 1, 0, &event_), TBS_ST_EXISTS);
    EXPECT_EQ(vobtest::event_comments(original_, asked_).size(), events) << "no event";
    ASSERT_EQ(vob_obj_deny_reqmaster(original_, asked_, 0, 0, &event_), TBS_ST_OK);
    EXPECT_FALSE(flag(original_, asked_, kDenied));
    EXPECT_EQ(vobtest::event_comments(original_, asked_).front(), "Allow requests for mastership.");

    {
        hvtest::Messages messages;
        // The instances form applies only to types, so asking it of a branch is refused.
        EXPECT_EQ(vob_obj_deny_reqmaster(original_, asked_, 1, 1, &event_), TBS_ST_INVALID_ARG)
            << "instances of a branch";
        EXPECT_EQ(vob_obj_deny_reqmaster(original_, object_, 1, 0, &event_), TBS_ST_INVALID_ARG) << "a label type";
    }
    // The refused calls above did not set the flag.
    EXPECT_FALSE(flag(original_, asked_, kDenied));

    // The type's instances need no mastership here; the type itself does.
    write([&](db_db_h_t dbh) { return db_obj_set_master(dbh, type_, second_at_original_); });
    // Denying requests for the type itself needs its mastership here, so it fails with
    // TBS_ST_NOT_MASTER.
    EXPECT_EQ(vob_obj_deny_reqmaster(original_, type_, 1, 0, &event_), TBS_ST_NOT_MASTER);
    // Denying for its instances does not need that mastership, and succeeds.
    ASSERT_EQ(vob_obj_deny_reqmaster(original_, type_, 1, 1, &event_), TBS_ST_OK);
    EXPECT_TRUE(flag(original_, type_, kDeniedInstances));
    EXPECT_EQ(vobtest::event_comments(original_, type_).front(),
              "Deny requests for mastership for all instances of this type.");
}

TEST_F(RequestedMastership, AnUnprivilegedCallerIsRefusedSilently) {
    // The caller loses privilege, and the VOB owner becomes 4242. The cached owner is cleared so
    // the next check reads the new owner.
    credutl_set_privileged_override(0);
    control().set_personality("vobsvr.owner", "4242");
    map_clear_vob_owner(original_);
    {
        hvtest::Messages messages;
        // Both changes are refused as not privileged and print nothing.
        EXPECT_EQ(vob_obj_enable_reqmaster_replica(original_, original_local_, 0, &event_), TBS_ST_NOT_PRIVILEGED);
        EXPECT_EQ(vob_obj_deny_reqmaster(original_, asked_, 1, 0, &event_), TBS_ST_NOT_PRIVILEGED);
        EXPECT_EQ(messages.err, "");
    }
    // The owner switch is emptied and the cache cleared again, so flag() below runs as before.
    control().set_personality("vobsvr.owner", "");
    map_clear_vob_owner(original_);
    // The refused calls changed nothing: the replica stays enabled from SetUp, and asked_ stays
    // allowed.
    EXPECT_TRUE(flag(original_, original_local_, kReqmasterEnabled));
    EXPECT_FALSE(flag(original_, asked_, kDenied));
}

// With the administrative VOB "other" defining the global branch type "GBT", whose local copy
// the original holds.
class GlobalBranchType : public RequestedMastership {
protected:
    // Turns on the second, administrative VOB "other" for this fixture.
    vobtest::VobOptions vob_options() const override {
        vobtest::VobOptions options = RequestedMastership::vob_options();
        options.other_vob = true;
        return options;
    }
    void SetUp() override {
        RequestedMastership::SetUp();
        constexpr int kWkGlobalDefinition = 24;
        const vobtest::TestReplica &other = replica(2);
        tbs_oid_t global_oid{};
        tbs_oid_t local_oid{};
        // Makes a branch type "GBT" in holder's database with the given flags, and returns its
        // dbid and oid.
        const auto brtype = [&](const vobtest::TestReplica &holder, vob_object_flags_t flags, tbs_dbid_t *dbid,
                                tbs_oid_t *oid) {
            ASSERT_NO_FATAL_FAILURE(in_database(holder, [&](db_db_h_t dbh) {
                ASSERT_EQ(db_obj_create(dbh, nullptr, VOB_MTYPE_BRANCH_TYPE, "GBT", 0, 0, nullptr, dbid), DB_OK);
                ASSERT_EQ(db_obj_set_info(dbh, *dbid, flags), DB_OK);
                ASSERT_EQ(db_obj_get_oid(dbh, *dbid, oid), DB_OK);
            }));
        };
        // The global type lives in the other VOB with flags 0x4000, and the original's local copy
        // carries 0x8000.
        ASSERT_NO_FATAL_FAILURE(brtype(other, 0x4000, &global_, &global_oid));
        ASSERT_NO_FATAL_FAILURE(brtype(replica(0), 0x8000, &local_copy_, &local_oid));
        // Links the local copy to the global definition through the hyperlink kind numbered by
        // kWkGlobalDefinition.
        ASSERT_NO_FATAL_FAILURE(
            hlink(kWkGlobalDefinition, replica(0), vob_oid_, local_oid, other, other_vob_oid_, global_oid));
        // Opened only after the hyperlink exists.
        other_ = open_other_vob();
    }
    tbs_dbid_t global_ = 0;      // in the other VOB
    tbs_dbid_t local_copy_ = 0;  // at the original
    vob_vob_h_t other_ = nullptr;
};

TEST_F(GlobalBranchType, DenyingTheInstancesOfALocalCopyWritesTheGlobalType) {
    // The instances flag is written on the global type in the other VOB, with the event there, and
    // the local copy stays unflagged.
    ASSERT_EQ(vob_obj_deny_reqmaster(original_, local_copy_, 1, 1, &event_), TBS_ST_OK);
    EXPECT_TRUE(flag(other_, global_, kDeniedInstances));
    EXPECT_FALSE(flag(original_, local_copy_, kDeniedInstances));
    EXPECT_EQ(vobtest::event_comments(other_, global_).front(),
              "Deny requests for mastership for all instances of this type.");
    // Both VOBs must be left with no open transaction.
    EXPECT_EQ(map_db_trans_in_progress(original_), 0);
    EXPECT_EQ(map_db_trans_in_progress(other_), 0);
    // The flag already set on the global type makes a repeat return EXISTS.
    EXPECT_EQ(vob_obj_deny_reqmaster(original_, local_copy_, 1, 1, &event_), TBS_ST_EXISTS);
}

// The test VOB at feature level 8, where a change is logged as 75.
class ObjMasterWriteLevel8 : public ObjMasterWrite {
protected:
    vobtest::VobOptions vob_options() const override {
        vobtest::VobOptions options = ObjMasterWrite::vob_options();
        options.feature_level = 8;
        return options;
    }
};

TEST_F(ObjMasterWriteLevel8, AV4EntryIsRefusedAndAV3EntryApplied) {
    oplogtest::Relay relay(host_, replica(0));
    (void)chmaster_entries(relay);
    // At this level the change is logged under 75, so the relay must report exactly one such
    // entry.
    ASSERT_EQ(obj_set_master(original_, object_, second_at_original_, &event_, 0, 0, nullptr), TBS_ST_OK);
    std::vector<oplogtest::ReceivedEntry> entries = chmaster_entries(relay);
    ASSERT_EQ(entries.size(), 1u);
    ASSERT_EQ(entries[0].op, 75u);
    // A copy of the entry with only its op changed to 217.
    oplogtest::ReceivedEntry v4 = entries[0];
    v4.op = 217;

    ASSERT_EQ(map_set_replay(second_, 1, &replica(0).replica_oid), TBS_ST_OK);
    {
        hvtest::Messages messages;
        // The second refuses the 217 form as feature level too low. Its message names "v4
        // chmaster" and contains 9.
        EXPECT_EQ(obj_set_master(second_, 0, 0, nullptr, 0, 0, v4.entry()), TBS_ST_FEATURE_LEVEL_LOW);
        EXPECT_THAT(messages.err, HasSubstr("\"v4 chmaster\""));
        EXPECT_THAT(messages.err, HasSubstr("9"));
    }
    // The same entry under its logged op 75 applies, and the second's object becomes mastered by
    // its own local replica.
    EXPECT_EQ(obj_set_master(second_, 0, 0, nullptr, 0, 0, entries[0].entry()), TBS_ST_OK);
    ASSERT_EQ(map_set_replay(second_, 0, nullptr), TBS_ST_OK);
    tbs_dbid_t second_local = 0;
    ASSERT_EQ(map_get_wk_obj(second_, MAP_WKOBJ_LOCAL_REPLICA, &second_local), TBS_ST_OK);
    EXPECT_EQ(master(second_, second_object_), second_local);
}

}  // namespace
