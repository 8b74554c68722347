/*
 * Tests the fileutl path and file library against a throwaway directory: checksums, byte
 * comparison, host-name matching, the choice between server and network paths, pathname
 * classification and splitting, normalisation, file calls that take either separator or a mapped
 * drive letter, copying, tree scans, link resolution and unique names. FileutlTest points
 * HELVANE_HOME and TMPDIR at fresh directories, and map_drive appends to the drives table under
 * HELVANE_HOME/config, which the library reads to expand drive letters. The plain TEST cases
 * create no files.
 */
#include "kssvclib/fileutl.h"
#include "kssvclib/fileutl_host.h"
#include "kssvclib/fileutl_true.h"
#include "kssvclib/fileutl_cmp.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "kssvclib/sysutl.h"

namespace fs = std::filesystem;

namespace {

// A fresh $HELVANE_HOME and $TMPDIR per test, removed afterwards.
class FileutlTest : public ::testing::Test {
protected:
    // mkdtemp makes a unique directory per run; config is created up front so map_drive can append
    // to the drives file, and the old variables are saved before being replaced.
    void SetUp() override {
        char pattern[] = "/tmp/fileutl_test.XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root_ = pattern;
        fs::create_directories(root_ / "home" / "config");
        fs::create_directories(root_ / "tmp");
        saved_home_ = getenv_or_empty("HELVANE_HOME");
        saved_tmpdir_ = getenv_or_empty("TMPDIR");
        setenv("HELVANE_HOME", (root_ / "home").c_str(), 1);
        setenv("TMPDIR", (root_ / "tmp").c_str(), 1);
    }

    // An empty saved value is treated as unset, so a variable that was set to the empty string
    // comes back unset.
    void TearDown() override {
        restore("HELVANE_HOME", saved_home_);
        restore("TMPDIR", saved_tmpdir_);
        fs::remove_all(root_);
    }

    // Each call appends one line, a drive letter with its colon, a space and the target; the file
    // is created on first use and mappings accumulate within a test.
    void map_drive(const std::string &line) {
        std::ofstream(root_ / "home" / "config" / "drives", std::ios::app) << line << "\n";
    }

    // Creates missing parents and writes in binary mode, replacing earlier contents, so cases can
    // reuse the same names.
    void write_file(const fs::path &path, const std::string &data) {
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << data;
    }

