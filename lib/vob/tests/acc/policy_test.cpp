// Policies and role maps: templates, default ACLs, role-map records, the objects a role map
// governs and its effective ACLs, read through the test VOB's database.
#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "dbwirelib/db_acl_procs.h"
#include "dbwirelib/db_object_procs.h"
#include "dbwirelib/db_policy_procs.h"
#include "hvtest/messages.h"
#include "hvtest/sid_acl.h"
#include "map/vob_session_fixture.h"
#include "vobstorlib/map_db.h"
#include "vobstorlib/map_mode.h"
#include "vobstorlib/map_obj.h"
#include "vobstorlib/policy.h"
#include "vobstorlib/rolemap.h"

namespace {

// Well-known object numbers that map_get_wk_obj resolves to the VOB's default policy and default
// role map; the fixture overwrites both records, so each test reads the same known state.
constexpr tbs_dbid_t kDefaultPolicyWk = 80;
constexpr tbs_dbid_t kDefaultRolemapWk = 81;

// The name is stored only as a pointer, never copied, so the string must outlive the identity. A
// role keeps the zeroed SID from value-initialisation and is told apart by its name; every other
// kind gets the nobody SID.
tbs_sid_acl_id_t principal(uint32_t kind, const char *name = nullptr) {
    tbs_sid_acl_id_t id{};
    id.kind = kind;
    id.name = const_cast<char *>(name);
    if (kind != TBS_SID_ACL_KIND_ROLE) id.sid = CREDUTL_SID_NOBODY;
    return id;
}

using hvtest::Acl;

// The mask of the entry of identity kind in acl; -1 when it has none.
long long mask_of(tbs_sid_acl_h_t acl, uint32_t kind) {
    // The mask 0 only fills the slot. The entry is matched by its identity, and on success the
    // mask is read back from it, so a mask of 0 and a missing entry (-1) stay apart.
    tbs_sid_acl_entry_t entry{principal(kind), 0};
    return tbs_sid_acl_find_entry(acl, &entry) == TBS_ST_OK ? static_cast<long long>(entry.mask) : -1;
}

// Rewrites the default policy and role map, then makes three file elements and a second role map
// "idle". All of them are governed by the default role map. Both role maps implement the default
// policy, but only the default one governs any elements.
class PolicyReads : public vobtest::VobSessionTest {
protected:
    void SetUp() override {
        VobSessionTest::SetUp();
        // A failed ASSERT here ends SetUp only, and gtest then skips the test body.
        ASSERT_EQ(map_get_wk_obj(vobh_, kDefaultPolicyWk, &policy_), TBS_ST_OK);
        ASSERT_EQ(map_get_wk_obj(vobh_, kDefaultRolemapWk, &rolemap_), TBS_ST_OK);
        // Templates: the VOB, elements and role maps grant the role "reader"; policies everyone.
        Acl vob{{principal(TBS_SID_ACL_KIND_ROLE, "reader"), 0x4000}};
        // The element template holds two entries: the role for readers and the owner's full mask.
        // The effective ACL test expects the role's 0x4080 to reach everyone through the binding.
        Acl element{{principal(TBS_SID_ACL_KIND_ROLE, "reader"), 0x4080},
                    {principal(TBS_SID_ACL_KIND_OWNER_USER), 0x787c0ff}};
        Acl policy{{principal(TBS_SID_ACL_KIND_EVERYONE), 0x26000}};
        Acl rolemap{{principal(TBS_SID_ACL_KIND_ROLE, "reader"), 0x26000}};
        // The order matters to the tests: they read the VOB template at index 0, the element
        // template at 1 and the policy template at 2. The handles belong to the Acl objects, which
        // live until SetUp returns.
        std::vector<db_policy_acl_t> entries = {{VOB_MTYPE_VOB, vob.handle},
                                                {VOB_MTYPE_FILE_ELEM, element.handle},
                                                {VOB_MTYPE_POLICY, policy.handle},
                                                {VOB_MTYPE_ROLEMAP, rolemap.handle}};
        tbs_rolemap_acl_h_t bindings = nullptr;
        tbs_rolemap_binding_t binding{const_cast<char *>("reader"), principal(TBS_SID_ACL_KIND_EVERYONE)};
        // One binding: role "reader" to everyone. tbs_rolemap_acl_set_bindings allocates the
        // handle, and it is freed after the transaction.
        ASSERT_EQ(tbs_rolemap_acl_set_bindings(&bindings, 1, &binding), TBS_ST_OK);
        // The role-map ACL also carries the dbid of the policy it is bound to, set by hand to
        // match the record's policy.
        bindings->policy = policy_;
        // Everything is written in one write transaction: the templates, the role-map record, the
        // elements and "idle".
        in_write([&](db_db_h_t dbh) {
            const db_policy_info_t acls{entries.data(), static_cast<u_int>(entries.size())};
            ASSERT_EQ(db_policy_set_info(dbh, policy_, &acls, nullptr, nullptr), DB_OK);
            const db_rolemap_info_t info{policy_, bindings};
            ASSERT_EQ(db_rolemap_set_info(dbh, rolemap_, &info, nullptr), DB_OK);
            for (const char *name : {"e1", "e2", "e3"}) {
                db_dbid_t element_dbid = 0;
                // Each element is created with rolemap_ as its protecting role map. The ids are
                // kept in creation order, and the listing test compares them in that order.
                ASSERT_EQ(db_obj_create_with_security(dbh, nullptr, VOB_MTYPE_FILE_ELEM, name, 0, 0, nullptr, rolemap_,
                                                      &element_dbid),
                          DB_OK);
                governed_.push_back(element_dbid);
            }
            // "idle" is itself an object governed by rolemap_, but nothing is ever created under
            // it. That is what makes rolemap_objs_exist report 0 for it.
            ASSERT_EQ(db_obj_create_with_security(dbh, nullptr, VOB_MTYPE_ROLEMAP, "idle", 0, 0, nullptr, rolemap_,
                                                  &idle_),
                      DB_OK);
            // Given the same record, "idle" implements policy_ too, so listing the policy's role
            // maps yields two.
            ASSERT_EQ(db_rolemap_set_info(dbh, idle_, &info, nullptr), DB_OK);
        });
        tbs_rolemap_acl_free(bindings);
        // Counting starts from zero, so tests that check database calls see only their own.
        control().reset_calls();
    }

