// Selectors: building, texts, comparison, hashing and replica location through the registry.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "fkinfo/fkinfo_selector.h"
#include "fkinfo_test_util.h"
#include "tbssvclib/tbs_ids.h"

namespace {

using fkinfo_test::CapturedOutput;

tbs_oid_t oid(unsigned char fill) {
    tbs_oid_t id;
    std::memset(id.bytes, fill, sizeof id.bytes);
    return id;
}

fkinfo_selector_t vob_selector(unsigned char replica, unsigned char vob) {
    fkinfo_selector_t s{};
    const tbs_oid_t replica_oid = oid(replica);
    const tbs_oid_t vob_oid = oid(vob);
    EXPECT_EQ(TBS_ST_OK, fkinfo_new_vob_selector(&replica_oid, &vob_oid, &s));
    return s;
}

fkinfo_selector_t bb_selector(const char *family, const char *clan, const char *replica_set,
                              const char *uuid_text = "6f1c2a4e-8e1f-4c55-9a2e-0c6d1e5f7a10") {
    fkinfo_selector_t s{};
    EXPECT_EQ(TBS_ST_OK, fkinfo_new_bb_selector(family, clan, replica_set, uuid_text, &s));
    return s;
}

std::string id_text(unsigned char fill) {
    const tbs_oid_t id = oid(fill);
    char text[TBS_ID_STR_SIZE];
    return tbs_oid_to_str(&id, text);
}

// Names of 255 bytes and identifier texts of 50 bytes are the largest accepted, and each one byte
// longer fails with TBS_ST_FAILED. A null or empty text is refused with TBS_ST_INVALID_ARG
// instead, so the two kinds of refusal can be told apart.
TEST(FkinfoSelector, BuildingRefusesMissingAndOversizedTexts) {
    const std::string name_255(255, 'x');
    struct Case {
        const char *what;
        const char *family, *clan, *replica_set, *uuid_text;
        tbs_status_t status;
    };
    const std::string uuid_50(50, 'u');
    const std::string uuid_51(51, 'u');
    const std::string name_256(256, 'x');
    const Case cases[] = {
        {"largest texts", name_255.c_str(), name_255.c_str(), name_255.c_str(), uuid_50.c_str(), TBS_ST_OK},
        {"null family", nullptr, "c", "s", "u", TBS_ST_INVALID_ARG},
        {"empty clan", "f", "", "s", "u", TBS_ST_INVALID_ARG},
        {"empty identifier text", "f", "c", "s", "", TBS_ST_INVALID_ARG},
        {"family of 256 bytes", name_256.c_str(), "c", "s", "u", TBS_ST_FAILED},
        {"replica set of 256 bytes", "f", "c", name_256.c_str(), "u", TBS_ST_FAILED},
        {"identifier text of 51 bytes", "f", "c", "s", uuid_51.c_str(), TBS_ST_FAILED},
    };
    for (const Case &c : cases) {
        CapturedOutput output;
        // The target starts out as a valid VOB selector, so any partial write by a refused build
        // would show up as a byte difference in the memcmp check below.
        fkinfo_selector_t s = vob_selector(1, 2);
        const fkinfo_selector_t before = s;
        EXPECT_EQ(c.status, fkinfo_new_bb_selector(c.family, c.clan, c.replica_set, c.uuid_text, &s)) << c.what;
        if (c.status == TBS_ST_OK) {
            EXPECT_EQ(FKINFO_COMPONENT_BB, s.type);
            EXPECT_STREQ(c.replica_set, s.u.bb.replica_set);
            continue;
        }
        // A refused build must leave the caller's selector exactly as it was, and must print an
        // error that names the refusing function.
        EXPECT_EQ(0, std::memcmp(&before, &s, sizeof s)) << c.what << ": output changed";
        EXPECT_NE(std::string::npos, output.text().find("fkinfo_new_bb_selector")) << output.text();

        // A replica set selector has no family to refuse.
        const bool family_at_fault = c.family == nullptr || std::strlen(c.family) >= FKINFO_NAME_SIZE;
        fkinfo_replica_set_selector_t set{};
        EXPECT_EQ(family_at_fault ? TBS_ST_OK : c.status,
                  fkinfo_new_replica_set_selector(c.clan, c.replica_set, c.uuid_text, &set))
            << c.what;
    }
    // The VOB builder refuses null arguments outright rather than reading through them.
    EXPECT_EQ(TBS_ST_INVALID_ARG, fkinfo_new_vob_selector(nullptr, nullptr, nullptr));
}

TEST(FkinfoSelector, NullSelector) {
    fkinfo_selector_t s = bb_selector("f", "c", "s");
    // Nullifying zeroes the whole struct, and a nullptr selector is treated as null too: it is
    // reported as null and has type 0.
    fkinfo_selector_nullify(&s);
    const fkinfo_selector_t zero{};
    EXPECT_EQ(0, std::memcmp(&zero, &s, sizeof s));
    EXPECT_EQ(1, fkinfo_selector_is_null(&s));
    EXPECT_EQ(1, fkinfo_selector_is_null(nullptr));
    EXPECT_EQ(0, fkinfo_get_selector_type(&s));
    EXPECT_EQ(0, fkinfo_get_selector_type(nullptr));

    CapturedOutput output;
    tbs_oid_t id{};
    // Any conversion of a null selector is refused with an invalid-argument message in the
    // program's error format. Text conversion returns nullptr and hashing gives 0 rather than
    // failing.
    EXPECT_EQ(TBS_ST_INVALID_ARG, fkinfo_selector_to_vob_oid(&s, &id));
    EXPECT_EQ("fktest: Error: Invalid argument passed to \"fkinfo_selector_to_vob_oid\".\n", output.text());

    char buffer[FKINFO_TEXT_SIZE];
    EXPECT_EQ(nullptr, fkinfo_selector_to_str(&s, buffer));
    EXPECT_EQ(0u, fkinfo_selector_to_family_hash(&s));
}

TEST(FkinfoSelector, FieldsAndTexts) {
    const fkinfo_selector_t vob = vob_selector(0xAA, 0xBB);
    const fkinfo_selector_t bb = bb_selector("fam", "clan", "set");
    char buffer[FKINFO_TEXT_SIZE];

    // A VOB selector's full text is the VOB (family) identifier first, then a dot, then the
    // replica identifier. Its family dstr form is the bare hex: sixteen 0xBB bytes give 32 'b'
    // characters.
    EXPECT_STREQ((id_text(0xBB) + "." + id_text(0xAA)).c_str(), fkinfo_selector_to_str(&vob, buffer));
    EXPECT_STREQ(id_text(0xBB).c_str(), fkinfo_selector_to_family_str(&vob, buffer));
    EXPECT_STREQ(std::string(32, 'b').c_str(), fkinfo_selector_to_family_dstr(&vob, buffer));
    EXPECT_STREQ(id_text(0xAA).c_str(), fkinfo_selector_to_replica_str(&vob, buffer));
    EXPECT_STREQ("fam.clan.set", fkinfo_selector_to_str(&bb, buffer));
    EXPECT_STREQ("fam.clan", fkinfo_selector_to_family_str(&bb, buffer));
    EXPECT_STREQ("fam.clan", fkinfo_selector_to_family_dstr(&bb, buffer));
    EXPECT_STREQ("set", fkinfo_selector_to_replica_str(&bb, buffer));

    // The longest names still fit the text buffer.
    const std::string name_255(255, 'n');
    const fkinfo_selector_t longest = bb_selector(name_255.c_str(), name_255.c_str(), name_255.c_str());
    // Three 255-byte names plus two dots give 255*3+2 = 767 characters, which must still fit in
    // FKINFO_TEXT_SIZE.
    EXPECT_EQ(767u, std::strlen(fkinfo_selector_to_str(&longest, buffer)));

    tbs_oid_t replica{}, family{};
    // Output order is the replica identifier first, then the family identifier.
    EXPECT_EQ(TBS_ST_OK, fkinfo_selector_to_oids(&vob, &replica, &family));
    EXPECT_EQ(0, std::memcmp(oid(0xAA).bytes, replica.bytes, 16));
    EXPECT_EQ(0, std::memcmp(oid(0xBB).bytes, family.bytes, 16));

    char family_name[FKINFO_NAME_SIZE], clan[FKINFO_NAME_SIZE], set[FKINFO_NAME_SIZE], uuid_text[FKINFO_UUID_STR_SIZE];
    EXPECT_EQ(TBS_ST_OK, fkinfo_selector_to_bb_strs(&bb, family_name, clan, set, uuid_text));
    EXPECT_STREQ("fam", family_name);
    EXPECT_STREQ("clan", clan);
    EXPECT_STREQ("set", set);
    EXPECT_STREQ("6f1c2a4e-8e1f-4c55-9a2e-0c6d1e5f7a10", uuid_text);

    fkinfo_replica_set_selector_t replica_set{};
    EXPECT_EQ(TBS_ST_OK, fkinfo_selector_get_replica_set(&bb, &replica_set));
    // The replica set taken from a bb selector keeps only clan and set, so its text drops the
    // family.
    EXPECT_STREQ("clan.set", fkinfo_replica_set_selector_to_str(&replica_set, buffer));

    CapturedOutput output;
    // Accessors that belong to the other selector kind are refused rather than reading the wrong
    // union member.
    EXPECT_EQ(TBS_ST_INVALID_ARG, fkinfo_selector_to_bb_family_str(&vob, family_name));
    EXPECT_EQ(TBS_ST_INVALID_ARG, fkinfo_selector_to_replica_oid(&bb, &replica));
    EXPECT_NE(std::string::npos, output.text().find("fkinfo_selector_to_replica_oid")) << output.text();
}

TEST(FkinfoSelector, Comparisons) {
    const fkinfo_selector_t vob_a1 = vob_selector(1, 0xA0);
    const fkinfo_selector_t vob_a2 = vob_selector(2, 0xA0);
    const fkinfo_selector_t vob_b1 = vob_selector(1, 0xB0);
    const fkinfo_selector_t bb = bb_selector("fam", "clan x", "set");
    const fkinfo_selector_t bb_spaced = bb_selector("fam", " clan  x ", "se t");
    const fkinfo_selector_t bb_other_family = bb_selector("fan", "clan x", "set");
    const fkinfo_selector_t bb_other_clan = bb_selector("fam", "clan y", "set");
    const fkinfo_selector_t bb_other_set = bb_selector("fam", "clan x", "seu");
    const fkinfo_selector_t bb_other_uuid = bb_selector("fam", "clan x", "set", "6f1c2a4e-8e1f-4c55-9a2e-0c6d1e5f7a11");

    struct Case {
        const char *what;
        const fkinfo_selector_t *a, *b;
        int family, whole;
    };
    // The expectations cover several rules. VOB selectors sort before bb selectors. Family
    // comparison ignores the replica part. White space anywhere in a name is ignored, so "se t"
    // equals "set". The clan decides before the family, so "clan y" over "clan x" gives 1 even
    // though "fam" is below "fan". The identifier text counts in the whole comparison but not the
    // family one.
    const Case cases[] = {
        {"VOB against bb", &vob_a1, &bb, -1, -1},
        {"bb against VOB", &bb, &vob_a1, 1, 1},
        {"same VOB, other replica", &vob_a1, &vob_a2, 0, -1},
        {"other VOB", &vob_b1, &vob_a2, 1, 1},
        {"white space only", &bb, &bb_spaced, 0, 0},
        {"other family", &bb, &bb_other_family, -1, -1},
        {"clan before family", &bb_other_clan, &bb_other_family, 1, 1},
        {"other replica set", &bb, &bb_other_set, 0, -1},
        {"other identifier text", &bb_other_uuid, &bb, 0, 1},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(c.family, fkinfo_selector_family_cmp(c.a, c.b)) << c.what;
        EXPECT_EQ(c.whole, fkinfo_selector_cmp(c.a, c.b)) << c.what;
        EXPECT_EQ(c.whole == 0 ? 1 : 0, fkinfo_selector_eq(c.a, c.b)) << c.what;
        // Replica comparison is only defined inside one family; across families it reports
        // FKINFO_CMP_ERROR, as the check after the loop shows.
        if (c.family == 0) {
            EXPECT_EQ(c.whole, fkinfo_selector_replica_cmp(c.a, c.b)) << c.what;
        }
    }

    CapturedOutput output;
    EXPECT_EQ(FKINFO_CMP_ERROR, fkinfo_selector_replica_cmp(&vob_a1, &vob_b1));
    EXPECT_NE(std::string::npos, output.text().find("trusted_fkinfo_selector_replica_cmp")) << output.text();
    output.clear();
    fkinfo_selector_t null_selector{};
    EXPECT_EQ(FKINFO_CMP_ERROR, fkinfo_selector_family_cmp(&null_selector, &vob_a1));
    EXPECT_EQ(FKINFO_CMP_ERROR, fkinfo_selector_cmp(&vob_a1, nullptr));
    // Equality on selectors that cannot be compared answers 0, so an error never counts as equal.
    EXPECT_EQ(0, fkinfo_selector_eq(&null_selector, &null_selector));
    EXPECT_NE("", output.text());
}

TEST(FkinfoSelector, ReplicaSetComparisons) {
    fkinfo_replica_set_selector_t a{}, b{}, c{};
    ASSERT_EQ(TBS_ST_OK, fkinfo_new_replica_set_selector("clan", "set", "id-1", &a));
    // White space inside or at the end of clan and set is ignored here too, but a different
    // identifier text makes the selectors unequal, and "id-1" sorts before "id-2".
    ASSERT_EQ(TBS_ST_OK, fkinfo_new_replica_set_selector("c lan", "set ", "id-1", &b));
    ASSERT_EQ(TBS_ST_OK, fkinfo_new_replica_set_selector("clan", "set", "id-2", &c));
    EXPECT_EQ(0, fkinfo_replica_set_selector_cmp(&a, &b));
    EXPECT_EQ(1, fkinfo_replica_set_selector_eq(&a, &b));
    EXPECT_EQ(-1, fkinfo_replica_set_selector_cmp(&a, &c));
    EXPECT_EQ(0, fkinfo_replica_set_selector_eq(&a, &c));

    CapturedOutput output;
    fkinfo_replica_set_selector_t empty{};
    // An all-zero replica set selector cannot be compared at all, and it is not even equal to
    // itself.
    EXPECT_EQ(FKINFO_CMP_ERROR, fkinfo_replica_set_selector_cmp(&a, &empty));
    EXPECT_EQ(0, fkinfo_replica_set_selector_eq(&empty, &empty));
}

TEST(FkinfoSelector, Hashes) {
    struct Case {
        const char *text;
        uint32_t hash;
    };
    // Only the first four bytes count, each added at its own byte offset, and bytes are read as
    // signed chars. For example, 0x80 sign-extends to 0xFFFFFF80, and shifting that by 8 gives
    // 0xFFFF8000, which is added to 0x61 for 'a'.
    const Case cases[] = {
        {"ab", 0x61u + (0x62u << 8)},
        {"abcdef", 0x61u + (0x62u << 8) + (0x63u << 16) + (0x64u << 24)},
        {"\xff", 0xFFFFFFFFu},  // a signed byte
        {"a\x80", 0x61u + 0xFFFF8000u},
    };
    for (const Case &c : cases) {
        // The family and the replica set get the same text, so both hashes must come out equal for
        // each case.
        const fkinfo_selector_t s = bb_selector(c.text, "clan", c.text);
        EXPECT_EQ(c.hash, fkinfo_selector_to_family_hash(&s)) << c.text;
        EXPECT_EQ(c.hash, fkinfo_selector_to_replica_hash(&s)) << c.text;
    }
    const fkinfo_selector_t vob = vob_selector(3, 4);
    // VOB selectors hash by delegating to tbs_oid_to_hash32 on the VOB identifier for the family
    // and on the replica identifier for the replica.
    EXPECT_EQ(tbs_oid_to_hash32(&vob.u.vob.vob_oid), fkinfo_selector_to_family_hash(&vob));
    EXPECT_EQ(tbs_oid_to_hash32(&vob.u.vob.replica_oid), fkinfo_selector_to_replica_hash(&vob));
}

class FkinfoLocalReplica : public ::testing::Test {
protected:
    // Each test gets a fresh temporary home directory through HELVANE_HOME, so registry entries
    // added by one test cannot be seen by another. mkdtemp rewrites the XXXXXX part of the pattern
    // in place, which needs the writable buffer that data() gives.
    void SetUp() override {
        std::string pattern = (std::filesystem::temp_directory_path() / "fkinfo_home_XXXXXX").string();
        ASSERT_NE(nullptr, mkdtemp(pattern.data()));
        home_ = pattern;
        setenv("HELVANE_HOME", home_.c_str(), 1);
    }
    // The variable is unset before the directory is removed, so nothing later in the process
    // points at a deleted home.
    void TearDown() override {
        unsetenv("HELVANE_HOME");
        std::filesystem::remove_all(home_);
    }

