// Server-side file services and the timed wait on the one clock.
#include "kssvclib/server_fsobj.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>

#include "kssvclib/clock.h"
#include "kssvclib/fileutl.h"
#include "kssvclib/ks_rpc.h"
#include "kssvclib/rt.h"

namespace {

namespace fs = std::filesystem;

// Gives each test a new temporary directory and a umask of 022, so modes that ask for group or
// other write come out predictably; TearDown restores the mask and deletes the directory.
class ServerFsobj : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp fills in the trailing XXXXXX in place, so pattern holds the created directory's
        // path only after the call succeeds.
        std::string pattern = (fs::temp_directory_path() / "hv_fsobj_XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
        // umask is process-wide and returns the old mask, which is kept so TearDown can put it
        // back for later tests.
        previous_mask_ = umask(022);
    }
    void TearDown() override {
        umask(previous_mask_);
        fs::remove_all(dir_);
    }
    // Keeps only the permission and special bits (07777) so results compare directly with octal
    // modes; a failed stat is recorded as a test failure.
    mode_t mode_of(const std::string &path) {
        struct stat status {};
        EXPECT_EQ(stat(path.c_str(), &status), 0);
        return status.st_mode & 07777;
    }
    std::string dir_;
    mode_t previous_mask_ = 0;
};

TEST_F(ServerFsobj, CreatesInTheCallersNameAndProtects) {
    credutl_sid_credentials_t me{};
    ASSERT_EQ(credutl_get_sid_credentials(&me), TBS_ST_OK);
    // The path joins its leaf with a backslash, but the object is checked under the slash form, so
    // server_create_fsobj accepts the system separator and maps it to the host path.
    const std::string file = dir_ + "\\identity";
    ASSERT_EQ(server_create_fsobj(file.c_str(), &me, 0664, 0), 0);
    const std::string host_file = dir_ + "/identity";
    // Asked for 0664 and got 0644 because the fixture's umask of 022 clears group write.
    EXPECT_EQ(mode_of(host_file), 0644u);
    errno = 0;
    // Creating a name that already exists fails with FILEUTL_ERRNO_FAILURE and leaves EEXIST in
    // errno.
    EXPECT_EQ(server_create_fsobj(file.c_str(), &me, 0664, 0), FILEUTL_ERRNO_FAILURE);
    EXPECT_EQ(errno, EEXIST);
    ASSERT_EQ(server_protect_fsobj(file.c_str(), &me, -1, 0444, 0), 0);
    EXPECT_EQ(mode_of(host_file), 0444u);
    ASSERT_EQ(server_protect_fsobj(file.c_str(), &me, 0, 0440, 16), 0);
    EXPECT_EQ(mode_of(host_file), 0440u);

    // Null credentials are accepted, and a last argument of 1 yields a directory where 0 above
    // yielded a file.
    ASSERT_EQ(server_create_fsobj((dir_ + "/sub").c_str(), nullptr, 0755, 1), 0);
    EXPECT_TRUE(fs::is_directory(dir_ + "/sub"));

    // Runs only when the process is not root: creating in another user's name must fail with EPERM
    // and leave nothing behind.
    if (geteuid() != 0) {
        credutl_sid_credentials_t other = me;
        // The copy keeps the caller's groups and changes only the user, to an id one above the
        // effective uid.
        credutl_uid_to_sid(geteuid() + 1, &other.user);
        errno = 0;
        EXPECT_EQ(server_create_fsobj((dir_ + "/theirs").c_str(), &other, 0664, 0), FILEUTL_ERRNO_FAILURE);
        EXPECT_EQ(errno, EPERM);
        EXPECT_FALSE(fs::exists(dir_ + "/theirs"));
    }
    // An empty path is refused with the same failure status.
    EXPECT_EQ(server_create_fsobj("", &me, 0664, 0), FILEUTL_ERRNO_FAILURE);
}

