// Checkout and uncheckout on a replicated VOB: the entries they log by feature level, their
// replay at the second replica, and the pending state of a branch.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "branch/checkin_do.h"
#include "branch/checkout_fixture.h"
#include "dbwirelib/db_derived_procs.h"
#include "dbwirelib/db_object_procs.h"
#include "dbwirelib/dbrpc.h"
#include "hvtest/messages.h"
#include "oplog/oplog_internal.h"
#include "oplog/received_entry.h"
#include "vobstorlib/do.h"
#include "vobstorlib/elem.h"
#include "vobstorlib/event.h"
#include "vobstorlib/hlink_w.h"
#include "vobstorlib/obj.h"
#include "vobstorlib/obj_perm.h"
#include "vobstorlib/obj_w.h"
#include "vobstorlib/oplog.h"
#include "vobstorlib/replica.h"

namespace {

// Checkout fixture on a replicated VOB with two replicas. The second replica holds a copy of the
// element, its main branch and versions 0 and 1 under the same oids, and entries logged at the
// first are replayed there.
class BranchReplica : public branchtest::CheckoutTest {
protected:
    vobtest::VobOptions vob_options() const override {
        vobtest::VobOptions options = CheckoutTest::vob_options();
        options.replicated = true;
        options.two_replicas = true;
        return options;
    }

    // The base SetUp must run first to create the VOB and its objects. The second replica's
    // handle, its dbid for the original replica and its own dbid are then read before mirroring.
    // Resetting the calls last makes counts begin at the test body.
    void SetUp() override {
        CheckoutTest::SetUp();
        vob_vob_h_t &second = keep();
        ASSERT_EQ(map_vobtag_to_vobh("/vobs/test2", 0, &second), TBS_ST_OK);
        second_ = second;
        // origin_ is the original replica's dbid as the second replica knows it, found through
        // replica 0's oid.
        ASSERT_EQ(map_obj_oid_to_dbid(second_, &replica(0).replica_oid, &origin_), TBS_ST_OK);
        ASSERT_EQ(map_get_wk_obj(second_, MAP_WKOBJ_LOCAL_REPLICA, &local_), TBS_ST_OK);
        ASSERT_NO_FATAL_FAILURE(mirror_main());
        // The relay reads replica 0's log; sent() returns what it appended since the last read.
        relay_.emplace(host_, replica(0));
        control().reset_calls();
    }

    // The element with its main branch and versions 0 and 1 at the second replica, under the
    // identifiers they have at the original.
    void mirror_main() {
        tbs_dbid_t main_type = 0;
        ASSERT_EQ(map_get_wk_obj(second_, kWkMainBranchType, &main_type), TBS_ST_OK);
        element2_ = mirror(element_, VOB_MTYPE_FILE_ELEM, "hello.c", 0);
        write_at(second_, [&](db_db_h_t dbh) { return db_obj_set_fstat_db(dbh, element2_, &element_fstat_); });
        main2_ = mirror(main_, VOB_MTYPE_BRANCH, "", main_type);
        write_at(second_, [&](db_db_h_t dbh) { return db_elem_sprout_main_branch(dbh, element2_, main2_); });
        vob_ver_num_t number = 0;
        // number is incremented after each copy, so v0_'s copy gets version number 0 and v1_'s
        // copy gets 1.
        for (const tbs_dbid_t version : {v0_, v1_}) {
            const tbs_dbid_t copy = mirror(version, VOB_MTYPE_VERSION, "", 0);
            write_at(second_, [&](db_db_h_t dbh) { return db_branch_add_ver(dbh, main2_, copy, nullptr); });
            write_at(second_, [&](db_db_h_t dbh) { return db_ver_set_ver_num(dbh, copy, number); });
            ++number;
        }
    }
    // Creates an object at the second replica with the oid the object has at the original, and
    // returns its dbid there.
    tbs_dbid_t mirror(tbs_dbid_t object, vob_mtype_t mtype, const char *name, tbs_dbid_t type) {
        const tbs_oid_t oid = oid_of(vobh_, object);
        tbs_dbid_t made = 0;
        write_at(second_, [&](db_db_h_t dbh) { return db_obj_create(dbh, &oid, mtype, name, type, 0, nullptr, &made); });
        return made;
    }
    // A branch type mastered by the original replica, known at both: the original's, and the
    // second replica's in *copy.
    tbs_dbid_t mirrored_branch_type(const char *name, tbs_dbid_t *copy) {
        // The type is mastered by the original at both replicas: its master is the local replica
        // at the original and origin_ at the second.
        const tbs_dbid_t type = branch_type(name);
        *copy = mirror(type, VOB_MTYPE_BRANCH_TYPE, name, 0);
        write_at(second_, [&](db_db_h_t dbh) { return db_type_set_info(dbh, *copy, 2, 0, ""); });
        tbs_dbid_t local = 0;
        EXPECT_EQ(map_get_wk_obj(vobh_, MAP_WKOBJ_LOCAL_REPLICA, &local), TBS_ST_OK);
        write([&](db_db_h_t dbh) { return db_obj_set_master(dbh, type, local); });
        write_at(second_, [&](db_db_h_t dbh) { return db_obj_set_master(dbh, *copy, origin_); });
        return type;
    }
    static tbs_oid_t oid_of(vob_vob_h_t vobh, tbs_dbid_t object) {
        tbs_oid_t oid{};
        EXPECT_EQ(map_obj_get_oid(vobh, object, &oid), TBS_ST_OK);
        return oid;
    }

    // Replay mode at the second replica, the original's ids up to last already applied.
    void replay_from(vob_oplog_id_t last) {
        // Records last as the original's newest applied id at the second replica, then turns
        // replay mode on for the original. Callers pass an entry's id minus 1 so that entry is the
        // next in sequence.
        const vob_epoch_row_entry_t entry{origin_, last};
        ASSERT_EQ(replica_set_epoch_row_entry(second_, local_, &entry, 0), TBS_ST_OK);
        ASSERT_EQ(map_set_replay(second_, 1, &replica(0).replica_oid), TBS_ST_OK);
    }

    // The entries the original replica appended since the last look.
    std::vector<oplogtest::ReceivedEntry> sent() {
        std::vector<oplogtest::ReceivedEntry> entries;
        relay_->next(&entries);
        return entries;
    }

    // A checkout of main at the original replica and its uncheckout: the checked-out
    // version's oid and the two entries sent.
    void checkout_and_back(tbs_oid_t *version_oid, std::vector<oplogtest::ReceivedEntry> *entries) {
        // The checkout is unreserved and the uncheckout has srfm 0, so exactly two entries are
        // expected: the checkout and the uncheckout.
        tbs_dbid_t version = 0;
        ASSERT_EQ(checkout(main_, fresh_uuid_, 0, false, &version), TBS_ST_OK);
        *version_oid = oid_of(vobh_, version);
        ASSERT_EQ(branch_uncheckout(vobh_, main_, 0, &fresh_uuid_, "v1", &event_, nullptr), TBS_ST_OK);
        *entries = sent();
        ASSERT_EQ(entries->size(), 2u);
    }

