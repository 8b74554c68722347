// The call frame: failures at the RPC level, bounded hand-over, batch readers, want flags.
#include <cstring>
#include <string>

#include "db_test_support.h"
#include "dbwirelib/db_procs.h"

namespace {

using dbtest::DbStandinTest;
using dbtest::kHost;
using dbtest::Messages;

// Two sessions of one connection on a fresh database.
class Frame : public DbStandinTest {
protected:
    // Two open databases are allowed, so SetUp can open two sessions.
    std::map<std::string, std::string> switches() const override { return {{"db.max_open_dbs", "2"}}; }

    // Two read opens of the same host and path share one connection, which SetUp asserts. Call
    // counts are reset so each test counts only its own calls.
    void SetUp() override {
        DbStandinTest::SetUp();
        ASSERT_EQ(db_open_db(kHost, db_path_.c_str(), DB_INTENT_READ, 9, &first_), DB_OK);
        ASSERT_EQ(db_open_db(kHost, db_path_.c_str(), DB_INTENT_READ, 9, &second_), DB_OK);
        ASSERT_EQ(first_->connection, second_->connection);
        control().reset_calls();
    }

    // Only handles still set are closed. Tests that close a session themselves null it first so it
    // is not closed twice.
    void TearDown() override {
        for (db_db_h_t dbh : {first_, second_}) {
            if (dbh != nullptr) {
                db_close_db(dbh);
            }
        }
        DbStandinTest::TearDown();
    }

