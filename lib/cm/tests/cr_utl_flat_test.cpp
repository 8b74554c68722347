// Flat tables: records merged by pathname on one or two sides, the options that filter them,
// the order of contents outside the VOBs, and the report of objects met in several versions.
#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "cm/cr_utl.h"
#include "cm_test_util.h"
#include "ver/version_tree.h"
#include "vobstorlib/vob_obj.h"

namespace {

using cm_test::MessageCapture;

using cm_test::oid_of;

// A record of one VOB holding objects at its root, and files outside the VOBs.
struct Record {
    // One VOB, /vobs/src, at index 0; an object given another index refers to a VOB the record
    // does not hold.
    explicit Record(const char *target) {
        vob = {const_cast<char *>("/vobs/src"), oid_of(9, 1), oid_of(9, 100)};
        cr.target = const_cast<char *>(target);
        cr.view_hint = const_cast<char *>("hvhost1:/views/built.vws");
    }
    // mtype 6, the default, gets an element id of family 8 with the version's last byte; any other
    // mtype gets no element.
    void add(const char *name, const tbs_oid_t &ver, uint32_t flags = CR_OBJ_READ, uint8_t mtype = 6,
             uint16_t vob_index = 0) {
        cr_obj_t obj{};
        obj.ver_oid = ver;
        obj.elem_oid = mtype == 6 ? oid_of(8, ver.bytes[15]) : TBS_OID_NULL;
        obj.vob_index = vob_index;
        obj.flags = flags;
        obj.ftype = 1;
        obj.mtype = mtype;
        obj.name = const_cast<char *>(name);
        objs.push_back(obj);
    }
    void add_outside(const char *name, int64_t size, uint32_t checksum, int64_t time) {
        cr_nonvvfs_obj_t obj{};
        obj.name = const_cast<char *>(name);
        obj.vpath_name = const_cast<char *>("");
        obj.ftype = 1;
        obj.size = size;
        obj.checksum = checksum;
        obj.coordinator_time = time;
        outside.push_back(obj);
    }
    // Rebuilds the pointer arrays on every call. The deques keep each object's address as more are
    // added, and the same record can be entered more than once.
    cr_t *get() {
        vob_ptrs = {&vob};
        obj_ptrs.clear();
        for (auto &obj : objs) obj_ptrs.push_back(&obj);
        outside_ptrs.clear();
        for (auto &obj : outside) outside_ptrs.push_back(&obj);
        cr.num_vobs = 1;
        cr.vobs = vob_ptrs.data();
        cr.num_objs = static_cast<uint32_t>(objs.size());
        cr.objs = obj_ptrs.data();
        cr.num_nonvvfs_objs = static_cast<uint32_t>(outside.size());
        cr.nonvvfs_objs = outside_ptrs.data();
        return &cr;
    }

    cr_vob_t vob{};
    std::deque<cr_obj_t> objs;
    std::deque<cr_nonvvfs_obj_t> outside;
    std::vector<cr_vob_t *> vob_ptrs;
    std::vector<cr_obj_t *> obj_ptrs;
    std::vector<cr_nonvvfs_obj_t *> outside_ptrs;
    cr_t cr{};
};

// Each test's shared tables are made for "/work"; messages_ captures every message the test
// prints.
class CrUtlDumpFlat : public ::testing::Test {
protected:
    void SetUp() override {
        tables_ = cr_utl_create_shared_tables(STG_AREA_HEAP, "/work", nullptr, 0, nullptr);
        ASSERT_NE(tables_, nullptr);
    }
    // The flat table is destroyed before the shared tables it was made from.
    void TearDown() override {
        cr_utl_destroy_flattable(&ft_);
        cr_utl_destroy_shared_tables(&tables_);
    }
    // A two_sided value of 1 gives sides 0 and 1; the options and a name pattern filter what is
    // entered.
    void make(int two_sided, uint32_t options = 0, const char *pattern = nullptr) {
        ft_ = cr_utl_create_ft(STG_AREA_HEAP, tables_, two_sided, pattern, options);
        ASSERT_NE(ft_, nullptr);
    }
    // Versioned groups sorted by name. The returned array is freed here while the groups stay in
    // use, since the flat table holds them.
    std::vector<cr_utl_ft_ver_group_t *> groups() {
        uint32_t count = 0;
        cr_utl_ft_ver_group_t **array = cr_utl_get_mfs_groups(ft_, STG_AREA_HEAP, CR_UTL_SORT_BY_NAME, &count);
        std::vector<cr_utl_ft_ver_group_t *> out(array, array + count);
        stg_free(array);
        return out;
    }

