// The test VOB of the config-record tests: a privileged caller on an open handle, a view's
// uuid, and fresh derived-object oids.
#ifndef VOBSTORLIB_TESTS_DO_CR_FIXTURE_H
#define VOBSTORLIB_TESTS_DO_CR_FIXTURE_H

#include <gtest/gtest.h>

#include "kssvclib/credutl.h"
#include "vob_standin_test.h"
#include "vobstorlib/map_mode.h"

namespace crtest {

inline tbs_oid_t fresh_oid() {
    tbs_uuid_t uuid{};
    tbs_uuid_gen(&uuid);
    tbs_oid_t oid{};
    tbs_uuid_to_oid(&uuid, &oid);
    return oid;
}

class CrTest : public vobtest::VobStandinTest {
protected:
    void SetUp() override {
        VobStandinTest::SetUp();
        vob_vob_h_t &vobh = keep();
        ASSERT_EQ(map_vobtag_to_vobh("/vobs/test", 0, &vobh), TBS_ST_OK);
        vobh_ = vobh;
        credutl_set_privileged_override(1);
        tbs_uuid_gen(&view_);
    }
    void TearDown() override {
        map_set_replay(vobh_, 0, nullptr);
        credutl_set_privileged_override(-1);
        VobStandinTest::TearDown();
    }

    vob_vob_h_t vobh_ = nullptr;
    tbs_uuid_t view_{};
};

}  // namespace crtest

#endif
