/*
 * Tests the file wrappers for opening, closing, access checks, renaming, unlinking and reading the
 * time. Each test gets a fresh root holding home/config and data/sub, with the home environment
 * variable pointed at root/home so the drive table is read from home/config/drives. Backslashed
 * paths are expected to reach the same host file as slashed ones, drive letters to resolve through
 * that table, and refusals to set errno.
 */
#include "kssvclib/clock.h"
#include "ntcompatlib/unix_nt.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

namespace {

namespace fs = std::filesystem;

class UnixNtFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/ntcompat_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root_ = pattern;
        fs::create_directories(root_ / "home" / "config");
        fs::create_directories(root_ / "data" / "sub");
        // Points the wrappers' home at the temporary tree so that no real configuration is read.
        setenv("HELVANE_HOME", (root_ / "home").c_str(), 1);
    }
    void TearDown() override {
        unsetenv("HELVANE_HOME");
        fs::remove_all(root_);
    }
    std::string read_all(FILE *stream) {
        std::string text;
        // Reads one character at a time until EOF, so the whole stream is returned.
        for (int c = std::fgetc(stream); c != EOF; c = std::fgetc(stream)) text += static_cast<char>(c);
        return text;
    }
    fs::path root_;
};

TEST_F(UnixNtFileTest, BackslashPathsReachTheHostFile) {
    const std::string slashed = (root_ / "data" / "sub" / "f.txt").string();
    std::string backslashed = slashed;
    for (char &c : backslashed) {
        if (c == '/') c = '\\';
    }
    // Written through the backslashed form and read back through the slashed form, so both must
    // name one host file.
    FILE *out = unix_nt_fopen(backslashed.c_str(), "w");
    ASSERT_NE(out, nullptr) << std::strerror(errno);
    std::fputs("written\n", out);
    EXPECT_EQ(unix_nt_fclose(out), 0);

    FILE *in = unix_nt_fopen(slashed.c_str(), "r");
    ASSERT_NE(in, nullptr);
    EXPECT_EQ(read_all(in), "written\n");
    EXPECT_EQ(unix_nt_fclose(in), 0);
}

TEST_F(UnixNtFileTest, MappedDriveLetterOpensUnderItsRoot) {
    // Maps Q: to root/data, so "Q:\sub\g.txt" resolves to root/data/sub/g.txt.
    std::ofstream(root_ / "home" / "config" / "drives") << "Q: " << (root_ / "data").string() << "\n";
    std::ofstream(root_ / "data" / "sub" / "g.txt") << "drive";
    FILE *in = unix_nt_fopen("Q:\\sub\\g.txt", "r");
    ASSERT_NE(in, nullptr) << std::strerror(errno);
    EXPECT_EQ(read_all(in), "drive");
    EXPECT_EQ(unix_nt_fclose(in), 0);
}

TEST_F(UnixNtFileTest, RefusalsSetErrno) {
    struct Case {
        const char *what;
        std::string path;
        const char *mode;
        int error;
    };
    // A directory gives EISDIR, a missing file gives ENOENT, and writing into a missing directory
    // also gives ENOENT.
    const Case cases[] = {
        {"directory", (root_ / "data").string(), "r", EISDIR},
        {"missing file", (root_ / "data" / "none").string(), "r", ENOENT},
        {"missing directory", (root_ / "none" / "f").string(), "w", ENOENT},
    };
    for (const Case &c : cases) {
        errno = 0;
        EXPECT_EQ(unix_nt_fopen(c.path.c_str(), c.mode), nullptr) << c.what;
        EXPECT_EQ(errno, c.error) << c.what;
    }
    errno = 0;
    // A null path, mode or stream is refused with EINVAL.
    EXPECT_EQ(unix_nt_fopen(nullptr, "r"), nullptr);
    EXPECT_EQ(errno, EINVAL);
    errno = 0;
    EXPECT_EQ(unix_nt_fopen("x", nullptr), nullptr);
    EXPECT_EQ(errno, EINVAL);
    errno = 0;
    EXPECT_NE(unix_nt_fclose(nullptr), 0);
    EXPECT_EQ(errno, EINVAL);
}

