// Names of new objects from naming templates: the expander of each conversion, driven through
// the template formatter, and the names of new process-layer objects.
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <ctime>
#include <string>

#include "hvtest/messages.h"
#include "kssvclib/clock.h"
#include "kssvclib/strfmt.h"
#include "kssvclib/sysutl.h"
#include "live_write_test.h"
#include "obj/obj_rel_fixture.h"
#include "actype/actype_records.h"
#include "vobstorlib/actype.h"
#include "vobstorlib/type.h"

namespace {

using vobtest::ObjRelTest;

// Well-known index under which make_actype registers the test's activity type.
constexpr int kWkActivityType = 34;
// 2027-01-15 09:02:03 UTC.
constexpr int64_t kNow = 1'800'000'000 + 3723;

class TypeNames : public ObjRelTest {
protected:
    // TZ is forced to UTC0 and tzset is called before anything formats the fake clock, so the date
    // conversions give the digits in the expectations whatever the host's zone is. The old value
    // is saved so TearDown can put it back.
    void SetUp() override {
        const char *tz = std::getenv("TZ");
        had_tz_ = tz != nullptr;
        if (had_tz_) saved_tz_ = tz;
        setenv("TZ", "UTC0", 1);
        tzset();
        ObjRelTest::SetUp();
        // Freezes the clock at kNow, so every time conversion expands to the same digits.
        ks_clock_use_fake(kNow);
        credutl_set_privileged_override(1);
        write([&](db_db_h_t token) {
            // The "%n.%Nd" template is the one type_pfl_gen_name uses later. Seeded with 41, the
            // sequence gives 42 on its first %i expansion.
            activity_type_ = vobtest::make_actype(token, "activity", "%n.%Nd", 41, kWkActivityType);
        });
        // "T" is the name every %n expands to in the conversion cases.
        named_ = add_object(VOB_MTYPE_STREAM, "T");
        control().reset_calls();
    }
    // Restores TZ after the base teardown, or unsets it if it was absent before.
    void TearDown() override {
        ObjRelTest::TearDown();
        if (had_tz_) {
            setenv("TZ", saved_tz_.c_str(), 1);
        } else {
            unsetenv("TZ");
        }
        tzset();
    }

    // The template expanded on object with the letters allowed; "!" and the status when it fails.
    std::string expand(const char *text, tbs_dbid_t object, const char *allowed = "dinru") {
        utl_obj_name_context_t context{vobh_, object};
        char out[256] = "";
        // strfmt_gsprintf hands each allowed conversion to utl_get_obj_name_callback with the
        // context. A nonzero status, such as 1001 for a bad width, becomes "!1001" so that each
        // case compares against a single string.
        const int status = strfmt_gsprintf(out, sizeof out, allowed, text, &context, utl_get_obj_name_callback);
        return status == 0 ? std::string(out) : "!" + std::to_string(status);
    }

