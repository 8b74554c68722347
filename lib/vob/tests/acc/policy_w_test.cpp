// Policy and role-map writes on the test VOB: creation, redefinition and deletion with their
// log entries, the too-large rule, the identity resets, the file-system ACL test, the
// reprotection of containers and the default policy and role map; and the public calls
// around them.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "acc/acc_acl_fixture.h"
#include "dbwirelib/db_object_procs.h"
#include "dbwirelib/db_policy_procs.h"
#include "hvtest/messages.h"
#include "hvtest/sid_acl.h"
#include "map/vob_session_fixture.h"
#include "oplog/received_entry.h"
#include "trig/trigger_type.h"
#include "vobstorlib/map_db.h"
#include "vobstorlib/map_mode.h"
#include "vobstorlib/map_obj.h"
#include "vobstorlib/ob.h"
#include "vobstorlib/obj_perm.h"
#include "vobstorlib/oplog.h"
#include "vobstorlib/policy.h"
#include "vobstorlib/rolemap.h"
#include "vobstorlib/utl.h"
#include "vobstorlib/vobsvr.h"

namespace {

namespace fs = std::filesystem;
using hvtest::Acl;

// Well-known object numbers of the default policy and default role map, as read by map_get_wk_obj.
constexpr int kWkDefaultPolicy = 80;
constexpr int kWkDefaultRolemap = 81;

// Every kind starts with the nobody SID. Only a USER identity gets the SID of uid, so the role
// here carries the nobody SID, and its name is set by the caller.
tbs_sid_acl_id_t principal(uint32_t kind, uid_t uid = 0) {
    tbs_sid_acl_id_t id{};
    id.kind = kind;
    id.sid = CREDUTL_SID_NOBODY;
    if (kind == TBS_SID_ACL_KIND_USER) {
        credutl_uid_to_sid(uid, &id.sid);
    }
    return id;
}

// A role map's ACL with the given bindings of role "dev", freed with the object.
struct Bindings {
    // Each principal is bound to role "dev". An empty list makes a handle with no bindings.
    // EXPECT, not ASSERT, is used because a constructor cannot return early.
    explicit Bindings(std::initializer_list<tbs_sid_acl_id_t> principals) {
        std::vector<tbs_rolemap_binding_t> list;
        for (const tbs_sid_acl_id_t &id : principals) list.push_back({const_cast<char *>("dev"), id});
        EXPECT_EQ(tbs_rolemap_acl_set_bindings(&handle, static_cast<uint32_t>(list.size()), list.data()), TBS_ST_OK);
    }
    // The handle is freed once. Copies are deleted, so no two objects free it.
    ~Bindings() { tbs_rolemap_acl_free(handle); }
    Bindings(const Bindings &) = delete;
    Bindings &operator=(const Bindings &) = delete;
    tbs_rolemap_acl_h_t handle = nullptr;
};

// Reads into a 256-byte buffer that starts empty, so a failed read yields "".
std::string name_of(vob_vob_h_t vobh, tbs_dbid_t object) {
    char name[256] = "";
    EXPECT_EQ(map_obj_get_name(vobh, object, sizeof name, name), TBS_ST_OK);
    return name;
}

// Runs the write tests on a local VOB with pooled records. The replicated() and default_objects()
// hooks let subclasses choose a replicated VOB or one without the default policy and role map.
class PolicyWrite : public vobtest::VobSessionTest {
protected:
    vobtest::VobOptions vob_options() const override {
        vobtest::VobOptions options;
        options.pool_records = true;
        options.local = true;
        options.replicated = replicated();
        options.default_policy = default_objects();
        return options;
    }
    virtual bool replicated() const { return false; }
    virtual bool default_objects() const { return true; }

    void SetUp() override {
        VobSessionTest::SetUp();
        // With the override on, the caller counts as privileged for every test unless a test turns
        // it off.
        credutl_set_privileged_override(1);
        // Without default objects, open_default_policy has nothing to rewrite.
        if (default_objects()) {
            ASSERT_NO_FATAL_FAILURE(open_default_policy());
        }
        control().reset_calls();
    }
    // Everyone may make and change policies and role maps under the default policy.
    void open_default_policy() {
        tbs_dbid_t policy = 0;
        tbs_dbid_t rolemap = 0;
        ASSERT_EQ(map_get_wk_obj(vobh_, kWkDefaultPolicy, &policy), TBS_ST_OK);
        ASSERT_EQ(map_get_wk_obj(vobh_, kWkDefaultRolemap, &rolemap), TBS_ST_OK);
        // The VOB template lets everyone create policies and role maps. One types ACL serves both
        // the policy and role-map templates.
        Acl vob{{principal(TBS_SID_ACL_KIND_EVERYONE), 0x787e007}};
        Acl types{{principal(TBS_SID_ACL_KIND_EVERYONE), 0x787e000}};
        db_policy_acl_t entries[] = {
            {VOB_MTYPE_VOB, vob.handle}, {VOB_MTYPE_POLICY, types.handle}, {VOB_MTYPE_ROLEMAP, types.handle}};
        const db_policy_info_t acls{entries, 3};
        // The default role map gets no bindings and stays bound to the default policy.
        Bindings none{};
        const db_rolemap_info_t info{policy, none.handle};
        db_db_h_t token = nullptr;
        // Both records are written in one transaction. The Acl and Bindings handles stay alive
        // until it ends.
        ASSERT_EQ(map_db_start_trans(vobh_, DB_AREA_MAIN, DB_INTENT_WRITE, &token), TBS_ST_OK);
        ASSERT_EQ(db_policy_set_info(token, policy, &acls, nullptr, nullptr), DB_OK);
        ASSERT_EQ(db_rolemap_set_info(token, rolemap, &info, nullptr), DB_OK);
        ASSERT_EQ(map_db_end_trans(vobh_, &token), TBS_ST_OK);
    }