    // Every caller argument is zero or null, so only the received entry drives the checkout at the
    // second replica.
    tbs_status_t replay_checkout(oplogtest::ReceivedEntry &entry, tbs_dbid_t *version) {
        return branch_checkout(second_, 0, nullptr, nullptr, nullptr, 0, 0, nullptr, 0, nullptr, 0, entry.entry(),
                               version);
    }
    // The entry replayed at the second replica through the replay driver.
    tbs_status_t through_driver(oplogtest::ReceivedEntry &entry) {
        // The driver takes a non-const entry, so const is cast away.
        return vob_oplog_replay_entry(second_, const_cast<vob_oplog_entry_t *>(entry.entry()), nullptr, nullptr);
    }
    tbs_status_t replay_uncheckout(oplogtest::ReceivedEntry &entry) {
        return branch_uncheckout(second_, 0, 0, nullptr, nullptr, nullptr, entry.entry());
    }

    static vob_oplog_data_t decoded(const oplogtest::ReceivedEntry &entry) {
        vob_oplog_data_t body{};
        vob_oplog_data_t *held = nullptr;
        EXPECT_EQ(oplog_decode_data(entry.body.data(), static_cast<u_int>(entry.body.size()), &body, &held),
                  TBS_ST_OK);
        oplog_decode_free(&held);
        return body;
    }

    // The master replica recorded for the object (a checked-out version has one only when
    // its branch is mastered elsewhere).
    static tbs_dbid_t recorded_master(vob_vob_h_t vobh, tbs_dbid_t object) {
        // Reads the master directly from the database in a read transaction, which it ends before
        // returning.
        db_db_h_t token = nullptr;
        EXPECT_EQ(map_db_start_trans(vobh, DB_AREA_MAIN, DB_INTENT_READ, &token), TBS_ST_OK);
        db_dbid_t master = 0;
        EXPECT_EQ(db_obj_get_master(token, object, &master), DB_OK);
        EXPECT_EQ(map_db_end_trans(vobh, &token), TBS_ST_OK);
        return master;
    }
    // Returns only the flag bits in mask, e.g. mask kPending | kHere with only kPending set gives
    // kPending.
    int flags(vob_vob_h_t vobh, tbs_dbid_t object, vob_object_flags_t mask) {
        vob_object_flags_t all = 0;
        EXPECT_EQ(map_obj_get_flags(vobh, object, &all), TBS_ST_OK);
        return static_cast<int>(all & mask);
    }

    // Version 0 with version 1's file status and the main branches without one, then a branch
    // of type feature from version 0.
    void branch_from_v0(tbs_dbid_t feature, tbs_dbid_t *branch) {
        // Version 0 gets version 1's file status and both main branches lose theirs before the
        // branch is made from v0_. Messages captures the error text so that a failure prints it.
        set_fstat(v0_, v1_fstat_);
        set_fstat(main_, tbs_fstat_db_t{});
        const tbs_fstat_db_t none{};
        write_at(second_, [&](db_db_h_t dbh) { return db_obj_set_fstat_db(dbh, main2_, &none); });
        hvtest::Messages messages;
        ASSERT_EQ(elem_create_branch(vobh_, element_, v0_, feature, &event_, nullptr, 1, 1, nullptr, 0, 0, branch),
                  TBS_ST_OK)
            << messages.err;
    }

    // The second replica's handle, set in SetUp.
    vob_vob_h_t second_ = nullptr;
    tbs_dbid_t origin_ = 0;  // the original replica, at the second one
    tbs_dbid_t local_ = 0;   // the second replica itself
    tbs_dbid_t element2_ = 0;
    tbs_dbid_t main2_ = 0;
    // Optional because the relay can be built only after SetUp has the replica.
    std::optional<oplogtest::Relay> relay_;
};

// A reserved checkout logs one checkout entry with a checkout event. Replayed once, it makes the
// same version at the second replica; replayed again, it answers TBS_ST_OPLOG_APPLIED and writes
// 0.
TEST_F(BranchReplica, ACheckoutLogsOneEntryThatReplaysAsTheSameCheckoutOnce) {
    tbs_dbid_t version = 0;
    ASSERT_EQ(checkout(main_, fresh_uuid_, 0, true, &version), TBS_ST_OK);
    std::vector<oplogtest::ReceivedEntry> entries = sent();
    ASSERT_EQ(entries.size(), 1u);
    oplogtest::ReceivedEntry &entry = entries[0];
    EXPECT_EQ(entry.op, VOB_OPLOG_OP_CHECKOUT);
    EXPECT_TRUE(entry.has_event);
    EXPECT_EQ(entry.event_kind, VOB_EVKIND_CHECKOUT);

    ASSERT_NO_FATAL_FAILURE(replay_from(entry.oplog_id - 1));
    tbs_dbid_t copy = 0;
    {
        hvtest::Messages messages;
        ASSERT_EQ(replay_checkout(entry, &copy), TBS_ST_OK) << messages.err;
    }
    const tbs_oid_t made = oid_of(vobh_, version);
    const tbs_oid_t copied = oid_of(second_, copy);
    EXPECT_TRUE(tbs_oid_eq(&made, &copied)) << "the same version at both replicas";
    ver_ckout_info_t info{};
    ASSERT_EQ(ver_get_ckout_info(second_, copy, &info), TBS_ST_OK);
    EXPECT_EQ(info.branch, main2_);
    EXPECT_EQ(info.reserved, 1);
    // The predecessor is version 1, the newest on main before the checkout.
    EXPECT_EQ(info.pred_ver_num, 1u);
    EXPECT_STREQ(info.view_host, "h1");
    EXPECT_STREQ(info.view_stg_path, "/p1");
    EXPECT_EQ(tbs_uuid_cmp(&info.view_uuid, &fresh_uuid_), 0);
    std::vector<oplogtest::ReceivedEntry> stored;
    // The replay appended the entry to the second replica's log with the same body it arrived
    // with.
    ASSERT_NO_FATAL_FAILURE(oplogtest::read_log(host_, replica(1), &stored));
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].body, entry.body);

    EXPECT_EQ(replay_checkout(entry, &copy), TBS_ST_OPLOG_APPLIED);
    EXPECT_EQ(copy, 0u);
}

