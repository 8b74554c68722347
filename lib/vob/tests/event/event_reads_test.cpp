// The event info of the current user, the object and identifier text of an event and their
// reverse lookup, and the process-wide default event info.
#include <gtest/gtest.h>

#include <string>

#include "hvtest/messages.h"
#include "kssvclib/sysutl.h"
#include "obj/obj_rel_fixture.h"
#include "vobstorlib/event.h"

namespace {

using standin::Fault;
using vobtest::ObjRelTest;

// Covers the reads around an event that need no stored record, or only prove that one exists.
// These are the info of the calling process, an event's object, its identifier text and the
// reverse lookup, and a process-wide default info. The current info takes its time from the VOB
// server when a handle is given, counted as kVobsvrGetTime, and from the local clock otherwise;
// here the local clock reads 1800000000. The identifier text is the decimal dbid. The lookup
// parses it back and proves the event with a read, which at feature level 6 is the legacy one.
constexpr u_int kGetInfo = 469;
constexpr u_int kGetLegacyInfo = 213;
constexpr u_int kVobsvrGetTime = 3;

// Checks a string that may be null. A null expected requires a null pointer; otherwise the texts
// must match.
void expect_text(const char *actual, const char *expected) {
    if (expected == nullptr) {
        EXPECT_EQ(actual, nullptr);
    } else {
        EXPECT_STREQ(actual, expected);
    }
}

class EventReads : public ObjRelTest {
protected:
    // The default is process-wide, so it is cleared before the fixture tears down, or it would
    // carry into the next test.
    void TearDown() override {
        event_info_clear_default();
        ObjRelTest::TearDown();
    }
};

TEST_F(EventReads, TheCurrentInfoNamesThisProcessAtTheServersTimeOrTheLocalOne) {
    // The server's reply in seconds and microseconds: 1700000123.250000 becomes tv_sec 1700000123
    // and tv_usec 250000.
    control().set_personality("vobsvr.time", "1700000123.250000");
    vob_event_info_t info{};
    // kind starts non-zero so that the zero checked below must be written by the call.
    info.kind = 5;
    ASSERT_EQ(event_info_get_curr(vobh_, STG_AREA_HEAP, &info), TBS_ST_OK);
    EXPECT_EQ(info.area, STG_AREA_HEAP);
    EXPECT_EQ(info.time.tv_sec, 1700000123);
    EXPECT_EQ(info.time.tv_usec, 250000);
    EXPECT_EQ(vobsvr_calls(kVobsvrGetTime), 1u);
    expect_text(info.login_name, sysutl_myloginname());
    expect_text(info.group_name, sysutl_mygroupname());
    expect_text(info.full_name, sysutl_myfullname());
    expect_text(info.host_name, sysutl_myhostname());
    EXPECT_EQ(info.kind, 0u);
    EXPECT_EQ(info.comment, nullptr);
    EXPECT_EQ(info.further_dbid, 0u);
    // Only when a login name exists can the copy be told apart from the process's own pointer.
    if (sysutl_myloginname() != nullptr) {
        EXPECT_NE(info.login_name, sysutl_myloginname()) << "a copy";
    }
    ASSERT_EQ(event_info_free(vobh_, &info), TBS_ST_OK);

    stg_area_t area = stg_create_area(256);
    // With a null handle no server is asked, so the call count stays at the one from the first
    // read.
    ASSERT_EQ(event_info_get_curr(nullptr, area, &info), TBS_ST_OK);
    EXPECT_EQ(info.area, area);
    EXPECT_EQ(info.time.tv_sec, 1'800'000'000) << "the local clock without a VOB";
    EXPECT_EQ(vobsvr_calls(kVobsvrGetTime), 1u);
    stg_delete_area(area);
}

TEST_F(EventReads, TheCurrentInfoKeepsItsNamesWhenTheServerTimeFails) {
    // A failing server time call fails the whole read. The names copied before it stay in the
    // record and must still be freed, and the time stays zero.
    control().inject(Fault::status(VOBSVR_PROGRAM, kVobsvrGetTime, TBS_ST_FAILED, 1));
    hvtest::Messages messages;
    vob_event_info_t info{};
    EXPECT_EQ(event_info_get_curr(vobh_, STG_AREA_HEAP, &info), TBS_ST_FAILED);
    EXPECT_EQ(info.area, STG_AREA_HEAP);
    expect_text(info.host_name, sysutl_myhostname());
    EXPECT_EQ(info.time.tv_sec, 0);
    EXPECT_EQ(event_info_free(vobh_, &info), TBS_ST_OK);

    // A null area or a null record is refused even without a handle.
    EXPECT_EQ(event_info_get_curr(nullptr, STG_AREA_NULL, &info), TBS_ST_FAILED);
    EXPECT_EQ(event_info_get_curr(nullptr, STG_AREA_HEAP, nullptr), TBS_ST_FAILED);
}

TEST_F(EventReads, AnEventsObjectAndItsIdentifierTextLeadBackToIt) {
    const tbs_dbid_t event = add_event(root_, VOB_EVKIND_CREATE);
    tbs_dbid_t object = 0;
    tbs_dbid_t second = 0;
    // For an event added on root_, both outputs name root_.
    ASSERT_EQ(event_get_obj(vobh_, event, &object, &second), TBS_ST_OK);
    EXPECT_EQ(object, root_);
    EXPECT_EQ(second, root_);
    EXPECT_EQ(map_db_trans_in_progress(vobh_), 0);
    EXPECT_EQ(event_get_obj(vobh_, 987654, &object, &second), TBS_ST_DBID_NOT_FOUND);
    EXPECT_EQ(map_db_trans_in_progress(vobh_), 0);

    const std::string expected = std::to_string(event);
    char text[32] = "";
    // The size passed counts the terminating null, so the digits plus one is the least that fits;
    // one less is refused further down.
    ASSERT_EQ(event_get_idstr(nullptr, event, expected.size() + 1, text), TBS_ST_OK);
    EXPECT_EQ(text, expected);
    tbs_dbid_t found = 0;
    // The lookup parses the text back and reads the event to prove it exists, ending its
    // transaction.
    ASSERT_EQ(event_lookup_idstr(vobh_, text, 0, &found), TBS_ST_OK);
    EXPECT_EQ(found, event);
    EXPECT_EQ(map_db_trans_in_progress(vobh_), 0);

    hvtest::Messages messages;
    EXPECT_EQ(event_get_idstr(nullptr, event, expected.size(), text), TBS_ST_NAME_TOO_LONG);
    EXPECT_NE(messages.err, "") << "an internal error";
}

// One lookup row: the text, the quiet flag, the status expected, and whether an error message must
// appear.
struct Lookup {
    const char *text;
    int quiet;
    tbs_status_t status;
    bool message;
};

TEST_F(EventReads, IdentifierTextsThatNameNoEvent) {
    // Well-formed numbers that name no event, 0 included, give TBS_ST_NOT_FOUND with no message.
    // Malformed text (letters, trailing junk, a sign, empty, or a number too large such as
    // 4294967297) gives TBS_ST_FAILED with an "Invalid event identifier" message. With quiet set,
    // that becomes a silent TBS_ST_NOT_FOUND.
    const Lookup cases[] = {
        {"0", 0, TBS_ST_NOT_FOUND, false},       {"987654", 0, TBS_ST_NOT_FOUND, false},
        {"abc", 1, TBS_ST_NOT_FOUND, false},     {"abc", 0, TBS_ST_FAILED, true},
        {"12x", 0, TBS_ST_FAILED, true},         {"-3", 0, TBS_ST_FAILED, true},
        {"", 0, TBS_ST_FAILED, true},            {"4294967297", 0, TBS_ST_FAILED, true},
    };
    for (const Lookup &c : cases) {
        SCOPED_TRACE(std::string(c.text) + (c.quiet ? " quiet" : ""));
        hvtest::Messages messages;
        // Seeded with 77 so that each failed lookup must reset the output to zero.
        tbs_dbid_t event = 77;
        EXPECT_EQ(event_lookup_idstr(vobh_, c.text, c.quiet, &event), c.status);
        EXPECT_EQ(event, 0u);
        if (c.message) {
            EXPECT_NE(messages.err.find("Invalid event identifier: \"" + std::string(c.text) + "\"."),
                      std::string::npos)
                << messages.err;
        } else {
            EXPECT_EQ(messages.err, "");
        }
        EXPECT_EQ(map_db_trans_in_progress(vobh_), 0);
    }
}

TEST_F(EventReads, TheDefaultIsReadBackWithoutMillionthsAndStaysItsOwn) {
    vob_event_info_t info{};
    // Before any set there is no default, so the result is TBS_ST_NOT_FOUND.
    EXPECT_EQ(event_info_get_default(nullptr, STG_AREA_HEAP, &info), TBS_ST_NOT_FOUND);

    // The default keeps whole seconds only, so 123456 microseconds read back as zero. An empty
    // full name stays an empty string, distinct from null.
    ASSERT_EQ(event_info_set_default("ann", "dev", "", "hvhost2", timeval{1'600'000'000, 123456}), TBS_ST_OK);
    ASSERT_EQ(event_info_get_default(nullptr, STG_AREA_HEAP, &info), TBS_ST_OK);
    EXPECT_EQ(info.area, STG_AREA_HEAP);
    EXPECT_EQ(info.time.tv_sec, 1'600'000'000);
    EXPECT_EQ(info.time.tv_usec, 0);
    EXPECT_STREQ(info.login_name, "ann");
    EXPECT_STREQ(info.group_name, "dev");
    EXPECT_STREQ(info.full_name, "");
    EXPECT_STREQ(info.host_name, "hvhost2");
    EXPECT_EQ(info.comment, nullptr);
    ASSERT_EQ(event_info_free(nullptr, &info), TBS_ST_OK);

    // Freeing a copy leaves the default whole; the next copy reads the same.
    stg_area_t area = stg_create_area(256);
    // With a default set, event_info_get_def_or_curr returns it rather than the current info.
    ASSERT_EQ(event_info_get_def_or_curr(nullptr, area, &info), TBS_ST_OK);
    EXPECT_EQ(info.area, area);
    EXPECT_STREQ(info.login_name, "ann");
    stg_delete_area(area);

    ASSERT_EQ(event_info_set_default("bob", nullptr, nullptr, nullptr, timeval{5, 0}), TBS_ST_OK);
    ASSERT_EQ(event_info_get_default(nullptr, STG_AREA_HEAP, &info), TBS_ST_OK);
    EXPECT_STREQ(info.login_name, "bob");
    EXPECT_EQ(info.group_name, nullptr) << "setting again replaces the whole default";
    EXPECT_EQ(info.time.tv_sec, 5);
    ASSERT_EQ(event_info_free(nullptr, &info), TBS_ST_OK);

    ASSERT_EQ(event_info_get_def_or_curr(vobh_, STG_AREA_HEAP, &info), TBS_ST_OK) << "the VOB owner may";
    EXPECT_STREQ(info.login_name, "bob");
    ASSERT_EQ(event_info_free(nullptr, &info), TBS_ST_OK);

    hvtest::Messages messages;
    // A default needs a login name. Without one it is refused with an internal error naming the
    // function.
    EXPECT_EQ(event_info_set_default(nullptr, "dev", nullptr, nullptr, timeval{}), TBS_ST_FAILED);
    EXPECT_NE(messages.err.find("event_info_set_default"), std::string::npos) << messages.err;
    EXPECT_EQ(event_info_get_default(nullptr, STG_AREA_NULL, &info), TBS_ST_FAILED);
    EXPECT_EQ(info.login_name, nullptr) << "a failed copy leaves no borrowed strings";

    EXPECT_EQ(event_info_clear_default(), TBS_ST_OK);
    EXPECT_EQ(event_info_get_default(nullptr, STG_AREA_HEAP, &info), TBS_ST_NOT_FOUND);
    // Clearing an absent default again still succeeds.
    EXPECT_EQ(event_info_clear_default(), TBS_ST_OK);
    // With no default, def_or_curr falls back to the current info, taking the local clock because
    // no handle is given.
    ASSERT_EQ(event_info_get_def_or_curr(nullptr, STG_AREA_HEAP, &info), TBS_ST_OK);
    expect_text(info.login_name, sysutl_myloginname());
    EXPECT_EQ(info.time.tv_sec, 1'800'000'000);
    ASSERT_EQ(event_info_free(nullptr, &info), TBS_ST_OK);
}

class LegacyEventReads : public ObjRelTest {
protected:
    std::map<std::string, std::string> switches() const override { return {{"db.feature_level", "6"}}; }
};

TEST_F(LegacyEventReads, TheLookupProvesTheEventWithTheLegacyRead) {
    const tbs_dbid_t event = add_event(root_, VOB_EVKIND_CREATE);
    control().reset_calls();
    tbs_dbid_t found = 0;
    // At level 6 the lookup proves the event with exactly one legacy read and no current read.
    ASSERT_EQ(event_lookup_idstr(vobh_, std::to_string(event).c_str(), 0, &found), TBS_ST_OK);
    EXPECT_EQ(found, event);
    EXPECT_EQ(db_calls(kGetLegacyInfo), 1u);
    EXPECT_EQ(db_calls(kGetInfo), 0u);
    EXPECT_EQ(event_lookup_idstr(vobh_, "987654", 0, &found), TBS_ST_NOT_FOUND);
    EXPECT_EQ(map_db_trans_in_progress(vobh_), 0);
}

}  // namespace