    fs::path root_;

private:
    static std::string getenv_or_empty(const char *name) {
        const char *value = std::getenv(name);
        return value == nullptr ? "" : value;
    }
    static void restore(const char *name, const std::string &value) {
        if (value.empty()) {
            unsetenv(name);
        } else {
            setenv(name, value.c_str(), 1);
        }
    }
    std::string saved_home_;
    std::string saved_tmpdir_;
};

// start seeds the running value, which fileutl_crc_buffer updates in place; passing the value of
// an earlier piece continues the checksum across pieces.
uint32_t crc_of(const std::string &data, uint32_t start = 0) {
    uint32_t crc = start;
    fileutl_crc_buffer(&crc, data.data(), data.size());
    return crc;
}

TEST(FileutlCrc, GoldenValuesAndChaining) {
    EXPECT_EQ(crc_of("123456789"), 0xCBF43926u);
    // An empty buffer with start 0 gives 0, so 0 is both the starting state and the value of no
    // data.
    EXPECT_EQ(crc_of(""), 0u);
    EXPECT_EQ(crc_of("a"), 0xE8B7BE43u);
    EXPECT_EQ(crc_of("The quick brown fox jumps over the lazy dog"), 0x414FA339u);

    const std::string data = "sync packet header \x01\x02\xff bytes";
    // Every cut from 0 to the full length, empty halves and the bytes 0x01, 0x02 and 0xff
    // included, must chain to the whole checksum.
    for (size_t cut = 0; cut <= data.size(); ++cut) {
        EXPECT_EQ(crc_of(data.substr(cut), crc_of(data.substr(0, cut))), crc_of(data)) << cut;
    }
}

TEST_F(FileutlTest, FileCrcMatchesTheBufferCrc) {
    // A 200000-byte patterned file must give the same value as checksumming the bytes in memory; a
    // missing file fails with ENOENT and leaves crc at its seeded 5.
    std::string data(200000, '\0');
    for (size_t index = 0; index < data.size(); ++index) {
        data[index] = static_cast<char>(index * 31 + 7);
    }
    write_file(root_ / "data.bin", data);
    uint32_t crc = 0;
    ASSERT_EQ(fileutl_crc((root_ / "data.bin").c_str(), &crc), 0);
    EXPECT_EQ(crc, crc_of(data));

    crc = 5;
    errno = 0;
    EXPECT_EQ(fileutl_crc((root_ / "missing").c_str(), &crc), FILEUTL_ERRNO_FAILURE);
    EXPECT_EQ(errno, ENOENT);
    EXPECT_EQ(crc, 5u);
}

TEST_F(FileutlTest, CompareTellsSameFromDifferentBytes) {
    // The 64 KiB block puts some differences past its end, and each pair is compared in both
    // orders because any difference gives 1, not a signed ordering.
    const std::string block(64 * 1024, 'x');
    struct Case {
        const char *what;
        std::string left;
        std::string right;
        int result;
    };
    const Case cases[] = {
        {"both empty", "", "", 0},
        {"same text", "a\r\nb", "a\r\nb", 0},
        {"same over two blocks", block + "tail", block + "tail", 0},
        {"one byte differs", "abc", "abd", 1},
        {"a prefix of the other", "abc", "abcd", 1},
        {"empty against a zero byte", "", std::string(1, '\0'), 1},
        {"differs past the first block", block + "tail", block + "tall", 1},
        {"longer by a whole block", block, block + block, 1},
    };
    for (const Case &c : cases) {
        write_file(root_ / "left", c.left);
        write_file(root_ / "right", c.right);
        EXPECT_EQ(fileutl_cmp((root_ / "left").c_str(), (root_ / "right").c_str()), c.result) << c.what;
        EXPECT_EQ(fileutl_cmp((root_ / "right").c_str(), (root_ / "left").c_str()), c.result) << c.what;
    }
    // A missing file on either side gives ENOENT; a directory as the first argument gives EISDIR.
    for (const auto &[a, b] : {std::pair{"left", "missing"}, std::pair{"missing", "left"}}) {
        errno = 0;
        EXPECT_EQ(fileutl_cmp((root_ / a).c_str(), (root_ / b).c_str()), FILEUTL_ERRNO_FAILURE);
        EXPECT_EQ(errno, ENOENT);
    }
    errno = 0;
    EXPECT_EQ(fileutl_cmp(root_.c_str(), (root_ / "left").c_str()), FILEUTL_ERRNO_FAILURE) << "a directory";
    EXPECT_EQ(errno, EISDIR);
}

TEST(FileutlHosts, FirstLabelIgnoringCaseAndLocalNames) {
    const char *mine = sysutl_myhostname();
    ASSERT_NE(mine, nullptr);
    std::string upper(mine);
    std::transform(upper.begin(), upper.end(), upper.begin(), ::toupper);
    const std::string fqdn = std::string(mine) + ".example.com";

    struct Case {
        std::string host;
        int local;
    };
    const Case cases[] = {
        {"localhost", 1}, {"LocalHost.localdomain", 1}, {mine, 1}, {upper, 1}, {fqdn, 1},
        {std::string(mine) + "x", 0}, {"", 0}, {"127.0.0.2", 0},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(fileutl_is_localhost(c.host.c_str()) != 0, c.local != 0) << c.host;
    }
    EXPECT_EQ(fileutl_is_localhost(nullptr), 0);

    struct Pair {
        const char *a;
        const char *b;
        int equal;
    };
    const Pair pairs[] = {
        {"Alpha.example.com", "alpha", 1}, {"alpha", "beta", 0},         {"alpha.x", "alpha.y", 1},
        {"10.0.0.1", "10.0.0.2", 0},       {"10.0.0.1", "10.0.0.1", 1}, {"", "", 0},
    };
    for (const Pair &p : pairs) {
        EXPECT_EQ(fileutl_hostnames_equal(p.a, p.b) != 0, p.equal != 0) << p.a << " " << p.b;
    }
    // hosts_equal also treats localhost as this machine, while hostnames_equal matches the two
    // only when the machine is literally called localhost.
    EXPECT_NE(fileutl_hosts_equal("localhost", mine), 0);
    EXPECT_EQ(fileutl_hostnames_equal("localhost", mine) != 0, strcasecmp(mine, "localhost") == 0);
    EXPECT_EQ(fileutl_hosts_equal("otherhost", mine), 0);
}

TEST_F(FileutlTest, PickPathLocalVersusRemoteHost) {
    map_drive("Z: /mnt/zdrive/");
    const std::string mine = sysutl_myhostname();
    struct Case {
        std::string host;
        const char *server_path;
        const char *network_path;
        const char *expected;
    };
    const Case cases[] = {
        {mine, "/vobstore/a.vbs", "\\\\srv\\vobs\\a.vbs", "/vobstore/a.vbs"},
        {mine + ".example.com", "/vobstore/a.vbs", "\\\\srv\\vobs\\a.vbs", "/vobstore/a.vbs"},
        {"localhost", "/vobstore/a.vbs", "/net/srv/a.vbs", "/vobstore/a.vbs"},
        {"otherhost", "/vobstore/a.vbs", "/net/srv/a.vbs", "/net/srv/a.vbs"},
        {"otherhost", "/vobstore/a.vbs", "Z:\\vobs\\a.vbs", "/mnt/zdrive\\vobs\\a.vbs"},
        {"otherhost", "/vobstore/a.vbs", "Y:\\vobs\\a.vbs", "Y:\\vobs\\a.vbs"},
        {mine, "", "/net/srv/a.vbs", "/net/srv/a.vbs"},
        {"", "/vobstore/a.vbs", "/net/srv/a.vbs", "/net/srv/a.vbs"},
    };
    // A local host, with or without a domain, chooses server_path; a remote or empty host, or an
    // empty server_path, keeps the network path. A mapped letter is replaced by its target without
    // the target's trailing slash, Z:\vobs becoming /mnt/zdrive\vobs, the rest keeps its
    // backslashes, and an unmapped Y: stays as written.
    for (const Case &c : cases) {
        char path[FILEUTL_MAX_PNAME];
        // path carries the network path in and the chosen path out.
        std::strcpy(path, c.network_path);
        EXPECT_EQ(fileutl_pick_path(c.host.c_str(), c.server_path, sizeof path, path), TBS_ST_OK) << c.host;
        EXPECT_STREQ(path, c.expected) << c.host << " " << c.network_path;
    }

    char path[FILEUTL_MAX_PNAME] = "/net/srv/a.vbs";
    // A null host and a null server path leave the network path as it was.
    EXPECT_EQ(fileutl_pick_path(nullptr, nullptr, sizeof path, path), TBS_ST_OK);
    EXPECT_STREQ(path, "/net/srv/a.vbs");

    // A local path longer than the buffer: 1084, buffer unchanged.
    char small[16] = "/net/a";
    EXPECT_EQ(fileutl_pick_path("localhost", "/a/very/long/server/path", sizeof small, small), TBS_ST_NAME_TOO_LONG);
    EXPECT_STREQ(small, "/net/a");
}

TEST(FileutlNames, PathnameFormsAndComparesWithMixedSeparators) {
    struct Form {
        const char *path;
        int absolute, drive, unc, root;
    };
    const Form forms[] = {
        {"/", 1, 0, 0, 1},          {"\\", 1, 0, 0, 1},         {"C:\\", 1, 1, 0, 1},
        {"c:/", 1, 1, 0, 1},        {"C:", 0, 1, 0, 0},         {"C:x", 0, 1, 0, 0},
        {"/vobs/a", 1, 0, 0, 0},    {"\\\\host\\share", 1, 0, 1, 0}, {"//host/share", 1, 0, 1, 0},
        {"\\/host", 1, 0, 1, 0},    {"///x", 1, 0, 0, 0},       {"vobs\\a", 0, 0, 0, 0},
        {"", 0, 0, 0, 0},           {"1:\\x", 0, 0, 0, 0},
    };
    // UNC means exactly two leading separators of either kind, so \/host qualifies and ///x is
    // only absolute; C: and C:x are drive style yet relative, and a digit before the colon is no
    // drive.
    for (const Form &f : forms) {
        EXPECT_EQ(fileutl_is_abspn(f.path) != 0, f.absolute != 0) << f.path;
        EXPECT_EQ(fileutl_is_drive_style(f.path) != 0, f.drive != 0) << f.path;
        EXPECT_EQ(fileutl_is_unc_pn(f.path) != 0, f.unc != 0) << f.path;
        EXPECT_EQ(fileutl_is_root_pn(f.path) != 0, f.root != 0) << f.path;
    }

    struct Compare {
        const char *a;
        const char *b;
        int equal, equal_or_parent;
    };
    const Compare compares[] = {
        {"\\vobs\\src", "/vobs/src", 1, 1},  {"/vobs/src", "/vobs/src/lib", 0, 1},
        {"\\vobs\\src", "/vobs/src\\lib", 0, 1}, {"/vobs/src", "/vobs/srcx", 0, 0},
        {"/vobs/src/lib", "/vobs/src", 0, 0}, {"/vobs/Src", "/vobs/src", 0, 0},
        {"/", "/anything", 0, 1},            {"C:\\", "C:/x", 0, 1},
        {"/vobs/src/", "/vobs/src/lib", 0, 1}, {"", "/x", 0, 0},
    };
    // Separators of both kinds match but case matters; a parent must end at a separator boundary,
    // so /vobs/src is no parent of /vobs/srcx, a trailing separator on the parent is allowed, and
    // the test runs one way only: /vobs/src/lib is no parent of /vobs/src.
    for (const Compare &c : compares) {
        EXPECT_EQ(fileutl_pname_equal(c.a, c.b) != 0, c.equal != 0) << c.a << " " << c.b;
        EXPECT_EQ(fileutl_pname_equal_or_parent(c.a, c.b) != 0, c.equal_or_parent != 0) << c.a << " " << c.b;
    }
    // The first entry that covers a pathname, or -1.
    const char *const list[] = {"\\vob\\a", "\\vob", "\\vob\\b"};
    // The result is an index into the slice passed: \vob\b is covered by \vob at index 1 before
    // its own entry, and from list + 2 that entry is index 0.
    EXPECT_EQ(fileutl_pname_scoped_by_list("/vob/a/x", list, 3), 0);
    EXPECT_EQ(fileutl_pname_scoped_by_list("\\vob\\b", list, 3), 1);
    EXPECT_EQ(fileutl_pname_scoped_by_list("\\vob\\b", list + 2, 1), 0);
    EXPECT_EQ(fileutl_pname_scoped_by_list("\\vobx", list, 3), -1);
    EXPECT_EQ(fileutl_pname_scoped_by_list("\\vob", list, 0), -1);
}

TEST(FileutlNames, StripLeafSplitsAndBoundsBothParts) {
    struct Case {
        const char *path;
        size_t dir_size, leaf_size;
        tbs_status_t status;
        const char *dir;
        const char *leaf;
    };
    const Case cases[] = {
        {"\\vobs\\src\\main.c", 1024, 256, TBS_ST_OK, "\\vobs\\src", "main.c"},
        {"/vobs/src\\main.c", 1024, 256, TBS_ST_OK, "/vobs/src", "main.c"},
        {"main.c", 1024, 256, TBS_ST_OK, "", "main.c"},
        {"/main.c", 1024, 256, TBS_ST_OK, "/", "main.c"},
        {"C:\\main.c", 1024, 256, TBS_ST_OK, "C:\\", "main.c"},
        {"/vobs/src/", 1024, 256, TBS_ST_OK, "/vobs/src", ""},
        {"/ab/cd", 4, 3, TBS_ST_OK, "/ab", "cd"},               // exact fit of both
        {"/abc/cd", 4, 3, TBS_ST_NAME_TOO_LONG, "/ab", "cd"},   // directory one over
        {"/ab/cde", 4, 3, TBS_ST_NAME_TOO_LONG, "/ab", "cd"},   // leaf one over
    };
    // Sizes include the terminator, so /ab needs 4 bytes and cd needs 3; when either part is too
    // long both are still written, cut to fit, and the status is TBS_ST_NAME_TOO_LONG. The
    // directory keeps a separator only when it is a root such as / or C:\, and a trailing
    // separator leaves the leaf empty.
    for (const Case &c : cases) {
        std::unique_ptr<char[]> dir(new char[c.dir_size]);
        std::unique_ptr<char[]> leaf(new char[c.leaf_size]);
        EXPECT_EQ(fileutl_strip_leaf(c.path, c.dir_size, dir.get(), c.leaf_size, leaf.get()), c.status) << c.path;
        EXPECT_STREQ(dir.get(), c.dir) << c.path;
        EXPECT_STREQ(leaf.get(), c.leaf) << c.path;
    }
    char leaf[8];
    // A null directory buffer of size 0 asks for the leaf alone.
    EXPECT_EQ(fileutl_strip_leaf("/a/b", 0, nullptr, sizeof leaf, leaf), TBS_ST_OK);
    EXPECT_STREQ(leaf, "b");
}

TEST(FileutlNames, StripHostnameSplitsHostFromPath) {
    struct Case {
        const char *name;
        size_t host_size, path_size;
        int error;
        const char *host;
        const char *path;
    };
    const Case cases[] = {
        {"build1:/views/a.vws", 256, 1024, 0, "build1", "/views/a.vws"},
        {"/views/a.vws", 256, 1024, 0, "", "/views/a.vws"},
        {"/views/x:y", 256, 1024, 0, "", "/views/x:y"},       // colon after a separator
        {"C:\\views\\a", 256, 1024, 0, "", "C:\\views\\a"}, // drive letter, not a host
        {":/views", 256, 1024, EINVAL, "", ""},
        {"abc:/v", 4, 3, 0, "abc", "/v"},                     // exact fit of both
        {"abcd:/v", 4, 3, ENAMETOOLONG, "abc", "/v"},
        {"abc:/vw", 4, 3, ENAMETOOLONG, "abc", "/v"},
    };
    // A host is split off only when its colon comes before any separator, and a single letter
    // before the colon is a drive. The result is an errno value: EINVAL for an empty host with
    // both outputs emptied, ENAMETOOLONG when a part overflows, which is still written cut to fit.
    for (const Case &c : cases) {
        std::unique_ptr<char[]> host(new char[c.host_size]);
        std::unique_ptr<char[]> path(new char[c.path_size]);
        EXPECT_EQ(fileutl_strip_hostname(c.name, c.host_size, host.get(), c.path_size, path.get()), c.error) << c.name;
        EXPECT_STREQ(host.get(), c.host) << c.name;
        EXPECT_STREQ(path.get(), c.path) << c.name;
    }
    char host[8];
    char path[8];
    EXPECT_EQ(fileutl_strip_hostname(nullptr, sizeof host, host, sizeof path, path), EINVAL);
}

TEST(FileutlNames, HostOfAPathname) {
    const std::string mine = sysutl_myhostname();
    struct Case {
        const char *name;
        int result;
        std::string host;
        int same_as_filer;  // fileutl_path_host_cmp against "filer"
    };
    const Case cases[] = {
        {"\\\\filer\\vobs\\src.vbs", 0, "filer", 1},
        {"//FILER/vobs", 0, "FILER", 1},
        {"filer:/export/vobs", 0, "filer", 1},
        {"/vobs/src.vbs", 0, mine, 0},
        {"C:\\vobs", 0, mine, 0},
        {"\\\\other.example.com\\x", 0, "other.example.com", 0},
        {":/vobs", -1, "", 0},
    };
    // A UNC or host:path name yields its host in the case written, a plain or drive path yields
    // this machine's name; path_host_cmp compares ignoring case and sets same to 0 even when it
    // fails on :/vobs.
    for (const Case &c : cases) {
        char host[64];
        EXPECT_EQ(fileutl_path_host(c.name, host, sizeof host), c.result) << c.name;
        EXPECT_EQ(std::string(host), c.host) << c.name;
        int same = -1;
        EXPECT_EQ(fileutl_path_host_cmp(c.name, "filer", &same), c.result) << c.name;
        EXPECT_EQ(same, c.same_as_filer) << c.name;
    }
    int same = -1;
    // A local path matches localhost, since both stand for this machine.
    ASSERT_EQ(fileutl_path_host_cmp("/vobs/src.vbs", "localhost", &same), 0);
    EXPECT_EQ(same, 1);
    char small[4];
    errno = 0;
    // Too small for the host: -1, ENAMETOOLONG and an emptied buffer rather than a partial name.
    EXPECT_EQ(fileutl_path_host("//longhostname/x", small, sizeof small), -1);
    EXPECT_EQ(errno, ENAMETOOLONG);
    EXPECT_STREQ(small, "");
    EXPECT_EQ(fileutl_path_host(nullptr, small, sizeof small), -1);
}

TEST(FileutlNames, FindSeparatorFromAPosition) {
    // Returns the index of the first separator of either kind at or after the start position, or
    // -1 when there is none, including when the start lies past the end.
    EXPECT_EQ(fileutl_find_pname_sep_left("vobs\\src/lib", 0), 4);
    EXPECT_EQ(fileutl_find_pname_sep_left("vobs\\src/lib", 5), 8);
    EXPECT_EQ(fileutl_find_pname_sep_left("\\vobs", 1), -1);
    EXPECT_EQ(fileutl_find_pname_sep_left("a/b", 10), -1);
}

TEST(FileutlNames, RemoveEmbeddedDots) {
    struct Case {
        const char *path;
        tbs_status_t status;
        const char *expected;
    };
    const Case cases[] = {
        {"/vobs/./src/../lib", TBS_ST_OK, "/vobs/lib"},
        {"\\vobs\\.\\src\\..\\lib", TBS_ST_OK, "\\vobs\\lib"},
        {"a/b/../../c", TBS_ST_OK, "c"},
        {"../a/./b", TBS_ST_OK, "../a/b"},
        {"a/../..", TBS_ST_OK, ".."},
        {"a/..", TBS_ST_OK, "."},
        {"/a/b/", TBS_ST_OK, "/a/b"},
        {"/a//b", TBS_ST_OK, "/a/b"},
        {"/", TBS_ST_OK, "/"},
        {"/..", TBS_ST_INVALID_ARG, "/.."},
        {"C:\\a\\..\\..", TBS_ST_INVALID_ARG, "C:\\a\\..\\.."},
        {"C:\\a\\..\\b", TBS_ST_OK, "C:\\b"},
        {"\\\\host\\share\\x\\..", TBS_ST_OK, "\\\\host\\share"},
        {"\\\\host\\share\\..\\..", TBS_ST_INVALID_ARG, "\\\\host\\share\\..\\.."},
        {"", TBS_ST_OK, ""},
    };
    // The buffer is rewritten in place: .. removes the component before it, a relative path may
    // keep leading .. and becomes . when nothing is left, and repeated or trailing separators go.
    // Climbing above /, a drive root or a UNC share fails with TBS_ST_INVALID_ARG and leaves the
    // text as it was.
    for (const Case &c : cases) {
        std::string text(c.path);
        std::vector<char> buffer(text.begin(), text.end());
        buffer.push_back('\0');
        EXPECT_EQ(fileutl_remove_embedded_dots(buffer.data()), c.status) << c.path;
        EXPECT_STREQ(buffer.data(), c.expected) << c.path;
    }
}

TEST_F(FileutlTest, AbsoluteAndObjectForms) {
    map_drive("Q: /views/q");
    char cwd[FILEUTL_MAX_PNAME];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    // When the working directory is / the expected prefix is empty, so the joined result is /a/c
    // rather than //a/c.
    const std::string here = std::string(cwd) == "/" ? "" : cwd;

    char out[FILEUTL_MAX_PNAME];
    // A relative name is joined to the working directory and then normalised, a/./b/../c becoming
    // a/c; an absolute backslash name keeps its backslashes.
    ASSERT_EQ(fileutl_abspn("a/./b/../c", sizeof out, out), TBS_ST_OK);
    EXPECT_EQ(std::string(out), here + "/a/c");
    ASSERT_EQ(fileutl_abspn(".", sizeof out, out), TBS_ST_OK);
    EXPECT_STREQ(out, cwd);
    ASSERT_EQ(fileutl_abspn("\\vobs\\x\\..\\y", sizeof out, out), TBS_ST_OK);
    EXPECT_STREQ(out, "\\vobs\\y");
    EXPECT_EQ(fileutl_abspn("/..", sizeof out, out), TBS_ST_INVALID_ARG);

    char small[6];
    errno = 0;
    // /vobs/src is 9 characters plus a terminator: 6 bytes fail with ENAMETOOLONG in errno, 10
    // bytes fit exactly.
    EXPECT_EQ(fileutl_abspn("/vobs/src", sizeof small, small), TBS_ST_NAME_TOO_LONG);
    EXPECT_EQ(errno, ENAMETOOLONG);
    char exact[10];
    EXPECT_EQ(fileutl_abspn("/vobs/src", sizeof exact, exact), TBS_ST_OK);

    // absobjpn also turns backslashes into slashes and expands a mapped drive letter, Q: becoming
    // /views/q.
    ASSERT_EQ(fileutl_absobjpn("\\vobs\\src\\..\\lib", sizeof out, out), TBS_ST_OK);
    EXPECT_STREQ(out, "/vobs/lib");
    ASSERT_EQ(fileutl_absobjpn("Q:\\src\\x.c", sizeof out, out), TBS_ST_OK);
    EXPECT_STREQ(out, "/views/q/src/x.c");
}

TEST_F(FileutlTest, FileCallsTakeEitherSeparatorAndMappedDrives) {
    map_drive("W: " + root_.string());
    write_file(root_ / "dir" / "file.txt", "hello");
    const std::string backslashed = root_.string() + "\\dir\\file.txt";

    // Backslashes and the W: mapping reach the same file as the native path.
    EXPECT_EQ(fileutl_exists(backslashed.c_str(), 1), 1);
    EXPECT_EQ(fileutl_exists("W:\\dir\\file.txt", 1), 1);
    struct stat status {};
    ASSERT_EQ(fileutl_stat("W:/dir/file.txt", &status), 0);
    EXPECT_EQ(status.st_size, 5);
    errno = 0;
    EXPECT_EQ(fileutl_stat((root_ / "nothing").c_str(), &status), FILEUTL_ERRNO_FAILURE);
    EXPECT_EQ(errno, ENOENT);

    // A dangling link exists only when not followed.
    fs::create_symlink(root_ / "gone", root_ / "dangling");
    EXPECT_EQ(fileutl_exists((root_ / "dangling").c_str(), 0), 1);
    EXPECT_EQ(fileutl_exists((root_ / "dangling").c_str(), 1), 0);

    const std::string renamed = root_.string() + "\\dir\\renamed.txt";
    ASSERT_EQ(fileutl_rename(backslashed.c_str(), renamed.c_str()), 0);
    EXPECT_TRUE(fs::exists(root_ / "dir" / "renamed.txt"));
    // Renaming again fails because the source is already gone.
    EXPECT_EQ(fileutl_rename(backslashed.c_str(), renamed.c_str()), FILEUTL_ERRNO_FAILURE);

    DIR *dir = fileutl_opendir((root_.string() + "\\dir").c_str());
    ASSERT_NE(dir, nullptr);
    std::vector<std::string> names;
    struct dirent entry {};
    struct dirent *result = nullptr;
    // The loop stops on a nonzero return or when result comes back null; entry order is not fixed,
    // hence the sort.
    while (fileutl_readdir_r(dir, &entry, &result) == 0 && result != nullptr) {
        names.emplace_back(result->d_name);
    }
    closedir(dir);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{".", "..", "renamed.txt"}));
}

