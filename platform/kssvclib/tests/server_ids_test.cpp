// Identity files of a storage directory and the ownership check.
#include "kssvclib/server_ids.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "kssvclib/fileutl.h"

namespace {

namespace fs = std::filesystem;

// Parses a SID from text, recording a test failure that names the text when credutl_str_to_sid
// rejects it.
credutl_sid_t sid(const char *text) {
    credutl_sid_t out{};
    EXPECT_EQ(credutl_str_to_sid(text, &out), TBS_ST_OK) << text;
    return out;
}

// Formats a SID as text for readable comparisons, or "?" when formatting fails.
std::string sid_text(const credutl_sid_t &value) {
    char text[CREDUTL_SID_STR_SIZE];
    return credutl_sid_to_str(&value, text, sizeof text) == TBS_ST_OK ? text : "?";
}

// Gives each test a new temporary directory; contents reads one file in it whole, and yields an
// empty string for a file that cannot be read.
class ServerIds : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "hv_ids_XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
    }
    void TearDown() override { fs::remove_all(dir_); }
    std::string contents(const std::string &leaf) {
        std::ifstream in(dir_ + "/" + leaf);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    std::string dir_;
};

TEST_F(ServerIds, WrittenIdentityReadsBackInTheSystemsPathForm) {
    credutl_sid_credentials_t owner{};
    owner.user = sid("S-1-22-1-1234");
    owner.group = sid("S-1-22-2-55");
    owner.group_count = 2;
    owner.groups[0] = sid("S-1-22-2-7");
    owner.groups[1] = sid("S-1-22-2-8");
    // server_set_ids writes identity.sd with the user and then the primary group, and groups.sd
    // with the supplementary groups in order, one SID per line.
    ASSERT_EQ(server_set_ids(dir_.c_str(), &owner), 0);
    EXPECT_EQ(contents("identity.sd"), "S-1-22-1-1234\nS-1-22-2-55\n");
    EXPECT_EQ(contents("groups.sd"), "S-1-22-2-7\nS-1-22-2-8\n");
    struct stat status{};
    ASSERT_EQ(stat((dir_ + "/identity.sd").c_str(), &status), 0);
    // identity.sd ends read-only at 0444, and no identity.sd.tmp remains after the write.
    EXPECT_EQ(status.st_mode & 0777, 0444u);
    EXPECT_FALSE(fs::exists(dir_ + "/identity.sd.tmp"));

    // Written again over the read-only files; read with "\" joins.
    owner.group_count = 1;
    // A second write must succeed although the existing files are 0444, and with group_count 1
    // only the first group is kept.
    ASSERT_EQ(server_set_ids(dir_.c_str(), &owner), 0);
    std::string system_form = dir_;
    // Replaces the last slash with a backslash, because server_get_ids also accepts the system
    // form.
    system_form.replace(system_form.rfind('/'), 1, "\\");
    credutl_sid_credentials_t read{};
    ASSERT_EQ(server_get_ids(system_form.c_str(), &read), 0);
    EXPECT_EQ(sid_text(read.user), "S-1-22-1-1234");
    EXPECT_EQ(sid_text(read.group), "S-1-22-2-55");
    ASSERT_EQ(read.group_count, 1u);
    EXPECT_EQ(sid_text(read.groups[0]), "S-1-22-2-7");
}

// With no identity files, server_get_ids answers with the directory's own owner and group as
// S-1-22-1-uid and S-1-22-2-gid, and no supplementary groups.
TEST_F(ServerIds, WithoutIdentityFilesTheDirectorysOwnerAnswers) {
    credutl_sid_credentials_t read{};
    ASSERT_EQ(server_get_ids(dir_.c_str(), &read), 0);
    EXPECT_EQ(sid_text(read.user), "S-1-22-1-" + std::to_string(geteuid()));
    EXPECT_EQ(sid_text(read.group), "S-1-22-2-" + std::to_string(getegid()));
    EXPECT_EQ(read.group_count, 0u);
}

