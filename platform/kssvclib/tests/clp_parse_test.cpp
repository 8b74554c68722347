/*
 * Tests a table-driven command-line option parser. Each table row gives a flag name whose
 * bracketed tail may be shortened, a code, and whether the flag takes a value; rows between the
 * exclusion markers cannot be combined. The `parse` helper runs `clp_switch_flags` first, then
 * drains the flags, then the remaining arguments. Parser messages are captured in the fixture's
 * `errors_` through `imsg_redirect_output`, so each case can check the diagnostic text it
 * produced.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "kssvclib/clp.h"
#include "kssvclib/imsg.h"

namespace {

// "-str[eam]" accepts "-str", "-stre", "-strea" and "-stream" but not "-st" or "-streams". The
// third field is 1 when the flag consumes the next word as its value. "-q[uery]" and "-qal[l]" sit
// between the exclusion markers, so they cannot appear together. The row with a nullptr name ends
// the table.
constexpr clp_option_t kTable[] = {
    {"-str[eam]", 1, 1},
    {"-to", 2, 1},
    {"-a[ll]", 3, 0},
    {"-avo[bs]", 4, 0},
    {CLP_START_EXCLUSION, 0, 0},
    {"-q[uery]", 5, 0},
    {"-qal[l]", 6, 0},
    {CLP_END_EXCLUSION, 0, 0},
    {nullptr, 0, 0},
};

// Holds everything one parse yields, in order, so each case can be checked with whole-vector
// equality.
struct Parsed {
    tbs_status_t status = 0;
    std::vector<std::pair<int, std::string>> flags; // value "-" for none
    std::vector<std::string> arguments;
};

// Order matters: flags are only handed out after `clp_switch_flags`, and arguments are drained
// after the flags. The status is kept even on failure; in the failing cases below both drain loops
// then yield nothing.
Parsed parse(clp_handle_t handle) {
    Parsed parsed;
    parsed.status = clp_switch_flags(handle);
    int code = 0;
    const char *value = nullptr;
    while (clp_get_next_flag_value(handle, &code, &value) == CLP_OK) {
        // A flag without a value yields nullptr, which is mapped to "-" so it can be compared as a
        // string; a real value "-" would look the same.
        parsed.flags.emplace_back(code, value != nullptr ? value : "-");
    }
    const char *argument = nullptr;
    while (clp_get_next_arg(handle, &argument) == CLP_OK) {
        parsed.arguments.emplace_back(argument);
    }
    return parsed;
}

class ClpParseTest : public ::testing::Test {
protected:
    // `errors_` is passed as the context pointer and handed back to `collect`, which appends every
    // message to it instead of printing.
    void SetUp() override { imsg_redirect_output(nullptr, nullptr, collect, &errors_); }
    // Clears the redirection so nothing appends to this fixture's `errors_` after the fixture is
    // gone.
    void TearDown() override { imsg_redirect_output(nullptr, nullptr, nullptr, nullptr); }
    static void collect(void *ctx, const char *text) { *static_cast<std::string *>(ctx) += text; }
    std::string errors_;
};

// The cases show several parser rules. A value flag takes the next word even if it starts with
// '-'. The first plain word ends flag parsing, so a later "-a" is an argument. "--" is dropped and
// ends the flags, while a lone "-" is kept as an argument. Repeated flags are reported each time.
// Matching is case-sensitive.
TEST_F(ClpParseTest, StringsParseByTheTable) {
    using Flags = std::vector<std::pair<int, std::string>>;
    using Words = std::vector<std::string>;
    struct Case {
        const char *text;
        tbs_status_t status;
        Flags flags;
        Words arguments;
        const char *error;
    } cases[] = {
        {"", 0, {}, {}, ""},
        {"-str s1 -qal a b", 0, {{1, "s1"}, {6, "-"}}, {"a", "b"}, ""},
        {"-stream 's 2' -a -all -avo -avobs", 0, {{1, "s 2"}, {3, "-"}, {3, "-"}, {4, "-"}, {4, "-"}}, {}, ""},
        {"-to -x", 0, {{2, "-x"}}, {}, ""},
        {"-q -q x -a", 0, {{5, "-"}, {5, "-"}}, {"x", "-a"}, ""},
        {"-a -- -q", 0, {{3, "-"}}, {"-q"}, ""},
        {"- -a", 0, {}, {"-", "-a"}, ""},
        {"-st x", 1001, {}, {}, "Unrecognized option \"-st\""},
        {"-streams x", 1001, {}, {}, "Unrecognized option \"-streams\""},
        {"-av", 1001, {}, {}, "Unrecognized option \"-av\""},
        {"-Q", 1001, {}, {}, "Unrecognized option \"-Q\""},
        {"-q -qal", 1001, {}, {}, "mutually exclusive"},
        {"-str", 1001, {}, {}, "requires a value"},
    };
    for (const Case &c : cases) {
        // Cleared so that `find` only sees this case's messages.
        errors_.clear();
        clp_handle_t handle = clp_create_hdl_using_string(c.text, kTable);
        ASSERT_NE(handle, nullptr) << c.text;
        const Parsed parsed = parse(handle);
        EXPECT_EQ(parsed.status, c.status) << c.text;
        EXPECT_EQ(parsed.flags, c.flags) << c.text;
        EXPECT_EQ(parsed.arguments, c.arguments) << c.text;
        // For the cases with "" as the error, `find` returns 0, so those cases check nothing about
        // the messages.
        EXPECT_NE(errors_.find(c.error), std::string::npos) << c.text << ": " << errors_;
        clp_delete_hdl(&handle);
        // `clp_delete_hdl` takes the handle's address and sets the caller's variable to nullptr.
        EXPECT_EQ(handle, nullptr);
    }
}

// `argv[0]` is not treated as a flag or an argument, so only "-to x@y" and "body" are parsed.
TEST_F(ClpParseTest, ArgvSkipsTheProgramName) {
    const char *argv[] = {"notify", "-to", "x@y", "body"};
    clp_handle_t handle = clp_create_hdl_using_argv(4, argv, kTable);
    ASSERT_NE(handle, nullptr);
    const Parsed parsed = parse(handle);
    EXPECT_EQ(parsed.status, 0);
    EXPECT_EQ(parsed.flags, (std::vector<std::pair<int, std::string>>{{2, "x@y"}}));
    EXPECT_EQ(parsed.arguments, std::vector<std::string>{"body"});
    clp_delete_hdl(&handle);
}

// The last flag name is the word as typed ("-stre"), not the table's full spelling. Reading it
// before any flag, or into a buffer too small for "-qall" (6 bytes with the terminator, here 3),
// returns nonzero; in the too-small case the buffer is left empty.
TEST_F(ClpParseTest, LastFlagNameIsTheWordAsWritten) {
    clp_handle_t handle = clp_create_hdl_using_string("-stre s -qall", kTable);
    char name[256];
    EXPECT_NE(clp_get_last_flag_name(handle, name, sizeof name), 0) << "no flag read yet";
    ASSERT_EQ(clp_switch_flags(handle), 0);
    int code = 0;
    // Passing nullptr for the value pointer is accepted when only the code is wanted.
    ASSERT_EQ(clp_get_next_flag_value(handle, &code, nullptr), CLP_OK);
    ASSERT_EQ(clp_get_last_flag_name(handle, name, sizeof name), 0);
    EXPECT_STREQ(name, "-stre");
    ASSERT_EQ(clp_get_next_flag_value(handle, &code, nullptr), CLP_OK);
    EXPECT_NE(clp_get_last_flag_name(handle, name, 3), 0) << "does not fit";
    EXPECT_STREQ(name, "");
    EXPECT_EQ(clp_get_next_flag_value(handle, &code, nullptr), CLP_END);
    clp_delete_hdl(&handle);
}

// No handle is created for any of these: a start marker without an end, an end without a start, a
// bracket that is never closed, a name that is only a bracketed tail, an unclosed quote, null
// text, or null argv.
TEST_F(ClpParseTest, MalformedTablesAndInputGiveNoHandle) {
    const clp_option_t unbalanced[] = {{CLP_START_EXCLUSION, 0, 0}, {"-a", 1, 0}, {nullptr, 0, 0}};
    const clp_option_t stray_end[] = {{CLP_END_EXCLUSION, 0, 0}, {nullptr, 0, 0}};
    const clp_option_t bracket[] = {{"-a[ll", 1, 0}, {nullptr, 0, 0}};
    const clp_option_t empty_name[] = {{"[all]", 1, 0}, {nullptr, 0, 0}};
    for (const clp_option_t *table : {unbalanced, stray_end, bracket, empty_name}) {
        EXPECT_EQ(clp_create_hdl_using_string("-a", table), nullptr);
    }
    EXPECT_EQ(clp_create_hdl_using_string("\"open", kTable), nullptr);
    EXPECT_EQ(clp_create_hdl_using_string(nullptr, kTable), nullptr);
    EXPECT_EQ(clp_create_hdl_using_argv(1, nullptr, kTable), nullptr);
    // Before clp_switch_flags nothing is handed out.
    clp_handle_t handle = clp_create_hdl_using_string("-a x", kTable);
    const char *argument = nullptr;
    EXPECT_EQ(clp_get_next_arg(handle, &argument), CLP_END);
    clp_delete_hdl(&handle);
}

}  // namespace

namespace {

// The quiet variant reports the code of a value flag that lacks its value through `missing` and
// prints nothing. `missing` is 0 when no value is missing. An unknown flag is still printed, and
// it is reported before the later "-str" is looked at, so `missing` stays 0.
TEST_F(ClpParseTest, TheQuietSwitchNamesAMissingValueInsteadOfPrintingIt) {
    const struct {
        const char *text;
        tbs_status_t status;
        int missing;
        const char *error;
    } cases[] = {
        {"-a -str", 1001, 1, ""},
        {"-to", 1001, 2, ""},
        {"-str x -a tag", 0, 0, ""},
        {"-bad -str", 1001, 0, "Unrecognized option \"-bad\""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        errors_.clear();
        clp_handle_t handle = clp_create_hdl_using_string(c.text, kTable);
        ASSERT_NE(handle, nullptr);
        int missing = -1;
        EXPECT_EQ(clp_switch_flags_quiet_value(handle, &missing), c.status);
        EXPECT_EQ(missing, c.missing);
        EXPECT_NE(errors_.find(c.error), std::string::npos) << errors_;
        // An empty expected error also means nothing may be printed at all, which the `find` above
        // cannot check on its own.
        if (c.error[0] == '\0') {
            EXPECT_EQ(errors_, "");
        }
        clp_delete_hdl(&handle);
    }
}

}  // namespace
