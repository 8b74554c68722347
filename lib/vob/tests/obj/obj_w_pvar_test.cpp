// Writes of the process variables of process-layer objects: how a value is stored and
// logged, the test-and-set, the deletion, the event comment of deliver and rebase states, and
// the replay of received entries.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dbwirelib/db_object_procs.h"
#include "dbwirelib/db_procdef_procs.h"
#include "hvtest/messages.h"
#include "obj/obj_rel_fixture.h"
#include "obj/replicated_version_fixture.h"
#include "oplog/received_entry.h"
#include "vobstorlib/event.h"
#include "vobstorlib/obj_rel.h"
#include "vobstorlib/obj_w.h"
#include "vobstorlib/oplog.h"
#include "vobstorlib/vob_obj_w.h"

namespace {

// Builds the event record that the write fixtures pass along: heap area, a fixed time, fixed
// identity strings and an empty comment. The strings are literals cast to char *, so nothing may
// write through them.
vob_event_info_t test_event() {
    vob_event_info_t event{};
    event.area = STG_AREA_HEAP;
    event.time.tv_sec = 1'800'000'000;
    event.login_name = const_cast<char *>("ann");
    event.full_name = const_cast<char *>("Ann");
    event.group_name = const_cast<char *>("dev");
    event.host_name = const_cast<char *>("hvhost1");
    event.comment = const_cast<char *>("");
    return event;
}

// Formats the comment a write of process variable name with value would record, and returns only
// the text before the first NUL.
std::string comment_for(const char *name, const std::string &value) {
    // obj_format_process_var_comment takes the value as char *, so it works on a copy and the
    // caller's string stays as given.
    std::string work = value;
    // The buffer has room for the name and the value plus 257 bytes for the fixed wording. It is
    // zero-filled, so it always ends in a NUL whatever the function writes.
    std::string comment(std::string(name).size() + value.size() + 257, '\0');
    EXPECT_EQ(obj_format_process_var_comment(comment.size(), comment.data(), work.data(), name), TBS_ST_OK);
    // Going through c_str() cuts the string at the first NUL, dropping the unused zero bytes of
    // the buffer.
    return comment.c_str();
}

// The cases show the rewrite: a value is quoted only when the name starts with PFL_DELIVER or
// PFL_REBASE and its state line names a state for that kind. The quoted text starts at the state
// line, with the state replaced by its name, e.g. op_committed becomes deliver_start and
// integact_cleared becomes rebase_complete. Any csid line is dropped. The text ends after the last
// target_stream, bls, bls_created or hvcfg line, or after the state line if none follows. Every
// other case gives the plain one-line comment.
TEST(ObjPvarWriteComment, DeliverAndRebaseStatesAreNamedAndTrimmed) {
    const std::string deliver_value =
        "id=7\nstate=op_committed\nbegin\ntarget_stream=s1\nfoo\nbls=b1\nbls_created=b2\ncsid=99\ntail\n";
    struct Case {
        const char *name;
        std::string value;
        std::string comment;
    };
    const Case cases[] = {
        {"PFL_DELIVER_1", deliver_value,
         "Set process variable named \"PFL_DELIVER_1\" with the value:\ndeliver_start\nbegin\ntarget_stream=s1\n"
         "foo\nbls=b1\nbls_created=b2\n"},
        // The replacement shortens the state line: the cut still ends at its newline.
        {"PFL_DELIVER_2", "state=integarc_drawn\nnext line\n",
         "Set process variable named \"PFL_DELIVER_2\" with the value:\ndeliver_complete\n"},
        // The change-set line before the cut moves the cut up with the text.
        {"PFL_REBASE_1", "state=integact_cleared\ncsid=1\ntarget_stream=s\nafter\n",
         "Set process variable named \"PFL_REBASE_1\" with the value:\nrebase_complete\ntarget_stream=s\n"},
        {"PFL_DELIVER_3", "state=stream_posted\nhvcfg=x\nmore\n",
         "Set process variable named \"PFL_DELIVER_3\" with the value:\ndeliver_posted\nhvcfg=x\n"},
        {"PFL_REBASE_2", "state=stream_posted\n", "Set process variable named \"PFL_REBASE_2\".\n"},
        {"PFL_DELIVER_4", "no state here", "Set process variable named \"PFL_DELIVER_4\".\n"},
        {"owner", "state=op_committed", "Set process variable named \"owner\".\n"},
    };
    // The case's name is streamed with the failure so a mismatch shows which case broke.
    for (const Case &c : cases) EXPECT_EQ(comment_for(c.name, c.value), c.comment) << c.name;

    // Sixteen bytes cannot hold even the fixed wording and the name, so the call fails with
    // TBS_ST_NAME_TOO_LONG.
    char small[16];
    // A fresh copy again, since the value is passed as writable char *.
    std::string work = deliver_value;
    EXPECT_EQ(obj_format_process_var_comment(sizeof small, small, work.data(), "PFL_DELIVER"), TBS_ST_NAME_TOO_LONG);
}

// A stream object "s1" mastered here in a replicated VOB.
class ObjPvarWrite : public vobtest::ObjRelTest {
protected:
    // Replication is on so that writes made with logging reach the operation log the tests read
    // back.
    vobtest::VobOptions vob_options() const override {
        vobtest::VobOptions options = vobtest::ObjRelTest::vob_options();
        options.replicated = true;
        return options;
    }
    // Runs privileged and makes the local replica the master of s1. The calls recorded during
    // setup are then cleared, so counts in the tests start at zero.
    void SetUp() override {
        vobtest::ObjRelTest::SetUp();
        credutl_set_privileged_override(1);
        stream_ = add_object(VOB_MTYPE_STREAM, "s1");
        tbs_dbid_t local = 0;
        ASSERT_EQ(map_get_wk_obj(vobh_, MAP_WKOBJ_LOCAL_REPLICA, &local), TBS_ST_OK);
        write([&](db_db_h_t token) { ASSERT_EQ(db_obj_set_master(token, stream_, local), DB_OK); });
        event_ = test_event();
        control().reset_calls();
    }
    void TearDown() override {
        // -1 lifts the privileged override set in SetUp before the base fixture is torn down.
        credutl_set_privileged_override(-1);
        vobtest::ObjRelTest::TearDown();
    }
    // A failed read becomes "<status>" so it compares as a string. For example, a name never set,
    // or deleted, reads as "<1002>".
    std::string value_of(const char *name) {
        char *text = nullptr;
        const tbs_status_t status = obj_get_process_var(vobh_, stream_, name, STG_AREA_HEAP, &text);
        std::string value = status == TBS_ST_OK ? text : "<" + std::to_string(status) + ">";
        // Frees only when the read handed back text; the text is copied into value first.
        if (text != nullptr) obj_free_process_var(vobh_, text);
        return value;
    }
    // Decodes the entries of this replica's operation log in order.
    std::vector<oplogtest::ReceivedEntry> log() {
        std::vector<oplogtest::ReceivedEntry> entries;
        oplogtest::read_log(host_, replica(), &entries);
        return entries;
    }

