// Stream writes on a replicated project VOB: the creation with its internal folders, the
// config-spec update (and what travels to the second replica), the deletion with its
// timelines, each replayed at the second replica, and the gate of the feature level.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "dbwirelib/db_object_procs.h"
#include "hvtest/messages.h"
#include "pfl/pfl_write_test.h"
#include "type/actype_records.h"
#include "vobstorlib/ob_cursor.h"
#include "vobstorlib/obj_rel.h"
#include "vobstorlib/oplog.h"
#include "vobstorlib/vob_pfl_stream.h"
#include "vobstorlib/vob_pfl_timeline.h"

namespace {

using ::testing::HasSubstr;
using vobtest::error_output;

// Type codes passed to make_actype for the stream, timeline and internal-folder types that SetUp
// makes at each replica.
constexpr int kWkStreamType = 57;
constexpr int kWkTimelineType = 62;
constexpr int kWkInternalType = 63;
// Procedure numbers read through db_calls: the store of a template's record and the batch read of
// a stream's timelines.
constexpr u_int kStreamTemplateSetInfo = 440;
constexpr u_int kChildTimelines = 396;

using pfltest::Decoded;
using pfltest::new_oid;

// The operation codes of the received entries in order, so a test compares the whole sequence at
// once.
std::vector<vob_oplog_op_t> codes(const std::vector<oplogtest::ReceivedEntry> &entries) {
    std::vector<vob_oplog_op_t> found;
    for (const oplogtest::ReceivedEntry &entry : entries) found.push_back(entry.op);
    return found;
}

class PflStreamWrites : public pfltest::PflWriteTest {
protected:
    // Two replicas of a replicated VOB at feature level 8, above the level 7 the stream writes
    // require.
    vobtest::VobOptions vob_options() const override {
        vobtest::VobOptions options;
        options.replicated = true;
        options.two_replicas = true;
        options.vob_type = 2;
        options.feature_level = 8;
        return options;
    }

    void SetUp() override {
        PflWriteTest::SetUp();
        // The three types are made inside each replica's database before open_replicas runs.
        for (const vobtest::TestReplica &each : replicas_) {
            ASSERT_NO_FATAL_FAILURE(in_database(each, [&](db_db_h_t token) {
                vobtest::make_actype(token, "stream", "stream%Nd", 0, kWkStreamType);
                vobtest::make_actype(token, "timeline", "%n%Nd", 0, kWkTimelineType);
                vobtest::make_actype(token, "internal", "folder%Nd", 0, kWkInternalType);
            }));
        }
        ASSERT_NO_FATAL_FAILURE(open_replicas());
        // One project under a single oid: projects_[0] is its dbid at the original, projects_[1]
        // at the second replica.
        projects_ = shared_object(VOB_MTYPE_PROJECT, "proj");
    }

    // One object of mtype under one oid at both replicas: its dbid at each.
    std::vector<tbs_dbid_t> shared_object(vob_mtype_t mtype, const char *name) {
        // Each create gets a copy of the same oid, so both dbids name one object; they may differ
        // per replica, which is why each is kept.
        const tbs_oid_t oid = new_oid();
        std::vector<tbs_dbid_t> made;
        for (size_t i = 0; i < replicas_.size(); ++i) {
            in_database(replica(i), [&](db_db_h_t token) {
                tbs_oid_t copy = oid;
                db_dbid_t dbid = 0;
                ASSERT_EQ(db_obj_create(token, &copy, mtype, name, 0, 0, nullptr, &dbid), DB_OK);
                made.push_back(dbid);
            });
        }
        return made;
    }

