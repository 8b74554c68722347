/*
 * Checks that strutl_extract_head scrambles text into a printable form and that
 * strutl_extract_tail turns it back, using a key kept in secret/scramble.key, which scrambling
 * creates when it is absent. It also checks how strutl_write, strutl_read and
 * fileutl_read_whole_dir handle whole files and directories. The head helper scrambles into a
 * fresh buffer. mode_of reads the permission bits that the tests compare for the key, its
 * directory and written files.
 */
#include "hvtest/fresh_home.h"
#include "kssvclib/fileutl.h"
#include "kssvclib/strutl.h"

#include <sys/stat.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

class Scrambler : public FreshHome {};

// Scrambles text into a buffer of size bytes and returns it up to the first NUL. The status is
// checked inside, so a failure is reported in the calling test.
std::string head(const std::string &text, size_t size = 255) {
    std::vector<char> buffer(size, 'X');
    EXPECT_EQ(strutl_extract_head(text.c_str(), buffer.data(), size), 0);
    return buffer.data();
}

// Masking with 07777 keeps the permission, setuid, setgid and sticky bits and drops the file type,
// so a private regular file compares equal to 0600.
mode_t mode_of(const std::string &path) {
    struct stat status {};
    EXPECT_EQ(stat(path.c_str(), &status), 0) << path;
    return status.st_mode & 07777;
}

