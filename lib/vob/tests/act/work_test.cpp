// Work items: the reads, the set and unset of a user's work in a view with the Setwork flag and
// the history, the checks an activity must pass to take work, the removal of a view's records
// and the flag writes.
#include <gtest/gtest.h>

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
#include "vobstorlib/map_db.h"
#include "vobstorlib/ob_vob.h"
#include "vobstorlib/ob_cursor.h"
#include "vobstorlib/work.h"

namespace {

using vobtest::error_output;

// Procedure number whose calls control() counts, one per activity info write reaching the
// database.
constexpr u_int kActivitySetInfo = 319;

// Activities of a definition with Waiting, Ready, Active and Complete, assigned to "ann" and
// "bob": a parent "p1" and its child "c1", both Active; the view "host1:/views/v1".
class WorkItems : public vobtest::ProcessActivities {
protected:
    // Definition on v0_ with the four states and no transitions; p1 and c1 start Active, c1 under
    // p1, and view_ is a new uuid the VOB knows nothing of until the first set.
    void SetUp() override {
        ProcessActivities::SetUp();
        procdef_ = definition(v0_, {46, 47, 48, 49}, {}, 0);
        ann_ = create(VOB_MTYPE_USER, "ann");
        bob_ = create(VOB_MTYPE_USER, "bob");
        parent_ = assigned("p1", state_[48], 0, {ann_, bob_});
        child_ = assigned("c1", state_[48], parent_, {ann_, bob_});
        tbs_uuid_gen(&view_);
    }
    // activity() makes the object; a second write sets only parent and users through the mask, and
    // the by-value users vector keeps data() valid for the write.
    tbs_dbid_t assigned(const char *name, tbs_dbid_t state, tbs_dbid_t parent, std::vector<tbs_dbid_t> users) {
        const tbs_dbid_t made = activity(name, procdef_, state, 0);
        vob_activity_info_t info{};
        info.parent = parent;
        info.users_count = static_cast<u_int>(users.size());
        info.users = users.data();
        write([&](db_db_h_t dbh) {
            return db_activity_set_info(dbh, made, ACT_FETCH_PARENT | ACT_FETCH_USERS, &info);
        });
        return made;
    }
    // Only the state field is written, leaving parent, users and flags as they were.
    void set_state(tbs_dbid_t activity, tbs_dbid_t state) {
        vob_activity_info_t info{};
        info.state = state;
        write([&](db_db_h_t dbh) { return db_activity_set_info(dbh, activity, ACT_FETCH_STATE, &info); });
    }
    // Host is always "host1"; passing an empty path makes the history name the view by uuid.
    tbs_status_t set(tbs_dbid_t user, std::vector<tbs_dbid_t> activities, const char *path = "/views/v1") {
        return work_set_user(vobh_, user, "host1", path, &view_, static_cast<int>(activities.size()),
                             activities.data(), event_, nullptr);
    }
    tbs_status_t unset(tbs_dbid_t user, std::vector<tbs_dbid_t> activities) {
        return work_unset_user(vobh_, user, &view_, static_cast<int>(activities.size()), activities.data(), event_,
                               nullptr);
    }
    // The activities of the user's items in the view (0: any user).
    std::vector<tbs_dbid_t> items(tbs_dbid_t user) {
        // Pages through the view three items at a time until the cursor comes back null; a null
        // cursor on the first call starts the scan, and an empty batch with a cursor left is
        // reported as a failure.
        std::vector<tbs_dbid_t> found;
        ob_cursor_t *cursor = nullptr;
        do {
            vob_work_item_t batch[3] = {};
            int count = 0;
            EXPECT_EQ(work_next_view_items(vobh_, user, &view_, &cursor, 3, batch, &count), TBS_ST_OK);
            for (int i = 0; i < count; ++i) found.push_back(batch[i].activity);
            if (count == 0 && cursor != nullptr) ADD_FAILURE() << "no progress";
        } while (cursor != nullptr);
        return found;
    }
    bool setwork_flag(tbs_dbid_t activity) { return (info_of(activity).flags & ACT_FLAG_SETWORK) != 0; }
    bool has_work() {
        // -1 so a call that never writes has reads as no work.
        int has = -1;
        EXPECT_EQ(vob_work_view_has_work(vobh_, &view_, &has), TBS_ST_OK);
        return has == 1;
    }
    std::vector<std::string> comments(tbs_dbid_t object) { return vobtest::event_comments(vobh_, object); }
    ::testing::AssertionResult has_comment(tbs_dbid_t object, const std::string &text) {
        std::string seen;
        for (const std::string &comment : comments(object)) {
            if (comment.find(text) != std::string::npos) return ::testing::AssertionSuccess();
            seen += "[" + comment + "]";
        }
        return ::testing::AssertionFailure() << "comments: " << seen;
    }

