// Epoch rows and export rows of replicas: the diagonal rules of reads and writes, whole-row
// changes with their events, export rows and their times, the state flags, the privilege and
// the refusals for a deleted replica.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "branch/checkout_fixture.h"
#include "dbwirelib/db_object_procs.h"
#include "dbwirelib/db_replica.h"
#include "dbwirelib/db_replica_procs.h"
#include "hvtest/messages.h"
#include "vob_standin_test.h"
#include "vobstorlib/event.h"
#include "vobstorlib/map.h"
#include "vobstorlib/map_db.h"
#include "vobstorlib/map_mode.h"
#include "vobstorlib/map_obj.h"
#include "vobstorlib/obj.h"
#include "vobstorlib/obj_rel.h"
#include "vobstorlib/replica.h"

// Entries compare by column and id (found by the standard algorithms through the argument type).
static bool operator==(const vob_epoch_row_entry_t &a, const vob_epoch_row_entry_t &b) {
    // Only the column and id are compared, so whole rows can be checked with EXPECT_EQ on vectors.
    return a.replica_dbid == b.replica_dbid && a.oplog_id == b.oplog_id;
}

namespace {

// Flags are written straight into the original replica's database and then reread through the
// handle.
class ReplicaEpochTest : public vobtest::VobStandinTest {
protected:
    vobtest::VobOptions vob_options() const override {
        vobtest::VobOptions options;
        options.replicated = true;
        options.two_replicas = true;
        return options;
    }

    void TearDown() override {
        // Set back to -1, because open() sets the override to 1 and some tests set it to 0.
        credutl_set_privileged_override(-1);
        vobtest::VobStandinTest::TearDown();
    }

    // Flag words set in the original replica's database: of its own replica object, of the
    // second replica's object and of the VOB object.
    void open(vob_object_flags_t local_flags = 0, vob_object_flags_t remote_flags = 0,
              vob_object_flags_t vob_flags = 0) {
        // Each call rewrites flags in a write transaction and reopens nothing but the flag cache.
        // A zero argument leaves that flag word as it was, so a later case with 0 keeps an earlier
        // case's flags. The handle is opened on the first call only, and every call ends with the
        // caller privileged.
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
            // REPLICATED is always added, so setting other VOB flags keeps the VOB replicated.
            EXPECT_EQ(db_obj_set_info(dbh, vob_object, vob_flags | VOB_OBJ_FLAG_REPLICATED), DB_OK);
        }
        EXPECT_EQ(db_end_trans(dbh), DB_OK);
        db_close_db(dbh);
        // Opened on the first call only; later calls reuse the same handle.
        if (vobh_ == nullptr) {
            vob_vob_h_t &vobh = keep();
            ASSERT_EQ(map_vobtag_to_vobh("/vobs/test", 0, &vobh), TBS_ST_OK);
            vobh_ = vobh;
        }
        // Opened before, the handle forgets the flags it read.
        ASSERT_EQ(map_objflags_cache_action(vobh_, MAP_CACHE_FLUSH), TBS_ST_OK);
        ASSERT_EQ(map_get_wk_obj(vobh_, MAP_WKOBJ_LOCAL_REPLICA, &local_), TBS_ST_OK);
        ASSERT_EQ(map_obj_oid_to_dbid(vobh_, &replica(1).replica_oid, &remote_), TBS_ST_OK);
        // Reset to privileged on every call, so a test that turned privilege off is privileged
        // again after reopening.
        credutl_set_privileged_override(1);
    }

    tbs_status_t get(tbs_dbid_t row, tbs_dbid_t column, vob_oplog_id_t *id) {
        // Zero-initialised, and *id is written even on failure, so a NOT_FOUND read yields 0.
        vob_epoch_row_entry_t entry{};
        const tbs_status_t status = replica_get_epoch_row_entry(vobh_, row, column, &entry);
        *id = entry.oplog_id;
        return status;
    }

