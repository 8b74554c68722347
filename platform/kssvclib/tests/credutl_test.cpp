/*
 * Tests the binary SID type and the credentials built from it. It covers text parsing and
 * formatting, the byte layout, the nobody and don't-care constants, equality, and reading the
 * process's own credentials. It also covers the fixed 32-slot "flat" credentials and the
 * heap-backed "whole" credentials (copy, compare, free and conversion between them), the privilege
 * check driven by host configuration under `HELVANE_HOME`, the XDR wire layouts, and group-list
 * edits.
 */
#include "kssvclib/credutl.h"

#include <grp.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

// `xdr_free` takes the generic `xdrproc_t` type, so typed encoder functions are cast to it.
template <typename F>
xdrproc_t proc(F *function) {
    return reinterpret_cast<xdrproc_t>(function);
}

// On a parse failure the test is marked failed, and the zeroed SID is still returned.
credutl_sid_t sid_of(const char *text) {
    credutl_sid_t sid{};
    EXPECT_EQ(credutl_str_to_sid(text, &sid), TBS_ST_OK) << text;
    return sid;
}

std::string text_of(const credutl_sid_t &sid) {
    char buffer[CREDUTL_SID_STR_SIZE];
    EXPECT_EQ(credutl_sid_to_str(&sid, buffer, sizeof buffer), TBS_ST_OK);
    return buffer;
}

// Whole credentials for user/group ids with further group ids; freed by the caller.
credutl_whole_credentials_t whole(uid_t uid, gid_t gid, const std::vector<gid_t> &groups) {
    credutl_whole_credentials_t credentials{};
    credutl_uid_to_sid(uid, &credentials.user);
    credutl_gid_to_sid(gid, &credentials.group);
    std::vector<credutl_sid_t> sids(groups.size());
    for (size_t i = 0; i < groups.size(); ++i) {
        credutl_gid_to_sid(groups[i], &sids[i]);
    }
    // `view` borrows the local `sids` vector; copying into `credentials` gives the result its own
    // group array, so it stays valid after `sids` is destroyed.
    credutl_whole_credentials_t view{credentials.user, credentials.group, static_cast<uint32_t>(sids.size()),
                                     sids.data()};
    EXPECT_EQ(credutl_copy_whole_credentials(&view, &credentials), TBS_ST_OK);
    return credentials;
}

// The last text uses the largest accepted authority, 281474976710655 (2^48−1), the largest
// sub-authority, 4294967295 (2^32−1), and six sub-authorities.
TEST(CredutlTest, SidTextRoundTrips) {
    const char *const texts[] = {"S-1-22-1-1000", "S-1-22-2-0", "S-1-0-0", "S-1-5-21-1-2-3-4",
                                 "S-1-281474976710655-4294967295-0-0-0-0-4294967295"};
    for (const char *text : texts) {
        SCOPED_TRACE(text);
        EXPECT_EQ(text_of(sid_of(text)), text);
    }
}

TEST(CredutlTest, RefusesMalformedSidText) {
    // Refused: a missing sub-authority, a revision other than 1, lowercase 's', empty fields, 2^32
    // as a sub-authority, 2^48 as the authority, seven sub-authorities, a sign, surrounding spaces
    // and hex digits.
    const char *const texts[] = {"",
                                 "S-1-22",
                                 "S-2-22-1-5",
                                 "s-1-22-1-5",
                                 "S-1-22-1-",
                                 "S-1-22--1",
                                 "S-1-22-1-4294967296",
                                 "S-1-281474976710656-1",
                                 "S-1-1-1-1-1-1-1-1-1",
                                 "S-1-22-1-+5",
                                 " S-1-22-1-5",
                                 "S-1-22-1-5 ",
                                 "S-1-22-1-0x10"};
    for (const char *text : texts) {
        SCOPED_TRACE(text);
        // The output starts as nobody, so the test can check that a refusal leaves it untouched.
        credutl_sid_t sid = CREDUTL_SID_NOBODY;
        EXPECT_EQ(credutl_str_to_sid(text, &sid), TBS_ST_INVALID_ARG);
        EXPECT_TRUE(credutl_sid_eq(&sid, &CREDUTL_SID_NOBODY)) << "out is untouched";
    }
}