    // Registers one replica, with every identifier byte set to the fill value, under the given
    // host name.
    static void register_replica(unsigned char replica, unsigned char vob, const char *host) {
        tbs_uuid_t replica_uuid, vob_uuid;
        std::memset(replica_uuid.bytes, replica, 16);
        std::memset(vob_uuid.bytes, vob, 16);
        ASSERT_EQ(TBS_ST_OK, rgy_add_vob_object(nullptr, &replica_uuid, host, "/vobstore/v.vbs", &vob_uuid, 0, nullptr));
    }

    std::string home_;
};

TEST_F(FkinfoLocalReplica, FindsTheReplicaThroughTheRegistry) {
    register_replica(0x01, 0x10, "localhost");
    register_replica(0x02, 0x10, "farhost.example.org");

    struct Case {
        const char *what;
        unsigned char replica;
        int is_local;
    };
    // A replica that is not registered is not an error: the call still succeeds and simply reports
    // that the replica is not local.
    const Case cases[] = {{"on this host", 0x01, 1}, {"on another host", 0x02, 0}, {"not registered", 0x03, 0}};
    for (const Case &c : cases) {
        const fkinfo_selector_t s = vob_selector(c.replica, 0x10);
        int is_local = -1;
        rgy_entry_t entry = nullptr;
        EXPECT_EQ(TBS_ST_OK, fkinfo_is_local_vob_replica(&s, &is_local, &entry)) << c.what;
        EXPECT_EQ(c.is_local, is_local) << c.what;
        // An entry is handed back only for a local replica, and the caller must release it with
        // rgy_delete_entry.
        EXPECT_EQ(c.is_local == 1, entry != nullptr) << c.what;
        if (entry != nullptr) {
            EXPECT_STREQ("localhost", rgy_getstring_from_entry_const(entry, RGY_ITEM_HOST));
            rgy_delete_entry(entry);
        }
        // is_local is reset so that this second call is seen to write it. The entry pointer may be
        // null when the caller does not want the entry.
        is_local = -1;
        EXPECT_EQ(TBS_ST_OK, fkinfo_is_local_vob_replica(&s, &is_local, nullptr)) << c.what;
        EXPECT_EQ(c.is_local, is_local) << c.what;
    }

    CapturedOutput output;
    const fkinfo_selector_t bb = bb_selector("f", "c", "s");
    int is_local = -1;
    // entry starts out non-null, so the test shows that a refused call clears it to null and sets
    // is_local to 0 rather than leaving stale values.
    rgy_entry_t entry = reinterpret_cast<rgy_entry_t>(&is_local);
    EXPECT_EQ(TBS_ST_INVALID_ARG, fkinfo_is_local_vob_replica(&bb, &is_local, &entry));
    EXPECT_EQ(0, is_local);
    EXPECT_EQ(nullptr, entry);
}

TEST_F(FkinfoLocalReplica, TracesTheLookup) {
    CapturedOutput output;
    // Trace level 4 on "fkinfo" makes the lookup print its entry and exit lines and the replica
    // and family texts it checks. The trace is turned back off right after the call so that only
    // this lookup is traced.
    imsg_set_trace("fkinfo", 4);
    const fkinfo_selector_t s = vob_selector(0x05, 0x06);
    int is_local = -1;
    EXPECT_EQ(TBS_ST_OK, fkinfo_is_local_vob_replica(&s, &is_local, nullptr));
    imsg_set_trace("fkinfo", 0);
    EXPECT_NE(std::string::npos, output.text().find("fkinfo: into fkinfo_is_local_vob_replica..\n")) << output.text();
    EXPECT_NE(std::string::npos,
              output.text().find("check rgy for replica: " + id_text(0x05) + " in family: " + id_text(0x06)))
        << output.text();
    EXPECT_NE(std::string::npos, output.text().find("fkinfo: exiting fkinfo_is_local_vob_replica..\n")) << output.text();
}

}  // namespace