    tbs_dbid_t stream_ = 0;
    vob_event_info_t event_{};
};

TEST_F(ObjPvarWrite, ASelectorIsStoredAsAReferenceAndLoggedAsGiven) {
    // The last argument decides logging: "target" is written with 1 and "note" with 0, so only the
    // first is logged.
    ASSERT_EQ(vob_obj_set_process_var(vobh_, stream_, "target", "stream:s1@\\pvob", &event_, 1), TBS_ST_OK);
    ASSERT_EQ(vob_obj_set_process_var(vobh_, stream_, "note", "just text", &event_, 0), TBS_ST_OK);
    EXPECT_EQ(value_of("target"), "stream:s1@\\pvob") << "a reference reads as kind:name";
    EXPECT_EQ(value_of("note"), "just text");

    const std::vector<oplogtest::ReceivedEntry> entries = log();
    ASSERT_EQ(entries.size(), 1u) << "only the logged set";
    // Decoding fills body and allocates decoded; oplog_decode_free releases it only after the name
    // and value strings have been compared.
    vob_oplog_data_t body{};
    vob_oplog_data_t *decoded = nullptr;
    ASSERT_EQ(oplog_decode_data(entries[0].body.data(), static_cast<u_int>(entries[0].body.size()), &body, &decoded),
              TBS_ST_OK);
    EXPECT_EQ(body.op, VOB_OPLOG_OP_SETPVAR);
    EXPECT_STREQ(body.body.setpvar.name_p, "target");
    EXPECT_STREQ(body.body.setpvar.value_p, "stream:s1@\\pvob");
    oplog_decode_free(&decoded);

    // Captures the error output of the refused call below.
    hvtest::Messages messages;
    // root_ is not of a process kind, so the lower-level call refuses it with TBS_ST_FAILED.
    EXPECT_EQ(obj_set_process_var(vobh_, root_, "x", "y", &event_, nullptr, 0), TBS_ST_FAILED) << "not a process kind";
}

TEST_F(ObjPvarWrite, TestAndSetNeedsTheExpectedValueOrAbsence) {
    struct Case {
        const char *expected;
        const char *new_value;
        tbs_status_t status;
        const char *after;
    };
    // The cases run in order on one variable. An expected value fails while the variable is
    // absent, and nullptr demands absence, so it succeeds once and then fails. "One" fails because
    // the comparison is case-sensitive. A refused call leaves the value as it was.
    const Case cases[] = {
        {"one", "two", TBS_ST_1087, "<1002>"},
        {nullptr, "one", TBS_ST_OK, "one"},
        {nullptr, "two", TBS_ST_1087, "one"},
        {"One", "two", TBS_ST_1087, "one"},
        {"one", "two", TBS_ST_OK, "two"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(vob_obj_test_and_set_process_var(vobh_, stream_, "state", c.expected, c.new_value, &event_), c.status)
            << (c.expected != nullptr ? c.expected : "(null)") << " -> " << c.new_value;
        EXPECT_EQ(value_of("state"), c.after);
        // Whether the call succeeded or was refused, no transaction is left open afterwards.
        EXPECT_FALSE(map_db_trans_in_progress(vobh_));
    }
}

TEST_F(ObjPvarWrite, ALongNameIsDeletedWithItsComment) {
    const std::string name(1000, 'n');
    // The 1000-character name is written with logging, then deleted with logging.
    ASSERT_EQ(vob_obj_set_process_var(vobh_, stream_, name.c_str(), "v", &event_, 1), TBS_ST_OK);
    ASSERT_EQ(vob_obj_delete_process_var(vobh_, stream_, name.c_str(), &event_, 1), TBS_ST_OK);
    EXPECT_EQ(value_of(name.c_str()), "<1002>");
    vob_event_info_t info{};
    tbs_dbid_t found = 0;
    // The deletion leaves a metadata event on the stream that the lookup finds. Its strings are
    // released with event_info_free.
    ASSERT_EQ(obj_find_md_event(vobh_, stream_, 73, 0, STG_AREA_HEAP, &found, &info), TBS_ST_OK);
    event_info_free(vobh_, &info);
    const std::vector<oplogtest::ReceivedEntry> entries = log();
    // Both writes were logged, so the log holds the set and then the deletion.
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[1].op, VOB_OPLOG_OP_DELPVAR);
}

// A stream under one oid in the original and the second replica.
class ObjPvarWriteReplay : public vobtest::ReplicatedVersion {
protected:
    // s1 is created straight in replica(1)'s database under a fresh oid and mastered by
    // replica(0). Variable "gone" is already set, so a received deletion has something to remove.
    void SetUp() override {
        ReplicatedVersion::SetUp();
        tbs_uuid_t uuid{};
        tbs_uuid_gen(&uuid);
        tbs_uuid_to_oid(&uuid, &stream_oid_);
        ASSERT_NO_FATAL_FAILURE(in_database(replica(1), [&](db_db_h_t dbh) {
            db_dbid_t original = 0;
            ASSERT_EQ(db_obj_create(dbh, &stream_oid_, VOB_MTYPE_STREAM, "s1", 0, 0, nullptr, &stream_), DB_OK);
            ASSERT_EQ(db_obj_oid_to_dbid(dbh, &replica(0).replica_oid, &original), DB_OK);
            ASSERT_EQ(db_obj_set_master(dbh, stream_, original), DB_OK);
            ASSERT_EQ(db_process_set_var(dbh, stream_, "gone", 1, 0, "v"), DB_OK);
        }));
    }
    // Encodes body as an entry from replica(0) with oplog id id. It is replayed at the second
    // replica between replay_at_second and end_replay.
    void replay(vob_oplog_data_t &body, vob_oplog_id_t id) {
        char *bytes = nullptr;
        u_int length = 0;
        XDR *stream = nullptr;
        ASSERT_EQ(oplog_encode_data(&body, &bytes, &length, &stream), TBS_ST_OK);
        oplogtest::ReceivedEntry sent;
        sent.op = body.op;
        sent.replica_oid = replica(0).replica_oid;
        sent.oplog_id = id;
        // The encoded bytes are copied into the entry before oplog_encode_free releases the
        // encoding.
        sent.body.assign(bytes, length);
        oplog_encode_free(&stream);
        ASSERT_NO_FATAL_FAILURE(replay_at_second(sent));
        EXPECT_EQ(vob_oplog_replay_entry(second_, const_cast<vob_oplog_entry_t *>(sent.entry()), nullptr, nullptr),
                  TBS_ST_OK);
        ASSERT_NO_FATAL_FAILURE(end_replay());
    }
    // Same as value_of, but read through the second replica's handle.
    std::string value_at_second(const char *name) {
        char *text = nullptr;
        const tbs_status_t status = obj_get_process_var(second_, stream_, name, STG_AREA_HEAP, &text);
        std::string value = status == TBS_ST_OK ? text : "<" + std::to_string(status) + ">";
        if (text != nullptr) obj_free_process_var(second_, text);
        return value;
    }

    tbs_oid_t stream_oid_{};
    tbs_dbid_t stream_ = 0;
};

TEST_F(ObjPvarWriteReplay, ReceivedSetsAndDeletesApply) {
    vob_oplog_data_t set{};
    set.op = VOB_OPLOG_OP_SETPVAR;
    set.body.setpvar = {stream_oid_, const_cast<char *>("target"), const_cast<char *>("stream:s1")};
    // The entries get ids 1 and then 2, in the order replica(0) would have logged them.
    ASSERT_NO_FATAL_FAILURE(replay(set, 1));
    EXPECT_EQ(value_at_second("target"), "stream:s1");
    vob_oplog_data_t removal{};
    removal.op = VOB_OPLOG_OP_DELPVAR;
    removal.body.delpvar = {stream_oid_, const_cast<char *>("gone")};
    ASSERT_NO_FATAL_FAILURE(replay(removal, 2));
    EXPECT_EQ(value_at_second("gone"), "<1002>");
    std::vector<oplogtest::ReceivedEntry> kept;
    ASSERT_NO_FATAL_FAILURE(oplogtest::read_log(host_, replica(1), &kept));
    // The second replica's log keeps both received entries.
    EXPECT_EQ(kept.size(), 2u);
}

}  // namespace
