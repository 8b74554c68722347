// ACL checks against the database stand-in's ACL evaluation: the default role map governs
// objects without one, directory elements take the element template, versions answer through
// their element and "Owner-User" matches the stored owner. Refusals and their reports, the
// older server's procedures, feature level 7, and the rights tables.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "acc/acc_acl_fixture.h"
#include "hvtest/messages.h"
#include "vobstorlib/acc.h"
#include "vobstorlib/acc_check.h"
#include "vobstorlib/acc_obj.h"
#include "vobstorlib/map_cred.h"
#include "vobstorlib/map_mode.h"
#include "vobstorlib/policy.h"

namespace {

using ::testing::HasSubstr;

using vobtest::AclTest;
using namespace vobtest::acl_rights;
using AccAcl = AclTest;

// Each case flushes the object-permission cache before asking, so a case is answered by a fresh
// evaluation of its own object and rights, not by what an earlier case left cached. The last step
// then changes only the stored owner of element_ and asks for read-info again.
TEST_F(AccAcl, TheServerAnswersByTheGoverningTemplateAndTheStoredOwner) {
    // Each row gives an object, the rights asked for, and the 1 or 0 that granted() must return.
    // The what text labels a failing row in the test output.
    const struct {
        const char *what;
        tbs_dbid_t object;
        tbs_acl_permission_set_t rights;
        int granted;
    } cases[] = {
        {"file element's owner reads", element_, kReadInfo, 1},
        {"directory element by the element template", dir_, kLookupDir, 1},
        {"no write-dir in the template", dir_, kWriteDir, 0},
        {"a version through its element", v1_, kReadInfo, 1},
        {"mod-checkout not granted", element_, kModCheckout, 0},
    };
    for (const auto &c : cases) {
        // Without this flush, the version case could be answered from rights cached for element_
        // by the first case. Then the test would not show that a version answers through its
        // element.
        ASSERT_EQ(map_objperm_cache_action(vobh_, MAP_CACHE_FLUSH), TBS_ST_OK);
        EXPECT_EQ(granted(c.object, c.rights), c.granted) << c.what;
    }
    // The copy starts from the fixture's fstat, so the owner is the only field that differs. The
    // flush that follows drops the permission computed under the old owner.
    tbs_fstat_db_t stranger_owned = element_fstat_;
    stranger_owned.owner = user_sid(kStranger);
    set_fstat(element_, stranger_owned);
    ASSERT_EQ(map_objperm_cache_action(vobh_, MAP_CACHE_FLUSH), TBS_ST_OK);
    EXPECT_EQ(granted(element_, kReadInfo), 0) << "Owner-User names the stored owner only";
}

TEST_F(AccAcl, ARefusalNamesTheRoleMapAndTheRightsAndDoesNotEndTheWalk) {
    hold(element_, kReadInfo);
    {
        hvtest::Messages messages;
        EXPECT_EQ(granted(element_, kModCheckout, 10, 0), 0);
        // The refusal report names the operation, then the object's kind with the role map it fell
        // back to, then the right that was missing.
        EXPECT_THAT(messages.err, HasSubstr("No permission to perform operation \"checkout\".\n"));
        EXPECT_THAT(messages.err,
                    HasSubstr("kind (rolemap: \"DefaultRolemap\") does not grant you \"mod-checkout\" permission.\n"));
    }
    // This count is read right after the refused call. It shows that the refusal still reached the
    // server through the whole-credentials procedure.
    EXPECT_EQ(db_calls(kCheckPermissionWhole), 1u) << "a cached refusal is asked of the server";
    // The same mod-checkout request that was just refused is now sent as a one-entry ACL list. The
    // privileged override is on and the list carries ACC_ACL_PRIVILEGED. The result is written
    // through the last field of the list.
    credutl_set_privileged_override(1);
    // The -1 start value shows whether the check wrote an answer at all.
    int answer = -1;
    const acc_acl_objs_t list{10, element_, 0, 0, 0, ACC_ACL_FIRST | ACC_ACL_PRIVILEGED, kModCheckout, 0, &answer};
    hvtest::Messages messages;
    EXPECT_EQ(acc_check_acl_objs(vobh_, 0, &list), TBS_ST_OK);
    // The err stream captured below still holds the refusal text for mod-checkout, yet the answer
    // is 1.
    EXPECT_EQ(answer, 1) << "a grant may follow a printed refusal";
    EXPECT_THAT(messages.err, HasSubstr("mod-checkout"));
}

// A replica kind has no rights table: policy_get_app_perms returns TBS_ST_NOT_FOUND for it in the
// rights-table test. So the report cannot name bits 0x3, prints them in hexadecimal instead, and
// leaves out the rolemap clause.
TEST_F(AccAcl, AKindWithoutRoleMapOrRightsTableIsReportedInHexadecimal) {
    tbs_dbid_t local = 0;
    ASSERT_EQ(map_get_wk_obj(vobh_, MAP_WKOBJ_LOCAL_REPLICA, &local), TBS_ST_OK);
    hvtest::Messages messages;
    acc_report_acl_action(vobh_, VOB_MTYPE_REPLICA, 10, local, 0x3, IMSG_ERROR);
    EXPECT_THAT(messages.err, HasSubstr("does not grant you \"<<can't convert bits 0x00000003 to string>>\" permission"));
    EXPECT_THAT(messages.err, ::testing::Not(HasSubstr("rolemap:")));
}

TEST_F(AccAcl, OpeningTheVobNeedsReadInfoOnTheVobObject) {
    int allowed = -1;
    hvtest::Messages messages;
    // The status is TBS_ST_OK even though the caller is refused. The refusal is carried only by
    // allowed, plus the report on the err stream.
    EXPECT_EQ(acc_check_open_vob(vobh_, 0, &allowed), TBS_ST_OK);
    EXPECT_EQ(allowed, 0);
    EXPECT_THAT(messages.err, HasSubstr("No permission to perform operation \"read info\".\n"));
    EXPECT_THAT(messages.err, HasSubstr("\"read-info\" permission"));

    // The same caller and the same VOB are used; only the enforcement level changes before the
    // second open check.
    set_enforcement(1);
    EXPECT_EQ(acc_check_open_vob(vobh_, 0, &allowed), TBS_ST_OK);
    EXPECT_EQ(allowed, 1) << "enforcement below 2 opens";
}

// The stranger's credentials are built from uid and gid kStranger alone. The caller's own
// credentials come complete from credutl and must be released with credutl_free_whole_credentials.
// In both cases the answer is the int written through the last argument, not the status.
TEST_F(AccAcl, VobAccessIsAskedOfTheServerForTheGivenCaller) {
    credutl_whole_credentials_t stranger{};
    credutl_uid_to_sid(kStranger, &stranger.user);
    credutl_gid_to_sid(kStranger, &stranger.group);
    int granted_access = -1;
    EXPECT_EQ(acc_check_vob_access(vobh_, &stranger, 1, &granted_access), TBS_ST_OK);
    EXPECT_EQ(granted_access, 1);
    credutl_whole_credentials_t me{};
    ASSERT_EQ(credutl_get_complete_whole_credentials(&me), TBS_ST_OK);
    hvtest::Messages messages;
    EXPECT_EQ(acc_check_vob_access(vobh_, &me, 0, &granted_access), TBS_ST_OK);
    EXPECT_EQ(granted_access, 0);
    EXPECT_THAT(messages.err, HasSubstr("\"read info\""));
    credutl_free_whole_credentials(&me);
}

// With the default enforcement, searching dir_ is granted and writing it is refused with a "write
// info" report. Reading branch dev_ is granted.
TEST_F(AccAcl, DirectoryRightsAndReadabilityFollowEnforcement) {
    int answer = -1;
    EXPECT_EQ(acc_check_nsdir_searchability(vobh_, dir_, 0, 1, &answer), TBS_ST_OK);
    EXPECT_EQ(answer, 1);
    hvtest::Messages messages;
    EXPECT_EQ(acc_check_nsdir_writability(vobh_, dir_, 0, 0, &answer), TBS_ST_OK);
    EXPECT_EQ(answer, 0);
    EXPECT_THAT(messages.err, HasSubstr("\"write info\""));
    EXPECT_EQ(acc_check_obj_readability(vobh_, dev_, 0, 0, &answer), TBS_ST_OK);
    EXPECT_EQ(answer, 1) << "a branch is always readable";
    set_enforcement(1);
    // The counts are reset here, so acl_calls() counts only the writability check that follows.
    // That check must grant without any ACL evaluation.
    control().reset_calls();
    EXPECT_EQ(acc_check_nsdir_writability(vobh_, dir_, 0, 0, &answer), TBS_ST_OK);
    EXPECT_EQ(answer, 1);
    EXPECT_EQ(acl_calls(), 0u);
}

class AccAclOlderServer : public AccAcl {
protected:
    std::map<std::string, std::string> switches() const override { return {{"db.older_server", "1"}}; }
};

TEST_F(AccAclOlderServer, TheFlatCredentialsProcedureIsLearntOnce) {
    EXPECT_EQ(granted(element_, kModCheckout), 0);  // the permission cache now knows element_
    // Setting the flag back to 1 makes the next check try the whole-credentials procedure again.
    // That lets the fallback happen inside the counted window.
    ASSERT_EQ(map_set_whole_creds_supported(vobh_, 1), TBS_ST_OK);  // as a fresh handle believes
    // The counts are reset so the numbers below cover only the retry: the refused
    // whole-credentials attempt and the flat call that answers it.
    control().reset_calls();
    EXPECT_EQ(granted(element_, kModCheckout), 0);
    int supported = -1;
    ASSERT_EQ(map_get_whole_creds_supported(vobh_, &supported), TBS_ST_OK);
    EXPECT_EQ(supported, 0) << "the server refused the whole-credentials procedure";
    EXPECT_EQ(db_calls(kCheckPermission), 1u);
    // After this reset the handle already records that whole credentials are unsupported. So the
    // next check should go straight to the flat procedure, with no failed attempt first.
    control().reset_calls();
    EXPECT_EQ(granted(element_, kModCheckout), 0);
    EXPECT_EQ(db_calls(kCheckPermissionWhole), 0u);
    EXPECT_EQ(db_calls(kCheckPermission), 1u);
}

// On the older server the VOB access check still grants the stranger. It reaches the server
// through exactly one call to the flat-credentials procedure.
TEST_F(AccAclOlderServer, VobAccessFallsBackToTheFlatCredentialsProcedure) {
    credutl_whole_credentials_t stranger{};
    credutl_uid_to_sid(kStranger, &stranger.user);
    credutl_gid_to_sid(kStranger, &stranger.group);
    int access = -1;
    EXPECT_EQ(acc_check_vob_access(vobh_, &stranger, 1, &access), TBS_ST_OK);
    EXPECT_EQ(access, 1);
    EXPECT_EQ(db_calls(kCheckPermission), 1u);
}

class AccAclLevel7 : public vobtest::VersionTree {
protected:
    // The db.feature_level switch sets level 7 for this fixture. Its objects come from
    // VersionTree.
    std::map<std::string, std::string> switches() const override { return {{"db.feature_level", "7"}}; }
};

TEST_F(AccAclLevel7, EveryCheckGrantsWithoutAsking) {
    using Check = tbs_status_t (*)(vob_vob_h_t, tbs_dbid_t, vob_mtype_t, int, int *);
    // All four checks share one signature, so each is tried on a file element and on one of its
    // versions. Every pair must answer 1.
    for (const Check check : {acc_check_obj_readability, acc_check_obj_visibility, acc_check_nsdir_writability,
                              acc_check_nsdir_searchability}) {
        for (const tbs_dbid_t object : {element_, v1_}) {
            int answer = -1;
            EXPECT_EQ(check(vobh_, object, 0, 0, &answer), TBS_ST_OK);
            EXPECT_EQ(answer, 1);
        }
    }
    int allowed = -1;
    EXPECT_EQ(acc_check_open_vob(vobh_, 0, &allowed), TBS_ST_OK);
    EXPECT_EQ(allowed, 1);
    // The sum covers all three permission procedures. So the zero proves that no check, the open
    // check included, reached the server for permissions.
    EXPECT_EQ(db_calls(kCheckPermission) + db_calls(kCheckPermissionWhole) + db_calls(kGetPermissionWhole), 0u);
}

// Each row gives a kind, how many named rights it has, and its generic map. The unused entry of
// the map is expected to be zero for every kind.
TEST(AccRightsTables, EachKindHasItsRightsAndMap) {
    const struct {
        vob_mtype_t mtype;
        int count;
        tbs_acl_generic_map map;
    } cases[] = {
        {VOB_MTYPE_VOB, 10, {0x26000, 0x302E000, 0, 0x787E007}},
        {VOB_MTYPE_DIR_ELEM, 14, {0x24080, 0x302C0E7, 0, 0x787C0FF}},
        {VOB_MTYPE_FILE_ELEM, 14, {0x24080, 0x302C0E7, 0, 0x787C0FF}},
        {VOB_MTYPE_POLICY, 7, {0x26000, 0x302E000, 0, 0x787E000}},
        {VOB_MTYPE_ROLEMAP, 7, {0x26000, 0x302E000, 0, 0x787E000}},
    };
    for (const auto &c : cases) {
        int count = 0;
        const tbs_acl_perm_name_t *rights = nullptr;
        tbs_acl_generic_map map{};
        ASSERT_EQ(vob_policy_get_app_perms(c.mtype, &count, &rights, &map), TBS_ST_OK) << c.mtype;
        EXPECT_EQ(count, c.count) << c.mtype;
        EXPECT_EQ(map.read, c.map.read) << c.mtype;
        EXPECT_EQ(map.change, c.map.change) << c.mtype;
        EXPECT_EQ(map.unused, 0u);
        EXPECT_EQ(map.full, c.map.full) << c.mtype;
        tbs_acl_permission_set_t named = 0;
        // The bits of all named rights are ORed together. For the policy kind, full is 0x787E000,
        // so the named rights must cover 0x780E000 and set nothing outside 0x787E000.
        for (int i = 0; i < count; ++i) named |= rights[i].bits;
        EXPECT_EQ(named | 0x70000u, c.map.full) << "Full is every named right and the three unnamed ones";
        EXPECT_STREQ(rights[0].name, "read-info");
    }
    int count = 0;
    const tbs_acl_perm_name_t *rights = nullptr;
    tbs_acl_generic_map map{};
    // The replica kind has no rights table, which is why the earlier report printed its bits in
    // hexadecimal.
    EXPECT_EQ(policy_get_app_perms(VOB_MTYPE_REPLICA, &count, &rights, &map), TBS_ST_NOT_FOUND);
    tbs_acl_permission_set_t mask = 0;
    // A directory element has default flags 0x4000. The VOB kind has no default flags, so the call
    // returns TBS_ST_NOT_FOUND.
    EXPECT_EQ(policy_get_mtype_default_flags(VOB_MTYPE_DIR_ELEM, &mask), TBS_ST_OK);
    EXPECT_EQ(mask, 0x4000u);
    EXPECT_EQ(policy_get_mtype_default_flags(VOB_MTYPE_VOB, &mask), TBS_ST_NOT_FOUND);
}

}  // namespace
