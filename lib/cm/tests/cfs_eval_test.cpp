#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cm/cfs.h"
#include "cm_test_util.h"

namespace {

using cm_test::MessageCapture;

class CfsRulesTest : public cm_test::ScratchDir {
protected:
    void TearDown() override {
        cfs_free(&spec_);
        ScratchDir::TearDown();
    }

    // Parses text for a view no registry knows (its warning is swallowed).
    void parse(const std::string &text) {
        MessageCapture quiet;
        cfs_free(&spec_);
        const std::string path = write("spec", text);
        const tbs_uuid_t view{{7}};
        ASSERT_EQ(cfs_parse(path.c_str(), &view, &spec_), TBS_ST_OK) << quiet.all();
    }

    cfs_t *spec_ = nullptr;
};

TEST_F(CfsRulesTest, CursorsStepOverTheOtherKind) {
    parse("load /vobs/a\nelement * CHECKEDOUT\nload /vobs/b /vobs/c\nelement * /main/LATEST\n");
    struct Step {
        unsigned int rule;
        int kind;
        unsigned int match_class;
    };
    std::vector<Step> steps;
    unsigned int cursor = 0;
    do {
        Step step{99, 99, 0xdead};
        ASSERT_EQ(cfs_next_rule(spec_, &cursor, &step.rule, &step.kind, &step.match_class), TBS_ST_OK);
        steps.push_back(step);
    } while (cursor != 0 && steps.size() < 10);
    ASSERT_EQ(steps.size(), 3u);
    EXPECT_EQ(steps[0].rule, 2u);
    EXPECT_EQ(steps[0].match_class, 0x700u);
    EXPECT_EQ(steps[1].rule, 4u);
    EXPECT_EQ(steps[1].kind, CFS_RULE_ELEMENT);
    EXPECT_EQ(steps[1].match_class, 0x300u);
    EXPECT_EQ(steps[2].rule, 0u);
    EXPECT_EQ(steps[2].kind, 0);
    EXPECT_EQ(steps[2].match_class, 0xdeadu) << "left as it was at the end";

    std::vector<size_t> path_counts;
    unsigned int rule = 0;
    cfs_list_t *paths = nullptr;
    do {
        ASSERT_EQ(cfs_next_scope_rule(spec_, &cursor, &rule, &paths), TBS_ST_OK);
        if (cursor != 0) path_counts.push_back(paths->count);
    } while (cursor != 0 && path_counts.size() < 10);
    EXPECT_EQ(path_counts, (std::vector<size_t>{1, 2}));

    parse("element * CHECKEDOUT\n");
    cursor = 0;
    ASSERT_EQ(cfs_next_scope_rule(spec_, &cursor, &rule, &paths), TBS_ST_OK);
    EXPECT_EQ(cursor, 0u);
    EXPECT_EQ(paths, nullptr);
    cursor = 5;
    EXPECT_EQ(cfs_cursor_close(&cursor), TBS_ST_OK);
    EXPECT_EQ(cursor, 0u);
}

TEST_F(CfsRulesTest, MatchClasses) {
    const struct {
        const char *rule;
        unsigned int match_class;
    } cases[] = {
        {"element * /main/LATEST", 0x300},
        {"element ... -none", 0x300},
        {"element src/* -error", 0x302},
        {"element [00000000000000000000000000000001]* /main/0", 0x302},  // anchored "*"
        {"element out.o -config /vobs/x/out.o", 0x2},
        {"element * -config /vobs/x/out.o", 0x2},
        {"time 01-Jan-2020", 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.rule);
        parse(std::string(c.rule) + "\n");
        unsigned int cursor = 0, rule = 0, match_class = 0xdead;
        int kind = 0;
        ASSERT_EQ(cfs_next_rule(spec_, &cursor, &rule, &kind, &match_class), TBS_ST_OK);
        EXPECT_EQ(match_class, c.match_class);
    }
}

TEST_F(CfsRulesTest, RuleInformationAndIdentity) {
    parse("mkbranch inherited\nelement a /main/0 -nocheckout\nend mkbranch\npfl\nelement b x -mkbranch own\n"
          "end pfl\nidentity abc id-text 0x10\n");
    cfs_rule_info_t info;
    ASSERT_EQ(cfs_rule_info(spec_, 2, &info), TBS_ST_OK);
    EXPECT_EQ(info.kind, CFS_RULE_ELEMENT);
    EXPECT_EQ(info.nocheckout + info.pfl + info.own_mkbranch, 1);
    EXPECT_STREQ(info.branch_type, "inherited");
    ASSERT_EQ(cfs_rule_info(spec_, 5, &info), TBS_ST_OK);
    EXPECT_EQ(info.pfl + info.own_mkbranch, 2);
    EXPECT_STREQ(info.branch_type, "own");
    ASSERT_EQ(cfs_rule_info(spec_, 1, &info), TBS_ST_OK);
    EXPECT_EQ(info.kind, CFS_RULE_MKBRANCH);
    EXPECT_STREQ(info.branch_type, "");

    char kind[8];
    char id[16];
    int32_t version = 0;
    ASSERT_EQ(cfs_get_identity(spec_, sizeof kind, kind, sizeof id, id, &version), TBS_ST_OK);
    EXPECT_STREQ(kind, "abc");
    EXPECT_STREQ(id, "id-text");
    EXPECT_EQ(version, 16);
    EXPECT_EQ(cfs_get_identity(spec_, 0, nullptr, 0, nullptr, nullptr), TBS_ST_OK);

    MessageCapture messages;
    EXPECT_EQ(cfs_get_identity(spec_, 2, kind, sizeof id, id, &version), TBS_ST_FAILED);
    EXPECT_EQ(cfs_rule_info(spec_, 0, &info), TBS_ST_FAILED);
    EXPECT_EQ(cfs_rule_info(spec_, 9, &info), TBS_ST_FAILED);
    EXPECT_EQ(cfs_rule_info(nullptr, 1, &info), TBS_ST_FAILED);
    EXPECT_EQ(messages.errors().size(), 4u) << "each an internal error";

    parse("element * x\n");
    EXPECT_EQ(cfs_get_identity(spec_, sizeof kind, kind, sizeof id, id, &version), TBS_ST_NOT_FOUND);
}

}  // namespace