// The uncheckout entry carries the checked-out version's oid and srfm 0, with no event. Replaying
// it after the checkout removes the version at the second replica, and replaying it again answers
// TBS_ST_OPLOG_APPLIED.
TEST_F(BranchReplica, AnUncheckoutLogsTheVersionWithoutAnEventAndReplays) {
    tbs_oid_t version_oid{};
    std::vector<oplogtest::ReceivedEntry> entries;
    ASSERT_NO_FATAL_FAILURE(checkout_and_back(&version_oid, &entries));
    oplogtest::ReceivedEntry &removal = entries[1];
    EXPECT_EQ(removal.op, VOB_OPLOG_OP_UNCHECKOUT);
    EXPECT_FALSE(removal.has_event) << "its event list holds 0";
    const vob_oplog_data_t body = decoded(removal);
    EXPECT_TRUE(tbs_oid_eq(&body.body.uncheckout.ckout_ver_oid, &version_oid));
    EXPECT_EQ(body.body.uncheckout.srfm, 0);

    // Starting one before the checkout's id makes the checkout due first and then the uncheckout.
    ASSERT_NO_FATAL_FAILURE(replay_from(entries[0].oplog_id - 1));
    tbs_dbid_t copy = 0;
    ASSERT_EQ(replay_checkout(entries[0], &copy), TBS_ST_OK);
    {
        hvtest::Messages messages;
        ASSERT_EQ(replay_uncheckout(removal), TBS_ST_OK) << messages.err;
    }
    tbs_dbid_t gone = 0;
    EXPECT_EQ(map_obj_oid_to_dbid(second_, &version_oid, &gone), TBS_ST_NOT_FOUND);
    EXPECT_EQ(replay_uncheckout(removal), TBS_ST_OPLOG_APPLIED);
}

// A received uncheckout whose version is unknown here, or known but not checked out: 1028,
// with the missing object remembered (for the second, the null identifier ending in 1).
TEST_F(BranchReplica, AnUncheckoutOfNoCheckoutHereIsAMissingObject) {
    tbs_oid_t version_oid{};
    std::vector<oplogtest::ReceivedEntry> entries;
    ASSERT_NO_FATAL_FAILURE(checkout_and_back(&version_oid, &entries));
    // Starting one before the uncheckout skips the checkout, so the version is unknown at the
    // second replica and its oid is the one remembered.
    ASSERT_NO_FATAL_FAILURE(replay_from(entries[1].oplog_id - 1));
    EXPECT_EQ(replay_uncheckout(entries[1]), TBS_ST_OPLOG_NO_REPLICA);
    tbs_oid_t missing{};
    oplog_get_missing_oid(&missing);
    EXPECT_TRUE(tbs_oid_eq(&missing, &version_oid));

    // The version now exists but is not checked out. The status is the same, the remembered oid is
    // the null one ending in 1, and the object stays.
    tbs_dbid_t plain = 0;
    write_at(second_, [&](db_db_h_t dbh) {
        return db_obj_create(dbh, &version_oid, VOB_MTYPE_VERSION, "", 0, 0, nullptr, &plain);
    });
    EXPECT_EQ(replay_uncheckout(entries[1]), TBS_ST_OPLOG_NO_REPLICA);
    oplog_get_missing_oid(&missing);
    tbs_oid_t marker{};
    marker.bytes[sizeof marker.bytes - 1] = 1;
    EXPECT_TRUE(tbs_oid_eq(&missing, &marker));
    EXPECT_EQ(map_obj_oid_to_dbid(second_, &version_oid, &plain), TBS_ST_OK) << "nothing deleted";
}

// A checkout made while the branch waits for mastership carries the pending bits; replayed
// elsewhere it is pending but not made there. An srfm uncheckout ends the branch's pending
// state and says so in its entry only when there was one. A reserved checkout replayed
// where a pending checkout holds the branch becomes unreserved and non-mastered.
TEST_F(BranchReplica, PendingCheckoutsAndTheirReplay) {
    // Setting the pending flag on main before the checkout makes the new version carry both
    // pending bits and the entry mark pending 1.
    constexpr vob_object_flags_t kPending = BRANCH_FLAG_PENDING_RESERVED;
    constexpr vob_object_flags_t kHere = BRANCH_FLAG_PENDING_HERE;
    ASSERT_EQ(obj_set_flag(vobh_, main_, kPending, 1), TBS_ST_OK);
    tbs_dbid_t version = 0;
    ASSERT_EQ(checkout(main_, fresh_uuid_, 0, true, &version), TBS_ST_OK);
    EXPECT_EQ(flags(vobh_, version, kPending | kHere), static_cast<int>(kPending | kHere));
    std::vector<oplogtest::ReceivedEntry> pending = sent();
    ASSERT_EQ(pending.size(), 1u);
    EXPECT_EQ(decoded(pending[0]).body.checkout.pending, 1);

    ASSERT_NO_FATAL_FAILURE(replay_from(pending[0].oplog_id - 1));
    tbs_dbid_t holder = 0;
    ASSERT_EQ(replay_checkout(pending[0], &holder), TBS_ST_OK);
    // At the second replica the copy keeps only the pending bit, not the one meaning pending here,
    // and main2_ is left unflagged.
    EXPECT_EQ(flags(second_, holder, kPending | kHere), static_cast<int>(kPending));
    EXPECT_EQ(flags(second_, main2_, kPending), 0) << "the branch waits only at the original";
    // Replay mode at the second replica is turned off until the reserved checkout is replayed
    // further down.
    ASSERT_EQ(map_set_replay(second_, 0, nullptr), TBS_ST_OK);

    struct Case {
        const char *name;
        bool pending;
    };
    // The first case undoes the pending checkout. The second case checks out anew after the flag
    // is gone and undoes that. Both pass srfm 1, but the entry records 1 only in the first case.
    const Case cases[] = {{"pending branch", true}, {"branch no longer pending", false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.pending) {
            // The entry from this checkout is drained so that the next read holds only the
            // uncheckout.
            ASSERT_EQ(checkout(main_, fresh_uuid_, 0, false, &version), TBS_ST_OK);
            (void)sent();
        }
        ASSERT_EQ(branch_uncheckout(vobh_, main_, 1, &fresh_uuid_, "v1", &event_, nullptr), TBS_ST_OK);
        EXPECT_EQ(flags(vobh_, main_, kPending), 0);
        std::vector<oplogtest::ReceivedEntry> removal = sent();
        ASSERT_EQ(removal.size(), 1u);
        EXPECT_EQ(decoded(removal[0]).body.uncheckout.srfm, c.pending ? 1 : 0);
    }

    // The pending checkout still holds main at the second replica.
    tbs_uuid_t view{};
    tbs_uuid_gen(&view);
    ASSERT_EQ(checkout(main_, view, 0, true, &version), TBS_ST_OK);
    std::vector<oplogtest::ReceivedEntry> reserved = sent();
    ASSERT_EQ(reserved.size(), 1u);
    EXPECT_EQ(decoded(reserved[0]).body.checkout.pending, 0);
    ASSERT_NO_FATAL_FAILURE(replay_from(reserved[0].oplog_id - 1));
    tbs_dbid_t copy = 0;
    {
        hvtest::Messages messages;
        ASSERT_EQ(replay_checkout(reserved[0], &copy), TBS_ST_OK) << messages.err;
    }
    ver_ckout_info_t info{};
    ASSERT_EQ(ver_get_ckout_info(second_, copy, &info), TBS_ST_OK);
    EXPECT_EQ(info.reserved, 0);
    EXPECT_EQ(recorded_master(second_, copy), origin_) << "non-mastered, made by the original";
}

