// Text written in a view's text mode converted back to the stored form, with its line count;
// a failed conversion leaves no temporary file.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "kssvclib/fileutl.h"
#include "kssvclib/stg.h"
#include "vobstorlib/ver.h"

namespace {

namespace fs = std::filesystem;

class VerUnformat : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp fills in the XXXXXX in place, so the pattern must be a writable array; the
        // directory it makes is removed whole in TearDown.
        char pattern[] = "/tmp/ver_unformat.XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root_ = pattern;
        fs::create_directories(root_ / "tmp");
        // An unset TMPDIR is saved as the empty string, and TearDown then unsets it again rather
        // than setting it to empty.
        const char *saved = std::getenv("TMPDIR");
        saved_tmpdir_ = saved != nullptr ? saved : "";
        // Temporary files made by the code under test land in root_/tmp, where tmpdir_empty can
        // check that none were left behind.
        setenv("TMPDIR", (root_ / "tmp").c_str(), 1);
    }
    void TearDown() override {
        if (saved_tmpdir_.empty()) {
            unsetenv("TMPDIR");
        } else {
            setenv("TMPDIR", saved_tmpdir_.c_str(), 1);
        }
        fs::remove_all(root_);
    }
    // Every call writes to the same path "input", so each call replaces the text of the previous
    // one.
    std::string input(const std::string &bytes) {
        const fs::path path = root_ / "input";
        std::ofstream(path, std::ios::binary) << bytes;
        return path.string();
    }
    // Takes ownership of a path returned by ver_unformat_cltxt: it reads the converted bytes,
    // deletes the file, and frees the string with stg_free.
    static std::string read_and_remove(char *path) {
        std::string bytes;
        {
            std::ifstream in(path, std::ios::binary);
            bytes.assign(std::istreambuf_iterator<char>(in), {});
        }
        fileutl_rm(path, 0);
        stg_free(path);
        return bytes;
    }
    bool tmpdir_empty() const { return fs::is_empty(root_ / "tmp"); }

    fs::path root_;
    std::string saved_tmpdir_;
};

TEST_F(VerUnformat, EachModeConvertsAndCountsItsLines) {
    struct Case {
        tbs_text_mode_t mode;
        const char *text;
        const char *stored;  // null: no file written
        uint64_t lines;
    };
    // Each row gives a mode, the text as a view writes it, the expected stored bytes and the
    // expected line count. For example, mode 1 turns "a\r\nb\n" into "a\nb\n" with 2 lines, and
    // text with no final newline counts 0 lines.
    const Case cases[] = {
        {0, "a\r\nb\n", nullptr, 2},
        {1, "a\r\nb\n", "a\nb\n", 2},
        {2, "a\r\nb\n", "a\n\nb\n", 1},
        {3, "a\r\nb\n", "a\r\r\nb\r\n", 2},
        {1, "no end", "no end", 0},
        {2, "\r\r", "\n\n", 2},
        {3, "", "", 0},
    };
    for (const Case &c : cases) {
        // Both outputs start with non-zero values, 99 and the pointer value 1, so each check
        // proves that the call overwrote them, including setting path to null when no file is
        // written.
        uint64_t lines = 99;
        char *path = reinterpret_cast<char *>(1);
        ASSERT_EQ(ver_unformat_cltxt(input(c.text).c_str(), c.mode, &lines, &path), TBS_ST_OK) << c.mode;
        EXPECT_EQ(lines, c.lines) << c.mode << " " << c.text;
        if (c.stored == nullptr) {
            EXPECT_EQ(path, nullptr);
        } else {
            ASSERT_NE(path, nullptr);
            // Only the permission bits are compared. The stored file must be readable and writable
            // by its owner alone.
            EXPECT_EQ(fs::status(path).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
            EXPECT_EQ(read_and_remove(path), c.stored) << c.mode;
        }
    }
}

TEST_F(VerUnformat, FailuresLeaveNoTemporaryFile) {
    uint64_t lines = 0;
    char *path = nullptr;
    // A missing input yields TBS_ST_NOT_FOUND and leaves path null.
    EXPECT_EQ(ver_unformat_cltxt((root_ / "missing").c_str(), 1, &lines, &path), TBS_ST_NOT_FOUND);
    EXPECT_EQ(path, nullptr);
    // Mode 4 lies just past the rows above and is refused as an invalid argument.
    EXPECT_EQ(ver_unformat_cltxt(input("x").c_str(), 4, &lines, &path), TBS_ST_INVALID_ARG);

    // A TMPDIR that does not exist makes creating the temporary file fail, which is reported as
    // TBS_ST_NOT_FOUND. TMPDIR is then pointed back at the real directory for the next step.
    setenv("TMPDIR", (root_ / "absent").c_str(), 1);
    EXPECT_EQ(ver_unformat_cltxt(input("x\n").c_str(), 1, &lines, &path), TBS_ST_NOT_FOUND) << "no temporary file";
    setenv("TMPDIR", (root_ / "tmp").c_str(), 1);

    // A write that fails: the file-size limit cuts the temporary file short.
    const std::string text = input(std::string(256 * 1024, 'x') + "\n");
    struct rlimit saved {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // SIGXFSZ is ignored so that going past the size limit makes the write return an error instead
    // of killing the test process.
    struct sigaction ignore {};
    struct sigaction previous {};
    ignore.sa_handler = SIG_IGN;
    ASSERT_EQ(sigaction(SIGXFSZ, &ignore, &previous), 0);
    struct rlimit limited = saved;
    // 1024 bytes against a 256 KiB input ensures the write crosses the limit.
    limited.rlim_cur = 1024;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    const tbs_status_t status = ver_unformat_cltxt(text.c_str(), 1, &lines, &path);
    // The limit and the signal handler are restored right after the call and before any check, so
    // neither one outlasts it.
    setrlimit(RLIMIT_FSIZE, &saved);
    sigaction(SIGXFSZ, &previous, nullptr);
    EXPECT_EQ(status, TBS_ST_IO_ERROR);
    EXPECT_EQ(path, nullptr);
    // The partly written temporary file must be deleted, not just left unreported.
    EXPECT_TRUE(tmpdir_empty());
}

}  // namespace