    tbs_status_t set(tbs_dbid_t row, tbs_dbid_t column, vob_oplog_id_t id, int allow_removed = 0) {
        // The column goes first in the entry, then the id; allow_removed is passed through
        // unchanged.
        const vob_epoch_row_entry_t entry{column, id};
        return replica_set_epoch_row_entry(vobh_, row, &entry, allow_removed);
    }

    // Appends count entries of the local replica to the original replica's log, numbered by
    // the database; the last id.
    vob_oplog_id_t append_local(int count) {
        // Appends with an unnumbered id so the database numbers each entry, then returns its
        // current id. An empty log plus 3 appends gives 3; a log set to 9 during recovery plus one
        // append gives 10.
        vob_oplog_id_t last = 0;
        in_database(replica(0), [&](db_db_h_t dbh) {
            db_dbid_t local = 0;
            ASSERT_EQ(db_get_wk_obj(dbh, 21, &local), DB_OK);
            for (int i = 0; i < count; ++i) {
                db_oplog_entry_t entry{};
                entry.replica = local;
                entry.id = VOB_OPLOG_ID_UNNUMBERED;
                entry.op_code = 1;
                vob_oplog_order_t order = 0;
                ASSERT_EQ(db_oplog_append_entry(dbh, &entry, &order), DB_OK);
            }
            ASSERT_EQ(db_oplog_get_info(dbh, &last), DB_OK);
        });
        return last;
    }

    // The row as replica_get_epoch_row reads it, and as the database stores it.
    std::vector<vob_epoch_row_entry_t> row(tbs_dbid_t replica) {
        // The replica_get_epoch_row result, copied, then freed through the matching call. For the
        // local replica it also holds a log-position entry that stored_row lacks.
        vob_epoch_row_entry_t *entries = nullptr;
        int count = 0;
        EXPECT_EQ(replica_get_epoch_row(vobh_, replica, STG_AREA_HEAP, &entries, &count), TBS_ST_OK);
        std::vector<vob_epoch_row_entry_t> copy(entries, entries + count);
        replica_free_epoch_row(vobh_, replica, entries, count);
        return copy;
    }
    // Reads the database row directly, without the log-position entry.
    std::vector<vob_epoch_row_entry_t> stored_row(tbs_dbid_t row_replica) {
        std::vector<vob_epoch_row_entry_t> copy;
        in_database(replica(0), [&](db_db_h_t dbh) {
            vob_epoch_row_entry_t *entries = nullptr;
            int count = 0;
            ASSERT_EQ(db_replica_get_epoch_row(dbh, row_replica, &entries, &count), DB_OK);
            copy.assign(entries, entries + count);
            db_replica_free_epoch_row(dbh, entries, count);
        });
        return copy;
    }

    // The comments of the replica's events of operation op, newest first.
    std::vector<std::string> comments(tbs_dbid_t replica, vob_op_t op, tbs_dbid_t *further = nullptr) {
        // Reads events in pages of 8 until the cursor comes back null, freeing each event. With
        // newest first, further ends up holding the further_dbid of the oldest matching event.
        std::vector<std::string> found;
        ob_cursor_t *cursor = nullptr;
        do {
            vob_event_info_t events[8]{};
            int count = 0;
            EXPECT_EQ(obj_next_events(vobh_, replica, 0, STG_AREA_HEAP, &cursor, 8, events, &count), TBS_ST_OK);
            for (int i = 0; i < count; ++i) {
                if (events[i].op == op) {
                    found.emplace_back(events[i].comment != nullptr ? events[i].comment : "");
                    if (further != nullptr) *further = events[i].further_dbid;
                }
                event_info_free(vobh_, &events[i]);
            }
        } while (cursor != nullptr);
        return found;
    }

    vob_vob_h_t vobh_ = nullptr;
    tbs_dbid_t local_ = 0;
    tbs_dbid_t remote_ = 0;
};

using branchtest::caller_event;

