/*
 * Tests vob_ob_delete_view_refs on a replicated VOB at feature level 6. For the named view it
 * removes the checkouts this replica governs, writing one uncheckout op-log entry for each, and
 * zeroes that view's derived-object reference counts. It also removes derived objects made in the
 * view and, when nothing of the view is left, the view record itself. The fixture runs privileged
 * and builds checkouts and referenced derived objects through DoTest helpers, then inspects
 * counts, object existence and the decoded op log. Separate cases cover a checkout mastered by
 * another replica, a view the VOB does not know, refusal inside an open transaction, and reading
 * the VOB and replica identifiers from a storage directory.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "branch/checkout_fixture.h"
#include "do/do_fixture.h"
#include "hvtest/messages.h"
#include "kssvclib/credutl.h"
#include "oplog/received_entry.h"
#include "vobstorlib/map_db.h"
#include "vobstorlib/ob_vob.h"
#include "vobstorlib/ob_w.h"
#include "vobstorlib/oplog.h"
#include "vobstorlib/vob_ob_w.h"

namespace {

// The version tree on a replicated VOB at feature level 6: view_ holds the checkout on dev
// and, after with_second_checkout, one on the main branch of "b.c"; view2_ holds the one on
// fix.
class ObViewRefs : public vobtest::DoTest {
protected:
    vobtest::VobOptions vob_options() const override {
        vobtest::VobOptions options = DoTest::vob_options();
        options.replicated = true;
        return options;
    }
    std::map<std::string, std::string> switches() const override { return {{"db.feature_level", "6"}}; }
    void SetUp() override {
        DoTest::SetUp();
        // The privileged override is turned on for every test and reset with -1 in TearDown,
        // before the base fixture's teardown.
        credutl_set_privileged_override(1);
        event_ = branchtest::caller_event();
        // local_ is the dbid of this VOB's local replica. It is used to master the new branch here
        // and is passed to the hyperlink call that must be refused inside a transaction.
        ASSERT_EQ(map_get_wk_obj(vobh_, MAP_WKOBJ_LOCAL_REPLICA, &local_), TBS_ST_OK);
    }
    void TearDown() override {
        credutl_set_privileged_override(-1);
        DoTest::TearDown();
    }

    // A second checkout of view_, on the main branch of a new element: its version.
    tbs_dbid_t with_second_checkout() {
        tbs_dbid_t element = 0;
        // Creates element "b.c" and its main branch, then makes the local replica its master so
        // that this replica governs the checkout. It adds version 0, then a checked-out version,
        // and checks that version out in view_.
        const tbs_dbid_t main = file_element("b.c", &element);
        write([&](db_db_h_t dbh) { return db_obj_set_master(dbh, main, local_); });
        add_version(main, 0);
        const tbs_dbid_t version = add_version(main, VER_NUM_CHECKEDOUT);
        check_out(version, main, view_);
        return version;
    }
    // A derived object with the reference counts of the views.
    tbs_oid_t referenced(const std::vector<std::pair<const tbs_uuid_t *, int>> &counts) {
        // Catalogs a new derived object and sets each view's reference count on it. For example,
        // {{&view_uuid_, 2}, {&view2_uuid_, 1}} gives one object referenced twice by view_ and
        // once by view2_.
        const tbs_oid_t oid = oid_of(vobtest::cataloged_do(vobh_, {}));
        for (const auto &[view, count] : counts) EXPECT_EQ(do_oid_update_ref(vobh_, &oid, view, count), TBS_ST_OK);
        return oid;
    }
    int ref_count(const tbs_oid_t &oid, const tbs_uuid_t &view) {
        // Starts at -1 so that a failed query shows as a value no real count has.
        int count = -1;
        EXPECT_EQ(do_get_view_link_counts(vobh_, &view, &oid, 1, &count), TBS_ST_OK);
        return count;
    }
    bool view_known(const tbs_uuid_t &view) {
        tbs_dbid_t dbid = 0;
        // The quiet Messages object swallows the error a failed lookup prints, because an unknown
        // view is an expected result here. The function returns true only on TBS_ST_OK.
        hvtest::Messages quiet;
        return ob_view_uuid_to_view(vobh_, &view, &dbid) == TBS_ST_OK;
    }
    // The checked-out versions whose uncheckouts the log holds with code op.
    std::vector<tbs_oid_t> uncheckouts(vob_oplog_op_t op) {
        // Reads the host's op log for replica 0 and decodes only entries whose code matches op.
        // From each it takes the checked-out version's oid, then frees the decoded data of that
        // entry before moving to the next.
        std::vector<oplogtest::ReceivedEntry> log;
        oplogtest::read_log(host_, replica(0), &log);
        std::vector<tbs_oid_t> found;
        for (const oplogtest::ReceivedEntry &entry : log) {
            if (entry.op != op) continue;
            vob_oplog_data_t body{};
            vob_oplog_data_t *owned = nullptr;
            EXPECT_EQ(oplog_decode_data(entry.body.data(), static_cast<u_int>(entry.body.size()), &body, &owned),
                      TBS_ST_OK);
            found.push_back(body.body.uncheckout.ckout_ver_oid);
            oplog_decode_free(&owned);
        }
        return found;
    }

    vob_event_info_t event_{};
    tbs_dbid_t local_ = 0;
};

TEST_F(ObViewRefs, AViewLosesItsCheckoutsReferencesAndDerivedObjectsAndGoes) {
    const tbs_dbid_t second = with_second_checkout();
    const tbs_oid_t first_oid = oid_of(checkedout_);
    const tbs_oid_t second_oid = oid_of(second);
    const tbs_oid_t shared = referenced({{&view_uuid_, 2}, {&view2_uuid_, 1}});
    const tbs_oid_t once = referenced({{&view_uuid_, 1}});
    const tbs_oid_t thrice = referenced({{&view_uuid_, 3}});
    // A derived object made in the view.
    const tbs_dbid_t made_here = vobtest::cataloged_do(vobh_, {});
    // Records view_ as the view the derived object was made in, so the deletion removes the object
    // itself rather than only a count.
    write([&](db_db_h_t dbh) { return db_do_set_info(dbh, made_here, nullptr, nullptr, 0, 0, view_, 0, 0); });

    hvtest::Messages messages;
    ASSERT_EQ(vob_ob_delete_view_refs(vobh_, &view_uuid_, &event_), TBS_ST_OK) << messages.err;
    // A complete removal prints nothing, and the view's record is gone afterwards.
    EXPECT_EQ(messages.err, "");
    EXPECT_FALSE(view_known(view_uuid_));
    EXPECT_FALSE(exists(checkedout_));
    EXPECT_FALSE(exists(second));
    EXPECT_FALSE(exists(made_here));
    EXPECT_TRUE(exists(fix_checkedout_)) << "another view's checkout";
    // All of view_'s counts become 0 whatever they were (1, 2 or 3). view2_'s count on the shared
    // object stays 1.
    for (const tbs_oid_t &oid : {shared, once, thrice}) EXPECT_EQ(ref_count(oid, view_uuid_), 0);
    EXPECT_EQ(ref_count(shared, view2_uuid_), 1);
    const std::vector<tbs_oid_t> logged = uncheckouts(VOB_OPLOG_OP_UNCHECKOUT);
    // Exactly one uncheckout entry is logged per removed checkout, two in all, matched by oid in
    // any order. None is logged with the V0 code, and no database transaction is left open.
    ASSERT_EQ(logged.size(), 2u);
    for (const tbs_oid_t &oid : {first_oid, second_oid}) {
        EXPECT_TRUE(std::any_of(logged.begin(), logged.end(), [&](const tbs_oid_t &found) {
            return tbs_oid_eq(&found, &oid) != 0;
        }));
    }
    EXPECT_TRUE(uncheckouts(VOB_OPLOG_OP_UNCHECKOUT_V0).empty());
    EXPECT_EQ(map_db_trans_in_progress(vobh_), 0);
}

TEST_F(ObViewRefs, ACheckoutAnotherReplicaGovernsStaysWithAWarning) {
    const tbs_dbid_t second = with_second_checkout();
    const tbs_dbid_t other_replica = create(VOB_MTYPE_REPLICA, "replica2");
    // Moving the dev branch's mastership to another replica makes the first checkout one this
    // replica may not undo.
    write([&](db_db_h_t dbh) { return db_obj_set_master(dbh, dev_, other_replica); });
    const tbs_oid_t second_oid = oid_of(second);

    hvtest::Messages messages;
    ASSERT_EQ(vob_ob_delete_view_refs(vobh_, &view_uuid_, &event_), TBS_ST_OK) << messages.err;
    EXPECT_NE(messages.err.find("Some view references are still left in the VOB."), std::string::npos)
        << messages.err;
    // The checkout governed elsewhere stays, with a warning, and so does the view record that it
    // still refers to. Only the second checkout is removed and logged.
    EXPECT_TRUE(exists(checkedout_));
    EXPECT_FALSE(exists(second));
    EXPECT_TRUE(view_known(view_uuid_));
    const std::vector<tbs_oid_t> logged = uncheckouts(VOB_OPLOG_OP_UNCHECKOUT);
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_TRUE(tbs_oid_eq(&logged[0], &second_oid));
}

TEST_F(ObViewRefs, AViewTheVobDoesNotKnowOnlyLosesItsReferenceCounts) {
    tbs_uuid_t stranger{};
    // A fresh random uuid names a view the VOB has no record of. Only its reference counts are
    // removed: there is no message and no uncheckout, and view_'s count of 1 and its checkout are
    // untouched.
    tbs_uuid_gen(&stranger);
    const tbs_oid_t oid = referenced({{&stranger, 2}, {&view_uuid_, 1}});

    hvtest::Messages messages;
    ASSERT_EQ(vob_ob_delete_view_refs(vobh_, &stranger, &event_), TBS_ST_OK) << messages.err;
    EXPECT_EQ(messages.err, "");
    EXPECT_EQ(ref_count(oid, stranger), 0);
    EXPECT_EQ(ref_count(oid, view_uuid_), 1);
    EXPECT_TRUE(exists(checkedout_));
    EXPECT_TRUE(view_known(view_uuid_));
    EXPECT_TRUE(uncheckouts(VOB_OPLOG_OP_UNCHECKOUT).empty());
}

TEST_F(ObViewRefs, RefusedInsideATransaction) {
    db_db_h_t token = nullptr;
    // An open read transaction makes both calls fail before they change anything. Each names
    // itself in the error output, and the checkout is still present after the transaction ends.
    ASSERT_EQ(map_db_start_trans(vobh_, DB_AREA_MAIN, DB_INTENT_READ, &token), TBS_ST_OK);
    {
        hvtest::Messages messages;
        EXPECT_EQ(ob_delete_view_refs(vobh_, &view_uuid_, &event_), TBS_ST_FAILED);
        EXPECT_EQ(ob_destroy_view_ckout_xvob_hlinks(vobh_, &view_uuid_, &event_, local_), TBS_ST_FAILED);
        EXPECT_NE(messages.err.find("ob_delete_view_refs"), std::string::npos) << messages.err;
        EXPECT_NE(messages.err.find("ob_destroy_view_ckout_xvob_hlinks"), std::string::npos) << messages.err;
    }
    ASSERT_EQ(map_db_end_trans(vobh_, &token), TBS_ST_OK);
    EXPECT_TRUE(exists(checkedout_));
}

TEST_F(ObViewRefs, StorageIdentifiersAreReadFromTheStorageDirectory) {
    const std::string stg = replica(0).stg;
    tbs_oid_t vob_oid{};
    ASSERT_EQ(map_get_vob_oid(vobh_, &vob_oid), TBS_ST_OK);
    tbs_oid_t read_oid{};
    // The VOB oid read from the storage directory matches the one the open handle reports. Both
    // replica-uuid readers return replica 0's uuid.
    EXPECT_EQ(vob_ob_stg_pname_to_vob_uuid(stg.c_str(), &read_oid), TBS_ST_OK);
    EXPECT_TRUE(tbs_oid_eq(&read_oid, &vob_oid));
    for (const auto read : {vob_ob_stg_pname_to_replica_uuid, vob_ob_stg_pname_to_replica_uuid_silent}) {
        tbs_uuid_t uuid{};
        EXPECT_EQ(read(stg.c_str(), &uuid), TBS_ST_OK);
        EXPECT_EQ(tbs_uuid_cmp(&uuid, &replica(0).uuid), 0);
    }
    // A directory without identity files: only the silent form says nothing.
    const std::string empty = stg + "/admin";
    std::filesystem::create_directories(empty);
    const struct {
        tbs_status_t (*read)(const char *, tbs_uuid_t *);
        bool quiet;
    } cases[] = {{vob_ob_stg_pname_to_replica_uuid, false}, {vob_ob_stg_pname_to_replica_uuid_silent, true}};
    for (const auto &c : cases) {
        hvtest::Messages messages;
        tbs_uuid_t uuid{};
        EXPECT_NE(c.read(empty.c_str(), &uuid), TBS_ST_OK);
        EXPECT_EQ(messages.err.empty(), c.quiet) << messages.err;
    }
}

}  // namespace