TEST_F(ServerIds, DamagedIdentityFilesAreRefused) {
    struct Case {
        const char *identity;
        const char *groups;
    };
    std::string many;
    // 33 group lines, one more than the 32 the group list can hold (see the add test).
    for (int i = 0; i < 33; ++i) many += "S-1-22-2-" + std::to_string(i) + "\n";
    const Case cases[] = {
        {"S-1-22-1-5\n", ""},                                  // the group line missing
        {"S-1-22-1-5\nnot a sid\n", ""},
        {"S-1-22-1-5\nS-1-22-2-5\nS-1-22-2-6\n", ""},           // a third identity line
        {"S-1-22-1-5\nS-1-22-2-5\n", "S-1-22-2-6\ngarbage\n"},
        {"S-1-22-1-5\nS-1-22-2-5\n", many.c_str()},             // 33 groups
        {"S-1-22-1-5\nS-1-22-2-5\n", nullptr},                   // groups.sd may be absent: fine
    };
    for (const Case &c : cases) {
        // Each case starts without groups.sd so an earlier case's file cannot carry over.
        fs::remove(dir_ + "/groups.sd");
        std::ofstream(dir_ + "/identity.sd", std::ios::trunc) << c.identity;
        if (c.groups != nullptr) std::ofstream(dir_ + "/groups.sd", std::ios::trunc) << c.groups;
        credutl_sid_credentials_t read{};
        errno = 0;
        if (c.groups == nullptr) {
            EXPECT_EQ(server_get_ids(dir_.c_str(), &read), 0);
            EXPECT_EQ(read.group_count, 0u);
            continue;
        }
        // Each damaged case fails with FILEUTL_ERRNO_FAILURE and EINVAL, and the user stays unset,
        // so no partial identity comes back.
        EXPECT_EQ(server_get_ids(dir_.c_str(), &read), FILEUTL_ERRNO_FAILURE) << c.identity << c.groups;
        EXPECT_EQ(errno, EINVAL);
        EXPECT_FALSE(credutl_sid_is_set(&read.user));
    }
    // A null output is refused; a missing directory fails with ENOENT.
    EXPECT_EQ(server_get_ids((dir_ + "/none").c_str(), nullptr), FILEUTL_ERRNO_FAILURE);
    credutl_sid_credentials_t read{};
    EXPECT_EQ(server_get_ids((dir_ + "/none").c_str(), &read), FILEUTL_ERRNO_FAILURE);
    EXPECT_EQ(errno, ENOENT);
}

TEST_F(ServerIds, ProtectionCheckComparesOwnerGroupAndMode) {
    ASSERT_EQ(chmod(dir_.c_str(), 0775), 0);
    credutl_sid_credentials_t mine{};
    credutl_uid_to_sid(geteuid(), &mine.user);
    credutl_gid_to_sid(getegid(), &mine.group);
    credutl_sid_credentials_t other = mine;
    credutl_uid_to_sid(geteuid() + 1, &other.user);
    credutl_sid_credentials_t foreign = mine;
    foreign.user = sid("S-1-5-21-1-2-3-500");
    struct Case {
        const credutl_sid_credentials_t *credentials;
        int mode;
        int correct;
    };
    // correct is 1 only when user, group and mode all match: mode -1 skips the mode check, 0755
    // differs from the 0775 set above, and a different uid or a SID of another form does not
    // match.
    const Case cases[] = {
        {&mine, 0775, 1}, {&mine, -1, 1}, {&mine, 0755, 0}, {&other, -1, 0}, {&foreign, -1, 0},
    };
    for (const Case &c : cases) {
        int correct = -1;
        // The call returns 0 whenever the directory can be examined; the verdict comes only
        // through correct.
        ASSERT_EQ(server_check_fsobj_protections(dir_.c_str(), c.credentials, c.mode, &correct, 0), 0);
        EXPECT_EQ(correct, c.correct) << c.mode;
    }
    int correct = -1;
    EXPECT_EQ(server_check_fsobj_protections((dir_ + "/none").c_str(), &mine, -1, &correct, 0), FILEUTL_ERRNO_FAILURE);
    EXPECT_EQ(errno, ENOENT);
}