TEST_F(ReplicaEpochTest, ARemoteReplicasOwnColumnIsKeptInItsRowAndTheLocalRow) {
    ASSERT_NO_FATAL_FAILURE(open());
    vob_oplog_id_t id = 99;
    // No entry for the remote diagonal yet: NOT_FOUND, with id 0.
    EXPECT_EQ(get(remote_, remote_, &id), TBS_ST_NOT_FOUND);
    EXPECT_EQ(id, 0u);
    // Writing a remote replica's own column stores it in that replica's row and also shows it in
    // the local row's column for that replica; both read 4.
    ASSERT_EQ(set(remote_, remote_, 4), TBS_ST_OK);
    EXPECT_EQ(get(remote_, remote_, &id), TBS_ST_OK);
    EXPECT_EQ(id, 4u);
    EXPECT_EQ(get(local_, remote_, &id), TBS_ST_OK);
    EXPECT_EQ(id, 4u);
    // Another column of a row changes that row alone.
    ASSERT_EQ(set(local_, remote_, 6), TBS_ST_OK);
    EXPECT_EQ(get(local_, remote_, &id), TBS_ST_OK);
    EXPECT_EQ(id, 6u);
    // The remote row has no column for the local replica.
    EXPECT_EQ(get(remote_, local_, &id), TBS_ST_NOT_FOUND);
    // The local replica's own column is its log's current id, 0 for an empty log.
    EXPECT_EQ(get(local_, local_, &id), TBS_ST_OK);
    EXPECT_EQ(id, 0u);
}

TEST_F(ReplicaEpochTest, TheLocalLogsPositionMovesOnlyDuringRecovery) {
    ASSERT_NO_FATAL_FAILURE(open());
    hvtest::Messages messages;
    // Outside recovery the local log position cannot be set; the call fails, tells the user to run
    // the restore, and the id stays 0.
    EXPECT_EQ(set(local_, local_, 9), TBS_ST_FAILED);
    EXPECT_NE(messages.err.find("please run \"fkcmd restorereplica\""), std::string::npos) << messages.err;
    vob_oplog_id_t id = 99;
    EXPECT_EQ(get(local_, local_, &id), TBS_ST_OK);
    EXPECT_EQ(id, 0u);
}

TEST_F(ReplicaEpochTest, AReplicaAwaitingRecoveryTakesItsLogsPosition) {
    // With the local recovery flag set, writing the local diagonal moves the log position itself.
    ASSERT_NO_FATAL_FAILURE(open(OBJ_FLAG_REPLICA_RECOVERY));
    ASSERT_EQ(set(local_, local_, 9), TBS_ST_OK);
    vob_oplog_id_t id = 0;
    EXPECT_EQ(get(local_, local_, &id), TBS_ST_OK);
    EXPECT_EQ(id, 9u);
    // The log goes on from there, and no row entry was stored for it.
    EXPECT_EQ(append_local(1), 10u);
    EXPECT_TRUE(stored_row(local_).empty());
    // The stored row stays empty, while the read row ends with the log position, now at 10.
    EXPECT_EQ(row(local_), (std::vector<vob_epoch_row_entry_t>{{local_, 10}}));
}

TEST_F(ReplicaEpochTest, OnlyAPrivilegedCallerSetsAnEntry) {
    ASSERT_NO_FATAL_FAILURE(open());
    // Turned off here, and open() is not called again, so the caller stays unprivileged.
    credutl_set_privileged_override(0);
    // The VOB server answers a stranger as the VOB owner.
    control().set_personality("vobsvr.owner", "4242");
    // Drops the cached owner so the stranger answer is read on the next check.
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
    // The remote replica is flagged removed in every case. With allow_removed set the write
    // succeeds silently. During replay, the import flag on the VOB turns the refusal into a
    // success that is still reported.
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
        // Replay is turned off after each case so the next one starts outside replay.
        map_set_replay(vobh_, 0, nullptr);
    }
}

