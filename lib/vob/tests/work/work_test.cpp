// Work items: the reads, the set and unset of a user's work in a view with the Setwork flag and
// the history, the checks an activity must pass to take work, the removal of a view's records
// and the flag writes.
#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "act/process_activities.h"
#include "dbwirelib/db_admin_procs.h"
#include "dbwirelib/db_event_procs.h"
#include "dbwirelib/db_object_procs.h"
#include "dbwirelib/db_type_procs.h"
#include "hvtest/messages.h"
#include "event_comments.h"
#include "live_write_test.h"
#include "oplog/received_entry.h"
#include "vobstorlib/obj_selector.h"
#include "vobstorlib/oplog.h"
#include "vobstorlib/map_db.h"
#include "vobstorlib/ob_vob.h"
#include "vobstorlib/ob_cursor.h"
#include "vobstorlib/work.h"

namespace {

using vobtest::error_output;
using vobtest::warning_output;

// The DB procedure whose calls are counted to see how many flag writes reach the database.
constexpr u_int kActivitySetInfo = 319;
// Well-known object index passed to map_get_wk_obj to find the change-set hyperlink type.
constexpr int kWkChangeHltype = 25;
// Log entry operations compared with the op of each relayed entry: one for a set of work, one for
// an unset.
constexpr vob_oplog_op_t kEntrySetwork = 68;
constexpr vob_oplog_op_t kEntryUnsetwork = 121;

// The activities of the user's items in the view (user 0: any user).
std::vector<tbs_dbid_t> view_items(vob_vob_h_t vobh, tbs_dbid_t user, const tbs_uuid_t &view) {
    // Pages through the view's items three at a time, so more than three items take several calls;
    // the loop ends when work_next_view_items leaves the cursor null.
    std::vector<tbs_dbid_t> found;
    ob_cursor_t *cursor = nullptr;
    do {
        // The batch is cleared on every pass, so slots a call does not fill stay empty.
        vob_work_item_t batch[3] = {};
        int count = 0;
        EXPECT_EQ(work_next_view_items(vobh, user, &view, &cursor, 3, batch, &count), TBS_ST_OK);
        for (int i = 0; i < count; ++i) found.push_back(batch[i].activity);
        // A call that returns nothing but keeps the cursor is marked as a failure.
        if (count == 0 && cursor != nullptr) ADD_FAILURE() << "no progress";
    } while (cursor != nullptr);
    return found;
}

// Activities of a definition with Waiting, Ready, Active and Complete, assigned to "ann" and
// "bob": a parent "p1" and its child "c1", both Active; the view "host1:/views/v1".
class WorkItems : public vobtest::ProcessActivities {
protected:
    vobtest::VobOptions vob_options() const override {
        vobtest::VobOptions options = ProcessActivities::vob_options();
        options.unserved_vob = true;  // for change sets with unavailable versions
        return options;
    }
    // State indexes 46 to 49 are Waiting, Ready, Active and Complete in that order, as the
    // messages below show; state_[48] makes both activities Active, and each test gets a fresh
    // view uuid.
    void SetUp() override {
        ProcessActivities::SetUp();
        procdef_ = definition(v0_, {46, 47, 48, 49}, {}, 0);
        ann_ = create(VOB_MTYPE_USER, "ann");
        bob_ = create(VOB_MTYPE_USER, "bob");
        parent_ = assigned("p1", state_[48], 0, {ann_, bob_});
        child_ = assigned("c1", state_[48], parent_, {ann_, bob_});
        tbs_uuid_gen(&view_);
    }
    // Creates the activity in the given state, then writes its parent and users in one info write;
    // the fetch mask names which fields of info are written.
    tbs_dbid_t assigned(const char *name, tbs_dbid_t state, tbs_dbid_t parent, std::vector<tbs_dbid_t> users) {
        const tbs_dbid_t made = activity(name, procdef_, state, 0);
        vob_activity_info_t info{};
        info.parent = parent;
        info.users_count = static_cast<u_int>(users.size());
        // Points into the by-value users vector, which lives until the write below has run.
        info.users = users.data();
        write([&](db_db_h_t dbh) {
            return db_activity_set_info(dbh, made, ACT_FETCH_PARENT | ACT_FETCH_USERS, &info);
        });
        return made;
    }
    // Writes only the state, leaving parent, users and flags as they are.
    void set_state(tbs_dbid_t activity, tbs_dbid_t state) {
        vob_activity_info_t info{};
        info.state = state;
        write([&](db_db_h_t dbh) { return db_activity_set_info(dbh, activity, ACT_FETCH_STATE, &info); });
    }
    // Sets work for the user in the view, named on host "host1" at path; an empty path makes the
    // history comment name the view by uuid.
    tbs_status_t set(tbs_dbid_t user, std::vector<tbs_dbid_t> activities, const char *path = "/views/v1") {
        return work_set_user(vobh_, user, "host1", path, &view_, static_cast<int>(activities.size()),
                             activities.data(), event_, nullptr);
    }
    tbs_status_t unset(tbs_dbid_t user, std::vector<tbs_dbid_t> activities) {
        return work_unset_user(vobh_, user, &view_, static_cast<int>(activities.size()), activities.data(), event_,
                               nullptr);
    }
    std::vector<tbs_dbid_t> items(tbs_dbid_t user) { return view_items(vobh_, user, view_); }
    bool setwork_flag(tbs_dbid_t activity) { return (info_of(activity).flags & ACT_FLAG_SETWORK) != 0; }
    // -1 is a sentinel; only a reported 1 counts as work.
    bool has_work() {
        int has = -1;
        EXPECT_EQ(vob_work_view_has_work(vobh_, &view_, &has), TBS_ST_OK);
        return has == 1;
    }
    std::vector<std::string> comments(tbs_dbid_t object) { return vobtest::event_comments(vobh_, object); }

