// The admission of received entries and the append of log entries that every loggable write
// shares, driven through a write that changes nothing but the log: entries written at the
// original replica are read from its log and replayed at the second one.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hvtest/messages.h"
#include "oplog/oplog_internal.h"
#include "received_entry.h"
#include "two_replicas.h"
#include "vobstorlib/map_mode.h"
#include "vobstorlib/oplog.h"
#include "vobstorlib/replica.h"
#include "write_frame.h"

namespace {

constexpr vob_read::Module kModule{"vob/test", __FILE__};

// A loggable write whose only change is its entry, a deletion body naming subject. Replaying,
// *seen is the subject of the received body.
tbs_status_t log_only_write(vob_vob_h_t vobh, const tbs_oid_t &subject, const vob_oplog_entry_t *entry,
                            tbs_oid_t *seen = nullptr) {
    vob_write::LoggedWrite write(vobh, kModule, "log_only_write", entry);
    if (const tbs_status_t status = write.start(); status != TBS_ST_OK) return status;
    vob_oplog_data_t body{};
    body.op = VOB_OPLOG_OP_RMDOMAIN;
    body.body.rmdomain.domain_oid = subject;
    if (write.replaying()) {
        if (const tbs_status_t status = write.admit(); status != TBS_ST_OK) return write.fail(status, __LINE__);
        if (seen != nullptr) *seen = write.body().body.rmdomain.domain_oid;
    }
    if (const tbs_status_t status = write.append(body, 0); status != TBS_ST_OK) return write.fail(status, __LINE__);
    return write.end();
}

tbs_oid_t oid(unsigned char fill) {
    tbs_oid_t value{};
    for (auto &byte : value.bytes) byte = fill;
    return value;
}

class OplogFrameTest : public oplogtest::TwoReplicaTest {
protected:
    vobtest::VobOptions vob_options() const override {
        vobtest::VobOptions options = oplogtest::TwoReplicaTest::vob_options();
        options.third_replica = true;
        return options;
    }

    void SetUp() override {
        oplogtest::TwoReplicaTest::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_EQ(map_obj_oid_to_dbid(second_, &replica(0).replica_oid, &origin_), TBS_ST_OK);
        ASSERT_EQ(map_obj_oid_to_dbid(second_, &replica(2).replica_oid, &exporter_), TBS_ST_OK);
        ASSERT_EQ(map_get_wk_obj(second_, MAP_WKOBJ_LOCAL_REPLICA, &local_), TBS_ST_OK);
    }

    std::uint32_t appends() { return control().calls(DB_PROGRAM, 230); }

    // One entry written at the original replica about subject, as its log sends it.
    void entry_from_original(const tbs_oid_t &subject, oplogtest::ReceivedEntry *out) {
        ASSERT_EQ(log_only_write(original_, subject, nullptr), TBS_ST_OK);
        std::vector<oplogtest::ReceivedEntry> log;
        ASSERT_NO_FATAL_FAILURE(oplogtest::read_log(host_, replica(0), &log));
        ASSERT_FALSE(log.empty());
        *out = log.back();
    }

    // The second replica replays what the third one exports.
    void replay_mode() { ASSERT_EQ(map_set_replay(second_, 1, &replica(2).replica_oid), TBS_ST_OK); }

    // The id the second replica's database holds for the origin in row's epoch row (0 for
    // none).
    vob_oplog_id_t recorded(tbs_dbid_t row) { return oplogtest::recorded_id(host_, replica(1), row, origin_); }

    void record(vob_oplog_id_t id) {
        const vob_epoch_row_entry_t entry{origin_, id};
        ASSERT_EQ(replica_set_epoch_row_entry(second_, local_, &entry, 0), TBS_ST_OK);
    }

