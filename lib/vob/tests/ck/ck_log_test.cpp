// Checker transcript logs and log sets on a scratch directory.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "vobstorlib/ck_log.h"

namespace {

namespace fs = std::filesystem;

// Each test gets a fresh scratch directory under /tmp, removed with everything in it at teardown.
class CkLogTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the X characters in place, so pattern then holds the created
        // directory's name.
        char pattern[] = "/tmp/ck_log_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root_ = pattern;
    }
    void TearDown() override { fs::remove_all(root_); }

    std::string path(const char *leaf) const { return (root_ / leaf).string(); }

    fs::path root_;
};

// Null-device names, the empty string and a null pointer all give a set with no directory. Logs
// created in it have neither a file nor a path, yet flush and destroy still succeed.
TEST_F(CkLogTest, NullDevicePathsMakeSetsWithoutFiles) {
    for (const char *device : {"NUL", "/dev/null", "", static_cast<const char *>(nullptr)}) {
        SCOPED_TRACE(device == nullptr ? "(null)" : device);
        log_set_t set{};
        ASSERT_EQ(log_set_create(STG_AREA_HEAP, device, 1, &set), TBS_ST_OK);
        EXPECT_EQ(set.has_directory, 0);
        log_t *log = nullptr;
        ASSERT_EQ(log_set_create_log(&set, "transcript", &log), TBS_ST_OK);
        ASSERT_NE(log, nullptr);
        EXPECT_EQ(log->file, nullptr);
        EXPECT_EQ(log->path, nullptr);
        EXPECT_EQ(log_set_flush(&set), TBS_ST_OK);
        EXPECT_EQ(log_set_destroy(&set), TBS_ST_OK);
    }
    // Destroying the set must not have removed the device itself.
    EXPECT_TRUE(fs::exists("/dev/null"));
}

// Device names are recognized only as whole paths, so a "nul" leaf under the scratch directory is
// created as a directory and kept after destroy.
TEST_F(CkLogTest, DeviceNamesCompareExactly) {
    // "nul" in the scratch directory is an ordinary directory name.
    log_set_t set{};
    ASSERT_EQ(log_set_create(STG_AREA_HEAP, path("nul").c_str(), 0, &set), TBS_ST_OK);
    EXPECT_EQ(set.has_directory, 1);
    EXPECT_TRUE(fs::is_directory(path("nul")));
    EXPECT_EQ(log_set_destroy(&set), TBS_ST_OK);
    EXPECT_TRUE(fs::is_directory(path("nul")));
}

// With the must-exist argument 1, a plain file is refused with status 20 and an absent path fails,
// leaving the directory unset. With 0, an existing directory is refused.
TEST_F(CkLogTest, DirectoryMustExistOrMustNot) {
    std::ofstream(path("plain")) << "x";
    log_set_t set{};
    EXPECT_EQ(log_set_create(STG_AREA_HEAP, path("plain").c_str(), 1, &set), 20);
    EXPECT_NE(log_set_create(STG_AREA_HEAP, path("absent").c_str(), 1, &set), TBS_ST_OK);
    EXPECT_EQ(set.directory, nullptr);
    // Without must-exist an existing directory is refused.
    EXPECT_NE(log_set_create(STG_AREA_HEAP, root_.c_str(), 0, &set), TBS_ST_OK);
    EXPECT_EQ(log_set_create(STG_AREA_HEAP, root_.c_str(), 1, &set), TBS_ST_OK);
    EXPECT_EQ(log_set_destroy(&set), TBS_ST_OK);
}