TEST_F(FileutlTest, MkpathAndRmKeepWhatIsNotTheirs) {
    const std::string deep = root_.string() + "\\a\\b/c";
    // Mixed separators are accepted, and a second call on an existing path still succeeds.
    ASSERT_EQ(fileutl_mkpath(deep.c_str(), 0777), 0);
    EXPECT_TRUE(fs::is_directory(root_ / "a" / "b" / "c"));
    EXPECT_EQ(fileutl_mkpath(deep.c_str(), 0777), 0);

    write_file(root_ / "a" / "file", "x");
    errno = 0;
    // A file in the way fails with ENOTDIR for a path below it, and asking for the file itself as
    // a directory fails too.
    EXPECT_EQ(fileutl_mkpath((root_ / "a" / "file" / "sub").c_str(), 0777), FILEUTL_ERRNO_FAILURE);
    EXPECT_EQ(errno, ENOTDIR);
    EXPECT_EQ(fileutl_mkpath((root_ / "a" / "file").c_str(), 0777), FILEUTL_ERRNO_FAILURE);

    // A directory with something in it stays, whatever the flags.
    write_file(root_ / "a" / "b" / "keep", "data");
    // Each flag value tried here refuses a non-empty directory with ENOTEMPTY.
    for (int flags : {2, 3, 16}) {
        errno = 0;
        EXPECT_EQ(fileutl_rm((root_ / "a" / "b").c_str(), flags), FILEUTL_ERRNO_FAILURE);
        EXPECT_EQ(errno, ENOTEMPTY);
    }
    EXPECT_TRUE(fs::exists(root_ / "a" / "b" / "keep"));

    // Once the file and c are removed, b is empty and can go; removing it again fails with ENOENT.
    EXPECT_EQ(fileutl_rm((root_ / "a" / "b" / "keep").c_str(), 16), 0);
    EXPECT_EQ(fileutl_rm((root_.string() + "\\a\\b\\c").c_str(), 16), 0);
    EXPECT_EQ(fileutl_rm((root_ / "a" / "b").c_str(), 2), 0);
    EXPECT_FALSE(fs::exists(root_ / "a" / "b"));
    errno = 0;
    EXPECT_EQ(fileutl_rm((root_ / "a" / "b").c_str(), 3), FILEUTL_ERRNO_FAILURE);
    EXPECT_EQ(errno, ENOENT);
}

