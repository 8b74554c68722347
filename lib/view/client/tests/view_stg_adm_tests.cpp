// View storage on another host, through its administration server (the stand-in on
// "hvhost1"): this program loads the administration library, whose calls the view library
// reaches only through weak references.
#include <gtest/gtest.h>

#include <string>

#include "adm_test_support.h"
#include "hvtest/messages.h"
#include "standin/control.h"
#include "tbssvclib/tbs_ids.h"
#include "viewclilib/view_stg.h"

namespace {

// The storage the administration stand-in knows, and its view.
constexpr const char *kFixturePath = "\\\\hvhost1\\views\\fixture.vws";

class ViewStgRemote : public AdmStandinTest {
protected:
    void SetUp() override {
        AdmStandinTest::SetUp();
        int unreachable = 1;
        ASSERT_EQ(adm_get_direct_svch("hvhost1", &svch_, &unreachable), TBS_ST_OK);
        ASSERT_EQ(unreachable, 0);
    }
    void TearDown() override {
        adm_free_svch(&svch_);
        AdmStandinTest::TearDown();
    }
    std::uint32_t calls(u_int procedure) { return control().calls(ADM_PROGRAM, procedure); }
    adm_svch_t *svch_ = nullptr;
};

TEST_F(ViewStgRemote, VerificationAsksTheServerOnce) {
    int state = -1;
    tbs_uuid_t uuid{};
    ASSERT_EQ(view_vrfy_stg_path(svch_, kFixturePath, nullptr, &state, &uuid), TBS_ST_OK);
    EXPECT_EQ(state, VIEW_STG_PATH_OK);
    EXPECT_FALSE(tbs_uuid_eq(&uuid, &TBS_UUID_NULL));
    EXPECT_EQ(calls(23), 1u);
    ASSERT_EQ(view_vrfy_stg_path(svch_, "\\\\hvhost1\\views\\other.vws", nullptr, &state, &uuid), TBS_ST_OK);
    EXPECT_EQ(state, VIEW_STG_PATH_NOT_VIEW);

    // A server without the call: 1007, quietly; another failure is reported with the host.
    control().set_personality("admin.vrfy_not_offered", "1");
    {
        hvtest::Messages messages;
        EXPECT_EQ(view_vrfy_stg_path(svch_, kFixturePath, nullptr, &state, &uuid), TBS_ST_VERSION_MISMATCH);
        EXPECT_EQ(messages.err, "");
    }
    control().set_personality("admin.vrfy_not_offered", "0");
    control().inject(standin::Fault::status(ADM_PROGRAM, 23, TBS_ST_NO_PERMISSION));
    hvtest::Messages messages;
    EXPECT_EQ(view_vrfy_stg_path(svch_, kFixturePath, nullptr, &state, &uuid), TBS_ST_NO_PERMISSION);
    EXPECT_NE(messages.err.find("Unable to verify view storage path \"" + std::string(kFixturePath) +
                                "\" on host \"hvhost1\""),
              std::string::npos)
        << messages.err;
    EXPECT_NE(messages.out.find("admin server log on host \"hvhost1\""), std::string::npos) << messages.out;
}

TEST_F(ViewStgRemote, InformationFallsBackToStringCredentialsOnAnOldServer) {
    credutl_whole_string_credentials_t owner{};
    tbs_fmode_t mode = 0;
    adm_view_stg_list_t access{};
    unsigned long flags = 0;
    ASSERT_EQ(view_get_info(svch_, kFixturePath, nullptr, &owner, &mode, &access, nullptr, &flags), TBS_ST_OK);
    EXPECT_EQ(calls(52), 1u);
    EXPECT_EQ(calls(22), 0u);
    EXPECT_EQ(mode, 0755u);
    EXPECT_EQ(owner.group_count, 1u);
    EXPECT_EQ(access.count, 2u);
    EXPECT_EQ(view_get_info_free(svch_, &owner, &access), TBS_ST_OK);

    control().inject(standin::Fault::withhold(ADM_PROGRAM, 52));
    ASSERT_EQ(view_get_info(svch_, kFixturePath, nullptr, &owner, &mode, &access, nullptr, &flags), TBS_ST_OK);
    EXPECT_EQ(calls(22), 1u);
    EXPECT_STREQ(owner.user, "S-1-22-1-1000");
    EXPECT_EQ(owner.group_count, 0u);
    EXPECT_EQ(view_get_info_free(svch_, &owner, &access), TBS_ST_OK);

    credutl_string_credentials_t text{};
    ASSERT_EQ(view_get_info_v9(svch_, kFixturePath, nullptr, &text, nullptr, &access, nullptr, nullptr), TBS_ST_OK);
    EXPECT_EQ(calls(22), 2u);
    EXPECT_EQ(view_get_info_v9_free(svch_, &text, &access), TBS_ST_OK);

    // No view there: 1002, quietly.
    hvtest::Messages messages;
    EXPECT_EQ(view_get_info(svch_, "\\\\hvhost1\\views\\none.vws", nullptr, &owner, nullptr, nullptr, nullptr, nullptr),
              TBS_ST_NOT_FOUND);
    EXPECT_EQ(messages.err, "");
}

}  // namespace
