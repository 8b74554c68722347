// The test VOB of VerDataTest (type records, the stand-in type manager) for the element
// writes: a privileged caller and the event the writes record.
#ifndef VOBSTORLIB_TESTS_ELEM_ELEM_WRITE_FIXTURE_H
#define VOBSTORLIB_TESTS_ELEM_ELEM_WRITE_FIXTURE_H

#include "kssvclib/credutl.h"
#include "ver/ver_data_fixture.h"

namespace elemtest {

class ElemWriteTest : public vobtest::VerDataTest {
protected:
    void SetUp() override {
        VerDataTest::SetUp();
        credutl_set_privileged_override(1);
        event_.area = STG_AREA_HEAP;
        event_.time.tv_sec = 5000;
        event_.login_name = const_cast<char *>("alice");
        event_.group_name = const_cast<char *>("staff");
        event_.full_name = const_cast<char *>("Alice");
        event_.host_name = const_cast<char *>("viewhost");
        event_.comment = const_cast<char *>("");
    }
    void TearDown() override {
        credutl_set_privileged_override(-1);
        VerDataTest::TearDown();
    }

    vob_event_info_t event_{};
};

}  // namespace elemtest

#endif