// The element is already checked out to the view on dev: a branch mastered elsewhere, not
// pending, may still be checked out to it.
TEST_F(BranchReplica, TheViewsOtherCheckoutDoesNotStopANonMasteredOne) {
    // Main's master becomes replica 1. Checking out main to view_uuid_, which already holds dev,
    // then succeeds, and the new version is mastered by the local replica.
    tbs_dbid_t other = 0;
    ASSERT_EQ(map_obj_oid_to_dbid(vobh_, &replica(1).replica_oid, &other), TBS_ST_OK);
    write([&](db_db_h_t dbh) { return db_obj_set_master(dbh, main_, other); });
    tbs_dbid_t version = 0;
    hvtest::Messages messages;
    ASSERT_EQ(branch_checkout(vobh_, main_, "h1", "/p1", &view_uuid_, 0, 0, nullptr, 0, &event_, 1, nullptr, &version),
              TBS_ST_OK)
        << messages.err;
    tbs_dbid_t local = 0;
    ASSERT_EQ(map_get_wk_obj(vobh_, MAP_WKOBJ_LOCAL_REPLICA, &local), TBS_ST_OK);
    EXPECT_EQ(recorded_master(vobh_, version), local) << "a non-mastered checkout is made by this replica";
}

class BranchReplicaLevel3 : public BranchReplica {
protected:
    // Runs the same fixture at feature level 3.
    std::map<std::string, std::string> switches() const override { return {{"db.feature_level", "3"}}; }
};

// At feature level 3 the checkout and uncheckout log their older op codes, CHECKOUT_V2 and
// UNCHECKOUT_V0.
TEST_F(BranchReplicaLevel3, OlderLayoutsAreLogged) {
    tbs_dbid_t version = 0;
    ASSERT_EQ(checkout(main_, fresh_uuid_, 0, false, &version), TBS_ST_OK);
    ASSERT_EQ(branch_uncheckout(vobh_, main_, 1, &fresh_uuid_, "v1", &event_, nullptr), TBS_ST_OK);
    std::vector<oplogtest::ReceivedEntry> entries = sent();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].op, VOB_OPLOG_OP_CHECKOUT_V2);
    EXPECT_EQ(entries[1].op, VOB_OPLOG_OP_UNCHECKOUT_V0);
}

// A change of reservation and of type each log one entry, which replays at the second
// replica once.
TEST_F(BranchReplica, ReservationAndTypeChangesReplay) {
    // The checkout is unreserved, so the reserve and unreserve each change something. The four
    // entries are the checkout, reserve, unreserve and type change.
    tbs_dbid_t version = 0;
    ASSERT_EQ(checkout(main_, fresh_uuid_, 0, false, &version), TBS_ST_OK);
    tbs_dbid_t feature2 = 0;
    const tbs_dbid_t feature = mirrored_branch_type("feature", &feature2);
    add_event(main_, VOB_EVKIND_CREATE, 1500, 0);  // the identity check reads its creator
    ASSERT_EQ(branch_reserve(vobh_, main_, "h1", "/p1", &fresh_uuid_, &event_, nullptr), TBS_ST_OK);
    ASSERT_EQ(branch_unreserve(vobh_, main_, "h1", "/p1", &fresh_uuid_, &event_, nullptr), TBS_ST_OK);
    ASSERT_EQ(branch_change_type(vobh_, main_, feature, &event_, nullptr), TBS_ST_OK);
    std::vector<oplogtest::ReceivedEntry> entries = sent();
    ASSERT_EQ(entries.size(), 4u);
    EXPECT_EQ(entries[1].op, VOB_OPLOG_OP_RESERVE);
    EXPECT_EQ(entries[2].op, VOB_OPLOG_OP_UNRESERVE);
    EXPECT_EQ(entries[3].op, VOB_OPLOG_OP_CHTYPE_BRANCH);

    ASSERT_NO_FATAL_FAILURE(replay_from(entries[0].oplog_id - 1));
    tbs_dbid_t copy = 0;
    ASSERT_EQ(replay_checkout(entries[0], &copy), TBS_ST_OK);
    ver_ckout_info_t info{};
    // Step 1 replays the reserve (reserved 1) and step 2 replays the unreserve (reserved 0).
    for (const int step : {1, 2}) {
        SCOPED_TRACE(step);
        hvtest::Messages messages;
        ASSERT_EQ(through_driver(entries[step]), TBS_ST_OK) << messages.err;
        ASSERT_EQ(ver_get_ckout_info(second_, copy, &info), TBS_ST_OK);
        EXPECT_EQ(info.reserved, step == 1 ? 1 : 0);
    }
    {
        hvtest::Messages messages;
        ASSERT_EQ(through_driver(entries[3]), TBS_ST_OK) << messages.err;
    }
    // The copy of main now has the second replica's copy of the feature type, not the original's
    // dbid.
    tbs_dbid_t type = 0;
    ASSERT_EQ(map_obj_get_type(second_, main2_, &type), TBS_ST_OK);
    EXPECT_EQ(type, feature2);
    // Calling branch_change_type directly with the applied entry answers TBS_ST_OPLOG_APPLIED.
    EXPECT_EQ(branch_change_type(second_, 0, 0, nullptr, entries[3].entry()), TBS_ST_OPLOG_APPLIED);
    // Replayed again through the driver: 0, and nothing changes.
    for (const int step : {1, 2, 3}) EXPECT_EQ(through_driver(entries[step]), TBS_ST_OK);
    ASSERT_EQ(ver_get_ckout_info(second_, copy, &info), TBS_ST_OK);
    EXPECT_EQ(info.reserved, 0);
    ASSERT_EQ(map_obj_get_type(second_, main2_, &type), TBS_ST_OK);
    EXPECT_EQ(type, feature2);
}