    tbs_dbid_t origin_ = 0;    // the original replica, at the second one
    tbs_dbid_t exporter_ = 0;  // the third replica, at the second one
    tbs_dbid_t local_ = 0;     // the second replica itself
};

TEST_F(OplogFrameTest, AFreshWriteAppendsOneEntryFromTheLocalReplicaNumberedByTheServer) {
    oplogtest::ReceivedEntry sent;
    ASSERT_NO_FATAL_FAILURE(entry_from_original(oid(0x21), &sent));
    EXPECT_EQ(appends(), 1u);
    EXPECT_EQ(sent.op, VOB_OPLOG_OP_RMDOMAIN);
    EXPECT_TRUE(tbs_oid_eq(&sent.replica_oid, &replica(0).replica_oid));
    EXPECT_EQ(sent.oplog_id, 1u);
    vob_oplog_data_t body{};
    vob_oplog_data_t *decoded = nullptr;
    ASSERT_EQ(oplog_decode_data(sent.body.data(), static_cast<u_int>(sent.body.size()), &body, &decoded), TBS_ST_OK);
    const tbs_oid_t subject = oid(0x21);
    EXPECT_TRUE(tbs_oid_eq(&body.body.rmdomain.domain_oid, &subject));
    oplog_decode_free(&decoded);
}

TEST_F(OplogFrameTest, AReplayedEntryAppliesOnceAndAdvancesTheLocalExportingAndOriginRows) {
    oplogtest::ReceivedEntry sent;
    ASSERT_NO_FATAL_FAILURE(entry_from_original(oid(0x22), &sent));
    ASSERT_NO_FATAL_FAILURE(record(4));
    ASSERT_NO_FATAL_FAILURE(replay_mode());
    sent.oplog_id = 5;
    control().reset_calls();
    tbs_oid_t seen{};
    ASSERT_EQ(log_only_write(second_, oid(0), sent.entry(), &seen), TBS_ST_OK);
    const tbs_oid_t subject = oid(0x22);
    EXPECT_TRUE(tbs_oid_eq(&seen, &subject));
    EXPECT_EQ(appends(), 1u);
    EXPECT_EQ(recorded(local_), 5u);
    EXPECT_EQ(recorded(exporter_), 5u);
    EXPECT_EQ(recorded(origin_), 5u);
    // The entry is stored as received: origin, id, time and body.
    std::vector<oplogtest::ReceivedEntry> log;
    ASSERT_NO_FATAL_FAILURE(oplogtest::read_log(host_, replica(1), &log));
    ASSERT_EQ(log.size(), 1u);
    EXPECT_TRUE(tbs_oid_eq(&log[0].replica_oid, &replica(0).replica_oid));
    EXPECT_EQ(log[0].oplog_id, 5u);
    EXPECT_EQ(log[0].op_time, sent.op_time);
    EXPECT_EQ(log[0].body, sent.body);

    // Again: already applied, nothing appended.
    control().reset_calls();
    EXPECT_EQ(log_only_write(second_, oid(0), sent.entry()), TBS_ST_OPLOG_APPLIED);
    EXPECT_EQ(appends(), 0u);
}

TEST_F(OplogFrameTest, AdmissionRefusesGapsAndUnknownOrigins) {
    oplogtest::ReceivedEntry sent;
    ASSERT_NO_FATAL_FAILURE(entry_from_original(oid(0x23), &sent));
    ASSERT_NO_FATAL_FAILURE(record(5));
    ASSERT_NO_FATAL_FAILURE(replay_mode());
    control().reset_calls();
    {
        hvtest::Messages messages;
        sent.oplog_id = 7;
        EXPECT_EQ(log_only_write(second_, oid(0), sent.entry()), TBS_ST_FAILED);
        EXPECT_NE(messages.err.find("Nonsequential oplog ids detected: expected this oplog id to be 6."),
                  std::string::npos)
            << messages.err;
        EXPECT_NE(messages.err.find("The previous oplog id from the replica is 5."), std::string::npos)
            << messages.err;
    }
    {
        hvtest::Messages messages;
        sent.oplog_id = 6;
        sent.replica_oid = oid(0x99);
        EXPECT_EQ(log_only_write(second_, oid(0), sent.entry()), TBS_ST_OPLOG_NO_REPLICA);
        tbs_oid_t missing{};
        oplog_get_missing_oid(&missing);
        EXPECT_TRUE(tbs_oid_eq(&missing, &sent.replica_oid));
        EXPECT_EQ(messages.err, "");
    }
    EXPECT_EQ(appends(), 0u);
    EXPECT_EQ(recorded(local_), 5u);
}

// The id 0xFFFFFFFF passes the sequence test but is never recorded, so the origin's next
// regular entry still applies.
TEST_F(OplogFrameTest, TheReservedIdAppliesWithoutBeingRecorded) {
    oplogtest::ReceivedEntry sent;
    ASSERT_NO_FATAL_FAILURE(entry_from_original(oid(0x24), &sent));
    ASSERT_NO_FATAL_FAILURE(record(5));
    ASSERT_NO_FATAL_FAILURE(replay_mode());
    sent.oplog_id = VOB_OPLOG_ID_RESERVED;
    EXPECT_EQ(log_only_write(second_, oid(0), sent.entry()), TBS_ST_OK);
    EXPECT_EQ(recorded(local_), 5u);
    EXPECT_EQ(recorded(exporter_), 0u);
    EXPECT_EQ(recorded(origin_), 0u);
    sent.oplog_id = 6;
    EXPECT_EQ(log_only_write(second_, oid(0), sent.entry()), TBS_ST_OK);
    EXPECT_EQ(recorded(local_), 6u);
    EXPECT_EQ(recorded(exporter_), 6u);
    EXPECT_EQ(recorded(origin_), 6u);
}

// A relocation entry (id 0) is applied and appended, and no epoch row changes.
TEST_F(OplogFrameTest, AnEntryWithoutAnIdLeavesTheEpochRowsAlone) {
    oplogtest::ReceivedEntry sent;
    ASSERT_NO_FATAL_FAILURE(entry_from_original(oid(0x25), &sent));
    ASSERT_NO_FATAL_FAILURE(record(5));
    ASSERT_NO_FATAL_FAILURE(replay_mode());
    sent.oplog_id = 0;
    control().reset_calls();
    EXPECT_EQ(log_only_write(second_, oid(0), sent.entry()), TBS_ST_OK);
    EXPECT_EQ(appends(), 1u);
    EXPECT_EQ(recorded(local_), 5u);
    EXPECT_EQ(recorded(exporter_), 0u);
}

TEST_F(OplogFrameTest, NewEntriesDuringReplayFollowTheReplayRule) {
    tbs_dbid_t local = 0;
    {
        hvtest::Messages messages;
        // Not replaying, or with an entry: refused as an internal error.
        EXPECT_EQ(oplog_ok_to_store_new_entry(second_, 57, nullptr, &local), TBS_ST_FAILED);
        ASSERT_NO_FATAL_FAILURE(replay_mode());
        oplogtest::ReceivedEntry sent;
        EXPECT_EQ(oplog_ok_to_store_new_entry(second_, 57, sent.entry(), &local), TBS_ST_FAILED);
        EXPECT_NE(messages.err, "");
    }
    EXPECT_EQ(oplog_ok_to_store_new_entry(second_, 57, nullptr, &local), TBS_ST_OK);
    EXPECT_EQ(local, local_);
    {
        hvtest::Messages messages;
        EXPECT_EQ(oplog_ok_to_store_new_entry(second_, VOB_OPLOG_OP_RMDOMAIN, nullptr, &local), TBS_ST_FAILED);
        EXPECT_NE(messages.err.find("Can not store a _new_ oplog entry during replay."), std::string::npos)
            << messages.err;
        EXPECT_NE(messages.err.find("New operation is \"rmdomain\"."), std::string::npos) << messages.err;
        // A fresh write made while the handle replays is refused the same way: nothing appended.
        control().reset_calls();
        EXPECT_EQ(log_only_write(second_, oid(0x26), nullptr), TBS_ST_FAILED);
        EXPECT_EQ(appends(), 0u);
    }
    ASSERT_EQ(map_set_repair(second_, 1, &replica(2).replica_oid), TBS_ST_OK);
    EXPECT_EQ(oplog_ok_to_store_new_entry(second_, VOB_OPLOG_OP_RMDOMAIN, nullptr, &local), TBS_ST_OK);
}

class OplogFrameUnreplicatedTest : public vobtest::VobStandinTest {};

TEST_F(OplogFrameUnreplicatedTest, AnUnreplicatedVobLogsNothing) {
    vob_vob_h_t &vobh = keep();
    ASSERT_EQ(map_vobtag_to_vobh("/vobs/test", 0, &vobh), TBS_ST_OK);
    EXPECT_EQ(log_only_write(vobh, oid(0x27), nullptr), TBS_ST_OK);
    EXPECT_EQ(control().calls(DB_PROGRAM, 230), 0u);
}

class OplogFrameLevelOneTest : public OplogFrameTest {
protected:
    std::map<std::string, std::string> switches() const override { return {{"db.feature_level", "1"}}; }
};

TEST_F(OplogFrameLevelOneTest, ALayoutAboveTheFeatureLevelIsRefused) {
    oplogtest::ReceivedEntry sent;
    ASSERT_NO_FATAL_FAILURE(entry_from_original(oid(0x28), &sent));
    ASSERT_NO_FATAL_FAILURE(replay_mode());
    sent.op = VOB_OPLOG_OP_MKDOMAIN;
    hvtest::Messages messages;
    control().reset_calls();
    EXPECT_EQ(log_only_write(second_, oid(0), sent.entry()), TBS_ST_FEATURE_LEVEL_LOW);
    EXPECT_NE(messages.err.find("Operation \"v4 domain create\" not valid while VOB feature level is less than 2."),
              std::string::npos)
        << messages.err;
    EXPECT_EQ(appends(), 0u);
}

}  // namespace