    MessageCapture messages_;
    cr_utl_shared_tables_t *tables_ = nullptr;
    cr_utl_flattable_t *ft_ = nullptr;
};

// Two-sided case. x.c is the same version on both sides, so one entry holds a count of 1 per side
// and b.o as side 1's target. y.c differs, so each side gets its own entry.
TEST_F(CrUtlDumpFlat, CompareAndRepeatCountTheRecordsThatHoldAVersion) {
    ASSERT_NO_FATAL_FAILURE(make(1));
    Record a("a.o");
    a.add("x.c", oid_of(3, 1));
    a.add("y.c", oid_of(3, 2));
    Record b("b.o");
    b.add("x.c", oid_of(3, 1));
    b.add("y.c", oid_of(3, 3));
    ASSERT_EQ(cr_utl_enter_cr_in_ft(ft_, 0, nullptr, a.get()), TBS_ST_OK);
    ASSERT_EQ(cr_utl_enter_cr_in_ft(ft_, 1, nullptr, b.get()), TBS_ST_OK);
    const std::vector<cr_utl_ft_ver_group_t *> both = groups();
    ASSERT_EQ(both.size(), 2u);
    EXPECT_STREQ(both[0]->leaf, "x.c");
    ASSERT_EQ(both[0]->count[0], 1u);
    ASSERT_EQ(both[0]->count[1], 1u);
    EXPECT_EQ(both[0]->entries[0][0], both[0]->entries[1][0]) << "one entry on both sides";
    EXPECT_EQ(both[0]->entries[0][0]->count[0], 1u);
    EXPECT_EQ(both[0]->entries[0][0]->count[1], 1u);
    EXPECT_STREQ(both[0]->entries[0][0]->target[1], "b.o");
    EXPECT_EQ(both[1]->count[0], 1u);
    EXPECT_EQ(both[1]->count[1], 1u);
    EXPECT_NE(both[1]->entries[0][0], both[1]->entries[1][0]) << "different versions of y.c";

    cr_utl_destroy_flattable(&ft_);
    // One-sided, with the same record entered twice: still one entry per name, and its side-0
    // count rises to 2.
    ASSERT_NO_FATAL_FAILURE(make(0));
    ASSERT_EQ(cr_utl_enter_cr_in_ft(ft_, 0, nullptr, a.get()), TBS_ST_OK);
    ASSERT_EQ(cr_utl_enter_cr_in_ft(ft_, 0, nullptr, a.get()), TBS_ST_OK);
    const std::vector<cr_utl_ft_ver_group_t *> twice = groups();
    ASSERT_EQ(twice.size(), 2u);
    ASSERT_EQ(twice[0]->count[0], 1u);
    EXPECT_EQ(twice[0]->entries[0][0]->count[0], 2u);
}

TEST_F(CrUtlDumpFlat, OptionsAndUnrecordedVobsKeepObjectsOut) {
    // NO_DOS drops made.o and used.o. lost.c names VOB index 3 in a one-VOB record, so it is
    // skipped with a warning and a note, leaving only x.c.
    ASSERT_NO_FATAL_FAILURE(make(0, CR_UTL_FT_NO_DOS));
    Record r("t");
    r.add("made.o", oid_of(4, 1), CR_OBJ_NEW_DO, 23);
    r.add("used.o", oid_of(4, 2), CR_OBJ_REFERENCED_DO, 9);
    r.add("x.c", oid_of(3, 1));
    r.add("lost.c", oid_of(3, 2), CR_OBJ_READ, 6, 3);
    ASSERT_EQ(cr_utl_enter_cr_in_ft(ft_, 0, nullptr, r.get()), TBS_ST_OK);
    const std::vector<cr_utl_ft_ver_group_t *> kept = groups();
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_STREQ(kept[0]->leaf, "x.c");
    EXPECT_EQ(messages_.of_kind(IMSG_WARNING), (std::vector<std::string>{"Object references VOB not recorded in CR:\n"}));
    EXPECT_EQ(messages_.of_kind(IMSG_NOTE), (std::vector<std::string>{"      lost.c <vob_index=3> [skipped]\n"}));

    cr_utl_destroy_flattable(&ft_);
    // With the pattern "*.o" and no options, the two derived objects are kept and x.c is not.
    ASSERT_NO_FATAL_FAILURE(make(0, 0, "*.o"));
    ASSERT_EQ(cr_utl_enter_cr_in_ft(ft_, 0, nullptr, r.get()), TBS_ST_OK);
    EXPECT_EQ(groups().size(), 2u) << "the pattern keeps the derived objects only";
}

// Four entries for one name, the last equal to the first, leave three entries ordered newest time
// first, and the repeated one counts 2. after_2106 is 2^32 + 100 = 4294967396, so it only sorts
// first if times are compared in 64 bits.
TEST_F(CrUtlDumpFlat, ContentsOutsideTheVobsRunFromTheNewestTimeAlsoPastThe32BitRange) {
    ASSERT_NO_FATAL_FAILURE(make(0));
    const int64_t after_2106 = (int64_t{1} << 32) + 100;
    Record r("t");
    r.add_outside("/usr/lib/a.a", 10, 1, 500);
    r.add_outside("/usr/lib/a.a", 20, 2, after_2106);
    r.add_outside("/usr/lib/a.a", 30, 3, 1000);
    r.add_outside("/usr/lib/a.a", 10, 1, 500);  // the first again
    ASSERT_EQ(cr_utl_enter_cr_in_ft(ft_, 0, nullptr, r.get()), TBS_ST_OK);
    uint32_t count = 0;
    cr_utl_ft_nonver_group_t **array = cr_utl_get_non_mfs_groups(ft_, STG_AREA_HEAP, CR_UTL_SORT_BY_NAME, &count);
    ASSERT_EQ(count, 1u);
    const cr_utl_ft_nonver_group_t *group = array[0];
    // Only the array is freed; the group belongs to the flat table and is still read below.
    stg_free(array);
    ASSERT_EQ(group->count[0], 3u);
    EXPECT_EQ(group->entries[0][0]->coordinator_time, after_2106);
    EXPECT_EQ(group->entries[0][1]->coordinator_time, 1000);
    EXPECT_EQ(group->entries[0][2]->coordinator_time, 500);
    EXPECT_EQ(group->entries[0][2]->count[0], 2u);

    cr_utl_destroy_flattable(&ft_);
    // VERSIONS_ONLY keeps the outside contents out entirely, so no non-versioned group forms.
    ASSERT_NO_FATAL_FAILURE(make(0, CR_UTL_FT_VERSIONS_ONLY));
    ASSERT_EQ(cr_utl_enter_cr_in_ft(ft_, 0, nullptr, r.get()), TBS_ST_OK);
    cr_utl_get_non_mfs_groups(ft_, STG_AREA_HEAP, 0, &count);
    EXPECT_EQ(count, 0u);
}

// Versions \main\3 and \main\5 of one element of the test VOB in one group.
class CrUtlDumpVersions : public vobtest::VersionTree {};

// The entries are listed as 5, then 3. Sorting puts \main\5 last, and that one is used. The notes
// give each version with its count and its pathname@@, 3 skipped and 5 used.
TEST_F(CrUtlDumpVersions, AGroupOfSeveralVersionsUsesTheLast) {
    tbs_dbid_t element = 0;
    const tbs_dbid_t main = file_element("f.c", &element);
    const tbs_dbid_t v5 = add_version(main, 5);
    const tbs_dbid_t v3 = add_version(main, 3);
    cr_utl_ft_ver_entry_t five{};
    cr_utl_ft_ver_entry_t three{};
    // The two entries differ only in their version id.
    for (auto [entry, dbid] : {std::pair{&five, v5}, std::pair{&three, v3}}) {
        entry->vobh = vobh_;
        ASSERT_EQ(vob_obj_get_oid(vobh_, dbid, &entry->ver_oid), TBS_ST_OK);
        entry->mtype = 6;
        entry->ftype = 1;
        entry->count[0] = 1;
    }
    cr_utl_ft_ver_entry_t *entries[] = {&five, &three};
    cr_utl_ft_ver_group_t group{};
    group.parent = "\\vobs\\test";
    group.leaf = "f.c";
    group.count[0] = 2;
    group.entries[0] = entries;
    MessageCapture messages;
    cr_utl_sort_and_check_multi_mfs(nullptr, &group, 2);
    EXPECT_EQ(entries[1], &five);
    EXPECT_EQ(messages.of_kind(IMSG_WARNING), (std::vector<std::string>{"Object has multiple versions:\n"}));
    const std::vector<std::string> notes = messages.of_kind(IMSG_NOTE);
    ASSERT_EQ(notes.size(), 2u);
    EXPECT_NE(notes[0].find("\\main\\3 [skipped]\n"), std::string::npos) << notes[0];
    EXPECT_NE(notes[1].find("\\main\\5 [used]\n"), std::string::npos) << notes[1];
    EXPECT_EQ(notes[0].rfind("    1 \\vobs\\test\\f.c@@", 0), 0u) << notes[0];

    // check_is_version answers 1 for a version the VOB knows, and 0 with a warning for an id it
    // does not know.
    cr_utl_check_version_t check{nullptr, &five, "\\vobs\\test\\f.c", nullptr, nullptr};
    EXPECT_EQ(cr_utl_check_is_version(&check), 1);
    cr_utl_ft_ver_entry_t unknown = five;
    unknown.ver_oid = oid_of(0x55, 1);
    check.entry = &unknown;
    EXPECT_EQ(cr_utl_check_is_version(&check), 0);
    EXPECT_EQ(messages.of_kind(IMSG_WARNING).back(), "Object has no checked-in element version:\n");
}

}  // namespace
