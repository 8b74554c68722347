/*
 * Tests how the storage keeps per-type data files. It covers opening a new file for writing,
 * opening a file by stamp or the newest one for reading, listing stamps, and scrubbing old files.
 * Each test runs on a local VOB from the session fixture. Helpers make a type's directory under
 * the storage path, drop named files into it and read back the entry names. Data files are named
 * by decimal stamps, and the tests add stray names and directories to show which entries count as
 * data. TearDown resets any privileged override a test set before the base fixture tears down.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "../map/vob_session_fixture.h"
#include "kssvclib/credutl.h"
#include "hvtest/messages.h"
#include "kssvclib/grow_array.h"
#include "ntcompatlib/unix_nt.h"
#include "tbssvclib/tbs_ids.h"
#include "vobstorlib/vob_rinfo.h"

namespace {

namespace fs = std::filesystem;

// Fixture for all rinfo tests; the read, list and scrub suites below derive from it unchanged.
class VobRinfoTest : public vobtest::VobSessionTest {
protected:
    // Asks the base fixture for a local VOB and leaves every other option at its default.
    vobtest::VobOptions vob_options() const override {
        vobtest::VobOptions options;
        options.local = true;
        return options;
    }
    void TearDown() override {
        // Sets the override back to -1 before the base teardown, so the 1 or 0 a test set does not
        // carry into the next test.
        credutl_set_privileged_override(-1);
        vobtest::VobSessionTest::TearDown();
    }
    const std::string &stg() const { return replica().stg; }

    // The directory of a data type, made when missing.
    std::string space(const tbs_uuid_t &type) {
        // Compares addresses, not contents: only the VOB_RINFO_DO_SPACE object itself maps to
        // do_space, and any other id, even an equal copy, maps to vob_space.
        const std::string dir = stg() + (&type == &VOB_RINFO_DO_SPACE ? "/admin/do_space" : "/admin/vob_space");
        // create_directories leaves an existing directory as is, so space can be called again for
        // the same type.
        fs::create_directories(dir);
        return dir;
    }
    // A data file named name holding name.
    static void put(const std::string &dir, const std::string &name) { std::ofstream(dir + "/" + name) << name; }
    static std::set<std::string> names(const std::string &dir) {
        std::set<std::string> found;
        // Collects files and subdirectories alike by bare name, so comparisons also see stray
        // entries.
        for (const auto &entry : fs::directory_iterator(dir)) found.insert(entry.path().filename().string());
        return found;
    }
    // Local noon of the day of 2020's month (1 to 12), in seconds.
    static int64_t noon(int month, int day) {
        struct tm local{};
        // tm_year counts from 1900, so 120 is 2020, and tm_mon is zero-based.
        local.tm_year = 120;
        local.tm_mon = month - 1;
        local.tm_mday = day;
        local.tm_hour = 12;
        // A value of -1 lets mktime decide daylight saving, so the result stays local noon on
        // either side of a change.
        local.tm_isdst = -1;
        return static_cast<int64_t>(std::mktime(&local));
    }
};

// Empty subclasses give the read, list and scrub tests their own suite names.
class VobRinfoRead : public VobRinfoTest {};
class VobRinfoList : public VobRinfoTest {};
class VobRinfoScrub : public VobRinfoTest {};

TEST_F(VobRinfoTest, PrivilegedWritersGetSuccessiveFilesPerType) {
    credutl_set_privileged_override(1);
    // The first VOB-space write is expected at this second. The second write finds that name taken
    // and is expected one second later, as is the derived-object write. These expectations hold
    // only while the clock stays within one second between the two reads.
    const std::string now = std::to_string(unix_nt_time(nullptr));
    const std::string next = std::to_string(unix_nt_time(nullptr) + 1);
    for (const tbs_uuid_t *type : {&VOB_RINFO_VOB_SPACE, &VOB_RINFO_VOB_SPACE, &VOB_RINFO_DO_SPACE}) {
        FILE *file = vob_rinfo_open_write(stg().c_str(), type);
        ASSERT_NE(file, nullptr);
        std::fclose(file);
    }
    EXPECT_TRUE(fs::is_regular_file(stg() + "/admin/vob_space/" + now));
    EXPECT_TRUE(fs::is_regular_file(stg() + "/admin/vob_space/" + next));
    EXPECT_TRUE(fs::is_regular_file(stg() + "/admin/do_space/" + next));
    char text[TBS_ID_STR_SIZE];
    // Pins the string forms of both type ids.
    EXPECT_STREQ(tbs_uuid_to_str(&VOB_RINFO_VOB_SPACE, text), "4a244210-0b8c-11d2-890f-00609703fb7f");
    EXPECT_STREQ(tbs_uuid_to_str(&VOB_RINFO_DO_SPACE, text), "50f86090-0b8c-11d2-890f-00609703fb7f");
}

TEST_F(VobRinfoTest, UnknownTypesGetNothing) {
    credutl_set_privileged_override(1);
    tbs_uuid_t other{};
    // An id that is neither known type gets a null file, and no admin directory is created.
    EXPECT_EQ(vob_rinfo_open_write(stg().c_str(), &other), nullptr);
    EXPECT_FALSE(fs::exists(stg() + "/admin"));
}

TEST_F(VobRinfoTest, OthersThanTheOwnerOrAPrivilegedUserGetNothing) {
    // Giving the storage to another owner needs chown as root, so the test is skipped otherwise.
    if (geteuid() != 0) {
        GTEST_SKIP() << "needs root to give the storage to another owner";
    }
    ASSERT_EQ(chown(stg().c_str(), 65534, 65534), 0);
    // With the storage owned by someone else and override 0, the caller is refused and nothing is
    // created.
    credutl_set_privileged_override(0);
    EXPECT_EQ(vob_rinfo_open_write(stg().c_str(), &VOB_RINFO_VOB_SPACE), nullptr);
    EXPECT_FALSE(fs::exists(stg() + "/admin"));
}

TEST_F(VobRinfoRead, StampZeroOpensTheNewestDataFile) {
    const std::string stg_pname = stg();
    EXPECT_EQ(vob_rinfo_open_read(stg_pname.c_str(), &VOB_RINFO_VOB_SPACE, 0), nullptr);  // no directory yet
    const std::string dir = space(VOB_RINFO_VOB_SPACE);
    EXPECT_EQ(vob_rinfo_open_read(stg_pname.c_str(), &VOB_RINFO_VOB_SPACE, 0), nullptr);  // empty
    // "99999999999" is newer than every other name but a directory; "notes" is no data file.
    for (const char *name : {"1000", "5000000000", "2000", "notes"}) put(dir, name);
    // A directory whose name is the largest stamp; while it exists, stamp 0 picks it as the newest
    // and opens nothing.
    fs::create_directory(dir + "/99999999999");
    const struct {
        int64_t stamp;
        const char *content;  // null: nothing opened
    } cases[] = {{0, nullptr}, {2000, "2000"}, {3000, nullptr}, {99999999999, nullptr}};
    for (const auto &c : cases) {
        FILE *file = vob_rinfo_open_read(stg_pname.c_str(), &VOB_RINFO_VOB_SPACE, c.stamp);
        if (c.content == nullptr) {
            EXPECT_EQ(file, nullptr) << c.stamp;
            // Closes a file that was opened against expectation, so the loop does not leak it.
            if (file != nullptr) std::fclose(file);
            continue;
        }
        ASSERT_NE(file, nullptr) << c.stamp;
        char text[32] = "";
        EXPECT_NE(std::fgets(text, sizeof text, file), nullptr);
        std::fclose(file);
        EXPECT_STREQ(text, c.content);
    }
    // With the directory gone, the newest data file by value is 5000000000, ahead of 2000 and
    // 1000; "notes" is still ignored.
    fs::remove(dir + "/99999999999");
    FILE *newest = vob_rinfo_open_read(stg_pname.c_str(), &VOB_RINFO_VOB_SPACE, 0);
    ASSERT_NE(newest, nullptr);
    char text[32] = "";
    EXPECT_NE(std::fgets(text, sizeof text, newest), nullptr);
    std::fclose(newest);
    EXPECT_STREQ(text, "5000000000");  // past 32 bits
    tbs_uuid_t other{};
    EXPECT_EQ(vob_rinfo_open_read(stg_pname.c_str(), &other, 0), nullptr);
}

TEST_F(VobRinfoList, ListsTheStampsOfDataFilesOnly) {
    const std::string stg_pname = stg();
    // Sentinel values show that the call writes both outputs even when the directory does not
    // exist.
    int count = -1;
    int64_t *stamps = nullptr;
    // With no type directory yet, the call returns OK, count 0 and a null array.
    EXPECT_EQ(vob_rinfo_list(stg_pname.c_str(), &VOB_RINFO_DO_SPACE, STG_AREA_HEAP, &count, &stamps), TBS_ST_OK);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(stamps, nullptr);
    const std::string dir = space(VOB_RINFO_DO_SPACE);
    // Seven files outgrow the first capacity; the stray names are never listed.
    const std::set<int64_t> written = {1, 20, 300, 4000, 50000, 600000, 7000000000};
    for (const int64_t stamp : written) put(dir, std::to_string(stamp));
    // None of these is listed: letters, a leading sign, a leading space, and a value too large for
    // int64_t.
    for (const char *stray : {"notes", "12ab", "-5", "+7", " 8", "99999999999999999999"}) put(dir, stray);
    ASSERT_EQ(vob_rinfo_list(stg_pname.c_str(), &VOB_RINFO_DO_SPACE, STG_AREA_HEAP, &count, &stamps), TBS_ST_OK);
    ASSERT_EQ(count, 7);
    EXPECT_EQ(std::set<int64_t>(stamps, stamps + count), written);
    // The returned array is released with grow_array_free.
    grow_array_free(stamps);
    tbs_uuid_t other{};
    hvtest::Messages messages;
    // An unknown type fails, logs "unknown data type" and still resets count and stamps.
    EXPECT_EQ(vob_rinfo_list(stg_pname.c_str(), &other, STG_AREA_HEAP, &count, &stamps), TBS_ST_FAILED);
    EXPECT_NE(messages.err.find("unknown data type"), std::string::npos);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(stamps, nullptr);
    // A storage path that does not exist fails, unlike a storage whose type directory is missing.
    EXPECT_EQ(vob_rinfo_list("/no/such/vob", &VOB_RINFO_DO_SPACE, STG_AREA_HEAP, &count, &stamps), TBS_ST_FAILED);
}

// Twelve files of March 2020, two of February 2020, three of the last days and two stray
// names: VOB space keeps the newest of each old month, derived-object space the newest old one.
TEST_F(VobRinfoScrub, KeepsTheNewestOldFilePerMonthOrOfAll) {
    credutl_set_privileged_override(1);
    const std::string stg_pname = stg();
    const int64_t now = unix_nt_time(nullptr);
    std::vector<std::string> recent;
    // Recent stamps are 60 seconds before now and 2 and 6 days back, all within the 30-day age
    // used below.
    for (int days : {0, 2, 6}) recent.push_back(std::to_string(now - days * 86400 - 60));
    const struct {
        const tbs_uuid_t *type;
        bool monthly;
    } cases[] = {{&VOB_RINFO_VOB_SPACE, true}, {&VOB_RINFO_DO_SPACE, false}};
    for (const auto &c : cases) {
        const std::string dir = space(*c.type);
        // Twelve March noons; only the 12th is the newest of its month.
        for (int day = 1; day <= 12; ++day) put(dir, std::to_string(noon(3, day)));
        for (int day : {10, 20}) put(dir, std::to_string(noon(2, day)));
        for (const std::string &name : recent) put(dir, name);
        put(dir, "notes");
        put(dir, "0x10");
        const std::set<std::string> before = names(dir);
        // A negative age is refused.
        EXPECT_EQ(vob_rinfo_scrub(stg_pname.c_str(), c.type, -1), TBS_ST_INVALID_ARG);
        EXPECT_EQ(vob_rinfo_scrub(stg_pname.c_str(), c.type, INT_MAX), TBS_ST_OK);  // nothing that old
        EXPECT_EQ(names(dir), before);
        // At 30 days all of February and March 2020 is old. March keeps only noon of the 12th.
        // Only the monthly VOB space also keeps February's newest, the 20th. Strays and recent
        // files stay.
        ASSERT_EQ(vob_rinfo_scrub(stg_pname.c_str(), c.type, 30), TBS_ST_OK);
        std::set<std::string> kept(recent.begin(), recent.end());
        kept.insert({"notes", "0x10", std::to_string(noon(3, 12))});
        if (c.monthly) kept.insert(std::to_string(noon(2, 20)));
        EXPECT_EQ(names(dir), kept) << c.monthly;
    }
}

TEST_F(VobRinfoScrub, UnknownTypesAndMissingDirectories) {
    credutl_set_privileged_override(1);
    const std::string stg_pname = stg();
    // A missing type directory is not an error for scrub.
    EXPECT_EQ(vob_rinfo_scrub(stg_pname.c_str(), &VOB_RINFO_VOB_SPACE, 30), TBS_ST_OK);
    tbs_uuid_t other{};
    hvtest::Messages messages;
    // An unknown type fails and logs "unknown data type".
    EXPECT_EQ(vob_rinfo_scrub(stg_pname.c_str(), &other, 30), TBS_ST_FAILED);
    EXPECT_NE(messages.err.find("unknown data type"), std::string::npos);
}

}  // namespace
