// ACL enforcement of a VOB: the administrative change and its replay, the default role maps
// and the reprotection of element containers.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "dbwirelib/db_policy_procs.h"
#include "dbwirelib/db_object_procs.h"
#include "event_comments.h"
#include "hvtest/messages.h"
#include "kssvclib/credutl.h"
#include "map/vob_session_fixture.h"
#include "oplog/received_entry.h"
#include "oplog/two_replicas.h"
#include "vobstorlib/event.h"
#include "vobstorlib/map_db.h"
#include "vobstorlib/map_mode.h"
#include "vobstorlib/map_obj.h"
#include "vobstorlib/ob.h"
#include "vobstorlib/ob_vob.h"
#include "vobstorlib/obj.h"
#include "vobstorlib/obj_w.h"
#include "vobstorlib/oplog.h"
#include "vobstorlib/policy.h"
#include "vobstorlib/rolemap.h"
#include "vobstorlib/replica.h"
#include "vobstorlib/vob_ob_w.h"

namespace {

// Procedure numbers counted by db_calls: the write of the ACL enforcement level and the end of a
// database transaction.
constexpr u_int kProcSetAclEnforcement = 385;
constexpr u_int kProcEndTrans = 80;
// Well-known slots of the default policy and the default role map made in SetUp.
constexpr int kWkDefaultPolicy = 80;
constexpr int kWkDefaultRolemap = 81;

int acl_level(vob_vob_h_t vobh) {
    // Stays -1 when the read fails, so a failed read cannot match an expected level.
    int level = -1;
    EXPECT_EQ(map_get_acl_enforcement(vobh, &level), TBS_ST_OK);
    return level;
}

bool contains(const std::string &text, const std::string &part) { return text.find(part) != std::string::npos; }

// The test VOB (feature level 9, ACLs disabled) served from this host with its default
// policy and role map made as creation makes them, the caller privileged.
class ObAcl : public vobtest::VobSessionTest {
protected:
    vobtest::VobOptions vob_options() const override {
        vobtest::VobOptions options;
        // A local VOB with no default policy from its creation; SetUp makes the policy and role
        // map itself.
        options.local = true;
        options.default_policy = false;
        return options;
    }
    void SetUp() override {
        vobtest::VobSessionTest::SetUp();
        if (HasFatalFailure()) return;
        // The privileged override lets the caller pass the modify checks of the ACL tests.
        credutl_set_privileged_override(1);
        // A subclass that sets a feature level, as ObAclLevelSeven does, gets no default policy or
        // role map.
        if (vob_options().feature_level != 0) return;  // a VOB without ACLs
        vob_event_info_t event{};
        ASSERT_EQ(event_info_get_curr(vobh_, STG_AREA_HEAP, &event), TBS_ST_OK);
        // An old level of -1 with level 9 is the creation case, which makes the default policy and
        // role map.
        EXPECT_EQ(policy_define_default(vobh_, -1, 9, &event), TBS_ST_OK);
        EXPECT_EQ(rolemap_define_default(vobh_, -1, 9, &event), TBS_ST_OK);
        event_info_free(vobh_, &event);
        // Cleared so the set-up writes do not count toward the procedure counts checked by the
        // tests.
        control().reset_calls();
    }

