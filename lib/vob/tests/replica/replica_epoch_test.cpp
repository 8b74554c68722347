// One entry of an epoch row: the diagonal rules of reads and writes, the privilege and the
// refusals for a deleted replica.
#include <gtest/gtest.h>

#include <string>

#include "dbwirelib/db_object_procs.h"
#include "dbwirelib/db_replica.h"
#include "hvtest/messages.h"
#include "vob_standin_test.h"
#include "vobstorlib/map.h"
#include "vobstorlib/map_mode.h"
#include "vobstorlib/map_obj.h"
#include "vobstorlib/obj.h"
#include "vobstorlib/replica.h"

namespace {

class ReplicaEpochTest : public vobtest::VobStandinTest {
protected:
    vobtest::VobOptions vob_options() const override {
        vobtest::VobOptions options;
        options.replicated = true;
        options.two_replicas = true;
        return options;
    }

    void TearDown() override {
        credutl_set_privileged_override(-1);
        vobtest::VobStandinTest::TearDown();
    }

    // Flag words set in the original replica's database: of its own replica object, of the
    // second replica's object and of the VOB object.
    void open(vob_object_flags_t local_flags = 0, vob_object_flags_t remote_flags = 0,
              vob_object_flags_t vob_flags = 0) {
        db_db_h_t dbh = nullptr;
        const std::string db_path = replica(0).stg + "\\db";
        ASSERT_EQ(db_open_db(host_.c_str(), db_path.c_str(), DB_INTENT_WRITE, 9, &dbh), DB_OK);
        db_dbid_t vob_object = 0;
        ASSERT_EQ(db_set_intent(dbh, DB_INTENT_WRITE), DB_OK);
        ASSERT_EQ(db_start_trans_get_info(dbh, DB_INTENT_WRITE, DB_AREA_MAIN, nullptr, &vob_object, nullptr, nullptr,
                                          nullptr, nullptr, nullptr),
                  DB_OK);
        db_dbid_t local = 0;
        db_dbid_t remote = 0;
        EXPECT_EQ(db_get_wk_obj(dbh, 21, &local), DB_OK);
        tbs_oid_t remote_oid = replica(1).replica_oid;
        EXPECT_EQ(db_obj_oids_to_dbids(dbh, &remote_oid, 1, &remote, nullptr), DB_OK);
        if (local_flags != 0) {
            EXPECT_EQ(db_obj_set_info(dbh, local, local_flags), DB_OK);
        }
        if (remote_flags != 0) {
            EXPECT_EQ(db_obj_set_info(dbh, remote, remote_flags), DB_OK);
        }
        if (vob_flags != 0) {
            EXPECT_EQ(db_obj_set_info(dbh, vob_object, vob_flags | VOB_OBJ_FLAG_REPLICATED), DB_OK);
        }
        EXPECT_EQ(db_end_trans(dbh), DB_OK);
        db_close_db(dbh);
        if (vobh_ == nullptr) {
            vob_vob_h_t &vobh = keep();
            ASSERT_EQ(map_vobtag_to_vobh("/vobs/test", 0, &vobh), TBS_ST_OK);
            vobh_ = vobh;
        }
        // Opened before, the handle forgets the flags it read.
        ASSERT_EQ(map_objflags_cache_action(vobh_, MAP_CACHE_FLUSH), TBS_ST_OK);
        ASSERT_EQ(map_get_wk_obj(vobh_, MAP_WKOBJ_LOCAL_REPLICA, &local_), TBS_ST_OK);
        ASSERT_EQ(map_obj_oid_to_dbid(vobh_, &replica(1).replica_oid, &remote_), TBS_ST_OK);
        credutl_set_privileged_override(1);
    }

    tbs_status_t get(tbs_dbid_t row, tbs_dbid_t column, vob_oplog_id_t *id) {
        vob_epoch_row_entry_t entry{};
        const tbs_status_t status = replica_get_epoch_row_entry(vobh_, row, column, &entry);
        *id = entry.oplog_id;
        return status;
    }

    tbs_status_t set(tbs_dbid_t row, tbs_dbid_t column, vob_oplog_id_t id, int allow_removed = 0) {
        const vob_epoch_row_entry_t entry{column, id};
        return replica_set_epoch_row_entry(vobh_, row, &entry, allow_removed);
    }

