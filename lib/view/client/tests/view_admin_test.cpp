// View administration calls against the view-server stand-in.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "hvtest/messages.h"
#include "kssvclib/ks_home.h"
#include "view_standin_test.h"
#include "viewclilib/view_admin.h"
#include "viewclilib/view_handle.h"

namespace {

class ViewAdmin : public ViewStandinTest {
protected:
    view_clnt_h_t *view_at(unsigned char last, const char *protocol) {
        control().set_personality("view.protocol", protocol);
        const tbs_uuid_t uuid{{0x7a, 0x11, 0x7e, 0x3d, 0, 0, 0x40, 0, 0x80, 0, 0, 0, 0, 0, 0, last}};
        const std::string path = "/views/admin" + std::to_string(last) + ".vws";
        control().register_server(VIEW_PROGRAM, uuid, path, "view_server");
        view_clnt_h_t *view = nullptr;
        EXPECT_EQ(view_get_handle_config(path.c_str(), "hvhost1", path.c_str(), &uuid, 1, &view), TBS_ST_OK);
        return view;
    }
};

TEST_F(ViewAdmin, StatisticsAndSetValuesComeInPairs) {
    for (const char *protocol : {"8", "10"}) {
        SCOPED_TRACE(protocol);
        view_clnt_h_t *view = view_at(protocol == std::string("8") ? 1 : 2, protocol);
        ASSERT_NE(view, nullptr);
        control().reset_calls();
        u_int *values = nullptr;
        u_int pairs = 0;
        ASSERT_EQ(view_statistics(view, &values, &pairs), TBS_ST_OK);
        EXPECT_EQ(calls(protocol == std::string("8") ? 60 : 122), 1u);
        ASSERT_EQ(pairs, 3u);
        EXPECT_EQ(values[0], 10u);
        EXPECT_EQ(values[5], 15u);
        view_free_statistics(values, pairs);

        const u_int sent[] = {1, 2, 3, 4};
        ASSERT_EQ(view_set_values(view, sent, 2, &values, &pairs), TBS_ST_OK);
        ASSERT_EQ(pairs, 2u);
        EXPECT_EQ(values[3], 4u);
        view_free_statistics(values, pairs);

        // A failed reply leaves the outputs alone and keeps nothing.
        control().inject(standin::Fault::status(VIEW_PROGRAM, protocol == std::string("8") ? 60 : 122, 1001));
        values = nullptr;
        pairs = 7;
        EXPECT_EQ(view_statistics(view, &values, &pairs), 1001);
        EXPECT_EQ(values, nullptr);
        EXPECT_EQ(pairs, 7u);
        control().clear_faults();
        view_free_handle(view);
    }
}

TEST_F(ViewAdmin, AFailedReparentNamesTheViewLogsHost) {
    view_clnt_h_t *view = view_at(3, "10");
    ASSERT_NE(view, nullptr);
    const tbs_uuid_t vob{{1}};
    const tbs_uuid_t parent{{2}};
    {
        hvtest::Messages messages;
        EXPECT_EQ(view_reparent_vob(view, vob, parent), TBS_ST_OK);
        EXPECT_TRUE(messages.err.empty()) << messages.err;
    }
    control().inject(standin::Fault::status(VIEW_PROGRAM, 90, TBS_ST_NO_PERMISSION));
    hvtest::Messages messages;
    EXPECT_EQ(view_reparent_vob(view, vob, parent), TBS_ST_NO_PERMISSION);
    const size_t first = messages.err.find("Unable to reparent view.");
    const size_t log = messages.err.find("view log on host \"hvhost1\"");
    EXPECT_NE(first, std::string::npos) << messages.err;
    EXPECT_NE(log, std::string::npos) << messages.err;
    EXPECT_LT(first, log);
    view_free_handle(view);
}

TEST_F(ViewAdmin, TheOwnerComesInThisHostsForm) {
    char rules[4096] = "";
    ASSERT_EQ(ks_home_path(rules, sizeof rules, "config/credmap"), 0);
    std::filesystem::create_directories(std::filesystem::path(rules).parent_path());
    std::ofstream(rules) << "hvhost1 S-1-22-1-1000 S-1-5-21-9-1000\n";
    view_clnt_h_t *view = view_at(4, "10");
    ASSERT_NE(view, nullptr);
    credutl_sid_credentials_t owner{};
    ASSERT_EQ(view_getown_sid(view, &owner), TBS_ST_OK);
    char text[256] = "";
    ASSERT_EQ(credutl_sid_to_str(&owner.user, text, sizeof text), TBS_ST_OK);
    EXPECT_STREQ(text, "S-1-22-1-1000");
    view_free_handle(view);
    std::filesystem::remove(rules);
}

}  // namespace
