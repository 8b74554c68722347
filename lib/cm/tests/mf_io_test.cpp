/*
 * Tests the description-file input layer: files read in list order, pushback of characters and
 * strings, nested includes and the cases where an include is refused, line and column positions,
 * wide characters under the locale, start failures, and the flex-string helpers. Each test starts
 * the input through MfIoTest::start and reads with read_bytes, which records the position after
 * every byte. TearDown ends the input and restores the default allocator, so a test that stops
 * early leaves nothing open for the next one. MessageCapture collects the reported messages so
 * their exact text can be compared.
 */
#include "cm/mf_io.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "cm_test_util.h"
#include "kssvclib/list.h"
#include "kssvclib/stg.h"

namespace {

using cm_test::MessageCapture;

// A list of texts for the calls that take one.
class NameList {
public:
    // names_ is declared before list_, so it is built first, and the list receives pointers into
    // its strings. Those strings must stay unchanged while the list is in use.
    explicit NameList(std::vector<std::string> names) : names_(std::move(names)), list_(list_create(LIST_KIND_POINTER, 0)) {
        for (std::string &name : names_) list_append(list_, name.data());
    }
    // The destructor body runs before names_ is destroyed, so the strings outlive the list.
    ~NameList() { list_destroy(list_); }
    // Copying is deleted because two copies would destroy the same list_t twice.
    NameList(const NameList &) = delete;
    NameList &operator=(const NameList &) = delete;
    list_t *get() const { return list_; }

private:
    std::vector<std::string> names_;
    list_t *list_;
};

// text and positions run in parallel: positions[i] is the (line, column) after text[i] was read.
struct Read {
    std::string text;
    std::vector<std::pair<int, int>> positions; // after each byte
};

// Reads up to count bytes and stops early at 0, which mf_io_input returns once the input is used
// up. The text can therefore be shorter than count.
Read read_bytes(size_t count) {
    Read read;
    for (size_t i = 0; i < count; ++i) {
        const int byte = mf_io_input();
        if (byte == 0) break;
        read.text.push_back(static_cast<char>(byte));
        read.positions.emplace_back(mf_io_spos_line(), mf_io_spos_column());
    }
    return read;
}

// 1 << 20 is 1048576 bytes, more than any test writes, so this reads to the end of the input.
std::string read_rest() { return read_bytes(1 << 20).text; }

class MfIoTest : public cm_test::ScratchDir {
protected:
    // Ends the input and resets the allocator even when an assertion stopped the test before its
    // own cleanup.
    void TearDown() override {
        mf_io_term();
        stg_set_allocator(nullptr);
        ScratchDir::TearDown();
    }
    tbs_status_t start(const std::vector<std::string> &files) {
        NameList list(files);
        return mf_io_init(list.get(), nullptr, nullptr, nullptr, nullptr, nullptr);
    }
};

// Every file gets one newline appended, even one that already ends with one. So "x" gives "x\n",
// "y\n" gives "y\n\n" and the empty file gives "\n".
TEST_F(MfIoTest, EveryFileEndsWithANewlineAndFilesFollowInListOrder) {
    const std::string first = write("a", "x");
    const std::string second = write("b", "y\n");
    const std::string empty = write("c", "");
    ASSERT_EQ(start({first, second, empty}), TBS_ST_OK);
    EXPECT_EQ(mf_io_parser_existent(), 1);
    const Read read = read_bytes(100);
    EXPECT_EQ(read.text, "x\ny\n\n\n");
    // Each file counts its own lines from 1.
    EXPECT_EQ(read.positions[0], std::make_pair(1, 1));
    EXPECT_EQ(read.positions[2], std::make_pair(1, 1));
    // Once the input is used up, every further read keeps returning 0.
    EXPECT_EQ(mf_io_input(), 0);
    EXPECT_EQ(mf_io_input(), 0);
    EXPECT_EQ(mf_io_term(), TBS_ST_OK);
    EXPECT_EQ(mf_io_parser_existent(), 0);
}

TEST_F(MfIoTest, PushedBackNewlineReadsAgainWithTheSamePosition) {
    ASSERT_EQ(start({write("a", "ab\ncd\n")}), TBS_ST_OK);
    read_bytes(3);
    EXPECT_EQ(mf_io_spos_line(), 2);
    EXPECT_EQ(mf_io_spos_column(), 0);
    ASSERT_EQ(mf_io_unput('\n'), TBS_ST_OK);
    EXPECT_EQ(mf_io_spos_line(), 1);
    EXPECT_EQ(mf_io_spos_column(), 2);
    EXPECT_EQ(mf_io_input(), '\n');
    EXPECT_EQ(mf_io_spos_line(), 2);
    EXPECT_EQ(mf_io_spos_column(), 0);
    EXPECT_EQ(read_rest(), "cd\n\n");
}

TEST_F(MfIoTest, PushedTextIsReadInItsOwnOrderBeforeTheFile) {
    ASSERT_EQ(start({write("a", "tail")}), TBS_ST_OK);
    // Pushed texts form a stack: the last one pushed is read first. The count 4 takes only "two "
    // from "two three".
    ASSERT_EQ(mf_io_push_str("one "), TBS_ST_OK);
    ASSERT_EQ(mf_io_push_counted_str("two three", 4), TBS_ST_OK);
    // More than one buffer's worth grows the buffer.
    const std::string big(3000, 'z');
    ASSERT_EQ(mf_io_push_str(big.c_str()), TBS_ST_OK);
    EXPECT_EQ(read_rest(), big + "two one tail\n");
}

TEST_F(MfIoTest, IncludedFileIsReadInPlaceAndTheIncluderResumesAfterIt) {
    const std::string included = write("inc", "i1\ni2");
    ASSERT_EQ(start({write("main", "one\ninclude x\nthree\n")}), TBS_ST_OK);
    // "one\n" (4 bytes) plus "include " (8 bytes) makes 12.
    EXPECT_EQ(read_bytes(12).text, "one\ninclude ");
    // The scanner has read one character too many and pushes it back before including.
    ASSERT_EQ(mf_io_input(), 'x');
    ASSERT_EQ(mf_io_unput('x'), TBS_ST_OK);
    ASSERT_EQ(mf_io_push_file(included.c_str(), 0, MF_IO_INCLUDE_AS_WRITTEN), TBS_ST_OK);
    EXPECT_STREQ(mf_io_spos_file(), included.c_str());

    const Read inner = read_bytes(6);
    EXPECT_EQ(inner.text, "i1\ni2\n");
    EXPECT_EQ(inner.positions[0], std::make_pair(1, 1));
    EXPECT_EQ(inner.positions[4], std::make_pair(2, 2));

    const Read outer = read_bytes(100);
    EXPECT_EQ(outer.text, "x\nthree\n\n");
    EXPECT_EQ(outer.positions[0], std::make_pair(2, 9));
    EXPECT_EQ(outer.positions[2], std::make_pair(3, 1));
    EXPECT_EQ(std::string(mf_io_spos_file()), (dir_ / "main").string());
}

TEST_F(MfIoTest, SeveralIncludedFilesAreReadInListOrder) {
    const std::string a = write("a", "A");
    const std::string b = write("b", "B\n");
    ASSERT_EQ(start({write("main", "m\n")}), TBS_ST_OK);
    NameList names({a, b});
    ASSERT_EQ(mf_io_include_files(names.get(), 0, MF_IO_INCLUDE_AS_WRITTEN), TBS_ST_OK);
    // Both listed files are read in list order, each with its appended newline, before the rest of
    // main.
    EXPECT_EQ(read_rest(), "A\nB\n\nm\n\n");
}

TEST_F(MfIoTest, MissingIncludeFile) {
    ASSERT_EQ(start({write("main", "m\n")}), TBS_ST_OK);
    MessageCapture messages;
    const std::string missing = (dir_ / "none").string();

    // With 1 as the second argument, a missing file is accepted without a message. With 0 it
    // fails, and two follow-on lines name the includer's place and the open error.
    EXPECT_EQ(mf_io_push_file(missing.c_str(), 1, MF_IO_INCLUDE_AS_WRITTEN), TBS_ST_OK);
    EXPECT_EQ(messages.all(), "");

    EXPECT_EQ(mf_io_push_file(missing.c_str(), 0, MF_IO_INCLUDE_AS_WRITTEN), TBS_ST_FAILED);
    const std::vector<std::string> lines = messages.of_kind(IMSG_FOLLOW_ON);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "File \"" + (dir_ / "main").string() + "\", line 1\n");
    EXPECT_EQ(lines[1], "Unable to open include file \"" + missing + "\": " + std::strerror(ENOENT) + "\n");
    EXPECT_EQ(read_rest(), "m\n\n");
}

