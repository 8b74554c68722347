// Directories and links inside the VOB storage, made by the VOB server.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "hvtest/messages.h"
#include "map/vob_session_fixture.h"
#include "vobstorlib/map_mode.h"
#include "vobstorlib/ob_vob.h"
#include "vobstorlib/vobsvr.h"

namespace {

using vobtest::VobSessionTest;

// kSymlink, kRemove and kCreate are the vobsvr call numbers that server_calls adds up.
constexpr u_int kSymlink = 12;
constexpr u_int kRemove = 15;
constexpr u_int kCreate = 28;

class ObStg : public VobSessionTest {
protected:
    void SetUp() override {
        VobSessionTest::SetUp();
        const char *stg = nullptr;
        ASSERT_EQ(map_get_stg_pname(vobh_, &stg), TBS_ST_OK);
        // stg_ is the storage path name. in_stg joins it to the rest with a backslash, while
        // host_path uses the host's path rules to check the outcome on disk.
        stg_ = stg;
    }
    std::string in_stg(const std::string &rest) const { return stg_ + "\\" + rest; }
    std::filesystem::path host_path(const std::string &rest) const { return std::filesystem::path(stg_) / rest; }
    // A total of zero after a call means the path was refused before anything reached the server.
    std::uint32_t server_calls() { return vobsvr_calls(kCreate) + vobsvr_calls(kSymlink) + vobsvr_calls(kRemove); }

    std::string stg_;
};

TEST_F(ObStg, MakeLinkAndRemoveDirectories) {
    // A backslash path is accepted, and the directory is made with mode 0755, as the stat check
    // shows.
    ASSERT_EQ(ob_stg_mkdir(vobh_, "pool dir", in_stg("s\\pool2").c_str(), 0), TBS_ST_OK);
    struct stat status {};
    ASSERT_EQ(stat(host_path("s/pool2").c_str(), &status), 0);
    EXPECT_TRUE(S_ISDIR(status.st_mode));
    EXPECT_EQ(status.st_mode & 0777, 0755u);

    // The last argument 1 accepts a directory that already exists. With 0, the same directory
    // gives TBS_ST_EXISTS and a message naming the description "pool dir".
    EXPECT_EQ(ob_stg_mkdir(vobh_, "pool dir", in_stg("s/pool2").c_str(), 1), TBS_ST_OK) << "an existing one is accepted";
    {
        hvtest::Messages messages;
        EXPECT_EQ(ob_stg_mkdir(vobh_, "pool dir", in_stg("s/pool2").c_str(), 0), TBS_ST_EXISTS);
        EXPECT_NE(messages.err.find("pool dir"), std::string::npos) << messages.err;
        EXPECT_EQ(messages.err.find("Vob server operation"), std::string::npos) << "1067 is silent at the server call";
    }

    // The link target is stored as given, with its forward slash, while the link's own path may
    // use backslashes.
    ASSERT_EQ(ob_stg_symlink(vobh_, "s/pool2", in_stg("s\\link2").c_str()), TBS_ST_OK);
    EXPECT_EQ(std::filesystem::read_symlink(host_path("s/link2")), "s/pool2");
    {
        hvtest::Messages messages;
        EXPECT_EQ(ob_stg_symlink(vobh_, "elsewhere", in_stg("s\\link2").c_str()), TBS_ST_EXISTS);
        EXPECT_NE(messages.err.find("elsewhere"), std::string::npos) << messages.err;
    }

    // Once the directory is removed, a second rmdir fails with an error that names the path.
    ASSERT_EQ(ob_stg_rmdir(vobh_, in_stg("s\\pool2").c_str()), TBS_ST_OK);
    EXPECT_FALSE(std::filesystem::exists(host_path("s/pool2")));
    hvtest::Messages messages;
    EXPECT_EQ(ob_stg_rmdir(vobh_, in_stg("s\\pool2").c_str()), TBS_ST_FAILED);
    EXPECT_NE(messages.err.find("pool2"), std::string::npos) << messages.err;
}

TEST_F(ObStg, PathsOutsideTheStorageAreRefusedBeforeAnythingIsSent) {
    // Each path is refused by all three calls with TBS_ST_INVALID_ARG, with a message and no
    // server call. For example, stg_ + "x\\dir" begins with the storage name but has no separator
    // after it.
    const std::string cases[] = {
        "/tmp/elsewhere",            // another prefix
        stg_ + "x\\dir",             // a longer name with the storage as its prefix
        stg_,                        // no separator after the storage
        in_stg("..\\escape"),        // a ".." component
        in_stg("s/../../escape"),    // ".." further down
        in_stg("s\\.."),             // ".." at the end
        in_stg("\\tmp\\escape"),     // a leading separator in the rest
        in_stg("/tmp/escape"),
    };
    for (const std::string &pathname : cases) {
        control().reset_calls();
        hvtest::Messages messages;
        EXPECT_EQ(ob_stg_mkdir(vobh_, "x", pathname.c_str(), 1), TBS_ST_INVALID_ARG) << pathname;
        EXPECT_EQ(ob_stg_symlink(vobh_, "target", pathname.c_str()), TBS_ST_INVALID_ARG) << pathname;
        EXPECT_EQ(ob_stg_rmdir(vobh_, pathname.c_str()), TBS_ST_INVALID_ARG) << pathname;
        EXPECT_EQ(server_calls(), 0u) << pathname;
        EXPECT_FALSE(messages.err.empty()) << pathname;
    }
    // None of the refused paths created anything beside the storage.
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(stg_).parent_path() / "escape"));
    // The component "a..b" is not "..", so it is accepted as an ordinary name.
    EXPECT_EQ(ob_stg_mkdir(vobh_, "x", in_stg("a..b").c_str(), 0), TBS_ST_OK) << "\"..\" inside a name is a name";
}