TEST(CredutlTest, SidByteLayout) {
    credutl_sid_t sid{};
    credutl_uid_to_sid(1000, &sid);
    // The layout is revision 1, a sub-authority count of 2, a six-byte big-endian authority 22,
    // then each sub-authority as 4 little-endian bytes: 1, then 1000 = 0x03E8 stored as E8 03. All
    // later bytes are zero.
    const Bytes expected = {1, 2, 0, 0, 0, 0, 0, 22, 1, 0, 0, 0, 0xE8, 0x03, 0, 0};
    EXPECT_EQ(Bytes(sid.bytes, sid.bytes + expected.size()), expected);
    for (size_t i = expected.size(); i < CREDUTL_SID_SIZE; ++i) {
        EXPECT_EQ(sid.bytes[i], 0) << i;
    }
    EXPECT_EQ(text_of(sid), "S-1-22-1-1000");
    credutl_gid_to_sid(1000, &sid);
    EXPECT_EQ(text_of(sid), "S-1-22-2-1000");
}

TEST(CredutlTest, SidToStrChecksTheSidAndTheBuffer) {
    char small[10];
    // "S-1-22-1-65534" has 14 characters and needs 15 bytes with its terminator, so 10 bytes is
    // too small and a buffer of exactly that size fits.
    EXPECT_EQ(credutl_sid_to_str(&CREDUTL_SID_NOBODY, small, sizeof small), TBS_ST_NAME_TOO_LONG);
    char exact[sizeof "S-1-22-1-65534"];
    EXPECT_EQ(credutl_sid_to_str(&CREDUTL_SID_NOBODY, exact, sizeof exact), TBS_ST_OK);
    const credutl_sid_t invalid{};
    char buffer[CREDUTL_SID_STR_SIZE];
    EXPECT_EQ(credutl_sid_to_str(&invalid, buffer, sizeof buffer), TBS_ST_INVALID_ARG);
    credutl_sid_t seven = CREDUTL_SID_NOBODY;
    // Byte 1 is the sub-authority count; 7 is more than the six that text parsing accepts, so
    // formatting refuses it.
    seven.bytes[1] = 7;
    EXPECT_EQ(credutl_sid_to_str(&seven, buffer, sizeof buffer), TBS_ST_INVALID_ARG);
}