    tbs_uuid_t procdef_{};
    tbs_dbid_t ann_ = 0;
    tbs_dbid_t bob_ = 0;
    tbs_dbid_t parent_ = 0;
    tbs_dbid_t child_ = 0;
    tbs_uuid_t view_{};
};

TEST_F(WorkItems, SetRecordsTheItemTheFlagAndTheHistory) {
    EXPECT_FALSE(has_work());
    ASSERT_EQ(set(ann_, {child_}), TBS_ST_OK);
    EXPECT_EQ(items(ann_), std::vector<tbs_dbid_t>{child_});
    EXPECT_EQ(items(0), std::vector<tbs_dbid_t>{child_});
    EXPECT_TRUE(items(bob_).empty());
    EXPECT_TRUE(has_work());
    EXPECT_TRUE(setwork_flag(child_));
    EXPECT_FALSE(setwork_flag(parent_));
    EXPECT_TRUE(has_comment(child_, "User \"ann\" in view \"host1:/views/v1\"."));
    // Without a host path the comment names the view by its uuid.
    char uuid[64] = "";
    // bob's item on p1 is set with no path, and its comment must then carry the uuid text of view_
    // in the 64-byte buffer.
    ASSERT_EQ(set(bob_, {parent_}, ""), TBS_ST_OK);
    EXPECT_TRUE(has_comment(parent_, std::string("User \"bob\" in view uuid:") + tbs_uuid_to_str(&view_, uuid)));
}

TEST_F(WorkItems, ASecondItemOfTheUserInTheViewIsRefused) {
    ASSERT_EQ(set(ann_, {child_}), TBS_ST_OK);
    hvtest::Messages messages;
    // ann already holds c1 in this view, so p1 is refused with the retry message, ann keeps only
    // c1 and p1 gets no Setwork flag.
    EXPECT_EQ(set(ann_, {parent_}), TBS_ST_FAILED);
    EXPECT_EQ(messages.err,
              error_output("Set activity operation failed due to multiple concurrent attempts; please retry.\n"));
    EXPECT_EQ(items(ann_), std::vector<tbs_dbid_t>{child_});
    EXPECT_FALSE(setwork_flag(parent_));
}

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
    // Each case fails one check: n1 has no users, carl is not among c1's users, and w1 is in
    // Waiting.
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
    // bob is assigned and c1 and p1 are Active, so validation passes; moving p1 to Waiting then
    // blocks c1, as the parent's state is checked too.
    EXPECT_EQ(act_validate_setwork(vobh_, child_, bob_), TBS_ST_OK);
    set_state(parent_, state_[46]);
    {
        hvtest::Messages messages;
        EXPECT_EQ(set(ann_, {child_}), TBS_ST_FAILED);
        EXPECT_EQ(messages.err, error_output("Unable to set work for activity \"c1\": Parent activity \"p1\" must "
                                             "be in active state (current state is \"Waiting\").\n"));
    }
    // The refused set leaves no item and no flag behind.
    EXPECT_TRUE(items(0).empty());
    EXPECT_FALSE(setwork_flag(child_));
}