TEST_F(UnixNtFileTest, AccessTakesEitherSeparatorAndTheRuntimeModes) {
    std::ofstream(root_ / "data" / "sub" / "f") << "x";
    const std::string backslashed = (root_ / "data").string() + "\\sub\\f";
    struct Case {
        std::string path;
        int mode;
        int result;
        int error;
    };
    // Modes 0, 4 and 6 succeed on the present file; mode 1 is refused with EINVAL even though the
    // file exists.
    const Case cases[] = {
        {backslashed, 0, 0, 0},
        {backslashed, 4, 0, 0},
        {backslashed, 6, 0, 0},
        {(root_ / "data" / "none").string(), 0, -1, ENOENT},
        {backslashed, 1, -1, EINVAL},
    };
    for (const Case &c : cases) {
        errno = 0;
        EXPECT_EQ(unix_nt_access(c.path.c_str(), c.mode), c.result) << c.path << " " << c.mode;
        if (c.result != 0) {
            EXPECT_EQ(errno, c.error) << c.path;
        }
    }
    errno = 0;
    EXPECT_EQ(unix_nt_access(nullptr, 0), -1);
    EXPECT_EQ(errno, EINVAL);
}

TEST_F(UnixNtFileTest, RenameAndUnlinkTakeEitherSeparator) {
    std::ofstream(root_ / "data" / "sub" / "old") << "kept";
    std::ofstream(root_ / "data" / "sub" / "taken") << "replaced";
    const std::string sub = (root_ / "data").string() + "\\sub\\";
    // Renaming onto an existing file replaces it, so "taken" then holds "kept".
    ASSERT_EQ(unix_nt_rename((sub + "old").c_str(), (sub + "taken").c_str()), 0) << std::strerror(errno);
    EXPECT_FALSE(fs::exists(root_ / "data" / "sub" / "old"));
    std::ifstream in(root_ / "data" / "sub" / "taken");
    std::string text;
    std::getline(in, text);
    EXPECT_EQ(text, "kept");
    ASSERT_EQ(unix_nt_unlink((sub + "taken").c_str()), 0);
    EXPECT_FALSE(fs::exists(root_ / "data" / "sub" / "taken"));

    const std::string dir = (root_ / "data" / "sub").string();
    const std::string none = sub + "none";
    const std::string x = sub + "x";
    struct Case {
        const char *what;
        std::function<int()> call;
        int error;
    };
    // Each case must return -1 and set its own errno.
    const Case cases[] = {
        {"unlink of a missing file", [&] { return unix_nt_unlink(none.c_str()); }, ENOENT},
        {"unlink of a directory", [&] { return unix_nt_unlink(dir.c_str()); }, EISDIR},
        {"rename of a missing file", [&] { return unix_nt_rename(none.c_str(), x.c_str()); }, ENOENT},
        {"unlink of null", [] { return unix_nt_unlink(nullptr); }, EINVAL},
        {"rename from null", [&] { return unix_nt_rename(nullptr, x.c_str()); }, EINVAL},
        {"rename to null", [&] { return unix_nt_rename(x.c_str(), nullptr); }, EINVAL},
    };
    for (const Case &c : cases) {
        errno = 0;
        EXPECT_EQ(c.call(), -1) << c.what;
        EXPECT_EQ(errno, c.error) << c.what;
    }
}

TEST(UnixNtTime, ReadsTheProcessClock) {
    // The fake clock gives 1000, both returned and stored; a null destination only returns, and 61
    // seconds later it gives 1061.
    ks_clock_use_fake(1000);
    int64_t out = 0;
    EXPECT_EQ(unix_nt_time(&out), 1000);
    EXPECT_EQ(out, 1000);
    ks_clock_advance(61, 0);
    EXPECT_EQ(unix_nt_time(nullptr), 1061);
    ks_clock_use_real();
    // The real clock must be far beyond the fake value.
    EXPECT_GT(unix_nt_time(nullptr), 1700000000);
}

}  // namespace