// A checkin without data logs one entry with the version's identity and number; replayed
// without the data it gives the version size 0 and a note naming the replica in its event.
TEST_F(BranchReplica, ACheckinReplayedWithoutDataGetsSizeZeroAndANote) {
    // A reserved checkout followed by a checkin with no data, where every data argument is null or
    // 0.
    tbs_dbid_t version = 0;
    ASSERT_EQ(checkout(main_, fresh_uuid_, 0, true, &version), TBS_ST_OK);
    tbs_dbid_t made = 0;
    {
        hvtest::Messages messages;
        ASSERT_EQ(branch_checkin(vobh_, main_, "h1", "/p1", &fresh_uuid_, nullptr, nullptr, nullptr, 0, 0, 0, nullptr, 0,
                                 0, 0, &event_, nullptr, &made),
                  TBS_ST_OK)
            << messages.err;
    }
    std::vector<oplogtest::ReceivedEntry> entries = sent();
    ASSERT_EQ(entries.size(), 2u);
    oplogtest::ReceivedEntry &checkin = entries[1];
    EXPECT_EQ(checkin.op, VOB_OPLOG_OP_CHECKIN);
    const vob_oplog_data_t body = decoded(checkin);
    const tbs_oid_t version_oid = oid_of(vobh_, version);
    // The checkin keeps the checked-out version's identity, so both oids in the body are the same.
    // Its number is 2, after versions 0 and 1.
    EXPECT_TRUE(tbs_oid_eq(&body.body.checkin.ver_oid, &version_oid));
    EXPECT_TRUE(tbs_oid_eq(&body.body.checkin.ckout_ver_oid, &version_oid));
    EXPECT_EQ(body.body.checkin.ver_num, 2u);

    ASSERT_NO_FATAL_FAILURE(replay_from(entries[0].oplog_id - 1));
    tbs_dbid_t copy = 0;
    ASSERT_EQ(replay_checkout(entries[0], &copy), TBS_ST_OK);
    tbs_dbid_t replayed = 0;
    {
        hvtest::Messages messages;
        ASSERT_EQ(through_driver(checkin), TBS_ST_OK) << messages.err;
    }
    // The replayed checkin numbers the copy 2 at the second replica and stores a size of 0.
    tbs_dbid_t numbered = 0;
    ASSERT_EQ(branch_get_ver(second_, main2_, 2, &numbered), TBS_ST_OK);
    EXPECT_EQ(numbered, copy);
    tbs_fstat_db_t stored{};
    ASSERT_EQ(obj_get_stored_fstat_db(second_, copy, &stored), TBS_ST_OK);
    EXPECT_EQ(stored.size, 0u);
    ob_cursor_t *cursor = nullptr;
    vob_event_info_t events[8];
    int count = 0;
    // Up to 8 events are read; each is freed after its comment is copied. The note is taken from
    // the create event with op 13 that has a comment.
    ASSERT_EQ(obj_next_events(second_, copy, 0, STG_AREA_HEAP, &cursor, 8, events, &count), TBS_ST_OK);
    ob_cursor_close(second_, &cursor);
    std::string note;
    for (int i = 0; i < count; ++i) {
        if (events[i].kind == VOB_EVKIND_CREATE && events[i].op == 13 && events[i].comment != nullptr) {
            note = events[i].comment;
        }
        event_info_free(second_, &events[i]);
    }
    char origin[TBS_ID_STR_SIZE];
    EXPECT_EQ(note, std::string("No version data from replica ") + tbs_oid_to_str(&replica(0).replica_oid, origin) + ".");
    // The same entry again answers TBS_ST_OPLOG_APPLIED.
    EXPECT_EQ(branch_checkin(second_, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0, 0, nullptr, 0, 0, 0,
                             nullptr, checkin.entry(), &replayed),
              TBS_ST_OPLOG_APPLIED);
}

// A branch made at the original replica logs one "mkbranch" entry that makes the same branch
// and version 0 at the second replica, once.
TEST_F(BranchReplica, ABranchCreationLogsOneEntryThatReplaysOnce) {
    // A branch of a type mastered at the original, made from v0_, logs one mkbranch entry that
    // records the master as explicit.
    tbs_dbid_t feature2 = 0;
    const tbs_dbid_t feature = mirrored_branch_type("feature", &feature2);
    tbs_dbid_t branch = 0;
    ASSERT_NO_FATAL_FAILURE(branch_from_v0(feature, &branch));
    std::vector<oplogtest::ReceivedEntry> entries = sent();
    ASSERT_EQ(entries.size(), 1u);
    oplogtest::ReceivedEntry &entry = entries[0];
    EXPECT_EQ(entry.op, VOB_OPLOG_OP_MKBRANCH);
    const vob_oplog_data_t body = decoded(entry);
    EXPECT_EQ(body.body.mkbranch.explicit_master, 1) << "made with the master here";
    tbs_dbid_t zero = 0;
    ASSERT_EQ(branch_get_ver(vobh_, branch, 0, &zero), TBS_ST_OK);

    // The replay makes the branch under the same oid, mastered by origin_. Its version 0 has the
    // same oid as at the original, and it sprouts from the copy of v0_.
    ASSERT_NO_FATAL_FAILURE(replay_from(entry.oplog_id - 1));
    tbs_dbid_t copy = 0;
    {
        hvtest::Messages messages;
        ASSERT_EQ(through_driver(entry), TBS_ST_OK) << messages.err;
    }
    const tbs_oid_t made = oid_of(vobh_, branch);
    ASSERT_EQ(map_obj_oid_to_dbid(second_, &made, &copy), TBS_ST_OK) << "the same branch at both replicas";
    EXPECT_EQ(recorded_master(second_, copy), origin_);
    tbs_dbid_t zero2 = 0;
    ASSERT_EQ(branch_get_ver(second_, copy, 0, &zero2), TBS_ST_OK);
    const tbs_oid_t zero_oid = oid_of(vobh_, zero);
    const tbs_oid_t zero2_oid = oid_of(second_, zero2);
    EXPECT_TRUE(tbs_oid_eq(&zero_oid, &zero2_oid));
    tbs_dbid_t sprouted_from = 0;
    ASSERT_EQ(branch_get_pred_ver(second_, copy, &sprouted_from), TBS_ST_OK);
    const tbs_oid_t parent_oid = oid_of(second_, sprouted_from);
    const tbs_oid_t v0_oid = oid_of(vobh_, v0_);
    EXPECT_TRUE(tbs_oid_eq(&parent_oid, &v0_oid));

    // A second replay answers TBS_ST_OPLOG_APPLIED and writes 0 to copy.
    EXPECT_EQ(elem_create_branch(second_, 0, 0, 0, nullptr, entry.entry(), 1, 0, nullptr, 0, 0, &copy),
              TBS_ST_OPLOG_APPLIED);
    EXPECT_EQ(copy, 0u);
}