TEST_F(WorkItems, UnsetClearsTheFlagWithTheLastItem) {
    ASSERT_EQ(set(ann_, {child_}), TBS_ST_OK);
    ASSERT_EQ(set(bob_, {child_}), TBS_ST_OK);
    // bob's item on c1 remains, so the flag stays set until the last item goes.
    ASSERT_EQ(unset(ann_, {child_}), TBS_ST_OK);
    EXPECT_EQ(items(0), std::vector<tbs_dbid_t>{child_});
    EXPECT_TRUE(setwork_flag(child_));
    EXPECT_TRUE(has_comment(child_, "User \"ann\" in view \"host1:/views/v1\"."));
    // An activity without a record still gets its history event.
    const size_t before = comments(parent_).size();
    // p1 has no item in the view, yet unsetting it still adds exactly one history event.
    ASSERT_EQ(unset(bob_, {child_, parent_}), TBS_ST_OK);
    EXPECT_EQ(comments(parent_).size(), before + 1);
    EXPECT_TRUE(items(0).empty());
    EXPECT_FALSE(setwork_flag(child_));
    EXPECT_FALSE(has_work());
    // A view the VOB does not know: nothing to do.
    tbs_uuid_gen(&view_);
    EXPECT_EQ(unset(bob_, {child_}), TBS_ST_OK);
}

TEST_F(WorkItems, RemovingAViewKeepsTheItemsOfActivitiesMasteredElsewhere) {
    const tbs_dbid_t other = create(VOB_MTYPE_REPLICA, "second");
    tbs_dbid_t local = 0;
    ASSERT_EQ(map_get_wk_obj(vobh_, MAP_WKOBJ_LOCAL_REPLICA, &local), TBS_ST_OK);
    const tbs_dbid_t foreign = assigned("f1", state_[48], 0, {bob_});
    ASSERT_EQ(set(ann_, {child_}), TBS_ST_OK);
    ASSERT_EQ(set(bob_, {foreign}), TBS_ST_OK);
    // f1 is moved to the replica "second" after its item is set, so it is mastered elsewhere when
    // the view is removed.
    write([&](db_db_h_t dbh) { return db_obj_set_master(dbh, foreign, other); });
    tbs_dbid_t view = 0;
    ASSERT_EQ(ob_view_uuid_to_view(vobh_, &view_, &view), TBS_ST_OK);
    int kept = -1;
    // With 1, items of activities not mastered at local stay and kept counts them (f1 only); c1's
    // item and flag go.
    ASSERT_EQ(work_rm_view(vobh_, view, 1, local, &view_, &kept), TBS_ST_OK);
    EXPECT_EQ(kept, 1);
    EXPECT_EQ(items(0), std::vector<tbs_dbid_t>{foreign});
    EXPECT_FALSE(setwork_flag(child_));
    EXPECT_TRUE(setwork_flag(foreign));
    // With 0 every item goes, f1's included, kept is 0 and its flag is cleared.
    ASSERT_EQ(work_rm_view(vobh_, view, 0, local, &view_, &kept), TBS_ST_OK);
    EXPECT_EQ(kept, 0);
    EXPECT_TRUE(items(0).empty());
    EXPECT_FALSE(setwork_flag(foreign));
}

TEST_F(WorkItems, FlagWritesWriteOnlyAChange) {
    const auto writes = [&] { return control().calls(DB_PROGRAM, kActivitySetInfo); };
    // Counting starts here, so the SetUp writes are not included.
    control().reset_calls();
    ASSERT_EQ(act_set_info_flags(vobh_, child_, ACT_FLAG_SETWORK | ACT_FLAG_CHILDREN), TBS_ST_OK);
    EXPECT_EQ(info_of(child_).flags & 0x6u, 0x6u);
    EXPECT_EQ(writes(), 1u);
    // SETWORK is already set and DEPENDENCIES already clear, so neither call writes and the count
    // stays at 1.
    ASSERT_EQ(act_set_info_flags(vobh_, child_, ACT_FLAG_SETWORK), TBS_ST_OK);
    ASSERT_EQ(act_clr_info_flags(vobh_, child_, ACT_FLAG_DEPENDENCIES), TBS_ST_OK);
    EXPECT_EQ(writes(), 1u);
    // Only SETWORK actually changes, costing the second write; CHILDREN is left as the sole bit of
    // the low three.
    ASSERT_EQ(act_clr_info_flags(vobh_, child_, ACT_FLAG_SETWORK | ACT_FLAG_DEPENDENCIES), TBS_ST_OK);
    EXPECT_EQ(info_of(child_).flags & 0x7u, ACT_FLAG_CHILDREN);
    EXPECT_EQ(writes(), 2u);
}

}  // namespace
