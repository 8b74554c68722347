/*
 * Tests the file status layer. It reads a path into the stored status form, with or without
 * following a final link, and converts between the stored form, a full form with a role map and an
 * older form with numeric ids and a 32-bit size. It also checks the mode and umask helpers, the
 * type and text-mode names, the one-item-per-line text dumps and the access check against a
 * caller's credentials. The fixture tests work on a fresh temporary directory whose contents and
 * times are known, and they remove it afterwards. The access test turns the privileged override on
 * and off, so it affects other tests.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "kssvclib/credutl.h"
#include "tbssvclib/tbs_access.h"
#include "tbssvclib/tbs_fstat.h"
#include "tbssvclib/tbs_fstat_fmt.h"
#include "tbssvclib/tbs_names.h"

namespace {

// A fresh directory with a 5-byte file (mode 0640, known times), a link to it, a dangling
// link and a subdirectory.
class FstatFixture : public ::testing::Test {
protected:
    // The file is created as 0600 and then set with chmod to 0640, so the process umask cannot
    // change the mode the tests expect. utimes takes the access time first, so atime is 1000000.25
    // s and mtime is 2000000.5 s.
    void SetUp() override {
        char pattern[] = "/tmp/tbs_fstat_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        file_ = dir_ + "/file";
        int fd = open(file_.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(write(fd, "hello", 5), 5);
        close(fd);
        ASSERT_EQ(chmod(file_.c_str(), 0640), 0);
        timeval times[2] = {{1000000, 250000}, {2000000, 500000}};
        ASSERT_EQ(utimes(file_.c_str(), times), 0);
        // The link targets are relative, so they resolve inside dir_ wherever mkdtemp placed it.
        ASSERT_EQ(symlink("file", (dir_ + "/link").c_str()), 0);
        ASSERT_EQ(symlink("missing", (dir_ + "/dangling").c_str()), 0);
        ASSERT_EQ(mkdir((dir_ + "/sub").c_str(), 0750), 0);
    }
    // The files and links are removed first, because rmdir only removes empty directories.
    void TearDown() override {
        for (const char *leaf : {"/file", "/link", "/dangling"}) unlink((dir_ + leaf).c_str());
        rmdir((dir_ + "/sub").c_str());
        rmdir(dir_.c_str());
    }

    std::string dir_;
    std::string file_;
};

// The system's "\\" joins reach the same file.
TEST_F(FstatFixture, BackslashJoinsNameTheSameFile) {
    std::string joined = file_;
    // Only the last separator is swapped, so the test shows that a backslash separates a directory
    // from the name inside it.
    joined[joined.rfind('/')] = '\\';
    tbs_fstat_db_t status{};
    int error_number = -1;
    ASSERT_EQ(tbs_get_fstat_db(joined.c_str(), TBS_FSTAT_FOLLOW, &status, &error_number), 0) << joined;
    EXPECT_EQ(status.size, 5u);
    EXPECT_NE(tbs_get_fstat_db((dir_ + "\\absent").c_str(), TBS_FSTAT_FOLLOW, &status, &error_number), 0);
    EXPECT_EQ(error_number, ENOENT);
}

TEST_F(FstatFixture, RegularFileInStoredForm) {
    tbs_fstat_db_t status;
    // Filling the status with 0x5A makes any field the call leaves unwritten show up as non-zero
    // in the checks below.
    std::memset(&status, 0x5A, sizeof status);
    int error_number = -1;
    ASSERT_EQ(tbs_get_fstat_db(file_.c_str(), TBS_FSTAT_NOFOLLOW, &status, &error_number), 0);
    EXPECT_EQ(error_number, 0);
    EXPECT_EQ(status.type, TBS_FTYPE_FILE);
    EXPECT_EQ(status.mode, 0640u);
    // Symbolic links do not add to the link count, so the count stays 1.
    EXPECT_EQ(status.nlink, 1u);
    EXPECT_EQ(status.size, 5u);
    EXPECT_EQ(status.mtime.tv_sec, 2000000);
    EXPECT_EQ(status.mtime.tv_usec, 500000);
    EXPECT_EQ(status.atime.tv_sec, 1000000);
    EXPECT_EQ(status.atime.tv_usec, 250000);

    credutl_sid_t owner, group;
    credutl_uid_to_sid(getuid(), &owner);
    credutl_gid_to_sid(getgid(), &group);
    EXPECT_TRUE(credutl_sid_eq(&status.owner, &owner));
    EXPECT_TRUE(credutl_sid_eq(&status.group, &group));
    EXPECT_EQ(status.spare1 | status.spare2 | status.spare3 | status.spare4 | status.first_time_word, 0u);
    EXPECT_EQ(status.first_time.tv_sec, 0);
}

TEST_F(FstatFixture, FlagDecidesWhetherAFinalLinkIsFollowed) {
    struct Case {
        const char *leaf;
        int flag;
        int result_errno; // 0: success
        tbs_ftype_t type;
    };
    const Case cases[] = {
        {"/link", TBS_FSTAT_NOFOLLOW, 0, TBS_FTYPE_SYMLINK},
        {"/link", TBS_FSTAT_FOLLOW, 0, TBS_FTYPE_FILE},
        {"/dangling", TBS_FSTAT_NOFOLLOW, 0, TBS_FTYPE_SYMLINK},
        {"/dangling", TBS_FSTAT_FOLLOW, ENOENT, TBS_FTYPE_NONE},
        {"/sub", TBS_FSTAT_FOLLOW, 0, TBS_FTYPE_DIR},
        {"/absent", TBS_FSTAT_NOFOLLOW, ENOENT, TBS_FTYPE_NONE},
        {"/file/below", TBS_FSTAT_FOLLOW, ENOTDIR, TBS_FTYPE_NONE},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.leaf) + " flag " + std::to_string(c.flag));
        tbs_fstat_db_t status{};
        // error_number starts at 0, so a successful case also checks that the call leaves it, or
        // sets it, to 0.
        int error_number = 0;
        int result = tbs_get_fstat_db((dir_ + c.leaf).c_str(), c.flag, &status, &error_number);
        EXPECT_EQ(error_number, c.result_errno);
        if (c.result_errno != 0) {
            EXPECT_NE(result, 0);
            continue;
        }
        EXPECT_EQ(result, 0);
        EXPECT_EQ(status.type, c.type);
    }
}

TEST(Fmode, UmaskWritableAndConversions) {
    // With umask 027, 0777 becomes 0750 and 0666 becomes 0640. The set-user-id bit of 04777 is
    // kept. The old umask is restored so later tests see the usual value.
    mode_t saved = umask(027);
    EXPECT_EQ(tbs_umask_fmode(0777, 1), 0750u);
    EXPECT_EQ(tbs_umask_fmode(0666, 0), 0640u);
    EXPECT_EQ(tbs_umask_fmode(04777), 04750u);
    umask(saved);

    // Only the owner's write bit is added, so 0444 becomes 0644, and a mode that already has it
    // stays unchanged.
    EXPECT_EQ(tbs_fmode_make_writable(0444), 0644u);
    EXPECT_EQ(tbs_fmode_make_writable(0755), 0755u);
    // The conversions strip bits outside the permission and special bits: S_IFREG is dropped one
    // way, and 0x10000 the other way.
    EXPECT_EQ(tbs_mode_t_to_fmode_t(S_IFREG | 04755), 04755u);
    EXPECT_EQ(tbs_fmode_t_to_mode_t(0x10000u | 0644), static_cast<mode_t>(0644));
}

TEST(Ftype, Words) {
    EXPECT_STREQ(tbs_ftype_to_str(TBS_FTYPE_FILE), "file");
    EXPECT_STREQ(tbs_ftype_to_str(TBS_FTYPE_DIR), "directory");
    EXPECT_STREQ(tbs_ftype_to_str(TBS_FTYPE_SYMLINK), "symbolic link");
    EXPECT_STREQ(tbs_ftype_to_str(TBS_FTYPE_NONE), "none");
    // A value outside the named types is expected to print as "none".
    EXPECT_STREQ(tbs_ftype_to_str(3), "none");
}

TEST_F(FstatFixture, FullFormCarriesEveryStoredFieldAndARoleMap) {
    tbs_fstat_db_t stored{};
    ASSERT_EQ(tbs_get_fstat_db(file_.c_str(), TBS_FSTAT_FOLLOW, &stored, nullptr), 0);
    stored.mode = 7;  // a version's line count, low and high word
    // Every stored field gets a distinct value, so a field dropped or swapped in either conversion
    // shows up.
    stored.nlink = 1;
    stored.first_time_word = 3;
    stored.first_time = {4, 5};
    stored.spare1 = 6;
    stored.spare2 = 8;
    stored.spare3 = 9;
    stored.spare4 = 10;
    tbs_fstat_full_t full;
    std::memset(&full, 0x5A, sizeof full);
    tbs_fstat_cvt_to_full(&stored, &full);
    EXPECT_EQ(full.rolemap, 0u);
    EXPECT_EQ(full.mode, 7u);
    EXPECT_EQ(full.nlink, 1u);
    EXPECT_TRUE(credutl_sid_eq(&full.owner, &stored.owner));
    EXPECT_TRUE(credutl_sid_eq(&full.group, &stored.group));
    EXPECT_EQ(full.size, 5u);
    // The stored form has no role map, so the 77 set here must not affect the conversion back.
    full.rolemap = 77;
    tbs_fstat_db_t back;
    std::memset(&back, 0x5A, sizeof back);
    tbs_fstat_cvt_from_full(&full, &back);
    EXPECT_EQ(back.type, TBS_FTYPE_FILE);
    EXPECT_EQ(back.mode, 7u);
    EXPECT_EQ(back.nlink, 1u);
    EXPECT_TRUE(credutl_sid_eq(&back.owner, &stored.owner));
    EXPECT_TRUE(credutl_sid_eq(&back.group, &stored.group));
    EXPECT_EQ(back.spare1, 6u);
    EXPECT_EQ(back.spare2, 8u);
    EXPECT_EQ(back.spare3, 9u);
    EXPECT_EQ(back.spare4, 10u);
    EXPECT_EQ(back.first_time_word, 3u);
    EXPECT_EQ(back.first_time.tv_usec, 5);
    EXPECT_EQ(back.size, 5u);
    EXPECT_EQ(back.mtime.tv_sec, 2000000);
    EXPECT_EQ(back.ctime.tv_sec, stored.ctime.tv_sec);
}

TEST(FstatOlderForm, OwnersAndSizesBetweenTheTwoForms) {
    credutl_sid_t other_user{};
    ASSERT_EQ(credutl_str_to_sid("S-1-5-21-7-8-9-1001", &other_user), TBS_ST_OK);
    credutl_sid_t user_500{};
    credutl_sid_t group_20{};
    credutl_uid_to_sid(500, &user_500);
    credutl_gid_to_sid(20, &group_20);
    struct Case {
        const char *name;
        credutl_sid_t owner;
        credutl_sid_t group;
        uint64_t size;
        int32_t uid;  // in the older form
        int32_t gid;
        uint32_t older_size;
    };
    const Case cases[] = {
        {"POSIX ids", user_500, group_20, 42, 500, 20, 42},
        {"nobody", CREDUTL_SID_NOBODY, CREDUTL_SID_NOBODY_GROUP, 0, TBS_FSTAT_ID_NOBODY, TBS_FSTAT_ID_NOBODY, 0},
        {"a SID of no POSIX id, a group SID as owner", other_user, user_500, 1, TBS_FSTAT_ID_NOBODY,
         TBS_FSTAT_ID_NOBODY, 1},
        {"a size beyond 32 bits", user_500, group_20, 0x100000005ull, 500, 20, 0xFFFFFFFFu},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        tbs_fstat_db_t stored{};
        stored.type = TBS_FTYPE_FILE;
        stored.mode = 0644;
        stored.nlink = 2;
        stored.owner = c.owner;
        stored.group = c.group;
        stored.size = c.size;
        stored.first_time_word = 9;
        stored.mtime = {1234, 56};
        tbs_fstat_t older;
        std::memset(&older, 0x5A, sizeof older);
        // first_time_word is set to 9 above, and it is expected to be dropped by the older form
        // and come back as 0.
        tbs_fstat_cvt_from_db(&stored, 1, &older);
        EXPECT_EQ(older.type, TBS_FTYPE_FILE);
        EXPECT_EQ(older.mode, 0644u);
        EXPECT_EQ(older.nlink, 2u);
        EXPECT_EQ(older.uid, c.uid);
        EXPECT_EQ(older.gid, c.gid);
        EXPECT_EQ(older.size, c.older_size);
        EXPECT_EQ(older.mtime.tv_sec, 1234);
        EXPECT_EQ(older.mtime.tv_usec, 56);

        tbs_fstat_db_t back;
        std::memset(&back, 0x5A, sizeof back);
        tbs_fstat_cvt_to_db(&older, 0, &back);
        EXPECT_EQ(back.mode, 0644u);
        EXPECT_EQ(back.size, c.older_size);
        EXPECT_EQ(back.first_time_word, 0u);
        EXPECT_EQ(back.spare1, 0u);
        EXPECT_EQ(back.mtime.tv_usec, 56);
        // Whenever the older form holds nobody, the round trip gives the nobody SIDs, so an owner
        // with no POSIX id is not restored.
        if (c.uid == TBS_FSTAT_ID_NOBODY) {
            EXPECT_TRUE(credutl_sid_eq(&back.owner, &CREDUTL_SID_NOBODY));
            EXPECT_TRUE(credutl_sid_eq(&back.group, &CREDUTL_SID_NOBODY_GROUP));
        } else {
            EXPECT_TRUE(credutl_sid_eq(&back.owner, &c.owner));
            EXPECT_TRUE(credutl_sid_eq(&back.group, &c.group));
        }
    }
}

TEST(TextMode, NamesRoundTripAndUnknownOnesAreRefused) {
    const char *names[] = {"transparent", "msdos", "cr", "strip_cr"};
    // The modes 0 to 3 map in the order of names, and each name must parse back to its index.
    for (tbs_text_mode_t mode = 0; mode < 4; ++mode) {
        ASSERT_STREQ(tbs_text_mode_to_str(mode), names[mode]);
        tbs_text_mode_t parsed = 99;
        EXPECT_EQ(tbs_str_to_text_mode(names[mode], &parsed), TBS_ST_OK);
        EXPECT_EQ(parsed, mode);
    }
    EXPECT_EQ(tbs_text_mode_to_str(4), nullptr);
    tbs_text_mode_t parsed = 2;
    // Parsing needs an exact, case-sensitive match: an empty string, different case, a trailing
    // space and a prefix are all refused, and parsed is left unchanged.
    for (const char *bad : {"", "MSDOS", "cr ", "strip"}) {
        EXPECT_EQ(tbs_str_to_text_mode(bad, &parsed), TBS_ST_INVALID_ARG) << bad;
        EXPECT_EQ(parsed, 2u);
    }
}

// The dump text of both forms, line by line; identities the stored form leaves unset and the
// older form's nobody keep their own texts.
TEST(FstatText, BothFormsPrintTheirItemsOneLineEach) {
    // The group is never set, so it prints as "none". The size 0x100000007 prints as 4294967303.
    tbs_fstat_db_t stored{};
    stored.type = TBS_FTYPE_FILE;
    stored.mode = 0640;
    stored.size = 0x100000007ull;
    credutl_uid_to_sid(501, &stored.owner);
    stored.atime = {0, 0};
    // 1700000000 s prints as 2023-11-14T22:13:20Z, and 86400 s is one day after the epoch.
    // Microseconds are not printed.
    stored.mtime = {1700000000, 12};
    stored.ctime = {86400, 0};
    char text[TBS_FSTAT_TEXT_SIZE];
    ASSERT_EQ(tbs_format_fstat_db(&stored, text), TBS_ST_OK);
    EXPECT_STREQ(text,
                 "type= file\nmode= 0640\nowner= S-1-22-1-501\ngroup= none\nsize= 4294967303\n"
                 "atime= 1970-01-01T00:00:00Z\nmtime= 2023-11-14T22:13:20Z\nctime= 1970-01-02T00:00:00Z");

    // In the older form the mode prints without a leading zero, owners print as numbers, and the
    // nobody id prints as -2.
    tbs_fstat_t older{};
    older.type = TBS_FTYPE_DIR;
    older.mode = 07755;
    older.uid = 501;
    older.gid = TBS_FSTAT_ID_NOBODY;
    older.size = 9;
    ASSERT_EQ(tbs_format_fstat(&older, text), TBS_ST_OK);
    EXPECT_STREQ(text,
                 "type= directory\nmode= 7755\nowner= 501\ngroup= -2\nsize= 9\n"
                 "atime= 1970-01-01T00:00:00Z\nmtime= 1970-01-01T00:00:00Z\nctime= 1970-01-01T00:00:00Z");
}

// The new form 1 adds the count word after the size; form 0 is the older text; others are refused.
TEST(FstatText, TheNewFormAddsTheLinkCount) {
    tbs_fstat_db_t stored{};
    stored.type = TBS_FTYPE_FILE;
    stored.mode = 0644;
    stored.nlink = 3;
    // 5<<30 = 5368709120, so this size also needs more than 32 bits.
    stored.size = 5ull << 30;
    char text[TBS_FSTAT_TEXT_SIZE];
    ASSERT_EQ(tbs_format_fstat_db_new(&stored, text, 1), TBS_ST_OK);
    EXPECT_STREQ(text,
                 "type= file\nmode= 0644\nowner= none\ngroup= none\nsize= 5368709120\nlinks= 3\n"
                 "atime= 1970-01-01T00:00:00Z\nmtime= 1970-01-01T00:00:00Z\nctime= 1970-01-01T00:00:00Z");
    char older[TBS_FSTAT_TEXT_SIZE];
    // Form 0 must give exactly the same text as tbs_format_fstat_db.
    ASSERT_EQ(tbs_format_fstat_db_new(&stored, text, 0), TBS_ST_OK);
    ASSERT_EQ(tbs_format_fstat_db(&stored, older), TBS_ST_OK);
    EXPECT_STREQ(text, older);
    EXPECT_EQ(tbs_format_fstat_db_new(&stored, text, 2), TBS_ST_INVALID_ARG);
    EXPECT_EQ(tbs_format_fstat_db_new(nullptr, text, 1), TBS_ST_INVALID_ARG);
}

TEST(FstatText, NullArgumentsAreRefused) {
    tbs_fstat_db_t stored{};
    tbs_fstat_t older{};
    char text[TBS_FSTAT_TEXT_SIZE];
    EXPECT_EQ(tbs_format_fstat_db(nullptr, text), TBS_ST_INVALID_ARG);
    EXPECT_EQ(tbs_format_fstat_db(&stored, nullptr), TBS_ST_INVALID_ARG);
    EXPECT_EQ(tbs_format_fstat(nullptr, text), TBS_ST_INVALID_ARG);
    EXPECT_EQ(tbs_format_fstat(&older, nullptr), TBS_ST_INVALID_ARG);
}

}  // namespace

namespace {

TEST(FstatAccess, TheBitsThatApplyToTheCallerAnswer) {
    // With the override at 0, only the mode bits decide, so the cases below do not depend on the
    // privileges the test runs with.
    credutl_set_privileged_override(0);
    credutl_sid_t me{};
    credutl_sid_t my_group{};
    credutl_sid_t stranger{};
    credutl_sid_t strangers{};
    // POSIX ids map to SIDs under S-1-22-1 for users and S-1-22-2 for groups, so these are the
    // caller's own identities.
    ASSERT_EQ(credutl_str_to_sid(("S-1-22-1-" + std::to_string(getuid())).c_str(), &me), TBS_ST_OK);
    ASSERT_EQ(credutl_str_to_sid(("S-1-22-2-" + std::to_string(getgid())).c_str(), &my_group), TBS_ST_OK);
    ASSERT_EQ(credutl_str_to_sid("S-1-22-1-4000001", &stranger), TBS_ST_OK);
    ASSERT_EQ(credutl_str_to_sid("S-1-22-2-4000001", &strangers), TBS_ST_OK);
    credutl_whole_credentials_t caller{};
    caller.user = me;
    caller.group = my_group;
    struct Case {
        const char *name;
        credutl_sid_t owner;
        credutl_sid_t group;
        tbs_fmode_t mode;
        int access;
    };
    // The expected values are read/write/execute as 4/2/1, taken from exactly one class. For
    // example, the owner with 0047 gets 0 even though the group and other classes grant more.
    const Case cases[] = {
        {"owner", me, strangers, 0640, 6},
        {"owner bits even when others may more", me, strangers, 0047, 0},
        {"group", stranger, my_group, 0750, 5},
        {"other", stranger, strangers, 0754, 4},
        {"nothing for other", stranger, strangers, 0770, 0},
    };
    for (const Case &c : cases) {
        tbs_fstat_db_t fstat{};
        fstat.owner = c.owner;
        fstat.group = c.group;
        fstat.mode = c.mode;
        EXPECT_EQ(tbs_access_fstat(&fstat, &caller), c.access) << c.name;
    }
    // A zeroed status has mode 0, so it grants nothing until the privileged override is set to 1,
    // which gives the full 7.
    tbs_fstat_db_t unreadable{};
    unreadable.owner = stranger;
    unreadable.group = strangers;
    credutl_set_privileged_override(1);
    EXPECT_EQ(tbs_access_fstat(&unreadable, &caller), 7) << "a privileged caller";
    credutl_set_privileged_override(-1);
    // A null status gives 0.
    EXPECT_EQ(tbs_access_fstat(nullptr, &caller), 0);
}

}  // namespace