TEST_F(FileutlTest, CopyWritesTheBytesAndHonoursItsFlags) {
    std::string data(200 * 1024, '\0');
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7);
    const fs::path source = root_ / "src" / "data";
    write_file(source, data);
    // Mode 0640, and times[1] of utimensat sets the modification time to 2000000 seconds, so the
    // copy can be checked for both.
    fs::permissions(source, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    const timespec times[2] = {{1000000, 0}, {2000000, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, source.c_str(), times, 0), 0);
    const auto read_all = [](const fs::path &path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };

    // The whole-copy form: parents made, mode and times kept, an existing file written over.
    const fs::path target = root_ / "new" / "deep" / "copy";
    // Backslashes in the source name are accepted.
    ASSERT_EQ(fileutl_cp((root_.string() + "\\src\\data").c_str(), target.c_str(), 0x1017), 0);
    EXPECT_EQ(read_all(target), data);
    struct stat status {};
    ASSERT_EQ(stat(target.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0640u);
    EXPECT_EQ(status.st_mtim.tv_sec, 2000000);
    write_file(root_ / "short", "a much longer text than the copy will leave behind");
    write_file(root_ / "tiny", "abc");
    // Copying over a longer file truncates it, leaving only abc.
    ASSERT_EQ(fileutl_cp((root_ / "tiny").c_str(), (root_ / "short").c_str(), 0x1000), 0);
    EXPECT_EQ(read_all(root_ / "short"), "abc");

    errno = 0;
    // With 0x10000 an existing target is refused with TBS_ST_EXISTS and EEXIST. A missing source
    // creates no target, a directory source gives EISDIR, and 0x1000 alone does not create an
    // absent parent.
    EXPECT_EQ(fileutl_cp((root_ / "tiny").c_str(), (root_ / "short").c_str(), 0x10000), TBS_ST_EXISTS);
    EXPECT_EQ(errno, EEXIST);
    EXPECT_EQ(fileutl_cp((root_ / "missing").c_str(), (root_ / "nothing").c_str(), 0x1017), FILEUTL_ERRNO_FAILURE);
    EXPECT_EQ(errno, ENOENT);
    EXPECT_FALSE(fs::exists(root_ / "nothing"));
    EXPECT_EQ(fileutl_cp((root_ / "src").c_str(), (root_ / "nothing").c_str(), 0x1017), FILEUTL_ERRNO_FAILURE);
    EXPECT_EQ(errno, EISDIR);
    EXPECT_EQ(fileutl_cp((root_ / "tiny").c_str(), (root_ / "absent" / "x").c_str(), 0x1000), FILEUTL_ERRNO_FAILURE)
        << "no parents without the flag";
    EXPECT_EQ(errno, ENOENT);

    // A read-only target is replaced only with the overwrite flag.
    fs::permissions(root_ / "short", fs::perms::owner_read);
    // Root ignores file permission bits, so the EACCES check runs only for other users.
    if (geteuid() != 0) {
        EXPECT_EQ(fileutl_cp((root_ / "tiny").c_str(), (root_ / "short").c_str(), 0x1000), FILEUTL_ERRNO_FAILURE);
        EXPECT_EQ(errno, EACCES);
    }
    write_file(root_ / "tiny", "xyz");
    EXPECT_EQ(fileutl_cp((root_ / "tiny").c_str(), (root_ / "short").c_str(), 0x1001), 0);
    EXPECT_EQ(read_all(root_ / "short"), "xyz");
}

TEST_F(FileutlTest, ScanTreeWalksPreOrderAndHonoursTheFlags) {
    write_file(root_ / "scan" / "b.txt", "bb");
    write_file(root_ / "scan" / "a" / "x.txt", "x");
    write_file(root_ / "scan" / "a" / "deep" / "y.txt", "yyy");
    fs::create_directories(root_ / "scan" / "empty");
    fs::create_directories(root_ / "elsewhere" / "hidden");
    fs::create_directory_symlink(root_ / "elsewhere", root_ / "scan" / "link");

    // Walks from a root given with a trailing backslash and records each name with a slash for
    // directories or a colon and size otherwise; an entry with end set stops the loop before it is
    // recorded.
    auto walk = [&](int flags) {
        std::vector<std::string> seen;
        fileutl_scan_tree_t *cursor = nullptr;
        EXPECT_EQ(fileutl_scan_tree_begin((root_.string() + "\\scan\\").c_str(), flags, &cursor), 0);
        fileutl_scan_entry_t entry;
        while (cursor != nullptr && fileutl_scan_tree_next(cursor, &entry) == 0 && !entry.end) {
            seen.push_back(std::string(entry.name) + (entry.is_dir ? "/" : ":" + std::to_string(entry.size)));
            EXPECT_GE(entry.link_count, 1u);
        }
        fileutl_scan_tree_end(cursor);
        return seen;
    };
    // The link is reported as itself (its size is its target's length), not walked into.
    const std::string link = "link:" + std::to_string((root_ / "elsewhere").string().size());
    // Entries come in pre-order, alphabetical within each directory as the expected list requires,
    // and the empty directory is listed too.
    EXPECT_EQ(walk(FILEUTL_SCAN_DIRS | FILEUTL_SCAN_FILES),
              (std::vector<std::string>{"a/", "a/deep/", "a/deep/y.txt:3", "a/x.txt:1", "b.txt:2", "empty/", link}));
    // FILEUTL_SCAN_DIRS alone lists only directories, and the link, though it points at one, is
    // not among them.
    EXPECT_EQ(walk(FILEUTL_SCAN_DIRS), (std::vector<std::string>{"a/", "a/deep/", "empty/"}));

    fileutl_scan_tree_t *cursor = nullptr;
    errno = 0;
    // A missing root fails with ENOENT and leaves the cursor null.
    EXPECT_EQ(fileutl_scan_tree_begin((root_ / "no-such").c_str(), 6, &cursor), FILEUTL_ERRNO_FAILURE);
    EXPECT_EQ(errno, ENOENT);
    EXPECT_EQ(cursor, nullptr);
}

TEST_F(FileutlTest, TmpdirAndLargeFileLimit) {
    char buffer[FILEUTL_MAX_PNAME];
    // TMPDIR wins when set; unset, the fallback is /tmp, which needs 5 bytes, so a 4-byte buffer
    // fails.
    ASSERT_EQ(fileutl_get_tmpdir(buffer, sizeof buffer), TBS_ST_OK);
    EXPECT_EQ(std::string(buffer), (root_ / "tmp").string());
    unsetenv("TMPDIR");
    ASSERT_EQ(fileutl_get_tmpdir(buffer, sizeof buffer), TBS_ST_OK);
    EXPECT_STREQ(buffer, "/tmp");
    char small[4];
    EXPECT_EQ(fileutl_get_tmpdir(small, sizeof small), TBS_ST_NAME_TOO_LONG);

    // Sizes up to 0x7FFFFFFF pass; 0x80000000 and above are flagged.
    EXPECT_EQ(fileutl_chk_large_file_overflow(0x7FFFFFFFull), 0);
    EXPECT_NE(fileutl_chk_large_file_overflow(0x80000000ull), 0);
    EXPECT_NE(fileutl_chk_large_file_overflow(UINT64_MAX), 0);
}

TEST(FileutlNames, RelativeForms) {
    struct Case {
        const char *base;
        const char *path;
        const char *relative;
    };
    const Case cases[] = {
        {"/a/b", "/a/b/c/d", "c/d"},
        {"/a/b", "/a/b", "."},
        {"/a/b/c", "/a/x", "../../x"},
        {"\\vobs\\src", "\\vobs\\doc\\r.txt", "..\\doc\\r.txt"},
        {"/a/./b/", "/a/b/c", "c"},
        {"/", "/a", "a"},
    };
    // A descendant gives its remainder, the base itself gives ., others climb with ..; the base is
    // normalised first, and backslash inputs give backslash output.
    for (const Case &c : cases) {
        char out[64];
        ASSERT_EQ(fileutl_make_rel_pn(c.base, c.path, sizeof out, out), TBS_ST_OK) << c.path;
        EXPECT_STREQ(out, c.relative) << c.base << " " << c.path;
    }
    char small[3];
    // bcd plus a terminator needs 4 bytes.
    EXPECT_EQ(fileutl_make_rel_pn("/a", "/a/bcd", sizeof small, small), TBS_ST_NAME_TOO_LONG);
}

TEST_F(FileutlTest, TruePathResolvesLinks) {
    write_file(root_ / "real" / "f", "x");
    fs::create_directory_symlink(root_ / "real", root_ / "link");
    char out[4096];
    // The link is followed and the result equals the canonical path; a missing leaf fails with
    // ENOENT and a buffer too short fails with TBS_ST_NAME_TOO_LONG.
    ASSERT_EQ(fileutl_get_true_pn((root_ / "link" / "f").c_str(), sizeof out, out), TBS_ST_OK);
    EXPECT_EQ(std::string(out), fs::canonical(root_ / "real" / "f").string());
    EXPECT_EQ(fileutl_get_true_pn((root_ / "link" / "missing").c_str(), sizeof out, out), FILEUTL_ERRNO_FAILURE);
    EXPECT_EQ(errno, ENOENT);
    char small[4];
    EXPECT_EQ(fileutl_get_true_pn((root_ / "link" / "f").c_str(), sizeof small, small), TBS_ST_NAME_TOO_LONG);
}

TEST_F(FileutlTest, TruePnameTakesTheStoredCaseAndKeepsTheCallersForm) {
    fs::create_directories(root_ / "Dir" / "Sub");
    write_file(root_ / "Dir" / "Sub" / "File.TXT", "x");
    fs::create_directory_symlink(root_ / "Dir", root_ / "link");
    char out[4096];
    // Each component as stored; separators, "." and links stay as given.
    const std::string asked = root_.string() + "/dir\\sub/./file.txt";
    ASSERT_EQ(fileutl_get_true_pname(asked.c_str(), sizeof out, out), TBS_ST_OK);
    EXPECT_EQ(std::string(out), root_.string() + "/Dir\\Sub/./File.TXT");
    // The case of sub is looked up through the link's target, Dir, where it is stored as Sub.
    ASSERT_EQ(fileutl_get_true_pname((root_ / "LINK" / "sub").c_str(), sizeof out, out), TBS_ST_OK);
    EXPECT_EQ(std::string(out), (root_ / "link" / "Sub").string());
    // true_leaf gives only the last component as stored; a missing one fails with ENOENT.
    ASSERT_EQ(fileutl_get_true_leaf(asked.c_str(), sizeof out, out), TBS_ST_OK);
    EXPECT_STREQ(out, "File.TXT");
    EXPECT_EQ(fileutl_get_true_leaf((root_ / "Dir" / "nothing").c_str(), sizeof out, out), FILEUTL_ERRNO_FAILURE);
    EXPECT_EQ(errno, ENOENT);
    char small[4];
    EXPECT_EQ(fileutl_get_true_leaf(asked.c_str(), sizeof small, small), TBS_ST_NAME_TOO_LONG);
}

TEST_F(FileutlTest, LinkTargetsAndTheGlobalForm) {
    write_file(root_ / "real" / "f", "x");
    fs::create_directory_symlink(root_ / "real", root_ / "absolute");
    fs::create_symlink("real/f", root_ / "relative");
    char out[4096];
    // One level is read: an absolute target comes back as written, a relative one is joined to the
    // link's directory, and the link name may use backslashes.
    ASSERT_EQ(fileutl_resolve_symlink((root_.string() + "\\absolute").c_str(), sizeof out, out), TBS_ST_OK);
    EXPECT_EQ(std::string(out), (root_ / "real").string());
    ASSERT_EQ(fileutl_resolve_symlink((root_ / "relative").c_str(), sizeof out, out), TBS_ST_OK);
    EXPECT_EQ(std::string(out), (root_ / "real" / "f").string()) << "joined to the link's directory";
    errno = 0;
    EXPECT_EQ(fileutl_resolve_symlink((root_ / "real").c_str(), sizeof out, out), FILEUTL_ERRNO_FAILURE);
    EXPECT_EQ(errno, EINVAL) << "not a link";
    char small[4];
    EXPECT_EQ(fileutl_resolve_symlink((root_ / "absolute").c_str(), sizeof small, small), TBS_ST_NAME_TOO_LONG);

    // path_locate resolves every link to the canonical path; a missing name fails.
    ASSERT_EQ(fileutl_path_locate((root_ / "absolute").c_str(), sizeof out, out), TBS_ST_OK);
    EXPECT_EQ(std::string(out), fs::canonical(root_ / "real").string());
    EXPECT_EQ(fileutl_path_locate((root_ / "none").c_str(), sizeof out, out), FILEUTL_ERRNO_FAILURE);
}

TEST_F(FileutlTest, UniqueNamesSkipEveryTakenOneDanglingLinksIncluded) {
    const std::string base = (root_ / "pool_id").string();
    char out[4096];
    // Tries base plus suffix first, then appends .N counting up from first.
    ASSERT_EQ(fileutl_make_unique_pn(base.c_str(), nullptr, 1, sizeof out, out), TBS_ST_OK);
    EXPECT_EQ(std::string(out), base) << "the base itself while it is free";
    write_file(root_ / "pool_id", "x");
    write_file(root_ / "pool_id.keep", "x");
    fs::create_symlink(root_ / "none", root_ / "pool_id.keep.1");
    // A dangling link already takes a name, so .keep.1 is skipped for .keep.2.
    ASSERT_EQ(fileutl_make_unique_pn(base.c_str(), ".keep", 1, sizeof out, out), TBS_ST_OK);
    EXPECT_EQ(std::string(out), base + ".keep.2");
    ASSERT_EQ(fileutl_make_unique_pn(base.c_str(), "", 5, sizeof out, out), TBS_ST_OK);
    EXPECT_EQ(std::string(out), base + ".5") << "numbering starts at first";
    const std::string backslashed = root_.string() + "\\pool_id";
    ASSERT_EQ(fileutl_make_unique_pn(backslashed.c_str(), "", 1, sizeof out, out), TBS_ST_OK);
    EXPECT_EQ(std::string(out), backslashed + ".1") << "the caller's form is kept";
    char small[8];
    EXPECT_EQ(fileutl_make_unique_pn(base.c_str(), "", 1, sizeof small, small), TBS_ST_NAME_TOO_LONG);
}

TEST_F(FileutlTest, MappedDrivesExpandAndLocalSharesFold) {
    map_drive("X: \\\\srv\\share");
    map_drive("L: /local/disk");
    char out[64];
    // The drive letter and colon are replaced by the mapped target and the rest is kept as
    // written, trailing separator included; letters match in either case, and an unmapped letter
    // leaves the name unchanged.
    EXPECT_EQ(fileutl_expand_mapped_pn("X:\\v1\\", sizeof out, out), TBS_ST_OK);
    EXPECT_STREQ(out, "\\\\srv\\share\\v1\\");
    EXPECT_EQ(fileutl_expand_mapped_pn("l:\\v2", sizeof out, out), TBS_ST_OK);
    EXPECT_STREQ(out, "/local/disk\\v2");
    EXPECT_EQ(fileutl_expand_mapped_pn("Q:\\v3", sizeof out, out), TBS_ST_OK);
    EXPECT_STREQ(out, "Q:\\v3");
    char small[4];
    EXPECT_EQ(fileutl_expand_mapped_pn("X:\\v1", sizeof small, small), TBS_ST_NAME_TOO_LONG);

    // A UNC name on localhost loses its host and keeps the share as the first component; a remote
    // host is left unchanged.
    EXPECT_EQ(fileutl_get_local_path("\\\\localhost\\views\\v", sizeof out, out), TBS_ST_OK);
    EXPECT_STREQ(out, "\\views\\v");
    EXPECT_EQ(fileutl_get_local_path("\\\\faraway\\views\\v", sizeof out, out), TBS_ST_OK);
    EXPECT_STREQ(out, "\\\\faraway\\views\\v");
}

TEST_F(FileutlTest, UniqueRenamesNeverReplaceWhatIsInTheWay) {
    const std::string base = (root_ / "view.vws").string();
    fs::create_directories(root_ / "view.vws" / "inside");
    // An empty directory and a file take the first two names.
    fs::create_directories(root_ / "view.vws.tmp");
    write_file(root_ / "view.vws.tmp.1", "x");
    char out[4096];
    // Both taken names are skipped, and the empty directory counts as taken, which matters because
    // rename can replace an empty directory with a directory. The whole tree moves to .tmp.2 and
    // the base name is gone.
    ASSERT_EQ(fileutl_rename_unique(base.c_str(), ".tmp", sizeof out, out), TBS_ST_OK);
    EXPECT_EQ(std::string(out), base + ".tmp.2");
    EXPECT_TRUE(fs::is_directory(root_ / "view.vws.tmp.2" / "inside"));
    EXPECT_TRUE(fs::is_empty(root_ / "view.vws.tmp"));
    EXPECT_FALSE(fs::exists(base));

    // Refused while in use (test hook), and for a name that does not fit: nothing moves.
    fileutl_test_refuse_renames(1);
    // out serves as both source and output; with renames refused the call fails with EBUSY.
    EXPECT_EQ(fileutl_rename_unique(out, "", sizeof out, out), FILEUTL_ERRNO_FAILURE);
    EXPECT_EQ(errno, EBUSY);
    const std::string moved = out;
    char small[8];
    EXPECT_EQ(fileutl_rename_unique(moved.c_str(), "", sizeof small, small), TBS_ST_NAME_TOO_LONG);
    EXPECT_TRUE(fs::exists(moved));
    EXPECT_EQ(fileutl_rename_unique((root_ / "none").c_str(), ".tmp", sizeof out, out), FILEUTL_ERRNO_FAILURE);
    EXPECT_EQ(errno, ENOENT);
}

}  // namespace