TEST_F(MfIoTest, IncludesAfterTheEndOfInputAreRefused) {
    ASSERT_EQ(start({write("main", "m")}), TBS_ST_OK);
    const std::string other = write("other", "o\n");
    EXPECT_EQ(read_rest(), "m\n");
    MessageCapture messages;
    NameList names({other});
    // After the input has ended, both kinds of include fail and each reports an error.
    EXPECT_EQ(mf_io_include_files(names.get(), 0, MF_IO_INCLUDE_AS_WRITTEN), TBS_ST_FAILED);
    EXPECT_EQ(mf_io_push_file(other.c_str(), 0, MF_IO_INCLUDE_AS_WRITTEN), TBS_ST_FAILED);
    EXPECT_EQ(messages.errors().size(), 2u) << messages.all();
    EXPECT_EQ(mf_io_input(), 0) << "the input stays used up";
}

TEST_F(MfIoTest, AFileAlreadyOnTheIncludeStackIsRefusedWithItsPlace) {
    const std::string main = write("main", "m1\nm2\n");
    const std::string inner = write("inner", "i\n");
    ASSERT_EQ(start({main}), TBS_ST_OK);
    EXPECT_EQ(read_bytes(3).text, "m1\n");
    ASSERT_EQ(mf_io_push_file(inner.c_str(), 0, MF_IO_INCLUDE_AS_WRITTEN), TBS_ST_OK);
    MessageCapture messages;
    // The includer, and the file itself, by another name.
    const std::string main_again = (dir_ / "." / "main").string();
    for (const std::string &name : {main_again, inner}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(mf_io_push_file(name.c_str(), 0, MF_IO_INCLUDE_AS_WRITTEN), TBS_ST_FAILED);
        const std::vector<std::string> lines = messages.of_kind(IMSG_FOLLOW_ON);
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_EQ(lines[0], "File \"" + inner + "\", line 1\n");
        EXPECT_EQ(lines[1], "Unable to open include file \"" + name +
                                "\": it is already being read (an include of itself)\n");
        messages.clear();
    }
    EXPECT_EQ(read_rest(), "i\n\nm2\n\n") << "nothing changed";
}

