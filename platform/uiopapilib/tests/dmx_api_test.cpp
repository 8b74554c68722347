/*
 * Runs the dmx_api calls against a fresh home. It checks the recorded call lines and configured
 * results, the hold rendezvous between two concurrent calls, and the tracer's lazily opened file.
 * TearDown unsets the trace variable, so a later test does not keep writing traces into this
 * test's home.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <future>
#include <sstream>
#include <string>

#include "hvtest/fresh_home.h"
#include "uiopapilib/dmx_api.h"

namespace {

class DmxApiTest : public FreshHome {
protected:
    void TearDown() override {
        unsetenv("HVANE_DMXBRIDGE_TRACE_DIR");
        FreshHome::TearDown();
    }
};

TEST_F(DmxApiTest, CallsAreRecordedAndAnswerTheirConfiguredResults) {
    // vtree is set to answer 4; history is set to 0, which is the default anyway.
    write_file("uiopapi/config", "result dmx_api_vtree 4\nresult dmx_api_history 0\n");
    dmx_api_context_t context = nullptr;
    ASSERT_EQ(dmx_api_initialize(&context), 0);
    ASSERT_NE(context, nullptr);
    EXPECT_EQ(dmx_api_vtree(context, "/p", 0x5), 4);
    EXPECT_EQ(dmx_api_deliver(context, "/d", "s", nullptr, nullptr, 2), 0);
    const char *list[] = {"/a", "/b"};
    EXPECT_EQ(dmx_api_update(context, 0, list, 2, 0, 0, 0, 0), 0);
    // A null context answers 1 and adds no line, which is why the expected log below has none for
    // it.
    EXPECT_EQ(dmx_api_find_merge(nullptr), 1) << "no context";
    dmx_api_uninitialize(&context);
    EXPECT_EQ(context, nullptr);
    // Null texts appear as "(null)", flags 0x5 as "0x5", and update's pathnames sit between the
    // count and the four reserved words.
    EXPECT_EQ(read_file("uiopapi/calls"),
              "dmx_api_initialize\n"
              "dmx_api_vtree\t/p\t0x5\n"
              "dmx_api_deliver\t/d\ts\t(null)\t(null)\t2\n"
              "dmx_api_update\t0\t2\t/a\t/b\t0\t0\t0\t0\n"
              "dmx_api_uninitialize\n");

    write_file("uiopapi/config", "result dmx_api_initialize 1\n");
    EXPECT_EQ(dmx_api_initialize(&context), 1);
    // context was already null after uninitialize; a refused initialize leaves it that way.
    EXPECT_EQ(context, nullptr);
}

TEST_F(DmxApiTest, HeldCallsWaitForTheirCompanions) {
    write_file("uiopapi/config", "hold dmx_api_history 2\n");
    dmx_api_context_t context = nullptr;
    ASSERT_EQ(dmx_api_initialize(&context), 0);
    // The first call returns only once the second has started on the same context.
    auto first = std::async(std::launch::async, [&] { return dmx_api_history(context, "/one"); });
    auto second = std::async(std::launch::async, [&] { return dmx_api_history(context, "/two"); });
    EXPECT_EQ(first.get(), 0);
    EXPECT_EQ(second.get(), 0);
    dmx_api_uninitialize(&context);
}

TEST_F(DmxApiTest, TracerWritesLinesWhenItsDirectoryIsSet) {
    DMXAPIS_Tracer tracer("opsvcd", "operations", "vtree");
    // The variable is not yet set, so this line is dropped, and the file ends up holding only the
    // second line.
    tracer.writeTrace("nothing %d", 1);
    setenv("HVANE_DMXBRIDGE_TRACE_DIR", home_.c_str(), 1);
    tracer.writeTrace("made %s", "x");
    // Closing the file releases it before reading and makes the next writer open the file again
    // from the variable.
    DMXAPIS_Tracer::close_file();
    EXPECT_EQ(read_file("opsvcd_trace.txt"), "opsvcd::operations::vtree::made x\n");
}

}  // namespace