TEST_F(ServerFsobj, RemoveTreeTakesLinksButNeverWhatTheyPointTo) {
    const std::string outside = dir_ + "/outside";
    fs::create_directories(outside);
    std::ofstream(outside + "/kept") << "x";
    const std::string tree = dir_ + "/tree";
    fs::create_directories(tree + "/a/b");
    std::ofstream(tree + "/a/b/file") << "x";
    // tree/a/link is a directory symlink to outside, which holds a file that must survive.
    fs::create_directory_symlink(outside, tree + "/a/link");
    // Removal is given the backslash form and must delete the whole tree, link included, while
    // outside/kept stays, so the link is unlinked and not descended into.
    ASSERT_EQ(server_remove_tree((dir_ + "\\tree").c_str(), 27), 0);
    EXPECT_FALSE(fs::exists(tree));
    EXPECT_TRUE(fs::exists(outside + "/kept"));

    fs::create_directory_symlink(outside, dir_ + "/entry");
    ASSERT_EQ(server_remove_tree((dir_ + "/entry").c_str(), 0x12), 0) << "a link at the top goes alone";
    EXPECT_FALSE(fs::is_symlink(dir_ + "/entry"));
    EXPECT_TRUE(fs::exists(outside + "/kept"));

    errno = 0;
    // A missing path fails with ENOENT in errno, and an empty path fails as well.
    EXPECT_EQ(server_remove_tree((dir_ + "/none").c_str(), 0), FILEUTL_ERRNO_FAILURE);
    EXPECT_EQ(errno, ENOENT);
    EXPECT_EQ(server_remove_tree("", 0), FILEUTL_ERRNO_FAILURE);
}

// ks_clock_use_fake(1000) starts a fake clock at 1000 s; waiting 3 s and 500000 us moves it to
// 1003.500000 and on the way runs the timer due at 1002 exactly once.
TEST(ClockWait, AFakeClockIsAdvancedAndRunsTimersOnTheWay) {
    ks_clock_use_fake(1000);
    int fired = 0;
    const struct timeval delay = {2, 0};
    // Schedules the lambda 2 s after the fake now; a nonzero return means it was scheduled, and
    // the lambda counts its runs through the context pointer.
    ASSERT_NE(rt_sched_rel(&delay, [](void *count) { ++*static_cast<int *>(count); }, &fired), 0u);
    ks_clock_wait(3, 500000);
    struct timeval now {};
    ks_clock_now(&now);
    EXPECT_EQ(now.tv_sec, 1003);
    EXPECT_EQ(now.tv_usec, 500000);
    EXPECT_EQ(fired, 1);
    // A negative wait leaves the fake clock where it was.
    ks_clock_wait(-1, 0);
    ks_clock_now(&now);
    EXPECT_EQ(now.tv_sec, 1003);
    // Switches back to the real clock so later tests in this process see real time.
    ks_clock_use_real();
}

TEST(Authenticators, NobodyCredentialsGoToAClient) {
    // An authenticator for uid and gid 65534 with no extra groups is created and must be released
    // with ks_auth_destroy; a group count of 2 with a null list gives null.
    AUTH *auth = ks_authunix_create(65534, 65534, 0, nullptr);
    ASSERT_NE(auth, nullptr);
    ks_auth_destroy(auth);
    EXPECT_EQ(ks_authunix_create(1, 1, 2, nullptr), nullptr);
}

