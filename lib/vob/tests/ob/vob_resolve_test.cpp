// Path-name resolution over a mounted test VOB: the driver's mount table points a real
// directory at the VOB, and a view double answers the extended status of its names.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "hvtest/messages.h"
#include "tbssvclib/tbs_ids.h"
#include "ver/version_tree.h"
#include "viewclilib/view_vstat.h"
#include "vobstorlib/vob_resolve.h"
#include "vvfsclilib/vvfs_mount.h"
#include "vvfsclilib/vvfs_standin.h"

namespace {

// What the view answers for a pathname: the object's and its element's identifiers.
struct ViewEntry {
    tbs_oid_t obj_oid{};
    tbs_oid_t elem_oid{};
};

// The pathname table and view identity, one global shared by the C-linkage view functions below
// and by the fixture. SetUp and TearDown rebuild it, so no test sees another test's names.
struct ViewDouble {
    // Keyed by the exact pathname string passed in. A name spelt any other way, such as with a
    // trailing slash or in a relative form, finds no entry.
    std::map<std::string, ViewEntry> entries;
    tbs_uuid_t view_uuid{};
} view;

// Answers both xstat entry points from the table. An unknown name gives TBS_ST_NO_SUCH_FILE and
// leaves the out-values alone. A known name clears the whole status, fills only the two oids and
// reports the name as not version-extended. Null out-pointers are skipped.
tbs_status_t answer_xstat(const char *pname, view_vstat_t *vstat, int *version_extended) {
    const auto found = view.entries.find(pname);
    if (found == view.entries.end()) return TBS_ST_NO_SUCH_FILE;
    if (vstat != nullptr) {
        *vstat = view_vstat_t{};
        vstat->obj_oid = found->second.obj_oid;
        vstat->elem_oid = found->second.elem_oid;
    }
    if (version_extended != nullptr) *version_extended = 0;
    return TBS_ST_OK;
}

}  // namespace

// Defined with C linkage under this name, so a call to view_get_xstat is answered from the table.
// The flags argument and the other out-pointers are ignored.
extern "C" tbs_status_t view_get_xstat(const char *pname, int, view_vstat_t *vstat, tbs_oid_t *, tbs_uuid_t *,
                                       int *version_extended, tbs_uuid_t *) {
    return answer_xstat(pname, vstat, version_extended);
}

// Gives the same answer as view_get_xstat: the table makes no difference between following and not
// following a final link.
extern "C" tbs_status_t view_lget_xstat(const char *pname, int, view_vstat_t *vstat, tbs_oid_t *, tbs_uuid_t *,
                                        int *version_extended, tbs_uuid_t *) {
    return answer_xstat(pname, vstat, version_extended);
}

// Fills only the view uuid, taken from the table. The four string buffers are left as they are.
extern "C" tbs_status_t view_get_view_info(const char *, int, char *, size_t, char *, size_t, char *, size_t, char *,
                                           size_t, tbs_uuid_t *view_uuid) {
    if (view_uuid != nullptr) *view_uuid = view.view_uuid;
    return TBS_ST_OK;
}

