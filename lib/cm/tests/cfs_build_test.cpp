/*
 * Exercises the builder calls that assemble rules, lists, strings, rule tables and config-object
 * hash tables. Each test starts from a fixture that hands the builder a spec area and a temporary
 * area. As the area checks show, the first argument of cfs_build_add_to_list and cfs_build_string
 * picks where the allocation goes: 1 for the spec area, 0 for the temporary one. Errors go through
 * the global parse position, which tests point at a local record so that messages carry its line
 * and file.
 */
#include "cm/cfs_build.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "cfs_int.h"
#include "cm_test_util.h"

namespace {

class CfsBuildTest : public ::testing::Test {
protected:
    // Both areas must exist before cfs_build_init registers them, since every build call in these
    // tests allocates from one of them.
    void SetUp() override {
        spec_area_ = stg_create_area(1024);
        temp_area_ = stg_create_area(1024);
        cfs_build_init(spec_area_, temp_area_);
    }
    void TearDown() override {
        // The position points at a stack record from the test body, so it is cleared before
        // anything else to keep the pointer from reaching a later test; areas are then deleted in
        // reverse order of creation.
        cfs_current_parse_pos = nullptr;
        stg_delete_area(temp_area_);
        stg_delete_area(spec_area_);
    }
    // The builder takes mutable char pointers, so literals are cast to fit.
    static char *text(const char *value) { return const_cast<char *>(value); }

    stg_area_t spec_area_ = STG_AREA_NULL;
    stg_area_t temp_area_ = STG_AREA_NULL;
};

TEST_F(CfsBuildTest, ElementRuleAppliesKindsAndOptionsInOrder) {
    cfs_parse_pos pos;
    pos.line = 7;
    pos.file = "f";
    cfs_current_parse_pos = &pos;
    cfs_list_t *kinds = nullptr;
    kinds = cfs_build_add_to_list(0, kinds, cfs_build_opt1(CFS_KIND_ELTYPE, text("first")));
    kinds = cfs_build_add_to_list(0, kinds, cfs_build_opt1(CFS_KIND_ELTYPE, text("second")));
    cfs_list_t *options = nullptr;
    // Each option kind appears twice, so the second mkbranch and the second time are each a
    // duplicate.
    for (int code : {CFS_OPT_MKBRANCH, CFS_OPT_TIME, CFS_OPT_MKBRANCH, CFS_OPT_TIME}) {
        options = cfs_build_add_to_list(0, options, cfs_build_elem_opt1(code, text(code == CFS_OPT_TIME ? "t" : "b")));
    }
    ASSERT_EQ(options->count, 4u);
    EXPECT_EQ(options->area, temp_area_);

    cm_test::MessageCapture messages;
    // Built for the loader: texts are taken as they are.
    cfs_rule_t *rule = cfs_build_elem_rule(text("a\\b"), cfs_build_sel1(CFS_SEL_VERSION, text("\\main\\0")), kinds, options);
    ASSERT_NE(rule, nullptr);
    EXPECT_STREQ(rule->pattern, "a\\b");
    EXPECT_STREQ(rule->u.element.sel_arg, "\\main\\0");
    EXPECT_STREQ(rule->eltype_name, "second"); // a later -eltype replaces an earlier one
    EXPECT_STREQ(rule->branch_type, "b");
    EXPECT_STREQ(rule->own_time_text, "t");
    // One count per duplicated kind. The rule still gets a branch and a time text, and each repeat
    // is reported with the position's line and file.
    EXPECT_EQ(pos.error_count, 2);
    EXPECT_EQ(messages.errors(), (std::vector<std::string>{"Multiple mkbranch options near line 7, file \"f\".\n",
                                                           "Multiple time options near line 7, file \"f\".\n"}));

    // An unknown code is logged and skipped.
    messages.clear();
    // 99 matches none of the option codes used in these tests.
    cfs_list_t *odd = cfs_build_add_to_list(0, nullptr, cfs_build_elem_opt0(99));
    rule = cfs_build_elem_rule(text("*"), cfs_build_sel0(CFS_SEL_NONE), nullptr, odd);
    ASSERT_NE(rule, nullptr);
    EXPECT_EQ(messages.errors().size(), 1u);
    // The unknown-code message leaves the position's error count where the duplicates put it.
    EXPECT_EQ(pos.error_count, 2);
}

TEST_F(CfsBuildTest, ListsAndStringsGoToTheAreaAsked) {
    // A null item with no list builds nothing, and adding null to an existing list returns that
    // list with its count unchanged.
    EXPECT_EQ(cfs_build_add_to_list(1, nullptr, nullptr), nullptr);
    cfs_list_t *list = cfs_build_add_to_list(1, nullptr, text("x"));
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->area, spec_area_);
    EXPECT_EQ(cfs_build_add_to_list(1, list, nullptr), list);
    EXPECT_EQ(list->count, 1u);