    tbs_uuid_t procdef_{};
    tbs_dbid_t ann_ = 0;
    tbs_dbid_t bob_ = 0;
    tbs_dbid_t parent_ = 0;
    tbs_dbid_t child_ = 0;
    tbs_uuid_t view_{};
};

// A set gives the user one item in the view, sets Setwork on that activity only and adds a history
// comment naming user and view.
TEST_F(WorkItems, SetRecordsTheItemTheFlagAndTheHistory) {
    EXPECT_FALSE(has_work());
    ASSERT_EQ(set(ann_, {child_}), TBS_ST_OK);
    EXPECT_EQ(items(ann_), std::vector<tbs_dbid_t>{child_});
    // User 0 lists every user's items.
    EXPECT_EQ(items(0), std::vector<tbs_dbid_t>{child_});
    EXPECT_TRUE(items(bob_).empty());
    EXPECT_TRUE(has_work());
    EXPECT_TRUE(setwork_flag(child_));
    EXPECT_FALSE(setwork_flag(parent_));
    EXPECT_TRUE(has_comment(child_, "User \"ann\" in view \"host1:/views/v1\"."));
    // Without a host path the comment names the view by its uuid.
    char uuid[64] = "";
    ASSERT_EQ(set(bob_, {parent_}, ""), TBS_ST_OK);
    EXPECT_TRUE(has_comment(parent_, std::string("User \"bob\" in view uuid:") + tbs_uuid_to_str(&view_, uuid)));
}

// A user holds one item per view: the second set fails with the retry message and leaves the first
// item and the parent's flag as they were.
TEST_F(WorkItems, ASecondItemOfTheUserInTheViewIsRefused) {
    ASSERT_EQ(set(ann_, {child_}), TBS_ST_OK);
    hvtest::Messages messages;
    EXPECT_EQ(set(ann_, {parent_}), TBS_ST_FAILED);
    EXPECT_EQ(messages.err,
              error_output("Set activity operation failed due to multiple concurrent attempts; please retry.\n"));
    EXPECT_EQ(items(ann_), std::vector<tbs_dbid_t>{child_});
    EXPECT_FALSE(setwork_flag(parent_));
}

// Each case fails act_validate_setwork with its own message: no assigned users, a user not
// assigned, or an activity not Active; bob on c1 passes.
TEST_F(WorkItems, OnlyAnAssignedUserOnAnActiveLineOfActivities) {
    const tbs_dbid_t carl = create(VOB_MTYPE_USER, "carl");
    const tbs_dbid_t nobody = assigned("n1", state_[48], 0, {});
    const tbs_dbid_t waiting = assigned("w1", state_[46], 0, {ann_});
    struct Case {
        const char *what;
        tbs_dbid_t activity;
        tbs_dbid_t user;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"no user", nobody, ann_, "Unable to set work for activity \"n1\": no user has been assigned.\n"},
        {"not assigned", child_, carl, "Unable to set work for activity \"c1\": \"carl\" is not an assigned user.\n"},
        {"itself waiting", waiting, ann_,
         "Unable to set work for activity \"w1\": activity must be in active state (current state is "
         "\"Waiting\").\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        hvtest::Messages messages;
        EXPECT_EQ(act_validate_setwork(vobh_, c.activity, c.user), TBS_ST_FAILED);
        EXPECT_EQ(messages.err, error_output(c.message));
    }
    EXPECT_EQ(act_validate_setwork(vobh_, child_, bob_), TBS_ST_OK);
    // Moving the parent to Waiting makes the child fail too, with a message naming the parent.
    set_state(parent_, state_[46]);
    {
        hvtest::Messages messages;
        EXPECT_EQ(set(ann_, {child_}), TBS_ST_FAILED);
        EXPECT_EQ(messages.err, error_output("Unable to set work for activity \"c1\": Parent activity \"p1\" must "
                                             "be in active state (current state is \"Waiting\").\n"));
    }
    // None of the refused sets left an item or a flag.
    EXPECT_TRUE(items(0).empty());
    EXPECT_FALSE(setwork_flag(child_));
}

// Setwork stays while any user still holds an item for the activity and is cleared with the last
// one.
TEST_F(WorkItems, UnsetClearsTheFlagWithTheLastItem) {
    ASSERT_EQ(set(ann_, {child_}), TBS_ST_OK);
    ASSERT_EQ(set(bob_, {child_}), TBS_ST_OK);
    ASSERT_EQ(unset(ann_, {child_}), TBS_ST_OK);
    // ann's unset leaves bob's item.
    EXPECT_EQ(items(0), std::vector<tbs_dbid_t>{child_});
    EXPECT_TRUE(setwork_flag(child_));
    EXPECT_TRUE(has_comment(child_, "User \"ann\" in view \"host1:/views/v1\"."));
    // An activity without a record still gets its history event.
    const size_t before = comments(parent_).size();
    ASSERT_EQ(unset(bob_, {child_, parent_}), TBS_ST_OK);
    EXPECT_EQ(comments(parent_).size(), before + 1);
    EXPECT_TRUE(items(0).empty());
    EXPECT_FALSE(setwork_flag(child_));
    EXPECT_FALSE(has_work());
    // A view the VOB does not know: nothing to do.
    tbs_uuid_gen(&view_);
    EXPECT_EQ(unset(bob_, {child_}), TBS_ST_OK);
}

// Removal with the check (third argument 1) keeps items of activities mastered by another replica
// and reports that something was kept; without it everything goes.
TEST_F(WorkItems, RemovingAViewKeepsTheItemsOfActivitiesMasteredElsewhere) {
    const tbs_dbid_t other = create(VOB_MTYPE_REPLICA, "second");
    tbs_dbid_t local = 0;
    ASSERT_EQ(map_get_wk_obj(vobh_, MAP_WKOBJ_LOCAL_REPLICA, &local), TBS_ST_OK);
    const tbs_dbid_t foreign = assigned("f1", state_[48], 0, {bob_});
    ASSERT_EQ(set(ann_, {child_}), TBS_ST_OK);
    ASSERT_EQ(set(bob_, {foreign}), TBS_ST_OK);
    // foreign is now mastered by the replica "second", not the local one.
    write([&](db_db_h_t dbh) { return db_obj_set_master(dbh, foreign, other); });
    tbs_dbid_t view = 0;
    ASSERT_EQ(ob_view_uuid_to_view(vobh_, &view_, &view), TBS_ST_OK);
    int kept = -1;
    // With the check, ann's item on child is removed and bob's on foreign stays, so kept is 1.
    ASSERT_EQ(work_rm_view(vobh_, view, 1, local, &view_, &kept), TBS_ST_OK);
    EXPECT_EQ(kept, 1);
    EXPECT_EQ(items(0), std::vector<tbs_dbid_t>{foreign});
    EXPECT_FALSE(setwork_flag(child_));
    EXPECT_TRUE(setwork_flag(foreign));
    // Without the check the remaining item goes too and kept is 0.
    ASSERT_EQ(work_rm_view(vobh_, view, 0, local, &view_, &kept), TBS_ST_OK);
    EXPECT_EQ(kept, 0);
    EXPECT_TRUE(items(0).empty());
    EXPECT_FALSE(setwork_flag(foreign));
}

// Flags are written only when they change: each call that leaves the flags as they were makes no
// database write.
TEST_F(WorkItems, FlagWritesWriteOnlyAChange) {
    const auto writes = [&] { return control().calls(DB_PROGRAM, kActivitySetInfo); };
    control().reset_calls();
    // Setting two clear flags at once takes one write.
    ASSERT_EQ(act_set_info_flags(vobh_, child_, ACT_FLAG_SETWORK | ACT_FLAG_CHILDREN), TBS_ST_OK);
    EXPECT_EQ(info_of(child_).flags & 0x6u, 0x6u);
    EXPECT_EQ(writes(), 1u);
    // SETWORK is already set and DEPENDENCIES is already clear, so neither call writes.
    ASSERT_EQ(act_set_info_flags(vobh_, child_, ACT_FLAG_SETWORK), TBS_ST_OK);
    ASSERT_EQ(act_clr_info_flags(vobh_, child_, ACT_FLAG_DEPENDENCIES), TBS_ST_OK);
    EXPECT_EQ(writes(), 1u);
    // Clearing a set flag together with a clear one takes one write and leaves only CHILDREN in
    // the low three bits.
    ASSERT_EQ(act_clr_info_flags(vobh_, child_, ACT_FLAG_SETWORK | ACT_FLAG_DEPENDENCIES), TBS_ST_OK);
    EXPECT_EQ(info_of(child_).flags & 0x7u, ACT_FLAG_CHILDREN);
    EXPECT_EQ(writes(), 2u);
}

// At trace level 2 each set or unset traces the view uuid in and out and then the view entity
// line: "New: 1" for the set that creates the view record, "New: 0" for the next set, and no New
// field for the unset.
TEST_F(WorkItems, TheViewEntityIsTracedAtLevelTwo) {
    char uuid[64] = "";
    tbs_uuid_to_str(&view_, uuid);
    const std::string uuids =
        std::string("vob/work: view uuid in:  ") + uuid + "\nvob/work: view uuid out: " + uuid + "\n";
    std::string traced;
    {
        hvtest::Traces traces("vob/work", 2);
        ASSERT_EQ(set(ann_, {child_}), TBS_ST_OK);
        ASSERT_EQ(set(bob_, {child_}), TBS_ST_OK);
        ASSERT_EQ(unset(ann_, {child_}), TBS_ST_OK);
        traced = traces.text;
    }
    tbs_dbid_t view = 0;
    ASSERT_EQ(ob_view_uuid_to_view(vobh_, &view_, &view), TBS_ST_OK);
    const std::string entity = "vob/work: view dbid: " + std::to_string(view) + "  hn: host1  hpn: /views/v1";
    EXPECT_EQ(traced, uuids + entity + "  New: 1\n" + uuids + entity + "  New: 0\n" + uuids + entity + "\n");
}

// Checkouts in an activity's change set, or versions of it that cannot be reached, are warned
// about before the unset, which goes on.
TEST_F(WorkItems, UnsetWarnsAboutCheckoutsAndGoesOn) {
    // Finds the change-set hyperlink type, so the activities can be given change sets.
    tbs_dbid_t change = 0;
    ASSERT_EQ(map_get_wk_obj(vobh_, kWkChangeHltype, &change), TBS_ST_OK);
    // child's change set holds a checked-out version, parent's a checked-in one.
    hyperlink(change, child_, checkedout_);
    hyperlink(change, parent_, v1_);
    // Both activities are given to ann, so the unset below has two items to remove.
    ASSERT_EQ(set(ann_, {parent_, child_}), TBS_ST_OK);
    char selector[1024] = "";
    // The child's selector is the name the checkout warning uses.
    ASSERT_EQ(obj_get_selector(vobh_, child_, sizeof selector, selector), TBS_ST_OK);
    const tbs_dbid_t both[] = {parent_, child_};
    {
        hvtest::Messages messages;
        // The unset warns once, only for the child whose change set has a checkout, and still
        // removes both items.
        ASSERT_EQ(vob_work_unset_user(vobh_, ann_, &view_, 2, both, "v1", event_), TBS_ST_OK);
        EXPECT_EQ(messages.err,
                  warning_output("Activity being unset \"" + std::string(selector) + "\" has checkouts.\n"));
    }
    EXPECT_TRUE(items(0).empty());
    EXPECT_FALSE(setwork_flag(child_));

    // A version of the parent's change set that no server serves: one warning at the end.
    tbs_oid_t vob{};
    tbs_oid_t far{};
    far.bytes[0] = 0x77;
    ASSERT_EQ(map_get_vob_oid(vobh_, &vob), TBS_ST_OK);
    // Links the parent to a version in the unserved VOB, so its checkouts cannot be looked up.
    hyperlink_oids(change, vob, oid(parent_), unserved_vob_oid_, far);
    ASSERT_EQ(set(ann_, {parent_}), TBS_ST_OK);
    {
        hvtest::Messages messages;
        ASSERT_EQ(vob_work_unset_user(vobh_, ann_, &view_, 1, &parent_, "v1", event_), TBS_ST_OK);
        const std::string unknown = warning_output("Unable to determine if existing work items have checkouts.\n");
        ASSERT_GE(messages.err.size(), unknown.size());
        EXPECT_EQ(messages.err.substr(messages.err.size() - unknown.size()), unknown) << messages.err;
        // The warning's first occurrence is at the end of the output, so it is printed once, after
        // the rest.
        EXPECT_EQ(messages.err.find(unknown), messages.err.size() - unknown.size()) << "once";
    }
    EXPECT_TRUE(items(0).empty());
}

// Two replicas of a replicated process VOB holding the user "ann" and the activities "a1",
// "a2" and "a3", Active, assigned to her and mastered by the first: the writes there log
// entries 68 and 121, which the second replays.
class WorkReplicated : public vobtest::LiveWriteTest {
protected:
    // Two replicas of a replicated process VOB without predefined states; the states are defined
    // on each replica in SetUp.
    vobtest::VobOptions vob_options() const override {
        vobtest::VobOptions options;
        options.replicated = true;
        options.two_replicas = true;
        options.vob_type = 1;
        options.predefined_states = false;
        return options;
    }
    // The objects are made with the same oids in both replica databases and mastered by the first
    // replica, so an oid names the same object in each while dbids are looked up per VOB with
    // at().
    void SetUp() override {
        LiveWriteTest::SetUp();
        tbs_oid_t actype_oid{};
        for (tbs_oid_t *oid : {&user_oid_, &actype_oid, &oids_[0], &oids_[1], &oids_[2]}) {
            tbs_uuid_t uuid{};
            tbs_uuid_gen(&uuid);
            tbs_uuid_to_oid(&uuid, oid);
        }
        for (std::size_t i = 0; i < 2; ++i) {
            ASSERT_NO_FATAL_FAILURE(in_database(replica(i), [&](db_db_h_t dbh) {
                tbs_oid_t master_oid = replica(0).replica_oid;
                db_dbid_t master = 0;
                ASSERT_EQ(db_obj_oid_to_dbid(dbh, &master_oid, &master), DB_OK);
                db_dbid_t made = 0;
                ASSERT_EQ(db_obj_create(dbh, &user_oid_, VOB_MTYPE_USER, "ann", 0, 0, nullptr, &made), DB_OK);
                db_dbid_t actype = 0;
                ASSERT_EQ(db_obj_create(dbh, &actype_oid, VOB_MTYPE_ACTIVITY_TYPE, "task", 0, 0, nullptr, &actype),
                          DB_OK);
                ASSERT_EQ(db_obj_set_master(dbh, actype, master), DB_OK);
                for (std::size_t n = 0; n < 3; ++n) {
                    const std::string name = "a" + std::to_string(n + 1);
                    ASSERT_EQ(db_obj_create(dbh, &oids_[n], VOB_MTYPE_ACTIVITY, name.c_str(), actype, 0, nullptr, &made),
                              DB_OK);
                    ASSERT_EQ(db_obj_set_master(dbh, made, master), DB_OK);
                }
            }));
        }
        // Default state types and states are defined on each replica, then each activity is made
        // Active with ann as its only user, using dbids looked up in that replica.
        original_ = open("/vobs/test");
        second_ = open("/vobs/test2");
        for (std::size_t i = 0; i < 2; ++i) {
            vob_vob_h_t vobh = i == 0 ? original_ : second_;
            ASSERT_EQ(sttype_define_default(vobh, -1, 1, &event_), TBS_ST_OK);
            ASSERT_EQ(state_define_default(vobh, -1, 1, &event_), TBS_ST_OK);
            tbs_dbid_t user = at(vobh, user_oid_);
            tbs_dbid_t active = 0;
            ASSERT_EQ(map_get_wk_obj(vobh, 48, &active), TBS_ST_OK);
            ASSERT_NO_FATAL_FAILURE(in_database(replica(i), [&](db_db_h_t dbh) {
                for (const tbs_oid_t &oid : oids_) {
                    vob_activity_info_t info{};
                    info.state = active;
                    info.users_count = 1;
                    info.users = &user;
                    ASSERT_EQ(db_activity_set_info(dbh, at(vobh, oid), ACT_FETCH_STATE | ACT_FETCH_USERS, &info),
                              DB_OK);
                }
            }));
        }
        ann_ = at(original_, user_oid_);
        for (std::size_t n = 0; n < 3; ++n) activities_[n] = at(original_, oids_[n]);
        tbs_uuid_gen(&view_);
        // The relay reads the first replica's log; entries logged by the state definitions are
        // drained here so each test sees only its own.
        relay_.emplace(host_, replica(0));
        (void)sent();  // the definitions of the states
        // The second replica replays entries from the first.
        ASSERT_EQ(map_set_replay(second_, 1, &replica(0).replica_oid), TBS_ST_OK);
    }
    // Looks up an oid's dbid in one VOB; the same object may have a different dbid in each
    // replica.
    tbs_dbid_t at(vob_vob_h_t vobh, const tbs_oid_t &oid) {
        tbs_dbid_t dbid = 0;
        EXPECT_EQ(map_obj_oid_to_dbid(vobh, &oid, &dbid), TBS_ST_OK);
        return dbid;
    }
    // Entries relayed since the previous call.
    std::vector<oplogtest::ReceivedEntry> sent() {
        std::vector<oplogtest::ReceivedEntry> entries;
        relay_->next(&entries);
        return entries;
    }
    // The activity oids of a body 121.
    std::set<std::string> unset_activities(oplogtest::ReceivedEntry &entry) {
        std::set<std::string> oids;
        vob_oplog_data_t body{};
        vob_oplog_data_t *decoded = nullptr;
        EXPECT_EQ(oplog_decode_data(entry.body.data(), static_cast<u_int>(entry.body.size()), &body, &decoded),
                  TBS_ST_OK);
        // A failed decode gives an empty set, so the caller's comparison fails rather than reading
        // a null body.
        if (decoded == nullptr) return oids;
        const vob_oplog_setwork_t &record = decoded->body.unsetwork;
        const tbs_oid_t user = user_oid_;
        EXPECT_TRUE(tbs_oid_eq(&record.user_oid, &user));
        EXPECT_TRUE(tbs_uuid_eq(&record.view_uuid, &view_));
        for (int i = 0; i < record.obj_count; ++i) oids.insert(text(record.obj_oids[i]));
        oplog_decode_free(&decoded);
        return oids;
    }
    static std::string text(const tbs_oid_t &oid) {
        char buffer[64] = "";
        return tbs_oid_to_str(&oid, buffer);
    }
    std::vector<tbs_dbid_t> items(vob_vob_h_t vobh) { return view_items(vobh, at(vobh, user_oid_), view_); }
    bool setwork_flag(vob_vob_h_t vobh, tbs_dbid_t activity) {
        vob_activity_info_t info{};
        EXPECT_EQ(act_get_info(vobh, activity, ACT_FETCH_FLAGS, area_, &info, nullptr, nullptr), TBS_ST_OK);
        return (info.flags & ACT_FLAG_SETWORK) != 0;
    }
    // The entries replay outside the sequence (id 0): the second defined its states itself.
    tbs_status_t replay_set(oplogtest::ReceivedEntry entry) {
        entry.oplog_id = 0;
        return vob_oplog_replay_entry(second_, const_cast<vob_oplog_entry_t *>(entry.entry()), nullptr, nullptr);
    }
    tbs_status_t replay_unset(oplogtest::ReceivedEntry entry) {
        entry.oplog_id = 0;
        return vob_oplog_replay_entry(second_, const_cast<vob_oplog_entry_t *>(entry.entry()), nullptr, nullptr);
    }