TEST_F(ReplicaEpochTest, TheLocalRowEndsWithTheLogAndNoRowStoresItsOwnColumn) {
    ASSERT_NO_FATAL_FAILURE(open());
    // On a fresh VOB the local row holds only its log position, 0.
    EXPECT_EQ(row(local_), (std::vector<vob_epoch_row_entry_t>{{local_, 0}}));
    EXPECT_EQ(append_local(3), 3u);
    // A sibling's row is read as stored: nothing is added for its own log.
    ASSERT_EQ(set(remote_, local_, 2), TBS_ST_OK);
    EXPECT_EQ(row(remote_), (std::vector<vob_epoch_row_entry_t>{{local_, 2}}));
    ASSERT_EQ(set(remote_, remote_, 5), TBS_ST_OK);
    // The stored remote column comes first in the read row, then the local log position, 3 after
    // three appends.
    EXPECT_EQ(row(local_), (std::vector<vob_epoch_row_entry_t>{{remote_, 5}, {local_, 3}}));
    vob_oplog_id_t id = 0;
    EXPECT_EQ(get(local_, local_, &id), TBS_ST_OK);
    EXPECT_EQ(id, 3u);
    EXPECT_EQ(get(remote_, remote_, &id), TBS_ST_OK);
    EXPECT_EQ(id, 5u);
}

TEST_F(ReplicaEpochTest, ARestoredEntryChangesOnlyItsRowAndNeverTheLocalLog) {
    ASSERT_NO_FATAL_FAILURE(open(OBJ_FLAG_REPLICA_RECOVERY));
    ASSERT_EQ(set(remote_, remote_, 5), TBS_ST_OK);
    // Restoring the remote diagonal writes only the remote row, making it 6. The local row's
    // column for the remote replica stays at 5, unlike a set, which writes both.
    const vob_epoch_row_entry_t remote_diagonal{remote_, 6};
    ASSERT_EQ(replica_restore_epoch_row_entry(vobh_, remote_, &remote_diagonal), TBS_ST_OK);
    EXPECT_EQ(stored_row(remote_), (std::vector<vob_epoch_row_entry_t>{{remote_, 6}}));
    EXPECT_EQ(stored_row(local_), (std::vector<vob_epoch_row_entry_t>{{remote_, 5}}));
    // Even while the replica awaits recovery, its own column is not restored.
    hvtest::Messages messages;
    const vob_epoch_row_entry_t local_diagonal{local_, 4};
    EXPECT_EQ(replica_restore_epoch_row_entry(vobh_, local_, &local_diagonal), TBS_ST_FAILED);
    EXPECT_NE(messages.err.find("replica_restore_epoch_row_entry"), std::string::npos) << messages.err;
    // The failed restore changed nothing; the local row still reads its log position, 0.
    EXPECT_EQ(row(local_), (std::vector<vob_epoch_row_entry_t>{{remote_, 5}, {local_, 0}}));
}

TEST_F(ReplicaEpochTest, AWholeRowChangeRecordsTheOldAndNewRowsInOneEvent) {
    ASSERT_NO_FATAL_FAILURE(open());
    ASSERT_EQ(append_local(2), 2u);
    const vob_event_info_t event = caller_event();
    // A zero-entry row with null entries clears the row and still records an event.
    ASSERT_EQ(replica_set_epoch_row(vobh_, local_, 0, nullptr, &event), TBS_ST_OK);
    const vob_epoch_row_entry_t entries[] = {{remote_, 7}};
    ASSERT_EQ(replica_set_epoch_row(vobh_, local_, 1, entries, &event), TBS_ST_OK);
    EXPECT_EQ(row(local_), (std::vector<vob_epoch_row_entry_t>{{remote_, 7}, {local_, 2}}));
    // Newest first. Each old row names the local replica "original" with its log position, 2, even
    // though nothing was stored. The cleared row leaves "New row is:" with nothing after it.
    EXPECT_EQ(comments(local_, 52), (std::vector<std::string>{
                                        "Changed epoch row for replica\nOld row was: original=2\nNew row is: "
                                        "replica2=7",
                                        "Changed epoch row for replica\nOld row was: original=2\nNew row is:",
                                    }));
    EXPECT_EQ(map_db_trans_in_progress(vobh_), 0);
}