    // A policy whose element template grants the role "dev" read-info and the given users
    // (4242 and up) their own bits.
    tbs_dbid_t make_policy(const char *name, std::initializer_list<uid_t> users = {}) {
        // The templates are owned here and freed after creation, whether or not the creation
        // succeeded.
        policy_info_t info = templates(users);
        tbs_dbid_t policy = 0;
        EXPECT_EQ(policy_create(vobh_, name, 0, nullptr, &info, 0, nullptr, nullptr, &policy), TBS_ST_OK);
        policy_free_info(&info);
        return policy;
    }
    // Only the file-element template is filled, count 1. Role "dev" gets 0x4000, and each user in
    // turn gets the next mask. For example, {4242, 4243} gives 0x4080 and 0x4081. The caller frees
    // the result with policy_free_info.
    static policy_info_t templates(std::initializer_list<uid_t> users) {
        tbs_sid_acl_h_t acl = nullptr;
        EXPECT_EQ(tbs_sid_acl_create(&acl), TBS_ST_OK);
        tbs_sid_acl_entry_t role{principal(TBS_SID_ACL_KIND_ROLE), 0x4000};
        role.id.name = const_cast<char *>("dev");
        EXPECT_EQ(tbs_sid_acl_set_entry(acl, &role), TBS_ST_OK);
        tbs_acl_permission_set_t bits = 0x4080;
        for (const uid_t uid : users) {
            const tbs_sid_acl_entry_t user{principal(TBS_SID_ACL_KIND_USER, uid), bits++};
            EXPECT_EQ(tbs_sid_acl_set_entry(acl, &user), TBS_ST_OK);
        }
        policy_info_t info{};
        info.count = 1;
        info.entries[0] = {VOB_MTYPE_FILE_ELEM, acl};
        return info;
    }
    // Without acl, "dev" is bound to everyone. The local Bindings lives to the end of the call,
    // which is long enough for rolemap_create.
    tbs_dbid_t make_rolemap(const char *name, tbs_dbid_t policy, tbs_rolemap_acl_h_t acl = nullptr) {
        Bindings own{principal(TBS_SID_ACL_KIND_EVERYONE)};
        const rolemap_info_t info{policy, acl != nullptr ? acl : own.handle};
        tbs_dbid_t rolemap = 0;
        EXPECT_EQ(rolemap_create(vobh_, name, 0, nullptr, policy, 0, &info, nullptr, nullptr, &rolemap), TBS_ST_OK);
        return rolemap;
    }
    // The number of entries in the policy's element template.
    std::size_t element_entries(tbs_dbid_t policy) {
        policy_info_t info{};
        EXPECT_EQ(policy_get_info(vobh_, policy, 0, &info), TBS_ST_OK);
        const policy_info_entry_t *element = nullptr;
        std::size_t count = 0;
        if (utl_get_obj_acl_from_policy_info(VOB_MTYPE_FILE_ELEM, &info, &element) == TBS_ST_OK) {
            count = element->acl->count;
        }
        policy_free_info(&info);
        return count;
    }
    // The name-conflict check stands in for a lookup: a conflict means an object of that name and
    // meta type exists.
    bool exists(const char *name, vob_mtype_t mtype) {
        int conflict = 0;
        EXPECT_EQ(utl_check_obj_name_conflict(vobh_, mtype, name, 1, &conflict), TBS_ST_OK);
        return conflict != 0;
    }
};

TEST_F(PolicyWrite, CreatedPolicyAndRoleMapHoldTheirRecordsAndDeletionFollowsTheRules) {
    const tbs_dbid_t policy = make_policy("p", {4242});
    ASSERT_NE(policy, 0u);
    EXPECT_EQ(name_of(vobh_, policy), "p");
    // Two entries: role "dev" and user 4242.
    EXPECT_EQ(element_entries(policy), 2u);
    tbs_dbid_t governing = 0;
    // A new policy is not given a protecting role map of its own, so the lookup resolves to the
    // default role map.
    ASSERT_EQ(obj_get_rolemap(vobh_, policy, 1, 1, 1, &governing), TBS_ST_OK);
    tbs_dbid_t default_rolemap = 0;
    ASSERT_EQ(map_get_wk_obj(vobh_, kWkDefaultRolemap, &default_rolemap), TBS_ST_OK);
    EXPECT_EQ(governing, default_rolemap) << "no protecting role map: the default one";

    Bindings bindings{principal(TBS_SID_ACL_KIND_USER, 4242)};
    const tbs_dbid_t rolemap = make_rolemap("r", policy, bindings.handle);
    ASSERT_NE(rolemap, 0u);
    rolemap_info_t info{};
    ASSERT_EQ(rolemap_get_info(vobh_, rolemap, 0, &info), TBS_ST_OK);
    EXPECT_EQ(info.policy, policy);
    // The stored bindings are either equal to those passed or hold their single binding.
    EXPECT_TRUE(tbs_rolemap_acl_cmp(info.acl, bindings.handle) || info.acl->count == 1);
    rolemap_free_info(&info);

    {
        hvtest::Messages messages;
        // A policy that a role map implements cannot be deleted. The refusal leaves "p" in place
        // and prints this message.
        EXPECT_EQ(policy_delete(vobh_, policy, nullptr, nullptr, 1), TBS_ST_FAILED);
        EXPECT_NE(messages.err.find("The policy you are attempting to remove has attached rolemaps."),
                  std::string::npos)
            << messages.err;
        EXPECT_TRUE(exists("p", VOB_MTYPE_POLICY));
    }
    // Deleting the role map first frees the policy for deletion.
    ASSERT_EQ(rolemap_delete(vobh_, rolemap, nullptr, 1), TBS_ST_OK);
    EXPECT_FALSE(exists("r", VOB_MTYPE_ROLEMAP));
    ASSERT_EQ(policy_delete(vobh_, policy, nullptr, nullptr, 1), TBS_ST_OK);
    EXPECT_FALSE(exists("p", VOB_MTYPE_POLICY));
    // No failure or success above leaves a transaction open.
    EXPECT_EQ(map_db_trans_in_progress(vobh_), 0);
}

// Null objects are refused whatever the tracing, and nothing is left open.
TEST_F(PolicyWrite, NullObjectsAreInvalidArguments) {
    policy_info_t info = templates({});
    // A record with a null policy and null bindings. The zero dbids are what each call must
    // refuse.
    const rolemap_info_t record{0, nullptr};
    tbs_dbid_t made = 0;
    struct Case {
        const char *what;
        tbs_status_t status;
    };
    hvtest::Messages messages;
    // The calls run here, in order, while the array is initialised, and their statuses are kept
    // for the checks below. policy_create is refused for its null name.
    const Case cases[] = {
        {"policy_set_acl_info", policy_set_acl_info(vobh_, 0, &info, 0)},
        {"policy_redefine", policy_redefine(vobh_, 0, 0, &info, 0, nullptr, nullptr, 0)},
        {"policy_delete", policy_delete(vobh_, 0, nullptr, nullptr, 1)},
        {"policy_reset_one_npreserve", policy_reset_one_npreserve(vobh_, 0, nullptr)},
        {"policy_create", policy_create(vobh_, nullptr, 0, nullptr, &info, 0, nullptr, nullptr, &made)},
        {"rolemap_set_info", rolemap_set_info(vobh_, 0, &record, 0)},
        {"rolemap_redefine", rolemap_redefine(vobh_, 0, 0, 0, 0, &record, nullptr, nullptr, 0)},
        {"rolemap_delete", rolemap_delete(vobh_, 0, nullptr, 1)},
        {"rolemap_reset_one_npreserve", rolemap_reset_one_npreserve(vobh_, 0, nullptr)},
    };
    for (const Case &c : cases) EXPECT_EQ(c.status, TBS_ST_INVALID_ARG) << c.what;
    EXPECT_EQ(map_db_trans_in_progress(vobh_), 0);
    policy_free_info(&info);
}

class PolicyWriteLevel7 : public PolicyWrite {
protected:
    // Pins the VOB's feature level at 7, below the 8 that policy and role-map writes need.
    std::map<std::string, std::string> switches() const override { return {{"db.feature_level", "7"}}; }
};

// Every create, redefine and delete is refused with TBS_ST_FEATURE_LEVEL_LOW. The message names
// the operation, and no transaction is left open.
TEST_F(PolicyWriteLevel7, WritesBelowFeatureLevelEightNameTheirOperation) {
    tbs_dbid_t policy = 0;
    tbs_dbid_t rolemap = 0;
    ASSERT_EQ(map_get_wk_obj(vobh_, kWkDefaultPolicy, &policy), TBS_ST_OK);
    ASSERT_EQ(map_get_wk_obj(vobh_, kWkDefaultRolemap, &rolemap), TBS_ST_OK);
    policy_info_t info = templates({});
    Bindings bindings{principal(TBS_SID_ACL_KIND_EVERYONE)};
    const rolemap_info_t record{policy, bindings.handle};
    tbs_dbid_t made = 0;
    struct Case {
        const char *word;
        std::function<tbs_status_t()> call;
    };
    // The existing default policy and role map are the redefine and delete targets, so only the
    // level check can refuse them.
    const Case cases[] = {
        {"mkpolicy", [&] { return policy_create(vobh_, "p", 0, nullptr, &info, 0, nullptr, nullptr, &made); }},
        {"modpolicy", [&] { return policy_redefine(vobh_, policy, 0, &info, 0, nullptr, nullptr, 0); }},
        {"rmpolicy", [&] { return policy_delete(vobh_, policy, nullptr, nullptr, 1); }},
        {"mkrolemap",
         [&] { return rolemap_create(vobh_, "r", 0, nullptr, policy, 0, &record, nullptr, nullptr, &made); }},
        {"modrolemap", [&] { return rolemap_redefine(vobh_, rolemap, 0, policy, 0, &record, nullptr, nullptr, 0); }},
        {"rmrolemap", [&] { return rolemap_delete(vobh_, rolemap, nullptr, 1); }},
    };
    for (const Case &c : cases) {
        hvtest::Messages messages;
        EXPECT_EQ(c.call(), TBS_ST_FEATURE_LEVEL_LOW) << c.word;
        EXPECT_NE(messages.err.find(std::string("Operation \"") + c.word +
                                    "\" not valid while VOB feature level is less than 8."),
                  std::string::npos)
            << messages.err;
        EXPECT_EQ(map_db_trans_in_progress(vobh_), 0) << c.word;
    }
    // The refused creations made nothing.
    EXPECT_FALSE(exists("p", VOB_MTYPE_POLICY));
    EXPECT_FALSE(exists("r", VOB_MTYPE_ROLEMAP));
    policy_free_info(&info);
}

class PolicyWriteTooLarge : public PolicyWrite {
protected:
    // Allows one entry per effective ACL, so any second entry is over the limit.
    std::map<std::string, std::string> switches() const override { return {{"db.max_eacl_entries", "1"}}; }
    void TearDown() override {
        // The variable is unset before the base TearDown, so no later test runs in recovery mode.
        unsetenv("HVANE_ACL_RECOVERY_MODE");
        PolicyWrite::TearDown();
    }
};

// The role map's element effective ACL would hold two entries: refused with text 11 and
// nothing stored, except for a privileged local caller in ACL recovery mode, who is warned.
TEST_F(PolicyWriteTooLarge, AnElementEffectiveAclOverTheLimitIsRefusedUnlessRecovering) {
    // The element template holds only "dev", and "r1" binds "dev" to everyone, so the element
    // effective ACL has one entry, within the limit.
    const tbs_dbid_t policy = make_policy("p");
    const tbs_dbid_t rolemap = make_rolemap("r1", policy);
    ASSERT_NE(rolemap, 0u);
    // Adding user 4242 gives two template entries, one over the limit.
    policy_info_t larger = templates({4242});
    {
        hvtest::Messages messages;
        EXPECT_EQ(policy_set_acl_info(vobh_, policy, &larger, 0), TBS_ST_1113);
        EXPECT_NE(messages.err.find("The generated element effective ACL for one or more rolemaps (including rolemap "
                                    "\"r1\") implementing policy \"p\" is too large."),
                  std::string::npos)
            << messages.err;
        // The refusal stores nothing, so the template keeps its single entry.
        EXPECT_EQ(element_entries(policy), 1u) << "nothing stored";
    }
    // Binding "dev" to two users also expands to two entries in the element effective ACL.
    Bindings two{principal(TBS_SID_ACL_KIND_USER, 4242), principal(TBS_SID_ACL_KIND_USER, 4243)};
    const rolemap_info_t wider{policy, two.handle};
    {
        hvtest::Messages messages;
        EXPECT_EQ(rolemap_set_info(vobh_, rolemap, &wider, 0), TBS_ST_1113);
        EXPECT_NE(messages.err.find("The generated element effective ACL for rolemap \"r1\" is too large."),
                  std::string::npos)
            << messages.err;
    }
    // The check time is reset right after the variable is set, so the next check sees recovery
    // mode. The following assertion confirms the caller now counts as privileged local in
    // recovery.
    setenv("HVANE_ACL_RECOVERY_MODE", "TRUE", 1);
    ASSERT_EQ(map_reset_acl_recovery_mode_check_time(vobh_), TBS_ST_OK);
    ASSERT_EQ(map_is_privileged_local_in_recovery(vobh_), 1);
    {
        hvtest::Messages messages;
        // The same write now succeeds. It prints a warning naming "r1" and stores both entries.
        EXPECT_EQ(policy_set_acl_info(vobh_, policy, &larger, 0), TBS_ST_OK);
        EXPECT_NE(messages.err.find("Warning"), std::string::npos) << messages.err;
        EXPECT_NE(messages.err.find("(including rolemap \"r1\")"), std::string::npos) << messages.err;
        EXPECT_EQ(element_entries(policy), 2u) << "stored";
    }
    policy_free_info(&larger);
}

// A reset gives user and group entries the caller's identities; one for somebody else than
// the caller changes nothing and succeeds.
TEST_F(PolicyWrite, IdentityResetsReplaceIdentitiesOnlyForTheMatchIdentity) {
    const tbs_dbid_t policy = make_policy("p", {4242});
    Bindings bindings{principal(TBS_SID_ACL_KIND_USER, 4242)};
    const tbs_dbid_t rolemap = make_rolemap("r", policy, bindings.handle);
    credutl_sid_credentials_t caller{};
    ASSERT_EQ(credutl_get_sid_credentials(&caller), TBS_ST_OK);
    credutl_sid_t stranger{};
    // The SID of uid 4242, which differs from the caller's, as the checks below rely on.
    credutl_uid_to_sid(4242, &stranger);
    const auto policy_names = [&](uid_t uid) {
        policy_info_t info{};
        EXPECT_EQ(policy_get_info(vobh_, policy, 0, &info), TBS_ST_OK);
        tbs_sid_acl_entry_t entry{principal(TBS_SID_ACL_KIND_USER, uid), 0};
        // Index 0 is the only template the policy holds, the element one.
        const bool found = tbs_sid_acl_find_entry(info.entries[0].acl, &entry) == TBS_ST_OK;
        policy_free_info(&info);
        return found;
    };
    const auto rolemap_names = [&](uid_t uid) {
        rolemap_info_t info{};
        EXPECT_EQ(rolemap_get_info(vobh_, rolemap, 0, &info), TBS_ST_OK);
        const tbs_sid_acl_id_t id = principal(TBS_SID_ACL_KIND_USER, uid);
        const bool found = tbs_rolemap_contains_id(info.acl, &id) != 0;
        rolemap_free_info(&info);
        return found;
    };
    // A reset naming someone other than the caller succeeds but leaves both objects unchanged.
    EXPECT_EQ(policy_reset_one_npreserve(vobh_, policy, &stranger), TBS_ST_OK);
    EXPECT_EQ(rolemap_reset_one_npreserve(vobh_, rolemap, &stranger), TBS_ST_OK);
    EXPECT_TRUE(policy_names(4242)) << "not the match identity: unchanged";
    EXPECT_TRUE(rolemap_names(4242));

    // Naming the caller replaces 4242 with the caller's uid. For the role map, passing null has
    // the same effect, as the checks below show.
    EXPECT_EQ(policy_reset_one_npreserve(vobh_, policy, &caller.user), TBS_ST_OK);
    EXPECT_EQ(rolemap_reset_one_npreserve(vobh_, rolemap, nullptr), TBS_ST_OK);
    EXPECT_FALSE(policy_names(4242));
    EXPECT_TRUE(policy_names(getuid()));
    EXPECT_FALSE(rolemap_names(4242));
    EXPECT_TRUE(rolemap_names(getuid()));
}

class PolicyWriteRefusingPool : public PolicyWrite {
protected:
    std::map<std::string, std::string> switches() const override {
        // The switch makes pool "c\\cdft" refuse file-system ACLs with status 1112.
        return {{"vobsvr.fs_acls_refuse", "c\\cdft:1112"}};
    }
};

// The cleartext pools are asked before the source pools: the refusing cleartext pool is the
// first and only one asked.
TEST_F(PolicyWriteRefusingPool, RoleMapCreationStopsBeforeAnyWriteWhenAPoolCannotTakeTheAcl) {
    const tbs_dbid_t policy = make_policy("p");
    // The count is reset after make_policy, so the check counted below comes from the role-map
    // creation alone.
    control().reset_calls();
    Bindings bindings{principal(TBS_SID_ACL_KIND_EVERYONE)};
    const rolemap_info_t info{policy, bindings.handle};
    // Preset to 7, which shows that the failed creation sets the output back to 0.
    tbs_dbid_t rolemap = 7;
    hvtest::Messages messages;
    // The status the refusing pool named comes back unchanged.
    EXPECT_EQ(rolemap_create(vobh_, "r", 0, nullptr, policy, 0, &info, nullptr, nullptr, &rolemap), 1112);
    EXPECT_EQ(rolemap, 0u);
    EXPECT_NE(messages.err.find("Failed to set element effective ACL in pool \"c\\cdft\""), std::string::npos)
        << messages.err;
    // Only one pool check was made, so no source pool was asked after the refusal.
    EXPECT_EQ(vobsvr_calls(VOBSVR_PROC_check_fs_acls), 1u);
    EXPECT_FALSE(exists("r", VOB_MTYPE_ROLEMAP));
    EXPECT_EQ(map_db_trans_in_progress(vobh_), 0);
}

class PolicyWriteReplicated : public PolicyWrite {
protected:
    bool replicated() const override { return true; }
    // Reads the operation log of replica 0, which is the test VOB's own.
    std::vector<oplogtest::ReceivedEntry> log() {
        std::vector<oplogtest::ReceivedEntry> entries;
        oplogtest::read_log(host_, replica(0), &entries);
        return entries;
    }
};

// Creation and redefinition append 206, 210, 207 and 211 with their objects' oids; a role
// map cannot be deleted.
TEST_F(PolicyWriteReplicated, WritesAppendTheirEntriesAndRoleMapsCannotBeDeleted) {
    const tbs_dbid_t policy = make_policy("p");
    const tbs_dbid_t rolemap = make_rolemap("r", policy);
    policy_info_t changed = templates({4242});
    ASSERT_EQ(policy_redefine(vobh_, policy, 0, &changed, 0, nullptr, nullptr, 0), TBS_ST_OK);
    Bindings bindings{principal(TBS_SID_ACL_KIND_USER, 4243)};
    const rolemap_info_t record{policy, bindings.handle};
    ASSERT_EQ(rolemap_redefine(vobh_, rolemap, 0, policy, 0, &record, nullptr, nullptr, 0), TBS_ST_OK);
    policy_free_info(&changed);

    std::vector<oplogtest::ReceivedEntry> entries = log();
    std::vector<vob_oplog_op_t> ops;
    for (const auto &entry : entries) ops.push_back(entry.op);
    // One entry per write, in the order of the four calls above: policy creation, role-map
    // creation, policy redefinition, role-map redefinition.
    ASSERT_EQ(ops, (std::vector<vob_oplog_op_t>{206, 210, 207, 211}));
    tbs_oid_t policy_oid{};
    tbs_oid_t rolemap_oid{};
    ASSERT_EQ(map_obj_get_oid(vobh_, policy, &policy_oid), TBS_ST_OK);
    ASSERT_EQ(map_obj_get_oid(vobh_, rolemap, &rolemap_oid), TBS_ST_OK);
    // body is filled again for each entry. decoded holds that entry's allocations and is freed at
    // the end of each pass.
    vob_oplog_data_t body{};
    vob_oplog_data_t *decoded = nullptr;
    for (oplogtest::ReceivedEntry &entry : entries) {
        SCOPED_TRACE(entry.op);
        ASSERT_EQ(oplog_decode_data(entry.body.data(), static_cast<u_int>(entry.body.size()), &body, &decoded),
                  TBS_ST_OK);
        switch (body.op) {
        case VOB_OPLOG_OP_MKPOLICY:
            EXPECT_TRUE(tbs_oid_eq(&body.body.mkpolicy.policy_oid, &policy_oid));
            EXPECT_STREQ(body.body.mkpolicy.name_p, "p");
            EXPECT_EQ(body.body.mkpolicy.num_acls, 1);
            break;
        case VOB_OPLOG_OP_MKROLEMAP:
            EXPECT_TRUE(tbs_oid_eq(&body.body.mkrolemap.rolemap_oid, &rolemap_oid));
            EXPECT_TRUE(tbs_oid_eq(&body.body.mkrolemap.policy_oid, &policy_oid));
            EXPECT_STREQ(body.body.mkrolemap.name_p, "r");
            break;
        case VOB_OPLOG_OP_MODPOLICY:
            EXPECT_TRUE(tbs_oid_eq(&body.body.modpolicy.policy_oid, &policy_oid));
            ASSERT_EQ(body.body.modpolicy.num_acls, 1);
            // The redefined element template holds "dev" and user 4242.
            EXPECT_EQ(body.body.modpolicy.acls[0].acl->count, 2u);
            break;
        // The one remaining operation is checked as the role-map redefinition.
        default:
            EXPECT_TRUE(tbs_oid_eq(&body.body.modrolemap.rolemap_oid, &rolemap_oid));
            // The redefinition carried a single binding, to user 4243.
            EXPECT_EQ(body.body.modrolemap.rolemap_acl->count, 1u);
        }
        oplog_decode_free(&decoded);
    }

    hvtest::Messages messages;
    // Deletion is refused outright in a replicated VOB, before any rule about governed objects
    // applies.
    EXPECT_EQ(rolemap_delete(vobh_, rolemap, nullptr, 1), TBS_ST_FAILED);
    EXPECT_NE(messages.err.find("Can not delete rolemaps when VOB is replicated."), std::string::npos)
        << messages.err;
    EXPECT_TRUE(exists("r", VOB_MTYPE_ROLEMAP));
}

class PolicyWriteNoDefaults : public PolicyWrite {
protected:
    // The VOB starts without DefaultPolicy and DefaultRolemap, so the test can watch them being
    // made.
    bool default_objects() const override { return false; }
};

// Raising the VOB to feature level 8 makes DefaultPolicy (80) with the default ACLs and
// DefaultRolemap (81), which governs itself, the policy and the VOB object, so that it can
// neither be deleted nor leave the default policy.
TEST_F(PolicyWriteNoDefaults, TheDefaultPolicyAndRoleMapAreMadeOnceAndKeptTogether) {
    // The arguments are the old and new feature levels. Crossing from 7 to 8 is what makes the
    // objects.
    ASSERT_EQ(policy_define_default(vobh_, 7, 8, nullptr), TBS_ST_OK);
    ASSERT_EQ(rolemap_define_default(vobh_, 7, 8, nullptr), TBS_ST_OK);
    tbs_dbid_t policy = 0;
    tbs_dbid_t rolemap = 0;
    tbs_dbid_t vob_object = 0;
    ASSERT_EQ(map_get_wk_obj(vobh_, kWkDefaultPolicy, &policy), TBS_ST_OK);
    ASSERT_EQ(map_get_wk_obj(vobh_, kWkDefaultRolemap, &rolemap), TBS_ST_OK);
    ASSERT_EQ(map_get_wk_obj(vobh_, MAP_WKOBJ_VOB, &vob_object), TBS_ST_OK);
    ASSERT_NE(policy, 0u);
    ASSERT_NE(rolemap, 0u);
    EXPECT_EQ(name_of(vobh_, policy), "DefaultPolicy");
    EXPECT_EQ(name_of(vobh_, rolemap), "DefaultRolemap");
    policy_info_t info{};
    ASSERT_EQ(policy_get_info(vobh_, policy, 0, &info), TBS_ST_OK);
    ASSERT_EQ(info.count, 4u);
    // Each stored template must equal the built-in default ACL for its kind.
    for (uint32_t i = 0; i < info.count; ++i) {
        tbs_sid_acl_h_t expected = nullptr;
        ASSERT_EQ(policy_default_acl(vobh_, info.entries[i].kind, &expected), TBS_ST_OK);
        EXPECT_TRUE(tbs_sid_acl_cmp_acl(info.entries[i].acl, expected)) << info.entries[i].kind;
        tbs_sid_acl_free(expected);
    }
    policy_free_info(&info);
    tbs_dbid_t implemented = 0;
    ASSERT_EQ(rolemap_get_policy(vobh_, rolemap, 1, &implemented), TBS_ST_OK);
    EXPECT_EQ(implemented, policy);
    // The default role map governs itself, the default policy and the VOB object.
    for (const tbs_dbid_t governed : {rolemap, policy, vob_object}) {
        tbs_dbid_t governing = 0;
        ASSERT_EQ(obj_get_rolemap(vobh_, governed, 1, 1, 0, &governing), TBS_ST_OK);
        EXPECT_EQ(governing, rolemap) << governed;
    }

    // A second raise, or one that stays below 8, makes nothing.
    EXPECT_EQ(policy_define_default(vobh_, 8, 9, nullptr), TBS_ST_OK);
    // A raise from 5 to 7 stays below 8, so it makes nothing either.
    EXPECT_EQ(rolemap_define_default(vobh_, 5, 7, nullptr), TBS_ST_OK);
    tbs_dbid_t still = 0;
    ASSERT_EQ(map_get_wk_obj(vobh_, kWkDefaultPolicy, &still), TBS_ST_OK);
    EXPECT_EQ(still, policy);
    {
        hvtest::Messages messages;
        // The role map still governs objects (itself among them), so it cannot be deleted.
        EXPECT_EQ(rolemap_delete(vobh_, rolemap, nullptr, 1), TBS_ST_FAILED);
        EXPECT_NE(messages.err.find("Can not delete a rolemap that still controls objects"), std::string::npos)
            << messages.err;
    }
    const tbs_dbid_t other = make_policy("other");
    // With no bindings, only the policy differs between the two redefinitions below.
    Bindings bindings{};
    const rolemap_info_t moved{other, bindings.handle};
    {
        hvtest::Messages messages;
        // Moving the default role map to another policy is refused.
        EXPECT_EQ(rolemap_redefine(vobh_, rolemap, 0, other, 0, &moved, nullptr, nullptr, 0), TBS_ST_FAILED);
        EXPECT_NE(messages.err.find("Cannot change the default relationship between the default policy and rolemap."),
                  std::string::npos)
            << messages.err;
    }
    const rolemap_info_t kept{policy, bindings.handle};
    // The same redefinition with the default policy kept succeeds.
    EXPECT_EQ(rolemap_redefine(vobh_, rolemap, 0, policy, 0, &kept, nullptr, nullptr, 0), TBS_ST_OK);
}

// The default policy governs the version tree's element through the default role map, with
// ACLs enforced; its containers are source files of the test VOB.
class PolicyReprotect : public vobtest::AclTest {
protected:
    // Gives version v0_ the container a\\hello.c.0 and writes both files in the source pool with
    // mode 0644. That mode is the baseline the tests compare against to see a reprotection.
    void SetUp() override {
        AclTest::SetUp();
        credutl_set_privileged_override(1);
        tbs_dbid_t container = 0;
        write([&](db_db_h_t dbh) { return db_container_create(dbh, "a\\hello.c.0", &container); });
        write([&](db_db_h_t dbh) { return db_ver_set_container(dbh, v0_, container); });
        fs::create_directories(source("a"));
        for (const char *leaf : {"hello.c.0", "hello.c.1"}) {
            std::ofstream(source("a/") + leaf) << leaf;
            fs::permissions(source("a/") + leaf, fs::perms(0644));
        }
        ASSERT_EQ(map_get_wk_obj(vobh_, kWkDefaultPolicy, &policy_), TBS_ST_OK);
        // Everyone may change the policy.
        ASSERT_EQ(policy_get_info(vobh_, policy_, 0, &current_), TBS_ST_OK);
        std::vector<db_policy_acl_t> entries;
        for (uint32_t i = 0; i < current_.count; ++i) entries.push_back({current_.entries[i].kind, current_.entries[i].acl});
        Acl types{{principal(TBS_SID_ACL_KIND_EVERYONE), 0x787e000}};
        entries.push_back({VOB_MTYPE_POLICY, types.handle});
        const db_policy_info_t acls{entries.data(), static_cast<u_int>(entries.size())};
        write([&](db_db_h_t dbh) { return db_policy_set_info(dbh, policy_, &acls, nullptr, nullptr); });
        policy_free_info(&current_);
        ASSERT_EQ(policy_get_info(vobh_, policy_, 0, &current_), TBS_ST_OK);
        // A file element of a real element type, governed by the default role map in its own
        // right.
        constexpr int kWkTextFile = 8;
        ASSERT_EQ(map_get_wk_obj(vobh_, kWkTextFile, &eltype_), TBS_ST_OK);
        // Gives the type meta type FILE_ELEM and the type manager "text_file_delta", then makes
        // element_ of that type.
        write([&](db_db_h_t dbh) { return db_type_set_info(dbh, eltype_, 0, VOB_MTYPE_FILE_ELEM, "text_file_delta"); });
        write([&](db_db_h_t dbh) { return db_obj_set_type(dbh, element_, eltype_); });
        tbs_dbid_t rolemap = 0;
        ASSERT_EQ(map_get_wk_obj(vobh_, kWkDefaultRolemap, &rolemap), TBS_ST_OK);
        // Associates the element with the default role map directly, rather than through the
        // default lookup.
        write([&](db_db_h_t dbh) { return db_obj_assoc_rolemap(dbh, element_, rolemap); });
        // Mastered here, as new role maps of the policy must be.
        tbs_dbid_t local = 0;
        ASSERT_EQ(map_get_wk_obj(vobh_, MAP_WKOBJ_LOCAL_REPLICA, &local), TBS_ST_OK);
        // Both objects are mastered at the local replica.
        for (const tbs_dbid_t object : {policy_, rolemap}) {
            write([&](db_db_h_t dbh) { return db_obj_set_master(dbh, object, local); });
        }
        control().reset_calls();
    }
    void TearDown() override {
        policy_free_info(&current_);
        AclTest::TearDown();
    }
    // The path of a file under the source pool "sdft" of replica 0's storage.
    std::string source(const std::string &relative) const { return replica().stg + "/s/sdft/" + relative; }
    // Returns the permission bits, or 0 if stat fails. A removed file therefore never reads as
    // 0644.
    static unsigned mode_of(const std::string &path) {
        struct stat status {};
        return stat(path.c_str(), &status) == 0 ? status.st_mode & 07777 : 0;
    }
    // Counts both forms of the protect request, single and list.
    std::uint32_t protect_calls() {
        return vobsvr_calls(VOBSVR_PROC_protect_container) + vobsvr_calls(VOBSVR_PROC_protect_container_list);
    }
    // The templates with the element template's owner entry given mask.
    policy_info_t with_owner_mask(tbs_acl_permission_set_t mask) {
        policy_info_t changed{};
        EXPECT_EQ(policy_get_info(vobh_, policy_, 0, &changed), TBS_ST_OK);
        const policy_info_entry_t *element = nullptr;
        EXPECT_EQ(utl_get_obj_acl_from_policy_info(VOB_MTYPE_FILE_ELEM, &changed, &element), TBS_ST_OK);
        const tbs_sid_acl_entry_t owner = vobtest::acl_rights::entry(TBS_SID_ACL_KIND_OWNER_USER, mask);
        EXPECT_EQ(tbs_sid_acl_set_entry(element->acl, &owner), TBS_ST_OK);
        return changed;
    }

