/*
 * Checks the compiled text form of a config spec in two ways: by saving parsed specs, loading them
 * back and comparing, and by feeding the loader handwritten and broken files. The fixture methods
 * wrap cfs_save_compiled and cfs_load_compiled around files in the test directory. The loaded spec
 * lives in a single member, which each load and the teardown free first. As the expected texts
 * show, a file starts with the format number, the view id and the rule count, and strings are
 * written as length, colon and bytes. A failed load leaves the output null and reports through the
 * captured messages.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "cm/cfs.h"
#include "cm/cfs_build.h"
#include "cm_test_util.h"
#include "kssvclib/stg.h"
#include "tbssvclib/tbs_ids.h"

namespace {

using cm_test::MessageCapture;

class CfsCompiledTest : public cm_test::ParsedSpec {
protected:
    // The loaded spec is released before the base fixture's own teardown runs.
    void TearDown() override {
        cfs_free(&loaded_);
        ParsedSpec::TearDown();
    }

    std::string read(const std::string &name) const {
        // Binary mode returns the file's bytes exactly, so two saves can be compared byte for
        // byte.
        std::ifstream in(dir_ / name, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    std::string save(const cfs_t *spec, const std::string &name) {
        const std::string path = (dir_ / name).string();
        EXPECT_EQ(cfs_save_compiled(spec, path.c_str()), TBS_ST_OK);
        return read(name);
    }

    tbs_status_t load(const std::string &name) {
        // A spec from an earlier load is released first, so several loads in one test do not leak.
        cfs_free(&loaded_);
        return cfs_load_compiled((dir_ / name).string().c_str(), &loaded_);
    }

    std::string view_text() const {
        char text[TBS_ID_STR_SIZE];
        return tbs_uuid_to_str(&view_, text);
    }
    static std::string oid_text(const tbs_oid_t &oid) {
        char text[TBS_ID_STR_SIZE];
        return tbs_oid_to_str(&oid, text);
    }

    cfs_t *loaded_ = nullptr;
};

TEST_F(CfsCompiledTest, SpecWithoutRules) {
    parse("# nothing\n");
    // Three lines only: format 12, the view id and a zero rule count, with no rule records after
    // them.
    EXPECT_EQ(save(spec_, "c"), "12\n" + view_text() + "\n0\n");
    ASSERT_EQ(load("c"), TBS_ST_OK);
    EXPECT_EQ(loaded_->rule_count, 0u);
    EXPECT_TRUE(tbs_uuid_eq(&loaded_->view_uuid, &view_));
}

TEST_F(CfsCompiledTest, EveryRuleKindSurvivesSaveLoadSave) {
    tbs_uuid_t vob{{1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 8}};
    char vob_text[TBS_ID_STR_SIZE];
    tbs_uuid_to_str(&vob, vob_text);
    parse(std::string("element * CHECKEDOUT\n"
                      "time 01-Jan-2020\n"
                      "mkbranch fix -override\n"
                      "pfl\n"
                      "element -file -directory -eltype text_file [") +
          vob_text + "=t]\\src\\*.c \\main\\LATEST -nocheckout\n"
                     "element -file lib/... /main/3 -time 2040-01-01 -mkbranch own\n"
                     "element out.o -config /vobs/x/out.o -select *.o -ci\n"
                     "element a -none\nelement b -error\n"
                     "end pfl\nend mkbranch fix\nend time\n"
                     "load -ncopy /vobs/a /vobs/b\n"
                     "identity kind id 0x10\n");
    // Counting the spec lines, the seventh rule is the -config element; it is given two config
    // objects directly.
    cfs_rule_t *config = spec_->rules[7];
    // Pointing the builder at the spec's own area puts the objects in memory the spec holds.
    // Resetting both areas afterwards keeps later build calls from reaching it.
    cfs_build_init(spec_->area, STG_AREA_NULL);
    const tbs_oid_t v1{{1}}, v2{{2}}, vob_oid{{3}};
    ASSERT_EQ(cfs_build_config_obj(config, "x/a.c", &vob_oid, &v1), TBS_ST_OK);
    ASSERT_EQ(cfs_build_config_obj(config, "x/b.h", &vob_oid, &v2), TBS_ST_OK);
    cfs_build_init(STG_AREA_NULL, STG_AREA_NULL);

    const std::string first = save(spec_, "first");
    // Objects are written as rule number, a zero and a running sequence number, followed by name,
    // VOB and version. A record with sequence 0 closes them. Here b.h is written before a.c.
    EXPECT_NE(first.find("7 0 1 5:x/b.h " + oid_text(vob_oid) + " " + oid_text(v2) + "\n7 0 2 5:x/a.c"),
              std::string::npos)
        << first;
    EXPECT_NE(first.find("\n7 0 0\n"), std::string::npos);
    EXPECT_NE(first.find(" 5 0:\n"), std::string::npos) << "CHECKEDOUT keeps its empty argument";
    ASSERT_EQ(load("first"), TBS_ST_OK);
    // Saving what was loaded must reproduce the first file exactly, so every field that is written
    // is also read back.
    EXPECT_EQ(save(loaded_, "second"), first);

    ASSERT_EQ(loaded_->rule_count, 14u);
    const cfs_rule_t &checkedout = *loaded_->rules[1];
    EXPECT_EQ(checkedout.u.element.sel_kind, CFS_SEL_CHECKEDOUT);
    // The empty argument written for CHECKEDOUT comes back as null rather than as an empty string.
    EXPECT_EQ(checkedout.u.element.sel_arg, nullptr);
    const cfs_rule_t &anchored = *loaded_->rules[5];
    // The bracketed VOB prefix becomes an anchor id derived from the VOB uuid. The rest of the
    // pattern is kept with forward slashes and no leading separator.
    EXPECT_STREQ(anchored.rel_pattern, "src/*.c");
    tbs_oid_t anchor;
    tbs_uuid_to_oid(&vob, &anchor);
    EXPECT_TRUE(tbs_oid_eq(&anchored.vob_anchor, &anchor));
    // Five flags summing to 5 shows that the flags this line turns on were restored.
    EXPECT_EQ(anchored.file + anchored.directory + anchored.eltype + anchored.nocheckout + anchored.pfl, 5);
    EXPECT_STREQ(anchored.eltype_name, "text_file");
    // The branch type comes from the enclosing mkbranch rule, not from an option of the element
    // itself, hence own_mkbranch 0; the time likewise matches the one the parser resolved.
    EXPECT_STREQ(anchored.branch_type, "fix");
    EXPECT_EQ(anchored.own_mkbranch, 0);
    EXPECT_EQ(anchored.u.element.time, spec_->rules[5]->u.element.time);
    const cfs_rule_t &timed = *loaded_->rules[6];
    EXPECT_STREQ(timed.own_time_text, "2040-01-01");
    EXPECT_EQ(timed.u.element.time, spec_->rules[6]->u.element.time);
    // Two objects give three buckets, the size the builder tests expect for fewer than six
    // objects.
    EXPECT_EQ(loaded_->rules[7]->bucket_count, 3u);
    EXPECT_EQ(loaded_->rules[7]->config_obj_count, 2u);
    // The identity rule's 0x10 reads back as 16.
    EXPECT_EQ(loaded_->rules[14]->u.identity.version, 16);
}

TEST_F(CfsCompiledTest, FormatNineTimedVersionAndTheLongestTexts) {
    const std::string null_oid = oid_text(TBS_OID_NULL);
    // A format 9 record for a version rule with its own time text. As the check below shows, its
    // time value 1234 is taken from the file.
    write("nine", "9\n" + view_text() + "\n1\n1 1 3:*.c " + null_oid +
                      " 0 0 0 0 1 1234 0 0 0: 0: 2 8:/main/17 11:01-Jan-2020\n");
    ASSERT_EQ(load("nine"), TBS_ST_OK);
    const cfs_rule_t &r = *loaded_->rules[1];
    EXPECT_EQ(r.u.element.sel_kind, CFS_SEL_VERSION);
    EXPECT_STREQ(r.u.element.sel_arg, "/main/17");
    EXPECT_STREQ(r.own_time_text, "01-Jan-2020");
    EXPECT_EQ(r.u.element.time, 1234);

    // 2044 bytes is the longest pattern that survives the round trip, and one byte more is refused
    // on load.
    parse("element " + std::string(2044, 'p') + " x\n");
    save(spec_, "longest");
    ASSERT_EQ(load("longest"), TBS_ST_OK);
    EXPECT_EQ(std::string(loaded_->rules[1]->pattern), std::string(2044, 'p'));

    parse("element " + std::string(2045, 'q') + " x\n");
    save(spec_, "too_long");
    MessageCapture messages;
    EXPECT_EQ(load("too_long"), TBS_ST_FAILED);
    EXPECT_EQ(loaded_, nullptr);
    // The refusal quotes only the first 30 characters of the string, and the general loading
    // message follows it.
    EXPECT_EQ(messages.errors(),
              (std::vector<std::string>{"Config spec string \"" + std::string(30, 'q') +
                                            "\"... exceeds limit of 2046 bytes.\n",
                                        "Trouble loading compiled configuration specification.\n"}));
}

TEST_F(CfsCompiledTest, FilesThatDoNotLoad) {
    const std::string null_oid = oid_text(TBS_OID_NULL);
    // The header shared by the cases that get past the format and view lines.
    const std::string head = "12\n" + view_text() + "\n";
    const std::string loading = "Trouble loading compiled configuration specification.\n";
    // Each case is a whole file paired with the first error it must produce. Formats 13 and 8 are
    // refused as newer and older, while format 9 loads in the test above.
    const struct {
        std::string text;
        std::string error;
    } cases[] = {
        {"13\n", "Compiled config spec format (13) is newer than software (12).\n"},
        {"8\n", "Compiled config spec format (8) is older than software (12).\n"},
        {"12\nnot-a-uuid\n0\n", loading},
        {"", loading},
        {head + "1\n", loading},                                          // the rule is missing
        {head + "1\n2 13 0: " + null_oid + " 0\n", loading},               // numbered out of place
        {head + "1\n1 13 0: " + null_oid + " 0 x\n", loading},             // more than the kind holds
        {head + "1\n1 6 0: " + null_oid + " 0\n", loading},                // no such kind
        {head + "1\n1 7 0: " + null_oid + " 0 0: 5\n", loading},           // time rule without text
        {head + "1\n1 1 1:a " + null_oid + " 2 0 0 0 0 0 0 0 0 0: 0: 0: 14\n", loading},  // offset past the end
        {head + "1\n1 1 1:a " + null_oid + " 0 0 0 0 0 0 0 0 0 0: 0: 0: 7 2:do\n1 0 2 1:n " + null_oid + " " +
             null_oid + "\n1 0 0\n",
         loading},                                                         // objects out of sequence
        {head + "1\n1 1 1:a zzz 0 0 0 0 0 0 0 0 0 0: 0: 0: 14\n", loading},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        write("bad", c.text);
        MessageCapture messages;
        EXPECT_EQ(load("bad"), TBS_ST_FAILED);
        EXPECT_EQ(loaded_, nullptr);
        ASSERT_FALSE(messages.errors().empty());
        EXPECT_EQ(messages.errors().front(), c.error);
    }
    // A spec is parsed here so that the save into a missing directory below has something to
    // write.
    parse("element * x\n");
    MessageCapture messages;
    EXPECT_EQ(load("missing"), TBS_ST_FAILED);
    EXPECT_EQ(messages.errors(), (std::vector<std::string>{loading}));
    // The general message is the only error, but the full output names the missing path.
    EXPECT_NE(messages.all().find((dir_ / "missing").string()), std::string::npos);
    EXPECT_EQ(cfs_save_compiled(nullptr, (dir_ / "x").string().c_str()), TBS_ST_FAILED);
    messages.clear();
    // A path under a directory that does not exist fails, and the saving message is reported.
    EXPECT_EQ(cfs_save_compiled(spec_, (dir_ / "no" / "dir").string().c_str()), TBS_ST_FAILED);
    EXPECT_EQ(messages.errors(),
              (std::vector<std::string>{"Trouble saving compiled configuration specification.\n"}));
}

// The largest single allocation asked of the storage areas while the counting allocator is set.
size_t g_largest_allocation = 0;
// Records the largest request and then allocates normally, so a test can bound what the storage
// areas ask for.
void *counting_allocator(size_t size) {
    g_largest_allocation = std::max(g_largest_allocation, size);
    return std::malloc(size);
}

// A short file announcing many rules is refused without room being made for them first.
TEST_F(CfsCompiledTest, AnAnnouncedRuleCountCostsNothingBeforeItsRulesAreRead) {
    // 2147483647 is the largest signed 32-bit value, and neither count is followed by any rule.
    for (const char *count : {"100000000", "2147483647"}) {
        SCOPED_TRACE(count);
        const std::string text = "12\n" + view_text() + "\n" + count + "\n";
        write("short", text);
        MessageCapture messages;
        g_largest_allocation = 0;
        stg_set_allocator(counting_allocator);
        const tbs_status_t status = load("short");
        // The default is restored before any assertion can end the case early, so the counting
        // allocator never stays set past this load.
        stg_set_allocator(nullptr);
        EXPECT_EQ(status, TBS_ST_FAILED);
        EXPECT_EQ(loaded_, nullptr);
        ASSERT_FALSE(messages.errors().empty());
        EXPECT_EQ(messages.errors().front(), "Trouble loading compiled configuration specification.\n");
        // A 64 KiB bound is far below what a table for either announced count would take, so the
        // loader does not size it from the header alone.
        EXPECT_LT(g_largest_allocation, size_t{64 * 1024}) << "file of " << text.size() << " bytes";
    }
}

// The fuzzer's seeds of the compiled form are valid files, so that its runs start inside the
// loader rather than at its first refusal.
TEST(CfsCompiledCorpusTest, SeedsLoad) {
    // One seed in format 12 and one in format 9, the two formats loaded in the tests above.
    for (const char *name : {"compiled_12", "compiled_9"}) {
        cfs_t *spec = nullptr;
        EXPECT_EQ(cfs_load_compiled((std::string(CM_TEST_DATA_DIR) + "/" + name).c_str(), &spec), TBS_ST_OK) << name;
        // Each loaded seed is freed before the next one is tried.
        cfs_free(&spec);
    }
}

}  // namespace