    tbs_dbid_t make_stream(const char *name, tbs_dbid_t parent, int is_template = 0) {
        tbs_dbid_t made = 0;
        // Creates at the original only; the entry comes back through sent() and reaches the second
        // replica only through replay.
        EXPECT_EQ(vob_pfl_stream_create(original_, name, parent, is_template, &event_, &made), TBS_ST_OK);
        return made;
    }
    // Each entry replayed at the second replica by the write its code names.
    void replay(std::vector<oplogtest::ReceivedEntry> &entries, std::vector<tbs_dbid_t> *made = nullptr) {
        ASSERT_FALSE(entries.empty());
        // Positions the second replica just before the first entry so the entries are taken in
        // sequence.
        replay_from(entries[0].oplog_id - 1);
        for (oplogtest::ReceivedEntry &entry : entries) {
            const vob_oplog_entry_t *received = entry.entry();
            tbs_dbid_t copy = 0;
            tbs_status_t status = TBS_ST_FAILED;
            switch (entry.op) {
                case VOB_OPLOG_OP_MKSTREAM:
                    // Name, parent and template flag are left empty because the received entry
                    // supplies them; the new dbid is collected for the caller.
                    status = pfl_stream_create(second_, nullptr, 0, 0, nullptr, received, &copy);
                    if (made != nullptr) made->push_back(copy);
                    break;
                case VOB_OPLOG_OP_MODSTREAM_CSPEC:
                    status = pfl_stream_set_cspec(second_, 0, nullptr, nullptr, received, 1);
                    break;
                case VOB_OPLOG_OP_RMSTREAM: status = pfl_stream_delete(second_, 0, nullptr, received); break;
                case VOB_OPLOG_OP_MKTIMELINE:
                    status = pfl_timeline_create(second_, nullptr, 0, nullptr, received, &copy);
                    break;
                case VOB_OPLOG_OP_RMTIMELINE: status = pfl_timeline_delete(second_, 0, nullptr, received); break;
                // Any other code leaves status FAILED, so an unexpected entry fails the assertion
                // below.
                default: break;
            }
            ASSERT_EQ(status, TBS_ST_OK) << "entry " << entry.op;
        }
    }
    // The three internal folders of the stream, in the record's order, and their variables.
    std::vector<tbs_dbid_t> folders(vob_vob_h_t vobh, tbs_dbid_t stream) {
        // The record's order is activity folder, stream folder, timeline folder.
        tbs_dbid_t activity = 0, streams = 0, timelines = 0;
        EXPECT_EQ(vob_pfl_stream_get_legacy_info(vobh, stream, &activity, &streams, &timelines), TBS_ST_OK);
        return {activity, streams, timelines};
    }
    std::string folder_type(vob_vob_h_t vobh, tbs_dbid_t folder) {
        char *text = nullptr;
        if (obj_get_process_var(vobh, folder, "SUM_Stream_special_folder_type", STG_AREA_HEAP, &text) != TBS_ST_OK) {
            return "<none>";
        }
        std::string found = text;
        obj_free_process_var(vobh, text);
        return found;
    }
    tbs_oid_t oid_of(vob_vob_h_t vobh, tbs_dbid_t object) {
        tbs_oid_t oid{};
        EXPECT_EQ(map_obj_get_oid(vobh, object, &oid), TBS_ST_OK);
        return oid;
    }
    bool exists(vob_vob_h_t vobh, tbs_dbid_t object) {
        vob_mtype_t mtype = 0;
        // A removed object reads either as an error or as meta type 0; both count as absent.
        return map_obj_get_mtype(vobh, object, &mtype) == TBS_ST_OK && mtype != 0;
    }
    std::string cspec(vob_vob_h_t vobh, tbs_dbid_t stream) {
        char *text = nullptr;
        EXPECT_EQ(vob_pfl_stream_get_cspec(vobh, stream, &text), TBS_ST_OK);
        // A null spec becomes "<null>" so it stays distinct from an empty one.
        std::string found = text != nullptr ? text : "<null>";
        stg_free(text);
        return found;
    }

    std::uint32_t db_calls(u_int procedure) { return control().calls(DB_PROGRAM, procedure); }