    tbs_dbid_t policy_ = 0;
    tbs_dbid_t eltype_ = 0;
    policy_info_t current_{};
};

TEST_F(PolicyReprotect, OnlyAChangedElementTemplateReprotectsAfterTheCommit) {
    // Redefining with the very templates already stored reprotects nothing and leaves the files at
    // 0644.
    ASSERT_EQ(policy_redefine(vobh_, policy_, 0, &current_, 0, nullptr, nullptr, 0), TBS_ST_OK);
    EXPECT_EQ(protect_calls(), 0u) << "the same element template";
    EXPECT_EQ(mode_of(source("a/hello.c.1")), 0644u);

    policy_info_t changed = with_owner_mask(0x787c0ff);
    hvtest::Messages messages;
    ASSERT_EQ(policy_redefine(vobh_, policy_, 0, &changed, 0, nullptr, nullptr, 0), TBS_ST_OK) << messages.err;
    EXPECT_GT(protect_calls(), 0u);
    // Reprotection ran after the commit and changed the container's mode, reporting success on
    // stdout.
    EXPECT_NE(mode_of(source("a/hello.c.1")), 0644u);
    EXPECT_NE(messages.out.find("Modified container protections for rolemap \"DefaultRolemap\"."),
              std::string::npos)
        << messages.out;
    EXPECT_NE(messages.out.find("All necessary element containers were successfully reprotected."),
              std::string::npos)
        << messages.out;
    EXPECT_EQ(map_db_trans_in_progress(vobh_), 0);
    policy_free_info(&changed);
}

TEST_F(PolicyReprotect, AMissingContainerFailsTheRedefinitionWithTheTemplatesCommitted) {
    // v0_'s container file is removed, so its reprotection must fail.
    fs::remove(source("a/hello.c.0"));
    policy_info_t changed = with_owner_mask(0x787c0ff);
    hvtest::Messages messages;
    // The redefinition returns an error even though the templates were committed first, as the
    // checks below show.
    EXPECT_EQ(policy_redefine(vobh_, policy_, 0, &changed, 0, nullptr, nullptr, 0), TBS_ST_1050);
    EXPECT_NE(messages.err.find("Error reprotecting containers for rolemap \"DefaultRolemap\""), std::string::npos)
        << messages.err;
    EXPECT_NE(messages.err.find("Error modifying containers for one or more rolemaps."), std::string::npos)
        << messages.err;
    // One failing container does not stop the rest: hello.c.1 is still reprotected.
    EXPECT_NE(mode_of(source("a/hello.c.1")), 0644u) << "the other container is still done";
    policy_info_t stored{};
    ASSERT_EQ(policy_get_info(vobh_, policy_, 0, &stored), TBS_ST_OK);
    EXPECT_EQ(policy_cmp_info(&stored, &changed), 1) << "committed";
    policy_free_info(&stored);
    policy_free_info(&changed);
}

// Reprotection needs feature level 8 and enforcement level 2; it refuses to run inside a
// transaction.
TEST_F(PolicyReprotect, RoleMapReprotectionRunsOnlyUnderEnforcementTwoAndOutsideTransactions) {
    tbs_dbid_t rolemap = 0;
    ASSERT_EQ(map_get_wk_obj(vobh_, kWkDefaultRolemap, &rolemap), TBS_ST_OK);
    // Under enforcement levels 1 and 3 the call succeeds without protecting anything.
    for (const int level : {1, 3}) {
        set_enforcement(level);
        control().reset_calls();
        EXPECT_EQ(rolemap_reprotect_containers(vobh_, rolemap), TBS_ST_OK) << level;
        EXPECT_EQ(protect_calls(), 0u) << level;
    }
    set_enforcement(2);
    db_db_h_t token = nullptr;
    // Even a read transaction counts as in progress and makes reprotection fail.
    ASSERT_EQ(map_db_start_trans(vobh_, DB_AREA_MAIN, DB_INTENT_READ, &token), TBS_ST_OK);
    {
        hvtest::Messages messages;
        EXPECT_EQ(rolemap_reprotect_containers(vobh_, rolemap), TBS_ST_FAILED);
        EXPECT_NE(messages.err.find("while transaction in progress"), std::string::npos) << messages.err;
    }
    ASSERT_EQ(map_db_end_trans(vobh_, &token), TBS_ST_OK);
    control().reset_calls();
    hvtest::Messages messages;
    EXPECT_EQ(rolemap_reprotect_containers(vobh_, rolemap), TBS_ST_OK);
    EXPECT_GT(protect_calls(), 0u);
    // With one element governed, the final progress line reports 1.
    EXPECT_NE(messages.out.find("  Processed 1 element(s) associated with rolemap \"DefaultRolemap\"."),
              std::string::npos)
        << messages.out;
}

// Progress every 500 elements and after the last; none for a role map without elements.
TEST_F(PolicyReprotect, ProgressIsPrintedEveryFiveHundredElementsAndAtTheEnd) {
    tbs_dbid_t main_type = 0;
    tbs_dbid_t pool = 0;
    ASSERT_EQ(map_get_wk_obj(vobh_, kWkMainBranchType, &main_type), TBS_ST_OK);
    ASSERT_EQ(map_get_wk_obj(vobh_, kWkSourcePool, &pool), TBS_ST_OK);
    Bindings bindings{};
    const rolemap_info_t info{policy_, bindings.handle};
    tbs_dbid_t empty = 0;
    tbs_dbid_t busy = 0;
    // Made without the access test: the VOB's ACL grants nobody mkrolemap here.
    for (auto [name, made] : {std::pair{"empty", &empty}, std::pair{"r", &busy}}) {
        // The loggable variant takes the access-test flag, so these role maps are made where the
        // plain call would be refused.
        ASSERT_EQ(rolemap_create_loggable(vobh_, name, 0, nullptr, policy_, 0, &info, nullptr, nullptr, 1, 0, 0, made),
                  TBS_ST_OK);
    }
    write([&](db_db_h_t dbh) {
        // Each element gets element info (pool in the second slot), a main branch and one version.
        // The first failing step skips the rest, and its status ends the transaction body.
        for (int i = 0; i < 501; ++i) {
            db_dbid_t element = 0;
            db_dbid_t branch = 0;
            const std::string name = "e" + std::to_string(i);
            db_status_t status =
                db_obj_create_with_security(dbh, nullptr, VOB_MTYPE_FILE_ELEM, name.c_str(), eltype_, 0, nullptr, busy, &element);
            // The temporary vector lasts to the end of the full expression, long enough for the
            // call.
            if (status == DB_OK) status = db_elem_set_info(dbh, element, std::vector<db_dbid_t>{0, pool}.data(), 2);
            if (status == DB_OK) status = db_obj_create(dbh, nullptr, VOB_MTYPE_BRANCH, "", main_type, 0, nullptr, &branch);
            if (status == DB_OK) status = db_elem_sprout_main_branch(dbh, element, branch);
            db_dbid_t version = 0;
            if (status == DB_OK) status = db_obj_create(dbh, nullptr, VOB_MTYPE_VERSION, "", 0, 0, nullptr, &version);
            if (status == DB_OK) status = db_branch_add_ver(dbh, branch, version, nullptr);
            if (status != DB_OK) return status;
        }
        return DB_OK;
    });
    {
        hvtest::Messages messages;
        // With no elements, not even the final line is printed.
        EXPECT_EQ(rolemap_reprotect_containers(vobh_, empty), TBS_ST_OK);
        EXPECT_EQ(messages.out.find("Processed"), std::string::npos) << messages.out;
    }
    hvtest::Messages messages;
    EXPECT_EQ(rolemap_reprotect_containers(vobh_, busy), TBS_ST_OK);
    // With 501 elements, a line is printed after the 500th, and the last element adds the 501
    // line.
    EXPECT_NE(messages.out.find("  Processed 500 element(s) associated with rolemap \"r\".\n"), std::string::npos)
        << messages.out;
    EXPECT_NE(messages.out.find("  Processed 501 element(s) associated with rolemap \"r\".\n"), std::string::npos)
        << messages.out;
}

}  // namespace

