// Base fixture of the tests that run against the view-server stand-in: a stand-in process
// hosting "view" on a fresh home, and nothing of the handle cache left behind.
#ifndef VIEWCLILIB_TESTS_VIEW_STANDIN_TEST_H
#define VIEWCLILIB_TESTS_VIEW_STANDIN_TEST_H

#include <cstdint>

#include "kssvclib/clock.h"
#include "standin/fixture.h"
#include "view_call.h"
#include "view_handle_cache.h"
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
};

#endif
