// A test VOB for live writes: the caller is privileged, every write records the same event
// and the VOB server's clock stands a little after it.
#ifndef VOBSTORLIB_TESTS_LIVE_WRITE_TEST_H
#define VOBSTORLIB_TESTS_LIVE_WRITE_TEST_H

#include <string>

#include "kssvclib/credutl.h"
#include "vob_standin_test.h"
#include "vobstorlib/event.h"
#include "vobstorlib/map.h"

namespace vobtest {

// An error and a warning as the message collector prints them.
inline std::string error_output(const std::string &text) { return "vobstorlib_tests: Error: " + text; }
inline std::string warning_output(const std::string &text) { return "vobstorlib_tests: Warning: " + text; }

class LiveWriteTest : public VobStandinTest {
protected:
    void SetUp() override {
        VobStandinTest::SetUp();
        credutl_set_privileged_override(1);
        event_.area = STG_AREA_HEAP;
        event_.time.tv_sec = 1'800'000'000;
        event_.login_name = const_cast<char *>("ann");
        event_.group_name = const_cast<char *>("dev");
        event_.host_name = const_cast<char *>("hvhost1");
        control().set_personality("vobsvr.time", "1800000100");
    }
    void TearDown() override {
        credutl_set_privileged_override(-1);
        stg_delete_area(area_);
        VobStandinTest::TearDown();
    }

    // A handle on the VOB of tag, closed at tear-down.
    vob_vob_h_t open(const char *tag) {
        vob_vob_h_t &vobh = keep();
        EXPECT_EQ(map_vobtag_to_vobh(tag, 0, &vobh), TBS_ST_OK);
        return vobh;
    }

    vob_event_info_t event_{};
    stg_area_t area_ = stg_create_area(1024);
};

}  // namespace vobtest

#endif