namespace {

namespace fs = std::filesystem;

// Builds a real directory tree under HELVANE_HOME and names it in the mount file as the
// VersionTree's VOB. It then records in the view table what the root directory and its files show.
class ResolvePaths : public vobtest::VersionTree {
protected:
    // The base must be set up first, because the mount line reads vobh_ and the table entries need
    // element_ and view_uuid_.
    void SetUp() override {
        VersionTree::SetUp();
        const std::string home = std::getenv("HELVANE_HOME");
        root_ = home + "/mnt/src";
        // The tree exists on disk. sub is a real directory with no entry in the view table.
        fs::create_directories(root_ + "/sub");
        fs::create_directories(home + "/config");
        std::ofstream(root_ + "/hello.c") << "text";
        std::ofstream(root_ + "/private.txt") << "text";
        // Every test starts with vvfs_ws_flags=0. PathsOutsideEveryVob rewrites it to 1.
        std::ofstream(home + "/config/host") << "vvfs_ws_flags=0\n";
        char oid[TBS_ID_STR_SIZE];
        char replica[TBS_ID_STR_SIZE];
        fs::create_directories(home + "/vvfs");
        // Writes one tab-separated mount line: the mount directory, the VOB's local and global
        // storage pathnames, its host, its oid and replica uuid as strings, and a final empty
        // field before the newline.
        std::ofstream(home + "/vvfs/mounts")
            << root_ << "\t" << vobh_->local_stg_pname << "\t" << vobh_->global_stg_pname << "\t" << vobh_->host
            << "\t" << tbs_oid_to_str(&vobh_->vob_oid, oid) << "\t" << tbs_uuid_to_str(&vobh_->replica_oid, replica)
            << "\t\n";
        // Clears any failure an earlier test injected with vvfs_standin_fail.
        vvfs_standin_reset();

        // The table is a global that outlives each test, so it is rebuilt here before any entry is
        // added.
        view = ViewDouble{};
        view.view_uuid = view_uuid_;
        // root_ itself shows a fresh directory version of a fresh directory element; the tests
        // compare against that version as root_version_.
        root_version_ = create(VOB_MTYPE_DIR_VERSION);
        see(root_, root_version_, create(VOB_MTYPE_DIR_ELEM));
        // hello.c selects the checked-out version: a view-private file that only names its element.
        tbs_oid_t element_oid{};
        ASSERT_EQ(map_obj_get_oid(vobh_, element_, &element_oid), TBS_ST_OK);
        // The object oid is freshly generated, so it matches no VOB object.
        // ACheckedOutFileGivesTheCheckedOutVersion still expects checkedout_.
        view.entries[root_ + "/hello.c"] = ViewEntry{view_private_oid(), element_oid};
        // The element oid is null as well. The missing-kinds test expects this name to be neither
        // an element nor a VOB object.
        view.entries[root_ + "/private.txt"] = ViewEntry{view_private_oid(), TBS_OID_NULL};
    }
    void TearDown() override {
        view = ViewDouble{};
        VersionTree::TearDown();
    }
    // Each call makes a new uuid and converts it to an oid, so every view-private name gets a
    // distinct oid.
    static tbs_oid_t view_private_oid() {
        tbs_uuid_t uuid;
        tbs_uuid_gen(&uuid);
        tbs_oid_t oid;
        tbs_uuid_to_oid(&uuid, &oid);
        return oid;
    }
    // Records that pname shows the given object and element, by their oids. A failed ASSERT here
    // returns only from this helper, so SetUp goes on with the entry unrecorded.
    void see(const std::string &pname, tbs_dbid_t object, tbs_dbid_t element) {
        ViewEntry entry;
        ASSERT_EQ(map_obj_get_oid(vobh_, object, &entry.obj_oid), TBS_ST_OK);
        ASSERT_EQ(map_obj_get_oid(vobh_, element, &entry.elem_oid), TBS_ST_OK);
        view.entries[pname] = entry;
    }

