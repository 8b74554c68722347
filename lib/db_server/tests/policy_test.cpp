// Policies, role maps, effective ACLs, permissions, visible objects and security principals,
// end to end through the stand-in, with identities that differ on the server host.
#include <cstdlib>

#include "acl_test_support.h"

namespace {

using namespace acltest;

class Policy : public AclStandinTest {};

TEST_F(Policy, AclsComeBackInLocalFormWhileTheServerKeepsItsOwn) {
    govern_element();

    db_rcursor_h_t cursor = 0;
    db_policy_info_t acls{};
    // The cursor comes back 0 because the single ACL fits in one read.
    ASSERT_EQ(db_policy_get_info(dbh_, policy_, &cursor, &acls, 45), DB_OK);
    EXPECT_EQ(cursor, 0u);
    ASSERT_EQ(acls.count, 1u);
    EXPECT_EQ(acls.entries[0].mtype, static_cast<vob_mtype_t>(VOB_MTYPE_FILE_ELEM));
    // The policy's one entry, for file elements, is compared in local form: role reader with 0x3
    // and the local user with 0x4.
    Acl expected{{role_id("reader"), 0x3}, {user_id(kLocalUser), 0x4}};
    EXPECT_TRUE(tbs_sid_acl_cmp_acl(acls.entries[0].acl, expected.handle));
    EXPECT_EQ(db_policy_free_data(dbh_, &acls), DB_OK);
    // After the free, entries must read null.
    EXPECT_EQ(acls.entries, nullptr);

    db_rolemap_info_t info{};
    // A maximum of -1 also reads the bindings, and the map binds role reader to the local group.
    ASSERT_EQ(db_rolemap_get_info(dbh_, rolemap_, &cursor, &info, -1), DB_OK);
    EXPECT_EQ(info.policy, policy_);
    Rolemap bindings(policy_, {{"reader", group_id(kLocalGroup)}});
    EXPECT_TRUE(tbs_rolemap_acl_cmp(info.acl, bindings.handle));
    db_rolemap_free_data(dbh_, &info);

    // Maximum 0 reads the policy alone.
    db_rolemap_info_t policy_only{};
    ASSERT_EQ(db_rolemap_get_info(dbh_, rolemap_, &cursor, &policy_only, 0), DB_OK);
    EXPECT_EQ(policy_only.policy, policy_);
    EXPECT_EQ(policy_only.acl, nullptr);

    // The server matched the ACL it keeps against the credentials it received: both remote.
    tbs_acl_permission_set_t rights = 0;
    const credutl_sid_credentials_t caller = sid_caller();
    ASSERT_EQ(db_obj_get_permission(dbh_, element_, &caller, &rights), DB_OK);
    // 0x7 is the union of the role's 0x3, held through the group, and the user's own 0x4.
    EXPECT_EQ(rights, 0x7u);
    EXPECT_EQ(dbstandin::journal("acl_caller"), kRemoteUser);
}

TEST_F(Policy, PermissionChecksAnswerNoPermissionWhenTheMaskIsNotHeld) {
    govern_element();
    const credutl_sid_credentials_t member = sid_caller();
    // This caller shares the group but not the user, so only the role's 0x3 can apply to it.
    const credutl_sid_credentials_t stranger = sid_caller(kUnmappedLocalUser);
    WholeCaller whole_member;
    struct Case {
        const char *what;
        const credutl_sid_credentials_t *caller;
        tbs_acl_permission_set_t mask;
        db_status_t status;
    } cases[] = {
        {"role and user rights", &member, 0x7, DB_OK},
        {"a right nobody has", &member, 0x8, DB_NO_PERMISSION},
        {"group rights only: user 2000 becomes nobody there", &stranger, 0x3, DB_OK},
        {"user rights of another user", &stranger, 0x4, DB_NO_PERMISSION},
        {"no credentials", nullptr, 0x1, DB_NO_PERMISSION},
    };
    for (const Case &c : cases) {
        // Seeded with 99, so granted must be written on every case: true on grants and false on
        // refusals.
        tbs_boolean_t granted = 99;
        EXPECT_EQ(db_obj_check_permission(dbh_, element_, 0, c.caller, c.mask, &granted), c.status) << c.what;
        EXPECT_EQ(granted, c.status == DB_OK) << c.what;
    }
    tbs_boolean_t granted = 0;
    // The whole-credential twins give the same answers as the sid caller: 0x4 is held, 0x4000 is
    // not, and the rights read as 0x7.
    EXPECT_EQ(db_obj_check_permission_whole(dbh_, element_, 129, &whole_member.credentials, 0x4, &granted), DB_OK);
    EXPECT_TRUE(granted);
    EXPECT_EQ(db_obj_check_permission_whole(dbh_, element_, 129, &whole_member.credentials, 0x4000, &granted),
              DB_NO_PERMISSION);
    tbs_acl_permission_set_t rights = 0;
    EXPECT_EQ(db_obj_get_permission_whole(dbh_, element_, &whole_member.credentials, &rights), DB_OK);
    EXPECT_EQ(rights, 0x7u);
}

TEST_F(Policy, RoleMapsGovernObjectsAndTheirEffectiveAcls) {
    govern_element();
    const db_dbid_t other = create(VOB_MTYPE_FILE_ELEM, "other");

    db_dbid_t rolemap = 99;
    // Seeded with 99, so the 0 for other must come from the read.
    EXPECT_EQ(db_obj_get_rolemap(dbh_, element_, &rolemap), DB_OK);
    EXPECT_EQ(rolemap, rolemap_);
    EXPECT_EQ(db_obj_get_rolemap(dbh_, other, &rolemap), DB_OK);
    EXPECT_EQ(rolemap, 0u) << "an object without a role map of its own";

    db_dbid_t eacl = 0;
    ASSERT_EQ(db_rolemap_get_eacl(dbh_, rolemap_, &eacl), DB_OK);
    db_rcursor_h_t cursor = 0;
    db_dbid_t objects[4] = {};
    int count = 0;
    // The role map's effective ACL governs element_ alone, and other, which has no role map, is
    // not listed.
    ASSERT_EQ(db_rolemap_next_objs(dbh_, eacl, 0, &cursor, 4, objects, &count), DB_OK);
    ASSERT_EQ(count, 1);
    EXPECT_EQ(objects[0], element_);

    ASSERT_EQ(db_policy_get_rolemaps(dbh_, policy_, &cursor, 8, objects, &count), DB_OK);
    ASSERT_EQ(count, 1);
    EXPECT_EQ(objects[0], rolemap_);

    // The effective ACL: the role replaced by the group it is bound to, in local form.
    db_policy_info_t acls{};
    const vob_mtype_t element_kind = VOB_MTYPE_FILE_ELEM;
    const db_eacl_query_t question{nullptr, const_cast<vob_mtype_t *>(&element_kind), nullptr};
    // The query asks only about file elements. The answer swaps role reader for the local group
    // bound to it and keeps the user entry.
    ASSERT_EQ(db_effective_acl_get_info(dbh_, element_, &cursor, &acls, -1, &question), DB_OK);
    ASSERT_EQ(acls.count, 1u);
    Acl expected{{group_id(kLocalGroup), 0x3}, {user_id(kLocalUser), 0x4}};
    EXPECT_TRUE(tbs_sid_acl_cmp_acl(acls.entries[0].acl, expected.handle));
    db_effective_acl_free_data(dbh_, &acls);

    // The VOB's default role map goes to every element without one.
    ASSERT_EQ(db_obj_assoc_rolemap(dbh_, 1, rolemap_), DB_OK);
    int changed = 0;
    cursor = 0;
    ASSERT_EQ(db_obj_set_default_rolemap(dbh_, VOB_MTYPE_FILE_ELEM, &cursor, &changed), DB_OK);
    EXPECT_EQ(changed, 1);
    EXPECT_EQ(cursor, 0u);
    EXPECT_EQ(db_obj_get_rolemap(dbh_, other, &rolemap), DB_OK);
    EXPECT_EQ(rolemap, rolemap_);
}

TEST_F(Policy, VisibleObjectsAreThoseTheCallerHoldsTheRightsOn) {
    govern_element();
    // An element with no role map, which the visibility read must not list.
    create(VOB_MTYPE_FILE_ELEM, "ungoverned");
    const credutl_sid_credentials_t caller = sid_caller();
    WholeCaller whole;
    db_dbid_t objects[4] = {};
    int count = -1;
    db_rcursor_h_t cursor = 0;
    // Mask 0x1 lies within the role's 0x3, so element_ is visible and the ungoverned element is
    // not.
    ASSERT_EQ(db_next_objs_visible(dbh_, VOB_MTYPE_FILE_ELEM, &cursor, 4, &caller, 0x1, objects, &count), DB_OK);
    ASSERT_EQ(count, 1);
    EXPECT_EQ(objects[0], element_);
    EXPECT_EQ(cursor, 0u);
    // No entry of the ACL grants 0x8, so the whole-credential read finds nothing.
    ASSERT_EQ(db_next_objs_visible_whole(dbh_, VOB_MTYPE_FILE_ELEM, &cursor, 4, &whole.credentials, 0x8, objects,
                                         &count),
              DB_OK);
    EXPECT_EQ(count, 0);
}

TEST_F(Policy, SecurityPrincipalListsNameWhatTheirAclsName) {
    govern_element();
    const credutl_sid_credentials_t caller = sid_caller();

    db_dbid_t *list = nullptr;
    int count = 0;
    // The local user is named in the policy's ACL, so the list names policy_. Each list is
    // released together with its count.
    ASSERT_EQ(db_security_principal_get_policies(dbh_, user_id(kLocalUser), &caller, 8192, 0, &list, &count), DB_OK);
    ASSERT_EQ(count, 1);
    EXPECT_EQ(list[0], policy_);
    db_security_principal_free_list(dbh_, list, count);

    WholeCaller whole;
    // The local group is named by the role map's binding, so the list names rolemap_.
    ASSERT_EQ(db_security_principal_get_rolemaps_whole(dbh_, group_id(kLocalGroup), &whole.credentials, 8192, 0, &list,
                                                       &count),
              DB_OK);
    ASSERT_EQ(count, 1);
    EXPECT_EQ(list[0], rolemap_);
    db_security_principal_free_list(dbh_, list, count);

    // A principal named nowhere: an empty list, which the release accepts.
    list = nullptr;
    // The role map binds only the group, so asking for the local user gives an empty list.
    ASSERT_EQ(db_security_principal_get_rolemaps(dbh_, user_id(kLocalUser), &caller, 8192, 0, &list, &count), DB_OK);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(db_security_principal_free_list(dbh_, list, count), DB_OK);
}

TEST_F(Policy, VobSettingsAndOwner) {
    vob_acl_enforced_t level = 0;
    // The enforcement level is stored as given and read back unchanged.
    ASSERT_EQ(db_vob_set_acl_enforcement(dbh_, 3), DB_OK);
    ASSERT_EQ(db_vob_get_acl_enforcement(dbh_, &level), DB_OK);
    EXPECT_EQ(level, 3u);

    credutl_sid_credentials_t owner{};
    // No owner is set yet, so the first read answers DB_NOT_FOUND.
    EXPECT_EQ(db_vob_get_vob_owner(dbh_, &owner), DB_NOT_FOUND);
    const credutl_sid_credentials_t local = sid_caller();
    ASSERT_EQ(db_vob_set_vob_owner(dbh_, &local), DB_OK);
    EXPECT_EQ(dbstandin::journal("acl_caller"), kRemoteUser) << "the server keeps the owner in its own form";
    ASSERT_EQ(db_vob_get_vob_owner(dbh_, &owner), DB_OK);
    // The owner comes back in local form for both user and group.
    EXPECT_EQ(text_of(owner.user), kLocalUser);
    EXPECT_EQ(text_of(owner.group), kLocalGroup);
    ASSERT_EQ(db_vob_delete_vob_owner(dbh_), DB_OK);
    EXPECT_EQ(db_vob_get_vob_owner(dbh_, &owner), DB_NOT_FOUND);
}

TEST_F(Policy, PolicyAndRoleMapReadsOfOtherObjectsAreNotFound) {
    db_policy_info_t acls{};
    db_rcursor_h_t cursor = 0;
    // Each call names an object of the other kind: a policy read of the role map and a role map
    // read of the policy. Setting the role map's policy to 4242 answers DB_DBID_NOT_FOUND as well.
    EXPECT_EQ(db_policy_get_info(dbh_, rolemap_, &cursor, &acls, 45), DB_DBID_NOT_FOUND);
    db_rolemap_info_t info{};
    EXPECT_EQ(db_rolemap_get_info(dbh_, policy_, &cursor, &info, -1), DB_DBID_NOT_FOUND);
    EXPECT_EQ(db_rolemap_set_policy(dbh_, rolemap_, 4242, nullptr), DB_DBID_NOT_FOUND);
}

TEST_F(Policy, AnElementEffectiveAclOverTheSwitchedLimitDoesNotFitButIsStored) {
    govern_element();  // the role map binds "reader" to one group: two element entries
    tbs_sid_acl_id_t everyone{};
    everyone.kind = TBS_SID_ACL_KIND_EVERYONE;
    everyone.sid = CREDUTL_SID_NOBODY;
    // Adds an everyone entry to the two element entries, so once reader is replaced by its one
    // group the effective ACL has three entries.
    Acl wider{{role_id("reader"), 0x3}, {user_id(kLocalUser), 0x4}, {everyone, 0x4000}};
    db_policy_acl_t entry{VOB_MTYPE_FILE_ELEM, wider.handle};
    const db_policy_info_t acls{&entry, 1};
    const struct {
        const char *limit;
        tbs_boolean_t fits;
        db_dbid_t rolemap;
    } cases[] = {{"0", 1, 0}, {"3", 1, 0}, {"2", 0, rolemap_}};
    for (const auto &c : cases) {
        // The limit is switched through control() between calls on the same handle, and the same
        // policy is set again under each limit.
        control().set_personality("db.max_eacl_entries", c.limit);
        tbs_boolean_t fits = 7;
        db_dbid_t rolemap = 99;
        ASSERT_EQ(db_policy_set_info(dbh_, policy_, &acls, &fits, &rolemap), DB_OK) << c.limit;
        EXPECT_EQ(fits, c.fits) << c.limit;
        EXPECT_EQ(rolemap, c.rolemap) << c.limit;
    }
    // Read after the limit-2 call, the stored ACL is still the wider one.
    db_policy_info_t stored{};
    db_rcursor_h_t cursor = 0;
    ASSERT_EQ(db_policy_get_info(dbh_, policy_, &cursor, &stored, 45), DB_OK);
    ASSERT_EQ(stored.count, 1u);
    EXPECT_TRUE(tbs_sid_acl_cmp_acl(stored.entries[0].acl, wider.handle));
    db_policy_free_data(dbh_, &stored);
}

}  // namespace