TEST_F(MfIoTest, IncludesNestDeeperThanTheLimitAreRefused) {
    ASSERT_EQ(start({write("level0", "top\n")}), TBS_ST_OK);
    // Pushes MF_IO_MAX_INCLUDE_DEPTH files on top of level0. The next push is refused, and the
    // message names the top file.
    for (int depth = 1; depth <= MF_IO_MAX_INCLUDE_DEPTH; ++depth) {
        const std::string name = write("level" + std::to_string(depth), "x\n");
        ASSERT_EQ(mf_io_push_file(name.c_str(), 0, MF_IO_INCLUDE_AS_WRITTEN), TBS_ST_OK) << depth;
    }
    const std::string deepest = write("deepest", "y\n");
    MessageCapture messages;
    EXPECT_EQ(mf_io_push_file(deepest.c_str(), 0, MF_IO_INCLUDE_AS_WRITTEN), TBS_ST_FAILED);
    const std::vector<std::string> lines = messages.of_kind(IMSG_FOLLOW_ON);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "File \"" + (dir_ / ("level" + std::to_string(MF_IO_MAX_INCLUDE_DEPTH))).string() +
                            "\", line 1\n");
    EXPECT_EQ(lines[1], "Can't open \"" + deepest + "\" - too many files open\n");
    std::string expected;
    // Each included "x\n" reads as "x\n\n" once its newline is appended. The levels come out in
    // that order, then level0.
    for (int depth = 0; depth < MF_IO_MAX_INCLUDE_DEPTH; ++depth) expected += "x\n\n";
    EXPECT_EQ(read_rest(), expected + "top\n\n");
}

