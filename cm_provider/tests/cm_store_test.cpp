/*
 * Tests the credential store and cookie jar against the fixture's home directory. Credential files
 * must be private and hold no plain password, must read back and compare correctly, and must fail
 * cleanly when empty, unparsable or missing. Removing a credential takes its emptied directories
 * with it. The cookie jar is tested for writes, failures and web mode, which keeps cookies in
 * memory. Backslash-separated credential and jar paths map to nested host directories under the
 * registry directory.
 */
#include "jiralinkprov/cm_cookie_jar.h"
#include "jiralinkprov/cm_credential.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "cm_tracker_fixture.h"
#include "jiralinkprov/cm_result.h"
#include "kssvclib/verid.h"

namespace {

namespace fs = std::filesystem;

class StoreTest : public TrackerTest {
protected:
    void TearDown() override {
        ks_set_web_gui(0);
        // Web mode and the in-memory cookie cache are reset so web-mode entries do not reach the
        // next test.
        CM_CookieJar::clear_memory_cache();
        TrackerTest::TearDown();
    }
    // Host path of the registry directory inside the fixture's user home.
    std::string registry() const { return path("user/.Quoril/.Registry/Helvane/CMI"); }
    static mode_t mode_of(const std::string &file) {
        struct stat status {};
        EXPECT_EQ(stat(file.c_str(), &status), 0) << file;
        // Masking with 07777 keeps the permission and special bits and drops the file type, so the
        // result compares directly with 0600 or 0700.
        return status.st_mode & 07777;
    }
    static std::string contents(const std::string &file) {
        std::ifstream in(file);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    static void put(const std::string &file, const std::string &text) {
        fs::create_directories(fs::path(file).parent_path());
        std::ofstream(file) << text;
    }
};

TEST_F(StoreTest, CredentialsRoundTripWithAScrambledPrivateFile) {
    // The credential path "dept\\tracker" becomes the directories dept/tracker under the JIRAUser
    // directory.
    CM_Credential_Base record("Alice", "s3cret-pass", "JIRAUser", "dept\\tracker");
    ASSERT_EQ(record.add(), 0);
    const std::string file = registry() + "/JIRAUser/dept/tracker";
    const std::string text = contents(file);
    EXPECT_NE(text.find("<UserName>Alice</UserName>"), std::string::npos) << text;
    // The file names the user in plain text but holds the password only in scrambled form.
    EXPECT_EQ(text.find("s3cret-pass"), std::string::npos);
    EXPECT_EQ(mode_of(file), 0600u);
    EXPECT_EQ(mode_of(registry() + "/JIRAUser/dept"), 0700u);
    EXPECT_EQ(mode_of(registry()), 0700u);

    CM_Credential_Base read;
    ASSERT_EQ(read.lookup("JIRAUser", "dept\\tracker"), 0);
    EXPECT_EQ(read.GetUserName(), "Alice");
    EXPECT_EQ(read.GetPassword(), "s3cret-pass");
    // Equality ignores the case of the user name but not the password.
    CM_Credential_Base other_case("ALICE", "s3cret-pass", "JIRAUser", "dept\\tracker");
    EXPECT_TRUE(read == other_case);
    EXPECT_TRUE(read != CM_Credential_Base("Alice", "other", "JIRAUser", "dept\\tracker"));

    std::vector<CM_Credential_Base> all;
    CM_Credential_Base("Bob", "pw", "JIRAUser", "second").add();
    // list_all returns every credential under a user path, here in the order shown, and
    // CM_ST_FAILURE for a user path with no directory.
    ASSERT_EQ(CM_Credential_Base::list_all("JIRAUser", all), 0);
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0].GetCredentialPath(), "dept\\tracker");
    EXPECT_EQ(all[1].GetUserName(), "Bob");
    EXPECT_EQ(CM_Credential_Base::list_all("NoSuchUserPath", all), CM_ST_FAILURE);
}