TEST_F(ReplicaEpochTest, AWholeRowChangeThatFailsMidwayLeavesTheRowAndNoEvent) {
    ASSERT_NO_FATAL_FAILURE(open());
    ASSERT_EQ(set(local_, remote_, 1), TBS_ST_OK);
    const vob_event_info_t event = caller_event();
    // The batch includes the local diagonal outside recovery, and the call fails. The stored row
    // afterwards is the one from before the call, {remote, 1}, so entries written before the
    // failure are undone.
    const vob_epoch_row_entry_t entries[] = {{remote_, 2}, {remote_, 3}, {local_, 9}, {remote_, 4}};
    hvtest::Messages messages;
    EXPECT_EQ(replica_set_epoch_row(vobh_, local_, 4, entries, &event), TBS_ST_FAILED);
    EXPECT_EQ(stored_row(local_), (std::vector<vob_epoch_row_entry_t>{{remote_, 1}}));
    EXPECT_TRUE(comments(local_, 52).empty());
    EXPECT_EQ(map_db_trans_in_progress(vobh_), 0);
}

TEST_F(ReplicaEpochTest, ARowTextStopsAtTheLastGroupThatFits) {
    // Names of 46 characters make groups " <name>=1" of 49: ten fit in 509, not eleven.
    std::vector<vob_epoch_row_entry_t> entries;
    in_database(replica(0), [&](db_db_h_t dbh) {
        // Twelve replica objects named "replica_100" to "replica_111", padded with x to 46
        // characters, all at id 1.
        for (int i = 0; i < 12; ++i) {
            std::string name = "replica_" + std::to_string(100 + i);
            name.resize(46, 'x');
            db_dbid_t dbid = 0;
            ASSERT_EQ(db_obj_create(dbh, nullptr, VOB_MTYPE_REPLICA, name.c_str(), 0, 0, nullptr, &dbid), DB_OK);
            entries.push_back({dbid, 1});
        }
    });
    ASSERT_NO_FATAL_FAILURE(open());
    const vob_event_info_t event = caller_event();
    // Written twice. The first event has an empty old row, and the second has twelve entries in
    // both rows.
    ASSERT_EQ(replica_set_epoch_row(vobh_, remote_, static_cast<int>(entries.size()), entries.data(), &event),
              TBS_ST_OK);
    ASSERT_EQ(replica_set_epoch_row(vobh_, remote_, static_cast<int>(entries.size()), entries.data(), &event),
              TBS_ST_OK);
    const std::vector<std::string> recorded = comments(remote_, 52);
    ASSERT_EQ(recorded.size(), 2u);
    // The old row was empty; the new one stops after ten groups (its newline is not kept at
    // the end of a comment).
    EXPECT_EQ(recorded[1].size(), 30u + 13u + 11u + 10u * 49u) << recorded[1];
    EXPECT_EQ(recorded[1].substr(recorded[1].size() - 3), "x=1");
    // Both rows full: the comment is cut to 1023 characters.
    EXPECT_EQ(recorded[0].size(), 1023u);
    // The old row's text begins right after the 30-character first line.
    EXPECT_EQ(recorded[0].find("Old row was: replica_100"), 30u) << recorded[0];
}