TEST_F(MfIoTest, RelativeNamesAreLookedUpByKind) {
    write("sub/inc", "next to the includer");
    write("inc", "in the working directory");
    const std::string main = write("sub/main", "m\n");
    // The working directory becomes dir_ while this runs, so "inc" as written names dir_/inc
    // rather than sub/inc.
    cm_test::WorkingDir working(dir_);
    struct Case {
        const char *name;
        int kind;
        tbs_status_t status;
        const char *text;
    };
    // A quoted name under MF_IO_INCLUDE_MAKE is looked up next to the includer, in sub/. An
    // unquoted one under that kind is refused as bad syntax.
    const Case cases[] = {
        {"inc", MF_IO_INCLUDE_AS_WRITTEN, TBS_ST_OK, "in the working directory\nm\n\n"},
        {"\"inc\"", MF_IO_INCLUDE_MAKE, TBS_ST_OK, "next to the includer\nm\n\n"},
        {"inc", MF_IO_INCLUDE_MAKE, TBS_ST_FAILED, "m\n\n"},
    };
    for (const Case &c : cases) {
        ASSERT_EQ(start({main}), TBS_ST_OK);
        MessageCapture messages;
        EXPECT_EQ(mf_io_push_file(c.name, 0, c.kind), c.status) << c.name;
        EXPECT_EQ(read_rest(), c.text) << c.name;
        if (c.status != TBS_ST_OK) {
            EXPECT_EQ(messages.of_kind(IMSG_FOLLOW_ON).back(), "Illegal include file syntax \"inc\"\n");
        }
        // Ends the input before the next case, because a second start fails while one is open.
        mf_io_term();
    }
}

TEST_F(MfIoTest, ArtificialNewlineMakesTheFirstIncludedLineLineOne) {
    const std::string included = write("inc", "first\n");
    ASSERT_EQ(start({write("main", "m\n")}), TBS_ST_OK);
    ASSERT_EQ(mf_io_push_file(included.c_str(), 0, MF_IO_INCLUDE_AS_WRITTEN), TBS_ST_OK);
    ASSERT_EQ(mf_io_push_artificial_newline_in_new_include_file(), TBS_ST_OK);
    EXPECT_EQ(mf_io_input(), '\n');
    EXPECT_EQ(mf_io_spos_line(), 1);
    EXPECT_EQ(mf_io_input(), 'f');
    EXPECT_EQ(mf_io_spos_line(), 1);
    EXPECT_EQ(mf_io_spos_column(), 1);
}

TEST_F(MfIoTest, WideLineReadStoresAtMostEightCharacters) {
    ASSERT_EQ(start({write("a", "abcdefghijk\nz")}), TBS_ST_OK);
    wchar_t line[100];
    // Each call stores at most 8 characters. "abcdefghijk\nz" gives 8, then "ijk\n" (4), then
    // "z\n" (2, with its appended newline), then 0 with an empty string.
    EXPECT_EQ(mf_io_get_wstring_line(line, 100), 8);
    EXPECT_EQ(std::wstring(line, 8), L"abcdefgh");
    EXPECT_EQ(mf_io_get_wstring_line(line, 100), 4);
    EXPECT_EQ(std::wstring(line, 4), L"ijk\n");
    EXPECT_EQ(mf_io_get_wstring_line(line, 100), 2);
    EXPECT_EQ(mf_io_get_wstring_line(line, 100), 0);
    EXPECT_EQ(line[0], L'\0');
}