TEST_F(ObStg, TheServerRefusesPathsThatLeaveTheStorage) {
    // These calls go straight to the vobsvr calls, past the checks made by ob_stg_*, so the server
    // has to refuse escaping and empty paths by itself.
    vobsvr_handle_t *server = nullptr;
    ASSERT_EQ(map_get_vobsvrh(vobh_, &server), TBS_ST_OK);
    const credutl_sid_credentials_t *owner = nullptr;
    ASSERT_EQ(map_get_vob_owner(vobh_, &owner), TBS_ST_OK);
    hvtest::Messages messages;
    for (const char *pathname : {"../escape", "s/../../escape", "/tmp/escape", "\\tmp\\escape", ""}) {
        char made[1024] = "";
        EXPECT_EQ(vobsvr_create_container(server, pathname, 0, owner, 2, 0755, sizeof made, made), TBS_ST_INVALID_ARG)
            << pathname;
        EXPECT_EQ(vobsvr_symlink(server, "x", pathname), TBS_ST_INVALID_ARG) << pathname;
        EXPECT_EQ(vobsvr_remove_container(server, pathname), TBS_ST_INVALID_ARG) << pathname;
    }
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(stg_).parent_path() / "escape"));

    char made[1024] = "";
    // The created name is written into made, and its buffer size matters. A 4-byte buffer cannot
    // hold "c\\other.txt", so that call gives TBS_ST_NAME_TOO_LONG.
    ASSERT_EQ(vobsvr_create_container(server, "c\\new.txt", 0, owner, 1, 0640, sizeof made, made), TBS_ST_OK);
    EXPECT_STREQ(made, "c\\new.txt");
    EXPECT_TRUE(std::filesystem::is_regular_file(host_path("c/new.txt")));
    char small[4] = "";
    EXPECT_EQ(vobsvr_create_container(server, "c\\other.txt", 0, owner, 1, 0640, sizeof small, small),
              TBS_ST_NAME_TOO_LONG);
}

}  // namespace