TEST_F(ReplicaEpochTest, SynchronisationEventsNameTheReplicas) {
    ASSERT_NO_FATAL_FAILURE(open());
    const vob_event_info_t event = caller_event();
    ASSERT_EQ(replica_exportsync(vobh_, remote_, &event), TBS_ST_OK);
    ASSERT_EQ(replica_importsync(vobh_, remote_, &event), TBS_ST_OK);
    // A dbid of 0 gives an import event whose replica name cannot be found.
    ASSERT_EQ(replica_importsync(vobh_, 0, &event), TBS_ST_OK);
    tbs_dbid_t further = 0;
    EXPECT_EQ(comments(remote_, 50, &further),
              (std::vector<std::string>{"Exported synchronization information for replica \"replica2\"."}));
    // The export event refers to the local replica.
    EXPECT_EQ(further, local_);
    EXPECT_EQ(comments(local_, 51, &further),
              (std::vector<std::string>{"Imported synchronization information from replica \"<name unavailable>\".",
                                        "Imported synchronization information from replica \"replica2\"."}));
    EXPECT_EQ(further, remote_) << "the last one read is the oldest";
}

TEST_F(ReplicaEpochTest, RowWritesNeedAPrivilegedCallerAndChangeNothingOtherwise) {
    ASSERT_NO_FATAL_FAILURE(open());
    // Written while still privileged, so one export time, 100, exists before the refusals.
    ASSERT_EQ(replica_set_export_row(vobh_, remote_, 100, 0, nullptr), TBS_ST_OK);
    credutl_set_privileged_override(0);
    control().set_personality("vobsvr.owner", "4242");
    ASSERT_EQ(map_clear_vob_owner(vobh_), TBS_ST_OK);
    const vob_event_info_t event = caller_event();
    const vob_epoch_row_entry_t entry{remote_, 3};
    const struct {
        const char *name;
        std::function<tbs_status_t()> write;
    } writes[] = {
        {"set entry", [&] { return replica_set_epoch_row_entry(vobh_, local_, &entry, 0); }},
        {"restore entry", [&] { return replica_restore_epoch_row_entry(vobh_, local_, &entry); }},
        {"set row", [&] { return replica_set_epoch_row(vobh_, local_, 1, &entry, &event); }},
        {"set export row", [&] { return replica_set_export_row(vobh_, remote_, 200, 1, &entry); }},
        {"delete export row", [&] { return replica_delete_export_row(vobh_, remote_, 100); }},
    };
    for (const auto &w : writes) {
        SCOPED_TRACE(w.name);
        hvtest::Messages messages;
        EXPECT_EQ(w.write(), TBS_ST_NOT_PRIVILEGED);
        EXPECT_NE(messages.err.find("Permission denied: not VOB owner or privileged user.\n"), std::string::npos)
            << messages.err;
    }
    credutl_set_privileged_override(1);
    // Privilege is restored only to read back: no row entry, no row-change event, and the single
    // export time 100 all show that every refused write changed nothing.
    EXPECT_TRUE(stored_row(local_).empty());
    EXPECT_TRUE(comments(local_, 52).empty());
    ob_cursor_t *cursor = nullptr;
    int64_t times[4] = {};
    int count = 0;
    ASSERT_EQ(replica_next_export_times(vobh_, remote_, &cursor, 4, times, &count), TBS_ST_OK);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(times[0], 100);
    ob_cursor_close(vobh_, &cursor);
}