// Nobody is uid or gid 65534 under the S-1-22 authority. Don't-care (S-1-0-0) counts as set but
// not usable, and a zeroed SID is neither.
TEST(CredutlTest, NobodyAndDontCareValues) {
    EXPECT_EQ(text_of(CREDUTL_SID_NOBODY), "S-1-22-1-65534");
    EXPECT_EQ(text_of(CREDUTL_SID_NOBODY_GROUP), "S-1-22-2-65534");
    EXPECT_EQ(text_of(CREDUTL_SID_DONTCARE), "S-1-0-0");

    const credutl_sid_t invalid{};
    struct Case {
        const char *name;
        const credutl_sid_t *sid;
        int set;
        int usable;
    };
    const Case cases[] = {
        {"nobody", &CREDUTL_SID_NOBODY, 1, 1},
        {"nobody group", &CREDUTL_SID_NOBODY_GROUP, 1, 1},
        {"don't care", &CREDUTL_SID_DONTCARE, 1, 0},
        {"zeroed", &invalid, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(credutl_sid_is_set(c.sid), c.set);
        EXPECT_EQ(credutl_sid_is_usable(c.sid), c.usable);
    }
    EXPECT_FALSE(credutl_sid_eq(&CREDUTL_SID_NOBODY, &CREDUTL_SID_NOBODY_GROUP));
}

// Equality only covers 8 + 4 × count bytes. With two sub-authorities that is indexes 0–15, so
// bytes 20 and 33 are ignored, while flipping byte 15 or adding a third sub-authority makes the
// SIDs differ.
TEST(CredutlTest, SidEqualityCoversOnlyTheUsedLength) {
    credutl_sid_t a = sid_of("S-1-22-1-5");
    credutl_sid_t b = a;
    b.bytes[20] = 0x55; // past the two sub-authorities in use
    b.bytes[33] = 0x01;
    EXPECT_TRUE(credutl_sid_eq(&a, &b));
    const credutl_sid_t longer = sid_of("S-1-22-1-5-0");
    EXPECT_FALSE(credutl_sid_eq(&a, &longer));
    b = a;
    b.bytes[15] ^= 1;
    EXPECT_FALSE(credutl_sid_eq(&a, &b));
}

TEST(CredutlTest, ProcessCredentials) {
    credutl_sid_t user{};
    credutl_sid_t group{};
    credutl_uid_to_sid(geteuid(), &user);
    credutl_gid_to_sid(getegid(), &group);

    credutl_sid_t usid{};
    ASSERT_EQ(credutl_getusid(5, 0, &usid), TBS_ST_OK);
    EXPECT_TRUE(credutl_sid_eq(&usid, &user));

    credutl_sid_credentials_t flat{};
    ASSERT_EQ(credutl_get_sid_credentials(&flat), TBS_ST_OK);
    EXPECT_TRUE(credutl_sid_eq(&flat.user, &user));
    EXPECT_TRUE(credutl_sid_eq(&flat.group, &group));
    // The flat form has 32 group slots, so it never reports more groups than that.
    EXPECT_LE(flat.group_count, 32u);
    EXPECT_TRUE(credutl_has_user_sid(&flat, &user));
    EXPECT_TRUE(credutl_has_group_sid(&flat, &group));

    credutl_whole_credentials_t plain{};
    credutl_whole_credentials_t complete{};
    ASSERT_EQ(credutl_get_whole_credentials(&plain), TBS_ST_OK);
    ASSERT_EQ(credutl_get_complete_whole_credentials(&complete), TBS_ST_OK);
    // The complete list is the primary group followed by the plain list, and the plain list never
    // contains the primary group.
    ASSERT_EQ(complete.group_count, plain.group_count + 1);
    EXPECT_TRUE(credutl_sid_eq(&complete.groups[0], &group)) << "the primary group leads the complete list";
    for (uint32_t i = 0; i < plain.group_count; ++i) {
        EXPECT_FALSE(credutl_sid_eq(&plain.groups[i], &group));
        EXPECT_TRUE(credutl_sid_eq(&plain.groups[i], &complete.groups[i + 1]));
    }
    EXPECT_TRUE(credutl_has_user(&plain, &user));
    credutl_free_whole_credentials(&plain);
    credutl_free_whole_credentials(&complete);
    // Freeing sets the array to nullptr and the count to 0.
    EXPECT_EQ(complete.groups, nullptr);
    EXPECT_EQ(complete.group_count, 0u);
}

TEST(CredutlTest, WholeCredentialsCopyCompareFree) {
    credutl_whole_credentials_t original = whole(1000, 100, {10, 20, 30});
    credutl_whole_credentials_t copy{};
    ASSERT_EQ(credutl_copy_whole_credentials(&original, &copy), TBS_ST_OK);
    // A copy gets its own group array, so changing it below leaves the original unchanged.
    EXPECT_NE(copy.groups, original.groups);
    EXPECT_EQ(credutl_compare_whole_credentials(&original, &copy), 0);

    // After this, `copy.groups[2]` is gid 31 instead of 30, so the group lists differ.
    credutl_gid_to_sid(31, &copy.groups[2]);
    EXPECT_NE(credutl_compare_whole_credentials(&original, &copy), 0);
    credutl_free_whole_credentials(&copy);

    credutl_whole_credentials_t fewer = whole(1000, 100, {10, 20});
    EXPECT_NE(credutl_compare_whole_credentials(&original, &fewer), 0);
    credutl_whole_credentials_t other_user = whole(1001, 100, {10, 20, 30});
    EXPECT_NE(credutl_compare_whole_credentials(&original, &other_user), 0);

    credutl_whole_credentials_t empty = whole(1000, 100, {});
    credutl_whole_credentials_t empty_copy{};
    ASSERT_EQ(credutl_copy_whole_credentials(&empty, &empty_copy), TBS_ST_OK);
    // Copying zero groups gives a null array, and two such empty credentials still compare equal.
    EXPECT_EQ(empty_copy.groups, nullptr);
    EXPECT_EQ(credutl_compare_whole_credentials(&empty, &empty_copy), 0);

    for (credutl_whole_credentials_t *c : {&original, &fewer, &other_user, &empty, &empty_copy}) {
        credutl_free_whole_credentials(c);
    }
    credutl_free_whole_credentials(&original); // freeing twice is harmless
}

TEST(CredutlTest, ConversionsBetweenFlatAndWhole) {
    std::vector<gid_t> many;
    for (gid_t gid = 1; gid <= 40; ++gid) {
        many.push_back(gid);
    }
    // Builds 40 supplementary groups (gids 1–40) so the conversion to the 32-slot flat form has to
    // drop some.
    credutl_whole_credentials_t large = whole(7, 8, many);
    credutl_sid_credentials_t flat{};
    ASSERT_EQ(credutl_whole_credentials_to_sid(&large, 1, &flat), TBS_ST_OK);
    // Only the first 32 groups fit: slot 31 is gid 32, and gid 33 onward is dropped.
    EXPECT_EQ(flat.group_count, 32u);
    EXPECT_TRUE(credutl_sid_eq(&flat.groups[31], &large.groups[31]));
    credutl_sid_t group33{};
    credutl_gid_to_sid(33, &group33);
    EXPECT_FALSE(credutl_has_group_sid(&flat, &group33));
    EXPECT_TRUE(credutl_has_group_whole(&large, &group33)) << "whole credentials keep every group";
    credutl_sid_t group8{};
    credutl_gid_to_sid(8, &group8);
    EXPECT_TRUE(credutl_has_group_sid(&flat, &group8)) << "the primary group counts";
    EXPECT_TRUE(credutl_has_group_whole(&large, &group8));
    credutl_sid_t group41{};
    credutl_gid_to_sid(41, &group41);
    EXPECT_FALSE(credutl_has_group_whole(&large, &group41));
    // Null credentials contain no group at all.
    EXPECT_FALSE(credutl_has_group_whole(nullptr, &group8));

    credutl_whole_credentials_t back{};
    ASSERT_EQ(credutl_sid_credentials_to_whole(&flat, &back), TBS_ST_OK);
    EXPECT_EQ(back.group_count, 32u);
    EXPECT_TRUE(credutl_sid_eq(&back.user, &large.user));
    credutl_free_whole_credentials(&back);

    // A count above the 32 slots is refused when converting, and the membership check stops at the
    // slots instead of trusting the count.
    flat.group_count = 33;
    EXPECT_EQ(credutl_sid_credentials_to_whole(&flat, &back), TBS_ST_INVALID_ARG);
    EXPECT_FALSE(credutl_has_group_sid(&flat, &group33)) << "a bad count never reads past the slots";
    credutl_free_whole_credentials(&large);
}

// Each test gets its own temporary home, named after the pid and the test name, exported as
// `HELVANE_HOME`. TearDown resets the privilege override to -1, restores or removes the previous
// `HELVANE_HOME` and deletes the directory, so no test sees another's configuration.
class PrivilegeTest : public ::testing::Test {
  protected:
    void SetUp() override {
        home_ = std::filesystem::temp_directory_path() /
                ("credutl_home_" + std::to_string(getpid()) + "_" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(home_ / "config");
        const char *old = std::getenv("HELVANE_HOME");
        had_home_ = old != nullptr;
        if (had_home_) {
            old_home_ = old;
        }
        setenv("HELVANE_HOME", home_.c_str(), 1);
    }
    void TearDown() override {
        credutl_set_privileged_override(-1);
        if (had_home_) {
            setenv("HELVANE_HOME", old_home_.c_str(), 1);
        } else {
            unsetenv("HELVANE_HOME");
        }
        std::filesystem::remove_all(home_);
    }
    // The temporary stream is closed at the end of the statement, so the file is complete before
    // the next check reads it.
    void write_host_config(const std::string &text) { std::ofstream(home_ / "config" / "host") << text; }

    std::filesystem::path home_;
    bool had_home_ = false;
    std::string old_home_;
};

// uid 0 is privileged without any configuration. Otherwise a user is privileged only when
// `admin_group` names an existing group (here the group of gid 0) that is the user's primary or
// supplementary group. Override 1 or 0 forces the answer even for root or null; -1 returns to the
// normal check.
TEST_F(PrivilegeTest, RootOrAdministratorsGroupMember) {
    const struct group *root_group = getgrgid(0);
    ASSERT_NE(root_group, nullptr);
    const std::string admin_name = root_group->gr_name;

    credutl_whole_credentials_t root = whole(0, 5000, {});
    credutl_whole_credentials_t member = whole(1000, 1000, {0});
    credutl_whole_credentials_t primary_member = whole(1000, 0, {});
    credutl_whole_credentials_t outsider = whole(1000, 1000, {5000});

    EXPECT_TRUE(credutl_is_privileged(&root));
    EXPECT_FALSE(credutl_is_privileged(&member)) << "no administrators group configured";

    write_host_config("domain=example\nadmin_group=" + admin_name + "\n");
    EXPECT_TRUE(credutl_is_privileged(&member));
    EXPECT_TRUE(credutl_is_privileged(&primary_member));
    EXPECT_FALSE(credutl_is_privileged(&outsider));

    write_host_config("admin_group=no-such-group-here\n");
    EXPECT_FALSE(credutl_is_privileged(&member));

    credutl_set_privileged_override(1);
    EXPECT_TRUE(credutl_is_privileged(&outsider));
    credutl_set_privileged_override(0);
    EXPECT_FALSE(credutl_is_privileged(&root));
    EXPECT_FALSE(credutl_is_privileged(nullptr));
    credutl_set_privileged_override(-1);
    // With null the process itself is judged. The configured group does not exist at this point,
    // so the answer follows whether the effective uid is 0.
    EXPECT_EQ(credutl_is_privileged(nullptr), geteuid() == 0 ? 1 : 0);

    for (credutl_whole_credentials_t *c : {&root, &member, &primary_member, &outsider}) {
        credutl_free_whole_credentials(c);
    }
}

// Encoders over a growable stream.
template <typename T>
Bytes encode(bool_t (*encoder)(XDR *, T *), T *value, bool *ok) {
    // `ok` records the encoder's result, and whatever bytes were written are returned either way.
    // The stream is destroyed before its `XDR` handle is deleted.
    XDR *xdrs = ks_xdr_new();
    xdrstg_create(xdrs, 64);
    *ok = encoder(xdrs, value) != 0;
    u_int length = 0;
    const char *bytes = xdrstg_bytes(xdrs, &length);
    Bytes out(bytes, bytes + length);
    xdrstg_destroy(xdrs);
    ks_xdr_delete(xdrs);
    return out;
}

template <typename T>
bool decode(bool_t (*decoder)(XDR *, T *), const Bytes &bytes, T *value) {
    XDR *xdrs = ks_xdr_new();
    // Decodes straight from the given bytes; a short buffer makes the decoder fail.
    xdrstg_create_decode_buf(xdrs, reinterpret_cast<const char *>(bytes.data()), static_cast<u_int>(bytes.size()));
    const bool ok = decoder(xdrs, value) != 0;
    xdrstg_destroy(xdrs);
    ks_xdr_delete(xdrs);
    return ok;
}

// On the wire a SID is its `CREDUTL_SID_SIZE` bytes followed by zero padding up to 36 bytes.
Bytes wire_sid(const char *text) {
    const credutl_sid_t sid = sid_of(text);
    Bytes bytes(sid.bytes, sid.bytes + CREDUTL_SID_SIZE);
    bytes.resize(36, 0);
    return bytes;
}

// One 32-bit XDR word, most significant byte first.
Bytes word(uint32_t value) {
    return {static_cast<unsigned char>(value >> 24), static_cast<unsigned char>(value >> 16),
            static_cast<unsigned char>(value >> 8), static_cast<unsigned char>(value)};
}

Bytes join(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes &part : parts) {
        out.insert(out.end(), part.begin(), part.end());
    }
    return out;
}

// The flat form is sent as user (36 bytes), group (36), a count word (4), then all 32 slots of 36
// bytes each, 1228 bytes in total. Slots beyond the count go out as zeros whatever they hold, and
// decoding zeroes them over the 0x77 fill. Byte 72 + 3 is the low byte of the count word, and 33
// is refused in both directions.
TEST(CredutlXdrTest, SidCredentialsSendAllThirtyTwoSlots) {
    credutl_sid_credentials_t flat{};
    flat.user = sid_of("S-1-22-1-1000");
    flat.group = sid_of("S-1-22-2-100");
    flat.group_count = 1;
    flat.groups[0] = sid_of("S-1-22-2-10");
    std::memset(&flat.groups[1], 0x5A, sizeof flat.groups[1]); // stale slot content stays home

    bool ok = false;
    const Bytes bytes = encode(xdr_credutl_sid_credentials_t, &flat, &ok);
    ASSERT_TRUE(ok);
    Bytes expected = join({wire_sid("S-1-22-1-1000"), wire_sid("S-1-22-2-100"), word(1), wire_sid("S-1-22-2-10")});
    expected.resize(36 + 36 + 4 + 32 * 36, 0);
    EXPECT_EQ(bytes, expected);

    credutl_sid_credentials_t decoded;
    std::memset(&decoded, 0x77, sizeof decoded);
    ASSERT_TRUE(decode(xdr_credutl_sid_credentials_t, bytes, &decoded));
    EXPECT_EQ(decoded.group_count, 1u);
    EXPECT_TRUE(credutl_sid_eq(&decoded.groups[0], &flat.groups[0]));
    const credutl_sid_t zero{};
    EXPECT_EQ(std::memcmp(&decoded.groups[1], &zero, sizeof zero), 0);

    Bytes too_many = bytes;
    too_many[72 + 3] = 33;
    EXPECT_FALSE(decode(xdr_credutl_sid_credentials_t, too_many, &decoded));
    flat.group_count = 33;
    encode(xdr_credutl_sid_credentials_t, &flat, &ok);
    EXPECT_FALSE(ok);
}

// The whole form sends user, group, a count word, then only that many SIDs. Decoding allocates the
// group array, and `xdr_free` releases it and sets the pointer to nullptr.
TEST(CredutlXdrTest, WholeCredentialsTravelAsABoundedArray) {
    credutl_whole_credentials_t credentials = whole(1000, 100, {10, 20});
    bool ok = false;
    const Bytes bytes = encode(xdr_credutl_whole_credentials_t, &credentials, &ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(bytes, join({wire_sid("S-1-22-1-1000"), wire_sid("S-1-22-2-100"), word(2), wire_sid("S-1-22-2-10"),
                           wire_sid("S-1-22-2-20")}));

    credutl_whole_credentials_t decoded{};
    ASSERT_TRUE(decode(xdr_credutl_whole_credentials_t, bytes, &decoded));
    EXPECT_EQ(credutl_compare_whole_credentials(&credentials, &decoded), 0);
    xdr_free(proc(xdr_credutl_whole_credentials_t), &decoded);
    EXPECT_EQ(decoded.groups, nullptr);

    // Counts of 4097 and 0xFFFFFFFF are refused from the count word alone, with no array left
    // behind and the count kept at 0.
    for (uint32_t count : {4097u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(count);
        Bytes oversized(bytes.begin(), bytes.begin() + 72);
        const Bytes count_word = word(count);
        oversized.insert(oversized.end(), count_word.begin(), count_word.end());
        credutl_whole_credentials_t refused{};
        EXPECT_FALSE(decode(xdr_credutl_whole_credentials_t, oversized, &refused));
        EXPECT_EQ(refused.groups, nullptr);
        EXPECT_EQ(refused.group_count, 0u);
    }

    // A truncated array leaves what was allocated to the free operation.
    Bytes truncated(bytes.begin(), bytes.end() - 20);
    credutl_whole_credentials_t partial{};
    EXPECT_FALSE(decode(xdr_credutl_whole_credentials_t, truncated, &partial));
    xdr_free(proc(xdr_credutl_whole_credentials_t), &partial);
    credutl_free_whole_credentials(&credentials);
}

// The nobody group (65534) is removed wherever it appears, as is the "users" group if this host
// has one. The remaining groups keep their order, the freed slot is cleared, the primary group is
// left alone even when it is 65534, and null is accepted.
TEST(CredutlTest, WellKnownGroupsAreDroppedInOrder) {
    credutl_sid_credentials_t credentials{};
    credutl_uid_to_sid(1000, &credentials.user);
    credutl_gid_to_sid(65534, &credentials.group);
    const gid_t groups[] = {10, 65534, 20, 65534};
    for (gid_t gid : groups) credutl_gid_to_sid(gid, &credentials.groups[credentials.group_count++]);
    const struct group *users = getgrnam("users");
    if (users != nullptr) credutl_gid_to_sid(users->gr_gid, &credentials.groups[credentials.group_count++]);
    credutl_remove_well_known_groups(&credentials);
    ASSERT_EQ(credentials.group_count, 2u);
    credutl_sid_t expected{};
    credutl_gid_to_sid(10, &expected);
    EXPECT_TRUE(credutl_sid_eq(&credentials.groups[0], &expected));
    credutl_gid_to_sid(20, &expected);
    EXPECT_TRUE(credutl_sid_eq(&credentials.groups[1], &expected));
    EXPECT_FALSE(credutl_sid_is_set(&credentials.groups[2]));
    credutl_gid_to_sid(65534, &expected);
    EXPECT_TRUE(credutl_sid_eq(&credentials.group, &expected)) << "the primary group stays";
    credutl_remove_well_known_groups(nullptr);
}

// Adding a SID that is already listed and removing one that is not both succeed without changing
// the list. Don't-care and a null owner are refused. Once all `CREDUTL_MAX_SID_GROUPS` slots are
// full, adding a new group fails.
TEST(CredutlTest, GroupListEdits) {
    credutl_sid_credentials_t owner{};
    owner.user = sid_of("S-1-22-1-10");
    owner.group = sid_of("S-1-22-2-10");
    const credutl_sid_t a = sid_of("S-1-22-2-1");
    const credutl_sid_t b = sid_of("S-1-22-2-2");
    ASSERT_EQ(credutl_add_group_sid_to_group_list(&owner, &a), TBS_ST_OK);
    ASSERT_EQ(credutl_add_group_sid_to_group_list(&owner, &b), TBS_ST_OK);
    ASSERT_EQ(credutl_add_group_sid_to_group_list(&owner, &a), TBS_ST_OK);  // not twice
    ASSERT_EQ(owner.group_count, 2u);
    ASSERT_EQ(credutl_remove_group_sid_from_group_list(&owner, &a), TBS_ST_OK);
    ASSERT_EQ(credutl_remove_group_sid_from_group_list(&owner, &a), TBS_ST_OK);  // not listed
    ASSERT_EQ(owner.group_count, 1u);
    EXPECT_EQ(text_of(owner.groups[0]), "S-1-22-2-2");
    EXPECT_EQ(credutl_add_group_sid_to_group_list(&owner, &CREDUTL_SID_DONTCARE), TBS_ST_INVALID_ARG);
    EXPECT_EQ(credutl_add_group_sid_to_group_list(nullptr, &a), TBS_ST_INVALID_ARG);
    // Fills the remaining slots with distinct gids from 100 upward.
    for (int i = 0; owner.group_count < CREDUTL_MAX_SID_GROUPS; ++i) {
        const credutl_sid_t group = sid_of(("S-1-22-2-" + std::to_string(100 + i)).c_str());
        ASSERT_EQ(credutl_add_group_sid_to_group_list(&owner, &group), TBS_ST_OK);
    }
    // `a` was removed earlier, so this is a new group rather than a duplicate, and it fails only
    // because the list is full.
    EXPECT_EQ(credutl_add_group_sid_to_group_list(&owner, &a), TBS_ST_FAILED);
    EXPECT_EQ(owner.group_count, 32u);
}

}  // namespace