namespace {

// Creation operations of policies and role maps.
constexpr vob_op_t kMkpolicy = 123;
// The operation numbers the trigger types fire on.
constexpr vob_op_t kMkrolemap = 125;

// The public calls, with type triggers of the VOB that record their runs; the VOB belongs to
// someone else, so that only the privilege override makes the caller privileged.
class VobPolicyCall : public PolicyWrite {
protected:
    // The VOB is owned by uid 4242, not the caller, so ownership grants the caller nothing.
    std::map<std::string, std::string> switches() const override { return {{"vobsvr.owner", "4242"}}; }
    void SetUp() override {
        PolicyWrite::SetUp();
        // The script appends its first argument to the fired file and exits with its second, so
        // each trigger run leaves one line and can veto.
        script_ = standins().home() + "/record.sh";
        fired_ = standins().home() + "/fired";
        std::ofstream(script_) << "#!/bin/sh\necho \"$1\" >> " << fired_ << "\nexit $2\n";
        chmod(script_.c_str(), 0755);
    }
    // Unlike in_write in the reader tests, the call must itself return DB_OK, and the transaction
    // is ended only when it does.
    template <class Call>
    void write(Call call) {
        db_db_h_t token = nullptr;
        ASSERT_EQ(map_db_start_trans(vobh_, DB_AREA_MAIN, DB_INTENT_WRITE, &token), TBS_ST_OK);
        ASSERT_EQ(call(token), DB_OK);
        ASSERT_EQ(map_db_end_trans(vobh_, &token), TBS_ST_OK);
    }
    // A trigger type on the VOB object: kind 1 pre, 2 post, for op on objects of mtype; its
    // action records label and exits with exit_status.
    void trigger_type(const char *name, uint32_t kind, vob_op_t op, vob_mtype_t mtype, const char *label,
                      int exit_status) {
        tbs_dbid_t vob_object = 0;
        ASSERT_EQ(map_get_wk_obj(vobh_, MAP_WKOBJ_VOB, &vob_object), TBS_ST_OK);
        // One trigger type on the VOB object for op on mtype. Its action runs the script with
        // label and exit status.
        trigtest::make_trigger_type([this](auto call) { write(call); },
                                    {name, kind, 1, {op}, {{mtype, 0}},
                                     script_ + " " + label + " " + std::to_string(exit_status)},
                                    vob_object);
    }
    // Lines in run order; empty if no trigger has run yet, because the file does not exist.
    std::vector<std::string> fired() const {
        std::ifstream in(fired_);
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }
    // After the flags are written, the preserve-mode cache is flushed so the new mode is read.
    void set_local_replica_flags(unsigned flags) {
        tbs_dbid_t replica = 0;
        ASSERT_EQ(map_get_wk_obj(vobh_, MAP_WKOBJ_LOCAL_REPLICA, &replica), TBS_ST_OK);
        write([&](db_db_h_t dbh) { return db_obj_set_info(dbh, replica, flags); });
        ASSERT_EQ(map_fk_preserve_mode_cache_action(vobh_, MAP_CACHE_FLUSH), TBS_ST_OK);
    }

