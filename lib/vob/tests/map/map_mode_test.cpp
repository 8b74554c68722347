// Modes and privileges: ACL recovery, the owner and privilege tests, the kept VOB-server
// handle, the local-VOB answer, the VOB type and the open-VOB access check.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "dbwirelib/db_credmap.h"
#include "dbwirelib/db_object_procs.h"
#include "dbwirelib/db_transaction_procs.h"
#include "dbwirelib/dbrpc.h"
#include "hvtest/messages.h"
#include "kssvclib/rt.h"
#include "vob_session_fixture.h"
#include "vobstorlib/acc.h"
#include "vobstorlib/map_db.h"
#include "vobstorlib/map_mode.h"
#include "vobstorlib/map_obj.h"

namespace {

using vobtest::VobSessionTest;

// The VOB-server procedure numbers counted here are contact and the owner fetch.
constexpr u_int kContact = 1;
constexpr u_int kGetOwner = 31;

bool contains(const std::string &text, const std::string &part) { return text.find(part) != std::string::npos; }

class Modes : public VobSessionTest {
protected:
    // The recovery variable is cleared, so a mode set by one test does not reach the next.
    void TearDown() override {
        unsetenv("HVANE_ACL_RECOVERY_MODE");
        VobSessionTest::TearDown();
    }
};

TEST_F(Modes, AclRecoveryModeIsReadOncePerMinute) {
    // The mode comes from HVANE_ACL_RECOVERY_MODE. Resetting the check time makes the next query
    // read the variable at once.
    setenv("HVANE_ACL_RECOVERY_MODE", "quiet", 1);
    ASSERT_EQ(map_reset_acl_recovery_mode_check_time(vobh_), TBS_ST_OK) << "registration read it already";
    EXPECT_EQ(map_get_acl_recovery_mode(vobh_), 1);
    EXPECT_EQ(map_is_quiet_acl_recovery(vobh_), 1);
    setenv("HVANE_ACL_RECOVERY_MODE", "no", 1);
    rt_advance(60);
    // The value is re-read only after more than 60 seconds, so after 60 seconds the old value
    // still holds.
    EXPECT_EQ(map_get_acl_recovery_mode(vobh_), 1) << "not re-read yet";
    rt_advance(1);
    EXPECT_EQ(map_get_acl_recovery_mode(vobh_), 0);
    EXPECT_EQ(map_is_quiet_acl_recovery(vobh_), 0);

    const struct {
        const char *value;
        int on;
        int quiet;
    } cases[] = {{"TRUE", 1, 0}, {"true", 1, 0}, {"QUIET", 1, 1}, {"", 0, 0}, {"yes", 0, 0}};
    for (const auto &c : cases) {
        setenv("HVANE_ACL_RECOVERY_MODE", c.value, 1);
        ASSERT_EQ(map_reset_acl_recovery_mode_check_time(vobh_), TBS_ST_OK);
        EXPECT_EQ(map_get_acl_recovery_mode(vobh_), c.on) << c.value;
        EXPECT_EQ(map_is_quiet_acl_recovery(vobh_), c.quiet) << c.value;
    }
    unsetenv("HVANE_ACL_RECOVERY_MODE");
    // map_acls_off forces recovery mode on, not quiet, even with the variable unset. After
    // map_acls_on and a reset, the variable decides again.
    map_acls_off(vobh_);
    EXPECT_EQ(map_get_acl_recovery_mode(vobh_), 1);
    EXPECT_EQ(map_is_quiet_acl_recovery(vobh_), 0);
    map_acls_on(vobh_);
    ASSERT_EQ(map_reset_acl_recovery_mode_check_time(vobh_), TBS_ST_OK);
    EXPECT_EQ(map_get_acl_recovery_mode(vobh_), 0);
}

TEST_F(Modes, APrivilegedCallerAwayFromTheVobHost) {
    credutl_set_privileged_override(1);
    // With the privilege override on, privilege holds anywhere. The local test still fails because
    // the VOB's host is not this one, and argument 1 suppresses the message.
    EXPECT_EQ(map_is_privileged_anywhere(vobh_, 0), TBS_ST_OK);
    {
        hvtest::Messages messages;
        EXPECT_EQ(map_is_privileged_and_local(vobh_, 0), TBS_ST_NOT_PRIVILEGED);
        EXPECT_TRUE(contains(messages.err, "Permission denied: VOB owner or privileged user not local.")) << messages.err;
    }
    {
        hvtest::Messages messages;
        EXPECT_EQ(map_is_privileged_and_local(vobh_, 1), TBS_ST_NOT_PRIVILEGED);
        EXPECT_TRUE(messages.err.empty()) << messages.err;
    }
    EXPECT_EQ(map_is_privileged(vobh_, 0), TBS_ST_OK) << "the VOB lets privileged users work remotely";
    EXPECT_EQ(vobsvr_calls(kGetOwner), 1u) << "the owner is fetched once";
    EXPECT_EQ(map_has_priv_creds_on_server(vobh_), 1);

    // In ACL recovery a privileged caller away from the host still gets nothing.
    setenv("HVANE_ACL_RECOVERY_MODE", "TRUE", 1);
    // Recovery mode is on, but the caller is not on the VOB's host, so the answer is 0.
    EXPECT_EQ(map_is_privileged_local_in_recovery(vobh_), 0);

    // Without the override, the result depends on whether this process's user owns the VOB, so the
    // test checks both outcomes.
    credutl_set_privileged_override(0);
    hvtest::Messages messages;
    const tbs_status_t status = map_is_privileged_anywhere(vobh_, 0);
    const credutl_sid_credentials_t *owner = nullptr;
    ASSERT_EQ(map_get_vob_owner(vobh_, &owner), TBS_ST_OK);
    credutl_sid_t me{};
    ASSERT_EQ(credutl_getusid(5, 0, &me), TBS_ST_OK);
    if (credutl_sid_eq(&owner->user, &me)) {
        EXPECT_EQ(status, TBS_ST_OK) << "the owner counts as privileged";
    } else {
        EXPECT_EQ(status, TBS_ST_NOT_PRIVILEGED);
        EXPECT_TRUE(contains(messages.err, "Permission denied: not VOB owner or privileged user."));
    }
    const credutl_credentials_t *ids = nullptr;
    ASSERT_EQ(map_get_vob_owner_compat(vobh_, &ids), TBS_ST_OK);
    // The compatibility form gives numeric ids, and the owner's uid comes back filled in rather
    // than -1.
    EXPECT_NE(ids->uid, -1);
}

TEST_F(Modes, AKeptVobServerHandleIsCheckedAfterTwoMinutes) {
    vobsvr_handle_t *first = nullptr;
    ASSERT_EQ(map_get_vobsvrh(vobh_, &first), TBS_ST_OK);
    control().reset_calls();
    // The kept handle is reused without any contact up to 119 seconds. At 120 seconds it is
    // checked with one contact call, and the same handle is still returned.
    rt_advance(119);
    vobsvr_handle_t *again = nullptr;
    ASSERT_EQ(map_get_vobsvrh(vobh_, &again), TBS_ST_OK);
    EXPECT_EQ(again, first);
    EXPECT_EQ(vobsvr_calls(kContact), 0u);
    rt_advance(1);
    ASSERT_EQ(map_get_vobsvrh(vobh_, &again), TBS_ST_OK);
    EXPECT_EQ(vobsvr_calls(kContact), 1u);
    EXPECT_EQ(again, first);

    hvtest::Messages messages;
    // A UDP request with last argument 1 fails, sets the output to null, and does not replace the
    // kept handle.
    EXPECT_EQ(map_get_vobsvrh_proto(vobh_, MAP_VOBSVR_UDP, 1, &again), TBS_ST_FAILED);
    EXPECT_EQ(again, nullptr);
    EXPECT_EQ(vobh_->vobsvr, first) << "the kept handle is untouched";
}

TEST_F(Modes, AnUnknownHostIsNeverLocal) {
    EXPECT_EQ(map_is_local_vob(vobh_), 0) << "hvhost1 is not this host";
    // A bare handle has no host. The local test answers 0 without setting local_vob_known, and
    // even with the override no privileged credentials are found on the server.
    vob_vob_h_t &bare = keep(map_new_vobinfo());
    hvtest::Messages messages;
    EXPECT_EQ(map_is_local_vob(bare), 0);
    EXPECT_EQ(bare->local_vob_known, 0) << "nothing is remembered for an unknown host";
    credutl_set_privileged_override(1);
    EXPECT_EQ(map_has_priv_creds_on_server(bare), 0);
}

TEST_F(Modes, TypeReplicationAndDomain) {
    int type = -1;
    ASSERT_EQ(map_get_vob_type(vobh_, &type), TBS_ST_OK);
    EXPECT_EQ(type, MAP_VOB_ORDINARY);
    for (const int set : {static_cast<int>(MAP_VOB_PROJECT), static_cast<int>(MAP_VOB_PROCESS), 7}) {
        ASSERT_EQ(map_set_vob_type(vobh_, set), TBS_ST_OK);
        ASSERT_EQ(map_get_vob_type(vobh_, &type), TBS_ST_OK);
        // 7 is not a named type and reads back as PROCESS.
        EXPECT_EQ(type, set == 7 ? MAP_VOB_PROCESS : set) << set;
    }
    int pvob = 0;
    // The last set left the type as PROCESS, which counts as a PVOB.
    ASSERT_EQ(map_is_pvob(vobh_, &pvob), TBS_ST_OK);
    EXPECT_EQ(pvob, 1);

    int replicated = -1;
    ASSERT_EQ(map_is_replicated(vobh_, &replicated), TBS_ST_OK);
    EXPECT_EQ(replicated, 0);
    tbs_dbid_t vob_object = 0;
    ASSERT_EQ(map_get_wk_obj(vobh_, MAP_WKOBJ_VOB, &vob_object), TBS_ST_OK);
    db_db_h_t token = nullptr;
    ASSERT_EQ(map_db_start_trans(vobh_, DB_AREA_MAIN, DB_INTENT_WRITE, &token), TBS_ST_OK);
    // These info bits on the VOB object make map_is_replicated_ext report 1 and
    // map_is_pc_line_count return 1.
    ASSERT_EQ(db_obj_set_info(token, vob_object, 0x40 | 0x1000), DB_OK);
    ASSERT_EQ(map_db_end_trans(vobh_, &token), TBS_ST_OK);
    ASSERT_EQ(map_is_replicated_ext(vobh_, &replicated), TBS_ST_OK);
    EXPECT_EQ(replicated, 1);
    EXPECT_EQ(map_is_pc_line_count(vobh_), 1);

    const tbs_dbid_t domain = 42;
    tbs_dbid_t found = 0;
    EXPECT_EQ(map_get_curr_domain_dbid(vobh_, "corp", &found), TBS_ST_NOT_FOUND);
    ASSERT_EQ(map_set_curr_domain_dbid(vobh_, "corp", &domain), TBS_ST_OK);
    EXPECT_EQ(map_get_curr_domain_dbid(vobh_, "corp", &found), TBS_ST_OK);
    EXPECT_EQ(found, domain);
    // Domain names are matched with case, so "Corp" does not find "corp".
    EXPECT_EQ(map_get_curr_domain_dbid(vobh_, "Corp", &found), TBS_ST_NOT_FOUND);
}

TEST_F(Modes, TheOpenVobCheckAsksTheServerOnceAclsAreEnforced) {
    int allowed = 0;
    // At enforcement 1 the open check lets the caller in without asking the server.
    ASSERT_EQ(acc_check_open_vob(vobh_, 0, &allowed), TBS_ST_OK);
    EXPECT_EQ(allowed, 1) << "enforcement 1 lets everyone in";

    db_db_h_t token = nullptr;
    ASSERT_EQ(map_db_start_trans(vobh_, DB_AREA_MAIN, DB_INTENT_WRITE, &token), TBS_ST_OK);
    ASSERT_EQ(db_vob_set_acl_enforcement(token, 2), DB_OK);
    ASSERT_EQ(map_db_end_trans(vobh_, &token), TBS_ST_OK);
    ASSERT_EQ(map_acl_enforcement_cache_action(vobh_, MAP_CACHE_FLUSH), TBS_ST_OK);
    int level = 0;
    ASSERT_EQ(map_get_acl_enforcement(vobh_, &level), TBS_ST_OK);
    EXPECT_EQ(level, 2);

    control().reset_calls();
    credutl_set_privileged_override(0);
    // At level 2, once the flush has taken effect, the open check asks the server exactly once,
    // and the server's answer decides the branches below.
    ASSERT_EQ(acc_check_open_vob(vobh_, 1, &allowed), TBS_ST_OK);
    EXPECT_EQ(db_calls(489), 1u);
    const int granted_by_server = allowed;

    // The registration road refuses with its message when the server does not grant.
    vob_vob_h_t refused = nullptr;
    hvtest::Messages messages;
    // Registration runs the same open check. It succeeds when the server granted access. Otherwise
    // it returns NO_PERMISSION, leaves the handle null, and prints the not-accessible message.
    const tbs_status_t status = map_long_register_replica(&replica().uuid, &vob_oid_, nullptr, nullptr, nullptr,
                                                          nullptr, 0, 0, &refused);
    if (granted_by_server) {
        EXPECT_EQ(status, TBS_ST_OK);
    } else {
        EXPECT_EQ(status, TBS_ST_NO_PERMISSION);
        EXPECT_EQ(refused, nullptr);
        EXPECT_TRUE(contains(messages.err, "VOB \"/vobs/test\" is not accessible to the current user.")) << messages.err;
    }

    // In quiet ACL recovery the VOB's host would let a privileged caller in; away from it the
    // server is asked as before.
    setenv("HVANE_ACL_RECOVERY_MODE", "quiet", 1);
    credutl_set_privileged_override(1);
    ASSERT_EQ(map_reset_acl_recovery_mode_check_time(vobh_), TBS_ST_OK);
    // Quiet recovery and privilege are both set, but the VOB's host is not this one, so the answer
    // is 0.
    EXPECT_EQ(map_is_privileged_local_in_recovery(vobh_), 0);
}

}  // namespace
