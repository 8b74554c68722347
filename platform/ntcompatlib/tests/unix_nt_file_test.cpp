#include "ntcompatlib/unix_nt.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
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
        setenv("HELVANE_HOME", (root_ / "home").c_str(), 1);
    }
    void TearDown() override {
        unsetenv("HELVANE_HOME");
        fs::remove_all(root_);
    }
    std::string read_all(FILE *stream) {
        std::string text;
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
    EXPECT_EQ(unix_nt_fopen(nullptr, "r"), nullptr);
    EXPECT_EQ(errno, EINVAL);
    errno = 0;
    EXPECT_EQ(unix_nt_fopen("x", nullptr), nullptr);
    EXPECT_EQ(errno, EINVAL);
    errno = 0;
    EXPECT_NE(unix_nt_fclose(nullptr), 0);
    EXPECT_EQ(errno, EINVAL);
}

}  // namespace
