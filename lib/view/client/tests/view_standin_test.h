// Base fixture of the tests that run against the view-server stand-in: a stand-in process
// hosting "view" on a fresh home, and nothing of the handle cache left behind.
#ifndef VIEWCLILIB_TESTS_VIEW_STANDIN_TEST_H
#define VIEWCLILIB_TESTS_VIEW_STANDIN_TEST_H

#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include "kssvclib/clock.h"
#include "standin/fixture.h"
#include "view_call.h"
#include "view_handle_cache.h"
#include "viewclilib/view_handle.h"
#include "viewclilib/view_proc_table.h"

class ViewStandinTest : public standin::StandinTest {
protected:
    standin::StandinOptions standin_options() const override {
        standin::StandinOptions options;
        options.programs = {"view"};
        return options;
    }
    void SetUp() override {
        // A close timer left by an earlier test of the process would fire on this one's clock.
        view_handle_cache::stop_close_timer();
        StandinTest::SetUp();
    }
    void TearDown() override {
        // Nothing cached may outlive the server it talks to.
        view_free_old_cached_handles(INT64_MAX);
        view_handle_cache::stop_close_timer();
        view_call::timeouts() = view_call::Timeouts{};
        ks_clock_use_real();
        StandinTest::TearDown();
    }
    std::uint32_t calls(u_int procedure) { return control().calls(VIEW_PROGRAM, procedure); }
    // The uuid of a test's view: a byte for the test's family and one for the view.
    static tbs_uuid_t view_uuid(unsigned char family, unsigned char last) {
        return tbs_uuid_t{{0x7a, 0x11, 0x7e, family, 0, 0, 0x40, 0, 0x80, 0, 0, 0, 0, 0, 0, last}};
    }
    // A handle on a view of its own (so that nothing cached is shared between cases) on host
    // "hvhost1", served at the protocol version, over a stream (transport 1) or datagrams (0).
    view_clnt_h_t *view_at(unsigned char family, unsigned char last, const char *protocol = "10", int transport = 1) {
        control().set_personality("view.protocol", protocol);
        const tbs_uuid_t uuid = view_uuid(family, last);
        const std::string path = "/views/v" + std::to_string(family) + "-" + std::to_string(last) + ".vws";
        control().register_server(VIEW_PROGRAM, uuid, path, "view_server");
        view_clnt_h_t *view = nullptr;
        EXPECT_EQ(view_get_handle_config(path.c_str(), "hvhost1", path.c_str(), &uuid, transport, &view), TBS_ST_OK);
        return view;
    }
};

#endif