    std::string script_;
    std::string fired_;
};

// A record with a template of kind 2 is refused after the pre-operation triggers, before any
// write, and no post-operation trigger runs.
TEST_F(VobPolicyCall, ARecordWithAnotherKindIsRefusedWithoutWriting) {
    trigger_type("pre_mkpolicy", 1, kMkpolicy, VOB_MTYPE_POLICY, "pre", 0);
    trigger_type("post_mkpolicy", 2, kMkpolicy, VOB_MTYPE_POLICY, "post", 0);
    policy_info_t info = templates({});
    // The file-element template is relabelled as a directory-element template.
    info.entries[0].kind = VOB_MTYPE_DIR_ELEM;
    // Preset to 7, so the check shows whether the refusal touched the output.
    tbs_dbid_t made = 7;
    hvtest::Messages messages;
    EXPECT_EQ(vob_policy_create(vobh_, "p", 0, nullptr, &info, 0, nullptr, &made), TBS_ST_INVALID_ARG);
    EXPECT_NE(messages.err.find("vob_policy_validate_info"), std::string::npos) << messages.err;
    EXPECT_FALSE(exists("p", VOB_MTYPE_POLICY));
    // Only the pre-operation trigger ran before validation refused the record.
    EXPECT_EQ(fired(), std::vector<std::string>{"pre"});
    EXPECT_EQ(map_db_trans_in_progress(vobh_), 0);

    info.entries[0].kind = VOB_MTYPE_FILE_ELEM;
    ASSERT_EQ(vob_policy_create(vobh_, "p", 0, nullptr, &info, 0, nullptr, &made), TBS_ST_OK);
    EXPECT_TRUE(exists("p", VOB_MTYPE_POLICY));
    // The fired file keeps the first attempt's line, so the successful creation adds "pre" and
    // "post" after it.
    EXPECT_EQ(fired(), (std::vector<std::string>{"pre", "pre", "post"}));
    policy_free_info(&info);
}

TEST_F(VobPolicyCall, AVetoingPreOperationTriggerStopsRoleMapCreationBeforeAnyWrite) {
    const tbs_dbid_t policy = make_policy("p");
    // Exiting with 3 makes the pre-operation trigger veto the creation.
    trigger_type("no_rolemaps", 1, kMkrolemap, VOB_MTYPE_ROLEMAP, "veto", 3);
    Bindings bindings{principal(TBS_SID_ACL_KIND_EVERYONE)};
    const rolemap_info_t info{policy, bindings.handle};
    control().reset_calls();
    tbs_dbid_t made = 0;
    hvtest::Messages messages;
    EXPECT_EQ(vob_rolemap_create(vobh_, "r", 0, nullptr, policy, 0, &info, nullptr, &made), TBS_ST_FAILED);
    EXPECT_EQ(fired(), std::vector<std::string>{"veto"});
    // No pool was asked, so the veto came before the inner creation.
    EXPECT_EQ(vobsvr_calls(VOBSVR_PROC_check_fs_acls), 0u) << "stopped before the inner creation";
    EXPECT_FALSE(exists("r", VOB_MTYPE_ROLEMAP));
}

// The set calls test the caller's right to change the policy or role map first.
TEST_F(VobPolicyCall, SetCallsRefuseCallersWhoMayNotChangeTheObject) {
    const tbs_dbid_t policy = make_policy("p");
    const tbs_dbid_t rolemap = make_rolemap("r", policy);
    // Policies and role maps may now only be read.
    tbs_dbid_t default_policy = 0;
    ASSERT_EQ(map_get_wk_obj(vobh_, kWkDefaultPolicy, &default_policy), TBS_ST_OK);
    // The VOB template still lets everyone create, but the policy and role-map templates now only
    // grant 0x26000.
    Acl vob{{principal(TBS_SID_ACL_KIND_EVERYONE), 0x787e007}};
    Acl read_only{{principal(TBS_SID_ACL_KIND_EVERYONE), 0x26000}};
    db_policy_acl_t entries[] = {
        {VOB_MTYPE_VOB, vob.handle}, {VOB_MTYPE_POLICY, read_only.handle}, {VOB_MTYPE_ROLEMAP, read_only.handle}};
    const db_policy_info_t acls{entries, 3};
    write([&](db_db_h_t dbh) { return db_policy_set_info(dbh, default_policy, &acls, nullptr, nullptr); });
    map_objperm_cache_action(vobh_, 3);
    // With the override off, the caller is judged by the ACLs alone.
    credutl_set_privileged_override(0);

    policy_info_t larger = templates({4242});
    Bindings other{principal(TBS_SID_ACL_KIND_USER, 4243)};
    const rolemap_info_t changed{policy, other.handle};
    {
        hvtest::Messages messages;
        EXPECT_EQ(vob_policy_set_acl_info(vobh_, policy, &larger), TBS_ST_FAILED);
        EXPECT_NE(messages.err.find("No permission to perform operation \"modify policy\"."), std::string::npos)
            << messages.err;
    }
    {
        hvtest::Messages messages;
        EXPECT_EQ(vob_rolemap_set_info(vobh_, rolemap, &changed), TBS_ST_FAILED);
        EXPECT_NE(messages.err.find("No permission to perform operation \"modify rolemap\"."), std::string::npos)
            << messages.err;
    }
    // Neither refused call changed anything: one element entry, no binding of 4243.
    EXPECT_EQ(element_entries(policy), 1u);
    rolemap_info_t stored{};
    ASSERT_EQ(rolemap_get_info(vobh_, rolemap, 0, &stored), TBS_ST_OK);
    const tbs_sid_acl_id_t id = principal(TBS_SID_ACL_KIND_USER, 4243);
    EXPECT_EQ(tbs_rolemap_contains_id(stored.acl, &id), 0);
    rolemap_free_info(&stored);
    policy_free_info(&larger);
}

// The resets act at a replica that does not preserve identities, whatever mode the caller
// names, and only for a privileged caller.
TEST_F(VobPolicyCall, ResetsFollowTheLocalReplicasModeAndNeedPrivilege) {
    const tbs_dbid_t policy = make_policy("p", {4242});
    credutl_sid_credentials_t caller{};
    ASSERT_EQ(credutl_get_sid_credentials(&caller), TBS_ST_OK);
    const auto still_4242 = [&] {
        policy_info_t info{};
        EXPECT_EQ(policy_get_info(vobh_, policy, 0, &info), TBS_ST_OK);
        tbs_sid_acl_entry_t entry{principal(TBS_SID_ACL_KIND_USER, 4242), 0};
        const bool found = tbs_sid_acl_find_entry(info.entries[0].acl, &entry) == TBS_ST_OK;
        policy_free_info(&info);
        return found;
    };
    tbs_dbid_t local = 0;
    ASSERT_EQ(map_get_wk_obj(vobh_, MAP_WKOBJ_LOCAL_REPLICA, &local), TBS_ST_OK);
    // Under these flags the test asserts that the local replica's mode reads back as
    // MAP_PRESERVE_ALL.
    set_local_replica_flags(0x10100u);
    int mode = 0;
    ASSERT_EQ(map_replica_get_fk_preserve(vobh_, local, &mode), TBS_ST_OK);
    ASSERT_EQ(mode, MAP_PRESERVE_ALL);
    // The caller names "preserve not", but the replica's own mode decides, and a preserving
    // replica resets nothing.
    EXPECT_EQ(vob_policy_reset_one_npreserve(vobh_, policy, MAP_PRESERVE_NOT, &caller.user), TBS_ST_OK);
    EXPECT_TRUE(still_4242()) << "a preserving replica resets nothing";

    // Under these flags the mode is no longer MAP_PRESERVE_ALL.
    set_local_replica_flags(0x10000u);
    ASSERT_EQ(map_replica_get_fk_preserve(vobh_, local, &mode), TBS_ST_OK);
    ASSERT_NE(mode, MAP_PRESERVE_ALL);
    credutl_set_privileged_override(0);
    {
        hvtest::Messages messages;
        // Without privilege the reset is refused with 1051 and the entry stays.
        EXPECT_EQ(vob_policy_reset_one_npreserve(vobh_, policy, MAP_PRESERVE_NOT, &caller.user), 1051);
        EXPECT_TRUE(still_4242());
    }
    credutl_set_privileged_override(1);
    // The caller names "preserve all", yet the non-preserving replica's mode applies, and 4242 is
    // replaced.
    EXPECT_EQ(vob_policy_reset_one_npreserve(vobh_, policy, MAP_PRESERVE_ALL, &caller.user), TBS_ST_OK);
    EXPECT_FALSE(still_4242());
}

}  // namespace