    vob_vob_h_t vobh_ = nullptr;
    tbs_dbid_t local_ = 0;
    tbs_dbid_t remote_ = 0;
};

TEST_F(ReplicaEpochTest, ARemoteReplicasOwnColumnIsKeptInItsRowAndTheLocalRow) {
    ASSERT_NO_FATAL_FAILURE(open());
    vob_oplog_id_t id = 99;
    EXPECT_EQ(get(remote_, remote_, &id), TBS_ST_NOT_FOUND);
    EXPECT_EQ(id, 0u);
    ASSERT_EQ(set(remote_, remote_, 4), TBS_ST_OK);
    EXPECT_EQ(get(remote_, remote_, &id), TBS_ST_OK);
    EXPECT_EQ(id, 4u);
    EXPECT_EQ(get(local_, remote_, &id), TBS_ST_OK);
    EXPECT_EQ(id, 4u);
    // Another column of a row changes that row alone.
    ASSERT_EQ(set(local_, remote_, 6), TBS_ST_OK);
    EXPECT_EQ(get(local_, remote_, &id), TBS_ST_OK);
    EXPECT_EQ(id, 6u);
    EXPECT_EQ(get(remote_, local_, &id), TBS_ST_NOT_FOUND);
    // The local replica's own column is its log's current id, 0 for an empty log.
    EXPECT_EQ(get(local_, local_, &id), TBS_ST_OK);
    EXPECT_EQ(id, 0u);
}

TEST_F(ReplicaEpochTest, TheLocalLogsPositionMovesOnlyDuringRecovery) {
    ASSERT_NO_FATAL_FAILURE(open());
    hvtest::Messages messages;
    EXPECT_EQ(set(local_, local_, 9), TBS_ST_FAILED);
    EXPECT_NE(messages.err.find("please run \"fkcmd restorereplica\""), std::string::npos) << messages.err;
    vob_oplog_id_t id = 99;
    EXPECT_EQ(get(local_, local_, &id), TBS_ST_OK);
    EXPECT_EQ(id, 0u);
}

TEST_F(ReplicaEpochTest, AReplicaAwaitingRecoveryTakesItsLogsPosition) {
    ASSERT_NO_FATAL_FAILURE(open(OBJ_FLAG_REPLICA_RECOVERY));
    ASSERT_EQ(set(local_, local_, 9), TBS_ST_OK);
    vob_oplog_id_t id = 0;
    EXPECT_EQ(get(local_, local_, &id), TBS_ST_OK);
    EXPECT_EQ(id, 9u);
}

TEST_F(ReplicaEpochTest, OnlyAPrivilegedCallerSetsAnEntry) {
    ASSERT_NO_FATAL_FAILURE(open());
    credutl_set_privileged_override(0);
    // The VOB server answers a stranger as the VOB owner.
    control().set_personality("vobsvr.owner", "4242");
    ASSERT_EQ(map_clear_vob_owner(vobh_), TBS_ST_OK);
    hvtest::Messages messages;
    EXPECT_EQ(set(local_, remote_, 3), TBS_ST_NOT_PRIVILEGED);
    EXPECT_NE(messages.err.find("Permission denied"), std::string::npos) << messages.err;
}

TEST_F(ReplicaEpochTest, ADeletedRowReplicaIsRefusedUnlessAllowed) {
    struct Case {
        const char *name;
        bool replaying;
        vob_object_flags_t vob_flags;
        int allow_removed;
        tbs_status_t status;
        const char *message;  // "" for none
    };
    const Case cases[] = {
        {"outside replay", false, 0, 0, TBS_ST_FAILED, "Replica has been deleted."},
        {"allowed by the caller", false, 0, 1, TBS_ST_OK, ""},
        {"replay without the import switch", true, 0, 0, TBS_ST_FAILED,
         "Importing oplog(s) from a deleted replica \"replica2\" is not allowed."},
        {"replay with the import switch", true, OBJ_FLAG_ALLOW_IMPORT_FROM_GHOST, 0, TBS_ST_OK,
         "Replaying operation from deleted replica \"replica2\""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(open(0, OBJ_FLAG_REPLICA_REMOVED, c.vob_flags));
        if (c.replaying) {
            ASSERT_EQ(map_set_replay(vobh_, 1, &replica(1).replica_oid), TBS_ST_OK);
        }
        hvtest::Messages messages;
        EXPECT_EQ(set(remote_, local_, 2, c.allow_removed), c.status);
        if (c.message[0] == '\0') {
            EXPECT_EQ(messages.err, "");
        } else {
            EXPECT_NE(messages.err.find(c.message), std::string::npos) << messages.err;
        }
        map_set_replay(vobh_, 0, nullptr);
    }
}

}  // namespace