// A hyperlink deleted at the original replica logs one "rmhlink" entry naming it, which
// deletes the same hyperlink at the second replica, once; where no arrow of it is found the
// null identifier ending in 2 is remembered.
TEST_F(BranchReplica, AHyperlinkDeletionLogsItsIdentifierAndReplays) {
    // A merge arrow from v0_ to v1_ exists only at the original. It is restored at the second
    // replica under the same oid with origin_ as master and well-known object 13 as its type, so
    // the deletion has something to remove there.
    ASSERT_EQ(ver_create_merges(vobh_, v1_, &v0_, 1, 0, &event_, 0), TBS_ST_OK);
    tbs_dbid_t arrow = 0;
    ASSERT_EQ(ver_find_merge(vobh_, v0_, v1_, &arrow), TBS_ST_OK);
    const tbs_oid_t arrow_oid = oid_of(vobh_, arrow);
    hlink_removed_t copy{};
    copy.oid = arrow_oid;
    copy.master = origin_;
    ASSERT_EQ(map_get_wk_obj(second_, 13, &copy.type), TBS_ST_OK);
    tbs_dbid_t absent = 0;
    ASSERT_EQ(map_obj_oid_to_dbid(second_, &arrow_oid, &absent), TBS_ST_NOT_FOUND) << "made at the original only";
    const tbs_oid_t v0_oid = oid_of(vobh_, v0_);
    const tbs_oid_t v1_oid = oid_of(vobh_, v1_);
    ASSERT_EQ(map_obj_oid_to_dbid(second_, &v0_oid, &copy.from), TBS_ST_OK);
    ASSERT_EQ(map_obj_oid_to_dbid(second_, &v1_oid, &copy.to), TBS_ST_OK);
    tbs_dbid_t arrow2 = 0;
    ASSERT_EQ(hlink_restore(second_, &copy, &arrow2), TBS_ST_OK);
    // Drains the entries logged so far, so the next read holds only the deletion.
    sent();

    // The id string is read before the deletion, while the hyperlink still exists.
    char idstr[1024] = "";
    ASSERT_EQ(hlink_get_idstr(vobh_, arrow, sizeof idstr, idstr), TBS_ST_OK);
    {
        hvtest::Messages messages;
        // The deletion leaves a "Removed" note on both of the arrow's ends and a "Destroyed" note
        // on the VOB object.
        ASSERT_EQ(hlink_delete(vobh_, arrow, 0, 1, 0, 1, 0, &event_, nullptr, 1), TBS_ST_OK) << messages.err;
    }
    // The newest event of a kind on an object: its comment.
    const auto last_comment = [&](tbs_dbid_t object, vob_evkind_t kind) {
        vob_event_info_t info{};
        EXPECT_EQ(obj_find_event(vobh_, object, kind, STG_AREA_HEAP, nullptr, &info), TBS_ST_OK);
        std::string comment = info.comment != nullptr ? info.comment : "";
        event_info_free(vobh_, &info);
        return comment;
    };
    for (const tbs_dbid_t end : {v0_, v1_}) {
        EXPECT_EQ(last_comment(end, VOB_EVKIND_MODIFY_MD), std::string("Removed hyperlink \"") + idstr + "\".");
    }
    tbs_dbid_t vob_object = 0;
    ASSERT_EQ(map_get_wk_obj(vobh_, MAP_WKOBJ_VOB, &vob_object), TBS_ST_OK);
    EXPECT_EQ(last_comment(vob_object, VOB_EVKIND_DESTROY_SUBOBJ), std::string("Destroyed hyperlink \"") + idstr + "\".");
    std::vector<oplogtest::ReceivedEntry> entries = sent();
    ASSERT_EQ(entries.size(), 1u);
    oplogtest::ReceivedEntry &entry = entries[0];
    EXPECT_EQ(entry.op, VOB_OPLOG_OP_RMHLINK);
    EXPECT_TRUE(entry.has_event);
    const vob_oplog_data_t body = decoded(entry);
    EXPECT_TRUE(tbs_oid_eq(&body.body.rmhlink.hlink_oid, &arrow_oid));

    // Replaying the deletion removes the arrow and the merge it made at the second replica; a
    // repeat answers TBS_ST_OPLOG_APPLIED.
    ASSERT_NO_FATAL_FAILURE(replay_from(entry.oplog_id - 1));
    {
        hvtest::Messages messages;
        ASSERT_EQ(hlink_delete(second_, 0, 0, 0, 0, 0, 0, nullptr, entry.entry(), 1), TBS_ST_OK) << messages.err;
    }
    tbs_dbid_t gone = 0;
    EXPECT_EQ(map_obj_oid_to_dbid(second_, &arrow_oid, &gone), TBS_ST_NOT_FOUND);
    EXPECT_EQ(ver_find_merge(second_, copy.from, copy.to, &gone), TBS_ST_NOT_FOUND);
    EXPECT_EQ(hlink_delete(second_, 0, 0, 0, 0, 0, 0, nullptr, entry.entry(), 1), TBS_ST_OPLOG_APPLIED);

    // Resetting the epoch row makes the entry due again. With no arrow left it answers
    // TBS_ST_OPLOG_NO_REPLICA and remembers the null oid ending in 2.
    ASSERT_NO_FATAL_FAILURE(replay_from(entry.oplog_id - 1));
    EXPECT_EQ(hlink_delete(second_, 0, 0, 0, 0, 0, 0, nullptr, entry.entry(), 1), TBS_ST_OPLOG_NO_REPLICA);
    tbs_oid_t missing{};
    oplog_get_missing_oid(&missing);
    tbs_oid_t marker{};
    marker.bytes[sizeof marker.bytes - 1] = 2;
    EXPECT_TRUE(tbs_oid_eq(&missing, &marker));
}

