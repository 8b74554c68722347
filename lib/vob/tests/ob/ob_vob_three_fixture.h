// Three VOBs on the stand-ins (three replicas' storages and databases), each with a handle.
#ifndef VOBSTORLIB_TESTS_OB_VOB_THREE_FIXTURE_H
#define VOBSTORLIB_TESTS_OB_VOB_THREE_FIXTURE_H

#include <array>

#include "map/vob_session_fixture.h"

namespace vobtest {

// Fixture with three VOB handles in one session: slot 0 reuses the base fixture's handle, and
// slots 1 and 2 are mapped from the tags of replicas 1 and 2.
class ThreeVobTest : public VobSessionTest {
protected:
    // Both replica options are enabled so that replica(1) and replica(2) exist for SetUp to map by
    // tag.
    VobOptions vob_options() const override {
        VobOptions options;
        options.two_replicas = true;
        options.third_replica = true;
        return options;
    }
    void SetUp() override {
        VobSessionTest::SetUp();
        vobhs_[0] = vobh_;
        for (std::size_t i = 1; i < vobhs_.size(); ++i) {
            // Each handle is mapped into the reference that keep() returns, then copied into the
            // array.
            vob_vob_h_t &kept = keep();
            ASSERT_EQ(map_vobtag_to_vobh(replica(i).tag.c_str(), 0, &kept), TBS_ST_OK);
            vobhs_[i] = kept;
        }
        // Call counts are reset after the mapping so that tests counting database calls see only
        // the calls they make.
        control().reset_calls();
    }

    std::array<vob_vob_h_t, 3> vobhs_{};
};

}  // namespace vobtest

#endif