TEST_F(MfIoTest, CharactersFollowTheLocale) {
    // In a single-byte locale every byte is a character.
    ASSERT_EQ(start({write("latin", "\xe9\n")}), TBS_ST_OK);
    EXPECT_EQ(mf_io_get_wc(), static_cast<wchar_t>(0xE9));
    ASSERT_EQ(mf_io_unput_wc(0xE9), TBS_ST_OK);
    EXPECT_EQ(mf_io_input(), 0xE9);
    mf_io_term();

    ASSERT_NE(std::setlocale(LC_CTYPE, "C.UTF-8"), nullptr);
    ASSERT_EQ(start({write("utf8", "\xc3\xa9x\xff\n")}), TBS_ST_OK);
    // Starting under a UTF-8 locale sets mf_io_mb_is_allowed to 1.
    EXPECT_EQ(mf_io_mb_is_allowed, 1);
    EXPECT_EQ(mf_io_get_wc(), L'\u00e9');
    // Columns count bytes: the two-byte é leaves the column at 2, and unputting it returns the
    // column to 0.
    EXPECT_EQ(mf_io_spos_column(), 2);
    ASSERT_EQ(mf_io_unput_wc(L'\u00e9'), TBS_ST_OK);
    EXPECT_EQ(mf_io_spos_column(), 0);
    EXPECT_EQ(mf_io_get_wc(), L'\u00e9');
    EXPECT_EQ(mf_io_get_wc(), L'x');
    {
        MessageCapture messages;
        // The byte 0xff is not valid UTF-8, so it yields 0 and two error lines: the file and line,
        // then the reason.
        EXPECT_EQ(mf_io_get_wc(), 0);
        const std::vector<std::string> errors = messages.errors();
        ASSERT_EQ(errors.size(), 2u);
        EXPECT_EQ(errors[0], "File \"" + (dir_ / "utf8").string() + "\", line 1\n");
        EXPECT_EQ(errors[1].rfind("Invalid multibyte character: ", 0), 0u);
    }
    // The fault ends the input.
    EXPECT_EQ(mf_io_get_wc(), 0);
    // Restores the C locale so later tests read single bytes again.
    std::setlocale(LC_CTYPE, "C");
}

TEST_F(MfIoTest, StartFailuresLeaveNoInputState) {
    MessageCapture messages;
    EXPECT_EQ(start({}), TBS_ST_FAILED);
    EXPECT_EQ(messages.errors(), std::vector<std::string>{"No description files specified\n"});
    EXPECT_EQ(mf_io_parser_existent(), 0);

    messages.clear();
    // A directory as input fails with the EISDIR text, and no input state remains.
    EXPECT_EQ(start({dir_.string()}), TBS_ST_FAILED);
    ASSERT_EQ(messages.errors().size(), 1u);
    EXPECT_NE(messages.errors()[0].find(std::strerror(EISDIR)), std::string::npos);
    EXPECT_EQ(mf_io_parser_existent(), 0);

    // Running out of memory is reported, not fatal.
    const std::string file = write("a", "x\n");
    // With every allocation failing, start returns TBS_ST_NO_MEMORY instead of aborting.
    stg_set_allocator([](size_t) -> void * { return nullptr; });
    EXPECT_EQ(start({file}), TBS_ST_NO_MEMORY);
    stg_set_allocator(nullptr);
    EXPECT_EQ(mf_io_parser_existent(), 0);

    // Only one input state at a time.
    ASSERT_EQ(start({file}), TBS_ST_OK);
    // The second start is refused, and the first input can still be read in full.
    EXPECT_EQ(start({file}), TBS_ST_FAILED);
    EXPECT_EQ(read_rest(), "x\n\n");
}