    // Returns 0 and fails the test when the slot cannot be read.
    tbs_dbid_t wk(int slot) {
        tbs_dbid_t dbid = 0;
        EXPECT_EQ(map_get_wk_obj(vobh_, slot, &dbid), TBS_ST_OK);
        return dbid;
    }
};

TEST_F(ObAcl, ChangeIsRecordedAndTheLevelInForceRefused) {
    {
        hvtest::Messages messages;
        // Level 2 enables enforcement; the message warns that policies and role maps will be
        // locked.
        ASSERT_EQ(vob_ob_protectvob_set_acl_enforcement(vobh_, 2), TBS_ST_OK) << messages.err;
        EXPECT_TRUE(contains(messages.out + messages.err, "all policies and rolemaps will be locked"));
    }
    EXPECT_EQ(acl_level(vobh_), 2);
    // The change is written with exactly one call of the enforcement procedure.
    EXPECT_EQ(db_calls(kProcSetAclEnforcement), 1u);
    const auto comments = vobtest::event_comments(vobh_, wk(MAP_WKOBJ_VOB));
    EXPECT_NE(std::find(comments.begin(), comments.end(), "Changed VOB ACL protection to: feature level 8 enabled."),
              comments.end());
    int min_client = 0;
    // Enabling enforcement also raises the lowest client feature level accepted to 8.
    ASSERT_EQ(ob_get_min_client_flevel(vobh_, &min_client), TBS_ST_OK);
    EXPECT_EQ(min_client, 8);

    // The level in force, whichever it is, is refused without a write.
    for (const int level : {2, 1}) {
        if (level == 1) {
            ASSERT_EQ(vob_ob_protectvob_set_acl_enforcement(vobh_, 1), TBS_ST_OK);
        }
        control().reset_calls();
        hvtest::Messages messages;
        EXPECT_EQ(vob_ob_protectvob_set_acl_enforcement(vobh_, level), TBS_ST_FAILED) << level;
        EXPECT_TRUE(contains(messages.err, "ACLs are already enforced for the specified VOB.\n")) << messages.err;
        EXPECT_EQ(db_calls(kProcSetAclEnforcement), 0u);
        EXPECT_EQ(acl_level(vobh_), level);
    }
}

// With a file element for each of batch_size-sized server batches that do not divide 500.
class ObAclDefaultRolemaps : public ObAcl {
protected:
    // Server batches of 300 do not divide 500, so the walk's progress points fall between commit
    // points.
    std::map<std::string, std::string> switches() const override { return {{"db.batch_size", "300"}}; }
};

TEST_F(ObAclDefaultRolemaps, WalkCommitsOnceFiveHundredWereHandledSinceTheLast) {
    // 1234 file elements are written in one transaction with no role map, for the walk to give
    // them one.
    constexpr int kElements = 1234;
    db_db_h_t token = nullptr;
    ASSERT_EQ(map_db_start_trans(vobh_, DB_AREA_MAIN, DB_INTENT_WRITE, &token), TBS_ST_OK);
    db_dbid_t last = 0;
    for (int i = 0; i < kElements; ++i) {
        const std::string name = "e" + std::to_string(i);
        ASSERT_EQ(db_obj_create(token, nullptr, VOB_MTYPE_FILE_ELEM, name.c_str(), 0, 0, nullptr, &last), DB_OK);
    }
    ASSERT_EQ(map_db_end_trans(vobh_, &token), TBS_ST_OK);

    // Runs the walk and returns how many transactions it ended, which counts its commits.
    const auto walk = [&](std::string *out) {
        control().reset_calls();
        hvtest::Messages messages;
        EXPECT_EQ(vob_ob_verify_default_rolemap(vobh_), TBS_ST_OK) << messages.err;
        *out = messages.out + messages.err;
        return db_calls(kProcEndTrans);
    };
    std::string first;
    std::string again;
    const std::uint32_t ends = walk(&first);
    // Nothing is left to give a role map: one transaction per meta type only.
    const std::uint32_t ends_again = walk(&again);
    // Batches end at 300, 600, 900, 1200 and 1234; a commit follows once 500 or more were handled
    // since the last, so at 600 and at 1200, making two more ends than the second walk.
    EXPECT_EQ(ends - ends_again, 2u);
    EXPECT_TRUE(contains(first, "Protecting VOB objects...\n")) << first;
    for (const int total : {600, 1200, kElements}) {
        EXPECT_TRUE(contains(first, "  Processed " + std::to_string(total) + " \"file element\" objects.\n"))
            << total << ": " << first;
    }
    // After the commit at 600 only 300 are handled by 900, below 500, so no report is printed
    // there.
    EXPECT_FALSE(contains(first, "Processed 900")) << first;
    EXPECT_FALSE(contains(again, "file element")) << again;

    token = nullptr;
    db_dbid_t rolemap = 0;
    ASSERT_EQ(map_db_start_trans(vobh_, DB_AREA_MAIN, DB_INTENT_READ, &token), TBS_ST_OK);
    // The last element written ends up governed by the default role map.
    EXPECT_EQ(db_obj_get_rolemap(token, last, &rolemap), DB_OK);
    ASSERT_EQ(map_db_end_trans(vobh_, &token), TBS_ST_OK);
    EXPECT_EQ(rolemap, wk(kWkDefaultRolemap));
}

// A VOB without ACLs: neither the change nor the default role maps.
class ObAclLevelSeven : public ObAcl {
protected:
    vobtest::VobOptions vob_options() const override {
        vobtest::VobOptions options = ObAcl::vob_options();
        options.feature_level = 7;
        return options;
    }
};

TEST_F(ObAclLevelSeven, NeedsFeatureLevelEight) {
    {
        hvtest::Messages messages;
        // Below level 8 the change is refused as FEATURE_LEVEL_LOW with the message below.
        EXPECT_EQ(vob_ob_protectvob_set_acl_enforcement(vobh_, 2), TBS_ST_FEATURE_LEVEL_LOW);
        EXPECT_TRUE(contains(messages.err, "Operation \"protectvob\" not valid while VOB feature level is less than 8."))
            << messages.err;
    }
    hvtest::Messages messages;
    // The role-map walk also fails at level 7, but prints nothing and writes no enforcement level.
    EXPECT_EQ(vob_ob_verify_default_rolemap(vobh_), TBS_ST_FAILED);
    EXPECT_EQ(messages.out + messages.err, "");
    EXPECT_EQ(db_calls(kProcSetAclEnforcement), 0u);
}

TEST_F(ObAcl, ContainerReprotectionPutsEarlierLocksBack) {
    const tbs_dbid_t rolemap = wk(kWkDefaultRolemap);
    const tbs_dbid_t policy = wk(kWkDefaultPolicy);
    struct Lock {
        bool locked;
        bool obsolete;
        std::vector<std::string> excluded;
    };
    // locked is true exactly when the lock could be read; excluded names are copied out before the
    // lock info is freed.
    const auto lock_of = [&](tbs_dbid_t dbid) {
        vob_lock_info_t info{};
        const tbs_status_t status = obj_get_lock(vobh_, dbid, STG_AREA_HEAP, &info);
        Lock lock{status == TBS_ST_OK, status == TBS_ST_OK && info.obsolete != 0, {}};
        for (u_int i = 0; lock.locked && i < info.nusers_count; ++i) lock.excluded.emplace_back(info.nusers[i]);
        if (lock.locked) ob_free_lock_info(vobh_, &info);
        return lock;
    };
    // Set up as a privileged user past the ACLs of role maps and policies.
    vob_event_info_t event{};
    ASSERT_EQ(event_info_get_curr(vobh_, STG_AREA_HEAP, &event), TBS_ST_OK);
    // Frees the event when the test leaves, including an early return from a failed ASSERT.
    const struct FreeEvent {
        vob_vob_h_t vobh;
        vob_event_info_t *event;
        ~FreeEvent() { event_info_free(vobh, event); }
    } free_event{vobh_, &event};
    // Any lock in place is removed first, then the wanted lock is set with its obsolete flag and
    // excluded users; names are copied because obj_lock takes char pointers.
    const auto set_lock = [&](tbs_dbid_t dbid, const Lock &lock) {
        if (lock_of(dbid).locked) {
            ASSERT_EQ(obj_unlock(vobh_, dbid, &event, 0, nullptr), TBS_ST_OK);
        }
        if (!lock.locked) return;
        std::vector<std::string> names = lock.excluded;
        std::vector<char *> pointers;
        for (std::string &name : names) pointers.push_back(name.data());
        ASSERT_EQ(obj_lock(vobh_, dbid, lock.obsolete ? 1 : 0, 0, pointers.empty() ? nullptr : pointers.data(),
                           static_cast<int>(pointers.size()), &event, 0, nullptr),
                  TBS_ST_OK);
    };
    struct Case {
        const char *name;
        Lock rolemap;
        Lock policy;
    };
    const Case cases[] = {
        {"role map locked for all but one, policy unlocked", {true, false, {"alice"}}, {false, false, {}}},
        {"role map unlocked, policy obsolete", {false, false, {}}, {true, true, {}}},
    };
    for (const Case &c : cases) {
        // Each case starts unenforced and sets its locks with ACL checks off, then enforcement
        // goes to level 2 before the reprotection runs.
        ASSERT_EQ(ob_set_acl_enforcement(vobh_, 1, 0), TBS_ST_OK);
        map_acls_off(vobh_);
        set_lock(rolemap, c.rolemap);
        set_lock(policy, c.policy);
        map_acls_on(vobh_);
        ASSERT_FALSE(HasFatalFailure()) << c.name;
        ASSERT_EQ(ob_set_acl_enforcement(vobh_, 2, 0), TBS_ST_OK);
        hvtest::Messages messages;
        // Reprotection locks the role map for its work, as the event comment below shows, and must
        // then put back the earlier lock, obsolete flag and excluded users of both objects.
        EXPECT_EQ(vob_ob_update_container_acls(vobh_), TBS_ST_OK) << c.name << ": " << messages.err;
        EXPECT_TRUE(contains(messages.out + messages.err, "Applying ACLs to element containers...\n")) << c.name;
        // "Continuing." would mean a step failed and the walk went on past it.
        EXPECT_FALSE(contains(messages.err, "Continuing.")) << c.name << ": " << messages.err;
        for (const auto &[dbid, before] : {std::pair{rolemap, c.rolemap}, std::pair{policy, c.policy}}) {
            const Lock after = lock_of(dbid);
            EXPECT_EQ(after.locked, before.locked) << c.name;
            EXPECT_EQ(after.obsolete, before.obsolete) << c.name;
            EXPECT_EQ(after.excluded, before.excluded) << c.name;
        }
        const auto comments = vobtest::event_comments(vobh_, rolemap);
        EXPECT_NE(std::find(comments.begin(), comments.end(), "Locked for container reprotection."), comments.end())
            << c.name;
    }
    // Not enforced: nothing to do, nothing printed.
    ASSERT_EQ(ob_set_acl_enforcement(vobh_, 1, 0), TBS_ST_OK);
    hvtest::Messages messages;
    // At level 1 nothing is enforced, so the reprotection succeeds silently.
    EXPECT_EQ(vob_ob_update_container_acls(vobh_), TBS_ST_OK);
    EXPECT_EQ(messages.out + messages.err, "");
}

// The original replica changes the level; the second replays its entry.
class ObAclReplicated : public oplogtest::TwoReplicaTest {
protected:
    // No role maps: the reprotection after an applied replay has none to walk.
    vobtest::VobOptions vob_options() const override {
        vobtest::VobOptions options = oplogtest::TwoReplicaTest::vob_options();
        options.local = true;
        options.default_policy = false;
        return options;
    }
    void SetUp() override {
        oplogtest::TwoReplicaTest::SetUp();
        if (HasFatalFailure()) return;
        // origin_ is the original replica's object as known at the second replica, used to mark
        // where replayed entries come from.
        ASSERT_EQ(map_obj_oid_to_dbid(second_, &replica(0).replica_oid, &origin_), TBS_ST_OK);
        ASSERT_EQ(map_get_wk_obj(second_, MAP_WKOBJ_LOCAL_REPLICA, &second_local_), TBS_ST_OK);
        // The original masters the VOB object at both replicas, as creation records it.
        for (auto [vobh, master] : {std::pair{original_, original_local_}, std::pair{second_, origin_}}) {
            tbs_dbid_t vob_object = 0;
            ASSERT_EQ(map_get_wk_obj(vobh, MAP_WKOBJ_VOB, &vob_object), TBS_ST_OK);
            db_db_h_t token = nullptr;
            ASSERT_EQ(map_db_start_trans(vobh, DB_AREA_MAIN, DB_INTENT_WRITE, &token), TBS_ST_OK);
            EXPECT_EQ(db_obj_set_master(token, vob_object, master), DB_OK);
            ASSERT_EQ(map_db_end_trans(vobh, &token), TBS_ST_OK);
            // The master cache is flushed so each handle sees the new master of its VOB object.
            map_master_cache_action(vobh, MAP_CACHE_FLUSH);
        }
    }
    void TearDown() override {
        for (vob_vob_h_t vobh : {original_, second_}) {
            // Replay mode is cleared again in case a test stopped inside replay_at.
            if (vobh != nullptr) map_set_replay(vobh, 0, nullptr);
        }
        oplogtest::TwoReplicaTest::TearDown();
    }