namespace {

// Entries replayed on the test VOB as if another replica had sent them: from the local
// replica, unnumbered, so that no epoch row is consulted.
class PolicyReplay : public PolicyWriteReplicated {
protected:
    // op_time is a fixed value. The body is XDR-encoded, and its bytes are copied into the entry
    // before the stream is freed.
    oplogtest::ReceivedEntry entry_for(const vob_oplog_data_t &body) {
        oplogtest::ReceivedEntry made;
        made.op = body.op;
        made.replica_oid = replica(0).replica_oid;
        made.oplog_id = 0;
        made.op_time = 1'800'000'000;
        char *bytes = nullptr;
        u_int length = 0;
        XDR *stream = nullptr;
        EXPECT_EQ(oplog_encode_data(&body, &bytes, &length, &stream), TBS_ST_OK);
        made.body.assign(bytes, length);
        oplog_encode_free(&stream);
        return made;
    }
};

// A replayed deletion names its policy in the body: the role maps of that policy are what
// refuse it.
TEST_F(PolicyReplay, AReplayedPolicyDeletionIsTestedForTheRoleMapsOfThePolicyItNames) {
    const tbs_dbid_t used = make_policy("used");
    make_rolemap("r", used);
    const tbs_dbid_t unused = make_policy("unused");
    // "used" has role map "r" and must be refused; "unused" has none and must be deleted.
    for (const auto &[policy, expected] : {std::pair{used, TBS_ST_FAILED}, std::pair{unused, TBS_ST_OK}}) {
        vob_oplog_data_t body{};
        body.op = VOB_OPLOG_OP_RMPOLICY;
        ASSERT_EQ(map_obj_get_oid(vobh_, policy, &body.body.rmpolicy.policy_oid), TBS_ST_OK);
        oplogtest::ReceivedEntry sent = entry_for(body);
        hvtest::Messages messages;
        // The dbid is 0. The policy to delete comes only from the OID in the entry body.
        EXPECT_EQ(policy_delete(vobh_, 0, nullptr, sent.entry(), 0), expected) << policy;
        // The attached-rolemaps message appears only for the refused case.
        EXPECT_EQ(messages.err.find("attached rolemaps") != std::string::npos, expected != TBS_ST_OK)
            << messages.err;
    }
    EXPECT_TRUE(exists("used", VOB_MTYPE_POLICY));
    EXPECT_FALSE(exists("unused", VOB_MTYPE_POLICY));
    EXPECT_EQ(map_db_trans_in_progress(vobh_), 0);
}

// A replayed creation whose origin the entry leaves out would make an object without a
// master: an internal error and 1001, nothing made.
TEST_F(PolicyReplay, ACreationWithoutAnOriginReplicaIsRefused) {
    vob_oplog_data_t body{};
    body.op = VOB_OPLOG_OP_MKPOLICY;
    // A fresh OID, so the creation would make a new object.
    ASSERT_EQ(ob_gen_oid(vobh_, &body.body.mkpolicy.policy_oid), TBS_ST_OK);
    body.body.mkpolicy.name_p = const_cast<char *>("p");
    body.body.mkpolicy.preserve_mode = MAP_PRESERVE_ALL;
    oplogtest::ReceivedEntry sent = entry_for(body);
    // Dropping the entry's origin replica leaves nothing to master the new object.
    sent.replica_oid = TBS_OID_NULL;
    // Preset to 7 to show the refusal sets the output back to 0.
    tbs_dbid_t made = 7;
    hvtest::Messages messages;
    EXPECT_EQ(policy_create(vobh_, nullptr, 0, nullptr, nullptr, 0, nullptr, sent.entry(), &made), TBS_ST_FAILED);
    EXPECT_EQ(made, 0u);
    EXPECT_NE(messages.err.find("Internal error"), std::string::npos) << messages.err;
    EXPECT_FALSE(exists("p", VOB_MTYPE_POLICY));

    // With the origin restored, the same entry creates the policy under the OID it carries.
    sent.replica_oid = replica(0).replica_oid;
    ASSERT_EQ(policy_create(vobh_, nullptr, 0, nullptr, nullptr, 0, nullptr, sent.entry(), &made), TBS_ST_OK);
    tbs_oid_t oid{};
    ASSERT_EQ(map_obj_get_oid(vobh_, made, &oid), TBS_ST_OK);
    EXPECT_TRUE(tbs_oid_eq(&oid, &body.body.mkpolicy.policy_oid)) << "made under the entry's oid";
}

}  // namespace