    std::string root_;
    // The directory version that root_ itself shows, set in SetUp.
    tbs_dbid_t root_version_ = 0;
};

TEST_F(ResolvePaths, ACheckedOutFileGivesTheCheckedOutVersion) {
    vob_vob_h_t vobh = nullptr;
    tbs_dbid_t version = 0;
    // The returned handle must be the fixture's own open VOB handle, compared by pointer.
    ASSERT_EQ(vob_resolve_ver((root_ + "/hello.c").c_str(), 0, &vobh, &version), TBS_ST_OK);
    EXPECT_EQ(vobh, vobh_);
    EXPECT_EQ(version, checkedout_);

    tbs_dbid_t dir_version = 0;
    // The namespace directory of the mount point is the version that see() recorded for root_.
    ASSERT_EQ(vob_resolve_nsdir(root_.c_str(), 0, 0, &vobh, &dir_version), TBS_ST_OK);
    EXPECT_EQ(dir_version, root_version_);
}

TEST_F(ResolvePaths, MissingAndWrongKindsPrintTheirMessages) {
    const std::string missing = root_ + "/nosuch.c";
    const std::string private_file = root_ + "/private.txt";
    // Each case pairs a name with a resolver and its expected message. nosuch.c exists neither on
    // disk nor in the table, so it is not found. sub exists on disk but not in the table and, like
    // private.txt, is not an element. private.txt is also not a VOB object for vob_resolve_ver.
    const struct {
        std::string pname;
        tbs_status_t (*resolve)(const char *, int, vob_vob_h_t *, tbs_dbid_t *);
        const char *message;
    } cases[] = {
        {missing, vob_resolve_elem, "Element name not found: \"%s\".\n"},
        {private_file, vob_resolve_elem, "Not an element: \"%s\".\n"},
        {root_ + "/sub", vob_resolve_elem, "Not an element: \"%s\".\n"},
        {private_file, vob_resolve_ver, "Not a vob object: \"%s\".\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.pname);
        // Loud calls fail with TBS_ST_FAILED and print the message. Quiet calls give
        // TBS_ST_NOT_FOUND and print nothing.
        for (const int quiet : {0, 1}) {
            hvtest::Messages messages;
            // Both outputs start non-null, so the checks prove that a failure clears them to null
            // and 0.
            vob_vob_h_t vobh = vobh_;
            tbs_dbid_t object = 1;
            EXPECT_EQ(c.resolve(c.pname.c_str(), quiet, &vobh, &object), quiet ? TBS_ST_NOT_FOUND : TBS_ST_FAILED);
            EXPECT_EQ(vobh, nullptr);
            EXPECT_EQ(object, 0u);
            char expected[2048];
            // Puts the pathname into the message's %s to get the exact text to search for.
            std::snprintf(expected, sizeof expected, c.message, c.pname.c_str());
            if (quiet) {
                EXPECT_EQ(messages.err, "");
            } else {
                EXPECT_NE(messages.err.find(expected), std::string::npos) << messages.err;
            }
        }
    }
}

// Unlike the resolvers above, a missing branch gives TBS_ST_NOT_FOUND whether quiet or not. Quiet
// only decides whether the message is printed.
TEST_F(ResolvePaths, AMissingBranchIsNotFoundEitherWay) {
    for (const int quiet : {0, 1}) {
        hvtest::Messages messages;
        tbs_dbid_t branch = 1;
        // Branch names use backslash separators. The output is preset to 1 to prove that a miss
        // sets it to 0.
        EXPECT_EQ(vob_resolve_branch(vobh_, "hello.c", element_, "\\main\\nosuch", quiet, &branch), TBS_ST_NOT_FOUND);
        EXPECT_EQ(branch, 0u);
        EXPECT_EQ(messages.err.find("Branch \"\\main\\nosuch\" not found for element \"hello.c\".\n") !=
                      std::string::npos,
                  quiet == 0)
            << messages.err;
    }
    tbs_dbid_t branch = 0;
    EXPECT_EQ(vob_resolve_branch(vobh_, "hello.c", element_, "\\main\\dev", 1, &branch), TBS_ST_OK);
    EXPECT_EQ(branch, dev_);
}

// The pathname is split at the deepest directory the VOB knows. For example, root_/a/b/c gives
// root_version_ and the rest a\b\c, joined with backslashes.
TEST_F(ResolvePaths, TheNearestVobDirectoryAndTheMissingRest) {
    vob_vob_h_t vobh = nullptr;
    tbs_dbid_t dir_version = 0;
    // Preset to "x" so the empty rest from the second call is shown to be written.
    char rest[64] = "x";
    ASSERT_EQ(vob_resolve_dir_split_pn((root_ + "/a/b/c").c_str(), 0, 0, 0, &vobh, &dir_version, sizeof rest, rest),
              TBS_ST_OK);
    EXPECT_EQ(vobh, vobh_);
    EXPECT_EQ(dir_version, root_version_);
    EXPECT_STREQ(rest, "a\\b\\c");

    ASSERT_EQ(vob_resolve_dir_split_name(root_.c_str(), 0, 0, &vobh, &dir_version, sizeof rest, rest), TBS_ST_OK);
    EXPECT_STREQ(rest, "");

    // The rest a\b\c needs 6 bytes with its terminator. A 4-byte buffer therefore fails with
    // TBS_ST_NAME_TOO_LONG, and the handle is cleared.
    char small[4];
    hvtest::Messages messages;
    EXPECT_EQ(vob_resolve_dir_split_pn((root_ + "/a/b/c").c_str(), 0, 0, 0, &vobh, &dir_version, sizeof small, small),
              TBS_ST_NAME_TOO_LONG);
    EXPECT_EQ(vobh, nullptr);
}

TEST_F(ResolvePaths, PathsOutsideEveryVob) {
    const std::string home = std::getenv("HELVANE_HOME");
    hvtest::Messages messages;
    vob_vob_h_t vobh = nullptr;
    tbs_dbid_t object = 0;
    // A null pathname is not found, and nothing is printed.
    EXPECT_EQ(vob_resolve_vob_obj(nullptr, 0, 0, &vobh, &object), TBS_ST_NOT_FOUND);
    EXPECT_EQ(messages.err, "");

    // Makes the vvfs VOB-info operation fail with TBS_ST_NO_PERMISSION until the reset below.
    vvfs_standin_fail(VVFS_OP_VOB_INFO, 0, TBS_ST_NO_PERMISSION, -1);
    // Quiet turns the failure into TBS_ST_NOT_FOUND without a message. Loud passes
    // TBS_ST_NO_PERMISSION through.
    EXPECT_EQ(vob_resolve_vob(root_.c_str(), 1, &vobh), TBS_ST_NOT_FOUND);
    EXPECT_EQ(messages.err, "");
    EXPECT_EQ(vob_resolve_vob(root_.c_str(), 0, &vobh), TBS_ST_NO_PERMISSION);
    // The later lookups in this test need the VOB-info operation to work again.
    vvfs_standin_reset();

    // Outside every mount the pathname is looked up in its directory's catalog, then reported.
    EXPECT_EQ(vob_resolve_vob_obj((home + "/config/host").c_str(), 0, 0, &vobh, &object), TBS_ST_FAILED);
    EXPECT_NE(messages.err.find("\"" + home + "/config/host\""), std::string::npos) << messages.err;
    // Without a driver nothing is in a VOB.
    std::ofstream(home + "/config/host") << "vvfs_ws_flags=1\n";
    // The rewritten flag stays for the rest of this test, so the remaining calls run under it too.
    EXPECT_EQ(vob_resolve_vob_obj((root_ + "/hello.c").c_str(), 0, 0, &vobh, &object), TBS_ST_NOT_APPLICABLE);
    EXPECT_NE(messages.err.find("Not an object in a vob: \"" + root_ + "/hello.c\".\n"), std::string::npos)
        << messages.err;

    EXPECT_EQ(vob_resolve_vob((home + "/config").c_str(), 0, &vobh), TBS_ST_FAILED);
    EXPECT_NE(messages.err.find("Unable to determine VOB for pathname \"" + home + "/config\".\n"), std::string::npos)
        << messages.err;
    // /vobs/test is outside root_ and has no mount line, yet it gives the fixture's handle even
    // with the rewritten flag.
    ASSERT_EQ(vob_resolve_vob("/vobs/test", 0, &vobh), TBS_ST_OK);
    EXPECT_EQ(vobh, vobh_);
}

// A bare fixture: these cases need no VOB, only the filesystem and the working directory.
class AbsoluteForms : public ::testing::Test {};

// The existing leading part of the name is kept as it is, and each further component is appended
// after a backslash. With a last argument of 1, the whole name must exist.
TEST_F(AbsoluteForms, ATailThatNeedNotExist) {
    char cwd[1024];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    char out[1024] = "untouched";
    // An empty name returns 0 without writing the output.
    EXPECT_EQ(vob_resolve_abspn_cond("", out, sizeof out, 0), 0);
    EXPECT_STREQ(out, "untouched");

    ASSERT_EQ(vob_resolve_abspn_cond("/tmp", out, sizeof out, 1), 0);
    EXPECT_STREQ(out, "/tmp");
    ASSERT_EQ(vob_resolve_abspn_cond("/tmp/no-such-dir-here/leaf", out, sizeof out, 0), 0);
    EXPECT_STREQ(out, "/tmp\\no-such-dir-here\\leaf");
    ASSERT_EQ(vob_resolve_abspn_cond("no-such-name-here", out, sizeof out, 0), 0);
    // A relative name is taken from the working directory: the cwd, then \no-such-name-here.
    EXPECT_EQ(std::string(out), std::string(cwd) + "\\no-such-name-here");
    ASSERT_EQ(vob_resolve_abspn_cond("/no-such-top", out, sizeof out, 0), 0);
    // A missing component directly under / keeps its forward slash.
    EXPECT_STREQ(out, "/no-such-top");

    // errno is zeroed so the checks see the value that the failing call sets.
    errno = 0;
    // When the name must exist, a missing directory fails with -1 and ENOENT.
    EXPECT_EQ(vob_resolve_abspn_cond("/tmp/no-such-dir-here", out, sizeof out, 1), -1);
    EXPECT_EQ(errno, ENOENT);
    char small[8];
    errno = 0;
    // /tmp\no-such-dir-here needs 22 bytes with its terminator, more than 8, so the call fails
    // with ENAMETOOLONG.
    EXPECT_EQ(vob_resolve_abspn_cond("/tmp/no-such-dir-here", small, sizeof small, 0), -1);
    EXPECT_EQ(errno, ENAMETOOLONG);
}

}  // namespace