    tbs_oid_t user_oid_{};
    tbs_oid_t oids_[3] = {};
    tbs_dbid_t ann_ = 0;
    tbs_dbid_t activities_[3] = {};
    tbs_uuid_t view_{};
    vob_vob_h_t original_ = nullptr;
    vob_vob_h_t second_ = nullptr;
    // Created in SetUp once the host and first replica are known.
    std::optional<oplogtest::Relay> relay_;
};

// A set on the first replica logs one set-work entry with its event and history comment; replaying
// it at the second gives the same item and flag there under that replica's dbid.
TEST_F(WorkReplicated, SetAndUnsetReplayAtTheSecondReplica) {
    const tbs_dbid_t a1 = activities_[0];
    ASSERT_EQ(work_set_user(original_, ann_, "host1", "/views/v1", &view_, 1, &a1, &event_, nullptr), TBS_ST_OK);
    std::vector<oplogtest::ReceivedEntry> entries = sent();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].op, kEntrySetwork);
    EXPECT_TRUE(entries[0].has_event);
    EXPECT_NE(entries[0].comment.find("User \"ann\" in view \"host1:/views/v1\"."), std::string::npos)
        << entries[0].comment;
    ASSERT_EQ(replay_set(entries[0]), TBS_ST_OK);
    const tbs_dbid_t copy = at(second_, oids_[0]);
    EXPECT_EQ(items(second_), std::vector<tbs_dbid_t>{copy});
    EXPECT_TRUE(setwork_flag(second_, copy));

    // The unset logs one unset-work entry, with an event, listing a1's oid; replaying it clears
    // the second's item and flag.
    ASSERT_EQ(work_unset_user(original_, ann_, &view_, 1, &a1, &event_, nullptr), TBS_ST_OK);
    entries = sent();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].op, kEntryUnsetwork);
    EXPECT_TRUE(entries[0].has_event);
    EXPECT_EQ(unset_activities(entries[0]), std::set<std::string>{text(oids_[0])});
    ASSERT_EQ(replay_unset(entries[0]), TBS_ST_OK);
    EXPECT_TRUE(items(second_).empty());
    EXPECT_FALSE(setwork_flag(second_, copy));
}