    // Runs body inside a write transaction. An ASSERT failing in body returns only from the
    // lambda, so the transaction is still ended. An ASSERT failing on the start or end returns
    // from in_write.
    template <class Body>
    void in_write(Body body) {
        db_db_h_t token = nullptr;
        ASSERT_EQ(map_db_start_trans(vobh_, DB_AREA_MAIN, DB_INTENT_WRITE, &token), TBS_ST_OK);
        body(token);
        ASSERT_EQ(map_db_end_trans(vobh_, &token), TBS_ST_OK);
    }

    tbs_dbid_t policy_ = 0;
    tbs_dbid_t rolemap_ = 0;
    tbs_dbid_t idle_ = 0;
    std::vector<tbs_dbid_t> governed_;
};

// Whatever the flag value, the templates come back as the caller's own copies. Editing one copy
// leaves the other unchanged, and a kind without its own template falls back to the element one.
TEST_F(PolicyReads, TemplatesComeBackAsCopiesAndKindTwoIsServedByTheElementTemplate) {
    policy_info_t info{};
    ASSERT_EQ(policy_get_info(vobh_, policy_, 1, &info), TBS_ST_OK);
    ASSERT_EQ(info.count, 4u);
    EXPECT_EQ(info.entries[0].kind, VOB_MTYPE_VOB);
    // Index 2 is the policy template written in SetUp (everyone, 0x26000), so the stored order is
    // kept.
    EXPECT_EQ(mask_of(info.entries[2].acl, TBS_SID_ACL_KIND_EVERYONE), 0x26000);

    policy_info_t again{};
    ASSERT_EQ(policy_get_info(vobh_, policy_, 0, &again), TBS_ST_OK);
    // policy_cmp_info returns 1 for equal sets, whatever the read flag was (1 above, 0 here).
    EXPECT_EQ(policy_cmp_info(&info, &again), 1);
    tbs_sid_acl_entry_t changed{principal(TBS_SID_ACL_KIND_EVERYONE), 0x4000};
    // Changing the copy in again makes the two differ. This shows that info holds ACLs separate
    // from again's.
    ASSERT_EQ(tbs_sid_acl_set_entry(again.entries[2].acl, &changed), TBS_ST_OK);
    EXPECT_EQ(policy_cmp_info(&info, &again), 0);
    // A shorter count is enough to make the sets unequal. Restoring it to 4 lets policy_free_info
    // free all four ACLs.
    again.count = 3;
    EXPECT_EQ(policy_cmp_info(&info, &again), 0);
    again.count = 4;

    policy_info_entry_t element{};
    // There is no directory-element template, so the lookup returns the file-element template and
    // reports its kind.
    ASSERT_EQ(policy_get_acl(vobh_, policy_, VOB_MTYPE_DIR_ELEM, &element), TBS_ST_OK);
    EXPECT_EQ(element.kind, VOB_MTYPE_FILE_ELEM);
    EXPECT_EQ(tbs_sid_acl_cmp_acl(element.acl, info.entries[1].acl), 1);
    // Equal in content but a separate handle, so the caller owns it and frees it below.
    EXPECT_NE(element.acl, info.entries[1].acl);
    tbs_sid_acl_free(element.acl);
    policy_info_entry_t none{};
    // No template serves branch types: NOT_FOUND, with the output ACL left null.
    EXPECT_EQ(policy_get_acl(vobh_, policy_, VOB_MTYPE_BRANCH_TYPE, &none), TBS_ST_NOT_FOUND);
    EXPECT_EQ(none.acl, nullptr);

    policy_free_info(&info);
    policy_free_info(&again);
}

TEST_F(PolicyReads, DefaultAclsFollowTheKindTable) {
    const credutl_sid_credentials_t *owner = nullptr;
    ASSERT_EQ(map_get_vob_owner(vobh_, &owner), TBS_ST_OK);
    struct Case {
        vob_mtype_t kind;
        uint32_t first;
        long long first_mask;
        uint32_t second;
        long long second_mask;
    };
    // Each kind yields exactly two entries, in this order. The masks are the built-in defaults,
    // written out as the code ORs them.
    const Case cases[] = {
        {VOB_MTYPE_VOB, TBS_SID_ACL_KIND_EVERYONE, 0x26000 | 0x4, TBS_SID_ACL_KIND_USER, 0x787e007},
        {VOB_MTYPE_DIR_ELEM, TBS_SID_ACL_KIND_OWNER_USER, 0x787c0ff, TBS_SID_ACL_KIND_OWNER_GROUP,
         0x302c0e7 | 0x8 | 0x10},
        {VOB_MTYPE_FILE_ELEM, TBS_SID_ACL_KIND_OWNER_USER, 0x787c0ff, TBS_SID_ACL_KIND_OWNER_GROUP,
         0x302c0e7 | 0x8 | 0x10},
        {VOB_MTYPE_POLICY, TBS_SID_ACL_KIND_OWNER_USER, 0x787e000, TBS_SID_ACL_KIND_EVERYONE, 0x26000},
        {VOB_MTYPE_ROLEMAP, TBS_SID_ACL_KIND_OWNER_USER, 0x787e000, TBS_SID_ACL_KIND_EVERYONE, 0x26000},
    };
    for (const Case &c : cases) {
        tbs_sid_acl_h_t acl = nullptr;
        ASSERT_EQ(policy_default_acl(vobh_, c.kind, &acl), TBS_ST_OK) << c.kind;
        EXPECT_EQ(acl->count, 2u) << c.kind;
        EXPECT_EQ(acl->entries[0].id.kind, c.first) << c.kind;
        EXPECT_EQ(acl->entries[0].mask, static_cast<tbs_acl_permission_set_t>(c.first_mask)) << c.kind;
        EXPECT_EQ(acl->entries[1].id.kind, c.second) << c.kind;
        EXPECT_EQ(acl->entries[1].mask, static_cast<tbs_acl_permission_set_t>(c.second_mask)) << c.kind;
        // Only the VOB's USER entry names a real account, the VOB owner. The SIDs are compared as
        // CREDUTL_SID_SIZE raw bytes through std::string.
        if (c.second == TBS_SID_ACL_KIND_USER) {
            EXPECT_EQ(std::string(reinterpret_cast<const char *>(acl->entries[1].id.sid.bytes), CREDUTL_SID_SIZE),
                      std::string(reinterpret_cast<const char *>(owner->user.bytes), CREDUTL_SID_SIZE));
        }
        tbs_sid_acl_free(acl);
    }
    tbs_sid_acl_h_t acl = nullptr;
    // A kind outside the table gets NOT_FOUND and a null ACL, not an empty one.
    EXPECT_EQ(policy_default_acl(vobh_, VOB_MTYPE_BRANCH_TYPE, &acl), TBS_ST_NOT_FOUND);
    EXPECT_EQ(acl, nullptr);
}

TEST_F(PolicyReads, RoleMapRecordsPoliciesAndGovernedObjects) {
    rolemap_info_t info{};
    // Reads with flag 1 and flag 0 give equal records, as the comparison below checks.
    ASSERT_EQ(rolemap_get_info(vobh_, rolemap_, 1, &info), TBS_ST_OK);
    EXPECT_EQ(info.policy, policy_);
    ASSERT_NE(info.acl, nullptr);
    rolemap_info_t same{};
    ASSERT_EQ(rolemap_get_info(vobh_, rolemap_, 0, &same), TBS_ST_OK);
    EXPECT_EQ(rolemap_cmp_info(&info, &same), 1);
    // The policy dbid alone decides inequality here; the bindings are still equal.
    same.policy = 0;
    EXPECT_EQ(rolemap_cmp_info(&info, &same), 0);
    rolemap_free_info(&same);
    rolemap_free_info(&info);
    // rolemap_free_info clears the handle it frees, so freeing twice is harmless.
    EXPECT_EQ(info.acl, nullptr);

    tbs_dbid_t policy = 0;
    ASSERT_EQ(rolemap_get_policy(vobh_, rolemap_, 0, &policy), TBS_ST_OK);
    EXPECT_EQ(policy, policy_);

    tbs_dbid_t eacl = 0;
    // The effective-ACL object of the role map. The governed elements are listed through it, not
    // through the role map's own dbid.
    ASSERT_EQ(rolemap_get_eacl(vobh_, rolemap_, &eacl), TBS_ST_OK);
    ASSERT_NE(eacl, 0u);
    std::vector<tbs_dbid_t> seen;
    ob_cursor_t *cursor = nullptr;
    // The cursor carries the listing between calls and is null once it is done. With three
    // elements and batches of two, at least two calls run, and count tells how much of batch is
    // filled.
    do {
        tbs_dbid_t batch[2] = {};
        int count = 0;
        ASSERT_EQ(rolemap_next_objs(vobh_, eacl, VOB_MTYPE_FILE_ELEM, &cursor, 2, batch, &count), TBS_ST_OK);
        seen.insert(seen.end(), batch, batch + count);
    } while (cursor != nullptr);
    // The listing returns the elements in the order they were created.
    EXPECT_EQ(seen, governed_);

    int exists = 0;
    // rolemap_ governs the three elements, so objects exist; "idle" governs nothing, so it reports
    // 0.
    ASSERT_EQ(rolemap_objs_exist(vobh_, rolemap_, &exists), TBS_ST_OK);
    EXPECT_EQ(exists, 1);
    ASSERT_EQ(rolemap_objs_exist(vobh_, idle_, &exists), TBS_ST_OK);
    EXPECT_EQ(exists, 0);

    std::vector<tbs_dbid_t> rolemaps;
    // The cursor is null again after the loop above, so this starts a fresh listing, now one role
    // map per call.
    do {
        tbs_dbid_t batch[1] = {};
        int count = 0;
        ASSERT_EQ(policy_next_rolemaps(vobh_, policy_, &cursor, 1, batch, &count), TBS_ST_OK);
        rolemaps.insert(rolemaps.end(), batch, batch + count);
    } while (cursor != nullptr);
    // Exactly the two role maps SetUp bound to policy_, in creation order.
    EXPECT_EQ(rolemaps, (std::vector<tbs_dbid_t>{rolemap_, idle_}));
}

TEST_F(PolicyReads, EffectiveAclsApplyTheBindingsAndNameThePolicy) {
    rolemap_effective_acl_info_t info{};
    tbs_oid_t policy_oid{};
    // With a null kind filter the result holds one pair per template, four here, and the OID of
    // the implemented policy is reported alongside.
    ASSERT_EQ(rolemap_get_effective_acl_info(vobh_, rolemap_, nullptr, nullptr, 0, 0, &info, nullptr, &policy_oid),
              TBS_ST_OK);
    EXPECT_EQ(info.count, 4);
    tbs_oid_t expected{};
    ASSERT_EQ(map_obj_get_oid(vobh_, policy_, &expected), TBS_ST_OK);
    EXPECT_EQ(std::memcmp(&policy_oid, &expected, sizeof expected), 0);
    rolemap_effective_acl_free_info(&info);

    const vob_mtype_t element = VOB_MTYPE_FILE_ELEM;
    rolemap_effective_acl_info_t one{};
    // Passing one kind narrows the result to that kind's single pair.
    ASSERT_EQ(rolemap_get_effective_acl_info(vobh_, rolemap_, nullptr, &element, 0, 0, &one, nullptr, &policy_oid),
              TBS_ST_OK);
    ASSERT_EQ(one.count, 1);
    EXPECT_EQ(one.pairs[0].mtype, VOB_MTYPE_FILE_ELEM);
    // The role "reader" bound to everyone: the effective element ACL grants everyone its mask.
    EXPECT_EQ(mask_of(one.pairs[0].acl, TBS_SID_ACL_KIND_EVERYONE), 0x4080);
    rolemap_effective_acl_free_info(&one);
}

// Invalid dbids fail with TBS_ST_INVALID_ARG. A dbid of the wrong meta type fails too, or else
// fails in the database with a logged error.
TEST_F(PolicyReads, BadArgumentsAreRefusedBeforeTheDatabase) {
    hvtest::Messages messages;
    policy_info_t policy_info{};
    rolemap_info_t rolemap_info{};
    tbs_dbid_t policy = 0;
    EXPECT_EQ(policy_get_info(vobh_, 0, 0, &policy_info), TBS_ST_INVALID_ARG);
    EXPECT_EQ(rolemap_get_info(vobh_, 0, 0, &rolemap_info), TBS_ST_INVALID_ARG);
    EXPECT_EQ(rolemap_get_policy(vobh_, 0, 1, &policy), TBS_ST_INVALID_ARG);
    // Both counted database procedures stay at zero calls, so the three refusals happen before any
    // request.
    EXPECT_EQ(control().calls(DB_PROGRAM, 364) + control().calls(DB_PROGRAM, 362), 0u);
    // A policy read of another meta type is refused whether traced or not.
    EXPECT_EQ(policy_get_info(vobh_, rolemap_, 0, &policy_info), TBS_ST_FAILED);
    EXPECT_EQ(control().calls(DB_PROGRAM, 364), 0u);
    // Untraced, a role-map read of a policy reaches the database, which has no such role map.
    EXPECT_NE(rolemap_get_info(vobh_, policy_, 0, &rolemap_info), TBS_ST_OK);
    // The failure surfaces on stderr as this list-operation message, which the test captures.
    EXPECT_NE(messages.err.find("Unable to continue list operation due to missing data."), std::string::npos)
        << messages.err;
}

TEST_F(PolicyReads, OwnerEntriesInTheVobAclAreWarnedOfOnlyAtIdentityPreservingReplicas) {
    // The new role map binds "reader" to the owner; the new policy gives the owner's group
    // the VOB template.
    tbs_rolemap_acl_h_t owner_binding = nullptr;
    tbs_rolemap_binding_t binding{const_cast<char *>("reader"), principal(TBS_SID_ACL_KIND_OWNER_USER)};
    ASSERT_EQ(tbs_rolemap_acl_set_bindings(&owner_binding, 1, &binding), TBS_ST_OK);
    // The replacement role-map record still implements policy_ but binds "reader" to the owner.
    const rolemap_info_t new_rolemap{policy_, owner_binding};
    Acl group_vob{{principal(TBS_SID_ACL_KIND_OWNER_GROUP), 0x4000}};
    policy_info_t new_policy{};
    new_policy.count = 1;
    new_policy.entries[0] = {VOB_MTYPE_VOB, group_vob.handle};
    tbs_dbid_t replica = 0;
    ASSERT_EQ(map_get_wk_obj(vobh_, MAP_WKOBJ_LOCAL_REPLICA, &replica), TBS_ST_OK);
    tbs_dbid_t vob_object = 0;
    ASSERT_EQ(map_get_wk_obj(vobh_, MAP_WKOBJ_VOB, &vob_object), TBS_ST_OK);
    // Once rolemap_ governs the VOB object, both rolemap_ and policy_ bear on the VOB's ACL, which
    // is what the warnings look at.
    in_write([&](db_db_h_t dbh) { ASSERT_EQ(db_obj_assoc_rolemap(dbh, vob_object, rolemap_), DB_OK); });
    const std::string warning = "The effective ACL contains the \"%s\" account for the VOB ACL.";
    // Builds the expected text by replacing the "%s" of the warning with who. For example,
    // "Owner-User" gives "...the \"Owner-User\" account for the VOB ACL."
    const auto with = [&](const char *who) { return std::string(warning).replace(warning.find("%s"), 2, who); };
    struct Case {
        unsigned flags;
        std::string rolemap_warning;
        std::string policy_warning;
    };
    // Under the first replica flags neither call warns. Under the second, the role map warns of
    // the owner user and the policy warns of the owner group.
    const Case cases[] = {{0x10000u, "", ""}, {0x10100u, with("Owner-User"), with("Owner-Group")}};
    for (const Case &c : cases) {
        in_write([&](db_db_h_t dbh) { ASSERT_EQ(db_obj_set_info(dbh, replica, c.flags), DB_OK); });
        // The flush makes the next check read the new replica flags rather than a cached mode.
        ASSERT_EQ(map_fk_preserve_mode_cache_action(vobh_, MAP_CACHE_FLUSH), TBS_ST_OK);
        {
            hvtest::Messages messages;
            ASSERT_EQ(rolemap_warn_if_modifying_vob_acl(vobh_, rolemap_, &new_rolemap, policy_), TBS_ST_OK);
            // When no warning is expected, the search is for the generic "effective ACL" and must
            // fail. Otherwise the full expected text must be present.
            EXPECT_EQ(messages.err.find(c.rolemap_warning.empty() ? "effective ACL" : c.rolemap_warning) !=
                          std::string::npos,
                      !c.rolemap_warning.empty())
                << c.flags << messages.err;
            // The role-map check reports only the owner user it binds, never the policy's owner
            // group.
            EXPECT_EQ(messages.err.find("Owner-Group"), std::string::npos) << messages.err;
        }
        {
            hvtest::Messages messages;
            ASSERT_EQ(policy_warn_if_modifying_vob_acl(vobh_, policy_, &new_policy), TBS_ST_OK);
            EXPECT_EQ(messages.err.find(c.policy_warning.empty() ? "effective ACL" : c.policy_warning) !=
                          std::string::npos,
                      !c.policy_warning.empty())
                << c.flags << messages.err;
        }
    }
    // Role maps and policies that do not govern the VOB object warn of nothing.
    hvtest::Messages messages;
    // "idle" does not govern the VOB object, so its role-map check warns of nothing.
    ASSERT_EQ(rolemap_warn_if_modifying_vob_acl(vobh_, idle_, &new_rolemap, policy_), TBS_ST_OK);
    // The VOB object's own dbid is passed where a policy dbid is expected. It is no policy
    // governing the VOB, so nothing is warned of.
    ASSERT_EQ(policy_warn_if_modifying_vob_acl(vobh_, vob_object, &new_policy), TBS_ST_OK);
    EXPECT_EQ(messages.err, "");
    tbs_rolemap_acl_free(owner_binding);
}

}  // namespace
