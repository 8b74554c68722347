// The checks of VOB-wide operations, types, policies, mastership, the protection switches,
// event identities, the process override and process objects, for the VOB owner, a stranger
// and a privileged caller, on locked objects and objects mastered elsewhere.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "dbwirelib/db_object_procs.h"
#include "dbwirelib/db_trigger_procs.h"
#include "hvtest/messages.h"
#include "ver/version_tree.h"
#include "vobstorlib/acc_check.h"
#include "vobstorlib/acc_ops.h"
#include "vobstorlib/event.h"
#include "vobstorlib/map_mode.h"
#include "vobstorlib/obj.h"
#include "vobstorlib/obj_perm.h"

namespace {

using ::testing::HasSubstr;

// Set as VOB owner by not_the_vob_owner() and as owner of other_stream_, so the test process's own
// uid is a stranger to both.
constexpr uid_t kStranger = 4242;

// The fixture builds on the version tree. It adds a label type named OPS and two objects of meta
// type 39, stream_ owned by the caller and other_stream_ owned by kStranger. It then records the
// local replica as master of these and of the local replica itself, so that mastership checks
// start from objects mastered here.
class AccOps : public vobtest::VersionTree {
protected:
    void SetUp() override {
        VersionTree::SetUp();
        // An override of 0 makes the caller unprivileged whatever the host's real credentials.
        // TearDown sets -1 instead.
        credutl_set_privileged_override(0);
        ASSERT_EQ(map_get_wk_obj(vobh_, MAP_WKOBJ_VOB, &vob_object_), TBS_ST_OK);
        label_type_ = create(VOB_MTYPE_LABEL_TYPE, "OPS");
        stream_ = create(39, "mine");
        other_stream_ = create(39, "theirs");
        // own() copies the element's stored fstat and changes only its owner, so every other
        // stored field stays as the version tree made it.
        own(stream_, getuid());
        own(other_stream_, kStranger);
        own(label_type_, getuid());
        ASSERT_EQ(map_get_wk_obj(vobh_, MAP_WKOBJ_LOCAL_REPLICA, &local_), TBS_ST_OK);
        for (const tbs_dbid_t object : {stream_, other_stream_, label_type_, local_}) {
            // The lambda captures object by reference, which is why the write runs inside each
            // turn of the loop.
            write([&](db_db_h_t dbh) { return db_obj_set_master(dbh, object, local_); });
        }
    }
    void TearDown() override {
        credutl_set_privileged_override(-1);
        VersionTree::TearDown();
    }
    // The VOB server answers a stranger as the VOB owner.
    void not_the_vob_owner() {
        // map_clear_vob_owner then makes the handle fetch the owner again, so the next check sees
        // kStranger as VOB owner.
        control().set_personality("vobsvr.owner", std::to_string(kStranger));
        map_clear_vob_owner(vobh_);
    }
    void own(tbs_dbid_t object, uid_t uid) {
        tbs_fstat_db_t fstat = element_fstat_;
        fstat.owner = user_sid(uid);
        set_fstat(object, fstat);
        // The fstat cache is flushed so the next check reads the new owner and not a cached one.
        ASSERT_EQ(map_fstat_cache_action(vobh_, MAP_CACHE_FLUSH), TBS_ST_OK);
    }
    void lock(tbs_dbid_t object) {
        vob_lock_info_t info{0, nullptr, false};
        write([&](db_db_h_t dbh) { return db_obj_set_lock(dbh, object, &info, 0); });
    }
    // This creates a new replica object named "elsewhere" and makes it master of object. The
    // expected messages quote that name. The master cache is flushed so the change is seen.
    void mastered_elsewhere(tbs_dbid_t object) {
        const tbs_dbid_t other = create(VOB_MTYPE_REPLICA, "elsewhere");
        write([&](db_db_h_t dbh) { return db_obj_set_master(dbh, object, other); });
        ASSERT_EQ(map_master_cache_action(vobh_, MAP_CACHE_FLUSH), TBS_ST_OK);
    }
    // Privileged credentials on this host that do not count on the VOB's server.
    void privileged_here_only() {
        credutl_set_privileged_override(1);
        // The flag is set on the VOB object, and the object-flag cache is flushed, so the next
        // check reads it together with the privileged override.
        write([&](db_db_h_t dbh) { return db_obj_set_info(dbh, vob_object_, OBJ_FLAG_BLOCK_REMOTE_PRIVILEGED); });
        ASSERT_EQ(map_objflags_cache_action(vobh_, MAP_CACHE_FLUSH), TBS_ST_OK);
    }