    db_db_h_t first_ = nullptr;
    db_db_h_t second_ = nullptr;
};

TEST_F(Frame, ResultsAreHandedOver) {
    vob_gen_num_t gen_num = 0;
    // A fresh database reports generation number 1.
    EXPECT_EQ(db_get_db_gen_num(first_, &gen_num), DB_OK);
    EXPECT_EQ(gen_num, 1u);
    // A nullptr output is accepted, and the call still succeeds.
    EXPECT_EQ(db_get_db_gen_num(first_, nullptr), DB_OK) << "a result nobody wants";

    // The command text is a writable array because u.command takes a non-const pointer.
    char text[] = "hvtool lsvob";
    db_trans_text_t client_text{};
    client_text.kind = DB_TRANS_TEXT_COMMAND;
    client_text.u.command = text;
    db_dbid_t vob_object = 0;
    // flags and type start at 99 so the checks below show the call writes 0 into them.
    vob_object_flags_t flags = 99;
    tbs_oid_t oid{};
    vob_mtype_t mtype = 0;
    db_dbid_t type = 99;
    vob_feature_level_t feature_level = 0;
    EXPECT_EQ(db_start_trans_get_info(first_, DB_INTENT_READ, DB_AREA_MAIN, &client_text, &vob_object, &flags, &oid,
                                      &mtype, &type, &feature_level),
              DB_OK);
    EXPECT_EQ(vob_object, 1u);
    EXPECT_EQ(flags, 0u);
    // The VOB's oid must differ from TBS_OID_NULL.
    EXPECT_NE(std::memcmp(&oid, &TBS_OID_NULL, sizeof oid), 0);
    EXPECT_EQ(mtype, static_cast<vob_mtype_t>(VOB_MTYPE_VOB));
    EXPECT_EQ(type, 0u);
    // The feature level reported is the 9 given to db_open_db in SetUp.
    EXPECT_EQ(feature_level, 9);

    char name[16] = "";
    EXPECT_EQ(db_obj_get_name(first_, 1, sizeof name, name), DB_OK);
    EXPECT_STREQ(name, "vob");
    EXPECT_EQ(db_set_intent(first_, DB_INTENT_WRITE), DB_OK);
}

TEST_F(Frame, WithheldProcedureIsIncompatibleQuietAndLeavesTheConnectionUsable) {
    // The fault affects a single call: the gen-number call after the failing one succeeds on the
    // same connection.
    control().inject(standin::Fault::withhold(DB_PROGRAM, 84, 1));
    Messages messages;
    vob_gen_num_t gen_num = 0;
    // A withheld procedure reads as DB_INCOMPATIBLE, prints nothing and does not mark the
    // connection broken.
    EXPECT_EQ(db_get_db_gen_num(first_, &gen_num), DB_INCOMPATIBLE);
    EXPECT_EQ(messages.err, "");
    EXPECT_FALSE(first_->connection->broken);
    EXPECT_EQ(db_get_db_gen_num(first_, &gen_num), DB_OK);
    EXPECT_EQ(gen_num, 1u);
}

TEST_F(Frame, DroppedConnectionBreaksEveryUserOfItsClient) {
    // A dropped call gives DB_COMM_FAILURE, prints a report naming the call's V3 form and the RPC
    // failure, and marks the connection broken.
    control().inject(standin::Fault::drop(DB_PROGRAM, 84));
    Messages messages;
    vob_gen_num_t gen_num = 0;
    EXPECT_EQ(db_get_db_gen_num(first_, &gen_num), DB_COMM_FAILURE);
    EXPECT_NE(messages.err.find("db_get_db_gen_num_V3: "), std::string::npos) << messages.err;
    EXPECT_NE(messages.err.find("RPC"), std::string::npos) << messages.err;
    // second_ shares this connection, so it is broken too.
    EXPECT_TRUE(first_->connection->broken);

    // A new open makes a new connection; closing the broken sessions sends nothing.
    db_db_h_t third = nullptr;
    // A broken connection is not reused: the new open gets a connection of its own.
    ASSERT_EQ(db_open_db(kHost, db_path_.c_str(), DB_INTENT_READ, 9, &third), DB_OK);
    EXPECT_NE(third->connection, first_->connection);
    EXPECT_EQ(db_close_db(first_), DB_OK);
    EXPECT_EQ(db_close_db(second_), DB_OK);
    first_ = second_ = nullptr;
    // Closing the two broken sessions is not counted in calls(4); closing the live third session
    // raises that count to 1.
    EXPECT_EQ(calls(4), 0u);
    EXPECT_EQ(db_close_db(third), DB_OK);
    EXPECT_EQ(calls(4), 1u);
}

// A dropped transaction start also fails with DB_COMM_FAILURE, but prints nothing.
TEST_F(Frame, DroppedTransactionStartIsNotPrinted) {
    control().inject(standin::Fault::drop(DB_PROGRAM, 322));
    Messages messages;
    db_dbid_t vob_object = 0;
    EXPECT_EQ(db_start_trans_get_info(first_, DB_INTENT_READ, DB_AREA_MAIN, nullptr, &vob_object, nullptr, nullptr,
                                      nullptr, nullptr, nullptr),
              DB_COMM_FAILURE);
    EXPECT_EQ(messages.err, "");
    // The failure is seen through second_, because both sessions share the one connection.
    EXPECT_TRUE(second_->connection->broken);
}

TEST(FrameWithoutClient, ReportsTheNilClientAndIsACommunicationFailure) {
    // A value-initialized connection has no client, so the call cannot be sent.
    db_connection_t connection{};
    db_db_h_rec_t session{&connection, 0};
    vob_gen_num_t gen_num = 42;

    // Without a default client the report goes to perror.
    ASSERT_EQ(dbx::default_client(), nullptr);
    // With no default client the report goes to stderr, so stderr is captured to check its first
    // line.
    testing::internal::CaptureStderr();
    EXPECT_EQ(db_get_db_gen_num(&session, &gen_num), DB_COMM_FAILURE);
    const std::string printed = testing::internal::GetCapturedStderr();
    EXPECT_EQ(printed.find("db_get_db_gen_num:Client Handle=(nil)!"), 0u) << printed;
    // The failed call leaves the output untouched at 42.
    EXPECT_EQ(gen_num, 42u);
    // A nullptr session is a communication failure as well.
    EXPECT_EQ(db_get_db_gen_num(nullptr, &gen_num), DB_COMM_FAILURE);
}

TEST_F(Frame, NilClientIsReportedThroughTheDefaultClient) {
    // Opening a transport makes it the default client, and a nil-client report then goes through
    // it into messages.
    CLIENT *client = dbrpc_open_transport(kHost, 0, 0);
    ASSERT_NE(client, nullptr);
    EXPECT_EQ(dbx::default_client(), client);
    db_connection_t connection{};
    db_db_h_rec_t session{&connection, 0};
    Messages messages;
    EXPECT_EQ(db_get_db_gen_num(&session, nullptr), DB_COMM_FAILURE);
    EXPECT_NE(messages.err.find("db_get_db_gen_num:Client Handle=(nil)!"), std::string::npos) << messages.err;

    // The default client answers the protocol itself.
    ks_uint32_t level = 0;
    // The default client answers the contact call directly; asking for level 10 returns 10.
    EXPECT_EQ(db_server_contact_call_with_connect(10, &level, client), DB_OK);
    EXPECT_EQ(level, 10u);
    // Closing with nullptr clears the default client again.
    dbrpc_close_transport(nullptr);
    EXPECT_EQ(dbx::default_client(), nullptr);
}

TEST_F(Frame, TimeOutChangesReachLaterCalls) {
    // dbrpc_change_timeout returns 1, and the new timeout (20 s, 5 µs) is read back through
    // dbx::call_timeout.
    EXPECT_EQ(dbrpc_change_timeout(nullptr, 20, 5), 1);
    EXPECT_EQ(dbx::call_timeout().tv_sec, 20);
    EXPECT_EQ(dbx::call_timeout().tv_usec, 5);
    EXPECT_EQ(dbrpc_change_retry_timeout(nullptr, 1, 0), 1);
    vob_gen_num_t gen_num = 0;
    // A call made under the changed timeouts still succeeds.
    EXPECT_EQ(db_get_db_gen_num(first_, &gen_num), DB_OK);
    // The call timeout is set to 3600 seconds before the test ends.
    EXPECT_EQ(dbrpc_change_timeout(nullptr, 3600, 0), 1);
}

TEST_F(Frame, RepliesLargerThanTheCallersStorageAreRefused) {
    // Each injected fault makes one reader receive a reply larger than the storage its caller
    // gave.
    control().inject(standin::Fault::oversize(DB_PROGRAM, 16));
    control().inject(standin::Fault::oversize(DB_PROGRAM, 137));
    control().inject(standin::Fault::oversize(DB_PROGRAM, 348));
    Messages messages;

    // The name "vob" does not fit four bytes of which one guard byte stays untouched.
    char name[4] = {'?', '?', '?', '#'};
    // "vob" needs four bytes but only three are given. The call fails with DB_NAME_TOO_LONG and
    // the guard byte at index 3 keeps '#'.
    EXPECT_EQ(db_obj_get_name(first_, 1, 3, name), DB_NAME_TOO_LONG);
    EXPECT_EQ(name[3], '#');
    EXPECT_EQ(messages.err, "") << "a name that does not fit is no internal error";

    // Batch reader asked for 1 entry, answered 4.
    db_dbid_t objects[2] = {0, 0xBEEF};
    int count = -1;
    db_rcursor_h_t cursor = 0;
    // One slot was asked for and more came back. The call fails with DB_ERROR without writing past
    // slot 0, and the report names the function.
    EXPECT_EQ(db_type_next_objs(first_, 0, &cursor, 1, objects, &count), DB_ERROR);
    EXPECT_EQ(objects[1], 0xBEEFu);
    EXPECT_NE(messages.err.find("db_type_next_objs"), std::string::npos) << messages.err;

    // Two oids answered with four dbids.
    tbs_oid_t oids[2] = {};
    db_dbid_t dbids[3] = {0, 0, 0xBEEF};
    messages.err.clear();
    // Four dbids for two oids are refused in the same way: the third slot keeps 0xBEEF.
    EXPECT_EQ(db_obj_oids_to_dbids(first_, oids, 2, dbids, nullptr), DB_ERROR);
    EXPECT_EQ(dbids[2], 0xBEEFu);
    EXPECT_NE(messages.err.find("db_obj_oids_to_dbids"), std::string::npos) << messages.err;

    EXPECT_FALSE(first_->connection->broken) << "a reply that does not fit is no transport failure";
    control().clear_faults();
    // Without faults the server itself refuses a 3-byte buffer with the same status, and 4 bytes
    // fit "vob" with its terminator.
    EXPECT_EQ(db_obj_get_name(first_, 1, 3, name), DB_NAME_TOO_LONG) << "the server's own refusal";
    EXPECT_EQ(db_obj_get_name(first_, 1, 4, name), DB_OK);
    EXPECT_STREQ(name, "vob");
}

TEST_F(Frame, BatchReaderDeliversTheLastBatchWithItsZeroCursor) {
    // The VOB object is the only object of type 0.
    db_dbid_t objects[4] = {};
    int count = -1;
    db_rcursor_h_t cursor = 0;
    // The one matching object fits the four slots, so the data and the zero cursor arrive
    // together.
    EXPECT_EQ(db_type_next_objs(first_, 0, &cursor, 4, objects, &count), DB_OK);
    EXPECT_EQ(cursor, 0u);
    ASSERT_EQ(count, 1);
    EXPECT_EQ(objects[0], 1u);

    count = -1;
    // A type with no objects gives count 0 and a zero cursor rather than an error.
    EXPECT_EQ(db_type_next_objs(first_, 77, &cursor, 4, objects, &count), DB_OK);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(cursor, 0u);

    tbs_oid_t oids[1] = {};
    db_dbid_t dbids[1] = {99};
    int further = -1;
    // An oid with no object maps to dbid 0 with status DB_OK, and further is 0.
    EXPECT_EQ(db_obj_oids_to_dbids(first_, oids, 1, dbids, &further), DB_OK);
    EXPECT_EQ(dbids[0], 0u) << "no object has the null oid";
    EXPECT_EQ(further, 0);
}

TEST_F(Frame, WantFlagsFollowTheOutParameters) {
    const db_dbid_t written_directories[2] = {101, 102};
    char first_name[] = "first.o";
    char second_name[] = "second.o";
    char *written_names[2] = {first_name, second_name};
    ASSERT_EQ(db_start_trans_get_info(first_, DB_INTENT_WRITE, DB_AREA_MAIN, nullptr, nullptr, nullptr, nullptr,
                                      nullptr, nullptr, nullptr),
              DB_OK);
    // Derived object 100 gets two catalogue entries, shared set, then 110, 120 and 130 as
    // location, pool and config record. These are the fields db_do_get_info reads back.
    ASSERT_EQ(db_do_set_info(first_, 100, written_directories, written_names, 2, 1, 110, 120, 130), DB_OK);
    ASSERT_EQ(db_end_trans(first_), DB_OK);

    struct Case {
        bool catalog, shared, location, pool, config_record;
        const char *flags;
    };
    // The journal lists five want flags in the order catalog, shared, location, pool, config
    // record. Each is 1 only when its output pointer is given; the three catalogue pointers go
    // together.
    const Case cases[] = {
        {false, false, false, true, false, "0,0,0,1,0"},
        {true, false, false, false, false, "1,0,0,0,0"},
        {true, true, true, true, true, "1,1,1,1,1"},
        {false, false, false, false, false, "0,0,0,0,0"},
    };
    for (const Case &c : cases) {
        db_dbid_t *directories = nullptr;
        ks_char_ptr_t *names = nullptr;
        int count = -1;
        tbs_boolean_t shared = -1;
        db_dbid_t location = 0;
        db_dbid_t pool = 0;
        db_dbid_t config_record = 0;
        ASSERT_EQ(db_do_get_info(first_, 100, c.catalog ? &directories : nullptr, c.catalog ? &names : nullptr,
                                 c.catalog ? &count : nullptr, c.shared ? &shared : nullptr,
                                 c.location ? &location : nullptr, c.pool ? &pool : nullptr,
                                 c.config_record ? &config_record : nullptr),
                  DB_OK);
        EXPECT_EQ(dbstandin::journal("do_wants"), c.flags);
        // pool is written only when asked for; otherwise it stays at its initial 0.
        EXPECT_EQ(pool, c.pool ? 120u : 0u);
        if (c.catalog) {
            ASSERT_EQ(count, 2);
            ASSERT_NE(directories, nullptr);
            ASSERT_NE(names, nullptr);
            EXPECT_EQ(directories[1], 102u);
            EXPECT_STREQ(names[0], "first.o");
            // The returned arrays belong to the caller and are released with their count.
            EXPECT_EQ(db_do_free_info(first_, directories, names, count), DB_OK);
        }
    }
}

}  // namespace