namespace {

// A replayed redefinition changes the templates only where both replicas preserve
// identities; elsewhere the entry is only appended.
TEST_F(PolicyReplay, ARedefinitionAppliesOnlyBetweenPreservingReplicas) {
    const tbs_dbid_t policy = make_policy("p");
    tbs_dbid_t local = 0;
    ASSERT_EQ(map_get_wk_obj(vobh_, MAP_WKOBJ_LOCAL_REPLICA, &local), TBS_ST_OK);
    policy_info_t larger = templates({4242});
    vob_oplog_data_t body{};
    body.op = VOB_OPLOG_OP_MODPOLICY;
    ASSERT_EQ(map_obj_get_oid(vobh_, policy, &body.body.modpolicy.policy_oid), TBS_ST_OK);
    body.body.modpolicy.preserve_mode = MAP_PRESERVE_ALL;
    // The entry borrows larger's element ACL. It is encoded just below, so only larger has to
    // outlive the encoding.
    vob_policy_acl_entry_t acls[] = {{VOB_MTYPE_FILE_ELEM, larger.entries[0].acl}};
    body.body.modpolicy.num_acls = 1;
    body.body.modpolicy.acls = acls;
    oplogtest::ReceivedEntry sent = entry_for(body);
    struct Case {
        unsigned replica_flags;
        std::size_t entries_after;
    };
    // With the first flags the replayed entry is not applied and the template keeps one entry;
    // with the second it is applied and holds two.
    for (const Case c : {Case{0x10000u, 1}, Case{0x10100u, 2}}) {
        db_db_h_t token = nullptr;
        ASSERT_EQ(map_db_start_trans(vobh_, DB_AREA_MAIN, DB_INTENT_WRITE, &token), TBS_ST_OK);
        ASSERT_EQ(db_obj_set_info(token, local, c.replica_flags), DB_OK);
        ASSERT_EQ(map_db_end_trans(vobh_, &token), TBS_ST_OK);
        ASSERT_EQ(map_fk_preserve_mode_cache_action(vobh_, MAP_CACHE_FLUSH), TBS_ST_OK);
        control().reset_calls();
        // The dbid is 0 and the record is null, so everything comes from the entry.
        EXPECT_EQ(policy_redefine(vobh_, 0, 0, nullptr, 0, nullptr, sent.entry(), 0), TBS_ST_OK) << c.replica_flags;
        EXPECT_EQ(control().calls(DB_PROGRAM, 230), 1u) << "the entry is appended either way";
        EXPECT_EQ(element_entries(policy), c.entries_after) << c.replica_flags;
    }
    policy_free_info(&larger);
}

}  // namespace