// At destroy, empty logs are removed unless preserve_empty was called before they were created.
// "empty" came before the call and goes; "kept" came after and stays at size 0; a log with data
// always stays.
TEST_F(CkLogTest, EmptyLogsGoUnlessKept) {
    log_set_t set{};
    ASSERT_EQ(log_set_create(STG_AREA_HEAP, path("logs").c_str(), 0, &set), TBS_ST_OK);
    log_t *empty = nullptr;
    log_t *written = nullptr;
    ASSERT_EQ(log_set_create_log(&set, "empty", &empty), TBS_ST_OK);
    ASSERT_EQ(log_set_create_log(&set, "written", &written), TBS_ST_OK);
    std::fputs("line\n", written->file);
    log_set_preserve_empty(&set);
    log_t *kept = nullptr;
    ASSERT_EQ(log_set_create_log(&set, "kept", &kept), TBS_ST_OK);
    log_t *gone = nullptr;
    ASSERT_EQ(log_set_create_log(&set, "gone", &gone), TBS_ST_OK);
    ASSERT_EQ(set.log_count, 4);
    ASSERT_TRUE(fs::exists(path("logs/gone")));
    // A log that was already removed from disk does not make flush or destroy fail.
    fs::remove(path("logs/gone"));  // someone else removed it: still fine
    EXPECT_EQ(log_set_flush(&set), TBS_ST_OK);
    EXPECT_EQ(log_set_destroy(&set), TBS_ST_OK);
    EXPECT_FALSE(fs::exists(path("logs/empty")));
    EXPECT_TRUE(fs::exists(path("logs/written")));
    EXPECT_TRUE(fs::exists(path("logs/kept")));
    EXPECT_EQ(fs::file_size(path("logs/kept")), 0u);
    // Destroy releases the log list and resets the count, so the set holds no stale entries.
    EXPECT_EQ(set.logs, nullptr);
    EXPECT_EQ(set.log_count, 0);
}

// A single log removes its empty file at destroy and clears its path unless it is preserved.
// Creating one in an absent directory fails with no file, and destroy and flush accept null.
TEST_F(CkLogTest, SingleLogsAndTheirRecords) {
    log_t log{};
    ASSERT_EQ(log_create(STG_AREA_HEAP, path("one").c_str(), &log), TBS_ST_OK);
    ASSERT_NE(log.file, nullptr);
    EXPECT_EQ(log_destroy(&log), TBS_ST_OK);
    EXPECT_FALSE(fs::exists(path("one")));
    EXPECT_EQ(log.path, nullptr);

    ASSERT_EQ(log_create(STG_AREA_HEAP, path("two").c_str(), &log), TBS_ST_OK);
    log_preserve_empty(&log);
    EXPECT_EQ(log_destroy(&log), TBS_ST_OK);
    EXPECT_TRUE(fs::exists(path("two")));

    EXPECT_NE(log_create(STG_AREA_HEAP, path("no/such/dir/log").c_str(), &log), TBS_ST_OK);
    EXPECT_EQ(log.file, nullptr);
    EXPECT_EQ(log_destroy(nullptr), TBS_ST_OK);
    EXPECT_EQ(log_set_destroy(nullptr), TBS_ST_OK);
    EXPECT_EQ(log_set_flush(nullptr), TBS_ST_OK);
}

TEST_F(CkLogTest, LogsInAnAreaAndOverlongNames) {
    // Logs are allocated in a 1024-byte area that is deleted only after the set is destroyed.
    stg_area_t area = stg_create_area(1024);
    log_set_t set{};
    ASSERT_EQ(log_set_create(area, path("area").c_str(), 0, &set), TBS_ST_OK);
    log_t *log = nullptr;
    for (const char *leaf : {"a", "b", "c"}) ASSERT_EQ(log_set_create_log(&set, leaf, &log), TBS_ST_OK);
    // A 1100-character leaf is refused as too long and is not added, so the count stays 3.
    const std::string overlong(1100, 'x');
    EXPECT_EQ(log_set_create_log(&set, overlong.c_str(), &log), TBS_ST_NAME_TOO_LONG);
    EXPECT_EQ(set.log_count, 3);
    EXPECT_EQ(log_set_destroy(&set), TBS_ST_OK);
    stg_delete_area(area);
}

}  // namespace
