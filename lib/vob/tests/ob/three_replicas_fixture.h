// A replicated test VOB in three replicas: the original logs, the second replays what the
// third exports; the original and the second hold the policy "p" under one oid.
#ifndef VOBSTORLIB_TESTS_OB_THREE_REPLICAS_FIXTURE_H
#define VOBSTORLIB_TESTS_OB_THREE_REPLICAS_FIXTURE_H

#include <vector>

#include "dbwirelib/db_object_procs.h"
#include "oplog/received_entry.h"
#include "ob/ob_vob_three_fixture.h"
#include "vobstorlib/map.h"
#include "vobstorlib/map_obj.h"
#include "vobstorlib/replica.h"

namespace vobtest {

class ThreeReplicas : public ThreeVobTest {
protected:
    VobOptions vob_options() const override {
        VobOptions options = ThreeVobTest::vob_options();
        options.replicated = true;
        return options;
    }
    void SetUp() override {
        ThreeVobTest::SetUp();
        original_ = vobhs_[0];
        second_ = vobhs_[1];
        tbs_oid_t policy_oid{};
        tbs_uuid_t uuid{};
        tbs_uuid_gen(&uuid);
        tbs_uuid_to_oid(&uuid, &policy_oid);
        for (std::size_t i = 0; i < 2; ++i) {
            ASSERT_NO_FATAL_FAILURE(in_database(replica(i), [&](db_db_h_t dbh) {
                db_dbid_t made = 0;
                ASSERT_EQ(db_obj_create(dbh, &policy_oid, VOB_MTYPE_POLICY, "p", 0, 0, nullptr, &made), DB_OK);
                (i == 0 ? original_policy_ : second_policy_) = made;
            }));
        }
        control().reset_calls();
    }
    // The original replica's log.
    std::vector<oplogtest::ReceivedEntry> log() {
        std::vector<oplogtest::ReceivedEntry> entries;
        oplogtest::read_log(host_, replica(0), &entries);
        return entries;
    }

    vob_vob_h_t original_ = nullptr;
    vob_vob_h_t second_ = nullptr;
    tbs_dbid_t original_policy_ = 0;
    tbs_dbid_t second_policy_ = 0;

    // The second replica takes sent as the next entry of the original one, exported by the
    // third; replay is on until end_replay.
    void replay_at_second(const oplogtest::ReceivedEntry &sent) {
        tbs_dbid_t origin = 0;
        tbs_dbid_t second_local = 0;
        ASSERT_EQ(map_obj_oid_to_dbid(second_, &replica(0).replica_oid, &origin), TBS_ST_OK);
        ASSERT_EQ(map_get_wk_obj(second_, MAP_WKOBJ_LOCAL_REPLICA, &second_local), TBS_ST_OK);
        const vob_epoch_row_entry_t seen{origin, sent.oplog_id - 1};
        ASSERT_EQ(replica_set_epoch_row_entry(second_, second_local, &seen, 0), TBS_ST_OK);
        ASSERT_EQ(map_set_replay(second_, 1, &replica(2).replica_oid), TBS_ST_OK);
    }
    void end_replay() { ASSERT_EQ(map_set_replay(second_, 0, nullptr), TBS_ST_OK); }
};

}  // namespace vobtest

#endif