TEST_F(Scrambler, RoundTripsWithoutShowingTheTextAndMakesAPrivateKey) {
    for (const std::string &text : std::vector<std::string>{"", "p", "secret password", std::string(100, 'x'), "JSESSIONID=abc; B=2"}) {
        const std::string scrambled = head(text);
        // A letter or two can show up in the scrambled text by chance (the key is random).
        if (text.size() >= 4) {
            EXPECT_EQ(scrambled.find(text), std::string::npos);
        }
        // Every scrambled character must be a letter, a digit, '-' or '_'.
        EXPECT_EQ(scrambled.find_first_not_of(
                      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"),
                  std::string::npos);
        // For a given key, scrambling the same text twice gives the same output.
        EXPECT_EQ(head(text), scrambled) << "deterministic";
        char back[255];
        // Unscrambling into 255 bytes must recover every case, the empty text and the
        // 100-character run included.
        ASSERT_EQ(strutl_extract_tail(scrambled.c_str(), back, sizeof back), 0);
        EXPECT_EQ(std::string(back), text);
    }
    // The key file is readable only by its owner (0600), sits in a directory only the owner may
    // enter (0700), and holds 32 bytes.
    EXPECT_EQ(mode_of(path("secret/scramble.key")), 0600u);
    EXPECT_EQ(mode_of(path("secret")), 0700u);
    EXPECT_EQ(read_file("secret/scramble.key").size(), 32u);
}

TEST_F(Scrambler, AnotherKeyGivesAnotherText) {
    const std::string first = head("password");
    // After the key is removed, the next call must make a new one. The same text then scrambles
    // differently, which shows the output depends on the key.
    std::filesystem::remove(path("secret/scramble.key"));
    EXPECT_NE(head("password"), first);
}

TEST_F(Scrambler, ProcessesMakingTheKeyAtOnceAgreeOnIt) {
    // Four child processes scramble the same text at once, each finding no key, and each writes
    // its result to out<index>. A child returns 1 if scrambling fails.
    const std::vector<int> statuses = run_children(4, [&](int index) {
        char out[64];
        if (strutl_extract_head("shared", out, sizeof out) != 0) return 1;
        std::ofstream(path("out" + std::to_string(index))) << out;
        return 0;
    });
    EXPECT_EQ(statuses, (std::vector<int>{0, 0, 0, 0}));
    // All children must have used one key, so every output equals out0, and the parent, scrambling
    // afterwards, reuses that key.
    for (int i = 1; i < 4; ++i) {
        EXPECT_EQ(read_file("out" + std::to_string(i)), read_file("out0"));
    }
    EXPECT_EQ(head("shared"), read_file("out0"));
}

TEST_F(Scrambler, RefusesWhatDoesNotFitOrIsNotScrambled) {
    const std::string scrambled = head("abcdef");  // 6 bytes: 8 characters
    char exact[9];
    EXPECT_EQ(strutl_extract_head("abcdef", exact, sizeof exact), 0);
    char small[8] = "1234567";
    // One byte short is refused, and the buffer keeps its old contents rather than a truncated
    // result.
    EXPECT_NE(strutl_extract_head("abcdef", small, sizeof small), 0);
    EXPECT_STREQ(small, "1234567");
    char out[6];
    // The 8 characters unscramble to 6 bytes and need a seventh for the NUL, so 6 bytes are
    // refused.
    EXPECT_NE(strutl_extract_tail(scrambled.c_str(), out, sizeof out), 0);
    char big[64];
    // A lone character is refused, as are texts holding '+', '=' or a space, none of which is in
    // the alphabet checked above.
    for (const char *bad : {"a", "ab+c", "abc=", "ab c"}) {
        EXPECT_NE(strutl_extract_tail(bad, big, sizeof big), 0) << bad;
    }
    EXPECT_NE(strutl_extract_head(nullptr, big, sizeof big), 0);
}

class WholeFiles : public FreshHome {};

TEST_F(WholeFiles, WriteIsPrivateAndReplacesWhole) {
    const std::string file = path("f.xml");
    // Both texts start with six characters, so an overwrite that kept the old tail would read back
    // as 'second longer text'. The exact match shows the file is replaced whole.
    ASSERT_EQ(strutl_write(file.c_str(), "first, longer text"), 0);
    EXPECT_EQ(mode_of(file), 0600u);
    ASSERT_EQ(strutl_write(file.c_str(), "second"), 0);
    char *text = nullptr;
    ASSERT_EQ(strutl_read(file.c_str(), &text), 0);
    EXPECT_STREQ(text, "second");
    stg_free(text);
    // Backslashes are separators.
    std::string windows = file;
    // Turning the last '/' into '\\' must still name the same file.
    windows[windows.rfind('/')] = '\\';
    ASSERT_EQ(strutl_read(windows.c_str(), &text), 0);
    EXPECT_STREQ(text, "second");
    stg_free(text);
    // The home must not be empty, so the loop really looks at entries. A name containing 'f.xml.'
    // would be a temporary left over from a write.
    EXPECT_EQ(std::filesystem::directory_iterator(home_) != std::filesystem::directory_iterator(), true);
    for (const auto &entry : std::filesystem::directory_iterator(home_)) {
        EXPECT_EQ(entry.path().filename().string().find("f.xml."), std::string::npos) << "temporary left";
    }
}

TEST_F(WholeFiles, MissingFileOrDirectoryFails) {
    // Starting from a non-null value shows that a failed read sets the pointer to nullptr.
    char *text = reinterpret_cast<char *>(1);
    EXPECT_EQ(strutl_read(path("absent").c_str(), &text), FILEUTL_ERRNO_FAILURE);
    EXPECT_EQ(text, nullptr);
    // Missing parent directories are not created, so the write fails with the same code.
    EXPECT_EQ(strutl_write(path("no/such/dir/f").c_str(), "x"), FILEUTL_ERRNO_FAILURE);
}

TEST_F(WholeFiles, ReadWholeDirListsSortedNames) {
    // Entries are made out of order and one is a directory, so a, b, c shows sorting by name with
    // directories listed among the files.
    write_file("d/b", "");
    write_file("d/a", "");
    std::filesystem::create_directories(path("d/c"));
    char **names = nullptr;
    int count = 0;
    ASSERT_EQ(fileutl_read_whole_dir(path("d").c_str(), &names, &count), 0);
    ASSERT_EQ(count, 3);
    EXPECT_STREQ(names[0], "a");
    EXPECT_STREQ(names[1], "b");
    EXPECT_STREQ(names[2], "c");
    fileutl_free_dir_list(names, count);
    // On failure both outputs are reset: names, still holding the freed list, becomes nullptr and
    // count drops from 3 to 0.
    EXPECT_EQ(fileutl_read_whole_dir(path("none").c_str(), &names, &count), FILEUTL_ERRNO_FAILURE);
    EXPECT_EQ(names, nullptr);
    EXPECT_EQ(count, 0);
}

}  // namespace
