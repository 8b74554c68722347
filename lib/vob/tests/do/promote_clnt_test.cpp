// The promote-server client against the promote stand-in: finding and contacting the server
// of a view, its retries and refusals, the copy of a DO's data, and the server's exit.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "hvtest/messages.h"
#include "standin/journal.h"
#include "vob_standin_test.h"
#include "vobstorlib/do.h"

namespace {

using standin::Fault;
using ::testing::HasSubstr;
using ::testing::Not;

// The view storage path handed to the broker for view_; the messages checked below quote it as
// hvhost1:/views/built.vws.
constexpr const char *kViewStg = "/views/built.vws";

// Each test gets a fresh view uuid with a promote server registered for it at kViewStg, so
// get_handle finds that server unless a test asks for another view.
class PromoteClient : public vobtest::VobStandinTest {
protected:
    standin::StandinOptions standin_options() const override {
        standin::StandinOptions options = VobStandinTest::standin_options();
        options.programs.push_back("promote");
        return options;
    }
    void SetUp() override {
        VobStandinTest::SetUp();
        tbs_uuid_gen(&view_);
        // The server name registered here is the one whose journal counters() reads.
        control().register_server(PROMOTE_PROGRAM, view_, kViewStg, "promote_server");
    }
    void TearDown() override {
        (void)promote_free_handle(handle_);
        VobStandinTest::TearDown();
    }

    // Always asks for view_ at kViewStg on hvhost1, which is the host every expected message
    // names.
    tbs_status_t get_handle() { return promote_get_handle("hvhost1", &view_, kViewStg, &handle_); }
    // The call counters the server received, in order.
    static std::string counters() { return standin::read_journal("promote_server", "counters"); }
    // Counts only the contact calls received since the last reset_calls.
    u_int contacts() { return control().calls(PROMOTE_PROGRAM, PROMOTE_PROC_contact); }
    // A file of text at path below the home, made with its directories; its full path.
    std::string file(const std::string &path, const std::string &text) {
        // The parent directories are made first so the stream can open, and the temporary stream
        // closes at the end of the statement, so the text is on disk before the path is returned.
        const std::string full = standins().home() + "/" + path;
        std::filesystem::create_directories(std::filesystem::path(full).parent_path());
        std::ofstream(full, std::ios::binary) << text;
        return full;
    }

