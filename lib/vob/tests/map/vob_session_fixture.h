// The test VOB registered through its tag on a fake clock, with counts of database calls.
#ifndef VOBSTORLIB_TESTS_VOB_SESSION_FIXTURE_H
#define VOBSTORLIB_TESTS_VOB_SESSION_FIXTURE_H

#include <string>

#include "dbwirelib/db_types.h"
#include "kssvclib/clock.h"
#include "kssvclib/credutl.h"
#include "vob_standin_test.h"
#include "vobstorlib/map.h"

namespace vobtest {

class VobSessionTest : public VobStandinTest {
protected:
    void SetUp() override {
        ks_clock_use_fake(1'800'000'000);
        VobStandinTest::SetUp();
        ASSERT_EQ(map_vobtag_to_vobh("/vobs/test", 0, &keep()), TBS_ST_OK);
        vobh_ = keep_at(0);
        control().reset_calls();
    }
    void TearDown() override {
        VobStandinTest::TearDown();
        credutl_set_privileged_override(-1);
        ks_clock_use_real();
    }

    vob_vob_h_t keep_at(std::size_t) { return map_find_vobinfo_by_replica(&replica().uuid); }
    std::uint32_t db_calls(u_int procedure) { return control().calls(DB_PROGRAM, procedure); }
    std::string name() const { return "/vobs/test"; }

    vob_vob_h_t vobh_ = nullptr;
};

// The same with the test VOB's administrative VOB "/vobs/other" (VobOptions::other_vob) open
// as admin_.
class AdminVobSessionTest : public VobSessionTest {
protected:
    VobOptions vob_options() const override {
        VobOptions options;
        options.other_vob = true;
        return options;
    }
    void SetUp() override {
        VobSessionTest::SetUp();
        admin_ = open_other_vob();
    }

    vob_vob_h_t admin_ = nullptr;
};

}  // namespace vobtest

#endif