TEST_F(MfIoTest, PushbackThatCannotGrowIsReported) {
    ASSERT_EQ(start({write("a", "x\n")}), TBS_ST_OK);
    const std::string filler(1024, 'f');
    ASSERT_EQ(mf_io_push_str(filler.c_str()), TBS_ST_OK);
    MessageCapture messages;
    // While allocation fails, pushes that need more room return TBS_ST_NO_MEMORY. The final read
    // shows the pushed filler and the file are left as they were.
    stg_set_allocator([](size_t) -> void * { return nullptr; });
    EXPECT_EQ(mf_io_unput('y'), TBS_ST_NO_MEMORY);
    EXPECT_EQ(mf_io_push_str("abc"), TBS_ST_NO_MEMORY);
    stg_set_allocator(nullptr);
    EXPECT_FALSE(messages.errors().empty());
    EXPECT_EQ(read_rest(), filler + "x\n\n");
}

// A flex string of the creator's on the stack, with a buffer of the given size.
template <size_t Size>
struct StackFlex {
    // The header is constructed in storage with placement new, and the text buffer follows it.
    // text_end points at the terminator, and buffer_end lies Size bytes past the buffer's start,
    // so the text and its terminator must fit in Size.
    StackFlex(const char *text) : header(*new (storage) mf_flex_string_t{}) {
        char *buffer = MF_FLEX_TEXT(&header);
        header.text_end = buffer + std::strlen(text);
        header.buffer_end = buffer + Size;
        std::memcpy(buffer, text, std::strlen(text) + 1);
    }
    // alignas makes storage a properly aligned place for the placement-constructed header.
    alignas(mf_flex_string_t) unsigned char storage[sizeof(mf_flex_string_t) + Size];
    mf_flex_string_t &header;
};

TEST(MfFlexTest, GrowAppendAndModify) {
    StackFlex<8> small("abc");
    // Four more bytes and the terminator fit in 8.
    EXPECT_EQ(mf_utl_grow_flex_string(&small.header, 4), &small.header);

    // 3 + 7 + 1 = 11 bytes do not fit in 8, so a new string is returned.
    mf_flex_string_t *grown = mf_utl_grow_flex_string_and_append(&small.header, "defghij", 7);
    ASSERT_NE(grown, nullptr);
    ASSERT_NE(grown, &small.header);
    EXPECT_STREQ(MF_FLEX_TEXT(grown), "abcdefghij");
    EXPECT_GE(grown->buffer_end - MF_FLEX_TEXT(grown), 8 + 7);
    EXPECT_STREQ(MF_FLEX_TEXT(&small.header), "abc"); // the creator's string is left alone

    // Replaces the 4 bytes at position 3 ("defg") with "-": "abc" + "-" + "hij" gives "abc-hij",
    // length 7.
    EXPECT_EQ(mf_utl_modify_flex_string(grown, 3, 4, "-", 1), TBS_ST_OK);
    EXPECT_STREQ(MF_FLEX_TEXT(grown), "abc-hij");
    EXPECT_EQ(grown->text_end - MF_FLEX_TEXT(grown), 7);
    // Position 8 lies past the length 7, and the 64-byte insert is refused as well. Neither call
    // changes the text.
    EXPECT_EQ(mf_utl_modify_flex_string(grown, 8, 0, "x", 1), TBS_ST_INVALID_ARG);
    const std::string too_long(64, 'x');
    EXPECT_EQ(mf_utl_modify_flex_string(grown, 0, 0, too_long.c_str(), too_long.size()), TBS_ST_INVALID_ARG);
    EXPECT_STREQ(MF_FLEX_TEXT(grown), "abc-hij");

    // Growing a string larger than the creator's limit frees the old one (ASan checks).
    const std::string big(200, 'b');
    mf_flex_string_t *bigger = mf_utl_grow_flex_string_and_append(grown, big.c_str(), static_cast<int>(big.size()));
    ASSERT_NE(bigger, nullptr);
    mf_flex_string_t *biggest = mf_utl_grow_flex_string_and_append(bigger, big.c_str(), static_cast<int>(big.size()));
    ASSERT_NE(biggest, nullptr);
    EXPECT_EQ(std::string(MF_FLEX_TEXT(biggest)), "abc-hij" + big + big);
    stg_free(biggest);
    stg_free(grown);
}

}  // namespace
