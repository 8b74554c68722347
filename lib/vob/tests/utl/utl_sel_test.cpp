// Object selectors, view identifiers and the small utilities of the vocabulary module.
#include <gtest/gtest.h>

#include <string>

#include "hvtest/fresh_home.h"
#include "hvtest/messages.h"
#include "kssvclib/clock.h"
#include "tbssvclib/tbs_ids.h"
#include "vob_standin_test.h"
#include "vobstorlib/utl.h"
#include "xdrlib/rgy.h"

namespace {

// A known prefix before ":" sets the kind and is stripped. An unknown prefix such as "foo" falls
// back to default_kind and stays in the name. The vob part follows "@" and is left empty when
// there is none.
TEST(UtlObjsel, Splits) {
    struct Case {
        const char *selector;
        int default_kind;
        int kind;
        const char *name;
        const char *vob;
    };
    const Case cases[] = {
        {"lbtype:REL1@\\vobs\\src", 0, 11, "REL1", "\\vobs\\src"},
        {"REL1", 11, 11, "REL1", ""},
        {"foo:bar@\\vobs\\x", 11, 11, "foo:bar", "\\vobs\\x"},
        {"vob:\\vobs\\a@b", 0, 4, "\\vobs\\a@b", ""},
        {"hlink:Merge@1234@\\vobs\\src", 0, 5, "Merge@1234@\\vobs\\src", "\\vobs\\src"},
        {"hlink:Merge@1234", 0, 5, "Merge@1234", ""},
        {"oid:0123@vobuuid:4567", 0, 2, "0123", "vobuuid:4567"},
        {"brtype:", 0, 8, "", ""},
    };
    for (const Case &c : cases) {
        int kind = -1;
        char name[64];
        char vob[64];
        // name and vob are 64 bytes each, so every case fits, and a prefix with nothing after it,
        // as in "brtype:", still succeeds with an empty name.
        EXPECT_EQ(utl_parse_objsel(c.selector, c.default_kind, &kind, sizeof name, name, sizeof vob, vob), 0) << c.selector;
        EXPECT_EQ(kind, c.kind) << c.selector;
        EXPECT_STREQ(name, c.name) << c.selector;
        EXPECT_STREQ(vob, c.vob) << c.selector;
    }
    int kind = 0;
    char name[4];  // "REL1" needs 5 bytes
    char vob[64];
    // Each output is checked on its own: a name buffer one byte short, or a vob buffer too small
    // for "\vobs\src", makes the whole parse fail.
    EXPECT_EQ(utl_parse_objsel("lbtype:REL1@\\vobs\\src", 0, &kind, sizeof name, name, sizeof vob, vob),
              TBS_ST_NAME_TOO_LONG);
    char big_name[64];
    char small_vob[3];
    EXPECT_EQ(utl_parse_objsel("lbtype:REL1@\\vobs\\src", 0, &kind, sizeof big_name, big_name, sizeof small_vob,
                               small_vob),
              TBS_ST_NAME_TOO_LONG);
}

TEST(UtlObjsel, Builds) {
    char buffer[64];
    // Kind 11 is written back with its "lbtype:" prefix and the vob after "@", the inverse of the
    // split above.
    ASSERT_EQ(utl_create_objsel(11, "REL1", "\\vobs\\src", sizeof buffer, buffer), 0);
    EXPECT_STREQ(buffer, "lbtype:REL1@\\vobs\\src");
    // For kind 4 the name is the vob itself, so the vob argument is dropped from the result.
    ASSERT_EQ(utl_create_objsel(4, "\\vobs\\src", "\\vobs\\other", sizeof buffer, buffer), 0);
    EXPECT_STREQ(buffer, "vob:\\vobs\\src");
    // Kind 0 has no prefix, so with no vob the selector is the bare name.
    ASSERT_EQ(utl_create_objsel(0, "name", nullptr, sizeof buffer, buffer), 0);
    EXPECT_STREQ(buffer, "name");
    char small[8];
    // "lbtype:REL1" is eleven characters plus a terminator, twelve bytes, so an eight-byte buffer
    // fails.
    EXPECT_NE(utl_create_objsel(11, "REL1", nullptr, sizeof small, small), 0);
}

TEST(UtlSmall, PathsTagsAndDurations) {
    char path[16];
    // The two parts are joined with a backslash: "\vobs" + "\" + "src" is nine characters, which
    // fits in sixteen bytes but not in six.
    ASSERT_EQ(utl_concat_pname("\\vobs", "src", sizeof path, path), 0);
    EXPECT_STREQ(path, "\\vobs\\src");
    {
        hvtest::Messages messages;
        char small[6];
        EXPECT_EQ(utl_concat_pname("\\vobs", "src", sizeof small, small), TBS_ST_NAME_TOO_LONG);
        EXPECT_NE(messages.err, "");
    }
    // With the clock frozen, the two tags can differ only through their first argument, which is
    // what the inequality checks. The real clock is restored before any check can fail.
    ks_clock_use_fake(1772712000);
    char first[32];
    char second[32];
    ASSERT_EQ(utl_make_unique_tag(1, sizeof first, first), 0);
    ASSERT_EQ(utl_make_unique_tag(2, sizeof second, second), 0);
    ks_clock_use_real();
    EXPECT_EQ(first[0], '-');
    EXPECT_STRNE(first, second);
    // The conversions use 28800 per day: 1.5 × 28800 = 43200 and 14400 / 28800 = 0.5. A negative
    // day count comes back as the uint32_t wrap of −28800.
    EXPECT_EQ(utl_days_to_duration(1.5), 43200u);
    EXPECT_EQ(utl_days_to_duration(-1.0), static_cast<uint32_t>(-28800));
    EXPECT_DOUBLE_EQ(utl_duration_to_days(14400), 0.5);
}

TEST(UtlSmall, ViewIdentifiers) {
    tbs_uuid_t uuid{};
    char buffer[128];
    // A non-empty tag wins over everything else. Without a tag, host and path give "host:path",
    // and an empty tag with no host gives the path alone.
    ASSERT_EQ(utl_view_info_to_view_id("tag1", "host", "/p", &uuid, sizeof buffer, buffer), 0);
    EXPECT_STREQ(buffer, "tag1");
    ASSERT_EQ(utl_view_info_to_view_id(nullptr, "host", "/p", nullptr, sizeof buffer, buffer), 0);
    EXPECT_STREQ(buffer, "host:/p");
    ASSERT_EQ(utl_view_info_to_view_id("", nullptr, "/p", nullptr, sizeof buffer, buffer), 0);
    EXPECT_STREQ(buffer, "/p");
    ASSERT_EQ(utl_view_info_to_view_id(nullptr, nullptr, nullptr, &uuid, sizeof buffer, buffer), 0);
    EXPECT_STREQ(buffer, "");
    tbs_uuid_gen(&uuid);
    char text[TBS_ID_STR_SIZE];
    // A host with no path is not enough for the host form, so the generated uuid's text is used
    // instead.
    ASSERT_EQ(utl_view_info_to_view_id(nullptr, "host", nullptr, &uuid, sizeof buffer, buffer), 0);
    EXPECT_STREQ(buffer, tbs_uuid_to_str(&uuid, text));
    hvtest::Messages messages;
    char small[3];
    EXPECT_EQ(utl_view_info_to_view_id("tag1", nullptr, nullptr, nullptr, sizeof small, small), TBS_ST_NAME_TOO_LONG);
}

credutl_sid_t group_sid(gid_t gid) {
    credutl_sid_t sid{};
    credutl_gid_to_sid(gid, &sid);
    return sid;
}

TEST(UtlSmall, PolicyEntriesAndGroups) {
    policy_info_t info{};
    info.count = 2;
    info.entries[0].kind = 1;
    info.entries[1].kind = 5;
    const policy_info_entry_t *entry = nullptr;
    // The search covers only the first count entries. With count cut to 1, the entry at index 1
    // that answered before is out of reach and the lookup reports TBS_ST_NOT_FOUND.
    ASSERT_EQ(utl_get_obj_acl_from_policy_info(2, &info, &entry), 0);
    EXPECT_EQ(entry, &info.entries[1]);
    info.count = 1;
    EXPECT_EQ(utl_get_obj_acl_from_policy_info(2, &info, &entry), TBS_ST_NOT_FOUND);
    EXPECT_EQ(utl_get_obj_acl_from_policy_info(5, &info, &entry), TBS_ST_NOT_FOUND);

    // The caller's primary group is 10 with further groups 20, 30 and 40. The VOB's group is 30
    // with further groups 40 and 50.
    credutl_sid_t caller_groups[] = {group_sid(20), group_sid(30), group_sid(40)};
    credutl_sid_t vob_groups[] = {group_sid(40), group_sid(50)};
    credutl_whole_credentials_t caller{};
    caller.group = group_sid(10);
    caller.groups = caller_groups;
    caller.group_count = 3;
    credutl_whole_credentials_t vob{};
    vob.group = group_sid(30);
    vob.groups = vob_groups;
    vob.group_count = 2;
    credutl_sid_t picked{};
    // Two of the caller's further groups are known to the VOB: 30 (its group) first, then 40.
    EXPECT_EQ(utl_pick_group_for_object(&caller, &vob, &picked), TBS_ST_SERVER_BUSY);
    EXPECT_TRUE(credutl_sid_eq(&picked, &caller_groups[1]));
    // With the VOB's further groups emptied, only its group 30 matches one of the caller's, so the
    // pick is 30 with status 0.
    vob.group_count = 0;
    EXPECT_EQ(utl_pick_group_for_object(&caller, &vob, &picked), 0);
    EXPECT_TRUE(credutl_sid_eq(&picked, &caller_groups[1]));
    // When the VOB's group equals the caller's primary group, the primary group is picked.
    vob.group = group_sid(10);
    EXPECT_EQ(utl_pick_group_for_object(&caller, &vob, &picked), 0);
    EXPECT_TRUE(credutl_sid_eq(&picked, &caller.group));
    // Group 99 matches neither the caller's primary group nor any of its further groups, and the
    // VOB has no further groups, so nothing is picked.
    vob.group = group_sid(99);
    EXPECT_EQ(utl_pick_group_for_object(&caller, &vob, &picked), TBS_ST_NOT_FOUND);
}

TEST(UtlSmall, UserLists) {
    credutl_whole_credentials_t me{};
    credutl_uid_to_sid(getuid(), &me.user);
    // The caller's own SID is written as text in the form credutl_uid_to_sid produces, so the list
    // match compares strings against it.
    const std::string own = "S-1-22-1-" + std::to_string(getuid());
    char *users[] = {const_cast<char *>("S-1-22-1-3999999"), const_cast<char *>(own.c_str())};
    // The count limits the search: with 2 the caller's entry is found, while with 1 or 0 it is
    // not. Null credentials answer 1.
    EXPECT_EQ(utl_user_in_nuser_list(&me, users, 2), 1);
    EXPECT_EQ(utl_user_in_nuser_list(&me, users, 1), 0);
    EXPECT_EQ(utl_user_in_nuser_list(nullptr, users, 2), 1);
    EXPECT_EQ(utl_user_in_nuser_list(&me, users, 0), 0);
    // A lock built on the same two-entry list, which names the caller, excludes the caller.
    vob_lock_info_t lock{2, users, 0};
    EXPECT_EQ(utl_lock_excludes_user(&lock, &me), 1);
}

class UtlViewRegistry : public FreshHome {};

// A view-tag entry is added to the default region by hand, so both lookups below can find it. The
// local entry is freed once it has been added.
TEST_F(UtlViewRegistry, TagAndUuidRoundTrip) {
    tbs_uuid_t uuid;
    tbs_uuid_gen(&uuid);
    rgy_entry_t entry = nullptr;
    ASSERT_EQ(rgy_create_entry(RGY_CLASS_VIEW_TAG, &entry), 0);
    ASSERT_EQ(rgy_setstring_in_entry(entry, RGY_ITEM_TAG, "my_view"), 0);
    ASSERT_EQ(rgy_setuuid_in_entry(entry, RGY_ITEM_VIEW_UUID, &uuid), 0);
    char region[RGY_REGION_LEN];
    ASSERT_EQ(rgy_get_default_region(sizeof region, region), 0);
    ASSERT_EQ(rgy_add_entry(entry, region), 0);
    rgy_delete_entry(entry);

    tbs_uuid_t found{};
    ASSERT_EQ(utl_view_tag_to_viewuuid("my_view", &found), 0);
    EXPECT_TRUE(tbs_uuid_eq(&found, &uuid));
    char tag[64];
    ASSERT_EQ(utl_view_uuid_to_tag(&uuid, 0, sizeof tag, tag), 0);
    EXPECT_STREQ(tag, "my_view");

    tbs_uuid_t unknown;
    tbs_uuid_gen(&unknown);
    // An unregistered uuid still succeeds and gives the placeholder tag, while an unknown tag
    // fails and names the tag in its message.
    ASSERT_EQ(utl_view_uuid_to_tag(&unknown, 0, sizeof tag, tag), 0);
    EXPECT_STREQ(tag, "<no-tag-in-region>");
    hvtest::Messages messages;
    EXPECT_EQ(utl_view_tag_to_viewuuid("no_such_view", &found), TBS_ST_FAILED);
    EXPECT_NE(messages.err.find("Unable to determine view uuid for view tag \"no_such_view\""), std::string::npos);
}

// Level is fed to the VOB through the db.feature_level switch. SetUp opens the replica by its
// storage pathname and keeps the handle so the kind-to-mtype mapping can consult that VOB's level.
template <int Level>
class UtlKindInVob : public vobtest::VobStandinTest {
protected:
    std::map<std::string, std::string> switches() const override { return {{"db.feature_level", std::to_string(Level)}}; }
    void SetUp() override {
        vobtest::VobStandinTest::SetUp();
        vob_vob_h_t &kept = keep();
        ASSERT_EQ(map_stg_pname_to_vobh(replica().stg.c_str(), 0, 0, &kept), TBS_ST_OK);
        vobh = kept;
    }
    vob_mtype_t mtype_of(int kind) {
        // 99 is preset so that a call which leaves mtype untouched shows up as a mismatch. Both
        // the status-returning and the value-returning forms must agree.
        vob_mtype_t mtype = 99;
        EXPECT_EQ(utl_objsel_kind_to_mtype_in_vob(vobh, kind, &mtype), 0);
        EXPECT_EQ(vob_utl_objsel_kind_to_mtype_in_vob(vobh, kind), mtype);
        return mtype;
    }
    vob_vob_h_t vobh = nullptr;
};
using UtlKindInVobLevel8 = UtlKindInVob<8>;
using UtlKindInVobLevel6 = UtlKindInVob<6>;

// At level 8, kinds 23 and 36 map to mtypes 41 and 39. At level 6 the same kinds map to 33 and 28,
// so the answer depends on the VOB's level.
TEST_F(UtlKindInVobLevel8, CheckpointsAreBaselines) {
    EXPECT_EQ(mtype_of(23), 41u);
    EXPECT_EQ(mtype_of(36), 39u);
    EXPECT_EQ(mtype_of(11), 20u);
}

TEST_F(UtlKindInVobLevel6, CheckpointsAreOldBaselines) {
    EXPECT_EQ(mtype_of(23), 33u);
    EXPECT_EQ(mtype_of(36), 28u);
}

}  // namespace
