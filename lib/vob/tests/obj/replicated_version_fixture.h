// A replicated test VOB (three replicas, ThreeReplicas) whose original and second replica
// hold one version under one oid: an element "e" with its main branch and the version on it,
// all mastered by the original replica. The caller is privileged while the fixture lives.
#ifndef VOBSTORLIB_TESTS_OB_REPLICATED_VERSION_FIXTURE_H
#define VOBSTORLIB_TESTS_OB_REPLICATED_VERSION_FIXTURE_H

#include "dbwirelib/db_object_procs.h"
#include "dbwirelib/db_version_procs.h"
#include "kssvclib/credutl.h"
#include "ob/three_replicas_fixture.h"
#include "vobstorlib/obj_w.h"
#include "vobstorlib/oplog.h"

namespace vobtest {

class ReplicatedVersion : public ThreeReplicas {
protected:
    void SetUp() override {
        ThreeReplicas::SetUp();
        credutl_set_privileged_override(1);
        tbs_uuid_t uuid{};
        tbs_uuid_gen(&uuid);
        tbs_uuid_to_oid(&uuid, &oid_);
        for (std::size_t i = 0; i < 2; ++i) {
            ASSERT_NO_FATAL_FAILURE(in_database(replica(i), [&](db_db_h_t dbh) {
                db_dbid_t main_type = 0;
                db_dbid_t element = 0;
                db_dbid_t branch = 0;
                db_dbid_t made = 0;
                ASSERT_EQ(db_get_wk_obj(dbh, 3, &main_type), DB_OK);
                ASSERT_EQ(db_obj_create(dbh, nullptr, VOB_MTYPE_FILE_ELEM, "e", 0, 0, nullptr, &element), DB_OK);
                ASSERT_EQ(db_obj_create(dbh, nullptr, VOB_MTYPE_BRANCH, "", main_type, 0, nullptr, &branch), DB_OK);
                ASSERT_EQ(db_elem_sprout_main_branch(dbh, element, branch), DB_OK);
                ASSERT_EQ(db_obj_create(dbh, &oid_, VOB_MTYPE_VERSION, nullptr, 0, 0, nullptr, &made), DB_OK);
                ASSERT_EQ(db_branch_add_ver(dbh, branch, made, nullptr), DB_OK);
                db_dbid_t original = 0;
                ASSERT_EQ(db_obj_oid_to_dbid(dbh, &replica(0).replica_oid, &original), DB_OK);
                for (const db_dbid_t object : {element, branch, made}) {
                    ASSERT_EQ(db_obj_set_master(dbh, object, original), DB_OK);
                }
                (i == 0 ? original_version_ : second_version_) = made;
            }));
        }
        control().reset_calls();
    }
    void TearDown() override {
        credutl_set_privileged_override(-1);
        ThreeReplicas::TearDown();
    }

    // Replays the task-link entries from index first on at the second replica through the
    // replay driver; each must apply.
    void replay_task_entries(std::vector<oplogtest::ReceivedEntry> &entries, std::size_t first = 0) {
        for (std::size_t i = first; i < entries.size(); ++i) {
            ASSERT_NO_FATAL_FAILURE(replay_at_second(entries[i]));
            const tbs_status_t status =
                vob_oplog_replay_entry(second_, const_cast<vob_oplog_entry_t *>(entries[i].entry()), nullptr, nullptr);
            EXPECT_EQ(status, TBS_ST_OK) << i;
            ASSERT_NO_FATAL_FAILURE(end_replay());
        }
    }

    tbs_oid_t oid_{};  // the version's
    tbs_dbid_t original_version_ = 0;
    tbs_dbid_t second_version_ = 0;
};

}  // namespace vobtest

#endif