    std::vector<oplogtest::ReceivedEntry> log_of(std::size_t index) {
        std::vector<oplogtest::ReceivedEntry> log;
        oplogtest::read_log(host_, replica(index), &log);
        return log;
    }
    // vobh replays entry as if it had applied the entries of its origin up to the one before.
    tbs_status_t replay_at(vob_vob_h_t vobh, tbs_dbid_t local, tbs_dbid_t origin, oplogtest::ReceivedEntry &sent) {
        // The epoch row marks the origin's entries up to oplog_id - 1 as applied, so sent is the
        // next one expected; an entry of id 12 gets a row of 11.
        EXPECT_EQ(map_set_replay(vobh, 1, &sent.replica_oid), TBS_ST_OK);
        const vob_epoch_row_entry_t row{origin, sent.oplog_id - 1};
        EXPECT_EQ(replica_set_epoch_row_entry(vobh, local, &row, 0), TBS_ST_OK);
        const tbs_status_t status = vob_oplog_replay_entry(vobh, const_cast<vob_oplog_entry_t *>(sent.entry()),
                                                           nullptr, nullptr);
        EXPECT_EQ(map_set_replay(vobh, 0, nullptr), TBS_ST_OK);
        return status;
    }
    // A change at the original, its entry as sent.
    oplogtest::ReceivedEntry change(int level) {
        // Changes the level at the original and returns its newest log entry, or an empty one when
        // the log is empty.
        EXPECT_EQ(vob_ob_protectvob_set_acl_enforcement(original_, level), TBS_ST_OK);
        const auto log = log_of(0);
        EXPECT_FALSE(log.empty());
        return log.empty() ? oplogtest::ReceivedEntry{} : log.back();
    }
    void set_replica_flag(vob_vob_h_t vobh, tbs_dbid_t replica_object, vob_object_flags_t flag, int on) {
        ASSERT_EQ(obj_set_flag(vobh, replica_object, flag, on), TBS_ST_OK);
        // The preserve-mode cache is flushed so the new flag is read at once.
        ASSERT_EQ(map_fk_preserve_mode_cache_action(vobh, MAP_CACHE_FLUSH), TBS_ST_OK);
    }