TEST_F(ServerFsobj, ProtectTreeSetsDirectoriesAndFilesApart) {
    fs::create_directories(dir_ + "/tree/sub");
    std::ofstream(dir_ + "/tree/a") << "a";
    std::ofstream(dir_ + "/tree/sub/b") << "b";
    std::ofstream(dir_ + "/outside") << "x";
    fs::create_symlink(dir_ + "/outside", dir_ + "/tree/sub/link");
    ASSERT_EQ(chmod((dir_ + "/outside").c_str(), 0600), 0);
    ASSERT_EQ(chmod((dir_ + "/tree/sub/b").c_str(), 0640), 0);
    credutl_sid_credentials_t mine{};
    // Directories get the caller's user and group; files get the same user with the group set to
    // CREDUTL_SID_DONTCARE.
    credutl_uid_to_sid(geteuid(), &mine.user);
    credutl_gid_to_sid(getegid(), &mine.group);
    credutl_sid_credentials_t files = mine;
    files.group = CREDUTL_SID_DONTCARE;

    // Files keep their mode (-1); directories get 0755.
    ASSERT_EQ(server_protect_tree((dir_ + "\\tree").c_str(), &mine, &files, -1, 0755, 0, static_cast<mode_t>(-1), 0), 1);
    // server_protect_tree returns 1 on success and 0 on failure, unlike server_protect_fsobj's 0
    // on success; with a file mode of -1, sub/b keeps 0640 while both directories become 0755.
    EXPECT_EQ(mode_of(dir_ + "/tree"), 0755u);
    EXPECT_EQ(mode_of(dir_ + "/tree/sub"), 0755u);
    EXPECT_EQ(mode_of(dir_ + "/tree/sub/b"), 0640u);
    // Both get a mode; the link's target outside the tree is not touched.
    ASSERT_EQ(server_protect_tree((dir_ + "/tree").c_str(), &mine, &files, -1, 0750, -1, 0444, 0), 1);
    EXPECT_EQ(mode_of(dir_ + "/tree/sub"), 0750u);
    EXPECT_EQ(mode_of(dir_ + "/tree/a"), 0444u);
    EXPECT_EQ(mode_of(dir_ + "/tree/sub/b"), 0444u);
    // tree/sub/link points at outside, which keeps its 0600, so links inside the tree are not
    // followed when setting modes.
    EXPECT_EQ(mode_of(dir_ + "/outside"), 0600u);

    errno = 0;
    // A missing root returns 0 with ENOENT, and null directory credentials also give 0.
    EXPECT_EQ(server_protect_tree((dir_ + "/none").c_str(), &mine, &files, -1, 0755, -1, 0644, 0), 0);
    EXPECT_EQ(errno, ENOENT);
    EXPECT_EQ(server_protect_tree((dir_ + "/tree").c_str(), nullptr, &files, -1, 0755, -1, 0644, 0), 0);

    // A mode of -1 keeps a single file's mode.
    ASSERT_EQ(server_protect_fsobj((dir_ + "/tree/a").c_str(), &mine, 0, static_cast<mode_t>(-1), 0), 0);
    EXPECT_EQ(mode_of(dir_ + "/tree/a"), 0444u);
}

TEST_F(ServerFsobj, AdministrativeLockExcludesAndIsTakenOverFromTheDead) {
    const std::string lock = dir_ + "/.pid_admin";
    int holder = -1;
    // The lock file is named in the backslash form, and its first line becomes the caller's pid.
    ASSERT_EQ(server_lock_set((dir_ + "\\.pid_admin").c_str(), &holder), 0);
    std::ifstream in(lock);
    std::string text;
    std::getline(in, text);
    EXPECT_EQ(text, std::to_string(getpid()));
    // Held, by this process too.
    EXPECT_EQ(server_lock_set(lock.c_str(), &holder), -2);
    // Held is reported as -2, and holder receives the pid read from the file even when it is this
    // process's own.
    EXPECT_EQ(holder, getpid());
    ASSERT_EQ(server_lock_clear(lock.c_str(), 0), 0);
    EXPECT_FALSE(fs::exists(lock));
    // Clearing a lock file that no longer exists still returns 0.
    EXPECT_EQ(server_lock_clear(lock.c_str(), 0), 0);

    // A running holder (process 1) keeps it; clearing it is refused.
    std::ofstream(lock, std::ios::trunc) << "1\n";
    EXPECT_EQ(server_lock_set(lock.c_str(), &holder), -2);
    EXPECT_EQ(holder, 1);
    errno = 0;
    // A lock held by process 1 cannot be cleared: the call returns -1 with EPERM and the file
    // stays.
    EXPECT_EQ(server_lock_clear(lock.c_str(), 0), -1);
    EXPECT_EQ(errno, EPERM);
    EXPECT_TRUE(fs::exists(lock));

    // A holder that has exited, or a file without an id, is taken over.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) _exit(0);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // A dead holder's pid and text with no pid both count as stale: server_lock_set takes the lock
    // over, returns 0 and sets holder to 0.
    for (const std::string &stale : {std::to_string(child) + "\n", std::string("garbage")}) {
        std::ofstream(lock, std::ios::trunc) << stale;
        holder = -1;
        EXPECT_EQ(server_lock_set(lock.c_str(), &holder), 0) << stale;
        EXPECT_EQ(holder, 0);
        ASSERT_EQ(server_lock_clear(lock.c_str(), 0), 0);
    }
    errno = 0;
    // A lock in a missing directory fails with -1 and ENOENT.
    EXPECT_EQ(server_lock_set((dir_ + "/none/.pid_admin").c_str(), &holder), -1);
    EXPECT_EQ(errno, ENOENT);
}

}  // namespace