    tbs_dbid_t vob_object_ = 0;
    tbs_dbid_t local_ = 0;
    tbs_dbid_t label_type_ = 0;
    tbs_dbid_t stream_ = 0;
    tbs_dbid_t other_stream_ = 0;
};

// Who selects the credentials a case runs under. The loop sets them up before the case's situation
// runs.
enum Who { kOwner, kStrangerCaller, kPrivileged, kPrivilegedHereOnly };

// One test walks all cases over a single version tree. The tail of the loop restores the owner,
// flags, locks and mastership so that each case starts from the same state.
TEST_F(AccOps, EachCheckForEachCaller) {
    // err: nullptr means not checked, "" means the error stream must be empty, and any other text
    // must appear in it. out: nullptr means not checked; anything else must match the output
    // exactly.
    const struct {
        const char *what;
        Who who;
        std::function<void()> situation;
        std::function<tbs_status_t()> check;
        tbs_status_t status;
        const char *err;
        const char *out;
    } cases[] = {
        {"rmvob on a locked VOB by its owner tests no lock", kOwner, [this] { this->lock(this->vob_object_); },
         [this] { return acc_check_simple(38, this->vobh_); }, TBS_ST_OK, "", ""},
        {"modify vob on a locked VOB", kOwner, [this] { this->lock(this->vob_object_); },
         [this] { return acc_check_simple(0, this->vobh_); }, TBS_ST_OBJ_LOCKED, "prevents operation", nullptr},
        {"reconstruct by a stranger", kStrangerCaller, nullptr,
         [this] { return acc_check_simple(70, this->vobh_); }, TBS_ST_FAILED,
         "No permission to perform operation \"reconstruct\"", "VOB owner, member of Helvane group\n"},
        {"rmvob by a privileged caller", kPrivileged, nullptr,
         [this] { return acc_check_simple(38, this->vobh_); }, TBS_ST_OK, "", ""},
        {"a trigger type needs the VOB owner", kStrangerCaller, nullptr,
         [this] { return acc_check_mktype(this->vobh_, VOB_MTYPE_TRIGGER_TYPE, 0); }, TBS_ST_FAILED,
         "No permission to perform operation", nullptr},
        {"a label type needs only the lock test", kStrangerCaller, nullptr,
         [this] { return acc_check_mktype(this->vobh_, VOB_MTYPE_LABEL_TYPE, 0); }, TBS_ST_OK, "", ""},
        {"a role map is no type from feature level 8", kOwner, nullptr,
         [this] { return acc_check_mktype(this->vobh_, VOB_MTYPE_ROLEMAP, 0); }, TBS_ST_INVALID_ARG, nullptr,
         nullptr},
        {"a policy without mkpolicy on the VOB's ACL", kOwner, nullptr,
         [this] { return acc_check_mktype(this->vobh_, VOB_MTYPE_POLICY, 0); }, TBS_ST_NO_PERMISSION,
         "ACL on", nullptr},
        {"renaming another's label type", kStrangerCaller, nullptr,
         [this] { return acc_check_simple_modify(66, this->vobh_, this->label_type_, 0); }, TBS_ST_FAILED,
         "No permission to perform operation \"rename\"", "object owner, VOB owner, member of Helvane group\n"},
        {"renaming one's own label type", kStrangerCaller, [this] { this->own(this->label_type_, getuid()); },
         [this] { return acc_check_simple_modify(66, this->vobh_, this->label_type_, 0); }, TBS_ST_OK, "", ""},
        {"renaming a label type mastered elsewhere", kOwner,
         [this] { this->mastered_elsewhere(this->label_type_); },
         [this] { return acc_check_simple_modify(66, this->vobh_, this->label_type_, 0); }, TBS_ST_FAILED,
         "Master replica of label type \"OPS\" is \"elsewhere\"", nullptr},
        {"renaming a label type mastered elsewhere, mastership skipped", kOwner,
         [this] { this->mastered_elsewhere(this->label_type_); },
         [this] { return acc_check_simple_modify_perm_opt_master_opt(66, this->vobh_, this->label_type_, 0, 1); },
         TBS_ST_OK, "", ""},
        {"a lock on the label type", kOwner, [this] { this->lock(this->label_type_); },
         [this] { return acc_check_simple_modify(66, this->vobh_, this->label_type_, 0); }, TBS_ST_OBJ_LOCKED,
         "Lock on label type \"OPS\" prevents operation \"rename\"", nullptr},
        {"an operation kind the modify check does not serve", kOwner, nullptr,
         [this] { return acc_check_simple_modify(10, this->vobh_, this->label_type_, 0); }, TBS_ST_INVALID_ARG,
         nullptr, nullptr},
        {"artificial events by a stranger", kStrangerCaller, nullptr,
         [this] { return acc_check_setevent(this->vobh_); }, TBS_ST_FAILED,
         "No permission to update VOB with artificial identity and date.\nvobstorlib_tests: Error: Must be one of: ",
         "VOB owner, member of Helvane group\n"},
        {"artificial events by the VOB owner", kOwner, nullptr,
         [this] { return acc_check_setevent(this->vobh_); }, TBS_ST_OK, "", ""},
        {"artificial events by a privileged caller", kPrivileged, nullptr,
         [this] { return acc_check_setevent(this->vobh_); }, TBS_ST_OK, "", ""},
        {"process override without a VOB", kOwner, nullptr,
         [this] { return acc_check_proceng_override(nullptr); }, TBS_ST_NOT_FOUND,
         "No permission to override process execution\nvobstorlib_tests: Warning: Must be root\n", nullptr},
        {"process override in a VOB by a stranger", kStrangerCaller, nullptr,
         [this] { return acc_check_proceng_override(this->vobh_); }, TBS_ST_NOT_FOUND,
         "No permission to override process execution in VOB", nullptr},
        {"process override in a VOB by its owner", kOwner, nullptr,
         [this] { return acc_check_proceng_override(this->vobh_); }, TBS_ST_OK, "", ""},
        {"protecting the VOB by a stranger", kStrangerCaller, nullptr,
         [this] { return acc_check_protectvob(this->vobh_); }, TBS_ST_FAILED, "modify vob", nullptr},
        {"protecting the VOB by an administrator of the client host", kPrivilegedHereOnly, nullptr,
         [this] { return acc_check_protectvob(this->vobh_); }, TBS_ST_OK, "", ""},
        {"the atomic-checkin switch needs the privilege test", kStrangerCaller, nullptr,
         [this] { return acc_check_protectvob_atomic_checkin(this->vobh_); }, TBS_ST_NOT_PRIVILEGED, nullptr,
         nullptr},
        {"making a checkpoint is never refused", kStrangerCaller, [this] { this->lock(this->vob_object_); },
         [this] { return acc_check_mkcheckpoint(this->vobh_, this->stream_); }, TBS_ST_OK, "", ""},
        {"removing another's stream", kStrangerCaller, nullptr,
         [this] { return acc_check_rm_pfl_vob_obj(this->vobh_, this->other_stream_, 39); }, TBS_ST_FAILED,
         "No permission to perform operation \"remove stream\"", nullptr},
        {"a process object of an unknown meta type", kOwner, nullptr,
         [this] { return acc_check_mk_pfl_vob_obj(this->vobh_, VOB_MTYPE_LABEL_TYPE); }, TBS_ST_FAILED, "",
         ""},
        {"changing a stream on a locked VOB", kOwner, [this] { this->lock(this->vob_object_); },
         [this] { return acc_check_chstream(this->vobh_, this->stream_); }, TBS_ST_OBJ_LOCKED, nullptr, nullptr},
        {"removing a replica by a stranger", kStrangerCaller, nullptr,
         [this] {
             // The local replica is looked up when the check runs. The test expects a stranger to
             // be refused its removal.
             tbs_dbid_t local = 0;
             EXPECT_EQ(map_get_wk_obj(this->vobh_, MAP_WKOBJ_LOCAL_REPLICA, &local), TBS_ST_OK);
             return acc_check_rmreplica(this->vobh_, local);
         },
         TBS_ST_FAILED, "No permission to perform operation \"remove replica\"", nullptr},
        {"a version map needs a label type with its own master", kOwner,
         [this] {
             // The shared-mastership flag is set on the label type, and the flag cache is flushed
             // so that acc_check_mkvermap reads it. The case then expects invalid arg.
             this->write([&](db_db_h_t dbh) { return db_obj_set_info(dbh, this->label_type_, OBJ_FLAG_SHARED_MASTERSHIP); });
             ASSERT_EQ(map_objflags_cache_action(this->vobh_, MAP_CACHE_FLUSH), TBS_ST_OK);
         },
         [this] { return acc_check_mkvermap(this->vobh_, this->label_type_); }, TBS_ST_INVALID_ARG, nullptr,
         nullptr},
        {"a version map of a label type mastered elsewhere", kOwner,
         [this] { this->mastered_elsewhere(this->label_type_); },
         [this] { return acc_check_rmvermap(this->vobh_, this->label_type_); }, TBS_ST_FAILED,
         "Unable to perform operation", nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Both privileged kinds also make a stranger VOB owner, so a pass in those cases comes
        // from the privilege alone and not from owning the VOB.
        switch (c.who) {
        case kOwner:
            break;
        case kStrangerCaller:
            not_the_vob_owner();
            break;
        case kPrivileged:
            not_the_vob_owner();
            credutl_set_privileged_override(1);
            break;
        case kPrivilegedHereOnly:
            not_the_vob_owner();
            privileged_here_only();
            break;
        }
        // The label type goes to the stranger before every case, so each rename case sees
        // another's type. A situation can give it back, as "renaming one's own label type" does.
        own(label_type_, kStranger);
        // The situation runs after the credentials and ownership are set, so its writes act on top
        // of them.
        if (c.situation) c.situation();
        {
            // Messages is scoped to the check alone, so nothing printed by the setup or the
            // restore reaches the comparison.
            hvtest::Messages messages;
            EXPECT_EQ(c.check(), c.status);
            if (c.err != nullptr) {
                if (*c.err == '\0') {
                    EXPECT_EQ(messages.err, "");
                } else {
                    EXPECT_THAT(messages.err, HasSubstr(c.err));
                }
            }
            if (c.out != nullptr) {
                EXPECT_EQ(messages.out, c.out);
            }
        }
        // Every check, whether it passes or fails, must leave no transaction open.
        EXPECT_EQ(map_db_trans_in_progress(vobh_), 0);
        // Back to the VOB owner, unlocked, mastered here.
        credutl_set_privileged_override(0);
        control().set_personality("vobsvr.owner", "");
        map_clear_vob_owner(vobh_);
        for (const tbs_dbid_t object : {vob_object_, label_type_}) {
            // Setting the flags to 0 removes both the block-remote-privileged and the
            // shared-mastership flag that some situations set.
            write([&](db_db_h_t dbh) { return db_obj_set_info(dbh, object, 0); });
            db_db_h_t token = nullptr;
            // The lock is deleted in an explicit transaction because db_obj_delete_lock's status
            // is left unchecked.
            ASSERT_EQ(map_db_start_trans(vobh_, DB_AREA_MAIN, DB_INTENT_WRITE, &token), TBS_ST_OK);
            db_obj_delete_lock(token, object);  // not locked: nothing to delete
            ASSERT_EQ(map_db_end_trans(vobh_, &token), TBS_ST_OK);
        }
        // A label type moved to the "elsewhere" replica is given back to the local replica.
        write([&](db_db_h_t dbh) { return db_obj_set_master(dbh, label_type_, local_); });
        // All caches are flushed, so the next case reads the restored rows rather than anything
        // cached under the previous case.
        ASSERT_EQ(map_all_cache_action(vobh_, MAP_CACHE_FLUSH, 0), TBS_ST_OK);
    }
}

// Each call has a null handle, a zero object or list, or an operation kind the check does not
// serve. Every one must end with invalid arg and with an error logged.
TEST_F(AccOps, NullObjectsAndHandlesAreRefusedWhateverTheTracing) {
    const struct {
        const char *what;
        std::function<tbs_status_t()> check;
    } cases[] = {
        {"simple modify", [this] { return acc_check_simple_modify(66, this->vobh_, 0, 0); }},
        {"simple", [this] { return acc_check_simple(0, nullptr); }},
        {"setevent", [this] { return acc_check_setevent(nullptr); }},
        {"chmaster", [this] { return acc_check_chmaster(this->vobh_, 0, 0); }},
        {"modify policy", [this] { return acc_check_modify_policy(130, this->vobh_, 0, 1, 1); }},
        {"rmreplica", [this] { return acc_check_rmreplica(this->vobh_, 0); }},
        {"set role map without a role map", [this] {
             int granted = 0;
             // The role map argument here is 0, so there is no role map to check against.
             return acc_check_set_rolemap(this->vobh_, this->element_, 5, 0, 0, &granted);
         }},
        {"an empty object list", [this] { return acc_check_sum_permission(this->vobh_, 0, nullptr); }},
        {"setwork's operation kind", [this] { return acc_check_setwork(69, this->vobh_, this->stream_, nullptr, 0); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        hvtest::Messages messages;
        EXPECT_EQ(c.check(), TBS_ST_INVALID_ARG);
        // A refusal for a bad argument is never silent, unlike some refusals in
        // ASetOfObjectsPassesWhenAnyOnePasses.
        EXPECT_NE(messages.err, "") << "the internal error is logged";
    }
}

// As a stranger, acc_check_sum_permission looks for one object that passes. The refusals for
// entries it passes over print nothing.
TEST_F(AccOps, ASetOfObjectsPassesWhenAnyOnePasses) {
    not_the_vob_owner();
    {
        hvtest::Messages messages;
        // The stranger's stream comes first, then a 0 entry, then the caller's own stream. The set
        // passes, and the two earlier refusals stay quiet.
        const tbs_dbid_t theirs_first[] = {other_stream_, 0, stream_};
        EXPECT_EQ(acc_check_sum_permission(vobh_, 3, theirs_first), TBS_ST_OK);
        EXPECT_EQ(messages.err, "") << "the earlier refusal is quiet";
    }
    {
        hvtest::Messages messages;
        const tbs_dbid_t theirs_only[] = {other_stream_, other_stream_};
        EXPECT_EQ(acc_check_sum_permission(vobh_, 2, theirs_only), TBS_ST_FAILED);
        EXPECT_THAT(messages.err, HasSubstr("No permission to perform operation \"change stream\""));
        // find equals rfind only if the phrase occurs once, so two refusals print only one
        // message.
        EXPECT_EQ(messages.err.find("change stream"), messages.err.rfind("change stream")) << "only the last is printed";
    }
    // A label type is not one of the objects this check serves, so it fails without a message.
    const tbs_dbid_t not_a_process_object[] = {label_type_};
    hvtest::Messages messages;
    EXPECT_EQ(acc_check_sum_permission(vobh_, 1, not_a_process_object), TBS_ST_FAILED);
    EXPECT_EQ(messages.err, "");
}

TEST_F(AccOps, TheDefaultEventInfoOnAVobNeedsItsOwner) {
    // The default is process-wide, so the test clears it at the end to keep it from reaching later
    // tests.
    ASSERT_EQ(event_info_set_default("ann", "dev", "", "hvhost2", timeval{1'600'000'000, 0}), TBS_ST_OK);
    not_the_vob_owner();
    vob_event_info_t info{};
    {
        hvtest::Messages messages;
        // A stranger-owned VOB refuses the artificial identity and leaves info untouched, so
        // login_name stays null.
        EXPECT_EQ(event_info_get_default(vobh_, STG_AREA_HEAP, &info), TBS_ST_FAILED);
        EXPECT_THAT(messages.err, HasSubstr("artificial identity"));
        EXPECT_EQ(info.login_name, nullptr);
    }
    // With a null handle there is no VOB owner to check, and info is filled from the default set
    // above.
    ASSERT_EQ(event_info_get_default(nullptr, STG_AREA_HEAP, &info), TBS_ST_OK) << "no VOB, no check";
    EXPECT_STREQ(info.login_name, "ann");
    EXPECT_EQ(event_info_free(nullptr, &info), TBS_ST_OK);
    EXPECT_EQ(event_info_clear_default(), TBS_ST_OK);
}

// In the table, status is the call's result and allowed is what it writes. A role map fails at
// feature level 8 with allowed 0, and a file element is an invalid argument.
TEST_F(AccOps, WhichTypesMayBeMade) {
    const struct {
        vob_mtype_t mtype;
        tbs_status_t status;
        int allowed;
    } cases[] = {
        {VOB_MTYPE_LABEL_TYPE, TBS_ST_OK, 1},
        {VOB_MTYPE_ROLEMAP, TBS_ST_FAILED, 0},
        {VOB_MTYPE_FILE_ELEM, TBS_ST_INVALID_ARG, 0},
    };
    for (const auto &c : cases) {
        int allowed = -1;
        hvtest::Messages messages;
        EXPECT_EQ(obj_allowed_to_create_obj(vobh_, c.mtype, &allowed), c.status) << c.mtype;
        EXPECT_EQ(allowed, c.allowed) << c.mtype;
    }
}

// Below feature level 8 no ACL decides: a role map is a type like another, a policy needs
// only the lock test.
class AccOpsLevel7 : public AccOps {
protected:
    // The switch is read when the session starts, which is why the fixture overrides switches()
    // rather than writing the level in SetUp.
    std::map<std::string, std::string> switches() const override { return {{"db.feature_level", "7"}}; }
};

TEST_F(AccOpsLevel7, TypesAreMadeWithoutAcls) {
    not_the_vob_owner();
    hvtest::Messages messages;
    // A stranger makes a role map and a policy quietly, but a trigger type still requires the VOB
    // owner.
    EXPECT_EQ(acc_check_mktype(vobh_, VOB_MTYPE_ROLEMAP, 0), TBS_ST_OK);
    EXPECT_EQ(acc_check_mktype(vobh_, VOB_MTYPE_POLICY, 0), TBS_ST_OK);
    EXPECT_EQ(messages.err, "");
    EXPECT_EQ(acc_check_mktype(vobh_, VOB_MTYPE_TRIGGER_TYPE, 0), TBS_ST_FAILED);
}

}  // namespace
