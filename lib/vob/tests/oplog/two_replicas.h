// A replicated VOB with two replicas, both opened: the original ("/vobs/test", where the
// tests write and read) and the second ("/vobs/test2"), the caller privileged.
#ifndef VOBSTORLIB_TESTS_OPLOG_TWO_REPLICAS_H
#define VOBSTORLIB_TESTS_OPLOG_TWO_REPLICAS_H

#include <gtest/gtest.h>

#include "kssvclib/credutl.h"
#include "vob_standin_test.h"
#include "vobstorlib/map.h"
#include "vobstorlib/map_obj.h"

namespace oplogtest {

class TwoReplicaTest : public vobtest::VobStandinTest {
protected:
    vobtest::VobOptions vob_options() const override {
        vobtest::VobOptions options;
        options.replicated = true;
        options.two_replicas = true;
        return options;
    }

    void SetUp() override {
        vobtest::VobStandinTest::SetUp();
        credutl_set_privileged_override(1);
        vob_vob_h_t &original = keep();
        ASSERT_EQ(map_vobtag_to_vobh("/vobs/test", 0, &original), TBS_ST_OK);
        original_ = original;
        vob_vob_h_t &second = keep();
        ASSERT_EQ(map_vobtag_to_vobh("/vobs/test2", 0, &second), TBS_ST_OK);
        second_ = second;
        ASSERT_EQ(map_get_wk_obj(original_, MAP_WKOBJ_LOCAL_REPLICA, &original_local_), TBS_ST_OK);
        ASSERT_EQ(map_obj_oid_to_dbid(original_, &replica(1).replica_oid, &second_at_original_), TBS_ST_OK);
    }
    void TearDown() override {
        credutl_set_privileged_override(-1);
        vobtest::VobStandinTest::TearDown();
    }

    vob_vob_h_t original_ = nullptr;
    vob_vob_h_t second_ = nullptr;
    tbs_dbid_t original_local_ = 0;
    tbs_dbid_t second_at_original_ = 0;  // the second replica's object at the original
};

}  // namespace oplogtest

#endif
