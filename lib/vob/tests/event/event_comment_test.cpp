// Old and new event comments combined by mode.
#include <gtest/gtest.h>

#include <string>

#include "hvtest/messages.h"
#include "vobstorlib/event.h"

namespace {

// Drives event_combine_comments through tables of old comment, new comment and mode, and checks
// the joined text and the refusals. Each Combined row becomes one instance of the parameterized
// test. A null expected means the call must report success yet return no string. Append puts the
// old text first, insert puts the new text first, and replace keeps only the new one.
struct Combined {
    const char *old_comment;
    const char *new_comment;
    int mode;
    const char *expected;  // null: no comment
};

class CombineComments : public ::testing::TestWithParam<Combined> {};

TEST_P(CombineComments, JoinsByModeWithOneNewlineBetweenAndNoneAtTheEnd) {
    const Combined &c = GetParam();
    // Seeded with a non-null pointer so that a null result can only come from the call writing it.
    char *out = const_cast<char *>("junk");
    ASSERT_EQ(event_combine_comments(c.old_comment, c.new_comment, c.mode, STG_AREA_HEAP, &out), TBS_ST_OK);
    if (c.expected == nullptr) {
        EXPECT_EQ(out, nullptr) << out;
    } else {
        ASSERT_NE(out, nullptr);
        EXPECT_STREQ(out, c.expected);
    }
    // Every heap result, null included, is handed to stg_free.
    stg_free(out);
}

// The rows show that one trailing newline is dropped from each part before a single newline joins
// them. "a\n" and "b" give "a\nb", and "b\n\n" keeps one newline as "a\nb\n". A part that is
// empty, null or only "\n" adds nothing, so nothing on both sides yields null.
INSTANTIATE_TEST_SUITE_P(
    Cases, CombineComments,
    ::testing::Values(Combined{"a\n", "b", EVENT_COMMENT_APPEND, "a\nb"}, Combined{"a", "b", EVENT_COMMENT_APPEND, "a\nb"},
                      Combined{"", "b", EVENT_COMMENT_APPEND, "b"}, Combined{nullptr, "b", EVENT_COMMENT_APPEND, "b"},
                      Combined{"a", nullptr, EVENT_COMMENT_APPEND, "a"},
                      Combined{"a", "b\n", EVENT_COMMENT_APPEND, "a\nb"},
                      Combined{"a", "b\n\n", EVENT_COMMENT_APPEND, "a\nb\n"},
                      Combined{"old", "new", EVENT_COMMENT_INSERT, "new\nold"},
                      Combined{"old", "new\n", EVENT_COMMENT_INSERT, "new\nold"},
                      Combined{"old", "", EVENT_COMMENT_INSERT, "old"},
                      Combined{"old", "new", EVENT_COMMENT_REPLACE, "new"},
                      Combined{"old", "", EVENT_COMMENT_REPLACE, nullptr},
                      Combined{"old", nullptr, EVENT_COMMENT_REPLACE, nullptr},
                      Combined{nullptr, "\n", EVENT_COMMENT_APPEND, nullptr},
                      Combined{nullptr, nullptr, EVENT_COMMENT_INSERT, nullptr}));

// In a caller's area the joined string is allocated there and goes with the area. An empty replace
// still returns null rather than an empty string in the area.
TEST(CombineCommentsInAnArea, TheResultLivesInTheAreaAndAnEmptyOneIsNull) {
    stg_area_t area = stg_create_area(256);
    char *out = nullptr;
    ASSERT_EQ(event_combine_comments("first", "second", EVENT_COMMENT_APPEND, area, &out), TBS_ST_OK);
    EXPECT_STREQ(out, "first\nsecond");
    ASSERT_EQ(event_combine_comments("first", "", EVENT_COMMENT_REPLACE, area, &out), TBS_ST_OK);
    EXPECT_EQ(out, nullptr);
    stg_delete_area(area);
}

// Modes 0, 4 and -1 are outside the accepted set, and each refusal is TBS_ST_FAILED with an error
// naming the function. STG_AREA_NULL as the area and a null output pointer are refused the same
// way.
TEST(CombineCommentsRefused, AnUnknownModeAreaZeroOrNoOutputIsAnInternalError) {
    char *out = nullptr;
    for (const int mode : {0, 4, -1}) {
        hvtest::Messages messages;
        EXPECT_EQ(event_combine_comments("a", "b", mode, STG_AREA_HEAP, &out), TBS_ST_FAILED) << mode;
        EXPECT_NE(messages.err.find("event_combine_comments"), std::string::npos) << messages.err;
    }
    hvtest::Messages messages;
    EXPECT_EQ(event_combine_comments("a", "b", EVENT_COMMENT_APPEND, STG_AREA_NULL, &out), TBS_ST_FAILED);
    EXPECT_EQ(event_combine_comments("a", "b", EVENT_COMMENT_APPEND, STG_AREA_HEAP, nullptr), TBS_ST_FAILED);
    // After all the refusals out is still null, so no refused call left a string in it.
    EXPECT_EQ(out, nullptr);
}

}  // namespace