    std::vector<tbs_dbid_t> projects_;
};

class PflStreamLevel6 : public PflStreamWrites {
protected:
    // Feature level 6 with one replica and no replication.
    vobtest::VobOptions vob_options() const override {
        vobtest::VobOptions options;
        options.vob_type = 2;
        options.feature_level = 6;
        return options;
    }
    void SetUp() override {
        // Skips PflStreamWrites::SetUp, so no types or project exist and each write below must be
        // refused on the level alone.
        PflWriteTest::SetUp();
        ASSERT_NO_FATAL_FAILURE(open_replicas());
    }
};

TEST_F(PflStreamLevel6, WritesNeedFeatureLevel7) {
    struct Case {
        const char *word;
        std::function<tbs_status_t()> write;
    };
    // The dbid 7 and the texts are placeholders; only the status and the exact message are
    // checked.
    const std::vector<Case> cases = {
        {"mkstream", [&] { tbs_dbid_t made = 0; return vob_pfl_stream_create(original_, "S", 7, 0, &event_, &made); }},
        {"modstream_cspec", [&] { return vob_pfl_stream_set_cspec(original_, 7, "element * /main/0\n", &event_, 1); }},
        {"rmstream", [&] { return vob_pfl_stream_delete(original_, 7, &event_); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.word);
        hvtest::Messages messages;
        EXPECT_EQ(c.write(), TBS_ST_FEATURE_LEVEL_LOW);
        EXPECT_EQ(messages.err, error_output(std::string("Operation \"") + c.word +
                                             "\" not valid while VOB feature level is less than 7.\n"));
    }
}

TEST_F(PflStreamWrites, AStreamComesWithItsThreeFoldersAtBothReplicas) {
    const tbs_dbid_t top = make_stream("integration", projects_[0]);
    // No name and the template flag: the name is generated, and the entry must still carry it.
    const tbs_dbid_t dev = make_stream(nullptr, top, 1);
    ASSERT_NE(dev, 0u);
    const std::vector<tbs_dbid_t> made = folders(original_, top);
    const std::vector<std::string> kTypes = {"Activity Folder", "Stream Folder", "Timeline Folder"};
    // Each folder carries the special-folder variable with its type in record order.
    for (size_t i = 0; i < made.size(); ++i) EXPECT_EQ(folder_type(original_, made[i]), kTypes[i]) << i;

    std::vector<oplogtest::ReceivedEntry> entries = sent();
    ASSERT_EQ(codes(entries), (std::vector<vob_oplog_op_t>{VOB_OPLOG_OP_MKSTREAM, VOB_OPLOG_OP_MKSTREAM}));
    {
        Decoded body(entries[0].body);
        const vob_oplog_mkstream_t &record = body.data().body.mkstream;
        EXPECT_STREQ(record.name_p, "integration");
        const tbs_oid_t project = oid_of(original_, projects_[0]);
        EXPECT_TRUE(tbs_oid_eq(&record.parent_oid, &project));
        const tbs_oid_t activity = oid_of(original_, made[0]);
        const tbs_oid_t stream = oid_of(original_, made[1]);
        // The entry's stream folder is the record's second folder, and its activity folder the
        // first.
        EXPECT_TRUE(tbs_oid_eq(&record.stream_folder_oid, &stream)) << "the stream folder comes first";
        EXPECT_TRUE(tbs_oid_eq(&record.activity_folder_oid, &activity));
        EXPECT_EQ(record.is_template, 0);
    }
    {
        Decoded body(entries[1].body);
        EXPECT_STRNE(body.data().body.mkstream.name_p, "") << "the generated name is logged";
        EXPECT_EQ(body.data().body.mkstream.is_template, 1);
    }

    std::vector<tbs_dbid_t> copies;
    // Reset so the count covers only the replay: one template record store, for dev.
    control().reset_calls();
    replay(entries, &copies);
    ASSERT_EQ(copies.size(), 2u);
    EXPECT_EQ(db_calls(kStreamTemplateSetInfo), 1u) << "the template's record";
    // The folders made at the second replica keep the original oids and folder types.
    const std::vector<tbs_dbid_t> copied = folders(second_, copies[0]);
    for (size_t i = 0; i < copied.size(); ++i) {
        const tbs_oid_t there = oid_of(second_, copied[i]);
        const tbs_oid_t here = oid_of(original_, made[i]);
        EXPECT_TRUE(tbs_oid_eq(&there, &here)) << i;
        EXPECT_EQ(folder_type(second_, copied[i]), kTypes[i]) << i;
    }
    vob_pfl_stream_info_t info{};
    ASSERT_EQ(vob_pfl_stream_get_info(second_, copies[1], STG_AREA_HEAP, &info), TBS_ST_OK);
    EXPECT_EQ(info.parent, copies[0]);
    EXPECT_EQ(info.is_template, 1u);
    EXPECT_EQ(vob_pfl_stream_free_info(second_, &info), TBS_ST_OK);
    tbs_dbid_t parent = 0;
    ASSERT_EQ(vob_pfl_stream_get_parent_stream(second_, copies[0], &parent), TBS_ST_OK);
    EXPECT_EQ(parent, copies[0]) << "a stream under a project is its own parent stream";
}

TEST_F(PflStreamWrites, OnlyTheFullUpdateTravelsAndItsReplayStoresTheNewText) {
    const tbs_dbid_t stream = make_stream("dev", projects_[0]);
    std::vector<oplogtest::ReceivedEntry> entries = sent();
    std::vector<tbs_dbid_t> copies;
    // The creation is replayed first so the updates have a stream at the second replica.
    replay(entries, &copies);

    // Flag 0 stores the text locally and logs nothing.
    ASSERT_EQ(vob_pfl_stream_set_cspec(original_, stream, "element * /main/1\n", &event_, 0), TBS_ST_OK);
    EXPECT_EQ(cspec(original_, stream), "element * /main/1\n");
    EXPECT_TRUE(sent().empty()) << "an update without the full flag stays here";

    ASSERT_EQ(vob_pfl_stream_set_cspec(original_, stream, "element * /main/2\n", &event_, 1), TBS_ST_OK);
    entries = sent();
    ASSERT_EQ(codes(entries), std::vector<vob_oplog_op_t>{VOB_OPLOG_OP_MODSTREAM_CSPEC});
    EXPECT_EQ(entries[0].comment, "Updated config_spec.");
    replay(entries);
    EXPECT_EQ(cspec(second_, copies[0]), "element * /main/2\n");

    // An older peer's entry carries the empty text, which is what its replay stores.
    ASSERT_EQ(vob_pfl_stream_set_cspec(original_, stream, "", &event_, 1), TBS_ST_OK);
    entries = sent();
    replay(entries);
    EXPECT_EQ(cspec(second_, copies[0]), "");
}

TEST_F(PflStreamWrites, ADeletionTakesTheTimelinesInBatchesOf16AndItsReplayNone) {
    const tbs_dbid_t stream = make_stream("S", projects_[0]);
    // Twenty timelines, more than one batch of 16.
    for (int i = 0; i < 20; ++i) {
        tbs_dbid_t timeline = 0;
        ASSERT_EQ(vob_pfl_timeline_create(original_, ("T" + std::to_string(i)).c_str(), stream, &event_, &timeline),
                  TBS_ST_OK);
    }
    std::vector<oplogtest::ReceivedEntry> made = sent();
    std::vector<tbs_dbid_t> copies;
    replay(made, &copies);
    ASSERT_EQ(copies.size(), 1u);
    const std::vector<tbs_dbid_t> kept = folders(second_, copies[0]);
    std::vector<tbs_dbid_t> timelines(32);
    ob_cursor_t *cursor = nullptr;
    int count = 0;
    // 32 slots take all 20 in one call; the remaining 12 stay 0 and are skipped below.
    ASSERT_EQ(vob_pfl_stream_next_timelines(second_, copies[0], &cursor, 32, timelines.data(), &count), TBS_ST_OK);
    ASSERT_EQ(count, 20);
    ASSERT_EQ(ob_cursor_close(second_, &cursor), TBS_ST_OK);

    control().reset_calls();
    ASSERT_EQ(vob_pfl_stream_delete(original_, stream, &event_), TBS_ST_OK);
    EXPECT_EQ(db_calls(kChildTimelines), 2u) << "16, then 4";
    EXPECT_FALSE(exists(original_, stream));
    std::vector<oplogtest::ReceivedEntry> removed = sent();
    // One RMTIMELINE per timeline before the stream's own RMSTREAM, 21 entries in all.
    ASSERT_EQ(removed.size(), 21u);
    for (size_t i = 0; i < 20; ++i) {
        EXPECT_EQ(removed[i].op, VOB_OPLOG_OP_RMTIMELINE) << i;
        EXPECT_THAT(removed[i].comment, HasSubstr("Destroyed timeline \"")) << i;
    }
    EXPECT_EQ(removed[20].op, VOB_OPLOG_OP_RMSTREAM);
    EXPECT_EQ(removed[20].comment, "Destroyed stream \"S\".");

    // Replaying only the stream's entry leaves the timelines to their own entries.
    std::vector<oplogtest::ReceivedEntry> last(removed.begin() + 20, removed.end());
    replay(last);
    EXPECT_FALSE(exists(second_, copies[0]));
    for (const tbs_dbid_t timeline : timelines) {
        if (timeline != 0) {
            EXPECT_TRUE(exists(second_, timeline)) << "the timelines wait for their own entries";
        }
    }
    // The internal folders at the second replica go with the stream's own entry.
    for (const tbs_dbid_t folder : kept) EXPECT_FALSE(exists(second_, folder));
}

TEST_F(PflStreamWrites, AMissingInternalFolderIsSkippedSilently) {
    const tbs_dbid_t stream = make_stream("S", projects_[0]);
    const std::vector<tbs_dbid_t> made = folders(original_, stream);
    // The stream folder is removed straight from the database, so the stream's record still names
    // it.
    in_database(replica(0), [&](db_db_h_t token) { ASSERT_EQ(db_obj_delete(token, made[1]), DB_OK); });
    hvtest::Messages messages;
    // The delete still succeeds without a message and removes the other two folders.
    ASSERT_EQ(vob_pfl_stream_delete(original_, stream, &event_), TBS_ST_OK);
    EXPECT_EQ(messages.err, "");
    EXPECT_FALSE(exists(original_, made[0]));
    EXPECT_FALSE(exists(original_, made[2]));
}

}  // namespace