TEST_F(StoreTest, CredentialFilesThatCannotBeRead) {
    const std::string dir = registry() + "/JIRAUser/";
    CM_Credential_Base written("user", "pw", "JIRAUser", "swapped");
    ASSERT_EQ(written.add(), 0);
    std::string text = contents(dir + "swapped");
    const std::string scrambled = written.GetScrambledPassword();
    // The file is rewritten with the two children in the reverse order.
    put(dir + "swapped", "<CMCredential><Password>" + scrambled + "</Password><UserName>user</UserName></CMCredential>");

    CM_Credential_Base read;
    ASSERT_EQ(read.lookup("JIRAUser", "swapped"), 0);
    // The first child is taken as the user name and the second as the scrambled password, whatever
    // the tags say.
    EXPECT_EQ(read.GetUserName(), scrambled) << "children are read by position";
    EXPECT_EQ(read.GetScrambledPassword(), "user");

    put(dir + "empty", "");
    CM_Credential_Base empty("kept", "kept-pw", "JIRAUser", "x");
    // An empty file is CM_ST_NOT_FOUND with no error text, and the object keeps the fields it
    // already had.
    EXPECT_EQ(empty.lookup("JIRAUser", "empty"), CM_ST_NOT_FOUND);
    EXPECT_EQ(empty.GetErrorText(), "");
    EXPECT_EQ(empty.GetUserName(), "kept");

    put(dir + "junk", "this is not xml");
    CM_Credential_Base junk;
    // Unparsable contents also give CM_ST_NOT_FOUND, with an error text naming the file by its
    // backslash registry path.
    EXPECT_EQ(junk.lookup("JIRAUser", "junk"), CM_ST_NOT_FOUND);
    EXPECT_EQ(junk.GetErrorText(),
              "Unable to parse the contents of the credential file " + cm_registry_dir() + "\\JIRAUser\\junk.\n");

    CM_Credential_Base missing("kept", "kept-pw", "JIRAUser", "x");
    // A missing file leaves both user name and password untouched.
    EXPECT_EQ(missing.lookup("JIRAUser", "absent"), CM_ST_NOT_FOUND);
    EXPECT_EQ(missing.GetUserName(), "kept");
    EXPECT_EQ(missing.GetPassword(), "kept-pw");
}

TEST_F(StoreTest, RemoveTakesEmptiedDirectoriesAlong) {
    CM_Credential_Base deep("u", "p", "JIRAUser", "a\\b\\c");
    ASSERT_EQ(deep.add(), 0);
    CM_Credential_Base neighbour("u", "p", "JIRAUser", "keep\\d");
    ASSERT_EQ(neighbour.add(), 0);
    // Removing a\\b\\c deletes the file and every parent left empty, up to and including "a", but
    // not the neighbour's tree.
    ASSERT_EQ(deep.remove(), 0);
    EXPECT_FALSE(fs::exists(registry() + "/JIRAUser/a"));
    EXPECT_TRUE(fs::exists(registry() + "/JIRAUser/keep/d"));

    CM_Credential_Base shared("u", "p", "JIRAUser", "keep\\e");
    ASSERT_EQ(shared.add(), 0);
    // keep/e goes, but keep stays because keep/d is still in it. An empty credential path still
    // reports success.
    ASSERT_EQ(shared.remove(), 0);
    EXPECT_TRUE(fs::exists(registry() + "/JIRAUser/keep/d")) << "a directory still in use stays";
    EXPECT_EQ(CM_Credential_Base("u", "p", "JIRAUser", "").remove(), 0);
}

TEST_F(StoreTest, CookieJarWritesOnlyChangesToAPrivateFile) {
    trace_everything();
    // The jar location uses backslashes; the file is named by the second argument, "tracker".
    CM_CookieJar jar(cm_registry_dir() + "\\CookieJar", "tracker");
    jar.set_element_name("Cookie");
    ASSERT_EQ(jar.set_cookie("JSESSIONID=value123"), 0);
    const std::string file = registry() + "/CookieJar/tracker";
    struct stat first {};
    ASSERT_EQ(stat(file.c_str(), &first), 0);
    EXPECT_EQ(first.st_mode & 07777, 0600u);
    EXPECT_EQ(mode_of(registry() + "/CookieJar"), 0700u);
    // The cookie value is not stored in plain form, and the element name chosen above wraps it
    // inside <Cookies>.
    EXPECT_EQ(contents(file).find("value123"), std::string::npos);
    EXPECT_NE(contents(file).find("<Cookies><Cookie>"), std::string::npos) << contents(file);

    ASSERT_EQ(jar.set_cookie("JSESSIONID=value123"), 0);
    struct stat second {};
    ASSERT_EQ(stat(file.c_str(), &second), 0);
    // The inode is compared to show the second, identical set_cookie left the file alone; the
    // trace records the unchanged old cookie.
    EXPECT_EQ(first.st_ino, second.st_ino) << "the same cookie is not written again";
    EXPECT_NE(trace_text().find("Cookie = old_cookie"), std::string::npos);

    // A copy points at the same file and reads the same cookie.
    CM_CookieJar copy(jar);
    EXPECT_EQ(copy.get_cookie(), "JSESSIONID=value123");
    EXPECT_EQ(copy.get_file_path(), jar.get_file_path());
    // remove_cookie deletes the file and the now-empty CookieJar directory, and the jar then reads
    // as empty.
    EXPECT_EQ(jar.remove_cookie(), 0);
    EXPECT_FALSE(fs::exists(registry() + "/CookieJar"));
    EXPECT_EQ(jar.get_cookie(), "");
}

