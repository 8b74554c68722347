/*
 * Unit tests for the SID ACL library, which cover identity equality, entry storage, copying and
 * comparison, parsing of principal texts, role-map expansion into effective ACLs, rights
 * evaluation, identity reset and mapping, text output, the editors' generic ACL, and XDR encoding.
 * Small builders make identities whose strings point at literals. The Acl and Rolemap wrappers own
 * a handle and free it when the test ends. Tests that install a failing allocator or redirect
 * output restore it before they assert, so one test's setup cannot reach another.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "hvtest/xdr_hex.h"
#include "kssvclib/imsg.h"
#include "kssvclib/stg.h"
#include "rpcrtlib/xdr_ez.h"
#include "tbssvclib/tbs_acl.h"

namespace {

// Parses the text with credutl_str_to_sid. A parse failure records a non-fatal expectation tagged
// with the text and still returns the zero-initialized value, so the test keeps running.
credutl_sid_t sid(const char *text) {
    credutl_sid_t value{};
    EXPECT_EQ(credutl_str_to_sid(text, &value), TBS_ST_OK) << text;
    return value;
}

// An identity whose texts point at literals: fine for calls that copy what they are given.
tbs_sid_acl_id_t id(uint32_t kind, const char *domain, const char *name, const char *sid_text = nullptr) {
    tbs_sid_acl_id_t value{};
    value.kind = kind;
    // The casts only satisfy the non-const fields. The literals must never be written or released
    // through this identity.
    value.domain = const_cast<char *>(domain);
    value.name = const_cast<char *>(name);
    // Identities built without SID text carry CREDUTL_SID_NOBODY, which role and everyone always
    // do.
    value.sid = sid_text != nullptr ? sid(sid_text) : CREDUTL_SID_NOBODY;
    return value;
}

// Users and groups get an empty domain, so by default they differ only in kind, SID and name.
tbs_sid_acl_id_t user(const char *sid_text, const char *name = "") { return id(TBS_SID_ACL_KIND_USER, "", name, sid_text); }
tbs_sid_acl_id_t group(const char *sid_text, const char *name = "") {
    return id(TBS_SID_ACL_KIND_GROUP, "", name, sid_text);
}
tbs_sid_acl_id_t role(const char *name) { return id(TBS_SID_ACL_KIND_ROLE, "", name); }
tbs_sid_acl_id_t everyone() { return id(TBS_SID_ACL_KIND_EVERYONE, "", ""); }

// Owns a SID ACL for the length of a test.
struct Acl {
    // Stays null when creation fails, and count() treats null as empty.
    tbs_sid_acl_h_t handle = nullptr;
    Acl() { EXPECT_EQ(tbs_sid_acl_create(&handle), TBS_ST_OK); }
    // Takes ownership of handles that the library returns from copy, generate, replace, map or
    // decode, so the destructor releases them.
    explicit Acl(tbs_sid_acl_h_t adopted) : handle(adopted) {}
    // Copying is deleted so that each handle is released by exactly one wrapper.
    Acl(const Acl &) = delete;
    Acl &operator=(const Acl &) = delete;
    ~Acl() { tbs_sid_acl_free(handle); }

    // Returns *this so entries can be chained. A refused entry only records a failed expectation
    // and does not stop the chain.
    Acl &set(const tbs_sid_acl_id_t &identity, tbs_acl_permission_set_t mask) {
        tbs_sid_acl_entry_t entry{identity, mask};
        EXPECT_EQ(tbs_sid_acl_set_entry(handle, &entry), TBS_ST_OK);
        return *this;
    }
    // The mask of the identity's entry, or -1 when there is none.
    long mask_of(const tbs_sid_acl_id_t &identity) const {
        // The zero mask is only a placeholder. On TBS_ST_OK, find_entry fills entry.mask from the
        // stored entry, and -1 keeps "no entry" apart from a stored zero mask.
        tbs_sid_acl_entry_t entry{identity, 0};
        return tbs_sid_acl_find_entry(handle, &entry) == TBS_ST_OK ? static_cast<long>(entry.mask) : -1;
    }
    uint32_t count() const { return handle != nullptr ? handle->count : 0; }
};

// The handle starts null and bind passes its address, so the first bind creates the map and later
// binds replace its bindings in place.
struct Rolemap {
    tbs_rolemap_acl_h_t handle = nullptr;
    Rolemap() = default;
    Rolemap(const Rolemap &) = delete;
    Rolemap &operator=(const Rolemap &) = delete;
    ~Rolemap() { tbs_rolemap_acl_free(handle); }
    // The vector is taken by value, so a braced list stays alive for the whole call.
    tbs_status_t bind(std::vector<tbs_rolemap_binding_t> bindings) {
        return tbs_rolemap_acl_set_bindings(&handle, static_cast<uint32_t>(bindings.size()), bindings.data());
    }
};

// The role name points at a literal, like the identity strings.
tbs_rolemap_binding_t binding(const char *role_name, const tbs_sid_acl_id_t &principal) {
    return {const_cast<char *>(role_name), principal};
}

// ---- identities and entries ----

TEST(AclIdentity, EqualityFollowsTheKindsRules) {
    // Kinds 1, 3, 4, 5 and 6 are used here as user, domain, everyone, owner-user and owner-group,
    // matching the named constants elsewhere in this file. S-1-0-0 stands for a missing SID, so
    // the comparison falls back to names (with domains compared ignoring case), and an empty name
    // never matches.
    struct Case {
        const char *what;
        tbs_sid_acl_id_t a, b;
        bool equal;
    } cases[] = {
        {"users by SID, names ignored", user("S-1-22-1-1000", "alice"), user("S-1-22-1-1000", "other"), true},
        {"users with other SIDs", user("S-1-22-1-1000", "alice"), user("S-1-22-1-1001", "alice"), false},
        {"user and group of one number", user("S-1-22-1-5"), group("S-1-22-1-5"), false},
        {"names when a SID is missing", id(1, "DOM", "alice", "S-1-0-0"), id(1, "dom", "alice", "S-1-22-1-9"), true},
        {"names compare exactly", id(1, "", "alice", "S-1-0-0"), id(1, "", "Alice", "S-1-0-0"), false},
        {"empty names never match", id(1, "", "", "S-1-0-0"), id(1, "", "", "S-1-0-0"), false},
        {"domains ignore case", id(3, "Corp", ""), id(3, "CORP", ""), true},
        {"other domains", id(3, "corp", ""), id(3, "lab", ""), false},
        {"everyone is one identity", everyone(), id(4, "x", "y"), true},
        {"owner kinds differ", id(5, "", ""), id(6, "", ""), false},
        {"roles by name", role("dev"), role("dev"), true},
        {"other roles", role("dev"), role("ops"), false},
    };
    // Each pair is checked in both orders, so equality must also be symmetric.
    for (const auto &c : cases) {
        EXPECT_EQ(tbs_sid_acl_id_eq(&c.a, &c.b) != 0, c.equal) << c.what;
        EXPECT_EQ(tbs_sid_acl_id_eq(&c.b, &c.a) != 0, c.equal) << c.what;
    }
}

TEST(SidAcl, SetEntryAddsOrReplacesByIdentity) {
    Acl acl;
    // Three entries of distinct identities give a count of 3 before the replacement.
    acl.set(user("S-1-22-1-1000", "alice"), 0x1).set(group("S-1-22-2-100"), 0x2).set(everyone(), 0x4);
    // Users match by SID, so the new name still lands on alice's entry and only its mask changes,
    // to 0x8.
    acl.set(user("S-1-22-1-1000", "renamed"), 0x8);  // same SID: replaced, not added
    EXPECT_EQ(acl.count(), 3u);
    EXPECT_EQ(acl.mask_of(user("S-1-22-1-1000")), 0x8);
    EXPECT_EQ(acl.mask_of(group("S-1-22-2-100")), 0x2);
    EXPECT_EQ(acl.mask_of(user("S-1-22-1-1001")), -1);

    tbs_sid_acl_entry_t probe{user("S-1-22-1-1000"), 0};
    // Finding in a null ACL reports TBS_ST_NOT_FOUND, the same as an absent entry, and not an
    // argument error.
    EXPECT_EQ(tbs_sid_acl_find_entry(nullptr, &probe), TBS_ST_NOT_FOUND);
}

TEST(SidAcl, SetEntryRefusesBadEntriesAndKeepsTheAcl) {
    // Each string is one character over its limit, so these cases probe the exact bound.
    const std::string long_domain(TBS_SID_ACL_DOMAIN_MAX + 1, 'd');
    const std::string long_name(TBS_SID_ACL_NAME_MAX + 1, 'n');
    // Kinds 0 and 8 lie outside the accepted kinds. The others fail for an empty role name, a user
    // with neither a usable SID nor a name, and over-long text.
    const tbs_sid_acl_id_t bad[] = {
        id(0, "", "x"),
        id(8, "", "x"),
        role(""),
        id(TBS_SID_ACL_KIND_USER, "", "", "S-1-0-0"),  // neither a usable SID nor a name
        id(TBS_SID_ACL_KIND_DOMAIN, long_domain.c_str(), ""),
        id(TBS_SID_ACL_KIND_ROLE, "", long_name.c_str()),
    };
    Acl acl;
    acl.set(everyone(), 0x1);
    for (const auto &identity : bad) {
        tbs_sid_acl_entry_t entry{identity, 0xFF};
        // Every refusal is TBS_ST_INVALID_ARG even with a full 0xFF mask, and the kind is streamed
        // to tell the failing case apart.
        EXPECT_EQ(tbs_sid_acl_set_entry(acl.handle, &entry), TBS_ST_INVALID_ARG) << identity.kind;
    }
    // None of the refused entries was stored, and the existing entry kept its mask.
    EXPECT_EQ(acl.count(), 1u);
    EXPECT_EQ(acl.mask_of(everyone()), 0x1);
}

TEST(SidAcl, FailedAllocationLeavesTheAclAsItWas) {
    Acl acl;
    acl.set(user("S-1-22-1-1", "one"), 0x1);
    // From here until the reset below, every allocation through stg fails, so both the insert and
    // the copy hit the out-of-memory path.
    stg_set_allocator([](size_t) -> void * { return nullptr; });
    tbs_sid_acl_entry_t entry{user("S-1-22-1-2", "two"), 0x2};
    const tbs_status_t set_status = tbs_sid_acl_set_entry(acl.handle, &entry);
    // A non-null garbage value proves that a failed copy writes null to its output instead of
    // leaving it alone.
    tbs_sid_acl_h_t copy = reinterpret_cast<tbs_sid_acl_h_t>(&entry);  // must be cleared
    const tbs_status_t copy_status = tbs_sid_acl_copy(acl.handle, &copy);
    // The allocator is restored before any assertion, because an ASSERT returning early would
    // otherwise leave the failing allocator for later tests.
    stg_set_allocator(nullptr);
    EXPECT_EQ(set_status, TBS_ST_NO_MEMORY);
    EXPECT_EQ(copy_status, TBS_ST_NO_MEMORY);
    EXPECT_EQ(copy, nullptr);
    ASSERT_EQ(acl.count(), 1u);
    // The first entry still has name "one", so the failed insert neither replaced nor damaged
    // existing storage.
    EXPECT_STREQ(acl.handle->entries[0].id.name, "one");
}

// tbs_sid_acl_cmp_acl returns nonzero for equal ACLs and zero for different ones, so the EXPECT_NE
// checks below assert equality.
TEST(SidAcl, CopyIsDeepAndCompareIgnoresOrder) {
    Acl a;
    a.set(user("S-1-22-1-1000", "alice"), 0x3).set(id(3, "corp", ""), 0x1);
    tbs_sid_acl_h_t copied = nullptr;
    ASSERT_EQ(tbs_sid_acl_copy(a.handle, &copied), TBS_ST_OK);
    Acl copy(copied);
    ASSERT_EQ(copy.count(), 2u);
    // Different name pointers show that the copy duplicated the strings and does not share them.
    EXPECT_NE(copy.handle->entries[0].id.name, a.handle->entries[0].id.name);
    EXPECT_NE(tbs_sid_acl_cmp_acl(a.handle, copy.handle), 0);

    Acl reordered;
    // This ACL differs in insertion order, in domain case and by the missing user name, yet it
    // still compares equal.
    reordered.set(id(3, "CORP", ""), 0x1).set(user("S-1-22-1-1000"), 0x3);
    EXPECT_NE(tbs_sid_acl_cmp_acl(a.handle, reordered.handle), 0);

    // Changing the copy's domain mask to 0x7 makes the two ACLs differ. This shows the copy has
    // its own entry array.
    copy.set(id(3, "corp", ""), 0x7);
    EXPECT_EQ(tbs_sid_acl_cmp_acl(a.handle, copy.handle), 0);  // a mask differs
    EXPECT_EQ(a.mask_of(id(3, "corp", "")), 0x1);              // the original is untouched

    Acl fewer;
    fewer.set(user("S-1-22-1-1000"), 0x3);
    // A subset is not equal: one matching entry against two is still a difference.
    EXPECT_EQ(tbs_sid_acl_cmp_acl(a.handle, fewer.handle), 0);

    // Two null ACLs are equal, while a null ACL against a non-null one is not.
    EXPECT_NE(tbs_sid_acl_cmp_acl(nullptr, nullptr), 0);
    EXPECT_EQ(tbs_sid_acl_cmp_acl(a.handle, nullptr), 0);
    tbs_sid_acl_h_t null_copy = a.handle;
    // Copying a null ACL succeeds and overwrites the non-null output with null.
    EXPECT_EQ(tbs_sid_acl_copy(nullptr, &null_copy), TBS_ST_OK);
    EXPECT_EQ(null_copy, nullptr);
}

// ---- principal texts ----

TEST(AclPrincipalText, ParsesEveryKind) {
    // The cases show kind prefixes matched ignoring case, a backslash splitting domain from name,
    // and text shaped like a SID parsed as that SID while also kept as the name. Account names are
    // resolved through the account database, where root gives S-1-22-1-0 as a user and S-1-22-2-0
    // as a group.
    struct Case {
        const char *text;
        uint32_t kind;
        const char *domain;
        const char *name;
        const char *sid;  // null: the placeholder
    } cases[] = {
        {"user:S-1-22-1-1000", TBS_SID_ACL_KIND_USER, "", "S-1-22-1-1000", "S-1-22-1-1000"},
        {"user:corp\\root", TBS_SID_ACL_KIND_USER, "corp", "root", "S-1-22-1-0"},
        {"USER:root", TBS_SID_ACL_KIND_USER, "", "root", "S-1-22-1-0"},
        {"group:lab\\S-1-22-2-5", TBS_SID_ACL_KIND_GROUP, "lab", "S-1-22-2-5", "S-1-22-2-5"},
        {"group:root", TBS_SID_ACL_KIND_GROUP, "", "root", "S-1-22-2-0"},
        {"domain:Corp", TBS_SID_ACL_KIND_DOMAIN, "Corp", "", nullptr},
        {"everyone", TBS_SID_ACL_KIND_EVERYONE, "", "", nullptr},
        {"Owner-User", TBS_SID_ACL_KIND_OWNER_USER, "", "", nullptr},
        {"owner-group", TBS_SID_ACL_KIND_OWNER_GROUP, "", "", nullptr},
        {"role:builders", TBS_SID_ACL_KIND_ROLE, "", "builders", nullptr},
    };
    for (const auto &c : cases) {
        tbs_sid_acl_id_t parsed{};
        ASSERT_EQ(tbs_sid_acl_utl_id_from_str(c.text, &parsed), TBS_ST_OK) << c.text;
        EXPECT_EQ(parsed.kind, c.kind) << c.text;
        EXPECT_STREQ(parsed.domain, c.domain) << c.text;
        EXPECT_STREQ(parsed.name, c.name) << c.text;
        const credutl_sid_t expected = c.sid != nullptr ? sid(c.sid) : CREDUTL_SID_NOBODY;
        EXPECT_NE(credutl_sid_eq(&parsed.sid, &expected), 0) << c.text;
        // tbs_sid_acl_id_free releases the parsed strings and clears the pointers, as the check on
        // domain shows.
        tbs_sid_acl_id_free(&parsed);
        EXPECT_EQ(parsed.domain, nullptr);
    }
}

TEST(AclPrincipalText, RefusesMalformedTextsAndUnknownAccounts) {
    // The role name is one character over TBS_SID_ACL_NAME_MAX.
    const std::string long_name = "role:" + std::string(TBS_SID_ACL_NAME_MAX + 1, 'r');
    struct Case {
        std::string text;
        // Syntax errors give TBS_ST_INVALID_ARG, while well-formed names that no account has give
        // TBS_ST_NOT_FOUND.
        tbs_status_t status;
    } cases[] = {
        {"", TBS_ST_INVALID_ARG},
        {"user", TBS_ST_INVALID_ARG},
        {"user:", TBS_ST_INVALID_ARG},
        {"user:corp\\", TBS_ST_INVALID_ARG},
        {"wizard:merlin", TBS_ST_INVALID_ARG},
        {"everyone:bob", TBS_ST_INVALID_ARG},
        {"role:", TBS_ST_INVALID_ARG},
        {"user:S-1-x", TBS_ST_INVALID_ARG},
        {long_name, TBS_ST_INVALID_ARG},
        {"user:no-such-account-h9", TBS_ST_NOT_FOUND},
        {"group:no-such-group-h9", TBS_ST_NOT_FOUND},
    };
    for (const auto &c : cases) {
        // Kind 9 is a sentinel. If it is still there after the call, the failed parse never wrote
        // to the output.
        tbs_sid_acl_id_t untouched = id(9, "keep", "keep");
        EXPECT_EQ(tbs_sid_acl_utl_id_from_str(c.text.c_str(), &untouched), c.status) << c.text;
        EXPECT_EQ(untouched.kind, 9u) << c.text;
    }
}

// ---- role maps and effective ACLs ----

TEST(Rolemap, BindingsAreValidatedAndKeptOnce) {
    Rolemap map;
    // An empty binding list still creates a map, so the handle is non-null with a count of 0.
    ASSERT_EQ(map.bind({}), TBS_ST_OK);  // a role map without bindings
    ASSERT_NE(map.handle, nullptr);
    EXPECT_EQ(map.handle->count, 0u);
    // The policy is set by hand so the next bind can show that rebinding keeps it.
    map.handle->policy = 7;

    const tbs_sid_acl_id_t alice = user("S-1-22-1-1000", "alice");
    // The repeated dev/alice binding is stored once, so three bindings give a count of 2.
    ASSERT_EQ(map.bind({binding("dev", alice), binding("dev", alice), binding("ops", id(5, "", ""))}), TBS_ST_OK);
    EXPECT_EQ(map.handle->count, 2u);
    EXPECT_EQ(map.handle->policy, 7u);

    // A role cannot be bound as a principal, and a role name cannot be empty. Both are refused
    // without touching the stored bindings.
    EXPECT_EQ(map.bind({binding("dev", role("ops"))}), TBS_ST_INVALID_ARG);
    EXPECT_EQ(map.bind({binding("", alice)}), TBS_ST_INVALID_ARG);
    EXPECT_EQ(map.handle->count, 2u);

    const tbs_sid_acl_id_t owner_probe = id(TBS_SID_ACL_KIND_OWNER_USER, "", "");
    const tbs_sid_acl_id_t group_probe = id(TBS_SID_ACL_KIND_OWNER_GROUP, "", "");
    // tbs_rolemap_contains_id checks principals: the owner-user kind is bound here, the
    // owner-group kind is not.
    EXPECT_NE(tbs_rolemap_contains_id(map.handle, &owner_probe), 0);
    EXPECT_EQ(tbs_rolemap_contains_id(map.handle, &group_probe), 0);
    EXPECT_NE(tbs_rolemap_contains_id(map.handle, &alice), 0);
}

TEST(Rolemap, CompareIgnoresOrderButNotPolicy) {
    const tbs_sid_acl_id_t alice = user("S-1-22-1-1000");
    const tbs_sid_acl_id_t staff = group("S-1-22-2-50");
    Rolemap a, b;
    ASSERT_EQ(a.bind({binding("dev", alice), binding("ops", staff)}), TBS_ST_OK);
    ASSERT_EQ(b.bind({binding("ops", staff), binding("dev", alice)}), TBS_ST_OK);
    // Like the ACL compare, this returns nonzero for equal maps. The bindings match although they
    // were given in the opposite order.
    EXPECT_NE(tbs_rolemap_acl_cmp(a.handle, b.handle), 0);
    b.handle->policy = 3;
    // A different policy alone makes the maps unequal.
    EXPECT_EQ(tbs_rolemap_acl_cmp(a.handle, b.handle), 0);
    b.handle->policy = 0;
    // The same two principals and roles are used, but each principal now has the other role, so
    // the maps differ.
    ASSERT_EQ(b.bind({binding("ops", alice), binding("dev", staff)}), TBS_ST_OK);  // roles swapped
    EXPECT_EQ(tbs_rolemap_acl_cmp(a.handle, b.handle), 0);
    // Two null maps are equal, while a null map against a non-null one is not.
    EXPECT_NE(tbs_rolemap_acl_cmp(nullptr, nullptr), 0);
    EXPECT_EQ(tbs_rolemap_acl_cmp(a.handle, nullptr), 0);
}

TEST(EffectiveAcl, RolesExpandToTheirPrincipals) {
    const tbs_sid_acl_id_t alice = user("S-1-22-1-1000", "alice");
    const tbs_sid_acl_id_t bob = user("S-1-22-1-1001", "bob");
    const tbs_sid_acl_id_t staff = group("S-1-22-2-50", "staff");
    Rolemap map;
    ASSERT_EQ(map.bind({binding("dev", alice), binding("dev", staff), binding("lead", alice), binding("qa", bob)}),
              TBS_ST_OK);

    // The effective ACL replaces each role entry with one entry per bound principal, carrying the
    // role's mask, and drops the role entry itself. When a principal is reached more than once,
    // its masks are ORed: alice gets 0x1|0x4 = 0x5 and bob gets 0x10|0x20 = 0x30. A role with no
    // bindings adds nothing, and owner entries pass through unchanged.
    struct Expected {
        tbs_sid_acl_id_t who;
        long mask;  // -1: no entry
    };
    struct Case {
        const char *what;
        std::vector<tbs_sid_acl_entry_t> template_entries;
        std::vector<Expected> expected;
        uint32_t count;
    } cases[] = {
        {"a role bound to two principals", {{role("dev"), 0x3}}, {{alice, 0x3}, {staff, 0x3}, {role("dev"), -1}}, 2},
        {"a principal named twice gets both masks",
         {{role("dev"), 0x1}, {role("lead"), 0x4}},
         {{alice, 0x5}, {staff, 0x1}},
         2},
        {"a direct entry and a role merge", {{bob, 0x10}, {role("qa"), 0x20}}, {{bob, 0x30}}, 1},
        {"a role without binding gives nothing", {{role("nobody-bound"), 0xF}, {everyone(), 0x1}},
         {{everyone(), 0x1}},
         1},
        {"owner entries are copied", {{id(5, "", ""), 0xFF}}, {{id(5, "", ""), 0xFF}}, 1},
    };
    for (const auto &c : cases) {
        // A fresh template for each case keeps the cases independent.
        Acl templ;
        for (const auto &entry : c.template_entries) templ.set(entry.id, entry.mask);
        tbs_sid_acl_h_t generated = nullptr;
        ASSERT_EQ(tbs_rolemap_acl_generate_effective_acl(templ.handle, map.handle, &generated), TBS_ST_OK) << c.what;
        Acl effective(generated);
        EXPECT_EQ(effective.count(), c.count) << c.what;
        for (const auto &e : c.expected) EXPECT_EQ(effective.mask_of(e.who), e.mask) << c.what;
    }
}

TEST(EffectiveAcl, NullInputs) {
    Acl templ;
    templ.set(role("dev"), 0x1).set(everyone(), 0x2);
    tbs_sid_acl_h_t generated = nullptr;
    // Without a role map, role entries are dropped and the other entries are kept, so only
    // everyone remains.
    ASSERT_EQ(tbs_rolemap_acl_generate_effective_acl(templ.handle, nullptr, &generated), TBS_ST_OK);
    Acl effective(generated);
    EXPECT_EQ(effective.count(), 1u);
    EXPECT_EQ(effective.mask_of(everyone()), 0x2);

    // The output is preset to a live handle to show that a null template yields TBS_ST_OK and
    // overwrites the output with null.
    generated = templ.handle;
    EXPECT_EQ(tbs_rolemap_acl_generate_effective_acl(nullptr, nullptr, &generated), TBS_ST_OK);
    EXPECT_EQ(generated, nullptr);
}

// ---- rights ----

TEST(AclRights, CallerGetsTheOrOfTheEntriesNamingIt) {
    // Worked totals: alice matches her user (0x1), primary group (0x2) and further group (0x4),
    // giving 0x7. "corp" matches the Corp domain entry, adding 0x10 for 0x17. Being the owner adds
    // 0x20, and belonging to the owner's group 200 adds 0x40, giving 0x67. The stranger matches
    // nothing even with alice set as owner. The name-only and role entries never count.
    Acl acl;
    acl.set(user("S-1-22-1-1000"), 0x1)
        .set(group("S-1-22-2-100"), 0x2)    // alice's primary group
        .set(group("S-1-22-2-200"), 0x4)    // one of her further groups
        .set(group("S-1-22-2-300"), 0x8)    // a group she is not in
        .set(id(3, "Corp", ""), 0x10)
        .set(id(5, "", ""), 0x20)
        .set(id(6, "", ""), 0x40)
        .set(id(1, "", "alice", "S-1-0-0"), 0x80)  // a name alone never grants
        .set(role("dev"), 0x100);                  // neither does an unexpanded role
    Acl with_everyone;
    with_everyone.set(everyone(), 0x200);

    credutl_sid_t further[] = {sid("S-1-22-2-200")};
    // The fields are the user SID, the primary group, the number of further groups and the array
    // of them.
    const credutl_whole_credentials_t alice{sid("S-1-22-1-1000"), sid("S-1-22-2-100"), 1, further};
    const credutl_whole_credentials_t stranger{sid("S-1-22-1-7"), sid("S-1-22-2-7"), 0, nullptr};
    const credutl_sid_t alice_sid = sid("S-1-22-1-1000");
    const credutl_sid_t other_owner = sid("S-1-22-1-2");
    const credutl_sid_t group_200 = sid("S-1-22-2-200");

    struct Case {
        const char *what;
        tbs_sid_acl_h_t acl;
        const credutl_whole_credentials_t *caller;
        const char *domain;
        const credutl_sid_t *owner_user;
        const credutl_sid_t *owner_group;
        tbs_acl_permission_set_t rights;
    } cases[] = {
        {"user and groups", acl.handle, &alice, nullptr, nullptr, nullptr, 0x7},
        {"domain ignores case", acl.handle, &alice, "corp", nullptr, nullptr, 0x17},
        {"owner and owner's group", acl.handle, &alice, nullptr, &alice_sid, &group_200, 0x67},
        {"someone else owns it", acl.handle, &alice, nullptr, &other_owner, nullptr, 0x7},
        {"a stranger", acl.handle, &stranger, "lab", &alice_sid, &group_200, 0x0},
        {"everyone", with_everyone.handle, &stranger, nullptr, nullptr, nullptr, 0x200},
        {"no ACL grants nothing", nullptr, &alice, "corp", &alice_sid, nullptr, 0x0},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(tbs_sid_acl_get_rights(c.acl, c.caller, c.domain, c.owner_user, c.owner_group), c.rights) << c.what;
    }
}

// ---- identity reset and mapping ----

TEST(AclIdentityReset, UsersAndGroupsBecomeTheCaller) {
    // Every user entry takes the caller's user SID and every group entry the caller's group SID.
    // The two user entries then merge as 0x1|0x2 = 0x3, so five entries become four. The everyone
    // and role entries are untouched.
    credutl_sid_credentials_t caller{};
    caller.user = sid("S-1-22-1-500");
    caller.group = sid("S-1-22-2-500");

    Acl acl;
    acl.set(user("S-1-22-1-1", "one"), 0x1).set(user("S-1-22-1-2", "two"), 0x2).set(group("S-1-22-2-9"), 0x4);
    acl.set(everyone(), 0x8).set(role("dev"), 0x10);
    tbs_sid_acl_h_t reset = nullptr;
    ASSERT_EQ(tbs_sid_acl_replace_sid_ids(acl.handle, &caller, &reset), TBS_ST_OK);
    Acl result(reset);
    EXPECT_EQ(result.count(), 4u);
    EXPECT_EQ(result.mask_of(user("S-1-22-1-500")), 0x3);
    EXPECT_EQ(result.mask_of(group("S-1-22-2-500")), 0x4);
    EXPECT_EQ(result.mask_of(everyone()), 0x8);
    EXPECT_EQ(result.mask_of(role("dev")), 0x10);
    // The reset user entry's name becomes the caller's SID text, so no stale account name remains.
    EXPECT_STREQ(result.handle->entries[0].id.name, "S-1-22-1-500");

    Rolemap map;
    // Both bindings become the caller, so they collapse to one binding.
    ASSERT_EQ(map.bind({binding("dev", user("S-1-22-1-1")), binding("dev", user("S-1-22-1-2"))}), TBS_ST_OK);
    tbs_rolemap_acl_h_t reset_map = nullptr;
    ASSERT_EQ(tbs_rolemap_acl_replace_sid_ids(map.handle, &caller, &reset_map), TBS_ST_OK);
    ASSERT_NE(reset_map, nullptr);
    EXPECT_EQ(reset_map->count, 1u);
    const tbs_sid_acl_id_t caller_id = user("S-1-22-1-500");
    EXPECT_NE(tbs_rolemap_contains_id(reset_map, &caller_id), 0);
    tbs_rolemap_acl_free(reset_map);

    // Credentials with nothing set are refused, and the output is cleared. result keeps ownership
    // of the earlier handle.
    credutl_sid_credentials_t unusable{};
    EXPECT_EQ(tbs_sid_acl_replace_sid_ids(acl.handle, &unusable, &reset), TBS_ST_INVALID_ARG);
    EXPECT_EQ(reset, nullptr);
}

// Maps S-1-22-1-<n> to S-1-22-1-<n+1000>; refuses n = 13.
tbs_status_t shift_users(void *context, const tbs_sid_acl_id_t *identity, credutl_sid_t *out) {
    // The counter lets the test check how many entries were handed to the callback.
    ++*static_cast<int *>(context);
    char text[CREDUTL_SID_STR_SIZE];
    EXPECT_EQ(credutl_sid_to_str(&identity->sid, text, sizeof text), TBS_ST_OK);
    const std::string sid_text = text;
    if (sid_text == "S-1-22-1-13") return TBS_ST_NOT_FOUND;
    const std::string prefix = "S-1-22-1-";
    // rfind(prefix, 0) tests for a leading prefix. SIDs that are not users are passed through
    // unchanged.
    if (sid_text.rfind(prefix, 0) != 0) {
        *out = identity->sid;
        return TBS_ST_OK;
    }
    // The trailing number is parsed and shifted, for example "S-1-22-1-1" becomes "S-1-22-1-1001".
    const std::string mapped = prefix + std::to_string(std::stoul(sid_text.substr(prefix.size())) + 1000);
    return credutl_str_to_sid(mapped.c_str(), out);
}

TEST(AclMapping, StrictRefusesAndDropLeavesOut) {
    Acl acl;
    acl.set(user("S-1-22-1-1"), 0x1).set(user("S-1-22-1-13"), 0x2).set(everyone(), 0x4).set(user("S-1-22-1-1001"), 0x8);

    int calls = 0;
    // The output is preset to a live handle to show that strict mode (flag 0) clears it when the
    // refusal for 13 fails the whole mapping.
    tbs_sid_acl_h_t mapped = acl.handle;
    EXPECT_EQ(tbs_sid_acl_map_ids(acl.handle, shift_users, &calls, 0, &mapped, nullptr), TBS_ST_NOT_FOUND);
    EXPECT_EQ(mapped, nullptr);

    calls = 0;
    uint32_t dropped = 99;
    // With flag 1, refused entries are left out and counted: one of four is dropped, leaving three
    // entries.
    ASSERT_EQ(tbs_sid_acl_map_ids(acl.handle, shift_users, &calls, 1, &mapped, &dropped), TBS_ST_OK);
    Acl result(mapped);
    EXPECT_EQ(calls, 3);  // everyone carries no SID to map
    EXPECT_EQ(dropped, 1u);
    EXPECT_EQ(result.count(), 3u);
    // Entry 1 maps to 1001 while the original 1001 moves on to 2001, so the two masks stay apart.
    EXPECT_EQ(result.mask_of(user("S-1-22-1-1001")), 0x1);  // mapped from 1; not merged with 1001 -> 2001
    EXPECT_EQ(result.mask_of(user("S-1-22-1-2001")), 0x8);
    EXPECT_EQ(result.mask_of(everyone()), 0x4);
    EXPECT_EQ(acl.mask_of(user("S-1-22-1-13")), 0x2);  // the source is unchanged
}

// ---- texts ----

const tbs_acl_perm_name_t kPolicyRights[] = {
    {"read-info", 0x4000}, {"read-name", 0x2000}, {"mod-props", 0x8000}, {"lock", 0x4000000},
};
// The non-zero masks of this map are the ones the cases below print as Read, Change and Full.
const tbs_acl_generic_map kPolicyMap = {0x26000, 0x302E000, 0, 0x787E000};

TEST(AclText, PermissionSets) {
    struct Case {
        tbs_acl_permission_set_t set;
        const tbs_acl_generic_map *map;
        const char *text;
    } cases[] = {
        {0, &kPolicyMap, "none"},
        {0x787E000, &kPolicyMap, "Full"},
        {0x302E000, &kPolicyMap, "Change"},
        {0x26000, &kPolicyMap, "Read"},
        {0x6000, &kPolicyMap, "read-info,read-name"},
        {0x4008000, nullptr, "mod-props,lock"},
        {0x4000 | 0x30000, nullptr, "read-info,0x30000"},
        {0x1, nullptr, "0x1"},
        {TBS_ACL_GENERIC_CHANGE, &tbs_acl_default_generic_map, "Change"},
    };
    for (const auto &c : cases) {
        EXPECT_STREQ(tbs_acl_utl_perm_set_to_str(c.set, kPolicyRights, 4, c.map), c.text) << std::hex << c.set;
    }
    // The three results agree with checking that every bit of the first set is in the second:
    // 0x6000 is within 0x26000 but not within 0x4000, and an empty set is within an empty set.
    EXPECT_NE(tbs_acl_add_and_check_perms(0x6000, 0x26000), 0);
    EXPECT_EQ(tbs_acl_add_and_check_perms(0x6000, 0x4000), 0);
    EXPECT_NE(tbs_acl_add_and_check_perms(0, 0), 0);
}

std::string capture_plain(const std::function<void()> &body) {
    // The captureless lambda converts to the plain callback and appends each piece of text to the
    // string passed as its context.
    std::string captured;
    imsg_redirect_output([](void *context, const char *text) { *static_cast<std::string *>(context) += text; },
                         &captured, nullptr, nullptr);
    body();
    // Passing nulls restores normal output before returning, so later tests do not write into a
    // dead string.
    imsg_redirect_output(nullptr, nullptr, nullptr, nullptr);
    return captured;
}

TEST(AclText, Printers) {
    Acl acl;
    acl.set(id(1, "corp", "alice", "S-1-22-1-1000"), 0x6000).set(everyone(), 0x4000).set(role("dev"), 0x10000);
    // Each entry line is indented by two spaces and shows kind, domain\name and the SID in
    // parentheses for users. A bit missing from the table, such as 0x10000, prints as hex.
    EXPECT_EQ(capture_plain([&] { EXPECT_EQ(tbs_sid_acl_utl_print(acl.handle, kPolicyRights, 4), TBS_ST_OK); }),
              "  user:corp\\alice (S-1-22-1-1000): read-info,read-name\n"
              "  everyone: read-info\n"
              "  role:dev: 0x10000\n");
    // A null ACL prints a placeholder line instead of failing.
    EXPECT_EQ(capture_plain([] { tbs_sid_acl_utl_print(nullptr, nullptr, 0); }), "  <no ACL>\n");
    // A null names table with a non-zero count is refused.
    EXPECT_EQ(tbs_sid_acl_utl_print(acl.handle, nullptr, 3), TBS_ST_INVALID_ARG);

    Rolemap map;
    ASSERT_EQ(map.bind({binding("dev", group("S-1-22-2-50", "staff"))}), TBS_ST_OK);
    map.handle->policy = 12;
    // The role map prints its policy first, then one line for each binding.
    EXPECT_EQ(capture_plain([&] { EXPECT_EQ(tbs_rolemap_acl_utl_print(map.handle), TBS_ST_OK); }),
              "  policy: 12\n"
              "  role dev: group:staff (S-1-22-2-50)\n");

    // What the printer writes for a principal parses back to the same identity.
    tbs_sid_acl_id_t parsed{};
    // The parsed name is the SID text, not "alice", but users match by SID, so this finds alice's
    // entry.
    ASSERT_EQ(tbs_sid_acl_utl_id_from_str("user:corp\\S-1-22-1-1000", &parsed), TBS_ST_OK);
    EXPECT_EQ(acl.mask_of(parsed), 0x6000);
    tbs_sid_acl_id_free(&parsed);
}

// ---- the editors' generic ACL ----

TEST(EditorAcl, SetWalkAndRemove) {
    tbs_acl_h_t acl = tbs_acl_create();
    ASSERT_NE(acl, nullptr);
    // This ACL keys entries by kind, domain and name, with the domain compared ignoring case.
    // alice_again therefore replaces alice's mask and keeps the first spelling "CORP", as the walk
    // shows.
    const tbs_acl_entry_t alice{TBS_SID_ACL_KIND_USER, "CORP", "alice", 0};
    const tbs_acl_entry_t alice_again{TBS_SID_ACL_KIND_USER, "corp", "alice", 0};
    // Null domain and name are accepted here, and the walk later reads them as empty strings.
    const tbs_acl_entry_t all{TBS_SID_ACL_KIND_EVERYONE, nullptr, nullptr, 0};
    const tbs_acl_entry_t bad{42, "", "x", 0};
    EXPECT_EQ(tbs_acl_set_entry(acl, &alice, TBS_ACL_GENERIC_READ), TBS_ST_OK);
    EXPECT_EQ(tbs_acl_set_entry(acl, &all, TBS_ACL_GENERIC_CHANGE), TBS_ST_OK);
    EXPECT_EQ(tbs_acl_set_entry(acl, &alice_again, TBS_ACL_GENERIC_FULL), TBS_ST_OK);
    EXPECT_EQ(tbs_acl_set_entry(acl, &bad, 1), TBS_ST_INVALID_ARG);
    EXPECT_EQ(tbs_acl_num_entries(acl), 2u);

    std::vector<std::string> walked;
    uint32_t cursor = 0;
    // The cursor starts at 0 and is advanced by each call. Null marks the end of the walk.
    while (const tbs_acl_entry_t *entry = tbs_acl_next_entry(acl, &cursor)) {
        walked.push_back(std::to_string(entry->kind) + ":" + entry->domain + "\\" + entry->name + "=" +
                         std::to_string(entry->mask));
    }
    EXPECT_EQ(walked, (std::vector<std::string>{"1:CORP\\alice=65535", "4:\\=3"}));

    EXPECT_EQ(tbs_acl_remove_entry(acl, &alice_again), TBS_ST_OK);
    // Both entries name the same identity, so once it is removed the second removal finds nothing.
    EXPECT_EQ(tbs_acl_remove_entry(acl, &alice), TBS_ST_NOT_FOUND);
    EXPECT_EQ(tbs_acl_num_entries(acl), 1u);
    cursor = 0;
    const tbs_acl_entry_t *left = tbs_acl_next_entry(acl, &cursor);
    ASSERT_NE(left, nullptr);
    EXPECT_EQ(left->kind, static_cast<uint32_t>(TBS_SID_ACL_KIND_EVERYONE));
    EXPECT_EQ(tbs_acl_next_entry(acl, &cursor), nullptr);

    // tbs_acl_free takes the handle's address and clears it, so the second call only sees null.
    tbs_acl_free(&acl);
    EXPECT_EQ(acl, nullptr);
    tbs_acl_free(&acl);
}

// ---- encoders ----

using hvtest::decode;
using hvtest::encode;
using hvtest::from_hex;
using hvtest::to_hex;

// S-1-22-1-1000 as opaque[34] padded to 36 bytes.
const std::string kSidHex = "0102000000000016" "01000000" "e8030000" + std::string(40, '0');
// {user, "d", "bob", S-1-22-1-1000}
const std::string kIdHex = "00000001" "00000001" "64000000" "00000003" "626f6200" + kSidHex;

template <class T>
std::string round_trip_hex(bool_t (*proc)(XDR *, T *), const std::string &hex) {
    T decoded{};
    if (!decode(proc, hex, &decoded)) return "DECODE FAILED";
    const std::string again = encode(proc, &decoded);
    xdr_ez_free(reinterpret_cast<xdrproc_t>(proc), &decoded, 0);
    return again;
}

TEST(AclXdr, GoldenBytes) {
    tbs_sid_acl_id_t bob = id(TBS_SID_ACL_KIND_USER, "d", "bob", "S-1-22-1-1000");
    EXPECT_EQ(encode(xdr_tbs_sid_acl_id_t, &bob), kIdHex);
    tbs_sid_acl_id_t bare = everyone();
    bare.domain = nullptr;
    bare.name = nullptr;
    // Null domain and name encode as zero-length strings, the same as empty ones.
    EXPECT_EQ(encode(xdr_tbs_sid_acl_id_t, &bare).substr(0, 24), "00000004" "00000000" "00000000");

    Acl acl;
    acl.set(bob, 0x4000);
    // An ACL encodes as a count word followed by each entry as its identity and then its mask
    // word.
    const std::string acl_hex = "00000001" + kIdHex + "00004000";
    EXPECT_EQ(encode(xdr_tbs_sid_acl_h_t, &acl.handle), acl_hex);
    tbs_sid_acl_h_t none = nullptr;
    // A null ACL encodes as ffffffff and an empty ACL as 00000000, so the two stay apart on the
    // wire.
    EXPECT_EQ(encode(xdr_tbs_sid_acl_h_t, &none), "ffffffff");
    Acl empty;
    EXPECT_EQ(encode(xdr_tbs_sid_acl_h_t, &empty.handle), "00000000");

    // The fragment borrows the entries of acl and does not own them. It encodes its leading word
    // before the same ACL bytes.
    tbs_sid_acl_fragment_t fragment{2, 1, acl.handle->entries};
    EXPECT_EQ(encode(xdr_tbs_sid_acl_fragment_t, &fragment), "00000002" + acl_hex);

    Rolemap map;
    ASSERT_EQ(map.bind({binding("dev", bob)}), TBS_ST_OK);
    map.handle->policy = 12;
    // A role map encodes as its policy word, then the binding count, then each role string
    // followed by its principal identity.
    const std::string map_hex = "0000000c" "00000001" "00000003" "64657600" + kIdHex;
    EXPECT_EQ(encode(xdr_tbs_rolemap_acl_h_t, &map.handle), map_hex);
    tbs_rolemap_acl_h_t no_map = nullptr;
    EXPECT_EQ(encode(xdr_tbs_rolemap_acl_h_t, &no_map), "00000000" "ffffffff");

    tbs_acl_permission_set_t set = 0x4002000;
    EXPECT_EQ(encode(xdr_tbs_acl_permission_set_t, &set), "04002000");

    // Decoding gives records that encode to the same bytes; the free operation releases them.
    EXPECT_EQ(round_trip_hex(xdr_tbs_sid_acl_id_t, kIdHex), kIdHex);
    EXPECT_EQ(round_trip_hex(xdr_tbs_sid_acl_h_t, acl_hex), acl_hex);
    EXPECT_EQ(round_trip_hex(xdr_tbs_sid_acl_h_t, "ffffffff"), "ffffffff");
    EXPECT_EQ(round_trip_hex(xdr_tbs_sid_acl_h_t, "00000000"), "00000000");
    EXPECT_EQ(round_trip_hex(xdr_tbs_sid_acl_fragment_t, "00000002" + acl_hex), "00000002" + acl_hex);
    EXPECT_EQ(round_trip_hex(xdr_tbs_rolemap_acl_h_t, map_hex), map_hex);
    // A null map decodes without keeping the policy word, so it encodes again with the policy as
    // zero.
    EXPECT_EQ(round_trip_hex(xdr_tbs_rolemap_acl_h_t, "00000005" "ffffffff"), "00000000" "ffffffff");

    tbs_sid_acl_h_t decoded = nullptr;
    ASSERT_TRUE(decode(xdr_tbs_sid_acl_h_t, acl_hex, &decoded));
    Acl owned(decoded);
    // The decoded ACL compares equal (nonzero) to the one that produced the bytes.
    EXPECT_NE(tbs_sid_acl_cmp_acl(owned.handle, acl.handle), 0);
}

TEST(AclXdr, DecodersRefuseOversizedOrShortInput) {
    // Length words for the domain and role-name cases, each followed by that many bytes of filler,
    // one set over the cap.
    const std::string hex_256 = "00000100";
    const std::string entry_hex = kIdHex + "00000001";
    struct Case {
        const char *what;
        std::string hex;
    } sid_acl_cases[] = {
        {"count above the cap", "00001001"},
        {"count beyond the data", "00000002" + entry_hex},
        {"domain above its cap", "00000001" "00000001" + hex_256 + std::string(512, '6') + "00000000" + kSidHex + "00000001"},
        {"truncated identity", "00000001" + kIdHex.substr(0, 40)},
    };
    // Every refusal must also leave the output null, so a failed decode never hands back a
    // half-built ACL.
    for (const auto &c : sid_acl_cases) {
        tbs_sid_acl_h_t acl = nullptr;
        EXPECT_FALSE(decode(xdr_tbs_sid_acl_h_t, c.hex, &acl)) << c.what;
        EXPECT_EQ(acl, nullptr) << c.what;
    }

    tbs_rolemap_acl_h_t map = nullptr;
    EXPECT_FALSE(decode(xdr_tbs_rolemap_acl_h_t, std::string("00000000" "00001001"), &map));
    EXPECT_FALSE(decode(xdr_tbs_rolemap_acl_h_t, "00000000" "00000001" "00000101" + std::string(520, '6'), &map));
    EXPECT_EQ(map, nullptr);

    tbs_sid_acl_fragment_t fragment{};
    EXPECT_FALSE(decode(xdr_tbs_sid_acl_fragment_t, std::string("00000000" "00001001"), &fragment));
    // The fragment's entries stay null after the refused count.
    EXPECT_EQ(fragment.entries, nullptr);

    // An ACL over the cap does not encode either.
    std::vector<tbs_sid_acl_entry_t> many(TBS_SID_ACL_MAX_ENTRIES + 1, tbs_sid_acl_entry_t{everyone(), 0});
    // The oversized ACL lives on the stack and is never freed. The encode helper returns "FAIL"
    // when encoding is refused.
    tbs_sid_acl_t oversized{static_cast<uint32_t>(many.size()), many.data()};
    tbs_sid_acl_h_t handle = &oversized;
    EXPECT_EQ(encode(xdr_tbs_sid_acl_h_t, &handle), "FAIL");
}

}  // namespace
