// Locks: the lock record, its events and log entries, replacement, the VOB object's database
// area locks, replay of an obsolete lock, and the public calls on local copies of global types.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dbwirelib/db_object_procs.h"
#include "dbwirelib/db_transaction_procs.h"
#include "event_comments.h"
#include "hvtest/messages.h"
#include "live_write_test.h"
#include "oplog/received_entry.h"
#include "obj/replicated_object_fixture.h"
#include "oplog/two_replicas.h"
#include "vobstorlib/obj.h"
#include "vobstorlib/obj_w.h"
#include "vobstorlib/vob_obj_w.h"

namespace {

using vobtest::error_output;

// Object 1 is the VOB object. kDeleteLock is the procedure that
// AFailureAfterTheAreaTwoUnlockLocksItAgain makes fail.
constexpr tbs_dbid_t kVobObject = 1;
constexpr u_int kDeleteLock = 195;

// Lock tests on a replicated original VOB that also has the other VOB holding the global types.
// The helpers read area locks, a second session's write, the operation log's lock entries, and
// whether an object is locked.
class LockWrite : public vobtest::ReplicatedObject {
protected:
    vobtest::VobOptions vob_options() const override {
        vobtest::VobOptions options = ReplicatedObject::vob_options();
        options.other_vob = true;
        return options;
    }
    // Whether areas 1 and 2 of the original's database are locked.
    std::vector<bool> areas() {
        std::vector<bool> locked;
        db_db_h_t dbh = nullptr;
        // A read transaction on the original that must be ended before returning, or later locks
        // would be refused as happening inside a transaction.
        EXPECT_EQ(map_db_start_trans(original_, DB_AREA_MAIN, DB_INTENT_READ, &dbh), TBS_ST_OK);
        for (const db_area_t area : {DB_AREA_MAIN, DB_AREA_DO_LINKS}) {
            tbs_boolean_t on = 0;
            EXPECT_EQ(db_area_get_lock(dbh, area, &on), DB_OK);
            locked.push_back(on != 0);
        }
        EXPECT_EQ(map_db_end_trans(original_, &dbh), TBS_ST_OK);
        return locked;
    }
    // What another session's rename of the object answers in area 1 of the original.
    db_status_t foreign_write() {
        db_db_h_t dbh = nullptr;
        // Opens the first replica's database directly as a separate session. The rename is always
        // aborted, so only its status matters.
        const std::string db_path = replica(0).stg + "\\db";
        EXPECT_EQ(db_open_db(host_.c_str(), db_path.c_str(), DB_INTENT_WRITE, 9, &dbh), DB_OK);
        EXPECT_EQ(db_start_trans_get_info(dbh, DB_INTENT_WRITE, DB_AREA_MAIN, nullptr, nullptr, nullptr, nullptr,
                                          nullptr, nullptr, nullptr),
                  DB_OK);
        const db_status_t status = db_obj_set_name(dbh, object_, "renamed");
        db_abort_trans(dbh);
        db_close_db(dbh);
        return status;
    }
    // The lock codes (52, 53) of the original's log, oldest first.
    std::vector<int> lock_entries() {
        std::vector<oplogtest::ReceivedEntry> log;
        oplogtest::read_log(host_, replica(0), &log);
        std::vector<int> ops;
        // The whole log is read on each call, so the list grows as a test goes on.
        for (const auto &entry : log) {
            if (entry.op == 52 || entry.op == 53) ops.push_back(static_cast<int>(entry.op));
        }
        return ops;
    }
    bool locked(vob_vob_h_t vobh, tbs_dbid_t object) {
        vob_lock_info_t lock{};
        // An object counts as locked when obj_get_lock succeeds; the lock info it fills in is
        // freed each time.
        if (obj_get_lock(vobh, object, STG_AREA_HEAP, &lock) != TBS_ST_OK) return false;
        ob_free_lock_info(vobh, &lock);
        return true;
    }
};

TEST_F(LockWrite, TheVobObjectLockForAllUsersLocksBothAreas) {
    char bob[] = "bob";
    char carl[] = "carl";
    char *users[] = {bob, carl};
    // Lock for all users: both areas lock and a foreign write is refused. A fourth argument of 1
    // lets a later call replace an existing lock.
    ASSERT_EQ(obj_lock(original_, kVobObject, 0, 0, nullptr, 0, &event_, 1, nullptr), TBS_ST_OK);
    EXPECT_EQ(areas(), (std::vector<bool>{true, true}));
    EXPECT_EQ(foreign_write(), DB_WRITE_LOCKED);

    // Replacing it with a lock that excludes bob and carl unlocks both areas, so the foreign write
    // now succeeds.
    ASSERT_EQ(obj_lock(original_, kVobObject, 0, 1, users, 2, &event_, 1, nullptr), TBS_ST_OK);
    EXPECT_EQ(areas(), (std::vector<bool>{false, false})) << "excluded users leave the areas open";
    EXPECT_EQ(foreign_write(), DB_OK);

    ASSERT_EQ(obj_lock(original_, kVobObject, 0, 1, nullptr, 0, &event_, 1, nullptr), TBS_ST_OK);
    EXPECT_EQ(areas(), (std::vector<bool>{true, true}));
    ASSERT_EQ(obj_lock(original_, kVobObject, 0, 1, nullptr, 0, &event_, 1, nullptr), TBS_ST_OK)
        << "a lock for all users replaced by another";
    EXPECT_EQ(areas(), (std::vector<bool>{true, true}));

    ASSERT_EQ(obj_unlock(original_, kVobObject, &event_, 1, nullptr), TBS_ST_OK);
    EXPECT_EQ(areas(), (std::vector<bool>{false, false}));
    EXPECT_FALSE(locked(original_, kVobObject));
    EXPECT_EQ(vobtest::event_comments(original_, kVobObject),
              (std::vector<std::string>{"", "Locked for all users.", "", "Locked for all users.", "",
                                        "Locked except for users: bob carl", "", "Locked for all users."}))
        << "newest first";
}

// Unlock fails at the injected delete-lock step. Afterwards both areas must be locked again and
// the lock record kept, so a retry unlocks cleanly.
TEST_F(LockWrite, AFailureAfterTheAreaTwoUnlockLocksItAgain) {
    ASSERT_EQ(obj_lock(original_, kVobObject, 0, 0, nullptr, 0, &event_, 1, nullptr), TBS_ST_OK);
    control().inject(standin::Fault::status(DB_PROGRAM, kDeleteLock, DB_ERROR, 1));
    {
        hvtest::Messages messages;
        EXPECT_NE(obj_unlock(original_, kVobObject, &event_, 1, nullptr), TBS_ST_OK);
    }
    EXPECT_EQ(areas(), (std::vector<bool>{true, true}));
    EXPECT_TRUE(locked(original_, kVobObject));
    EXPECT_EQ(obj_unlock(original_, kVobObject, &event_, 1, nullptr), TBS_ST_OK);
    EXPECT_EQ(areas(), (std::vector<bool>{false, false}));
}

TEST_F(LockWrite, ALockedObjectIsReplacedOnlyWhenAsked) {
    ASSERT_EQ(obj_lock(original_, object_, 0, 0, nullptr, 0, &event_, 1, nullptr), TBS_ST_OK);
    {
        hvtest::Messages messages;
        // Without the replace argument, a second lock is refused with "Object is already locked.";
        // with it, an obsolete lock takes the place of the ordinary one.
        EXPECT_EQ(obj_lock(original_, object_, 1, 0, nullptr, 0, &event_, 1, nullptr), TBS_ST_FAILED);
        EXPECT_EQ(messages.err, error_output("Object is already locked.\n"));
    }
    ASSERT_EQ(obj_lock(original_, object_, 1, 1, nullptr, 0, &event_, 1, nullptr), TBS_ST_OK);
    EXPECT_EQ(vobtest::event_comments(original_, object_),
              (std::vector<std::string>{"Locked for all users (obsolete).", "", "Locked for all users.", ""}));
    ASSERT_EQ(obj_unlock(original_, object_, &event_, 1, nullptr), TBS_ST_OK);
    hvtest::Messages messages;
    // A second unlock finds no lock and fails with "Object is not locked."
    EXPECT_EQ(obj_unlock(original_, object_, &event_, 1, nullptr), TBS_ST_FAILED);
    EXPECT_EQ(messages.err, error_output("Object is not locked.\n"));
}

TEST_F(LockWrite, RefusedArguments) {
    char bob[] = "bob";
    char *users[] = {bob};
    struct Case {
        const char *name;
        tbs_dbid_t object;
        int obsolete;
        char **users;
        int count;
    };
    // Refused: an obsolete lock naming users, a user count with no list, a negative count, and an
    // object of a kind that cannot be locked. None of them leaves a lock behind.
    const Case cases[] = {
        {"obsolete with users", object_, 1, users, 1},
        {"users missing", object_, 0, nullptr, 1},
        {"negative count", object_, 0, users, -1},
        {"a kind that cannot be locked", original_local_, 0, nullptr, 0},
    };
    for (const Case &c : cases) {
        hvtest::Messages messages;
        EXPECT_EQ(obj_lock(original_, c.object, c.obsolete, 0, c.users, c.count, &event_, 1, nullptr), TBS_ST_FAILED)
            << c.name;
        EXPECT_FALSE(locked(original_, c.object)) << c.name;
    }
    db_db_h_t token = nullptr;
    ASSERT_EQ(map_db_start_trans(original_, DB_AREA_MAIN, DB_INTENT_READ, &token), TBS_ST_OK);
    {
        hvtest::Messages messages;
        // obj_lock is also refused while the caller holds an open transaction.
        EXPECT_EQ(obj_lock(original_, object_, 0, 0, nullptr, 0, &event_, 1, nullptr), TBS_ST_FAILED)
            << "inside a transaction";
    }
    map_db_abort_trans(original_, &token);
    EXPECT_FALSE(locked(original_, object_));
}

TEST_F(LockWrite, OnlyObsoleteLocksAreLoggedAndReplayed) {
    // An ordinary lock and unlock write no lock entries to the log.
    ASSERT_EQ(obj_lock(original_, object_, 0, 0, nullptr, 0, &event_, 1, nullptr), TBS_ST_OK);
    ASSERT_EQ(obj_unlock(original_, object_, &event_, 1, nullptr), TBS_ST_OK);
    EXPECT_TRUE(lock_entries().empty());

    oplogtest::Relay relay(host_, replica(0));
    std::vector<oplogtest::ReceivedEntry> skipped;
    // The first next() takes in the entries already in the log, so the second receives only the
    // obsolete lock's entry.
    relay.next(&skipped);
    ASSERT_EQ(obj_lock(original_, object_, 1, 0, nullptr, 0, &event_, 1, nullptr), TBS_ST_OK);
    EXPECT_EQ(lock_entries(), (std::vector<int>{52}));
    std::vector<oplogtest::ReceivedEntry> received;
    relay.next(&received);
    ASSERT_EQ(received.size(), 1u);
    // Replay mode is on for this one entry only, given as coming from the first replica, and is
    // turned off straight afterwards.
    ASSERT_EQ(map_set_replay(second_, 1, &replica(0).replica_oid), TBS_ST_OK);
    EXPECT_EQ(vob_oplog_replay_entry(second_, const_cast<vob_oplog_entry_t *>(received[0].entry()), nullptr, nullptr),
              TBS_ST_OK);
    ASSERT_EQ(map_set_replay(second_, 0, nullptr), TBS_ST_OK);
    vob_lock_info_t lock{};
    ASSERT_EQ(obj_get_lock(second_, second_object_, STG_AREA_HEAP, &lock), TBS_ST_OK);
    // The replayed lock is obsolete and has no user list. Its newest event comment is the one
    // received, with no generated comment added in front of it.
    EXPECT_NE(lock.obsolete, 0);
    EXPECT_EQ(lock.nusers_count, 0u);
    ob_free_lock_info(second_, &lock);
    EXPECT_EQ(vobtest::event_comments(second_, second_object_).front(), "Locked for all users (obsolete).")
        << "the received event's comment, nothing generated in front of it";

    // An obsolete lock replaced by an ordinary one logs the unlock only.
    ASSERT_EQ(obj_lock(original_, object_, 0, 1, nullptr, 0, &event_, 1, nullptr), TBS_ST_OK);
    // Replacing the obsolete lock with an ordinary one logs entry 53. Unlocking the ordinary lock
    // then adds nothing more.
    EXPECT_EQ(lock_entries(), (std::vector<int>{52, 53}));
    ASSERT_EQ(obj_unlock(original_, object_, &event_, 1, nullptr), TBS_ST_OK);
    EXPECT_EQ(lock_entries(), (std::vector<int>{52, 53}));
}

TEST_F(LockWrite, ObsoleteLocksOfPoolsAndTriggerTypesAreNotLogged) {
    // A trigger type and the well-known source pool are created or fetched in one write
    // transaction. Obsolete locks on them succeed but are not logged.
    constexpr int kWkSourcePool = 14;
    tbs_dbid_t trtype = 0;
    tbs_dbid_t pool = 0;
    db_db_h_t dbh = nullptr;
    ASSERT_EQ(map_db_start_trans(original_, DB_AREA_MAIN, DB_INTENT_WRITE, &dbh), TBS_ST_OK);
    ASSERT_EQ(db_obj_create(dbh, nullptr, VOB_MTYPE_TRIGGER_TYPE, "tt", 0, 0, nullptr, &trtype), DB_OK);
    ASSERT_EQ(db_get_wk_obj(dbh, kWkSourcePool, &pool), DB_OK);
    ASSERT_EQ(map_db_end_trans(original_, &dbh), TBS_ST_OK);
    hvtest::Messages messages;  // the access check's complaints about objects without a creator
    for (const tbs_dbid_t object : {trtype, pool}) {
        ASSERT_EQ(obj_lock(original_, object, 1, 0, nullptr, 0, &event_, 1, nullptr), TBS_ST_OK) << object;
        EXPECT_TRUE(locked(original_, object));
        ASSERT_EQ(obj_unlock(original_, object, &event_, 1, nullptr), TBS_ST_OK) << object;
    }
    EXPECT_TRUE(lock_entries().empty());
}

TEST_F(LockWrite, TheLocalCopyOfAGlobalTypeLocksTheGlobalType) {
    vob_vob_h_t other = open_other_vob();
    // vob_obj_lock on the local copy locks the global type in the other VOB and leaves the copy
    // itself unlocked.
    ASSERT_EQ(vob_obj_lock(original_, local_lbtype_, 0, 0, nullptr, 0, nullptr, &event_), TBS_ST_OK);
    EXPECT_TRUE(locked(other, global_lbtype_));
    EXPECT_FALSE(locked(original_, local_lbtype_));

    // After obj_lock on the copy, vob_obj_unlock on the copy leaves neither the global type nor
    // the copy locked.
    ASSERT_EQ(obj_lock(original_, local_lbtype_, 0, 0, nullptr, 0, &event_, 1, nullptr), TBS_ST_OK);
    ASSERT_EQ(vob_obj_unlock(original_, local_lbtype_, nullptr, &event_), TBS_ST_OK);
    EXPECT_FALSE(locked(other, global_lbtype_));
    EXPECT_FALSE(locked(original_, local_lbtype_));

    // For an ordinary type, vob_obj_lock locks the object itself.
    ASSERT_EQ(vob_obj_lock(original_, object_, 0, 0, nullptr, 0, nullptr, &event_), TBS_ST_OK);
    EXPECT_TRUE(locked(original_, object_)) << "an ordinary type is locked itself";
    ASSERT_EQ(vob_obj_unlock(original_, object_, nullptr, &event_), TBS_ST_OK);
    EXPECT_FALSE(locked(original_, object_));
}

}  // namespace