    tbs_dbid_t origin_ = 0;
    tbs_dbid_t second_local_ = 0;
};

TEST_F(ObAclReplicated, ReplayAppliesOnlyBetweenPreservingReplicas) {
    // Neither replica preserves permissions: the entry travels but changes nothing.
    oplogtest::ReceivedEntry sent = change(2);
    ASSERT_EQ(sent.op, VOB_OPLOG_OP_PROTECTVOB_ACL);
    EXPECT_TRUE(sent.has_event);
    std::size_t before = log_of(1).size();
    // The entry is replayed and logged at the second replica, one more entry, but the level there
    // stays 1.
    ASSERT_EQ(replay_at(second_, second_local_, origin_, sent), TBS_ST_OK);
    EXPECT_EQ(log_of(1).size(), before + 1);
    EXPECT_EQ(acl_level(second_), 1);

    // Both preserve: applied, and the containers reprotected after it.
    ASSERT_NO_FATAL_FAILURE(set_replica_flag(original_, original_local_, OBJ_FLAG_PRESERVE_BOTH, 1));
    ASSERT_NO_FATAL_FAILURE(set_replica_flag(second_, second_local_, OBJ_FLAG_PRESERVE_BOTH, 1));
    for (auto [vobh, local] : {std::pair{original_, original_local_}, std::pair{second_, second_local_}}) {
        int preserve = 0;
        ASSERT_EQ(map_replica_get_fk_preserve(vobh, local, &preserve), TBS_ST_OK);
        ASSERT_EQ(preserve, MAP_PRESERVE_ALL);
    }
    {
        // The seeded VOB object has no creator: the modify check complains, the privilege passes.
        hvtest::Messages messages;
        // The level goes back to 1 first, so the change to 2 below makes a new entry.
        ASSERT_EQ(vob_ob_protectvob_set_acl_enforcement(original_, 1), TBS_ST_OK);
        sent = change(2);
    }
    before = log_of(1).size();
    {
        hvtest::Messages messages;
        // With both replicas preserving, the replay applies level 2 and then reprotects the
        // element containers.
        ASSERT_EQ(replay_at(second_, second_local_, origin_, sent), TBS_ST_OK) << messages.err;
        EXPECT_TRUE(contains(messages.out + messages.err, "Applying ACLs to element containers...\n"));
    }
    EXPECT_EQ(log_of(1).size(), before + 1);
    EXPECT_EQ(acl_level(second_), 2);
    const auto comments = vobtest::event_comments(second_, [&] {
        tbs_dbid_t vob_object = 0;
        EXPECT_EQ(map_get_wk_obj(second_, MAP_WKOBJ_VOB, &vob_object), TBS_ST_OK);
        return vob_object;
    }());
    EXPECT_NE(std::find(comments.begin(), comments.end(), "Changed VOB ACL protection to: feature level 8 enabled."),
              comments.end());
}

TEST_F(ObAclReplicated, ARecoveringReplicaTakesItsOwnChangeBack) {
    oplogtest::ReceivedEntry sent = change(2);
    ASSERT_EQ(sent.op, VOB_OPLOG_OP_PROTECTVOB_ACL);
    // Restored from a backup made before the change.
    ASSERT_EQ(ob_set_acl_enforcement(original_, 1, 0), TBS_ST_OK);
    ASSERT_NO_FATAL_FAILURE(set_replica_flag(original_, original_local_, OBJ_FLAG_REPLICA_RECOVERY, 1));
    // Local and origin are the same replica here: a recovering replica applies its own entry
    // again.
    ASSERT_EQ(replay_at(original_, original_local_, original_local_, sent), TBS_ST_OK);
    EXPECT_EQ(acl_level(original_), 2);

    // Another replica's entry is not taken back that way.
    ASSERT_EQ(ob_set_acl_enforcement(original_, 1, 0), TBS_ST_OK);
    ASSERT_NO_FATAL_FAILURE(set_replica_flag(second_, second_local_, OBJ_FLAG_REPLICA_RECOVERY, 1));
    // The second replica is recovering too, but the entry comes from the original, so nothing
    // changes and its level stays 1.
    ASSERT_EQ(replay_at(second_, second_local_, origin_, sent), TBS_ST_OK);
    EXPECT_EQ(acl_level(second_), 1);
}

}  // namespace

