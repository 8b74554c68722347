/*
 * Tests three things: how the running process's command line is reported, a command-stack reader
 * that hands its text to each caller-owned marker only once, and `cl_parse_line`, which splits a
 * line into words with quote handling into a reusable `cl_words_t` record.
 */
#include "kssvclib/clp.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The command line names the test binary and comes back as one string, with no NUL separators left
// and no trailing space.
TEST(Clp, CommandIsThisProcessesCommandLine) {
    const std::string command = clp_get_command();
    EXPECT_NE(command.find("kssvclib_tests"), std::string::npos) << command;
    EXPECT_EQ(command.find('\0'), std::string::npos);
    EXPECT_NE(command.back(), ' ');
}

TEST(Clp, CommandStackTellsEachMarkerOnce) {
    // The text told is the command line, or the last one another test of this process recorded.
    uint32_t probe = 0;
    // A separate probe marker consumes the current text, so `first` and `second` below start
    // unseen and can both be compared with it.
    const char *current = clp_get_cmd_stack(&probe);
    ASSERT_NE(current, nullptr);
    const std::string expected = current;

    uint32_t first = 0;
    uint32_t second = 0;
    const char *text = clp_get_cmd_stack(&first);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text, expected);
    EXPECT_EQ(clp_get_cmd_stack(&first), nullptr);
    EXPECT_EQ(clp_get_cmd_stack(&first), nullptr);

    // Another marker has not seen it yet.
    text = clp_get_cmd_stack(&second);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text, expected);
    EXPECT_EQ(clp_get_cmd_stack(&second), nullptr);
}

// When `words` is present it also ends with a nullptr entry at index `count`, which is checked
// here.
std::vector<std::string> words_of(const cl_words_t &words) {
    std::vector<std::string> found;
    for (int index = 0; index < words.count; ++index) {
        found.emplace_back(words.words[index]);
    }
    if (words.words != nullptr) {
        EXPECT_EQ(words.words[words.count], nullptr);
    }
    return found;
}

// Spaces and tabs separate words, and backslashes are kept as literal characters. Quotes are
// removed even in the middle of a word, so `ab"c d"e` becomes "abc de". A pair of empty quotes
// gives an empty word, and a quote of the other kind inside quotes is kept as text.
TEST(Clp, ParseLineSplitsWordsAndRemovesQuotes) {
    struct Case {
        const char *line;
        std::vector<std::string> words;
    };
    const Case cases[] = {
        {"load \\vobs\\src  /tmp/x\t", {"load", "\\vobs\\src", "/tmp/x"}},
        {"data \"\\vobs\\with space\\f.c\" end", {"data", "\\vobs\\with space\\f.c", "end"}},
        {"'single quoted' \"\"", {"single quoted", ""}},
        {"ab\"c d\"e", {"abc de"}},
        {"\"it's\" 'say \"hi\"'", {"it's", "say \"hi\""}},
        {"   ", {}},
        {"", {}},
    };
    cl_words_t words{};
    for (const Case &c : cases) {
        ASSERT_EQ(cl_parse_line(c.line, &words), TBS_ST_OK) << c.line;
        EXPECT_EQ(words_of(words), c.words) << c.line;
        EXPECT_STREQ(words.error, "");
    }

    // An unclosed quote fails, leaves no words and a null array, and sets an error text.
    ASSERT_EQ(cl_parse_line("one \"two", &words), TBS_ST_FAILED);
    EXPECT_EQ(words.count, 0);
    EXPECT_EQ(words.words, nullptr);
    EXPECT_STRNE(words.error, "");

    // The record is reused: the previous words are freed by the next parse.
    ASSERT_EQ(cl_parse_line("a b c", &words), TBS_ST_OK);
    ASSERT_EQ(cl_parse_line("d", &words), TBS_ST_OK);
    EXPECT_EQ(words_of(words), std::vector<std::string>{"d"});
    // Freeing also sets the word array back to nullptr.
    cl_free_words(&words);
    EXPECT_EQ(words.words, nullptr);
}

}  // namespace