TEST_F(StoreTest, CookieJarFailures) {
    // A regular file stands where the jar's parent directory must go, so the directory cannot be
    // created.
    put(path("blocker"), "a file where a directory should be");
    const std::string location = path("blocker") + "\\jar";
    CM_CookieJar blocked(location, "c");
    EXPECT_EQ(blocked.set_cookie("A=1"), CM_ST_FAILURE);
    EXPECT_EQ(blocked.get_error_text(),
              "Unable to create an integration cookie jar.  Check permissions for directories in the path " +
                  location + ", found in your HOME directory.\n");
    // With 1, check_cookie_file tries to create the file and fails; with 0 it only checks and
    // reports CM_ST_NOT_FOUND.
    EXPECT_EQ(blocked.check_cookie_file(1), CM_ST_FAILURE);
    EXPECT_EQ(blocked.check_cookie_file(0), CM_ST_NOT_FOUND);

    put(path("jar/empty"), "");
    CM_CookieJar empty(path("jar"), "empty");
    // An empty jar file reads as no cookie and records an error naming the file.
    EXPECT_EQ(empty.get_cookie(), "");
    EXPECT_EQ(empty.get_error_text(),
              "No contents stored in the integration cookie jar file " + empty.get_file_path() + ".\n");

    put(path("jar/junk"), "<<<");
    CM_CookieJar junk(path("jar"), "junk");
    EXPECT_EQ(junk.get_cookie(), "");
    EXPECT_EQ(junk.get_error_text(),
              "Unable to parse the contents of the integration cookie jar file " + junk.get_file_path() + ".\n");

    CM_CookieJar fresh(path("jar2"), "f");
    // With 1, a missing jar file is created empty, along with its directory.
    EXPECT_EQ(fresh.check_cookie_file(1), 0);
    EXPECT_EQ(contents(path("jar2/f")), "");
    // escape_str drops spaces, slashes and colons.
    EXPECT_EQ(CM_CookieJar::escape_str("a b/c:d e"), "abcde");

    // A location past the length limit leaves the file path empty, so set_cookie fails and nothing
    // is created on disk.
    CM_CookieJar too_long(path("jar3") + "\\" + std::string(1100, 'd'), "c");
    EXPECT_EQ(too_long.get_file_path(), "");
    EXPECT_EQ(too_long.set_cookie("A=1"), CM_ST_FAILURE);
    EXPECT_FALSE(fs::exists(path("jar3")));
}

TEST_F(StoreTest, WebModeKeepsCookiesInMemoryOnly) {
    ks_set_web_gui(1);
    // In web mode the location string is the key of an in-memory entry, so each location has its
    // own cookie.
    CM_CookieJar jar("user:tracker", "tracker");
    ASSERT_EQ(jar.set_cookie("A=1"), 0);
    EXPECT_EQ(jar.get_cookie(), "A=1");
    CM_CookieJar other("other:tracker", "tracker");
    EXPECT_EQ(other.get_cookie(), "");
    // set_location changes which entry the jar reads, and nothing is ever written to disk.
    jar.set_location("other:tracker");
    EXPECT_EQ(jar.get_cookie(), "") << "a moved jar reads its new location's entry";
    EXPECT_FALSE(fs::exists(path("user")));
    EXPECT_FALSE(fs::exists("user:tracker"));
}

}  // namespace
