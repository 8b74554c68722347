// The checker's container helpers that need no VOB.
#include <gtest/gtest.h>

#include <string>

#include "hvtest/messages.h"
#include "vobstorlib/ck.h"

namespace {

// Server values 1, 2 and 3 give missing, misprotected and both; 0x30 and 0x7c give no state at
// all.
TEST(CkUtlState, ServerStatesKeepOnlyMissingAndMisprotected) {
    struct Case {
        uint32_t server;
        ck_cont_state_t expected;
    };
    for (const Case &c : {Case{0, 0}, Case{1, CK_CONT_MISSING}, Case{2, CK_CONT_MISPROTECTED},
                          Case{3, CK_CONT_MISSING | CK_CONT_MISPROTECTED}, Case{0x30, 0}, Case{0x7c, 0}}) {
        // Starting from 0xffff makes every case, including the zero ones, prove that the state was
        // overwritten.
        ck_cont_state_t state = 0xffff;
        EXPECT_EQ(ck_utl_pstate2cstate(c.server, &state), TBS_ST_OK);
        EXPECT_EQ(state, c.expected) << c.server;
    }
}

TEST(CkUtlState, StateWordsInOrder) {
    // Misprotected must come first and missing after it.
    const std::string both = ck_utl_cont_state_to_str(CK_CONT_MISSING | CK_CONT_MISPROTECTED);
    EXPECT_EQ(both.find("misprotected"), 0u) << both;
    EXPECT_NE(both.find("missing"), std::string::npos) << both;
    // A string longer than the two words run together shows that some separator stands between
    // them.
    EXPECT_GT(both.size(), std::string("misprotectedmissing").size()) << "no separator: " << both;
    // An unknown bit gives a fixed word, and no bits at all give an empty string.
    EXPECT_STREQ(ck_utl_cont_state_to_str(0x40), "unrecognized_state");
    EXPECT_STREQ(ck_utl_cont_state_to_str(CK_CONT_MISSING), "missing");
    EXPECT_STREQ(ck_utl_cont_state_to_str(0), "");
}

TEST(CkUtlProtInfo, DescriptionsAreInternedUntilTheTableIsFull) {
    hash_table_t *table = nullptr;
    size_t size = 0;
    int known = -1;
    int full = -1;
    // An empty description is not stored and yields a null pointer.
    EXPECT_EQ(ck_utl_add_fs_cont_prot_info(&table, &size, "", &known, &full), nullptr);
    const char *first = ck_utl_add_fs_cont_prot_info(&table, &size, "owner wrong", &known, &full);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(known, 0);
    // `sizeof "owner wrong"` is 12, which is the 11 characters plus the terminator, so size counts
    // each stored text with its NUL.
    EXPECT_EQ(size, sizeof "owner wrong");
    // An equal text returns the stored pointer and sets `known` to 1 rather than adding a second
    // copy.
    EXPECT_EQ(ck_utl_add_fs_cont_prot_info(&table, &size, "owner wrong", &known, &full), first);
    EXPECT_EQ(known, 1);
    EXPECT_EQ(full, 0);

    // Fill past the bound with distinct 99-byte descriptions.
    int added = 1;
    // Each new 99-character text adds 100 bytes; the loop stops once size exceeds the bound, and
    // none of these additions may report the table full.
    while (size <= CK_PROT_INFO_MAX_BYTES) {
        std::string text = "description " + std::to_string(added++);
        // Pads with dots to 99 characters, which keeps every text distinct because the leading
        // number differs.
        text.resize(99, '.');
        ASSERT_NE(ck_utl_add_fs_cont_prot_info(&table, &size, text.c_str(), &known, &full), nullptr);
        ASSERT_EQ(full, 0);
    }
    // A new text after the bound is not stored: `full` is set and a fixed notice is returned in
    // its place.
    const char *late = ck_utl_add_fs_cont_prot_info(&table, &size, "a new one", &known, &full);
    EXPECT_EQ(full, 1);
    EXPECT_STREQ(late, "Excessive unique protection problem descriptions, description unavailable.\n");
    // Freeing resets both the table pointer and the byte count, so the pair can be used again from
    // empty.
    ck_utl_free_fs_cont_prot_info(&table, &size);
    EXPECT_EQ(table, nullptr);
    EXPECT_EQ(size, 0u);
}

TEST(CkUtlContDir, SeparatorsCompareAlike) {
    struct Case {
        const char *pname;
        int correct;
    };
    // Both separator styles match the directory `s\sdft\`, while `s\sdft2\` does not, since only a
    // prefix is shared; the temporary relocation name counts as correct.
    for (const Case &c : {Case{"s\\sdft\\1f\\2a\\c-1", 1}, Case{"s/sdft/1f/2a/c-1", 1}, Case{"s\\sdft2\\c", 0},
                          Case{"..bogus-temporary-relocate-container..", 1}, Case{"other", 0}}) {
        int correct = -1;
        EXPECT_EQ(ck_utl_is_correct_cont_dir("s\\sdft\\", c.pname, &correct), TBS_ST_OK);
        EXPECT_EQ(correct, c.correct) << c.pname;
    }
    const std::string overlong(1024, 'a');
    int correct = -1;
    // A name of 1024 characters is refused with `TBS_ST_NAME_TOO_LONG` instead of being judged.
    EXPECT_EQ(ck_utl_is_correct_cont_dir("s\\", overlong.c_str(), &correct), TBS_ST_NAME_TOO_LONG);
}

TEST(CkUtlReport, ProblemLineWithFrameAndDescription) {
    {
        hvtest::Messages messages;
        // With a second argument of 0, the report opens a frame, names the element, prints the
        // pool-joined container with its state and the description, then closes the frame.
        ck_utl_report_ref_cont_problems(3, 0, "/vobs/a/f.c", "s\\sdft", "1f\\c-1", CK_CONT_MISPROTECTED, "mode 0600\n");
        EXPECT_EQ(messages.out,
                  "\n---------- Container problem report: \n/vobs/a/f.c\n    s\\sdft\\1f\\c-1 (misprotected)\n"
                  "mode 0600\n----------\n");
    }
    {
        hvtest::Messages messages;
        // With a second argument of 1, only the indented container line is printed, without the
        // frame or the description.
        ck_utl_report_ref_cont_problems(1, 1, "", "", "1f\\c-1", CK_CONT_MISPROTECTED, "mode 0600\n");
        EXPECT_EQ(messages.out, "    1f\\c-1 (misprotected)\n");
    }
    // Neither pairing prints anything: flags 3 with no state, and flags 4 with the missing state.
    for (const auto &[flags, state] : {std::pair<uint32_t, ck_cont_state_t>{3, 0}, {4, CK_CONT_MISSING}}) {
        hvtest::Messages messages;
        ck_utl_report_ref_cont_problems(flags, 0, "x", "p", "c", state, "");
        EXPECT_EQ(messages.out, "");
    }
}

}  // namespace