    tbs_uuid_t view_{};
    promote_h_t *handle_ = nullptr;
};

// Three reset contacts and an answered fourth make four contact calls, and exit is a fifth, so the
// journal holds the counters 0 to 4.
TEST_F(PromoteClient, AServerThatResetsThreeContactsAnswersTheFourthAndCountsEveryCall) {
    control().set_personality("promote.unanswered", "3");
    hvtest::Messages messages;
    ASSERT_EQ(get_handle(), TBS_ST_OK);
    ASSERT_NE(handle_, nullptr);
    EXPECT_EQ(contacts(), 4u);
    EXPECT_EQ(handle_->timeout_seconds, 3600);
    EXPECT_STREQ(handle_->host, "hvhost1");
    EXPECT_EQ(messages.err, "");
    EXPECT_EQ(promote_exit(handle_), TBS_ST_OK);
    EXPECT_EQ(counters(), "0 1 2 3 4") << "a fresh handle starts at 0, retries included";
}

// With four contacts unanswered the client stops after the fourth and reports a timeout, not the
// contact-failure message.
TEST_F(PromoteClient, FourUnansweredContactsGiveUpWithTheTimeOutMessages) {
    control().set_personality("promote.unanswered", "4");
    hvtest::Messages messages;
    EXPECT_EQ(get_handle(), TBS_ST_FAILED);
    EXPECT_EQ(handle_, nullptr);
    EXPECT_EQ(contacts(), 4u);
    EXPECT_THAT(messages.err,
                HasSubstr("Timed out trying to start promote_server for view hvhost1:/views/built.vws\n"));
    EXPECT_THAT(messages.err, HasSubstr("See locd or promote error logs on host hvhost1\n"));
    EXPECT_THAT(messages.err, Not(HasSubstr("Unable to contact promote svr")));
}

TEST_F(PromoteClient, ARefusedContactIsReportedOnceWithItsStatus) {
    struct Case {
        const char *name;
        const char *key;
        const char *value;
        tbs_status_t status;
        const char *message;  // besides "Unable to contact promote svr"
    };
    // Each case sets one personality that makes the single contact refuse; calls are reset first
    // so contacts() counts only that case.
    const Case cases[] = {
        {"version 3", "promote.version", "3", TBS_ST_VERSION_MISMATCH, ""},
        {"version 5", "promote.version", "5", TBS_ST_VERSION_MISMATCH, ""},
        {"another view", "promote.wrong_view", "1", TBS_ST_FAILED, "Connected to wrong view_server '"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        control().reset_calls();
        control().set_personality(c.key, c.value);
        hvtest::Messages messages;
        EXPECT_EQ(get_handle(), c.status);
        EXPECT_EQ(handle_, nullptr);
        EXPECT_EQ(contacts(), 1u) << "not retried";
        EXPECT_THAT(messages.err, HasSubstr("Unable to contact promote svr hvhost1:/views/built.vws\n"));
        EXPECT_THAT(messages.err, HasSubstr(c.message));
        // The message names the view from the server's reply, so the uuid that was asked for must
        // not appear in it.
        char own[TBS_ID_STR_SIZE];
        EXPECT_THAT(messages.err, Not(HasSubstr(tbs_uuid_to_str(&view_, own)))) << "the reply's view is named";
        // Both personalities go back to the values under which a contact is accepted, so the next
        // case changes only its own.
        control().set_personality("promote.version", "4");
        control().set_personality("promote.wrong_view", "0");
    }
}

TEST_F(PromoteClient, AServerStatusOrAFailedContactCallIsNotRetried) {
    // A status returned by the server ends the attempt at once with that status.
    control().inject(Fault::status(PROMOTE_PROGRAM, PROMOTE_PROC_contact, TBS_ST_NO_PERMISSION, 1));
    hvtest::Messages refused;
    EXPECT_EQ(get_handle(), TBS_ST_NO_PERMISSION);
    EXPECT_THAT(refused.err, HasSubstr("Unable to contact promote svr hvhost1:/views/built.vws\n"));

    control().reset_calls();
    // A withheld reply makes the RPC call itself fail; that also stops after one contact, with
    // TBS_ST_FAILED.
    control().inject(Fault::withhold(PROMOTE_PROGRAM, PROMOTE_PROC_contact));
    hvtest::Messages failed;
    EXPECT_EQ(get_handle(), TBS_ST_FAILED);
    EXPECT_EQ(contacts(), 1u);
    EXPECT_THAT(failed.err, HasSubstr("promote_contact call failed"));
    EXPECT_THAT(failed.err, HasSubstr("Unable to contact promote svr hvhost1:/views/built.vws\n"));
}

// A view nobody registered gets TBS_ST_NOT_FOUND with nothing on stderr; a null host is refused
// with TBS_ST_INVALID_ARG.
TEST_F(PromoteClient, AViewWithoutAServerIsTheBrokersAnswerWithoutAMessage) {
    tbs_uuid_t other{};
    tbs_uuid_gen(&other);
    hvtest::Messages messages;
    EXPECT_EQ(promote_get_handle("hvhost1", &other, kViewStg, &handle_), TBS_ST_NOT_FOUND);
    EXPECT_EQ(handle_, nullptr);
    EXPECT_EQ(messages.err, "");
    EXPECT_EQ(promote_get_handle(nullptr, &view_, kViewStg, &handle_), TBS_ST_INVALID_ARG);
}

TEST_F(PromoteClient, ACopyWritesTheDestinationOrReportsTheServersStatus) {
    // The source stands in for a DO's data in the view's storage; dest is created empty where the
    // backslash pathname used below lands under vob_stg.
    const std::string source = file("view_server/vobstore/r/7", "derived bytes");
    const std::string vob_stg = standins().home() + "/vobs/test.vbs";
    const std::string dest = file("vobs/test.vbs/d/ddft/tmp_7", "");
    tbs_uuid_t replica{};
    tbs_uuid_gen(&replica);
    ASSERT_EQ(get_handle(), TBS_ST_OK);

    hvtest::Messages messages;
    // The pathname is relative to vob_stg and uses backslashes, so d\ddft\tmp_7 names dest, which
    // must then hold the source's bytes.
    EXPECT_EQ(promote_copy_do(handle_, source.c_str(), "hvhost1", vob_stg.c_str(), &replica, "d\\ddft\\tmp_7"),
              TBS_ST_OK);
    std::ifstream copied(dest, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(copied), {}), "derived bytes");
    EXPECT_EQ(messages.err, "");

    // The server refuses: its status after message 35; a pathname that climbs out is refused.
    control().set_personality("promote.copy_status", "1052");
    // The status the server is set to return comes back from the client as TBS_ST_NO_SUCH_FILE,
    // with a message pointing at the promote log on the host.
    EXPECT_EQ(promote_copy_do(handle_, source.c_str(), "hvhost1", vob_stg.c_str(), &replica, "d\\ddft\\tmp_7"),
              TBS_ST_NO_SUCH_FILE);
    EXPECT_THAT(messages.err, HasSubstr("Promote server operation \"copy DO\" failed.\n"));
    EXPECT_THAT(messages.err, HasSubstr("promote_log on host \"hvhost1\"\n"));
    // Resets the server's copy status so the next refusal can only come from the pathname.
    control().set_personality("promote.copy_status", "0");
    // The two leading .. components would climb out of vob_stg, so the copy is refused with
    // TBS_ST_INVALID_ARG.
    EXPECT_EQ(promote_copy_do(handle_, source.c_str(), "hvhost1", vob_stg.c_str(), &replica, "..\\..\\x"),
              TBS_ST_INVALID_ARG);

    // The call itself fails: 1004 with the RPC error.
    control().inject(Fault::withhold(PROMOTE_PROGRAM, PROMOTE_PROC_copy_do));
    // Withholding the copy reply gives TBS_ST_COMM_FAILURE and an RPC-failure message; withholding
    // the exit reply gives the same status for promote_exit.
    hvtest::Messages failed;
    EXPECT_EQ(promote_copy_do(handle_, source.c_str(), "hvhost1", vob_stg.c_str(), &replica, "d\\ddft\\tmp_7"),
              TBS_ST_COMM_FAILURE);
    EXPECT_THAT(failed.err, HasSubstr("promote_copy_do call failed"));
    control().inject(Fault::withhold(PROMOTE_PROGRAM, PROMOTE_PROC_exit));
    EXPECT_EQ(promote_exit(handle_), TBS_ST_COMM_FAILURE);
}

}  // namespace