// A branch from a derived-object version: version 0 is one too, with the parent's names and
// configuration record; the replica that replays it keeps a record version 0 already has
// there, with a warning when it is another.
TEST_F(BranchReplica, ABranchFromADerivedObjectVersionTakesItsNamesAndConfigRecord) {
    tbs_dbid_t feature2 = 0;
    const tbs_dbid_t feature = mirrored_branch_type("feature", &feature2);
    const tbs_oid_t v0_oid = oid_of(vobh_, v0_);
    tbs_dbid_t v0_copy = 0;
    ASSERT_EQ(map_obj_oid_to_dbid(second_, &v0_oid, &v0_copy), TBS_ST_OK);
    // The parent as a derived object at both replicas, each with a configuration record.
    auto make_derived = [&](vob_vob_h_t vobh, tbs_dbid_t version) {
        EXPECT_EQ(obj_set_mtype(vobh, version, VOB_MTYPE_DO_VERSION), TBS_ST_OK);
        db_dbid_t record = 0;
        write_at(vobh, [&](db_db_h_t dbh) {
            return db_cr_create(dbh, 0, nullptr, &v0_oid, 1, nullptr, 0, 0, 0, nullptr, 0, &record);
        });
        const db_dbid_t directories[] = {7};
        const ks_canon_pname_p_t names[] = {const_cast<char *>("hello.o")};
        write_at(vobh, [&](db_db_h_t dbh) { return db_do_set_info(dbh, version, directories, names, 1, 0, 0, 0, record); });
        return record;
    };
    // Each replica gets its own record, record at the original and record2 at the second.
    const db_dbid_t record = make_derived(vobh_, v0_);
    const db_dbid_t record2 = make_derived(second_, v0_copy);

    tbs_dbid_t branch = 0;
    ASSERT_NO_FATAL_FAILURE(branch_from_v0(feature, &branch));
    // What the branch's version 0 holds at a replica.
    struct Held {
        vob_mtype_t mtype = 0;
        std::vector<std::string> names;
        db_dbid_t record = 0;
        db_dbid_t looked_up = 0;
    };
    // Reads version 0's mtype, names, stored record and the record found by its oid. The reads run
    // inside write_at's transaction; the name arrays are freed only when the read succeeded.
    auto held = [&](vob_vob_h_t vobh, tbs_dbid_t made) {
        Held found;
        tbs_dbid_t zero = 0;
        EXPECT_EQ(branch_get_ver(vobh, made, 0, &zero), TBS_ST_OK);
        EXPECT_EQ(map_obj_get_mtype(vobh, zero, &found.mtype), TBS_ST_OK);
        const tbs_oid_t zero_oid = oid_of(vobh, zero);
        write_at(vobh, [&](db_db_h_t dbh) {
            db_dbid_t *directories = nullptr;
            ks_char_ptr_t *names = nullptr;
            int count = 0;
            db_status_t status = db_do_get_info(dbh, zero, &directories, &names, &count, nullptr, nullptr, nullptr,
                                                &found.record);
            for (int i = 0; status == DB_OK && i < count; ++i) found.names.emplace_back(names[i]);
            if (status == DB_OK) db_do_free_info(dbh, directories, names, count);
            if (status == DB_OK) status = db_cr_lookup_by_do(dbh, &zero_oid, &found.looked_up);
            return status;
        });
        return found;
    };
    const Held original = held(vobh_, branch);
    EXPECT_EQ(original.mtype, VOB_MTYPE_DO_VERSION);
    EXPECT_EQ(original.names, std::vector<std::string>{"hello.o"});
    EXPECT_EQ(original.record, record);
    EXPECT_EQ(original.looked_up, record);

    std::vector<oplogtest::ReceivedEntry> entries = sent();
    ASSERT_EQ(entries.size(), 1u);
    // Before the replay, a record is made at the second replica for the new version 0's oid, so
    // version 0 there already has a record that differs from the parent's.
    tbs_dbid_t zero = 0;
    ASSERT_EQ(branch_get_ver(vobh_, branch, 0, &zero), TBS_ST_OK);
    const tbs_oid_t zero_oid = oid_of(vobh_, zero);
    db_dbid_t stale = 0;
    write_at(second_, [&](db_db_h_t dbh) {
        return db_cr_create(dbh, 0, nullptr, &zero_oid, 1, nullptr, 0, 0, 0, nullptr, 0, &stale);
    });
    ASSERT_NO_FATAL_FAILURE(replay_from(entries[0].oplog_id - 1));
    tbs_dbid_t copy = 0;
    hvtest::Messages messages;
    ASSERT_EQ(elem_create_branch(second_, 0, 0, 0, nullptr, entries[0].entry(), 1, 0, nullptr, 0, 0, &copy), TBS_ST_OK)
        << messages.err;
    // The warning names the existing record and then the parent's record, in that order.
    EXPECT_NE(messages.err.find("Configuration record dbid mismatch on replay of mkbranch: " + std::to_string(stale) +
                                ", " + std::to_string(record2)),
              std::string::npos)
        << messages.err;
    const Held replayed = held(second_, copy);
    EXPECT_EQ(replayed.mtype, VOB_MTYPE_DO_VERSION);
    EXPECT_EQ(replayed.names, std::vector<std::string>{"hello.o"});
    EXPECT_EQ(replayed.record, record2) << "the parent's record at this replica";
    EXPECT_EQ(replayed.looked_up, stale) << "the record already holding version 0 is kept";
}

// A relocation entry (log id 0) replays without the sequence test and is logged again at the
// second replica with a body built there, under the original's name and id 0; the epoch row
// keeps its place.
TEST_F(BranchReplica, ARelocationCheckinReplaysOutOfSequenceAndIsLoggedAgain) {
    // After a checkout and checkin at the original, only the checkout is replayed. The checkin
    // entry is then resent with log id 0, as a relocation.
    tbs_dbid_t version = 0;
    ASSERT_EQ(checkout(main_, fresh_uuid_, 0, true, &version), TBS_ST_OK);
    tbs_dbid_t made = 0;
    ASSERT_EQ(branch_checkin(vobh_, main_, "h1", "/p1", &fresh_uuid_, nullptr, nullptr, nullptr, 0, 0, 0, nullptr, 0, 0,
                             0, &event_, nullptr, &made),
              TBS_ST_OK);
    std::vector<oplogtest::ReceivedEntry> entries = sent();
    ASSERT_EQ(entries.size(), 2u);
    ASSERT_NO_FATAL_FAILURE(replay_from(entries[0].oplog_id - 1));
    tbs_dbid_t copy = 0;
    ASSERT_EQ(replay_checkout(entries[0], &copy), TBS_ST_OK);
    std::vector<oplogtest::ReceivedEntry> before;
    // The second replica's log is read before and after, so the replay can be shown to add exactly
    // one entry.
    ASSERT_NO_FATAL_FAILURE(oplogtest::read_log(host_, replica(1), &before, 1));
    oplogtest::ReceivedEntry relocated = entries[1];
    relocated.oplog_id = 0;
    hvtest::Messages messages;
    tbs_dbid_t replayed = 0;
    ASSERT_EQ(branch_checkin(second_, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0, 0, nullptr, 0, 0, 0,
                             nullptr, relocated.entry(), &replayed),
              TBS_ST_OK)
        << messages.err;
    EXPECT_EQ(replayed, copy);
    std::vector<oplogtest::ReceivedEntry> after;
    ASSERT_NO_FATAL_FAILURE(oplogtest::read_log(host_, replica(1), &after, 1));
    ASSERT_EQ(after.size(), before.size() + 1);
    const oplogtest::ReceivedEntry &logged = after.back();
    EXPECT_EQ(logged.op, VOB_OPLOG_OP_CHECKIN);
    EXPECT_TRUE(tbs_oid_eq(&logged.replica_oid, &replica(0).replica_oid));
    const vob_oplog_data_t body = decoded(logged);
    const tbs_oid_t version_oid = oid_of(vobh_, version);
    EXPECT_TRUE(tbs_oid_eq(&body.body.checkin.ver_oid, &version_oid));
    EXPECT_EQ(body.body.checkin.ver_num, 2u);
    // The id recorded for the original at the second replica is still the checkout's, so the
    // relocated checkin did not move it.
    EXPECT_EQ(oplogtest::recorded_id(host_, replica(1), local_, origin_), entries[0].oplog_id);
}