// The view is unknown to the VOB, since no set was made in it: the unset is still logged but
// carries no event, adds no history, and still replays.
TEST_F(WorkReplicated, AnUnsetInAViewTheVobDoesNotKnowIsLoggedWithoutAnEvent) {
    const tbs_dbid_t a1 = activities_[0];
    const std::size_t history = vobtest::event_comments(original_, a1).size();
    ASSERT_EQ(work_unset_user(original_, ann_, &view_, 1, &a1, &event_, nullptr), TBS_ST_OK);
    std::vector<oplogtest::ReceivedEntry> entries = sent();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].op, kEntryUnsetwork);
    EXPECT_FALSE(entries[0].has_event);
    EXPECT_EQ(unset_activities(entries[0]), std::set<std::string>{text(oids_[0])});
    EXPECT_EQ(vobtest::event_comments(original_, a1).size(), history);
    EXPECT_EQ(replay_unset(entries[0]), TBS_ST_OK);
}

// Removing the view logs one unset entry for each removed item, without events, and with the check
// keeps the item of the activity mastered by the second replica.
TEST_F(WorkReplicated, RemovingAViewLogsEachDeletedItemAndKeepsWorkMasteredElsewhere) {
    ASSERT_EQ(work_set_user(original_, ann_, "host1", "/views/v1", &view_, 3, activities_, &event_, nullptr),
              TBS_ST_OK);
    std::vector<oplogtest::ReceivedEntry> entries = sent();
    ASSERT_EQ(entries.size(), 1u);
    ASSERT_EQ(replay_set(entries[0]), TBS_ST_OK);
    tbs_dbid_t local = 0;
    tbs_dbid_t sibling = 0;
    ASSERT_EQ(map_get_wk_obj(original_, MAP_WKOBJ_LOCAL_REPLICA, &local), TBS_ST_OK);
    ASSERT_EQ(map_obj_oid_to_dbid(original_, &replica(1).replica_oid, &sibling), TBS_ST_OK);
    const tbs_dbid_t foreign = activities_[2];
    ASSERT_NO_FATAL_FAILURE(
        in_database(replica(0), [&](db_db_h_t dbh) { ASSERT_EQ(db_obj_set_master(dbh, foreign, sibling), DB_OK); }));
    tbs_dbid_t entity = 0;
    ASSERT_EQ(ob_view_uuid_to_view(original_, &view_, &entity), TBS_ST_OK);
    const std::size_t history = vobtest::event_comments(original_, activities_[0]).size();

    int kept = -1;
    // With the check, a1's and a2's items go and a3's stays, so kept is 1.
    ASSERT_EQ(work_rm_view(original_, entity, 1, local, &view_, &kept), TBS_ST_OK);
    EXPECT_EQ(kept, 1);
    EXPECT_EQ(items(original_), std::vector<tbs_dbid_t>{foreign});
    EXPECT_FALSE(setwork_flag(original_, activities_[0]));
    EXPECT_TRUE(setwork_flag(original_, foreign));
    // Removing a view adds no history event to the activities.
    EXPECT_EQ(vobtest::event_comments(original_, activities_[0]).size(), history) << "no history event";
    entries = sent();
    ASSERT_EQ(entries.size(), 2u);
    std::set<std::string> removed;
    for (oplogtest::ReceivedEntry &entry : entries) {
        EXPECT_EQ(entry.op, kEntryUnsetwork);
        EXPECT_FALSE(entry.has_event);
        const std::set<std::string> one = unset_activities(entry);
        EXPECT_EQ(one.size(), 1u);
        removed.insert(one.begin(), one.end());
        // Replaying both entries at the second leaves only a3's item there too.
        ASSERT_EQ(replay_unset(entry), TBS_ST_OK);
    }
    EXPECT_EQ(removed, (std::set<std::string>{text(oids_[0]), text(oids_[1])}));
    EXPECT_EQ(items(second_), std::vector<tbs_dbid_t>{at(second_, oids_[2])});

    // Without the check the item goes too.
    ASSERT_EQ(work_rm_view(original_, entity, 0, local, &view_, &kept), TBS_ST_OK);
    EXPECT_EQ(kept, 0);
    EXPECT_TRUE(items(original_).empty());
    entries = sent();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(unset_activities(entries[0]), std::set<std::string>{text(oids_[2])});
}

}  // namespace