TEST_F(ReplicaEpochTest, ExportTimesComeInBatchesUntilTheCursorIsNull) {
    ASSERT_NO_FATAL_FAILURE(open());
    const vob_epoch_row_entry_t sent[] = {{local_, 4}, {remote_, 2}};
    // Written in mixed order to show that export times come back ascending.
    for (const int64_t time : {500, 100, 400, 200, 300}) {
        ASSERT_EQ(replica_set_export_row(vobh_, remote_, time, 2, sent), TBS_ST_OK);
    }
    vob_epoch_row_entry_t *entries = nullptr;
    int count = 0;
    // The row stored at time 300 comes back with exactly the entries sent.
    ASSERT_EQ(replica_get_export_row(vobh_, remote_, 300, &entries, &count), TBS_ST_OK);
    EXPECT_EQ(std::vector<vob_epoch_row_entry_t>(entries, entries + count),
              std::vector<vob_epoch_row_entry_t>(std::begin(sent), std::end(sent)));
    replica_free_export_row(vobh_, remote_, entries, count);

    std::vector<int> batches;
    std::vector<int64_t> seen;
    ob_cursor_t *cursor = nullptr;
    do {
        int64_t times[2] = {};
        count = -1;
        // Each call fills at most 2 times. Five times give batches 2, 2 and 1, then a last call
        // returns 0 and nulls the cursor. The loop stops after 10 calls in any case.
        ASSERT_EQ(replica_next_export_times(vobh_, remote_, &cursor, 2, times, &count), TBS_ST_OK);
        batches.push_back(count);
        seen.insert(seen.end(), times, times + std::max(count, 0));
    } while (cursor != nullptr && batches.size() < 10);
    EXPECT_EQ(batches, (std::vector<int>{2, 2, 1, 0}));
    EXPECT_EQ(seen, (std::vector<int64_t>{100, 200, 300, 400, 500}));

    // No export rows: nothing, and the cursor null at once.
    int64_t times[2] = {};
    count = -1;
    // The cursor is already null from the loop, so this starts a new scan.
    ASSERT_EQ(replica_next_export_times(vobh_, local_, &cursor, 2, times, &count), TBS_ST_OK);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(cursor, nullptr);
    EXPECT_EQ(map_db_trans_in_progress(vobh_), 0);
}

TEST_F(ReplicaEpochTest, ExportRowsOfADeletedReplicaAreOnlyRemoved) {
    ASSERT_NO_FATAL_FAILURE(open());
    ASSERT_EQ(replica_set_export_row(vobh_, remote_, 100, 0, nullptr), TBS_ST_OK);
    // Reopening flags the remote replica removed; the export row at 100 written before stays.
    ASSERT_NO_FATAL_FAILURE(open(0, OBJ_FLAG_REPLICA_REMOVED));
    hvtest::Messages messages;
    // New export rows for a removed replica are refused, but deleting an existing one works.
    EXPECT_EQ(replica_set_export_row(vobh_, remote_, 200, 0, nullptr), TBS_ST_FAILED);
    EXPECT_NE(messages.err.find("Replica has been deleted.\n"), std::string::npos) << messages.err;
    EXPECT_EQ(replica_delete_export_row(vobh_, remote_, 100), TBS_ST_OK);
    ob_cursor_t *cursor = nullptr;
    int64_t times[2] = {};
    int count = -1;
    ASSERT_EQ(replica_next_export_times(vobh_, remote_, &cursor, 2, times, &count), TBS_ST_OK);
    EXPECT_EQ(count, 0);
}

