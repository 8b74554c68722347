/*
 * Exercises the credential mapping end to end against a rules file written into a fresh temporary
 * home for each test. Each fixture run points HELVANE_HOME at that directory and writes kRules
 * there. As a result, "build*" hosts rewrite SIDs, "lab*" hosts are listed without rules, and
 * other hosts keep their SIDs. Helpers convert SID text both ways and route single-SID mapping
 * through the ACL-id and file-status calls, so one table covers both directions. TearDown clears
 * the process-wide hooks and removes the directory, so injected failures and refusals never reach
 * later tests.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "credmaplib/credmap.h"

namespace {

// A bad text is reported as a test failure naming the text, and the zero-initialised value is
// still returned so the test goes on.
credutl_sid_t sid(const std::string &text) {
    credutl_sid_t value{};
    EXPECT_EQ(credutl_str_to_sid(text.c_str(), &value), TBS_ST_OK) << text;
    return value;
}

// A SID that cannot be printed shows as "<bad>", so a comparison fails with a readable value.
std::string text_of(const credutl_sid_t &value) {
    char text[CREDUTL_SID_STR_SIZE];
    return credutl_sid_to_str(&value, text, sizeof text) == TBS_ST_OK ? text : "<bad>";
}

// Domain and name are empty literals; the credmap code reads only the kind and the SID of a
// principal.
tbs_sid_acl_id_t principal(uint32_t kind, const char *sid_text) {
    tbs_sid_acl_id_t id{};
    id.kind = kind;
    id.domain = const_cast<char *>("");
    id.name = const_cast<char *>("");
    id.sid = sid(sid_text);
    return id;
}

// "build*" hosts: user 1000 and every group map into another authority, root to itself; other
// users have no rule. "lab*" hosts are named without rules. Other hosts keep their SIDs.
const char *const kRules =
    "# host  local  remote\n"
    "build   S-1-22-1-1000  S-1-5-21-9-1000\n"
    "build   S-1-22-2       S-1-5-21-9-2   # groups\n"
    "build   S-1-22-1-0     S-1-22-1-0     # root is root there too\n"
    "\n"
    "lab\n";

class Credmap : public ::testing::Test {
protected:
    // Each test gets its own directory from mkdtemp. HELVANE_HOME is pointed at it before the
    // rules file is written under config, so rules_for, which rereads the file on every call, sees
    // kRules.
    void SetUp() override {
        std::string pattern = (std::filesystem::temp_directory_path() / "credmap_home_XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        home_ = pattern;
        setenv("HELVANE_HOME", home_.c_str(), 1);
        std::filesystem::create_directories(home_ + "/config");
        std::ofstream(home_ + "/config/credmap") << kRules;
    }

    void TearDown() override {
        // The hooks are process-wide statics, so they are reset here to keep one test's injected
        // failures and refused hosts from reaching the next test.
        credmap_test_reset();
        unsetenv("HELVANE_HOME");
        std::filesystem::remove_all(home_);
    }

    std::string home_;
};

// Local to remote through the identity call, remote to local through the file status.
std::string to_remote(const char *host, const std::string &local) {
    // A user principal is used because credmap_sid_acl_id_local_to_remote maps only user and group
    // kinds. A failure is turned into text so the table can compare both outcomes as strings.
    tbs_sid_acl_id_t id = principal(TBS_SID_ACL_KIND_USER, local.c_str());
    const tbs_status_t status = credmap_sid_acl_id_local_to_remote(host, &id);
    return status == TBS_ST_OK ? text_of(id.sid) : "status " + std::to_string(status);
}

std::string to_local(const char *host, const std::string &remote) {
    tbs_fstat_db_t status_record{};
    status_record.owner = sid(remote);
    // The nobody group passes map_sid unchanged, so only the owner decides whether the record
    // maps.
    status_record.group = CREDUTL_SID_NOBODY_GROUP;
    const tbs_status_t status = credmap_fstat_db_remote_to_local(host, &status_record);
    return status == TBS_ST_OK ? text_of(status_record.owner) : "status " + std::to_string(status);
}

TEST_F(Credmap, RulesPerHost) {
    const std::string unmappable = "status " + std::to_string(TBS_ST_NOT_FOUND);
    // Traced against kRules: "BUILD-eu.example.com" matches the case-insensitive host prefix
    // "build", and "S-1-22-1-1001" has no user rule. "S-1-22-1-1000" has no rule back from the
    // remote side, since no remote prefix matches it. "lab" is listed without rules, so nothing
    // maps in either direction, while "elsewhere" is unlisted and keeps every SID.
    struct Case {
        const char *host;
        bool remote;  // direction: local to remote, or back
        const char *sid;
        std::string expected;
    } cases[] = {
        {"elsewhere", true, "S-1-22-1-1000", "S-1-22-1-1000"},
        {"elsewhere", false, "S-1-5-21-9-1000", "S-1-5-21-9-1000"},
        {"build", true, "S-1-22-1-1000", "S-1-5-21-9-1000"},
        {"BUILD-eu.example.com", true, "S-1-22-1-1000", "S-1-5-21-9-1000"},
        {"build", true, "S-1-22-2-50", "S-1-5-21-9-2-50"},
        {"build", true, "S-1-22-1-10000", unmappable},  // the prefix ends at a "-"
        {"build", true, "S-1-22-1-1001", unmappable},
        {"build", false, "S-1-5-21-9-1000", "S-1-22-1-1000"},
        {"build", false, "S-1-5-21-9-2-50", "S-1-22-2-50"},
        {"build", false, "S-1-22-1-1000", unmappable},
        {"build", true, "S-1-22-1-65534", "S-1-22-1-65534"},  // nobody stays nobody
        {"lab", true, "S-1-22-1-1000", unmappable},
        {"lab", false, "S-1-22-1-1000", unmappable},
    };
    // Each case runs through one helper per direction and prints the host, the SID and the
    // direction on a mismatch.
    for (const auto &c : cases) {
        EXPECT_EQ(c.remote ? to_remote(c.host, c.sid) : to_local(c.host, c.sid), c.expected)
            << c.host << " " << c.sid << (c.remote ? " to remote" : " to local");
    }
}

TEST_F(Credmap, NoRuleFileMeansIdentity) {
    // With the file gone, rules_for leaves listed false for every host. Even "build", which
    // otherwise refuses user 1001, and "lab" then keep their SIDs.
    std::filesystem::remove(home_ + "/config/credmap");
    EXPECT_EQ(to_remote("build", "S-1-22-1-1001"), "S-1-22-1-1001");
    EXPECT_EQ(to_local("lab", "S-1-5-21-9-1000"), "S-1-5-21-9-1000");
}

// Fills the fixed groups array in the given order and sets group_count to the number of groups
// given.
credutl_sid_credentials_t credentials(const char *user, const char *group, std::vector<const char *> groups) {
    credutl_sid_credentials_t value{};
    value.user = sid(user);
    value.group = sid(group);
    for (const char *g : groups) value.groups[value.group_count++] = sid(g);
    return value;
}

TEST_F(Credmap, SidCredentialsFallBackToNobodyUnlessChecked) {
    // User 1001 has no rule, groups 10 and 20 follow the group-prefix rule, and S-1-5-32-545 has
    // no rule at all.
    const credutl_sid_credentials_t local = credentials("S-1-22-1-1001", "S-1-22-2-10", {"S-1-22-2-20", "S-1-5-32-545"});
    credutl_sid_credentials_t remote{};
    ASSERT_EQ(credmap_local_to_remote_sid(&local, "build", &remote), TBS_ST_OK);
    EXPECT_EQ(text_of(remote.user), "S-1-22-1-65534");  // no rule for user 1001
    EXPECT_EQ(text_of(remote.group), "S-1-5-21-9-2-10");
    ASSERT_EQ(remote.group_count, 1u);  // S-1-5-32-545 has no rule and is left out
    EXPECT_EQ(text_of(remote.groups[0]), "S-1-5-21-9-2-20");

    // The preset values show that a failed checked call leaves the output record as it was.
    credutl_sid_credentials_t untouched = credentials("S-1-22-1-9", "S-1-22-2-9", {});
    EXPECT_EQ(credmap_local_to_remote_with_check(&local, "build", &untouched), TBS_ST_NOT_FOUND);
    EXPECT_EQ(text_of(untouched.user), "S-1-22-1-9");
    const credutl_sid_credentials_t mappable = credentials("S-1-22-1-1000", "S-1-22-2-10", {"S-1-22-2-20"});
    // Every identity in mappable has a rule, so the checked call succeeds and overwrites remote.
    ASSERT_EQ(credmap_local_to_remote_with_check(&mappable, "build", &remote), TBS_ST_OK);
    EXPECT_EQ(text_of(remote.user), "S-1-5-21-9-1000");

    // Back again, in place.
    ASSERT_EQ(credmap_remote_to_local_sid(&remote, "build", &remote), TBS_ST_OK);
    // The in-place call works because the result is built in a separate record and assigned at the
    // end. User and group both come back to their local SIDs.
    EXPECT_EQ(text_of(remote.user), "S-1-22-1-1000");
    EXPECT_EQ(text_of(remote.groups[0]), "S-1-22-2-20");

    credutl_sid_credentials_t too_many = local;
    // One past the array's capacity is refused before any mapping.
    too_many.group_count = CREDUTL_MAX_SID_GROUPS + 1;
    EXPECT_EQ(credmap_local_to_remote_sid(&too_many, "build", &remote), TBS_ST_INVALID_ARG);
}

TEST_F(Credmap, WholeCredentials) {
    // The middle group has no rule, so the mapped list keeps two of the three, with S-1-22-2-30 in
    // second place.
    credutl_sid_t groups[] = {sid("S-1-22-2-20"), sid("S-1-5-32-545"), sid("S-1-22-2-30")};
    const credutl_whole_credentials_t local{sid("S-1-22-1-1000"), sid("S-1-22-2-10"), 3, groups};
    credutl_whole_credentials_t remote{};
    ASSERT_EQ(credmap_local_to_remote_whole(&local, "build", &remote), TBS_ST_OK);
    EXPECT_EQ(text_of(remote.user), "S-1-5-21-9-1000");
    ASSERT_EQ(remote.group_count, 2u);
    EXPECT_EQ(text_of(remote.groups[1]), "S-1-5-21-9-2-30");
    EXPECT_EQ(text_of(local.groups[0]), "S-1-22-2-20");  // the caller's record is a copy's source only
    credutl_free_whole_credentials(&remote);

    // The refusal set for "build" is expected to hold for "Build.example.com" too, since refused
    // hosts are compared through same_host. out is left zeroed, as the next two checks show.
    credmap_test_set_no_whole("build", 1);
    EXPECT_EQ(credmap_local_to_remote_whole(&local, "Build.example.com", &remote), TBS_ST_VERSION_MISMATCH);
    EXPECT_EQ(remote.groups, nullptr);
    EXPECT_EQ(remote.group_count, 0u);
    // A host that is not on the refused list still succeeds while build is refused.
    EXPECT_EQ(credmap_local_to_remote_whole(&local, "elsewhere", &remote), TBS_ST_OK);
    credutl_free_whole_credentials(&remote);
    // Turning the refusal off removes it, and build maps again.
    credmap_test_set_no_whole("build", 0);
    EXPECT_EQ(credmap_local_to_remote_whole(&local, "build", &remote), TBS_ST_OK);
    credutl_free_whole_credentials(&remote);
}

// Runs every public operation through the same sequence: success with no hook, a host failure, a
// check that it stays on its own operation, an every-host failure, then clearing both.
TEST_F(Credmap, InjectedFailuresHitOneOperationAndHost) {
    const credutl_sid_credentials_t creds = credentials("S-1-22-1-1000", "S-1-22-2-10", {});
    credutl_sid_t group_list[1] = {sid("S-1-22-2-10")};
    const credutl_whole_credentials_t whole{sid("S-1-22-1-1000"), sid("S-1-22-2-10"), 1, group_list};
    tbs_sid_acl_h_t acl = nullptr;
    ASSERT_EQ(tbs_sid_acl_create(&acl), TBS_ST_OK);
    tbs_rolemap_acl_h_t rolemap = nullptr;
    // An empty rolemap built from zero bindings gives the rolemap calls a valid handle to copy.
    ASSERT_EQ(tbs_rolemap_acl_set_bindings(&rolemap, 0, nullptr), TBS_ST_OK);

    using Call = std::function<tbs_status_t(const char *host)>;
    struct Operation {
        const char *name;
        Call call;
    } operations[] = {
        {"credmap_local_to_remote_sid",
         [&](const char *h) {
             credutl_sid_credentials_t out{};
             return credmap_local_to_remote_sid(&creds, h, &out);
         }},
        {"credmap_local_to_remote_with_check",
         [&](const char *h) {
             credutl_sid_credentials_t out{};
             return credmap_local_to_remote_with_check(&creds, h, &out);
         }},
        {"credmap_remote_to_local_sid",
         [&](const char *h) {
             credutl_sid_credentials_t out{};
             return credmap_remote_to_local_sid(&creds, h, &out);
         }},
        {"credmap_local_to_remote_whole",
         [&](const char *h) {
             credutl_whole_credentials_t out{};
             const tbs_status_t status = credmap_local_to_remote_whole(&whole, h, &out);
             credutl_free_whole_credentials(&out);
             return status;
         }},
        {"credmap_local_sid_to_remote_posix",
         [&](const char *h) {
             // Root is used because kRules maps S-1-22-1-0 to itself on build, and uid 0 is
             // expected in the user database, so the POSIX call can succeed there.
             const credutl_sid_t root = sid("S-1-22-1-0");
             uid_t uid = 1;
             gid_t gid = 1;
             gid_t groups[4];
             uint32_t count = 4;
             return credmap_local_sid_to_remote_posix(&root, h, &uid, &gid, groups, &count);
         }},
        {"credmap_fstat_db_local_to_remote",
         [&](const char *h) {
             tbs_fstat_db_t record{};
             return credmap_fstat_db_local_to_remote(h, &record);
         }},
        {"credmap_fstat_db_remote_to_local",
         [&](const char *h) {
             tbs_fstat_db_t record{};
             return credmap_fstat_db_remote_to_local(h, &record);
         }},
        {"credmap_sid_acl_local_to_remote",
         [&](const char *h) {
             tbs_sid_acl_h_t out = nullptr;
             const tbs_status_t status = credmap_sid_acl_local_to_remote(h, acl, &out);
             tbs_sid_acl_free(out);
             return status;
         }},
        {"credmap_sid_acl_remote_to_local",
         [&](const char *h) {
             tbs_sid_acl_h_t out = nullptr;
             const tbs_status_t status = credmap_sid_acl_remote_to_local(h, CREDMAP_MODE_DROP_UNMAPPABLE, acl, &out);
             tbs_sid_acl_free(out);
             return status;
         }},
        {"credmap_sid_acl_id_local_to_remote",
         [&](const char *h) {
             tbs_sid_acl_id_t id = principal(TBS_SID_ACL_KIND_USER, "S-1-22-1-1000");
             return credmap_sid_acl_id_local_to_remote(h, &id);
         }},
        {"credmap_rolemap_local_to_remote",
         [&](const char *h) {
             tbs_rolemap_acl_h_t out = nullptr;
             const tbs_status_t status = credmap_rolemap_local_to_remote(h, rolemap, &out);
             tbs_rolemap_acl_free(out);
             return status;
         }},
        {"credmap_rolemap_remote_to_local",
         [&](const char *h) {
             tbs_rolemap_acl_h_t out = nullptr;
             const tbs_status_t status = credmap_rolemap_remote_to_local(h, CREDMAP_MODE_DROP_UNMAPPABLE, rolemap, &out);
             tbs_rolemap_acl_free(out);
             return status;
         }},
    };
    for (const auto &op : operations) {
        // Each operation must first succeed on build with no hook set.
        ASSERT_EQ(op.call("build"), TBS_ST_OK) << op.name;
        credmap_test_fail(op.name, "build", TBS_ST_COMM_FAILURE);
        // The hook set for "build" also fires for "BUILD.example.com", because hook hosts are
        // compared with same_host rather than as exact strings.
        EXPECT_EQ(op.call("BUILD.example.com"), TBS_ST_COMM_FAILURE) << op.name;
        EXPECT_EQ(op.call("elsewhere"), TBS_ST_OK) << op.name;
        for (const auto &other : operations) {
            if (&other == &op) continue;
            // A hook is keyed by operation name, so the same host must still succeed for every
            // other operation.
            EXPECT_EQ(other.call("build"), TBS_ST_OK) << op.name << " leaks into " << other.name;
        }
        // With both a build entry and an every-host entry set, "elsewhere" can match only the
        // every-host entry.
        credmap_test_fail(op.name, nullptr, TBS_ST_NO_MEMORY);  // every host
        EXPECT_EQ(op.call("elsewhere"), TBS_ST_NO_MEMORY) << op.name;
        // Both entries are removed by setting TBS_ST_OK, after which build succeeds again.
        credmap_test_fail(op.name, "build", TBS_ST_OK);
        credmap_test_fail(op.name, nullptr, TBS_ST_OK);
        EXPECT_EQ(op.call("build"), TBS_ST_OK) << op.name;
    }
    tbs_sid_acl_free(acl);
    tbs_rolemap_acl_free(rolemap);
}

// Owns one SID ACL handle and frees it on destruction. Copying is deleted so the handle is never
// freed twice.
struct AclOwner {
    tbs_sid_acl_h_t handle = nullptr;
    AclOwner() = default;
    AclOwner(const AclOwner &) = delete;
    AclOwner &operator=(const AclOwner &) = delete;
    ~AclOwner() { tbs_sid_acl_free(handle); }
    void set(const tbs_sid_acl_id_t &id, tbs_acl_permission_set_t mask) {
        // The handle is created on the first set, so an AclOwner that is passed only as an output
        // stays null until a mapping call fills it.
        if (handle == nullptr) {
            ASSERT_EQ(tbs_sid_acl_create(&handle), TBS_ST_OK);
        }
        tbs_sid_acl_entry_t entry{id, mask};
        ASSERT_EQ(tbs_sid_acl_set_entry(handle, &entry), TBS_ST_OK);
    }
    long mask_of(uint32_t kind, const char *sid_text) const {
        tbs_sid_acl_entry_t entry{principal(kind, sid_text), 0};
        // A missing entry gives -1, so EXPECT_EQ tells it apart from a found mask.
        return tbs_sid_acl_find_entry(handle, &entry) == TBS_ST_OK ? static_cast<long>(entry.mask) : -1;
    }
};

TEST_F(Credmap, AclsLocalToRemoteAreExactCopies) {
    AclOwner local;
    local.set(principal(TBS_SID_ACL_KIND_USER, "S-1-22-1-1000"), 0x1);
    local.set(principal(TBS_SID_ACL_KIND_GROUP, "S-1-22-2-10"), 0x2);
    // The everyone entry carries the nobody SID, which map_sid passes unchanged, so it reaches the
    // remote ACL as it was.
    local.set(principal(TBS_SID_ACL_KIND_EVERYONE, "S-1-22-1-65534"), 0x4);

    AclOwner remote;
    ASSERT_EQ(credmap_sid_acl_local_to_remote("build", local.handle, &remote.handle), TBS_ST_OK);
    EXPECT_EQ(remote.mask_of(TBS_SID_ACL_KIND_USER, "S-1-5-21-9-1000"), 0x1);
    EXPECT_EQ(remote.mask_of(TBS_SID_ACL_KIND_GROUP, "S-1-5-21-9-2-10"), 0x2);
    EXPECT_EQ(remote.mask_of(TBS_SID_ACL_KIND_EVERYONE, "S-1-22-1-65534"), 0x4);
    EXPECT_EQ(local.mask_of(TBS_SID_ACL_KIND_USER, "S-1-22-1-1000"), 0x1);  // the caller's ACL is unchanged

    // An entry that cannot be mapped must not silently vanish from an ACL being written.
    local.set(principal(TBS_SID_ACL_KIND_USER, "S-1-22-1-1001"), 0x8);
    // The output is preset to a non-null handle to show that the call nulls it on failure; local
    // still owns that handle.
    tbs_sid_acl_h_t refused = local.handle;
    EXPECT_EQ(credmap_sid_acl_local_to_remote("build", local.handle, &refused), TBS_ST_NOT_FOUND);
    EXPECT_EQ(refused, nullptr);

    tbs_sid_acl_h_t none = local.handle;
    // A null ACL maps to a null result with success.
    EXPECT_EQ(credmap_sid_acl_local_to_remote("build", nullptr, &none), TBS_ST_OK);
    EXPECT_EQ(none, nullptr);
}

TEST_F(Credmap, AclsRemoteToLocalDropUnmappableEntriesInMode2) {
    AclOwner remote;
    remote.set(principal(TBS_SID_ACL_KIND_USER, "S-1-5-21-9-1000"), 0x1);
    remote.set(principal(TBS_SID_ACL_KIND_USER, "S-1-5-21-7-1"), 0x2);  // no rule maps it back
    remote.set(principal(TBS_SID_ACL_KIND_GROUP, "S-1-5-21-9-2-10"), 0x4);

    AclOwner local;
    // Mode 2 drops the user that has no rule back, so the result holds two entries and success is
    // reported as TBS_ST_SERVER_BUSY.
    ASSERT_EQ(credmap_sid_acl_remote_to_local("build", CREDMAP_MODE_DROP_UNMAPPABLE, remote.handle, &local.handle),
              TBS_ST_SERVER_BUSY);
    ASSERT_NE(local.handle, nullptr);
    EXPECT_EQ(local.handle->count, 2u);
    EXPECT_EQ(local.mask_of(TBS_SID_ACL_KIND_USER, "S-1-22-1-1000"), 0x1);
    EXPECT_EQ(local.mask_of(TBS_SID_ACL_KIND_GROUP, "S-1-22-2-10"), 0x4);

    tbs_sid_acl_h_t strict = remote.handle;
    // Strict mode fails on the same entry and leaves the output null.
    EXPECT_EQ(credmap_sid_acl_remote_to_local("build", CREDMAP_MODE_STRICT, remote.handle, &strict), TBS_ST_NOT_FOUND);
    EXPECT_EQ(strict, nullptr);

    AclOwner clean;
    // "elsewhere" is not listed, so all three entries pass unchanged and nothing is dropped.
    ASSERT_EQ(credmap_sid_acl_remote_to_local("elsewhere", CREDMAP_MODE_DROP_UNMAPPABLE, remote.handle, &clean.handle),
              TBS_ST_OK);
    EXPECT_EQ(clean.handle->count, 3u);
}

TEST_F(Credmap, RolemapsMapTheirPrincipals) {
    // The second binding has no rule back. The third is an owner-user principal with the nobody
    // SID, which map_acl_sid passes unchanged because it looks only at the SID.
    const tbs_rolemap_binding_t bindings[] = {
        {const_cast<char *>("dev"), principal(TBS_SID_ACL_KIND_USER, "S-1-5-21-9-1000")},
        {const_cast<char *>("dev"), principal(TBS_SID_ACL_KIND_USER, "S-1-5-21-7-1")},
        {const_cast<char *>("ops"), principal(TBS_SID_ACL_KIND_OWNER_USER, "S-1-22-1-65534")},
    };
    tbs_rolemap_acl_h_t remote = nullptr;
    ASSERT_EQ(tbs_rolemap_acl_set_bindings(&remote, 3, bindings), TBS_ST_OK);
    // The policy is set by hand to check that the mapper carries it into the result.
    remote->policy = 9;

    tbs_rolemap_acl_h_t local = nullptr;
    // One binding is dropped, so three become two and success is reported as TBS_ST_SERVER_BUSY.
    ASSERT_EQ(credmap_rolemap_remote_to_local("build", CREDMAP_MODE_DROP_UNMAPPABLE, remote, &local), TBS_ST_SERVER_BUSY);
    ASSERT_NE(local, nullptr);
    EXPECT_EQ(local->policy, 9u);
    EXPECT_EQ(local->count, 2u);
    const tbs_sid_acl_id_t mapped = principal(TBS_SID_ACL_KIND_USER, "S-1-22-1-1000");
    EXPECT_NE(tbs_rolemap_contains_id(local, &mapped), 0);

    tbs_rolemap_acl_h_t back = nullptr;
    // Mapping the local rolemap back restores the original remote SID of the first binding.
    ASSERT_EQ(credmap_rolemap_local_to_remote("build", local, &back), TBS_ST_OK);
    const tbs_sid_acl_id_t original = principal(TBS_SID_ACL_KIND_USER, "S-1-5-21-9-1000");
    EXPECT_NE(tbs_rolemap_contains_id(back, &original), 0);

    tbs_rolemap_acl_h_t refused = remote;
    EXPECT_EQ(credmap_rolemap_remote_to_local("build", CREDMAP_MODE_STRICT, remote, &refused), TBS_ST_NOT_FOUND);
    EXPECT_EQ(refused, nullptr);

    tbs_rolemap_acl_free(back);
    tbs_rolemap_acl_free(local);
    tbs_rolemap_acl_free(remote);
}

TEST_F(Credmap, PosixIdsOfAUser) {
    const credutl_sid_t root = sid("S-1-22-1-0");
    // uid, gid and count are preset to values the call must overwrite.
    uid_t uid = 99;
    gid_t gid = 99;
    gid_t groups[CREDUTL_MAX_SID_GROUPS];
    uint32_t count = CREDUTL_MAX_SID_GROUPS;
    // "elsewhere" is not listed, so the SID reaches the POSIX lookup unchanged.
    ASSERT_EQ(credmap_local_sid_to_remote_posix(&root, "elsewhere", &uid, &gid, groups, &count), TBS_ST_OK);
    EXPECT_EQ(uid, 0u);
    EXPECT_EQ(gid, 0u);
    for (uint32_t i = 0; i < count; ++i) EXPECT_NE(groups[i], gid);  // the primary group is not repeated

    // A group SID fails the S-1-22-1 form check, and a SID of another authority has no uid, so
    // both fail with TBS_ST_NOT_FOUND.
    const char *refused[] = {"S-1-22-2-0", "S-1-5-21-9-1000"};
    for (const char *text : refused) {
        const credutl_sid_t other = sid(text);
        // count is reset before each call because it is both the capacity passed in and the number
        // written back.
        count = CREDUTL_MAX_SID_GROUPS;
        EXPECT_EQ(credmap_local_sid_to_remote_posix(&other, "elsewhere", &uid, &gid, groups, &count), TBS_ST_NOT_FOUND)
            << text;
    }
    // Nothing maps at "lab".
    count = CREDUTL_MAX_SID_GROUPS;
    EXPECT_EQ(credmap_local_sid_to_remote_posix(&root, "lab", &uid, &gid, groups, &count), TBS_ST_NOT_FOUND);
}

TEST_F(Credmap, FileStatusIsMappedWholeOrNotAtAll) {
    tbs_fstat_db_t record{};
    record.owner = sid("S-1-22-1-1000");
    record.group = sid("S-1-22-2-10");
    record.mode = 0640;
    // Owner and group both have rules on build, and mode is not touched.
    ASSERT_EQ(credmap_fstat_db_local_to_remote("build", &record), TBS_ST_OK);
    EXPECT_EQ(text_of(record.owner), "S-1-5-21-9-1000");
    EXPECT_EQ(text_of(record.group), "S-1-5-21-9-2-10");
    EXPECT_EQ(record.mode, 0640u);

    record.owner = sid("S-1-22-1-1001");  // no rule
    record.group = sid("S-1-22-2-10");
    // The owner has no rule, so the whole record stays unchanged, group included, even though the
    // group alone could map.
    EXPECT_EQ(credmap_fstat_db_local_to_remote("build", &record), TBS_ST_NOT_FOUND);
    EXPECT_EQ(text_of(record.owner), "S-1-22-1-1001");
    EXPECT_EQ(text_of(record.group), "S-1-22-2-10");

    record.owner = CREDUTL_SID_DONTCARE;  // "unchanged" is no identity and passes as it is
    EXPECT_EQ(credmap_fstat_db_local_to_remote("build", &record), TBS_ST_OK);
    EXPECT_EQ(text_of(record.owner), "S-1-0-0");
    // A null host is refused by run before any hook or rules lookup.
    EXPECT_EQ(credmap_fstat_db_local_to_remote(nullptr, &record), TBS_ST_INVALID_ARG);
}

}  // namespace

// Runs outside the fixture, without a temporary home, because the nobody authenticator needs no
// rules.
TEST(CredmapAuth, NobodyAuthenticatorIsMade) {
    AUTH *auth = credmap_authunix_create_nobody();
    ASSERT_NE(auth, nullptr);
    ks_auth_destroy(auth);
}