TEST_F(ServerIds, GroupListEditsOnlyWhileOpen) {
    const credutl_sid_t staff = sid("S-1-22-2-50");
    errno = 0;
    // Before server_allow_add_group_id opens the list, adding fails with EPERM and no identity
    // file is created.
    EXPECT_EQ(server_add_group_id(dir_.c_str(), &staff), FILEUTL_ERRNO_FAILURE);
    EXPECT_EQ(errno, EPERM);
    EXPECT_FALSE(fs::exists(dir_ + "/identity.sd"));

    ASSERT_EQ(server_allow_add_group_id(dir_.c_str(), 1), 0);
    // Opened under one separator form, edited under the other.
    std::string system_form = dir_;
    system_form.replace(system_form.rfind('/'), 1, "\\");
    ASSERT_EQ(server_add_group_id(system_form.c_str(), &staff), 0);
    // Adding a group that is already listed succeeds without adding a second entry.
    ASSERT_EQ(server_add_group_id(dir_.c_str(), &staff), 0);  // listed once
    // staff plus these 31 fill the list to 32, so the next add fails with E2BIG.
    for (int i = 0; i < 31; ++i) {
        const credutl_sid_t group = sid(("S-1-22-2-" + std::to_string(100 + i)).c_str());
        ASSERT_EQ(server_add_group_id(dir_.c_str(), &group), 0) << i;
    }
    const credutl_sid_t one_too_many = sid("S-1-22-2-999");
    errno = 0;
    EXPECT_EQ(server_add_group_id(dir_.c_str(), &one_too_many), FILEUTL_ERRNO_FAILURE);
    EXPECT_EQ(errno, E2BIG);
    ASSERT_EQ(server_remove_group_id(dir_.c_str(), &staff), 0);
    // Removing staff a second time finds nothing and still returns 0.
    ASSERT_EQ(server_remove_group_id(dir_.c_str(), &staff), 0);  // not listed: nothing to do
    ASSERT_EQ(server_allow_add_group_id(dir_.c_str(), 0), 0);

    credutl_sid_credentials_t read{};
    ASSERT_EQ(server_get_ids(dir_.c_str(), &read), 0);
    // After closing, the 31 numbered groups remain in the order added, and the user still comes
    // from the directory's owner.
    ASSERT_EQ(read.group_count, 31u);
    EXPECT_EQ(sid_text(read.groups[0]), "S-1-22-2-100");
    EXPECT_EQ(sid_text(read.user), "S-1-22-1-" + std::to_string(geteuid()));  // owner kept from the directory
    errno = 0;
    // Once closed, removing fails with EPERM just as adding did before opening.
    EXPECT_EQ(server_remove_group_id(dir_.c_str(), &read.groups[0]), FILEUTL_ERRNO_FAILURE);
    EXPECT_EQ(errno, EPERM);
}

TEST_F(ServerIds, TakingOwnershipNeedsPrivilege) {
    int taken = -1;
    // credutl_set_privileged_override(0) makes the call unprivileged: server_take_ownership
    // returns 0 with EPERM and sets taken to 0, while 1 lets both the return and taken be 1.
    credutl_set_privileged_override(0);
    errno = 0;
    EXPECT_EQ(server_take_ownership(dir_.c_str(), &taken), 0);
    EXPECT_EQ(errno, EPERM);
    EXPECT_EQ(taken, 0);
    credutl_set_privileged_override(1);
    EXPECT_EQ(server_take_ownership(dir_.c_str(), &taken), 1);
    EXPECT_EQ(taken, 1);
    // Even when privileged, a missing directory gives 0 and taken 0.
    EXPECT_EQ(server_take_ownership((dir_ + "/none").c_str(), &taken), 0);
    EXPECT_EQ(taken, 0);
    credutl_set_privileged_override(-1);
    struct stat status{};
    ASSERT_EQ(stat(dir_.c_str(), &status), 0);
    // The directory still belongs to the effective user after these calls.
    EXPECT_EQ(status.st_uid, geteuid());
}

}  // namespace

namespace {

TEST_F(ServerIds, SavingWritesTheDirectorysOwnerFirstThenKeepsWhatTheFilesHold) {
    // With flag 2 and no identity files, identity.sd is written and begins with the directory
    // owner's user SID on its own line.
    ASSERT_EQ(server_save_ids_flag(dir_.c_str(), 2), 0);
    struct stat status{};
    ASSERT_EQ(stat(dir_.c_str(), &status), 0);
    credutl_sid_t user{};
    credutl_uid_to_sid(status.st_uid, &user);
    EXPECT_EQ(contents("identity.sd").substr(0, sid_text(user).size() + 1), sid_text(user) + "\n");

    credutl_sid_credentials_t owner{};
    owner.user = sid("S-1-22-1-4321");
    owner.group = sid("S-1-22-2-77");
    ASSERT_EQ(server_set_ids(dir_.c_str(), &owner), 0);
    // After server_set_ids, saving with flag 0 leaves the file holding the values that were set,
    // not the directory's owner.
    ASSERT_EQ(server_save_ids_flag(dir_.c_str(), 0), 0);
    EXPECT_EQ(contents("identity.sd"), "S-1-22-1-4321\nS-1-22-2-77\n");
    // Saving for a missing directory fails.
    EXPECT_EQ(server_save_ids_flag((dir_ + "/missing").c_str(), 0), FILEUTL_ERRNO_FAILURE);
}

}  // namespace
