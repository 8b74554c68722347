// Version-extended pathnames and the dynamic-view root.
#include "tbssvclib/tbs_pname.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "hvtest/fresh_home.h"

namespace {

TEST(TbsPname, VersionSuffixAndStrip) {
    struct Case {
        const char *path;
        int index;
        const char *stripped;
    };
    // index is the offset of the first '@' of the first "@@" marker, or -1 when there is none. In
    // \vobs\src\a.c@@ the marker starts at offset 13. stripped shows that tbs_strip_ver_ext_chars
    // removes only a trailing marker, so a.c@@\main\3 comes out unchanged.
    const Case cases[] = {
        {"\\vobs\\src\\a.c", -1, "\\vobs\\src\\a.c"},
        {"\\vobs\\src\\a.c@@", 13, "\\vobs\\src\\a.c"},
        {"a.c@@\\main\\3", 3, "a.c@@\\main\\3"},
        {"d@@/main/1/e@@/main/2", 1, "d@@/main/1/e@@/main/2"},
        {"@", -1, "@"},
        {"", -1, ""},
    };
    for (const Case &c : cases) {
        // 99 acts as a sentinel: the index must be written even when no marker is found, and in
        // that case it becomes -1.
        int index = 99;
        EXPECT_EQ(tbs_pname_contains_version_suffix_at_index(c.path, &index), c.index >= 0 ? 1 : 0) << c.path;
        EXPECT_EQ(index, c.index) << c.path;
        EXPECT_EQ(tbs_pname_contains_version_suffix(c.path), c.index >= 0 ? 1 : 0) << c.path;
        std::string copy = c.path;
        tbs_strip_ver_ext_chars(copy.data());
        EXPECT_STREQ(copy.c_str(), c.stripped) << c.path;
        const bool ends_in_marker = std::string_view(c.path).ends_with("@@");
        // With a last argument of 1, only a marker at the very end counts. With 0, a marker
        // anywhere counts, as the d@@/main/1/e@@ case shows.
        EXPECT_EQ(tbs_version_ext_pname_sil(c.path, 0, 0, 1), ends_in_marker ? 1 : 0) << c.path;
        EXPECT_EQ(tbs_version_ext_pname_sil(c.path, 0, 0, 0), c.index >= 0 ? 1 : 0) << c.path;
    }
    // The result is written into the caller's buffer. a.c@@\main\1 takes 12 characters plus the
    // NUL, which fits in 16 bytes.
    char buffer[16];
    EXPECT_STREQ(tbs_version_ext_pname("a.c", "\\main\\1", sizeof buffer, buffer), "a.c@@\\main\\1");
    // An empty name with a null version still gets the marker, so the result is just "@@".
    EXPECT_STREQ(tbs_version_ext_pname("", nullptr, sizeof buffer, buffer), "@@");
}

TEST(TbsPname, DerivedObjectNames) {
    struct Case {
        const char *text;
        int result;
        size_t name_length;
        tbs_dbid_t dbid;
    };
    // name_length is the length of the text before the marker. The dbid must be decimal, and the
    // time must be exactly eight hex digits in either case. The marker must belong to the last
    // path component, and an eleven-digit dbid is refused.
    const Case cases[] = {
        {"\\vobs\\src\\a.o@@do.42.5f3c0a1b", 0, 13, 42},
        {"a.o@@do.7.0000ABCD", 0, 3, 7},
        {"a.o@@do.7.0000abc", 1, 0, 0},      // seven digits
        {"a.o@@do.7.0000abcde", 1, 0, 0},    // nine digits
        {"a.o@@do.x.0000abcd", 1, 0, 0},     // dbid not decimal
        {"a.o@@do..0000abcd", 1, 0, 0},      // no dbid
        {"a.o@@\\main\\1", 1, 0, 0},         // a version
        {"@@do.7.0000abcd", 1, 0, 0},        // no name
        {"d@@do.1.00000000\\a.o", 1, 0, 0},  // marker in a directory only
        {"a.o@@do.99999999999.0000abcd", 1, 0, 0},
        {"a.o", 1, 0, 0},
    };
    for (const Case &c : cases) {
        size_t name_length = 0;
        tbs_dbid_t dbid = 0;
        // Any nonzero result counts as a refusal. The outputs are checked only when decoding
        // succeeds.
        EXPECT_EQ(tbs_decode_do_pname(c.text, &name_length, &dbid) == 0 ? 0 : 1, c.result) << c.text;
        if (c.result == 0) {
            EXPECT_EQ(name_length, c.name_length) << c.text;
            EXPECT_EQ(dbid, c.dbid) << c.text;
        }
    }
}

class TbsViewRoot : public FreshHome {};

TEST_F(TbsViewRoot, RootAndTag) {
    char root[1024];
    // With no vvfs/root file in the fresh home, the root is vvfs/view under home. A tag is joined
    // to it with a backslash.
    ASSERT_EQ(tbs_view_root(root, sizeof root, ""), TBS_ST_OK);
    EXPECT_EQ(std::string(root), path("vvfs/view"));
    ASSERT_EQ(tbs_view_root(root, sizeof root, "v1"), TBS_ST_OK);
    EXPECT_EQ(std::string(root), path("vvfs/view") + "\\v1");
    // The first line of vvfs/root replaces the base, and its newline is dropped.
    write_file("vvfs/root", "/views\n");
    ASSERT_EQ(tbs_view_root(root, sizeof root, "v1"), TBS_ST_OK);
    EXPECT_STREQ(root, "/views\\v1");
    // /views\v12 needs 10 characters plus the NUL, so a 9-byte buffer is refused rather than
    // truncated.
    char small[9];
    EXPECT_EQ(tbs_view_root(small, sizeof small, "v12"), TBS_ST_NAME_TOO_LONG);
}

}  // namespace
