// Handles on a view served by the view-server stand-in: contact, text mode, reuse, and the
// stand-in's table-made dispatch.
#include <gtest/gtest.h>

#include <string>

#include "kssvclib/ks_rpc.h"
#include "standin/fixture.h"
#include "view_handle_cache.h"
#include "viewclilib/view_handle.h"
#include "viewclilib/view_proc_table.h"

namespace {

const tbs_uuid_t kView = {{0x7a, 0x11, 0x7e, 0x01, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xaa, 0xbb, 0xcc,
                           0x01}};
constexpr const char *kHost = "hvhost1";
constexpr const char *kHostPath = "/views/fixture.vws";

class ViewStandin : public standin::StandinTest {
protected:
    standin::StandinOptions standin_options() const override {
        standin::StandinOptions options;
        options.programs = {"view"};
        return options;
    }
    void SetUp() override {
        StandinTest::SetUp();
        control().register_server(VIEW_PROGRAM, kView, kHostPath, "view_server");
    }
    void TearDown() override {
        // Nothing cached may outlive the server it talks to.
        view_free_old_cached_handles(INT64_MAX);
        StandinTest::TearDown();
    }

    view_clnt_h_t *open(tbs_status_t expected = TBS_ST_OK) {
        view_clnt_h_t *view = nullptr;
        EXPECT_EQ(view_get_handle_config("", kHost, kHostPath, &kView, 1, &view), expected);
        return view;
    }
    std::uint32_t calls(u_int procedure) { return control().calls(VIEW_PROGRAM, procedure); }
};

TEST_F(ViewStandin, AHandleContactsTheServerAndReadsTheTextMode) {
    control().set_personality("view.text_mode", "3");
    view_clnt_h_t *view = open();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(calls(1), 1u);
    EXPECT_EQ(view->shared->server_version, 10);
    tbs_text_mode_t mode = 0;
    EXPECT_EQ(view_get_text_mode(view, &mode), TBS_ST_OK);
    EXPECT_EQ(mode, 3u);
    EXPECT_EQ(calls(47), 1u);
    EXPECT_EQ(control().gauge(VIEW_PROGRAM, "xid"), 1u) << "the contact took counter 0";
    EXPECT_EQ(control().gauge(VIEW_PROGRAM, "client_id"),
              static_cast<std::uint32_t>(static_cast<std::uint64_t>(view->shared->client_id)));
    EXPECT_EQ(view_get_text_mode(view, &mode), TBS_ST_OK);
    EXPECT_EQ(control().gauge(VIEW_PROGRAM, "xid"), 2u);
    EXPECT_STREQ(view->shared->local_path, "<restricted use view handle - no gpath specified>");
    view_free_handle(view);

    // The released connection is cached and reused: contacted again, not reconnected.
    const std::uint32_t accepted = control().accepted_connections();
    view = open();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(calls(1), 2u);
    EXPECT_EQ(control().accepted_connections(), accepted);
    view_free_handle(view);
}

TEST_F(ViewStandin, RefusalsOfTheContactAndOfTheArguments) {
    view_clnt_h_t *view = nullptr;
    EXPECT_EQ(view_get_handle_config("", "", kHostPath, &kView, 1, &view), TBS_ST_INVALID_ARG);
    EXPECT_EQ(view_get_handle_config("", kHost, "", &kView, 1, &view), TBS_ST_INVALID_ARG);
    EXPECT_EQ(view, nullptr);
    EXPECT_EQ(calls(1), 0u);

    struct Case {
        const char *key, *value;
        tbs_status_t expected;
    } cases[] = {{"view.protocol", "7", TBS_ST_VERSION_MISMATCH},
                 {"view.protocol", "11", TBS_ST_VERSION_MISMATCH},
                 {"view.wrong_view", "1", TBS_ST_FAILED}};
    for (const Case &c : cases) {
        control().set_personality("view.protocol", "10");
        control().set_personality("view.wrong_view", "0");
        control().set_personality(c.key, c.value);
        EXPECT_EQ(open(c.expected), nullptr) << c.key << "=" << c.value;
    }
    int cached = -1;
    view_handle_cache::counts(&cached, nullptr);
    EXPECT_EQ(cached, 0) << "a refused server leaves nothing cached";

    control().set_personality("view.wrong_view", "0");
    for (const char *version : {"8", "9"}) {
        control().set_personality("view.protocol", version);
        view = open();
        ASSERT_NE(view, nullptr);
        view_free_handle(view);
    }
}

TEST_F(ViewStandin, AReplyStatusIsReturnedAndAMissingProcedureFailsInTransport) {
    view_clnt_h_t *view = open();
    ASSERT_NE(view, nullptr);
    tbs_text_mode_t mode = 7;
    control().inject(standin::Fault::status(VIEW_PROGRAM, 47, TBS_ST_NO_PERMISSION, 1));
    EXPECT_EQ(view_get_text_mode(view, &mode), TBS_ST_NO_PERMISSION);
    EXPECT_EQ(mode, 7u) << "nothing written for a failed call";
    control().inject(standin::Fault::withhold(VIEW_PROGRAM, 47, 1));
    EXPECT_EQ(view_get_text_mode(view, &mode), TBS_ST_COMM_FAILURE);
    EXPECT_EQ(view_get_text_mode(view, &mode), TBS_ST_OK) << "a refused procedure leaves the connection usable";
    view_free_handle(view);
}

}  // namespace