// A derived object checked in at the original logs a derived-object checkin with its names;
// replayed with the config record the entry carries (and a nested sub-record), the copy
// becomes a derived-object version under the same identity with that record stored; without
// one, the replay goes on with the missing-record warnings.
class BranchReplicaDo : public BranchReplica {
protected:
    // Checks in a derived object at the original and replays its checkout at the second
    // replica: the checkin entry, and the checked-out copy in *copy.
    oplogtest::ReceivedEntry checked_in_do(const branchtest::Built &built, tbs_dbid_t *copy) {
        // Checks out main reserved and checks in the built derived object as its data, from vobh_
        // under built.oid. The two entries are the checkout and the checkin.
        tbs_dbid_t version = 0;
        EXPECT_EQ(checkout(main_, fresh_uuid_, 0, true, &version), TBS_ST_OK);
        tbs_dbid_t made = 0;
        hvtest::Messages messages;
        EXPECT_EQ(branch_checkin(vobh_, main_, "h1", "/p1", &fresh_uuid_, vobh_, &built.oid, nullptr, 0, 0, 0, nullptr,
                                 0, 0, 0, &event_, nullptr, &made),
                  TBS_ST_OK)
            << messages.err;
        std::vector<oplogtest::ReceivedEntry> entries = sent();
        EXPECT_EQ(entries.size(), 2u);
        // An empty entry is returned on a wrong count, so entries[0] and entries[1] are read only
        // when both exist.
        if (entries.size() != 2u) return {};
        EXPECT_NO_FATAL_FAILURE(replay_from(entries[0].oplog_id - 1));
        EXPECT_EQ(replay_checkout(entries[0], copy), TBS_ST_OK);
        return entries[1];
    }
    // Reads a configuration record's content as text and, when subs is given, the dbids of its
    // sub-records. All returned arrays are freed.
    std::string content_of(vob_vob_h_t vobh, tbs_dbid_t cr, std::vector<tbs_dbid_t> *subs) {
        tbs_dbid_t view = 0;
        tbs_cr_compressed_t *content = nullptr;
        tbs_dbid_t *sub_array = nullptr;
        int sub_count = 0;
        EXPECT_EQ(cr_get_cr_info(vobh, cr, &view, &content, nullptr, nullptr, &sub_array, &sub_count, nullptr,
                                 nullptr, nullptr, nullptr),
                  TBS_ST_OK);
        // The content bytes are read as a terminated string. The texts used below include their
        // terminator, since sizeof counts it.
        const std::string text = content != nullptr ? std::string(content->bytes) : std::string();
        if (subs != nullptr) subs->assign(sub_array, sub_array + sub_count);
        cr_free_cr_info(vobh, content, nullptr, 0, sub_array, sub_count, nullptr, 0);
        return text;
    }
};

TEST_F(BranchReplicaDo, ADerivedObjectCheckinReplaysWithTheRecordItCarries) {
    const branchtest::Built built = branchtest::built_do(vobh_, 0);
    tbs_dbid_t copy = 0;
    oplogtest::ReceivedEntry checkin = checked_in_do(built, &copy);
    ASSERT_EQ(checkin.op, VOB_OPLOG_OP_CHECKIN_DO);
    vob_oplog_data_t body{};
    vob_oplog_data_t *held = nullptr;
    ASSERT_EQ(oplog_decode_data(checkin.body.data(), static_cast<u_int>(checkin.body.size()), &body, &held),
              TBS_ST_OK);
    EXPECT_EQ(body.body.checkin.name_count, 1);
    if (body.body.checkin.name_count == 1) {
        EXPECT_STREQ(body.body.checkin.names[0], "hello.o");
    }
    EXPECT_TRUE(tbs_oid_eq(&body.body.checkin.ver_oid, &built.oid)) << "the version took the object's identity";
    oplog_decode_free(&held);

    // Builds a top record for built.oid with one nested sub-record for another derived object and
    // attaches it to a copy of the entry. Replay stores both records, so no missing-record warning
    // appears.
    char top_text[] = "cc -c hello.c";
    char sub_text[] = "cc -c util.c";
    tbs_cr_compressed_t top_content{1, sizeof top_text, top_text};
    tbs_cr_compressed_t sub_content{1, sizeof sub_text, sub_text};
    tbs_oid_t sub_do{};
    sub_do.bytes[0] = 0x5a;
    oplog_cr_info_t sub{&sub_content, 1, &sub_do, 0, 0, 0, nullptr, 0, nullptr};
    oplog_cr_ref_t ref{};
    ref.kind = 2;
    ref.u.nested = &sub;
    tbs_oid_t top_do = built.oid;
    oplog_cr_info_t top{&top_content, 1, &top_do, 7, 9, 0, nullptr, 1, &ref};
    vob_oplog_entry_t carried = *checkin.entry();
    carried.cr_info = &top;
    tbs_dbid_t replayed = 0;
    {
        hvtest::Messages messages;
        ASSERT_EQ(branch_checkin(second_, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0, 0, nullptr, 0,
                                 0, 0, nullptr, &carried, &replayed),
                  TBS_ST_OK)
            << messages.err;
        EXPECT_EQ(messages.err.find("Missing configuration record"), std::string::npos) << messages.err;
    }
    // The replayed copy is a derived-object version under built.oid, with the top record's text,
    // one sub-record with its text, and the name "hello.o".
    EXPECT_EQ(replayed, copy);
    vob_mtype_t mtype = 0;
    ASSERT_EQ(map_obj_get_mtype(second_, copy, &mtype), TBS_ST_OK);
    EXPECT_EQ(mtype, VOB_MTYPE_DO_VERSION);
    const tbs_oid_t identity = oid_of(second_, copy);
    EXPECT_TRUE(tbs_oid_eq(&identity, &built.oid));
    tbs_dbid_t record = 0;
    ASSERT_EQ(do_get_crh(second_, copy, &record), TBS_ST_OK);
    std::vector<tbs_dbid_t> subs;
    EXPECT_EQ(content_of(second_, record, &subs), "cc -c hello.c");
    ASSERT_EQ(subs.size(), 1u);
    EXPECT_EQ(content_of(second_, subs[0], nullptr), "cc -c util.c");
    tbs_dbid_t *dirs = nullptr;
    char **names = nullptr;
    int count = 0;
    ASSERT_EQ(do_get_info(second_, copy, STG_AREA_HEAP, &dirs, &names, &count, nullptr, nullptr, nullptr, nullptr,
                          nullptr),
              TBS_ST_OK);
    ASSERT_EQ(count, 1);
    EXPECT_STREQ(names[0], "hello.o");
    do_free_name_info(second_, dirs, names, count);
    // Replaying the same carried entry again answers TBS_ST_OPLOG_APPLIED.
    EXPECT_EQ(branch_checkin(second_, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0, 0, nullptr, 0, 0, 0,
                             nullptr, &carried, &replayed),
              TBS_ST_OPLOG_APPLIED);
}

// The entry arrives without a configuration record. The replay still succeeds and makes the copy a
// derived-object version, and it warns with the entry's oplog id.
TEST_F(BranchReplicaDo, AnEntryWithoutItsRecordWarnsAndIsApplied) {
    const branchtest::Built built = branchtest::built_do(vobh_, 0);
    tbs_dbid_t copy = 0;
    oplogtest::ReceivedEntry checkin = checked_in_do(built, &copy);
    hvtest::Messages messages;
    tbs_dbid_t replayed = 0;
    ASSERT_EQ(branch_checkin(second_, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0, 0, nullptr, 0, 0, 0,
                             nullptr, checkin.entry(), &replayed),
              TBS_ST_OK)
        << messages.err;
    EXPECT_EQ(replayed, copy);
    EXPECT_NE(messages.err.find("Missing configuration record for oplog id: " + std::to_string(checkin.oplog_id) +
                                ".\n"),
              std::string::npos)
        << messages.err;
    vob_mtype_t mtype = 0;
    ASSERT_EQ(map_obj_get_mtype(second_, copy, &mtype), TBS_ST_OK);
    EXPECT_EQ(mtype, VOB_MTYPE_DO_VERSION);
}

}  // namespace