TEST_F(ReplicaEpochTest, StateFlagsAndTheDisableTest) {
    struct Case {
        const char *name;
        vob_object_flags_t remote_flags;
        int in_progress, connected, awaiting, disable_allowed;
    };
    // Each case rewrites the remote flags and gives the value expected from each state query. A
    // disable check that ignores nothing is allowed only when the sibling is deleted.
    const Case cases[] = {
        {"plain", 0, 0, 1, 0, 0},
        {"deletion in progress", OBJ_FLAG_REPLICA_DELETE, 1, 1, 0, 0},
        {"disconnected", OBJ_FLAG_REPLICA_NOT_IP_CONNECTED, 0, 0, 0, 0},
        {"awaiting recovery", OBJ_FLAG_REPLICA_RECOVERY, 0, 1, 1, 0},
        {"deleted", OBJ_FLAG_REPLICA_REMOVED, 0, 1, 0, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Every case after "plain" sets a non-zero remote flag word, so no case inherits flags
        // from the one before.
        ASSERT_NO_FATAL_FAILURE(open(0, c.remote_flags));
        int value = -1;
        EXPECT_EQ(replica_delete_is_inprogress(vobh_, remote_, &value), TBS_ST_OK);
        EXPECT_EQ(value, c.in_progress);
        EXPECT_EQ(replica_is_connected(vobh_, remote_, &value), TBS_ST_OK);
        EXPECT_EQ(value, c.connected);
        EXPECT_EQ(replica_is_awaiting_recovery(vobh_, remote_, &value), TBS_ST_OK);
        EXPECT_EQ(value, c.awaiting);
        EXPECT_EQ(replica_disable_is_allowed(vobh_, 0, &value), TBS_ST_OK);
        EXPECT_EQ(value, c.disable_allowed);
        // Only the local replica and the one ignored: allowed.
        EXPECT_EQ(replica_disable_is_allowed(vobh_, remote_, &value), TBS_ST_OK);
        EXPECT_EQ(value, 1);
    }
    EXPECT_EQ(map_db_trans_in_progress(vobh_), 0);
}

TEST_F(ReplicaEpochTest, FeatureLevelIsMinusOneUntilRecorded) {
    ASSERT_NO_FATAL_FAILURE(open());
    int level = 0;
    EXPECT_EQ(replica_get_feature_level(vobh_, remote_, &level), TBS_ST_OK);
    EXPECT_EQ(level, -1);
    // Raised directly in the database; the handle reads the new level without a cache flush.
    in_database(replica(0), [&](db_db_h_t dbh) { ASSERT_EQ(db_replica_raise_feature_level(dbh, remote_, 7), DB_OK); });
    EXPECT_EQ(replica_get_feature_level(vobh_, remote_, &level), TBS_ST_OK);
    EXPECT_EQ(level, 7);
}

TEST_F(ReplicaEpochTest, ReplicaArgumentsAreCheckedUnderFailureTracing) {
    ASSERT_NO_FATAL_FAILURE(open());
    // With tracing on, failed argument checks name the function on the error stream; tracing is
    // reset before the check.
    imsg_set_trace("vob", 1);
    hvtest::Messages messages;
    int level = 0;
    tbs_dbid_t root = 0;
    ASSERT_EQ(map_get_wk_obj(vobh_, MAP_WKOBJ_VOB, &root), TBS_ST_OK);
    // Neither the VOB object nor dbid 0 is a replica, so both calls fail.
    EXPECT_EQ(replica_get_feature_level(vobh_, root, &level), TBS_ST_FAILED);
    EXPECT_EQ(replica_get_feature_level(vobh_, 0, &level), TBS_ST_FAILED);
    imsg_reset_trace();
    EXPECT_NE(messages.err.find("replica_get_feature_level"), std::string::npos) << messages.err;
    EXPECT_EQ(map_db_trans_in_progress(vobh_), 0);
}

TEST_F(ReplicaEpochTest, RepAndLatestVersionFillOnlyWhatIsStillZero) {
    ASSERT_NO_FATAL_FAILURE(open());
    // A branch type the sibling masters stands for the branch.
    tbs_dbid_t mastered = 0;
    in_database(replica(0), [&](db_db_h_t dbh) {
        ASSERT_EQ(db_obj_create(dbh, nullptr, VOB_MTYPE_BRANCH_TYPE, "sib_br", 0, 0, nullptr, &mastered), DB_OK);
        ASSERT_EQ(db_obj_set_master(dbh, mastered, remote_), DB_OK);
    });
    tbs_dbid_t local = 0;
    tbs_dbid_t master = 0;
    tbs_dbid_t latest = 0;
    // With all outputs 0, the local replica and the branch type's master are filled in, and latest
    // is left at 0.
    ASSERT_EQ(replica_get_rep_and_latest_ver_info(vobh_, 0, mastered, &local, &master, &latest), TBS_ST_OK);
    EXPECT_EQ(local, local_);
    EXPECT_EQ(master, remote_);
    EXPECT_EQ(latest, 0u) << "not wanted";
    // Non-zero outputs are left as they are, so only zero outputs are filled.
    local = 77;
    master = 78;
    ASSERT_EQ(replica_get_rep_and_latest_ver_info(vobh_, 0, mastered, &local, &master, &latest), TBS_ST_OK);
    EXPECT_EQ(local, 77u);
    EXPECT_EQ(master, 78u);
}

}  // namespace