namespace {

// Both replicas at feature level 7 with the default role map in place.
class ObAclReplicatedRaise : public ObAclReplicated {
protected:
    // Both replicas start at level 7 with the default policy and role map made at creation.
    vobtest::VobOptions vob_options() const override {
        vobtest::VobOptions options = ObAclReplicated::vob_options();
        options.feature_level = 7;
        options.default_policy = true;
        return options;
    }
};

TEST_F(ObAclReplicatedRaise, AReplayedRaiseToEightGivesEveryObjectItsRoleMap) {
    {
        hvtest::Messages messages;
        ASSERT_EQ(vob_ob_raise_feature_level(original_, 8, 1, nullptr), TBS_ST_OK) << messages.err;
    }
    const auto log = log_of(0);
    // The raise entry is searched from the end of the original's log, since the raise may log
    // other entries around it.
    const auto raise = std::find_if(log.rbegin(), log.rend(), [](const oplogtest::ReceivedEntry &entry) {
        return entry.op == VOB_OPLOG_OP_RAISE_FAMILY_FEATURE_LEVEL;
    });
    ASSERT_NE(raise, log.rend());
    oplogtest::ReceivedEntry sent = *raise;
    {
        hvtest::Messages messages;
        // Replaying the raise prints the walk's "Protecting VOB objects..." progress as it gives
        // objects their role map.
        ASSERT_EQ(replay_at(second_, second_local_, origin_, sent), TBS_ST_OK) << messages.err;
        EXPECT_TRUE(contains(messages.out + messages.err, "Protecting VOB objects...\n"));
    }
    int level = 0;
    ASSERT_EQ(map_get_feature_level(second_, &level), TBS_ST_OK);
    EXPECT_EQ(level, 8);
    tbs_dbid_t vob_object = 0;
    tbs_dbid_t rolemap = 0;
    ASSERT_EQ(map_get_wk_obj(second_, MAP_WKOBJ_VOB, &vob_object), TBS_ST_OK);
    ASSERT_EQ(map_get_wk_obj(second_, kWkDefaultRolemap, &rolemap), TBS_ST_OK);
    db_db_h_t token = nullptr;
    db_dbid_t governing = 0;
    ASSERT_EQ(map_db_start_trans(second_, DB_AREA_MAIN, DB_INTENT_READ, &token), TBS_ST_OK);
    EXPECT_EQ(db_obj_get_rolemap(token, vob_object, &governing), DB_OK);
    ASSERT_EQ(map_db_end_trans(second_, &token), TBS_ST_OK);
    // The VOB object is governed by the default role map, while ACL enforcement at the second
    // replica stays at level 1.
    EXPECT_EQ(governing, rolemap);
    EXPECT_EQ(acl_level(second_), 1);
}

}  // namespace
