// The text dump of a config record and the words of object flags.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cm/cr_utl.h"
#include "cm_test_util.h"

namespace {

using cm_test::MessageCapture;

// Zero-initialised, so every count is 0 and every string and array pointer is null; only the
// format and the target are set.
cr_t empty_record() {
    cr_t cr{};
    cr.format = TBS_CR_FORMAT;
    cr.target = const_cast<char *>("all");
    return cr;
}

// The dump prints each of its lines as a trace message; the capture collects them and is gone
// before this returns.
std::vector<std::string> dump(const cr_t &cr) {
    MessageCapture messages;
    cr_utl_dump_cr(&cr, nullptr);
    return messages.of_kind(IMSG_TRACE);
}

// rfind from position 0 can only match at the start, so this is a prefix test over the lines.
bool has_line_starting(const std::vector<std::string> &lines, const std::string &start) {
    for (const auto &text : lines) {
        if (text.rfind(start, 0) == 0) return true;
    }
    return false;
}

// The same flag word gives different text by file type and verbosity. 0x9 reads "dir in makefile"
// for type 2 but "in makefile, written" for type 1. "created" joins 0xA1 only when verbose. 0x406
// without verbose prints nothing at all.
TEST(CrUtlDump, FlagWordsFollowTheirOrderAndTheCreatedAndVerboseRules) {
    struct Case {
        uint8_t ftype;
        uint32_t flags;
        int verbose;
        const char *words;
    };
    const Case cases[] = {
        {1, 0xA1, 0, "new derived object, in makefile"},
        {2, 0x9, 0, "dir in makefile"},
        {1, 0x9, 0, "in makefile, written"},
        {1, 0x401E, 1, "written, accessed, read, overwritten via rename, in initial wd path"},
        {1, 0xA1, 1, "new derived object, in makefile, created"},
        {1, 0x88, 0, "created"},
        {1, 0x88, 1, "created, written"},
        {1, 0x3B40, 0, "referenced derived object, primary dep, noncritical, incremental repository, "
                       "incremental target, merged from previous CR"},
        {1, 0x406, 0, ""},
        {1, 0x400, 1, "version-extended name"},
    };
    for (const Case &c : cases) {
        // The failure output names the flags in hex and the verbosity, to tell the cases apart.
        EXPECT_STREQ(cr_utl_obj_flags_to_str(c.ftype, &c.flags, c.verbose), c.words)
            << std::hex << c.flags << " verbose " << c.verbose;
    }
}

TEST(CrUtlDump, EmptyRecordPrintsEveryCountWithNothingBetween) {
    const cr_t cr = empty_record();
    const std::vector<std::string> lines = dump(cr);
    // Eleven lines: five header lines, then six counts, one for each list of the record.
    ASSERT_EQ(lines.size(), 11u);
    EXPECT_EQ(lines[0], "CR format: 1, Target: \"all\"\n");
    EXPECT_EQ(lines[3], "Initial dir pn: \"\" (OID: 00000000-0000-0000-0000-000000000000)\n")
        << "absent strings print as empty";
    const std::vector<std::string> counts(lines.begin() + 5, lines.end());
    EXPECT_EQ(counts, (std::vector<std::string>{"Number of non-vvfs predefined dependencies: 0\n",
                                                "Number of VOBs: 0\n", "Number of vvfs objects: 0\n",
                                                "Number of vvfs predefined dependencies: 0\n",
                                                "Number of variables: 0\n", "Number of build scripts: 0\n"}));
}

// big's size, 2^32 + 5 = 4294967301, must print whole rather than cut to 32 bits, and its CRC
// 0xBEEF prints as eight hex digits. An outside object prints the VPATH form whenever its VPATH
// name differs from its name, even an empty one. A vvfs dependency with an empty VPATH name prints
// the short form.
TEST(CrUtlDump, OutsideObjectsPrintFullSizesAndTheLongFormForAnyDifferentVpathName) {
    cr_nonvvfs_obj_t big{};
    big.name = const_cast<char *>("/usr/lib/big.a");
    big.vpath_name = const_cast<char *>("");
    big.ftype = 1;
    big.size = (int64_t{1} << 32) + 5;
    big.checksum = 0xBEEF;
    cr_nonvvfs_obj_t same{};
    same.name = const_cast<char *>("/usr/include/a.h");
    same.vpath_name = const_cast<char *>("/usr/include/a.h");
    same.ftype = 1;
    cr_nonvvfs_obj_t *objs[] = {&big, &same};
    cr_vvfs_dep_t empty_vpath{const_cast<char *>("dep1"), const_cast<char *>(""), 3};
    cr_vvfs_dep_t other_vpath{const_cast<char *>("dep2"), const_cast<char *>("src/dep2"), 4};
    cr_vvfs_dep_t *deps[] = {&empty_vpath, &other_vpath};
    char *scripts[] = {const_cast<char *>("cc -c a.c\ncc -o a a.o\n")};
    cr_t cr = empty_record();
    cr.num_nonvvfs_objs = 2;
    cr.nonvvfs_objs = objs;
    cr.num_vvfs_deps = 2;
    cr.vvfs_deps = deps;
    cr.num_scripts = 1;
    cr.scripts = scripts;
    const std::vector<std::string> lines = dump(cr);
    EXPECT_TRUE(has_line_starting(lines, "\"/usr/lib/big.a\" (via VPATH \"\")\n"));
    EXPECT_TRUE(has_line_starting(lines, "\"/usr/include/a.h\"\n"));
    EXPECT_TRUE(has_line_starting(lines, "\tFile type: "));
    bool size_seen = false;
    for (const auto &text : lines) {
        // find rather than a prefix test, since the size may follow other fields on its line.
        const size_t at = text.find("Size: 4294967301, CRC: 0x0000beef\n");
        size_seen = size_seen || at != std::string::npos;
    }
    EXPECT_TRUE(size_seen);
    EXPECT_TRUE(has_line_starting(lines, " 3: \"dep1\"\n")) << "an empty VPATH name prints the short form";
    EXPECT_TRUE(has_line_starting(lines, " 4: \"dep2\" (via VPATH \"src/dep2\")\n"));
    // Scripts are numbered from 0, and a script's text comes out as one message, newlines
    // included.
    EXPECT_TRUE(has_line_starting(lines, "-----------Script 0----------\n"));
    EXPECT_TRUE(has_line_starting(lines, "cc -c a.c\ncc -o a a.o\n"));
}

TEST(CrUtlDump, DependencyHashArrayPrintsCountsAndEachPair) {
    // Room for four dependencies; two are added, a version and a derived object.
    cr_utl_dep_hash_array_t *array = cr_utl_new_dep_hash_array(4, STG_AREA_HEAP);
    ASSERT_NE(array, nullptr);
    tbs_oid_t elem{};
    elem.bytes[0] = 7;
    tbs_oid_t ver{};
    ver.bytes[0] = 8;
    ASSERT_EQ(cr_utl_add_dep_hash(array, nullptr, "a.c", &elem, &ver), TBS_ST_OK);
    ASSERT_EQ(cr_utl_add_do_dep_hash(array, nullptr, "a.o", &ver), TBS_ST_OK);
    MessageCapture messages;
    cr_utl_dump_dep_hash_array(array);
    const std::vector<std::string> lines = messages.of_kind(IMSG_TRACE);
    // The lines are copies held in the vector, so the array can be destroyed before they are
    // checked.
    cr_utl_destroy_dep_hash_array(array);
    // Three header lines, then five per entry. The second entry's kind is at 3 + 5 = 8, and its
    // name three lines later at 11.
    ASSERT_EQ(lines.size(), 3u + 5u + 5u);
    EXPECT_EQ(lines[0], "Max deps = 4\n");
    EXPECT_EQ(lines[1], "Curr deps = 2\n");
    EXPECT_EQ(lines[3], "000. version\n");
    EXPECT_EQ(lines[8], "001. derived object\n");
    EXPECT_EQ(lines[11], "  name: a.o\n");
}

}  // namespace