    // With the third argument set, one pair of enclosing quotes is removed, and a lone quote mark
    // gives an empty string rather than failing. With it clear the text comes back as it is, and
    // null gives null.
    EXPECT_STREQ(cfs_build_string(1, "\"quoted\"", 1), "quoted");
    EXPECT_STREQ(cfs_build_string(0, "''", 1), "");
    EXPECT_STREQ(cfs_build_string(0, "'", 1), "");
    EXPECT_STREQ(cfs_build_string(1, "plain", 0), "plain");
    EXPECT_EQ(cfs_build_string(1, nullptr, 0), nullptr);
}

TEST_F(CfsBuildTest, RulesAreNumberedInListOrder) {
    // A null rule list gives an empty spec, allocated in the spec area.
    cfs_t *spec = cfs_build_cfs(nullptr);
    ASSERT_NE(spec, nullptr);
    EXPECT_EQ(spec->area, spec_area_);
    cfs_list_t *list = nullptr;
    list = cfs_build_add_to_list(1, list, cfs_build_pfl_rule());
    list = cfs_build_add_to_list(1, list, cfs_build_time_rule(text("now")));
    list = cfs_build_add_to_list(1, list, cfs_build_end_pfl_rule());
    spec->rule_list = list;
    // The table is one-based: slot 0 stays null and rules 1 to 3 take their list positions as rule
    // numbers, so the time rule added second lands in rules[2].
    ASSERT_EQ(cfs_build_rules(spec, 3), TBS_ST_OK);
    ASSERT_EQ(spec->rule_count, 3u);
    EXPECT_EQ(spec->rules[0], nullptr);
    EXPECT_EQ(spec->rules[2]->kind, CFS_RULE_TIME);
    for (unsigned int i = 1; i <= 3; ++i) EXPECT_EQ(spec->rules[i]->rule_number, i);

    // The loader sizes the array first and fills it itself.
    cfs_t *loaded = cfs_build_cfs(nullptr);
    ASSERT_EQ(cfs_build_rules(loaded, 2), TBS_ST_OK);
    EXPECT_EQ(loaded->rules[1], nullptr);
    EXPECT_EQ(loaded->rules[2], nullptr);
}

TEST_F(CfsBuildTest, ConfigObjectsHashIntoBucketsBySize) {
    // An empty name hashes to zero. A modulus above the raw hash leaves it unreduced, and the
    // third check shows the result is that raw hash taken modulo the bucket count.
    EXPECT_EQ(cfs_build_string_hash("", 3), 0u);
    // ((('a' rol 5) + 'b') rol 5) + 'c' = 0x190a3
    EXPECT_EQ(cfs_build_string_hash("abc", 0x7fffffff), 0x190a3u);
    EXPECT_EQ(cfs_build_string_hash("abc", 11), 0x190a3u % 11);

    struct Case {
        unsigned int objects;
        unsigned int buckets;
    };
    // Each pair sits on a size boundary. The table stays at 3, 11 or 127 buckets while objects
    // number fewer than twice that, and moves up at exactly twice: 5 objects keep 3 buckets, 6
    // take 11, and 254 take 511.
    for (const Case &c : {Case{0, 3}, Case{5, 3}, Case{6, 11}, Case{21, 11}, Case{22, 127}, Case{253, 127},
                          Case{254, 511}}) {
        // A fresh config rule for each case, so object counts and buckets start from zero.
        cfs_rule_t *rule = cfs_build_elem_rule(text("*"), cfs_build_sel1(CFS_SEL_CONFIG, text("do")), nullptr, nullptr);
        ASSERT_NE(rule, nullptr);
        std::set<std::string> names;
        for (unsigned int i = 0; i < c.objects; ++i) {
            const std::string name = "dir/file" + std::to_string(i);
            tbs_oid_t version{};
            // Distinct first bytes make every version different, just as the index makes every
            // name different.
            version.bytes[0] = static_cast<unsigned char>(i);
            ASSERT_EQ(cfs_build_config_obj(rule, name.c_str(), &TBS_OID_NULL, &version), TBS_ST_OK);
            names.insert(name);
        }
        EXPECT_EQ(rule->config_obj_count, c.objects);
        // The hash table is built only after all objects are added, so its size reflects
        // config_obj_count.
        ASSERT_EQ(cfs_build_config_ht(rule), TBS_ST_OK);
        ASSERT_EQ(rule->bucket_count, c.buckets) << c.objects << " objects";
        // Every object sits in the bucket of its name.
        std::set<std::string> found;
        for (unsigned int b = 0; b < rule->bucket_count; ++b) {
            for (cfs_config_obj_t *obj = rule->config_buckets[b]; obj != nullptr; obj = obj->next) {
                EXPECT_EQ(cfs_build_string_hash(obj->name, rule->bucket_count), b);
                found.insert(obj->name);
            }
        }
        EXPECT_EQ(found, names);
    }
}

}  // namespace
