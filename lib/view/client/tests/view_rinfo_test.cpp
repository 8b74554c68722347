/*
 * Exercises the remote-info store under a view storage's admin/view_space directory, where each
 * file is named by a decimal count of seconds. Writers open a new file named after the current
 * second and step to later numbers when a name is taken. Readers open the newest file or a named
 * one, and list the names that are numbers. Scrub thins old files down to the newest one per
 * calendar month. Every entry point refuses an unknown type uuid, and a missing storage reads as
 * empty rather than as an error.
 */
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <set>
#include <string>

#include "hvtest/messages.h"
#include "kssvclib/grow_array.h"

#include "hvtest/view_storage_home.h"
#include "kssvclib/clock.h"
#include "viewclilib/view_rinfo.h"

namespace {

class ViewRinfoTest : public ViewStorageHome {};

// Both opens fall in the same second, so the second open finds the first name taken and takes the
// next number up; neither file is closed before the other opens.
TEST_F(ViewRinfoTest, TwoFilesInOneSecondGetSuccessiveNames) {
    FILE *first = view_rinfo_open_write(storage_.c_str(), &VIEW_RINFO_VIEW_SPACE);
    FILE *second = view_rinfo_open_write(storage_.c_str(), &VIEW_RINFO_VIEW_SPACE);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    std::fclose(first);
    std::fclose(second);
    EXPECT_TRUE(std::filesystem::is_regular_file(storage_ + "/admin/view_space/1700000000"));
    EXPECT_TRUE(std::filesystem::is_regular_file(storage_ + "/admin/view_space/1700000001"));
}

// The type uuid here is all zero except a first byte of 1, so it is not VIEW_RINFO_VIEW_SPACE; the
// open must fail without creating the admin/view_space directory.
TEST_F(ViewRinfoTest, UnknownTypesAndBlockedDirectoriesGiveNull) {
    tbs_uuid_t other{};
    other.bytes[0] = 1;
    EXPECT_EQ(view_rinfo_open_write(storage_.c_str(), &other), nullptr);
    EXPECT_FALSE(std::filesystem::exists(storage_ + "/admin/view_space"));
    // With admin as a plain file the directory cannot be made, and under a storage path that does
    // not exist the open also returns null instead of creating it.
    write_file("w.vws/admin", "not a directory");
    EXPECT_EQ(view_rinfo_open_write(path("w.vws").c_str(), &VIEW_RINFO_VIEW_SPACE), nullptr);
    EXPECT_EQ(view_rinfo_open_write(path("none/deeper").c_str(), &VIEW_RINFO_VIEW_SPACE), nullptr);
}

// Eleven consecutive names from 1700000000 upward are taken, which is more than the open will step
// through, so it returns null instead of overwriting one.
TEST_F(ViewRinfoTest, ElevenTakenNamesGiveUp) {
    std::filesystem::create_directories(storage_ + "/admin/view_space");
    for (int i = 0; i < 11; ++i) {
        write_file("v.vws/admin/view_space/" + std::to_string(1700000000 + i), "");
    }
    EXPECT_EQ(view_rinfo_open_write(storage_.c_str(), &VIEW_RINFO_VIEW_SPACE), nullptr);
    // Pinning the clock to the first name makes the search start at 1700000000; after removing
    // 1700000000 through 1700000009, only 1700000010 is still taken, so a free name lies at the
    // start of the search.
    ks_clock_use_fake(1700000000);
    for (int i = 0; i < 10; ++i) std::filesystem::remove(storage_ + "/admin/view_space/" + std::to_string(1700000000 + i));
    FILE *file = view_rinfo_open_write(storage_.c_str(), &VIEW_RINFO_VIEW_SPACE);
    ASSERT_NE(file, nullptr);
    std::fclose(file);
}

// Calendar months of the scrub are taken in UTC here.
class ViewRinfoReadTest : public ViewRinfoTest {
protected:
    // Sets TZ to UTC0 and calls tzset so the month boundaries fall where the kJan31/kFeb01 pair
    // expects; the view_space directory is made up front so add can write straight into it.
    void SetUp() override {
        ViewRinfoTest::SetUp();
        const char *zone = std::getenv("TZ");
        // had_zone_ tells an unset TZ apart from an empty one, so TearDown can unset it again
        // instead of leaving TZ set to an empty string.
        saved_zone_ = zone != nullptr ? zone : "";
        had_zone_ = zone != nullptr;
        setenv("TZ", "UTC0", 1);
        tzset();
        std::filesystem::create_directories(storage_ + "/admin/view_space");
    }
    void TearDown() override {
        if (had_zone_) {
            setenv("TZ", saved_zone_.c_str(), 1);
        } else {
            unsetenv("TZ");
        }
        tzset();
        ViewRinfoTest::TearDown();
    }
    // Paths given to write_file are relative to the fixture's home, and v.vws there is the storage
    // that names() lists.
    void add(const std::string &name, const std::string &text = "") { write_file("v.vws/admin/view_space/" + name, text); }
    // Returns every file name in view_space, numbered or not, so the scrub checks also see that
    // "notes" and "-5" survive.
    std::set<std::string> names() const {
        std::set<std::string> found;
        for (const auto &entry : std::filesystem::directory_iterator(storage_ + "/admin/view_space")) {
            found.insert(entry.path().filename().string());
        }
        return found;
    }
    std::string saved_zone_;
    bool had_zone_ = false;
};

// 2023-01-10, 2023-01-20, 2023-01-31 23:59:59, 2023-02-01 00:00:00, 2023-02-15 (UTC).
constexpr const char *kJan10 = "1673308800";
// kJan31 and kFeb01 are one second apart across a month boundary, so scrub has to place them in
// different months.
constexpr const char *kJan20 = "1674172800";
constexpr const char *kJan31 = "1675209599";
constexpr const char *kFeb01 = "1675209600";
constexpr const char *kFeb15 = "1676419200";

TEST_F(ViewRinfoReadTest, ReadsTheNewestOrANamedFileAndListsOnlyNumberNames) {
    add(kJan10, "old");
    add(kFeb01, "newest");
    // The 23-digit name overflows 64 bits, and "notes" and "12ab" are not whole numbers; none of
    // them may win as newest or show up in the list.
    add("99999999999999999999999", "too big for 64 bits");
    add("notes", "");
    add("12ab", "");
    // A time of 0 asks for the newest file, which is kFeb01 rather than kJan10.
    FILE *file = view_rinfo_open_read(storage_.c_str(), &VIEW_RINFO_VIEW_SPACE, 0);
    ASSERT_NE(file, nullptr);
    char text[16] = "";
    std::fgets(text, sizeof text, file);
    std::fclose(file);
    EXPECT_STREQ(text, "newest");
    file = view_rinfo_open_read(storage_.c_str(), &VIEW_RINFO_VIEW_SPACE, 1673308800);
    ASSERT_NE(file, nullptr);
    std::fclose(file);
    // A time with no matching file, or a storage that does not exist, gives null.
    EXPECT_EQ(view_rinfo_open_read(storage_.c_str(), &VIEW_RINFO_VIEW_SPACE, 1234), nullptr);
    EXPECT_EQ(view_rinfo_open_read(path("none").c_str(), &VIEW_RINFO_VIEW_SPACE, 0), nullptr);

    int count = 0;
    int64_t *times = nullptr;
    // The list has no promised order, so it is compared as a set; view_rinfo_free_list returns 0
    // and clears the caller's pointer.
    ASSERT_EQ(view_rinfo_list(storage_.c_str(), &VIEW_RINFO_VIEW_SPACE, STG_AREA_HEAP, &count, &times), TBS_ST_OK);
    ASSERT_EQ(count, 2);
    EXPECT_EQ(std::set<int64_t>(times, times + count), (std::set<int64_t>{1673308800, 1675209600}));
    EXPECT_EQ(view_rinfo_free_list(nullptr, &times), 0);
    EXPECT_EQ(times, nullptr);
    // Seven more number names bring the count to nine, so the list has to take every valid name
    // and not a fixed few.
    for (int i = 0; i < 7; ++i) add(std::to_string(1000 + i));
    ASSERT_EQ(view_rinfo_list(storage_.c_str(), &VIEW_RINFO_VIEW_SPACE, STG_AREA_HEAP, &count, &times), TBS_ST_OK);
    EXPECT_EQ(count, 9);
    view_rinfo_free_list(nullptr, &times);
    // A missing storage lists as TBS_ST_OK with a count of 0.
    ASSERT_EQ(view_rinfo_list(path("none").c_str(), &VIEW_RINFO_VIEW_SPACE, STG_AREA_HEAP, &count, &times), TBS_ST_OK);
    EXPECT_EQ(count, 0);

    tbs_uuid_t other{};
    other.bytes[0] = 1;
    hvtest::Messages messages;
    // Each entry point refuses the unknown type and reports it on the error stream.
    EXPECT_EQ(view_rinfo_list(storage_.c_str(), &other, STG_AREA_HEAP, &count, &times), TBS_ST_FAILED);
    EXPECT_EQ(view_rinfo_open_read(storage_.c_str(), &other, 0), nullptr);
    EXPECT_EQ(view_rinfo_scrub(storage_.c_str(), &other, 0), TBS_ST_FAILED);
    EXPECT_NE(messages.err.find("remote info system called with unknown data type"), std::string::npos);
}

TEST_F(ViewRinfoReadTest, ScrubKeepsTheNewestOfEachMonthBeforeTheCutOff) {
    for (const char *name : {kJan10, kJan31, kJan20, kFeb01, kFeb15}) add(name);
    add("notes");
    add("-5");
    // The fake clock reads kFeb15 plus ten days; with an age of 20 days the cut-off falls ten days
    // before kFeb15. kJan10, kJan20, kJan31 and kFeb01 lie before it, so January keeps only kJan31
    // and February keeps kFeb01, while kFeb15 is newer than the cut-off and is left alone.
    ks_clock_use_fake(1676419200 + 10 * 86400); // 2023-02-25
    // Cut-off 2023-02-05: February's 15th is after it and stays beside the 1st.
    ASSERT_EQ(view_rinfo_scrub(storage_.c_str(), &VIEW_RINFO_VIEW_SPACE, 20), TBS_ST_OK);
    // "notes" and "-5" are not taken as times and stay in place.
    EXPECT_EQ(names(), (std::set<std::string>{kJan31, kFeb01, kFeb15, "notes", "-5"}));
    // An age of 0 puts the cut-off at the clock itself, so all of February's files are old and
    // only its newest, kFeb15, remains beside kJan31.
    ASSERT_EQ(view_rinfo_scrub(storage_.c_str(), &VIEW_RINFO_VIEW_SPACE, 0), TBS_ST_OK);
    EXPECT_EQ(names(), (std::set<std::string>{kJan31, kFeb15, "notes", "-5"}));

    // A huge age makes no file old; a negative one is refused.
    add(kJan10);
    // An age of 2147483647 days reaches back past every file without failing, so kJan10 stays; a
    // negative age is refused with TBS_ST_INVALID_ARG and deletes nothing.
    EXPECT_EQ(view_rinfo_scrub(storage_.c_str(), &VIEW_RINFO_VIEW_SPACE, 2147483647), TBS_ST_OK);
    EXPECT_EQ(view_rinfo_scrub(storage_.c_str(), &VIEW_RINFO_VIEW_SPACE, -1), TBS_ST_INVALID_ARG);
    EXPECT_EQ(names().count(kJan10), 1u);
    // Scrubbing a storage that does not exist succeeds with nothing to do.
    EXPECT_EQ(view_rinfo_scrub(path("none").c_str(), &VIEW_RINFO_VIEW_SPACE, 0), TBS_ST_OK);
}

}  // namespace
