// A replicated test VOB (TwoReplicaTest) whose original and second replica hold one label type
// "LT" under one oid, mastered by the original and made through obj_create_with_oid (so it
// has its creation event), and an event record to write with.
#ifndef VOBSTORLIB_TESTS_OB_REPLICATED_OBJECT_FIXTURE_H
#define VOBSTORLIB_TESTS_OB_REPLICATED_OBJECT_FIXTURE_H

#include "oplog/two_replicas.h"
#include "vobstorlib/obj_w.h"

namespace vobtest {

class ReplicatedObject : public oplogtest::TwoReplicaTest {
protected:
    void SetUp() override {
        TwoReplicaTest::SetUp();
        event_.area = STG_AREA_HEAP;
        event_.time.tv_sec = 1'800'000'000;
        event_.login_name = const_cast<char *>("ann");
        event_.group_name = const_cast<char *>("dev");
        event_.host_name = const_cast<char *>("hvhost1");
        event_.comment = const_cast<char *>("");
        tbs_uuid_t uuid{};
        tbs_uuid_gen(&uuid);
        tbs_oid_t oid{};
        tbs_uuid_to_oid(&uuid, &oid);
        for (vob_vob_h_t vobh : {original_, second_}) {
            tbs_dbid_t master = 0;
            ASSERT_EQ(map_obj_oid_to_dbid(vobh, &replica(0).replica_oid, &master), TBS_ST_OK);
            tbs_dbid_t made = 0;
            ASSERT_EQ(obj_create_with_oid(vobh, &oid, "LT", VOB_MTYPE_LABEL_TYPE, 0, master, &event_, nullptr, &made,
                                          nullptr),
                      TBS_ST_OK);
            (vobh == original_ ? object_ : second_object_) = made;
        }
        control().reset_calls();
    }

    vob_event_info_t event_{};
    tbs_dbid_t object_ = 0;         // at the original
    tbs_dbid_t second_object_ = 0;  // the same at the second replica
};

}  // namespace vobtest

#endif