    tbs_dbid_t activity_type_ = 0;
    tbs_dbid_t named_ = 0;
    bool had_tz_ = false;
    std::string saved_tz_;
};

TEST_F(TypeNames, TheBaselineTemplateGivesTheNameAndTheNumericTime) {
    // Only n and d are allowed here, and %Nd gives the time as yymmdd.hhmmss.
    EXPECT_EQ(expand("%n.baseline.%Nd", named_, "nd"), "T.baseline.270115.090203");
}

// Each case is expanded with the default "dinru". %x is outside that set, so the formatter refuses
// it itself with 1001 and prints nothing, unlike the width and modifier errors, which the expander
// prints.
TEST_F(TypeNames, EachConversion) {
    // The login and group come from the host, so their expected values are read at run time, and a
    // null value becomes empty.
    const std::string login = sysutl_myloginname() != nullptr ? sysutl_myloginname() : "";
    const std::string group = sysutl_mygroupname() != nullptr ? sysutl_mygroupname() : "";
    const struct {
        const char *text;
        std::string expanded;
        const char *error;  // the error printed, "" for none
    } cases[] = {
        {"%d", "15-Jan-27.09:02:03", ""},
        {"%Sd", "15-Jan-27", ""},
        {"%Nd", "270115.090203", ""},
        {"%(yyyymmdd.hhmmss)d", "20270115.090203", ""},
        {"%(yymmdd.hhmm)d", "270115.0902", ""},
        {"%(yyyymmdd.hhmm)d", "20270115.0902", ""},
        {"%(yymmdd)d", "270115", ""},
        {"%(yyyymmdd)Qd", "20270115", ""},
        {"%Td", "090203", ""},
        {"%XTd", "20270115090203", ""},
        {"%n", "T", ""},
        {"%(replica)r", "original", ""},
        {"[%(other)r]", "[]", ""},
        {"%u", login, ""},
        {"%Gu", group, ""},
        {"%3n", "!1001", "Invalid width specifier (\"3\") for \"%n\".\n"},
        {"%.2d", "!1001", "Invalid width specifier (\"2\") for \"%d\".\n"},
        {"%Qn", "!1001", "Invalid modifier (\"Q\") for \"%n\".\n"},
        {"%Qd", "!1001", "Invalid modifier (\"Q\") for \"%d\".\n"},
        {"%x", "!1001", ""},  // a letter not allowed never reaches the expander
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        hvtest::Messages messages;
        EXPECT_EQ(expand(c.text, named_), c.expanded);
        // Expected messages go through vobtest::error_output so they match the form the message
        // capture records.
        EXPECT_EQ(messages.err, c.error[0] == '\0' ? "" : vobtest::error_output(c.error));
    }
}

TEST_F(TypeNames, TheSequenceNumberAdvancesPaddedToTheWidth) {
    // %3i pads to width 3, so 42 becomes "042". Each expansion advances the counter and stores it,
    // so the next one gives 43, which the type's record confirms. A stream object has no sequence,
    // so %i on it fails.
    EXPECT_EQ(expand("%3i", activity_type_), "042");
    EXPECT_EQ(expand("a%i", activity_type_), "a43");
    vob_actype_info_t info{};
    ASSERT_EQ(actype_get_info(vobh_, activity_type_, STG_AREA_HEAP, &info), TBS_ST_OK);
    EXPECT_EQ(info.namegen_seq, 43u) << "kept in the type's record";
    EXPECT_EQ(actype_free_info(vobh_, &info), TBS_ST_OK);
    hvtest::Messages messages;
    EXPECT_EQ(expand("%i", named_), "!1001") << "only an activity type has a sequence";
}

TEST_F(TypeNames, ConversionsTheFormatterHandsOverButTheExpanderRefuses) {
    utl_obj_name_context_t context{vobh_, named_};
    char out[8] = "stale";
    hvtest::Messages messages;
    // Called directly with an unrecognised letter, the expander empties the output before
    // refusing, returns 1 and prints "Unrecognized specifier".
    EXPECT_EQ(utl_get_obj_name_callback(&context, out, sizeof out, INT_MAX, INT_MAX, "", "", "x"), 1);
    EXPECT_STREQ(out, "") << "emptied first";
    // A size of 1 leaves room only for the terminator, so "T" does not fit and a "too large"
    // message follows.
    EXPECT_EQ(utl_get_obj_name_callback(&context, out, 1, INT_MAX, INT_MAX, "", "", "n"), 1);
    EXPECT_EQ(messages.err, vobtest::error_output("Unrecognized specifier \"%x\".\n") +
                                vobtest::error_output("Resulting string too large for \"%n:T\".\n"));
    // An empty conversion, and a null buffer of size 0, are refused with 1 as well.
    EXPECT_EQ(utl_get_obj_name_callback(&context, out, sizeof out, INT_MAX, INT_MAX, "", "", ""), 1);
    EXPECT_EQ(utl_get_obj_name_callback(&context, nullptr, 0, INT_MAX, INT_MAX, "", "", "n"), 1);
}

TEST_F(TypeNames, NamesOfNewProcessLayerObjects) {
    char name[32] = "";
    // A non-empty given name is copied as it is. An empty or null name falls back to the activity
    // type's template, expanded at kNow: %n gives the type's name "activity" and %Nd gives
    // 270115.090203.
    EXPECT_EQ(type_pfl_gen_name(vobh_, VOB_MTYPE_CSET_ACTIVITY, "given", sizeof name, name), TBS_ST_OK);
    EXPECT_STREQ(name, "given");
    EXPECT_EQ(type_pfl_gen_name(vobh_, VOB_MTYPE_CSET_ACTIVITY, "", sizeof name, name), TBS_ST_OK);
    EXPECT_STREQ(name, "activity.270115.090203") << "the template of the activity type";
    EXPECT_EQ(type_pfl_gen_name(vobh_, VOB_MTYPE_CSET_ACTIVITY, nullptr, sizeof name, name), TBS_ST_OK);
    EXPECT_STREQ(name, "activity.270115.090203");
    {
        hvtest::Messages messages;
        // Meta types other than activities fail without printing anything.
        EXPECT_EQ(type_pfl_gen_name(vobh_, VOB_MTYPE_BASELINE, nullptr, sizeof name, name), TBS_ST_FAILED);
        EXPECT_EQ(messages.err, "") << "another meta type is refused silently";
        // The given name does not fit the 8-byte buffer.
        EXPECT_EQ(type_pfl_gen_name(vobh_, VOB_MTYPE_CSET_ACTIVITY, "a name that is far too long", 8, name),
                  TBS_ST_NAME_TOO_LONG);
    }
    // A template that does not expand.
    write([&](db_db_h_t token) {
        // Rewrites the type's record with the template "%n%q", which does not expand, so
        // generation fails and names the template in its error.
        vob_actype_info_t info{3, const_cast<char *>("%n%q"), 0, 0, nullptr};
        ASSERT_EQ(db_actype_set_info(token, activity_type_, &info), DB_OK);
    });
    hvtest::Messages messages;
    EXPECT_EQ(type_pfl_gen_name(vobh_, VOB_MTYPE_CSET_ACTIVITY, "", sizeof name, name), TBS_ST_FAILED);
    EXPECT_EQ(messages.err, vobtest::error_output("Trouble generating name from format \"%n%q\".\n"));
    // A failed generation must leave no transaction open.
    EXPECT_FALSE(map_db_trans_in_progress(vobh_));
}

}  // namespace