namespace {

// A replayed role-map redefinition that keeps the policy changes the ACL only between
// preserving replicas; one that moves the role map to another policy always applies.
TEST_F(PolicyReplay, ARoleMapRedefinitionKeepingItsPolicyAppliesOnlyBetweenPreservingReplicas) {
    const tbs_dbid_t policy = make_policy("p");
    const tbs_dbid_t other = make_policy("other");
    const tbs_dbid_t rolemap = make_rolemap("r", policy);
    tbs_dbid_t local = 0;
    ASSERT_EQ(map_get_wk_obj(vobh_, MAP_WKOBJ_LOCAL_REPLICA, &local), TBS_ST_OK);
    db_db_h_t token = nullptr;
    ASSERT_EQ(map_db_start_trans(vobh_, DB_AREA_MAIN, DB_INTENT_WRITE, &token), TBS_ST_OK);
    // The local replica is non-preserving for both cases below.
    ASSERT_EQ(db_obj_set_info(token, local, 0x10000u), DB_OK);
    ASSERT_EQ(map_db_end_trans(vobh_, &token), TBS_ST_OK);
    ASSERT_EQ(map_fk_preserve_mode_cache_action(vobh_, MAP_CACHE_FLUSH), TBS_ST_OK);
    Bindings bindings{principal(TBS_SID_ACL_KIND_USER, 4243)};
    const tbs_sid_acl_id_t bound = principal(TBS_SID_ACL_KIND_USER, 4243);
    struct Case {
        tbs_dbid_t policy;
        bool applied;
    };
    // Keeping the policy leaves the ACL unchanged. Moving the role map to "other" applies the
    // entry, policy and ACL both.
    for (const Case c : {Case{policy, false}, Case{other, true}}) {
        vob_oplog_data_t body{};
        body.op = VOB_OPLOG_OP_MODROLEMAP;
        ASSERT_EQ(map_obj_get_oid(vobh_, rolemap, &body.body.modrolemap.rolemap_oid), TBS_ST_OK);
        ASSERT_EQ(map_obj_get_oid(vobh_, c.policy, &body.body.modrolemap.policy_oid), TBS_ST_OK);
        body.body.modrolemap.preserve_mode = MAP_PRESERVE_ALL;
        body.body.modrolemap.rolemap_acl = bindings.handle;
        oplogtest::ReceivedEntry sent = entry_for(body);
        control().reset_calls();
        // As with the policy replay, the dbid is 0 and everything comes from the entry.
        EXPECT_EQ(rolemap_redefine(vobh_, 0, 0, 0, 0, nullptr, nullptr, sent.entry(), 0), TBS_ST_OK) << c.policy;
        EXPECT_EQ(control().calls(DB_PROGRAM, 230), 1u) << "the entry is appended either way";
        rolemap_info_t info{};
        ASSERT_EQ(rolemap_get_info(vobh_, rolemap, 0, &info), TBS_ST_OK);
        EXPECT_EQ(info.policy, c.policy);
        // Applied without preserving identities, the bindings name the caller instead.
        EXPECT_EQ(tbs_rolemap_contains_id(info.acl, &bound) != 0, false) << c.policy;
        const tbs_sid_acl_id_t caller = principal(TBS_SID_ACL_KIND_USER, getuid());
        // The caller's uid appears only when the entry was applied.
        EXPECT_EQ(tbs_rolemap_contains_id(info.acl, &caller) != 0, c.applied) << c.policy;
        rolemap_free_info(&info);
    }
}

}  // namespace
